// The data-sampling window live on QEMU mps2-an385 through the probe library: DataGraph.Add of
// g_counter and g_sensor.gain at 1 kHz while the demo program runs for two seconds. The counter's
// samples never fall and rise across every 50 ms, and the gain stays 1.5 (the program's
// initialiser); after the halt the
// newest sample of the counter equals what QEMU's own monitor (QMP `xp`) reads there. Fails when
// QEMU, readelf or the program is missing.

#include "DataSamplingQemuSupport.h"

#include "common/LinkedActions.h"
#include "gui/TestModelViewWindow.h"

#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingWindow.h"

#include <gtest/gtest.h>

namespace {

constexpr int kRunMs = 2000;
// Samples beyond kRunMs / 2 taken while running: the counter may stand still at the run's two ends.
constexpr U64 kRunSlack = 50;
constexpr double kGain = 1.5;
constexpr U64 kRiseWindowUs = 50000;

TEST(DataSamplingQemu, CounterRisesGainStaysAndTheNewestSampleIsTheMonitorsValue)
{
    CDataSamplingOnQemu qemu;
    ASSERT_EQ(qemu.Error, "");
    const U64 counter = qemu.Address("g_counter");
    ASSERT_NE(counter, 0u);

    // DataGraph.Add reaches the window through Window.Add, as the main window routes it.
    CLinkedActions actions({ACTION_ID_WINDOW_ADD});
    TEST_HOST host(700, 400);
    CDataSamplingWindow *window = host.Host(new CDataSamplingWindow(host.Dock));
    actions.SetHandler(ACTION_ID_WINDOW_ADD,
                       [&] { window->AddItem(ACTION_GetArgs(ACTION_ID_WINDOW_ADD).value(1)); });
    const int dataGraphAdd =
        ACTION_GetIdOfQAction(window->findChild<QAction *>(QStringLiteral("actionDataGraphAdd")));
    ASSERT_GE(dataGraphAdd, 0) << "DataGraph.Add is not linked to the window";
    for (const char *expression : {"g_counter", "g_sensor.gain"})
        ACTION_Exec(dataGraphAdd, QLatin1String(expression));
    ASSERT_EQ(window->GetExpressionTexts(),
              (QStringList{QStringLiteral("g_counter"), QStringLiteral("g_sensor.gain")}));
    // Added while halted: sampling waits for the target to run.
    QTest::qWait(300);
    EXPECT_FALSE(qemu.Device->IsHSSActive()) << "sampling started on a halted target";

    ASSERT_EQ(qemu.Run(), "");
    ASSERT_TRUE(WaitWithEvents([&] { return window->IsUpdating(); }, 60000));
    const U64 atRun = DataSampling_GetSampleCount();
    QTest::qWait(kRunMs);
    // A loaded machine samples fewer periods in the same time: the run goes on until enough samples
    // came in, so the checks below judge what was sampled, not how fast.
    ASSERT_TRUE(WaitWithEvents(
        [&] { return DataSampling_GetSampleCount() >= atRun + kRunMs / 2 + kRunSlack; }, 120000))
        << "sampling stopped while the target ran";
    ASSERT_EQ(qemu.Halt(), "");
    // The halt stops the sampling; what was taken up to it is read.
    ASSERT_TRUE(WaitWithEvents([&] { return !qemu.Device->IsHSSActive(); }, 60000)) << qemu.Listener.Text();
    QTest::qWait(300);

    const U64 count = DataSampling_GetSampleCount();
    // Before the run and after the halt the counter stands still; in between it never falls, and it
    // rises across every stretch of kRiseWindowUs (QEMU's CPU thread may stand still for a few
    // milliseconds on a loaded host, so two neighbouring samples can hold the same count).
    U64 first = 0, last = count - 1;
    while (first + 1 < count && DataSampling_GetValue(0, first + 1) == DataSampling_GetValue(0, first))
        ++first;
    while (last > first && DataSampling_GetValue(0, last - 1) == DataSampling_GetValue(0, last))
        --last;
    EXPECT_GE(last - first, U64(kRunMs / 2)) << "the counter rose across the samples taken while running";
    U64 windowStart = first;
    for (U64 i = 0; i < count; ++i) {
        ASSERT_EQ(DataSampling_GetValue(1, i), kGain) << "sample " << i;
        if (i <= first || i > last)
            continue;
        ASSERT_GE(DataSampling_GetValue(0, i), DataSampling_GetValue(0, i - 1)) << "sample " << i;
        if (DataSampling_GetTimestamp(i) - DataSampling_GetTimestamp(windowStart) >= kRiseWindowUs) {
            ASSERT_GT(DataSampling_GetValue(0, i), DataSampling_GetValue(0, windowStart))
                << "samples " << windowStart << " to " << i;
            windowStart = i;
        }
    }
    U64 monitorValue = 0;
    ASSERT_EQ(qemu.ReadByMonitor(counter, 4, &monitorValue), "");
    EXPECT_EQ(U64(DataSampling_GetValue(0, count - 1)), monitorValue);
    delete window;
}

} // namespace
