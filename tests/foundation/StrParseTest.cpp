/*
 * Checks two number readers that return 0 for success and -1 for failure. Str_ParseInt reads
 * decimal or 0x digits from the start of a string, while Str_ParseHexCursor also takes leading
 * blanks and a sign and moves the caller's pointer past what it read.
 */
#include "foundation/StrParse.h"

#include <gtest/gtest.h>

TEST(StrParse, IntDecimalOrHex)
{
    struct Case
    {
        const char *text;
        int result;
        I32 value;
    };
    // Large values keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1. A leading zero does
    // not mean octal, so 017 is 17.
    const Case cases[] = {
        {"0x1F", 0, 31},
        {"0X1f", 0, 31},
        {"42abc", 0, 42},
        {"0", 0, 0},
        {"0x", -1, 0},
        {"0xg", -1, 0},
        {"-5", -1, 0},
        {" 5", -1, 0},
        {"", -1, 0},
        {"017", 0, 17},
        {"0xFFFFFFFF", 0, -1},
        {"4294967297", 0, 1},
        {"0x1234567890", 0, 0x34567890},
    };
    for (const Case &c : cases) {
        I32 value = 12345;
        EXPECT_EQ(Str_ParseInt(c.text, &value), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(Str_ParseInt(nullptr, nullptr), -1);
}

TEST(StrParse, HexCursorAdvancesPastTheDigits)
{
    const char *text = "  -0x10, next";
    const char *cursor = text;
    I64 value = 0;
    EXPECT_EQ(Str_ParseHexCursor(&cursor, &value), 0);
    EXPECT_EQ(value, -16);
    EXPECT_STREQ(cursor, ", next");

    struct Case
    {
        const char *text;
        int result;
        I64 value;
        int consumed;
    };
    const Case cases[] = {
        {"\t\r\nff zz", 0, 0xFF, 5},
        {"FFFFFFFFFFFFFFFF", 0, -1, 16},
        {"0Xabc", 0, 0xABC, 5},
        {"zz", -1, 0, 0},
        {"   ", -1, 0, 0},
        {"-", -1, 0, 0},
        {"0x", -1, 0, 0},
    };
    for (const Case &c : cases) {
        cursor = c.text;
        // The 77 must survive a failed read, just as the cursor must stay at the start even when
        // blanks, a sign or a prefix came first.
        value = 77;
        EXPECT_EQ(Str_ParseHexCursor(&cursor, &value), c.result) << c.text;
        EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        } else
            EXPECT_EQ(value, 77) << c.text;
    }
}
