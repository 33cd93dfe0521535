// The code-profile statistics over cm3_cpfix.elf, fed with the counts of a real run (QEMU's
// execution log up to cpfix_done, counted by exec_log_oracle.py): the cached ranges recomputed
// after a change, and the edge cases of ranges, states, PC samples and snapshot counts. The
// figures against the log itself are CodeProfileOracleTest's.

#include "trace/counters/ExecCount.h"
#include "trace/profile/CodeProfile.h"

#include "ExecLogOracle.h"
#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

class CodeProfileStats : public CodeProfileOnCpfix
{
};

TEST_F(CodeProfileStats, NewCountsRecomputeExactlyTheRangesThatContainThem)
{
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    const ORACLE_FUNC *main = Oracle().Func("main");
    ASSERT_TRUE(leaf && main);
    std::vector<std::pair<U64, U64>> ranges;
    for (const ORACLE_FUNC &func : Oracle().Funcs) {
        if (func.Size > CODE_PROFILE_UNCACHED_RANGE_BYTES)
            ranges.push_back({func.Start, func.Start + func.Size});
    }
    ranges.push_back({leaf->Start, main->Start + main->Size}); // a range over several functions
    for (const auto &[a, b] : ranges)
        CodeProfile_GetFetchCount(a, b);
    const U64 before = CodeProfile_GetComputeCount();
    for (const auto &[a, b] : ranges)
        CodeProfile_GetFetchCount(a, b);
    EXPECT_EQ(CodeProfile_GetComputeCount(), before); // all answered from the cache

    const U64 changed = leaf->Start + 4;
    U64 containing = 0;
    for (const auto &[a, b] : ranges)
        containing += a <= changed && changed < b;
    const U64 fetches = Oracle().Pcs.at(changed).Fetches + 5;
    const U64 notExec = Oracle().Pcs.at(changed).NotExec;
    CodeProfile_SetInstStats(changed, 1, m_TotalFetches + 5, 0, &fetches, &notExec);
    for (const auto &[a, b] : ranges)
        CodeProfile_GetFetchCount(a, b);
    EXPECT_EQ(CodeProfile_GetComputeCount() - before, containing);
    EXPECT_EQ(CodeProfile_GetFetchCount(leaf->Start, leaf->Start + leaf->Size), leaf->Hits + 5);

    // Live statistics arriving again and again keep the invalidation index bounded.
    for (U64 round = 0; round < 500; round++) {
        const U64 value = fetches + round;
        CodeProfile_SetInstStats(changed, 1, 0, 0, &value, &notExec);
        for (const auto &[a, b] : ranges)
            CodeProfile_GetFetchCount(a, b);
    }
    EXPECT_LE(CodeProfile_GetIndexedRangeCount(), 2 * ranges.size() + 64);
}

TEST_F(CodeProfileStats, EdgeCasesOfRangesAndStates)
{
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    ASSERT_NE(leaf, nullptr);
    // An empty range is empty, whatever instruction starts there.
    EXPECT_EQ(CodeProfile_GetFetchCount(leaf->Start, leaf->Start), 0u);
    EXPECT_EQ(CodeProfile_GetFetchCount(leaf->Start + 4, leaf->Start), 0u);
    EXPECT_EQ(CodeProfile_GetFetchCount(U64(-1), 0x100), 0u);
    // The size limit: 10,000,000 bytes are computed, one byte more is refused.
    EXPECT_EQ(CodeProfile_GetFetchCount(0, CODE_PROFILE_MAX_RANGE_BYTES), m_TotalFetches);
    EXPECT_EQ(CodeProfile_GetFetchCount(0, CODE_PROFILE_MAX_RANGE_BYTES + 1), 0u);

    // Fetched 10 times and not executed 10 times: never executed, execution count 0; a plain
    // instruction like that is not covered, and its mark says so.
    const U64 plain = leaf->Start; // cmp r0, #5
    ASSERT_FALSE(CodeProfile_IsConditional(plain));
    const U64 ten = 10;
    CodeProfile_SetInstStats(plain, 1, 0, 0, &ten, &ten);
    EXPECT_EQ(CodeProfile_GetExecState(plain), EXEC_STATE_NEVER_EXECUTED);
    EXPECT_EQ(CodeProfile_GetExecCount(plain), 0u);
    EXPECT_FALSE(CodeProfile_IsCovered(plain));
    const QImage mark = CodeProfile_GetInstStatePixmap(plain, 8, 8).toImage();
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.pixelColor(4, 4), GUI_GetColor(COLOR_EXEC_PROFILE_BAD_INSTR));
    EXPECT_TRUE(CodeProfile_GetInstStatePixmap(Oracle().Func("never_called")->Start, 8, 8).isNull());

    // PC samples: exception-return values are no code on a 32-bit core.
    const U64 before = CodeProfile_GetTotalFetchCount();
    const U64 pcs[] = {leaf->Start, leaf->Start, 0xFFFFFFF9};
    CodeProfile_AddFetchedPCs(3, pcs);
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), before + 2);
    EXPECT_EQ(CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, leaf->Start), 12u);
    EXPECT_EQ(CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, 0xFFFFFFF8), 0u);

    // A snapshot's counts add to the live ones.
    ExecCount_Set(CodeProfile_GetStore(CODE_PROFILE_SNAPSHOT_FETCH), leaf->Start, 100);
    CodeProfile_ClearCaches();
    EXPECT_EQ(CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, leaf->Start), 112u);
}

} // namespace
