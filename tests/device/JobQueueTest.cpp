// Posting, the loop's pass, withdrawal, waiting and the device thread's life.

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"
#include "common/HangWatchdog.h"

#include "device/Device.h"
#include "device/common/MonotonicClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace {

// The empty braces zero the whole record, so a test states only the fields it depends on. The
// parameter pointers start out null, and a type that needs a parameter is refused by PostJob until
// one is allocated.
DEVICE_JOB MakeJob(int type, U64 arg0 = 0)
{
    DEVICE_JOB job{};
    job.JobType = type;
    job.Arg0 = arg0;
    return job;
}

// The record owns the allocated block until PostJob takes it over or frees it on refusal. A record
// that is never posted has to be freed by its holder.
DEVICE_JOB MakeJobWithParam(int type, U32 size = 8)
{
    // The type is filled in before the allocation because AllocJobParam refuses a record of type
    // 0.
    DEVICE_JOB job = MakeJob(type);
    // EXPECT is used here because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns a record.
    EXPECT_EQ(CDevice::AllocJobParam(&job, 0, size), 0);
    return job;
}

// A device whose loop the test drives pass by pass.
class ManualDevice : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    // The device keeps only a pointer to the probe, so the probe is declared before the device and
    // outlives it.
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;
    CRecordingListener m_Listener;

    void SetUp() override
    {
        // Events are process-wide, so whatever an earlier test left behind is drained before this
        // test's listener can record it as its own.
        DrainEvents();
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        // Without a thread nothing runs until the test calls ProcessJobQueue. That makes the state
        // between posting and running observable without races.
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
        DeviceListeners_SetDataManager(&m_Listener);
    }
    void TearDown() override
    {
        // Reports still in the event ring hold slots of this device's queues, so they are
        // delivered while the device and the listener registration still exist. Only then is the
        // listener withdrawn and the device destroyed.
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
        m_Device.reset();
    }
    std::vector<std::string> Logged()
    {
        // Log lines reach the listener as events, so they are missing until the ring is drained.
        // The returned list holds everything logged since the fixture was built, not only the
        // newest lines.
        DrainEvents();
        return m_Listener.LogLines;
    }
};

} // namespace

// Bad records and a bad queue number are refused silently. A valid type that lacks its required
// parameter is refused with a log line. In both cases the return value is -1 and no slot is used,
// which the final search over all queues confirms.
TEST_F(ManualDevice, RefusesRecordsThatCannotRun)
{
    DEVICE_JOB none = MakeJob(0);
    DEVICE_JOB any = MakeJob(JT_ANY);
    DEVICE_JOB last = MakeJob(JT_LAST);
    EXPECT_EQ(m_Device->PostJob(nullptr, 3), -1);
    EXPECT_EQ(m_Device->PostJob(&none, 3), -1);
    EXPECT_EQ(m_Device->PostJob(&any, 3), -1);
    EXPECT_EQ(m_Device->PostJob(&last, 3), -1);
    DEVICE_JOB badQueue = MakeJob(JT_CONNECT);
    EXPECT_EQ(m_Device->PostJob(&badQueue, 4), -1);
    EXPECT_TRUE(Logged().empty());

    // JT_READ_REGS needs DynParam0, and MakeJob leaves it null. Type and queue are both valid
    // here, so the missing parameter is the only ground for refusal.
    DEVICE_JOB regs = MakeJob(JT_READ_REGS);
    EXPECT_EQ(m_Device->PostJob(&regs, 3), -1);
    EXPECT_EQ(Logged(),
              std::vector<std::string>{"Job JT_READ_REGS not scheduled. Invalid dynamic parameter."});
    EXPECT_EQ(m_Device->FindQueuedJob(JT_ANY, JOB_QUEUE_ALL, 0), -1);
}

// Queue 3 asks for the type's own queue, while 0 to 2 override it. Serial numbers form one
// sequence across all queues, starting at 0 for a new device, so the five posts get 0 to 4
// although they land in three different rings.
TEST_F(ManualDevice, AutomaticQueueAndSerialNumbers)
{
    struct Case
    {
        int Type;
        int Queue; // asked for
        int Expected;
    };
    const Case cases[] = {{JT_CONNECT, 3, 0},
                          {JT_READ_MEM, 3, 1},
                          {JT_MEASURE_CORE_SPEED, 3, 2},
                          {JT_READ_MEM, 0, 0},
                          {JT_CONNECT, 2, 2}};
    U64 serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Type);
        DEVICE_JOB job = MakeJob(c.Type);
        DEVICE_JOB_TICKET ticket;
        ASSERT_EQ(m_Device->PostJob(&job, c.Queue, &ticket), 0);
        EXPECT_EQ(ticket.Queue, c.Expected);
        EXPECT_EQ(ticket.SerialNo, serial++);
    }
    int searched = -1;
    // After the posts, queue 0 holds connect and read, queue 1 holds read, and queue 2 holds speed
    // and connect. The automatic search looks only in the type's own queue 1 and finds index 0.
    EXPECT_EQ(m_Device->FindQueuedJob(JT_READ_MEM, JOB_QUEUE_AUTO, 0, &searched), 0);
    EXPECT_EQ(searched, 1);
    // Searching all queues starts with queue 0, so the read posted there at index 1 is found
    // before the one in queue 1.
    EXPECT_EQ(m_Device->FindQueuedJob(JT_READ_MEM, JOB_QUEUE_ALL, 0, &searched), 1);
    EXPECT_EQ(searched, 0);
    // With 1 as the third argument, the connect job at queue 0, index 0 is passed over. The next
    // match is queue 2, index 1.
    EXPECT_EQ(m_Device->FindQueuedJob(JT_CONNECT, JOB_QUEUE_ALL, 1, &searched), 1);
    EXPECT_EQ(searched, 2);
}

// This type allows one waiting job. The limit is checked on posting, and a refused job loses its
// parameter just as an accepted one hands it over, so the caller's pointer is null either way and
// must not be used again.
TEST_F(ManualDevice, PerTypeLimitCountsOnlyJobsNotYetRun)
{
    m_Device->SetJobHandler(JT_READ_SIMPLE_TRACE, [](CDevice &, DEVICE_JOB *) { return 0; });
    DEVICE_JOB first = MakeJobWithParam(JT_READ_SIMPLE_TRACE);
    DEVICE_JOB second = MakeJobWithParam(JT_READ_SIMPLE_TRACE);
    ASSERT_EQ(m_Device->PostJob(&first, 3), 0);
    EXPECT_EQ(first.DynParam0, nullptr); // the queue owns it now
    // The second argument is the limit to test against. One job is waiting, so a limit of 1 counts
    // as reached.
    EXPECT_TRUE(m_Device->IsJobLimitReached(JT_READ_SIMPLE_TRACE, 1));
    EXPECT_EQ(m_Device->PostJob(&second, 3), -1);
    EXPECT_EQ(second.DynParam0, nullptr); // freed with the refusal
    EXPECT_EQ(Logged(),
              std::vector<std::string>{"Job JT_READ_SIMPLE_TRACE not scheduled. The maximum amount of "
                                       "jobs of this type is already scheduled."});

    // Once run, even before the GUI has released it, the job no longer counts.
    EXPECT_EQ(m_Device->ProcessJobQueue(), 1);
    EXPECT_FALSE(m_Device->IsJobLimitReached(JT_READ_SIMPLE_TRACE, 1));
    DEVICE_JOB third = MakeJobWithParam(JT_READ_SIMPLE_TRACE);
    EXPECT_EQ(m_Device->PostJob(&third, 3), 0);
}

// A query for JT_UNUSED_10 is answered from the step jobs waiting in the queues. One waiting
// JT_STEP_OVER therefore reaches a limit of 1 but not a limit of 2.
TEST_F(ManualDevice, StepTypesAnswerTheWindowsLimitQuery)
{
    EXPECT_FALSE(m_Device->IsJobLimitReached(JT_UNUSED_10, 1));
    DEVICE_JOB step = MakeJob(JT_STEP_OVER);
    ASSERT_EQ(m_Device->PostJob(&step, 3), 0);
    EXPECT_TRUE(m_Device->IsJobLimitReached(JT_UNUSED_10, 1));
    EXPECT_FALSE(m_Device->IsJobLimitReached(JT_UNUSED_10, 2));
}

// The handler calls the probe, so the probe's call counter shows whether the handler was entered.
// On a halted target the job is still taken and counted by the pass, but the counter stays at 0.
TEST_F(ManualDevice, HaltOnAHaltedTargetIsDoneWithoutAProbeCall)
{
    m_Device->SetJobHandler(JT_HALT, [](CDevice &device, DEVICE_JOB *) { return device.GetProbe()->Halt(); });
    m_Device->SetHalted(true);
    DEVICE_JOB_TICKET ticket;
    DEVICE_JOB halt = MakeJob(JT_HALT);
    ASSERT_EQ(m_Device->PostJob(&halt, 3, &ticket), 0);
    EXPECT_EQ(m_Device->ProcessJobQueue(), 1);
    EXPECT_EQ(m_Probe.HaltCalls(), 0);
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("Halt"), 0); // halt handling reports halts, not the job

    // The same job on a running target does reach the probe, which shows that the halted state
    // made the difference above.
    m_Device->SetHalted(false);
    halt = MakeJob(JT_HALT);
    ASSERT_EQ(m_Device->PostJob(&halt, 3), 0);
    EXPECT_EQ(m_Device->ProcessJobQueue(), 1);
    EXPECT_EQ(m_Probe.HaltCalls(), 1);
}

// SetJobHandler returns false for a type that takes no handler, here JT_READ_BYTE and 0. A type
// that could have a handler but has none yet is still accepted by PostJob. It fails when it is
// run, so its poster gets a failure report instead of silence.
TEST_F(ManualDevice, JobsWithoutAnOperationFailAndAreReported)
{
    EXPECT_FALSE(m_Device->SetJobHandler(JT_READ_BYTE, [](CDevice &, DEVICE_JOB *) { return 0; }));
    EXPECT_FALSE(m_Device->SetJobHandler(0, [](CDevice &, DEVICE_JOB *) { return 0; }));
    // This type needs DynParam0, so the job carries a parameter to get past the check in PostJob.
    // Arg0 stays 0, which is the 0 in the expected report.
    DEVICE_JOB writeRegs = MakeJobWithParam(JT_WRITE_REGS); // no handler filled yet
    ASSERT_EQ(m_Device->PostJob(&writeRegs, 3), 0);
    EXPECT_EQ(m_Device->ProcessJobQueue(), 1);
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("WriteRegsFailed(0)"), 1);
}

// The handler's return code decides the report: 0 and above is done, -1 is failed, and -2 drops
// the job without telling the listeners. The pass counts the job in all four cases.
TEST_F(ManualDevice, StatusFollowsTheReturnCode)
{
    struct Case
    {
        int Code;
        const char *Reported; // null: dropped without a report
    };
    const Case cases[] = {
        {0, "WriteMemDone(16,4)"}, {5, "WriteMemDone(16,4)"}, {-1, "WriteMemFailed(16,4)"}, {-2, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Code);
        // Calls are compared as a whole list below, so the reports of the previous case have to go
        // first.
        m_Listener.Calls.clear();
        // The handler stays stored in the device, so it captures a copy of the number and does not
        // depend on the loop variable.
        const int code = c.Code;
        m_Device->SetJobHandler(JT_WRITE_MEM, [code](CDevice &, DEVICE_JOB *) { return code; });
        DEVICE_JOB job = MakeJobWithParam(JT_WRITE_MEM, 4);
        job.Arg0 = 16;
        job.Arg1 = 4;
        DEVICE_JOB_TICKET ticket;
        ASSERT_EQ(m_Device->PostJob(&job, 3, &ticket), 0);
        EXPECT_EQ(m_Device->ProcessJobQueue(), 1);
        DrainEvents();
        if (c.Reported) {
            EXPECT_EQ(m_Listener.Calls, std::vector<std::string>{c.Reported});
        } else {
            EXPECT_TRUE(m_Listener.Calls.empty());
        }
    }
}

// For a memory read the return code is the number of bytes read, so 0 counts as a failure here,
// although the same 0 means done for a write. The address 0x20000000 appears in decimal in the
// report, as 536870912.
TEST_F(ManualDevice, ReadOfNothingIsAFailure)
{
    m_Device->SetJobHandler(JT_READ_MEM, [](CDevice &, DEVICE_JOB *) { return 0; });
    DEVICE_JOB read = MakeJob(JT_READ_MEM, 0x20000000);
    read.Arg1 = 4;
    ASSERT_EQ(m_Device->PostJob(&read, 3), 0);
    m_Device->ProcessJobQueue();
    DrainEvents();
    EXPECT_EQ(m_Listener.Calls, std::vector<std::string>{"ReadMemFailed(536870912,4)"});
}

// With the switch on, the job runs but puts nothing into the event ring, and a synthetic job of
// that type is refused as well. Switching it off brings the reports back.
TEST_F(ManualDevice, NoNotificationSwitchSuppressesTheReport)
{
    m_Device->SetJobHandler(JT_CONNECT, [](CDevice &, DEVICE_JOB *) { return 0; });
    m_Device->SetNoNotification(JT_CONNECT, true);
    DEVICE_JOB connect = MakeJobWithParam(JT_CONNECT); // owned memory must still be freed
    ASSERT_EQ(m_Device->PostJob(&connect, 3), 0);
    m_Device->ProcessJobQueue();
    // The ring is counted without draining, so a report would show up here even if no listener
    // reacted to it.
    EXPECT_EQ(TargetToGUI_Count(), 0);
    EXPECT_EQ(m_Device->PostSyntheticJob(JT_CONNECT, 0, 0, 0, 0), -1);

    m_Device->SetNoNotification(JT_CONNECT, false);
    // Overwriting the record loses no memory, because PostJob took over its parameter and left the
    // pointer null.
    connect = MakeJob(JT_CONNECT);
    ASSERT_EQ(m_Device->PostJob(&connect, 3), 0);
    m_Device->ProcessJobQueue();
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("ConnectDone"), 1);
}

// The reads wait in queue 1, the speed measurement in queue 2 and the resume in queue 0, which is
// served first. Running the resume withdraws waiting reads, except one flagged
// JOB_FLAG_NOT_WITHDRAWABLE. The addresses 1 to 3 serve only to tell the reads apart.
TEST_F(ManualDevice, RunControlWithdrawsReadsButNotTheProtectedOnes)
{
    std::vector<U64> executed;
    m_Device->SetJobHandler(JT_READ_MEM, [&executed](CDevice &, DEVICE_JOB *job) {
        // Only a read that is really run leaves its address here; a withdrawn one never reaches
        // its handler.
        executed.push_back(job->Arg0);
        return 4;
    });
    m_Device->SetJobHandler(JT_CONTINUE, [](CDevice &, DEVICE_JOB *) { return 0; });
    m_Device->SetJobHandler(JT_MEASURE_CORE_SPEED, [](CDevice &, DEVICE_JOB *) { return 0; });
    DEVICE_JOB_TICKET withdrawnTicket;
    for (U64 address = 1; address <= 3; address++) {
        DEVICE_JOB read = MakeJob(JT_READ_MEM, address);
        ASSERT_EQ(CDevice::AllocJobParam(&read, 0, 4), 0); // freed on withdrawal
        if (address == 2)
            read.Flags = JOB_FLAG_NOT_WITHDRAWABLE;
        ASSERT_EQ(m_Device->PostJob(&read, 3, address == 1 ? &withdrawnTicket : nullptr), 0);
    }
    DEVICE_JOB speed = MakeJob(JT_MEASURE_CORE_SPEED);
    ASSERT_EQ(m_Device->PostJob(&speed, 3), 0);
    DEVICE_JOB resume = MakeJob(JT_CONTINUE);
    ASSERT_EQ(m_Device->PostJob(&resume, 3), 0);

    // Withdrawn jobs count as dealt with: three reads, the speed measurement and the resume make
    // 5, although only one read ran.
    EXPECT_EQ(m_Device->ProcessJobQueue(), 5);
    EXPECT_EQ(executed, std::vector<U64>{2});
    DrainEvents();
    // The shorter text matches done and failed reports alike, so a count of 1 shows that the two
    // withdrawn reads were not reported as failures either.
    EXPECT_EQ(m_Listener.CountOf("ReadMem"), 1);
    EXPECT_EQ(m_Listener.CountOf("ReadMemDone(2,"), 1);
    EXPECT_EQ(m_Device->FindQueuedJob(JT_ANY, JOB_QUEUE_ALL, 0), -1);
}

// Both reads are posted before the start job, but the start job's type belongs to queue 0 and the
// reads' types to queue 1, so the start runs first. It withdraws the waiting HSS read and leaves
// the power trace read to run.
TEST_F(ManualDevice, StartingAStreamWithdrawsOnlyItsOwnReads)
{
    int hssReads = 0;
    int powerReads = 0;
    m_Device->SetJobHandler(JT_READ_HSS, [&hssReads](CDevice &, DEVICE_JOB *) { return ++hssReads, 0; });
    m_Device->SetJobHandler(JT_READ_POWER_TRACE,
                            [&powerReads](CDevice &, DEVICE_JOB *) { return ++powerReads, 0; });
    m_Device->SetJobHandler(JT_START_HSS, [](CDevice &, DEVICE_JOB *) { return 0; });
    // JT_READ_HSS is refused without DynParam0, while JT_READ_POWER_TRACE is accepted without it,
    // so only this job gets a parameter.
    DEVICE_JOB hss = MakeJobWithParam(JT_READ_HSS);
    DEVICE_JOB power = MakeJob(JT_READ_POWER_TRACE);
    DEVICE_JOB start = MakeJob(JT_START_HSS);
    ASSERT_EQ(m_Device->PostJob(&hss, 3), 0);
    ASSERT_EQ(m_Device->PostJob(&power, 3), 0);
    ASSERT_EQ(m_Device->PostJob(&start, 3), 0);
    m_Device->ProcessJobQueue();
    EXPECT_EQ(hssReads, 0);
    EXPECT_EQ(powerReads, 1);
}

// The return value 1 means there was nothing to wait for. No device thread exists here, so a wait
// that did not return at once could only run into its limit of 1,000 ms.
TEST_F(ManualDevice, WaitForAJobOfATypeNotQueuedReturnsAtOnce)
{
    EXPECT_EQ(m_Device->WaitForJobCompletionOrTO(JT_CONNECT, false, 1000), 1);
    EXPECT_EQ(m_Device->WaitForJobCompletionOrTO(JT_ANY, false, 1000), 1);
    DEVICE_JOB read = MakeJob(JT_READ_MEM);
    read.Flags = 0;
    ASSERT_EQ(m_Device->PostJob(&read, 3), 0);
    DEVICE_JOB resume = MakeJob(JT_CONTINUE);
    m_Device->SetJobHandler(JT_CONTINUE, [](CDevice &, DEVICE_JOB *) { return 0; });
    ASSERT_EQ(m_Device->PostJob(&resume, 3), 0);
    m_Device->ProcessJobQueue();
    // The resume has withdrawn the read, so a withdrawn job must not keep a wait by type going.
    EXPECT_EQ(m_Device->WaitForJobCompletionOrTO(JT_READ_MEM, false, 1000), 1);
}

// A slot is taken from posting until its report has been released, not just until the job has run.
// A full ring therefore stays full after every job has run, and accepts a new job only once the
// events are drained.
TEST_F(ManualDevice, QueueFullRefusalAndReleaseMakeRoom)
{
    m_Device->SetJobHandler(JT_CONNECT, [](CDevice &, DEVICE_JOB *) { return 0; });
    for (int i = 0; i < JOB_RING_SIZE; i++) {
        DEVICE_JOB job = MakeJob(JT_CONNECT);
        ASSERT_EQ(m_Device->PostJob(&job, 0), 0) << i;
    }
    // Run every job; their reports stay unreleased in the event ring, so the slots stay taken.
    while (m_Device->ProcessJobQueue() == CDevice::PASS_ITERATIONS) {
    }
    EXPECT_EQ(TargetToGUI_Count(), JOB_RING_SIZE);
    DEVICE_JOB more = MakeJob(JT_CONNECT);
    EXPECT_EQ(m_Device->PostJob(&more, 0), -1);
    // Nothing is run twice although the read index came round to taken slots.
    EXPECT_EQ(m_Device->ProcessJobQueue(), 0);

    // The listener is created after the jobs ran but before their reports are delivered, so it
    // still sees each of them.
    CRecordingListener counter;
    counter.CountOnly = true;
    EXPECT_EQ(DrainEvents(), JOB_RING_SIZE);
    EXPECT_EQ(counter.ReportedSerials.size(), size_t(JOB_RING_SIZE));
    // The refused record can be posted again as it is, because it carries no parameter that the
    // refusal could have freed.
    EXPECT_EQ(m_Device->PostJob(&more, 0), 0);
}

TEST(DeviceWait, ADefaultTimeOutIsTheTypesAndUsesTheReplaceableClock)
{
    // Static storage lets the clock function reach the counter without a capture, and the counter
    // is atomic because the device thread and the test both read the clock.
    static std::atomic<U64> s_Now{0};
    // Every reading moves time on by 1,000 ms: a 120,000 ms wait ends after ~120 readings.
    Clock_SetSource([]() -> U64 { return s_Now.fetch_add(1000); });
    CDeviceLogOn logOn;
    CRecordingListener listener;
    DrainEvents();
    CFakeProbe probe;
    // Holding the probe keeps the connect job inside its handler, so the wait below can end only
    // by timing out.
    probe.Hold();
    {
        DEVICE_OPTIONS options;
        options.Probe = &probe;
        CDevice device(options);
        device.SetJobHandler(JT_CONNECT, [](CDevice &d, DEVICE_JOB *) { return d.GetProbe()->Halt(); });
        DEVICE_JOB connect = MakeJob(JT_CONNECT);
        ASSERT_EQ(device.PostJob(&connect, 3), 0);
        ASSERT_TRUE(probe.WaitUntilBlocked());
        // The value is read after the job has blocked, so clock readings made while the device
        // started do not count towards the wait.
        const U64 before = s_Now.load();
        // A timeout of -1 takes the one from the job-type table, 120,000 ms for JT_CONNECT. The
        // upper bound of 125,000 ms leaves room for about five extra readings, since each one adds
        // 1,000 ms.
        EXPECT_EQ(device.WaitForJobCompletionOrTO(JT_CONNECT, false, -1), JOB_WAIT_TIMEOUT);
        const U64 waited = s_Now.load() - before;
        EXPECT_GE(waited, 120000u);
        EXPECT_LE(waited, 125000u);
        // The device thread is still inside the probe call and has to be let out before the device
        // is destroyed at the end of this block.
        probe.Release();
        DrainEvents();
        EXPECT_NE(std::find(listener.LogLines.begin(), listener.LogLines.end(),
                            "Timeout while waiting for Job JT_CONNECT"),
                  listener.LogLines.end());
    }
    // The clock source is process-wide, so later tests would run on the fake time if it were not
    // put back. By now the inner block has destroyed the device.
    Clock_SetSource(nullptr);
    DrainEvents();
}

// Two jobs of one type are told apart by their tickets. A successful wait returns the job's serial
// number, which can be 0, so the result must be compared with the ticket and not tested for being
// non-zero.
TEST(DeviceWait, ACallerWaitsForItsOwnJob)
{
    CFakeProbe probe;
    DrainEvents();
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    auto device = std::make_unique<CDevice>(options);
    // The second connect job blocks in the probe while the first goes through.
    device->SetJobHandler(
        JT_CONNECT, [](CDevice &d, DEVICE_JOB *job) { return job->Arg0 == 2 ? d.GetProbe()->Halt() : 0; });
    // The probe is held before anything is posted, otherwise the second job could slip through
    // before the test looks.
    probe.Hold();
    DEVICE_JOB first = MakeJob(JT_CONNECT, 1);
    DEVICE_JOB second = MakeJob(JT_CONNECT, 2);
    DEVICE_JOB_TICKET firstTicket;
    DEVICE_JOB_TICKET secondTicket;
    ASSERT_EQ(device->PostJob(&first, 3, &firstTicket), 0);
    ASSERT_EQ(device->PostJob(&second, 3, &secondTicket), 0);
    // Both jobs share queue 0, so once the second is blocked the first has already been run.
    ASSERT_TRUE(probe.WaitUntilBlocked());

    EXPECT_EQ(device->WaitForJob(firstTicket, false, 5000), static_cast<I64>(firstTicket.SerialNo));
    EXPECT_EQ(device->WaitForJob(secondTicket, false, 50), JOB_WAIT_TIMEOUT);
    // A wait by type that begins while the job runs waits for it too.
    EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_CONNECT, false, 50), JOB_WAIT_TIMEOUT);
    probe.Release();
    EXPECT_EQ(device->WaitForJob(secondTicket, true, 5000), static_cast<I64>(secondTicket.SerialNo));
    DrainEvents();
    device.reset();
}

// While connect blocks the device thread, a read and a reset are queued behind it. The reset then
// withdraws the read. Neither job has a result to hand over, so both waits return
// JOB_WAIT_NO_RESULT rather than a serial number or a timeout.
TEST(DeviceWait, AWithdrawnJobIsNotReportedAsCompleted)
{
    CFakeProbe probe;
    DrainEvents();
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    auto device = std::make_unique<CDevice>(options);
    device->SetJobHandler(JT_CONNECT, [](CDevice &d, DEVICE_JOB *) { return d.GetProbe()->Halt(); });
    device->SetJobHandler(JT_RESET, [](CDevice &, DEVICE_JOB *) { return -5; }); // an error: no report
    probe.Hold();
    DEVICE_JOB connect = MakeJob(JT_CONNECT);
    DEVICE_JOB read = MakeJob(JT_READ_MEM);
    DEVICE_JOB reset = MakeJob(JT_RESET);
    DEVICE_JOB_TICKET readTicket;
    DEVICE_JOB_TICKET resetTicket;
    ASSERT_EQ(device->PostJob(&connect, 3), 0);
    ASSERT_TRUE(probe.WaitUntilBlocked());
    ASSERT_EQ(device->PostJob(&read, 3, &readTicket), 0);
    ASSERT_EQ(device->PostJob(&reset, 3, &resetTicket), 0);
    probe.Release();
    // Waiting for the reset first makes sure that the withdrawal has happened before the read's
    // ticket is checked.
    EXPECT_EQ(device->WaitForJob(resetTicket, false, 5000), JOB_WAIT_NO_RESULT);
    EXPECT_EQ(device->WaitForJob(readTicket, false, 5000), JOB_WAIT_NO_RESULT);
    DrainEvents();
    device.reset();
}

// The device is destroyed while its thread sleeps, once unconnected and once connected. The
// session-end handler must run exactly once in the connected case and not at all in the other.
TEST(DeviceLife, DestroyingWakesTheThreadPromptly)
{
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        CFakeProbe probe;
        DEVICE_OPTIONS options;
        options.Probe = &probe;
        auto device = std::make_unique<CDevice>(options);
        std::atomic<int> sessionEnds{0};
        device->SetSessionEndHandler([&sessionEnds](CDevice &) { sessionEnds++; });
        device->SetConnected(connected);
        // A thread that has not started yet would not be asleep, and the wake-up would go
        // untested.
        ASSERT_TRUE(WaitUntil([&] { return device->isRunning(); }, 60000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // asleep on its wake-up event
        {
            // A missed wake-up would block for ever.
            telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "the device's end while asleep");
            // The watchdog lives only in this block, so its time limit covers the destruction and
            // nothing else.
            device.reset();
        }
        EXPECT_EQ(sessionEnds.load(), connected ? 1 : 0);
        DrainEvents();
    }
}

// The write blocks in queue 0 while reads fill the ring of queue 1. The resume still gets a slot
// because each queue has a ring of its own. After the release it runs ahead of the reads and
// withdraws them all, so the read handler is never entered.
TEST(DeviceQueues, FullQueueBehindABusyProbeThenRunControlWithdrawsTheReads)
{
    CDeviceLogOn logOn;
    CFakeProbe probe;
    DrainEvents();
    CRecordingListener listener;
    DeviceListeners_SetDataManager(&listener);
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    auto device = std::make_unique<CDevice>(options);
    std::atomic<int> reads{0};
    device->SetJobHandler(JT_READ_MEM, [&reads](CDevice &d, DEVICE_JOB *job) {
        reads++;
        return d.GetProbe()->ReadMem(job->Arg0, U32(job->Arg1), job->DynParam0, 0);
    });
    device->SetJobHandler(JT_WRITE_MEM, [](CDevice &d, DEVICE_JOB *job) {
        return d.GetProbe()->WriteMem(job->Arg0, U32(job->Arg1), job->DynParam0, 0);
    });
    device->SetJobHandler(JT_CONTINUE, [](CDevice &d, DEVICE_JOB *) { return d.GetProbe()->GoEx(0, 0); });

    // The device thread is held inside a probe call while the reads pile up.
    probe.Hold();
    DEVICE_JOB write = MakeJobWithParam(JT_WRITE_MEM, 4);
    write.Arg1 = 4;
    ASSERT_EQ(device->PostJob(&write, 3), 0);
    ASSERT_TRUE(probe.WaitUntilBlocked());
    for (int i = 0; i < JOB_RING_SIZE; i++) {
        DEVICE_JOB read = MakeJobWithParam(JT_READ_MEM, 4);
        read.Arg0 = 0x20000000 + U64(i) * 4;
        read.Arg1 = 4;
        ASSERT_EQ(device->PostJob(&read, 3), 0) << i;
    }
    DEVICE_JOB oneMore = MakeJobWithParam(JT_READ_MEM, 4);
    EXPECT_EQ(device->PostJob(&oneMore, 3), -1);
    // As with the other refusals, the parameter of the rejected job has been freed and its pointer
    // cleared.
    EXPECT_EQ(oneMore.DynParam0, nullptr);
    DEVICE_JOB_TICKET resumeTicket;
    DEVICE_JOB resume = MakeJob(JT_CONTINUE);
    ASSERT_EQ(device->PostJob(&resume, 3, &resumeTicket), 0);

    probe.Release();
    EXPECT_EQ(device->WaitForJob(resumeTicket, true, 10000), I64(resumeTicket.SerialNo));
    // The wait above covers only the resume. This one goes on until the withdrawn reads have left
    // the queue too, so the counts below are final.
    ASSERT_TRUE(WaitUntil([&] { return device->FindQueuedJob(JT_ANY, JOB_QUEUE_ALL, 0) < 0; }, 60000));
    DrainEvents();
    EXPECT_EQ(reads.load(), 0);
    EXPECT_EQ(listener.CountOf("ReadMem"), 0);
    EXPECT_EQ(listener.CountOf("WriteMemDone(0,4)"), 1);
    EXPECT_EQ(listener.CountOf("ResumeDone(0)"), 1);
    EXPECT_EQ(std::count(listener.LogLines.begin(), listener.LogLines.end(),
                         "Job JT_READ_MEM not scheduled. Queue is full."),
              1);
    // The queue is usable again.
    DEVICE_JOB again = MakeJobWithParam(JT_READ_MEM, 4);
    again.Arg1 = 4;
    DEVICE_JOB_TICKET againTicket;
    ASSERT_EQ(device->PostJob(&again, 3, &againTicket), 0);
    EXPECT_EQ(device->WaitForJob(againTicket, true, 10000), I64(againTicket.SerialNo));
    EXPECT_EQ(reads.load(), 1);
    DeviceListeners_SetDataManager(nullptr);
    device.reset();
    DrainEvents();
}

// Values set from another thread are stored and handed to the handler by the next pass. The second
// pass finds nothing left, so each value arrives once. The halt check runs in every pass, even
// without a job, hence 2.
TEST_F(ManualDevice, ConcurrencyDeferredNotificationsAreTakenOnceEach)
{
    std::vector<std::pair<int, U64>> taken;
    m_Device->SetDeferredHandler(
        [&taken](CDevice &, int kind, U64 value) { taken.emplace_back(kind, value); });
    int haltChecks = 0;
    m_Device->SetHaltCheckHandler([&haltChecks](CDevice &) { haltChecks++; });
    std::thread writer([this] {
        m_Device->SetDeferred(DEFERRED_RESET_DONE, RM_RESET_AND_RUN);
        m_Device->SetDeferred(DEFERRED_SEMIHOSTING_RESULT, 0); // 0 is a result, not "none"
        m_Device->SetDeferred(DEFERRED_KIND_COUNT, 1);         // ignored
    });
    // Joining before the first pass guarantees that both values are in place when it looks for
    // them.
    writer.join();
    EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
    EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
    EXPECT_EQ(taken, (std::vector<std::pair<int, U64>>{{DEFERRED_RESET_DONE, RM_RESET_AND_RUN},
                                                       {DEFERRED_SEMIHOSTING_RESULT, 0}}));
    EXPECT_EQ(haltChecks, 2);
}

// A null record gives 0, a record without a type gives -1, and a valid type in a record outside
// the rings gives -2.
TEST_F(ManualDevice, ValidationCodes)
{
    DEVICE_JOB local = MakeJob(0);
    EXPECT_EQ(m_Device->ValidateJob(nullptr), 0);
    EXPECT_EQ(m_Device->ValidateJob(&local), -1);
    local.JobType = JT_CONNECT;
    EXPECT_EQ(m_Device->ValidateJob(&local), -2); // not a slot of the rings
    // Releasing a record of the caller's own frees its parameters.
    ASSERT_EQ(CDevice::AllocJobParam(&local, 3, 100), 0);
    m_Device->ReleaseJob(&local);
    EXPECT_EQ(local.JobType, 0);
    EXPECT_EQ(local.DynParam3, nullptr);
}

// The handler posts while the pass is still running it, so posting must not wait for the pass to
// end. The new resume is picked up by the same pass, which therefore returns 2.
TEST_F(ManualDevice, AJobMayPostAnotherFromTheDeviceThread)
{
    m_Device->SetJobHandler(JT_SET_BP, [](CDevice &device, DEVICE_JOB *) {
        DEVICE_JOB resume{};
        resume.JobType = JT_CONTINUE;
        // PostJob's result becomes the breakpoint job's own return code, so a refused resume would
        // show up as a failed breakpoint.
        return device.PostJob(&resume, JOB_QUEUE_AUTO);
    });
    m_Device->SetJobHandler(JT_CONTINUE, [](CDevice &, DEVICE_JOB *) { return 0; });
    EXPECT_EQ(m_Device->SetBreakpointAsync(0x100, 1, 0), 0);
    EXPECT_EQ(m_Device->ProcessJobQueue(), 2);
    DrainEvents();
    EXPECT_EQ(m_Listener.Calls,
              (std::vector<std::string>{"SetBreakpointDone(256)", "BPStateChanged()", "ResumeDone(0)"}));
}

// Each refusal leaves its own log line and posts nothing. The valid command that follows lands in
// queue 0, the queue of its type.
TEST_F(ManualDevice, PostersRefuseMissingTexts)
{
    EXPECT_EQ(m_Device->SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, ""), -1);
    EXPECT_EQ(m_Device->GetDeviceInfoAsync(nullptr), -1);
    EXPECT_EQ(Logged(),
              (std::vector<std::string>{"Invalid configuration parameter string value",
                                        "Invalid device name supplied to function GetDeviceInfo."}));
    EXPECT_EQ(m_Device->ExecVortaCmdAsync("SetSpeed=4000", true), 0);
    int queue = -1;
    const int index = m_Device->FindQueuedJob(JT_EXEC_VORTA_CMD, JOB_QUEUE_ALL, 0, &queue);
    ASSERT_GE(index, 0);
    EXPECT_EQ(queue, 0);
}
