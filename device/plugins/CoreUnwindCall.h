#pragma once

// The plug-in's unwind entry for one frame, for the call stack on the GUI thread. The plug-in
// mostly answers from the frame's registers; an exception frame may make it read a stacked word
// or a banked stack pointer, which is then read on the device thread within the posted call's
// time limit (CoreCall_ReachingTarget). The caller never waits for a device pass.

#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

#include <string>
#include <vector>

enum : int
{
    CORE_UNWIND_SLOT_HANDLED = 0, // the slot's answer when the plug-in unwound the frame itself
    // An exception frame on a stack whose pointer the target does not give: the unwinding ends.
    CORE_UNWIND_SLOT_NO_STACK_POINTER = CORE_UNWIND_ANSWER_NO_STACK_POINTER,
};

// The frame as the call stack knows it: Values[i] with Statuses[i] (0 known) per core register.
struct CORE_UNWIND_FRAME
{
    U32 FrameNo = 0;
    U64 FunctionStart = 0; // FrameVal0/FrameVal1 of the register set; 0 when not known
    U64 FunctionEnd = 0;
    std::vector<U64> Values;
    std::vector<U8> Statuses;
};

// The plug-in's answer: Answer is the slot's result (CORE_UNWIND_SLOT_HANDLED, 1 for "use the
// call-frame information", -1 when there is no plug-in or slot). Rules holds one rule per
// register of the frame; Request the flags and corrections (its Rules pointer is cleared).
// FrameName is the plug-in's name of a handled frame, empty when it gives none.
struct CORE_UNWIND_ANSWER
{
    int Answer = -1;
    std::vector<CORE_UNWIND_RULE> Rules;
    CORE_UNWIND_REQUEST Request{};
    std::string FrameName;
};

namespace Core {
CORE_UNWIND_ANSWER UnwindFrame(const CORE_UNWIND_FRAME &frame);
} // namespace Core
