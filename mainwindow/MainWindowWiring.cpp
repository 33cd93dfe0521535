// The main window's signal wiring: the project's and the main window's broadcasts to every
// window, the windows' notifications to the main window, every selection of every window to
// every window, and the console's command listeners.

#include "commands/script/RestrictedMode.h"
#include "mainwindow/MainWindow.h"
#include "views/breakpoints/CallStackWindow.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceFilesWindow.h"
#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/console/ConsoleWindow.h"
#include "commands/project/Project.h"
#include "device/plugins/InstCache.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/VFile.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"
#include "gui/MessageBox.h"
#include "gui/MessageBoxes.h"
#include "gui/StatusBar.h"
#include "program/model/queries/SourceFileQueries.h"
#include "timeline/window/TimelineWindow.h"

#include <QApplication>
#include <QScopedValueRollback>

void CMainWindow::ConnectSignals()
{
    CProject *project = CProject::GetInstance();
    connect(project, &CProject::ModifiedChanged, this, &CMainWindow::OnProjectModifiedChanged);
    connect(project, &CProject::AboutToClose, this, &CMainWindow::OnProjectAboutToClose);
    connect(project, &CProject::Closed, this, &CMainWindow::OnProjectClosedClearTargetLists);
    // Queued: the finder reports from inside a lookup, which may be a list's rebuild.
    connect(CFileFinder::GetInstance(), &CFileFinder::SrcFilePathResolved, this,
            &CMainWindow::OnSrcFileLocated, Qt::QueuedConnection);
    connect(CFileFinder::GetInstance(), &CFileFinder::SrcFileResStatsChanged, this,
            &CMainWindow::OnFilePathResolutionStatsChanged);
    // Back from another application, which may have rebuilt the program.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            CheckProgramFileModified();
    });
    // The main window hears its own plug-in broadcasts from the start (a project named on the
    // command line loads its plug-in before the first showing connects the other windows);
    // its handlers log the change, rebuild the caches and update the actions.
    connect(this, &CMainWindow::PluginLoaded, this, &CMainWindow::OnPluginLoaded);
    connect(this, &CMainWindow::PluginUnloaded, this, &CMainWindow::OnPluginUnloaded);
    connect(this, &CMainWindow::PluginReconfigured, this, &CMainWindow::OnPluginReconfigured);
    // The console echoes the commands of these windows, in this order; the console registers
    // itself. Which memory and watched-data window listens later follows the focus.
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    if (!console)
        return;
    console->AddCommandListener(this);
    for (DEBUG_WINDOW_KINDS kind :
         {DEBUG_WINDOW_BREAKPOINTS, DEBUG_WINDOW_TERMINAL, DEBUG_WINDOW_CALL_STACK, DEBUG_WINDOW_REGISTERS,
          DEBUG_WINDOW_MEMORY, DEBUG_WINDOW_WATCH, DEBUG_WINDOW_DISASSEMBLY, DEBUG_WINDOW_GLOBALS,
          DEBUG_WINDOW_LOCALS, DEBUG_WINDOW_INST_TRACE, DEBUG_WINDOW_CALL_GRAPH, DEBUG_WINDOW_SOURCE,
          DEBUG_WINDOW_SOURCE_FILES, DEBUG_WINDOW_FIND_RESULTS, DEBUG_WINDOW_CODE_PROFILE,
          DEBUG_WINDOW_DATA_SAMPLING, DEBUG_WINDOW_POWER_SAMPLING, DEBUG_WINDOW_RTOS}) {
        if (CWindow *window = m_DebugWindows.value(kind))
            console->AddCommandListener(window);
    }
}

void CMainWindow::ConnectAllWindows()
{
    if (m_AllWindowsConnected)
        return;
    m_AllWindowsConnected = true;
    for (CWindow *window : m_Windows)
        ConnectWindowBroadcasts(window);
    for (CWindow *sender : m_Windows) {
        for (CWindow *receiver : m_Windows)
            ConnectSelection(sender, receiver);
    }
    connect(this, &CMainWindow::UserPreferenceEdited, this, &CMainWindow::OnUserPreferenceChanged);
    GUI_SetInitComplete(true);
    emit InitComplete();
}

void CMainWindow::ConnectWindow(CWindow *window)
{
    ConnectWindowBroadcasts(window);
    ConnectWindowSelection(window);
}

void CMainWindow::ConnectWindowBroadcasts(CWindow *window)
{
    CProject *project = CProject::GetInstance();
    // The File entries follow the documents: opened, closed, shown, edited and saved.
    if (auto *source = qobject_cast<CSourceWindow *>(window)) {
        connect(source, &CSourceWindow::DocumentStateChanged, this, &CMainWindow::OnDocStateChanged,
                Qt::UniqueConnection);
        connect(source, &CSourceWindow::ActiveDocumentChanged, this, &CMainWindow::UpdateActions,
                Qt::UniqueConnection);
        connect(source, &CWindow::ContentChanged, this, &CMainWindow::UpdateActions, Qt::UniqueConnection);
    }
    // The source and disassembly windows mark the frames' call sites.
    if (auto *callStack = qobject_cast<CCallStackWindow *>(window))
        connect(callStack, &CCallStackWindow::CallStackChanged, this, &CMainWindow::OnCallStackChanged,
                Qt::UniqueConnection);
    connect(this, &CMainWindow::SysVarEdited, window, &CWindow::OnSysVarChanged);
    connect(project, &CProject::AboutToOpen, window, &CWindow::OnProjectFileAboutToOpen);
    connect(project, &CProject::Opened, window, &CWindow::OnProjectFileOpened);
    connect(project, &CProject::Closed, window, &CWindow::OnProjectFileClosed);
    if (window != this) { // the main window's own are connected with its signals
        connect(this, &CMainWindow::PluginLoaded, window, &CWindow::OnPluginLoaded);
        connect(this, &CMainWindow::PluginUnloaded, window, &CWindow::OnPluginUnloaded);
        connect(this, &CMainWindow::PluginReconfigured, window, &CWindow::OnPluginReconfigured);
    }
    connect(this, &CMainWindow::DebugSnapshotLoaded, window, &CWindow::OnDebugSnapshotLoaded);
    connect(this, &CMainWindow::InstCacheUpdated, window, &CWindow::OnInstCacheUpdated);
    connect(this, &CMainWindow::StartupComplete, window, &CWindow::OnStartupComplete);
    connect(this, &CMainWindow::RunToSymbolDone, window, &CWindow::OnRunToSymbolDone);
    connect(window, &CWindow::StatusTextChanged, this, &CMainWindow::OnWindowStatusTextChanged);
    connect(window, &CWindow::FloatingStateChanged, this, &CMainWindow::OnWindowFloatingStateChanged);
    connect(window, &CWindow::FileExported, this, &CMainWindow::OnFileExported);
    connect(this, &CMainWindow::WindowOpened, window, &CWindow::OnWindowOpened);
    connect(this, &CMainWindow::WindowClosed, window, &CWindow::OnWindowClosed);
    connect(this, &CMainWindow::InitComplete, window, &CWindow::OnGuiInitComplete);
    // A window learns of its visibility and floating only through its dock.
    if (window != this) {
        if (CDockWindow *dock = window->GetDock()) {
            connect(dock, &QDockWidget::visibilityChanged, window, &CWindow::VisibilityChanged);
            connect(dock, &QDockWidget::topLevelChanged, window, &CWindow::FloatingStateChanged);
        }
    }
    connect(this, &CMainWindow::ProgramFileOpened, window, &CWindow::OnProgramFileOpened);
    connect(this, &CMainWindow::ProgramFileDownloaded, window, &CWindow::OnProgramFileDownloaded);
    connect(this, &CMainWindow::ProgramFileAboutToDownload, window, &CWindow::OnProgramFileAboutToDownload);
}

void CMainWindow::ConnectWindowSelection(CWindow *window)
{
    // Every window's selections reach the new one, and the new one's reach every other; its
    // own reach it once through the first loop.
    for (CWindow *other : m_Windows) {
        ConnectSelection(other, window);
        if (other != window)
            ConnectSelection(window, other);
    }
}

void CMainWindow::ConnectSelection(CWindow *sender, CWindow *receiver)
{
    connect(sender, &CWindow::InstSelected, receiver, &CWindow::OnInstSelected);
    connect(sender, &CWindow::BacktraceSelectionChanged, receiver, &CWindow::OnBacktraceSelectionChanged);
    connect(sender, qOverload<const CSrcLoc &, int>(&CWindow::SrcLocSelected), receiver,
            &CWindow::OnSrcLocSelected);
    connect(sender, &CWindow::TimeSelected, receiver, &CWindow::OnTimeSelected);
    connect(sender, &CWindow::SymbolSelected, receiver, &CWindow::OnSymbolSelected);
    connect(sender, &CWindow::FuncSelected, receiver, &CWindow::OnFuncSelected);
    connect(sender, &CWindow::BacktraceSelected, receiver, &CWindow::OnBacktraceSelected);
    connect(sender, &CWindow::TimeReferencesChanged, receiver, &CWindow::OnTimeReferencesChanged);
}

// ---- Notifications of the windows and the project

void CMainWindow::OnWindowStatusTextChanged()
{
    auto *window = qobject_cast<CWindow *>(sender());
    if (!window || window == this)
        return;
    // The focused window's text while the main window is active. The source window speaks
    // for a focused window without a text of its own (or for none), so that its cursor, which
    // follows the PC at every halt, reaches the status bar without the focus.
    CWindow *source = m_DebugWindows.value(DEBUG_WINDOW_SOURCE);
    if (isActiveWindow() && !window->HasFocus()) {
        CWindow *focused = CWindow::GetParentWindow(QApplication::focusWidget());
        const bool speaksForFocused =
            window == source && (!focused || focused == this || focused->GetStatusText().isEmpty());
        if (!speaksForFocused)
            return;
    }
    QString text = window->GetStatusText();
    if (text.isEmpty() && source)
        text = source->GetStatusText();
    CStatusBar::GetInstance(this)->SetActiveWindowStatus(text);
}

void CMainWindow::OnWindowFloatingStateChanged()
{
    // A dock that docks again may join or make a tab bar.
    UpdateTabBars();
}

void CMainWindow::OnFileExported(const QString &filePath)
{
    // An exported file is shown as text in the source window, whatever its name: a table exported
    // under a project's or a program's name must not open as one (nor ask whether to). A
    // restricted script's export is shown by the command once it is in the project's folder.
    if (RestrictedMode_IsStagedPath(filePath))
        return;
    if (VFile::FileExists(filePath))
        OpenSourceDocument(filePath);
}

void CMainWindow::OnFilePathResolutionSettingsChanged()
{
    if (auto *files = CSourceFilesWindow::FindInstance())
        files->GetFilesModel()->Refresh();
    if (auto *source = qobject_cast<CSourceWindow *>(m_DebugWindows.value(DEBUG_WINDOW_SOURCE)))
        source->ReopenResolvedDocuments();
}

void CMainWindow::OnSrcFileLocated(const QString &origPath, const QString &resolvedPath)
{
    if (origPath == resolvedPath)
        return;
    // The program model answers for the file at its new place from now on; the Source Files
    // rows that still show the old path follow.
    ELF_SetSrcFileAlias(origPath, resolvedPath);
    if (auto *files = CSourceFilesWindow::FindInstance())
        files->GetFilesModel()->ReplacePath(origPath, resolvedPath);
}

void CMainWindow::OnCallStackChanged()
{
    if (auto *source = qobject_cast<CSourceWindow *>(m_DebugWindows.value(DEBUG_WINDOW_SOURCE))) {
        source->UpdateSidebarRowAddrs();
        source->UpdateSidebarIcons();
        source->Repaint();
    }
    if (auto *disassembly =
            qobject_cast<CDisassemblyWindow *>(m_DebugWindows.value(DEBUG_WINDOW_DISASSEMBLY))) {
        disassembly->UpdateSidebar();
        disassembly->Repaint();
    }
}

void CMainWindow::OnDocStateChanged(U32 fileNo, bool hasUnsavedChanges)
{
    (void)fileNo;
    (void)hasUnsavedChanges; // the File entries read the documents' states themselves
    UpdateActions();
}

void CMainWindow::OnProjectModifiedChanged(bool modified)
{
    (void)modified; // the title reads the project's state itself
    UpdateWindowTitle();
    UpdateActions();
}

void CMainWindow::OnProjectAboutToClose(const QString &filePath)
{
    LOG_Debug(QStringLiteral("Project about to close: %1").arg(filePath));
    // Nothing the closing project's program recorded outlives it.
    InstCache_Reset();
    if (CTimelineWindow *timeline = CTimelineWindow::FindInstance())
        timeline->ResetData();
    SaveUserFile(filePath);
}

void CMainWindow::OnFilePathResolutionStatsChanged()
{
    const CFileFinder *finder = CFileFinder::GetInstance();
    const int resolved = finder->GetResolvedSrcFileCount();
    const int unresolved = finder->GetUnresolvedSrcFileCount();
    if (resolved > 0)
        LOG_Info(QStringLiteral("%1 source file paths resolved").arg(resolved));
    if (unresolved > 0)
        LOG_Info(QStringLiteral("%1 source files not found").arg(unresolved));
}

int CMainWindow::CheckProgramFileModified()
{
    CProject *project = CProject::GetInstance();
    const QString path = project->GetProgramFilePath();
    const QDateTime opened = project->GetProgramFileTime();
    if (m_CheckingProgramFile || path.isEmpty() || !opened.isValid())
        return -1;
    const QDateTime now = VFile::GetLastModified(path);
    if (!now.isValid() || now == opened)
        return -1;
    const QScopedValueRollback<bool> guard(m_CheckingProgramFile, true);
    // Asked once per change: the stored time is the one the user was asked about.
    project->SetProgramFile(path);
    const int answer = MsgBox_ConfirmReloadProgramFile();
    if (answer == MSGBOX_YES)
        ACTION_Exec(ACTION_ID_FILE_OPEN, path);
    return answer;
}
