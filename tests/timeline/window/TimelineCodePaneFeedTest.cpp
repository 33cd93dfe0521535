// The Code pane's call levels against what they were made from, offscreen and on a held clock:
// every batch and every reset drops the call the user picked and looks up the call at the cursor
// again in the new levels; opening another program replaces the functions the levels name and
// feeds the trace again. Oracle for the programs' functions: arm-none-eabi-readelf.

#include "timeline/window/TimelinePeriodicUpdate.h"

#include "timeline/input/TimelineInputHandler.h"
#include "timeline/window/TimelineInputWiring.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"

#include "../../trace/CallLevelsSupport.h"
#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr I64 START_MS = 1000;
constexpr U64 STOP_PC = 0x100; // main's first instruction

I64 g_NowMs = START_MS;

// main calls worker, worker calls leaf; `rounds` times. Executed PCs, oldest first.
std::vector<U64> Rounds(call_test::SYNTH_PROGRAM &program, U32 rounds)
{
    using call_test::SYNTH_PROGRAM;
    const U64 main = SYNTH_PROGRAM::Start(0), worker = SYNTH_PROGRAM::Start(1),
              leaf = SYNTH_PROGRAM::Start(2);
    call_test::CTraceBuilder run(program);
    for (U32 round = 0; round < rounds; ++round) {
        run.Body(main, 10);
        run.Call(main + 20, worker);
        run.Body(worker + 2, 20);
        run.Call(worker + 42, leaf);
        run.Body(leaf + 2, 60);
        run.Return(leaf + 122, worker + 44);
        run.Return(worker + 46, main + 22);
    }
    return run.Pcs();
}

// The function starts of a program's symbol table, and their names.
struct PROGRAM_FUNCTIONS
{
    std::set<U64> Starts;
    std::set<std::string> Names;
};

PROGRAM_FUNCTIONS ReadelfFunctions(const char *elf, std::string *error)
{
    PROGRAM_FUNCTIONS functions;
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", elf}, 60000);
    if (readelf.exitCode != 0) {
        *error = readelf.err;
        return functions;
    }
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(readelf.out)) {
        functions.Starts.insert(symbol.Value);
        functions.Names.insert(symbol.Name);
    }
    return functions;
}

// The function table of the call levels: starts and names (a name's parameter list cut off).
PROGRAM_FUNCTIONS LevelFunctions()
{
    PROGRAM_FUNCTIONS functions;
    for (I32 i = 0; i < I32(CallLevels_GetFunctionCount()); ++i) {
        const CALL_FUNCTION *function = CallLevels_GetFunction(i);
        functions.Starts.insert(function->Start);
        functions.Names.insert(function->Name.section(QLatin1Char('('), 0, 0).toStdString());
    }
    return functions;
}

class TimelineCodePaneFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_NowMs = START_MS;
        TimelineUpdate_SetClock([] { return g_NowMs; });
        TIMELINE_TARGET_STATE target;
        target.IsRunning = [] { return false; };
        target.CurrentPC = [] { return STOP_PC; };
        TimelineUpdate_SetTargetState(target);
        TimelineUpdate_Register();
        TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
        hooks.PeriodicUpdate = nullptr; // the test ticks by hand
        Timeline_SetUpdateHooks(hooks);
        Timeline_SetInputHandlerFactory(Timeline_MakePaneInputHandler);
        TimelineUpdate_ResetState();
        InstTrace_Init(1000000, 1000000);
        m_Window = std::make_unique<CTimelineWindow>(nullptr);
        m_Window->resize(800, 400);
        m_Window->Form().buttonShowData->setChecked(false);
        m_Window->Form().buttonShowPower->setChecked(false);
        m_Window->show();
        m_Code = qobject_cast<CTimelineInputHandler *>(m_Window->InputHandler(PLOT_PANE_CODE));
        ASSERT_TRUE(m_Code);
    }

    void TearDown() override
    {
        m_Window.reset();
        Timeline_SetInputHandlerFactory(nullptr);
        TimelineUpdate_SetTargetState({});
        TimelineUpdate_SetClock(nullptr);
        TimelineUpdate_ResetState();
        CallLevels_Reset();
        InstTrace_Exit();
    }

    // Traced instructions, the newest first in the store.
    static void Trace(std::vector<U64> oldestFirst)
    {
        std::reverse(oldestFirst.begin(), oldestFirst.end());
        ASSERT_EQ(InstTrace_AddInsts(I64(oldestFirst.size()), oldestFirst.data(), 0, nullptr, true, false, 0,
                                     nullptr),
                  I64(oldestFirst.size()));
    }

    void TickAt(I64 ms)
    {
        g_NowMs = ms;
        TimelineUpdate_Tick(m_Window.get());
    }

    // The user picks the call under the cursor, as "Go To Start of" does.
    void PickCursorCall()
    {
        ASSERT_NE(m_Code->CursorInterval().End.Value, 0) << "no call at the cursor";
        m_Window->Form().actionGraphWindowGotoFuncStart->trigger();
        ASSERT_NE(m_Code->HoverInterval().End.Value, 0);
    }

    // The pick is gone and the cursor's call is the one the current levels hold there.
    void ExpectPickDroppedAndCursorCallCurrent()
    {
        EXPECT_EQ(m_Code->HoverInterval().End.Value, 0);
        // The pane counts positions from the oldest analysed one, the levels from the newest.
        const CODE_PANE_INTERVAL cursor = m_Code->CursorInterval();
        const I64 newest = CallLevels_GetPositionCount() - 1;
        const I64 position =
            I64(std::floor(CodePane_PosOfTime(Timeline_GetViewState(PLOT_PANE_CODE)->CursorTime)));
        CALL_INTERVAL innermost;
        if (newest >= 0 && CallLevels_FindInnermost(TRACE_POS(newest - position), &innermost)) {
            EXPECT_EQ(cursor.Start.Value, newest - innermost.Oldest.Value);
            EXPECT_EQ(cursor.End.Value, newest - innermost.Newest.Value + 1);
        } else {
            EXPECT_EQ(cursor.End.Value, 0);
        }
        EXPECT_EQ(m_Window->Form().labelFunctionInfo->text(), Timeline_CountText(m_Code->CurrentInterval()));
    }

    std::unique_ptr<CTimelineWindow> m_Window;
    CTimelineInputHandler *m_Code = nullptr;
};

} // namespace

TEST_F(TimelineCodePaneFeedTest, ABatchOrAResetDropsThePickAndLooksUpTheCursorCallAgain)
{
    call_test::SYNTH_PROGRAM program;
    program.FunctionCount = 3;
    // More rounds than one batch takes: the first batch cuts the oldest call open, the next one
    // continues it.
    const std::vector<U64> pcs = Rounds(program, 2100);
    ASSERT_GT(pcs.size(), size_t(TIMELINE_CODE_BATCH_MAX));
    ASSERT_GE(CallLevels_Init(program.Code(), nullptr), 0);
    Trace(pcs);

    TickAt(START_MS);
    ASSERT_EQ(TimelineUpdate_GetCodePositionsFed(), TIMELINE_CODE_BATCH_MAX);
    PickCursorCall();
    TickAt(START_MS + 10);
    ASSERT_EQ(TimelineUpdate_GetCodePositionsFed(), I64(pcs.size()));
    ExpectPickDroppedAndCursorCallCurrent();

    // Timeline.Reset empties the levels: nothing picked, nothing at the cursor.
    PickCursorCall();
    m_Window->ResetData();
    EXPECT_EQ(CallLevels_GetPositionCount(), 0);
    ExpectPickDroppedAndCursorCallCurrent();
    EXPECT_EQ(m_Code->CursorInterval().End.Value, 0);
}

TEST_F(TimelineCodePaneFeedTest, AnotherProgramReplacesTheFunctionsAndTheTraceIsFedAgain)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const char *const first = TELVO_TARGETS_DIR "/cm3_trace.elf";
    const char *const second = TELVO_TARGETS_DIR "/cm3_demo.elf";
    std::string error;
    const PROGRAM_FUNCTIONS firstFunctions = ReadelfFunctions(first, &error);
    ASSERT_EQ(error, "");
    const PROGRAM_FUNCTIONS secondFunctions = ReadelfFunctions(second, &error);
    ASSERT_EQ(error, "");
    std::set<std::string> onlyFirst;
    for (const std::string &name : firstFunctions.Names) {
        if (!secondFunctions.Names.count(name))
            onlyFirst.insert(name);
    }
    ASSERT_FALSE(onlyFirst.empty());

    struct STEP
    {
        const char *Program;
        const PROGRAM_FUNCTIONS *Functions;
    };
    CProgramWithCore program;
    for (const STEP &step : {STEP{first, &firstFunctions}, STEP{second, &secondFunctions}}) {
        SCOPED_TRACE(step.Program);
        ASSERT_EQ(program.Open(QString::fromLatin1(step.Program), CProgramWithCore::ARM_CORTEX_M3),
                  CProgramWithCore::OPENED);
        QSignalSpy backtrace(m_Window.get(), &CWindow::BacktraceSelected);
        m_Window->OnProgramFileOpened(QString::fromLatin1(step.Program));
        // Every function of the levels is a function of the open program, none one of the other's
        // alone.
        const PROGRAM_FUNCTIONS levels = LevelFunctions();
        ASSERT_FALSE(levels.Starts.empty());
        for (U64 start : levels.Starts)
            EXPECT_TRUE(step.Functions->Starts.count(start)) << std::hex << start;
        size_t fromFirstAlone = 0;
        for (const std::string &name : onlyFirst)
            fromFirstAlone += levels.Names.count(name);
        EXPECT_EQ(fromFirstAlone > 0, step.Program == first);

        // The trace is fed again from the stop on, into the new levels.
        if (step.Program == first)
            Trace(std::vector<U64>(500, *step.Functions->Starts.begin()));
        TickAt(g_NowMs + 300);
        EXPECT_EQ(CallLevels_GetPositionCount(), 501);
        ASSERT_GE(backtrace.count(), 1);
        EXPECT_EQ(backtrace.first().at(0).toLongLong(), -1);
    }
}
