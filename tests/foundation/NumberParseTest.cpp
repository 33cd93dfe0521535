/*
 * Checks how text is read into integers, doubles, times, bools, address ranges and lists, both
 * from tables of exact cases and by reading back what the formatters write. The two round-trip
 * helpers run once under the locale the process started with and once more under a German one,
 * where the C library writes a decimal comma. The tests share two pieces of process-wide state,
 * the block separators and the locale. The fixture resets the first, and a scoped object restores
 * the second.
 */
#include "foundation/NumberParse.h"
#include "foundation/NumberFormat.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QVariant>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Kept outside the fixture because CheckHexRoundTrips, which is not a member, calls it too.
void ResetSeparators()
{
    for (int kind = Util::UTIL_SEPARATOR_HEX; kind <= Util::UTIL_SEPARATOR_BIN; kind++)
        Util::SetBlockSeparator(kind, 1);
}

class NumberParseTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetSeparators(); }
    void TearDown() override { ResetSeparators(); }
};

// Puts the C library locale and Qt's default locale back as they were.
class LocaleRestorer
{
public:
    LocaleRestorer() : m_savedQt(QLocale())
    {
        // A null argument only asks for the current locale. The returned text may be overwritten
        // by the next setlocale call, so it is copied into a string at once.
        const char *current = setlocale(LC_ALL, nullptr);
        m_savedC = current ? current : "C";
    }
    // Runs also when a failed ASSERT returns early from the test, so the German locale cannot leak
    // into later tests.
    ~LocaleRestorer()
    {
        setlocale(LC_ALL, m_savedC.c_str());
        QLocale::setDefault(m_savedQt);
    }

private:
    std::string m_savedC;
    QLocale m_savedQt;
};

// Switches the C library and Qt to a comma-decimal locale, as a German desktop
// session would.
bool UseGermanLocale()
{
    // setlocale returns null and changes nothing when the locale is not installed. Qt brings its
    // own locale data, so only the result of the C library needs reporting.
    const bool active = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    return active;
}

TEST_F(NumberParseTest, UnitSuffixes)
{
    const struct
    {
        const char *text;
        // The same letter can mean different things: m or M is a million as a count but a minute
        // as a time. Case is ignored, so kB, KB and kb agree.
        int family;
        // 0 means that no unit was found, which keeps 10 apart from 10bytes with its factor of 1.
        U64 factor;
        // Only the unit goes; a space in front of it stays, as in "10 ". Text without a known unit
        // is left whole.
        const char *stripped;
    } cases[] = {
        {"10", Util::UNIT_SIZE, 0, "10"},
        {"10kB", Util::UNIT_SIZE, 1000, "10"},
        {"10KB", Util::UNIT_SIZE, 1000, "10"},
        {"10kb", Util::UNIT_SIZE, 1000, "10"},
        {"10bytes", Util::UNIT_SIZE, 1, "10"},
        {"10 byte", Util::UNIT_SIZE, 1, "10 "},
        {"5m", Util::UNIT_COUNT, 1000000, "5"},
        {"5M", Util::UNIT_TIME, 60000000000ULL, "5"},
        {"2.5ms", Util::UNIT_TIME, 1000000, "2.5"},
        {"3s", Util::UNIT_TIME, 1000000000, "3"},
        {"2min", Util::UNIT_TIME, 60000000000ULL, "2"},
        {"1h", Util::UNIT_TIME, 3600000000000ULL, "1"},
        {"7 kSec", Util::UNIT_TIME, 1000000000000ULL, "7 "},
        {"12MHz", Util::UNIT_FREQUENCY, 1000000, "12"},
        {"12Hz", Util::UNIT_FREQUENCY, 1, "12"},
        {"12x", Util::UNIT_FREQUENCY, 0, "12x"},
        {"", Util::UNIT_COUNT, 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Util::GetUnitFactor(c.text, c.family), c.factor) << c.text;
        // RemoveUnitSuffix changes its argument in place, so each row works on its own copy.
        QString text = c.text;
        Util::RemoveUnitSuffix(text, c.family);
        EXPECT_EQ(text, c.stripped) << c.text;
    }

    QString suffixed = "1000ULL";
    Util::RemoveIntegerSuffix(suffixed);
    EXPECT_EQ(suffixed, "1000");
    suffixed = "1uLLu";
    Util::RemoveIntegerSuffix(suffixed);
    EXPECT_EQ(suffixed, "1u"); // at most three
}

TEST_F(NumberParseTest, NormalizeAndClassify)
{
    QString text = QString("1") + QChar(Util::HalfSpace) + "000,5kB";
    // The last argument asks for a decimal number: the unit and the half space are removed, and
    // the comma becomes the decimal point.
    Util::NormalizeNumberText(text, Util::UNIT_SIZE, true);
    EXPECT_EQ(text, "1000.5");
    text = "b'1010";
    Util::NormalizeNumberText(text, Util::UNIT_COUNT, false);
    EXPECT_EQ(text, "1010");

    EXPECT_EQ(Util::GetNumberBase("b'101"), 2);
    EXPECT_EQ(Util::GetNumberBase("0x1F"), 16);
    // 0 means that the text has no recognised base marker. Upper-case 0X does not count as one.
    EXPECT_EQ(Util::GetNumberBase("0X1F"), 0);
    EXPECT_EQ(Util::GetNumberBase("31"), 0);

    const struct
    {
        const char *text;
        // Follows the C rules for prefixes: 017 is octal, and 089 fails because 8 and 9 are not
        // octal digits. 20 nines are too large for 64 bits and pass only as a double.
        bool isInteger;
        bool isFloat;
        // Stricter than IsFloat at the start of the text: .5 and +5 are valid doubles but not
        // numbers here.
        bool isNumber;
        // Also accepts what a user may add to a number: a unit, a decimal comma or an integer
        // suffix such as UL. Leading space is still refused, although ParseInteger trims it.
        bool isDecoratedNumber;
    } cases[] = {
        {"123", true, true, true, true},
        {"0x1F", true, true, true, true},
        {"017", true, true, true, true},
        {"-5", true, true, true, true},
        {"1.5", false, true, true, true},
        {".5", false, true, false, false},
        {"+5", false, true, false, false},
        {"4k", false, false, false, true},
        {"1,5", false, false, false, true},
        {"10UL", false, false, false, true},
        {"089", false, true, true, true}, // not octal, but a double
        {"99999999999999999999", false, true, true, true},
        {"zz", false, false, false, false},
        {"", false, false, false, false},
        {" 1", false, false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Util::IsInteger(c.text), c.isInteger) << c.text;
        EXPECT_EQ(Util::IsFloat(c.text), c.isFloat) << c.text;
        EXPECT_EQ(Util::IsNumber(c.text, false), c.isNumber) << c.text;
        EXPECT_EQ(Util::IsNumber(c.text, true), c.isDecoratedNumber) << c.text;
    }
}

TEST_F(NumberParseTest, ParseInteger)
{
    const struct
    {
        const char *text;
        // 0 takes the base from the text, so 0x1F is hex and 017 octal. Hex digits without a
        // prefix need 16 here.
        int base;
        // Hex text may fill all 64 bits and comes back as the same bit pattern, so sixteen F
        // digits give -1. The same value in decimal is out of the signed range and fails.
        I64 expected;
        bool ok;
    } cases[] = {
        {"4k", 0, 4000, true},
        {"2M", 0, 2000000, true},
        {"0x1F", 0, 31, true},
        {"017", 0, 15, true},
        {"1F", 16, 31, true},
        {"b'1010", 2, 10, true},
        {"-5", 0, -5, true},
        {"1000UL", 0, 1000, true},
        {"  42  ", 0, 42, true},
        {"FFFFFFFFFFFFFFFF", 16, -1, true},
        {"18446744073709551615", 0, 0, false}, // signed conversion overflows
        {"9223372036854775807", 0, 9223372036854775807LL, true},
        {"10000000000000000000000", 16, 0, false},
        {"", 0, 0, false},
        {"zz", 0, 0, false},
        {"+5", 0, 0, false},
        {"12zz", 0, 0, false},
        {"5P", 0, 5000000000000000LL, true},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected flag, so a call that never writes it fails the
        // check.
        bool ok = !c.ok;
        EXPECT_EQ(Util::ParseInteger(c.text, c.base, &ok), c.expected) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }

    // Without an ok flag, the part that did read is returned.
    EXPECT_EQ(Util::ParseInteger("12zz", 0), 12);

    // Block separators as the user set them.
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, 3);
    // The comma is dropped as a block separator because the decimal setting is now a comma.
    // ParseNumberWithUnit takes a comma as the decimal point instead.
    EXPECT_EQ(Util::ParseInteger("1,000"), 1000);
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, 4);
    EXPECT_EQ(Util::ParseInteger("0000:1F00", 16), 0x1F00);
}

TEST_F(NumberParseTest, ParseNumberWithUnitAndTime)
{
    const struct
    {
        const char *text;
        int family;
        // In the base unit of the family: 2.5ms is 2.5 * 1000000 = 2500000 ns.
        double expected;
        bool ok;
    } cases[] = {
        {"2.5ms", Util::UNIT_TIME, 2500000, true},
        {"12,5MHz", Util::UNIT_FREQUENCY, 12500000, true},
        {"4 MHz", Util::UNIT_FREQUENCY, 4000000, true},
        {" 1.5k", Util::UNIT_COUNT, 1500, true},
        {"-3", Util::UNIT_COUNT, -3, true},
        {"1e3", Util::UNIT_COUNT, 1000, true},
        {".5", Util::UNIT_COUNT, 0, false},
        {"+5", Util::UNIT_COUNT, 0, false},
        {"", Util::UNIT_COUNT, 0, false},
        {"1.5.5", Util::UNIT_COUNT, 0, false},
        {"5 parsecs", Util::UNIT_SIZE, 0, false},
    };
    for (const auto &c : cases) {
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(Util::ParseNumberWithUnit(c.text, c.family, &ok), c.expected) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }

    EXPECT_EQ(Util::ParseTime("1.5us"), 1500u);
    EXPECT_EQ(Util::ParseTime("2min"), 120000000000ULL);
    // A time without a unit is taken as nanoseconds.
    EXPECT_EQ(Util::ParseTime("250"), 250u);
    EXPECT_EQ(Util::ParseTime("-5ms"), 0u); // no negative times, and no undefined conversion
    // 20 * 10^12 s is 2 * 10^22 ns, more than a U64 holds, so the result stops at the largest
    // value.
    EXPECT_EQ(Util::ParseTime("20TSec"), ~U64(0));
    // Unreadable text gives 0, which a caller cannot tell from a real time of 0.
    EXPECT_EQ(Util::ParseTime("soon"), 0u);
}

TEST_F(NumberParseTest, ParseBool)
{
    const struct
    {
        // Words match in any case but only as a whole: leading space is not trimmed, and 2 does
        // not count as true.
        const char *text;
        bool value;
        bool ok;
    } cases[] = {
        {"true", true, true},      {"Enabled", true, true},   {"ON", true, true},     {"0x1", true, true},
        {"yes", true, true},       {"active", true, true},    {"1", true, true},      {"false", false, true},
        {"Disabled", false, true}, {"inactive", false, true}, {"0x0", false, true},   {"no", false, true},
        {"maybe", false, false},   {"", false, false},        {" yes", false, false}, {"2", false, false},
    };
    for (const auto &c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(Util::ParseBool(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

// Both range forms give a half-open range, so callers can always take end - start.
TEST_F(NumberParseTest, ParseAddrRangeFormsAgree)
{
    // A value that no row expects on success, so a refused text must leave both outputs as they
    // were.
    const U64 untouched = 0xBAD;
    const struct
    {
        // The start is hex even without 0x. After a comma comes a length, decimal unless prefixed,
        // so 1000,256 ends at 0x1100. After a dash comes the last address, hex and included, so
        // 1000-1FFF ends at 0x2000.
        const char *text;
        bool ok;
        U64 start;
        // One past the last byte, and cut at the largest U64 where the sum would wrap.
        // 0-FFFFFFFFFFFFFFFF would otherwise end at 0, below any other start.
        U64 end;
    } cases[] = {
        {"2000,0x100", true, 0x2000, 0x2100},
        {"1000-1FFF", true, 0x1000, 0x2000},
        {"1000,0x1000", true, 0x1000, 0x2000},
        {"0x1000 - 0x1FFF", true, 0x1000, 0x2000},
        {"1000-1000", true, 0x1000, 0x1001}, // a single byte
        {"1000,256", true, 0x1000, 0x1100},
        {"1000,4k", true, 0x1000, 0x1000 + 4000},
        {"FFFFFFFFFFFFFF00,0x200", true, 0xFFFFFFFFFFFFFF00ULL, ~U64(0)}, // cut, not wrapped
        {"0-FFFFFFFFFFFFFFFF", true, 0, ~U64(0)},
        {"1000-2000-3000", false, untouched, untouched},
        {"1000,1,2", false, untouched, untouched},
        {"2000-1000", false, untouched, untouched}, // last below first
        {"1000,-5", false, untouched, untouched},
        {"1000,zz", false, untouched, untouched},
        {"zz-1000", false, untouched, untouched},
        {"1000", false, untouched, untouched},
        {"", false, untouched, untouched},
    };
    for (const auto &c : cases) {
        U64 start = untouched;
        U64 end = untouched;
        EXPECT_EQ(Util::ParseAddrRange(c.text, &start, &end), c.ok) << c.text;
        EXPECT_EQ(start, c.start) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
    // Both outputs may be left out to test only whether the text is a range.
    EXPECT_TRUE(Util::ParseAddrRange("1000-1FFF"));
}

TEST_F(NumberParseTest, ToU64List)
{
    const QVariantList values = {QVariant(5),
                                 QVariant(QString("0x10")),
                                 QVariant(QString("17")),
                                 QVariant(QString("nope")),
                                 QVariant(~qulonglong(0)),
                                 QVariant()};
    // Each input gives one entry, with 0 for what cannot be read, so positions stay aligned.
    // Strings are read as plain decimal here: "0x10" gives 0, unlike in ParseInteger.
    const QList<U64> expected = {5, 0, 17, 0, ~U64(0), 0};
    EXPECT_EQ(Util::ToU64List(values), expected);
}

// ParseInteger reads back every FormatHex text for every separator setting, digit
// count, prefix and block choice (block texts keep their half spaces).
void CheckHexRoundTrips()
{
    std::mt19937_64 random(20261213);
    for (int preference = 0; preference <= 5; preference++) {
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, preference);
        for (int i = 0; i < 100000; i++) {
            const U64 value = random();
            // Runs through 0 to 16, while prefix flips every 17 passes and blocks every 34. All
            // combinations therefore come up in each 68 passes.
            const int digits = i % 17;
            const bool prefix = (i / 17) % 2 != 0;
            const bool blocks = (i / 34) % 2 != 0;
            const QString text = Util::FormatHex(value, digits, prefix, blocks);
            // FormatHex keeps only the lowest digits, so 4 digits are compared with value &
            // 0xFFFF. 0 and 16 bypass the mask: 0 would clear everything, and 16 would shift by
            // 64, which is undefined.
            const U64 expected = digits == 0 || digits == 16 ? value : value & ((U64(1) << (4 * digits)) - 1);
            bool ok = false;
            // Base 16 is passed because the text may lack a prefix. The cast turns values with the
            // top bit set, which come back negative, into the original U64.
            const U64 parsed = U64(Util::ParseInteger(text, 16, &ok));
            // A failed ASSERT leaves only this helper and skips the reset at its end; TearDown
            // then restores the separators.
            ASSERT_TRUE(ok) << "separator " << preference << ": " << text.toStdString();
            ASSERT_EQ(parsed, expected) << "separator " << preference << ": " << text.toStdString();
        }
    }
    ResetSeparators();
}

// FormatWithUnit keeps 9 significant digits: the text reads back exactly when the
// magnitude is below 10^9 or an exact multiple of its scale, otherwise to within
// 9 significant digits.
void CheckUnitRoundTrips()
{
    std::mt19937_64 random(0xC0FFEE);
    const int families[] = {Util::UNIT_COUNT, Util::UNIT_TIME, Util::UNIT_FREQUENCY, Util::UNIT_SIZE};
    for (int i = 0; i < 100000; i++) {
        const int family = families[i % 4];
        const bool isSigned = family == Util::UNIT_TIME;
        // Shifting by 0 to 63 bits spreads the values over all magnitudes. Unshifted ones would
        // nearly all be close to the top of the range.
        U64 value = random() >> (random() % 64);
        if (i % 5 == 0) { // exact multiples of a power of 1000
            U64 scale = 1;
            for (int k = int(random() % 6); k > 0; k--)
                scale *= 1000;
            // At most 17999 * 10^15, which still fits in a U64.
            value = (value % 18000) * scale;
        }
        if (isSigned && (random() & 1))
            value = U64(0) - (value >> 1);
        const QString text = isSigned ? Util::FormatTime(I64(value), -1)
                                      : Util::FormatWithUnit(value, -1, false, true, family);
        bool ok = false;
        const double parsed = Util::ParseNumberWithUnit(text, family, &ok);
        ASSERT_TRUE(ok) << text.toStdString();
        const double expected = isSigned ? double(I64(value)) : double(value);
        const double magnitude = std::fabs(expected);
        U64 scale = 1;
        // Finds the largest power of 1000 not above the magnitude, up to 10^15: 4500000 gives
        // 10^6. Frequencies are written in GHz at most, but a multiple of a larger scale is a
        // multiple of 10^9 too.
        while (scale < 1000000000000000ULL && magnitude >= double(scale) * 1000)
            scale *= 1000;
        // 9007199254740992 is 2^53, beyond which a double no longer holds every integer and the
        // remainder would mean little.
        const bool exact =
            magnitude < 1e9 || (magnitude < 9007199254740992.0 && std::fmod(magnitude, scale) == 0);
        if (exact)
            ASSERT_EQ(std::llround(parsed), std::llround(expected)) << text.toStdString();
        else
            ASSERT_NEAR(parsed, expected, magnitude * 1e-8) << text.toStdString();
    }
}

TEST_F(NumberParseTest, HexRoundTrips)
{
    CheckHexRoundTrips();
}

TEST_F(NumberParseTest, UnitRoundTrips)
{
    CheckUnitRoundTrips();
}

// A German desktop makes strtod and printf use a decimal comma; numbers must still
// be written and read with ".".
TEST_F(NumberParseTest, IndependentOfGermanLocale)
{
    // The application object is alive, as in the real program, and has already set
    // the C locale from the environment.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    LocaleRestorer restorer;
    // Fails instead of skipping, so a missing locale cannot pass for a successful run.
    if (!UseGermanLocale())
        GTEST_FAIL() << "de_DE.UTF-8 is not installed (scripts/setup generates it)";
    char probe[16];
    // Proves that the C library and Qt really write a comma now; otherwise the checks below would
    // pass without testing anything.
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");
    ASSERT_EQ(QLocale().toString(1.5), "1,5");

    bool ok = false;
    EXPECT_DOUBLE_EQ(Util::ParseNumberWithUnit("1.5", Util::UNIT_COUNT, &ok), 1.5);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(Util::ParseNumberWithUnit("1,5", Util::UNIT_COUNT, &ok), 1.5);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Util::IsFloat("1.5"));
    // The check must not follow the locale: the C library's strtod would accept 1,5 here.
    EXPECT_FALSE(Util::IsFloat("1,5"));
    EXPECT_EQ(Util::ParseTime("1.5us"), 1500u);
    EXPECT_EQ(Util::FormatDouble(1.5), "1.5");
    EXPECT_EQ(Util::FormatWithUnit(1500, 2, true, true, Util::UNIT_TIME), "1.50 us");
    EXPECT_EQ(Util::FormatPercent(1.5f, 1), "  1.5%");
    EXPECT_EQ(Util::FormatUInt64(1234567, true, ','), "1,234,567");

    CheckHexRoundTrips();
    CheckUnitRoundTrips();
}

} // namespace
