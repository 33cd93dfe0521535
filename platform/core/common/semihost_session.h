#pragma once

// Semihosting state every core plug-in keeps: whether the host switched semihosting on, and
// reading a call's operation and parameter block from the target's registers. What counts as a
// trap instruction stays with each plug-in.

#include "platform/core/common/core_plugin_api.h"

#include <cstdint>
#include <mutex>

struct SemihostSession
{
    std::mutex lock; // the trap runs on the device thread, the text on the GUI thread
    bool active = false;
};

// InitSemihosting: "ModeBP" and "BPAddress" decide where the host halts; the trap itself is
// recognised either way. A malformed "BPAddress" is an error (-1) rather than a silent default.
int SemihostSession_Start(SemihostSession *session, const char *settings);
void SemihostSession_Stop(SemihostSession *session);
// Start of HandleSemihostingTrap: true, with op cleared, when there is an op and semihosting is on.
bool SemihostSession_TrapBegins(SemihostSession *session, SEMIHOST_OP *op);
// Fills op (and param) from the operation and parameter-block registers, read in one request;
// 0, or -1 with op untouched when they could not be read.
int SemihostSession_ReadCall(uint32_t opReg, uint32_t paramReg, uint32_t kind, uint64_t paramMask,
                             SEMIHOST_OP *op, uint64_t *param);
