// The parts the device holds by value (the breakpoint lists, the data streams, target memory, the
// registers, halt handling) under three threads at once: a poster queues their jobs, the device thread runs
// them, a reader takes their state and snapshots and reads memory directly, and the GUI thread delivers the
// reports, calls a stream operation directly under the global lock, swaps the core information
// the registers part holds and switches semihosting, as its handler does, on and off. Run under the thread
// sanitizer, this finds a part state touched without its lock.

#include "DeviceTestHelpers.h"
#include "common/DeviceTestSupport.h"
#include "common/StubProbe.h"
#include "common/TestTimeScale.h"

#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/probe/Probe.h"
#include "platform/core/common/core_plugin_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr U64 kBase = 0x20000000;
constexpr U64 kMemoryBase = 0x20010000;
constexpr U32 kMemoryBytes = 64;
constexpr U32 kStreamFlags = MEMACC_ALLOW_EARLY | MEMACC_BYTE_STREAM;
constexpr int kAddresses = 300;
constexpr int kWaitMs = 60000;
constexpr U32 kCoreAddrSize = 4;

// A probe that keeps breakpoints in a table and takes a power-trace setup; the device thread and a
// direct caller holding the global lock reach it, so its own table has a lock of its own.
class CPartsProbe final : public CStubProbe
{
public:
    int SetBreakpoint(U64 address, U32) override
    {
        std::lock_guard lock(m_Mutex);
        m_Breakpoints[address] = m_NextHandle;
        return m_NextHandle++;
    }
    int FindBreakpoint(U64 address) override
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Breakpoints.find(address);
        return it == m_Breakpoints.end() ? 0 : it->second;
    }
    int ClearBreakpoint(U32 handle) override
    {
        std::lock_guard lock(m_Mutex);
        for (auto it = m_Breakpoints.begin(); it != m_Breakpoints.end();)
            it = handle == PROBE_HANDLE_ALL || U32(it->second) == handle ? m_Breakpoints.erase(it) : ++it;
        return 0;
    }
    int PowerTraceControl(U32 cmd, void *in, void *out) override
    {
        enum : U32
        {
            SETUP = 0,
            CAPS = 4,
        };
        if (cmd == CAPS && out) {
            U32 *caps = static_cast<U32 *>(out);
            caps[1] = 1; // channel 0
            caps[2] = 0;
        }
        if (cmd == SETUP && in)
            return int(static_cast<const U32 *>(in)[2]); // the frequency asked for
        return 0;
    }
    int StraceConfig(const char *) override { return 0; }
    int ReadMemStream(U64 address, U32 byteCount, void *data, U32, const char *, bool) override
    {
        std::lock_guard lock(m_Mutex);
        for (U32 i = 0; i < byteCount; i++)
            static_cast<U8 *>(data)[i] = m_Memory[address + i];
        return int(byteCount);
    }
    int WriteMemStream(U64 address, U32 byteCount, const void *data, U32, const char *, bool) override
    {
        std::lock_guard lock(m_Mutex);
        for (U32 i = 0; i < byteCount; i++)
            m_Memory[address + i] = static_cast<const U8 *>(data)[i];
        return int(byteCount);
    }
    U32 Word(U64 address)
    {
        std::lock_guard lock(m_Mutex);
        U32 value = 0;
        for (U32 i = 0; i < 4; i++)
            value |= U32(m_Memory[address + i]) << (8 * i);
        return value;
    }
    std::set<U64> Addresses()
    {
        std::lock_guard lock(m_Mutex);
        std::set<U64> addresses;
        for (const auto &[address, handle] : m_Breakpoints)
            addresses.insert(address);
        return addresses;
    }

private:
    std::mutex m_Mutex;
    std::map<U64, int> m_Breakpoints;
    std::map<U64, U8> m_Memory;
    int m_NextHandle = 1;
};

// Posts until the queue takes the job (a full queue empties as the GUI thread reports).
bool PostUntilTaken(const std::function<int()> &post)
{
    const auto deadline = telvo_test::ScaledDeadline(std::chrono::milliseconds(kWaitMs));
    while (post() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(DevicePartsConcurrency, PartJobsBesideReadersAndDirectCalls)
{
    DrainEvents();
    CQtMessageCapture quiet;
    CPartsProbe probe;
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    auto device = std::make_unique<CDevice>(options);
    device->SetConnected(true);
    device->SetRunning(false);
    device->SetStopped(true);
    device->SetHalted(true);
    device->SetStartupComplete(true);

    // What the lists must hold at the end, worked out here: every address set, less every third.
    std::set<U64> expected;
    std::atomic<bool> posterDone{false};
    std::atomic<bool> posterFailed{false};
    std::thread poster([&] {
        for (int i = 0; i < kAddresses && !posterFailed; i++) {
            const U64 address = kBase + 4 * U64(i);
            bool taken =
                PostUntilTaken([&] { return device->SetBreakpointAsync(address, BP_STATE_ON, BP_TYPE_ANY); });
            if (i % 3 == 0)
                taken = taken && PostUntilTaken([&] { return device->ClearBreakpointAsync(address); });
            if (i % 25 == 0) {
                // Word i / 25 of the RAM gets i (little-endian, as the stub stores it).
                const U32 value = U32(i);
                taken = taken && PostUntilTaken([&] {
                            return device->WriteMemAsync(kMemoryBase + 4 * U64(i / 25), 4,
                                                         reinterpret_cast<const U8 *>(&value), 0, 0,
                                                         kStreamFlags, nullptr);
                        });
            }
            if (i % 25 == 0)
                taken = taken &&
                        PostUntilTaken([&] { return device->GetStreams().StartPowerTraceAsync(1000); }) &&
                        PostUntilTaken([&] { return device->GetStreams().FlushPowerTraceAsync(); });
            if (!taken)
                posterFailed = true;
        }
        posterDone = true;
    });
    for (int i = 0; i < kAddresses; i++)
        if (i % 3 != 0)
            expected.insert(kBase + 4 * U64(i));

    std::atomic<int> snapshots{0};
    std::thread reader([&] {
        while (!posterDone.load() || snapshots.load() < 100) {
            const std::vector<BP> all = device->GetBreakpointLists().BpListGetAll();
            EXPECT_LE(all.size(), size_t(BP_LIST_SIZE));
            (void)device->IsPowerTraceActive();
            (void)device->GetPowerTraceTimeUnit();
            (void)device->IsSimpleTraceStarted();
            (void)device->GetHWCapability(HW_CAP_TRACE_OTHER);
            // A direct read takes the global lock itself, beside the device thread's memory jobs.
            U8 data[kMemoryBytes];
            U8 status[kMemoryBytes];
            EXPECT_EQ(device->ReadMem(kMemoryBase, kMemoryBytes, 0, 0, kStreamFlags, nullptr, data, status),
                      int(kMemoryBytes));
            (void)device->GetLastDownloadError();
            (void)device->IsStartupComplete();
            // The core information the GUI thread swaps: either whole, never torn.
            const U32 addrSize = device->GetCoreAddrSize();
            EXPECT_TRUE(addrSize == 0 || addrSize == kCoreAddrSize) << addrSize;
            const int pcIndex = device->GetRegisters().PCProbeIndex();
            EXPECT_TRUE(pcIndex == -1 || pcIndex == kPcIndex) << pcIndex;
            (void)device->IsSemihostingActive();
            (void)device->GetLastHaltReason();
            snapshots++;
            std::this_thread::yield();
        }
    });

    // The GUI thread: reports delivered (slots released), a direct stream call now and then, and the
    // registers part's core information set and taken off.
    CORE_STATIC_INFO coreInfo{};
    coreInfo.AddrSize = kCoreAddrSize;
    int directCalls = 0;
    const bool posted = WaitUntil(
        [&] {
            DrainEvents();
            if (directCalls < 50) {
                std::lock_guard lock(device->GetGlobalLock());
                device->ApplySimpleInstTraceConfig();
                const bool set = directCalls % 2 == 0;
                device->SetCoreApiOverride(nullptr, set ? &coreInfo : nullptr);
                device->SetCoreRegIndexes(set ? kPcIndex : -1, set ? kSpIndex : -1);
                device->SetSemihostingActive(set);
                directCalls++;
            }
            return posterDone.load();
        },
        kWaitMs);
    poster.join();
    ASSERT_TRUE(posted);
    ASSERT_FALSE(posterFailed.load());

    // A last clear of an address never set, behind every breakpoint job of its queue.
    DEVICE_JOB last{};
    last.JobType = JT_CLEAR_BP;
    last.Arg0 = kBase - 4;
    DEVICE_JOB_TICKET ticket;
    ASSERT_TRUE(PostUntilTaken([&] { return device->PostJob(&last, JOB_QUEUE_AUTO, &ticket); }));
    EXPECT_GE(device->WaitForJob(ticket, false, kWaitMs), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            DrainEvents();
            return device->IsJobSettled(ticket);
        },
        kWaitMs));
    reader.join();

    std::set<U64> listed;
    for (const BP &entry : device->GetBreakpointLists().BpListGetAll())
        listed.insert(entry.Address);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(probe.Addresses(), expected);
    EXPECT_TRUE(device->IsPowerTraceActive());
    for (int i = 0; i < kAddresses; i += 25)
        EXPECT_EQ(probe.Word(kMemoryBase + 4 * U64(i / 25)), U32(i)) << "word " << i / 25;
    EXPECT_GT(snapshots.load(), 0);

    device->SetCoreApiOverride(nullptr, nullptr);
    device->SetSemihostingActive(false);
    device.reset();
    DrainEvents();
}
