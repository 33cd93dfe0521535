/*
 * Holds a script's command back until its effect on the device or the windows can be seen.
 * ScriptWait_RunCommand picks a kind of wait from the action id, runs the command while the jobs
 * it posts are being collected, and then waits for those jobs, for a state, or for both. The waits
 * all come down to ScriptWait_Until, which polls a condition and lets the event loop work between
 * polls. The closing flag, the two installed queries and the list of noted jobs are shared by all
 * callers, and a job is noted only between ScriptWait_BeginCollect and its ScriptWait_EndCollect.
 */
#include "commands/script/ScriptWaits.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/ScriptHost.h"
#include "device/DeviceEventWorker.h"
#include "device/common/DeviceJob.h"
#include "device/common/MonotonicClock.h"
#include "device/halt/HaltQuery.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

// GUI thread only, like every wait.
bool s_MainWindowClosing = false;
// Both queries stay null until installed; a null query counts as "not busy", so nothing waits on
// it.
SCRIPT_WAIT_ROAD_QUERY s_RoadConnecting = nullptr;
SCRIPT_WAIT_ROAD_QUERY s_BreakpointsUpdating = nullptr;
// The jobs noted while at least one collection is open.
std::vector<DEVICE_JOB_TICKET> s_Noted;
// Counts open collections, because a command may run inside another one's collection. They share
// s_Noted, each owning the part from its mark on.
int s_CollectDepth = 0;

// A missing row reads 0, which the callers below take as an initial program operation that is not
// complete.
U64 WaitSysVarValue(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row ? SysVar_GetValue(row) : 0;
}

// Sleeps in the event loop until an event comes or `ms` pass; user input stays queued.
void PumpSlice(U64 ms)
{
    // Without an application object, or off its thread, there are no GUI events to serve here, so
    // a plain sleep does.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    QEventLoop loop;
    // This timer is what quits the local loop; handling other events does not make exec return.
    // With the loop as context, the shot is dropped if the loop is gone first.
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A job type whose timeout is zero or negative gets the default limit, so that a wait for it still
// has time to succeed.
U64 JobLimitMs(int type)
{
    const int limit = GetJobTimeout(type);
    return limit > 0 ? static_cast<U64>(limit) : SCRIPT_WAIT_JOB_DEFAULT_MS;
}

} // namespace

// Polls on the calling thread until one of four outcomes is reached. The condition is tested
// first, so it is checked at least once even with a limit of 0, and a met condition wins over
// closing, stopping and the time limit. Events run between two polls, so a condition must expect
// the state around it to have changed.
SCRIPT_WAIT_RESULTS ScriptWait_Until(const std::function<bool()> &met, U64 limitMs)
{
    const U64 start = Clock_NowMs();
    for (;;) {
        if (met())
            return SCRIPT_WAIT_MET;
        if (s_MainWindowClosing)
            return SCRIPT_WAIT_CLOSING;
        if (ProjScript_IsStopping())
            return SCRIPT_WAIT_STOPPED;
        const U64 elapsed = Clock_ElapsedMs(start, Clock_NowMs());
        if (elapsed >= limitMs)
            return SCRIPT_WAIT_TIMED_OUT;
        // The last slice is cut to the time left: with a limit of 1000 and 980 elapsed, it sleeps
        // 20 ms at most.
        PumpSlice(std::min<U64>(SCRIPT_WAIT_SLICE_MS, limitMs - elapsed));
    }
}

// Setting the flag ends a wait in progress at its next poll, unless its condition is met by then.
void ScriptWait_SetMainWindowClosing(bool closing)
{
    s_MainWindowClosing = closing;
}

bool ScriptWait_IsMainWindowClosing()
{
    return s_MainWindowClosing;
}

void ScriptWait_SetRoadConnectingQuery(SCRIPT_WAIT_ROAD_QUERY query)
{
    s_RoadConnecting = query;
}

void ScriptWait_SetBreakpointsUpdatingQuery(SCRIPT_WAIT_ROAD_QUERY query)
{
    s_BreakpointsUpdating = query;
}

// Outside a collection the ticket is dropped, so the list does not grow with jobs nobody will wait
// for. A negative queue marks a ticket that is not worth keeping either.
void ScriptWait_NotePostedJob(const DEVICE_JOB_TICKET &ticket)
{
    if (s_CollectDepth > 0 && ticket.Queue >= 0)
        s_Noted.push_back(ticket);
}

// The returned mark is the list's present length. It must be handed to the matching
// ScriptWait_EndCollect, innermost collection first.
size_t ScriptWait_BeginCollect()
{
    s_CollectDepth++;
    return s_Noted.size();
}

// Hands out the jobs noted since the mark and removes them. If an outer collection holds 2 jobs
// and an inner one starts at mark 2 and notes 1, the inner end returns that 1 and leaves 2, so the
// outer end does not see the inner job.
std::vector<DEVICE_JOB_TICKET> ScriptWait_EndCollect(size_t mark)
{
    if (s_CollectDepth > 0)
        s_CollectDepth--;
    std::vector<DEVICE_JOB_TICKET> jobs;
    if (mark < s_Noted.size()) {
        // The tail is copied out before the list is cut back to the mark.
        jobs.assign(s_Noted.begin() + static_cast<std::ptrdiff_t>(mark), s_Noted.end());
        s_Noted.resize(mark);
    }
    return jobs;
}

// Without a device there is nothing to wait for, which counts as met. The time limit depends on
// the type of the job.
SCRIPT_WAIT_RESULTS ScriptWait_ForJob(const DEVICE_JOB_TICKET &ticket)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return SCRIPT_WAIT_MET;
    // Inside a listener (a script handler run from a device report) the job's own report can
    // only be handed on once that listener has returned: the wait then ends when the job has
    // run, and the report follows in its order.
    if (CDeviceEventWorker::IsDispatching())
        return ScriptWait_Until([device, &ticket] { return !device->IsJobPending(ticket); },
                                JobLimitMs(ticket.JobType));
    return ScriptWait_Until([device, &ticket] { return device->IsJobSettled(ticket); },
                            JobLimitMs(ticket.JobType));
}

// Waits in posting order, giving each job its own full limit, so the total may reach the sum of
// them. The first job that is not met ends the round; an empty list is met at once.
SCRIPT_WAIT_RESULTS ScriptWait_ForJobs(const std::vector<DEVICE_JOB_TICKET> &tickets)
{
    for (const DEVICE_JOB_TICKET &ticket : tickets) {
        const SCRIPT_WAIT_RESULTS result = ScriptWait_ForJob(ticket);
        if (result != SCRIPT_WAIT_MET)
            return result;
    }
    return SCRIPT_WAIT_MET;
}

// True also when the device is missing or disconnected, so the answer alone does not prove a
// halted target.
bool ScriptWait_ForTargetHalted()
{
    LOG_Debug(QStringLiteral("Entering _WaitForTargetHaltedOrTO, Timeout=%1").arg(SCRIPT_WAIT_HALT_MS));
    const SCRIPT_WAIT_RESULTS result = ScriptWait_Until(
        [] {
            // Fetched anew at each poll, because events handled between polls may change the
            // device.
            CDevice *device = CDevice::GetExisting();
            if (!device)
                return true;
            return !device->IsConnected() || Device_IsTargetHaltedNoWait(*device);
        },
        SCRIPT_WAIT_HALT_MS);
    LOG_Debug(QStringLiteral("Leaving _WaitForTargetHaltedOrTO, Timeout=%1").arg(SCRIPT_WAIT_HALT_MS));
    return result == SCRIPT_WAIT_MET;
}

bool ScriptWait_ForBreakpointWindow()
{
    LOG_Debug(
        QStringLiteral("Entering _WaitForBpWinUpdateComplete, Timeout=%1").arg(SCRIPT_WAIT_BP_WINDOW_MS));
    const SCRIPT_WAIT_RESULTS result = ScriptWait_Until(
        [] { return !s_BreakpointsUpdating || !s_BreakpointsUpdating(); }, SCRIPT_WAIT_BP_WINDOW_MS);
    LOG_Debug(
        QStringLiteral("Leaving _WaitForBpWinUpdateComplete, Timeout=%1").arg(SCRIPT_WAIT_BP_WINDOW_MS));
    return result == SCRIPT_WAIT_MET;
}

// Start-up goes through stages, tested in turn: the installed query reports connecting, a connect
// job is queued, or the connection stands but the initial program operation is not complete.
// Without a running device thread, or once the window is closing, it counts as not in progress.
bool ScriptWait_IsStartupInProgress()
{
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->isRunning() || s_MainWindowClosing)
        return false;
    if (s_RoadConnecting && s_RoadConnecting())
        return true;
    if (device->FindQueuedJob(JT_CONNECT, JOB_QUEUE_ALL, 0) >= 0)
        return true;
    return device->IsConnected() && WaitSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 0;
}

SCRIPT_WAIT_RESULTS ScriptWait_ForStartupCompletion()
{
    LOG_Debug(QStringLiteral("Entering _WaitForDebugSessionStartupCompletion, Timeout=%1")
                  .arg(SCRIPT_WAIT_STARTUP_MS));
    // Closing is a failure here too: a script must not read a start-up cut short as done.
    const SCRIPT_WAIT_RESULTS result =
        ScriptWait_Until([] { return !ScriptWait_IsStartupInProgress(); }, SCRIPT_WAIT_STARTUP_MS);
    // A closing window makes the in-progress test false, so the wait reports met; the flag is
    // checked again to tell that from a finished start-up.
    const SCRIPT_WAIT_RESULTS answer =
        result == SCRIPT_WAIT_MET && s_MainWindowClosing ? SCRIPT_WAIT_CLOSING : result;
    LOG_Debug(QStringLiteral("Leaving _WaitForDebugSessionStartupCompletion, Timeout=%1")
                  .arg(SCRIPT_WAIT_STARTUP_MS));
    return answer;
}

// Only the variable is looked at: a value already non-zero ends the wait at the first poll, and a
// lost connection does not end it early.
SCRIPT_WAIT_RESULTS ScriptWait_ForInitialProgramOperation()
{
    LOG_Debug(QStringLiteral("Entering DebugReset, Timeout=%1").arg(SCRIPT_WAIT_RESET_MS));
    const SCRIPT_WAIT_RESULTS result = ScriptWait_Until(
        [] { return WaitSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0; }, SCRIPT_WAIT_RESET_MS);
    LOG_Debug(QStringLiteral("Leaving DebugReset, Timeout=%1").arg(SCRIPT_WAIT_RESET_MS));
    return result;
}

// All the signs of a stop must hold in the same poll. A queued continue job counts against it,
// since a target that is halted now would run again as soon as that job is handled.
SCRIPT_WAIT_RESULTS ScriptWait_ForTargetStopped(U64 limitMs)
{
    return ScriptWait_Until(
        [] {
            CDevice *device = CDevice::GetExisting();
            if (!device)
                return true;
            if (!device->IsConnected())
                return true;
            // The halt answer never waits for a device pass; the rest are atomics and the job
            // queue's own lock.
            return Device_IsTargetHaltedNoWait(*device) && !device->IsRunning() &&
                   !device->IsSourceStepInProgress() &&
                   device->FindQueuedJob(JT_CONTINUE, JOB_QUEUE_ALL, 0) < 0;
        },
        limitMs);
}

namespace {

constexpr I64 kWaitFailed = -1;

// How the script call of a command waits.
enum WAIT_KINDS : int
{
    WAIT_NONE,
    WAIT_STARTUP,           // the session's start-up; 0 or -1 answered
    WAIT_INITIAL_OP,        // the initial program operation; -1 when it failed
    WAIT_JOBS,              // the jobs the command posted
    WAIT_JOBS_THEN_HALTED,  // those, then the target's halt (not answered)
    WAIT_JOBS_THEN_STOPPED, // those, then the target stopped again; -1 when it did not
    WAIT_DISCONNECTED,      // the connection is gone
    WAIT_BP_WINDOW,         // the breakpoint window's jobs (not answered)
};

// Actions not named here, and outside the breakpoint group, run without any wait.
WAIT_KINDS WaitKindOf(int actionId)
{
    switch (actionId) {
    case ACTION_ID_DEBUG_START:
    case ACTION_ID_DEBUG_CONNECT:
        return WAIT_STARTUP;
    case ACTION_ID_DEBUG_RESET:
    case ACTION_ID_DEBUG_DOWNLOAD:
        return WAIT_INITIAL_OP;
    case ACTION_ID_DEBUG_STOP:
    case ACTION_ID_DEBUG_DISCONNECT:
        return WAIT_DISCONNECTED;
    case ACTION_ID_DEBUG_HALT:
    case ACTION_ID_EXEC_RESET:
        return WAIT_JOBS_THEN_HALTED;
    case ACTION_ID_DEBUG_STEP_INTO:
    case ACTION_ID_DEBUG_STEP_OVER:
    case ACTION_ID_DEBUG_STEP_OUT:
    case ACTION_ID_DEBUG_RUN_TO:
        return WAIT_JOBS_THEN_STOPPED;
    case ACTION_ID_DEBUG_CONTINUE:
    case ACTION_ID_DEBUG_SET_NEXT_PC:
    case ACTION_ID_DEBUG_SET_NEXT_STATEMENT:
    case ACTION_ID_EXEC_CONNECT:
    case ACTION_ID_EXEC_DOWNLOAD:
    case ACTION_ID_EXEC_COMMAND:
        return WAIT_JOBS;
    default:
        break;
    }
    // Relies on the breakpoint group's ids lying between its first and last id; the edit action is
    // left out and does not wait.
    if (actionId >= ACTION_ID_BREAK_GROUP_FIRST && actionId <= ACTION_ID_BREAK_GROUP_LAST &&
        actionId != ACTION_ID_BREAK_GROUP_EDIT)
        return WAIT_BP_WINDOW;
    return WAIT_NONE;
}

} // namespace

// Runs the command once and turns a failed wait into -1 only for the kinds whose outcome a script
// must know; the others return the command's own result.
I64 ScriptWait_RunCommand(int actionId, const std::function<I64()> &run)
{
    const WAIT_KINDS kind = WaitKindOf(actionId);
    if (kind == WAIT_NONE)
        return run();
    // The collection spans the run alone, so jobs posted by events during the later wait are not
    // added to this command's list.
    const size_t mark = ScriptWait_BeginCollect();
    const I64 result = run();
    const std::vector<DEVICE_JOB_TICKET> jobs = ScriptWait_EndCollect(mark);
    switch (kind) {
    case WAIT_STARTUP:
        if (result < 0)
            return result;
        // Success is answered as 0, whatever non-negative value the command gave.
        return ScriptWait_ForStartupCompletion() == SCRIPT_WAIT_MET ? 0 : kWaitFailed;
    case WAIT_INITIAL_OP:
        // A refused call started nothing to wait for.
        if (result < 0)
            return result;
        return ScriptWait_ForInitialProgramOperation() == SCRIPT_WAIT_MET ? result : kWaitFailed;
    case WAIT_DISCONNECTED:
        // The outcome is dropped: the script gets the command's result even if the connection
        // outlasts the limit.
        ScriptWait_Until(
            [] {
                CDevice *device = CDevice::GetExisting();
                return !device || !device->IsConnected();
            },
            static_cast<U64>(GetJobTimeout(JT_DISCONNECT) > 0 ? GetJobTimeout(JT_DISCONNECT)
                                                              : int(SCRIPT_WAIT_JOB_DEFAULT_MS)));
        return result;
    case WAIT_JOBS:
        ScriptWait_ForJobs(jobs);
        return result;
    case WAIT_JOBS_THEN_HALTED:
        ScriptWait_ForJobs(jobs);
        ScriptWait_ForTargetHalted();
        return result;
    case WAIT_JOBS_THEN_STOPPED: {
        // A refused command started nothing that could stop.
        if (result < 0 || jobs.empty())
            return result;
        // The jobs come first: before a step has run, the target is still halted from earlier and
        // would pass for stopped.
        SCRIPT_WAIT_RESULTS waited = ScriptWait_ForJobs(jobs);
        if (waited == SCRIPT_WAIT_MET)
            waited = ScriptWait_ForTargetStopped(SCRIPT_WAIT_STOP_MS);
        if (waited == SCRIPT_WAIT_MET)
            return result;
        // A time-out is told apart from a wait cut short by closing or by the script being
        // stopped.
        const QString error =
            waited == SCRIPT_WAIT_TIMED_OUT
                ? QStringLiteral("Target did not stop within %1 ms").arg(SCRIPT_WAIT_STOP_MS)
                : QStringLiteral("Wait for the target to stop was ended");
        ACTION_SetError(actionId, error);
        LOG_Error(QStringLiteral("%1: %2").arg(ACTION_FormatCall(actionId), error));
        return kWaitFailed;
    }
    case WAIT_BP_WINDOW:
        ScriptWait_ForBreakpointWindow();
        return result;
    // Already answered before the collection was opened.
    case WAIT_NONE:
        break;
    }
    return result;
}
