/*
 * Keeps recorded instructions newest first in four arrays of one global state and answers
 * questions about addresses, blocks and time from them. A read enters through InstTrace_AddInsts,
 * which makes room, shifts and adds timestamps, inserts the addresses and then renews the block
 * ends; each step relies on positions the earlier ones left. Time queries go from trace index to
 * cycles along the nearest timestamps, then to picoseconds relative to the halt, and back the same
 * way. Saving writes the arrays as one section, while loading reads and checks a separate section
 * before handing its arrays to the store.
 */
#include "trace/store/InstTrace.h"

#include "trace/store/TraceRunTally.h"

#include "foundation/MessageIds.h"
#include "foundation/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The store. GUI thread only; nothing here is locked.
// Invariants between reads: block ends strictly increase, each at most the address count, the
// last equal to it while instructions are stored; halt reasons hold one entry per block end;
// every timestamp's trace index (Index + Base) lies below the address count, increasing.
struct INST_TRACE_STATE
{
    CChunkedArray Addresses;   // U64 per instruction, trace index order
    CChunkedArray Timestamps;  // TS_REC, trace index order
    // Two blocks of 700 and 300 instructions, newest first, are held as 700 and 1000. A block
    // starts where the one before it ends, so no start is stored.
    CChunkedArray BlockEnds;   // U64: trace index just past the oldest instruction of block k
    CChunkedArray HaltReasons; // I32 per block
    bool ArraysReady = false;
    // While this is zero a read stores nothing, because no room is ever computed for it.
    U64 MaxInsts = 0;
    U64 ClockHz = 1;
    // Reads arrive newest first, so a further read of the same block goes behind the earlier ones:
    // after a halted read of 200 this is 200, and a continuing read of 100 takes indexes 200 to
    // 299.
    U64 AddrInsertAt = 0; // trace index where the next read of the current block goes
    U64 TsInsertAt = 0;   // timestamp index where that read's timestamps go
    // The last accepted timestamp, which the next one is checked against; a rejected record leaves
    // it alone. Its index stays valid across continuing reads, since those insert behind the
    // newest block and do not move it.
    bool HavePrevTs = false;
    U64 PrevTsCycles = 0;
    U32 PrevTsIndex = 0;
    bool WarnedTs = false; // the invalid-timestamp warning is given once per run of the program
    U64 Generation = 0;
    INST_TRACE_MESSAGE_FN Message = nullptr;
    INST_TRACE_RUN_TIME_FN RunTime = nullptr;
    int TimeOrigin = INST_TRACE_ORIGIN_HALT;
    // The run the reads since the last clear came from: what the store holds is its newest part.
    TRACE_RUN_TALLY Run;
};

INST_TRACE_STATE g_Trace;

// The timestamps' own last-lower slot (their comparators never touch the shared one).
thread_local const void *t_tsLastLower = nullptr;

U32 TsTraceIndex(const TS_REC &record)
{
    // The sum is taken in 32 bits. It cannot wrap for stored records, because the instruction
    // maximum is capped at INST_TRACE_MAX_INST_LIMIT.
    return U32(record.Index + record.Base);
}

TS_REC TimestampAt(U64 k)
{
    TS_REC record;
    memcpy(&record, g_Trace.Timestamps.RecordAt(k), sizeof record);
    return record;
}

U64 BlockEndOf(U64 k)
{
    return g_Trace.BlockEnds.GetU64(I64(k));
}

// Orders two timestamp records by trace index (unsigned 32-bit).
int CompareTsPos(const void *key, const void *record)
{
    // The arguments are raw bytes inside an array block, and copying them out asks nothing of
    // their alignment.
    TS_REC a, b;
    memcpy(&a, key, sizeof a);
    memcpy(&b, record, sizeof b);
    const U32 pa = TsTraceIndex(a), pb = TsTraceIndex(b);
    if (pa == pb)
        return 0;
    if (pa < pb)
        return -1;
    // Notes the record that sorts below the key. The array is given this variable as its
    // LastLowerSlot, so a comparator without this line would leave a search that has no exact
    // match with a stale place.
    t_tsLastLower = record;
    return 1;
}

// A key record's cycles against a record's, in descending order: greater cycles come first. The key
// is a whole TS_REC, since the array also compares two of its records with it.
int CompareTsCycles(const void *key, const void *record)
{
    TS_REC a, b;
    memcpy(&a, key, sizeof a);
    memcpy(&b, record, sizeof b);
    if (a.Cycles == b.Cycles)
        return 0;
    if (a.Cycles > b.Cycles)
        return -1;
    t_tsLastLower = record;
    return 1;
}

void InitTraceArrays()
{
    // Entry points that touch the arrays call this themselves, so a read or load that comes before
    // InstTrace_Init still finds them set up.
    if (g_Trace.ArraysReady)
        return;
    g_Trace.Addresses.Init(INST_TRACE_ADDR_BLOCK_BYTES, sizeof(U64), CompareI64Key);
    g_Trace.Timestamps.Init(INST_TRACE_TS_BLOCK_BYTES, sizeof(TS_REC), CompareTsPos);
    g_Trace.Timestamps.LastLowerSlot = &t_tsLastLower;
    g_Trace.BlockEnds.Init(INST_TRACE_BLOCK_BLOCK_BYTES, sizeof(U64), CompareI64Key);
    g_Trace.HaltReasons.Init(INST_TRACE_BLOCK_BLOCK_BYTES, sizeof(I32), CompareI32Key);
    g_Trace.ArraysReady = true;
}

void ReportTraceMessage(const char *text, int level)
{
    if (g_Trace.Message)
        g_Trace.Message(text, level);
}

U64 StoredInsts()
{
    return U64(std::max<I64>(g_Trace.Addresses.Count, 0));
}

// Drops the `count` oldest instructions and what refers to them.
void DropOldestInsts(U64 count)
{
    // The count must not exceed the stored instructions, or this unsigned difference wraps; the
    // caller limits it first.
    const U64 remaining = StoredInsts() - count;
    g_Trace.Addresses.Remove(I64(remaining), I64(count));
    // Timestamps are sorted by trace index, so those of dropped instructions sit at the tail and
    // popping stops at the first one that still has its instruction.
    while (g_Trace.Timestamps.Count > 0 &&
           TsTraceIndex(TimestampAt(U64(g_Trace.Timestamps.Count - 1))) >= remaining)
        g_Trace.Timestamps.Remove(g_Trace.Timestamps.Count - 1, 1);
    // The insertion points may have stood in the part just removed, so they are pulled back to the
    // new ends.
    g_Trace.AddrInsertAt = std::min(g_Trace.AddrInsertAt, remaining);
    g_Trace.TsInsertAt = std::min(g_Trace.TsInsertAt, U64(g_Trace.Timestamps.Count));
}

// Appends the read's valid timestamps at the timestamp insertion point. Only records of stored
// instructions are kept: an index past the stored part of the read names no instruction.
void AddReadTimestamps(U64 count, const TS_REC *records, U64 storedInsts, bool halted)
{
    // A read after a halt starts again at trace index 0 with later cycles. Compared with the
    // previous block's last timestamp, its records would fail the order check below.
    if (halted)
        g_Trace.HavePrevTs = false;
    std::vector<TS_REC> accepted;
    // The reservation is capped at 65536 records however large the count is; the vector grows
    // beyond that if more are accepted.
    accepted.reserve(size_t(std::min<U64>(count, 1u << 16)));
    for (U64 i = 0; i < count; i++) {
        TS_REC record = records[i];
        if (record.Index >= storedInsts)
            continue;
        // The insertion point still has its value from before this read here, since the caller
        // advances it only after the addresses are in. That makes it the trace index of the read's
        // first instruction.
        record.Base = U32(g_Trace.AddrInsertAt);
        const U32 traceIndex = TsTraceIndex(record);
        // Going older, the index must rise and the cycles must fall, both strictly. After 5000
        // cycles at index 40, a record of 4990 at 45 is accepted, while 5000 at 45 or 4990 at 40
        // is skipped. The interpolation and both binary searches depend on this order.
        if (g_Trace.HavePrevTs &&
            !(U64(record.Cycles) < g_Trace.PrevTsCycles && traceIndex > g_Trace.PrevTsIndex)) {
            if (!g_Trace.WarnedTs) {
                g_Trace.WarnedTs = true;
                char text[MSG_TEXT_SIZE];
                Msg_GetText(MSG_INVALID_TRACE_TIMESTAMP, text, sizeof text, (unsigned long long)record.Cycles,
                            unsigned(traceIndex));
                ReportTraceMessage(text, INST_TRACE_MSG_WARNING);
            }
            continue;
        }
        g_Trace.HavePrevTs = true;
        g_Trace.PrevTsCycles = U64(record.Cycles);
        g_Trace.PrevTsIndex = traceIndex;
        accepted.push_back(record);
    }
    if (accepted.empty())
        return;
    // The insertion point moves only when the records went in, so that it keeps marking the end of
    // the current block's timestamps.
    if (g_Trace.Timestamps.Insert(I64(g_Trace.TsInsertAt), I64(accepted.size()), accepted.data()) == 0)
        g_Trace.TsInsertAt += accepted.size();
}

// One block per halt: a read that follows a halt opens a new block whether or not it filled the
// request, since a run shorter than one read is the usual case (every breakpoint stop and step).
void UpdateTraceBlocks(U64 added, bool halted, I32 haltReason)
{
    if (halted || g_Trace.BlockEnds.Count == 0) {
        // The new block starts with end 0 and gets its size from the loop below, which adds the
        // read's length to every end. A continuing read skips this, so the same loop enlarges the
        // newest block and moves the older ones back.
        const U64 zero = 0;
        g_Trace.BlockEnds.Insert(0, 1, &zero);
        g_Trace.HaltReasons.Insert(0, 1, &haltReason);
    }
    // Must run after the addresses are inserted, as the total has to include them. With ends 700
    // and 1000, a halted read of 400 and a maximum of 1000, the ends become 400, 1100 and 1400,
    // cut to 400, 1000 and 1000; the last block is then empty and is removed below.
    const U64 total = StoredInsts();
    for (I64 k = 0; k < g_Trace.BlockEnds.Count; k++) {
        const U64 end = std::min(BlockEndOf(U64(k)) + added, total);
        memcpy(g_Trace.BlockEnds.RecordAt(U64(k)), &end, sizeof end);
    }
    // Blocks pushed out of the store disappear; the oldest remaining keeps its end at the count.
    while (g_Trace.BlockEnds.Count >= 2 && BlockEndOf(U64(g_Trace.BlockEnds.Count - 2)) >= total)
        g_Trace.BlockEnds.Remove(g_Trace.BlockEnds.Count - 1, 1);
    // Surplus reasons belong to the oldest blocks, so cutting the tail keeps reason k with block
    // k.
    if (g_Trace.HaltReasons.Count > g_Trace.BlockEnds.Count)
        g_Trace.HaltReasons.Remove(g_Trace.BlockEnds.Count,
                                   g_Trace.HaltReasons.Count - g_Trace.BlockEnds.Count);
}

double AtLeastOne(double value)
{
    // Used as a floor for divisors, so two timestamps at the same place or cycle count cannot
    // cause a division by zero.
    return std::max(1.0, value);
}

// The two newest and the two oldest timestamps (trace index P, cycles C): the extrapolation at
// both ends runs along them.
struct TS_ENDS
{
    double P0, P1, C0, C1;
    double PPrev, PLast, CPrev, CLast;
};

TS_ENDS TimestampEnds(U64 count)
{
    // Needs at least two timestamps, which both callers check first. With exactly two, both pairs
    // are the same records.
    const TS_REC first = TimestampAt(0), second = TimestampAt(1);
    const TS_REC prev = TimestampAt(count - 2), last = TimestampAt(count - 1);
    return {double(TsTraceIndex(first)), double(TsTraceIndex(second)), double(first.Cycles),
            double(second.Cycles),       double(TsTraceIndex(prev)),   double(TsTraceIndex(last)),
            double(prev.Cycles),         double(last.Cycles)};
}

// Between two timestamps the cycles are interpolated linearly; outside them the line through the
// nearest pair is continued. Cycles fall as the index rises, because a higher index is older.
double CyclesAtTraceIndex(double x, bool *interpolated)
{
    const U64 count = U64(g_Trace.Timestamps.Count > 0 ? g_Trace.Timestamps.Count : 0);
    const double n = double(StoredInsts());
    bool inter = true;
    double cycles;
    if (count < 2) {
        // One timestamp gives no slope, so each instruction counts as one cycle up from the oldest
        // end: with 100 stored, index 0 gives 100 and the current PC at -1 gives 101.
        cycles = n - x;
    } else {
        const TS_ENDS ends = TimestampEnds(count);
        const double p0 = ends.P0, p1 = ends.P1, c0 = ends.C0, c1 = ends.C1;
        const double pl = ends.PLast, pp = ends.PPrev, cl = ends.CLast, cp = ends.CPrev;
        if (x < p0) {
            // With 5000 cycles at index 10 and 4900 at 20 the slope is 10 cycles per instruction,
            // so index -1 gives 5000 + 10 * 11 = 5110.
            cycles = c0 + (c0 - c1) / AtLeastOne(p1 - p0) * (p0 - x);
        } else if (x >= pl) {
            double slope = (cp - cl) / AtLeastOne(pl - pp);
            // The slope is limited so that cycles do not reach zero before the oldest instruction.
            // With 300 cycles at index 40, 200 at 50 and 100 stored, the pair gives 10 but the
            // limit is 200 / 50 = 4, so index 75 gives 100.
            slope = std::min(slope, cl / AtLeastOne(n - pl));
            cycles = std::max(0.0, cl - (x - pl) * slope);
        } else {
            // With Base 0 the key's trace index is its Index, which is all that CompareTsPos looks
            // at.
            TS_REC key{0, U32(std::max(0.0, std::trunc(x))), 0};
            I64 l = g_Trace.Timestamps.Search(&key, CompareTsPos);
            // Leaves room for the partner record at l + 1, which is read next.
            l = std::clamp<I64>(l, 0, I64(count) - 2);
            const TS_REC a = TimestampAt(U64(l)), b = TimestampAt(U64(l) + 1);
            const double pa = TsTraceIndex(a), pb = TsTraceIndex(b);
            // Trace indexes are whole numbers, so in effect this accepts only an exact hit, the
            // one case reported as not interpolated.
            if (std::fabs(x - pa) < 1e-15) {
                cycles = double(a.Cycles);
                inter = false;
            } else {
                // With 5000 cycles at index 10 and 4900 at 20, index 12.5 gives (7.5 * 5000 + 2.5
                // * 4900) / 10 = 4975.
                cycles = ((pb - x) * double(a.Cycles) + (x - pa) * double(b.Cycles)) / AtLeastOne(pb - pa);
            }
        }
    }
    if (interpolated)
        *interpolated = inter;
    return cycles;
}

// Mirrors CyclesAtTraceIndex range by range. A change to a slope or limit in one has to be made in
// the other, or converting a time to a position and back drifts.
double TraceIndexAtCycles(double c)
{
    const U64 count = U64(g_Trace.Timestamps.Count > 0 ? g_Trace.Timestamps.Count : 0);
    const double n = double(StoredInsts());
    if (count < 2)
        return n - c;
    const TS_ENDS ends = TimestampEnds(count);
    const double p0 = ends.P0, p1 = ends.P1, c0 = ends.C0, c1 = ends.C1;
    const double pl = ends.PLast, pp = ends.PPrev, cl = ends.CLast, cp = ends.CPrev;
    // Continues the newest pair towards the halt: with 5000 cycles at index 10 and 4900 at 20,
    // 5110 cycles gives 10 - 0.1 * 110 = -1, the current PC.
    if (c > c0)
        return p0 - (p1 - p0) / AtLeastOne(c0 - c1) * (c - c0);
    if (c < cl) {
        double rest = n - pl;
        if (rest <= 1)
            rest = 1;
        // The larger of two instructions-per-cycle rates matches the smaller of two
        // cycles-per-instruction slopes in the other direction. With 300 cycles at index 40, 200
        // at 50 and 100 stored, 100 cycles gives 50 + 100 * max(0.1, 0.25) = 75.
        return pl + (cl - c) * std::max((pl - pp) / AtLeastOne(cp - cl), rest / AtLeastOne(cl));
    }
    const TS_REC key{I64(std::trunc(c)), 0, 0};
    // The array is sorted by trace index, which puts cycles in descending order, so the same
    // records can be searched by cycles with this comparator.
    I64 m = g_Trace.Timestamps.Search(&key, CompareTsCycles);
    m = std::clamp<I64>(m, 0, I64(count) - 2);
    const TS_REC a = TimestampAt(U64(m)), b = TimestampAt(U64(m) + 1);
    const double pa = TsTraceIndex(a), pb = TsTraceIndex(b);
    if (std::fabs(c - double(a.Cycles)) < 1e-15)
        return pa;
    // Weights each index by the distance to the other record: 4975 cycles between 5000 at index 10
    // and 4900 at 20 gives (75 * 10 + 25 * 20) / 100 = 12.5.
    return ((c - double(b.Cycles)) * pa + (double(a.Cycles) - c) * pb) /
           AtLeastOne(double(a.Cycles) - double(b.Cycles));
}

void SetSectionError(const SNAPSHOT_STREAM *stream, const char *text)
{
    if (stream && stream->SetError)
        stream->SetError(stream->Context, text);
}

U64 ChunkedSectionBytes(const CChunkedArray &array)
{
    // Saving computes the section length with this and loading compares against it, so it has to
    // agree with what CChunkedArray::Save writes.
    return CChunkedArray::SECTION_HEADER_SIZE + U64(std::max<I64>(array.Count, 0)) * array.RecordLength;
}

constexpr const char *ERROR_LOADING_BLOCKS = "error loading block layout";
constexpr const char *ERROR_LOADING_TRACE = "error loading instruction trace data";
constexpr const char *ERROR_TRACE_BEYOND_FILE =
    "error loading instruction trace data: the trace section is longer than the session file";
constexpr size_t INST_TRACE_LIMIT_TEXT_BYTES = 160;

// The loaded arrays agree with each other: what every reader of the store relies on.
const char *CheckLoadedTrace(const CChunkedArray &addresses, const CChunkedArray &timestamps,
                             const CChunkedArray &ends, CChunkedArray &reasons)
{
    const U64 count = U64(addresses.Count);
    if (count > INST_TRACE_MAX_INST_LIMIT)
        return ERROR_LOADING_TRACE;
    // Too few reasons is an error because blocks would lack one; surplus ones are accepted and
    // trimmed at the end, which is why this parameter is not const.
    if (reasons.Count < ends.Count)
        return ERROR_LOADING_BLOCKS;
    if ((count == 0) != (ends.Count == 0))
        return ERROR_LOADING_BLOCKS;
    U64 previous = 0;
    for (I64 k = 0; k < ends.Count; k++) {
        const U64 end = ends.GetU64(k);
        // For 1000 instructions the ends 700 and 1000 pass, a repeated 700 fails here as an empty
        // block, and 700 followed by 900 fails after the loop because the last end must be the
        // count.
        if (end > count || end <= previous)
            return ERROR_LOADING_BLOCKS;
        previous = end;
    }
    if (ends.Count > 0 && previous != count)
        return ERROR_LOADING_BLOCKS;
    U64 previousTs = 0;
    for (I64 k = 0; k < timestamps.Count; k++) {
        TS_REC record;
        memcpy(&record, timestamps.RecordAt(U64(k)), sizeof record);
        // Added in 64 bits, unlike TsTraceIndex: an Index of 0xFFFFFFFF with Base 2 must be seen
        // as beyond the count and not wrap round to index 1.
        const U64 traceIndex = U64(record.Index) + record.Base;
        if (traceIndex >= count || (k > 0 && traceIndex <= previousTs))
            return ERROR_LOADING_TRACE;
        previousTs = traceIndex;
    }
    // Halt reasons past the blocks belong to blocks dropped earlier; nothing reads them.
    if (reasons.Count > ends.Count)
        reasons.Remove(ends.Count, reasons.Count - ends.Count);
    return nullptr;
}

} // namespace

void InstTrace_Init(U64 maxInsts, U64 cpuClockHz)
{
    InitTraceArrays();
    InstTrace_SetMaxInsts(maxInsts);
    InstTrace_SetCpuClock(cpuClockHz);
    InstTrace_Clear();
}

void InstTrace_Clear()
{
    InitTraceArrays();
    g_Trace.Addresses.Free();
    g_Trace.Timestamps.Free();
    g_Trace.BlockEnds.Free();
    g_Trace.HaltReasons.Free();
    g_Trace.AddrInsertAt = 0;
    g_Trace.TsInsertAt = 0;
    // The maximum, clock, callbacks and time origin survive a clear, and so does the note that the
    // timestamp warning was given.
    g_Trace.HavePrevTs = false;
    g_Trace.Run = TRACE_RUN_TALLY();
    g_Trace.Generation++;
}

void InstTrace_Exit()
{
    InstTrace_Clear();
    g_Trace.MaxInsts = 0;
    g_Trace.ClockHz = 1;
}

U64 InstTrace_SetMaxInsts(U64 maxInsts)
{
    g_Trace.MaxInsts = std::min<U64>(maxInsts, INST_TRACE_MAX_INST_LIMIT);
    return g_Trace.MaxInsts;
}

U64 InstTrace_GetMaxInsts()
{
    return g_Trace.MaxInsts;
}

void InstTrace_SetCpuClock(U64 hz)
{
    // The clock is a divisor in InstTrace_GetTimeOfPos, so it must not be zero.
    g_Trace.ClockHz = hz ? hz : 1;
}

U64 InstTrace_GetCpuClock()
{
    return g_Trace.ClockHz;
}

void InstTrace_SetMessageCallback(INST_TRACE_MESSAGE_FN callback)
{
    g_Trace.Message = callback;
}

void InstTrace_SetRunTimeSource(INST_TRACE_RUN_TIME_FN source)
{
    g_Trace.RunTime = source;
}

void InstTrace_SetTimeOrigin(int origin)
{
    g_Trace.TimeOrigin = origin;
}

I64 InstTrace_AddInsts(I64 instCount, const U64 *addresses, U64 timestampCount, const TS_REC *timestamps,
                       bool halted, bool partialRead, I32 haltReason, U64 *dropped)
{
    (void)partialRead; // a read that follows a halt opens its block either way
    // Set before the checks, so the caller gets a defined value on every return path.
    if (dropped)
        *dropped = 0;
    if (instCount < 0 || (instCount > 0 && !addresses) || (timestampCount > 0 && !timestamps))
        return INST_TRACE_FAILED;
    // An empty read changes nothing, even when it follows a halt: no block is opened and its halt
    // reason is not kept.
    if (instCount == 0)
        return 0;
    InitTraceArrays();
    // Counts the whole read before any of it is cut for lack of room, so that
    // InstTrace_GetRunInsts can report a run longer than what is stored.
    TraceRunTally_NoteDelivered(&g_Trace.Run, U64(instCount));
    U64 n = U64(instCount);
    const U64 stored = StoredInsts();
    const U64 max = g_Trace.MaxInsts;

    // Make room at the old end; a read that continues the newest block never drops from it.
    U64 drop = stored + n > max ? std::min(stored + n - max, max) : 0;
    // A continuing read is older than the newest block, so it may displace only the blocks behind.
    // With 1000 stored at a maximum of 1000, a newest block of 700 and a read of 400, the drop
    // falls from 400 to 300, and 300 of the read fit.
    if (!halted)
        drop = std::min(drop, stored - InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0)));
    // A read larger than the maximum can ask for more than is stored: 10 stored, 2000 read and a
    // maximum of 1000 gives 1000, cut to 10 here.
    drop = std::min(drop, stored);
    if (drop > 0)
        DropOldestInsts(drop);
    if (dropped)
        *dropped = drop;

    const U64 remaining = StoredInsts();
    const U64 room = max > remaining ? max - remaining : 0;
    // The read is newest first, so shortening it discards its oldest instructions.
    n = std::min(n, room);
    if (n == 0) {
        if (drop > 0)
            g_Trace.Generation++;
        return 0;
    }
    if (halted) {
        g_Trace.AddrInsertAt = 0;
        g_Trace.TsInsertAt = 0;
    }

    // The instructions behind the insertion point move n places older.
    for (I64 k = I64(g_Trace.TsInsertAt); k < g_Trace.Timestamps.Count; k++) {
        // Only Base moves, so Index keeps the place the probe reported. With 200 inserted in
        // front, Index 5 and Base 300 become 5 and 500, trace index 505. This has to precede
        // adding the read's own timestamps, which already carry their final Base.
        TS_REC record = TimestampAt(U64(k));
        record.Base += U32(n);
        memcpy(g_Trace.Timestamps.RecordAt(U64(k)), &record, sizeof record);
    }
    if (timestampCount > 0)
        AddReadTimestamps(timestampCount, timestamps, n, halted);
    else if (halted)
        g_Trace.HavePrevTs = false;

    if (g_Trace.Addresses.Insert(I64(g_Trace.AddrInsertAt), I64(n), addresses) != 0) {
        // Out of memory: the addresses stay as they were, and so must what refers to them.
        for (I64 k = I64(g_Trace.TsInsertAt); k < g_Trace.Timestamps.Count; k++) {
            TS_REC record = TimestampAt(U64(k));
            if (TsTraceIndex(record) >= StoredInsts())
                g_Trace.Timestamps.Remove(k--, 1);
        }
        g_Trace.Generation++;
        return INST_TRACE_FAILED;
    }
    // Advanced only now, because the new timestamps took the old value as their Base.
    g_Trace.AddrInsertAt += n;
    UpdateTraceBlocks(n, halted, haltReason);
    g_Trace.Generation++;
    return I64(n);
}

void InstTrace_NoteReadCoverage(U64 collection, U64 pendingBefore)
{
    TraceRunTally_NoteCoverage(&g_Trace.Run, collection, pendingBefore);
}

// Takes the largest of three counts, so the run is never reported shorter than what is stored.
U64 InstTrace_GetRunInsts()
{
    // Every delivered instruction is either stored or was dropped or refused for room.
    return std::max({g_Trace.Run.Delivered, g_Trace.Run.ProbeRun, StoredInsts()});
}

U64 InstTrace_GetNumInsts()
{
    return StoredInsts();
}

U64 InstTrace_GetInstAddr(TRACE_INDEX index)
{
    return g_Trace.Addresses.GetU64(index.Value);
}

I64 InstTrace_CopyAddrs(TRACE_INDEX first, I64 count, U64 *out)
{
    // The range is all or nothing. Subtracting count instead of adding it to first avoids overflow
    // for a huge first; with 100 stored and a count of 10, first may be at most 90.
    if (first.Value < 0 || count <= 0 || first.Value > g_Trace.Addresses.Count - count)
        return 0;
    return g_Trace.Addresses.CopyOut(first.Value, count, out);
}

U64 InstTrace_GetNumBlocks()
{
    return U64(std::max<I64>(g_Trace.BlockEnds.Count, 0));
}

U64 InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX index)
{
    if (g_Trace.BlockEnds.Count <= 0)
        return 0;
    const U64 total = StoredInsts();
    // A negative index, such as -1 for the current PC, is treated as the newest instruction.
    const U64 key = index.Value < 0 ? 0 : std::min(U64(index.Value), total);
    // An end is also the first index of the next block, so an exact match must step on. With ends
    // 700 and 1000, index 699 finds nothing at or below it and yields 700 - 699 = 1, while index
    // 700 matches the first end and yields 1000 - 700 = 300.
    const I64 found = g_Trace.BlockEnds.Search(&key, CompareI64Key);
    const I64 next = found + 1;
    if (next >= g_Trace.BlockEnds.Count)
        return 0;
    const U64 end = BlockEndOf(U64(next));
    if (end < key)
        return 0;
    return std::min(end - key, total);
}

I32 InstTrace_GetBlockHaltReason(U64 block)
{
    if (block >= U64(std::max<I64>(g_Trace.HaltReasons.Count, 0)))
        return TRACE_HALT_NO_BLOCK;
    I32 reason;
    memcpy(&reason, g_Trace.HaltReasons.RecordAt(block), sizeof reason);
    return reason;
}

U64 InstTrace_GetNumTimestamps()
{
    return U64(std::max<I64>(g_Trace.Timestamps.Count, 0));
}

bool InstTrace_GetTimestamp(U64 k, TS_REC *record)
{
    if (!record || k >= InstTrace_GetNumTimestamps())
        return false;
    *record = TimestampAt(k);
    return true;
}

U64 InstTrace_GetGeneration()
{
    return g_Trace.Generation;
}

const CChunkedArray &InstTrace_Addresses()
{
    // This is the live array and not a copy, so the next read, clear or load changes what the
    // caller sees.
    return g_Trace.Addresses;
}

const CChunkedArray &InstTrace_Timestamps()
{
    return g_Trace.Timestamps;
}

const CChunkedArray &InstTrace_BlockEnds()
{
    return g_Trace.BlockEnds;
}

int InstTrace_GetInstTimestamp(TRACE_INDEX_F index, double *cycles, bool *interpolated)
{
    const double value = CyclesAtTraceIndex(index.Value, interpolated);
    if (cycles)
        *cycles = value;
    return INST_TRACE_OK;
}

int InstTrace_GetPosOfCycles(double cycles, TRACE_INDEX_F *index)
{
    if (index)
        index->Value = TraceIndexAtCycles(cycles);
    return INST_TRACE_OK;
}

I64 InstTrace_GetTimeOffset(int origin)
{
    if (origin != INST_TRACE_ORIGIN_PROGRAM_START || !g_Trace.RunTime)
        return 0;
    I64 traceOffset = 0;
    U64 runTimeMs = 0;
    g_Trace.RunTime(&traceOffset, &runTimeMs);
    // A positive timeline offset takes precedence; otherwise the run time since reset stands in
    // for it.
    if (traceOffset > 0)
        return traceOffset;
    // A millisecond is 1,000,000,000 picoseconds, so a run time of 250 ms gives 250,000,000,000.
    return I64(runTimeMs * 1000000000ULL);
}

I64 InstTrace_GetTimeOfPos(TRACE_INDEX_F index, bool *interpolated)
{
    const double cycles = CyclesAtTraceIndex(index.Value, interpolated);
    // Index -1 is the current PC, so the halt becomes time zero and the counter's absolute value
    // cancels out. At 100 MHz, 5000 cycles against 5110 at the PC is -110 cycles, or -1,100,000 ps
    // before the origin's offset.
    const double pcCycles = CyclesAtTraceIndex(-1.0, nullptr);
    const double ps = (cycles - pcCycles) * 1e12 / double(g_Trace.ClockHz);
    return I64(std::llround(ps)) + InstTrace_GetTimeOffset(g_Trace.TimeOrigin);
}

TRACE_INDEX_F InstTrace_GetPosOfTime(I64 timePs)
{
    // Undoes InstTrace_GetTimeOfPos: the same origin offset comes off first, then picoseconds
    // become cycles relative to the current PC.
    const double pcCycles = CyclesAtTraceIndex(-1.0, nullptr);
    const double cycles =
        double(timePs - InstTrace_GetTimeOffset(g_Trace.TimeOrigin)) * double(g_Trace.ClockHz) / 1e12 +
        pcCycles;
    return TRACE_INDEX_F(TraceIndexAtCycles(cycles));
}

double InstTrace_ClampTime(double timePs)
{
    if (g_Trace.Timestamps.Count <= 0)
        return timePs;
    const U64 newest = InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0));
    // The newest block's size less one is the index of its oldest instruction: 699 for a block of
    // 700. Earlier times are raised to that instruction's time.
    const double oldest = double(InstTrace_GetTimeOfPos(TRACE_INDEX_F(double(newest) - 1.0), nullptr));
    return std::max(timePs, oldest);
}

int InstTrace_Save(const SNAPSHOT_STREAM *stream)
{
    if (!stream || !stream->Write)
        return INST_TRACE_FAILED;
    // The record lengths used for the section length are set here, if nothing has set up the
    // arrays yet.
    InitTraceArrays();
    // Covers the four arrays but not the 16 bytes of tag and length in front, just as
    // InstTrace_ReadSection compares it.
    const U64 length = ChunkedSectionBytes(g_Trace.BlockEnds) + ChunkedSectionBytes(g_Trace.HaltReasons) +
                       ChunkedSectionBytes(g_Trace.Addresses) + ChunkedSectionBytes(g_Trace.Timestamps);
    U8 header[16];
    for (int i = 0; i < 8; i++) {
        // Shifting writes the low byte first whatever the host's byte order, and the loader puts
        // the length together the same way.
        header[i] = U8(INST_TRACE_SECTION_TAG >> (8 * i));
        header[8 + i] = U8(length >> (8 * i));
    }
    if (stream->Write(stream->Context, header, sizeof header) != 0) {
        SetSectionError(stream, "error saving block layout");
        return INST_TRACE_FAILED;
    }
    // The order of the arrays is part of the format: block ends, halt reasons, addresses,
    // timestamps. The loader reads them in the same order.
    if (g_Trace.BlockEnds.Save(stream) != 0 || g_Trace.HaltReasons.Save(stream) != 0) {
        SetSectionError(stream, "error saving block layout");
        return INST_TRACE_FAILED;
    }
    if (g_Trace.Addresses.Save(stream) != 0) {
        SetSectionError(stream, "error saving instruction trace data");
        return INST_TRACE_FAILED;
    }
    if (g_Trace.Timestamps.Save(stream) != 0) {
        SetSectionError(stream, "error saving timestamp data");
        return INST_TRACE_FAILED;
    }
    return INST_TRACE_OK;
}

U64 InstTrace_LoadLimit()
{
    return std::max<U64>(g_Trace.MaxInsts, INST_TRACE_DEFAULT_LOAD_LIMIT);
}

U64 InstTrace_SectionBytes(U64 instructions)
{
    // Assumes a block and a timestamp for every instruction: 8 + 4 + 8 + 16 = 36 bytes, so 1000
    // instructions give 36,000.
    constexpr U64 RECORD_BYTES = sizeof(U64) + sizeof(I32) + sizeof(U64) + sizeof(TS_REC);
    return instructions * RECORD_BYTES;
}

int InstTrace_ReadSection(const SNAPSHOT_STREAM *stream, INST_TRACE_SECTION *section)
{
    if (!stream || !stream->Read || !stream->ReadTag || !section)
        return INST_TRACE_FAILED;
    // Frees what the section holds, so the caller must pass one that is default-constructed or
    // left by an earlier call, not raw memory.
    InstTrace_FreeSection(section);
    const int tag = stream->ReadTag(stream->Context, INST_TRACE_SECTION_TAG);
    // Returned without an error text, since another kind of section is no failure and the caller
    // can try a different reader.
    if (tag == INST_TRACE_OTHER_SECTION)
        return INST_TRACE_OTHER_SECTION;
    if (tag != 0) {
        SetSectionError(stream, ERROR_LOADING_BLOCKS);
        return INST_TRACE_FAILED;
    }
    U8 lengthBytes[8];
    if (stream->Read(stream->Context, lengthBytes, sizeof lengthBytes) != 0) {
        SetSectionError(stream, ERROR_LOADING_BLOCKS);
        return INST_TRACE_FAILED;
    }
    U64 length = 0;
    for (int i = 0; i < 8; i++)
        length |= U64(lengthBytes[i]) << (8 * i);
    if (!SnapshotStream_Holds(stream, length)) {
        SetSectionError(stream, ERROR_TRACE_BEYOND_FILE);
        return INST_TRACE_FAILED;
    }

    // Everything is read into the section's own arrays and checked before any store sees it.
    // Each array's count is held against the instruction limit before its records are read,
    // and its blocks are allocated as the records arrive.
    CChunkedArray &ends = section->BlockEnds, &reasons = section->HaltReasons;
    CChunkedArray &addresses = section->Addresses, &timestamps = section->Timestamps;
    // The block sizes, record lengths and comparators must match InitTraceArrays, because
    // InstTrace_ReplaceWith takes these arrays into the store as they are.
    ends.Init(INST_TRACE_BLOCK_BLOCK_BYTES, sizeof(U64), CompareI64Key);
    reasons.Init(INST_TRACE_BLOCK_BLOCK_BYTES, sizeof(I32), CompareI32Key);
    addresses.Init(INST_TRACE_ADDR_BLOCK_BYTES, sizeof(U64), CompareI64Key);
    timestamps.Init(INST_TRACE_TS_BLOCK_BYTES, sizeof(TS_REC), CompareTsPos);
    timestamps.LastLowerSlot = &t_tsLastLower;
    auto fail = [&](const char *text) {
        InstTrace_FreeSection(section);
        SetSectionError(stream, text);
        return INST_TRACE_FAILED;
    };
    const U64 limit = InstTrace_LoadLimit();
    char beyondLimit[INST_TRACE_LIMIT_TEXT_BYTES];
    std::snprintf(beyondLimit, sizeof beyondLimit,
                  "error loading instruction trace data: the trace holds more than the %llu instructions "
                  "a session may hold",
                  static_cast<unsigned long long>(limit));
    const auto load = [&](CChunkedArray &array, const char *text) -> const char * {
        const int result = array.Load(stream, limit);
        // Told apart from other load failures so that the user learns the limit and not just that
        // loading failed.
        if (result == CChunkedArray::LOAD_COUNT_BEYOND_LIMIT)
            return beyondLimit;
        return result == 0 ? nullptr : text;
    };
    if (const char *error = load(ends, ERROR_LOADING_BLOCKS))
        return fail(error);
    if (const char *error = load(reasons, ERROR_LOADING_BLOCKS))
        return fail(error);
    if (const char *error = load(addresses, ERROR_LOADING_TRACE))
        return fail(error);
    if (const char *error = load(timestamps, ERROR_LOADING_TRACE))
        return fail(error);
    // Has to come before CheckLoadedTrace, which may trim surplus halt reasons and so change the
    // sum.
    if (length != ChunkedSectionBytes(ends) + ChunkedSectionBytes(reasons) + ChunkedSectionBytes(addresses) +
                      ChunkedSectionBytes(timestamps))
        return fail(ERROR_LOADING_TRACE);
    if (const char *error = CheckLoadedTrace(addresses, timestamps, ends, reasons))
        return fail(error);
    return INST_TRACE_OK;
}

void InstTrace_ReplaceWith(INST_TRACE_SECTION *section)
{
    if (!section)
        return;
    InitTraceArrays();
    // Clears before taking the arrays over: this frees the old blocks and raises the generation,
    // whereas a clear after the assignments would free the new ones.
    InstTrace_Clear();
    g_Trace.BlockEnds = section->BlockEnds;
    g_Trace.HaltReasons = section->HaltReasons;
    g_Trace.Addresses = section->Addresses;
    g_Trace.Timestamps = section->Timestamps;
    // The slot is a thread-local variable, so its address is taken again here, on the thread that
    // will search the store.
    g_Trace.Timestamps.LastLowerSlot = &t_tsLastLower;
    // A loaded trace says nothing of a longer run: it counts as whole.
    g_Trace.Run.Delivered = StoredInsts();
    // The store owns the blocks now; the section starts over empty.
    *section = INST_TRACE_SECTION();
}

void InstTrace_FreeSection(INST_TRACE_SECTION *section)
{
    if (!section)
        return;
    section->BlockEnds.Free();
    section->HaltReasons.Free();
    section->Addresses.Free();
    section->Timestamps.Free();
    *section = INST_TRACE_SECTION();
}

int InstTrace_Load(const SNAPSHOT_STREAM *stream)
{
    InitTraceArrays();
    INST_TRACE_SECTION section;
    // Reading into a local section leaves the store as it was on any result other than
    // INST_TRACE_OK.
    const int result = InstTrace_ReadSection(stream, &section);
    if (result == INST_TRACE_OK)
        InstTrace_ReplaceWith(&section);
    return result;
}
