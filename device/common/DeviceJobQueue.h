#pragma once

// The device's job queues as a part of the engine sees them: a part posts the jobs of its own
// types and fills their handler slots, without knowing the device object. The device implements
// it and hands it to each part at construction.

#include "device/common/DeviceJob.h"
#include "foundation/Types.h"

#include <cstring>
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
    // The same on queue 0..2 (or JOB_QUEUE_AUTO, the type's own), filling `ticket` (may be null) so
    // that the poster can wait for exactly this job.
    virtual int QueueJobOn(DEVICE_JOB *job, int queue, DEVICE_JOB_TICKET *ticket) = 0;
    // Fills the handler slot of a job type; false when the type has no slot.
    virtual bool InstallJobHandler(int type, JOB_HANDLER handler) = 0;
    // Gives the record an owned dynamic parameter of `size` bytes (zeroed, or copied from `source`
    // when it is not null): 0, or -1 with the reason logged.
    virtual int AttachJobParam(DEVICE_JOB *job, int index, U32 size, const void *source) = 0;
    // Gives the record a text parameter (cut to JOB_DYN_PARAM_MAX_SIZE bytes, stored with its
    // terminating 0); nothing for a null or empty text. 0, or -1 as AttachJobParam.
    int AttachJobText(DEVICE_JOB *job, int index, const char *text)
    {
        if (!text || !text[0])
            return 0;
        return AttachJobParam(job, index, static_cast<U32>(strnlen(text, JOB_DYN_PARAM_MAX_SIZE)), text);
    }

protected:
    ~IDeviceJobQueue() = default;
};
