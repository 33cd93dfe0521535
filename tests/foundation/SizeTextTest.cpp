/*
 * Pins the text that Str_FormatSize gives for one byte count, and the text and total that
 * Str_FormatSizeList gives for an array of lists. The first tests cover unit choice, sign, 64-bit
 * range and a locale with a decimal comma; the later ones cover joining, summing and the cut of
 * long output.
 */
#include "foundation/SizeText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

TEST(SizeText, UnitsAndHalfSteps)
{
    // A positive size moves to a larger unit when it is a whole or half number of it: 1536 is 1.5
    // KB, but 1280 would be 1.25 KB and stays in bytes.
    const std::pair<I64, const char *> cases[] = {
        {0, "0 Bytes"},
        {1, "1 Byte"},
        {-1, "-1 Byte"},
        {2, "2 Bytes"},
        {512, "512 Bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1280, "1280 Bytes"},
        {3 << 20, "3 MB"},
        {(1 << 20) + (1 << 19), "1.5 MB"},
        {I64(1) << 31, "2 GB"},
        {(I64(1) << 30) + (I64(1) << 29), "1.5 GB"},
        {-1024, "-1 KB"},
        {-1536, "-1536 Bytes"}, // half steps only from one whole unit up
        {-2, "-2 Bytes"},
        // 64-bit sizes: 4 GiB and more must not wrap.
        {I64(4) << 30, "4 GB"},
        {(I64(11) << 29), "5.5 GB"},
        {(I64(1) << 32) + 1, "4294967297 Bytes"},
        {I64(1) << 42, "4096 GB"},
        {INT64_MIN, "-8589934592 GB"},
        {INT64_MIN + 1, "-9223372036854775807 Bytes"},
    };
    char text[64];
    for (const auto &[size, expected] : cases)
        EXPECT_STREQ(Str_FormatSize(size, text), expected) << size;
}

TEST(SizeText, DecimalPointIgnoresTheLocale)
{
    // Copied, because a later setlocale call may overwrite the returned string.
    const std::string saved = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_FAIL() << "no German locale on this machine";
    char text[64];
    Str_FormatSize(1536, text);
    setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(text, "1.5 KB");
}

TEST(SizeText, ListsAreJoinedAndSummed)
{
    const STR_SIZE_ITEM first[] = {{1, 1024, 0}, {0, 0, 0}};
    // A zero first field ends the list, so 999 is not counted: 1 * 512 + 3 * 512 = 2048, shown as
    // 2 KB.
    const STR_SIZE_ITEM second[] = {{1, 512, 7}, {3, 512, 7}, {0, 999, 0}};
    const STR_SIZE_ITEM *lists[] = {first, second, nullptr};
    char text[256];
    EXPECT_EQ(Str_FormatSizeList(lists, 2, text), 3072);
    EXPECT_STREQ(text, "1 KB + 2 KB");
    // The null third list counts as an empty one and still gets its own term.
    EXPECT_EQ(Str_FormatSizeList(lists, 3, text), 3072);
    EXPECT_STREQ(text, "1 KB + 2 KB + 0 Bytes");

    EXPECT_EQ(Str_FormatSizeList(lists, 0, text), 0);
    EXPECT_STREQ(text, "-");

    // Totals of 4 GiB and more are summed in 64 bits.
    const STR_SIZE_ITEM big[] = {{4, 1 << 30, 0}, {0, 0, 0}};
    const STR_SIZE_ITEM *bigLists[] = {big, big};
    EXPECT_EQ(Str_FormatSizeList(bigLists, 2, text), I64(8) << 30);
    EXPECT_STREQ(text, "4 GB + 4 GB");
}

TEST(SizeText, LongListsAreCutAt255Characters)
{
    const STR_SIZE_ITEM odd[] = {{1, 1000001, 0}, {0, 0, 0}};
    const STR_SIZE_ITEM *lists[40];
    for (auto &list : lists)
        list = odd;
    // The function is given no buffer size, so callers must provide 256 bytes; the extra eight
    // reveal an overrun.
    char text[256 + 8];
    memset(text, '#', sizeof text);
    EXPECT_EQ(Str_FormatSizeList(lists, 40, text), I64(40) * 1000001);
    EXPECT_EQ(strlen(text), 255u);
    EXPECT_EQ(text[256], '#');
    EXPECT_EQ(std::string(text, 33), "1000001 Bytes + 1000001 Bytes + 1");
}
