#include "views/source/DisasmActionServices.h"

namespace {

// Registered once at start-up; GUI thread only.
DASM_ACTION_SERVICES s_ActionServices;

} // namespace

void DasmActions_SetServices(const DASM_ACTION_SERVICES &services)
{
    s_ActionServices = services;
}

const DASM_ACTION_SERVICES &DasmActions_GetServices()
{
    return s_ActionServices;
}
