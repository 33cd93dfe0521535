#pragma once

// Steps of the debug-information pass that belong to the entry walk: unit entries,
// the walk itself, the main-function tests and freeing what the walk keeps.

#include "program/reader/dwarf/ElfDebugInfo.h"

struct ELF_WALK_LOG;

// Records a unit's entry; returns 1 when it kept `die` (the caller must not free
// it), 0 when the caller frees it.
I32 ElfDebug_RegisterUnitEntry(ELF_FILE *file, Dwarf_Die die, U64 key);
// Walks the unit of a registered root entry (ELFAPI_WalkUnit, with its `scratch` log).
I32 ElfDebug_WalkUnit(ELF_FILE *file, U64 key, bool typeUnit, ELF_WALK_LOG *scratch = nullptr);
// The name of the entry of a key, through its links where it has none of its own; null when none.
const char *ElfDebug_GetEntryName(ELF_FILE *file, U64 key);
// Frees what the walk keeps for the entries (entry and entry-info arrays, name index).
void ElfDebug_FreeEntries(ELF_FILE *file);
// Key of the type entry of the type unit with an 8-byte signature; 0 when none.
U64 ElfDebug_FindTypeSignature(ELF_FILE *file, U64 signature);
