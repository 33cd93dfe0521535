// Unwinding help. RISC-V has no exception frame the core builds itself: trap handlers save
// registers in software and their call-frame information describes those saves, so every frame
// is left to that information (answer 1). Two things the information cannot say are added:
// - a trap handler (a function that returns with mret) was entered by an interrupt or exception,
//   not called: the interrupted code resumes at mepc, which replaces the return address;
// - a call clobbers the argument and temporary registers, so the caller of an ordinary frame has
//   lost them wherever the information leaves them unchanged.

#include "platform/core/common/plugin_base.h"
#include "platform/core/riscv/rv_plugin.h"

#include <cstring>

namespace {

constexpr uint32_t kMret = 0x30200073u;
constexpr uint64_t kMaxHandlerBytes = 0x10000; // longer "functions" are not searched for mret
constexpr uint32_t kCodeChunkBytes = 256;

// x5-x7 (t0-t2), x10-x17 (a0-a7), x28-x31 (t3-t6): not preserved across a call.
constexpr uint32_t kCallClobbered[] = {5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 28, 29, 30, 31};

void registerRule(CORE_UNWIND_RULE *rule, uint32_t reg)
{
    memset(rule, 0, sizeof(*rule));
    rule->Count = 1;
    rule->Pieces[0].Kind = CORE_LOC_REGISTER;
    rule->Pieces[0].Register = reg;
}

void constRule(CORE_UNWIND_RULE *rule, uint64_t value, uint32_t size)
{
    memset(rule, 0, sizeof(*rule));
    rule->Count = 1;
    rule->Pieces[0].Kind = CORE_LOC_CONST;
    rule->Pieces[0].Value = value;
    rule->Pieces[0].Size = size;
}

// Whether the function [start, end) contains an mret, walking its instructions from the start
// (16-bit compressed or 32-bit ones, told apart by their low two bits).
bool returnsWithMret(uint64_t start, uint64_t end)
{
    if (start == 0 || end <= start || end - start > kMaxHandlerBytes)
        return false;
    uint8_t code[kCodeChunkBytes + 4];
    uint64_t at = start;
    while (at + 2 <= end) {
        const uint32_t want = (uint32_t)((end - at) < kCodeChunkBytes ? (end - at) : kCodeChunkBytes);
        if (PluginBase_ReadCode(at, want, code) != 0)
            return false;
        uint32_t offset = 0;
        while (offset + 2 <= want) {
            const uint32_t low = (uint32_t)code[offset] | ((uint32_t)code[offset + 1] << 8);
            if ((low & 3u) != 3u) {
                offset += 2;
                continue;
            }
            if (offset + 4 > want)
                break; // the instruction continues in the next chunk
            const uint32_t word =
                low | ((uint32_t)code[offset + 2] << 16) | ((uint32_t)code[offset + 3] << 24);
            if (word == kMret)
                return true;
            offset += 4;
        }
        if (offset == 0)
            return false;
        at += offset;
    }
    return false;
}

} // namespace

int RvSlot_UnwindFrame(CORE_REG_SET *frame, CORE_UNWIND_REQUEST *req)
{
    if (!frame || !req)
        return -1;
    CORE_UNWIND_RULE *rules = req->Rules;
    if (!rules)
        return 1;
    const uint32_t addrBytes = (uint32_t)RvPlugin_Xlen() / 8;
    if (returnsWithMret(frame->FrameVal0, frame->FrameVal1)) {
        uint64_t mepc = 0;
        if (RV_REG_NUM_PC < req->NumRegs && RvRegs_ReadNamed("mepc", &mepc) == 0) {
            constRule(&rules[RV_REG_NUM_PC], mepc, addrBytes);
            req->IsTrapEntry = 1;
            req->IsPreciseRetAddr = 1; // mepc is the interrupted instruction itself
        }
        return 1;
    }
    for (uint32_t reg : kCallClobbered)
        if (reg < req->NumRegs)
            registerRule(&rules[reg], CORE_REG_UNDEFINED);
    return 1;
}
