#pragma once

#include <QString>

class CDockWindow;
class CWindow;
class QAction;
class QWidget;
struct MainWindowForm;

// The debug windows of the main window, in the order they are made. The order is also the
// order of the main window's window list, which broadcasts and the focus cycle follow.
enum DEBUG_WINDOW_KINDS : int
{
    DEBUG_WINDOW_CALL_STACK,
    DEBUG_WINDOW_REGISTERS,
    DEBUG_WINDOW_SOURCE_FILES,
    DEBUG_WINDOW_DISASSEMBLY,
    DEBUG_WINDOW_SOURCE,
    DEBUG_WINDOW_BREAKPOINTS,
    DEBUG_WINDOW_MEMORY,
    DEBUG_WINDOW_GLOBALS,
    DEBUG_WINDOW_LOCALS,
    DEBUG_WINDOW_WATCH,
    DEBUG_WINDOW_FUNCTIONS,
    DEBUG_WINDOW_CALL_GRAPH,
    DEBUG_WINDOW_MEMORY_USAGE,
    DEBUG_WINDOW_CODE_PROFILE,
    DEBUG_WINDOW_INST_TRACE,
    DEBUG_WINDOW_TERMINAL,
    DEBUG_WINDOW_DATA_SAMPLING,
    DEBUG_WINDOW_POWER_SAMPLING,
    DEBUG_WINDOW_TIMELINE,
    DEBUG_WINDOW_FIND_RESULTS,
    DEBUG_WINDOW_CONSOLE,
    DEBUG_WINDOW_RTOS,
    DEBUG_WINDOW_KIND_COUNT,
};

// Where a kind's window lives.
enum DEBUG_WINDOW_PLACES : int
{
    DEBUG_WINDOW_IN_FORM_DOCK, // the form's dock of the kind; one window
    DEBUG_WINDOW_IN_NEW_DOCK,  // a dock of its own per window; several windows ("Memory 2")
    DEBUG_WINDOW_CENTRAL,      // the main window's central area; one window
};

// A range of user-action rows, first to last id.
struct ACTION_ID_RANGE
{
    int First;
    int Last;
};

struct DEBUG_WINDOW_SPEC
{
    DEBUG_WINDOW_KINDS Kind;
    const char *ClassName; // the class the full window will have
    const char *Name;      // the window's and its dock's name; the base name of a several-window kind
    DEBUG_WINDOW_PLACES Place;
    CDockWindow *MainWindowForm::*Dock;   // the form dock; null unless in a form dock
    QAction *MainWindowForm::*ShowAction; // the View-menu action; null for none
    // The rows of the user-action table the window's own actions serve (its context menu
    // and its keys), up to three ranges; unused ranges are {0, -1}.
    ACTION_ID_RANGE Rows[3];
};

const DEBUG_WINDOW_SPEC &DebugWindows_GetSpec(DEBUG_WINDOW_KINDS kind);
// The name of the window at 1-based `position` of a several-window kind ("Memory 2").
QString DebugWindows_GetInstanceName(DEBUG_WINDOW_KINDS kind, int position);

// Makes a window of a kind with `parent` (its dock, or the main window for the central
// one); null when it cannot be made. A window of a several-window kind takes its name from
// the parent's object name.
typedef CWindow *(*DEBUG_WINDOW_FACTORY)(DEBUG_WINDOW_KINDS kind, QWidget *parent);
// The factory the main window makes its debug windows with. Without one (the default) the
// main window makes none and keeps the form's docks as they are; the program installs
// DebugWindows_CreateWindow at start-up. GUI thread.
void DebugWindows_SetFactory(DEBUG_WINDOW_FACTORY factory);
DEBUG_WINDOW_FACTORY DebugWindows_GetFactory();
// The program's factory: the windows that exist (the console, the kinds registered with
// DebugWindows_SetKindFactory), placeholders for the rest.
CWindow *DebugWindows_CreateWindow(DEBUG_WINDOW_KINDS kind, QWidget *parent);
// Registers the maker of one kind's window for DebugWindows_CreateWindow (null: a placeholder
// again). The layers above the main window register theirs at start-up. GUI thread.
void DebugWindows_SetKindFactory(DEBUG_WINDOW_KINDS kind, DEBUG_WINDOW_FACTORY factory);

// The factory of a window there is one of in the process (the breakpoint window, which the break
// commands may have made first; the memory-usage window, which a memory-map command may have made
// first): the one there is, moved into the dock, else a new one.
template <class WINDOW> CWindow *CreateProcessWideWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    WINDOW *window = WINDOW::FindInstance();
    if (!window)
        return new WINDOW(parent);
    window->setParent(parent);
    return window;
}
