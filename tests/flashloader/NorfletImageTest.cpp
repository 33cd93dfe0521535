// The Norflet image as the cross toolchain built it, read with binutils and gdb: its sections, entry,
// relocations, instruction set and the descriptor's layout. A missing tool or image fails the test.
#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs binutils and gdb commands on the ELF file at IMAGE and checks the text they print.
// runTool() supplies a command's output, forEachRow() picks rows out of it by regular expression,
// and sections() and symbols() turn two of the listings into maps keyed by name. The fixture's
// SetUp() ends a test early if the image's path is empty or the file can't be opened. The tests
// only read the image and run the tools afresh, so they don't depend on each other's order.
const std::string IMAGE = TELVO_NORFLET_ELF;

// Runs Argv with Argv[0] replaced by the path toolInstalled() found. Its failures are non-fatal: a
// missing tool gives an empty string, and after a nonzero exit code the output is still returned,
// so the caller goes on to its own checks. Argv must have at least one element.
std::string runTool(const std::vector<std::string> &Argv)
{
    std::string Path;
    if (!telvo_test::toolInstalled(Argv[0], &Path)) {
        ADD_FAILURE() << telvo_test::missingToolMessage(Argv[0]);
        return {};
    }
    std::vector<std::string> Full = Argv;
    Full[0] = Path;
    telvo_test::ChildResult r = telvo_test::runChild(Full, 60000);
    EXPECT_EQ(0, r.exitCode) << Argv[0] << ": " << r.err;
    return r.out;
}

class NorfletImage : public ::testing::Test
{
protected:
    // A fatal assertion here makes gtest skip the test body. An empty path is reported as a
    // missing cross compiler, a path that doesn't open as an image that wasn't built.
    void SetUp() override
    {
        ASSERT_FALSE(IMAGE.empty()) << telvo_test::missingToolMessage("arm-none-eabi-gcc");
        ASSERT_TRUE(std::ifstream(IMAGE).good()) << IMAGE << " was not built";
    }
};

// Type and Flags keep readelf's own words, such as PROGBITS and AX. The numbers come from its
// hexadecimal columns.
struct SECTION
{
    std::string Type;
    unsigned long Addr = 0, Size = 0;
    std::string Flags;
};

// Calls Found with the match of Row on every line of Text that has one.
void forEachRow(const std::string &Text, const std::regex &Row,
                const std::function<void(const std::smatch &)> &Found)
{
    std::istringstream In(Text);
    std::string Line;
    while (std::getline(In, Line)) {
        // The match points into Line, which the next getline() overwrites, so Found has to copy
        // what it wants to keep. Only the first match on a line is reported.
        std::smatch s;
        if (std::regex_search(Line, s, Row)) {
            Found(s);
        }
    }
}

std::map<std::string, SECTION> sections()
{
    std::map<std::string, SECTION> m;
    // A row like "[ 1] PrgCode PROGBITS 24000000 010000 001e00 00 AX 0 0 4" gives name, type,
    // address, size and flags; the file offset and entry size are matched but not captured. The
    // unnamed entry 0 has one word too few before its address and so doesn't match.
    forEachRow(
        runTool({"arm-none-eabi-readelf", "-S", "-W", IMAGE}),
        std::regex(R"(\]\s+(\S+)\s+(\S+)\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)\s)"),
        [&](const std::smatch &s) {
            m[s[1]] = SECTION{s[2], std::stoul(s[3], nullptr, 16), std::stoul(s[4], nullptr, 16), s[5]};
        });
    return m;
}

struct SYMBOL
{
    unsigned long Value = 0, Size = 0;
    std::string Type;
};

std::map<std::string, SYMBOL> symbols()
{
    std::map<std::string, SYMBOL> m;
    // The value column is hexadecimal but the size column is decimal, hence the two forms of
    // stoul(). Rows without a name don't match, and of several symbols with one name the last
    // listed stays in the map.
    forEachRow(runTool({"arm-none-eabi-readelf", "-s", "-W", IMAGE}),
               std::regex(R"(^\s*\d+:\s+([0-9a-f]{8})\s+(\d+)\s+(\S+)\s+\S+\s+\S+\s+\S+\s+(\S+)$)"),
               [&](const std::smatch &s) {
                   m[s[4]] = SYMBOL{std::stoul(s[1], nullptr, 16), std::stoul(s[2]), s[3]};
               });
    return m;
}

TEST_F(NorfletImage, SectionsAsLaidOut)
{
    auto s = sections();
    // This has to come first and be fatal: operator[] below would insert an empty entry for a
    // section that isn't there.
    ASSERT_TRUE(s.count("PrgCode") && s.count("PrgData") && s.count("DevDscr"));
    EXPECT_EQ(0x24000000ul, s["PrgCode"].Addr);
    EXPECT_EQ("PROGBITS", s["PrgCode"].Type);
    EXPECT_NE(std::string::npos, s["PrgCode"].Flags.find('X'));
    // The limit ends 0x14 bytes before the descriptor at offset 0x1F00. PrgData has to fit between
    // the end of PrgCode and that same offset.
    EXPECT_LE(s["PrgCode"].Size, 0x1EECul) << "code and constants fit the place the layout gives them";
    EXPECT_EQ("NOBITS", s["PrgData"].Type) << "zero-initialised, no file contents";
    EXPECT_GE(s["PrgData"].Addr, s["PrgCode"].Addr + s["PrgCode"].Size);
    EXPECT_LE(s["PrgData"].Addr + s["PrgData"].Size, 0x24001F00ul);
    EXPECT_EQ(0x24001F00ul, s["DevDscr"].Addr);
    // 0x10A0 is 4256 bytes: 160 bytes up to SectorInfo, then 512 entries of 8 bytes. The section
    // therefore ends at 0x24002FA0.
    EXPECT_EQ(0x10A0ul, s["DevDscr"].Size);
    EXPECT_LE(s["DevDscr"].Addr + s["DevDscr"].Size, 0x24000000ul + 0x10000ul);
    EXPECT_TRUE(s.count(".relPrgCode")) << "PrgCode keeps its relocation records";
    EXPECT_TRUE(s.count(".symtab"));
    EXPECT_TRUE(s.count(".debug_info"));
}

TEST_F(NorfletImage, EntryIsInitAndSymbolsAreTheInterface)
{
    auto Syms = symbols();
    std::string Header = runTool({"arm-none-eabi-readelf", "-h", IMAGE});
    std::smatch Entry;
    ASSERT_TRUE(std::regex_search(Header, Entry, std::regex(R"(Entry point address:\s+0x([0-9a-f]+))")));
    ASSERT_TRUE(Syms.count("Init"));
    // Both numbers carry the Thumb bit, so they can be compared without masking.
    EXPECT_EQ(Syms["Init"].Value, std::stoul(Entry[1], nullptr, 16));
    for (const char *f : {"Init", "UnInit", "EraseSector", "BlankCheck", "MORVEX_OPEN_Program",
                          "MORVEX_OPEN_Erase", "MORVEX_OPEN_CalcCRC", "MORVEX_OPEN_Start"}) {
        ASSERT_TRUE(Syms.count(f)) << f;
        EXPECT_EQ("FUNC", Syms[f].Type) << f;
        EXPECT_EQ(1ul, Syms[f].Value & 1) << f << " is Thumb code";
    }
    // Looked up with count(), since operator[] would add the very name whose absence is checked.
    for (const char *Absent : {"EraseChip", "Verify", "ProgramPage", "MORVEX_OPEN_Read"}) {
        EXPECT_FALSE(Syms.count(Absent)) << Absent;
    }
    EXPECT_EQ(0x24000000ul, Syms["MORVEX_RBX_LIB_Context"].Value) << "the hook table begins PrgCode";
    EXPECT_EQ(28ul, Syms["MORVEX_RBX_LIB_Context"].Size);
    EXPECT_EQ(0x24001F00ul, Syms["FlashDevice"].Value);
    EXPECT_EQ(4256ul, Syms["FlashDevice"].Size);
    EXPECT_EQ(184ul * 8, Syms["_aFlashInfo"].Size);
    // 64 bytes hold sixteen 32-bit words, enough for a table indexed by four bits of the data; one
    // indexed by a whole byte would take 1024 bytes.
    EXPECT_EQ(64ul, Syms["_aTblPolynom0xEDB88320"].Size);
    EXPECT_EQ(64ul, Syms["_aTblPolynom0x82F63B78"].Size);
    EXPECT_FALSE(Syms.count("malloc"));
    EXPECT_FALSE(Syms.count("printf"));
}

TEST_F(NorfletImage, OnlyAbsoluteAndThumbCallRelocations)
{
    std::set<std::string> Types;
    forEachRow(runTool({"arm-none-eabi-readelf", "-r", "-W", IMAGE}),
               std::regex(R"(^[0-9a-f]{8}\s+[0-9a-f]{8}\s+(R_ARM_\w+))"),
               [&](const std::smatch &s) { Types.insert(s[1]); });
    // The sets must be equal, so a new relocation type fails the test and so does the loss of one
    // of these two. An ABS32 word holds an address and changes when the image moves; a Thumb call
    // is PC-relative and stays right while caller and callee move together.
    EXPECT_EQ((std::set<std::string>{"R_ARM_ABS32", "R_ARM_THM_CALL"}), Types);
}

TEST_F(NorfletImage, ArmV6MAttributesWithoutUnalignedAccess)
{
    std::string Attributes = runTool({"arm-none-eabi-readelf", "-A", IMAGE});
    EXPECT_NE(std::string::npos, Attributes.find("Tag_CPU_arch: v6S-M")) << Attributes;
    EXPECT_NE(std::string::npos, Attributes.find("Tag_CPU_arch_profile: Microcontroller"));
    // ARMv6-M faults on unaligned accesses, so the code must not be built to use them. Absence
    // alone would also hold for empty output; the two checks above show that the attributes were
    // read.
    EXPECT_EQ(std::string::npos, Attributes.find("Tag_CPU_unaligned_access: v6")) << Attributes;
    EXPECT_EQ(std::string::npos, Attributes.find("Tag_FP_arch")) << "soft-float";
}

TEST_F(NorfletImage, NoInstructionOutsideArmV6M)
{
    std::istringstream In(runTool({"arm-none-eabi-objdump", "-d", IMAGE}));
    // ARMv6-M's only 32-bit instructions; 16-bit ones that ARMv7-M added.
    const std::set<std::string> Wide{"bl", "mrs", "msr", "dmb", "dsb", "isb"};
    // Matched against the whole mnemonic: "it" may be followed by up to three letters, as in "ite"
    // or "itttt".
    const std::regex Added16("^(cbz|cbnz|it[et]{0,3})$");
    std::regex Row(R"(^\s*[0-9a-f]+:\t([0-9a-f ]+?)\s*\t(\S+))");
    std::string Line;
    int NumInstructions = 0;
    while (std::getline(In, Line)) {
        std::smatch s;
        if (!std::regex_search(Line, s, Row)) {
            continue;
        }
        std::string Bytes = s[1], Mnemonic = s[2];
        // Has to come before the size check, as a .word shows eight hex digits and would be taken
        // for a 32-bit instruction.
        if (Mnemonic[0] == '.') {
            continue; // literal pool data
        }
        NumInstructions++;
        // A 16-bit instruction is printed as four hex digits, a 32-bit one as two groups of four
        // with a space between, nine characters in all.
        if (Bytes.size() > 4) {
            EXPECT_TRUE(Wide.count(Mnemonic)) << Line;
        }
        EXPECT_FALSE(std::regex_match(Mnemonic, Added16)) << Line;
    }
    // Guards against a loop that checked nothing, because the disassembly was empty or Row no
    // longer fits its format.
    EXPECT_GT(NumInstructions, 500);
}

TEST_F(NorfletImage, DescriptorLayoutAndValuesThroughGdb)
{
    // With -nx gdb reads no init files, so a user's settings can't change the output, and -batch
    // makes it exit after the last command.
    std::string Out = runTool({"gdb-multiarch",
                               "-batch",
                               "-nx",
                               "-ex",
                               "ptype/o struct FlashDevice",
                               "-ex",
                               "print/x FlashDevice.AlgoVer",
                               "-ex",
                               "print FlashDevice.Name",
                               "-ex",
                               "print FlashDevice.Type",
                               "-ex",
                               "print/x FlashDevice.BaseAddr",
                               "-ex",
                               "print/x FlashDevice.TotalSize",
                               "-ex",
                               "print/x FlashDevice.PageSize",
                               "-ex",
                               "print/x FlashDevice.ErasedVal",
                               "-ex",
                               "print FlashDevice.TimeoutProg",
                               "-ex",
                               "print FlashDevice.TimeoutErase",
                               "-ex",
                               "print/x FlashDevice.SectorInfo[0]",
                               "-ex",
                               "print/x FlashDevice.SectorInfo[1]",
                               "-ex",
                               "print/x FlashDevice.SectorInfo[2]",
                               IMAGE});
    // Name runs from 2 to 130, which is 128 bytes, and two bytes of padding or so-far unnamed
    // space lie between the 16-bit slot at 130 and BaseAddr at 132 only if Type takes two bytes.
    const std::map<std::string, int> Offsets{{"AlgoVer", 0},        {"Name", 2},        {"Type", 130},
                                             {"BaseAddr", 132},     {"TotalSize", 136}, {"PageSize", 140},
                                             {"Reserved", 144},     {"ErasedVal", 148}, {"TimeoutProg", 152},
                                             {"TimeoutErase", 156}, {"SectorInfo", 160}};
    for (const auto &[Field, Offset] : Offsets) {
        std::regex Row("/\\*\\s+" + std::to_string(Offset) + "\\s+\\|\\s+\\d+ \\*/\\s+\\S+ " + Field +
                       "[\\[;]");
        EXPECT_TRUE(std::regex_search(Out, Row)) << Field << " at " << Offset << "\n" << Out;
    }
    EXPECT_NE(std::string::npos, Out.find("/* total size (bytes): 4256 */"));
    // Each text is looked for anywhere in the output. The newline after "= 1" keeps 1000 from
    // passing for it. The first SectorInfo entry describes 64 KiB sectors from offset 0, and the
    // all-ones entry ends the list.
    for (const char *Value :
         {"= 0x101", "= \"STM32H743 QSPI SingleBank\"", "= 1\n", "= 0x90000000", "= 0x4000000", "= 0x2000",
          "= 0xff", "= 1000", "= 6000", "{SectorSize = 0x10000, SectorStartAddr = 0x0}",
          "{SectorSize = 0xffffffff, SectorStartAddr = 0xffffffff}",
          "{SectorSize = 0x0, SectorStartAddr = 0x0}"}) {
        EXPECT_NE(std::string::npos, Out.find(Value)) << Value << "\n" << Out;
    }
}

} // namespace
