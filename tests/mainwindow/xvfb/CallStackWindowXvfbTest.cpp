// The demo program on QEMU with the real Call Stack window in its dock: F5 stops at main, the
// program runs on to chain_leaf, and the window lists the chain with gdb's functions (frame 0
// marked by the PC arrow) and the stop text below. Saves the picture at chain_leaf.

#include "mainwindow/SessionRoadFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "common/ScreenShot.h"
#include "gui/TreeView.h"
#include "platform/probe/include/vorta_api.h"
#include "views/breakpoints/CallStack.h"
#include "views/breakpoints/CallStackWindow.h"

#include <QHeaderView>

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
    CDevice *device = CDevice::GetExisting();
    const U64 chainLeaf = NmAddress(kArmBoard, "chain_leaf") & ~U64(1);
    ASSERT_NE(chainLeaf, 0u);
    int handle = 0;
    {
        std::lock_guard pass(device->GetGlobalLock());
        handle = VORTA_SetBPEx_64(chainLeaf, VORTA_BP_TYPE_ANY);
    }
    ASSERT_GT(handle, 0);
    ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return device->IsHalted() && device->GetCurrentPC() == chainLeaf; }, 20000));
    {
        std::lock_guard pass(device->GetGlobalLock());
        RADAZIRU_ClrBPEx(handle);
    }
    // The window unwinds on the halt by itself.
    CCallStackDataModel *model = window->GetModel();
    const auto frameName = [model](int row) { return model->index(row, 0).data().toString(); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->rowCount() >= 6 && frameName(0).startsWith(QStringLiteral("chain_leaf")); },
        10000))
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
}

} // namespace
