#pragma once

// The state of a source-level step that is being carried out: stored when a step over begins
// and kept across the runs that complete it. Device thread only.

#include "device/common/TargetState.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <array>

enum : int
{
    STEP_MAX_SINGLE_STEPS = 1000,
    STEP_OVER_TRIAL_STEPS = 2,
};

// Results of the source-step primitives.
enum STEP_RESULTS : int
{
    STEP_FAILED = -1,
    STEP_ENDED = 0,
    STEP_FUNCTION_ENTERED = 1,
    STEP_CIRCULAR = 2,
    STEP_MAX_REACHED = 3,
};

struct DEVICE_STEP_CONTEXT
{
    U64 StartPC = static_cast<U64>(-1);
    U64 StartSP = static_cast<U64>(-1);
    U64 StartReturnAddr = static_cast<U64>(-1);
    U8 StartPCStatus = 3;
    U8 StartSPStatus = 3;
    U8 StartReturnAddrStatus = 3;
    CSrcLoc StartLoc;
    U64 StartFunction = 0;      // program-model symbol handle, 0 none
    U64 ReturnAddrFunction = 0; // the function of the start return address
    // While a run to a return address is under way: the stack pointer below which the target
    // stands in a deeper call than the frame the run is meant for; all ones for other runs.
    U64 DeeperFrameBelowSP = static_cast<U64>(-1);
    // The source step's range of addresses (the line-table row it stands in), the line it
    // counts as current, and the block (function or inlined instance) the range lies in.
    bool Into = false;
    U64 RangeStart = static_cast<U64>(-1);
    U64 RangeEnd = static_cast<U64>(-1);
    CSrcLoc CurrentLoc;
    U64 StepBlock = 0;
    // The inlined instance whose first instruction the step starts at while standing at its call
    // site in the caller (0: none).
    U64 AtCallSiteOf = 0;
    // Where a step into entered an inlined call without executing (all ones: nowhere); the next
    // step from there stands inside the call.
    U64 InlinedEnteredAt = static_cast<U64>(-1);
    // A step out of this inlined instance (0: none): a step over its code until the PC has left
    // the instance's address ranges (`InlinedLeft`), and from there a step over from no line.
    U64 OutOfInlined = 0;
    bool InlinedLeft = false;
    U32 Counter = 0;                                    // single steps taken so far
    std::array<U64, STEP_MAX_SINGLE_STEPS> PCHistory{}; // the PC before each single step
};
