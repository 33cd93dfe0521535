#pragma once

#include "foundation/Types.h"

#include <QByteArray>
#include <QString>

// Values of the target's C basic types as text and back. The raw bytes of a
// variable, register or memory cell are shown in a display format (hexadecimal,
// decimal, character, binary or the type's default); a text the user typed becomes
// the value's bytes. Sizes and signedness of the types depend on the target core and
// come from a type query that the core layer installs; until it does, the types of a
// 32-bit ARM or RISC-V core are assumed.

namespace Util {

// Display formats (the DISPLAY_FORMAT_ script constants).
enum : int
{
    DISPLAY_FORMAT_DEFAULT = 0,
    DISPLAY_FORMAT_BINARY = 2,
    DISPLAY_FORMAT_CHAR = 8,
    DISPLAY_FORMAT_DEC = 10,
    DISPLAY_FORMAT_HEX = 16,
};

// Type ids the core understands: 1-10 integers (1 signed char, 2 unsigned char, 6 the
// fallback integer), 11 and 12 floating, 14 a one-byte truth value, 15 (and 0) shown
// in hexadecimal by default.
enum : int
{
    C_TYPE_SIGNED_CHAR = 1,
    C_TYPE_UNSIGNED_CHAR = 2,
    C_TYPE_FALLBACK_INT = 6,
    C_TYPE_FLOAT = 11,
    C_TYPE_DOUBLE = 12,
    C_TYPE_BOOL = 14,
    C_TYPE_HEX = 15,
};

// The core's answer for one type; the layout of the core plug-in's type record.
struct C_TYPE_INFO
{
    U32 StructSize; // not used here
    U32 Size;       // bytes
    U32 Reserved;
    U32 Flags; // low byte non-zero: signed
};

// Fills *info (zeroed by the caller) for the context and type id; 0 on success.
// The context is passed on unchanged (callers pass 0 or a symbol's context value).
typedef int (*C_TYPE_INFO_QUERY)(int context, int typeId, C_TYPE_INFO *info);

// Installs the core's type query; null restores the built-in 32-bit table.
void SetCTypeInfoQuery(C_TYPE_INFO_QUERY query);

// The built-in table: 1/2 char, 3/4 short, 5/6 int, 7/8 long (4 bytes), 9/10 long
// long, 11 float, 12 double, 13 long double (8 bytes), 14 bool, 15 a 4-byte unsigned
// shown in hexadecimal; odd ids below 10 signed. Any other id fails; the context
// does not matter.
int GetDefaultCTypeInfo(int context, int typeId, C_TYPE_INFO *info);

// The installed query's answer; size 0 and unsigned when it fails.
C_TYPE_INFO GetCTypeInfo(int context, int typeId);

// Text of the value at `raw` (little-endian, at least the type's size) in the display
// format. digits, prefix and blocks mean what they mean for FormatHex; in decimal,
// blocks groups the digits. Empty for a null pointer, an unknown format or a size
// the type cannot have.
QString FormatCValue(const void *raw, int context, int typeId, int displayFormat, int digits, bool prefix,
                     bool blocks);

// The value of a text the user typed, little-endian in the type's size; empty when the
// text is no number of the type or does not fit it. base is 0 (C prefixes), 2, 8, 10 or
// 16; in base 2 and 16 a signed type also takes its bit pattern ("0xFFFF" is -1 for a
// 2-byte short).
QByteArray ParseCValue(const QString &text, int context, int typeId, int base);

// Text of a floating value: its bit pattern in hexadecimal or binary, its lowest byte
// as a character, else the value with 17 (double) or 9 (float) significant digits,
// which is enough to read it back exactly.
QString FormatCDouble(double value, int displayFormat, int digits, bool prefix, bool blocks);
QString FormatCFloat(float value, int displayFormat, int digits, bool prefix, bool blocks);
// An IEEE binary128 value (a RISC-V long double; 16 little-endian bytes at `raw`): its bit
// pattern in hexadecimal or binary, its lowest byte as a character, else the value with 36
// significant digits (as "%.36Lg" writes it, correctly rounded, trailing zeros dropped).
QString FormatCQuad(const void *raw, int displayFormat, bool prefix);

// The byte as a C character literal: 'A', '\n', '\r', '\0'; any byte that is not a
// printable Latin-1 character as a backslash and three decimal (not octal) digits:
// '\027' for 27.
QString FormatCChar(U8 byte);

// Adds `addend` to the first min(length, size) bytes read as a little-endian unsigned
// integer and writes the lowest `size` bytes of the sum back; an array of any other
// size than 1 to 8 ends up empty.
void AddToByteArray(QByteArray &bytes, U64 addend, int size);

} // namespace Util
