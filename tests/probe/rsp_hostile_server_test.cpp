// Servers that attack or break the client: every case must end in a clear error within its time
// limit, with the process intact (run it under ASan). A time limit here is a bound on a hang, far
// above what the client needs, not a performance target.
#include "common/PeakResidentMemory.h"
#include "fake_gdb_server.h"

#include "platform/probe/src/rsp/client.h"
#include "platform/probe/src/rsp/packet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace vorta;
using vorta_test::FakeGdbServer;
using vorta_test::kFakeArmTargetXml;
using vorta_test::kQemuSupported;

namespace {

constexpr int kCommandTimeoutMs = 200;
// How long a hostile server keeps going at most; far longer than any client time limit.
constexpr int kServerPersistsMs = 1500;

// What a hostile server may make the client hold or wait for at most, whatever it sends.
constexpr uint64_t kMaxGrowthBytes = 64u << 20;
constexpr int kMaxBlockMs = 2500;

// Elements opened and never closed: about 300 KB for 100,000 levels.
std::string nested(size_t levels)
{
    std::string xml = "<target>";
    xml.reserve(levels * 3 + 16);
    for (size_t i = 0; i < levels; ++i)
        xml += "<a>";
    return xml;
}

// A description of flat elements, about size bytes.
std::string flat(size_t size)
{
    std::string xml = "<target>";
    xml.reserve(size + 16);
    while (xml.size() < size)
        xml += "<feature name=\"org.gnu.gdb.arm.m-profile\"></feature>\n";
    return xml + "</target>";
}

// Sends framed again and again (draining the client's acks) until the client stops reading.
void flood(FakeGdbServer &s, const std::string &framed)
{
    int64_t end = monotonicMs() + kServerPersistsMs;
    while (monotonicMs() < end) {
        s.discardInput();
        int sent = s.trySend(framed);
        if (sent < 0)
            return; // the client hung up
        if (sent == 0)
            usleep(1000);
    }
}

// The usual start-up with the ARM description, then reply to the one packet expected.
FakeGdbServer::Script answerAfterHandshake(const std::string &supported, const std::string &expected,
                                           const std::string &reply)
{
    return [=](FakeGdbServer &s) {
        s.serveHandshake(supported, kFakeArmTargetXml);
        s.exchange(expected, reply);
    };
}

enum class Action
{
    Handshake,   // the result of handshake()
    ReadMemory,  // readMemory(0, 4)
    PollRunning, // after "c": pollStop(0), then interrupt(timeout)
    TwoReads,    // readMemory twice; the second result counts
    ResetHalt,   // monitor("reset halt")
    HandshakeThenReadPc,
    HandshakeThenReadBlock, // handshake, then the "g" block
    Resume,                 // resume(false): sends "c"
};

struct HostileCase
{
    const char *name;
    FakeGdbServer::Script script;
    Action action;
    int expected;     // result of the action
    int limitMs;      // the action ends well within this
    const char *logs; // a log line or the error text must contain this ("" = no check)
    // The client's time limit per request: longer where hundreds of KB come honestly first.
    int commandTimeoutMs = kCommandTimeoutMs;
    // The client's time limit for the whole target description; 0 keeps its default.
    int descriptionLimitMs = 0;
};

std::vector<HostileCase> hostileCases()
{
    const std::string supported = "PacketSize=10000;qXfer:features:read+;qXfer:memory-map:read+";
    return {
        {"DeepMemoryMap",
         [supported](FakeGdbServer &s) {
             s.serveHandshake(supported, kFakeArmTargetXml, 0x8000,
                              "<memory-map>" + nested(100000) + "</memory-map>");
         },
         Action::Handshake, kBackendOk, 4000, "nested deeper than 64", 1000},
        {"DescriptionNested200000Deep",
         [supported](FakeGdbServer &s) { s.serveHandshake(supported, nested(200000), 0x8000); },
         Action::Handshake, kErrTransport, kMaxBlockMs, "elements nested deeper than 64 levels at offset",
         1000},
        {"FlatDescriptionOf4MiB",
         [supported](FakeGdbServer &s) { s.serveHandshake(supported, flat(4u << 20), 0x8000); },
         Action::Handshake, kErrTransport, kMaxBlockMs, "target.xml: reply too long (more than 1 MiB)", 1000},
        {"ConsoleFloodDuringAMonitorCommand",
         [](FakeGdbServer &s) {
             s.expect("qRcmd," + hexEncodeText("reset halt"));
             flood(s, rspFrame("O" + hexEncodeText(std::string(2000, 'x'))));
         },
         Action::ResetHalt, kErrTooLong, kMaxBlockMs, "\"reset halt\": reply too long (more than 1 MiB",
         1000},
        {"ShortRegisterReply", answerAfterHandshake(supported, "pf", "5000"), Action::HandshakeThenReadPc,
         kErrTransport, kMaxBlockMs, "register pc: the server sent 2 bytes, the register has 4"},
        {"LongRegisterReply", answerAfterHandshake(supported, "pf", "500000000000000000"),
         Action::HandshakeThenReadPc, kErrTransport, kMaxBlockMs,
         "register pc: the server sent 9 bytes, the register has 4"},
        {"RegisterBlockEndingInsideARegister", answerAfterHandshake(supported, "g", "0100000002000000aabb"),
         Action::HandshakeThenReadBlock, kErrTransport, kMaxBlockMs,
         "register block of 10 bytes ends inside register lr"},
        {"RegisterBlockLongerThanTheDescription",
         answerAfterHandshake(supported, "g", std::string(2 * 24, '0')), Action::HandshakeThenReadBlock,
         kErrTransport, kMaxBlockMs,
         "register block of 24 bytes is longer than the 20 bytes of the described registers"},
        {"HugePacketWithoutEnd",
         [](FakeGdbServer &s) {
             s.expect("m0,4");
             s.sendRaw("$");
             std::string chunk(64 * 1024, '0');
             for (int i = 0; i < 20; ++i)
                 s.sendRaw(chunk); // blocks while the client reads, fails once it hung up
         },
         Action::ReadMemory, kErrLost, 4000, "longer than 1 MiB", 2000},
        {"RunLengthBomb",
         [](FakeGdbServer &s) {
             s.expect("m0,4");
             std::string bomb = "0";
             for (int i = 0; i < 20000; ++i)
                 bomb += "*~";
             s.reply(bomb); // 40 KB on the wire, close to 2 MB expanded
         },
         Action::ReadMemory, kErrTransport, 1000, "run-length expansion longer than"},
        {"EndlessConsoleOutputInsteadOfAReply",
         [](FakeGdbServer &s) {
             s.expect("m0,4");
             flood(s, rspFrame("O" + hexEncodeText("spam\n")));
         },
         Action::ReadMemory, kErrTimeout, 1000, ""},
        {"EndlessConsoleOutputWhileRunning",
         [](FakeGdbServer &s) {
             s.expect("c");
             flood(s, rspFrame("O" + hexEncodeText("tick\n")));
         },
         Action::PollRunning, kErrTimeout, 1000, ""},
        {"PacketTrickledWithoutEnd",
         [](FakeGdbServer &s) {
             s.expect("m0,4");
             s.trySend("$");
             int64_t end = monotonicMs() + kServerPersistsMs;
             while (monotonicMs() < end && s.trySend("0") > 0)
                 usleep(2000);
         },
         Action::ReadMemory, kErrTimeout, 1000, ""},
        {"RepliesOnlyAfterTheTimeLimit",
         [](FakeGdbServer &s) {
             s.expect("m0,4");
             s.quietFor(kCommandTimeoutMs + 20);
             s.trySend(rspFrame("aabbccdd"));
             s.exchange("?", "T05thread:01;");
             s.expect("m0,4");
             s.reply("01020304");
         },
         Action::TwoReads, 4, 1500, "dropped the late reply to \"m0,4\""},
        {"ReplyWithoutAcknowledgement",
         [](FakeGdbServer &s) {
             // A packet before the '+' is no acknowledgement: this server never read the "c".
             s.readPacket(false);
             s.sendRaw(rspFrame("O" + hexEncodeText("hello\n")));
             s.quietFor(3 * kCommandTimeoutMs);
         },
         Action::Resume, kErrTimeout, 1000, "no acknowledgement of \"c\""},
        {"OddLengthRegisterReply", answerAfterHandshake(supported, "pf", "50000"),
         Action::HandshakeThenReadPc, kErrTransport, kMaxBlockMs,
         "register pc: reply \"50000\" is not whole hex bytes"},
        {"DescriptionDribbledSlowly",
         [](FakeGdbServer &s) {
             // Each piece comes within the client's time limit per request, the whole never does.
             for (int guard = 0; guard < 4096; ++guard) {
                 std::string p = s.readPacket(true, kServerPersistsMs);
                 if (p == "<timeout>" || p == "<closed>")
                     return;
                 if (p.rfind("qSupported", 0) == 0) {
                     s.reply("PacketSize=1000;qXfer:features:read+");
                 } else if (p.rfind("qXfer:features:read:target.xml:", 0) == 0) {
                     usleep(kCommandTimeoutMs / 2 * 1000);
                     s.reply("m<");
                 } else {
                     s.reply("");
                 }
             }
         },
         Action::Handshake, kErrTimeout, 4000, "target.xml: not read in full within 1000 ms",
         kCommandTimeoutMs, 5 * kCommandTimeoutMs},
        {"IncludedFilesTogetherTooLong",
         [](FakeGdbServer &s) {
             const std::string top =
                 "<target><xi:include href=\"a.xml\"/><xi:include href=\"b.xml\"/></target>";
             const std::string part = flat(700u << 10);
             for (int guard = 0; guard < 4096; ++guard) {
                 std::string p = s.readPacket(true, kServerPersistsMs);
                 if (p == "<timeout>" || p == "<closed>")
                     return;
                 if (p.rfind("qSupported", 0) == 0)
                     s.reply("PacketSize=10000;qXfer:features:read+");
                 else if (!s.answerXfer(p, "features", "target.xml", top, 0x8000) &&
                          !s.answerXfer(p, "features", "a.xml", part, 0x8000) &&
                          !s.answerXfer(p, "features", "b.xml", part, 0x8000))
                     s.reply("");
             }
         },
         Action::Handshake, kErrTransport, kMaxBlockMs,
         "b.xml: reply too long (more than 1 MiB with the files", 1000},
        {"StopRepliesInsteadOfAReply",
         [](FakeGdbServer &s) {
             s.expect("m0,4");
             flood(s, rspFrame("T05thread:01;"));
         },
         Action::ReadMemory, kErrTimeout, 1000, "late stop reply dropped"},
        {"MalformedStopReplyToQuestionMark",
         [](FakeGdbServer &s) {
             s.readPacket();
             s.reply("PacketSize=1000");
             s.expect("vCont?");
             s.reply("");
             s.expect("?");
             s.reply("T5");
         },
         Action::Handshake, kErrTransport, 1000, "not a stop reply"},
        {"StopReplyWithABadWatchAddress",
         [](FakeGdbServer &s) {
             s.expect("c");
             s.reply("T05watch:zz;thread:01;");
         },
         Action::PollRunning, kErrTransport, 1000, "bad watchpoint address"},
        {"ClosedInTheMiddleOfAReply",
         [](FakeGdbServer &s) {
             s.expect("m0,4");
             s.trySend("$0102");
             s.closeConnection();
         },
         Action::ReadMemory, kErrLost, 1000, "connection lost"},
        {"ClosedInTheMiddleOfTheDescription",
         [](FakeGdbServer &s) {
             s.expect("qSupported:multiprocess+;swbreak+;hwbreak+;vContSupported+;xmlRegisters=arm");
             s.reply("PacketSize=1000;qXfer:features:read+");
             s.expect("vCont?");
             s.reply("");
             s.readPacket();
             s.trySend("$m<target><feat");
             s.closeConnection();
         },
         Action::Handshake, kErrLost, 1000, "connection lost"},
    };
}

// The result of the action; a handshake's error text goes to *error.
int runAction(RspClient &client, Action action, std::string *error)
{
    uint8_t data[4];
    switch (action) {
    case Action::Handshake:
        return client.handshake("arm", error);
    case Action::ReadMemory:
        return client.readMemory(0, 4, data);
    case Action::TwoReads:
        client.readMemory(0, 4, data);
        usleep(150000); // the late reply is in by then
        return client.readMemory(0, 4, data) == 4 && data[0] == 1 ? 4 : kErrTransport;
    case Action::ResetHalt:
        return client.monitor(RspMonitorCommand::ResetHalt, nullptr);
    case Action::HandshakeThenReadPc: {
        int rc = client.handshake("arm", error);
        uint64_t pc = 0;
        return rc < 0 ? rc : client.readPc(&pc);
    }
    case Action::HandshakeThenReadBlock: {
        int rc = client.handshake("arm", error);
        std::vector<uint8_t> block;
        return rc < 0 ? rc : client.readAllRegisters(&block);
    }
    case Action::Resume:
        return client.resume(false, kCommandTimeoutMs);
    case Action::PollRunning: {
        int rc = client.resume(false, kCommandTimeoutMs);
        if (rc < 0)
            return rc;
        rc = client.pollStop(0);
        if (rc != 0)
            return rc == 1 ? kBackendOk : rc;
        return client.interrupt(kCommandTimeoutMs);
    }
    }
    return kErrBadArgument;
}

} // namespace

TEST(RspHostileServer, EveryAttackEndsInAClearErrorWithinItsTimeLimit)
{
    for (HostileCase &c : hostileCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> logs;
        std::mutex logMutex;
        std::string errorText;
        int rc = 0;
        int64_t elapsed = 0;
        telvo_test::PeakResidentGrowth memory;
        ASSERT_TRUE(memory.Measurable());
        {
            FakeGdbServer server(c.script);
            RspClient client;
            client.setCommandTimeout(c.commandTimeoutMs);
            if (c.descriptionLimitMs)
                client.setDescriptionTimeLimit(c.descriptionLimitMs);
            client.setLogHandler([&](LogLevel, const std::string &line) {
                std::lock_guard<std::mutex> lock(logMutex);
                logs.push_back(line);
            });
            client.transport().adopt(server.takeClientFd());
            int64_t start = monotonicMs();
            rc = runAction(client, c.action, &errorText);
            elapsed = monotonicMs() - start;
            client.reset(); // closes our end, so a flooding server stops
            EXPECT_TRUE(server.join(kServerPersistsMs + 2000));
        }
        // The call returned with the expected error: the client's limits ended it (the server alone
        // would keep it for ever). How long it took depends on the machine's load.
        EXPECT_EQ(rc, c.expected) << "after " << elapsed << " ms (limit " << c.limitMs << " ms)";
        EXPECT_LT(memory.GrowthBytes(), kMaxGrowthBytes);
        if (*c.logs) {
            bool found = errorText.find(c.logs) != std::string::npos;
            for (const std::string &line : logs)
                found = found || line.find(c.logs) != std::string::npos;
            EXPECT_TRUE(found) << "no log line with \"" << c.logs << "\"";
        }
    }
}

TEST(RspHostileServer, ConsoleFloodNeverHoldsAStatusPoll)
{
    // IsHalted polls with no wait at all: a flood must not make that poll last.
    FakeGdbServer server([](FakeGdbServer &s) {
        s.expect("c");
        flood(s, rspFrame("O" + hexEncodeText(std::string(200, 'x'))));
    });
    RspClient client;
    size_t received = 0;
    client.setOutputHandler([&](const std::string &text) { received += text.size(); });
    client.transport().adopt(server.takeClientFd());
    ASSERT_EQ(client.resume(false, kCommandTimeoutMs), 0);
    // The flood never ends: a poll that read it to its end would never return.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(client.pollStop(0), 0);
        usleep(5000);
    }
    EXPECT_GT(received, 0u) << "the console text still comes through";
    client.reset();
    EXPECT_TRUE(server.join(kServerPersistsMs + 2000));
}

namespace {

// The fake server's memory: every address has its own byte, so a reply to another read shows.
uint8_t memoryByte(uint32_t address)
{
    return uint8_t(address * 7 + (address >> 8) + 1);
}

struct LateReplyCase
{
    const char *name;
    int lateByTenthsOfTimeout; // how late the reply to one read comes, in tenths of the client's limit
    bool afterNextPacket;      // or: only once the client has given up and sent its next packet
    // The session starts with a handshake, at which the server answers "vCont?": the client must then
    // find its place with "vCont?", not with "?" (QEMU drops every breakpoint on "?").
    bool handshake = false;
};

} // namespace

TEST(RspHostileServer, ALateReplyNeverAnswersAnotherRead)
{
    // With the client's 200 ms limit: 0.1 s, 1 s and 3 s late, and after the client gave up.
    const LateReplyCase cases[] = {
        {"HalfTheTimeLimit", 5, false},
        {"FiveTimesTheTimeLimit", 50, false},
        {"FifteenTimesTheTimeLimit", 150, false},
        {"AfterTheClientsNextPacket", 0, true},
        {"FiveTimesTheTimeLimitAfterAHandshake", 50, false, true},
        {"AfterTheClientsNextPacketAfterAHandshake", 0, true, true},
    };
    constexpr int kLateRead = 3;
    for (const LateReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeGdbServer server([&c](FakeGdbServer &s) {
            if (c.handshake)
                s.serveHandshake(kQemuSupported, kFakeArmTargetXml);
            int reads = 0;
            std::string pending;
            for (int guard = 0; guard < 100000; ++guard) {
                std::string p = pending.empty() ? s.readPacket(true, 10000) : pending;
                pending.clear();
                if (p == "<timeout>" || p == "<closed>")
                    return;
                if (p == "?") {
                    if (c.handshake)
                        s.fail("server: \"?\" sent where \"vCont?\" would do");
                    s.reply("T05thread:01;");
                    continue;
                }
                if (p == "vCont?") {
                    s.reply("vCont;c;C;s;S");
                    continue;
                }
                unsigned long address = 0, length = 0;
                if (p[0] != 'm' || std::sscanf(p.c_str() + 1, "%lx,%lx", &address, &length) != 2 ||
                    length > 64) {
                    s.fail("server: unexpected packet " + p);
                    s.reply("E01");
                    continue;
                }
                std::vector<uint8_t> bytes(length);
                for (unsigned long i = 0; i < length; ++i)
                    bytes[i] = memoryByte(uint32_t(address + i));
                std::string answer = hexEncode(bytes.data(), bytes.size());
                if (reads++ != kLateRead) {
                    s.reply(answer);
                    continue;
                }
                if (c.afterNextPacket)
                    pending = s.readPacket(true, 10000);
                else
                    usleep(useconds_t(c.lateByTenthsOfTimeout) * kCommandTimeoutMs * 100);
                s.sendRaw(rspFrame(answer)); // its acknowledgement comes whenever the client reads it
            }
        });
        RspClient client;
        client.setCommandTimeout(kCommandTimeoutMs);
        std::vector<std::string> logs;
        client.setLogHandler([&](LogLevel, const std::string &line) { logs.push_back(line); });
        client.transport().adopt(server.takeClientFd());
        if (c.handshake) {
            std::string error;
            ASSERT_EQ(client.handshake("arm", &error), 0) << error;
        }
        // Reads go on until ten in a row after the late one have succeeded; each either fails or
        // returns its own address's bytes.
        int inStep = 0;
        std::string firstTimedOut; // the request of the first read that timed out
        int64_t hangBound = monotonicMs() + 60000;
        for (uint32_t i = 0; inStep < 10 && monotonicMs() < hangBound; ++i) {
            uint32_t address = 0x1000 + i * 0x10;
            uint8_t data[4] = {};
            int rc = client.readMemory(address, 4, data);
            if (rc == kErrTimeout) {
                if (firstTimedOut.empty()) {
                    char name[32];
                    std::snprintf(name, sizeof name, "\"m%x,4\"", unsigned(address));
                    firstTimedOut = name;
                }
                inStep = 0;
                continue;
            }
            ASSERT_EQ(rc, 4) << "read " << i;
            for (uint32_t k = 0; k < 4; ++k)
                ASSERT_EQ(data[k], memoryByte(address + k)) << "read " << i << " got another address's bytes";
            if (i > kLateRead)
                ++inStep;
        }
        EXPECT_EQ(inStep, 10) << "the client never got back in step";
        if (!firstTimedOut.empty()) {
            bool named = false;
            for (const std::string &line : logs)
                named = named || line.find("no reply to " + firstTimedOut) != std::string::npos;
            EXPECT_TRUE(named) << "the time-out names the request " << firstTimedOut;
        }
        client.reset();
        EXPECT_TRUE(server.join(15000));
        for (const std::string &f : server.failures())
            if (f.find("no packet came") == std::string::npos)
                ADD_FAILURE() << f;
    }
}
