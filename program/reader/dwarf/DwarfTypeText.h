#pragma once

// Type texts: the C-like text of an entry's type ("int[3][4]", "char*"), composed
// by following its chain of type references.

#include "program/reader/dwarf/DwarfTypes.h"

// The cached type text of an entry, composed on first use and kept in the file's
// arena until it closes; "" when the entry has no ELF_DIE_INFO; null for null.
const char *ELFAPI_GetTypeText(Dwarf_Die die);
// Composes the type text into `output` (ELF_TYPE_TEXT_SIZE characters): 0, or
// -1 when the entry or the output is null.
I32 ELFAPI_ComposeTypeText(Dwarf_Die die, char *output);
// "class", "enum", "*", "&", "struct", "union", "const", "volatile", "restrict"
// by tag; null for other tags.
const char *ELFAPI_GetTypeKeyword(Dwarf_Die die);
