#pragma once

// What the run-control commands of the main window (Debug.Halt, Continue, the steps, RunTo,
// SetNextPC, Reset, Download and the mode commands) need from outside the main window, and the
// pieces of them that tests and the script waits look at. The handlers themselves are slots of
// CMainWindow (RunControlCommands.cpp). GUI thread only.

#include "foundation/Types.h"

struct DEVICE_JOB_TICKET;

// The source window's stepping: it steps by source line when it is the active window and the
// PC has a source line there. The source window registers it at start-up; until then (and
// whenever IsActiveAt answers false) the commands step machine instructions.
struct SOURCE_STEP_SERVICE
{
    bool (*IsActiveAt)(U64 pc); // the source window is active and shows a line for `pc`
    // 0 when a step was posted; the ticket of its job goes to `ticket`, so that the next step
    // key waits for it.
    int (*StepIntoAsync)(DEVICE_JOB_TICKET *ticket);
    int (*StepOverAsync)(DEVICE_JOB_TICKET *ticket);
    int (*StepOutAsync)(DEVICE_JOB_TICKET *ticket);
};
// Null: no source window; the service must outlive its registration.
void RunControl_SetSourceStepService(const SOURCE_STEP_SERVICE *service);
const SOURCE_STEP_SERVICE *RunControl_GetSourceStepService();

// Whether a step that a step command posted has not been reported yet. A step key held down
// (auto-repeat) is refused while one is, so that no backlog of steps piles up in the device's
// queue and the target stops once the key is let go.
bool RunControl_IsStepPending();
