// Address and source-line queries against gdb's "info line", objdump's decoded line
// table and objdump's disassembly, and their answers without a program.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"
#include "ObjdumpCoreLink.h"
#include "common/ChildProcess.h"

#include "program/model/ModelLineMapping.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <span>
#include <sstream>

namespace {

using ObjdumpTest::CObjdumpCoreLink;
using ObjdumpTest::LINE_SEQUENCE;

// Our source files whose file-name part no other of our files shares (objdump names
// rows by file name): file name -> file number.
std::map<std::string, U32> FilesByUniqueName()
{
    std::map<std::string, std::vector<U32>> byName;
    for (U32 fileNo : ELF_GetSrcFileNumbers())
        byName[ObjdumpTest::BaseName(ELF_GetSrcFilePath(fileNo).toStdString())].push_back(fileNo);
    std::map<std::string, U32> unique;
    for (const auto &[name, numbers] : byName)
        if (numbers.size() == 1)
            unique[name] = numbers.front();
    return unique;
}

// The lines with code per file name: the statement rows in code sections (every row
// when the table marks none as a statement), line 0 left out.
std::map<std::string, std::set<int>> CodeLinesByFile(const std::vector<LINE_SEQUENCE> &sequences,
                                                     const CObjdumpCoreLink &link)
{
    bool anyStatement = false;
    for (const LINE_SEQUENCE &sequence : sequences)
        for (const ObjdumpTest::LINE_ROW &row : sequence.Rows)
            anyStatement = anyStatement || row.Statement;
    std::map<std::string, std::set<int>> lines;
    for (const LINE_SEQUENCE &sequence : sequences)
        for (const ObjdumpTest::LINE_ROW &row : sequence.Rows)
            if (row.Line > 0 && (row.Statement || !anyStatement) && link.InCode(row.Address))
                lines[row.File].insert(row.Line);
    return lines;
}

// The addresses of each (file name, line): its statement rows in code sections; a row
// of line 0 continues the line of the row before it in the same file.
std::map<std::pair<std::string, int>, std::set<U64>>
AddressesByLine(const std::vector<LINE_SEQUENCE> &sequences, const CObjdumpCoreLink &link)
{
    bool anyStatement = false;
    for (const LINE_SEQUENCE &sequence : sequences)
        for (const ObjdumpTest::LINE_ROW &row : sequence.Rows)
            anyStatement = anyStatement || row.Statement;
    std::map<std::pair<std::string, int>, std::set<U64>> addresses;
    for (const LINE_SEQUENCE &sequence : sequences) {
        std::string previousFile;
        int previousLine = 0;
        for (const ObjdumpTest::LINE_ROW &row : sequence.Rows) {
            const int line = row.Line == 0 && row.File == previousFile ? previousLine : row.Line;
            previousFile = row.File;
            previousLine = line;
            if ((row.Statement || !anyStatement) && line > 0 && link.InCode(row.Address))
                addresses[{row.File, line}].insert(row.Address);
        }
    }
    return addresses;
}

bool IsUnoptimised(const std::string &fixture)
{
    const std::string name = ObjdumpTest::BaseName(fixture);
    return name.find("-O2") == std::string::npos &&
           (name.find("-O0") != std::string::npos || name.rfind("cm3_demo", 0) == 0 ||
            name.rfind("rv32_demo", 0) == 0);
}

// The inlined instances with a call line, as llvm-dwarfdump lists them (none, with a
// failure, when it cannot read the file).
std::vector<const DwarfOracle::Entry *> InlinedInstances(const std::string &path)
{
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    EXPECT_TRUE(dump->Ok) << dump->Error;
    std::vector<const DwarfOracle::Entry *> instances;
    for (const DwarfOracle::Entry &entry : dump->Entries)
        if (entry.Tag == "DW_TAG_inlined_subroutine" && entry.Has("DW_AT_call_line"))
            instances.push_back(&entry);
    return instances;
}

// The pieces of each inlined instance of kept code, by the instance's call file name and
// call line (DW_AT_call_file, DW_AT_call_line; DW_AT_low_pc and DW_AT_high_pc or
// DW_AT_ranges). Instances of functions the linker discarded (their outermost function's
// code at 0, where the kept table has no code) are left out.
std::multimap<std::pair<std::string, int>, std::pair<U64, U64>>
LiveInstancePieces(const std::string &path, const std::vector<LINE_SEQUENCE> &sequences)
{
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    const bool liveCodeAtZero = ObjdumpTest::RowInEffect(sequences, 0) != nullptr;
    auto inDiscardedFunction = [&](const DwarfOracle::Entry &entry) {
        const DwarfOracle::Entry *outer = nullptr;
        for (int at = entry.Parent; at >= 0; at = dump->Entries[size_t(at)].Parent)
            if (dump->Entries[size_t(at)].Tag == "DW_TAG_subprogram")
                outer = &dump->Entries[size_t(at)];
        if (!outer || liveCodeAtZero)
            return false;
        const std::vector<std::pair<U64, U64>> ranges = dump->CodeRangesOf(*outer);
        return !ranges.empty() && ranges.front().first == 0;
    };
    std::multimap<std::pair<std::string, int>, std::pair<U64, U64>> pieces;
    for (const DwarfOracle::Entry *instance : InlinedInstances(path)) {
        if (inDiscardedFunction(*instance))
            continue;
        const std::pair<std::string, int> key{ObjdumpTest::BaseName(instance->StringOf("DW_AT_call_file")),
                                              int(instance->NumberOf("DW_AT_call_line"))};
        for (const auto &piece : dump->CodeRangesOf(*instance))
            pieces.emplace(key, piece);
    }
    return pieces;
}

// The statement rows inside the kept instances inlined from each line: where a breakpoint
// on the call line may stop. A line starts only at a statement row, so an instance whose
// lowest piece holds code hoisted above the line (-O2 schedules an inlined body's first
// loads before a test that may skip the line) starts the line at its lowest statement row.
std::map<std::pair<std::string, int>, std::set<U64>>
CallSiteStatementRows(const std::string &path, const std::vector<LINE_SEQUENCE> &sequences,
                      const CObjdumpCoreLink &link)
{
    std::set<U64> statements;
    for (const auto &[line, addresses] : AddressesByLine(sequences, link))
        statements.insert(addresses.begin(), addresses.end());
    std::map<std::pair<std::string, int>, std::set<U64>> rows;
    for (const auto &[key, piece] : LiveInstancePieces(path, sequences))
        for (auto at = statements.lower_bound(piece.first); at != statements.end() && *at < piece.second;
             ++at)
            if (ObjdumpTest::RowInEffect(sequences, *at))
                rows[key].insert(*at);
    return rows;
}

class AddrLineQueriesFixture : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        ObjdumpTest::ResetModel();
        m_link = std::make_unique<CObjdumpCoreLink>(GetParam());
        ASSERT_TRUE(m_link->Loaded()) << GetParam();
        ASSERT_EQ(ELF_Open(QString::fromStdString(GetParam())), 0) << GetParam();
        m_sequences = ObjdumpTest::ReadDecodedLines(GetParam());
        ASSERT_FALSE(m_sequences.empty()) << GetParam();
    }
    void TearDown() override
    {
        ObjdumpTest::ResetModel();
        m_link.reset();
    }

    std::unique_ptr<CObjdumpCoreLink> m_link;
    std::vector<LINE_SEQUENCE> m_sequences;
};

// For every line with code, the address of file:line is gdb's (the lowest of the
// addresses gdb lists for it), or in optimised code the start of an instance inlined
// from that line where that comes first.
TEST_P(AddrLineQueriesFixture, LineAddressEqualsGdbInfoLine)
{
    const std::string gdb = telvo_test::findProgram("gdb-multiarch");
    ASSERT_FALSE(gdb.empty()) << "gdb-multiarch is not installed (scripts/setup installs it)";
    const std::map<std::string, std::set<int>> codeLines = CodeLinesByFile(m_sequences, *m_link);
    // One -ex per command: an error ends a command file but not the commands given on
    // the command line. Files go by their file name, which no other of ours shares.
    std::vector<std::string> argv = {gdb, "-batch", "-nx", "-iex", "set debuginfod enabled off"};
    std::vector<std::pair<U32, int>> asked;
    for (const auto &[name, fileNo] : FilesByUniqueName()) {
        auto lines = codeLines.find(name);
        if (lines == codeLines.end())
            continue;
        for (int line : lines->second) {
            argv.insert(argv.end(), {"-ex", "echo @@" + std::to_string(asked.size()) + "\\n", "-ex",
                                     "info line " + name + ":" + std::to_string(line)});
            asked.emplace_back(fileNo, line);
        }
    }
    ASSERT_FALSE(asked.empty());
    argv.push_back(GetParam());
    telvo_test::ChildResult result = telvo_test::runChild(argv, 240000);
    ASSERT_FALSE(result.timedOut);

    // Each answer: the lowest address gdb names for the line where the kept line table
    // has a row of that line. gdb 13 keeps the sequences of discarded code when their
    // unit's low address is 0 (clang's units with address ranges), so it can name an
    // address inside another function's code; the table these tests read leaves such
    // sequences out.
    std::map<std::pair<std::string, int>, std::set<U64>> rowsOfLine;
    for (const LINE_SEQUENCE &sequence : ObjdumpTest::WithLineZeroContinued(m_sequences))
        for (const ObjdumpTest::LINE_ROW &row : sequence.Rows)
            rowsOfLine[{row.File, row.Line}].insert(row.Address);
    std::map<size_t, U64> answers;
    std::set<size_t> known;  // lines gdb knows, with code of their own or not
    std::set<size_t> misled; // lines gdb answered from discarded code for some unit
    std::istringstream out(result.out);
    std::string text;
    size_t current = SIZE_MAX;
    while (std::getline(out, text)) {
        if (text.rfind("@@", 0) == 0) {
            current = std::stoul(text.substr(2));
            continue;
        }
        if (current == SIZE_MAX)
            continue;
        // "... is at address X but contains no code": at -O2 many lines have rows only at
        // addresses where another row follows (location views), which gdb keeps no
        // entry for; it names a neighbour. A line gdb knows, but no answer to check.
        // With --gc-sections gdb also takes, for a unit, the line's lowest row even where
        // it lies in a discarded sequence at 0 (X inside no kept sequence), and loses that
        // unit's answer: the line's lowest kept statement row stands in for it below.
        if (text.find(" but contains no code") != std::string::npos) {
            known.insert(current);
            const char *noCode = " is at address 0x";
            const size_t at = text.find(noCode);
            if (at != std::string::npos &&
                !ObjdumpTest::RowInEffect(m_sequences,
                                          std::stoull(text.substr(at + strlen(noCode)), nullptr, 16)))
                misled.insert(current);
        }
        const char *marker = " starts at address 0x";
        const size_t at = text.find(marker);
        if (at == std::string::npos)
            continue;
        known.insert(current);
        const U64 address = std::stoull(text.substr(at + strlen(marker)), nullptr, 16);
        const std::string file =
            ObjdumpTest::BaseName(ELF_GetSrcFilePath(asked[current].first).toStdString());
        if (!rowsOfLine[{file, asked[current].second}].count(address))
            continue;
        auto answer = answers.find(current);
        answers[current] = answer == answers.end() ? address : std::min(answer->second, address);
    }
    // Where gdb was misled by discarded code, the line's lowest kept statement row.
    const std::map<std::pair<std::string, int>, std::set<U64>> statementRows =
        AddressesByLine(m_sequences, *m_link);
    for (size_t i : misled) {
        auto rows = statementRows.find(
            {ObjdumpTest::BaseName(ELF_GetSrcFilePath(asked[i].first).toStdString()), asked[i].second});
        if (rows == statementRows.end() || rows->second.empty())
            continue;
        auto answer = answers.find(i);
        answers[i] =
            answer == answers.end() ? *rows->second.begin() : std::min(answer->second, *rows->second.begin());
    }
    // gdb keeps one row per address, the last statement row there: a statement row that
    // another row follows at the same address (a location view, common at -O2 where an
    // inlined body starts several empty lines at one instruction) is no entry of gdb's,
    // which then names a later address of the line. The line does start there, and a
    // breakpoint there stops where it begins: such a row, lower than gdb's answer, is the
    // line's address.
    std::map<std::pair<std::string, int>, U64> sharedStarts;
    for (const LINE_SEQUENCE &sequence : ObjdumpTest::WithLineZeroContinued(m_sequences))
        for (size_t r = 0; r + 1 < sequence.Rows.size(); ++r) {
            const ObjdumpTest::LINE_ROW &row = sequence.Rows[r];
            if (!row.Statement || row.Line <= 0 || sequence.Rows[r + 1].Address != row.Address ||
                !m_link->InCode(row.Address))
                continue;
            auto known = sharedStarts.find({row.File, row.Line});
            if (known == sharedStarts.end() || row.Address < known->second)
                sharedStarts[{row.File, row.Line}] = row.Address;
        }
    for (auto &[i, address] : answers) {
        auto shared = sharedStarts.find(
            {ObjdumpTest::BaseName(ELF_GetSrcFilePath(asked[i].first).toStdString()), asked[i].second});
        if (shared != sharedStarts.end())
            address = std::min(address, shared->second);
    }
    // A line also starts where an instance inlined from it starts: the outer frame is at
    // the call line there. That is the address a breakpoint on the line takes, before the
    // line has any effect. Optimised code inlines anywhere; unoptimised code inlines
    // always-inline helpers (a critical section's entry at the start of a line), where the
    // line's first row follows the inlined body. GCC gives such a place a row of the call
    // line only in optimised code, clang never, and gdb's "info line" reads rows alone;
    // llvm-dwarfdump names the instances (CallSiteStatementRows).
    std::map<std::pair<std::string, int>, U64> callStarts;
    for (const auto &[key, rows] : CallSiteStatementRows(GetParam(), m_sequences, *m_link))
        callStarts[key] = *rows.begin();
    int compared = 0, differing = 0;
    std::ostringstream report;
    for (size_t i = 0; i < asked.size(); ++i) {
        auto answer = answers.find(i);
        if (answer == answers.end())
            continue; // gdb does not know the file by that name, or has no code for the line
        ++compared;
        const std::string file = ObjdumpTest::BaseName(ELF_GetSrcFilePath(asked[i].first).toStdString());
        auto call = callStarts.find({file, asked[i].second});
        if (call != callStarts.end())
            answer->second = std::min(answer->second, call->second);
        const U64 ours = ELF_GetSrcLocAddr(CSrcLoc(I32(asked[i].first), asked[i].second));
        if (ours != answer->second && ++differing <= 10)
            report << "  " << ELF_GetSrcFilePath(asked[i].first).toStdString() << ":" << asked[i].second
                   << std::hex << " ours 0x" << ours << ", gdb 0x" << answer->second << std::dec << "\n";
    }
    EXPECT_GT(int(known.size()), int(asked.size()) / 2) << "gdb knew too few lines";
    EXPECT_GT(compared, 0);
    EXPECT_EQ(differing, 0) << differing << " of " << compared << " lines differ\n" << report.str();
}

// The next and previous line with code are the neighbours in the decoded line table's
// set of lines of the file (the next one at most 1000 lines on); a line's addresses
// are its rows', and it is distinct when the next line with code shares none.
TEST_P(AddrLineQueriesFixture, NextAndPreviousCodeLinesFollowTheDecodedLineTable)
{
    const std::map<std::string, std::set<int>> codeLines = CodeLinesByFile(m_sequences, *m_link);
    std::map<std::pair<std::string, int>, std::set<U64>> addresses = AddressesByLine(m_sequences, *m_link);
    // Optimised code also has code at the call sites of inlined instances, which the rows
    // do not show (GCC even inlines a function into its own out-of-line copy, calling it
    // from its first line): llvm-dwarfdump names them.
    // Unoptimised code has them too where it inlines always-inline helpers: their call line
    // may have no row of its own, and a line's addresses are its rows' and those of the
    // statement rows of the code inlined from it.
    std::map<std::string, std::set<int>> callLines;
    for (const DwarfOracle::Entry *entry : InlinedInstances(GetParam())) {
        const std::string file = entry->StringOf("DW_AT_call_file");
        callLines[file.substr(file.find_last_of('/') + 1)].insert(int(entry->NumberOf("DW_AT_call_line")));
    }
    for (const auto &[key, rows] : CallSiteStatementRows(GetParam(), m_sequences, *m_link))
        addresses[key].insert(rows.begin(), rows.end());
    int checkedFiles = 0;
    for (const auto &[name, fileNo] : FilesByUniqueName()) {
        auto found = codeLines.find(name);
        if (found == codeLines.end())
            continue;
        const std::set<int> &lines = found->second;
        ++checkedFiles;
        for (int line = 0; line <= *lines.rbegin() + 2; ++line) {
            auto next = lines.upper_bound(line);
            const int expectedNext = next != lines.end() && *next - line <= 1000 ? *next : 0;
            auto below = lines.lower_bound(line);
            const int expectedPrev = below == lines.begin() ? 0 : *std::prev(below);
            const CSrcLoc loc(I32(fileNo), line, 7);
            const CSrcLoc nextLoc = ELF_GetNextCodeLine(loc);
            const CSrcLoc prevLoc = ELF_GetPrevCodeLine(loc);
            const std::set<int> &calls = callLines[name];
            const bool nextIsCall = nextLoc.Line > line &&
                                    (expectedNext == 0 || nextLoc.Line < expectedNext) &&
                                    calls.count(nextLoc.Line);
            const bool prevIsCall =
                prevLoc.Line < line && prevLoc.Line > expectedPrev && calls.count(prevLoc.Line);
            if (!nextIsCall) {
                ASSERT_EQ(nextLoc.Line, expectedNext) << name << ":" << line;
            }
            if (!prevIsCall) {
                ASSERT_EQ(prevLoc.Line, expectedPrev) << name << ":" << line;
            }
            if (expectedNext && !nextIsCall) {
                ASSERT_EQ(nextLoc, CSrcLoc(I32(fileNo), expectedNext, 0));
            }
            if (expectedPrev && !prevIsCall) {
                ASSERT_EQ(prevLoc, CSrcLoc(I32(fileNo), expectedPrev, 0));
            }
        }
        // The addresses of each line, and whether the next line with code shares one.
        // Optimised code adds the call sites of inlined code, which the rows do not show.
        for (int line : lines) {
            if (!IsUnoptimised(GetParam()))
                break;
            const std::set<U64> &own = addresses[{name, line}];
            const QList<U64> ours = ELF_GetSrcLocAddrs(CSrcLoc(I32(fileNo), line));
            ASSERT_EQ(std::vector<U64>(ours.begin(), ours.end()), std::vector<U64>(own.begin(), own.end()))
                << name << ":" << line;
            auto next = lines.upper_bound(line);
            bool shared = false;
            if (next != lines.end() && *next - line <= 1000)
                for (U64 address : addresses[{name, *next}])
                    shared = shared || own.count(address);
            EXPECT_EQ(ELF_IsSrcLineDistinct(CSrcLoc(I32(fileNo), line)), !shared) << name << ":" << line;
        }
    }
    EXPECT_GT(checkedFiles, 0);
}

// The instructions of a line are objdump's instruction starts whose line-table row is
// that line (an instruction without a line, such as padding behind a function, goes
// with the one before it) and those of the code inlined from it. Checked on unoptimised code of our own
// sources, where each line starts where its rows say; optimised code shares addresses between lines.

bool IsUnoptimisedOwnSource(const std::string &fixture, const std::string &file)
{
    static const std::set<std::string> own = {"demo.c",        "board_mps2.c",     "board_riscv.c",
                                              "start_riscv.S", "main.c",           "util.c",
                                              "util.h",        "corpus_runtime.c", "corpus_start.c"};
    return IsUnoptimised(fixture) && own.count(file);
}

// The primary source files of the units whose producer records -O0 (GCC records its options
// there): code of the shape this test judges, whatever the program's file names.
std::set<std::string> UnoptimisedUnitFiles(const std::string &path)
{
    std::set<std::string> files;
    for (const DwarfOracle::Entry &entry : DwarfOracle::Load(path)->Entries) {
        if (entry.Tag != "DW_TAG_compile_unit" && entry.Tag != "DW_TAG_partial_unit")
            continue;
        const std::string producer = entry.StringOf("DW_AT_producer") + " ";
        if (producer.find(" -O0 ") != std::string::npos)
            files.insert(ObjdumpTest::BaseName(entry.StringOf("DW_AT_name")));
    }
    return files;
}

// The instructions of each line of unoptimised code (files of our own sources in an unoptimised
// fixture, and the primary file of every unit built with -O0) are objdump's instructions in
// effect under that line's rows and in the instances inlined from it.
TEST_P(AddrLineQueriesFixture, LineInstructionsAreObjdumpsInstructionsOfTheLine)
{
    const std::set<std::string> unoptimisedUnits = UnoptimisedUnitFiles(GetParam());
    std::map<std::pair<std::string, int>, std::set<U64>> expected;
    std::pair<std::string, int> previous;
    U64 previousEnd = 0;
    for (const auto &[address, length] : m_link->Insts()) {
        const ObjdumpTest::LINE_ROW *row = ObjdumpTest::RowInEffect(m_sequences, address);
        if (row && row->Line > 0)
            previous = {row->File, row->Line};
        else if (address != previousEnd)
            previous = {};
        if (previous.second > 0)
            expected[previous].insert(address);
        previousEnd = address + length;
    }
    // The code inlined from a line (always-inline helpers at -O0) is the line's too.
    for (const auto &[key, piece] : LiveInstancePieces(GetParam(), m_sequences))
        for (auto at = m_link->Insts().lower_bound(piece.first);
             at != m_link->Insts().end() && at->first < piece.second; ++at)
            expected[key].insert(at->first);
    int lines = 0, differing = 0;
    std::ostringstream report;
    for (const auto &[name, fileNo] : FilesByUniqueName()) {
        for (const auto &[key, instructions] : expected) {
            if (key.first != name ||
                (!IsUnoptimisedOwnSource(GetParam(), name) && !unoptimisedUnits.count(name)))
                continue;
            const CSrcLoc loc(I32(fileNo), key.second);
            const QList<U64> ours = ELF_GetSrcLineInstAddrs(loc);
            const std::set<U64> oursSet(ours.begin(), ours.end());
            ASSERT_EQ(oursSet.size(), size_t(ours.size()))
                << name << ":" << key.second << " lists an address twice";
            // Every address is an instruction of objdump's.
            for (U64 address : ours)
                ASSERT_TRUE(m_link->Insts().count(address))
                    << name << ":" << key.second << std::hex << " 0x" << address;
            ++lines;
            if (oursSet != instructions && ++differing <= 10) {
                report << "  " << name << ":" << key.second << std::hex << " ours";
                for (U64 a : oursSet)
                    report << " " << a;
                report << " | objdump";
                for (U64 a : instructions)
                    report << " " << a;
                report << std::dec << "\n";
            }
        }
    }
    // A program with unoptimised units but no line judged lost its lines; one without any says
    // which property it lacks.
    if (lines == 0 && !unoptimisedUnits.empty())
        GTEST_FAIL() << "units built with -O0, but no line of theirs with code";
    if (lines == 0)
        GTEST_SKIP() << "nothing to judge: no unit whose producer records -O0 and no unoptimised file of our "
                        "own sources";
    EXPECT_EQ(differing, 0) << differing << " of " << lines << " lines differ\n" << report.str();
}

// The block from a line address runs over objdump's instructions in order (data
// skipped), starts at the address and ends before the next line starts or 256 bytes on.
TEST_P(AddrLineQueriesFixture, BlockFromALineAddressWalksObjdumpsInstructions)
{
    const std::map<U64, U32> &insts = m_link->Insts();
    std::vector<U64> lineAddrs;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        lineAddrs.assign(ElfModel().LineMap.LineAddrs.begin(), ElfModel().LineMap.LineAddrs.end());
    }
    int checked = 0;
    for (U64 start : lineAddrs) {
        if (!insts.count(start))
            continue;
        const QList<U64> block = ELF_GetInstAddrsFromAddr(start);
        ASSERT_FALSE(block.isEmpty()) << std::hex << start;
        ASSERT_EQ(block.first(), start);
        ++checked;
        for (qsizetype i = 1; i < block.size(); ++i) {
            ASSERT_LT(block[i], start + 256) << std::hex << start;
            // The next instruction of objdump's after the previous one (data skipped).
            auto previous = insts.find(block[i - 1]);
            ASSERT_NE(previous, insts.end());
            auto expectedNext = std::next(previous);
            ASSERT_NE(expectedNext, insts.end());
            ASSERT_EQ(block[i], expectedNext->first) << std::hex << start;
            ASSERT_FALSE(ELF_IsLineStartAddr(block[i])) << std::hex << start << " runs into a line start";
        }
        // It stopped at a line start or at the limit (objdump leaves zero fill out).
        auto after = std::next(insts.find(block.last()));
        if (after != insts.end() && after->first < start + 256 &&
            after->first == block.last() + insts.at(block.last())) {
            EXPECT_TRUE(ELF_IsLineStartAddr(after->first) ||
                        m_link->IsData(block.last() + insts.at(block.last())))
                << std::hex << start << " stops early at " << block.last();
        }
    }
    EXPECT_GT(checked, 0);
}

// The step-over search finds the first address from the address on (within 1000
// bytes, below the highest function) where a statement starts (gdb's reading of the
// table: a statement row that does not repeat the line before it) whose line is
// another than gdb's line at the address: where gdb's "next" stops when the code runs
// straight on. Both come from objdump's decoded table alone.
TEST_P(AddrLineQueriesFixture, NextLineStartFollowsTheDecodedLineTable)
{
    const std::map<std::string, U32> unique = FilesByUniqueName();
    const std::vector<LINE_SEQUENCE> sequences = ObjdumpTest::WithLineZeroContinued(m_sequences);
    const bool anyStatement = ObjdumpTest::AnyStatementRow(sequences);
    std::set<U64> lineAddrs;
    for (const LINE_SEQUENCE &sequence : sequences)
        for (const ObjdumpTest::LINE_ROW &row : sequence.Rows)
            if ((row.Statement || !anyStatement) && m_link->InCode(row.Address))
                lineAddrs.insert(row.Address);
    // gdb's (file name, line) at an address, line 0 where there is none; and whether a
    // statement starts right there.
    struct GDB_LINE
    {
        std::pair<std::string, int> Line;
        bool StartsHere;
    };
    std::map<U64, GDB_LINE> lineOf;
    auto lineAt = [&](U64 address) -> const GDB_LINE & {
        auto it = lineOf.find(address);
        if (it == lineOf.end()) {
            bool starts = false;
            const ObjdumpTest::LINE_ROW *row = ObjdumpTest::StatementRowInEffect(sequences, address, &starts);
            GDB_LINE line{{std::string(), 0}, row && starts && row->Address == address};
            if (row && row->Line > 0)
                line.Line = {row->File, row->Line};
            it = lineOf.emplace(address, line).first;
        }
        return it->second;
    };
    const U64 highestFunction = m_link->Functions().empty() ? 0 : m_link->Functions().rbegin()->first;
    const U32 alignment = m_link->InstAlign();
    int checked = 0;
    for (const auto &[address, length] : m_link->Insts()) {
        const std::pair<std::string, int> own = lineAt(address).Line;
        // objdump names rows by file name: lines of files that share one are left out.
        if (own.second != 0 && !unique.count(own.first))
            continue;
        U64 expected = ~0ull;
        bool ambiguous = false;
        for (auto it = lineAddrs.lower_bound(address - address % alignment);
             it != lineAddrs.end() && *it < address + 1000 && *it < highestFunction; ++it) {
            if (*it % alignment != 0)
                continue;
            const GDB_LINE &at = lineAt(*it);
            const std::pair<std::string, int> &there = at.Line;
            if (at.StartsHere && there.second != 0 && there != own) {
                ambiguous = !unique.count(there.first);
                expected = *it;
                break;
            }
        }
        if (ambiguous)
            continue;
        U64 found = ~0ull;
        const int status = ELF_FindNextLineStartAddr(address, &found);
        ASSERT_EQ(status, expected == ~0ull ? -1 : 0) << std::hex << address;
        ASSERT_EQ(found, expected) << std::hex << address;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// Stepping over lines on the model alone (no target): from every line address of
// every function of optimised C programs, the step-over search lands on an address
// whose first location is another statement; that address has a source line, and
// every query answers the same first location there; the code stepped over has one.
TEST(AddrLineQueries, StepOverNeverStaysOnTheSameStatement)
{
    for (const char *name : {"c-corpus-cm4-O2-dwarf5.elf", "c-corpus-cm4-O2-g.elf",
                             "c-corpus-clang-cm4-O2-dwarf5.elf", "c-corpus-rv32imac-O2-dwarf5.elf"}) {
        const std::string path = ElfTest::TargetPath(name);
        SCOPED_TRACE(path);
        ObjdumpTest::ResetModel();
        ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
        QMutexLocker locker(&ELF_ModelMutex);
        const ELF_MODEL &model = ElfModel();
        const std::vector<U64> lineAddrs(model.LineMap.LineAddrs.begin(), model.LineMap.LineAddrs.end());
        int steps = 0;
        for (ELF_SYM_HANDLE function : model.FunctionTables.Functions) {
            const CAddrRange range = ELF_GetSymAddrRange(function);
            for (auto it = std::lower_bound(lineAddrs.begin(), lineAddrs.end(), range.start);
                 it != lineAddrs.end() && *it < range.End(); ++it) {
                const CSrcLoc here = ELF_GetFirstSrcLocAtAddr(*it);
                ASSERT_EQ(ELF_HasSrcLineAtAddr(*it), here.IsValid()) << std::hex << *it;
                U64 next = ~0ull;
                if (ELF_FindNextLineStartAddr(*it, &next) != 0 || next >= range.End())
                    continue;
                const CSrcLoc there = ELF_GetFirstSrcLocAtAddr(next);
                ASSERT_TRUE(there.IsValid()) << std::hex << next;
                ASSERT_TRUE(ELF_HasSrcLineAtAddr(next)) << std::hex << next;
                ASSERT_FALSE(there.FileNo == here.FileNo && there.Line == here.Line)
                    << std::hex << *it << " -> " << next << std::dec << " stays on line " << here.Line;
                ASSERT_EQ(ELF_GetSrcLocsAtAddr(next).value(0), there) << std::hex << next;
                ASSERT_TRUE(ElfLineMap_AddrHasLine(next, there.FileNo, there.Line)) << std::hex << next;
                if (here.IsValid()) {
                    const U64 middle = *it + (next - *it) / 2;
                    ASSERT_TRUE(ELF_HasSrcLineAtAddr(middle)) << std::hex << middle;
                }
                ++steps;
            }
        }
        EXPECT_GT(steps, 50);
        locker.unlock();
        ObjdumpTest::ResetModel();
    }
}

// The file at an address by the whole collected list: that of the first location at
// the address, else at the line address below it, when the address lies within the
// file's bounds.
I32 SrcFileByCollectedList(U64 address)
{
    const U64 at = ElfLineMap_HasAddr(address) ? address : ELF_GetPrevLineAddr(address);
    const QList<CSrcLoc> locs = at == ~0ull ? QList<CSrcLoc>() : ELF_CollectSrcLocsAtAddr(at);
    if (locs.isEmpty())
        return -1;
    U64 lowest = 0;
    U64 highest = 0;
    ElfLineMap_FileAddrBounds(locs.first().FileNo, &lowest, &highest);
    return at < lowest || at > highest ? -1 : locs.first().FileNo;
}

// The first location and the file at an address, which model building asks for
// every function, are the first of the whole collected list, at every line address
// and the bytes around it; whether there are locations near an address is whether
// the list of them is empty.
TEST_P(AddrLineQueriesFixture, FirstLocationIsTheFirstOfTheCollectedList)
{
    std::vector<U64> lineAddrs;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        lineAddrs.assign(ElfModel().LineMap.LineAddrs.begin(), ElfModel().LineMap.LineAddrs.end());
    }
    ASSERT_FALSE(lineAddrs.empty());
    for (U64 line : lineAddrs) {
        for (U64 address : {line - 1, line, line + 1, line + 2, line + 0x100, line + 0x102}) {
            const QList<CSrcLoc> all = ELF_CollectSrcLocsAtAddr(address);
            CSrcLoc first;
            ASSERT_EQ(ELF_FindFirstSrcLocAtAddr(address, &first), !all.isEmpty()) << std::hex << address;
            if (!all.isEmpty()) {
                ASSERT_EQ(first, all.first()) << std::hex << address;
            }
            ASSERT_EQ(ELF_GetFirstSrcLocAtAddr(address), all.isEmpty() ? CSrcLoc() : all.first());
            ASSERT_EQ(ELF_GetSrcFileAtAddr(address), SrcFileByCollectedList(address)) << std::hex << address;
            ASSERT_EQ(ELF_HasSrcLocsNearAddr(address), !ELF_GetSrcLocsNearAddr(address).isEmpty())
                << std::hex << address;
        }
    }
}

// The file-function map holds each function and inlined instance under the file at
// its start, when its code has a source line (a line address inside it, or
// locations at its start), as the collected lists give them.
TEST_P(AddrLineQueriesFixture, FileFunctionMapFollowsTheCollectedLists)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    QList<ELF_SYM_HANDLE> functions = model.FunctionTables.Functions;
    const qsizetype functionCount = functions.size();
    for (const ELF_INLINE_INSTANCE &placed : model.FunctionTables.InlineExpansions)
        functions.append(placed.Instance);
    // A function whose start has a statement row goes by the first such row, its opening
    // line (the rows of code inlined at its start follow it there).
    const std::map<std::string, U32> unique = FilesByUniqueName();
    const bool anyStatement = ObjdumpTest::AnyStatementRow(m_sequences);
    std::map<U64, std::string> openingFile;
    for (const LINE_SEQUENCE &sequence : m_sequences)
        for (const ObjdumpTest::LINE_ROW &row : sequence.Rows)
            if ((row.Statement || !anyStatement) && !openingFile.count(row.Address))
                openingFile[row.Address] = row.File;
    std::map<U32, std::multiset<ELF_SYM_HANDLE>> expected;
    for (qsizetype i = 0; i < functions.size(); ++i) {
        const ELF_SYM_HANDLE function = functions[i];
        if (!function)
            continue;
        const CAddrRange range = ELF_GetSymAddrRange(function);
        const U64 next = ELF_GetNextLineAddr(range.start);
        const bool lineInside = next != ~0ull && next < range.End();
        if (!lineInside && ELF_GetSrcLocsNearAddr(range.start).isEmpty())
            continue;
        I32 fileNo = SrcFileByCollectedList(range.start);
        auto opening = i < functionCount ? openingFile.find(range.start) : openingFile.end();
        if (opening != openingFile.end() && unique.count(opening->second))
            fileNo = I32(unique.at(opening->second));
        if (fileNo != -1)
            expected[U32(fileNo)].insert(function);
    }
    std::map<U32, std::multiset<ELF_SYM_HANDLE>> mapped;
    ElfModel_EnsureFileFunctions();
    const FILE_FUNCTIONS &table = model.AddrRanges.FileFunctions;
    for (size_t i = 0; i < table.FileNos.size(); ++i)
        for (const ELF_SYM_HANDLE function : table.Of(table.FileNos[i]))
            mapped[table.FileNos[i]].insert(function);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(mapped == expected);
    // Each run holds its inlined instances first; its functions, the part the file
    // ranges read, follow them.
    for (const U32 fileNo : table.FileNos) {
        const std::span<const ELF_SYM_HANDLE> run = table.Of(fileNo);
        const std::span<const ELF_SYM_HANDLE> functionsOnly = table.FunctionsOf(fileNo);
        ASSERT_LE(functionsOnly.size(), run.size());
        const size_t instances = run.size() - functionsOnly.size();
        EXPECT_EQ(functionsOnly.data(), run.data() + instances);
        for (size_t i = 0; i < run.size(); ++i)
            EXPECT_EQ(ELF_GetSymTag(run[i]) == DW_TAG_inlined_subroutine, i < instances)
                << "file " << fileNo << " handle " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AddrLineQueriesFixture, ::testing::ValuesIn(ObjdumpTest::CFixtures()),
                         ElfTest::FixtureTestName);

// ---- Without a program, and on a line map made here -------------------------------------------

TEST(AddrLineQueries, WithoutAProgramEverythingIsEmpty)
{
    ObjdumpTest::ResetModel();
    const CSrcLoc loc(1234, 10);
    EXPECT_TRUE(ELF_GetSrcLocsAtAddr(0x100).isEmpty());
    EXPECT_EQ(ELF_GetFirstSrcLocAtAddr(0x100), CSrcLoc());
    EXPECT_EQ(ELF_GetLastSrcLocAtAddr(0x100), CSrcLoc());
    EXPECT_FALSE(ELF_HasSrcLineAtAddr(0x100));
    EXPECT_FALSE(ELF_RangeHasSrcLine(CAddrRange(0, ~0ull)));
    EXPECT_TRUE(ELF_GetSrcLocAddrs(loc).isEmpty());
    EXPECT_EQ(ELF_GetSrcLocAddr(loc), ~0ull);
    EXPECT_EQ(ELF_GetPrevLineAddr(0x100), ~0ull);
    EXPECT_EQ(ELF_GetNextLineAddr(0x100), ~0ull);
    EXPECT_FALSE(ELF_IsLineStartAddr(0x100));
    EXPECT_FALSE(ELF_IsSrcLineDistinct(loc));
    EXPECT_EQ(ELF_GetNextCodeLine(loc), CSrcLoc());
    EXPECT_EQ(ELF_GetPrevCodeLine(loc), CSrcLoc());
    EXPECT_TRUE(ELF_GetInstAddrsFromAddr(0x100).isEmpty());
    EXPECT_TRUE(ELF_GetSrcLocFirstBlockInsts(loc).isEmpty());
    EXPECT_TRUE(ELF_GetSrcLineInstAddrs(loc).isEmpty());
    U64 out = 0x55;
    EXPECT_EQ(ELF_FindNextLineStartAddr(0x100, &out), -1);
    EXPECT_EQ(out, 0x55u);
    EXPECT_EQ(ELF_GetSrcFileAtAddr(0x100), -1);
}

// Lines of a made-up file: the next line with code is found 1000 lines on but not
// 1001; the previous one from any line, however far (a damaged line number too).
TEST(AddrLineQueries, CodeLineSearchLimits)
{
    ObjdumpTest::ResetModel();
    const I32 file = 77;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        U64 address = 0x1000;
        std::vector<ELF_LINE_MAP_ENTRY> rows;
        for (int line : {10, 1010, 2011, 5000})
            rows.push_back(ELF_LINE_MAP_ENTRY{CSrcLoc(file, line), address += 4});
        ElfLineMap_Build(rows);
    }
    struct CASE
    {
        int From;
        int Next;
        int Prev;
    };
    const CASE cases[] = {
        {0, 10, 0},         {9, 10, 0},      {10, 1010, 0},      {1009, 1010, 10}, {1010, 0, 10},
        {1011, 2011, 1010}, {2011, 0, 1010}, {4000, 5000, 2011}, {5000, 0, 2011},  {INT_MAX, 0, 5000},
        {-2, 0, 0},         {-1000, 0, 0},   {-1, 10, 0},
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(ELF_GetNextCodeLine(CSrcLoc(file, c.From)).Line, c.Next) << c.From;
        EXPECT_EQ(ELF_GetPrevCodeLine(CSrcLoc(file, c.From)).Line, c.Prev) << c.From;
    }
    EXPECT_EQ(ELF_GetNextCodeLine(CSrcLoc(file + 1, 9)), CSrcLoc()) << "another file";
    ObjdumpTest::ResetModel();
}

// Rows in address order whose lines go back and forth, as a function's do: every line
// finds its addresses and the lines with code come back in order, in a file whose
// lines lie close together and in one whose lines lie far apart (the line map sorts
// the two kinds of file in different ways).
TEST(AddrLineQueries, LinesGivenOutOfOrderAreFoundByLine)
{
    ObjdumpTest::ResetModel();
    struct FILE_LINES
    {
        I32 File;
        std::vector<int> Lines;
    };
    const FILE_LINES files[] = {
        {41, {12, 10, 12, 11, 10, 15, 12, 10, 13, 11, 15, 10}},
        {42, {900000, 3, 450000, 3, 900000, 17, 2000000000, 17, 450000}},
    };
    std::map<std::pair<I32, int>, std::vector<U64>> expected;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        std::vector<ELF_LINE_MAP_ENTRY> rows;
        U64 address = 0x2000;
        for (const FILE_LINES &file : files)
            for (const int line : file.Lines) {
                address += 2;
                rows.push_back(ELF_LINE_MAP_ENTRY{CSrcLoc(file.File, line), address});
                expected[{file.File, line}].push_back(address);
            }
        ElfLineMap_Build(rows);
    }
    for (const auto &[loc, addresses] : expected) {
        const QList<U64> found = ELF_GetSrcLocAddrs(CSrcLoc(loc.first, loc.second));
        EXPECT_EQ(std::vector<U64>(found.begin(), found.end()), addresses) << loc.first << ":" << loc.second;
    }
    for (const FILE_LINES &file : files) {
        const std::set<int> lines(file.Lines.begin(), file.Lines.end());
        std::vector<int> downwards;
        for (CSrcLoc at = ELF_GetPrevCodeLine(CSrcLoc(file.File, INT_MAX)); at.IsValid();
             at = ELF_GetPrevCodeLine(at))
            downwards.push_back(at.Line);
        EXPECT_EQ(downwards, std::vector<int>(lines.rbegin(), lines.rend())) << "file " << file.File;
    }
    ObjdumpTest::ResetModel();
}

} // namespace
