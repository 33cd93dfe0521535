// The RTOS window docked in a main window on a real X server after its OS script's update was
// stopped by the time limit: it shows the rows of the last update that finished (saved as a
// picture), halts leave the update alone, and the user's right click and Refresh run it again.
#include "../PluginTableRows.h"

#include "common/DockedRtosWindow.h"
#include "common/FakeClock.h"
#include "common/PluginScriptFile.h"
#include "common/PopupMenuCapture.h"
#include "common/ScreenShot.h"
#include "common/SysVarOverride.h"
#include "common/TestTimeScale.h"
#include "common/XTestInput.h"
#include "gui/DockWindow.h"
#include "gui/TreeView.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QTest>

namespace {

// The program's main window hands every context-menu request to the window under the pointer;
// this stands in for it around a plain main window.
class CContextMenuRouting : public QObject
{
public:
    CContextMenuRouting() { qApp->installEventFilter(this); }
    ~CContextMenuRouting() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return QObject::eventFilter(watched, event);
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        QWidget *under = QApplication::widgetAt(menuEvent->globalPos());
        CWindow *window = under ? CWindow::GetParentWindow(under) : nullptr;
        if (!window)
            return false;
        const QPoint pos = window->GetContextMenuPos(menuEvent);
        if (!pos.isNull())
            window->ShowContextMenu(pos);
        return true;
    }
};

TEST(RtosWindowStoppedUpdate, RowsStayAndTheUsersRefreshRunsTheUpdateAgain)
{
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    // The program's dock class: the window asks it whether it is seen.
    CDockedRtosWindow<CDockWindow> docked(600, 300);
    QMainWindow &mainWindow = docked.MainWindow;
    CDockWindow *dock = docked.Dock;
    CRTOSWindow *window = docked.Window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow, telvo_test::ScaledMs(10000)));

    CSysVarOverride limit(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, 100);
    CSteppingClock clock(1); // every reading of the clock moves it on by a millisecond
    // The second update clears the table, adds two rows and never returns.
    CScriptFile file(
        "var calls = 0;\n"
        "function update() {\n"
        "  calls = calls + 1; Threads.clear(); Threads.setColumns('Name', 'State');\n"
        "  if (calls != 2) { Threads.add('Ticker' + calls, 'Ready', 5); Threads.add('Worker', 'Running', 0); "
        "}\n"
        "  else { Threads.add('Half', 'Ready', 9); Threads.add('Made', 'Ready', 8); while (true) {} }\n"
        "}\n");
    ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
    dock->setWindowTitle(window->GetName());
    window->Refresh(false);
    const QStringList finished{"Ticker1|Ready", "Worker|Running"};
    ASSERT_EQ(PluginTableRows(*window), finished);
    window->Refresh(false);
    ASSERT_TRUE(window->WasLastUpdateStopped());
    window->Refresh(false); // a later halt
    EXPECT_EQ(PluginTableRows(*window), finished);
    const SCREEN_SHOT shot = TakeScreenShot(&mainWindow, QStringLiteral("rtos-window-after-stopped-update"));
    EXPECT_FALSE(shot.Picture.isNull()) << "saved " << shot.SavedPath.toStdString();

    CTreeView *view = window->GetTaskView();
    ASSERT_NE(view, nullptr);
    const QRect firstRow = view->visualRect(view->model()->index(0, 0));
    ASSERT_FALSE(firstRow.isEmpty());
    CContextMenuRouting routing;
    CPopupMenuCapture menus;
    menus.Choose = QStringLiteral("Refresh");
    input.RightClick(view->viewport()->mapToGlobal(firstRow.center()));
    ASSERT_TRUE(QTest::qWaitFor([&menus] { return menus.MenuCount > 0; }, telvo_test::ScaledMs(30000)))
        << "no context menu";
    EXPECT_FALSE(window->IsUpdateHeld());
    EXPECT_EQ(PluginTableRows(*window), (QStringList{"Ticker3|Ready", "Worker|Running"}));
}

} // namespace
