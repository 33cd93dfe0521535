// Source-file numbering and the line-table mapping of the program model, checked
// against addr2line, objdump and the line rows themselves.

#include "ElfTestSupport.h"
#include "FunctionSymbols.h"
#include "ObjdumpCoreLink.h"
#include "common/ChildProcess.h"
#include "common/GdbLineTable.h"

#include "foundation/VFile.h"
#include "program/model/LineMapBuilders.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/elf/ElfApi.h"

#include <gtest/gtest.h>

#include <QMultiHash>
#include <QMutexLocker>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace {

void ResetSourceLinesModel()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_Close();
    ElfTest::CloseAll();
    ElfModel() = ELF_MODEL();
}

class ModelSourceFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetSourceLinesModel(); }
    void TearDown() override { ResetSourceLinesModel(); }
};

TEST_F(ModelSourceFilesTest, FormsOfOnePathShareANumberAndCaseMakesAnother)
{
    ELF_AddSrcFile("src/Main.c");
    U32 number = ELF_GetFileNo("src/Main.c");
    for (const char *form : {"src\\Main.c", "src/./Main.c", "src//Main.c", "lib/../src/Main.c"}) {
        EXPECT_EQ(ELF_GetFileNo(form), number) << form;
    }
    ELF_AddSrcFile("src\\Main.c");
    EXPECT_EQ(ELF_GetSrcFilePath(number), QString("src/Main.c")) << "the first form registered stays";
    EXPECT_EQ(ELF_GetFileNoOfPath(QStringLiteral("src/./Main.c")), number);

    // Paths keep their case on this platform: main.c next to Main.c is another file.
    U32 lower = ELF_GetFileNo("src/main.c");
    EXPECT_NE(lower, number);
    EXPECT_TRUE(ELF_IsKnownFileNo(number));
    EXPECT_FALSE(ELF_IsKnownFileNo(lower)) << "numbered by a query, never registered";
    EXPECT_EQ(ELF_GetFileNo(nullptr), ELF_GetFileNo(""));
}

TEST_F(ModelSourceFilesTest, CollidingHashesGetDistinctNumbersInRegistrationOrder)
{
    // djb2("az") == djb2("bY"), and djb2("a{") is one more.
    const char *paths[] = {"az", "bY", "a{"};
    std::vector<U32> first;
    for (const char *path : paths) {
        ELF_AddSrcFile(path);
        first.push_back(ELF_GetFileNo(path));
    }
    EXPECT_EQ(std::set<U32>(first.begin(), first.end()).size(), 3u);
    EXPECT_EQ(first[1], first[0] + 1);
    EXPECT_EQ(first[2], first[0] + 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ELF_GetSrcFilePath(first[i]), QString(paths[i]));
    }
    // Another raw form of the second path finds its number, not the first path's.
    EXPECT_EQ(ELF_GetFileNo("./bY"), first[1]);

    // The same registrations after a reset give the same numbers.
    ResetSourceLinesModel();
    for (int i = 0; i < 3; ++i) {
        ELF_AddSrcFile(paths[i]);
        EXPECT_EQ(ELF_GetFileNo(paths[i]), first[i]);
    }
}

TEST_F(ModelSourceFilesTest, NumbersThatMeanNoFileAreNeverHandedOut)
{
    // These two hash to 0 and to all ones, which a source location reads as "no file".
    U32 zero = ELF_GetFileNo("f7683412t2");
    U32 ones = ELF_GetFileNo("f7683412t1");
    EXPECT_NE(zero, 0u);
    EXPECT_NE(zero, ~0u);
    EXPECT_NE(ones, 0u);
    EXPECT_NE(ones, ~0u);
    EXPECT_NE(zero, ones);
}

TEST_F(ModelSourceFilesTest, FileNamesAndLookupByName)
{
    ELF_AddSrcFile("/work/a/main.c");
    ELF_AddSrcFile("/work/b/Main.c");
    ELF_AddSrcFile("/work/util.h");
    EXPECT_EQ(ELF_FindFileNoByName("Main.c"), I32(ELF_GetFileNo("/work/b/Main.c"))) << "exact case first";
    EXPECT_EQ(ELF_FindFileNoByName("main.c"), I32(ELF_GetFileNo("/work/a/main.c")));
    EXPECT_EQ(ELF_FindFileNoByName("MAIN.C"), I32(ELF_GetFileNo("/work/a/main.c"))) << "registered first";
    EXPECT_EQ(ELF_FindFileNoByName("UTIL.H"), I32(ELF_GetFileNo("/work/util.h")));
    EXPECT_EQ(ELF_FindFileNoByName("other.c"), -1);
    ELF_GetFileNo("/work/other.c"); // numbered but not registered
    EXPECT_EQ(ELF_FindFileNoByName("other.c"), -1);

    EXPECT_EQ(ELF_GetCachedFileName("dir\\sub/File.C"), QString("File.C"));
    EXPECT_EQ(ELF_GetCachedFileName("plain"), QString("plain"));
}

// ---- Against the fixtures -------------------------------------------------------

struct OracleLoc
{
    std::string File;
    int Line; // 0 when addr2line prints "?" or 0
};

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// addr2line's chain (innermost first) for each address, in batches on the command line.
std::map<U64, std::vector<OracleLoc>> Addr2Line(const std::string &tool, const std::string &path,
                                                const std::vector<U64> &addresses)
{
    std::map<U64, std::vector<OracleLoc>> chains;
    const size_t batch = 4000;
    for (size_t from = 0; from < addresses.size(); from += batch) {
        std::vector<std::string> argv = {tool, "-i", "-a", "-e", path};
        for (size_t i = from; i < std::min(addresses.size(), from + batch); ++i) {
            char text[32];
            snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(addresses[i]));
            argv.push_back(text);
        }
        telvo_test::ChildResult result = telvo_test::runChild(argv, 120000);
        U64 current = 0;
        for (std::string line : Lines(result.out)) {
            if (line.rfind("0x", 0) == 0) {
                current = std::stoull(line, nullptr, 16);
                chains[current];
                continue;
            }
            size_t discriminator = line.find(" (discriminator");
            if (discriminator != std::string::npos)
                line.erase(discriminator);
            size_t colon = line.rfind(':');
            if (colon == std::string::npos)
                continue;
            OracleLoc loc{line.substr(0, colon), std::atoi(line.c_str() + colon + 1)};
            chains[current].push_back(loc);
        }
    }
    return chains;
}

bool SameFile(const QString &ours, const std::string &oracle)
{
    QString theirs = VFile::CleanPath(QString::fromStdString(oracle));
    if (!VFile::IsRelativePath(theirs))
        return ours == theirs;
    return ours == theirs || ours.endsWith(QLatin1Char('/') + theirs);
}

class ModelLineMappingTest : public ::testing::TestWithParam<std::string>
{
protected:
    // Function symbols as the core layer has them: Thumb bit 0 cleared.
    void SetUp() override
    {
        ResetSourceLinesModel();
        m_instAlign = ELFAPI_GetInstAlign();
        ELFAPI_SetInstAlign(2);
    }
    void TearDown() override
    {
        ResetSourceLinesModel();
        ELFAPI_SetInstAlign(m_instAlign);
    }
    U32 m_instAlign = 1;
};

// Every instruction start that objdump shows gets addr2line's file and line as its
// first source location (the innermost one where code was inlined), except where a
// statement row shares its address with later rows of other lines: addr2line takes
// the last row there, gdb (whose rule the model follows) the statement row, and gdb
// decides.
TEST_P(ModelLineMappingTest, FirstLocationAtEveryInstructionMatchesAddr2line)
{
    const std::string &path = GetParam();
    ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0) << path;
    // --gc-sections leaves the line rows of discarded functions at address 0, over real
    // code and the padding between functions, and addr2line and gdb name those lines there:
    // an instruction start that no sized function symbol (readelf) holds is left out.
    const std::vector<ElfTest::FunctionSymbol> symbols = ElfTest::FunctionSymbols(path);
    std::vector<U64> starts;
    for (U64 start : ObjdumpTest::InstructionStarts(path))
        if (!ElfTest::SymbolsAt(symbols, start).empty())
            starts.push_back(start);
    ASSERT_FALSE(starts.empty()) << path;
    std::map<U64, std::vector<OracleLoc>> chains =
        Addr2Line(ElfTest::ToolFor(path, "addr2line"), path, starts);
    ASSERT_EQ(chains.size(), std::set<U64>(starts.begin(), starts.end()).size()) << path;

    auto matches = [](const CSrcLoc &ours, const std::vector<OracleLoc> &chain) {
        const OracleLoc &inner = chain.front();
        if (inner.Line == 0) // code of no line: none, or our row's file with the line before it
            return !ours.IsValid() || SameFile(ELF_GetSrcFilePath(U32(ours.FileNo)), inner.File);
        return ours.IsValid() && SameFile(ELF_GetSrcFilePath(U32(ours.FileNo)), inner.File) &&
               inner.Line == ours.Line;
    };
    // Code without debug information that only a discarded function's rows cover (lld leaves
    // them at their old offsets from 0): the tools answer from those rows, but the address has
    // no line, and the model must give none.
    const std::vector<ObjdumpTest::LINE_SEQUENCE> kept = ObjdumpTest::ReadDecodedLines(path);
    int compared = 0;
    std::vector<U64> differing;
    for (const auto &[address, chain] : chains) {
        if (!ObjdumpTest::RowInEffect(kept, address)) {
            EXPECT_FALSE(ELF_GetFirstSrcLocAtAddr(address).IsValid())
                << std::hex << "0x" << address << " has a line only in discarded rows";
            continue;
        }
        // Where addr2line knows no unit for the address (assembly units of the C
        // library) it prints "??" although the line table covers it: no answer to check.
        if (chain.empty() || chain.front().File == "??")
            continue;
        ++compared;
        if (!matches(ELF_GetFirstSrcLocAtAddr(address), chain))
            differing.push_back(address);
    }
    // binutils 2.40 reads some DWARF 5 file entries off by one (a row of file 1 shown
    // with file 0's name, past the end of that file). Where it differs, LLVM's reader
    // has the last word when it is installed.
    std::map<U64, std::vector<OracleLoc>> second;
    std::string llvm = telvo_test::findProgram("llvm-addr2line-14");
    if (!differing.empty() && !llvm.empty())
        second = Addr2Line(llvm, path, differing);
    std::vector<U64> remaining;
    for (U64 address : differing)
        if (second[address].empty() || !matches(ELF_GetFirstSrcLocAtAddr(address), second[address]))
            remaining.push_back(address);
    std::map<U64, OracleLoc> gdbLines;
    for (const auto &[address, line] : telvo_test::GdbLinesAt(path, remaining))
        gdbLines[address] = OracleLoc{line.first, line.second};
    int mismatches = 0;
    std::ostringstream report;
    for (U64 address : remaining) {
        const std::vector<OracleLoc> &chain = chains[address];
        CSrcLoc ours = ELF_GetFirstSrcLocAtAddr(address);
        auto gdbLine = gdbLines.find(address);
        if (gdbLine != gdbLines.end() && matches(ours, {gdbLine->second}))
            continue;
        if (++mismatches <= 12) {
            report << std::hex << "  0x" << address << std::dec << ": ours "
                   << ELF_GetSrcFilePath(U32(ours.FileNo)).toStdString() << ":" << ours.Line << ", addr2line "
                   << (chain.empty() ? "-" : chain.front().File + ":" + std::to_string(chain.front().Line))
                   << ", gdb "
                   << (gdbLine == gdbLines.end()
                           ? "-"
                           : gdbLine->second.File + ":" + std::to_string(gdbLine->second.Line))
                   << "\n";
        }
    }
    EXPECT_EQ(mismatches, 0) << path << ": " << mismatches << " of " << compared << " addresses differ\n"
                             << report.str();
}

// The line address list holds each distinct address of the rows the mapping takes
// (statement rows when there are any; no end-of-sequence row), and the previous and
// next line address are the neighbours in that list.
TEST_P(ModelLineMappingTest, LineAddressesFollowTheRows)
{
    const std::string &path = GetParam();
    ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0) << path;
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    // The model gives its rows back once its tables hold them: the rows come from a
    // file of their own.
    ElfTest::OpenElfFile rowFile(path, true);
    ASSERT_NE(rowFile.File, nullptr) << path;
    const ELF_FILE *file = rowFile.File;
    U32 count = ELFAPI_GetFileSrcLineCount(file);
    // Rows of sequences from the first function or the first code section on are mapped.
    U64 lowest = model.SymbolLists.LowestFuncAddr;
    for (U32 i = 0; i < ELFAPI_GetSectionCount(file); ++i) {
        U32 flags = ELFAPI_GetSectionFlags(file, i);
        if ((flags & SHF_ALLOC) && (flags & SHF_EXECINSTR) && ELFAPI_GetSectionSize(file, i))
            lowest = std::min(lowest, ELFAPI_GetSectionAddr(file, i));
    }
    bool statementsOnly = false;
    for (U32 i = 0; i < count; ++i)
        statementsOnly = statementsOnly || (ELFAPI_GetSrcLineRow(file, i)->Flags & ELF_LINE_STATEMENT);
    std::set<U64> expected, sequenceEnds, rowStarts;
    // A sequence that starts below the code (at 0, where --gc-sections leaves the
    // functions it drops) is discarded whole, as gdb and addr2line discard it.
    bool discarded = false, sequenceOpen = false;
    for (U32 i = 0; i < count; ++i) {
        const ELF_SRC_LINE_ROW *row = ELFAPI_GetSrcLineRow(file, i);
        if (!sequenceOpen)
            discarded = row->Address < lowest;
        sequenceOpen = !(row->Flags & ELF_LINE_END_SEQUENCE);
        if (discarded)
            continue;
        if (row->Flags & ELF_LINE_END_SEQUENCE) {
            sequenceEnds.insert(row->Address);
            continue;
        }
        rowStarts.insert(row->Address);
        if (!statementsOnly || (row->Flags & ELF_LINE_STATEMENT))
            expected.insert(row->Address);
    }
    std::vector<U64> lineAddrs(model.LineMap.LineAddrs.begin(), model.LineMap.LineAddrs.end());
    // Call sites of inlined code add entries only at addresses the rows already map.
    EXPECT_EQ(std::set<U64>(lineAddrs.begin(), lineAddrs.end()), expected) << path;
    EXPECT_TRUE(std::is_sorted(lineAddrs.begin(), lineAddrs.end()));
    EXPECT_EQ(std::set<U64>(lineAddrs.begin(), lineAddrs.end()).size(), lineAddrs.size());

    // An address where a sequence ends and no row starts is not mapped.
    for (U64 end : sequenceEnds) {
        if (!rowStarts.count(end)) {
            EXPECT_FALSE(ElfLineMap_HasAddr(end)) << std::hex << end;
        }
    }

    if (lineAddrs.size() >= 2) {
        U64 first = lineAddrs.front(), second = lineAddrs[1], last = lineAddrs.back();
        EXPECT_EQ(ELF_GetPrevLineAddr(first), ~0ull);
        EXPECT_EQ(ELF_GetNextLineAddr(first), second);
        EXPECT_EQ(ELF_GetPrevLineAddr(second), first);
        if (second - first > 1) {
            EXPECT_EQ(ELF_GetPrevLineAddr(first + 1), first);
            EXPECT_EQ(ELF_GetNextLineAddr(first + 1), second);
        }
        EXPECT_EQ(ELF_GetNextLineAddr(last), ~0ull);
        EXPECT_EQ(ELF_GetPrevLineAddr(last + 1), last);
    }
    // Between two line addresses, an address has a source line where objdump's decoded
    // table has a row of a line in effect, and shares the entries of the lower line
    // address when both lie in one sequence.
    const std::vector<ObjdumpTest::LINE_SEQUENCE> sequences =
        ObjdumpTest::WithLineZeroContinued(ObjdumpTest::ReadDecodedLines(path));
    ASSERT_FALSE(sequences.empty()) << path;
    const std::vector<ElfTest::FunctionSymbol> symbols = ElfTest::FunctionSymbols(path);
    auto sequenceOf = [&sequences](U64 address) -> const ObjdumpTest::LINE_SEQUENCE * {
        for (const ObjdumpTest::LINE_SEQUENCE &sequence : sequences)
            if (!sequence.Rows.empty() && sequence.Rows.front().Address <= address && address < sequence.End)
                return &sequence;
        return nullptr;
    };
    for (size_t i = 0; i + 1 < lineAddrs.size(); ++i) {
        const U64 below = lineAddrs[i], inside = below + 2;
        if (lineAddrs[i + 1] - below < 4)
            continue;
        const ObjdumpTest::LINE_ROW *row = ObjdumpTest::StatementRowInEffect(sequences, inside);
        if (!row) {
            ASSERT_FALSE(ELF_HasSrcLineAtAddr(inside)) << std::hex << inside;
            ASSERT_TRUE(ELF_GetSrcLocsNearAddr(inside).isEmpty()) << std::hex << inside;
            continue;
        }
        if (row->Line == 0)
            continue; // a line-0 row after another file: no line, which the first test checks
        if (ElfTest::SymbolsAt(symbols, inside).empty())
            continue; // a discarded function's row at 0 over padding (--gc-sections)
        ASSERT_TRUE(ELF_HasSrcLineAtAddr(inside)) << std::hex << inside;
        const QList<CSrcLoc> near = ELF_GetSrcLocsNearAddr(inside);
        const ObjdumpTest::LINE_SEQUENCE *sequence = sequenceOf(inside);
        if (sequence && sequence->Rows.front().Address <= below) {
            for (const CSrcLoc &loc : ElfLineMap_LocsAtAddr(below)) {
                ASSERT_TRUE(near.contains(loc)) << std::hex << inside << " lacks an entry of " << below;
            }
        }
    }

    // Every line address is in its file's lowest..highest range and answers for it; it
    // has a source line unless gdb's row there has none (line 0 after another file).
    for (U64 address : lineAddrs) {
        I32 fileNo = ELF_GetSrcFileAtAddr(address);
        ASSERT_NE(fileNo, -1) << std::hex << address;
        U64 lowest = ~0ull, highest = 0;
        EXPECT_TRUE(ElfLineMap_FileAddrBounds(fileNo, &lowest, &highest)) << std::hex << address;
        EXPECT_LE(lowest, address);
        EXPECT_GE(highest, address);
        const ObjdumpTest::LINE_ROW *row = ObjdumpTest::StatementRowInEffect(sequences, address);
        EXPECT_EQ(ELF_HasSrcLineAtAddr(address), row && row->Line > 0) << std::hex << address;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ModelLineMappingTest, ::testing::ValuesIn(ElfTest::ProgramFixtures()),
                         ElfTest::FixtureTestName);

// ---- The maps against Qt's multi-hashes -------------------------------------------------

// Feeds the same rows and call sites to the model's maps and to multi-hashes, which
// give several values of one key newest first, as the queries were written against.
class LineMapOracle
{
public:
    QMultiHash<U64, CSrcLoc> AddrMap;
    QMultiHash<ELF_LINE_KEY, ELF_LINE_MAP_ENTRY> LineMap;

    void AddRow(U64 address, const CSrcLoc &loc)
    {
        for (const CSrcLoc &held : AddrMap.values(address))
            if (held.FileNo == loc.FileNo && held.Line == loc.Line)
                return;
        Add(address, loc);
    }
    void Add(U64 address, const CSrcLoc &loc)
    {
        AddrMap.insert(address, loc);
        LineMap.insert(ELF_LINE_KEY{loc.FileNo, loc.Line}, ELF_LINE_MAP_ENTRY{loc, address});
    }
};

void ExpectSameAnswers(const LineMapOracle &oracle, const char *phase)
{
    SCOPED_TRACE(phase);
    EXPECT_EQ(ElfLineMap_AddrEntryCount(), size_t(oracle.AddrMap.size()));
    EXPECT_EQ(ElfLineMap_LineEntryCount(), size_t(oracle.LineMap.size()));
    for (U64 address = 0; address < 0x140; ++address) {
        EXPECT_EQ(ElfLineMap_HasAddr(address), oracle.AddrMap.contains(address)) << address;
        EXPECT_EQ(ElfLineMap_LocsAtAddr(address), oracle.AddrMap.values(address)) << address;
    }
    for (I32 fileNo : {-7, 3, 9, 12}) {
        std::set<I32> lines;
        for (auto it = oracle.LineMap.keyBegin(); it != oracle.LineMap.keyEnd(); ++it)
            if (it->FileNo == fileNo)
                lines.insert(it->Line);
        for (I32 line = -2; line < 30; ++line) {
            const QList<ELF_LINE_MAP_ENTRY> expected = oracle.LineMap.values(ELF_LINE_KEY{fileNo, line});
            const QList<ELF_LINE_MAP_ENTRY> entries = ElfLineMap_LineEntries(fileNo, line);
            ASSERT_EQ(entries.size(), expected.size()) << fileNo << ":" << line;
            for (qsizetype i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(entries[i].Loc, expected[i].Loc) << fileNo << ":" << line << " #" << i;
                EXPECT_EQ(entries[i].Address, expected[i].Address) << fileNo << ":" << line << " #" << i;
            }
            EXPECT_EQ(ElfLineMap_HasLine(fileNo, line), lines.count(line) != 0);
            // The nearest lines with code at or above / at or below, within 5.
            auto up = lines.lower_bound(line);
            I32 found = 0;
            const bool hasUp = up != lines.end() && *up <= line + 5;
            EXPECT_EQ(ElfLineMap_FindLine(fileNo, line, I64(line) + 5, false, &found), hasUp) << line;
            if (hasUp) {
                EXPECT_EQ(found, *up) << line;
            }
            auto down = lines.upper_bound(line);
            const bool hasDown = down != lines.begin() && *std::prev(down) >= line - 5;
            EXPECT_EQ(ElfLineMap_FindLine(fileNo, I64(line) - 5, line, true, &found), hasDown) << line;
            if (hasDown) {
                EXPECT_EQ(found, *std::prev(down)) << line;
            }
            const std::vector<I32> ofFile = ElfLineMap_LinesOfFile(fileNo, line, line + 6);
            EXPECT_EQ(ofFile, std::vector<I32>(lines.lower_bound(line), lines.upper_bound(line + 6))) << line;
        }
    }
}

// Repeated lines at one address (the first stays), call sites at line addresses:
// every lookup gives the multi-hashes' values in their order, while call sites are
// being added and after they are merged in. Rows in ascending address order are
// mapped as they come; the first row that goes back turns the build to sorting all.
struct ROW_ORDER_CASE
{
    const char *Name;
    U64 (*AddressOfRow)(int i);
};

void PrintTo(const ROW_ORDER_CASE &rowOrder, std::ostream *out)
{
    *out << rowOrder.Name;
}

class ModelLineMapStore : public ::testing::TestWithParam<ROW_ORDER_CASE>
{
};

const ROW_ORDER_CASE ROW_ORDERS[] = {
    {"Ascending", [](int i) { return 0x20 + U64(i) / 12; }},
    // Ascending runs with jumps back, as sequences of several units give.
    {"RunsWithJumpsBack",
     [](int i) { return i % 700 < 350 ? 0x20 + U64(i % 350) / 3 : 0x100 - U64(i % 350) / 12; }},
    // One sequence placed below the others comes last, as a start-up section does.
    {"LastRunBelow", [](int i) { return i < 2700 ? 0x60 + U64(i) / 14 : 0x50 + U64(i - 2700) / 8; }},
};

TEST_P(ModelLineMapStore, AnswersAsMultiHashesDoInTheirOrder)
{
    ResetSourceLinesModel();
    QMutexLocker locker(&ELF_ModelMutex);
    LineMapOracle oracle;
    std::vector<ELF_LINE_MAP_ENTRY> rows;
    U32 state = 12345;
    auto next = [&state](U32 range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    const I32 files[] = {-7, 3, 9};
    for (int i = 0; i < 3000; ++i) {
        const U64 address = GetParam().AddressOfRow(i);
        const CSrcLoc loc(files[next(3)], I32(next(25)), I32(next(3)));
        rows.push_back(ELF_LINE_MAP_ENTRY{loc, address});
        oracle.AddRow(address, loc);
    }
    ElfLineMap_Build(rows);
    ExpectSameAnswers(oracle, "rows");

    const std::vector<U64> lineAddrs(ElfModel().LineMap.LineAddrs.begin(),
                                     ElfModel().LineMap.LineAddrs.end());
    ASSERT_FALSE(lineAddrs.empty());
    for (int i = 0; i < 800; ++i) {
        const size_t index = next(U32(lineAddrs.size()));
        const CSrcLoc callSite(i % 2 ? 12 : files[next(3)], I32(next(25)), 0);
        ElfLineMap_AddCallSite(index, callSite);
        oracle.Add(lineAddrs[index], callSite);
    }
    ExpectSameAnswers(oracle, "call sites pending");
    ElfLineMap_MergeCallSites();
    ExpectSameAnswers(oracle, "call sites merged");

    // Bounds of a file: its rows' addresses, call sites not counted.
    std::map<I32, std::pair<U64, U64>> bounds;
    for (const ELF_LINE_MAP_ENTRY &row : rows) {
        auto [it, added] = bounds.emplace(row.Loc.FileNo, std::make_pair(row.Address, row.Address));
        it->second.first = std::min(it->second.first, row.Address);
        it->second.second = std::max(it->second.second, row.Address);
    }
    for (I32 fileNo : {-7, 3, 9, 12}) {
        U64 lowest = 1, highest = 1;
        const bool known = bounds.count(fileNo) != 0;
        EXPECT_EQ(ElfLineMap_FileAddrBounds(fileNo, &lowest, &highest), known) << fileNo;
        EXPECT_EQ(lowest, known ? bounds[fileNo].first : 0) << fileNo;
        EXPECT_EQ(highest, known ? bounds[fileNo].second : 0) << fileNo;
    }
    locker.unlock();
    ResetSourceLinesModel();
}

INSTANTIATE_TEST_SUITE_P(RowOrders, ModelLineMapStore, ::testing::ValuesIn(ROW_ORDERS),
                         [](const ::testing::TestParamInfo<ROW_ORDER_CASE> &info) {
                             return info.param.Name;
                         });

// Row addresses are held as 32-bit offsets from their sequence's start; a 64-bit
// target's sequence may span 4 GB or more. The sequences in table order:
//   E: 0x3'0000'0000 line 50; ends at 0x3'0000'0010
//   A: 0x1000 line 10, 0x1'0000'0FFF line 11 (offset 0xFFFFFFFF), 0x1'0000'1000
//      line 12 (offset 2^32), 0x2'0000'2000 line 13, 0x7'0000'0000 line 14 (not a
//      statement); ends at 0x9'0000'0000
//   F: 0x3'0000'0020 line 60; ends at 0x3'0000'0030 (A, earlier in the table, counts)
//   G: 0xA'0000'0010 line 70, 0xB'0000'0010 line 71; ends at 0xA'0000'0020, below its
//      second row, which therefore covers no code
// The row in effect at an address is the last one of the first sequence in table
// order that holds it at or below the address.
TEST(ModelLineSequences, SequencesSpanningFourGigabytesAnswerAsTheirRows)
{
    ResetSourceLinesModel();
    {
        QMutexLocker locker(&ELF_ModelMutex);
        const I32 file = 5;
        CSequenceBuilder sequences(ElfModel().LineMap, 16);
        const U64 unitE = 0x10, unitA = 0x20, unitF = 0x30, unitG = 0x40;
        sequences.AddRow(unitE, 0x3'0000'0000, CSrcLoc(file, 50, 1), true);
        sequences.EndSequence(0x3'0000'0010);
        sequences.AddRow(unitA, 0x1000, CSrcLoc(file, 10, 2), true);
        sequences.AddRow(unitA, 0x1'0000'0FFF, CSrcLoc(file, 11, 3), true);
        sequences.AddRow(unitA, 0x1'0000'1000, CSrcLoc(file, 12, 4), true);
        sequences.AddRow(unitA, 0x2'0000'2000, CSrcLoc(file, 13, 5), true);
        sequences.AddRow(unitA, 0x7'0000'0000, CSrcLoc(file, 14, 6), false);
        sequences.EndSequence(0x9'0000'0000);
        sequences.AddRow(unitF, 0x3'0000'0020, CSrcLoc(file, 60, 7), true);
        sequences.EndSequence(0x3'0000'0030);
        sequences.AddRow(unitG, 0xA'0000'0010, CSrcLoc(file, 70, 8), true);
        sequences.AddRow(unitG, 0xB'0000'0010, CSrcLoc(file, 71, 9), true);
        sequences.EndSequence(0xA'0000'0020);
        sequences.Finish();
    }
    struct CASE
    {
        U64 Address;
        I32 Line; // 0: no row in effect
        I32 Column;
        bool StatementStart; // a statement starts at exactly this address
    };
    const CASE cases[] = {
        {0xFFF, 0, 0, false},
        {0x1000, 10, 2, true},
        {0x1'0000'0FFE, 10, 2, false},
        {0x1'0000'0FFF, 11, 3, true},
        {0x1'0000'1000, 12, 4, true},
        {0x1'0000'1001, 12, 4, false},
        {0x2'0000'1FFF, 12, 4, false},
        {0x2'0000'2000, 13, 5, true},
        {0x3'0000'0000, 50, 1, true},
        {0x3'0000'000F, 50, 1, false},
        {0x3'0000'0010, 13, 5, false},
        {0x3'0000'0020, 13, 5, false},
        // Farther past its piece's start than an offset reaches.
        {0x6'FFFF'FFFF, 13, 5, false},
        {0x7'0000'0000, 14, 6, false},
        {0x8'FFFF'FFFF, 14, 6, false},
        {0x9'0000'0000, 0, 0, false},
        {0xA'0000'0010, 70, 8, true},
        {0xA'0000'001F, 70, 8, false},
        {0xA'0000'0020, 0, 0, false},
        {0xB'0000'0010, 0, 0, false},
    };
    for (const CASE &c : cases) {
        const CSrcLoc expected = c.Line ? CSrcLoc(5, c.Line, c.Column) : CSrcLoc();
        EXPECT_EQ(ELF_GetLineRowLocAtAddr(c.Address), expected) << std::hex << c.Address;
        CSrcLoc start;
        QMutexLocker locker(&ELF_ModelMutex);
        EXPECT_EQ(ELF_FindStatementStartAt(c.Address, &start), c.StatementStart) << std::hex << c.Address;
        if (c.StatementStart)
            EXPECT_EQ(start, expected) << std::hex << c.Address;
    }
    ResetSourceLinesModel();
}

// A row keeps its file as an index into the table's files and a column of 15 bits;
// a larger column, file 0 or -1 or a hashed (negative) file number keep their
// whole values, also for a row that is later replaced at its address or dropped at
// its sequence's end. The rows, all of one unit, in table order:
//   0x100 line 1 column 32767 (the largest that packs), 0x110 line 2 column 32768,
//   0x120 file 0x9ABCDEF0 line 3 column 0xFFFFFF,
//   0x130 line 4 column 50000 (not a statement), replaced by 0x130 line 5 column 3,
//   0x140 line 6 column 5 (not a statement), replaced by 0x140 line 7 column 60000,
//   0x150 file 0 line 8 column 70000, dropped by the end at 0x150;
//   0x200 file -1 line 9 column 80000 (it takes the dropped row's place),
//   0x210 line 0x7FFFFFFF column 9; end at 0x220;
//   0x300 line 10 column 1, 0x310 line 11 column 40000, 0x320 line 12 column 41000,
//   the last two dropped by the end at 0x310;
//   0x400 line 13 column 43000 (in the first dropped row's place); end at 0x410.
// Rows without a file named are of file 7; all but the two noted are statements.
TEST(ModelLineSequences, RowsWithLargeColumnsOrFileNumbersAnswerWhole)
{
    const I32 file = 7;
    const I32 hashed = I32(0x9ABCDEF0u);
    struct ROW
    {
        U64 Address;
        I32 FileNo;
        I32 Line; // 0: the end of the sequence at Address
        I32 Column;
        bool Statement;
    };
    const ROW rows[] = {
        {0x100, file, 1, 32767, true},
        {0x110, file, 2, 32768, true},
        {0x120, hashed, 3, 0xFFFFFF, true},
        {0x130, file, 4, 50000, false},
        {0x130, file, 5, 3, true},
        {0x140, file, 6, 5, false},
        {0x140, file, 7, 60000, true},
        {0x150, 0, 8, 70000, true},
        {0x150, 0, 0, 0, false},
        {0x200, -1, 9, 80000, true},
        {0x210, file, 0x7FFFFFFF, 9, true},
        {0x220, 0, 0, 0, false},
        {0x300, file, 10, 1, true},
        {0x310, file, 11, 40000, true},
        {0x320, file, 12, 41000, true},
        {0x310, 0, 0, 0, false},
        {0x400, file, 13, 43000, true},
        {0x410, 0, 0, 0, false},
    };
    ResetSourceLinesModel();
    {
        QMutexLocker locker(&ELF_ModelMutex);
        CSequenceBuilder sequences(ElfModel().LineMap, std::size(rows));
        for (const ROW &row : rows) {
            if (row.Line)
                sequences.AddRow(0x10, row.Address, CSrcLoc(row.FileNo, row.Line, row.Column), row.Statement);
            else
                sequences.EndSequence(row.Address);
        }
        sequences.Finish();
    }
    struct CASE
    {
        U64 Address;
        CSrcLoc Loc;         // none: no row in effect
        bool StatementStart; // a statement of a named file starts at exactly this address
    };
    const CASE cases[] = {
        {0xFF, CSrcLoc(), false},
        {0x100, CSrcLoc(file, 1, 32767), true},
        {0x10F, CSrcLoc(file, 1, 32767), false},
        {0x110, CSrcLoc(file, 2, 32768), true},
        {0x120, CSrcLoc(hashed, 3, 0xFFFFFF), true},
        {0x130, CSrcLoc(file, 5, 3), true},
        {0x140, CSrcLoc(file, 7, 60000), true},
        {0x14F, CSrcLoc(file, 7, 60000), false},
        {0x150, CSrcLoc(), false},
        {0x200, CSrcLoc(-1, 9, 80000), false},
        {0x20F, CSrcLoc(-1, 9, 80000), false},
        {0x210, CSrcLoc(file, 0x7FFFFFFF, 9), true},
        {0x21F, CSrcLoc(file, 0x7FFFFFFF, 9), false},
        {0x220, CSrcLoc(), false},
        {0x300, CSrcLoc(file, 10, 1), true},
        {0x30F, CSrcLoc(file, 10, 1), false},
        {0x310, CSrcLoc(), false},
        {0x320, CSrcLoc(), false},
        {0x400, CSrcLoc(file, 13, 43000), true},
        {0x410, CSrcLoc(), false},
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(ELF_GetLineRowLocAtAddr(c.Address), c.Loc) << std::hex << c.Address;
        CSrcLoc start;
        QMutexLocker locker(&ELF_ModelMutex);
        EXPECT_EQ(ELF_FindStatementStartAt(c.Address, &start), c.StatementStart) << std::hex << c.Address;
        if (c.StatementStart)
            EXPECT_EQ(start, c.Loc) << std::hex << c.Address;
    }
    ResetSourceLinesModel();
}

// A table naming more files than a row's file index reaches: row k lies at
// 0x1000 + 4k in file 100 + k, line k + 1, column k % 3 + 1, every row a statement;
// the sequence ends after the last row.
TEST(ModelLineSequences, RowsOfMoreFilesThanTheFileIndexReachesAnswerWhole)
{
    const I32 rowCount = 70000;
    auto locOf = [](I32 k) { return CSrcLoc(100 + k, k + 1, k % 3 + 1); };
    auto addressOf = [](I32 k) { return U64(0x1000 + 4 * k); };
    ResetSourceLinesModel();
    {
        QMutexLocker locker(&ELF_ModelMutex);
        CSequenceBuilder sequences(ElfModel().LineMap, rowCount);
        for (I32 k = 0; k < rowCount; ++k)
            sequences.AddRow(0x10, addressOf(k), locOf(k), true);
        sequences.EndSequence(addressOf(rowCount));
        sequences.Finish();
    }
    for (I32 k = 0; k < rowCount; ++k) {
        EXPECT_EQ(ELF_GetLineRowLocAtAddr(addressOf(k) + 3), locOf(k)) << k;
        CSrcLoc start;
        QMutexLocker locker(&ELF_ModelMutex);
        ASSERT_TRUE(ELF_FindStatementStartAt(addressOf(k), &start)) << k;
        ASSERT_EQ(start, locOf(k)) << k;
    }
    EXPECT_EQ(ELF_GetLineRowLocAtAddr(addressOf(rowCount)), CSrcLoc());
    ResetSourceLinesModel();
}

// --gc-sections leaves the line sequences of dropped functions at address 0, over the
// real Reset_Handler there: its own line is the first location at 0, as gdb gives the
// line of Reset_Handler (binutils' addr2line reads a dropped function's rows there).
TEST(ModelLineMappingGcSections, RealCodeAtAddressZeroKeepsItsLine)
{
    for (const char *name : {"gc-sections-gcc.elf", "gc-sections-clang.elf"}) {
        const std::string path = ElfTest::TargetPath(name);
        SCOPED_TRACE(path);
        const std::string gdb = telvo_test::findProgram("gdb-multiarch");
        ASSERT_FALSE(gdb.empty()) << "gdb-multiarch is not installed (scripts/setup installs it)";
        const telvo_test::ChildResult result =
            telvo_test::runChild({gdb, "-batch", "-nx", "-iex", "set debuginfod enabled off", "-ex",
                                  "info line Reset_Handler", path},
                                 60000);
        // Line 36 of "/path/libgcc_calls.c" starts at address 0x0 <Reset_Handler> and ends ...
        ASSERT_EQ(result.out.rfind("Line ", 0), 0u) << result.out;
        ASSERT_NE(result.out.find("starts at address 0x0 "), std::string::npos) << result.out;
        const int line = std::atoi(result.out.c_str() + 5);
        ResetSourceLinesModel();
        ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
        const CSrcLoc first = ELF_GetFirstSrcLocAtAddr(0);
        EXPECT_EQ(first.Line, line);
        EXPECT_TRUE(ELF_GetSrcFilePath(U32(first.FileNo)).endsWith("libgcc_calls.c"));
        EXPECT_EQ(ELF_GetSrcLocAddr(first), 0u);
        ResetSourceLinesModel();
    }
}

// Relative unit names are joined to the unit's compilation directory, and every
// file of the line rows is registered under the number its rows map to.
TEST(ModelSourceFilesFixture, UnitPathsAreJoinedAndRowFilesRegistered)
{
    ResetSourceLinesModel();
    std::string path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf");
    ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
    {
        QMutexLocker locker(&ELF_ModelMutex);
        I32 mainFile = ELF_FindFileNoByName("main.c");
        ASSERT_NE(mainFile, -1);
        QString mainPath = ELF_GetSrcFilePath(U32(mainFile));
        EXPECT_FALSE(VFile::IsRelativePath(mainPath)) << mainPath.toStdString();
        EXPECT_TRUE(mainPath.endsWith("/c-corpus/main.c")) << mainPath.toStdString();

        QString relative = "main.c";
        EXPECT_TRUE(ELF_JoinCompDir(0, relative));
        EXPECT_FALSE(VFile::IsRelativePath(relative));
        QString absolute = "/abs/x.c";
        EXPECT_FALSE(ELF_JoinCompDir(0, absolute));
        EXPECT_EQ(absolute, QString("/abs/x.c"));

        // The model's own rows are given back once its tables hold them.
        EXPECT_EQ(ELFAPI_GetFileSrcLineCount(ELFAPI_GetProgramFile()), 0u);
        ElfTest::OpenElfFile rowFile(path, true);
        ASSERT_NE(rowFile.File, nullptr);
        const U32 n = ELFAPI_GetFileSrcLineCount(rowFile.File);
        ASSERT_GT(n, 0u);
        for (U32 i = 0; i < n; ++i) {
            ELF_SRC_LINE row = {};
            ASSERT_EQ(ELFAPI_GetSrcLine(rowFile.File, i, &row), 0);
            ASSERT_TRUE(ELF_IsKnownFileNo(ELF_GetFileNo(row.FilePath)));
        }
    }
    ResetSourceLinesModel();
}

} // namespace
