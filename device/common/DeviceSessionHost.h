#pragma once

// What the parts of the engine ask of the device about the session: whether a probe session is
// open, whether the target is halted now, and the device's global lock. The host interfaces of the
// parts that reach the target extend it; the device implements it once for all of them.

#include "foundation/TrackedMutex.h"

class IDeviceSessionHost
{
public:
    virtual bool IsConnected() const = 0;
    // Asks the probe (device thread, or a caller that holds the global lock).
    virtual bool IsTargetHalted() = 0;
    // The device's global lock, the first of the engine's lock order (global lock, program-model
    // lock, core plug-in API lock; see the device).
    virtual CTrackedRecursiveMutex &GetGlobalLock() = 0;

protected:
    ~IDeviceSessionHost() = default;
};
