#pragma once

// Registers the source window's line steps with the step commands while this lives, as the
// program's start-up does; without it F10, F11 and Shift+F11 step machine instructions even
// where the source window has the focus. Restores the previous service afterwards.

#include "mainwindow/SourceWindowSteps.h"
#include "mainwindow/commands/RunControlCommands.h"

class CSourceStepServiceScope
{
public:
    CSourceStepServiceScope() : m_Previous(RunControl_GetSourceStepService())
    {
        SourceWindowSteps_Register();
    }
    ~CSourceStepServiceScope() { RunControl_SetSourceStepService(m_Previous); }
    CSourceStepServiceScope(const CSourceStepServiceScope &) = delete;
    CSourceStepServiceScope &operator=(const CSourceStepServiceScope &) = delete;

private:
    const SOURCE_STEP_SERVICE *m_Previous;
};
