// Moving the target between running and halted (resume, halt, reset, run to an address) and the
// execution state.

#include "device/runcontrol/RunControl.h"

#include "device/common/DeviceJob.h"
#include "device/log/DeviceLog.h"
#include "device/probe/Probe.h"
#include "foundation/StrPrintf.h"
#include "foundation/SysVars.h"

#include <optional>

namespace {

// The kind of breakpoint the user configured for the hidden breakpoints of a run.
int ConfiguredBreakpointType()
{
    if (SYS_VAR *row = SysVar_GetRow(VAR_BREAKPOINT_TYPE))
        return static_cast<int>(SysVar_GetValue(row));
    return 0;
}

} // namespace

CRunControl::CRunControl(IRunControlHost &host, CProbe *probe) : m_Host(host), m_Probe(probe) {}

// ---- Execution state

DEVICE_EXEC_STATE CRunControl::GetExecState() const
{
    std::lock_guard<std::mutex> lock(m_ExecMutex);
    return m_Exec;
}

// The inner scope releases the lock before the host is called. The mutex is not recursive, so a
// host that asked for the execution state from SetExecPC would otherwise deadlock.
void CRunControl::StoreExecState(const DEVICE_EXEC_STATE &state)
{
    {
        std::lock_guard<std::mutex> lock(m_ExecMutex);
        m_Exec = state;
    }
    m_Host.SetExecPC(state.PC, state.PCStatus);
}

// The status arguments go both ways. On entry 0 means the caller already has the value and it is
// stored as given, while 1 asks for a read; on return 1 means the register is still unknown,
// because the read failed or the target is not halted.
int CRunControl::SetExecState(U64 *pc, U8 *pcStatus, U64 *sp, U8 *spStatus)
{
    if (!pc || !pcStatus || !sp || !spStatus)
        return -1;
    // The register reads stay quiet on this thread; the shared setting is not touched.
    std::optional<CDeviceQuietLog> quiet(std::in_place);
    if (*pcStatus == 1 && m_Host.IsHaltedForJobs())
        *pcStatus = m_Host.ReadExecPC(pc) ? 0 : 1;
    if (*spStatus == 1 && m_Host.IsHaltedForJobs())
        *spStatus = m_Host.ReadExecSP(sp) ? 0 : 1;
    // Silence ends with the register reads, so the location query and the store below log as
    // usual.
    quiet.reset();

    DEVICE_EXEC_STATE state;
    state.PC = *pc;
    state.PCStatus = *pcStatus;
    state.SP = *sp;
    state.SPStatus = *spStatus;
    state.LastStopPC = *pc;
    state.LastStopPCStatus = *pcStatus;
    state.SrcFileIndex = 0;
    state.SrcLine = 0;
    DEVICE_PROGRAM_LOCATION location;
    // Without a valid PC there is nothing to look up, and the file index and line stay 0.
    if (*pcStatus == 0 && m_ProgramLocationQuery && m_ProgramLocationQuery(*pc, &location)) {
        state.SrcFileIndex = location.SrcFileIndex;
        state.SrcLine = location.SrcLine;
        state.Function = location.Function;
        state.FunctionStart = location.FunctionStart;
        // The end is exclusive: a start of 0x1000 and a size of 0x40 give 0x1040. An unknown start
        // (all ones) or a sum that wraps past 64 bits gives all ones instead, so the end never
        // lies below the start.
        const U64 end = location.FunctionStart + location.FunctionSize;
        state.FunctionEnd = location.FunctionStart == static_cast<U64>(-1) || end < location.FunctionStart
                                ? static_cast<U64>(-1)
                                : end;
    }
    StoreExecState(state);
    return 0;
}

void CRunControl::ResetExecState()
{
    StoreExecState(DEVICE_EXEC_STATE{});
}

void CRunControl::OnStepped()
{
    // Both statuses start at 1 to make SetExecState read the registers. The host has to report the
    // target halted by then, otherwise the state is stored with PC and SP marked unknown.
    U64 pc = 0;
    U64 sp = 0;
    U8 pcStatus = 1;
    U8 spStatus = 1;
    SetExecState(&pc, &pcStatus, &sp, &spStatus);
}

void CRunControl::StoreSteppedState(U64 pc, U64 sp)
{
    // Starts from a copy because only the PC and SP fields are replaced: no location lookup
    // happens here, so file, line and function stay those of the last full SetExecState. Reading,
    // changing and storing in separate locks relies on the device thread being the only writer.
    DEVICE_EXEC_STATE state = GetExecState();
    state.PC = pc;
    state.PCStatus = 0;
    state.SP = sp;
    state.SPStatus = sp == static_cast<U64>(-1) ? 1 : 0;
    state.LastStopPC = pc;
    state.LastStopPCStatus = 0;
    StoreExecState(state);
}

// ---- Run state

void CRunControl::ResetSession()
{
    // The reset flag, the resume mode and the recorded return address are not part of this and
    // keep their values.
    m_StepType.store(STEP_TYPE_NONE);
    m_ResetMode.store(0);
    m_StepTarget.store(static_cast<U64>(-1));
    m_FrameReturnAddr.store(static_cast<U64>(-1));
    m_FrameReturnCFA.store(static_cast<U64>(-1));
    ResetExecState();
}

void CRunControl::ClearStep()
{
    m_StepType.store(STEP_TYPE_NONE);
    m_StepTarget.store(static_cast<U64>(-1));
    m_FrameReturnAddr.store(static_cast<U64>(-1));
    m_FrameReturnCFA.store(static_cast<U64>(-1));
}

bool CRunControl::AddFrameReturnStop(U64 returnAddr, U64 callerCFA)
{
    // The breakpoint comes first and the two values are recorded only once it is in place, so a
    // failure leaves them as they were.
    CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList();
    if (!breakpoints || breakpoints->SetRunToBreakpoint(returnAddr, ConfiguredBreakpointType()) < 0) {
        DeviceLog_Debug("RunTo: no breakpoint at the return address; the run ends at its address only");
        return false;
    }
    m_FrameReturnCFA.store(callerCFA);
    m_FrameReturnAddr.store(returnAddr);
    return true;
}

U64 CRunControl::GetFrameReturn(U64 *callerCFA) const
{
    if (callerCFA)
        *callerCFA = m_FrameReturnCFA.load();
    return m_FrameReturnAddr.load();
}

U64 CRunControl::GetReturnAddress(U8 *status) const
{
    if (status)
        *status = m_ReturnAddrStatus.load();
    return m_ReturnAddr.load();
}

void CRunControl::SetReturnAddress(U64 address, U8 status)
{
    // Address first, status second, the reverse of the order in which GetReturnAddress loads them:
    // a reader that sees the new status gets an address at least as new as the one stored with it.
    m_ReturnAddr.store(address);
    m_ReturnAddrStatus.store(status);
}

// ---- Resume, halt, reset, run to

int CRunControl::Continue(int mode)
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("Continue: not connected");
        return -1;
    }
    if (m_Host.IsConnectionLost()) {
        DeviceLog_Debug("Continue: connection lost");
        return -1;
    }
    // A target that already runs counts as success, and the resume mode of the run in progress is
    // kept.
    if (!m_Host.IsHaltedForJobs()) {
        DeviceLog_Debug("Continue: not halted");
        return 0;
    }
    DeviceLog_Debug("Resuming target...");
    // Stepping past an instruction that must not run again belongs to the instruction
    // analysis layer.
    if (CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList())
        breakpoints->SetSemihostingBP();
    m_ResetFlag.store(false);
    // The halted and stopped flags fall before the probe lets the target go. Set afterwards, they
    // would for a moment let other code take a running target for a halted one.
    m_Host.SetHalted(false);
    m_Host.SetStopped(false);
    m_Probe->GoEx(0xFFFFFFFFu, 1);
    m_Host.SetRunning(true);
    m_ResumeMode.store(mode);
    m_Host.SetHaltUnderEvaluation(false);
    m_Host.ClearSemihostPending();
    // A halt asked for while the target was halted already would otherwise make the next
    // stop skip breakpoint evaluation.
    m_Host.SetHaltRequested(false);
    return 0;
}

int CRunControl::Halt()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("Halt: not connected");
        return -1;
    }
    // The request is recorded only when the probe accepted it. The halted and stopped flags are
    // not changed here.
    if (m_Probe->Halt() == 0) {
        m_Host.SetHaltRequested(true);
        return 0;
    }
    DeviceLog_Warn("Halt: VORTA API call failed");
    m_Host.TestConnectionLost();
    return -1;
}

int CRunControl::ResetHardware()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("Reset: not connected");
        return -1;
    }
    m_Probe->SetResetType(0);
    m_Probe->SetResetDelay(0);
    m_Probe->Halt();
    // Raised before the probe call, so the flag is already up when the effects of the reset show.
    // Continue lowers it on the next resume.
    m_ResetFlag.store(true);
    if (m_Probe->Reset() < 0) {
        DeviceLog_Warn("Reset: VORTA API call failed");
        return -1;
    }
    // A negative result is treated like 0, not halted: one more halt is sent, and the reset still
    // counts as done.
    if (m_Probe->IsHalted() <= 0) {
        DeviceLog_Warn("Reset: target did not halt following reset");
        m_Probe->Halt();
    }
    return 0;
}

int CRunControl::Reset(int mode)
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("Reset: not connected");
        return -1;
    }
    // With this mode the stored reset mode, the hidden breakpoints, the run flags and the
    // execution state are left alone, since FinishReset is not called.
    if (mode == RM_HARDWARE_RESET_ONLY)
        return ResetHardware();
    m_ResetMode.store(mode);
    DeviceLog_Debug("Resetting target...");
    if (ResetHardware() < 0)
        return -1;
    FinishReset(mode);
    return 0;
}

void CRunControl::FinishReset(int mode)
{
    (void)mode;
    CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList();
    if (breakpoints && breakpoints->ClearAllHidden() < 0)
        DeviceLog_Warn("Reset: could not clear hidden breakpoints");
    // Has to precede OnStepped, which reads PC and SP only while the host reports the target
    // halted.
    m_Host.SetHalted(true);
    m_Host.SetStopped(true);
    m_Host.ClearSemihostPending();
    OnStepped();
}

int CRunControl::RunTo(U64 address)
{
    if (!m_Host.IsConnected() || !m_Host.IsHaltedForJobs()) {
        DeviceLog_Debug(!m_Host.IsConnected() ? "cannot step. target not connected"
                                              : "cannot step. target not halted");
        DeviceLog_Debug("run to: target not ready");
        return -1;
    }
    const int bpType = ConfiguredBreakpointType();
    // Without its stop breakpoint the run would not end at the address: it is not started.
    CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList();
    if (!breakpoints || breakpoints->SetRunToBreakpoint(address, bpType) < 0) {
        char text[96];
        // Eight digits reach up to 0xFFFFFFFF; 0x100000000 is the first address printed with
        // sixteen.
        if (address <= 0xFFFFFFFFull)
            Str_snprintf(text, sizeof(text), "RunTo: could not set breakpoint on address 0x%08llX",
                         static_cast<unsigned long long>(address));
        else
            Str_snprintf(text, sizeof(text), "RunTo: could not set breakpoint on address 0x%016llX",
                         static_cast<unsigned long long>(address));
        DeviceLog_Warn(text);
        return -1;
    }
    // Target and type are stored before the resume is posted, because the job may start on the
    // device thread before this function returns.
    m_StepTarget.store(address);
    // Only a plain run gets the run-to type. A type that RunToAsStep has set stays, so the stop
    // can still be told as the end of that step.
    if (m_StepType.load() == STEP_TYPE_NONE)
        m_StepType.store(STEP_TYPE_RUN_TO);
    m_Host.ContinueAsync(GO_RUN_TO, nullptr);
    return 1;
}

bool CRunControl::RunToAsStep(int stepType, U64 address)
{
    // Set ahead of the call because RunTo fills in its own type when it finds none.
    m_StepType.store(stepType);
    if (RunTo(address) == 1)
        return true;
    // A run that cannot set its breakpoint leaves the step where it stands.
    m_StepType.store(STEP_TYPE_NONE);
    m_StepTarget.store(static_cast<U64>(-1));
    return false;
}
