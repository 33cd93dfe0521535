/*
 * Tests small GUI helpers: centring, key and rectangle texts, wheel forwarding, session-save bits,
 * the backtrace position, widget lookups and menu separators. Some of these helpers keep state for
 * the whole process, so the tests that change system variables or backtrace sources put them back
 * at their end. The backtrace test supplies its data through callbacks that read variables of this
 * file, which lets a table of cases change the answers between calls.
 */
#include "gui/GuiUtils.h"
#include "foundation/SysVars.h"
#include "gui/Appearance.h"
#include "gui/DialogHelpers.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QRect>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace {

TEST(GuiUtilsTest, CentringKeepsTheSizeAndUsesIntegerHalves)
{
    QWidget parent;
    parent.setGeometry(0, 0, 1000, 600);
    QWidget child(&parent);
    // Odd sizes make the rounding visible: half of 101 is 50 and half of 51 is 25. With the centre
    // at (499, 299) the child lands at (449, 274).
    child.resize(101, 51);
    GUI_CenterOnParent(&child);
    // The frame spans (0, 0) to (999, 599) without a window manager: centre (499, 299).
    const QRect frame = parent.frameGeometry();
    EXPECT_EQ(child.pos(),
              QPoint((frame.left() + frame.right()) / 2 - 50, (frame.top() + frame.bottom()) / 2 - 25));
    EXPECT_EQ(child.size(), QSize(101, 51));
    QWidget orphan;
    orphan.move(7, 8);
    // A widget without a parent stays where it is, and a null pointer is accepted.
    GUI_CenterOnParent(&orphan);
    GUI_CenterOnParent(nullptr);
    EXPECT_EQ(orphan.pos(), QPoint(7, 8));
}

TEST(GuiUtilsTest, KeyAndRectangleTexts)
{
    EXPECT_EQ(GUI_KeyToText(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier),
              QStringLiteral("Ctrl+Shift+F5"));
    EXPECT_EQ(GUI_KeyToText(Qt::Key_F5, Qt::NoModifier), QStringLiteral("F5"));
    // The modifiers come out in a fixed order, whatever the order of the flags, and Meta is left
    // out of the text.
    EXPECT_EQ(GUI_KeyToText(Qt::Key_A, Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier),
              QStringLiteral("Ctrl+Alt+A"));
    // The text holds the four edges, not position and size. QRect's right and bottom are
    // inclusive, so -1920 to -1 is a width of 1920.
    EXPECT_EQ(GUI_RectToText(QRect(QPoint(-1920, 0), QPoint(-1, 1079))), QStringLiteral("-1920,0,-1,1079"));
    const QString desktop = GUI_GetDesktopInfoText();
    EXPECT_TRUE(desktop.startsWith(QStringLiteral("Desktop Screen Info:\nPrimaryScreen:\t\t0\n")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nScreens:\n")));
}

// Records the deltas of the wheel events it receives.
class CWheelTarget : public QWidget
{
public:
    QList<int> Deltas;

protected:
    void wheelEvent(QWheelEvent *event) override { Deltas.append(event->angleDelta().y()); }
};

TEST(GuiUtilsTest, SmallWheelStepsAddUpToOneNotch)
{
    auto wheel = [](int delta) {
        return QWheelEvent(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, delta), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
    };
    struct Case
    {
        QList<int> In;
        QList<int> Out;
    };
    // Steps are summed until they reach 120 and are then sent on as 1 or -1. A single step of 240
    // passes with its own value. In the last case the sum goes 40, 0, 80 and never reaches a
    // notch, so nothing is sent.
    const Case cases[] = {
        {{40, 40, 40}, {1}},
        {{-120}, {-1}},
        {{240}, {240}},
        {{40, -40, 80}, {}}, // last: it leaves 80 in the accumulator
    };
    for (const Case &c : cases) {
        CWheelTarget target;
        for (int delta : c.In) {
            QWheelEvent event = wheel(delta);
            GUI_ForwardWheelEvent(&event, &target);
        }
        EXPECT_EQ(target.Deltas, c.Out);
    }
}

TEST(GuiUtilsTest, SessionSaveBits)
{
    SysVar_Init();
    SYS_VAR *row = SysVar_GetRow(PREF_SESSION_SAVE_FLAGS);
    ASSERT_NE(row, nullptr);
    struct Case
    {
        U64 Value;
        int Bit;
        bool Disabled;
    };
    // A set bit disables saving, so the value 0 disables nothing. 0x04 disables the open documents
    // and leaves the breakpoints alone.
    const Case cases[] = {
        {0, SESSION_SAVE_WINDOW_LAYOUT, false},       {0, SESSION_SAVE_REGISTER_SELECTION, false},
        {0xFFFFFFFF, SESSION_SAVE_BREAKPOINTS, true}, {0xFFFFFFFF, SESSION_SAVE_WINDOW_LAYOUT, true},
        {0x04, SESSION_SAVE_OPEN_DOCUMENTS, true},    {0x04, SESSION_SAVE_BREAKPOINTS, false},
    };
    for (const Case &c : cases) {
        // Asserted because after a failed write the check below would test the previous case's
        // value.
        ASSERT_EQ(SysVar_SetValue(row, c.Value, false), 0);
        EXPECT_EQ(IsSessionSaveDisabled(c.Bit), c.Disabled) << c.Value << " bit " << c.Bit;
    }
    SysVar_Init();
}

U64 currentPC = 0;
bool currentValid = false;
U64 recordedPC = 0;
bool recordedValid = false;
const U64 traceAddresses[] = {0x08000100, 0xFFFFFFF3, 0x08000200};

TEST(GuiUtilsTest, BacktracePositionFindsItsAddress)
{
    GUI_BACKTRACE_SOURCES sources;
    // Writes the address even when it returns false, so the case with neither PC valid also proves
    // that such a value is ignored.
    sources.GetCurrentPC = [](U64 *pc) {
        *pc = currentPC;
        return currentValid;
    };
    sources.GetRecordedPC = [](U64 *pc) {
        *pc = recordedPC;
        return recordedValid;
    };
    sources.GetTraceAddress = [](U64 index, U64 *address) {
        if (index >= std::size(traceAddresses))
            return false;
        *address = traceAddresses[index];
        return true;
    };
    GUI_SetBacktraceSources(sources);
    struct Case
    {
        bool CurrentValid;
        bool RecordedValid;
        I64 Position;
        U64 Address;
        bool Valid;
    };
    const U64 none = ~0ull;
    // Position 0 is the current PC, or the recorded one if that is missing; with neither, the
    // address is ~0 but still counts as valid. Positions from 1 on read the trace list at position
    // minus one: 3 reads index 2, 0x08000200, and 4 asks for index 3, which the callback refuses.
    const Case cases[] = {
        {true, true, 0, 0x1000, true},     {false, true, 0, 0x2000, true}, // running: the recorded PC
        {false, false, 0, none, true},     {true, true, 1, 0x08000100, true},
        {true, true, 2, none, false},                                    // a marker, not an address
        {true, true, 3, 0x08000200, true}, {true, true, 4, none, false}, // beyond the list
        {true, true, -1, none, false},
    };
    currentPC = 0x1000;
    recordedPC = 0x2000;
    for (const Case &c : cases) {
        currentValid = c.CurrentValid;
        recordedValid = c.RecordedValid;
        GUI_SetBacktracePosition(c.Position);
        EXPECT_EQ(GUI_GetBacktraceSelection().Address, c.Address) << c.Position;
        EXPECT_EQ(GUI_GetBacktraceSelection().AddressValid, c.Valid) << c.Position;
    }
    GUI_SetBacktraceSources(GUI_BACKTRACE_SOURCES());

    SysVar_Init();
    ASSERT_EQ(SysVar_SetValue(SysVar_GetRow(PREF_TRACE_SYNC_WITH_CODE), 1, false), 0);
    // Trace sync is active once both the preference and the selected position are set; resetting
    // the appearance must end it.
    GUI_SetBacktracePositionSelected(true);
    EXPECT_TRUE(GUI_IsTraceSyncActive());
    GUI_ResetAppearance();
    EXPECT_FALSE(GUI_IsTraceSyncActive());
    SysVar_Init();
}

TEST(GuiUtilsTest, WidgetLookups)
{
    // Has to run before the widget named "MainWindow" exists below. That widget is found by its
    // object name, as the other widgets alive by then are not returned.
    EXPECT_EQ(GUI_GetMainWindow(), nullptr);
    QDialog dialog;
    QWidget inner(&dialog);
    QWidget deeper(&inner);
    EXPECT_EQ(GUI_FindParentDialog(&deeper), &dialog);
    // The search starts with the widget itself, so a dialog is its own answer.
    EXPECT_EQ(GUI_FindParentDialog(&dialog), &dialog);
    QWidget loose;
    EXPECT_EQ(GUI_FindParentDialog(&loose), nullptr);
    EXPECT_EQ(GUI_FindParentDialog(nullptr), nullptr);
    QWidget main;
    main.setObjectName(QStringLiteral("MainWindow"));
    EXPECT_EQ(GUI_GetMainWindow(), &main);
}

} // namespace

#include "gui/MenuSeparator.h"

#include <QMenu>
#include <QToolBar>
#include <QWidgetAction>

namespace {

TEST(GuiUtilsTest, LabelledAndPlainSeparators)
{
    QMenu menu;
    QAction *first = menu.addAction(QStringLiteral("first"));
    GUI_AddSeparator(&menu, QStringLiteral("Breakpoints"));
    GUI_AddSeparator(&menu, QString());
    // Inserted before "first", which makes the order Top, first, Breakpoints, plain separator.
    GUI_InsertSeparator(&menu, first, QStringLiteral("Top"));
    const QList<QAction *> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    // A labelled separator is a QWidgetAction whose default widget is a CMenuSeparator. Anything
    // else gives an empty string here, so the plain separator is checked with isSeparator()
    // instead.
    auto labelOf = [](QAction *action) {
        auto *widgetAction = qobject_cast<QWidgetAction *>(action);
        auto *separator =
            widgetAction ? qobject_cast<CMenuSeparator *>(widgetAction->defaultWidget()) : nullptr;
        return separator ? separator->Text : QString();
    };
    EXPECT_EQ(labelOf(actions[0]), QStringLiteral("Top"));
    EXPECT_EQ(actions[1], first);
    EXPECT_EQ(labelOf(actions[2]), QStringLiteral("Breakpoints"));
    EXPECT_TRUE(actions[3]->isSeparator());
    QToolBar bar;
    GUI_AddSeparator(&bar, QString());
    ASSERT_EQ(bar.actions().size(), 1);
    EXPECT_TRUE(bar.actions()[0]->isSeparator());
}

} // namespace
