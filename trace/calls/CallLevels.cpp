#include "trace/calls/CallLevels.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

// How control passed from an older instruction to the next newer one.
enum CALL_TRANSITION : int
{
    TRANSITION_NONE = 0,          // within one function, no call or return
    TRANSITION_CALL = 1,          // the newer code was called
    TRANSITION_JUMP = 2,          // same level: a jump, a tail call, sequential flow
    TRANSITION_RETURN = 3,        // the older code returned
    TRANSITION_HANDLER_ENTRY = 4, // an exception handler was entered
    TRANSITION_HANDLER_RETURN = 5,
    TRANSITION_OUTSIDE_ENTRY = 6, // code outside every function was entered
    TRANSITION_OUTSIDE_RETURN = 7,
};

// What the scan needs of an instruction.
struct INST_SUMMARY
{
    U32 Flags = 0; // INST_FLAG_*; 0 when nothing is known
    U32 Length = 0;
    U64 Target = 0; // valid with INST_FLAG_TARGET_KNOWN
};

// An interval as stored: its level is the depth of the list holding it.
struct STORED_INTERVAL
{
    I32 Function;
    I64 Newest;
    I64 Oldest;
};

// A function active at a depth, with its interval (open while the frame lives).
struct SCAN_FRAME
{
    I64 Depth = 0;
    I32 Function = CALL_FUNCTION_NONE;
    size_t Interval = 0; // index in the depth's list
    U64 ResumeAddr = 0;  // while suspended: the address it continued at after the deeper code
};

struct CALL_LEVELS_STATE
{
    bool HasCode = false;
    CALL_LEVELS_CODE Code;
    std::vector<std::vector<I32>> Callees; // per function; filled for handlers only
    std::unordered_map<U64, INST_SUMMARY> Insts;
    CALL_LEVELS_SWITCH_FN SwitchCallback = nullptr;
    CONTEXT_SWITCH_ADDRS Switches{};

    // Intervals by depth (depth 0: the first frame of the scan), each list newest first.
    std::map<I64, std::vector<STORED_INTERVAL>> Levels;
    I64 LowestDepth = 0;
    I64 HighestDepth = 0;
    bool HasIntervals = false;

    // Scan state, carried from one batch to the next. Invariant: the suspended frames lie at
    // the depths right below the current frame, deepest last; every live frame's interval is
    // the last of its depth's list.
    bool Started = false;
    bool AtGroupBorder = false; // the newer address ended a group: the next one starts afresh
    SCAN_FRAME Current;
    std::vector<SCAN_FRAME> Suspended;
    U64 NewerAddr = 0;
    I32 NewerFunction = CALL_FUNCTION_NONE;
    I64 ChunkNewest = 0; // newest position of the running group
    I64 Positions = 0;

    std::vector<I64> GroupOldest; // newest group first
};

CALL_LEVELS_STATE g_CallLevels;

bool IsSwitchAddress(U64 address)
{
    const CONTEXT_SWITCH_ADDRS &table = g_CallLevels.Switches;
    const U32 funcCount = std::min<U32>(table.NumFuncAddrs, CONTEXT_SWITCH_MAX_ADDRS);
    const U32 addrCount = std::min<U32>(table.NumAddrs, CONTEXT_SWITCH_MAX_ADDRS);
    return std::find(table.aFuncAddr, table.aFuncAddr + funcCount, address) != table.aFuncAddr + funcCount ||
           std::find(table.aAddr, table.aAddr + addrCount, address) != table.aAddr + addrCount;
}

const INST_SUMMARY &InstAt(U64 address)
{
    auto [it, added] = g_CallLevels.Insts.try_emplace(address);
    if (added && g_CallLevels.Code.AnalyzeInst) {
        INST_INFO info{};
        if (g_CallLevels.Code.AnalyzeInst(address, &info) && (info.InstFlags & INST_FLAG_HOST_IS_INST)) {
            it->second.Flags = info.InstFlags;
            it->second.Length = info.Length;
            it->second.Target = info.Aux;
        }
    }
    return it->second;
}

I32 FunctionAt(U64 address)
{
    const std::vector<CALL_FUNCTION> &functions = g_CallLevels.Code.Functions;
    auto it = std::upper_bound(functions.begin(), functions.end(), address,
                               [](U64 a, const CALL_FUNCTION &function) { return a < function.Start; });
    if (it == functions.begin())
        return CALL_FUNCTION_OUTSIDE;
    --it;
    return address < it->End ? I32(it - functions.begin()) : CALL_FUNCTION_OUTSIDE;
}

bool IsHandler(I32 function)
{
    return function >= 0 && g_CallLevels.Code.Functions[size_t(function)].Handler;
}

bool Calls(I32 caller, I32 callee)
{
    if (caller < 0 || size_t(caller) >= g_CallLevels.Callees.size())
        return false;
    const std::vector<I32> &callees = g_CallLevels.Callees[size_t(caller)];
    return std::find(callees.begin(), callees.end(), callee) != callees.end();
}

U64 AlignDown(U64 address)
{
    const U64 alignment = std::max<U32>(g_CallLevels.Code.InstAlignment, 1);
    return address - address % alignment;
}

// How control passed from `older` (in function `olderFunc`) to `newer` (in `newerFunc`).
CALL_TRANSITION Classify(U64 older, I32 olderFunc, U64 newer, I32 newerFunc)
{
    const INST_SUMMARY &inst = InstAt(older);
    const bool isCall = inst.Flags & INST_FLAG_CALL;
    const bool isReturn = inst.Flags & INST_FLAG_RETURN;
    const bool isBranch = inst.Flags & (INST_FLAG_BRANCH | INST_FLAG_DIRECT);
    const bool targetKnown = inst.Flags & INST_FLAG_TARGET_KNOWN;
    const bool sequential =
        newer > older && newer - older <= std::max<U32>(g_CallLevels.Code.MaxInstLength, inst.Length);
    const bool reachesTarget = targetKnown && AlignDown(inst.Target) == AlignDown(newer);

    if (olderFunc == newerFunc) {
        // Within one function only an explicit call or return changes the level (recursion).
        if (isCall && (reachesTarget || (!targetKnown && !sequential)))
            return TRANSITION_CALL;
        if (isReturn && !sequential && !(targetKnown && !reachesTarget))
            return TRANSITION_RETURN;
        return TRANSITION_NONE;
    }
    if (reachesTarget) {
        if (isCall)
            return TRANSITION_CALL;
        if (isReturn)
            return TRANSITION_RETURN;
        if (isBranch)
            return TRANSITION_JUMP;
    }
    if (sequential && !IsHandler(newerFunc))
        return TRANSITION_JUMP;
    if (inst.Flags & INST_FLAG_EXCEPTION)
        return newerFunc == CALL_FUNCTION_OUTSIDE ? TRANSITION_OUTSIDE_ENTRY : TRANSITION_HANDLER_ENTRY;
    if ((isBranch || isCall || isReturn) && !targetKnown) {
        if (IsHandler(olderFunc) && isReturn)
            return TRANSITION_HANDLER_RETURN;
        if (olderFunc == CALL_FUNCTION_OUTSIDE) {
            if (isReturn)
                return TRANSITION_OUTSIDE_RETURN;
            if ((inst.Flags & INST_FLAG_DIRECT) && IsHandler(newerFunc))
                return TRANSITION_JUMP;
        }
        if (IsHandler(newerFunc) && (!isReturn || !Calls(newerFunc, olderFunc)))
            return TRANSITION_HANDLER_ENTRY;
        // A return stays a return also into code outside every function: that code called.
        if (isReturn)
            return TRANSITION_RETURN;
        if (newerFunc == CALL_FUNCTION_OUTSIDE)
            return TRANSITION_OUTSIDE_ENTRY;
        if (isCall)
            return TRANSITION_CALL;
        return TRANSITION_JUMP;
    }
    return newerFunc == CALL_FUNCTION_OUTSIDE ? TRANSITION_OUTSIDE_ENTRY : TRANSITION_HANDLER_ENTRY;
}

// Whether a frame at `depth` keeps the levels within CALL_LEVELS_MAX_LEVELS.
bool DepthFits(I64 depth)
{
    if (!g_CallLevels.HasIntervals)
        return true;
    const I64 lowest = std::min(g_CallLevels.LowestDepth, depth);
    const I64 highest = std::max(g_CallLevels.HighestDepth, depth);
    return highest - lowest < I64(CALL_LEVELS_MAX_LEVELS);
}

SCAN_FRAME OpenFrame(I64 depth, I32 function, I64 newest, I64 position)
{
    std::vector<STORED_INTERVAL> &list = g_CallLevels.Levels[depth];
    // A level's intervals never overlap: a new one starts after (older than) the last.
    if (!list.empty() && list.back().Oldest >= newest)
        newest = list.back().Oldest + 1;
    list.push_back({function, newest, position});
    if (!g_CallLevels.HasIntervals) {
        g_CallLevels.LowestDepth = g_CallLevels.HighestDepth = depth;
        g_CallLevels.HasIntervals = true;
    } else {
        g_CallLevels.LowestDepth = std::min(g_CallLevels.LowestDepth, depth);
        g_CallLevels.HighestDepth = std::max(g_CallLevels.HighestDepth, depth);
    }
    SCAN_FRAME frame;
    frame.Depth = depth;
    frame.Function = function;
    frame.Interval = list.size() - 1;
    return frame;
}

void CloseFrame(const SCAN_FRAME &frame, I64 oldest)
{
    g_CallLevels.Levels[frame.Depth][frame.Interval].Oldest = oldest;
}

void ApplyTransition(CALL_TRANSITION kind, U64 older, I32 olderFunc, I64 position, bool virtualStep);

// The older code called the current function (walking backwards: one level out).
void StepOut(I32 olderFunc, I64 position)
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    CloseFrame(s.Current, position - 1);
    if (!s.Suspended.empty()) {
        SCAN_FRAME caller = s.Suspended.back();
        s.Suspended.pop_back();
        if (caller.Function == olderFunc) {
            s.Current = caller;
            return;
        }
        // Control came back into another function than the one that made the call (a stack
        // switch): the caller's frame ends here and the older code takes its level.
        CloseFrame(caller, position - 1);
        s.Current = OpenFrame(caller.Depth, olderFunc, position, position);
        return;
    }
    // Nothing newer was this shallow: the caller was active up to the group's newest position.
    const I64 depth = s.Current.Depth - 1;
    if (DepthFits(depth))
        s.Current = OpenFrame(depth, olderFunc, s.ChunkNewest, position);
    else
        s.Current = OpenFrame(s.Current.Depth, olderFunc, position, position);
}

void ApplyTransition(CALL_TRANSITION kind, U64 older, I32 olderFunc, I64 position, bool virtualStep)
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    switch (kind) {
    case TRANSITION_NONE:
        return;
    case TRANSITION_JUMP:
        CloseFrame(s.Current, position - 1);
        s.Current = OpenFrame(s.Current.Depth, olderFunc, position, position);
        return;
    case TRANSITION_RETURN:
    case TRANSITION_HANDLER_RETURN:
    case TRANSITION_OUTSIDE_RETURN: {
        // Walking backwards a return leads one level in; at the depth limit the frame is
        // replaced instead, so the levels stay within their range.
        const I64 depth = s.Current.Depth + 1;
        if (!DepthFits(depth)) {
            ApplyTransition(TRANSITION_JUMP, older, olderFunc, position, virtualStep);
            return;
        }
        s.Current.ResumeAddr = s.NewerAddr;
        s.Suspended.push_back(s.Current);
        s.Current = OpenFrame(depth, olderFunc, position, position);
        return;
    }
    case TRANSITION_CALL:
        StepOut(olderFunc, position);
        return;
    case TRANSITION_HANDLER_ENTRY:
    case TRANSITION_OUTSIDE_ENTRY: {
        if (s.Suspended.empty() || virtualStep) {
            StepOut(olderFunc, position);
            return;
        }
        // The handler interrupted the suspended frame where it resumed: the older instruction
        // passed control to that resume address, and that step decides the level.
        CloseFrame(s.Current, position - 1);
        s.Current = s.Suspended.back();
        s.Suspended.pop_back();
        const U64 resume = s.Current.ResumeAddr;
        CALL_TRANSITION resumed = Classify(older, olderFunc, resume, s.Current.Function);
        if (resumed == TRANSITION_HANDLER_ENTRY || resumed == TRANSITION_OUTSIDE_ENTRY)
            resumed = olderFunc == s.Current.Function ? TRANSITION_NONE : TRANSITION_JUMP;
        const U64 newer = s.NewerAddr;
        s.NewerAddr = resume;
        ApplyTransition(resumed, older, olderFunc, position, true);
        s.NewerAddr = newer;
        return;
    }
    }
}

// Ends the running group at `position`: every live frame closes there.
void EndGroup(I64 position)
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    CloseFrame(s.Current, position);
    for (const SCAN_FRAME &frame : s.Suspended)
        CloseFrame(frame, position);
    s.Suspended.clear();
    s.GroupOldest.push_back(position);
    s.AtGroupBorder = true;
}

void AnalyseOne(U64 address)
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    const I64 position = s.Positions;
    const I32 function = FunctionAt(address);
    if (!s.Started) {
        s.Current = OpenFrame(0, function, position, position);
        s.ChunkNewest = position;
        s.Started = true;
    } else if (s.AtGroupBorder) {
        // A fresh call stack: the step into the group's newest code only places its level.
        const CALL_TRANSITION kind = Classify(address, function, s.NewerAddr, s.NewerFunction);
        I64 depth = s.Current.Depth;
        if (kind == TRANSITION_CALL || kind == TRANSITION_HANDLER_ENTRY || kind == TRANSITION_OUTSIDE_ENTRY)
            depth--;
        else if (kind != TRANSITION_NONE && kind != TRANSITION_JUMP)
            depth++;
        if (!DepthFits(depth))
            depth = s.Current.Depth;
        s.Current = OpenFrame(depth, function, position, position);
        s.ChunkNewest = position;
        s.AtGroupBorder = false;
    } else {
        ApplyTransition(Classify(address, function, s.NewerAddr, s.NewerFunction), address, function,
                        position, false);
    }
    s.NewerAddr = address;
    s.NewerFunction = function;
    s.Positions++;
    if (IsSwitchAddress(address))
        EndGroup(position);
}

// Live frames reach back to the oldest position analysed.
void ExtendLiveFrames()
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    if (!s.Started || s.AtGroupBorder)
        return;
    CloseFrame(s.Current, s.Positions - 1);
    for (const SCAN_FRAME &frame : s.Suspended)
        CloseFrame(frame, s.Positions - 1);
}

const std::vector<STORED_INTERVAL> *LevelList(U32 level)
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    if (!s.HasIntervals || level > U64(s.HighestDepth - s.LowestDepth))
        return nullptr;
    auto it = s.Levels.find(s.LowestDepth + I64(level));
    return it == s.Levels.end() ? nullptr : &it->second;
}

CALL_INTERVAL ToInterval(U32 level, const STORED_INTERVAL &stored)
{
    CALL_INTERVAL interval;
    interval.Level = level;
    interval.Function = stored.Function;
    interval.Newest = TRACE_POS(stored.Newest);
    interval.Oldest = TRACE_POS(stored.Oldest);
    interval.Handler = IsHandler(stored.Function);
    return interval;
}

// Sorts the functions by start and cuts overlaps, then lists what each handler calls.
void PrepareFunctions()
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    std::vector<CALL_FUNCTION> &functions = s.Code.Functions;
    std::stable_sort(functions.begin(), functions.end(),
                     [](const CALL_FUNCTION &a, const CALL_FUNCTION &b) { return a.Start < b.Start; });
    for (size_t i = 0; i + 1 < functions.size(); i++)
        functions[i].End = std::min(functions[i].End, std::max(functions[i].Start, functions[i + 1].Start));
    s.Callees.assign(functions.size(), {});
    for (size_t f = 0; f < functions.size(); f++) {
        if (!functions[f].Handler)
            continue;
        const U64 step = std::max<U32>(s.Code.InstAlignment, 1);
        for (U64 address = functions[f].Start; address < functions[f].End; address += step) {
            const INST_SUMMARY &inst = InstAt(address);
            if ((inst.Flags & INST_FLAG_CALL) && (inst.Flags & INST_FLAG_TARGET_KNOWN)) {
                const I32 callee = FunctionAt(inst.Target);
                std::vector<I32> &callees = s.Callees[f];
                if (callee >= 0 && std::find(callees.begin(), callees.end(), callee) == callees.end())
                    callees.push_back(callee);
            }
        }
    }
}

} // namespace

int CallLevels_Init(CALL_LEVELS_CODE code, CALL_LEVELS_SWITCH_FN switchCallback)
{
    CallLevels_Reset();
    g_CallLevels.Code = std::move(code);
    g_CallLevels.SwitchCallback = switchCallback;
    g_CallLevels.HasCode = true;
    PrepareFunctions();
    return CALL_LEVELS_OK;
}

void CallLevels_Reset()
{
    g_CallLevels = CALL_LEVELS_STATE();
}

void CallLevels_Clear()
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    s.Levels.clear();
    s.LowestDepth = s.HighestDepth = 0;
    s.HasIntervals = false;
    s.Started = false;
    s.AtGroupBorder = false;
    s.Current = SCAN_FRAME();
    s.Suspended.clear();
    s.NewerAddr = 0;
    s.NewerFunction = CALL_FUNCTION_NONE;
    s.ChunkNewest = 0;
    s.Positions = 0;
    s.GroupOldest.clear();
    s.Switches = CONTEXT_SWITCH_ADDRS{};
}

I64 CallLevels_AddPositions(I64 count, const U64 *addresses)
{
    CALL_LEVELS_STATE &s = g_CallLevels;
    if (!s.HasCode || count < 0 || (count > 0 && !addresses))
        return CALL_LEVELS_FAILED;
    if (s.SwitchCallback && s.Switches.NumFuncAddrs == 0 && s.Switches.NumAddrs == 0) {
        s.SwitchCallback(&s.Switches);
        s.Switches.NumFuncAddrs = std::min<U32>(s.Switches.NumFuncAddrs, CONTEXT_SWITCH_MAX_ADDRS);
        s.Switches.NumAddrs = std::min<U32>(s.Switches.NumAddrs, CONTEXT_SWITCH_MAX_ADDRS);
    }
    for (I64 i = 0; i < count; i++)
        AnalyseOne(addresses[i]);
    ExtendLiveFrames();
    return count;
}

I64 CallLevels_GetPositionCount()
{
    return g_CallLevels.Positions;
}

U32 CallLevels_GetLevelCount()
{
    const CALL_LEVELS_STATE &s = g_CallLevels;
    return s.HasIntervals ? U32(s.HighestDepth - s.LowestDepth + 1) : 0;
}

I64 CallLevels_GetCount(U32 level)
{
    const std::vector<STORED_INTERVAL> *list = LevelList(level);
    return list ? I64(list->size()) : 0;
}

bool CallLevels_GetInterval(U32 level, I64 index, CALL_INTERVAL *interval)
{
    const std::vector<STORED_INTERVAL> *list = LevelList(level);
    if (!list || index < 0 || U64(index) >= list->size() || !interval)
        return false;
    *interval = ToInterval(level, (*list)[size_t(index)]);
    return true;
}

I64 CallLevels_FindInterval(U32 level, TRACE_POS position)
{
    const std::vector<STORED_INTERVAL> *list = LevelList(level);
    if (!list)
        return -1;
    // Newest first, so Oldest grows with the index: the first whose Oldest reaches the position.
    auto it = std::lower_bound(list->begin(), list->end(), position.Value,
                               [](const STORED_INTERVAL &stored, I64 p) { return stored.Oldest < p; });
    return it == list->end() ? -1 : I64(it - list->begin());
}

int CallLevels_FindRange(U32 level, TRACE_POS newest, TRACE_POS oldest, I64 *first, I64 *last)
{
    const std::vector<STORED_INTERVAL> *list = LevelList(level);
    if (!list || newest > oldest || !first || !last)
        return CALL_LEVELS_FAILED;
    const I64 from = CallLevels_FindInterval(level, newest);
    if (from < 0)
        return CALL_LEVELS_FAILED;
    // The last interval that begins at or before `oldest`, i.e. whose Newest <= oldest.
    auto it = std::upper_bound(list->begin(), list->end(), oldest.Value,
                               [](I64 p, const STORED_INTERVAL &stored) { return p < stored.Newest; });
    const I64 to = I64(it - list->begin()) - 1;
    if (to < from)
        return CALL_LEVELS_FAILED;
    *first = from;
    *last = to;
    return CALL_LEVELS_OK;
}

bool CallLevels_FindInnermost(TRACE_POS position, CALL_INTERVAL *interval)
{
    for (U32 level = CallLevels_GetLevelCount(); level-- > 0;) {
        const I64 index = CallLevels_FindInterval(level, position);
        CALL_INTERVAL found;
        if (index >= 0 && CallLevels_GetInterval(level, index, &found) && found.Newest <= position) {
            if (interval)
                *interval = found;
            return true;
        }
    }
    return false;
}

int CallLevels_GetChildStats(const CALL_INTERVAL &interval, I64 *count, I64 *positions)
{
    if (interval.Level >= CallLevels_GetLevelCount() || !count || !positions)
        return CALL_LEVELS_FAILED;
    *count = 0;
    *positions = 0;
    I64 first = 0, last = 0;
    if (CallLevels_FindRange(interval.Level + 1, interval.Newest, interval.Oldest, &first, &last) !=
        CALL_LEVELS_OK)
        return CALL_LEVELS_OK;
    for (I64 i = first; i <= last; i++) {
        CALL_INTERVAL child;
        if (CallLevels_GetInterval(interval.Level + 1, i, &child)) {
            (*count)++;
            *positions += child.Oldest.Value - child.Newest.Value + 1;
        }
    }
    return CALL_LEVELS_OK;
}

I64 CallLevels_FindGroup(TRACE_POS position)
{
    const std::vector<I64> &groups = g_CallLevels.GroupOldest;
    if (position.Value < 0)
        return -1;
    auto it = std::lower_bound(groups.begin(), groups.end(), position.Value);
    return it == groups.end() ? -1 : I64(it - groups.begin());
}

I64 CallLevels_GetGroupCount()
{
    return I64(g_CallLevels.GroupOldest.size());
}

TRACE_POS CallLevels_GetGroupOldest(I64 group)
{
    const std::vector<I64> &groups = g_CallLevels.GroupOldest;
    return group >= 0 && U64(group) < groups.size() ? TRACE_POS(groups[size_t(group)]) : TRACE_POS(-1);
}

I64 CallLevels_GetFunctionCount()
{
    return I64(g_CallLevels.Code.Functions.size());
}

const CALL_FUNCTION *CallLevels_GetFunction(I32 index)
{
    const std::vector<CALL_FUNCTION> &functions = g_CallLevels.Code.Functions;
    return index >= 0 && size_t(index) < functions.size() ? &functions[size_t(index)] : nullptr;
}

I32 CallLevels_FindFunction(U64 address)
{
    return FunctionAt(address);
}

CALL_LEVELS_DEPTH CallLevels_GetDepth()
{
    const CALL_LEVELS_STATE &s = g_CallLevels;
    CALL_LEVELS_DEPTH depth;
    depth.Current = s.Current.Depth;
    depth.Lowest = s.LowestDepth;
    depth.Highest = s.HighestDepth;
    depth.SuspendedFrames = s.Suspended.size();
    return depth;
}
