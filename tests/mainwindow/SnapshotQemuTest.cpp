// The Snapshot.* commands on QEMU mps2-an385 with the demo program halted at bump and the board's
// SVD file loaded: the snapshot keeps PC, R0, TIMER0.RELOAD and a 32-bit value, the target moves
// on, and the snapshot's values are read back and written into the board. Oracles: gdb-multiarch on
// a second QEMU at the same breakpoint, QEMU's own monitor (QMP) for what reached the board, and
// svd_oracle.py for where RELOAD lies. With the probe library's own QEMU, its execution-log trace
// and 1 kHz data sampling on, a snapshot brings the recorded data back offline, also when a
// project's script opens the program (which empties the recorded data) before it restores the
// snapshot, and an agreed load into the connected board writes RAM only (QEMU's monitor and
// objdump judge).

#include "QmpSessionFixture.h"
#include "SvdOracleAddress.h"

#include "commands/console/ConsoleWindow.h"
#include "common/DebugWindowKindScope.h"
#include "common/ObjdumpListing.h"
#include "common/SysVarOverride.h"
#include "io/TerminalWindow.h"
#include "mainwindow/commands/RunControlCommands.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingTimelineLink.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/counters/ExecCount.h"
#include "trace/profile/window/CodeProfileWindow.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceWindow.h"

#include "common/ActionRunError.h"
#include "common/ChildProcess.h"
#include "common/ModalAnswers.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"
#include "device/common/DeviceJob.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "io/SnapshotTargetData.h"
#include "io/snapshot/SnapshotFile.h"
#include "io/snapshot/SnapshotHost.h"
#include "mainwindow/commands/SnapshotCommands.h"
#include "mainwindow/commands/TargetAccessCommands.h"
#include "mainwindow/commands/TimelineCommands.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kSvd = SvdOracle_BoardFile();

class SnapshotQemuTest : public QmpSessionFixture
{
protected:
    void SetUp() override
    {
        QmpSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TOOL_INSTALLED("gdb-multiarch");
        m_Registers = std::make_unique<CRegisterWindow>(nullptr);
        m_Registers->Init();
        m_Registers->GetRegistersModel()->LoadDescriptionFiles(
            {CRegisterWindow::GetCurrentCpuRegisterFilePath(), kSvd});
        ASSERT_EQ(CRegisterWindow::GetFirst(), m_Registers.get());
        Snapshot_ClearTargetData();
    }
    void TearDown() override
    {
        Snapshot_ClearTargetData();
        m_Registers.reset();
        QmpSessionFixture::TearDown();
    }

    static int Id(const char *name) { return ACTION_FindIdByName(QLatin1String(name)); }
    // Runs a command as the console and scripts do, through its action and the session's action
    // states (a refused run fails the test); its error text, empty on success.
    static QString Run(const char *name, const QStringList &arguments)
    {
        return RunActionForError(Id(name), arguments);
    }
    static U64 Reg(const char *name)
    {
        U64 value = 0;
        return TargetAccess_GetRegByName(QLatin1String(name), &value) == TARGET_ACCESS_OK ? value : ~U64(0);
    }
    static bool WaitHalted()
    {
        return QTest::qWaitFor(
            [] {
                CDevice *device = CDevice::GetExisting();
                return device && device->IsHalted() && !device->IsRunning();
            },
            telvo_test::ScaledMs(60000));
    }

    // Runs to bump and waits until the target halted there.
    void RunToBump()
    {
        const U64 bump = NmAddress(kArmBoard, "bump");
        ASSERT_NE(bump, ~U64(0));
        ASSERT_EQ(Run("Debug.RunTo", {QStringLiteral("bump")}), QString());
        ASSERT_TRUE(WaitHalted());
        ASSERT_TRUE(
            QTest::qWaitFor([bump] { return (Reg("PC") & ~U64(1)) >= bump && Reg("PC") < bump + 0x40; },
                            telvo_test::ScaledMs(60000)));
    }

    std::unique_ptr<CRegisterWindow> m_Registers;
};

TEST_F(SnapshotQemuTest, TheSnapshotKeepsItsValuesAndWritesThemBack)
{
    const U64 reload = SvdOracle_Address(QStringLiteral("Peripherals.TIMER.TIMER0.RELOAD"));
    ASSERT_NE(reload, ~U64(0));
    RunToBump();
    if (HasFatalFailure())
        return;

    // In a connected, halted session the snapshot's commands run from the console and scripts.
    for (const char *name : {"Snapshot.SaveReg", "Snapshot.SaveU32", "Snapshot.LoadReg", "Snapshot.LoadU32",
                             "Snapshot.ReadReg", "Snapshot.ReadU32"})
        EXPECT_TRUE(ACTION_IsEnabled(Id(name))) << name;

    // What the snapshot keeps at this point.
    for (const char *name : {"PC", "R0", "TIMER0.RELOAD"})
        ASSERT_EQ(Run("Snapshot.SaveReg", {QLatin1String(name)}), QString()) << name;
    ASSERT_EQ(Run("Snapshot.SaveU32", {QStringLiteral("20000000"), QStringLiteral("12345678")}), QString());
    std::uint64_t reloadBefore = 0;
    ASSERT_TRUE(m_Qmp->ReadPhysical(reload, 4, &reloadBefore));
    EXPECT_EQ(SnapshotCommands_Capture(), 0);

    // The target moves on.
    for (int step = 0; step < 3; ++step) {
        const U64 before = Reg("PC");
        ASSERT_EQ(ACTION_Exec(Id("Debug.StepInto")), 0) << step;
        ASSERT_TRUE(QTest::qWaitFor([before] { return Reg("PC") != before && Reg("PC") != ~U64(0); },
                                    telvo_test::ScaledMs(60000)))
            << step;
        ASSERT_TRUE(WaitHalted());
        // The session's reactions to the stop have run before the next step.
        QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    }
    ASSERT_EQ(Run("Target.WriteU32", {QStringLiteral("0x%1").arg(reload, 0, 16), QStringLiteral("0x5A5A")}),
              QString());
    // The write is a posted job: wait until the board shows it.
    ASSERT_TRUE(QTest::qWaitFor(
        [this, reload] {
            std::uint64_t value = 0;
            return m_Qmp->ReadPhysical(reload, 4, &value) && value == 0x5A5A;
        },
        telvo_test::ScaledMs(60000)));

    // gdb on a second QEMU at the same breakpoint: bump's first instruction.
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(ProgramPath(kArmBoard), QStringLiteral("*bump"),
                             {QStringLiteral("info registers")}, &gdb))
        << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Regs.count("pc"), 1u) << gdb.Text.toStdString();
    EXPECT_EQ(Run("Snapshot.ReadReg", {QStringLiteral("PC")}), QString());
    EXPECT_EQ(U64(ACTION_GetResult(Id("Snapshot.ReadReg"))), gdb.Regs.at("pc"));

    ASSERT_EQ(Run("Snapshot.LoadReg", {QStringLiteral("R0")}), QString());
    // The writes are posted jobs: the board shows them once they have run.
    std::uint64_t onBoard = 0;
    const auto registerBecomes = [this, &onBoard](const QString &name, std::uint64_t expected) {
        return QTest::qWaitFor([&] { return m_Qmp->ReadRegister(name, &onBoard) && onBoard == expected; },
                               telvo_test::ScaledMs(60000));
    };
    const auto memoryBecomes = [this, &onBoard](U64 address, std::uint64_t expected) {
        return QTest::qWaitFor(
            [&] { return m_Qmp->ReadPhysical(address, 4, &onBoard) && onBoard == expected; },
            telvo_test::ScaledMs(60000));
    };
    EXPECT_TRUE(registerBecomes(QStringLiteral("R00"), gdb.Regs.at("r0"))) << onBoard;

    ASSERT_EQ(Run("Snapshot.LoadU32", {QStringLiteral("20000000")}), QString());
    ASSERT_EQ(Run("Snapshot.LoadReg", {QStringLiteral("TIMER0.RELOAD")}), QString());
    EXPECT_TRUE(memoryBecomes(0x20000000, 0x12345678u)) << onBoard;
    EXPECT_TRUE(memoryBecomes(reload, reloadBefore)) << onBoard;

    // A name nobody knows, and a register the capture lacks: errors, and nothing written.
    EXPECT_EQ(Run("Snapshot.SaveReg", {QStringLiteral("NoSuchRegister")}),
              QStringLiteral("Invalid parameter."));
    ASSERT_TRUE(m_Qmp->ReadRegister(QStringLiteral("R01"), &onBoard));
    const std::uint64_t r1 = onBoard;
    EXPECT_EQ(Run("Snapshot.LoadReg", {QStringLiteral("R1")}),
              QStringLiteral("snapshot does not contain data for register R1"));
    ASSERT_TRUE(m_Qmp->ReadRegister(QStringLiteral("R01"), &onBoard));
    EXPECT_EQ(onBoard, r1);
}

constexpr U64 kRamStart = 0x20000000;
constexpr U64 kRamBytes = 0x800;
constexpr U32 kCoreRegisters = 16; // R0-R15 by their CPU index

// The dialog's choice: the start of RAM and the core registers.
SNAPSHOT_SELECTION RamAndCoreRegisters()
{
    SNAPSHOT_SELECTION selection;
    selection.Regions = {{kRamStart, kRamBytes}};
    for (U32 i = 0; i < kCoreRegisters; i++)
        selection.CpuRegisters.append(i);
    return selection;
}

// The walker's items of a saved file: flags, address and bytes.
QJsonArray WalkedItems(const QString &path)
{
    const telvo_test::ChildResult walked = telvo_test::runChild(
        {"python3", TELVO_TEST_DATA_DIR "/../io/snapshot/snapshot_walker.py", "walk", path.toStdString()},
        60000);
    EXPECT_EQ(walked.exitCode, 0) << walked.out << walked.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(walked.out))
        .object()
        .value(QStringLiteral("items"))
        .toArray();
}

QByteArray LittleEndian(std::uint64_t value)
{
    QByteArray bytes(8, 0);
    for (int i = 0; i < 8; i++)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

// Saved at bump with RAM and the core registers, loaded without the target: memory and registers
// through the data manager are what QEMU's monitor showed at save time; a load while connected
// that the user refuses leaves the board alone, one the user agrees to restores RAM; saving again
// offline works.
TEST_F(SnapshotQemuTest, SavedAtBumpLoadsOfflineAsTheBoardWas)
{
    ASSERT_TOOL_INSTALLED("python3");
    RunToBump();
    if (HasFatalFailure())
        return;
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    SNAPSHOT_DIALOG_HOOKS hooks;
    hooks.GetSelection = RamAndCoreRegisters;
    SnapshotHost_SetDialogHooks(hooks);
    SnapshotHost_SetConfirmTargetWrite([] { return false; });

    // QEMU's monitor at save time.
    const QString ramDump = m_Dir.filePath(QStringLiteral("ram.bin"));
    ASSERT_TRUE(m_Qmp->SavePhysical(kRamStart, kRamBytes, ramDump));
    QFile dump(ramDump);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray ram = dump.readAll();
    ASSERT_EQ(U64(ram.size()), kRamBytes);
    std::vector<std::uint64_t> registers(kCoreRegisters);
    for (U32 i = 0; i < kCoreRegisters; i++)
        ASSERT_TRUE(
            m_Qmp->ReadRegister(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')), &registers[i]));

    const QString path = m_Dir.filePath(QStringLiteral("bump.vorsnap"));
    ASSERT_EQ(Run("Debug.SaveSnapshot", {path, QStringLiteral("0")}), QString());
    const QJsonArray items = WalkedItems(path);
    ASSERT_EQ(items.size(), int(kCoreRegisters) + 1);
    for (U32 i = 0; i < kCoreRegisters; i++) {
        const QJsonObject item = items[int(i)].toObject();
        EXPECT_EQ(item.value(QStringLiteral("flags")).toInteger(), 0x4);
        EXPECT_EQ(item.value(QStringLiteral("addr")).toInteger(), i);
        EXPECT_EQ(item.value(QStringLiteral("data")).toString(),
                  QString::fromLatin1(LittleEndian(registers[i]).toHex()))
            << "R" << i;
    }
    EXPECT_EQ(items[int(kCoreRegisters)].toObject().value(QStringLiteral("data")).toString(),
              QString::fromLatin1(ram.toHex()));

    // Connected and refused: the board keeps what it holds now.
    ASSERT_EQ(Run("Target.WriteU32", {QStringLiteral("0x20000000"), QStringLiteral("0xA5A5A5A5")}),
              QString());
    std::uint64_t onBoard = 0;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_Qmp->ReadPhysical(kRamStart, 4, &onBoard) && onBoard == 0xA5A5A5A5u; },
                        telvo_test::ScaledMs(60000)));
    ASSERT_EQ(Run("Debug.LoadSnapshot", {path}), QString());
    QTest::qWait(500);
    ASSERT_TRUE(m_Qmp->ReadPhysical(kRamStart, 4, &onBoard));
    EXPECT_EQ(onBoard, 0xA5A5A5A5u);

    // Connected and agreed: the RAM region goes back to the board.
    SnapshotHost_SetConfirmTargetWrite([] { return true; });
    ASSERT_EQ(Run("Debug.LoadSnapshot", {path}), QString());
    const std::uint64_t savedWord = std::uint64_t(U8(ram[0])) | std::uint64_t(U8(ram[1])) << 8 |
                                    std::uint64_t(U8(ram[2])) << 16 | std::uint64_t(U8(ram[3])) << 24;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_Qmp->ReadPhysical(kRamStart, 4, &onBoard) && onBoard == savedWord; },
                        telvo_test::ScaledMs(60000)))
        << std::hex << onBoard << " " << savedWord;

    // Offline: the caches answer with the snapshot's memory and registers.
    CDevice *device = CDevice::GetExisting();
    m_Window->DisconnectTarget();
    ASSERT_TRUE(QTest::qWaitFor([device] { return !device->IsConnected(); }, telvo_test::ScaledMs(60000)));
    // The session's reactions to the disconnect (which empty the caches) have run.
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    ASSERT_EQ(Run("Debug.LoadSnapshot", {path}), QString());
    QByteArray restored(int(kRamBytes), 0);
    EXPECT_EQ(CDeviceDataManager::GetInstance()->ReadMem(kRamStart, nullptr, U32(kRamBytes), 0, 0, 0,
                                                         reinterpret_cast<U8 *>(restored.data())),
              int(kRamBytes));
    EXPECT_EQ(restored, ram);
    for (U32 i = 0; i < kCoreRegisters; i++) {
        U64 value = 0;
        EXPECT_EQ(CDeviceDataManager::GetInstance()->ReadReg(U32(Core::GetProbeRegIndex(i)), &value), 0) << i;
        EXPECT_EQ(value, registers[i]) << "R" << i;
    }

    // Saved again without the target: registers come from the caches.
    const QString again = m_Dir.filePath(QStringLiteral("again.vorsnap"));
    ASSERT_EQ(Run("Debug.SaveSnapshot", {again, QStringLiteral("0")}), QString());
    const QJsonArray resaved = WalkedItems(again);
    ASSERT_EQ(resaved.size(), items.size());
    for (int i = 0; i < items.size(); i++)
        EXPECT_EQ(resaved[i].toObject().value(QStringLiteral("data")),
                  items[i].toObject().value(QStringLiteral("data")))
            << i;
    SnapshotHost_SetDialogHooks(SNAPSHOT_DIALOG_HOOKS());
    SnapshotHost_SetConfirmTargetWrite(nullptr);
}

constexpr U64 kTraceCapacity = 1000000; // instructions the trace store keeps
constexpr U64 kCoreClockHz = 25000000;  // the board's core clock
constexpr U32 kTraceRows = 16;          // the newest trace rows compared
constexpr U64 kFlashStart = 0x00000000; // the board's flash bank
constexpr U64 kFlashBytes = 0x40;
constexpr U64 kFlashProbe = 0x1C; // a reserved vector-table word: nothing runs or reads it
constexpr U64 kTimerBytes = 0x10; // TIMER0's CTRL, VALUE, RELOAD and INTSTATUS

// A session whose QEMU the probe library starts with its execution-log trace, with the trace,
// code-profile, data-sampling and terminal windows the program has: trace and sampling record
// while the demo program runs. QEMU's monitor is the spare QMP socket the probe library opens.
class SnapshotRecordingQemuTest : public SessionRoadFixture
{
protected:
    SnapshotRecordingQemuTest()
    {
        InstTrace_Init(kTraceCapacity, kCoreClockHz);
        CInstTraceWindow::ConnectStore();
        SNAPSHOT_SAMPLING_SETUP_HOOKS sampling;
        sampling.GetText = DataSampling_GetSetupText;
        sampling.SetText = DataSampling_SetSetupText;
        SnapshotHost_SetSamplingSetupHooks(sampling);
        // Opening a program empties the recorded data, as the application wires it.
        DataSampling_RegisterTimelineServices();
        TimelineCommands_SetDataResetter(CTimelineWindow::ResetAllData);
    }
    ~SnapshotRecordingQemuTest() override
    {
        TimelineCommands_SetDataResetter(nullptr);
        Timeline_SetSamplingServices({});
        SnapshotHost_SetSamplingSetupHooks(SNAPSHOT_SAMPLING_SETUP_HOOKS());
        InstTrace_Clear();
    }
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        if (HasFatalFailure())
            return;
        CheckTools(kArmBoard);
        ASSERT_TOOL_INSTALLED("python3");
        OpenProject(kArmBoard, QString(), QString(),
                    QStringLiteral("  Project.SetTraceSource (\"Trace Buffer\");\n"
                                   "  Exec.Command (\"QemuInstructionTrace = 1\");\n"));
        if (HasFatalFailure())
            return;
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
        const QString socket = QString::fromStdString(SpareMonitorSocket());
        ASSERT_FALSE(socket.isEmpty()) << "no spare QMP socket on QEMU's command line";
        m_Qmp = std::make_unique<CQmpClient>(socket);
        ASSERT_TRUE(m_Qmp->IsReady());
        Snapshot_ClearTargetData();
    }
    void TearDown() override
    {
        SnapshotHost_SetDialogHooks(SNAPSHOT_DIALOG_HOOKS());
        SnapshotHost_SetConfirmTargetWrite(nullptr);
        Snapshot_ClearTargetData();
        if (CDevice *device = CDevice::GetExisting(); device && device->IsConnected()) {
            m_Window->DisconnectTarget();
            EXPECT_TRUE(
                QTest::qWaitFor([device] { return !device->IsConnected(); }, telvo_test::ScaledMs(60000)));
        }
        m_Qmp.reset();
        SessionRoadFixture::TearDown();
    }

    static QString Run(const char *name, const QStringList &arguments)
    {
        return RunActionForError(ACTION_FindIdByName(QLatin1String(name)), arguments);
    }
    bool WriteAndSee(U64 address, std::uint64_t value)
    {
        if (!Run("Target.WriteU32",
                 {QStringLiteral("0x%1").arg(address, 0, 16), QStringLiteral("0x%1").arg(value, 0, 16)})
                 .isEmpty())
            return false;
        std::uint64_t onBoard = 0;
        return QTest::qWaitFor([&] { return m_Qmp->ReadPhysical(address, 4, &onBoard) && onBoard == value; },
                               telvo_test::ScaledMs(60000));
    }

    CSysVarOverride m_Rate{VAR_HSS_SPEED, 1000};
    CDebugWindowKindScope m_Trace{DEBUG_WINDOW_INST_TRACE, CreateProcessWideWindow<CInstTraceWindow>};
    CDebugWindowKindScope m_Profile{DEBUG_WINDOW_CODE_PROFILE, CreateProcessWideWindow<CCodeProfileWindow>};
    CDebugWindowKindScope m_Sampling{DEBUG_WINDOW_DATA_SAMPLING,
                                     CreateProcessWideWindow<CDataSamplingWindow>};
    CDebugWindowKindScope m_Terminal{DEBUG_WINDOW_TERMINAL, CreateProcessWideWindow<CTerminalWindow>};
    std::unique_ptr<CQmpClient> m_Qmp;
};

// What the recording windows hold: compared between the save and the offline load.
struct RECORDED
{
    U64 Insts = 0;
    std::vector<U64> NewestRows;
    U64 FetchTotal = 0;
    U64 FetchesAtMain = 0;
    U64 Samples = 0;
    double NewestSample = 0;
    QString Setup;
    QString Console;
    QString Terminal;
};

RECORDED Recorded(U64 mainAddress, EXEC_COUNTER_STORE *fetches, EXEC_COUNTER_STORE *moreFetches)
{
    RECORDED recorded;
    recorded.Insts = InstTrace_GetNumInsts();
    for (U64 i = 0; i < std::min<U64>(kTraceRows, recorded.Insts); i++)
        recorded.NewestRows.push_back(InstTrace_GetInstAddr(TRACE_INDEX(i)));
    recorded.FetchTotal = ExecCount_GetTotal(fetches) + ExecCount_GetTotal(moreFetches);
    recorded.FetchesAtMain = ExecCount_Get(fetches, mainAddress) + ExecCount_Get(moreFetches, mainAddress);
    recorded.Samples = DataSampling_GetSampleCount();
    recorded.NewestSample = recorded.Samples ? DataSampling_GetValue(0, recorded.Samples - 1) : -1;
    recorded.Setup = DataSampling_GetSetupText();
    recorded.Console = CConsoleWindow::GetConsole()->GetText();
    recorded.Terminal = CTerminalWindow::FindInstance()->GetText();
    return recorded;
}

void ExpectSameTraceCountersAndSamples(const RECORDED &restored, const RECORDED &saved)
{
    EXPECT_EQ(restored.Insts, saved.Insts);
    EXPECT_EQ(restored.NewestRows, saved.NewestRows);
    EXPECT_EQ(restored.FetchTotal, saved.FetchTotal);
    EXPECT_EQ(restored.FetchesAtMain, saved.FetchesAtMain);
    EXPECT_EQ(restored.Samples, saved.Samples);
    EXPECT_EQ(restored.NewestSample, saved.NewestSample);
}

// Halted at bump with the instruction trace and 1 kHz sampling of g_counter on, saved with RAM and
// the core registers: the offline load gives back the trace's count and newest rows, the fetch
// counters, the samples, the sampling set-up and the console and terminal texts. Before that, a
// connected load the user agrees to puts RAM back but leaves flash and a peripheral as the board
// holds them (QEMU's monitor judges).
TEST_F(SnapshotRecordingQemuTest, TraceAndSamplesComeBackOfflineAndAgreedLoadsOnlyWriteRam)
{
    const U64 bump = NmAddress(kArmBoard, "bump");
    const U64 mainAddress = NmAddress(kArmBoard, "main");
    const U64 counter = NmAddress(kArmBoard, "g_counter");
    const U64 timer = SvdOracle_Address(QStringLiteral("Peripherals.TIMER.TIMER0.CTRL"));
    ASSERT_NE(bump, ~U64(0));
    ASSERT_NE(mainAddress, ~U64(0));
    ASSERT_NE(counter, ~U64(0));
    ASSERT_NE(timer, ~U64(0));
    auto *sampling =
        qobject_cast<CDataSamplingWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_DATA_SAMPLING));
    ASSERT_NE(sampling, nullptr);
    ASSERT_NE(CTerminalWindow::FindInstance(), nullptr);
    ASSERT_NE(CConsoleWindow::GetConsole(), nullptr);
    ASSERT_EQ(Run("Window.Show", {QStringLiteral("Instruction Trace")}), QString());
    ASSERT_EQ(Run("Window.Show", {QStringLiteral("Data Sampling")}), QString());
    const int dataGraphAdd =
        ACTION_GetIdOfQAction(sampling->findChild<QAction *>(QStringLiteral("actionDataGraphAdd")));
    ASSERT_GE(dataGraphAdd, 0);
    ASSERT_EQ(RunActionForError(dataGraphAdd, {QStringLiteral("g_counter")}), QString());
    ASSERT_EQ(sampling->GetExpressionTexts(), QStringList{QStringLiteral("g_counter")});
    CDevice *device = CDevice::GetExisting();
    // Added while halted: sampling waits for the target to run, and stops again at its halt.
    QTest::qWait(300);
    EXPECT_FALSE(device->IsHSSActive()) << "sampling started on a halted target";
    ASSERT_EQ(Run("Debug.Continue", {}), QString());
    ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsHSSActive(); }, telvo_test::ScaledMs(60000)));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DataSampling_GetSampleCount() > 20; }, telvo_test::ScaledMs(60000)));
    const U64 traceBeforeHalt = InstTrace_GetGeneration();
    ASSERT_EQ(Run("Debug.Halt", {}), QString());
    ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsHalted() && !device->IsHSSActive(); },
                                telvo_test::ScaledMs(60000)));
    // The trace is read once after each halt, after the halt's delay: the runs below start only once
    // the read of the stop before them has reached the store (nothing else changes it here), so each
    // change of the store's generation belongs to the run just made, however slow the machine.
    ASSERT_TRUE(QTest::qWaitFor([traceBeforeHalt] { return InstTrace_GetGeneration() != traceBeforeHalt; },
                                telvo_test::ScaledMs(60000)));

    // The halt lands anywhere: inside a function main calls, the run to bump ends first where that
    // function returns to main, and a second run gets there.
    const auto atBump = [&] {
        U64 pc = 0;
        return device->IsHalted() &&
               TargetAccess_GetRegByName(QStringLiteral("PC"), &pc) == TARGET_ACCESS_OK &&
               (pc & ~U64(1)) == bump;
    };
    constexpr int kMaxRuns = 8;
    QStringList stops; // where each run ended, for the failure message
    for (int run = 0; run < kMaxRuns && !atBump(); ++run) {
        const U64 traceBefore = InstTrace_GetGeneration();
        // The run's resume and its halt each advance the run-state number.
        const U64 runStateBefore = device->GetRunStateSeq();
        ASSERT_EQ(Run("Debug.RunTo", {QStringLiteral("bump")}), QString());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return device->GetRunStateSeq() >= runStateBefore + 2 && device->IsHalted() &&
                       !RunControl_IsStepPending();
            },
            telvo_test::ScaledMs(60000)));
        ASSERT_TRUE(QTest::qWaitFor([traceBefore] { return InstTrace_GetGeneration() != traceBefore; },
                                    telvo_test::ScaledMs(60000)));
        U64 pc = 0;
        TargetAccess_GetRegByName(QStringLiteral("PC"), &pc);
        stops << QString::number(pc, 16);
    }
    ASSERT_TRUE(atBump()) << "runs ended at " << stops.join(QStringLiteral(", ")).toStdString()
                          << "; bump at " << std::hex << bump;
    // The trace read after the stop; the halt stopped the sampling, so what is saved stands still.
    ASSERT_TRUE(QTest::qWaitFor([] { return InstTrace_GetNumInsts() > 0; }, telvo_test::ScaledMs(60000)));
    ASSERT_TRUE(QTest::qWaitFor([device] { return !device->IsHSSActive(); }, telvo_test::ScaledMs(60000)));
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    // Halted at bump's first instruction: the newest one run is the call to bump (objdump).
    QByteArray listing;
    ASSERT_TRUE(Tool(QString::fromLatin1(kArmBoard.Toolchain) + "objdump",
                     {QStringLiteral("-d"), ProgramPath(kArmBoard)}, &listing));
    const U64 newest = InstTrace_GetInstAddr(TRACE_INDEX(0)) & ~U64(1);
    QString newestText;
    for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(listing.toStdString()))
        if (line.Address == newest)
            newestText = line.Text;
    EXPECT_TRUE(newestText.contains(QStringLiteral("<bump>")))
        << std::hex << newest << " " << newestText.toStdString();
    std::uint64_t counterOnBoard = 0;
    ASSERT_TRUE(m_Qmp->ReadPhysical(counter, 4, &counterOnBoard));
    EXPECT_EQ(U64(DataSampling_GetValue(0, DataSampling_GetSampleCount() - 1)), counterOnBoard);

    CConsoleWindow::Print(QStringLiteral("console line before the snapshot"));
    CTerminalWindow::FindInstance()->AddText(QStringLiteral("terminal: first line\nterminal: no line end"));
    ASSERT_GE(ExecCount_GetRegisteredCount(), 4u);
    const RECORDED saved = Recorded(mainAddress, ExecCount_GetRegistered(0), ExecCount_GetRegistered(2));
    ASSERT_EQ(saved.NewestRows.size(), size_t(kTraceRows));
    EXPECT_EQ(saved.Setup, QStringLiteral("g_counter"));
    EXPECT_GT(saved.FetchTotal, 0u);
    EXPECT_GT(saved.FetchesAtMain, 0u);

    // The board's RAM, flash and TIMER0 as saved; then all three change.
    SNAPSHOT_DIALOG_HOOKS hooks;
    hooks.GetSelection = [] {
        SNAPSHOT_SELECTION selection = RamAndCoreRegisters();
        selection.Regions.append({kFlashStart, kFlashBytes});
        selection.Regions.append(
            {SvdOracle_Address(QStringLiteral("Peripherals.TIMER.TIMER0.CTRL")), kTimerBytes});
        return selection;
    };
    SnapshotHost_SetDialogHooks(hooks);
    const QString path = m_Dir.filePath(QStringLiteral("recorded.vorsnap"));
    ASSERT_EQ(Run("Debug.SaveSnapshot", {path, QStringLiteral("%1").arg(DISABLE_SAVE_POWER_TRACE)}),
              QString());
    const QJsonArray items = WalkedItems(path);
    ASSERT_EQ(items.size(), int(kCoreRegisters) + 3);
    std::uint64_t ramWord = 0, flashWord = 0, reloadWord = 0;
    ASSERT_TRUE(m_Qmp->ReadPhysical(kRamStart, 4, &ramWord));
    ASSERT_TRUE(m_Qmp->ReadPhysical(kFlashStart + kFlashProbe, 4, &flashWord));
    ASSERT_TRUE(m_Qmp->ReadPhysical(timer + 8, 4, &reloadWord));
    ASSERT_TRUE(WriteAndSee(kRamStart, ramWord ^ 0xFFFFFFFFu));
    ASSERT_TRUE(WriteAndSee(kFlashStart + kFlashProbe, flashWord ^ 0x5A5A5A5Au));
    ASSERT_TRUE(WriteAndSee(timer + 8, reloadWord ^ 0x1234u));

    // Connected and agreed: RAM goes back; flash and the peripheral keep what the board holds.
    SnapshotHost_SetConfirmTargetWrite([] { return true; });
    ASSERT_EQ(Run("Debug.LoadSnapshot", {path}), QString());
    std::uint64_t onBoard = 0;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_Qmp->ReadPhysical(kRamStart, 4, &onBoard) && onBoard == ramWord; },
                        telvo_test::ScaledMs(60000)))
        << std::hex << onBoard;
    ASSERT_TRUE(m_Qmp->ReadPhysical(kFlashStart + kFlashProbe, 4, &onBoard));
    EXPECT_EQ(onBoard, flashWord ^ 0x5A5A5A5Au);
    ASSERT_TRUE(m_Qmp->ReadPhysical(timer + 8, 4, &onBoard));
    EXPECT_EQ(onBoard, reloadWord ^ 0x1234u);

    // Offline: the recorded data comes back as it was saved.
    m_Window->DisconnectTarget();
    ASSERT_TRUE(QTest::qWaitFor([device] { return !device->IsConnected(); }, telvo_test::ScaledMs(60000)));
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    CConsoleWindow::GetConsole()->Clear();
    CTerminalWindow::FindInstance()->Clear();
    ASSERT_EQ(Run("Debug.LoadSnapshot", {path}), QString());
    const RECORDED loaded = Recorded(mainAddress, ExecCount_GetRegistered(0), ExecCount_GetRegistered(2));
    ExpectSameTraceCountersAndSamples(loaded, saved);
    EXPECT_EQ(loaded.Setup, saved.Setup);
    // The load's own command line follows the restored text.
    EXPECT_EQ(loaded.Console.toStdString(),
              (saved.Console + QStringLiteral("Debug.LoadSnapshot (\"%1\");\n").arg(path)).toStdString());
    EXPECT_EQ(loaded.Terminal.toStdString(), saved.Terminal.toStdString());

    // A project whose script opens the program, which empties the recorded data, and then
    // restores the snapshot: the windows (the data-sampling window makes its set-up again for a
    // new program) hear of the program once, before the restore, and the restored trace, counters
    // and samples stay.
    const QString project = m_Dir.filePath(QStringLiteral("restore.vorproj"));
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("void OnProjectLoad (void) {\n"
                                  "  Project.SetDevice (\"%1\");\n"
                                  "  File.Open (\"%2\");\n"
                                  "  Debug.LoadSnapshot (\"%3\");\n"
                                  "}\n")
                       .arg(QLatin1String(kArmBoard.Device), ProgramPath(kArmBoard), path)
                       .toUtf8());
    }
    QList<U64> instsAtAnnounce;
    const QMetaObject::Connection announced =
        QObject::connect(m_Window.get(), &CMainWindow::ProgramFileOpened,
                         [&] { instsAtAnnounce.append(InstTrace_GetNumInsts()); });
    CModalAnswers answers; // nothing asks: a question would cancel the open
    ASSERT_EQ(m_Window->OpenFile(project), CMainWindow::OPEN_FILE_DONE);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_Window->IsOpeningFile(); }, telvo_test::ScaledMs(60000)));
    QObject::disconnect(announced);
    EXPECT_EQ(answers.DialogsShown, 0) << answers.Titles.join(u'|').toStdString();
    EXPECT_EQ(instsAtAnnounce, QList<U64>{0});
    ExpectSameTraceCountersAndSamples(
        Recorded(mainAddress, ExecCount_GetRegistered(0), ExecCount_GetRegistered(2)), saved);
}

} // namespace
