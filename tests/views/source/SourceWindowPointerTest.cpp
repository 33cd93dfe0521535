// The mouse in the source window: side-bar clicks select the row's location and set, clear,
// enable or disable its breakpoint through the breakpoint window's actions; a selected word
// dragged by 30 pixels (not 29) leaves the editor with its qualified name; Ctrl with a vertical
// wheel turn opens the font-size popup; hovering a global shows its value. The breakpoint store
// is a stand-in registered as the window's services; objdump's line table says which address
// belongs to which line, readelf how many symbols share a name.

#include "views/source/SourceWindowPointer.h"
#include "common/CommandRecorder.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "device/common/TargetState.h"
#include "device/plugins/InstCache.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "gui/FontSizeWidget.h"
#include "gui/Fonts.h"
#include "gui/SideBar.h"
#include "gui/ToolTip.h"
#include "views/source/SourceWindowServices.h"

#include "SourceWindowProgramFixture.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// Source breakpoints are keyed by line number alone, without the file, so the store can describe
// one shown file at a time. That is enough here because the click test opens util.c and nothing
// else.
struct FAKE_BREAKPOINTS
{
    QHash<int, int> SrcBPs;               // line of the shown file -> BP_STATES
    QHash<U64, QPair<int, bool>> AddrBPs; // address -> state, derived
};
// The service callbacks capture nothing and read this object when they are called. A test can
// therefore replace or fill it at any moment without registering the services again.
FAKE_BREAKPOINTS g_Breakpoints; // GUI thread only

// These ids go through NameOf to build the expected call text and are handed to the command
// recorder, so they must equal the ids under which the actions are registered. NO_ACTION marks a
// case in which no call may be recorded.
enum : int
{
    ROW_BP_SET = 359,
    ROW_BP_CLEAR = 360,
    ROW_BP_ENABLE = 361,
    ROW_BP_DISABLE = 362,
    NO_ACTION = -1,
};

class SourceWindowPointerTest : public CSourceWindowProgramTest
{
protected:
    void SetUp() override
    {
        CSourceWindowProgramTest::SetUp();
        g_Breakpoints = FAKE_BREAKPOINTS();
        SOURCE_WINDOW_SERVICES services;
        services.GetBPStateAtSrcLoc = [](const CSrcLoc &loc) {
            return g_Breakpoints.SrcBPs.value(loc.Line, 0);
        };
        services.GetBPStateAtAddr = [](U64 address, bool *derived) {
            // An address without an entry reads as off and not derived, so the out parameter is
            // written on both paths and the caller never sees a stale value.
            const QPair<int, bool> entry = g_Breakpoints.AddrBPs.value(address, {BP_STATE_OFF, false});
            *derived = entry.second;
            return entry.first;
        };
        SourceWindow_SetServices(services);
    }
    // Services and drag runner are process-wide settings that would outlive the test. The runner
    // of the drag test also captures a local list by reference, which is gone once the test body
    // ends.
    void TearDown() override
    {
        SourceWindow_SetServices(SOURCE_WINDOW_SERVICES());
        CSourceWindowPointer::SetDragRunner(nullptr);
    }

    // The canvas point in the middle of a column of a document row.
    static QPoint PointOf(CSourceEditor *editor, int row, int column)
    {
        // Document column to canvas x: the column's offset is moved to where the text starts and
        // back by the horizontal scroll. Half a character width puts the point inside the
        // character instead of on the border between two.
        const int x = editor->GetColumnX(row, column) + editor->GetTextLeft() - CSourceEditor::LEFT_MARGIN -
                      editor->GetHScrollBar()->value() + editor->CharWidth / 2;
        // The vertical scroll bar counts rows, not pixels. With row 9, scroll value 4 and a line
        // height of 16, y is (9 - 4) * 16 + 8 = 88, the middle of the sixth row on screen.
        const int y = (row - editor->GetVScrollBar()->value()) * editor->LineHeight + editor->LineHeight / 2;
        return QPoint(x, y);
    }
    // The event is delivered synchronously, so its effects can be checked on the next line. As Qt
    // defines it, button is the one that changed and buttons are those held afterwards: a move
    // passes NoButton with LeftButton held, a release passes LeftButton with none held.
    static void SendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // An action without a registered name is represented by its number, so an expected call then
    // reads like "360()".
    static QString NameOf(int id)
    {
        return ACTION_GetName(id).isEmpty() ? QString::number(id) : ACTION_GetName(id);
    }
};

// Each case loads the store with one breakpoint state, emits one side-bar click and checks two
// independent results: which breakpoint action ran, and which selection signal the window sent.
// Source rows must announce a source location, instruction rows an address, and a row without code
// neither.
TEST_F(SourceWindowPointerTest, SideBarClicksSelectTheRowAndToggleItsBreakpoint)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    ASSERT_EQ(window.GetActiveFileNo(), U32(m_UtilNo));
    const int row10 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y();
    editor->ToggleRowExpansion(row10);
    // At scroll value 0, document rows and side-bar rows coincide. Scrolled further down, the
    // comment row 0 would turn into a negative side-bar row.
    editor->GetVScrollBar()->setValue(0);
    ASSERT_TRUE(editor->GetRow(row10).Expanded);
    const U64 instAddr = editor->GetRow(row10 + 1).Addr;
    const std::set<U64> line10 = m_Lines.AddrsOfLine(QStringLiteral("util.c"), 10);
    ASSERT_TRUE(line10.count(instAddr)) << "the instruction row is not line 10's";

    struct CLICK_CASE
    {
        const char *What;
        int Row;
        int Button;
        int SrcState;
        int AddrState;
        bool Derived;
        int Expected;
    };
    const int commentRow = 0; // the file's comment: no code
    // On a source row, off leads to set, while on and disabled both lead to clear. On an
    // instruction row a derived breakpoint is switched between enabled and disabled, whereas one
    // of the address's own is cleared. The right button changes no breakpoint on either kind of
    // row.
    const CLICK_CASE cases[] = {
        {"left on a source row without a breakpoint sets one", row10, Qt::LeftButton, BP_STATE_OFF, 0, false,
         ROW_BP_SET},
        {"left on a source row with a breakpoint clears it", row10, Qt::LeftButton, BP_STATE_ON, 0, false,
         ROW_BP_CLEAR},
        {"left on a disabled source breakpoint clears it", row10, Qt::LeftButton, BP_STATE_DISABLED, 0, false,
         ROW_BP_CLEAR},
        {"right only selects", row10, Qt::RightButton, BP_STATE_ON, 0, false, NO_ACTION},
        {"a derived instruction breakpoint that is on is disabled", row10 + 1, Qt::LeftButton, 0, BP_STATE_ON,
         true, ROW_BP_DISABLE},
        {"a derived one that is off is enabled", row10 + 1, Qt::LeftButton, 0, BP_STATE_DISABLED, true,
         ROW_BP_ENABLE},
        {"an address breakpoint of its own is cleared", row10 + 1, Qt::LeftButton, 0, BP_STATE_ON, false,
         ROW_BP_CLEAR},
        {"an instruction row without one gets one", row10 + 1, Qt::LeftButton, 0, BP_STATE_OFF, false,
         ROW_BP_SET},
        {"right on an instruction row only selects", row10 + 1, Qt::RightButton, 0, BP_STATE_ON, true,
         NO_ACTION},
        {"a row without code does nothing", commentRow, Qt::LeftButton, BP_STATE_OFF, 0, false, NO_ACTION},
    };
    for (const CLICK_CASE &c : cases) {
        SCOPED_TRACE(c.What);
        g_Breakpoints = FAKE_BREAKPOINTS();
        g_Breakpoints.SrcBPs.insert(10, c.SrcState);
        g_Breakpoints.AddrBPs.insert(instAddr, {c.AddrState, c.Derived});
        // Recorder and spies are created anew in each round, so their counts start at zero and
        // belong to this click alone.
        CCommandRecorder actions({}, {ROW_BP_SET, ROW_BP_CLEAR, ROW_BP_ENABLE, ROW_BP_DISABLE});
        QSignalSpy srcSelected(&window, qOverload<const CSrcLoc &, int>(&CWindow::SrcLocSelected));
        QSignalSpy instSelected(&window, &CWindow::InstSelected);
        // The signal is emitted directly, which tests the window's reaction and not the side bar's
        // hit testing. It carries the row on screen, hence the subtraction of the scroll value.
        emit window.GetSideBar()->MouseClicked(c.Row - editor->GetVScrollBar()->value(), c.Button);
        if (c.Expected == NO_ACTION)
            EXPECT_TRUE(actions.Calls.isEmpty()) << actions.Calls.join(QStringLiteral("; ")).toStdString();
        else
            EXPECT_EQ(actions.Calls, QStringList{NameOf(c.Expected) + QStringLiteral("()")});
        if (c.Row == commentRow) {
            EXPECT_EQ(srcSelected.count() + instSelected.count(), 0);
        } else if (c.Row == row10) {
            // The count is asserted before the first entry is read, because at(0) on an empty spy
            // would be out of range.
            ASSERT_EQ(srcSelected.count(), 1);
            EXPECT_EQ(srcSelected.at(0).at(0).value<CSrcLoc>(), CSrcLoc(m_UtilNo, 10));
            EXPECT_EQ(instSelected.count(), 0);
        } else {
            ASSERT_EQ(instSelected.count(), 1);
            EXPECT_EQ(instSelected.at(0).at(0).value<U64>(), instAddr);
            EXPECT_EQ(srcSelected.count(), 0);
        }
    }
}

TEST_F(SourceWindowPointerTest, ASelectedWordDraggedBy30PixelsNot29LeavesWithItsQualifiedName)
{
    const std::vector<telvo_test::ReadelfSymbol> symbols = telvo_test::ParseReadelfSymbols(
        RunTool(QStringLiteral("arm-none-eabi-readelf"), {QStringLiteral("-sW"), kSourceWindowElf}));
    ASSERT_FALSE(symbols.empty()) << "arm-none-eabi-readelf gave no symbols";
    const auto holders =
        std::count_if(symbols.begin(), symbols.end(),
                      [](const telvo_test::ReadelfSymbol &s) { return s.Name == "g_util_calls"; });
    ASSERT_EQ(holders, 1); // one global of the name: its qualified name is the name itself

    CSourceWindowHost host(700, 500);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    QWidget *canvas = editor->GetCanvas();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const int row = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y();
    const QString word = QStringLiteral("g_util_calls");
    const int column = int(editor->GetRowDisplayText(row).indexOf(word));
    ASSERT_GE(column, 0);
    QStringList dragged;
    // The runner receives the finished drag in place of a real one. QDrag::exec would enter its
    // own event loop and wait for a drop that never comes in a test.
    CSourceWindowPointer::SetDragRunner([&](QDrag *drag) { dragged.append(drag->mimeData()->text()); });

    struct MOVE_CASE
    {
        QPoint By;
        bool Drags;
    };
    // The distance the program sets at start-up.
    const int savedDistance = QApplication::startDragDistance();
    QApplication::setStartDragDistance(30);
    // The distance is the sum of both axes, not the straight line: {14, 15} gives 29 and stays
    // put, {15, 15} gives 30 and drags although it is only about 21 pixels away. {-20, -10} shows
    // that the direction does not matter.
    const MOVE_CASE cases[] = {{{29, 0}, false}, {{14, 15}, false}, {{0, -29}, false},
                               {{30, 0}, true},  {{15, 15}, true},  {{-20, -10}, true}};
    for (const MOVE_CASE &c : cases) {
        SCOPED_TRACE(QStringLiteral("moved by %1,%2").arg(c.By.x()).arg(c.By.y()).toStdString());
        dragged.clear();
        // The point holds the column as x and the row as y. The word is selected again in each
        // round, so no case depends on what the previous press and release left selected.
        editor->SelectRange(QPoint(column, row), int(word.size()));
        ASSERT_EQ(editor->GetSelectedText(), word);
        // Three columns into the twelve-character word, so the press lands well inside the
        // selection, which is what arms a drag.
        const QPoint press = PointOf(editor, row, column + 3);
        SendMouse(canvas, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(window.GetPointer()->IsDragPending());
        EXPECT_EQ(editor->GetSelectedText(), word); // the press keeps the selection
        SendMouse(canvas, QEvent::MouseMove, press + c.By, Qt::NoButton, Qt::LeftButton);
        if (c.Drags) {
            EXPECT_EQ(dragged, QStringList{word});
            EXPECT_FALSE(window.GetPointer()->IsDragPending());
        } else {
            EXPECT_TRUE(dragged.isEmpty());
            EXPECT_EQ(editor->GetSelectedText(), word);
        }
        // The release is sent after a drag as well, so every case ends with the button up and
        // nothing pending for the next one.
        SendMouse(canvas, QEvent::MouseButtonRelease, press + c.By, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(window.GetPointer()->IsDragPending());
    }
    // A press beside the selection starts no drag.
    editor->SelectRange(QPoint(column, row), int(word.size()));
    SendMouse(canvas, QEvent::MouseButtonPress, PointOf(editor, row + 1, 2), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window.GetPointer()->IsDragPending());
    SendMouse(canvas, QEvent::MouseButtonRelease, PointOf(editor, row + 1, 2), Qt::LeftButton, Qt::NoButton);

    // The drag image: the text's width plus 8 by the line height plus 3, framed.
    const QPixmap image = window.GetPointer()->MakeDragPixmap(word);
    EXPECT_EQ(image.width(), GUI_GetTextWidth(FONT_SRC_CODE, word) + 8);
    EXPECT_EQ(image.height(), GUI_GetLineHeight(FONT_SRC_CODE) + 3);
    // The drag distance belongs to the whole application, so the saved value goes back for the
    // tests that follow.
    QApplication::setStartDragDistance(savedDistance);
}

TEST_F(SourceWindowPointerTest, CtrlWithAVerticalWheelTurnOpensTheFontSizePopup)
{
    CSourceWindowHost host(700, 500);
    CSourceWindow &window = *host.Window;
    QWidget *canvas = host.Editor()->GetCanvas();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    // The turn is passed as the angle delta, with the pixel delta left empty. In Qt's units 120 is
    // one notch of a common wheel; y is a vertical turn and x a horizontal one.
    const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(20, 20), QPointF(canvas->mapToGlobal(QPoint(20, 20))), QPoint(), delta,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &event);
    };
    // The two turns that must not open the popup come first, since the null check proves nothing
    // once a popup exists.
    wheel(QPoint(0, -120), Qt::NoModifier);
    wheel(QPoint(120, 0), Qt::ControlModifier);
    EXPECT_EQ(CSourceWindowPointer::GetFontSizeWidget(), nullptr);
    wheel(QPoint(0, 120), Qt::ControlModifier);
    CFontSizeWidget *popup = CSourceWindowPointer::GetFontSizeWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->parentWidget(), host.Editor());
    // The popup's sizes reach the code font in use.
    const int before = GUI_GetFont(FONT_SRC_CODE).pointSize();
    // Two notches raise the size by two points, capped at the maximum: 10 becomes 12, and a size
    // already at the maximum stays. The starting size is read after the first Ctrl turn, so that
    // turn does not count here.
    wheel(QPoint(0, 240), Qt::ControlModifier);
    EXPECT_EQ(GUI_GetFont(FONT_SRC_CODE).pointSize(),
              std::min(before + 2, int(CFontSizeWidget::MAX_POINT_SIZE)));
    popup->close();
}

TEST_F(SourceWindowPointerTest, HoveringAGlobalShowsItsTableAndACommentNothing)
{
    CSourceWindowHost host(700, 500);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const int row = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y();
    const int column = int(editor->GetRowDisplayText(row).indexOf(QStringLiteral("g_util_calls")));
    ASSERT_GE(column, 0);
    const CSysVarOverride tipsShown(PREF_SHOW_TOOLTIPS, 1);
    CToolTip *tip = CToolTip::GetInstance();
    const QPoint over = PointOf(editor, row, column + 2);
    // The real cursor is moved to the same point that is passed to the pointer code, so both agree
    // on what is hovered.
    QCursor::setPos(editor->GetCanvas()->mapToGlobal(over));
    window.GetPointer()->UpdateToolTipAt(over);
    EXPECT_TRUE(tip->IsShowRequested());
    EXPECT_TRUE(tip->GetText().contains(QStringLiteral("g_util_calls"))) << tip->GetText().toStdString();
    // No target and no bytes in the file for the counter: where it is and what it is, no value.
    EXPECT_TRUE(tip->GetNames().contains(QStringLiteral("Location")));
    EXPECT_TRUE(tip->GetNames().contains(QStringLiteral("Type")));
    // The file's first line is a comment: no symbol, no register.
    QCursor::setPos(editor->GetCanvas()->mapToGlobal(PointOf(editor, 0, 4)));
    // The tip for the global is still requested at this point, so this also checks that moving
    // onto plain text withdraws it.
    window.GetPointer()->UpdateToolTipAt(PointOf(editor, 0, 4));
    EXPECT_FALSE(tip->IsShowRequested());
}

TEST_F(SourceWindowPointerTest, TheIndicatorColumnWarnsOfCodeNotYetAnalysed)
{
    const CSysVarOverride tipsShown(PREF_SHOW_TOOLTIPS, 1);
    const CSysVarOverride indicatorsShown(PREF_SHOW_EXP_INDICATORS, 1);
    CSourceWindowHost host(700, 500);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const int row = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y();
    // Both conditions are needed for the hover to mean anything: the row must have code of its
    // own, and the indicator column must have a width.
    ASSERT_TRUE(editor->HasOwnCode(row));
    ASSERT_GT(editor->GetIndicatorSide(), 0);
    // Two pixels right of the line numbers lies in the indicator column; vertically it is the
    // middle of the row, after scrolling is taken off.
    const QPoint indicator(editor->GetLineNumberWidth() + 2,
                           (row - editor->GetVScrollBar()->value()) * editor->LineHeight +
                               editor->LineHeight / 2);
    CToolTip *tip = CToolTip::GetInstance();
    // The expected text is fetched from the message table, so the test does not repeat the wording
    // and follows a change of it.
    char message[256] = {};
    Msg_GetMessage(156, message, I32(sizeof message));

    // Analysed (the program was opened with its core): no warning.
    QCursor::setPos(editor->GetCanvas()->mapToGlobal(indicator));
    window.GetPointer()->UpdateToolTipAt(indicator);
    EXPECT_FALSE(tip->IsShowRequested());
    // The analysis forgotten, as before code in RAM is read: the warning.
    InstCache_ClearAnalysed();
    // One pixel lower is a new position but still the same row, because the first point was in the
    // row's middle.
    QCursor::setPos(editor->GetCanvas()->mapToGlobal(indicator + QPoint(0, 1)));
    window.GetPointer()->UpdateToolTipAt(indicator + QPoint(0, 1));
    EXPECT_TRUE(tip->IsShowRequested());
    EXPECT_EQ(tip->GetText(), QString::fromUtf8(message));
    // The instruction cache is not local to this test, so its analysis is built again after having
    // been cleared above.
    InstCache_Update();
}

} // namespace
