#include "program/reader/dwarf/DwarfLineProgram.h"

#include "program/reader/dwarf/DwarfLeb128.h"

#include "foundation/ByteOrder.h"

#include <libdwarf/dwarf.h>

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
    U8 ignored = 0, lineBase = 0;
    if (!cursor.U8Value(&ignored)) // minimum instruction length
        return false;
    if (version >= 4 && !cursor.U8Value(&ignored)) // maximum operations per instruction
        return false;
    if (!cursor.U8Value(&ignored) || !cursor.U8Value(&lineBase) || !cursor.U8Value(&header->LineRange) ||
        !cursor.U8Value(&header->OpcodeBase))
        return false;
    header->LineBase = I8(lineBase);
    if (header->LineRange == 0 || header->OpcodeBase == 0 || !cursor.Has(header->OpcodeBase - 1u))
        return false;
    header->OperandCounts = cursor.At;
    // The operand counts must lie inside the header the length announced.
    return cursor.At + (header->OpcodeBase - 1u) <= header->ProgramStart;
}
} // namespace

ELF_LINE_PROGRAM_STATUS ElfLineProgram_ReadRows(const ELF_LINE_SECTION &section, U64 offset, U64 rowLimit,
                                                std::vector<ELF_LINE_PROGRAM_ROW> *rows)
{
    rows->clear();
    if (!section.Data || section.Size == 0)
        return ELF_LINE_PROGRAM_NO_SECTION;
    PROGRAM_HEADER header = {};
    if (!ReadHeader(section, offset, &header))
        return ELF_LINE_PROGRAM_BAD_HEADER;
    CURSOR cursor = {header.ProgramStart, header.ProgramEnd, section.BigEndian};
    U64 file = INITIAL_FILE, line = INITIAL_LINE;
    auto addRow = [&](bool endSequence) {
        if (rows->size() >= rowLimit)
            return false;
        rows->push_back({file, line, endSequence});
        return true;
    };
    while (cursor.At < cursor.End) {
        U8 opcode = 0;
        cursor.U8Value(&opcode);
        if (opcode >= header.OpcodeBase) {
            const U32 adjusted = opcode - header.OpcodeBase;
            line += U64(I64(header.LineBase) + I64(adjusted % header.LineRange));
            if (!addRow(false))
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
            cursor.At = next;
            if (extended == DW_LNE_end_sequence) {
                if (!addRow(true))
                    return ELF_LINE_PROGRAM_TOO_MANY_ROWS;
                file = INITIAL_FILE;
                line = INITIAL_LINE;
            }
            continue;
        }
        bool read = true;
        U64 value = 0;
        I64 delta = 0;
        switch (opcode) {
        case DW_LNS_copy:
            if (!addRow(false))
                return ELF_LINE_PROGRAM_TOO_MANY_ROWS;
            break;
        case DW_LNS_advance_line:
            read = cursor.Sleb(&delta);
            line += U64(delta);
            break;
        case DW_LNS_set_file:
            read = cursor.Uleb(&file);
            break;
        case DW_LNS_fixed_advance_pc: {
            U16 ignored = 0;
            read = cursor.U16Value(&ignored); // the one operand that is no LEB128
            break;
        }
        default:
            // Address, column, statement and other opcodes move no register read here;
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
