// The waits of script calls: job waits by the posted job's serial number that end only after
// the listeners heard the job's report, the reset wait on a stepped clock, the main window's
// closing, and Debug.Start from a project script returning only at main.

#include "SessionRoadFixture.h"

#include "commands/script/ScriptWaits.h"
#include "common/BreakpointWindowKind.h"
#include "common/FakeClock.h"
#include "common/HangWatchdog.h"
#include "common/TestTimeScale.h"
#include "common/ThreadedFakeDevice.h"
#include "mainwindow/commands/BreakCommands.h"
#include "views/breakpoints/BreakpointWindow.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kDebugReset = 46;

// A main window (its event worker hands the device's reports to the listeners) beside a device
// that runs its own thread on a scripted probe.
class ScriptWaitsTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindowsFixture::SetUp();
        m_Fake = std::make_unique<CThreadedFakeDevice>();
    }
    void TearDown() override
    {
        ScriptWait_SetMainWindowClosing(false);
        SysVar_SetValue(SysVar_GetRow(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1, false);
        m_Fake.reset();
        DrainEvents();
        DebugWindowsFixture::TearDown();
    }
    bool Heard(U64 serial) const
    {
        return std::find(m_Listener.ReportedSerials.begin(), m_Listener.ReportedSerials.end(), serial) !=
               m_Listener.ReportedSerials.end();
    }

    std::unique_ptr<CThreadedFakeDevice> m_Fake;
    CRecordingListener m_Listener;
};

// Whether the device thread has run the job before the wait begins or runs it during the wait,
// the wait ends once the listeners have heard the job's report, and not before.
TEST_F(ScriptWaitsTest, AJobWaitEndsOnlyAfterTheListenersHeardTheJob)
{
    for (const bool takenFirst : {true, false}) {
        SCOPED_TRACE(takenFirst ? "the device took the job first" : "the job runs during the wait");
        CDevice &device = *m_Fake->Device;
        DEVICE_JOB_TICKET ticket;
        std::unique_ptr<CProbeHold> hold;
        if (!takenFirst)
            hold = std::make_unique<CProbeHold>(m_Fake->Probe);
        ASSERT_EQ(device.ExecVortaCmdAsync("HideDeviceSelection=1", false, &ticket), 0);
        if (takenFirst) {
            // Run, without a GUI event: the report waits in the ring.
            ASSERT_EQ(device.WaitForJob(ticket, false, 5000), I64(ticket.SerialNo));
            ASSERT_FALSE(Heard(ticket.SerialNo));
        } else {
            QTimer::singleShot(50, [&hold] { hold.reset(); });
        }
        EXPECT_EQ(ScriptWait_ForJob(ticket), SCRIPT_WAIT_MET);
        EXPECT_TRUE(Heard(ticket.SerialNo));
        EXPECT_TRUE(device.IsJobSettled(ticket));
    }
}

// The reset wait measures its 60 s on the engine's clock and gives -1 when the initial
// program operation never comes; it returns the command's result at once when it has come: with
// the engine's clock held still, it returns without waiting for any time to pass.
TEST_F(ScriptWaitsTest, TheResetWaitGivesUpAfterSixtySecondsOfTheEnginesClock)
{
    SYS_VAR *complete = SysVar_GetRow(VAR_INITIAL_PROGRAM_OP_COMPLETE);
    {
        CSteppingClock clock(1000);
        SysVar_SetValue(complete, 0, false);
        const U64 start = clock.Now();
        EXPECT_EQ(ScriptWait_RunCommand(kDebugReset, [] { return I64(0); }), -1);
        const U64 waited = clock.Now() - start;
        EXPECT_GE(waited, 60000u);
        EXPECT_LE(waited, 63000u);
    }
    SysVar_SetValue(complete, 1, false);
    {
        telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "a wait that is already met");
        CManualClock still;
        EXPECT_EQ(ScriptWait_RunCommand(kDebugReset, [] { return I64(7); }), 7);
    }
    // A refused reset started nothing to wait for.
    SysVar_SetValue(complete, 0, false);
    EXPECT_EQ(ScriptWait_RunCommand(kDebugReset, [] { return I64(-1); }), -1);
}

// Once the main window closes every wait fails, the start-up wait too.
TEST_F(ScriptWaitsTest, WaitsFailWhenTheMainWindowCloses)
{
    SysVar_SetValue(SysVar_GetRow(VAR_INITIAL_PROGRAM_OP_COMPLETE), 0, false);
    QTimer::singleShot(100, [] { ScriptWait_SetMainWindowClosing(true); });
    {
        // The engine's clock held still: the wait's own limit never passes, so only the close ends it.
        telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "a wait while the window closes");
        CManualClock still;
        EXPECT_EQ(ScriptWait_RunCommand(kDebugReset, [] { return I64(0); }), -1);
    }
    EXPECT_EQ(ScriptWait_ForStartupCompletion(), SCRIPT_WAIT_CLOSING);
    EXPECT_EQ(ScriptWait_ForInitialProgramOperation(), SCRIPT_WAIT_CLOSING);
}

// The same with the breakpoint window docked in the main window.
class BreakpointWindowWaitTest : public ScriptWaitsTest
{
protected:
    // Built before the fixture makes the main window.
    CBreakpointWindowKind m_BreakpointWindow;
};

// The main window links the breakpoint window's actions to rows 359 to 386, and a Break
// command's script call ends only once the breakpoint window's jobs have come back: the device
// thread is kept out for a while, and the call waits for it. Break.Edit posts nothing and does
// not wait.
TEST_F(BreakpointWindowWaitTest, BreakCommandsWaitUntilTheBreakpointWindowIsUpToDate)
{
    CBreakpointWindow *window = CBreakpointWindow::FindInstance();
    ASSERT_NE(window, nullptr);
    for (int id = 359; id <= 386; ++id) {
        QAction *action = ACTION_GetQAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->parent(), window) << id;
    }

    CDevice &device = *m_Fake->Device;
    auto pass = std::make_unique<std::unique_lock<CTrackedRecursiveMutex>>(device.GetGlobalLock());
    QTimer::singleShot(200, [&pass] { pass.reset(); });
    QElapsedTimer real;
    real.start();
    bool updatingAfterPost = false;
    const I64 result = ScriptWait_RunCommand(ACTION_ID_BREAK_SET, [&] {
        const bool posted = window->GetBook().SetBPAtAddr(0x100, BP_STATE_ON, BP_TYPE_ANY);
        updatingAfterPost = window->IsUpdating();
        return I64(posted ? 0 : -1);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(updatingAfterPost);
    EXPECT_FALSE(window->IsUpdating());
    EXPECT_GE(real.elapsed(), 150);
    EXPECT_EQ(pass, nullptr);

    // Break.Edit stores a record and returns at once, even with a job of the window outstanding: it
    // returns while the device thread is still kept out and the window still updating, with the
    // engine's clock held still so that no wait of it could end by its limit.
    pass = std::make_unique<std::unique_lock<CTrackedRecursiveMutex>>(device.GetGlobalLock());
    ASSERT_TRUE(window->GetBook().SetBPAtAddr(0x104, BP_STATE_ON, BP_TYPE_ANY));
    ASSERT_TRUE(window->IsUpdating());
    {
        telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "Break.Edit with the window updating");
        CManualClock still;
        EXPECT_EQ(ScriptWait_RunCommand(ACTION_ID_BREAK_EDIT, [] { return I64(0); }), 0);
        EXPECT_TRUE(window->IsUpdating());
    }
    pass.reset();
    EXPECT_TRUE(QTest::qWaitFor([window] { return !window->IsUpdating(); }, telvo_test::ScaledMs(60000)));
}

// Debug.Start called by a project script returns once the session has stopped at main.
class ScriptStartQemuTest : public SessionRoadFixture
{
};

TEST_F(ScriptStartQemuTest, DebugStartFromAScriptReturnsStoppedAtMain)
{
    CheckTools(kArmBoard);
    OpenProject(kArmBoard, QStringLiteral("int StartFromScript (void) {\n"
                                          "  int r;\n"
                                          "  r = Debug.Start ();\n"
                                          "  return r;\n"
                                          "}\n"));
    const U64 mainAddress = NmAddress(kArmBoard, "main") & ~U64(1);
    I64 result = -5;
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("StartFromScript"), 1, {}, &result), PROJSCRIPT_OK)
        << m_Log.Text().toStdString();
    // No waiting here: the call itself returned only at main.
    EXPECT_EQ(result, 0);
    CDevice *device = CDevice::GetExisting();
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(device->IsHalted());
    EXPECT_EQ(device->GetCurrentPC(), mainAddress);
    EXPECT_EQ(Var(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1u);
}

// The call after Debug.Start sees the target as the start left it: its read of a global that the
// start-up code initialised gives the initialised value.
TEST_F(ScriptStartQemuTest, AReadAfterDebugStartSeesTheStartedProgram)
{
    CheckTools(kArmBoard);
    const U64 magicAddress = NmAddress(kArmBoard, "g_magic");
    ASSERT_NE(magicAddress, 0u) << "nm names no g_magic";
    OpenProject(kArmBoard, QStringLiteral("int StartThenRead (void) {\n"
                                          "  int v;\n"
                                          "  Debug.Start ();\n"
                                          "  v = Target.ReadU32 (0x%1);\n"
                                          "  return v;\n"
                                          "}\n")
                               .arg(magicAddress, 0, 16));
    I64 result = -5;
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("StartThenRead"), 1, {}, &result), PROJSCRIPT_OK)
        << m_Log.Text().toStdString();
    EXPECT_EQ(U64(result) & 0xFFFFFFFFu, 0xC0FFEE01u) << m_Log.Text().toStdString();
}

} // namespace
