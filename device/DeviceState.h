#pragma once

// The state fields of the process's device as the windows that poll them read it: no device yet
// counts as disconnected and halted. Any thread (the fields are atomic).

#include "device/Device.h"

inline bool DeviceState_IsConnected()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected();
}

inline bool DeviceState_IsHalted()
{
    const CDevice *device = CDevice::GetExisting();
    return !device || device->IsHalted();
}
