// The TargetToGUI ring, the event worker and the stale-result rules.

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "foundation/SysVars.h"

#include <QTimerEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Lets a test run one timer tick by hand, so it can count what a single tick delivers without Qt's
// event loop turning.
class TestWorker : public CDeviceEventWorker
{
public:
    void Tick()
    {
        // The event carries the worker's current timer id, as one sent by Qt would.
        QTimerEvent event(timerId());
        timerEvent(&event);
    }
};

// The ring is reached through free functions and outlives each test, so the fixture empties it on
// both sides of a test. The device has no thread of its own: a posted job stays queued until the
// test calls ProcessJobQueue.
class EventDelivery : public ::testing::Test
{
protected:
    // Declared before m_Device because the device is given a pointer to it; members are destroyed
    // in reverse order, so the probe outlives the device.
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;
    CRecordingListener m_Listener;

    void SetUp() override
    {
        DrainEvents();
        // The warning is held back for a while after it was logged, so one from an earlier test
        // could otherwise swallow the one expected here.
        TargetToGUI_ResetQueueFullWarning();
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
    }
    void TearDown() override
    {
        DrainEvents();
        m_Device.reset();
    }
    // A halted, connected target whose PC is known.
    void StoppedAt(U64 pc)
    {
        m_Device->SetConnected(true);
        m_Device->SetStopped(true);
        m_Device->SetExecPC(pc, 0);
    }
};

} // namespace

TEST_F(EventDelivery, FullRingRefusesTheNextEventWithItsWarning)
{
    // Each event carries its index in Param1, so the pop at the end can tell which one was the
    // oldest.
    for (int i = 0; i < TTG_RING_SIZE; i++)
        ASSERT_EQ(TargetToGUI_Post(TTG_SET_PROGRESS_VALUE, U64(i), 0), 0) << i;
    {
        CQtMessageCapture capture;
        EXPECT_EQ(TargetToGUI_Post(TTG_END_PROGRESS, 0, 0), -1);
        EXPECT_EQ(capture.Count("TargetToGUI event queue full. progress update not inserted"), 1);
        // Within the second the warning is not repeated.
        EXPECT_EQ(TargetToGUI_Post(TTG_END_PROGRESS, 0, 0), -1);
        EXPECT_EQ(capture.Lines().size(), 1);
        // Without this reset the job's warning below would fall within the same second and be
        // suppressed.
        TargetToGUI_ResetQueueFullWarning();
        // A processed job that finds no room is released at once (its memory too).
        m_Device->SetJobHandler(JT_CONNECT, [](CDevice &, DEVICE_JOB *) { return 0; });
        DEVICE_JOB connect{};
        connect.JobType = JT_CONNECT;
        ASSERT_EQ(CDevice::AllocJobParam(&connect, 1, 64), 0);
        ASSERT_EQ(m_Device->PostJob(&connect, 3), 0);
        // The job counts as processed although the ring has no room for its result.
        EXPECT_EQ(m_Device->ProcessJobQueue(), 1);
        EXPECT_EQ(capture.Count("TargetToGUI event queue full. job not inserted"), 1);
    }
    // The refused posts neither displaced a waiting event nor changed the count.
    EXPECT_EQ(TargetToGUI_Count(), TTG_RING_SIZE);
    // The first event is the oldest.
    TARGET_TO_GUI_EVENT event;
    // Taking one event out frees one place, which is why the post after it is accepted.
    TargetToGUI_Pop(&event, nullptr);
    EXPECT_EQ(event.EventType, TTG_SET_PROGRESS_VALUE);
    EXPECT_EQ(event.Param1, 0u);
    EXPECT_EQ(TargetToGUI_Post(TTG_END_PROGRESS, 0, 0), 0);
}

TEST_F(EventDelivery, LongTextIsCutAndWaitingTextsAreNeverOverwritten)
{
    const std::string longText(1500, 'x');
    NotifyLogMsg(longText.c_str(), DEVICE_MSG_INFO);
    // More texts than text buffers while none is taken out: the surplus is refused, not mixed up.
    CQtMessageCapture capture;
    // The long log text already holds one buffer, so these TTG_TEXT_RING_SIZE texts are one too
    // many and exactly the last is refused.
    for (int i = 0; i < TTG_TEXT_RING_SIZE; i++)
        NotifySetStatusMsg(std::to_string(i).c_str());
    EXPECT_EQ(capture.Count("TargetToGUI event queue full. status message not inserted"), 1);
    DrainEvents();
    ASSERT_EQ(m_Listener.LogLines.size(), 1u);
    // The 1500 characters arrive as the first 1000, still all 'x', so no later status text was
    // written into that buffer.
    EXPECT_EQ(m_Listener.LogLines[0], std::string(1000, 'x'));
}

TEST_F(EventDelivery, WorkerDispatchesTenPerTickAndStopsWhenIdle)
{
    TestWorker worker;
    EXPECT_FALSE(worker.isActive());
    for (int i = 0; i < 25; i++)
        NotifyStartProgress(i, 100);
    EXPECT_TRUE(worker.isActive()); // started by the first post (on this thread: directly)

    // The 25 events leave as 10, 10 and 5, so the listener's running total goes 10, 20, 25, 25;
    // the fourth tick finds the ring empty.
    const int perTick[] = {10, 10, 5, 0};
    int total = 0;
    for (int expected : perTick) {
        worker.Tick();
        total += expected;
        EXPECT_EQ(m_Listener.CountOf("StartProgress"), total);
    }
    EXPECT_FALSE(worker.isActive()); // the empty tick stopped it
    NotifyEndProgress();
    EXPECT_TRUE(worker.isActive());
    EXPECT_TRUE(WaitUntil([&] { return m_Listener.CountOf("EndProgress") == 1; }, 60000));
    EXPECT_TRUE(WaitUntil([&] { return !worker.isActive(); }, 60000));
}

TEST_F(EventDelivery, ConcurrencyPostsFromAnotherThreadStartTheWorker)
{
    // The worker belongs to this thread, and a Qt timer can only be started from its own thread,
    // so the producer's posts cannot start it directly.
    CDeviceEventWorker worker;
    std::thread producer([] {
        for (int i = 0; i < 30; i++)
            NotifyStartProgress(i, 30);
    });
    // All 30 posts are made before this thread waits, so the request to start the worker must last
    // until then.
    producer.join();
    EXPECT_TRUE(WaitUntil([&] { return m_Listener.CountOf("StartProgress") == 30; }, 60000));
}

TEST_F(EventDelivery, DrainAtStartupDeliversEverything)
{
    CDeviceEventWorker worker;
    for (int i = 0; i < 35; i++)
        NotifyStartProgress(i, 35);
    // One call delivers all 35 events, not bound by the ten per tick, and returns how many it
    // delivered.
    EXPECT_EQ(worker.DrainAtStartup(), 35);
    EXPECT_EQ(m_Listener.CountOf("StartProgress"), 35);
}

TEST_F(EventDelivery, AboutToResumeOnTheGuiThreadReachesListenersBeforeThePost)
{
    // With no device thread the continue job stays in the queue, where the last check finds it.
    m_Device->ContinueAsync(GO_USER);
    // Delivered before the job was queued, not through the ring.
    EXPECT_EQ(m_Listener.Calls, std::vector<std::string>{"AboutToResume(0)"});
    EXPECT_EQ(TargetToGUI_Count(), 0);
    EXPECT_EQ(m_Device->FindQueuedJob(JT_CONTINUE, 0, 0), 0);
}

TEST_F(EventDelivery, AnEarlierStepResultIsSkippedWhenALaterOneWaits)
{
    // Both results name the PC where the target stands (0x108, which is 264 in the listener's
    // calls), so the first is skipped only because a second one waits behind it.
    StoppedAt(0x108);
    m_Device->PostSyntheticJob(JT_STEP_INST, 0, 0, 0x108, 0);
    m_Device->PostSyntheticJob(JT_STEP_INST, 0, 0, 0x108, 0);
    CQtMessageCapture capture;
    DrainEvents();
    EXPECT_EQ(capture.Count("Skipping job event JT_STEP_INST"), 1);
    EXPECT_EQ(m_Listener.Calls, (std::vector<std::string>{"StepInstDone(264)", "Stepped(264)"}));
}

TEST_F(EventDelivery, StaleResultsAreSkipped)
{
    struct Case
    {
        const char *What;
        int Type;
        U64 Arg0;
        U64 Pc;     // Result0
        U64 Reason; // Result1
        bool Stopped;
        U64 CurrentPc;
        bool Delivered;
    };
    // Neighbouring rows differ in the value that decides. A halt at 0x200 is delivered while the
    // PC is 0x200, but skipped once the PC is 0x300, the target runs or the reason is a reset. A
    // connect is judged by its mode in Arg0.
    const Case cases[] = {
        {"halt where the target still is", JT_HALT, 0, 0x200, HALT_REASON_USER_BP, true, 0x200, true},
        {"halt at another PC", JT_HALT, 0, 0x200, HALT_REASON_USER_BP, true, 0x300, false},
        {"halt of a reset", JT_HALT, 0, 0x200, HALT_REASON_RESET, true, 0x200, false},
        {"halt while running again", JT_HALT, 0, 0x200, HALT_REASON_USER_BP, false, 0x200, false},
        {"step at another PC", JT_STEP_INST, 0, 0x200, 0, true, 0x204, false},
        {"connect only", JT_CONNECT, CM_CONNECT_ONLY, 0, 0, true, 0, false},
        {"attach", JT_CONNECT, CM_ATTACH, 0, 0, true, 0, true},
        {"hardware reset only", JT_RESET, RM_HARDWARE_RESET_ONLY, 0, 0, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        m_Listener.Calls.clear();
        StoppedAt(c.CurrentPc);
        // Must follow StoppedAt, which sets the stopped state to true and would undo the case's
        // own value.
        m_Device->SetStopped(c.Stopped);
        ASSERT_EQ(m_Device->PostSyntheticJob(c.Type, 0, c.Arg0, c.Pc, c.Reason), 0);
        // Opened after the post, so it counts only what is logged while the events are drained.
        CQtMessageCapture capture;
        DrainEvents();
        const QString skipped = QStringLiteral("Skipping job event ") + GetJobTypeName(c.Type);
        EXPECT_EQ(capture.Count(skipped), c.Delivered ? 0 : 1);
        EXPECT_EQ(m_Listener.Calls.empty(), !c.Delivered);
    }
}

TEST_F(EventDelivery, RoutingToOneListener)
{
    CRecordingListener mainWindow;
    CRecordingListener dataManager;
    DeviceListeners_SetMainWindow(&mainWindow);
    DeviceListeners_SetDataManager(&dataManager);
    StoppedAt(0x400);
    SYS_VAR *startup = SysVar_GetRow(VAR_STARTUP_COMPLETION_PC);
    ASSERT_NE(startup, nullptr);
    // The system variable outlives this test, so its value is kept and put back before the checks.
    const U64 savedStartup = SysVar_GetValue(startup);
    // Equal to the PC of the hidden-breakpoint halt below, which then goes to the main window
    // alone.
    SysVar_SetValue(startup, 0x400, false);

    // The four results take different routes: the reset before a download and the
    // hidden-breakpoint halt reach only the main window, the memory read only the data manager
    // (0x1000 is 4096), and the plain reset all three listeners. Unlike an earlier step, the first
    // reset is not skipped for the later one.
    m_Device->PostSyntheticJob(JT_RESET, 0, RM_RESET_BEFORE_DOWNLOAD, 0x400, 0);
    m_Device->PostSyntheticJob(JT_HALT, 0, 0, 0x400, HALT_REASON_HIDDEN_BP);
    m_Device->PostSyntheticJob(JT_READ_MEM, 0, 0x1000, 0, 0);
    m_Device->PostSyntheticJob(JT_RESET, 0, RM_RESET_HALT, 0x400, 0);
    DrainEvents();
    SysVar_SetValue(startup, savedStartup, false);

    EXPECT_EQ(mainWindow.Calls,
              (std::vector<std::string>{"ResetDone(1024,3)", "HaltDone(1024,3)", "ResetDone(1024,0)"}));
    EXPECT_EQ(dataManager.Calls, (std::vector<std::string>{"ReadMemDone(4096,0)", "ResetDone(1024,0)"}));
    EXPECT_EQ(m_Listener.Calls, std::vector<std::string>{"ResetDone(1024,0)"});
    // Both listeners are locals, so their registrations must be cleared before they go out of
    // scope.
    DeviceListeners_SetMainWindow(nullptr);
    DeviceListeners_SetDataManager(nullptr);
}
