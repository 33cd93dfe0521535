#pragma once

// Our FreeRTOS firmware (targets/freertos) on the engine's QEMU, run to the hit-th call of a
// function, with the FreeRTOS awareness library of its port loaded into the plug-in host and the
// library's reads served by the device. RAII: the library is unloaded, the engine detached and
// QEMU stopped with the object. `Error` is empty when all of it worked (a missing tool is an
// error, never a skip). The including test target defines TELVO_CORE_PLUGIN_DIR, where the build
// puts the libraries.

#include "common/DeviceTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/FreeRtosWalk.h"
#include "common/QemuEngineSession.h"
#include "common/TargetFiles.h"

#include "script/plugins/OSPluginHost.h"

#include <string>

struct FIRMWARE
{
    const char *Name; // the suite's name
    const char *Elf;
    const char *Port;
    const char *Board;  // QEMU's machine
    const char *Device; // the probe's device of that board
    int TargetIF;       // the probe's interface to it
    U32 CoreId;
};

inline QString FreeRtos_Library(const FIRMWARE &firmware)
{
    return QStringLiteral(TELVO_CORE_PLUGIN_DIR "/libFreeRTOSPlugin_%1.so").arg(QLatin1String(firmware.Port));
}

// The firmware on the engine's QEMU, run to the stop, with the library loaded and its reads
// served by the device. RAII: library unloaded, engine detached and QEMU stopped with the object.
class CFreeRtosOnQemu
{
public:
    CFreeRtosOnQemu(const FIRMWARE &firmware, const char *function, int hit)
        : m_Session(freertos::QemuBinary(QLatin1String(firmware.Board)), TargetFile(firmware.Elf),
                    firmware.CoreId),
          m_Qemu(freertos::QemuBinary(QLatin1String(firmware.Board)),
                 freertos::Machine(QLatin1String(firmware.Board)), TargetFile(firmware.Elf))
    {
        Error = Start(firmware, function, hit);
    }
    ~CFreeRtosOnQemu()
    {
        OSPluginHost_UnloadAll();
        OSPluginHost_SetMemoryReader(nullptr);
        if (m_Attached)
            QemuEngine_Detach(*m_Session.Device, m_Session.Listener);
    }
    CFreeRtosOnQemu(const CFreeRtosOnQemu &) = delete;
    CFreeRtosOnQemu &operator=(const CFreeRtosOnQemu &) = delete;

    std::string Error;

    CDevice &Device() { return *m_Session.Device; }

private:
    std::string Start(const FIRMWARE &firmware, const char *function, int hit)
    {
        if (!m_Session.Error.empty())
            return m_Session.Error;
        if (!m_Qemu.WaitListening())
            return "QEMU did not start";
        CDevice &device = *m_Session.Device;
        std::string error = QemuEngine_AttachOverIp(device, m_Session.Listener, m_Qemu.Port(),
                                                    firmware.Device, firmware.TargetIF);
        if (!error.empty())
            return error;
        m_Attached = true;
        const U64 stop = m_Session.Symbol(function);
        for (int n = 1; n <= hit && error.empty(); ++n)
            error = QemuEngine_RunToBreakpoint(device, m_Session.Listener, stop);
        if (!error.empty())
            return error;
        OSPluginHost_SetMemoryReader(ReadTargetMemoryThroughDevice);
        if (!OSPluginHost_Load(FreeRtos_Library(firmware)))
            return "the library did not load: " + OSPluginHost_GetLoadError().toStdString();
        return {};
    }

    CQemuEngineSession<CQemuEngineListener> m_Session;
    CHaltedQemu m_Qemu;
    bool m_Attached = false;
};
