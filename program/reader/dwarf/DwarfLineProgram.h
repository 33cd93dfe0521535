#pragma once

// Line programs of ".debug_line" read straight from the program's opcodes: a
// narrow reading of the file and line registers of every row, and a full reading
// of every register the source-line list keeps.
//
// The DWARF library starts the file register of a version-5 line program at 0,
// where the standard starts it at 1. A row whose file was never set and a row
// after an explicit "set file 0" (clang names its primary source so) then look
// the same through the library; the opcodes tell them apart.

#include "foundation/Types.h"

#include <vector>

// ".debug_line" as it lies in the file image.
struct ELF_LINE_SECTION
{
    const U8 *Data; // null when the section is absent or compressed
    U64 Size;
    bool BigEndian;
};

// The registers of one row, in the order the program emits rows (special
// opcodes, DW_LNS_copy and DW_LNE_end_sequence).
struct ELF_LINE_PROGRAM_ROW
{
    U64 File;
    U64 Line;
    bool EndSequence;
};

// Status of ElfLineProgram_ReadRows.
enum ELF_LINE_PROGRAM_STATUS
{
    ELF_LINE_PROGRAM_OK = 0,
    ELF_LINE_PROGRAM_NO_SECTION,    // no bytes to read
    ELF_LINE_PROGRAM_BAD_HEADER,    // offset, length, version or header fields out of bounds
    ELF_LINE_PROGRAM_TRUNCATED,     // an opcode's operands run past the program's end
    ELF_LINE_PROGRAM_TOO_MANY_ROWS, // more rows than the caller allowed
    ELF_LINE_PROGRAM_UNSUPPORTED    // the full reading leaves this table to the DWARF library
};

// Reads the rows of the line program at `offset`; at most `rowLimit` rows.
// `rows` holds what was read also when reading stops part way.
ELF_LINE_PROGRAM_STATUS ElfLineProgram_ReadRows(const ELF_LINE_SECTION &section, U64 offset, U64 rowLimit,
                                                std::vector<ELF_LINE_PROGRAM_ROW> *rows);

// Every register of one row that the source-line list keeps.
struct ELF_LINE_TABLE_ROW
{
    U64 Address;
    U64 File;
    U64 Line;
    U64 Column;
    bool Statement;
    bool BasicBlock;
    bool EndSequence;
    bool FileSet; // the row's sequence has set the file register (else File is the initial 1)
};

// Reads every row of the line program at `offset`, as the DWARF library lists
// them: in program order, end-of-sequence rows included. The reading is strict:
// a header whose tables do not end where its length says, operand counts other
// than the standard's for the standard opcodes, more than one operation per
// instruction, DW_LNE_define_file, an entry format it does not know or a
// truncated program give ELF_LINE_PROGRAM_UNSUPPORTED or an error status, and the
// caller reads the table through the library, which reports what is wrong.
// *version is the table's version when the header could be read; *fileEntries (when
// not null) the count of entries in the header's file table once the tables were read.
ELF_LINE_PROGRAM_STATUS ElfLineProgram_ReadTable(const ELF_LINE_SECTION &section, U64 offset, U64 rowLimit,
                                                 std::vector<ELF_LINE_TABLE_ROW> *rows, U16 *version,
                                                 U64 *fileEntries = nullptr);
