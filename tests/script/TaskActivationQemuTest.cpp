// Activating a waiting task of the tinyrr scheduler on QEMU mps2-an385, stopped at the 41st call of
// task_b_marker, through both forms of the tinyrr plug-in (library and script) and with the
// scheduler built at -O0, -O1 and -O2 (at -O2 the waiting task's saved PC lies in code inlined
// into its entry function): the registers the data manager answers, the call stack unwound from
// the task's saved frame, the execution state's source line and Debug.evaluate in that frame
// against gdb-multiarch, which sets the registers the scheduler saved on the task's stack on a
// second QEMU stopped at the same call and runs `bt` there. One instruction step brings back the
// CPU's context. Tasks without registers are refused and leave the shown context as it was. Fails
// when QEMU, gdb, the program or the ARM core plug-in is missing.
#include "TinyrrOnQemu.h"

#include "common/CallStackAsGdb.h"
#include "common/DeviceTestSupport.h"
#include "common/GdbBacktrace.h"
#include "common/ObjdumpListing.h"
#include "common/PluginScriptFile.h"
#include "device/caches/TargetCaches.h"
#include "device/plugins/InstCache.h"
#include "device/registers/TaskRegisters.h"
#include "expr/DeviceDataManager.h"
#include "program/links/FrameContext.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/rtos/RTOSWindow.h"
#include "script/rtos/TaskActivation.h"
#include "views/breakpoints/CallStack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QStandardPaths>

#include <map>
#include <tuple>

namespace {

const QString kPluginSource = QStringLiteral(TELVO_SOURCE_DIR "/tests/script/plugins");
// gdb's names of the ARM core registers 0 to 15.
const char *const kGdbRegisterNames[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                         "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
constexpr int kArmCoreRegisters = 16;
constexpr int kStepLimitMs = 10000;

// The CPU or task register the data manager answers for ARM core register `coreReg`.
bool ShownRegister(U32 coreReg, U64 *value)
{
    const int probe = Core::GetProbeRegIndex(coreReg);
    return probe >= 0 && CDeviceDataManager::GetInstance()->ReadReg(U32(probe), value) == 0;
}

enum PLUGIN_FORMS : int
{
    FORM_LIBRARY = 0,
    FORM_SCRIPT = 1,
};

// One build of the scheduler: its file and the optimisation level its cases are named by.
struct TINYRR_BUILD
{
    const char *Elf;
    const char *Level;
};

const TINYRR_BUILD kDefaultBuild = {"cm3_tinyrr.elf", "O1"};
const TINYRR_BUILD kBuilds[] = {{"cm3_tinyrr-O0.elf", "O0"}, kDefaultBuild, {"cm3_tinyrr-O2.elf", "O2"}};

using ACTIVATION_CASE = std::tuple<PLUGIN_FORMS, TINYRR_BUILD>;

std::string BuildLevelName(const ::testing::TestParamInfo<ACTIVATION_CASE> &info)
{
    return std::get<TINYRR_BUILD>(info.param).Level;
}

// The function every frame of Ticker's stack is called from: its task's entry. The frame gdb shows
// above it is named by the return address the scheduler gave the task (the entry of its exit trap)
// minus one, which is whatever function precedes the trap: its name is not compared, its address
// is.
constexpr const char *kTickerEntry = "task_a";

// gdb's frames of Ticker from the innermost up to its entry; empty when the entry is not among them.
std::vector<GDB_FRAME> FramesUpToEntry(const std::vector<GDB_FRAME> &frames)
{
    std::vector<GDB_FRAME> upToEntry;
    for (const GDB_FRAME &frame : frames) {
        upToEntry.push_back(frame);
        if (frame.Func == kTickerEntry)
            return upToEntry;
    }
    return {};
}

// The tinyrr target (the case's build) with its RTOS window filled by the library or the script;
// the program's code analysed and the call stack's frame services registered, as the debugger's
// start-up does.
class TaskActivationQemu : public ::testing::TestWithParam<ACTIVATION_CASE>
{
protected:
    static QString Elf() { return TargetFile(std::get<TINYRR_BUILD>(GetParam()).Elf); }

    void SetUp() override
    {
        ASSERT_TRUE(m_Target.Error.empty()) << m_Target.Error;
        // Read results go to the data manager, as in the debugger (the session gives them to its
        // listener, and the manager made for an earlier case in this process is not made again).
        DeviceListeners_SetDataManager(CDeviceDataManager::GetInstance());
        ASSERT_GT(InstCache_Update(), 0) << "no code of cm3_tinyrr.elf was analysed";
        CallStack_RegisterFrameContext();
        QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, &m_Receiver,
                         [this] { ++m_Unwound; });
        if (std::get<PLUGIN_FORMS>(GetParam()) == FORM_SCRIPT)
            UseScript(ExtraScript());
        // Debug.evaluate answers through a script; the disassembly script's init is the probe.
        m_Probe = std::make_unique<CScriptFile>("function init(text) { return Debug.evaluate(text); }\n",
                                                "probe.js");
        ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_DISASSEMBLY, m_Probe->Path), JS_OK);
        m_Window.Refresh(true);
        ASSERT_GE(m_Window.GetRowCount(), tinyrr::kTaskCount);
    }
    void TearDown() override
    {
        QObject::disconnect(CCallStack::GetInstance(), nullptr, &m_Receiver, nullptr);
        CCallStack::GetInstance()->Clear();
        FrameContext_RegisterFrameServices(nullptr);
        TaskRegs_Deactivate();
        // Reads still pending for this target would keep the next test's reads waiting.
        CDeviceDataManager::GetInstance()->DropAllRequests();
        TargetCaches_InvalidateAll();
    }

    // What the script form adds after tinyrr.js.
    virtual QByteArray ExtraScript() const { return QByteArray(); }

    // The script form takes the library's place, as Project.SetOSPlugin does; `extra` follows
    // tinyrr.js in the same file.
    void UseScript(const QByteArray &extra)
    {
        OSPluginHost_Unload(OSPLUGIN_KIND_NATIVE_OS);
        m_Window.RemoveAllTables();
        QFile source(kPluginSource + QStringLiteral("/tinyrr.js"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        m_Script = std::make_unique<CScriptFile>(source.readAll() + "\n" + extra, "tinyrr.js");
        CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
        ASSERT_EQ(manager->LoadScript(JS_SCRIPT_OS, m_Script->Path), JS_OK);
        ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_INIT, {}, nullptr), JS_OK);
    }

    // Waits until the device took the posted execution state.
    bool WaitForExecPC(U64 pc)
    {
        return WaitWithEvents([&] { return m_Target.Device().GetExecState().PC == pc; }, kStepLimitMs);
    }
    bool Unwind()
    {
        const int before = m_Unwound;
        CCallStack::GetInstance()->UnwindAll();
        return WaitWithEvents([&] { return m_Unwound > before; }, kStepLimitMs);
    }

    CTinyrrOnQemu m_Target{Elf()};
    CRTOSWindow m_Window{nullptr};
    std::unique_ptr<CScriptFile> m_Script;
    std::unique_ptr<CScriptFile> m_Probe;
    QObject m_Receiver;
    int m_Unwound = 0;
};

// One suite per form, each in a process of its own; one case per build.
INSTANTIATE_TEST_SUITE_P(LibraryForm, TaskActivationQemu,
                         ::testing::Combine(::testing::Values(FORM_LIBRARY), ::testing::ValuesIn(kBuilds)),
                         BuildLevelName);
INSTANTIATE_TEST_SUITE_P(ScriptForm, TaskActivationQemu,
                         ::testing::Combine(::testing::Values(FORM_SCRIPT), ::testing::ValuesIn(kBuilds)),
                         BuildLevelName);

TEST_P(TaskActivationQemu, TickerShowsItsSavedFrameUntilTheNextStep)
{
    tinyrr::GDB_TASK_VIEW gdb;
    ASSERT_TRUE(tinyrr::GdbTickerView(Elf(), &gdb)) << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Name, "Ticker") << gdb.Text.toStdString();
    // Ticker waits in os_delay's call of os_yield: os_yield, os_delay and task_a, as calls or (at
    // -O2) inlined into task_a.
    const std::vector<GDB_FRAME> expected = FramesUpToEntry(gdb.Frames);
    ASSERT_GE(expected.size(), 3u) << gdb.Text.toStdString();

    const int row = m_Window.FindTaskRow(QStringLiteral("Ticker"));
    ASSERT_GE(row, 0);
    const int running = m_Window.GetRunningRow();
    ASSERT_EQ(m_Window.GetTask(running).Name, "Worker");
    const U32 taskId = m_Window.GetTask(row).Id;

    ASSERT_EQ(TaskActivation_ActivateTask(row), TASK_ACTIVATION_TASK_SHOWN);
    EXPECT_EQ(TaskRegs_GetActiveTaskId(), taskId);
    EXPECT_EQ(m_Window.GetActivatedRow(), row);
    const U64 pc = gdb.Regs.at("pc");
    ASSERT_TRUE(WaitForExecPC(pc)) << "the device never took the task's PC";

    // Registers: R0-R12, SP, LR and PC as gdb holds them after setting the saved frame.
    for (U32 reg = 0; reg < U32(kArmCoreRegisters); ++reg) {
        U64 value = 0;
        ASSERT_TRUE(ShownRegister(reg, &value)) << kGdbRegisterNames[reg];
        EXPECT_EQ(value, gdb.Regs.at(kGdbRegisterNames[reg])) << kGdbRegisterNames[reg];
    }
    // The source position follows the task's PC.
    EXPECT_EQ(m_Target.Device().GetExecState().SrcLine, U32(expected[0].Line));

    // The call stack from the task's frame, as gdb's bt from the same registers.
    ASSERT_TRUE(Unwind());
    std::vector<GDB_FRAME> frames = CallStack_FramesAsGdb();
    frames.resize(std::min(frames.size(), expected.size()));
    EXPECT_EQ(frames, expected) << gdb.Text.toStdString();

    // Where each caller stands, the frame above the entry included: gdb prints the address the
    // callee returns to; the call stack shows the call instruction in front of it as objdump lists
    // it, or the address itself where the instruction before it calls nothing (the scheduler's
    // made-up return into the task's exit trap).
    const std::vector<OBJDUMP_LISTING_LINE> listing = ParseObjdumpListing(
        RunTool(QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump")), {"-d", Elf()}));
    ASSERT_FALSE(listing.empty()) << "arm-none-eabi-objdump gave no listing";
    const QList<CCallFrame> shown = CCallStack::GetInstance()->GetFrames();
    ASSERT_GT(gdb.FrameAddresses.size(), expected.size()) << gdb.Text.toStdString();
    ASSERT_GT(size_t(shown.size()), expected.size());
    int callers = 0;
    for (size_t i = 1; i <= expected.size(); ++i) {
        const U64 returnAddress = gdb.FrameAddresses[i];
        if (returnAddress == 0)
            continue; // a frame inlined into its caller: gdb prints no address
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[qsizetype(i)].PC, ObjdumpCallerPc(listing, returnAddress)) << gdb.Text.toStdString();
        EXPECT_EQ(shown[qsizetype(i - 1)].RetAddr, returnAddress);
        ++callers;
    }
    EXPECT_GE(callers, 1);
    EXPECT_EQ(shown[qsizetype(expected.size())].PC, gdb.FrameAddresses[expected.size()])
        << "the exit trap's return address was taken for a call";

    // A parameter of the task's os_delay frame and a local of its task_a frame, through the
    // script host, with the frame selected as the call stack window selects it. At -O2 both
    // frames are inlined ones that share the task's PC.
    struct FRAME_VALUE
    {
        int Frame;
        const char *Text;
        std::string Gdb;
    };
    for (const FRAME_VALUE &value :
         {FRAME_VALUE{1, "ticks", gdb.Ticks}, FRAME_VALUE{2, "round", gdb.Round}}) {
        SCOPED_TRACE(value.Text);
        CCallStack::GetInstance()->EvalFrame(value.Frame);
        QVariant shown;
        ASSERT_EQ(CJavaScriptManager::GetInstance()->CallFunction(JS_SCRIPT_DISASSEMBLY, JS_ENTRY_DASM_INIT,
                                                                  {QString::fromLatin1(value.Text)}, &shown),
                  JS_OK);
        EXPECT_FALSE(value.Gdb.empty()) << gdb.Text.toStdString();
        EXPECT_EQ(shown.toString().toStdString(), value.Gdb) << gdb.Text.toStdString();
    }
    CCallStack::GetInstance()->EvalFrame(0);

    // One step: the CPU's context again, the arrow back on the running task.
    CDevice &device = m_Target.Device();
    const int steps = m_Target.Listener().CountOf("Stepped");
    ASSERT_EQ(device.StepInstAsync(), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Target.Listener().CountOf("Stepped") > steps; }, kStepLimitMs));
    EXPECT_EQ(TaskRegs_GetActiveTaskId(), TASK_REGS_CPU_CONTEXT);
    EXPECT_EQ(m_Window.GetActivatedRow(), running);
    U64 cpuPc = 0;
    ASSERT_TRUE(ShownRegister(15, &cpuPc));
    EXPECT_EQ(cpuPc, device.GetExecState().PC);
    EXPECT_NE(cpuPc, pc);
}

TEST_P(TaskActivationQemu, ActivatingTheRunningTaskShowsTheCpu)
{
    const int running = m_Window.GetRunningRow();
    ASSERT_GE(running, 0);
    U64 cpuPc = 0;
    ASSERT_TRUE(ShownRegister(15, &cpuPc));
    for (int row : {running, -1}) {
        EXPECT_EQ(TaskActivation_ActivateTask(row), TASK_ACTIVATION_CPU_SHOWN) << row;
        EXPECT_EQ(TaskRegs_GetActiveTaskId(), TASK_REGS_CPU_CONTEXT);
        EXPECT_EQ(m_Window.GetActivatedRow(), running);
        ASSERT_TRUE(WaitForExecPC(cpuPc));
        U64 pc = 0;
        ASSERT_TRUE(ShownRegister(15, &pc));
        EXPECT_EQ(pc, cpuPc);
    }
}

// Rows the script lists without registers: one without a handle, one with an empty register
// list. After Ticker was activated, neither moves the arrow, the active task, the registers or
// the execution state.
class TaskActivationRefusedQemu : public TaskActivationQemu
{
protected:
    QByteArray ExtraScript() const override
    {
        return "var listTinyrrTasks = update;\n"
               "update = function () {\n"
               "  listTinyrrTasks();\n"
               "  Threads.add(\"0x9\", \"Unnamed\", 0, \"Ready\", 0, \"0x0\", null);\n"
               "  Threads.add(\"0xA\", \"Empty\", 0, \"Ready\", 0, \"0x0\", []);\n"
               "};\n";
    }
};

INSTANTIATE_TEST_SUITE_P(ScriptRows, TaskActivationRefusedQemu,
                         ::testing::Values(ACTIVATION_CASE{FORM_SCRIPT, kDefaultBuild}), BuildLevelName);

TEST_P(TaskActivationRefusedQemu, TasksWithoutRegistersChangeNothing)
{
    ASSERT_EQ(m_Window.GetRowCount(), tinyrr::kTaskCount + 2);
    const int ticker = m_Window.FindTaskRow(QStringLiteral("Ticker"));
    ASSERT_GE(ticker, 0);
    ASSERT_EQ(TaskActivation_ActivateTask(ticker), TASK_ACTIVATION_TASK_SHOWN);
    const U32 tickerId = m_Window.GetTask(ticker).Id;
    U64 shown[kArmCoreRegisters] = {};
    for (U32 reg = 0; reg < U32(kArmCoreRegisters); ++reg)
        ASSERT_TRUE(ShownRegister(reg, &shown[reg]));
    ASSERT_TRUE(WaitForExecPC(shown[15]));

    for (const char *name : {"Unnamed", "Empty"}) {
        SCOPED_TRACE(name);
        const int row = m_Window.FindTaskRow(QLatin1String(name));
        ASSERT_GE(row, 0);
        EXPECT_EQ(TaskActivation_ActivateTask(row), TASK_ACTIVATION_REFUSED);
        EXPECT_EQ(TaskRegs_GetActiveTaskId(), tickerId);
        EXPECT_EQ(m_Window.GetActivatedRow(), ticker);
        for (U32 reg = 0; reg < U32(kArmCoreRegisters); ++reg) {
            U64 value = 0;
            ASSERT_TRUE(ShownRegister(reg, &value));
            EXPECT_EQ(value, shown[reg]) << reg;
        }
        DrainEvents();
        EXPECT_EQ(m_Target.Device().GetExecState().PC, shown[15]);
        CCallFrame top;
        ASSERT_TRUE(CCallStack::GetInstance()->GetFrame(0, &top));
        EXPECT_EQ(top.PC, shown[15]);
    }
}

} // namespace
