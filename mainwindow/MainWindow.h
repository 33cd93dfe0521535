#pragma once

#include "foundation/CommandLine.h"
#include "foundation/Messages.h"
#include "gui/Window.h"
#include "mainwindow/DebugWindowFactory.h"
#include "mainwindow/MainWindowForm.h"

#include <QHash>
#include <QKeySequence>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class CDeviceEventWorker;
class CModelViewWindow;
class CSymbol;
class CUserFile;
struct DEVICE_JOB;
struct CORE_SCRIPT_FUNC_PARAS;
struct TARGET_EXCEPTION_INFO;
class CToolBar;
class QContextMenuEvent;
class QKeyEvent;
class QToolButton;
class QDockWidget;
class QTabBar;

// The application's top-level window: the form's menus, tool bars and docks, every main-window
// command action linked to its user action and connected to its handler. Made once by the
// program's start-up and deleted by it after the event loop. GUI thread only.
class CMainWindow : public CWindow
{
    Q_OBJECT

public:
    // How a form action reaches its handler.
    enum FORM_CONNECTIONS : int
    {
        FORM_CONNECTION_ECHO,  // through CWindow::ConnectAction: ActionTriggered, handler, ActionPerformed
        FORM_CONNECTION_PLAIN, // the handler alone
        FORM_CONNECTION_NONE,  // connected elsewhere
    };
    enum : int
    {
        START_WIDTH = 1193, // the form's size: a first start without a kept layout opens at it
        START_HEIGHT = 960,
        PANEL_MAX_HEIGHT = 20,
        WINDOW_SHOWN_DELAY_MS = 10,
        WINDOW_STATE_UPDATE_DELAY_MS = 100,
        TARGET_HALTED_DELAY_MS = 100,
        ONLINE_UPDATE_INTERVAL_MS = 200,
        TAB_BAR_UPDATE_DELAY_MS = 200,
        // How long quitting waits for the device thread to run its last jobs and end.
        DEVICE_STOP_TIMEOUT_MS = 5000,
    };

    explicit CMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~CMainWindow() override;

    // The main window; null before it is made and after it is deleted.
    static CMainWindow *GetInstance();

    const MainWindowForm &GetForm() const { return m_Form; }
    // The Start and Reset panels' main buttons.
    QToolButton *GetConnectButton() const { return m_ButtonConnect; }
    QToolButton *GetResetButton() const { return m_ButtonReset; }
    QList<CToolBar *> GetToolBars() const;

    // ---- Opening files (MainWindowOpenFiles.cpp)
    // Results of the opening calls.
    enum OPEN_FILE_RESULTS : int
    {
        OPEN_FILE_FAILED = -2,  // reported; nothing of the file was taken
        OPEN_FILE_IGNORED = -1, // no such file (or an empty path): nothing happens
        OPEN_FILE_DONE = 0,     // opened, or (a project) its open is under way
        OPEN_FILE_CANCELED = 2, // the user canceled a question on the way
        OPEN_FILE_QUEUED = 3,   // another open is running: this one runs after it
    };
    // Opens a file by its kind: project, program (ELF, binary, HEX, S-record), debug snapshot
    // or document. Every call is recorded (GetOpenFileCalls). A call that arrives while
    // another open runs (a drop or a menu entry handled inside its event pumps) is queued and
    // runs once that open has finished.
    int OpenFile(const QString &filePath);
    QStringList GetOpenFileCalls() const { return m_OpenFileCalls; }
    // Starts opening a project: asks whether to trust a folder not yet trusted, saves or
    // drops the open project, then the project object opens it from its timer.
    int OpenProjectAsync(const QString &filePath);
    int OpenProgramFile(const QString &filePath);
    int OpenElfProgramFile(const QString &filePath);
    int OpenBinProgramFile(const QString &filePath);
    int OpenOtherProgramFile(const QString &filePath);
    // The data segments of a non-ELF program file for the code analysis; an empty path
    // leaves none. False when the file could not be read.
    bool StoreNonElfProgramData(const QString &filePath);
    void ConfigTargetForProgramEndianess();
    // Logs the opened project's findings and, when the preference asks for it, lists them in the
    // warnings dialog. False when the user chose to edit or reload the project instead.
    bool CheckProjectDiagnostics();
    void OnProjectFileOpened(const QString &filePath) override;
    void OnProgramFileOpened(const QString &filePath) override;
    // Whether an open (of a project until its OnProjectLoad finished) is running.
    bool IsOpeningFile() const { return m_OpenDepth > 0 || m_ProjectOpenPending; }
    // The load address of raw binary files; all ones: not chosen (the dialog asks).
    U64 GetBinaryLoadAddress() const { return m_BinaryLoadAddress; }
    void SetBinaryLoadAddress(U64 address) { m_BinaryLoadAddress = address; }
    QString GetLastProgramFile() const { return m_LastProgramFile; }
    // Results of CreateProject.
    enum CREATE_PROJECT_RESULTS : I64
    {
        CREATE_PROJECT_REFUSED = -2, // a debug session runs: nothing was changed
        CREATE_PROJECT_STOPPED = -1, // made, but the user stopped in the diagnostics dialog
        CREATE_PROJECT_DONE = 0,
        CREATE_PROJECT_CANCELED = 2, // the user canceled a prompt: nothing was changed
    };
    // Builds a new project at `filePath` (empty: not saved yet) from command lines and runs
    // its OnProjectLoad. `params` are the core plug-in's (may be null).
    I64 CreateProject(const QString &filePath, const CORE_SCRIPT_FUNC_PARAS *params,
                      const QStringList &cmdLines, bool allowDialogs);

    // ---- Debug windows
    // The windows broadcasts go to: the main window first, then the debug windows in the
    // order they were added.
    const QList<CWindow *> &GetWindows() const { return m_Windows; }
    void AddWindow(CWindow *window);
    // True when the action belongs to no debug window, or its window has the focus, is the
    // window of `widget` or is the source window.
    bool IsActionApplicable(QWidget *widget, const QAction *action) const;

    // ---- Input (the main window filters every event of the application)
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Runs a key's command; true when the key was used.
    bool OnKeyPressed(QObject *source, QKeyEvent *event);
    bool OnEscapeKeyPressed();
    // True when a key goes to the focused widget and Qt's own shortcut handling, never to the
    // main window's dispatch: while a modal widget runs or the focus lies in a dialog.
    bool LeavesKeysToQt(QWidget *focus) const;
    // The dynamic property a debug window carries once it has been shown.
    static constexpr const char *WINDOW_SHOWN_PROPERTY = "telvoWindowShown";
    void OnContextMenuEvent(QContextMenuEvent *event);
    void OnDragEnter(QDragEnterEvent *event) override;
    void OnDragDrop(QDropEvent *event) override;
    // The focus moved between windows: the code windows' activation and the trace windows'
    // backtrace position follow it.
    void OnFocusChanged(QWidget *oldWidget, QWidget *newWidget) override;

    // ---- Start-up
    // What the main window opens when it is first shown: the first rule that applies.
    enum STARTUP_CHOICES : int
    {
        STARTUP_OPEN_ARGUMENT,       // the first argument names a project file
        STARTUP_OPEN_PROJECT_OPTION, // the project option and its file are the only arguments
        STARTUP_UPDATE_PROJECT,      // the project option names an existing file
        STARTUP_CREATE_PROJECT,      // the device or program-file option creates a project
        STARTUP_NEW_PROJECT_WIZARD,  // no recent project: a new project and the wizard
        STARTUP_OPEN_MOST_RECENT,    // the preference asks for the most recent project
        STARTUP_WELCOME_SCREEN,      // otherwise the user chooses
        STARTUP_NEW_PROJECT,         // no recent project, and the preference asks for no question
    };
    // Choices of the welcome screen.
    enum WELCOME_CHOICES : int
    {
        WELCOME_EMPTY_PROJECT = 0,
        WELCOME_NEW_PROJECT = 1,
        WELCOME_OPEN_PROJECT = 2,
        WELCOME_RECENT_PROJECT = 3,
    };
    // `arguments` without the program name.
    static STARTUP_CHOICES DecideStartup(const QStringList &arguments, const CMDLINE_OPTIONS &options,
                                         const QStringList &recentProjects, bool startWithMostRecent);
    // Takes the decision for this run and carries it out; each step it took is recorded
    // (GetStartupSteps): the commands as their names and arguments, other steps by name.
    void RunStartupDecision(const QStringList &arguments);
    QStringList GetStartupSteps() const { return m_StartupSteps; }
    // The recent projects, most recent first (kept by the recent-file menu).
    QStringList GetRecentProjects() const;

    // Updates an existing project file from the command-line options and opens it; false when
    // the options cannot be written into it.
    bool UpdateProjectFromCmdLine();
    // Creates a new project from the command-line options (a device, a program file or both)
    // and opens what they name; false when the options hold nothing to create it from.
    bool CreateProjectFromCmdLine();

    // ---- Recent-file lists and their File submenus (MainWindowMenus.cpp)
    // A use of a file (old path empty), or its rename from `oldPath`: the path goes to the top.
    void AddRecentProject(const QString &oldPath, const QString &newPath);
    void AddRecentProject(const QString &path) { AddRecentProject(QString(), path); }
    void AddRecentProgram(const QString &oldPath, const QString &newPath);
    void AddRecentProgram(const QString &path) { AddRecentProgram(QString(), path); }
    // Replace a list by the usable entries of `paths` and rebuild its submenu.
    void SetRecentProjects(const QStringList &paths);
    void SetRecentPrograms(const QStringList &paths);
    const QStringList &GetRecentProjectEntries() const { return m_RecentProjects; }
    const QStringList &GetRecentProgramEntries() const { return m_RecentPrograms; }
    void UpdateMenuRecentProjects();
    void UpdateMenuRecentPrograms();

    // ---- View and Window menus (MainWindowMenus.cpp)
    // The label of the View menu's separator at `separatorIndex` (0 for the first); empty
    // when it stays a plain line.
    static QString GetViewSectionName(int separatorIndex);
    void SetupMenuView();
    // The windows the Window menu lists: every debug window, open or closed (not the main
    // window, not the source window), under its display name; answers the number of windows in
    // the window list.
    int GetMenuWindows(QMap<QString, CWindow *> &windows) const;
    // The mnemonic of the View-menu entry named like the window; a null character when none.
    QChar GetWindowMnemonic(const QString &displayName) const;
    // A Window-menu entry: "&" doubled, the mnemonic marked, checkable, checked when focused.
    static QAction *CreateWindowMenuAction(QMenu *menu, const QString &displayName, QChar mnemonic,
                                           bool focused);

    // ---- File commands (MainWindowFileCommands.cpp)
    // Saves the project under `path` and follows the rename in the recent list and the title;
    // false (nothing renamed, reported) when it could not be written.
    bool SaveProjectToFile(const QString &path);
    // Answers of AskSaveModifiedProject.
    enum SAVE_PROMPT_RESULTS : int
    {
        SAVE_PROMPT_NOTHING_TO_SAVE = 0, // not modified, or the user chose not to save
        SAVE_PROMPT_SAVED = 1,
        SAVE_PROMPT_CANCELED = 2, // the user canceled, or the save failed
    };
    // Asks to save a modified project and saves it; a failed save answers canceled, so that
    // nothing that would lose the changes goes on.
    SAVE_PROMPT_RESULTS AskSaveModifiedProject();
    // AskSaveModifiedProject, then the source window's question for its documents with unsaved
    // changes (which closes them unless canceled); canceled when either was canceled or a save
    // failed (MainWindowDocumentCommands.cpp).
    SAVE_PROMPT_RESULTS AskSaveModifiedProjectAndDocuments();
    // Whether a debug session may start with the sources as they are: asked when a program
    // source was edited or saved since the program file was opened.
    bool ConfirmStartWithModifiedSources();
    // File.SaveAs, or with `copy` File.SaveCopyAs: the named document written under a new path.
    void RunSaveDocumentAs(int id, bool copy);
    // What File.Load asks of the next program-file open: download the file once it is open
    // (as data, without the session's download hooks) and, for a raw binary, where it goes.
    struct PROGRAM_LOAD_REQUEST
    {
        bool DownloadOnOpen = false;
        U64 BinaryLoadAddress = ~U64(0); // all ones: none given
    };
    const PROGRAM_LOAD_REQUEST &GetProgramLoadRequest() const { return m_ProgramLoadRequest; }
    // When the application becomes active again: the program file changed on disk since it was
    // opened asks whether to reload it. The answer, or -1 when nothing was asked.
    int CheckProgramFileModified();
    void ClearProgramLoadRequest() { m_ProgramLoadRequest = PROGRAM_LOAD_REQUEST(); }

    // ---- Title
    // What the title shows.
    struct WINDOW_TITLE_STATE
    {
        bool ProjectOpen = false;
        QString ProjectPath; // empty: the project has no file yet
        bool ProjectModified = false;
        bool Connected = false;
        QString ProgramPath; // empty: no program file is open
    };
    static QString BuildWindowTitle(const WINDOW_TITLE_STATE &state);
    void UpdateWindowTitle();

    // ---- Focus and window state
    // Moves the focus to the next (or previous) open debug window, in dock-area order.
    void FocusNextWindow(bool forward);
    // Keeps the window mode and geometry in the settings store, and applies them.
    void SaveWindowState();
    void RestoreWindowState(bool fullScreen, bool maximized, bool restoreGeometry);
    // Moves and shrinks the window into the desktop's available area (not when full screen,
    // maximized or minimised).
    void EnsureFullyVisible();
    // Where a frame (with `margins` around its client area) goes to lie inside `available`:
    // shrunk to fit, then moved in by the least amount.
    static QRect FitFrameIntoArea(const QRect &frame, const QSize &margins, const QRect &available);

    // ---- Quit
    void SetDeviceStopTimeoutMs(int timeoutMs) { m_DeviceStopTimeoutMs = timeoutMs; }
    // True once the window has accepted its close event: waits end and target accesses are
    // refused from then on. The flag itself is the script waits' closing flag.
    bool IsClosing() const;

    // ---- The project's user file (MainWindowUserFile.cpp)
    // Writes every window's lines, sorted by key, into the project's user file; false (and
    // message 80 in the log) when it cannot be written.
    bool SaveUserFile(const QString &projectPath);
    // Applies the project's user file to the windows (after the project script ran).
    void LoadUserFile(const QString &projectPath);
    // Adds the memory, register and watch windows the lines name that do not exist yet (at most
    // MAX_USER_FILE_WINDOWS of a kind), then hands every window its lines.
    void ConfigureWindowsFromUserFile(const CUserFile &file);
    enum : int
    {
        MAX_USER_FILE_WINDOWS = 16,
    };

    // ---- Project commands (MainWindowProjectCommands.cpp)
    // QLT search ranges the open project added (the device's list, which the next project
    // starts empty).
    int GetQLTSearchRangeCount() const;
    // Why the zone cannot be the running memory zone of the connected target; empty when it
    // can (also while no target is connected and its zones are unknown).
    QString CheckMemZoneRunning(const QString &zone) const;
    void SetSysVarFromCommand(int id, int varId);
    // Puts the project's relocation rules in place for the program about to open (the
    // previous program closed first, which drops the rules it was read with). Callers hold
    // ELF_ModelMutex.
    void ApplyProjectRelocations();
    // Logs each of the project's relocation rules that names nothing in the opened program.
    void ReportUnresolvedRelocations();

    // ---- Tool-bar commands (commands/ToolbarCommands.cpp)
    // The tool bar titled exactly `name` (one pair of enclosing quotes dropped); null when none.
    CToolBar *FindToolbar(const QString &name) const;
    // Once, after the debug windows exist: every tool bar 26 pixels high, menu buttons open at
    // once, and the Breakpoints tool bar filled.
    void InitToolbars();
    // The Breakpoints tool bar: set-dialog and clear-all of breakpoints, data breakpoints and
    // tracepoints, the breakpoint window's own actions (the form's entries stay when that
    // window is not built).
    void FillBreakpointsToolbar();
    // The View menu's Toolbars entries are checked for the tool bars that are not hidden.
    void UpdateToolbarChecks();

    // ---- Perspectives and layouts (MainWindowPerspective.cpp)
    // The arrangements the settings store keeps, each with its own layout.
    enum PERSPECTIVES : int
    {
        PERSPECTIVE_EDIT = 0,
        PERSPECTIVE_DEBUG = 1,
        PERSPECTIVE_NONE = 2, // before the first restore
    };
    enum : int
    {
        // The version of every saved dock, tool-bar and header layout; a layout saved by a
        // build with another version is ignored (and logged) instead of applied.
        LAYOUT_VERSION = 3,
    };
    int GetPerspective() const { return m_Perspective; }
    // Saves the current perspective's layout and puts the other one's in place.
    void SwitchPerspective(int perspective);
    // Writes the current perspective (window mode, dock and tool-bar layout, tool bars shown,
    // table headers) into the settings store.
    void SavePerspective();
    // Starts from the default layout and applies what the settings store keeps for the
    // perspective (nothing of a layout from another version).
    void RestorePerspective(int perspective);
    // The table headers of the current perspective, kept at first show.
    void RestoreTableHeaderStates();
    // The user file's layout lines: the dock and tool-bar arrangement and every table header's
    // state, each with LAYOUT_VERSION.
    QStringList GetLayoutUserLines() const;
    // Applies the layout lines of the user file; false when it has none of this version (a
    // layout of another version is logged and left alone).
    bool ApplyLayoutUserLines(const CUserFile &file);
    // Whether the file's window layout was saved by a build with another layout version.
    bool HasLayoutOfAnotherVersion(const CUserFile &file) const;
    // The per-table "TableHeader" lines of older user files, for the tables that got no header
    // state of this build from the file.
    void ReadTableHeaderUserLines(const CUserFile &file);
    // One "TableHeader" line per table header whose window is open (or that belongs to no
    // window), written beside the header states so that older builds keep their columns.
    QStringList GetTableHeaderUserLines() const;
    // After a layout change the windows did not hear of: every shown dock announces that it is
    // visible, every floating one that it floats.
    void AnnounceDockStates();

    // ---- Tool-bar lines of the user file
    // One line per tool bar that is shown.
    QStringList GetToolBarUserLines() const;
    // Offers every line to every tool bar and lays the tool bars out again when any took one:
    // docked ones in rows by their y, ordered by x, those without a line in the first row,
    // floating ones at their screen position. True when a line was taken.
    bool ApplyToolBarUserLines(const QStringList &lines);

    // Handlers of the form's actions (declared from the action list, so that the connections
    // made from the same list cannot name a handler that does not exist).
#ifndef Q_MOC_RUN
#define MAINWINDOW_DECLARE_HANDLER(handler, state) void handler();
    MAINWINDOW_ACTION_HANDLERS(MAINWINDOW_DECLARE_HANDLER)
#undef MAINWINDOW_DECLARE_HANDLER
#endif

    // ---- Showing windows by name (commands/WindowCommands.cpp)
    // The window a user's name denotes (one pair of enclosing quotes dropped; the whole name or
    // display name, never a part). Walks the window list in its order, then the other debug
    // windows below the main window: with `visibleOnly` the first visible match; without, the
    // first match that is not visible, else the first visible one. Null when none matches.
    CWindow *FindWindowByName(const QString &name, bool visibleOnly) const;
    // Shows a window's dock (announcing WindowOpened when it was hidden) and brings it to the
    // front of its tab stack; with `activate` it also gets the keyboard focus. Null: nothing.
    void ShowWindow(CWindow *window, bool activate);
    // Brings the first register window that lists the CPU register (probe index) to the front,
    // its row expanded to, scrolled to and selected; nothing when none lists it.
    void OnActionShowRegisterTriggered(int registerIndex);
    // The page of the probe's web server: an http address built from the host and port the
    // device keeps; invalid when the device has none or it is no plain http address.
    static QUrl GetProbeControlPanelUrl();

    // ---- Closing and docking windows (commands/WindowStateCommands.cpp)
    // The debug window that has the keyboard focus; null when the focus is in the main window's
    // own widgets or nowhere.
    CWindow *GetFocusedWindow() const;
    // Every window: the window list in its order, then the windows below the main window that it
    // does not hold.
    QList<CWindow *> GetAllWindows() const;
    // Hides a window's dock (announcing WindowClosed); with `moveFocus` a window that had the
    // focus hands it on first. Null, undocked or already hidden: nothing.
    void CloseWindow(CWindow *window, bool moveFocus);
    // Closes every window but the main and the source window; the focus is not moved.
    void CloseAllWindows();
    // When some window of the list floats, docks `window`'s dock and gives 0; otherwise nothing
    // and the number of windows in the list.
    int DockWindow(CWindow *window);

    // ---- Debug windows and their docks (MainWindowDebugWindows.cpp)
    // The window of a single-instance kind, or the first window of a multiple-instance kind;
    // null when the kind has none.
    CWindow *GetDebugWindow(DEBUG_WINDOW_KINDS kind) const;
    const QList<CDockWindow *> &GetDockWindows() const
    {
        return m_DockWindows;
    }
    const QHash<QAction *, CWindow *> &GetShowWindowActions() const
    {
        return m_ShowWindowActions;
    }
    const QList<CWindow *> &GetRegisterWindows() const
    {
        return m_RegisterWindows;
    }
    const QList<CWindow *> &GetMemoryWindows() const
    {
        return m_MemoryWindows;
    }
    const QList<CWindow *> &GetWatchWindows() const
    {
        return m_WatchWindows;
    }
    int GetCurMemoryWindow() const
    {
        return m_CurMemoryWindow;
    }
    int GetCurWatchWindow() const
    {
        return m_CurWatchWindow;
    }
    // Passes the language to every debug window.
    void SetSrcLanguage(ELF_SRC_LANG language) override;
    // Every value type that travels through queued signals between the threads and windows.
    static void RegisterMetaTypes();

    // ---- Action states (MainWindowActionStates.cpp)
    // One pass over the main window's commands, from the state of the target, the project and
    // the source documents: whether each may run as a command, whether its menu entry, button
    // and key are enabled, whether it is shown; then the Save and full-screen texts. Start and
    // Continue, which share F5, are never enabled or shown together. Changes nothing else.
    void UpdateActions() override;
    // The Start group (the connect tool button and its menu button, the Start entry and the
    // three connect-mode entries) and the Reset group (the Reset menu, its tool buttons and the
    // three reset-mode entries): both states of each; the tool button is let go.
    void EnableConnectControls(bool on);
    void EnableResetControls(bool on);
    // The Save entries name the active document; the full-screen entry says what it does.
    void UpdateActionTextFileSave();
    void UpdateActionTextWindowShowFullScreen();

    // ---- Selection routing (MainWindowSelectionRouting.cpp)
    // A selection in any window becomes the argument of the Show and Watch commands, so that
    // they act on what was selected last wherever it was; the action states follow.
    void OnSrcLocSelected(const CSrcLoc &location, int type) override;
    void OnSymbolSelected(U64 symId) override;
    void OnFuncSelected(ELF_SYM_HANDLE func) override;
    void OnInstSelected(U64 addr) override;
    // A backtrace position chosen in a trace window is recorded and announced to all windows.
    void OnBacktraceSelected(I64 stackPos) override;
    void OnBacktraceSelectionChanged(I64 stackPos) override;
    // Compares the backtrace mode (history available and a position selected) with the one
    // last announced and runs OnBacktraceModeChanged when it changed.
    void UpdateBacktraceMode();
    bool IsBacktraceModeActive() const
    {
        return m_BacktraceModeActive;
    }
    // After a stop: the disassembly window shows the PC when the PC has no source line or an
    // enabled breakpoint sits there off a line start; otherwise, with `activate`, the source
    // window becomes the active code window.
    void ShowPCInCodeWindows(U64 pc, bool activate);
    // Shows the disassembly window's dock (when hidden), updates it for `pc` and raises it;
    // nothing when the window is already visible.
    void ShowDisassemblyWindowAt(U64 pc);
    // The source or the disassembly window becomes the active one of the two; another
    // window changes nothing.
    void SetActiveCodeWindow(CWindow *window);
    // The focused memory (watched-data) window becomes the active one, and the only one of
    // its kind that hears the console's commands. A window of another kind leaves both as
    // they are, so that typing into the console keeps the last focused window active.
    void TrackActiveMemoryWindow(CWindow *window);
    void TrackActiveWatchWindow(CWindow *window);
    // The watched-data window the Watch and Edit commands address: the active one, else the
    // first; null when there is none.
    CWindow *GetActiveWatchWindow() const;
    // The window at an index of its kind's list; null outside the list.
    CWindow *GetRegisterWindow(int index) const;
    CWindow *GetMemoryWindow(int index) const;
    CWindow *GetWatchWindow(int index) const;
    // The symbol with that id as the first symbol window (in window-list order) that holds
    // it answers; null when none does.
    CSymbol *FindSymbolInWindows(U64 symId) const;

    // ---- Device events
    // Marks whether the program reached its start-up completion point in this session: the
    // device then allows memory accesses that need the finished start-up.
    // ---- Debug-session road (MainWindowSessionRoad.cpp)
    // Error codes of a download, as the probe library reports them at its end.
    enum DOWNLOAD_ERRORS : int
    {
        DOWNLOAD_ERROR_NONE = 0,
        DOWNLOAD_ERROR_UNSPECIFIED = -1,
        DOWNLOAD_ERROR_COMPARE = -2,
        DOWNLOAD_ERROR_PROGRAM = -3,
        DOWNLOAD_ERROR_VERIFY = -4,
    };
    // Runs a project-script event handler (SCRIPT_FUNC_IDS) when the script defines it: its
    // result; 0 when there is none; -1 while the project closes (nothing runs then).
    int ExecuteScriptFunction(int id);
    // The steps of a session. Each does nothing when the session is not in the state it needs.
    void ConnectTarget(CONNECT_MODES mode);
    // Hands the QEMU execution-log preference to the probe before it connects.
    void ApplyQemuTracePreference();
    void DisconnectTarget();
    void ResetTarget(RESET_MODES mode);
    void DownloadFile(const QString &path, const QString &zone, DOWNLOAD_MODES mode);
    void DownloadFileContent(const QString &path, const QString &zone, DOWNLOAD_MODES mode);
    void PerformInitialProgramOperation(RESET_MODES mode);
    // A halted target is reported to every listener as halted after a reset (no device job);
    // a running one is halted.
    void HaltOrReportHalted(U64 pc);
    void ResumeIfHalted();
    // 1 at the break-at symbol (or not connected), 0 when the run to it started, -1 when the
    // symbol has no address.
    int CheckBreakAtSymbolReached();
    // The two checks of every stop.
    void CheckRunToSymbolDone(U64 pc, HALT_REASONS reason);
    void CheckStartupComplete(U64 pc, HALT_REASONS reason);
    // Recompute the two start-up addresses (instruction-aligned; all ones: none) into their
    // system variables and answer them.
    U64 ResolveBreakAtSymbol(const QString &text);
    U64 ResolveStartupCompletionPoint(const QString &text);
    // Select a mode (0..2) and make its action the face of the tool button; false otherwise.
    bool OnSysVarConnectModeChanged(int id, I64 value);
    bool OnSysVarResetModeChanged(int id, I64 value);

    // ---- System-variable and preference reactions (MainWindowSysVarReactions.cpp)
    void OnSysVarChanged(int varId, I64 value) override;
    void SetPreference(int sysVarId, I64 value) override;
    // Each checks or applies one variable after it changed.
    void OnSysVarBreakAtThisSymbolChanged(int varId, I64 value);
    void OnSysVarStartupCompletionPointChanged(int varId, I64 value);
    void OnSysVarMemZoneRunningChanged(int varId, I64 value);
    void OnSysVarTracePortWidthChanged(int varId, I64 value);
    void OnSysVarTracePortDelayChanged(int varId, I64 value);
    void OnSysVarTraceTimestampsChanged(int varId, I64 value);
    void OnSysVarTraceSourceChanged(int varId, I64 value);
    void OnSysVarTraceMaxInstCntChanged(int varId, I64 value);
    void OnSysVarTraceCoreClockChanged(int varId, I64 value);
    // Offered for connection by name; OnSysVarChanged does not run them.
    void OnSysVarQLTEnabledChanged(int varId, I64 value);
    void OnSysVarTIFSpeedChanged(int varId, I64 value);
    void OnSysVarSWOConfigChanged(int varId, I64 value);
    // A clocked timestamp format with the trace buffer as source falls back to Instruction Count.
    void CheckTimestampFormatForTraceSource();
    void OnPreferenceTimestampFormatChanged(int varId, I64 value);
    // SetPreference on the main window, then SetPreference and Repaint on every other window.
    void ApplyUserPreference(int sysVarId, I64 value);
    // The font table to every debug window (Edit.Font).
    void ApplyFontsToDebugWindows();
    // Whether the road is connecting (a second start posts nothing then).
    bool IsConnecting() const
    {
        return m_Connecting;
    }
    // Whether the initial program operation has stopped the target or let it run: what the
    // device's early-access gate and the script waits follow.
    void SetInitialProgramOpComplete(bool complete);
    // Marks the program as past its start-up completion point in this session.
    void SetStartupComplete(bool complete);

    // ---- Start-up points, after-halt notifications, session dialogs (MainWindowStartupPoints.cpp)
    void SetStartupBreakpointsIfRequired();

    // ---- Session reactions (MainWindowSessionReactions.cpp)
    // After a stop: the core plug-in's description of the exception the target stopped in,
    // shown once the stop has reached every window; nothing when the plug-in has none, the
    // preference disables the dialog or the user muted it for this session.
    void ShowTargetExceptionDialogIfRequired();
    // Shows the one exception dialog, non-modally, filled from `info` (a record whose Valid is
    // 0 is not shown), under the same conditions.
    void ShowTargetException(const TARGET_EXCEPTION_INFO &info);
    // A new session: the exception dialog and the background-access question ask again.
    void ResetSessionQuestions();
    // After a reset: a "do not show again" on the exception dialog holds until here.
    void UnmuteTargetExceptionDialog();
    // The running memory zone, chosen while the device's zones were unknown, against the
    // connected device's zones: a zone it does not have is reported and dropped.
    void CheckMemZoneRunningAfterConnect();
    // The device changed (its index from `oldValue` to `newValue`): the register windows read
    // their description files again.
    void ReloadDeviceRegisterFiles(int oldValue, int newValue);
    void OnDeviceIndexChanged(int newIndex);
    // A debug snapshot's target state is loaded: without a connection its code goes into the
    // analysis; the next execution-state report announces DebugSnapshotLoaded.
    void OnSnapshotTargetStateLoaded();
    // Emits DebugSnapshotLoaded now when it is pending (a load without a connection).
    void AnnounceSnapshotLoaded();
    // Dock tab bars: movable, titles never elided, and a tab the user dragged keeps its place.
    void UpdateTabBars();
    static int ShowDownloadFailedDialog(QWidget *parent, int errorCode);
    // The text of a download error code of the probe library.
    static QString GetDownloadErrorText(int errorCode);
    bool AskDownloadAfterOpen();
    int UpdateSimpleTrace(bool stopOnly);
    void RefreshDataViews();
    void UpdateActionDebugHaltResume();
    void NotifyCorePluginAfterTargetHalt();
    void NotifyScriptsAndPluginsAfterTargetHalt();
    // Starts the halt follow-up for the halt just reported; it runs only when no resume was
    // posted and no other halt came in between.
    void ArmTargetHaltedFollowUp();
    // Runs `show` once the device-event fan-out that asked for it has ended: a modal dialog
    // inside the fan-out would run a nested loop in which newer events overtake the windows
    // that have not yet seen the current one.
    void PostSessionDialog(std::function<void()> show);

    // ---- Background memory access (MainWindowBackgroundAccess.cpp)
    // Whether an open debug window reads memory while the program runs.
    bool IsBackgrMemAccRequired() const override;
    // Whether an OS-awareness plug-in (script or native) is loaded.
    bool IsOSPluginActive() const;
    // Connected, running, a window needs background access and the probe cannot give it.
    bool NeedsBMAQuestion() const;
    // Asks whether the probe may halt the CPU briefly for memory accesses while the program
    // runs (only on such a probe, and only while the variable was not chosen): 1 yes, 0 no, 2
    // not asked or not answered. The answer is set as Edit.SysVar sets it, and kept in the
    // project when the user asks not to be asked again.
    int AskBMAEmulation();
    static QString GetBMAQuestionTitle();

    // ---- Plug-in events (MainWindowPluginEvents.cpp)
    // Sets up the core support plug-in for a core id (the interactive flag lets the host ask
    // the user for a library it cannot find) and broadcasts the outcome: PluginLoaded,
    // PluginReconfigured, or PluginUnloaded for a failure. The host's CORE_SETUP_* result.
    int InitCorePlugin(int coreId, bool interactive);
    // Reconfigures the loaded core plug-in for the current settings (byte order, register
    // names, pseudo instructions); PluginReconfigured when it was, and the actions follow in
    // every case. The host's CORE_RECONFIGURE_* result.
    int ReconfigureCorePlugin();
    void OnPluginLoaded(const QString &filePath, int type) override;
    void OnPluginUnloaded(const QString &filePath, int type) override;
    void OnPluginReconfigured(const QString &filePath, int type) override;
    // A script plug-in of a PLUGIN_SCRIPT_KINDS kind was loaded: runs its "init" and refreshes
    // what depends on it.
    void OnJavaScriptLoaded(const QString &filePath, int scriptKind);

    // ---- Find commands (commands/FindCommands.cpp)
    // The search text of a Find action: its argument, else the focused window's selection,
    // else its word under the cursor; a text taken from the window becomes the argument, so
    // that the console echoes it.
    QString GetActionTextArg(int actionId);

    // ---- Device events (MainWindowDeviceEvents.cpp)
    void OnDeviceJobProcessed(DEVICE_JOB *job) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceConnectFailed(CONNECT_MODES mode) override;
    void OnDeviceConnectCanceled(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceDisconnectFailed() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceResetFailed(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceEndDownloadDone(const char *filePath, DOWNLOAD_MODES mode) override;
    void OnDeviceEndDownloadFailed(const char *filePath, DOWNLOAD_MODES mode, int errorCode) override;
    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) override;
    void OnDeviceConfigParamChanged(int paramId, int value) override;
    void OnDeviceConnectionLost() override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;
    // The device's log lines reach the log through the slot of the same name.
    void OnDeviceLogMsg(const char *msg, MSG_FLAGS flags) override;
    void OnDeviceSetStatusMsg(const char *msg) override;
    void OnDeviceSetProgressMsg(const char *msg) override;
    void OnDeviceStartProgress(int minimum, int maximum) override;
    void OnDeviceEndProgress() override;
    void OnDeviceSetProgressValue(int value) override;
    void OnStartupComplete(U64 pc) override;
    void OnRunToSymbolDone(U64 pc) override;
    void UpdateConnectionInfo();
    // What a disconnect completion does next (a close or a project open waits for it).
    enum AFTER_DISCONNECT_ACTIONS : int
    {
        AFTER_DISCONNECT_NOTHING = 0,
        AFTER_DISCONNECT_OPEN_PROJECT = 2,
        AFTER_DISCONNECT_CLOSE = 3,
    };
    void SetAfterDisconnectAction(int action, const QString &projectPath = QString());
    int GetAfterDisconnectAction() const
    {
        return m_AfterDisconnectAction;
    }
    // The resume mode of the last resume report.
    int GetLastResumeMode() const
    {
        return m_LastResumeMode;
    }

signals:
    // The window was shown for the first time and is ready: emitted once.
    void InitComplete();
    // The window accepted its close: the program ends, whatever other windows (floating docks,
    // tool windows) are still shown.
    void CloseAccepted();
    // Broadcasts to every window (connected by ConnectWindow).
    void WindowOpened(CWindow *window);
    void WindowClosed(CWindow *window);
    void ProgramFileOpened(QString filePath);
    void ProgramFileAboutToDownload(QString filePath);
    void ProgramFileDownloaded(QString filePath);
    void PluginLoaded(QString filePath, int type);
    void PluginUnloaded(QString filePath, int type);
    void PluginReconfigured(QString filePath, int type);
    void SysVarEdited(int varId, I64 value);
    void DebugSnapshotLoaded();
    void UserPreferenceEdited(int sysVarId, I64 value);
    void StartupComplete(U64 pc);
    void RunToSymbolDone(U64 pc);
    void InstCacheUpdated();
    // A handler that is not built yet ran (its name); the call reports "Command not available.".
    void PendingHandlerRun(const QString &handler);

public slots:
    // The backtrace mode changed: every window repaints.
    void OnBacktraceModeChanged(bool isActive);
    // A recent-project entry: opens its stored path.
    void OnActionFileOpenRecentProjectTriggered();
    // The new-project wizard finished: a new project from its lines. `params` points to the
    // wizard's CORE_SCRIPT_FUNC_PARAS, valid only during the call (connect directly).
    void OnProjectWizardFinished(void *params, const QStringList &projectCmds);
    // The View submenus: attach them once; refill them before they show (the number of windows
    // in the kind's list, open or not; 0 without the submenu).
    void SetupMenuViewMemory();
    void SetupMenuViewRegisters();
    void SetupMenuViewWatchedData();
    int UpdateMenuViewMemory();
    int UpdateMenuViewRegisters();
    int UpdateMenuViewWatchedData();
    // Rebuilds the Window menu before it shows; each group does nothing for a null menu.
    void UpdateWindowMenu();
    void AddLayoutGroupToWindowMenu(QMenu *menu);
    void AddWindowGroupToWindowMenu(QMenu *menu);
    void AddDocLayoutGroupToWindowMenu(QMenu *menu);
    void AddDocGroupToWindowMenu(QMenu *menu);
    // A window entry of the Window menu: shows and focuses that window.
    void OnWindowMenuActionTriggered();

    // The device's log lines, delivered on the GUI thread.
    void OnDeviceLogMsg(const QString &sMsg, MSG_FLAGS Flags);

    // Adds one window of a multiple-instance kind in a hidden dock of the right area; null
    // when it could not be made.
    CWindow *AddRegisterWindow();
    CWindow *AddMemoryWindow();
    CWindow *AddWatchWindow();
    // Removes a closed window of the kind; the last window of a kind stays.
    void RemoveRegisterWindow(CWindow *window);
    void RemoveMemoryWindow(CWindow *window);
    void RemoveWatchWindow(CWindow *window);
    // A closed register, memory or watched-data window is removed.
    void OnWindowClosed(CWindow *window) override;

private slots:
    void OnAppAboutToQuit();
    // Notifications of the windows and the project (MainWindowWiring.cpp).
    void OnWindowStatusTextChanged();
    void OnWindowFloatingStateChanged();
    void OnFileExported(const QString &filePath);
    // The file finder's rules changed (root and search paths, file aliases, path substitutes):
    // the source-files rows and the source window's missing documents are resolved again.
    void OnFilePathResolutionSettingsChanged();
    // The file finder found a source file at another path than the program names.
    void OnSrcFileLocated(const QString &origPath, const QString &resolvedPath);
    // The finder's counts of source paths resolved and not found changed: logged.
    void OnFilePathResolutionStatsChanged();
    void OnCallStackChanged();
    void OnDocStateChanged(U32 fileNo, bool hasUnsavedChanges);
    void OnProjectModifiedChanged(bool modified);
    void OnProjectAboutToClose(const QString &filePath);
    // Empties what a project added to process-wide lists: the QLT search ranges, the core
    // plug-in path.
    void OnProjectClosedClearTargetLists();
    void OnUserPreferenceChanged(int sysVarId, I64 value);
    // Runs once, shortly after the first paint: the start-up decision.
    void OnWindowShown();
    // 100 ms after the last paint or window-state change: applies a changed mode, else saves it.
    void OnWindowStateUpdateTimeout();
    void OnScreenCountChanged();

protected:
    // Plug-in events: the instruction caches analysed afresh, and the RTOS window's titles.
    void RebuildInstCaches();
    void RefreshRtosWindow();
    // Project.SetOSPlugin with an OS-awareness script: resolved as the project's files are, it
    // takes the place of the script or library loaded before.
    void LoadOSPluginScript(const QString &given);
    // Opens the quick-find popup of a QUICK_FIND_MODES mode with the search text of `actionId`.
    void OpenQuickFind(int actionId, int mode);
    // Closing asks to save a modified project; a cancel or a failed save keeps the window.
    void closeEvent(QCloseEvent *event) override;

private:
    void SetupWindow();
    void SetupResetButton();
    void SetupConnectButton();
    void SetupStatusBar();
    void RegisterShortcutActions();
    void SetupMenus();
    void ConnectFormActions();
    void ConnectFormAction(QAction *action, void (CMainWindow::*handler)(), FORM_CONNECTIONS connection);
    // The panel of a drop-down menu in the Debug tool bar: a main button and a menu button.
    QToolButton *AddMenuPanel(QMenu *menu, QAction *before, const char *panelName, const char *buttonName);
    void RunPendingHandler(const char *handler);
    // Toolbar.Show (`show`) or Toolbar.Close on the call's name.
    void RunToolbarCommand(int id, bool show);
    // A Toolbars entry of the View menu runs Toolbar.Show or Toolbar.Close on its own title.
    void RunToolbarMenuEntry(QAction *entry);
    void SetDefaultLayout();
    // Docks the windows where their user-file lines place them (area, column, row, tab stack,
    // size, floating position); false when no line placed any (MainWindowDockLayout.cpp).
    bool ApplyDockLayoutFromWindowLines();
    int m_Perspective = PERSPECTIVE_NONE;
    // The dock and tool-bar arrangement of each window mode, as last read or captured.
    QByteArray m_WindowState;
    QByteArray m_WindowStateMaximized;
    QByteArray m_WindowStateFullScreen;
    // The id of the first row with this key that a key press of `focus` may run: linked,
    // command enabled and applicable; -1 when none.
    int FindKeyAction(const QKeySequence &keys, QWidget *focus) const;
    CWindow *FindSourceWindow() const;
    CWindow *FindDisassemblyWindow() const;
    // The menu buttons beside the connect and reset tool buttons.
    QToolButton *ConnectMenuButton() const;
    QToolButton *ResetMenuButton() const;
    bool m_BacktraceModeActive = false; // the backtrace mode last announced

    MainWindowForm m_Form;
    QToolButton *m_ButtonConnect = nullptr; // owned by the Debug tool bar
    QToolButton *m_ButtonReset = nullptr;   // owned by the Debug tool bar
    QStringList m_OpenFileCalls;
    // ---- Opening files (MainWindowOpenFiles.cpp)
    int OpenFileNow(const QString &filePath);
    // The document route: the source window, or the question for a name without extension.
    int OpenDocument(const QString &filePath);
    // Opens a file as a text document of the source window, without asking what it is.
    int OpenSourceDocument(const QString &filePath);
    // Whether this call is the running project script's own File.Open, which runs inside the
    // project's open instead of after it.
    bool IsOwnScriptOpen() const;
    void RunQueuedOpens();
    // The program file is announced now, or after OnProjectLoad when the script opened it.
    void AnnounceProgramFile(const QString &filePath);
    QStringList m_QueuedOpens;          // paths waiting for the running open, oldest first
    int m_OpenDepth = 0;                // OpenFile calls on the stack
    bool m_ReplayingQueuedOpen = false; // RunQueuedOpens runs a request recorded before
    bool m_ProjectOpenPending = false;  // from OpenProjectAsync until OnProjectFileOpened ended
    bool m_InOnProjectLoad = false;     // the project script's OnProjectLoad runs
    bool m_ProgramOpenDeferred = false; // opened inside OnProjectLoad: announced after it
    // Announced inside OnProjectLoad already, before a snapshot restore: not again after it.
    bool m_ProgramAnnouncedInLoad = false;
    bool m_ProgramOpenFailed = false;  // the last program-file open failed: nothing announced
    U64 m_BinaryLoadAddress = ~U64(0); // all ones: not chosen yet
    I64 m_OpenStartMs = 0;             // when the last program-file open began
    QString m_LastProgramFile;         // the program file announced last
    // Runs a command for the start-up decision and records it.
    void RunStartupCommand(int id, const QString &argument = QString());
    // The welcome screen; its choice and, for a recent project, the path.
    int ShowWelcomeScreen(QString &recentPath);

    QStringList m_StartupSteps;
    QTimer *m_WindowShownTimer = nullptr; // single shot, started by the first paint
    bool m_FirstPaintSeen = false;
    QList<CWindow *> m_Windows; // the main window first; debug windows are Qt children

    // Withdraws the device's withdrawable jobs, lets the others run and ends the device
    // thread, waiting at most m_DeviceStopTimeoutMs; false when the thread still runs.
    bool StopDeviceThread();
    void RestoreDebugPerspective();
    // The debug windows the focus cycles through, in dock-area order.
    QList<CWindow *> GetFocusCycle(bool forward) const;
    // The window a command names; records "Unknown window" with the quoted name when none.
    CWindow *FindNamedWindowOrFail(int id, const QString &name, bool visibleOnly) const;
    // Runs a window operation on the window the command's one argument names.
    void ApplyToNamedWindow(int id, void (CWindow::*operation)());
    // Window.Add, Insert, Remove: the named table window whose items commands may change and a
    // non-empty item text (arguments 1 and 2), else the call's error is recorded and null.
    CModelViewWindow *FindItemWindowOrFail(int id, const QStringList &arguments) const;

    QTimer *m_WindowStateUpdateTimer = nullptr; // single shot, started by paints and state changes
    QTimer *m_TargetHaltedTimer = nullptr;      // single shot; the session's halt follow-up
    U64 m_TargetHaltedSeq = 0;                  // the device's run-state number it was armed at
    // Repeating only while the target runs on the user's Go: a window may start to need background
    // memory access meanwhile, which asks the background-access question. Halted, the online
    // state follows the run-state, connection and backtrace changes instead (UpdateOnlineState).
    QTimer *m_OnlinePeriodicUpdateTimer = nullptr;
    bool m_FullScreen = false; // the window mode restored at start-up
    bool m_Maximized = false;
    bool m_WindowStateChanged = false; // consumed by OnWindowStateUpdateTimeout
    int m_DeviceStopTimeoutMs = DEVICE_STOP_TIMEOUT_MS;
    // ---- Debug windows (MainWindowDebugWindows.cpp, MainWindowWiring.cpp)
    void CreateDebugWindows();
    // Puts a made window into its form dock, hidden, named after the window.
    void DockDebugWindow(CWindow *window, CDockWindow *dock, QAction *showAction);
    CWindow *AddMultiWindow(DEBUG_WINDOW_KINDS kind, QList<CWindow *> &list);
    // Window.Show's kind names: the first window of the kind that is not open, else a new one.
    CWindow *GetClosedOrNewWindow(DEBUG_WINDOW_KINDS kind);
    void RemoveMultiWindow(DEBUG_WINDOW_KINDS kind, QList<CWindow *> &list, int *current, CWindow *window);
    // The docks that share an area become one tab stack, in table order.
    void TabifyFormDocks();
    // The docks shown at the first start: the first register and memory windows, the
    // console and the functions window.
    void ShowDefaultDocks();
    // At the first showing: a style that draws no separator between docks gets a thin line.
    void SetDockSeparatorStyle();
    // The constructor's wiring: the project, the console's command listeners, the device.
    void ConnectSignals();
    // The first-show wiring of every window with the main window and with each other; ends
    // with InitComplete().
    void ConnectAllWindows();
    // One window with the main window, the project and its dock, then its selections.
    void ConnectWindow(CWindow *window);
    void ConnectWindowBroadcasts(CWindow *window);
    // The selection signals of `window` to every window, and every window's to `window`.
    void ConnectWindowSelection(CWindow *window);
    static void ConnectSelection(CWindow *sender, CWindow *receiver);

    QHash<int, CWindow *> m_DebugWindows;            // by DEBUG_WINDOW_KINDS; owned by their docks
    QList<CDockWindow *> m_DockWindows;              // the form's docks, then those of added windows
    QHash<QAction *, CWindow *> m_ShowWindowActions; // View-menu action to its window (may be null)
    QList<CWindow *> m_RegisterWindows;              // in creation order; never empty once made
    QList<CWindow *> m_MemoryWindows;
    QList<CWindow *> m_WatchWindows;
    int m_CurMemoryWindow = 0; // index the Show commands use; checked against the list length
    int m_CurWatchWindow = 0;
    bool m_AllWindowsConnected = false; // ConnectAllWindows ran
    // ---- Menus built at run time (MainWindowMenus.cpp)
    void SaveRecentLists() const;
    // A recent-file submenu: one entry per path, its data the path, triggering `open`.
    void FillRecentMenu(QMenu *menu, const QStringList &paths, void (CMainWindow::*open)());
    // The recent lists of the last run, and the File commands' states following the project.
    void SetupFileMenus();
    // Fills a View submenu: its new-window entry, then one entry per open window of `list`.
    int UpdateMenuViewWindows(QAction *showAction, QAction *newWindowAction, const QList<CWindow *> &list);
    void SetupMenuViewWindows(QAction *showAction, int (CMainWindow::*update)());
    QStringList m_RecentProjects; // most recent first; usable entries only
    QStringList m_RecentPrograms;
    // ---- File commands (MainWindowFileCommands.cpp)
    bool m_CheckingProgramFile = false; // the reload question is open: no second check
    PROGRAM_LOAD_REQUEST m_ProgramLoadRequest;
    CDeviceEventWorker *m_DeviceEventWorker = nullptr; // owned by the main window
    // Entries of the device's QLT search-range list; written only here on the GUI thread, the
    // device reads the count it was last sent.
    int m_QLTRangeCount = 0;
    // Symbol relocation rules of the open project, as given (selector, offset); GUI thread only.
    // They belong to the project: every program it opens is read with them, and the next
    // project starts without them.
    QList<QPair<QByteArray, I64>> m_ProjectRelocations;
    // The session-save flags the user had before the open project changed them, and the value
    // the project set; the user's come back when the project closes. GUI thread only.
    std::optional<QPair<U64, U64>> m_ProjectSessionSaveFlags;

    // ---- Session road state (GUI thread only)
    // Serial numbers [Start, End) of the jobs a replacement handler posted while their reports
    // were switched off: a report of one of them that arrives later is dropped, so that the
    // road sees one completion per step.
    struct REPLACED_JOBS
    {
        U64 Start = 0;
        U64 End = 0;
        bool Holds(U64 serial) const { return serial >= Start && serial < End; }
    };
    // Runs a replacement handler with the reports of `types` switched off meanwhile.
    int RunReplacementHandler(int scriptId, std::initializer_list<int> types);
    bool IsLateReplacedJob(const DEVICE_JOB *job) const;
    // After a failed download the road stops with the target halted.
    void StopRoadAfterFailedDownload(DOWNLOAD_MODES mode);
    // The download's ending: the session's, a reload's or a data download's.
    void OnDownloadDone(DOWNLOAD_MODES mode);
    void OnDownloadDone(DOWNLOAD_MODES mode, const QString &text);
    // The session road after the probe's reset that follows a session download; started when
    // that reset's job has ended, never by waiting for it.
    void ContinueAfterSessionDownload();
    void OnDownloadResetWatchTimeout();
    void OnDownloadFailed(DOWNLOAD_MODES mode, int error);
    void OnTargetHaltedAndTOElapsed();
    void OnOnlinePeriodicUpdateTimerTimeout();
    // The Halt/Continue entries, the backtrace mode and the background-access question for the
    // target's state now; starts or stops the running-only timer. Called at each run-state or
    // connection change.
    void UpdateOnlineState();
    void SetSessionStatus(int msgId);
    void SetBusyIndication(bool on);
    QHash<int, REPLACED_JOBS> m_ReplacedJobs; // by job type
    bool m_Connecting = false;                // ConnectTarget ran; no completion, failure or cancel yet
    bool m_DownloadRunning = false;           // a content download waits for its end-of-download report
    bool m_DownloadWriteFailed = false;       // a write of the running content download failed
    U64 m_DownloadWriteSerial = ~U64(0);      // the running content download's write job
    // Whether the reset after a session download still runs (set while it does), and the
    // timer that asks, repeating meanwhile (made at the first such reset).
    std::function<bool()> m_DownloadResetRuns;
    QTimer *m_DownloadResetWatch = nullptr;
    int m_LastResumeMode = 0;
    int m_AfterDisconnectAction = AFTER_DISCONNECT_NOTHING;
    QString m_AfterDisconnectProject;
    bool m_SessionDialogPending = false; // a posted session dialog has not run yet
    bool m_BMAQuestionPutOff = false;    // closed unanswered: not asked again until the next connection
    bool m_SnapshotStateLoaded = false;  // consumed by the next execution-state report
    int m_DeviceIndex = -1;              // the device index last reported; -1 none yet
    // Dock tab dragging (MainWindowTabBars.cpp): the tab pressed, where it was and where it is
    // now; a release after a move re-orders the docks TAB_BAR_UPDATE_DELAY_MS later.
    QPointer<QDockWidget> m_ClickedDockWidget;
    int m_TabMoveFrom = 0;
    int m_TabMoveTo = 0;
    QTimer *m_TabBarUpdateTimer = nullptr;
    void OnTabBarClicked(QTabBar *tabBar, const QPoint &pos);
    void OnTabMoved(int from, int to);
    void StartTabBarUpdate();
};
