/*
 * Checks the exact text that the Util formatting functions give for hex, masked hex, binary,
 * decimal, floating-point, unit, percent and date values. The larger tests walk a table of inputs
 * and expected strings and stream the input into the failure message, so a new case is usually one
 * new row. The block separators are settings held in Util and read by the formatters, so a test
 * sets them before the call and the fixture puts them back. FormatDouble is also compared with
 * snprintf on 20000 pseudo-random values.
 */
#include "foundation/NumberFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>

namespace {

// Joined into the expected strings by name, because this character is hard to tell from a plain
// space in source text.
const QString kHalfSpace = QString(QChar(Util::HalfSpace));

// Every test starts and ends with the three separators at their default.
class NumberFormatTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetSeparators(); }
    void TearDown() override { ResetSeparators(); }
    // Takes the kinds as consecutive integers with hex lowest and binary highest. A kind numbered
    // outside that span would carry its setting over into the next test.
    static void ResetSeparators()
    {
        for (int kind = Util::UTIL_SEPARATOR_HEX; kind <= Util::UTIL_SEPARATOR_BIN; kind++)
            Util::SetBlockSeparator(kind, 1);
    }
};

TEST_F(NumberFormatTest, SeparatorPreferenceMapping)
{
    const struct
    {
        // 0 turns the separator off and reads back as the null character. Numbers outside 0 to 5,
        // such as 6 and -1, fall back to the half space of preference 1.
        int preference;
        char16_t expected;
    } cases[] = {{0, 0}, {1, 0x2008}, {2, ' '}, {3, ','}, {4, ':'}, {5, '_'}, {6, 0x2008}, {-1, 0x2008}};
    for (const auto &c : cases) {
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_BIN, c.preference);
        EXPECT_EQ(Util::GetBlockSeparator(Util::UTIL_SEPARATOR_BIN).unicode(), c.expected) << c.preference;
    }
    // The kinds are independent.
    EXPECT_EQ(Util::GetBlockSeparator(Util::UTIL_SEPARATOR_HEX).unicode(), Util::HalfSpace);
}

TEST_F(NumberFormatTest, FormatHex)
{
    const struct
    {
        U64 value;
        // Both a minimum and a maximum: 4 pads 0x1A to 001A, while 8 cuts 0x123456789 to 23456789.
        // 0 asks for as many digits as the value needs, and 20 still gives no more than the 16
        // that a U64 holds.
        int digits;
        bool prefix;
        bool blocks;
        bool keepHalfSpace;
        int hexPreference;
        QString expected;
    } cases[] = {
        {0x1F00, 8, false, true, true, 4, "0000:1F00"},
        {0x1F00, 8, true, true, true, 4, "0000:1F00"}, // no prefix in block form
        {0x1F00, 8, true, false, true, 4, "0x00001F00"},
        {0x1F00, 4, true, true, true, 4, "0x1F00"},     // blocks need 8 or 16 digits
        {0x1F00, 8, true, true, true, 0, "0x00001F00"}, // separator None: plain form
        {0x0123456789ABCDEFULL, 16, false, true, true, 5, "0123_4567_89AB_CDEF"},
        {0xDEADBEEF, 8, false, true, true, 1, "DEAD" + kHalfSpace + "BEEF"},
        {0xDEADBEEF, 8, false, true, false, 1, "DEAD BEEF"},
        {0xDEADBEEF, 8, false, true, false, 3, "DEAD,BEEF"},     // only U+2008 becomes a space
        {0x123456789ULL, 8, true, false, true, 1, "0x23456789"}, // lowest digits
        {0x1A, 4, true, false, true, 1, "0x001A"},
        {0x1A, 0, true, false, true, 1, "0x1A"},
        {0, 0, true, false, true, 1, "0x0"},
        {0, 0, false, false, true, 1, "0"},
        {~U64(0), 0, false, false, true, 1, "FFFFFFFFFFFFFFFF"},
        {~U64(0), 20, false, false, true, 1, "FFFFFFFFFFFFFFFF"},
    };
    for (const auto &c : cases) {
        // FormatHex takes no separator argument, so the preference must be in force before the
        // call.
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, c.hexPreference);
        // Both sides become std::string so that a mismatch prints as text. std::hex stays in force
        // on the stream, hence std::dec before the digit count.
        EXPECT_EQ(Util::FormatHex(c.value, c.digits, c.prefix, c.blocks, c.keepHalfSpace).toStdString(),
                  c.expected.toStdString())
            << std::hex << c.value << " digits " << std::dec << c.digits;
    }
}

TEST_F(NumberFormatTest, FormatHexMasked)
{
    const U64 ones = ~U64(0);
    const struct
    {
        U64 value;
        // A nibble cleared in the mask hides its digit as X: ~0xF0 clears the second lowest, so
        // 0x5678 becomes 56X8. Only whole nibbles can be hidden; ~0x300 clears two bits of one and
        // gives an empty text, as does a mask of 0.
        U64 mask;
        // Unlike in FormatHex, the prefix survives in block form, in front of the first block.
        bool prefix;
        bool blocks;
        QString expected;
    } cases[] = {
        {0x5678, ~U64(0xF0), false, false, "56X8"},
        {0x5678, ~U64(0xF0), true, false, "0x56X8"},
        {0x5678, ~U64(0xF00), false, false, "5X78"},
        {0x5678, ~U64(0x300), false, false, ""}, // a partial nibble mask
        {0x5678, 0, true, false, ""},
        {0x5678, ones, false, true, "0x5678"}, // all ones: minimal form with prefix
        {0x12345678, ~U64(0xFF00), false, true, "1234" + kHalfSpace + "XX78"},
        {0x12345678, ~U64(0xFF00), true, true, "0x1234" + kHalfSpace + "XX78"},
        {0x12345678, ~U64(0xFF00), false, false, "1234XX78"},
        {0, ~U64(0xF), false, false, "X"},
        // Values just below a power of 16 have exactly that many digits.
        {0xFFFFFFFFFFFFFFFFULL, ~U64(0xF), false, false, "FFFFFFFFFFFFFFFX"},
        {0x00FFFFFFFFFFFFFFULL, ~U64(0xF0), false, false, "FFFFFFFFFFFFXF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Util::FormatHexMasked(c.value, c.mask, c.prefix, c.blocks).toStdString(),
                  c.expected.toStdString())
            << std::hex << c.value << " mask " << c.mask;

    // With the separator off, asking for blocks changes nothing.
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, 0);
    EXPECT_EQ(Util::FormatHexMasked(0x12345678, ~U64(0xFF00), false, true), "1234XX78");
}

TEST_F(NumberFormatTest, BinaryBitRangeBytesAndAddrRange)
{
    // Digits are grouped in fours from the low end, so 0x1F gives 1 1111 with the short group
    // first. The groups are joined by a plain space, although the binary setting is the half space
    // here.
    EXPECT_EQ(Util::FormatBinary(5, 8, true), "b'0000 0101");
    EXPECT_EQ(Util::FormatBinary(6, 0, true), "b'110");
    // A result of one digit gets no b' even when the prefix is asked for. With two digits it is
    // back, as in b'00.
    EXPECT_EQ(Util::FormatBinary(1, 0, true), "1");
    EXPECT_EQ(Util::FormatBinary(0, 0, true), "0");
    EXPECT_EQ(Util::FormatBinary(0, 1, true), "0");
    EXPECT_EQ(Util::FormatBinary(0, 2, true), "b'00");
    EXPECT_EQ(Util::FormatBinary(0x1F, 0, false), "1 1111");
    EXPECT_EQ(Util::FormatBinary(~U64(0), 0, false).remove(' '), QString(64, '1'));
    // The width is not capped at 64 as it is for hex. Shifting a U64 by 64 or more is undefined in
    // C++, so the two extra zeros cannot come from shifting the value.
    EXPECT_EQ(Util::FormatBinary(1, 66, false).remove(' '), QString(65, '0') + "1");

    // The arguments are the lowest bit and the bit count, so the high end is 4 + 3 - 1 = 6. A
    // count of 0 has no high end and gives an empty text.
    EXPECT_EQ(Util::FormatBitRange(4, 3), "[6:4]");
    EXPECT_EQ(Util::FormatBitRange(0, 32), "[31:0]");
    EXPECT_EQ(Util::FormatBitRange(7, 0), "");

    // 0xFF is negative where char is signed; it must still print as two digits, without sign
    // extension.
    EXPECT_EQ(Util::FormatHexBytes(QByteArray("\x0A\x1B\x2C\xFF", 4)), "0A 1B 2C FF");
    EXPECT_EQ(Util::FormatHexBytes(QByteArray()), "");

    EXPECT_EQ(Util::FormatAddrRange(0x1000, 0x2000, 8), "00001000-00002000");
    EXPECT_EQ(Util::FormatAddrRange(0x1000, 0x1000, 8), "");
}

TEST_F(NumberFormatTest, DecimalGrouping)
{
    const QString hs = kHalfSpace;
    EXPECT_EQ(Util::FormatInt32(1234567, true), "1" + hs + "234" + hs + "567");
    EXPECT_EQ(Util::FormatInt32(1234567, true, false), "1 234 567");
    EXPECT_EQ(Util::FormatInt32(-1000, true, true, '_'), "-1_000");
    // The minus sign does not count as a digit, so -999 gets no separator between sign and number.
    EXPECT_EQ(Util::FormatInt32(999, true, true, '_'), "999");
    EXPECT_EQ(Util::FormatInt32(-999, true, true, '_'), "-999");
    EXPECT_EQ(Util::FormatInt32(1234567, false), "1234567");
    // The magnitude 2147483648 does not fit in an I32, so negating the value in its own type would
    // overflow. The I64 minimum below is the same case.
    EXPECT_EQ(Util::FormatInt32(std::numeric_limits<I32>::min(), true, true, ','), "-2,147,483,648");
    EXPECT_EQ(Util::FormatUInt32(4294967295u, true, ':'), "4:294:967:295");
    EXPECT_EQ(Util::FormatInt64(std::numeric_limits<I64>::min(), true, true, ','),
              "-9,223,372,036,854,775,808");
    EXPECT_EQ(Util::FormatUInt64(123456, true, ','), "123,456");

    // Separator 0 with the decimal separator None: the 20 digits without separators.
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, 0);
    // Without a separator argument the decimal setting decides, so the same call gives different
    // text after each SetBlockSeparator.
    EXPECT_EQ(Util::FormatUInt64(~U64(0), true), "18446744073709551615");
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, 3);
    EXPECT_EQ(Util::FormatUInt64(~U64(0), true), "18,446,744,073,709,551,615");
}

TEST_F(NumberFormatTest, FormatDouble)
{
    const QString hs = kHalfSpace;
    // The value is first rounded to six significant digits, 1234.57, and then the integer part is
    // grouped. 1234567.0 needs an exponent at that precision, and its text is not grouped.
    EXPECT_EQ(Util::FormatDouble(1234.5678), "1" + hs + "234.57");
    EXPECT_EQ(Util::FormatDouble(-123456.0, '.'), "-123.456"); // any other separator replaces ","
    EXPECT_EQ(Util::FormatDouble(999.5), "999.5");
    EXPECT_EQ(Util::FormatDouble(1234567.0), "1.23457e+06");

    // With no decimal separator the text is exactly C's %.6g.
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, 0);
    std::mt19937_64 random(0x5EED);
    for (int i = 0; i < 20000; i++) {
        // The shift leaves 53 bits, which a double holds exactly. The exponent runs from -80 to
        // 39, so the values reach both the plain and the exponent notation of %.6g.
        const double magnitude = std::ldexp(double(random() >> 11), int(random() % 120) - 80);
        const double value = (random() & 1) ? -magnitude : magnitude;
        char expected[64];
        // snprintf follows the C locale, so the comparison relies on a locale whose decimal point
        // is a full stop.
        snprintf(expected, sizeof expected, "%.6g", value);
        ASSERT_EQ(Util::FormatDouble(value), QString::fromLatin1(expected)) << expected;
    }
}

TEST_F(NumberFormatTest, FormatWithUnit)
{
    const struct
    {
        // Holds the bits of a signed number when isSigned is true: ~0 is -1 byte when signed and
        // 18446.7441 PB when not. Times are in nanoseconds.
        U64 value;
        // -1 gives as many decimals as are needed, up to 9 significant digits in all, and drops
        // trailing zeros. 2 gives exactly two for 1500 ns, 1.50 us.
        int decimals;
        bool isSigned;
        bool space;
        int family;
        QString expected;
    } cases[] = {
        {4000000, -1, false, true, Util::UNIT_FREQUENCY, "4 MHz"},
        {4500000, -1, false, true, Util::UNIT_FREQUENCY, "4.5 MHz"},
        {999, -1, false, true, Util::UNIT_FREQUENCY, "999 Hz"},
        {U64(-1500), 2, true, true, Util::UNIT_TIME, "-1.50 us"},
        {1500, 2, true, false, Util::UNIT_TIME, "1.50us"},
        {0, -1, false, true, Util::UNIT_SIZE, "0 byte"},
        {1536, -1, false, true, Util::UNIT_SIZE, "1.536 kB"},
        {1000000000, -1, false, true, Util::UNIT_TIME, "1 s"},
        {1000000000000ULL, -1, false, true, Util::UNIT_TIME, "1 kSec"},
        {123456789, -1, false, true, Util::UNIT_COUNT, "123.456789 M"},
        {123456789123ULL, -1, false, true, Util::UNIT_COUNT, "123.456789 G"}, // 9 significant digits
        {42, -1, false, true, Util::UNIT_COUNT, "42"},                        // no unit, no space
        {5000000000000000000ULL, -1, false, true, Util::UNIT_SIZE, "5000 PB"},
        {~U64(0), -1, false, true, Util::UNIT_SIZE, "18446.7441 PB"},
        {~U64(0), -1, true, true, Util::UNIT_SIZE, "-1 byte"},
        {U64(std::numeric_limits<I64>::min()), -1, true, true, Util::UNIT_COUNT, "-9223.37204 P"},
        // Frequencies of 10^12 Hz and more stay in GHz.
        {5000000000000ULL, -1, false, true, Util::UNIT_FREQUENCY, "5000 GHz"},
        {1234567000000ULL, 3, false, true, Util::UNIT_FREQUENCY, "1234.567 GHz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Util::FormatWithUnit(c.value, c.decimals, c.isSigned, c.space, c.family).toStdString(),
                  c.expected.toStdString())
            << c.value;

    EXPECT_EQ(Util::FormatFrequency(4500000), "4.5 MHz");
    EXPECT_EQ(Util::FormatTime(1500, 2), "1.50 us");
    // An exact multiple of the unit loses its decimals even when two are asked for.
    EXPECT_EQ(Util::FormatTime(-2000000, 2), "-2 ms");
}

TEST_F(NumberFormatTest, UnitNames)
{
    EXPECT_EQ(Util::GetUnitName(1, Util::UNIT_COUNT), "");
    EXPECT_EQ(Util::GetUnitName(1000, Util::UNIT_COUNT), "k");
    EXPECT_EQ(Util::GetUnitName(60000000000ULL, Util::UNIT_TIME), "min"); // first of two rows
    // A factor without a row of its own gets a fallback name for the family: s for 7 in time, Hz
    // for 10^12 in frequency. An unknown family gives an empty name.
    EXPECT_EQ(Util::GetUnitName(7, Util::UNIT_TIME), "s");
    EXPECT_EQ(Util::GetUnitName(1000000000000ULL, Util::UNIT_FREQUENCY), "Hz");
    EXPECT_EQ(Util::GetUnitName(1, Util::UNIT_SIZE), "byte");
    EXPECT_EQ(Util::GetUnitName(1000000000000000ULL, Util::UNIT_SIZE), "PB");
    EXPECT_EQ(Util::GetUnitName(1, 9), "");
    const Util::UTIL_UNIT *rows = nullptr;
    EXPECT_EQ(Util::GetUnitTable(Util::UNIT_TIME, &rows), 10);
    // rows has already been through the time lookup, so a family without a table must return 0 and
    // also leave null in it.
    EXPECT_EQ(Util::GetUnitTable(0, &rows), 0);
    EXPECT_EQ(rows, nullptr);
}

TEST_F(NumberFormatTest, PercentDateAndDuration)
{
    // The padding depends on the size of the value: two spaces below 10, one for 50, none for 100.
    // It keeps the decimal points aligned, except where rounding adds a digit as in the next case.
    EXPECT_EQ(Util::FormatPercent(5, 1), "  5.0%");
    EXPECT_EQ(Util::FormatPercent(9.99f, 1), "  10.0%"); // below 10 before rounding
    EXPECT_EQ(Util::FormatPercent(50, 0), " 50%");
    EXPECT_EQ(Util::FormatPercent(100, 1), "100.0%");
    EXPECT_EQ(Util::FormatDateYYMMDD(QDate(2024, 3, 5)), "240305");
    EXPECT_EQ(Util::FormatDateYYMMDD(QDate(2000, 12, 31)), "001231");
    // The last six digits of the count become the fraction, so 1500000 reads as one and a half.
    EXPECT_EQ(Util::FormatDuration(1500000, false, false, false), "1.500000");
}

} // namespace
