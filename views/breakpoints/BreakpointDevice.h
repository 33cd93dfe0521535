#pragma once

// What the breakpoint store and its job posting need of the target engine: posting a job (with
// the serial number it got), locked snapshots of the device's breakpoint, data-breakpoint and
// tracepoint lists, the has-condition mark of one code breakpoint, and the core plug-in's
// vector-catch query. By default the device and the loaded core plug-in answer; tests put a
// table of their own in place. GUI thread only.

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DeviceJob.h"
#include "foundation/Types.h"

#include <vector>

struct VECTOR_CATCH_INFO;

class IBreakpointDevice
{
public:
    virtual ~IBreakpointDevice() = default;
    // Queues a copy of the job on the type's own queue; the queue takes over its dynamic
    // parameters either way. True and the job's serial number when queued, false refused.
    virtual bool PostJob(DEVICE_JOB *job, U64 *serialNo) = 0;
    // Copies of the used entries, in list order, each taken under the device's list lock.
    virtual std::vector<BP> GetBPs() = 0;
    virtual std::vector<WP> GetWPs() = 0;
    virtual std::vector<TP> GetTPs() = 0;
    // The code-breakpoint entry at an address; all zero when the list holds none.
    virtual BP GetBP(U64 address) = 0;
    // Sets the has-condition mark of the entry at an address in one locked step.
    virtual void SetHasCondition(U64 address, bool hasCondition) = 0;
    // The vector-catch query: with a record, fills it for the index (returns 0, or negative when
    // refused); without one, the number of vector catches (negative: none). -1 without a query.
    virtual int GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info) = 0;
};

// Null restores the device and the core plug-in.
void BreakpointDevice_Set(IBreakpointDevice *device);
IBreakpointDevice &BreakpointDevice_Get();
