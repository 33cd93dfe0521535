// The device's operations reached by name through the meta-object system, against the demo
// program on QEMU mps2-an385, with readelf for the symbols and gdb-multiarch on a QEMU of its own
// for the registers. One QEMU for the whole suite. Fails when a tool, the program or the plug-in
// is missing.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"

#include "device/BreakpointLists.h"
#include "device/CorePluginHost.h"
#include "device/DataStreams.h"
#include "device/Device.h"
#include "device/DeviceConfig.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

    // A 32-bit word of the program's data, written while the target is halted.
    static bool WriteWord(const char *symbol, U32 value)
    {
        const U64 address = SymbolAddress(s_Symbols, symbol);
        U8 bytes[4];
        std::memcpy(bytes, &value, 4);
        std::lock_guard pass(s_Device->GetGlobalLock());
        return address != 0 && s_Device->WriteMem(address, 4, 0, 4, MEMACC_ALLOW_EARLY, nullptr, bytes) == 4;
    }
    static std::string Run()
    {
        const int resumes = s_Listener->CountOf("ResumeDone(0)");
        if (s_Device->ContinueAsync(GO_USER) != 0)
            return "the run was refused";
        if (!WaitWithEvents([&] { return s_Listener->CountOf("ResumeDone(0)") == resumes + 1; }))
            return "no resume: " + s_Listener->Text();
        return {};
    }
    static std::string Halt()
    {
        const int halts = s_Listener->CountOf("HaltDone");
        if (s_Device->HaltAsync() != 0)
            return "the halt was refused";
        if (!WaitWithEvents(
                [&] { return s_Listener->CountOf("HaltDone") == halts + 1 && s_Device->IsStopped(); }))
            return "no halt: " + s_Listener->Text();
        return {};
    }
};

// Turns the QLT channels on for a test and puts the setting back.
class CQltEnabled
{
public:
    CQltEnabled() : m_Saved(SysVar_GetValue(SysVar_GetRow(VAR_QLT_ENABLED)))
    {
        SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), 1, false);
    }
    ~CQltEnabled() { SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), m_Saved, false); }

private:
    U64 m_Saved;
};

constexpr int kStreamLimitMs = 20000;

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

// The connection, settings and stepping groups are slots too: reachable by name with their
// signatures, and working when invoked that way.
TEST_F(QemuDeviceSlots, ConnectionSettingsAndSteppingSlotsByName)
{
    const char *const signatures[] = {"Configure(const char*)",
                                      "SetConfigParam(int,I64)",
                                      "SetConfigParam(int,const char*)",
                                      "Connect(int)",
                                      "ConnectSimple()",
                                      "Disconnect()",
                                      "ExecVortaCmd(const char*,int,char*,bool)",
                                      "ExecVortaScript(const char*)",
                                      "UpdateEndianess()",
                                      "UpdateHWCapabilityFlags()",
                                      "ReadBMACapability()",
                                      "ReadSWOTraceCapability()",
                                      "ReadPowerTraceCapability()",
                                      "ApplyDataEndianess(int)",
                                      "FinishConnect(int)",
                                      "SetErrorMsg(int,const char*)",
                                      "StepInstBasic()",
                                      "StepInst()",
                                      "StepInto()",
                                      "StepOver(bool)",
                                      "StepOverSimple(int)",
                                      "StepOut()",
                                      "CompleteSrcStepFollowingRunTo(U64)",
                                      "StartQLT()",
                                      "ReadQLT(U32,U32,U8*)",
                                      "StartHSS(U32,U64*,int,int)",
                                      "ResetBreakpoints()"};
    const QMetaObject *meta = s_Device->metaObject();
    for (const char *signature : signatures)
        EXPECT_GE(meta->indexOfSlot(QMetaObject::normalizedSignature(signature).constData()), 0) << signature;

    std::lock_guard pass(s_Device->GetGlobalLock());
    int capability = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(s_Device.get(), "ReadBMACapability", Qt::DirectConnection,
                                          Q_RETURN_ARG(int, capability)));
    EXPECT_EQ(capability, 1) << "QEMU's monitor reads memory while the guest runs";
    char answer[128] = "x";
    int result = -2;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        s_Device.get(), "ExecVortaCmd", Qt::DirectConnection, Q_RETURN_ARG(int, result),
        Q_ARG(const char *, "TraceSampleAdjust TD = 2000"), Q_ARG(int, int(sizeof answer)),
        Q_ARG(char *, answer), Q_ARG(bool, false)));
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(answer, "");
    ASSERT_TRUE(QMetaObject::invokeMethod(s_Device.get(), "ExecVortaCmd", Qt::DirectConnection,
                                          Q_RETURN_ARG(int, result), Q_ARG(const char *, "NoSuchCommand 1"),
                                          Q_ARG(int, int(sizeof answer)), Q_ARG(char *, answer),
                                          Q_ARG(bool, false)));
    EXPECT_NE(result, 0);
    EXPECT_STRNE(answer, "") << "the library's error text";
    ASSERT_TRUE(QMetaObject::invokeMethod(s_Device.get(), "SetErrorMsg", Qt::DirectConnection,
                                          Q_ARG(int, DEVICE_ERR_SIMPLE_TRACE),
                                          Q_ARG(const char *, "by name")));
    EXPECT_EQ(s_Device->GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "by name");
}

// The demo program writes numbered lines into a 256-byte ring and waits while it is full; the engine
// reads them while the program runs. Three hundred lines wrap the ring about twenty times.
TEST_F(QemuDeviceSlots, QLTCarriesEveryLineInOrderAndEchoesTheDownChannel)
{
    CDevice &device = *s_Device;
    CQltEnabled enabled;
    ASSERT_TRUE(WriteWord("g_qlt_demo", 1));
    ASSERT_EQ(Run(), "");
    // No address and no search ranges: the library finds the control block in RAM on its own, once
    // the program has filled it at the start of main.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard pass(device.GetGlobalLock());
        return device.StartQLT() == 0;
    })) << s_Listener->Text();
    constexpr int kLines = 300;
    std::string text;
    std::vector<U8> buffer(4096);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStreamLimitMs);
    while (text.size() < kLines * 16u && std::chrono::steady_clock::now() < deadline) {
        int n = 0;
        {
            std::lock_guard pass(device.GetGlobalLock());
            n = device.ReadQLT(0, U32(buffer.size()), buffer.data());
        }
        ASSERT_GE(n, 0);
        text.append(reinterpret_cast<const char *>(buffer.data()), size_t(n));
    }
    ASSERT_GE(text.size(), kLines * 16u) << "lines read before the time-out: " << text.size() / 16;
    for (int line = 0; line < kLines; ++line) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "qlt line %06d\n", line);
        ASSERT_EQ(text.substr(size_t(line) * 16, 16), expected) << "line " << line;
    }

    // Bytes written to the down-channel reach the program, which echoes them on up-channel 1.
    U8 greeting[] = {'h', 'e', 'l', 'l', 'o'};
    {
        std::lock_guard pass(device.GetGlobalLock());
        ASSERT_EQ(device.WriteQLT(0, sizeof greeting, greeting), int(sizeof greeting));
    }
    std::string echo;
    const auto echoDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStreamLimitMs);
    while (echo.size() < sizeof greeting && std::chrono::steady_clock::now() < echoDeadline) {
        int n = 0;
        {
            std::lock_guard pass(device.GetGlobalLock());
            n = device.ReadQLT(1, U32(buffer.size()), buffer.data());
            // Keep the line channel drained, so the program is not waiting for room.
            std::vector<U8> lines(buffer.size());
            device.ReadQLT(0, U32(lines.size()), lines.data());
        }
        ASSERT_GE(n, 0);
        echo.append(reinterpret_cast<const char *>(buffer.data()), size_t(n));
    }
    EXPECT_EQ(echo, "hello");

    ASSERT_EQ(Halt(), "");
    ASSERT_TRUE(WriteWord("g_qlt_demo", 0));
    std::lock_guard pass(device.GetGlobalLock());
    EXPECT_EQ(device.StopQLT(), 0);
    EXPECT_FALSE(device.IsQLTStarted());
}

// One second of sampling the loop counter at 1 kHz while the program runs.
TEST_F(QemuDeviceSlots, HSSOfTheCounterGivesWholeRecordsWithRisingStampsAndValues)
{
    CDevice &device = *s_Device;
    const U64 counter = SymbolAddress(s_Symbols, "g_counter");
    ASSERT_NE(counter, 0u);
    ASSERT_EQ(Run(), "");
    U64 range[2] = {counter, counter + 4};
    {
        std::lock_guard pass(device.GetGlobalLock());
        ASSERT_EQ(device.StartHSS(1, range, 1000, 0), 0);
    }
    constexpr size_t kRecord = 4 + 4;
    std::vector<U8> records;
    std::vector<U8> buffer(DATA_STREAMS_READ_SIZE);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        int n = 0;
        {
            std::lock_guard pass(device.GetGlobalLock());
            n = device.ReadHSS(U32(buffer.size()), buffer.data());
        }
        ASSERT_EQ(size_t(n) % kRecord, 0u) << "whole records only";
        records.insert(records.end(), buffer.begin(), buffer.begin() + n);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    {
        std::lock_guard pass(device.GetGlobalLock());
        const int n = device.ReadHSS(U32(buffer.size()), buffer.data());
        ASSERT_EQ(size_t(n) % kRecord, 0u);
        records.insert(records.end(), buffer.begin(), buffer.begin() + n);
        EXPECT_EQ(device.StopHSS(), 0);
    }
    EXPECT_FALSE(device.IsHSSActive());
    ASSERT_EQ(Halt(), "");

    const size_t count = records.size() / kRecord;
    // Samples missed on a busy machine are skipped, never bunched: at most one per millisecond.
    ASSERT_GE(count, 10u);
    EXPECT_LE(count, 1100u);
    U32 firstValue = 0, lastValue = 0, previousStamp = 0;
    for (size_t i = 0; i < count; ++i) {
        U32 stamp = 0, value = 0;
        std::memcpy(&stamp, &records[i * kRecord], 4);
        std::memcpy(&value, &records[i * kRecord + 4], 4);
        if (i == 0) {
            firstValue = value;
        } else {
            ASSERT_GT(stamp, previousStamp) << "record " << i;
            ASSERT_GE(value, lastValue) << "record " << i;
        }
        previousStamp = stamp;
        lastValue = value;
    }
    EXPECT_GT(lastValue, firstValue);
}
