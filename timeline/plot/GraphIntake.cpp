#include "timeline/plot/GraphIntake.h"

#include "program/containers/FifoBuffer.h"
#include "timeline/plot/GraphCurves.h"

#include <algorithm>

namespace {

struct GRAPH_INTAKE
{
    bool Known = false; // the cursor has looked at the FIFO since the last reset
    U64 Generation = 0; // the FIFO generation the cursor counts in
    U64 TakenTotal = 0; // the FIFO's running total (elements) up to which the curves took samples
    GRAPH_INTAKE_NEWS News;
};

// GUI thread only.
GRAPH_INTAKE g_Intake[GRAPH_PANE_COUNT];

GRAPH_INTAKE *IntakeOf(int pane)
{
    return pane >= 0 && pane < GRAPH_PANE_COUNT ? &g_Intake[pane] : nullptr;
}

U64 TotalElements(const CFifoBuffer &fifo)
{
    return fifo.ElementSize ? fifo.TotalWritten / fifo.ElementSize : 0;
}

// The cursor counts in the FIFO's present generation and has not run past its total: the FIFO was
// not emptied since the cursor last looked.
bool InStep(const GRAPH_INTAKE &intake, const CFifoBuffer &fifo)
{
    return intake.Known && intake.Generation == fifo.Generation && TotalElements(fifo) >= intake.TakenTotal;
}

// Samples still held that the cursor has not passed: samples overwritten before they were taken
// in are gone.
U64 Unread(const GRAPH_INTAKE &intake, const CFifoBuffer &fifo)
{
    return std::min(TotalElements(fifo) - intake.TakenTotal, fifo.ElementsHeld());
}

} // namespace

void GraphIntake_Sync(int pane, const CFifoBuffer &fifo)
{
    GRAPH_INTAKE *intake = IntakeOf(pane);
    if (!intake || fifo.ElementSize == 0)
        return;
    if (!intake->Known) {
        // Fresh: whatever the FIFO holds is new to the curves, which have counted nothing yet.
        intake->Known = true;
        intake->Generation = fifo.Generation;
        intake->TakenTotal = 0;
        return;
    }
    if (InStep(*intake, fifo))
        return;
    GraphCurves_ResetStatistics(pane);
    intake->Generation = fifo.Generation;
    intake->TakenTotal = 0;
    intake->News.Restarted = true;
}

U64 GraphIntake_Pending(int pane, const CFifoBuffer &fifo)
{
    const GRAPH_INTAKE *intake = IntakeOf(pane);
    if (!intake || fifo.ElementSize == 0)
        return 0;
    return InStep(*intake, fifo) ? Unread(*intake, fifo) : fifo.ElementsHeld();
}

U64 GraphIntake_TakeIn(int pane, const CFifoBuffer &fifo, U64 limit)
{
    GRAPH_INTAKE *intake = IntakeOf(pane);
    if (!intake || fifo.ElementSize == 0)
        return 0;
    GraphIntake_Sync(pane, fifo);
    const U64 held = fifo.ElementsHeld();
    const U64 unread = Unread(*intake, fifo);
    const U64 count = std::min(unread, limit);
    if (count == 0)
        return 0;
    const U64 first = held - unread;
    for (int curve = 0; curve < GraphCurves_Count(pane); ++curve)
        GraphCurves_UpdateStatistics(pane, curve, first, count);
    intake->TakenTotal = TotalElements(fifo) - (unread - count);
    intake->News.Taken = true;
    return count;
}

void GraphIntake_Restart(int pane, const CFifoBuffer &fifo)
{
    GRAPH_INTAKE *intake = IntakeOf(pane);
    if (!intake)
        return;
    GraphIntake_Sync(pane, fifo);
    GraphCurves_ResetStatistics(pane);
    const U64 total = TotalElements(fifo);
    intake->TakenTotal = total - std::min(total, fifo.ElementsHeld());
}

GRAPH_INTAKE_NEWS GraphIntake_TakeNews(int pane)
{
    GRAPH_INTAKE *intake = IntakeOf(pane);
    if (!intake)
        return {};
    const GRAPH_INTAKE_NEWS news = intake->News;
    intake->News = GRAPH_INTAKE_NEWS();
    return news;
}

void GraphIntake_ResetState()
{
    for (GRAPH_INTAKE &intake : g_Intake)
        intake = GRAPH_INTAKE();
}
