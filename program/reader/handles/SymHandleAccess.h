#pragma once

// Accessors of symbol handles. Each checks its handle first (tag, slot, a
// ready file with no open or close under way, a registered entry or a symbol
// index below the count) and answers its invalid value otherwise, without a
// report. A debug-information handle is answered from its entry, a symbol-table
// handle from the ELF symbol table.

#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/handles/SymLocation.h"

enum
{
    ELF_SYM_NAME_BUFFER_SIZE = 2048,
    ELF_SYM_BINDING_NONE = 16,
    ELF_SYM_TAG_INVALID = 0xFFFF,
};

// True when the attribute is in the entry's own list (no linked entry asked); reads
// no attribute object.
bool ELFAPI_HasOwnAttr(Dwarf_Die die, Dwarf_Half attribute);
// Handle of an entry in its file's slot; 0 when the entry is null or the file is not in the table.
ELF_SYM_HANDLE ELFAPI_GetDieHandle(const ELF_FILE *file, Dwarf_Die die);
// The registered entry behind a debug-information handle; null otherwise.
Dwarf_Die ELFAPI_GetDieOfHandle(ELF_SYM_HANDLE handle);
// Entry: its tag; symbol: st_info & 0xF; 0xFFFF when invalid.
U16 ELFAPI_GetSymTag(ELF_SYM_HANDLE handle);
// The tag kept in the information record of a registered entry: what
// ELFAPI_GetSymTag answers for it, without loading anything. 0 for a symbol-table
// handle, an invalid handle and an entry whose record holds no tag.
U16 ELFAPI_GetRecordedDieTag(ELF_SYM_HANDLE handle);
// Entry: its name (through origin, specification, definition); symbol: its
// string-table name. In a buffer of 2048 characters; null when none or invalid.
const char *ELFAPI_GetSymName(ELF_SYM_HANDLE handle);
// Entry: its size; symbol: st_size cut so that value + size does not overflow; 0 when invalid.
U64 ELFAPI_GetSymSize(ELF_SYM_HANDLE handle);
// Entry: index of ".debug_info" / ".debug_types"; symbol: its section index; -1 when invalid.
I64 ELFAPI_GetSymSectionIndex(ELF_SYM_HANDLE handle);
// Symbol only: st_value (functions aligned to the instruction alignment); -1 otherwise.
U64 ELFAPI_GetElfSymValue(ELF_SYM_HANDLE handle);
// Symbol only: st_info >> 4; 16 otherwise.
U32 ELFAPI_GetElfSymBinding(ELF_SYM_HANDLE handle);
// Number of address ranges; up to `capacity` (start, end) pairs written when `pairs` is given.
I32 ELFAPI_GetSymAddrRanges(ELF_SYM_HANDLE handle, I32 capacity, U64 *pairs);
// The handle of the entry's own DW_AT_abstract_origin (as ELFAPI_ApplyDieFunc
// with ELFAPI_GetAbstractOrigin gives it); 0 when it has none.
ELF_SYM_HANDLE ELFAPI_GetAbstractOriginOf(ELF_SYM_HANDLE handle);
// An inlined instance's own call site as its entry states it, read from the image
// without a library object; false unless the entry has DW_AT_call_line,
// DW_AT_call_column and DW_AT_call_file of its own in constant forms (the library's
// reading, which follows links, decides the others).
struct ELF_KEPT_CALL_SITE
{
    U64 Line;
    U64 Column;
    U64 FileIndex; // in the unit's file list
    U64 UnitKey;   // the key of the unit's header offset
    U64 RootKey;   // the key of the unit's root entry
    const ELF_FILE *File;
};
bool ELFAPI_GetKeptCallSite(ELF_SYM_HANDLE handle, ELF_KEPT_CALL_SITE *site);
// The name an entry states itself, read from the image without a library object:
// with `linkageFirst`, its own DW_AT_linkage_name (else DW_AT_MIPS_linkage_name)
// where it has one, else (without a DW_AT_specification, through which one could
// come) its own DW_AT_name; without, its own DW_AT_name. False where the library's
// reading decides: an entry without such a name of its own, a name in a form the
// image reading does not know, or one longer than the name readers' buffers.
bool ELFAPI_GetKeptOwnName(ELF_SYM_HANDLE handle, bool linkageFirst, const char **name);
// The outermost DW_TAG_subprogram among the entry's parents as the entry walk
// recorded them, read from the entry records alone (no library objects, no links
// through specifications or origins): for an inlined instance, the function whose
// code holds it. 0 when none is recorded, for a symbol-table handle, or when a
// parent link does not point backwards (a damaged file).
ELF_SYM_HANDLE ELFAPI_GetOutermostWalkedSubprogram(ELF_SYM_HANDLE handle);
// Where the entity's value lives at a frame PC; empty when invalid.
ELF_SYM_LOC ELFAPI_GetSymLocation(ELF_SYM_HANDLE handle, U64 framePc);
// Entry: handle of its unit's root entry; symbol: the file symbol before it; 0 when invalid.
ELF_SYM_HANDLE ELFAPI_GetSymUnit(ELF_SYM_HANDLE handle);
// Handle of the entry DW_AT_type names (through origin and specification); 0 when none.
ELF_SYM_HANDLE ELFAPI_GetTypeOfDie(Dwarf_Die die);
// Applies a navigation function to the entry behind a debug-information handle.
ELF_SYM_HANDLE ELFAPI_ApplyDieFunc(ELF_DIE_FUNC function, ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELFAPI_ApplyDieFuncIdx(ELF_DIE_FUNC_IDX function, ELF_SYM_HANDLE handle, I32 index);

struct ELF_ARRAY_INFO;
// The array description of a debug-information handle; all zero otherwise. 0, or -1.
I32 ELFAPI_GetSymArrayInfo(ELF_SYM_HANDLE handle, ELF_ARRAY_INFO *info);
