#pragma once

// The engine with the device data manager as its listener, attached to a QEMU board that the
// session starts halted under its gdbstub, and run to a breakpoint: what the QEMU suites of the
// expression layer share. Released with the object: the data manager's requests dropped, the
// device and the core plug-in released, the QEMU killed.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"

#include <memory>
#include <string>

class CQemuEngineSession
{
public:
    CQemuEngineSession() = default;
    CQemuEngineSession(const CQemuEngineSession &) = delete;
    CQemuEngineSession &operator=(const CQemuEngineSession &) = delete;
    ~CQemuEngineSession()
    {
        CDeviceDataManager::GetInstance()->DropAllRequests();
        Device.reset();
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }

    // Starts QEMU (its binary and machine arguments, then `extra`, a QMP socket for instance) with
    // the program, loads the core plug-in of `coreId`, attaches and runs to `breakpoint`. Empty
    // when it worked, else what went wrong.
    std::string Start(const QString &qemuBinary, const QStringList &machine, const QString &elf, U32 coreId,
                      const char *deviceName, int targetIF, U64 breakpoint, const QStringList &extra = {})
    {
        Qemu = std::make_unique<CHaltedQemu>(qemuBinary, machine, elf, extra);
        if (!Qemu->WaitListening())
            return qemuBinary.toStdString() + " did not start";
        DrainEvents();
        Listener = std::make_unique<CQemuEngineListener>();
        Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(CDeviceDataManager::GetInstance());
        std::string error = QemuEngine_LoadCore(*Device, coreId);
        if (error.empty())
            error = QemuEngine_AttachOverIp(*Device, *Listener, Qemu->Port(), deviceName, targetIF);
        if (error.empty())
            error = QemuEngine_RunToBreakpoint(*Device, *Listener, breakpoint);
        return error;
    }

    // Takes over a QEMU that another client (gdb) left halted where it stopped and attaches to it
    // with the core plug-in of `coreId`, without running it: both see the same stop. Empty when
    // it worked, else what went wrong.
    std::string Attach(std::unique_ptr<CHaltedQemu> qemu, U32 coreId, const char *deviceName, int targetIF)
    {
        Qemu = std::move(qemu);
        if (!Qemu || !Qemu->WaitListening())
            return "no QEMU listens";
        DrainEvents();
        Listener = std::make_unique<CQemuEngineListener>();
        Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(CDeviceDataManager::GetInstance());
        std::string error = QemuEngine_LoadCore(*Device, coreId);
        if (error.empty())
            error = QemuEngine_AttachOverIp(*Device, *Listener, Qemu->Port(), deviceName, targetIF);
        return error;
    }

    // The demo's ARM board: QEMU mps2-an385 with a Cortex-M3.
    std::string StartOnMps2An385(const QString &elf, U64 breakpoint)
    {
        return Start(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf,
                     ARM_CORE_ID, "MPS2-AN385", 1, breakpoint);
    }

    static constexpr U32 ARM_CORE_ID = 0x030000FF;

    std::unique_ptr<CHaltedQemu> Qemu;
    std::unique_ptr<CQemuEngineListener> Listener;
    std::unique_ptr<CDevice> Device;
};
