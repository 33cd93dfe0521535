// How long target printf takes for the formats a hostile target can send, over a target memory
// image (both byte orders): a format that never ends, widths and precisions of two billion, texts
// that never end (cut at the output bound) and a format full of wide conversions. Each set is timed
// from the first call to the last. One line per byte order:
// "target_printf_hostile order=<little|big> calls=<n> ms=<n> output_bytes=<n> target_ms=10000 <ok|over>".
// Target, not asserted: the test asserts that each call ends with bounded output, the bench how soon.

#include "common/TargetPrintfImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace target_printf_image;

constexpr long long kTargetMs = 10000;

class TargetPrintfBench : public ::testing::TestWithParam<bool>
{
};

} // namespace

TEST_P(TargetPrintfBench, HostileFormats)
{
    CTargetPrintfImage image(GetParam());
    size_t output = 0;
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();

    image.Image.endlessFrom = kEndlessAddress;
    U8 buffer[512] = {};
    TARGET_PRINTF_SINK sink = {buffer, sizeof buffer, 0, 0, CollectFlush};
    EXPECT_EQ(TargetPrintf_Format(&sink, kEndlessAddress, kArgsAddress), TARGET_PRINTF_FAILED);
    ++calls;

    image.Args().Int(1).Int(2).Double(1.0).Int(0x7FFFFFFF).Int(3);
    output += image.Format("%2000000000d|%.2000000000d|%.600f|%*d").size();
    ++calls;

    TargetPrintf_Source.MaxStringLength = 0;
    TargetPrintf_Source.Flags &= ~TARGET_PRINTF_PRINTABLE_ONLY;
    image.Args().Pointer(kEndlessAddress).Pointer(kEndlessAddress);
    output += image.Format("%s%s").size();
    ++calls;

    std::string wide;
    while (wide.size() + 6 < static_cast<size_t>(TARGET_PRINTF_MAX_FORMAT_LENGTH) - 1)
        wide += "%1000c";
    output += image.Format(wide).size();
    ++calls;

    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    std::printf("target_printf_hostile order=%s calls=%d ms=%lld output_bytes=%zu target_ms=%lld %s\n",
                GetParam() ? "big" : "little", calls, ms, output, kTargetMs, ms < kTargetMs ? "ok" : "over");
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, TargetPrintfBench, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("BigEndian") : std::string("LittleEndian");
                         });
