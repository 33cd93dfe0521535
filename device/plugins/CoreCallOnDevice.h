#pragma once

// A host-only plug-in call (CCoreCallLock with CORE_CALL_HOST_ONLY) that turned out to need the
// target: off the device thread its callbacks' target reads are refused, so the call is made
// once more on the device thread, where the reads are allowed, and waited for with a time limit.

#include "device/plugins/CoreHostDevice.h"
#include "device/plugins/CoreHostServices.h"

#include <memory>
#include <utility>
#include <vector>

// Runs `call(out)`, an int(OUT *) that takes the host-only call lock itself, on the calling
// thread. When a callback was refused a target read there, runs it again on the device thread
// into a copy of *out and waits at most DEVICE_CALL_WAIT_MS: its answer replaces the first.
// On a time-out (or when the caller holds a lock that forbids waiting) the first answer stands,
// which the call gave as unknown. `call` must capture by value: after a time-out it may run on.
template <class OUT, class CALL> int CoreCall_ReachingTarget(OUT *out, const CALL &call)
{
    const unsigned refusedBefore = CoreHost_RefusedTargetReads();
    const int first = call(out);
    if (CoreHost_RefusedTargetReads() == refusedBefore)
        return first;
    auto shared = std::make_shared<std::pair<int, OUT>>(first, *out);
    if (CoreHost_RunOnDeviceThread([shared, call] { shared->first = call(&shared->second); }) !=
        DEVICE_CALL_DONE)
        return first;
    *out = shared->second;
    return shared->first;
}

// The same for a call that writes text into a buffer of `size` bytes: `call(buffer, size)`.
template <class CALL> int CoreCall_TextReachingTarget(char *text, U32 size, const CALL &call)
{
    std::vector<char> buffer(size, '\0');
    const int result = CoreCall_ReachingTarget(
        &buffer, [call](std::vector<char> *out) { return call(out->data(), U32(out->size())); });
    std::copy(buffer.begin(), buffer.end(), text);
    return result;
}
