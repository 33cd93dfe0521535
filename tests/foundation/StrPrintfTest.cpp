/*
 * Tests the formatting engine behind Str_vsnprintf, first against fixed texts and then against the
 * C library. Most tables go through Fmt, which runs the engine into a byte sink and returns the
 * stored text, and ExpectCases compares the results. Other tests set up a STR_SINK themselves to
 * cover byte, wide, callback and measuring output, capacity limits and huge widths. The last part
 * draws random formats and values, skips those where the two sides are known to differ or may
 * round differently, and tallies the rest in an Agreement.
 */
#include "foundation/StrPrintf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The stored text may be cut, while the result still counts the full output; -1 marks a format
// that ends inside a conversion.
struct Formatted
{
    std::string text;
    I32 result;
};

// Common path of Fmt and FormatWithResult. Text beyond 4095 characters is lost, since one byte of
// the buffer goes to the terminator.
Formatted FormatV(const char *format, va_list args)
{
    // Being static, the buffer is shared by successive calls. Each result is copied into its own
    // string before the return, so a table can hold many of them.
    static char buffer[4096];
    // The fields must start at zero: the target is chosen by setting Buffer, WideBuffer or
    // PutChar, and with none of them set the sink only measures.
    STR_SINK sink = {};
    sink.Capacity = sizeof buffer;
    sink.Buffer = buffer;
    const I32 result = Str_vsnprintf(&sink, format, args);
    // Length counts what the format produced, not what fitted: 5000 with a capacity of 4096 gives
    // 4095 stored characters, and 5 gives 5. Using this size instead of the terminator also keeps
    // zero bytes inside the text.
    const size_t stored = sink.Length < sink.Capacity ? static_cast<size_t>(sink.Length) : sizeof buffer - 1;
    return {std::string(buffer, stored), result};
}

Formatted FormatWithResult(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Formatted formatted = FormatV(format, args);
    va_end(args);
    return formatted;
}

// A failed format is not visible here, because the text before the failure is returned as usual.
// FormatWithResult is the one to use when the -1 matters.
std::string Fmt(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Formatted formatted = FormatV(format, args);
    va_end(args);
    return formatted.text;
}

// The format is kept just for the failure message; the actual text is already computed when the
// table is built.
struct Case
{
    const char *format;
    std::string actual;
    std::string expected;
};

// Takes the expected text before the format. __VA_OPT__ drops the comma when there are no
// arguments, as for "%%".
#define CASE(expected, format, ...)                                                                          \
    Case                                                                                                     \
    {                                                                                                        \
        format, Fmt(format __VA_OPT__(, ) __VA_ARGS__), expected                                             \
    }

void ExpectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << "format: " << c.format;
}

// The C library as oracle needs the C locale's decimal point; the test runner may have set another.
class CNumericLocale
{
public:
    // The old name is copied into saved_ before the constructor body runs, since the second
    // setlocale call may invalidate the pointer returned by the first.
    CNumericLocale() : saved_(std::setlocale(LC_NUMERIC, nullptr)) { std::setlocale(LC_NUMERIC, "C"); }
    ~CNumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }

private:
    std::string saved_;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StrPrintf, IntegerConversions)
{
    // A precision switches off zero padding, so "%05.3d" of 7 gives two spaces and 007. The short
    // modifiers keep the low bits: 300 - 256 = 44 for "hh" and 70000 - 65536 = 4464 for "h". A
    // negative "*" width means left alignment, and a negative "*" precision counts as none given.
    // "#" adds its prefix to zero too.
    ExpectCases({
        CASE("   42", "%5d", 42),
        CASE("42   |", "%-5d|", 42),
        CASE("00042", "%05d", 42),
        CASE("42   ", "%-05d", 42),
        CASE("+0", "%+d", 0),
        CASE("", "%.0d", 0),
        CASE("", "%.d", 0),
        CASE("007", "%.3d", 7),
        CASE("  007", "%05.3d", 7),
        CASE("-007", "%.3d", -7),
        CASE("+042    |", "%-+8.3d|", 42),
        CASE(" 42", "% d", 42),
        CASE("+42", "%+ d", 42),
        CASE("-2147483648", "%d", INT32_MIN),
        CASE("4294967295", "%u", 0xFFFFFFFFu),
        CASE("0xff", "%#x", 255),
        CASE("0X0", "%#X", 0),
        CASE("010", "%#o", 8),
        CASE("00", "%#o", 0),
        CASE("0x00ff", "%#06x", 255),
        CASE("DEADBEEF", "%X", 0xDEADBEEFu),
        CASE("0000000000001234", "%p", reinterpret_cast<void *>(0x1234)),
        CASE("44", "%hhd", 300),
        CASE("-1", "%hhd", 255),
        CASE("255", "%hhu", -1),
        CASE("4464", "%hd", 70000),
        CASE("ffff", "%hx", -1),
        // 64-bit arguments for every 64-bit modifier on this platform
        CASE("4294967301", "%ld", 0x100000005L),
        CASE("4294967301", "%lld", 0x100000005LL),
        CASE("-9223372036854775808", "%jd", INTMAX_MIN),
        CASE("18446744073709551615", "%zu", SIZE_MAX),
        CASE("-5", "%zd", static_cast<ptrdiff_t>(-5)),
        CASE("-1234567890123", "%td", static_cast<ptrdiff_t>(-1234567890123)),
        CASE("123456789abcdef0", "%lx", 0x123456789ABCDEF0UL),
        CASE("1777777777777777777777", "%llo", UINT64_MAX),
        CASE("42", "%Ld", 42), // "L" has no effect on integers
        CASE("42   |", "%*d|", -5, 42),
        CASE("   42", "%*d", 5, 42),
        CASE("42", "%.*d", -1, 42),
        CASE("00042", "%.*d", 5, 42),
        CASE("%", "%%"),
    });
}

TEST(StrPrintf, TextAndCharacterConversions)
{
    // There is no terminator, so the precision of 2 has to stop the read before the end of the
    // array.
    const char unterminated[3] = {'x', 'y', 'z'};
    // The "0" flag pads "%c" with zeros but "%s" with spaces. "%c" keeps the low byte of its
    // argument, so 0x141 becomes 0x41, the letter A.
    ExpectCases({
        CASE("abc", "%.3s", "abcdef"),
        CASE("xy", "%.2s", unterminated),
        CASE("(null)", "%s", static_cast<const char *>(nullptr)),
        CASE("   ab|ab   |", "%5s|%-5s|", "ab", "ab"),
        CASE("   ab", "%05s", "ab"),
        CASE("    x", "%5c", 'x'),
        CASE("0000x", "%05c", 'x'),
        CASE("x    |", "%-5c|", 'x'),
        CASE("A", "%c", 0x141),
    });
}

TEST(StrPrintf, FloatingConversions)
{
    // The rows for 2.675 and 9.995 lie next to a rounding tie and pin which way the engine's
    // arithmetic goes. "%g" uses fixed style while the exponent is at least -4 and below the
    // precision, so 0.0001 stays fixed and 0.00001 does not. Infinity is padded with spaces even
    // under "0", and NaN gets no sign.
    ExpectCases({
        CASE("1.500000", "%f", 1.5),
        CASE("2.67", "%.2f", 2.675),
        CASE("0.1", "%.1f", 0.05),
        CASE("10.00", "%.2f", 9.995),
        CASE("-0.000000", "%f", -0.0),
        CASE("1.500000", "%Lf", 1.5), // "L" is accepted; the argument is a double
        CASE("3.14", "%.*f", 2, 3.14159),
        CASE("3", "%.f", 3.14159),
        CASE("3.", "%#.0f", 3.14159),
        CASE("  +3.1", "%+6.1f", 3.14159),
        CASE("-003.1", "%06.1f", -3.14159),
        CASE("3.1   |", "%-06.1f|", 3.14159),
        CASE("1.234568e+04", "%e", 12345.678),
        CASE("1.000000e+100", "%e", 1e100),
        CASE("1.000000E-100", "%E", 1e-100),
        CASE("1e+00", "%.0e", 1.0),
        CASE("1.e+00", "%#.0e", 1.0),
        CASE("1.000000e+01", "%e", 9.9999999),
        CASE("0.000000e+00", "%e", 0.0),
        CASE("0.0001", "%g", 0.0001),
        CASE("1e-05", "%g", 0.00001),
        CASE("1.23457e+08", "%g", 123456789.0),
        CASE("1.23457E+08", "%G", 123456789.0),
        CASE("100000", "%g", 100000.0),
        CASE("1e+06", "%g", 1000000.0),
        CASE("0", "%g", 0.0),
        CASE("-0", "%g", -0.0),
        CASE("1.00000", "%#g", 1.0),
        CASE("1", "%.0g", 1.2),
        CASE("1.5", "%.20g", 1.5),
        CASE("1.5", "%.40g", 1.5),
        CASE("1.5e-10", "%.20g", 1.5e-10),
        CASE("1000000", "%g", 999999.7), // the style follows the exponent before rounding
        CASE("100000000000000000000.000000", "%f", 1e20),
        CASE("0.10000000000000000000", "%.20f", 0.1),
        CASE("inf", "%f", kInf),
        CASE("+inf", "%+f", kInf),
        CASE("-inf", "%f", -kInf),
        CASE("  INF", "%05F", kInf),
        CASE("inf  |", "%-5e|", kInf),
        CASE("NAN", "%F", kNaN),
        CASE("nan", "%+f", kNaN),
        CASE("nan", "%g", -kNaN),
    });
}

TEST(StrPrintf, EngineeringNotation)
{
    // "^" keeps the exponent a multiple of three, with one to three digits before the point.
    // Rounding can move a value up a group: 999999 with two decimals would be 1000.00e+03 and so
    // becomes 1.00e+06. With "%^g" the default precision leaves up to five decimals after the
    // point, so 123456789 shows eight digits rather than six.
    ExpectCases({
        CASE("12.345000e+03", "%^e", 12345.0),
        CASE("123.450000e-06", "%^e", 0.00012345),
        CASE("1.500000e-03", "%^e", 0.0015),
        CASE("15.000000e-03", "%^e", 0.015),
        CASE("4.700000E-09", "%^E", 4.7e-9),
        CASE("0.000000e+00", "%^e", 0.0),
        CASE("-1.235e+06", "%^.3e", -1234567.0),
        CASE("1.00e+06", "%^.2e", 999999.0), // rounding carries into the next group
        CASE("10.00e+03", "%^.2e", 9999.0),  // rounding adds a digit before the point
        CASE("100.0e+03", "%^.1e", 99999.0),
        CASE("12.35e+03", "%^.2e", 12345.6), // rounds at the last digit printed
        CASE("123e+00", "%^.0e", 123.4),
        CASE("123.e+00", "%#^.0e", 123.4),
        CASE("   1.5e+03", "%^10.1e", 1500.0),
        CASE("+0001.5e+03", "%^+011.1e", 1500.0),
        CASE("123.45679e+06", "%^g", 123456789.0),
        CASE("10e+06", "%^g", 1e7),
        CASE("1.5e-06", "%^g", 1.5e-6),
        CASE("12345", "%^g", 12345.0), // fixed style is not affected
        CASE("1234.500000", "%^f", 1234.5),
        CASE("100e+306", "%^.0e", 1e308),
    });
}

TEST(StrPrintf, DigitGrouping)
{
    // Separators take up room in the width and precision. 1,234,567 is nine characters long, so a
    // zero-padded width of 12 adds three zeros and a precision of 10 adds one.
    ExpectCases({
        CASE("1,234,567", "%'d", 1234567),
        CASE("-1,234,567", "%'d", -1234567),
        CASE("123", "%'d", 123),
        CASE("1,000", "%'d", 1000),
        CASE("0", "%'d", 0),
        CASE("4,294,967,295", "%'u", 0xFFFFFFFFu),
        CASE("-9,223,372,036,854,775,808", "%'lld", INT64_MIN),
        CASE("18,446,744,073,709,551,615", "%'zu", SIZE_MAX),
        CASE("   1,234,567", "%'12d", 1234567),
        CASE("0001,234,567", "%'012d", 1234567), // padding zeros are not grouped
        CASE("01,234,567", "%'.10d", 1234567),   // the separators count towards the precision
        CASE("1,234,567   |", "%'-12d|", 1234567),
        CASE("+1,000", "%'+d", 1000),
        CASE("12d687", "%'x", 1234567), // only decimal conversions are grouped
        CASE("1234567.000000", "%'f", 1234567.0),
    });
}

TEST(StrPrintf, UnknownConversionTakesNoArgument)
{
    // An unknown conversion prints nothing, not even its width. If it consumed an argument, the
    // conversion after it would read the wrong one.
    ExpectCases({
        CASE("5", "%q%d", 5),
        CASE("ab|3", "%q%s|%5y%d", "ab", 3),
    });
}

TEST(StrPrintf, PercentNWritesNothingAndKeepsArgumentsInStep)
{
    int count = 1234;
    signed char small = 12;
    long long wide = 5678;
    // The pointer must be consumed although nothing is stored through it; otherwise "%d" would
    // read the pointer instead of the 7.
    EXPECT_EQ(Fmt("ab%ncd%d", &count, 7), "abcd7");
    EXPECT_EQ(Fmt("%hhn%lln%s", &small, &wide, "x"), "x");
    EXPECT_EQ(count, 1234);
    EXPECT_EQ(small, 12);
    EXPECT_EQ(wide, 5678);
}

TEST(StrPrintf, FormatEndingInsideConversionFails)
{
    const char *formats[] = {"abc%", "abc%-", "abc%5", "abc%5.", "abc%.3", "abc%ll", "abc%'^"};
    for (const char *format : formats) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // The result shows the failure, and the Str_snprintf call below shows that the text before
        // the open conversion is still stored and terminated. No arguments are passed, as none of
        // these conversions is complete.
        EXPECT_EQ(FormatWithResult(format).result, -1) << format;
        Str_snprintf(buffer, sizeof buffer, format);
        EXPECT_STREQ(buffer, "abc") << format;
    }
}

TEST(StrPrintf, SnprintfCutsAndTerminates)
{
    char buffer[8];
    EXPECT_EQ(Str_snprintf(buffer, sizeof buffer, "%s", "abcdefghij"), buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    // The result is the uncut length, which is how a caller can tell that text was lost;
    // Str_snprintf returns the buffer and cannot show it.
    EXPECT_EQ(FormatWithResult("%s", "abcdefghij").result, 10);

    std::memset(buffer, '#', sizeof buffer);
    // With a capacity of 0 there is no room even for the terminator, so the first byte must stay
    // as it was.
    Str_snprintf(buffer, 0, "%s", "abc");
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(Str_snprintf(nullptr, 10, "%d", 5), nullptr);
}

// One long output exercising every kind of piece, cut at every capacity.
const char *const kLongFormat = "%s|%08.3f|%'d|%-12s|%#x|%c|%^.2e|%.3s";
// Formats one fixed set of arguments into the sink that the caller has set up and puts the
// engine's count into result. The returned text is a literal, not what the engine wrote, so
// callers can compare the two.
std::string LongOutput(STR_SINK *sink, I32 *result)
{
    // A va_list can be started only inside a variadic function, and s is named in va_start because
    // it is the last fixed parameter.
    auto call = [&](STR_SINK *s, ...) {
        va_list args;
        va_start(args, s);
        *result = Str_vsnprintf(s, kLongFormat, args);
        va_end(args);
    };
    call(sink, "alpha b\xC3\xA9ta gamma", -3.14159, 1234567, "left", 0xBEEF, 'Z', 12345.6, "tail");
    return "alpha b\xC3\xA9ta gamma|-003.142|1,234,567|left        |0xbeef|Z|12.35e+03|tai";
}

TEST(StrPrintf, ByteSinkHoldsTerminatedPrefixAtEveryCapacity)
{
    STR_SINK measure = {};
    I32 result = 0;
    const std::string full = LongOutput(&measure, &result);
    ASSERT_EQ(result, static_cast<I32>(full.size()));

    // The range covers both sides of the exact fit: a capacity equal to the text length still
    // loses one character to the terminator, and one more holds everything.
    for (I32 capacity = 0; capacity <= static_cast<I32>(full.size()) + 2; ++capacity) {
        // The eight spare bytes make an overrun land on the fill pattern instead of outside the
        // vector.
        std::vector<char> buffer(full.size() + 8, '#');
        STR_SINK sink = {};
        sink.Capacity = capacity;
        sink.Buffer = buffer.data();
        LongOutput(&sink, &result);
        EXPECT_EQ(result, static_cast<I32>(full.size())) << "capacity " << capacity;
        // Capacity 5 keeps four characters. Capacity 0 is handled apart, since -1 converted to
        // size_t would be huge and min would pick the full length.
        const size_t kept = capacity == 0 ? 0 : std::min<size_t>(capacity - 1, full.size());
        if (capacity > 0) {
            EXPECT_EQ(std::string(buffer.data()), full.substr(0, kept)) << "capacity " << capacity;
        }
        // Starts at the capacity itself, so for capacity 0 the whole buffer must be untouched.
        for (size_t i = capacity; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << "written past capacity " << capacity;
    }
}

TEST(StrPrintf, WideSinkHoldsTerminatedPrefixAtEveryCapacity)
{
    STR_SINK measure = {};
    I32 result = 0;
    const std::string full = LongOutput(&measure, &result);

    for (I32 capacity = 0; capacity <= static_cast<I32>(full.size()) + 2; ++capacity) {
        std::vector<U16> buffer(full.size() + 8, 0xBEEF);
        STR_SINK sink = {};
        sink.Capacity = capacity;
        sink.WideBuffer = buffer.data();
        LongOutput(&sink, &result);
        EXPECT_EQ(result, static_cast<I32>(full.size()));
        if (capacity > 0) {
            const size_t kept = std::min<size_t>(capacity - 1, full.size());
            // One byte becomes one 16-bit unit without decoding, so the two-byte UTF-8 letter
            // fills two units. The cast to unsigned char keeps 0xC3 from turning negative where
            // char is signed.
            for (size_t i = 0; i < kept; ++i)
                ASSERT_EQ(buffer[i], static_cast<unsigned char>(full[i]))
                    << "capacity " << capacity << " at " << i;
            EXPECT_EQ(buffer[kept], 0) << "capacity " << capacity; // also when the output is short
        }
        for (size_t i = capacity; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xBEEF) << "written past capacity " << capacity;
    }
}

// The sink must stay the first member, because CollectChar receives a pointer to it and casts that
// back to the whole object.
struct CollectingSink
{
    STR_SINK sink = {};
    std::string text;
};

void CollectChar(int c, STR_SINK *sink)
{
    reinterpret_cast<CollectingSink *>(sink)->text.push_back(static_cast<char>(c));
}

TEST(StrPrintf, CallbackAndMeasuringSinks)
{
    // With no target set and a capacity of 0, the engine only counts, which gives the length that
    // the other sinks must report too.
    STR_SINK measure = {};
    I32 result = 0;
    const std::string full = LongOutput(&measure, &result);
    EXPECT_EQ(measure.Length, static_cast<I32>(full.size()));

    const I32 capacities[] = {0,   1, 5, static_cast<I32>(full.size()) - 1, static_cast<I32>(full.size()),
                              1000};
    for (I32 capacity : capacities) {
        CollectingSink collecting;
        collecting.sink.Capacity = capacity;
        collecting.sink.PutChar = CollectChar;
        LongOutput(&collecting.sink, &result);
        EXPECT_EQ(result, static_cast<I32>(full.size()));
        // A callback gets no terminator, so the capacity counts characters alone: 5 passes on five
        // characters, where a byte sink would keep four.
        EXPECT_EQ(collecting.text, full.substr(0, std::min<size_t>(capacity, full.size())))
            << "capacity " << capacity;
    }

    // A capacity without a buffer or callback must still just measure, not write through a null
    // pointer.
    STR_SINK large = {};
    large.Capacity = 1000;
    LongOutput(&large, &result);
    EXPECT_EQ(result, static_cast<I32>(full.size()));
}

TEST(StrPrintf, PutCharsPutsCountTimes)
{
    char buffer[8];
    STR_SINK sink = {};
    sink.Capacity = sizeof buffer;
    sink.Buffer = buffer;
    // Zero and negative counts put nothing and leave Length alone.
    Str_PutChars('x', 0, &sink);
    Str_PutChars('x', -3, &sink);
    EXPECT_EQ(sink.Length, 0);
    Str_PutChars('x', 3, &sink);
    Str_PutChars('y', 10, &sink);
    // Length grows by the full counts, 3 + 10 = 13, although only seven characters and the
    // terminator fit.
    EXPECT_EQ(sink.Length, 13);
    EXPECT_EQ(std::string(buffer, 7), "xxxyyyy");
    EXPECT_EQ(buffer[7], 0);
}

TEST(StrPrintf, Pow10)
{
    // Powers up to 10^22 are exact in a double and can be compared for equality. Larger ones may
    // be off in the last places, so they use EXPECT_DOUBLE_EQ, which tolerates a few units there.
    EXPECT_EQ(Str_Pow10(0), 1.0);
    EXPECT_EQ(Str_Pow10(1), 10.0);
    EXPECT_EQ(Str_Pow10(22), 1e22);
    EXPECT_EQ(Str_Pow10(-1), 1.0 / 10.0);
    EXPECT_DOUBLE_EQ(Str_Pow10(100), 1e100);
    EXPECT_DOUBLE_EQ(Str_Pow10(-100), 1e-100);
    EXPECT_DOUBLE_EQ(Str_Pow10(308), 1e308);
    EXPECT_TRUE(std::isinf(Str_Pow10(309)));
    EXPECT_TRUE(std::isinf(Str_Pow10(511)));
    EXPECT_TRUE(std::isinf(Str_Pow10(512)));
    EXPECT_TRUE(std::isinf(Str_Pow10(INT32_MAX)));
    EXPECT_EQ(Str_Pow10(-512), 0.0);
    // INT32_MIN has no positive counterpart in 32 bits, so this covers an exponent whose sign
    // cannot simply be flipped.
    EXPECT_EQ(Str_Pow10(INT32_MIN), 0.0);
}

// Huge widths and precisions cost only what fits; Length stops at INT32_MAX.
TEST(StrPrintf, HugeWidthsAndPrecisionsStayCheap)
{
    char buffer[16];
    STR_SINK sink = {};
    sink.Capacity = sizeof buffer;
    sink.Buffer = buffer;
    // The same sink serves each call without being reset. The expected results start again from
    // zero, so Str_vsnprintf must restart Length itself.
    auto run = [&](const char *format, ...) {
        va_list args;
        va_start(args, format);
        const I32 result = Str_vsnprintf(&sink, format, args);
        va_end(args);
        return result;
    };
    EXPECT_EQ(run("%2147483647d", 1), INT32_MAX);
    EXPECT_STREQ(buffer, "               ");
    // The two fields add up to almost 2^32 characters; the count has to stop at the limit instead
    // of wrapping to a negative number.
    EXPECT_EQ(run("%2147483647d%2147483647d", 1, 2), INT32_MAX);
    EXPECT_EQ(run("%.2147483647d", 1), INT32_MAX);
    EXPECT_STREQ(buffer, "000000000000000");
    EXPECT_EQ(run("%*s", INT32_MAX, "x"), INT32_MAX);
    // INT32_MIN + 1 is the most negative width that can still be negated, and its size is exactly
    // INT32_MAX.
    EXPECT_EQ(run("%-*s", INT32_MIN + 1, "x"), INT32_MAX);
    EXPECT_EQ(run("%99999999999d", 7), 1); // an overflowing width counts as 0
    EXPECT_STREQ(buffer, "7");
    // Unlike an overflowing width, an overflowing precision is not dropped but fills up to the
    // limit.
    EXPECT_EQ(run("%.99999999999d", 7), INT32_MAX);

    EXPECT_EQ(run("%.2147483647f", 1.5), INT32_MAX);
    EXPECT_STREQ(buffer, "1.5000000000000");
    EXPECT_EQ(run("%.2147483647e", 1.5), INT32_MAX);
    EXPECT_STREQ(buffer, "1.5000000000000");
    // "%g" removes trailing zeros, so the huge precision leaves three characters.
    EXPECT_EQ(run("%.2147483647g", 1.5), 3);
    EXPECT_STREQ(buffer, "1.5");
    // One digit, the point and 600 decimals make 602. In "e" style the exponent adds four
    // characters for e+00, giving 606, or five for e-324, giving 607.
    EXPECT_EQ(run("%.600f", 1.0), 602);
    EXPECT_EQ(run("%.600e", 1.0), 606);
    EXPECT_EQ(run("%.600e", 5e-324), 607);
    EXPECT_STREQ(buffer, "4.9406564584124");
    EXPECT_EQ(run("%.600f", 5e-324), 602);
    EXPECT_STREQ(buffer, "0.0000000000000");

    // The largest value: 17 digits from the value, then zeros.
    const std::string largest = Fmt("%f", DBL_MAX);
    // 309 digits before the point, the point and six decimals.
    EXPECT_EQ(largest.size(), 316u);
    EXPECT_EQ(largest.substr(0, 16), "1797693134862315");
}

// Subnormal and extreme values, where the scaling powers of ten leave the range of a double.
TEST(StrPrintf, ExtremeValuesAgreeWithCLibrary)
{
    const double values[] = {5e-324, 3e-320, 1e-310, DBL_MIN, 2.5e-300, 1e-290, 1e300, DBL_MAX, -DBL_MAX};
    const char *formats[] = {"%e", "%.3E", "%.10e", "%g", "%.10g", "%f", "%.2f"};
    const CNumericLocale cLocale;
    for (double value : values) {
        for (const char *format : formats) {
            // The conversion letter is the last character of these formats, which makes this test
            // enough to find the fixed style.
            if (format[std::strlen(format) - 1] == 'f' && std::fabs(value) > 1e16)
                continue; // beyond 17 digits the engine prints zeros
            char expected[512];
            std::snprintf(expected, sizeof expected, format, value);
            EXPECT_EQ(Fmt(format, value), expected) << format << " of " << value;
        }
    }
}

TEST(StrPrintf, IgnoresLocale)
{
    const char *current = std::setlocale(LC_ALL, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_FAIL() << "de_DE.UTF-8 locale not generated";
    char library[32];
    // Serves as a control: if the library printed a point here, the engine's point would prove
    // nothing about locales.
    std::snprintf(library, sizeof library, "%.1f", 1.5);
    const std::string decimal = Fmt("%.1f|%e|%g|%'d", 1.5, 1.5, 0.25, 1234567);
    // Put back before the checks, so that a failed one cannot leave the German locale to later
    // tests. The early exit above needs no such step, because a failed setlocale changes nothing.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(library, "1,5"); // the locale is really in force
    EXPECT_EQ(decimal, "1.5|1.500000e+00|0.25|1,234,567");
}

TEST(StrPrintf, CheckedMacroFormatsAndEvaluatesArgumentsOnce)
{
    char buffer[16];
    int calls = 0;
    // A macro that expanded an argument twice would leave calls at 2.
    EXPECT_EQ(STR_SNPRINTF_CHECKED(buffer, sizeof buffer, "%d-%s", ++calls, "x"), buffer);
    EXPECT_STREQ(buffer, "1-x");
    EXPECT_EQ(calls, 1);
}

// ---- agreement with the C library on random conversions ----

class RandomFormats
{
public:
    explicit RandomFormats(unsigned seed) : random_(seed) {}

    // Gives 0 to n - 1, so n must be above zero.
    int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    // The generator gives 32 bits at a time, so two draws are joined for 64.
    U64 Bits() { return (static_cast<U64>(random_()) << 32) ^ random_(); }

    // "%" with random flags, width and precision.
    std::string Spec(const char *flagSet, int maxPrecision, bool *hasPrecision, int *precision)
    {
        std::string spec = "%";
        for (const char *flag = flagSet; *flag != 0; ++flag) {
            if (Chance(25))
                spec += *flag;
        }
        // The width is 0 to 25. A drawn 0 reads as the "0" flag in the finished format, which is
        // why CompareRandomInteger looks for flags in the text itself.
        if (Chance(60))
            spec += std::to_string(Below(26));
        *hasPrecision = Chance(60);
        *precision = -1;
        // Without a drawn precision the caller sees -1 and must apply the conversion's own
        // default.
        if (*hasPrecision) {
            *precision = Below(maxPrecision + 1);
            spec += "." + std::to_string(*precision);
        }
        return spec;
    }

    I64 Integer()
    {
        switch (Below(4)) {
        case 0:
            return Below(2001) - 1000;
        // The values lie at or next to the limits of the 8, 16, 32 and 64-bit types. The index
        // range must match the 16 entries.
        case 1: {
            const I64 edges[] = {0,          1,         -1,        127,          128,       255,
                                 256,        32767,     65535,     65536,        INT32_MAX, INT32_MIN,
                                 UINT32_MAX, INT64_MAX, INT64_MIN, 0x100000000LL};
            return edges[Below(16)];
        }
        // Shifting by 0 to 63 places spreads the values over small and large magnitudes; plain
        // 64-bit draws would nearly always be huge.
        case 2:
            return static_cast<I64>(Bits() >> Below(64));
        default:
            return static_cast<I64>(Bits());
        }
    }

    // A decimal number of up to 13 digits whose last digit is neither 0 nor 5, so
    // it never lies on or near a rounding tie.
    double ShortDecimal(int minExponent, int maxExponent)
    {
        // The text is a whole number scaled by an exponent: the digits 427 with a leading exponent
        // of 5 become 427e3, which is 4.27e5. Having no decimal point, it reads alike in any
        // locale.
        const int digits = 1 + Below(13);
        std::string text;
        for (int i = 0; i + 1 < digits; ++i)
            text += static_cast<char>('0' + (i == 0 ? 1 + Below(9) : Below(10)));
        text += "12346789"[Below(8)];
        const int exponent = minExponent + Below(maxExponent - minExponent + 1); // of the leading digit
        text += "e" + std::to_string(exponent - (digits - 1));
        const double value = std::strtod(text.c_str(), nullptr);
        return Chance(50) ? -value : value;
    }

    double AnyFinite()
    {
        // Only bit patterns for infinity and NaN are drawn again. They are one in 2048, so the
        // loop ends soon.
        for (;;) {
            double value;
            const U64 bits = Bits();
            std::memcpy(&value, &bits, sizeof value);
            if (std::isfinite(value))
                return value;
        }
    }

private:
    std::mt19937 random_;
};

// Decimal digits of |value| (41 significant) and its decimal exponent, from the C library.
void ExactDigits(double value, std::string *digits, int *exponent)
{
    char text[80];
    // The text is one digit, the point, 40 digits and the exponent, which is why the copy below
    // skips the second character.
    std::snprintf(text, sizeof text, "%.40e", std::fabs(value));
    *digits = std::string(1, text[0]) + std::string(text + 2, 40);
    *exponent = std::atoi(std::strchr(text, 'e') + 1);
}

// True when the digits after significant position `kept` lie within 1e-4 of a
// half unit: double arithmetic may round such values either way.
bool NearTie(const std::string &digits, int kept)
{
    // A negative count means the value is too small to reach even the first digit after the last
    // printed place, so it rounds to zero with no tie possible.
    if (kept < 0)
        return false;
    // Takes eight digits, so half a unit is 50000000: a tail of 50001234 is 1234 away and counts
    // as a tie, while 50020000 does not. Positions past the known digits are filled with zeros.
    std::string tail = kept < static_cast<int>(digits.size()) ? digits.substr(kept, 8) : "";
    tail.resize(8, '0');
    const long distance = std::labs(std::atol(tail.c_str()) - 50000000L);
    return distance < 10000;
}

// Running totals for the random test. A failed case counts as compared too, and only the first 20
// failures are printed.
struct Agreement
{
    int compared = 0;
    int skipped = 0;
    int failures = 0;

    // T must be the type that the conversion expects, since the value goes through variadic calls
    // on both sides. The generated widths and values keep the output well below 256 characters.
    template <typename T> void Compare(const std::string &format, T value, const std::string &shown)
    {
        char expected[256];
        char actual[256];
        const int expectedLength = std::snprintf(expected, sizeof expected, format.c_str(), value);
        STR_SINK sink = {};
        sink.Capacity = sizeof actual;
        sink.Buffer = actual;
        const I32 actualLength = Str_vsnprintfCall(&sink, format.c_str(), value);
        ++compared;
        // The lengths are compared first, so memcmp runs only when both sides report the same
        // number of characters.
        if (expectedLength == actualLength &&
            std::memcmp(expected, actual, static_cast<size_t>(expectedLength)) == 0)
            return;
        if (++failures <= 20) {
            ADD_FAILURE() << "format \"" << format << "\" value " << shown << ": C library \"" << expected
                          << "\" (" << expectedLength << "), engine \"" << actual << "\" (" << actualLength
                          << ")";
        }
    }

    static I32 Str_vsnprintfCall(STR_SINK *sink, const char *format, ...)
    {
        va_list args;
        va_start(args, format);
        const I32 result = Str_vsnprintf(sink, format, args);
        va_end(args);
        return result;
    }
};

// Draws one conversion for whole numbers, characters or text and either compares it once or counts
// it as skipped. "c" and "s" draw their own values and return early; the rest get a length
// modifier and a value cast to match it.
void CompareRandomInteger(RandomFormats &random, Agreement &agreement)
{
    const char conversion = "diuxXocs"[random.Below(8)];
    bool hasPrecision = false;
    int precision = -1;
    std::string format = random.Spec("-+ #0", 12, &hasPrecision, &precision);

    if (conversion == 'c') {
        // Starts at 1, so no zero byte can cut short the text in a failure message.
        const int value = 1 + random.Below(255);
        format += 'c';
        // Collects the characters between "%" and the first one that is not a flag. "-" overrides
        // "0", so formats with both can still be compared.
        const std::string flags = format.substr(1, format.find_first_not_of("-+ #0", 1) - 1);
        if (flags.find('0') != std::string::npos && flags.find('-') == std::string::npos) {
            ++agreement.skipped; // "0" pads %c with zeros here, with spaces in the C library
            return;
        }
        agreement.Compare(format, value, std::to_string(value));
        return;
    }
    if (conversion == 's') {
        // A precision counts bytes, so the last text may be cut inside its two-byte letter on both
        // sides.
        const char *texts[] = {"", "a", "hello", "The quick brown fox", "caf\xC3\xA9"};
        const char *text = texts[random.Below(5)];
        agreement.Compare(format + 's', text, std::string("\"") + text + "\"");
        return;
    }

    const char *modifiers[] = {"", "hh", "h", "l", "ll", "z"};
    const std::string modifier = modifiers[random.Below(6)];
    format += modifier + conversion;
    const I64 value = random.Integer();
    const std::string shown = std::to_string(value);

    const bool isSigned = conversion == 'd' || conversion == 'i';
    // Works out the number that is left after the modifier narrows the value. 256 with "hh"
    // becomes 0, so it has to fall under the skip for zero below.
    U64 masked = static_cast<U64>(value);
    if (modifier == "hh")
        masked &= 0xFF;
    else if (modifier == "h")
        masked &= 0xFFFF;
    else if (modifier.empty())
        masked &= 0xFFFFFFFF;
    // As an example, the C library prints "%#x" of 0 as 0, while the engine prints 0x0.
    if (!isSigned && format.find('#') != std::string::npos &&
        (masked == 0 || (conversion == 'o' && hasPrecision))) {
        ++agreement.skipped; // "#" always adds its prefix, also to 0 and to zero-filled octal
        return;
    }

    // The cast must fit the modifier, because a variadic call does not convert the argument to
    // what the format asks for. "hh" and "h" take the int branch, as smaller types are promoted to
    // int anyway.
    if (modifier == "l")
        isSigned ? agreement.Compare(format, static_cast<long>(value), shown)
                 : agreement.Compare(format, static_cast<unsigned long>(value), shown);
    else if (modifier == "ll")
        isSigned ? agreement.Compare(format, static_cast<long long>(value), shown)
                 : agreement.Compare(format, static_cast<unsigned long long>(value), shown);
    else if (modifier == "z")
        isSigned ? agreement.Compare(format, static_cast<ptrdiff_t>(value), shown)
                 : agreement.Compare(format, static_cast<size_t>(value), shown);
    else
        isSigned ? agreement.Compare(format, static_cast<int>(value), shown)
                 : agreement.Compare(format, static_cast<unsigned>(value), shown);
}

// Draws a floating conversion and a value, then leaves out the cases where rounding could make the
// two sides differ for known reasons. The tests before Compare work on the value's decimal digits
// from the C library.
void CompareRandomFloating(RandomFormats &random, Agreement &agreement)
{
    const char conversion = "eEfFgG"[random.Below(6)];
    // Setting this bit turns an ASCII capital into its small letter, so "E" and "e" share the same
    // branches.
    const char style = static_cast<char>(conversion | 0x20);
    bool hasPrecision = false;
    int precision = -1;
    const std::string format = random.Spec("-+ #0", 10, &hasPrecision, &precision) + conversion;
    if (!hasPrecision)
        precision = 6;

    double value = 0;
    const int source = random.Below(100);
    // About one case in twenty uses a special value. Fixed style otherwise gets limited exponents:
    // with precision 10 the largest is 4, so five digits before the point and ten after it make
    // 15. The other styles mostly use short decimals over a wide range, and sometimes any finite
    // bit pattern.
    if (source < 5) {
        const double specials[] = {0.0, -0.0, 1.0, -1.0, 10.0, 100.0, 1e6, 1e-5, 0.1, 1e15};
        value = specials[random.Below(10)];
    } else if (style == 'f') {
        // At most 15 significant digits printed: what a double resolves.
        value = random.ShortDecimal(-20, 14 - precision);
    } else if (source < 80) {
        value = random.ShortDecimal(-300, 300);
    } else {
        value = random.AnyFinite();
    }

    char shown[40];
    // Seventeen significant digits are enough to identify a double exactly in a failure message.
    std::snprintf(shown, sizeof shown, "%.17g", value);
    std::string digits;
    int exponent = 0;
    ExactDigits(value, &digits, &exponent);
    if (value != 0) {
        // Counts the significant digits that will be printed. For 123.45 with "%.1f" the exponent
        // is 2, so 2 + 1 + 1 = 4 digits remain and the tie check starts at the fifth. A "%g"
        // precision of 0 counts as 1.
        const int significant = style == 'e'   ? precision + 1
                                : style == 'f' ? exponent + 1 + precision
                                               : (precision == 0 ? 1 : precision);
        if (NearTie(digits, significant)) {
            ++agreement.skipped;
            return;
        }
        if (style == 'g') {
            // Rounding may carry into the next decade, where the C library picks the
            // other style or, with "#", one decimal less; the engine decides on the
            // unrounded exponent.
            char rounded[64];
            // Rounds to the same number of digits as "%g" to find the exponent the C library
            // decides on. 999999.7 at six digits has exponent 5 before rounding and 6 after it.
            std::snprintf(rounded, sizeof rounded, "%.*e", significant - 1, value);
            const int roundedExponent = std::atoi(std::strchr(rounded, 'e') + 1);
            const bool engineFixed = exponent < significant && exponent >= -4;
            const bool libraryFixed = roundedExponent < significant && roundedExponent >= -4;
            const bool alternate = format.find('#') != std::string::npos;
            // For 999999.7 the engine stays fixed because 5 < 6, while the library switches style
            // because 6 is not. With "#" trailing zeros are kept, so a carry inside fixed style
            // already changes the number of decimals.
            if (engineFixed != libraryFixed || (engineFixed && alternate && roundedExponent != exponent)) {
                ++agreement.skipped;
                return;
            }
        }
    }
    agreement.Compare(format, value, shown);
}

TEST(StrPrintf, AgreesWithCLibraryOnRandomConversions)
{
    const CNumericLocale cLocale;
    // The fixed seed lets a failing run be repeated with the same draws.
    RandomFormats random(20261213);
    Agreement agreement;
    for (int i = 0; i < 10000; ++i) {
        if (random.Chance(50))
            CompareRandomInteger(random, agreement);
        else
            CompareRandomFloating(random, agreement);
    }
    EXPECT_EQ(agreement.failures, 0);
    // Each round ends in exactly one comparison or one skip, so the two counts add up to 10000 and
    // these limits move together. A new skip rule that is too broad shows up here.
    EXPECT_LT(agreement.skipped, 500) << "too few cases compared";
    EXPECT_GT(agreement.compared, 9500);
}

} // namespace
