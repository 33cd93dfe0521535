// Two pairs of readings of the line rows, compared row by row (paths included)
// and report by report:
// - the rows read on the worker thread while the units are walked, against a
//   serial read of the same units with the file's own library handle, also for a
//   damaged line table; runs under the thread sanitizer too (the suite name
//   starts with "Concurrency");
// - the rows read from the line programs themselves, against the same tables
//   read through the library, for every fixture and the large program.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfEntryScan.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/dwarf/SourceLineWorker.h"
#include "program/reader/elf/ElfFile.h"

#include "foundation/ByteOrder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ROW_TEXT
{
    U64 UnitOffset, Address;
    I32 Line, Column, FileIndex;
    U32 Flags;
    std::string Path;
    bool operator==(const ROW_TEXT &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ROW_TEXT &row)
{
    return out << "unit 0x" << std::hex << row.UnitOffset << " address 0x" << row.Address << std::dec
               << " line " << row.Line << ":" << row.Column << " file " << row.FileIndex << " flags "
               << row.Flags << " " << row.Path;
}

ROW_TEXT TextOf(const ELF_SRC_LINE &row)
{
    return {row.UnitOffset,
            row.Address,
            row.Line,
            row.Column,
            row.FileIndex,
            row.Flags,
            row.FilePath ? row.FilePath : "<null>"};
}

// A row as one unit's reading gives it, with what its unit keeps for all its rows.
ROW_TEXT TextOf(const ELF_UNIT_ROWS &unit, const ELF_SRC_LINE_ROW &row)
{
    return {unit.UnitOffset,
            row.Address,
            row.Line,
            I32(row.Column),
            row.FileIndex,
            row.Flags,
            row.Path < unit.PathCount ? unit.Paths[row.Path] : ""};
}

// The records a file's open reported, copied while their texts are alive.
struct REPORT
{
    U32 Code;
    U32 Flags;
    std::string Text;
    std::string Argument; // the first argument as text (the unit offset of a warning)
    bool operator==(const REPORT &) const = default;
};
std::vector<REPORT> *g_reports = nullptr;

void CopyRecord(const ELFAPI_LOG_RECORD *record)
{
    if (!g_reports)
        return;
    REPORT report = {record->Code, U32(record->Flags), record->Text ? record->Text : "", ""};
    if (record->ArgCount > 0 && record->Args[0])
        report.Argument = reinterpret_cast<const char *>(uintptr_t(record->Args[0]));
    g_reports->push_back(report);
}

struct REPORT_CAPTURE
{
    std::vector<REPORT> Reports;
    REPORT_CAPTURE()
    {
        g_reports = &Reports;
        ELFAPI_SetLogCallback(CopyRecord);
    }
    ~REPORT_CAPTURE()
    {
        ELFAPI_SetLogCallback(nullptr);
        g_reports = nullptr;
    }
};

std::vector<ROW_TEXT> ListedRows(const ELF_FILE *file)
{
    std::vector<ROW_TEXT> rows;
    for (U32 i = 0; i < ELFAPI_GetFileSrcLineCount(file); ++i) {
        ELF_SRC_LINE row = {};
        if (ELFAPI_GetSrcLine(file, i, &row) == 0)
            rows.push_back(TextOf(row));
    }
    return rows;
}

// Every compilation unit read again, one after the other, with the file's own
// handle; the reports it holds back are given as the walk gives them, followed by
// the unit's warning when its table fails.
struct SERIAL_READ
{
    std::vector<ROW_TEXT> Rows;
    std::vector<REPORT> Reports;
    U32 TablesWithRows = 0;
};

U64 UnitHeaderOffset(ELF_FILE *file, U64 entryOffset)
{
    Dwarf_Debug dbg = ELFAPI_GetDwarf(file);
    Dwarf_Die die = nullptr;
    Dwarf_Error error = nullptr;
    Dwarf_Off header = ~0ull, length = 0;
    if (dwarf_offdie_b(dbg, entryOffset, true, &die, &error) == DW_DLV_OK) {
        EXPECT_EQ(dwarf_die_CU_offset_range(die, &header, &length, &error), DW_DLV_OK);
        dwarf_dealloc_die(die);
    }
    return header;
}

SERIAL_READ ReadSerially(ELF_FILE *file, U32 *ownReadTables = nullptr)
{
    SERIAL_READ read;
    ARENA arena;
    Arena_Init(&arena);
    for (U32 unit = 0; unit < ELFAPI_GetCUCount(file); ++unit) {
        std::vector<ELF_LINE_REPORT> held;
        ELF_LINE_READER reader = {ELFAPI_GetDwarf(file), &arena, &held, ElfLines_SectionOf(file)};
        reader.OwnReadTables = ownReadTables;
        const U64 offset = ELFAPI_GetCUOffset(file, unit);
        ELF_UNIT_ROWS unitRows;
        const I32 result = ElfLines_ReadUnit(&reader, offset | ELF_KEY_DEBUG_INFO, &unitRows);
        ELF_SRC_LINE_ROW decoded = {};
        for (I32 i = 0; i < unitRows.Count; ++i)
            read.Rows.push_back(TextOf(unitRows, *ElfLines_RowOf(unitRows, U32(i), &decoded)));
        read.TablesWithRows += unitRows.Count > 0;
        for (const ELF_LINE_REPORT &report : held)
            read.Reports.push_back(
                {report.FromLibrary ? Msg_LibraryCodeFromDwarfError(report.Code) : U32(report.Code),
                 U32(ELFAPI_FLAGS_ERROR),
                 report.FromLibrary ? report.Text : ELFAPI_GetErrorText(U32(report.Code)), ""});
        if (result < 0) {
            // The warning names the unit by the offset of its header.
            std::ostringstream text;
            text << "0x" << std::uppercase << std::hex << UnitHeaderOffset(file, offset);
            read.Reports.push_back({ELFAPI_ERR_SOURCE_LINES, U32(ELFAPI_FLAGS_WARNING),
                                    ELFAPI_GetErrorText(ELFAPI_ERR_SOURCE_LINES), text.str()});
        }
    }
    Arena_Release(&arena);
    return read;
}

// The reports of an open that concern line rows: library errors and the line warning.
std::vector<REPORT> LineReports(const std::vector<REPORT> &reports)
{
    std::vector<REPORT> lines;
    for (const REPORT &report : reports)
        if (report.Code == ELFAPI_ERR_SOURCE_LINES || report.Flags == ELFAPI_FLAGS_ERROR)
            lines.push_back(report);
    return lines;
}

// The worker reads without the library (the entry scan, the program's own line
// programs, the paths given on this thread afterwards); every fixture runs it, also
// those with fewer units than an open starts it for, so that the hand-made tables
// (a version-5 list with entry 0 only, files never set) go through it too.
TEST(ConcurrencyLineWorkerTest, RowsEqualASerialReadOnEveryFixture)
{
    const std::vector<std::string> fixtures = ElfTest::ProgramFixtures();
    ASSERT_FALSE(fixtures.empty());
    U32 units = 0, taken = 0, workers = 0;
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        // Twice: a second open must give the same rows (nothing left over from the first).
        std::vector<ROW_TEXT> first;
        for (int round = 0; round < 2; ++round) {
            ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
            ASSERT_NE(file, nullptr);
            const std::vector<ROW_TEXT> listed = ListedRows(file);
            const SERIAL_READ serial = ReadSerially(file);
            // A worker started by hand; its rows come after the listed ones.
            U32 takenHere = 0;
            if (!ElfTest::ListRowsThroughWorker(file, &takenHere)) {
                // Only an image the entry scan cannot read has no worker.
                EXPECT_FALSE(ElfEntryScan_FindSections(file).Usable);
                ELFAPI_Close(file);
                break;
            }
            ++workers;
            if (round == 0) {
                taken += takenHere;
                units += ELFAPI_GetCUCount(file);
            }
            const std::vector<ROW_TEXT> again = ListedRows(file);
            ELFAPI_Close(file);
            ASSERT_EQ(again.size(), 2 * listed.size());
            EXPECT_TRUE(
                std::equal(listed.begin(), listed.end(), again.begin() + std::ptrdiff_t(listed.size())));
            ASSERT_EQ(listed.size(), serial.Rows.size());
            for (size_t i = 0; i < listed.size(); ++i) {
                ASSERT_EQ(listed[i], serial.Rows[i]) << "row " << i;
            }
            EXPECT_TRUE(serial.Reports.empty());
            if (round == 0)
                first = listed;
            else
                EXPECT_TRUE(listed == first);
        }
    }
    EXPECT_GT(workers, 0u);
    // A worker that left every unit to the calling thread would pass the comparison.
    EXPECT_GE(taken, units - units / 10) << taken << " of " << units << " units read by the worker";
}

// Fixtures with enough units for an open to start the worker.
std::vector<std::string> WorkerFixtures()
{
    std::vector<std::string> paths;
    for (const std::string &path : ElfTest::ProgramFixtures()) {
        ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
        if (!file)
            continue;
        if (ElfLineWorker_HasUnits(file, ELF_LINE_WORKER_MIN_UNITS))
            paths.push_back(path);
        ELFAPI_Close(file);
    }
    return paths;
}

// A copy of a fixture with the version of some line tables damaged: the rows of
// the other units stay, and each damaged unit gives the library's error and the
// unit's warning, in unit order, as the serial read does.
TEST(ConcurrencyLineWorkerTest, DamagedLineTablesGiveTheSerialReportsInUnitOrder)
{
    const std::vector<std::string> fixtures = WorkerFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string source = fixtures.front();
    std::ifstream in(source, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());

    ELF_FILE *plain = ELFAPI_Open(source.c_str(), false);
    ASSERT_NE(plain, nullptr);
    const I32 section = ELFAPI_FindSectionByName(plain, ".debug_line");
    ASSERT_GE(section, 0);
    const U64 start = ELFAPI_GetSectionHeader(plain, U32(section))->sh_offset;
    const U64 size = ELFAPI_GetSectionFileSize(plain, U32(section));
    const bool big = ELFAPI_GetByteOrder(plain) == 1;
    ELFAPI_Close(plain);

    // Damage the second and the fourth table (32-bit headers: length, then version).
    U64 at = 0;
    int damaged = 0;
    for (int table = 0; at + 6 <= size && table < 4; ++table) {
        U8 *header = reinterpret_cast<U8 *>(image.data() + start + at);
        const U64 length = Util::LoadU32(header, big);
        ASSERT_LT(length, 0xFFFFFFF0ull);
        if (table == 1 || table == 3) {
            header[4] = big ? 0 : 0x63;
            header[5] = big ? 0x63 : 0;
            ++damaged;
        }
        at += 4 + length;
    }
    ASSERT_EQ(damaged, 2);
    // A folder of its own: another run of the test (another build's) would otherwise
    // rewrite the copy while this one has it mapped.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string copy = dir.filePath(QStringLiteral("line-worker-damaged.elf")).toStdString();
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(image.data(), std::streamsize(image.size()));
        ASSERT_TRUE(out.good());
    }

    REPORT_CAPTURE capture;
    ELF_FILE *file = ELFAPI_Open(copy.c_str(), true);
    ASSERT_NE(file, nullptr);
    const std::vector<REPORT> opened = LineReports(capture.Reports);
    const std::vector<ROW_TEXT> listed = ListedRows(file);
    g_reports = nullptr;
    const SERIAL_READ serial = ReadSerially(file);
    ELFAPI_Close(file);

    size_t warnings = 0;
    for (const REPORT &report : serial.Reports)
        warnings += report.Code == ELFAPI_ERR_SOURCE_LINES;
    EXPECT_EQ(warnings, 2u);
    ASSERT_EQ(opened.size(), serial.Reports.size());
    for (size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(opened[i].Code, serial.Reports[i].Code) << "report " << i;
        EXPECT_EQ(opened[i].Flags, serial.Reports[i].Flags) << "report " << i;
        EXPECT_EQ(opened[i].Text, serial.Reports[i].Text) << "report " << i;
        EXPECT_EQ(opened[i].Argument, serial.Reports[i].Argument) << "report " << i;
    }
    EXPECT_FALSE(listed.empty());
    EXPECT_TRUE(listed == serial.Rows);
}

// The library's reading of every table for the reads of one test; the program's
// own again afterwards.
struct LIBRARY_LINE_READING
{
    LIBRARY_LINE_READING() { ElfLines_SetOwnReading(false); }
    ~LIBRARY_LINE_READING() { ElfLines_SetOwnReading(true); }
};

// DWARF 2 to 5 from GCC and clang, C and C++, big- and little-endian, hand-made
// tables and the large program: every row, its flags, file number and path, as
// the library reads them.
TEST(LineRowReadingTest, OwnReadingOfTheProgramsEqualsTheLibrarys)
{
    const std::vector<std::string> fixtures = ElfTest::ProgramFixturesAndLargeProgram();
    ASSERT_FALSE(fixtures.empty());
    U32 ownTables = 0, tables = 0;
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr);
        const SERIAL_READ own = ReadSerially(file, &ownTables);
        SERIAL_READ library;
        {
            LIBRARY_LINE_READING libraryOnly;
            library = ReadSerially(file);
        }
        tables += library.TablesWithRows;
        ELFAPI_Close(file);
        ASSERT_EQ(own.Rows.size(), library.Rows.size());
        for (size_t i = 0; i < own.Rows.size(); ++i)
            ASSERT_EQ(own.Rows[i], library.Rows[i]) << "row " << i;
        EXPECT_EQ(own.Reports, library.Reports);
    }
    // Nearly every table is the program's own reading: one that declined them all
    // would pass the comparison above.
    EXPECT_GE(ownTables, tables - tables / 10) << ownTables << " own readings for " << tables << " tables";
}

} // namespace

// Passes the listed rows in steps; the rows at and above each point read as they did
// before (a row read from a block given back would fault). Returns the block pairs
// that went back, after checking that they are every pair behind the current ones.
I32 ReleaseInStepsKeepingTheRest(ELF_FILE *file, const std::vector<ROW_TEXT> &listed)
{
    const U32 count = U32(listed.size());
    // Pairs before the current one: they go back once every row is passed.
    const I32 freeablePairs =
        file->Debug->LineArena.BlockIndex / 2 + file->Debug->OwnLineArena.BlockIndex / 2;
    for (U32 cut : {0u, count / 4, count / 2, count / 2 + 1, 3 * (count / 4), count - 1, count}) {
        SCOPED_TRACE(cut);
        ELFAPI_ReleaseSrcLineRowsBelow(file, cut);
        for (U32 i = cut; i < count; ++i) {
            ELF_SRC_LINE row = {};
            EXPECT_EQ(ELFAPI_GetSrcLine(file, i, &row), 0) << i;
            if (TextOf(row) != listed[i]) {
                ADD_FAILURE() << "row " << i << ": " << TextOf(row) << " instead of " << listed[i];
                return -1;
            }
        }
    }
    const I32 releasedPairs = file->Debug->LineArena.ReleasedPairs + file->Debug->OwnLineArena.ReleasedPairs;
    EXPECT_EQ(releasedPairs, std::max(freeablePairs, 0)) << "the blocks behind every row go back";
    return releasedPairs;
}

// The rows go back behind a reader that passes them, arena block by arena block. On
// the program with the most rows: the large program in the plain builds, whose rows
// fill several blocks; the sanitizer builds have only the fixtures, whose rows may fit
// the one block pair that always stays. First the rows as the open listed them (how
// many units the worker read before the walk ended, and so which arena holds which
// rows, depends on the machine's load), then all of them read again on this thread
// into one arena, where the large program's rows certainly fill several blocks.
TEST(LineRowReadingTest, RowsAboveThoseGivenBackStayAsTheyWere)
{
    std::string path;
    U32 mostRows = 0;
    for (const std::string &candidate : ElfTest::ProgramFixturesAndLargeProgram()) {
        ELF_FILE *file = ELFAPI_Open(candidate.c_str(), true);
        if (!file)
            continue;
        if (ELFAPI_GetFileSrcLineCount(file) > mostRows) {
            mostRows = ELFAPI_GetFileSrcLineCount(file);
            path = candidate;
        }
        ELFAPI_Close(file);
    }
    ASSERT_FALSE(path.empty()) << "no program with line rows";
    SCOPED_TRACE(path);
    ElfTest::OpenElfFile opened(path, true);
    ELF_FILE *file = opened.File;
    ASSERT_NE(file, nullptr);
    const std::vector<ROW_TEXT> listed = ListedRows(file);
    ASSERT_EQ(U32(listed.size()), mostRows);
    {
        SCOPED_TRACE("as the open listed them");
        ReleaseInStepsKeepingTheRest(file, listed);
    }

    ELFAPI_ReleaseSrcLineRows(file);
    EXPECT_EQ(ELFAPI_GetFileSrcLineCount(file), 0u);
    for (U32 unit = 0; unit < ELFAPI_GetCUCount(file); ++unit)
        ElfDebug_CollectSourceLines(file, ELFAPI_GetCUOffset(file, unit) | ELF_KEY_DEBUG_INFO);
    ASSERT_TRUE(ListedRows(file) == listed) << "the rows read again on this thread";
    EXPECT_EQ(file->Debug->LineArena.BlockIndex, -1) << "every row in the opening thread's arena";
    {
        SCOPED_TRACE("read again on this thread");
        const I32 releasedPairs = ReleaseInStepsKeepingTheRest(file, listed);
#ifdef TELVO_LARGE_PROGRAM_ELF
        EXPECT_GT(releasedPairs, 0) << "the large program's rows fill several blocks";
#else
        (void)releasedPairs;
#endif
    }
    ELFAPI_ReleaseSrcLineRows(file);
    EXPECT_EQ(ELFAPI_GetFileSrcLineCount(file), 0u);
}
