// Register and system-register access through the core support plug-in's slots. The calls
// take the device's global lock and then the plug-in's call lock (the program-model lock and
// the API lock, in the engine's lock order), so they neither overlap a pass of the loop nor a
// load or release of the plug-in, and the plug-in's callbacks may query the model.

#include "device/Device.h"

#include "device/plugins/CorePluginHost.h"
#include "device/probe/Probe.h"
#include "foundation/Log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr U32 INVALID_REG_INDEX = 0xFFFFFFFFu;
// Cnt·8 is handed to the plug-in as a 32-bit byte size.
constexpr U32 MAX_REG_COUNT = 0x1FFFFFFFu;

} // namespace

void CDevice::SetCoreApiOverride(const CORE_PLUGIN_API *api, const CORE_STATIC_INFO *info)
{
    std::lock_guard lock(GetGlobalLock());
    m_CoreApiOverride = api;
    m_CoreInfoOverride = info;
}

const CORE_PLUGIN_API *CDevice::CoreApi() const
{
    return m_CoreApiOverride ? m_CoreApiOverride : Core::GetAPI();
}

U32 CDevice::GetCoreAddrSize() const
{
    if (m_CoreInfoOverride)
        return m_CoreInfoOverride->AddrSize;
    return Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 0;
}

U32 CDevice::CoreInstAlign() const
{
    if (m_CoreInfoOverride)
        return m_CoreInfoOverride->InstAlign;
    return Core::IsInitialized() ? Core::GetStaticInfo().InstAlign : 0;
}

int CDevice::CorePCProbeIndex() const
{
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->GetProbeRegIndex)
        return -1;
    const U32 pcReg = m_CoreInfoOverride ? m_CoreInfoOverride->PCRegIndex
                                         : (Core::IsInitialized() ? Core::GetStaticInfo().PCRegIndex : 0);
    return api->GetProbeRegIndex(pcReg);
}

int CDevice::CoreSPProbeIndex() const
{
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->GetProbeRegIndex)
        return -1;
    const U32 spReg = m_CoreInfoOverride ? m_CoreInfoOverride->SPRegIndex
                                         : (Core::IsInitialized() ? Core::GetStaticInfo().SPRegIndex : 0);
    return api->GetProbeRegIndex(spReg);
}

namespace {

// The PC as the core executes it: aligned down to the instruction alignment.
U64 AlignPC(U64 value, U32 alignment)
{
    if (value == ~0ull || alignment <= 1)
        return value;
    return value - value % alignment;
}

} // namespace

int CDevice::ReadRegs(U32 count, const U32 *probeRegIndexes, U64 *values, U8 *status)
{
    if (count == 0 || count > MAX_REG_COUNT || !probeRegIndexes || !values)
        return -1;
    std::lock_guard lock(GetGlobalLock());
    CCoreCallLock callLock;
    if (!IsConnected()) {
        LogDebugMsg("ReadRegs: not connected");
        return -1;
    }
    for (U32 i = 0; i < count; i++) {
        if (probeRegIndexes[i] == INVALID_REG_INDEX) {
            LogWarnMsg("ReadRegs: Invalid register index");
            return -1;
        }
    }
    const int halted = m_Probe->IsHalted();
    if (halted < 0) {
        LogWarnMsg("ReadRegs: invalid halt status");
        return -1;
    }
    if (halted != 1) {
        LogDebugMsg("ReadRegs: not halted");
        return -1;
    }
    std::vector<U8> ownStatus;
    if (!status) {
        ownStatus.resize(count);
        status = ownStatus.data();
    }
    std::memset(status, 0xFF, count);
    std::memset(values, 0, count * sizeof(U64));
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->ReadRegs || api->ReadRegs(count, probeRegIndexes, count * 8, values, status) != 0) {
        LogWarnMsg("ReadRegs: VORTA API call failed");
        return -1;
    }
    const int pcIndex = CorePCProbeIndex();
    const U32 alignment = CoreInstAlign();
    for (U32 i = 0; i < count; i++) {
        if (status[i] != 0) {
            status[i] = 1;
            values[i] = ~0ull;
        } else if (pcIndex >= 0 && probeRegIndexes[i] == static_cast<U32>(pcIndex)) {
            values[i] = AlignPC(values[i], alignment);
        }
    }
    return 0;
}

int CDevice::ReadReg(U32 probeRegIndex, U64 *value)
{
    if (!value)
        return -1;
    *value = 0;
    std::lock_guard lock(GetGlobalLock());
    CCoreCallLock callLock;
    if (!IsConnected()) {
        LogDebugMsg("ReadReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadReg: not halted");
        return -1;
    }
    if (probeRegIndex == INVALID_REG_INDEX) {
        LogDebugMsg("ReadReg: invalid register index: -1");
        return -1;
    }
    const CORE_PLUGIN_API *api = CoreApi();
    U64 read = 0;
    U8 status = 1;
    // A register the target lacks is no value either.
    if (!api || !api->ReadRegs || api->ReadRegs(1, &probeRegIndex, 8, &read, &status) != 0 || status != 0) {
        LogWarnMsg("ReadReg: VORTA API call failed");
        return -1;
    }
    const int pcIndex = CorePCProbeIndex();
    *value =
        (pcIndex >= 0 && probeRegIndex == static_cast<U32>(pcIndex)) ? AlignPC(read, CoreInstAlign()) : read;
    return 0;
}

int CDevice::ReadRegSimple(U32 probeRegIndex, U64 *value)
{
    if (probeRegIndex == INVALID_REG_INDEX) {
        LOG_Warning("Attemping to read invalid Vorta register index 0xFFFFFFFF");
        return -1;
    }
    if (!value)
        return -1;
    std::lock_guard lock(GetGlobalLock());
    CCoreCallLock callLock;
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->ReadRegs)
        return -1;
    U8 status = 0;
    return api->ReadRegs(1, &probeRegIndex, 8, value, &status);
}

int CDevice::WriteRegs(U32 count, const U32 *probeRegIndexes, const U64 *values)
{
    if (count == 0 || count > MAX_REG_COUNT || !probeRegIndexes || !values)
        return -1;
    std::lock_guard lock(GetGlobalLock());
    CCoreCallLock callLock;
    if (!IsConnected()) {
        LogDebugMsg("WriteRegs: Not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("WriteRegs: Not halted");
        return -1;
    }
    for (U32 i = 0; i < count; i++) {
        if (probeRegIndexes[i] == INVALID_REG_INDEX) {
            LogWarnMsg("WriteRegs: Invalid register index");
            return -1;
        }
    }
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->WriteRegs || api->WriteRegs(count, probeRegIndexes, count * 8, values, 0) != 0) {
        LogWarnMsg("WriteReg: VORTA API call failed");
        return -1;
    }
    return 0;
}

int CDevice::ReadSysReg(const char *name, U64 *value)
{
    if (!value)
        return -1;
    *value = 0;
    if (!name) {
        LogWarnMsg("ReadSysReg: invalid register identifier");
        return -1;
    }
    std::lock_guard lock(GetGlobalLock());
    CCoreCallLock callLock;
    if (!IsConnected()) {
        LogDebugMsg("ReadSysReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadSysReg: not halted");
        return -1;
    }
    const CORE_PLUGIN_API *api = CoreApi();
    // A plug-in without the slot has no such register: a value of 0 would pass for one read.
    U64 read = 0;
    if (!api || !api->ReadSysReg || api->ReadSysReg(name, 8, &read) != 0) {
        LogWarnMsg("ReadSysReg: VORTA API call failed");
        *value = ~0ull;
        return -1;
    }
    *value = read;
    return 0;
}

int CDevice::WriteSysReg(const char *name, U64 value)
{
    if (!name)
        return -1;
    std::lock_guard lock(GetGlobalLock());
    CCoreCallLock callLock;
    if (!IsConnected()) {
        LogDebugMsg("WriteSysReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("WriteSysReg: not halted");
        return -1;
    }
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->WriteSysReg || api->WriteSysReg(name, 8, &value) != 0) {
        LogWarnMsg("WriteSysReg: VORTA API call failed");
        return -1;
    }
    return 0;
}

void CDevice::InstallRegisterHandlers()
{
    SetJobHandler(JT_READ_REGS, [](CDevice &d, DEVICE_JOB *job) {
        const U32 count = static_cast<U32>(job->Arg0);
        if (count == 0 || Job_ParamBytes(job, 0) / 4 < count || Job_ParamBytes(job, 1) / 8 < count ||
            Job_ParamBytes(job, 2) < count)
            return -1;
        std::vector<U32> indexes(count);
        std::vector<U64> values(count);
        std::memcpy(indexes.data(), job->DynParam0, count * sizeof(U32));
        const int result = d.ReadRegs(count, indexes.data(), values.data(), job->DynParam2);
        std::memcpy(job->DynParam1, values.data(), count * sizeof(U64));
        return result;
    });
    SetJobHandler(JT_WRITE_REGS, [](CDevice &d, DEVICE_JOB *job) {
        const U32 count = static_cast<U32>(job->Arg0);
        if (count == 0 || Job_ParamBytes(job, 0) / 4 < count || Job_ParamBytes(job, 1) / 8 < count)
            return -1;
        std::vector<U32> indexes(count);
        std::vector<U64> values(count);
        std::memcpy(indexes.data(), job->DynParam0, count * sizeof(U32));
        std::memcpy(values.data(), job->DynParam1, count * sizeof(U64));
        return d.WriteRegs(count, indexes.data(), values.data());
    });
    SetJobHandler(JT_READ_SYS_REG, [](CDevice &d, DEVICE_JOB *job) {
        U64 value = 0;
        const int result = d.ReadSysReg(Job_Text(job, 0), &value);
        job->Result0 = value;
        return result;
    });
    SetJobHandler(JT_WRITE_SYS_REG,
                  [](CDevice &d, DEVICE_JOB *job) { return d.WriteSysReg(Job_Text(job, 0), job->Arg0); });
}

int CDevice::WriteRegAsync(U32 probeRegIndex, U64 value, DEVICE_JOB_TICKET *ticket)
{
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_REGS;
    job.Arg0 = 1;
    if (SetJobParam(&job, 0, 4, &probeRegIndex) < 0 || SetJobParam(&job, 1, 8, &value) < 0) {
        Job_FreeDynParams(&job);
        return -1;
    }
    return PostJob(&job, JOB_QUEUE_AUTO, ticket);
}

int CDevice::ReadSysRegAsync(const char *name)
{
    if (!name || !name[0])
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_READ_SYS_REG;
    if (AttachJobText(&job, 0, name) < 0)
        return -1;
    return PostJob(&job, JOB_QUEUE_AUTO);
}

int CDevice::WriteSysRegAsync(const char *name, U64 value)
{
    if (!name || !name[0])
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_SYS_REG;
    job.Arg0 = value;
    if (AttachJobText(&job, 0, name) < 0)
        return -1;
    return PostJob(&job, JOB_QUEUE_AUTO);
}

int CDevice::ReadRegsAsync(U32 count)
{
    const U32 *list = Core::GetRegReadList();
    if (!list || count == 0 || count > Core::GetRegReadListSize())
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_READ_REGS;
    job.Arg0 = count;
    if (SetJobParam(&job, 0, count * 4, list) < 0 || AllocJobParam(&job, 1, count * 8) < 0 ||
        AllocJobParam(&job, 2, count) < 0) {
        Job_FreeDynParams(&job);
        return -1;
    }
    std::memset(job.DynParam2, 1, count);
    return PostJob(&job, JOB_QUEUE_AUTO);
}
