#include "device/caches/TargetCaches.h"

#include "device/Device.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/RegCache.h"

#include <QCoreApplication>
#include <QThread>

namespace {

int SetupCaches(bool)
{
    const CORE_STATIC_INFO &info = Core::GetStaticInfo();
    MEM_IMAGE *image = TargetCaches_Image();
    MemImage_SelectLayout(image, info.AddrSize);
    MemImage_Init(image, Core::GetInitInfo().DataEndian == 1 ? 1 : 0);
    if (RegCache_Init(info.ProbeRegIndexCount) != 0)
        return -1;
    RegCache_Invalidate();
    return 0;
}

void ReleaseCaches()
{
    MemImage_Clear(TargetCaches_Image());
    RegCache_Free();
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
    RegCache_Invalidate();
}

MEM_IMAGE *TargetCaches_Image()
{
    CDevice *device = CDevice::GetExisting();
    return device ? device->GetMemory().GetImage() : nullptr;
}

bool TargetCaches_IsCallerAllowed()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}
