#pragma once

// Process-wide tables of the program file, built at the end of a full open: the
// segment table, the code- and data-section tables, the symbol extent and the
// byte-order flag. They belong to the file that built them: opening or closing
// another file (a data file read briefly) leaves them alone.

#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"

struct ELF_SEGMENT_ENTRY
{
    U64 VirtualAddress;
    U64 PhysicalAddress;
    U64 FileSize;
    U64 MemSize;
    U32 Flags;
    U32 Type;
    const U8 *Data; // null when the bytes do not lie inside the file
};

struct ELF_TABLES
{
    const ELF_FILE *Owner; // the file the tables were built from, or null
    U8 BigEndian;
    ELF_SEGMENT_ENTRY *Segments;
    U32 SegmentCount;
    ELF_ADDR_ENTRY *CodeSections;
    U32 CodeSectionCount;
    I64 CodeCursor;
    ELF_ADDR_ENTRY *DataSections;
    U32 DataSectionCount;
    I64 DataCursor;
    U32 SymbolCount;
    U64 SymbolLow;
    U64 SymbolHigh;
};

const ELF_TABLES *ELFAPI_GetTables();

I32 ELFAPI_UpdateByteOrderFlag(ELF_FILE *file);
I32 ELFAPI_BuildSegmentTable(ELF_FILE *file);
I32 ELFAPI_BuildSectionTables(ELF_FILE *file);
I32 ELFAPI_ComputeSymbolExtent(ELF_FILE *file);
// Frees the tables whoever built them.
void ELFAPI_ReleaseTables();
// Frees the tables when `file` built them.
void ELFAPI_ReleaseTablesOf(const ELF_FILE *file);

// Bytes of a loadable segment before its first allocated section that lies
// wholly in its file extent (0 when there is none).
U64 ELFAPI_GetSegmentSkip(const ELF_FILE *file, U32 index);

// The start of the next code or data section above an address; -1 when none.
U64 ELFAPI_NextSectionStart(U64 address, U64 *offset);
