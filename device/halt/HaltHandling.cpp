// Halt detection and evaluation: the poll of the probe library while the target runs, the
// conditions a halt passes before the GUI hears of it (breakpoint hit counts and conditions,
// source-step targets, semihosting), the reason it is reported with, and a lost connection.

#include "device/halt/HaltHandling.h"

#include "device/common/MonotonicClock.h"
#include "device/log/DeviceLog.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "device/registers/TargetRegisters.h"
#include "foundation/StrPrintf.h"

#include <QThread>

namespace {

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

CHaltHandling::CHaltHandling(IHaltHandlingHost &host, CTargetRegisters &registers, CProbe *probe)
    : m_Host(host), m_Registers(registers), m_Probe(probe)
{}

// ---- Halt queries (one time stamp for both)

int CHaltHandling::PollTargetHaltStatus(U32 minIntervalMs)
{
    if (!m_Host.IsConnected())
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

bool CHaltHandling::IsTargetHalted()
{
    if (!m_Host.IsConnected())
        return false;
    if (m_Host.IsHaltedForJobs())
        return true;
    const U64 now = Clock_NowMs();
    if (m_HaltQueryDone && Clock_ElapsedMs(m_LastHaltQueryMs, now) <= HALT_POLL_INTERVAL_MS)
        return false;
    m_HaltQueryDone = true;
    m_LastHaltQueryMs = now;
    return m_Probe->IsHalted() > 0;
}

// ---- Detection

void CHaltHandling::CheckHandleHalt()
{
    // A lost connection freezes the state: asking again would only repeat the same error.
    if (!m_Host.IsRunning() || !m_Host.IsConnected() || m_Host.IsConnectionLost())
        return;
    if (m_Host.IsHaltUnderEvaluation() && !m_Host.IsHaltRequested())
        return;
    const int status = PollTargetHaltStatus(HALT_POLL_INTERVAL_MS);
    if (status == -1 || status < -2) {
        OnInvalidHaltStatus();
        m_Host.SetHaltUnderEvaluation(false);
        return;
    }
    if (status != 1)
        return;

    m_Host.SetHaltUnderEvaluation(true);
    m_Host.SetRunning(false);
    m_Host.SetHalted(true);
    m_Host.OnStepped();
    char text[96];
    Str_snprintf(text, sizeof(text), "Target has halted at %llX. Evaluating halt conditions...",
                 static_cast<unsigned long long>(m_Host.GetCurrentPC()));
    DeviceLog_Debug(text);

    if (m_Host.IsHaltRequested())
        HandleHalt_Step3_SemihostingIRQ(m_Host.GetCurrentPC(), true);
    else
        HandleHalt_Step1_EvalBP(m_Host.GetCurrentPC());
}

void CHaltHandling::CheckHandleResume(int targetHaltState)
{
    if (m_Host.IsRunning() || !m_Host.IsConnected() || m_Host.IsHaltUnderEvaluation() ||
        m_Host.IsConnectionLost())
        return;
    if (targetHaltState == -1) {
        targetHaltState = PollTargetHaltStatus(RUN_POLL_INTERVAL_MS);
        if (targetHaltState == -1 || targetHaltState < -2) {
            OnInvalidHaltStatus();
            return;
        }
    }
    if (targetHaltState == 0) {
        m_Host.SetHalted(false);
        m_Host.SetStopped(false);
        m_Host.SetRunning(true);
        m_Host.PostSyntheticJob(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
}

bool CHaltHandling::TestConnectionLost()
{
    if (!m_Host.IsConnected())
        return false;
    const int answer = m_Probe->IsHalted();
    if (answer < 0) {
        OnInvalidHaltStatus();
        return true;
    }
    if (answer == 0 && !m_Host.IsRunning() && !m_Host.IsHaltUnderEvaluation()) {
        m_Host.SetRunning(true);
        m_Host.SetHalted(false);
        m_Host.SetStopped(false);
        m_Host.PostSyntheticJob(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
    return false;
}

void CHaltHandling::OnInvalidHaltStatus()
{
    if (!m_Host.IsConnected())
        return;
    DeviceLog_Warn("Invalid connection status received");
    if (m_Host.IsConnectionLost())
        return;
    m_Host.SetConnectionLost(true);
    m_Host.SetStopped(false);
    m_Host.WithdrawPendingJobs();
    m_Host.ReportConnectionLost();
}

// ---- Evaluation

void CHaltHandling::HandleHalt_Step1_EvalBP(U64 pc)
{
    if (pc == m_Host.GetStepTarget()) {
        if (m_Host.IsHaltUnderEvaluation() && IsSourceStepType(m_Host.GetStepType()) &&
            m_Host.CompleteSourceStep(pc))
            return;
        HandleHalt_Step3_SemihostingIRQ(pc, true);
        return;
    }
    CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList();
    switch (JudgeFrameReturn(pc)) {
    case FRAME_RETURN_REACHED:
        HandleHalt_Step3_SemihostingIRQ(pc, true);
        return;
    case FRAME_RETURN_DEEPER:
        DeviceLog_Debug("RunTo: return address reached by a deeper call; running on");
        m_Host.Continue(m_Host.GetResumeMode());
        m_Host.SetHaltUnderEvaluation(false);
        return;
    case FRAME_RETURN_NOT_HERE:
        break;
    }
    if (breakpoints && breakpoints->GetStateAt(pc) == BP_STATE_ON) {
        breakpoints->CountHitAt(pc);
        if (breakpoints->HasConditionAt(pc)) {
            // The breakpoint window evaluates it and answers through the deferred field.
            m_Host.AskBPCondition(pc);
            return;
        }
        HandleHalt_Step4_Halted();
        return;
    }
    HandleHalt_Step3_SemihostingIRQ(pc, true);
}

CHaltHandling::FRAME_RETURN_JUDGEMENTS CHaltHandling::JudgeFrameReturn(U64 pc)
{
    U64 callerCFA = NO_FRAME_RETURN;
    if (m_Host.GetStepType() != STEP_TYPE_RUN_TO || pc == NO_FRAME_RETURN ||
        m_Host.GetFrameReturn(&callerCFA) != pc)
        return FRAME_RETURN_NOT_HERE;
    CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList();
    const int state = breakpoints ? breakpoints->GetStateAt(pc) : BP_STATE_OFF;
    const bool hidden =
        state == BP_STATE_ON_HIDDEN || (state == BP_STATE_ON && breakpoints->IsRunToAddress(pc));
    U64 pcNow = 0;
    U64 sp = NO_FRAME_RETURN;
    // The frame has returned when the stack is back exactly at the caller's CFA, as gdb compares
    // frames: a deeper call of the same function returns there with the stack below, and another
    // task running the same caller has a stack of its own. Without the stack pointer the frame
    // cannot be told: the first arrival ends the run.
    const bool otherFrame = callerCFA != NO_FRAME_RETURN && m_Registers.ReadPCAndSP(&pcNow, &sp) &&
                            sp != NO_FRAME_RETURN && sp != callerCFA;
    if (!otherFrame)
        return FRAME_RETURN_REACHED;
    // A user breakpoint sitting there stops another frame as any breakpoint does.
    return hidden ? FRAME_RETURN_DEEPER : FRAME_RETURN_NOT_HERE;
}

void CHaltHandling::HandleHalt_Step2_CompleteSrcStep(U64 pc)
{
    if (m_Host.IsHaltUnderEvaluation() && pc == m_Host.GetStepTarget() &&
        IsSourceStepType(m_Host.GetStepType()) && m_Host.CompleteSourceStep(pc))
        return;
    HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CHaltHandling::HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning)
{
    int decision = SEMIHOST_DECISION_NONE;
    U64 valueA = 0;
    U64 valueB = 0;
    if (m_SemihostActive.load() && pc != static_cast<U64>(-1)) {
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
        m_Host.ReportSemihostingRequest(valueA, valueB);
        QThread::yieldCurrentThread();
        m_Host.SetHaltUnderEvaluation(false);
        return;
    case SEMIHOST_DECISION_RESUME:
        if (wasRunning) {
            m_Host.ContinueAsync(m_Host.GetResumeMode(), nullptr);
            m_Host.SetHaltUnderEvaluation(false);
            return;
        }
        break;
    case SEMIHOST_DECISION_SERVE_THEN_HALT:
        m_SemihostPending.store(wasRunning ? 1 : 0);
        m_Host.ReportSemihostingRequest(static_cast<U64>(-1), 0);
        QThread::yieldCurrentThread();
        break;
    default:
        break;
    }
    HandleHalt_Step4_Halted();
}

void CHaltHandling::HandleHalt_Step4_Halted()
{
    const U64 pc = m_Host.GetCurrentPC();
    CDeviceBreakpoints *breakpoints = m_Host.GetBreakpointList();
    const int state = breakpoints ? breakpoints->GetStateAt(pc) : BP_STATE_OFF;
    const bool hidden =
        state == BP_STATE_ON_HIDDEN || (state == BP_STATE_ON && breakpoints->IsRunToAddress(pc));
    const bool userBreakpoint = state == BP_STATE_ON && !hidden;

    m_Host.SetHalted(true);
    m_Host.SetStopped(true);
    m_Host.NoteHaltedForStreams();
    DeviceLog_Debug("Target has halted and all halt conditions were passed");

    // The step that ran and its target are read before they are cleared with the hidden
    // breakpoints they used.
    const int stepType = m_Host.GetStepType();
    const U64 stepTarget = m_Host.GetStepTarget();
    // A deeper call stopped by a user breakpoint there is that breakpoint's stop.
    const bool atFrameReturn = JudgeFrameReturn(pc) == FRAME_RETURN_REACHED;
    if (breakpoints)
        breakpoints->ClearAllHidden();
    m_Host.ClearStep();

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
        // The run ended at its address or where the frame it began in returned.
        if ((pc == stepTarget || atFrameReturn) && stepType == STEP_TYPE_RUN_TO)
            reason = HALT_REASON_RUN_TO;
        else if (userBreakpoint)
            reason = HALT_REASON_USER_BP;
        else if (hidden)
            reason = HALT_REASON_HIDDEN_BP;
        else if (m_Host.IsResetFlagSet())
            reason = HALT_REASON_RESET;
        else
            reason = HALT_REASON_OTHER;
        m_LastHaltReason.store(reason);
    }
    // The state is final before the report goes out: the GUI thread may take the report at once,
    // and it drops a step report while a source step still counts as running (every stop then
    // would hand out nothing), and a halt asked for after the report must not be cleared here.
    m_Host.SetHaltUnderEvaluation(false);
    m_Host.SetHaltRequested(false);
    m_Host.SetSourceStepInProgress(false);
    m_Host.ClearResetFlag();
    m_Host.PostSyntheticJob(jobType, JOB_STATUS_DONE, 0, pc, static_cast<U64>(reason));
}

void CHaltHandling::OnDeviceBPConditionEvaluated(U64 pc, bool conditionMet)
{
    if (!m_Host.IsHaltUnderEvaluation() || !m_Host.IsHaltedForJobs())
        return;
    if (conditionMet) {
        HandleHalt_Step2_CompleteSrcStep(pc);
        return;
    }
    // The user asked for a halt meanwhile: the target stays halted and the halt is reported.
    if (m_Host.IsHaltRequested()) {
        HandleHalt_Step3_SemihostingIRQ(pc, true);
        return;
    }
    m_Host.Continue(m_Host.GetResumeMode());
    m_Host.SetHaltUnderEvaluation(false);
}

void CHaltHandling::OnSemihostingOperationCompleted(U64 resultCode)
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
    if (!m_Host.IsHaltRequested()) {
        m_Host.ContinueAsync(GO_USER, nullptr);
        return;
    }
    m_Host.OnStepped();
    HandleHalt_Step4_Halted();
}

void CHaltHandling::SkipSemihostingTrap()
{
    // The trap instruction must not run again when the target resumes: without the probe's own
    // semihosting it would raise an exception instead. The core plug-in marks such instructions.
    // The PC's index as the execution state reads it: one set on the device, else the core's.
    const U64 pc = m_SemihostTrapPC.exchange(static_cast<U64>(-1));
    const int pcIndex = m_Registers.PCProbeIndex();
    if (pc == static_cast<U64>(-1) || pcIndex < 0)
        return;
    INST_INFO info{};
    if (InstAnalysis_AnalyzeInst(pc, &info) != 0 || !(info.InstFlags & INST_FLAG_SKIP_ON_RESUME) ||
        info.Length == 0)
        return;
    const U32 index = static_cast<U32>(pcIndex);
    const U64 next = pc + info.Length;
    if (m_Registers.WriteRegs(1, &index, &next) != 0)
        DeviceLog_Error("Semihosting: the PC could not be moved past the trap");
    else
        m_Host.OnStepped();
}

void CHaltHandling::OnSemihostingOperationCanceled()
{
    OnSemihostingOperationCompleted(static_cast<U64>(-1));
}
