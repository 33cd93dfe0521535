#pragma once

#include "foundation/Types.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QString>

// Text forms of numbers shown everywhere: hexadecimal with optional "0x" and
// 4-digit blocks, grouped decimal, binary, masked hexadecimal, values scaled by
// powers of 1000 with unit texts, percentages and dates. Every function returns a
// new text and is independent of the C and Qt default locales.

namespace Util {

// The three user-chosen block-separator characters.
enum UTIL_SEPARATOR_KIND
{
    UTIL_SEPARATOR_HEX = 0,
    UTIL_SEPARATOR_DEC = 1,
    UTIL_SEPARATOR_BIN = 2,
};

// U+2008, the initial separator of all three kinds.
constexpr char16_t HalfSpace = 0x2008;

// Character for a separator preference value: 0 none (a null QChar), 1 U+2008,
// 2 space, 3 ",", 4 ":", 5 "_", any other value U+2008.
QChar BlockSeparatorForPreference(int preferenceValue);

// Sets the separator of `kind` from a preference value (see above). Written on the
// GUI thread, read from any thread.
void SetBlockSeparator(int kind, int preferenceValue);

// The separator character of `kind`; a null QChar when the user chose none.
QChar GetBlockSeparator(int kind);

// Unit families. The table order matters to parsing: the first row whose text a
// number ends with wins ("ms" before "s", "kHz" before "Hz").
enum UTIL_UNIT_FAMILY
{
    UNIT_COUNT = 1,     // k, M, G, T, P
    UNIT_TIME = 2,      // base unit nanosecond
    UNIT_FREQUENCY = 3, // base unit hertz
    UNIT_SIZE = 4,      // base unit byte, decimal multiples (1 kB = 1000 bytes)
};

struct UTIL_UNIT
{
    const char *Text;
    U64 Factor;
};

// Rows of a family's unit table in table order; returns the row count (0 and a
// null table for an unknown family).
int GetUnitTable(int family, const UTIL_UNIT **rows);

// Text of the first unit of the family with this factor; when there is none "s",
// "Hz" or "byte" for families 2, 3 and 4 and an empty text for the count family.
QString GetUnitName(U64 factor, int family);

// Upper-case hexadecimal. With blocks, 8 or 16 digits and a hexadecimal separator
// chosen, the digits are written in groups of four without "0x"; a U+2008
// separator becomes a plain space unless keepHalfSpace. Otherwise exactly `digits`
// digits (0: as many as needed; at most 16), after "0x" when prefix is set.
QString FormatHex(U64 value, int digits = 0, bool prefix = true, bool blocks = false,
                  bool keepHalfSpace = true);

// Hexadecimal where a mask nibble of 0 shows "X" and 0xF shows the digit; any other
// mask nibble gives an empty text, as does a mask of 0. An all-ones mask gives the
// minimal "0x" form.
QString FormatHexMasked(U64 value, U64 mask, bool prefix, bool blocks);

// "start-end" with `digits` digits each and no prefix; empty when start == end.
QString FormatAddrRange(U64 start, U64 end, int digits);

// "0A 1B 2C": two upper-case digits per byte, one space between bytes.
QString FormatHexBytes(const QByteArray &bytes);

// Binary digits with a plain space every four digits from the right, after "b'"
// when prefix is set (never for a single digit: 0 and 1 with digits 0, or digits 1).
QString FormatBinary(U64 value, int digits, bool prefix);

// "[high:low]" in decimal; empty for width 0.
QString FormatBitRange(int lowBit, int width);

// Decimal, grouped by three when `group` is set and the magnitude is 1000 or more.
// separator: a null QChar means the decimal block separator; a U+2008 separator
// becomes a plain space unless keepHalfSpace.
QString FormatInt32(I32 value, bool group = false, bool keepHalfSpace = true, QChar separator = QChar());
QString FormatUInt32(U32 value, bool group = false, QChar separator = QChar());
QString FormatInt64(I64 value, bool group = false, bool keepHalfSpace = true, QChar separator = QChar());
QString FormatUInt64(U64 value, bool group = false, QChar separator = QChar());

// Six significant digits, "g" style, grouped when the magnitude is 1000 or more.
QString FormatDouble(double value, QChar separator = QChar());

// The value scaled by the power of 1000 below it (up to 10^15; up to 10^9 for
// frequencies, which have no larger unit) followed by the family's unit text. An
// exact multiple is written as an integer; otherwise with 9 significant digits when
// decimals is negative, else with `decimals` fixed decimals. isSigned reads the
// value as a signed 64-bit number. `space` puts one space before a non-empty unit.
QString FormatWithUnit(U64 value, int decimals, bool isSigned, bool space, int family);

// "4 MHz", "4.5 MHz".
QString FormatFrequency(U64 hertz);

// "1.50 us" for 1500 ns with 2 decimals.
QString FormatTime(I64 nanoseconds, int decimals);

// Fixed-point percentage with "%"; two leading spaces below 10 and one below 100,
// so that columns of percentages line up.
QString FormatPercent(float value, int decimals);

// Six digits: year modulo 100, month, day.
QString FormatDateYYMMDD(const QDate &date);

// The duration text of Str_FormatDuration as a Unicode text.
QString FormatDuration(U64 value, bool withUnit, bool nanoseconds, bool groupSpace);

} // namespace Util
