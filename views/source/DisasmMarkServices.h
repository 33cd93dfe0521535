#pragma once

// What the disassembly view's side bar and row colours need of the breakpoint window and the
// call stack, which do not sit below this folder: the breakpoint and tracepoint at an address
// and the call-site addresses of the selected backtrace. app/main.cpp registers them; until it
// does there are no breakpoints, no tracepoints and no call sites. GUI thread only.

#include "foundation/Types.h"

#include <QList>

struct DASM_MARK_SERVICES
{
    // The state (BP_STATES) of the breakpoint at an address, BP_STATE_OFF when none; *derived
    // tells whether it comes from a source breakpoint.
    int (*GetBreakpointState)(U64 address, bool *derived) = nullptr;
    // Whether a tracepoint sits at the address, with its state (BP_STATES) and operation
    // (TP_OPERATIONS).
    bool (*GetTracepoint)(U64 address, int *state, int *operation) = nullptr;
    // The call-site addresses of the call stack's frames above the innermost one.
    QList<U64> (*GetCallSiteAddrs)() = nullptr;
};

void DasmMarks_SetServices(const DASM_MARK_SERVICES &services);
const DASM_MARK_SERVICES &DasmMarks_GetServices();

// The side-bar pictures (SIDEBAR_ICON_KIND) of the marks at an address, as every code view shows
// them: *icon the breakpoint (on or disabled, derived or not), else the tracepoint; *marker the
// tracepoint's start or stop marker. SIDEBAR_NONE where there is none.
void DasmMarks_GetKinds(U64 address, int *icon, int *marker);
