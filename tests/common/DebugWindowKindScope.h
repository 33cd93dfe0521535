#pragma once

// The main window builds a kind's real window while this lives (the kind's factory is set before
// the main window is made, so a fixture holds it as a member); afterwards a single-instance
// window is destroyed and the kind has no factory again.

#include "mainwindow/DebugWindowFactory.h"

class CDebugWindowKindScope
{
public:
    typedef void (*DESTROY_INSTANCE)();
    CDebugWindowKindScope(DEBUG_WINDOW_KINDS kind, DEBUG_WINDOW_FACTORY factory,
                          DESTROY_INSTANCE destroy = nullptr)
        : m_Kind(kind), m_Destroy(destroy)
    {
        DebugWindows_SetKindFactory(kind, factory);
    }
    ~CDebugWindowKindScope()
    {
        if (m_Destroy)
            m_Destroy();
        DebugWindows_SetKindFactory(m_Kind, nullptr);
    }
    CDebugWindowKindScope(const CDebugWindowKindScope &) = delete;
    CDebugWindowKindScope &operator=(const CDebugWindowKindScope &) = delete;

private:
    DEBUG_WINDOW_KINDS m_Kind;
    DESTROY_INSTANCE m_Destroy;
};
