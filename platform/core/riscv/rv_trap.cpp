// Vector catch and the text of the target exception dialog, from mcause, mepc and mtval.
// RISC-V has no hardware vector catch: the probe emulates it with a breakpoint at the trap
// vector (mtvec), so the list offers what that can tell apart and nothing more.

#include "platform/core/common/plugin_base.h"
#include "platform/core/common/vector_catch_state.h"
#include "platform/core/riscv/rv_plugin.h"

#include <cstring>

namespace {

// Offers two vector catch choices to the debugger and explains a trap in words from mcause, mepc
// and mtval. Catch requests arrive as a bit mask, are limited to the offered rows and reach the
// probe through applyMask, which is handed to the shared VectorCatchState as a callback. For the
// exception dialog, RvSlot_GetExceptionText first checks that the PC is at the handler entry that
// mcause and mtvec imply, then has RvTrap_Describe compose the text. Register width matters
// throughout, since it fixes where the interrupt bit sits and how many digits are printed.
struct VectorCatchRow
{
    const char *name;
    const char *description;
    uint32_t trapKind; // what the bridge is told: mcause's interrupt bit alone
};

// A row's position is its bit in the catch mask: bit 0 for exceptions, bit 1 for interrupts.
// Reordering the rows would change what an existing mask means.
const VectorCatchRow kRows[kRvVectorCatchCount] = {
    {"Exception",
     "Halt when a synchronous exception enters the trap handler at mtvec (emulated by a breakpoint)",
     0x00000000u},
    {"Interrupt", "Halt when an interrupt enters the trap handler at mtvec (emulated by a breakpoint)",
     0x80000000u},
};
// One bit per row; two rows give 0x3.
constexpr uint32_t kOfferedMask = (1u << kRvVectorCatchCount) - 1;

// Converts the mask to the list of trap kinds the probe call takes. Mask 2 sends the single kind
// 0x80000000, and mask 0 sends an empty list.
int applyMask(uint32_t mask)
{
    uint32_t kinds[kRvVectorCatchCount];
    uint32_t n = 0;
    for (uint32_t i = 0; i < kRvVectorCatchCount; ++i)
        if (mask & (1u << i))
            kinds[n++] = kRows[i].trapKind;
    return PluginBase_ProbeSetVectorCatch(n, kinds) == 0 ? 0 : -1;
}

// Shared by the set, reapply and reset functions below, so all three work on the same request.
VectorCatchState g_vectorCatch;

// Indexed by the exception code from mcause. The reserved entries keep later codes at their right
// positions.
const char *const kExceptionNames[16] = {"Instruction address misaligned",
                                         "Instruction access fault",
                                         "Illegal instruction",
                                         "Breakpoint",
                                         "Load address misaligned",
                                         "Load access fault",
                                         "Store/AMO address misaligned",
                                         "Store/AMO access fault",
                                         "Environment call from U-mode",
                                         "Environment call from S-mode",
                                         "Reserved",
                                         "Environment call from M-mode",
                                         "Instruction page fault",
                                         "Load page fault",
                                         "Reserved",
                                         "Store/AMO page fault"};

// Indexed by the interrupt code, with the interrupt bit already removed. Codes from 12 up must not
// reach this table.
const char *const kInterruptNames[12] = {
    "Reserved", "Supervisor software interrupt", "Reserved", "Machine software interrupt",
    "Reserved", "Supervisor timer interrupt",    "Reserved", "Machine timer interrupt",
    "Reserved", "Supervisor external interrupt", "Reserved", "Machine external interrupt"};

// The interrupt flag is the top bit of mcause, so its position depends on the register width.
uint64_t interruptBit(int xlen)
{
    return xlen == 64 ? (1ull << 63) : (1ull << 31);
}

// mtval holds an address for these causes, the instruction bits for an illegal instruction.
bool mtvalIsAddress(uint64_t code)
{
    // Breakpoint (3) is not in the set, so its mtval gets the neutral label in RvTrap_Describe.
    return code <= 1 || (code >= 4 && code <= 7) || code == 12 || code == 13 || code == 15;
}

} // namespace

const char *RvTrap_CauseName(uint64_t mcause, int xlen)
{
    // Clears only the flag bit. On RV32, mcause must arrive zero-extended, because stray bits
    // above 31 would stay in the code: 0x80000007 gives interrupt code 7.
    uint64_t code = mcause & ~interruptBit(xlen);
    if (mcause & interruptBit(xlen)) {
        if (code < 12)
            return kInterruptNames[code];
        return code >= 16 ? "Platform interrupt" : "Reserved";
    }
    if (code < 16)
        return kExceptionNames[code];
    return code >= 24 ? "Custom exception" : "Reserved";
}

// Called without info, it only reports how many rows exist. With info, it fills one row and
// returns the same count, or -1 for an index outside the table.
int RvSlot_GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info)
{
    if (!info)
        return (int)kRvVectorCatchCount;
    if (index < 0 || index >= (int)kRvVectorCatchCount)
        return -1;
    memset(info, 0, sizeof(*info));
    info->StructSize = sizeof(VECTOR_CATCH_INFO);
    // The whole offered set, not just this row's bit, and the same for each index.
    info->EnabledMask = kOfferedMask;
    info->InitialMask = 0; // nothing caught until the user asks
    info->Name = kRows[index].name;
    info->Description = kRows[index].description;
    return (int)kRvVectorCatchCount;
}

int RvSlot_SetVectorCatch(uint32_t mask)
{
    // Bits without a row are dropped before the request reaches the shared state, so applyMask
    // never has to deal with them.
    return VectorCatchState_Set(&g_vectorCatch, mask & kOfferedMask, applyMask);
}

int RvVectorCatch_Reapply()
{
    // Passes the same callback as RvSlot_SetVectorCatch, so a repeated request takes the same
    // route to the probe.
    return VectorCatchState_Reapply(&g_vectorCatch, applyMask);
}

void RvVectorCatch_Reset()
{
    // No callback is passed here, so applyMask is not run by a reset.
    VectorCatchState_Reset(&g_vectorCatch);
}

// Builds the text line by line and returns its length, or -1 for an unusable buffer or a failed
// first line. For RV32 and mcause 0x80000007, it starts with "Machine timer interrupt (interrupt
// 7)" after the fixed words, and addresses get 8 digits.
int RvTrap_Describe(uint64_t mcause, uint64_t mepc, uint64_t mtval, int xlen, char *buf, uint32_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = 0;
    const bool interrupt = (mcause & interruptBit(xlen)) != 0;
    const uint64_t code = mcause & ~interruptBit(xlen);
    const int digits = xlen == 64 ? 16 : 8;
    if (PluginBase_Format(buf, size, "The target stopped in the trap handler: %s (%s %llu).\n",
                          RvTrap_CauseName(mcause, xlen), interrupt ? "interrupt" : "exception",
                          (unsigned long long)code) < 0)
        return -1;
    // Results of the appends are not checked; the returned length is measured from what the buffer
    // really holds.
    PluginBase_Append(buf, size, "%s: 0x%0*llX\n",
                      interrupt ? "Interrupted instruction" : "Faulting instruction", digits,
                      (unsigned long long)mepc);
    // A zero mtval gets no line of its own, but the closing summary shows it in any case.
    if (!interrupt && mtval != 0) {
        if (mtvalIsAddress(code))
            PluginBase_Append(buf, size, "Faulting address (mtval): 0x%0*llX\n", digits,
                              (unsigned long long)mtval);
        else if (code == 2)
            PluginBase_Append(buf, size, "Instruction bits (mtval): 0x%08llX\n", (unsigned long long)mtval);
        else
            PluginBase_Append(buf, size, "mtval: 0x%0*llX\n", digits, (unsigned long long)mtval);
    }
    PluginBase_Append(buf, size, "mcause = 0x%0*llX, mepc = 0x%0*llX, mtval = 0x%0*llX", digits,
                      (unsigned long long)mcause, digits, (unsigned long long)mepc, digits,
                      (unsigned long long)mtval);
    return (int)strlen(buf);
}

int RvSlot_GetExceptionText(char *buf, uint32_t size)
{
    // The char buffer is really a CORE_EXCEPTION_INFO, so it must be large enough for the whole
    // structure.
    if (!buf || size < sizeof(CORE_EXCEPTION_INFO))
        return -1;
    CORE_EXCEPTION_INFO *info = reinterpret_cast<CORE_EXCEPTION_INFO *>(buf);
    // Clears Valid along with the rest, so any later early return leaves the record marked as not
    // filled.
    memset(info, 0, sizeof(*info));
    const int xlen = RvPlugin_Xlen();
    uint64_t pc = 0, mtvec = 0, mcause = 0, mepc = 0, mtval = 0;
    if (PluginBase_ProbeReadReg(RV_REG_NUM_PC, &pc) != 0 || RvRegs_ReadNamed("mtvec", &mtvec) != 0 ||
        RvRegs_ReadNamed("mcause", &mcause) != 0)
        return -1;
    if (xlen == 32)
        pc &= 0xFFFFFFFFull;
    // Only at the entry of the trap handler for this cause: elsewhere mcause is stale.
    const uint64_t base = mtvec & ~3ull;
    const bool interrupt = (mcause & interruptBit(xlen)) != 0;
    uint64_t entry = base;
    // In vectored mode, only interrupts are spread over the table, 4 bytes per code; exceptions
    // still enter at the base. With mtvec 0x80000101, interrupt 7 enters at 0x80000100 + 28 =
    // 0x8000011C.
    if ((mtvec & 3) == 1 && interrupt)
        entry = base + 4 * (mcause & ~interruptBit(xlen));
    // Zero means there is nothing to report, as opposed to -1 for registers that could not be
    // read.
    if (pc != entry)
        return 0;
    // Read only once the stop is known to be a trap entry. Neither result is checked, so a failure
    // here does not suppress the dialog.
    RvRegs_ReadNamed("mepc", &mepc);
    RvRegs_ReadNamed("mtval", &mtval);
    const int length =
        RvTrap_Describe(mcause, mepc, mtval, xlen, info->Description, sizeof(info->Description));
    if (length <= 0)
        return length;
    // Set only after the description exists, so a record marked valid always has its text.
    info->Valid = 1;
    PluginBase_Format(info->Title, sizeof(info->Title), "%s", RvTrap_CauseName(mcause, xlen));
    // The trap's own registers, where the handler was entered and the state it saved.
    PluginBase_Format(info->Registers, sizeof(info->Registers), "%s", "pc,MCAUSE,MEPC,MTVAL,MTVEC,MSTATUS");
    return length;
}
