// Source-line rows and macro definitions against llvm-dwarfdump over the fixtures
// (GCC DWARF 2 to 5, clang DWARF 4 and 5, the -g3 builds) and $TELVO_EXTRA_ELF_DIR.

#include "ElfTestSupport.h"

#include "program/model/ModelLineMapping.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/reader/dwarf/DwarfMacros.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include "common/ChildProcess.h"
#include "common/GdbLineTable.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the reader's line rows and macro defines by parsing the text that llvm-dwarfdump prints
// for the same ELF file and comparing both lists. Line tables are keyed by their offset in
// .debug_line, and a unit's DW_AT_stmt_list leads from the reader's rows to the oracle's table,
// where rows are compared by position. Macro defines are compared as sorted (text, line) pairs.
// Further tests cover how file numbers 0 and 1 resolve to names, with addr2line, gdb or
// llvm-symbolizer as the reference, and rerun the line worker on an open file. That rerun appends
// to the file's row list, so it has to come after the checks on the original rows.
const int LINES_ORACLE_TIMEOUT_MS = 60000;

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed run
// the caller still gets whatever output there was, which is why the comparing tests first assert
// that the parsed result is not empty.
std::string Dwarfdump(const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv = {"llvm-dwarfdump-14"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    telvo_test::ChildResult result = telvo_test::runChild(argv, LINES_ORACLE_TIMEOUT_MS);
    EXPECT_TRUE(result.started && !result.timedOut) << "llvm-dwarfdump did not run";
    return result.out;
}

// Without a slash the path comes back unchanged: "/src/a.c" and "a.c" both give "a.c", so names
// recorded with different directories can be compared.
std::string BaseName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that cannot be opened counts as not having the section. Index 0 and above means found; a
// negative index means absent.
bool HasSection(const std::string &path, const char *name)
{
    ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
    if (!file)
        return false;
    bool has = ELFAPI_FindSectionByName(file, name) >= 0;
    ELFAPI_Close(file);
    return has;
}

// Also supplies the parameters of SourceLinesOracle, so it runs before the first test does and
// must not rely on anything a test sets up.
std::vector<std::string> FixturesWith(const char *section)
{
    std::vector<std::string> paths;
    for (const std::string &path : ElfTest::ProgramFixtures())
        if (HasSection(path, section))
            paths.push_back(path);
    return paths;
}

// ---- The oracle's line tables ----------------------------------------------

struct LINE_ORACLE_ROW
{
    unsigned long long Address;
    long Line, Column, File;
    bool Statement, EndSequence;
};

struct ORACLE_TABLE
{
    // A map and not a vector, because numbering starts at 0 in DWARF 5 tables and at 1 in older
    // ones; the key is the number as printed.
    std::map<long, std::string> Files; // file number -> name
    std::vector<LINE_ORACLE_ROW> Rows;
};

// One pass over the plain dump, with the current table and the last file number as state. The key
// is the table's offset in .debug_line, the value that StatementList reads from a unit.
std::map<unsigned long long, ORACLE_TABLE> ParseLineTables(const std::string &text)
{
    std::map<unsigned long long, ORACLE_TABLE> tables;
    // Stays valid while further tables are added, since inserting into a std::map does not move
    // its elements.
    ORACLE_TABLE *table = nullptr;
    long fileNumber = -1;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("debug_line[", 0) == 0) {
            // Skips the 11 characters of "debug_line["; base 16 accepts the 0x prefix and parsing
            // stops at the bracket, so "debug_line[0x0000004c]" gives 0x4c.
            table = &tables[std::stoull(line.substr(11), nullptr, 16)];
            continue;
        }
        if (!table)
            continue;
        if (line.rfind("file_names[", 0) == 0) {
            // The number is padded with blanks, which stol skips: "file_names[  1]:" gives 1. The
            // name follows on a later line, so the number is kept until then.
            fileNumber = std::stol(line.substr(11));
            continue;
        }
        size_t name = line.find("name: \"");
        if (fileNumber >= 0 && name != std::string::npos && line.find("dir_index") == std::string::npos) {
            // Searching from the end finds the closing quote even if the name itself holds one.
            // The 7 below is the length of the prefix up to and including the opening quote.
            size_t end = line.rfind('"');
            table->Files[fileNumber] = line.substr(name + 7, end - name - 7);
            continue;
        }
        // Rows are expected at the margin, as the plain dump prints them. The verbose dump indents
        // them, so its output cannot be passed here.
        if (line.rfind("0x", 0) == 0) {
            std::istringstream fields(line);
            LINE_ORACLE_ROW row = {};
            std::string address;
            long isa = 0, discriminator = 0;
            // The address is read as a string because a decimal extraction of "0x8000" would stop
            // after the 0. The isa and discriminator columns are read but not kept.
            fields >> address >> row.Line >> row.Column >> row.File >> isa >> discriminator;
            row.Address = std::stoull(address, nullptr, 16);
            row.Statement = line.find(" is_stmt") != std::string::npos;
            row.EndSequence = line.find(" end_sequence") != std::string::npos;
            table->Rows.push_back(row);
        }
    }
    return tables;
}

// DW_AT_stmt_list of a unit, read through the file's library handle.
bool StatementList(ELF_FILE *file, U64 unitOffset, unsigned long long *offset)
{
    // The handle is obtained from the file and is not released here, unlike the entry and the
    // attribute made from it below. On a false return *offset is left untouched.
    Dwarf_Debug dbg = ELFAPI_GetDwarf(file);
    Dwarf_Die die = nullptr;
    Dwarf_Error error = nullptr;
    if (!dbg || dwarf_offdie_b(dbg, unitOffset, true, &die, &error) != DW_DLV_OK)
        return false;
    Dwarf_Attribute attribute = nullptr;
    bool found = false;
    if (dwarf_attr(die, DW_AT_stmt_list, &attribute, &error) == DW_DLV_OK) {
        Dwarf_Off reference = 0;
        Dwarf_Unsigned value = 0;
        // The form depends on the DWARF version: a section offset from version 4 on, a plain data
        // constant before. The reference reading is tried first and the constant reading second,
        // so both kinds of fixture resolve.
        if (dwarf_global_formref(attribute, &reference, &error) == DW_DLV_OK) {
            *offset = reference;
            found = true;
        } else if (dwarf_formudata(attribute, &value, &error) == DW_DLV_OK) {
            *offset = value;
            found = true;
        }
        dwarf_dealloc_attribute(attribute);
    }
    dwarf_dealloc_die(die);
    return found;
}

class SourceLinesOracle : public ::testing::TestWithParam<std::string>
{
protected:
    // Runs even when a failed ASSERT has left the test body before its own ELFAPI_Close.
    void TearDown() override { ElfTest::CloseAll(); }
};

// Groups the reader's rows by unit, finds each unit's table through its DW_AT_stmt_list and
// compares row by row. Row order within a unit is therefore part of what is checked.
TEST_P(SourceLinesOracle, RowsOfEveryUnitEqualTheLineTable)
{
    const std::string &path = GetParam();
    std::map<unsigned long long, ORACLE_TABLE> tables = ParseLineTables(Dwarfdump({"--debug-line", path}));
    ASSERT_FALSE(tables.empty()) << path;
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ASSERT_NE(file, nullptr);

    // Rows in list order, grouped by their unit.
    std::map<U64, std::vector<ELF_SRC_LINE>> units;
    // Remembers the units in the order they first appear, which the map, sorted by offset, would
    // lose.
    std::vector<U64> unitOrder;
    U32 count = ELFAPI_GetFileSrcLineCount(file);
    for (U32 i = 0; i < count; ++i) {
        ELF_SRC_LINE row = {};
        ASSERT_EQ(ELFAPI_GetSrcLine(file, i, &row), 0);
        ASSERT_EQ(row.Address, ELFAPI_GetSrcLineRow(file, i)->Address);
        // Has to come before the push_back below, because units[...] creates the key and the unit
        // would then look already seen.
        if (units.find(row.UnitOffset) == units.end())
            unitOrder.push_back(row.UnitOffset);
        units[row.UnitOffset].push_back(row);
    }
    size_t oracleRows = 0;
    for (const auto &table : tables)
        oracleRows += table.second.Rows.size();
    // The loop below visits only units that have rows, so a table whose rows are missing
    // altogether shows up in this total alone.
    EXPECT_EQ(count, oracleRows) << path;

    for (U64 unit : unitOrder) {
        unsigned long long lineOffset = 0;
        ASSERT_TRUE(StatementList(file, unit, &lineOffset)) << path << " unit 0x" << std::hex << unit;
        // Checked before the lookup by index, which would otherwise insert an empty table for an
        // unknown offset.
        ASSERT_TRUE(tables.count(lineOffset)) << path << " line table 0x" << std::hex << lineOffset;
        const ORACLE_TABLE &table = tables[lineOffset];
        const std::vector<ELF_SRC_LINE> &rows = units[unit];
        // Fatal, since the loop uses one index for both lists.
        ASSERT_EQ(rows.size(), table.Rows.size()) << path << " line table 0x" << std::hex << lineOffset;
        for (size_t i = 0; i < rows.size(); ++i) {
            const ELF_SRC_LINE &mine = rows[i];
            const LINE_ORACLE_ROW &theirs = table.Rows[i];
            SCOPED_TRACE(path + " unit " + std::to_string(unit) + " row " + std::to_string(i) + " address " +
                         std::to_string(theirs.Address));
            // Fatal, because after one shifted address the later rows would all be compared with
            // the wrong partner. The fields below use EXPECT, so one row can report several
            // differences.
            ASSERT_EQ(mine.Address, theirs.Address);
            EXPECT_EQ(mine.Line, theirs.Line);
            EXPECT_EQ(mine.Column, theirs.Column);
            EXPECT_EQ(mine.FileIndex, theirs.File);
            EXPECT_EQ((mine.Flags & ELF_LINE_STATEMENT) != 0, theirs.Statement);
            EXPECT_EQ((mine.Flags & ELF_LINE_END_SEQUENCE) != 0, theirs.EndSequence);
            auto name = table.Files.find(theirs.File);
            ASSERT_NE(name, table.Files.end());
            // Only the last path component is compared: a table entry may be relative to a
            // directory listed elsewhere in the table, while the reader's path may include it.
            EXPECT_EQ(BaseName(mine.FilePath), BaseName(name->second));
        }
    }

    // The record accessor gives the same row; N past the end gives -1.
    if (count > 0) {
        ELF_SRC_LINE record = {};
        // The guard on count keeps count - 1 from wrapping around to the largest U32 in a file
        // without rows.
        ASSERT_EQ(ELFAPI_GetSrcLine(file, count - 1, &record), 0);
        EXPECT_EQ(record.Address, ELFAPI_GetSrcLineRow(file, count - 1)->Address);
        EXPECT_NE(record.FilePath, nullptr);
    }
    ELF_SRC_LINE record = {};
    EXPECT_EQ(ELFAPI_GetSrcLine(file, count, &record), -1);
    ELFAPI_Close(file);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SourceLinesOracle, ::testing::ValuesIn(FixturesWith(".debug_line")),
                         ElfTest::FixtureTestName);

// ---- Macros ------------------------------------------------------------------

// (text, line) of every define the oracle lists, sorted.
std::vector<std::pair<std::string, long>> OracleDefines(const std::string &path)
{
    std::vector<std::pair<std::string, long>> defines;
    std::istringstream lines(Dwarfdump({"--debug-macro", path}));
    std::string line;
    while (std::getline(lines, line)) {
        // The two spellings belong to .debug_macro and .debug_macinfo. As a substring search, the
        // first also matches longer names such as DW_MACRO_define_strp.
        bool define = line.find("DW_MACRO_define") != std::string::npos ||
                      line.find("DW_MACINFO_define") != std::string::npos;
        size_t lineNumber = line.find("lineno: ");
        size_t macro = line.find("macro: ");
        if (!define || lineNumber == std::string::npos || macro == std::string::npos)
            continue;
        // Skips the 7 characters of "macro: " and the 8 of "lineno: ". A line ending in "lineno: 3
        // macro: FOO 1" gives the pair ("FOO 1", 3).
        defines.emplace_back(line.substr(macro + 7), std::stol(line.substr(lineNumber + 8)));
    }
    // Sorting makes the comparison independent of listing order, while duplicates stay, so a
    // define listed twice must appear twice on both sides.
    std::sort(defines.begin(), defines.end());
    return defines;
}

// Builds the same sorted pairs as OracleDefines so that the two compare with ==. A null record is
// left out here and then shows as a missing define.
std::vector<std::pair<std::string, long>> MyDefines(ELF_FILE *file)
{
    std::vector<std::pair<std::string, long>> defines;
    for (U32 i = 0; i < ELFAPI_GetFileMacroCount(file); ++i) {
        const ELF_MACRO *macro = ELFAPI_GetFileMacro(file, i);
        if (macro)
            defines.emplace_back(macro->Text, macro->Line);
    }
    std::sort(defines.begin(), defines.end());
    return defines;
}

// Matches at the start of the text only: "__STDC__ 1" finds the macro with its value, while a bare
// name also accepts any value after it.
bool Contains(const std::vector<std::pair<std::string, long>> &defines, const std::string &prefix)
{
    return std::any_of(defines.begin(), defines.end(),
                       [&](const auto &define) { return define.first.rfind(prefix, 0) == 0; });
}

struct MACRO_FIXTURE
{
    const char *File;
    // The section the fixture must contain; the test asserts it, so a fixture built with the other
    // macro encoding does not pass unnoticed.
    const char *Section;
};

class MacrosOracle : public ::testing::TestWithParam<MACRO_FIXTURE>
{
protected:
    void TearDown() override { ElfTest::CloseAll(); }
};

// Compares the complete define lists, then a few known names, then the type of each record and the
// end of the index range.
TEST_P(MacrosOracle, DefinesEqualTheOracle)
{
    std::string path = ElfTest::TargetPath(GetParam().File);
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ASSERT_NE(file, nullptr) << path;
    ASSERT_GE(ELFAPI_FindSectionByName(file, GetParam().Section), 0);
    std::vector<std::pair<std::string, long>> mine = MyDefines(file);
    std::vector<std::pair<std::string, long>> theirs = OracleDefines(path);
    // Two empty lists would compare equal, so the oracle must have found something for the
    // comparison to mean anything.
    ASSERT_FALSE(theirs.empty());
    // Gives a short message with both counts before the comparison of the full lists, whose output
    // can be very long.
    EXPECT_EQ(mine.size(), theirs.size());
    EXPECT_EQ(mine, theirs);
    // A sample by name: the corpus header guard, compiler and language macros.
    EXPECT_TRUE(Contains(mine, "TELVO_CORPUS_UTIL_H"));
    EXPECT_TRUE(Contains(mine, "__STDC__ 1"));
    // Ties the fixtures to GCC major version 12; building them with another major version changes
    // this text.
    EXPECT_TRUE(Contains(mine, "__GNUC__ 12"));
    // Every record is a define with a text.
    for (U32 i = 0; i < ELFAPI_GetFileMacroCount(file); ++i) {
        const ELF_MACRO *macro = ELFAPI_GetFileMacro(file, i);
        // MyDefines skips null records silently, so their absence is asserted here, before the
        // type is read.
        ASSERT_NE(macro, nullptr);
        EXPECT_TRUE(macro->Type == ELF_MACRO_DEFINE || macro->Type == ELF_MACRO_DEFINE_STRP ||
                    macro->Type == ELF_MACRO_DEFINE_SUP || macro->Type == ELF_MACRO_DEFINE_STRX);
    }
    EXPECT_EQ(ELFAPI_GetFileMacro(file, ELFAPI_GetFileMacroCount(file)), nullptr);
    ELFAPI_Close(file);
}

// One fixture per macro encoding: DWARF 5 with .debug_macro and strict DWARF 4 with
// .debug_macinfo.
INSTANTIATE_TEST_SUITE_P(Fixtures, MacrosOracle,
                         ::testing::Values(MACRO_FIXTURE{"c-corpus-cm4-O0-dwarf5-g3.elf", ".debug_macro"},
                                           MACRO_FIXTURE{"c-corpus-cm4-O0-dwarf4-strict-g3.elf",
                                                         ".debug_macinfo"}));

// Any file of the extra folder with macro sections: the defines equal the oracle's.
TEST(MacrosOracleExtra, DefinesEqualTheOracle)
{
    // Without the variable the test returns early and counts as passed, not as skipped.
    if (!std::getenv("TELVO_EXTRA_ELF_DIR"))
        return;
    std::vector<std::string> paths = FixturesWith(".debug_macro");
    // A file with both sections is already in the list, and the search keeps it from being
    // compared twice.
    for (const std::string &path : FixturesWith(".debug_macinfo"))
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    for (const std::string &path : paths) {
        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr) << path;
        // EXPECT lets the loop go on to the remaining files after a mismatch, whereas a file that
        // does not open ends the test.
        EXPECT_EQ(MyDefines(file), OracleDefines(path)) << path;
        ELFAPI_Close(file);
    }
}

// A file without -g3 has no macros, and the pass does not call that a failure.
TEST(Macros, FileWithoutMacroSectionsHasNone)
{
    // Created before the open, so that it is in place for the codes checked below.
    ElfTest::LogCapture log;
    ELF_FILE *file = ELFAPI_Open(ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf").c_str(), true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ELFAPI_GetFileMacroCount(file), 0u);
    EXPECT_FALSE(log.HasCode(ELFAPI_ERR_MACROS));
    EXPECT_FALSE(log.HasCode(ELFAPI_ERR_SOURCE_LINES));
    ElfTest::CloseAll();
}

// The line worker reads a unit's table without the library and gives the paths after:
// started by hand on a file of one unit, it lists the rows the open listed (after them).
void ExpectWorkerListsTheOpensRows(ELF_FILE *file)
{
    // Taken before the worker runs, because the worker's rows are added to the same list and
    // change the count.
    const U32 rows = ELFAPI_GetFileSrcLineCount(file);
    ASSERT_EQ(ELFAPI_GetCUCount(file), 1u);
    U32 taken = 0;
    ASSERT_TRUE(ElfTest::ListRowsThroughWorker(file, &taken));
    EXPECT_EQ(taken, 1u);
    // With 3 rows from the open, the list now holds 6: indices 0 to 2 from the open and 3 to 5
    // from the worker, so row 1 is compared with row 4. Fatal, as the loop reads up to 2 * rows -
    // 1.
    ASSERT_EQ(ELFAPI_GetFileSrcLineCount(file), 2 * rows);
    for (U32 i = 0; i < rows; ++i) {
        ELF_SRC_LINE listed = {}, again = {};
        ASSERT_EQ(ELFAPI_GetSrcLine(file, i, &listed), 0);
        ASSERT_EQ(ELFAPI_GetSrcLine(file, rows + i, &again), 0);
        EXPECT_EQ(again.Address, listed.Address) << "row " << i;
        EXPECT_EQ(again.Line, listed.Line) << "row " << i;
        EXPECT_EQ(again.FileIndex, listed.FileIndex) << "row " << i;
        // Compares the text, since the two rows may point to different copies of the path.
        EXPECT_STREQ(again.FilePath, listed.FilePath) << "row " << i;
    }
}

} // namespace

// A DWARF 5 table with file entry 0 only, whose one sequence never sets the file: its
// rows keep the initial file register 1, which names no entry, and belong to entry 0 (as
// addr2line reads them). The worker's reading agrees with the open's.
TEST(SourceLines, InitialFileRegisterWithoutEntryOneNamesEntryZero)
{
    const std::string path = ElfTest::TargetPath("dwarf-initial-file.elf");
    // Asks for the addresses of the two code rows; the loop looks each row's address up in this
    // result.
    const auto frames = ElfTest::InlineFrames(
        {ElfTest::ToolFor(path, "addr2line"), "-f", "-i", "-a", "-e", path}, {0x8000, 0x8002});
    ElfTest::OpenElfFile rowFile(path, true);
    ELF_FILE *file = rowFile.File;
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ELFAPI_GetFileSrcLineCount(file), 3u); // two rows and the end of the sequence
    for (U32 i = 0; i < 3; ++i) {
        ELF_SRC_LINE row = {};
        ASSERT_EQ(ELFAPI_GetSrcLine(file, i, &row), 0);
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(row.FileIndex, 0);
        EXPECT_STREQ(row.FilePath, "/crafted/initial.c");
        // The end-of-sequence address is the first one past the code, so addr2line was not asked
        // about it.
        if (row.Flags & ELF_LINE_END_SEQUENCE)
            continue;
        ASSERT_TRUE(frames.count(row.Address) && !frames.at(row.Address).empty());
        EXPECT_EQ(frames.at(row.Address).front().File, "initial.c");
        EXPECT_EQ(row.Line, frames.at(row.Address).front().Line);
    }
    // Comes last because it doubles the row list, and the count and loop above expect the three
    // original rows.
    ExpectWorkerListsTheOpensRows(file);
}

// clang names the source in file entry 0 of a DWARF 5 line table and sets file 0 in
// its rows; a source named relative to the compilation directory gets no entry 1.
// Its rows still name the source, and the line at an address is gdb's.
TEST(SourceLines, ClangSourceNamedRelativeToItsDirectory)
{
    // Tries the plain name first and then the versioned one, as an installation may provide just
    // one of them.
    std::string clang = telvo_test::findProgram("clang");
    if (clang.empty())
        clang = telvo_test::findProgram("clang-14");
    ASSERT_FALSE(clang.empty()) << "clang is missing (scripts/setup installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("src")));
    // The stream is a temporary, destroyed at the end of this statement, so the source is flushed
    // and closed before clang reads it.
    std::ofstream(dir.filePath("src/rel.c").toStdString()) << "volatile int sink;\n"
                                                              "int twice(int v)\n"
                                                              "{\n"
                                                              "    return v * 2;\n"
                                                              "}\n"
                                                              "int main(void)\n"
                                                              "{\n"
                                                              "    sink = twice(sink);\n"
                                                              "    return 0;\n"
                                                              "}\n";
    // The source is passed as src/rel.c with the temporary directory as working directory, which
    // makes its recorded name relative to the compilation directory. There is no startup code, so
    // main is the entry point.
    const telvo_test::ChildResult built = telvo_test::runChild(
        {clang, "--target=thumbv7em-none-eabi", "-mthumb", "-O0", "-gdwarf-5", "-ffreestanding", "-nostdlib",
         "-fuse-ld=lld", "-Wl,-e,main", "-Wl,-Ttext=0x8000", "-o", "rel.elf", "src/rel.c"},
        60000, std::string(), dir.path().toStdString());
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const std::string path = dir.filePath("rel.elf").toStdString();
    const std::string nm = ElfTest::RunCommand("arm-none-eabi-nm " + ElfTest::ShellQuote(path));
    std::vector<U64> functions;
    std::istringstream symbols(nm);
    std::string line;
    while (std::getline(symbols, line))
        if (line.find(" T ") != std::string::npos)
            functions.push_back(std::stoull(line.substr(0, line.find(' ')), nullptr, 16) & ~1ull);
    // Expects exactly twice and main. Bit 0, which marks a Thumb function's address, was cleared
    // above, so 0x8001 would become 0x8000 and match the line table.
    ASSERT_EQ(functions.size(), 2u) << nm;
    const auto gdb = telvo_test::GdbLinesAt(path, functions);

    ElfTest::OpenProgram program(path);
    ASSERT_TRUE(program.Opened);
    // The model gives its own rows back once its tables hold them.
    ElfTest::OpenElfFile rowFile(path, true);
    const ELF_FILE *file = rowFile.File;
    ASSERT_NE(file, nullptr);
    const U32 rows = ELFAPI_GetFileSrcLineCount(file);
    ASSERT_GT(rows, 0u);
    for (U32 i = 0; i < rows; ++i) {
        ELF_SRC_LINE row = {};
        ASSERT_EQ(ELFAPI_GetSrcLine(file, i, &row), 0);
        ASSERT_TRUE(row.FilePath);
        const std::string rowPath = row.FilePath;
        // The length is tested first because size() - 9 would wrap for a shorter path; 9 is the
        // length of "src/rel.c".
        EXPECT_TRUE(rowPath.size() >= 9 && rowPath.compare(rowPath.size() - 9, 9, "src/rel.c") == 0)
            << "row " << i << ": \"" << rowPath << "\"";
    }
    // Runs after the loop over the original rows, since it appends the worker's rows to this
    // file's list.
    ExpectWorkerListsTheOpensRows(rowFile.File);
    for (U64 address : functions) {
        ASSERT_TRUE(gdb.count(address));
        ASSERT_NE(gdb.at(address).second, 0) << "gdb knows no line at " << std::hex << address;
        const CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(address);
        EXPECT_EQ(loc.Line, gdb.at(address).second) << std::hex << address;
        // Stricter than the row check above: the leading slash requires a directory in front of
        // src, so a bare "src/rel.c" from the model fails.
        EXPECT_TRUE(ELF_GetSrcFilePath(U32(loc.FileNo)).endsWith(QStringLiteral("/src/rel.c")))
            << ELF_GetSrcFilePath(U32(loc.FileNo)).toStdString();
    }
}

// clang names its unit's own source file 0 of a DWARF 5 line table and sets file 0 on
// purpose; a sequence that sets no file keeps the register's initial 1 (here a header's
// out-of-line function). The library reads both as file 0: the rows and the model's
// locations must still name what llvm-dwarfdump and the symbolizer name.
TEST(SourceLines, ClangExplicitFileZeroAndInitialFileRegister)
{
    const std::string path = ElfTest::TargetPath("line-files-clang-cm3.elf");

    // The fixture shows both cases: a sequence whose first row follows DW_LNS_set_file (0)
    // and one whose first row (file 1) follows no DW_LNS_set_file.
    bool explicitZero = false, initialOne = false;
    {
        // Needs the verbose dump, the one that prints the opcodes: the plain rows show file 0 or 1
        // but not whether an opcode set it.
        std::istringstream lines(Dwarfdump({"--debug-line", "-v", path}));
        std::string line;
        // fileSet tells whether the current sequence has set a file so far; firstRow is true until
        // that sequence's first row has been read.
        bool fileSet = false, firstRow = true;
        while (std::getline(lines, line)) {
            if (line.find("DW_LNS_set_file") != std::string::npos)
                fileSet = true;
            const size_t start = line.find_first_not_of(' ');
            if (start == 0 || start == std::string::npos || line.compare(start, 2, "0x") != 0)
                continue; // opcodes start at the margin, rows are indented
            std::istringstream fields(line.substr(start));
            std::string address;
            long number = 0, column = 0, fileNumber = -1;
            fields >> address >> number >> column >> fileNumber;
            // Only a sequence's first row decides. File 0 after a set-file opcode proves the
            // explicit case; file 1 with no such opcode proves the initial register value.
            if (firstRow) {
                explicitZero = explicitZero || (fileSet && fileNumber == 0);
                initialOne = initialOne || (!fileSet && fileNumber == 1);
            }
            // The line-table registers return to their initial values after end_sequence, so the
            // next row is a first row again and earlier set-file opcodes no longer count.
            firstRow = line.find(" end_sequence") != std::string::npos;
            if (firstRow)
                fileSet = false;
        }
    }
    ASSERT_TRUE(explicitZero) << "no sequence of " << path << " sets file 0 before its first row";
    ASSERT_TRUE(initialOne) << "no sequence of " << path << " keeps the initial file 1";

    // The statement rows of the unit's table, with the files llvm-dwarfdump names.
    std::map<U64, std::vector<std::pair<std::string, long>>> expected;
    for (const auto &table : ParseLineTables(Dwarfdump({"--debug-line", path}))) {
        const auto unitFile = table.second.Files.find(0);
        // Picks the unit by the name in entry 0; tables without an entry 0 or with another source
        // are passed over.
        if (unitFile == table.second.Files.end() || BaseName(unitFile->second) != "file_zero.c")
            continue;
        for (const LINE_ORACLE_ROW &row : table.second.Rows)
            if (row.Statement && !row.EndSequence && row.Line != 0)
                expected[row.Address].emplace_back(BaseName(table.second.Files.at(row.File)), row.Line);
    }
    ASSERT_FALSE(expected.empty());
    std::vector<U64> addresses;
    for (const auto &at : expected)
        addresses.push_back(at.first);
    // binutils 2.40 (addr2line, objdump) reads the initial file register of a version-5
    // table as 0 too, so the symbolizer here is LLVM's (gdb-multiarch agrees with it).
    const std::string symbolizer = telvo_test::findProgram("llvm-symbolizer-14");
    ASSERT_FALSE(symbolizer.empty()) << "llvm-symbolizer-14 is missing (scripts/setup installs it)";
    const auto frames = ElfTest::InlineFrames(
        {symbolizer, "--obj=" + path, "--inlining", "--functions=linkage", "--output-style=GNU", "-a"},
        addresses);

    ElfTest::OpenProgram program(path);
    ASSERT_TRUE(program.Opened);
    std::set<std::string> filesSeen;
    for (const auto &at : expected) {
        SCOPED_TRACE("address 0x" + QString::number(at.first, 16).toStdString());
        ASSERT_TRUE(frames.count(at.first) && !frames.at(at.first).empty());
        const std::string symbolizerFile = frames.at(at.first).front().File;
        std::vector<std::pair<std::string, long>> mine;
        // Collects all of the model's locations at the address, because several statement rows can
        // share one address and each must be found.
        for (const CSrcLoc &loc : ELF_CollectSrcLocsAtAddr(at.first))
            mine.emplace_back(BaseName(ELF_GetSrcFilePath(U32(loc.FileNo)).toStdString()), loc.Line);
        for (const auto &row : at.second) {
            // Requires the dump's rows at this address to agree with the symbolizer on the file,
            // so the two references are checked against each other too.
            EXPECT_EQ(row.first, symbolizerFile);
            EXPECT_NE(std::find(mine.begin(), mine.end(), row), mine.end())
                << row.first << ":" << row.second << " is not among the model's locations";
            filesSeen.insert(row.first);
        }
        const CSrcLoc first = ELF_GetFirstSrcLocAtAddr(at.first);
        // The first location is compared by file only; its line is not checked, as several rows
        // may share the address.
        EXPECT_EQ(BaseName(ELF_GetSrcFilePath(U32(first.FileNo)).toStdString()), symbolizerFile);
    }
    // Ensures that the loop met both files, so neither the explicit file 0 nor the header's
    // function was left out of the comparison.
    EXPECT_EQ(filesSeen, (std::set<std::string>{"file_zero.c", "header_fn.h"}));
}
