#pragma once

// The demo program on QEMU mps2-an385 through the probe library, as the data-sampling window's live
// tests need it: connected, downloaded, reset and stopped at main, the program model open for the
// window's expressions, the start-up point marked as reached. With `instructionTrace` the probe
// library's QEMU logs every executed instruction from the connect on (the trace still has to be
// started). RAII; `Error` is empty when all of it worked (a missing tool or program is an error,
// never a skip).

#include "common/EngineOnQemu.h"
#include "common/QemuChildren.h"
#include "common/QmpClient.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/SysVars.h"
#include "program/model/ProgramModel.h"

#include <QFile>

#include <memory>
#include <mutex>
#include <string>

class CDataSamplingOnQemu
{
public:
    static constexpr U32 ARM_CORE_ID = 0x030000FF;

    explicit CDataSamplingOnQemu(bool instructionTrace = false)
    {
        Elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
        QByteArray elf;
        Error = QemuEngine_CheckTools(QStringLiteral("qemu-system-arm"), Elf, &elf);
        QFile image(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.bin"));
        if (Error.empty() && !image.open(QIODevice::ReadOnly))
            Error = "target program cm3_demo.bin not built";
        if (!Error.empty())
            return;
        Symbols = RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), Elf});
        const QByteArray bytes = image.readAll();
        DrainEvents();
        DeviceListeners_SetDataManager(&Listener);
        Device = std::make_unique<CDevice>();
        Error = QemuEngine_LoadCore(*Device, ARM_CORE_ID);
        if (!Error.empty())
            return;
        if (instructionTrace) {
            char answer[256] = {};
            std::lock_guard pass(Device->GetGlobalLock());
            if (Device->ExecVortaCmd("QemuInstructionTrace = 1", sizeof answer, answer, true) != 0)
                Error = std::string("the probe refused instruction trace: ") + answer;
        }
        if (!Error.empty())
            return;
        Error = QemuEngine_ConnectAndDownload(*Device, Listener, "MPS2-AN385", bytes);
        if (!Error.empty())
            return;
        const U64 main = Address("main");
        Error = main ? QemuEngine_RunToBreakpoint(*Device, Listener, main) : "no main in the program";
        if (Error.empty() && ELF_Open(Elf) != 0)
            Error = "the program model could not open " + Elf.toStdString();
    }
    ~CDataSamplingOnQemu()
    {
        if (Device && Device->IsConnected())
            QemuEngine_Detach(*Device, Listener);
        Device.reset();
        ELF_Close();
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    CDataSamplingOnQemu(const CDataSamplingOnQemu &) = delete;
    CDataSamplingOnQemu &operator=(const CDataSamplingOnQemu &) = delete;

    // A symbol's value as readelf lists it (the Thumb bit cleared); 0 when it is not there.
    U64 Address(const std::string &name) const
    {
        for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(Symbols))
            if (symbol.Name == name)
                return symbol.Value & ~U64(1);
        return 0;
    }
    // What QEMU's own monitor (QMP `xp`) reads at a physical address, the oracle of the stored
    // samples; empty when it answered, else why not.
    std::string ReadByMonitor(U64 address, int size, U64 *value) const
    {
        const QString socket = QString::fromStdString(SpareMonitorSocket());
        if (socket.isEmpty())
            return "no spare QMP socket on QEMU's command line";
        CQmpClient monitor(socket);
        if (!monitor.IsReady())
            return "QEMU's monitor did not answer";
        std::uint64_t read = 0;
        if (!monitor.ReadPhysical(address, size, &read))
            return "QEMU's monitor refused the read";
        *value = read;
        return {};
    }
    std::string Run()
    {
        const int resumes = Listener.CountOf("ResumeDone(0)");
        if (Device->ContinueAsync(GO_USER) != 0)
            return "the run was refused";
        if (!WaitWithEvents([&] { return Listener.CountOf("ResumeDone(0)") == resumes + 1; }))
            return "no resume: " + Listener.Text();
        return {};
    }
    std::string Halt()
    {
        const int halts = Listener.CountOf("HaltDone");
        if (Device->HaltAsync() != 0)
            return "the halt was refused";
        if (!WaitWithEvents([&] { return Listener.CountOf("HaltDone") == halts + 1 && Device->IsStopped(); }))
            return "no halt: " + Listener.Text();
        return {};
    }

    CDeviceLogOn LogOn;
    CQemuEngineListener Listener;
    std::unique_ptr<CDevice> Device;
    CSysVarOverride StartupReached{VAR_STARTUP_COMPLETE, 1};
    CSysVarOverride Rate{VAR_HSS_SPEED, 1000};
    QString Elf;
    std::string Symbols;
    std::string Error;
};
