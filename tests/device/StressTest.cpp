// Four posting threads, the device thread and a GUI consumer at once: every accepted job
// runs at most once (jobs of queue 0 and protected reads exactly once) and is reported at
// most once, and only after it ran.

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"
#include "common/TestTimeScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kPosters = 4;
constexpr int kJobsPerPoster = 10000;
// Doubles as the exclusive upper bound of a serial, so that a serial can index the count arrays
// directly: 4 x 10,000 accepted jobs must carry the serials 0 to 39,999. A refused post must not
// use up a serial, or the range checks below fail.
constexpr int kMaxSerials = kPosters * kJobsPerPoster;

struct Posted
{
    DEVICE_JOB_TICKET Ticket;
    bool Protected;
};

// Runs per serial, added to by the handler and read by the test body. It lives outside the test
// because the handler is a plain function, and is set back to zero at the start so that a repeated
// run begins clean.
std::atomic<int> s_Processed[kMaxSerials];

int CountRun(CDevice &, DEVICE_JOB *job)
{
    // A serial out of range must not write past the array here; the test body reports it later
    // from the ticket.
    if (job->SerialNo < U64(kMaxSerials))
        s_Processed[job->SerialNo]++;
    return job->JobType == JT_READ_MEM ? 4 : 0;
}

// The mix per 20 jobs: 1 continue, 3 writes, 2 speed measurements, 3 register reads, 2
// breakpoints, 1 protected read and 8 plain reads (cases 12 to 19).
DEVICE_JOB MakeMixedJob(int i, bool *isProtected)
{
    DEVICE_JOB job{};
    *isProtected = false;
    switch (i % 20) {
    case 0:
        job.JobType = JT_CONTINUE;
        break;
    case 1:
    case 2:
    case 3:
        job.JobType = JT_WRITE_MEM;
        CDevice::AllocJobParam(&job, 0, 16);
        job.Arg1 = 16;
        break;
    case 4:
    case 5:
        job.JobType = JT_MEASURE_CORE_SPEED;
        break;
    case 6:
    case 7:
    case 8:
        job.JobType = JT_READ_REGS;
        CDevice::AllocJobParam(&job, 0, 8);
        CDevice::AllocJobParam(&job, 1, 16);
        job.Arg0 = 2;
        break;
    case 9:
    case 10:
        job.JobType = JT_SET_BP;
        break;
    case 11:
        job.JobType = JT_READ_MEM;
        job.Flags = JOB_FLAG_NOT_WITHDRAWABLE;
        *isProtected = true;
        break;
    default:
        job.JobType = JT_READ_MEM;
        CDevice::AllocJobParam(&job, 0, 4);
        job.Arg1 = 4;
        break;
    }
    return job;
}

} // namespace

TEST(DeviceStressConcurrency, PostingThreadsDeviceThreadAndGuiConsumer)
{
    for (auto &count : s_Processed)
        count.store(0);
    DrainEvents();
    CQtMessageCapture quiet; // a full event ring warns; that is allowed here
    CFakeProbe probe;
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    auto device = std::make_unique<CDevice>(options);
    for (int type : {JT_CONTINUE, JT_WRITE_MEM, JT_MEASURE_CORE_SPEED, JT_READ_REGS, JT_SET_BP, JT_READ_MEM})
        ASSERT_TRUE(device->SetJobHandler(type, CountRun));

    CRecordingListener listener;
    listener.CountOnly = true;
    DeviceListeners_SetDataManager(&listener);
    CDeviceEventWorker worker;

    // Sized before the threads start, so each poster appends to a list of its own without a lock
    // and the outer vector never moves under it.
    std::vector<std::vector<Posted>> posted(kPosters);
    std::atomic<int> postersDone{0};
    std::atomic<bool> gaveUp{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; p++) {
        posters.emplace_back([&, p] {
            const auto deadline = telvo_test::ScaledDeadline(std::chrono::seconds(60));
            for (int i = 0; i < kJobsPerPoster && !gaveUp; i++) {
                bool isProtected;
                for (;;) {
                    // Built again for every attempt, parameters included, so a retry never reuses
                    // a job already handed to PostJob. Adding p shifts the mix: poster 0 starts
                    // with a continue, poster 3 with a write.
                    DEVICE_JOB job = MakeMixedJob(i + p, &isProtected);
                    Posted entry{};
                    entry.Protected = isProtected;
                    if (device->PostJob(&job, JOB_QUEUE_AUTO, &entry.Ticket) == 0) {
                        posted[p].push_back(entry);
                        break;
                    }
                    if (std::chrono::steady_clock::now() > deadline) {
                        gaveUp = true;
                        break;
                    }
                    std::this_thread::yield(); // the queue is full: let the consumer catch up
                }
            }
            postersDone++;
        });
    }

    // The GUI thread: drains events (releasing job slots) while the posters run.
    const bool postersFinished = WaitUntil(
        [&] {
            // Has to run while the posters do: undrained events keep job slots taken, and the
            // posters would spin on a full queue until their deadline.
            worker.DispatchBurst(100);
            return postersDone.load() == kPosters;
        },
        120000);
    // Joined before any assertion can leave the test, since destroying a joinable std::thread ends
    // the process.
    for (std::thread &t : posters)
        t.join();
    ASSERT_TRUE(postersFinished);
    ASSERT_FALSE(gaveUp.load());

    std::vector<Posted> all;
    for (const auto &list : posted)
        all.insert(all.end(), list.begin(), list.end());
    ASSERT_EQ(all.size(), size_t(kMaxSerials));
    for (const Posted &entry : all) {
        const I64 result = device->WaitForJob(entry.Ticket, true, 10000);
        ASSERT_NE(result, JOB_WAIT_TIMEOUT);
        // Read after the wait: a job that ran must answer with its own serial, while one withdrawn
        // before it ran may answer otherwise.
        if (s_Processed[entry.Ticket.SerialNo].load() == 1) {
            EXPECT_EQ(result, I64(entry.Ticket.SerialNo));
        }
    }
    // Both conditions are needed: an event still in the ring would leave its report uncounted
    // below.
    ASSERT_TRUE(WaitUntil([&] { return worker.DispatchBurst(100) == 0 && TargetToGUI_Count() == 0; }, 60000));

    std::vector<int> reported(kMaxSerials, 0);
    for (U64 serial : listener.ReportedSerials) {
        ASSERT_LT(serial, U64(kMaxSerials));
        reported[serial]++;
    }
    std::vector<bool> seen(kMaxSerials, false);
    int ran = 0;
    for (const Posted &entry : all) {
        const U64 serial = entry.Ticket.SerialNo;
        ASSERT_LT(serial, U64(kMaxSerials));
        EXPECT_FALSE(seen[serial]) << "serial given twice: " << serial;
        seen[serial] = true;
        const int processed = s_Processed[serial].load();
        EXPECT_LE(processed, 1) << serial;
        if (entry.Ticket.Queue == 0 || entry.Protected) {
            EXPECT_EQ(processed, 1) << serial << " type " << entry.Ticket.JobType;
        }
        // One comparison covers two rules: with 0 runs any report fails, with 1 run a second
        // report fails.
        EXPECT_LE(reported[serial], processed) << serial;
        ran += processed;
    }
    // The upper bounds alone would also hold if nearly all jobs were withdrawn, so more than
    // 10,000 must really have run.
    EXPECT_GT(ran, kMaxSerials / 4);

    // The listener is a local, so it is taken out before it goes away; events left over from the
    // device's end are drained last, for the next test.
    DeviceListeners_SetDataManager(nullptr);
    device.reset();
    DrainEvents();
}
