#include "program/reader/dwarf/DwarfLineProgram.h"

#include "program/reader/dwarf/DwarfLeb128.h"

#include "foundation/ByteOrder.h"

#include <libdwarf/dwarf.h>

#include <cstddef>
#include <vector>

namespace {
const U32 DWARF64_ESCAPE = 0xFFFFFFFFu;
const U32 RESERVED_LENGTHS = 0xFFFFFFF0u; // initial lengths from here up are reserved (or the escape)
const U16 LOWEST_VERSION = 2;
const U16 HIGHEST_VERSION = 5;
const U64 INITIAL_FILE = 1; // every version's file register starts here
const U64 INITIAL_LINE = 1;

struct CURSOR
{
    const U8 *At;
    const U8 *End;
    bool Big;

    bool Has(U64 count) const { return U64(End - At) >= count; }
    bool U8Value(U8 *value)
    {
        if (!Has(1))
            return false;
        *value = *At++;
        return true;
    }
    bool U16Value(U16 *value)
    {
        if (!Has(2))
            return false;
        *value = Big ? U16(At[0] << 8 | At[1]) : U16(At[1] << 8 | At[0]);
        At += 2;
        return true;
    }
    bool Offset(bool dwarf64, U64 *value)
    {
        if (!Has(dwarf64 ? 8 : 4))
            return false;
        *value = dwarf64 ? Util::LoadU64(At, Big) : Util::LoadU32(At, Big);
        At += dwarf64 ? 8 : 4;
        return true;
    }
    bool Skip(U64 count)
    {
        if (!Has(count))
            return false;
        At += count;
        return true;
    }
    bool Uleb(U64 *value) { return ElfLeb_ReadUleb(&At, End, value); }
    bool Sleb(I64 *value) { return ElfLeb_ReadSleb(&At, End, value); }
};

// What the walk needs of a program's header.
struct PROGRAM_HEADER
{
    const U8 *ProgramStart;
    const U8 *ProgramEnd;
    I8 LineBase;
    U8 LineRange;
    U8 OpcodeBase;
    const U8 *OperandCounts; // standard opcode N takes OperandCounts[N - 1] LEB128 operands
    U16 Version;
    bool Dwarf64;
    U8 MinInstLength;
    U8 MaxOpsPerInst; // 1 before version 4
    bool DefaultIsStmt;
    const U8 *TablesStart; // the directory and file tables, just past the operand counts
};

bool ReadHeader(const ELF_LINE_SECTION &section, U64 offset, PROGRAM_HEADER *header)
{
    if (offset >= section.Size)
        return false;
    CURSOR cursor = {section.Data + offset, section.Data + section.Size, section.BigEndian};
    U64 length = 0;
    if (!cursor.Offset(false, &length))
        return false;
    const bool dwarf64 = length == DWARF64_ESCAPE;
    if (dwarf64 && !cursor.Offset(true, &length))
        return false;
    if (!dwarf64 && length >= RESERVED_LENGTHS)
        return false;
    if (!cursor.Has(length))
        return false;
    cursor.End = cursor.At + length; // the unit's own end bounds everything below
    U16 version = 0;
    if (!cursor.U16Value(&version) || version < LOWEST_VERSION || version > HIGHEST_VERSION)
        return false;
    if (version >= 5 && !cursor.Skip(2)) // address size, segment selector size
        return false;
    U64 headerLength = 0;
    if (!cursor.Offset(dwarf64, &headerLength) || !cursor.Has(headerLength))
        return false;
    header->ProgramStart = cursor.At + headerLength;
    header->ProgramEnd = cursor.End;
    header->Version = version;
    header->Dwarf64 = dwarf64;
    header->MaxOpsPerInst = 1;
    U8 defaultIsStmt = 0, lineBase = 0;
    if (!cursor.U8Value(&header->MinInstLength))
        return false;
    if (version >= 4 && !cursor.U8Value(&header->MaxOpsPerInst))
        return false;
    if (!cursor.U8Value(&defaultIsStmt) || !cursor.U8Value(&lineBase) ||
        !cursor.U8Value(&header->LineRange) || !cursor.U8Value(&header->OpcodeBase))
        return false;
    header->DefaultIsStmt = defaultIsStmt != 0;
    header->LineBase = I8(lineBase);
    if (header->LineRange == 0 || header->OpcodeBase == 0 || !cursor.Has(header->OpcodeBase - 1u))
        return false;
    header->OperandCounts = cursor.At;
    header->TablesStart = cursor.At + (header->OpcodeBase - 1u);
    // The operand counts must lie inside the header the length announced.
    return cursor.At + (header->OpcodeBase - 1u) <= header->ProgramStart;
}
} // namespace

namespace {

// The operand counts of the standard opcodes 1 to 12 (DW_LNS_copy ... DW_LNS_set_isa).
const U8 g_standardOperandCounts[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

// Steps over one value of a version-5 directory or file entry; false for a form
// the full reading leaves to the library.
bool SkipEntryValue(CURSOR &cursor, U64 form, bool dwarf64)
{
    U64 value = 0;
    switch (form) {
    case DW_FORM_string:
        while (cursor.At < cursor.End && *cursor.At)
            ++cursor.At;
        return cursor.Skip(1);
    case DW_FORM_line_strp:
    case DW_FORM_strp:
        return cursor.Skip(dwarf64 ? 8 : 4);
    case DW_FORM_udata:
    case DW_FORM_strx:
        return cursor.Uleb(&value);
    case DW_FORM_sdata: {
        I64 signedValue = 0;
        return cursor.Sleb(&signedValue);
    }
    case DW_FORM_data1:
    case DW_FORM_strx1:
        return cursor.Skip(1);
    case DW_FORM_data2:
    case DW_FORM_strx2:
        return cursor.Skip(2);
    case DW_FORM_strx3:
        return cursor.Skip(3);
    case DW_FORM_data4:
    case DW_FORM_strx4:
        return cursor.Skip(4);
    case DW_FORM_data8:
        return cursor.Skip(8);
    case DW_FORM_data16:
        return cursor.Skip(16);
    case DW_FORM_block:
        return cursor.Uleb(&value) && cursor.Skip(value);
    default:
        return false;
    }
}

// Steps over a version-5 table (entry formats, then entries); *entries is its count.
bool SkipEntryTable(CURSOR &cursor, bool dwarf64, U64 *entries)
{
    U8 formatCount = 0;
    if (!cursor.U8Value(&formatCount))
        return false;
    std::vector<U64> forms;
    for (U8 i = 0; i < formatCount; ++i) {
        U64 contentType = 0, form = 0;
        if (!cursor.Uleb(&contentType) || !cursor.Uleb(&form))
            return false;
        forms.push_back(form);
    }
    U64 count = 0;
    if (!cursor.Uleb(&count))
        return false;
    *entries = count;
    for (U64 entry = 0; entry < count; ++entry)
        for (const U64 form : forms)
            if (!SkipEntryValue(cursor, form, dwarf64))
                return false;
    return true;
}

// Steps over a list of entries that each start with a text and go on with
// `numbers` LEB128 numbers, ended by an empty text (the tables before version 5);
// *entries is their count.
bool SkipTextList(CURSOR &cursor, int numbers, U64 *entries)
{
    for (*entries = 0;; ++*entries) {
        U8 first = 0;
        if (!cursor.U8Value(&first))
            return false;
        if (first == 0)
            return true;
        while (cursor.At < cursor.End && *cursor.At)
            ++cursor.At;
        if (!cursor.Skip(1))
            return false;
        U64 value = 0;
        for (int i = 0; i < numbers; ++i)
            if (!cursor.Uleb(&value))
                return false;
    }
}

// Steps over the directory and file tables; true when they end exactly where the
// header's length says the program starts. *files is the count of file entries.
bool TablesEndAtProgram(const PROGRAM_HEADER &header, bool bigEndian, U64 *files)
{
    CURSOR cursor = {header.TablesStart, header.ProgramStart, bigEndian};
    U64 directories = 0;
    if (header.Version >= 5) {
        if (!SkipEntryTable(cursor, header.Dwarf64, &directories) ||
            !SkipEntryTable(cursor, header.Dwarf64, files))
            return false;
        return cursor.At == header.ProgramStart;
    }
    // Directories: texts up to an empty one; files: a text and three LEB128 numbers
    // each, up to an empty text.
    if (!SkipTextList(cursor, 0, &directories) || !SkipTextList(cursor, 3, files))
        return false;
    return cursor.At == header.ProgramStart;
}

// Runs the program that follows `header` and gives every row to `onRow` (false:
// no more rows wanted). A strict run leaves to the library what its file list
// or the rows would not show as the program says: DW_LNE_define_file and
// addresses wider than 64 bits.
template <class ON_ROW>
ELF_LINE_PROGRAM_STATUS RunProgram(const PROGRAM_HEADER &header, bool bigEndian, bool strict, ON_ROW onRow)
{
    const ELF_LINE_TABLE_ROW initial = {0,     INITIAL_FILE, INITIAL_LINE, 0, header.DefaultIsStmt,
                                        false, false,        false};
    ELF_LINE_TABLE_ROW state = initial;
    CURSOR cursor = {header.ProgramStart, header.ProgramEnd, bigEndian};
    const U64 constAddPc = U64((255 - header.OpcodeBase) / header.LineRange) * header.MinInstLength;
    auto addRow = [&]() {
        if (!onRow(state))
            return false;
        state.BasicBlock = false;
        return true;
    };
    while (cursor.At < cursor.End) {
        U8 opcode = 0;
        cursor.U8Value(&opcode);
        if (opcode >= header.OpcodeBase) {
            const U32 adjusted = opcode - header.OpcodeBase;
            state.Address += U64(adjusted / header.LineRange) * header.MinInstLength;
            state.Line += U64(I64(header.LineBase) + I64(adjusted % header.LineRange));
            if (!addRow())
                return ELF_LINE_PROGRAM_TOO_MANY_ROWS;
            continue;
        }
        if (opcode == 0) {
            U64 length = 0;
            U8 extended = 0;
            if (!cursor.Uleb(&length) || length == 0 || !cursor.Has(length))
                return ELF_LINE_PROGRAM_TRUNCATED;
            const U8 *next = cursor.At + length;
            cursor.U8Value(&extended);
            if (extended == DW_LNE_end_sequence) {
                state.EndSequence = true;
                if (!addRow())
                    return ELF_LINE_PROGRAM_TOO_MANY_ROWS;
                state = initial;
            } else if (extended == DW_LNE_set_address) {
                const U64 size = length - 1;
                if (size == 0 || size > 8) {
                    if (strict)
                        return ELF_LINE_PROGRAM_UNSUPPORTED;
                } else {
                    U64 address = 0;
                    for (U64 i = 0; i < size; ++i)
                        address = address << 8 | cursor.At[bigEndian ? i : size - 1 - i];
                    state.Address = address;
                }
            } else if (extended == DW_LNE_define_file && strict) {
                return ELF_LINE_PROGRAM_UNSUPPORTED; // a file the library's file list leaves out
            }
            // Other extended opcodes (discriminators, vendors' own) move no register kept here.
            cursor.At = next;
            continue;
        }
        bool read = true;
        U64 value = 0;
        I64 delta = 0;
        // An address, column or flag opcode whose operand count in the header is not
        // the standard's is stepped over by that count (only a lenient run meets one).
        const bool standardCount = opcode > sizeof(g_standardOperandCounts) ||
                                   header.OperandCounts[opcode - 1] == g_standardOperandCounts[opcode - 1];
        const bool keepsMeaning = standardCount || opcode == DW_LNS_copy || opcode == DW_LNS_advance_line ||
                                  opcode == DW_LNS_set_file || opcode == DW_LNS_fixed_advance_pc;
        switch (keepsMeaning ? opcode : U8(0)) {
        case DW_LNS_copy:
            if (!addRow())
                return ELF_LINE_PROGRAM_TOO_MANY_ROWS;
            break;
        case DW_LNS_advance_pc:
            read = cursor.Uleb(&value);
            state.Address += value * header.MinInstLength;
            break;
        case DW_LNS_advance_line:
            read = cursor.Sleb(&delta);
            state.Line += U64(delta);
            break;
        case DW_LNS_set_file:
            read = cursor.Uleb(&state.File);
            state.FileSet = true;
            break;
        case DW_LNS_set_column:
            read = cursor.Uleb(&state.Column);
            break;
        case DW_LNS_negate_stmt:
            state.Statement = !state.Statement;
            break;
        case DW_LNS_set_basic_block:
            state.BasicBlock = true;
            break;
        case DW_LNS_const_add_pc:
            state.Address += constAddPc;
            break;
        case DW_LNS_fixed_advance_pc: {
            U16 advance = 0;
            read = cursor.U16Value(&advance); // the one operand that is no LEB128
            state.Address += advance;
            break;
        }
        default:
            // Prologue, epilogue and ISA opcodes, and opcodes past the standard's:
            // their operands are skipped by the count the header gives.
            for (U8 i = 0; read && i < header.OperandCounts[opcode - 1]; ++i)
                read = cursor.Uleb(&value);
            break;
        }
        if (!read)
            return ELF_LINE_PROGRAM_TRUNCATED;
    }
    return ELF_LINE_PROGRAM_OK;
}

// The header of the program at `offset`, or why there is none.
ELF_LINE_PROGRAM_STATUS HeaderAt(const ELF_LINE_SECTION &section, U64 offset, PROGRAM_HEADER *header)
{
    if (!section.Data || section.Size == 0)
        return ELF_LINE_PROGRAM_NO_SECTION;
    return ReadHeader(section, offset, header) ? ELF_LINE_PROGRAM_OK : ELF_LINE_PROGRAM_BAD_HEADER;
}

} // namespace

ELF_LINE_PROGRAM_STATUS ElfLineProgram_ReadRows(const ELF_LINE_SECTION &section, U64 offset, U64 rowLimit,
                                                std::vector<ELF_LINE_PROGRAM_ROW> *rows)
{
    rows->clear();
    PROGRAM_HEADER header = {};
    if (const ELF_LINE_PROGRAM_STATUS status = HeaderAt(section, offset, &header);
        status != ELF_LINE_PROGRAM_OK)
        return status;
    return RunProgram(header, section.BigEndian, false, [&](const ELF_LINE_TABLE_ROW &row) {
        if (rows->size() >= rowLimit)
            return false;
        rows->push_back({row.File, row.Line, row.EndSequence});
        return true;
    });
}

ELF_LINE_PROGRAM_STATUS ElfLineProgram_ReadTable(const ELF_LINE_SECTION &section, U64 offset, U64 rowLimit,
                                                 std::vector<ELF_LINE_TABLE_ROW> *rows, U16 *version,
                                                 U64 *fileEntries)
{
    rows->clear();
    PROGRAM_HEADER header = {};
    if (const ELF_LINE_PROGRAM_STATUS status = HeaderAt(section, offset, &header);
        status != ELF_LINE_PROGRAM_OK)
        return status;
    *version = header.Version;
    if (header.MaxOpsPerInst != 1 || header.OpcodeBase < 1 + sizeof(g_standardOperandCounts))
        return ELF_LINE_PROGRAM_UNSUPPORTED;
    for (size_t i = 0; i < sizeof(g_standardOperandCounts); ++i)
        if (header.OperandCounts[i] != g_standardOperandCounts[i])
            return ELF_LINE_PROGRAM_UNSUPPORTED;
    U64 files = 0;
    if (!TablesEndAtProgram(header, section.BigEndian, &files))
        return ELF_LINE_PROGRAM_UNSUPPORTED;
    if (fileEntries)
        *fileEntries = files;
    return RunProgram(header, section.BigEndian, true, [&](const ELF_LINE_TABLE_ROW &row) {
        if (rows->size() >= rowLimit)
            return false;
        rows->push_back(row);
        return true;
    });
}
