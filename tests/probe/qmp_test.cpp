// The JSON reader behind the QMP client, and the monitor texts it parses.
#include "platform/probe/src/backends/qmp.h"
#include "platform/probe/src/util/json.h"

#include <gtest/gtest.h>

using namespace vorta;

TEST(QmpJson, RepliesAndEventsQemuSends)
{
    JsonValue v;
    std::string error;
    ASSERT_EQ(jsonParse("{\"QMP\": {\"version\": {\"qemu\": {\"micro\": 22, \"minor\": 2, \"major\": 7}, "
                        "\"package\": \"Debian\"}, \"capabilities\": [\"oob\"]}}",
                        &v, &error),
              0)
        << error;
    const JsonValue *qemu = v.get("QMP")->get("version")->get("qemu");
    ASSERT_TRUE(qemu);
    EXPECT_EQ(qemu->get("major")->number, 7);
    EXPECT_EQ(v.get("QMP")->get("capabilities")->items.at(0).text, "oob");

    ASSERT_EQ(jsonParse("{\"return\": \"0000000020000000: 0x01\\r\\n\\u00e9\\ud83d\\ude00\", \"id\": 3}", &v,
                        &error),
              0);
    EXPECT_EQ(v.get("return")->text, "0000000020000000: 0x01\r\n\xc3\xa9\xf0\x9f\x98\x80");
    ASSERT_EQ(
        jsonParse(
            "{\"event\": \"RESET\", \"data\": {\"guest\": false, \"reason\": \"host-qmp-system-reset\"},"
            " \"timestamp\": {\"seconds\": 1, \"microseconds\": -5e2}}",
            &v, &error),
        0);
    EXPECT_EQ(v.get("event")->text, "RESET");
    EXPECT_FALSE(v.get("data")->get("guest")->boolean);
    EXPECT_EQ(v.get("timestamp")->get("microseconds")->number, -500);
}

TEST(QmpJson, MalformedInputIsAnErrorNotACrash)
{
    const char *bad[] = {"",          "{",   "{\"a\"}", "{\"a\":}", "[1,]", "\"abc",     "\"\\x\"",
                         "\"\\u12\"", "tru", "{} x",    "\"a\nb\"", "1e",   "{\"a\":1,}"};
    for (const char *text : bad) {
        JsonValue v;
        std::string error;
        EXPECT_EQ(jsonParse(text, &v, &error), -1) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // The brackets are never closed, so -1 is due at whatever depth parsing stops; the point is to
    // survive the nesting. The null error pointer must be accepted too.
    std::string deep(1000, '[');
    JsonValue v;
    EXPECT_EQ(jsonParse(deep, &v, nullptr), -1);
}

TEST(QmpJson, QuoteEscapesWhatJsonNeeds)
{
    EXPECT_EQ(jsonQuote("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
    JsonValue v;
    ASSERT_EQ(jsonParse(jsonQuote("x\x01y\"z"), &v, nullptr), 0);
    EXPECT_EQ(v.text, "x\x01y\"z");
}

// The monitor's answers to "gpa2hva" as QEMU 7.2 prints them, and what else may come back.
TEST(QmpHostAddress, OnlyTheAnswerForTheAddressAskedIsTaken)
{
    struct Case
    {
        const char *text;
        uint64_t asked;
        bool taken;
        uint64_t host;
    };
    // The line ending is optional, but other text after the host address spoils the answer. The
    // reply for 0x20000010 is well formed and still refused, since 0x20000000 was asked. The empty
    // text is paired with address 0 so that a default of zero cannot pass for a match.
    const Case cases[] = {
        {"Host virtual address for 0x20000000 (mps.ssram23) is 0x7fe714800000\r\n", 0x20000000, true,
         0x7fe714800000},
        {"Host virtual address for 0x80003fff (riscv.sifive.e.dtim) is 0x7f0000003fff\r\n", 0x80003fff, true,
         0x7f0000003fff},
        {"Host virtual address for 0x20000000 (mps.ssram23) is 0x7fe714800000", 0x20000000, true,
         0x7fe714800000},
        {"Host virtual address for 0x20000010 (mps.ssram23) is 0x7fe714800010\r\n", 0x20000000, false, 0},
        {"Memory at address 0x40004000 is not RAM\r\n", 0x40004000, false, 0},
        {"No memory is mapped at address 0xf0000000\r\n", 0xf0000000, false, 0},
        {"Host virtual address for 0x20000000 (mps.ssram23) is 0x7fe714800000 and more\r\n", 0x20000000,
         false, 0},
        {"Host virtual address for 0x20000000 (mps.ssram23) is \r\n", 0x20000000, false, 0},
        {"", 0, false, 0},
    };
    for (const Case &c : cases) {
        uint64_t host = 0;
        EXPECT_EQ(qmpParseHostAddress(c.text, c.asked, &host), c.taken) << c.text;
        // For a refused answer the host column is only a filler, and what the parser leaves in
        // host is not checked.
        if (c.taken)
            EXPECT_EQ(host, c.host) << c.text;
    }
}
