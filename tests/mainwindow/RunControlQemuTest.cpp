// The run-control commands on QEMU mps2-an385 against gdb-multiarch on a second QEMU of the same
// board and program, stopped at the same place: instruction steps, steps over calls, the step
// out of a function, run-to and set-next-PC; the step key held down; and the commands' errors
// and console echoes.

#include "SessionRoadFixture.h"

#include "commands/console/ConsoleWindow.h"
#include "common/GdbOracle.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"
#include "device/plugins/InstCache.h"
#include "mainwindow/commands/RunControlCommands.h"

#include <QKeyEvent>

#include <string>
#include <utility>
#include <vector>

namespace {

class RunControlQemuTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        CheckTools(kArmBoard);
        ASSERT_TOOL_INSTALLED("gdb-multiarch");
        m_Main = NmAddress(kArmBoard, "main") & ~U64(1);
        ASSERT_NE(m_Main, ~U64(1));
    }

    // A session on the board, stopped at main.
    void StartAtMain()
    {
        OpenProject(kArmBoard);
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { return PC() == m_Main; }, telvo_test::ScaledMs(60000)))
            << std::hex << PC();
    }

    static CDevice &Device() { return *CDevice::GetExisting(); }
    static U64 PC() { return Device().GetCurrentPC(); }

    // Until the step or run the last command started has stopped again.
    // The queued jobs that would move the target, by name ("" when none).
    static std::string QueuedMovesOfTheTarget()
    {
        static const std::pair<int, const char *> kMoves[] = {
            {JT_CONTINUE, "continue"},   {JT_STEP_INST, "step"},        {JT_STEP_INTO, "step into"},
            {JT_STEP_OVER, "step over"}, {JT_STEP_OUT, "step out"},     {JT_RUN_TO, "run to"},
            {JT_RESET, "reset"},         {JT_SET_EXEC_STATE, "set PC"},
        };
        std::string queued;
        for (const auto &[type, name] : kMoves) {
            if (Device().FindQueuedJob(type, JOB_QUEUE_ALL, 0) >= 0)
                queued += std::string(queued.empty() ? "" : ", ") + name;
        }
        return queued;
    }
    static bool WaitStopped(int limitMs = 60000)
    {
        return QTest::qWaitFor(
            [] {
                CDevice &device = Device();
                return !RunControl_IsStepPending() && device.IsHalted() && !device.IsRunning();
            },
            telvo_test::ScaledMs(limitMs));
    }

    // Runs the command `count` times, each once the previous one has stopped; the PC after each.
    std::vector<U64> Repeat(int actionId, int count)
    {
        std::vector<U64> pcs;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(ACTION_Exec(actionId), 0) << actionId;
            if (!WaitStopped())
                break;
            pcs.push_back(PC());
        }
        return pcs;
    }

    static QString Elf() { return ProgramPath(kArmBoard); }

    U64 m_Main = 0;
};

constexpr int kStepInto = 47;
constexpr int kStepOver = 48;
constexpr int kStepOut = 49;
constexpr int kSetNextPC = 50;
constexpr int kRunTo = 52;
constexpr int kSteps = 20;

TEST_F(RunControlQemuTest, StepIntoAndStepOverGiveGdbsStepiAndNextiPCs)
{
    GDB_VIEW stepiView;
    GDB_VIEW nextiView;
    const std::vector<U64> stepi = GdbPCsAfterSteps(Elf(), QStringLiteral("*main"), {},
                                                    QStringList(kSteps, QStringLiteral("stepi")), &stepiView);
    ASSERT_EQ(stepi.size(), size_t(kSteps)) << stepiView.Text.toStdString();
    const std::vector<U64> nexti = GdbPCsAfterSteps(Elf(), QStringLiteral("*main"), {},
                                                    QStringList(kSteps, QStringLiteral("nexti")), &nextiView);
    ASSERT_EQ(nexti.size(), size_t(kSteps)) << nextiView.Text.toStdString();
    // main calls early: the two sequences part at the first bl.
    ASSERT_NE(stepi, nexti);

    StartAtMain();
    EXPECT_EQ(Repeat(kStepInto, kSteps), stepi);

    // Back to main's start, then the same number of steps over.
    ASSERT_EQ(ACTION_Exec(kSetNextPC, QString::number(m_Main, 16)), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return PC() == m_Main && WaitStopped(); }, telvo_test::ScaledMs(60000)));
    EXPECT_EQ(Repeat(kStepOver, kSteps), nexti);
}

TEST_F(RunControlQemuTest, StepOutOfAccumulateGivesGdbsFinishPC)
{
    const U64 accumulate = NmAddress(kArmBoard, "accumulate") & ~U64(1);
    GDB_VIEW view;
    const std::vector<U64> finish =
        GdbPCsAfterSteps(Elf(), QStringLiteral("*accumulate"), {}, {"finish"}, &view);
    ASSERT_EQ(finish.size(), 1u) << view.Text.toStdString();

    StartAtMain();
    ASSERT_EQ(ACTION_Exec(kRunTo, QStringLiteral("accumulate")), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return WaitStopped(1000) && PC() == accumulate; }, telvo_test::ScaledMs(60000)))
        << std::hex << PC();
    ACTION_Exec(kStepOut);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitStopped(1000) && PC() != accumulate; },
                                telvo_test::ScaledMs(60000)));
    EXPECT_EQ(PC(), finish[0]);
}

// "add" names a function; read as a number it would be 0xADD.
TEST_F(RunControlQemuTest, RunToAddStopsInTheFunctionAdd)
{
    const U64 add = NmAddress(kArmBoard, "add") & ~U64(1);
    ASSERT_NE(add, 0xADDu);
    StartAtMain();
    ASSERT_EQ(ACTION_Exec(kRunTo, QStringLiteral("add")), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return WaitStopped(1000) && PC() == add; }, telvo_test::ScaledMs(60000)))
        << std::hex << PC();
}

TEST_F(RunControlQemuTest, StepIntoAfterSetNextPCStepsFromTheNewPC)
{
    const U64 accumulate = NmAddress(kArmBoard, "accumulate") & ~U64(1);
    GDB_VIEW view;
    const std::vector<U64> gdb = GdbPCsAfterSteps(
        Elf(), QStringLiteral("*main"), {QStringLiteral("set $pc = %1").arg(accumulate)}, {"stepi"}, &view);
    ASSERT_EQ(gdb.size(), 1u) << view.Text.toStdString();

    StartAtMain();
    ASSERT_EQ(ACTION_Exec(kSetNextPC, QString::number(accumulate, 16)), 0);
    // The register write's report has come back too: a step posted before it could be taken
    // for one still under way.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return PC() == accumulate && WaitStopped(); }, telvo_test::ScaledMs(60000)))
        << std::hex << PC();
    EXPECT_EQ(Repeat(kStepInto, 1), gdb);
}

// F10 held down: the key repeats faster than the steps finish. Once it is let go at most the
// step under way ends, and the target then stays where it stopped.
TEST_F(RunControlQemuTest, F10HeldDownLeavesNoBacklogOfSteps)
{
    StartAtMain();
    m_Window->UpdateActions();
    QWidget *target = m_Window.get();
    auto press = [target](bool autoRepeat) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(target, &event);
    };
    press(false);
    // Bursts without a pause, and repeats at a key's auto-repeat pace in between.
    for (int burst = 0; burst < 10; ++burst) {
        for (int i = 0; i < 20; ++i)
            press(true);
        QTest::qWait(15);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    // Nothing queued beyond the step under way.
    EXPECT_LT(Device().FindQueuedJob(JT_STEP_INST, JOB_QUEUE_ALL, 1), 0);
    EXPECT_LT(Device().FindQueuedJob(JT_RUN_TO, JOB_QUEUE_ALL, 1), 0);
    ASSERT_TRUE(WaitStopped());
    EXPECT_NE(PC(), m_Main) << "no step ran";
    // Stopped for good: no step waits for its report (WaitStopped) and nothing that moves the
    // target is queued.
    EXPECT_EQ(QueuedMovesOfTheTarget(), "");
}

// The commands' refusals as the console shows them: a refused step is silent, other refusals
// are echoed with their error.
class RunControlConsoleTest : public RunControlQemuTest
{
protected:
    void TearDown() override
    {
        InstCache_SetReadService(nullptr);
        SetVar(VAR_RESET_MODE, RM_BREAK_AT_SYMBOL);
        RunControlQemuTest::TearDown();
    }
    // What typing the line added to the console.
    QString Type(const QString &line)
    {
        CConsoleWindow *console = CConsoleWindow::GetConsole();
        const QString before = console->GetText();
        console->ExecuteCommand(line);
        const QString after = console->GetText();
        return after.startsWith(before) ? after.mid(before.size()) : after;
    }
    static std::vector<std::pair<U64, U32>> s_Reads;
    static int RecordRead(U64 address, U32 length)
    {
        s_Reads.emplace_back(address, length);
        return 0;
    }
};
std::vector<std::pair<U64, U32>> RunControlConsoleTest::s_Reads;

TEST_F(RunControlConsoleTest, ErrorsAndEchoes)
{
    ASSERT_NE(CConsoleWindow::GetConsole(), nullptr);
    StartAtMain();
    ASSERT_EQ(Device().ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return Device().IsRunning(); }, telvo_test::ScaledMs(60000)));

    struct CASE
    {
        const char *Line;
        const char *Shown; // "" when the console shows nothing
    };
    const CASE running[] = {
        {"Debug.Continue", "Program is running"},
        {"Debug.StepInto", ""},
        {"Debug.StepOver", ""},
        {"Debug.StepOut", "Program is running"},
        {"Debug.Connect", "Already connected"},
    };
    for (const CASE &c : running) {
        const QString shown = Type(QLatin1String(c.Line));
        if (*c.Shown) {
            EXPECT_TRUE(shown.contains(QLatin1String(c.Line))) << c.Line << ": " << shown.toStdString();
            EXPECT_TRUE(shown.contains(QLatin1String(c.Shown))) << c.Line << ": " << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.trimmed().isEmpty()) << c.Line << ": " << shown.toStdString();
        }
    }

    ACTION_Exec(ACTION_ID_DEBUG_HALT);
    // The halt's own report: the device's flags can read halted before it, with the PC of the
    // stop at main (the program never comes back to main's first instruction).
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            CDevice &device = Device();
            return !RunControl_IsStepPending() && device.IsHalted() && !device.IsRunning() && PC() != m_Main;
        },
        telvo_test::ScaledMs(60000)))
        << std::hex << PC();
    const U64 halted = PC();
    EXPECT_TRUE(Type(QStringLiteral("Debug.SetNextPC zz")).contains(QLatin1String("Invalid parameter: zz")));
    const QString unknown = Type(QStringLiteral("Debug.RunTo(\"nosuchsymbol\")"));
    EXPECT_TRUE(unknown.contains(QLatin1String("Invalid parameter: nosuchsymbol"))) << unknown.toStdString();
    // Refused: nothing that would move the target was queued.
    EXPECT_EQ(QueuedMovesOfTheTarget(), "");
    EXPECT_EQ(PC(), halted);

    const QString reset = Type(QStringLiteral("Debug.SetResetMode 2"));
    EXPECT_TRUE(reset.contains(QLatin1String("RM_RESET_AND_RUN"))) << reset.toStdString();
    EXPECT_EQ(Var(VAR_RESET_MODE), U64(RM_RESET_AND_RUN));
    const QString seven = Type(QStringLiteral("Debug.SetResetMode 7"));
    EXPECT_FALSE(seven.contains(QLatin1String("Invalid"))) << seven.toStdString();
    EXPECT_EQ(Var(VAR_RESET_MODE), U64(RM_RESET_AND_RUN));

    // The second argument is a size: exactly that range is read.
    s_Reads.clear();
    InstCache_SetReadService(RecordRead);
    Type(QStringLiteral("Debug.ReadIntoInstCache 0x400 0x1000"));
    ASSERT_EQ(s_Reads.size(), 1u);
    EXPECT_EQ(s_Reads[0].first, 0x400u);
    EXPECT_EQ(s_Reads[0].second, 0x1000u);
    EXPECT_TRUE(Type(QStringLiteral("Debug.ReadIntoInstCache 0x400 zz"))
                    .contains(QLatin1String("Invalid parameter")));
}

// A resume posted outside the main window's commands (a plug-in, a script's own job, a test)
// ends the follow-up of the halt before it: the after-halt hook armed at the halt does not run
// while the resume waits for the device thread (kept out here), and the target reads running
// at once.
TEST_F(RunControlQemuTest, AResumePostedElsewhereEndsTheFollowUpOfTheHaltBeforeIt)
{
    StartAtMain();
    const auto hooks = [this] { return HooksRun().count(QStringLiteral("AfterTargetHalt")); };
    // The hook of the stop at main has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks() >= 1; }, telvo_test::ScaledMs(60000)))
        << HooksRun().join(u',').toStdString();
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    const qsizetype before = hooks();
    ASSERT_TRUE(Device().IsHalted());
    {
        std::lock_guard pass(Device().GetGlobalLock());
        // The halt's report arms the follow-up; the resume comes before its delay has passed.
        m_Window->OnDeviceHaltDone(PC(), HALT_REASON_OTHER);
        ASSERT_EQ(Device().ContinueAsync(GO_USER), 0);
        EXPECT_FALSE(Device().IsHalted());
        QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
        EXPECT_EQ(hooks(), before) << HooksRun().join(u',').toStdString();
    }
    // Halted again by the user's command, the follow-up runs for that halt.
    ASSERT_TRUE(QTest::qWaitFor([] { return Device().IsRunning(); }, telvo_test::ScaledMs(60000)));
    ACTION_Exec(ACTION_ID_DEBUG_HALT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks() > before; }, telvo_test::ScaledMs(60000)))
        << HooksRun().join(u',').toStdString();
}

} // namespace
