// The host services the core plug-in calls: where memory comes from, labels, frames and the
// log, and a real plug-in disassembling through them.
#include "DeviceTestHelpers.h"
#include "device/Device.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"

#include "common/FakeProbe.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Sources behind the services, with call counts.
struct SOURCES
{
    std::map<U64, U8> ProgramImage;
    std::map<U64, U8> RegionCopy;
    std::map<U64, U8> MemImage;
    std::map<U64, U8> Stored;
    int ImageCalls = 0;
    int TargetCalls = 0;
    bool TrueBgAccess = false;
    // The zones the memory image and the target were asked in, one entry per call.
    std::vector<std::string> ImageZones;
    std::vector<std::string> StoreZones;
    std::vector<std::string> TargetZones;
};
SOURCES s_Src;

int ReadFrom(const std::map<U64, U8> &bytes, U64 address, U32 length, U8 *buffer)
{
    for (U32 i = 0; i < length; ++i) {
        const auto it = bytes.find(address + i);
        if (it == bytes.end())
            return -1;
        buffer[i] = it->second;
    }
    return static_cast<int>(length);
}

const CORE_HOST_PROVIDERS kProviders = {
    nullptr,
    [](U64 address, const char **name, U64 *offset) -> int {
        *name = address == 0x100 ? "$t" : address == 0x200 ? ".L3" : "main";
        *offset = 4;
        return 7;
    },
    nullptr,
    [](U64 address, U32 length, U8 *buffer) -> int {
        s_Src.ImageCalls++;
        return ReadFrom(s_Src.ProgramImage, address, length, buffer);
    },
    [](U64 address, U32 length, U8 *buffer) -> int {
        return ReadFrom(s_Src.RegionCopy, address, length, buffer) < 0 ? -1 : 0;
    },
    [](const char *zone, U64 address, U32 length, U8 *buffer) -> int {
        s_Src.ImageZones.push_back(zone);
        return ReadFrom(s_Src.MemImage, address, length, buffer) < 0 ? -1 : 0;
    },
    [](const char *zone, U64 address, U32 length, const U8 *buffer) {
        s_Src.StoreZones.push_back(zone);
        for (U32 i = 0; i < length; ++i)
            s_Src.Stored[address + i] = buffer[i];
    },
    [] { return s_Src.TrueBgAccess; },
    nullptr,
    [](const char *zone, U64, U32 length, U8 *buffer) -> int {
        s_Src.TargetZones.push_back(zone);
        s_Src.TargetCalls++;
        std::memset(buffer, 0xA5, length);
        return static_cast<int>(length);
    },
    [](int frameNo, U32 coreReg, U64 *value) -> int {
        if (frameNo != 1 || coreReg != 15)
            return -1;
        *value = 0x08000123;
        return 0;
    },
    nullptr,
    nullptr,
};

class CoreHostServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Src = SOURCES();
        s_Lines.clear();
        s_Flags.clear();
        CoreHost_SetProviders(&kProviders);
        CoreHost_SetAnalysisInProgress(false);
        LOG_SetConsoleSink(CaptureLog);
    }
    void TearDown() override
    {
        CoreHost_SetProviders(nullptr);
        LOG_SetConsoleSink(nullptr);
        CorePlugin_Deinit();
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(QString());
    }

    // A device on a scripted probe, without its thread.
    static std::unique_ptr<CDevice> MakeDevice(CFakeProbe *probe)
    {
        DEVICE_OPTIONS options;
        options.Probe = probe;
        options.StartThread = false;
        return std::make_unique<CDevice>(options);
    }
};

TEST_F(CoreHostServicesTest, ZeroLengthReadIsAnErrorWithoutAnyRead)
{
    U8 byte = 0;
    EXPECT_EQ(CoreHost_ReadMem(0x1000, 0, &byte), -1);
    EXPECT_TRUE(s_Lines.contains(QStringLiteral("Invalid target memory read request of size 0")));
    EXPECT_EQ(s_Flags.value(0), static_cast<MSG_FLAGS>(CORE_HOST_MSG_ERROR));
    EXPECT_EQ(s_Src.ImageCalls, 0);
    EXPECT_EQ(CoreHost_ReadMem(0x1000, 4, nullptr), -1);
    EXPECT_EQ(CoreHost_ReadProgramImage(0x1000, 0, nullptr), 0);
}

TEST_F(CoreHostServicesTest, ProgramFileAndCopiesNeverTouchTheTarget)
{
    CFakeProbe probe;
    auto device = MakeDevice(&probe);
    device->SetConnected(true);
    device->SetHalted(false); // running, without background access
    for (U64 a = 0; a < 4; ++a) {
        s_Src.ProgramImage[0x1000 + a] = static_cast<U8>(0x10 + a);
        s_Src.RegionCopy[0x2000 + a] = static_cast<U8>(0x20 + a);
        s_Src.MemImage[0x3000 + a] = static_cast<U8>(0x30 + a);
    }
    U8 buffer[4] = {};
    EXPECT_EQ(CoreHost_ReadMem(0x1000, 4, buffer), 0);
    EXPECT_EQ(buffer[3], 0x13);
    EXPECT_EQ(CoreHost_ReadProgramImage(0x1000, 4, buffer), 4);
    EXPECT_EQ(CoreHost_ReadProgramImage(0x1002, 4, buffer), -1); // leaves the segment
    EXPECT_EQ(CoreHost_ReadMem(0x2000, 4, buffer), 0);
    EXPECT_EQ(buffer[0], 0x20);
    EXPECT_EQ(CoreHost_ReadMem(0x3000, 4, buffer), 0);
    EXPECT_EQ(buffer[1], 0x31);
    // Nothing holds it and the target runs: refused without a target read.
    EXPECT_EQ(CoreHost_ReadMem(0x4000, 4, buffer), -1);
    EXPECT_EQ(s_Src.TargetCalls, 0);
}

TEST_F(CoreHostServicesTest, TargetIsReadWhenHaltedOrWithBackgroundAccess)
{
    U8 buffer[4] = {};
    // No device, or one that is not connected.
    EXPECT_EQ(CoreHost_ReadMem(0x4000, 4, buffer), -1);
    CFakeProbe probe;
    auto device = MakeDevice(&probe);
    EXPECT_EQ(CoreHost_ReadMem(0x4000, 4, buffer), -1);
    EXPECT_EQ(s_Src.TargetCalls, 0);

    device->SetConnected(true);
    device->SetHalted(true);
    EXPECT_EQ(CoreHost_ReadMem(0x4000, 4, buffer), 0);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(s_Src.TargetCalls, 1);
    // Off the device thread the bytes read go into the memory image.
    EXPECT_EQ(s_Src.Stored.size(), 4u);

    device->SetHalted(false);
    s_Src.TrueBgAccess = true;
    EXPECT_EQ(CoreHost_ReadMem(0x5000, 2, buffer), 0);
    EXPECT_EQ(s_Src.TargetCalls, 2);
}

// Without a reader of its own the host reads through the device's checked read: the probe's
// memory in the default zone of a halted target; bytes the target does not give fail.
TEST_F(CoreHostServicesTest, WithoutADeviceReaderTheDevicesCheckedReadIsUsed)
{
    CORE_HOST_PROVIDERS providers = kProviders;
    providers.ReadTarget = nullptr;
    CoreHost_SetProviders(&providers);
    CFakeProbe probe;
    probe.SetMemory(0x6000, {1, 2, 3, 4, 5, 6, 7, 8});
    auto device = MakeDevice(&probe);
    device->SetConnected(true);
    device->SetHalted(true);
    device->SetStopped(true);
    U8 buffer[8];
    std::memset(buffer, 0xFF, sizeof(buffer));
    EXPECT_EQ(CoreHost_ReadMem(0x6000, 8, buffer), 0);
    EXPECT_EQ(std::vector<U8>(buffer, buffer + 8), (std::vector<U8>{1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<CFakeProbe::MemCall> calls = probe.MemCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Address, 0x6000u);
    EXPECT_EQ(calls[0].Zone, "");
    EXPECT_EQ(CoreHost_ReadMem(0x6004, 8, buffer), -1);
    device->SetConnected(false);
}

// The zone setting for a running target, put back to its default afterwards.
class CRunningZone
{
public:
    explicit CRunningZone(const char *zone) { SysVar_SetValueFromText(Row(), zone, false); }
    ~CRunningZone() { SysVar_SetValueFromText(Row(), "Default", false); }
    CRunningZone(const CRunningZone &) = delete;
    CRunningZone &operator=(const CRunningZone &) = delete;

private:
    static SYS_VAR *Row() { return SysVar_GetRow(VAR_MEM_ZONE_RUNNING); }
};

// While the target runs, the memory image and the target are asked in the zone the running-zone
// setting names, and the bytes read are kept under that zone; a stopped target, or the setting
// "Default", means the default space. The device's checked read hands the zone to the probe.
TEST_F(CoreHostServicesTest, ReadsOfARunningTargetUseTheRunningZone)
{
    const CRunningZone running("AHB-AP");
    CFakeProbe probe;
    probe.SetMemory(0x6000, {1, 2, 3, 4});
    auto device = MakeDevice(&probe);
    device->SetConnected(true);
    s_Src.TrueBgAccess = true;
    U8 buffer[4] = {};

    struct CASE
    {
        bool Stopped;
        bool DeviceRead; // the device's checked read instead of the registered reader
        const char *Zone;
    };
    const CASE cases[] = {
        {false, false, "AHB-AP"},
        {true, false, ""},
        {false, true, "AHB-AP"},
        {true, true, ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.Stopped ? "stopped" : "running") + (c.DeviceRead ? ", device read" : ""));
        CORE_HOST_PROVIDERS providers = kProviders;
        if (c.DeviceRead)
            providers.ReadTarget = nullptr;
        CoreHost_SetProviders(&providers);
        device->SetHalted(c.Stopped);
        device->SetStopped(c.Stopped);
        s_Src.ImageZones.clear();
        s_Src.StoreZones.clear();
        s_Src.TargetZones.clear();
        probe.ClearMemCalls();

        ASSERT_EQ(CoreHost_ReadMem(0x6000, 4, buffer), 0);
        EXPECT_EQ(s_Src.ImageZones, std::vector<std::string>{c.Zone});
        EXPECT_EQ(s_Src.StoreZones, std::vector<std::string>{c.Zone});
        if (c.DeviceRead) {
            EXPECT_TRUE(s_Src.TargetZones.empty());
            EXPECT_EQ(std::vector<U8>(buffer, buffer + 4), (std::vector<U8>{1, 2, 3, 4}));
            const std::vector<CFakeProbe::MemCall> calls = probe.MemCalls();
            ASSERT_FALSE(calls.empty());
            for (const CFakeProbe::MemCall &call : calls)
                EXPECT_EQ(call.Zone, c.Zone);
        } else {
            EXPECT_EQ(s_Src.TargetZones, std::vector<std::string>{c.Zone});
        }
    }
    device->SetConnected(false);
}

TEST_F(CoreHostServicesTest, LabelsSkipMappingSymbolsAndLocalNames)
{
    const char *name = nullptr;
    U64 offset = 0;
    EXPECT_EQ(CoreHost_GetSymbolAt(0x300, &name, &offset), 7);
    EXPECT_STREQ(name, "main");
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(CoreHost_GetSymbolAt(0x100, &name, &offset), -1);
    EXPECT_EQ(CoreHost_GetSymbolAt(0x200, &name, &offset), -1);
    CoreHost_SetAnalysisInProgress(true);
    EXPECT_EQ(CoreHost_GetSymbolAt(0x300, &name, &offset), -1);
    CoreHost_SetAnalysisInProgress(false);
    // Sources that are not registered answer "none".
    EXPECT_EQ(CoreHost_GetReferencedSymbol(0x300, &name, &offset), -1);
    EXPECT_EQ(CoreHost_GetDataItemInfo(0x300, &name, &offset, &offset), -1);
    char text[16];
    EXPECT_EQ(CoreHost_PrintInstAsm(0x300, 2, 1, 1, text, sizeof(text)), -1);
}

TEST_F(CoreHostServicesTest, FrameRegistersAndLogLevels)
{
    U64 value = 0;
    const int frame = 1;
    const int otherFrame = 2;
    EXPECT_EQ(CoreHost_GetFrameReg(&frame, 15, 0, &value), 0);
    EXPECT_EQ(value, 0x08000123u);
    EXPECT_EQ(CoreHost_GetFrameReg(&otherFrame, 15, 0, &value), -1);
    EXPECT_EQ(CoreHost_GetFrameReg(nullptr, 15, 0, &value), -1);
    CORE_REG_SET *sets = nullptr;
    EXPECT_EQ(CoreHost_GetFrameRegSets(&sets), -1); // no plug-in, no frame tables

    EXPECT_EQ(CoreHost_Log("from the plug-in", 3), -1);
    EXPECT_EQ(CoreHost_Log("info text", CORE_LOG_INFO), 0);
    EXPECT_EQ(CoreHost_Log("error text", CORE_LOG_ERROR), 0);
    ASSERT_EQ(s_Lines.size(), 2);
    EXPECT_EQ(s_Flags[0], static_cast<MSG_FLAGS>(CORE_HOST_MSG_INFO));
    EXPECT_EQ(s_Flags[1], static_cast<MSG_FLAGS>(CORE_HOST_MSG_ERROR));
    if (!LOG_HasLogFile()) {
        EXPECT_EQ(CoreHost_Log("warning text", CORE_LOG_WARNING), 0);
        EXPECT_EQ(s_Lines.size(), 2); // a warning goes to the log file only
    }
}

// The ARM plug-in reads the instruction bytes through the services and names the label.
TEST_F(CoreHostServicesTest, RealPluginDisassemblesThroughTheServices)
{
    CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    ASSERT_EQ(CorePlugin_Setup(0x030000FF), CORE_SETUP_LOADED) << s_Lines.join(" | ").toStdString();
    const CORE_PLUGIN_API *api = Core::GetAPI();
    ASSERT_NE(api, nullptr);
    ASSERT_NE(api->DisassembleInstEx, nullptr);
    // nop (0xBF00) at 0x300
    s_Src.ProgramImage[0x300] = 0x00;
    s_Src.ProgramImage[0x301] = 0xBF;
    char text[CORE_DASM_TEXT_SIZE] = {};
    EXPECT_GE(api->DisassembleInstEx(CORE_REGION_KIND_ARM, 0x300, 2, text, sizeof(text)), 0);
    EXPECT_EQ(std::strncmp(text, "nop", 3), 0) << text;
    EXPECT_GT(s_Src.ImageCalls, 0);

    CORE_REG_SET *sets = nullptr;
    EXPECT_EQ(CoreHost_GetFrameRegSets(&sets), 0);
    EXPECT_EQ(sets, Core::GetFrameRegSet(0));
}

} // namespace
