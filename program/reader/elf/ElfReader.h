#pragma once

// The reading steps of the ELF-API (header, program headers, section headers,
// symbols) and the process-wide state with the checks every accessor makes.

#include "foundation/Types.h"
#include "program/reader/elf/ElfApi.h"

#include <elf.h>

struct ELFAPI_STATE
{
    ELF_FILE *Files[ELFAPI_MAX_FILES];
    U8 Opening;
    U8 Closing;
    ELF_FILE *Current;
    ELF_FILE *ProgramFile;
    U32 InstAlign;
    ELFAPI_LOG_CALLBACK LogCallback;
    char MessageBuffer[ELFAPI_MESSAGE_BUFFER_SIZE];
    I32 SectionByInfoCache;
    Elf64_Sym *SearchCache;
};

ELFAPI_STATE &ElfApi_State();

// True when the handle is in the file table.
bool ElfApi_InTable(const ELF_FILE *file);
// True for a handle that guarded accessors answer for: in the table, ready, and
// no open or close under way.
bool ElfApi_Guarded(const ELF_FILE *file);
// True when [offset, offset + size) lies inside the image.
bool ElfApi_InImage(const ELF_FILE *file, U64 offset, U64 size);
// Aligns a value down to the instruction alignment (-1 stays -1).
U64 ElfApi_AlignInst(U64 value);
// The key of a symbol in the address index.
U64 ElfApi_SymKey(const Elf64_Sym *symbol);
// A zero-terminated string at `offset` inside section `section`; null when the
// offset is outside the section's bytes or no terminator lies inside them.
const char *ElfApi_StringAt(const ELF_FILE *file, I32 section, U64 offset);

// Reading steps of the open sequence; 0 success, negative after reporting.
I32 ELFAPI_ReadHeader(ELF_FILE *file);
I32 ELFAPI_ReadProgramHeaders(ELF_FILE *file);
I32 ELFAPI_ReadSectionHeaders(ELF_FILE *file);
I32 ELFAPI_ReadSymbols(ELF_FILE *file);
