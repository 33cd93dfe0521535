/*
 * Takes events off the TargetToGUI ring on the GUI thread and turns them into listener calls. A
 * post to the ring starts the timer, timerEvent runs a burst, the burst pops events one at a time,
 * and DispatchEvent picks the listener call by event type. Processed jobs go further: they are
 * validated, dropped when stale, counted when they report a stop, routed to one listener or to
 * all, and then released. The stop serial and the dispatch depth are plain file-wide counters
 * without a lock, so dispatching must stay on one thread.
 */
#include "device/DeviceEventWorker.h"

#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/common/DeviceJob.h"
#include "device/common/MonotonicClock.h"
#include "foundation/SysVars.h"

#include <QTimerEvent>
#include <QtGlobal>

namespace {

// Relies on the step types being consecutive in the job enumeration, with JT_STEP_INST first and
// JT_STEP_OUT last.
bool IsStepJobType(int type)
{
    return type >= JT_STEP_INST && type <= JT_STEP_OUT;
}

U64 SysVarValue(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    // A missing row gives all ones, so the comparison with a halt address in DispatchJobEvent does
    // not match an ordinary PC.
    return row ? SysVar_GetValue(row) : static_cast<U64>(-1);
}

// Whether a processed step result waits among the next events of the ring.
bool NewerStepResultWaits()
{
    // The event being dispatched has already been popped, so offset 0 is the one right after it.
    // The look ends at the first free slot or after 10 events; a step result further back is not
    // noticed.
    for (int i = 0; i < CDeviceEventWorker::STALE_LOOKAHEAD; i++) {
        TARGET_TO_GUI_EVENT event;
        if (!TargetToGUI_Peek(i, &event))
            break;
        if (event.EventType != TTG_JOB_PROCESSED)
            continue;
        const DEVICE_JOB *job = reinterpret_cast<const DEVICE_JOB *>(event.Param1);
        // This range runs on to JT_UNUSED_10, so it is not the same test as IsStepJobType.
        if (job && job->JobType >= JT_STEP_INST && job->JobType <= JT_UNUSED_10)
            return true;
    }
    return false;
}

} // namespace

CDeviceEventWorker::CDeviceEventWorker(QObject *parent) : QTimer(parent)
{
    // Only the interval is set here. The timer first runs when a post finds this worker
    // registered; events posted earlier wait for such a post or for DrainAtStartup.
    setInterval(1);
    TargetToGUI_SetWorker(this);
}

CDeviceEventWorker::~CDeviceEventWorker()
{
    // Unregistering takes the ring's lock, so no producer can be using the pointer while it is
    // cleared. Later posts still enter the ring but start no timer.
    TargetToGUI_SetWorker(nullptr);
}

bool CDeviceEventWorker::IsStaleJobResult(const DEVICE_JOB *job)
{
    CDevice *device = CDevice::GetExisting();
    const bool connected = device && device->IsConnected();
    // A device that is not connected never counts as running again, whatever its stopped state.
    const bool runsAgain = connected && !device->IsStopped();
    const U64 currentPC = device ? device->GetCurrentPC() : static_cast<U64>(-1);
    const int type = job->JobType;

    if (type > JT_ANY)
        return true;
    if (type == JT_CONNECT && job->Arg0 == CM_CONNECT_ONLY)
        return true;
    if (type == JT_RESET && job->Arg0 == RM_HARDWARE_RESET_ONLY)
        return true;
    // A halt is worth showing only while the target still stands where it reported. With Result0 =
    // 0x8000 and a current PC of 0x8004, the target has moved on and the result is stale.
    if (type == JT_HALT)
        return job->Result1 == HALT_REASON_RESET || runsAgain || currentPC != job->Result0;
    if (IsStepJobType(type)) {
        // The ring is searched last, since each look takes its lock. During a source step, the
        // intermediate stops are held back even when their PC is current.
        return runsAgain || currentPC != job->Result0 || (device && device->IsSourceStepInProgress()) ||
               NewerStepResultWaits();
    }
    return false;
}

namespace {

// GUI thread only, like the dispatch.
U64 s_StopSerial = 0;

bool IsStopReport(const DEVICE_JOB *job)
{
    return job->Status == JOB_STATUS_DONE &&
           (job->JobType == JT_HALT || job->JobType == JT_RESET || IsStepJobType(job->JobType));
}

} // namespace

U64 CDeviceEventWorker::GetStopSerial()
{
    return s_StopSerial;
}

void CDeviceEventWorker::DispatchJobEvent(DEVICE_JOB *job)
{
    CDevice *device = CDevice::GetExisting();
    // Param1 is just an address, so the device must recognise it as one of its jobs before any
    // field is read.
    if (!device || device->ValidateJob(job) != 1)
        return;
    if (IsStaleJobResult(job)) {
        qDebug("Skipping job event %s", GetJobTypeName(job->JobType));
        return;
    }

    // Counted before routing, so a listener that calls GetStopSerial while handling this stop
    // already gets the new number. Failed and stale jobs do not count.
    if (IsStopReport(job))
        s_StopSerial++;
    const int type = job->JobType;
    CDeviceEventListener *mainWindow = DeviceListeners_GetMainWindow();
    // This reset concerns the main window alone; the return keeps the other listeners from seeing
    // it as an ordinary reset.
    if (type == JT_RESET && job->Arg0 == RM_RESET_BEFORE_DOWNLOAD) {
        if (!mainWindow)
            return;
        if (job->Status != JOB_STATUS_DONE)
            mainWindow->OnDeviceResetFailed(job->Result0, RESET_MODES(job->Arg0));
        else
            mainWindow->OnDeviceResetDone(job->Result0, RESET_MODES(job->Arg0));
        return;
    }
    // Both the halt reason and the address must match. A hidden-breakpoint halt at another address
    // falls through to the general delivery below.
    if (type == JT_HALT && job->Result1 == HALT_REASON_HIDDEN_BP &&
        (job->Result0 == SysVarValue(VAR_STARTUP_COMPLETION_PC) ||
         job->Result0 == SysVarValue(VAR_BREAK_AT_THIS_PC))) {
        if (!mainWindow)
            return;
        if (job->Status != JOB_STATUS_DONE)
            mainWindow->OnDeviceHaltFailed();
        else
            mainWindow->OnDeviceHaltDone(job->Result0, HALT_REASONS(job->Result1));
        return;
    }
    // Read results go to the data manager only; without one they are dropped here, and
    // DispatchEvent still releases the job.
    if (type == JT_READ_REGS || type == JT_READ_MEM) {
        if (CDeviceEventListener *dataManager = DeviceListeners_GetDataManager())
            dataManager->OnDeviceJobProcessed(job);
        return;
    }
    DeviceListeners_ForEach([job](CDeviceEventListener *listener) { listener->OnDeviceJobProcessed(job); });
}

namespace {

// Depth of DispatchEvent calls on the GUI thread (a listener may pump events and so start
// another dispatch inside its own).
int s_DispatchDepth = 0;

// Ties the depth to a block, so every return in DispatchEvent lowers it again. A counter is needed
// because a nested dispatch goes from 1 to 2 and back to 1, where a flag would be cleared too
// early.
struct DISPATCH_SCOPE
{
    DISPATCH_SCOPE() { ++s_DispatchDepth; }
    ~DISPATCH_SCOPE() { --s_DispatchDepth; }
    DISPATCH_SCOPE(const DISPATCH_SCOPE &) = delete;
    DISPATCH_SCOPE &operator=(const DISPATCH_SCOPE &) = delete;
};

} // namespace

bool CDeviceEventWorker::IsDispatching()
{
    return s_DispatchDepth > 0;
}

void CDeviceEventWorker::DispatchEvent(const TARGET_TO_GUI_EVENT &event, const char *text)
{
    const DISPATCH_SCOPE scope;
    const U64 p1 = event.Param1;
    const U64 p2 = event.Param2;
    const char *message = text ? text : "";
    switch (event.EventType) {
    case TTG_JOB_PROCESSED: {
        DEVICE_JOB *job = reinterpret_cast<DEVICE_JOB *>(p1);
        DispatchJobEvent(job);
        // The slot is free again only after every listener has returned.
        if (CDevice *device = CDevice::GetExisting(); device && device->ValidateJob(job) == 1)
            device->ReleaseJob(job);
        return;
    }
    case TTG_EVAL_BP_CONDITION:
        DeviceListeners_ForEach([p1](CDeviceEventListener *l) { l->OnDeviceEvalBPCondition(p1); });
        return;
    case TTG_CONFIG_PARAM_CHANGED:
        DeviceListeners_ForEach(
            [p1, p2](CDeviceEventListener *l) { l->OnDeviceConfigParamChanged(int(p1), int(p2)); });
        return;
    case TTG_HW_CAPABILITY_CHANGED:
        DeviceListeners_ForEach(
            [p1, p2](CDeviceEventListener *l) { l->OnDeviceHWCapabilityChanged(int(p1), int(p2)); });
        return;
    case TTG_CONNECTION_LOST:
        DeviceListeners_ForEach([](CDeviceEventListener *l) { l->OnDeviceConnectionLost(); });
        return;
    case TTG_ABOUT_TO_DISCONNECT:
        DeviceListeners_ForEach([](CDeviceEventListener *l) { l->OnDeviceAboutToDisconnect(); });
        return;
    case TTG_ABOUT_TO_RESUME:
        DeviceListeners_ForEach(
            [p1](CDeviceEventListener *l) { l->OnDeviceAboutToResume(RESUME_MODES(p1)); });
        return;
    case TTG_ABOUT_TO_STEP:
        DeviceListeners_ForEach([](CDeviceEventListener *l) { l->OnDeviceAboutToStep(); });
        return;
    case TTG_ENDIANESS_CHANGED:
        DeviceListeners_ForEach(
            [p1, p2](CDeviceEventListener *l) { l->OnDeviceEndianessChanged(int(p1), int(p2)); });
        return;
    case TTG_LOG_MSG:
        // Param1 of a text event is a buffer index, so only the message and the flags are passed
        // on. The message lives in the burst's local buffer, which the next text event overwrites;
        // a listener that needs it later must copy it.
        DeviceListeners_ForEach(
            [message, p2](CDeviceEventListener *l) { l->OnDeviceLogMsg(message, MSG_FLAGS(p2)); });
        return;
    case TTG_SET_STATUS_MSG:
        DeviceListeners_ForEach([message](CDeviceEventListener *l) { l->OnDeviceSetStatusMsg(message); });
        return;
    case TTG_SET_PROGRESS_MSG:
        DeviceListeners_ForEach([message](CDeviceEventListener *l) { l->OnDeviceSetProgressMsg(message); });
        return;
    case TTG_START_PROGRESS:
        // The limits were sign-extended when posted, so the cast back to int restores a negative
        // one: -1 travels as all ones and arrives as -1.
        DeviceListeners_ForEach(
            [p1, p2](CDeviceEventListener *l) { l->OnDeviceStartProgress(int(p1), int(p2)); });
        return;
    case TTG_END_PROGRESS:
        DeviceListeners_ForEach([](CDeviceEventListener *l) { l->OnDeviceEndProgress(); });
        return;
    case TTG_SET_PROGRESS_VALUE:
        DeviceListeners_ForEach([p1](CDeviceEventListener *l) { l->OnDeviceSetProgressValue(int(p1)); });
        return;
    case TTG_SEMIHOSTING_REQUEST:
        DeviceListeners_ForEach([p1, p2](CDeviceEventListener *l) { l->OnDeviceSemihostingRequest(p1, p2); });
        return;
    default:
        return;
    }
}

int CDeviceEventWorker::DispatchBurst(int limit)
{
    // A handler that pumps the event loop must not start a second burst inside this one.
    if (m_InBurst)
        return 0;
    m_InBurst = true;
    int dispatched = 0;
    char text[TTG_TEXT_BUFFER_SIZE];
    while (dispatched < limit) {
        TARGET_TO_GUI_EVENT event;
        // Pop writes the buffer only for text events, so the previous text is cut off first.
        text[0] = '\0';
        TargetToGUI_Pop(&event, text);
        if (event.EventType == TTG_NONE)
            break;
        DispatchEvent(event, TargetToGUI_IsTextEvent(event.EventType) ? text : nullptr);
        dispatched++;
    }
    m_InBurst = false;
    return dispatched;
}

int CDeviceEventWorker::DrainAtStartup()
{
    const U64 start = Clock_NowMs();
    int total = 0;
    for (;;) {
        const int burst = DispatchBurst();
        total += burst;
        // The clock is read only between bursts, so a burst under way is finished first. With 23
        // events waiting and none added, the bursts return 10, 10, 3 and 0, and the total is 23.
        if (burst == 0 || Clock_ElapsedMs(start, Clock_NowMs()) >= STARTUP_DRAIN_LIMIT_MS)
            break;
    }
    return total;
}

void CDeviceEventWorker::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId()) {
        QTimer::timerEvent(event);
        return;
    }
    // A nested DispatchBurst returns 0 just as an empty ring does. Without this test, a tick
    // inside a listener's event loop would stop the timer with events still waiting.
    if (m_InBurst)
        return;
    if (DispatchBurst() > 0) {
        start(1);
        return;
    }
    stop();
    // An event posted after the last empty pop found the worker still armed and so requested no
    // start. WorkerGoesIdle disarms, looks at the ring again and returns true for such an event,
    // which would otherwise wait for the next post.
    if (TargetToGUI_WorkerGoesIdle())
        start(1);
}
