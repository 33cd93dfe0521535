#pragma once

// What the run-control commands of the main window (Debug.Halt, Continue, the steps, RunTo,
// SetNextPC, Reset, Download and the mode commands) need from outside the main window, and the
// pieces of them that tests and the script waits look at. The handlers themselves are slots of
// CMainWindow (RunControlCommands.cpp). GUI thread only.

#include "foundation/Types.h"

struct DEVICE_JOB_TICKET;
class CWindow;

// What a step command does is decided here, the same for a key, a menu, the console and a
// script, from the program model and the PC, never from which window happens to hold the PC:
// - instruction steps where the user chose them: the disassembly window is the active code
//   window (the user focused it), or the source window says the user chose them there
//   (ChoosesInstructionsAt: the PC on an instruction row of a line the user expanded, stepped
//   through the window's own posts below);
// - else source-line steps (the device's step into, over and out) where the PC has a source line;
// - else instruction steps.
// The source window registers this service at start-up; until then the commands step machine
// instructions.
struct SOURCE_STEP_SERVICE
{
    bool (*ChoosesInstructionsAt)(U64 pc);
    // The window's own steps where it chose instructions: 0 when a step was posted; the ticket of
    // its job goes to `ticket`, so that the next step key waits for it.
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

// Whether the disassembly window is active because a halt made it so (a breakpoint inside a line,
// a PC without a line), not because the user chose it: such an activation chooses no instruction
// steps. Set by the main window when it activates the disassembly at a halt; cleared when the
// main window activates the source window or the user clicks into the disassembly. GUI thread.
void RunControl_NoteDisassemblyActivatedByHalt(bool byHalt);
// Whether a step command at `pc` steps machine instructions (the user's choice of the
// disassembly window, or no line there) rather than source lines.
bool RunControl_StepsInstructionsAt(U64 pc, const CWindow *disassembly);
