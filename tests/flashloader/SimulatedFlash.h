// A simulated SPI NOR flash for the loader's tests, and a library context whose command hook reaches
// it. The hooks of the loader's library are plain C function pointers without a user argument, so
// the flash currently in scope is reached through one pointer that this fixture sets and clears.
#pragma once

#include "flashloader/MORVEX_SPIFI_Lib.h"
#include "flashloader/sim/SpiNorSim.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace NorfletTest {

// Largest array the tests allocate: a bigger device wraps onto it (offsets modulo this size).
constexpr U32 MAX_SIM_ARRAY = 0x02000000;

struct FLASH_PART
{
    std::vector<U8> Id; // 0x9F answer: continuation codes, three identification bytes, CFI length, CFI data
    U32 Format = 7;
    U32 DevSize = 0x00400000;
    U32 SectorSize = 0x10000;
    U32 PageSize = 256;
    bool Only4ByteAddress = false;
    bool Has4BCommands = false;
    bool HasModeSwitch = false;
    bool HasBankReg = false;
    U32 BankReg = 0;
    U8 SR1 = 0;
    U8 SR2 = 0;
    U32 BusyPolls = 2;
};

class CSimulatedFlash
{
public:
    explicit CSimulatedFlash(const FLASH_PART &Part) : m_Sim(std::make_unique<SPI_NOR_SIM>())
    {
        SPI_NOR_SIM_CONFIG Config{};
        std::memcpy(Config.aId, Part.Id.data(), std::min<size_t>(Part.Id.size(), sizeof(Config.aId)));
        Config.NumIdBytes = (U32)Part.Id.size();
        Config.Format = Part.Format;
        Config.DevSize = std::min(Part.DevSize, MAX_SIM_ARRAY);
        Config.PageSize = Part.PageSize;
        Config.Only4ByteAddress = Part.Only4ByteAddress;
        Config.SectorSize = Part.SectorSize;
        Config.BusyPolls = Part.BusyPolls;
        Config.Has4BCommands = Part.Has4BCommands;
        Config.HasModeSwitch = Part.HasModeSwitch;
        Config.HasBankReg = Part.HasBankReg;
        Config.BankReg = Part.BankReg;
        Config.SR1 = Part.SR1;
        Config.SR2 = Part.SR2;
        m_Array.assign(Config.DevSize, 0xFF);
        SpiNorSim_Init(m_Sim.get(), &Config, m_Array.data());
        s_pCurrent = this;
    }
    ~CSimulatedFlash() { s_pCurrent = nullptr; }
    CSimulatedFlash(const CSimulatedFlash &) = delete;
    CSimulatedFlash &operator=(const CSimulatedFlash &) = delete;

    SPI_NOR_SIM &sim() { return *m_Sim; }
    std::vector<U8> &array() { return m_Array; }
    static CSimulatedFlash *current() { return s_pCurrent; }

    // The commands seen since the last clearLog, command bytes only.
    std::vector<U8> commands() const
    {
        std::vector<U8> Cmds;
        for (U32 i = 0; i < std::min<U32>(m_Sim->NumLog, SPI_NOR_SIM_LOG_CAPACITY); i++) {
            Cmds.push_back(m_Sim->aLog[i].Cmd);
        }
        return Cmds;
    }
    std::vector<SPI_NOR_SIM_LOG_ENTRY> log() const
    {
        return {m_Sim->aLog, m_Sim->aLog + std::min<U32>(m_Sim->NumLog, SPI_NOR_SIM_LOG_CAPACITY)};
    }
    void clearLog() { SpiNorSim_ClearLog(m_Sim.get()); }

    // The library's command hook, executing on the flash in scope.
    static int execCmd(U32 Cmd, U32 Addr, U32 NumBytesAddr, void *pData, U32 NumBytesData, U32 cbFlags, U32 *)
    {
        SpiNorSim_Exec(&s_pCurrent->sim(), Cmd, Addr, NumBytesAddr, static_cast<U8 *>(pData), NumBytesData,
                       (cbFlags & MORVEX_SPIFI_LIB_CB_WRITE) != 0);
        return 0;
    }

    // A fresh library context on this flash, as the loader's entry points build one.
    static MORVEX_SPIFI_LIB_CONTEXT newContext()
    {
        MORVEX_SPIFI_LIB_CONTEXT Context{};
        Context.Pub.pfExecCmd = &CSimulatedFlash::execCmd;
        return Context;
    }

private:
    static inline CSimulatedFlash *s_pCurrent = nullptr;
    std::unique_ptr<SPI_NOR_SIM> m_Sim;
    std::vector<U8> m_Array;
};

// Identification bytes: continuation codes, the three id bytes and a CFI length.
inline std::vector<U8> jedecId(std::initializer_list<U8> Bytes, U32 NumContinuation = 0, U8 CfiLength = 0)
{
    std::vector<U8> Id(NumContinuation, 0x7F);
    Id.insert(Id.end(), Bytes);
    Id.push_back(CfiLength);
    return Id;
}

// Identification with CFI data: SectorArch at CFI offset 0, the device-size exponent at 35, the write
// exponent at 38 (offsets counted from the byte after the CFI length).
inline std::vector<U8> jedecIdWithCfi(std::initializer_list<U8> Bytes, U8 CfiLength, U8 SectorArch,
                                      U8 DevShift, U8 WriteShift)
{
    std::vector<U8> Id = jedecId(Bytes, 0, CfiLength);
    std::vector<U8> Cfi(44, 0);
    Cfi[0] = SectorArch;
    Cfi[35] = DevShift;
    Cfi[38] = WriteShift;
    Id.insert(Id.end(), Cfi.begin(), Cfi.end());
    return Id;
}

} // namespace NorfletTest
