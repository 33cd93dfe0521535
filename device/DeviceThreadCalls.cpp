#include "device/DeviceThreadCalls.h"

#include "device/Device.h"
#include "device/common/CoreApiLock.h"
#include "program/model/ProgramModel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

enum CALL_STATE : int
{
    CALL_QUEUED = 0,
    CALL_RUNNING = 1,
    CALL_ENDED = 2,
};

struct DEVICE_CALL
{
    std::function<void()> Function;
    int State = CALL_QUEUED; // guarded by s_Calls.Lock
};

struct CALL_QUEUE
{
    std::mutex Lock; // guards Queue and every call's State; held briefly, never around a call
    std::condition_variable Ended;
    std::deque<std::shared_ptr<DEVICE_CALL>> Queue;
};

CALL_QUEUE s_Calls;

bool HoldsLaterLock()
{
    return ELF_ModelMutex.IsHeldByCurrentThread() || Core::GetApiLock().IsHeldByCurrentThread();
}

// Runs `call` on this thread where no queue is needed: on the device thread, or under the global
// lock when the device thread does not run or this thread holds that lock already. Taking the
// global lock while holding a later one would invert the lock order: refused. `*result` is the
// DEVICE_CALL_ value; false when the call is to be queued for the device thread.
bool RunWithoutQueue(CDevice *device, const std::function<void()> &call, int *result)
{
    if (device->IsDeviceThread()) {
        call();
        *result = DEVICE_CALL_DONE;
        return true;
    }
    const bool holdsGlobal = device->GetGlobalLock().IsHeldByCurrentThread();
    if (device->isRunning() && !holdsGlobal)
        return false;
    if (HoldsLaterLock() && !holdsGlobal) {
        *result = DEVICE_CALL_REFUSED;
        return true;
    }
    std::lock_guard lock(device->GetGlobalLock());
    call();
    *result = DEVICE_CALL_DONE;
    return true;
}

void Enqueue(CDevice *device, const std::shared_ptr<DEVICE_CALL> &posted)
{
    {
        std::lock_guard lock(s_Calls.Lock);
        s_Calls.Queue.push_back(posted);
    }
    device->Wake();
}

// s_Calls.Lock held: a call that has not started never will.
void WithdrawLocked(const std::shared_ptr<DEVICE_CALL> &posted)
{
    if (posted->State != CALL_QUEUED)
        return;
    for (auto it = s_Calls.Queue.begin(); it != s_Calls.Queue.end(); ++it) {
        if (*it == posted) {
            s_Calls.Queue.erase(it);
            return;
        }
    }
}

} // namespace

// The device thread's side of a pause; guarded by s_Calls.Lock, changes announced on s_Calls.Ended.
struct DEVICE_PAUSE
{
    bool Parked = false;   // the device thread waits, its global lock let go
    bool Refused = false;  // the device thread held a later lock and could not let go
    bool Released = false; // the pause is over (or was given up): the device thread goes on
};

int DeviceCalls_Run(std::function<void()> call, int timeoutMs)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return DEVICE_CALL_NO_DEVICE;
    if (int result = DEVICE_CALL_DONE; RunWithoutQueue(device, call, &result))
        return result;
    // Waiting for the device thread while holding a lock it takes after its global lock would
    // hold both threads up.
    if (HoldsLaterLock())
        return DEVICE_CALL_REFUSED;

    auto posted = std::make_shared<DEVICE_CALL>();
    posted->Function = std::move(call);
    Enqueue(device, posted);
    std::unique_lock lock(s_Calls.Lock);
    const bool ended = s_Calls.Ended.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                              [&posted] { return posted->State == CALL_ENDED; });
    if (ended)
        return DEVICE_CALL_DONE;
    WithdrawLocked(posted);
    return DEVICE_CALL_TIMED_OUT;
}

int DeviceCalls_Post(std::function<void()> call)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return DEVICE_CALL_NO_DEVICE;
    if (int result = DEVICE_CALL_DONE; RunWithoutQueue(device, call, &result))
        return result;
    // Nobody waits: the queue's reference keeps the call until it has run.
    auto posted = std::make_shared<DEVICE_CALL>();
    posted->Function = std::move(call);
    Enqueue(device, posted);
    return DEVICE_CALL_DONE;
}

CDeviceThreadPause::CDeviceThreadPause(int timeoutMs)
{
    CDevice *device = CDevice::GetExisting();
    if (!device) {
        m_Held = true; // no device thread runs a job
        return;
    }
    CTrackedRecursiveMutex &global = device->GetGlobalLock();
    if (HoldsLaterLock() && !global.IsHeldByCurrentThread())
        return;
    if (device->IsDeviceThread() || !device->isRunning() || global.IsHeldByCurrentThread()) {
        global.lock();
        m_LockedDevice = device;
        m_Held = true;
        return;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto pause = std::make_shared<DEVICE_PAUSE>();
    auto posted = std::make_shared<DEVICE_CALL>();
    posted->Function = [pause, device] {
        // Run by DeviceCalls_RunQueued: the global lock and no later one is held.
        if (HoldsLaterLock()) {
            std::lock_guard lock(s_Calls.Lock);
            pause->Refused = true;
            s_Calls.Ended.notify_all();
            return;
        }
        const unsigned levels = device->GetGlobalLock().ReleaseAllLevels();
        {
            std::unique_lock lock(s_Calls.Lock);
            if (!pause->Released) {
                pause->Parked = true;
                s_Calls.Ended.notify_all();
                s_Calls.Ended.wait(lock, [&pause] { return pause->Released; });
            }
        }
        device->GetGlobalLock().ReacquireLevels(levels);
    };
    m_Pause = pause;
    Enqueue(device, posted);
    bool parked;
    {
        std::unique_lock lock(s_Calls.Lock);
        parked = s_Calls.Ended.wait_until(lock, deadline, [&pause] {
            return pause->Parked || pause->Refused;
        }) && pause->Parked;
        if (!parked)
            WithdrawLocked(posted);
    }
    if (!parked) {
        End();
        return;
    }
    // The device thread has let go; another thread may still finish a short use of the lock.
    while (!global.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            End();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_LockedDevice = device;
    m_Held = true;
}

CDeviceThreadPause::~CDeviceThreadPause()
{
    End();
}

void CDeviceThreadPause::End()
{
    if (m_LockedDevice) {
        m_LockedDevice->GetGlobalLock().unlock();
        m_LockedDevice = nullptr;
    }
    if (m_Pause) {
        {
            std::lock_guard lock(s_Calls.Lock);
            m_Pause->Released = true;
        }
        s_Calls.Ended.notify_all();
        m_Pause.reset();
    }
    m_Held = false;
}

int DeviceCalls_RunQueued()
{
    int ran = 0;
    for (;;) {
        std::shared_ptr<DEVICE_CALL> next;
        {
            std::lock_guard lock(s_Calls.Lock);
            if (s_Calls.Queue.empty())
                return ran;
            next = std::move(s_Calls.Queue.front());
            s_Calls.Queue.pop_front();
            next->State = CALL_RUNNING;
        }
        next->Function();
        {
            std::lock_guard lock(s_Calls.Lock);
            next->State = CALL_ENDED;
        }
        s_Calls.Ended.notify_all();
        ran++;
    }
}

bool DeviceCalls_ArePending()
{
    std::lock_guard lock(s_Calls.Lock);
    return !s_Calls.Queue.empty();
}
