// Showing the debug windows: every View-menu entry and View tool-bar button shows and raises its
// window through Window.Show; a window closed with its × comes back from the View menu, from
// Window.Show and from the Window menu, which lists every window; Window.Show typed into the
// console with the kind names (exact case), their open and closed windows, unknown names and
// wrong counts; the lookup by whole names in list order; the probe's control panel as an http
// address at the desktop's URL handler.

#include "ConsoleTyping.h"
#include "SessionWindowsFixture.h"

#include "commands/actions/UserActions.h"
#include "commands/console/ConsoleWindow.h"
#include "commands/script/RestrictedMode.h"
#include "common/UrlCatcher.h"
#include "device/common/TargetState.h"
#include "device/probe/Probe.h"
#include "gui/ToolBar.h"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <cstring>

namespace {

// Every View entry that shows one window, with the name of its window (the window list of the
// product's documentation). The OS entry is left out: it is enabled only with an OS plug-in.
struct VIEW_ENTRY
{
    QAction *MainWindowForm::*Action;
    const char *Window;
};
const VIEW_ENTRY VIEW_ENTRIES[] = {
    {&MainWindowForm::actionWindowShowBreakpoints, "Break & Tracepoints"},
    {&MainWindowForm::actionWindowShowCallStack, "Call Stack"},
    {&MainWindowForm::actionWindowShowDisassembly, "Disassembly"},
    {&MainWindowForm::actionWindowShowGlobalData, "Global Data"},
    {&MainWindowForm::actionWindowShowLocalData, "Local Data"},
    {&MainWindowForm::actionWindowShowTerminal, "Terminal"},
    {&MainWindowForm::actionWindowShowCodeProfile, "Code Profile"},
    {&MainWindowForm::actionWindowShowDataGraph, "Data Sampling"},
    {&MainWindowForm::actionWindowShowInstTrace, "Instruction Trace"},
    {&MainWindowForm::actionWindowShowPowerGraph, "Power Sampling"},
    {&MainWindowForm::actionWindowShowTimeline, "Timeline"},
    {&MainWindowForm::actionWindowShowCallGraph, "Call Graph"},
    {&MainWindowForm::actionWindowShowFindResults, "Find Results"},
    {&MainWindowForm::actionWindowShowFunctions, "Functions"},
    {&MainWindowForm::actionWindowShowMemoryUsage, "Memory Usage"},
    {&MainWindowForm::actionWindowShowSrcFiles, "Source Files"},
    {&MainWindowForm::actionWindowShowConsole, "Console"},
};

// How a test reaches an entry.
enum ENTRY_ROUTES
{
    ROUTE_MENU_ENTRY,   // the View menu's entry
    ROUTE_TOOL_BUTTON,  // a click on the View tool bar's button
    ROUTE_CONSOLE_SHOW, // Window.Show typed into the console
    ROUTE_WINDOW_MENU,  // the Window menu's entry
};

class CPlainWindow : public CWindow
{
public:
    CPlainWindow(QWidget *parent, const QString &name) : CWindow(parent, name), m_Name(name) {}
    QString GetName() const override { return m_Name; }

private:
    QString m_Name;
};

class WindowShowTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        m_Console = CConsoleWindow::GetConsole();
        ASSERT_NE(m_Console, nullptr);
    }

    CWindow *Named(const QString &name) const { return FindListedWindow(m_Window.get(), name); }
    static bool IsShownInFront(const CWindow *window) { return IsWindowShownInFront(window); }
    static CDockWindow *DockOf(const CWindow *window) { return window ? window->GetDock() : nullptr; }
    // Hides every dock, as the × of each would.
    void CloseAllDocks()
    {
        for (CDockWindow *dock : m_Window->GetDockWindows())
            dock->close();
        QTest::qWait(20);
    }
    // The console lines a command typed into it printed.
    static QStringList Run(const QString &command) { return TypeIntoConsole(command); }
    void Reach(QAction *entry, ENTRY_ROUTES route, const QString &name)
    {
        switch (route) {
        case ROUTE_MENU_ENTRY:
            entry->trigger();
            break;
        case ROUTE_TOOL_BUTTON: {
            auto *button = qobject_cast<QToolButton *>(Form().toolBarView->widgetForAction(entry));
            ASSERT_NE(button, nullptr) << name.toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        case ROUTE_CONSOLE_SHOW:
            Run(QStringLiteral("Window.Show \"%1\"").arg(name));
            break;
        case ROUTE_WINDOW_MENU: {
            m_Window->UpdateWindowMenu();
            QAction *found = nullptr;
            for (QAction *item : Form().menuWindow->actions()) {
                QString text = item->text();
                text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
                if (text.replace(QStringLiteral("\x01"), QStringLiteral("&")) == name)
                    found = item;
            }
            ASSERT_NE(found, nullptr) << name.toStdString();
            found->trigger();
            break;
        }
        }
        QTest::qWait(10);
    }

    CConsoleWindow *m_Console = nullptr;
};

TEST_F(WindowShowTest, EveryViewEntryAndToolButtonShowsAndRaisesItsWindow)
{
    for (ENTRY_ROUTES route : {ROUTE_MENU_ENTRY, ROUTE_TOOL_BUTTON}) {
        CloseAllDocks();
        for (const VIEW_ENTRY &entry : VIEW_ENTRIES) {
            const QString name = QLatin1String(entry.Window);
            SCOPED_TRACE(name.toStdString() + (route == ROUTE_MENU_ENTRY ? " (menu)" : " (tool bar)"));
            QAction *action = Form().*entry.Action;
            CWindow *window = Named(name);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(action->isEnabled());
            const int lines = m_Console->GetLineCount();
            Reach(action, route, name);
            EXPECT_TRUE(IsShownInFront(window));
            EXPECT_TRUE(window->IsOpen());
            // Every entry is echoed as the Window.Show call that showed the window.
            bool echoed = false;
            for (int i = lines; i < m_Console->GetLineCount(); ++i)
                echoed |=
                    m_Console->GetLineText(i).contains(QStringLiteral("Window.Show (\"%1\")").arg(name));
            EXPECT_TRUE(echoed);
            EXPECT_EQ(ACTION_GetResult(ACTION_ID_WINDOW_SHOW), 0);
        }
    }
}

TEST_F(WindowShowTest, AWindowClosedWithItsCrossComesBackFromEveryRoute)
{
    const struct
    {
        const char *Window;
        QAction *MainWindowForm::*Action;
    } windows[] = {
        {"Call Stack", &MainWindowForm::actionWindowShowCallStack},
        {"Console", &MainWindowForm::actionWindowShowConsole},
        {"Break & Tracepoints", &MainWindowForm::actionWindowShowBreakpoints},
        {"Instruction Trace", &MainWindowForm::actionWindowShowInstTrace},
    };
    for (const auto &w : windows) {
        const QString name = QLatin1String(w.Window);
        CWindow *window = Named(name);
        ASSERT_NE(window, nullptr) << w.Window;
        for (ENTRY_ROUTES route : {ROUTE_MENU_ENTRY, ROUTE_CONSOLE_SHOW, ROUTE_WINDOW_MENU}) {
            SCOPED_TRACE(name.toStdString() + " route " + std::to_string(route));
            Reach(Form().*w.Action, ROUTE_MENU_ENTRY, name);
            ASSERT_TRUE(IsShownInFront(window));
            DockOf(window)->close(); // the ×
            QTest::qWait(10);
            ASSERT_FALSE(DockOf(window)->isVisible());
            Reach(Form().*w.Action, route, name);
            EXPECT_TRUE(IsShownInFront(window));
        }
    }
}

TEST_F(WindowShowTest, TheWindowMenuListsTheWindowsOpenedOnceButNoneNeverOpened)
{
    // Opened through the View menu, then closed with the × like the rest: the menu keeps it so
    // that it can bring it back.
    Reach(Form().actionWindowShowCallStack, ROUTE_MENU_ENTRY, QStringLiteral("Call Stack"));
    CloseAllDocks();
    m_Window->UpdateWindowMenu();
    QStringList listed;
    for (QAction *item : Form().menuWindow->actions())
        listed.append(item->text()
                          .replace(QStringLiteral("&&"), QStringLiteral("\x01"))
                          .remove(u'&')
                          .replace(QStringLiteral("\x01"), QStringLiteral("&")));
    // The first start shows the console; the call stack was opened above.
    for (const char *name : {"Console", "Call Stack"})
        EXPECT_TRUE(listed.contains(QLatin1String(name))) << name;
    // Windows nobody opened are the View menu's alone.
    for (const char *name : {"Timeline", "Call Graph", "Code Profile", "Power Graph"})
        EXPECT_FALSE(listed.contains(QLatin1String(name))) << name;
    // Nothing but the debug windows: neither the main window nor the central source window.
    EXPECT_FALSE(listed.contains(QStringLiteral("MainWindow")));
    EXPECT_FALSE(listed.contains(QStringLiteral("Source")));
}

TEST_F(WindowShowTest, KindNamesShowTheFirstClosedWindowOrANewOne)
{
    // The memory windows: Memory 1 shown at the first start.
    const QList<CWindow *> &memory = m_Window->GetMemoryWindows();
    ASSERT_EQ(memory.size(), 1);
    ASSERT_TRUE(memory[0]->IsOpen());
    // All open: a second one is made and shown.
    Run(QStringLiteral("Window.Show \"Memory\""));
    ASSERT_EQ(memory.size(), 2);
    EXPECT_EQ(memory[1]->GetName(), QStringLiteral("Memory 2"));
    EXPECT_TRUE(IsShownInFront(memory[1]));
    EXPECT_EQ(ACTION_GetResult(ACTION_ID_WINDOW_SHOW), 0);
    // A third, then the second closed: some open, the closed one is shown, nothing is made.
    Run(QStringLiteral("Window.Show \"Memory\""));
    ASSERT_EQ(memory.size(), 3);
    DockOf(memory[1])->hide();
    QTest::qWait(10);
    Run(QStringLiteral("Window.Show \"Memory\""));
    EXPECT_EQ(memory.size(), 3);
    EXPECT_TRUE(memory[1]->IsOpen());
    // None open: the first in list order.
    for (CWindow *window : memory)
        DockOf(window)->hide();
    QTest::qWait(10);
    Run(QStringLiteral("Window.Show \"Memory\""));
    EXPECT_EQ(memory.size(), 3);
    EXPECT_TRUE(memory[0]->IsOpen());
    EXPECT_FALSE(memory[1]->IsOpen());
    EXPECT_FALSE(memory[2]->IsOpen());

    // The other kinds, and their New-window entries, the same way.
    const struct
    {
        const char *Kind;
        QAction *MainWindowForm::*NewWindow;
        const QList<CWindow *> &(CMainWindow::*List)() const;
        const char *Second;
    } kinds[] = {
        {"Registers", &MainWindowForm::actionWindowNewRegistersWindow, &CMainWindow::GetRegisterWindows,
         "Registers 2"},
        {"Watched Data", &MainWindowForm::actionWindowNewWatchWindow, &CMainWindow::GetWatchWindows,
         "Watched Data 2"},
        {"Memory", &MainWindowForm::actionWindowNewMemoryWindow, &CMainWindow::GetMemoryWindows, "Memory 2"},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.Kind);
        const QList<CWindow *> &list = (m_Window.get()->*kind.List)();
        for (CWindow *window : list)
            DockOf(window)->hide();
        QTest::qWait(10);
        const qsizetype count = list.size();
        // Closed: the entry brings the first back without making one.
        (Form().*kind.NewWindow)->trigger();
        EXPECT_EQ(list.size(), count);
        EXPECT_TRUE(IsShownInFront(list[0]));
        // The remaining closed ones next, then new ones.
        for (qsizetype i = 1; i <= count; ++i)
            (Form().*kind.NewWindow)->trigger();
        ASSERT_EQ(list.size(), count + 1);
        for (CWindow *window : list)
            EXPECT_TRUE(window->IsOpen()) << window->GetName().toStdString();
        EXPECT_TRUE(Named(QLatin1String(kind.Second)) != nullptr);
    }
}

TEST_F(WindowShowTest, TheViewSubmenuEntriesShowTheirWindows)
{
    Run(QStringLiteral("Window.Show \"Memory\""));
    const QList<CWindow *> &memory = m_Window->GetMemoryWindows();
    ASSERT_EQ(memory.size(), 2);
    m_Window->UpdateMenuViewMemory();
    // Memory 1 behind Memory 2 in the same tab stack: its entry brings it to the front.
    QMenu *submenu = Form().actionWindowShowMemory->menu();
    ASSERT_NE(submenu, nullptr);
    QAction *first = nullptr;
    for (QAction *entry : submenu->actions()) {
        if (entry->text() == QLatin1String("Memory 1"))
            first = entry;
    }
    ASSERT_NE(first, nullptr);
    m_Window->tabifyDockWidget(DockOf(memory[0]), DockOf(memory[1]));
    DockOf(memory[1])->raise();
    QTest::qWait(20);
    ASSERT_FALSE(IsShownInFront(memory[0]));
    first->trigger();
    QTest::qWait(20);
    EXPECT_TRUE(IsShownInFront(memory[0]));
}

TEST_F(WindowShowTest, WindowShowTypedIntoTheConsole)
{
    const struct
    {
        const char *Command;
        const char *Error; // empty: it runs
    } cases[] = {
        {"Window.Show \"Call Stack\"", ""},
        {"Window.Show (\"Local Data\")", ""},
        {"Window.Show \"Console\" 1", ""},
        // The OS window has no enabled View entry without an OS plug-in; by name it shows.
        {"Window.Show \"RTOS\"", ""},
        // Kind names match in their own case only; in another they are plain names.
        {"Window.Show \"memory\"", "Unknown window."},
        {"Window.Show \"registers\"", "Unknown window."},
        {"Window.Show \"watched data\"", "Unknown window."},
        {"Window.Show \"No Such Window\"", "Unknown window."},
        // The name is given when there were two arguments.
        {"Window.Show (\"No Such Window\", 1)", "Unknown window: \"No Such Window\""},
        // A whole name only.
        {"Window.Show \"Call\"", "Unknown window."},
        {"Window.Show \"Watched Data 11\"", "Unknown window."},
        {"Window.Show (\"Console\", 1, 2)", "Wrong parameter count."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Command);
        const QStringList lines = Run(QLatin1String(c.Command));
        if (c.Error[0]) {
            EXPECT_EQ(ACTION_GetResult(ACTION_ID_WINDOW_SHOW), -1);
            EXPECT_TRUE(lines.join(u'\n').contains(QLatin1String(c.Error))) << lines.join(u'|').toStdString();
        } else {
            EXPECT_EQ(ACTION_GetResult(ACTION_ID_WINDOW_SHOW), 0) << lines.join(u'|').toStdString();
        }
    }
    // The last shown is in front of its tab stack; the one shown before stays open behind it.
    EXPECT_TRUE(IsShownInFront(Named(QStringLiteral("RTOS"))));
    EXPECT_TRUE(Named(QStringLiteral("Local Data"))->IsOpen());
}

TEST_F(WindowShowTest, NamesMatchWholeAndTheLookupFollowsTheListOrder)
{
    // Twelve watched-data windows: each name finds its own window, "1" never "11".
    while (m_Window->GetWatchWindows().size() < 12)
        m_Window->AddWatchWindow();
    const QList<CWindow *> &watch = m_Window->GetWatchWindows();
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("Watched Data %1").arg(i);
        EXPECT_EQ(m_Window->FindWindowByName(name, false), watch[i - 1]) << name.toStdString();
        EXPECT_EQ(m_Window->FindWindowByName(QLatin1Char('"') + name + QLatin1Char('"'), false),
                  watch[i - 1]);
    }
    Run(QStringLiteral("Window.Show \"Watched Data 11\""));
    EXPECT_TRUE(IsShownInFront(watch[10]));
    EXPECT_FALSE(watch[0]->IsOpen());
    EXPECT_EQ(m_Window->FindWindowByName(QStringLiteral("Watched Data 13"), false), nullptr);

    // Two windows of one name below the main window, outside its list, and one in the list:
    // the list's window first, then the first of the others; the same on every run.
    CWindow *listed = Named(QStringLiteral("Timeline"));
    auto *twinA = new CPlainWindow(m_Window.get(), QStringLiteral("Twin"));
    auto *twinB = new CPlainWindow(m_Window.get(), QStringLiteral("Twin"));
    auto *shadow = new CPlainWindow(m_Window.get(), QStringLiteral("Timeline"));
    for (int run = 0; run < 50; ++run) {
        ASSERT_EQ(m_Window->FindWindowByName(QStringLiteral("Twin"), false), twinA);
        ASSERT_EQ(m_Window->FindWindowByName(QStringLiteral("Timeline"), false), listed);
    }
    // Visible windows only: a hidden one is never returned.
    EXPECT_EQ(m_Window->FindWindowByName(QStringLiteral("Timeline"), true), nullptr);
    Run(QStringLiteral("Window.Show \"Timeline\""));
    EXPECT_EQ(m_Window->FindWindowByName(QStringLiteral("Timeline"), true), listed);
    delete twinA;
    delete twinB;
    delete shadow;
}

// A probe library's answer to where its web server listens: the default port.
int WebServerAtTheDefaultPort(void *record)
{
    const U16 port = DEVICE_DEFAULT_WEBSERVER_PORT;
    std::memset(record, 0, PROBE_WEBSERVER_INFO_SIZE);
    std::memcpy(static_cast<U8 *>(record) + PROBE_WEBSERVER_PORT_OFFSET, &port, sizeof port);
    return 0;
}

// Without a web server in the probe library the entry is disabled and says why; the command
// fails with the reason instead of opening an address where nothing listens.
TEST_F(WindowShowTest, TheControlPanelNeedsAProbeLibraryWithAWebServer)
{
    CUrlCatcher catcher({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")});
    m_Device->Device().UpdateVortaFuncPtrs();
    m_Device->Device().UpdateVortaWebserverURL();
    m_Window->UpdateActions();
    QAction *panel = Form().actionWindowShowVortaCtrlPanel;
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_TRUE(panel->toolTip().contains(QLatin1String("no web server"))) << panel->toolTip().toStdString();
    const QStringList lines = Run(QStringLiteral("Window.Show \"Vorta Control Panel\""));
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("runs no web server")))
        << lines.join(u'|').toStdString();
    EXPECT_TRUE(catcher.Urls.isEmpty());

    m_Device->Probe().OptionalFuncs[PROBE_FUNC_WEBSERVER_INFO] =
        reinterpret_cast<void *>(&WebServerAtTheDefaultPort);
    m_Device->Device().UpdateVortaFuncPtrs();
    m_Window->UpdateActions();
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_TRUE(panel->toolTip().isEmpty() || !panel->toolTip().contains(QLatin1String("no web server")));
}

TEST_F(WindowShowTest, TheControlPanelOpensTheProbesHttpPageOnly)
{
    CUrlCatcher catcher({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")});
    // The probe library tells where its web server listens: the default port.
    m_Device->Probe().OptionalFuncs[PROBE_FUNC_WEBSERVER_INFO] =
        reinterpret_cast<void *>(&WebServerAtTheDefaultPort);
    m_Device->Device().UpdateVortaFuncPtrs();
    m_Device->Device().UpdateVortaWebserverURL();
    m_Window->UpdateActions();
    Form().actionWindowShowVortaCtrlPanel->trigger();
    Run(QStringLiteral("Window.Show \"Vorta Control Panel\""));
    // Another case of the name is no special name.
    const QStringList lines = Run(QStringLiteral("Window.Show \"vorta control panel\""));
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Unknown window")))
        << lines.join(u'|').toStdString();
    ASSERT_EQ(catcher.Urls.size(), 2);
    for (const QUrl &url : catcher.Urls)
        EXPECT_EQ(url.toString(), QStringLiteral("http://127.0.0.1:19080"));

    // A script of a project nobody trusted (here: none open) hands nothing to the desktop,
    // however it spells the name.
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    for (const char *spelling : {"Vorta Control Panel", "\"Vorta Control Panel\""}) {
        EXPECT_EQ(ACTION_ExecFromScript(ACTION_ID_WINDOW_SHOW, QLatin1String(spelling)), -1) << spelling;
    }
    EXPECT_EQ(catcher.Urls.size(), 2);
}

} // namespace
