#pragma once

// A job queue for a part of the engine tested on its own, without a device: it keeps what the part
// queues (freeing the owned parameters at the end) and runs a kept job through the handler the part
// installed, on the calling thread.

#include "device/common/DeviceJobQueue.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

// Keeps what is queued; runs a job through the handler the part installed.
class CRecordingJobQueue final : public IDeviceJobQueue
{
public:
    struct QUEUED
    {
        DEVICE_JOB Job;
        int Queue;
    };
    std::vector<QUEUED> Queued;
    std::map<int, JOB_HANDLER> Handlers;

    ~CRecordingJobQueue()
    {
        for (QUEUED &queued : Queued)
            Job_FreeDynParams(&queued.Job);
    }
    int QueueJob(DEVICE_JOB *job) override { return QueueJobOn(job, JOB_QUEUE_AUTO, nullptr); }
    int QueueJobOn(DEVICE_JOB *job, int queue, DEVICE_JOB_TICKET *ticket) override
    {
        Queued.push_back({*job, queue});
        *job = DEVICE_JOB{};
        if (ticket)
            ticket->SerialNo = Queued.size();
        return 0;
    }
    bool InstallJobHandler(int type, JOB_HANDLER handler) override
    {
        Handlers[type] = std::move(handler);
        return true;
    }
    int AttachJobParam(DEVICE_JOB *job, int index, U32 size, const void *source) override
    {
        U8 **param = Job_DynParam(job, index);
        U32 *paramSize = Job_DynParamSize(job, index);
        if (!param || !paramSize)
            return -1;
        *param = static_cast<U8 *>(std::calloc(size_t(size) + 1, 1));
        *paramSize = size + 1;
        if (source)
            std::memcpy(*param, source, size);
        return 0;
    }
    int Run(size_t index) { return Handlers.at(Queued.at(index).Job.JobType)(&Queued.at(index).Job); }
};
