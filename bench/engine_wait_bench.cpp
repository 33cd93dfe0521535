// Two waits of the engine on QEMU mps2-an385 with unwind-gcc-cm3-O0.elf (one QEMU for both):
// - a halt of the running program, from the post until the halt is reported, taken kHaltRuns
//   times with the program running a moment in between (target: every halt under 500 ms);
// - the call-stack walk stopped in bp_smashed, whose caller's return address was overwritten, so
//   every further frame reads the stack above it until the frames stop making sense: from the
//   start of the walk until it is published, the first walk (cold caches) and the slowest of
//   kWalkRuns more (target: every walk under 1 s).
// The boards run without a fixed instruction count, so the times are wall time.
// One line each: "halt_latency runs=<n> max_ms=<n> median_ms=<n> target_ms=500 <ok|over>" and
// "smashed_stack_walk runs=<n> first_ms=<n> max_ms=<n> frames=<n> target_ms=1000 <ok|over>".
// Targets, not asserted: the tests assert that both end, the bench how soon.

#include "views/breakpoints/UnwindOnQemu.h"

#include "device/Device.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const QString kElf = QStringLiteral(TELVO_TARGETS_DIR "/unwind-gcc-cm3-O0.elf");
constexpr int kHaltRuns = 20;
constexpr int kWalkRuns = 5;
constexpr qint64 kHaltTargetMs = 500;
constexpr qint64 kWalkTargetMs = 1000;
// How long the program runs before each halt: the halt then finds it busy, not just resumed.
constexpr auto kRunBeforeHalt = std::chrono::milliseconds(100);
// Only ends a hang.
constexpr int kHangLimitMs = 60000;

qint64 Median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char *Verdict(qint64 ms, qint64 targetMs)
{
    return ms < targetMs ? "ok" : "over";
}

} // namespace

TEST(EngineWaits, HaltLatencyAndSmashedStackWalk)
{
    QFile file(kElf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kElf.toStdString() << " not built";
    CUnwindOnQemu target(UnwindBoard_Mps2An385(), kElf, ElfFunctionAddress(file.readAll(), "bp_recursion"));
    ASSERT_EQ(target.Error, "");
    CDevice &device = *target.Session.Device;
    CQemuEngineListener &listener = *target.Session.Listener;

    // Halts of the running program, before it reaches the smashed stack.
    std::vector<qint64> halts;
    for (int run = 0; run < kHaltRuns; ++run) {
        const int resumes = listener.CountOf("ResumeDone(0)");
        ASSERT_EQ(device.ContinueAsync(GO_USER), 0);
        ASSERT_TRUE(
            WaitWithEvents([&] { return listener.CountOf("ResumeDone(0)") == resumes + 1; }, kHangLimitMs));
        std::this_thread::sleep_for(kRunBeforeHalt);
        DrainEvents();
        const int before = listener.CountOf("HaltDone");
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(device.HaltAsync(), 0);
        ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("HaltDone") == before + 1; }, kHangLimitMs))
            << listener.Text();
        halts.push_back(clock.elapsed());
    }
    const qint64 slowestHalt = *std::max_element(halts.begin(), halts.end());
    std::printf("halt_latency runs=%zu max_ms=%lld median_ms=%lld target_ms=%lld %s\n", halts.size(),
                static_cast<long long>(slowestHalt), static_cast<long long>(Median(halts)),
                static_cast<long long>(kHaltTargetMs), Verdict(slowestHalt, kHaltTargetMs));
    std::fflush(stdout);

    // The walk over the smashed stack, without a depth limit to end it.
    ASSERT_EQ(target.RunTo(target.Symbol("bp_smashed")), "");
    CCallStack::SetDepthLimit(100000);
    std::vector<qint64> walks;
    for (int run = 0; run <= kWalkRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(target.Unwind(kHangLimitMs));
        walks.push_back(clock.elapsed());
    }
    const qint64 slowestWalk = *std::max_element(walks.begin(), walks.end());
    const int frames = CCallStack::GetInstance()->GetFrameCount();
    std::printf("smashed_stack_walk runs=%zu first_ms=%lld max_ms=%lld frames=%d target_ms=%lld %s\n",
                walks.size(), static_cast<long long>(walks.front()), static_cast<long long>(slowestWalk),
                frames, static_cast<long long>(kWalkTargetMs), Verdict(slowestWalk, kWalkTargetMs));
    std::fflush(stdout);
}
