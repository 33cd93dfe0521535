#pragma once

// Halt detection and evaluation (CHaltHandling): the poll of the probe library while the target
// runs, the conditions a halt passes before the GUI hears of it (breakpoint hit counts and
// conditions, source-step targets, semihosting), the reason it is reported with, and a lost
// connection; and the dispatch of semihosting requests to the GUI thread's handler and of its
// results back to the target. Beside it in this folder: the GUI thread's semihosting handler
// (SemiHost.h), which serves the requests.
//
// Owns: the time of the last halt query (guarded by the device's global lock: the device thread
// and callers that hold it ask the probe); the reason of the last halt and the semihosting state
// (the request being served, its trap's PC, whether a result is waiting, whether semihosting is on:
// atomics, since the GUI thread's handler sets and reads them).
// Locks: the part has no lock of its own. Everything but the atomics runs on the device thread or
// under the global lock; the calls into the core plug-in take its call lock (CCoreCallLock) inside,
// in the engine's lock order (the global lock, the program-model lock, the API lock).

#include "device/common/DeviceJob.h"
#include "device/common/TargetState.h"
#include "foundation/Types.h"

#include <atomic>

class CProbe;
class CTargetRegisters;

// What halt handling needs of the engine around it; the device implements it.
class IHaltHandlingHost
{
public:
    // ---- The session state other threads read (the device publishes it)
    virtual bool IsConnected() const = 0;
    virtual bool IsConnectionLost() const = 0;
    virtual void SetConnectionLost(bool lost) = 0;
    virtual bool IsRunning() const = 0;
    virtual void SetRunning(bool running) = 0;
    // Halted as the jobs see it.
    virtual bool IsHaltedForJobs() const = 0;
    virtual void SetHalted(bool halted) = 0;
    virtual void SetStopped(bool stopped) = 0;
    virtual bool IsHaltUnderEvaluation() const = 0;
    virtual void SetHaltUnderEvaluation(bool evaluating) = 0;
    virtual bool IsHaltRequested() const = 0;
    virtual void SetHaltRequested(bool requested) = 0;
    virtual void SetSourceStepInProgress(bool inProgress) = 0;
    // The PC as last read; -1 when it is not known.
    virtual U64 GetCurrentPC() const = 0;

    // ---- Run control
    // The execution state is read again (after a halt, or a PC moved past a trap).
    virtual void OnStepped() = 0;
    virtual int Continue(int mode) = 0;
    virtual int ContinueAsync(int mode, DEVICE_JOB_TICKET *ticket) = 0;
    // The resume mode of the last resume.
    virtual int GetResumeMode() const = 0;
    virtual int GetStepType() const = 0;
    virtual U64 GetStepTarget() const = 0;
    // The return address where a run to an address also ends (all ones: none), and the CFA the
    // stack is back at when the frame the run began in has returned there.
    virtual U64 GetFrameReturn(U64 *callerCFA) const = 0;
    // The step is over: no step type, no target.
    virtual void ClearStep() = 0;
    // Hands a halt at a source step's target to stepping: false when no step takes it.
    virtual bool CompleteSourceStep(U64 pc) = 0;
    virtual bool IsResetFlagSet() const = 0;
    virtual void ClearResetFlag() = 0;
    // The breakpoint lists; null when none are set.
    virtual CDeviceBreakpoints *GetBreakpointList() = 0;
    // The data streams learn of a halt.
    virtual void NoteHaltedForStreams() = 0;

    // ---- Jobs and reports to the GUI thread
    virtual int PostSyntheticJob(int type, int status, U64 arg0, U64 result0, U64 result1) = 0;
    virtual int WithdrawPendingJobs() = 0;
    virtual void ReportConnectionLost() = 0;
    // The breakpoint window evaluates the condition of the breakpoint at the PC.
    virtual void AskBPCondition(U64 pc) = 0;
    virtual void ReportSemihostingRequest(U64 operation, U64 parameter) = 0;

protected:
    ~IHaltHandlingHost() = default;
};

class CHaltHandling
{
public:
    enum : U32
    {
        HALT_POLL_INTERVAL_MS = 50,  // the probe is asked at most this often while the target runs
        RUN_POLL_INTERVAL_MS = 5000, // and this often while it is halted, to notice it running again
    };

    CHaltHandling(IHaltHandlingHost &host, CTargetRegisters &registers, CProbe *probe);
    CHaltHandling(const CHaltHandling &) = delete;
    CHaltHandling &operator=(const CHaltHandling &) = delete;

    // ---- Halt queries (device thread, or a caller that holds the global lock)

    // Whether the target is halted: the jobs' view, else the probe at most every 50 ms.
    bool IsTargetHalted();
    // 1 halted, 0 running (or not connected), -1 error, -2 not asked (too soon).
    int PollTargetHaltStatus(U32 minIntervalMs);

    // ---- Detection and evaluation (device thread)

    void CheckHandleHalt();
    void CheckHandleResume(int targetHaltState);
    // Asks the probe: true when the connection is lost; a running target is reported so.
    bool TestConnectionLost();
    void OnInvalidHaltStatus();
    void HandleHalt_Step1_EvalBP(U64 pc);
    void HandleHalt_Step2_CompleteSrcStep(U64 pc);
    void HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning);
    void HandleHalt_Step4_Halted();
    void OnDeviceBPConditionEvaluated(U64 pc, bool conditionMet);

    // ---- Semihosting dispatch

    void OnSemihostingOperationCompleted(U64 resultCode);
    void OnSemihostingOperationCanceled();
    // Moves the PC past the trap instruction of the request just completed (device thread).
    void SkipSemihostingTrap();
    // Semihosting switched on or off by the host-side handler (any thread); halts are only offered
    // to the core plug-in's semihosting decision while it is on.
    void SetSemihostingActive(bool active) { m_SemihostActive.store(active); }
    bool IsSemihostingActive() const { return m_SemihostActive.load(); }
    // No request is being served (a resume or reset ends one).
    void ClearSemihostPending() { m_SemihostPending.store(-1); }
    // The handler's result was stored for the loop (any thread), and the loop takes the mark: the
    // release and acquire make the whole 64-bit result visible to the device thread.
    void NoteSemihostResultStored() { m_SemihostResultValid.store(true, std::memory_order_release); }
    bool TakeSemihostResult() { return m_SemihostResultValid.exchange(false, std::memory_order_acquire); }

    // ---- The reason of the last halt (any thread reads it)

    int GetLastHaltReason() const { return m_LastHaltReason.load(); }
    void SetLastHaltReason(int reason) { m_LastHaltReason.store(reason); }

private:
    // What a halt means for a run to an address that also ends where its frame returns.
    enum FRAME_RETURN_JUDGEMENTS : int
    {
        FRAME_RETURN_NOT_HERE, // no such run, another address, or a user breakpoint's stop
        FRAME_RETURN_REACHED,  // the frame the run began in has returned: the run ends
        FRAME_RETURN_DEEPER,   // another frame (a deeper call, another task) got there: run on
    };
    static constexpr U64 NO_FRAME_RETURN = static_cast<U64>(-1);
    FRAME_RETURN_JUDGEMENTS JudgeFrameReturn(U64 pc);

    IHaltHandlingHost &m_Host;
    CTargetRegisters &m_Registers;
    CProbe *m_Probe;
    // Guarded by the device's global lock.
    U64 m_LastHaltQueryMs = 0;
    bool m_HaltQueryDone = false;
    // Any thread.
    std::atomic<int> m_LastHaltReason{0};
    std::atomic<int> m_SemihostPending{-1}; // the WasRunning value of the halt; -1 none
    std::atomic<bool> m_SemihostResultValid{false};
    std::atomic<bool> m_SemihostActive{false};
    std::atomic<U64> m_SemihostTrapPC{static_cast<U64>(-1)}; // PC of the request being served
};
