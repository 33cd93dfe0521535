/*
 * While an object of this class lives, its twelve members hold trace and SWO variables at fixed
 * values. Construction sets them and destruction ends the overrides in reverse order.
 */
#pragma once

// The trace dialogs' system variables at their defaults for one test, put back afterwards.

#include "common/SysVarOverride.h"

// Declare it before the dialog under test, so that the dialog is built with these values and
// destroyed before they are put back.
class CTraceVarsOverride
{
private:
    CSysVarOverride m_Source{VAR_TRACE_SOURCE, 0};
    CSysVarOverride m_Width{VAR_TRACE_PORT_WIDTH, 4};
    CSysVarOverride m_Override{VAR_TRACE_OVERRIDE_TIMINGS, 0};
    CSysVarOverride m_D0{VAR_TRACE_PORT_DELAY_0, 2000};
    CSysVarOverride m_D1{VAR_TRACE_PORT_DELAY_1, 2000};
    CSysVarOverride m_D2{VAR_TRACE_PORT_DELAY_2, 2000};
    CSysVarOverride m_D3{VAR_TRACE_PORT_DELAY_3, 2000};
    CSysVarOverride m_Clock{VAR_TRACE_CORE_CLOCK, 100000000};
    CSysVarOverride m_Timestamps{VAR_TRACE_TIMESTAMPS_ENABLED, 1};
    CSysVarOverride m_MaxCount{VAR_TRACE_MAX_INST_CNT, 10000000};
    CSysVarOverride m_SwoCpu{VAR_SWO_CPU_SPEED, 0};
    CSysVarOverride m_SwoSpeed{VAR_SWO_SPEED, 0};
};
