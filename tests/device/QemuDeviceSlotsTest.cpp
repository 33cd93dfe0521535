// The device's operations reached by name through the meta-object system, against the demo
// program on QEMU mps2-an385, with readelf for the symbols and gdb-multiarch on a QEMU of its own
// for the registers. One QEMU for the whole suite. Fails when a tool, the program or the plug-in
// is missing.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"

#include "device/BreakpointLists.h"
#include "device/CorePluginHost.h"
#include "device/Device.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr U32 kArmCoreId = 0x030000FF;

// Value of a global symbol as `readelf -sW` lists it; 0 when it is not there.
U64 SymbolAddress(const std::string &table, const std::string &name)
{
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string num, value, size, type, bind, vis, ndx, symbol;
        if (fields >> num >> value >> size >> type >> bind >> vis >> ndx >> symbol && symbol == name)
            return std::stoull(value, nullptr, 16) & ~U64(1); // the Thumb bit is not part of the address
    }
    return 0;
}

class QemuDeviceSlots : public ::testing::Test
{
protected:
    static inline std::unique_ptr<CDevice> s_Device;
    static inline std::unique_ptr<CQemuEngineListener> s_Listener;
    static inline std::string s_SetupError;
    static inline QString s_Elf;
    static inline std::string s_Symbols;

    static void SetUpTestSuite()
    {
        s_Elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
        QByteArray elf;
        s_SetupError = QemuEngine_CheckTools(QStringLiteral("qemu-system-arm"), s_Elf, &elf);
        QFile image(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.bin"));
        if (s_SetupError.empty() && !image.open(QIODevice::ReadOnly))
            s_SetupError = "target program cm3_demo.bin not built";
        if (!s_SetupError.empty())
            return;
        s_Symbols = RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), s_Elf});
        const QByteArray bytes = image.readAll();
        DrainEvents();
        s_Listener = std::make_unique<CQemuEngineListener>();
        DeviceListeners_SetDataManager(s_Listener.get());
        s_Device = std::make_unique<CDevice>();
        s_SetupError = QemuEngine_LoadCore(*s_Device, kArmCoreId);
        if (!s_SetupError.empty())
            return;
        CDevice &device = *s_Device;
        CQemuEngineListener &listener = *s_Listener;
        if (device.SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, "MPS2-AN385") != 0 ||
            device.SetConfigParamAsync(DEV_CONFIG_TARGET_IF, 1) != 0 || device.ConnectAsync(CM_ATTACH) != 0) {
            s_SetupError = "the connect jobs were refused";
            return;
        }
        if (!WaitWithEvents([&] { return listener.CountOf("Connect") == 1; }, kQemuEngineStartLimitMs) ||
            listener.CountOf("ConnectDone(1)") != 1 || !WaitWithEvents([&] { return device.IsStopped(); })) {
            s_SetupError = "no connection: " + listener.Text();
            return;
        }
        if (device.WriteMem(0, static_cast<U32>(bytes.size()), 0, 0, MEMACC_ALLOW_EARLY, nullptr,
                            reinterpret_cast<const U8 *>(bytes.constData())) != bytes.size() ||
            device.ResetAsync(RM_RESET_HALT) != 0 ||
            !WaitWithEvents([&] { return listener.CountOf("ResetDone") == 1 && device.IsStopped(); },
                            kQemuEngineStartLimitMs)) {
            s_SetupError = "no download and reset: " + listener.Text();
            return;
        }
        // At main the start-up code has copied the initialised data.
        const U64 main = SymbolAddress(s_Symbols, "main");
        s_SetupError = main ? QemuEngine_RunToBreakpoint(device, listener, main) : "no main in the program";
    }
    static void TearDownTestSuite()
    {
        if (s_Device && s_Listener && s_Device->IsConnected())
            QemuEngine_Detach(*s_Device, *s_Listener);
        s_Device.reset();
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
        s_Listener.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_SetupError.empty()) << s_SetupError; }
};

} // namespace

TEST_F(QemuDeviceSlots, ReadMemSimpleByNameReadsTheMagicWord)
{
    const U64 magic = SymbolAddress(s_Symbols, "g_magic");
    ASSERT_NE(magic, 0u);
    U8 data[4] = {};
    U8 status[4] = {1, 1, 1, 1};
    int read = -2;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        s_Device.get(), "ReadMemSimple", Qt::DirectConnection, Q_RETURN_ARG(int, read), Q_ARG(U64, magic),
        Q_ARG(U32, 4), Q_ARG(I8, 4), Q_ARG(U32, MEMACC_ALLOW_EARLY), Q_ARG(const char *, nullptr),
        Q_ARG(U8 *, data), Q_ARG(U8 *, status)));
    EXPECT_EQ(read, 4);
    const U32 value = U32(data[0]) | U32(data[1]) << 8 | U32(data[2]) << 16 | U32(data[3]) << 24;
    EXPECT_EQ(value, 0xC0FFEE01u);
}

TEST_F(QemuDeviceSlots, ReadRegByNameGivesThePCGdbShows)
{
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(s_Elf, QStringLiteral("*main"), {"info registers", "kill"}, &gdb))
        << gdb.Text.toStdString();
    ASSERT_TRUE(gdb.Regs.count("pc")) << gdb.Text.toStdString();

    const int pcIndex = Core::GetProbeRegIndex(Core::GetStaticInfo().PCRegIndex);
    ASSERT_GE(pcIndex, 0);
    U64 pc = 0;
    int result = -2;
    ASSERT_TRUE(QMetaObject::invokeMethod(s_Device.get(), "ReadReg", Qt::DirectConnection,
                                          Q_RETURN_ARG(int, result), Q_ARG(U32, U32(pcIndex)),
                                          Q_ARG(U64 *, &pc)));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pc, gdb.Regs["pc"]);
    // A null output is refused.
    ASSERT_TRUE(QMetaObject::invokeMethod(s_Device.get(), "ReadReg", Qt::DirectConnection,
                                          Q_RETURN_ARG(int, result), Q_ARG(U32, U32(pcIndex)),
                                          Q_ARG(U64 *, nullptr)));
    EXPECT_EQ(result, -1);
}

TEST_F(QemuDeviceSlots, ResetBreakpointsByNameZeroesEveryHitCount)
{
    CDevice &device = *s_Device;
    CQemuEngineListener &listener = *s_Listener;
    const U64 targets[] = {SymbolAddress(s_Symbols, "bump"), SymbolAddress(s_Symbols, "accumulate")};
    for (U64 address : targets) {
        ASSERT_NE(address, 0u);
        ASSERT_EQ(device.SetBreakpointAsync(address, BP_STATE_ON, BP_TYPE_ANY), 0);
    }
    ASSERT_TRUE(WaitWithEvents([&] {
        return device.GetBreakpointLists().BpListFind(targets[0]) >= 0 &&
               device.GetBreakpointLists().BpListFind(targets[1]) >= 0;
    }));
    // Each run of the loop stops at both.
    for (int stop = 0; stop < 4; stop++) {
        const int halts = listener.CountOf("HaltDone");
        ASSERT_EQ(device.ContinueAsync(GO_USER), 0);
        ASSERT_TRUE(WaitWithEvents([&] {
            return listener.CountOf("HaltDone") == halts + 1 && device.IsStopped();
        })) << listener.Text();
    }
    for (U64 address : targets)
        ASSERT_GE(device.GetBreakpointLists().BpListGetEntry(address).HitCount, 1u);

    int result = -2;
    {
        std::lock_guard pass(device.GetGlobalLock());
        ASSERT_TRUE(QMetaObject::invokeMethod(&device, "ResetBreakpoints", Qt::DirectConnection,
                                              Q_RETURN_ARG(int, result)));
    }
    EXPECT_EQ(result, 0);
    for (U64 address : targets)
        EXPECT_EQ(device.GetBreakpointLists().BpListGetEntry(address).HitCount, 0u);
    for (U64 address : targets)
        ASSERT_EQ(device.ClearBreakpointAsync(address), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return device.GetBreakpointLists().BpListFind(targets[0]) < 0; }));
}

TEST_F(QemuDeviceSlots, StreamsTheBoardLacksAreReportedAbsent)
{
    int result = 0;
    {
        std::lock_guard pass(s_Device->GetGlobalLock());
        ASSERT_TRUE(QMetaObject::invokeMethod(s_Device.get(), "StartSWOTrace", Qt::DirectConnection,
                                              Q_RETURN_ARG(int, result), Q_ARG(U32, 25000000), Q_ARG(U32, 0),
                                              Q_ARG(U32, 1)));
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(s_Device->GetErrorMsg(0), "SWO trace not supported");
    EXPECT_FALSE(s_Device->IsSWOStarted());
    std::lock_guard pass(s_Device->GetGlobalLock());
    EXPECT_EQ(s_Device->StartPowerTrace(1, 1000, 2, 1), -1);
    EXPECT_FALSE(s_Device->IsPowerTraceActive());
}
