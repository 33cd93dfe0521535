#pragma once

#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QVariantList>

// Readers for everything the user types as a number: hexadecimal with or without
// "0x", block separators, binary with "b'", C integer suffixes, unit suffixes of
// the unit families (foundation/NumberFormat.h) and a decimal comma.
//
// Conversions follow the C number syntax in the C locale whatever the process
// locale is: base 0 takes "0x"/"0X" for hexadecimal and a leading 0 for octal,
// "." is the only decimal point, there is no digit grouping, and apart from white
// space at either end the whole text must be consumed.

namespace Util {

// Factor of the unit suffix at the end of the text (first matching row in table
// order, without regard to case); 0 when there is none or the text does not end
// in a letter.
U64 GetUnitFactor(const QString &text, int family);

// Removes, in table order, every unit text the (shortened) text ends with.
void RemoveUnitSuffix(QString &text, int family);

// Removes up to three trailing "u", "U", "l" or "L".
void RemoveIntegerSuffix(QString &text);

// Decimal comma to point (when asked), block separators and "b'" removed, then the
// unit and integer suffixes.
void NormalizeNumberText(QString &text, int family, bool decimalComma);

// 2 when the text contains "b'", 16 when it contains "0x", else 0.
int GetNumberBase(const QString &text);

bool IsInteger(const QString &text);
bool IsFloat(const QString &text);
// With allowDecorations a normalised copy (separators, suffixes, decimal comma)
// is tried when the text itself is no number.
bool IsNumber(const QString &text, bool allowDecorations);

// Integer with an optional count unit ("4k" is 4000). Base 2 and 16 read an
// unsigned 64-bit number (returned as its bit pattern), any other base a signed
// one with C prefixes. On failure ok is false and the result 0 - unless no ok was
// asked for, in which case the part that did read is returned.
I64 ParseInteger(const QString &text, int base = 0, bool *ok = nullptr);

// A signed 64-bit integer with the base from its prefix: "0x" hexadecimal, a leading
// "0" octal, else decimal. Blanks may surround it; nothing else may follow, and a
// value beyond 64 bits is no number. On false *value is left as it was.
bool ParseI64BaseFromPrefix(const QString &text, I64 *value);

// Decimal number with an optional unit of the family ("2.5ms" in the time family
// gives 2500000); a decimal comma is accepted. The text must start with a digit
// or "-" (after leading white space).
double ParseNumberWithUnit(const QString &text, int family, bool *ok = nullptr);

// Nanoseconds of a time text; a number without unit counts as nanoseconds.
// Negative or unreadable times give 0; times beyond 64 bits give the largest value.
U64 ParseTime(const QString &text);

// "true", "on", "1", "0x1", "enabled", "active", "yes" and their opposites, in any
// case; anything else gives false with ok false.
bool ParseBool(const QString &text, bool *ok = nullptr);

// Reads an address range as "start,size" (start hexadecimal, size in any C base)
// or "first-last" (both hexadecimal, last included). Both forms give the same
// half-open range: *end is the first address after the range, so the size is
// always *end - *start; "1000-1FFF" and "1000,0x1000" both give [0x1000, 0x2000).
// An end beyond the address space is cut at all ones. Returns false, writing
// nothing, for any other text, a negative size or a last address below the start.
bool ParseAddrRange(const QString &text, U64 *start = nullptr, U64 *end = nullptr);

// Each value converted to an unsigned 64-bit integer; 0 when it does not convert.
QList<U64> ToU64List(const QVariantList &values);

} // namespace Util
