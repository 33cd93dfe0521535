#pragma once

// A core plug-in table for a device (or its registers part alone) whose register slots answer from
// maps: the core registers by probe index (the probe index of a core register is its number) and
// the system registers by name. Set on the registers part for the scope and taken off again; one at
// a time, since the slots are plain functions. The maps are written before the device thread reads
// them and not after.

#include "device/Device.h"
#include "device/registers/TargetRegisters.h"
#include "platform/core/common/core_plugin_api.h"

#include <map>
#include <string>
#include <utility>

class CScriptedCoreRegisters
{
public:
    CScriptedCoreRegisters(CDevice &device, std::map<U32, U64> regs, std::map<std::string, U64> sysRegs = {},
                           U32 pcReg = 15, U32 spReg = 13)
        : CScriptedCoreRegisters(device.GetRegisters(), std::move(regs), std::move(sysRegs), pcReg, spReg)
    {}
    CScriptedCoreRegisters(CTargetRegisters &registers, std::map<U32, U64> regs,
                           std::map<std::string, U64> sysRegs = {}, U32 pcReg = 15, U32 spReg = 13)
        : m_Registers(registers)
    {
        s_Regs = std::move(regs);
        s_SysRegs = std::move(sysRegs);
        m_Api.ReadRegs = ReadRegs;
        m_Api.ReadSysReg = ReadSysReg;
        m_Api.GetProbeRegIndex = ProbeRegIndex;
        m_Info.AddrSize = 4;
        m_Info.InstAlign = 2;
        m_Info.PCRegIndex = pcReg;
        m_Info.SPRegIndex = spReg;
        m_Registers.SetCoreApiOverride(&m_Api, &m_Info);
    }
    ~CScriptedCoreRegisters() { m_Registers.SetCoreApiOverride(nullptr, nullptr); }
    CScriptedCoreRegisters(const CScriptedCoreRegisters &) = delete;
    CScriptedCoreRegisters &operator=(const CScriptedCoreRegisters &) = delete;

private:
    static int ReadRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, uint64_t *val, uint8_t *err)
    {
        if (byteSize != n * 8)
            return -1;
        for (uint32_t i = 0; i < n; i++) {
            const auto it = s_Regs.find(idx[i]);
            val[i] = it == s_Regs.end() ? 0 : it->second;
            err[i] = it == s_Regs.end() ? 1 : 0;
        }
        return 0;
    }
    static int ReadSysReg(const char *name, uint32_t size, uint64_t *out)
    {
        const auto it = s_SysRegs.find(name);
        if (size != 8 || it == s_SysRegs.end())
            return -1;
        *out = it->second;
        return 0;
    }
    static int ProbeRegIndex(uint32_t coreReg) { return int(coreReg); }

    static inline std::map<U32, U64> s_Regs;
    static inline std::map<std::string, U64> s_SysRegs;
    CTargetRegisters &m_Registers;
    CORE_PLUGIN_API m_Api{};
    CORE_STATIC_INFO m_Info{};
};
