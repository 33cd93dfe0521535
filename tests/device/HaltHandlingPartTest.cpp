// The halt part on its own, without a device: the session state, the run control and the reports to
// the GUI thread go through a recording host, so each case shows what a halt made the engine do.

#include "RecordingJobQueue.h"
#include "TestBreakpoints.h"
#include "common/FakeProbe.h"

#include "device/halt/HaltHandling.h"
#include "device/registers/TargetRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr U64 kHaltPc = 0x08000200;
constexpr U64 kElsewherePc = 0x08000300;

class CRecordingHaltHost final : public IHaltHandlingHost, public ITargetRegistersHost
{
public:
    bool Connected = true;
    bool ConnectionLost = false;
    bool Running = true;
    bool Halted = false;
    bool Stopped = false;
    bool UnderEvaluation = false;
    bool HaltRequested = false;
    bool ResetFlag = false;
    bool SourceStepInProgress = false;
    // Whether the state was final when the last report went out: the GUI thread may take a report
    // at once, and it drops a step report while a source step still counts as running.
    bool SettledAtReport = false;
    int StepType = STEP_TYPE_NONE;
    U64 StepTarget = ~0ull;
    U64 FrameReturn = ~0ull;
    U64 FrameReturnCFA = ~0ull;
    U64 Pc = kHaltPc;
    CDeviceBreakpoints *Breakpoints = nullptr;
    std::vector<std::string> Calls;
    CTrackedRecursiveMutex Lock;

    bool IsConnected() const override { return Connected; }
    bool IsConnectionLost() const override { return ConnectionLost; }
    void SetConnectionLost(bool lost) override { ConnectionLost = lost; }
    bool IsRunning() const override { return Running; }
    void SetRunning(bool running) override { Running = running; }
    bool IsHaltedForJobs() const override { return Halted; }
    void SetHalted(bool halted) override { Halted = halted; }
    void SetStopped(bool stopped) override { Stopped = stopped; }
    bool IsHaltUnderEvaluation() const override { return UnderEvaluation; }
    void SetHaltUnderEvaluation(bool evaluating) override { UnderEvaluation = evaluating; }
    bool IsHaltRequested() const override { return HaltRequested; }
    void SetHaltRequested(bool requested) override { HaltRequested = requested; }
    void SetSourceStepInProgress(bool inProgress) override { SourceStepInProgress = inProgress; }
    U64 GetCurrentPC() const override { return Pc; }
    void OnStepped() override { Calls.push_back("Stepped"); }
    int Continue(int mode) override
    {
        Calls.push_back("Continue " + std::to_string(mode));
        return 0;
    }
    int ContinueAsync(int mode, DEVICE_JOB_TICKET *) override
    {
        Calls.push_back("ContinueAsync " + std::to_string(mode));
        return 0;
    }
    int GetResumeMode() const override { return GO_USER; }
    int GetStepType() const override { return StepType; }
    U64 GetStepTarget() const override { return StepTarget; }
    U64 GetFrameReturn(U64 *callerCFA) const override
    {
        if (callerCFA)
            *callerCFA = FrameReturnCFA;
        return FrameReturn;
    }
    void ClearStep() override
    {
        StepType = STEP_TYPE_NONE;
        StepTarget = ~0ull;
        FrameReturn = FrameReturnCFA = ~0ull;
    }
    bool CompleteSourceStep(U64) override { return false; }
    bool IsResetFlagSet() const override { return ResetFlag; }
    void ClearResetFlag() override { ResetFlag = false; }
    CDeviceBreakpoints *GetBreakpointList() override { return Breakpoints; }
    void NoteHaltedForStreams() override { Calls.push_back("StreamsHalted"); }
    int PostSyntheticJob(int type, int status, U64, U64 result0, U64 result1) override
    {
        SettledAtReport = Halted && Stopped && !Running && !UnderEvaluation && !HaltRequested && !ResetFlag &&
                          !SourceStepInProgress;
        Calls.push_back("Report " + std::to_string(type) + " " + std::to_string(status) + " " +
                        std::to_string(result0) + " " + std::to_string(result1));
        return 0;
    }
    int WithdrawPendingJobs() override
    {
        Calls.push_back("Withdraw");
        return 0;
    }
    void ReportConnectionLost() override { Calls.push_back("ConnectionLost"); }
    void AskBPCondition(U64 pc) override { Calls.push_back("AskCondition " + std::to_string(pc)); }
    void ReportSemihostingRequest(U64, U64) override { Calls.push_back("SemihostingRequest"); }
    // Registers: reached only through semihosting, which no case switches on.
    bool IsTargetHalted() override { return Halted; }
    CTrackedRecursiveMutex &GetGlobalLock() override { return Lock; }
};

std::string Report(int type, U64 pc, int reason)
{
    return "Report " + std::to_string(type) + " " + std::to_string(JOB_STATUS_DONE) + " " +
           std::to_string(pc) + " " + std::to_string(reason);
}

bool Has(const std::vector<std::string> &calls, const std::string &call)
{
    return std::count(calls.begin(), calls.end(), call) == 1;
}

class HaltHandlingPart : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    CRecordingHaltHost m_Host;
    CTestBreakpoints m_Breakpoints;
    CRecordingJobQueue m_Jobs;
    CTargetRegisters m_Registers{m_Host, m_Jobs, &m_Probe};
    std::unique_ptr<CHaltHandling> m_Halt;

    void SetUp() override
    {
        m_Host.Breakpoints = &m_Breakpoints;
        m_Probe.SetHalted(1);
        Restart();
    }
    // A new part: its halt query is not held back by the last one's time.
    void Restart() { m_Halt = std::make_unique<CHaltHandling>(m_Host, m_Registers, &m_Probe); }
};

} // namespace

// A halt found while the target ran is reported once, with the reason its place and the run state
// give, and leaves the target halted, the step and the reset flag cleared; all of that is so before
// the report goes out, or the GUI thread, taking it at once, would judge it by the old state.
TEST_F(HaltHandlingPart, AHaltIsReportedWithTheReasonOfItsPlace)
{
    struct Case
    {
        const char *Name;
        int State; // of the breakpoint at the PC; BP_STATE_OFF: none
        int StepType;
        bool Reset;
        bool HaltRequested;
        int ReportType;
        int Reason;
    };
    const Case cases[] = {
        {"user breakpoint", BP_STATE_ON, STEP_TYPE_NONE, false, false, JT_HALT, HALT_REASON_USER_BP},
        {"hidden breakpoint", BP_STATE_ON_HIDDEN, STEP_TYPE_NONE, false, false, JT_HALT,
         HALT_REASON_HIDDEN_BP},
        {"run-to target", BP_STATE_OFF, STEP_TYPE_RUN_TO, false, false, JT_HALT, HALT_REASON_RUN_TO},
        {"after a reset", BP_STATE_OFF, STEP_TYPE_NONE, true, false, JT_HALT, HALT_REASON_RESET},
        {"anywhere else", BP_STATE_OFF, STEP_TYPE_NONE, false, false, JT_HALT, HALT_REASON_OTHER},
        {"a halt asked for", BP_STATE_OFF, STEP_TYPE_NONE, false, true, JT_HALT, HALT_REASON_OTHER},
        {"the end of a step over's run", BP_STATE_OFF, JT_STEP_OVER, false, false, JT_STEP_OVER,
         HALT_REASON_OTHER},
        {"the end of a step out's run", BP_STATE_OFF, JT_STEP_OUT, false, false, JT_STEP_OUT,
         HALT_REASON_OTHER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Restart();
        m_Breakpoints.Entries.clear();
        if (c.State != BP_STATE_OFF)
            m_Breakpoints.Entries[kHaltPc].State = c.State;
        m_Host.Calls.clear();
        m_Host.Running = true;
        m_Host.Halted = m_Host.Stopped = false;
        m_Host.StepType = c.StepType;
        m_Host.StepTarget = c.StepType == STEP_TYPE_NONE ? kElsewherePc : kHaltPc;
        m_Host.ResetFlag = c.Reset;
        m_Host.HaltRequested = c.HaltRequested;
        m_Host.SourceStepInProgress = c.StepType != STEP_TYPE_NONE && c.StepType != STEP_TYPE_RUN_TO;
        m_Host.SettledAtReport = false;

        m_Halt->CheckHandleHalt();
        EXPECT_TRUE(Has(m_Host.Calls, Report(c.ReportType, kHaltPc, c.Reason)));
        EXPECT_TRUE(m_Host.SettledAtReport);
        EXPECT_TRUE(Has(m_Host.Calls, "StreamsHalted"));
        // The end of a step's run is remembered as that step.
        EXPECT_EQ(m_Halt->GetLastHaltReason(), c.ReportType == JT_HALT ? c.Reason : c.ReportType);
        EXPECT_TRUE(m_Host.Halted && m_Host.Stopped);
        EXPECT_FALSE(m_Host.Running || m_Host.UnderEvaluation || m_Host.ResetFlag);
        EXPECT_EQ(m_Host.StepType, STEP_TYPE_NONE);
        EXPECT_EQ(m_Breakpoints.Entries[kHaltPc].Hits, c.State == BP_STATE_ON ? 1 : 0);
    }
}

// A run to an address also ends at the return address of the frame it began in, once the stack is
// back exactly at the caller's CFA: a deeper call of the same function (recursion) that returns
// there has the stack below it, another task running the same caller a stack elsewhere; both run
// on, unreported, with the run's breakpoints kept. A user breakpoint at that address still stops
// another frame; without a readable SP the first arrival ends the run.
TEST_F(HaltHandlingPart, ARunToEndsWhereItsFrameReturnsNotWhereADeeperCallDoes)
{
    constexpr U64 kCallerCFA = 0x20003F00;
    constexpr int kPcIndex = 15;
    constexpr int kSpIndex = 13;
    constexpr U64 kNoSP = ~0ull;
    struct Case
    {
        const char *Name;
        int StepType;
        int State; // of the breakpoint at the return address
        U64 SP;
        bool RunsOn;
        int Reason; // of the report when it stops
    };
    const Case cases[] = {
        {"the frame returned", STEP_TYPE_RUN_TO, BP_STATE_ON_HIDDEN, kCallerCFA, false, HALT_REASON_RUN_TO},
        {"another task's stack got there", STEP_TYPE_RUN_TO, BP_STATE_ON_HIDDEN, kCallerCFA + 0x400, true, 0},
        {"a deeper call returned", STEP_TYPE_RUN_TO, BP_STATE_ON_HIDDEN, kCallerCFA - 0x20, true, 0},
        {"a deeper call at a user breakpoint", STEP_TYPE_RUN_TO, BP_STATE_ON, kCallerCFA - 0x20, false,
         HALT_REASON_USER_BP},
        {"the frame returned to a user breakpoint", STEP_TYPE_RUN_TO, BP_STATE_ON, kCallerCFA, false,
         HALT_REASON_RUN_TO},
        {"no SP to judge by", STEP_TYPE_RUN_TO, BP_STATE_ON_HIDDEN, kNoSP, false, HALT_REASON_RUN_TO},
        {"no run to an address", STEP_TYPE_NONE, BP_STATE_ON_HIDDEN, kCallerCFA - 0x20, false,
         HALT_REASON_HIDDEN_BP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Restart();
        m_Registers.SetCoreRegIndexes(kPcIndex, c.SP == kNoSP ? -1 : kSpIndex);
        m_Probe.SetRegister(kPcIndex, kHaltPc);
        m_Probe.SetRegister(kSpIndex, c.SP);
        m_Breakpoints.Entries.clear();
        m_Breakpoints.Entries[kHaltPc].State = c.State;
        m_Host.Calls.clear();
        m_Host.Running = true;
        m_Host.Halted = m_Host.Stopped = false;
        m_Host.StepType = c.StepType;
        m_Host.StepTarget = kElsewherePc;
        m_Host.FrameReturn = c.StepType == STEP_TYPE_RUN_TO ? kHaltPc : ~0ull;
        m_Host.FrameReturnCFA = c.StepType == STEP_TYPE_RUN_TO ? kCallerCFA : ~0ull;

        m_Halt->CheckHandleHalt();
        if (c.RunsOn) {
            EXPECT_EQ(m_Host.Calls,
                      (std::vector<std::string>{"Stepped", "Continue " + std::to_string(GO_USER)}));
            EXPECT_FALSE(m_Host.UnderEvaluation);
            EXPECT_EQ(m_Host.StepType, STEP_TYPE_RUN_TO);
            EXPECT_EQ(m_Host.FrameReturn, kHaltPc);
            EXPECT_EQ(m_Breakpoints.Entries[kHaltPc].State, BP_STATE_ON_HIDDEN);
            continue;
        }
        EXPECT_TRUE(Has(m_Host.Calls, Report(JT_HALT, kHaltPc, c.Reason)))
            << ::testing::PrintToString(m_Host.Calls);
        EXPECT_EQ(m_Host.StepType, STEP_TYPE_NONE);
        EXPECT_EQ(m_Host.FrameReturn, ~0ull);
        EXPECT_EQ(m_Breakpoints.Entries[kHaltPc].Hits, c.Reason == HALT_REASON_USER_BP ? 1 : 0);
    }
}

// A breakpoint with a condition waits for the breakpoint window's answer: false resumes without a
// report, true reports the stop.
TEST_F(HaltHandlingPart, AConditionalBreakpointWaitsForItsAnswer)
{
    m_Breakpoints.Entries[kHaltPc].HasCondition = true;
    m_Halt->CheckHandleHalt();
    EXPECT_EQ(m_Host.Calls, (std::vector<std::string>{"Stepped", "AskCondition " + std::to_string(kHaltPc)}));
    EXPECT_TRUE(m_Host.UnderEvaluation);

    m_Host.Calls.clear();
    m_Halt->OnDeviceBPConditionEvaluated(kHaltPc, false);
    EXPECT_EQ(m_Host.Calls, (std::vector<std::string>{"Continue " + std::to_string(GO_USER)}));
    EXPECT_FALSE(m_Host.UnderEvaluation);

    // An answer nobody waits for any more changes nothing.
    m_Host.Calls.clear();
    m_Halt->OnDeviceBPConditionEvaluated(kHaltPc, true);
    EXPECT_TRUE(m_Host.Calls.empty());

    m_Host.UnderEvaluation = true;
    m_Halt->OnDeviceBPConditionEvaluated(kHaltPc, true);
    EXPECT_TRUE(Has(m_Host.Calls, Report(JT_HALT, kHaltPc, HALT_REASON_USER_BP)));
}

// An error from the probe's halt query loses the connection: reported once, queued jobs withdrawn;
// the frozen state is not asked again.
TEST_F(HaltHandlingPart, AnInvalidHaltAnswerLosesTheConnectionOnce)
{
    m_Probe.SetHalted(-1);
    m_Halt->CheckHandleHalt();
    EXPECT_TRUE(m_Host.ConnectionLost);
    EXPECT_EQ(m_Host.Calls, (std::vector<std::string>{"Withdraw", "ConnectionLost"}));
    Restart();
    m_Halt->CheckHandleHalt();
    EXPECT_TRUE(m_Halt->TestConnectionLost());
    EXPECT_EQ(m_Host.Calls, (std::vector<std::string>{"Withdraw", "ConnectionLost"}));
}

// A semihosting result without a request being served is dropped: handing it to the core would
// overwrite a register of the running program.
TEST_F(HaltHandlingPart, ASemihostingResultWithoutARequestIsDropped)
{
    m_Halt->SetSemihostingActive(true);
    m_Halt->OnSemihostingOperationCompleted(7);
    m_Halt->OnSemihostingOperationCanceled();
    EXPECT_TRUE(m_Host.Calls.empty());
    EXPECT_FALSE(m_Halt->TakeSemihostResult());
    m_Halt->NoteSemihostResultStored();
    EXPECT_TRUE(m_Halt->TakeSemihostResult());
    EXPECT_FALSE(m_Halt->TakeSemihostResult());
}
