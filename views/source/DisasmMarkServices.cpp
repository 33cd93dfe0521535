#include "views/source/DisasmMarkServices.h"

namespace {

// Registered once at start-up; GUI thread only.
DASM_MARK_SERVICES s_MarkServices;

} // namespace

void DasmMarks_SetServices(const DASM_MARK_SERVICES &services)
{
    s_MarkServices = services;
}

const DASM_MARK_SERVICES &DasmMarks_GetServices()
{
    return s_MarkServices;
}
