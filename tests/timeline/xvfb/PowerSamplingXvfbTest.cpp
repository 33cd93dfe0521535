// The Power Sampling window under a real X server, fed by the fake device with a square wave on a
// microampere probe while averaging over ten samples: the tool bar with the chosen rate above the
// table of index, time, current and average. The picture is saved for a person to look at; the
// window is checked to show the rows it was given.

#include "../FakePowerDevice.h"

#include "common/DeviceTestSupport.h"
#include "common/ScreenShot.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"

#include "foundation/SysVars.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingModel.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/SampleTableWidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

namespace {

TEST(PowerSamplingXvfb, WindowWithASquareWaveAndItsAverage)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CSysVarOverride speed(VAR_POWER_SAMPLING_SPEED, 10000);
    CSysVarOverride startup(VAR_STARTUP_COMPLETE, 1);
    CPowerSamplingWindow window;
    CFakePowerDevice device(&window);
    window.GetModel()->SetAverageLength(10);
    device.ValueScale = POWER_SCALE_MICROAMPERES;
    std::vector<U32> stamps, values;
    for (U32 i = 0; i < 40; ++i) {
        stamps.push_back(1000000 + i * 100);
        values.push_back((i / 8) % 2 ? 48250 : 12500); // 12.5 mA and 48.25 mA, eight samples each
    }
    device.Queue(CFakePowerDevice::Batch(stamps, values));
    window.OnDeviceStartPowerTraceDone(1, 10000, 2, 1);
    ASSERT_TRUE(WaitWithEvents([&] { return PowerModel_GetSampleCount() == 40; }, 60000));
    device.Halted = true;
    ASSERT_TRUE(WaitWithEvents([&] { return !window.IsUpdating(); }, 60000));

    window.resize(544, 435);
    window.show();
    ASSERT_TRUE(WaitForWindowExposed(&window));
    // A time chosen elsewhere (in the timeline) selects its row: 1.4 ms after the first sample.
    window.OnTimeSelected(1400 * I64(1000000));
    EXPECT_EQ(window.GetTable()->GetSelectedRow(), 14);
    const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("power_sampling_window"));
    EXPECT_FALSE(shot.Picture.isNull());
    EXPECT_EQ(window.GetFrequencyComboBox()->currentText(), "10 kHz");
    EXPECT_EQ(window.GetModel()->columnCount(), int(CPowerSamplingModel::COLUMN_COUNT_AVERAGED));
    EXPECT_GT(window.GetTable()->GetVisibleRowCount(), 10);
    window.GetModel()->SetAverageLength(0);
}

// The column titles the sample table's header shows.
QStringList HeaderTitles(const CPowerSamplingWindow &window)
{
    const QTableWidget *header = window.GetTable()->GetHeaderTable();
    QStringList titles;
    for (int column = 0; column < header->columnCount(); ++column) {
        const QTableWidgetItem *item = header->horizontalHeaderItem(column);
        titles << (item ? item->text() : QString());
    }
    return titles;
}

// A probe that measures no power: a failed start leaves the window empty with a line that says why
// above the table, and the table has no channel column; a probe with channels hides the line and
// brings the column back.
TEST(PowerSamplingXvfb, AProbeWithoutChannelsSaysSoInTheWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CSysVarOverride speed(VAR_POWER_SAMPLING_SPEED, 1000);
    CPowerSamplingWindow window;
    CFakePowerDevice device(&window);
    device.HasChannels = false;
    window.resize(544, 435);
    window.show();
    ASSERT_TRUE(WaitForWindowExposed(&window));
    EXPECT_FALSE(window.GetNoChannelsLabel()->isVisible());
    window.OnDeviceStartPowerTraceFailed(1, 1000, 0, 0);
    QTest::qWait(100);
    const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("power_sampling_no_channels"));
    EXPECT_TRUE(window.GetNoChannelsLabel()->isVisible()) << shot.SavedPath.toStdString();
    EXPECT_EQ(window.GetNoChannelsLabel()->text(), QStringLiteral("no power channels on this probe"));
    EXPECT_TRUE(CPowerSamplingWindow::ProbeHasNoPowerChannels());
    EXPECT_EQ(HeaderTitles(window), QStringList({"Index", "Time"})) << shot.SavedPath.toStdString();
    device.HasChannels = true;
    window.OnDeviceConnectDone(CM_ATTACH);
    EXPECT_FALSE(window.GetNoChannelsLabel()->isVisible());
    EXPECT_EQ(HeaderTitles(window), QStringList({"Index", "Time", "Ch 0"}));
}

} // namespace
