#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/SnapshotCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/ScriptWaits.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceEventWorker.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/Appearance.h"
#include "gui/Fonts.h"
#include "gui/GuiUtils.h"
#include "gui/IconTable.h"
#include "gui/Pixmaps.h"
#include "gui/StatusBar.h"
#include "gui/ToolBar.h"
#include "mainwindow/LayoutTestHooks.h"
#include "mainwindow/MainWindowTestCommands.h"
#include "mainwindow/ScriptRunningBar.h"
#include "program/model/ProgramModel.h"
#include "views/breakpoints/BreakpointWindow.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <map>

namespace {

CMainWindow *mainWindow = nullptr;

const int DARK_TEXT_LIGHTNESS = 100; // a text colour this light means a dark palette
const int TOOLBAR_ROW_COUNT = 10;    // rows a user-file line may place a docked tool bar in

} // namespace

CMainWindow::CMainWindow(QWidget *parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("MainWindow"), flags | Qt::Window)
{
    mainWindow = this;
    // Script waits end when this window closes, and see the start of a session while its road
    // connects.
    ScriptWait_SetMainWindowClosing(false);
    // A script still running when this window closes is stopped at its next statement.
    ProjScript_SetClosingQuery(&ScriptWait_IsMainWindowClosing);
    ScriptWait_SetRoadConnectingQuery([] { return mainWindow && mainWindow->IsConnecting(); });
    // The Break commands' script calls wait until the breakpoint window's jobs came back.
    ScriptWait_SetBreakpointsUpdatingQuery([] {
        const CWindow *breakpoints = CBreakpointWindow::FindInstance();
        return breakpoints && breakpoints->IsUpdating();
    });
    // Qt's own messages are logged from here on, also while the window is built.
    LOG_InstallQtMessageHandler();
    RegisterMetaTypes();
    CRegistry::Load();
    QCoreApplication::setOrganizationName(App::GetMakerName());
    QCoreApplication::setApplicationName(App::GetTitle());
    SysVar_Init();
    SysVar_LoadPreferences();
    GUI_LoadAppearance();
    GUI_ApplyAppearanceChanges(qEnvironmentVariable(GUI_TEST_APPEARANCE_VARIABLE));
    // The form's icons come from the Breeze theme for the palette just set.
    IconTable_RegisterTheme();
    m_Windows.append(this);
    // The device's events reach the windows through this worker; results meant for the main
    // window alone come here.
    m_DeviceEventWorker = new CDeviceEventWorker(this);
    DeviceListeners_SetMainWindow(this);
    m_WindowShownTimer = new QTimer(this);
    m_WindowShownTimer->setSingleShot(true);
    m_WindowShownTimer->setInterval(WINDOW_SHOWN_DELAY_MS);
    connect(m_WindowShownTimer, &QTimer::timeout, this, &CMainWindow::OnWindowShown);
    m_WindowStateUpdateTimer = new QTimer(this);
    m_WindowStateUpdateTimer->setSingleShot(true);
    m_WindowStateUpdateTimer->setInterval(WINDOW_STATE_UPDATE_DELAY_MS);
    connect(m_WindowStateUpdateTimer, &QTimer::timeout, this, &CMainWindow::OnWindowStateUpdateTimeout);
    // The session's halt follow-up and online update; made now so that quitting stops them
    // with the others.
    m_TargetHaltedTimer = new QTimer(this);
    m_TargetHaltedTimer->setSingleShot(true);
    m_TargetHaltedTimer->setInterval(TARGET_HALTED_DELAY_MS);
    m_OnlinePeriodicUpdateTimer = new QTimer(this);
    m_OnlinePeriodicUpdateTimer->setInterval(ONLINE_UPDATE_INTERVAL_MS);
    connect(m_TargetHaltedTimer, &QTimer::timeout, this, &CMainWindow::OnTargetHaltedAndTOElapsed);
    connect(m_OnlinePeriodicUpdateTimer, &QTimer::timeout, this,
            &CMainWindow::OnOnlinePeriodicUpdateTimerTimeout);
    SetupWindow();
    // Every event of the application passes the main window first (keys, context menus).
    qApp->installEventFilter(this);
    ConnectFormActions();
    connect(qApp, &QGuiApplication::screenAdded, this, &CMainWindow::OnScreenCountChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, &CMainWindow::OnScreenCountChanged);
    ConnectSignals();
    resize(START_WIDTH, START_HEIGHT);
    RestoreDebugPerspective();
    UpdateWindowTitle();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CMainWindow::OnAppAboutToQuit);
    SnapshotCommands_InstallEngine();
    UpdateActions();
}

CMainWindow::~CMainWindow()
{
    qApp->removeEventFilter(this);
    if (DeviceListeners_GetMainWindow() == this)
        DeviceListeners_SetMainWindow(nullptr);
    GUI_SetInitComplete(false);
    // The debug windows die with their docks after this body: nothing they send then may
    // reach the main window's handlers.
    for (CWindow *window : m_Windows) {
        if (window != this)
            disconnect(window, nullptr, this, nullptr);
    }
    ACTION_UnlinkWidgetActions(this);
    if (mainWindow == this) {
        mainWindow = nullptr;
        ScriptWait_SetMainWindowClosing(true);
    }
}

CMainWindow *CMainWindow::GetInstance()
{
    return mainWindow;
}

// ---- Set-up

void CMainWindow::SetupWindow()
{
    m_Form.SetupUi(this);
    SetupResetButton();
    SetupConnectButton();
    SetupStatusBar();
    ACTION_LinkWidgetActions(this);
    RegisterShortcutActions();
    SetupMenus();
    CreateDebugWindows();
    InitToolbars();
}

QToolButton *CMainWindow::AddMenuPanel(QMenu *menu, QAction *before, const char *panelName,
                                       const char *buttonName)
{
    auto *panel = new QWidget(m_Form.toolBarDebug);
    panel->setObjectName(QLatin1String(panelName));
    panel->setMaximumHeight(PANEL_MAX_HEIGHT);
    auto *layout = new QHBoxLayout(panel);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // The main button runs the menu's command on press; it carries no action, so a release
    // does not run it a second time.
    auto *button = new QToolButton(panel);
    button->setObjectName(QLatin1String(buttonName));
    button->setAutoRaise(true);
    button->setIcon(menu->icon());
    button->setToolTip(menu->menuAction()->toolTip());
    auto *menuButton = new QToolButton(panel);
    menuButton->setObjectName(QLatin1String(buttonName) + QStringLiteral("Menu"));
    menuButton->setAutoRaise(true);
    menuButton->setMenu(menu);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setArrowType(Qt::DownArrow);
    layout->addWidget(button);
    layout->addWidget(menuButton);
    m_Form.toolBarDebug->insertWidget(before, panel);
    return button;
}

void CMainWindow::SetupResetButton()
{
    QAction *entry = m_Form.menuReset->menuAction();
    entry->setObjectName(QStringLiteral("actionDebugReset"));
    entry->setStatusTip(QStringLiteral("Resets the Program"));
    m_ButtonReset = AddMenuPanel(m_Form.menuReset, m_Form.actionDebugStepOver, "widgetReset", "buttonReset");
}

void CMainWindow::SetupConnectButton()
{
    QAction *entry = m_Form.menuConnect->menuAction();
    entry->setObjectName(QStringLiteral("actionDebugStart"));
    entry->setStatusTip(QStringLiteral("Start Debug Session"));
    m_ButtonConnect =
        AddMenuPanel(m_Form.menuConnect, m_Form.actionDebugStop, "widgetConnect", "buttonConnect");
}

void CMainWindow::SetupStatusBar()
{
    CStatusBar *statusBar = CStatusBar::GetInstance(this);
    setStatusBar(statusBar); // deletes the form's plain status bar
    m_Form.statusbar = statusBar;
    statusBar->setSizeGripEnabled(false);
    // Hidden until a script call has run for a while; it keeps the GUI alive meanwhile.
    statusBar->addPermanentWidget(new CScriptRunningBar(statusBar));
}

void CMainWindow::RegisterShortcutActions()
{
    // Shortcuts act while the main window is active; Copy and Select All act only where a
    // debug window offers them.
    addActions(m_Form.GetActions());
    addAction(m_Form.menuConnect->menuAction());
    removeAction(m_Form.actionEditCopy);
    removeAction(m_Form.actionEditSelectAll);
    // The tool-tips of the panels follow the linked menu entries.
    m_ButtonConnect->setToolTip(m_Form.menuConnect->menuAction()->toolTip());
    m_ButtonReset->setToolTip(m_Form.menuReset->menuAction()->toolTip());
}

void CMainWindow::SetupMenus()
{
    const bool darkPalette = palette().color(QPalette::Text).lightness() >= DARK_TEXT_LIGHTNESS;
    m_Form.actionToolsSysVars->setIcon(GUI_GetIcon(darkPalette ? QStringLiteral("edit-mathematics-white.png")
                                                               : QStringLiteral("edit-mathematics.png")));
    SetupMenuView();
    SetupFileMenus();
}

void CMainWindow::ConnectFormAction(QAction *action, void (CMainWindow::*handler)(),
                                    FORM_CONNECTIONS connection)
{
    switch (connection) {
    case FORM_CONNECTION_ECHO:
        ConnectAction(this, action, &QAction::triggered, this, handler);
        break;
    case FORM_CONNECTION_PLAIN:
        connect(action, &QAction::triggered, this, handler);
        break;
    case FORM_CONNECTION_NONE:
        break;
    }
}

void CMainWindow::ConnectFormActions()
{
#define MAINWINDOW_CONNECT_ACTION(member, handler, connection, text, icon, flags)                            \
    ConnectFormAction(m_Form.member, &CMainWindow::handler, FORM_CONNECTION_##connection);
    MAINWINDOW_FORM_ACTIONS(MAINWINDOW_CONNECT_ACTION)
#undef MAINWINDOW_CONNECT_ACTION
    // The Reset and Start panels: the menu entries with the console's echo, the main buttons
    // on press.
    ConnectFormAction(m_Form.menuReset->menuAction(), &CMainWindow::OnActionDebugResetTriggered,
                      FORM_CONNECTION_ECHO);
    connect(m_ButtonReset, &QToolButton::pressed, this, &CMainWindow::OnActionDebugResetTriggered);
    ConnectFormAction(m_Form.menuConnect->menuAction(), &CMainWindow::OnActionDebugStartTriggered,
                      FORM_CONNECTION_ECHO);
    connect(m_ButtonConnect, &QToolButton::pressed, this, &CMainWindow::OnActionDebugStartTriggered);
}

void CMainWindow::RunPendingHandler(const char *handler)
{
    // A command whose handler is not built yet must not look like it ran.
    if (auto *action = qobject_cast<QAction *>(sender())) {
        const int id = ACTION_GetIdOfQAction(action);
        if (id >= 0)
            ACTION_SetError(id, QStringLiteral("Command not available."));
    }
    LOG_Debug(QStringLiteral("Handler not available: %1").arg(QLatin1String(handler)));
    emit PendingHandlerRun(QLatin1String(handler));
}

void CMainWindow::OnWindowShown()
{
    RestoreWindowState(m_FullScreen, m_Maximized, true);
    EnsureFullyVisible();
    SetDockSeparatorStyle();
    RestoreTableHeaderStates();
    ConnectAllWindows();
    LayoutTest_Arm(this);
    MainWindow_ArmTestCommands(this);
    RunStartupDecision(App::GetArguments());
    ACTION_WarnUnlinkedActions();
}

// ---- Tool bars

QList<CToolBar *> CMainWindow::GetToolBars() const
{
    return {m_Form.toolBarFile, m_Form.toolBarView, m_Form.toolBarDebug, m_Form.toolBarBreakpoints};
}

QStringList CMainWindow::GetToolBarUserLines() const
{
    QStringList lines;
    for (const CToolBar *toolBar : GetToolBars()) {
        if (toolBar->isHidden())
            continue;
        QString line;
        toolBar->GetUserConfigStr(line);
        lines.append(line);
    }
    return lines;
}

bool CMainWindow::ApplyToolBarUserLines(const QStringList &lines)
{
    const QList<CToolBar *> toolBars = GetToolBars();
    bool taken = false;
    for (CToolBar *toolBar : toolBars)
        toolBar->ResetState();
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        for (CToolBar *toolBar : toolBars)
            taken |= toolBar->ConfigureUser(line);
    }
    if (!taken)
        return false;
    // Rows 0 to 9 of docked tool bars, each ordered by x; tool bars without a line go first.
    std::map<int, std::multimap<int, CToolBar *>> rows;
    QList<CToolBar *> floating;
    for (CToolBar *toolBar : toolBars) {
        const CToolBar::TOOLBAR_STATE &state = toolBar->GetState();
        if (state.Area == CToolBar::TOOLBAR_AREA_FLOATING)
            floating.append(toolBar);
        else if (state.Area == CToolBar::TOOLBAR_AREA_NONE)
            rows[0].emplace(-1, toolBar);
        else
            rows[std::min(state.Y, TOOLBAR_ROW_COUNT - 1)].emplace(state.X, toolBar);
    }
    for (CToolBar *toolBar : toolBars) {
        removeToolBarBreak(toolBar);
        removeToolBar(toolBar);
    }
    bool firstRow = true;
    for (const auto &[row, members] : rows) {
        if (!firstRow)
            addToolBarBreak(Qt::TopToolBarArea);
        firstRow = false;
        for (const auto &[x, toolBar] : members) {
            addToolBar(Qt::TopToolBarArea, toolBar);
            toolBar->show();
        }
    }
    for (CToolBar *toolBar : floating) {
        addToolBar(Qt::TopToolBarArea, toolBar);
        toolBar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        toolBar->move(toolBar->GetState().X, toolBar->GetState().Y);
        toolBar->show();
    }
    return true;
}

// ---- Events

void CMainWindow::OnDeviceLogMsg(const QString &sMsg, MSG_FLAGS Flags)
{
    if (LOG_HasSinkFor(Flags))
        LOG_Output(sMsg, Flags);
}

void CMainWindow::OnAppAboutToQuit()
{
    SnapshotCommands_RemoveEngine();
    for (QTimer *timer : findChildren<QTimer *>())
        timer->stop();
    // The program's tables go back before the process ends, once nothing else reads them: a
    // device thread that did not end may still be inside the model, so it keeps them then.
    if (StopDeviceThread())
        ELF_Close();
    // The settings are written whether the device thread ended or not: a thread stuck in a
    // probe call must not cost the user the colours, fonts and preferences of this run.
    GUI_SaveAppearance();
    GUI_ReleaseFontCaches();
    SysVar_SavePreferences();
    if (CRegistry::Save() != 0)
        LOG_Warning(QStringLiteral("The settings could not be written at quit."));
    SysVar_Init();
    LOG_Close();
}
