#include "device/plugins/CoreHostServices.h"

#include "device/common/TargetState.h"
#include "device/plugins/CoreHostDevice.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace {

CORE_HOST_PROVIDERS s_Providers = {};
// The engine, registered while it exists (as long as its instance does).
std::atomic<ICoreHostDevice *> s_Device{nullptr};
// Target reads refused on this thread because it held the plug-in's call lock without the
// device's lock (a host-only call); only ever grows.
thread_local unsigned s_RefusedTargetReads = 0;
std::atomic<bool> s_AnalysisInProgress{false};

// The table and its two hooks lie one after the other, as the plug-in contract has it.
struct CORE_HOST_TABLE
{
    CORE_DEBUGGER_API Api;
    CORE_DEBUGGER_HOOKS Hooks;
};
static_assert(offsetof(CORE_HOST_TABLE, Hooks) == CORE_DEBUGGER_API_SIZE, "hooks follow the table");

const CORE_HOST_TABLE s_Table = {
    {
        CoreHost_GetDataItemInfo,
        CoreHost_GetSymbolAt,
        CoreHost_GetReferencedSymbol,
        CoreHost_ReadMem,
        CoreHost_ReadProgramImage,
        CoreHost_GetFrameRegSets,
        CoreHost_GetFrameReg,
        CoreHost_Log,
    },
    {
        CoreHost_PrintInstAsm,
        CoreHost_GetInstInfo,
    },
};

bool IsOnDeviceThread(const ICoreHostDevice *device)
{
    return device && device->IsDeviceThread();
}

// A label or symbol name the plug-in may show: mapping symbols and local labels are not.
bool IsUsableSymbolName(const char *name)
{
    return name && name[0] && name[0] != '$' && name[0] != '.' && name[0] != '?';
}

// The device's halt state as the calling thread may see it: the device thread asks the probe,
// every other thread reads the flag that the device publishes.
bool IsTargetHaltedForCaller(ICoreHostDevice *device)
{
    if (device->IsHaltedForJobs())
        return true;
    return IsOnDeviceThread(device) && device->IsTargetHalted();
}

// Background-memory-access capability of the probe: 1 true access, 2 halt-mode emulation.
bool HasTrueBgMemAccess(const ICoreHostDevice *device)
{
    if (s_Providers.HasTrueBgMemAccess)
        return s_Providers.HasTrueBgMemAccess();
    return device->GetHWCapability(HW_CAP_BMA) == 1;
}

bool IsBgMemAccessAvailable(const ICoreHostDevice *device)
{
    if (s_Providers.IsBgMemAccessAvailable)
        return s_Providers.IsBgMemAccessAvailable();
    if (HasTrueBgMemAccess(device))
        return true;
    return device->GetHWCapability(HW_CAP_BMA) == 2 &&
           SysVar_GetValue(SysVar_GetRow(VAR_ALLOW_BMA_EMULATION)) != 0;
}

// The device's checked read (access flags, start-up check) in the zone the caller chose,
// serialised with the device loop by its global lock.
int ReadTargetThroughDevice(ICoreHostDevice *device, const char *zone, U64 address, U32 length, U8 *buffer)
{
    const I8 accessWidth = static_cast<I8>(SysVar_GetValue(SysVar_GetRow(VAR_ACCESS_WIDTH)));
    return device->ReadTargetChecked(address, length, accessWidth, zone, buffer);
}

} // namespace

void CoreHost_SetDevice(ICoreHostDevice *device)
{
    s_Device.store(device);
}

ICoreHostDevice *CoreHost_GetDevice()
{
    return s_Device.load();
}

int CoreHost_RunOnDeviceThread(std::function<void()> call, int timeoutMs)
{
    ICoreHostDevice *device = CoreHost_GetDevice();
    return device ? device->RunOnDeviceThread(std::move(call), timeoutMs) : DEVICE_CALL_NO_DEVICE;
}

int CoreHost_PostToDeviceThread(std::function<void()> call)
{
    ICoreHostDevice *device = CoreHost_GetDevice();
    return device ? device->PostToDeviceThread(std::move(call)) : DEVICE_CALL_NO_DEVICE;
}

void CoreHost_SetProviders(const CORE_HOST_PROVIDERS *providers)
{
    s_Providers = providers ? *providers : CORE_HOST_PROVIDERS{};
}

const CORE_HOST_PROVIDERS &CoreHost_GetProviders()
{
    return s_Providers;
}

void CoreHost_SetAnalysisInProgress(bool inProgress)
{
    s_AnalysisInProgress.store(inProgress);
}

const CORE_DEBUGGER_API *CoreHost_GetTable()
{
    return &s_Table.Api;
}

const CORE_DEBUGGER_HOOKS *CoreHost_GetHooks()
{
    return &s_Table.Hooks;
}

int CoreHost_GetDataItemInfo(U64 address, const char **name, U64 *start, U64 *end)
{
    if (!s_Providers.GetDataItemInfo)
        return -1;
    const char *itemName = nullptr;
    U64 itemStart = 0;
    U64 itemEnd = 0;
    if (s_Providers.GetDataItemInfo(address, &itemName, &itemStart, &itemEnd) < 0)
        return -1;
    if (name)
        *name = itemName;
    if (start)
        *start = itemStart;
    if (end)
        *end = itemEnd;
    return 0;
}

int CoreHost_GetSymbolAt(U64 address, const char **name, U64 *offset)
{
    if (s_AnalysisInProgress.load() || !s_Providers.GetSymbolAt)
        return -1;
    const char *symbolName = nullptr;
    U64 symbolOffset = 0;
    const int index = s_Providers.GetSymbolAt(address, &symbolName, &symbolOffset);
    if (index < 0 || !IsUsableSymbolName(symbolName))
        return -1;
    if (name)
        *name = symbolName;
    if (offset)
        *offset = symbolOffset;
    return index;
}

int CoreHost_GetReferencedSymbol(U64 address, const char **name, U64 *symbolAddress)
{
    if (s_AnalysisInProgress.load() || !s_Providers.GetReferencedSymbol)
        return -1;
    const char *symbolName = nullptr;
    U64 value = 0;
    const int index = s_Providers.GetReferencedSymbol(address, &symbolName, &value);
    if (index < 0 || !symbolName || !symbolName[0])
        return -1;
    if (name)
        *name = symbolName;
    if (symbolAddress)
        *symbolAddress = value;
    return index;
}

unsigned CoreHost_RefusedTargetReads()
{
    return s_RefusedTargetReads;
}

int CoreHost_ReadMem(U64 address, U32 length, U8 *buffer)
{
    if (!buffer)
        return -1;
    if (length == 0) {
        CoreHost_Log("invalid target memory read request of size 0", CORE_LOG_ERROR);
        return -1;
    }
    // The program file and the analysis layer's copies never touch the target.
    if (s_Providers.ReadProgramImage &&
        s_Providers.ReadProgramImage(address, length, buffer) == static_cast<int>(length))
        return 0;
    if (s_Providers.ReadRegionCopy && s_Providers.ReadRegionCopy(address, length, buffer) == 0)
        return 0;

    ICoreHostDevice *device = CoreHost_GetDevice();
    const bool onDeviceThread = IsOnDeviceThread(device);
    // One zone for the image and the target: the running-zone setting while the target runs,
    // else the default space. Resolved once, so that bytes read are stored under the key they
    // were read with even if the target stops meanwhile.
    const std::string zone = device ? device->ResolveMemZone(nullptr) : std::string();
    if (!onDeviceThread && s_Providers.ReadMemImage &&
        s_Providers.ReadMemImage(zone.c_str(), address, length, buffer) == 0)
        return 0;
    if (!device || !device->IsConnected())
        return -1;
    // A thread that holds the program-model lock without the device lock must not wait for
    // the device lock (the lock order): for it, code outside the program's bytes is unknown.
    if (!CCoreCallLock::MayWaitForDeviceLock()) {
        s_RefusedTargetReads++;
        return -1;
    }
    if (!HasTrueBgMemAccess(device) && !IsTargetHaltedForCaller(device) && !IsBgMemAccessAvailable(device))
        return -1;

    std::memset(buffer, 0, length);
    const int read = s_Providers.ReadTarget
                         ? s_Providers.ReadTarget(zone.c_str(), address, length, buffer)
                         : ReadTargetThroughDevice(device, zone.c_str(), address, length, buffer);
    if (read < static_cast<int>(length) || read < 0)
        return -1;
    if (!onDeviceThread && s_Providers.StoreMemImage)
        s_Providers.StoreMemImage(zone.c_str(), address, length, buffer);
    return 0;
}

int CoreHost_ReadProgramImage(U64 address, U32 length, U8 *buffer)
{
    if (length == 0)
        return 0;
    if (!buffer || !s_Providers.ReadProgramImage)
        return -1;
    const int read = s_Providers.ReadProgramImage(address, length, buffer);
    return read == static_cast<int>(length) ? read : -1;
}

int CoreHost_GetFrameRegSets(CORE_REG_SET **sets)
{
    if (!sets)
        return -1;
    CORE_REG_SET *first = Core::GetFrameRegSet(0);
    if (!first || !Core::GetFrameRegSet(1))
        return -1;
    *sets = first;
    return 0;
}

int CoreHost_GetFrameReg(const int *frameNo, U32 coreReg, U32, U64 *value)
{
    if (!frameNo || !value || !s_Providers.GetFrameReg)
        return -1;
    return s_Providers.GetFrameReg(*frameNo, coreReg, value) == 0 ? 0 : -1;
}

int CoreHost_Log(const char *text, int level)
{
    if (level < CORE_LOG_ERROR || level > CORE_LOG_INFO)
        return -1;
    if (!text)
        return -1;
    ICoreHostDevice *device = CoreHost_GetDevice();
    if (IsOnDeviceThread(device)) {
        device->LogFromDeviceThread(text, level);
        return 0;
    }
    if (level == CORE_LOG_ERROR)
        LOG_Output(text, CORE_HOST_MSG_ERROR);
    else if (level == CORE_LOG_WARNING) {
        if (LOG_HasLogFile())
            LOG_Output(text, CORE_HOST_MSG_WARNING);
    } else
        LOG_Output(text, CORE_HOST_MSG_INFO);
    return 0;
}

int CoreHost_PrintInstAsm(U64 address, U32 length, U32 encoding, int mode, char *text, U32 size)
{
    if (!s_Providers.PrintInstAsm)
        return -1;
    return s_Providers.PrintInstAsm(address, length, encoding, mode, text, size);
}

int CoreHost_GetInstInfo(U64 address, U32 length, U32 encoding, int mode, INST_INFO *info)
{
    if (!s_Providers.GetInstInfo)
        return -1;
    return s_Providers.GetInstInfo(address, length, encoding, mode, info);
}
