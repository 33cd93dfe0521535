#pragma once

#include "foundation/Types.h"

// Integer readers for 8-bit texts. See also Str_ParseHexToken (foundation/CString.h)
// and the unit-aware readers in foundation/NumberParse.h.

// The value of one hexadecimal digit (either case); -1 for any other character.
int Str_HexDigitValue(char c);

// The byte written as two hexadecimal digits at `text`; -1 when either is not one.
int Str_HexByte(const char *text);

// Reads a decimal number, or a hexadecimal one after "0x"/"0X", up to the first
// other character. 0 and the value (32 bits, overflow wraps); -1 for a text that
// starts otherwise (sign, space, "0x" without a digit).
int Str_ParseInt(const char *text, I32 *value);

// Reads a hexadecimal number at *cursor: leading blanks and line ends, an optional
// "-", an optional "0x"/"0X", then at least one digit. On success stores the value
// (negated after "-"), moves the cursor past the last digit and returns 0; returns
// -1 and leaves the cursor alone when no digit is found.
int Str_ParseHexCursor(const char **cursor, I64 *value);
