#pragma once

// Code-profile statistics: the execution counters turned into the figures that the
// code-profile tree, its export, the tool tips and the coverage marks of the source
// and disassembly views show. C-style module, GUI thread only, no locks.
//
// Names and meanings, settled once for every caller (the code-profile model's older
// names are aliases in trace/profile/CodeProfileAliases.h):
// - CodeProfile_GetFetchCount (a, b) is always the sum over the range [a, b). The
//   count of a single address in one store is CodeProfile_GetCount (store, address).
// - The data-fetch figure of a list of (data) ranges is the SUM of the fetch counts
//   inside them (CodeProfile_GetDataFetchCount); the number of fetched addresses is
//   CodeProfile_GetFetchedInstCountOfRanges, a different figure.
// - An empty range (a = b) is never widened to an instruction: it is empty and every
//   range figure of it is 0. Callers asking about one instruction pass
//   [address, address + its length) or use the per-address operations.
//
// Ranges are half-open [a, b) and are visited at every multiple of the core's
// instruction alignment from a rounded down to it. A range over 10,000,000 bytes is
// refused with a warning and gives 0. Results of ranges longer than 4 bytes are
// cached by (a, b); new counts for an address drop exactly the cached ranges that
// contain it.
//
// Source lines are keyed by (file, line) everywhere, so a header's line N inlined
// into a function never merges with line N of the function's own file.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"

#include <QPixmap>

struct EXEC_COUNTER_STORE;

// Execution state of the instruction at an address, from its fetch count F and its
// not-executed count N.
enum EXEC_STATE : int
{
    EXEC_STATE_NOT_FETCHED = 0,        // F = 0
    EXEC_STATE_NEVER_EXECUTED = 1,     // F > 0 and N >= F
    EXEC_STATE_ALWAYS_EXECUTED = 2,    // F > 0 and N = 0
    EXEC_STATE_PARTIALLY_EXECUTED = 3, // 0 < N < F
};

// Coverage state of a source line (CodeProfile_GetRangeState).
enum CODE_PROFILE_LINE_STATE : int
{
    LINE_STATE_NOT_FETCHED = 0,
    LINE_STATE_NOT_FULLY_EXECUTED = 1, // an instruction was never fetched
    LINE_STATE_COVERED = 2,
    LINE_STATE_ONE_WAY_CONDITIONAL = 3, // a conditional went one way only
    LINE_STATE_CONDITIONAL_NEVER_EXECUTED = 4,
};

// The four counter stores of the code profile, in creation order.
enum CODE_PROFILE_STORE : int
{
    CODE_PROFILE_LIVE_FETCH = 0,
    CODE_PROFILE_LIVE_NOT_EXEC = 1,
    CODE_PROFILE_SNAPSHOT_FETCH = 2,
    CODE_PROFILE_SNAPSHOT_NOT_EXEC = 3,
    CODE_PROFILE_STORE_COUNT = 4,
};

enum : U64
{
    CODE_PROFILE_MAX_RANGE_BYTES = 10000000,
    // Ranges up to this many bytes are computed each time, never cached.
    CODE_PROFILE_UNCACHED_RANGE_BYTES = 4,
    // The probe's instruction statistics hold one count per halfword slot.
    CODE_PROFILE_STAT_SLOT_BYTES = 2,
    // On 32-bit cores PCs from here up are exception-return values, not code.
    CODE_PROFILE_EXC_RETURN_FLOOR = 0xFFFFFFF0,
};

// Whether the code-profile filters exclude an address.
typedef bool (*CODE_PROFILE_EXCLUDED_FN)(U64 address);

// Registers the filters' exclusion test (null: nothing excluded), creates the four
// stores for the core's address size and empties everything. Again after
// CodeProfile_Exit.
void CodeProfile_Init(CODE_PROFILE_EXCLUDED_FN coverageExcluded);
// Replaces the filters' exclusion test (null: nothing excluded).
void CodeProfile_SetExclusionTest(CODE_PROFILE_EXCLUDED_FN coverageExcluded);
// Destroys the stores and empties the caches.
void CodeProfile_Exit();
bool CodeProfile_IsInitialized();
// All totals 0, all stores cleared, caches emptied.
void CodeProfile_Reset();
void CodeProfile_ClearCaches();
// Drops every cached range that contains the address.
void CodeProfile_InvalidateAddr(U64 address);
// The store of a role; null before CodeProfile_Init.
EXEC_COUNTER_STORE *CodeProfile_GetStore(CODE_PROFILE_STORE which);

// Counts each PC once as fetched (PCs at or above 0xFFFFFFF0 are skipped on cores
// with 32-bit addresses only); the live fetch total grows by the PCs counted.
void CodeProfile_AddFetchedPCs(U64 count, const U64 *pcs);
// Sets both live totals and, for each slot k, the counts of the address
// first + k x CODE_PROFILE_STAT_SLOT_BYTES where they changed.
void CodeProfile_SetInstStats(U64 first, U64 count, U64 totalFetches, U64 totalNotExec, const U64 *fetches,
                              const U64 *notExec);

// value x 100 / count in single precision; 0 for a count of 0.
float CodeProfile_Percent(U64 value, U64 count);
// Whether a system variable or preference is set (not 0).
bool CodeProfile_IsVarOn(int id);

U64 CodeProfile_GetTotalFetchCount();
// What the probe said the next trace read handed to CodeProfile_AddFetchedPCs comes from
// (INST_TRACE_READ_COVERAGE).
void CodeProfile_NoteReadCoverage(U64 collection, U64 pendingBefore);
// Instructions of the traced run since the last reset that no read handed over: the run was
// longer than the reads took (the trace store filled up) or the probe discarded them. 0 when the
// probe cannot tell.
U64 CodeProfile_GetUncountedRunInsts();
// The counter of a store at an address plus its snapshot companion's.
U64 CodeProfile_GetCount(CODE_PROFILE_STORE which, U64 address);
U64 CodeProfile_GetFetchCount(U64 a, U64 b);
U64 CodeProfile_GetFetchCountOfRanges(const QAddrRanges &ranges);
U64 CodeProfile_GetDataFetchCount(const QAddrRanges &dataRanges);
U64 CodeProfile_GetNotExecCount(U64 a, U64 b);
U64 CodeProfile_GetExecCount(U64 address);
U64 CodeProfile_GetExecCountInRange(U64 a, U64 b);
EXEC_STATE CodeProfile_GetExecState(U64 address);
bool CodeProfile_IsConditional(U64 address);
// A conditional instruction is covered only when both outcomes were seen; any other
// instruction when it was always executed.
bool CodeProfile_IsCovered(U64 address);
// Every figure of the instruction at an address, from one read of each counter and at
// most one instruction analysis (only a fetched instruction needs to know whether it is
// conditional).
struct CODE_PROFILE_INST_FIGURES
{
    U64 FetchCount = 0;
    U64 ExecCount = 0; // fetches minus not-executed, never below 0
    EXEC_STATE State = EXEC_STATE_NOT_FETCHED;
    bool Covered = false; // fetched and covered (CodeProfile_IsCovered)
    bool OneWay = false;  // conditional and seen going one way only
};
CODE_PROFILE_INST_FIGURES CodeProfile_GetInstFigures(U64 address);
U64 CodeProfile_GetCoveredInstCount(U64 a, U64 b);
U64 CodeProfile_GetOneWayCondCount(U64 a, U64 b);
CODE_PROFILE_LINE_STATE CodeProfile_GetRangeState(U64 a, U64 b);
U64 CodeProfile_GetCoveredLineCount(U64 a, U64 b);
U64 CodeProfile_GetPartiallyCoveredLineCount(U64 a, U64 b);
U64 CodeProfile_GetFetchedInstCount(const CAddrRange &range);
U64 CodeProfile_GetFetchedInstCountOfRanges(const QAddrRanges &ranges);
U64 CodeProfile_GetExecutedLineCount(const QAddrRanges &ranges);

// Coverage marks. An instruction: none when not fetched; filled good when covered;
// filled bad when it was fetched and never executed; split (good, bad) for a
// conditional that always ran, split (bad, good) for one that never ran. A line by
// its CODE_PROFILE_LINE_STATE.
QPixmap CodeProfile_GetInstStatePixmap(U64 address, int width, int height);
QPixmap CodeProfile_GetRangeStatePixmap(U64 a, U64 b, int width, int height);

// Test hook: how many range results were computed (not answered from a cache).
U64 CodeProfile_GetComputeCount();
// Test hook: intervals the invalidation index holds.
U64 CodeProfile_GetIndexedRangeCount();
