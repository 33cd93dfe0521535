// Register and system-register access through a scripted core plug-in table: the refusals and
// their messages, the PC alignment, registers the target lacks, and failures that must not pass
// for success (a failed register write, a plug-in without system registers).

#include "DeviceTestHelpers.h"
#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "platform/core/common/core_plugin_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr U32 kPcProbeIndex = 115; // the plug-in maps core register 15 here
constexpr U32 kMissingIndex = 77;  // a register the target lacks

// The scripted plug-in's state (its slots are plain functions).
struct PLUGIN_STATE
{
    std::map<U32, U64> Regs;
    std::map<std::string, U64> SysRegs;
    int ReadCalls = 0;
    bool FailWrites = false;
    bool FailAfterWriting = false; // the values reach the target, the plug-in answers failure
};
PLUGIN_STATE g_Plugin;

int PluginReadRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, uint64_t *val, uint8_t *err)
{
    g_Plugin.ReadCalls++;
    if (byteSize != n * 8)
        return -1;
    for (uint32_t i = 0; i < n; i++) {
        auto it = g_Plugin.Regs.find(idx[i]);
        val[i] = it == g_Plugin.Regs.end() ? 0 : it->second;
        err[i] = it == g_Plugin.Regs.end() ? 1 : 0;
    }
    return 0;
}
int PluginWriteRegs(uint32_t n, const uint32_t *idx, uint32_t, const uint64_t *val, uint32_t)
{
    if (g_Plugin.FailWrites)
        return -1;
    for (uint32_t i = 0; i < n; i++)
        g_Plugin.Regs[idx[i]] = val[i];
    return g_Plugin.FailAfterWriting ? -1 : 0;
}
int PluginReadSysReg(const char *name, uint32_t size, uint64_t *out)
{
    auto it = g_Plugin.SysRegs.find(name);
    if (size != 8 || it == g_Plugin.SysRegs.end())
        return -1;
    *out = it->second;
    return 0;
}
int PluginWriteSysReg(const char *name, uint32_t, const uint64_t *value)
{
    if (!g_Plugin.SysRegs.count(name))
        return -1;
    g_Plugin.SysRegs[name] = *value;
    return 0;
}
int PluginGetProbeRegIndex(uint32_t coreReg)
{
    return coreReg == kPcCoreReg ? static_cast<int>(kPcProbeIndex) : static_cast<int>(coreReg);
}

class TargetRegisters : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CFakeProbe m_Probe;
    CORE_PLUGIN_API m_Api{};
    CORE_STATIC_INFO m_Info{};
    std::unique_ptr<CDevice> m_Device;
    CRecordingListener m_Listener;

    void SetUp() override
    {
        DrainEvents();
        g_Plugin = PLUGIN_STATE();
        g_Plugin.Regs = {{0, 0x11}, {1, 0x22}, {kPcProbeIndex, 0x08000125}};
        g_Plugin.SysRegs = {{"MSP", 0x20001000}};
        m_Api.ReadRegs = PluginReadRegs;
        m_Api.WriteRegs = PluginWriteRegs;
        m_Api.ReadSysReg = PluginReadSysReg;
        m_Api.WriteSysReg = PluginWriteSysReg;
        m_Api.GetProbeRegIndex = PluginGetProbeRegIndex;
        m_Info.AddrSize = 4;
        m_Info.InstAlign = 2;
        m_Info.PCRegIndex = kPcCoreReg;
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
        m_Device->SetCoreApiOverride(&m_Api, &m_Info);
        m_Device->SetConnected(true);
        m_Device->SetHalted(true);
        DeviceListeners_SetDataManager(&m_Listener);
    }
    void TearDown() override
    {
        m_Device.reset();
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    bool Logged(const std::string &text)
    {
        DrainEvents();
        for (const std::string &line : m_Listener.LogLines)
            if (line == text)
                return true;
        return false;
    }
};

} // namespace

TEST_F(TargetRegisters, ReadRegsAlignsPCAndMarksMissingRegisters)
{
    const U32 indexes[] = {0, kPcProbeIndex, kMissingIndex, 1};
    U64 values[4] = {};
    U8 status[4] = {9, 9, 9, 9};
    ASSERT_EQ(m_Device->ReadRegs(4, indexes, values, status), 0);
    EXPECT_EQ(values[0], 0x11u);
    EXPECT_EQ(values[1], 0x08000124u); // aligned down to the instruction alignment
    EXPECT_EQ(values[2], ~0ull);
    EXPECT_EQ(values[3], 0x22u);
    EXPECT_EQ(std::memcmp(status, "\0\0\1\0", 4), 0);

    U64 pc = 0;
    ASSERT_EQ(m_Device->ReadReg(kPcProbeIndex, &pc), 0);
    EXPECT_EQ(pc, 0x08000124u);
    EXPECT_EQ(m_Device->ReadReg(kMissingIndex, &pc), -1);
    EXPECT_TRUE(Logged("ReadReg: VORTA API call failed"));
    EXPECT_EQ(m_Device->ReadRegSimple(1, &pc), 0);
    EXPECT_EQ(pc, 0x22u);
}

TEST_F(TargetRegisters, RefusalsAndTheirMessages)
{
    const U32 withInvalid[] = {0, 0xFFFFFFFFu};
    U64 values[2];
    EXPECT_EQ(m_Device->ReadRegs(2, withInvalid, values), -1);
    EXPECT_EQ(g_Plugin.ReadCalls, 0);
    EXPECT_TRUE(Logged("ReadRegs: Invalid register index"));
    EXPECT_EQ(m_Device->ReadRegs(0, withInvalid, values), -1);

    U64 value = 5;
    EXPECT_EQ(m_Device->ReadRegSimple(0xFFFFFFFFu, &value), -1);
    EXPECT_EQ(m_Device->ReadReg(0xFFFFFFFFu, &value), -1);
    EXPECT_TRUE(Logged("ReadReg: invalid register index: -1"));

    m_Probe.SetHalted(0);
    const U32 one[] = {0};
    EXPECT_EQ(m_Device->ReadRegs(1, one, values), -1);
    EXPECT_TRUE(Logged("ReadRegs: not halted"));
    m_Probe.SetHalted(-1);
    EXPECT_EQ(m_Device->ReadRegs(1, one, values), -1);
    EXPECT_TRUE(Logged("ReadRegs: invalid halt status"));

    m_Device->SetHalted(false);
    m_Device->SetConnected(false);
    EXPECT_EQ(m_Device->ReadRegs(1, one, values), -1);
    EXPECT_TRUE(Logged("ReadRegs: not connected"));
    EXPECT_EQ(m_Device->WriteRegs(1, one, values), -1);
    EXPECT_TRUE(Logged("WriteRegs: Not connected"));
    EXPECT_EQ(m_Device->ReadSysReg("MSP", &value), -1);
    EXPECT_TRUE(Logged("ReadSysReg: not connected"));
    EXPECT_EQ(m_Device->ReadSysReg(nullptr, &value), -1);
    EXPECT_TRUE(Logged("ReadSysReg: invalid register identifier"));
}

// A failed write (of the PC above all) and a missing system register are failures.
TEST_F(TargetRegisters, FailedWritesAndMissingSystemRegistersAreFailures)
{
    const U32 pc[] = {kPcProbeIndex};
    const U64 newPc[] = {0x08000200};
    ASSERT_EQ(m_Device->WriteRegs(1, pc, newPc), 0);
    EXPECT_EQ(g_Plugin.Regs[kPcProbeIndex], 0x08000200u);
    g_Plugin.FailWrites = true;
    EXPECT_EQ(m_Device->WriteRegs(1, pc, newPc), -1);
    EXPECT_TRUE(Logged("WriteReg: VORTA API call failed"));

    U64 value = 0;
    ASSERT_EQ(m_Device->ReadSysReg("MSP", &value), 0);
    EXPECT_EQ(value, 0x20001000u);
    EXPECT_EQ(m_Device->ReadSysReg("NOPE", &value), -1);
    EXPECT_EQ(value, ~0ull);
    EXPECT_EQ(m_Device->WriteSysReg("MSP", 0x20000800), 0);
    EXPECT_EQ(g_Plugin.SysRegs["MSP"], 0x20000800u);
    EXPECT_EQ(m_Device->WriteSysReg("NOPE", 1), -1);

    // A plug-in without the system-register slots.
    m_Api.ReadSysReg = nullptr;
    m_Api.WriteSysReg = nullptr;
    EXPECT_EQ(m_Device->ReadSysReg("MSP", &value), -1);
    EXPECT_EQ(m_Device->WriteSysReg("MSP", 1), -1);
    EXPECT_TRUE(Logged("ReadSysReg: VORTA API call failed"));
}

// A register job reads the PC again when it ends, through the plug-in (aligned as it says), so
// that later stale-result checks see the new PC; also when the plug-in reported a failure after
// the value had reached the target.
TEST_F(TargetRegisters, RegisterJobRefreshesTheExecutionState)
{
    m_Probe.SetHalted(1);
    const struct
    {
        const char *Name;
        bool FailAfterWriting;
        U64 Written;
        U64 Expected;
    } cases[] = {
        {"written", false, 0x08000301, 0x08000300},
        {"failed after writing", true, 0x08000411, 0x08000410},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        g_Plugin.FailAfterWriting = c.FailAfterWriting;
        ASSERT_EQ(m_Device->WriteRegAsync(kPcProbeIndex, c.Written), 0);
        EXPECT_EQ(m_Device->ProcessJobQueue(), 1);
        EXPECT_EQ(m_Device->GetCurrentPC(), c.Expected);
        const DEVICE_EXEC_STATE state = m_Device->GetExecState();
        EXPECT_EQ(state.PCStatus, 0);
        EXPECT_EQ(state.SP, 0x11u); // core register 0 stands in for the SP here
        DrainEvents();
    }
}

TEST_F(TargetRegisters, ReadRegsAsyncPostsNothingWithoutRegisterList)
{
    // No plug-in is loaded, so the register-read list does not exist.
    EXPECT_EQ(m_Device->ReadRegsAsync(4), -1);
    EXPECT_EQ(m_Device->FindQueuedJob(JT_READ_REGS, 4, 0), -1);
    EXPECT_EQ(m_Device->WriteRegAsync(kPcProbeIndex, 0x100), 0);
    EXPECT_GE(m_Device->FindQueuedJob(JT_WRITE_REGS, 4, 0), 0);
}
