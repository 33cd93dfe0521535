// Code-line analysis: the split of functions at their data (literal pools), the source
// lines and line blocks of a range, checked against objdump's disassembly and decoded
// line table; the size limit, the not-ready core and the cache drop.

#include "ElfTestSupport.h"
#include "ObjdumpCoreLink.h"

#include "foundation/Log.h"
#include "program/model/CodeLineAnalysis.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SourceFileQueries.h"

#include <gtest/gtest.h>

#include <QMutexLocker>

#include <map>
#include <sstream>
#include <tuple>

namespace {

using ObjdumpTest::CObjdumpCoreLink;
using ObjdumpTest::LINE_SEQUENCE;

class CodeLineAnalysisFixture : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override { Open(GetParam()); }
    void TearDown() override
    {
        ObjdumpTest::ResetModel();
        m_link.reset();
    }
    void Open(const std::string &path)
    {
        ObjdumpTest::ResetModel();
        m_link = std::make_unique<CObjdumpCoreLink>(path);
        ASSERT_TRUE(m_link->Loaded()) << path;
        ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0) << path;
        m_sequences = ObjdumpTest::ReadDecodedLines(path);
    }
    std::string NameOf(I32 fileNo) const
    {
        return ObjdumpTest::BaseName(ELF_GetSrcFilePath(U32(fileNo)).toStdString());
    }

    std::unique_ptr<CObjdumpCoreLink> m_link;
    std::vector<LINE_SEQUENCE> m_sequences;
};

std::string Describe(const QAddrRanges &ranges)
{
    std::ostringstream text;
    text << std::hex;
    for (const CAddrRange &range : ranges)
        text << " [0x" << range.start << ", 0x" << range.End() << ")";
    return text.str();
}

// The non-code pieces of every function are objdump's data areas inside it (literal
// pools); a function that is all code has none.
TEST_P(CodeLineAnalysisFixture, NonCodePiecesAreTheDataAreasOfEachFunction)
{
    int withData = 0;
    for (const auto &[start, size] : m_link->Functions()) {
        if (size == 0)
            continue;
        const CAddrRange function(start, size);
        QAddrRanges expected;
        for (const CAddrRange &data : m_link->DataRanges()) {
            const U64 from = std::max(data.start, function.start), to = std::min(data.End(), function.End());
            if (from < to)
                expected.append(CAddrRange(from, to - from));
        }
        withData += !expected.isEmpty();
        const QAddrRanges pieces = ELF_GetNonCodePieces(function);
        ASSERT_EQ(pieces, expected) << std::hex << "function 0x" << start << ": ours" << Describe(pieces)
                                    << ", objdump" << Describe(expected);
    }
    if (GetParam().find("cm3_demo.elf") != std::string::npos) {
        EXPECT_GT(withData, 0) << "the -O0 ARM demo has literal pools";
    }
}

// One walk record per line with the line's first address in the function and the span
// up to the end of its last block, and the blocks of each line, as objdump's
// instructions and line rows give them: each instruction takes the line of gdb's row
// in effect (a statement row that starts a statement stays ahead of the rows after it
// at its address; the line before it when the row has none), data ends a block.
TEST_P(CodeLineAnalysisFixture, LinesAndBlocksOfEachFunctionFollowTheLineTable)
{
    typedef std::pair<std::string, int> LINE;
    const std::vector<ObjdumpTest::LINE_SEQUENCE> sequences = ObjdumpTest::WithLineZeroContinued(m_sequences);
    int linesInTwoBlocks = 0, functions = 0;
    std::ostringstream report;
    int differing = 0;
    for (const auto &[start, size] : m_link->Functions()) {
        if (size == 0)
            continue;
        // Code without line information at its entry (library assembly) is no function
        // of the line table's; the model may give it the line before it.
        if (!ObjdumpTest::RowInEffect(m_sequences, start))
            continue;
        const U64 end = start + size;
        // The walk's units: instructions with their line, data areas with none.
        std::map<U64, LINE> units;
        LINE previous;
        for (auto it = m_link->Insts().lower_bound(start); it != m_link->Insts().end() && it->first < end;
             ++it)
            units[it->first] = LINE();
        for (const CAddrRange &data : m_link->DataRanges())
            if (data.start < end && data.End() > start)
                units[std::max(data.start, start)] = LINE{"", -1};
        for (auto &[address, line] : units) {
            if (line.second == -1) {
                line = LINE();
            } else {
                const ObjdumpTest::LINE_ROW *row = ObjdumpTest::StatementRowInEffect(sequences, address);
                line = row && row->Line > 0 ? LINE{row->File, row->Line} : previous;
            }
            previous = line;
        }
        // Blocks: runs of one line.
        std::vector<std::pair<LINE, CAddrRange>> blocks;
        LINE current;
        for (const auto &[address, line] : units) {
            if (line == current)
                continue;
            if (!blocks.empty() && blocks.back().second.size == 0 && blocks.back().first == current)
                blocks.back().second.size = address - blocks.back().second.start;
            if (line.second > 0)
                blocks.push_back({line, CAddrRange(address, 0)});
            current = line;
        }
        if (!blocks.empty() && blocks.back().second.size == 0 && blocks.back().first == current)
            blocks.back().second.size = end - blocks.back().second.start;
        std::vector<std::tuple<LINE, U64, U64>> expected;
        std::map<LINE, size_t> recordOf;
        std::map<LINE, QAddrRanges> blocksOf;
        for (const auto &[line, block] : blocks) {
            blocksOf[line].append(block);
            auto known = recordOf.find(line);
            if (known == recordOf.end()) {
                recordOf[line] = expected.size();
                expected.emplace_back(line, block.start, block.size);
            } else {
                std::get<2>(expected[known->second]) = block.End() - std::get<1>(expected[known->second]);
            }
        }

        const ELF_SRC_LINE_RECORDS records = ELF_GetRangeSrcLines(CAddrRange(start, size));
        std::vector<std::tuple<LINE, U64, U64>> ours;
        for (const ELF_SRC_LINE_RECORD &record : records)
            ours.emplace_back(LINE{NameOf(record.Loc.FileNo), record.Loc.Line}, record.Start, record.Span);
        ++functions;
        if (ours != expected && ++differing <= 5) {
            report << std::hex << "  function 0x" << start << ":";
            for (const auto &[line, first, span] : ours)
                report << " " << line.first << ":" << std::dec << line.second << std::hex << "@" << first
                       << "+" << span;
            report << "\n   objdump:";
            for (const auto &[line, first, span] : expected)
                report << " " << line.first << ":" << std::dec << line.second << std::hex << "@" << first
                       << "+" << span;
            report << std::dec << "\n";
            continue;
        }
        for (const ELF_SRC_LINE_RECORD &record : records) {
            const QAddrRanges lineBlocks = ELF_GetSrcLineBlocksInRange(record.Loc, CAddrRange(start, size));
            const QAddrRanges &expectedBlocks = blocksOf[LINE{NameOf(record.Loc.FileNo), record.Loc.Line}];
            ASSERT_EQ(lineBlocks, expectedBlocks)
                << std::hex << "function 0x" << start << std::dec << " line " << record.Loc.Line << ":"
                << Describe(lineBlocks) << " |" << Describe(expectedBlocks);
            linesInTwoBlocks += lineBlocks.size() >= 2;
        }
        // The one-walk form gives the same runs, each with its line.
        std::vector<std::pair<LINE, CAddrRange>> runs;
        for (const ELF_SRC_LINE_RECORD &run : ELF_GetRangeLineRuns(CAddrRange(start, size)))
            runs.push_back({LINE{NameOf(run.Loc.FileNo), run.Loc.Line}, run.Range()});
        ASSERT_EQ(runs, blocks) << std::hex << "function 0x" << start;
    }
    EXPECT_GT(functions, 0);
    EXPECT_EQ(differing, 0) << differing << " of " << functions << " functions differ\n" << report.str();
    if (GetParam().find("cm3_demo.elf") != std::string::npos) {
        EXPECT_GT(linesInTwoBlocks, 0) << "loops at -O0 give lines in two blocks";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodeLineAnalysisFixture, ::testing::ValuesIn(ObjdumpTest::CFixtures()),
                         ElfTest::FixtureTestName);

// ---- Limits, the core's state and the caches, on the -O0 ARM demo --------------------------------

QStringList g_logged;

void CaptureLog(const QString &text, MSG_FLAGS)
{
    g_logged.append(text);
}

class CodeLineAnalysisEdges : public CodeLineAnalysisFixture
{
protected:
    void SetUp() override
    {
        Open(ElfTest::TargetPath("cm3_demo.elf"));
        g_logged.clear();
        LOG_SetConsoleSink(CaptureLog);
        for (const auto &[start, size] : m_link->Functions())
            if (size && (m_function.size == 0 || size > m_function.size))
                m_function = CAddrRange(start, size);
        ASSERT_NE(m_function.size, 0u);
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        CodeLineAnalysisFixture::TearDown();
    }
    int LoggedWith(const QString &text) const
    {
        int count = 0;
        for (const QString &line : g_logged)
            count += line.contains(text);
        return count;
    }

    CAddrRange m_function;
};

TEST_F(CodeLineAnalysisEdges, RangesAboveTheSizeLimitAreNotWalked)
{
    const CAddrRange huge(m_function.start, 12000000);
    const QString hex = QString::number(huge.start, 16).toUpper();
    EXPECT_TRUE(ELF_GetRangeSrcLines(huge).isEmpty());
    EXPECT_EQ(LoggedWith("Size of function @ 0x" + hex + " exceeds limit for source line count analysis"), 1);
    EXPECT_TRUE(ELF_GetSrcLineBlocksInRange(CSrcLoc(), huge).isEmpty());
    EXPECT_EQ(LoggedWith("Size of function @ 0x" + hex + " exceeds limit for instruction count analysis"), 1);
    EXPECT_EQ(ELF_SplitRangeAtData(huge), QAddrRanges{huge});
    EXPECT_EQ(LoggedWith("Size of symbol @ 0x" + hex + " exceeds limit for source line count analysis"), 1);
    // At the limit itself the range is split.
    g_logged.clear();
    ELF_SplitRangeAtData(CAddrRange(m_function.start, ELF_CODE_LINE_ANALYSIS_LIMIT));
    EXPECT_EQ(LoggedWith("exceeds limit"), 0);
}

TEST_F(CodeLineAnalysisEdges, WithoutAReadyCoreNothingIsWalkedAndDroppedCachesRecount)
{
    const U32 lines = ELF_GetRangeCodeLineCount(m_function);
    ASSERT_GT(lines, 0u);
    EXPECT_EQ(ELF_GetRangeCodeLines(m_function), ELF_GetRangeSrcLines(m_function));
    const CSrcLoc first = ELF_GetRangeSrcLines(m_function).first().Loc;
    ASSERT_FALSE(ELF_GetSrcLineInstsInRange(first, m_function).isEmpty());

    m_link->SetReady(false);
    EXPECT_TRUE(ELF_GetRangeSrcLines(m_function).isEmpty());
    EXPECT_TRUE(ELF_GetSrcLineBlocksInRange(first, m_function).isEmpty());
    EXPECT_TRUE(ELF_GetInstAddrsFromAddr(m_function.start).isEmpty());
    EXPECT_TRUE(ELF_GetSrcLineInstAddrs(first).isEmpty());
    // The cached answers stay until the caches are dropped.
    EXPECT_EQ(ELF_GetRangeCodeLineCount(m_function), lines);
    ELF_DropPluginCaches();
    EXPECT_EQ(ELF_GetRangeCodeLineCount(m_function), 0u);
    EXPECT_TRUE(ELF_GetSrcLineInstsInRange(first, m_function).isEmpty());
    EXPECT_TRUE(ELF_GetRangesCodeLines({m_function}).isEmpty());
    m_link->SetReady(true);
    ELF_DropPluginCaches();
    EXPECT_EQ(ELF_GetRangeCodeLineCount(m_function), lines);
}

TEST_F(CodeLineAnalysisEdges, SymbolAddressIndexAndAddressKinds)
{
    std::vector<U64> addresses;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        addresses = ElfModel().SymbolLists.ElfSymAddrs;
    }
    ASSERT_GE(addresses.size(), 2u);
    EXPECT_EQ(ELF_FindElfSymAddrIndex(addresses.back() + 1), -1);
    EXPECT_EQ(ELF_FindElfSymAddrIndex(addresses.back()), I32(addresses.size() - 1));
    EXPECT_EQ(ELF_FindElfSymAddrIndex(addresses[1]), 1);
    if (addresses[1] - addresses[0] > 1) {
        EXPECT_EQ(ELF_FindElfSymAddrIndex(addresses[1] - 1), 0);
    }
    if (addresses[0] > 0) {
        EXPECT_EQ(ELF_FindElfSymAddrIndex(addresses[0] - 1), -1);
    }

    // A literal pool is data; a line's first address starts its line; the second
    // instruction of a multi-instruction line is neither.
    ASSERT_FALSE(m_link->DataRanges().empty());
    EXPECT_EQ(ELF_ClassifyCodeAddr(m_link->DataRanges().front().start), 1);
    int starts = 0, others = 0;
    for (const auto &[address, length] : m_link->Insts()) {
        const CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(address);
        if (!loc.IsValid())
            continue;
        const int kind = ELF_ClassifyCodeAddr(address);
        ASSERT_EQ(kind, ELF_GetSrcLocAddr(loc) == address ? 0 : -1) << std::hex << address;
        (kind == 0 ? starts : others) += 1;
    }
    EXPECT_GT(starts, 0);
    EXPECT_GT(others, 0);

    ObjdumpTest::ResetModel();
    EXPECT_EQ(ELF_FindElfSymAddrIndex(0x100), -1);
    EXPECT_EQ(ELF_SplitRangeAtData(CAddrRange(0x100, 8)), QAddrRanges{CAddrRange(0x100, 8)});
}

} // namespace
