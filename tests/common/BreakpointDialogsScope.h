#pragma once

#include "views/breakpoints/BreakpointWindow.h"

// Puts stand-ins (or none) in place of the breakpoint window's dialogs for one test and brings
// the real ones back afterwards, so that no later test opens a modal dialog nobody answers.
class CBreakpointDialogsScope
{
public:
    explicit CBreakpointDialogsScope(const CBreakpointWindow::DIALOGS &dialogs = {})
        : m_Saved(CBreakpointWindow::GetDialogs())
    {
        CBreakpointWindow::SetDialogs(dialogs);
    }
    ~CBreakpointDialogsScope() { CBreakpointWindow::SetDialogs(m_Saved); }
    CBreakpointDialogsScope(const CBreakpointDialogsScope &) = delete;
    CBreakpointDialogsScope &operator=(const CBreakpointDialogsScope &) = delete;

private:
    CBreakpointWindow::DIALOGS m_Saved;
};
