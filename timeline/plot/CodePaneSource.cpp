/*
 * Holds the process-wide source pointer and converts between positions and times by way of the
 * trace index. Without a source the count and the newest index are 0.
 */
#include "timeline/plot/CodePaneSource.h"

namespace {

const CCodePaneSource *g_Source = nullptr;

} // namespace

void CodePane_SetSource(const CCodePaneSource *source)
{
    g_Source = source;
}

const CCodePaneSource *CodePane_GetSource()
{
    return g_Source;
}

U64 CodePane_PositionCount()
{
    return g_Source ? g_Source->PositionCount() : 0;
}

// With 100 positions and newest index 5, position 99 is index 5 and position 0 is index 104.
TRACE_INDEX_F CodePane_TraceIndexOfPos(double pos)
{
    const double newest = g_Source ? double(g_Source->NewestIndex().Value) : 0.0;
    return TRACE_INDEX_F(newest + (double(CodePane_PositionCount()) - 1.0 - pos));
}

// The exact inverse of the mapping above; a change to one needs the same change in the other.
double CodePane_PosOfTraceIndex(TRACE_INDEX_F index)
{
    const double newest = g_Source ? double(g_Source->NewestIndex().Value) : 0.0;
    return double(CodePane_PositionCount()) - 1.0 - (index.Value - newest);
}

I64 CodePane_TimeOfPos(double pos)
{
    return InstTrace_GetTimeOfPos(CodePane_TraceIndexOfPos(pos), nullptr);
}

double CodePane_PosOfTime(I64 time)
{
    return CodePane_PosOfTraceIndex(InstTrace_GetPosOfTime(time));
}
