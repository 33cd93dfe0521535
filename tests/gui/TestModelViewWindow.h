#pragma once

#include "TestTableModel.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "gui/DockWindow.h"
#include "gui/ModelViewWindow.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"

#include <QAbstractItemModelTester>
#include <QMainWindow>
#include <QTest>

// How long a test waits for a window or a condition.
inline constexpr int WAIT_MS = 10000;

// Waits (with a limit) until a condition holds; the QTRY macros would only return quietly
// from a failing gtest body.
#define ASSERT_SOON(condition)                                                                               \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, telvo_test::ScaledMs(10000))) << #condition
#define ASSERT_SOON_EQ(actual, expected)                                                                     \
    do {                                                                                                     \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, telvo_test::ScaledMs(10000));          \
        ASSERT_EQ(actual, expected);                                                                         \
    } while (false)

// A model-view window over the test model, with model testers on the model and the proxy,
// counting its update cycles.
class CTestModelViewWindow : public CModelViewWindow
{
public:
    explicit CTestModelViewWindow(QWidget *parent, bool filterHeader = false, bool sorting = false)
        : CModelViewWindow(parent, QStringLiteral("TestWindow"))
    {
        View = new CTreeView(this, sorting);
        SetView(View, filterHeader);
        if (!filterHeader)
            setCentralWidget(View);
        Model = new CTestTableModel(View);
        SetModel(Model, nullptr);
        ModelTester =
            new QAbstractItemModelTester(Model, QAbstractItemModelTester::FailureReportingMode::Fatal, this);
        ProxyTester = new QAbstractItemModelTester(
            GetProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal, this);
    }
    void UpdateVisibleItems() override
    {
        ++Cycles;
        CModelViewWindow::UpdateVisibleItems();
    }
    void OnItemActivated(const QModelIndex &index) override { Activated.append(index.data().toString()); }

    CTreeView *View;
    CTestTableModel *Model;
    QAbstractItemModelTester *ModelTester;
    QAbstractItemModelTester *ProxyTester;
    int Cycles = 0;
    QStringList Activated;
};

// A main window with one dock, as the debugger hosts its windows (a window counts as visible
// through its dock). Windows built with GetDock() as parent are put into it by Host.
struct TEST_HOST
{
    QMainWindow Main;
    CDockWindow *Dock;
    explicit TEST_HOST(int width = 460, int height = 320)
    {
        Main.resize(width, height);
        Dock = new CDockWindow(&Main);
        Dock->setObjectName(QStringLiteral("TestDock"));
        Main.addDockWidget(Qt::TopDockWidgetArea, Dock);
    }
    template <typename WINDOW> WINDOW *Host(WINDOW *window)
    {
        Dock->setWidget(window);
        return window;
    }
    bool Show()
    {
        Main.show();
        const bool exposed = WaitForWindowExposed(&Main);
        QTest::qWait(30);
        return exposed;
    }
};
