// Moving through the disassembly window offscreen on cm3_demo with a fake halted device: Go To a
// function and an address (readelf and objdump say where they are), Return on a `bl` follows it to
// objdump's target, Go Back and Go Forward walk the waypoints, PageUp, PageDown and the wheel run
// past the block's ends and the lines grow under them, side-bar clicks set, clear, enable and
// disable by the breakpoint's kind, the Go To text survives in the settings file, and the cursor
// keys move as a text editor's do.
#include "device/breakpoints/BreakpointLists.h"
#include "foundation/Registry.h"
#include "gui/InputDialog.h"
#include "gui/SideBar.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisasmSettings.h"
#include "views/source/DisasmWaypoints.h"
#include "views/source/DisassemblyWindow.h"

#include "DisassemblyWindowFixture.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <map>
#include <utility>

namespace {

using namespace dasm_fixture;

constexpr U64 kNoNavAddr = ~U64(0);

// A breakpoint store the size of the test: the state and kind of the breakpoint at each address,
// changed by the side bar's actions as the breakpoint window's commands change them.
struct FAKE_BREAKPOINT
{
    // A default entry reads as no breakpoint, so an entry created by `operator[]` and an address
    // that was never stored mean the same.
    int State = BP_STATE_OFF;
    bool Derived = false;
};
// Both containers are at file scope because the fakes below are free functions and the tests must
// see what they did. They outlive a test, so TearDown empties them.
std::map<U64, FAKE_BREAKPOINT> s_Store;
std::vector<std::pair<int, U64>> s_ActionsRun;

// Looks the address up with `find`, so asking for a state never creates an entry. `*derived` is
// written on every path, with false for an address not in the store.
int FakeBreakpointState(U64 address, bool *derived)
{
    const auto found = s_Store.find(address);
    *derived = found != s_Store.end() && found->second.Derived;
    return found == s_Store.end() ? BP_STATE_OFF : found->second.State;
}

// Logs the command first, then changes the store. Commands that set the state touch `State` alone:
// a derived breakpoint that is disabled stays derived, which the side bar needs to pick its
// derived icon.
void FakeRunBreakpointAction(int actionId, U64 address)
{
    s_ActionsRun.emplace_back(actionId, address);
    FAKE_BREAKPOINT &entry = s_Store[address];
    switch (actionId) {
    case CDisassemblyWindow::ACTION_ROW_BP_SET:
    case CDisassemblyWindow::ACTION_ROW_BP_ENABLE:
        entry.State = BP_STATE_ON;
        break;
    case CDisassemblyWindow::ACTION_ROW_BP_DISABLE:
        entry.State = BP_STATE_DISABLED;
        break;
    // Clear arrives here, as would any id without a case of its own. The erase ends the life of
    // `entry`, so nothing may use that reference after the switch.
    default:
        s_Store.erase(address);
        break;
    }
}

// Drives the window through its canvas, its form actions and its side bar. The waypoint list and
// the service tables are reached through free functions and not through the window, so they
// outlast it and each test has to start and end with them reset.
class DisassemblyNavigationTest : public CDisassemblyWindowFixture
{
protected:
    void SetUp() override
    {
        // Must be empty before the first step, since places left by an earlier test would enable
        // Go Back or Go Forward where the step table expects them off.
        DasmWaypoints_Clear();
        CDisassemblyWindowFixture::SetUp();
        m_Window->GetCanvas()->setFocus();
    }
    void TearDown() override
    {
        // The fixture comes down first, while the fake services and their store are still in
        // place; only then are the services replaced by empty ones and the store cleared.
        CDisassemblyWindowFixture::TearDown();
        DasmMarks_SetServices({});
        DasmActions_SetServices({});
        s_Store.clear();
        s_ActionsRun.clear();
        DasmWaypoints_Clear();
    }

    // objdump's first `bl` in a function with its target.
    bool FindCall(const std::string &function, U64 *at, U64 *target)
    {
        // The blank required after `bl` keeps out longer mnemonics such as `blx` or `bls`. The
        // target is captured as hex digits without a prefix, so a line that begins with "bl", a
        // tab and "1a4" yields 0x1a4.
        static const QRegularExpression call(QStringLiteral("^bl\\s+([0-9a-f]+)"));
        const READELF_FUNCTION &range = m_Functions.at(function);
        for (const OBJDUMP_LISTING_LINE &line : Listing()) {
            const QRegularExpressionMatch match = call.match(line.Text);
            // The function's range is half open: an instruction at Start + Size belongs to the
            // next function.
            if (line.Address >= range.Start && line.Address < range.Start + range.Size && match.hasMatch()) {
                *at = line.Address;
                *target = match.captured(1).toULongLong(nullptr, 16);
                return true;
            }
        }
        // Without a match the outputs keep the caller's values, so the result has to be checked
        // before they are used.
        return false;
    }
    U64 CursorAddr() const { return m_Window->GetCursorRowAddr(); }
    // The key goes straight to the canvas, whichever widget has the focus. Pending events are run
    // afterwards so that a check on the next line sees the finished move.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_Window->GetCanvas(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    // Moves the cursor without adding a waypoint; the Go Back steps below depend on that. The
    // ASSERT leaves this helper only, and the calling test goes on after a failure.
    void PutCursorOn(U64 address)
    {
        m_Window->DisplayAddr(address, false, false, false);
        ASSERT_EQ(CursorAddr(), address);
    }
};

// Runs one long walk in which each step starts from the place and history the step before it left,
// so steps can't be reordered or dropped on their own.
TEST_F(DisassemblyNavigationTest, GoToReturnOnACallAndTheWaypointsBetween)
{
    const U64 mainStart = m_Functions.at("main").Start;
    U64 call = 0, callee = 0;
    // Has to succeed before the table is built, because the table copies `call` and `callee` into
    // its expected addresses.
    ASSERT_TRUE(FindCall("main", &call, &callee)) << "objdump lists no bl in main";
    // An address objdump lists as an instruction, away from main.
    const U64 second = InstOf("Reset_Handler", 1);
    ASSERT_NE(second, mainStart);

    struct STEP
    {
        const char *What;
        std::function<void()> Act;
        U64 Cursor; // the cursor row's address afterwards
        bool CanGoBack;
        bool CanGoForward;
    };
    // Going back from the callee gives the `bl` and then main, not `second`: the cursor was moved
    // from `second` to the `bl` by PutCursorOn, which stores nothing, while Return stored the `bl`
    // before it jumped.
    const std::vector<STEP> steps = {
        {"Go To main", [&] { EXPECT_TRUE(m_Window->GotoLocation(QStringLiteral("main"))); }, mainStart, true,
         false},
        {"Go To an address",
         [&] { EXPECT_TRUE(m_Window->GotoLocation(QStringLiteral("0x%1").arg(second, 0, 16))); }, second,
         true, false},
        {"cursor on the bl", [&] { PutCursorOn(call); }, call, true, false},
        {"Return follows the bl", [&] { Key(Qt::Key_Return); }, callee, true, false},
        {"Back to the bl", [&] { Key(Qt::Key_Left, Qt::AltModifier); }, call, true, true},
        // Each Go To remembered the place it left: main, before the address was shown.
        {"Back to main", [&] { m_Window->GetFormAction(CDisassemblyWindow::FORM_ACTION_GO_BACK)->trigger(); },
         mainStart, true, true},
        {"Forward to the bl",
         [&] { m_Window->GetFormAction(CDisassemblyWindow::FORM_ACTION_GO_FORWARD)->trigger(); }, call, true,
         true},
        {"Forward to the callee", [&] { Key(Qt::Key_Right, Qt::AltModifier); }, callee, true, false},
        {"Forward at the end stays", [&] { Key(Qt::Key_Right, Qt::AltModifier); }, callee, true, false},
        {"Backspace goes back", [&] { Key(Qt::Key_Backspace); }, call, true, true},
        // A new place after going back drops what lay ahead.
        {"Go To main drops the forward part", [&] { m_Window->GotoLocation(QStringLiteral("main")); },
         mainStart, true, false},
    };
    for (const STEP &step : steps) {
        step.Act();
        EXPECT_EQ(CursorAddr(), step.Cursor) << step.What;
        // The cursor row must also be in view, at an offset from 0 up to but not including the
        // visible row count. With 20 visible rows and top row 100, rows 100 to 119 pass.
        EXPECT_GE(m_Window->GetCursorRow() - m_Window->GetTopRow(), 0) << step.What;
        EXPECT_LT(m_Window->GetCursorRow() - m_Window->GetTopRow(), m_Window->GetVisibleRowCount())
            << step.What;
        EXPECT_EQ(m_Window->GetFormAction(CDisassemblyWindow::FORM_ACTION_GO_BACK)->isEnabled(),
                  step.CanGoBack)
            << step.What;
        EXPECT_EQ(m_Window->GetFormAction(CDisassemblyWindow::FORM_ACTION_GO_FORWARD)->isEnabled(),
                  step.CanGoForward)
            << step.What;
    }
    // The same place pushed twice is stored once.
    const int count = DasmWaypoints_GetCount();
    // The first push may store the place or find it already there, and both are fine; a refused
    // push must leave the count alone. Either way the place is stored afterwards, so the second
    // push has to be refused.
    EXPECT_TRUE(m_Window->PushWaypoint() || DasmWaypoints_GetCount() == count);
    const int afterOne = DasmWaypoints_GetCount();
    EXPECT_FALSE(m_Window->PushWaypoint());
    EXPECT_EQ(DasmWaypoints_GetCount(), afterOne);
}

TEST_F(DisassemblyNavigationTest, GoToTextThatDesignatesNothingKeepsTheView)
{
    const U64 mainStart = m_Functions.at("main").Start;
    ASSERT_TRUE(m_Window->GotoLocation(QStringLiteral("main")));
    const int top = m_Window->GetTopRow();
    // An unchanged rebuild count shows that the text was turned down before the block was touched,
    // which the cursor and top row alone could not tell from a rebuild that ended at the same
    // place.
    const int rebuilds = m_Window->GetRebuildCount();
    EXPECT_FALSE(m_Window->GotoLocation(QStringLiteral("no_such_function_here")));
    EXPECT_FALSE(m_Window->GotoLocation(QStringLiteral("   ")));
    EXPECT_EQ(CursorAddr(), mainStart);
    EXPECT_EQ(m_Window->GetTopRow(), top);
    EXPECT_EQ(m_Window->GetRebuildCount(), rebuilds);
}

TEST_F(DisassemblyNavigationTest, PagesAndTheWheelRunPastTheBlocksEnds)
{
    const U64 mainStart = m_Functions.at("main").Start;
    m_Window->ShowAddr(mainStart, true, false);
    ASSERT_TRUE(WaitFilled());
    const int visible = m_Window->GetVisibleRowCount();

    struct CASE
    {
        const char *What;
        std::function<void()> Act;
        int Times;
        bool Down;
    };
    // A wheel notch is 120 units, and a negative delta scrolls down. Each call turns four notches,
    // so the eight rounds of a wheel case make 32 notches.
    const auto wheel = [this](int delta) {
        QWheelEvent event(QPointF(10, 10), m_Window->GetCanvas()->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_Window->GetCanvas(), &event);
    };
    const std::vector<CASE> cases = {
        {"PageDown", [&] { Key(Qt::Key_PageDown); }, 2, true},
        {"PageUp", [&] { Key(Qt::Key_PageUp); }, 2, false},
        {"wheel down", [&] { wheel(-120 * 4); }, 8, true},
        {"wheel up", [&] { wheel(120 * 4); }, 8, false},
    };
    for (const CASE &test : cases) {
        m_Window->ShowAddr(mainStart, true, false);
        ASSERT_TRUE(WaitFilled()) << test.What;
        // Read again for every case, because the block's ends may have moved in the case before;
        // growth is measured against the block this case starts with.
        const U64 first = m_Window->GetBlock().Lines.front().Addr;
        const U64 last = m_Window->GetBlock().Lines.back().Addr;
        const int topBefore = m_Window->GetTopRow();
        // Waiting in every round lets the next key or wheel turn meet the lines just added instead
        // of the block's old end.
        for (int i = 0; i < test.Times; i++) {
            test.Act();
            ASSERT_TRUE(WaitFilled()) << test.What << " round " << i;
        }
        const int top = m_Window->GetTopRow();
        if (test.Down)
            EXPECT_GT(m_Window->GetBlock().Lines.back().Addr, last)
                << test.What << ": nothing appended; top row " << topBefore << " to " << top;
        else
            EXPECT_LT(m_Window->GetBlock().Lines.front().Addr, first) << test.What << ": nothing prepended";
        // Every instruction row in objdump's code is an instruction start it lists (the vector
        // table before it is data objdump does not disassemble).
        for (int row = m_Window->GetTopRow(); row < m_Window->GetTopRow() + visible; row++) {
            if (!m_Window->IsHeaderRow(row) && m_Window->GetRowAddr(row) >= Listing().front().Address)
                EXPECT_NE(ObjdumpMnemonic(m_Window->GetRowAddr(row)), QStringLiteral("<none>"))
                    << test.What << std::hex << " row address " << m_Window->GetRowAddr(row);
        }
    }
}

TEST_F(DisassemblyNavigationTest, SideBarClicksSetClearEnableAndDisableByKind)
{
    DASM_MARK_SERVICES marks;
    marks.GetBreakpointState = FakeBreakpointState;
    DasmMarks_SetServices(marks);
    DASM_ACTION_SERVICES actions;
    actions.RunBreakpointAction = FakeRunBreakpointAction;
    DasmActions_SetServices(actions);

    const U64 mainStart = m_Functions.at("main").Start;
    m_Window->ShowAddr(mainStart, true, false);
    ASSERT_TRUE(WaitFilled());
    const int row = m_Window->GetRowOfAddr(InstOf("main", 1));
    ASSERT_GE(row, m_Window->GetTopRow());
    const U64 address = m_Window->GetRowAddr(row);
    // The side bar counts from the first visible row, the window from the start of the block: with
    // top row 5, row 8 is side-bar row 3. The assertion above keeps the difference from going
    // negative.
    const int visibleRow = row - m_Window->GetTopRow();

    struct CASE
    {
        const char *What;
        FAKE_BREAKPOINT Before; // State OFF: nothing stored
        int Button;
        int Action; // the command run; 0 for none
        int IconAfter;
    };
    const CASE cases[] = {
        {"empty row sets",
         {BP_STATE_OFF, false},
         Qt::LeftButton,
         CDisassemblyWindow::ACTION_ROW_BP_SET,
         SIDEBAR_BP_ON},
        {"own breakpoint clears",
         {BP_STATE_ON, false},
         Qt::LeftButton,
         CDisassemblyWindow::ACTION_ROW_BP_CLEAR,
         SIDEBAR_NONE},
        {"own disabled breakpoint clears",
         {BP_STATE_DISABLED, false},
         Qt::LeftButton,
         CDisassemblyWindow::ACTION_ROW_BP_CLEAR,
         SIDEBAR_NONE},
        {"derived breakpoint disables",
         {BP_STATE_ON, true},
         Qt::LeftButton,
         CDisassemblyWindow::ACTION_ROW_BP_DISABLE,
         SIDEBAR_BP_DISABLED_DERIVED},
        {"disabled derived breakpoint enables",
         {BP_STATE_DISABLED, true},
         Qt::LeftButton,
         CDisassemblyWindow::ACTION_ROW_BP_ENABLE,
         SIDEBAR_BP_ON_DERIVED},
        {"right button only selects", {BP_STATE_ON, false}, Qt::RightButton, 0, SIDEBAR_BP_ON},
    };
    // Every case starts from an empty store and log. A case with state OFF stores no entry at all,
    // so it also covers the lookup of an unknown address.
    for (const CASE &test : cases) {
        s_Store.clear();
        s_ActionsRun.clear();
        if (test.Before.State != BP_STATE_OFF)
            s_Store[address] = test.Before;
        // The store tells the views, as the device's list changes do.
        m_Window->OnDeviceBPStateChanged();
        // The address is announced once for either button, including the right one, which runs no
        // command.
        QSignalSpy selected(m_Window, &CWindow::InstSelected);
        emit m_Window->GetSideBar()->MouseClicked(visibleRow, test.Button);
        ASSERT_EQ(selected.count(), 1) << test.What;
        EXPECT_EQ(selected.at(0).at(0).toULongLong(), address) << test.What;
        if (test.Action == 0) {
            EXPECT_TRUE(s_ActionsRun.empty()) << test.What;
        } else {
            ASSERT_EQ(s_ActionsRun.size(), 1u) << test.What;
            EXPECT_EQ(s_ActionsRun[0].first, test.Action) << test.What;
            EXPECT_EQ(s_ActionsRun[0].second, address) << test.What;
        }
        // The test sends no second state notice after the click, so the icon shows that the window
        // picks up the new state by itself. For a derived breakpoint in state ON the command
        // stores DISABLED and keeps the derived flag, hence the disabled derived icon.
        EXPECT_EQ(m_Window->GetSideBar()->GetIconState(visibleRow), test.IconAfter) << test.What;
    }
}

TEST_F(DisassemblyNavigationTest, CursorKeysMoveAsInATextEditor)
{
    const U64 mainStart = m_Functions.at("main").Start;
    m_Window->ShowAddr(mainStart, true, false);
    ASSERT_TRUE(WaitFilled());
    const int row = m_Window->GetRowOfAddr(mainStart);
    ASSERT_TRUE(m_Window->IsHeaderRow(row - 1)) << "main has no label line above its first instruction";
    // A long instruction row above a shorter header row: Up keeps the goal column across it.
    const int longColumn = int(m_Window->GetRowText(row).size()) - 1;
    ASSERT_GT(longColumn, int(m_Window->GetRowText(row - 1).size()));
    m_Window->SetCursor(longColumn, row, false, false);
    Key(Qt::Key_Up);
    EXPECT_EQ(m_Window->GetCursorRow(), row - 1);
    EXPECT_EQ(m_Window->GetCursorColumn(), int(m_Window->GetRowText(row - 1).size()));
    Key(Qt::Key_Down);
    EXPECT_EQ(m_Window->GetCursorRow(), row);
    EXPECT_EQ(m_Window->GetCursorColumn(), longColumn) << "the goal column came back";

    // Left at column 0 goes to the end of the row above; Shift keeps the anchor.
    m_Window->SetCursor(0, row, false, false);
    Key(Qt::Key_Left);
    EXPECT_EQ(m_Window->GetCursorRow(), row - 1);
    EXPECT_EQ(m_Window->GetCursorColumn(), int(m_Window->GetRowText(row - 1).size()));
    m_Window->SetCursor(0, row, false, false);
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(m_Window->GetAnchorColumn(), 0);
    EXPECT_EQ(m_Window->GetCursorColumn(), int(m_Window->GetRowText(row).size()));
    // The selection runs from column 0 to the position after the last character and holds the
    // row's text without a line break.
    EXPECT_EQ(m_Window->GetSelectedText(), m_Window->GetRowText(row));
    Key(Qt::Key_Home);
    EXPECT_FALSE(m_Window->HasSelection());
}

// Works without the fixture: the window is created on its own, and the text is followed from the
// dialog through the store and the file into a second window.
TEST(DisassemblyGotoText, TheLastInputSurvivesInTheSettingsFile)
{
    // Has to exist before the first settings read and before any window, so that both work on the
    // temporary store.
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    EXPECT_EQ(DasmSettings_ReadGotoText(), QStringLiteral("0")) << "an empty store proposes address 0";
    {
        CDisassemblyWindow window(nullptr);
        EXPECT_EQ(window.GetGotoText(), QStringLiteral("0"));
        // The Go To dialog proposes the last text and takes the new one.
        CModalAnswers answers;
        QString proposed;
        // Runs while the Go To dialog is open. The proposed text is read before it is overwritten,
        // and accepting the dialog lets `trigger()` return.
        answers.OnDialog = [&proposed](QDialog *dialog) {
            auto *input = static_cast<CInputDialog *>(dialog);
            proposed = input->lineEdit->text();
            input->lineEdit->setText(QStringLiteral("main"));
            dialog->accept();
        };
        window.GetFormAction(CDisassemblyWindow::FORM_ACTION_GOTO_ADDR)->trigger();
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Go To")});
        EXPECT_EQ(proposed, QStringLiteral("0"));
        EXPECT_EQ(window.GetGotoText(), QStringLiteral("main"));
        // An empty answer changes nothing.
        answers.OnDialog = [](QDialog *dialog) {
            static_cast<CInputDialog *>(dialog)->lineEdit->clear();
            dialog->accept();
        };
        window.GetFormAction(CDisassemblyWindow::FORM_ACTION_GOTO_ADDR)->trigger();
        // The count proves that the second dialog did open, so the unchanged text below comes from
        // the empty answer and not from a dialog that never appeared.
        EXPECT_EQ(answers.DialogsShown, 2);
        EXPECT_EQ(window.GetGotoText(), QStringLiteral("main"));
    }
    // The first window is already destroyed here, so its text must have reached the store by then
    // to be saved.
    ASSERT_EQ(CRegistry::Save(), 0);
    QSettings file(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Morvex"),
                   QStringLiteral("Telvo"));
    // Reading through a separate QSettings checks the file itself and not the store in memory; the
    // path check makes sure it is the temporary file and not the user's own settings.
    EXPECT_TRUE(file.fileName().startsWith(settings.Path())) << file.fileName().toStdString();
    EXPECT_EQ(file.value(QStringLiteral("AppData/DisassemblyWindow/Last Input Text")).toString(),
              QStringLiteral("main"));
    // A new window starts with it.
    CRegistry::Discard();
    // With the memory copy discarded, the reload can take the text from the saved file only.
    ASSERT_EQ(CRegistry::Load(), 0);
    CDisassemblyWindow again(nullptr);
    EXPECT_EQ(again.GetGotoText(), QStringLiteral("main"));
}

} // namespace
