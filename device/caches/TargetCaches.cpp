#include "device/caches/TargetCaches.h"

#include "device/Device.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/RegCache.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Sizes a device's caches by the loaded core: 0, or -1 when the register cache cannot be made.
int SetUpByCore(MEM_IMAGE *image, REG_CACHE *regs)
{
    const CORE_STATIC_INFO &info = Core::GetStaticInfo();
    MemImage_SelectLayout(image, info.AddrSize);
    MemImage_Init(image, Core::GetInitInfo().DataEndian == 1 ? 1 : 0);
    if (regs && RegCache_Init(regs, info.ProbeRegIndexCount) != 0)
        return -1;
    RegCache_Invalidate(regs);
    return 0;
}

// The existing device, its caches sized by the core: a device made while a core plug-in was
// already set up missed the set-up hook, so its caches take the core's sizes when first asked for.
CDevice *DeviceWithCaches()
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return nullptr;
    REG_CACHE *regs = device->GetRegisters().GetRegCache();
    if (regs && Core::IsInitialized() && !RegCache_IsEnabled(regs))
        SetUpByCore(device->GetMemory().GetImage(), regs);
    return device;
}

// With no device there is nothing to size: the device made later is sized when first asked.
int SetupCaches(bool)
{
    CDevice *device = CDevice::GetExisting();
    return device ? SetUpByCore(device->GetMemory().GetImage(), device->GetRegisters().GetRegCache()) : 0;
}

void ReleaseCaches()
{
    MemImage_Clear(TargetCaches_Image());
    RegCache_Free(TargetCaches_Regs());
}

const CORE_MODULE_HOOKS kHooks = {SetupCaches, TargetCaches_InvalidateAll, ReleaseCaches};

int ReadMemImage(const char *zone, U64 address, U32 length, U8 *buffer)
{
    if (!TargetCaches_IsCallerAllowed())
        return -1;
    return MemImage_Read(TargetCaches_Image(), zone, address, length, buffer, nullptr) == DATA_VALID ? 0 : -1;
}

void StoreMemImage(const char *zone, U64 address, U32 length, const U8 *buffer)
{
    if (TargetCaches_IsCallerAllowed())
        MemImage_Write(TargetCaches_Image(), zone, address, length, buffer, nullptr);
}

} // namespace

void TargetCaches_Register()
{
    Core::RegisterModule(&kHooks);
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    if (!providers.ReadMemImage)
        providers.ReadMemImage = ReadMemImage;
    if (!providers.StoreMemImage)
        providers.StoreMemImage = StoreMemImage;
    CoreHost_SetProviders(&providers);
}

void TargetCaches_Unregister()
{
    Core::UnregisterModule(&kHooks);
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    if (providers.ReadMemImage == ReadMemImage)
        providers.ReadMemImage = nullptr;
    if (providers.StoreMemImage == StoreMemImage)
        providers.StoreMemImage = nullptr;
    CoreHost_SetProviders(&providers);
}

void TargetCaches_InvalidateAll()
{
    MemImage_InvalidateAll(TargetCaches_Image());
    RegCache_Invalidate(TargetCaches_Regs());
}

MEM_IMAGE *TargetCaches_Image()
{
    CDevice *device = DeviceWithCaches();
    return device ? device->GetMemory().GetImage() : nullptr;
}

REG_CACHE *TargetCaches_Regs()
{
    CDevice *device = DeviceWithCaches();
    return device ? device->GetRegisters().GetRegCache() : nullptr;
}

bool TargetCaches_IsCallerAllowed()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}
