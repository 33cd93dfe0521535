// Halt detection and evaluation: the poll of the probe library while the target runs, the
// conditions a halt passes before the GUI hears of it (breakpoint hit counts and conditions,
// source-step targets, semihosting), the reason it is reported with, and a lost connection.

#include "device/Device.h"

#include "device/DeviceEvents.h"
#include "device/common/MonotonicClock.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "foundation/StrPrintf.h"

#include <QThread>

namespace {

enum : U32
{
    HALT_POLL_INTERVAL_MS = 50,
};

enum : int
{
    SEMIHOST_DECISION_NONE = 0,
    SEMIHOST_DECISION_SERVE = 1,
    SEMIHOST_DECISION_RESUME = 3,
    SEMIHOST_DECISION_SERVE_THEN_HALT = 4,
};

bool IsSourceStepType(int type)
{
    return type >= JT_STEP_INST && type <= JT_STEP_OUT;
}

} // namespace

// ---- Halt queries (one time stamp for both)

int CDevice::PollTargetHaltStatus(U32 minIntervalMs)
{
    if (!IsConnected())
        return 0;
    const U64 now = Clock_NowMs();
    if (m_HaltQueryDone && Clock_ElapsedMs(m_LastHaltQueryMs, now) <= minIntervalMs)
        return -2;
    m_HaltQueryDone = true;
    m_LastHaltQueryMs = now;
    const int answer = m_Probe->IsHalted();
    if (answer < 0)
        return answer;
    return answer > 0 ? 1 : 0;
}

int CDevice::GetCoreBPTypeFlags(U64 address)
{
    return Core::GetBPTypeFlags(address);
}

int CDevice::SetCoreVectorCatch(U32 indexMask)
{
    CCoreCallLock callLock;
    const CORE_PLUGIN_API *pluginApi = Core::GetAPI();
    return pluginApi && pluginApi->SetVectorCatch ? pluginApi->SetVectorCatch(indexMask) : -1;
}

bool CDevice::IsTargetHalted()
{
    if (!IsConnected())
        return false;
    if (IsHaltedForJobs())
        return true;
    const U64 now = Clock_NowMs();
    if (m_HaltQueryDone && Clock_ElapsedMs(m_LastHaltQueryMs, now) <= HALT_POLL_INTERVAL_MS)
        return false;
    m_HaltQueryDone = true;
    m_LastHaltQueryMs = now;
    return m_Probe->IsHalted() > 0;
}

// ---- Detection

void CDevice::CheckHandleHalt()
{
    // A lost connection freezes the state: asking again would only repeat the same error.
    if (!IsRunning() || !IsConnected() || IsConnectionLost())
        return;
    if (IsHaltUnderEvaluation() && !IsHaltRequested())
        return;
    const int status = PollTargetHaltStatus(HALT_POLL_INTERVAL_MS);
    if (status == -1 || status < -2) {
        OnInvalidHaltStatus();
        SetHaltUnderEvaluation(false);
        return;
    }
    if (status != 1)
        return;

    SetHaltUnderEvaluation(true);
    SetRunning(false);
    SetHalted(true);
    OnStepped();
    char text[96];
    Str_snprintf(text, sizeof(text), "Target has halted at %llX. Evaluating halt conditions...",
                 static_cast<unsigned long long>(GetCurrentPC()));
    LogDebugMsg(text);

    if (IsHaltRequested())
        HandleHalt_Step3_SemihostingIRQ(GetCurrentPC(), true);
    else
        HandleHalt_Step1_EvalBP(GetCurrentPC());
}

void CDevice::CheckHandleResume(int targetHaltState)
{
    if (IsRunning() || !IsConnected() || IsHaltUnderEvaluation() || IsConnectionLost())
        return;
    if (targetHaltState == -1) {
        targetHaltState = PollTargetHaltStatus(RUN_POLL_INTERVAL_MS);
        if (targetHaltState == -1 || targetHaltState < -2) {
            OnInvalidHaltStatus();
            return;
        }
    }
    if (targetHaltState == 0) {
        SetHalted(false);
        SetStopped(false);
        SetRunning(true);
        PostSyntheticJob(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
}

bool CDevice::TestConnectionLost()
{
    if (!IsConnected())
        return false;
    const int answer = m_Probe->IsHalted();
    if (answer < 0) {
        OnInvalidHaltStatus();
        return true;
    }
    if (answer == 0 && !IsRunning() && !IsHaltUnderEvaluation()) {
        SetRunning(true);
        SetHalted(false);
        SetStopped(false);
        PostSyntheticJob(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
    return false;
}

void CDevice::OnInvalidHaltStatus()
{
    if (!IsConnected())
        return;
    LogWarnMsg("Invalid connection status received");
    if (IsConnectionLost())
        return;
    SetConnectionLost(true);
    SetStopped(false);
    WithdrawPendingJobs();
    NotifyConnectionLost();
}

// ---- Evaluation

void CDevice::HandleHalt_Step1_EvalBP(U64 pc)
{
    if (pc == m_StepTarget.load()) {
        if (IsHaltUnderEvaluation() && IsSourceStepType(m_StepType.load()) && m_SourceStepCompletion) {
            m_SourceStepCompletion(*this, pc);
            return;
        }
        HandleHalt_Step3_SemihostingIRQ(pc, true);
        return;
    }
    if (m_Breakpoints && m_Breakpoints->GetStateAt(pc) == BP_STATE_ON) {
        m_Breakpoints->CountHitAt(pc);
        if (m_Breakpoints->HasConditionAt(pc)) {
            // The breakpoint window evaluates it and answers through the deferred field.
            NotifyEvalBPCondition(pc);
            return;
        }
        HandleHalt_Step4_Halted();
        return;
    }
    HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CDevice::HandleHalt_Step2_CompleteSrcStep(U64 pc)
{
    if (IsHaltUnderEvaluation() && pc == m_StepTarget.load() && IsSourceStepType(m_StepType.load()) &&
        m_SourceStepCompletion) {
        m_SourceStepCompletion(*this, pc);
        return;
    }
    HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CDevice::HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning)
{
    int decision = SEMIHOST_DECISION_NONE;
    U64 valueA = 0;
    U64 valueB = 0;
    if (IsSemihostingActive() && pc != static_cast<U64>(-1)) {
        CCoreCallLock callLock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (api && api->HandleSemihostingTrap) {
            // At the semihosting breakpoint the plug-in is told so by a PC of -1.
            const U64 bpAddress = DevConfig_Get()->SemihostBPAddr;
            const U64 asked =
                (bpAddress != static_cast<U64>(-1) && pc == bpAddress) ? static_cast<U64>(-1) : pc;
            SEMIHOST_OP op{};
            uint64_t param = 0;
            decision = api->HandleSemihostingTrap(asked, &op, &param, 0);
            valueA = op.Operation;
            valueB = param;
            m_SemihostTrapPC.store(pc);
        }
    }
    switch (decision) {
    case SEMIHOST_DECISION_SERVE:
        m_SemihostPending.store(wasRunning ? 1 : 0);
        NotifySemihostingRequest(valueA, valueB);
        QThread::yieldCurrentThread();
        SetHaltUnderEvaluation(false);
        return;
    case SEMIHOST_DECISION_RESUME:
        if (wasRunning) {
            ContinueAsync(m_ResumeMode.load());
            SetHaltUnderEvaluation(false);
            return;
        }
        break;
    case SEMIHOST_DECISION_SERVE_THEN_HALT:
        m_SemihostPending.store(wasRunning ? 1 : 0);
        NotifySemihostingRequest(static_cast<U64>(-1), 0);
        QThread::yieldCurrentThread();
        break;
    default:
        break;
    }
    HandleHalt_Step4_Halted();
}

void CDevice::HandleHalt_Step4_Halted()
{
    const U64 pc = GetCurrentPC();
    const int state = m_Breakpoints ? m_Breakpoints->GetStateAt(pc) : BP_STATE_OFF;
    const bool hidden =
        state == BP_STATE_ON_HIDDEN || (state == BP_STATE_ON && m_Breakpoints->IsRunToAddress(pc));
    const bool userBreakpoint = state == BP_STATE_ON && !hidden;

    SetHalted(true);
    SetStopped(true);
    m_Streams.NoteHalted();
    LogDebugMsg("Target has halted and all halt conditions were passed");

    // The step that ran and its target are read before they are cleared with the hidden
    // breakpoints they used.
    const int stepType = m_StepType.load();
    const U64 stepTarget = m_StepTarget.load();
    if (m_Breakpoints)
        m_Breakpoints->ClearAllHidden();
    m_StepType.store(STEP_TYPE_NONE);
    m_StepTarget.store(static_cast<U64>(-1));

    int jobType = JT_HALT;
    int reason;
    if (m_SemihostPending.load() >= 0) {
        reason = HALT_REASON_SEMIHOSTING;
        m_LastHaltReason.store(reason);
    } else if (IsSourceStepType(stepType) && !(userBreakpoint && pc != stepTarget)) {
        // The halt of a step's run; a user breakpoint on its way is a breakpoint stop (below).
        jobType = stepType;
        reason = HALT_REASON_OTHER;
        m_LastHaltReason.store(stepType);
    } else {
        if (pc == stepTarget && stepType == STEP_TYPE_RUN_TO)
            reason = HALT_REASON_RUN_TO;
        else if (userBreakpoint)
            reason = HALT_REASON_USER_BP;
        else if (hidden)
            reason = HALT_REASON_HIDDEN_BP;
        else if (m_ResetFlag.load())
            reason = HALT_REASON_RESET;
        else
            reason = HALT_REASON_OTHER;
        m_LastHaltReason.store(reason);
    }
    PostSyntheticJob(jobType, JOB_STATUS_DONE, 0, pc, static_cast<U64>(reason));

    SetHaltUnderEvaluation(false);
    SetHaltRequested(false);
    SetSourceStepInProgress(false);
    m_ResetFlag.store(false);
}

void CDevice::OnDeviceBPConditionEvaluated(U64 pc, bool conditionMet)
{
    if (!IsHaltUnderEvaluation() || !IsHaltedForJobs())
        return;
    if (conditionMet) {
        HandleHalt_Step2_CompleteSrcStep(pc);
        return;
    }
    // The user asked for a halt meanwhile: the target stays halted and the halt is reported.
    if (IsHaltRequested()) {
        HandleHalt_Step3_SemihostingIRQ(pc, true);
        return;
    }
    Continue(m_ResumeMode.load());
    SetHaltUnderEvaluation(false);
}

void CDevice::OnSemihostingOperationCompleted(U64 resultCode)
{
    // Without a pending request the target is not waiting for a result: handing one to the
    // plug-in would overwrite a register of the running program.
    if (m_SemihostPending.load() < 0)
        return;
    {
        CCoreCallLock callLock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (api && api->CompleteSemihostingOp)
            api->CompleteSemihostingOp(resultCode, resultCode);
    }
    SkipSemihostingTrap();
    if (!IsHaltRequested()) {
        ContinueAsync(GO_USER);
        return;
    }
    OnStepped();
    HandleHalt_Step4_Halted();
}

void CDevice::SkipSemihostingTrap()
{
    // The trap instruction must not run again when the target resumes: without the probe's own
    // semihosting it would raise an exception instead. The core plug-in marks such instructions.
    const U64 pc = m_SemihostTrapPC.exchange(static_cast<U64>(-1));
    const int pcIndex = m_Registers.ExplicitPCProbeIndex();
    if (pc == static_cast<U64>(-1) || pcIndex < 0)
        return;
    INST_INFO info{};
    if (InstAnalysis_AnalyzeInst(pc, &info) != 0 || !(info.InstFlags & INST_FLAG_SKIP_ON_RESUME) ||
        info.Length == 0)
        return;
    const U32 index = static_cast<U32>(pcIndex);
    const U64 next = pc + info.Length;
    if (WriteRegs(1, &index, &next) != 0)
        LogErrorMsg("Semihosting: the PC could not be moved past the trap");
    else
        OnStepped();
}

void CDevice::OnSemihostingOperationCanceled()
{
    OnSemihostingOperationCompleted(static_cast<U64>(-1));
}
