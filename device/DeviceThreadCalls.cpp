#include "device/DeviceThreadCalls.h"

#include "device/Device.h"
#include "device/common/CoreApiLock.h"
#include "program/model/ProgramModel.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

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

} // namespace

int DeviceCalls_Run(std::function<void()> call, int timeoutMs)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return DEVICE_CALL_NO_DEVICE;
    if (device->IsDeviceThread()) {
        call();
        return DEVICE_CALL_DONE;
    }
    if (HoldsLaterLock() && !device->GetGlobalLock().IsHeldByCurrentThread())
        return DEVICE_CALL_REFUSED;
    if (!device->isRunning() || device->GetGlobalLock().IsHeldByCurrentThread()) {
        std::lock_guard lock(device->GetGlobalLock());
        call();
        return DEVICE_CALL_DONE;
    }

    auto posted = std::make_shared<DEVICE_CALL>();
    posted->Function = std::move(call);
    std::unique_lock lock(s_Calls.Lock);
    s_Calls.Queue.push_back(posted);
    lock.unlock();
    device->Wake();
    lock.lock();
    const bool ended = s_Calls.Ended.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                              [&posted] { return posted->State == CALL_ENDED; });
    if (ended)
        return DEVICE_CALL_DONE;
    if (posted->State == CALL_QUEUED) {
        for (auto it = s_Calls.Queue.begin(); it != s_Calls.Queue.end(); ++it) {
            if (*it == posted) {
                s_Calls.Queue.erase(it);
                break;
            }
        }
    }
    return DEVICE_CALL_TIMED_OUT;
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
