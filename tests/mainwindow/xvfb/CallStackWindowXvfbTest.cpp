// The demo program on QEMU with the real Call Stack window in its dock: F5 stops at main, the
// program runs on to chain_leaf, and the window lists the chain with gdb's functions (frame 0
// marked by the PC arrow) and the stop text below. Saves the picture at chain_leaf, and one with
// the window widened to show every column. Hidden behind another tab of its dock area, the
// window still unwinds at every halt.

#include "mainwindow/SessionRoadFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "gui/TreeView.h"
#include "platform/probe/include/vorta_api.h"
#include "views/breakpoints/CallStack.h"
#include "views/breakpoints/CallStackWindow.h"

#include <QDockWidget>
#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>
#include <mutex>

namespace {

CWindow *MakeCallStackWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CCallStackWindow(parent);
}

class CallStackWindowXvfbTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_STACK, MakeCallStackWindow);
        CallStack_RegisterFrameContext();
        SessionRoadFixture::SetUp();
    }
    void TearDown() override
    {
        SessionRoadFixture::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_STACK, nullptr);
        CCallStack::GetInstance()->Clear();
    }
    CCallStackWindow *Window() const
    {
        return qobject_cast<CCallStackWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_CALL_STACK));
    }
    // Sets a breakpoint at `function`, continues until the target halts there and clears the
    // breakpoint. False (with a failure) when it did not.
    bool RunTo(const char *function)
    {
        CDevice *device = CDevice::GetExisting();
        const U64 address = NmAddress(kArmBoard, function) & ~U64(1);
        EXPECT_NE(address, 0u) << function;
        int handle = 0;
        {
            std::lock_guard pass(device->GetGlobalLock());
            handle = VORTA_SetBPEx_64(address, VORTA_BP_TYPE_ANY);
        }
        EXPECT_GT(handle, 0);
        EXPECT_EQ(ACTION_Exec(ACTION_ID_DEBUG_CONTINUE), 0);
        const bool halted =
            QTest::qWaitFor([&] { return device->IsHalted() && device->GetCurrentPC() == address; },
                            telvo_test::ScaledMs(60000));
        {
            std::lock_guard pass(device->GetGlobalLock());
            RADAZIRU_ClrBPEx(handle);
        }
        EXPECT_TRUE(halted) << "no halt at " << function;
        return address != 0 && handle > 0 && halted;
    }
};

TEST_F(CallStackWindowXvfbTest, DemoAtChainLeafListsTheChain)
{
    CheckTools(kArmBoard);
    OpenProject(kArmBoard); // the demo program on mps2-an385
    CCallStackWindow *window = Window();
    ASSERT_NE(window, nullptr);
    CDockWindow *dock = window->GetDock();
    ASSERT_NE(dock, nullptr);
    dock->show();
    dock->raise();

    Start(); // F5
    ASSERT_TRUE(WaitForStop()) << m_Log.Text().toStdString();
    ASSERT_TRUE(RunTo("chain_leaf"));
    // The window unwinds on the halt by itself.
    CCallStackDataModel *model = window->GetModel();
    const auto frameName = [model](int row) { return model->index(row, 0).data().toString(); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->rowCount() >= 6 && frameName(0).startsWith(QStringLiteral("chain_leaf")); },
        telvo_test::ScaledMs(60000)))
        << model->rowCount() << " rows, first " << frameName(0).toStdString();
    const QStringList chain = {"chain_leaf", "chain_inner", "chain_middle", "chain_outer"};
    for (int row = 0; row < chain.size(); ++row)
        EXPECT_TRUE(frameName(row).startsWith(chain[row])) << row << ": " << frameName(row).toStdString();
    const int frames = CCallStack::GetInstance()->GetFrameCount();
    EXPECT_TRUE(frameName(frames).startsWith(QStringLiteral("Top of stack")))
        << frameName(frames).toStdString();
    EXPECT_TRUE(model->index(0, 0).data(Qt::DecorationRole).isValid()) << "no PC arrow on frame 0";

    QTest::qWait(200);
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("call-stack-at-chain-leaf"));
    ASSERT_FALSE(shot.Picture.isNull());
    // The stop text is painted: its row differs from the table's background somewhere.
    CTreeView *view = window->GetView();
    const QRect stopRow = view->visualRect(window->MapFromSource(model->index(frames, 0)));
    ASSERT_TRUE(stopRow.isValid()) << "the stop-text row is not laid out";
    const QPoint inWindow = view->viewport()->mapTo(m_Window.get(), stopRow.topLeft());
    const QRect textArea(inWindow, QSize(std::min(view->viewport()->width(), 200), stopRow.height()));
    const double ink = ShareNotOfColour(shot.Picture, textArea, view->palette().color(QPalette::Base));
    EXPECT_GT(ink, 0.02) << "no stop text; see " << shot.SavedPath.toStdString();

    // Its dock widened and every column as wide as its texts: the return addresses with the places
    // they were read from.
    m_Window->resizeDocks({dock}, {960}, Qt::Horizontal);
    const QFontMetrics metrics = view->fontMetrics();
    for (int column = 0; column < CCallStackDataModel::COLUMN_COUNT; ++column) {
        int width = metrics.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < frames; ++row)
            width = std::max(width, metrics.horizontalAdvance(model->index(row, column).data().toString()));
        view->header()->resizeSection(column, width + 32);
    }
    QTest::qWait(200);
    const QRect returnAddress =
        view->visualRect(window->MapFromSource(model->index(1, CCallStackDataModel::COL_RET_ADDR)));
    EXPECT_TRUE(view->viewport()->rect().contains(returnAddress))
        << "the Return Address column is not in view";
    const SCREEN_SHOT wide = TakeScreenShot(m_Window.get(), QStringLiteral("call-stack-return-addresses"));
    ASSERT_FALSE(wide.Picture.isNull());
}

TEST_F(CallStackWindowXvfbTest, CoveredByAnotherTabStillUnwindsAtHalts)
{
    CheckTools(kArmBoard);
    OpenProject(kArmBoard);
    CCallStackWindow *window = Window();
    ASSERT_NE(window, nullptr);
    CDockWindow *dock = window->GetDock();
    ASSERT_NE(dock, nullptr);
    // A tab of its own in the Call Stack's dock area, raised over it.
    auto *cover = new QDockWidget(QStringLiteral("Cover"), m_Window.get());
    cover->setObjectName(QStringLiteral("coverDock"));
    m_Window->addDockWidget(m_Window->dockWidgetArea(dock), cover);
    dock->show();
    m_Window->tabifyDockWidget(dock, cover);
    cover->show();
    cover->raise();
    Start(); // F5
    ASSERT_TRUE(WaitForStop()) << m_Log.Text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->IsOpen() && !window->IsVisible(); },
                                telvo_test::ScaledMs(60000)))
        << "the Call Stack tab is not covered";

    ASSERT_TRUE(RunTo("chain_leaf"));
    // The stack's top frame follows the halt while the window stays covered: the other windows
    // read their frame from it.
    CCallStack *stack = CCallStack::GetInstance();
    const U64 chainLeaf = NmAddress(kArmBoard, "chain_leaf") & ~U64(1);
    CCallFrame top;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !stack->IsUnwinding() && stack->GetFrameCount() >= 4 && stack->GetFrame(0, &top) &&
                   (top.GetPC() & ~U64(1)) == chainLeaf;
        },
        telvo_test::ScaledMs(60000)))
        << stack->GetFrameCount() << " frames";
    EXPECT_FALSE(window->IsVisible());
    // Brought to the front, it lists the chain at once.
    dock->raise();
    CCallStackDataModel *model = window->GetModel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model->rowCount() >= 4 &&
                   model->index(0, 0).data().toString().startsWith(QStringLiteral("chain_leaf"));
        },
        telvo_test::ScaledMs(60000)))
        << model->rowCount() << " rows";
}

} // namespace
