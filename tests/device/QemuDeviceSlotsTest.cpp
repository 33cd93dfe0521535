// The device's operations reached by name through the meta-object system, against the demo
// program on QEMU mps2-an385, with readelf for the symbols and gdb-multiarch on a QEMU of its own
// for the registers. One QEMU for the whole suite. Fails when a tool, the program or the plug-in
// is missing.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuChildren.h"
#include "common/QmpClient.h"
#include "common/SysVarOverride.h"
#include "common/TestTimeScale.h"

#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "device/streams/DataStreams.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QXmlStreamReader>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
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
        s_SetupError = QemuEngine_ConnectAndDownload(device, listener, "MPS2-AN385", bytes);
        if (!s_SetupError.empty())
            return;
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

constexpr int kStreamLimitMs = 20000;
constexpr int kMonitorLimitMs = 30000;

struct ADDR_SPAN
{
    U64 Start;
    U64 End; // exclusive
};

// The RAM of the board as QEMU's own monitor lists it (`info mtree -f`, the CPU's address space):
// the spans of its flat view marked "ram", neighbours merged.
std::vector<ADDR_SPAN> QemuRamSpans(std::string *monitorText)
{
    const std::string qemu = telvo_test::findProgram("qemu-system-arm");
    if (qemu.empty())
        return {};
    const std::string command = "printf 'info mtree -f\\nquit\\n' | '" + qemu +
                                "' -M mps2-an385 -cpu cortex-m3 -S -nodefaults -display none -serial null "
                                "-monitor stdio";
    const telvo_test::ChildResult run = telvo_test::runChild({"/bin/sh", "-c", command}, kMonitorLimitMs);
    *monitorText = "exit " + std::to_string(run.exitCode) + "\n" + run.out + run.err;
    std::vector<ADDR_SPAN> spans;
    std::istringstream lines(run.out);
    std::string line;
    // The views come in no fixed order; the CPU's is the one that names its address space.
    bool cpuView = false;
    while (std::getline(lines, line)) {
        if (line.rfind("FlatView #", 0) == 0) {
            if (cpuView)
                break;
            continue;
        }
        if (line.find(" AS \"cpu-memory-0\"") == 0) {
            cpuView = true;
            continue;
        }
        if (!cpuView)
            continue;
        unsigned long long start = 0, last = 0;
        char kind[16] = {};
        if (std::sscanf(line.c_str(), " %llx-%llx (prio %*d, %15[^)])", &start, &last, kind) != 3 ||
            std::strcmp(kind, "ram") != 0)
            continue;
        if (!spans.empty() && spans.back().End == start)
            spans.back().End = last + 1;
        else
            spans.push_back({start, last + 1});
    }
    return spans;
}

bool CoveredBy(const std::vector<ADDR_SPAN> &spans, U64 start, U64 size)
{
    for (const ADDR_SPAN &span : spans)
        if (start >= span.Start && start + size <= span.End)
            return true;
    return false;
}

// The file this process mapped for the probe library, as the kernel lists it.
std::string MappedProbeLibrary()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libvorta.so", slash) != std::string::npos)
            return line.substr(slash);
    }
    return {};
}

// The devices the library's database folders hold, read as XML here.
int DatabaseDeviceCount(const QString &libraryPath)
{
    QStringList folders = {QFileInfo(libraryPath).absolutePath() + QStringLiteral("/telvo/devices")};
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    folders << (config.startsWith('/') ? QString::fromLocal8Bit(config)
                                       : QDir::homePath() + QStringLiteral("/.config")) +
                   QStringLiteral("/telvo/devices");
    int count = 0;
    for (const QString &folder : folders) {
        for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
            QFile xml(file.absoluteFilePath());
            if (!xml.open(QIODevice::ReadOnly))
                continue;
            QXmlStreamReader reader(&xml);
            while (!reader.atEnd())
                if (reader.readNext() == QXmlStreamReader::StartElement &&
                    reader.name() == QLatin1String("Device"))
                    count++;
        }
    }
    return count;
}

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
    CSysVarOverride enabled(VAR_QLT_ENABLED, 1);
    ASSERT_TRUE(WriteWord("g_qlt_demo", 1));
    ASSERT_EQ(Run(), "");
    // No address and no search ranges: the library finds the control block in RAM on its own, once
    // the program has filled it at the start of main.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard pass(device.GetGlobalLock());
            return device.StartQLT() == 0;
        },
        60000))
        << s_Listener->Text();
    constexpr int kLines = 300;
    std::string text;
    std::vector<U8> buffer(4096);
    const auto deadline = telvo_test::ScaledDeadline(std::chrono::milliseconds(kStreamLimitMs));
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
    const auto echoDeadline = telvo_test::ScaledDeadline(std::chrono::milliseconds(kStreamLimitMs));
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

// A second or more of sampling the loop counter at 1 kHz while the program runs: the records are whole,
// no period gives two, stamps rise and values never fall. QEMU's own monitor reads the counter now and
// then meanwhile: a record stamped before such a read holds at most its value, one stamped after it at
// least its value, and the counter rises in the records about as fast as the monitor sees it rise. The
// share of the periods that give a record depends on the machine's load: probe_sampling_rate_bench
// measures it (scripts/bench).
TEST_F(QemuDeviceSlots, HSSOfTheCounterGivesWholeRecordsWithRisingStampsAndValues)
{
    using Clock = std::chrono::steady_clock;
    CDevice &device = *s_Device;
    const U64 counter = SymbolAddress(s_Symbols, "g_counter");
    ASSERT_NE(counter, 0u);
    ASSERT_EQ(Run(), "");
    const std::string socket = SpareMonitorSocket();
    ASSERT_FALSE(socket.empty()) << "no spare QMP socket on QEMU's command line";
    CQmpClient monitor(QString::fromStdString(socket));
    ASSERT_TRUE(monitor.IsReady()) << "no QMP connection on " << socket;
    struct MonitorRead
    {
        Clock::time_point before, after;
        U64 value = 0;
    };
    std::vector<MonitorRead> monitorReads;
    auto readByMonitor = [&] {
        MonitorRead read;
        read.before = Clock::now();
        ASSERT_TRUE(monitor.ReadPhysical(counter, 4, &read.value));
        read.after = Clock::now();
        monitorReads.push_back(read);
    };

    U64 range[2] = {counter, counter + 4};
    const auto started = Clock::now();
    {
        std::lock_guard pass(device.GetGlobalLock());
        ASSERT_EQ(device.StartHSS(1, range, 1000, 0), 0);
    }
    const auto startReturned = Clock::now();
    constexpr size_t kRecord = 4 + 4;
    // Enough records and monitor reads among them to compare: a loaded machine takes longer to get
    // them; the limit only ends a sampler that gives none.
    constexpr size_t kEnoughRecords = 100;
    std::vector<U8> records;
    std::vector<U8> buffer(DATA_STREAMS_READ_SIZE);
    const auto end = Clock::now() + std::chrono::seconds(1);
    const auto limit = telvo_test::ScaledDeadline(std::chrono::milliseconds(kStreamLimitMs));
    for (int pass = 0;
         (Clock::now() < end || records.size() < kEnoughRecords * kRecord || monitorReads.size() < 3) &&
         Clock::now() < limit;
         ++pass) {
        int n = 0;
        {
            std::lock_guard lock(device.GetGlobalLock());
            n = device.ReadHSS(U32(buffer.size()), buffer.data());
        }
        ASSERT_EQ(size_t(n) % kRecord, 0u) << "whole records only";
        records.insert(records.end(), buffer.begin(), buffer.begin() + n);
        if (pass % 5 == 0)
            readByMonitor();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    readByMonitor();
    {
        std::lock_guard pass(device.GetGlobalLock());
        const int n = device.ReadHSS(U32(buffer.size()), buffer.data());
        ASSERT_EQ(size_t(n) % kRecord, 0u);
        records.insert(records.end(), buffer.begin(), buffer.begin() + n);
        EXPECT_EQ(device.StopHSS(), 0);
    }
    // The periods the sampler may have run, from the start's call to after the stop.
    const double mostPeriods = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    EXPECT_FALSE(device.IsHSSActive());
    ASSERT_EQ(Halt(), "");

    const size_t count = records.size() / kRecord;
    ASSERT_GE(count, kEnoughRecords) << "records before the time-out";
    EXPECT_LE(count, mostPeriods + 1) << "missed samples are skipped, never bunched";
    ASSERT_GE(monitorReads.size(), 3u);
    U32 firstValue = 0, lastValue = 0, firstStamp = 0, previousStamp = 0;
    size_t ordered = 0;
    for (size_t i = 0; i < count; ++i) {
        U32 stamp = 0, value = 0;
        std::memcpy(&stamp, &records[i * kRecord], 4);
        std::memcpy(&value, &records[i * kRecord + 4], 4);
        if (i == 0) {
            firstValue = value;
            firstStamp = stamp;
        } else {
            ASSERT_GT(stamp, previousStamp) << "record " << i;
            ASSERT_GE(value, lastValue) << "record " << i;
        }
        previousStamp = stamp;
        lastValue = value;
        // The stamps count from a moment between the start's call and its return.
        const auto earliest = started + std::chrono::microseconds(stamp);
        const auto latest = startReturned + std::chrono::microseconds(stamp);
        for (const MonitorRead &read : monitorReads) {
            if (latest < read.before) {
                EXPECT_LE(value, read.value) << "record " << i << " came before a monitor read";
                ++ordered;
            } else if (earliest > read.after) {
                EXPECT_GE(value, read.value) << "record " << i << " came after a monitor read";
                ++ordered;
            }
        }
    }
    EXPECT_GT(ordered, count) << "the monitor's reads fell among the records";
    EXPECT_GT(lastValue, firstValue);
    const MonitorRead &a = monitorReads.front(), &b = monitorReads.back();
    const double monitorRate =
        double(b.value - a.value) /
        std::chrono::duration<double, std::micro>((b.before - a.before) + (b.after - a.after)).count() * 2;
    const double sampledRate = double(lastValue - firstValue) / double(previousStamp - firstStamp);
    EXPECT_GT(sampledRate, monitorRate / 3) << "counts per microsecond";
    EXPECT_LT(sampledRate, monitorRate * 3) << "counts per microsecond";
}

// The probe-information slots by name, each checked against what the board, the kernel, QEMU and the
// database files say.
TEST_F(QemuDeviceSlots, UpdateSlotsByNameMatchTheBoardAndTheLibrary)
{
    CDevice &device = *s_Device;
    std::lock_guard pass(device.GetGlobalLock());

    // RAM areas of the board's record: every one is RAM in QEMU's memory tree.
    std::string monitorText;
    const std::vector<ADDR_SPAN> ram = QemuRamSpans(&monitorText);
    ASSERT_FALSE(ram.empty()) << "QEMU's monitor listed no RAM:\n" << monitorText;
    RADAZIRU_DEVICE_INFO record{};
    record.SizeOfStruct = sizeof(record);
    ASSERT_GE(RADAZIRU_DEVICE_GetInfo(RADAZIRU_DEVICE_GetIndex("MPS2-AN385"), &record), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(&device, "UpdateRamAreaInfo", Qt::DirectConnection,
                                          Q_ARG(RADAZIRU_DEVICE_INFO *, &record)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&device, "UpdateFlashAreaInfo", Qt::DirectConnection,
                                          Q_ARG(RADAZIRU_DEVICE_INFO *, &record)));
    const DEVICE_TARGET_INFO target = device.GetTargetInfo();
    ASSERT_FALSE(target.RamAreas.empty());
    for (const DEVICE_ADDR_AREA &area : target.RamAreas)
        EXPECT_TRUE(CoveredBy(ram, area.Address, area.Size)) << std::hex << area.Address << "+" << area.Size;
    // The board's program memory is SSRAM: RAM in QEMU's tree as well.
    ASSERT_FALSE(target.FlashAreas.empty());
    for (const DEVICE_ADDR_AREA &area : target.FlashAreas)
        EXPECT_TRUE(CoveredBy(ram, area.Address, area.Size)) << std::hex << area.Address << "+" << area.Size;

    for (const char *slot : {"UpdateVortaLibPath", "UpdateVortaFirmwareStr", "UpdateVortaNumDevices",
                             "UpdateVortaSerialNo", "UpdateVortaLibVersion"})
        ASSERT_TRUE(QMetaObject::invokeMethod(&device, slot, Qt::DirectConnection)) << slot;
    const DEVICE_PROBE_INFO probe = device.GetProbeInfo();

    const std::string mapped = MappedProbeLibrary();
    ASSERT_FALSE(mapped.empty()) << "the kernel lists no probe library";
    EXPECT_EQ(QFileInfo(QString::fromStdString(probe.LibraryPath)).canonicalFilePath(),
              QFileInfo(QString::fromStdString(mapped)).canonicalFilePath());

    // "QEMU emulator version 7.2.22 (...)" gives the version the firmware text names.
    const std::string version = RunTool(QStringLiteral("qemu-system-arm"), {QStringLiteral("--version")});
    const size_t at = version.find("version ");
    ASSERT_NE(at, std::string::npos) << version;
    const std::string number = version.substr(at + 8, version.find_first_of(" \n", at + 8) - at - 8);
    EXPECT_EQ(std::string(probe.Firmware).rfind("QEMU " + number + " ", 0), 0u) << probe.Firmware;
    EXPECT_EQ(std::string(probe.Firmware).find("compiled"), std::string::npos) << probe.Firmware;

    EXPECT_EQ(probe.DeviceCount, DatabaseDeviceCount(QString::fromStdString(mapped)));
    EXPECT_GT(probe.SerialNo, 0);

    ASSERT_TRUE(QMetaObject::invokeMethod(&device, "UpdateRamAreaInfo", Qt::DirectConnection,
                                          Q_ARG(RADAZIRU_DEVICE_INFO *, nullptr)));
    EXPECT_TRUE(device.GetTargetInfo().RamAreas.empty());
    device.UpdateDeviceInfo(); // the session's own areas back
}

// QEMU has no instruction trace: the library refuses the start, and the engine takes the source and
// trace via SWO away and says why.
TEST_F(QemuDeviceSlots, InstructionTraceIsReportedAbsent)
{
    CDevice &device = *s_Device;
    CSysVarOverride source(VAR_TRACE_SOURCE, 1); // trace pins
    std::lock_guard pass(device.GetGlobalLock());
    ASSERT_EQ(device.GetHWCapability(HW_CAP_TRACE_ETM), 1);
    int result = 0;
    ASSERT_TRUE(QMetaObject::invokeMethod(&device, "StartSimpleInstTrace", Qt::DirectConnection,
                                          Q_RETURN_ARG(int, result)));
    EXPECT_LT(result, 0);
    EXPECT_FALSE(device.IsSimpleTraceStarted());
    EXPECT_EQ(device.GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE),
              "hardware does not support tracing via trace pins");
    EXPECT_EQ(device.GetHWCapability(HW_CAP_TRACE_ETM), 0);
    EXPECT_EQ(device.GetHWCapability(HW_CAP_TRACE_OTHER), 0);
    std::vector<U64> pcs(4);
    EXPECT_EQ(device.ReadSimpleInstTrace(4, pcs.data(), nullptr, nullptr), -1);
    device.UpdateHWCapabilityFlags(); // as a new connection would find them
}
