#include "views/source/DisasmMarkServices.h"
#include "views/source/DisasmActionServices.h"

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

void DasmActions_SetServices(const DASM_ACTION_SERVICES &services)
{
    s_ActionServices = services;
}

const DASM_ACTION_SERVICES &DasmActions_GetServices()
{
    return s_ActionServices;
}
