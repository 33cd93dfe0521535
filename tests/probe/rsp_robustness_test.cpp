// Mutation runs over everything the library parses from a server or QEMU: random and damaged input
// must give an error or a value, never a crash, a hang or a read out of bounds (run it under ASan).
#include "fake_gdb_server.h"

#include "platform/probe/src/backends/qmp.h"
#include "platform/probe/src/rsp/client.h"
#include "platform/probe/src/rsp/memory_map.h"
#include "platform/probe/src/rsp/packet.h"
#include "platform/probe/src/rsp/target_desc.h"
#include "platform/probe/src/util/json.h"

#include <gtest/gtest.h>

#include <random>

using namespace vorta;

namespace {

// Flips, inserts, deletes and duplicates bytes of seed, preferring the protocol's special bytes.
std::string mutate(const std::string &seed, std::mt19937 &rng)
{
    // The list holds a NUL byte, so its length comes from sizeof less the terminator; strlen would
    // stop early and never pick 0xff.
    static const char kSpecial[] = "$#}*:;,<>\"/\\=x0fT\x03\x00\xff";
    std::string s = seed;
    int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the length, which lets an insertion append. The other edits need
        // an existing byte and check for that, so an empty string can only grow.
        size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        char c = rng() % 2 ? char(rng() % 256) : kSpecial[rng() % (sizeof kSpecial - 1)];
        switch (rng() % 4) {
        case 0:
            if (at < s.size())
                s[at] = c;
            break;
        case 1:
            s.insert(at, 1, c);
            break;
        // Removes 1 to 8 bytes; erase stops at the end of the string, as substr does in the next
        // case.
        case 2:
            if (at < s.size())
                s.erase(at, 1 + rng() % 8);
            break;
        case 3:
            if (at < s.size())
                s.insert(at, s.substr(at, 1 + rng() % 16));
            break;
        }
    }
    return s;
}

} // namespace

TEST(RspRobustness, PacketAndStopReplyParsersSurviveMutations)
{
    // A fixed seed makes mt19937 give the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const std::string seeds[] = {"T05thread:p01.01;watch:20000000;",
                                 "T05hwbreak:;0f:50000000;",
                                 "W00;process:1",
                                 "0* 12*!ab}]",
                                 "O68690a",
                                 "E22",
                                 "l<target/>"};
    for (int i = 0; i < 20000; ++i) {
        // The 7 is the number of seeds; change it along with the list, or the index leaves new
        // ones out or runs past the end.
        std::string input = mutate(seeds[i % 7], rng);
        std::string out, error;
        RspStopReply stop;
        std::vector<uint8_t> bytes;
        uint64_t value;
        // Return values are ignored here, because a mutated packet may still be valid.
        rspExpandRunLength(input, &out, &error);
        // A run costs two bytes, '*' and its count. The largest printable count, '~' (126), adds
        // 126 - 29 = 97 bytes, about 49 per input byte, so the limit leaves room. Check it before
        // out is reused below.
        ASSERT_LE(out.size(), input.size() * 94 + 1);
        rspParseStopReply(input, &stop, &error);
        rspUnescapeBinary(input, &out);
        rspParseConsoleOutput(input, &out);
        hexDecode(input, &bytes);
        parseHexU64(input, &value);
        rspIsErrorReply(input);
    }
}

TEST(RspRobustness, XmlAndJsonParsersSurviveMutations)
{
    std::mt19937 rng(777);
    const std::string target = "<?xml version=\"1.0\"?><target><architecture>arm</architecture>"
                               "<xi:include href=\"a.xml\"/></target>";
    const std::string feature =
        "<feature name=\"org.gnu.gdb.arm.m-profile\"><reg name=\"r0\" bitsize=\"32\"/>"
        "<reg name=\"xpsr\" bitsize=\"32\" regnum=\"25\"/></feature>";
    const std::string map = "<memory-map><memory type=\"flash\" start=\"0x0\" length=\"0x1000\">"
                            "<property name=\"blocksize\">0x400</property></memory></memory-map>";
    const std::string qmp =
        "{\"return\": \"0000000020000000: 0x01 0x02\\r\\n\", \"id\": 3, \"x\": [1, -2.5e3, "
        "true, null, {\"y\": \"\\u00e9\"}]}";
    const std::string xp = "0000000020000000: 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08\r\n";
    for (int i = 0; i < 5000; ++i) {
        std::string t = mutate(target, rng), f = mutate(feature, rng);
        TargetDescription d;
        std::string error;
        // Any name but target.xml gets the feature text, so an include with a damaged href still
        // reaches the parser. The fetcher never fails, so includes that go round in a circle must
        // be stopped by the parser.
        parseTargetDescription(
            [&](const std::string &annex, std::string *text) {
                *text = annex == "target.xml" ? t : f;
                return 0;
            },
            &d, &error);
        std::vector<MemoryRegion> regions;
        parseMemoryMap(mutate(map, rng), &regions, &error);
        JsonValue v;
        jsonParse(mutate(qmp, rng), &v, &error);
        uint8_t data[16];
        int n = qmpParseXpBytes(mutate(xp, rng), 0x20000000, sizeof data, data);
        // Duplicated text can list more bytes than one row, but the count must stay within the
        // buffer. Only the upper limit is checked, since -1 is a proper answer.
        ASSERT_LE(n, int(sizeof data));
    }
}

TEST(RspRobustness, ClientSurvivesGarbageFromTheServer)
{
    std::mt19937 rng(4242);
    for (int i = 0; i < 150; ++i) {
        // Starts from a well-formed stop reply, an acknowledgement and a data reply with a run in
        // it, so the damage reaches framing, checksums and expansion alike.
        std::string garbage = mutate(rspFrame("T05thread:01;") + "+" + rspFrame("0102*!O6869"), rng);
        vorta_test::FakeGdbServer server([garbage](vorta_test::FakeGdbServer &s) {
            // Waiting for the client's first packet makes the garbage arrive as the answer to a
            // request.
            s.readPacket();
            s.sendRaw(garbage);
            s.quietFor(30);
            s.closeConnection();
        });
        RspClient client;
        // A damaged reply may never be completed, so a short limit keeps each of the 150 rounds
        // from waiting long.
        client.setCommandTimeout(200);
        client.transport().adopt(server.takeClientFd());
        uint8_t data[64];
        int rc = client.readMemory(0, 4, data);
        // An error or a short read is fine; more than the 4 bytes asked for is not.
        EXPECT_LE(rc, 4);
        // Bytes left over from the read may still hold a stop reply, so that path gets the garbage
        // too.
        client.pollStop(0);
        EXPECT_TRUE(server.join(2000));
    }
}
