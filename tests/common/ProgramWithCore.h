#pragma once

// A program file opened with its core plug-in loaded and its code analysed, as the views see
// it in a session: RAII, everything is closed and unloaded again when the object goes.
// Needs TELVO_BINARY_DIR (the build tree with the plug-ins).

#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/SysVars.h"
#include "program/model/ProgramModel.h"

#include <QString>

class CProgramWithCore
{
public:
    // Core ids of the plug-ins' default cores.
    enum : int
    {
        ARM_CORTEX_M3 = 0x030000FF,
        RISCV_RV32 = 0x13FFFFFF,
        RISCV_RV64 = 0x1300FFFF,
    };
    // Results of Open.
    enum : int
    {
        OPENED = 0,
        NO_PLUGIN = -1,
        NO_PROGRAM = -2,
        NOTHING_ANALYSED = -3,
    };

    CProgramWithCore() = default;
    CProgramWithCore(const CProgramWithCore &) = delete;
    CProgramWithCore &operator=(const CProgramWithCore &) = delete;
    ~CProgramWithCore() { Close(); }

    // Loads the plug-in of the core id and opens the program: OPENED or the failed step.
    int Open(const QString &path, int coreId)
    {
        Close();
        m_Open = true;
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
        if (CorePlugin_Setup(coreId) < 0)
            return NO_PLUGIN;
        if (ELF_Open(path) != 0)
            return NO_PROGRAM;
        return InstCache_Update() > 0 ? OPENED : NOTHING_ANALYSED;
    }

    // Loads only the plug-in of the core id, for tests that place their program bytes themselves:
    // true when it loaded.
    bool LoadCore(int coreId)
    {
        Close();
        m_Open = true;
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
        return CorePlugin_Setup(coreId) >= 0;
    }

    void Close()
    {
        if (!m_Open)
            return;
        m_Open = false;
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
        InstCache_Clear();
    }

private:
    bool m_Open = false;
};
