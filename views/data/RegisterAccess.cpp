/*
 * Carries register reads and writes to the device. State queries go to the device, call stack and
 * task registers; cached values come from the register cache, call stack and memory image; fresh
 * reads go through the data manager, and writes run as user actions. For cache lookups and
 * synchronous CPU reads, a core register index is first mapped by GetProbeRegIndex, and a negative
 * result means there is nothing to access. Callers obtain the object from CRegisterAccess::Get,
 * which prefers the one installed by Set.
 */
#include "views/data/RegisterAccess.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/common/TargetState.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/RegCache.h"
#include "device/registers/TaskRegisters.h"
#include "expr/DeviceDataManager.h"
#include "foundation/NumberFormat.h"
#include "views/breakpoints/CallStack.h"

#include <cstring>
#include <string>

namespace {

enum : U8
{
    BG_ACCESS_TRUE = 1, // the probe's background-memory-access capability: real, not emulated
};
enum : int
{
    REGISTER_READ_QUEUE = 3,
};

// A pending value counts as usable, so the cached register reads can return it. GetCachedMemory is
// stricter and accepts DATA_VALID alone.
bool IsFinalValue(int status)
{
    return status == DATA_VALID || status == DATA_PENDING;
}

CRegisterAccess *s_Access = nullptr; // set by tests; GUI thread only

} // namespace

bool CDeviceRegisterAccess::IsConnected() const
{
    return CDevice::GetInstance()->IsConnected();
}

bool CDeviceRegisterAccess::IsHalted() const
{
    return CDevice::GetInstance()->IsHalted();
}

bool CDeviceRegisterAccess::IsBgMemAccessAvailable() const
{
    return CDevice::GetInstance()->IsBgMemAccessAvailable();
}

bool CDeviceRegisterAccess::HasTrueBgMemAccess() const
{
    // Tests for the one value, not for nonzero: any other capability value counts as no true
    // background access.
    return CDevice::GetInstance()->GetHWCapability(HW_CAP_BMA) == BG_ACCESS_TRUE;
}

int CDeviceRegisterAccess::GetSelectedFrame() const
{
    return CCallStack::GetInstance()->GetSelectedFrameIndex();
}

bool CDeviceRegisterAccess::IsRtosTaskActive() const
{
    // An activated task's registers are those of the call stack's frame 0, not the CPU's.
    return TaskRegs_IsTaskActive();
}

bool CDeviceRegisterAccess::GetCachedCpuRegister(U32 cpuIndex, U64 *value) const
{
    // -1 while no core is loaded, so the test below must reject negatives before the index is used
    // as unsigned.
    const int probeIndex = GetProbeRegIndex(cpuIndex);
    if (probeIndex < 0 || !RegCache_IsEnabled(TargetCaches_Regs()) ||
        U32(probeIndex) >= RegCache_GetCount(TargetCaches_Regs()))
        return false;
    const U32 index = U32(probeIndex);
    const U64 *values = nullptr;
    const U8 *statuses = nullptr;
    // Asks for a single register, so its value and status are element 0 of the returned arrays,
    // whatever its probe index.
    RegCache_ReadRegs(TargetCaches_Regs(), 1, &index, &values, &statuses);
    if (!values || !statuses || !IsFinalValue(statuses[0]))
        return false;
    *value = values[0];
    return true;
}

bool CDeviceRegisterAccess::GetFrameRegister(int frame, U32 cpuIndex, U64 *value) const
{
    // The core index goes to the call stack unmapped; 0 is its success result.
    return CallStack_GetFrameReg(frame, cpuIndex, value) == 0;
}

bool CDeviceRegisterAccess::GetCachedSysRegister(const QString &id, U64 *value) const
{
    // The lookup receives the caller's pointer itself, so use *value only after a true result.
    return IsFinalValue(RegCache_ReadSysReg(TargetCaches_Regs(), id.toLatin1().constData(), value));
}

bool CDeviceRegisterAccess::GetCachedMemory(U64 address, U32 size, U64 *value) const
{
    // Kept in a local so that c_str() stays valid during the read; an empty zone name is passed as
    // null.
    const std::string zone = CDevice::GetInstance()->ResolveMemZone(nullptr);
    U8 bytes[8] = {};
    if (MemImage_ReadValue(TargetCaches_Image(), zone.empty() ? nullptr : zone.c_str(), address, size,
                           bytes) != DATA_VALID)
        return false;
    // Starts at zero so that a value shorter than 8 bytes leaves the upper bytes clear: on a
    // little-endian host the bytes 34 12 with size 2 give 0x1234.
    U64 result = 0;
    std::memcpy(&result, bytes, size);
    *value = result;
    return true;
}

// Does nothing for a register without a probe index.
void CDeviceRegisterAccess::InvalidateCpuRegister(U32 cpuIndex)
{
    const int probeIndex = GetProbeRegIndex(cpuIndex);
    if (probeIndex >= 0)
        RegCache_SetStatus(TargetCaches_Regs(), U32(probeIndex), DATA_INVALID);
}

int CDeviceRegisterAccess::GetProbeRegIndex(U32 cpuIndex) const
{
    return Core::IsInitialized() ? Core::GetProbeRegIndex(cpuIndex) : -1;
}

int CDeviceRegisterAccess::ReadMemAsync(CDeviceEventListener *listener, U64 address, U32 size,
                                        int accessWidth, U32 flags)
{
    return CDeviceDataManager::GetInstance()->ReadMemAsync(listener, address, size, nullptr, 0, accessWidth,
                                                           flags, REGISTER_READ_QUEUE);
}

int CDeviceRegisterAccess::ReadSysRegAsync(CDeviceEventListener *listener, const QString &id)
{
    return CDeviceDataManager::GetInstance()->ReadSysRegAsync(listener, id.toLatin1().constData());
}

int CDeviceRegisterAccess::ReadRegsAsync(CDeviceEventListener *listener, const QList<U32> &probeIndexes)
{
    // The request list belongs to the data manager, and ReadRegsAsync receives only the count.
    // Fill it directly before that call, with nothing in between that could write to it.
    U32 *list = CDeviceDataManager::GetRegRequestList();
    // Limits the copy to the list's capacity; at most REG_REQUEST_MAX registers are requested per
    // call.
    const qsizetype count = qMin<qsizetype>(probeIndexes.size(), CDeviceDataManager::REG_REQUEST_MAX);
    std::copy(probeIndexes.begin(), probeIndexes.begin() + count, list);
    return CDeviceDataManager::GetInstance()->ReadRegsAsync(listener, U32(count));
}

bool CDeviceRegisterAccess::ReadMemNow(U64 address, U32 size, U32 flags, U64 *value)
{
    U8 bytes[8] = {};
    // The buffer holds 8 bytes, so other sizes are turned away before the target is accessed.
    if (size == 0 || size > sizeof bytes)
        return false;
    // A short read fails as a whole: 2 bytes returned for size 4 gives false and leaves *value
    // untouched. The cast keeps the comparison signed, so a negative result fails too.
    if (CDeviceDataManager::GetInstance()->ReadMem(address, nullptr, size, 0, I8(size), flags, bytes) <
        int(size))
        return false;
    U64 result = 0;
    std::memcpy(&result, bytes, size);
    *value = result;
    return true;
}

bool CDeviceRegisterAccess::ReadSysRegNow(const QString &id, U64 *value)
{
    return CDeviceDataManager::GetInstance()->ReadSysReg(id.toLatin1().constData(), value) == 0;
}

bool CDeviceRegisterAccess::ReadCpuRegisterNow(U32 cpuIndex, U64 *value)
{
    const int probeIndex = GetProbeRegIndex(cpuIndex);
    return probeIndex >= 0 && CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), value) == 0;
}

// By id, the action is executed directly with its arguments; by name, the arguments are stored
// first and the action is then triggered. Both report success as 0.
bool CDeviceRegisterAccess::SetRegister(const QString &name, U64 value, bool byId)
{
    const QString argument = RegisterAccess_FormatArgument(value);
    if (byId)
        return ACTION_Exec(ACTION_ID_TARGET_SET_REG, name, argument) == 0;
    ACTION_SetArgs(ACTION_ID_TARGET_SET_REG, name, argument);
    return ACTION_Trigger(ACTION_ID_TARGET_SET_REG) == 0;
}

bool CDeviceRegisterAccess::WriteMemory(U64 address, U32 size, U64 value)
{
    // The size picks the action, so 4 selects the U32 write. A size such as 3 returns false before
    // any action arguments are changed.
    int id = 0;
    switch (size) {
    case 8:
        id = ACTION_ID_TARGET_WRITE_U64;
        break;
    case 4:
        id = ACTION_ID_TARGET_WRITE_U32;
        break;
    case 2:
        id = ACTION_ID_TARGET_WRITE_U16;
        break;
    case 1:
        id = ACTION_ID_TARGET_WRITE_U8;
        break;
    default:
        return false;
    }
    ACTION_SetArgs(id, RegisterAccess_FormatArgument(address), RegisterAccess_FormatArgument(value));
    return ACTION_Trigger(id) == 0;
}

// The device object is built on the first call and outlives every later switch by Set, so
// returning to it needs no setup.
CRegisterAccess *CRegisterAccess::Get()
{
    static CDeviceRegisterAccess device;
    return s_Access ? s_Access : &device;
}

void CRegisterAccess::Set(CRegisterAccess *access)
{
    s_Access = access;
}

QString RegisterAccess_FormatArgument(U64 value)
{
    return Util::FormatHex(value, 0, true);
}
