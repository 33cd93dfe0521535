/*
 * Asks the plug-in how to unwind one frame and returns its rules, corrections and frame name by
 * value. UnwindFrame passes a closure to CoreCall_ReachingTarget, which may run UnwindOnce again
 * on the device thread. Values, statuses and rules are parallel arrays indexed by register.
 */
#include "device/plugins/CoreUnwindCall.h"

#include "device/plugins/CoreCallOnDevice.h"
#include "device/plugins/CorePluginHost.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr U32 kUnwindFrameNameBytes = 64;
// All ones rather than zero, so a correction to address 0 stays distinct from none.
constexpr U64 kNotGiven = ~0ull;

// One call of the slots into `out`, from the frame alone: a second call (on the device thread)
// starts again from the same inputs, never from what the first left behind.
int UnwindOnce(const CORE_UNWIND_FRAME &frame, CORE_UNWIND_ANSWER *out)
{
    // The shorter array decides: 17 values with 16 statuses give 16 registers, so neither copy
    // reads past its end.
    const U32 count = U32(std::min(frame.Values.size(), frame.Statuses.size()));
    std::vector<U64> values(frame.Values.begin(), frame.Values.begin() + count);
    std::vector<U8> statuses(frame.Statuses.begin(), frame.Statuses.begin() + count);
    out->Answer = -1;
    out->FrameName.clear();
    out->Rules.assign(count, CORE_UNWIND_RULE{});
    std::memset(out->Rules.data(), 0, out->Rules.size() * sizeof(CORE_UNWIND_RULE));
    CORE_REG_SET set{};
    set.FrameNo = frame.FrameNo;
    set.FrameVal0 = frame.FunctionStart;
    set.FrameVal1 = frame.FunctionEnd;
    set.Count = count;
    set.Width = sizeof(U64);
    set.Values = reinterpret_cast<U8 *>(values.data());
    set.Status = statuses.data();
    set.RegRecords = out->Rules.data();
    out->Request = CORE_UNWIND_REQUEST{};
    out->Request.NumRegs = count;
    out->Request.CorrectedSP = kNotGiven;
    out->Request.CorrectedPC = kNotGiven;
    out->Request.Rules = out->Rules.data();
    char name[kUnwindFrameNameBytes] = {};
    {
        CCoreCallLock lock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (api && api->UnwindFrame)
            out->Answer = api->UnwindFrame(&set, &out->Request);
        // Answers 1 and -1 leave the name empty.
        const bool named =
            out->Answer == CORE_UNWIND_SLOT_HANDLED || out->Answer == CORE_UNWIND_SLOT_NO_STACK_POINTER;
        // A non-zero result discards any text left in the buffer.
        if (named && api && api->GetFrameRegText &&
            api->GetFrameRegText(&set, name, sizeof(name), nullptr) != 0)
            name[0] = 0;
    }
    // It points into this answer's vector and would dangle once a copy outlives it.
    out->Request.Rules = nullptr;
    // The bound covers a name filling all 64 bytes without a terminator.
    out->FrameName.assign(name, strnlen(name, sizeof(name)));
    return out->Answer;
}

} // namespace

CORE_UNWIND_ANSWER Core::UnwindFrame(const CORE_UNWIND_FRAME &frame)
{
    CORE_UNWIND_ANSWER answer;
    // Captured by value, so a run on the device thread does not depend on the caller's frame.
    CoreCall_ReachingTarget(&answer, [frame](CORE_UNWIND_ANSWER *out) { return UnwindOnce(frame, out); });
    return answer;
}
