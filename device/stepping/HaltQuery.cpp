/*
 * Picks the source of a halt answer by one non-blocking lock attempt.
 */
#include "device/stepping/HaltQuery.h"

#include "device/Device.h"

#include <mutex>

bool Device_IsTargetHaltedNoWait(CDevice &device)
{
    if (!device.IsConnected())
        return false;
    std::unique_lock lock(device.GetGlobalLock(), std::try_to_lock);
    if (!lock.owns_lock())
        return device.IsHaltedForJobs();
    // The lock stays held until this query returns.
    return device.IsTargetHalted();
}
