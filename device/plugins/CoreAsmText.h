#pragma once

// The loaded core plug-in's assembler form of an instruction (its optional GetAsmText export:
// text an assembler translates back to the same bytes, apart from the display text) and its
// vector-table check, for the exporters that write program code as assembler source.

#include "foundation/Types.h"

namespace Core {

// Results of IsVectorEntry.
enum : int
{
    VECTOR_ENTRY_REJECTED = 0,
    VECTOR_ENTRY_ACCEPTED = 1,
    VECTOR_ENTRY_UNKNOWN = -1, // no plug-in, or it could not answer
};

// Whether the plug-in offers the assembler form.
bool HasAsmText();
// The assembler form of the instruction at an address into `text` (`size` bytes): the
// instruction's length, or -1 when the address holds no analysable instruction or the plug-in
// makes no text (`text` is then empty).
int GetAsmText(U64 address, char *text, U32 size);
// The plug-in's answer whether the word at `address` is an entry of the vector table that
// starts at `table` (VECTOR_ENTRY_*).
int IsVectorEntry(U64 address, U64 table);

} // namespace Core
