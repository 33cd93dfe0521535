#pragma once

// The waits of project-script calls: a script runs its commands one after another and expects
// each command's effect to be in place when the next one starts, while most commands only post
// device jobs. The script API ends such calls with a wait here.
//
// Every wait measures its limit on Clock_NowMs (tests step it with Clock_SetSource), pumps the
// GUI thread's events except user input in short slices that sleep until an event or the
// slice's end (never a spin), and ends with failure once the main window closes or the
// script that waits is stopped. A wait never
// dispatches device events itself: the event worker does, so a wait inside a listener cannot
// reorder the reports.
//
// GUI thread only.

#include "device/Device.h"
#include "foundation/Types.h"

#include <functional>
#include <vector>

enum SCRIPT_WAIT_RESULTS : int
{
    SCRIPT_WAIT_MET = 0,
    SCRIPT_WAIT_TIMED_OUT = -1,
    SCRIPT_WAIT_CLOSING = -2, // the main window closes: every wait fails
    SCRIPT_WAIT_STOPPED = -3, // the script call that waits was asked to stop
};

// Limits of the waits, in milliseconds.
enum : U64
{
    SCRIPT_WAIT_SLICE_MS = 10,          // longest sleep between two checks
    SCRIPT_WAIT_HALT_MS = 100,          // the target halts after a halt job
    SCRIPT_WAIT_RESET_MS = 60000,       // the initial program operation after a reset
    SCRIPT_WAIT_STARTUP_MS = 120000,    // a debug session's start-up
    SCRIPT_WAIT_JOB_DEFAULT_MS = 30000, // a job type without a time-out of its own
    SCRIPT_WAIT_BP_WINDOW_MS = 5000,    // the breakpoint window's jobs after a Break command
    SCRIPT_WAIT_STOP_MS = 60000,        // a step or run-to that runs until the target stops again
};

// Pumps until `met` answers true (checked first, so a met condition returns at once without
// pumping), `limitMs` have passed on Clock_NowMs, the main window closes, or the script call
// that waits is asked to stop.
SCRIPT_WAIT_RESULTS ScriptWait_Until(const std::function<bool()> &met, U64 limitMs);

// The main window's closing flag: set when it closes, cleared when one is created.
void ScriptWait_SetMainWindowClosing(bool closing);
bool ScriptWait_IsMainWindowClosing();

// Whether the main window's session road is connecting (a start is under way before the
// device has a connect job or a connection); the main window registers it.
typedef bool (*SCRIPT_WAIT_ROAD_QUERY)();
void ScriptWait_SetRoadConnectingQuery(SCRIPT_WAIT_ROAD_QUERY query);
// Whether the breakpoint window is updating (its IsUpdating: breakpoint jobs it counted are not
// processed yet); the main window registers it. Without one nothing is updating.
void ScriptWait_SetBreakpointsUpdatingQuery(SCRIPT_WAIT_ROAD_QUERY query);

// ---- The jobs a command posted

// Commands note the jobs they post; a script call collects the notes of its own command
// between Begin (which answers a mark) and End (which answers the jobs noted since the mark).
// Without a collection the notes are dropped. Nested calls collect their own.
void ScriptWait_NotePostedJob(const DEVICE_JOB_TICKET &ticket);
size_t ScriptWait_BeginCollect();
std::vector<DEVICE_JOB_TICKET> ScriptWait_EndCollect(size_t mark);

// Waits until the job is settled: run or withdrawn, and its report (when it has one) handed to
// every listener. Also right when the device thread took the job before the wait began. Called
// inside a listener, it waits until the job has run: the report comes after that listener.
SCRIPT_WAIT_RESULTS ScriptWait_ForJob(const DEVICE_JOB_TICKET &ticket);
// Each job in turn; the first failure ends it.
SCRIPT_WAIT_RESULTS ScriptWait_ForJobs(const std::vector<DEVICE_JOB_TICKET> &tickets);

// ---- Session waits

// True once the target is halted or not connected; false after 100 ms or when closing.
bool ScriptWait_ForTargetHalted();
// True once the breakpoint window is not updating; false after 5000 ms or when closing. The
// script calls of the Break commands (all but Break.Edit) end with it.
bool ScriptWait_ForBreakpointWindow();
// Whether a debug session's start-up is under way: the device thread runs, and the road is
// connecting, a connect job is queued, or the target is connected while the initial program
// operation is not complete yet.
bool ScriptWait_IsStartupInProgress();
// SCRIPT_WAIT_MET once no start-up is under way; SCRIPT_WAIT_TIMED_OUT after 120 s;
// SCRIPT_WAIT_CLOSING when the main window closes first.
SCRIPT_WAIT_RESULTS ScriptWait_ForStartupCompletion();
// After a reset: until the initial program operation is complete. SCRIPT_WAIT_TIMED_OUT after
// 60 s, SCRIPT_WAIT_CLOSING when the main window closes first.
SCRIPT_WAIT_RESULTS ScriptWait_ForInitialProgramOperation();
// Until the target is stopped again: halted with no source step under way and no resume
// queued, or not connected. SCRIPT_WAIT_TIMED_OUT after `limitMs`.
SCRIPT_WAIT_RESULTS ScriptWait_ForTargetStopped(U64 limitMs);

// ---- Script calls of commands

// Runs a script call of a command (`run` answers the action's result) and waits as the command
// needs, so that its effect is in place when the script goes on: the session start-up for
// Debug.Start and Debug.Connect (whose answer is then 0, or -1 when the wait failed), the
// initial program operation for Debug.Reset and Debug.Download (-1 when it failed), the jobs
// the command posted for the other run-control and Exec commands, then the target's halt for
// Debug.Halt and Exec.Reset. The steps and Debug.RunTo end only once the target has stopped
// again (a step that runs over a call or out of a function stops later than its job ends);
// when it has not stopped within SCRIPT_WAIT_STOP_MS the answer is -1 and the command carries
// the error. Other commands run without a wait.
I64 ScriptWait_RunCommand(int actionId, const std::function<I64()> &run);
