// Where plug-in changes become visible: the core support plug-in is set up or reconfigured
// here and its result turned into the PluginLoaded, PluginReconfigured and PluginUnloaded
// broadcasts; the main window's own handlers of them log the change, rebuild the instruction
// caches and refresh the RTOS window. Script plug-ins report their loading through
// OnJavaScriptLoaded. GUI thread only.

#include "mainwindow/MainWindow.h"
#include "mainwindow/OsPluginServices.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "gui/DockWindow.h"
#include "program/links/CoreLink.h"
#include "program/model/CodeLineAnalysis.h"
#include "program/model/ProgramModel.h"

#include <QAction>

#include <cstdio>

namespace {

const MAINWINDOW_PLUGIN_SERVICES *g_PluginServices = nullptr; // GUI thread only

// Catalogue messages of the core plug-in's coming and going.
enum : int
{
    MSG_CORE_PLUGIN_LOADED = 191,
    MSG_CORE_PLUGIN_UNLOADED = 192,
};

// The log line of a plug-in change: the catalogue text, ": " and the path, cut to one
// 256-byte message as the log prints it.
void LogPluginChange(int msgId, const QString &path)
{
    char message[MSG_TEXT_SIZE];
    Msg_GetMessage(msgId, message, int(sizeof(message)));
    char line[256];
    std::snprintf(line, sizeof(line), "%s: %s", message, path.toUtf8().constData());
    LOG_Info(line);
}

} // namespace

void MainWindow_SetPluginServices(const MAINWINDOW_PLUGIN_SERVICES *services)
{
    g_PluginServices = services;
}

const MAINWINDOW_PLUGIN_SERVICES *MainWindow_GetPluginServices()
{
    return g_PluginServices;
}

int MainWindow_UnloadPluginScript(int scriptKind)
{
    if (g_PluginServices && g_PluginServices->UnloadScript)
        g_PluginServices->UnloadScript(scriptKind);
    return 0;
}

int CMainWindow::InitCorePlugin(int coreId, bool interactive)
{
    const bool wasInteractive = CorePlugin_IsInteractive();
    CorePlugin_SetInteractive(interactive);
    const int result = CorePlugin_Setup(coreId);
    CorePlugin_SetInteractive(wasInteractive);
    switch (result) {
    case CORE_SETUP_LOADED:
        emit PluginLoaded(CorePlugin_GetPath(), PLUGIN_TYPE_CORE);
        break;
    case CORE_SETUP_RECONFIGURED:
        emit PluginReconfigured(CorePlugin_GetPath(), PLUGIN_TYPE_CORE);
        break;
    case CORE_SETUP_UNCHANGED:
        break;
    default:
        // Every window forgets the plug-in; the notice names the library that was tried.
        emit PluginUnloaded(CorePlugin_GetLastSetupPath(), PLUGIN_TYPE_CORE);
        break;
    }
    return result;
}

int CMainWindow::ReconfigureCorePlugin()
{
    const int result = CorePlugin_Reconfigure();
    if (result == CORE_RECONFIGURE_DONE)
        emit PluginReconfigured(CorePlugin_GetPath(), PLUGIN_TYPE_CORE);
    UpdateActions();
    return result;
}

void CMainWindow::OnPluginLoaded(const QString &filePath, int type)
{
    if (type == PLUGIN_TYPE_CORE) {
        LogPluginChange(MSG_CORE_PLUGIN_LOADED, filePath);
        CMainWindow::OnPluginReconfigured(filePath, type);
    } else if (type == PLUGIN_TYPE_NATIVE_OS) {
        const MAINWINDOW_PLUGIN_SERVICES *services = g_PluginServices;
        if (services && services->NativeHasOnInit && services->NativeHasOnInit() && services->NativeOnInit)
            LOG_Debug(QStringLiteral("OnInit returns ") + QString::number(services->NativeOnInit()));
        // A running target keeps its session; otherwise the library starts one afresh.
        const CDevice *device = CDevice::GetExisting();
        const bool running = device && device->IsConnected() && device->IsRunning();
        if (!running && services && services->NativeDebugEnd && services->NativeDebugStart) {
            services->NativeDebugEnd();
            services->NativeDebugStart();
        }
        RefreshRtosWindow();
    }
    UpdateActions();
}

void CMainWindow::OnPluginUnloaded(const QString &filePath, int type)
{
    if (type == PLUGIN_TYPE_CORE)
        LogPluginChange(MSG_CORE_PLUGIN_UNLOADED, filePath);
    UpdateActions();
}

void CMainWindow::OnPluginReconfigured(const QString &filePath, int type)
{
    (void)filePath;
    if (type != PLUGIN_TYPE_CORE)
        return;
    // The code lines and the instructions depend on the core's alignment and decoding.
    ELF_DropPluginCaches();
    {
        // A new or reconfigured plug-in releases the program's binding to the analysis; the
        // open program is bound again so that its code is analysed for this core.
        QMutexLocker locker(&ELF_ModelMutex);
        if (ELF_ProgramFile && Core::PluginLoaded() && Core::BindElfFile(ELF_ProgramFile) < 0)
            LOG_Warning(QStringLiteral(
                "The program's code could not be prepared for the core's instruction analysis"));
    }
    RebuildInstCaches();
    UpdateActions();
}

void CMainWindow::OnJavaScriptLoaded(const QString &filePath, int scriptKind)
{
    (void)filePath;
    const MAINWINDOW_PLUGIN_SERVICES *services = g_PluginServices;
    const int initFunction =
        scriptKind == PLUGIN_SCRIPT_OS ? PLUGIN_SCRIPT_FUNC_OS_INIT : PLUGIN_SCRIPT_FUNC_DISASSEMBLY_INIT;
    if (scriptKind == PLUGIN_SCRIPT_OS || scriptKind == PLUGIN_SCRIPT_DISASSEMBLY) {
        if (services && services->ScriptDefines && services->CallScript &&
            services->ScriptDefines(scriptKind, initFunction))
            services->CallScript(scriptKind, initFunction);
        if (scriptKind == PLUGIN_SCRIPT_OS)
            RefreshRtosWindow();
        else
            RebuildInstCaches();
    }
    UpdateActions();
}

void CMainWindow::RebuildInstCaches()
{
    InstCache_Clear();
    InstCache_Reset();
    // While target reads are pending the analysis finishes (and announces itself) later.
    if (InstCache_Update() > 0)
        emit InstCacheUpdated();
}

void CMainWindow::RefreshRtosWindow()
{
    CWindow *window = GetDebugWindow(DEBUG_WINDOW_RTOS);
    if (!window)
        return;
    const QString name = window->GetName();
    m_Form.actionWindowShowOS->setText(QLatin1Char('&') + name);
    if (CDockWindow *dock = window->GetDock())
        dock->setWindowTitle(name);
    window->SetWindowTitle(name);
    if (g_PluginServices && g_PluginServices->UpdateTaskList)
        g_PluginServices->UpdateTaskList(false);
}
