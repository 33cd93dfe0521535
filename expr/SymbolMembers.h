#pragma once

// The children of a symbol value (members, base-class parts, array elements and sub-arrays,
// pointer and reference targets) and the names and C expression paths that designate them.
// The functions are members of CSymbol (expr/Symbol.h); this header holds their limits and
// the index text of an array element.

#include "expr/TypeDecl.h"
#include "foundation/Types.h"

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
