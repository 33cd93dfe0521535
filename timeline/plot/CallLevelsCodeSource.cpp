/*
 * Answers each query by mirroring the pane's position or index into the analysis' order, asking
 * the analysis, and mirroring the result back. No results are cached, so an index is good just
 * until the analysis changes.
 */
#include "timeline/plot/CallLevelsCodeSource.h"

#include "trace/calls/CallLevels.h"

#include <algorithm>

namespace {

// The segment before the oldest switch, which the analysis leaves out of its groups.
constexpr I64 LEADING_SEGMENTS = 1;

// Gives -1 while nothing is analysed.
I64 NewestPos()
{
    return CallLevels_GetPositionCount() - 1;
}

// TRACE_POS <-> CALL_POS: the same mapping both ways.
I64 Mirror(I64 pos)
{
    return NewestPos() - pos;
}

bool IsLevel(I32 level)
{
    return level >= 0 && U32(level) < CallLevels_GetLevelCount();
}

} // namespace

U64 CCallLevelsCodeSource::PositionCount() const
{
    return U64(std::max<I64>(CallLevels_GetPositionCount(), 0));
}

I32 CCallLevelsCodeSource::LowestLevel() const
{
    return 0;
}

// Without levels this is -1, below the lowest level, so loops over the levels do not run.
I32 CCallLevelsCodeSource::HighestLevel() const
{
    return I32(CallLevels_GetLevelCount()) - 1;
}

I64 CCallLevelsCodeSource::IntervalCount(I32 level) const
{
    return IsLevel(level) ? CallLevels_GetCount(U32(level)) : 0;
}

// Positions past the newest count as the newest. With 4 intervals, the analysis' index 1 becomes 4
// - 1 - 1 = 2 here.
I64 CCallLevelsCodeSource::FindInterval(I32 level, CALL_POS pos) const
{
    if (!IsLevel(level) || pos.Value < 0)
        return -1;
    // The analysis' newest interval that began at or before the position is the pane's last one
    // starting at or before it.
    const I64 found =
        CallLevels_FindInterval(U32(level), TRACE_POS(Mirror(std::min(pos.Value, NewestPos()))));
    return found < 0 ? -1 : CallLevels_GetCount(U32(level)) - 1 - found;
}

CODE_PANE_INTERVAL CCallLevelsCodeSource::Interval(I32 level, I64 index) const
{
    CALL_INTERVAL interval;
    if (!IsLevel(level) ||
        !CallLevels_GetInterval(U32(level), CallLevels_GetCount(U32(level)) - 1 - index, &interval))
        return CODE_PANE_INTERVAL();
    CODE_PANE_INTERVAL pane;
    pane.FunctionIndex = interval.Function >= 0 ? interval.Function : I32(-1);
    pane.Level = level;
    // Mirroring swaps the ends, and the 1 added below makes End exclusive: with 100 positions,
    // oldest 79 and newest 50 become [20, 50).
    pane.Start = CALL_POS(Mirror(interval.Oldest.Value));
    pane.End = CALL_POS(Mirror(interval.Newest.Value) + 1);
    return pane;
}

// Three groups make four segments, the extra one being the code before the first switch.
I64 CCallLevelsCodeSource::GroupCount() const
{
    const I64 groups = CallLevels_GetGroupCount();
    return groups > 0 ? groups + LEADING_SEGMENTS : 0;
}

I64 CCallLevelsCodeSource::FindGroup(CALL_POS pos) const
{
    const I64 groups = CallLevels_GetGroupCount();
    if (groups <= 0 || pos.Value < 0 || pos.Value > NewestPos())
        return -1;
    const I64 found = CallLevels_FindGroup(TRACE_POS(Mirror(pos.Value)));
    // Code older than the oldest switch has no group and falls into segment 0. With 3 groups, the
    // newest (index 0) is segment 3 and the oldest (index 2) segment 1.
    return found < 0 ? 0 : groups - found;
}

// Segment 0 has no group behind it and starts at 0, which is also the answer for a number out of
// range.
CALL_POS CCallLevelsCodeSource::GroupStart(I64 group) const
{
    const I64 groups = CallLevels_GetGroupCount();
    if (group < LEADING_SEGMENTS || group > groups)
        return CALL_POS(0);
    return CALL_POS(Mirror(CallLevels_GetGroupOldest(groups - group).Value));
}

// An unknown function gives address 0.
U64 CCallLevelsCodeSource::FunctionAddress(I32 function) const
{
    const CALL_FUNCTION *found = CallLevels_GetFunction(function);
    return found ? found->Start : 0;
}

bool CCallLevelsCodeSource::IsHandler(I32 function) const
{
    const CALL_FUNCTION *found = CallLevels_GetFunction(function);
    return found && found->Handler;
}

// The analysis holds one name per function, so both display forms are the same.
QString CCallLevelsCodeSource::FunctionName(I32 function, bool display) const
{
    Q_UNUSED(display);
    const CALL_FUNCTION *found = CallLevels_GetFunction(function);
    return found ? found->Name : QString();
}
