// The trace window's line layout: blocks, lines, heights, positions and the walk between rows,
// checked against a trace whose functions are known by construction (every 0x100 bytes of
// address space are one function) and a model store kept beside it.

#include "trace/window/InstTraceLayout.h"

#include "TraceFunctionGrid.h"

#include <gtest/gtest.h>

#include <vector>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace inst_trace_layout_test {

namespace {

using trace_grid::FUNC_SPAN;
using trace_grid::FuncAt;
using trace_grid::FuncName;
using trace_grid::FuncRange;
using trace_grid::InFunc;

constexpr int H = 10; // header text height
constexpr int R = 7;  // row height

// The model store: addresses newest first, as the trace store keeps them.
std::vector<U64> g_Store;
U64 g_PC = 0;

U64 FakePC()
{
    return g_PC;
}

U64 FakeStoreCount()
{
    return g_Store.size();
}

U64 FakeStoreAddr(U64 index)
{
    return g_Store[index];
}

class InstTraceLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Store.clear();
        g_PC = 0;
        m_Layout.SetSources({FuncAt, FuncRange, FuncName, FakePC, FakeStoreCount, FakeStoreAddr});
        m_Layout.SetMetrics(H, R);
    }

    // A halt: the store receives the batch (newest first) in front, the layout the PC and the
    // batch, replacing the previous PC row.
    void Halt(U64 pc, const std::vector<U64> &batch, I32 reason)
    {
        g_Store.insert(g_Store.begin(), batch.begin(), batch.end());
        std::vector<U64> rows{pc};
        rows.insert(rows.end(), batch.begin(), batch.end());
        const bool hadBlock = m_Layout.GetNumBlocks() > 0;
        ASSERT_TRUE(m_Layout.AppendInsts(rows.size(), rows.data(), true, false, reason, hadBlock));
        g_PC = pc;
    }

    // Every row of the layout carries the function of the address at its position.
    void ExpectLayoutMatchesStore()
    {
        ASSERT_EQ(m_Layout.GetNumInsts(), I64(g_Store.size()) + 1);
        for (I32 line = 0; line < m_Layout.GetNumLines(); ++line) {
            const I64 first = m_Layout.GetLineInstIndex(line);
            for (I64 k = 0; k < m_Layout.GetLineInstCount(line); ++k) {
                const U64 address = m_Layout.GetInstAddr(TRACE_POS{first + k});
                ASSERT_EQ(FuncAt(address), m_Layout.GetLineFunc(line)) << "line " << line << " inst " << k;
            }
        }
    }

    I64 ExpandedHeight(I64 insts) const { return H + insts * R + 5; }

    CInstTraceLayout m_Layout;
};

TEST_F(InstTraceLayoutTest, EmptyLayoutHasNoRows)
{
    EXPECT_EQ(m_Layout.GetNumInsts(), 0);
    EXPECT_EQ(m_Layout.GetNumLines(), 0);
    EXPECT_EQ(m_Layout.FindLine(0, true), -1);
    EXPECT_EQ(m_Layout.FindLine(0, false), -1);
    EXPECT_EQ(m_Layout.GetLineFuncName(0), QStringLiteral("<unknown>"));
    EXPECT_EQ(m_Layout.GetInstAddr(TRACE_POS{0}), 0u); // the PC of the model device
    EXPECT_EQ(m_Layout.GetInstAddr(TRACE_POS{1}), CInstTraceLayout::UNKNOWN_ADDR);
    EXPECT_TRUE(m_Layout.GetNextItem({0, 0, 0}).IsNone());
    EXPECT_TRUE(m_Layout.GetPrevItem({0, 0, 0}).IsNone());
}

TEST_F(InstTraceLayoutTest, OneBlockOfFiveInOneFunctionIsOneLineWithThePC)
{
    Halt(InFunc(3, 10), {InFunc(3, 8), InFunc(3, 6), InFunc(3, 4), InFunc(3, 2), InFunc(3, 0)},
         BLOCK_KIND_BREAKPOINT);
    ASSERT_EQ(m_Layout.GetNumBlocks(), 1);
    EXPECT_EQ(m_Layout.GetNumInsts(), 6);
    EXPECT_EQ(m_Layout.GetNumLines(), 1);
    EXPECT_EQ(m_Layout.GetLineFuncName(0), QStringLiteral("f3"));
    EXPECT_EQ(m_Layout.GetBlock(0)->Kind, BLOCK_KIND_BREAKPOINT);
    EXPECT_EQ(m_Layout.GetLayoutHeight(), ExpandedHeight(6) + I64((H + 3) * 1.1));
    EXPECT_EQ(m_Layout.GetInstAddr(TRACE_POS{0}), InFunc(3, 10));
    EXPECT_EQ(m_Layout.GetInstAddr(TRACE_POS{5}), InFunc(3, 0));
    EXPECT_EQ(m_Layout.GetItemInstIndex({0, -1, 0}).Value, 0);
    ExpectLayoutMatchesStore();
}

TEST_F(InstTraceLayoutTest, ABlockOverTenThousandLinesSplitsAndGrowsByOneBand)
{
    // 10,001 lines of one instruction each: functions alternate at every address.
    std::vector<U64> batch;
    for (int i = 0; i < 10000; ++i)
        batch.push_back(InFunc(i % 2 == 0 ? 2 : 1));
    Halt(InFunc(1), batch, BLOCK_KIND_BREAKPOINT);
    ASSERT_EQ(m_Layout.GetNumLines(), 10001);
    ASSERT_EQ(m_Layout.GetNumBlocks(), 2);
    EXPECT_EQ(m_Layout.GetBlock(0)->Kind, BLOCK_KIND_CONTINUED);
    EXPECT_EQ(m_Layout.GetBlock(0)->Lines.size(), 10000u);
    EXPECT_EQ(m_Layout.GetBlock(1)->Kind, BLOCK_KIND_BREAKPOINT);
    EXPECT_EQ(m_Layout.GetBlock(1)->Lines.size(), 1u);
    // The lines' own heights and exactly one band.
    EXPECT_EQ(m_Layout.GetLayoutHeight(), 10001 * ExpandedHeight(1) + I64((H + 3) * 1.1));
    ExpectLayoutMatchesStore();
    for (I32 line : {0, 1, 9999, 10000}) {
        EXPECT_EQ(m_Layout.FindLine(m_Layout.GetLineInstIndex(line), true), line);
        EXPECT_EQ(m_Layout.FindLine(m_Layout.GetLineOffsetY(line) + m_Layout.GetLineHeight(line) - 1, false),
                  line);
    }
}

TEST_F(InstTraceLayoutTest, TheFirstBatchAfterAHaltReplacesThePreviousPCRow)
{
    Halt(InFunc(1, 4), {InFunc(1, 2), InFunc(2, 0)}, BLOCK_KIND_BREAKPOINT);
    Halt(InFunc(3, 0), {InFunc(1, 6), InFunc(1, 4)}, BLOCK_KIND_INST_STEP);
    ASSERT_EQ(m_Layout.GetNumBlocks(), 2);
    EXPECT_EQ(m_Layout.GetNumInsts(), 5); // old PC shown once, as the oldest of the new batch
    EXPECT_EQ(m_Layout.GetBlock(0)->Kind, BLOCK_KIND_INST_STEP);
    EXPECT_EQ(m_Layout.GetBlock(0)->InstCount, 3);
    EXPECT_EQ(m_Layout.GetBlock(1)->InstCount, 2);
    ExpectLayoutMatchesStore();
}

TEST_F(InstTraceLayoutTest, AContinuationJoinsTheOlderBlocksNewestLineOfTheSameFunction)
{
    Halt(InFunc(1, 4), {InFunc(1, 2), InFunc(2, 0)}, BLOCK_KIND_BREAKPOINT);
    // A partial read that continues the previous block: no band, and its oldest line (f1) runs
    // on into the older block's newest line.
    const std::vector<U64> rows{InFunc(3, 0), InFunc(1, 4)};
    ASSERT_TRUE(m_Layout.AppendInsts(rows.size(), rows.data(), true, true, BLOCK_KIND_BREAKPOINT, true));
    ASSERT_EQ(m_Layout.GetNumBlocks(), 2);
    EXPECT_EQ(m_Layout.GetNumLines(), 3);
    EXPECT_EQ(m_Layout.GetLineInstCount(1), 2);
    EXPECT_EQ(m_Layout.GetLineFunc(1), FuncAt(InFunc(1)));
    EXPECT_EQ(m_Layout.GetBlock(1)->Lines.size(), 1u);
    EXPECT_EQ(m_Layout.GetNumInsts(), 4);
}

TEST_F(InstTraceLayoutTest, DropOldestInstsKeepsLayoutAndStorePositionsEqual)
{
    // Two blocks; lines (newest first): block 0: f5 x1 (PC), f4 x2, f3 x1; block 1: f2 x4, f1 x2.
    struct DROP_CASE
    {
        const char *Name;
        U64 Count;
        I32 Blocks;
        I32 Lines;
    };
    const DROP_CASE cases[] = {
        {"nothing", 0, 2, 5},
        {"inside the oldest line", 1, 2, 5},
        {"the oldest line", 2, 2, 4},
        {"into the next line", 3, 2, 4},
        {"a whole block", 6, 1, 3},
        {"into the newest block", 7, 1, 2},
        {"all but the PC", 9, 1, 1},
        {"everything", 10, 0, 0},
        {"more than everything", 50, 0, 0},
    };
    for (const DROP_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        m_Layout.ClearLayout();
        Halt(InFunc(3, 0),
             {InFunc(2, 6), InFunc(2, 4), InFunc(2, 2), InFunc(2, 0), InFunc(1, 2), InFunc(1, 0)},
             BLOCK_KIND_BREAKPOINT);
        Halt(InFunc(5, 0), {InFunc(4, 4), InFunc(4, 2), InFunc(3, 0)}, BLOCK_KIND_STEP_OVER);
        ASSERT_EQ(m_Layout.GetNumLines(), 5);
        const I64 before = m_Layout.GetLayoutHeight();
        const U64 storeDrop = std::min<U64>(c.Count, g_Store.size());
        g_Store.resize(g_Store.size() - storeDrop);
        m_Layout.DropOldestInsts(c.Count);
        EXPECT_EQ(m_Layout.GetNumBlocks(), c.Blocks);
        EXPECT_EQ(m_Layout.GetNumLines(), c.Lines);
        if (c.Blocks == 0)
            continue;
        ExpectLayoutMatchesStore();
        EXPECT_LE(m_Layout.GetLayoutHeight(), before);
    }
}

TEST_F(InstTraceLayoutTest, WalkingDownAndUpVisitsEveryRowAndCountsStoreIndexes)
{
    Halt(InFunc(3, 0), {InFunc(2, 2), InFunc(2, 0), InFunc(1, 0)}, BLOCK_KIND_BREAKPOINT);
    Halt(InFunc(4, 2), {InFunc(4, 0), InFunc(3, 0)}, BLOCK_KIND_INST_STEP);
    m_Layout.SetLineExpanded(1, false); // f3 collapsed
    // Top row: the oldest line's header. Downward walk with the counter one past its oldest.
    const I32 oldest = m_Layout.GetNumLines() - 1;
    TRIPLE item{oldest, -1, 3};
    I64 counter = m_Layout.GetLineInstIndex(oldest) + m_Layout.GetLineInstCount(oldest) - 1;
    std::vector<TRIPLE> rows{item};
    for (;;) {
        const TRIPLE next = m_Layout.GetNextItem(item, &counter);
        if (next.IsNone())
            break;
        EXPECT_EQ(next.Col, 3);
        if (!next.IsHeader())
            EXPECT_EQ(counter, m_Layout.GetItemInstIndex(next).Value - 1) << next.Line << "/" << next.Inst;
        rows.push_back(next);
        item = next;
    }
    // Rows: 4 headers, the expanded lines' instructions (f1 1, f2 2, f4 2); f3 collapsed.
    EXPECT_EQ(rows.size(), 4u + 1 + 2 + 2);
    EXPECT_EQ(rows.back(), (TRIPLE{0, 0, 3}));
    std::vector<TRIPLE> upward{item};
    for (;;) {
        const TRIPLE prev = m_Layout.GetPrevItem(item);
        if (prev.IsNone())
            break;
        upward.push_back(prev);
        item = prev;
    }
    ASSERT_EQ(upward.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(upward[upward.size() - 1 - i], rows[i]) << i;
}

TEST_F(InstTraceLayoutTest, ExpandingAndCollapsingChangesOneLinesHeight)
{
    Halt(InFunc(2, 0), {InFunc(1, 4), InFunc(1, 2), InFunc(1, 0)}, BLOCK_KIND_HALT);
    const I64 before = m_Layout.GetLayoutHeight();
    EXPECT_EQ(m_Layout.SetLineExpanded(1, false), (H + 3) - ExpandedHeight(3));
    EXPECT_EQ(m_Layout.GetLayoutHeight(), before + (H + 3) - ExpandedHeight(3));
    EXPECT_EQ(m_Layout.SetLineExpanded(1, false), 0);
    m_Layout.SetAllExpanded(false);
    EXPECT_TRUE(m_Layout.IsCollapsedAll());
    // Lines of later batches start collapsed until a line is expanded.
    Halt(InFunc(3, 0), {InFunc(2, 0)}, BLOCK_KIND_HALT);
    EXPECT_FALSE(m_Layout.IsLineExpanded(0));
    m_Layout.SetLineExpanded(0, true);
    EXPECT_FALSE(m_Layout.IsCollapsedAll());
}

} // namespace

} // namespace inst_trace_layout_test
