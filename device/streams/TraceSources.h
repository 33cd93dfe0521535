#pragma once

// The trace sources the system variable VAR_TRACE_SOURCE selects, and the hardware capability
// flag (HW_CAP_TRACE_*, CDevice::GetHWCapability) that tells whether the selected one can trace:
// the instruction trace and the execution counters of the code views both depend on it.

#include "foundation/Types.h"

// Values of VAR_TRACE_SOURCE.
enum TRACE_SOURCES : U64
{
    TRACE_SOURCE_NONE = 0,
    TRACE_SOURCE_PINS = 1,
    TRACE_SOURCE_BUFFER = 2,
    TRACE_SOURCE_SWO = 3,
};

// The capability flag of a source: the trace pins have their own (ETM), the trace buffer its own
// (ETB), every other source shares one.
int TraceSource_GetCapabilityIndex(U64 source);
