// The memory-usage window offscreen: zooming to a range and to its ends, clicks with a stepped
// clock, pan and rubber-band drags, keys, Ctrl+wheel about the pointer, a right press on a
// cluster, tool-tip and title texts, and editing the user regions with Save to Project and a
// reload of the project.

#include "MemoryUsageSupport.h"

#include "views/memory/MemMapConfigDialog.h"
#include "views/memory/MemoryUsageWindow.h"

#include "../../commands/ScriptTestSupport.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "common/FakeClock.h"
#include "common/MinimalProject.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

constexpr U64 ALL_ONES = ~U64(0);
// The hexadecimal block separator's default: a punctuation space between groups of four digits.
#define SEP "\u2008"

class MemoryUsageWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Settings.IsReady()); }

    // The window over the map as it is now, shown at a fixed size with every region in view.
    void Open()
    {
        m_Map.Recompute();
        m_Window = std::make_unique<CMemoryUsageWindow>();
        m_Window->resize(CMemoryUsageWindow::FORM_WIDTH, CMemoryUsageWindow::FORM_HEIGHT);
        m_Window->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
        m_Window->Update();
        m_Window->ScaleToFitAllRegions();
    }
    CMemoryUsageLayout &Layout() { return m_Window->GetLayout(); }
    QWidget *Canvas() { return m_Window->GetCanvas(); }

    // The canvas position of a world point.
    QPoint ScreenOf(const QPointF &world) { return Layout().WorldToScreen(world).toPoint(); }
    // The canvas position in the middle of a region's bar.
    QPoint MiddleOf(const MEMMAP_REGION &region)
    {
        return Layout().GetClippedScreenRect(Layout().GetRegionRect(region)).center().toPoint();
    }
    void Press(const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(pos), Canvas()->mapToGlobal(QPointF(pos)), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &event);
    }
    void MoveHeld(const QPoint &pos)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(pos), Canvas()->mapToGlobal(QPointF(pos)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &event);
    }
    void Move(const QPoint &pos)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(pos), Canvas()->mapToGlobal(QPointF(pos)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &event);
    }
    void Release(const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(pos), Canvas()->mapToGlobal(QPointF(pos)),
                          button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &event);
    }
    void Key(Qt::Key key) { QTest::keyClick(Canvas(), key); }
    // The display address at a canvas position.
    U64 DisplayAt(const QPoint &pos)
    {
        return Layout().LayoutToDisplay(Layout().ScreenToWorld(QPointF(pos)).y());
    }

    CTempSettings m_Settings;
    CMemoryMapScope m_Map;
    std::unique_ptr<CMemoryUsageWindow> m_Window;
};

struct SHOW_REGION_CASE
{
    U64 Address;
    U64 Size;
    U64 Lowest;
    U64 Highest;
};

// ShowRegion zooms to eight times the size around the address, from 0 when the address is
// below four sizes; outside the map's range it refuses.
TEST_F(MemoryUsageWindowTest, ShowRegionZoomsAroundTheAddress)
{
    m_Map.Add(MEMMAP_KIND_USER, 0, 0x100000, "SPACE");
    ASSERT_NO_FATAL_FAILURE(Open());
    const SHOW_REGION_CASE cases[] = {{0x100, 0x100, 0, 0x900}, {0x1000, 0x100, 0xC00, 0x1400}};
    for (const SHOW_REGION_CASE &c : cases) {
        ASSERT_EQ(m_Window->ShowRegion(c.Address, c.Size), 0);
        U64 lowest = 0;
        U64 highest = 0;
        Layout().GetViewAddrRange(&lowest, &highest);
        // The scroll position counts whole layout units: within a few units of the range.
        EXPECT_NEAR(double(lowest), double(c.Lowest), 4.0) << std::hex << c.Address;
        EXPECT_NEAR(double(highest), double(c.Highest), 4.0) << std::hex << c.Address;
        EXPECT_EQ(m_Window->GetWindowTitle(),
                  QStringLiteral("Memory Usage  ") +
                      QString::number(lowest, 16).toUpper().rightJustified(8, u'0') + u'-' +
                      QString::number(highest, 16).toUpper().rightJustified(8, u'0'));
    }
    EXPECT_EQ(m_Window->ShowRegion(0x100000, 0x10), -1);
}

// Titles: the whole map, and an empty map's name with its two spaces.
TEST_F(MemoryUsageWindowTest, TitleShowsTheViewsAddressRange)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x20000000, 0x10000, "RAM");
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(m_Window->GetWindowTitle(), QStringLiteral("Memory Usage  20000000-2000FFFF"));
    m_Map.Recompute();
    MemMap_ClearRegions(MEMMAP_LIST_USER);
    m_Map.Recompute();
    m_Window->Update();
    EXPECT_EQ(m_Window->GetWindowTitle(), QStringLiteral("Memory Usage  "));
    EXPECT_TRUE(m_Window->IsEmpty());
    EXPECT_EQ(m_Window->GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("No data"));
}

// Zoom in at the slider's minimum stays there; zoom out near the maximum stops at it.
TEST_F(MemoryUsageWindowTest, ZoomStopsAtBothEnds)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x1000, "A");
    ASSERT_NO_FATAL_FAILURE(Open());
    QSlider *slider = m_Window->GetZoomSlider();
    slider->setValue(0);
    m_Window->OnActionZoomInTriggered();
    EXPECT_EQ(slider->value(), 0);
    slider->setValue(MEMUSAGE_ZOOM_MAX - 10);
    m_Window->OnActionZoomOutTriggered();
    EXPECT_EQ(slider->value(), MEMUSAGE_ZOOM_MAX);
    m_Window->OnActionZoomInTriggered();
    EXPECT_EQ(slider->value(), MEMUSAGE_ZOOM_MAX - MEMUSAGE_ZOOM_STEP);
    EXPECT_NEAR(Layout().GetZoomScale(), 0.01 * std::exp(15.0 * 0.95), 1.0);
}

// A release 4 pixels from its press selects; a second click within 200 ms does not, one later
// does.
TEST_F(MemoryUsageWindowTest, ClicksSelectButNotTwiceWithinTwoHundredMilliseconds)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x1000, "LOW");
    m_Map.Add(MEMMAP_KIND_USER, 0x2000, 0x1000, "HIGH");
    ASSERT_NO_FATAL_FAILURE(Open());
    CManualClock clock;
    const QPoint low = MiddleOf(CMemoryMapScope::Region(MEMMAP_LIST_USER, 0));
    const QPoint high = MiddleOf(CMemoryMapScope::Region(MEMMAP_LIST_USER, 1));
    Press(low);
    Release(low + QPoint(4, 0));
    ASSERT_TRUE(m_Window->HasSelection());
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x1000u);
    clock.Advance(100);
    Press(high);
    Release(high);
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x1000u);
    clock.Advance(150);
    Press(high);
    Release(high + QPoint(0, 4));
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x2000u);
    // Five pixels away is a drag, not a click.
    clock.Advance(1000);
    Press(low);
    Release(low + QPoint(3, 2));
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x2000u);
}

// 36 pixels straight down pans by 36 pixels; 40 sideways and 10 down opens a rubber band that
// zooms to its height on release.
TEST_F(MemoryUsageWindowTest, VerticalDragsPanAndSidewaysDragsZoomToTheBand)
{
    m_Map.Add(MEMMAP_KIND_USER, 0, 0x100000, "SPACE");
    ASSERT_NO_FATAL_FAILURE(Open());
    m_Window->ScaleToFitFile(0x40000, 0x10000);
    QScrollBar *bar = m_Window->GetVerticalScrollBar();
    const int before = bar->value();
    const double scale = Layout().GetZoomScale();
    const QPoint start = Layout().GetCanvasRect().center();
    Press(start);
    MoveHeld(start + QPoint(0, 20));
    EXPECT_EQ(m_Window->GetDragMode(), CMemoryUsageWindow::DRAG_UNDECIDED);
    MoveHeld(start + QPoint(0, 36));
    EXPECT_EQ(m_Window->GetDragMode(), CMemoryUsageWindow::DRAG_PAN);
    Release(start + QPoint(0, 36));
    // Dragging down shows what lay above: higher addresses.
    EXPECT_NEAR(bar->value() - before, 36 * scale, 2.0);
    EXPECT_FALSE(m_Window->HasSelection());

    const U64 bandTop = DisplayAt(start);
    const U64 bandBottom = DisplayAt(start + QPoint(40, 10));
    Press(start);
    MoveHeld(start + QPoint(40, 10));
    EXPECT_EQ(m_Window->GetDragMode(), CMemoryUsageWindow::DRAG_RUBBER_BAND);
    Release(start + QPoint(40, 10));
    EXPECT_EQ(m_Window->GetDragMode(), CMemoryUsageWindow::DRAG_UNDECIDED);
    // The band's ten pixels now fill the canvas.
    const double expected = double(bandTop - bandBottom + 1) / Layout().GetCanvasRect().height();
    EXPECT_NEAR(Layout().GetZoomScale(), expected, expected * 0.01);
    U64 lowest = 0;
    U64 highest = 0;
    Layout().GetViewAddrRange(&lowest, &highest);
    EXPECT_NEAR(double(lowest), double(bandBottom), 2.0 + 20 * expected);
    EXPECT_NEAR(double(highest), double(bandTop), 2.0 + 20 * expected);
}

// Home selects the highest top-level region, End the lowest; Page Down at the bar's minimum
// selects the lowest, Up and Down step between top-level regions.
TEST_F(MemoryUsageWindowTest, KeysStepThroughTopLevelRegions)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x100, "A");
    m_Map.Add(MEMMAP_KIND_USER, 0x2000, 0x100, "B");
    m_Map.Add(MEMMAP_KIND_USER, 0x2010, 0x10, "B1");
    m_Map.Add(MEMMAP_KIND_USER, 0x3000, 0x100, "C");
    ASSERT_NO_FATAL_FAILURE(Open());
    Canvas()->setFocus();
    Key(Qt::Key_Home);
    ASSERT_TRUE(m_Window->HasSelection());
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x3000u);
    Key(Qt::Key_Down);
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x2000u); // the nested B1 is stepped over
    Key(Qt::Key_End);
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x1000u);
    Key(Qt::Key_Up);
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x2000u);
    m_Window->GetVerticalScrollBar()->setValue(m_Window->GetVerticalScrollBar()->minimum());
    Key(Qt::Key_Home);
    m_Window->GetVerticalScrollBar()->setValue(m_Window->GetVerticalScrollBar()->minimum());
    Key(Qt::Key_PageDown);
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x1000u);
}

// Right and Left move the selection to the region beside it in the next column; the keyboard's
// context menu opens over the selection.
TEST_F(MemoryUsageWindowTest, SideKeysMoveBetweenColumnsAndTheMenuOpensAtTheSelection)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x1000, "RAM");
    ASSERT_NO_FATAL_FAILURE(Open());
    // The program's sections, added as a program file would (the window starts without any).
    m_Map.Add(MEMMAP_KIND_SECTION, 0x1000, 0x800);
    m_Map.Add(MEMMAP_KIND_SECTION, 0x1800, 0x800);
    m_Map.Recompute();
    m_Window->ScaleToFitAllRegions();
    ASSERT_EQ(Layout().GetColumnCount(), 2);
    Canvas()->setFocus();
    Key(Qt::Key_End);
    ASSERT_EQ(m_Window->GetSelectionFirst().Kind, MEMMAP_KIND_USER);
    Key(Qt::Key_Right);
    EXPECT_EQ(m_Window->GetSelectionFirst().Kind, MEMMAP_KIND_SECTION);
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x1800u); // beside the middle of RAM
    Key(Qt::Key_Left);
    EXPECT_EQ(m_Window->GetSelectionFirst().Kind, MEMMAP_KIND_USER);

    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(1, 1),
                               m_Window->mapToGlobal(QPoint(1, 1)));
    const QPoint menu = m_Window->GetContextMenuPos(&keyboard);
    const QRectF selection = Layout()
                                 .GetClippedScreenRect(Layout().GetRegionRect(m_Window->GetSelectionFirst()))
                                 .intersected(QRectF(Layout().GetCanvasRect()));
    EXPECT_EQ(menu, Canvas()->mapTo(m_Window.get(), selection.center().toPoint()));
}

// Ctrl and the wheel zoom in one step and keep the address under the pointer on its row; so does a
// pinch.
TEST_F(MemoryUsageWindowTest, CtrlWheelKeepsTheAddressUnderThePointer)
{
    m_Map.Add(MEMMAP_KIND_USER, 0, 0x100000, "SPACE");
    ASSERT_NO_FATAL_FAILURE(Open());
    m_Window->ScaleToFitFile(0x40000, 0x20000);
    const QPoint pointer = Layout().GetCanvasRect().center() + QPoint(10, 60);
    Move(pointer);
    const U64 before = DisplayAt(pointer);
    const int value = m_Window->GetZoomSlider()->value();
    QWheelEvent wheel(QPointF(pointer), Canvas()->mapToGlobal(QPointF(pointer)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Canvas(), &wheel);
    EXPECT_EQ(m_Window->GetZoomSlider()->value(), value - MEMUSAGE_ZOOM_STEP);
    const double scale = Layout().GetZoomScale();
    EXPECT_NEAR(double(DisplayAt(pointer)), double(before), 2.0 + 2.0 * scale);

    // A pinch spreading to 1.5 times zooms in by a tenth of the slider, about the same address.
    const int start = m_Window->GetZoomSlider()->value();
    m_Window->OnPinch(1.0, true);
    m_Window->OnPinch(1.5, false);
    EXPECT_NEAR(m_Window->GetZoomSlider()->value(), start - double(MEMUSAGE_ZOOM_MAX) / 10.0, 1.0);
    EXPECT_NEAR(double(DisplayAt(pointer)), double(before), 2.0 + 2.0 * scale);
}

// A right press on a cluster of twelve tiny regions selects the whole cluster and announces no
// single instruction; its tool tip lists the twelve, highest first.
TEST_F(MemoryUsageWindowTest, ARightPressOnAClusterSelectsItWhole)
{
    for (U64 i = 0; i < 12; ++i)
        m_Map.Add(MEMMAP_KIND_USER, 0x1000 + 4 * i, 4, qPrintable(QStringLiteral("R%1").arg(i)));
    m_Map.Add(MEMMAP_KIND_USER, 0x10000000, 0x100000, "BIG");
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<MEMUSAGE_GROUP> &groups = Layout().GetVisibleGroups(MEMMAP_KIND_USER);
    ASSERT_FALSE(groups.empty());
    ASSERT_TRUE(groups.front().IsCluster());
    const QPoint cluster =
        Layout().GetClippedScreenRect(Layout().GetGroupRect(groups.front())).center().toPoint();
    QSignalSpy instructions(m_Window.get(), &CWindow::InstSelected);
    Press(cluster, Qt::RightButton);
    ASSERT_TRUE(m_Window->HasSelection());
    EXPECT_EQ(m_Window->GetSelectionFirst().Start, 0x1000u);
    EXPECT_EQ(m_Window->GetSelectionLast().Start, 0x102Cu);
    ASSERT_EQ(instructions.count(), 1);
    EXPECT_EQ(instructions.first().first().toULongLong(), ALL_ONES);
    Release(cluster, Qt::RightButton);

    QString title;
    QStringList names;
    QStringList values;
    ASSERT_TRUE(m_Window->BuildToolTip(cluster, &title, &names, &values));
    EXPECT_EQ(title, QStringLiteral("12 Regions: 0000" SEP "1000, 48 Byte"));
    ASSERT_EQ(names.size(), 12);
    EXPECT_EQ(names.first(), QStringLiteral("R11"));
    EXPECT_EQ(values.first(), QStringLiteral("0000" SEP "102C, 4 Byte"));
    EXPECT_EQ(names.last(), QStringLiteral("R0"));
    EXPECT_EQ(values.last(), QStringLiteral("0000" SEP "1000, 4 Byte"));
}

struct TOOL_TIP_CASE
{
    const char *Name;
    U64 Start;
    U64 Size;
    const char *Title;
};

// Addresses in tool tips are grouped by four digits with the hexadecimal block separator (a
// space by default).
TEST_F(MemoryUsageWindowTest, RegionToolTipsGiveNameStartAndSize)
{
    const TOOL_TIP_CASE cases[] = {
        {"SRAM", 0x20000000, 512, "SRAM: 2000" SEP "0000, 512 Byte"},
        {"FLASH", 0x00000000, 1048576, "FLASH: 0000" SEP "0000, 1.0M Byte"},
        {"PERIPH", 0x40000000, 4096, "PERIPH: 4000" SEP "0000, 4.1k Byte"},
    };
    for (const TOOL_TIP_CASE &c : cases)
        m_Map.Add(MEMMAP_KIND_USER, c.Start, c.Size, c.Name);
    ASSERT_NO_FATAL_FAILURE(Open());
    for (int index = 0; index < 3; ++index) {
        const MEMMAP_REGION region = CMemoryMapScope::Region(MEMMAP_LIST_USER, index);
        m_Window->ScaleToFitFile(region.DisplayAddr, region.Size);
        QString title;
        QStringList names;
        QStringList values;
        ASSERT_TRUE(m_Window->BuildToolTip(MiddleOf(region), &title, &names, &values)) << index;
        const TOOL_TIP_CASE &c =
            *std::find_if(std::begin(cases), std::end(cases),
                          [&](const TOOL_TIP_CASE &each) { return each.Start == region.Start; });
        EXPECT_EQ(title, QString::fromUtf8(c.Title));
        EXPECT_TRUE(names.isEmpty());
    }
}

// Hovering inside a parent behind twenty nested regions gives the parent's tool tip.
TEST_F(MemoryUsageWindowTest, HoverInsideAParentWithTwentyNestedRegionsShowsTheParent)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x3000, "PARENT");
    for (U64 i = 0; i < 20; ++i)
        m_Map.Add(MEMMAP_KIND_USER, 0x1000 + 0x100 * i, 0x80, qPrintable(QStringLiteral("N%1").arg(i)));
    ASSERT_NO_FATAL_FAILURE(Open());
    const MEMMAP_REGION last = CMemoryMapScope::Region(MEMMAP_LIST_USER, 20);
    ASSERT_EQ(last.Start, 0x2300u);
    m_Window->ScaleToFitFile(last.DisplayAddr - 0x80, 0x200);
    const QRectF parent =
        Layout().GetClippedScreenRect(Layout().GetRegionRect(CMemoryMapScope::Region(MEMMAP_LIST_USER, 0)));
    const QPoint hover(int(parent.right()) - 3, MiddleOf(last).y());
    QString title;
    QStringList names;
    QStringList values;
    ASSERT_TRUE(m_Window->BuildToolTip(hover, &title, &names, &values));
    EXPECT_EQ(title, QStringLiteral("PARENT: 0000" SEP "1000, 12.3k Byte"));
    ASSERT_TRUE(m_Window->BuildToolTip(MiddleOf(last), &title, &names, &values));
    EXPECT_EQ(title, QStringLiteral("N19: 0000" SEP "2300, 128 Byte"));
}

// Edit Regions with Save to Project replaces the user regions, writes them into the project, and
// the reloaded project gives the same regions.
TEST_F(MemoryUsageWindowTest, EditedRegionsSavedToTheProjectComeBackOnReload)
{
    CScriptActions actions;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteBytes(path, kMinimalProject));
    CProject::GetInstance()->Close();
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();

    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x100, "OLD");
    ASSERT_NO_FATAL_FAILURE(Open());
    CModalAnswers answers;
    QStringList opened;
    answers.OnDialog = [&opened](QDialog *dialog) {
        auto *regions = qobject_cast<CMemMapConfigDialog *>(dialog);
        if (!regions) {
            dialog->reject();
            return;
        }
        opened = regions->GetRegionNames();
        regions->RemoveAllRegions();
        regions->AddRegion(QStringLiteral("FLASH"), 0x08000000, 0x40000);
        regions->AddRegion(QStringLiteral("RAM"), 0x20000000, 0x10000);
        for (QPushButton *button : regions->findChildren<QPushButton *>()) {
            if (button->text().remove(u'&').trimmed().startsWith(QLatin1String("Save"))) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no Save to Project button";
        regions->reject();
    };
    m_Window->OnActionEditSegmentsTriggered();
    EXPECT_EQ(opened, QStringList{QStringLiteral("OLD")});
    ASSERT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 2);
    const QList<MEM_REGION_RANGE> edited = {MEM_REGION_RANGE(0x08000000, 0x40000),
                                            MEM_REGION_RANGE(0x20000000, 0x10000)};
    for (int i = 0; i < 2; ++i) {
        const MEMMAP_REGION region = CMemoryMapScope::Region(MEMMAP_LIST_USER, i);
        EXPECT_EQ(MEM_REGION_RANGE(region.Start, region.Size), edited[i]);
    }
    // The window shows the new regions in its column.
    EXPECT_EQ(Layout().GetColumnKind(0), MEMMAP_KIND_USER);
    EXPECT_EQ(m_Window->GetWindowTitle(), QStringLiteral("Memory Usage  08000000-2000FFFF"));

    QList<MEM_REGION_RANGE> reloaded;
    QStringList names;
    actions.SetHandler(ACTION_ID_TARGET_ADD_MEMORY_SEGMENT, [&] {
        const QStringList args = ACTION_GetArgs(ACTION_ID_TARGET_ADD_MEMORY_SEGMENT);
        names.append(args.value(0));
        reloaded.append(
            MEM_REGION_RANGE(args.value(1).toULongLong(nullptr, 0), args.value(2).toULongLong(nullptr, 0)));
        ACTION_SetResult(ACTION_ID_TARGET_ADD_MEMORY_SEGMENT, 0);
    });
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("OnProjectLoad"), 0), PROJSCRIPT_OK);
    EXPECT_EQ(reloaded, edited);
    EXPECT_EQ(names, (QStringList{QStringLiteral("FLASH"), QStringLiteral("RAM")}));
}

// Cancelling the go-to dialog keeps what was typed before; Clear keeps the user regions, closing
// the project does not.
TEST_F(MemoryUsageWindowTest, CancelledGoToKeepsItsInputAndClearKeepsUserRegions)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x100, "KEPT");
    m_Map.Add(MEMMAP_KIND_SECTION, 0x1000, 0x80);
    ASSERT_NO_FATAL_FAILURE(Open());
    CModalAnswers answers;
    m_Window->OnActionGotoDialogTriggered();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(m_Window->GetLastGotoInput(), QStringLiteral("0"));
    m_Window->Clear();
    EXPECT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 1);
    EXPECT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_SECTIONS), 0);
    m_Window->Update();
    // Every kind with regions has a column, and only those.
    EXPECT_EQ(Layout().GetColumnCount(), 1);
    EXPECT_EQ(Layout().GetColumnKind(0), MEMMAP_KIND_USER);
    // Closing the project takes its regions with it.
    m_Window->OnProjectFileClosed(QStringLiteral("board.vorproj"));
    EXPECT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 0);
    EXPECT_TRUE(m_Window->IsEmpty());
    EXPECT_EQ(Layout().GetColumnCount(), 0);
}

} // namespace

#undef SEP
