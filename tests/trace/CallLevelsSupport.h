#pragma once

// The call-level tests' shared parts: a program made by construction (functions, instruction
// kinds) with a builder that runs it forwards and records, for every executed instruction, its
// function and call level; feeding the analysis in batches; reading all intervals back; and the
// frame-depth invariant.

#include "trace/calls/CallLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace call_test {

constexpr U64 FUNC_SPAN = 0x100;
constexpr U64 INST_BYTES = 2;

// Functions 0..count-1 at FUNC_SPAN * (index + 1); the ones listed in `handlers` are exception
// handlers. Addresses below the first function are outside every function.
struct SYNTH_PROGRAM
{
    U32 FunctionCount = 8;
    std::vector<U32> Handlers;
    std::map<U64, INST_INFO> Insts; // everything not listed is a plain 2-byte instruction

    static U64 Start(U32 function) { return FUNC_SPAN * (function + 1); }

    CALL_LEVELS_CODE Code() const
    {
        CALL_LEVELS_CODE code;
        for (U32 f = 0; f < FunctionCount; f++) {
            CALL_FUNCTION function;
            function.SymbolIndex = f;
            function.Start = Start(f);
            function.End = Start(f) + FUNC_SPAN;
            function.Handler = std::find(Handlers.begin(), Handlers.end(), f) != Handlers.end();
            function.Name = QStringLiteral("f%1").arg(f);
            code.Functions.push_back(function);
        }
        code.AnalyzeInst = [insts = Insts](U64 address, INST_INFO *info) {
            auto it = insts.find(address);
            if (it != insts.end()) {
                *info = it->second;
            } else {
                *info = INST_INFO{};
                info->Length = INST_BYTES;
                info->InstFlags = INST_FLAG_HOST_IS_INST;
            }
            return true;
        };
        return code;
    }

    void Set(U64 address, U32 flags, U64 target = 0)
    {
        INST_INFO info{};
        info.Length = INST_BYTES;
        info.InstFlags = INST_FLAG_HOST_IS_INST | flags;
        info.Aux = target;
        Insts[address] = info;
    }
};

// One executed instruction with what it should show: the function holding it (start address, or
// CALL_FUNCTION_OUTSIDE) and its level before the levels are made relative.
struct EXPECTED_STEP
{
    U64 Pc;
    I64 Function;
    I64 Depth;
};

// Runs a made-up program forwards, oldest instruction first.
class CTraceBuilder
{
public:
    explicit CTraceBuilder(SYNTH_PROGRAM &program) : m_Program(program) {}

    // `count` sequential instructions of the current function from `offset` on.
    void Body(U64 address, U32 count)
    {
        for (U32 i = 0; i < count; i++)
            Emit(address + i * INST_BYTES);
    }
    // A direct call from `site` to `target`.
    void Call(U64 site, U64 target)
    {
        m_Program.Set(site, INST_FLAG_BRANCH | INST_FLAG_CALL | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN,
                      target);
        Emit(site);
        m_Depth++;
        Emit(target);
    }
    // A return (bx lr) at `site` to `to`.
    void Return(U64 site, U64 to)
    {
        m_Program.Set(site, INST_FLAG_BRANCH | INST_FLAG_RETURN);
        Emit(site);
        m_Depth--;
        Emit(to);
    }
    // A direct jump at `site` to `target`, same level.
    void Jump(U64 site, U64 target)
    {
        m_Program.Set(site, INST_FLAG_BRANCH | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN, target);
        Emit(site);
        Emit(target);
    }
    // An interrupt after the plain instruction at `site`: the handler at `handler` runs `length`
    // instructions and returns to `resume`.
    void Interrupt(U64 site, U64 handler, U32 length, U64 resume)
    {
        Emit(site);
        m_Depth++;
        Body(handler, length);
        m_Program.Set(handler + length * INST_BYTES, INST_FLAG_BRANCH | INST_FLAG_RETURN);
        Emit(handler + length * INST_BYTES);
        m_Depth--;
        Emit(resume);
    }
    // A direct call from `site` to `target`, with an interrupt taken before the target's first
    // instruction: the handler runs one level deeper than the callee.
    void CallInterrupted(U64 site, U64 target, U64 handler, U32 length)
    {
        m_Program.Set(site, INST_FLAG_BRANCH | INST_FLAG_CALL | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN,
                      target);
        Emit(site);
        m_Depth += 2;
        Body(handler, length);
        m_Program.Set(handler + length * INST_BYTES, INST_FLAG_BRANCH | INST_FLAG_RETURN);
        Emit(handler + length * INST_BYTES);
        m_Depth--;
        Emit(target);
    }
    void Emit(U64 pc)
    {
        const I64 function = pc >= FUNC_SPAN && pc < SYNTH_PROGRAM::Start(m_Program.FunctionCount)
                                 ? I64(SYNTH_PROGRAM::Start(U32(pc / FUNC_SPAN - 1)))
                                 : I64(CALL_FUNCTION_OUTSIDE);
        m_Steps.push_back({pc, function, m_Depth});
    }
    // Executed instructions, oldest first.
    const std::vector<EXPECTED_STEP> &Steps() const { return m_Steps; }
    std::vector<U64> Pcs() const
    {
        std::vector<U64> pcs;
        for (const EXPECTED_STEP &step : m_Steps)
            pcs.push_back(step.Pc);
        return pcs;
    }

private:
    SYNTH_PROGRAM &m_Program;
    std::vector<EXPECTED_STEP> m_Steps;
    I64 m_Depth = 0;
};

// Starts the analysis over with a code description, and resets it when the test ends.
class CCallLevelsScope
{
public:
    CCallLevelsScope(CALL_LEVELS_CODE code, CALL_LEVELS_SWITCH_FN switches = nullptr)
    {
        CallLevels_Init(std::move(code), switches);
    }
    ~CCallLevelsScope() { CallLevels_Reset(); }
    CCallLevelsScope(const CCallLevelsScope &) = delete;
    CCallLevelsScope &operator=(const CCallLevelsScope &) = delete;
};

// The frame depth stays within the levels' range, and the suspended frames below it.
inline void ExpectDepthInvariant()
{
    const CALL_LEVELS_DEPTH depth = CallLevels_GetDepth();
    EXPECT_LE(depth.Lowest, depth.Current);
    EXPECT_LE(depth.Current, depth.Highest);
    EXPECT_LT(depth.Highest - depth.Lowest, I64(CALL_LEVELS_MAX_LEVELS));
    EXPECT_LE(depth.SuspendedFrames, U64(depth.Current - depth.Lowest));
    EXPECT_LE(CallLevels_GetLevelCount(), CALL_LEVELS_MAX_LEVELS);
}

// Feeds executed PCs (oldest first) newest first in batches of `batch`, checking the depth
// invariant after each batch.
inline void FeedNewestFirst(const std::vector<U64> &oldestFirst, size_t batch, bool checkEachBatch = false)
{
    std::vector<U64> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
    for (size_t at = 0; at < newestFirst.size(); at += batch) {
        const I64 count = I64(std::min(batch, newestFirst.size() - at));
        ASSERT_EQ(CallLevels_AddPositions(count, newestFirst.data() + at), count);
        if (checkEachBatch)
            ExpectDepthInvariant();
    }
}

// Every interval, level by level, newest first.
inline std::vector<CALL_INTERVAL> AllIntervals()
{
    std::vector<CALL_INTERVAL> all;
    for (U32 level = 0; level < CallLevels_GetLevelCount(); level++) {
        for (I64 i = 0; i < CallLevels_GetCount(level); i++) {
            CALL_INTERVAL interval;
            EXPECT_TRUE(CallLevels_GetInterval(level, i, &interval));
            all.push_back(interval);
        }
    }
    return all;
}

// The function start of an interval (CALL_FUNCTION_OUTSIDE for code outside functions).
inline I64 IntervalFunctionStart(const CALL_INTERVAL &interval)
{
    const CALL_FUNCTION *function = CallLevels_GetFunction(interval.Function);
    return function ? I64(function->Start) : I64(CALL_FUNCTION_OUTSIDE);
}

// Compares every position's innermost interval (function and relative level) with the steps
// (oldest first): the number of positions that differ, with the first few and the place where
// the levels first part (walking back from the newest) described in `report`.
// The innermost interval of every position 0..count-1, from one sweep over the levels (a deeper
// interval replaces a shallower one); Function CALL_FUNCTION_NONE where none holds it.
inline std::vector<CALL_INTERVAL> InnermostByPosition(size_t count)
{
    std::vector<CALL_INTERVAL> innermost(count);
    for (U32 level = 0; level < CallLevels_GetLevelCount(); level++) {
        for (I64 i = 0; i < CallLevels_GetCount(level); i++) {
            CALL_INTERVAL interval;
            CallLevels_GetInterval(level, i, &interval);
            for (I64 p = std::max<I64>(interval.Newest.Value, 0);
                 p <= interval.Oldest.Value && p < I64(count); p++)
                innermost[size_t(p)] = interval;
        }
    }
    return innermost;
}

inline size_t CountStepDifferences(const std::vector<EXPECTED_STEP> &steps, std::string *report)
{
    I64 lowest = steps.empty() ? 0 : steps[0].Depth;
    for (const EXPECTED_STEP &step : steps)
        lowest = std::min(lowest, step.Depth);
    std::ostringstream text;
    const std::vector<CALL_INTERVAL> innermost = InnermostByPosition(steps.size());
    auto at = [&](size_t step, CALL_INTERVAL *interval) {
        *interval = innermost[steps.size() - 1 - step];
        return interval->Function != CALL_FUNCTION_NONE;
    };
    CALL_INTERVAL newest;
    if (!steps.empty() && at(steps.size() - 1, &newest)) {
        for (size_t i = steps.size(); i-- > 0;) {
            CALL_INTERVAL interval;
            const TRACE_POS position(I64(steps.size() - 1 - i));
            if (at(i, &interval) &&
                I64(interval.Level) - I64(newest.Level) == steps[i].Depth - steps.back().Depth)
                continue;
            text << "levels part at position " << position.Value << " (oldest first, pc@depth/level:";
            for (size_t k = i >= 12 ? i - 12 : 0; k < std::min(steps.size(), i + 4); k++) {
                CALL_INTERVAL other;
                const bool found = at(k, &other);
                text << " " << std::hex << steps[k].Pc << std::dec << "@" << steps[k].Depth << "/"
                     << (found ? I64(other.Level) : -1);
            }
            text << ")\n";
            break;
        }
    }
    size_t differences = 0;
    // Newest first: the analysis walks that way, so the first difference shows where it went off.
    for (size_t i = steps.size(); i-- > 0;) {
        const TRACE_POS position(I64(steps.size() - 1 - i));
        CALL_INTERVAL interval;
        const bool found = at(i, &interval);
        // The query agrees with the sweep (every 97th position, to keep deep traces quick).
        CALL_INTERVAL queried;
        if (i % 97 == 0 && found && !(CallLevels_FindInnermost(position, &queried) && queried == interval)) {
            if (differences++ < 5)
                text << "position " << position.Value << ": FindInnermost differs from the levels\n";
            continue;
        }
        if (found && IntervalFunctionStart(interval) == steps[i].Function &&
            I64(interval.Level) == steps[i].Depth - lowest)
            continue;
        if (differences++ < 5) {
            text << "position " << position.Value << " pc 0x" << std::hex << steps[i].Pc
                 << ": expected function 0x" << steps[i].Function << std::dec << " level "
                 << steps[i].Depth - lowest << ", got 0x" << std::hex
                 << (found ? IntervalFunctionStart(interval) : -1) << std::dec << " level "
                 << (found ? I64(interval.Level) : -1) << "\n";
        }
    }
    *report = text.str();
    return differences;
}

} // namespace call_test
