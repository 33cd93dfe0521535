#include "views/source/DisasmMarkServices.h"
#include "views/source/DisasmActionServices.h"

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "gui/SideBar.h"

namespace {

// Registered once at start-up; GUI thread only.
DASM_MARK_SERVICES s_MarkServices;
DASM_ACTION_SERVICES s_ActionServices;

} // namespace

void DasmMarks_SetServices(const DASM_MARK_SERVICES &services)
{
    s_MarkServices = services;
}

const DASM_MARK_SERVICES &DasmMarks_GetServices()
{
    return s_MarkServices;
}

void DasmMarks_GetKinds(U64 address, int *icon, int *marker)
{
    *icon = SIDEBAR_NONE;
    *marker = SIDEBAR_NONE;
    bool derived = false;
    const int bpState = s_MarkServices.GetBreakpointState
                            ? s_MarkServices.GetBreakpointState(address, &derived)
                            : BP_STATE_OFF;
    int tpState = BP_STATE_OFF;
    int tpOperation = TP_OP_START_TRACE;
    const bool tracepoint =
        s_MarkServices.GetTracepoint && s_MarkServices.GetTracepoint(address, &tpState, &tpOperation);
    if (bpState == BP_STATE_ON)
        *icon = derived ? SIDEBAR_BP_ON_DERIVED : SIDEBAR_BP_ON;
    else if (bpState == BP_STATE_DISABLED)
        *icon = derived ? SIDEBAR_BP_DISABLED_DERIVED : SIDEBAR_BP_DISABLED;
    else if (tracepoint && tpState == BP_STATE_ON)
        *icon = SIDEBAR_TP_ON;
    else if (tracepoint && tpState == BP_STATE_DISABLED)
        *icon = SIDEBAR_TP_DISABLED;
    if (tracepoint)
        *marker = tpOperation == TP_OP_START_TRACE ? SIDEBAR_TRACE_START : SIDEBAR_TRACE_STOP;
}

void DasmActions_SetServices(const DASM_ACTION_SERVICES &services)
{
    s_ActionServices = services;
}

const DASM_ACTION_SERVICES &DasmActions_GetServices()
{
    return s_ActionServices;
}
