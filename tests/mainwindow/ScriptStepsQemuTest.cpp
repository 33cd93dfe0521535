// The step commands as a script or the console runs them (Debug.StepOver, Debug.StepInto,
// Debug.StepOut through the action table, with the source window's step service registered as at
// start-up) on the stepping corpus at -O0, -O2 and -Os on QEMU mps2-an385, against gdb-multiarch's
// next, step and finish on a second QEMU. Each sequence starts with a run to a marked line (gdb's
// advance, Telvo's Debug.RunTo to the address gdb stopped at), then every stop must be gdb's PC:
// lines whose code interleaves at -O2, a step into an inlined call where a next stopped at its
// first instruction, and steps right after a step out of an inlined frame. No window shows the PC
// by choice: which window is active must not change what a script's step does.

#include "SessionRoadFixture.h"

#include "commands/actions/UserActions.h"
#include "common/GdbOracle.h"
#include "common/RequiredTools.h"
#include "common/SourceStepServiceScope.h"
#include "common/SteppingCorpus.h"
#include "common/TestTimeScale.h"
#include "mainwindow/commands/RunControlCommands.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace SteppingCorpus;

constexpr int kScriptStepLimitMs = 60000;

// A sequence: the marked line it starts at and gdb's commands from there.
struct STEP_SEQUENCE
{
    const char *Marker;
    std::vector<const char *> Commands;
};

const STEP_SEQUENCE kSequences[] = {
    // A run into the always-inlined helper's body (at -O2 and -Os the stop is in its inlined
    // frame), a step out of that inlined frame, then a step over and a step into right after it.
    {"inlined helper body", {"finish", "next", "step"}},
    // Lines interleaved by the scheduler: a next ends at the second line's statement.
    {"interleaved first", {"next", "next", "next"}},
    // A next that stops where the inlined critical-section helper begins, a step into it there,
    // and a next out of it.
    {"call leaf", {"next", "step", "next", "next"}},
    // Into nested, into the inlined helper at its start, out of the inlined frame, then steps.
    {"main nested", {"step", "step", "finish", "next", "next"}},
    // A call and a step out of a real frame, then a next in the caller.
    {"main tail", {"step", "finish", "next"}},
    // An inlined call whose code the optimiser places in the caller's line: entered at its start,
    // stepped out of, and a step after.
    {"call inline", {"step", "step", "finish", "next"}},
    // An inlined call whose code the optimiser places in the caller's line.
    {"call inline", {"step", "next", "finish", "next"}},
};

class ScriptStepsQemuTest : public SessionRoadFixture, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        m_Board.Program = GetParam();
        CheckTools(m_Board);
        ASSERT_TOOL_INSTALLED("gdb-multiarch");
    }

    static CDevice &Device() { return *CDevice::GetExisting(); }
    static U64 PC() { return Device().GetCurrentPC(); }

    // Until the step or run the last command started has stopped again.
    static bool WaitStopped()
    {
        return QTest::qWaitFor(
            [] {
                CDevice &device = Device();
                return !RunControl_IsStepPending() && device.IsHalted() && !device.IsRunning() &&
                       !device.IsSourceStepInProgress();
            },
            telvo_test::ScaledMs(kScriptStepLimitMs));
    }

    SESSION_BOARD m_Board = kArmBoard;
    CSourceStepServiceScope m_Steps;
};

TEST_P(ScriptStepsQemuTest, ScriptStepsStopWhereGdbStops)
{
    const QString elf = ProgramPath(m_Board);
    // gdb's stops: one run of gdb through every sequence.
    QStringList commands = {QString::fromLatin1(kGdbHelpers)};
    for (const STEP_SEQUENCE &sequence : kSequences) {
        const int line = MarkerLine(sequence.Marker);
        ASSERT_GT(line, 0) << sequence.Marker;
        commands << QStringLiteral("python telvo_advance(%1)").arg(line);
        for (const char *command : sequence.Commands)
            commands << QStringLiteral("python telvo_run('%1')").arg(QLatin1String(command));
    }
    commands << "kill";
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(elf, oracle.Port(), QStringLiteral("main"), commands, &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<GDB_STOP> stops = ParseStops(gdb.Text);
    size_t expected = 0;
    for (const STEP_SEQUENCE &sequence : kSequences)
        expected += 1 + sequence.Commands.size();
    ASSERT_EQ(stops.size(), expected) << gdb.Text.toStdString();
    // At -O0 the step into nested stops where the inlined helper begins, so one finish leaves an
    // inlined frame and a next follows it.
    const bool inlinedFinish = std::any_of(
        stops.begin(), stops.end(), [](const GDB_STOP &stop) { return stop.Command == "finish_inline"; });
    if (QString::fromLatin1(GetParam()).contains(QStringLiteral("-O0")))
        EXPECT_TRUE(inlinedFinish) << gdb.Text.toStdString();

    OpenProject(m_Board);
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    size_t index = 0;
    int compared = 0;
    for (const STEP_SEQUENCE &sequence : kSequences) {
        const GDB_STOP &start = stops[index++];
        ASSERT_EQ(start.Command, "bp") << sequence.Marker;
        // A sequence may begin where the one before ended (a run to there would run a whole loop).
        if (PC() != start.PC)
            ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(start.PC, 0, 16)), 0)
                << sequence.Marker;
        ASSERT_TRUE(QTest::qWaitFor([&] { return WaitStopped() && PC() == start.PC; },
                                    telvo_test::ScaledMs(kScriptStepLimitMs)))
            << sequence.Marker << ": the run stopped at 0x" << std::hex << PC() << " instead of 0x"
            << start.PC;
        U64 previous = start.PC;
        for (const char *command : sequence.Commands) {
            const GDB_STOP &stop = stops[index++];
            if (stop.Command == "skip")
                continue;
            const std::string name = command;
            const int action = name == "next"   ? ACTION_ID_DEBUG_STEP_OVER
                               : name == "step" ? ACTION_ID_DEBUG_STEP_INTO
                                                : ACTION_ID_DEBUG_STEP_OUT;
            const I64 posted = ACTION_Exec(action);
            const std::string error = ACTION_GetError(action).toStdString();
            // The step's report may reach the main window after its job settled: the stop is awaited
            // as gdb's (the limit only ends a step that stops elsewhere or never).
            const bool atGdbsStop = QTest::qWaitFor([&] { return WaitStopped() && PC() == stop.PC; },
                                                    telvo_test::ScaledMs(kScriptStepLimitMs / 3));
            EXPECT_TRUE(WaitStopped()) << sequence.Marker << ", " << name;
            EXPECT_EQ(PC(), stop.PC) << sequence.Marker << ": " << stop.Command << " from 0x" << std::hex
                                     << previous << std::dec << " (gdb stopped on line " << stop.Line
                                     << "); command answer " << posted << " " << error;
            compared += atGdbsStop ? 1 : 0;
            if (PC() != stop.PC) {
                // The sequence goes on from where gdb stood.
                ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(stop.PC, 0, 16));
                ASSERT_TRUE(QTest::qWaitFor([&] { return WaitStopped() && PC() == stop.PC; },
                                            telvo_test::ScaledMs(kScriptStepLimitMs)));
            }
            previous = stop.PC;
        }
    }
    EXPECT_GE(compared, 15);
}

// Debug.RunTo with a source location inside an inlined body (the always-inlined helper, the
// helper the compiler inlines where it likes), one after the other from main's stop, as gdb's
// `advance` to the same lines. Each run goes deeper or on in the same function: gdb's `advance`
// also ends where the frame it started in returns, a run to an address does not.
TEST_P(ScriptStepsQemuTest, RunToALineInsideAnInlinedBodyStopsWhereGdbAdvanceStops)
{
    const QString elf = ProgramPath(m_Board);
    const char *const markers[] = {"inlined helper body", "inline body"};
    QStringList commands = {QString::fromLatin1(kGdbHelpers)};
    for (const char *marker : markers) {
        const int line = MarkerLine(marker);
        ASSERT_GT(line, 0) << marker;
        commands << QStringLiteral("python telvo_advance(%1)").arg(line);
    }
    commands << "kill";
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(elf, oracle.Port(), QStringLiteral("main"), commands, &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<GDB_STOP> stops = ParseStops(gdb.Text);
    ASSERT_EQ(stops.size(), std::size(markers)) << gdb.Text.toStdString();

    OpenProject(m_Board);
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    for (size_t i = 0; i < std::size(markers); ++i) {
        const QString location = QStringLiteral("stepping.c:%1").arg(MarkerLine(markers[i]));
        ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, location), 0)
            << location.toStdString() << " " << ACTION_GetError(ACTION_ID_DEBUG_RUN_TO).toStdString();
        const bool atGdbsStop = QTest::qWaitFor([&] { return WaitStopped() && PC() == stops[i].PC; },
                                                telvo_test::ScaledMs(kScriptStepLimitMs));
        EXPECT_TRUE(atGdbsStop) << "run " << i << " to " << location.toStdString() << ": stopped at 0x"
                                << std::hex << PC() << ", gdb at 0x" << stops[i].PC << "\n"
                                << gdb.Text.toStdString();
        if (!atGdbsStop)
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ScriptStepsQemuTest,
                         ::testing::Values("stepping-cm3-O0.elf", "stepping-cm3-O2.elf",
                                           "stepping-cm3-Os.elf"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             QString name = QString::fromLatin1(info.param);
                             name.chop(4);
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

} // namespace
