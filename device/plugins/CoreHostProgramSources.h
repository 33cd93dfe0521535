#pragma once

// The program model's answers to the core plug-in's host services: the label of an address,
// the symbol a literal word refers to and the bytes of the program file. Each takes the
// program-model lock itself (the plug-in's callers hold the call lock, which takes it before
// the plug-in's API lock, so the wait keeps the engine's lock order).

#include "foundation/Types.h"

// The symbol that labels an address: an exact function, data-object or untyped symbol, else
// the nearest one below; names beginning with "$", "." or "?" are never labels. Its index
// with the demangled name and the offset of the address from it; -1 when none.
int CoreHostSource_GetSymbolAt(U64 address, const char **name, U64 *offset);
// The symbol whose value the word at an address (a data item or an instruction of 1, 2, 4 or
// 8 bytes, read from the program file in its byte order) holds, through the relocation the
// program file has for that address: its index, name and value; -1 when none.
int CoreHostSource_GetReferencedSymbol(U64 address, const char **name, U64 *symbolAddress);
// The program file's bytes of [address, address + length) when one loadable segment holds
// them all: the length; -1 otherwise.
int CoreHostSource_ReadProgramImage(U64 address, U32 length, U8 *buffer);

namespace Core {

// Kinds of symbol GetSymbolLabel looks for.
enum : int
{
    SYMBOL_LABEL_UNTYPED = 0,  // untyped symbols (labels)
    SYMBOL_LABEL_OBJECT = 1,   // data objects
    SYMBOL_LABEL_FUNCTION = 2, // functions, compared at the instruction alignment
    SYMBOL_LABEL_CODE = 13,    // functions, as SYMBOL_LABEL_FUNCTION
    SYMBOL_LABEL_ANY = 16,     // a function, else a data object, else an untyped symbol
};
// The symbol of a kind that labels an address: exact (`exactFlag`'s low byte set) or the
// nearest below. Its index with the demangled name and the offset of the address from it;
// -1 when none (names beginning with "$", "." or "?" never label).
int GetSymbolLabel(U64 address, U32 exactFlag, int kind, const char **name, U64 *offset);

} // namespace Core
