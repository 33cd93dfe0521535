#pragma once

#include "mainwindow/DebugWindowFactory.h"
#include "mainwindow/MainWindowFixture.h"

#include "common/WindowWaits.h"
#include "gui/DockWindow.h"

#include <QSignalSpy>
#include <QTest>

// Installs a debug-window factory for the life of the scope and puts the previous one back.
class CDebugWindowFactoryScope
{
public:
    explicit CDebugWindowFactoryScope(DEBUG_WINDOW_FACTORY factory) : m_Previous(DebugWindows_GetFactory())
    {
        DebugWindows_SetFactory(factory);
    }
    ~CDebugWindowFactoryScope() { DebugWindows_SetFactory(m_Previous); }
    CDebugWindowFactoryScope(const CDebugWindowFactoryScope &) = delete;
    CDebugWindowFactoryScope &operator=(const CDebugWindowFactoryScope &) = delete;

private:
    DEBUG_WINDOW_FACTORY m_Previous;
};

// Shows the main window and waits until it has connected its windows at the first showing,
// which it announces once.
inline void ShowMainWindowAndWaitForInit(CMainWindow *window)
{
    QSignalSpy init(window, &CMainWindow::InitComplete);
    window->show();
    ASSERT_TRUE(WaitForWindowExposed(window));
    if (init.isEmpty()) {
        ASSERT_TRUE(init.wait(5000));
    }
    EXPECT_EQ(init.count(), 1);
}

// Shown and in front of its tab stack: some of its dock is on the screen (a window covered by
// its own widgets keeps no visible region of its own).
inline bool IsWindowShownInFront(const CWindow *window)
{
    const CDockWindow *dock = window ? window->GetDock() : nullptr;
    return dock && dock->isVisible() && !dock->visibleRegion().isEmpty();
}

// The window of the main window's list with that name; null when none.
inline CWindow *FindListedWindow(const CMainWindow *mainWindow, const QString &name)
{
    for (CWindow *window : mainWindow->GetWindows()) {
        if (window && window->GetName() == name)
            return window;
    }
    return nullptr;
}

// A main window with the program's debug windows (the factory is installed before the
// fixture builds the window).
class DebugWindowsFixture : public MainWindowFixture
{
protected:
    void ShowAndWaitForInit() { ShowMainWindowAndWaitForInit(m_Window.get()); }
    // The dock a window lives in.
    static CDockWindow *DockOf(const CWindow *window) { return window ? window->GetDock() : nullptr; }
    // Runs the deferred deletions of removed windows.
    static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    CDebugWindowFactoryScope m_Factory{DebugWindows_CreateWindow};
};
