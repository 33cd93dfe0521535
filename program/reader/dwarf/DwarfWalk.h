#pragma once

// The walk of one unit's entries, which fills the entity lists and the name index.

#include "program/reader/dwarf/DwarfEntries.h"

// Walks one unit whose root entry is registered; 0, or -1 when the file or the
// entry is missing.
I32 ELFAPI_WalkUnit(ELF_FILE *file, Dwarf_Die unitRoot);
