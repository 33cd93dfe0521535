// Register and system-register access through the core support plug-in's slots. The calls
// take the device's global lock and then the plug-in's call lock (the program-model lock and
// the API lock, in the engine's lock order), so they neither overlap a pass of the loop nor a
// load or release of the plug-in, and the plug-in's callbacks may query the model.

#include "device/registers/TargetRegisters.h"

#include "device/log/DeviceLog.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/Probe.h"
#include "foundation/Log.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The same bits as the -1 that ProbeIndexOf returns for an unmapped register, so such an index is
// caught even after a cast to U32.
constexpr U32 INVALID_REG_INDEX = 0xFFFFFFFFu;
// Cnt·8 is handed to the plug-in as a 32-bit byte size.
constexpr U32 MAX_REG_COUNT = 0x1FFFFFFFu;

} // namespace

CTargetRegisters::CTargetRegisters(ITargetRegistersHost &host, IDeviceJobQueue &jobs, CProbe *probe)
    : m_Host(host), m_Jobs(jobs), m_Probe(probe)
{}

// Null pointers end the override: CoreApi and StaticInfo then fall back to the loaded plug-in.
// Getters such as GetCoreAddrSize read without the lock, so each pointer is loaded whole, but two
// getter calls may see different pairs.
void CTargetRegisters::SetCoreApiOverride(const CORE_PLUGIN_API *api, const CORE_STATIC_INFO *info)
{
    // Under the global lock, so that no job uses one half of the old pair and one of the new.
    std::lock_guard lock(m_Host.GetGlobalLock());
    m_CoreApiOverride.store(api);
    m_CoreInfoOverride.store(info);
}

const CORE_PLUGIN_API *CTargetRegisters::CoreApi() const
{
    const CORE_PLUGIN_API *api = m_CoreApiOverride.load();
    return api ? api : Core::GetAPI();
}

// Null without an override while the plug-in host is not initialised. The callers must allow for
// that, and the size and alignment getters turn it into 0.
const CORE_STATIC_INFO *CTargetRegisters::StaticInfo() const
{
    const CORE_STATIC_INFO *info = m_CoreInfoOverride.load();
    if (info)
        return info;
    return Core::IsInitialized() ? &Core::GetStaticInfo() : nullptr;
}

U32 CTargetRegisters::GetCoreAddrSize() const
{
    const CORE_STATIC_INFO *info = StaticInfo();
    return info ? info->AddrSize : 0;
}

// 0 stands for an unknown alignment; AlignPC then leaves the address as it is.
U32 CTargetRegisters::CoreInstAlign() const
{
    const CORE_STATIC_INFO *info = StaticInfo();
    return info ? info->InstAlign : 0;
}

namespace {

// The probe index of a core register through the plug-in's map; -1 without one.
int ProbeIndexOf(const CORE_PLUGIN_API *api, U32 coreReg)
{
    return api && api->GetProbeRegIndex ? api->GetProbeRegIndex(coreReg) : -1;
}

} // namespace

// Two steps: the static info gives the core's own number for the PC, and the plug-in's map turns
// that into the probe's index.
int CTargetRegisters::CorePCProbeIndex() const
{
    const CORE_STATIC_INFO *info = StaticInfo();
    return ProbeIndexOf(CoreApi(), info ? info->PCRegIndex : 0);
}

int CTargetRegisters::CoreSPProbeIndex() const
{
    const CORE_STATIC_INFO *info = StaticInfo();
    return ProbeIndexOf(CoreApi(), info ? info->SPRegIndex : 0);
}

// A negative index hands the choice back to the plug-in's map, since PCProbeIndex and SPProbeIndex
// accept an explicit index only from 0 up.
void CTargetRegisters::SetCoreRegIndexes(int pcIndex, int spIndex)
{
    std::lock_guard lock(m_Host.GetGlobalLock());
    m_PcRegIndex.store(pcIndex);
    m_SpRegIndex.store(spIndex);
}

int CTargetRegisters::PCProbeIndex() const
{
    const int explicitIndex = m_PcRegIndex.load();
    return explicitIndex >= 0 ? explicitIndex : CorePCProbeIndex();
}

int CTargetRegisters::SPProbeIndex() const
{
    const int explicitIndex = m_SpRegIndex.load();
    return explicitIndex >= 0 ? explicitIndex : CoreSPProbeIndex();
}

bool CTargetRegisters::ReadCoreReg(int index, U64 *value)
{
    // Catches the -1 of a register without a mapping before the cast would turn it into
    // 0xFFFFFFFF.
    if (index < 0)
        return false;
    const U32 regIndex = static_cast<U32>(index);
    // Through the core plug-in, which aligns the PC as the core executes it; a session without
    // a plug-in reads the probe.
    const CORE_PLUGIN_API *api = CoreApi();
    if (api && api->ReadRegs)
        return ReadReg(regIndex, value) == 0;
    U64 read = 0;
    // Starts as failed, so a register whose err byte the probe leaves unwritten is not taken for a
    // value of 0.
    U8 err = 1;
    if (m_Probe->ReadRegs(1, &regIndex, &read, &err) < 0 || err != 0)
        return false;
    *value = read;
    return true;
}

// The PC is required and the SP is optional: without a PC the result is false and `sp` is not
// written, while a missing SP still gives true with NO_REG_VALUE in its place.
bool CTargetRegisters::ReadPCAndSP(U64 *pc, U64 *sp)
{
    CDeviceQuietLog quiet;
    if (!ReadCoreReg(PCProbeIndex(), pc))
        return false;
    if (!ReadCoreReg(SPProbeIndex(), sp))
        *sp = NO_REG_VALUE;
    return true;
}

namespace {

// The PC as the core executes it: aligned down to the instruction alignment.
U64 AlignPC(U64 value, U32 alignment)
{
    // ~0 marks a register without a value and must survive unchanged. An alignment of 0 has to
    // leave here too, as the modulo below would divide by zero.
    if (value == ~0ull || alignment <= 1)
        return value;
    // 0x08000123 with an alignment of 2 becomes 0x08000122. The modulo also works for an alignment
    // that is not a power of two.
    return value - value % alignment;
}

} // namespace

// Reads a list of registers from a halted target. A return of 0 means the call went through, not
// that each register has a value: that is told by status[i], 0 or 1, and by ~0 in values[i].
// Failures up to the halt check leave both arrays untouched.
int CTargetRegisters::ReadRegs(U32 count, const U32 *probeRegIndexes, U64 *values, U8 *status)
{
    if (count == 0 || count > MAX_REG_COUNT || !probeRegIndexes || !values)
        return -1;
    std::lock_guard lock(m_Host.GetGlobalLock());
    CCoreCallLock callLock;
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("ReadRegs: not connected");
        return -1;
    }
    // One bad index refuses the whole list before the target is asked for anything.
    for (U32 i = 0; i < count; i++) {
        if (probeRegIndexes[i] == INVALID_REG_INDEX) {
            DeviceLog_Warn("ReadRegs: Invalid register index");
            return -1;
        }
    }
    // Asks the probe directly instead of m_Host.IsTargetHalted(), because the int separates a
    // failed query (negative) from a running target.
    const int halted = m_Probe->IsHalted();
    if (halted < 0) {
        DeviceLog_Warn("ReadRegs: invalid halt status");
        return -1;
    }
    if (halted != 1) {
        DeviceLog_Debug("ReadRegs: not halted");
        return -1;
    }
    // `status` is optional for the caller but needed by the loop below, so a local array stands
    // in. It lives to the end of the function, as the pointer does.
    std::vector<U8> ownStatus;
    if (!status) {
        ownStatus.resize(count);
        status = ownStatus.data();
    }
    // Every register starts as failed: one the plug-in does not report keeps 0xFF and is turned
    // into status 1 below.
    std::memset(status, 0xFF, count);
    std::memset(values, 0, count * sizeof(U64));
    const CORE_PLUGIN_API *api = CoreApi();
    // count * 8 fits 32 bits because of the limit checked at the top: 0x1FFFFFFF * 8 is
    // 0xFFFFFFF8. One register more would wrap to 0.
    if (!api || !api->ReadRegs || api->ReadRegs(count, probeRegIndexes, count * 8, values, status) != 0) {
        DeviceLog_Warn("ReadRegs: VORTA API call failed");
        return -1;
    }
    // The plug-in's own PC index decides which value gets aligned, not one set through
    // SetCoreRegIndexes.
    const int pcIndex = CorePCProbeIndex();
    const U32 alignment = CoreInstAlign();
    for (U32 i = 0; i < count; i++) {
        // Any non-zero code of the plug-in is reduced to 1, and whatever it left in the value is
        // replaced by ~0. A PC that was not read therefore never reaches AlignPC.
        if (status[i] != 0) {
            status[i] = 1;
            values[i] = ~0ull;
        } else if (pcIndex >= 0 && probeRegIndexes[i] == static_cast<U32>(pcIndex)) {
            values[i] = AlignPC(values[i], alignment);
        }
    }
    return 0;
}

// Differs from ReadRegs for a register that cannot be read: a single register has no status array,
// so the result is -1. On failure *value is 0, which callers must not take for a register content.
int CTargetRegisters::ReadReg(U32 probeRegIndex, U64 *value)
{
    if (!value)
        return -1;
    *value = 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    CCoreCallLock callLock;
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("ReadReg: not connected");
        return -1;
    }
    if (!m_Host.IsTargetHalted()) {
        DeviceLog_Debug("ReadReg: not halted");
        return -1;
    }
    if (probeRegIndex == INVALID_REG_INDEX) {
        DeviceLog_Debug("ReadReg: invalid register index: -1");
        return -1;
    }
    const CORE_PLUGIN_API *api = CoreApi();
    // The plug-in writes to a local, so *value changes from 0 only after both the call and the
    // register's status have been checked.
    U64 read = 0;
    U8 status = 1;
    // A register the target lacks is no value either.
    if (!api || !api->ReadRegs || api->ReadRegs(1, &probeRegIndex, 8, &read, &status) != 0 || status != 0) {
        DeviceLog_Warn("ReadReg: VORTA API call failed");
        return -1;
    }
    const int pcIndex = CorePCProbeIndex();
    *value =
        (pcIndex >= 0 && probeRegIndex == static_cast<U32>(pcIndex)) ? AlignPC(read, CoreInstAlign()) : read;
    return 0;
}

// The bare plug-in call under the locks: no connection or halt check, no PC alignment, and the
// plug-in's return code goes back unchanged. The register's status is kept local and is not part
// of the result.
int CTargetRegisters::ReadRegSimple(U32 probeRegIndex, U64 *value)
{
    if (probeRegIndex == INVALID_REG_INDEX) {
        LOG_Warning("Attemping to read invalid Vorta register index 0xFFFFFFFF");
        return -1;
    }
    if (!value)
        return -1;
    std::lock_guard lock(m_Host.GetGlobalLock());
    CCoreCallLock callLock;
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->ReadRegs)
        return -1;
    U8 status = 0;
    return api->ReadRegs(1, &probeRegIndex, 8, value, &status);
}

// Values go to the plug-in exactly as given; the PC is not aligned here as it is when read.
int CTargetRegisters::WriteRegs(U32 count, const U32 *probeRegIndexes, const U64 *values)
{
    if (count == 0 || count > MAX_REG_COUNT || !probeRegIndexes || !values)
        return -1;
    std::lock_guard lock(m_Host.GetGlobalLock());
    CCoreCallLock callLock;
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("WriteRegs: Not connected");
        return -1;
    }
    if (!m_Host.IsTargetHalted()) {
        DeviceLog_Debug("WriteRegs: Not halted");
        return -1;
    }
    // The whole list is checked before the write, so a bad index at the end cannot leave the
    // registers in front of it changed.
    for (U32 i = 0; i < count; i++) {
        if (probeRegIndexes[i] == INVALID_REG_INDEX) {
            DeviceLog_Warn("WriteRegs: Invalid register index");
            return -1;
        }
    }
    const CORE_PLUGIN_API *api = CoreApi();
    if (!api || !api->WriteRegs || api->WriteRegs(count, probeRegIndexes, count * 8, values, 0) != 0) {
        DeviceLog_Warn("WriteReg: VORTA API call failed");
        return -1;
    }
    return 0;
}

// The failure value tells the stage: *value is 0 when a check stops the read, and ~0 when the
// plug-in was reached and failed or has no such slot.
int CTargetRegisters::ReadSysReg(const char *name, U64 *value)
{
    if (!value)
        return -1;
    *value = 0;
    if (!name) {
        DeviceLog_Warn("ReadSysReg: invalid register identifier");
        return -1;
    }
    std::lock_guard lock(m_Host.GetGlobalLock());
    CCoreCallLock callLock;
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("ReadSysReg: not connected");
        return -1;
    }
    if (!m_Host.IsTargetHalted()) {
        DeviceLog_Debug("ReadSysReg: not halted");
        return -1;
    }
    const CORE_PLUGIN_API *api = CoreApi();
    // A plug-in without the slot has no such register: a value of 0 would pass for one read.
    U64 read = 0;
    if (!api || !api->ReadSysReg || api->ReadSysReg(name, 8, &read) != 0) {
        DeviceLog_Warn("ReadSysReg: VORTA API call failed");
        *value = ~0ull;
        return -1;
    }
    *value = read;
    return 0;
}

int CTargetRegisters::WriteSysReg(const char *name, U64 value)
{
    if (!name)
        return -1;
    std::lock_guard lock(m_Host.GetGlobalLock());
    CCoreCallLock callLock;
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("WriteSysReg: not connected");
        return -1;
    }
    if (!m_Host.IsTargetHalted()) {
        DeviceLog_Debug("WriteSysReg: not halted");
        return -1;
    }
    const CORE_PLUGIN_API *api = CoreApi();
    // The plug-in gets the address and size of the parameter itself, which exists only during this
    // call.
    if (!api || !api->WriteSysReg || api->WriteSysReg(name, 8, &value) != 0) {
        DeviceLog_Warn("WriteSysReg: VORTA API call failed");
        return -1;
    }
    return 0;
}

// Connects the queue's job types to the synchronous methods above. The handlers capture `this`, so
// the object has to outlive their use by the queue. Parameter 0 holds the indexes or the name,
// parameter 1 the values and parameter 2 the statuses.
void CTargetRegisters::InstallJobHandlers()
{
    m_Jobs.InstallJobHandler(JT_READ_REGS, [this](DEVICE_JOB *job) {
        const U32 count = static_cast<U32>(job->Arg0);
        // The sizes are divided rather than the count multiplied, so a huge count cannot wrap and
        // pass. A count of 3 needs 12, 24 and 3 bytes.
        if (count == 0 || Job_ParamBytes(job, 0) / 4 < count || Job_ParamBytes(job, 1) / 8 < count ||
            Job_ParamBytes(job, 2) < count)
            return -1;
        // Copied into typed vectors with memcpy, so the job's byte buffers need not be aligned for
        // U32 or U64.
        std::vector<U32> indexes(count);
        std::vector<U64> values(count);
        std::memcpy(indexes.data(), job->DynParam0, count * sizeof(U32));
        const int result = ReadRegs(count, indexes.data(), values.data(), job->DynParam2);
        // Copied back on failure as well: after an early failure the job then holds the zeros of
        // the fresh vector, not leftover memory.
        std::memcpy(job->DynParam1, values.data(), count * sizeof(U64));
        return result;
    });
    m_Jobs.InstallJobHandler(JT_WRITE_REGS, [this](DEVICE_JOB *job) {
        const U32 count = static_cast<U32>(job->Arg0);
        // A write has no statuses to return, so only two parameters are checked.
        if (count == 0 || Job_ParamBytes(job, 0) / 4 < count || Job_ParamBytes(job, 1) / 8 < count)
            return -1;
        std::vector<U32> indexes(count);
        std::vector<U64> values(count);
        std::memcpy(indexes.data(), job->DynParam0, count * sizeof(U32));
        std::memcpy(values.data(), job->DynParam1, count * sizeof(U64));
        return WriteRegs(count, indexes.data(), values.data());
    });
    m_Jobs.InstallJobHandler(JT_READ_SYS_REG, [this](DEVICE_JOB *job) {
        U64 value = 0;
        const int result = ReadSysReg(Job_Text(job, 0), &value);
        // Set even when the read failed, to 0 or ~0; the handler's return value says whether it
        // counts.
        job->Result0 = value;
        return result;
    });
    m_Jobs.InstallJobHandler(JT_WRITE_SYS_REG,
                             [this](DEVICE_JOB *job) { return WriteSysReg(Job_Text(job, 0), job->Arg0); });
}

// Queues a write of one register as a list of length 1, so that it runs through WriteRegs. The
// index is not checked here: 0xFFFFFFFF is queued and refused when the job runs.
int CTargetRegisters::WriteRegAsync(U32 probeRegIndex, U64 value, DEVICE_JOB_TICKET *ticket)
{
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_REGS;
    job.Arg0 = 1;
    if (m_Jobs.AttachJobParam(&job, 0, 4, &probeRegIndex) < 0 ||
        m_Jobs.AttachJobParam(&job, 1, 8, &value) < 0) {
        // When the second attachment fails the first one already belongs to the job, and a job
        // that is never queued has to be freed here.
        Job_FreeDynParams(&job);
        return -1;
    }
    return m_Jobs.QueueJobOn(&job, JOB_QUEUE_AUTO, ticket);
}

int CTargetRegisters::ReadSysRegAsync(const char *name)
{
    // Stricter than ReadSysReg, which refuses just null: an empty name is turned away before a job
    // is made.
    if (!name || !name[0])
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_READ_SYS_REG;
    if (m_Jobs.AttachJobText(&job, 0, name) < 0)
        return -1;
    return m_Jobs.QueueJob(&job);
}

int CTargetRegisters::WriteSysRegAsync(const char *name, U64 value)
{
    if (!name || !name[0])
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_SYS_REG;
    job.Arg0 = value;
    if (m_Jobs.AttachJobText(&job, 0, name) < 0)
        return -1;
    return m_Jobs.QueueJob(&job);
}

// Queues a read of the first `count` entries of the plug-in host's read list; asking for more than
// the list holds is an error, not a shorter read.
int CTargetRegisters::ReadRegsAsync(U32 count)
{
    const U32 *list = Core::GetRegReadList();
    if (!list || count == 0 || count > Core::GetRegReadListSize())
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_READ_REGS;
    job.Arg0 = count;
    // Parameter 0 carries the indexes to the handler. Parameters 1 and 2 are attached without data
    // because they are room for the results.
    if (m_Jobs.AttachJobParam(&job, 0, count * 4, list) < 0 ||
        m_Jobs.AttachJobParam(&job, 1, count * 8, nullptr) < 0 ||
        m_Jobs.AttachJobParam(&job, 2, count, nullptr) < 0) {
        Job_FreeDynParams(&job);
        return -1;
    }
    // 1 is the status ReadRegs gives a failed register. When the job fails before that method
    // fills the statuses, for example on a running target, this value remains and no register
    // looks valid.
    std::memset(job.DynParam2, 1, count);
    return m_Jobs.QueueJob(&job);
}
