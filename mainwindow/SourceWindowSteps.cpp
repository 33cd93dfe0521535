// The source window's line steps as the step commands reach them. The window is looked up at
// every call, so the service outlives windows that come and go.
#include "mainwindow/SourceWindowSteps.h"

#include "mainwindow/commands/RunControlCommands.h"
#include "views/source/SourceWindow.h"

namespace {

bool SourceWindowChoosesInstructions(U64 pc)
{
    const CSourceWindow *window = CSourceWindow::FindInstance();
    return window && window->ChoosesInstructionStepsAt(pc);
}

int SourceStepInto(DEVICE_JOB_TICKET *ticket)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    return window ? window->StepIntoAsync(ticket) : -1;
}

int SourceStepOver(DEVICE_JOB_TICKET *ticket)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    return window ? window->StepOverAsync(ticket) : -1;
}

int SourceStepOut(DEVICE_JOB_TICKET *ticket)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    return window ? window->StepOutAsync(ticket) : -1;
}

const SOURCE_STEP_SERVICE kSourceSteps = {SourceWindowChoosesInstructions, SourceStepInto, SourceStepOver,
                                          SourceStepOut};

} // namespace

const SOURCE_STEP_SERVICE *SourceWindowSteps_GetService()
{
    return &kSourceSteps;
}

void SourceWindowSteps_Register()
{
    RunControl_SetSourceStepService(&kSourceSteps);
}
