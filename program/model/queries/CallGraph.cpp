/*
 * Builds the call graph of one ELF file's functions and derives stack use, code size and call
 * paths from it. Everything lives in one static state: ELFAPI_InitCallGraph empties it, makes a
 * row per function index entry, scans the functions' code through the callbacks for edges, then
 * collects root sets. Stack figures come later, when ELFAPI_UpdateCallGraphMaxima walks down the
 * callees of a row; finished rows are reused by later walks. The path queries only read the rows.
 * Symbol indexes and row numbers are different things, and SymRows leads from the first to the
 * second. The last functions supply callbacks that decode instructions through the core.
 */
#include "program/model/queries/CallGraph.h"

#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

const U64 kUnresolved = ~0ull; // CALL_GRAPH_UNRESOLVED as stored in a U64 list
// Path searches recurse once per step; deeper call paths than this are not followed.
const I32 kPathDepthMax = 1000;

// A row's Callees and Callers hold symbol indexes and need RowOfSym before they can index Rows;
// its RootSet already holds row numbers.
struct GRAPH_STATE
{
    ELF_FILE *File = nullptr;
    CALL_GRAPH_CALLBACKS Callbacks = {};
    CALL_GRAPH_MESSAGE_CALLBACK Message = nullptr;
    std::vector<CALL_GRAPH_ROW> Rows;
    // Row of each symbol of the graph's file; -1 for a symbol that is no function, so that
    // no caller or callee is ever attributed to a row it does not belong to.
    std::vector<I32> SymRows;
    I32 DepthLimit = CALL_GRAPH_DEPTH_LIMIT;
    I32 RootCount = 0;
    U32 MaxDepth = 0;
    U32 MaxCallees = 0;
};
GRAPH_STATE s_Graph;

// Counters of one stack analysis.
struct STACK_WALK
{
    // One mark per row, set while the row is on the current recursion path, so meeting a marked
    // row means a cycle.
    std::unique_ptr<U8[]> OnPath;
    U64 Visits = 0;
    U32 GreatestDepth = 0;
    U32 GreatestExpansion = 0;
};

// Takes I64 so that the -1 of "no row" and oversized numbers compare without wrapping.
bool IsValidRow(I64 row)
{
    return row >= 0 && row < I64(s_Graph.Rows.size());
}

I32 RowOfSym(U64 symbolIndex)
{
    if (symbolIndex >= s_Graph.SymRows.size())
        return -1;
    return s_Graph.SymRows[size_t(symbolIndex)];
}

// Needs a power-of-two alignment: with 2, 0x8101 becomes 0x8100. All ones means "no address" and
// is kept, since masking would turn it into an ordinary address.
U64 AlignDown(U64 address)
{
    if (address == ~0ull)
        return address;
    return address & ~U64(Core::GetInstAlign() - 1);
}

// The range is symmetric: -2147483648 is never returned, and anything below -2147483647 ends
// there.
I32 SaturateI32(I64 value)
{
    return I32(std::clamp<I64>(value, -2147483647, 2147483647));
}

void ReportMessage(const char *text)
{
    if (s_Graph.Message)
        s_Graph.Message(text, CALL_GRAPH_MSG_FLAGS);
}

void FreeRow(CALL_GRAPH_ROW &row)
{
    row.Callees.Free();
    row.CallSites.Free();
    row.Callers.Free();
    row.RootSet.Free();
}

// Callers names a function once per call it makes, so root sets are filled through this to hold
// each root once.
void PushUnique(CU64Array &list, U64 value)
{
    for (U64 i = 0; i < list.Count; ++i) {
        if (list.Items[i] == value)
            return;
    }
    list.Push(value);
}

// Needs s_Graph.File to be set. A symbol without an address range keeps empty lists and no frame
// size, but still occupies its row, so row numbers stay equal to function index positions.
void InitRow(CALL_GRAPH_ROW &row, U32 symbolIndex)
{
    row = CALL_GRAPH_ROW{};
    row.SymIndex = I32(symbolIndex);
    row.FrameSize = -1;
    row.TotalStack = row.ResolvedStack = row.OpenStack = CALL_GRAPH_NO_STACK;
    U64 range[2] = {~0ull, ~0ull};
    const ELF_SYM_HANDLE handle = ELFAPI_MakeSymHandle(s_Graph.File, symbolIndex);
    if (ELFAPI_GetSymAddrRangesRelocated(handle, 1, range) <= 0 || range[0] == ~0ull)
        return;
    row.Callees.Resize(4);
    row.CallSites.Resize(4);
    row.Callers.Resize(4);
    row.RootSet.Resize(4);
    U64 start = AlignDown(range[0]);
    U64 end = AlignDown(range[1]);

    // The larger of the file's figure and the callback's wins. An unknown -1 therefore gives way
    // to any callback result from 0 up: -1 and 24 give 24.
    I64 frameSize = ELFAPI_GetGraphFrameSizeAt(start);
    if (s_Graph.Callbacks.GetFrameSize)
        frameSize = std::max<I64>(frameSize, s_Graph.Callbacks.GetFrameSize(symbolIndex));
    row.FrameSize = SaturateI32(frameSize);

    // A function at address zero gets an empty range here, so it is not scanned for calls, though
    // its frame size is kept.
    if (start == 0)
        end = 0;
    // Emptying the range keeps FindEdges off an oversized function; its row stays and can still be
    // the callee of others.
    if (start < end && end - start > CALL_GRAPH_FUNC_SIZE_LIMIT) {
        ReportMessage("function size invalid or exceeding limit for call graph analysis");
        start = end = 0;
    } else if (start >= end) {
        start = end = 0;
    }
    row.Start = start;
    row.End = end;
}

// Callees and CallSites are pushed together, so entry i of one belongs to entry i of the other.
// Two calls of the same function give two edges, and two entries in the callee's Callers.
void AddEdge(I32 callerRow, U64 calleeSym, U64 site)
{
    CALL_GRAPH_ROW &caller = s_Graph.Rows[size_t(callerRow)];
    caller.Callees.Push(calleeSym);
    caller.CallSites.Push(site);
    const I32 calleeRow = calleeSym == kUnresolved ? -1 : RowOfSym(calleeSym);
    // A function calling itself is no caller of its own: it stays a root when nothing else
    // calls it.
    if (IsValidRow(calleeRow) && calleeRow != callerRow)
        s_Graph.Rows[size_t(calleeRow)].Callers.Push(U64(U32(caller.SymIndex)));
}

// Visits every aligned address of the function's range and turns calls into edges. Addresses in
// the range are relocated ones, while the symbol lookups work on the addresses in the file.
void FindEdges(I32 rowIndex)
{
    const CALL_GRAPH_CALLBACKS &callbacks = s_Graph.Callbacks;
    const U64 step = Core::GetInstAlign();
    const U64 start = s_Graph.Rows[size_t(rowIndex)].Start;
    const U64 end = s_Graph.Rows[size_t(rowIndex)].End;
    const I32 ownSymbol = s_Graph.Rows[size_t(rowIndex)].SymIndex;
    // The second condition ends the loop where the address would wrap past the top of the address
    // space.
    for (U64 address = start; address < end && address + step > address; address += step) {
        if (callbacks.IsCall && !callbacks.IsCall(address))
            continue;
        U64 target = ~0ull;
        // A call whose target cannot be told still becomes an edge, marked unresolved, so that the
        // stack walk knows its result is open there.
        if (!callbacks.GetCallTarget || callbacks.GetCallTarget(address, &target) != 0 || target == ~0ull) {
            if (callbacks.IsIndirectCall && callbacks.IsIndirectCall(address))
                AddEdge(rowIndex, kUnresolved, address);
            continue;
        }
        // The order matters: the target is aligned first and then taken back to its file address,
        // the form in which symbol values are compared below.
        U64 fileTarget = AlignDown(target);
        if (ELFAPI_HasRelocRanges())
            fileTarget = ELFAPI_UnrelocateAddr(fileTarget, 0);
        const I64 callee =
            ELFAPI_GetFuncIndexSym(s_Graph.File, ELFAPI_FindFuncIndexPos(s_Graph.File, fileTarget));
        // A call of the function itself is an edge too (the stack walk marks it as recursion),
        // but a plain branch back to the start is a loop: only a call with a link counts.
        if (callee < 0)
            continue;
        if (callee == ownSymbol && !(callbacks.IsIndirectCall && callbacks.IsIndirectCall(address)))
            continue;
        // Only a call to a function's start is an edge; a branch into a function's middle
        // is not.
        const U64 value = ELFAPI_GetElfSymValue(ELFAPI_MakeSymHandle(s_Graph.File, U32(callee)));
        // Symbol values may carry a low mode bit, as Thumb functions do: 0x8101 has to match a
        // call to 0x8100.
        if (AlignDown(value) == fileTarget)
            AddEdge(rowIndex, U64(callee), address);
    }
}

// The root-set pass: 1 for a root, 0 when the root set is complete, negative at the depth
// limit (-1), for an invalid row (-2) and on a cycle (-3).
int CollectRoots(I32 rowIndex, I32 depth, U8 *onPath)
{
    if (depth > s_Graph.DepthLimit)
        return -1;
    if (!IsValidRow(rowIndex))
        return -2;
    if (onPath[rowIndex])
        return -3;
    CALL_GRAPH_ROW &row = s_Graph.Rows[size_t(rowIndex)];
    // A finished row already has its root set, so the caller of this step copies it instead of
    // climbing again.
    if (row.Done)
        return 0;
    if (row.Callers.Count == 0)
        return 1;
    onPath[rowIndex] = 1;
    for (U64 i = 0; i < row.Callers.Count; ++i) {
        const I32 callerRow = RowOfSym(row.Callers.Items[i]);
        const int result = CollectRoots(callerRow, depth + 1, onPath);
        // A caller that is itself a root has an empty RootSet, so its own row number is entered;
        // from any other finished caller the roots are merged.
        if (result == 1) {
            PushUnique(row.RootSet, U64(callerRow));
        } else if (result == 0) {
            const CU64Array &roots = s_Graph.Rows[size_t(callerRow)].RootSet;
            for (U64 r = 0; r < roots.Count; ++r)
                PushUnique(row.RootSet, roots.Items[r]);
        }
    }
    row.Done = 1;
    onPath[rowIndex] = 0;
    return 0;
}

// The rows a row's calls reach: callee rows, the targets of unresolved calls when the
// decoder knows them, else -1 for each unresolved call.
std::vector<I32> ExpandCallees(I32 rowIndex)
{
    std::vector<I32> expansion;
    const CALL_GRAPH_ROW &row = s_Graph.Rows[size_t(rowIndex)];
    // Counts only the unresolved calls of the row, from 0. For callees f, unresolved, g,
    // unresolved the callback is asked for numbers 0 and 1.
    U32 callNumber = 0;
    for (U64 i = 0; i < row.Callees.Count; ++i) {
        const U64 callee = row.Callees.Items[i];
        if (callee != kUnresolved) {
            const I32 calleeRow = RowOfSym(callee);
            if (IsValidRow(calleeRow))
                expansion.push_back(calleeRow);
            continue;
        }
        U32 count = 0;
        // The first request passes no buffer and only learns the count; the second fills the list.
        if (s_Graph.Callbacks.GetIndirectTargets)
            count = s_Graph.Callbacks.GetIndirectTargets(rowIndex, callNumber, 0, nullptr);
        if (count == 0) {
            expansion.push_back(-1);
        } else {
            std::vector<I32> targets(count, -1);
            // The second answer may differ from the first, so no more than the allocated count is
            // taken.
            const U32 written = std::min(
                count, s_Graph.Callbacks.GetIndirectTargets(rowIndex, callNumber, count, targets.data()));
            expansion.insert(expansion.end(), targets.begin(), targets.begin() + written);
        }
        ++callNumber;
    }
    return expansion;
}

// Post-order walk: the callees are finished first, then the row's figures are computed from
// theirs. Returns 0 for a finished row, -1 at the depth limit, -2 for an unresolved or invalid row
// and -3 on recursion, and the caller's loop tells these cases apart.
int StackStep(STACK_WALK &walk, I32 depth, I32 rowIndex)
{
    ++walk.Visits;
    walk.GreatestDepth = std::max(walk.GreatestDepth, U32(depth));
    std::vector<I32> expansion;
    if (IsValidRow(rowIndex)) {
        expansion = ExpandCallees(rowIndex);
        walk.GreatestExpansion = std::max(walk.GreatestExpansion, U32(expansion.size()));
    }
    if (depth > s_Graph.DepthLimit)
        return -1;
    if (!IsValidRow(rowIndex))
        return -2;
    if (walk.OnPath[size_t(rowIndex)])
        return -3;
    // The figures of a finished row do not depend on who calls it, so it is computed once and
    // shared by all its callers.
    if (s_Graph.Rows[size_t(rowIndex)].Done)
        return 0;

    walk.OnPath[size_t(rowIndex)] = 1;
    const bool hasCallees = s_Graph.Rows[size_t(rowIndex)].Callees.Count > 0;
    I64 open = CALL_GRAPH_NO_STACK;
    // A leaf needs 0 bytes below it. A row with calls starts without a resolved path and gets one
    // only from a callee that has been analysed.
    I64 resolved = hasCallees ? CALL_GRAPH_NO_STACK : 0;
    U64 codeBelow = 0;
    U32 bits = 0;
    bool endsInRecursion = false, endsUnresolved = false, endsAtLimit = false;
    // Calls below the row, from its own callees: the walk's greatest depth also holds the
    // siblings analysed before it, and a callee analysed earlier is not walked again.
    U32 depthBelow = 0;
    for (I32 callee : expansion) {
        const int result = StackStep(walk, depth + 1, callee);
        const bool openWasNegative = open < 0;
        // A call that leads nowhere known counts as one level; a finished callee counts one more
        // than the levels below it.
        if (result != 0)
            depthBelow = std::max(depthBelow, 1u);
        else
            depthBelow = std::max(depthBelow, U32(s_Graph.Rows[size_t(callee)].DepthBelow) + 1);
        if (result == -1 || result == -2 || result == -3) {
            const U32 below[] = {CALL_GRAPH_RECURSION_BELOW, CALL_GRAPH_UNRESOLVED_BELOW,
                                 CALL_GRAPH_LIMIT_BELOW};
            // Maps the result to its flag: -3 takes entry 0 (recursion), -2 entry 1 (unresolved),
            // -1 entry 2 (limit). The order of the array must follow the return values.
            bits |= below[result + 3];
            // The path ends here with nothing known below, so it needs at least 0 bytes; a deeper
            // open path found earlier is kept.
            open = std::max<I64>(open, 0);
            // The ends flags describe the path that gave `open`, so this ending counts only when
            // no open path was held before.
            if (openWasNegative) {
                endsAtLimit |= result == -1;
                endsUnresolved |= result == -2;
                endsInRecursion |= result == -3;
            }
        } else if (result == 0) {
            const CALL_GRAPH_ROW &child = s_Graph.Rows[size_t(callee)];
            bits |= child.Flags;
            resolved = std::max<I64>(resolved, child.ResolvedStack);
            codeBelow = std::max(codeBelow, child.PathCodeSize);
            // On equal depth the earlier path and its ends flags stay, because only a strictly
            // deeper one replaces them.
            if (child.OpenStack > open) {
                endsInRecursion = child.Flags & CALL_GRAPH_OPEN_ENDS_IN_RECURSION;
                endsUnresolved = child.Flags & CALL_GRAPH_OPEN_ENDS_IN_UNRESOLVED;
                endsAtLimit = child.Flags & CALL_GRAPH_OPEN_ENDS_AT_LIMIT;
                open = child.OpenStack;
            }
        }
    }
    CALL_GRAPH_ROW &row = s_Graph.Rows[size_t(rowIndex)];
    const I64 deepest = std::max(open, resolved);
    // The callees' flags were merged into `bits`; bits 3 to 5 are dropped before the row's own
    // ends flags go in, as those describe a single path and not the union.
    row.Flags = (bits & ~U32(0x38)) | (endsInRecursion ? CALL_GRAPH_OPEN_ENDS_IN_RECURSION : 0u) |
                (endsUnresolved ? CALL_GRAPH_OPEN_ENDS_IN_UNRESOLVED : 0u) |
                (endsAtLimit ? CALL_GRAPH_OPEN_ENDS_AT_LIMIT : 0u);
    // An unknown frame size of -1 adds nothing instead of shortening the path.
    const I64 frame = std::max<I64>(row.FrameSize, 0);
    // A leaf with a 8-byte frame has a total of 8; a function with a 16-byte frame that calls only
    // this leaf gets 8 + 16 = 24.
    row.TotalStack = SaturateI32(deepest + frame);
    row.ResolvedStack = SaturateI32(resolved + frame);
    row.OpenStack = SaturateI32(open + frame);
    // Adds the largest code size below, which may come from another callee than the deepest stack.
    row.PathCodeSize = row.End - row.Start + codeBelow;
    // Saturates because the value is stored in one byte: 300 levels are kept as 255.
    row.DepthBelow = U8(std::min<U32>(depthBelow, 255));
    row.Done = 1;
    walk.OnPath[size_t(rowIndex)] = 0;
    return 0;
}

// Depth-first search that returns the first path found, not the shortest, as a number of rows, or
// 0. The path is written while the recursion unwinds: for A calling B calling T, T returns 3, then
// path[2] = T, path[1] = B and path[0] = A. There are no visited marks, so only the depth and
// visit limits end a search through a cycle.
I32 FindPathStep(I32 rowIndex, I32 target, I32 depth, U32 *count, I32 maxLength, I32 *path)
{
    if (!IsValidRow(rowIndex) || depth >= maxLength - 1 || depth >= kPathDepthMax ||
        *count > CALL_GRAPH_VISIT_LIMIT)
        return 0;
    if (rowIndex == target) {
        if (depth == 0 && maxLength != 0)
            path[0] = rowIndex;
        return depth + 1;
    }
    I32 result = 0;
    const CALL_GRAPH_ROW &row = s_Graph.Rows[size_t(rowIndex)];
    for (U64 i = 0; i < row.Callees.Count && !result; ++i) {
        const I32 callee = RowOfSym(row.Callees.Items[i]);
        if (!IsValidRow(callee) || callee == rowIndex)
            continue;
        ++*count;
        result = FindPathStep(callee, target, depth + 1, count, maxLength, path);
        if (result)
            path[depth + 1] = callee;
    }
    if (depth == 0 && result)
        path[0] = rowIndex;
    return result;
}

} // namespace

int ELFAPI_InitCallGraph(ELF_FILE *file, const CALL_GRAPH_CALLBACKS *callbacks)
{
    ELFAPI_ResetCallGraph();
    if (!file)
        return -1;
    if (callbacks)
        s_Graph.Callbacks = *callbacks;
    // Must come before the rows are built, as InitRow makes its symbol handles from this file and
    // asks it for frame sizes.
    s_Graph.File = file;
    s_Graph.DepthLimit = CALL_GRAPH_DEPTH_LIMIT;
    const U32 rowCount = ELFAPI_GetFuncIndexCount(file);
    s_Graph.SymRows.assign(ELFAPI_GetElfSymCount(file), -1);
    s_Graph.Rows.resize(rowCount);
    for (U32 i = 0; i < rowCount; ++i) {
        const I64 symbol = ELFAPI_GetFuncIndexSym(file, i);
        // An index entry without a symbol becomes a row with SymIndex -1 and is not entered in
        // SymRows, so no call can lead to it.
        InitRow(s_Graph.Rows[i], symbol < 0 ? ~0u : U32(symbol));
        if (symbol >= 0 && U64(symbol) < s_Graph.SymRows.size())
            s_Graph.SymRows[size_t(symbol)] = I32(i);
    }
    // A separate pass, because an edge also writes to the callee's row: every row and SymRows
    // entry must exist first, and InitRow would wipe callers recorded earlier.
    for (U32 i = 0; i < rowCount; ++i) {
        if (s_Graph.Rows[i].Start < s_Graph.Rows[i].End)
            FindEdges(I32(i));
    }

    // If this allocation fails the root sets stay empty, but the edges and root flags are still
    // completed.
    std::unique_ptr<U8[]> onPath(new (std::nothrow) U8[rowCount + 1]());
    for (U32 i = 0; onPath && i < rowCount; ++i) {
        std::fill_n(onPath.get(), rowCount, U8(0));
        CollectRoots(I32(i), 0, onPath.get());
    }
    s_Graph.RootCount = 0;
    for (CALL_GRAPH_ROW &row : s_Graph.Rows) {
        // The root pass and the stack walk share this flag. Left set, it would make StackStep take
        // the row as finished without computing anything.
        row.Done = 0;
        for (U64 c = 0; c < row.Callees.Count; ++c) {
            if (row.Callees.Items[c] == kUnresolved)
                row.HasUnresolvedCalls = 1;
        }
        row.IsRoot = row.Callers.Count == 0;
        s_Graph.RootCount += row.IsRoot;
    }
    return 0;
}

// The message callback survives, so one that was set before ELFAPI_InitCallGraph still receives
// the messages of the build.
void ELFAPI_ResetCallGraph()
{
    for (CALL_GRAPH_ROW &row : s_Graph.Rows)
        FreeRow(row);
    s_Graph.Rows.clear();
    s_Graph.Rows.shrink_to_fit();
    s_Graph.SymRows.clear();
    s_Graph.SymRows.shrink_to_fit();
    s_Graph.RootCount = 0;
    s_Graph.Callbacks = CALL_GRAPH_CALLBACKS{};
    s_Graph.File = nullptr;
}

void ELFAPI_SetCallGraphMessageCallback(CALL_GRAPH_MESSAGE_CALLBACK callback)
{
    s_Graph.Message = callback;
}

// Fills the stack figures of the rows reached from this one and raises the maxima, which never go
// down here. Returns 0 once the walk has run, whatever it met on the way.
int ELFAPI_UpdateCallGraphMaxima(I32 row)
{
    if (!IsValidRow(row))
        return -1;
    STACK_WALK walk;
    walk.OnPath.reset(new (std::nothrow) U8[s_Graph.Rows.size()]());
    if (!walk.OnPath)
        return -1;
    StackStep(walk, 0, row);
    s_Graph.MaxDepth = std::max(s_Graph.MaxDepth, walk.GreatestDepth);
    s_Graph.MaxCallees = std::max(s_Graph.MaxCallees, walk.GreatestExpansion);
    return 0;
}

U32 ELFAPI_GetCallGraphMaxDepth()
{
    return s_Graph.MaxDepth;
}

U32 ELFAPI_GetCallGraphMaxCallees()
{
    return s_Graph.MaxCallees;
}

I32 ELFAPI_GetCallGraphRowCount()
{
    return I32(s_Graph.Rows.size());
}

I32 ELFAPI_GetCallGraphRootCount()
{
    return s_Graph.RootCount;
}

// The pointer refers into the row vector and is valid only until the graph is next built or reset.
const CALL_GRAPH_ROW *ELFAPI_GetCallGraphRow(I32 row)
{
    return IsValidRow(row) ? &s_Graph.Rows[size_t(row)] : nullptr;
}

I32 ELFAPI_GetCallGraphRowOfSym(I64 symbolIndex)
{
    return symbolIndex < 0 ? -1 : RowOfSym(U64(symbolIndex));
}

// Greedy: each step goes to the callee with the greatest metric and never turns back. Chosen rows
// are written from path[depth] on and their number is returned; the starting row is not written.
// The caller must have filled the first `depth` entries, as they are searched for repeats.
I32 ELFAPI_FollowHeaviestPath(I32 row, CALL_GRAPH_METRIC metric, I32 depth, U32 *count, I32 maxLength,
                              I32 *path)
{
    if (!metric || !count || !path || depth < 0)
        return 0;
    I32 length = 0;
    for (I32 current = row, d = depth;
         IsValidRow(current) && d < maxLength && *count <= CALL_GRAPH_VISIT_LIMIT; ++d) {
        const CALL_GRAPH_ROW &from = s_Graph.Rows[size_t(current)];
        I32 best = -1;
        I64 bestValue = -1;
        for (U64 i = 0; i < from.Callees.Count; ++i) {
            const I32 callee = RowOfSym(from.Callees.Items[i]);
            // Skipping rows already on the path keeps recursion from going round in circles.
            if (!IsValidRow(callee) || callee == current || std::find(path, path + d, callee) != path + d)
                continue;
            const I64 value = metric(&s_Graph.Rows[size_t(callee)]);
            // A negative metric excludes a callee, and of equal ones the first stays: values -1,
            // 40, 40 choose the second callee.
            if (value >= 0 && value > bestValue) {
                best = callee;
                bestValue = value;
            }
        }
        if (best < 0)
            break;
        path[d] = best;
        ++*count;
        ++length;
        current = best;
    }
    return length;
}

// The visit count is not cleared here, so visits of an earlier search count against the limit
// unless the caller zeroes it.
I32 ELFAPI_FindCallPath(I32 row, I32 target, I32 depth, U32 *count, I32 maxLength, I32 *path)
{
    if (!count || !path || depth < 0)
        return 0;
    return FindPathStep(row, target, depth, count, maxLength, path);
}

// Takes a relocated address, as the rows hold them, and converts it back for the lookup in the
// file.
I64 ELFAPI_GetGraphFrameSizeAt(U64 address)
{
    if (!s_Graph.File)
        return -1;
    if (ELFAPI_HasRelocRanges())
        address = ELFAPI_UnrelocateAddr(address, 0);
    return ELFAPI_GetFrameSizeAt(s_Graph.File, address);
}

// Adds up the stack changes of a function's instructions in address order, without following
// branches, and returns the deepest point. It reads ELF_ProgramFile, not the graph's file, so the
// symbol index must belong to that one.
I32 CallGraph_ScanStackUsage(U32 symbolIndex)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_ProgramFile)
        return 0;
    const ELF_SYM_HANDLE handle = ELFAPI_MakeSymHandle(ELF_ProgramFile, symbolIndex);
    U64 start = ELFAPI_GetElfSymValue(handle);
    if (start == ~0ull)
        return 0;
    // The core is asked about addresses in the target, so the symbol's file address is relocated
    // first.
    if (ELFAPI_HasRelocRanges())
        start = ELFAPI_RelocateAddr(start, 1, 0);
    const U64 size = ELFAPI_GetSymSize(handle);
    // A size that would wrap past the top of the address space is cut off at all ones.
    const U64 end = start + size < start ? ~0ull : start + size;
    const U64 step = Core::GetInstStep();
    I64 depth = 0;
    I64 deepest = 0;
    for (U64 address = AlignDown(start); address < end; address += step) {
        INST_INFO info;
        if (!Core::IsDataAddr(address) && Core::IsKnownInstStart(address) &&
            Core::AnalyzeInst(address, &info) == 0 && info.Aux2 != 0) {
            // A negative Aux2 deepens the stack: changes of -16, -8 and +24 give depths 16, 24 and
            // 0, and the result is 24.
            depth -= info.Aux2;
            deepest = std::max(deepest, depth);
        }
        if (address + step < address)
            break;
    }
    return SaturateI32(deepest);
}

// Answers for every branch with a known target, not only for calls. A jump to another function's
// start thus becomes an edge as well, while FindEdges drops jumps into the middle of one.
int CallGraph_GetCoreCallTarget(U64 address, U64 *target)
{
    INST_INFO info;
    if (!target || address == ~0ull || Core::AnalyzeInst(address, &info) != 0)
        return -1;
    // Both flags have to be set, since Aux is used as the target only for a branch whose target is
    // known.
    const U32 direct = INST_FLAG_BRANCH | INST_FLAG_TARGET_KNOWN;
    if ((info.InstFlags & direct) != direct)
        return -1;
    *target = info.Aux;
    return 0;
}

// True for direct calls too. FindEdges asks it in two places: without a known target it marks an
// unresolved call, and for a branch to the function's own start it tells recursion from a loop.
bool CallGraph_IsCoreIndirectCall(U64 address)
{
    INST_INFO info;
    return address != ~0ull && Core::AnalyzeInst(address, &info) == 0 && (info.InstFlags & INST_FLAG_CALL);
}

// With these callbacks the graph has to be built for ELF_ProgramFile, because the frame size scan
// looks its symbol indexes up there. No callback lists indirect targets, so each unresolved call
// stays an open end in the stack walk.
CALL_GRAPH_CALLBACKS CallGraph_GetCoreCallbacks()
{
    CALL_GRAPH_CALLBACKS callbacks{};
    callbacks.IsCall = Core::IsCodeInstAt;
    callbacks.GetCallTarget = CallGraph_GetCoreCallTarget;
    callbacks.IsIndirectCall = CallGraph_IsCoreIndirectCall;
    callbacks.GetFrameSize = CallGraph_ScanStackUsage;
    callbacks.GetIndirectTargets = nullptr;
    return callbacks;
}
