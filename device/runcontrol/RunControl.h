#pragma once

// Moving the target between running and halted (CRunControl): resume, halt, hardware reset and
// the reset's end, a run to an address, and the execution state (PC, SP and where they lie in the
// program) that every view shows after a stop.
//
// Owns: the run state of the session (the reset flag and mode, the resume mode, the step type and
// target, the return address the last step recorded), atomics that any thread reads without a
// lock; the execution state, guarded by m_ExecMutex; the program-location query (device thread).
// Locks: m_ExecMutex is a leaf: it is held only to copy the execution state in or out, never
// across a probe call or a call into the host. Whatever talks to the probe (Continue, Halt, Reset,
// RunTo, SetExecState) runs on the device thread or under the device's global lock, taken by the
// caller; the part takes no other lock. Lock order of the engine: the global lock, then the
// program-model lock, then the core plug-in's API lock; m_ExecMutex after any of them.

#include "device/common/DeviceSessionHost.h"
#include "device/common/DeviceTypes.h"
#include "device/common/TargetState.h"
#include "foundation/Types.h"

#include <atomic>
#include <mutex>

class CProbe;
struct DEVICE_JOB_TICKET;

// What run control needs of the engine around it; the device implements it.
class IRunControlHost : public IDeviceSessionHost
{
public:
    virtual bool IsConnectionLost() const = 0;
    // The probe's state of the last halt or resume, as the jobs see it.
    virtual bool IsHaltedForJobs() const = 0;
    virtual void SetHalted(bool halted) = 0;
    virtual void SetStopped(bool stopped) = 0;
    virtual void SetRunning(bool running) = 0;
    virtual void SetHaltUnderEvaluation(bool evaluating) = 0;
    virtual void SetHaltRequested(bool requested) = 0;
    // The PC every thread reads without a lock follows the execution state.
    virtual void SetExecPC(U64 pc, U8 status) = 0;
    // A failed probe call: finds out whether the connection is gone (and reports it).
    virtual bool TestConnectionLost() = 0;
    // The breakpoint lists; null when none are set.
    virtual CDeviceBreakpoints *GetBreakpointList() = 0;
    // A semihosting request left pending by the last halt is void once the target moves.
    virtual void ClearSemihostPending() = 0;
    // The PC and SP through the core plug-in; false when the register could not be read.
    virtual bool ReadExecPC(U64 *value) = 0;
    virtual bool ReadExecSP(U64 *value) = 0;
    virtual int ContinueAsync(int mode, DEVICE_JOB_TICKET *ticket) = 0;

protected:
    ~IRunControlHost() = default;
};

class CRunControl
{
public:
    CRunControl(IRunControlHost &host, CProbe *probe);
    CRunControl(const CRunControl &) = delete;
    CRunControl &operator=(const CRunControl &) = delete;

    // ---- Resume, halt, reset, run to (device thread, or a caller that holds the global lock)

    // 0 resumed (or not halted: nothing to do), -1 not connected or connection lost.
    int Continue(int mode);
    int Halt();
    int Reset(int mode);
    int ResetHardware();
    // The target halted after a reset: hidden breakpoints cleared, the state read again.
    void FinishReset(int mode);
    // 1 when the run was started, -1 otherwise.
    int RunTo(U64 address);
    // The run of a step (`stepType`) to `address`: the step's type is kept while it runs; false,
    // with the step's run state cleared, when the run could not be started.
    bool RunToAsStep(int stepType, U64 address);

    // ---- Execution state (any thread reads; the device thread writes)

    DEVICE_EXEC_STATE GetExecState() const;
    void StoreExecState(const DEVICE_EXEC_STATE &state);
    // Reads PC and SP where their status is 1 (and the target is halted), looks up their place
    // in the program and stores the result: 0, or -1 for a missing argument.
    int SetExecState(U64 *pc, U8 *pcStatus, U64 *sp, U8 *spStatus);
    void ResetExecState();
    // The execution state read again after the target stopped.
    void OnStepped();
    // A stop after a single step at (pc, sp), both read.
    void StoreSteppedState(U64 pc, U64 sp);
    void SetProgramLocationQuery(DEVICE_PROGRAM_LOCATION_QUERY query) { m_ProgramLocationQuery = query; }

    // ---- Run state (any thread)

    // No step, no reset mode, no step target, no execution state (the session's start and end).
    void ResetSession();
    bool IsResetFlagSet() const { return m_ResetFlag.load(); }
    void SetResetFlag(bool set) { m_ResetFlag.store(set); }
    int GetResetMode() const { return m_ResetMode.load(); }
    int GetResumeMode() const { return m_ResumeMode.load(); }
    int GetStepType() const { return m_StepType.load(); }
    void SetStepType(int stepType) { m_StepType.store(stepType); }
    U64 GetStepTarget() const { return m_StepTarget.load(); }
    void SetStepTarget(U64 address) { m_StepTarget.store(address); }
    // A run to an address also ends where the frame it began in returns to its caller: a hidden
    // breakpoint at the return address (not set when a user breakpoint sits there), taken only
    // with the stack at `callerCFA` (a deeper call of the same function gets there with the stack
    // below it, another task with a stack of its own). False when the breakpoint could not be
    // set: the run then ends at its address alone.
    bool AddFrameReturnStop(U64 returnAddr, U64 callerCFA);
    // The return address of the run's frame-return stop (all ones: none), and the caller's CFA.
    U64 GetFrameReturn(U64 *callerCFA) const;
    // The step is over: no step type, no target.
    void ClearStep();
    // The address after the call through which the last step over entered a function, with its
    // status (0 valid, 1 not valid, 3 unknown).
    U64 GetReturnAddress(U8 *status) const;
    void SetReturnAddress(U64 address, U8 status);

private:
    IRunControlHost &m_Host;
    CProbe *m_Probe;

    // Any thread.
    std::atomic<bool> m_ResetFlag{false};
    std::atomic<int> m_ResetMode{0};
    std::atomic<int> m_ResumeMode{0};
    std::atomic<int> m_StepType{0};
    std::atomic<U64> m_StepTarget{static_cast<U64>(-1)};
    // The frame-return stop of a run to an address; written on the device thread before the run
    // starts and cleared with the step, so a reader never sees the address without its CFA.
    std::atomic<U64> m_FrameReturnAddr{static_cast<U64>(-1)};
    std::atomic<U64> m_FrameReturnCFA{static_cast<U64>(-1)};
    std::atomic<U64> m_ReturnAddr{0};
    std::atomic<U8> m_ReturnAddrStatus{3};

    // The execution state other threads read: guarded by m_ExecMutex (a leaf lock).
    mutable std::mutex m_ExecMutex;
    DEVICE_EXEC_STATE m_Exec;

    // Device thread.
    DEVICE_PROGRAM_LOCATION_QUERY m_ProgramLocationQuery = nullptr;
};
