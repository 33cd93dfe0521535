#pragma once

// Holds a device's global lock on a thread of its own, as a long device pass (a step loop, a
// download) does, until released or a limit has passed. A test asks something meanwhile and
// then checks ReleasedByOwner(): true when the answer came while the lock was still held, so
// the asker never waited for it.

#include "device/Device.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CDeviceLockHolder
{
public:
    // Far longer than any answer that does not wait for the lock may take.
    static constexpr int kHeldMs = 3000;

    explicit CDeviceLockHolder(CDevice &device) : CDeviceLockHolder(device.GetGlobalLock()) {}
    // The same for a part's host, which hands out the device's lock.
    explicit CDeviceLockHolder(CTrackedRecursiveMutex &globalLock)
        : m_Thread([this, &globalLock] {
              std::unique_lock hold(globalLock);
              std::unique_lock lock(m_Mutex);
              m_Held = true;
              m_Changed.notify_all();
              m_Changed.wait_for(lock, std::chrono::milliseconds(kHeldMs), [this] { return m_Release; });
              m_ReleasedByOwner = m_Release;
          })
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Held; });
    }
    ~CDeviceLockHolder()
    {
        Release();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    CDeviceLockHolder(const CDeviceLockHolder &) = delete;
    CDeviceLockHolder &operator=(const CDeviceLockHolder &) = delete;

    void Release()
    {
        std::lock_guard lock(m_Mutex);
        m_Release = true;
        m_Changed.notify_all();
    }
    // Releases the lock; whether it was still held when the release came.
    bool ReleasedByOwner()
    {
        Release();
        if (m_Thread.joinable())
            m_Thread.join();
        return m_ReleasedByOwner;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Held = false;            // guarded by m_Mutex
    bool m_Release = false;         // guarded by m_Mutex
    bool m_ReleasedByOwner = false; // written by the holder thread before it ends
    std::thread m_Thread;
};
