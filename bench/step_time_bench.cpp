// How long each source step of the stepping corpus takes on QEMU: for every build (-O0, -O2, -Os on
// mps2-an385 and sifive_e), gdb-multiarch on one QEMU runs the corpus's chains of next, step and
// finish from each marked line and tells where each starts and stops; the engine, on a second QEMU,
// runs the same chain with F10 (step over), F11 (step into) and Shift+F11 (step out) and each step
// is timed from the post until the engine reports it stopped. The QEMU boards run without a fixed
// instruction count, so the time is wall time (an upper bound of the board's own time, as the
// board only runs while the step runs).
// One line per build: "build=<elf> steps=<n> max_ms=<n> median_ms=<n> slowest=<kind>@0x<pc>
// target_ms=2000 <ok|over>". Target, not asserted: every step under 2 s.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"
#include "common/SteppingCorpus.h"

#include "device/Device.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace SteppingCorpus;

constexpr qint64 kTargetMs = 2000;

struct STEP_TIME
{
    qint64 Ms;
    std::string Kind;
    U64 From;
};

class StepTime : public ::testing::TestWithParam<CORPUS_BUILD>
{
protected:
    QString m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(GetParam().Program);
    CQemuEngineSession<CQemuEngineListener> m_Session{QString::fromUtf8(GetParam().QemuBinary), m_Elf,
                                                      GetParam().CoreId};
    CQemuEngineListener &m_Listener = m_Session.Listener;

    void SetUp() override { ASSERT_EQ(m_Session.Error, ""); }

    // Posts a step and waits for its report; the time from the post until then.
    qint64 TimedStep(int (CDevice::*poster)(DEVICE_JOB_TICKET *))
    {
        CDevice &device = *m_Session.Device;
        const int before = m_Listener.CountOf("Stepped");
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ((device.*poster)(nullptr), 0);
        EXPECT_TRUE(
            WaitWithEvents([&] { return m_Listener.CountOf("Stepped") == before + 1 && device.IsStopped(); },
                           kCorpusStepLimitMs))
            << m_Listener.Text();
        return clock.elapsed();
    }
};

} // namespace

TEST_P(StepTime, EachStepOfTheCorpus)
{
    const CORPUS_BUILD &build = GetParam();
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QString::fromUtf8(build.QemuBinary), build.QemuMachine, m_Elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(m_Elf, oracle.Port(), QString(), GdbCommands(Markers()), &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<GDB_STOP> stops = ParseStops(gdb.Text);
    ASSERT_FALSE(stops.empty()) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(build.QemuBinary), build.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    CDevice &device = *m_Session.Device;
    ASSERT_EQ(QemuEngine_AttachOverIp(device, m_Listener, target.Port(), build.DeviceName, build.TargetIF),
              "");
    std::vector<STEP_TIME> times;
    U64 from = 0;
    for (const GDB_STOP &stop : stops) {
        if (stop.Command == "skip")
            continue;
        if (stop.Command == "bp") {
            ASSERT_EQ(QemuEngine_RunToBreakpoint(device, m_Listener, stop.PC), "") << "line " << stop.Line;
            from = stop.PC;
            continue;
        }
        const char *kind = stop.Command == "next" ? "F10" : stop.Command == "step" ? "F11" : "Shift+F11";
        auto poster = stop.Command == "next"   ? &CDevice::StepOverAsync
                      : stop.Command == "step" ? &CDevice::StepIntoAsync
                                               : &CDevice::StepOutAsync;
        times.push_back({TimedStep(poster), kind, from});
        // Every step starts where gdb's did, as in the corpus's test.
        if (device.GetCurrentPC() != stop.PC)
            ASSERT_EQ(QemuEngine_RunToBreakpoint(device, m_Listener, stop.PC), "");
        from = stop.PC;
    }
    ASSERT_FALSE(times.empty());
    std::vector<qint64> sorted;
    for (const STEP_TIME &time : times)
        sorted.push_back(time.Ms);
    std::sort(sorted.begin(), sorted.end());
    const qint64 median = sorted.size() % 2 != 0
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    const STEP_TIME &slowest = *std::max_element(
        times.begin(), times.end(), [](const STEP_TIME &a, const STEP_TIME &b) { return a.Ms < b.Ms; });
    std::printf("build=%s steps=%zu max_ms=%lld median_ms=%lld slowest=%s@0x%llx target_ms=%lld %s\n",
                build.Program, times.size(), static_cast<long long>(slowest.Ms),
                static_cast<long long>(median), slowest.Kind.c_str(),
                static_cast<unsigned long long>(slowest.From), static_cast<long long>(kTargetMs),
                slowest.Ms < kTargetMs ? "ok" : "over");
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Builds, StepTime, ::testing::ValuesIn(AllBuilds()),
                         [](const ::testing::TestParamInfo<CORPUS_BUILD> &info) {
                             QString name = QString::fromLatin1(info.param.Program);
                             name.chop(4);
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });
