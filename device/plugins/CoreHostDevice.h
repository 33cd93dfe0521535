#pragma once

// What the core plug-in host and the instruction analysis need of the target engine. The
// engine implements it and registers itself when it is built (and unregisters when it goes),
// so this part never reaches the engine's own headers. Every member may be called from any
// thread unless it says otherwise.

#include "device/common/DeviceCallResult.h"
#include "device/common/DeviceSessionHost.h"
#include "foundation/TrackedMutex.h"
#include "foundation/Types.h"

#include <functional>
#include <string>

class ICoreHostDevice : public IDeviceSessionHost
{
public:
    virtual bool IsDeviceThread() const = 0;
    // Halted as the jobs see it (the probe's state at the last halt or resume).
    virtual bool IsHaltedForJobs() const = 0;
    virtual U8 GetHWCapability(int index) const = 0;
    virtual int GetDataEndian() const = 0;
    virtual int GetCodeEndian() const = 0;
    // The zone a read goes to: `zone` when given, else the running-zone setting while the
    // target runs, else the default space.
    virtual std::string ResolveMemZone(const char *zone) const = 0;
    // The device's checked read (access flags, start-up check) with its default access
    // flags, serialised with the device loop by the global lock. Bytes read, or < 0.
    virtual int ReadTargetChecked(U64 address, U32 length, I8 accessWidth, const char *zone, U8 *buffer) = 0;
    // Runs `call` on the device thread and waits at most `timeoutMs`: a DEVICE_CALL_RESULT.
    virtual int RunOnDeviceThread(std::function<void()> call, int timeoutMs) = 0;
    // Queues `call` for the device thread without waiting for it: a DEVICE_CALL_RESULT.
    virtual int PostToDeviceThread(std::function<void()> call) = 0;
    // Device thread: logs through the device's event queue (a CORE_LOG_* level).
    virtual void LogFromDeviceThread(const char *text, int level) = 0;

protected:
    ~ICoreHostDevice() = default;
};

// The engine registers itself (null when it goes). Returns the registered engine, else null.
void CoreHost_SetDevice(ICoreHostDevice *device);
ICoreHostDevice *CoreHost_GetDevice();

// Runs `call` on the device thread through the registered engine, waiting at most `timeoutMs`;
// DEVICE_CALL_NO_DEVICE when none is registered.
int CoreHost_RunOnDeviceThread(std::function<void()> call, int timeoutMs = DEVICE_CALL_WAIT_MS);
// Queues `call` for the device thread through the registered engine without waiting;
// DEVICE_CALL_NO_DEVICE when none is registered.
int CoreHost_PostToDeviceThread(std::function<void()> call);
