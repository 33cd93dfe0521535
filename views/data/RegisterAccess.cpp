#include "views/data/RegisterAccess.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/CorePluginHost.h"
#include "device/Device.h"
#include "device/MemImage.h"
#include "device/RegCache.h"
#include "device/TargetState.h"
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

bool IsFinalValue(int status)
{
    return status == DATA_VALID || status == DATA_PENDING;
}

// The device, the caches and the user actions.
class CDeviceRegisterAccess final : public CRegisterAccess
{
public:
    bool IsConnected() const override { return CDevice::GetInstance()->IsConnected(); }
    bool IsHalted() const override { return CDevice::GetInstance()->IsHalted(); }
    bool IsBgMemAccessAvailable() const override { return CDevice::GetInstance()->IsBgMemAccessAvailable(); }
    bool HasTrueBgMemAccess() const override
    {
        return CDevice::GetInstance()->GetHWCapability(HW_CAP_BMA) == BG_ACCESS_TRUE;
    }
    int GetSelectedFrame() const override { return CCallStack::GetInstance()->GetSelectedFrameIndex(); }
    bool IsRtosTaskActive() const override { return false; }

    bool GetCachedCpuRegister(U32 cpuIndex, U64 *value) const override
    {
        const int probeIndex = GetProbeRegIndex(cpuIndex);
        if (probeIndex < 0 || !RegCache_IsEnabled() || U32(probeIndex) >= RegCache_GetCount())
            return false;
        const U32 index = U32(probeIndex);
        const U64 *values = nullptr;
        const U8 *statuses = nullptr;
        RegCache_ReadRegs(1, &index, &values, &statuses);
        if (!values || !statuses || !IsFinalValue(statuses[0]))
            return false;
        *value = values[0];
        return true;
    }
    bool GetFrameRegister(int frame, U32 cpuIndex, U64 *value) const override
    {
        return CallStack_GetFrameReg(frame, cpuIndex, value) == 0;
    }
    bool GetCachedSysRegister(const QString &id, U64 *value) const override
    {
        return IsFinalValue(RegCache_ReadSysReg(id.toLatin1().constData(), value));
    }
    bool GetCachedMemory(U64 address, U32 size, U64 *value) const override
    {
        const std::string zone = CDevice::GetInstance()->ResolveMemZone(nullptr);
        U8 bytes[8] = {};
        if (MemImage_ReadValue(zone.empty() ? nullptr : zone.c_str(), address, size, bytes) != DATA_VALID)
            return false;
        U64 result = 0;
        std::memcpy(&result, bytes, size);
        *value = result;
        return true;
    }
    void InvalidateCpuRegister(U32 cpuIndex) override
    {
        const int probeIndex = GetProbeRegIndex(cpuIndex);
        if (probeIndex >= 0)
            RegCache_SetStatus(U32(probeIndex), DATA_INVALID);
    }
    int GetProbeRegIndex(U32 cpuIndex) const override
    {
        return Core::IsInitialized() ? Core::GetProbeRegIndex(cpuIndex) : -1;
    }

    int ReadMemAsync(CDeviceEventListener *listener, U64 address, U32 size, int accessWidth,
                     U32 flags) override
    {
        return CDeviceDataManager::GetInstance()->ReadMemAsync(listener, address, size, nullptr, 0,
                                                               accessWidth, flags, REGISTER_READ_QUEUE);
    }
    int ReadSysRegAsync(CDeviceEventListener *listener, const QString &id) override
    {
        return CDeviceDataManager::GetInstance()->ReadSysRegAsync(listener, id.toLatin1().constData());
    }
    int ReadRegsAsync(CDeviceEventListener *listener, const QList<U32> &probeIndexes) override
    {
        U32 *list = CDeviceDataManager::GetRegRequestList();
        const qsizetype count = qMin<qsizetype>(probeIndexes.size(), CDeviceDataManager::REG_REQUEST_MAX);
        std::copy(probeIndexes.begin(), probeIndexes.begin() + count, list);
        return CDeviceDataManager::GetInstance()->ReadRegsAsync(listener, U32(count));
    }

    bool ReadMemNow(U64 address, U32 size, U32 flags, U64 *value) override
    {
        U8 bytes[8] = {};
        if (size == 0 || size > sizeof bytes)
            return false;
        if (CDeviceDataManager::GetInstance()->ReadMem(address, nullptr, size, 0, I8(size), flags, bytes) <
            int(size))
            return false;
        U64 result = 0;
        std::memcpy(&result, bytes, size);
        *value = result;
        return true;
    }
    bool ReadSysRegNow(const QString &id, U64 *value) override
    {
        return CDeviceDataManager::GetInstance()->ReadSysReg(id.toLatin1().constData(), value) == 0;
    }
    bool ReadCpuRegisterNow(U32 cpuIndex, U64 *value) override
    {
        const int probeIndex = GetProbeRegIndex(cpuIndex);
        return probeIndex >= 0 && CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), value) == 0;
    }

    bool SetRegister(const QString &name, U64 value, bool byId) override
    {
        const QString argument = RegisterAccess_FormatArgument(value);
        if (byId)
            return ACTION_Exec(ACTION_ID_TARGET_SET_REG, name, argument) == 0;
        ACTION_SetArgs(ACTION_ID_TARGET_SET_REG, name, argument);
        return ACTION_Trigger(ACTION_ID_TARGET_SET_REG) == 0;
    }
    bool WriteMemory(U64 address, U32 size, U64 value) override
    {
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
};

CRegisterAccess *s_Access = nullptr; // set by tests; GUI thread only

} // namespace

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
