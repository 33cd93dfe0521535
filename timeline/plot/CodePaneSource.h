#pragma once

// What the Code pane draws: call intervals per nesting level, task segments and breakpoint marks,
// read through CCodePaneSource (the call-level analysis, or a test that fills rows directly), and
// the one conversion between the analysis' positions and times on the timeline's axis.
//
// Positions. The call-level analysis numbers the instructions it has analysed from the oldest
// (CALL_POS 0) to the newest (n - 1, n = the analysed count). The trace store numbers them from the
// newest (TRACE_INDEX 0) backwards, and may hold newer instructions the analysis has not reached
// yet; the source names the trace index of its newest analysed position. So position p is trace
// index NewestIndex + (n - 1 - p), and its time is the trace store's time of that index. The
// painter and the Code pane's input handler both convert through CodePane_TimeOfPos and
// CodePane_PosOfTime, so picks, tooltips and the drawn bars agree.

#include "foundation/Types.h"
#include "trace/store/InstTrace.h"

#include <QIcon>
#include <QString>

#include <compare>

struct CALL_POS
{
    I64 Value = 0;
    constexpr CALL_POS() = default;
    constexpr explicit CALL_POS(I64 value) : Value(value) {}
    constexpr auto operator<=>(const CALL_POS &) const = default;
};

// One call: the function (index into the analysis' function table; -1 unknown code) at an absolute
// nesting level over the positions [Start, End). An End of 0 means no interval.
struct CODE_PANE_INTERVAL
{
    I32 FunctionIndex = -1;
    I32 Level = 0;
    CALL_POS Start;
    CALL_POS End;
    constexpr bool operator==(const CODE_PANE_INTERVAL &) const = default;
};

constexpr I32 CODE_PANE_MAX_LEVEL = 255;

class CCodePaneSource
{
public:
    virtual ~CCodePaneSource() = default;
    // Positions analysed so far (n).
    virtual U64 PositionCount() const = 0;
    // The trace index of position n - 1 (0 when the analysis has caught up with the store).
    virtual TRACE_INDEX NewestIndex() const { return TRACE_INDEX(0); }
    // The lowest and highest absolute level that hold intervals; highest < lowest when none do.
    virtual I32 LowestLevel() const = 0;
    virtual I32 HighestLevel() const = 0;
    virtual I64 IntervalCount(I32 level) const = 0;
    // The last interval of the level that starts at or before the position; -1 when none does.
    virtual I64 FindInterval(I32 level, CALL_POS pos) const = 0;
    virtual CODE_PANE_INTERVAL Interval(I32 level, I64 index) const = 0;
    // Task segments: the trace split at task switches (fewer than 2: no switches).
    virtual I64 GroupCount() const = 0;
    virtual I64 FindGroup(CALL_POS pos) const = 0;
    virtual CALL_POS GroupStart(I64 group) const = 0;
    // The function table.
    virtual U64 FunctionAddress(I32 function) const = 0;
    virtual bool IsHandler(I32 function) const = 0;
    // The name of a function when the source knows it; empty: the program's symbol at its address.
    virtual QString FunctionName(I32 function, bool display) const
    {
        Q_UNUSED(function);
        Q_UNUSED(display);
        return QString();
    }
    // The breakpoint icon at an address; null when no breakpoint is set there.
    virtual QIcon BreakpointIcon(U64 address) const
    {
        Q_UNUSED(address);
        return QIcon();
    }
};

// The source the Code pane draws from (not owned; null: nothing to draw).
void CodePane_SetSource(const CCodePaneSource *source);
const CCodePaneSource *CodePane_GetSource();

// The analysed count of the source (0 without one).
U64 CodePane_PositionCount();
TRACE_INDEX_F CodePane_TraceIndexOfPos(double pos);
double CodePane_PosOfTraceIndex(TRACE_INDEX_F index);
// Time (picoseconds) of a (fractional) position, and the (fractional) position at a time.
I64 CodePane_TimeOfPos(double pos);
double CodePane_PosOfTime(I64 time);
