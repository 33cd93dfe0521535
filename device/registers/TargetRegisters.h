#pragma once

// Register and system-register access through the core support plug-in (CTargetRegisters): the
// synchronous reads and writes, the register jobs with their posters, the PC and SP of the
// execution state, and the core information the engine takes from the plug-in (address size,
// instruction alignment, probe indexes of PC and SP). Beside it in this folder: the register
// cache (RegCache.h, GUI thread only) and the frame register tables (FrameRegTables.h, which work
// on the plug-in host's frame sets).
//
// Owns: the register cache of this device (created with the part, freed with it; RegCache.h
// says who resets it and why it needs no lock); the plug-in table and static information that
// replace the loaded plug-in's (a seam for tests), and the probe indexes of PC and SP set
// explicitly; all atomics, so that any thread reads them without a lock (the GUI thread asks for
// the address size while a job runs).
// Locks: every access that reaches the target takes the device's global lock and then the core
// plug-in's call lock (CCoreCallLock: the program-model lock, then the API lock), in the engine's
// lock order, so it neither overlaps a job of the loop nor a load or release of the plug-in, and
// the plug-in's callbacks may query the program model. The part has no lock of its own.

#include "device/common/DeviceJobQueue.h"
#include "device/common/DeviceSessionHost.h"
#include "device/registers/RegCache.h"
#include "foundation/TrackedMutex.h"
#include "foundation/Types.h"

#include <atomic>

class CProbe;
struct CORE_PLUGIN_API;
struct CORE_STATIC_INFO;

// The SP that ReadPCAndSP gives when it could not be read.
constexpr U64 NO_REG_VALUE = static_cast<U64>(-1);

// What register access needs of the engine around it; the device implements it.
class ITargetRegistersHost : public IDeviceSessionHost
{
protected:
    ~ITargetRegistersHost() = default;
};

class CTargetRegisters
{
public:
    CTargetRegisters(ITargetRegistersHost &host, IDeviceJobQueue &jobs, CProbe *probe);
    CTargetRegisters(const CTargetRegisters &) = delete;
    CTargetRegisters &operator=(const CTargetRegisters &) = delete;

    // Fills the handler slots of the register jobs (read, write, read and write a system register).
    void InstallJobHandlers();

    // The register cache of this device (GUI thread only); null only when it could not be made.
    REG_CACHE *GetRegCache() const { return m_RegCache.get(); }

    // ---- Access through the plug-in. Any thread: each call takes the global lock for itself.

    // 0 done, -1 failed. status[i]: 0 read, 1 not read (value all ones). The PC comes aligned down
    // to the core's instruction alignment, as the core executes it.
    int ReadRegs(U32 count, const U32 *probeRegIndexes, U64 *values, U8 *status);
    int ReadReg(U32 probeRegIndex, U64 *value);
    // Without the connection and halt checks: the plug-in's own result.
    int ReadRegSimple(U32 probeRegIndex, U64 *value);
    int WriteRegs(U32 count, const U32 *probeRegIndexes, const U64 *values);
    int ReadSysReg(const char *name, U64 *value);
    int WriteSysReg(const char *name, U64 value);

    // ---- The execution state's registers (device thread, or a caller that holds the global lock)

    // One register by probe index: through the plug-in when one is loaded, else the probe. False
    // for a negative index or a failed read.
    bool ReadCoreReg(int index, U64 *value);
    // PC and SP (the SP NO_REG_VALUE when it cannot be read); false when the PC cannot be read.
    bool ReadPCAndSP(U64 *pc, U64 *sp);
    // The probe indexes of PC and SP: those set with SetCoreRegIndexes, else the plug-in's; -1
    // when neither names one.
    int PCProbeIndex() const;
    int SPProbeIndex() const;
    // Probe register indexes of PC and SP as the core support plug-in gives them; -1 none.
    void SetCoreRegIndexes(int pcIndex, int spIndex);

    // ---- The core's information (any thread)

    // Replaces the loaded plug-in's slots and static information (tests); null restores them.
    void SetCoreApiOverride(const CORE_PLUGIN_API *api, const CORE_STATIC_INFO *info);
    const CORE_PLUGIN_API *CoreApi() const;
    // Address size of the core in bytes (0 while no plug-in is loaded).
    U32 GetCoreAddrSize() const;
    U32 CoreInstAlign() const;
    // The plug-in's probe indexes of PC and SP; -1 without a plug-in that maps them.
    int CorePCProbeIndex() const;
    int CoreSPProbeIndex() const;

    // ---- Posters (any thread)

    // Reads the first `count` registers of the plug-in's register-read list.
    int ReadRegsAsync(U32 count);
    int WriteRegAsync(U32 probeRegIndex, U64 value, DEVICE_JOB_TICKET *ticket);
    int ReadSysRegAsync(const char *name);
    int WriteSysRegAsync(const char *name, U64 value);

private:
    // The static information in effect: the override, else the loaded plug-in's; null for neither.
    const CORE_STATIC_INFO *StaticInfo() const;

    ITargetRegistersHost &m_Host;
    IDeviceJobQueue &m_Jobs;
    CProbe *m_Probe;
    // Confined to the GUI thread (RegCache.h); the pointer itself never changes.
    const REG_CACHE_PTR m_RegCache{RegCache_Create()};
    // Any thread; the pair is set together by the seam while no job runs.
    std::atomic<const CORE_PLUGIN_API *> m_CoreApiOverride{nullptr};
    std::atomic<const CORE_STATIC_INFO *> m_CoreInfoOverride{nullptr};
    std::atomic<int> m_PcRegIndex{-1};
    std::atomic<int> m_SpRegIndex{-1};
};
