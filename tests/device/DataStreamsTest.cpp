// The engine's data streams against a scripted probe: request limits, what reaches the probe,
// the power-trace frequency correction and its message, and that a stream whose stop the probe
// refused stays reported as running.

#include "common/StubProbe.h"

#include "device/Device.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "device/streams/DataStreams.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A probe whose streams record their calls and answer from fields the test sets.
class CStreamProbe final : public CStubProbe
{
public:
    // SWO
    std::vector<int> SwoRemoved;
    // Counts only the reads that reach the probe; the difference across a call tells whether a
    // request was refused beforehand.
    int SwoReads = 0;
    // Command 2 carries a pointer to the number of bytes to remove from the probe's buffer, which
    // is recorded. Other commands fail with -1.
    int SwoControl(U32 cmd, void *data) override
    {
        if (cmd == 2 && data)
            SwoRemoved.push_back(*static_cast<int *>(data));
        return cmd == 2 ? 0 : -1;
    }
    int SwoEnableTarget(U32, U32, int, U32) override { return 0; }
    int SwoDisableTarget(U32) override { return 0; }
    int SwoReadStimulus(int, U8 *data, U32 count) override
    {
        SwoReads++;
        std::memset(data, 0x5A, count);
        return int(count);
    }

    // Sampling
    std::vector<U32> HssBlocks; // the words of the last start
    int HssStarts = 0;
    int HssStopAnswer = 0;
    int HssStart(void *blocks, int count, int, int) override
    {
        HssStarts++;
        // Copies the words out during the call, four per block, so the test can look at them after
        // the caller's array is gone.
        HssBlocks.assign(static_cast<U32 *>(blocks), static_cast<U32 *>(blocks) + 4 * count);
        return 0;
    }
    int HssStop() override { return HssStopAnswer; }

    // Terminal channels
    int QltStopAnswer = 0;
    // The start's answer: its cause and reason; a cause other than none fails it.
    int QltStartCause = PROBE_QLT_CAUSE_NONE;
    std::string QltStartReason;
    // Command 1 is the stop. Every other command is answered as a start: cause and reason are
    // filled in if there is a result structure, and snprintf cuts a reason that is too long while
    // keeping the terminator.
    int QltControl(U32 cmd, void *data) override
    {
        if (cmd == 1)
            return QltStopAnswer;
        if (auto *result = static_cast<PROBE_QLT_START_RESULT *>(data)) {
            result->Cause = QltStartCause;
            std::snprintf(result->Reason, sizeof result->Reason, "%s", QltStartReason.c_str());
        }
        return QltStartCause == PROBE_QLT_CAUSE_NONE ? 0 : -1;
    }

    // Power trace: channel 1, the probe sets 1,000 Hz for anything asked.
    int PowerSetups = 0;
    int PowerStopAnswer = 0;
    // Command 4 reports the capabilities, with the channel mask in word 1. Command 0 is the setup
    // and answers with the frequency really set, whatever was asked; command 2 is the stop.
    int PowerTraceControl(U32 cmd, void *in, void *out) override
    {
        switch (cmd) {
        case 4: {
            U32 *caps = static_cast<U32 *>(out);
            caps[1] = 1;
            caps[2] = 0;
            return 0;
        }
        case 0:
            PowerSetups++;
            return 1000;
        case 2:
            return PowerStopAnswer;
        default:
            return 0;
        }
    }
};

class DataStreamsTest : public ::testing::Test
{
protected:
    // Must stay ahead of the two references below, which are bound to its members and are
    // initialised in declaration order.
    CStubProbeDevice<CStreamProbe> m_Env;
    CStreamProbe &m_Probe = m_Env.Probe;
    std::unique_ptr<CDevice> &m_Device = m_Env.Device;
    int m_SavedTargetIF = 0;
    U64 m_SavedQLTEnabled = 0;

    void SetUp() override
    {
        // The device configuration and the system variables are shared by the whole process, so
        // TearDown writes back what is saved here.
        m_SavedTargetIF = DevConfig_Get()->TargetIF;
        DevConfig_Get()->TargetIF = 1; // SWD
        m_SavedQLTEnabled = SysVar_GetValue(SysVar_GetRow(VAR_QLT_ENABLED));
    }
    void TearDown() override
    {
        DevConfig_Get()->TargetIF = m_SavedTargetIF;
        SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), m_SavedQLTEnabled, false);
    }
    bool Logged(const std::string &text) { return m_Env.LogCount(text) > 0; }
};

} // namespace

TEST_F(DataStreamsTest, SwoReadsUpToFourThousandBytesAndRemovesWhatItRead)
{
    ASSERT_EQ(m_Device->StartSWOTrace(25000000, 2000000, 1), 0);
    // One byte more than the limit, so a request for 4001 bytes would still have room if it were
    // let through.
    std::vector<U8> buffer(DATA_STREAMS_SWO_READ_LIMIT + 1);
    struct
    {
        U32 Count;
        int Expected;
        int ProbeReads;
    } const cases[] = {{4000, 4000, 1}, {4001, -1, 0}, {0, -1, 0}};
    for (const auto &c : cases) {
        const int before = m_Probe.SwoReads;
        EXPECT_EQ(m_Device->ReadSWOTrace(0, c.Count, buffer.data()), c.Expected) << c.Count;
        EXPECT_EQ(m_Probe.SwoReads - before, c.ProbeReads) << c.Count;
    }
    // Of the three requests only the one for 4000 bytes removed anything from the probe, and it
    // did so once, with exactly the count it had read.
    EXPECT_EQ(m_Probe.SwoRemoved, std::vector<int>{4000});
    EXPECT_EQ(m_Device->ReadSWOTrace(0, 10, nullptr), -1);
}

TEST_F(DataStreamsTest, SwoRefusalsSetTheErrorText)
{
    // Before the core clock is known a start without a CPU clock has no frequency to work from.
    EXPECT_EQ(m_Device->StartSWOTrace(0, 0, 1), -1);
    EXPECT_EQ(m_Device->GetErrorMsg(0), "SWO trace cannot be started: invalid core frequency");
    EXPECT_FALSE(m_Device->IsSWOStarted());
    // With a CPU clock given, the frequency is no longer the obstacle; the interface is, and its
    // message is the one expected.
    DevConfig_Get()->TargetIF = 0; // JTAG
    EXPECT_EQ(m_Device->StartSWOTrace(25000000, 0, 1), -1);
    EXPECT_EQ(m_Device->GetErrorMsg(0), "target interface not set to SWD");
}

TEST_F(DataStreamsTest, SamplingTakesFewerThan512RangesAndKeepsWholeAddresses)
{
    std::vector<U64> ranges;
    // Builds 512 start and end pairs. The end is exclusive, so each range covers 4 bytes.
    for (U64 i = 0; i < 512; i++) {
        const U64 start = 0x120000000ull + 16 * i; // above 4 GiB: the high word must survive
        ranges.push_back(start);
        ranges.push_back(start + 4);
    }
    // 512 is the first count refused, and the refusal must come before the probe is started. The
    // same array with 511 ranges is then accepted.
    EXPECT_EQ(m_Device->StartHSS(512, ranges.data(), 1000, 0), -1);
    EXPECT_EQ(m_Probe.HssStarts, 0);
    EXPECT_TRUE(Logged("StartHSS: invalid address range input"));

    ASSERT_EQ(m_Device->StartHSS(511, ranges.data(), 1000, 0), 0);
    ASSERT_EQ(m_Probe.HssStarts, 1);
    ASSERT_EQ(m_Probe.HssBlocks.size(), 511u * 4);
    // A 64-bit start is split over the block: 0x120000000 gives the low word 0x20000000 in word 0
    // and the high word 1 in word 2. Word 1 is the length, end minus start. The last block, number
    // 510, begins at word 2040.
    EXPECT_EQ(m_Probe.HssBlocks[0], 0x20000000u);
    EXPECT_EQ(m_Probe.HssBlocks[1], 4u);
    EXPECT_EQ(m_Probe.HssBlocks[2], 1u);
    EXPECT_EQ(m_Probe.HssBlocks[4 * 510], 0x20000000u + 16 * 510);
    EXPECT_TRUE(m_Device->IsHSSActive());
}

TEST_F(DataStreamsTest, PowerTraceAcceptsTheFrequencyTheProbeSetsAndSaysSo)
{
    // The probe's 1000 Hz is returned in place of the 1500 Hz requested, and the change is logged,
    // not treated as an error.
    EXPECT_EQ(m_Device->StartPowerTrace(1, 1500, 2, 1), 1000);
    EXPECT_TRUE(m_Device->IsPowerTraceActive());
    EXPECT_TRUE(Logged("The requested power sampling frequency (1500 Hz) is not supported. Selecting 1 kHz"));
    // The same setup again does not configure the probe a second time.
    EXPECT_EQ(m_Device->StartPowerTrace(1, 1500, 2, 1), 1500);
    EXPECT_EQ(m_Probe.PowerSetups, 1);
    // A channel the probe does not have is refused.
    EXPECT_EQ(m_Device->StartPowerTrace(2, 1000, 2, 1), -1);
    EXPECT_TRUE(Logged("StartPowerTrace: not all of the selected channels are supported."));
}

TEST_F(DataStreamsTest, FrequencyTexts)
{
    // A unit is used only when the value divides evenly by it: 999000 becomes 999 kHz, but 1500
    // stays in Hz. 1500000 is not a whole number of MHz and is printed in Hz too, not as 1500 kHz.
    struct
    {
        I64 Hz;
        const char *Text;
    } const cases[] = {{1500, "1500 Hz"},  {1000, "1 kHz"},         {999000, "999 kHz"},
                       {2000000, "2 MHz"}, {1500000, "1500000 Hz"}, {999, "999 Hz"}};
    for (const auto &c : cases) {
        char text[32];
        DataStreams_FormatFrequency(c.Hz, text, sizeof(text));
        EXPECT_STREQ(text, c.Text) << c.Hz;
    }
}

TEST_F(DataStreamsTest, AStreamWhoseStopFailedStaysRunning)
{
    // StartQLT needs the terminal enabled; TearDown restores the variable.
    SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), 1, false);
    ASSERT_EQ(m_Device->StartQLT(), 0);
    std::vector<U64> range = {0x20000000, 0x20000004};
    ASSERT_EQ(m_Device->StartHSS(1, range.data(), 1000, 0), 0);
    ASSERT_EQ(m_Device->StartPowerTrace(1, 1000, 2, 1), 1000);

    // All three stops are refused together, and the streams must go on being reported as running,
    // because the probe still has them active.
    m_Probe.QltStopAnswer = -1;
    m_Probe.HssStopAnswer = -1;
    m_Probe.PowerStopAnswer = -1;
    EXPECT_EQ(m_Device->StopQLT(), -1);
    EXPECT_EQ(m_Device->StopHSS(), -1);
    EXPECT_EQ(m_Device->StopPowerTrace(), -1);
    EXPECT_TRUE(m_Device->IsQLTStarted());
    EXPECT_TRUE(m_Device->IsHSSActive());
    EXPECT_TRUE(m_Device->IsPowerTraceActive());

    // Since the state was kept, the stop can simply be repeated, and only a successful one clears
    // it.
    m_Probe.QltStopAnswer = 0;
    m_Probe.HssStopAnswer = 0;
    m_Probe.PowerStopAnswer = 0;
    EXPECT_EQ(m_Device->StopQLT(), 0);
    EXPECT_EQ(m_Device->StopHSS(), 0);
    EXPECT_EQ(m_Device->StopPowerTrace(), 0);
    EXPECT_FALSE(m_Device->IsQLTStarted());
    EXPECT_FALSE(m_Device->IsHSSActive());
    EXPECT_FALSE(m_Device->IsPowerTraceActive());
}

TEST_F(DataStreamsTest, TerminalRefusals)
{
    U8 byte = 'x';
    // Not enabled wins over started.
    SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), 1, false);
    ASSERT_EQ(m_Device->StartQLT(), 0);
    SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), 0, false);
    EXPECT_EQ(m_Device->ReadQLT(0, 1, &byte), -1);
    EXPECT_TRUE(Logged("ReadQLT: not enabled"));
    // While the terminal is disabled, writing reports 0 bytes taken, whereas reading is an error
    // with -1.
    EXPECT_EQ(m_Device->WriteQLT(0, 1, &byte), 0);
    EXPECT_EQ(m_Device->WriteQLT(0, 0, &byte), 0);
    EXPECT_EQ(m_Device->ReadQLT(0, 1, nullptr), -1);
}

// The probe's reason reaches the caller; a block that is not there yet is told apart from the
// other failures, so that the start can be asked for again; the settings go to the probe once.
TEST_F(DataStreamsTest, AFailedTerminalStartKeepsTheProbesReason)
{
    SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), 1, false);
    DEV_CONFIG *config = DevConfig_Get();
    const U64 saved = config->QLTControlBlock;
    config->QLTControlBlock = 0x20000128;
    // Only the missing control block gets a result of its own; the other causes share
    // QLT_START_FAILED. An empty reason is replaced by a general text, so a failed start does not
    // leave the caller without one.
    const struct
    {
        int Cause;
        const char *Reason;
        int Result;
        const char *Kept;
    } cases[] = {
        {PROBE_QLT_CAUSE_NO_CONTROL_BLOCK, "no control block at 0x20000128", QLT_START_NO_CONTROL_BLOCK,
         "no control block at 0x20000128"},
        {PROBE_QLT_CAUSE_CORRUPT, "implausible buffer counts at 0x20000128", QLT_START_FAILED,
         "implausible buffer counts at 0x20000128"},
        {PROBE_QLT_CAUSE_UNREADABLE, "", QLT_START_FAILED, "the probe library refused the start"},
        {PROBE_QLT_CAUSE_NONE, "", QLT_START_OK, ""},
    };
    // The successful row has to stay last: it leaves the terminal started, while the rows before
    // it expect it not to be. It also shows that success clears the error text of the failure
    // before it.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.Reason);
        m_Probe.QltStartCause = row.Cause;
        m_Probe.QltStartReason = row.Reason;
        EXPECT_EQ(m_Device->StartQLT(), row.Result);
        EXPECT_EQ(m_Device->GetErrorMsg(DEVICE_ERR_QLT), row.Kept);
        EXPECT_EQ(m_Device->IsQLTStarted(), row.Result == QLT_START_OK);
    }
    config->QLTControlBlock = saved;
    // Four starts were made with the same address, and only the first of them sent it to the
    // probe.
    EXPECT_EQ(std::count(m_Probe.Commands.begin(), m_Probe.Commands.end(), "SetQLTAddr 0x20000128"), 1)
        << "the same address is sent once";
}

TEST_F(DataStreamsTest, ControlBlockAddressKeepsAll64Bits)
{
    DEV_CONFIG *config = DevConfig_Get();
    const U64 saved = config->QLTControlBlock;
    // The value has its top bit set and uses both halves, so a cut to 32 bits or a signed
    // conversion would change the text sent.
    config->QLTControlBlock = 0x80000001ABCD0000ull;
    EXPECT_EQ(m_Device->InitQLTCtrlBlockAddr(), 0);
    // Restored before the ASSERT below, which would leave the function on failure.
    config->QLTControlBlock = saved;
    ASSERT_EQ(m_Probe.Commands.size(), 1u);
    EXPECT_EQ(m_Probe.Commands[0], "SetQLTAddr 0x80000001abcd0000");
}
