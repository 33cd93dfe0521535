#pragma once

// Symbol indexes of an open ELF file and the lookups over them: the address
// index (every symbol by value), the function index (one function per address),
// the file index (file symbols in table order), size completion for symbols
// without a size, and cursor-based seeks over address-sorted tables.

#include "program/reader/elf/ElfApi.h"

// Building; run by the symbol-reading step in this order. 0, or negative after
// reporting; the caller goes on either way.
I32 ELFAPI_BuildAddrIndex(ELF_FILE *file);
I32 ELFAPI_CompleteObjectSizes(ELF_FILE *file);
I32 ELFAPI_CompleteFuncSizes(ELF_FILE *file);
I32 ELFAPI_BuildFuncIndex(ELF_FILE *file);
// Function symbols without a size at the start of a routine that has one (other
// names of it) take the routine's size; after the function index.
I32 ELFAPI_CompleteAliasSizes(ELF_FILE *file);
I32 ELFAPI_BuildFileIndex(ELF_FILE *file);

// Binary searches that fall back to the greatest entry below the key; positions
// in the index arrays, -1 for none.
I32 ELFAPI_FindAddrIndexPos(const ELF_FILE *file, U64 address);
I32 ELFAPI_FindFuncIndexPos(const ELF_FILE *file, U64 address);
I32 ELFAPI_FindFileIndexPos(const ELF_FILE *file, U32 symbolIndex);
// Symbol index of the entry at a position, -1 when the position is out of range.
I64 ELFAPI_GetAddrIndexSym(const ELF_FILE *file, I64 position);
I64 ELFAPI_GetFuncIndexSym(const ELF_FILE *file, I64 position);
U32 ELFAPI_GetFuncIndexCount(const ELF_FILE *file);
U32 ELFAPI_GetAddrIndexCount(const ELF_FILE *file);
U32 ELFAPI_GetFileIndexCount(const ELF_FILE *file);

// Symbol index of the function at or below the address (with `exact`, only one
// that starts there); -1 when none.
I64 ELFAPI_FindElfSymAtAddr(const ELF_FILE *file, U64 address, bool exact);
// Symbol of `wantedType` at an address (0: a plain label, 16: any); -1 when none.
I64 ELFAPI_FindSymAt(const ELF_FILE *file, U64 address, bool exact, U32 wantedType);
// The largest size among the current file's symbol-table entries whose kind (the
// ELF symbol type) is `tag`; 0 when none.
U64 ELFAPI_GetMaxSymSizeOfTag(U32 tag);
// The file symbol that precedes a symbol in the table, -1 when none.
I64 ELFAPI_FindFileSymOfSym(const ELF_FILE *file, U32 symbolIndex);

// An entry of an address-sorted table.
struct ELF_ADDR_ENTRY
{
    U64 Start;
    U64 Size;
    U32 Index;
};

// Position of the entry at or below the address, remembered in `cursor` so that a
// run of nearby addresses costs a few comparisons each; -1 when none. With
// `inside`, an address past the entry's end is none. `offset` gets the distance
// from the entry's start.
I64 ELFAPI_SeekSortedAddr(U64 address, U64 *offset, bool inside, U32 count, const ELF_ADDR_ENTRY *table,
                          I64 *cursor);

// Function symbols: STT_FUNC and the Thumb function type (13) that ARM toolchains give.
inline bool ElfApi_IsFunctionType(U32 type)
{
    return type == STT_FUNC || type == STT_ARM_TFUNC;
}
