/*
 * Checks the C string helpers: duration and hex texts, replacement, quoting, token parsing,
 * bounded copies and file names. Tables hold the edge cases, while longer loops compare with
 * std::string, snprintf or strtoull as an independent answer. Heap buffers of the exact capacity
 * let the address sanitizer see a write past the end. Some helpers return pointers to buffers they
 * own and use again, so the tests also fix how long such a text stays valid and that threads do
 * not share it.
 */
#include "foundation/CString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

// A heap buffer of exactly `capacity` bytes, so that the address sanitizer reports
// any write past it.
std::unique_ptr<char[]> ExactBuffer(size_t capacity, const char *text)
{
    std::unique_ptr<char[]> buffer(new char[capacity]);
    memset(buffer.get(), '#', capacity);
    const size_t length = strlen(text);
    // The terminator is copied only when it fits: abcdefg in 4 bytes leaves abcd with none, which
    // the tests of unterminated text need.
    memcpy(buffer.get(), text, length < capacity ? length + 1 : capacity);
    return buffer;
}

std::string ReplaceAllReference(std::string text, const std::string &pattern, const std::string &replacement)
{
    // The search goes on behind the inserted text, so replacing x by xx ends. The pattern must not
    // be empty: it would match at any position and the loop would not stop.
    for (size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
    return text;
}

} // namespace

// The nanoseconds flag sets both the unit of the value and the number of decimals, nine or six.
// 3723004005 microseconds are 3723.004005 s, that is 1 h, 2 min and 3.004005 s. Minutes and hours
// appear only once they are reached.
TEST(CStringDuration, FormatsTheThreeRanges)
{
    struct Case
    {
        unsigned long long value;
        bool withUnit, nanoseconds, groupSpace;
        const char *expected;
    };
    const Case cases[] = {
        {1234567890ull, true, true, true, "1.234 567 890 s"},
        {61000000000ull, false, true, false, "01:01.000000000"},
        {3600000000000ull, false, true, false, "1:00:00.000000000"},
        {1500000ull, false, false, false, "1.500000"},
        {0, true, true, false, "0.000000000 s"},
        {59999999999ull, false, true, true, "59.999 999 999"},
        {90061001001ull, false, false, true, "25:01:01.001 001"}, // hours go past 24
        {3723004005ull, true, false, false, "1:02:03.004005 s"},
        {~0ull, false, true, false, "5124095:34:33.709551615"},  // exact in every digit
        {~0ull, false, false, false, "5124095576:01:49.551615"}, // hours above 32 bits
    };
    for (const Case &c : cases)
        EXPECT_STREQ(Str_FormatDuration(c.value, c.withUnit, c.nanoseconds, c.groupSpace), c.expected)
            << c.value;
}

// A limit belongs to the narrower range: 60000000000 gives 13 and one more gives 16. The width
// grows again just above 1, 10, 100 and 1000 hours, and the largest value needs no more than that.
TEST(CStringDuration, WidthFollowsTheHourLimits)
{
    const std::pair<unsigned long long, int> cases[] = {
        {0, 13},
        {60000000000ull, 13},
        {60000000001ull, 16},
        {3600000000001ull, 18},
        {36000000000001ull, 20},
        {360000000000001ull, 21},
        {3600000000000001ull, 22},
        {~0ull, 22},
    };
    for (const auto &[value, width] : cases)
        EXPECT_EQ(Str_GetDurationWidth(value), width) << value;
}

TEST(CStringReplace, ReplacesEveryOccurrenceOnce)
{
    char text[1024] = "a;b;c";
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, ";", "//"), 0);
    EXPECT_STREQ(text, "a//b//c");

    // A replacement that holds the pattern is not replaced again.
    strcpy(text, "x;y;");
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, ";", ";;"), 0);
    EXPECT_STREQ(text, "x;;y;;");

    strcpy(text, "one, two, three");
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, ", ", ","), 0);
    EXPECT_STREQ(text, "one,two,three");

    // Matches are taken from the left and do not overlap, so there are two, not three.
    strcpy(text, "aaaa");
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, "aa", "b"), 0);
    EXPECT_STREQ(text, "bb");

    strcpy(text, "nothing here");
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, "zz", "y"), 0);
    EXPECT_STREQ(text, "nothing here");
}

TEST(CStringReplace, RejectsBadArguments)
{
    char text[16] = "abc";
    EXPECT_EQ(Str_ReplaceAll(sizeof text, nullptr, "a", "b"), -1);
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, nullptr, "b"), -1);
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, "a", nullptr), -1);
    EXPECT_EQ(Str_ReplaceAll(sizeof text, text, "", "b"), -1);
    EXPECT_EQ(Str_ReplaceFirst(0, text, "a", "b"), -1);
    EXPECT_STREQ(text, "abc");

    // One replacement must fit even when the pattern does not occur.
    EXPECT_EQ(Str_ReplaceAll(4, text, "z", "12"), -1);
    // 3 - 1 + 2 = 4 characters and the terminator would need 5 bytes, one more than the capacity.
    EXPECT_STREQ(text, "abc");

    // A text not terminated within the capacity is left alone.
    auto unterminated = ExactBuffer(4, "abcdefg");
    EXPECT_EQ(Str_ReplaceAll(4, unterminated.get(), "a", "b"), -1);
    EXPECT_EQ(memcmp(unterminated.get(), "abcd", 4), 0);
}

// Every capacity from too small to ample: the result is either the complete
// replacement or -1 with the text unchanged, and nothing is written past the
// buffer (checked by the address sanitizer on the exact-size heap buffers).
TEST(CStringReplace, GrowthNeverPassesTheCapacity)
{
    struct Case
    {
        const char *text, *pattern, *replacement;
        bool all;
    };
    const Case cases[] = {
        {"a;b;c;d;e;f", ";", "////", true},
        {";;;;;;;;", ";", "<long replacement>", true},
        {"x=1 x=2 x=3", "x", "xx", true},
        {"a;b;c;d", ";", "////", false},
        {"$(Dir)/$(Dir)", "$(Dir)", "/home/user/projects", true},
        {"shrink;;;;", ";;", ";", true},
    };
    for (const Case &c : cases) {
        const std::string expected = c.all ? ReplaceAllReference(c.text, c.pattern, c.replacement) : [&] {
            std::string s = c.text;
            // The pattern must occur in the text, since replace throws when find returns npos.
            s.replace(s.find(c.pattern), strlen(c.pattern), c.replacement);
            return s;
        }();
        // Starts at the smallest buffer that holds the text. a;b;c;d;e;f has 11 characters and
        // grows by 5 * 3 to 26, so capacities 12 to 26 must fail and 27 to 34 succeed.
        for (size_t capacity = strlen(c.text) + 1; capacity <= expected.size() + 8; capacity++) {
            auto buffer = ExactBuffer(capacity, c.text);
            const int result = c.all ? Str_ReplaceAll(capacity, buffer.get(), c.pattern, c.replacement)
                                     : Str_ReplaceFirst(capacity, buffer.get(), c.pattern, c.replacement);
            if (expected.size() < capacity) {
                EXPECT_EQ(result, 0) << c.text << " capacity " << capacity;
                EXPECT_EQ(buffer.get(), expected) << c.text << " capacity " << capacity;
            } else {
                EXPECT_EQ(result, -1) << c.text << " capacity " << capacity;
                EXPECT_STREQ(buffer.get(), c.text) << " capacity " << capacity;
            }
        }
    }
}

TEST(CStringReplace, FirstReplacesOnlyOnce)
{
    char text[64] = "a;b;c";
    EXPECT_EQ(Str_ReplaceFirst(sizeof text, text, ";", "//"), 0);
    EXPECT_STREQ(text, "a//b;c");
    EXPECT_EQ(Str_ReplaceFirst(sizeof text, text, "zz", "y"), 0);
    EXPECT_STREQ(text, "a//b;c");
}

TEST(CStringQuote, QuotesInPlaceWithin256Bytes)
{
    char text[256] = "abc";
    EXPECT_EQ(Str_Quote(text), 0);
    EXPECT_STREQ(text, "\"abc\"");
    EXPECT_EQ(Str_Quote(nullptr), -1);

    // Str_Quote takes no size and counts on 256 bytes: 253 characters, two quotes and the
    // terminator fill them exactly, and 254 characters are refused.
    memset(text, 'x', 253);
    text[253] = 0;
    EXPECT_EQ(Str_Quote(text), 0);
    EXPECT_EQ(strlen(text), 255u);
    EXPECT_EQ(text[0], '"');
    EXPECT_EQ(text[254], '"');

    memset(text, 'x', 254);
    text[254] = 0;
    EXPECT_EQ(Str_Quote(text), -1);
    EXPECT_EQ(strlen(text), 254u);
}

TEST(CStringHexToken, ReadsTheFirstToken)
{
    struct Case
    {
        const char *text;
        int result;
        unsigned long long value;
    };
    // A token is the first run of hex digits and x characters, wherever it stands; no # is
    // required before it. Up to 16 characters are read as hex, and larger values stop at
    // 0x7FFFFFFF. A run of 17 characters gives -1, as does a text without a token.
    const Case cases[] = {
        {"#0x1234", 0, 0x1234},
        {"r0, #0x10", 0, 0},
        {"#0x80000000", 0, 0x7FFFFFFF},
        {"#0x7FFFFFFF", 0, 0x7FFFFFFF},
        {"#abc", 0, 0xABC},
        {"movw r1, #0xBEEF", 0, 1}, // the token is the "1" of "r1"
        {"  #0X1f", 0, 0x1F},
        {"#x12", 0, 0},      // no digits after the inner x
        {"#12x34", 0, 0x12}, // conversion stops at the inner x
        {"#0x", 0, 0},
        {"#FFFFFFFFFFFFFFFF", 0, 0x7FFFFFFF},
        {"#12345678901234567", -1, 0}, // 17 characters
        {"ghij #", -1, 0},
        {"", -1, 0},
    };
    for (const Case &c : cases) {
        // A preset that the table does not expect, so a success that stores nothing is noticed.
        U64 value = 0xDEAD;
        const int result = Str_ParseHexToken(c.text, &value);
        EXPECT_EQ(result, c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(Str_ParseHexToken(nullptr, nullptr), -1);
    EXPECT_EQ(Str_ParseHexToken("#1", nullptr), 0);
}

// glibc's strtoul, clamped as a 32-bit long would be, is the oracle.
TEST(CStringHexToken, MatchesStrtolOnA32BitLong)
{
    static const char kTokenChars[] = "0123456789abcdefABCDEFxX";
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; i++) {
        std::string token;
        // 1 to 16 characters, the longest token accepted, so the parse must succeed and strtoull
        // cannot overflow 64 bits.
        const int length = 1 + int(random() % 16);
        for (int k = 0; k < length; k++)
            token += kTokenChars[random() % (sizeof kTokenChars - 1)];
        if (random() % 4 == 0 && length > 2)
            token.replace(0, 2, "0x");
        const std::string text = "#" + token + ",";
        U64 value = 0;
        ASSERT_EQ(Str_ParseHexToken(text.c_str(), &value), 0) << text;
        const unsigned long long expected = std::min(strtoull(token.c_str(), nullptr, 16), 0x7FFFFFFFull);
        ASSERT_EQ(value, expected) << text;
    }
}

TEST(CStringHex, DigitCountsAndTexts)
{
    const std::pair<unsigned long long, int> counts[] = {
        {0, 1},
        {15, 1},
        {16, 2},
        {0xFF, 2},
        {0x100, 3},
        {0xFFFFFFFF, 8},
        {0xFFFFFFFFFFFFFFFull, 15},
        {0x1000000000000000ull, 16},
        {~0ull, 16},
    };
    for (const auto &[value, count] : counts)
        EXPECT_EQ(Str_GetHexDigitCount(value), count) << value;

    // Prefix, 16 digits and the terminator take 19 bytes. The last argument sets the digit count:
    // it pads with zeros, cuts high digits (0xABCDEF with 2 gives EF) and is limited to 16, while
    // 0 means as many as needed.
    char buffer[20];
    EXPECT_STREQ(Str_FormatHex(buffer, 0x1A, true, 4), "0x001A");
    EXPECT_STREQ(Str_FormatHex(buffer, 0x1A, true, 0), "0x1A");
    EXPECT_STREQ(Str_FormatHex(buffer, 0, true, 0), "0x0");
    EXPECT_STREQ(Str_FormatHex(buffer, 0xABCDEF, false, 2), "EF");
    EXPECT_STREQ(Str_FormatHex(buffer, ~0ull, true, 16), "0xFFFFFFFFFFFFFFFF");
    EXPECT_STREQ(Str_FormatHex(buffer, 0x12, false, 40), "0000000000000012");
    EXPECT_STREQ(Str_FormatHex0x(buffer, 0xBEEF), "0xBEEF");
    EXPECT_STREQ(Str_FormatHex0x(nullptr, 0), "0x0");
}

TEST(CStringHex, FiveRotatingBuffers)
{
    const char *texts[6];
    for (int i = 0; i < 6; i++)
        texts[i] = Str_FormatHex(nullptr, U64(i), false, 1);
    // Index 0 is left out because the sixth call has overwritten it. A caller may hold at most
    // five results at once.
    for (int i = 1; i < 5; i++)
        EXPECT_STREQ(texts[i], std::to_string(i).c_str());
    EXPECT_EQ(texts[5], texts[0]); // the sixth reuses the first buffer
    EXPECT_STREQ(texts[0], "5");
}

TEST(CStringHex, BuffersAreKeptPerThread)
{
    auto work = [](U64 base, bool *ok) {
        for (int i = 0; i < 20000 && *ok; i++) {
            const U64 value = base + U64(i);
            char expected[20];
            snprintf(expected, sizeof expected, "0x%016llX", (unsigned long long)value);
            const char *text = Str_FormatHex(nullptr, value, true, 16);
            const char *spaces = Str_GetSpaces(11 + i % 100);
            if (strcmp(text, expected) != 0 || strspn(spaces, " ") != size_t(11 + i % 100))
                *ok = false;
        }
    };
    // Each thread writes only its own flag, and both are read after join, so the test itself has
    // no race. A buffer shared by the threads could mix the two bases and fail the compare.
    bool ok1 = true, ok2 = true;
    std::thread t1(work, 0x1111111100000000ull, &ok1);
    std::thread t2(work, 0x2222222200000000ull, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(CStringSpaces, CountsAreClamped)
{
    EXPECT_STREQ(Str_GetSpaces(-3), "");
    EXPECT_STREQ(Str_GetSpaces(0), "");
    EXPECT_STREQ(Str_GetSpaces(1), " ");
    EXPECT_STREQ(Str_GetSpaces(10), "          ");
    EXPECT_EQ(std::string(Str_GetSpaces(11)), std::string(11, ' '));
    // A count above 1023 is cut without notice, so the caller gets a shorter text.
    EXPECT_EQ(std::string(Str_GetSpaces(2000)), std::string(1023, ' '));
}

// Both separators count and the last one wins. A path without one gives an empty text, not the
// path itself, so callers must handle plain names.
TEST(CStringFileName, PartAfterTheLastSeparator)
{
    const std::pair<const char *, const char *> cases[] = {
        {"C:\\src\\main.c", "main.c"},
        {"/home/user/main.c", "main.c"},
        {"a/b\\c.h", "c.h"},
        {"main.c", ""},
        {"dir/", ""},
        {"", ""},
    };
    for (const auto &[path, name] : cases)
        EXPECT_STREQ(Str_GetFileName(path), name) << path;
    EXPECT_STREQ(Str_GetFileName(nullptr), "");
}

TEST(CStringCopy, BoundedCopiesAlwaysTerminate)
{
    auto buffer = ExactBuffer(256, "");
    const std::string longText(300, 'q');
    // The destination must have 256 bytes, for up to 255 characters and the terminator. The return
    // value is the number of characters copied, 0 when either pointer is null.
    EXPECT_EQ(Str_Copy255(buffer.get(), longText.c_str()), 255);
    EXPECT_EQ(strlen(buffer.get()), 255u);
    EXPECT_EQ(Str_Copy255(buffer.get(), "abc"), 3);
    EXPECT_STREQ(buffer.get(), "abc");
    EXPECT_EQ(Str_Copy255(nullptr, "abc"), 0);
    EXPECT_EQ(Str_Copy255(buffer.get(), nullptr), 0);

    auto four = ExactBuffer(4, "");
    // The size includes the terminator, so 4 leaves room for abc; size 0 does not write even a
    // terminator.
    Str_CopyBounded(four.get(), "abcdef", 4);
    EXPECT_STREQ(four.get(), "abc");
    Str_CopyBounded(four.get(), "xyz123", 0); // nothing
    EXPECT_STREQ(four.get(), "abc");
    Str_CopyBounded(nullptr, "x", 4);
    Str_CopyBounded(four.get(), "", 4);
    EXPECT_STREQ(four.get(), "");
}

TEST(CStringCopy, AppendStopsBelowTheCapacity)
{
    struct Case
    {
        const char *start, *source;
        // n limits the characters taken from source, capacity the whole buffer with its
        // terminator; the tighter one wins. ab plus cdefgh at capacity 5 has room for two more,
        // which gives abcd.
        size_t n, capacity;
        const char *expected;
    };
    const Case cases[] = {
        {"ab", "cdef", 10, 8, "abcdef"}, {"ab", "cdef", 2, 8, "abcd"}, {"ab", "cdefgh", 10, 5, "abcd"},
        {"abcd", "e", 10, 5, "abcd"},    {"", "xyz", 3, 4, "xyz"},     {"", "xyz", 0, 4, ""},
    };
    for (const Case &c : cases) {
        auto buffer = ExactBuffer(c.capacity, c.start);
        Str_AppendBounded(buffer.get(), c.source, c.n, c.capacity);
        EXPECT_STREQ(buffer.get(), c.expected) << c.start << "+" << c.source;
    }
    // A buffer without a terminator within its capacity is not touched.
    auto full = ExactBuffer(3, "abcdef");
    Str_AppendBounded(full.get(), "x", 1, 3);
    EXPECT_EQ(memcmp(full.get(), "abc", 3), 0);
}

TEST(CStringDuplicate, CopiesTheTextAndNullAsEmpty)
{
    char *copy = Str_Duplicate("abc");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    // The copy belongs to the caller and goes back with free, not delete. Null gives an allocated
    // empty text, which must be freed in the same way.
    std::free(copy);
    char *empty = Str_Duplicate(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
}
