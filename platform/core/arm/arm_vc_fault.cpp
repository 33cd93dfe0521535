// Vector catch (DEMCR VC_* bits) and the text of the target exception dialog.

#include "platform/core/arm/arm_plugin.h"
#include "platform/core/common/plugin_base.h"
#include "platform/core/common/vector_catch_state.h"

#include <cstring>

namespace {

// Offers the vector catches a core supports, sets them through the debug probe, and builds the
// text shown when the target stops in a fault handler. A requested mask is cut down to
// offeredMask, then goes through g_vectorCatch to applyMask, which turns its bits into exception
// numbers; connect and reset events repeat this through ArmVectorCatch_Reapply. For the dialog,
// ArmSlot_GetExceptionText reads the registers and ArmFault_Describe turns their values into text
// without touching the target.
struct VectorCatchRow
{
    const char *name;
    const char *description;
    uint32_t exceptionNumber; // 0: reset (no exception number)
    bool onV6M;               // offered by ARMv6-M / v8-M baseline
};

// Row n is DEMCR bit n; rows without a bit stay unnamed and are not offered.
const VectorCatchRow kRows[kArmVectorCatchCount] = {
    {"Reset", "Halt when the core leaves reset (VC_CORERESET)", 1, true},
    {nullptr, nullptr, 0, false},
    {nullptr, nullptr, 0, false},
    {nullptr, nullptr, 0, false},
    {"MemManage", "Halt on a memory management fault (VC_MMERR)", 4, false},
    {"NoCoprocessor", "Halt on a usage fault for coprocessor access (VC_NOCPERR)", 6, false},
    {"CheckingError", "Halt on a usage fault for checking errors (VC_CHKERR)", 6, false},
    {"StateError", "Halt on a usage fault for state information errors (VC_STATERR)", 6, false},
    {"BusFault", "Halt on a bus fault (VC_BUSERR)", 5, false},
    {"ExceptionEntry", "Halt on an exception entry or return fault (VC_INTERR)", 3, false},
    {"HardFault", "Halt on a hard fault (VC_HARDERR)", 3, true},
};

// Builds the mask from the named rows, keeping only the onV6M ones on baseline cores: 0x401 (bits
// 0 and 10) there, 0x7F1 (bits 0 and 4 to 10) elsewhere. With no core set yet, the full mask
// results.
uint32_t offeredMask()
{
    const ArmCoreInfo *core = ArmPlugin_State().core;
    bool baseline = core && (core->arch == ARM_ARCH_V6M || core->arch == ARM_ARCH_V8M_BASE);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kArmVectorCatchCount; ++i)
        if (kRows[i].name && (!baseline || kRows[i].onV6M))
            mask |= 1u << i;
    return mask;
}

// Mask 0xE0 selects bits 5, 6 and 7, which all map to exception 6, so the bridge gets the single
// number 6; 0x600 likewise gives a single 3. An empty mask still reaches the bridge, with a count
// of 0. The array has one place per row, so it cannot overflow.
int applyMask(uint32_t mask)
{
    // The bridge takes exception numbers; reset is 1. Duplicates (usage fault) collapse.
    uint32_t numbers[kArmVectorCatchCount];
    uint32_t n = 0;
    for (uint32_t i = 0; i < kArmVectorCatchCount; ++i) {
        if (!(mask & (1u << i)) || !kRows[i].name)
            continue;
        bool seen = false;
        for (uint32_t k = 0; k < n; ++k)
            seen = seen || numbers[k] == kRows[i].exceptionNumber;
        if (!seen)
            numbers[n++] = kRows[i].exceptionNumber;
    }
    return PluginBase_ProbeSetVectorCatch(n, numbers) == 0 ? 0 : -1;
}

// Shared by the set, reapply and reset functions below, which all have to work on the same object
// for a reapply to follow the last request.
VectorCatchState g_vectorCatch;

// Indexed directly by exception number, so order and length matter; ArmFault_ExceptionName checks
// for 16 and above before it indexes.
const char *const kExceptionNames[16] = {
    "Thread",   "Reset",    "NMI",      "HardFault", "MemManage",    "BusFault", "UsageFault", "SecureFault",
    "Reserved", "Reserved", "Reserved", "SVCall",    "DebugMonitor", "Reserved", "PendSV",     "SysTick"};

struct BitText
{
    uint32_t bit;
    const char *text;
};

// CFSR joins three status registers: memory management in bits 0 to 7, bus fault in 8 to 15, usage
// fault from 16 up. Bits 7 and 15 are left out because they only say that MMFAR or BFAR holds an
// address, which ArmFault_Describe handles itself.
const BitText kCfsrBits[] = {
    {0, "IACCVIOL: instruction access violation"},
    {1, "DACCVIOL: data access violation"},
    {3, "MUNSTKERR: memory fault on exception return unstacking"},
    {4, "MSTKERR: memory fault on exception entry stacking"},
    {5, "MLSPERR: memory fault during lazy floating-point state preservation"},
    {8, "IBUSERR: instruction bus error"},
    {9, "PRECISERR: precise data bus error"},
    {10, "IMPRECISERR: imprecise data bus error"},
    {11, "UNSTKERR: bus fault on exception return unstacking"},
    {12, "STKERR: bus fault on exception entry stacking"},
    {13, "LSPERR: bus fault during lazy floating-point state preservation"},
    {16, "UNDEFINSTR: undefined instruction"},
    {17, "INVSTATE: invalid state (Thumb bit clear or bad EPSR)"},
    {18, "INVPC: invalid PC load on exception return"},
    {19, "NOCP: no coprocessor (FPU disabled or absent)"},
    {20, "STKOF: stack overflow (stack limit)"},
    {24, "UNALIGNED: unaligned access"},
    {25, "DIVBYZERO: division by zero"},
};

const BitText kHfsrBits[] = {
    {1, "VECTTBL: bus fault on a vector table read"},
    {30, "FORCED: a configurable fault escalated to HardFault"},
    {31, "DEBUGEVT: debug event"},
};

} // namespace

const char *ArmFault_ExceptionName(uint32_t exceptionNumber)
{
    if (exceptionNumber < 16)
        return kExceptionNames[exceptionNumber];
    return "IRQ";
}

int ArmSlot_GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info)
{
    // A null info is the way to ask for the number of rows; a valid index returns the same count
    // after filling info.
    if (!info)
        return (int)kArmVectorCatchCount;
    if (index < 0 || index >= (int)kArmVectorCatchCount)
        return -1;
    memset(info, 0, sizeof(*info));
    info->StructSize = sizeof(VECTOR_CATCH_INFO);
    // The mask covers all rows and is the same for every index. The host has to consult it, since
    // unnamed rows are also answered with success.
    info->EnabledMask = offeredMask();
    info->InitialMask = 0; // nothing caught until the user asks
    // Rows without a name yield empty strings, so the host does not receive null pointers.
    info->Name = kRows[index].name ? kRows[index].name : "";
    info->Description = kRows[index].description ? kRows[index].description : "";
    return (int)kArmVectorCatchCount;
}

int ArmSlot_SetVectorCatch(uint32_t mask)
{
    // Bits the core does not offer are dropped silently: on a v6-M core 0x410 becomes 0x400.
    return VectorCatchState_Set(&g_vectorCatch, mask & offeredMask(), applyMask);
}

int ArmVectorCatch_Reapply()
{
    return VectorCatchState_Reapply(&g_vectorCatch, applyMask);
}

void ArmVectorCatch_Reset()
{
    VectorCatchState_Reset(&g_vectorCatch);
}

// Writes the heading first and fails with -1 if that does not work; the later lines are appended
// without checking, and the result is the length of the text present. For example, cfsr 0x8200 has
// bits 9 and 15 set, which gives the PRECISERR line and the BFAR address.
int ArmFault_Describe(uint32_t ipsr, uint32_t cfsr, uint32_t hfsr, uint32_t mmfar, uint32_t bfar, uint64_t pc,
                      char *buf, uint32_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = 0;
    uint32_t exception = ipsr & 0x1FF;
    if (PluginBase_Format(buf, size, "The target stopped in the %s exception handler (exception %u).\n",
                          ArmFault_ExceptionName(exception), exception) < 0)
        return -1;
    // All ones is the caller's mark for an unknown address, so the line is left out.
    if (pc != ~0ull)
        PluginBase_Append(buf, size, "Faulting instruction: 0x%08llX\n", (unsigned long long)pc);
    for (const BitText &b : kHfsrBits)
        if (hfsr & (1u << b.bit))
            PluginBase_Append(buf, size, "HFSR %s\n", b.text);
    for (const BitText &b : kCfsrBits)
        if (cfsr & (1u << b.bit))
            PluginBase_Append(buf, size, "CFSR %s\n", b.text);
    if (cfsr & (1u << 7))
        PluginBase_Append(buf, size, "MMFAR (faulting address): 0x%08X\n", mmfar);
    if (cfsr & (1u << 15))
        PluginBase_Append(buf, size, "BFAR (faulting address): 0x%08X\n", bfar);
    PluginBase_Append(buf, size, "CFSR = 0x%08X, HFSR = 0x%08X", cfsr, hfsr);
    return (int)strlen(buf);
}

int ArmSlot_GetExceptionText(char *buf, uint32_t size)
{
    // The char buffer is used as a CORE_EXCEPTION_INFO, not as plain text, so it must hold the
    // whole structure.
    if (!buf || size < sizeof(CORE_EXCEPTION_INFO))
        return -1;
    CORE_EXCEPTION_INFO *info = reinterpret_cast<CORE_EXCEPTION_INFO *>(buf);
    // Clearing first means that every early return below leaves Valid at 0.
    memset(info, 0, sizeof(*info));
    uint64_t xpsr = 0;
    if (PluginBase_ProbeReadReg(ARM_REG_NUM_XPSR, &xpsr) != 0)
        return -1;
    uint32_t exception = (uint32_t)xpsr & 0x1FF;
    // 3 to 7 are HardFault to SecureFault; SVCall (11), SysTick (15) and interrupts (16 and up)
    // end here.
    if (exception < 3 || exception > 7)
        return 0; // not in a fault handler: no dialog
    // Baseline cores skip the reads, so the zeros remain and no status bit lines are written.
    uint32_t cfsr = 0, hfsr = 0, mmfar = 0, bfar = 0;
    const ArmCoreInfo *core = ArmPlugin_State().core;
    bool baseline = core && (core->arch == ARM_ARCH_V6M || core->arch == ARM_ARCH_V8M_BASE);
    if (!baseline) {
        PluginBase_ProbeReadU32(0xE000ED28, &cfsr);
        PluginBase_ProbeReadU32(0xE000ED2C, &hfsr);
        PluginBase_ProbeReadU32(0xE000ED34, &mmfar);
        PluginBase_ProbeReadU32(0xE000ED38, &bfar);
    }
    // The stacked PC of the faulting code: 24 bytes into the exception frame.
    uint64_t pc = ~0ull;
    uint64_t lr = 0, sp = 0;
    // LR holds an EXC_RETURN value only until the handler reuses it; if the check fails, pc stays
    // unknown and the text goes without the address.
    if (PluginBase_ProbeReadReg(ARM_REG_NUM_LR, &lr) == 0 && ArmUnwind_IsExcReturn(lr)) {
        // Bit 2 names the stack that received the frame: 0xFFFFFFFD means PSP, 0xFFFFFFF9 means
        // MSP.
        uint32_t stackReg = (lr & 4) ? ARM_REG_NUM_PSP : ARM_REG_NUM_MSP;
        uint32_t stacked = 0;
        // r0 to r3, r12 and lr take six words, which puts the stacked PC at 6 * 4 = 24.
        if (PluginBase_ProbeReadReg(stackReg, &sp) == 0 && PluginBase_ProbeReadU32(sp + 24, &stacked) == 0)
            pc = stacked;
    }
    const int length = ArmFault_Describe(exception, cfsr, hfsr, mmfar, bfar, pc, info->Description,
                                         sizeof(info->Description));
    if (length <= 0)
        return length;
    // Set only once the description exists, so a failed description leaves the structure marked as
    // not valid.
    info->Valid = 1;
    PluginBase_Format(info->Title, sizeof(info->Title), "%s", ArmFault_ExceptionName(exception));
    // The registers that explain a fault: where it happened, the stacks, and the fault status
    // registers (which baseline cores do not have).
    PluginBase_Format(info->Registers, sizeof(info->Registers), "%s",
                      baseline ? "R15,R14,R13,XPSR,MSP,PSP"
                               : "R15,R14,R13,XPSR,MSP,PSP,CFSR,HFSR,MMFAR,BFAR");
    return length;
}
