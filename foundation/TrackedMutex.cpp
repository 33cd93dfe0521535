#include "foundation/TrackedMutex.h"

void CTrackedRecursiveMutex::lock()
{
    m_Mutex.lock();
    NoteAcquired();
}

bool CTrackedRecursiveMutex::try_lock()
{
    if (!m_Mutex.try_lock())
        return false;
    NoteAcquired();
    return true;
}

void CTrackedRecursiveMutex::unlock()
{
    if (--m_Depth == 0)
        m_Owner.store(std::thread::id(), std::memory_order_relaxed);
    m_Mutex.unlock();
}

bool CTrackedRecursiveMutex::IsHeldByCurrentThread() const
{
    // Only the calling thread itself can have stored its own id, so a relaxed read suffices.
    return m_Owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void CTrackedRecursiveMutex::NoteAcquired()
{
    if (m_Depth++ == 0)
        m_Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

unsigned CTrackedRecursiveMutex::ReleaseAllLevels()
{
    if (!IsHeldByCurrentThread())
        return 0;
    const unsigned levels = m_Depth; // the holder reads its own depth
    for (unsigned i = 0; i < levels; i++)
        unlock();
    return levels;
}

void CTrackedRecursiveMutex::ReacquireLevels(unsigned levels)
{
    for (unsigned i = 0; i < levels; i++)
        lock();
}
