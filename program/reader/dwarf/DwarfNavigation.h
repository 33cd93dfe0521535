#pragma once

// Navigation between debug-information entries: parent, abstract origin,
// definition, specification target, object pointer, and element N of an entry's
// members, locals and base classes. Every result is a registered entry (owned by
// the file) or null. The handle accessors apply these to handles
// (ELFAPI_ApplyDieFunc / ELFAPI_ApplyDieFuncIdx).

#include "program/reader/dwarf/DwarfEntries.h"

typedef Dwarf_Die (*ELF_DIE_FUNC)(Dwarf_Die die);
typedef Dwarf_Die (*ELF_DIE_FUNC_IDX)(Dwarf_Die die, I32 index);

Dwarf_Die ELFAPI_GetParentDie(Dwarf_Die die);
Dwarf_Die ELFAPI_GetAbstractOrigin(Dwarf_Die die);
Dwarf_Die ELFAPI_GetDefinition(Dwarf_Die die);
Dwarf_Die ELFAPI_GetSpecTarget(Dwarf_Die die);
Dwarf_Die ELFAPI_GetObjectPointer(Dwarf_Die die);
Dwarf_Die ELFAPI_GetMember(Dwarf_Die die, I32 index);
Dwarf_Die ELFAPI_GetLocal(Dwarf_Die die, I32 index);
Dwarf_Die ELFAPI_GetBaseClass(Dwarf_Die die, I32 index);

// Members of the entry; when none, those of its definition (depth bounded at 20),
// else those of the entry its DW_AT_specification names.
I32 ELFAPI_GetChildCount(Dwarf_Die die, I32 depth = 0);
I32 ELFAPI_GetMemberCount(Dwarf_Die die);
I32 ELFAPI_GetLocalCountOfDie(Dwarf_Die die);
I32 ELFAPI_GetBaseClassCount(Dwarf_Die die);
