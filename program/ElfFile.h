#pragma once

// The record of one open ELF file and the process-wide state of the ELF-API,
// shared by the reader, the symbol indexes, the object-access interface and the
// debug-information pass. Outside code uses the accessors of ElfApi.h.

#include "program/Arena.h"
#include "program/ElfApi.h"

#include <elf.h>

struct ELF_DEBUG_STATE;

// A run of symbols read from one symbol section (SHT_SYMTAB or SHT_DYNSYM).
struct ELF_SYM_SECTION
{
    U32 FirstSymbol;   // index in the symbol array of the run's first entry
    U32 Count;         // entries of the run
    U32 Section;       // the symbol section
    I32 StringSection; // the string table that sh_link names, -1 when unusable
    I32 ShndxSection;  // the SHT_SYMTAB_SHNDX section that belongs to it, or -1
};

struct ELF_FILE
{
    U8 Ready;
    U8 HeaderRead;
    U8 Slot; // slot in the file table (0 or 1)
    U32 SymCount;
    U32 FuncIndexCount;
    U32 FileIndexCount;
    I32 StrTabSection;
    I32 SymTabSection;
    I32 SymTabShndxSection;
    I32 DebugInfoSection;
    I32 DebugTypesSection;
    U64 FileSize;
    U64 OpenStartTime; // milliseconds of a steady clock

    // The file mapped read-only (FileSize bytes); every reader works over it.
    const U8 *Image;
    Elf64_Ehdr *Header;
    Elf64_Shdr *SectionHeaders;
    U32 SectionCount; // entries of SectionHeaders
    Elf64_Phdr *ProgramHeaders;
    U32 ProgramHeaderCount;
    Elf64_Sym *Symbols;
    ELF_SYM_SECTION *SymSections;
    U32 SymSectionCount;

    Elf64_Sym **AddrIndex; // all symbols by key
    Elf64_Sym **FuncIndex; // one function per address
    Elf64_Sym **FileIndex; // file symbols in table order

    ELF_DEBUG_STATE *Debug; // null when opened without debug information

    ARENA Arena; // all of the file's memory, this record included
};

// ---- Process-wide state ------------------------------------------------------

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
// The image bytes [offset, offset + size) made writable for a repair of the
// process's own view (the mapping is private: the file never changes; only the
// pages written are copied). Null when the range is outside the image or the
// pages cannot be made writable.
U8 *ElfApi_WritableImage(ELF_FILE *file, U64 offset, U64 size);
// Aligns a value down to the instruction alignment (-1 stays -1).
U64 ElfApi_AlignInst(U64 value);
// The key of a symbol in the address index.
U64 ElfApi_SymKey(const Elf64_Sym *symbol);
// A zero-terminated string at `offset` inside section `section`; null when the
// offset is outside the section's bytes or no terminator lies inside them.
const char *ElfApi_StringAt(const ELF_FILE *file, I32 section, U64 offset);
// Index of a symbol entry in the symbol array.
inline U32 ElfApi_SymIndex(const ELF_FILE *file, const Elf64_Sym *symbol)
{
    return U32(symbol - file->Symbols);
}

// Reading steps of the open sequence; 0 success, negative after reporting.
I32 ELFAPI_ReadHeader(ELF_FILE *file);
I32 ELFAPI_ReadProgramHeaders(ELF_FILE *file);
I32 ELFAPI_ReadSectionHeaders(ELF_FILE *file);
I32 ELFAPI_ReadSymbols(ELF_FILE *file);
