#pragma once

// A breakpoint window shown and focused over a device table: the device carries out the posted
// jobs when asked and the window hears of them. Everything goes with the object.

#include "gui/TreeView.h"
#include "views/breakpoints/BreakpointWindow.h"

#include "FakeBreakpointDevice.h"
#include "common/WindowWaits.h"

#include <QTest>

class CFocusedWindow
{
public:
    CFocusedWindow()
    {
        Window.show();
        Window.activateWindow();
        (void)WaitForWindowExposed(&Window);
        Window.GetView()->setFocus();
    }
    // The device carries out the posted jobs and the window hears of them.
    QList<POSTED_JOB> Process()
    {
        const QList<POSTED_JOB> jobs =
            Device.ProcessAll([this](const DEVICE_JOB *job) { Window.GetBook().OnJobProcessed(job); });
        Window.RefreshAll();
        return jobs;
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Window.GetView(), Qt::Key(key), modifiers);
    }

    CFakeBreakpointDevice Device;
    CBreakpointWindow Window;
};
