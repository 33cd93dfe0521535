#include "mainwindow/MainWindow.h"

#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/Appearance.h"
#include "gui/Fonts.h"
#include "gui/StatusBar.h"

#include <QCoreApplication>

namespace {

CMainWindow *mainWindow = nullptr;

} // namespace

CMainWindow::CMainWindow(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    mainWindow = this;
    setObjectName(QStringLiteral("MainWindow"));
    // Qt's own messages are logged from here on, also while the window is built.
    LOG_InstallQtMessageHandler();
    CRegistry::Load();
    QCoreApplication::setOrganizationName(App::GetMakerName());
    QCoreApplication::setApplicationName(App::GetTitle());
    SysVar_Init();
    SysVar_LoadPreferences();
    GUI_LoadAppearance();
    GUI_ApplyAppearanceChanges(qEnvironmentVariable(GUI_TEST_APPEARANCE_VARIABLE));
    CStatusBar *statusBar = CStatusBar::GetInstance(this);
    setStatusBar(statusBar);
    statusBar->setSizeGripEnabled(false);
    setWindowTitle(App::GetTitle(true, true));
    resize(1024, 768);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CMainWindow::OnAppAboutToQuit);
}

CMainWindow::~CMainWindow()
{
    if (mainWindow == this)
        mainWindow = nullptr;
}

CMainWindow *CMainWindow::GetInstance()
{
    return mainWindow;
}

void CMainWindow::OnDeviceLogMsg(const QString &sMsg, MSG_FLAGS Flags)
{
    if (LOG_HasSinkFor(Flags))
        LOG_Output(sMsg, Flags);
}

void CMainWindow::OnAppAboutToQuit()
{
    // The preferences go into the settings map, which start-up writes back after the loop.
    GUI_SaveAppearance();
    GUI_ReleaseFontCaches();
    SysVar_SavePreferences();
    SysVar_Init();
    LOG_Close();
}
