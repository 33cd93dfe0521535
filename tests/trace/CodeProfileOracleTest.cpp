// The code-profile figures of two real programs against their execution logs: cm3_cpfix.elf up to
// cpfix_done and cm3_trace.elf up to the first run of task_b, each counted by exec_log_oracle.py
// (fetches per PC from QEMU's log, conditions evaluated from the logged XPSR, functions from
// `nm -S`, lines from llvm-dwarfdump's line table). Fed as statistics, every function's range and
// row, every line row, every instruction's execution state, the covered-line counts and
// "[Unaccounted]" equal what the script counted.

#include "trace/profile/CodeProfileTree.h"

#include "ExecLogOracle.h"
#include "foundation/VFile.h"
#include "program/model/ModelSourceFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

class CodeProfileOracle : public ::testing::TestWithParam<ORACLE_PROGRAM>, protected CodeProfileOnOracle
{
protected:
    void SetUp() override { OpenAndFeed(GetParam()); }
    void TearDown() override { Close(); }

    const EXEC_LOG_ORACLE &Log() const { return *m_Oracle; }

    // The oracle's function of a row's range; null when `nm -S` lists none with that range.
    const ORACLE_FUNC *FuncOfRange(U64 start, U64 size) const
    {
        for (const ORACLE_FUNC &func : Log().Funcs)
            if (func.Start == start && func.Size == size)
                return &func;
        return nullptr;
    }

    static void VisitFunctionRows(CCodeProfileItem *item,
                                  const std::function<void(CCodeProfileItem *)> &visit)
    {
        if (item->Type == CP_ITEM_FUNCTION)
            visit(item);
        for (auto &child : item->Children)
            VisitFunctionRows(child.get(), visit);
    }
};

TEST_P(CodeProfileOracle, FunctionRangesCountTheLogsHits)
{
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), m_TotalFetches);
    int compared = 0;
    for (const ORACLE_FUNC &func : Log().Funcs) {
        if (func.Size == 0)
            continue;
        EXPECT_EQ(CodeProfile_GetFetchCount(func.Start, func.Start + func.Size), func.Hits) << func.Name;
        compared += func.Hits > 0;
    }
    EXPECT_GT(compared, 5);
}

// Unexpanded function rows take their figures from their ranges; "[Unaccounted]" holds the rest
// and never wraps below 0 when the total lags behind the counters.
TEST_P(CodeProfileOracle, FunctionRowsAndUnaccounted)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    ASSERT_FALSE(tree.Root.Children.empty());
    CCodeProfileItem *unaccounted = tree.Root.Children.back().get();
    ASSERT_EQ(unaccounted->GetDisplayName(), QString("[Unaccounted]"));
    U64 accounted = 0;
    int compared = 0;
    for (const auto &row : tree.Root.Children) {
        if (row->Type != CP_ITEM_FUNCTION)
            continue;
        if (const ORACLE_FUNC *func = FuncOfRange(row->Addr, row->Size)) {
            EXPECT_EQ(row->Stats().FetchCount, func->Hits) << func->Name;
            compared++;
        }
        accounted += row->Stats().FetchCount;
        EXPECT_EQ(tree.FindItemByKey(row->GetKey()), row.get());
    }
    EXPECT_GT(compared, 5);
    const U64 total = CodeProfile_GetTotalFetchCount();
    EXPECT_EQ(unaccounted->Stats().FetchCount, total > accounted ? total - accounted : 0);

    ASSERT_GT(accounted, 1u);
    CodeProfile_SetInstStats(0, 0, 1, 0, nullptr, nullptr);
    tree.UpdateStatistics();
    ASSERT_EQ(CodeProfile_GetTotalFetchCount(), 1u);
    EXPECT_EQ(unaccounted->Stats().FetchCount, 0u);
}

// Expanded, every line row carries the hits the line table maps to it, and its function the sum.
TEST_P(CodeProfileOracle, LineRowsCarryTheLogsHits)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    tree.ExpandAllItems(&tree.Root);
    int linesCompared = 0;
    U64 hitsCompared = 0;
    VisitFunctionRows(&tree.Root, [&](CCodeProfileItem *function) {
        const std::string name = function->GetDisplayName().toStdString();
        U64 sum = 0;
        for (const auto &line : function->Children) {
            sum += line->Stats().FetchCount;
            if (line->Type != CP_ITEM_LINE)
                continue;
            const QString file = VFile::GetFileName(ELF_GetSrcFilePath(U32(line->SrcLoc.FileNo)));
            const std::string where = file.toStdString() + ":" + std::to_string(line->SrcLoc.Line);
            const auto found = Log().Lines.find({function->Addr, where});
            const U64 expected = found == Log().Lines.end() ? 0 : found->second;
            EXPECT_EQ(line->Stats().FetchCount, expected) << name << " " << where;
            linesCompared++;
            hitsCompared += expected;
        }
        EXPECT_EQ(function->Stats().FetchCount, sum) << name;
    });
    EXPECT_GT(linesCompared, 20);
    EXPECT_GT(hitsCompared, 0u);
}

// Every fetched instruction's state follows the evaluated conditions; leaf's ITE pair ran both
// ways, so both of its conditional instructions are partly executed and covered.
TEST_P(CodeProfileOracle, ExecutionStatesFollowTheEvaluatedConditions)
{
    for (const auto &[address, pc] : Log().Pcs) {
        SCOPED_TRACE(address);
        const EXEC_STATE expected = pc.NotExec >= pc.Fetches ? EXEC_STATE_NEVER_EXECUTED
                                    : pc.NotExec == 0        ? EXEC_STATE_ALWAYS_EXECUTED
                                                             : EXEC_STATE_PARTIALLY_EXECUTED;
        EXPECT_EQ(CodeProfile_GetExecState(address), expected);
        EXPECT_EQ(CodeProfile_GetExecCount(address), pc.Fetches - std::min(pc.Fetches, pc.NotExec));
    }
    const ORACLE_FUNC *leaf = Log().Func("leaf");
    ASSERT_NE(leaf, nullptr);
    std::vector<U64> bothWays;
    for (const auto &[address, pc] : Log().Pcs)
        if (address >= leaf->Start && address < leaf->Start + leaf->Size && pc.NotExec > 0 &&
            pc.NotExec < pc.Fetches)
            bothWays.push_back(address);
    ASSERT_EQ(bothWays.size(), 2u) << "the log shows leaf's pair run both ways";
    EXPECT_EQ(bothWays[1], bothWays[0] + 2);
    for (U64 address : bothWays) {
        EXPECT_TRUE(CodeProfile_IsConditional(address));
        EXPECT_EQ(CodeProfile_GetExecState(address), EXEC_STATE_PARTIALLY_EXECUTED);
        EXPECT_TRUE(CodeProfile_IsCovered(address));
    }
    EXPECT_EQ(CodeProfile_GetOneWayCondCount(leaf->Start, leaf->Start + leaf->Size), 0u);
}

TEST_P(CodeProfileOracle, CoveredLineCountsEqualTheOracles)
{
    int compared = 0;
    for (const ORACLE_COVERAGE &coverage : Log().Coverage) {
        SCOPED_TRACE(coverage.Start);
        if (coverage.End == coverage.Start)
            continue;
        EXPECT_EQ(CodeProfile_GetCoveredLineCount(coverage.Start, coverage.End), coverage.Covered);
        EXPECT_EQ(CodeProfile_GetPartiallyCoveredLineCount(coverage.Start, coverage.End), coverage.Partial);
        compared += coverage.Covered > 0;
    }
    EXPECT_GT(compared, 3);
}

INSTANTIATE_TEST_SUITE_P(Programs, CodeProfileOracle, ::testing::Values(CPFIX_PROGRAM, TRACE_PROGRAM),
                         [](const ::testing::TestParamInfo<ORACLE_PROGRAM> &info) {
                             return std::string(info.param.Name);
                         });

} // namespace
