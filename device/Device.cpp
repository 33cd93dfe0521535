/*
 * Runs device work on a thread of its own: callers post jobs into fixed rings, the loop takes them
 * from the lowest queue number up, runs the handler of each under the global lock and hands the
 * finished record on as a report. A slot goes from pending to ended to released, and a ticket of
 * serial number, queue and slot lets the poster follow it. m_JobMutex guards rings, indexes and
 * outcomes, and is taken after m_GlobalLock where both are held. Between jobs the same loop polls
 * the target's run state and console.
 */
#include "device/Device.h"

#include "device/DeviceEvents.h"
#include "device/DeviceThreadCalls.h"
#include "device/common/MonotonicClock.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "foundation/Log.h"
#include "foundation/StrPrintf.h"
#include "foundation/SysVars.h"
#include "platform/core/common/core_plugin_api.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Holds the device that registered first. A further instance works without being registered, and
// the destructor clears the pointer only when it names the object being destroyed.
std::atomic<CDevice *> s_Instance{nullptr};
// Serialises creation, so that two threads calling GetInstance at once get the same device. The
// pointer itself is atomic, which lets GetExisting read it without this lock.
std::mutex s_InstanceMutex;

enum : int
{
    // Bounds only the destructor's first wait. After ten seconds a warning is logged and the wait
    // goes on without limit, since the rings must outlive a job that is still running.
    THREAD_END_WARN_MS = 10000,
};

// Gives the system variables the address of a configuration parameter, seen as a U32, rather than
// its value.
U32 *DeviceParamSource(int paramId)
{
    return static_cast<U32 *>(DevConfig_GetParamPtr(paramId));
}

// Relies on the step types being numbered without a gap from JT_STEP_INST to JT_STEP_OUT. A type
// inserted between them would count as a step here and in the loop of IsJobLimitReached.
bool IsStepType(int type)
{
    return type >= JT_STEP_INST && type <= JT_STEP_OUT;
}

// Jobs that let the target run: a halt's follow-up is void once one is posted.
bool IsResumeType(int type)
{
    return type == JT_CONTINUE || type == JT_RUN_TO || IsStepType(type);
}

// Run-control jobs make queued reads stale: they are withdrawn so as not to delay the job.
bool IsRunControl(int type)
{
    return type == JT_RESET || type == JT_HALT || type == JT_CONTINUE || IsStepType(type);
}

// A dropped event reaches no listener that could release its slot, so the slot and its parameters
// are released here. The context is the device being destroyed.
void ReleaseDroppedEvent(DEVICE_JOB *job, void *context)
{
    static_cast<CDevice *>(context)->ReleaseJob(job);
}

} // namespace

// ---- Instance

CDevice *CDevice::GetInstance()
{
    // The constructor stores itself in s_Instance, so nothing is stored here. The lock is held
    // through the whole construction and is not recursive: code the constructor runs must not call
    // GetInstance.
    std::lock_guard<std::mutex> lock(s_InstanceMutex);
    CDevice *device = s_Instance.load();
    if (!device)
        device = new CDevice();
    return device;
}

CDevice *CDevice::GetExisting()
{
    // Creates nothing, so the answer is null before the first device exists and after it is gone.
    return s_Instance.load();
}

// Sets up configuration, job handlers and breakpoint lists before the thread starts, because the
// loop may need any of them in its first pass. Without options.StartThread the object is complete,
// but no loop runs the jobs posted to it.
CDevice::CDevice(const DEVICE_OPTIONS &options)
    : QThread(nullptr), m_Probe(options.Probe ? options.Probe : Probe_GetVorta()), m_ThreadStarted(false)
{
    // Zeroed slots are empty slots.
    m_Rings.reset(new DEVICE_JOB[JOB_QUEUE_COUNT * JOB_RING_SIZE]());
    m_Outcomes.reset(new SLOT_OUTCOME[JOB_QUEUE_COUNT * JOB_RING_SIZE]());
    m_ProcessedRing.reset(new DEVICE_JOB[JOB_RING_SIZE]());
    for (auto &flag : m_NoNotification)
        flag.store(0);
    for (int kind = 0; kind < DEFERRED_KIND_COUNT; kind++)
        m_Deferred[kind].store(DeferredNoneValue(kind));

    DevConfig_Reset();
    SysVar_SetDeviceParamSource(DeviceParamSource);
    ResetSessionState();
    UpdateVortaWebserverURL();
    ResetHWCapabilityFlags();
    m_Connection.AfterConfigChange(-1, 0);
    InstallTargetHandlers();
    m_Memory.InstallJobHandlers();
    m_Registers.InstallJobHandlers();
    m_Streams.InstallJobHandlers();
    InstallBreakpointLists();

    // Registration follows the set-up, so a thread that calls GetExisting meanwhile does not
    // receive a half-built device. The exchange fails when another instance is registered already.
    CDevice *expected = nullptr;
    if (s_Instance.compare_exchange_strong(expected, this))
        CoreHost_SetDevice(this);

    if (options.StartThread) {
        m_ThreadStarted = true;
        // Set before start(), so that a wait begun right after construction does not take a thread
        // that is still starting for one that has ended.
        m_ThreadRuns.store(true);
        start();
    }
}

// The order matters: the thread ends first, then the reports that point into the rings are
// dropped, and only then are the parameters freed. Otherwise the loop or a late report could use
// memory that is gone.
CDevice::~CDevice()
{
    // The thread may sleep on the wake-up event without limit: wake it.
    m_Stop.store(true);
    Wake();
    if (m_ThreadStarted && !wait(QDeadlineTimer(THREAD_END_WARN_MS))) {
        LOG_Warning("The device thread is still running a job; waiting for it to end");
        wait();
    }
    // Everything run() did is visible here, whatever the thread library's own ordering.
    while (m_ThreadStarted && !m_RunReturned.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();

    // Reports still on their way point into these rings.
    const size_t ringBytes = sizeof(DEVICE_JOB) * JOB_QUEUE_COUNT * JOB_RING_SIZE;
    TargetToGUI_DropJobEvents(m_Rings.get(), reinterpret_cast<char *>(m_Rings.get()) + ringBytes,
                              ReleaseDroppedEvent, this);
    TargetToGUI_DropJobEvents(m_ProcessedRing.get(), m_ProcessedRing.get() + JOB_RING_SIZE,
                              ReleaseDroppedEvent, this);
    // Slots still queued, or reported and not yet released, own parameter buffers, which are freed
    // one by one before the arrays go.
    for (int i = 0; i < JOB_QUEUE_COUNT * JOB_RING_SIZE; i++)
        Job_FreeDynParams(&m_Rings[i]);
    for (int i = 0; i < JOB_RING_SIZE; i++)
        Job_FreeDynParams(&m_ProcessedRing[i]);

    CDevice *expected = this;
    if (s_Instance.compare_exchange_strong(expected, nullptr))
        CoreHost_SetDevice(nullptr);
}

// ---- Slots

DEVICE_JOB *CDevice::Slot(int queue, int index) const
{
    // The rings lie one behind the other in a single array. With a ring size of N, queue 2 and
    // index 3 give element 2 * N + 3, and IsRingSlot does the reverse. Neither argument is checked
    // here.
    return &m_Rings[queue * JOB_RING_SIZE + index];
}

// Decides by address alone and refuses a pointer into the middle of a record. It compares integers
// because unrelated pointers have no defined order. Both outputs may be null, and they stay
// unwritten when the answer is false.
bool CDevice::IsRingSlot(const DEVICE_JOB *job, int *queue, int *index) const
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_Rings.get());
    const uintptr_t address = reinterpret_cast<uintptr_t>(job);
    const uintptr_t size = sizeof(DEVICE_JOB) * JOB_QUEUE_COUNT * JOB_RING_SIZE;
    if (address < base || address >= base + size || (address - base) % sizeof(DEVICE_JOB) != 0)
        return false;
    const int slot = static_cast<int>((address - base) / sizeof(DEVICE_JOB));
    if (queue)
        *queue = slot / JOB_RING_SIZE;
    if (index)
        *index = slot % JOB_RING_SIZE;
    return true;
}

bool CDevice::IsProcessedSlot(const DEVICE_JOB *job) const
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_ProcessedRing.get());
    const uintptr_t address = reinterpret_cast<uintptr_t>(job);
    return address >= base && address < base + sizeof(DEVICE_JOB) * JOB_RING_SIZE &&
           (address - base) % sizeof(DEVICE_JOB) == 0;
}

// Only 1 means that the job can run; the failures are 0 for null, -1 for an empty record, -2 for a
// record outside both rings and -3 for a missing required parameter. As -1 to -3 are true in a
// condition, callers compare with 1.
int CDevice::ValidateJob(const DEVICE_JOB *job) const
{
    if (!job)
        return 0;
    if (job->JobType == JT_NONE)
        return -1;
    if (!IsRingSlot(job, nullptr, nullptr) && !IsProcessedSlot(job))
        return -2;
    if (JobNeedsDynParam(job->JobType) && !job->DynParam0)
        return -3;
    return 1;
}

// The parameters go first, because clearing the record drops the pointers to them. The cleared
// type makes the slot available to PostJob again. For a ring slot the caller holds the mutex of
// that ring.
void CDevice::ReleaseSlotLocked(DEVICE_JOB *job)
{
    Job_FreeDynParams(job);
    *job = DEVICE_JOB{};
}

void CDevice::ReleaseJob(DEVICE_JOB *job)
{
    if (!job)
        return;
    if (IsRingSlot(job, nullptr, nullptr)) {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        // A pending job still belongs to the loop, so the request is ignored. FinishJob clears the
        // flag before it reports, which is what allows the receiver of a report to release the
        // slot.
        if (job->JobType != JT_NONE && Job_IsPending(job))
            return;
        ReleaseSlotLocked(job);
        return;
    }
    if (IsProcessedSlot(job)) {
        std::lock_guard<std::mutex> lock(m_ProcessedMutex);
        ReleaseSlotLocked(job);
        return;
    }
    // A record of the caller's own.
    ReleaseSlotLocked(job);
}

// ---- Dynamic parameters

int CDevice::AllocJobParam(DEVICE_JOB *job, int index, U32 size)
{
    if (!job || job->JobType <= JT_NONE || job->JobType > JT_ANY || index < 0 || index >= JOB_DYN_PARAM_COUNT)
        return -1;
    U8 **param = Job_DynParam(job, index);
    U32 *paramSize = Job_DynParamSize(job, index);
    // A parameter is allocated once per record. Overwriting a field that is in use would lose the
    // buffer it points to.
    if (*param || *paramSize) {
        LogJobMsg("Job %s has an already allocated parameter.", job->JobType);
        return -1;
    }
    // Size 0 is refused, and callers build on it: ExecVortaCmdAsync and SetBreakpointsAsync turn
    // an oversized input into 0, so that it fails here instead of being cut short.
    if (size == 0 || size > JOB_DYN_PARAM_MAX_SIZE) {
        LogJobMsg("Size limit exceeded for dynamic parameter of job %s.", job->JobType);
        return -1;
    }
    // One byte more keeps a text parameter terminated.
    U8 *buffer = static_cast<U8 *>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (!buffer) {
        char text[256];
        LogWarnMsg(Msg_GetText(42, text, sizeof(text)));
        return -1;
    }
    *param = buffer;
    *paramSize = size + 1;
    // The recorded size includes the extra byte: a request for 5 bytes gives 6 zeroed bytes and a
    // size of 6.
    return 0;
}

// Copies exactly `size` bytes, so the source needs no terminator of its own; the zeroed extra byte
// supplies it. A null source leaves the buffer zeroed and still succeeds.
int CDevice::SetJobParam(DEVICE_JOB *job, int index, U32 size, const void *source)
{
    if (AllocJobParam(job, index, size) < 0)
        return -1;
    if (source)
        std::memcpy(*Job_DynParam(job, index), source, size);
    return 0;
}

// ---- Posting

int CDevice::PostJob(DEVICE_JOB *job, int queue, DEVICE_JOB_TICKET *ticket)
{
    // A null job is a plain wake-up call for the loop, answered with -1.
    if (!job) {
        Wake();
        return -1;
    }
    // Whatever the answer, the caller's record comes back without its dynamic parameters: they are
    // freed when the job is refused and belong to the queue when it is accepted. The caller must
    // not touch them after the call.
    const int type = job->JobType;
    const char *refusal = nullptr;
    bool refused = false;
    if (type <= JT_NONE || type >= JT_ANY) {
        refused = true;
    } else if (JobNeedsDynParam(type) && !job->DynParam0) {
        refusal = "Job %s not scheduled. Invalid dynamic parameter.";
    } else {
        if (queue == JOB_QUEUE_AUTO)
            queue = GetJobQueue(type);
        if (queue < 0 || queue >= JOB_QUEUE_COUNT) {
            refused = true;
        } else {
            // The limit check, the choice of the slot and the filling share one lock. With a gap
            // between them two posters could both pass the limit or take the same slot.
            std::lock_guard<std::mutex> lock(m_JobMutex);
            const int limit = GetJobMaxQueued(type);
            // This slot can be occupied although few jobs wait, because a reported job keeps its
            // slot until the receiver of the report releases it.
            DEVICE_JOB *slot = Slot(queue, m_WriteIndex[queue]);
            // With a limit of 1 the search asks for match number 0, so a single waiting job of the
            // type refuses the new one. The job being run has left the queue and does not count,
            // and a limit of 0 means no limit.
            if (limit > 0 && FindQueuedJobLocked(type, GetJobQueue(type), limit - 1, nullptr, true) >= 0) {
                refusal =
                    "Job %s not scheduled. The maximum amount of jobs of this type is already scheduled.";
            } else if (slot->JobType != JT_NONE) {
                refusal = "Job %s not scheduled. Queue is full.";
            } else {
                const int index = m_WriteIndex[queue];
                *slot = *job;
                // Serial numbers tell successive uses of one slot apart; tickets are compared by
                // them.
                slot->SerialNo = m_NextSerial++;
                slot->QueueIndex = queue;
                slot->Flags = job->Flags | JOB_FLAG_PENDING;
                // The record starts afresh under the new serial number, so a ticket for the slot's
                // earlier job no longer matches it and is answered as done by IsTicketPending.
                m_Outcomes[queue * JOB_RING_SIZE + index] = SLOT_OUTCOME{slot->SerialNo, OUTCOME_NONE};
                m_QueuedCount[queue]++;
                // From here on the target counts as running for everyone but the jobs queued
                // before this one, and a halt's follow-up sees that its halt is over.
                if (type == JT_CONTINUE)
                    m_ResumesQueued.fetch_add(1);
                if (IsResumeType(type))
                    m_RunStateSeq.fetch_add(1);
                // The slot is complete before the write index passes it.
                m_WriteIndex[queue] = (index + 1) % JOB_RING_SIZE;
                if (ticket)
                    *ticket = DEVICE_JOB_TICKET{slot->SerialNo, type, queue, index};
            }
        }
    }

    if (refusal) {
        // Logged after m_JobMutex is released, so that logging does not hold up other posters or
        // the loop.
        LogJobMsg(refusal, type);
        refused = true;
    }
    if (refused) {
        Job_FreeDynParams(job);
    } else {
        // The queue owns the parameters now; the poster's copy must not free them.
        for (int i = 0; i < JOB_DYN_PARAM_COUNT; i++) {
            *Job_DynParam(job, i) = nullptr;
            *Job_DynParamSize(job, i) = 0;
        }
    }
    Wake();
    return refused ? -1 : 0;
}

// Reports a result that did not come through a job queue. The pointers are copied, so on success
// the ring's record owns the dynamic parameters and the caller must not free them; on failure they
// stay with the caller.
int CDevice::PostProcessedJob(const DEVICE_JOB *job)
{
    if (!job || job->JobType <= JT_NONE || job->JobType > JT_ANY || IsNoNotification(job->JobType))
        return -1;
    if (JobNeedsDynParam(job->JobType) && !job->DynParam0)
        return -1;
    DEVICE_JOB *slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_ProcessedMutex);
        DEVICE_JOB *candidate = &m_ProcessedRing[m_ProcessedWriteIndex];
        // An undelivered result is never overwritten.
        if (candidate->JobType == JT_NONE) {
            *candidate = *job;
            candidate->Flags = 0;
            slot = candidate;
            m_ProcessedWriteIndex = (m_ProcessedWriteIndex + 1) % JOB_RING_SIZE;
        }
    }
    if (!slot) {
        LogJobMsg("Job %s not reported. Queue is full.", job->JobType);
        return -1;
    }
    // Sent after the lock has ended, because releasing the slot takes m_ProcessedMutex itself.
    NotifyJobProcessed(slot);
    return 0;
}

// Makes up a finished job for something the target did without one, such as a resume noticed by
// PollTargetRunState, so that listeners treat it like a posted job. The number comes from the
// common counter and therefore never equals that of a queued job.
int CDevice::PostSyntheticJob(int type, int status, U64 arg0, U64 result0, U64 result1)
{
    DEVICE_JOB job{};
    job.JobType = type;
    job.Status = status;
    job.Arg0 = arg0;
    job.Result0 = result0;
    job.Result1 = result1;
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        job.SerialNo = m_NextSerial++;
    }
    return PostProcessedJob(&job);
}

// ---- Queries

int CDevice::FindQueuedJobLocked(int type, int queue, int n, int *queueSearched, bool pendingOnly) const
{
    // Answers the slot index of match number n, counted from 0 in queue order, or -1. Across
    // several queues an index alone is ambiguous, so queueSearched names the ring it belongs to. A
    // job being run has left the counted range and is not found.
    int first = queue;
    int last = queue;
    if (queue == JOB_QUEUE_AUTO) {
        first = last = GetJobQueue(type);
    } else if (queue == JOB_QUEUE_ALL) {
        first = 0;
        last = JOB_QUEUE_COUNT - 1;
    } else if (queue < 0 || queue >= JOB_QUEUE_COUNT) {
        return -1;
    }
    for (int q = first; q <= last; q++) {
        if (queueSearched)
            *queueSearched = q;
        for (int k = 0; k < m_QueuedCount[q]; k++) {
            // The position wraps round: with a ring size of N, read index N - 1 and k = 1 give
            // slot 0.
            const int index = (m_ReadIndex[q] + k) % JOB_RING_SIZE;
            const DEVICE_JOB *slot = Slot(q, index);
            if (slot->JobType == JT_NONE || (pendingOnly && !Job_IsPending(slot)))
                continue;
            if (type != JT_ANY && slot->JobType != type)
                continue;
            // Counts down over the matches of all searched queues together, not anew in each
            // queue.
            if (n-- == 0)
                return index;
        }
    }
    return -1;
}

int CDevice::FindQueuedJob(int type, int queue, int n, int *queueSearched)
{
    std::lock_guard<std::mutex> lock(m_JobMutex);
    return FindQueuedJobLocked(type, queue, n, queueSearched, false);
}

// At least `count` jobs are queued when match number count - 1 exists. Unlike the limit check in
// PostJob, this also counts withdrawn jobs that still occupy their place in the queue.
bool CDevice::IsJobLimitReached(int type, int count)
{
    if (count <= 0)
        return true;
    std::lock_guard<std::mutex> lock(m_JobMutex);
    if (type == JT_UNUSED_10) {
        // Asked by windows before they update: is a step waiting?
        for (int step = JT_STEP_INST; step <= JT_STEP_OUT; step++) {
            if (FindQueuedJobLocked(step, 0, count - 1, nullptr, false) >= 0)
                return true;
        }
        return false;
    }
    return FindQueuedJobLocked(type, JOB_QUEUE_AUTO, count - 1, nullptr, false) >= 0;
}

// ---- Withdrawal

int CDevice::WithdrawLocked(int queue, int type, bool all)
{
    // Only marks jobs as ended. Their slots stay in the queue until TakeHeadLocked reaches them
    // and ProcessJobQueue releases them, so the read index and the count remain valid.
    int withdrawn = 0;
    for (int index = 0; index < JOB_RING_SIZE; index++) {
        if (queue == m_RunningJob.Queue && index == m_RunningJob.Slot)
            continue; // running already
        DEVICE_JOB *slot = Slot(queue, index);
        if (slot->JobType == JT_NONE)
            continue;
        const U32 flags = Job_LoadFlags(slot);
        if (!(flags & JOB_FLAG_PENDING) || (type != JT_ANY && slot->JobType != type))
            continue;
        // The flag keeps a job from being withdrawn by a run-control job or by
        // WithdrawPendingJobs; WithdrawAllJobs overrides it.
        if (!all && (flags & JOB_FLAG_NOT_WITHDRAWABLE))
            continue;
        EndJobLocked(slot, queue, index, OUTCOME_NOT_RUN);
        withdrawn++;
    }
    return withdrawn;
}

int CDevice::WithdrawPendingJobs()
{
    int withdrawn = 0;
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        for (int q = 0; q < JOB_QUEUE_COUNT; q++)
            withdrawn += WithdrawLocked(q, JT_ANY, false);
    }
    // Each waiter checks its own ticket again after the broadcast, so one notification serves the
    // withdrawals of all queues.
    if (withdrawn)
        m_JobEnded.notify_all();
    return withdrawn;
}

int CDevice::WithdrawAllJobs()
{
    int withdrawn = 0;
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        for (int q = 0; q < JOB_QUEUE_COUNT; q++)
            withdrawn += WithdrawLocked(q, JT_ANY, true);
    }
    m_JobEnded.notify_all();
    // Brings the loop round to release the slots of the withdrawn jobs, which PostJob cannot use
    // before that.
    Wake();
    return withdrawn;
}

// The outcome outlives the slot: a waiter that looks only after the release can still tell a job
// that ran from one that did not. The pending flag is read before it is cleared, so ending a job
// twice does not lower the resume count twice.
void CDevice::EndJobLocked(DEVICE_JOB *job, int queue, int index, int outcome)
{
    m_Outcomes[queue * JOB_RING_SIZE + index] = SLOT_OUTCOME{job->SerialNo, outcome};
    const U32 flags = Job_LoadFlags(job);
    // A resume job ends once: run (the target state says running by now), withdrawn or refused.
    if (job->JobType == JT_CONTINUE && (flags & JOB_FLAG_PENDING))
        m_ResumesQueued.fetch_sub(1);
    Job_StoreFlags(job, flags & ~JOB_FLAG_PENDING);
}

// ---- Handlers and notification switches

bool CDevice::SetJobHandler(int type, DEVICE_JOB_HANDLER handler)
{
    // An empty handler is accepted and uninstalls the operation; ExecuteJob then logs the type and
    // answers -1.
    if (!JobHasOperation(type))
        return false;
    // The loop reads the slots only during a pass, under the global lock.
    std::lock_guard lock(m_GlobalLock);
    m_Handlers[type] = std::move(handler);
    return true;
}

void CDevice::SetSessionEndHandler(DEVICE_SESSION_END_HANDLER handler)
{
    std::lock_guard lock(m_GlobalLock);
    m_SessionEndHandler = std::move(handler);
}

void CDevice::SetHaltCheckHandler(DEVICE_HALT_CHECK_HANDLER handler)
{
    std::lock_guard lock(m_GlobalLock);
    m_HaltCheckHandler = std::move(handler);
}

void CDevice::SetDeferredHandler(DEVICE_DEFERRED_HANDLER handler)
{
    std::lock_guard lock(m_GlobalLock);
    m_DeferredHandler = std::move(handler);
}

U64 CDevice::DeferredNoneValue(int)
{
    return DEFERRED_NONE;
}

// Leaves a value for the device thread, replacing one that was not taken yet, and wakes the loop.
// A semihosting result is noted with the halt part after the store, because
// CheckHandleNotifications learns of it there and reads the value afterwards.
void CDevice::SetDeferred(int kind, U64 value)
{
    if (kind < 0 || kind >= DEFERRED_KIND_COUNT)
        return;
    m_Deferred[kind].store(value);
    if (kind == DEFERRED_SEMIHOSTING_RESULT)
        m_Halt.NoteSemihostResultStored();
    Wake();
}

void CDevice::CheckHandleNotifications()
{
    for (int kind = 0; kind < DEFERRED_KIND_COUNT; kind++) {
        // This kind is tracked by a note instead of the empty marker, so a result that happens to
        // equal DEFERRED_NONE is still delivered.
        if (kind == DEFERRED_SEMIHOSTING_RESULT) {
            if (m_Halt.TakeSemihostResult() && m_DeferredHandler)
                m_DeferredHandler(*this, kind, m_Deferred[kind].load());
            continue;
        }
        const U64 none = DeferredNoneValue(kind);
        // Taken and emptied in one step, so a value written meanwhile is not lost.
        const U64 value = m_Deferred[kind].exchange(none);
        // Without a handler the value is gone, since the exchange has already emptied its place.
        if (value != none && m_DeferredHandler)
            m_DeferredHandler(*this, kind, value);
    }
}

void CDevice::SetNoNotification(int type, bool suppress)
{
    if (type >= 0 && type < JOB_TYPE_COUNT)
        m_NoNotification[type].store(suppress ? 1 : 0);
}

// Gives a dividing line between jobs: those with a lower number got it before this call, those
// with this number or a higher one get it later.
U64 CDevice::GetNextSerialNo() const
{
    std::lock_guard<std::mutex> lock(m_JobMutex);
    return m_NextSerial;
}

bool CDevice::IsNoNotification(int type) const
{
    return type >= 0 && type < JOB_TYPE_COUNT && m_NoNotification[type].load() != 0;
}

// ---- State

U64 CDevice::GetCurrentPC() const
{
    // Status 0 marks a valid PC. Otherwise the answer is all ones, the value run() also stores
    // with status 3 when it closes the session.
    return m_ExecPCStatus.load() == 0 ? m_ExecPC.load() : static_cast<U64>(-1);
}

void CDevice::SetExecPC(U64 pc, U8 status)
{
    m_ExecPC.store(pc);
    m_ExecPCStatus.store(status);
}

void *CDevice::GetConfigParamPtr(int id)
{
    return DevConfig_GetParamPtr(id);
}

bool CDevice::IsDeviceThread() const
{
    return QThread::currentThread() == this;
}

// ---- The loop

void CDevice::Wake()
{
    {
        // Setting the flag under the mutex keeps a wake-up that falls between the loop's check and
        // its sleep from being lost. Several wake-ups merge into one, which is enough because the
        // next pass looks at every queue.
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_WakeSignalled = true;
    }
    m_WakeCondition.notify_one();
}

void CDevice::RequestStop()
{
    m_Stop.store(true);
    Wake();
}

void CDevice::WaitForWake(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_WakeMutex);
    // A signal given before the call ends the wait at once, and a spurious wake-up goes back to
    // sleep. The stop flag is tested too, so a stop request does not depend on the signal alone.
    auto woken = [this] { return m_WakeSignalled || m_Stop.load(); };
    if (timeoutMs < 0)
        m_WakeCondition.wait(lock, woken);
    else
        m_WakeCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    m_WakeSignalled = false; // auto-reset
}

// Body of the device thread: prepares the probe library, serves the queues until a stop is
// requested, then closes an open session and tells the waiters that no further job will run.
void CDevice::run()
{
    setPriority(QThread::LowestPriority);
    {
        std::lock_guard lock(m_GlobalLock);
        UpdateVortaLibPath();
        UpdateVortaLibVersion();
        UpdateVortaNumDevices();
        m_Connection.UpdateVortaFuncPtrs();
    }

    while (!m_Stop.load()) {
        // The pass takes the global lock per job, not for its whole length.
        const int handled = ProcessJobQueue();
        // A full pass may have left jobs behind, so the next one starts without sleeping. A lower
        // number means that the queues were found empty.
        if (handled >= PASS_ITERATIONS)
            continue;
        // Without a connection there is nothing to poll, so the loop sleeps until something calls
        // Wake.
        WaitForWake(IsConnected() ? ConnectedWaitMs() : -1);
    }

    // The session-end handler runs first, while the probe is still open and the state still says
    // connected; closing the probe comes last.
    if (IsConnected()) {
        std::lock_guard lock(m_GlobalLock);
        if (m_SessionEndHandler)
            m_SessionEndHandler(*this);
        ResetSessionState();
        SetConnected(false);
        SetRunning(false);
        SetExecPC(static_cast<U64>(-1), 3);
        m_Probe->Close();
    }

    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        // The change and the broadcast after it let waiters give up on jobs that are still queued,
        // as no loop is left to run them.
        m_ThreadRuns.store(false);
    }
    m_JobEnded.notify_all();
    // The thread's last act. The destructor waits for this store before it frees what run() used.
    m_RunReturned.store(true, std::memory_order_release);
}

int CDevice::ConnectedWaitMs() const
{
    // A running target is asked for its halt, a halt under evaluation goes on, and console text
    // is still coming in or waits for room: the loop comes back soon.
    if (IsRunning() || IsHaltUnderEvaluation() || !m_RunPollDone || !m_Console.IsQuiet())
        return CONNECTED_WAKE_MS;
    // A lost connection is not asked again until the next connect or disconnect (each a job).
    if (IsConnectionLost())
        return RUN_POLL_INTERVAL_MS;
    // Halted and idle: jobs, calls and notifications wake the loop themselves, so it sleeps until
    // the next check whether the target was resumed from elsewhere.
    const U64 elapsed = Clock_ElapsedMs(m_LastRunPollMs, Clock_NowMs());
    // Tested before the subtraction below, which would wrap round in unsigned arithmetic. Once the
    // interval is over the short wait applies; a quarter of the way through it, three quarters
    // remain to sleep.
    if (elapsed >= U64(RUN_POLL_INTERVAL_MS))
        return CONNECTED_WAKE_MS;
    return int(U64(RUN_POLL_INTERVAL_MS) - elapsed);
}

// Notices that a target believed halted was set running by something other than a job. Halts are
// not its concern: it returns at once while the target runs.
void CDevice::PollTargetRunState()
{
    // A lost connection freezes the state until the next connect or disconnect.
    if (IsRunning() || !IsConnected() || IsHaltUnderEvaluation() || IsConnectionLost())
        return;
    const U64 now = Clock_NowMs();
    // While m_RunPollDone is unset, the check does not wait for the interval. The time is stored
    // before the probe is asked, so a query that fails is also repeated only once per interval.
    if (m_RunPollDone && Clock_ElapsedMs(m_LastRunPollMs, now) < RUN_POLL_INTERVAL_MS)
        return;
    m_RunPollDone = true;
    m_LastRunPollMs = now;
    const int halted = m_Probe->IsHalted();
    if (halted < 0) {
        OnInvalidHaltStatus();
        return;
    }
    if (halted == 0) {
        // The state changes before the report goes out, so a listener that asks for it already
        // finds a running target.
        SetRunning(true);
        SetHalted(false);
        SetStopped(false);
        PostSyntheticJob(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
}

void CDevice::PollTargetConsole()
{
    if (!IsConnected())
        return;
    m_Console.DrainIfDue(Clock_NowMs());
}

int CDevice::ReadConsoleBytes(char *buffer, U32 size)
{
    return m_Probe->ReadConsole(buffer, size);
}

bool CDevice::PostConsoleText(const char *text)
{
    // Console output switched off is discarded on purpose, not refused.
    if (IsLogMsgSuppressed(DEVICE_MSG_INFO))
        return true;
    return TargetToGUI_PostText(TTG_LOG_MSG, text, DEVICE_MSG_INFO) == 0;
}

// Sees only halts that still wait and were not withdrawn; a halt being run has left the queue.
bool CDevice::IsHaltQueued()
{
    std::lock_guard<std::mutex> lock(m_JobMutex);
    int queue = -1;
    return FindQueuedJobLocked(JT_HALT, JOB_QUEUE_ALL, 0, &queue, true) >= 0;
}

// Empties queue 0 before it looks at queue 1, and so on, so a lower number means priority and a
// steady stream there holds back the queues above. The slot taken leaves the queue but stays
// occupied until it is released.
DEVICE_JOB *CDevice::TakeHeadLocked(int *queue, int *index)
{
    for (int q = 0; q < JOB_QUEUE_COUNT; q++) {
        while (m_QueuedCount[q] > 0) {
            const int read = m_ReadIndex[q];
            DEVICE_JOB *slot = Slot(q, read);
            m_ReadIndex[q] = (read + 1) % JOB_RING_SIZE;
            m_QueuedCount[q]--;
            // A queued slot may have been withdrawn and released before its turn. It still takes a
            // place in the count, so it is consumed and passed over.
            if (slot->JobType == JT_NONE)
                continue;
            *queue = q;
            *index = read;
            return slot;
        }
    }
    return nullptr;
}

int CDevice::ProcessJobQueue()
{
    for (int iteration = 0; iteration < PASS_ITERATIONS; iteration++) {
        // One job (one probe round trip for most; a step loop lets go between its single steps)
        // under the lock, so that the GUI thread never waits for a whole pass.
        std::lock_guard pass(m_GlobalLock);
        // Notifications, halt handling and polling are repeated before every job, so that a long
        // queue does not hold them back and the job meets the current target state.
        CheckHandleNotifications();
        if (m_HaltCheckHandler)
            m_HaltCheckHandler(*this);
        PollTargetRunState();
        PollTargetConsole();
        // Calls the GUI thread waits for go before the next job: they are short (one round trip).
        DeviceCalls_RunQueued();

        int queue = -1;
        int index = -1;
        DEVICE_JOB *job;
        int validity;
        bool pending;
        {
            // Taking the job and naming it in m_RunningJob happen under one lock. In a gap between
            // them a withdrawal could end a job that is about to run, since WithdrawLocked spares
            // only the running one.
            std::lock_guard<std::mutex> lock(m_JobMutex);
            job = TakeHeadLocked(&queue, &index);
            if (!job)
                return iteration;
            validity = ValidateJob(job);
            pending = Job_IsPending(job);
            if (validity != 1) {
                // Ended before it is released, because the outcome needs the serial number that
                // the release wipes.
                EndJobLocked(job, queue, index, OUTCOME_NOT_RUN);
                ReleaseSlotLocked(job);
            } else if (!pending) {
                ReleaseSlotLocked(job); // withdrawn
            } else {
                m_RunningJob = DEVICE_JOB_TICKET{job->SerialNo, job->JobType, queue, index};
            }
        }
        if (validity != 1) {
            m_JobEnded.notify_all();
            LOG_Warning(QStringLiteral("Processing of invalid job queue entry was skipped. Reason: %1")
                            .arg(validity));
            continue;
        }
        if (!pending)
            continue;

        // The handler runs without m_JobMutex, so other threads can post, withdraw and wait while
        // the probe is busy.
        const int code = PrepareJob(job) == PREPARE_SKIP_AS_DONE ? 0 : ExecuteJob(job);
        FinishJob(job, queue, index, code);
    }
    return PASS_ITERATIONS;
}

int CDevice::PrepareJob(DEVICE_JOB *job)
{
    const int type = job->JobType;
    if (type == JT_HALT && IsHaltedForJobs()) {
        // Halted only to evaluate a breakpoint's condition: a false answer's resume may have
        // cleared this job's request after it was made, so the request is made again and the
        // evaluation ends in a reported halt rather than running on.
        if (IsHaltUnderEvaluation())
            SetHaltRequested(true);
        return PREPARE_SKIP_AS_DONE;
    }

    int withdrawn = 0;
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        if (IsRunControl(type)) {
            // Queue 0 is left alone, so control jobs already waiting there keep their turn.
            withdrawn += WithdrawLocked(2, JT_ANY, false);
            withdrawn += WithdrawLocked(1, JT_ANY, false);
        } else if (type == JT_START_HSS) {
            withdrawn += WithdrawLocked(1, JT_READ_HSS, false);
        } else if (type == JT_START_POWER_TRACE) {
            withdrawn += WithdrawLocked(1, JT_READ_POWER_TRACE, false);
        }
    }
    if (withdrawn)
        m_JobEnded.notify_all();
    return PREPARE_EXECUTE;
}

int CDevice::ExecuteJob(DEVICE_JOB *job)
{
    const int type = job->JobType;
    if (!JobHasOperation(type))
        return -1;
    // Used by reference without a copy: the pass holds the global lock, which keeps another thread
    // in SetJobHandler from replacing the function during the call.
    DEVICE_JOB_HANDLER &handler = m_Handlers[type];
    if (!handler) {
        LogJobMsg("%s: no operation for this job type", type);
        return -1;
    }
    int code = handler(*this, job);
    if (type == JT_READ_MEM && code == 0)
        code = -1; // nothing read is a failure
    return code;
}

void CDevice::FinishJob(DEVICE_JOB *job, int queue, int index, int code)
{
    const int type = job->JobType;
    // Handler codes fall into three groups: 0 and above is done, -1 is failed, anything lower is
    // an error. So 1 gives a normal report and -1 a report of failure, while -2 gives none and
    // counts as not run for a waiter.
    const int status = code == -1 ? JOB_STATUS_FAILED : (code < -1 ? JOB_STATUS_ERROR : JOB_STATUS_DONE);
    job->Status = status;

    bool report = status != JOB_STATUS_ERROR;
    // Resets and steps move the PC, so their report carries the place where the target ended up.
    if (report && (type == JT_RESET || IsStepType(type)))
        job->Result0 = GetCurrentPC();
    if (type == JT_HALT || type == JT_RUN_TO)
        report = false; // halt handling reports the halt
    if ((type == JT_STEP_INTO || type == JT_STEP_OVER || type == JT_STEP_OUT) && code == 1)
        report = false; // the step goes on as a run; halt handling reports it
    if (report && IsNoNotification(type))
        report = false;
    // A register write may have moved the PC, even one that failed part-way through a list:
    // later stale-result checks and the report compare against the state read now.
    if (type == JT_WRITE_REGS && status != JOB_STATUS_ERROR && !IsNoNotification(type))
        OnStepped();

    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        // Pending is cleared before the report: once reported, the GUI may release the slot.
        EndJobLocked(job, queue, index, status == JOB_STATUS_ERROR ? OUTCOME_NOT_RUN : OUTCOME_DONE);
        m_RunningJob = DEVICE_JOB_TICKET{};
        // A reported slot stays occupied for the receiver, who frees it with ReleaseJob. Without a
        // report nobody else would free it, and the ring would fill up.
        if (!report)
            ReleaseSlotLocked(job);
    }
    m_JobEnded.notify_all();
    if (report)
        NotifyJobProcessed(job);
}

// ---- Waiting

bool CDevice::IsTicketPending(const DEVICE_JOB_TICKET &ticket, int *outcome)
{
    std::lock_guard<std::mutex> lock(m_JobMutex);
    *outcome = OUTCOME_DONE;
    // A ticket that names no slot of the rings is answered as ended and done.
    if (ticket.Queue < 0 || ticket.Queue >= JOB_QUEUE_COUNT || ticket.Slot < 0 ||
        ticket.Slot >= JOB_RING_SIZE)
        return false;
    const DEVICE_JOB *slot = Slot(ticket.Queue, ticket.Slot);
    // The serial number must match, since the slot may by now hold a later job whose state says
    // nothing about this ticket.
    if (slot->JobType != JT_NONE && slot->SerialNo == ticket.SerialNo && Job_IsPending(slot))
        return true;
    const SLOT_OUTCOME &ended = m_Outcomes[ticket.Queue * JOB_RING_SIZE + ticket.Slot];
    // Without a record of its own the job ended long ago and its slot was used again.
    if (ended.SerialNo == ticket.SerialNo && ended.Outcome != OUTCOME_NONE)
        *outcome = ended.Outcome;
    return false;
}

// Asks for more than the end of the job: a job that has run keeps its slot while its report is on
// the way. It is settled once the slot is empty or holds a job with another number.
bool CDevice::IsJobSettled(const DEVICE_JOB_TICKET &ticket)
{
    std::lock_guard<std::mutex> lock(m_JobMutex);
    if (ticket.Queue < 0 || ticket.Queue >= JOB_QUEUE_COUNT || ticket.Slot < 0 ||
        ticket.Slot >= JOB_RING_SIZE)
        return true;
    const DEVICE_JOB *slot = Slot(ticket.Queue, ticket.Slot);
    return slot->JobType == JT_NONE || slot->SerialNo != ticket.SerialNo;
}

// Turns a job type into the ticket of one job, the running one before a queued one, and waits for
// that job alone. Jobs of the same type posted later do not prolong the wait.
I64 CDevice::WaitForJobCompletionOrTO(int type, bool processGuiEvents, int timeoutMs)
{
    if (type == JT_ANY)
        return JOB_WAIT_NONE_QUEUED;
    DEVICE_JOB_TICKET ticket;
    {
        std::lock_guard<std::mutex> lock(m_JobMutex);
        // The job being run counts too: its result does not exist yet.
        if (m_RunningJob.Queue >= 0 && m_RunningJob.JobType == type) {
            ticket = m_RunningJob;
        } else {
            int queue = -1;
            const int index = FindQueuedJobLocked(type, JOB_QUEUE_ALL, 0, &queue, false);
            if (index < 0)
                return JOB_WAIT_NONE_QUEUED;
            const DEVICE_JOB *slot = Slot(queue, index);
            if (ValidateJob(slot) != 1 || !Job_IsPending(slot))
                return JOB_WAIT_NONE_QUEUED;
            ticket = DEVICE_JOB_TICKET{slot->SerialNo, type, queue, index};
        }
    }
    return WaitForJob(ticket, processGuiEvents, timeoutMs);
}

// Answers the serial number when the job ran, JOB_WAIT_NO_RESULT when it was withdrawn or ended in
// an error, and JOB_WAIT_TIMEOUT when the limit passed or the device thread stops.
I64 CDevice::WaitForJob(const DEVICE_JOB_TICKET &ticket, bool processGuiEvents, int timeoutMs)
{
    const char *name = GetJobTypeName(ticket.JobType);
    LOG_Debug(QStringLiteral(
                  "Entering CDevice::WaitForJobCompletionOrTO, JobType=%1 ProcessGuiEvents=%2 TimeoutMS=%3")
                  .arg(QLatin1String(name))
                  .arg(processGuiEvents ? 1 : 0)
                  .arg(timeoutMs));
    // -1 selects the job type's own limit, and any other negative value means 0: with -5 a job
    // still pending times out as soon as the clock has moved on.
    const U64 limitMs = timeoutMs == -1 ? static_cast<U64>(GetJobTimeout(ticket.JobType))
                                        : static_cast<U64>(timeoutMs < 0 ? 0 : timeoutMs);
    const U64 startMs = Clock_NowMs();
    // Events are pumped only on the application's own thread; a request from another thread is
    // ignored.
    const bool pumpEvents = processGuiEvents && QCoreApplication::instance() &&
                            QThread::currentThread() == QCoreApplication::instance()->thread();
    I64 result;
    for (;;) {
        int outcome;
        const bool pending = IsTicketPending(ticket, &outcome);
        // A source step can go on as a run after its job has ended, so a step ticket also waits
        // for the step as a whole.
        if (!pending && !(IsStepType(ticket.JobType) && IsSourceStepInProgress())) {
            result = outcome == OUTCOME_NOT_RUN ? JOB_WAIT_NO_RESULT : static_cast<I64>(ticket.SerialNo);
            break;
        }
        // Checked after the job's own state, so a job that ended before the thread stopped still
        // gives its result.
        if (!m_ThreadRuns.load() || m_Stop.load()) {
            result = JOB_WAIT_TIMEOUT;
            break;
        }
        if (Clock_ElapsedMs(startMs, Clock_NowMs()) > limitMs) {
            LogJobMsg("Timeout while waiting for Job %s", ticket.JobType);
            result = JOB_WAIT_TIMEOUT;
            break;
        }
        if (pumpEvents)
            QCoreApplication::processEvents();
        std::unique_lock<std::mutex> lock(m_JobMutex);
        // The slice is short because the time limit, GUI events and the end of a source step do
        // not signal this condition. It also bounds the cost of a notification sent between the
        // check above and this wait.
        m_JobEnded.wait_for(lock, std::chrono::milliseconds(1));
    }
    LOG_Debug(QStringLiteral(
                  "Leaving CDevice::WaitForJobCompletionOrTO, JobType=%1 ProcessGuiEvents=%2 TimeoutMS=%3")
                  .arg(QLatin1String(name))
                  .arg(processGuiEvents ? 1 : 0)
                  .arg(timeoutMs));
    return result;
}

// ---- Device log (the log part; these names stay for the engine's callers)

bool CDevice::IsLogMsgSuppressed(MSG_FLAGS flags)
{
    return DeviceLog_IsSuppressed(flags);
}

void CDevice::LogDebugMsg(const char *text)
{
    DeviceLog_Debug(text);
}

void CDevice::LogInfoMsg(const char *text)
{
    DeviceLog_Info(text);
}

void CDevice::LogWarnMsg(const char *text)
{
    DeviceLog_Warn(text);
}

void CDevice::LogErrorMsg(const char *text)
{
    DeviceLog_Error(text);
}

// A level other than error or warning is logged as information, so an unknown level is not lost.
void CDevice::LogFromDeviceThread(const char *text, int level)
{
    if (level == CORE_LOG_ERROR)
        LogErrorMsg(text);
    else if (level == CORE_LOG_WARNING)
        LogWarnMsg(text);
    else
        LogInfoMsg(text);
}

int CDevice::ReadTargetChecked(U64 address, U32 length, I8 accessWidth, const char *zone, U8 *buffer)
{
    return ReadMemIgnoreStatus(address, length, 0, accessWidth, GetDefaultMemAccessFlags(), zone, buffer);
}

int CDevice::RunOnDeviceThread(std::function<void()> call, int timeoutMs)
{
    return DeviceCalls_Run(std::move(call), timeoutMs);
}

int CDevice::PostToDeviceThread(std::function<void()> call)
{
    return DeviceCalls_Post(std::move(call));
}

// The format must take exactly one string, the name of the job type. A result that does not fit
// the 512-byte buffer is cut.
void CDevice::LogJobMsg(const char *format, int type)
{
    char text[512];
    Str_snprintf(text, sizeof(text), format, GetJobTypeName(type));
    LogWarnMsg(text);
}

// ---- The job queues and the engine's state as the parts see them

int CDevice::QueueJob(DEVICE_JOB *job)
{
    return PostJob(job, JOB_QUEUE_AUTO);
}

int CDevice::QueueJobOn(DEVICE_JOB *job, int queue, DEVICE_JOB_TICKET *ticket)
{
    return PostJob(job, queue, ticket);
}

bool CDevice::InstallJobHandler(int type, JOB_HANDLER handler)
{
    // An empty handler is passed on as empty. Wrapped in the lambda below it would count as
    // installed, and ExecuteJob would call an empty function instead of reporting a missing
    // operation.
    if (!handler)
        return SetJobHandler(type, nullptr);
    return SetJobHandler(type,
                         [handler = std::move(handler)](CDevice &, DEVICE_JOB *job) { return handler(job); });
}

int CDevice::AttachJobParam(DEVICE_JOB *job, int index, U32 size, const void *source)
{
    return source ? SetJobParam(job, index, size, source) : AllocJobParam(job, index, size);
}

int CDevice::GetCoreBPTypeFlags(U64 address)
{
    return Core::GetBPTypeFlags(address);
}

int CDevice::SetCoreVectorCatch(U32 indexMask)
{
    // Held from fetching the plug-in's table to the end of the call. A missing table, or one
    // without this function, gives -1.
    CCoreCallLock callLock;
    const CORE_PLUGIN_API *pluginApi = Core::GetAPI();
    return pluginApi && pluginApi->SetVectorCatch ? pluginApi->SetVectorCatch(indexMask) : -1;
}

void CDevice::ReportConnectionLost()
{
    NotifyConnectionLost();
}

void CDevice::AskBPCondition(U64 pc)
{
    NotifyEvalBPCondition(pc);
}

void CDevice::ReportSemihostingRequest(U64 operation, U64 parameter)
{
    NotifySemihostingRequest(operation, parameter);
}

bool CDevice::ClearHWCapabilities(int index, int alsoIndex)
{
    // When the connection part declines, nobody is notified.
    if (!m_Connection.ClearHWCapabilities(index, alsoIndex))
        return false;
    NotifyHWCapabilityChanged(index, 0);
    // Equal indexes name one capability, which is then announced once.
    if (alsoIndex != index)
        NotifyHWCapabilityChanged(alsoIndex, 0);
    return true;
}

U64 CDevice::GetSelectedRamStart() const
{
    return m_Connection.GetSelectedRamStart();
}

void CDevice::ReportEndiannessChanged(int oldDataEndian, int oldCodeEndian)
{
    NotifyEndianessChanged(oldDataEndian, oldCodeEndian);
}

void CDevice::ReportConfigParamChanged(int id, U64 value)
{
    NotifyConfigParamChanged(id, value);
}

// Makes the device's own list the one in use and ties the download hooks to it, so that its
// breakpoints are cleared before a flash download and restored afterwards.
void CDevice::InstallBreakpointLists()
{
    SetBreakpointList(&m_OwnBreakpoints);
    SetDownloadBreakpointHooks(
        [](CDevice &device) { device.m_OwnBreakpoints.ClearBreakpointsBeforeFlashDL(); },
        [](CDevice &device) { device.m_OwnBreakpoints.RestoreBreakpointsAfterFlashDL(); });
    m_OwnBreakpoints.InstallJobHandlers();
}

void CDevice::SetDownloadBreakpointHooks(std::function<void(CDevice &)> clearBefore,
                                         std::function<void(CDevice &)> restoreAfter)
{
    std::lock_guard lock(GetGlobalLock());
    std::function<void()> clear;
    std::function<void()> restore;
    // An empty hook stays empty instead of being wrapped, so the memory part receives no function
    // that would fail when called. The wrappers hold a pointer to this device.
    if (clearBefore)
        clear = [this, hook = std::move(clearBefore)] { hook(*this); };
    if (restoreAfter)
        restore = [this, hook = std::move(restoreAfter)] { hook(*this); };
    m_Memory.SetDownloadBreakpointHooks(std::move(clear), std::move(restore));
}

// Follows the order of PollTargetRunState: state first, report second. As the target then counts
// as running, the next poll returns early and does not report the same resume again.
void CDevice::ReportResumedByDownload()
{
    SetRunning(true);
    SetHalted(false);
    SetStopped(false);
    PostSyntheticJob(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
}

void CDevice::ShowProgressText(const char *text)
{
    NotifySetProgressMsg(text);
}

void CDevice::StartProgress(int minimum, int maximum)
{
    NotifyStartProgress(minimum, maximum);
}

void CDevice::SetProgressValue(int value)
{
    NotifySetProgressValue(value);
}

void CDevice::EndProgress()
{
    NotifyEndProgress();
}

int CDevice::ResetBreakpoints()
{
    m_OwnBreakpoints.ResetBreakpoints();
    return 0;
}

// ---- Posters

int CDevice::PostSimple(int type, U64 arg0, DEVICE_JOB_TICKET *ticket)
{
    // The zeroed record has no parameters and no flags. Stray values would matter, since PostJob
    // takes over or frees whatever the parameter fields hold.
    DEVICE_JOB job{};
    job.JobType = type;
    job.Arg0 = arg0;
    return PostJob(&job, JOB_QUEUE_AUTO, ticket);
}

int CDevice::ConnectAsync(int mode, DEVICE_JOB_TICKET *ticket)
{
    return PostSimple(JT_CONNECT, static_cast<U64>(mode), ticket);
}

int CDevice::ResetAsync(int mode, DEVICE_JOB_TICKET *ticket)
{
    return PostSimple(JT_RESET, static_cast<U64>(mode), ticket);
}

int CDevice::HaltAsync(DEVICE_JOB_TICKET *ticket)
{
    // Set before the job is queued, so that the device thread can see the request while it is
    // still busy with an earlier job.
    SetHaltRequested(true);
    return PostSimple(JT_HALT, 0, ticket);
}

int CDevice::ContinueAsync(int mode, DEVICE_JOB_TICKET *ticket)
{
    // The notice goes out before the job exists, and so even when PostJob then refuses it.
    NotifyAboutToResume(mode);
    return PostSimple(JT_CONTINUE, static_cast<U64>(mode), ticket);
}

int CDevice::StepInstAsync(DEVICE_JOB_TICKET *ticket)
{
    // As in ContinueAsync, the notice comes first, so a step that is refused afterwards has been
    // announced too.
    NotifyAboutToStep();
    return PostSimple(JT_STEP_INST, 0, ticket);
}

int CDevice::StepIntoAsync(DEVICE_JOB_TICKET *ticket)
{
    NotifyAboutToStep();
    return PostSimple(JT_STEP_INTO, 0, ticket);
}

int CDevice::StepOverAsync(DEVICE_JOB_TICKET *ticket)
{
    NotifyAboutToStep();
    return PostSimple(JT_STEP_OVER, 0, ticket);
}

int CDevice::StepOutAsync(DEVICE_JOB_TICKET *ticket)
{
    NotifyAboutToStep();
    return PostSimple(JT_STEP_OUT, 0, ticket);
}

int CDevice::RunToAsync(U64 address, DEVICE_JOB_TICKET *ticket)
{
    return PostSimple(JT_RUN_TO, address, ticket);
}

int CDevice::RunOverCallAsync(U64 returnAddr, DEVICE_JOB_TICKET *ticket)
{
    DEVICE_JOB job{};
    job.JobType = JT_RUN_TO;
    job.Arg0 = returnAddr;
    // This value sets the job apart from one posted by RunToAsync, which has the same type and
    // leaves Arg1 at 0.
    job.Arg1 = RUN_TO_STARTING_FRAME;
    return PostJob(&job, JOB_QUEUE_AUTO, ticket);
}

int CDevice::ExecVortaCmdAsync(const char *command, bool log, DEVICE_JOB_TICKET *ticket)
{
    DEVICE_JOB job{};
    job.JobType = JT_EXEC_VORTA_CMD;
    job.Arg0 = log ? 1 : 0;
    const size_t length = command ? std::strlen(command) : 0;
    // A null, empty or oversized command is passed as size 0, which SetJobParam refuses. The job
    // is then left without its first parameter, and PostJob turns it away if the type requires
    // one.
    SetJobParam(&job, 0, length > JOB_DYN_PARAM_MAX_SIZE ? 0 : static_cast<U32>(length), command);
    AllocJobParam(&job, 1, 512);
    return PostJob(&job, JOB_QUEUE_AUTO, ticket);
}

int CDevice::SetBreakpointAsync(U64 address, int state, int type)
{
    DEVICE_JOB job{};
    job.JobType = JT_SET_BP;
    job.Arg0 = address;
    job.Arg1 = static_cast<U64>(state);
    job.Arg2 = static_cast<U64>(type);
    return PostJob(&job, JOB_QUEUE_AUTO);
}

int CDevice::SetBreakpointsAsync(U32 count, const U64 *addresses, int state, int type)
{
    DEVICE_JOB job{};
    job.JobType = JT_SET_BPS;
    job.Arg0 = count;
    job.Arg1 = static_cast<U64>(state);
    job.Arg2 = static_cast<U64>(type);
    // Computed in 64 bits, because 0x20000000 addresses of 8 bytes make 0x100000000, which would
    // be 0 in 32 bits. A total above the size limit is then refused instead of passing as a small
    // one. The addresses are copied, so the caller's array is not needed after the call.
    const U64 bytes = static_cast<U64>(count) * sizeof(U64);
    if (addresses)
        SetJobParam(&job, 0, bytes > JOB_DYN_PARAM_MAX_SIZE ? 0 : static_cast<U32>(bytes), addresses);
    return PostJob(&job, JOB_QUEUE_AUTO);
}

int CDevice::ClearBreakpointAsync(U64 address)
{
    return PostSimple(JT_CLEAR_BP, address);
}

int CDevice::ResetBreakpointsAsync()
{
    return PostSimple(JT_RESET_BPS);
}

int CDevice::SetConfigParamAsync(int id, U64 value)
{
    DEVICE_JOB job{};
    job.JobType = JT_SET_CONFIG_PARAM;
    job.Arg0 = static_cast<U64>(id);
    job.Arg1 = value;
    return PostJob(&job, JOB_QUEUE_AUTO);
}

int CDevice::SetConfigParamStrAsync(int id, const char *text)
{
    if (!text || !*text) {
        LogWarnMsg("Invalid configuration parameter string value");
        return -1;
    }
    DEVICE_JOB job{};
    job.JobType = JT_SET_CONFIG_PARAM;
    job.Arg0 = static_cast<U64>(id);
    // Shares its job type with SetConfigParamAsync, but carries the text in parameter 0 and leaves
    // Arg1 at 0. Text longer than JOB_DYN_PARAM_MAX_SIZE is cut to that length.
    if (SetJobParam(&job, 0, static_cast<U32>(strnlen(text, JOB_DYN_PARAM_MAX_SIZE)), text) < 0)
        return -1;
    return PostJob(&job, JOB_QUEUE_AUTO);
}

int CDevice::GetDeviceInfoAsync(const char *deviceName, DEVICE_JOB_TICKET *ticket)
{
    // Nothing is posted here, and the ticket stays as the caller passed it, as it does for a job
    // that PostJob refuses.
    if (!deviceName || !*deviceName) {
        LogWarnMsg("Invalid device name supplied to function GetDeviceInfo.");
        return -1;
    }
    DEVICE_JOB job{};
    job.JobType = JT_GET_DEVICE_INFO;
    SetJobParam(&job, 0, static_cast<U32>(strnlen(deviceName, JOB_DYN_PARAM_MAX_SIZE)), deviceName);
    return PostJob(&job, JOB_QUEUE_AUTO, ticket);
}

int CDevice::ResetExecStateAsync()
{
    return PostSimple(JT_RESET_EXEC_STATE);
}

// PC and SP travel with a status each, so one can be marked valid while the other is not.
int CDevice::SetExecStateAsync(U64 pc, U8 pcStatus, U64 sp, U8 spStatus, DEVICE_JOB_TICKET *ticket)
{
    DEVICE_JOB job{};
    job.JobType = JT_SET_EXEC_STATE;
    job.Arg0 = pc;
    job.Arg1 = pcStatus;
    job.Arg2 = sp;
    job.Arg3 = spStatus;
    return PostJob(&job, JOB_QUEUE_AUTO, ticket);
}
