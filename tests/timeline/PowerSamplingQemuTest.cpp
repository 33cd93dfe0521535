// The power-sampling window on the real engine: QEMU's MPS2-AN385 board offers no power channel, so
// choosing 1 kHz while the target runs makes the probe library refuse the start, the device log the
// absence and the window drop what it held. Fails when QEMU or the program is missing.

#include "FakePowerDevice.h"

#include "common/EngineOnQemu.h"
#include "common/SysVarOverride.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/SysVars.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingModel.h"
#include "timeline/power/PowerSamplingWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>

#include <algorithm>
#include <memory>

namespace {

constexpr U32 kCortexM3CoreId = 0x030000FF;
constexpr const char *kAbsenceText = "StartPowerTrace: not all of the selected channels are supported.";

TEST(PowerSamplingEngineQemu, ChoosingARateOnABoardWithoutPowerChannelsLogsTheAbsenceAndClears)
{
    const QString elfPath = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    QByteArray elf;
    const std::string missing = QemuEngine_CheckTools(QStringLiteral("qemu-system-arm"), elfPath, &elf);
    ASSERT_TRUE(missing.empty()) << missing;
    QFile image(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.bin"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << "target program cm3_demo.bin not built";
    const QByteArray bytes = image.readAll();

    DrainEvents();
    CQemuEngineListener listener;
    DeviceListeners_SetDataManager(&listener);
    auto device = std::make_unique<CDevice>();
    struct TEARDOWN
    {
        std::unique_ptr<CDevice> &Device;
        CQemuEngineListener &Listener;
        ~TEARDOWN()
        {
            if (Device && Device->IsConnected())
                QemuEngine_Detach(*Device, Listener);
            Device.reset();
            CorePlugin_Deinit();
            CorePlugin_SetPluginDir(QString());
            DrainEvents();
            DeviceListeners_SetDataManager(nullptr);
        }
    } teardown{device, listener};
    const std::string core = QemuEngine_LoadCore(*device, kCortexM3CoreId);
    ASSERT_TRUE(core.empty()) << core;
    ASSERT_EQ(device->SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, "MPS2-AN385"), 0);
    ASSERT_EQ(device->SetConfigParamAsync(DEV_CONFIG_TARGET_IF, 1), 0);
    ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ConnectDone(1)") == 1 && device->IsStopped(); },
                               kQemuEngineStartLimitMs))
        << listener.Text();
    {
        std::lock_guard pass(device->GetGlobalLock());
        ASSERT_EQ(device->WriteMem(0, U32(bytes.size()), 0, 0, MEMACC_ALLOW_EARLY, nullptr,
                                   reinterpret_cast<const U8 *>(bytes.constData())),
                  bytes.size());
    }
    ASSERT_EQ(device->ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ResetDone") == 1 && device->IsStopped(); },
                               kQemuEngineStartLimitMs))
        << listener.Text();

    CSysVarOverride speed(VAR_POWER_SAMPLING_SPEED, 0);
    CSysVarOverride startup(VAR_STARTUP_COMPLETE, 1);
    CPowerSamplingWindow window;
    const std::vector<U64> held = CFakePowerDevice::Batch({0, 100, 200}, {5, 6, 7});
    PowerModel_AppendSamples(held.data(), U32(held.size()));
    window.GetModel()->NotifySamplesChanged();
    ASSERT_EQ(window.GetModel()->rowCount(), 3);

    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ResumeDone") == 1 && !device->IsHalted(); }))
        << listener.Text();
    // With the rate Off the resume started nothing.
    EXPECT_EQ(std::count(listener.LogLines.begin(), listener.LogLines.end(), kAbsenceText), 0);
    EXPECT_EQ(window.GetModel()->rowCount(), 3);

    // The user picks 1 kHz; the variable's change reaches the window as the Edit.SysVar command
    // announces it to every window.
    QComboBox *combo = window.GetFrequencyComboBox();
    combo->setCurrentIndex(combo->findText(QStringLiteral("1 kHz")));
    SysVar_SetValue(SysVar_GetRow(VAR_POWER_SAMPLING_SPEED), 1000, false);
    window.OnSysVarChanged(VAR_POWER_SAMPLING_SPEED, 1000);
    ASSERT_TRUE(WaitWithEvents([&] {
        return std::count(listener.LogLines.begin(), listener.LogLines.end(), kAbsenceText) == 1 &&
               window.GetModel()->rowCount() == 0;
    })) << listener.Text();
    EXPECT_FALSE(device->IsPowerTraceActive());
    EXPECT_EQ(PowerModel_GetSampleCount(), 0u);
    // The window says so too, and the timeline has no channel to list.
    EXPECT_FALSE(window.GetNoChannelsLabel()->isHidden());
    EXPECT_EQ(window.GetNoChannelsLabel()->text(), QStringLiteral("no power channels on this probe"));
    EXPECT_TRUE(CPowerSamplingWindow::ProbeHasNoPowerChannels());
    // Nor does its table offer a channel column.
    EXPECT_EQ(window.GetModel()->columnCount(), int(CPowerSamplingModel::COLUMN_COUNT_NO_CHANNELS));
    EXPECT_EQ(combo->currentText(), "1 kHz");

    ASSERT_EQ(device->HaltAsync(), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return device->IsStopped(); }, kQemuEngineStartLimitMs))
        << listener.Text();
    // A halted target with nothing to read ends the reads.
    EXPECT_TRUE(WaitWithEvents([&] { return !window.IsUpdating(); }));
}

} // namespace
