#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/ScriptTargetData.h"
#include "device/Device.h"
#include "device/InstCacheReader.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DeviceJob.h"
#include "device/connection/ProbeConnection.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "device/semihost/SemiHost.h"
#include "expr/DeviceDataManager.h"
#include "expr/Symbol.h"
#include "expr/SymbolText.h"
#include "foundation/CrashReporter.h"
#include "foundation/Log.h"
#include "foundation/Startup.h"
#include "foundation/SysVars.h"
#include "gui/AppConsole.h"
#include "gui/FindInTraceDialog.h"
#include "gui/Fonts.h"
#include "gui/ToolTip.h"
#include "gui/Window.h"
#include "io/SemihostServices.h"
#include "io/SemihostSettings.h"
#include "io/TerminalWindow.h"
#include "io/snapshot/SnapshotFile.h"
#include "io/snapshot/SnapshotHost.h"
#include "io/snapshot/dialog/SnapshotDialog.h"
#include "mainwindow/CorePluginUserInterface.h"
#include "mainwindow/DebugWindowFactory.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/OsPluginServices.h"
#include "mainwindow/PendingWindowInputs.h"
#include "mainwindow/SourceWindowSteps.h"
#include "mainwindow/TraceTerminalLink.h"
#include "mainwindow/commands/ExportCommands.h"
#include "mainwindow/commands/TimelineCommands.h"
#include "mainwindow/commands/TraceCommands.h"
#include "program/reader/elf/ElfDataFile.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/OSPluginHost.h"
#include "script/rtos/RTOSWindow.h"
#include "search/files/FindInFilesDialog.h"
#include "search/files/FindResultsWindow.h"
#include "search/files/TraceResultsTabs.h"
#include "search/intrace/TraceFindDialog.h"
#include "search/quick/QuickFindPopup.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/DataSamplingTimelineLink.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/window/TimelineInputWiring.h"
#include "timeline/window/TimelinePeriodicUpdate.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/profile/CodeProfileItem.h"
#include "trace/profile/CodeProfileMarks.h"
#include "trace/profile/window/CodeProfileWindow.h"
#include "trace/window/InstTraceWindow.h"
#include "views/breakpoints/BreakpointBook.h"
#include "views/breakpoints/BreakpointWindow.h"
#include "views/breakpoints/BreakpointsDataModel.h"
#include "views/breakpoints/CallGraphWindow.h"
#include "views/breakpoints/CallStack.h"
#include "views/breakpoints/CallStackWindow.h"
#include "views/data/DataWindowServices.h"
#include "views/data/FunctionsWindow.h"
#include "views/data/RegisterNames.h"
#include "views/data/RegisterWindow.h"
#include "views/data/SymbolLists.h"
#include "views/data/SymbolsWindow.h"
#include "views/data/WatchWindow.h"
#include "views/memory/MemoryUsageWindow.h"
#include "views/memory/MemoryWindow.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceFilesWindow.h"
#include "views/source/SourceWindow.h"
#include "views/source/SourceWindowServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

// The entry only connects the layers: the foundation runs start-up and shutdown and
// makes the objects of the higher layers through these functions.
namespace {

CMainWindow *mainWindow = nullptr;

QCoreApplication *CreateApplication(int &argc, char **argv)
{
    auto *application = new QApplication(argc, argv);
    QApplication::setStartDragDistance(30);
    return application;
}

void SetBaseFont()
{
    GUI_SetFont(FONT_APP, GUI_GetBaseFont(), false);
}

void CreateDeviceDataManager()
{
    // The target engine on the probe host library first: the data manager reads through it,
    // and the project's settings and the debug session go to it.
    CDevice::GetInstance();
    CDeviceDataManager::GetInstance();
}

bool CreateMainWindow()
{
    if (!mainWindow) {
        mainWindow = new CMainWindow(nullptr, Qt::WindowFlags());
        // Closing the main window ends the program: Qt's own rule waits for the last window,
        // and a floating dock would keep the process and its emulator running.
        QObject::connect(mainWindow, &CMainWindow::CloseAccepted, QCoreApplication::instance(),
                         &QCoreApplication::quit, Qt::QueuedConnection);
    }
    // Find in trace: one dialog over the main window, kept (hidden) until the window goes.
    if (!CFindInTraceDialog::GetInstance())
        CFindInTraceDialog::SetInstance(new CTraceFindDialog(mainWindow));
    // Files a target opens through semihosting stay in one folder of their own; the handler
    // listens for requests from now on.
    SH_SetSandboxFolder(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                        QStringLiteral("/semihosting"));
    CSemiHost::GetInstance();
    return mainWindow != nullptr;
}

void CreateAppConsole(bool openTextConsole)
{
    CAppConsole *console = CAppConsole::GetInstance();
    if (openTextConsole)
        console->Open();
}

// The instruction caches read the code the program file does not hold through the data
// manager, in the background.
int ReadForInstCache(U64 address, U32 length)
{
    static CInstCacheReader reader;
    return CDeviceDataManager::GetInstance()->ReadMemAsync(&reader, address, length, nullptr, 0, 0, 0,
                                                           JOB_QUEUE_AUTO);
}

// What a target's semihosting exit does, as the user configured it.
void RunSemihostExitAction(bool halt)
{
    ACTION_Exec(halt ? ACTION_ID_DEBUG_HALT : ACTION_ID_DEBUG_STOP);
}

void ShowMainWindow()
{
    mainWindow->show();
}

// The window commands reach the windows directly until the user-action table carries them.
I64 ExecWindowCommand(const QString &command, const QStringList &args)
{
    return GUI_RunWindowCommand(command, args);
}

void LogWindowDebug(const QString &text)
{
    LOG_Debug(text);
}

// A symbol's tool tip, made by the expression layer as plain data, goes into the shared tool tip.
void ShowSymbolToolTip(const SYMBOL_TOOLTIP &tip)
{
    CToolTip *toolTip = CToolTip::GetInstance();
    toolTip->Reset();
    toolTip->SetText(tip.Title);
    toolTip->SetItems(tip.Labels, tip.Texts);
}

void DeleteMainWindow()
{
    // The find-in-trace dialog is the main window's child and goes with it.
    CFindInTraceDialog::SetInstance(nullptr);
    delete mainWindow;
    mainWindow = nullptr;
}

// The crash handler starts this program again to show where the crash report is; no
// window can be opened safely inside the crashed process.
int ShowCrashMessage(int &argc, char **argv, const char *message)
{
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Exception"), QString::fromUtf8(message),
                    QMessageBox::Ok);
    box.exec();
    return 0;
}

// The disassembly view's marks come from the device's breakpoint and tracepoint lists; the
// call stack offers no call sites yet.
int DasmBreakpointState(U64 address, bool *derived)
{
    *derived = false;
    // The breakpoint window's store knows which breakpoints a source breakpoint derived.
    if (CBreakpointWindow *window = CBreakpointWindow::FindInstance()) {
        const CBreakpoint record = window->GetBook().GetBPByAddr(address);
        if (record.IsValid() && record.Address == address) {
            *derived = record.IsDerived;
            return record.State;
        }
    }
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return BP_STATE_OFF;
    const BP entry = device->GetBreakpointLists().BpListGetEntry(address);
    return entry.InUse ? entry.State : BP_STATE_OFF;
}

bool DasmTracepoint(U64 address, int *state, int *operation)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return false;
    const TP entry = device->GetBreakpointLists().TpListFindByAddr(address);
    if (!entry.InUse)
        return false;
    enum : U8
    {
        TP_WINDOW_ENABLED = 1,
        TP_WINDOW_DISABLED = 2,
    };
    const bool on =
        entry.WindowState == TP_WINDOW_ENABLED || (entry.WindowState != TP_WINDOW_DISABLED && entry.Enabled);
    *state = on ? BP_STATE_ON : BP_STATE_DISABLED;
    *operation = entry.Operation;
    return true;
}

// A side-bar click of the disassembly view: the breakpoint window's command acts on the code
// breakpoint at the address, made its current item first.
void DasmRunBreakpointAction(int actionId, U64 address)
{
    CBreakpointWindow::GetInstance()->SetCurrentAddress(address);
    ACTION_Exec(actionId, QString::number(address));
}

// The source window's marks come from the breakpoint window's store and the call stack; its data
// breakpoints on a symbol from the data-breakpoint records. No breakpoint window: no marks.
int SourceBPStateAtSrcLoc(const CSrcLoc &loc)
{
    CBreakpointWindow *window = CBreakpointWindow::FindInstance();
    return window ? window->GetBook().GetBPBySrcLoc(loc).State : int(BP_STATE_OFF);
}

int SourceBPStateAtAddr(U64 address, bool *derived)
{
    *derived = false;
    CBreakpointWindow *window = CBreakpointWindow::FindInstance();
    if (!window)
        return BP_STATE_OFF;
    const CBreakpoint record = window->GetBook().GetBPByAddr(address);
    *derived = record.IsDerived;
    return record.State;
}

int SourceAddrBPStateInLine(const CSrcLoc &loc)
{
    CBreakpointWindow *window = CBreakpointWindow::FindInstance();
    return window ? window->GetBook().FindAddrBPInSrcLine(loc).State : int(BP_STATE_OFF);
}

QList<SRC_TRACEPOINT_MARK> SourceTracepoints()
{
    QList<SRC_TRACEPOINT_MARK> marks;
    CBreakpointWindow *window = CBreakpointWindow::FindInstance();
    if (!window)
        return marks;
    for (const TP &tp : window->GetBook().GetTPs()) {
        SRC_TRACEPOINT_MARK mark;
        mark.Address = tp.Address;
        mark.SrcLoc = TP_GetSrcLoc(tp);
        mark.State = TP_GetState(tp);
        mark.Operation = tp.Operation;
        marks.append(mark);
    }
    return marks;
}

QList<SRC_CALL_SITE> SourceCallSites()
{
    const CCallStack *stack = CCallStack::GetInstance();
    const QList<U64> addresses = stack->GetCallSiteAddrs();
    const QList<CSrcLoc> locations = stack->GetCallSiteSrcLocs();
    QList<SRC_CALL_SITE> sites;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        SRC_CALL_SITE site;
        site.Address = addresses[i];
        if (i < locations.size())
            site.SrcLoc = locations[i];
        sites.append(site);
    }
    return sites;
}

SRC_SELECTED_FRAME SourceSelectedFrame()
{
    SRC_SELECTED_FRAME selected;
    const CCallStack *stack = CCallStack::GetInstance();
    const QList<CCallFrame> frames = stack->GetFrames();
    const int index = stack->GetSelectedFrameIndex();
    if (index <= 0 || index >= frames.size())
        return selected;
    selected.Position = index;
    const CCallFrame &frame = frames.at(index);
    selected.SrcLoc = frame.GetSrcLoc(&frames.at(index - 1));
    if (frame.IsValid())
        selected.PC = frame.GetPC();
    return selected;
}

bool SourceResolveDataSymbol(const QString &symbol, U64 *address, int *accessWidth)
{
    const CWatchpoint record =
        CWatchpoint::FromSymbol(symbol, BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, 0xFFFFFFFFull);
    if (record.State == BP_STATE_UNKNOWN || record.Address == ~0ull)
        return false;
    *address = record.Address;
    *accessWidth = int(record.AccessSize);
    return true;
}

// The RTOS window of the main window's RTOS dock, filled by the native OS-awareness library.
CWindow *CreateRtosWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CRTOSWindow::Create(parent);
}

// The connected core's name as its probe reports it, for the OS-awareness library's task-register
// calls; a library loaded before the connection gets it at the first halt.
void PassCoreNameToOsPlugin()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return;
    const DEVICE_TARGET_INFO info = device->GetTargetInfo();
    OSPluginHost_SetCoreName(QByteArray(info.CoreName, int(qstrnlen(info.CoreName, sizeof(info.CoreName)))));
}

// The main window's plug-in events, answered by the native OS-awareness library's host.
const MAINWINDOW_PLUGIN_SERVICES &OsPluginServices()
{
    static MAINWINDOW_PLUGIN_SERVICES services = [] {
        MAINWINDOW_PLUGIN_SERVICES s{};
        s.NativeHasOnInit = OSPluginHost_HasOnInit;
        s.NativeOnInit = OSPluginHost_OnInit;
        s.NativeDebugEnd = [] { OSPluginHost_OnDebugEnd(); };
        s.NativeDebugStart = [] {
            PassCoreNameToOsPlugin();
            OSPluginHost_OnDebugStart();
        };
        s.UpdateTaskList = [](bool forced) {
            PassCoreNameToOsPlugin();
            if (CRTOSWindow *window = CRTOSWindow::GetInstance())
                window->Refresh(forced);
        };
        // Script plug-ins: the kinds are the script manager's ids.
        s.LoadScript = [](int kind, const QString &path) {
            return CJavaScriptManager::GetInstance()->LoadScript(kind, path);
        };
        s.UnloadScript = [](int kind) { CJavaScriptManager::GetInstance()->UnloadScript(kind); };
        s.ScriptDefines = [](int kind, int function) {
            return CJavaScriptManager::ScriptOfEntry(function) == kind &&
                   CJavaScriptManager::GetInstance()->IsEntryPresent(function);
        };
        s.CallScript = [](int kind, int function) {
            return CJavaScriptManager::GetInstance()->CallFunction(kind, function, {}, nullptr);
        };
        return s;
    }();
    return services;
}

// The source window of the main window's Source dock: the one window of the process, moved into
// the dock when it already exists.
CWindow *CreateSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    if (!window)
        return CSourceWindow::GetInstance(parent);
    window->setParent(parent);
    return window;
}

// The Disassembly window of the main window's dock.
CWindow *CreateDisassemblyWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CDisassemblyWindow(parent);
}

// A memory window in a new dock ("Memory 1", "Memory 2", ...).
CWindow *CreateMemoryWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CMemoryWindow(parent);
}

// The terminal: text may have arrived before the dock was made, so the one there is moves in.
CWindow *CreateTerminalWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->setParent(parent);
    return terminal;
}

// The Call Stack window of the main window's dock; the call stack it lists lives on without it.
CWindow *CreateCallStackWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CCallStackWindow(parent);
}

// The data windows of the main window's docks.
CWindow *CreateLocalsWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CLocalsWindow(parent);
}

CWindow *CreateGlobalsWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CGlobalsWindow(parent);
}

// A watched-data window takes its numbered name ("Watched Data 2") from the dock made for it.
CWindow *CreateWatchWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CWatchWindow(parent);
}

CWindow *CreateFunctionsWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CFunctionsWindow(parent);
}

CWindow *CreateCallGraphWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CCallGraphWindow(parent);
}

// A register window takes its numbered name ("Registers 2") from the dock made for it.
CWindow *CreateRegisterWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CRegisterWindow(parent);
}

// Export.PowerGraphs and Export.DataGraphs write the table of their sampling window.
bool ExportSampleTable(int table, const QString &path)
{
    switch (table) {
    case EXPORT_SAMPLE_TABLE_DATA:
        return DataSampling_ExportSamples(path);
    case EXPORT_SAMPLE_TABLE_POWER:
        return CPowerSamplingWindow::ExportTable(path);
    default:
        return false;
    }
}

void AddProjectSvdFile(const QString &path)
{
    CProject::GetInstance()->AddSvdFile(path);
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *message = CrashReporter_GetHelperMessage(argc, argv))
        return ShowCrashMessage(argc, argv, message);
    APP_STARTUP_HOOKS hooks;
    hooks.CreateApplication = CreateApplication;
    hooks.SetBaseFont = SetBaseFont;
    hooks.CreateDeviceDataManager = CreateDeviceDataManager;
    hooks.CreateMainWindow = CreateMainWindow;
    hooks.CreateAppConsole = CreateAppConsole;
    hooks.ShowMainWindow = ShowMainWindow;
    hooks.DeleteMainWindow = DeleteMainWindow;
    App::SetStartupHooks(hooks);
    // Data files that are ELF images are read through the program-file layer.
    ElfDataFile_Register();
    // The types that travel in queued signals between the device thread and the windows
    // (locations, watchpoints, jobs) are registered by the main window as it is made.
    // The program model reaches the layers above it through what they register: the
    // core layer's instruction knowledge, the selected call frame and register names.
    CoreModelLink_Register();
    CallStack_RegisterFrameContext();
    // The core plug-in's host services read the call frames' registers; the user is asked
    // through the main window's dialogs where a plug-in is and whether one may be loaded.
    CallStack_RegisterCoreHostFrameRegs();
    // The core plug-in may let the disassembly script decode and print chosen instructions.
    JavaScriptManager_RegisterDasmHooks();
    CorePlugin_SetUserInterface(MainWindow_GetCorePluginUserInterface());
    // Find in files serves the Find commands and the source window's find next and previous; its
    // dialog is made on first use, with the main window as its parent.
    static CFindInFilesService findInFiles;
    CFindReplaceDialog::SetInstance(&findInFiles);
    // Find in trace's Find All lists its matches in tabs of the find results window.
    static CTraceResultsTabs traceResultsTabs;
    CTraceFindResults::SetInstance(&traceResultsTabs);
    // The Find commands' quick-find popup.
    CQuickFindWidget::SetFactory(CQuickFindPopup::Make);
    // The main window's debug windows: the built ones, placeholders for the others.
    DebugWindows_SetFactory(DebugWindows_CreateWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, CreateSourceWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_STACK, CreateCallStackWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_DISASSEMBLY, CreateDisassemblyWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_BREAKPOINTS, CreateProcessWideWindow<CBreakpointWindow>);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_MEMORY, CreateMemoryWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_MEMORY_USAGE, CreateProcessWideWindow<CMemoryUsageWindow>);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE_FILES, CreateProcessWideWindow<CSourceFilesWindow>);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_FIND_RESULTS, CreateProcessWideWindow<CFindResultsWindow>);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_LOCALS, CreateLocalsWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_WATCH, CreateWatchWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_GLOBALS, CreateGlobalsWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_FUNCTIONS, CreateFunctionsWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_GRAPH, CreateCallGraphWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_REGISTERS, CreateRegisterWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_RTOS, CreateRtosWindow);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_INST_TRACE, CreateProcessWideWindow<CInstTraceWindow>);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_CODE_PROFILE, CreateProcessWideWindow<CCodeProfileWindow>);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_DATA_SAMPLING, CreateProcessWideWindow<CDataSamplingWindow>);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_POWER_SAMPLING, CreateProcessWideWindow<CPowerSamplingWindow>);
    ExportCommands_SetSampleTableExporter(ExportSampleTable);
    // Probe settings shipped beside a restricted project name only this machine as the peer.
    ProbeConnection_SetPeerFilter(RestrictedMode_DecideProjectPeer);
    DebugWindows_SetKindFactory(DEBUG_WINDOW_TIMELINE, CreateProcessWideWindow<CTimelineWindow>);
    // The timeline's panes take input through their handlers, pull new samples and trace on its
    // periodic update, and reach the sampling windows for the Data and Power panes' samples.
    Timeline_SetInputHandlerFactory(Timeline_MakePaneInputHandler);
    TimelineUpdate_Register();
    DataSampling_RegisterTimelineServices();
    CPowerSamplingWindow::RegisterTimelineServices();
    // Timeline.Reset empties what the timeline shows, also before its window was made.
    TimelineCommands_SetDataResetter(CTimelineWindow::ResetAllData);
    // A debug snapshot keeps the data-sampling set-up as the window's escaped text and the power
    // samples as their ring.
    SNAPSHOT_SAMPLING_SETUP_HOOKS samplingSetup;
    samplingSetup.GetText = DataSampling_GetSetupText;
    samplingSetup.SetText = DataSampling_SetSetupText;
    SnapshotHost_SetSamplingSetupHooks(samplingSetup);
    Snapshot_SetPowerFifo(&PowerModel_GetFifo());
    TraceCommands_SetTraceResetter(CInstTraceWindow::ResetTrace);
    // The variables get their values only with the main window, after this: until then the
    // store takes their defaults (a value of 0 would leave it without room for any instruction).
    InstTrace_Init(SysVar_GetValueOrDefault(SysVar_GetRow(VAR_TRACE_MAX_INST_CNT)),
                   SysVar_GetValueOrDefault(SysVar_GetRow(VAR_TRACE_CORE_CLOCK)));
    CInstTraceWindow::ConnectStore();
    // Later changes of the two variables reach the store without emptying it.
    TraceTerminalLink_SetTraceStoreHandlers([](U64 count) { InstTrace_SetMaxInsts(count); },
                                            [](U64 hz) { InstTrace_SetCpuClock(hz); });
    MainWindow_SetPluginServices(&OsPluginServices());
    OSPluginHost_SetMemoryReader([](U64 address, U32 size, U8 *data) {
        return ScriptTargetData_ReadMemory(address, size, data, true);
    });
    OSPluginHost_SetAddressSizeQuery([] {
        const CDevice *device = CDevice::GetExisting();
        return device && device->IsConnected() ? device->GetCoreAddrSize() : U32(4);
    });
    DebugWindows_SetKindFactory(DEBUG_WINDOW_TERMINAL, CreateTerminalWindow);
    TraceTerminalLink_SetTerminalHandlers([](bool on) { CTerminalWindow::GetInstance()->SetCaptureQLT(on); },
                                          [](bool on) { CTerminalWindow::GetInstance()->SetCaptureSWO(on); },
                                          [] { CTerminalWindow::GetInstance()->RestartSWO(); });
    REGISTER_WINDOW_SERVICES registerWindowServices;
    registerWindowServices.GetRegisterFiles = CRegisterWindow::GetProjectRegisterFiles;
    registerWindowServices.AddSvdFile = AddProjectSvdFile;
    RegisterWindow_SetServices(registerWindowServices);
    CProject::SetSvdHook(CRegisterWindow::ReloadAll);
    CProject::PROJECT_DIAGNOSTIC_QUERIES diagnosticQueries;
    diagnosticQueries.IsOSPluginLoaded = MainWindow_IsOSPluginLoaded;
    diagnosticQueries.HasCpuRegisters = [] {
        const CRegisterWindow *window = CRegisterWindow::GetFirst();
        return window && window->HasCpuRegisterGroups();
    };
    CProject::SetDiagnosticQueries(diagnosticQueries);
    // The call stack's parameter texts come from the local-data window.
    CallStackWindow_SetFrameParamsQuery(CLocalsWindow::GetFrameParams);
    CallStackWindow_SetBreakpointIconQuery(CBreakpointWindow::GetStateIconAt);
    // A symbol selected in a data window names its expression to the breakpoint window.
    CBreakpointWindow::SetSymbolExpressionQuery([](U64 symId) {
        const CMainWindow *mainWindow = CMainWindow::GetInstance();
        const CSymbol *symbol = mainWindow ? mainWindow->FindSymbolInWindows(symId) : nullptr;
        return symbol ? symbol->GetExpression() : QString();
    });
    // The data windows' current symbol is what the data-breakpoint actions act on; the
    // Functions window shows the breakpoint window's icon of a function's address.
    DATA_WINDOW_SERVICES dataWindowServices;
    dataWindowServices.SetDataBreakpointSymbol = [](const QString &expression) {
        if (CBreakpointWindow *breakpoints = CBreakpointWindow::FindInstance())
            breakpoints->SetCurrentSymbol(expression);
    };
    dataWindowServices.GetBreakpointIconAt = CBreakpointWindow::GetStateIconAt;
    DataWindows_SetServices(dataWindowServices);
    RegisterNames_Register();
    // The foundation and the windows run user actions (preferences, system variables,
    // context menus) through the action registry.
    ACTION_RegisterAppServices();
    // Errors logged on the GUI thread reach the project script's OnError handler.
    ProjScript_InstallErrorHook();
    InstCache_SetReadService(ReadForInstCache);
    Symbol_SetToolTipShow(ShowSymbolToolTip);
    // The semihosting handler reaches the dialogs, the terminal and its settings through this.
    SemihostServices_Register();
    SemihostServices_SetExitAction(RunSemihostExitAction);
    // Remembered permission answers and the settings dialog write the settings into the open project.
    SH_SetProjectWriter(Project_WriteSemihostSettings);
    // The snapshot commands open the snapshot dialog; a save takes its regions and registers.
    SnapshotDialog_RegisterHooks();
    // What the debug windows need of the main window and the user actions.
    GUI_WINDOW_SERVICES windowServices;
    windowServices.ExecCommand = ExecWindowCommand;
    windowServices.LogDebug = LogWindowDebug;
    GUI_SetWindowServices(windowServices);
    // The disassembly view's breakpoint and tracepoint marks.
    DASM_MARK_SERVICES markServices;
    markServices.GetBreakpointState = DasmBreakpointState;
    markServices.GetTracepoint = DasmTracepoint;
    DasmMarks_SetServices(markServices);
    // The coverage marks and counts of the source and disassembly side bars, and the
    // breakpoint icons of the code-profile rows.
    CodeProfileMarks_Register();
    CP_ITEM_SERVICES profileItemServices;
    profileItemServices.GetBPStateAtSrcLoc = SourceBPStateAtSrcLoc;
    profileItemServices.GetBPStateAtAddr = DasmBreakpointState;
    CodeProfileItem_SetServices(profileItemServices);
    // Export.CodeProfile and Profile.ExportCSV write through the code-profile exporter.
    ExportCommands_SetCodeProfileExporter(CodeProfileExport_Run);
    // Exports show the figures as the code-profile window filters them.
    CodeProfileExport_SetFilterSource(CCodeProfileWindow::GetFilters);
    DASM_ACTION_SERVICES dasmActions;
    dasmActions.RunBreakpointAction = DasmRunBreakpointAction;
    dasmActions.GetRegisterNames = CRegisterWindow::GetRegisterNames;
    dasmActions.ShowRegisterToolTip = CRegisterWindow::ShowRegisterToolTip;
    DasmActions_SetServices(dasmActions);
    // The source window's marks, its frame arrow, its break on change and its breakpoints
    // following line edits.
    SOURCE_WINDOW_SERVICES sourceServices;
    sourceServices.GetBPStateAtSrcLoc = SourceBPStateAtSrcLoc;
    sourceServices.GetBPStateAtAddr = SourceBPStateAtAddr;
    sourceServices.GetAddrBPStateInLine = SourceAddrBPStateInLine;
    sourceServices.GetTracepoints = SourceTracepoints;
    sourceServices.GetSelectedFrame = SourceSelectedFrame;
    sourceServices.GetCallSites = SourceCallSites;
    sourceServices.ResolveDataSymbol = SourceResolveDataSymbol;
    sourceServices.MoveSourceBreakpoints = [](const CSrcLoc &edit, int delta) {
        if (CBreakpointWindow *breakpoints = CBreakpointWindow::FindInstance())
            breakpoints->OnDocumentLinesMoved(edit, delta);
    };
    SourceWindow_SetServices(sourceServices);
    SourceWindowSteps_Register();
    return App::RunProgram(argc, argv);
}
