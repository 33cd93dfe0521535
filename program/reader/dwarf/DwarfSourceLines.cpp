// Collects the line rows of each compilation unit into the source-line list.

#include "program/reader/dwarf/DwarfSourceLines.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {
const char g_noPath[] = "";

bool HasRows(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Debug && file->Debug->ListsCreated;
}

// Paths of the file numbers a unit's rows use, built once per number: the library
// allocates a new text per call, so asking once per row would churn the heap. Each
// distinct text gets a number, the rows' Path; number 0 is "" (no path).
class CUnitPaths
{
public:
    CUnitPaths(ARENA *arena, Dwarf_Debug dbg) : m_arena(arena), m_dbg(dbg) {}

    // The number of the path the library gives a row of file N.
    U32 NumberOf(Dwarf_Line line, Dwarf_Unsigned fileNumber)
    {
        for (const auto &known : m_byFileNumber)
            if (known.first == fileNumber)
                return known.second;
        U32 number = NO_PATH;
        char *name = nullptr;
        Dwarf_Error error = nullptr;
        if (dwarf_linesrc(line, &name, &error) == DW_DLV_OK && name) {
            number = Add(Copy(name));
            dwarf_dealloc(m_dbg, name, DW_DLA_STRING);
        } else if (error) {
            // A file number outside the table: the row keeps an empty path.
            dwarf_dealloc(m_dbg, error, DW_DLA_ERROR);
        }
        m_byFileNumber.emplace_back(fileNumber, number);
        return number;
    }

    // The number of the path of file entry N from the unit's file list (for rows
    // whose file the library did not report, and for the rows of the program's own
    // reading); NO_PATH when there is none.
    U32 NumberOfEntry(Dwarf_Die die, U64 entry)
    {
        if (!m_entriesRead) {
            m_entriesRead = true;
            char **names = nullptr;
            Dwarf_Signed total = 0;
            Dwarf_Error error = nullptr;
            if (dwarf_srcfiles(die, &names, &total, &error) == DW_DLV_OK) {
                for (Dwarf_Signed i = 0; i < total; ++i) {
                    m_entries.push_back(names[i] ? Add(Copy(names[i])) : NO_PATH);
                    dwarf_dealloc(m_dbg, names[i], DW_DLA_STRING);
                }
                dwarf_dealloc(m_dbg, names, DW_DLA_LIST);
            } else if (error)
                dwarf_dealloc(m_dbg, error, DW_DLA_ERROR);
        }
        return NumberOfKnownEntry(entry);
    }

    // The entries' paths as given (the library's file list of the unit, read before),
    // in place of reading the list on the first NumberOfEntry.
    void TakeEntries(const std::vector<std::string> &names)
    {
        m_entriesRead = true;
        for (const std::string &name : names)
            m_entries.push_back(Add(Copy(name.c_str())));
    }

    // The number of entry N of the list taken or read before; NO_PATH when there is none.
    U32 NumberOfKnownEntry(U64 entry) const { return entry < m_entries.size() ? m_entries[entry] : NO_PATH; }

    // The unit's texts by number, in the arena; false when memory runs out.
    bool Table(ELF_UNIT_ROWS *unit)
    {
        if (m_texts.size() == 1)
            return true; // no row names a path
        auto *table = Arena_AllocArray<const char *>(m_arena, m_texts.size());
        if (!table)
            return false;
        std::copy(m_texts.begin(), m_texts.end(), table);
        unit->Paths = table;
        unit->PathCount = U32(m_texts.size());
        return true;
    }

    static constexpr U32 NO_PATH = 0;

private:
    U32 Add(const char *text)
    {
        if (text == g_noPath)
            return NO_PATH;
        m_texts.push_back(text);
        return U32(m_texts.size() - 1);
    }

    const char *Copy(const char *text)
    {
        size_t length = std::strlen(text);
        if (length >= 0xFFFFFFF0u)
            return g_noPath;
        char *copy = static_cast<char *>(Arena_Alloc(m_arena, U32(length + 1), 1));
        if (!copy)
            return g_noPath;
        std::memcpy(copy, text, length + 1);
        return copy;
    }

    bool m_entriesRead = false;
    std::vector<U32> m_entries; // file entry -> number
    ARENA *m_arena;
    Dwarf_Debug m_dbg;
    std::vector<std::pair<Dwarf_Unsigned, U32>> m_byFileNumber;
    std::vector<const char *> m_texts{g_noPath}; // number -> text
};

// Reports a library error at once, or holds it back for the calling thread.
void ReportLibraryError(const ELF_LINE_READER *reader, Dwarf_Error error)
{
    if (!reader->Held) {
        ELFAPI_ReportDwarfError(reader->Dbg, error);
        return;
    }
    if (!error)
        return;
    const char *text = dwarf_errmsg(error);
    reader->Held->push_back({true, I64(dwarf_errno(error)), text ? text : ""});
    dwarf_dealloc(reader->Dbg, error, DW_DLA_ERROR);
}

void ReportOutOfMemory(const ELF_LINE_READER *reader)
{
    if (reader->Held)
        reader->Held->push_back({false, ELFAPI_ERR_OUT_OF_MEMORY, std::string()});
    else
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
}

// Reads one row; false after reporting when the library cannot answer for it.
bool ReadRow(const ELF_LINE_READER *reader, Dwarf_Line line, ELF_SRC_LINE_ROW *row,
             Dwarf_Unsigned *fileNumber)
{
    Dwarf_Addr address = 0;
    Dwarf_Unsigned lineNumber = 0, column = 0;
    Dwarf_Bool statement = 0, endSequence = 0, basicBlock = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_lineaddr(line, &address, &error) != DW_DLV_OK ||
        dwarf_lineno(line, &lineNumber, &error) != DW_DLV_OK ||
        dwarf_lineoff_b(line, &column, &error) != DW_DLV_OK ||
        dwarf_line_srcfileno(line, fileNumber, &error) != DW_DLV_OK ||
        dwarf_linebeginstatement(line, &statement, &error) != DW_DLV_OK ||
        dwarf_lineendsequence(line, &endSequence, &error) != DW_DLV_OK ||
        dwarf_lineblock(line, &basicBlock, &error) != DW_DLV_OK) {
        ReportLibraryError(reader, error);
        return false;
    }
    row->Address = address;
    row->Line = I32(lineNumber);
    row->Column = column <= ELF_LINE_COLUMN_MAX ? U32(column) : 0;
    row->FileIndex = I32(*fileNumber);
    row->Flags = (basicBlock ? ELF_LINE_BASIC_BLOCK : 0) | (statement ? ELF_LINE_STATEMENT : 0) |
                 (endSequence ? ELF_LINE_END_SEQUENCE : 0);
    return true;
}

// The file register of each row. The library reads a version-5 program's file
// register as 0 until the program sets it, where the standard starts it at 1 (GCC's
// tables rely on that 1); clang sets file 0 on purpose to name its primary source.
// The program's own opcodes tell the two apart. When they cannot be read in step
// with the library's rows, a 0 before the sequence names any other file is taken
// for the initial 1.
// Written into scratch.Files (one per row).
void RowFiles(const ELF_LINE_READER *reader, Dwarf_Line_Context context, Dwarf_Line *lines,
              Dwarf_Signed count, bool initialFileIsZero, ELF_LINE_SCRATCH &scratch)
{
    std::vector<U64> &files = scratch.Files;
    std::vector<ELF_LINE_PROGRAM_ROW> &decoded = scratch.Decoded;
    files.assign(size_t(count), 0);
    Dwarf_Unsigned tableOffset = 0;
    Dwarf_Error error = nullptr;
    bool inStep = false;
    if (initialFileIsZero && dwarf_srclines_table_offset(context, &tableOffset, &error) == DW_DLV_OK &&
        ElfLineProgram_ReadRows(reader->Lines, tableOffset, U64(count), &decoded) == ELF_LINE_PROGRAM_OK &&
        decoded.size() == size_t(count)) {
        inStep = true;
        for (Dwarf_Signed i = 0; inStep && i < count; ++i) {
            Dwarf_Unsigned line = 0;
            Dwarf_Bool endSequence = 0;
            inStep = dwarf_lineno(lines[i], &line, &error) == DW_DLV_OK &&
                     dwarf_lineendsequence(lines[i], &endSequence, &error) == DW_DLV_OK &&
                     line == decoded[size_t(i)].Line && bool(endSequence) == decoded[size_t(i)].EndSequence;
        }
    }
    if (error)
        dwarf_dealloc(reader->Dbg, error, DW_DLA_ERROR);
    error = nullptr;
    bool fileSet = false; // the current sequence has named a file other than 0
    for (Dwarf_Signed i = 0; i < count; ++i) {
        Dwarf_Unsigned fileNumber = 0;
        Dwarf_Bool endSequence = 0;
        if (dwarf_line_srcfileno(lines[i], &fileNumber, &error) != DW_DLV_OK ||
            dwarf_lineendsequence(lines[i], &endSequence, &error) != DW_DLV_OK) {
            if (error)
                dwarf_dealloc(reader->Dbg, error, DW_DLA_ERROR);
            error = nullptr;
            continue; // ReadRow reports the row
        }
        if (inStep)
            files[size_t(i)] = decoded[size_t(i)].File;
        else if (fileNumber != 0 || !initialFileIsZero || fileSet)
            files[size_t(i)] = fileNumber;
        else
            files[size_t(i)] = 1;
        fileSet = fileSet || fileNumber != 0;
        if (endSequence)
            fileSet = false; // registers start again with the next sequence
    }
}

// Reads the rows of one unit's table, then stores them in one arena piece.
I32 ReadRows(const ELF_LINE_READER *reader, Dwarf_Die die, Dwarf_Line_Context context, Dwarf_Line *lines,
             Dwarf_Signed count, bool initialFileIsZero, ELF_UNIT_ROWS *unit)
{
    if (count <= 0)
        return 0;
    if (count > 0x7FFFFFFF) {
        ReportOutOfMemory(reader); // Count is 32-bit, as the row numbers
        return -1;
    }
    ELF_LINE_SCRATCH ownScratch;
    ELF_LINE_SCRATCH &scratch = reader->Scratch ? *reader->Scratch : ownScratch;
    const std::vector<U64> &files = scratch.Files;
    try {
        RowFiles(reader, context, lines, count, initialFileIsZero, scratch);
        scratch.Rows.resize(size_t(count));
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory(reader);
        return -1;
    }
    ELF_SRC_LINE_ROW *rows = scratch.Rows.data();
    CUnitPaths paths(reader->Arena, reader->Dbg);
    I32 read = 0;
    for (Dwarf_Signed i = 0; i < count; ++i) {
        ELF_SRC_LINE_ROW *row = &rows[read];
        Dwarf_Unsigned fileNumber = 0;
        if (!ReadRow(reader, lines[i], row, &fileNumber))
            continue;
        const U64 file = files[size_t(i)];
        row->FileIndex = file > 0x7FFFFFFF ? -1 : I32(file);
        row->Path =
            file == fileNumber ? paths.NumberOf(lines[i], fileNumber) : paths.NumberOfEntry(die, file);
        if (row->Path == CUnitPaths::NO_PATH && file != fileNumber) {
            // The table has no such entry (a source named relative to its directory
            // may have entry 0 only): the library's file names the row.
            row->FileIndex = I32(fileNumber);
            row->Path = paths.NumberOf(lines[i], fileNumber);
        }
        ++read;
    }
    // Rows read before a row the library cannot answer for stay.
    if (ElfLines_StoreRows(reader->Arena, rows, U32(read), unit) < 0 || !paths.Table(unit)) {
        ReportOutOfMemory(reader);
        return -1;
    }
    return read;
}

std::atomic<bool> g_ownReading{true};

// The offset of the unit's line table in ".debug_line"; false when the unit has
// none or it cannot be read here (the library then reads, or reports, it).
bool LineTableOffset(Dwarf_Debug dbg, Dwarf_Die die, U64 *offset)
{
    Dwarf_Attribute attr = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_attr(die, DW_AT_stmt_list, &attr, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        return false;
    }
    Dwarf_Half form = 0;
    bool read = false;
    if (dwarf_whatform(attr, &form, &error) == DW_DLV_OK) {
        if (form == DW_FORM_sec_offset) {
            Dwarf_Off value = 0;
            read = dwarf_global_formref(attr, &value, &error) == DW_DLV_OK;
            *offset = value;
        } else if (form == DW_FORM_data4 || form == DW_FORM_data8) {
            Dwarf_Unsigned value = 0;
            read = dwarf_formudata(attr, &value, &error) == DW_DLV_OK;
            *offset = value;
        }
    }
    if (error)
        dwarf_dealloc(dbg, error, DW_DLA_ERROR);
    dwarf_dealloc_attribute(attr);
    return read;
}

// A pending row's file number while the paths are not known: the file register was
// never set (it holds the initial 1). Whether entry 1 has a path decides between
// entry 1 and entry 0 (ElfLines_ResolvePendingPaths).
constexpr I32 INITIAL_FILE_PENDING = INT32_MIN;

// Path numbers of rows read without the library: a row's Path is its file entry's
// index + 1 (0: no entry) until ElfLines_ResolvePendingPaths gives the library's
// paths. Entries past the header's file table have no path under any reading.
class CPendingPaths
{
public:
    // `fileEntries`: the header's count, read before the first row.
    explicit CPendingPaths(const U64 *fileEntries) : m_fileEntries(fileEntries) {}
    U32 NumberOfEntry(U64 entry)
    {
        m_asked = true;
        return entry < *m_fileEntries && entry < U64(UINT32_MAX - 1) ? U32(entry + 1) : CUnitPaths::NO_PATH;
    }
    bool Asked() const { return m_asked; }

private:
    const U64 *m_fileEntries;
    bool m_asked = false;
};

// The rows of the table at `tableOffset` read by the program itself into *unit,
// their paths numbered by `entryPath(entry)`; a version-5 row whose file register
// was never set goes to `initialFile(row)`. False when the program's reading declines
// the table (the library then reads it); else *result is the row count, or -1 after
// an out-of-memory report.
template <typename ENTRY_PATH, typename INITIAL_FILE>
bool ReadOwnTable(const ELF_LINE_READER *reader, U64 tableOffset, U64 *fileEntries, I32 *result,
                  ELF_UNIT_ROWS *unit, ENTRY_PATH &&entryPath, INITIAL_FILE &&initialFile)
{
    ELF_LINE_SCRATCH ownScratch;
    ELF_LINE_SCRATCH &scratch = reader->Scratch ? *reader->Scratch : ownScratch;
    std::vector<ELF_LINE_TABLE_ROW> &table = scratch.Table;
    U16 version = 0;
    try {
        if (ElfLineProgram_ReadTable(reader->Lines, tableOffset, 0x7FFFFFFF, &table, &version, fileEntries) !=
            ELF_LINE_PROGRAM_OK)
            return false;
    } catch (const std::bad_alloc &) {
        return false; // the library's reading needs no table of its own
    }
    if (reader->OwnReadTables)
        ++*reader->OwnReadTables;
    *result = 0;
    if (table.empty())
        return true;
    try {
        scratch.Rows.resize(table.size());
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory(reader);
        *result = -1;
        return true;
    }
    ELF_SRC_LINE_ROW *rows = scratch.Rows.data();
    // A version-5 table numbers its file list from 0; earlier ones from 1.
    const bool fromZero = version >= 5;
    for (size_t i = 0; i < table.size(); ++i) {
        const ELF_LINE_TABLE_ROW &decoded = table[i];
        ELF_SRC_LINE_ROW &row = rows[i];
        row.Address = decoded.Address;
        row.Line = I32(decoded.Line);
        row.Column = decoded.Column <= ELF_LINE_COLUMN_MAX ? U32(decoded.Column) : 0;
        row.Flags = (decoded.BasicBlock ? ELF_LINE_BASIC_BLOCK : 0) |
                    (decoded.Statement ? ELF_LINE_STATEMENT : 0) |
                    (decoded.EndSequence ? ELF_LINE_END_SEQUENCE : 0);
        const U64 file = decoded.File;
        row.FileIndex = file > 0x7FFFFFFF ? -1 : I32(file);
        row.Path = fromZero ? entryPath(file) : file == 0 ? CUnitPaths::NO_PATH : entryPath(file - 1);
        if (fromZero && !decoded.FileSet)
            initialFile(row);
    }
    if (ElfLines_StoreRows(reader->Arena, rows, U32(table.size()), unit) < 0) {
        ReportOutOfMemory(reader);
        *result = -1;
        return true;
    }
    *result = I32(table.size());
    return true;
}

// The rows of the unit's table read by the program itself, the paths from the
// library's file list. False when the table is left to the library's reading.
bool ReadOwnRows(const ELF_LINE_READER *reader, Dwarf_Die die, I32 *result, ELF_UNIT_ROWS *unit)
{
    U64 tableOffset = 0;
    if (!g_ownReading.load(std::memory_order_relaxed) || !LineTableOffset(reader->Dbg, die, &tableOffset))
        return false;
    CUnitPaths paths(reader->Arena, reader->Dbg);
    auto entryPath = [&](U64 entry) { return paths.NumberOfEntry(die, entry); };
    auto initialFile = [&](ELF_SRC_LINE_ROW &row) {
        if (row.Path != CUnitPaths::NO_PATH)
            return;
        // The table has no entry 1 (a source named relative to its directory may
        // have entry 0 only): the initial file register names entry 0.
        row.FileIndex = 0;
        row.Path = paths.NumberOfEntry(die, 0);
    };
    if (!ReadOwnTable(reader, tableOffset, nullptr, result, unit, entryPath, initialFile))
        return false;
    if (*result > 0 && !paths.Table(unit)) {
        ReportOutOfMemory(reader);
        *result = -1;
    }
    return true;
}

} // namespace

ELF_UNIT_ROWS ElfLines_UnitWithoutRows(const ELF_LINE_READER *reader, U32 unitOffset)
{
    ELF_UNIT_ROWS unit;
    unit.Arena = reader->Arena;
    unit.FirstBlock = reader->Arena && reader->Arena->BlockIndex > 0 ? reader->Arena->BlockIndex : 0;
    unit.UnitOffset = unitOffset;
    return unit;
}

bool ElfLines_ReadUnitTable(const ELF_LINE_READER *reader, U64 unitOffset, U64 tableOffset,
                            ELF_UNIT_ROWS *unit, ELF_PENDING_PATHS *pending, I32 *result)
{
    *unit = ELF_UNIT_ROWS();
    *pending = ELF_PENDING_PATHS();
    if (!g_ownReading.load(std::memory_order_relaxed) || unitOffset > 0xFFFFFFFFull)
        return false;
    *unit = ElfLines_UnitWithoutRows(reader, U32(unitOffset));
    U64 fileEntries = 0;
    CPendingPaths paths(&fileEntries);
    auto entryPath = [&](U64 entry) { return paths.NumberOfEntry(entry); };
    auto initialFile = [](ELF_SRC_LINE_ROW &row) {
        if (row.FileIndex == 1)
            row.FileIndex = INITIAL_FILE_PENDING;
    };
    if (!ReadOwnTable(reader, tableOffset, &fileEntries, result, unit, entryPath, initialFile))
        return false;
    pending->NamesEntries = paths.Asked();
    return true;
}

bool ElfLines_ResolvePendingPaths(ARENA *arena, const std::vector<std::string> *names,
                                  const ELF_PENDING_PATHS &pending, ELF_UNIT_ROWS *unit)
{
    if (!pending.NamesEntries || unit->Count <= 0)
        return true;
    // As a reading with the library numbers them: every entry of the list gets a
    // number in list order, whether a row names it or not.
    CUnitPaths paths(arena, nullptr);
    if (names)
        paths.TakeEntries(*names);
    auto numberOf = [&](U32 marker) {
        return marker == CUnitPaths::NO_PATH ? CUnitPaths::NO_PATH : paths.NumberOfKnownEntry(marker - 1);
    };
    auto resolve = [&](U32 *path, I32 *fileIndex) {
        *path = numberOf(*path);
        if (*fileIndex != INITIAL_FILE_PENDING)
            return;
        // The file register was never set: entry 1, or entry 0 when entry 1 has no path
        // (a source named relative to its directory may have entry 0 only).
        *fileIndex = 1;
        if (*path == CUnitPaths::NO_PATH) {
            *fileIndex = 0;
            *path = numberOf(1);
        }
    };
    // The rows and pairs are the unit's own until it is listed.
    if (unit->Wide) {
        auto *rows = const_cast<ELF_SRC_LINE_ROW *>(unit->Wide);
        for (I32 i = 0; i < unit->Count; ++i)
            resolve(&rows[i].Path, &rows[i].FileIndex);
    } else {
        auto *files = const_cast<ELF_LINE_FILE *>(unit->Files);
        for (U32 i = 0; i < unit->FileCount; ++i)
            resolve(&files[i].Path, &files[i].FileIndex);
    }
    return paths.Table(unit);
}

void ElfLines_SetOwnReading(bool enabled)
{
    g_ownReading.store(enabled);
}

I32 ElfLines_ReadUnit(const ELF_LINE_READER *reader, U64 key, ELF_UNIT_ROWS *unit)
{
    *unit = ElfLines_UnitWithoutRows(reader, 0);
    if (!(key & ELF_KEY_DEBUG_INFO))
        return 0; // type units have no line table of their own
    Dwarf_Debug dbg = reader->Dbg;
    U64 unitOffset = key & ELF_KEY_OFFSET_MASK;
    // Rows keep their unit's offset in 32 bits, as the entry records do: a unit
    // beyond is not read (its caller warns, naming the unit).
    if (unitOffset > 0xFFFFFFFFull)
        return -1;
    unit->UnitOffset = U32(unitOffset);
    Dwarf_Die die = nullptr;
    Dwarf_Error error = nullptr;
    int result = dwarf_offdie_b(dbg, unitOffset, true, &die, &error);
    if (result != DW_DLV_OK) {
        ReportLibraryError(reader, error);
        return -1;
    }
    // DWARF 5 type units sit in ".debug_info" too and name their compilation
    // unit's line table: their rows would repeat that unit's.
    Dwarf_Half tag = 0;
    if (dwarf_tag(die, &tag, &error) != DW_DLV_OK) {
        ReportLibraryError(reader, error);
        dwarf_dealloc_die(die);
        return -1;
    }
    if (tag == DW_TAG_type_unit) {
        dwarf_dealloc_die(die);
        return 0;
    }
    I32 own = 0;
    if (ReadOwnRows(reader, die, &own, unit)) {
        unit->Count = own < 0 ? 0 : own;
        dwarf_dealloc_die(die);
        return own;
    }
    unit->Compact = nullptr;
    unit->Packed = nullptr;
    unit->Wide = nullptr;
    Dwarf_Unsigned version = 0;
    Dwarf_Small tableCount = 0;
    Dwarf_Line_Context context = nullptr;
    result = dwarf_srclines_b(die, &version, &tableCount, &context, &error);
    if (result != DW_DLV_OK) {
        dwarf_dealloc_die(die);
        if (result == DW_DLV_NO_ENTRY)
            return 0; // no DW_AT_stmt_list: the unit has no rows
        ReportLibraryError(reader, error);
        return -1;
    }
    Dwarf_Line *lines = nullptr;
    Dwarf_Signed lineCount = 0;
    I32 read = 0;
    result = dwarf_srclines_from_linecontext(context, &lines, &lineCount, &error);
    if (result == DW_DLV_OK) {
        read = ReadRows(reader, die, context, lines, lineCount, version >= 5, unit);
        unit->Count = read < 0 ? 0 : read;
    } else if (result == DW_DLV_ERROR) {
        ReportLibraryError(reader, error);
        read = -1;
    }
    dwarf_srclines_dealloc_b(context);
    dwarf_dealloc_die(die);
    return read;
}

I32 ElfLines_StoreRows(ARENA *arena, const ELF_SRC_LINE_ROW *rows, U32 count, ELF_UNIT_ROWS *unit)
{
    unit->Compact = nullptr;
    unit->Packed = nullptr;
    unit->Wide = nullptr;
    unit->BaseAddress = 0;
    unit->Files = nullptr;
    unit->FileCount = 0;
    unit->Count = 0;
    if (count == 0)
        return 0;
    if (count > 0x7FFFFFFFu)
        return -1; // Count is 32-bit, as the row numbers
    U64 low = ~0ull, high = 0;
    U32 highestPath = 0;
    bool compactFields = true; // every line, column and flag fits a compact row
    for (U32 i = 0; i < count; ++i) {
        const ELF_SRC_LINE_ROW &row = rows[i];
        if (row.Address != ~0ull) {
            low = std::min(low, row.Address);
            high = std::max(high, row.Address);
        }
        highestPath = std::max(highestPath, row.Path);
        compactFields = compactFields && row.Line >= 0 && row.Line < ELF_COMPACT_LINE_LIMIT &&
                        row.Column < ELF_COMPACT_COLUMN_LIMIT && row.Flags < ELF_COMPACT_FLAGS_LIMIT;
    }
    if (low != ~0ull && high - low >= ELF_LINE_ADDRESS_ALL_ONES) {
        // No offset reaches every row: the unit keeps the readers' form.
        auto *wide = Arena_AllocArray<ELF_SRC_LINE_ROW>(arena, count);
        if (!wide)
            return -1;
        std::copy(rows, rows + count, wide);
        unit->Wide = wide;
        unit->Count = I32(count);
        return 0;
    }
    constexpr U32 NO_FILE = ~0u;
    std::vector<ELF_LINE_FILE> files;
    // The pairs of each path number, chained: the first pair's index by path, then
    // each pair's next of the same path. Most paths have one file number.
    std::vector<U32> firstOfPath, nextOfPath;
    U32 last = NO_FILE; // rows run in one file for long stretches
    auto pairOf = [&](const ELF_SRC_LINE_ROW &row) {
        if (last != NO_FILE && files[last].Path == row.Path && files[last].FileIndex == row.FileIndex)
            return last;
        last = firstOfPath[row.Path];
        while (last != NO_FILE && files[last].FileIndex != row.FileIndex)
            last = nextOfPath[last];
        if (last == NO_FILE) {
            last = U32(files.size());
            files.push_back({row.Path, row.FileIndex});
            nextOfPath.push_back(firstOfPath[row.Path]);
            firstOfPath[row.Path] = last;
        }
        return last;
    };
    // The pairs first: whether the rows fit in eight bytes each depends on their count.
    try {
        firstOfPath.assign(size_t(highestPath) + 1, NO_FILE);
        for (U32 i = 0; i < count; ++i)
            pairOf(rows[i]);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    const bool compact = compactFields && files.size() <= ELF_COMPACT_FILE_LIMIT &&
                         (low == ~0ull || high - low < ELF_COMPACT_ADDRESS_ALL_ONES);
    // Both forms take the same fields; they differ in the offset that marks all-ones.
    auto store = [&](auto *out, U64 allOnes) {
        for (U32 i = 0; i < count; ++i) {
            const ELF_SRC_LINE_ROW &row = rows[i];
            out[i].AddrOffset = row.Address == ~0ull ? allOnes : row.Address - low;
            out[i].Line = row.Line;
            out[i].Column = row.Column;
            out[i].Flags = row.Flags;
            out[i].File = pairOf(row);
        }
    };
    if (compact) {
        auto *out = Arena_AllocArray<ELF_COMPACT_LINE_ROW>(arena, count);
        if (!out)
            return -1;
        store(out, ELF_COMPACT_ADDRESS_ALL_ONES);
        unit->Compact = out;
    } else {
        auto *out = Arena_AllocArray<ELF_PACKED_LINE_ROW>(arena, count);
        if (!out)
            return -1;
        store(out, ELF_LINE_ADDRESS_ALL_ONES);
        unit->Packed = out;
    }
    auto *fileTable = Arena_AllocArray<ELF_LINE_FILE>(arena, files.size());
    if (!fileTable) {
        unit->Compact = nullptr;
        unit->Packed = nullptr;
        return -1;
    }
    std::copy(files.begin(), files.end(), fileTable);
    unit->BaseAddress = low == ~0ull ? 0 : low;
    unit->Files = fileTable;
    unit->FileCount = U32(files.size());
    unit->Count = I32(count);
    return 0;
}

ELF_LINE_SECTION ElfLines_SectionOf(const ELF_FILE *file)
{
    ELF_LINE_SECTION section = {nullptr, 0, ELFAPI_GetByteOrder(file) == 1};
    const I32 index = ELFAPI_FindSectionByName(file, ".debug_line");
    if (index < 0 || (ELFAPI_GetSectionFlags(file, U32(index)) & SHF_COMPRESSED))
        return section;
    section.Data = ELFAPI_GetSectionData(file, U32(index));
    section.Size = section.Data ? ELFAPI_GetSectionFileSize(file, U32(index)) : 0;
    return section;
}

I32 ElfLines_AppendToList(ELF_FILE *file, const ELF_UNIT_ROWS &unit)
{
    const I32 count = unit.Count;
    if (count <= 0)
        return 0;
    ELF_DEBUG_STATE *debug = file->Debug;
    // Row numbers are 32-bit, as the queries that take them.
    if (U64(debug->SrcLineCount) + U64(count) > 0xFFFFFFFFull) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    try {
        debug->SrcLineRuns.push_back({unit, debug->SrcLineCount});
    } catch (const std::bad_alloc &) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    debug->SrcLineCount += U32(count);
    return count;
}

void ElfLines_ReplayReports(const std::vector<ELF_LINE_REPORT> &reports, size_t first, size_t end)
{
    for (size_t i = first; i < end && i < reports.size(); ++i) {
        const ELF_LINE_REPORT &report = reports[i];
        if (report.FromLibrary)
            ELFAPI_ReportDwarfErrorText(report.Code, report.Text.c_str());
        else
            ELFAPI_ReportError(U32(report.Code));
    }
}

I32 ElfDebug_CollectSourceLines(ELF_FILE *file, U64 key)
{
    if (!HasRows(file) || !file->Debug->Dbg)
        return -1;
    ELF_LINE_READER reader = {file->Debug->Dbg, &file->Debug->OwnLineArena, nullptr,
                              ElfLines_SectionOf(file)};
    ELF_UNIT_ROWS unit;
    I32 result = ElfLines_ReadUnit(&reader, key, &unit);
    // Rows read before a failure stay, as they would had they been listed one by one.
    if (ElfLines_AppendToList(file, unit) < 0)
        return -1;
    return result;
}

U32 ELFAPI_GetFileSrcLineCount(const ELF_FILE *file)
{
    return HasRows(file) && ElfApi_Guarded(file) ? file->Debug->SrcLineCount : 0;
}

const ELF_SRC_LINE_ROW *ELFAPI_GetSrcLineRow(const ELF_FILE *file, U32 index)
{
    // The rows are kept packed: the answer is a decoded copy, one per thread so that
    // threads asking at once do not overwrite each other's.
    thread_local ELF_SRC_LINE_ROW t_row;
    CSrcLineRows rows(file);
    if (index >= rows.Count())
        return nullptr;
    t_row = *rows.At(index);
    return &t_row;
}

void ELFAPI_ReleaseSrcLineRowsBelow(ELF_FILE *file, U32 row)
{
    if (!HasRows(file) || !file->Debug->LineArenaReady)
        return;
    ELF_DEBUG_STATE *debug = file->Debug;
    const std::vector<ELF_SRC_LINE_RUN> &runs = debug->SrcLineRuns;
    // Runs ascend by rows: those wholly below `row` are a prefix of the list.
    size_t &passed = debug->LineRunsPassed;
    while (passed < runs.size() && U64(runs[passed].First) + U64(runs[passed].Unit.Count) <= row)
        ++passed;
    // Per arena, the blocks before the first block of its first run still in use hold
    // only rows of runs passed (and of units never listed): they go back.
    ARENA *arenas[] = {&debug->LineArena, &debug->OwnLineArena};
    for (ARENA *arena : arenas) {
        I32 limit = INT32_MAX; // no run of the arena left: every block but the current pair
        for (size_t i = passed; i < runs.size(); ++i)
            if (runs[i].Unit.Arena == arena) {
                limit = runs[i].Unit.FirstBlock;
                break;
            }
        Arena_ReleaseBlocksBefore(arena, limit);
    }
}

void ELFAPI_ReleaseSrcLineRows(ELF_FILE *file)
{
    if (!HasRows(file))
        return;
    ELF_DEBUG_STATE *debug = file->Debug;
    std::vector<ELF_SRC_LINE_RUN>().swap(debug->SrcLineRuns);
    debug->SrcLineCount = 0;
    debug->LineRunsPassed = 0;
    // Every row and path text of the file lives in these arenas, whichever thread read it.
    if (debug->LineArenaReady) {
        Arena_Release(&debug->LineArena);
        Arena_Release(&debug->OwnLineArena);
    }
}

CSrcLineRows::CSrcLineRows(const ELF_FILE *file)
{
    m_count = ELFAPI_GetFileSrcLineCount(file);
    if (m_count)
        m_debug = file->Debug;
}

void CSrcLineRows::Seek(U32 index)
{
    // The run whose first row is the last at or before `index` (runs ascend by First
    // and hold at least one row each; the caller keeps index below Count).
    const auto &runs = m_debug->SrcLineRuns;
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), index,
                         [](U32 wanted, const ELF_SRC_LINE_RUN &run) { return wanted < run.First; });
    m_run = &*(after - 1);
    m_runFirst = m_run->First;
    m_runCount = U32(m_run->Unit.Count);
}

I32 ELFAPI_GetSrcLine(const ELF_FILE *file, U32 index, ELF_SRC_LINE *record)
{
    CSrcLineRows rows(file);
    if (index >= rows.Count() || !record)
        return -1;
    const ELF_SRC_LINE_ROW *row = rows.At(index);
    record->Line = row->Line;
    record->Column = row->Column;
    record->FileIndex = row->FileIndex;
    record->Address = row->Address;
    record->Flags = row->Flags;
    record->FilePath = ElfLines_PathOf(rows.UnitOfLast(), row->Path);
    record->UnitOffset = rows.UnitOfLast().UnitOffset;
    return 0;
}
