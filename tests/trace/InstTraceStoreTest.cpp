// The instruction trace store fed with recorded reads of cm3_trace.elf's QEMU execution log: the
// stored PCs against the log itself, drops at the maximum, the block decision per halt, and the
// time conversion against an exact rational model of the same sparse timestamps.

#include "common/RecordedTrace.h"

#include "trace/store/InstTrace.h"
#include "trace/store/TraceRunTally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

// Positions and indexes never mix silently.
static_assert(!std::is_convertible_v<TRACE_POS, TRACE_INDEX>);
static_assert(!std::is_convertible_v<TRACE_INDEX, TRACE_POS>);
static_assert(!std::is_convertible_v<I64, TRACE_INDEX>);
static_assert(TracePos_ToIndex(TRACE_POS(1)) == TRACE_INDEX(0));
static_assert(TraceIndex_ToPos(TRACE_INDEX_PC) == TRACE_POS_PC);

namespace {

constexpr U64 RECORDED_COUNT = 600000;
constexpr U64 READ_LIMIT = 200000; // instructions one trace read asks for

// One stretch of execution between two halts, oldest first in the recording.
struct RUN
{
    U64 Length;
    I32 HaltReason;
};

// Runs of 600,000 instructions: longer and shorter than one read, one instruction (a step).
const RUN RUNS[] = {
    {130000, TRACE_HALT_RESET},    {210000, TRACE_HALT_BREAKPOINT}, {1, TRACE_HALT_INST_STEP},
    {59999, TRACE_HALT_STEP_OVER}, {200000, TRACE_HALT_REQUESTED},
};

// A cycle count per instruction that is not constant, so interpolation has something to do.
U64 CyclesOf(U64 pc)
{
    return 1 + (pc >> 1) % 3;
}

struct FEED_RESULT
{
    U64 Dropped = 0;
    U64 Stored = 0;
};

// Feeds the runs as the trace window does: after each halt the probe answers newest first, at most
// READ_LIMIT per read. With `timestampEvery` > 0 every such instruction of the recording carries a
// timestamp whose cycles are the running cycle count at that instruction.
FEED_RESULT FeedRuns(const std::vector<U64> &pcs, U64 timestampEvery, std::vector<U64> *cyclesAt = nullptr)
{
    std::vector<U64> cycles(pcs.size());
    U64 running = 0;
    for (size_t i = 0; i < pcs.size(); i++) {
        running += CyclesOf(pcs[i]);
        cycles[i] = running;
    }
    if (cyclesAt)
        *cyclesAt = cycles;
    FEED_RESULT result;
    U64 runEnd = 0;
    for (const RUN &run : RUNS) {
        const U64 runStart = runEnd;
        runEnd += run.Length;
        bool first = true;
        U64 newest = runEnd; // one past the newest instruction not yet read
        while (newest > runStart) {
            const U64 n = std::min(READ_LIMIT, newest - runStart);
            std::vector<U64> read(n);
            std::vector<TS_REC> stamps;
            for (U64 k = 0; k < n; k++) {
                const U64 at = newest - 1 - k;
                read[k] = pcs[at];
                if (timestampEvery && at % timestampEvery == 0)
                    stamps.push_back(TS_REC{I64(cycles[at]), U32(k), 0});
            }
            U64 dropped = 0;
            const I64 stored = InstTrace_AddInsts(I64(n), read.data(), stamps.size(), stamps.data(), first,
                                                  n < READ_LIMIT, run.HaltReason, &dropped);
            EXPECT_GE(stored, 0);
            result.Stored += U64(std::max<I64>(stored, 0));
            result.Dropped += dropped;
            first = false;
            newest -= n;
        }
    }
    return result;
}

class InstTraceStore : public ::testing::Test
{
protected:
    void TearDown() override
    {
        InstTrace_SetMessageCallback(nullptr);
        InstTrace_Exit();
    }
    const std::vector<U64> &Recorded()
    {
        const RECORDED_TRACE &trace = RecordedTrace(RECORDED_COUNT);
        EXPECT_EQ(trace.Failure, "");
        return trace.Pcs;
    }
};

TEST_F(InstTraceStore, EveryIndexHoldsTheRecordedPcAndEveryHaltOpensItsBlock)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    const std::vector<U64> &pcs = Recorded();
    ASSERT_EQ(pcs.size(), RECORDED_COUNT);
    InstTrace_Init(10000000, 25000000);
    const FEED_RESULT fed = FeedRuns(pcs, 0);
    EXPECT_EQ(fed.Dropped, 0u);
    ASSERT_EQ(InstTrace_GetNumInsts(), RECORDED_COUNT);
    U64 mismatches = 0;
    for (U64 i = 0; i < RECORDED_COUNT; i++)
        mismatches += InstTrace_GetInstAddr(TRACE_INDEX(I64(i))) != pcs[RECORDED_COUNT - 1 - i];
    EXPECT_EQ(mismatches, 0u);
    std::vector<U64> copied(1000);
    ASSERT_EQ(InstTrace_CopyAddrs(TRACE_INDEX(199500), 1000, copied.data()), 1000);
    EXPECT_EQ(copied[0], pcs[RECORDED_COUNT - 1 - 199500]);
    EXPECT_EQ(copied[999], pcs[RECORDED_COUNT - 1 - 200499]);

    // Blocks newest first: one per run, each with its own halt reason.
    const size_t runCount = std::size(RUNS);
    ASSERT_EQ(InstTrace_GetNumBlocks(), runCount);
    U64 at = 0;
    for (size_t b = 0; b < runCount; b++) {
        const RUN &run = RUNS[runCount - 1 - b];
        EXPECT_EQ(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(I64(at))), run.Length) << "block " << b;
        EXPECT_EQ(InstTrace_GetBlockHaltReason(b), run.HaltReason) << "block " << b;
        at += run.Length;
    }
    EXPECT_EQ(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(I64(at))), 0u);
    EXPECT_EQ(InstTrace_GetBlockHaltReason(runCount), TRACE_HALT_NO_BLOCK);
}

TEST_F(InstTraceStore, AtTheMaximumExactlyTheOldestAreDropped)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    const std::vector<U64> &pcs = Recorded();
    ASSERT_EQ(pcs.size(), RECORDED_COUNT);
    constexpr U64 MAX = 250000;
    InstTrace_Init(MAX, 25000000);
    const FEED_RESULT fed = FeedRuns(pcs, 0);
    EXPECT_EQ(fed.Stored, RECORDED_COUNT);
    EXPECT_EQ(fed.Dropped, RECORDED_COUNT - MAX);
    ASSERT_EQ(InstTrace_GetNumInsts(), MAX);
    U64 mismatches = 0;
    for (U64 i = 0; i < MAX; i++)
        mismatches += InstTrace_GetInstAddr(TRACE_INDEX(I64(i))) != pcs[RECORDED_COUNT - 1 - i];
    EXPECT_EQ(mismatches, 0u);
    // The newest run fits whole, the one before it only with its newest 50,000 instructions.
    EXPECT_EQ(InstTrace_GetNumBlocks(), 2u);
    EXPECT_EQ(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0)), 200000u);
    EXPECT_EQ(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(200000)), 50000u);
    EXPECT_EQ(InstTrace_GetBlockHaltReason(1), TRACE_HALT_STEP_OVER);
}

TEST_F(InstTraceStore, AReadContinuingTheOnlyBlockAtTheMaximumStoresNothing)
{
    InstTrace_Init(10, 1000);
    const std::vector<U64> first(10, 0x100), more(5, 0x200);
    ASSERT_EQ(InstTrace_AddInsts(10, first.data(), 0, nullptr, true, false, TRACE_HALT_BREAKPOINT, nullptr),
              10);
    U64 dropped = 99;
    EXPECT_EQ(InstTrace_AddInsts(5, more.data(), 0, nullptr, false, false, 0, &dropped), 0);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(InstTrace_GetNumInsts(), 10u);
    EXPECT_EQ(InstTrace_GetInstAddr(TRACE_INDEX(9)), 0x100u);
}

// The run a store's content comes from: without the probe's word, every instruction a read
// delivered (those dropped for room and those refused count); with it, every instruction of each
// collection the reads took from, those the probe never delivered included. A clear starts over.
TEST_F(InstTraceStore, TheRunCountsDroppedRefusedAndUndeliveredInstructions)
{
    struct READ
    {
        U64 Collection; // 0: the probe does not tell
        U64 PendingBefore;
        I64 Count;
        bool Halted;
        bool ClearFirst;
    };
    struct RUN_CASE
    {
        const char *Name;
        std::vector<READ> Reads;
        U64 Stored;
        U64 Run;
        const char *Cover;
    };
    const RUN_CASE cases[] = {
        {"whole", {{0, 0, 6, true, false}, {0, 0, 4, true, false}}, 10, 10, ""},
        {"older blocks dropped",
         {{0, 0, 6, true, false}, {0, 0, 8, true, false}},
         10,
         14,
         ", covers the last 10 of 14 instructions"},
        {"continuation refused",
         {{0, 0, 10, true, false}, {0, 0, 5, false, false}},
         10,
         15,
         ", covers the last 10 of 15 instructions"},
        {"the probe holds more",
         {{7, 25, 10, true, false}, {7, 15, 5, false, false}},
         10,
         25,
         ", covers the last 10 of 25 instructions"},
        {"two collections",
         {{7, 1200, 6, true, false}, {8, 4, 4, true, false}},
         10,
         1204,
         ", covers the last 10 of 1,204 instructions"},
        {"cleared in a collection", {{7, 25, 10, true, false}, {7, 9, 9, false, true}}, 9, 9, ""},
    };
    for (const RUN_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        InstTrace_Init(10, 1000);
        for (const READ &read : c.Reads) {
            if (read.ClearFirst)
                InstTrace_Clear();
            const std::vector<U64> pcs(size_t(read.Count), 0x100);
            InstTrace_NoteReadCoverage(read.Collection, read.PendingBefore);
            InstTrace_AddInsts(read.Count, pcs.data(), 0, nullptr, read.Halted, false, TRACE_HALT_BREAKPOINT,
                               nullptr);
        }
        EXPECT_EQ(InstTrace_GetNumInsts(), c.Stored);
        EXPECT_EQ(InstTrace_GetRunInsts(), c.Run);
        EXPECT_EQ(TraceRunTally_CoverText(InstTrace_GetNumInsts(), InstTrace_GetRunInsts()),
                  QString::fromLatin1(c.Cover));
    }
    InstTrace_Clear();
    EXPECT_EQ(InstTrace_GetRunInsts(), 0u);
}

// One block per halt: a read after a halt opens a block whether it filled the request or not; a
// read that does not follow a halt continues the newest block into the past.
TEST_F(InstTraceStore, BlockDecisionTable)
{
    struct CASE
    {
        bool HaveBlock;
        bool Halted;
        bool Partial;
        U64 Blocks;
        U64 NewestBlockSize;
        I32 NewestReason;
    };
    const CASE cases[] = {
        {false, true, true, 1, 3, TRACE_HALT_STEP_INTO},  {false, true, false, 1, 3, TRACE_HALT_STEP_INTO},
        {false, false, true, 1, 3, TRACE_HALT_STEP_INTO}, {false, false, false, 1, 3, TRACE_HALT_STEP_INTO},
        {true, true, true, 2, 3, TRACE_HALT_STEP_INTO},   {true, true, false, 2, 3, TRACE_HALT_STEP_INTO},
        {true, false, true, 1, 7, TRACE_HALT_RESET},      {true, false, false, 1, 7, TRACE_HALT_RESET},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "have " << c.HaveBlock << " halted " << c.Halted << " partial " << c.Partial);
        InstTrace_Init(1000, 1000);
        const U64 old[4] = {0x10, 0x12, 0x14, 0x16}, read[3] = {0x20, 0x22, 0x24};
        if (c.HaveBlock)
            ASSERT_EQ(InstTrace_AddInsts(4, old, 0, nullptr, true, true, TRACE_HALT_RESET, nullptr), 4);
        ASSERT_EQ(InstTrace_AddInsts(3, read, 0, nullptr, c.Halted, c.Partial, TRACE_HALT_STEP_INTO, nullptr),
                  3);
        EXPECT_EQ(InstTrace_GetNumBlocks(), c.Blocks);
        EXPECT_EQ(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0)), c.NewestBlockSize);
        EXPECT_EQ(InstTrace_GetBlockHaltReason(0), c.NewestReason);
        // A halted read goes in front, a continuing one behind the newest block's instructions.
        EXPECT_EQ(InstTrace_GetInstAddr(TRACE_INDEX(0)), c.HaveBlock && !c.Halted ? 0x10u : 0x20u);
    }
}

TEST_F(InstTraceStore, AFailedReadStoresNothing)
{
    InstTrace_Init(1000, 1000);
    const U64 read[2] = {0x40, 0x42};
    ASSERT_EQ(InstTrace_AddInsts(2, read, 0, nullptr, true, true, TRACE_HALT_BREAKPOINT, nullptr), 2);
    const U64 generation = InstTrace_GetGeneration();
    U64 dropped = 7;
    EXPECT_EQ(InstTrace_AddInsts(-1, read, 0, nullptr, true, true, TRACE_HALT_BREAKPOINT, &dropped),
              INST_TRACE_FAILED);
    EXPECT_EQ(InstTrace_AddInsts(I64(0xFFFFFFFF) * -1, read, 0, nullptr, false, false, 0, &dropped),
              INST_TRACE_FAILED);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(InstTrace_GetNumInsts(), 2u);
    EXPECT_EQ(InstTrace_GetNumBlocks(), 1u);
    EXPECT_EQ(InstTrace_GetGeneration(), generation);
}

TEST_F(InstTraceStore, MaximumIsCappedWherePositionsWouldWrap)
{
    InstTrace_Init(U64(1) << 40, 0);
    EXPECT_EQ(InstTrace_GetMaxInsts(), INST_TRACE_MAX_INST_LIMIT);
    EXPECT_EQ(InstTrace_GetCpuClock(), 1u);
    EXPECT_EQ(InstTrace_SetMaxInsts(3000000000ULL), INST_TRACE_MAX_INST_LIMIT);
    EXPECT_EQ(InstTrace_SetMaxInsts(5), 5u);
}

std::vector<std::string> g_Messages;
void CollectMessage(const char *text, int level)
{
    g_Messages.push_back(std::to_string(level) + ":" + text);
}

TEST_F(InstTraceStore, OutOfOrderTimestampsAreDroppedAndReportedOnce)
{
    g_Messages.clear();
    InstTrace_Init(1000, 1000);
    InstTrace_SetMessageCallback(CollectMessage);
    const U64 read[6] = {1, 2, 3, 4, 5, 6};
    // Index 2's cycles do not fall below index 1's; index 4's neither; index 9 names no instruction.
    const TS_REC stamps[] = {{100, 0, 0}, {90, 1, 0}, {95, 2, 0}, {80, 3, 0},
                             {80, 4, 0},  {70, 5, 0}, {1, 9, 0}};
    ASSERT_EQ(InstTrace_AddInsts(6, read, std::size(stamps), stamps, true, true, 0, nullptr), 6);
    ASSERT_EQ(InstTrace_GetNumTimestamps(), 4u);
    const I64 kept[4][2] = {{100, 0}, {90, 1}, {80, 3}, {70, 5}};
    for (U64 k = 0; k < 4; k++) {
        TS_REC record;
        ASSERT_TRUE(InstTrace_GetTimestamp(k, &record));
        EXPECT_EQ(record.Cycles, kept[k][0]);
        EXPECT_EQ(I64(record.Index + record.Base), kept[k][1]);
    }
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0], "1:Invalid trace timestamp detected at cycle 95, buffer index 2.");
}

// Exact rational arithmetic for the model: values are num / den with 128-bit parts.
struct RATIONAL
{
    __int128 Num;
    __int128 Den;
    double Value() const { return double(Num) / double(Den); }
};

// The cycles at integer trace index x by the piecewise-linear rule over the sparse records (trace
// index, cycles), newest first, with the extrapolations at both ends, in exact arithmetic.
RATIONAL ExactCycles(const std::vector<std::pair<I64, I64>> &records, I64 total, I64 x)
{
    const auto [p0, c0] = records.front();
    const auto [p1, c1] = records[1];
    if (x < p0)
        return {__int128(c0) * (p1 - p0) + __int128(c0 - c1) * (p0 - x), p1 - p0};
    const auto [pl, cl] = records.back();
    const auto [pp, cp] = records[records.size() - 2];
    if (x >= pl) {
        // Slope (cp - cl) / (pl - pp), lowered to cl / (total - pl) when that is smaller.
        __int128 sn = cp - cl, sd = pl - pp;
        const __int128 an = cl, ad = std::max<I64>(1, total - pl);
        if (an * sd < sn * ad) {
            sn = an;
            sd = ad;
        }
        RATIONAL r{__int128(cl) * sd - __int128(x - pl) * sn, sd};
        if (r.Num < 0)
            r.Num = 0;
        return r;
    }
    size_t l = 0;
    while (records[l + 1].first <= x)
        l++;
    const auto [pa, ca] = records[l];
    const auto [pb, cb] = records[l + 1];
    return {__int128(pb - x) * ca + __int128(x - pa) * cb, pb - pa};
}

TEST_F(InstTraceStore, IndexCyclesAndTimeConvertWithinOneInstructionOfTheExactModel)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    const std::vector<U64> &pcs = Recorded();
    ASSERT_EQ(pcs.size(), RECORDED_COUNT);
    constexpr U64 CLOCK = 48000000;
    constexpr U64 EVERY = 997;
    InstTrace_Init(10000000, CLOCK);
    std::vector<U64> cycles;
    FeedRuns(pcs, EVERY, &cycles);
    ASSERT_EQ(InstTrace_GetNumInsts(), RECORDED_COUNT);

    // The model's records straight from the recording: every EVERY-th instruction, newest first.
    std::vector<std::pair<I64, I64>> records;
    for (I64 at = I64(RECORDED_COUNT) - 1; at >= 0; at--) {
        if (U64(at) % EVERY == 0)
            records.emplace_back(I64(RECORDED_COUNT) - 1 - at, I64(cycles[size_t(at)]));
    }
    ASSERT_EQ(InstTrace_GetNumTimestamps(), records.size());
    const I64 total = I64(RECORDED_COUNT);
    const RATIONAL pcCycles = ExactCycles(records, total, -1);

    std::vector<I64> probes = {-1, 0, 1, records.front().first, records.back().first, total - 2, total - 1};
    for (I64 x = 3; x < total; x += 4999)
        probes.push_back(x);
    for (const I64 x : probes) {
        SCOPED_TRACE(testing::Message() << "index " << x);
        const RATIONAL exact = ExactCycles(records, total, x);
        // The local cycles per instruction: the tolerance of one instruction.
        const double perInst =
            std::max(1.0, std::fabs(ExactCycles(records, total, x + 1).Value() - exact.Value()));
        double cycles = 0;
        bool interpolated = true;
        ASSERT_EQ(InstTrace_GetInstTimestamp(TRACE_INDEX_F(double(x)), &cycles, &interpolated),
                  INST_TRACE_OK);
        EXPECT_NEAR(cycles, exact.Value(), perInst);
        const bool stamped =
            std::any_of(records.begin(), records.end(), [x](auto r) { return r.first == x; });
        // Only a timestamped instruction reads exact; at or past the oldest record the rule extrapolates.
        EXPECT_EQ(interpolated, !stamped || x >= records.back().first);

        TRACE_INDEX_F back;
        ASSERT_EQ(InstTrace_GetPosOfCycles(exact.Value(), &back), INST_TRACE_OK);
        EXPECT_NEAR(back.Value, double(x), 1.0);

        // Picoseconds relative to the halt: (cycles(x) - cycles(-1)) * 10^12 / clock, exactly.
        const RATIONAL delta{exact.Num * pcCycles.Den - pcCycles.Num * exact.Den, exact.Den * pcCycles.Den};
        const double exactPs = double(delta.Num * 1000000000000LL) / double(delta.Den * __int128(CLOCK));
        const double psPerInst = perInst * 1e12 / double(CLOCK);
        const I64 ps = InstTrace_GetTimeOfPos(TRACE_INDEX_F(double(x)), nullptr);
        EXPECT_NEAR(double(ps), exactPs, psPerInst);
        EXPECT_NEAR(InstTrace_GetPosOfTime(I64(std::llround(exactPs))).Value, double(x), 1.0);
    }
    // Stored instructions lie before the halt.
    EXPECT_LT(InstTrace_GetTimeOfPos(TRACE_INDEX_F(0.0), nullptr), 0);
}

TEST_F(InstTraceStore, WithoutTimestampsEveryInstructionIsOneCycle)
{
    InstTrace_Init(1000, 1000000);
    const U64 read[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(InstTrace_AddInsts(5, read, 0, nullptr, true, true, 0, nullptr), 5);
    double cycles = 0;
    InstTrace_GetInstTimestamp(TRACE_INDEX_F(2.0), &cycles, nullptr);
    EXPECT_EQ(cycles, 3.0);
    // One cycle at 1 MHz is 1,000,000 ps; index 0 is one instruction before the halt.
    EXPECT_EQ(InstTrace_GetTimeOfPos(TRACE_INDEX_F(0.0), nullptr), -1000000);
    EXPECT_EQ(InstTrace_GetTimeOfPos(TRACE_INDEX_F(TRACE_INDEX(4)), nullptr), -5000000);
    EXPECT_DOUBLE_EQ(InstTrace_GetPosOfTime(-3000000).Value, 2.0);
    EXPECT_EQ(InstTrace_ClampTime(-1e18), -1e18); // no timestamps: unchanged
}

} // namespace
