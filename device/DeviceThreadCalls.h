#pragma once

// Calls that other threads hand to the device thread. A thread that must not wait for the
// device's global lock (the GUI thread, whose event loop would freeze for a whole step or
// download) posts a call here and waits for it with a time limit. The device thread runs the
// queued calls between its jobs and between the single steps of a step loop, holding the
// global lock and no later lock of the order, so a call may take the program-model and the
// plug-in's API lock (CCoreCallLock) and reach the probe.
//
// The queue is guarded by its own mutex, taken briefly and never around a call; no other
// lock is taken under it.

#include "device/common/DeviceCallResult.h"

#include <functional>
#include <memory>

class CDevice;

// Runs `call` on the device thread and waits at most `timeoutMs` for its end. On the device
// thread, or when the device thread does not run (nothing can hold the global lock for
// long then), the call runs at once under the global lock. After a time-out the call may
// still run: it must own what it writes (captured by value, shared state).
int DeviceCalls_Run(std::function<void()> call, int timeoutMs = DEVICE_CALL_WAIT_MS);

// Queues `call` for the device thread and returns at once, for a caller that needs no answer
// now (a result goes back through what `call` captured). Where DeviceCalls_Run would run the call
// at once, so does this. A DEVICE_CALL_ value: DEVICE_CALL_DONE when run or queued.
int DeviceCalls_Post(std::function<void()> call);

// Device thread, holding the global lock and no later lock: runs the queued calls. Returns
// how many ran.
int DeviceCalls_RunQueued();

// Whether a call waits in the queue.
bool DeviceCalls_ArePending();

struct DEVICE_PAUSE;

// Keeps the device thread from running jobs while the caller changes what they read (the program
// model). The device thread takes the pause between two jobs (or two single steps of a step
// loop), lets go of its global lock, acknowledges and waits until the pause ends; the caller
// then takes the global lock, so no other thread reaches the probe or the model through it
// meanwhile. Waits at most `timeoutMs` for the acknowledgement and the lock, never for a whole
// pass. Fails when the caller holds a later lock of the order. A thread that holds the global
// lock already, the device thread, or a device whose thread does not run, takes the lock at once.
// The pause ends with this object, on the thread that made it.
class CDeviceThreadPause
{
public:
    explicit CDeviceThreadPause(int timeoutMs = DEVICE_CALL_WAIT_MS);
    ~CDeviceThreadPause();
    CDeviceThreadPause(const CDeviceThreadPause &) = delete;
    CDeviceThreadPause &operator=(const CDeviceThreadPause &) = delete;
    // Whether the device thread is paused (or none runs) and the global lock is held.
    bool IsHeld() const { return m_Held; }

private:
    void End();

    CDevice *m_LockedDevice = nullptr;     // its global lock is held by this object when not null
    std::shared_ptr<DEVICE_PAUSE> m_Pause; // the device thread's parked call, when one was posted
    bool m_Held = false;
};
