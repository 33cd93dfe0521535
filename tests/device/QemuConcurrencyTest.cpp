// The engine's locks under real load on QEMU mps2-an385, through the probe host library and
// the ARM core plug-in: the device thread reads registers through the plug-in while another
// thread disassembles through the same plug-in (reading the target where the program has no
// bytes) and queries the program model, whose answers need instruction analysis. A register
// write of the PC refreshes the device's state, so a step afterwards reports from the new PC.
// One QEMU serves the suite; a watchdog ends a hang with every thread's stack.

#include "DeviceTestHelpers.h"
#include "common/DeviceTestSupport.h"

#include "common/HangWatchdog.h"
#include "device/Device.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/probe/Probe.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kJobLimitMs = 10000;
constexpr int kRounds = 2000;
constexpr int kCoreRegCount = 16; // r0-r12, sp, lr, pc
constexpr U32 kSpCoreReg = 13;
constexpr U64 kRamOutsideProgram = 0x20004000; // RAM the demo program leaves alone
constexpr std::chrono::seconds kHangLimit{240};

struct OBJDUMP_INST
{
    U64 Address;
    QString Mnemonic;
};

// The instructions arm-none-eabi-objdump shows, in address order.
std::vector<OBJDUMP_INST> ObjdumpInsts(const QString &elf)
{
    static const QRegularExpression line(QStringLiteral("^\\s*([0-9a-f]+):\\t[0-9a-f ]+\\t(\\S+)"));
    std::vector<OBJDUMP_INST> insts;
    const QString objdump = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump"));
    const std::string text = RunTool(objdump, {QStringLiteral("-d"), elf});
    for (const QString &row : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch() && !match.captured(2).startsWith(QLatin1Char('.')))
            insts.push_back({match.captured(1).toULongLong(nullptr, 16), match.captured(2)});
    }
    return insts;
}

// The start of a function as readelf shows it (Thumb bit cleared); ~0 when absent.
U64 FunctionStart(const QString &elf, const QString &name)
{
    static const QRegularExpression line(
        QStringLiteral("^\\s*\\d+:\\s+([0-9a-f]+)\\s+\\d+\\s+FUNC\\s+\\S+\\s+\\S+\\s+\\d+\\s+(\\S+)$"));
    const std::string text = RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), elf});
    for (const QString &row : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch() && match.captured(2) == name)
            return match.captured(1).toULongLong(nullptr, 16) & ~1ull;
    }
    return ~0ull;
}

// Remembers the register values of the latest register read it is told of.
class CRegisterListener : public CRecordingListener
{
public:
    int ReadsDone = 0;
    U64 Pc = ~0ull;
    U64 Sp = ~0ull;
    U32 PcIndex = 0;
    U32 SpIndex = 0;

    void OnDeviceReadRegsDone(U32 count, U32 *indexes, U64 *values, U8 *statuses) override
    {
        ReadsDone++;
        for (U32 i = 0; i < count; ++i) {
            if (statuses[i] != 0)
                continue;
            if (indexes[i] == PcIndex)
                Pc = values[i];
            if (indexes[i] == SpIndex)
                Sp = values[i];
        }
    }
};

// The device thread asks the model where the PC is whenever it refreshes its state.
bool LocateInModel(U64 address, DEVICE_PROGRAM_LOCATION *location)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, true);
    if (!function)
        return false;
    location->Function = function;
    return true;
}

class DeviceConcurrencyQemu : public ::testing::Test
{
protected:
    static inline CDeviceLogOn *s_LogOn = nullptr;
    static inline CRegisterListener *s_Listener = nullptr;
    static inline std::unique_ptr<CDevice> s_Device;
    static inline QByteArray s_Image;
    static inline QString s_Elf;
    static inline bool s_Started = false;

    static void TearDownTestSuite()
    {
        if (!s_Started)
            return;
        ELF_Close();
        s_Device.reset();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
        delete s_Listener;
        delete s_LogOn;
        s_Started = false;
    }

    void SetUp() override
    {
        if (!s_Started)
            StartSession();
        if (HasFatalFailure())
            return;
        ResetToFirstInstruction();
    }

    static bool WaitFor(const std::function<bool()> &done, int limitMs = kJobLimitMs)
    {
        return WaitWithEvents(done, limitMs);
    }
    // Word `index` of the program's image: the vector table holds the initial SP and PC.
    static U32 ImageWord(int index)
    {
        U32 word = 0;
        std::memcpy(&word, s_Image.constData() + index * 4, 4);
        return word;
    }
    static U32 ProbeIndex(U32 coreReg) { return U32(Core::GetProbeRegIndex(coreReg)); }

    // The plug-in, a connection to a QEMU of its own with the program written, and the program
    // model opened under the device lock as the main window opens it.
    void StartSession()
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("qemu-system-arm")).isEmpty());
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump")).isEmpty());
        s_Elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
        QFile image(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.bin"));
        ASSERT_TRUE(QFile::exists(s_Elf) && image.open(QIODevice::ReadOnly));
        s_Image = image.readAll();
        ASSERT_GE(s_Image.size(), 8);
        s_Started = true;
        s_LogOn = new CDeviceLogOn;
        s_Listener = new CRegisterListener;
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
        DrainEvents();
        s_Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(s_Listener);
        ASSERT_EQ(CorePlugin_Setup(kArmCoreId), CORE_SETUP_LOADED);
        s_Device->SetStartupComplete(true);
        s_Device->SetProgramLocationQuery(LocateInModel);
        s_Listener->PcIndex = ProbeIndex(kPcCoreReg);
        s_Listener->SpIndex = ProbeIndex(kSpCoreReg);

        ASSERT_EQ(s_Device->SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, "MPS2-AN385"), 0);
        ASSERT_EQ(s_Device->SetConfigParamAsync(DEV_CONFIG_TARGET_IF, 1), 0);
        ASSERT_EQ(s_Device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(WaitFor([] { return s_Listener->CountOf("Connect") == 1; }, kStartLimitMs));
        ASSERT_EQ(s_Listener->CountOf("ConnectDone(1)"), 1);
        ASSERT_TRUE(WaitFor([] { return s_Device->IsStopped(); }));
        ASSERT_EQ(s_Device->WriteMem(0, U32(s_Image.size()), 0, 0, MEMACC_ALLOW_EARLY, nullptr,
                                     reinterpret_cast<const U8 *>(s_Image.constData())),
                  s_Image.size());
        std::lock_guard pass(s_Device->GetGlobalLock());
        Core::FreeMemRegions();
        ASSERT_EQ(ELF_Open(s_Elf), 0);
    }

    // Reset and halt: the core stands at the reset vector's address.
    void ResetToFirstInstruction()
    {
        const int resets = s_Listener->CountOf("ResetDone");
        ASSERT_EQ(s_Device->ResetAsync(RM_RESET_HALT), 0);
        ASSERT_TRUE(WaitFor([&] { return s_Listener->CountOf("ResetDone") == resets + 1; }, kStartLimitMs));
        ASSERT_TRUE(WaitFor([] { return s_Device->IsStopped(); }));
    }

    // Posts a job through `post` and waits for it: the job ran.
    static void RunJob(int type, const std::function<int()> &post)
    {
        ASSERT_EQ(post(), 0);
        ASSERT_GE(s_Device->WaitForJobCompletionOrTO(type, false, kJobLimitMs), 0);
        DrainEvents();
    }
};

} // namespace

TEST_F(DeviceConcurrencyQemu, RegisterReadsBesideDisassemblyAndModelQueries)
{
    telvo_test::HangWatchdog watchdog(kHangLimit,
                                      "DeviceConcurrencyQemu.RegisterReadsBesideDisassemblyAndModelQueries");
    const U64 resetPc = ImageWord(1) & ~1ull;
    const U64 resetSp = ImageWord(0);
    const U64 mainStart = FunctionStart(s_Elf, QStringLiteral("main"));
    ASSERT_NE(mainStart, ~0ull);
    std::set<U64> instStarts;
    std::vector<U64> probeAddresses;
    for (const OBJDUMP_INST &inst : ObjdumpInsts(s_Elf)) {
        instStarts.insert(inst.Address);
        if (inst.Address >= mainStart && probeAddresses.size() < 24)
            probeAddresses.push_back(inst.Address);
    }
    ASSERT_EQ(probeAddresses.size(), 24u);

    // The register-read list as its users fill it: r0-r15.
    U32 *readList = Core::GetRegReadList();
    ASSERT_NE(readList, nullptr);
    ASSERT_GE(Core::GetRegReadListSize(), U32(kCoreRegCount));
    for (U32 reg = 0; reg < U32(kCoreRegCount); ++reg)
        readList[reg] = ProbeIndex(reg);

    std::atomic<bool> stop{false};
    std::atomic<int> otherRounds{0};
    std::atomic<int> failures{0};
    std::thread other([&] {
        char text[256];
        while (!stop.load()) {
            for (U64 address : probeAddresses) {
                // Disassembly takes the device lock, the model lock and the plug-in's lock in order.
                if (Core::DisassembleInstEx(address, text, sizeof text) <= 0 || !text[0])
                    failures++;
                // The model's query analyses under the model lock: the program's bytes are there.
                const QList<U64> block = ELF_GetInstAddrsFromAddr(address);
                if (block.isEmpty() || block.first() != address)
                    failures++;
                for (U64 inst : block) {
                    if (!instStarts.count(inst))
                        failures++;
                }
            }
            // RAM holds no program bytes: the plug-in reads the halted target.
            if (Core::DisassembleInstEx(kRamOutsideProgram, text, sizeof text) <= 0)
                failures++;
            otherRounds++;
        }
    });

    const U32 r0 = ProbeIndex(0);
    for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
        RunJob(JT_READ_REGS, [] { return s_Device->ReadRegsAsync(kCoreRegCount); });
        // Now and then a register write: the device thread refreshes its state through the
        // plug-in and asks the model where the PC is.
        if (round % 16 == 0)
            RunJob(JT_WRITE_REGS, [&] { return s_Device->WriteRegAsync(r0, U64(round)); });
    }
    stop.store(true);
    other.join();

    // A job's report follows its end: the last one may still be on its way.
    EXPECT_TRUE(WaitFor([] { return s_Listener->ReadsDone == kRounds; })) << s_Listener->ReadsDone;
    EXPECT_EQ(s_Listener->Pc, resetPc);
    EXPECT_EQ(s_Listener->Sp, resetSp);
    EXPECT_GT(otherRounds.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(s_Device->GetCurrentPC(), resetPc);
}

// The PC written through a register job is at once the device's PC; a step from there reports
// the instruction after it (objdump's next instruction of main).
TEST_F(DeviceConcurrencyQemu, StepAfterAPcWriteReportsFromTheNewPc)
{
    telvo_test::HangWatchdog watchdog(kHangLimit,
                                      "DeviceConcurrencyQemu.StepAfterAPcWriteReportsFromTheNewPc");
    const U64 mainStart = FunctionStart(s_Elf, QStringLiteral("main"));
    const std::vector<OBJDUMP_INST> insts = ObjdumpInsts(s_Elf);
    size_t first = 0;
    while (first < insts.size() && insts[first].Address != mainStart)
        ++first;
    ASSERT_LT(first + 1, insts.size());
    // A first instruction that does not branch, so that the step ends at the next one.
    ASSERT_FALSE(insts[first].Mnemonic.startsWith(QLatin1Char('b')) ||
                 insts[first].Mnemonic.startsWith(QLatin1String("cb")))
        << insts[first].Mnemonic.toStdString();
    const U64 next = insts[first + 1].Address;
    ASSERT_NE(mainStart, ImageWord(1) & ~1ull);

    s_Device->SetJobHandler(JT_STEP_INST, [](CDevice &device, DEVICE_JOB *) {
        if (device.GetProbe()->Step() < 0)
            return -1;
        device.OnStepped();
        return 0;
    });
    const int steps = s_Listener->CountOf("StepInstDone");
    RunJob(JT_WRITE_REGS, [&] { return s_Device->WriteRegAsync(ProbeIndex(kPcCoreReg), mainStart); });
    EXPECT_EQ(s_Device->GetCurrentPC(), mainStart);
    const DEVICE_EXEC_STATE state = s_Device->GetExecState();
    EXPECT_EQ(state.PC, mainStart);
    EXPECT_EQ(state.PCStatus, 0);
    EXPECT_NE(state.Function, 0u); // the device thread found the function in the model

    RunJob(JT_STEP_INST, [] { return s_Device->StepInstAsync(); });
    // A job's report follows its end.
    EXPECT_TRUE(WaitFor([&] { return s_Listener->CountOf("StepInstDone") == steps + 1; }));
    EXPECT_EQ(s_Listener->CountOf("StepInstDone(" + std::to_string(next) + ")"), 1);
    EXPECT_EQ(s_Device->GetCurrentPC(), next);
}
