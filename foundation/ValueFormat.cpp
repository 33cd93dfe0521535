/*
 * Turns raw little-endian target bytes into display text, and typed text back into bytes. Both
 * directions ask GetCTypeInfo for the type's size and signedness, which come from the installed
 * query or, when there is none, from the built-in table. FormatCValue then loads the bytes into a
 * zero-extended U64 and hands them to the integer or floating formatters, while ParseCValue checks
 * the range and writes the result through StoreLittleEndian. Binary128 values take a path of their
 * own through FormatCQuad, which finds the decimal digits with big-integer arithmetic. The one
 * variable kept between calls is the atomic query pointer.
 */
#include "foundation/ValueFormat.h"

#include "foundation/BitsText.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"

#include <QChar>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Util {

namespace {

// Null selects the built-in table. Atomic because formatting runs on more than one thread and may
// overlap an installation.
std::atomic<C_TYPE_INFO_QUERY> g_typeInfoQuery{nullptr};

// Room for the longest floating text: a bit pattern or a %.17g number.
constexpr int kFloatTextSize = 2048;
// Significant digits of a binary128 value's text: ceil(1 + 113 * log10(2)), the digits that
// read back to the same value (as 17 are for a double).
constexpr int kQuadDigits = 36;

// The value's first `size` bytes, little-endian, zero-extended; false for a size that
// is not 1, 2, 4 or 8.
bool LoadBySize(const U8 *raw, U32 size, U64 *value)
{
    // A failed type query reports size 0, so it is turned away here and the callers return an
    // empty text; *value is then left untouched.
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return false;
    U64 v = 0;
    // Assembling byte by byte needs neither an aligned pointer nor a little-endian host: 34 12
    // gives 0x1234.
    for (U32 i = 0; i < size; ++i)
        v |= U64(raw[i]) << (8 * i);
    *value = v;
    return true;
}

// Keeps the lowest `size` bytes and drops the rest without a check, so range checks belong to the
// callers. The size must not exceed 8, because a 64-bit shift by 64 or more is undefined.
QByteArray StoreLittleEndian(U64 value, int size)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Tells whether the user wrote bits rather than a number. With base 0 only a 0x prefix counts, so
// for a 2-byte signed type 0xFFFF is taken as -1 while 65535 is refused.
bool IsBitPatternEntry(const QString &text, int base)
{
    return base == 2 || base == 16 ||
           (base == 0 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))));
}

// A signed value of `size` bytes (1, 2 or 4) within the type's range; in bit-pattern
// entry also an unsigned value that fits the size.
bool ParseSignedUpTo32(const QString &text, int base, int size, U64 *bits)
{
    // Computed in 64 bits so that the 4-byte limits do not overflow; for size 2 they are -32768
    // and 32767.
    const I64 low = -(I64(1) << (8 * size - 1));
    const I64 high = (I64(1) << (8 * size - 1)) - 1;
    bool ok = false;
    const I32 value = text.toInt(&ok, base);
    if (ok) {
        // Outside the signed range only a non-negative bit pattern that fits the size passes. For
        // size 1, 0xFF is 255, above 127, but 255 >> 8 is 0, so it is accepted; 0x100 is not.
        if (value < low || value > high) {
            if (!IsBitPatternEntry(text, base) || value < 0 || U64(value) >> (8 * size) != 0)
                return false;
        }
        *bits = U64(I64(value));
        return true;
    }
    // Reached when the text does not fit an I32. For size 4 this takes patterns from 0x80000000 to
    // 0xFFFFFFFF; for smaller sizes such values fail the shift test.
    const U32 unsignedValue = text.toUInt(&ok, base);
    if (!ok || !IsBitPatternEntry(text, base) || (size < 4 && U64(unsignedValue) >> (8 * size) != 0))
        return false;
    *bits = unsignedValue;
    return true;
}

// Leaves the range check to Qt's conversion of the matching width: 65536 fails for size 2. A size
// of 1 is not handled here, as ParseCValue treats unsigned char separately.
bool ParseUnsigned(const QString &text, int base, U32 size, U64 *value)
{
    bool ok = false;
    switch (size) {
    case 2:
        *value = text.toUShort(&ok, base);
        return ok;
    case 4:
        *value = text.toUInt(&ok, base);
        return ok;
    case 8:
        *value = text.toULongLong(&ok, base);
        return ok;
    default:
        return false;
    }
}

// "%.*g" with the given precision, correctly rounded and independent of the locale.
// The program's own engine stops at 16 fraction digits, too few to read a double back.
QString ExactGeneralText(double value, int precision)
{
    char text[64];
    // The longest result at the precisions used here, 9 and 17, is far below 64 characters. Should
    // the conversion fail, the length 0 makes the text empty.
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    return QString::fromLatin1(text, result.ec == std::errc() ? result.ptr - text : 0);
}

} // namespace

void SetCTypeInfoQuery(C_TYPE_INFO_QUERY query)
{
    g_typeInfoQuery.store(query);
}

int GetDefaultCTypeInfo(int context, int typeId, C_TYPE_INFO *info)
{
    // Indexed directly by type id. Row 0 is a placeholder that keeps the ids aligned, and the
    // check below refuses id 0 before the table is read.
    struct Row
    {
        U32 size;
        bool isSigned;
    };
    // Sizes of a 32-bit ARM or RISC-V core (ILP32, 8-byte double and long double).
    static const Row kRows[16] = {{0, false}, {1, true}, {1, false}, {2, true}, {2, false}, {4, true},
                                  {4, false}, {4, true}, {4, false}, {8, true}, {8, false}, {4, true},
                                  {8, true},  {8, true}, {1, false}, {4, false}};
    if (info == nullptr || typeId < 1 || typeId > 15)
        return -1;
    *info = C_TYPE_INFO{};
    info->StructSize = sizeof(C_TYPE_INFO);
    info->Size = kRows[typeId].size;
    info->Flags = kRows[typeId].isSigned ? 1u : 0u;
    return 0;
}

C_TYPE_INFO GetCTypeInfo(int context, int typeId)
{
    // Loaded once, so the pointer tested against null is the one called even if another thread
    // installs a new query in between.
    const C_TYPE_INFO_QUERY query = g_typeInfoQuery.load();
    C_TYPE_INFO info{};
    const int status =
        query != nullptr ? query(context, typeId, &info) : GetDefaultCTypeInfo(context, typeId, &info);
    // Discards whatever a failing query may have filled in, so callers can rely on size 0 meaning
    // unknown.
    if (status != 0)
        info = C_TYPE_INFO{};
    return info;
}

QString FormatCValue(const void *raw, int context, int typeId, int displayFormat, int digits, bool prefix,
                     bool blocks)
{
    if (raw == nullptr)
        return QString();
    const U8 *bytes = static_cast<const U8 *>(raw);
    if (displayFormat == DISPLAY_FORMAT_DEFAULT)
        displayFormat = (typeId == C_TYPE_HEX || typeId == 0) ? DISPLAY_FORMAT_HEX : DISPLAY_FORMAT_DEC;
    const C_TYPE_INFO info = GetCTypeInfo(context, typeId);
    const U32 size = info.Size;
    const bool isSigned = (info.Flags & 0xFF) != 0;

    // The reported size picks the layout, not the type id: a C_TYPE_DOUBLE of 4 bytes is read and
    // shown as a float.
    if (typeId == C_TYPE_FLOAT || typeId == C_TYPE_DOUBLE) {
        U64 bits = 0;
        if (size == 4 && LoadBySize(bytes, 4, &bits))
            return FormatCFloat(std::bit_cast<float>(U32(bits)), displayFormat, digits, prefix, blocks);
        if (size == 8 && LoadBySize(bytes, 8, &bits))
            return FormatCDouble(std::bit_cast<double>(bits), displayFormat, digits, prefix, blocks);
        // Size 0 means the query failed, which is not logged; only a real but unusable size is.
        if (size != 0)
            LOG_Debug("Core support plugin returns C floating point data type size which is unsupported");
        return QString();
    }
    // Shows just the first byte, whatever the display format and the reported size.
    if (typeId == C_TYPE_BOOL)
        return FormatBinary(bytes[0], 1, false);

    U64 value = 0;
    switch (displayFormat) {
    case DISPLAY_FORMAT_HEX:
        if (!LoadBySize(bytes, size, &value))
            return QString();
        // Grouped hexadecimal is padded to the full width of 4- and 8-byte types; a digit count
        // given by the caller is kept.
        if (blocks && digits == 0)
            digits = size == 4 ? 8 : size == 8 ? 16 : 0;
        return FormatHex(value, digits, prefix, blocks, true);
    case DISPLAY_FORMAT_DEC:
        if (!LoadBySize(bytes, size, &value))
            return QString();
        // The loaded value is zero-extended, so the cast to the type's own width brings the sign
        // back: byte 0xFF becomes I8 -1, where the U64 would read 255.
        if (isSigned) {
            switch (size) {
            case 1:
                return QString::number(static_cast<I8>(value));
            case 2:
                return FormatInt32(static_cast<I16>(value), blocks, true);
            case 4:
                return FormatInt32(static_cast<I32>(value), blocks, true);
            default:
                return FormatInt64(static_cast<I64>(value), blocks, true);
            }
        }
        switch (size) {
        case 1:
            return QString::number(static_cast<U8>(value));
        case 2:
            // An unsigned 2-byte value is at most 65535, so it fits the signed formatter without
            // turning negative.
            return FormatInt32(static_cast<I32>(value), blocks, true);
        case 4:
            return FormatUInt32(static_cast<U32>(value), blocks);
        // Only size 8 gets here, since LoadBySize has already refused other sizes.
        default:
            return FormatUInt64(value, blocks);
        }
    case DISPLAY_FORMAT_CHAR:
        return FormatCChar(bytes[0]);
    case DISPLAY_FORMAT_BINARY:
        if (!LoadBySize(bytes, size, &value))
            return QString();
        return FormatBinary(value, digits, prefix);
    default:
        return QString();
    }
}

QString FormatCDouble(double value, int displayFormat, int digits, bool prefix, bool blocks)
{
    const U64 bits = std::bit_cast<U64>(value);
    if (displayFormat == DISPLAY_FORMAT_HEX)
        return FormatHex(bits, digits, prefix, blocks, true);
    if (displayFormat == DISPLAY_FORMAT_CHAR)
        return FormatCChar(static_cast<U8>(bits));
    // A buffer per call: values are formatted on more than one thread.
    char text[kFloatTextSize];
    if (displayFormat == DISPLAY_FORMAT_BINARY) {
        BITS_WRITER writer = {text, kFloatTextSize - 2, kFloatTextSize - 2, 0};
        // Splits the pattern into sign, 11 exponent bits and 52 fraction bits; 1.0, which is
        // 0x3FF0000000000000, gives 0, 0x3FF and 0.
        Str_DoubleBitsText(&writer, U32(bits >> 63), U32((bits >> 52) & 0x7FF), bits & ((U64(1) << 52) - 1));
        return QLatin1String("b'") + QString::fromLatin1(text, writer.Length);
    }
    return ExactGeneralText(value, 17);
}

namespace {

// A non-negative integer in base 10^9, least significant limb first.
class CDecimalInteger
{
public:
    explicit CDecimalInteger(U64 value)
    {
        // Runs at least once, so zero is stored as one limb of 0 and m_Limbs is never empty, which
        // Digits relies on.
        do {
            m_Limbs.push_back(U32(value % kBase));
            value /= kBase;
        } while (value != 0);
    }
    CDecimalInteger(U64 high, U64 low) : CDecimalInteger(high)
    {
        // high * 2^64 + low, in two 32-bit steps.
        MultiplyBy(U32(1) << 31);
        // The factors 2^31, 2^31 and 4 multiply to 2^64. They are split this way because 2^32
        // itself does not fit the U32 parameter.
        MultiplyBy(U32(1) << 31);
        MultiplyBy(4);
        Add(low);
    }
    void MultiplyBy(U32 factor)
    {
        U64 carry = 0;
        for (U32 &limb : m_Limbs) {
            // Cannot overflow: a limb is below 10^9 and the factor below 2^32, so product and
            // carry stay under 2^63.
            const U64 product = U64(limb) * factor + carry;
            limb = U32(product % kBase);
            carry = product / kBase;
        }
        // The last carry can exceed 10^9 when the factor does, so it may need two new limbs.
        while (carry != 0) {
            m_Limbs.push_back(U32(carry % kBase));
            carry /= kBase;
        }
    }
    // Multiplies by base^exponent, in factors that fit 32 bits (base 2 or 5).
    void MultiplyByPower(U32 base, int exponent, int stepExponent)
    {
        // The caller picks stepExponent as the largest power that fits U32: 2^31, or 5^13 =
        // 1220703125. An exponent of 30 with base 5 takes two such steps and then four single
        // ones.
        U32 step = 1;
        for (int i = 0; i < stepExponent; ++i)
            step *= base;
        for (; exponent >= stepExponent; exponent -= stepExponent)
            MultiplyBy(step);
        for (; exponent > 0; --exponent)
            MultiplyBy(base);
    }
    std::string Digits() const
    {
        // The top limb is printed without padding and each lower one with nine digits, or inner
        // zeros would be lost: limbs 5 and 1 give 1000000005.
        std::string text = std::to_string(m_Limbs.back());
        char limb[16];
        for (size_t i = m_Limbs.size() - 1; i-- > 0;) {
            std::snprintf(limb, sizeof limb, "%09u", unsigned(m_Limbs[i]));
            text += limb;
        }
        return text;
    }

private:
    void Add(U64 value)
    {
        for (size_t i = 0; value != 0; ++i) {
            if (i == m_Limbs.size())
                m_Limbs.push_back(0);
            const U64 sum = m_Limbs[i] + value % kBase;
            m_Limbs[i] = U32(sum % kBase);
            // Joins the rest of the addend with the carry. Adding 1 to a single limb 999999999
            // leaves 0 there and carries 1 into a new limb.
            value = value / kBase + sum / kBase;
        }
    }
    static constexpr U64 kBase = 1000000000;
    std::vector<U32> m_Limbs;
};

// "%.*g" of mantissa * 2^exponent from the exact decimal digits of the value: rounded to
// nearest, ties to even, as the C library rounds.
std::string GeneralTextOfBinary(U64 mantissaHigh, U64 mantissaLow, int exponent, int precision)
{
    // Works on the magnitude only; FormatCQuad puts the sign in front. The precision must be at
    // least 1.
    CDecimalInteger number(mantissaHigh, mantissaLow);
    int pointShift = 0; // the value is number / 10^pointShift
    if (exponent >= 0) {
        number.MultiplyByPower(2, exponent, 31);
    } else {
        // m / 2^k = m * 5^k / 10^k
        number.MultiplyByPower(5, -exponent, 13);
        pointShift = -exponent;
    }
    std::string digits = number.Digits();
    // Power of ten of the first digit. For 2.5, passed as 5 * 2^-1, the number is 25 and
    // pointShift 1, so this is 2 - 1 - 1 = 0.
    int decimalExponent = int(digits.size()) - 1 - pointShift;
    if (int(digits.size()) > precision) {
        // Looks at every dropped digit, which is possible because the expansion is exact. With
        // precision 2, 125 is a tie and stays 12 as 2 is even, 135 becomes 14, and 1251 lies above
        // the tie and becomes 13.
        const bool above = digits[size_t(precision)] > '5' ||
                           (digits[size_t(precision)] == '5' &&
                            digits.find_first_not_of('0', size_t(precision) + 1) != std::string::npos);
        const bool tie = digits[size_t(precision)] == '5' && !above;
        digits.resize(size_t(precision));
        const bool odd = (digits.back() - '0') % 2 != 0;
        if (above || (tie && odd)) {
            int i = precision - 1;
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            // All kept digits were nines. With precision 2, 999 turns to 99, then 00, then 100,
            // and is cut to 10 with the exponent raised from 2 to 3.
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++decimalExponent;
            } else {
                ++digits[size_t(i)];
            }
        }
    }
    // Dropping zeros leaves decimalExponent as it is, so zeros before the decimal point can be
    // restored below: 100 is cut to 1 and comes back as 1 plus two zeros.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text;
    // The %g rule: exponent form below 10^-4 or when the integer part would need more digits than
    // the precision.
    if (decimalExponent < -4 || decimalExponent >= precision) {
        text = digits.substr(0, 1);
        if (digits.size() > 1)
            text += '.' + digits.substr(1);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "e%c%02d", decimalExponent < 0 ? '-' : '+',
                      std::abs(decimalExponent));
        return text + suffix;
    }
    // For 0.05 the digits are 5 and the exponent is -2, so one zero goes between the point and the
    // 5.
    if (decimalExponent < 0)
        return "0." + std::string(size_t(-decimalExponent - 1), '0') + digits;
    if (int(digits.size()) <= decimalExponent + 1)
        return digits + std::string(size_t(decimalExponent + 1) - digits.size(), '0');
    return digits.substr(0, size_t(decimalExponent) + 1) + '.' + digits.substr(size_t(decimalExponent) + 1);
}

} // namespace

QString FormatCQuad(const void *raw, int displayFormat, bool prefix)
{
    if (raw == nullptr)
        return QString();
    const U8 *bytes = static_cast<const U8 *>(raw);
    U64 low = 0;
    U64 high = 0;
    std::memcpy(&low, bytes, 8);
    // The upper half holds the sign, the 15 exponent bits and the top 48 fraction bits; the other
    // 64 fraction bits are in the lower half.
    std::memcpy(&high, bytes + 8, 8);
    if (displayFormat == DISPLAY_FORMAT_HEX)
        return (prefix ? QStringLiteral("0x") : QString()) +
               QStringLiteral("%1%2").arg(high, 16, 16, QLatin1Char('0')).arg(low, 16, 16, QLatin1Char('0'));
    if (displayFormat == DISPLAY_FORMAT_CHAR)
        return FormatCChar(U8(low));
    if (displayFormat == DISPLAY_FORMAT_BINARY) {
        QString text = QStringLiteral("b'");
        for (int bit = 127; bit >= 0; --bit)
            text += QLatin1Char(((bit >= 64 ? high >> (bit - 64) : low >> bit) & 1) ? '1' : '0');
        return text;
    }
    const bool negative = (high >> 63) != 0;
    const int biased = int((high >> 48) & 0x7FFF);
    U64 fractionHigh = high & 0xFFFFFFFFFFFFull;
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (biased == 0x7FFF)
        return (fractionHigh != 0 || low != 0) ? sign + QStringLiteral("nan") : sign + QStringLiteral("inf");
    // Zero must leave here: its exponent of -16494 would otherwise give the text 0e-16494.
    if (biased == 0 && fractionHigh == 0 && low == 0)
        return sign + QStringLiteral("0");
    // The value is mantissa * 2^(exponent): 112 fraction bits, the leading 1 of a normal value.
    int exponent = biased == 0 ? 1 - 16383 - 112 : biased - 16383 - 112;
    if (biased != 0)
        fractionHigh |= 1ull << 48;
    // Shift out trailing zero bits: fewer digits to make for values such as 2.5.
    while (exponent < 0 && (low & 1) == 0 && (low != 0 || fractionHigh != 0)) {
        // Moves the lowest bit of the upper half into the lower half; raising the exponent by one
        // keeps the value the same. 2.5 starts as 5 * 2^110 with exponent -111 and ends as 5 with
        // exponent -1.
        low = (low >> 1) | (fractionHigh << 63);
        fractionHigh >>= 1;
        ++exponent;
    }
    return sign + QString::fromStdString(GeneralTextOfBinary(fractionHigh, low, exponent, kQuadDigits));
}

QString FormatCFloat(float value, int displayFormat, int digits, bool prefix, bool blocks)
{
    const U32 bits = std::bit_cast<U32>(value);
    if (displayFormat == DISPLAY_FORMAT_HEX)
        return FormatHex(bits, digits, prefix, blocks, true);
    if (displayFormat == DISPLAY_FORMAT_CHAR)
        return FormatCChar(static_cast<U8>(bits));
    char text[kFloatTextSize];
    if (displayFormat == DISPLAY_FORMAT_BINARY) {
        BITS_WRITER writer = {text, kFloatTextSize - 2, kFloatTextSize - 2, 0};
        Str_FloatBitsText(&writer, bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF);
        return QLatin1String("b'") + QString::fromLatin1(text, writer.Length);
    }
    // Widening a float to double is exact, so the nine digits are those of the float itself.
    return ExactGeneralText(static_cast<double>(value), 9);
}

QString FormatCChar(U8 byte)
{
    QString text;
    // These three are tested before isPrint, which would send them to the numeric form.
    if (byte == '\n')
        text = QStringLiteral("\\n");
    else if (byte == '\r')
        text = QStringLiteral("\\r");
    else if (byte == 0)
        text = QStringLiteral("\\0");
    else if (QChar::fromLatin1(static_cast<char>(byte)).isPrint())
        text = QChar::fromLatin1(static_cast<char>(byte));
    else
        text = QStringLiteral("\\%1").arg(byte, 3, 10, QLatin1Char('0'));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QByteArray ParseCValue(const QString &text, int context, int typeId, int base)
{
    const bool floating = typeId == C_TYPE_FLOAT || typeId == C_TYPE_DOUBLE;
    QString number = text;
    NormalizeNumberText(number, UNIT_COUNT, floating);
    number = number.trimmed();
    if (number.isEmpty())
        return QByteArray();
    const C_TYPE_INFO info = GetCTypeInfo(context, typeId);
    U32 size = info.Size;
    const bool isSigned = (info.Flags & 0xFF) != 0;

    bool ok = false;
    U64 value = 0;
    switch (typeId) {
    case C_TYPE_SIGNED_CHAR:
        if (!ParseSignedUpTo32(number, base, 1, &value))
            return QByteArray();
        return StoreLittleEndian(value, 1);
    case C_TYPE_UNSIGNED_CHAR:
        value = number.toUInt(&ok, base);
        if (!ok || value >= 256)
            return QByteArray();
        return StoreLittleEndian(value, 1);
    case C_TYPE_FLOAT:
    case C_TYPE_DOUBLE: {
        const double x = number.toDouble(&ok);
        if (!ok)
            return QByteArray();
        // The text is parsed as a double in either case, and a 4-byte type then rounds it to
        // float. The base plays no part for floating types.
        if (size == 8)
            return StoreLittleEndian(std::bit_cast<U64>(x), 8);
        if (size == 4)
            return StoreLittleEndian(std::bit_cast<U32>(static_cast<float>(x)), 4);
        LOG_Warning("parsing of floating point types < 4 bytes not yet implemented");
        return QByteArray();
    }
    case C_TYPE_BOOL:
        value = number.toUInt(&ok, base);
        if (!ok || value > 1)
            return QByteArray();
        return StoreLittleEndian(value, 1);
    default:
        break;
    }

    // Goes by the reported size, so the same type id may be 2 bytes on one core and 4 on another.
    if (isSigned && (size == 2 || size == 4)) {
        if (!ParseSignedUpTo32(number, base, static_cast<int>(size), &value))
            return QByteArray();
        return StoreLittleEndian(value, static_cast<int>(size));
    }
    if (isSigned && size == 8) {
        value = static_cast<U64>(number.toLongLong(&ok, base));
        if (!ok)
            value = number.toULongLong(&ok, base);
        if (!ok)
            return QByteArray();
        return StoreLittleEndian(value, 8);
    }
    // A size not handled below, such as 0 after a failed query, is replaced by that of the
    // fallback integer, 4 bytes in the built-in table.
    if (size != 2 && size != 4 && size != 8)
        size = GetCTypeInfo(context, C_TYPE_FALLBACK_INT).Size;
    if (!ParseUnsigned(number, base, size, &value))
        return QByteArray();
    return StoreLittleEndian(value, static_cast<int>(size));
}

void AddToByteArray(QByteArray &bytes, U64 addend, int size)
{
    U64 value = 0;
    // The clamp keeps the shift below 64 bits and turns a negative size into no bytes read.
    const qsizetype count = std::clamp<qsizetype>(std::min<qsizetype>(bytes.size(), size), 0, 8);
    for (qsizetype i = 0; i < count; ++i)
        value |= U64(static_cast<U8>(bytes[i])) << (8 * i);
    // The sum wraps: byte FF plus 1 gives 00 for size 1, while size 2 keeps the carry and gives 00
    // 01.
    value += addend;
    bytes.clear();
    if (size >= 1 && size <= 8)
        bytes = StoreLittleEndian(value, size);
}

} // namespace Util
