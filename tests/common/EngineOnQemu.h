#pragma once

// The engine on a QEMU board: attached through the probe library's "IP" mode to a QEMU that
// the test started halted under its gdbstub (CHaltedQemu), run to breakpoints and detached
// again. Each step returns what went wrong, empty when it worked, so that a suite's shared
// set-up can use it as well as a test.

#include "common/DeviceTestSupport.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "platform/probe/include/vorta_api.h"

#include <QFile>
#include <QStandardPaths>

#include <mutex>
#include <string>

constexpr int kQemuEngineStartLimitMs = 30000;

// Records disconnects besides what CRecordingListener keeps.
class CQemuEngineListener : public CRecordingListener
{
public:
    void OnDeviceDisconnectDone() override { Calls.push_back("DisconnectDone()"); }

    // The calls and log lines so far, for failure messages.
    std::string Text() const
    {
        std::string text;
        for (const std::string &call : Calls)
            text += call + " ";
        for (const std::string &line : LogLines)
            text += "\n  " + line;
        return text;
    }
};

// Connects (attach, or the connect mode given) to the gdbstub on `port` and waits for the stop
// the attach reports.
inline std::string QemuEngine_AttachOverIp(CDevice &device, CQemuEngineListener &listener, quint16 port,
                                           const char *deviceName, int targetIF,
                                           CONNECT_MODES mode = CM_ATTACH)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    if (device.SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, deviceName) != 0 ||
        device.SetConfigParamAsync(DEV_CONFIG_HOST_IF, 2) != 0 ||
        device.SetConfigParamStrAsync(DEV_CONFIG_HOST_NAME, host.c_str()) != 0 ||
        device.SetConfigParamAsync(DEV_CONFIG_TARGET_IF, targetIF) != 0 || device.ConnectAsync(mode) != 0)
        return "the connect jobs were refused";
    const int haltsBefore = listener.CountOf("HaltDone");
    const int connectsBefore = listener.CountOf("Connect");
    const std::string done = "ConnectDone(" + std::to_string(int(mode)) + ")";
    const int doneBefore = listener.CountOf(done);
    if (!WaitWithEvents([&] { return listener.CountOf("Connect") == connectsBefore + 1; },
                        kQemuEngineStartLimitMs) ||
        listener.CountOf(done) != doneBefore + 1)
        return "no connection: " + listener.Text();
    // The attach reports the stop it found; its report may still be on its way. A connect for a
    // download leaves the stop unreported: the session's reset comes next.
    const int haltsReported = mode == CM_ATTACH ? 1 : 0;
    if (!WaitWithEvents([&] {
            return listener.CountOf("HaltDone") == haltsBefore + haltsReported && device.IsStopped();
        }))
        return "no stop after the attach: " + listener.Text();
    return {};
}

// A breakpoint set through the probe library itself, then a run through the engine until its
// halt detection reports the stop at the breakpoint.
inline std::string QemuEngine_RunToBreakpoint(CDevice &device, CQemuEngineListener &listener, U64 address)
{
    int handle = 0;
    {
        std::lock_guard pass(device.GetGlobalLock());
        handle = VORTA_SetBPEx_64(address, VORTA_BP_TYPE_ANY);
    }
    if (handle <= 0)
        return "the breakpoint was refused";
    const int resumesBefore = listener.CountOf("ResumeDone(0)");
    const int haltsBefore = listener.CountOf("HaltDone");
    std::string error;
    if (device.ContinueAsync(GO_USER) != 0)
        error = "the run was refused";
    else if (!WaitWithEvents([&] { return listener.CountOf("ResumeDone(0)") == resumesBefore + 1; }))
        error = "no resume: " + listener.Text();
    else if (!WaitWithEvents(
                 [&] { return listener.CountOf("HaltDone") == haltsBefore + 1 && device.IsStopped(); }))
        error = "no stop at the breakpoint: " + listener.Text();
    else if (device.GetCurrentPC() != address)
        error = "stopped at " + std::to_string(device.GetCurrentPC()) + " instead";
    std::lock_guard pass(device.GetGlobalLock());
    if (RADAZIRU_ClrBPEx(handle) != 0 && error.empty())
        error = "the breakpoint could not be cleared";
    return error;
}

// Connects to the board the probe library starts itself (attach), writes a raw image at address 0
// and resets the target halted: the first session of a fresh device and listener.
inline std::string QemuEngine_ConnectAndDownload(CDevice &device, CQemuEngineListener &listener,
                                                 const char *deviceName, const QByteArray &image)
{
    if (device.SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, deviceName) != 0 ||
        device.SetConfigParamAsync(DEV_CONFIG_TARGET_IF, 1) != 0 || device.ConnectAsync(CM_ATTACH) != 0)
        return "the connect jobs were refused";
    if (!WaitWithEvents([&] { return listener.CountOf("Connect") == 1; }, kQemuEngineStartLimitMs) ||
        listener.CountOf("ConnectDone(1)") != 1 || !WaitWithEvents([&] { return device.IsStopped(); }))
        return "no connection: " + listener.Text();
    if (device.WriteMem(0, static_cast<U32>(image.size()), 0, 0, MEMACC_ALLOW_EARLY, nullptr,
                        reinterpret_cast<const U8 *>(image.constData())) != image.size() ||
        device.ResetAsync(RM_RESET_HALT) != 0 ||
        !WaitWithEvents([&] { return listener.CountOf("ResetDone") == 1 && device.IsStopped(); },
                        kQemuEngineStartLimitMs))
        return "no download and reset: " + listener.Text();
    return {};
}

inline std::string QemuEngine_Detach(CDevice &device, CQemuEngineListener &listener)
{
    DEVICE_JOB disconnect{};
    disconnect.JobType = JT_DISCONNECT;
    const int before = listener.CountOf("DisconnectDone");
    if (device.PostJob(&disconnect, JOB_QUEUE_AUTO) != 0)
        return "the disconnect was refused";
    if (!WaitWithEvents([&] { return listener.CountOf("DisconnectDone") == before + 1; }))
        return "no disconnect: " + listener.Text();
    return {};
}

// What a QEMU test of the engine needs: the QEMU binary and gdb-multiarch installed (scripts/setup
// installs them) and the program built; its bytes go to `elfBytes`. Empty when all is there.
inline std::string QemuEngine_CheckTools(const QString &qemuBinary, const QString &elfPath,
                                         QByteArray *elfBytes)
{
    if (QStandardPaths::findExecutable(qemuBinary).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch")).isEmpty())
        return qemuBinary.toStdString() + " or gdb-multiarch is not installed";
    QFile elf(elfPath);
    if (!elf.open(QIODevice::ReadOnly))
        return "target program " + elfPath.toStdString() + " not built";
    *elfBytes = elf.readAll();
    return {};
}

// Loads the built core plug-in of a core id and gives the device the PC and SP register indexes
// it names, with the start-up complete. Empty when it worked.
inline std::string QemuEngine_LoadCore(CDevice &device, U32 coreId)
{
    CorePlugin_ResetSession();
    CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    if (CorePlugin_Setup(static_cast<int>(coreId)) != CORE_SETUP_LOADED)
        return "the core plug-in for core " + std::to_string(coreId) + " is not built";
    const CORE_STATIC_INFO &info = Core::GetStaticInfo();
    device.SetCoreRegIndexes(Core::GetProbeRegIndex(info.PCRegIndex),
                             Core::GetProbeRegIndex(info.SPRegIndex));
    device.SetStartupComplete(true);
    return {};
}
