#pragma once

// The device's job queues as a part of the engine sees them: a part posts the jobs of its own
// types and fills their handler slots, without knowing the device object. The device implements
// it and hands it to each part at construction.

#include "device/common/DeviceJob.h"
#include "foundation/Types.h"

#include <functional>

class IDeviceJobQueue
{
public:
    // Runs one job on the device thread: 0 (or a count) done, -1 failed, below -1 an error that is
    // dropped without a report.
    using JOB_HANDLER = std::function<int(DEVICE_JOB *job)>;

    // Queues a copy of the record on its type's own queue; the queue takes over the owned dynamic
    // parameters (also on refusal, when they are freed). 0 queued, -1 refused.
    virtual int QueueJob(DEVICE_JOB *job) = 0;
    // Fills the handler slot of a job type; false when the type has no slot.
    virtual bool InstallJobHandler(int type, JOB_HANDLER handler) = 0;
    // Gives the record an owned dynamic parameter of `size` bytes (zeroed, or copied from `source`
    // when it is not null): 0, or -1 with the reason logged.
    virtual int AttachJobParam(DEVICE_JOB *job, int index, U32 size, const void *source) = 0;

protected:
    ~IDeviceJobQueue() = default;
};
