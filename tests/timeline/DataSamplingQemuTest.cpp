// The data-sampling window live on QEMU mps2-an385 through the probe library: DataGraph.Add of
// g_counter and g_sensor.gain at 1 kHz while the demo program runs for two seconds. The counter's
// samples strictly increase and the gain stays 1.5 (the program's initialiser); after the halt the
// newest sample of the counter equals what QEMU's own monitor (QMP `xp`) reads there. Fails when
// QEMU, readelf or the program is missing.

#include "DataSamplingQemuSupport.h"

#include "common/LinkedActions.h"
#include "common/QmpClient.h"
#include "gui/TestModelViewWindow.h"

#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingWindow.h"

#include <gtest/gtest.h>

namespace {

constexpr int kRunMs = 2000;
constexpr double kGain = 1.5;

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
    // The start was posted while halted; the device takes it.
    ASSERT_TRUE(WaitWithEvents([&] { return qemu.Device->IsHSSActive(); }, 10000)) << qemu.Listener.Text();

    ASSERT_EQ(qemu.Run(), "");
    ASSERT_TRUE(WaitWithEvents([&] { return window->IsUpdating(); }, 5000));
    QTest::qWait(kRunMs);
    ASSERT_EQ(qemu.Halt(), "");
    // Reads go on after the halt until they come back empty; then the window stops claiming to sample.
    ASSERT_TRUE(WaitWithEvents([&] { return !window->IsUpdating(); }, 10000));

    const U64 count = DataSampling_GetSampleCount();
    // Before the run and after the halt the counter stands still; in between every sample is
    // newer than the one before.
    U64 first = 0, last = count - 1;
    while (first + 1 < count && DataSampling_GetValue(0, first + 1) == DataSampling_GetValue(0, first))
        ++first;
    while (last > first && DataSampling_GetValue(0, last - 1) == DataSampling_GetValue(0, last))
        --last;
    EXPECT_GE(last - first, U64(kRunMs / 4)) << "samples while running";
    for (U64 i = 0; i < count; ++i) {
        if (i > first && i <= last)
            ASSERT_GT(DataSampling_GetValue(0, i), DataSampling_GetValue(0, i - 1)) << "sample " << i;
        ASSERT_EQ(DataSampling_GetValue(1, i), kGain) << "sample " << i;
    }
    const QString socket = QString::fromStdString(SpareMonitorSocket());
    ASSERT_FALSE(socket.isEmpty()) << "no spare QMP socket on QEMU's command line";
    CQmpClient monitor(socket);
    ASSERT_TRUE(monitor.IsReady());
    U64 monitorValue = 0;
    ASSERT_TRUE(monitor.ReadPhysical(counter, 4, &monitorValue));
    EXPECT_EQ(U64(DataSampling_GetValue(0, count - 1)), monitorValue);
    delete window;
}

} // namespace
