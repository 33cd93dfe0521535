#pragma once

// The Code pane's source on the call-level analysis: serves the analysis' intervals, task-switch
// groups and function table in the pane's terms.
//
// The analysis counts positions from the newest (TRACE_POS 0) and keeps a level's intervals and
// its groups newest first; the pane counts positions from the oldest (CALL_POS 0) and wants both
// oldest first. With n analysed positions, TRACE_POS t is CALL_POS n - 1 - t, and index i of a
// level's k intervals is the analysis' index k - 1 - i. The analysis ends one group at each
// task-switch address; the code older than the oldest switch belongs to no group there, but it
// ran in a task too, so the pane gets one more segment starting at CALL_POS 0 whenever a switch
// was seen.
//
// Reads the analysis' process-wide state on each call (GUI thread only, as the analysis).

#include "timeline/plot/CodePaneSource.h"

class CCallLevelsCodeSource : public CCodePaneSource
{
public:
    // The trace index of the newest analysed position (0 while the analysis has caught up).
    void SetNewestIndex(TRACE_INDEX index) { m_NewestIndex = index; }

    U64 PositionCount() const override;
    TRACE_INDEX NewestIndex() const override { return m_NewestIndex; }
    I32 LowestLevel() const override;
    I32 HighestLevel() const override;
    I64 IntervalCount(I32 level) const override;
    I64 FindInterval(I32 level, CALL_POS pos) const override;
    CODE_PANE_INTERVAL Interval(I32 level, I64 index) const override;
    I64 GroupCount() const override;
    I64 FindGroup(CALL_POS pos) const override;
    CALL_POS GroupStart(I64 group) const override;
    U64 FunctionAddress(I32 function) const override;
    bool IsHandler(I32 function) const override;
    QString FunctionName(I32 function, bool display) const override;

private:
    TRACE_INDEX m_NewestIndex = TRACE_INDEX(0);
};
