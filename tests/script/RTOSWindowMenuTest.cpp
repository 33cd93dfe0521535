// The RTOS window's context menu: Refresh always; Reload Plugin and Edit Plugin while an OS script
// is loaded, which run Project.SetOSPlugin and File.Open with the script's path; one checkable
// entry per table when there are several. The commands are recorded, not carried out. And the
// window at halts after the script's update was stopped by its time limit.
#include "script/plugins/JavaScriptManager.h"
#include "script/rtos/RTOSWindow.h"

#include "PluginTableRows.h"
#include "common/CommandRecorder.h"
#include "common/FakeClock.h"
#include "common/LogLines.h"
#include "common/PluginScriptFile.h"
#include "common/PopupMenuCapture.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "gui/DockWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>

namespace {

// Counts its updates in the one row it lists, and makes a second table.
const char kCountingScript[] = "var updates = 0;\n"
                               "function update() {\n"
                               "  updates = updates + 1;\n"
                               "  Threads.newqueue('Queues');\n"
                               "  Threads.setColumns('Name', 'State');\n"
                               "  Threads.add('Updates', '' + updates, 0);\n"
                               "}\n";

// The window in the dock "RTOS" of a main window, as the program shows it.
class RTOSWindowMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Main.resize(600, 400);
        m_Dock->setObjectName(QStringLiteral("RTOS"));
        m_Dock->setWidget(&m_Window);
        m_Main.addDockWidget(Qt::BottomDockWidgetArea, m_Dock);
        m_Main.show();
        ASSERT_TRUE(WaitForWindowExposed(&m_Main));
    }
    // The entries of the window's menu as the capture saw them, joined by "|", with `choose`
    // clicked.
    std::string OpenMenu(const QString &choose = QString())
    {
        m_Menu.Choose = choose;
        QCoreApplication::processEvents();
        m_Window.OnContextMenuRequested(QPoint());
        return m_Menu.Texts().join(QLatin1Char('|')).toStdString();
    }

    QMainWindow m_Main;
    CDockWindow *m_Dock = new CDockWindow(&m_Main);
    CRTOSWindow &m_Window = *new CRTOSWindow(m_Dock);
    CPopupMenuCapture m_Menu;
};

TEST_F(RTOSWindowMenu, PluginEntriesOnlyWhileAnOsScriptIsLoaded)
{
    m_Window.AddColumn(QStringLiteral("Name"));
    EXPECT_EQ(OpenMenu(), "Refresh|-");

    CScriptFile file(kCountingScript, "counting.js");
    ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
    m_Window.RemoveAllTables();
    m_Window.Refresh(true);
    m_Window.ShowTable(QStringLiteral("Queues"), true);
    ASSERT_EQ(m_Window.GetTableCount(), 1);
    EXPECT_EQ(OpenMenu(), "Refresh|Reload Plugin|Edit Plugin|-");
    EXPECT_TRUE(m_Menu.Entry(QStringLiteral("Reload Plugin")).HasIcon);
    EXPECT_TRUE(m_Menu.Entry(QStringLiteral("Edit Plugin")).HasIcon);

    // With a second table every table gets a checkable entry, in the order of the names.
    m_Window.CreateTable(QStringLiteral("Task List"), false);
    EXPECT_EQ(OpenMenu(), "Refresh|Reload Plugin|Edit Plugin|-|Queues|Task List");
    EXPECT_TRUE(m_Menu.Entry(QStringLiteral("Queues")).Checked);
    EXPECT_TRUE(m_Menu.Entry(QStringLiteral("Task List")).Checkable);
    EXPECT_FALSE(m_Menu.Entry(QStringLiteral("Task List")).Checked);
    OpenMenu(QStringLiteral("Task List"));
    EXPECT_TRUE(m_Window.IsTableShown(QStringLiteral("Task List")));

    CJavaScriptManager::GetInstance()->UnloadAll();
    EXPECT_EQ(OpenMenu(), "Refresh|-|Queues|Task List");

    // A hidden window shows no menu.
    m_Dock->hide();
    const int menus = m_Menu.MenuCount;
    OpenMenu();
    EXPECT_EQ(m_Menu.MenuCount, menus);
}

struct MENU_CASE
{
    const char *Entry;
    QStringList Calls; // "%1" stands for the script's path
    int Updates;       // what the window lists afterwards
};

TEST_F(RTOSWindowMenu, EntriesRunTheirCommandsWithTheScriptsPath)
{
    const MENU_CASE cases[] = {
        {"Edit Plugin", {"File.Open(%1)"}, 1},
        {"Reload Plugin", {"Project.SetOSPlugin(%1)"}, 1},
        {"Refresh", {}, 2},
    };
    for (const MENU_CASE &c : cases) {
        SCOPED_TRACE(c.Entry);
        CScriptFile file(kCountingScript, "counting.js");
        ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
        m_Window.RemoveAllTables();
        m_Window.Refresh(true);
        ASSERT_EQ(m_Window.GetCellText(0, 1), QStringLiteral("1"));
        CCommandRecorder recorder({"File.Open", "Project.SetOSPlugin"});
        OpenMenu(QLatin1String(c.Entry));
        QStringList expected;
        for (const QString &call : c.Calls)
            expected << call.arg(file.Path);
        EXPECT_EQ(recorder.Calls.join(QLatin1Char('|')).toStdString(),
                  expected.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(m_Window.GetCellText(0, 1), QString::number(c.Updates));
    }
}

// An update stopped by its time limit had cleared the table and added part of a new one: the
// window shows the rows of the last update that finished, with their handles. The halts after it
// (refreshes that are not forced) leave that script's update alone, so none of them holds up the
// GUI for the limit again, until the user's Refresh runs it.
TEST_F(RTOSWindowMenu, AStoppedUpdateLeavesTheTableAsItWasAndHaltsLeaveItAlone)
{
    CSysVarOverride limit(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, 100);
    CSteppingClock clock(1); // every reading of the clock moves it on by a millisecond
    CScriptFile file(
        "var calls = 0;\n"
        "function getregs(h) { return [h, 2]; }\n"
        "function update() {\n"
        "  calls = calls + 1; Threads.clear(); Threads.setColumns('Name', 'State');\n"
        "  if (calls != 2) { Threads.add('Ticker' + calls, 'Ready', 5); Threads.add('Worker', 'Running', 0); "
        "}\n"
        "  else { Threads.add('Half', 'Ready', 9); Threads.add('Made', 'Ready', 8); while (true) {} }\n"
        "}\n");
    CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
    ASSERT_EQ(manager->LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
    ASSERT_TRUE(m_Window.IsVisible()); // refreshes that are not forced run only while it is seen
    m_Window.Refresh(false);
    const QStringList finished{"Ticker1|Ready", "Worker|Running"};
    ASSERT_EQ(PluginTableRows(m_Window), finished);
    EXPECT_FALSE(m_Window.WasLastUpdateStopped());

    CLogLines log;
    m_Window.Refresh(false);
    EXPECT_TRUE(m_Window.WasLastUpdateStopped());
    EXPECT_EQ(log.Lines().filter(QStringLiteral("ran longer than the limit of 100 ms")).size(), 1)
        << log.Lines().join('\n').toStdString();
    EXPECT_EQ(PluginTableRows(m_Window), finished);
    EXPECT_EQ(m_Window.GetRunningRow(), 1);
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {0}, nullptr), JS_OK);
    EXPECT_EQ(m_Window.GetTaskRegisters(), (QList<U64>{5, 2}));

    EXPECT_TRUE(m_Window.IsUpdateHeld());
    for (int halt = 0; halt < 3; ++halt) {
        m_Window.Refresh(false);
        EXPECT_EQ(PluginTableRows(m_Window), finished);
    }
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {0}, nullptr), JS_OK);
    EXPECT_EQ(m_Window.GetTaskRegisters(), (QList<U64>{5, 2}));

    OpenMenu(QStringLiteral("Refresh"));
    EXPECT_FALSE(m_Window.WasLastUpdateStopped());
    EXPECT_FALSE(m_Window.IsUpdateHeld());
    EXPECT_EQ(PluginTableRows(m_Window), (QStringList{"Ticker3|Ready", "Worker|Running"}));
    m_Window.Refresh(false);
    EXPECT_EQ(PluginTableRows(m_Window), (QStringList{"Ticker4|Ready", "Worker|Running"}));
}

} // namespace
