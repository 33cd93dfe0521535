#pragma once

// Showing that the device loop did NOT do something it would do on a later poll (report a lost
// connection twice, ask the probe again) without waiting a fixed time: the loop polls at the top
// of each pass and runs the calls other threads queued after its polls, so once the device clock
// has passed the poll interval and two queued calls have run one after the other, a whole pass
// that began after the interval has polled. This holds however slow the machine is; the limits
// only end a hang.

#include "common/TestTimeScale.h"
#include "common/WaitUntil.h"
#include "device/DeviceThreadCalls.h"
#include "device/common/MonotonicClock.h"

// False when the device clock stood still or the loop did not take the calls within the limits.
inline bool WaitForDevicePassAfter(U64 pollIntervalMs)
{
    const U64 due = Clock_NowMs() + pollIntervalMs;
    if (!WaitUntil([due] { return Clock_NowMs() > due; }, int(pollIntervalMs) + 60000))
        return false;
    // The second call is queued only after the first ended, so it runs in a later pass.
    for (int call = 0; call < 2; call++) {
        if (DeviceCalls_Run([] {}, telvo_test::ScaledMs(60000)) != DEVICE_CALL_DONE)
            return false;
    }
    QCoreApplication::sendPostedEvents();
    return true;
}
