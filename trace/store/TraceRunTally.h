// How many instructions the target ran over the trace reads a consumer took. The store keeps only
// the newest instructions up to its maximum, and the probe may hold back or discard older ones; the
// tally lets a trace, a profile or a timeline built from the reads say that it covers only the
// newest part of the run, and of how much.
#pragma once

#include "foundation/Types.h"

#include <QString>

struct TRACE_RUN_TALLY
{
    U64 Delivered = 0;      // instructions the reads handed over
    U64 ProbeRun = 0;       // instructions of the collections they came from, as the probe counts them
    U64 LastCollection = 0; // the probe's collection counted last (0: none)
};

// A read from `collection` (0: the probe cannot tell) whose collection had `pendingBefore`
// instructions not yet delivered: the first read of a collection since the tally started adds them.
inline void TraceRunTally_NoteCoverage(TRACE_RUN_TALLY *tally, U64 collection, U64 pendingBefore)
{
    if (collection == 0 || collection == tally->LastCollection)
        return;
    tally->LastCollection = collection;
    tally->ProbeRun += pendingBefore;
}

inline void TraceRunTally_NoteDelivered(TRACE_RUN_TALLY *tally, U64 count)
{
    tally->Delivered += count;
}

// Instructions the run took that never reached the consumer (0 when the probe cannot tell).
inline U64 TraceRunTally_GetUndelivered(const TRACE_RUN_TALLY &tally)
{
    return tally.ProbeRun > tally.Delivered ? tally.ProbeRun - tally.Delivered : 0;
}

// "covers the last 10,000,000 of 12,345,678 instructions" when `covered` is below `run`, else empty.
QString TraceRunTally_CoverPhrase(U64 covered, U64 run);
// The same phrase after ", ", to end a status line; empty when the whole run is covered.
QString TraceRunTally_CoverText(U64 covered, U64 run);
