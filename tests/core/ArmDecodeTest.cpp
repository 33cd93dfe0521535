// Hand-made Thumb sequences for the cases the compiled corpus does not pin down: IT blocks
// reached without their IT instruction decoded first, look-back at a region start, the v8-M and
// v8.1-M instructions Capstone 4 does not know, stack effects, literal addresses and the text.

#include "CoreTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ArmDecode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host_.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host_.Error();
        ASSERT_EQ(host_.Start(0x0E0300FF), 0); // Cortex-M55
    }

    INST_INFO analyse(uint64_t addr, int expectedResult = CORE_ANALYZE_INST)
    {
        INST_INFO info;
        memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_ARM, addr, &info), expectedResult)
            << std::hex << addr;
        return info;
    }

    std::string text(uint64_t addr)
    {
        char buf[512] = {};
        if (host_.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, addr, 0, buf, sizeof buf) < 0)
            return "<none>";
        return buf;
    }

    CoreTestHost host_;
};

} // namespace

TEST_F(ArmDecode, InstructionsInsideAnItBlockAreConditionalWhateverWasDecodedBefore)
{
    host_.AddHalfwords(0x1000, {0x2100, 0x2100, // movs r1, #0 (twice)
                                0xBF06,         // itte eq
                                0xF101, 0x0001, // addeq.w r0, r1, #1
                                0x2203,         // moveq r2, #3
                                0x2304,         // movne r3, #4
                                0x4770});       // bx lr
    // Last instruction of the block first, the IT instruction never decoded.
    INST_INFO movne = analyse(0x100C);
    EXPECT_EQ(movne.Length, 2u);
    EXPECT_TRUE(movne.InstFlags & INST_FLAG_CONDITIONAL);
    EXPECT_NE(text(0x100C).find("movne"), std::string::npos) << text(0x100C);
    INST_INFO addeq = analyse(0x1006);
    EXPECT_EQ(addeq.Length, 4u);
    EXPECT_TRUE(addeq.InstFlags & INST_FLAG_CONDITIONAL);
    EXPECT_NE(text(0x1006).find("addeq"), std::string::npos) << text(0x1006);
    EXPECT_TRUE(analyse(0x100A).InstFlags & INST_FLAG_CONDITIONAL);
    EXPECT_NE(text(0x100A).find("moveq"), std::string::npos) << text(0x100A);
    // After the block nothing is conditional, also right after decoding inside it.
    INST_INFO bx = analyse(0x100E);
    EXPECT_FALSE(bx.InstFlags & INST_FLAG_CONDITIONAL);
    EXPECT_EQ(bx.InstFlags & (INST_FLAG_RETURN | INST_FLAG_BRANCH), INST_FLAG_RETURN | INST_FLAG_BRANCH);
    EXPECT_FALSE(analyse(0x1000).InstFlags & INST_FLAG_CONDITIONAL);
    EXPECT_FALSE(analyse(0x1004).InstFlags & INST_FLAG_CONDITIONAL) << "IT itself is not conditional";
    EXPECT_EQ(text(0x1000).find("movs"), 0u) << text(0x1000);
}

TEST_F(ArmDecode, ItBlockAtTheStartOfReadableMemory)
{
    host_.AddHalfwords(0x2000, {0xBF18, 0x2001, 0x4770}); // it ne; movne r0, #1; bx lr
    EXPECT_TRUE(analyse(0x2002).InstFlags & INST_FLAG_CONDITIONAL);
    EXPECT_FALSE(analyse(0x2004).InstFlags & INST_FLAG_CONDITIONAL);
}

TEST_F(ArmDecode, ItLookingHalfwordInsideA32BitInstructionOpensNoBlock)
{
    // ldr.w r11, [r0, #0xf08] ends with 0xBF08, the encoding of "it eq".
    host_.AddHalfwords(0x3000, {0x2100, 0x2100, 0x2100, 0x2100, 0xF8D0, 0xBF08, 0x2001, 0x4770});
    INST_INFO ldr = analyse(0x3008);
    EXPECT_EQ(ldr.Length, 4u);
    EXPECT_FALSE(analyse(0x300C).InstFlags & INST_FLAG_CONDITIONAL);
    EXPECT_EQ(text(0x300C).find("movs"), 0u) << text(0x300C);
}

TEST_F(ArmDecode, SecurityExtensionAndLowOverheadLoopInstructions)
{
    // Encodings and targets as arm-none-eabi-as / objdump give them (armv8.1-m.main+mve).
    host_.AddHalfwords(0x0, {0xF042, 0xC803,         // 0x00 wls lr, r2, 0xa
                             0xBF00, 0xBF00, 0xBF00, // 0x04
                             0xF023, 0xE001,         // 0x0a dlstp.32 lr, r3
                             0xF01F, 0xC005,         // 0x0e letp lr, 0xa
                             0xF02F, 0xC80B,         // 0x12 le 0x0
                             0xE97F, 0xE97F,         // 0x16 sg
                             0xE841, 0xF000,         // 0x1a tt r0, r1
                             0xE843, 0xF2C0,         // 0x1e ttat r2, r3
                             0x4774,                 // 0x22 bxns lr
                             0x47A4});               // 0x24 blxns r4
    struct Row
    {
        uint64_t addr;
        const char *mnemonic;
        uint32_t flags;
        uint64_t target;
    };
    const uint32_t loop =
        INST_FLAG_BRANCH | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN | INST_FLAG_CONDITIONAL;
    const Row rows[] = {
        {0x00, "wls", loop, 0xA},
        {0x0A, "dlstp.32", 0, 0},
        {0x0E, "letp", loop, 0xA},
        {0x12, "le", loop, 0x0},
        {0x16, "sg", 0, 0},
        {0x1A, "tt", 0, 0},
        {0x1E, "ttat", 0, 0},
        {0x22, "bxns", INST_FLAG_BRANCH | INST_FLAG_RETURN, 0},
        {0x24, "blxns", INST_FLAG_BRANCH | INST_FLAG_CALL, 0},
    };
    for (const Row &r : rows) {
        INST_INFO info = analyse(r.addr);
        EXPECT_EQ(info.InstFlags, r.flags) << r.mnemonic;
        if (r.flags & INST_FLAG_TARGET_KNOWN) {
            EXPECT_EQ(info.Aux, r.target) << r.mnemonic;
        }
        std::string t = text(r.addr);
        EXPECT_EQ(t.substr(0, t.find('\t')), r.mnemonic);
    }
    EXPECT_NE(text(0x1E).find("r2, r3"), std::string::npos);
}

TEST_F(ArmDecode, StackEffects)
{
    struct Row
    {
        std::vector<uint16_t> hw;
        int32_t delta;
        uint32_t mustHave;
    };
    const Row rows[] = {
        {{0xB5F0}, -20, 0},                       // push {r4-r7, lr}
        {{0xBDF0}, 20, INST_FLAG_RETURN},         // pop {r4-r7, pc}
        {{0xB084}, -16, 0},                       // sub sp, #16
        {{0xB004}, 16, 0},                        // add sp, #16
        {{0xED2D, 0x8B04}, -16, 0},               // vpush {d8-d9}
        {{0xECBD, 0x8B04}, 16, 0},                // vpop {d8-d9}
        {{0xF84D, 0x3D04}, -4, 0},                // str r3, [sp, #-4]!
        {{0xF85D, 0x3B04}, 4, 0},                 // ldr r3, [sp], #4
        {{0xE92D, 0x0030}, -8, 0},                // stmdb sp!, {r4, r5}
        {{0xE8BD, 0x8030}, 12, INST_FLAG_RETURN}, // ldmia sp!, {r4, r5, pc}
        {{0xF5AD, 0x7D80}, -256, 0},              // sub.w sp, sp, #256
        {{0x9001}, 0, 0},                         // str r0, [sp, #4]
    };
    uint64_t addr = 0x4000;
    for (const Row &r : rows) {
        host_.ClearMemory();
        host_.AddHalfwords(addr, r.hw);
        INST_INFO info = analyse(addr);
        EXPECT_EQ(info.Aux2, r.delta) << text(addr);
        EXPECT_EQ(info.InstFlags & r.mustHave, r.mustHave) << text(addr);
    }
}

TEST_F(ArmDecode, LiteralAddressesAndTheirComment)
{
    host_.AddHalfwords(0x1000,
                       {0xF85F, 0x0008, // 0x1000 ldr.w r0, [pc, #-8]  -> 0x0FFC
                        0x4802,         // 0x1004 ldr r0, [pc, #8]     -> 0x1010
                        0xBF00, 0xBF00, 0xBF00, 0xBF00, 0xBF00, 0x5678, 0x1234}); // 0x1010 the literal
    host_.AddBytes(0x0FFC, {0xEF, 0xBE, 0xAD, 0xDE});
    INST_INFO back = analyse(0x1000);
    EXPECT_TRUE(back.InstFlags & INST_FLAG_LITERAL);
    EXPECT_EQ(back.Aux, 0x0FFCu);
    INST_INFO fwd = analyse(0x1004);
    EXPECT_TRUE(fwd.InstFlags & INST_FLAG_LITERAL);
    EXPECT_EQ(fwd.Aux, 0x1010u);
    EXPECT_NE(text(0x1004).find("; = 0x12345678"), std::string::npos) << text(0x1004);
    EXPECT_NE(text(0x1000).find("; = 0xdeadbeef"), std::string::npos) << text(0x1000);
}

TEST_F(ArmDecode, TrapsHintsAndBreakpointKinds)
{
    host_.AddHalfwords(0x5000, {0xBEAB, 0xBE01, 0xDF05, 0xDE00, 0xBF30, 0xBF00, 0x46C0, 0xF7FF, 0xFFFE});
    EXPECT_EQ(analyse(0x5000).InstFlags,
              INST_FLAG_EXCEPTION | INST_FLAG_STOPS | INST_FLAG_SKIP_ON_RESUME); // bkpt 0xab
    EXPECT_EQ(analyse(0x5002).InstFlags, INST_FLAG_EXCEPTION | INST_FLAG_STOPS); // bkpt 1
    EXPECT_EQ(analyse(0x5004).InstFlags, INST_FLAG_EXCEPTION | INST_FLAG_STOPS); // svc 5
    EXPECT_EQ(analyse(0x5006).InstFlags, INST_FLAG_EXCEPTION | INST_FLAG_STOPS); // udf 0
    EXPECT_EQ(analyse(0x5008).InstFlags, INST_FLAG_STOPS);                       // wfi
    EXPECT_EQ(analyse(0x500A).InstFlags, INST_FLAG_NOP);                         // nop
    EXPECT_EQ(analyse(0x500C).InstFlags, INST_FLAG_NOP);                         // mov r8, r8
    INST_INFO bl = analyse(0x500E);
    EXPECT_EQ(bl.InstFlags, INST_FLAG_BRANCH | INST_FLAG_CALL | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN);
    EXPECT_EQ(bl.Aux, 0x500Eu); // bl . (offset -4)
    EXPECT_EQ(host_.Api().GetBPTypeFlags(CORE_REGION_KIND_ARM, 0x5000), 2);
    EXPECT_EQ(host_.Api().GetBPTypeFlags(CORE_REGION_KIND_ARM, 0x500E), 3);
    EXPECT_EQ(host_.Api().GetBPTypeFlags(CORE_REGION_KIND_ARM, 0x9000), -1);
    EXPECT_EQ(host_.Api().GetBPTypeFlags(CORE_REGION_KIND_RISCV, 0x5000), -1);
}

TEST_F(ArmDecode, TextsEncodingsAndLabels)
{
    host_.AddHalfwords(0x6000, {0xF000, 0xF802, 0xBF00, 0x4770}); // bl 0x6008; nop; bx lr
    host_.AddHalfwords(0x6008, {0x4770});
    host_.AddSymbol(0x6000, "caller");
    host_.AddSymbol(0x6008, "callee");
    char buf[512];
    EXPECT_EQ(host_.Api().DisassembleInst(CORE_REGION_KIND_ARM, 0x6000, 4, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "F000 F802");
    EXPECT_EQ(host_.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, 0x6000, 4, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "bl\t0x00006008 <callee>");
    // A buffer too small for the text fails instead of writing past it.
    char tiny[6];
    EXPECT_LT(host_.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, 0x6000, 4, tiny, sizeof tiny), 0);
    EXPECT_EQ(strnlen(tiny, sizeof tiny), 5u);
    // Data.
    host_.AddBytes(0x7000, {0x00, 0x00, 0x00, 0x20, 0x34, 0x12});
    EXPECT_EQ(host_.Api().FormatDataItem(0x7000, 4, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, ".word\t0x20000000");
    EXPECT_EQ(host_.Api().FormatDataItem(0x7004, 2, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, ".short\t0x1234");
    EXPECT_GT(host_.Api().FormatDataWords(0x7000, 6, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0000 2000 1234");
    EXPECT_LT(host_.Api().FormatDataItem(0x7000, 8, buf, sizeof buf), 0) << "unreadable bytes";
}

TEST_F(ArmDecode, DataItemsUnreadableAddressesAndForeignRegions)
{
    host_.AddHalfwords(0x8000, {0x4770, 0x1234, 0x5678, 0xF000});
    host_.AddDataItem(0x8002, 0x8006, "$d");
    INST_INFO data = analyse(0x8002, CORE_ANALYZE_DATA);
    EXPECT_EQ(data.Length, 4u);
    INST_INFO none;
    memset(&none, 0xEE, sizeof none);
    EXPECT_LT(host_.Api().AnalyzeInst(CORE_REGION_KIND_ARM, 0x9000, &none), 0);
    EXPECT_EQ(none.Length, 0u);
    EXPECT_LT(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x8000, &none), 0);
    // A 32-bit prefix whose second halfword is not readable still has length 4.
    EXPECT_EQ(analyse(0x8006).Length, 4u);
    EXPECT_LT(host_.Api().AnalyzeInst(CORE_REGION_KIND_ARM, 0x8000, nullptr), 0);
}

TEST_F(ArmDecode, VectorTableEntries)
{
    host_.AddBytes(0x0, {0x00, 0x10, 0x00, 0x20,   // initial SP
                         0x41, 0x01, 0x00, 0x00,   // reset handler 0x140 | 1
                         0x00, 0x00, 0x00, 0x00,   // unused
                         0x40, 0x01, 0x00, 0x00}); // even: not a handler
    uint64_t table = 0;
    CORE_VECTOR_ENTRY e{};
    ASSERT_EQ(host_.Api().GetVectorEntry(0x4, &table, &e), 0);
    EXPECT_EQ(e.IsVectorEntry, 1u);
    EXPECT_EQ(e.Handler, 0x140u);
    ASSERT_EQ(host_.Api().GetVectorEntry(0x8, &table, &e), 0);
    EXPECT_EQ(e.IsVectorEntry, 1u);
    ASSERT_EQ(host_.Api().GetVectorEntry(0xC, &table, &e), 0);
    EXPECT_EQ(e.IsVectorEntry, 0u);
    ASSERT_EQ(host_.Api().GetVectorEntry(0x6, &table, &e), 0);
    EXPECT_EQ(e.IsVectorEntry, 0u) << "not word aligned";
    EXPECT_LT(host_.Api().GetVectorEntry(0x4, nullptr, &e), 0);
}

TEST_F(ArmDecode, ElfHeaderChecks)
{
    uint8_t ehdr[52] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    ehdr[18] = 40; // EM_ARM
    int data = -1, code = -1;
    EXPECT_EQ(host_.Api().GetElfEndianness(52, ehdr, &data, &code), 0);
    EXPECT_EQ(data, 0);
    EXPECT_EQ(code, 0);
    EXPECT_NE(host_.Api().CheckElfMachine(52, ehdr), 0);
    // Big-endian BE8 image: data big, code little.
    ehdr[5] = 2;
    ehdr[18] = 0;
    ehdr[19] = 40;
    ehdr[36] = 0x00;
    ehdr[37] = 0x80;
    ehdr[38] = 0x00;
    ehdr[39] = 0x00;
    EXPECT_EQ(host_.Api().GetElfEndianness(52, ehdr, &data, &code), 0);
    EXPECT_EQ(data, 1);
    EXPECT_EQ(code, 0);
    EXPECT_NE(host_.Api().CheckElfMachine(52, ehdr), 0);
    ehdr[19] = 243; // RISC-V
    EXPECT_EQ(host_.Api().CheckElfMachine(52, ehdr), 0);
    ehdr[0] = 0;
    EXPECT_NE(host_.Api().GetElfEndianness(52, ehdr, &data, &code), 0);
    EXPECT_EQ(host_.Api().CheckElfMachine(52, ehdr), 0);
    EXPECT_EQ(host_.Api().CheckElfMachine(52, nullptr), 0);
}

TEST(ArmPluginInit, NonMProfileCoresAreRefused)
{
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host.Error();
    EXPECT_NE(host.Start(0x080900FF), 0); // Cortex-A9
    ASSERT_FALSE(host.Logs().empty());
    EXPECT_NE(host.Logs().back().find("0x080900FF"), std::string::npos);
    // v8-M cores carry the banked stack pointers: 64 registers.
    ASSERT_EQ(host.Start(0x0E0200FF), 0);
    CORE_STATIC_INFO info{};
    ASSERT_EQ(host.Api().GetStaticInfo(&info, sizeof info), 0);
    EXPECT_EQ(info.RegCount, 64u);
    ASSERT_EQ(host.Start(0x060000FF), 0);
    ASSERT_EQ(host.Api().GetStaticInfo(&info, sizeof info), 0);
    EXPECT_EQ(info.RegCount, 56u);
    char name[64];
    EXPECT_EQ(host.Api().GetCoreName(0x0E0100FF, name, sizeof name), 0);
    EXPECT_STREQ(name, "Cortex-M7");
    EXPECT_EQ(host.Api().GetCpuRegFileName(0x030000FF, name, sizeof name), 0);
    EXPECT_STREQ(name, "Cortex-M3.xml");
}

TEST(ArmPluginInit, RegisterNameStyleFollowsTheInitFlags)
{
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host.Error();
    host.AddHalfwords(0x100, {0x46E1, 0x4774}); // mov r9, r12; bxns lr
    char buf[512];
    ASSERT_EQ(host.Start(0x0E0200FF, CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES), 0);
    ASSERT_EQ(host.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, 0x100, 2, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "mov\tsb, ip");
    CORE_PLUGIN_INIT_INFO info{};
    info.CoreId = 0x0E0200FF;
    info.Flags = CORE_INIT_FLAGS_BASE; // numeric names
    ASSERT_EQ(host.Api().Reinit(&info), 0);
    ASSERT_EQ(host.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, 0x100, 2, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "mov\tr9, r12");
    ASSERT_EQ(host.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, 0x102, 2, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "bxns\tlr");
}
