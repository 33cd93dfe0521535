// The two statistics blocks of a code-profile row read back exactly as they were set, for
// instruction rows (which keep them in a compact form while they fit it) and other rows, whether
// set together or one after the other. The expected blocks are the ones the test set.

#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A block as the tree makes it: percentages follow the counts.
CP_STATS Block(U32 insts, U64 fetch, U64 exec, U64 covered, U64 partly, U64 run, float load, U32 lines = 0)
{
    CP_STATS block;
    block.NumInsts = insts;
    block.NumSrcLines = lines;
    block.FetchCount = fetch;
    block.ExecCount = exec;
    block.InstsCovered = covered;
    block.InstsPartlyCovered = partly;
    block.RunCount = run;
    block.LoadPct = load;
    block.InstCoveragePct = CodeProfile_Percent(covered, insts);
    block.InstPartlyCoveredPct = CodeProfile_Percent(partly, insts);
    return block;
}

std::string Text(const CP_STATS &b)
{
    return "insts " + std::to_string(b.NumInsts) + " lines " + std::to_string(b.NumSrcLines) + " fetch " +
           std::to_string(b.FetchCount) + " exec " + std::to_string(b.ExecCount) + " covered " +
           std::to_string(b.InstsCovered) + " partly " + std::to_string(b.InstsPartlyCovered) + " run " +
           std::to_string(b.RunCount) + " load " + std::to_string(b.LoadPct) + " pct " +
           std::to_string(b.InstCoveragePct) + "/" + std::to_string(b.InstPartlyCoveredPct) + "/" +
           std::to_string(b.SrcCoveragePct) + "/" + std::to_string(b.SrcPartlyCoveredPct) +
           " lines covered " + std::to_string(b.SrcLinesCovered) + "/" +
           std::to_string(b.SrcLinesPartlyCovered);
}

struct CASE
{
    const char *Name;
    CP_STATS All;
    CP_STATS Filtered;
};

const std::vector<CASE> &Cases()
{
    static const std::vector<CASE> cases = {
        {"nothing yet", CP_STATS(), CP_STATS()},
        {"counted only", Block(1, 0, 0, 0, 0, 0, 0), Block(1, 0, 0, 0, 0, 0, 0)},
        {"same counts in both", Block(1, 9, 7, 0, 1, 7, 12.5f), Block(1, 9, 7, 0, 1, 7, 25.0f)},
        {"load filter drops the counts", Block(1, 9, 9, 1, 0, 9, 3.0f), Block(1, 0, 0, 1, 0, 9, 0)},
        {"coverage filter drops coverage", Block(1, 4, 4, 1, 0, 4, 1.0f), Block(0, 4, 4, 0, 0, 4, 2.0f)},
        {"only the filtered block counts", Block(1, 0, 0, 0, 0, 3, 0), Block(1, 5, 3, 0, 0, 3, 50.0f)},
        {"different counts", Block(1, 9, 7, 1, 0, 7, 1.0f), Block(1, 8, 6, 1, 0, 7, 1.0f)},
        {"different run counts", Block(1, 9, 7, 1, 0, 7, 1.0f), Block(1, 9, 7, 1, 0, 6, 1.0f)},
        {"run count apart from the execution count", Block(1, 9, 7, 1, 0, 5, 1.0f),
         Block(1, 9, 7, 1, 0, 5, 1.0f)},
        {"more than one instruction", Block(2, 9, 7, 2, 0, 7, 1.0f), Block(2, 9, 7, 2, 0, 7, 1.0f)},
        {"source lines", Block(1, 9, 7, 1, 0, 7, 1.0f, 1), Block(1, 9, 7, 1, 0, 7, 1.0f, 1)},
        {"counts beyond 32 bits", Block(1, 1ULL << 40, (1ULL << 40) - 1, 1, 0, (1ULL << 40) - 1, 99.5f),
         Block(1, 1ULL << 40, (1ULL << 40) - 1, 1, 0, (1ULL << 40) - 1, 99.5f)},
    };
    return cases;
}

void ExpectBlocks(const CCodeProfileItem &row, const CASE &c)
{
    EXPECT_EQ(Text(row.Stats()), Text(c.All)) << c.Name;
    EXPECT_EQ(Text(row.FilteredStats()), Text(c.Filtered)) << c.Name;
}

TEST(CodeProfileItemStats, BlocksReadBackAsTheyWereSet)
{
    for (CP_ITEM_TYPE type : {CP_ITEM_INSTRUCTION, CP_ITEM_LINE, CP_ITEM_FUNCTION}) {
        for (const CASE &c : Cases()) {
            SCOPED_TRACE(std::string(c.Name) + " type " + std::to_string(int(type)));
            CCodeProfileItem together;
            together.Type = type;
            together.SetStats(c.All, c.Filtered);
            ExpectBlocks(together, c);

            CCodeProfileItem allFirst;
            allFirst.Type = type;
            allFirst.SetStats(false, c.All);
            allFirst.SetStats(true, c.Filtered);
            ExpectBlocks(allFirst, c);

            CCodeProfileItem filteredFirst;
            filteredFirst.Type = type;
            filteredFirst.SetStats(true, c.Filtered);
            filteredFirst.SetStats(false, c.All);
            ExpectBlocks(filteredFirst, c);
        }
    }
}

TEST(CodeProfileItemStats, EveryCaseAfterEveryOther)
{
    // A row that goes from one pair of blocks to the next (live statistics, filters set and
    // removed) always reads back the latest pair, whether its blocks were the same before or
    // not.
    for (CP_ITEM_TYPE type : {CP_ITEM_INSTRUCTION, CP_ITEM_LINE}) {
        for (const CASE &from : Cases()) {
            for (const CASE &to : Cases()) {
                SCOPED_TRACE(std::string(from.Name) + " -> " + to.Name + " type " +
                             std::to_string(int(type)));
                CCodeProfileItem row;
                row.Type = type;
                row.SetStats(from.All, from.Filtered);
                row.SetStats(false, to.All);
                row.SetStats(true, to.Filtered);
                ExpectBlocks(row, to);
            }
        }
    }
}

} // namespace
