/*
 * Turns typed text into numbers, truth values and address ranges. ParseInteger and
 * ParseNumberWithUnit check the first character, look up the unit factor while the suffix is still
 * there, strip decorations with NormalizeNumberText, convert what is left and multiply by the
 * factor last. The converters in the unnamed namespace call the C library in a fixed "C" locale
 * and accept a text only when it was consumed whole. ParseTime and ParseAddrRange are built on
 * those two parsers and add their own range limits. Apart from the locale object nothing is kept
 * between calls.
 */
#include "foundation/NumberParse.h"

#include "foundation/NumberFormat.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// The conversions must not follow the process locale: under a German locale a
// plain strtod would stop at the "." of "1.5".
locale_t CLocale()
{
    // Built on the first call and kept for the life of the process, so it is never freed.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Takes a plain char, so the negative bytes of UTF-8 text can be passed without the cast that
// isspace would need.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// True when only white space follows `end` up to the end of the bytes, and at
// least one character was consumed.
bool ConsumedWhole(const QByteArray &bytes, const char *end)
{
    const char *begin = bytes.constData();
    const char *stop = begin + bytes.size();
    // The C converters leave `end` at the start when they find no digits; without this test ""
    // would count as a valid 0.
    if (!end || end == begin)
        return false;
    while (end < stop && IsCSpace(*end))
        end++;
    // Compared with the byte count, not with a terminating zero, so a zero character inside the
    // text makes it fail.
    return end == stop;
}

// A minus sign is accepted and negates modulo 2^64: "-1" gives all ones and counts as converted.
bool ConvertUnsigned(const QString &text, int base, U64 *value)
{
    const QByteArray bytes = text.toUtf8();
    char *end = nullptr;
    // Overflow is reported only through errno, and success does not reset it, so an old error
    // would otherwise reject a good number.
    errno = 0;
    *value = strtoull_l(bytes.constData(), &end, base, CLocale());
    return errno == 0 && ConsumedWhole(bytes, end);
}

// *value is written on failure too; ParseInteger relies on that when its caller asked for no ok.
// Values above 2^63 - 1 fail here, though ConvertUnsigned reads them.
bool ConvertSigned(const QString &text, int base, I64 *value)
{
    const QByteArray bytes = text.toUtf8();
    char *end = nullptr;
    errno = 0;
    *value = strtoll_l(bytes.constData(), &end, base, CLocale());
    return errno == 0 && ConsumedWhole(bytes, end);
}

// After a minus sign strtod also takes "inf" and "nan", so a successful result need not be finite.
bool ConvertDouble(const QString &text, double *value)
{
    const QByteArray bytes = text.toUtf8();
    char *end = nullptr;
    // Overflow and underflow still give the nearest double; only the syntax counts.
    *value = strtod_l(bytes.constData(), &end, CLocale());
    return ConsumedWhole(bytes, end);
}

// A cheap filter on the first character, not a proof: "FF" passes here but fails a conversion with
// base 0. "+" and "." are refused.
bool IsIntegerLead(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || u == 'X' || u == 'x' || (u >= 'A' && u <= 'F') ||
           (u >= 'a' && u <= 'f') || u == '-';
}

bool IsDecimalLead(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || u == '-';
}

// Trailing space alone is left in place. "12 " still converts, since ConsumedWhole skips it, but
// "4k " does not end in a letter, so its unit goes unnoticed and the conversion fails.
void TrimWhenLeadingSpace(QString &text)
{
    if (!text.isEmpty() && text.at(0).isSpace())
        text = text.trimmed();
}

U64 SaturatingAdd(U64 a, U64 b)
{
    const U64 sum = a + b;
    // An unsigned sum that wrapped is smaller than either operand: all ones plus 1 gives 0, which
    // is turned back into all ones.
    return sum < a ? ~U64(0) : sum;
}

} // namespace

namespace Util {

U64 GetUnitFactor(const QString &text, int family)
{
    if (text.isEmpty() || !text.back().isLetter())
        return 0;
    const UTIL_UNIT *rows = nullptr;
    const int count = GetUnitTable(family, &rows);
    // Row order decides: "5ms" ends in both "ms" and "s", so in a table holding both, the longer
    // text has to come first.
    for (int i = 0; i < count; i++) {
        if (text.endsWith(QLatin1String(rows[i].Text), Qt::CaseInsensitive))
            return rows[i].Factor;
    }
    return 0;
}

void RemoveUnitSuffix(QString &text, int family)
{
    if (text.isEmpty() || !text.back().isLetter())
        return;
    const UTIL_UNIT *rows = nullptr;
    const int count = GetUnitTable(family, &rows);
    // Unlike GetUnitFactor this does not stop at a match; later rows are tried on the shortened
    // text.
    for (int i = 0; i < count; i++) {
        const QLatin1String unit(rows[i].Text);
        if (text.endsWith(unit, Qt::CaseInsensitive))
            text.chop(unit.size());
    }
}

void RemoveIntegerSuffix(QString &text)
{
    // Three is enough for "ull". A fourth letter stays behind and makes the later conversion fail:
    // "1ulll" becomes "1u".
    for (int i = 0; i < 3 && !text.isEmpty(); i++) {
        const char16_t last = text.back().unicode();
        if (last != 'u' && last != 'U' && last != 'l' && last != 'L')
            break;
        text.chop(1);
    }
}

void NormalizeNumberText(QString &text, int family, bool decimalComma)
{
    if (text.isEmpty())
        return;
    // Must come before the separators are removed: if a separator is itself a comma, "1,5" would
    // otherwise shrink to "15".
    if (decimalComma)
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    const QChar hex = GetBlockSeparator(UTIL_SEPARATOR_HEX);
    const QChar dec = GetBlockSeparator(UTIL_SEPARATOR_DEC);
    const QChar bin = GetBlockSeparator(UTIL_SEPARATOR_BIN);
    if (!hex.isNull())
        text.remove(hex);
    if (dec != hex && !dec.isNull())
        text.remove(dec);
    if (bin != dec && !bin.isNull())
        text.remove(bin);
    // The base is lost with this mark, so a caller that needs it has to ask GetNumberBase before
    // normalising.
    if (text.startsWith(QLatin1String("b'")))
        text.remove(QLatin1String("b'"));
    RemoveUnitSuffix(text, family);
    RemoveIntegerSuffix(text);
}

// The search is case-sensitive and looks anywhere in the text. "0X10" gives 0, which still reads
// as hexadecimal because base 0 recognises that prefix.
int GetNumberBase(const QString &text)
{
    if (text.contains(QLatin1String("b'")))
        return 2;
    if (text.contains(QLatin1String("0x")))
        return 16;
    return 0;
}

bool IsInteger(const QString &text)
{
    U64 value = 0;
    // With base 0, "0xFF" is an integer, while "FF" is not and "08" fails because 8 is no octal
    // digit.
    return !text.isEmpty() && IsIntegerLead(text.at(0)) && ConvertUnsigned(text, 0, &value);
}

bool IsFloat(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar lead = text.at(0);
    if (!IsIntegerLead(lead) && lead != QLatin1Char('.') && lead != QLatin1Char(',') &&
        lead != QLatin1Char('+'))
        return false;
    double value = 0;
    return ConvertDouble(text, &value);
}

bool IsNumber(const QString &text, bool allowDecorations)
{
    if (text.isEmpty() || !IsIntegerLead(text.at(0)))
        return false;
    U64 integer = 0;
    double real = 0;
    if (ConvertUnsigned(text, 0, &integer) || ConvertDouble(text, &real))
        return true;
    if (!allowDecorations)
        return false;
    QString copy = text;
    // Works on a copy, and the repeated call has decorations switched off, so the recursion ends
    // after one level. "4k" is no number as typed but passes as "4".
    NormalizeNumberText(copy, UNIT_COUNT, true);
    return IsNumber(copy, false);
}

I64 ParseInteger(const QString &input, int base, bool *ok)
{
    if (ok)
        *ok = false;
    QString text = input;
    if (text.isEmpty())
        return 0;
    TrimWhenLeadingSpace(text);
    if (text.isEmpty() || !IsIntegerLead(text.at(0)))
        return 0;
    // Has to be read before NormalizeNumberText cuts the suffix off. For "4k" the factor is 1000,
    // the text becomes "4" and the result 4000.
    U64 factor = GetUnitFactor(text, UNIT_COUNT);
    if (factor == 0)
        factor = 1;
    NormalizeNumberText(text, UNIT_COUNT, false);

    bool converted;
    U64 value;
    // Unsigned, so that "FFFFFFFFFFFFFFFF" in base 16 fits; it comes back as -1. Any other base,
    // 10 included, is treated as 0 and follows the prefix.
    if (base == 2 || base == 16) {
        converted = ConvertUnsigned(text, base, &value);
    } else {
        I64 signedValue = 0;
        converted = ConvertSigned(text, 0, &signedValue);
        value = U64(signedValue);
    }
    // Without ok the partly read value goes on to the multiplication: "12;5" gives 12.
    if (!converted && ok)
        return 0;
    if (ok)
        *ok = converted;
    // Unsigned multiplication: the product wraps modulo 2^64 instead of overflowing.
    return I64(value * factor);
}

bool ParseI64BaseFromPrefix(const QString &text, I64 *value)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(bytes.constData(), &end, 0);
    // The bytes are not empty here, so this also catches text without digits, where `end` stays at
    // the start.
    if (end != bytes.constData() + bytes.size() || errno == ERANGE)
        return false;
    *value = parsed;
    return true;
}

double ParseNumberWithUnit(const QString &input, int family, bool *ok)
{
    if (ok)
        *ok = false;
    QString text = input;
    TrimWhenLeadingSpace(text);
    if (text.isEmpty() || !IsDecimalLead(text.at(0)))
        return 0;
    // For "2,5ms" in the time family the factor is 1000000; the text then becomes "2.5" and the
    // product 2500000.
    U64 factor = GetUnitFactor(text, family);
    if (factor == 0)
        factor = 1;
    NormalizeNumberText(text, family, true);
    double value = 0;
    const bool converted = ConvertDouble(text, &value);
    if (!converted && ok)
        return 0;
    if (ok)
        *ok = converted;
    return value * double(factor);
}

U64 ParseTime(const QString &text)
{
    const double nanoseconds = ParseNumberWithUnit(text, UNIT_TIME);
    // Converting a negative, too large or NaN double to U64 is undefined.
    if (!(nanoseconds > 0))
        return 0;
    // The limit is 2^64, which a double holds exactly; every double below it fits into U64. The
    // final conversion drops the fraction.
    if (nanoseconds >= 18446744073709551616.0)
        return ~U64(0);
    return U64(nanoseconds);
}

bool ParseBool(const QString &text, bool *ok)
{
    static const char *const trueWords[] = {"true", "on", "1", "0x1", "enabled", "active", "yes"};
    static const char *const falseWords[] = {"false", "off", "0", "0x0", "disabled", "inactive", "no"};
    // Only case is evened out; surrounding blanks are not trimmed, so " on" is not recognised.
    const QString lower = text.toLower();
    for (const char *word : trueWords) {
        if (lower == QLatin1String(word)) {
            if (ok)
                *ok = true;
            return true;
        }
    }
    for (const char *word : falseWords) {
        if (lower == QLatin1String(word)) {
            if (ok)
                *ok = true;
            return false;
        }
    }
    if (ok)
        *ok = false;
    return false;
}

bool ParseAddrRange(const QString &text, U64 *start, U64 *end)
{
    bool startOk = false;
    bool secondOk = false;
    U64 first = 0;
    U64 last = 0;
    // Tested before the dash, so "1000,-5" is taken as a start and a size and refused for the
    // negative size.
    if (text.contains(QLatin1Char(','))) {
        const QStringList parts = text.split(QLatin1Char(','));
        if (parts.size() != 2)
            return false;
        first = U64(ParseInteger(parts[0], 16, &startOk));
        // Base 0, unlike the start: "1000,10" covers ten addresses, "1000,0x10" sixteen.
        const I64 size = ParseInteger(parts[1], 0, &secondOk);
        if (!startOk || !secondOk || size < 0)
            return false;
        last = SaturatingAdd(first, U64(size));
    } else if (text.contains(QLatin1Char('-'))) {
        const QStringList parts = text.split(QLatin1Char('-'));
        if (parts.size() != 2)
            return false;
        first = U64(ParseInteger(parts[0], 16, &startOk));
        const U64 lastIncluded = U64(ParseInteger(parts[1], 16, &secondOk));
        if (!startOk || !secondOk || lastIncluded < first)
            return false;
        // The dash form names the last address; callers get the address after it.
        last = SaturatingAdd(lastIncluded, 1);
    } else {
        return false;
    }
    // Written only after every check has passed; either pointer may be null.
    if (start)
        *start = first;
    if (end)
        *end = last;
    return true;
}

QList<U64> ToU64List(const QVariantList &values)
{
    QList<U64> result;
    result.reserve(values.size());
    for (const QVariant &value : values) {
        bool ok = false;
        const qulonglong converted = value.toULongLong(&ok);
        // A value that does not convert still takes its place, so indexes in the result match
        // those of the input.
        result.append(ok ? U64(converted) : 0);
    }
    return result;
}

} // namespace Util
