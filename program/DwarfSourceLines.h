#pragma once

// Source-line rows of a file: every compilation unit's line table, read through
// dwarf_srclines_b (DWARF 2 to 5), kept as compact rows in the file's arena in
// the library's order. The source-line list holds one pointer per row. End-of-
// sequence rows stay rows: they mark where the code of a sequence ends.

#include "foundation/Types.h"

struct ELF_FILE;

// Flags of a row.
const U32 ELF_LINE_BASIC_BLOCK = 1;
const U32 ELF_LINE_STATEMENT = 2;
const U32 ELF_LINE_END_SEQUENCE = 4;

struct ELF_SRC_LINE_ROW
{
    U64 UnitOffset; // section offset of the unit's entry in ".debug_info"
    U64 Address;
    I32 Line;
    I32 Column;
    I32 FileIndex; // the file number as the line table gives it (DWARF 5 counts from 0)
    U32 Flags;
    const char *FilePath; // the file's path as the library builds it; "" when none
};

// The source line record.
struct ELF_SRC_LINE
{
    I32 Line;
    I32 Column;
    I32 FileIndex;
    U64 Address;
    U32 Flags;
    const char *FilePath; // "" when the library has none; lives as long as the file
};

// Fills `record` from row N of a file; 0, or -1 when N is not below the count
// (or the file has no rows).
I32 ELFAPI_GetSrcLine(const ELF_FILE *file, U32 index, ELF_SRC_LINE *record);
// Rows of a file (ELFAPI_GetSrcLineCount answers for the program file).
U32 ELFAPI_GetFileSrcLineCount(const ELF_FILE *file);
// Row N itself, without a copy; null when N is not below the count.
const ELF_SRC_LINE_ROW *ELFAPI_GetSrcLineRow(const ELF_FILE *file, U32 index);
