// The device's run-control glue: the seams stepping uses, the session reset over all parts, and the
// job handlers and deferred notifications that reach run control and stepping from the loop.

#include "device/Device.h"

#include "device/DeviceEvents.h"
#include "device/DeviceThreadCalls.h"
#include "device/common/CoreApiLock.h"
#include "device/probe/Probe.h"
#include "program/model/ProgramModel.h"

#include <thread>

// ---- Seams

bool CDevice::StepInterrupted()
{
    // Others may use the probe between two single steps; the target stands still meanwhile.
    // Only a thread that holds no later lock of the order may give this one up, or taking it
    // back could wait for a thread that waits for the later one.
    if (!ELF_ModelMutex.IsHeldByCurrentThread() && !Core::GetApiLock().IsHeldByCurrentThread()) {
        const unsigned levels = m_GlobalLock.ReleaseAllLevels();
        std::this_thread::yield();
        m_GlobalLock.ReacquireLevels(levels);
        // A thread waiting for a posted call is served between two single steps, not after
        // the whole loop.
        DeviceCalls_RunQueued();
    }
    if (m_Stop.load())
        return true;
    if (!IsHaltQueued())
        return false;
    LogDebugMsg("Step ended by a halt request");
    return true;
}

void CDevice::ShowStatusText(const char *text)
{
    NotifySetStatusMsg(text);
}

bool CDevice::IsResumeQueued()
{
    std::lock_guard<std::mutex> lock(m_JobMutex);
    return FindQueuedJobLocked(JT_CONTINUE, JOB_QUEUE_ALL, 0, nullptr, true) >= 0;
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
    m_Halt.SetLastHaltReason(HALT_REASON_OTHER);
    m_Memory.ResetDownloadResult();
    SetRunning(true);
    m_RunControl.ResetSession();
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
    SetJobHandler(JT_STEP_INST, [](CDevice &d, DEVICE_JOB *) { return d.StepInst(); });
    SetJobHandler(JT_STEP_INTO, [](CDevice &d, DEVICE_JOB *) { return d.StepInto(); });
    SetJobHandler(JT_STEP_OVER, [](CDevice &d, DEVICE_JOB *) { return d.StepOver(true); });
    SetJobHandler(JT_STEP_OUT, [](CDevice &d, DEVICE_JOB *) { return d.StepOut(); });
    SetProgramLocationQuery(Stepping_ProgramLocation);
    SetHaltCheckHandler([](CDevice &d) { d.CheckHandleHalt(); });
    SetDeferredHandler([](CDevice &d, int kind, U64 value) { d.HandleDeferred(kind, value); });
    SetSessionEndHandler([](CDevice &d) { d.m_Connection.EndSession(); });
}
