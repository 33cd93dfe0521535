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
#include "common/CallStackAsGdb.h"
#include "common/GdbBacktrace.h"
#include "common/GdbOracle.h"
#include "common/RequiredTools.h"
#include "common/SourceStepServiceScope.h"
#include "common/SteppingCorpus.h"
#include "common/TestTimeScale.h"
#include "device/plugins/CorePluginHost.h"
#include "mainwindow/commands/RunControlCommands.h"
#include "views/breakpoints/CallStack.h"

#include <algorithm>
#include <regex>
#include <sstream>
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

// A source line's number in a corpus source file: the first line holding `text`; 0 when none.
int SourceLineOf(const char *file, const char *text)
{
    QFile source(QStringLiteral(TELVO_SOURCE_DIR "/targets/") + QLatin1String(file));
    if (!source.open(QIODevice::ReadOnly))
        return 0;
    int number = 0;
    for (const QByteArray &line : source.readAll().split('\n')) {
        number++;
        if (line.contains(text))
            return number;
    }
    return 0;
}

// gdb's stop after each `advance FILE:LINE` in turn from main, with its `bt`.
struct ADVANCE_STOP
{
    U64 PC = 0;
    int Line = 0;
    std::vector<GDB_FRAME> Frames;
};

bool GdbAdvanceStops(const QString &elf, const QString &fileName, const std::vector<int> &lines,
                     std::vector<ADVANCE_STOP> *stops, QString *text)
{
    QStringList commands = {
        QStringLiteral("python exec(\"def telvo_advance_to(where):\\n"
                       "  gdb.execute('advance %s' % where, to_string=True)\\n"
                       "  f = gdb.selected_frame()\\n"
                       "  print('GDB-ADVANCE=%x %d' % (f.pc(), f.find_sal().line))\\n\")")};
    for (int line : lines)
        commands << QStringLiteral("python telvo_advance_to('%1:%2')").arg(fileName).arg(line) << "bt"
                 << "echo GDB-ADVANCE-END\\n";
    commands << "kill";
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
        if (!oracle.WaitListening() || !RunGdb(elf, oracle.Port(), QStringLiteral("main"), commands, &gdb)) {
            *text = gdb.Text;
            return false;
        }
    }
    *text = gdb.Text;
    static const std::regex stopLine(R"(^GDB-ADVANCE=([0-9a-f]+) ([0-9]+)\s*$)");
    std::istringstream input(gdb.Text.toStdString());
    std::string line;
    std::string backtrace;
    bool inStop = false;
    while (std::getline(input, line)) {
        std::smatch match;
        if (std::regex_match(line, match, stopLine)) {
            stops->push_back({std::stoull(match[1].str(), nullptr, 16), std::stoi(match[2].str()), {}});
            backtrace.clear();
            inStop = true;
        } else if (inStop && line.rfind("GDB-ADVANCE-END", 0) == 0) {
            stops->back().Frames = GdbParseBacktrace(backtrace);
            inStop = false;
        } else if (inStop) {
            backtrace += line + "\n";
        }
    }
    return stops->size() == lines.size();
}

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

    // Debug.RunTo to each line of `fileName` in turn from main's stop, each stop compared with
    // gdb's `advance` to the same line from the same place: the PC, and the call stack's
    // functions and lines up to main (so the frame count too), from gdb's `bt`. The lines are
    // chosen so that at least one run meets the return of the frame it began in first.
    void RunToEachLineAsGdbAdvances(const char *fileName, const std::vector<int> &lines)
    {
        std::vector<ADVANCE_STOP> stops;
        QString gdbText;
        ASSERT_TRUE(GdbAdvanceStops(ProgramPath(m_Board), QLatin1String(fileName), lines, &stops, &gdbText))
            << gdbText.toStdString();
        bool frameReturned = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_FALSE(stops[i].Frames.empty()) << gdbText.toStdString();
            frameReturned = frameReturned || stops[i].Line != lines[i];
        }
        EXPECT_TRUE(frameReturned) << "no run ended where its frame returned\n" << gdbText.toStdString();

        OpenProject(m_Board);
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        QObject receiver;
        int unwound = 0;
        QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, &receiver,
                         [&] { ++unwound; });
        for (size_t i = 0; i < lines.size(); ++i) {
            const QString location = QStringLiteral("%1:%2").arg(QLatin1String(fileName)).arg(lines[i]);
            ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, location), 0)
                << location.toStdString() << " " << ACTION_GetError(ACTION_ID_DEBUG_RUN_TO).toStdString();
            const bool atGdbsStop = QTest::qWaitFor([&] { return WaitStopped() && PC() == stops[i].PC; },
                                                    telvo_test::ScaledMs(kScriptStepLimitMs));
            ASSERT_TRUE(atGdbsStop) << "run " << i << " to " << location.toStdString() << ": stopped at 0x"
                                    << std::hex << PC() << ", gdb at 0x" << stops[i].PC << "\n"
                                    << gdbText.toStdString();
            // The window's own unwind for the stop may still be under way: the published stack is
            // taken once its innermost frame stands at this stop's PC.
            const bool unwoundHere = QTest::qWaitFor(
                [&] {
                    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
                    // The PC alone may be the last stop's too (a recursive call): its SP tells.
                    U64 sp = 0;
                    const DEVICE_EXEC_STATE exec = Device().GetExecState();
                    if (!frames.isEmpty() && frames.front().GetPC() == PC() &&
                        frames.front().GetRegValue(Core::GetStaticInfo().SPRegIndex, &sp) && sp == exec.SP)
                        return true;
                    // An unwind asked for while one runs may be merged with it: asked again after a
                    // while (the outer limit alone ends the wait).
                    const int before = unwound;
                    CCallStack::GetInstance()->UnwindAll();
                    static_cast<void>(QTest::qWaitFor([&] { return unwound > before; }, 1000));
                    return false;
                },
                telvo_test::ScaledMs(kScriptStepLimitMs));
            ASSERT_TRUE(unwoundHere) << "run " << i << " to " << location.toStdString();
            EXPECT_EQ(CallStack_FramesAsGdb(), stops[i].Frames)
                << "run " << i << " to " << location.toStdString();
        }
    }

    // Puts the target at `address` (where gdb stands) with runs to it: a run also ends where the
    // frame it began in returns, so it may take a few (gdb's own `advance` did not stop at the
    // return of a frame entered through a tail call). False when it did not get there.
    static bool RunToAddress(U64 address)
    {
        constexpr int kMaxRuns = 8;
        for (int run = 0; run < kMaxRuns && PC() != address; ++run) {
            if (ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(address, 0, 16)) != 0)
                return false;
            if (!QTest::qWaitFor([] { return WaitStopped(); }, telvo_test::ScaledMs(kScriptStepLimitMs)))
                return false;
        }
        return PC() == address;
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
    const std::vector<SteppingCorpus::GDB_STOP> stops = ParseStops(gdb.Text);
    size_t expected = 0;
    for (const STEP_SEQUENCE &sequence : kSequences)
        expected += 1 + sequence.Commands.size();
    ASSERT_EQ(stops.size(), expected) << gdb.Text.toStdString();
    // At -O0 the step into nested stops where the inlined helper begins, so one finish leaves an
    // inlined frame and a next follows it.
    const bool inlinedFinish =
        std::any_of(stops.begin(), stops.end(),
                    [](const SteppingCorpus::GDB_STOP &stop) { return stop.Command == "finish_inline"; });
    if (QString::fromLatin1(GetParam()).contains(QStringLiteral("-O0")))
        EXPECT_TRUE(inlinedFinish) << gdb.Text.toStdString();

    OpenProject(m_Board);
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    size_t index = 0;
    int compared = 0;
    for (const STEP_SEQUENCE &sequence : kSequences) {
        const SteppingCorpus::GDB_STOP &start = stops[index++];
        ASSERT_EQ(start.Command, "bp") << sequence.Marker;
        // A sequence may begin where the one before ended (a run to there would run a whole loop).
        ASSERT_TRUE(RunToAddress(start.PC)) << sequence.Marker << ": the run stopped at 0x" << std::hex
                                            << PC() << " instead of 0x" << start.PC;
        U64 previous = start.PC;
        for (const char *command : sequence.Commands) {
            const SteppingCorpus::GDB_STOP &stop = stops[index++];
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
                ASSERT_TRUE(RunToAddress(stop.PC));
            }
            previous = stop.PC;
        }
    }
    EXPECT_GE(compared, 15);
}

// Debug.RunTo with a source location inside an inlined body (the always-inlined helper, the
// helper the compiler inlines where it likes), one after the other from main's stop, as gdb's
// `advance` to the same lines. Each run goes deeper or on in the same function.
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
    const std::vector<SteppingCorpus::GDB_STOP> stops = ParseStops(gdb.Text);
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

// A run to a line the function it began in reaches stops there; a run to a line it does not reach
// before it returns (a function it never calls, or one main calls only later) stops in the caller
// right after the call returned, as gdb's `advance`: at -O2 through a tail call too.
TEST_P(ScriptStepsQemuTest, RunToStopsWhereGdbAdvanceStopsAlsoWhenTheFrameReturnsFirst)
{
    std::vector<int> lines;
    for (const char *marker : {"call leaf",         // main -> nested
                               "loop body",         // nested never calls sum_table: back in main
                               "main store",        // in main, past the calls
                               "interleaved first", // the next round
                               "leaf body",         // interleaved calls nothing: back in main
                               "tail caller",       // the next round
                               "long work"}) {      // tail_caller returns first
        lines.push_back(MarkerLine(marker));
        ASSERT_GT(lines.back(), 0) << marker;
    }
    RunToEachLineAsGdbAdvances("stepping.c", lines);
}

// A step posted right after a run to the current PC: the run means what gdb's `advance *$pc`
// means (on until that PC is met again, or until the frame returns), and the step is taken from
// where the run stopped, as gdb's `next` after it. A step key pressed while the run is under way is
// refused as during any step; a step job posted to the device behind the run's job does not run
// ahead of the run's resume (it fails, the target not halted). Two places: a loop body met again,
// and a leaf whose frame returns first.
TEST_P(ScriptStepsQemuTest, AStepRightAfterARunToTheCurrentPCStepsFromWhereTheRunStopped)
{
    const QString elf = ProgramPath(m_Board);
    const int loopBody = MarkerLine("loop body");
    const int mainStore = MarkerLine("main store");
    const int leafBody = MarkerLine("leaf body");
    ASSERT_GT(loopBody, 0);
    ASSERT_GT(mainStore, 0);
    ASSERT_GT(leafBody, 0);
    QStringList commands = {QString::fromLatin1(kGdbHelpers),
                            QStringLiteral("python exec(\"def telvo_again():\\n"
                                           "  gdb.execute('advance *%d' % gdb.selected_frame().pc(), "
                                           "to_string=True)\\n"
                                           "  telvo_stop('again')\\n\")")};
    // 0 loop body, 1 again, 2 next; 3 main store, 4 leaf body, 5 again, 6 next.
    commands << QStringLiteral("python telvo_advance(%1)").arg(loopBody) << "python telvo_again()"
             << "python telvo_run('next')" << QStringLiteral("python telvo_advance(%1)").arg(mainStore)
             << QStringLiteral("python telvo_advance(%1)").arg(leafBody) << "python telvo_again()"
             << "python telvo_run('next')"
             << "kill";
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(elf, oracle.Port(), QStringLiteral("main"), commands, &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<SteppingCorpus::GDB_STOP> stops = ParseStops(gdb.Text);
    ASSERT_EQ(stops.size(), 7u) << gdb.Text.toStdString();
    // The cases are what they claim: the loop body is met again, the leaf's frame returns first.
    EXPECT_EQ(stops[1].Line, loopBody) << gdb.Text.toStdString();
    EXPECT_NE(stops[5].Line, leafBody) << gdb.Text.toStdString();
    const std::string gdbText = gdb.Text.toStdString();

    OpenProject(m_Board);
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    auto runToLine = [&](int line, U64 expected) {
        ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, QStringLiteral("stepping.c:%1").arg(line)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return WaitStopped() && PC() == expected; },
                                    telvo_test::ScaledMs(kScriptStepLimitMs)))
            << "run to line " << line << " stopped at 0x" << std::hex << PC() << ", gdb at 0x" << expected;
    };
    auto stepOverTo = [&](U64 expected) {
        ACTION_Exec(ACTION_ID_DEBUG_STEP_OVER);
        ASSERT_TRUE(QTest::qWaitFor([&] { return WaitStopped() && PC() == expected; },
                                    telvo_test::ScaledMs(kScriptStepLimitMs)))
            << "the step stopped at 0x" << std::hex << PC() << ", gdb's next at 0x" << expected << "\n"
            << gdbText;
    };

    // Commands: the run to the current PC, and a step over posted before it stopped.
    runToLine(loopBody, stops[0].PC);
    ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, QStringLiteral("0x%1").arg(PC(), 0, 16)), 0);
    // The run counts as a step under way until it stops: the step is refused (no job posted).
    EXPECT_TRUE(RunControl_IsStepPending());
    EXPECT_EQ(ACTION_Exec(ACTION_ID_DEBUG_STEP_OVER), -1)
        << "a step over was taken while the run to the current PC was under way";
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitStopped() && PC() == stops[1].PC; },
                                telvo_test::ScaledMs(kScriptStepLimitMs)))
        << "the run to the current PC stopped at 0x" << std::hex << PC() << ", gdb at 0x" << stops[1].PC;
    stepOverTo(stops[2].PC);

    // Device jobs: the run to the current PC and a step over queued right behind it.
    runToLine(mainStore, stops[3].PC);
    runToLine(leafBody, stops[4].PC);
    DEVICE_JOB_TICKET run;
    DEVICE_JOB_TICKET step;
    ASSERT_EQ(Device().RunToAsync(PC(), &run), 0);
    ASSERT_EQ(Device().StepOverAsync(&step), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Device().IsJobSettled(run) && Device().IsJobSettled(step) && WaitStopped() &&
                   Device().FindQueuedJob(JT_CONTINUE, JOB_QUEUE_ALL, 0) < 0;
        },
        telvo_test::ScaledMs(kScriptStepLimitMs)));
    EXPECT_EQ(PC(), stops[5].PC) << "the run to the current PC and the step behind it stopped at 0x"
                                 << std::hex << PC() << ", gdb's advance at 0x" << stops[5].PC << "\n"
                                 << gdbText;
    stepOverTo(stops[6].PC);
}

INSTANTIATE_TEST_SUITE_P(Builds, ScriptStepsQemuTest,
                         ::testing::Values("stepping-cm3-O0.elf", "stepping-cm3-O2.elf",
                                           "stepping-cm3-Os.elf"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             QString name = QString::fromLatin1(info.param);
                             name.chop(4);
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// A run that begins in a recursive call: the frame it began in is returned to by a deeper call
// of the same function first, at the same return address with the stack below; the run goes on
// to where the frame it began in returns, as gdb's `advance` (at -O2 the compiler turns the
// recursion into a loop: the run ends in main).
class RunToRecursionQemuTest : public ScriptStepsQemuTest
{
};

TEST_P(RunToRecursionQemuTest, ARunFromARecursiveCallEndsWhereItsOwnFrameReturns)
{
    const int recursionEntry =
        SourceLineOf("frame-values/frame_values.c", "uint32_t here = total + depth * 10u;");
    const int laterLine = SourceLineOf("frame-values/frame_values.c", "table[index] = base + index;");
    ASSERT_GT(recursionEntry, 0);
    ASSERT_GT(laterLine, 0);
    // Into the outer call, into the next deeper one, then on to code main runs after the recursion.
    RunToEachLineAsGdbAdvances("frame_values.c", {recursionEntry, recursionEntry, laterLine});
}

INSTANTIATE_TEST_SUITE_P(Builds, RunToRecursionQemuTest,
                         ::testing::Values("frame-values-cm3-O0.elf", "frame-values-cm3-O2.elf"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             QString name = QString::fromLatin1(info.param);
                             name.chop(4);
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

} // namespace
