// The RSP codec, target description, memory map and QMP text parsers on fixed inputs.
#include "platform/probe/src/backends/qmp.h"
#include "platform/probe/src/rsp/memory_map.h"
#include "platform/probe/src/rsp/packet.h"
#include "platform/probe/src/rsp/regmap.h"
#include "platform/probe/src/rsp/target_desc.h"

#include <gtest/gtest.h>

#include <map>

using namespace vorta;

TEST(RspPacket, FrameAndChecksumMatchTheProtocolExamples)
{
    // The checksum is the sum of the payload bytes modulo 256, as two lowercase hex digits: 'O'
    // 0x4f + 'K' 0x4b = 0x9a. "qSupported" adds up to 0x437, so it also covers the wrap to 0x37,
    // and an empty payload sums to 00.
    EXPECT_EQ(rspFrame("OK"), "$OK#9a");
    EXPECT_EQ(rspFrame(""), "$#00");
    EXPECT_EQ(rspFrame("qSupported"), "$qSupported#37");
}

TEST(RspPacket, BinaryEscapesRoundTripEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    std::string escaped = rspEscapeBinary(reinterpret_cast<const uint8_t *>(all.data()), all.size());
    // '}' is missing from this list on purpose: it introduces each escape, so the output must
    // contain it.
    for (char reserved : {'#', '$', '*'})
        EXPECT_EQ(escaped.find(reserved), std::string::npos) << reserved;
    // Four of the 256 values need escaping ('#', '$', '*' and '}' itself), and each grows from one
    // byte to two.
    EXPECT_EQ(escaped.size(), 256u + 4u);
    std::string back;
    ASSERT_EQ(rspUnescapeBinary(escaped, &back), 0);
    EXPECT_EQ(back, all);
    // A '}' at the end has no byte after it to restore, so the input is refused instead of being
    // cut short.
    EXPECT_EQ(rspUnescapeBinary("ab}", &back), -1);
}

// In a run, the character after '*' says how often the byte before it is repeated: its code minus
// 29. Since '"' is 34, the third case adds 5 zeros to the two already there, giving seven before
// "11".
TEST(RspPacket, RunLengthExpansion)
{
    struct Case
    {
        const char *raw;
        const char *expanded; // nullptr: malformed
    } cases[] = {
        {"0* ", "0000"},          // ' ' = 29 + 3 more
        {"a*!b", "aaaaab"},       // '!' = 4 more
        {"00*\"11", "000000011"}, // '"' = 5 more
        {"}]*\"", "}]]]]]]"},     // an escaped byte is repeated raw, as GDB does
        {"*!", nullptr},          // nothing to repeat
        {"a*", nullptr},          // count missing
        {"a*\x01", nullptr},      // count below ' '
        {"}", nullptr},           // ends inside an escape
    };
    for (const Case &c : cases) {
        std::string out, error;
        int rc = rspExpandRunLength(c.raw, &out, &error);
        if (c.expanded) {
            EXPECT_EQ(rc, 0) << c.raw;
            EXPECT_EQ(out, c.expanded) << c.raw;
        } else {
            // Malformed input must also leave a message, because the caller has nothing else to
            // report.
            EXPECT_EQ(rc, -1) << c.raw;
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RspPacket, HexHelpersRejectBadInput)
{
    std::vector<uint8_t> bytes;
    EXPECT_EQ(hexDecode("00fF7a", &bytes), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xff, 0x7a}));
    // Two digits make a byte, so an odd length is an error, just like a character that is not hex.
    EXPECT_EQ(hexDecode("0", &bytes), -1);
    EXPECT_EQ(hexDecode("0g", &bytes), -1);
    uint64_t v = 0;
    // Sixteen digits fill 64 bits exactly. A seventeenth significant digit must fail and not wrap,
    // and an empty string is not zero.
    EXPECT_TRUE(parseHexU64("ffffffffffffffff", &v));
    EXPECT_EQ(v, ~0ull);
    EXPECT_FALSE(parseHexU64("1ffffffffffffffff", &v));
    EXPECT_FALSE(parseHexU64("", &v));
    // An error reply is 'E' with two hex digits or "E." with text. With one digit, "E2" is
    // neither.
    EXPECT_TRUE(rspIsErrorReply("E22"));
    EXPECT_TRUE(rspIsErrorReply("E.no memory"));
    EXPECT_FALSE(rspIsErrorReply("E2"));
}

TEST(RspPacket, StopRepliesAsQemuAndOtherServersSendThem)
{
    // One object is reused for all the replies below. A check that a field is absent belongs right
    // after the first parse, as with watchKind, since later on a value could come from an earlier
    // packet.
    RspStopReply s;
    std::string error;
    ASSERT_EQ(rspParseStopReply("T05thread:p01.01;", &s, &error), 0);
    EXPECT_EQ(s.kind, 'T');
    EXPECT_EQ(s.signal, 5);
    EXPECT_EQ(s.thread, "p01.01");
    EXPECT_EQ(s.watchKind, 0);

    ASSERT_EQ(rspParseStopReply("T05thread:p01.01;watch:20000000;", &s, &error), 0);
    // The kind separates the three watchpoint keys: 'w' for watch (write), 'r' for rwatch (read)
    // and 'a' for awatch (either).
    EXPECT_EQ(s.watchKind, 'w');
    EXPECT_EQ(s.watchAddress, 0x20000000u);
    ASSERT_EQ(rspParseStopReply("T05rwatch:1000;", &s, &error), 0);
    EXPECT_EQ(s.watchKind, 'r');
    ASSERT_EQ(rspParseStopReply("T05awatch:8;swbreak:;", &s, &error), 0);
    EXPECT_EQ(s.watchKind, 'a');
    EXPECT_TRUE(s.swbreak);
    // Keys made of hex digits are register numbers: 0f is 15 and 19 is 25. Their values stay as
    // the hex text that was sent, in target byte order. "core" and "library" must not be counted
    // as registers, hence the size of 2.
    ASSERT_EQ(rspParseStopReply("T05hwbreak:;0f:50000000;19:00000041;core:0;library:;", &s, &error), 0);
    EXPECT_TRUE(s.hwbreak);
    ASSERT_EQ(s.registers.size(), 2u);
    EXPECT_EQ(s.registers[0].first, 15u);
    EXPECT_EQ(s.registers[1].second, "00000041");

    ASSERT_EQ(rspParseStopReply("S02", &s, &error), 0);
    EXPECT_EQ(s.kind, 'S');
    EXPECT_EQ(s.signal, 2);
    ASSERT_EQ(rspParseStopReply("W00;process:1", &s, &error), 0);
    EXPECT_EQ(s.kind, 'W');
    ASSERT_EQ(rspParseStopReply("X09", &s, &error), 0);
    EXPECT_EQ(s.kind, 'X');

    // In order: empty, no signal, one signal digit, a signal that is not hex, a reply of another
    // type, and a watch address that is not hex.
    for (const char *bad : {"", "T", "T5", "Tzz", "OK", "T05watch:xyz;"})
        EXPECT_EQ(rspParseStopReply(bad, &s, &error), -1) << bad;
}

TEST(RspPacket, ConsoleOutputPacketsAreNotOk)
{
    std::string text;
    EXPECT_TRUE(rspParseConsoleOutput("O68690a", &text));
    EXPECT_EQ(text, "hi\n");
    // "OK" also begins with 'O'. It is told apart only because 'K' is not a hex digit, so a looser
    // hex check would swallow normal replies as console text.
    EXPECT_FALSE(rspParseConsoleOutput("OK", &text));
    EXPECT_FALSE(rspParseConsoleOutput("O6", &text));
    EXPECT_FALSE(rspParseConsoleOutput("Ozz", &text));
}

namespace {

// QEMU 7.2's Cortex-M description: xpsr has regnum 25, after the historical FPA gap.
const std::map<std::string, std::string> kQemuArmFiles = {
    {"target.xml", "<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM \"gdb-target.dtd\"><target>"
                   "<architecture>arm</architecture><xi:include href=\"arm-m-profile.xml\"/>"
                   "<xi:include href=\"system-registers.xml\"/></target>"},
    {"arm-m-profile.xml",
     "<?xml version=\"1.0\"?><!DOCTYPE feature SYSTEM \"gdb-target.dtd\">"
     "<feature name=\"org.gnu.gdb.arm.m-profile\">"
     "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
     "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
     "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
     "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
     "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>"
     "<reg name=\"lr\" bitsize=\"32\"/><reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>"
     "<reg name=\"xpsr\" bitsize=\"32\" regnum=\"25\"/></feature>"},
    {"system-registers.xml", "<?xml version=\"1.0\"?><feature name=\"org.qemu.gdb.arm.sys.regs\"></feature>"},
};

// The returned function keeps a reference to files and the pointer asked, so both must outlive it.
// Pass nullptr for asked when the requests don't matter.
AnnexFetcher fetcherFor(const std::map<std::string, std::string> &files, std::vector<std::string> *asked)
{
    return [&files, asked](const std::string &annex, std::string *text) {
        // The name is recorded before the lookup, so a request for an absent file is listed too.
        if (asked)
            asked->push_back(annex);
        auto it = files.find(annex);
        // An unknown name gives a negative result, which the missing.xml case below depends on.
        if (it == files.end())
            return -3;
        *text = it->second;
        return 0;
    };
}

} // namespace

TEST(RspTargetDescription, IncludesAreFollowedAndRegnumsContinue)
{
    TargetDescription d;
    std::string error;
    std::vector<std::string> asked;
    ASSERT_EQ(parseTargetDescription(fetcherFor(kQemuArmFiles, &asked), &d, &error), 0) << error;
    // Includes are fetched in document order, each once, after the file that names them.
    EXPECT_EQ(asked, (std::vector<std::string>{"target.xml", "arm-m-profile.xml", "system-registers.xml"}));
    EXPECT_EQ(d.architecture, "arm");
    // r0 to r12 make 13, and sp, lr, pc and xpsr bring it to 17; the system-registers file adds
    // none.
    ASSERT_EQ(d.registers.size(), 17u);
    ASSERT_TRUE(d.find("PC"));
    // Registers without a regnum attribute are numbered on from the one before, starting at 0, so
    // pc, the sixteenth, gets 15. xpsr states its own number and jumps to 25. The lookup ignores
    // case.
    EXPECT_EQ(d.find("pc")->regnum, 15u);
    EXPECT_EQ(d.find("xpsr")->regnum, 25u);
    EXPECT_EQ(d.find("sp")->feature, "org.gnu.gdb.arm.m-profile");
    EXPECT_EQ(d.find("msp"), nullptr);

    RegisterMap map;
    map.build(regmapArchOf(d), d);
    // The map is indexed by the library's own register index, not the server's number: xpsr is
    // index 16 here but must be requested as 25. Mixing the two would read the wrong register.
    ASSERT_TRUE(map.at(16));
    EXPECT_EQ(map.at(16)->regnum, 25u);
    EXPECT_EQ(map.at(13)->name, "sp");
    EXPECT_EQ(map.at(17), nullptr); // msp: QEMU 7.2 does not offer it
}

TEST(RspTargetDescription, HostileOrBrokenDescriptionsFailWithAReason)
{
    // The cases are a path that leaves the folder, a file that includes itself, a size that is not
    // a number, a register without a name, an unclosed tag and an include that can't be fetched.
    // The fetcher answers a.xml every time, so the parser itself has to end that loop.
    std::map<std::string, std::string> cases[] = {
        {{"target.xml", "<target><xi:include href=\"../etc/passwd\"/></target>"}},
        {{"target.xml", "<target><xi:include href=\"a.xml\"/></target>"},
         {"a.xml", "<feature><xi:include href=\"a.xml\"/></feature>"}}, // include loop
        {{"target.xml", "<target><feature><reg name=\"r0\" bitsize=\"abc\"/></feature></target>"}},
        {{"target.xml", "<target><feature><reg bitsize=\"32\"/></feature></target>"}},
        {{"target.xml", "<target><feature><reg name=\"r0\" bitsize=\"32\"</target>"}},
        {{"target.xml", "<target><xi:include href=\"missing.xml\"/></target>"}},
    };
    for (auto &files : cases) {
        TargetDescription d;
        std::string error;
        EXPECT_LT(parseTargetDescription(fetcherFor(files, nullptr), &d, &error), 0) << files["target.xml"];
        EXPECT_FALSE(error.empty());
        // A failed parse leaves no partial register list that a caller could use by mistake.
        EXPECT_TRUE(d.registers.empty());
    }
}

TEST(RspRegisterIndex, NamesMapBothWays)
{
    EXPECT_EQ(regmapIndexCount(TargetArch::ArmM), 96);
    EXPECT_EQ(regmapIndexCount(TargetArch::RiscV32), 128);
    EXPECT_EQ(regmapIndexOfName(TargetArch::ArmM, "xpsr"), 16);
    EXPECT_EQ(regmapIndexOfName(TargetArch::ArmM, "PC"), 15);
    EXPECT_EQ(regmapIndexOfName(TargetArch::ArmM, "s31"), 55);
    EXPECT_EQ(regmapIndexOfName(TargetArch::RiscV32, "a0"), 10);
    // ABI names and x names share an index: a0 is x10 and s0 is x8. pc follows the 32 integer
    // registers, at 32.
    EXPECT_EQ(regmapIndexOfName(TargetArch::RiscV32, "x10"), 10);
    EXPECT_EQ(regmapIndexOfName(TargetArch::RiscV32, "s0"), 8);
    EXPECT_EQ(regmapIndexOfName(TargetArch::RiscV32, "pc"), 32);
    EXPECT_EQ(regmapIndexOfName(TargetArch::RiscV32, "mstatus"), 67);
    // The last valid index, one below the count of 128.
    EXPECT_EQ(regmapIndexOfName(TargetArch::RiscV32, "menvcfg"), 127);
    EXPECT_EQ(regmapIndexOfName(TargetArch::RiscV32, "nonsense"), -1);
    // Without a known architecture even a common name has no index.
    EXPECT_EQ(regmapIndexOfName(TargetArch::Unknown, "pc"), -1);
}

TEST(RspMemoryMap, FlashRegionsAndBlockSizes)
{
    std::vector<MemoryRegion> regions;
    std::string error;
    ASSERT_EQ(parseMemoryMap("<?xml version=\"1.0\"?><!DOCTYPE memory-map PUBLIC \"x\" \"y\"><memory-map>"
                             "<memory type=\"flash\" start=\"0x8000000\" length=\"0x100000\">"
                             "<property name=\"blocksize\">0x4000</property></memory>"
                             "<memory type=\"ram\" start=\"0x20000000\" length=\"131072\"/></memory-map>",
                             &regions, &error),
              0)
        << error;
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_TRUE(regions[0].flash);
    EXPECT_EQ(regions[0].start, 0x8000000u);
    EXPECT_EQ(regions[0].flashBlockSize, 0x4000u);
    EXPECT_FALSE(regions[1].flash);
    // This length is written in decimal while the other numbers are hex, and both forms must
    // parse.
    EXPECT_EQ(regions[1].length, 131072u);
    // The second case starts at the last 64-bit address with length 2, so its end would wrap round
    // to 1. The others are a start that is not a number, a cut-off tag and a wrong root element.
    for (const char *bad :
         {"<memory-map><memory type=\"ram\" start=\"x\" length=\"1\"/></memory-map>",
          "<memory-map><memory type=\"ram\" start=\"0xffffffffffffffff\" length=\"2\"/></memory-map>",
          "<memory-map><memory", "<other/>"})
        EXPECT_LT(parseMemoryMap(bad, &regions, &error), 0) << bad;
}

TEST(QmpText, XpOutputParses)
{
    uint8_t data[16] = {};
    const std::string text = "0000000020000000: 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08\r\n"
                             "0000000020000008: 0xff 0x00\r\n";
    // The result is the number of bytes found, 8 + 2, and may be below the limit of 16. Each row's
    // address has to continue where the previous one ended.
    ASSERT_EQ(qmpParseXpBytes(text, 0x20000000, 16, data), 10);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[8], 0xff);
    EXPECT_EQ(qmpParseXpBytes("Cannot access memory\r\n", 0, 16, data), -1);
    EXPECT_EQ(qmpParseXpBytes("0000000020000004: 0x01\r\n", 0x20000000, 16, data), -1);     // wrong address
    EXPECT_EQ(qmpParseXpBytes("0000000020000000: 0x01 0x02\r\n", 0x20000000, 1, data), -1); // too many
    // 0x100 does not fit a byte and must fail, not be stored as 0.
    EXPECT_EQ(qmpParseXpBytes("0000000020000000: 0x100\r\n", 0x20000000, 4, data), -1);
}
