// Moving the target between running and halted (resume, halt, reset, run to an address), the
// execution state, the session reset, and the job operations and deferred notifications
// that reach these from the device loop.

#include "device/Device.h"

#include "device/DeviceEvents.h"
#include "device/probe/Probe.h"
#include "foundation/StrPrintf.h"
#include "foundation/SysVars.h"
#include "platform/core/common/core_plugin_api.h"

#include <cstring>
#include <optional>

// ---- Seams

bool CDevice::CheckCanStep()
{
    if (!IsConnected()) {
        LogDebugMsg("cannot step. target not connected");
        return false;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("cannot step. target not halted");
        return false;
    }
    return true;
}

void CDevice::SetSourceStepCompletion(std::function<void(CDevice &, U64)> completion)
{
    std::lock_guard lock(m_GlobalLock);
    m_SourceStepCompletion = std::move(completion);
}

// ---- Execution state

DEVICE_EXEC_STATE CDevice::GetExecState() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_Exec;
}

void CDevice::StoreExecState(const DEVICE_EXEC_STATE &state)
{
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        m_Exec = state;
    }
    SetExecPC(state.PC, state.PCStatus);
}

int CDevice::SetExecState(U64 *pc, U8 *pcStatus, U64 *sp, U8 *spStatus)
{
    if (!pc || !pcStatus || !sp || !spStatus)
        return -1;
    // The register reads stay quiet on this thread; the shared setting is not touched.
    std::optional<CDeviceQuietLog> quiet(std::in_place);
    // Indexes set explicitly win; otherwise the loaded core plug-in names them.
    const int pcIndex = m_Registers.PCProbeIndex();
    const int spIndex = m_Registers.SPProbeIndex();
    if (*pcStatus == 1 && IsHaltedForJobs())
        *pcStatus = ReadCoreReg(pcIndex, pc) ? 0 : 1;
    if (*spStatus == 1 && IsHaltedForJobs())
        *spStatus = ReadCoreReg(spIndex, sp) ? 0 : 1;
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
    if (*pcStatus == 0 && m_ProgramLocationQuery && m_ProgramLocationQuery(*pc, &location)) {
        state.SrcFileIndex = location.SrcFileIndex;
        state.SrcLine = location.SrcLine;
        state.Function = location.Function;
        state.FunctionStart = location.FunctionStart;
        const U64 end = location.FunctionStart + location.FunctionSize;
        state.FunctionEnd = location.FunctionStart == static_cast<U64>(-1) || end < location.FunctionStart
                                ? static_cast<U64>(-1)
                                : end;
    }
    StoreExecState(state);
    return 0;
}

void CDevice::ResetExecState()
{
    StoreExecState(DEVICE_EXEC_STATE{});
}

void CDevice::OnStepped()
{
    U64 pc = 0;
    U64 sp = 0;
    U8 pcStatus = 1;
    U8 spStatus = 1;
    SetExecState(&pc, &pcStatus, &sp, &spStatus);
}

void CDevice::ResetSessionState()
{
    m_Console.Reset();
    m_Connection.ResetSession();
    SetHalted(false);
    SetStopped(false);
    SetHaltUnderEvaluation(false);
    SetSourceStepInProgress(false);
    m_Streams.ResetSession();
    m_StepType.store(STEP_TYPE_NONE);
    m_ResetMode.store(0);
    m_Halt.SetLastHaltReason(HALT_REASON_OTHER);
    m_Memory.ResetDownloadResult();
    SetRunning(true);
    m_StepTarget.store(static_cast<U64>(-1));
    ResetExecState();
}

// ---- Resume, halt, reset, run to

int CDevice::Continue(int mode)
{
    if (!IsConnected()) {
        LogDebugMsg("Continue: not connected");
        return -1;
    }
    if (IsConnectionLost()) {
        LogDebugMsg("Continue: connection lost");
        return -1;
    }
    if (!IsHaltedForJobs()) {
        LogDebugMsg("Continue: not halted");
        return 0;
    }
    LogDebugMsg("Resuming target...");
    // Stepping past an instruction that must not run again belongs to the instruction
    // analysis layer.
    if (m_Breakpoints)
        m_Breakpoints->SetSemihostingBP();
    m_ResetFlag.store(false);
    SetHalted(false);
    SetStopped(false);
    m_Probe->GoEx(0xFFFFFFFFu, 1);
    SetRunning(true);
    m_ResumeMode.store(mode);
    SetHaltUnderEvaluation(false);
    m_Halt.ClearSemihostPending();
    // A halt asked for while the target was halted already would otherwise make the next
    // stop skip breakpoint evaluation.
    SetHaltRequested(false);
    return 0;
}

int CDevice::Halt()
{
    if (!IsConnected()) {
        LogDebugMsg("Halt: not connected");
        return -1;
    }
    if (m_Probe->Halt() == 0) {
        SetHaltRequested(true);
        return 0;
    }
    LogWarnMsg("Halt: VORTA API call failed");
    TestConnectionLost();
    return -1;
}

int CDevice::ResetHardware()
{
    if (!IsConnected()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    m_Probe->SetResetType(0);
    m_Probe->SetResetDelay(0);
    m_Probe->Halt();
    m_ResetFlag.store(true);
    if (m_Probe->Reset() < 0) {
        LogWarnMsg("Reset: VORTA API call failed");
        return -1;
    }
    if (m_Probe->IsHalted() <= 0) {
        LogWarnMsg("Reset: target did not halt following reset");
        m_Probe->Halt();
    }
    return 0;
}

int CDevice::Reset(int mode)
{
    if (!IsConnected()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    if (mode == RM_HARDWARE_RESET_ONLY)
        return ResetHardware();
    m_ResetMode.store(mode);
    LogDebugMsg("Resetting target...");
    if (ResetHardware() < 0)
        return -1;
    FinishReset(mode);
    return 0;
}

void CDevice::FinishReset(int mode)
{
    (void)mode;
    if (m_Breakpoints && m_Breakpoints->ClearAllHidden() < 0)
        LogWarnMsg("Reset: could not clear hidden breakpoints");
    SetHalted(true);
    SetStopped(true);
    m_Halt.ClearSemihostPending();
    OnStepped();
}

int CDevice::RunTo(U64 address)
{
    if (!IsConnected() || !IsHaltedForJobs()) {
        LogDebugMsg(!IsConnected() ? "cannot step. target not connected" : "cannot step. target not halted");
        LogDebugMsg("run to: target not ready");
        return -1;
    }
    int bpType = 0;
    if (SYS_VAR *row = SysVar_GetRow(VAR_BREAKPOINT_TYPE))
        bpType = static_cast<int>(SysVar_GetValue(row));
    // Without its stop breakpoint the run would not end at the address: it is not started.
    if (!m_Breakpoints || m_Breakpoints->SetRunToBreakpoint(address, bpType) < 0) {
        char text[96];
        if (address <= 0xFFFFFFFFull)
            Str_snprintf(text, sizeof(text), "RunTo: could not set breakpoint on address 0x%08llX",
                         static_cast<unsigned long long>(address));
        else
            Str_snprintf(text, sizeof(text), "RunTo: could not set breakpoint on address 0x%016llX",
                         static_cast<unsigned long long>(address));
        LogWarnMsg(text);
        return -1;
    }
    m_StepTarget.store(address);
    if (m_StepType.load() == STEP_TYPE_NONE)
        m_StepType.store(STEP_TYPE_RUN_TO);
    ContinueAsync(GO_RUN_TO);
    return 1;
}

// ---- Jobs and deferred notifications

void CDevice::HandleDeferred(int kind, U64 value)
{
    switch (kind) {
    case DEFERRED_CONNECT_DONE: {
        m_Connection.FinishConnect(static_cast<int>(value));
        // A connection opened step by step (connect only) has not taken the target's state: a
        // halted target is taken as halted now, so that the run poll does not find it later and
        // report it as a new stop of the session.
        if (IsConnected() && value != CM_ATTACH && m_Probe->IsHalted() == 1) {
            SetHalted(true);
            SetRunning(false);
        }
        PostSyntheticJob(JT_CONNECT, IsConnected() ? JOB_STATUS_DONE : JOB_STATUS_FAILED, value,
                         GetCurrentPC(), 0);
        break;
    }
    case DEFERRED_RESET_DONE:
        FinishReset(static_cast<int>(value));
        PostSyntheticJob(JT_RESET, JOB_STATUS_DONE, value, GetCurrentPC(), 0);
        break;
    case DEFERRED_BP_CONDITION:
        m_Halt.OnDeviceBPConditionEvaluated(value & ~1ull, (value & 1) != 0);
        break;
    case DEFERRED_SEMIHOSTING_RESULT:
        m_Halt.OnSemihostingOperationCompleted(value);
        break;
    default:
        break;
    }
}

void CDevice::InstallTargetHandlers()
{
    SetJobHandler(JT_CONNECT,
                  [](CDevice &d, DEVICE_JOB *job) { return d.Connect(static_cast<int>(job->Arg0)); });
    SetJobHandler(JT_DISCONNECT, [](CDevice &d, DEVICE_JOB *) { return d.Disconnect(); });
    SetJobHandler(JT_RESET, [](CDevice &d, DEVICE_JOB *job) { return d.Reset(static_cast<int>(job->Arg0)); });
    SetJobHandler(JT_HALT, [](CDevice &d, DEVICE_JOB *) { return d.Halt(); });
    SetJobHandler(JT_CONTINUE,
                  [](CDevice &d, DEVICE_JOB *job) { return d.Continue(static_cast<int>(job->Arg0)); });
    SetJobHandler(JT_RUN_TO, [](CDevice &d, DEVICE_JOB *job) {
        const int started =
            job->Arg1 == RUN_TO_STARTING_FRAME ? d.RunOverCall(job->Arg0) : d.RunTo(job->Arg0);
        return started == 1 ? 0 : -1;
    });
    SetJobHandler(JT_EXEC_VORTA_CMD, [](CDevice &d, DEVICE_JOB *job) {
        const int answerSize = job->DynParamSize1 > 0 ? static_cast<int>(job->DynParamSize1 - 1) : 0;
        const int code = d.ExecVortaCmd(Job_Text(job, 0), answerSize,
                                        reinterpret_cast<char *>(job->DynParam1), (job->Arg0 & 0xFF) != 0);
        job->Result0 = static_cast<U64>(static_cast<I64>(code));
        return code < 0 ? -1 : 0;
    });
    SetJobHandler(JT_CONFIGURE, [](CDevice &d, DEVICE_JOB *job) { return d.Configure(Job_Text(job, 0)); });
    SetJobHandler(JT_SET_CONFIG_PARAM, [](CDevice &d, DEVICE_JOB *job) {
        const int id = static_cast<int>(job->Arg0);
        return job->DynParam0 ? d.SetConfigParam(id, Job_Text(job, 0))
                              : d.SetConfigParam(id, static_cast<I64>(job->Arg1));
    });
    SetJobHandler(JT_GET_DEVICE_INFO, [](CDevice &d, DEVICE_JOB *job) {
        U32 coreId = 0;
        if (d.GetDeviceInfo(Job_Text(job, 0), &coreId) < 0)
            return -1;
        job->Result1 = coreId;
        return 0;
    });
    SetJobHandler(JT_RESET_EXEC_STATE, [](CDevice &d, DEVICE_JOB *) {
        d.ResetExecState();
        return 0;
    });
    SetJobHandler(JT_SET_EXEC_STATE, [](CDevice &d, DEVICE_JOB *job) {
        U64 pc = job->Arg0;
        U64 sp = job->Arg2;
        U8 pcStatus = static_cast<U8>(job->Arg1);
        U8 spStatus = static_cast<U8>(job->Arg3);
        return d.SetExecState(&pc, &pcStatus, &sp, &spStatus);
    });
    SetHaltCheckHandler([](CDevice &d) { d.CheckHandleHalt(); });
    SetDeferredHandler([](CDevice &d, int kind, U64 value) { d.HandleDeferred(kind, value); });
    SetSessionEndHandler([](CDevice &d) { d.m_Connection.EndSession(); });
}
