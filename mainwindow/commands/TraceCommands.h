#pragma once

// The trace-point commands of the main window: set, clear, enable and disable one tracepoint,
// and clear them all. The handlers are slots of CMainWindow (TraceCommands.cpp); the breakpoint
// window keeps the list and posts the device jobs, and its list follows the device's report.
// GUI thread only.

// Command ids of the trace-point rows in the user-action table.
enum TRACE_COMMAND_IDS : int
{
    ACTION_ID_TRACE_SET_POINT = 177,
    ACTION_ID_TRACE_CLEAR_POINT = 178,
    ACTION_ID_TRACE_ENABLE_POINT = 179,
    ACTION_ID_TRACE_DISABLE_POINT = 180,
    ACTION_ID_TRACE_CLEAR_ALL_POINTS = 181,
    ACTION_ID_TRACE_RESET = 182,
};

// Empties the instruction trace (store, time references and window). The trace window
// registers it; until then Trace.Reset fails with an error. Null removes it.
typedef void (*TRACE_RESET_FN)();
void TraceCommands_SetTraceResetter(TRACE_RESET_FN resetter);
