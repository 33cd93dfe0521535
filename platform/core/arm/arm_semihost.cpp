// Semihosting traps: BKPT #0xAB, or a halt at the semihosting breakpoint address.

#include "platform/core/arm/arm_plugin.h"
#include "platform/core/common/plugin_base.h"
#include "platform/core/common/semihost_session.h"

#include <mutex>

namespace {

// Recognises semihosting traps and passes the result of a served call back to the program.
// ArmSlot_HandleSemihostingTrap sorts a halt into a call to serve, another BKPT to report, or
// neither; after a served call ArmSlot_CompleteSemihostingOp puts the result in r0. For a reported
// BKPT the immediate and address are kept so that ArmSlot_GetSemihostingTrapText can describe them
// later.
constexpr uint16_t kSemihostBkpt = 0xBEAB;

SemihostSession g_session; // its lock also guards the other breakpoint and the text
uint32_t g_otherBkptImm = 0;
uint64_t g_otherBkptPc = 0;
// Static because its address is returned to the host; the next text request overwrites it.
char g_trapText[160];

int serve(SEMIHOST_OP *op, uint64_t *param)
{
    if (SemihostSession_ReadCall(0, 1, SEMIHOST_KIND_ARM_BKPT, 0xFFFFFFFFull, op, param) != 0) {
        PluginBase_Log(CORE_LOG_WARNING, "QuorelARM: semihosting trap, but r0/r1 could not be read");
        return SEMIHOST_TRAP_NONE;
    }
    return SEMIHOST_TRAP_SERVE;
}

} // namespace

int ArmSlot_InitSemihosting(const char *settings)
{
    return SemihostSession_Start(&g_session, settings);
}

void ArmSlot_DeinitSemihosting(void)
{
    SemihostSession_Stop(&g_session);
}

int ArmSlot_HandleSemihostingTrap(uint64_t pc, SEMIHOST_OP *op, uint64_t *param, uint32_t)
{
    if (!SemihostSession_TrapBegins(&g_session, op))
        return SEMIHOST_TRAP_NONE;
    if (pc == ~0ull)
        return serve(op, param); // halted at the semihosting breakpoint address
    uint8_t b[2];
    // Bit 0 is cleared because it can carry the Thumb state, while instructions lie at even
    // addresses.
    if (PluginBase_ReadCode(pc & ~1ull, 2, b) != 0)
        return SEMIHOST_TRAP_NONE;
    // Code is little-endian: bytes AB BE give 0xBEAB, the semihosting call.
    uint16_t hw = (uint16_t)(b[0] | (b[1] << 8));
    if (hw == kSemihostBkpt)
        return serve(op, param);
    // The low byte of a BKPT is its immediate, so 0xBE01 is stored as 1. 0xBEAB has already been
    // served above.
    if ((hw & 0xFF00) == 0xBE00) {
        std::lock_guard<std::mutex> guard(g_session.lock);
        g_otherBkptImm = hw & 0xFF;
        g_otherBkptPc = pc;
        return SEMIHOST_TRAP_REPORTED;
    }
    return SEMIHOST_TRAP_NONE;
}

void ArmSlot_CompleteSemihostingOp(uint64_t result, uint64_t)
{
    const uint32_t r0 = 0;
    // r0 holds 32 bits, so a 64-bit -1 is written as 0xFFFFFFFF.
    uint64_t value = result & 0xFFFFFFFFull;
    if (PluginBase_ProbeWriteRegs(1, &r0, &value) != 0)
        PluginBase_Log(CORE_LOG_ERROR, "QuorelARM: the semihosting result could not be written to r0");
}

const char *ArmSlot_GetSemihostingTrapText(void *, int, uint64_t, uint64_t)
{
    std::lock_guard<std::mutex> guard(g_session.lock);
    if (PluginBase_Format(g_trapText, sizeof g_trapText,
                          "BKPT #0x%02X at 0x%08llX: the program stopped at a breakpoint instruction "
                          "that is not a semihosting call.",
                          g_otherBkptImm, (unsigned long long)g_otherBkptPc) < 0)
        return nullptr;
    return g_trapText;
}
