/*
 * Turns execution counters into coverage figures for addresses, ranges and source lines, and into
 * colour marks. Fetched PCs or ready-made statistics go into the live stores, queries add the
 * matching snapshot store, and the fetch and not-executed counts of an address together decide its
 * state. Range figures are cached by their bounds, and an interval tree finds the cached ranges
 * that a changed counter affects. Code that changes a counter must therefore invalidate its
 * address or clear the caches, or old figures stay visible. CodeProfile_Init must run before
 * figures other than 0 can appear.
 */
#include "trace/profile/CodeProfile.h"

#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Pixmaps.h"
#include "program/containers/IntervalTree.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "trace/counters/ExecCount.h"
#include "trace/store/TraceRunTally.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <cstdlib>

namespace {

const char *const SIZE_LIMIT_WARNING = "code profile analysis aborted prematurely: byte size limit exceeded";

// The cached figures, one cache each.
enum CACHE_KIND
{
    CACHE_FETCH,
    CACHE_NOT_EXEC,
    CACHE_COVERED_INSTS,
    CACHE_ONE_WAY_CONDS,
    CACHE_COVERED_LINES,
    CACHE_PARTIAL_LINES,
    // Holds a CODE_PROFILE_LINE_STATE converted to U64, not a count.
    CACHE_RANGE_STATE,
    CACHE_COUNT
};

// Start and end of a half-open range: the end address is not part of it.
typedef QPair<U64, U64> RANGE_KEY;
typedef QPair<I32, I32> LINE_KEY; // (file number, line)

// Module state (GUI thread only).
struct CODE_PROFILE_STATE
{
    bool Initialized = false;
    // Indexed by CODE_PROFILE_STORE; null before CodeProfile_Init, after CodeProfile_Exit, or when
    // a store could not be created.
    EXEC_COUNTER_STORE *Stores[CODE_PROFILE_STORE_COUNT] = {};
    CODE_PROFILE_EXCLUDED_FN CoverageExcluded = nullptr;
    QHash<RANGE_KEY, U64> Caches[CACHE_COUNT];
    // The invalidation index: every range in any cache is in the tree once. Ranges
    // dropped from the caches stay in the tree until it is rebuilt, which happens once
    // they outnumber the live ones, so the tree stays bounded under live statistics.
    CIntervalTree Tree;
    // What the tree holds, including ranges already dropped from the caches; it prevents a second
    // insertion of the same range.
    QSet<RANGE_KEY> InTree;
    // The ranges that at least one cache still holds; a subset of InTree.
    QSet<RANGE_KEY> Live;
    U64 ComputeCount = 0;
    // The run the counted trace reads came from since the last reset.
    TRACE_RUN_TALLY Run;
};

CODE_PROFILE_STATE g_State;

// Keeps small trees from being rebuilt over and over: with 100 live ranges a rebuild waits until
// the tree holds more than 264, with none until it holds more than 64.
constexpr U64 TREE_REBUILD_SLACK = 64;

// Never 0, because ForEachAddr divides by it and steps by it.
U32 Alignment()
{
    const U32 alignment = Core::GetInstAlign();
    return alignment ? alignment : 2;
}

// The snapshot stores have no companion themselves; the null returned for them reads as 0, so
// their counts are not doubled.
EXEC_COUNTER_STORE *Companion(CODE_PROFILE_STORE which)
{
    switch (which) {
    case CODE_PROFILE_LIVE_FETCH:
        return g_State.Stores[CODE_PROFILE_SNAPSHOT_FETCH];
    case CODE_PROFILE_LIVE_NOT_EXEC:
        return g_State.Stores[CODE_PROFILE_SNAPSHOT_NOT_EXEC];
    default:
        return nullptr;
    }
}

// The warning when the range is too long; true when it is.
bool ExceedsSizeLimit(U64 a, U64 b)
{
    // Relies on b not being below a, since the unsigned difference would wrap to a huge length
    // otherwise.
    if (b - a <= CODE_PROFILE_MAX_RANGE_BYTES)
        return false;
    LOG_Warning(SIZE_LIMIT_WARNING);
    return true;
}

// Whether a range query is answered at all (the figure is 0 otherwise).
bool RangeUsable(U64 a, U64 b)
{
    // The order test comes before the length test for that reason. Without a live fetch store no
    // range is answered, even if a snapshot store has counts.
    if (!g_State.Stores[CODE_PROFILE_LIVE_FETCH] || a == U64(-1) || b <= a)
        return false;
    return !ExceedsSizeLimit(a, b);
}

// Visits the aligned addresses of [a, b).
template <typename VISIT> void ForEachAddr(U64 a, U64 b, VISIT visit)
{
    const U64 alignment = Alignment();
    // The start is rounded down, so the instruction that contains `a` is visited: with alignment
    // 2, [0x101, 0x105) visits 0x100, 0x102 and 0x104.
    for (U64 x = a - a % alignment; x < b; x += alignment) {
        visit(x);
        // Near the top of the address space the next step would wrap to a low address and the loop
        // would not end.
        if (x > U64(-1) - alignment)
            break;
    }
}

void RebuildTreeIfStale()
{
    if (U64(g_State.InTree.size()) <= 2 * U64(g_State.Live.size()) + TREE_REBUILD_SLACK)
        return;
    // The tree is built anew from the live ranges alone, and InTree is refilled in step with it.
    CIntervalTree::Free(g_State.Tree.Root);
    g_State.Tree = CIntervalTree();
    g_State.InTree.clear();
    for (const RANGE_KEY &key : std::as_const(g_State.Live)) {
        CIntervalTree::Insert(&g_State.Tree, key.first, key.second);
        g_State.InTree.insert(key);
    }
}

// The cached figure of (a, b), computed by `compute` when absent.
template <typename COMPUTE> U64 Cached(CACHE_KIND kind, U64 a, U64 b, COMPUTE compute)
{
    const RANGE_KEY key(a, b);
    QHash<RANGE_KEY, U64> &cache = g_State.Caches[kind];
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return hit.value();
    // Counts each miss, including those of figures computed inside another figure and of ranges
    // too short to be cached.
    g_State.ComputeCount++;
    // May come back into this function for other figures, as the range state does for fetch
    // counts. The result is therefore inserted only afterwards, and no iterator is held across the
    // call.
    const U64 result = compute();
    // Short ranges are computed again on each call and never enter the tree, which spares the
    // bookkeeping where it would cost more than the sum.
    if (b - a > CODE_PROFILE_UNCACHED_RANGE_BYTES) {
        cache.insert(key, result);
        g_State.Live.insert(key);
        // The range may be there already, either through another cache or left over from before it
        // was invalidated.
        if (!g_State.InTree.contains(key)) {
            CIntervalTree::Insert(&g_State.Tree, a, b);
            g_State.InTree.insert(key);
        }
    }
    return result;
}

// With 10 fetches, 0 skipped means always executed, 3 partially and 10 never. The zero test must
// come first, because 0 skipped of 0 fetched would otherwise count as never executed. More skips
// than fetches also count as never executed.
EXEC_STATE ExecStateOf(U64 fetched, U64 skipped)
{
    if (fetched == 0)
        return EXEC_STATE_NOT_FETCHED;
    if (skipped >= fetched)
        return EXEC_STATE_NEVER_EXECUTED;
    return skipped == 0 ? EXEC_STATE_ALWAYS_EXECUTED : EXEC_STATE_PARTIALLY_EXECUTED;
}

// Aligned addresses can also fall on data or into the middle of a longer instruction; both are
// ruled out here.
bool IsInstAt(U64 address)
{
    return !Core::IsDataAddr(address) && Core::IsKnownInstStart(address);
}

// Excludes nothing unless a test function is set and the preference is on.
bool FiltersExclude(U64 address)
{
    return g_State.CoverageExcluded && CodeProfile_IsVarOn(PREF_EXEC_PROFILE_RESPECTS_FILTERS) &&
           g_State.CoverageExcluded(address);
}

LINE_KEY LineKey(const CSrcLoc &loc)
{
    return LINE_KEY(loc.FileNo, loc.Line);
}

// The line an instruction belongs to: the last line-table row at its address. Earlier rows
// at the same address cover no byte (a function's opening line before its first statement).
CSrcLoc InstLine(U64 address)
{
    return ELF_GetLineRowLocAtAddr(address);
}

// Per-line instruction and coverage tallies of the instructions in [a, b); an
// instruction without a location counts for the previous instruction's line.
struct LINE_TALLY
{
    U64 Insts = 0;
    U64 Covered = 0;
    // Set as soon as one instruction of the line was fetched, whether covered or not.
    bool Fetched = false;
    bool Uncovered = false;
};

// Lines are tallied only from what lies inside [a, b); instructions of the same line elsewhere
// have no influence.
QHash<LINE_KEY, LINE_TALLY> TallyLines(U64 a, U64 b)
{
    QHash<LINE_KEY, LINE_TALLY> lines;
    bool havePrevious = false;
    LINE_KEY previous;
    ForEachAddr(a, b, [&](U64 x) {
        if (!IsInstAt(x))
            return;
        const CSrcLoc loc = InstLine(x);
        if (loc.IsValid()) {
            previous = LineKey(loc);
            havePrevious = true;
        } else if (!havePrevious) {
            // Instructions before the first known location have no line to go to and are left out.
            return;
        }
        // Creates a zeroed tally the first time a line appears, and returns to the same one when
        // the line's code is scattered.
        LINE_TALLY &tally = lines[previous];
        const bool covered = CodeProfile_IsCovered(x);
        tally.Insts++;
        tally.Covered += covered ? 1 : 0;
        tally.Uncovered |= !covered;
        tally.Fetched |= CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, x) > 0;
    });
    return lines;
}

// In a store for addresses of up to 4 bytes, values from CODE_PROFILE_EXC_RETURN_FLOOR upwards are
// not counted as fetches and do not enter the total. Cached figures containing the PC are dropped
// right after its counter changes.
void CountPC(U64 pc, bool narrow, U64 *counted)
{
    if (narrow && pc >= CODE_PROFILE_EXC_RETURN_FLOOR)
        return;
    ExecCount_Inc(g_State.Stores[CODE_PROFILE_LIVE_FETCH], pc);
    CodeProfile_InvalidateAddr(pc);
    (*counted)++;
}

QPixmap Filled(int colorId, int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(GUI_GetColor(colorId));
    return pixmap;
}

QPixmap Split(int firstId, int secondId, int width, int height)
{
    return GUI_CreateSplitColorPixmap(GUI_GetColor(firstId), GUI_GetColor(secondId), width, height);
}

} // namespace

// A count of 0 gives 0 instead of a division by zero; 1 of 4 gives 25.
float CodeProfile_Percent(U64 value, U64 count)
{
    return count ? float(value) * 100.0f / float(count) : 0.0f;
}

bool CodeProfile_IsVarOn(int id)
{
    return SysVar_GetValue(SysVar_GetRow(id)) != 0;
}

void CodeProfile_Init(CODE_PROFILE_EXCLUDED_FN coverageExcluded)
{
    // Returns the old stores first, so that a repeated Init does not use up the limited places in
    // the store registry.
    CodeProfile_Exit();
    // Must follow CodeProfile_Exit, which clears the pointer.
    g_State.CoverageExcluded = coverageExcluded;
    const U32 addrSize = Core::GetAddrSize();
    for (EXEC_COUNTER_STORE *&store : g_State.Stores)
        store = ExecCount_Create(addrSize ? addrSize : 4);
    g_State.Initialized = true;
    CodeProfile_Reset();
}

void CodeProfile_SetExclusionTest(CODE_PROFILE_EXCLUDED_FN coverageExcluded)
{
    g_State.CoverageExcluded = coverageExcluded;
}

// Can be called repeatedly or before Init: the stores are null then, and destroying null does
// nothing.
void CodeProfile_Exit()
{
    CodeProfile_ClearCaches();
    for (EXEC_COUNTER_STORE *&store : g_State.Stores) {
        ExecCount_Destroy(store);
        store = nullptr;
    }
    g_State.CoverageExcluded = nullptr;
    g_State.Initialized = false;
}

bool CodeProfile_IsInitialized()
{
    return g_State.Initialized;
}

// Empties the snapshot stores as well as the live ones. The compute counter and the exclusion test
// are kept.
void CodeProfile_Reset()
{
    for (EXEC_COUNTER_STORE *store : g_State.Stores) {
        if (store) {
            // Total and counters are reset separately, because clearing a store does not touch its
            // total.
            ExecCount_SetTotal(store, 0);
            ExecCount_Clear(store);
        }
    }
    g_State.Run = TRACE_RUN_TALLY();
    CodeProfile_ClearCaches();
}

// Caches, tree, InTree and Live describe one another and must be emptied together: a range left in
// InTree alone would never be inserted into the new tree, and its figures would never be
// invalidated.
void CodeProfile_ClearCaches()
{
    for (QHash<RANGE_KEY, U64> &cache : g_State.Caches)
        cache.clear();
    CIntervalTree::Free(g_State.Tree.Root);
    g_State.Tree = CIntervalTree();
    g_State.InTree.clear();
    g_State.Live.clear();
}

void CodeProfile_InvalidateAddr(U64 address)
{
    // No tree means no range is cached, so counting PCs stays cheap while no statistics have been
    // asked for.
    if (!g_State.Tree.Root)
        return;
    CIntervalList found;
    CIntervalTree::Query(g_State.Tree.Root, address, address, &found);
    for (U64 i = 0; i < found.Count; i++) {
        const INTERVAL &interval = found.Items[i];
        // Keeps only ranges that really hold the address: [0x100, 0x110) contains 0x10E but not
        // 0x110.
        if (interval.End <= address || interval.Start > address)
            continue;
        const RANGE_KEY key(interval.Start, interval.End);
        // A range that is in the tree but no longer live was dropped earlier, so no cache holds
        // it.
        if (!g_State.Live.remove(key))
            continue;
        // A changed counter can affect any of the figures, so the range goes from every cache.
        for (QHash<RANGE_KEY, U64> &cache : g_State.Caches)
            cache.remove(key);
    }
    found.Free();
    // Left until after the loop, because it may free the tree that was just queried.
    RebuildTreeIfStale();
}

EXEC_COUNTER_STORE *CodeProfile_GetStore(CODE_PROFILE_STORE which)
{
    return which >= 0 && which < CODE_PROFILE_STORE_COUNT ? g_State.Stores[which] : nullptr;
}

// Adds one fetch for each PC in the batch. The run tally is told the full batch size, while the
// store's total grows only by the PCs that CountPC accepted.
void CodeProfile_AddFetchedPCs(U64 count, const U64 *pcs)
{
    EXEC_COUNTER_STORE *fetch = g_State.Stores[CODE_PROFILE_LIVE_FETCH];
    if (!fetch || !pcs || ExceedsSizeLimit(0, count))
        return;
    TraceRunTally_NoteDelivered(&g_State.Run, count);
    const bool narrow = ExecCount_GetAddrSize(fetch) <= EXEC_COUNT_PAGED_MAX_ADDR_SIZE;
    U64 counted = 0;
    for (U64 i = 0; i < count; i++)
        CountPC(pcs[i], narrow, &counted);
    // Written once for the whole batch instead of once per PC, which would search the registry
    // each time.
    ExecCount_SetTotal(fetch, ExecCount_GetTotal(fetch) + counted);
}

// The values replace the live counters instead of being added to them. Entry k belongs to address
// first + k * CODE_PROFILE_STAT_SLOT_BYTES, and addresses outside the given run keep their
// counters.
void CodeProfile_SetInstStats(U64 first, U64 count, U64 totalFetches, U64 totalNotExec, const U64 *fetches,
                              const U64 *notExec)
{
    EXEC_COUNTER_STORE *fetch = g_State.Stores[CODE_PROFILE_LIVE_FETCH];
    EXEC_COUNTER_STORE *skipped = g_State.Stores[CODE_PROFILE_LIVE_NOT_EXEC];
    if (!fetch || ExceedsSizeLimit(0, count))
        return;
    ExecCount_SetTotal(fetch, totalFetches);
    ExecCount_SetTotal(skipped, totalNotExec);
    // The totals are already set here, so a call without per-address data updates just them.
    if (first == U64(-1) || count == 0 || !fetches || !notExec)
        return;
    for (U64 k = 0; k < count; k++) {
        const U64 address = first + k * CODE_PROFILE_STAT_SLOT_BYTES;
        bool changed = false;
        // Comparing first means that statistics delivered again without change leave the cached
        // figures in place.
        if (ExecCount_Get(fetch, address) != fetches[k]) {
            ExecCount_Set(fetch, address, fetches[k]);
            changed = true;
        }
        if (ExecCount_Get(skipped, address) != notExec[k]) {
            ExecCount_Set(skipped, address, notExec[k]);
            changed = true;
        }
        if (changed)
            CodeProfile_InvalidateAddr(address);
    }
}

void CodeProfile_NoteReadCoverage(U64 collection, U64 pendingBefore)
{
    TraceRunTally_NoteCoverage(&g_State.Run, collection, pendingBefore);
}

U64 CodeProfile_GetUncountedRunInsts()
{
    return TraceRunTally_GetUndelivered(g_State.Run);
}

// Live and snapshot totals are added, matching the way CodeProfile_GetCount adds single counters.
U64 CodeProfile_GetTotalFetchCount()
{
    return ExecCount_GetTotal(g_State.Stores[CODE_PROFILE_LIVE_FETCH]) +
           ExecCount_GetTotal(g_State.Stores[CODE_PROFILE_SNAPSHOT_FETCH]);
}

// For a live store this is the live plus the snapshot count; for a snapshot store it is that
// store's count alone.
U64 CodeProfile_GetCount(CODE_PROFILE_STORE which, U64 address)
{
    return ExecCount_Get(CodeProfile_GetStore(which), address) + ExecCount_Get(Companion(which), address);
}

U64 CodeProfile_GetFetchCount(U64 a, U64 b)
{
    if (!RangeUsable(a, b))
        return 0;
    return Cached(CACHE_FETCH, a, b, [&]() {
        U64 sum = 0;
        ForEachAddr(a, b, [&](U64 x) { sum += CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, x); });
        return sum;
    });
}

// Each range is checked and cached on its own: an unusable one adds 0, and addresses in
// overlapping ranges are counted more than once.
U64 CodeProfile_GetFetchCountOfRanges(const QAddrRanges &ranges)
{
    U64 sum = 0;
    for (const CAddrRange &range : ranges)
        sum += CodeProfile_GetFetchCount(range.start, range.End());
    return sum;
}

U64 CodeProfile_GetDataFetchCount(const QAddrRanges &dataRanges)
{
    return CodeProfile_GetFetchCountOfRanges(dataRanges);
}

U64 CodeProfile_GetNotExecCount(U64 a, U64 b)
{
    if (!RangeUsable(a, b) || !g_State.Stores[CODE_PROFILE_LIVE_NOT_EXEC])
        return 0;
    return Cached(CACHE_NOT_EXEC, a, b, [&]() {
        U64 sum = 0;
        ForEachAddr(a, b, [&](U64 x) { sum += CodeProfile_GetCount(CODE_PROFILE_LIVE_NOT_EXEC, x); });
        return sum;
    });
}

U64 CodeProfile_GetExecCount(U64 address)
{
    if (address == U64(-1))
        return 0;
    const U64 fetched = CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, address);
    const U64 skipped = CodeProfile_GetCount(CODE_PROFILE_LIVE_NOT_EXEC, address);
    // Clamped at 0, since an unsigned difference would turn one skip too many into a huge count.
    return fetched > skipped ? fetched - skipped : 0;
}

// Subtracts the sums, not address by address. If one instruction has 5 fetches and 7 skips and
// another 5 fetches and no skips, the result is 10 - 7 = 3, whereas the single counts give 0 + 5.
U64 CodeProfile_GetExecCountInRange(U64 a, U64 b)
{
    const U64 fetched = CodeProfile_GetFetchCount(a, b);
    const U64 skipped = CodeProfile_GetNotExecCount(a, b);
    return fetched > skipped ? fetched - skipped : 0;
}

EXEC_STATE CodeProfile_GetExecState(U64 address)
{
    return ExecStateOf(CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, address),
                       CodeProfile_GetCount(CODE_PROFILE_LIVE_NOT_EXEC, address));
}

// Gathers the figures from one read of the two counters. Its coverage rule must stay the same as
// in CodeProfile_IsCovered, or a single instruction would disagree with the range figures.
CODE_PROFILE_INST_FIGURES CodeProfile_GetInstFigures(U64 address)
{
    CODE_PROFILE_INST_FIGURES figures;
    if (address == U64(-1))
        return figures;
    const U64 fetched = CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, address);
    const U64 skipped = CodeProfile_GetCount(CODE_PROFILE_LIVE_NOT_EXEC, address);
    figures.FetchCount = fetched;
    figures.ExecCount = fetched > skipped ? fetched - skipped : 0;
    figures.State = ExecStateOf(fetched, skipped);
    switch (figures.State) {
    case EXEC_STATE_PARTIALLY_EXECUTED:
        figures.Covered = true;
        break;
    case EXEC_STATE_NEVER_EXECUTED:
    case EXEC_STATE_ALWAYS_EXECUTED: {
        const bool conditional = CodeProfile_IsConditional(address);
        // A conditional instruction that went only one way, whether always or never executed, is
        // marked one-way and not covered.
        figures.OneWay = conditional;
        figures.Covered = !conditional && figures.State == EXEC_STATE_ALWAYS_EXECUTED;
        break;
    }
    // An instruction that was not fetched keeps the initial values of the remaining figures.
    default:
        break;
    }
    return figures;
}

// An instruction that cannot be analyzed counts as unconditional.
bool CodeProfile_IsConditional(U64 address)
{
    INST_INFO info = {};
    return Core::AnalyzeInst(address, &info) == 0 && (info.InstFlags & INST_FLAG_CONDITIONAL) != 0;
}

// A conditional instruction is covered only once both outcomes occurred: 8 fetches with 3 skips is
// covered, 8 with none is not. An unconditional one needs fetches and no skips.
bool CodeProfile_IsCovered(U64 address)
{
    const EXEC_STATE state = CodeProfile_GetExecState(address);
    if (state == EXEC_STATE_PARTIALLY_EXECUTED)
        return true;
    if (CodeProfile_IsConditional(address))
        return false;
    return state == EXEC_STATE_ALWAYS_EXECUTED;
}

U64 CodeProfile_GetCoveredInstCount(U64 a, U64 b)
{
    if (!RangeUsable(a, b))
        return 0;
    return Cached(CACHE_COVERED_INSTS, a, b, [&]() {
        U64 count = 0;
        ForEachAddr(a, b, [&](U64 x) {
            // The fetch count is tested first, so that code that never ran does not have to be
            // decoded.
            if (CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, x) > 0 && CodeProfile_IsCovered(x))
                count++;
        });
        return count;
    });
}

U64 CodeProfile_GetOneWayCondCount(U64 a, U64 b)
{
    if (!RangeUsable(a, b))
        return 0;
    return Cached(CACHE_ONE_WAY_CONDS, a, b, [&]() {
        U64 count = 0;
        ForEachAddr(a, b, [&](U64 x) {
            const EXEC_STATE state = CodeProfile_GetExecState(x);
            // The state is compared before the instruction is decoded, which leaves the costlier
            // test to addresses that were fetched.
            if ((state == EXEC_STATE_NEVER_EXECUTED || state == EXEC_STATE_ALWAYS_EXECUTED) &&
                CodeProfile_IsConditional(x))
                count++;
        });
        return count;
    });
}

// Rates the source line at `a`, looking only at its instructions inside [a, b). The worst finding
// wins: an instruction not fetched in a partly fetched piece, then a conditional that never
// executed, then a one-way conditional, and otherwise covered.
CODE_PROFILE_LINE_STATE CodeProfile_GetRangeState(U64 a, U64 b)
{
    if (a == 0 || !Core::PluginReady() || !RangeUsable(a, b))
        return LINE_STATE_NOT_FETCHED;
    return CODE_PROFILE_LINE_STATE(Cached(CACHE_RANGE_STATE, a, b, [&]() -> U64 {
        const CSrcLoc loc = InstLine(a);
        // Other lines' code can lie within [a, b); this narrows the range to the pieces that
        // belong to the line.
        const QAddrRanges insts = ELF_GetSrcLineInstsInRange(loc, CAddrRange(a, b - a));
        U64 total = 0;
        bool oneWay = false;
        bool neverExecuted = false;
        for (const CAddrRange &range : insts) {
            const U64 fetched = CodeProfile_GetFetchCount(range.start, range.End());
            total += fetched;
            // A piece with no fetches at all is passed over and does not make the line count as
            // not fully executed.
            if (fetched == 0)
                continue;
            bool notFetched = false;
            ForEachAddr(range.start, range.End(), [&](U64 x) {
                // The visitor cannot end the loop, so after the first instruction that was not
                // fetched the remaining visits return at once.
                if (notFetched || !IsInstAt(x) || FiltersExclude(x))
                    return;
                const EXEC_STATE state = CodeProfile_GetExecState(x);
                if (state == EXEC_STATE_NOT_FETCHED) {
                    notFetched = true;
                    return;
                }
                if (CodeProfile_IsConditional(x)) {
                    // A conditional that never executed sets both flags, which is why
                    // neverExecuted is tested before oneWay below.
                    neverExecuted |= state == EXEC_STATE_NEVER_EXECUTED;
                    oneWay |= state != EXEC_STATE_PARTIALLY_EXECUTED;
                }
            });
            // Leaves the whole computation, since no later piece can change this result.
            if (notFetched)
                return LINE_STATE_NOT_FULLY_EXECUTED;
        }
        if (total == 0)
            return LINE_STATE_NOT_FETCHED;
        if (neverExecuted)
            return LINE_STATE_CONDITIONAL_NEVER_EXECUTED;
        return oneWay ? LINE_STATE_ONE_WAY_CONDITIONAL : LINE_STATE_COVERED;
    }));
}

// A line counts when all of its instructions in the range are covered: 3 of 3 counts, 2 of 3 does
// not.
U64 CodeProfile_GetCoveredLineCount(U64 a, U64 b)
{
    if (!Core::PluginReady() || !RangeUsable(a, b))
        return 0;
    return Cached(CACHE_COVERED_LINES, a, b, [&]() {
        U64 count = 0;
        for (const LINE_TALLY &tally : TallyLines(a, b))
            count += tally.Covered > 0 && tally.Covered == tally.Insts ? 1 : 0;
        return count;
    });
}

// Counts lines that ran but have an uncovered instruction, such as 2 covered of 3. A line whose
// only instruction is a one-way conditional belongs here too. No line is counted both here and as
// covered, and lines never fetched are in neither figure.
U64 CodeProfile_GetPartiallyCoveredLineCount(U64 a, U64 b)
{
    if (!Core::PluginReady() || !RangeUsable(a, b))
        return 0;
    return Cached(CACHE_PARTIAL_LINES, a, b, [&]() {
        U64 count = 0;
        for (const LINE_TALLY &tally : TallyLines(a, b))
            count += tally.Fetched && tally.Uncovered ? 1 : 0;
        return count;
    });
}

// Not cached, so each call walks the range again. It counts addresses with at least one fetch,
// however often they ran.
U64 CodeProfile_GetFetchedInstCount(const CAddrRange &range)
{
    const U64 end = range.End();
    if (!RangeUsable(range.start, end))
        return 0;
    U64 count = 0;
    ForEachAddr(range.start, end,
                [&](U64 x) { count += CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, x) > 0; });
    return count;
}

U64 CodeProfile_GetFetchedInstCountOfRanges(const QAddrRanges &ranges)
{
    U64 count = 0;
    for (const CAddrRange &range : ranges)
        count += CodeProfile_GetFetchedInstCount(range);
    return count;
}

// One set serves all ranges, so a line whose code is spread over several of them counts once. A
// fetched instruction without a location is ignored here, unlike in TallyLines, where it goes to
// the previous line.
U64 CodeProfile_GetExecutedLineCount(const QAddrRanges &ranges)
{
    QSet<LINE_KEY> lines;
    for (const CAddrRange &range : ranges) {
        if (!RangeUsable(range.start, range.End()))
            continue;
        ForEachAddr(range.start, range.End(), [&](U64 x) {
            if (CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, x) == 0)
                return;
            const CSrcLoc loc = InstLine(x);
            if (loc.IsValid())
                lines.insert(LineKey(loc));
        });
    }
    return U64(lines.size());
}

// An empty pixmap means there is no mark: the instruction was not fetched or the size is not
// positive.
QPixmap CodeProfile_GetInstStatePixmap(U64 address, int width, int height)
{
    const EXEC_STATE state = CodeProfile_GetExecState(address);
    if (state == EXEC_STATE_NOT_FETCHED || width <= 0 || height <= 0)
        return QPixmap();
    if (!CodeProfile_IsConditional(address)) {
        // The mark agrees with the coverage figure: fetched but never executed is bad.
        return Filled(state == EXEC_STATE_NEVER_EXECUTED ? COLOR_EXEC_PROFILE_BAD_INSTR
                                                         : COLOR_EXEC_PROFILE_GOOD_INSTR,
                      width, height);
    }
    // Only conditional instructions get here. One that went both ways is filled with the good
    // colour; a one-way one is split, and the order of the colours tells always executed from
    // never executed.
    switch (state) {
    case EXEC_STATE_PARTIALLY_EXECUTED:
        return Filled(COLOR_EXEC_PROFILE_GOOD_INSTR, width, height);
    case EXEC_STATE_ALWAYS_EXECUTED:
        return Split(COLOR_EXEC_PROFILE_GOOD_INSTR, COLOR_EXEC_PROFILE_BAD_INSTR, width, height);
    // Only the never-executed state is left, as the not-fetched one returned above.
    default:
        return Split(COLOR_EXEC_PROFILE_BAD_INSTR, COLOR_EXEC_PROFILE_GOOD_INSTR, width, height);
    }
}

// Uses the same colours and split order as the instruction marks, so a line and its instructions
// read alike.
QPixmap CodeProfile_GetRangeStatePixmap(U64 a, U64 b, int width, int height)
{
    if (width <= 0 || height <= 0)
        return QPixmap();
    switch (CodeProfile_GetRangeState(a, b)) {
    case LINE_STATE_NOT_FULLY_EXECUTED:
        return Filled(COLOR_EXEC_PROFILE_BAD_INSTR, width, height);
    case LINE_STATE_COVERED:
        return Filled(COLOR_EXEC_PROFILE_GOOD_INSTR, width, height);
    case LINE_STATE_ONE_WAY_CONDITIONAL:
        return Split(COLOR_EXEC_PROFILE_GOOD_INSTR, COLOR_EXEC_PROFILE_BAD_INSTR, width, height);
    case LINE_STATE_CONDITIONAL_NEVER_EXECUTED:
        return Split(COLOR_EXEC_PROFILE_BAD_INSTR, COLOR_EXEC_PROFILE_GOOD_INSTR, width, height);
    // A line that was not fetched gets no mark.
    default:
        return QPixmap();
    }
}

U64 CodeProfile_GetComputeCount()
{
    return g_State.ComputeCount;
}

// Includes ranges already dropped from the caches, so the number can exceed the cached ranges
// until the next rebuild.
U64 CodeProfile_GetIndexedRangeCount()
{
    return U64(g_State.InTree.size());
}
