// The GDB-server backend against scripted servers that speak as OpenOCD and pyOCD do (reset and halt
// through their monitor command, memory maps with flash regions, vFlash programming, target
// descriptions with several register features), over a real loopback TCP connection. Each scenario
// is the exchange the server expects after the handshake and the result the backend must give.
#include "fake_gdb_server.h"

#include "platform/probe/src/backends/rsp_backend.h"
#include "platform/probe/src/rsp/packet.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vorta;
using vorta_test::FakeGdbServer;

namespace {

// Cortex-M description as OpenOCD sends it: the core feature, the system registers, and the FPU.
const char kOpenOcdCortexM4Xml[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
    "<architecture>arm</architecture>\n"
    "<feature name=\"org.gnu.gdb.arm.m-profile\">\n"
    "<reg name=\"r0\" bitsize=\"32\" regnum=\"0\" type=\"uint32\" group=\"general\"/>\n"
    "<reg name=\"r1\" bitsize=\"32\" regnum=\"1\"/><reg name=\"r2\" bitsize=\"32\" regnum=\"2\"/>\n"
    "<reg name=\"r3\" bitsize=\"32\" regnum=\"3\"/><reg name=\"r4\" bitsize=\"32\" regnum=\"4\"/>\n"
    "<reg name=\"r5\" bitsize=\"32\" regnum=\"5\"/><reg name=\"r6\" bitsize=\"32\" regnum=\"6\"/>\n"
    "<reg name=\"r7\" bitsize=\"32\" regnum=\"7\"/><reg name=\"r8\" bitsize=\"32\" regnum=\"8\"/>\n"
    "<reg name=\"r9\" bitsize=\"32\" regnum=\"9\"/><reg name=\"r10\" bitsize=\"32\" regnum=\"10\"/>\n"
    "<reg name=\"r11\" bitsize=\"32\" regnum=\"11\"/><reg name=\"r12\" bitsize=\"32\" regnum=\"12\"/>\n"
    "<reg name=\"sp\" bitsize=\"32\" regnum=\"13\" type=\"data_ptr\"/>\n"
    "<reg name=\"lr\" bitsize=\"32\" regnum=\"14\" type=\"code_ptr\"/>\n"
    "<reg name=\"pc\" bitsize=\"32\" regnum=\"15\" type=\"code_ptr\"/>\n"
    "<reg name=\"xPSR\" bitsize=\"32\" regnum=\"16\"/>\n"
    "</feature>\n<feature name=\"org.gnu.gdb.arm.m-system\">\n"
    "<reg name=\"msp\" bitsize=\"32\" regnum=\"17\" type=\"data_ptr\" group=\"system\"/>\n"
    "<reg name=\"psp\" bitsize=\"32\" regnum=\"18\" type=\"data_ptr\" group=\"system\"/>\n"
    "<reg name=\"primask\" bitsize=\"1\" regnum=\"19\" type=\"int8\" group=\"system\"/>\n"
    "<reg name=\"basepri\" bitsize=\"8\" regnum=\"20\" type=\"int8\" group=\"system\"/>\n"
    "<reg name=\"faultmask\" bitsize=\"1\" regnum=\"21\" type=\"int8\" group=\"system\"/>\n"
    "<reg name=\"control\" bitsize=\"3\" regnum=\"22\" type=\"int8\" group=\"system\"/>\n"
    "</feature>\n<feature name=\"org.gnu.gdb.arm.vfp\">\n"
    "<reg name=\"d0\" bitsize=\"64\" regnum=\"23\" type=\"ieee_double\" group=\"float\"/>\n"
    "<reg name=\"d1\" bitsize=\"64\" regnum=\"24\" type=\"ieee_double\" group=\"float\"/>\n"
    "<reg name=\"fpscr\" bitsize=\"32\" regnum=\"39\" group=\"float\"/>\n"
    "</feature>\n</target>\n";

// OpenOCD describes the whole address space: flash with its sectors, "ram" for everything else.
const char kStm32F4MemoryMap[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
    "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n"
    "<memory type=\"ram\" start=\"0x00000000\" length=\"0x8000000\"/>\n"
    "<memory type=\"flash\" start=\"0x08000000\" length=\"0x10000\">\n"
    "<property name=\"blocksize\">0x4000</property>\n</memory>\n"
    "<memory type=\"ram\" start=\"0x08010000\" length=\"0xf7ff0000\"/>\n</memory-map>\n";

const char kOpenOcdSupported[] =
    "PacketSize=3fff;qXfer:memory-map:read+;qXfer:features:read+;qXfer:threads:read+;QStartNoAckMode+;"
    "vContSupported+";
const char kPyOcdSupported[] =
    "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;qXfer:threads:read+;qXfer:memory-map:read+";

const std::string kResetHalt = "qRcmd," + hexEncodeText("reset halt");

// The vector table of the scenarios: SP 0x20020000, reset handler 0x08000195 (Thumb).
void answerVectorCheck(FakeGdbServer &s, const char *pc, const char *sp)
{
    s.exchange("me000ed08,4", "00000000");
    s.exchange("m0,8", "0000022095010008");
    s.exchange("pf", pc);
    s.exchange("pd", sp);
}

// A server without "reset halt": the reset vector is read, a hardware breakpoint goes on the reset
// handler, SYSRESETREQ is written and the core continued.
void resetByTheCore(FakeGdbServer &s)
{
    s.exchange(kResetHalt, "");
    s.exchange("m4,4", "95010008"); // the reset vector of the table at 0
    s.exchange("Z1,8000194,2", "OK");
    s.exchange("Xe000ed0c,0:", "");           // no binary writes
    s.exchange("Me000ed0c,4:0400fa05", "OK"); // SYSRESETREQ
    s.expect("vCont;c");
}

struct Scenario
{
    const char *name;
    const char *supported;
    const char *memoryMap;
    FakeGdbServer::Script afterConnect;   // the exchange after the handshake
    std::function<int(RspBackend &)> act; // what the test asks of the backend
    int expected;
    const char *logs; // a log line must contain this ("" = no check)
};

std::vector<Scenario> scenarios()
{
    std::vector<uint8_t> image(0x30);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7); // contains '#' (0x23) and '*' (0x2a), which vFlashWrite escapes
    std::string escaped = rspEscapeBinary(image.data(), image.size());
    auto halt = [](RspBackend &b) { return b.reset(ResetKind::Halt); };
    return {
        {"OpenOcdResetHaltReachesTheResetVector", kOpenOcdSupported, kStm32F4MemoryMap,
         [](FakeGdbServer &s) {
             s.expect(kResetHalt);
             s.reply("O" + hexEncodeText("target halted due to debug-request, current mode: Thread \n"
                                         "xPSR: 0x01000000 pc: 0x08000194 msp: 0x20020000\n"));
             s.reply("OK");
             answerVectorCheck(s, "94010008", "00000220");
         },
         halt, kBackendOk, ""},
        {"PyOcdResetHaltReachesTheResetVector", kPyOcdSupported, kStm32F4MemoryMap,
         [](FakeGdbServer &s) {
             s.exchange(kResetHalt, "OK");
             answerVectorCheck(s, "94010008", "00000220");
         },
         halt, kBackendOk, ""},
        {"ServerThatIgnoresTheResetIsAFailure", kOpenOcdSupported, kStm32F4MemoryMap,
         [](FakeGdbServer &s) {
             s.exchange(kResetHalt, "OK");
             answerVectorCheck(s, "20030008", "e01f0220"); // still where the program was
         },
         halt, kErrTarget, "reset did not reach the reset vector"},
        {"RefusedMonitorCommandIsAFailure", kOpenOcdSupported, kStm32F4MemoryMap,
         [](FakeGdbServer &s) {
             s.expect(kResetHalt);
             s.reply("O" + hexEncodeText("Target not examined yet\n"));
             s.reply("E01");
         },
         halt, kErrTarget, "refused \"reset halt\": Target not examined yet"},
        // Silicon: the reset request starts the core at the reset handler at once; the continue lets
        // it run until the hardware breakpoint there, whatever the PC was before.
        {"WithoutAMonitorTheCoreStopsOnTheResetHandler", "PacketSize=1000;qXfer:features:read+", "",
         [](FakeGdbServer &s) {
             resetByTheCore(s);
             s.reply("T05hwbreak:;thread:01;");
             s.exchange("z1,8000194,2", "OK");
             answerVectorCheck(s, "94010008", "00000220");
         },
         halt, kBackendOk, ""},
        {"ResetHandlerNeverReachedIsAFailure", "PacketSize=1000;qXfer:features:read+", "",
         [](FakeGdbServer &s) {
             resetByTheCore(s);
             s.expect("\x03", 3000); // the core kept running: stopped after the time limit
             s.reply("T02thread:01;");
             s.exchange("z1,8000194,2", "OK");
         },
         halt, kErrTarget, "did not stop at the reset handler at 0x08000194"},
        {"NoHardwareBreakpointForTheResetHandler", "PacketSize=1000;qXfer:features:read+", "",
         [](FakeGdbServer &s) {
             s.exchange(kResetHalt, "");
             s.exchange("m4,4", "95010008");
             s.exchange("Z1,8000194,2", "");
         },
         halt, kErrNotSupported, "no hardware breakpoint could be set on the reset handler at 0x08000194"},
        {"RegistersOfEveryFeatureAreReached", kOpenOcdSupported, kStm32F4MemoryMap,
         [](FakeGdbServer &s) {
             s.exchange("p11", "00000220"); // msp, from the m-system feature
             s.exchange("p27", "03000000"); // fpscr, from the vfp feature
         },
         [](RspBackend &b) -> int {
             uint64_t msp = 0, fpscr = 0;
             int a = b.readRegister(b.registerIndexByName("msp"), &msp);
             int c = b.readRegister(b.registerIndexByName("fpscr"), &fpscr);
             return a == 0 && c == 0 && msp == 0x20020000 && fpscr == 3 ? kBackendOk : kErrTarget;
         },
         kBackendOk, ""},
        {"FlashIsErasedByBlockWrittenAndDone", kOpenOcdSupported, kStm32F4MemoryMap,
         [escaped](FakeGdbServer &s) {
             s.exchange("vFlashErase:8000000,4000", "OK");
             s.exchange("vFlashWrite:8000000:" + escaped, "OK");
             s.exchange("vFlashDone", "OK");
         },
         [image](RspBackend &b) -> int {
             if (!b.caps().flashProgramming)
                 return kErrNotSupported;
             std::vector<MemoryRegion> map = b.memoryRegions();
             if (map.size() != 3 || !map[1].flash || map[1].flashBlockSize != 0x4000)
                 return kErrTransport;
             int rc = b.flashErase(0x08000000, 0x4000);
             if (rc == 0)
                 rc = b.flashWrite(0x08000000, uint32_t(image.size()), image.data());
             return rc < 0 ? rc : b.flashDone();
         },
         kBackendOk, ""},
        {"FlashWriteRefusedByTheServer", kOpenOcdSupported, kStm32F4MemoryMap,
         [escaped](FakeGdbServer &s) { s.exchange("vFlashWrite:8000000:" + escaped, "E03"); },
         [image](RspBackend &b) { return b.flashWrite(0x08000000, uint32_t(image.size()), image.data()); },
         kErrTarget, ""},
        {"NoFlashRegionsNoFlashProgramming", "PacketSize=1000;qXfer:features:read+", "",
         [](FakeGdbServer &s) {},
         [](RspBackend &b) -> int {
             return b.caps().flashProgramming ? kErrTransport : b.flashErase(0x08000000, 0x4000);
         },
         kErrNotSupported, ""},
        {"AccessOutsideTheServersMemoryMapIsRefused",
         "PacketSize=1000;qXfer:features:read+;qXfer:memory-map:read+",
         "<memory-map><memory type=\"ram\" start=\"0x20000000\" length=\"0x1000\"/></memory-map>",
         [](FakeGdbServer &s) { s.exchange("m20000ffc,4", "01020304"); },
         [](RspBackend &b) -> int {
             uint8_t data[8];
             // The last word of the RAM is read; the next one is not, and nothing is sent for it.
             int inside = b.readMemory(0x20000ffc, 8, data, 0);
             int outside = b.writeMemory(0x30000000, 4, data, 0);
             return inside == 4 ? outside : kErrTransport;
         },
         kErrTarget, ""},
    };
}

} // namespace

TEST(RspServerScenarios, OpenOcdAndPyOcdTranscripts)
{
    for (const Scenario &c : scenarios()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> logs;
        std::mutex logMutex;
        FakeGdbServer server(
            [&c](FakeGdbServer &s) {
                s.serveHandshake(c.supported, kOpenOcdCortexM4Xml, 4000, c.memoryMap);
                s.exchange("qqemu.sstepbits", ""); // not QEMU
                c.afterConnect(s);
                if (!s.quietFor(50))
                    s.fail("the client sent more than the scenario expects");
            },
            FakeGdbServer::OverTcp{});
        RspBackend backend;
        BackendOpenParams params;
        params.host = "127.0.0.1";
        params.port = server.port();
        params.arch = TargetArch::ArmM;
        params.log = [&](LogLevel, const std::string &line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logs.push_back(line);
        };
        std::string error;
        ASSERT_EQ(backend.open(params, &error), 0) << error;
        ASSERT_EQ(backend.connect(&error), 0) << error;
        EXPECT_EQ(c.act(backend), c.expected);
        EXPECT_TRUE(server.join(3000));
        for (const std::string &f : server.failures())
            ADD_FAILURE() << f;
        if (*c.logs) {
            std::lock_guard<std::mutex> lock(logMutex);
            bool found = false;
            for (const std::string &line : logs)
                found = found || line.find(c.logs) != std::string::npos;
            EXPECT_TRUE(found) << "no log line with \"" << c.logs << "\"";
        }
        backend.client().reset(); // no detach: the script has ended
    }
}
