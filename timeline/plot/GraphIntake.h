#pragma once

// Which samples of a graph pane's FIFO the pane's curves have taken in. The timeline's periodic
// update feeds the curves while it runs; the data-sampling window feeds the Data curves while it
// does not (the Setup page shows their statistics). Both go through this one cursor per pane, so
// every sample enters the curves' buckets and statistics exactly once, whoever takes it in.
//
// The cursor counts in the FIFO's running total of elements within one FIFO generation: a FIFO
// emptied since the cursor last looked (another generation, or a total below the cursor) first
// puts the curves' statistics back to their start, and the count begins again at its oldest
// sample. The FIFO itself is never changed here (the sample tables read it too).
//
// C-style module over process-wide state, one record per graph pane; GUI thread only, no locks.

#include "foundation/Types.h"

struct CFifoBuffer;

// What happened to a pane's curves since the timeline last asked.
struct GRAPH_INTAKE_NEWS
{
    bool Restarted = false; // the FIFO was emptied: the statistics started over
    bool Taken = false;     // samples were taken in
};

// Brings the cursor onto the FIFO's present contents (see above).
void GraphIntake_Sync(int pane, const CFifoBuffer &fifo);
// Samples held in the FIFO that the pane's curves have not taken in yet (the cursor in sync).
U64 GraphIntake_Pending(int pane, const CFifoBuffer &fifo);
// Takes at most `limit` of them, oldest first, into every curve of the pane; the count taken.
U64 GraphIntake_TakeIn(int pane, const CFifoBuffer &fifo, U64 limit);
// The pane's curves were made again: their statistics start over and every held sample is new
// to them.
void GraphIntake_Restart(int pane, const CFifoBuffer &fifo);
// What happened since the last call; the call clears it.
GRAPH_INTAKE_NEWS GraphIntake_TakeNews(int pane);
// Every pane's cursor forgotten: the next look adopts the FIFO as it stands, all of it new.
void GraphIntake_ResetState();
