// Stepping, breakpoints, data breakpoints, run-to, vector catch and downloads through the engine
// on QEMU mps2-an385 (ARM) and sifive_e (RISC-V), with the program model and the core plug-in
// loaded. The engine attaches to one QEMU; gdb-multiarch on a second QEMU of the same program,
// stopped at the same place, says where next, step, finish, stepi and watch end. Fails when
// QEMU, gdb, a program or a plug-in is missing.

#include "common/DeviceTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"

#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/SysVars.h"
#include "platform/probe/include/vorta_api.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStepLimitMs = 30000;

struct STEP_BOARD
{
    const char *Label;
    const char *QemuBinary;
    QStringList QemuMachine;
    const char *Program;
    const char *DeviceName;
    int TargetIF;
    U32 CoreId;
    U32 FaultCatchMask;       // the core plug-in's vector-catch row of the program's fault
    const char *FaultHandler; // where that catch stops
};

STEP_BOARD ArmO0()
{
    return {.Label = "cm3_demo",
            .QemuBinary = "qemu-system-arm",
            .QemuMachine = {"-M", "mps2-an385", "-cpu", "cortex-m3"},
            .Program = "cm3_demo.elf",
            .DeviceName = "MPS2-AN385",
            .TargetIF = 1,
            .CoreId = 0x030000FF,
            .FaultCatchMask = 0x400, // HardFault
            .FaultHandler = "HardFault_Handler"};
}

STEP_BOARD ArmO2()
{
    STEP_BOARD board = ArmO0();
    board.Label = "cm3_demo_O2";
    board.Program = "cm3_demo-O2.elf";
    return board;
}

STEP_BOARD Riscv()
{
    return {.Label = "rv32_demo",
            .QemuBinary = "qemu-system-riscv32",
            .QemuMachine = {"-M", "sifive_e", "-bios", "none"},
            .Program = "rv32_demo.elf",
            .DeviceName = "FE310",
            .TargetIF = 0,
            .CoreId = 0x13FFFFFF,
            .FaultCatchMask = 0x1, // exceptions, at mtvec
            .FaultHandler = "trap_entry"};
}

void PrintTo(const STEP_BOARD &board, std::ostream *out)
{
    *out << board.Label;
}

// Records what the list and step jobs reported, besides what CQemuEngineListener keeps.
class CStepListener : public CQemuEngineListener
{
public:
    void OnDeviceStepIntoDone(U64 pc) override
    {
        Calls.push_back("StepIntoDone(" + std::to_string(pc) + ")");
    }
    void OnDeviceStepOverDone(U64 pc) override
    {
        Calls.push_back("StepOverDone(" + std::to_string(pc) + ")");
    }
    void OnDeviceStepOutDone(U64 pc) override { Calls.push_back("StepOutDone(" + std::to_string(pc) + ")"); }
    void OnDeviceSetBreakpointFailed(U64 addr) override
    {
        Calls.push_back("SetBreakpointFailed(" + std::to_string(addr) + ")");
    }
    void OnDeviceSetBreakpointsFailed(U32 count, U64 *) override
    {
        Calls.push_back("SetBreakpointsFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceSetWatchpointsDone(U32 count, WP *) override
    {
        Calls.push_back("SetWatchpointsDone(" + std::to_string(count) + ")");
    }
    void OnDeviceSetWatchpointsFailed(U32 count, WP *) override
    {
        Calls.push_back("SetWatchpointsFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceClearAllWatchpointsDone() override { Calls.push_back("ClearAllWatchpointsDone()"); }
    void OnDeviceClearAllBreakpointsDone() override { Calls.push_back("ClearAllBreakpointsDone()"); }
    void OnDeviceWriteVectorCatchDone(U32 mask) override
    {
        Calls.push_back("WriteVectorCatchDone(" + std::to_string(mask) + ")");
    }
    void OnDeviceClearBreakpointDone(U64 addr) override
    {
        Calls.push_back("ClearBreakpointDone(" + std::to_string(addr) + ")");
    }
};

// The values of gdb's `print/x $pc` lines, in order.
std::vector<U64> PrintedValues(const QString &text)
{
    static const QRegularExpression printed(QStringLiteral("^\\$\\d+ = 0x([0-9a-f]+)$"));
    std::vector<U64> values;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = printed.match(line.trimmed());
        if (match.hasMatch())
            values.push_back(match.captured(1).toULongLong(nullptr, 16));
    }
    return values;
}

class QemuStepping : public ::testing::TestWithParam<STEP_BOARD>
{
protected:
    QString m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(GetParam().Program);
    CQemuEngineSession<CStepListener> m_Session{QString::fromUtf8(GetParam().QemuBinary), m_Elf,
                                                GetParam().CoreId};
    std::unique_ptr<CDevice> &m_Device = m_Session.Device;
    CStepListener &m_Listener = m_Session.Listener;

    void SetUp() override { ASSERT_EQ(m_Session.Error, ""); }
    U64 Symbol(const char *name) { return m_Session.Symbol(name); }
    void Attach(quint16 port)
    {
        const STEP_BOARD &board = GetParam();
        ASSERT_EQ(QemuEngine_AttachOverIp(*m_Device, m_Listener, port, board.DeviceName, board.TargetIF), "");
    }
    void RunToProbeBreakpoint(U64 address)
    {
        ASSERT_EQ(QemuEngine_RunToBreakpoint(*m_Device, m_Listener, address), "");
    }
    // Posts a step and waits for its report (a step that runs is reported by halt handling).
    U64 Step(int (CDevice::*poster)(DEVICE_JOB_TICKET *), const char *what)
    {
        // The step type the report leaves as the last halt reason.
        const std::pair<int (CDevice::*)(DEVICE_JOB_TICKET *), int> types[] = {
            {&CDevice::StepInstAsync, JT_STEP_INST},
            {&CDevice::StepIntoAsync, JT_STEP_INTO},
            {&CDevice::StepOverAsync, JT_STEP_OVER},
            {&CDevice::StepOutAsync, JT_STEP_OUT}};
        int type = JT_NONE;
        for (const auto &[candidate, candidateType] : types)
            type = candidate == poster ? candidateType : type;
        const int before = m_Listener.CountOf("Stepped");
        EXPECT_EQ((m_Device.get()->*poster)(nullptr), 0) << what;
        EXPECT_TRUE(WaitWithEvents(
            [&] { return m_Listener.CountOf("Stepped") == before + 1 && m_Device->IsStopped(); },
            kStepLimitMs))
            << what << ": " << m_Listener.Text();
        EXPECT_EQ(m_Device->GetLastHaltReason(), type) << what;
        return m_Device->GetCurrentPC();
    }
    // Resumes and waits for the next reported halt; its PC and reason through `reason`.
    U64 ContinueToHalt(int *reason)
    {
        const int halts = m_Listener.CountOf("HaltDone");
        EXPECT_EQ(m_Device->ContinueAsync(GO_USER), 0);
        EXPECT_TRUE(WaitWithEvents(
            [&] { return m_Listener.CountOf("HaltDone") == halts + 1 && m_Device->IsStopped(); },
            kStepLimitMs))
            << m_Listener.Text();
        *reason = m_Device->GetLastHaltReason();
        return m_Device->GetCurrentPC();
    }
    // Posts a job and waits until its report has reached the listeners.
    void Run(DEVICE_JOB *job)
    {
        DEVICE_JOB_TICKET ticket;
        ASSERT_EQ(m_Device->PostJob(job, JOB_QUEUE_AUTO, &ticket), 0);
        const I64 serial = m_Device->WaitForJob(ticket, true, 10000);
        ASSERT_GT(serial, 0);
        ASSERT_TRUE(WaitWithEvents([&] {
            return std::find(m_Listener.ReportedSerials.begin(), m_Listener.ReportedSerials.end(),
                             U64(serial)) != m_Listener.ReportedSerials.end();
        }));
    }
    // Posts a job with a record array and waits until the loop has run it.
    void PostRecords(int type, U32 count, const void *records, U32 size)
    {
        DEVICE_JOB job{};
        job.JobType = type;
        job.Arg0 = count;
        ASSERT_EQ(CDevice::SetJobParam(&job, 0, count * size, records), 0);
        Run(&job);
    }
    void PostSimple(int type, U64 arg0)
    {
        DEVICE_JOB job{};
        job.JobType = type;
        job.Arg0 = arg0;
        Run(&job);
    }
};

} // namespace

// From the lines of main's loop that call bump and chain_outer: step over, step into and step
// out end where gdb's next, step and finish end; an instruction step where stepi does.
TEST_P(QemuStepping, StepsEndWhereGdbEnds)
{
    const STEP_BOARD &board = GetParam();
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QString::fromUtf8(board.QemuBinary), board.QemuMachine, m_Elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(m_Elf, oracle.Port(), QString(),
                           {"break demo.c:83", "continue",    "print/x $pc", "next",
                            "print/x $pc",     "continue",    "step",        "print/x $pc",
                            "finish",          "print/x $pc", "delete",      "break demo.c:86",
                            "continue",        "print/x $pc", "next",        "print/x $pc",
                            "continue",        "step",        "print/x $pc", "finish",
                            "print/x $pc",     "stepi",       "print/x $pc", "kill"},
                           &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<U64> pcs = PrintedValues(gdb.Text);
    ASSERT_EQ(pcs.size(), 9u) << gdb.Text.toStdString();
    const U64 bumpLine = pcs[0];
    const U64 chainLine = pcs[4];

    CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    Attach(target.Port());
    if (HasFatalFailure())
        return;
    RunToProbeBreakpoint(bumpLine);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Step(&CDevice::StepOverAsync, "step over bump"), pcs[1]) << gdb.Text.toStdString();
    RunToProbeBreakpoint(bumpLine);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Step(&CDevice::StepIntoAsync, "step into bump"), pcs[2]) << gdb.Text.toStdString();
    EXPECT_EQ(Step(&CDevice::StepOutAsync, "step out of bump"), pcs[3]) << gdb.Text.toStdString();

    RunToProbeBreakpoint(chainLine);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Step(&CDevice::StepOverAsync, "step over chain_outer"), pcs[5]) << gdb.Text.toStdString();
    RunToProbeBreakpoint(chainLine);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Step(&CDevice::StepIntoAsync, "step into chain_outer"), pcs[6]) << gdb.Text.toStdString();
    EXPECT_EQ(Step(&CDevice::StepOutAsync, "step out of chain_outer"), pcs[7]) << gdb.Text.toStdString();
    EXPECT_EQ(Step(&CDevice::StepInstAsync, "instruction step"), pcs[8]) << gdb.Text.toStdString();
    EXPECT_EQ(m_Device->GetLastHaltReason(), JT_STEP_INST);
    // Every hidden breakpoint of the runs is gone.
    EXPECT_TRUE(m_Device->GetBreakpointLists().BpListGetAll().empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, QemuStepping, ::testing::Values(ArmO0(), ArmO2(), Riscv()),
                         [](const ::testing::TestParamInfo<STEP_BOARD> &info) { return info.param.Label; });

// The lists on each board: a user breakpoint, a write data breakpoint against gdb's watch, a
// run-to over a disabled breakpoint, the list-full and probe-refusal messages, a tracepoint the
// probe refuses, a download that keeps every entry set, and the vector catch of a fault.
class QemuBreakpointLists : public QemuStepping
{
};

TEST_P(QemuBreakpointLists, ListsOnTheBoard)
{
    const STEP_BOARD &board = GetParam();
    const U64 bump = Symbol("bump");
    const U64 chainOuter = Symbol("chain_outer");
    const U64 counter = Symbol("g_counter");
    const U64 fault = Symbol("g_fault");
    const U64 faultHandler = Symbol(board.FaultHandler);
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QString::fromUtf8(board.QemuBinary), board.QemuMachine, m_Elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(m_Elf, oracle.Port(), QString(),
                           {QStringLiteral("break *0x%1").arg(bump, 0, 16), "continue", "delete",
                            "watch g_counter", "continue", "print/x $pc", "kill"},
                           &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<U64> pcs = PrintedValues(gdb.Text);
    ASSERT_EQ(pcs.size(), 1u) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    Attach(target.Port());
    if (HasFatalFailure())
        return;
    CDeviceBreakpointLists &lists = m_Device->GetBreakpointLists();

    // A user breakpoint on bump: the breakpoint reason and one hit.
    ASSERT_EQ(m_Device->SetBreakpointAsync(bump, BP_STATE_ON, BP_TYPE_ANY), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("SetBreakpointDone") == 1; }));
    int reason = -1;
    EXPECT_EQ(ContinueToHalt(&reason), bump);
    EXPECT_EQ(reason, HALT_REASON_USER_BP);
    EXPECT_EQ(lists.BpListGetEntry(bump).HitCount, 1u);
    EXPECT_EQ(lists.BpListGetEntry(bump).ImplType, BP_TYPE_HARD); // any type: hardware first

    // A write data breakpoint on g_counter: QEMU stops before the store, gdb completes it. The
    // engine stops at the store; one instruction step brings it where gdb stopped.
    PostSimple(JT_CLEAR_BP, bump);
    WP watch{};
    watch.Address = counter;
    watch.DataMask = 0xFFFFFFFFu;
    watch.State = BP_STATE_ON;
    watch.AccessType = AT_WRITE_ONLY;
    watch.AccessWidth = AW_WORD;
    PostRecords(JT_SET_WPS, 1, &watch, sizeof(watch));
    EXPECT_EQ(m_Listener.CountOf("SetWatchpointsDone(1)"), 1) << m_Listener.Text();
    const U64 store = ContinueToHalt(&reason);
    EXPECT_EQ(reason, HALT_REASON_OTHER);
    EXPECT_NE(store, pcs[0]);
    EXPECT_LT(pcs[0] - store, 5u) << "the store is the instruction before gdb's stop";
    PostSimple(JT_CLEAR_ALL_WPS, 0);
    EXPECT_EQ(Step(&CDevice::StepInstAsync, "step over the store"), pcs[0]);

    // A data breakpoint that matches a value is refused by the probe: disabled, with its error.
    watch.DataMask = 0;
    PostRecords(JT_SET_WPS, 1, &watch, sizeof(watch));
    EXPECT_TRUE(m_Session.Logged("SetWatchpoint: VORTA API call failed with error code -3"))
        << m_Listener.Text();
    ASSERT_EQ(lists.WpListGetAll().size(), 1u);
    EXPECT_EQ(lists.WpListGetAll()[0].State, BP_STATE_DISABLED);
    EXPECT_EQ(lists.WpListGetAll()[0].LastError, -3);
    PostSimple(JT_CLEAR_ALL_WPS, 0);

    // Run to chain_outer over a disabled user breakpoint there: the run-to reason, and the
    // breakpoint is disabled again and not in the probe. The run starts in main, which calls
    // chain_outer: one from bump would end where bump returns.
    const U64 inMain = Step(&CDevice::StepOutAsync, "out of bump");
    ASSERT_NE(inMain, pcs[0]);
    ASSERT_EQ(m_Device->SetBreakpointAsync(chainOuter, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("SetBreakpointDone") == 2; }));
    const int halts = m_Listener.CountOf("HaltDone");
    ASSERT_EQ(m_Device->RunToAsync(chainOuter), 0);
    ASSERT_TRUE(WaitWithEvents(
        [&] { return m_Listener.CountOf("HaltDone") == halts + 1 && m_Device->IsStopped(); }, kStepLimitMs));
    EXPECT_EQ(m_Listener.CountOf("HaltDone(" + std::to_string(chainOuter) + "," +
                                 std::to_string(HALT_REASON_RUN_TO) + ")"),
              1)
        << m_Listener.Text();
    EXPECT_EQ(lists.GetStateAt(chainOuter), BP_STATE_DISABLED);
    {
        std::lock_guard pass(m_Device->GetGlobalLock());
        EXPECT_EQ(VORTA_FindBP_64(chainOuter), 0);
    }

    // The list-full message: 257 disabled breakpoints in one job.
    std::vector<U64> many;
    for (U64 i = 0; i <= BP_LIST_SIZE; i++)
        many.push_back(0x100 + 2 * i);
    ASSERT_EQ(m_Device->SetBreakpointsAsync(U32(many.size()), many.data(), BP_STATE_DISABLED, BP_TYPE_ANY),
              0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("SetBreakpointsFailed") == 1; }));
    EXPECT_TRUE(m_Session.Logged("breakpoint list full.")) << m_Listener.Text();
    EXPECT_EQ(lists.BpListGetAll().size(), size_t(BP_LIST_SIZE));
    PostSimple(JT_CLEAR_ALL_BPS, 0);
    EXPECT_TRUE(lists.BpListGetAll().empty());

    // A probe refusal: software breakpoints switched off in the probe, a software breakpoint.
    {
        std::lock_guard pass(m_Device->GetGlobalLock());
        RADAZIRU_EnableSoftBPs(0);
    }
    ASSERT_EQ(m_Device->SetBreakpointAsync(bump, BP_STATE_ON, BP_TYPE_SOFT), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("SetBreakpointFailed") == 1; }));
    EXPECT_TRUE(m_Session.Logged("SetBreakpoint: VORTA API call failed"));
    EXPECT_EQ(lists.BpListFind(bump), -1);
    {
        std::lock_guard pass(m_Device->GetGlobalLock());
        RADAZIRU_EnableSoftBPs(1);
    }

    // A tracepoint: QEMU has no trace events.
    TP trace{};
    trace.Address = bump;
    trace.Enabled = 1;
    PostRecords(JT_SET_TPS, 1, &trace, sizeof(trace));
    char refused[96];
    std::snprintf(refused, sizeof(refused), "Vorta API call failed: set tracepoint at %llX",
                  static_cast<unsigned long long>(bump));
    EXPECT_TRUE(m_Session.Logged(refused)) << m_Listener.Text();
    EXPECT_TRUE(lists.TpListGetAll().empty());

    // A download keeps the list; afterwards every enabled entry is in the probe and is hit.
    ASSERT_EQ(m_Device->SetBreakpointAsync(bump, BP_STATE_ON, BP_TYPE_ANY), 0);
    ASSERT_EQ(m_Device->SetBreakpointAsync(chainOuter, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("SetBreakpointDone") == 4; }));
    const std::vector<BP> before = lists.BpListGetAll();
    // The code around both breakpoints written again as a download.
    const U64 codeStart = std::min(bump, chainOuter) & ~U64(3);
    std::vector<U8> code(1024), status(1024);
    ASSERT_EQ(m_Device->ReadMem(codeStart, U32(code.size()), 0, 0, 0, nullptr, code.data(), status.data()),
              int(code.size()));
    ASSERT_EQ(m_Device->WriteMem(codeStart, U32(code.size()), 0, 0, MEMACC_DOWNLOAD, nullptr, code.data()),
              int(code.size()));
    const std::vector<BP> after = lists.BpListGetAll();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].Address, before[i].Address);
        EXPECT_EQ(after[i].State, before[i].State);
        std::lock_guard pass(m_Device->GetGlobalLock());
        const int handle = VORTA_FindBP_64(after[i].Address);
        if (after[i].State != BP_STATE_ON) {
            EXPECT_EQ(handle, 0);
            continue;
        }
        ASSERT_GT(handle, 0);
        VORTA_BP_INFO info{};
        info.SizeOfStruct = sizeof(info);
        info.Handle = U32(handle);
        ASSERT_GE(RADAZIRU_GetBPInfoEx(-1, &info), 1);
        EXPECT_EQ(info.Addr, U32(after[i].Address));
        EXPECT_NE(info.ImplFlags & (VORTA_BP_IMPL_HARD | VORTA_BP_IMPL_RAM | VORTA_BP_IMPL_FLASH), 0u);
    }
    EXPECT_EQ(ContinueToHalt(&reason), bump);
    EXPECT_EQ(reason, HALT_REASON_USER_BP);
    PostSimple(JT_CLEAR_ALL_BPS, 0);

    // The fault's vector catch: after g_fault = 1 the next pass faults and stops in the handler.
    const U32 one = 1;
    ASSERT_EQ(m_Device->WriteMem(fault, 4, 0, 0, 0, nullptr, reinterpret_cast<const U8 *>(&one)), 4);
    PostSimple(JT_WRITE_VECTOR_CATCH, board.FaultCatchMask);
    EXPECT_EQ(m_Listener.CountOf("WriteVectorCatchDone(" + std::to_string(board.FaultCatchMask) + ")"), 1)
        << m_Listener.Text();
    EXPECT_EQ(ContinueToHalt(&reason), faultHandler);
    EXPECT_EQ(reason, HALT_REASON_OTHER);
}

INSTANTIATE_TEST_SUITE_P(Boards, QemuBreakpointLists, ::testing::Values(ArmO0(), Riscv()),
                         [](const ::testing::TestParamInfo<STEP_BOARD> &info) { return info.param.Label; });
