#pragma once

// Hands the answers of the instruction caches' background reads to the caches. The owner of
// the read service registered with InstCache_SetReadService asks for reads on its behalf.

#include "device/DeviceEventListener.h"
#include "device/common/DataStatus.h"
#include "device/plugins/InstCache.h"

#include <algorithm>

// Device jobs that other objects' reads finish are fanned out to every listener; they are not
// answers to this one and are ignored. A read with any byte not valid counts as failed.
class CInstCacheReader : public CDeviceEventListener
{
public:
    void OnDeviceJobProcessed(DEVICE_JOB *) override {}
    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *, U8 *data, U8 *status) override
    {
        const bool complete =
            data && status && std::all_of(status, status + numBytes, [](U8 s) { return s == DATA_VALID; });
        InstCache_OnReadDone(addr, numBytes, complete ? data : nullptr);
    }
    void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *) override
    {
        InstCache_OnReadDone(addr, numBytes, nullptr);
    }
};
