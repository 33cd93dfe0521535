#include "device/DeviceEvents.h"

#include "device/Device.h"
#include "device/DeviceEventWorker.h"
#include "device/common/DeviceJob.h"
#include "device/common/MonotonicClock.h"
#include "device/log/DeviceLog.h"
#include "foundation/AppEnv.h"

#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// One lock guards both rings: their indexes, the slots and the text buffers' use marks.
std::mutex s_RingMutex;
TARGET_TO_GUI_EVENT s_Ring[TTG_RING_SIZE];
int s_ReadIndex = 0;
int s_WriteIndex = 0;

char s_Texts[TTG_TEXT_RING_SIZE][TTG_TEXT_BUFFER_SIZE];
bool s_TextInUse[TTG_TEXT_RING_SIZE];
int s_TextWriteIndex = 0;

CDeviceEventWorker *s_Worker = nullptr; // under s_RingMutex
// Whether the worker's timer runs or a start is on its way; the timer itself may only be
// touched on the GUI thread.
std::atomic<bool> s_WorkerArmed{false};

// What a refused event was, for the queue-full warning.
const char *RefusedEventName(int eventType)
{
    switch (eventType) {
    case TTG_JOB_PROCESSED:
        return "job";
    case TTG_LOG_MSG:
        return "log message";
    case TTG_SET_STATUS_MSG:
        return "status message";
    case TTG_SET_PROGRESS_MSG:
    case TTG_START_PROGRESS:
    case TTG_END_PROGRESS:
    case TTG_SET_PROGRESS_VALUE:
        return "progress update";
    default:
        return "notification";
    }
}

// A flood refuses events by the hundred thousand: one warning a second says so, with the count
// of refusals it stood for since the last one. Guarded by s_WarnMutex, taken alone.
std::mutex s_WarnMutex;
bool s_Warned = false;
U64 s_LastWarnMs = 0;
U64 s_RefusedSinceWarn = 0;

void WarnQueueFull(int eventType)
{
    U64 more;
    {
        const U64 now = Clock_NowMs();
        std::lock_guard<std::mutex> lock(s_WarnMutex);
        if (s_Warned && Clock_ElapsedMs(s_LastWarnMs, now) < TTG_QUEUE_FULL_WARN_INTERVAL_MS) {
            s_RefusedSinceWarn++;
            return;
        }
        s_Warned = true;
        s_LastWarnMs = now;
        more = s_RefusedSinceWarn;
        s_RefusedSinceWarn = 0;
    }
    if (more)
        qWarning("TargetToGUI event queue full. %s not inserted (%llu more refused since the last warning)",
                 RefusedEventName(eventType), static_cast<unsigned long long>(more));
    else
        qWarning("TargetToGUI event queue full. %s not inserted", RefusedEventName(eventType));
}

// Called with the lock held after an event went in: starts the worker unless it runs.
// Returns the worker when the caller must start it directly after unlocking.
CDeviceEventWorker *ArmWorkerLocked()
{
    if (!s_Worker || s_WorkerArmed.exchange(true))
        return nullptr;
    if (QThread::currentThread() == s_Worker->thread())
        return s_Worker;
    QMetaObject::invokeMethod(s_Worker, "start", Qt::QueuedConnection, Q_ARG(int, 1));
    return nullptr;
}

int PostLocked(int eventType, U64 param1, U64 param2, std::unique_lock<std::mutex> &lock)
{
    TARGET_TO_GUI_EVENT &slot = s_Ring[s_WriteIndex];
    if (slot.EventType != TTG_NONE) {
        lock.unlock();
        WarnQueueFull(eventType);
        return -1;
    }
    slot.Param1 = param1;
    slot.Param2 = param2;
    slot.EventType = eventType;
    s_WriteIndex = (s_WriteIndex + 1) % TTG_RING_SIZE;
    CDeviceEventWorker *startHere = ArmWorkerLocked();
    lock.unlock();
    if (startHere)
        startHere->start(1);
    return 0;
}

// Events that every listener must have seen before the caller goes on.
void DeliverBeforeReturning(int eventType, U64 param1)
{
    if (App::IsGuiThread()) {
        TARGET_TO_GUI_EVENT event{eventType, param1, 0};
        CDeviceEventWorker::DispatchEvent(event, nullptr);
        return;
    }
    TargetToGUI_Post(eventType, param1, 0);
    QThread::yieldCurrentThread();
}

} // namespace

bool TargetToGUI_IsTextEvent(int eventType)
{
    return eventType == TTG_LOG_MSG || eventType == TTG_SET_STATUS_MSG || eventType == TTG_SET_PROGRESS_MSG;
}

int TargetToGUI_Post(int eventType, U64 param1, U64 param2)
{
    // Text events reserve a text buffer: they come only through TargetToGUI_PostText.
    if (eventType == TTG_NONE || TargetToGUI_IsTextEvent(eventType))
        return -1;
    std::unique_lock<std::mutex> lock(s_RingMutex);
    return PostLocked(eventType, param1, param2, lock);
}

int TargetToGUI_PostText(int eventType, const char *text, U64 param2)
{
    if (!TargetToGUI_IsTextEvent(eventType))
        return -1;
    std::unique_lock<std::mutex> lock(s_RingMutex);
    // A buffer is reused only once its event has been taken out, so a burst of texts
    // can never overwrite one that is still waiting.
    const int index = s_TextWriteIndex;
    if (s_TextInUse[index] || s_Ring[s_WriteIndex].EventType != TTG_NONE) {
        lock.unlock();
        WarnQueueFull(eventType);
        return -1;
    }
    char *buffer = s_Texts[index];
    const size_t length = text ? strnlen(text, TTG_TEXT_MAX_LENGTH) : 0;
    if (length)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    s_TextInUse[index] = true;
    s_TextWriteIndex = (index + 1) % TTG_TEXT_RING_SIZE;
    return PostLocked(eventType, static_cast<U64>(index), param2, lock);
}

void TargetToGUI_Pop(TARGET_TO_GUI_EVENT *out, char *textOut)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> lock(s_RingMutex);
    TARGET_TO_GUI_EVENT &slot = s_Ring[s_ReadIndex];
    *out = slot;
    if (slot.EventType == TTG_NONE) {
        *out = TARGET_TO_GUI_EVENT{};
        return;
    }
    if (TargetToGUI_IsTextEvent(slot.EventType) && slot.Param1 < TTG_TEXT_RING_SIZE) {
        if (textOut)
            std::memcpy(textOut, s_Texts[slot.Param1], TTG_TEXT_BUFFER_SIZE);
        s_TextInUse[slot.Param1] = false;
    }
    slot = TARGET_TO_GUI_EVENT{};
    s_ReadIndex = (s_ReadIndex + 1) % TTG_RING_SIZE;
}

int TargetToGUI_Peek(int offset, TARGET_TO_GUI_EVENT *out)
{
    if (!out || offset < 0 || offset >= TTG_RING_SIZE)
        return 0;
    std::lock_guard<std::mutex> lock(s_RingMutex);
    *out = s_Ring[(s_ReadIndex + offset) % TTG_RING_SIZE];
    return out->EventType != TTG_NONE ? 1 : 0;
}

int TargetToGUI_Count()
{
    std::lock_guard<std::mutex> lock(s_RingMutex);
    if (s_Ring[s_ReadIndex].EventType == TTG_NONE)
        return 0;
    const int count = (s_WriteIndex - s_ReadIndex + TTG_RING_SIZE) % TTG_RING_SIZE;
    return count == 0 ? TTG_RING_SIZE : count;
}

int TargetToGUI_DropJobEvents(const void *begin, const void *end, TTG_JOB_RELEASE release, void *context)
{
    std::vector<DEVICE_JOB *> dropped;
    {
        std::lock_guard<std::mutex> lock(s_RingMutex);
        std::vector<TARGET_TO_GUI_EVENT> kept;
        for (int i = 0; i < TTG_RING_SIZE; i++) {
            TARGET_TO_GUI_EVENT &slot = s_Ring[(s_ReadIndex + i) % TTG_RING_SIZE];
            if (slot.EventType == TTG_NONE)
                break;
            const char *job = reinterpret_cast<const char *>(slot.Param1);
            if (slot.EventType == TTG_JOB_PROCESSED && job >= static_cast<const char *>(begin) &&
                job < static_cast<const char *>(end))
                dropped.push_back(reinterpret_cast<DEVICE_JOB *>(slot.Param1));
            else
                kept.push_back(slot);
            slot = TARGET_TO_GUI_EVENT{};
        }
        for (size_t i = 0; i < kept.size(); i++)
            s_Ring[(s_ReadIndex + i) % TTG_RING_SIZE] = kept[i];
        s_WriteIndex = static_cast<int>((s_ReadIndex + kept.size()) % TTG_RING_SIZE);
    }
    if (release) {
        for (DEVICE_JOB *job : dropped)
            release(job, context);
    }
    return static_cast<int>(dropped.size());
}

void TargetToGUI_SetWorker(CDeviceEventWorker *worker)
{
    std::lock_guard<std::mutex> lock(s_RingMutex);
    s_Worker = worker;
    s_WorkerArmed.store(false);
}

bool TargetToGUI_WorkerGoesIdle()
{
    // Disarm first, then look: a producer that posted before the look is seen here, and
    // one that posts after it finds the worker disarmed and starts it again.
    s_WorkerArmed.store(false);
    std::lock_guard<std::mutex> lock(s_RingMutex);
    if (s_Ring[s_ReadIndex].EventType == TTG_NONE)
        return false;
    return !s_WorkerArmed.exchange(true);
}

// ---- Notifications

void NotifyJobProcessed(DEVICE_JOB *job)
{
    CDevice *device = CDevice::GetExisting();
    if (!device || device->ValidateJob(job) != 1)
        return;
    // Nobody else would free a job whose report found no room.
    if (TargetToGUI_Post(TTG_JOB_PROCESSED, reinterpret_cast<U64>(job), 0) < 0)
        device->ReleaseJob(job);
}

void NotifyEvalBPCondition(U64 pc)
{
    TargetToGUI_Post(TTG_EVAL_BP_CONDITION, pc, 0);
}

void NotifyConfigParamChanged(int paramId, U64 value)
{
    TargetToGUI_Post(TTG_CONFIG_PARAM_CHANGED, static_cast<U64>(paramId), value & 0xFFFFFFFFu);
}

void NotifyHWCapabilityChanged(int index, int value)
{
    TargetToGUI_Post(TTG_HW_CAPABILITY_CHANGED, static_cast<U64>(index), static_cast<U64>(value));
}

void NotifyConnectionLost()
{
    TargetToGUI_Post(TTG_CONNECTION_LOST, 0, 0);
}

void NotifyAboutToDisconnect()
{
    DeliverBeforeReturning(TTG_ABOUT_TO_DISCONNECT, 0);
}

void NotifyAboutToResume(int resumeMode)
{
    DeliverBeforeReturning(TTG_ABOUT_TO_RESUME, static_cast<U64>(resumeMode));
}

void NotifyAboutToStep()
{
    DeliverBeforeReturning(TTG_ABOUT_TO_STEP, 0);
}

void NotifyEndianessChanged(int dataEndian, int codeEndian)
{
    TargetToGUI_Post(TTG_ENDIANESS_CHANGED, static_cast<U64>(dataEndian), static_cast<U64>(codeEndian));
}

void NotifyLogMsg(const char *text, MSG_FLAGS flags)
{
    TargetToGUI_PostText(TTG_LOG_MSG, text, flags);
}

namespace {

// The engine's parts log through the device log, which hands what passes its filter to this ring.
[[maybe_unused]] const bool g_LogSinkInstalled = (DeviceLog_SetSink(NotifyLogMsg), true);

} // namespace

void NotifySetStatusMsg(const char *text)
{
    TargetToGUI_PostText(TTG_SET_STATUS_MSG, text, 0);
}

void NotifySetProgressMsg(const char *text)
{
    TargetToGUI_PostText(TTG_SET_PROGRESS_MSG, text, 0);
}

void NotifyStartProgress(int minimum, int maximum)
{
    TargetToGUI_Post(TTG_START_PROGRESS, static_cast<U64>(static_cast<I64>(minimum)),
                     static_cast<U64>(static_cast<I64>(maximum)));
}

void NotifyEndProgress()
{
    TargetToGUI_Post(TTG_END_PROGRESS, 0, 0);
}

void NotifySetProgressValue(int value)
{
    TargetToGUI_Post(TTG_SET_PROGRESS_VALUE, static_cast<U64>(static_cast<I64>(value)), 0);
}

void NotifySemihostingRequest(U64 a, U64 b)
{
    TargetToGUI_Post(TTG_SEMIHOSTING_REQUEST, a, b);
}

void TargetToGUI_ResetQueueFullWarning()
{
    std::lock_guard<std::mutex> lock(s_WarnMutex);
    s_Warned = false;
    s_RefusedSinceWarn = 0;
}
