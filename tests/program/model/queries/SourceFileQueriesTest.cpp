// Source-file queries and code statistics against nm, addr2line and objdump, the
// exists test and aliases, and cache keys that must not collide.

#include "ElfTestSupport.h"
#include "ObjdumpCoreLink.h"
#include "common/ChildProcess.h"

#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <libdwarf/dwarf.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using ObjdumpTest::CObjdumpCoreLink;

class SourceFileQueriesFixture : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        ObjdumpTest::ResetModel();
        m_link = std::make_unique<CObjdumpCoreLink>(GetParam());
        ASSERT_TRUE(m_link->Loaded()) << GetParam();
        ASSERT_EQ(ELF_Open(QString::fromStdString(GetParam())), 0) << GetParam();
        std::map<std::string, int> names;
        for (U32 fileNo : ELF_GetSrcFileNumbers())
            ++names[NameOf(fileNo)];
        for (U32 fileNo : ELF_GetSrcFileNumbers())
            if (names[NameOf(fileNo)] == 1)
                m_files[NameOf(fileNo)] = fileNo;
    }
    void TearDown() override
    {
        ObjdumpTest::ResetModel();
        m_link.reset();
    }
    static std::string NameOf(U32 fileNo)
    {
        return ObjdumpTest::BaseName(ELF_GetSrcFilePath(fileNo).toStdString());
    }

    std::unique_ptr<CObjdumpCoreLink> m_link;
    std::map<std::string, U32> m_files; // our files whose file name no other shares
};

std::string DescribeRanges(const QAddrRanges &ranges)
{
    std::ostringstream text;
    text << std::hex;
    for (const CAddrRange &range : ranges)
        text << " [0x" << range.start << ", 0x" << range.End() << ")";
    return text.str();
}

// The code size of a C source file is the sum of the nm sizes of its functions: the
// symbol-table functions (aliases once, overlapping entry points merged) whose first
// instruction the line table (objdump's decoded rows) places in that file: the first
// statement row at the function's address, its opening line. Optimised code inlines at a
// function's start, and the rows of the inlined code follow at the same address: the
// last of them names the header (queue_init's critical section from port.h), not the
// function's file. (addr2line misreads some DWARF 5 file entries.)
TEST_P(SourceFileQueriesFixture, CodeSizeIsTheSumOfTheNmSizesOfTheFilesFunctions)
{
    const std::string path = GetParam();
    telvo_test::ChildResult nm =
        telvo_test::runChild({ElfTest::ToolFor(path, "nm"), "-S", "--defined-only", path}, 60000);
    ASSERT_EQ(nm.exitCode, 0);
    std::map<U64, U64> sizes; // function start -> nm size
    std::istringstream lines(nm.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, size, type;
        if (!(fields >> address >> size >> type) || size.size() != address.size())
            continue;
        const U64 start = std::stoull(address, nullptr, 16) & ~1ull;
        if (m_link->Functions().count(start))
            sizes[start] = std::max<U64>(sizes[start], std::stoull(size, nullptr, 16));
    }
    ASSERT_FALSE(sizes.empty());
    const std::vector<ObjdumpTest::LINE_SEQUENCE> sequences = ObjdumpTest::ReadDecodedLines(path);
    // Entry points inside another function (library assembly) overlap it: their
    // ranges count once.
    std::map<std::string, QAddrRanges> functionsOf;
    const bool anyStatement = ObjdumpTest::AnyStatementRow(sequences);
    auto firstRowAt = [&](U64 address) -> const ObjdumpTest::LINE_ROW * {
        for (const ObjdumpTest::LINE_SEQUENCE &sequence : sequences)
            for (const ObjdumpTest::LINE_ROW &row : sequence.Rows)
                if (row.Address == address && (row.Statement || !anyStatement) && address < sequence.End)
                    return &row;
        return ObjdumpTest::RowInEffect(sequences, address);
    };
    for (const auto &[start, size] : sizes)
        if (const ObjdumpTest::LINE_ROW *row = firstRowAt(start))
            functionsOf[row->File].append(CAddrRange(start, size));
    std::map<std::string, U64> expected;
    for (auto &[file, ranges] : functionsOf) {
        Util::MergeAddrRanges(ranges, 0);
        for (const CAddrRange &range : ranges)
            expected[file] += range.size;
    }
    std::ostringstream report;
    int differing = 0;
    for (const auto &[name, fileNo] : m_files) {
        // Assembly units carry no function entries in their debug information; C
        // sources only.
        if (name.size() > 2 && (name.substr(name.size() - 2) == ".S" || name.substr(name.size() - 2) == ".s"))
            continue;
        const U64 ours = ELF_GetSrcFileCodeSize(fileNo);
        const U64 theirs = expected.count(name) ? expected[name] : 0;
        if (ours != theirs && ++differing <= 10)
            report << "  " << name << ": ours " << ours << ", nm " << theirs << "\n";
        EXPECT_EQ(ELF_GetSrcFileCodeSize(fileNo), ours) << "served again from the cache";
    }
    EXPECT_EQ(differing, 0) << report.str();
}

// Files and their ranges: numbers and paths agree, every path finds its number, the
// function ranges lie in the file's ranges and cover them, the derived lists leave the
// file's own ranges alone, and instruction and line counts follow objdump.
TEST_P(SourceFileQueriesFixture, FilesRangesAndCounts)
{
    const QStringList paths = ELF_GetSrcFilePaths();
    const QList<U32> numbers = ELF_GetSrcFileNumbers();
    ASSERT_EQ(paths.size(), numbers.size());
    ASSERT_FALSE(numbers.isEmpty());
    std::map<U32, QAddrRanges> before;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(paths[i], ELF_GetSrcFilePath(numbers[i]));
        EXPECT_EQ(ELF_GetSrcFileNumber(paths[i]), I32(numbers[i])) << paths[i].toStdString();
        EXPECT_EQ(ELF_SrcFileExists(numbers[i]), QFileInfo(paths[i]).isFile()) << paths[i].toStdString();
        before[numbers[i]] = ELF_GetSrcFileAddrRanges(numbers[i]);
    }
    const std::vector<ObjdumpTest::LINE_SEQUENCE> sequences =
        ObjdumpTest::WithLineZeroContinued(ObjdumpTest::ReadDecodedLines(GetParam()));
    for (U32 fileNo : numbers) {
        const QAddrRanges ranges = ELF_GetSrcFileAddrRanges(fileNo);
        const QAddrRanges functions = ELF_GetSrcFileFuncRanges(fileNo);
        for (qsizetype i = 0; i < functions.size(); ++i) {
            EXPECT_NE(functions[i].size, 0u);
            if (i) {
                EXPECT_LE(functions[i - 1].start, functions[i].start);
            }
            EXPECT_TRUE(Util::SubtractAddrRanges({functions[i]}, ranges).isEmpty())
                << "a function outside its file";
        }
        // The file's ranges are made of its functions, so nothing is left outside them.
        EXPECT_TRUE(ELF_GetSrcFileNonFuncRanges(fileNo).isEmpty());
        const CAddrRange extent = ELF_GetSrcFileAddrRange(fileNo);
        if (ranges.isEmpty()) {
            EXPECT_EQ(extent, CAddrRange(0, 0));
            continue;
        }
        EXPECT_EQ(extent, CAddrRange(ranges.first().start, ranges.last().End() - ranges.first().start));

        // Instructions: objdump's in the ranges, and per function on the GUI thread.
        U32 instructions = 0;
        for (const CAddrRange &range : ranges)
            for (auto it = m_link->Insts().lower_bound(range.start);
                 it != m_link->Insts().end() && it->first < range.End(); ++it)
                ++instructions;
        EXPECT_EQ(ELF_GetSrcFileInstCount(fileNo), instructions);
        for (ELF_SYM_HANDLE function : ELF_GetSrcFileFuncs(fileNo)) {
            if (ELF_GetSymTag(function) == DW_TAG_inlined_subroutine)
                continue;
            const CAddrRange range = ELF_GetSymAddrRange(function);
            const U32 count = ELF_GetFuncInstCount(function);
            EXPECT_EQ(count, U32(std::distance(m_link->Insts().lower_bound(range.start),
                                               m_link->Insts().lower_bound(range.End()))));
            U32 fromOtherThread = 1;
            std::thread([&] { fromOtherThread = ELF_GetFuncInstCount(function); }).join();
            EXPECT_EQ(fromOtherThread, 0u);
        }

        // Lines with code: the distinct lines of gdb's rows in effect at objdump's
        // instructions in the ranges (an instruction without a line continues the one
        // before it).
        std::set<std::pair<std::string, int>> lines;
        for (const CAddrRange &range : ranges) {
            std::pair<std::string, int> previous;
            for (auto it = m_link->Insts().lower_bound(range.start);
                 it != m_link->Insts().end() && it->first < range.End(); ++it) {
                const ObjdumpTest::LINE_ROW *row = ObjdumpTest::StatementRowInEffect(sequences, it->first);
                if (row && row->Line > 0)
                    previous = {row->File, row->Line};
                if (previous.second > 0)
                    lines.insert(previous);
            }
        }
        EXPECT_EQ(ELF_GetSrcFileCodeLineCount(fileNo), U32(lines.size()))
            << NameOf(fileNo) << DescribeRanges(ranges);
        EXPECT_EQ(ELF_GetSrcFileCodeLineCount(fileNo), ELF_GetRangesCodeLineCount(ranges));
    }
    for (U32 fileNo : numbers)
        EXPECT_EQ(ELF_GetSrcFileAddrRanges(fileNo), before[fileNo])
            << "derived lists changed a file's ranges";
    // Every entry of the function list, in order.
    EXPECT_EQ(ELF_GetFuncRanges().size(), ElfModel().FunctionTables.Functions.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SourceFileQueriesFixture, ::testing::ValuesIn(ObjdumpTest::CFixtures()),
                         ElfTest::FixtureTestName);

// Two ranges whose 32-bit keys of old collided ((start x 31 + end) alike) get their own
// lines, and a list of one range shares the range's answer.
TEST(SourceFileQueries, CacheKeysOfRangesDoNotCollide)
{
    ObjdumpTest::ResetModel();
    const std::string path = ElfTest::TargetPath("cm3_demo.elf");
    CObjdumpCoreLink link(path);
    ASSERT_TRUE(link.Loaded());
    ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
    CAddrRange function;
    for (const auto &[start, size] : link.Functions())
        if (size > 96 && size > function.size)
            function = CAddrRange(start, size);
    ASSERT_GT(function.size, 96u);
    const CAddrRange shifted(function.start + 2, function.size - 64);
    const U32 oldKey = U32(function.start) * 31 + U32(function.End()) + 22103;
    ASSERT_EQ(U32(shifted.start) * 31 + U32(shifted.End()) + 22103, oldKey);

    const ELF_SRC_LINE_RECORDS whole = ELF_GetRangeCodeLines(function);
    const ELF_SRC_LINE_RECORDS part = ELF_GetRangeCodeLines(shifted);
    EXPECT_EQ(whole, ELF_GetRangeSrcLines(function));
    EXPECT_EQ(part, ELF_GetRangeSrcLines(shifted));
    EXPECT_NE(whole, part);
    EXPECT_EQ(ELF_GetRangeCodeLineCount(shifted), U32(part.size()));
    EXPECT_EQ(ELF_GetRangesCodeLines({function}), whole);
    // The two overlap: each line counts once.
    std::set<std::pair<I32, I32>> distinct;
    for (const ELF_SRC_LINE_RECORD &record : ELF_GetRangesSrcLines({function, shifted}))
        distinct.insert({record.Loc.FileNo, record.Loc.Line});
    EXPECT_EQ(ELF_GetRangesCodeLineCount({function, shifted}), U32(distinct.size()));
    EXPECT_EQ(ELF_GetRangesCodeLines({function, shifted}).size(), part.size() + whole.size());
    const CSrcLoc line = whole.first().Loc;
    EXPECT_EQ(ELF_GetSrcLineInstsInRange(line, function), ELF_GetSrcLineBlocksInRange(line, function));
    EXPECT_EQ(ELF_GetSrcLineInstsInRange(line, shifted), ELF_GetSrcLineBlocksInRange(line, shifted));
    ObjdumpTest::ResetModel();
}

// Every per-file query answers an unknown file number with its empty answer.
TEST(SourceFileQueries, UnknownFileNumbersGiveEmptyAnswers)
{
    ObjdumpTest::ResetModel();
    ELF_AddSrcFile("/src/known.c");
    const U32 unknown = ELF_GetFileNo("/src/unknown.c");
    EXPECT_TRUE(ELF_GetSrcFilePath(unknown).isEmpty());
    EXPECT_FALSE(ELF_SrcFileExists(unknown));
    EXPECT_TRUE(ELF_GetSrcFileFuncs(unknown).isEmpty());
    EXPECT_EQ(ELF_GetSrcFileAddrRange(unknown), CAddrRange(0, 0));
    EXPECT_TRUE(ELF_GetSrcFileAddrRanges(unknown).isEmpty());
    EXPECT_TRUE(ELF_GetSrcFileFuncRanges(unknown).isEmpty());
    EXPECT_TRUE(ELF_GetSrcFileNonFuncRanges(unknown).isEmpty());
    EXPECT_EQ(ELF_GetSrcFileCodeSize(unknown), 0u);
    EXPECT_EQ(ELF_GetSrcFileInstCount(unknown), 0u);
    EXPECT_EQ(ELF_GetSrcFileCodeLineCount(unknown), 0u);
    EXPECT_EQ(ELF_GetSrcFileNumber(""), -1);
    EXPECT_EQ(ELF_GetSrcFileNumber("/elsewhere/other.c"), -1);
    EXPECT_EQ(ELF_GetSrcFileNumber("/elsewhere/KNOWN.C"), I32(ELF_GetFileNo("/src/known.c")))
        << "by file name";
    EXPECT_EQ(ELF_GetFuncInstCount(0), 0u);
    ObjdumpTest::ResetModel();
}

// A missing file found elsewhere: its number answers for the found path and it exists
// from then on; a file that exists at its own path takes no alias, and one found
// missing stays missing until the program closes.
TEST(SourceFileQueries, AliasesOfMissingFiles)
{
    ObjdumpTest::ResetModel();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("gone/lost.c");
    const QString found = dir.filePath("found/lost_copy.c");
    const QString present = dir.filePath("here.c");
    const QString later = dir.filePath("later.c");
    for (const QString &file : {found, present}) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    for (const QString &file : {missing, present, later})
        ELF_AddSrcFile(file.toUtf8().constData());
    const U32 missingNo = ELF_GetFileNoOfPath(missing);
    const U32 presentNo = ELF_GetFileNoOfPath(present);

    EXPECT_FALSE(ELF_SrcFileExists(missingNo));
    EXPECT_TRUE(ELF_SrcFileExists(presentNo));
    EXPECT_EQ(ELF_GetSrcFileNumber(found), -1);

    ELF_SetSrcFileAlias(missing, found);
    EXPECT_TRUE(ELF_SrcFileExists(missingNo));
    EXPECT_EQ(ELF_GetSrcFileNumber(found), I32(missingNo));
    EXPECT_EQ(ELF_GetSrcFileNumber(missing), I32(missingNo));

    const QString elsewhere = dir.filePath("found/elsewhere_copy.c");
    ELF_SetSrcFileAlias(present, elsewhere);
    EXPECT_EQ(ELF_GetSrcFileNumber(elsewhere), -1) << "a file that exists takes no alias";
    ELF_SetSrcFileAlias("", found);
    ELF_SetSrcFileAlias(missing, "");

    const U32 laterNo = ELF_GetFileNoOfPath(later);
    EXPECT_FALSE(ELF_SrcFileExists(laterNo));
    QFile create(later);
    ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    create.close();
    EXPECT_FALSE(ELF_SrcFileExists(laterNo)) << "kept until the program closes";
    ObjdumpTest::ResetModel();
}

} // namespace
