#pragma once

// Whether the target is halted, for a thread that must not wait for a device pass (the GUI thread
// deciding whether a step key or a command may go ahead).

#include "device/common/DeviceSessionHost.h"

// What the query reads of the engine; the device implements it.
class IHaltQuerySource : public IDeviceSessionHost
{
public:
    // The engine's own halt state: the probe's state of the last halt or resume, as the jobs see
    // it (an atomic: no lock, no round trip).
    virtual bool IsHaltedForJobs() const = 0;

protected:
    ~IHaltQuerySource() = default;
};

// When the device thread holds its global lock it is talking to the target and the engine's own
// halt state is the answer; otherwise the target is asked as IsTargetHalted does (at most one
// round trip). False when not connected.
bool Device_IsTargetHaltedNoWait(IHaltQuerySource &source);
