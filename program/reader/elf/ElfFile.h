#pragma once

// The record of one open ELF file and the process-wide state of the ELF-API,
// shared by the reader, the symbol indexes, the object-access interface and the
// debug-information pass. Outside code uses the accessors of ElfApi.h.

#include "program/containers/Arena.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfReader.h"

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
    // The file kept open for checks that read a few bytes with pread, so that the
    // pages they look at are never mapped in (-1 when none); closed with the file.
    int Descriptor;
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

// Index of a symbol entry in the symbol array.
inline U32 ElfApi_SymIndex(const ELF_FILE *file, const Elf64_Sym *symbol)
{
    return U32(symbol - file->Symbols);
}
