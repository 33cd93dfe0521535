// Target memory access against a scripted probe: the probe call chosen per request, byte
// order, validation messages, chunks and item fallback, the halt around an access, the
// download bracket and the memory jobs; and a stress test of synchronous reads on another
// thread beside the device thread's halt detection.

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/probe/DeviceConfig.h"
#include "platform/core/common/core_plugin_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr U64 kRam = 0x20000000;

// A device without its thread: connected, halted as the GUI side sees it, start-up complete.
class TargetMemory : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CFakeProbe m_Probe;
    CORE_STATIC_INFO m_Info{};
    std::unique_ptr<CDevice> m_Device;
    CRecordingListener m_Listener;

    void SetUp() override
    {
        m_Info.AddrSize = 4;
        m_Info.InstAlign = 2;
        m_Device = MakeHaltedDevice(&m_Probe, &m_Info);
        DeviceListeners_SetDataManager(&m_Listener);
        m_Probe.SetMemory(kRam, Pattern(0x100));
    }
    void TearDown() override
    {
        m_Device.reset();
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    std::vector<std::string> Logs()
    {
        DrainEvents();
        return m_Listener.LogLines;
    }
    bool Logged(const std::string &text)
    {
        const auto lines = Logs();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    int Read(U64 address, U32 count, U32 flags, const char *zone = nullptr, I8 aw = 0,
             std::vector<U8> *data = nullptr, std::vector<U8> *status = nullptr)
    {
        std::vector<U8> d(count ? count : 1), s(count ? count : 1, 7);
        const int result = m_Device->ReadMem(address, count, 0, aw, flags, zone, d.data(), s.data());
        if (data)
            *data = d;
        if (status)
            *status = s;
        return result;
    }
};

} // namespace

// The probe call per request: unit calls only for single aligned items outside byte-stream mode,
// zones only where the library has zoned forms, the 64-bit forms with the full address on wide cores.
TEST_F(TargetMemory, ChoosesProbeCallBySizeAlignmentZoneAndAddressSize)
{
    struct Case
    {
        U32 AddrSize;
        U64 Address;
        U32 Count;
        U32 Flags;
        const char *Zone;
        const char *Op;
        bool Wide;
    };
    const U64 high = 0x100000000ull + kRam; // above 4 GiB: only a wide core reaches it
    m_Probe.SetMemory(high, Pattern(0x10));
    const Case cases[] = {
        {4, kRam, 4, MEMACC_ALLOW_EARLY, nullptr, "ReadU32", false},
        {4, kRam + 2, 4, MEMACC_ALLOW_EARLY, nullptr, "ReadStream", false},
        {4, kRam, 4, MEMACC_BYTE_STREAM, nullptr, "ReadStream", false},
        {4, kRam, 1, 0, nullptr, "ReadU8", false},
        {4, kRam, 1, 0, "Flash", "ReadStream", false},
        {4, kRam, 2, 0, "Flash", "ReadU16", false},
        {4, kRam, 8, 0, nullptr, "ReadU64", false},
        {4, kRam, 8, 0, "Flash", "ReadStream", false},
        {4, kRam, 16, 0, nullptr, "ReadStream", false},
        {8, high, 4, 0, nullptr, "ReadU32", true},
        {8, high + 1, 3, 0, nullptr, "ReadStream", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Op) + " at " + std::to_string(c.Address) + " n " +
                     std::to_string(c.Count));
        m_Info.AddrSize = c.AddrSize;
        m_Probe.ClearMemCalls();
        EXPECT_EQ(Read(c.Address, c.Count, c.Flags, c.Zone, 2), static_cast<int>(c.Count));
        const auto calls = m_Probe.MemCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Op, c.Op);
        EXPECT_EQ(calls[0].Address, c.Address);
        EXPECT_EQ(calls[0].Wide, c.Wide);
        EXPECT_EQ(calls[0].Zone, c.Zone ? c.Zone : "");
        if (calls[0].Op == "ReadStream") {
            EXPECT_EQ(calls[0].AccessWidth, 2u);
        }
    }
}

// A byte write on a 64-bit core goes to the full address, not its low 32 bits.
TEST_F(TargetMemory, WritesUseFullAddressOnWideCoresIncludingSingleBytes)
{
    m_Info.AddrSize = 8;
    const U64 high = 0x100000000ull + kRam;
    m_Probe.SetMemory(high, std::vector<U8>(8, 0));
    const U8 byte = 0xA5;
    EXPECT_EQ(m_Device->WriteMem(high, 1, 0, 0, MEMACC_ALLOW_EARLY, nullptr, &byte), 1);
    auto calls = m_Probe.MemCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Op, "WriteU8");
    EXPECT_EQ(calls[0].Address, high);
    EXPECT_TRUE(calls[0].Wide);
    EXPECT_EQ(m_Probe.GetMemory(high, 1)[0], 0xA5);
    EXPECT_EQ(m_Probe.GetMemory(kRam, 1)[0], 0x00); // the low 32 bits were not written

    const U8 word[4] = {1, 2, 3, 4};
    m_Probe.ClearMemCalls();
    EXPECT_EQ(m_Device->WriteMem(high + 4, 4, 0, 0, 0, nullptr, word), 4);
    calls = m_Probe.MemCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Op, "WriteU32");
    EXPECT_EQ(m_Probe.GetMemory(high + 4, 4), std::vector<U8>({1, 2, 3, 4}));
}

// Big-endian data: unit values are reversed, byte streams are not; the caller's buffer of a
// unit write is left as given.
TEST_F(TargetMemory, BigEndianSwapsUnitTransfersOnly)
{
    DevConfig_Get()->Endian = 1;
    m_Device->UpdateEndianess();
    ASSERT_EQ(m_Device->GetDataEndian(), 1);
    m_Probe.SetMemory(kRam, {0x12, 0x34});
    std::vector<U8> data;
    EXPECT_EQ(Read(kRam, 2, 0, nullptr, 0, &data), 2);
    EXPECT_EQ(data, std::vector<U8>({0x34, 0x12}));
    EXPECT_EQ(Read(kRam, 2, MEMACC_BYTE_STREAM, nullptr, 0, &data), 2);
    EXPECT_EQ(data, std::vector<U8>({0x12, 0x34}));

    const U8 value[2] = {0xAB, 0xCD};
    EXPECT_EQ(m_Device->WriteMem(kRam, 2, 0, 0, 0, nullptr, value), 2);
    EXPECT_EQ(value[0], 0xAB);
    EXPECT_EQ(m_Probe.GetMemory(kRam, 2), std::vector<U8>({0xCD, 0xAB}));
    DevConfig_Get()->Endian = 0;
    m_Device->UpdateEndianess();
}

TEST_F(TargetMemory, ValidationRefusesWithTheMessages)
{
    // The last bytes of a 32-bit space.
    EXPECT_EQ(Read(0xFFFFFFFE, 4, 0), 0);
    EXPECT_TRUE(Logged("ReadMem: attempting to access 4 bytes at invalid address FFFFFFFE"));
    m_Probe.SetMemory(0xFFFFFFFE, {1, 2});
    EXPECT_EQ(Read(0xFFFFFFFE, 2, 0), 2);

    // Before start-up completion, even on a halted target, unless the caller allows it.
    m_Device->SetStartupComplete(false);
    EXPECT_EQ(Read(kRam, 4, 0), 0);
    EXPECT_TRUE(
        Logged("ReadMem: cannot access memory 20000000, 4 before startup completion or while target is "
               "running"));
    EXPECT_EQ(Read(kRam, 4, MEMACC_ALLOW_EARLY), 4);
    m_Device->SetStartupComplete(true);

    const U8 byte = 0;
    EXPECT_EQ(m_Device->WriteMem(kRam, 0, 0, 0, 0, nullptr, &byte), -1); // zero bytes: a failure
    EXPECT_TRUE(Logged("WriteMem: byte count is 0"));
    U8 data[4];
    EXPECT_EQ(m_Device->ReadMem(kRam, 4, 0, 0, 0, nullptr, data, nullptr), 0);
    EXPECT_EQ(m_Device->ValidateMemoryAccessParams(true, kRam, 4, 0, 0, data, nullptr), -1);
    EXPECT_TRUE(Logged("ReadMem: invalid status buffer"));
    m_Info.AddrSize = 8;
    EXPECT_EQ(m_Device->ValidateMemoryAccessParams(true, 0xFFFFFFFFFFFFFFF0ull, 32, 0, 0, data, data), -1);
    EXPECT_TRUE(Logged("ReadMem: attempting to access 32 bytes at invalid address FFFFFFFFFFFFFFF0"));
    EXPECT_EQ(m_Device->ValidateMemoryAccessParams(true, 0xFFFFFFFFFFFFFFF0ull, 16, 0, 0, data, data), 0);

    m_Device->SetConnected(false);
    EXPECT_EQ(Read(kRam, 4, 0), 0);
    EXPECT_TRUE(Logged("ReadMem: not connected to target"));
}

// A running target without background access: refused without MEMACC_HALT; with it the target is
// halted, read and resumed, and the device's own halt state is not touched.
TEST_F(TargetMemory, HaltAroundAccessOnRunningTarget)
{
    m_Device->UpdateHWCapabilityFlags(); // the scripted probe offers no background access
    ASSERT_FALSE(m_Device->IsBgMemAccessAvailable());
    EXPECT_EQ(m_Device->GetDefaultMemAccessFlags(), 0x1Bu);
    EXPECT_EQ(m_Device->GetSymbolMemAccessFlags(true), 0x1Cu);
    m_Device->SetStopped(false);
    m_Device->SetRunning(true);
    m_Probe.SetHalted(0);
    m_Probe.SetHaltStops(true);
    m_Probe.SetHaltedAfterGo(0);

    EXPECT_EQ(Read(kRam, 4, 0), 0);
    EXPECT_EQ(m_Probe.HaltCalls(), 0);

    std::vector<U8> data;
    EXPECT_EQ(Read(kRam, 16, MEMACC_HALT, nullptr, 0, &data), 16);
    EXPECT_EQ(data, Pattern(16));
    EXPECT_EQ(m_Probe.HaltCalls(), 1);
    EXPECT_EQ(m_Probe.GoCalls(), 1);
    EXPECT_FALSE(m_Device->IsHalted());
    EXPECT_FALSE(m_Device->IsStopped());

    // A target that already stopped by itself is neither halted again nor resumed.
    m_Probe.SetHalted(1);
    EXPECT_EQ(Read(kRam, 16, MEMACC_HALT), 16);
    EXPECT_EQ(m_Probe.HaltCalls(), 1);
    EXPECT_EQ(m_Probe.GoCalls(), 1);
}

TEST_F(TargetMemory, FailedReadsLeaveZeroesAndStatusOneAndChunksFallBackItemWise)
{
    // 0x20000100 onwards is not readable; 0x20000200.. is again.
    m_Probe.SetMemory(kRam + 0x200, Pattern(0x10, 0x80));
    std::vector<U8> data, status;
    EXPECT_EQ(Read(kRam + 0x100, 16, 0, nullptr, 0, &data, &status), 0);
    EXPECT_EQ(status, std::vector<U8>(16, 1));
    EXPECT_EQ(data, std::vector<U8>(16, 0));

    // A range across the hole: the stream stops at the hole; the chunks after it are read.
    const U32 count = 0x210;
    std::vector<U8> d(count, 0xEE), s(count, 7);
    const int read =
        m_Device->ReadMem(kRam, count, 0x100, 0, MEMACC_ITEM_FALLBACK, nullptr, d.data(), s.data());
    EXPECT_EQ(read, 0x110);
    for (U32 i = 0; i < count; i++) {
        const bool readable = i < 0x100 || i >= 0x200;
        ASSERT_EQ(s[i], readable ? 0 : 1) << i;
        if (!readable) {
            ASSERT_EQ(d[i], 0) << i;
        }
    }
    EXPECT_EQ(d[0x200], 0x80);

    // Item-wise over a partial last item reads nothing past the range.
    m_Probe.ClearMemCalls();
    std::vector<U8> d2(6), s2(6);
    EXPECT_EQ(m_Device->ReadMemItemWise(kRam, 6, 4, 0, nullptr, d2.data(), s2.data()), 6);
    const auto calls = m_Probe.MemCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].Address + calls[1].Size, kRam + 6);
}

TEST_F(TargetMemory, ChunkWiseReadShowsProgressAndEndsIt)
{
    m_Probe.SetMemory(kRam, std::vector<U8>(10000, 0x5A));
    m_Probe.ClearMemCalls();
    std::vector<U8> d(10000), s(10000);
    EXPECT_EQ(m_Device->ReadMemChunkWise(kRam, 10000, 1000, 0, 0, nullptr, d.data(), s.data()), 10000);
    EXPECT_EQ(m_Probe.MemCalls().size(), 10u);
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("StartProgress(0,9)"), 1);
    EXPECT_EQ(m_Listener.CountOf("EndProgress()"), 1);

    // Ended also when the target does not stand halted at the end.
    m_Device->SetStopped(false);
    m_Device->SetHalted(false);
    m_Device->SetStartupComplete(true);
    m_Device->ReadMemChunkWise(kRam, 10000, 1000, 0, MEMACC_ALLOW_EARLY, nullptr, d.data(), s.data());
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("EndProgress()"), 2);
}

TEST_F(TargetMemory, MultipleWriteOpensDownloadBracketOnceAndStopsAtShortData)
{
    int clears = 0, restores = 0;
    m_Device->SetDownloadBreakpointHooks([&](CDevice &) { clears++; }, [&](CDevice &) { restores++; });
    const U64 ranges[] = {kRam, kRam + 16, kRam + 32, kRam + 48, kRam + 64, kRam + 80};
    const std::vector<U8> data = Pattern(48, 0xC0);
    EXPECT_EQ(m_Device->WriteMemMultiple(3, ranges, 40, data.data(), 0, 0, MEMACC_DOWNLOAD, nullptr), 32);
    EXPECT_EQ(m_Probe.BeginDownloadCalls(), 1);
    EXPECT_EQ(m_Probe.EndDownloadCalls(), 1);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(m_Probe.GetMemory(kRam, 16), Pattern(16, 0xC0));
    EXPECT_EQ(m_Probe.GetMemory(kRam + 32, 16), Pattern(16, 0xD0));
    EXPECT_EQ(m_Probe.GetMemory(kRam + 64, 16), Pattern(16, 0x40)); // untouched

    // A failed end of download is kept and logged.
    m_Probe.SetEndDownloadResult(-3);
    EXPECT_EQ(m_Device->WriteMem(kRam, 4, 0, 0, MEMACC_DOWNLOAD, nullptr, data.data()), 4);
    EXPECT_EQ(m_Device->GetLastDownloadError(), -3);
    EXPECT_TRUE(Logged("RADAZIRU_EndDownload: Vorta API call returned error code -3"));
    EXPECT_EQ(m_Device->EraseChip(), 0);
    m_Probe.SetEraseResult(-1);
    EXPECT_EQ(m_Device->EraseChip(), -1);
    m_Device->SetConnected(false);
    EXPECT_EQ(m_Device->BeginDownload(), -1);
    EXPECT_TRUE(Logged("BeginDL: not connected"));
    EXPECT_EQ(m_Device->EndDownload(), -1);
    EXPECT_TRUE(Logged("EndDL: not connected"));
}

// ---- With the device thread

namespace {

class TargetMemoryJobs : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    CORE_STATIC_INFO m_Info{};
    std::unique_ptr<CDevice> m_Device;
    CRecordingListener m_Listener;

    void SetUp() override
    {
        DrainEvents();
        m_Probe.SetMemory(kRam, Pattern(0x100));
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        m_Device = std::make_unique<CDevice>(options);
        m_Info.AddrSize = 4;
        m_Device->SetCoreApiOverride(nullptr, &m_Info);
        m_Device->SetStartupComplete(true);
        DeviceListeners_SetDataManager(&m_Listener);
        ASSERT_EQ(m_Device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ConnectDone(1)") == 1; }));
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
};

} // namespace

TEST_F(TargetMemoryJobs, MemoryJobsReportDoneAndFailed)
{
    ASSERT_TRUE(WaitFor([&] { return m_Device->IsStopped(); }));
    ASSERT_EQ(m_Device->ReadMemAsync(kRam, 8, 0, 0, MEMACC_ALLOW_EARLY, nullptr, JOB_QUEUE_AUTO), 0);
    EXPECT_TRUE(
        WaitFor([&] { return m_Listener.CountOf("ReadMemDone(" + std::to_string(kRam) + ",8)") == 1; }));
    ASSERT_EQ(m_Device->ReadMemAsync(kRam + 0x1000, 8, 0, 0, 0, nullptr, JOB_QUEUE_AUTO), 0);
    EXPECT_TRUE(WaitFor([&] { return m_Listener.CountOf("ReadMemFailed") == 1; }));
    EXPECT_EQ(m_Device->ReadMemAsync(kRam, 0, 0, 0, 0, nullptr, JOB_QUEUE_AUTO), -1);

    const U8 data[4] = {9, 8, 7, 6};
    ASSERT_EQ(m_Device->WriteMemAsync(kRam, 4, data, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(WaitFor([&] { return m_Listener.CountOf("WriteMemDone") == 1; }));
    EXPECT_EQ(m_Probe.GetMemory(kRam, 4), std::vector<U8>({9, 8, 7, 6}));
    // Nothing writable there: the job fails instead of reporting a write of 0 bytes as done.
    ASSERT_EQ(m_Device->WriteMemAsync(kRam + 0x1000, 4, data, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(WaitFor([&] { return m_Listener.CountOf("WriteMemFailed") == 1; }));
    EXPECT_EQ(m_Device->WriteMemAsync(kRam, 0, data, 0, 0, 0, nullptr), -1);
}

// Synchronous reads with MEMACC_HALT on this thread while the device thread watches a running
// target: the loop must never see the target halted for an access (it would report a halt that
// the access then undoes).
TEST_F(TargetMemoryJobs, SynchronousHaltedReadsNeverRaceHaltDetection)
{
    m_Probe.SetHaltedAfterGo(0);
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Device->IsRunning() && !m_Device->IsStopped(); }));
    m_Probe.SetHaltStops(true);
    m_Device->UpdateHWCapabilityFlags();
    const int haltsBefore = m_Probe.HaltedAnswers();
    const int reportsBefore = m_Listener.CountOf("HaltDone");
    m_Probe.SetDelayMs(1); // halt and resume take a while, as over a real link

    // A second and a half of reads, and more than ten of them however slow the machine is.
    constexpr int kFewestReads = 11;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int reads = 0;
    while (std::chrono::steady_clock::now() < end || reads < kFewestReads) {
        std::vector<U8> d(16), s(16);
        ASSERT_EQ(m_Device->ReadMem(kRam, 16, 0, 0, MEMACC_HALT, nullptr, d.data(), s.data()), 16);
        ASSERT_EQ(d, Pattern(16));
        reads++;
    }
    m_Probe.SetDelayMs(0);
    EXPECT_GE(reads, kFewestReads);
    DrainEvents();
    EXPECT_EQ(m_Probe.HaltedAnswers(), haltsBefore);
    EXPECT_EQ(m_Listener.CountOf("HaltDone"), reportsBefore);
    EXPECT_TRUE(m_Device->IsRunning());
}
