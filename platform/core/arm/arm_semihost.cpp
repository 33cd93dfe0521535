// Semihosting traps: BKPT #0xAB, or a halt at the semihosting breakpoint address.

#include "platform/core/arm/arm_plugin.h"
#include "platform/core/common/plugin_base.h"

#include <cstring>
#include <mutex>

namespace {

constexpr uint16_t kSemihostBkpt = 0xBEAB;

std::mutex g_lock; // the trap runs on the device thread, the text on the GUI thread
bool g_active = false;
uint32_t g_otherBkptImm = 0;
uint64_t g_otherBkptPc = 0;
char g_trapText[160];

int readR0R1(uint64_t *r0, uint64_t *r1)
{
    // One request: this runs inside the device thread's halt handling.
    const uint32_t idx[2] = {0, 1};
    uint64_t val[2] = {0, 0};
    uint8_t err[2] = {1, 1};
    if (PluginBase_ProbeReadRegs(2, idx, val, err) != 0 || err[0] || err[1])
        return -1;
    *r0 = val[0] & 0xFFFFFFFFull;
    *r1 = val[1] & 0xFFFFFFFFull;
    return 0;
}

int serve(SEMIHOST_OP *op, uint64_t *param)
{
    uint64_t r0 = 0, r1 = 0;
    if (readR0R1(&r0, &r1) != 0) {
        PluginBase_Log(CORE_LOG_WARNING, "QuorelARM: semihosting trap, but r0/r1 could not be read");
        return SEMIHOST_TRAP_NONE;
    }
    op->Operation = (uint32_t)r0;
    op->Kind = SEMIHOST_KIND_ARM_BKPT;
    op->ParamBlock = r1;
    if (param)
        *param = r1;
    return SEMIHOST_TRAP_SERVE;
}

} // namespace

int ArmSlot_InitSemihosting(const char *settings)
{
    // "ModeBP" and "BPAddress" decide where the host halts; the trap itself is recognised
    // either way. A malformed number is an error rather than a silent default.
    uint64_t value = 0;
    char text[32];
    if (settings && PluginBase_SettingValue(settings, "BPAddress", text, sizeof text) == 0 && text[0] &&
        PluginBase_SettingNumber(settings, "BPAddress", &value) != 0)
        return -1;
    std::lock_guard<std::mutex> guard(g_lock);
    g_active = true;
    return 0;
}

void ArmSlot_DeinitSemihosting(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_active = false;
}

int ArmSlot_HandleSemihostingTrap(uint64_t pc, SEMIHOST_OP *op, uint64_t *param, uint32_t)
{
    if (!op)
        return SEMIHOST_TRAP_NONE;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_active)
            return SEMIHOST_TRAP_NONE;
    }
    memset(op, 0, sizeof(*op));
    if (pc == ~0ull)
        return serve(op, param); // halted at the semihosting breakpoint address
    uint8_t b[2];
    if (PluginBase_ReadCode(pc & ~1ull, 2, b) != 0)
        return SEMIHOST_TRAP_NONE;
    uint16_t hw = (uint16_t)(b[0] | (b[1] << 8));
    if (hw == kSemihostBkpt)
        return serve(op, param);
    if ((hw & 0xFF00) == 0xBE00) {
        std::lock_guard<std::mutex> guard(g_lock);
        g_otherBkptImm = hw & 0xFF;
        g_otherBkptPc = pc;
        return SEMIHOST_TRAP_REPORTED;
    }
    return SEMIHOST_TRAP_NONE;
}

void ArmSlot_CompleteSemihostingOp(uint64_t result, uint64_t)
{
    const uint32_t r0 = 0;
    uint64_t value = result & 0xFFFFFFFFull;
    if (PluginBase_ProbeWriteRegs(1, &r0, &value) != 0)
        PluginBase_Log(CORE_LOG_ERROR, "QuorelARM: the semihosting result could not be written to r0");
}

const char *ArmSlot_GetSemihostingTrapText(void *, int, uint64_t, uint64_t)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (PluginBase_Format(g_trapText, sizeof g_trapText,
                          "BKPT #0x%02X at 0x%08llX: the program stopped at a breakpoint instruction "
                          "that is not a semihosting call.",
                          g_otherBkptImm, (unsigned long long)g_otherBkptPc) < 0)
        return nullptr;
    return g_trapText;
}
