#pragma once

// The main window builds its breakpoint window while this lives (the kind's factory is set
// before the main window is made, so a fixture holds it as a member); afterwards the window is
// destroyed and the kind has no factory again.

#include "mainwindow/DebugWindowFactory.h"
#include "views/breakpoints/BreakpointWindow.h"

class CBreakpointWindowKind
{
public:
    CBreakpointWindowKind() { DebugWindows_SetKindFactory(DEBUG_WINDOW_BREAKPOINTS, Make); }
    ~CBreakpointWindowKind()
    {
        CBreakpointWindow::DestroyInstance();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_BREAKPOINTS, nullptr);
    }
    CBreakpointWindowKind(const CBreakpointWindowKind &) = delete;
    CBreakpointWindowKind &operator=(const CBreakpointWindowKind &) = delete;

private:
    static CWindow *Make(DEBUG_WINDOW_KINDS, QWidget *parent) { return new CBreakpointWindow(parent); }
};
