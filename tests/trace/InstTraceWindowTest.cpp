// The trace window offscreen: keys and mouse on the canvas move the cursor and select as a text
// view does (also rectangles with Alt), copy the rows' texts, collapse and expand lines, and jump
// by function and trace block. The trace is made of functions known by construction (every 0x100
// bytes of address space are one function). Last, the tool tip of an instruction row on
// cm3_trace.elf, against objdump and readelf.

#include "trace/window/InstTraceWindow.h"

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "foundation/SysVars.h"
#include "gui/SideBar.h"
#include "gui/ToolTip.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceTexts.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisassemblyWindow.h"

#include "commands/actions/UserActions.h"
#include "common/ChildProcess.h"
#include "common/FakeHaltedDevice.h"
#include "common/LinkedActions.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"

#include "TraceFunctionGrid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using trace_grid::FUNC_SPAN;
using trace_grid::FuncAt;
using trace_grid::FuncName;
using trace_grid::FuncRange;
using trace_grid::InFunc;

constexpr U64 PC_ADDR = 0x510; // in f6

std::vector<U64> g_Store; // newest first

// The canvas point in the middle of an item's column.
QPoint CanvasPointOf(const CInstTraceWindow &window, const TRIPLE &item)
{
    const QRect rect = window.GetItemRect(item);
    const int cw = window.GetCanvas()->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    return QPoint(2 + item.Col * cw + cw / 2 -
                      window.findChild<QScrollBar *>(QStringLiteral("horizontalScrollBar"))->value(),
                  rect.center().y());
}

U64 PC()
{
    return PC_ADDR;
}

U64 StoreCount()
{
    return g_Store.size();
}

U64 StoreAddr(U64 index)
{
    return g_Store[index];
}

class InstTraceWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CInstTraceWindow::GetLayout().SetSources({FuncAt, FuncRange, FuncName, PC, StoreCount, StoreAddr});
        m_Window = std::make_unique<CInstTraceWindow>();
        m_Window->resize(700, 300);
        m_Window->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
        m_Window->Clear();
        // Two halts. Older block: f1 x3, f2 x4, f3 x2; newer: f4 x3, f5 x2, then the PC in f6.
        g_Store.clear();
        Halt(InFunc(4, 0),
             {InFunc(3, 2), InFunc(3, 0), InFunc(2, 6), InFunc(2, 4), InFunc(2, 2), InFunc(2, 0),
              InFunc(1, 4), InFunc(1, 2), InFunc(1, 0)},
             2);
        Halt(PC_ADDR, {InFunc(5, 2), InFunc(5, 0), InFunc(4, 4), InFunc(4, 2), InFunc(4, 0)}, 8);
        ASSERT_EQ(Layout().GetNumLines(), 6);
        m_Window->GetCanvas()->repaint(); // the timestamp column's width comes from a paint
    }
    void TearDown() override
    {
        m_Window.reset();
        CInstTraceWindow::GetTimeRefs().Count = 0;
        CInstTraceWindow::GetLayout().ClearLayout();
        CInstTraceWindow::GetLayout().SetSources({});
    }

    static CInstTraceLayout &Layout() { return CInstTraceWindow::GetLayout(); }

    // The store takes the batch in front; the window the PC and the batch.
    void Halt(U64 pc, const std::vector<U64> &batch, I32 reason)
    {
        g_Store.insert(g_Store.begin(), batch.begin(), batch.end());
        std::vector<U64> rows{pc};
        rows.insert(rows.end(), batch.begin(), batch.end());
        m_Window->AppendInsts(U32(rows.size()), rows.data(), true, false, reason, true);
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_Window->GetCanvas(), Qt::Key(key), modifiers);
    }

    QPoint PointOf(const TRIPLE &item) const { return CanvasPointOf(*m_Window, item); }

    QAction *Action(const char *name) const { return m_Window->findChild<QAction *>(QLatin1String(name)); }

    std::unique_ptr<CInstTraceWindow> m_Window;
    CSysVarOverride m_Format{PREF_TIMESTAMP_FORMAT, TS_FORMAT_INST_COUNT};
};

TEST_F(InstTraceWindowTest, TheFirstKeyPutsTheCursorOnThePCRow)
{
    EXPECT_TRUE(m_Window->GetCursor().IsNone());
    Layout().SetLineExpanded(0, false);
    Key(Qt::Key_Home);
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{0, 0, 0}));
}

TEST_F(InstTraceWindowTest, CtrlHomeAndCtrlEndReachTheEndsOfTheTrace)
{
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{5, 2, 0})); // f1's oldest instruction
    EXPECT_EQ(m_Window->GetVerticalScrollBar()->value(), m_Window->GetVerticalScrollBar()->maximum());
    EXPECT_GT(m_Window->GetVerticalScrollBar()->maximum(), 0);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{0, 0, 0}));
    EXPECT_EQ(m_Window->GetVerticalScrollBar()->value(), 0);
}

TEST_F(InstTraceWindowTest, MovesStopAtTheEndsOfTheTrace)
{
    // Right at the end of the last row stays.
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_End);
    const TRIPLE end = m_Window->GetCursor();
    EXPECT_EQ(end.Col, m_Window->GetLineText(end).size());
    Key(Qt::Key_Right);
    EXPECT_EQ(m_Window->GetCursor(), end);
    Key(Qt::Key_Down);
    EXPECT_EQ(m_Window->GetCursor(), end);
    // Left at column 0 of the first row stays.
    m_Window->SelectItem({5, -1, 0});
    Key(Qt::Key_Left);
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{5, -1, 0}));
    Key(Qt::Key_Up);
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{5, -1, 0}));
    // Up and Down walk the rows, keeping the column.
    m_Window->SelectItem({1, 0, 3});
    Key(Qt::Key_Up);
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{1, 1, 3}));
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{0, -1, 3}));
}

TEST_F(InstTraceWindowTest, ShiftExtendsAndPagesKeepTheCursorsPlace)
{
    m_Window->SelectItem({2, 1, 2});
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(m_Window->GetAnchor(), (TRIPLE{2, 1, 2}));
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{2, 0, 2}));
    EXPECT_FALSE(m_Window->IsSelectionEmpty());
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_PageUp);
    EXPECT_NE(m_Window->GetCursor(), (TRIPLE{0, 0, 0}));
    EXPECT_TRUE(m_Window->IsSelectionEmpty());
}

TEST_F(InstTraceWindowTest, AltDragCopiesTheSameColumnsOfEveryRow)
{
    // Rows of f2 (line 4, four instructions): from its oldest down three rows.
    const TRIPLE from{4, 3, 4};
    const TRIPLE to{4, 0, 10};
    m_Window->EnsureVisible(from, 0, 0);
    m_Window->GetCanvas()->repaint();
    QTest::mousePress(m_Window->GetCanvas(), Qt::LeftButton, Qt::AltModifier, PointOf(from));
    QTest::mouseMove(m_Window->GetCanvas(), PointOf(to));
    QMouseEvent move(QEvent::MouseMove, PointOf(to), m_Window->GetCanvas()->mapToGlobal(PointOf(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(m_Window->GetCanvas(), &move);
    QTest::mouseRelease(m_Window->GetCanvas(), Qt::LeftButton, Qt::AltModifier, PointOf(to));
    ASSERT_EQ(m_Window->GetAnchor(), from);
    ASSERT_EQ(m_Window->GetCursor(), to);
    EXPECT_TRUE(m_Window->IsBlockSelection());
    QStringList expected;
    for (int inst = 3; inst >= 0; --inst)
        expected << m_Window->GetLineText({4, inst, 0}).mid(4, 6);
    EXPECT_EQ(m_Window->GetSelectedText(), expected.join(QLatin1Char('\n')));
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
}

TEST_F(InstTraceWindowTest, SelectAllCopiesEveryVisibleRow)
{
    Layout().SetLineExpanded(3, false); // f3 shows its header only
    Key(Qt::Key_A, Qt::ControlModifier);
    const QStringList rows = m_Window->GetSelectedText().split(QLatin1Char('\n'));
    // 6 headers and the instructions of the expanded lines (all 15 rows but f3's two).
    ASSERT_EQ(rows.size(), 6 + 15 - 2);
    EXPECT_EQ(rows.first(), m_Window->GetLineText({5, -1, 0}));
    EXPECT_EQ(rows.last(), m_Window->GetLineText({0, 0, 0}));
    EXPECT_TRUE(rows.last().startsWith(QStringLiteral("PC")));
}

// Ctrl+A and Ctrl+C put the store's instructions on the clipboard, oldest first, each on its own
// row under its function's header, and the PC last.
TEST_F(InstTraceWindowTest, CopyPutsTheStoresInstructionsOnTheClipboardInOrder)
{
    QApplication::clipboard()->clear();
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    const QStringList rows = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 6 + 15);
    std::vector<U64> expected(g_Store.rbegin(), g_Store.rend());
    expected.push_back(PC_ADDR);
    int row = 0;
    for (const U64 address : expected) {
        const QString hex = QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0'));
        while (row < rows.size() && !rows[row].contains(hex, Qt::CaseInsensitive))
            ++row;
        ASSERT_LT(row, rows.size()) << "no row for 0x" << hex.toStdString() << " after the previous one";
        ++row;
    }
    EXPECT_TRUE(rows.last().startsWith(QStringLiteral("PC")));
}

TEST_F(InstTraceWindowTest, CollapseAllMovesTheCursorToItsHeaderAndExpandAllKeepsIt)
{
    m_Window->SelectItem({2, 1, 5});
    Key(Qt::Key_Down, Qt::ShiftModifier);
    m_Window->CollapseAll();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{2, -1, 5}));
    EXPECT_TRUE(m_Window->IsSelectionEmpty());
    m_Window->ExpandAll();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{2, -1, 5}));
    EXPECT_TRUE(Layout().IsLineExpanded(2));
    // "-" collapses the cursor's line, "+" expands it again and goes to its first instruction.
    m_Window->SelectItem({4, 1, 0});
    Key(Qt::Key_Minus);
    EXPECT_FALSE(Layout().IsLineExpanded(4));
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{4, -1, 0}));
    Key(Qt::Key_Plus);
    EXPECT_TRUE(Layout().IsLineExpanded(4));
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{4, 3, 0}));
}

TEST_F(InstTraceWindowTest, GoToFunctionAndBlockEnds)
{
    m_Window->SelectItem({2, 0, 0});
    Action("actionITraceGotoFuncTop")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{2, 2, 0}));
    // Pressed again on the oldest instruction: the next older line's oldest.
    Action("actionITraceGotoFuncTop")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{3, 1, 0}));
    Action("actionITraceGotoFuncBottom")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{3, 0, 0}));
    Action("actionITraceGotoFuncBottom")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{2, 0, 0}));
    // The newest block holds f6 (PC), f5, f4 (with the old PC); the older f3, f2, f1.
    Action("actionITraceGotoBlockTop")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{2, 2, 0}));
    Action("actionITraceGotoBlockTop")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{5, 2, 0}));
    Action("actionITraceGotoBlockBottom")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{3, 0, 0}));
}

TEST_F(InstTraceWindowTest, FirstInTraceBlockReachesTheBandOfASplitBlock)
{
    // One block of 10,002 lines: functions alternate at every instruction.
    Layout().ClearLayout();
    g_Store.clear();
    std::vector<U64> batch;
    for (int i = 0; i < 10001; ++i)
        batch.push_back(InFunc(i % 2 == 0 ? 1 : 2, 0));
    Halt(PC_ADDR, batch, 2);
    ASSERT_EQ(Layout().GetNumBlocks(), 2);
    m_Window->SelectItem({0, 0, 0});
    Action("actionITraceGotoBlockTop")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{10001, 0, 0}));
    Action("actionITraceGotoBlockBottom")->trigger();
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{0, 0, 0}));
}

TEST_F(InstTraceWindowTest, RightClickKeepsASelectionAndMovesTheCursorWithoutOne)
{
    m_Window->SelectItem({2, 1, 0});
    Key(Qt::Key_Down, Qt::ShiftModifier);
    const TRIPLE cursor = m_Window->GetCursor();
    m_Window->EnsureVisible({4, 2, 0}, 0, 0);
    QTest::mousePress(m_Window->GetCanvas(), Qt::RightButton, Qt::NoModifier, PointOf({4, 2, 1}));
    QTest::mouseRelease(m_Window->GetCanvas(), Qt::RightButton, Qt::NoModifier, PointOf({4, 2, 1}));
    EXPECT_EQ(m_Window->GetCursor(), cursor);
    m_Window->UnselectAll();
    QTest::mousePress(m_Window->GetCanvas(), Qt::RightButton, Qt::NoModifier, PointOf({4, 2, 1}));
    QTest::mouseRelease(m_Window->GetCanvas(), Qt::RightButton, Qt::NoModifier, PointOf({4, 2, 1}));
    EXPECT_EQ(m_Window->GetCursor(), (TRIPLE{4, 2, 1}));
}

TEST_F(InstTraceWindowTest, AClickOnTheExpandBoxTogglesTheLine)
{
    const QRect header = m_Window->GetItemRect({1, -1, 0});
    QTest::mouseClick(m_Window->GetCanvas(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header.left() + 4, header.center().y()));
    EXPECT_FALSE(Layout().IsLineExpanded(1));
    const QRect again = m_Window->GetItemRect({1, -1, 0});
    QTest::mouseClick(m_Window->GetCanvas(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(again.left() + 4, again.center().y()));
    EXPECT_TRUE(Layout().IsLineExpanded(1));
}

TEST_F(InstTraceWindowTest, TimeReferencesToggleOnInstructionRowsOnly)
{
    m_Window->SelectItem({1, -1, 0});
    Action("actionITraceToggleTimeRef")->trigger();
    EXPECT_EQ(CInstTraceWindow::GetTimeRefs().Count, 0u);
    m_Window->SelectItem({1, 1, 0});
    Action("actionITraceToggleTimeRef")->trigger();
    EXPECT_EQ(CInstTraceWindow::GetTimeRefs().Count, 1u);
    m_Window->GetCanvas()->repaint();
    EXPECT_TRUE(m_Window->GetLineText({1, 1, 0}).startsWith(QStringLiteral("** REF **")));
    Action("actionITraceToggleTimeRef")->trigger();
    EXPECT_EQ(CInstTraceWindow::GetTimeRefs().Count, 0u);
}

TEST_F(InstTraceWindowTest, GainingTheFocusAnnouncesTheCursorsInstruction)
{
    QSignalSpy selected(m_Window.get(), &CWindow::InstSelected);
    m_Window->SelectItem({1, -1, 0});
    selected.clear();
    m_Window->OnFocusChanged(true);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toULongLong(), CInstTraceLayout::UNKNOWN_ADDR);
    m_Window->SelectItem({1, 1, 0});
    selected.clear();
    m_Window->OnFocusChanged(true);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toULongLong(), InFunc(5, 0));
}

TEST_F(InstTraceWindowTest, EmptyWindowTextsFollowTheTraceSource)
{
    CInstTraceWindow::ResetTrace();
    struct EMPTY_CASE
    {
        U64 Source;
        const char *Text;
        const char *Button;
    };
    const EMPTY_CASE cases[] = {
        {0, "Instruction trace disabled", "Configure Trace"},
        {1, "No data", ""},
        {2, "No data", ""},
        {3, "Instruction trace disabled", "Configure Trace"},
    };
    for (const EMPTY_CASE &c : cases) {
        CSysVarOverride source(VAR_TRACE_SOURCE, c.Source);
        EXPECT_TRUE(m_Window->IsEmpty());
        EXPECT_EQ(m_Window->GetEmptyWindowText(DEBUG_STATE_HALTED), QLatin1String(c.Text)) << c.Source;
        EXPECT_EQ(m_Window->GetEmptyWindowButtonText(DEBUG_STATE_HALTED), QLatin1String(c.Button))
            << c.Source;
    }
}

TEST_F(InstTraceWindowTest, AnExpandedRunKeepsItsHeaderPinnedUntilItsBottomNearsTheTop)
{
    Layout().ClearLayout();
    g_Store.clear();
    // Newest first: 40 rows of f4 below the run of 500 in f2, so that the run can scroll to the top.
    std::vector<U64> batch;
    for (U64 i = 0; i < 40; ++i)
        batch.push_back(InFunc(4, 2 * i));
    for (U64 i = 0; i < 500; ++i)
        batch.push_back(InFunc(2, 2 * (i % 100)));
    Halt(PC_ADDR, batch, 2);
    ASSERT_EQ(Layout().GetLineInstCount(2), 500);
    // Its header scrolled far above the view: drawn pinned at the top.
    m_Window->EnsureVisible({2, 250, 0}, 0, 0);
    m_Window->GetCanvas()->repaint();
    EXPECT_EQ(m_Window->GetPinnedHeaderLine(), 2);
    // Its bottom comes within a header and two rows of the top: no longer pinned.
    const QRect line = m_Window->GetItemRect({2, 0, 0});
    QScrollBar *bar = m_Window->GetVerticalScrollBar();
    bar->setValue(bar->value() - (line.bottom() - 2 - 10));
    m_Window->GetCanvas()->repaint();
    EXPECT_EQ(m_Window->GetPinnedHeaderLine(), -1);
}

// Idle costs nothing: the 5 ms update timer runs while reads after a halt are under way and stops
// once they are over (here at once: no device to read from), a halt starts it again; the cursor's
// blink repaints the cursor's bar alone, not the canvas.
TEST_F(InstTraceWindowTest, IdleWindowStopsItsUpdateTimerAndTheBlinkRepaintsOnlyTheCursor)
{
    m_Window->OnDeviceStartInstTraceDone();
    EXPECT_TRUE(m_Window->IsUpdateTimerActive());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_Window->IsUpdateTimerActive(); }, 10000));
    m_Window->Update(PC_ADDR, 0);
    EXPECT_TRUE(m_Window->IsUpdateTimerActive());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_Window->IsUpdateTimerActive(); }, 10000));
    m_Window->OnDeviceStopInstTraceDone();

    Key(Qt::Key_Down);
    const QRect cursor = m_Window->GetCursorRect();
    ASSERT_FALSE(cursor.isEmpty());
    EXPECT_TRUE(m_Window->GetCanvas()->rect().contains(cursor));
    struct CPaintRegions : QObject
    {
        QList<QRegion> Regions;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                Regions.append(static_cast<QPaintEvent *>(event)->region());
            return false;
        }
    } paints;
    QCoreApplication::processEvents();
    m_Window->GetCanvas()->installEventFilter(&paints);
    // Two blinks: the cursor goes and comes back.
    const bool shown = m_Window->IsCursorShown();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_Window->IsCursorShown() != shown && !paints.Regions.isEmpty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_Window->IsCursorShown() == shown && paints.Regions.size() >= 2; }, 10000));
    m_Window->GetCanvas()->removeEventFilter(&paints);
    for (const QRegion &region : paints.Regions)
        EXPECT_EQ(region, QRegion(cursor));
}

TEST_F(InstTraceWindowTest, ResetEmptiesTheWindow)
{
    CInstTraceWindow::ResetTrace();
    EXPECT_EQ(Layout().GetNumInsts(), 0);
    EXPECT_TRUE(m_Window->IsEmpty());
    EXPECT_EQ(m_Window->GetStatusText(), QStringLiteral("Instruction trace: 0 instructions"));
}

} // namespace

namespace {

// The marks of the tests below: a breakpoint on, a derived one disabled and a stop tracepoint.
struct ROW_MARK
{
    U64 Address;
    int BpState;
    bool Derived;
    bool Tracepoint;
    std::vector<int> Kinds; // the side bar's pictures the row shows, the first underneath
};

const std::vector<ROW_MARK> &RowMarks()
{
    static const std::vector<ROW_MARK> marks = {
        {InFunc(5, 2), BP_STATE_ON, false, false, {SIDEBAR_BP_ON}},
        {InFunc(4, 4), BP_STATE_DISABLED, true, false, {SIDEBAR_BP_DISABLED_DERIVED}},
        {InFunc(4, 0), BP_STATE_OFF, false, true, {SIDEBAR_TP_ON, SIDEBAR_TRACE_STOP}},
    };
    return marks;
}

const ROW_MARK *MarkAt(U64 address)
{
    for (const ROW_MARK &mark : RowMarks())
        if (mark.Address == address)
            return &mark;
    return nullptr;
}

// The code views' marks for as long as a test runs.
class CRowMarksScope
{
public:
    CRowMarksScope()
    {
        DASM_MARK_SERVICES services;
        services.GetBreakpointState = [](U64 address, bool *derived) {
            const ROW_MARK *mark = MarkAt(address);
            *derived = mark && mark->Derived;
            return mark ? mark->BpState : int(BP_STATE_OFF);
        };
        services.GetTracepoint = [](U64 address, int *state, int *operation) {
            const ROW_MARK *mark = MarkAt(address);
            if (!mark || !mark->Tracepoint)
                return false;
            *state = BP_STATE_ON;
            *operation = TP_OP_STOP_TRACE;
            return true;
        };
        DasmMarks_SetServices(services);
    }
    ~CRowMarksScope() { DasmMarks_SetServices({}); }
    CRowMarksScope(const CRowMarksScope &) = delete;
    CRowMarksScope &operator=(const CRowMarksScope &) = delete;
};

bool NearlySame(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > 2 || std::abs(p.green() - q.green()) > 2 ||
                std::abs(p.blue() - q.blue()) > 2)
                return false;
        }
    return true;
}

// A marked instruction row shows the side bar's own picture of its mark, two thirds of a row
// high, at the row's left; the text starts a row height further right.
TEST_F(InstTraceWindowTest, MarkedRowsShowTheSideBarsIcons)
{
    CRowMarksScope marks;
    m_Window->ExpandAll();
    m_Window->GetCanvas()->repaint();
    const QImage canvas = m_Window->GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int r = Layout().GetRowHeight();
    const int side = r * 2 / 3;
    CSideBar icons(nullptr); // the gutter's set, scaled as the rows need it
    icons.SetIconSize(side);
    const int x0 = 1 + 3; // text area's left edge, then the text's indent
    int checked = 0;
    for (I32 line = 0; line < Layout().GetNumLines(); ++line)
        for (I32 inst = 0; inst < I32(Layout().GetLineInstCount(line)); ++inst) {
            const TRIPLE item{line, inst, 0};
            const ROW_MARK *mark = MarkAt(Layout().GetInstAddr(Layout().GetItemInstIndex(item)));
            if (!mark)
                continue;
            const QRect row = m_Window->GetItemRect(item);
            ASSERT_GE(row.top(), 0);
            const QColor background = canvas.pixelColor(canvas.width() - 12, row.center().y());
            QImage expected(r, r, QImage::Format_RGB32);
            expected.fill(background);
            {
                QPainter painter(&expected);
                const int y = int(std::lround((r - side) / 2.0));
                if (mark->Kinds.size() == 1) {
                    icons.DrawIcon(mark->Kinds[0], 0, y, &painter);
                } else {
                    icons.DrawIcon(mark->Kinds[0], 0, y - 1, &painter);
                    icons.DrawIcon(mark->Kinds[1], r / 6, y - 1 + side / 5, &painter);
                }
            }
            QImage plain(r, r, QImage::Format_RGB32);
            plain.fill(background);
            const QImage drawn = canvas.copy(x0, row.top(), r, r);
            EXPECT_FALSE(NearlySame(expected, plain))
                << "an icon of kind " << mark->Kinds[0] << " is visible";
            EXPECT_TRUE(NearlySame(drawn, expected)) << "line " << line << " instruction " << inst;
            ++checked;
        }
    EXPECT_EQ(checked, int(RowMarks().size()));
}

// Over an instruction's header row no instruction tool tip stays.
TEST_F(InstTraceWindowTest, HoveringAHeaderRowShowsNoInstructionToolTip)
{
    CToolTip *tip = CToolTip::GetInstance();
    tip->Reset();
    tip->SetText(QStringLiteral("left from before"));
    tip->Show(QCursor::pos(), 0);
    m_Window->CollapseAll();
    m_Window->GetCanvas()->repaint();
    QTest::mouseMove(m_Window->GetCanvas(), m_Window->GetItemRect({1, -1, 0}).center());
    EXPECT_FALSE(tip->IsShowRequested());
    EXPECT_FALSE(tip->isVisible());
}

} // namespace

namespace {

// The application's commands on the cursor's row answer their keys while the window has the
// focus; Copy is the application's, so that no key has two actions.
TEST(InstTraceWindowActionsTest, TheApplicationsRowCommandsAnswerTheirKeysInTheWindow)
{
    struct KEY_CASE
    {
        const char *Name;
        const char *Disabled; // an action sharing the key, switched off for the case
        QKeySequence Key;
    };
    const KEY_CASE cases[] = {
        {"actionShowSource", nullptr, QKeySequence(QStringLiteral("Ctrl+U"))},
        {"actionShowDisassembly", nullptr, QKeySequence(QStringLiteral("Ctrl+D"))},
        {"actionBPSet", "actionBPClear", QKeySequence(QStringLiteral("F9"))},
        {"actionBPClear", "actionBPSet", QKeySequence(QStringLiteral("F9"))},
        {"actionBPEditDialog", nullptr, QKeySequence(QStringLiteral("F8"))},
        {"actionEditCopy", nullptr, QKeySequence(QStringLiteral("Ctrl+C"))},
    };
    const auto idOf = [](const char *name) {
        for (int id = 0; id < ACTION_COUNT; ++id)
            if (qstrcmp(ACTION_GetInfo(id).ObjectName, name) == 0)
                return id;
        return -1;
    };
    QList<int> ids;
    for (const KEY_CASE &c : cases)
        ids.append(idOf(c.Name));
    ASSERT_FALSE(ids.contains(-1));
    CLinkedActions linked(ids);
    CInstTraceWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&window));
    window.GetCanvas()->setFocus();
    for (const KEY_CASE &c : cases) {
        const int id = idOf(c.Name);
        QAction *action = ACTION_GetQAction(id);
        ASSERT_NE(action, nullptr) << c.Name;
        EXPECT_TRUE(window.actions().contains(action)) << c.Name;
        ASSERT_EQ(action->shortcut(), c.Key) << c.Name;
        QAction *other = c.Disabled ? ACTION_GetQAction(idOf(c.Disabled)) : nullptr;
        if (other)
            other->setEnabled(false);
        const int before = linked.Runs(id);
        QTest::keySequence(window.GetCanvas(), c.Key);
        EXPECT_EQ(linked.Runs(id), before + 1) << c.Name;
        if (other)
            other->setEnabled(true);
    }
}

} // namespace

namespace {

// The context menu offers the application's breakpoint, show and export actions beside the
// window's own, in groups, and leaves out what this run does not have.
TEST(InstTraceWindowMenuTest, TheMenuOffersTheApplicationsRowActionsInGroups)
{
    const QStringList appNames = {"actionBPClear",    "actionBPSet",           "actionBPEditDialog",
                                  "actionShowSource", "actionShowDisassembly", "actionTimelineReset"};
    QList<int> ids;
    for (int id = 0; id < ACTION_COUNT; ++id)
        if (appNames.contains(QLatin1String(ACTION_GetInfo(id).ObjectName)))
            ids.append(id);
    ASSERT_EQ(ids.size(), appNames.size());
    CLinkedActions linked(ids);
    CInstTraceWindow window;
    QMenu menu;
    window.BuildContextMenu(menu);
    QStringList names;
    for (QAction *action : menu.actions())
        names.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
    const QStringList expected = {"actionBPClear",
                                  "actionBPSet",
                                  "actionBPEditDialog",
                                  "|",
                                  "actionShowSource",
                                  "actionShowDisassembly",
                                  "|",
                                  "actionITraceToggleTimeRef",
                                  "actionITraceClearTimeRefs",
                                  "actionITraceGotoTimeRef",
                                  "|",
                                  "actionITraceGotoFuncTop",
                                  "actionITraceGotoFuncBottom",
                                  "actionITraceGotoBlockTop",
                                  "actionITraceGotoBlockBottom",
                                  "|",
                                  "actionITraceExpandAll",
                                  "actionITraceCollapseAll",
                                  "|",
                                  "actionITraceShowInstEnc",
                                  "actionITraceSetSyncWithCode",
                                  "",
                                  "|",
                                  "actionTimelineReset",
                                  "actionWinExport"};
    EXPECT_EQ(names, expected);
}

} // namespace

namespace {

U64 g_ToolTipPc = 0;
U64 g_MarkedAddr = 0;

U64 ToolTipPc()
{
    return g_ToolTipPc;
}

int MarkedBreakpoint(U64 address, bool *derived)
{
    *derived = false;
    return address == g_MarkedAddr ? int(BP_STATE_ON) : int(BP_STATE_OFF);
}

// Hovering an instruction row of the real program shows the disassembly's tool tip of the word
// under the pointer where the row is painted, after the breakpoint icon (when there is one) and the
// timestamp column: over a call's callee the symbol's table with readelf's address and size, over
// the mnemonic, the timestamps and the header row nothing. The rows are mid's instructions up to
// its call of leaf as objdump lists them.
TEST(InstTraceToolTipTest, HoveringAnInstructionRowShowsTheWordsToolTip)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const std::string elf = TELVO_TARGETS_DIR "/cm3_trace.elf";
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QString::fromStdString(elf), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CFakeHaltedDevice device;
    const telvo_test::ChildResult objdump = telvo_test::runChild({"arm-none-eabi-objdump", "-d", elf}, 30000);
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", elf}, 30000);
    ASSERT_EQ(objdump.exitCode, 0) << objdump.err;
    ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
    std::map<std::string, READELF_FUNCTION> functions;
    for (const READELF_FUNCTION &function : ReadElfFunctions(readelf.out))
        functions[function.Name] = function;
    ASSERT_TRUE(functions.count("mid") && functions.count("leaf"));
    const READELF_FUNCTION &mid = functions.at("mid");
    const READELF_FUNCTION &leaf = functions.at("leaf");

    // mid's instructions up to the call, newest first: the call is trace position 1.
    std::vector<U64> batch;
    U64 call = 0;
    for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(objdump.out)) {
        if (line.IsData || line.Address < mid.Start || line.Address >= mid.Start + mid.Size || call)
            continue;
        batch.insert(batch.begin(), line.Address);
        if (line.Text.startsWith(QStringLiteral("bl\t")) && line.Text.contains(QStringLiteral("<leaf>")))
            call = line.Address;
    }
    ASSERT_NE(call, 0u) << "objdump lists no call of leaf in mid";

    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, TS_FORMAT_INST_COUNT);
    CSysVarOverride tips(PREF_SHOW_TOOLTIPS, 1);
    CSysVarOverride encodings(PREF_SHOW_ENCODINGS_ITRACE, 0);
    DASM_MARK_SERVICES marks;
    marks.GetBreakpointState = MarkedBreakpoint;
    DasmMarks_SetServices(marks);
    g_MarkedAddr = call; // an icon in front of the call's row moves its text
    g_ToolTipPc = leaf.Start;
    g_Store = batch;
    CInstTraceWindow::ConnectStore();
    CInstTraceWindow::GetLayout().SetSources({nullptr, nullptr, nullptr, ToolTipPc, StoreCount, StoreAddr});
    {
        CDisassemblyWindow disassembly(nullptr); // draws and explains the instruction rows
        CInstTraceWindow window;
        window.resize(900, 400);
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        window.Clear();
        std::vector<U64> rows{leaf.Start};
        rows.insert(rows.end(), batch.begin(), batch.end());
        window.AppendInsts(U32(rows.size()), rows.data(), true, false, TRACE_HALT_STEP_OVER, false);
        window.ExpandAll();
        window.GetCanvas()->repaint(); // the timestamp column's width comes from a paint

        // A row with an icon is painted one row height further right than its text's columns.
        const auto hover = [&](TRIPLE item, bool marked) {
            CToolTip::GetInstance()->Hide();
            QTest::qWait(10);
            const QPoint point =
                CanvasPointOf(window, item) + QPoint(marked ? window.GetLayout().GetRowHeight() : 0, 0);
            QMouseEvent move(QEvent::MouseMove, point, window.GetCanvas()->mapToGlobal(point), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(window.GetCanvas(), &move);
        };
        TRIPLE row = window.GetLayout().GetItemAtInstIndex(TRACE_POS{1});
        ASSERT_EQ(window.GetLayout().GetItemInstAddr(row), call);
        const QString text = window.GetLineText(row);
        ASSERT_TRUE(text.startsWith(QStringLiteral("  "))) << text.toStdString(); // the icon's room
        const int mnemonic = int(text.indexOf(QStringLiteral("bl")));
        const int callee = int(text.indexOf(QStringLiteral("leaf"), mnemonic));
        ASSERT_GT(mnemonic, 2) << text.toStdString();
        ASSERT_GT(callee, mnemonic) << text.toStdString();

        CToolTip *tip = CToolTip::GetInstance();
        for (const bool marked : {true, false}) {
            SCOPED_TRACE(marked ? "with an icon" : "without an icon");
            g_MarkedAddr = marked ? call : 0;
            window.GetCanvas()->repaint();
            ASSERT_EQ(window.GetLineText(row).indexOf(QStringLiteral("leaf"), mnemonic), callee);
            row.Col = callee + 1;
            hover(row, marked);
            ASSERT_TRUE(tip->IsShowRequested()) << text.toStdString();
            EXPECT_EQ(tip->GetText(), QStringLiteral("leaf"));
            const QStringList names = tip->GetNames();
            const QStringList values = tip->GetValues();
            const int location = int(names.indexOf(QStringLiteral("Location")));
            ASSERT_GE(location, 0) << names.join(QLatin1Char(',')).toStdString();
            QString digits = values.at(location);
            digits.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));
            EXPECT_EQ(digits.toULongLong(nullptr, 16), leaf.Start) << values.at(location).toStdString();
            const int size = int(names.indexOf(QStringLiteral("Size")));
            ASSERT_GE(size, 0);
            EXPECT_TRUE(values.at(size).startsWith(QString::number(leaf.Size)))
                << values.at(size).toStdString();

            // The mnemonic, the timestamp column and the header row explain nothing.
            for (int column : {mnemonic, mnemonic + 1, 3}) {
                row.Col = column;
                hover(row, marked);
                EXPECT_FALSE(tip->IsShowRequested()) << "column " << column;
            }
            hover({row.Line, -1, callee + 1}, false);
            EXPECT_FALSE(tip->IsShowRequested());
        }
        CToolTip::GetInstance()->Hide();
    }
    DasmMarks_SetServices({});
    CInstTraceWindow::GetLayout().ClearLayout();
    CInstTraceWindow::GetLayout().SetSources({});
    g_Store.clear();
}

} // namespace

namespace {

constexpr U64 TEN_MILLION = 10000000;

// Ten million instructions through eight functions, a run of 1000 in each before the next.
U64 TenMillionAddr(U64 index)
{
    return InFunc((index / 1000) % 8 + 1, 2 * (index % 64));
}

U64 TenMillionCount()
{
    return TEN_MILLION;
}

} // namespace

// At ten million instructions, Select All and Copy end with the copy's row limit on the clipboard
// (the oldest rows of the selection, the first one the oldest header), and the window and its
// layout are taken down without walking the trace. The test's time-out only ends a hang.
TEST(InstTraceWindowTenMillionTest, SelectAllCopyAndCloseEnd)
{
    CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
    layout.SetSources({FuncAt, FuncRange, FuncName, PC, TenMillionCount, TenMillionAddr});
    auto window = std::make_unique<CInstTraceWindow>();
    window->resize(700, 300);
    window->show();
    ASSERT_TRUE(WaitForWindowExposed(window.get()));
    window->Clear();
    {
        std::vector<U64> rows(TEN_MILLION + 1);
        rows[0] = PC_ADDR;
        for (U64 i = 0; i < TEN_MILLION; ++i)
            rows[i + 1] = TenMillionAddr(i);
        ASSERT_TRUE(layout.AppendInsts(rows.size(), rows.data(), true, false, 2, false));
    }
    ASSERT_GE(layout.GetMaxNumRows(), TEN_MILLION);

    QApplication::clipboard()->clear();
    QTest::keyClick(window->GetCanvas(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->GetCanvas(), Qt::Key_C, Qt::ControlModifier);
    const QString text = QApplication::clipboard()->text();
    const QStringList rows = text.split(QLatin1Char('\n'));
    EXPECT_EQ(rows.size(), int(CInstTraceWindow::MAX_COPY_ROWS));
    const int oldest = layout.GetNumLines() - 1;
    EXPECT_EQ(rows.first(), window->GetLineText({oldest, -1, 0}));
    // The oldest instruction follows its header.
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(
        rows[1].contains(QStringLiteral("%1").arg(TenMillionAddr(TEN_MILLION - 1), 8, 16, QLatin1Char('0')),
                         Qt::CaseInsensitive))
        << rows[1].toStdString();

    window.reset();
    layout.ClearLayout();
    EXPECT_EQ(layout.GetNumLines(), 0);
    layout.SetSources({});
}
