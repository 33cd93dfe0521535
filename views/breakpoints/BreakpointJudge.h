#pragma once

// Answers the device's question whether a halt at a breakpoint stands. The device asks (through
// its condition-evaluation event) whenever the breakpoint's entry says so (a condition, a skip
// count or a task filter, see Breakpoint_ToDeviceEntry); the judge takes the stored record of the
// address, copies the device's hit count into it, makes the halt address the evaluation scope and
// answers with Breakpoint_Judge through the device's deferred field. GUI thread only.

#include "device/DeviceEventListener.h"
#include "foundation/Types.h"

class CBreakpoint;

// The breakpoint window's stored records, by code address.
class IBreakpointRecords
{
public:
    virtual ~IBreakpointRecords() = default;
    // The record of the breakpoint at an address, or null. The judge updates it in place (its hit
    // count and last condition value carry over from one hit to the next).
    virtual CBreakpoint *FindRecord(U64 address) = 0;
};

// Makes the function at a halt address the evaluation scope before a condition is judged.
typedef void (*BREAKPOINT_SCOPE_HOOK)(U64 pc);

class CBreakpointJudge : public CDeviceEventListener
{
public:
    explicit CBreakpointJudge(IBreakpointRecords &records);

    void OnDeviceEvalBPCondition(U64 addr) override;

    // Null restores the default: the program model's scope at the PC and a call frame of the
    // registers read there.
    static void SetScopeHook(BREAKPOINT_SCOPE_HOOK hook);

private:
    IBreakpointRecords &m_Records;
};

// The extra actions of a record the target halted at, in the order script call, console text,
// message box. The callback is a function of the project's own script, so it runs under the
// project's trust mode like every other script function; the call is logged.
void Breakpoint_RunExtraActions(const CBreakpoint &record);
