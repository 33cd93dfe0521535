// How a unit's line rows are kept: in eight bytes where every row fits, else packed
// against the unit's lowest address, or whole where the addresses lie too far apart
// for that. Each row table is written by hand; every row must read back exactly as it
// was given, in the form the case names.

#include "program/reader/dwarf/DwarfSourceLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds hand-written row tables to ElfLines_StoreRows and checks both the storage it picks and
// what ElfLines_RowOf gives back. Each entry of g_cases runs through one parameterised test: the
// rows are stored through an arena, the unit's three row pointers show the form taken, and the
// rows are then read by index and compared field by field. Several cases stand in pairs, one
// exactly at a limit and one a step past it, so a limit that shifts by one fails a case. A
// separate test covers a unit without rows.
constexpr U64 ALL_ONES = ~0ull;
constexpr U32 STMT = ELF_LINE_STATEMENT;
constexpr U32 END = ELF_LINE_END_SEQUENCE;

// The form a unit keeps its rows in.
enum class FORM
{
    // Each form stands for the pointer of the same name in ELF_UNIT_ROWS: the test expects that
    // one set and the two others null.
    Compact,
    Packed,
    Wide,
};

struct STORAGE_CASE
{
    const char *Name;
    FORM Form;
    std::vector<ELF_SRC_LINE_ROW> Rows;
    // Path and number count together: rows with (1, 1), (1, 3), (0, -1), (1, 1) and (0, 0) make 4
    // pairs, as the repeated (1, 1) counts once and a missing path still counts. Wide cases put 0
    // here, which is not compared.
    U32 FileCount; // distinct (path, file number) pairs, when compact or packed
};

// Rows naming `files` distinct pairs: path N and file number N for row N.
std::vector<ELF_SRC_LINE_ROW> RowsOfFiles(U32 files)
{
    std::vector<ELF_SRC_LINE_ROW> rows;
    for (U32 i = 0; i < files; ++i)
        rows.push_back({0x1000 + 2 * i, i, I32(i + 1), I32(i), 0, ELF_LINE_STATEMENT});
    return rows;
}

// A column a compact row cannot hold.
constexpr U32 WIDE_COLUMN = ELF_COMPACT_COLUMN_LIMIT;

// Address, Path, Line, FileIndex, Column, Flags.
const STORAGE_CASE g_cases[] = {
    {"code of one unit, a discarded row at all-ones, the widest column",
     FORM::Packed,
     {{0x8000, 1, 10, 1, 3, STMT},
      {0x8004, 2, 4, 2, 0, STMT | ELF_LINE_BASIC_BLOCK},
      {ALL_ONES, 1, 7, 1, 1, STMT},
      {ALL_ONES, 1, 8, 1, 0, END},
      {0x8010, 1, 12, 1, ELF_LINE_COLUMN_MAX, 0},
      {0x8012, 1, 12, 1, 0, END}},
     2},
    {"rows 4 GB apart and one at all-ones: whole rows",
     FORM::Wide,
     {{0x1000, 1, 1, 1, 0, STMT},
      {0x100001000ull, 1, 2, 1, 0, STMT},
      {ALL_ONES, 0, 0, 0, 0, END},
      {0x100001004ull, 1, 2, 1, 0, END}},
     0},
    {"the widest span an offset reaches",
     FORM::Packed,
     {{0x10, 1, 1, 1, 0, STMT}, {0x10 + 0xFFFFFFFEull, 1, 2, 1, 0, END}},
     1},
    {"one byte wider: the offset would be the all-ones mark",
     FORM::Wide,
     {{0x10, 1, 1, 1, 0, STMT}, {0x10 + 0xFFFFFFFFull, 1, 2, 1, 0, END}},
     0},
    {"top of the 64-bit space beside all-ones",
     FORM::Compact,
     {{0xFFFFFFFFFFFFF000ull, 1, 5, 1, 0, STMT},
      {ALL_ONES - 1, 1, 6, 1, 0, STMT},
      {ALL_ONES, 1, 7, 1, 0, END}},
     1},
    {"only rows at all-ones", FORM::Compact, {{ALL_ONES, 1, 3, 1, 0, STMT}, {ALL_ONES, 1, 3, 1, 0, END}}, 1},
    {"one path under two file numbers, rows without a path, the largest line",
     FORM::Packed,
     {{0x400, 1, 1, 1, 0, STMT},
      {0x402, 1, 2, 3, 0, STMT},
      {0x404, 0, 0, -1, 0, 0},
      {0x406, 1, 3, 1, 0, STMT},
      {0x408, 0, 0x7FFFFFFF, 0, 0, END}},
     4},
    {"the widest span, line, column and file a compact row holds",
     FORM::Compact,
     {{0x20000000, 1, 0, 1, 0, STMT | ELF_LINE_BASIC_BLOCK},
      {0x20000000 + ELF_COMPACT_ADDRESS_ALL_ONES - 1, 2, ELF_COMPACT_LINE_LIMIT - 1, 0, WIDE_COLUMN - 1,
       STMT},
      {ALL_ONES, 1, 9, 1, 1, END}},
     2},
    {"one byte wider than a compact offset reaches",
     FORM::Packed,
     {{0x20000000, 1, 1, 1, 0, STMT}, {0x20000000 + ELF_COMPACT_ADDRESS_ALL_ONES, 1, 2, 1, 0, END}},
     1},
    {"a line past what a compact row holds",
     FORM::Packed,
     {{0x400, 1, ELF_COMPACT_LINE_LIMIT, 1, 0, STMT}, {0x402, 1, 1, 1, 0, END}},
     1},
    {"a negative line", FORM::Packed, {{0x400, 1, -1, 1, 0, STMT}, {0x402, 1, 1, 1, 0, END}}, 1},
    {"a column past what a compact row holds",
     FORM::Packed,
     {{0x400, 1, 3, 1, WIDE_COLUMN, STMT}, {0x402, 1, 3, 1, 0, END}},
     1},
    {"as many files as a compact row names", FORM::Compact, RowsOfFiles(ELF_COMPACT_FILE_LIMIT),
     ELF_COMPACT_FILE_LIMIT},
    {"one file more", FORM::Packed, RowsOfFiles(ELF_COMPACT_FILE_LIMIT + 1), ELF_COMPACT_FILE_LIMIT + 1},
};

// Holds no state: each case makes its own arena and unit.
class LineRowStorage : public ::testing::TestWithParam<STORAGE_CASE>
{
};

TEST_P(LineRowStorage, RowsReadBackAsGiven)
{
    const STORAGE_CASE &c = GetParam();
    SCOPED_TRACE(c.Name);
    ARENA arena;
    Arena_Init(&arena);
    ELF_UNIT_ROWS unit;
    // Set before the rows are stored and compared afterwards, since storing must leave the unit's
    // offset alone.
    unit.UnitOffset = 0x2c;
    ASSERT_EQ(ElfLines_StoreRows(&arena, c.Rows.data(), U32(c.Rows.size()), &unit), 0);
    ASSERT_EQ(unit.Count, I32(c.Rows.size()));
    // A row at all-ones does not widen the span: 0x8000 to 0x8012 beside ALL_ONES still packs.
    // From a lowest address of 0x10, an offset of 0xFFFFFFFE packs, while 0xFFFFFFFF would read as
    // the all-ones mark and makes the rows wide.
    EXPECT_EQ(unit.Compact != nullptr, c.Form == FORM::Compact);
    EXPECT_EQ(unit.Packed != nullptr, c.Form == FORM::Packed);
    EXPECT_EQ(unit.Wide != nullptr, c.Form == FORM::Wide);
    if (c.Form != FORM::Wide)
        EXPECT_EQ(unit.FileCount, c.FileCount);
    EXPECT_EQ(unit.UnitOffset, 0x2cu);
    ELF_SRC_LINE_ROW decoded = {};
    for (size_t i = 0; i < c.Rows.size(); ++i) {
        const ELF_SRC_LINE_ROW &given = c.Rows[i];
        // Values are taken through the returned pointer, not from decoded, and each row is
        // compared before the same buffer is handed to the next call.
        const ELF_SRC_LINE_ROW *row = ElfLines_RowOf(unit, U32(i), &decoded);
        EXPECT_EQ(row->Address, given.Address) << "row " << i;
        EXPECT_EQ(row->Path, given.Path) << "row " << i;
        EXPECT_EQ(row->Line, given.Line) << "row " << i;
        EXPECT_EQ(row->FileIndex, given.FileIndex) << "row " << i;
        EXPECT_EQ(row->Column, given.Column) << "row " << i;
        EXPECT_EQ(row->Flags, given.Flags) << "row " << i;
    }
    Arena_Release(&arena);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineRowStorage, ::testing::ValuesIn(g_cases),
                         [](const ::testing::TestParamInfo<STORAGE_CASE> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index serves here, as in "case0"; the descriptive name reaches a
                             // failure message through SCOPED_TRACE.
                             return "case" + std::to_string(info.index);
                         });

// A null row pointer with a count of 0 is valid input: storing succeeds and sets no form, so a
// unit may have all three pointers null.
TEST(LineRowStorageEmpty, NoRowsKeepNone)
{
    ARENA arena;
    Arena_Init(&arena);
    ELF_UNIT_ROWS unit;
    EXPECT_EQ(ElfLines_StoreRows(&arena, nullptr, 0, &unit), 0);
    EXPECT_EQ(unit.Count, 0);
    EXPECT_EQ(unit.Compact, nullptr);
    EXPECT_EQ(unit.Packed, nullptr);
    EXPECT_EQ(unit.Wide, nullptr);
    Arena_Release(&arena);
}

} // namespace
