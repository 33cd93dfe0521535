#pragma once

// cm3_tinyrr.elf (or another build of the scheduler) on QEMU mps2-an385 under -icount, the engine
// attached and run to the 41st call of task_b_marker, with the tinyrr plug-in loaded into the host
// and the plug-in's memory reads served by the device. RAII: the plug-in is unloaded, the engine detached and
// QEMU stopped with the object. `Error` is empty when all of it worked (a missing tool is an error, never a
// skip).

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"
#include "common/TargetFiles.h"
#include "common/TinyrrTaskWalk.h"

#include "script/plugins/OSPluginHost.h"

#include <vector>

class CTinyrrOnQemu
{
public:
    static constexpr int kMarkerHit = tinyrr::kMarkerHit;
    static constexpr U32 kArmCoreId = 0x030000FF;

    static QStringList Machine() { return tinyrr::Machine(); }
    static QString Elf() { return TargetFile("cm3_tinyrr.elf"); }

    // `elf`: the scheduler built at another optimisation level (cm3_tinyrr-O0.elf, ...).
    explicit CTinyrrOnQemu(const QString &elf = Elf())
        : m_Session(QStringLiteral("qemu-system-arm"), elf, kArmCoreId),
          m_Qemu(QStringLiteral("qemu-system-arm"), Machine(), elf)
    {
        Error = Start();
    }
    ~CTinyrrOnQemu()
    {
        OSPluginHost_UnloadAll();
        OSPluginHost_SetMemoryReader(nullptr);
        if (m_Attached)
            QemuEngine_Detach(*m_Session.Device, m_Session.Listener);
    }
    CTinyrrOnQemu(const CTinyrrOnQemu &) = delete;
    CTinyrrOnQemu &operator=(const CTinyrrOnQemu &) = delete;

    std::string Error;

    CDevice &Device() { return *m_Session.Device; }
    CQemuEngineListener &Listener() { return m_Session.Listener; }

private:
    std::string Start()
    {
        if (!m_Session.Error.empty())
            return m_Session.Error;
        if (!m_Qemu.WaitListening())
            return "qemu-system-arm did not start";
        CDevice &device = *m_Session.Device;
        std::string error =
            QemuEngine_AttachOverIp(device, m_Session.Listener, m_Qemu.Port(), "MPS2-AN385", 1);
        if (!error.empty())
            return error;
        m_Attached = true;
        const U64 marker = m_Session.Symbol("task_b_marker");
        for (int hit = 1; hit <= kMarkerHit && error.empty(); ++hit)
            error = QemuEngine_RunToBreakpoint(device, m_Session.Listener, marker);
        if (!error.empty())
            return error;
        OSPluginHost_SetMemoryReader(ReadTargetMemoryThroughDevice);
        if (!OSPluginHost_Load(QStringLiteral(TELVO_OSPLUGIN_TEST_DIR "/libtinyrr_osplugin.so")))
            return "the plug-in did not load: " + OSPluginHost_GetLoadError().toStdString();
        return {};
    }

    CQemuEngineSession<CQemuEngineListener> m_Session;
    CHaltedQemu m_Qemu;
    bool m_Attached = false;
};
