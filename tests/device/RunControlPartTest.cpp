// The run-control part on its own, without a device: the session flags, the breakpoint lists, the
// register reads and the resume job go through a recording host; the probe is the scripted fake
// probe.

#include "common/FakeProbe.h"

#include "device/common/DeviceJob.h"
#include "device/common/DeviceTypes.h"
#include "device/runcontrol/RunControl.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr U64 kNoAddress = static_cast<U64>(-1);

// Breakpoint lists that record what run control asks of them.
class CRecordingBreakpoints final : public CDeviceBreakpoints
{
public:
    int RunToResult = 0;
    int ClearResult = 0;
    std::vector<U64> RunToAddresses;
    int ClearCalls = 0;
    int SemihostingCalls = 0;

    int GetStateAt(U64) override { return BP_STATE_OFF; }
    bool HasConditionAt(U64) override { return false; }
    void CountHitAt(U64) override {}
    bool IsRunToAddress(U64) override { return false; }
    int ClearAllHidden() override
    {
        ClearCalls++;
        return ClearResult;
    }
    int SetRunToBreakpoint(U64 address, int) override
    {
        RunToAddresses.push_back(address);
        return RunToResult;
    }
    void SetSemihostingBP() override { SemihostingCalls++; }
};

// Records every call of the part, in order, as one text each; answers from its fields.
class CRecordingRunControlHost final : public IRunControlHost
{
public:
    std::vector<std::string> Calls;
    bool Connected = true;
    bool ConnectionLost = false;
    bool HaltedForJobs = true;
    bool WithBreakpoints = true;
    std::optional<U64> PC; // empty: the register cannot be read
    std::optional<U64> SP;
    U64 ExecPC = 0;
    U8 ExecPCStatus = 0xFF;
    std::vector<int> ResumeModes;
    CRecordingBreakpoints Breakpoints;
    CTrackedRecursiveMutex GlobalLock;

    bool IsConnected() const override { return Connected; }
    bool IsTargetHalted() override { return HaltedForJobs; }
    CTrackedRecursiveMutex &GetGlobalLock() override { return GlobalLock; }
    bool IsConnectionLost() const override { return ConnectionLost; }
    bool IsHaltedForJobs() const override { return HaltedForJobs; }
    void SetHalted(bool halted) override { Calls.push_back(halted ? "Halted" : "NotHalted"); }
    void SetStopped(bool stopped) override { Calls.push_back(stopped ? "Stopped" : "NotStopped"); }
    void SetRunning(bool running) override { Calls.push_back(running ? "Running" : "NotRunning"); }
    void SetHaltUnderEvaluation(bool evaluating) override
    {
        Calls.push_back(evaluating ? "Evaluating" : "NotEvaluating");
    }
    void SetHaltRequested(bool requested) override
    {
        Calls.push_back(requested ? "HaltRequested" : "NoHaltRequested");
    }
    void SetExecPC(U64 pc, U8 status) override
    {
        ExecPC = pc;
        ExecPCStatus = status;
    }
    bool TestConnectionLost() override
    {
        Calls.push_back("TestConnectionLost");
        return ConnectionLost;
    }
    CDeviceBreakpoints *GetBreakpointList() override { return WithBreakpoints ? &Breakpoints : nullptr; }
    void ClearSemihostPending() override { Calls.push_back("ClearSemihostPending"); }
    bool ReadExecPC(U64 *value) override { return Read(PC, "ReadPC", value); }
    bool ReadExecSP(U64 *value) override { return Read(SP, "ReadSP", value); }
    int ContinueAsync(int mode, DEVICE_JOB_TICKET *) override
    {
        ResumeModes.push_back(mode);
        return 0;
    }

    bool Called(const std::string &call) const
    {
        return std::find(Calls.begin(), Calls.end(), call) != Calls.end();
    }

private:
    bool Read(const std::optional<U64> &reg, const char *name, U64 *value)
    {
        Calls.push_back(name);
        if (!reg)
            return false;
        *value = *reg;
        return true;
    }
};

// The program as a fixed table: one function at 0x100..0x140 on line 7 of file 2, one whose size
// runs past the end of the address space.
bool FixedProgramLocation(U64 address, DEVICE_PROGRAM_LOCATION *out)
{
    *out = DEVICE_PROGRAM_LOCATION{};
    if (address >= 0x100 && address < 0x140) {
        out->SrcFileIndex = 2;
        out->SrcLine = 7;
        out->Function = 0xF1;
        out->FunctionStart = 0x100;
        out->FunctionSize = 0x40;
        return true;
    }
    if (address >= 0xFFFFFFFFFFFFFF00ull) {
        out->Function = 0xF2;
        out->FunctionStart = 0xFFFFFFFFFFFFFF00ull;
        out->FunctionSize = 0x200;
        return true;
    }
    return false;
}

class RunControlPart : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    CRecordingRunControlHost m_Host;
    CRunControl m_RunControl{m_Host, &m_Probe};
};

} // namespace

// A resume: refused without a connection, a no-op on a running target, and otherwise the target
// goes with the session flags, the resume mode and the semihosting breakpoint set.
TEST_F(RunControlPart, ContinueResumesOnlyAHaltedConnectedTarget)
{
    struct Case
    {
        const char *Name;
        bool Connected;
        bool Lost;
        bool Halted;
        int Result;
        bool Resumed;
    };
    const Case cases[] = {
        {"halted target", true, false, true, 0, true},
        {"running target", true, false, false, 0, false},
        {"not connected", false, false, true, -1, false},
        {"connection lost", true, true, true, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Host.Calls.clear();
        m_Host.Connected = c.Connected;
        m_Host.ConnectionLost = c.Lost;
        m_Host.HaltedForJobs = c.Halted;
        m_RunControl.SetResetFlag(true);
        const int goBefore = m_Probe.GoCalls();
        const int semihostingBefore = m_Host.Breakpoints.SemihostingCalls;

        EXPECT_EQ(m_RunControl.Continue(GO_RUN_TO), c.Result);
        EXPECT_EQ(m_Probe.GoCalls() - goBefore, c.Resumed ? 1 : 0);
        EXPECT_EQ(m_Host.Breakpoints.SemihostingCalls - semihostingBefore, c.Resumed ? 1 : 0);
        EXPECT_EQ(m_RunControl.IsResetFlagSet(), !c.Resumed);
        if (c.Resumed) {
            const std::vector<std::string> expected = {
                "NotHalted",     "NotStopped",           "Running",
                "NotEvaluating", "ClearSemihostPending", "NoHaltRequested"};
            EXPECT_EQ(m_Host.Calls, expected);
            EXPECT_EQ(m_RunControl.GetResumeMode(), GO_RUN_TO);
        } else {
            EXPECT_TRUE(m_Host.Calls.empty());
        }
    }
}

// A halt request: marked as asked for when the probe took it; a failed probe call makes the host
// look for a lost connection.
TEST_F(RunControlPart, HaltMarksTheRequestOrTestsTheConnection)
{
    struct Case
    {
        const char *Name;
        bool Connected;
        int ProbeResult;
        int Result;
        std::vector<std::string> Calls;
        int ProbeCalls;
    };
    const Case cases[] = {
        {"probe halts", true, 0, 0, {"HaltRequested"}, 1},
        {"probe fails", true, -1, -1, {"TestConnectionLost"}, 1},
        {"not connected", false, 0, -1, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Host.Calls.clear();
        m_Host.Connected = c.Connected;
        m_Probe.SetResult(c.ProbeResult);
        const int haltsBefore = m_Probe.HaltCalls();

        EXPECT_EQ(m_RunControl.Halt(), c.Result);
        EXPECT_EQ(m_Host.Calls, c.Calls);
        EXPECT_EQ(m_Probe.HaltCalls() - haltsBefore, c.ProbeCalls);
    }
}

// A reset: a hardware-only reset leaves the session as it is; a full one ends halted and stopped
// with the hidden breakpoints cleared and the execution state read again; a failed reset ends
// nothing.
TEST_F(RunControlPart, ResetEndsHaltedWithTheStateReadAgain)
{
    struct Case
    {
        const char *Name;
        bool Connected;
        int Mode;
        int ProbeResult;
        int Result;
        bool ResetCalled;
        bool Finished;
    };
    const Case cases[] = {
        {"reset, break at a symbol", true, RM_BREAK_AT_SYMBOL, 0, 0, true, true},
        {"hardware reset only", true, RM_HARDWARE_RESET_ONLY, 0, 0, true, false},
        {"probe reset fails", true, RM_BREAK_AT_SYMBOL, -1, -1, true, false},
        {"not connected", false, RM_BREAK_AT_SYMBOL, 0, -1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Host.Calls.clear();
        m_Host.Connected = c.Connected;
        m_Host.PC = 0x120;
        m_Host.SP = 0x2000'0000;
        m_Host.ExecPC = 0;
        m_Probe.SetResult(c.ProbeResult);
        m_Probe.SetHalted(1);
        m_RunControl.SetResetFlag(false);
        const int resetsBefore = m_Probe.ResetCalls();
        const int clearsBefore = m_Host.Breakpoints.ClearCalls;

        EXPECT_EQ(m_RunControl.Reset(c.Mode), c.Result);
        EXPECT_EQ(m_Probe.ResetCalls() - resetsBefore, c.ResetCalled ? 1 : 0);
        EXPECT_EQ(m_RunControl.IsResetFlagSet(), c.ResetCalled);
        EXPECT_EQ(m_Host.Called("Halted"), c.Finished);
        EXPECT_EQ(m_Host.Called("Stopped"), c.Finished);
        EXPECT_EQ(m_Host.Called("ClearSemihostPending"), c.Finished);
        EXPECT_EQ(m_Host.Breakpoints.ClearCalls - clearsBefore, c.Finished ? 1 : 0);
        EXPECT_EQ(m_Host.ExecPC, c.Finished ? 0x120u : 0u);
        if (c.Finished) {
            EXPECT_EQ(m_RunControl.GetResetMode(), c.Mode);
            EXPECT_EQ(m_RunControl.GetExecState().SP, 0x2000'0000u);
        }
    }
}

// A run to an address starts only with its stop breakpoint set: the step target and type are
// left as they were otherwise, and a step's run that cannot start clears the step.
TEST_F(RunControlPart, RunToStartsOnlyWithItsBreakpoint)
{
    struct Case
    {
        const char *Name;
        bool Connected;
        bool Halted;
        bool WithBreakpoints;
        int BreakpointResult;
        int Result;
    };
    const Case cases[] = {
        {"breakpoint set", true, true, true, 0, 1},        {"breakpoint refused", true, true, true, -1, -1},
        {"no breakpoint lists", true, true, false, 0, -1}, {"target running", true, false, true, 0, -1},
        {"not connected", false, true, true, 0, -1},
    };
    constexpr U64 kAddress = 0x1'0000'0134ull; // above 32 bits: the 64-bit log form
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_RunControl.ClearStep();
        m_Host.ResumeModes.clear();
        m_Host.Breakpoints.RunToAddresses.clear();
        m_Host.Connected = c.Connected;
        m_Host.HaltedForJobs = c.Halted;
        m_Host.WithBreakpoints = c.WithBreakpoints;
        m_Host.Breakpoints.RunToResult = c.BreakpointResult;

        EXPECT_EQ(m_RunControl.RunTo(kAddress), c.Result);
        const bool started = c.Result == 1;
        EXPECT_EQ(m_Host.ResumeModes, started ? std::vector<int>{GO_RUN_TO} : std::vector<int>{});
        EXPECT_EQ(m_RunControl.GetStepTarget(), started ? kAddress : kNoAddress);
        EXPECT_EQ(m_RunControl.GetStepType(), started ? STEP_TYPE_RUN_TO : STEP_TYPE_NONE);
        const bool asked = c.Connected && c.Halted && c.WithBreakpoints;
        EXPECT_EQ(m_Host.Breakpoints.RunToAddresses, asked ? std::vector<U64>{kAddress} : std::vector<U64>{});

        // The same run as the run of a step: the step's type is kept while it runs, and the step
        // is cleared when it cannot start.
        m_RunControl.ClearStep();
        EXPECT_EQ(m_RunControl.RunToAsStep(JT_STEP_OVER, kAddress), started);
        EXPECT_EQ(m_RunControl.GetStepType(), started ? int{JT_STEP_OVER} : int{STEP_TYPE_NONE});
    }
}

// The execution state: registers are read only where asked for and only on a halted target, and
// the PC's place in the program is looked up; a function whose end would wrap has none.
TEST_F(RunControlPart, SetExecStateReadsWhatIsAskedAndLooksUpThePlace)
{
    m_RunControl.SetProgramLocationQuery(FixedProgramLocation);
    struct Case
    {
        const char *Name;
        bool Halted;
        std::optional<U64> PC;
        std::optional<U64> SP;
        U64 GivenPC;
        U8 GivenPCStatus;
        U8 WantPCStatus;
        U8 WantSPStatus;
        U64 WantPC;
        int WantLine;
        U64 WantFunctionEnd;
    };
    const Case cases[] = {
        {"both read", true, 0x104, 0x2000'0000, 0, 1, 0, 0, 0x104, 7, 0x140},
        {"PC given", true, 0x999, 0x2000'0000, 0x130, 0, 0, 0, 0x130, 7, 0x140},
        {"PC unreadable", true, std::nullopt, 0x2000'0000, 0, 1, 1, 0, 0, 0, kNoAddress},
        {"target running", false, 0x104, 0x2000'0000, 0, 1, 1, 1, 0, 0, kNoAddress},
        {"outside the program", true, 0x4000, std::nullopt, 0, 1, 0, 1, 0x4000, 0, kNoAddress},
        {"function end wraps", true, 0xFFFFFFFFFFFFFF10ull, 0x10, 0, 1, 0, 0, 0xFFFFFFFFFFFFFF10ull, 0,
         kNoAddress},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Host.Calls.clear();
        m_Host.HaltedForJobs = c.Halted;
        m_Host.PC = c.PC;
        m_Host.SP = c.SP;
        U64 pc = c.GivenPC;
        U64 sp = 0;
        U8 pcStatus = c.GivenPCStatus;
        U8 spStatus = 1;

        ASSERT_EQ(m_RunControl.SetExecState(&pc, &pcStatus, &sp, &spStatus), 0);
        EXPECT_EQ(pcStatus, c.WantPCStatus);
        EXPECT_EQ(spStatus, c.WantSPStatus);
        EXPECT_EQ(m_Host.Called("ReadPC"), c.Halted && c.GivenPCStatus == 1);
        EXPECT_EQ(m_Host.Called("ReadSP"), c.Halted);
        const DEVICE_EXEC_STATE state = m_RunControl.GetExecState();
        EXPECT_EQ(state.PCStatus, c.WantPCStatus);
        if (c.WantPCStatus == 0) {
            EXPECT_EQ(state.PC, c.WantPC);
            EXPECT_EQ(state.LastStopPC, c.WantPC);
        }
        EXPECT_EQ(state.SrcLine, c.WantLine);
        EXPECT_EQ(state.FunctionEnd, c.WantFunctionEnd);
        EXPECT_EQ(m_Host.ExecPC, state.PC);
        EXPECT_EQ(m_Host.ExecPCStatus, state.PCStatus);
    }

    U64 value = 0;
    U8 status = 1;
    EXPECT_EQ(m_RunControl.SetExecState(nullptr, &status, &value, &status), -1);
    EXPECT_EQ(m_RunControl.SetExecState(&value, &status, &value, nullptr), -1);
}

// The session's start clears the step, the reset mode and the execution state, and the PC the
// host shows follows it.
TEST_F(RunControlPart, ResetSessionClearsTheRunState)
{
    m_Host.PC = 0x104;
    m_Host.SP = 0x2000'0000;
    m_RunControl.SetProgramLocationQuery(FixedProgramLocation);
    ASSERT_EQ(m_RunControl.Reset(RM_BREAK_AT_SYMBOL), 0);
    m_RunControl.SetStepType(JT_STEP_OUT);
    m_RunControl.SetStepTarget(0x130);
    m_RunControl.SetReturnAddress(0x132, 0);
    ASSERT_EQ(m_RunControl.GetExecState().PC, 0x104u);

    m_RunControl.ResetSession();
    EXPECT_EQ(m_RunControl.GetStepType(), STEP_TYPE_NONE);
    EXPECT_EQ(m_RunControl.GetStepTarget(), kNoAddress);
    EXPECT_EQ(m_RunControl.GetResetMode(), 0);
    const DEVICE_EXEC_STATE empty{};
    EXPECT_EQ(m_RunControl.GetExecState().PC, empty.PC);
    EXPECT_EQ(m_RunControl.GetExecState().PCStatus, empty.PCStatus);
    EXPECT_EQ(m_Host.ExecPC, empty.PC);
    // The return address belongs to the last step, not to the session.
    U8 status = 3;
    EXPECT_EQ(m_RunControl.GetReturnAddress(&status), 0x132u);
    EXPECT_EQ(status, 0);
}
