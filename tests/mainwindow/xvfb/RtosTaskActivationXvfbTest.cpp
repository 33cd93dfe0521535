// The tinyrr scheduler (built at -O0, -O1 and -O2, one suite and one QEMU per level) on QEMU
// mps2-an385 (-icount) in the main window, stopped at the 41st call of task_b_marker with the
// tinyrr script filling the RTOS window: a real double click on Ticker's row through the X server
// activates the task. The RTOS window marks Ticker, the call stack window lists the functions
// gdb-multiarch's bt gives from the frame the scheduler saved on Ticker's stack (as many frames
// as gdb's, whatever the text at the end), the source window stands at the task's PC, on the
// line gdb names, with gdb's function of it in its function box, and the register window shows
// the task's registers under a heading that names the task's function, not the CPU's. Saves the
// main window's picture.

#include "mainwindow/SessionRoadFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/ScriptWaits.h"
#include "common/RequiredTools.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/TinyrrTaskWalk.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "device/registers/TaskRegisters.h"
#include "gui/TreeView.h"
#include "program/links/FrameContext.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/OSPluginHost.h"
#include "script/rtos/RTOSWindow.h"
#include "views/breakpoints/CallStack.h"
#include "views/breakpoints/CallStackWindow.h"
#include "views/data/RegisterWindow.h"
#include "views/source/SourceWindow.h"

#include <QComboBox>
#include <QSortFilterProxyModel>

#include <vector>

namespace rtos_task_activation_xvfb_test {

namespace {

// The board once per build of the scheduler; the suites are named by the level.
const SESSION_BOARD kTinyrrBoards[] = {
    {"O0", "MPS2-AN385", "SWD", "cm3_tinyrr-O0.elf", "qemu-system-arm", "arm-none-eabi-", 4},
    {"O1", "MPS2-AN385", "SWD", "cm3_tinyrr.elf", "qemu-system-arm", "arm-none-eabi-", 4},
    {"O2", "MPS2-AN385", "SWD", "cm3_tinyrr-O2.elf", "qemu-system-arm", "arm-none-eabi-", 4},
};
constexpr int kStopLimitMs = 60000;
constexpr int kStopSettleMs = 250; // the windows read at a stop before the target runs on

CWindow *MakeRtosWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CRTOSWindow::Create(parent);
}
CWindow *MakeCallStackWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CCallStackWindow(parent);
}
CWindow *MakeRegisterWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CRegisterWindow(parent);
}
CWindow *MakeSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

class RtosTaskActivationXvfbTest : public SessionRoadFixture,
                                   public ::testing::WithParamInterface<SESSION_BOARD>
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_RTOS, MakeRtosWindow);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_STACK, MakeCallStackWindow);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_REGISTERS, MakeRegisterWindow);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeSourceWindow);
        CallStack_RegisterFrameContext();
        // The script reads the target through the device, as at start-up.
        OSPluginHost_SetMemoryReader(ReadTargetMemoryThroughDevice);
        SessionRoadFixture::SetUp();
    }
    void TearDown() override
    {
        CJavaScriptManager::GetInstance()->UnloadAll();
        TaskRegs_Deactivate();
        SessionRoadFixture::TearDown();
        OSPluginHost_SetMemoryReader(nullptr);
        CCallStack::GetInstance()->Clear();
        FrameContext_RegisterFrameServices(nullptr);
        CSourceWindow::DestroyInstance();
        for (DEBUG_WINDOW_KINDS kind :
             {DEBUG_WINDOW_RTOS, DEBUG_WINDOW_CALL_STACK, DEBUG_WINDOW_REGISTERS, DEBUG_WINDOW_SOURCE})
            DebugWindows_SetKindFactory(kind, nullptr);
    }

    // The window of a kind, shown in its dock.
    template <class WINDOW> WINDOW *Shown(DEBUG_WINDOW_KINDS kind)
    {
        auto *window = qobject_cast<WINDOW *>(m_Window->GetDebugWindow(kind));
        if (window && window->GetDock()) {
            window->GetDock()->show();
            window->GetDock()->raise();
        }
        return window;
    }

    CXTestInput m_Input;
};

std::string LevelName(const ::testing::TestParamInfo<SESSION_BOARD> &info)
{
    return info.param.Name;
}

// One suite per level: each runs in a process of its own.
INSTANTIATE_TEST_SUITE_P(O0, RtosTaskActivationXvfbTest, ::testing::Values(kTinyrrBoards[0]), LevelName);
INSTANTIATE_TEST_SUITE_P(O1, RtosTaskActivationXvfbTest, ::testing::Values(kTinyrrBoards[1]), LevelName);
INSTANTIATE_TEST_SUITE_P(O2, RtosTaskActivationXvfbTest, ::testing::Values(kTinyrrBoards[2]), LevelName);

TEST_P(RtosTaskActivationXvfbTest, DoubleClickOnTickerShowsItsFrame)
{
    const SESSION_BOARD &board = GetParam();
    CheckTools(board);
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    const QString elf = ProgramPath(board);
    tinyrr::GDB_TASK_VIEW gdb;
    ASSERT_TRUE(tinyrr::GdbTickerView(elf, &gdb)) << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Name, "Ticker") << gdb.Text.toStdString();
    ASSERT_GE(gdb.Frames.size(), 2u);

    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), tinyrr::Machine(), elf);
    ASSERT_TRUE(qemu.WaitListening()) << "qemu-system-arm did not start";
    OpenProject(board, QString(), QStringLiteral("127.0.0.1:%1").arg(qemu.Port()));
    auto *rtos = Shown<CRTOSWindow>(DEBUG_WINDOW_RTOS);
    auto *callStack = Shown<CCallStackWindow>(DEBUG_WINDOW_CALL_STACK);
    auto *registers = Shown<CRegisterWindow>(DEBUG_WINDOW_REGISTERS);
    auto *source = Shown<CSourceWindow>(DEBUG_WINDOW_SOURCE);
    ASSERT_TRUE(rtos && callStack && registers && source);

    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    CDevice *device = CDevice::GetExisting();
    const U64 markerSymbol = NmAddress(board, "task_b_marker");
    ASSERT_NE(markerSymbol, ~U64(0));
    const U64 marker = markerSymbol & ~U64(1); // without the Thumb bit
    // A run from the marker ends first where the marker returns to its task, as gdb's advance
    // does; the next run goes on to the marker's next hit.
    int hits = 0;
    for (int run = 0; run < 4 * tinyrr::kMarkerHit && hits < tinyrr::kMarkerHit; ++run) {
        DEVICE_JOB_TICKET ticket;
        ASSERT_EQ(device->RunToAsync(marker, &ticket), 0);
        ASSERT_EQ(ScriptWait_ForJob(ticket), SCRIPT_WAIT_MET) << "run " << run;
        ASSERT_EQ(ScriptWait_ForTargetStopped(U64(telvo_test::ScaledMs(kStopLimitMs))), SCRIPT_WAIT_MET)
            << "run " << run;
        hits += device->GetCurrentPC() == marker ? 1 : 0;
        QTest::qWait(kStopSettleMs);
    }
    ASSERT_EQ(hits, tinyrr::kMarkerHit);

    CJavaScriptManager *scripts = CJavaScriptManager::GetInstance();
    ASSERT_EQ(
        scripts->LoadScript(JS_SCRIPT_OS, QStringLiteral(TELVO_SOURCE_DIR "/tests/script/plugins/tinyrr.js")),
        JS_OK);
    ASSERT_EQ(scripts->CallFunction(JS_SCRIPT_OS, JS_ENTRY_INIT, {}, nullptr), JS_OK);
    rtos->Refresh(true);
    rtos->GetDock()->setWindowTitle(rtos->GetName());
    ASSERT_EQ(rtos->GetRowCount(), tinyrr::kTaskCount);
    const int ticker = rtos->FindTaskRow(QStringLiteral("Ticker"));
    ASSERT_GE(ticker, 0);
    ASSERT_EQ(rtos->GetTask(rtos->GetActivatedRow()).Name, "Worker");

    // The task list beside the call stack, not behind it, as a user would lay it out.
    m_Window->addDockWidget(Qt::LeftDockWidgetArea, rtos->GetDock());
    rtos->GetDock()->show();
    rtos->GetDock()->raise();
    // A user's double click on Ticker's row.
    m_Window->activateWindow();
    m_Window->raise();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    CTreeView *view = rtos->GetTaskView();
    ASSERT_NE(view, nullptr);
    QModelIndex cell = rtos->GetCurrentModel()->index(ticker, 1);
    if (auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model()))
        cell = proxy->mapFromSource(cell);
    ASSERT_TRUE(cell.isValid());
    view->scrollTo(cell);
    ASSERT_TRUE(
        QTest::qWaitFor([view] { return !view->visibleRegion().isEmpty(); }, telvo_test::ScaledMs(60000)));
    m_Input.DoubleClick(view->viewport()->mapToGlobal(view->visualRect(cell).center()));

    ASSERT_TRUE(QTest::qWaitFor([&] { return TaskRegs_GetActiveTaskId() == rtos->GetTask(ticker).Id; },
                                telvo_test::ScaledMs(60000)));
    EXPECT_EQ(rtos->GetActivatedRow(), ticker);
    CCallFrame top;
    ASSERT_TRUE(CCallStack::GetInstance()->GetFrame(0, &top));
    const U64 taskPc = top.PC;
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->GetExecState().PC == taskPc; },
                                telvo_test::ScaledMs(kStopLimitMs)));
    EXPECT_EQ(device->GetExecState().SrcLine, U32(gdb.Frames[0].Line));
    CCallStackDataModel *frames = callStack->GetModel();
    const auto frameName = [frames](int row) { return frames->index(row, 0).data().toString(); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return frames->rowCount() >= 2 &&
                   frameName(0).startsWith(QString::fromStdString(gdb.Frames[0].Func)) &&
                   frameName(1).startsWith(QString::fromStdString(gdb.Frames[1].Func));
        },
        telvo_test::ScaledMs(kStopLimitMs)))
        << frameName(0).toStdString() << " / " << frameName(1).toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return source->IsActiveAt(taskPc); }, telvo_test::ScaledMs(kStopLimitMs)));
    // The source window's function box names the function the task stands in, gdb's frame 0 (at
    // -O2 os_yield inlined into task_a), not the one the CPU halted in.
    const QString taskFunction = QString::fromStdString(gdb.Frames[0].Func);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->GetSymbolBox()->currentText() == taskFunction; },
                                telvo_test::ScaledMs(kStopLimitMs)))
        << source->GetSymbolBox()->currentText().toStdString() << " instead of "
        << taskFunction.toStdString();
    // As many frames as gdb's bt, the frame above the task's entry included; the row that says
    // why the unwinding ended has no frame size of its own.
    const auto frameCount = [frames] {
        size_t count = 0;
        for (int row = 0; row < frames->rowCount(); ++row)
            count += frames->index(row, 1).data().toString().isEmpty() ? 0 : 1;
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameCount() == gdb.Frames.size(); },
                                telvo_test::ScaledMs(kStopLimitMs)))
        << frameCount() << " frames instead of " << gdb.Frames.size() << "\n"
        << gdb.Text.toStdString();
    // The register window's heading names where the task stands (the function's display name,
    // its signature behind it), as its values are the task's.
    const QString taskTitle =
        registers->GetName() + QStringLiteral(" @ ") + QString::fromStdString(gdb.Frames[0].Func);
    const auto namesTask = [&] {
        const QString title = registers->GetWindowTitle();
        return title == taskTitle || title.startsWith(taskTitle + QLatin1Char('('));
    };
    EXPECT_TRUE(QTest::qWaitFor(namesTask, telvo_test::ScaledMs(kStopLimitMs)))
        << registers->GetWindowTitle().toStdString() << " instead of " << taskTitle.toStdString();
    QTest::qWait(500); // the register window reads the task's registers

    const SCREEN_SHOT shot = TakeScreenShot(
        m_Window.get(), QStringLiteral("rtos-task-activated-ticker-%1").arg(QLatin1String(board.Name)));
    EXPECT_FALSE(shot.Picture.isNull()) << shot.SavedPath.toStdString();
}

} // namespace

} // namespace rtos_task_activation_xvfb_test
