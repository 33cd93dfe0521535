#pragma once

// The call-level analysis: from the sequence of executed instruction addresses it rebuilds the
// call structure of the traced code (calls, returns, jumps between functions, exception-handler
// entries and returns, task switches) and records, for every call level (0 = outermost), the
// intervals of trace positions during which one function was active at that level. The
// timeline's Code pane draws them as stacked bars.
//
// C-style module over process-wide state, GUI thread only, no locks. Results are 0 or a count for
// success and CALL_LEVELS_FAILED for failure.
//
// Positions are trace positions (TRACE_POS): the first address fed is position 0 (the current
// PC), each further address one older. The analysis walks backwards in time as the addresses
// arrive (newest first), keeping its whole scan state between calls, so the intervals do not
// depend on how the addresses were split into batches. A level's intervals are kept newest
// first; a parent's interval covers its children's.

#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"
#include "trace/store/InstTrace.h"

#include <QString>

#include <functional>
#include <vector>

enum CALL_LEVELS_STATUS : int
{
    CALL_LEVELS_OK = 0,
    CALL_LEVELS_FAILED = -1,
};

// Function indexes besides the function table's own.
enum : I32
{
    CALL_FUNCTION_OUTSIDE = -1, // code outside every known function
    CALL_FUNCTION_NONE = -2,
};

enum : U32
{
    // Levels 0..254: the span between the outermost and the innermost level never exceeds this.
    CALL_LEVELS_MAX_LEVELS = 255,
    CONTEXT_SWITCH_MAX_ADDRS = 100,
};

// The addresses at which the running task changes; both lists are treated alike.
struct CONTEXT_SWITCH_ADDRS
{
    U32 NumFuncAddrs;                        // entries used in aFuncAddr, 0..100
    U32 NumAddrs;                            // entries used in aAddr, 0..100
    U64 aFuncAddr[CONTEXT_SWITCH_MAX_ADDRS]; // entry addresses of task-switching functions
    U64 aAddr[CONTEXT_SWITCH_MAX_ADDRS];     // other code addresses where the task changes
};
// Fills the task-switch table; asked before each batch while the table is empty.
typedef void (*CALL_LEVELS_SWITCH_FN)(CONTEXT_SWITCH_ADDRS *table);

// One function of the traced program: the addresses [Start, End).
struct CALL_FUNCTION
{
    U32 SymbolIndex = 0; // place in the list the table was built from
    U64 Start = 0;
    U64 End = 0;
    bool Handler = false; // an exception handler: an entry of the vector table
    QString Name;
};

// What the analysis knows of the traced program's code.
struct CALL_LEVELS_CODE
{
    std::vector<CALL_FUNCTION> Functions; // any order; overlaps are cut at the next start
    // The instruction at an address (INST_FLAG_* of the core plug-in interface); false when
    // nothing is known there.
    std::function<bool(U64 address, INST_INFO *info)> AnalyzeInst;
    U32 InstAlignment = 2;
    U32 MaxInstLength = 4;
};

// One interval of a level: Function was active at Level from position Newest back to position
// Oldest, both included (Newest <= Oldest).
struct CALL_INTERVAL
{
    U32 Level = 0; // relative to the outermost level analysed
    I32 Function = CALL_FUNCTION_NONE;
    TRACE_POS Newest;
    TRACE_POS Oldest;
    bool Handler = false; // the function is an exception handler
    bool operator==(const CALL_INTERVAL &) const = default;
};

// The frame depth of the scan, for checks: the current depth and the lowest and highest depth
// holding intervals (relative to the first frame), and the frames below the current one.
struct CALL_LEVELS_DEPTH
{
    I64 Current = 0;
    I64 Lowest = 0;
    I64 Highest = 0;
    U64 SuspendedFrames = 0;
};

// Starts over with a program's code and an optional task-switch callback.
int CallLevels_Init(CALL_LEVELS_CODE code, CALL_LEVELS_SWITCH_FN switchCallback);
// The same from the open program file and the loaded core plug-in: the program's functions, the
// handlers found in the vector table at the lowest code address, the plug-in's instruction
// analysis. CALL_LEVELS_FAILED when no program is open.
int CallLevels_InitFromProgram(CALL_LEVELS_SWITCH_FN switchCallback);
// Frees everything, the code and the callback included.
void CallLevels_Reset();
// Drops the intervals, groups and scan state; keeps the code and the callback.
void CallLevels_Clear();

// Analyses `count` addresses, newest first, continuing the positions fed before. Returns the
// number of positions analysed (all of them), CALL_LEVELS_FAILED without code or for a negative
// count.
I64 CallLevels_AddPositions(I64 count, const U64 *addresses);
// Positions analysed so far; the next address fed gets this position.
I64 CallLevels_GetPositionCount();

// Levels holding intervals (0 when none).
U32 CallLevels_GetLevelCount();
// Intervals of a level; 0 outside the levels.
I64 CallLevels_GetCount(U32 level);
// Interval `index` of a level, 0 = newest; false when out of range.
bool CallLevels_GetInterval(U32 level, I64 index, CALL_INTERVAL *interval);
// The newest interval of a level that begins at or before the position (its Oldest >= position):
// the one holding it, or else the nearest older one; -1 when the position is older than every
// interval of the level.
I64 CallLevels_FindInterval(U32 level, TRACE_POS position);
// The intervals of a level that overlap [newest, oldest]: their indexes first <= last;
// CALL_LEVELS_FAILED when none.
int CallLevels_FindRange(U32 level, TRACE_POS newest, TRACE_POS oldest, I64 *first, I64 *last);
// The innermost interval holding a position; false when none does.
bool CallLevels_FindInnermost(TRACE_POS position, CALL_INTERVAL *interval);
// Number and summed length (positions) of the intervals one level deeper that overlap the
// interval; CALL_LEVELS_FAILED for an interval outside the levels.
int CallLevels_GetChildStats(const CALL_INTERVAL &interval, I64 *count, I64 *positions);

// Task-switch groups: each task-switch address fed ends one group (its oldest position); the
// group holding a position, 0 = newest; -1 when the position lies beyond the oldest switch.
I64 CallLevels_FindGroup(TRACE_POS position);
I64 CallLevels_GetGroupCount();
// The oldest position of a group (the task-switch address); TRACE_POS(-1) outside.
TRACE_POS CallLevels_GetGroupOldest(I64 group);

// The function table, sorted by start.
I64 CallLevels_GetFunctionCount();
const CALL_FUNCTION *CallLevels_GetFunction(I32 index);
// The function holding an address; CALL_FUNCTION_OUTSIDE when none.
I32 CallLevels_FindFunction(U64 address);

CALL_LEVELS_DEPTH CallLevels_GetDepth();
