/*
 * Checks which commands the main window offers in a given session state. The fixture supplies the
 * window, the device and the demo session. Each test changes a cause (target state, breakpoint
 * list, command arguments, plug-in) and then reads the effect in two places: the QAction, which
 * menus and keys obey, and the action registry, which the console obeys. The two may differ on
 * purpose. Where a test edits the breakpoint list or a command's arguments directly, it calls
 * UpdateActions() before it reads the states again.
 */
#include "mainwindow/SessionWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/console/ConsoleWindow.h"
#include "common/DeviceTestSupport.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "gui/ActionState.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace {

class ActionStatesTest : public SessionWindowsFixture
{
protected:
    // Goes from name to id to QAction. Callers dereference the result unchecked, so the name must
    // be that of a registered command.
    QAction *Command(const char *name) const
    {
        return ACTION_GetQAction(ACTION_FindIdByName(QLatin1String(name)));
    }
    // Whether the command may run from the console and scripts.
    bool Available(const char *name) const
    {
        return ACTION_IsEnabled(ACTION_FindIdByName(QLatin1String(name)));
    }
};

// What the main window shows of a session command: its menu entry (or tool button) shown,
// and enabled for menus, buttons and keys.
struct SHOWN_STATE
{
    bool Shown;
    bool Enabled;
    // Lets EXPECT_EQ compare both flags at once, so a command that is hidden but still enabled
    // does not pass as HIDDEN.
    bool operator==(const SHOWN_STATE &) const = default;
};
SHOWN_STATE StateOf(const QAction *action)
{
    return {action->isVisible(), action->isEnabled()};
}
// GoogleTest finds this by the argument's namespace and prints a mismatch as, say,
// "shown/disabled" instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const SHOWN_STATE &state)
{
    return out << (state.Shown ? "shown" : "hidden") << "/" << (state.Enabled ? "enabled" : "disabled");
}

constexpr SHOWN_STATE SHOWN_ENABLED{true, true};
constexpr SHOWN_STATE SHOWN_DISABLED{true, false};
constexpr SHOWN_STATE HIDDEN{false, false};

TEST_F(ActionStatesTest, SessionCommandsFollowThePluginConnectionAndHalt)
{
    struct CASE
    {
        const char *Name;
        bool Plugin;
        TARGET_STATES Target;
        // Step stands for StepInto, StepOver and StepOut, which must agree.
        SHOWN_STATE Start, Continue, Halt, Stop, Step;
        bool ResetEnabled;
        // Wider than the menu state: with the target disconnected Debug.Continue is hidden, yet
        // still available here.
        bool SessionCommandsAvailable; // Debug.Continue, Debug.Connect and the rest from the console
        bool ConnectionSettingsAvailable;
    };
    // The row without the plug-in must come first, because the loop opens the core once and does
    // not close it again. From running to halted, Halt gives way to Continue, while Stop stays
    // shown and enabled in both.
    const CASE cases[] = {
        {"no core plug-in", false, TARGET_DISCONNECTED, SHOWN_DISABLED, HIDDEN, SHOWN_DISABLED, HIDDEN,
         SHOWN_DISABLED, false, false, true},
        {"disconnected", true, TARGET_DISCONNECTED, SHOWN_ENABLED, HIDDEN, SHOWN_DISABLED, HIDDEN,
         SHOWN_DISABLED, false, true, true},
        {"running", true, TARGET_RUNNING, HIDDEN, HIDDEN, SHOWN_ENABLED, SHOWN_ENABLED, SHOWN_DISABLED, true,
         true, false},
        {"halted", true, TARGET_HALTED, HIDDEN, SHOWN_ENABLED, HIDDEN, SHOWN_ENABLED, SHOWN_ENABLED, true,
         true, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // True for the "disconnected" row; the later rows reuse the core opened there.
        if (c.Plugin && !Core::IsInitialized())
            OpenDemoWithCore();
        SetTarget(c.Target);
        // Start is a submenu, so its state is read from the entry that opens it.
        QAction *start = Form().menuConnect->menuAction();
        EXPECT_EQ(StateOf(start), c.Start);
        EXPECT_EQ(StateOf(Command("Debug.Continue")), c.Continue);
        EXPECT_EQ(StateOf(Command("Debug.Halt")), c.Halt);
        EXPECT_EQ(StateOf(Command("Debug.Stop")), c.Stop);
        for (const char *step : {"Debug.StepInto", "Debug.StepOver", "Debug.StepOut"})
            EXPECT_EQ(StateOf(Command(step)), c.Step) << step;
        // F5 belongs to both: never both at once.
        EXPECT_FALSE(start->isEnabled() && Command("Debug.Continue")->isEnabled());
        EXPECT_FALSE(start->isVisible() && Command("Debug.Continue")->isVisible());
        // The tool buttons go with their entries.
        EXPECT_EQ(m_Window->GetConnectButton()->isEnabled(), c.Start.Enabled);
        // isHidden() reads the button's own flag; isVisible() would also be false whenever a
        // parent window is not shown.
        EXPECT_EQ(!m_Window->GetConnectButton()->isHidden(), c.Start.Shown);
        EXPECT_FALSE(m_Window->GetConnectButton()->isDown());
        EXPECT_EQ(m_Window->GetResetButton()->isEnabled(), c.ResetEnabled);
        EXPECT_EQ(Form().menuReset->isEnabled(), c.ResetEnabled);
        EXPECT_EQ(Form().actionDebugResetHalt->isEnabled(), c.ResetEnabled);
        EXPECT_EQ(Form().actionDebugAttach->isEnabled(), c.Start.Enabled);
        // Download and reset stays the way to start whenever the plug-in is there.
        EXPECT_EQ(Form().actionDebugDownloadReset->isEnabled(), c.Plugin);
        // Unlike Debug.Continue, Debug.Start follows its menu state for the console too, so it is
        // unavailable while running or halted.
        EXPECT_EQ(Available("Debug.Start"), c.Start.Enabled);
        for (const char *command : {"Debug.Continue", "Debug.Halt", "Debug.Connect", "Debug.StepInto"})
            EXPECT_EQ(Available(command), c.SessionCommandsAvailable) << command;
        // For these settings the console and the menu must give the same answer, so both are
        // checked.
        for (const char *setting : {"Project.SetDevice", "Project.SetHostIF", "Project.SetCorePlugin"}) {
            EXPECT_EQ(Available(setting), c.ConnectionSettingsAvailable) << setting;
            EXPECT_EQ(Command(setting)->isEnabled(), c.ConnectionSettingsAvailable) << setting;
        }
        // The snapshot's commands work on the snapshot and the memory image in every state.
        for (const char *snapshot : {"Snapshot.SaveReg", "Snapshot.SaveU32", "Snapshot.LoadReg",
                                     "Snapshot.LoadU32", "Snapshot.ReadReg", "Snapshot.ReadU32"})
            EXPECT_TRUE(Available(snapshot)) << snapshot;
    }
}

TEST_F(ActionStatesTest, BeforeTheCorePluginLoadsATypedStartIsRefusedAsDisabled)
{
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    ASSERT_NE(console, nullptr);
    for (const char *command : {"Debug.Start", "Debug.Continue", "Debug.Connect"})
        EXPECT_EQ(console->ExecuteCommand(QLatin1String(command)), CONSOLE_EXEC_DISABLED) << command;
    OpenDemoWithCore();
    m_Window->UpdateActions();
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Start")), CONSOLE_EXEC_TRIGGERED);
}

TEST_F(ActionStatesTest, F5StartsThenContinuesAtAStopAndItsModifiersHaltAndStop)
{
    OpenDemoWithCore();
    // Must exist before the first key press, so that Qt's shortcut warnings are collected for the
    // check at the end.
    CQtMessageCapture messages;
    QStringList triggered;
    // Records names in order, so a key press that sets off two actions fails the comparison as
    // well.
    QObject::connect(m_Window.get(), &CWindow::ActionTriggered, m_Window.get(),
                     [&triggered](QAction *action) { triggered.append(action->objectName()); });
    struct STEP
    {
        TARGET_STATES Target;
        Qt::KeyboardModifiers Modifiers;
        const char *Triggered; // "" for nothing
    };
    // The same key changes meaning with the state: Ctrl+F5 halts a running target but does nothing
    // at a stop, where Halt is hidden. Plain F5 does nothing while running, as both Start and
    // Continue are hidden then.
    const STEP steps[] = {
        {TARGET_DISCONNECTED, Qt::NoModifier, "actionDebugStart"},
        {TARGET_DISCONNECTED, Qt::ShiftModifier, ""},
        {TARGET_RUNNING, Qt::NoModifier, ""},
        {TARGET_RUNNING, Qt::ControlModifier, "actionDebugHalt"},
        {TARGET_HALTED, Qt::NoModifier, "actionDebugContinue"},
        {TARGET_HALTED, Qt::ControlModifier, ""},
        {TARGET_HALTED, Qt::ShiftModifier, "actionDebugStop"},
    };
    for (const STEP &step : steps) {
        SetTarget(step.Target);
        // Drops anything recorded during the state change, leaving what the key press alone
        // triggers.
        triggered.clear();
        QTest::keyClick(m_Window.get(), Qt::Key_F5, step.Modifiers);
        const QStringList expected =
            *step.Triggered ? QStringList{QLatin1String(step.Triggered)} : QStringList();
        EXPECT_EQ(triggered, expected)
            << "target state " << step.Target << ", modifiers " << step.Modifiers.toInt();
    }
    // Qt triggers neither action when two enabled ones share a key; it only logs a warning. The
    // steps that expect nothing would pass in that case, so the log is checked too.
    for (const QString &line : messages.Lines())
        EXPECT_FALSE(line.contains(QLatin1String("Ambiguous shortcut"))) << line.toStdString();
}

TEST_F(ActionStatesTest, ClearAllFollowsTheBreakpointsTheUserSet)
{
    CDeviceBreakpointLists &lists = m_Device->Device().GetBreakpointLists();
    m_Window->UpdateActions();
    EXPECT_FALSE(Available("Break.ClearAll"));
    // The debugger's own hidden breakpoints (the start-up points) are not the user's to clear.
    ASSERT_GE(lists.BpListInsert(0x1000, BP_STATE_ON_HIDDEN, 0), 0);
    m_Window->UpdateActions();
    EXPECT_FALSE(Available("Break.ClearAll"));
    ASSERT_GE(lists.BpListInsert(0x2000, BP_STATE_ON, 0), 0);
    m_Window->UpdateActions();
    EXPECT_TRUE(Available("Break.ClearAll"));
    EXPECT_TRUE(Command("Break.ClearAll")->isEnabled());
    // The hidden breakpoint at 0x1000 is still listed, so Clear All must go back to disabled
    // although the list is not empty.
    ASSERT_GE(lists.BpListRemove(lists.BpListFind(0x2000)), 0);
    m_Window->UpdateActions();
    EXPECT_FALSE(Available("Break.ClearAll"));
}

TEST_F(ActionStatesTest, CommandsThatActOnASelectionAreEnabledOnlyWithOne)
{
    OpenDemoWithCore();
    // Halted throughout, so the changes below come from the arguments and not from the target
    // state.
    SetTarget(TARGET_HALTED);
    const int setNextPC = ACTION_FindIdByName(QStringLiteral("Debug.SetNextPC"));
    EXPECT_FALSE(Command("Debug.SetNextPC")->isEnabled());
    // From the console it stays available: the address comes with the command there.
    EXPECT_TRUE(Available("Debug.SetNextPC"));
    // The argument plays the part of a selection: with "0x100" set the entry is enabled, and after
    // ACTION_ResetCall() it is disabled again.
    ACTION_SetArgs(setNextPC, QStringLiteral("0x100"));
    m_Window->UpdateActions();
    EXPECT_TRUE(Command("Debug.SetNextPC")->isEnabled());
    ACTION_ResetCall(setNextPC);
    m_Window->UpdateActions();
    EXPECT_FALSE(Command("Debug.SetNextPC")->isEnabled());
    // Show.CallGraph is shown only with a function to start at.
    EXPECT_FALSE(Command("Show.CallGraph")->isVisible());
    ACTION_SetArgs(ACTION_FindIdByName(QStringLiteral("Show.CallGraph")), QStringLiteral("main"));
    m_Window->UpdateActions();
    EXPECT_TRUE(Command("Show.CallGraph")->isVisible());
}

TEST_F(ActionStatesTest, WithoutADocumentTheSaveEntriesReadPlainAndAreDisabled)
{
    m_Window->UpdateActions();
    // The texts are compared exactly, including the & that marks the shortcut letter and the
    // double spaces.
    EXPECT_EQ(Form().actionFileSave->text(), QStringLiteral("&Save"));
    EXPECT_EQ(Form().actionFileSaveAs->text(), QStringLiteral("Save  &As..."));
    EXPECT_EQ(Form().actionFileSaveCopyAs->text(), QStringLiteral("Save Copy Of&  As..."));
    for (QAction *action : {Form().actionFileSave, Form().actionFileSaveAs, Form().actionFileSaveCopyAs})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_EQ(Form().actionWindowShowFullScreen->text(), QStringLiteral("Enter Full Screen"));
    // The recent-program entry runs from the menu's entries alone.
    EXPECT_FALSE(Command("File.OpenRecent")->isVisible());
}

} // namespace
