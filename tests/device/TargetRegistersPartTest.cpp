// The registers part on its own, without a device: the connection, the halt and the global lock come
// through its host, the jobs through its job-queue interface, and the core plug-in is a scripted
// table whose values the cases give.

#include "RecordingJobQueue.h"
#include "common/FakeProbe.h"
#include "common/ScriptedCoreRegisters.h"

#include "device/registers/TargetRegisters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr U32 kScriptedPcReg = 15;
constexpr U32 kScriptedSpReg = 13;
constexpr U64 kScriptedPc = 0x08000125; // odd: the part aligns it down to the core's 2 bytes
constexpr U64 kScriptedAlignedPc = 0x08000124;
constexpr U64 kScriptedSp = 0x20001000;
constexpr U32 kOtherPcReg = 3;
constexpr U64 kOtherPc = 0x1234;
constexpr U32 kAbsentReg = 99; // a register the scripted target lacks

class CRecordingRegistersHost final : public ITargetRegistersHost
{
public:
    bool Connected = true;
    bool Halted = true;
    int HaltQueries = 0;
    bool LockHeldAtHaltQuery = false;
    CTrackedRecursiveMutex Lock;

    bool IsConnected() const override { return Connected; }
    bool IsTargetHalted() override
    {
        HaltQueries++;
        LockHeldAtHaltQuery = Lock.IsHeldByCurrentThread();
        return Halted;
    }
    CTrackedRecursiveMutex &GetGlobalLock() override { return Lock; }
};

class TargetRegistersPart : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    CRecordingRegistersHost m_Host;
    CRecordingJobQueue m_Jobs;
    CTargetRegisters m_Registers{m_Host, m_Jobs, &m_Probe};

    void SetUp() override
    {
        m_Probe.SetHalted(1);
        m_Registers.InstallJobHandlers();
    }
};

} // namespace

// A register is read only from a connected, halted target, asked under the host's global lock; a
// refusal never reaches the plug-in's value.
TEST_F(TargetRegistersPart, ReadsAskTheHostUnderItsLock)
{
    CScriptedCoreRegisters plugin(m_Registers, {{kScriptedPcReg, kScriptedPc}, {kScriptedSpReg, kScriptedSp}},
                                  {}, kScriptedPcReg, kScriptedSpReg);
    struct Case
    {
        const char *Name;
        bool Connected;
        bool Halted;
        int Result;
        U64 Value;
        int HaltQueries;
    };
    const Case cases[] = {
        {"connected and halted", true, true, 0, kScriptedSp, 1},
        {"not connected", false, true, -1, 0, 0},
        {"running", true, false, -1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Host.Connected = c.Connected;
        m_Host.Halted = c.Halted;
        m_Host.HaltQueries = 0;
        m_Host.LockHeldAtHaltQuery = false;
        U64 value = ~0ull;
        EXPECT_EQ(m_Registers.ReadReg(kScriptedSpReg, &value), c.Result);
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(m_Host.HaltQueries, c.HaltQueries);
        EXPECT_EQ(m_Host.LockHeldAtHaltQuery, c.HaltQueries > 0);
        EXPECT_FALSE(m_Host.Lock.IsHeldByCurrentThread());
    }
}

// The PC and SP of the execution state: the plug-in's registers, unless indexes were set; an SP the
// target lacks is no value, a PC it lacks no answer at all.
TEST_F(TargetRegistersPart, ExplicitIndexesWinOverThePlugins)
{
    CScriptedCoreRegisters plugin(
        m_Registers, {{kScriptedPcReg, kScriptedPc}, {kScriptedSpReg, kScriptedSp}, {kOtherPcReg, kOtherPc}},
        {}, kScriptedPcReg, kScriptedSpReg);
    struct Case
    {
        const char *Name;
        int PcIndex;
        int SpIndex;
        bool Read;
        U64 Pc;
        U64 Sp;
    };
    const Case cases[] = {
        {"the plug-in's", -1, -1, true, kScriptedAlignedPc, kScriptedSp},
        {"set explicitly", int(kOtherPcReg), int(kAbsentReg), true, kOtherPc, NO_REG_VALUE},
        {"a PC the target lacks", int(kAbsentReg), int(kScriptedSpReg), false, 0, 0},
        {"the plug-in's again", -1, -1, true, kScriptedAlignedPc, kScriptedSp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Registers.SetCoreRegIndexes(c.PcIndex, c.SpIndex);
        EXPECT_EQ(m_Registers.PCProbeIndex(), c.PcIndex >= 0 ? c.PcIndex : int(kScriptedPcReg));
        U64 pc = 0;
        U64 sp = 0;
        ASSERT_EQ(m_Registers.ReadPCAndSP(&pc, &sp), c.Read);
        if (c.Read) {
            EXPECT_EQ(pc, c.Pc);
            EXPECT_EQ(sp, c.Sp);
        }
    }
}

// The core's information follows the seam: the scripted table's while it is set, none once it is
// taken off (no plug-in is loaded in this process).
TEST_F(TargetRegistersPart, CoreInformationFollowsThePluginSeam)
{
    {
        CScriptedCoreRegisters plugin(m_Registers, {}, {}, kScriptedPcReg, kScriptedSpReg);
        EXPECT_EQ(m_Registers.GetCoreAddrSize(), 4u);
        EXPECT_EQ(m_Registers.CoreInstAlign(), 2u);
        EXPECT_EQ(m_Registers.CorePCProbeIndex(), int(kScriptedPcReg));
        EXPECT_EQ(m_Registers.CoreSPProbeIndex(), int(kScriptedSpReg));
    }
    EXPECT_EQ(m_Registers.GetCoreAddrSize(), 0u);
    EXPECT_EQ(m_Registers.CoreApi(), nullptr);
    EXPECT_EQ(m_Registers.CorePCProbeIndex(), -1);
}

// A poster queues a job of the part's own type; the handler the part installed runs it on the part.
TEST_F(TargetRegistersPart, PostedJobsRunThroughTheInstalledHandlers)
{
    CScriptedCoreRegisters plugin(m_Registers, {}, {{"MSP", kScriptedSp}});
    ASSERT_EQ(m_Registers.ReadSysRegAsync("MSP"), 0);
    ASSERT_EQ(m_Registers.ReadSysRegAsync("PSP"), 0);
    ASSERT_EQ(m_Jobs.Queued.size(), 2u);
    EXPECT_EQ(m_Jobs.Queued[0].Job.JobType, JT_READ_SYS_REG);
    EXPECT_EQ(m_Jobs.Queued[0].Queue, JOB_QUEUE_AUTO);
    EXPECT_EQ(m_Jobs.Run(0), 0);
    EXPECT_EQ(m_Jobs.Queued[0].Job.Result0, kScriptedSp);
    // A register the plug-in lacks is a failure, never a value of 0.
    EXPECT_EQ(m_Jobs.Run(1), -1);
    EXPECT_EQ(m_Jobs.Queued[1].Job.Result0, ~0ull);

    // Requests that cannot name a register queue nothing.
    EXPECT_EQ(m_Registers.ReadSysRegAsync(""), -1);
    EXPECT_EQ(m_Registers.WriteSysRegAsync(nullptr, 1), -1);
    EXPECT_EQ(m_Registers.ReadRegsAsync(1), -1); // no plug-in's register-read list
    EXPECT_EQ(m_Jobs.Queued.size(), 2u);
}
