// Unwinding help: exception frames. Ordinary frames are left to the call-frame information, with
// the registers a call clobbers (r0-r3, r12) marked lost in the caller wherever that information
// leaves them unchanged.

#include "platform/core/arm/arm_plugin.h"
#include "platform/core/common/plugin_base.h"

#include <cstring>

namespace {

constexpr uint32_t kBasicFrameBytes = 32;     // r0-r3, r12, lr, pc, xpsr
constexpr uint32_t kExtendedFrameBytes = 104; // + s0-s15, fpscr, reserved
constexpr uint32_t kSecureContextBytes = 40;  // v8-M: integrity signature, reserved, r4-r11

// EXC_RETURN, the value LR holds in a handler: which stack the core stacked the interrupted
// registers on and how many.
constexpr uint32_t kExcReturnFixedMask = 0xFFFFFF80u; // bits 31-7, always ones
constexpr uint32_t kExcReturnReservedBit = 0x2u;      // always zero
constexpr uint32_t kExcReturnProcessStack = 0x4u;     // SPSEL: the frame is on PSP
constexpr uint32_t kExcReturnThreadMode = 0x8u;       // returns to thread mode
constexpr uint32_t kExcReturnV7FixedOnes = 0x61u;     // bits 6, 5 and 0 before v8-M

bool regValue(const CORE_REG_SET *frame, uint32_t reg, uint64_t *value)
{
    if (!frame || !frame->Values || !frame->Status || reg >= frame->Count || frame->Width == 0 ||
        frame->Width > 8)
        return false;
    if (frame->Status[reg] != CORE_REG_STATUS_VALID)
        return false;
    uint64_t v = 0;
    memcpy(&v, frame->Values + (size_t)reg * frame->Width, frame->Width);
    *value = v;
    return true;
}

void memoryRule(CORE_UNWIND_RULE *rule, uint64_t address)
{
    memset(rule, 0, sizeof(*rule));
    rule->Count = 1;
    rule->Pieces[0].Kind = CORE_LOC_MEMORY;
    rule->Pieces[0].Address = address;
    rule->Pieces[0].Size = 4;
}

void constRule(CORE_UNWIND_RULE *rule, uint64_t value)
{
    memset(rule, 0, sizeof(*rule));
    rule->Count = 1;
    rule->Pieces[0].Kind = CORE_LOC_CONST;
    rule->Pieces[0].Value = value;
    rule->Pieces[0].Size = 4;
}

void undefinedRule(CORE_UNWIND_RULE *rule)
{
    memset(rule, 0, sizeof(*rule));
    rule->Count = 1;
    rule->Pieces[0].Kind = CORE_LOC_REGISTER;
    rule->Pieces[0].Register = CORE_REG_UNDEFINED;
}

// An ordinary frame was called: the AAPCS lets the callee clobber r0-r3 and r12.
int callerLosesScratchRegs(CORE_UNWIND_REQUEST *req)
{
    static const uint32_t scratch[] = {0, 1, 2, 3, 12};
    if (req->Rules)
        for (uint32_t reg : scratch)
            if (reg < req->NumRegs)
                undefinedRule(&req->Rules[reg]);
    return 1;
}

} // namespace

bool ArmUnwind_IsExcReturn(uint64_t value)
{
    if (value > 0xFFFFFFFFull)
        return false;
    const uint32_t v = (uint32_t)value;
    // Bits 31-7 are all ones and bit 1 is zero in every EXC_RETURN value: 0xFFFFFFFF, LR's reset
    // value, is none, nor is 0xFFFFFF00. A return to handler mode always uses the main stack, so
    // handler mode with the process stack (bit 3 clear, bit 2 set) is none either.
    if ((v & kExcReturnFixedMask) != kExcReturnFixedMask || (v & kExcReturnReservedBit) != 0)
        return false;
    if (!(v & kExcReturnThreadMode) && (v & kExcReturnProcessStack))
        return false;
    // On v6-M and v7-M bits 6, 5 and 0 are ones: only 0xFFFFFFF1, F9, FD and, with the
    // floating-point context stacked, E1, E9 and ED remain. v8-M gives them meanings of its own.
    const ArmCoreInfo *core = ArmPlugin_State().core;
    const bool before8M =
        core && (core->arch == ARM_ARCH_V6M || core->arch == ARM_ARCH_V7M || core->arch == ARM_ARCH_V7EM);
    return !before8M || (v & kExcReturnV7FixedOnes) == kExcReturnV7FixedOnes;
}

int ArmSlot_UnwindFrame(CORE_REG_SET *frame, CORE_UNWIND_REQUEST *req)
{
    if (!frame || !req)
        return -1;
    uint64_t pc = 0, sp = 0;
    // A frame whose PC is an EXC_RETURN value is the exception entry: the caller's registers
    // sit in the frame the core stacked.
    if (!regValue(frame, ARM_REG_NUM_PC, &pc) || !ArmUnwind_IsExcReturn(pc))
        return callerLosesScratchRegs(req);
    uint32_t excReturn = (uint32_t)pc;
    if (excReturn & kExcReturnProcessStack) {
        // Process stack: the frame's SP is the handler's (main) stack, so ask for PSP.
        if (!regValue(frame, ARM_REG_NUM_PSP, &sp) && PluginBase_ProbeReadReg(ARM_REG_NUM_PSP, &sp) != 0)
            return CORE_UNWIND_ANSWER_NO_STACK_POINTER;
    } else if (!regValue(frame, ARM_REG_NUM_SP, &sp)) {
        // Main stack: a handler runs on it, so the frame's own SP (its caller's CFA) is where
        // the core stacked, never the MSP register, which holds the innermost frame's value.
        return 1;
    }
    sp &= 0xFFFFFFFFull;
    const ArmCoreInfo *core = ArmPlugin_State().core;
    uint64_t base = sp;
    if (core && core->hasSecurityExt && !(excReturn & 0x20))
        base += kSecureContextBytes; // callee registers stacked first (DCRS clear)
    uint32_t frameBytes =
        (core && core->hasFpu && !(excReturn & 0x10)) ? kExtendedFrameBytes : kBasicFrameBytes;

    uint64_t callerSp = base + frameBytes;
    uint8_t xpsrBytes[4];
    if (PluginBase_ReadCode(base + 28, 4, xpsrBytes) == 0) {
        uint32_t xpsr = (uint32_t)PluginBase_LoadValue(xpsrBytes, 4, false);
        if (xpsr & (1u << 9))
            callerSp += 4; // the core aligned the stack to 8 bytes
    }

    CORE_UNWIND_RULE *rules = req->Rules;
    uint32_t n = req->NumRegs;
    if (rules) {
        static const uint32_t stackedRegs[6] = {0, 1, 2, 3, 12, 14};
        for (uint32_t i = 0; i < 6; ++i)
            if (stackedRegs[i] < n)
                memoryRule(&rules[stackedRegs[i]], base + 4 * i);
        if (ARM_REG_NUM_PC < n)
            memoryRule(&rules[ARM_REG_NUM_PC], base + 24);
        if (ARM_REG_NUM_SP < n)
            constRule(&rules[ARM_REG_NUM_SP], callerSp);
    }
    req->IsStackBoundary = 0;
    req->IsPreciseRetAddr = 1; // the stacked PC is where execution resumes, not a return address
    req->CorrectedSP = ~0ull;
    req->CorrectedPC = ~0ull;
    return 0;
}

int ArmSlot_GetFrameRegText(CORE_REG_SET *frame, char *buf, uint32_t size, CORE_REG_SET *)
{
    uint64_t pc = 0;
    if (!buf || size == 0 || !regValue(frame, ARM_REG_NUM_PC, &pc) || !ArmUnwind_IsExcReturn(pc))
        return -1;
    const char *stack = (pc & kExcReturnProcessStack) ? "PSP" : "MSP";
    return PluginBase_Format(buf, size, "<exception frame, %s>", stack) < 0 ? -1 : 0;
}
