// The call-level analysis on programs made by construction: nesting, returns into code entered
// before the trace, sequential flow, handlers, task-switch groups, traces deeper than the level
// range, the queries over the intervals, and a seeded fuzz of random PC sequences. The expected
// levels come from the builder that ran the program forwards.

#include "CallLevelsSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace call_test;

// Every position's innermost interval matches the forward run.
void ExpectMatchesSteps(const std::vector<EXPECTED_STEP> &steps)
{
    std::string report;
    EXPECT_EQ(CountStepDifferences(steps, &report), 0u) << report;
}

U64 At(U32 function, U64 offset = 0)
{
    return SYNTH_PROGRAM::Start(function) + offset;
}

TEST(CallLevels, SingleFunctionWithoutCallsIsOneInterval)
{
    SYNTH_PROGRAM program;
    CTraceBuilder run(program);
    run.Body(At(0), 40);
    CCallLevelsScope scope(program.Code());
    FeedNewestFirst(run.Pcs(), 1000);
    ASSERT_EQ(CallLevels_GetLevelCount(), 1u);
    ASSERT_EQ(CallLevels_GetCount(0), 1);
    CALL_INTERVAL interval;
    ASSERT_TRUE(CallLevels_GetInterval(0, 0, &interval));
    EXPECT_EQ(interval.Newest, TRACE_POS(0));
    EXPECT_EQ(interval.Oldest, TRACE_POS(39));
    EXPECT_EQ(IntervalFunctionStart(interval), I64(At(0)));
}

// The shapes of control flow, each compared position by position with the forward run.
struct FLOW_CASE
{
    const char *Name;
    void (*Build)(CTraceBuilder &run, SYNTH_PROGRAM &program);
};

const FLOW_CASE FLOW_CASES[] = {
    {"call_and_return",
     [](CTraceBuilder &run, SYNTH_PROGRAM &) {
         run.Body(At(0), 5);
         run.Call(At(0, 10), At(1));
         run.Body(At(1, 2), 6);
         run.Return(At(1, 14), At(0, 12));
         run.Body(At(0, 14), 5);
     }},
    {"return_into_code_entered_before_the_trace",
     [](CTraceBuilder &run, SYNTH_PROGRAM &) {
         run.Body(At(2), 5);
         run.Return(At(2, 10), At(1, 40));
         run.Body(At(1, 42), 3);
         run.Return(At(1, 48), At(0, 20));
         run.Body(At(0, 22), 4);
     }},
    {"sequential_flow_into_the_next_function",
     [](CTraceBuilder &run, SYNTH_PROGRAM &) {
         run.Body(At(0, FUNC_SPAN - 6), 3);
         run.Body(At(1), 4);
         run.Call(At(1, 8), At(3));
         run.Return(At(3, 2), At(1, 10));
     }},
    {"tail_call_returns_to_the_first_caller",
     [](CTraceBuilder &run, SYNTH_PROGRAM &) {
         run.Body(At(0), 2);
         run.Call(At(0, 4), At(1));
         run.Jump(At(1, 2), At(2));
         run.Body(At(2, 2), 3);
         run.Return(At(2, 8), At(0, 6));
         run.Body(At(0, 8), 2);
     }},
    {"recursion_counts_every_call",
     [](CTraceBuilder &run, SYNTH_PROGRAM &) {
         run.Body(At(0), 2);
         run.Call(At(0, 4), At(1));
         for (int i = 0; i < 20; i++)
             run.Call(At(1, 4), At(1));
         for (int i = 0; i < 21; i++)
             run.Return(At(1, 8), i < 20 ? At(1, 6) : At(0, 6));
     }},
    {"handler_interrupts_a_function_and_one_just_called",
     [](CTraceBuilder &run, SYNTH_PROGRAM &program) {
         program.Handlers = {6};
         run.Body(At(0), 3);
         run.Interrupt(At(0, 6), At(6), 4, At(0, 8));
         run.CallInterrupted(At(0, 10), At(1), At(6, 0x20), 3);
         run.Body(At(1, 2), 2);
         run.Interrupt(At(1, 6), At(6), 3, At(1, 8));
         run.Return(At(1, 10), At(0, 12));
     }},
    {"code_outside_every_function",
     [](CTraceBuilder &run, SYNTH_PROGRAM &) {
         run.Body(At(0), 3);
         run.Call(At(0, 6), 0x40);
         run.Body(0x42, 4);
         run.Call(0x4a, At(2));
         run.Return(At(2, 2), 0x4c);
         run.Return(0x4e, At(0, 8));
     }},
};

class CallLevelsFlow : public ::testing::TestWithParam<FLOW_CASE>
{
};

TEST_P(CallLevelsFlow, MatchesTheForwardRunInAnyBatchSize)
{
    SYNTH_PROGRAM program;
    CTraceBuilder run(program);
    GetParam().Build(run, program);
    std::vector<CALL_INTERVAL> whole;
    for (size_t batch : {size_t(100000), size_t(7), size_t(1)}) {
        CCallLevelsScope scope(program.Code());
        FeedNewestFirst(run.Pcs(), batch, true);
        EXPECT_EQ(CallLevels_GetPositionCount(), I64(run.Steps().size()));
        ExpectMatchesSteps(run.Steps());
        if (whole.empty())
            whole = AllIntervals();
        else
            EXPECT_TRUE(AllIntervals() == whole) << "batch " << batch;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CallLevelsFlow, ::testing::ValuesIn(FLOW_CASES),
                         [](const ::testing::TestParamInfo<FLOW_CASE> &info) {
                             return std::string(info.param.Name);
                         });

TEST(CallLevels, HandlerIntervalsLieOneLevelDeeperAndAreMarked)
{
    SYNTH_PROGRAM program;
    program.Handlers = {6};
    CTraceBuilder run(program);
    run.Body(At(0), 3);
    run.Call(At(0, 6), At(1));
    run.Interrupt(At(1, 2), At(6), 5, At(1, 4));
    run.Return(At(1, 6), At(0, 8));
    CCallLevelsScope scope(program.Code());
    FeedNewestFirst(run.Pcs(), 3);
    ASSERT_EQ(CallLevels_GetLevelCount(), 3u);
    ASSERT_EQ(CallLevels_GetCount(2), 1);
    CALL_INTERVAL handler, parent;
    ASSERT_TRUE(CallLevels_GetInterval(2, 0, &handler));
    EXPECT_TRUE(handler.Handler);
    EXPECT_EQ(IntervalFunctionStart(handler), I64(At(6)));
    ASSERT_TRUE(CallLevels_GetInterval(1, CallLevels_FindInterval(1, handler.Newest), &parent));
    EXPECT_EQ(IntervalFunctionStart(parent), I64(At(1)));
    EXPECT_LE(parent.Newest, handler.Newest);
    EXPECT_GE(parent.Oldest, handler.Oldest);
    I64 children = 0, length = 0;
    ASSERT_EQ(CallLevels_GetChildStats(parent, &children, &length), CALL_LEVELS_OK);
    EXPECT_EQ(children, 1);
    EXPECT_EQ(length, 6); // five instructions and the return
}

TEST(CallLevels, QueriesFindIntervalsRangesAndMisses)
{
    SYNTH_PROGRAM program;
    CTraceBuilder run(program);
    run.Body(At(0), 2); // positions 11, 10 ... newest first below
    run.Call(At(0, 4), At(1));
    run.Return(At(1, 2), At(0, 6));
    run.Call(At(0, 8), At(2));
    run.Return(At(2, 2), At(0, 10));
    run.Body(At(0, 12), 2);
    CCallLevelsScope scope(program.Code());
    FeedNewestFirst(run.Pcs(), 4);
    // Oldest first: f0 f0 f0(bl) f1 f1(ret) f0 f0(bl) f2 f2(ret) f0 f0 f0 -> positions 11..0.
    ASSERT_EQ(CallLevels_GetCount(1), 2);
    CALL_INTERVAL newer, older;
    ASSERT_TRUE(CallLevels_GetInterval(1, 0, &newer));
    ASSERT_TRUE(CallLevels_GetInterval(1, 1, &older));
    EXPECT_EQ(IntervalFunctionStart(newer), I64(At(2)));
    EXPECT_EQ(newer.Newest, TRACE_POS(3));
    EXPECT_EQ(newer.Oldest, TRACE_POS(4));
    EXPECT_EQ(older.Newest, TRACE_POS(7));
    EXPECT_EQ(older.Oldest, TRACE_POS(8));
    EXPECT_EQ(CallLevels_FindInterval(1, TRACE_POS(0)), 0); // newer than all: the newest
    EXPECT_EQ(CallLevels_FindInterval(1, TRACE_POS(5)), 1); // in the gap: the older neighbour
    EXPECT_EQ(CallLevels_FindInterval(1, TRACE_POS(9)), -1);
    EXPECT_EQ(CallLevels_FindInterval(7, TRACE_POS(1)), -1);
    I64 first = -1, last = -1;
    ASSERT_EQ(CallLevels_FindRange(1, TRACE_POS(4), TRACE_POS(7), &first, &last), CALL_LEVELS_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(CallLevels_FindRange(1, TRACE_POS(5), TRACE_POS(6), &first, &last), CALL_LEVELS_FAILED);
    EXPECT_EQ(CallLevels_FindRange(1, TRACE_POS(9), TRACE_POS(11), &first, &last), CALL_LEVELS_FAILED);
    CALL_INTERVAL innermost;
    EXPECT_TRUE(CallLevels_FindInnermost(TRACE_POS(4), &innermost));
    EXPECT_EQ(innermost.Level, 1u);
    EXPECT_FALSE(CallLevels_FindInnermost(TRACE_POS(12), &innermost));
    EXPECT_FALSE(CallLevels_GetInterval(1, 2, &innermost));
    EXPECT_EQ(CallLevels_GetChildStats(newer, &first, &last), CALL_LEVELS_OK);
    EXPECT_EQ(first, 0);
}

const U64 SWITCH_FUNCTION_START = SYNTH_PROGRAM::Start(3);

void SwitchAtF3(CONTEXT_SWITCH_ADDRS *table)
{
    table->NumFuncAddrs = 1;
    table->aFuncAddr[0] = SWITCH_FUNCTION_START;
}

TEST(CallLevels, EveryTaskSwitchEndsOneGroup)
{
    // Two tasks in f0 and f1 switching through f3, which returns into the other task.
    SYNTH_PROGRAM program;
    CTraceBuilder run(program);
    std::vector<I64> switchSteps;
    for (int i = 0; i < 6; i++) {
        const U32 task = U32(i % 2);
        run.Body(At(task, 0x10), 3);
        run.Call(At(task, 0x16), At(3));
        switchSteps.push_back(I64(run.Steps().size() - 1));
        run.Body(At(3, 2), 2);
        run.Return(At(3, 6), At(1 - task, 0x18));
    }
    CCallLevelsScope scope(program.Code(), SwitchAtF3);
    FeedNewestFirst(run.Pcs(), 5);
    const I64 count = I64(run.Steps().size());
    ASSERT_EQ(CallLevels_GetGroupCount(), I64(switchSteps.size()));
    for (size_t k = 0; k < switchSteps.size(); k++) {
        const I64 group = I64(switchSteps.size() - 1 - k); // newest group first
        const TRACE_POS border(count - 1 - switchSteps[k]);
        EXPECT_EQ(CallLevels_GetGroupOldest(group), border);
        EXPECT_EQ(CallLevels_FindGroup(border), group);
        if (border.Value > 0)
            EXPECT_EQ(CallLevels_FindGroup(TRACE_POS(border.Value - 1)), group);
    }
    EXPECT_EQ(CallLevels_FindGroup(TRACE_POS(count - 1)), -1); // before the first switch
    // No interval crosses a group border.
    for (const CALL_INTERVAL &interval : AllIntervals()) {
        EXPECT_EQ(CallLevels_FindGroup(interval.Newest), CallLevels_FindGroup(interval.Oldest))
            << interval.Newest.Value << ".." << interval.Oldest.Value;
    }
    ExpectMatchesSteps(run.Steps());
}

// A recursion of `depth` calls, then all its returns.
std::vector<EXPECTED_STEP> Recursion(SYNTH_PROGRAM &program, int depth)
{
    CTraceBuilder run(program);
    run.Body(At(0), 2);
    run.Call(At(0, 4), At(1));
    for (int i = 0; i < depth; i++)
        run.Call(At(1, 4), At(1));
    for (int i = 0; i <= depth; i++)
        run.Return(At(1, 8), i < depth ? At(1, 6) : At(0, 6));
    run.Body(At(0, 8), 2);
    return run.Steps();
}

TEST(CallLevels, ATraceStartingDeepAndReturningOutStaysInRange)
{
    SYNTH_PROGRAM program;
    const std::vector<EXPECTED_STEP> all = Recursion(program, 200);
    // Start the trace 150 frames deep: just after the 150th recursive call.
    const size_t start = 2 + 2 * 151;
    ASSERT_EQ(all[start].Depth - all[0].Depth, 151);
    const std::vector<EXPECTED_STEP> steps(all.begin() + start, all.end());
    std::vector<U64> pcs;
    for (const EXPECTED_STEP &step : steps)
        pcs.push_back(step.Pc);
    for (size_t batch : {size_t(200000), size_t(7)}) {
        CCallLevelsScope scope(program.Code());
        FeedNewestFirst(pcs, batch, true);
        ExpectMatchesSteps(steps);
    }
}

TEST(CallLevels, RecursionDeeperThanTheLevelRangeIsCutAtItsEdge)
{
    SYNTH_PROGRAM program;
    const std::vector<EXPECTED_STEP> steps = Recursion(program, 400);
    std::vector<U64> pcs;
    for (const EXPECTED_STEP &step : steps)
        pcs.push_back(step.Pc);
    std::vector<CALL_INTERVAL> first;
    for (size_t batch : {size_t(200000), size_t(7)}) {
        CCallLevelsScope scope(program.Code());
        FeedNewestFirst(pcs, batch, true);
        EXPECT_EQ(CallLevels_GetLevelCount(), CALL_LEVELS_MAX_LEVELS);
        // Every position still has an innermost interval, and the outer frames are intact.
        for (I64 p = 0; p < I64(pcs.size()); p++) {
            CALL_INTERVAL interval;
            ASSERT_TRUE(CallLevels_FindInnermost(TRACE_POS(p), &interval)) << p;
        }
        if (first.empty())
            first = AllIntervals();
        else
            EXPECT_TRUE(AllIntervals() == first);
    }
}

TEST(CallLevels, ClearKeepsTheCodeAndBadInputFails)
{
    SYNTH_PROGRAM program;
    CTraceBuilder run(program);
    run.Body(At(0), 4);
    EXPECT_EQ(CallLevels_AddPositions(1, run.Pcs().data()), CALL_LEVELS_FAILED); // no code yet
    CCallLevelsScope scope(program.Code());
    EXPECT_EQ(CallLevels_AddPositions(-1, run.Pcs().data()), CALL_LEVELS_FAILED);
    EXPECT_EQ(CallLevels_AddPositions(3, nullptr), CALL_LEVELS_FAILED);
    EXPECT_EQ(CallLevels_AddPositions(0, nullptr), 0);
    FeedNewestFirst(run.Pcs(), 2);
    EXPECT_EQ(CallLevels_GetPositionCount(), 4);
    CallLevels_Clear();
    EXPECT_EQ(CallLevels_GetPositionCount(), 0);
    EXPECT_EQ(CallLevels_GetLevelCount(), 0u);
    EXPECT_EQ(CallLevels_GetFunctionCount(), I64(program.FunctionCount));
    FeedNewestFirst(run.Pcs(), 2);
    EXPECT_EQ(CallLevels_GetCount(0), 1);
    EXPECT_EQ(CallLevels_FindFunction(0x10), CALL_FUNCTION_OUTSIDE);
    EXPECT_EQ(CallLevels_FindFunction(At(2, 5)), 2);
}

TEST(CallLevels, NoProgramOpenIsAFailure)
{
    EXPECT_EQ(CallLevels_InitFromProgram(nullptr), CALL_LEVELS_FAILED);
    CallLevels_Reset();
}

// Random programs and runs: well-formed runs (calls, returns, jumps, interrupts, code outside
// every function) must match the forward run; runs with wild jumps only keep the invariants.
// Every run gives the same intervals in any batch size.
TEST(CallLevelsFuzz, RandomPcSequencesKeepTheFrameDepthInvariant)
{
    constexpr int RUNS = 300;
    for (int seed = 1; seed <= RUNS; seed++) {
        std::mt19937 random{U32(seed)};
        SYNTH_PROGRAM program;
        program.FunctionCount = 6;
        program.Handlers = {5};
        const bool wild = seed % 3 == 0;
        CTraceBuilder run(program);
        std::vector<std::pair<U32, U64>> stack; // (function, resume offset); 99 = outside code
        U32 function = 0;
        U64 offset = 0;
        auto address = [](U32 f, U64 o) { return f == 99 ? 0x20 + o : SYNTH_PROGRAM::Start(f) + o; };
        run.Emit(address(function, offset));
        // Each role has its own offsets, so that an address keeps one instruction: plain code
        // at 0x10..0x5e, calls at 0x60.. (step 4, their resume addresses plain), returns at 0x80..,
        // jumps at 0xa0..; the handler's return is always at its offset 8.
        const int steps = 200 + int(random() % 800);
        for (int i = 0; i < steps; i++) {
            const U32 action = random() % 10;
            const U64 plain = 0x10 + 2 * (random() % 20);
            if (action < 3) {
                run.Body(address(function, plain), 1 + random() % 4);
            } else if (action < 5 && stack.size() < 200) {
                // A site always calls the same function (never the handler; the last site
                // calls code outside every function).
                const U32 k = random() % 8;
                const U32 callee = k == 7 ? 99 : k % 5;
                const U64 site = 0x60 + 4 * k;
                stack.push_back({function, site + 2});
                run.Call(address(function, site), address(callee, 0));
                function = callee;
            } else if (action < 7 && !stack.empty()) {
                auto [caller, resume] = stack.back();
                stack.pop_back();
                run.Return(address(function, 0x80 + 2 * (random() % 16)), address(caller, resume));
                function = caller;
            } else if (action < 8 && function != 99) {
                const U32 k = random() % 16; // a site always jumps to the same function
                const U32 target = k % 5;
                run.Jump(address(function, 0xa0 + 2 * k), address(target, 2));
                function = target;
            } else if (action < 9 && function != 99) {
                const U32 length = 1 + random() % 3;
                run.Interrupt(address(function, plain), address(5, 8 - 2 * length), length,
                              address(function, plain + 2));
            } else if (wild) {
                // A jump the analysis cannot explain: anywhere, also into the handler.
                function = random() % 6;
                run.Emit(address(function, 2 * (random() % 0x60)));
                stack.clear();
            }
        }
        std::vector<CALL_INTERVAL> first;
        for (size_t batch : {size_t(200000), size_t(7), size_t(1 + random() % 50)}) {
            CCallLevelsScope scope(program.Code());
            FeedNewestFirst(run.Pcs(), batch, true);
            if (!wild && batch == 7)
                ExpectMatchesSteps(run.Steps());
            if (first.empty())
                first = AllIntervals();
            else
                EXPECT_TRUE(AllIntervals() == first) << "seed " << seed << " batch " << batch;
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed;
            return;
        }
    }
}

} // namespace
