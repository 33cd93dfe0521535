// The RSP client against a scripted in-process server: framing, escapes, run-length replies, NAKs,
// console output, stop replies, step-over rules, interrupt races and a lost connection.
#include "fake_gdb_server.h"

#include "platform/probe/src/rsp/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace vorta;
using vorta_test::FakeGdbServer;
using vorta_test::kFakeArmTargetXml;
using vorta_test::kQemuSupported;

namespace {

struct ClientSession
{
    FakeGdbServer server;
    RspClient client;
    std::string console;

    explicit ClientSession(FakeGdbServer::Script script) : server(std::move(script))
    {
        client.transport().adopt(server.takeClientFd());
        client.setOutputHandler([this](const std::string &t) { console += t; });
    }
    void handshake()
    {
        std::string error;
        ASSERT_EQ(client.handshake("arm", &error), 0) << error;
    }
    void finish()
    {
        EXPECT_TRUE(server.join());
        for (const std::string &f : server.failures())
            ADD_FAILURE() << f;
    }
};

// The target description comes in 40-byte pieces, so the m/l continuation is exercised too.
FakeGdbServer::Script withHandshake(FakeGdbServer::Script rest)
{
    return [rest](FakeGdbServer &s) {
        s.serveHandshake(kQemuSupported, kFakeArmTargetXml, 40);
        rest(s);
    };
}

std::string stop(const char *extra = "")
{
    return std::string("T05thread:p01.01;") + extra;
}

} // namespace

TEST(RspClient, HandshakeReadsTheDescriptionInPiecesBeforeAnyRegisterAccess)
{
    ClientSession t(withHandshake([](FakeGdbServer &s) {
        s.exchange("pf", "50000000");
        s.exchange("g", "01000000xxxxxxxx");
    }));
    t.handshake();
    EXPECT_EQ(t.client.features().packetSize, 0x1000u);
    EXPECT_TRUE(t.client.features().vCont);
    EXPECT_TRUE(t.client.features().multiprocess);
    EXPECT_FALSE(t.client.features().noAckMode);
    EXPECT_EQ(t.client.targetDescription().architecture, "arm");
    ASSERT_TRUE(t.client.targetDescription().find("xpsr"));
    EXPECT_EQ(t.client.targetDescription().find("xpsr")->regnum, 25u);
    EXPECT_EQ(t.client.targetDescription().find("pc")->regnum, 15u);
    EXPECT_FALSE(t.client.isRunning());
    uint64_t pc = 0;
    ASSERT_EQ(t.client.readPc(&pc), 0);
    EXPECT_EQ(pc, 0x50u); // register bytes are little-endian
    std::vector<uint8_t> block;
    ASSERT_EQ(t.client.readAllRegisters(&block), 0);
    EXPECT_EQ(block, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    t.finish();
    auto seen = t.server.packetsSeen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().rfind("qSupported:", 0), 0u);
    EXPECT_NE(seen.front().find("xmlRegisters=arm"), std::string::npos);
}

TEST(RspClient, EscapedAndRunLengthRepliesDecode)
{
    ClientSession t([](FakeGdbServer &s) {
        s.exchange("m20000000,8", "0*&abcdef"); // '&' = 9 more: ten zeros, then abcdef
        s.exchange("m20000000,8", "0102");      // the server read only two bytes
        s.exchange("m20000000,8", "0* 1*!");    // expands to an odd digit count
        s.exchange("qXfer:features:read:target.xml:0,1f0", "l<a>}]}\x03}\x04}\x0a</a>");
    });
    uint8_t data[8] = {};
    ASSERT_EQ(t.client.readMemory(0x20000000, 8, data), 8);
    EXPECT_EQ(data[4], 0x00);
    EXPECT_EQ(data[5], 0xab);
    EXPECT_EQ(data[7], 0xef);
    EXPECT_EQ(t.client.readMemory(0x20000000, 8, data), 2);
    EXPECT_EQ(t.client.readMemory(0x20000000, 8, data), kErrTransport);
    std::string xml;
    ASSERT_EQ(t.client.readXfer("features", "target.xml", &xml), 0);
    EXPECT_EQ(xml, "<a>}#$*</a>");
    t.finish();
}

TEST(RspClient, NaksMakeBothSidesSendAgain)
{
    ClientSession t([](FakeGdbServer &s) {
        std::string first = s.readPacket(false);
        if (first != "m0,4")
            s.fail("first copy: " + first);
        s.sendRaw("-"); // refuse the client's first copy
        s.expect("m0,4");
        s.sendRaw("$01020304#00"); // damaged reply: the client must NAK it ...
        s.expectByte('-');
        s.reply("01020304"); // ... and take the second copy
    });
    uint8_t data[4] = {};
    ASSERT_EQ(t.client.readMemory(0, 4, data), 4);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[3], 4);
    t.finish();
}

TEST(RspClient, ConsoleOutputPacketsAreCollectedNotTakenAsReplies)
{
    ClientSession t([](FakeGdbServer &s) {
        s.expect("qRcmd," + hexEncodeText("system_reset"));
        s.reply("O" + hexEncodeText("resetting\n"));
        s.reply("OK");
    });
    std::string output;
    ASSERT_EQ(t.client.monitor(RspMonitorCommand::QemuSystemReset, &output), 0);
    EXPECT_EQ(output, "resetting\n");
    t.finish();
}

TEST(RspClient, WatchpointHitIsSteppedOverWithWatchpointsLifted)
{
    ClientSession t(withHandshake([](FakeGdbServer &s) {
        s.exchange("Z2,20000000,4", "OK");
        s.exchange("pf", "00010000");
        s.exchange("vCont;c", stop("watch:20000000;"));
        // Resume after the hit: watchpoint out, one step, watchpoint back, then continue.
        s.exchange("pf", "e2010000");
        s.exchange("z2,20000000,4", "OK");
        s.exchange("vCont;s", stop());
        s.exchange("pf", "e4010000");
        s.exchange("Z2,20000000,4", "OK");
        s.expect("vCont;c");
        s.reply("O" + hexEncodeText("tick\n"));
        s.reply(stop("watch:20000000;"));
    }));
    t.handshake();
    ASSERT_EQ(t.client.insertPoint(2, 0x20000000, 4), 0);
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    ASSERT_EQ(t.client.pollStop(2000), 1);
    EXPECT_EQ(t.client.lastStop().watchKind, 'w');
    EXPECT_EQ(t.client.lastStop().watchAddress, 0x20000000u);
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    EXPECT_TRUE(t.client.isRunning());
    ASSERT_EQ(t.client.pollStop(2000), 1);
    EXPECT_EQ(t.console, "tick\n");
    t.finish();
}

TEST(RspClient, BreakpointAtThePcIsSteppedOverForContinueAndStep)
{
    ClientSession t(withHandshake([](FakeGdbServer &s) {
        s.exchange("Z0,100,2", "OK");
        s.exchange("Z0,102,2", "OK");
        // Continue from 0x100: lift it, step, put it back; the step landed on 0x102 → halted there.
        s.exchange("pf", "00010000");
        s.exchange("z0,100,2", "OK");
        s.exchange("vCont;s", stop());
        s.exchange("pf", "02010000");
        s.exchange("Z0,100,2", "OK");
        // Step from 0x102: the same lifting, and nothing more.
        s.exchange("pf", "02010000");
        s.exchange("z0,102,2", "OK");
        s.exchange("vCont;s", stop());
        s.exchange("pf", "04010000");
        s.exchange("Z0,102,2", "OK");
        if (!s.quietFor(100))
            s.fail("the client sent more after the step");
    }));
    t.handshake();
    ASSERT_EQ(t.client.insertPoint(0, 0x100, 2), 0);
    ASSERT_EQ(t.client.insertPoint(0, 0x102, 2), 0);
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    EXPECT_FALSE(t.client.isRunning()) << "stopped on the next breakpoint instead of running past it";
    ASSERT_EQ(t.client.resume(true, 1000), 0);
    EXPECT_FALSE(t.client.isRunning());
    t.finish();
}

TEST(RspClient, AStepThatLeavesThePcWhereItWasIsTakenAgain)
{
    ClientSession t(withHandshake([](FakeGdbServer &s) {
        s.exchange("Z0,100,2", "OK");
        s.exchange("pf", "00010000");
        s.exchange("z0,100,2", "OK");
        s.exchange("vCont;s", stop());
        s.exchange("pf", "00010000"); // the step did nothing (QEMU 7.2 does this now and then)
        s.exchange("vCont;s", stop());
        s.exchange("pf", "02010000");
        s.exchange("Z0,100,2", "OK");
        s.expect("vCont;c");
        // An instruction that branches to itself: a few more steps, then it counts as a stop there.
        s.reply(stop());
        s.exchange("pf", "00010000");
        s.exchange("z0,100,2", "OK");
        for (int i = 0; i < 4; ++i) {
            s.exchange("vCont;s", stop());
            s.exchange("pf", "00010000");
        }
        s.exchange("Z0,100,2", "OK");
        if (!s.quietFor(100))
            s.fail("the client went on stepping or continued");
    }));
    t.handshake();
    ASSERT_EQ(t.client.insertPoint(0, 0x100, 2), 0);
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    EXPECT_TRUE(t.client.isRunning()) << "left the breakpoint and continued";
    ASSERT_EQ(t.client.pollStop(2000), 1);
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    EXPECT_FALSE(t.client.isRunning()) << "a self-loop stays halted on its breakpoint";
    t.finish();
}

TEST(RspClient, WatchpointHitDuringAStepOverIsAStop)
{
    ClientSession t(withHandshake([](FakeGdbServer &s) {
        s.exchange("Z0,100,2", "OK");
        s.exchange("Z2,20000000,4", "OK");
        s.exchange("pf", "00010000");
        s.exchange("z0,100,2", "OK");
        s.exchange("vCont;s", stop("watch:20000000;"));
        s.exchange("Z0,100,2", "OK");
        if (!s.quietFor(100))
            s.fail("the client continued past a watchpoint hit");
    }));
    t.handshake();
    ASSERT_EQ(t.client.insertPoint(0, 0x100, 2), 0);
    ASSERT_EQ(t.client.insertPoint(2, 0x20000000, 4), 0);
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    EXPECT_FALSE(t.client.isRunning());
    EXPECT_EQ(t.client.lastStop().watchKind, 'w');
    t.finish();
}

TEST(RspClient, InterruptRacingABreakpointReportsTheBreakpoint)
{
    ClientSession t([](FakeGdbServer &s) {
        s.expect("c");
        s.expectByte(0x03);
        // The target hit a breakpoint before the server saw our interrupt ...
        s.reply("T05thread:01;");
        // ... and this server answers the interrupt as well, late.
        s.sendRaw(rspFrame("T02thread:01;"));
        s.exchange("m0,4", "11223344");
    });
    ASSERT_EQ(t.client.resume(false, 1000), 0); // no description: no PC, plain "c"
    ASSERT_EQ(t.client.interrupt(2000), 0);
    EXPECT_EQ(t.client.lastStop().signal, 5);
    EXPECT_FALSE(t.client.isRunning());
    uint8_t data[4];
    ASSERT_EQ(t.client.readMemory(0, 4, data), 4) << "the late T02 must not be taken as the reply";
    EXPECT_EQ(data[0], 0x11);
    t.finish();
}

TEST(RspClient, NothingButTheInterruptByteIsSentWhileRunning)
{
    ClientSession t([](FakeGdbServer &s) {
        s.expect("c");
        if (!s.quietFor(150))
            s.fail("the client sent something while the target ran");
        s.expectByte(0x03);
        s.reply("T02thread:01;");
    });
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    uint8_t data[4];
    EXPECT_EQ(t.client.readMemory(0, 4, data), kErrRunning);
    EXPECT_EQ(t.client.insertPoint(0, 0x100, 2), kErrRunning);
    EXPECT_EQ(t.client.resume(false, 100), kErrRunning);
    EXPECT_EQ(t.client.pollStop(0), 0);
    usleep(200000);
    ASSERT_EQ(t.client.interrupt(2000), 0);
    EXPECT_EQ(t.client.lastStop().signal, 2);
    EXPECT_EQ(t.client.interrupt(2000), 0) << "already halted: nothing sent";
    t.finish();
}

TEST(RspClient, ConnectionLostInTheMiddleOfAPacketIsStickyLoss)
{
    ClientSession t([](FakeGdbServer &s) {
        s.expect("c");
        s.sendRaw("$T05thr");
        s.closeConnection();
    });
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    EXPECT_EQ(t.client.pollStop(2000), kErrLost);
    EXPECT_TRUE(t.client.isLost());
    uint8_t data[4];
    EXPECT_EQ(t.client.readMemory(0, 4, data), kErrLost);
    EXPECT_EQ(t.client.interrupt(100), kErrLost);
    t.finish();
}

TEST(RspClient, ExitReplyEndsTheSession)
{
    ClientSession t([](FakeGdbServer &s) {
        s.expect("c");
        s.reply("W00;process:1");
    });
    ASSERT_EQ(t.client.resume(false, 1000), 0);
    EXPECT_EQ(t.client.pollStop(2000), kErrLost);
    EXPECT_EQ(t.client.lastStop().kind, 'W');
    t.finish();
}

TEST(RspClient, SilentServerTimesOutAndItsLateReplyIsDropped)
{
    auto lateSent = std::make_shared<std::atomic<bool>>(false);
    ClientSession t([lateSent](FakeGdbServer &s) {
        s.expect("m0,4");
        s.quietFor(300);
        s.sendRaw(rspFrame("deadbeef")); // the reply comes after the client gave up
        *lateSent = true;
        // The client finds its place again before it asks anything else.
        s.exchange("?", "T05thread:01;");
        s.exchange("m4,4", "01020304");
    });
    t.client.setCommandTimeout(150);
    uint8_t data[4];
    EXPECT_EQ(t.client.readMemory(0, 4, data), kErrTimeout);
    for (int i = 0; i < 200 && !*lateSent; ++i)
        usleep(10000);
    ASSERT_EQ(t.client.readMemory(4, 4, data), 4);
    EXPECT_EQ(data[0], 1) << "the late reply to the first read must not answer the second";
    t.finish();
}

// With acknowledgements, a server that refuses one request of a pipelined read ('-') answers the
// others: which reply is which is no longer known, so the read fails rather than place one where
// another belongs, and the next request finds its place first (the late replies are dropped).
TEST(RspClient, RefusedRequestOfAPipelinedReadFailsAndTheNextRequestGetsItsOwnAnswer)
{
    auto hex = [](uint8_t value, size_t count) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", value);
        std::string text;
        for (size_t i = 0; i < count; i++)
            text += digits;
        return text;
    };
    ClientSession t([&hex](FakeGdbServer &s) {
        for (int i = 0; i < 4; i++)
            s.readPacket(false);
        s.sendRaw("-+++"); // the first request is refused; the other three are answered
        for (uint8_t fill : {0x22, 0x33, 0x44})
            s.sendRaw(rspFrame(hex(fill, 16)));
        s.exchange("?", "T05thread:01;");
        s.exchange("m4,4", "01020304");
    });
    t.client.setMaxReadChunk(16);
    t.client.setPipelinedReads(true);
    std::vector<uint8_t> data(64, 0);
    EXPECT_EQ(t.client.readMemory(0x1000, 64, data.data()), kErrTransport);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; }))
        << "no reply may be placed where another request's bytes belong";
    uint8_t next[4] = {};
    ASSERT_EQ(t.client.readMemory(4, 4, next), 4);
    EXPECT_EQ(next[0], 1) << "a late reply of the failed read must not answer the next request";
    t.finish();
}

TEST(RspClient, MemoryIsChunkedByPacketSize)
{
    // Default PacketSize 0x200: reads of 0x100 bytes, M writes of 224 bytes, X writes escaped.
    ClientSession t([](FakeGdbServer &s) {
        s.exchange("m1000,100", std::string(0x200, 'a'));
        s.exchange("m1100,100", std::string(0x200, 'b'));
        s.exchange("m1200,50", std::string(0xa0, 'c'));
        s.exchange("X2000,0:", "");
        for (unsigned at = 0x2000, left = 592; left > 0;) {
            unsigned n = left < 224 ? left : 224;
            std::string p = s.readPacket();
            char header[32];
            std::snprintf(header, sizeof header, "M%x,%x:", at, n);
            if (p.rfind(header, 0) != 0 || p.size() != std::strlen(header) + 2 * n)
                s.fail("bad M packet " + p.substr(0, 20));
            s.reply("OK");
            at += n;
            left -= n;
        }
    });
    std::vector<uint8_t> data(0x250);
    ASSERT_EQ(t.client.readMemory(0x1000, 0x250, data.data()), 0x250);
    EXPECT_EQ(data[0], 0xaa);
    EXPECT_EQ(data[0x100], 0xbb);
    EXPECT_EQ(data[0x24f], 0xcc);
    ASSERT_EQ(t.client.writeMemory(0x2000, 592, data.data()), 592);
    t.finish();
}

TEST(RspClient, BinaryWritesWhenTheServerTakesThem)
{
    const uint8_t bytes[] = {'#', '$', '}', '*', 0, 0xff, 'a'};
    ClientSession t([&bytes](FakeGdbServer &s) {
        s.exchange("X40,0:", "OK");
        std::string p = s.readPacket();
        std::string expected = "X40,7:" + rspEscapeBinary(bytes, sizeof bytes);
        if (p != expected)
            s.fail("bad X packet");
        s.reply("OK");
        s.exchange("z0,40,2", "E22");
        s.exchange("Z1,40,2", "");
    });
    ASSERT_EQ(t.client.writeMemory(0x40, sizeof bytes, bytes), 7);
    EXPECT_EQ(t.client.removePoint(0, 0x40, 2), kErrTarget);
    EXPECT_EQ(t.client.insertPoint(1, 0x40, 2), kErrNotSupported);
    t.finish();
}

TEST(RspTransport, TcpConnectionsDisableNagle)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    Transport transport;
    std::string error;
    ASSERT_EQ(transport.connectTcp("127.0.0.1", ntohs(address.sin_port), 1000, &error), 0) << error;
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(getsockopt(transport.fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    char byte;
    EXPECT_EQ(transport.receive(&byte, 1, 50), kTransportTimeout);
    close(listener);
    Transport refused;
    EXPECT_LT(refused.connectTcp("127.0.0.1", ntohs(address.sin_port), 500, &error), 0);
    EXPECT_FALSE(error.empty());
}

// A long read keeps several m requests in flight (the server sees them all before it answers the
// first, and before it has acknowledged any), puts every reply where its request asked, acknowledges
// every reply, and after a failed or short reply still reads the replies already due, so the next
// request gets its own answer. Both without acknowledgements and with them, for a server that reads
// on while it answers (QEMU's stub).
TEST(RspClient, PipelinedReadsKeepRequestsInFlightAndStayInStep)
{
    constexpr uint32_t kChunk = 16;
    constexpr uint32_t kSize = 200; // twelve whole requests and a short one: more than one window
    constexpr uint32_t kRequests = (kSize + kChunk - 1) / kChunk;
    constexpr uint64_t kAddress = 0x20000ff8; // across a 4 KiB page
    constexpr size_t kDepth = RspClient::kReadPipelineDepth;
    const auto byteAt = [](uint64_t address) { return uint8_t(address * 7 + 3); };
    enum class Answer
    {
        Whole,
        Error,
        Short
    };
    struct Case
    {
        const char *Name;
        uint32_t Failing; // the request whose reply is not whole (kRequests: none)
        Answer How;
        int Result;
    };
    const Case cases[] = {
        {"every reply whole", kRequests, Answer::Whole, int(kSize)},
        {"an error on the third reply", 2, Answer::Error, int(2 * kChunk)},
        {"a short second reply", 1, Answer::Short, int(kChunk + kChunk / 2)},
        {"an error on the first reply", 0, Answer::Error, kErrTarget},
    };
    for (bool acks : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.Name) +
                         (acks ? ", with acknowledgements" : ", without acknowledgements"));
            // After a reply that is not whole the client asks for nothing more of this read.
            const uint32_t packets = std::min<uint32_t>(kRequests, uint32_t(kDepth) + c.Failing);
            ClientSession t([&c, acks, packets, byteAt](FakeGdbServer &s) {
                s.serveHandshake(std::string(kQemuSupported) + (acks ? "" : ";QStartNoAckMode+"),
                                 kFakeArmTargetXml);
                std::deque<std::string> pending;
                uint32_t read = 0;
                // The whole first window arrives before the server acknowledges any of it.
                while (read < std::min<uint32_t>(packets, kDepth)) {
                    pending.push_back(s.readPacket(false));
                    read++;
                }
                if (acks)
                    s.sendRaw(std::string(read, '+'));
                for (uint32_t index = 0; !pending.empty(); index++) {
                    const std::string packet = pending.front();
                    pending.pop_front();
                    uint64_t address = 0, length = 0;
                    const size_t comma = packet.find(',');
                    if (packet[0] != 'm' || comma == std::string::npos ||
                        !vorta::parseHexU64(packet.substr(1, comma - 1), &address) ||
                        !vorta::parseHexU64(packet.substr(comma + 1), &length)) {
                        s.fail("server: not a memory read: " + packet);
                        return;
                    }
                    if (index == c.Failing && c.How == Answer::Error) {
                        s.reply("E01");
                    } else {
                        if (index == c.Failing)
                            length /= 2;
                        std::string hex;
                        for (uint64_t i = 0; i < length; i++) {
                            char digits[3];
                            std::snprintf(digits, sizeof digits, "%02x", byteAt(address + i));
                            hex += digits;
                        }
                        s.reply(hex);
                    }
                    if (read < packets) {
                        pending.push_back(s.readPacket());
                        read++;
                    }
                }
                // Nothing more of the read comes: the next packet is the next request.
                s.exchange("m0,4", "01020304");
            });
            t.client.setMaxReadChunk(kChunk);
            t.client.setPipelinedReads(acks);
            t.handshake();
            std::vector<uint8_t> data(kSize, 0);
            EXPECT_EQ(t.client.readMemory(kAddress, kSize, data.data()), c.Result);
            const uint32_t good = c.Result > 0 ? uint32_t(c.Result) : 0;
            for (uint32_t i = 0; i < good; i++)
                ASSERT_EQ(data[i], byteAt(kAddress + i)) << "byte " << i;
            uint8_t next[4] = {};
            ASSERT_EQ(t.client.readMemory(0, 4, next), 4);
            EXPECT_EQ(next[3], 4);
            t.finish();
        }
}
