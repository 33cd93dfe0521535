#pragma once

// LEB128 numbers of the DWARF sections, read with the end of the data in view.

#include "foundation/Types.h"

// Reads an unsigned LEB128 inside [*cursor, end) and moves the cursor past it;
// false when it runs past the end. Bits above 64 are dropped.
bool ElfLeb_ReadUleb(const U8 **cursor, const U8 *end, U64 *value);
// The signed form.
bool ElfLeb_ReadSleb(const U8 **cursor, const U8 *end, I64 *value);
