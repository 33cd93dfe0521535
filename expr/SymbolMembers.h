#pragma once

// The children of a symbol value (members, base-class parts, array elements and sub-arrays,
// pointer and reference targets) and the names and C expression paths that designate them.
// The functions are members of CSymbol (expr/Symbol.h); this header holds their limits and
// the index text of an array element.

#include "expr/TypeDecl.h"
#include "foundation/Types.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/handles/SymHandle.h"

#include <QString>

enum SYMBOL_MEMBER_LIMITS : int
{
    SYMBOL_MEMBER_PATH_MAX = 10,        // child indexes of one member found by name
    SYMBOL_DESCENDANT_DEPTH_MAX = 1000, // levels searched for a serial number
};

// The name of the base-class part of a structure or class.
inline constexpr const char *SYMBOL_INHERITED_NAME = "<inherited members>";

// "[k0][k1]..." of flat element `index` over the array's dimensions, in decimal; empty for a
// type without dimensions.
QString Symbol_GetIndexText(U64 index, const CTypeDecl &arrayType);

// The entry that holds the members of a type: the type itself, else its definition, else the
// entry its specification names. The caller holds ELF_ModelMutex.
Dwarf_Die Symbol_GetMemberOwner(Dwarf_Die type);
// The resolved type entry of a handle (typedefs and qualifiers followed; a type is its own
// start). The caller holds ELF_ModelMutex.
Dwarf_Die Symbol_GetResolvedType(ELF_SYM_HANDLE handle);
