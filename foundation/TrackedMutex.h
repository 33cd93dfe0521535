#pragma once

// A recursive mutex that knows which thread holds it, so that code which must keep a lock
// order can ask whether the calling thread already holds a lock earlier in that order
// (and may then take the later ones) or does not (and must not wait for the earlier one).

#include <atomic>
#include <mutex>
#include <thread>

class CTrackedRecursiveMutex
{
public:
    CTrackedRecursiveMutex() = default;
    CTrackedRecursiveMutex(const CTrackedRecursiveMutex &) = delete;
    CTrackedRecursiveMutex &operator=(const CTrackedRecursiveMutex &) = delete;

    void lock();
    bool try_lock();
    void unlock();
    // True when the calling thread holds the mutex (at any depth).
    bool IsHeldByCurrentThread() const;
    // Gives up every level the calling thread holds and returns how many (0 when it holds
    // none); ReacquireLevels takes that many again. For a long operation that lets others in
    // between its steps.
    unsigned ReleaseAllLevels();
    void ReacquireLevels(unsigned levels);

private:
    void NoteAcquired();

    std::recursive_mutex m_Mutex;
    // Written only by the holder; read by any thread, which compares it with its own id.
    std::atomic<std::thread::id> m_Owner{};
    unsigned m_Depth = 0; // guarded by m_Mutex
};
