#pragma once

// Type queries on debug-information entries: the C-like type text of an entry
// (composed from its chain of DW_AT_type references and cached in its
// ELF_DIE_INFO), sizes, array shapes, bit-field positions, member offsets,
// access rights, virtuality, the static test and constant-value blocks.
//
// Every walk along a chain of entries is bounded, so a cyclic chain in a damaged
// file (a typedef that names itself through others, arrays of each other) ends.
// Callers hold the program-model lock: the constant-value buffer and the name
// buffer used while composing are process-wide.

#include "program/reader/dwarf/DwarfEntries.h"

enum
{
    ELF_TYPE_TEXT_SIZE = 512,  // type texts, their terminating zero included
    ELF_TYPE_CHAIN_STEPS = 25, // entries a type text is composed from
    ELF_ARRAY_MAX_DIMENSIONS = 10,
    ELF_CONST_BLOCK_LIMIT = 10000000, // largest believable DW_AT_const_value block
};

// The shape of an array type (ELFAPI_GetArrayInfo).
struct ELF_ARRAY_INFO
{
    U64 TotalSize;                            // element size x element count
    U64 ElementSize;                          // size of the underlying element type
    U64 ElementCount;                         // product of the dimensions
    U64 DimensionCount;                       // at most 10
    U64 Dimensions[ELF_ARRAY_MAX_DIMENSIONS]; // element count per dimension; unused slots 0
};

// Process-wide configuration flags of the ELF parser (0 at start), set whole by
// the script command Elf.SetConfig.
enum : U32
{
    ELF_CONFIG_ALT_BIT_OFFSET = 1u << 0, // the alternative bit-offset rule
};
void ELFAPI_SetConfigFlags(U32 flags);
U32 ELFAPI_GetConfigFlags();

// ---- Sizes --------------------------------------------------------------------

// DW_AT_byte_size; else DW_AT_bit_size / 8; else 0.
U64 ELFAPI_GetByteSize(Dwarf_Die die);
// Pointer: the unit's address size; array: its total size; else ELFAPI_GetByteSize.
U64 ELFAPI_GetTypeSize(Dwarf_Die die);
// Size of a symbol or type: the first type size along the entry's DW_AT_type
// chain, else the length of its address range (0 above 10,000,000 bytes, with a
// warning, except for a compile unit). Functions, inlined instances, blocks and
// units are sized by their address range alone.
U64 ELFAPI_GetDieSize(Dwarf_Die die);

// ---- Arrays --------------------------------------------------------------------

// The shape of an array type: 0, or -1 with an all-zero record for an entry that
// is not an array type (or a null output).
I32 ELFAPI_GetArrayInfo(Dwarf_Die die, ELF_ARRAY_INFO *info);
// Element count of one subrange: DW_AT_count, else upper - lower + 1. A dimension
// without a constant bound (a flexible or variable-length array) counts 0.
U64 ELFAPI_GetSubrangeCount(Dwarf_Die die);
// The same, with *known cleared for such a dimension (shown as "[]").
U64 ElfTypes_GetSubrangeCount(Dwarf_Die die, bool *known);

// ---- Underlying type -------------------------------------------------------------

// The type entry that the entry's type chain ends in, typedefs and qualifiers
// passed over, with a declaration replaced by its definition. With `flag` set, an
// entry that is a type itself is its own start. Null when the chain has no type.
Dwarf_Die ELFAPI_GetUnderlyingType(Dwarf_Die die, I32 flag);

// A type stub that only names its type unit (DW_AT_signature): the type unit's
// type entry; any other entry (and a stub whose unit is missing) is returned as is.
Dwarf_Die ElfTypes_FollowSignature(Dwarf_Die die);

// ---- Members and bit fields --------------------------------------------------------

// DW_AT_bit_size; 0 when absent.
U64 ELFAPI_GetBitSize(Dwarf_Die die);
// Offset of a bit-field from the least significant bit of its storage unit (the
// member's byte size, else its parent's size); 0 when it has no bit offset.
U64 ELFAPI_GetBitOffset(Dwarf_Die die);
// Byte offset of a member (also asked of enumerators and subprograms): the
// member location when it is an offset from the parent object; else 0.
U64 ELFAPI_GetMemberOffset(Dwarf_Die die);
// DW_AT_accessibility; else 1 (public) inside a structure or union, 3 (private)
// inside a class, 0 otherwise.
I32 ELFAPI_GetAccessibility(Dwarf_Die die);
// 1 virtual, 2 pure virtual; 0 otherwise.
I32 ELFAPI_GetVirtuality(Dwarf_Die die);
// An entry inside a function with a fixed memory location, or an external member
// or enumerator.
bool ELFAPI_IsStaticSym(Dwarf_Die die);
// Length of a block-form DW_AT_const_value and, in *bytes, a copy of its bytes in
// a process-wide buffer valid until the next call; 0 for other forms, when absent
// or when the block is too large (reported) or memory runs out.
U32 ELFAPI_GetConstValueBlock(Dwarf_Die die, const U8 **bytes);
