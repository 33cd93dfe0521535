// The simple instruction trace and its execution statistics against a scripted probe: the trace
// commands sent, start, stop and flush by the trace's state, a refused start taking the source away,
// read limits and what the probe's counts are cut to, the statistics layout with whole 64-bit
// addresses, and the jobs that carry them.

#include "common/StubProbe.h"
#include "common/SysVarOverride.h"

#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "device/streams/DataStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Trace sources (VAR_TRACE_SOURCE) and the capabilities they use.
constexpr U64 kSourcePins = 1;
constexpr U64 kSourceBuffer = 2;
constexpr U64 kSourceSwo = 3;

// A probe that records its trace calls and answers from fields the test sets.
class CTraceProbe final : public CStubProbe
{
public:
    std::vector<std::string> Configs;
    int StartAnswer = 0;
    int Starts = 0;
    int Stops = 0;
    int StraceConfig(const char *setting) override
    {
        Configs.push_back(setting);
        return 0;
    }
    int StraceStart() override
    {
        Starts++;
        return StartAnswer;
    }
    int StraceStop() override
    {
        Stops++;
        return 0;
    }

    // PCs newest first; a count above what was asked may be answered on purpose.
    std::vector<U32> Pcs;
    int ReadAnswer = -2; // -2: as many PCs as asked and held
    int TimestampAnswer = 0;
    int Read(U32 *pcs, U32 count)
    {
        const U32 n = std::min<U32>(count, U32(Pcs.size()));
        std::copy(Pcs.begin(), Pcs.begin() + n, pcs);
        return ReadAnswer == -2 ? int(n) : ReadAnswer;
    }
    int StraceRead(U32 *pcs, U32 count) override { return Read(pcs, count); }
    int StraceReadEx(U32 *pcs, U32 count, void *, int *timestampCount, U32) override
    {
        *timestampCount = TimestampAnswer;
        return Read(pcs, count);
    }

    // Statistics: for a start, a fetch count of start + slot and a skip count of slot, with totals.
    std::vector<U64> StatStarts;
    std::vector<U32> StatCounts;
    int StraceGetInstStats(void *items, U64 start, U32 count, U32 itemSize, U32 type) override
    {
        StatStarts.push_back(start);
        StatCounts.push_back(count);
        if (itemSize != 8 || type != 9)
            return -1;
        const U32 slotCount = count / 2 - 1;
        auto *counts = static_cast<U64 *>(items);
        U64 fetchTotal = 0, skipTotal = 0;
        for (U32 i = 0; i < slotCount; i++) {
            counts[i] = (start & 0xFF) + i;
            counts[slotCount + 1 + i] = i;
            fetchTotal += counts[i];
            skipTotal += i;
        }
        counts[slotCount] = fetchTotal;
        counts[2 * slotCount + 1] = skipTotal;
        return int(count);
    }
};

class InstTraceTest : public ::testing::Test
{
protected:
    CStubProbeDevice<CTraceProbe> m_Env;
    CTraceProbe &m_Probe = m_Env.Probe;
    CDevice &m_Device = *m_Env.Device;
    CSysVarOverride m_Source{VAR_TRACE_SOURCE, kSourcePins};

    InstTraceTest() { m_Device.SetHalted(true); }

    // The commands sent to the probe since the last call.
    std::vector<std::string> TakeCommands()
    {
        std::vector<std::string> commands;
        commands.swap(m_Probe.Commands);
        return commands;
    }
    static bool Holds(const std::vector<std::string> &commands, const std::string &prefix)
    {
        return std::any_of(commands.begin(), commands.end(),
                           [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
    }
};

} // namespace

TEST(InstTraceCommands, TraceSampleAdjustText)
{
    const struct
    {
        U32 Width;
        I32 Delays[4];
        const char *Text;
    } cases[] = {
        {2, {2000, 1500, 0, 0}, "TraceSampleAdjust TD0 = 2000 TD1 = 1500 "},
        {2, {1500, 1500, 0, 0}, "TraceSampleAdjust TD = 1500"},
        {1, {1200, 7, 7, 7}, "TraceSampleAdjust TD = 1200"},
        {4, {1, 2, 3, 4}, "TraceSampleAdjust TD0 = 1 TD1 = 2 TD2 = 3 TD3 = 4"},
        {4, {-5, -5, -5, -5}, "TraceSampleAdjust TD = -5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CDevice::BuildTraceSampleAdjustCmd(c.Width, c.Delays), c.Text) << c.Text;
}

TEST(InstTraceCommands, ReadIntoTraceCacheKeepsTheWholeAddress)
{
    const struct
    {
        U64 Address;
        U64 Size;
        U32 AddrSize;
        const char *Text;
    } cases[] = {
        {0x8000, 0x100, 4, "ReadIntoTraceCache 0x00008000 0x100"},
        {0x120000000ull, 0x1F, 8, "ReadIntoTraceCache 0x0000000120000000 0x1F"},
        {0xFFFFFFFFFFFFFFF0ull, 0x10, 8, "ReadIntoTraceCache 0xFFFFFFFFFFFFFFF0 0x10"},
        {0x2000, 2, 0, "ReadIntoTraceCache 0x00002000 0x2"}, // no core plug-in yet: 32-bit addresses
    };
    for (const auto &c : cases) {
        const std::string text = CDevice::BuildReadIntoTraceCacheCmd(c.Address, c.Size, c.AddrSize);
        EXPECT_EQ(text, c.Text);
        EXPECT_LE(text.size(), 63u);
    }
}

// The port width goes to the trace configuration; the delay command only when the delays leave or
// stay away from their defaults; the source and time-stamp commands each time.
TEST_F(InstTraceTest, ConfigurationSendsTheDelaysOnlyWhenNotAtDefault)
{
    CSysVarOverride width(VAR_TRACE_PORT_WIDTH, 2);
    CSysVarOverride delay0(VAR_TRACE_PORT_DELAY_0, 2000);
    CSysVarOverride delay1(VAR_TRACE_PORT_DELAY_1, 2000);
    CSysVarOverride delay2(VAR_TRACE_PORT_DELAY_2, 0);
    CSysVarOverride delay3(VAR_TRACE_PORT_DELAY_3, 0);
    CSysVarOverride stamps(VAR_TRACE_TIMESTAMPS_ENABLED, 1);

    EXPECT_EQ(m_Device.ApplySimpleInstTraceConfig(), 0);
    EXPECT_EQ(m_Probe.Configs, std::vector<std::string>{"PortWidth=2"});
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"SelectTraceSource=1", "TRACE_SetEnableTimestamps=1"}));

    SysVar_SetValue(SysVar_GetRow(VAR_TRACE_PORT_DELAY_1), 1500, false);
    m_Device.ApplySimpleInstTraceConfig();
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"TraceSampleAdjust TD0 = 2000 TD1 = 1500 ", "SelectTraceSource=1",
                                        "TRACE_SetEnableTimestamps=1"}));
    // Back at the defaults the probe must be told once, then no more.
    SysVar_SetValue(SysVar_GetRow(VAR_TRACE_PORT_DELAY_1), 2000, false);
    m_Device.ApplySimpleInstTraceConfig();
    EXPECT_TRUE(Holds(TakeCommands(), "TraceSampleAdjust TD = 2000"));
    m_Device.ApplySimpleInstTraceConfig();
    EXPECT_FALSE(Holds(TakeCommands(), "TraceSampleAdjust"));

    // Another source: source 0 and no time stamps, whatever the setting says.
    SysVar_SetValue(SysVar_GetRow(VAR_TRACE_SOURCE), kSourceBuffer, false);
    m_Device.ApplySimpleInstTraceConfig();
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"SelectTraceSource=0", "TRACE_SetEnableTimestamps=0"}));
}

TEST_F(InstTraceTest, StartStopAndFlushFollowTheTraceState)
{
    // Nothing to flush or stop before the first start.
    EXPECT_EQ(m_Device.FlushSimpleInstTraceBuffer(), -1);
    EXPECT_EQ(m_Device.StopSimpleInstTrace(), -1);
    EXPECT_EQ(m_Probe.Starts, 0);

    ASSERT_EQ(m_Device.StartSimpleInstTrace(), 0);
    EXPECT_TRUE(m_Device.IsSimpleTraceStarted());
    EXPECT_EQ(m_Device.StartSimpleInstTrace(), 0) << "a second start is no error";
    EXPECT_EQ(m_Probe.Starts, 1);
    EXPECT_EQ(m_Env.LogCount("StartSimpleInstTrace: trace already started"), 1);
    // SWO and the instruction trace exclude each other.
    const int savedTargetIF = DevConfig_Get()->TargetIF;
    DevConfig_Get()->TargetIF = 1; // SWD
    EXPECT_EQ(m_Device.StartSWOTrace(25000000, 2000000, 1), -1);
    DevConfig_Get()->TargetIF = savedTargetIF;
    EXPECT_EQ(m_Device.GetErrorMsg(DEVICE_ERR_SWO),
              "SWO trace cannot be used in conjunction with instruction trace");

    // A flush while running leaves it running; after a stop it leaves it stopped.
    EXPECT_EQ(m_Device.FlushSimpleInstTraceBuffer(), 0);
    EXPECT_TRUE(m_Device.IsSimpleTraceStarted());
    const int stopsBefore = m_Probe.Stops;
    EXPECT_EQ(m_Device.StopSimpleInstTrace(), 0);
    EXPECT_FALSE(m_Device.IsSimpleTraceStarted());
    EXPECT_TRUE(m_Device.IsSimpleTraceStartedOnce());
    EXPECT_EQ(m_Device.FlushSimpleInstTraceBuffer(), 0);
    EXPECT_FALSE(m_Device.IsSimpleTraceStarted());
    EXPECT_EQ(m_Probe.Stops - stopsBefore, 3) << "stop, then flush's stop, start and stop";
    EXPECT_EQ(m_Probe.Starts, 3) << "the start, and one for each flush";

    // A reconnection forgets the earlier start: no flush without a new one.
    m_Device.ResetSessionState();
    EXPECT_EQ(m_Device.FlushSimpleInstTraceBuffer(), -1);
}

// A start the probe refuses takes the source (and trace via SWO) away for the connection and tells
// the windows; later starts are refused without asking the probe.
TEST_F(InstTraceTest, ARefusedStartMarksTheSourceMissing)
{
    const struct
    {
        U64 Source;
        int Capability;
        const char *Text;
    } cases[] = {
        {kSourcePins, HW_CAP_TRACE_ETM, "hardware does not support tracing via trace pins"},
        {kSourceBuffer, HW_CAP_TRACE_ETB, "hardware does not support tracing via trace buffer"},
        {kSourceSwo, HW_CAP_TRACE_OTHER, "hardware does not support tracing via SWO"},
    };
    m_Probe.StartAnswer = -1;
    for (const auto &c : cases) {
        m_Device.ResetHWCapabilityFlags();
        m_Env.Listener.Calls.clear();
        CSysVarOverride source(VAR_TRACE_SOURCE, c.Source);
        const int startsBefore = m_Probe.Starts;
        const int stopsBefore = m_Probe.Stops;
        EXPECT_EQ(m_Device.StartSimpleInstTrace(), -1) << c.Text;
        EXPECT_EQ(m_Probe.Stops - stopsBefore, 1) << "the refused start is stopped again";
        EXPECT_FALSE(m_Device.IsSimpleTraceStarted());
        EXPECT_EQ(m_Device.GetHWCapability(c.Capability), 0) << c.Text;
        EXPECT_EQ(m_Device.GetHWCapability(HW_CAP_TRACE_OTHER), 0) << c.Text;
        EXPECT_EQ(m_Device.GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), c.Text);
        DrainEvents();
        EXPECT_EQ(m_Env.Listener.CountOf("HWCapabilityChanged(" + std::to_string(c.Capability) + ",0)"), 1)
            << c.Text;
        EXPECT_EQ(m_Env.Listener.CountOf("HWCapabilityChanged(" + std::to_string(HW_CAP_TRACE_OTHER) + ",0)"),
                  1)
            << "trace via SWO is told once too: " << c.Text;
        EXPECT_EQ(m_Device.StartSimpleInstTrace(), -1);
        EXPECT_EQ(m_Probe.Starts - startsBefore, 1) << "no second attempt with that source";
    }
    // With no source selected nothing is tried at all.
    m_Device.ResetHWCapabilityFlags();
    CSysVarOverride none(VAR_TRACE_SOURCE, 0);
    const int startsBefore = m_Probe.Starts;
    EXPECT_EQ(m_Device.StartSimpleInstTrace(), -1);
    EXPECT_EQ(m_Probe.Starts, startsBefore);
    EXPECT_EQ(m_Device.GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "no trace source selected");
}

TEST_F(InstTraceTest, ReadsAreLimitedAndCutToWhatWasAsked)
{
    m_Probe.Pcs = {0x1010, 0x100E, 0x100C};
    std::vector<U64> pcs(DATA_STREAMS_TRACE_READ_LIMIT + 1, 0);
    EXPECT_EQ(m_Device.ReadSimpleInstTrace(1, pcs.data(), nullptr, nullptr), -1) << "not started";
    ASSERT_EQ(m_Device.StartSimpleInstTrace(), 0);
    for (U32 count : {0u, U32(DATA_STREAMS_TRACE_READ_LIMIT + 1)}) {
        EXPECT_EQ(m_Device.ReadSimpleInstTrace(count, pcs.data(), nullptr, nullptr), -1) << count;
        EXPECT_EQ(m_Device.GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "Invalid read size");
    }
    EXPECT_EQ(m_Device.ReadSimpleInstTrace(DATA_STREAMS_TRACE_READ_LIMIT, pcs.data(), nullptr, nullptr), 3);
    EXPECT_EQ(std::vector<U64>(pcs.begin(), pcs.begin() + 3), (std::vector<U64>{0x1010, 0x100E, 0x100C}));

    // A probe that answers more PCs or time stamps than it was given room for is cut back.
    m_Probe.ReadAnswer = 9;
    m_Probe.TimestampAnswer = 7;
    std::vector<VORTA_STRACE_TIMESTAMP_INFO> stamps(2);
    int stampCount = -1;
    EXPECT_EQ(m_Device.ReadSimpleInstTrace(2, pcs.data(), stamps.data(), &stampCount), 2);
    EXPECT_EQ(stampCount, 2);
    EXPECT_EQ(m_Env.LogCount("#samples requested: 2, #samples returned: 9"), 1);
    EXPECT_EQ(m_Env.LogCount("#PC samples returned: 2, #timestamp samples returned: 7"), 1);

    m_Probe.ReadAnswer = -1;
    EXPECT_EQ(m_Device.ReadSimpleInstTrace(2, pcs.data(), nullptr, nullptr), -1);
    EXPECT_EQ(m_Device.GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "VORTA API call failed");
    m_Probe.ReadAnswer = -2;
    m_Probe.Halted = false;
    m_Device.SetHalted(false);
    EXPECT_EQ(m_Device.ReadSimpleInstTrace(2, pcs.data(), nullptr, nullptr), -1) << "only while halted";
}

// Per range: one slot per 2 bytes; starts above 4 GiB reach the probe whole; ranges of one byte or
// with no start are skipped; the totals add up over the ranges.
TEST_F(InstTraceTest, StatisticsLayoutAndWholeAddresses)
{
    std::vector<U64> ranges = {0x120000010ull, 0x120000016ull, // 3 slots, above 4 GiB
                               0x2000,         0x2001,         // 1 byte: skipped
                               ~U64(0),        0x10,           // no start: skipped
                               0x3004,         0x3006};        // 1 slot
    std::vector<VORTA_STRACE_INST_STAT> fetch(8), skip(8);
    U64 fetchTotal = 99, skipTotal = 99;
    EXPECT_EQ(m_Device.ReadSimpleTraceInstStats(4, ranges.data(), 8, fetch.data(), skip.data(), &fetchTotal,
                                                &skipTotal),
              -1)
        << "not started";
    EXPECT_EQ(fetchTotal, 0u);
    ASSERT_EQ(m_Device.StartSimpleInstTrace(), 0);
    ASSERT_EQ(m_Device.ReadSimpleTraceInstStats(4, ranges.data(), 8, fetch.data(), skip.data(), &fetchTotal,
                                                &skipTotal),
              4);
    EXPECT_EQ(m_Probe.StatStarts, (std::vector<U64>{0x120000010ull, 0x3004}));
    EXPECT_EQ(m_Probe.StatCounts, (std::vector<U32>{8, 4}));
    const U64 expectedFetch[] = {0x10, 0x11, 0x12, 0x04};
    const U64 expectedSkip[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(fetch[i].Count, expectedFetch[i]) << i;
        EXPECT_EQ(skip[i].Count, expectedSkip[i]) << i;
    }
    EXPECT_EQ(fetchTotal, 0x10u + 0x11 + 0x12 + 0x04);
    EXPECT_EQ(skipTotal, 3u);

    // Room for exactly the entries is enough; one less ends the request with its text.
    EXPECT_EQ(m_Device.ReadSimpleTraceInstStats(1, ranges.data(), 3, fetch.data(), skip.data(), &fetchTotal,
                                                &skipTotal),
              3);
    EXPECT_EQ(m_Device.ReadSimpleTraceInstStats(1, ranges.data(), 2, fetch.data(), skip.data(), &fetchTotal,
                                                &skipTotal),
              0);
    EXPECT_EQ(m_Device.GetErrorMsg(DEVICE_ERR_STREAMING_TRACE), "request exceeds output buffer size");

    // A range too large for one request is skipped with its start in 64 bits.
    std::vector<U64> huge = {0x100000000ull, 0x100000000ull + 0x20000000ull};
    EXPECT_EQ(m_Device.ReadSimpleTraceInstStats(1, huge.data(), 8, fetch.data(), skip.data(), &fetchTotal,
                                                &skipTotal),
              0);
    EXPECT_EQ(m_Env.LogCount("LTRACE read request exceeds buffer size limit @ 0x"), 1);
}

TEST_F(InstTraceTest, StatisticsRefusals)
{
    ASSERT_EQ(m_Device.StartSimpleInstTrace(), 0);
    std::vector<U64> ranges = {0x1000, 0x1004};
    std::vector<VORTA_STRACE_INST_STAT> fetch(4), skip(4);
    U64 fetchTotal = 0, skipTotal = 0;
    EXPECT_EQ(m_Device.ReadSimpleTraceInstStats(0, ranges.data(), 4, fetch.data(), skip.data(), &fetchTotal,
                                                &skipTotal),
              -1);
    EXPECT_EQ(m_Env.LogCount("ReadSimpleInstTraceInstStats: invalid request size"), 1);
    EXPECT_EQ(
        m_Device.ReadSimpleTraceInstStats(1, ranges.data(), 4, nullptr, skip.data(), &fetchTotal, &skipTotal),
        -1);
    // The probe offers no streaming trace: asked again, the capability goes.
    m_Device.UpdateHWCapabilityFlags();
    ASSERT_EQ(m_Device.GetHWCapability(HW_CAP_STREAMING_TRACE), 0);
    EXPECT_EQ(m_Device.ReadSimpleTraceInstStats(1, ranges.data(), 4, fetch.data(), skip.data(), &fetchTotal,
                                                &skipTotal),
              -1);
    EXPECT_EQ(m_Device.GetErrorMsg(DEVICE_ERR_STREAMING_TRACE), "hardware does not support streaming trace");
    EXPECT_TRUE(m_Probe.StatStarts.empty());
}

// The read jobs carry their buffers and results: PCs with the halt flag that the read clears, and
// the statistics with their totals.
TEST_F(InstTraceTest, ReadJobsCarryTheirResults)
{
    m_Probe.Pcs = {0x2002, 0x2000};
    ASSERT_EQ(m_Device.StartSimpleInstTrace(), 0);
    ASSERT_EQ(m_Device.ReadSimpleInstTraceAsync(true), 0);
    m_Device.ProcessJobQueue();
    std::vector<U64> ranges = {0x4000, 0x4004};
    ASSERT_EQ(m_Device.ReadInstStatsAsync(1, ranges.data()), 0);
    m_Device.ProcessJobQueue();
    DrainEvents();
    EXPECT_EQ(m_Env.Listener.CountOf("ReadInstTraceDone(2,0,0)"), 1);
    EXPECT_EQ(m_Env.Listener.CountOf("ReadInstStatsDone(2,1,1)"), 1);
}
