// A halt from the GUI thread ends a long single-step loop: the device thread gives its lock up
// between single steps and looks for a halt request there, so a step out of a function that does
// not return (main) stops after the step in flight, and reports the PC where the target stands.
// gdb-multiarch, attached to the same QEMU once the engine's connection is dropped (without the
// detach that would resume the board), confirms that PC. Fails
// when QEMU, gdb, the program or the core plug-in is missing.

#include "common/DeviceTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/HangWatchdog.h"
#include "common/QemuEngineSession.h"
#include "common/QmpClient.h"

#include "device/Device.h"
#include "device/stepping/StepContext.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <string>

namespace {

constexpr int kStepHaltLimitMs = 30000;
constexpr std::chrono::seconds kStepHaltHangLimit{180};

class CHaltStepListener : public CQemuEngineListener
{
public:
    void OnDeviceStepOutDone(U64 pc) override { Calls.push_back("StepOutDone(" + std::to_string(pc) + ")"); }
};

// The count of the last "Stepped N machine instruction(s)" line, -1 when there is none.
int LastStepLoopCount(const std::vector<std::string> &lines)
{
    static const QRegularExpression stepped(QStringLiteral("^Stepped (\\d+) machine instruction"));
    int count = -1;
    for (const std::string &line : lines) {
        const QRegularExpressionMatch match = stepped.match(QString::fromStdString(line));
        if (match.hasMatch())
            count = match.captured(1).toInt();
    }
    return count;
}

} // namespace

TEST(QemuStepHaltConcurrency, HaltEndsAThousandStepStepOutWhereGdbSeesThePc)
{
    telvo_test::HangWatchdog watchdog(
        kStepHaltHangLimit, "QemuStepHaltConcurrency.HaltEndsAThousandStepStepOutWhereGdbSeesThePc");
    CDeviceLogOn logOn; // the step loop's count goes to the debug log
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    CQemuEngineSession<CHaltStepListener> session{QStringLiteral("qemu-system-arm"), elf, 0x030000FF};
    ASSERT_EQ(session.Error, "");
    CDevice &device = *session.Device;
    CHaltStepListener &listener = session.Listener;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString qmpPath = dir.filePath(QStringLiteral("qmp.sock"));
    CHaltedQemu target(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf,
                       {QStringLiteral("-qmp"), QStringLiteral("unix:%1,server=on,wait=off").arg(qmpPath)});
    ASSERT_TRUE(target.WaitListening());
    CQmpClient qmp(qmpPath);
    ASSERT_TRUE(qmp.IsReady()) << "no QMP connection";
    ASSERT_EQ(QemuEngine_AttachOverIp(device, listener, target.Port(), "MPS2-AN385", 1), "");
    ASSERT_EQ(QemuEngine_RunToBreakpoint(device, listener, session.Symbol("main")), "");

    // An instruction step leaves the return address unknown: the step out then single-steps, and
    // main never returns, so it would go on for its full thousand steps.
    const int instSteps = listener.CountOf("StepInstDone");
    ASSERT_EQ(device.StepInstAsync(), 0);
    ASSERT_TRUE(
        WaitWithEvents([&] { return listener.CountOf("StepInstDone") == instSteps + 1; }, kStepHaltLimitMs))
        << listener.Text();

    listener.LogLines.clear();
    const int outSteps = listener.CountOf("StepOutDone");
    ASSERT_EQ(device.StepOutAsync(), 0);
    // Halt once the loop is under way: the device thread is inside the step job.
    ASSERT_TRUE(WaitWithEvents([&] { return device.IsSourceStepInProgress(); }, kStepHaltLimitMs));
    ASSERT_EQ(device.HaltAsync(), 0);
    ASSERT_TRUE(WaitWithEvents(
        [&] { return listener.CountOf("StepOutDone") == outSteps + 1 && !device.IsSourceStepInProgress(); },
        kStepHaltLimitMs))
        << listener.Text();
    const int stepped = LastStepLoopCount(listener.LogLines);
    EXPECT_GT(stepped, 0) << listener.Text();
    EXPECT_LT(stepped, int(STEP_MAX_SINGLE_STEPS)) << "the halt did not end the loop";
    EXPECT_TRUE(device.IsStopped());
    const U64 pc = device.GetCurrentPC();
    EXPECT_EQ(listener.CountOf("StepOutDone(" + std::to_string(pc) + ")"), 1) << listener.Text();

    // The target stands where the engine says: gdb on the same QEMU, its gdbstub moved to a
    // fresh port, which drops the engine's connection without resuming the board.
    const quint16 gdbPort = FreeLoopbackPort();
    ASSERT_NE(gdbPort, 0);
    ASSERT_TRUE(qmp.MoveGdbServer(gdbPort));
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdb(elf, gdbPort, QString(), {QStringLiteral("info registers pc")}, &gdb))
        << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Regs.count("pc"), 1u) << gdb.Text.toStdString();
    EXPECT_EQ(gdb.Regs["pc"], pc) << gdb.Text.toStdString();
}
