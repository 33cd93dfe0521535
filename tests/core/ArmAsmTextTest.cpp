// The ARM plug-in's assembler form of instructions (its GetAsmText export): arm-none-eabi-as
// translates the texts of a sequence back to the very bytes they came from, wide encodings
// included; literal loads read "ldr rX, =value" with the word the test placed in the pool.

#include "CoreTestHost.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int TOOL_TIMEOUT_MS = 60000;

class ArmAsmText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host_.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host_.Error();
        ASSERT_EQ(host_.Start(0x030000FF), 0); // Cortex-M3
        asmText_ =
            reinterpret_cast<CORE_PLUGIN_GetAsmText_Fn>(dlsym(host_.Handle(), CORE_PLUGIN_GET_ASM_TEXT));
        ASSERT_NE(asmText_, nullptr);
    }

    // The text at an address and its length (-1: none).
    std::string text(uint64_t addr, int *length)
    {
        char buf[512] = {};
        *length = asmText_(CORE_REGION_KIND_ARM, addr, buf, sizeof buf);
        return buf;
    }

    CoreTestHost host_;
    CORE_PLUGIN_GetAsmText_Fn asmText_ = nullptr;
};

} // namespace

TEST_F(ArmAsmText, AssemblerGivesTheSameBytesBack)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-as");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objcopy");
    const std::vector<uint16_t> code = {
        0xB580,         // push {r7, lr}
        0xA307,         // adr r3, (add r3, pc, #28)
        0xF20F, 0x0310, // addw r3, pc, #16 (adr.w)
        0xF2AF, 0x0404, // subw r4, pc, #4 (adr.w backwards)
        0xF101, 0x0001, // add.w r0, r1, #1
        0xF3AF, 0x8000, // nop.w
        0xBF00,         // nop
        0xBF08,         // it eq
        0x2001,         // moveq r0, #1
        0xE8DF, 0xF003, // tbb [pc, r3]
        0xF8DF, 0x1008, // ldr.w r1, [pc, #8] (a literal load: text checked below)
        0xE9DF, 0x2302, // ldrd r2, r3, [pc, #8]
        0xF893, 0x0004, // ldrb.w r0, [r3, #4]
        0xFB00, 0xF001, // mul.w r0, r0, r1
        0xBD80,         // pop {r7, pc}
    };
    host_.AddHalfwords(0x1000, code);
    std::string source = ".syntax unified\n.thumb\n";
    std::vector<std::string> texts;
    for (uint64_t addr = 0x1000; addr < 0x1000 + 2 * code.size();) {
        int length = 0;
        const std::string line = text(addr, &length);
        ASSERT_GT(length, 0) << std::hex << addr;
        texts.push_back(line);
        // The literal load stands for a word the assembler would place in its own pool.
        if (line.rfind("ldr.w\tr1, =", 0) == 0)
            source += ".inst.w 0xf8df1008\n";
        else
            source += line.substr(0, line.find(';')) + "\n";
        addr += uint64_t(length);
    }
    EXPECT_EQ(texts[1], "add\tr3, pc, #28");
    EXPECT_EQ(texts[2], "addw\tr3, pc, #16");
    EXPECT_EQ(texts[3], "subw\tr4, pc, #4");
    EXPECT_NE(texts[5].find("nop.w"), std::string::npos) << texts[5];
    char dir[] = "/tmp/arm-asm-text-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    std::ofstream(base + "/t.s") << source;
    const telvo_test::ChildResult as = telvo_test::runChild(
        {"arm-none-eabi-as", "-mcpu=cortex-m3", "-o", base + "/t.o", base + "/t.s"}, TOOL_TIMEOUT_MS);
    ASSERT_EQ(as.exitCode, 0) << as.err << source;
    const telvo_test::ChildResult copy = telvo_test::runChild(
        {"arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", base + "/t.o", base + "/t.bin"},
        TOOL_TIMEOUT_MS);
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    std::ifstream bin(base + "/t.bin", std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(bin)),
                                           std::istreambuf_iterator<char>());
    std::vector<unsigned char> expected;
    for (uint16_t halfword : code) {
        expected.push_back(uint8_t(halfword & 0xFF));
        expected.push_back(uint8_t(halfword >> 8));
    }
    EXPECT_EQ(bytes, expected) << source;
    for (const char *file : {"/t.s", "/t.o", "/t.bin"})
        unlink((base + file).c_str());
    rmdir(dir);
}

TEST_F(ArmAsmText, LiteralLoadReadsItsWord)
{
    host_.AddHalfwords(0x2000, {0x4B01,           // ldr r3, [pc, #4]
                                0x4770,           // bx lr
                                0xBF00, 0xBF00,   // nops
                                0x5678, 0x1234}); // the literal word 0x12345678
    int length = 0;
    EXPECT_EQ(text(0x2000, &length), "ldr\tr3, =0x12345678");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(text(0x2002, &length), "bx\tlr");
}
