/*
 * Turns numbers into QString text and holds the unit tables and separator characters this needs.
 * Integers and doubles become plain decimal text first, then pass through GroupDecimal, which adds
 * the thousands separators. The scaled formatters, such as FormatTime and FormatFrequency, go
 * through FormatWithUnit, which picks a power of 1000 and looks up its name in the family's table.
 * The only changing state is the array of atomic separator characters: SetBlockSeparator writes
 * it, and the hexadecimal and decimal formatters read it on each call, so a new preference affects
 * only texts made afterwards.
 */
#include "foundation/NumberFormat.h"

#include "foundation/CString.h"

#include <atomic>
#include <cmath>
#include <iterator>

namespace {

// Written on the GUI thread whenever a preference changes, read by any thread.
std::atomic<char16_t> g_BlockSeparators[3] = {Util::HalfSpace, Util::HalfSpace, Util::HalfSpace};

// There is no row for factor 1, so a count below 1000 gets an empty unit text.
const Util::UTIL_UNIT kCountUnits[] = {
    {"k", 1000ULL},          {"M", 1000000ULL},          {"G", 1000000000ULL},
    {"T", 1000000000000ULL}, {"P", 1000000000000000ULL},
};

// Order also decides the name shown: "min" and "m" share a factor, and GetUnitName returns the
// earlier one.
const Util::UTIL_UNIT kTimeUnits[] = {
    {"ns", 1ULL},
    {"us", 1000ULL},
    {"ms", 1000000ULL},
    {"s", 1000000000ULL},
    {"min", 60000000000ULL},
    {"m", 60000000000ULL},
    {"kSec", 1000000000000ULL},
    {"MSec", 1000000000000000ULL},
    {"TSec", 1000000000000000000ULL},
    {"h", 3600000000000ULL},
};

const Util::UTIL_UNIT kFrequencyUnits[] = {
    {"kHz", 1000ULL},
    {"MHz", 1000000ULL},
    {"GHz", 1000000000ULL},
    {"Hz", 1ULL},
};

const Util::UTIL_UNIT kSizeUnits[] = {
    {"byte", 1ULL},
    {"bytes", 1ULL},
    {"kB", 1000ULL},
    {"MB", 1000000ULL},
    {"GB", 1000000000ULL},
    {"TB", 1000000000000ULL},
    {"PB", 1000000000000000ULL},
};

const char kHexDigits[] = "0123456789ABCDEF";

QChar SeparatorOrSpace(QChar separator, bool keepHalfSpace)
{
    if (!keepHalfSpace && separator.unicode() == Util::HalfSpace)
        return QLatin1Char(' ');
    return separator;
}

// Inserts "," every three digits into the leading run of digits (after an optional
// minus sign), as the English locale groups: "1234.5" gives "1,234.5".
QString InsertGroupCommas(const QString &plain)
{
    // Skipping the sign keeps a comma from landing right behind it: "-123" stays as it is.
    const int firstDigit = plain.startsWith(QLatin1Char('-')) ? 1 : 0;
    int endDigits = firstDigit;
    while (endDigits < plain.size() && plain.at(endDigits).isDigit())
        endDigits++;
    QString grouped = plain;
    // Working from right to left keeps the remaining positions valid while the text grows. For
    // "-1234567" the run ends at 8, so commas go in at 5 and then at 2, giving "-1,234,567".
    for (int pos = endDigits - 3; pos > firstDigit; pos -= 3)
        grouped.insert(pos, QLatin1Char(','));
    return grouped;
}

// Applies the separator rule to an already plain decimal text of the given magnitude.
QString GroupDecimal(const QString &plain, bool isLarge, bool group, bool keepHalfSpace, QChar separator)
{
    if (!group || !isLarge)
        return plain;
    // A null argument selects the user's preference, which can itself be null when no separator
    // was chosen; that case is handled further down.
    QChar sep = separator.isNull() ? Util::GetBlockSeparator(Util::UTIL_SEPARATOR_DEC) : separator;
    sep = SeparatorOrSpace(sep, keepHalfSpace);
    // Commas serve as placeholders. The plain text holds none of its own, so removing or replacing
    // all of them touches only the inserted ones.
    QString grouped = InsertGroupCommas(plain);
    if (sep == QLatin1Char(','))
        return grouped;
    if (sep.isNull())
        return grouped.remove(QLatin1Char(','));
    return grouped.replace(QLatin1Char(','), sep);
}

U64 Magnitude(I64 value)
{
    // Negating in unsigned arithmetic also covers the most negative value.
    return value < 0 ? U64(0) - U64(value) : U64(value);
}

// Returns the largest power of 1000 not above the magnitude, capped at 10^15, and 1 for values
// below 1000, zero included. 1500000 steps through 1 and 1000 to 1000000. The cap is tested first,
// so scale * 1000 cannot overflow, and the result is never zero, so callers may divide by it.
U64 PowerOf1000Below(U64 magnitude)
{
    U64 scale = 1;
    while (scale < 1000000000000000ULL && magnitude >= scale * 1000)
        scale *= 1000;
    return scale;
}

} // namespace

namespace Util {

QChar BlockSeparatorForPreference(int preferenceValue)
{
    switch (preferenceValue) {
    case 0:
        return QChar();
    case 2:
        return QLatin1Char(' ');
    case 3:
        return QLatin1Char(',');
    case 4:
        return QLatin1Char(':');
    case 5:
        return QLatin1Char('_');
    default:
        return QChar(HalfSpace);
    }
}

void SetBlockSeparator(int kind, int preferenceValue)
{
    if (kind < UTIL_SEPARATOR_HEX || kind > UTIL_SEPARATOR_BIN)
        return;
    // Relaxed order is enough because each character stands alone; no other data is published
    // through it.
    g_BlockSeparators[kind].store(BlockSeparatorForPreference(preferenceValue).unicode(),
                                  std::memory_order_relaxed);
}

QChar GetBlockSeparator(int kind)
{
    if (kind < UTIL_SEPARATOR_HEX || kind > UTIL_SEPARATOR_BIN)
        return QChar();
    return QChar(g_BlockSeparators[kind].load(std::memory_order_relaxed));
}

// The rows are static constants, so the caller must not free them. Pass a null `rows` to get only
// the count.
int GetUnitTable(int family, const UTIL_UNIT **rows)
{
    const UTIL_UNIT *table = nullptr;
    int count = 0;
    switch (family) {
    case UNIT_COUNT:
        table = kCountUnits;
        count = int(std::size(kCountUnits));
        break;
    case UNIT_TIME:
        table = kTimeUnits;
        count = int(std::size(kTimeUnits));
        break;
    case UNIT_FREQUENCY:
        table = kFrequencyUnits;
        count = int(std::size(kFrequencyUnits));
        break;
    case UNIT_SIZE:
        table = kSizeUnits;
        count = int(std::size(kSizeUnits));
        break;
    default:
        break;
    }
    if (rows)
        *rows = table;
    return count;
}

QString GetUnitName(U64 factor, int family)
{
    const UTIL_UNIT *rows = nullptr;
    const int count = GetUnitTable(family, &rows);
    for (int i = 0; i < count; i++) {
        if (rows[i].Factor == factor)
            return QString::fromLatin1(rows[i].Text);
    }
    switch (family) {
    case UNIT_TIME:
        return QStringLiteral("s");
    case UNIT_FREQUENCY:
        return QStringLiteral("Hz");
    case UNIT_SIZE:
        return QStringLiteral("byte");
    default:
        return QString();
    }
}

QString FormatHex(U64 value, int digits, bool prefix, bool blocks, bool keepHalfSpace)
{
    // Read once into a local, since another thread may change the preference between the null test
    // and its use.
    const QChar separator = GetBlockSeparator(UTIL_SEPARATOR_HEX);
    if (blocks && !separator.isNull() && (digits == 8 || digits == 16)) {
        const QChar sep = SeparatorOrSpace(separator, keepHalfSpace);
        QString text;
        text.reserve(digits + digits / 4);
        // Groups run from the most significant down, each covering 16 bits. With 8 digits,
        // 0x12345678 gives "1234", the separator, then "5678"; bits above the low 32 are not
        // shown.
        for (int group = digits / 4 - 1; group >= 0; group--) {
            for (int nibble = 3; nibble >= 0; nibble--)
                text.append(QLatin1Char(kHexDigits[(value >> (16 * group + 4 * nibble)) & 0xF]));
            if (group > 0)
                text.append(sep);
        }
        return text;
    }
    char buffer[24];
    return QString::fromLatin1(Str_FormatHex(buffer, value, prefix, digits < 0 ? 0 : digits));
}

QString FormatHexMasked(U64 value, U64 mask, bool prefix, bool blocks)
{
    if (mask == ~U64(0))
        return FormatHex(value, 0, true, blocks, true);
    if (mask == 0)
        return QString();
    // Digit count from the highest set bit: a double log2 rounds values just below
    // a power of 16 up and would ask for a 17th nibble of 2^64 - 1.
    const int digits = Str_GetHexDigitCount(value);
    QString text;
    // Nibbles are taken from the lowest up and prepended, so the text ends in normal order. Value
    // 0x1234 with mask 0xFF0F builds "4", "X4", "2X4", "12X4".
    for (int i = 0; i < digits; i++) {
        const unsigned maskNibble = unsigned(mask >> (4 * i)) & 0xF;
        if (maskNibble == 0)
            text.prepend(QLatin1Char('X'));
        else if (maskNibble == 0xF)
            text.prepend(QLatin1Char(kHexDigits[(value >> (4 * i)) & 0xF]));
        else
            return QString();
    }
    const QChar separator = GetBlockSeparator(UTIL_SEPARATOR_HEX);
    if (blocks && text.size() >= 8 && !separator.isNull())
        text.insert(text.size() - 4, separator);
    if (prefix)
        text.prepend(QLatin1String("0x"));
    return text;
}

QString FormatAddrRange(U64 start, U64 end, int digits)
{
    if (start == end)
        return QString();
    return FormatHex(start, digits, false, false) + QLatin1Char('-') + FormatHex(end, digits, false, false);
}

QString FormatHexBytes(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); i++) {
        if (i > 0)
            text.append(QLatin1Char(' '));
        // The conversion to unsigned matters where char is signed: a byte of 0x80 or more would
        // otherwise give a negative index into the digit table.
        const U8 byte = U8(bytes.at(i));
        text.append(QLatin1Char(kHexDigits[byte >> 4]));
        text.append(QLatin1Char(kHexDigits[byte & 0xF]));
    }
    return text;
}

QString FormatBinary(U64 value, int digits, bool prefix)
{
    if (digits == 1 || (digits == 0 && value <= 1))
        prefix = false;
    // Counts the significant bits, at least one so that zero prints "0". The limit of 64 also
    // prevents a shift by the full width, which is undefined.
    int needed = 1;
    while (needed < 64 && (value >> needed) != 0)
        needed++;
    // `digits` is a minimum, so high bits are never cut off: 5 with digits 2 still gives "101".
    const int count = digits > needed ? digits : needed;
    QString text;
    text.reserve(count + count / 4 + 2);
    for (int i = count - 1; i >= 0; i--) {
        // `digits` may exceed 64; the test on i comes first so that those positions print "0"
        // without an undefined shift.
        text.append(i < 64 && ((value >> i) & 1) ? QLatin1Char('1') : QLatin1Char('0'));
        if (i > 0 && i % 4 == 0)
            text.append(QLatin1Char(' '));
    }
    if (prefix)
        text.prepend(QLatin1String("b'"));
    return text;
}

QString FormatBitRange(int lowBit, int width)
{
    if (width <= 0)
        return QString();
    // The sum is widened to 64 bits so that a large lowBit cannot overflow int. lowBit 4 and width
    // 8 give "[11:4]".
    return QStringLiteral("[%1:%2]").arg(qint64(lowBit) + width - 1).arg(lowBit);
}

QString FormatInt32(I32 value, bool group, bool keepHalfSpace, QChar separator)
{
    return FormatInt64(value, group, keepHalfSpace, separator);
}

QString FormatUInt32(U32 value, bool group, QChar separator)
{
    return FormatUInt64(value, group, separator);
}

QString FormatInt64(I64 value, bool group, bool keepHalfSpace, QChar separator)
{
    return GroupDecimal(QString::number(qlonglong(value)), Magnitude(value) >= 1000, group, keepHalfSpace,
                        separator);
}

QString FormatUInt64(U64 value, bool group, QChar separator)
{
    return GroupDecimal(QString::number(qulonglong(value)), value >= 1000, group, true, separator);
}

QString FormatDouble(double value, QChar separator)
{
    // QString::number always uses "." and a lower-case exponent, whatever the locale.
    return GroupDecimal(QString::number(value, 'g', 6), std::fabs(value) >= 1000.0, true, true, separator);
}

QString FormatWithUnit(U64 value, int decimals, bool isSigned, bool space, int family)
{
    const U64 magnitude = isSigned ? Magnitude(I64(value)) : value;
    U64 scale = PowerOf1000Below(magnitude);
    // The frequency table stops at GHz; larger frequencies stay in GHz.
    if (family == UNIT_FREQUENCY && scale > 1000000000ULL)
        scale = 1000000000ULL;
    const QString unit = GetUnitName(scale, family);

    QString number;
    if (magnitude % scale == 0) {
        // Both operands are cast to signed, because an unsigned scale would turn a negative value
        // into a huge positive one. -2000000 in the time family has scale 1000000 and gives "-2
        // ms". `decimals` plays no part for exact multiples.
        number = isSigned ? QString::number(qlonglong(I64(value) / I64(scale)))
                          : QString::number(qulonglong(value / scale));
    } else {
        const double scaled = (isSigned ? double(I64(value)) : double(value)) / double(scale);
        if (decimals < 0)
            number = QString::number(scaled, 'g', 9);
        else
            number = QString::number(scaled, 'f', decimals > 30 ? 30 : decimals);
    }
    // Without this test, a count below 1000 would end in a stray space.
    if (space && !unit.isEmpty())
        number.append(QLatin1Char(' '));
    return number + unit;
}

QString FormatFrequency(U64 hertz)
{
    return FormatWithUnit(hertz, -1, false, true, UNIT_FREQUENCY);
}

QString FormatTime(I64 nanoseconds, int decimals)
{
    return FormatWithUnit(U64(nanoseconds), decimals, true, true, UNIT_TIME);
}

QString FormatPercent(float value, int decimals)
{
    // Decimals are limited to 0 through 30.
    QString text = QString::number(double(value), 'f', decimals < 0 ? 0 : (decimals > 30 ? 30 : decimals));
    if (value < 10.0f)
        text.prepend(QLatin1String("  "));
    else if (value < 100.0f)
        text.prepend(QLatin1Char(' '));
    return text + QLatin1Char('%');
}

QString FormatDateYYMMDD(const QDate &date)
{
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1%2%3")
        .arg(((date.year() % 100) + 100) % 100, 2, 10, zero)
        .arg(date.month(), 2, 10, zero)
        .arg(date.day(), 2, 10, zero);
}

QString FormatDuration(U64 value, bool withUnit, bool nanoseconds, bool groupSpace)
{
    return QString::fromLatin1(Str_FormatDuration(value, withUnit, nanoseconds, groupSpace));
}

} // namespace Util
