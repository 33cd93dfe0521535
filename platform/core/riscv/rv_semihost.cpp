// Semihosting traps: the sequence slli x0,x0,0x1f / ebreak / srai x0,x0,7, or a halt at the
// semihosting breakpoint address. a0 holds the operation, a1 the parameter block.

#include "platform/core/common/plugin_base.h"
#include "platform/core/common/semihost_session.h"
#include "platform/core/riscv/rv_plugin.h"

#include <mutex>

namespace {

SemihostSession g_session; // its lock also guards the other ebreak and the text
uint64_t g_otherEbreakPc = 0;
char g_trapText[160];

uint64_t xlenMask()
{
    return RvPlugin_Xlen() == 64 ? ~0ull : 0xFFFFFFFFull;
}

int serve(SEMIHOST_OP *op, uint64_t *param)
{
    if (SemihostSession_ReadCall(RV_REG_NUM_A0, RV_REG_NUM_A1, SEMIHOST_KIND_RISCV_EBREAK, xlenMask(), op,
                                 param) != 0) {
        PluginBase_Log(CORE_LOG_WARNING, "QuorelRISCV: semihosting trap, but a0/a1 could not be read");
        return SEMIHOST_TRAP_NONE;
    }
    return SEMIHOST_TRAP_SERVE;
}

} // namespace

int RvSlot_InitSemihosting(const char *settings)
{
    return SemihostSession_Start(&g_session, settings);
}

void RvSlot_DeinitSemihosting(void)
{
    SemihostSession_Stop(&g_session);
}

int RvSlot_HandleSemihostingTrap(uint64_t pc, SEMIHOST_OP *op, uint64_t *param, uint32_t)
{
    if (!SemihostSession_TrapBegins(&g_session, op))
        return SEMIHOST_TRAP_NONE;
    if (pc == ~0ull)
        return serve(op, param); // halted at the semihosting breakpoint address
    if (RvAnalyze_IsSemihostingEbreak(pc))
        return serve(op, param);
    // A plain ebreak (or c.ebreak) in the program: tell the user rather than stop silently.
    uint8_t b[4];
    if (PluginBase_ReadCode(pc, 2, b) != 0)
        return SEMIHOST_TRAP_NONE;
    uint16_t hw = (uint16_t)(b[0] | (b[1] << 8));
    bool isEbreak = hw == 0x9002;
    if (!isEbreak && PluginBase_ReadCode(pc, 4, b) == 0)
        isEbreak = PluginBase_LoadValue(b, 4, false) == 0x00100073u;
    if (isEbreak) {
        std::lock_guard<std::mutex> guard(g_session.lock);
        g_otherEbreakPc = pc;
        return SEMIHOST_TRAP_REPORTED;
    }
    return SEMIHOST_TRAP_NONE;
}

void RvSlot_CompleteSemihostingOp(uint64_t result, uint64_t)
{
    const uint32_t a0 = RV_REG_NUM_A0;
    uint64_t value = result & xlenMask();
    if (PluginBase_ProbeWriteRegs(1, &a0, &value) != 0)
        PluginBase_Log(CORE_LOG_ERROR, "QuorelRISCV: the semihosting result could not be written to a0");
}

const char *RvSlot_GetSemihostingTrapText(void *, int, uint64_t, uint64_t)
{
    std::lock_guard<std::mutex> guard(g_session.lock);
    if (PluginBase_Format(g_trapText, sizeof g_trapText,
                          "EBREAK at 0x%08llX: the program stopped at a breakpoint instruction that is not a "
                          "semihosting call.",
                          (unsigned long long)g_otherEbreakPc) < 0)
        return nullptr;
    return g_trapText;
}
