#pragma once

// Numbers of the memory dialogs: hexadecimal address fields, sizes with an optional binary unit,
// and ranges that must not wrap past the top of the 64-bit space.

#include "foundation/Types.h"

#include <QString>

// The whole text as an unsigned 64-bit hexadecimal number ("0x" optional); false otherwise.
bool MemText_ParseHex(const QString &text, U64 *value);
// A size: "0x" hexadecimal, a leading 0 octal, otherwise decimal, with an optional unit k, M, G,
// T or P counted in powers of 1024 (memory comes in those). False for other text and for sizes
// that do not fit 64 bits.
bool MemText_ParseSize(const QString &text, U64 *value);
// The last address of [start, start + size): false for size 0 and for ranges that would wrap
// past 2^64.
bool MemText_RangeLast(U64 start, U64 size, U64 *last);
// Upper-case hexadecimal without "0x" and leading zeros.
QString MemText_Hex(U64 value);
