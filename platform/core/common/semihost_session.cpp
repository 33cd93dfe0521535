/*
 * Holds a lock-guarded on/off flag for semihosting and fetches a call's operation and parameter
 * block from two target registers, with TrapBegins clearing the op that ReadCall then fills.
 */
#include "platform/core/common/semihost_session.h"

#include "platform/core/common/plugin_base.h"

#include <cstring>

int SemihostSession_Start(SemihostSession *session, const char *settings)
{
    uint64_t value = 0;
    char text[32];
    // A missing or empty BPAddress is accepted. One that is found but does not parse is refused
    // before the flag is touched, so the session keeps its earlier state.
    if (settings && PluginBase_SettingValue(settings, "BPAddress", text, sizeof text) == 0 && text[0] &&
        PluginBase_SettingNumber(settings, "BPAddress", &value) != 0)
        return -1;
    std::lock_guard<std::mutex> guard(session->lock);
    session->active = true;
    return 0;
}

void SemihostSession_Stop(SemihostSession *session)
{
    std::lock_guard<std::mutex> guard(session->lock);
    session->active = false;
}

bool SemihostSession_TrapBegins(SemihostSession *session, SEMIHOST_OP *op)
{
    if (!op)
        return false;
    {
        std::lock_guard<std::mutex> guard(session->lock);
        if (!session->active)
            return false;
    }
    memset(op, 0, sizeof(*op));
    return true;
}

int SemihostSession_ReadCall(uint32_t opReg, uint32_t paramReg, uint32_t kind, uint64_t paramMask,
                             SEMIHOST_OP *op, uint64_t *param)
{
    // One request: this runs inside the device thread's halt handling.
    const uint32_t idx[2] = {opReg, paramReg};
    uint64_t val[2] = {0, 0};
    // Preset to failed, so a register the bridge leaves unreported is not taken as read.
    uint8_t err[2] = {1, 1};
    if (PluginBase_ProbeReadRegs(2, idx, val, err) != 0 || err[0] || err[1])
        return -1;
    op->Operation = (uint32_t)val[0];
    op->Kind = kind;
    op->ParamBlock = val[1] & paramMask;
    if (param)
        *param = op->ParamBlock;
    return 0;
}
