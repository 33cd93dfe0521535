#pragma once

// Stepping by machine instruction and by source line (CStepping): single probe steps, each
// followed by a look at where the PC went, and runs to hidden breakpoints where single-stepping a
// whole line would be slow; the completion of such a run when the target halts at its target.
//
// Owns: the step being carried out (the step context: where it began, its range of addresses, the
// line it counts as current, the frame a run of the step is meant for, the PCs it stepped through).
// Device thread only: the jobs of the step types and the halt handling that completes a step's run
// both run there, so the context has no lock.
// Locks: none of its own. The part runs under the device's global lock, which the loop holds for
// the job; between two single steps the host may give that lock up for a moment (StepInterrupted),
// so the part holds no other lock across a single step. The program-model lock is taken inside
// the model queries, after the global lock (the engine's lock order: the global lock, the
// program-model lock, the core plug-in's API lock).
// Neighbours: run control (the run state, runs to an address, the execution state), halt handling
// (the reason of the last halt, the report of a completed step), registers (PC and SP, DWARF
// registers) and target memory (the return address the frame rules place in memory), held by
// reference; the rest of the engine through IStepHost.

#include "device/common/DeviceSessionHost.h"
#include "device/common/TargetState.h"
#include "device/stepping/StepContext.h"
#include "foundation/Types.h"

#include <memory>

class CHaltHandling;
class CProbe;
class CRunControl;
class CTargetMemory;
class CTargetRegisters;

// What stepping needs of the engine around it; the device implements it.
class IStepHost : public IDeviceSessionHost
{
public:
    // A failed probe call: finds out whether the connection is gone (and reports it).
    virtual bool TestConnectionLost() = 0;
    // While set, the GUI thread counts a source step as running.
    virtual void SetSourceStepInProgress(bool inProgress) = 0;
    // The PC as last read; -1 when it is not known.
    virtual U64 GetCurrentPC() const = 0;
    // The breakpoint lists; null when none are set.
    virtual CDeviceBreakpoints *GetBreakpointList() = 0;
    // The data streams learn of a halt.
    virtual void NoteHaltedForStreams() = 0;
    // Between two single steps of a loop: lets other threads have the global lock for a moment,
    // then true when the loop must end (the device thread stops, or a halt request waits).
    virtual bool StepInterrupted() = 0;
    // A text for the main window's status line.
    virtual void ShowStatusText(const char *text) = 0;
    // A run was started and its resume waits in the job queue: the target counts as running.
    virtual bool IsResumeQueued() = 0;

protected:
    ~IStepHost() = default;
};

class CStepping
{
public:
    CStepping(IStepHost &host, CRunControl &runControl, CHaltHandling &halt, CTargetRegisters &registers,
              CTargetMemory &memory, CProbe *probe);
    CStepping(const CStepping &) = delete;
    CStepping &operator=(const CStepping &) = delete;

    // ---- Steps (device thread, or a caller that holds the global lock)

    // Connected and halted: a step may begin (the reason is logged when it may not).
    bool CheckCanStep();
    // One probe step without checks: 0, or the library's non-zero step code.
    int StepInstBasic();
    int StepInst();
    int StepIntoSimple();
    int StepInto();
    // A STEP_RESULTS value.
    int StepOverSimple(int maxSingleSteps);
    // 0 done, 1 running toward the end of the step, -1 failed.
    int StepOver(bool storeContext);
    int StepOutSimple();
    int StepOut();
    // A run to `address` that also ends where the frame it begins in returns to its caller (with
    // the stack back at the caller's CFA, so a recursive call returning there runs on), as
    // gdb's `advance` does: 1 started, -1 otherwise.
    int RunToOrFrameReturn(U64 address);
    // A run over the call at the PC to `returnAddr` that stops there only in the frame it began
    // in: 1 started, -1 otherwise.
    int RunOverCall(U64 returnAddr);
    // The run of a step (`stepType`) to `address`, going on past arrivals with the stack below
    // `deeperFrameBelowSP` (all ones: none); false, with the step's run state cleared, when the
    // run could not be started.
    bool RunToAsStep(int stepType, U64 address, U64 deeperFrameBelowSP);
    // Halt handling calls it when the target stopped at the step's target address.
    void CompleteSrcStepFollowingRunTo(U64 pc);
    // Takes the execution state and the program's place there as the start of a step.
    void StoreStepContext();

    // The step being carried out (device thread only).
    const DEVICE_STEP_CONTEXT &StepContext() const { return *m_Context; }

private:
    int RunSourceStep(bool judgeFirst);
    int JudgeStepLanding(U64 pc, U64 sp);
    int FollowCall(U64 pc, U64 sp, U64 returnAddr);
    void EndSourceStep(int stepType);
    bool UnwindCallerFrame(U64 *returnAddr, U64 *cfa);
    bool ReadDwarfReg(U32 dwarfReg, U64 *value);
    U32 InstAlignment() const;

    IStepHost &m_Host;
    CRunControl &m_RunControl;
    CHaltHandling &m_Halt;
    CTargetRegisters &m_Registers;
    CTargetMemory &m_Memory;
    CProbe *m_Probe;

    // Device thread. On the heap: the PC history makes it a few kilobytes.
    std::unique_ptr<DEVICE_STEP_CONTEXT> m_Context;
};

// Where an address lies in the program: its source line and function (run control's
// program-location query; false while no program is open).
bool Stepping_ProgramLocation(U64 address, DEVICE_PROGRAM_LOCATION *out);
