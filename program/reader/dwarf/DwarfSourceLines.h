#pragma once

// Source-line rows of a file: every compilation unit's line table (DWARF 2 to
// 5), read from its line program (DwarfLineProgram.h) with the paths of the
// library's file list, or through dwarf_srclines_b where that reading declines
// the table; kept as compact rows in the file's line arenas in the program's order,
// a run per unit. End-of-sequence rows stay rows: they mark where the code of a
// sequence ends.

#include "foundation/Types.h"
#include "program/containers/Arena.h"
#include "program/reader/dwarf/DwarfLineProgram.h"

#include <libdwarf/libdwarf.h>

#include <algorithm>
#include <string>
#include <vector>

struct ELF_DEBUG_STATE;
struct ELF_FILE;

// Flags of a row.
const U32 ELF_LINE_BASIC_BLOCK = 1;
const U32 ELF_LINE_STATEMENT = 2;
const U32 ELF_LINE_END_SEQUENCE = 4;

// A row as the readers give it: whole address, path number and file number. Units
// whose rows cannot be kept in ELF_PACKED_LINE_ROW keep their rows in this form.
struct ELF_SRC_LINE_ROW
{
    U64 Address;
    U32 Path; // number of the file's path among its unit's (ELF_UNIT_ROWS::Paths); 0: none ("")
    I32 Line;
    I32 FileIndex;   // the file number as the line table gives it (DWARF 5 counts from 0)
    U32 Column : 24; // 0 when the table gives none, or more than ELF_LINE_COLUMN_MAX
    U32 Flags : 8;   // ELF_LINE_* bits
};
static_assert(sizeof(ELF_SRC_LINE_ROW) == 24, "one row per line-table row: keep it compact");

// The (path, file number) pair of a stored row: a unit names few files for many
// rows, so each distinct pair is kept once with the unit.
struct ELF_LINE_FILE
{
    U32 Path;      // as ELF_SRC_LINE_ROW::Path
    I32 FileIndex; // as ELF_SRC_LINE_ROW::FileIndex
};

// The offset that stands for the address all-ones (~0ull), which rows of discarded
// code carry; no other row of a packed unit lies that far from the unit's base.
const U32 ELF_LINE_ADDRESS_ALL_ONES = 0xFFFFFFFFu;

// A row as a unit keeps it: a large program has hundreds of thousands of rows, and
// the rows of one unit lie within a few megabytes of each other and name few files.
struct ELF_PACKED_LINE_ROW
{
    U32 AddrOffset; // address minus ELF_UNIT_ROWS::BaseAddress; ELF_LINE_ADDRESS_ALL_ONES: ~0ull
    I32 Line;
    U32 Column : 24; // as ELF_SRC_LINE_ROW::Column
    U32 Flags : 8;   // ELF_LINE_* bits
    U32 File;        // index into ELF_UNIT_ROWS::Files
};
static_assert(sizeof(ELF_PACKED_LINE_ROW) == 16 && alignof(ELF_PACKED_LINE_ROW) == 4,
              "one row per line-table row: keep it compact");

// A row in eight bytes, as a unit keeps its rows when every one of them fits: the
// rows of most units do (their code spans less than 64 MB, their lines stay below two
// million and their columns below 256, and they name fewer than 64 files), and a large
// program has hundreds of thousands of rows.
struct ELF_COMPACT_LINE_ROW
{
    U64 AddrOffset : 26; // address minus ELF_UNIT_ROWS::BaseAddress; ELF_COMPACT_ADDRESS_ALL_ONES: ~0ull
    U64 Line : 21;
    U64 Column : 8;
    U64 Flags : 3; // ELF_LINE_* bits
    U64 File : 6;  // index into ELF_UNIT_ROWS::Files
};
static_assert(sizeof(ELF_COMPACT_LINE_ROW) == 8, "one per line-table row: keep it compact");
// The offset that stands for the address all-ones in a compact row; the offsets of the
// other rows stay below it.
const U64 ELF_COMPACT_ADDRESS_ALL_ONES = (1ull << 26) - 1;
// The lines, columns, flags and file pairs a compact row holds are below these.
const I32 ELF_COMPACT_LINE_LIMIT = 1 << 21;
const U32 ELF_COMPACT_COLUMN_LIMIT = 1u << 8;
const U32 ELF_COMPACT_FLAGS_LIMIT = 1u << 3;
const U32 ELF_COMPACT_FILE_LIMIT = 1u << 6;

// The rows of one unit, as ElfLines_ReadUnit reads them. When Count > 0 exactly one
// of Compact, Packed and Wide holds them: Compact when every row fits in one;
// else Packed unless the rows' addresses (all-ones aside) span
// ELF_LINE_ADDRESS_ALL_ONES or more, which no offset can reach.
struct ELF_UNIT_ROWS
{
    const ELF_COMPACT_LINE_ROW *Compact = nullptr;
    const ELF_PACKED_LINE_ROW *Packed = nullptr;
    const ELF_SRC_LINE_ROW *Wide = nullptr;
    U64 BaseAddress = 0;                  // of Compact and Packed: the lowest row address other than ~0ull
    const ELF_LINE_FILE *Files = nullptr; // of Compact and Packed: the pairs their rows' File name
    U32 FileCount = 0;
    I32 Count = 0;
    // The file paths as the library builds them, by the rows' Path numbers; the
    // first is "". Null (and no count) when no row names a path.
    const char *const *Paths = nullptr;
    U32 PathCount = 0;
    U32 UnitOffset = 0; // section offset of the unit's entry in ".debug_info" (offsets stay below 4 GB)
    // Where the unit's pieces lie: the arena it was read into and a block at or before
    // its first piece's (pieces of one arena come in reading order).
    const ARENA *Arena = nullptr;
    I32 FirstBlock = 0;
};

// A compact or packed row of a unit decoded into *row; the two forms differ only in
// the offset that stands for the address all-ones.
template <typename STORED_ROW>
const ELF_SRC_LINE_ROW *ElfLines_DecodeRow(const ELF_UNIT_ROWS &unit, const STORED_ROW &stored, U64 allOnes,
                                           ELF_SRC_LINE_ROW *row)
{
    const ELF_LINE_FILE &file = unit.Files[stored.File];
    row->Address = stored.AddrOffset == allOnes ? ~0ull : unit.BaseAddress + stored.AddrOffset;
    row->Path = file.Path;
    row->Line = I32(stored.Line);
    row->FileIndex = file.FileIndex;
    row->Column = U32(stored.Column);
    row->Flags = U32(stored.Flags);
    return row;
}

// Row N (below the unit's Count) of a unit in the readers' form, decoded into *row
// where the unit keeps it packed; the pointer is to *row or into the unit's rows.
inline const ELF_SRC_LINE_ROW *ElfLines_RowOf(const ELF_UNIT_ROWS &unit, U32 index, ELF_SRC_LINE_ROW *row)
{
    if (unit.Wide)
        return unit.Wide + index;
    if (unit.Compact)
        return ElfLines_DecodeRow(unit, unit.Compact[index], ELF_COMPACT_ADDRESS_ALL_ONES, row);
    return ElfLines_DecodeRow(unit, unit.Packed[index], ELF_LINE_ADDRESS_ALL_ONES, row);
}

// Stores rows [0, count) of a unit in the arena in the form ELF_UNIT_ROWS says,
// setting the unit's rows, Count and file pairs (its paths and offset stay). 0, or
// -1 when memory runs out (the unit then has no rows). `rows` may be reused after.
I32 ElfLines_StoreRows(ARENA *arena, const ELF_SRC_LINE_ROW *rows, U32 count, ELF_UNIT_ROWS *unit);

// The text of path number `path` of a unit's rows; "" for none.
inline const char *ElfLines_PathOf(const ELF_UNIT_ROWS &unit, U32 path)
{
    return path < unit.PathCount ? unit.Paths[path] : "";
}

// A unit's rows in a file's source-line list, whose first row is number First.
struct ELF_SRC_LINE_RUN
{
    ELF_UNIT_ROWS Unit;
    U32 First;
};

// The largest column a row keeps.
const U32 ELF_LINE_COLUMN_MAX = 0xFFFFFF;

// The source line record.
struct ELF_SRC_LINE
{
    I32 Line;
    I32 Column;
    I32 FileIndex;
    U64 Address;
    U32 Flags;
    const char *FilePath; // "" when the library has none; lives as long as the rows
    U32 UnitOffset;       // section offset of the unit's entry in ".debug_info"
};

// Fills `record` from row N of a file; 0, or -1 when N is not below the count
// (or the file has no rows).
I32 ELFAPI_GetSrcLine(const ELF_FILE *file, U32 index, ELF_SRC_LINE *record);
// Rows of a file (ELFAPI_GetSrcLineCount answers for the program file).
U32 ELFAPI_GetFileSrcLineCount(const ELF_FILE *file);
// Row N, decoded into storage of the calling thread (the rows are kept packed):
// valid until the thread's next call; null when N is not below the count.
const ELF_SRC_LINE_ROW *ELFAPI_GetSrcLineRow(const ELF_FILE *file, U32 index);
// Gives back the arena memory that holds only rows below `row` (and their path texts)
// while the rows at and above it stay readable: a loop that reads the rows in order
// hands them back behind it. Rows below `row` must not be read any more, nor the path
// texts of their units. Large units keep their memory until ELFAPI_ReleaseSrcLineRows.
// One caller at a time; readers of the other rows may run meanwhile.
void ELFAPI_ReleaseSrcLineRowsBelow(ELF_FILE *file, U32 row);
// Gives back the memory of a file's rows and their path texts: the file has no rows
// afterwards. For an owner that has built what it needs of them (the program model
// keeps line tables of its own), so that an open program does not hold them twice.
void ELFAPI_ReleaseSrcLineRows(ELF_FILE *file);
// The rows of a file for a loop over many of them: the file is checked once, then
// rows are read by index (below Count) without a check each; reading them in order
// costs no search. Valid while the rows are not listed afresh, as the rows
// themselves. One reader per thread (it keeps its place and the row it decoded).
class CSrcLineRows
{
public:
    explicit CSrcLineRows(const ELF_FILE *file);
    U32 Count() const { return m_count; }
    // Row N, valid until the next At of this reader (a packed row is decoded into
    // the reader).
    const ELF_SRC_LINE_ROW *At(U32 index)
    {
        if (index - m_runFirst >= m_runCount)
            Seek(index);
        return ElfLines_RowOf(m_run->Unit, index - m_runFirst, &m_row);
    }
    // The unit of the row the last At gave: its offset and its path texts (rows of
    // one file in one unit share one text).
    const ELF_UNIT_ROWS &UnitOfLast() const { return m_run->Unit; }

private:
    void Seek(U32 index);

    const ELF_DEBUG_STATE *m_debug = nullptr;
    U32 m_count = 0;
    // The run last read from: rows [m_runFirst, m_runFirst + m_runCount).
    const ELF_SRC_LINE_RUN *m_run = nullptr;
    U32 m_runFirst = 0;
    U32 m_runCount = 0;
    ELF_SRC_LINE_ROW m_row = {}; // the last packed row At decoded
};

// A value per path of the unit of the rows a reader gives, for a loop over many rows
// that looks each path of a unit up once: the values start again at `initial` when
// the reader moves to another unit.
template <typename T> class CUnitPathValues
{
public:
    explicit CUnitPathValues(T initial) : m_initial(initial) {}
    // The value of the path of `row`, which the reader's last At gave.
    T &Of(const CSrcLineRows &rows, const ELF_SRC_LINE_ROW &row)
    {
        if (&rows.UnitOfLast() != m_unit) {
            m_unit = &rows.UnitOfLast();
            m_values.assign(size_t(m_unit->PathCount) + 1, m_initial);
        }
        // Numbers past the unit's table name no path, as number 0 does: one slot serves them.
        return m_values[std::min<size_t>(row.Path, m_values.size() - 1)];
    }

private:
    T m_initial;
    const ELF_UNIT_ROWS *m_unit = nullptr;
    std::vector<T> m_values;
};

// ---- Reading one unit's rows, also on a thread other than the caller's.

// A report of the line reader held back, to be given on the calling thread later.
struct ELF_LINE_REPORT
{
    bool FromLibrary; // true: a DWARF library error (Code is its number), else an ELF-API error code
    I64 Code;
    std::string Text; // the library's message
};

// Buffers a reader reuses from unit to unit: one large allocation per unit made the
// heap merge the many small blocks the library had just freed.
struct ELF_LINE_SCRATCH
{
    std::vector<U64> Files;
    std::vector<ELF_LINE_PROGRAM_ROW> Decoded;
    std::vector<ELF_LINE_TABLE_ROW> Table;
    std::vector<ELF_SRC_LINE_ROW> Rows; // a unit's rows until they are stored packed
};

// Where one unit's rows go and where its reports go.
struct ELF_LINE_READER
{
    Dwarf_Debug Dbg;
    ARENA *Arena;                        // the rows, their path texts and the unit's table of them
    std::vector<ELF_LINE_REPORT> *Held;  // null: report at once
    ELF_LINE_SECTION Lines;              // the file registers of the rows are read from here
    ELF_LINE_SCRATCH *Scratch = nullptr; // null: buffers of each unit's own
    U32 *OwnReadTables = nullptr;        // counts the tables read without the library; may be null
};

// ".debug_line" of a file for ELF_LINE_READER::Lines (no bytes when the section is
// missing or compressed).
ELF_LINE_SECTION ElfLines_SectionOf(const ELF_FILE *file);

// Reads the rows of the compilation unit whose entry key is `key` into the
// reader's scratch, then stores them in one arena piece (ElfLines_StoreRows):
// *unit says what was read, also when reading stops part way.
// Returns the count, 0 for a unit without rows, -1 after reporting (or holding
// the report) when the unit's table cannot be read.
I32 ElfLines_ReadUnit(const ELF_LINE_READER *reader, U64 key, ELF_UNIT_ROWS *unit);
// A unit's record before any row is stored: where its rows will lie (the reader's
// arena and its current block) and its entry's offset.
ELF_UNIT_ROWS ElfLines_UnitWithoutRows(const ELF_LINE_READER *reader, U32 unitOffset);
// What the paths of rows read by ElfLines_ReadUnitTable wait for.
struct ELF_PENDING_PATHS
{
    // Some row names an entry of the unit's file list: the unit gets the list's paths.
    bool NamesEntries = false;
};
// Reads the rows of the compilation unit whose root entry lies at `unitOffset` from
// the line program at `tableOffset`, without the DWARF library (on any thread): the
// rows are stored as ElfLines_ReadUnit stores them, but their paths and the file
// numbers of rows whose file was never set wait for ElfLines_ResolvePendingPaths,
// which must come before the rows are read or listed. False when the program's own
// reading declines the table or is switched off (the unit is then for
// ElfLines_ReadUnit); else *result is as ElfLines_ReadUnit's.
bool ElfLines_ReadUnitTable(const ELF_LINE_READER *reader, U64 unitOffset, U64 tableOffset,
                            ELF_UNIT_ROWS *unit, ELF_PENDING_PATHS *pending, I32 *result);
// Gives the rows of a unit read by ElfLines_ReadUnitTable their paths: `names` is the
// unit's file list as the library gives it (dwarf_srcfiles), null when there is none.
// The texts and their table go to `arena`. False when memory runs out.
bool ElfLines_ResolvePendingPaths(ARENA *arena, const std::vector<std::string> *names,
                                  const ELF_PENDING_PATHS &pending, ELF_UNIT_ROWS *unit);
// Whether ElfLines_ReadUnit reads a unit's rows from its line program itself (the
// default), leaving to the library only the tables that reading declines and the
// file paths; false reads every table through the library. For tests that
// compare both readings.
void ElfLines_SetOwnReading(bool enabled);
// Appends rows read by ElfLines_ReadUnit to a file's source-line list; -1 after
// reporting when memory runs out.
I32 ElfLines_AppendToList(ELF_FILE *file, const ELF_UNIT_ROWS &unit);
// Gives held reports [first, end) in the order they were met.
void ElfLines_ReplayReports(const std::vector<ELF_LINE_REPORT> &reports, size_t first, size_t end);
