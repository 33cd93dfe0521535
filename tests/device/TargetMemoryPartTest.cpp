// The memory part on its own, without a device: everything it needs of the engine comes through
// its host and job-queue interfaces, so a recording host shows what it asks for and reports.

#include "RecordingJobQueue.h"
#include "common/FakeProbe.h"

#include "device/memory/TargetMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr U64 kPartRam = 0x20000000;
constexpr int kCoreSpeedQueue = 2;

class CRecordingMemoryHost final : public ITargetMemoryHost
{
public:
    bool Connected = true;
    bool HaltedForJobs = true;
    bool Running = false;
    U8 BackgroundAccess = 0;
    U32 AddrSize = 4;
    std::vector<std::string> Calls;
    CTrackedRecursiveMutex Lock;

    bool IsConnected() const override { return Connected; }
    bool IsHaltedForJobs() const override { return HaltedForJobs; }
    bool IsStopped() const override { return HaltedForJobs; }
    bool IsRunning() const override { return Running; }
    bool IsHaltUnderEvaluation() const override { return false; }
    bool IsDeviceThread() const override { return false; }
    bool IsTargetHalted() override { return HaltedForJobs; }
    U8 GetHWCapability(int) const override { return BackgroundAccess; }
    U32 GetCoreAddrSize() const override { return AddrSize; }
    void SwapForTargetEndianness(U32, U8 *, U8 *) const override {}
    CTrackedRecursiveMutex &GetGlobalLock() override { return Lock; }
    void OnInvalidHaltStatus() override { Calls.push_back("InvalidHaltStatus"); }
    void ReportResumedByDownload() override { Calls.push_back("ResumedByDownload"); }
    void ShowProgressText(const char *text) override { Calls.push_back(std::string("Progress ") + text); }
    void StartProgress(int minimum, int maximum) override
    {
        Calls.push_back("Start " + std::to_string(minimum) + ".." + std::to_string(maximum));
    }
    void SetProgressValue(int value) override { Calls.push_back("Value " + std::to_string(value)); }
    void EndProgress() override { Calls.push_back("End"); }
};

std::vector<U8> CountingBytes(U32 count, U8 first)
{
    std::vector<U8> bytes(count);
    for (U32 i = 0; i < count; i++)
        bytes[i] = U8(first + i);
    return bytes;
}

class TargetMemoryPart : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    CRecordingMemoryHost m_Host;
    CRecordingJobQueue m_Jobs;
    CTargetMemory m_Memory{m_Host, m_Jobs, &m_Probe};

    void SetUp() override
    {
        m_Probe.SetHalted(1);
        m_Probe.SetMemory(kPartRam, CountingBytes(64, 0x10));
        m_Memory.SetStartupComplete(true);
        m_Memory.InstallJobHandlers();
    }
};

} // namespace

// The part fills exactly the memory job slots, and each poster queues its job on the queue asked
// for, with the ticket filled, and the handler runs it against the probe.
TEST_F(TargetMemoryPart, PostsItsJobsThroughTheQueueAndRunsThemInItsHandlers)
{
    std::set<int> types;
    for (const auto &[type, handler] : m_Jobs.Handlers)
        types.insert(type);
    EXPECT_EQ(types, (std::set<int>{JT_READ_MEM, JT_WRITE_MEM, JT_WRITE_MEM_MULTIPLE, JT_END_DOWNLOAD,
                                    JT_ERASE_CHIP}));

    ASSERT_EQ(m_Memory.ReadMemAsync(kPartRam + 4, 8, 0, 0, 0, "", kCoreSpeedQueue), 0);
    const std::vector<U8> written = CountingBytes(4, 0xA0);
    ASSERT_EQ(m_Memory.WriteMemAsync(kPartRam + 32, 4, written.data(), 0, 0, 0, nullptr), 0);
    DEVICE_JOB_TICKET ticket;
    ASSERT_EQ(m_Memory.EndDownloadAsync("prog.elf", 1, &ticket), 0);
    EXPECT_EQ(ticket.SerialNo, 3u);
    ASSERT_EQ(m_Jobs.Queued.size(), 3u);
    EXPECT_EQ(m_Jobs.Queued[0].Queue, int(kCoreSpeedQueue));
    EXPECT_EQ(m_Jobs.Queued[1].Queue, int(JOB_QUEUE_AUTO));
    EXPECT_STREQ(Job_Text(&m_Jobs.Queued[2].Job, 0), "prog.elf");

    EXPECT_EQ(m_Jobs.Run(0), 8);
    EXPECT_EQ(std::vector<U8>(m_Jobs.Queued[0].Job.DynParam0, m_Jobs.Queued[0].Job.DynParam0 + 8),
              CountingBytes(8, 0x14));
    EXPECT_EQ(m_Jobs.Run(1), 4);
    EXPECT_EQ(m_Probe.GetMemory(kPartRam + 32, 4), written);
}

// What the part cannot decide itself it asks the host, and what the device must know it tells the
// host: permission, the progress display, and a target left running by a download.
TEST_F(TargetMemoryPart, AsksAndTellsTheHost)
{
    struct Case
    {
        const char *Name;
        bool Connected;
        bool Halted;
        U8 BackgroundAccess;
        U32 Flags;
        bool Allowed;
    };
    const Case cases[] = {
        {"halted", true, true, 0, 0, true},
        {"not connected", false, true, 0, 0, false},
        {"running without background access", true, false, 0, 0, false},
        {"running with background access", true, false, 1, 0, true},
        {"running, the access halts", true, false, 0, MEMACC_HALT, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Host.Connected = c.Connected;
        m_Host.HaltedForJobs = c.Halted;
        m_Host.BackgroundAccess = c.BackgroundAccess;
        EXPECT_EQ(m_Memory.IsMemAccessAllowed(c.Flags), c.Allowed);
    }
    m_Host.Connected = true;
    m_Host.HaltedForJobs = true;

    // A chunked read above the progress threshold shows its progress through the host.
    std::vector<U8> data(8000), status(8000);
    m_Memory.ReadMemChunkWise(kPartRam, 8000, 4000, 0, 0, nullptr, data.data(), status.data());
    ASSERT_GE(m_Host.Calls.size(), 4u);
    EXPECT_EQ(m_Host.Calls[0].rfind("Progress ", 0), 0u);
    EXPECT_EQ(m_Host.Calls[1], "Start 0..1");
    EXPECT_EQ(m_Host.Calls.back(), "End");

    // The download bracket calls the breakpoint hooks, and a target that runs after it is reported.
    int clears = 0, restores = 0;
    m_Memory.SetDownloadBreakpointHooks([&] { clears++; }, [&] { restores++; });
    m_Host.Calls.clear();
    m_Probe.SetHalted(0);
    EXPECT_EQ(m_Memory.BeginDownload(), 0);
    EXPECT_EQ(m_Memory.EndDownload(false), 0);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(m_Host.Calls.back(), "ResumedByDownload");
    EXPECT_EQ(m_Memory.GetLastDownloadError(), 0);
    m_Probe.SetHalted(-1);
    m_Memory.EndDownload(false);
    EXPECT_EQ(m_Host.Calls.back(), "InvalidHaltStatus");
}
