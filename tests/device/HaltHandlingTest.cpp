// Halt detection and evaluation with a scripted probe: breakpoint hits and conditions, the
// reasons halts are reported with, and a connection that goes away.

#include "DeviceTestHelpers.h"
#include "TestBreakpoints.h"
#include "common/DevicePassWaits.h"
#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/common/MonotonicClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

constexpr U64 kBreakAt = 0x1F4;

// Answers every condition request with a fixed value, as the breakpoint window would.
class CConditionAnswerer : public CRecordingListener
{
public:
    bool Answer = false;
    bool AnswerNow = true; // false: the test answers itself
    void OnDeviceEvalBPCondition(U64 addr) override
    {
        Calls.push_back("EvalBPCondition(" + std::to_string(addr) + ")");
        if (AnswerNow)
            CDevice::GetExisting()->SetDeferred(DEFERRED_BP_CONDITION, (addr & ~1ull) | (Answer ? 1 : 0));
    }
    void OnDeviceConnectionLost() override { Calls.push_back("ConnectionLost()"); }
};

class HaltHandling : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CFakeProbe m_Probe;
    CTestBreakpoints m_Breakpoints;
    std::unique_ptr<CDevice> m_Device;
    CConditionAnswerer m_Listener;

    void SetUp() override
    {
        DrainEvents();
        m_Probe.SetRegister(kPcIndex, kBreakAt);
        m_Probe.SetRegister(kSpIndex, 0x20001000);
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        m_Device = std::make_unique<CDevice>(options);
        m_Device->SetBreakpointList(&m_Breakpoints);
        m_Device->SetCoreRegIndexes(kPcIndex, kSpIndex);
        DeviceListeners_SetDataManager(&m_Listener);
    }
    void TearDown() override
    {
        m_Device.reset();
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    bool WaitFor(const std::function<bool()> &done, int limitMs = 5000)
    {
        return WaitWithEvents(done, limitMs);
    }
    // Connects (the scripted target stands halted at the breakpoint) and lets halt
    // detection find the stop.
    void ConnectHalted()
    {
        ASSERT_EQ(m_Device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ConnectDone(1)") == 1; }));
        EXPECT_TRUE(m_Device->IsConnected());
    }
    std::string HaltAt(U64 pc, int reason) const
    {
        return "HaltDone(" + std::to_string(pc) + "," + std::to_string(reason) + ")";
    }
};

// A device whose loop the test drives (no thread), connected to a running scripted target.
std::unique_ptr<CDevice> MakeDrivenDevice(CFakeProbe &probe)
{
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    options.StartThread = false;
    auto device = std::make_unique<CDevice>(options);
    device->SetCoreRegIndexes(int(kPcIndex), int(kSpIndex));
    device->SetConnected(true);
    device->SetRunning(true);
    return device;
}

} // namespace

TEST_F(HaltHandling, FalseConditionResumesWithoutReportTrueConditionHaltsAndCounts)
{
    m_Breakpoints.Entries[kBreakAt].HasCondition = true;
    m_Probe.SetHaltedAfterGo(0);
    m_Listener.Answer = false;
    ConnectHalted();

    ASSERT_TRUE(WaitFor([&] { return m_Probe.GoCalls() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return m_Device->IsRunning(); }));
    EXPECT_EQ(m_Listener.CountOf("EvalBPCondition(" + std::to_string(kBreakAt) + ")"), 1);
    EXPECT_EQ(m_Listener.CountOf("HaltDone"), 0);
    EXPECT_EQ(m_Listener.CountOf("ResumeDone"), 0);
    EXPECT_EQ(m_Breakpoints.Entries[kBreakAt].Hits, 1);

    // The target hits the breakpoint again; this time the condition holds.
    m_Listener.Answer = true;
    m_Probe.SetHalted(1);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == 1; }));
    EXPECT_EQ(m_Listener.CountOf(HaltAt(kBreakAt, HALT_REASON_USER_BP)), 1);
    EXPECT_EQ(m_Breakpoints.Entries[kBreakAt].Hits, 2);
    EXPECT_EQ(m_Probe.GoCalls(), 1);
    EXPECT_TRUE(m_Device->IsStopped());
    EXPECT_EQ(m_Device->GetLastHaltReason(), HALT_REASON_USER_BP);
    EXPECT_EQ(m_Device->GetCurrentPC(), kBreakAt);
}

TEST_F(HaltHandling, ReasonsOfReportedHalts)
{
    struct Case
    {
        int State; // of the entry at the PC; BP_STATE_OFF: none
        int Reason;
    };
    const Case cases[] = {{BP_STATE_ON, HALT_REASON_USER_BP},
                          {BP_STATE_ON_HIDDEN, HALT_REASON_HIDDEN_BP},
                          {BP_STATE_OFF, HALT_REASON_OTHER},
                          {BP_STATE_DISABLED, HALT_REASON_OTHER}};
    m_Probe.SetHaltedAfterGo(0);
    ConnectHalted();
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == 1; }));
    m_Listener.Calls.clear();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.State);
        m_Breakpoints.Entries.clear();
        if (c.State != BP_STATE_OFF)
            m_Breakpoints.Entries[kBreakAt].State = c.State;
        ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
        ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 1; }));
        m_Probe.SetHalted(1);
        ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == 1; }));
        EXPECT_EQ(m_Listener.CountOf(HaltAt(kBreakAt, c.Reason)), 1);
        if (c.State == BP_STATE_ON) {
            EXPECT_EQ(m_Breakpoints.Entries[kBreakAt].Hits, 1);
        }
        m_Listener.Calls.clear();
    }
    // A resume of a running target does nothing and says so.
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 1; }));
    m_Listener.LogLines.clear();
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 2; }));
    EXPECT_EQ(m_Probe.GoCalls(), 5);
    EXPECT_NE(std::find(m_Listener.LogLines.begin(), m_Listener.LogLines.end(), "Continue: not halted"),
              m_Listener.LogLines.end());
}

TEST_F(HaltHandling, LostConnectionIsReportedOnceAndWithdrawsQueuedReads)
{
    m_Probe.SetHaltedAfterGo(0);
    ConnectHalted();
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 1; }));

    std::vector<DEVICE_JOB_TICKET> reads(20);
    {
        // The loop is kept out while the reads are queued and the link breaks.
        std::lock_guard pass(m_Device->GetGlobalLock());
        for (DEVICE_JOB_TICKET &ticket : reads) {
            DEVICE_JOB job{};
            job.JobType = JT_READ_MEM;
            job.Arg0 = 0x20000000;
            job.Arg1 = 4;
            ASSERT_EQ(m_Device->PostJob(&job, JOB_QUEUE_AUTO, &ticket), 0);
        }
        m_Probe.SetHalted(-1);
        // Past the poll interval, so the first thing the loop does is ask and find the link gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ConnectionLost()") == 1; }));
    for (const DEVICE_JOB_TICKET &ticket : reads)
        EXPECT_EQ(m_Device->WaitForJob(ticket, false, 2000), JOB_WAIT_NO_RESULT);
    // A poll that fell due after the loss would have asked again and logged again.
    ASSERT_TRUE(WaitForDevicePassAfter(CHaltHandling::HALT_POLL_INTERVAL_MS));
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("ConnectionLost()"), 1);
    EXPECT_EQ(std::count(m_Listener.LogLines.begin(), m_Listener.LogLines.end(),
                         std::string("Invalid connection status received")),
              1);
    EXPECT_EQ(m_Listener.CountOf("ReadMem"), 0);
    EXPECT_TRUE(m_Device->IsConnectionLost());

    // Further errors on a lost connection log again and change nothing.
    {
        std::lock_guard pass(m_Device->GetGlobalLock());
        EXPECT_TRUE(m_Device->TestConnectionLost());
    }
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("ConnectionLost()"), 1);
    EXPECT_EQ(std::count(m_Listener.LogLines.begin(), m_Listener.LogLines.end(),
                         std::string("Invalid connection status received")),
              2);
}

TEST_F(HaltHandling, HaltOfARunningTargetIsReportedWithReasonOther)
{
    m_Probe.SetHaltedAfterGo(0);
    ConnectHalted();
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == 1; }));
    m_Listener.Calls.clear();
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 1; }));
    m_Probe.SetRegister(kPcIndex, 0x300);
    // The probe's halt call stops the scripted target.
    ASSERT_EQ(m_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Probe.HaltCalls() >= 1; }));
    m_Probe.SetHalted(1);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == 1; }));
    EXPECT_EQ(m_Listener.CountOf(HaltAt(0x300, HALT_REASON_OTHER)), 1);
    EXPECT_FALSE(m_Device->IsHaltRequested());
}

TEST_F(HaltHandling, HaltAskedWhileAConditionIsEvaluatedIsNotLost)
{
    m_Breakpoints.Entries[kBreakAt].HasCondition = true;
    m_Listener.AnswerNow = false;
    ConnectHalted();
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("EvalBPCondition") == 1; }));
    ASSERT_EQ(m_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitFor([&] { return !m_Device->IsJobLimitReached(JT_HALT, 1); }));
    m_Device->SetDeferred(DEFERRED_BP_CONDITION, kBreakAt); // condition false
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == 1; }));
    EXPECT_EQ(m_Probe.GoCalls(), 0);
    EXPECT_EQ(m_Listener.CountOf(HaltAt(kBreakAt, HALT_REASON_USER_BP)), 1);
}

TEST_F(HaltHandling, ConnectTriesTwiceAndAFailedConfigurationClosesTheLibrary)
{
    m_Probe.SetConnectFailures(1);
    ConnectHalted();
    EXPECT_EQ(m_Probe.ConnectCalls(), 2);
    DrainEvents();
    EXPECT_NE(std::find(m_Listener.LogLines.begin(), m_Listener.LogLines.end(), "Connecting to target..."),
              m_Listener.LogLines.end());

    m_Listener.Calls.clear();
    m_Listener.LogLines.clear();
    m_Probe.SetCommandAnswer("unknown device");
    const int closes = m_Probe.CloseCalls();
    ASSERT_EQ(m_Device->ConnectAsync(CM_ATTACH), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ConnectFailed(1)") == 1; }));
    EXPECT_FALSE(m_Device->IsConnected());
    EXPECT_GE(m_Probe.CloseCalls(), closes + 1);
    EXPECT_NE(std::find(m_Listener.LogLines.begin(), m_Listener.LogLines.end(),
                        "Connect: could not configure Vorta"),
              m_Listener.LogLines.end());
}

// The probe is asked whether a running target halted at most every 50 ms of the engine's clock:
// a halt between two questions is noticed at the next one. Time here is the test's own.
TEST(HaltPolling, RunningTargetIsAskedEvery50MsOfTheEnginesClock)
{
    static std::atomic<U64> s_Now{0};
    Clock_SetSource([]() -> U64 { return s_Now.load(); });
    CDeviceLogOn logOn;
    CRecordingListener listener;
    DrainEvents();
    CFakeProbe probe;
    probe.SetRegister(kPcIndex, 0x200);
    probe.SetHalted(0);
    {
        const std::unique_ptr<CDevice> driven = MakeDrivenDevice(probe);
        CDevice &device = *driven;

        // Once per engine millisecond from t = 1000: questions at 1000, then each time more
        // than 50 ms have passed since the last one.
        std::vector<U64> askedAt;
        for (U64 now = 1000; now <= 1200; ++now) {
            s_Now.store(now);
            const int before = probe.HaltQueries();
            device.CheckHandleHalt();
            if (probe.HaltQueries() != before)
                askedAt.push_back(now);
        }
        EXPECT_EQ(askedAt, (std::vector<U64>{1000, 1051, 1102, 1153}));
        EXPECT_TRUE(device.IsRunning());

        // The target halts at 1201: the last question was at 1153, so the halt is noticed at
        // the next one, at 1204, and not before.
        probe.SetHalted(1);
        for (U64 now = 1201; now <= 1203; ++now) {
            s_Now.store(now);
            device.CheckHandleHalt();
            EXPECT_TRUE(device.IsRunning()) << now;
        }
        s_Now.store(1204);
        device.CheckHandleHalt();
        EXPECT_FALSE(device.IsRunning());
        EXPECT_TRUE(device.IsHalted());
        EXPECT_EQ(device.GetCurrentPC(), 0x200u);
        device.SetConnected(false);
    }
    Clock_SetSource(nullptr);
    DrainEvents();
}

// The user's halt and a false condition's resume cross: the resume had found no halt request
// and then cleared the one the user made meanwhile, and the target hit the conditional
// breakpoint again before the halt job ran. The halt job, finding the target halted for that
// evaluation, must still end it in a reported halt. The loop is driven here, step by step.
TEST(HaltRace, HaltJobThatFindsAConditionUnderEvaluationEndsItInAHalt)
{
    static std::atomic<U64> s_Now{0};
    Clock_SetSource([]() -> U64 { return s_Now.load(); });
    CDeviceLogOn logOn;
    DrainEvents();
    CFakeProbe probe;
    CTestBreakpoints breakpoints;
    breakpoints.Entries[kBreakAt].HasCondition = true;
    probe.SetRegister(kPcIndex, kBreakAt);
    probe.SetRegister(kSpIndex, 0x20001000);
    probe.SetHalted(1);
    {
        const std::unique_ptr<CDevice> driven = MakeDrivenDevice(probe);
        CDevice &device = *driven;
        device.SetBreakpointList(&breakpoints);

        // The first hit: the condition is asked for.
        s_Now.store(1000);
        device.ProcessJobQueue();
        ASSERT_TRUE(device.IsHaltUnderEvaluation());

        // The user halts while the resume of a false answer runs: the resume clears the request.
        ASSERT_EQ(device.HaltAsync(), 0);
        probe.SetHaltedAfterGo(1); // the target is at the breakpoint again at once
        {
            std::lock_guard pass(device.GetGlobalLock());
            ASSERT_EQ(device.Continue(GO_USER), 0);
        }
        ASSERT_FALSE(device.IsHaltRequested());

        // The second hit is found before the halt job runs.
        s_Now.store(1100);
        device.ProcessJobQueue();
        EXPECT_TRUE(device.IsHaltUnderEvaluation());
        EXPECT_EQ(device.FindQueuedJob(JT_HALT, JOB_QUEUE_ALL, 0), -1);

        // The condition is false again: the target stays halted and the halt is reported.
        device.SetDeferred(DEFERRED_BP_CONDITION, kBreakAt);
        s_Now.store(1200);
        device.ProcessJobQueue();
        EXPECT_EQ(probe.GoCalls(), 1);
        EXPECT_TRUE(device.IsStopped());
        EXPECT_FALSE(device.IsRunning());
        EXPECT_FALSE(device.IsHaltUnderEvaluation());
        EXPECT_EQ(device.GetCurrentPC(), kBreakAt);
        device.SetConnected(false);
    }
    Clock_SetSource(nullptr);
    DrainEvents();
}
