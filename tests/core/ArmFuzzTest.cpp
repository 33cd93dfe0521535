// Random instruction words through the decoder and the text printers: nothing may crash, read
// outside its buffers (run it in the sanitizer build too) or give a length other than 2 or 4.

#include "CoreTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

// Each core gets 64 KiB of random bytes, and the walk visits every even address, so it also
// decodes from the second halfword of 32-bit instructions. The bounds are tested by starting two
// halfwords before the image and ending two halfwords after it, where AnalyzeInst must fail.
TEST(ArmFuzz, RandomWordsNeverCrashAndKeepTheLengthRule)
{
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host.Error();
    // The fixed seed gives the same bytes on each run, so an address in a failure message can be
    // decoded again. It is seeded once, outside the core loop, so each core sees a different
    // image.
    std::mt19937 rng(0x7E1F0);
    const uint64_t base = 0x10000;
    const size_t bytes = 64 * 1024;
    for (int coreId : {0x060000FF, 0x0E0200FF, 0x0E0300FF}) {
        ASSERT_EQ(host.Start(coreId), 0);
        // The same base address is filled again for each core, so the last core's image has to go
        // first.
        host.ClearMemory();
        std::vector<uint8_t> image(bytes);
        for (uint8_t &b : image)
            b = (uint8_t)rng();
        // Bias a quarter of the halfwords towards IT, branch, BKPT and 32-bit prefixes.
        for (size_t i = 0; i + 1 < bytes; i += 8) {
            static const uint16_t interesting[] = {0xBF08, 0xBF1E, 0xBEAB, 0xF000,
                                                   0xE97F, 0x4774, 0xF00F, 0xE8BD};
            // The modulus is the table's size: an entry added to the table is not picked until it
            // grows too.
            uint16_t hw = interesting[rng() % 8];
            image[i] = (uint8_t)hw;
            image[i + 1] = (uint8_t)(hw >> 8);
        }
        host.AddBytes(base, image);
        char text[512];
        char small[8];
        for (uint64_t addr = base - 4; addr < base + bytes + 4; addr += 2) {
            INST_INFO info{};
            int r = host.Api().AnalyzeInst(CORE_REGION_KIND_ARM, addr, &info);
            if (addr < base || addr >= base + bytes) {
                EXPECT_LT(r, 0) << std::hex << addr;
                continue;
            }
            ASSERT_EQ(r, CORE_ANALYZE_INST) << std::hex << addr;
            ASSERT_TRUE(info.Length == 2 || info.Length == 4) << std::hex << addr;
            uint16_t hw = (uint16_t)(image[addr - base] | (image[addr - base + 1] << 8));
            // Thumb's own length rule, worked out apart from the plug-in: top five bits of 0x1D,
            // 0x1E or 0x1F start a 32-bit instruction. 0xE97F >> 11 is 0x1D, so 4 bytes; 0xBF08 >>
            // 11 is 0x17, so 2.
            uint32_t ruleLength = ((hw >> 11) >= 0x1D) ? 4 : 2;
            ASSERT_EQ(info.Length, ruleLength) << std::hex << addr << " " << hw;
            host.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, addr, info.Length, text, sizeof text);
            host.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, addr, info.Length, small, sizeof small);
            // The printer's result is not looked at, as 8 bytes are too few for many texts. What
            // counts is the terminator: strnlen gives 8 when there is none in the buffer.
            ASSERT_LT(strnlen(small, sizeof small), sizeof small);
            host.Api().DisassembleInst(CORE_REGION_KIND_ARM, addr, info.Length, text, sizeof text);
            host.Api().GetBPTypeFlags(CORE_REGION_KIND_ARM, addr);
        }
    }
}

TEST(ArmFuzz, TwoThreadsDecodingAtOnceGetTheSingleThreadAnswers)
{
    // The host calls slots from the GUI and the device thread; the shared Capstone handle must
    // not mix their requests.
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host.Error();
    ASSERT_EQ(host.Start(0x0E0000FF), 0);
    std::mt19937 rng(42);
    std::vector<uint8_t> image(8192);
    for (uint8_t &b : image)
        b = (uint8_t)rng();
    // The step of 6 ends at offset 8190, so the second byte written is the image's last one, 8191.
    // Another image size needs this checked again.
    for (size_t i = 0; i < image.size(); i += 6) {
        image[i] = 0x08; // it eq every few halfwords
        image[i + 1] = 0xBF;
    }
    host.AddBytes(0x20000, image);
    struct Answer
    {
        INST_INFO info;
        char text[128];
    };
    // Answers are stored by halfword index, not in the order of the calls, so a backward run can
    // be compared with a forward one entry by entry.
    auto run = [&](std::vector<Answer> &out, bool reverse) {
        out.assign(image.size() / 2, Answer{});
        for (size_t k = 0; k < out.size(); ++k) {
            size_t i = reverse ? out.size() - 1 - k : k;
            host.Api().AnalyzeInst(CORE_REGION_KIND_ARM, 0x20000 + 2 * i, &out[i].info);
            host.Api().DisassembleInstEx(CORE_REGION_KIND_ARM, 0x20000 + 2 * i, 0, out[i].text,
                                         sizeof out[i].text);
        }
    };
    std::vector<Answer> single, a, b;
    run(single, false);
    std::thread t1([&] { run(a, false); });
    // The opposite direction keeps the two threads at different addresses for nearly the whole
    // run, so an answer mixed up between them shows as a difference.
    std::thread t2([&] { run(b, true); });
    t1.join();
    t2.join();
    for (size_t i = 0; i < single.size(); ++i) {
        ASSERT_EQ(memcmp(&single[i].info, &a[i].info, sizeof(INST_INFO)), 0) << i;
        ASSERT_EQ(memcmp(&single[i].info, &b[i].info, sizeof(INST_INFO)), 0) << i;
        ASSERT_STREQ(single[i].text, a[i].text);
        ASSERT_STREQ(single[i].text, b[i].text);
    }
}
