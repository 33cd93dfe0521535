/*
 * Holds the fixed table that describes the debug window kinds, and the factory that makes their
 * windows. Two pieces of state are kept apart: the one factory installed for the main window, and
 * an optional maker per kind. DebugWindows_CreateWindow consults the makers first, then treats the
 * console specially, and falls back to a placeholder built from the kind's table row. A maker
 * therefore has to be registered before the window of its kind is made; later registrations do not
 * touch existing windows.
 */
#include "mainwindow/DebugWindowFactory.h"

#include "commands/console/ConsoleWindow.h"
#include "mainwindow/MainWindowForm.h"
#include "mainwindow/PlaceholderWindow.h"

#include <QWidget>

namespace {

using F = MainWindowForm;

// Rows of the windows' own actions (the GUI-only ranges of the user-action table, and the
// commands a window carries out itself).
constexpr ACTION_ID_RANGE NO_ROWS = {0, -1};
// Both ends are included, so 247 to 252 covers six rows. NO_ROWS has its last id below its first,
// so a loop from First to Last runs zero times.
constexpr ACTION_ID_RANGE PROFILE_COVERAGE_ROWS = {247, 252};
constexpr ACTION_ID_RANGE TERMINAL_ROWS = {253, 258};
constexpr ACTION_ID_RANGE WATCH_ROWS = {263, 265};
// Shared by the registers, global data, local data and watch windows, so a change here reaches all
// four.
constexpr ACTION_ID_RANGE DATA_WINDOW_ROWS = {266, 276};
constexpr ACTION_ID_RANGE SOURCE_ROWS = {277, 301};
constexpr ACTION_ID_RANGE DISASSEMBLY_ROWS = {302, 317};
constexpr ACTION_ID_RANGE CALL_GRAPH_ROWS = {318, 322};
constexpr ACTION_ID_RANGE INST_TRACE_ROWS = {323, 335};
constexpr ACTION_ID_RANGE DATA_SAMPLING_ROWS = {336, 338};
constexpr ACTION_ID_RANGE CODE_PROFILE_ROWS = {339, 352};
constexpr ACTION_ID_RANGE CALL_STACK_ROWS = {355, 358};
constexpr ACTION_ID_RANGE BREAKPOINT_ROWS = {359, 386};
constexpr ACTION_ID_RANGE FIND_RESULTS_ROWS = {387, 389};
constexpr ACTION_ID_RANGE SYMBOL_WINDOW_ROWS = {390, 392};
// A single row: the first and last id are the same.
constexpr ACTION_ID_RANGE SOURCE_FILES_ROWS = {393, 393};
constexpr ACTION_ID_RANGE MEMORY_USAGE_ROWS = {394, 398};

// DebugWindows_GetSpec indexes this table with the kind, so the rows must stand in the order of
// DEBUG_WINDOW_KINDS; a row out of place would give one window another's name and dock. The array
// size rejects surplus rows at compile time, but a missing row just leaves a zeroed entry at the
// end. Dock and action are pointers to members of MainWindowForm, so the table needs no form
// object until someone applies them to one.
const DEBUG_WINDOW_SPEC SPECS[DEBUG_WINDOW_KIND_COUNT] = {
    {DEBUG_WINDOW_CALL_STACK,
     "CCallStackWindow",
     "Call Stack",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetCallStack,
     &F::actionWindowShowCallStack,
     {CALL_STACK_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_REGISTERS,
     "CRegisterWindow",
     "Registers",
     DEBUG_WINDOW_IN_NEW_DOCK,
     nullptr,
     nullptr,
     {DATA_WINDOW_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_SOURCE_FILES,
     "CSourceFilesWindow",
     "Source Files",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetSrcFiles,
     &F::actionWindowShowSrcFiles,
     {SOURCE_FILES_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_DISASSEMBLY,
     "CDisassemblyWindow",
     "Disassembly",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetDisassembly,
     &F::actionWindowShowDisassembly,
     {DISASSEMBLY_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_SOURCE,
     "CSourceWindow",
     "Source",
     DEBUG_WINDOW_CENTRAL,
     nullptr,
     nullptr,
     {SOURCE_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_BREAKPOINTS,
     "CBreakpointWindow",
     "Break & Tracepoints",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetBreakpoints,
     &F::actionWindowShowBreakpoints,
     {BREAKPOINT_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_MEMORY,
     "CMemoryWindow",
     "Memory",
     DEBUG_WINDOW_IN_NEW_DOCK,
     nullptr,
     nullptr,
     {NO_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_GLOBALS,
     "CGlobalsWindow",
     "Global Data",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetGlobals,
     &F::actionWindowShowGlobalData,
     {SYMBOL_WINDOW_ROWS, DATA_WINDOW_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_LOCALS,
     "CLocalsWindow",
     "Local Data",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetLocals,
     &F::actionWindowShowLocalData,
     {SYMBOL_WINDOW_ROWS, DATA_WINDOW_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_WATCH,
     "CWatchWindow",
     "Watched Data",
     DEBUG_WINDOW_IN_NEW_DOCK,
     nullptr,
     nullptr,
     {WATCH_ROWS, SYMBOL_WINDOW_ROWS, DATA_WINDOW_ROWS}},
    {DEBUG_WINDOW_FUNCTIONS,
     "CFunctionsWindow",
     "Functions",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetFunctions,
     &F::actionWindowShowFunctions,
     {SYMBOL_WINDOW_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_CALL_GRAPH,
     "CCallGraphWindow",
     "Call Graph",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetCallGraph,
     &F::actionWindowShowCallGraph,
     {CALL_GRAPH_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_MEMORY_USAGE,
     "CMemoryUsageWindow",
     "Memory Usage",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetMemoryUsage,
     &F::actionWindowShowMemoryUsage,
     {MEMORY_USAGE_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_CODE_PROFILE,
     "CCodeProfileWindow",
     "Code Profile",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetCodeProfile,
     &F::actionWindowShowCodeProfile,
     {CODE_PROFILE_ROWS, PROFILE_COVERAGE_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_INST_TRACE,
     "CInstTraceWindow",
     "Instruction Trace",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetInstrTrace,
     &F::actionWindowShowInstTrace,
     {INST_TRACE_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_TERMINAL,
     "CTerminalWindow",
     "Terminal",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetTerminal,
     &F::actionWindowShowTerminal,
     {TERMINAL_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_DATA_SAMPLING,
     "CDataSamplingWindow",
     "Data Sampling",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetDataGraph,
     &F::actionWindowShowDataGraph,
     {DATA_SAMPLING_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_POWER_SAMPLING,
     "CPowerSamplingWindow",
     "Power Sampling",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetPowerGraph,
     &F::actionWindowShowPowerGraph,
     {NO_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_TIMELINE,
     "CTimelineWindow",
     "Timeline",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetTimeline,
     &F::actionWindowShowTimeline,
     {NO_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_FIND_RESULTS,
     "CFindResultsWindow",
     "Find Results",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetFindResults,
     &F::actionWindowShowFindResults,
     {FIND_RESULTS_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_CONSOLE,
     "CConsoleWindow",
     "Console",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetConsole,
     &F::actionWindowShowConsole,
     {NO_ROWS, NO_ROWS, NO_ROWS}},
    {DEBUG_WINDOW_RTOS,
     "CRTOSWindow",
     "RTOS",
     DEBUG_WINDOW_IN_FORM_DOCK,
     &F::dockWidgetOS,
     &F::actionWindowShowOS,
     {NO_ROWS, NO_ROWS, NO_ROWS}},
};

// Null until a factory is installed. DebugWindows_CreateWindow does not read it, being itself a
// function that can be installed here.
DEBUG_WINDOW_FACTORY installedFactory = nullptr;                  // GUI thread only
// Indexed by kind; a null entry means the built-in choice, the console or a placeholder.
DEBUG_WINDOW_FACTORY kindFactories[DEBUG_WINDOW_KIND_COUNT] = {}; // GUI thread only

} // namespace

// The range check is an assertion, which Qt drops from release builds, so the caller must pass a
// real kind; DEBUG_WINDOW_KIND_COUNT is not one. The reference points into static data and stays
// valid after the call.
const DEBUG_WINDOW_SPEC &DebugWindows_GetSpec(DEBUG_WINDOW_KINDS kind)
{
    Q_ASSERT(kind >= 0 && kind < DEBUG_WINDOW_KIND_COUNT);
    return SPECS[kind];
}

QString DebugWindows_GetInstanceName(DEBUG_WINDOW_KINDS kind, int position)
{
    // The position is appended as given: DEBUG_WINDOW_WATCH at 2 becomes "Watched Data 2".
    return QStringLiteral("%1 %2").arg(QLatin1String(DebugWindows_GetSpec(kind).Name)).arg(position);
}

void DebugWindows_SetFactory(DEBUG_WINDOW_FACTORY factory)
{
    installedFactory = factory;
}

DEBUG_WINDOW_FACTORY DebugWindows_GetFactory()
{
    return installedFactory;
}

void DebugWindows_SetKindFactory(DEBUG_WINDOW_KINDS kind, DEBUG_WINDOW_FACTORY factory)
{
    // A kind out of range is ignored without notice, which keeps the write inside the array. A
    // second registration for a kind replaces the first.
    if (kind >= 0 && kind < DEBUG_WINDOW_KIND_COUNT)
        kindFactories[kind] = factory;
}

CWindow *DebugWindows_CreateWindow(DEBUG_WINDOW_KINDS kind, QWidget *parent)
{
    // This check must stay first: the kind indexes the makers below and the table in
    // DebugWindows_GetSpec.
    if (kind < 0 || kind >= DEBUG_WINDOW_KIND_COUNT)
        return nullptr;
    // Tested before the console branch, so a maker registered for the console replaces the
    // handling below.
    if (kindFactories[kind])
        return kindFactories[kind](kind, parent);
    if (kind == DEBUG_WINDOW_CONSOLE) {
        // One console in the process: an existing one moves into the dock.
        CConsoleWindow *console = CConsoleWindow::GetConsole();
        if (!console) {
            // GetInstance is called for its effect with this parent; the window to return is then
            // read back through GetConsole.
            CConsoleWindow::GetInstance(parent);
            return CConsoleWindow::GetConsole();
        }
        // Qt hides a widget when its parent changes, so a console moved here has to be shown again
        // afterwards.
        console->setParent(parent);
        return console;
    }
    return new CPlaceholderWindow(parent, DebugWindows_GetSpec(kind));
}
