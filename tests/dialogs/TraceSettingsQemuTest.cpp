// The trace settings dialog with the engine attached to QEMU mps2-an385, which has no SWO: the
// SWO controls are disabled and empty, and the measurement the page asks for fails without harm.
// Fails when QEMU, gdb-multiarch, the demo program or the core plug-in is missing.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "device/common/TargetState.h"
#include "dialogs/TraceSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the answers to the dialog's requests (every listener hears every answer).
class CSwoAnswers : public CDeviceEventListener
{
public:
    int Measurements = 0;
    int SpeedLists = 0;

    void OnDeviceMeasureCoreSpeedDone(U32) override { ++Measurements; }
    void OnDeviceMeasureCoreSpeedFailed() override { ++Measurements; }
    void OnDeviceGetCompatibleSWOSpeedsDone(U32, U32, U32 *) override { ++SpeedLists; }
    void OnDeviceGetCompatibleSWOSpeedsFailed(U32, U32, U32 *) override { ++SpeedLists; }
};

TEST(TraceSettingsOnQemu, SwoControlsAreDisabledAndEmpty)
{
    const QString program = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    QByteArray bytes;
    const std::string missing = QemuEngine_CheckTools(QStringLiteral("qemu-system-arm"), program, &bytes);
    ASSERT_EQ(missing, "");
    CSysVarOverride source(VAR_TRACE_SOURCE, 3);
    CSysVarOverride swoCpu(VAR_SWO_CPU_SPEED, 72000000);
    CSysVarOverride swoSpeed(VAR_SWO_SPEED, 6000000);

    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, program);
    ASSERT_TRUE(qemu.WaitListening()) << "qemu-system-arm did not start";
    DrainEvents();
    CQemuEngineListener listener;
    auto device = std::make_unique<CDevice>();
    ASSERT_EQ(QemuEngine_LoadCore(*device, 0x030000FF), "");
    ASSERT_EQ(QemuEngine_AttachOverIp(*device, listener, qemu.Port(), "MPS2-AN385", 1), "");
    EXPECT_EQ(device->GetHWCapability(HW_CAP_SWO), 0);
    {
        CSwoAnswers answers;
        CTraceSettingsDialog dialog;
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        // The list request of the load and the measurement of a checked Auto box come back failed.
        dialog.GetAutoCpuClockBox()->setChecked(true);
        ASSERT_TRUE(WaitWithEvents([&] { return answers.Measurements >= 1 && answers.SpeedLists >= 1; }))
            << "measurements answered " << answers.Measurements << ", speed lists " << answers.SpeedLists;
        EXPECT_FALSE(dialog.GetAutoCpuClockBox()->isEnabled());
        EXPECT_FALSE(dialog.GetAutoSwoClockBox()->isEnabled());
        EXPECT_FALSE(dialog.GetSwoTimestampsBox()->isEnabled());
        EXPECT_FALSE(dialog.GetSwoCpuClockBox()->isEnabled());
        EXPECT_FALSE(dialog.GetSwoClockBox()->isEnabled());
        EXPECT_EQ(dialog.GetSwoCpuClockBox()->maximum(), 0);
        EXPECT_EQ(dialog.GetSwoCpuClockBox()->value(), 0);
        EXPECT_EQ(dialog.GetSwoClockBox()->count(), 0);
        EXPECT_EQ(dialog.GetSwoClockBox()->currentText(), "");
        dialog.reject();
    }
    EXPECT_EQ(QemuEngine_Detach(*device, listener), "");
    device.reset();
    DrainEvents();
    CorePlugin_Deinit();
    CorePlugin_SetPluginDir(QString());
}

} // namespace
