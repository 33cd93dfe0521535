#pragma once

// A device of the test's own, idle (not connected) and without its thread, whose memory image and
// register cache the code under test reads as the existing device's (TargetCaches_Image,
// TargetCaches_Regs): for tests of caches,
// views and the plug-in's host services that need no target. RAII: the device, and with it its
// caches, go with the object, and the events it left are drained.

#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/memory/MemImage.h"
#include "device/registers/RegCache.h"

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include <memory>

class CIdleDeviceCaches
{
public:
    CIdleDeviceCaches()
    {
        DrainEvents();
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
        // A core already set up sizes the caches now, as their first user would, so what the test
        // stores is not cleared by that sizing later.
        TargetCaches_Regs();
    }
    CIdleDeviceCaches(const CIdleDeviceCaches &) = delete;
    CIdleDeviceCaches &operator=(const CIdleDeviceCaches &) = delete;
    ~CIdleDeviceCaches()
    {
        m_Device.reset();
        DrainEvents();
    }

    CDevice &Device() { return *m_Device; }
    // Whether this device is the one the caches' users find (no other device lived before it).
    bool IsTheExistingDevice() const { return CDevice::GetExisting() == m_Device.get(); }
    MEM_IMAGE *Image() { return m_Device->GetMemory().GetImage(); }
    REG_CACHE *Regs() { return m_Device->GetRegisters().GetRegCache(); }

private:
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;
};
