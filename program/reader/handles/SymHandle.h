#pragma once

// ELF_SYM_HANDLE: the 64-bit name of a program entity (a debug-information entry
// or an entry of the ELF symbol table), not a pointer. Layout:
//
//   63-52  tag 0xB23 (guards against plain numbers passed as handles)
//   51     1: ELF symbol-table entry, 0: debug-information entry
//   50-49  slot in the two-slot file table; bit 50 is always 0
//   48     debug entry only: 1 ".debug_info", 0 ".debug_types"
//   47-0   debug entry: section offset; symbol: index (fits 32 bits)
//
// 0 means none. The functions here only encode and decode; whether the slot holds
// a ready file and the entry or index exists is checked by the accessors.

#include "foundation/Types.h"

typedef U64 ELF_SYM_HANDLE;

const U64 ELF_HANDLE_TAG = 0xB23ull << 52;
const U64 ELF_HANDLE_TAG_MASK = 0xFFFull << 52;
const U64 ELF_HANDLE_ELF_SYMBOL = 1ull << 51;
const U64 ELF_HANDLE_SLOT_HIGH = 1ull << 50;
const U32 ELF_HANDLE_SLOT_SHIFT = 49;
const U64 ELF_HANDLE_SLOT_MASK = 3ull << ELF_HANDLE_SLOT_SHIFT;
// An entry key is the section offset with bit 48 marking ".debug_info".
const U64 ELF_HANDLE_DEBUG_INFO = 1ull << 48;
const U64 ELF_HANDLE_OFFSET_MASK = ELF_HANDLE_DEBUG_INFO - 1;
const U64 ELF_HANDLE_KEY_MASK = (1ull << ELF_HANDLE_SLOT_SHIFT) - 1;
const U32 ELF_HANDLE_SLOT_COUNT = 2;

// What a well-formed handle names.
struct ELF_SYM_HANDLE_FIELDS
{
    U8 IsElfSymbol; // 1: symbol-table entry, 0: debug-information entry
    U8 Slot;        // 0 or 1
    U8 DebugInfo;   // debug entry: 1 ".debug_info", 0 ".debug_types"; 0 for symbols
    U64 Key;        // debug entry: offset | DebugInfo << 48; symbol: index
};

// Handle of the debug-information entry with key K (offset | bit 48) in a slot;
// 0 for a slot outside the file table, a key 0 or a key with bits above 48.
ELF_SYM_HANDLE ElfHandle_MakeDie(U32 slot, U64 key);
// Handle of symbol-table entry `index` in a slot; 0 for a slot outside the table.
ELF_SYM_HANDLE ElfHandle_MakeSym(U32 slot, U32 index);

// True when the handle carries the tag and a slot of the table (0 is not).
bool ElfHandle_IsWellFormed(ELF_SYM_HANDLE handle);
// Splits a handle into its fields: 0 success, -1 when it is none or malformed
// (wrong tag, bit 50 set, a symbol index above 32 bits or with bit 48 set).
I32 ElfHandle_Decode(ELF_SYM_HANDLE handle, ELF_SYM_HANDLE_FIELDS *fields);

bool ElfHandle_IsDie(ELF_SYM_HANDLE handle);
bool ElfHandle_IsElfSym(ELF_SYM_HANDLE handle);
// The file slot, or -1 for a malformed handle.
I32 ElfHandle_Slot(ELF_SYM_HANDLE handle);
// The entry key (offset | bit 48) of a debug-information handle, or 0.
U64 ElfHandle_DieKey(ELF_SYM_HANDLE handle);
// The symbol index of a symbol-table handle, or -1.
I64 ElfHandle_SymIndex(ELF_SYM_HANDLE handle);
