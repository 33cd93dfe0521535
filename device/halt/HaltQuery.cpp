/*
 * Asks for the halt state under the global lock, or takes the cached one when busy.
 */
#include "device/halt/HaltQuery.h"

#include <mutex>

bool Device_IsTargetHaltedNoWait(IHaltQuerySource &source)
{
    if (!source.IsConnected())
        return false;
    std::unique_lock lock(source.GetGlobalLock(), std::try_to_lock);
    if (!lock.owns_lock())
        return source.IsHaltedForJobs();
    return source.IsTargetHalted();
}
