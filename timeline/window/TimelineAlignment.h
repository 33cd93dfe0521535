#pragma once

// Where the three timeline panes sit on their shared time axis, and which addresses the Code pane
// marks as task switches.
//
// Alignment: each pane's samples carry times relative to its own oldest sample. The newest Data
// sample, the newest Power sample and the newest traced instruction are placed at one time T
// (0 for the time origin "CPU Halt", the newest sample time or the run time for "Program Start");
// the Data and Power panes then move by their user offsets (their view states' SourceShift).
// Nothing is cached: every query runs the whole alignment.
//
// Task switches: the project's context-switch symbols (numbers or expressions), else what the OS
// plug-in answers. Every list is clamped to the room of the record it fills.
//
// GUI thread only; the module state (run time, time origin source) is touched only there.

#include "foundation/Types.h"
#include "timeline/window/TimelineServices.h"
#include "trace/calls/CallLevels.h"

// The time origins of PREF_TIMELINE_TIME_ORIGIN.
enum TIMELINE_TIME_ORIGIN : int
{
    TIMELINE_ORIGIN_CPU_HALT = 0,
    TIMELINE_ORIGIN_PROGRAM_START = 1,
};

// Addresses a native OS plug-in can report in its record.
constexpr U32 TIMELINE_NATIVE_SWITCH_ADDRS = 19;

struct TIMELINE_ALIGNMENT
{
    I64 Start[PLOT_PANE_COUNT] = {}; // Data, Power, Code
    I64 End[PLOT_PANE_COUNT] = {};
    U64 PaneOffset[PLOT_PANE_COUNT] = {}; // the pane's start minus the earliest start
    I64 EarliestStart = 0;
    I64 LatestEnd = 0;
    I64 NewestSampleTime = 0; // M: the later of the newest Data and Power sample times
};

// What the alignment reads; the window fills it at construction, tests set their own.
struct TIMELINE_ALIGNMENT_INPUTS
{
    // The view states whose SourceShift is the Data and Power user offset (null: no offset).
    const PLOT_VIEW_STATE *DataView = nullptr;
    const PLOT_VIEW_STATE *PowerView = nullptr;
    // The value range of a pane's visible curves or call levels over [from, to]; null: 0 to 1.
    void (*ValueRange)(int pane, I64 from, I64 to, double *min, double *max) = nullptr;
};
void Timeline_SetAlignmentInputs(const TIMELINE_ALIGNMENT_INPUTS &inputs);

// Target run time since the last reset, in milliseconds (the periodic update keeps it).
void Timeline_SetRunTimeMs(U64 milliseconds);
U64 Timeline_GetRunTimeMs();

// The time span of the trace's newest block in picoseconds.
I64 Timeline_GetTraceDuration();
// The alignment with explicit user offsets (Data, Power); publishes the pane starts to the
// sampling windows and M to the trace store's time conversion.
TIMELINE_ALIGNMENT Timeline_AlignPanes(const I64 userOffset[2]);
// The alignment with the view states' user offsets; only the published offsets matter.
void Timeline_UpdatePaneOffsets();
// The range function of a pane (0 Data, 1 Power, 2 Code); see TIMELINE_RANGE_FN.
void Timeline_GetViewRange(int pane, I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset);
void DataPane_GetViewRange(I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset);
void PowerPane_GetViewRange(I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset);
void CodePane_GetViewRange(I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset);

// Fills the task-switch record (the call-level analysis' callback): symbols first, the OS plug-in
// when they give nothing. A null record is ignored.
void Timeline_GetContextSwitchAddrs(CONTEXT_SWITCH_ADDRS *record);
// The project's context-switch symbols: a C number goes to aAddr, an expression's address to
// aFuncAddr for a function and to aAddr otherwise; at most CONTEXT_SWITCH_MAX_ADDRS each.
void Timeline_GetContextSwitchSymbolAddrs(CONTEXT_SWITCH_ADDRS *record);
// The OS plug-in's addresses into aFuncAddr: the native library's (at most 19), else the OS
// script's getContextSwitchAddrs (at most CONTEXT_SWITCH_MAX_ADDRS).
void Timeline_GetPluginContextSwitchAddrs(CONTEXT_SWITCH_ADDRS *record);
