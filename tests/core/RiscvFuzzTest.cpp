// Random instruction words through the RISC-V decoder and text printers: nothing may crash,
// read outside its buffers (run it in the sanitizer build too) or break the length rule.

#include "CoreTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Length from the first halfword: low bits other than 3 mean a compressed instruction, and bits 2
// to 4 all set mean more than 32 bits, given as 0. So 0x4501 gives 2, 0x0513 gives 4 and 0x001F
// gives 0.
uint32_t ruleLength(uint16_t hw)
{
    if ((hw & 3) != 3)
        return 2;
    return (hw & 0x1C) != 0x1C ? 4 : 0;
}

} // namespace

TEST(RiscvFuzz, RandomWordsNeverCrashAndKeepTheLengthRule)
{
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelRISCV.so"))) << host.Error();
    // The fixed seed makes each run produce the same words, so a failing address can be
    // reproduced.
    std::mt19937 rng(0x5EED);
    const uint64_t base = 0x10000;
    const size_t bytes = 64 * 1024;
    // The two sets differ in register naming and in pseudo-instructions, so both ways of printing
    // meet random input.
    const uint32_t flagSets[] = {CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES,
                                 CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_NO_PSEUDO};
    for (int coreId : {0x13FFFFFF, 0x1300FFFF}) {
        for (uint32_t flags : flagSets) {
            ASSERT_EQ(host.Start(coreId, flags), 0);
            host.ClearMemory();
            std::vector<uint8_t> image(bytes);
            for (uint8_t &b : image)
                b = (uint8_t)rng();
            // Bias some words towards the opcodes with the most fields: system, AMO, FP, branches.
            static const uint8_t opcodes[] = {0x73, 0x2F, 0x53, 0x43, 0x63, 0x67, 0x0F, 0x1B, 0x3B};
            // Each twelfth byte gets one of the opcodes in its low seven bits, and its top bit
            // stays random because it already belongs to the next field. Opcode 0x63 over 0xA5
            // gives 0xE3.
            for (size_t i = 0; i + 3 < bytes; i += 12)
                image[i] = (uint8_t)((opcodes[rng() % sizeof opcodes] & 0x7F) | (image[i] & 0x80));
            host.AddBytes(base, image);
            char text[512];
            char small[8];
            // The walk begins four bytes before the image and runs past its end, so unmapped
            // addresses are tried as well. Steps of 2 also decode from the middle of four-byte
            // words.
            for (uint64_t addr = base - 4; addr < base + bytes + 4; addr += 2) {
                INST_INFO info{};
                int r = host.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, addr, &info);
                // Even the first halfword is not fully mapped here, so the plug-in has to report
                // an error.
                if (addr < base || addr + 1 >= base + bytes) {
                    EXPECT_LT(r, 0) << std::hex << addr;
                    continue;
                }
                uint16_t hw = (uint16_t)(image[addr - base] | (image[addr - base + 1] << 8));
                uint32_t expected = ruleLength(hw);
                // The image ends at 0x20000. A four-byte instruction at 0x1FFFE has only its first
                // half mapped and must fail instead of being decoded from two bytes.
                if (expected == 4 && addr + 3 >= base + bytes) {
                    EXPECT_LT(r, 0) << std::hex << addr << ": half an instruction";
                    continue;
                }
                // Encodings longer than 32 bits count as two bytes of data, which lets a caller
                // step on to the next halfword.
                if (expected == 0) {
                    ASSERT_EQ(r, CORE_ANALYZE_DATA) << std::hex << addr;
                    ASSERT_EQ(info.Length, 2u);
                    continue;
                }
                ASSERT_EQ(r, CORE_ANALYZE_INST) << std::hex << addr;
                ASSERT_EQ(info.Length, expected) << std::hex << addr << " " << hw;
                // A known target only with a direct branch, and never bit 0 set.
                ASSERT_EQ((info.InstFlags & INST_FLAG_TARGET_KNOWN) != 0,
                          (info.InstFlags & INST_FLAG_DIRECT) != 0);
                ASSERT_EQ(info.Aux & 1, 0u) << std::hex << addr;
                ASSERT_GE(host.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, addr, info.Length, text,
                                                       sizeof text),
                          0);
                ASSERT_NE(text[0], 0);
                // Most text does not fit in eight bytes, so the result is not looked at; what
                // matters is that a terminator lies inside the buffer.
                host.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, addr, info.Length, small, sizeof small);
                ASSERT_LT(strnlen(small, sizeof small), sizeof small);
                // Nothing is checked about these two results; the calls are made so that random
                // input reaches them too.
                host.Api().DisassembleInst(CORE_REGION_KIND_RISCV, addr, info.Length, text, sizeof text);
                host.Api().GetBPTypeFlags(CORE_REGION_KIND_RISCV, addr);
            }
        }
    }
}

TEST(RiscvFuzz, EveryCompressedHalfwordDecodesTheSameTwice)
{
    // All 49152 compressed encodings, twice in different order: no state carries over.
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelRISCV.so"))) << host.Error();
    for (int coreId : {0x13FFFFFF, 0x1300FFFF}) {
        ASSERT_EQ(host.Start(coreId), 0);
        host.ClearMemory();
        std::vector<uint8_t> image;
        // Halfwords ending in binary 11 start longer instructions and are left out. The rest are
        // packed without gaps, so entry i sits at 0x100000 + 2 * i.
        for (uint32_t hw = 0; hw < 0x10000; ++hw)
            if ((hw & 3) != 3) {
                image.push_back((uint8_t)hw);
                image.push_back((uint8_t)(hw >> 8));
            }
        host.AddBytes(0x100000, image);
        const size_t count = image.size() / 2;
        std::vector<std::string> first(count);
        char text[128];
        for (size_t i = 0; i < count; ++i) {
            INST_INFO info{};
            // Reserved encodings get no exception: each halfword has to come back as a two-byte
            // compressed instruction.
            ASSERT_EQ(host.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x100000 + 2 * i, &info), 0);
            ASSERT_EQ(info.Length, 2u);
            ASSERT_EQ(info.Encoding, INST_ENCODING_RVC);
            ASSERT_GE(
                host.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, 0x100000 + 2 * i, 2, text, sizeof text),
                0);
            first[i] = text;
        }
        for (size_t k = 0; k < count; ++k) {
            // 7919 shares no factor with the count 49152, so the steps visit each entry exactly
            // once in a scattered order: k = 1 gives 7919 and k = 7 wraps to 6281.
            size_t i = (k * 7919) % count;
            ASSERT_GE(
                host.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, 0x100000 + 2 * i, 2, text, sizeof text),
                0);
            ASSERT_EQ(first[i], text);
        }
    }
}
