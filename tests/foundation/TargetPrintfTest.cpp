/*
 * Runs the formatter that reads a printf format and its arguments out of target memory, here an
 * image held by the test, once for each byte order. A test usually writes arguments into the image
 * with Args, puts texts there with WriteText and lets Format run the conversion and return the
 * output. Tests of the sink or of error codes call TargetPrintf_Format themselves. The formatter
 * takes its settings from the globals TargetPrintf_Config and TargetPrintf_Source, so a test
 * changes its behaviour by writing to them. Expected texts are literals or come from the host's
 * snprintf.
 */
#include "foundation/TargetPrintf.h"
#include "common/TargetPrintfImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace target_printf_image;

// The parameter is true for a big-endian target. Expected texts are mostly the same for both
// orders, since the byte order of the image must not show in the output.
class TargetPrintfTest : public ::testing::TestWithParam<bool>
{
protected:
    // A new writer starts at the beginning of the argument area, so a test calls this again before
    // each Format that needs fresh arguments.
    ArgWriter Args() { return m_printf.Args(); }
    void WriteText(U64 address, const std::string &text) { m_printf.WriteText(address, text); }
    // The optional result receives the formatter's return value, which is the number of characters
    // produced when it succeeds.
    std::string Format(const std::string &format, I32 *result = nullptr)
    {
        return m_printf.Format(format, result);
    }

    CTargetPrintfImage m_printf{GetParam()};
    // Refers into m_printf, which therefore has to be declared, and so constructed, before it.
    TargetImage &m_image = m_printf.Image;
};

INSTANTIATE_TEST_SUITE_P(ByteOrder, TargetPrintfTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("BigEndian") : std::string("LittleEndian");
                         });

TEST_P(TargetPrintfTest, IntegerConversionsOfOneValue)
{
    // Each conversion takes a slot of its own, so the value is written four times. The bits of
    // 0xFFFFFFFE are -2 as a signed number.
    Args().Int(0xFFFFFFFE).Int(0xFFFFFFFE).Int(0xFFFFFFFE).Int(0xFFFFFFFE);
    EXPECT_EQ(Format("%d %u %x %#X"), "-2 4294967294 fffffffe 0XFFFFFFFE");
}

TEST_P(TargetPrintfTest, IntegerBytesFollowTheTargetOrder)
{
    // The same four bytes 00 00 01 00 are 256 on a big-endian target, 65536 on a little-endian one.
    const U8 slot[] = {0x00, 0x00, 0x01, 0x00};
    // The bytes are copied into the image directly, without the argument writer, so the same
    // memory is read under both orders.
    std::memcpy(m_image.bytes.data() + (kArgsAddress - TargetImage::kBase), slot, 4);
    EXPECT_EQ(Format("%d"), GetParam() ? "256" : "65536");
}

TEST_P(TargetPrintfTest, LongLongIsReadFromAnEightByteSlot)
{
    // The int after the long long is the real check: it comes out right only if the reader skips
    // the same padding as the writer and moves on by eight bytes.
    Args().Int(7).LongLong(0x123456789ABCDEF0ull).Int(9);
    EXPECT_EQ(Format("%d %llx %d"), "7 123456789abcdef0 9");
    Args().Int(1).LongLong(U64(-5)).Int(2);
    EXPECT_EQ(Format("%d %lld %d"), "1 -5 2");
}

TEST_P(TargetPrintfTest, PaddingSignsAndPointer)
{
    struct Case
    {
        const char *format;
        U32 value;
        const char *expected;
    };
    // The bar after a left-aligned field makes the trailing spaces visible. A pointer is printed
    // here with four hex digits and no prefix.
    const Case cases[] = {
        {"%5d", 42, "   42"}, {"%-5d|", 42, "42   |"}, {"%05d", 42, "00042"},
        {"%+d", 5, "+5"},     {"%x", 0, "0"},          {"%p", 0x20, "0020"},
    };
    for (const Case &c : cases) {
        Args().Int(c.value);
        EXPECT_EQ(Format(c.format), c.expected) << c.format;
    }
}

// The integer conversions agree with the C library for every flag, width and
// precision a target program commonly uses.
TEST_P(TargetPrintfTest, IntegersMatchTheCLibrary)
{
    const char *formats[] = {"%d",    "%5d",     "%-6d|", "%05d",   "%+d",   "% d",  "%.3d",
                             "%8.4d", "%-8.4d|", "%+06d", "%u",     "%10u",  "%x",   "%08X",
                             "%#x",   "%#010x",  "%o",    "%#o",    "%i",    "%hd",  "%hu",
                             "%hhd",  "%hhu",    "%hx",   "%-+7d|", "% 05d", "%.1d", "%3.5x"};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int before
    // the minus is applied. 0x12348765 tests narrowing: %hd keeps 0x8765, which is -30875, and
    // %hhd keeps 0x65, which is 101. In the same way 200 becomes -56 under %hhd.
    const I32 values[] = {1, 42, -42, 7, -1, 12345678, -2147483647 - 1, 2147483647, 0x12348765, 200, -200};
    for (const char *format : formats) {
        for (I32 value : values) {
            Args().Int(static_cast<U32>(value));
            char expected[128];
            std::snprintf(expected, sizeof expected, format, value);
            EXPECT_EQ(Format(format), expected) << format << " of " << value;
        }
    }
}

TEST_P(TargetPrintfTest, SmallIntegersAreReadFromThePromotedInt)
{
    // A char or short passed through "..." occupies a whole int slot; on a big-endian
    // target its bytes are the slot's last ones.
    Args().Int(static_cast<U32>(-2)).Int(static_cast<U32>(-56)).Int('A').Int(0x1234FFFE);
    EXPECT_EQ(Format("%hd %hhd %c %hd"), "-2 -56 A -2");
    // Both numbers are above the signed limit of their size, so they would turn negative if the
    // unsigned forms extended the sign.
    Args().Int(200).Int(40000);
    EXPECT_EQ(Format("%hhu %hu"), "200 40000");
}

TEST_P(TargetPrintfTest, StarWidthAndPrecisionAreIntArguments)
{
    // The arguments are taken in the order width, precision, value. The negative width -4 means
    // left-aligned in four columns, so 7 is followed by three spaces.
    Args().Int(6).Int(3).Int(42).Int(static_cast<U32>(-4)).Int(7);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%*.*d|%*d|", 6, 3, 42, -4, 7);
    EXPECT_EQ(Format("%*.*d|%*d|"), expected);
}

TEST_P(TargetPrintfTest, Texts)
{
    WriteText(kTextAddress, "hello");
    WriteText(kTextAddress + 0x100, "ab\tcd");
    // A null pointer prints as (NULL), and the tab ends the second text because the printable-only
    // flag is on. A precision of 0 counts as no limit here, whereas the C library would print
    // nothing for %.0s.
    Args().Pointer(0).Pointer(kTextAddress + 0x100).Pointer(kTextAddress).Pointer(kTextAddress);
    EXPECT_EQ(Format("%s|%s|%.3s|%.0s"), "(NULL)|ab|hel|hello");

    Args().Pointer(kTextAddress).Pointer(kTextAddress).Pointer(kTextAddress).Pointer(kTextAddress);
    char expected[64];
    // Width pads but does not cut, so %3s still prints the whole word, while %8.3s cuts to "hel"
    // and then pads to eight columns.
    std::snprintf(expected, sizeof expected, "%8s|%-8s|%3s|%8.3s|", "hello", "hello", "hello", "hello");
    EXPECT_EQ(Format("%8s|%-8s|%3s|%8.3s|"), expected);

    // Without the printable-only flag the tab is part of the text.
    TargetPrintf_Source.Flags &= ~TARGET_PRINTF_PRINTABLE_ONLY;
    Args().Pointer(kTextAddress + 0x100);
    EXPECT_EQ(Format("%s"), "ab\tcd");
}

TEST_P(TargetPrintfTest, TextLongerThanTheBlockAndTheLimit)
{
    const std::string text(1500, 'x');
    WriteText(kTextAddress, text);
    Args().Pointer(kTextAddress);
    EXPECT_EQ(Format("%s"), text);
    // The limit applies without a precision in the format: 600 of the 1500 characters are printed.
    TargetPrintf_Source.MaxStringLength = 600;
    Args().Pointer(kTextAddress);
    EXPECT_EQ(Format("%s"), std::string(600, 'x'));
}

TEST_P(TargetPrintfTest, FloatsGoThroughTheHostEngine)
{
    Args().Double(3.14159).Double(-2.5).Double(1234.5).Double(0.000125);
    EXPECT_EQ(Format("%8.3f|%-7.1f|%+e|%g"), "   3.142|-2.5   |+1.234500e+03|0.000125");

    // A floating argument needs at least 5 bytes; smaller ones still take their slot.
    TargetPrintf_Config.DoubleSize = 4;
    // 0x3F800000 is 1.0 as a four-byte float, but an argument of this size prints nothing. The 5
    // shows that its slot was still passed over.
    Args().Int(0x3F800000).Int(5);
    EXPECT_EQ(Format("[%f] %d"), "[] 5");
}

TEST_P(TargetPrintfTest, UnknownConversionsAndPercent)
{
    // An unknown conversion is copied as it stands and takes no argument, so the single value is
    // left for %d.
    Args().Int(3);
    EXPECT_EQ(Format("%k 100%% %d"), "%k 100% 3");
}

TEST_P(TargetPrintfTest, FormatSpanningSeveralBlocks)
{
    std::string format;
    for (int i = 0; i < 20; ++i)
        format += "item %d; ";
    // One writer is kept for the whole loop so that the arguments follow each other; calling Args
    // each time would start over.
    ArgWriter args = Args();
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        args.Int(static_cast<U32>(i * 11));
        expected += "item " + std::to_string(i * 11) + "; ";
    }
    // The format has 20 * 9 = 180 characters, which is more than two blocks of 64.
    ASSERT_GT(format.size(), 64u * 2);
    EXPECT_EQ(Format(format), expected);
}

TEST_P(TargetPrintfTest, FailedArgumentReadSkipsOnlyThatConversion)
{
    WriteText(kFormatAddress, "a%db%sc");
    U8 buffer[64] = {};
    TARGET_PRINTF_SINK sink = {buffer, sizeof buffer, 0, 0, CollectFlush};
    // The argument list lies outside the image: both conversions print nothing.
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, TargetImage::kBase + 0x20000), 3);
    EXPECT_EQ(g_flushed, "abc");
}

TEST_P(TargetPrintfTest, SinkWithoutFlushKeepsTheStartAndCountsAll)
{
    WriteText(kFormatAddress, "0123456789");
    U8 buffer[6];
    // The filler makes a missing terminator visible, because the text comparison would then run
    // into a # character.
    std::memset(buffer, '#', sizeof buffer);
    TARGET_PRINTF_SINK sink = {buffer, sizeof buffer, 0, 0, nullptr};
    // The return value counts the ten characters of the full output, while the sink keeps five, as
    // one of its six bytes is needed for the terminating zero.
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), 10);
    EXPECT_EQ(sink.Length, 5);
    EXPECT_STREQ(reinterpret_cast<const char *>(buffer), "01234");
}

TEST_P(TargetPrintfTest, SmallSinkFlushesEveryFill)
{
    WriteText(kFormatAddress, "the quick brown fox");
    U8 buffer[4] = {};
    TARGET_PRINTF_SINK sink = {buffer, sizeof buffer, 0, 0, CollectFlush};
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), 19);
    EXPECT_EQ(g_flushed, "the quick brown fox");
    // Nothing is left in the buffer at the end, so the last incomplete piece was flushed too.
    EXPECT_EQ(sink.Length, 0);
}

TEST_P(TargetPrintfTest, ConfigurationAndSinkErrors)
{
    WriteText(kFormatAddress, "x");
    U8 buffer[16] = {};
    // A buffer of one byte is refused, as is a null buffer below. The sink is then made valid, so
    // the later error codes come from the configuration or the source.
    TARGET_PRINTF_SINK sink = {buffer, 1, 0, 0, nullptr};
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), TARGET_PRINTF_FAILED);
    sink = {nullptr, 16, 0, 0, nullptr};
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), TARGET_PRINTF_FAILED);
    sink = {buffer, 16, 0, 0, nullptr};

    // Each bad setting is put right before the next is tried, so a return code belongs to one
    // cause.
    TargetPrintf_Config.LongSize = 9;
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), TARGET_PRINTF_BAD_CONFIG);
    TargetPrintf_Config.LongSize = 0; // takes its default
    TargetPrintf_Config.AlignArg = nullptr;
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), TARGET_PRINTF_BAD_CONFIG);
    TargetPrintf_Config.AlignArg = TargetPrintf_AlignArg;
    TargetPrintf_Source.ReadMem = nullptr;
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), TARGET_PRINTF_NO_READER);
    TargetPrintf_Source.ReadMem = ReadImage;

    // A format outside target memory cannot be read.
    EXPECT_EQ(TargetPrintf_Format(&sink, 0x1000, kArgsAddress), TARGET_PRINTF_FAILED);
    // The same sink and settings work again after the errors, with one character printed for the
    // format "x".
    EXPECT_EQ(TargetPrintf_Format(&sink, kFormatAddress, kArgsAddress), 1);
}

// Formats a hostile target can send end with bounded output (and bounded reads, so they end).
TEST_P(TargetPrintfTest, HostileFormatsEndWithinBounds)
{
    // A format without an end: memory that never holds a 0.
    m_image.endlessFrom = kEndlessAddress;
    U8 buffer[512] = {};
    TARGET_PRINTF_SINK sink = {buffer, sizeof buffer, 0, 0, CollectFlush};
    EXPECT_EQ(TargetPrintf_Format(&sink, kEndlessAddress, kArgsAddress), TARGET_PRINTF_FAILED);
    // The 64 bytes on top allow for the block that was being read when the limit was reached.
    EXPECT_LE(m_image.bytesRead, U64(TARGET_PRINTF_MAX_FORMAT_LENGTH) + 64);

    // Huge widths and precisions are cut.
    Args().Int(1).Int(2).Double(1.0).Int(0x7FFFFFFF).Int(3);
    I32 result = 0;
    // The four conversions use the arguments 1, 2, 1.0 and then 0x7FFFFFFF as the width for the
    // value 3.
    const std::string out = Format("%2000000000d|%.2000000000d|%.600f|%*d", &result);
    EXPECT_EQ(result, static_cast<I32>(out.size()));
    // A width of two thousand million is cut to TARGET_PRINTF_MAX_FIELD, so the 1 is its last
    // character.
    EXPECT_EQ(out.substr(0, TARGET_PRINTF_MAX_FIELD), std::string(TARGET_PRINTF_MAX_FIELD - 1, ' ') + "1");
    EXPECT_LT(out.size(), 5u * TARGET_PRINTF_MAX_FIELD);
    EXPECT_NE(out.find("|1.000000"), std::string::npos);

    // A text that never ends is cut at the output bound even without a limit of its own.
    TargetPrintf_Source.MaxStringLength = 0;
    TargetPrintf_Source.Flags &= ~TARGET_PRINTF_PRINTABLE_ONLY;
    Args().Pointer(kEndlessAddress).Pointer(kEndlessAddress);
    // The bound covers the whole output and not a single conversion: both texts together give
    // exactly TARGET_PRINTF_MAX_OUTPUT characters.
    const std::string endless = Format("%s%s", &result);
    EXPECT_EQ(result, TARGET_PRINTF_MAX_OUTPUT);
    EXPECT_EQ(endless, std::string(TARGET_PRINTF_MAX_OUTPUT, 'A'));

    // Many wide conversions stop at the output bound.
    std::string wide;
    // Each piece adds six characters. The loop stops before the format length limit, so the output
    // bound is what ends this run and not a refused format.
    while (wide.size() + 6 < static_cast<size_t>(TARGET_PRINTF_MAX_FORMAT_LENGTH) - 1)
        wide += "%1000c";
    const std::string many = Format(wide, &result);
    EXPECT_EQ(result, static_cast<I32>(many.size()));
    EXPECT_LE(many.size(), static_cast<size_t>(TARGET_PRINTF_MAX_OUTPUT));
}

TEST(TargetPrintfHelpers, AlignSwapAndReverse)
{
    U64 address = 0x1001;
    // Int arguments are rounded up to a multiple of 4, long long and double to a multiple of 8. An
    // address that already fits stays where it is, as the last call shows.
    TargetPrintf_AlignArg(&address, TARGET_PRINTF_TYPE_INT);
    EXPECT_EQ(address, 0x1004u);
    address = 0x1004;
    TargetPrintf_AlignArg(&address, TARGET_PRINTF_TYPE_LONG_LONG);
    EXPECT_EQ(address, 0x1008u);
    TargetPrintf_AlignArg(&address, TARGET_PRINTF_TYPE_DOUBLE);
    EXPECT_EQ(address, 0x1008u);

    const U8 in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    U8 out[8] = {};
    TargetPrintf_SwapBytes(4, out, in);
    EXPECT_EQ(std::memcmp(out, "\x04\x03\x02\x01", 4), 0);
    U8 same[3] = {1, 2, 3};
    // Input and output are the same buffer here, and a size of 3 leaves the bytes in their order.
    TargetPrintf_SwapBytes(3, same, same);
    EXPECT_EQ(std::memcmp(same, "\x01\x02\x03", 3), 0);
    // A null output must simply be ignored.
    TargetPrintf_SwapBytes(8, nullptr, in);

    // The source settings are global and this test has no fixture, so they are put back by hand at
    // the end.
    const TARGET_PRINTF_SOURCE saved = TargetPrintf_Source;
    TargetPrintf_Source.Flags = TARGET_PRINTF_BIG_ENDIAN;
    U8 value[8] = {0x12, 0x34, 0x56, 0x78};
    TargetPrintf_SwapArg(value, TARGET_PRINTF_TYPE_INT);
    EXPECT_EQ(std::memcmp(value, "\x78\x56\x34\x12", 4), 0);
    // A char has a single byte to read, so the value stays as the int swap left it.
    TargetPrintf_SwapArg(value, TARGET_PRINTF_TYPE_CHAR);
    EXPECT_EQ(value[0], 0x78);
    TargetPrintf_Source.Flags = 0;
    TargetPrintf_SwapArg(value, TARGET_PRINTF_TYPE_INT);
    EXPECT_EQ(value[0], 0x78);
    TargetPrintf_Source = saved;
}

} // namespace
