// The main window's action-state refresh: from the state of the target, the project and the
// source documents, whether each main-window command may run as a command, whether its menu
// entry, tool button and key are enabled, and whether it is shown; then the Save and
// full-screen texts. F5 serves both Start and Continue, so the two are never shown (nor
// enabled) at the same time.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/ExprServices.h"
#include "expr/Symbol.h"
#include "gui/ActionState.h"
#include "mainwindow/PendingWindowInputs.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

// Commands that are available, enabled and shown on every pass, by command name or, for
// entries without a command, by the action's object name.
const char *const ALWAYS_AVAILABLE[] = {
    "File.NewProject", "File.NewProjectWizard", "File.Close", "File.CloseAll", "File.CloseAllButThis",
    "File.CloseAllUnedited", "File.SelectInExplorer", "File.Locate", "File.Reload", "File.Exit",
    "Export.CodeProfile", "Export.Disassembly", "Export.Trace", "Export.PowerGraphs", "Export.DataGraphs",
    "Edit.Copy", "Edit.SelectAll", "Edit.Preference", "Edit.SysVar", "Edit.Color", "Edit.Font",
    "Edit.DisplayFormat", "Edit.RefreshRate", "Edit.MemZone", "Find.Text", "Find.TextInFiles",
    "Find.TextInTrace", "Find.SourceFile", "Find.Function", "Find.GlobalData", "Tools.VortaSettings",
    "Tools.TraceSettings", "Tools.SemihostingSettings", "Tools.Preferences", "Tools.SysVars",
    "Debug.SetResetMode", "Debug.SetConnectMode", "Debug.LoadSnapshot", "Timeline.Reset", "Help.About",
    "Help.Commands", "Window.Show", "Window.Close", "Window.CloseAll", "actionWindowDock",
    "actionWindowUndock", "Window.SetDisplayFormat", "Window.Add", "Window.Remove", "Window.Clear",
    "Window.ShowFullScreen", "actionWindowNewMemoryWindow", "actionWindowNewRegistersWindow",
    "actionWindowNewWatchWindow", "Window.WaitForUpdateComplete", "Toolbar.Show", "Toolbar.Close",
    "actionToolbarShowFile", "actionToolbarShowDebug", "actionToolbarShowViews", "Project.AddSvdFile",
    "Project.SetTIFSpeed", "Project.ConfigSWO", "Project.SetSWO", "Project.SetSemihosting",
    "Project.ConfigSemihosting", "Project.SetQLT", "Project.AddQLTSearchRange", "Project.AddRootPath",
    "Project.AddSearchPath", "Project.AddFileAlias", "Project.AddPathSubstitute", "Project.SetOSPlugin",
    "Project.SetBPType", "Project.RelocateSymbols", "Project.SetTraceSource", "Project.SetTracePortWidth",
    "Project.SetTraceTiming", "Project.SetTraceFile", "Project.SetConsoleLogFile",
    "Project.SetTerminalLogFile", "Project.DisableSessionSave", "Show.Data", "Show.MemoryMap", "Show.Source",
    "Show.Disassembly", "Show.InstTrace", "Show.Memory", "Show.Line", "Show.NextResult", "Show.PrevResult",
    "Trace.SetPoint", "Trace.ClearPoint", "Trace.EnablePoint", "Trace.DisablePoint", "Break.SetOnSrc",
    "Break.SetOnSrcEx", "Break.ClearOnSrc", "Break.EnableOnSrc", "Break.DisableOnSrc", "Break.SetOnData",
    "Break.ClearOnData", "Break.EnableOnData", "Break.DisableOnData", "Break.SetOnSymbol",
    "Break.ClearOnSymbol", "Break.EnableOnSymbol", "Break.DisableOnSymbol", "Break.Set", "Break.SetEx",
    "Break.Clear", "Break.Enable", "Break.Disable", "Target.SetReg", "Target.GetReg", "Target.WriteU32",
    "Target.WriteU16", "Target.WriteU8", "Target.ReadU32", "Target.ReadU16", "Target.ReadU8",
    "Target.FillMemory", "Target.SaveMemory", "Target.LoadMemory", "Target.SetAccessWidth",
    "Target.LoadMemoryMap", "Target.AddMemorySegment", "Exec.Download", "Exec.Command", "Util.Sleep",
    "Util.Log", "Util.LogHex", "Util.Error", "Script.Exec", "Script.DefineConst", "Watch.Quick", "Watch.Add",
    "Watch.Insert", "Watch.Remove",
    // Entries of other windows' forms whose rows the main window keeps in step too.
    "actionSrcShowNextObsvPoint", "actionSrcShowPrevObsvPoint", "DataGraph.Add"};

// The connection settings: only while no session is connected.
const char *const CONNECTION_SETTINGS[] = {"Project.SetDevice",     "Project.SetVortaScript",
                                           "Project.SetHostIF",     "Project.SetTargetIF",
                                           "Project.SetJTAGConfig", "Project.SetCorePlugin"};

// The View menu's window entries (all but the OS entry, whose visibility follows the plug-in).
QAction *MainWindowForm::*const VIEW_WINDOW_ENTRIES[] = {
    &MainWindowForm::actionWindowShowBreakpoints,    &MainWindowForm::actionWindowShowCallStack,
    &MainWindowForm::actionWindowShowDisassembly,    &MainWindowForm::actionWindowShowGlobalData,
    &MainWindowForm::actionWindowShowLocalData,      &MainWindowForm::actionWindowShowMemory,
    &MainWindowForm::actionWindowShowRegisters,      &MainWindowForm::actionWindowShowTerminal,
    &MainWindowForm::actionWindowShowWatchedData,    &MainWindowForm::actionWindowShowCodeProfile,
    &MainWindowForm::actionWindowShowDataGraph,      &MainWindowForm::actionWindowShowInstTrace,
    &MainWindowForm::actionWindowShowPowerGraph,     &MainWindowForm::actionWindowShowTimeline,
    &MainWindowForm::actionWindowShowCallGraph,      &MainWindowForm::actionWindowShowFindResults,
    &MainWindowForm::actionWindowShowFunctions,      &MainWindowForm::actionWindowShowMemoryUsage,
    &MainWindowForm::actionWindowShowSrcFiles,       &MainWindowForm::actionWindowShowConsole,
    &MainWindowForm::actionWindowShowVortaCtrlPanel,
};

// The Save entries' texts: a prefix, the active document's name, a suffix.
const char *const FILE_NAME_PLACEHOLDER = "<filepath>";
const char *const SAVE_TEXT = "&Save <filepath>";
const char *const SAVE_AS_TEXT = "Save <filepath> &As...";
const char *const SAVE_COPY_AS_TEXT = "Save Copy Of& <filepath> As...";
const char *const NO_PROBE_WEB_SERVER_TEXT =
    "The probe library runs no web server (the GDB remote protocol has none), so there is no control panel";
const char *const ENTER_FULL_SCREEN_TEXT = "Enter Full Screen";
const char *const EXIT_FULL_SCREEN_TEXT = "Exit Full Screen";

// What one pass reads, gathered before any rule so that every rule sees the same state.
struct ACTION_STATE_INPUTS
{
    bool PluginReady = false;     // the core support plug-in is initialised
    bool Connected = false;       // the device's connected flag
    bool Halted = false;          // the device's halted flag (halt handling finished)
    bool ProjectValid = false;    // the project is usable
    bool ProjectModified = false; // the project has unsaved settings
    bool ProjectFileLoaded = false;
    bool HasRecentProjects = false;
    bool HasRecentPrograms = false;
    size_t BreakpointCount = 0; // set by the user (hidden ones are the debugger's own)
    size_t WatchpointCount = 0;
    size_t TracepointCount = 0;
    bool PCKnown = false;
    bool OSPluginLoaded = false;
    bool ProbeWebServer = false; // the probe library says where its web server listens
    PENDING_SOURCE_DOCUMENTS Documents;
};

// The user-action row of a table entry: a command name ("Debug.Start"), or the object name of
// an entry without a command ("actionWindowDock"). The table is constant, so each name is
// looked up once per run; a name that names no row is reported once and skipped.
int FindRow(const char *name)
{
    static std::map<const char *, int> rows; // keyed by the tables' own string constants
    const auto found = rows.find(name);
    if (found != rows.end())
        return found->second;
    int id = -1;
    if (std::strchr(name, '.')) {
        id = ACTION_FindIdByName(QLatin1String(name));
    } else {
        for (int row = 0; row < ACTION_COUNT && id < 0; ++row) {
            if (QLatin1String(ACTION_GetInfo(row).ObjectName)
                    .compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                id = row;
        }
    }
    if (id < 0)
        qWarning("Action-state rule names no user action: %s", name);
    rows.emplace(name, id);
    return id;
}

// The linked action of a table entry; null while its row is not linked.
QAction *FindAction(const char *name)
{
    const int id = FindRow(name);
    return id >= 0 ? ACTION_GetQAction(id) : nullptr;
}

// Sets both states of a command (and whether it is shown, when given); nothing for no action.
void SetActionState(QAction *action, bool available, bool enabled, std::optional<bool> visible = std::nullopt)
{
    if (!action)
        return;
    GUI_SetActionCommandFlag(action, available);
    action->setEnabled(enabled);
    if (visible)
        action->setVisible(*visible);
}

// Whether the command holds arguments that a window preset for it.
bool HoldsPresetArgs(const QAction *action)
{
    const int id = ACTION_GetIdOfQAction(action);
    return id >= 0 && !ACTION_GetArgs(id).isEmpty();
}

// Whether the single preset argument of `action` designates a pointer.
bool PresetArgIsPointer(const QAction *action)
{
    const int id = ACTION_GetIdOfQAction(action);
    const QStringList args = id >= 0 ? ACTION_GetArgs(id) : QStringList();
    if (args.size() != 1 || args.first().isEmpty())
        return false;
    ELF_SYM_LOC location;
    U64 size = 0;
    CSymbol symbol;
    return Expr_ResolveAddress(args.first(), &location, &size, &symbol) &&
           symbol.GetTypeTag() == CTypeDecl::TAG_POINTER;
}

// A template's text with the placeholder replaced by `name`; without a name the placeholder
// goes and the ends are trimmed (inner blanks stay).
QString SaveEntryText(const char *templ, const QString &name)
{
    QString text = QLatin1String(templ);
    text.replace(QLatin1String(FILE_NAME_PLACEHOLDER), name);
    return name.isEmpty() ? text.trimmed() : text;
}

void SetTextIfChanged(QAction *action, const QString &text)
{
    if (action && action->text() != text)
        action->setText(text);
}

} // namespace

void CMainWindow::UpdateActions()
{
    CWindow::UpdateActions();
    auto find = FindAction;

    ACTION_STATE_INPUTS in;
    in.PluginReady = Core::IsInitialized();
    if (CDevice *device = CDevice::GetExisting()) {
        in.Connected = device->IsConnected();
        in.Halted = device->IsHalted();
        in.PCKnown = device->GetCurrentPC() != ~U64(0);
        CDeviceBreakpointLists &lists = device->GetBreakpointLists();
        for (const BP &bp : lists.BpListGetAll())
            in.BreakpointCount += bp.State != BP_STATE_ON_HIDDEN ? 1 : 0;
        in.WatchpointCount = lists.WpListGetAll().size();
        in.TracepointCount = lists.TpListGetAll().size();
        in.ProbeWebServer = device->GetProbeInfo().GetWebServerInfo != nullptr;
    }
    const CProject *project = CProject::GetInstance();
    in.ProjectValid = project->IsValid();
    in.ProjectModified = project->IsModified();
    in.ProjectFileLoaded = !project->GetFilePath().isEmpty();
    in.HasRecentProjects = !m_RecentProjects.isEmpty();
    in.HasRecentPrograms = !m_RecentPrograms.isEmpty();
    in.OSPluginLoaded = MainWindow_IsOSPluginLoaded();
    in.Documents = MainWindow_GetSourceDocuments();
    const bool p = in.PluginReady;
    const bool c = in.Connected;
    const bool h = in.Halted;

    m_Form.menuFileRecentProjects->setEnabled(in.HasRecentProjects);
    m_Form.menuFileRecentPrograms->setEnabled(in.HasRecentPrograms);

    for (const char *name : ALWAYS_AVAILABLE)
        SetActionState(find(name), true, true, true);
    for (QAction *MainWindowForm::*entry : VIEW_WINDOW_ENTRIES)
        SetActionState(m_Form.*entry, true, true, true);
    // The control panel is a page of the probe library's web server: without one the entry says
    // why instead of opening an address where nothing listens.
    QAction *panel = m_Form.actionWindowShowVortaCtrlPanel;
    SetActionState(panel, true, in.ProbeWebServer, true);
    const QString panelTip = in.ProbeWebServer ? QString() : QString::fromLatin1(NO_PROBE_WEB_SERVER_TEXT);
    panel->setToolTip(panelTip);
    panel->setStatusTip(panelTip);

    // File.
    const PENDING_SOURCE_DOCUMENTS &docs = in.Documents;
    SetActionState(find("File.OpenProjectInEditor"), in.ProjectFileLoaded, in.ProjectFileLoaded, true);
    SetActionState(find("File.OpenRecent"), true, true, false);
    const bool save = docs.HasDocument && docs.ActiveHasChanges;
    SetActionState(find("File.Save"), save, save, true);
    SetActionState(find("File.SaveAs"), docs.HasDocument, docs.HasDocument, true);
    SetActionState(find("File.SaveCopyAs"), docs.HasDocument, docs.HasDocument, true);
    SetActionState(find("File.SaveProjectAs"), in.ProjectValid, in.ProjectValid, true);
    const bool saveAll = (in.ProjectValid && in.ProjectModified) || (docs.HasDocument && docs.AnyHasChanges);
    SetActionState(find("File.SaveAll"), saveAll, saveAll, true);

    // The session: Start while not connected, Reset while connected; the connect-mode entry
    // that Start belongs to takes its final state from its own rule below.
    EnableConnectControls(p && !c);
    QAction *start = m_Form.menuConnect->menuAction();
    start->setVisible(!c);
    m_ButtonConnect->setVisible(!c);
    if (QToolButton *menuButton = ConnectMenuButton())
        menuButton->setVisible(!c);
    EnableResetControls(p && c);
    SetActionState(find("actionDebugDownloadReset"), p, p);
    SetActionState(find("Debug.Stop"), p, p && c, c);
    SetActionState(find("Debug.Continue"), p, p && c && h, h);
    SetActionState(find("Debug.Halt"), p, p && c && !h, !h);
    for (const char *name : {"Debug.StepInto", "Debug.StepOver", "Debug.StepOut"})
        SetActionState(find(name), p, p && c && h, true);
    for (const char *name : {"Debug.SetNextPC", "Debug.SetNextStatement", "Debug.RunTo"}) {
        QAction *action = find(name);
        SetActionState(action, p, p && HoldsPresetArgs(action), true);
    }
    for (const char *name :
         {"Debug.ReadIntoInstCache", "Debug.Connect", "Debug.Disconnect", "Debug.Download"})
        SetActionState(find(name), p, p, true);
    // A snapshot is saved from the caches too: a loaded snapshot can be saved again offline.
    SetActionState(find("Debug.SaveSnapshot"), true, true, true);
    SetActionState(m_Form.actionWindowShowOS, true, true, in.OSPluginLoaded);
    for (const char *name : CONNECTION_SETTINGS)
        SetActionState(find(name), !c, !c, true);

    // Show: entries that appear only when they have something to act on.
    for (const char *name : {"Show.Definition", "Show.Declaration"}) {
        if (QAction *action = find(name))
            action->setVisible(true);
    }
    QAction *callGraph = find("Show.CallGraph");
    SetActionState(callGraph, true, true, HoldsPresetArgs(callGraph));
    SetActionState(find("Show.PC"), true, true, in.PCKnown);
    SetActionState(find("Show.PCLine"), true, true, docs.PCLocationKnown);
    QAction *valueSource = find("Show.ValueSource");
    const bool pointer = PresetArgIsPointer(valueSource);
    SetActionState(valueSource, true, true, pointer);
    SetActionState(find("Show.ValueDisassembly"), true, true, pointer);
    SetActionState(find("Show.ValueData"), true, true, pointer);

    // Clearing all of a kind: only when there is one.
    SetActionState(find("Trace.ClearAllPoints"), in.TracepointCount > 0, in.TracepointCount > 0, true);
    SetActionState(find("Break.ClearAll"), in.BreakpointCount > 0, in.BreakpointCount > 0, true);
    SetActionState(find("Break.ClearAllOnData"), in.WatchpointCount > 0, in.WatchpointCount > 0, true);

    UpdateActionTextFileSave();
    UpdateActionTextWindowShowFullScreen();
}

QToolButton *CMainWindow::ConnectMenuButton() const
{
    return m_ButtonConnect ? m_ButtonConnect->parentWidget()->findChild<QToolButton *>(
                                 m_ButtonConnect->objectName() + QStringLiteral("Menu"))
                           : nullptr;
}

QToolButton *CMainWindow::ResetMenuButton() const
{
    return m_ButtonReset ? m_ButtonReset->parentWidget()->findChild<QToolButton *>(
                               m_ButtonReset->objectName() + QStringLiteral("Menu"))
                         : nullptr;
}

void CMainWindow::EnableConnectControls(bool on)
{
    m_ButtonConnect->setEnabled(on);
    // A press that started a session leaves the button down; it is let go with its state.
    m_ButtonConnect->setDown(false);
    if (QToolButton *menuButton = ConnectMenuButton())
        menuButton->setEnabled(on);
    GUI_SetActionEnabled(m_Form.menuConnect->menuAction(), on);
    for (QAction *mode :
         {m_Form.actionDebugDownloadReset, m_Form.actionDebugAttach, m_Form.actionDebugAttachHalt})
        GUI_SetActionEnabled(mode, on);
}

void CMainWindow::EnableResetControls(bool on)
{
    m_Form.menuReset->setEnabled(on);
    GUI_SetActionEnabled(m_Form.menuReset->menuAction(), on);
    m_ButtonReset->setEnabled(on);
    m_ButtonReset->setDown(false);
    if (QToolButton *menuButton = ResetMenuButton())
        menuButton->setEnabled(on);
    for (QAction *mode :
         {m_Form.actionDebugResetHalt, m_Form.actionDebugResetBreakAtSymbol, m_Form.actionDebugResetRun})
        GUI_SetActionEnabled(mode, on);
}

void CMainWindow::UpdateActionTextFileSave()
{
    const QString name = MainWindow_GetSourceDocuments().ActiveFileName;
    SetTextIfChanged(m_Form.actionFileSave, SaveEntryText(SAVE_TEXT, name));
    SetTextIfChanged(m_Form.actionFileSaveAs, SaveEntryText(SAVE_AS_TEXT, name));
    SetTextIfChanged(m_Form.actionFileSaveCopyAs, SaveEntryText(SAVE_COPY_AS_TEXT, name));
}

void CMainWindow::UpdateActionTextWindowShowFullScreen()
{
    const bool fullScreen = windowState().testFlag(Qt::WindowFullScreen);
    SetTextIfChanged(m_Form.actionWindowShowFullScreen,
                     QLatin1String(fullScreen ? EXIT_FULL_SCREEN_TEXT : ENTER_FULL_SCREEN_TEXT));
}
