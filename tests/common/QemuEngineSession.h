#pragma once

// What a QEMU test of the engine with the program model sets up and takes down again: the tools
// checked, the core model link registered, a device with its thread and a listener as the data
// manager, the program's core plug-in loaded and its program model open. Construct it for a test;
// `Error` is empty when all of it worked (a missing tool is an error, never a skip). The QEMU itself
// is the test's (CHaltedQemu), attached with QemuEngine_AttachOverIp.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"

#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/Device.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

template <typename LISTENER> class CQemuEngineSession
{
public:
    CQemuEngineSession(const QString &qemuBinary, const QString &elfPath, U32 coreId)
    {
        Error = QemuEngine_CheckTools(qemuBinary, elfPath, &ElfBytes);
        if (!Error.empty())
            return;
        CoreModelLink_Register();
        DrainEvents();
        Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(&Listener);
        Error = QemuEngine_LoadCore(*Device, coreId);
        if (Error.empty() && ELF_Open(elfPath) != 0)
            Error = "the program model could not open " + elfPath.toStdString();
    }
    ~CQemuEngineSession()
    {
        Device.reset();
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    CQemuEngineSession(const CQemuEngineSession &) = delete;
    CQemuEngineSession &operator=(const CQemuEngineSession &) = delete;

    // A function's address from the program's symbol table; a test failure when it is not there.
    U64 Symbol(const char *name) const
    {
        const U64 address = ElfFunctionAddress(ElfBytes, name);
        EXPECT_NE(address, 0u) << name;
        return address;
    }
    // Whether the device logged exactly this line.
    bool Logged(const std::string &text) const
    {
        return std::find(Listener.LogLines.begin(), Listener.LogLines.end(), text) != Listener.LogLines.end();
    }

    CDeviceLogOn LogOn;
    LISTENER Listener;
    std::unique_ptr<CDevice> Device;
    QByteArray ElfBytes;
    std::string Error;
};
