/*
 * Turns raw little-endian bytes into display text by type number and format, parses such text back
 * into bytes, and checks both directions. Two helpers build the input and expected bytes. Fixed
 * cases pin exact text, while the round-trip tests send boundary and random values through
 * FormatCValue and then ParseCValue, with the C library's own output as a second reference. The
 * block separators and the installed type query are settings that outlive a single call, so tests
 * that change them run on a fixture that puts them back.
 */
#include "foundation/ValueFormat.h"

#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

using namespace Util;

namespace {

// Takes ints so that callers can write 0x80 or 0xFF directly; the cast keeps the low eight bits,
// whatever the signedness of char.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Stores the lowest byte first: 1234567 is 0x12D687, so a size of 4 gives 87 D6 12 00. A size
// below 8 cuts off the high bytes, which the round-trip test uses to fit one value to every type.
QByteArray LittleEndian(U64 value, int size)
{
    QByteArray bytes(size, 0);
    // Bytes past the eighth are zero; shifting a 64-bit value by 64 or more would be undefined.
    for (int i = 0; i < size; ++i)
        bytes[i] = i < 8 ? static_cast<char>(value >> (8 * i)) : char(0);
    return bytes;
}

// Restores the separators and the type query a test changes.
class ValueFormatTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT ends the test body early, so changed settings do not leak into the
    // next test.
    void TearDown() override
    {
        SetCTypeInfoQuery(nullptr);
        SetBlockSeparator(UTIL_SEPARATOR_HEX, 1);
        SetBlockSeparator(UTIL_SEPARATOR_DEC, 1);
        SetBlockSeparator(UTIL_SEPARATOR_BIN, 1);
    }
};

TEST_F(ValueFormatTest, IntegersInDecimal)
{
    // One byte read two ways: 0xFF is -1 when signed and 255 when unsigned. The default format
    // gives the same decimal text for the signed type.
    const U8 ff = 0xFF;
    EXPECT_EQ(FormatCValue(&ff, 0, C_TYPE_SIGNED_CHAR, DISPLAY_FORMAT_DEC, 0, false, false), "-1");
    EXPECT_EQ(FormatCValue(&ff, 0, C_TYPE_UNSIGNED_CHAR, DISPLAY_FORMAT_DEC, 0, false, false), "255");
    EXPECT_EQ(FormatCValue(&ff, 0, C_TYPE_SIGNED_CHAR, DISPLAY_FORMAT_DEFAULT, 0, false, false), "-1");

    // The separator setting takes effect only when the last argument is true, so the second check
    // below gets plain digits from the same setting.
    SetBlockSeparator(UTIL_SEPARATOR_DEC, 3);
    const QByteArray value = LittleEndian(1234567, 4);
    EXPECT_EQ(FormatCValue(value.constData(), 0, 6, DISPLAY_FORMAT_DEC, 0, false, true), "1,234,567");
    EXPECT_EQ(FormatCValue(value.constData(), 0, 6, DISPLAY_FORMAT_DEC, 0, false, false), "1234567");

    // In 16 bits, -30000 is stored as 0x8AD0. Type 3 reads that back as signed, and type 4 as
    // 65536 - 30000 = 35536.
    const QByteArray minus = LittleEndian(U64(-30000), 2);
    EXPECT_EQ(FormatCValue(minus.constData(), 0, 3, DISPLAY_FORMAT_DEC, 0, false, false), "-30000");
    EXPECT_EQ(FormatCValue(minus.constData(), 0, 4, DISPLAY_FORMAT_DEC, 0, false, false), "35536");
    const QByteArray big = LittleEndian(~U64(0), 8);
    EXPECT_EQ(FormatCValue(big.constData(), 0, 9, DISPLAY_FORMAT_DEC, 0, false, false), "-1");
    EXPECT_EQ(FormatCValue(big.constData(), 0, 10, DISPLAY_FORMAT_DEC, 0, false, false),
              "18446744073709551615");
    // Null data gives empty text, the same result as for a type or format that cannot be shown.
    EXPECT_EQ(FormatCValue(nullptr, 0, 6, DISPLAY_FORMAT_DEC, 0, false, false), "");
}

TEST_F(ValueFormatTest, HexBinaryCharAndTruthValue)
{
    // The lowest byte is 0x78, which the one-byte and character checks below depend on.
    const QByteArray value = LittleEndian(0x12345678, 4);
    // With blocks on, the groups are split by U+2008 and there is no 0x prefix; with blocks off,
    // the prefix appears.
    EXPECT_EQ(FormatCValue(value.constData(), 0, 6, DISPLAY_FORMAT_HEX, 0, true, true),
              QStringLiteral("1234\u20085678"));
    EXPECT_EQ(FormatCValue(value.constData(), 0, 6, DISPLAY_FORMAT_HEX, 0, true, false), "0x12345678");
    // Type 15 defaults to hexadecimal.
    EXPECT_EQ(FormatCValue(value.constData(), 0, C_TYPE_HEX, DISPLAY_FORMAT_DEFAULT, 8, true, false),
              "0x12345678");
    // Type 2 reads one byte, 0x78 or 0111 1000. The leading zero is dropped, but the space between
    // the groups of four stays although blocks are off.
    EXPECT_EQ(FormatCValue(value.constData(), 0, 2, DISPLAY_FORMAT_BINARY, 0, true, false), "b'111 1000");
    // The type is four bytes wide, yet the character comes from the low byte alone: 0x78 is 'x'.
    EXPECT_EQ(FormatCValue(value.constData(), 0, 6, DISPLAY_FORMAT_CHAR, 0, true, false), "'x'");
    EXPECT_EQ(FormatCValue(value.constData(), 0, 6, 7, 0, true, false), "");

    const U8 truth = 1;
    // A truth value stays a bare digit: the hexadecimal format, the 4 and the prefix flag have no
    // effect on it.
    EXPECT_EQ(FormatCValue(&truth, 0, C_TYPE_BOOL, DISPLAY_FORMAT_HEX, 4, true, true), "1");
}

TEST_F(ValueFormatTest, CharacterLiterals)
{
    struct Case
    {
        U8 byte;
        const char *expected;
    };
    // Control codes become a backslash and three decimal digits, not octal: 27 gives \027 and 0x9F
    // gives \159. Zero, line feed and carriage return have short forms, but tab does not and
    // prints as \009.
    const Case cases[] = {{65, "'A'"},   {0, "'\\0'"},  {7, "'\\007'"},   {27, "'\\027'"},
                          {10, "'\\n'"}, {13, "'\\r'"}, {127, "'\\127'"}, {0x9F, "'\\159'"},
                          {' ', "' '"},  {9, "'\\009'"}};
    for (const Case &c : cases)
        EXPECT_EQ(FormatCChar(c.byte), QString::fromLatin1(c.expected)) << int(c.byte);
    // Kept out of the table because the table is decoded as Latin-1, while a narrow literal would
    // hold this letter in the compiler's execution encoding, often two UTF-8 bytes.
    EXPECT_EQ(FormatCChar(0xE9), QStringLiteral("'\u00E9'"));
}

TEST_F(ValueFormatTest, FloatingValues)
{
    // Enough digits to tell the stored value from the decimal one typed.
    EXPECT_EQ(FormatCDouble(0.1, DISPLAY_FORMAT_DEC, 0, false, false), "0.10000000000000001");
    EXPECT_EQ(FormatCFloat(0.1f, DISPLAY_FORMAT_DEC, 0, false, false), "0.100000001");
    // Hexadecimal and binary show the stored bits, not the numeric value. For 1.5 the sign is 0,
    // the double's exponent field is 0x3FF and the top fraction bit is set, hence 0x3FF8 followed
    // by zeros.
    EXPECT_EQ(FormatCDouble(1.5, DISPLAY_FORMAT_HEX, 0, true, false), "0x3FF8000000000000");
    EXPECT_EQ(FormatCFloat(1.5f, DISPLAY_FORMAT_HEX, 0, true, false), "0x3FC00000");
    // The first 14 characters cover the sign, the eight exponent bits and the opening bracket. 1.5
    // has exponent 0, stored as 127 or 01111111; -2.0 as a double has exponent 1, stored as 1024
    // or 10000000000.
    EXPECT_EQ(FormatCFloat(1.5f, DISPLAY_FORMAT_BINARY, 0, true, false).left(14), "b'0 01111111 [");
    EXPECT_TRUE(FormatCDouble(-2.0, DISPLAY_FORMAT_BINARY, 0, true, false).startsWith("b'1 10000000000 ["));

    const float f = 2.25f;
    EXPECT_EQ(FormatCValue(&f, 0, C_TYPE_FLOAT, DISPLAY_FORMAT_DEFAULT, 0, false, false), "2.25");
    // Covers a negative value with a three-digit exponent. Trailing zeros are dropped, so 16
    // digits appear here although up to 17 are allowed.
    const double d = -1.0 / 3e300;
    EXPECT_EQ(FormatCValue(&d, 0, C_TYPE_DOUBLE, DISPLAY_FORMAT_DEFAULT, 0, false, false),
              "-3.333333333333333e-301");
}

// Every basic type survives formatting and parsing back, in decimal and hexadecimal.
TEST_F(ValueFormatTest, IntegersRoundTrip)
{
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937_64 random(12345);
    for (int type = 1; type <= 15; ++type) {
        // Floating types have their own round-trip test, and the parser refuses truth values such
        // as 2, so arbitrary bit patterns could not come back.
        if (type == C_TYPE_FLOAT || type == C_TYPE_DOUBLE || type == 13 || type == C_TYPE_BOOL)
            continue;
        const C_TYPE_INFO info = GetCTypeInfo(0, type);
        // Must stop the test: a size of zero would make the shift by 8 * Size - 1 below negative.
        ASSERT_GT(info.Size, 0u) << type;
        // A nonzero low byte of Flags marks the type as signed, which selects the expected text
        // further down.
        const bool isSigned = (info.Flags & 0xFF) != 0;
        // These sit on both sides of the sign bit and at the top of the range for 1, 2, 4 and 8
        // bytes. Narrower types see them cut to size by LittleEndian.
        std::vector<U64> values = {0,
                                   1,
                                   0x7F,
                                   0x80,
                                   0xFF,
                                   0x7FFF,
                                   0x8000,
                                   0xFFFF,
                                   0x7FFFFFFF,
                                   0x80000000,
                                   0xFFFFFFFF,
                                   0x7FFFFFFFFFFFFFFF,
                                   0x8000000000000000,
                                   ~U64(0)};
        for (int i = 0; i < 50; ++i)
            values.push_back(random());
        for (U64 value : values) {
            const QByteArray raw = LittleEndian(value, static_cast<int>(info.Size));
            for (int format : {DISPLAY_FORMAT_DEC, DISPLAY_FORMAT_HEX}) {
                // Text with block separators has to parse back as well, so the parser must skip
                // what the formatter inserted.
                for (bool blocks : {false, true}) {
                    const QString text = FormatCValue(raw.constData(), 0, type, format, 0, true, blocks);
                    ASSERT_FALSE(text.isEmpty()) << type;
                    const QByteArray parsed =
                        ParseCValue(text, 0, type, format == DISPLAY_FORMAT_HEX ? 16 : 10);
                    // Compared as hex strings so that a failure prints readable bytes.
                    EXPECT_EQ(parsed.toHex(), raw.toHex())
                        << "type " << type << " text " << text.toStdString() << " format " << format;
                }
            }
            // The decimal text is the C library's.
            char expected[32];
            // Keeps the bytes the type can hold. Eight-byte types skip the mask because shifting
            // by 64 would be undefined.
            const U64 low = info.Size == 8 ? value : value & ((U64(1) << (8 * info.Size)) - 1);
            // Sign-extends by flipping the sign bit and then subtracting its weight. For one byte,
            // 0x80 becomes 0 - 128 = -128, and 0x7F becomes 255 - 128 = 127.
            const I64 extended = info.Size == 8 ? I64(value)
                                                : I64(low ^ (U64(1) << (8 * info.Size - 1))) -
                                                      I64(U64(1) << (8 * info.Size - 1));
            if (isSigned)
                std::snprintf(expected, sizeof expected, "%" PRId64, extended);
            else
                std::snprintf(expected, sizeof expected, "%" PRIu64, low);
            EXPECT_EQ(FormatCValue(raw.constData(), 0, type, DISPLAY_FORMAT_DEC, 0, false, false), expected);
        }
    }
}

TEST_F(ValueFormatTest, FloatingValuesRoundTrip)
{
    std::mt19937_64 random(777);
    // Edge cases that random bits are unlikely to hit: both zeros, the largest value, the smallest
    // normal one and the smallest subnormal one.
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   0.1,
                                   1.0 / 3,
                                   -2.5,
                                   1e300,
                                   -1e-300,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   123456789.125};
    for (int i = 0; i < 300; ++i) {
        // Random bit patterns, unlike random numbers from a range, reach very large and very small
        // exponents alike. Infinities and NaNs are left out; a NaN would not even equal itself.
        const U64 bits = random();
        double d = 0;
        std::memcpy(&d, &bits, 8);
        if (std::isfinite(d))
            doubles.push_back(d);
    }
    for (double d : doubles) {
        const QString text = FormatCValue(&d, 0, C_TYPE_DOUBLE, DISPLAY_FORMAT_DEFAULT, 0, false, false);
        // The text is the C library's %.17g ...
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.17g", d);
        // snprintf writes the decimal point of the current locale, so the texts are comparable
        // only where that is a dot.
        if (std::strcmp(std::localeconv()->decimal_point, ".") == 0) {
            EXPECT_EQ(text, QString::fromLatin1(expected));
        }
        // ... the C library reads it back to the same value ...
        EXPECT_EQ(std::strtod(text.toLatin1().constData(), nullptr), d) << text.toStdString();
        // ... and so does the parser.
        const QByteArray parsed = ParseCValue(text, 0, C_TYPE_DOUBLE, 0);
        // Compares bytes because -0.0 == 0.0 is true, so comparing values would miss a lost sign.
        EXPECT_EQ(parsed, QByteArray(reinterpret_cast<const char *>(&d), 8)) << text.toStdString();

        const float f = static_cast<float>(d);
        // Values too large for a float, such as 1e300, have no finite float to check.
        if (!std::isfinite(f))
            continue;
        const QString floatText = FormatCValue(&f, 0, C_TYPE_FLOAT, DISPLAY_FORMAT_DEFAULT, 0, false, false);
        EXPECT_EQ(std::strtof(floatText.toLatin1().constData(), nullptr), f) << floatText.toStdString();
        EXPECT_EQ(ParseCValue(floatText, 0, C_TYPE_FLOAT, 0),
                  QByteArray(reinterpret_cast<const char *>(&f), 4))
            << floatText.toStdString();
    }
}

TEST_F(ValueFormatTest, ParsingChecksTheType)
{
    // An empty array is the parser's failure result. Decimal input must lie in the type's range,
    // so 200 fails for a signed byte although it fits in eight bits.
    EXPECT_TRUE(ParseCValue("200", 0, C_TYPE_SIGNED_CHAR, 0).isEmpty());
    EXPECT_EQ(ParseCValue("-128", 0, C_TYPE_SIGNED_CHAR, 0), Bytes({0x80}));
    // Hexadecimal input is taken as a bit pattern: 0xFF fills a signed byte and means -1, whereas
    // 0x1FF needs nine bits and fails.
    EXPECT_EQ(ParseCValue("0xFF", 0, C_TYPE_SIGNED_CHAR, 16), Bytes({0xFF}));
    EXPECT_TRUE(ParseCValue("0x1FF", 0, C_TYPE_SIGNED_CHAR, 16).isEmpty());
    EXPECT_TRUE(ParseCValue("256", 0, C_TYPE_UNSIGNED_CHAR, 0).isEmpty());
    EXPECT_TRUE(ParseCValue("-1", 0, C_TYPE_UNSIGNED_CHAR, 0).isEmpty());
    EXPECT_EQ(ParseCValue("-1", 0, 3, 0), Bytes({0xFF, 0xFF}));
    EXPECT_TRUE(ParseCValue("32768", 0, 3, 0).isEmpty());
    EXPECT_TRUE(ParseCValue("70000", 0, 4, 0).isEmpty());
    EXPECT_TRUE(ParseCValue("-1", 0, 4, 0).isEmpty());
    // One past the largest unsigned 32-bit value, 2^32; the next check uses 2^31, one past the
    // largest signed one.
    EXPECT_TRUE(ParseCValue("4294967296", 0, 6, 0).isEmpty());
    EXPECT_TRUE(ParseCValue("2147483648", 0, 5, 0).isEmpty());
    EXPECT_EQ(ParseCValue("0xFFFFFFFF", 0, 5, 16), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ParseCValue("b'1010", 0, 6, 2), Bytes({0x0A, 0, 0, 0}));
    EXPECT_EQ(ParseCValue("4k", 0, 6, 0), Bytes({4, 0, 0, 0})); // the unit is dropped, not applied
    EXPECT_EQ(ParseCValue("1", 0, C_TYPE_BOOL, 0), Bytes({1}));
    EXPECT_TRUE(ParseCValue("2", 0, C_TYPE_BOOL, 0).isEmpty());
    EXPECT_TRUE(ParseCValue("", 0, 6, 0).isEmpty());
    // Unlike the unit in "4k", these trailing letters make the whole text invalid.
    EXPECT_TRUE(ParseCValue("12abc", 0, 6, 0).isEmpty());

    const float oneAndAHalf = 1.5f;
    // A comma is accepted as the decimal point.
    EXPECT_EQ(ParseCValue("1,5", 0, C_TYPE_FLOAT, 0),
              QByteArray(reinterpret_cast<const char *>(&oneAndAHalf), 4));
    EXPECT_TRUE(ParseCValue("x", 0, C_TYPE_DOUBLE, 0).isEmpty());
}

// A core with its own sizes: 8-byte long, a floating type of unsupported size, and
// one type it does not know.
int Lp64Query(int context, int typeId, C_TYPE_INFO *info)
{
    // A negative result marks the type as unknown, and formatting it then gives empty text.
    if (typeId == 13)
        return -1;
    // Fills in the built-in answer first, so the lines below need to change only the sizes that
    // differ.
    GetDefaultCTypeInfo(context, typeId, info);
    if (typeId == 7 || typeId == 8)
        info->Size = 8;
    if (typeId == C_TYPE_FLOAT)
        info->Size = 2;
    if (typeId == C_TYPE_HEX)
        info->Size = 3;
    return 0;
}

TEST_F(ValueFormatTest, InstalledTypeQueryDecidesSizes)
{
    SetCTypeInfoQuery(Lp64Query);
    // Needs more than 32 bits: 0x123456789 is 4886718345, so a four-byte read would lose the top
    // digit.
    const QByteArray big = LittleEndian(0x123456789ULL, 8);
    EXPECT_EQ(FormatCValue(big.constData(), 0, 7, DISPLAY_FORMAT_DEC, 0, false, false), "4886718345");
    EXPECT_EQ(ParseCValue("4886718345", 0, 7, 0), big);
    EXPECT_EQ(FormatCValue(big.constData(), 0, 13, DISPLAY_FORMAT_DEC, 0, false, false), "");
    // No floating format exists here for two bytes, so formatting gives empty text and parsing
    // gives an empty array.
    EXPECT_EQ(FormatCValue(big.constData(), 0, C_TYPE_FLOAT, DISPLAY_FORMAT_DEC, 0, false, false), "");
    EXPECT_TRUE(ParseCValue("1.0", 0, C_TYPE_FLOAT, 0).isEmpty());
    EXPECT_EQ(FormatCValue(big.constData(), 0, C_TYPE_HEX, DISPLAY_FORMAT_HEX, 0, true, false), "");
    // A size the type cannot have makes the parser take the fallback integer's size.
    EXPECT_EQ(ParseCValue("0x10", 0, C_TYPE_HEX, 16), Bytes({0x10, 0, 0, 0}));

    // Without the query, type 7 is four bytes again and only 0x23456789, or 591751049, is read.
    SetCTypeInfoQuery(nullptr);
    EXPECT_EQ(FormatCValue(big.constData(), 0, 7, DISPLAY_FORMAT_DEC, 0, false, false), "591751049");
}

TEST_F(ValueFormatTest, AddingToByteArrays)
{
    QByteArray bytes = Bytes({0xFF, 0x00});
    // The carry moves into the next byte: 0x00FF + 1 = 0x0100, stored as 00 01.
    AddToByteArray(bytes, 1, 2);
    EXPECT_EQ(bytes, Bytes({0x00, 0x01}));
    bytes = Bytes({0xFF, 0x00});
    // A size above 8 is refused by emptying the array, not by leaving it unchanged.
    AddToByteArray(bytes, 1, 9);
    EXPECT_TRUE(bytes.isEmpty());
    bytes = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    AddToByteArray(bytes, 1, 4); // wraps within the size
    EXPECT_EQ(bytes, Bytes({0, 0, 0, 0}));
    bytes = Bytes({0x01});
    AddToByteArray(bytes, 0x100, 2); // a short array counts as zero-extended
    EXPECT_EQ(bytes, Bytes({0x01, 0x01}));
    // The ten-byte array shrinks to the eight bytes asked for, and the sum wraps: 2^64 - 1 + 2
    // leaves 1.
    bytes = LittleEndian(~U64(0), 10);
    AddToByteArray(bytes, 2, 8);
    EXPECT_EQ(bytes, LittleEndian(1, 8));
}

} // namespace
