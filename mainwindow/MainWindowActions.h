/*
 * Supplies two X-macro lists that expand to nothing until other code passes in a row macro, which
 * also gives the bare words ECHO, PLAIN, NONE, BUILT and PENDING their meaning. The first list has
 * a row per action, the second a row per handler, because actions can share one: three Attach and
 * Download actions all name OnActionDebugStartTriggered. An action with a new handler therefore
 * needs a row in both lists. PENDING must become BUILT when a handler gets its own body, or it is
 * defined twice. Rows are joined by trailing backslashes, so a // comment inside a list would
 * swallow the rows after it.
 */
#pragma once

// The main window's command actions as one list, the source of the form's action members,
// of the main window's handler declarations and of the connections between them. Keeping
// all three in one list makes a misspelled handler a compile error.
//
// X(member, handler, connection, text, icon, flags):
//  - member: the QAction member of MainWindowForm and the action's object name;
//  - handler: the CMainWindow member its triggered() runs;
//  - connection: ECHO (through CWindow::ConnectAction, so the console echoes the command
//    around the handler), PLAIN (a plain connection: no echo) or NONE (connected elsewhere:
//    the register, memory and watched-data entries open sub-menus);
//  - text: the action's text with its "&" mnemonic;
//  - icon: a file of the icon resources, empty for none;
//  - flags: FORM_ACTION_FLAGS.

enum FORM_ACTION_FLAGS : unsigned
{
    // Each flag is one bit of its own, so a row joins them with | and a plain 0 means none of
    // them. The OR of two flags is an unsigned value and no longer a FORM_ACTION_FLAGS, so code
    // that takes a row's flags must accept an unsigned or cast. A disabled action cannot be chosen
    // from a menu, a toolbar or by its shortcut until something enables it. Stop, Continue, Halt
    // and the step commands carry this bit, while the actions that start a session, such as
    // actionDebugDownloadReset, do not.
    FORM_ACTION_DISABLED = 0x01,
    // Only actionShowSource carries this bit, together with the one above: 0x01 | 0x02 gives 0x03.
    // Qt leaves a hidden action out of a menu altogether, where a merely disabled one stays in it
    // greyed out. Visibility and the enabled state are set separately, so code that wants to offer
    // this action has to lift both; showing it alone leaves an entry that cannot be chosen.
    FORM_ACTION_HIDDEN = 0x02,
    // Qt flips the check mark of a checkable action before it emits triggered(), so a handler that
    // asks the action finds the new state and not the one before the click. Setting the mark from
    // code emits toggled() but not triggered(), which lets a menu entry be brought in line with
    // its toolbar without running the handler. The rows that carry this bit are the toolbar ones,
    // and each of them also sets the next bit, giving 0x04 | 0x08 = 0x0C, even where its icon is
    // empty.
    FORM_ACTION_CHECKABLE = 0x04,
    // This concerns menus only, so the same action can still show its icon on a toolbar. It is set
    // per action and not per picture: actionFileSaveProjAs and actionFileSave both name
    // disk-black.png, but only the first drops it in menus. Some rows, such as actionUtilSleep,
    // set the bit with an empty icon; there it has nothing to suppress and would start to matter
    // once the row is given an icon file.
    FORM_ACTION_NO_MENU_ICON = 0x08,        // the icon is not drawn in menus
    // Needed where the window with the focus decides what the command applies to, as for
    // actionEditCopy and actionEditSelectAll. Qt matches such a shortcut only while the widget
    // that holds the action, or a child of it, has the focus, so the action must be added to that
    // widget for its key to work. It combines with the state bits: actionDebugRunTo has 0x10 |
    // 0x01 = 0x11, a shortcut limited to its window on an action that is also disabled.
    FORM_ACTION_CTX_WIDGET_CHILDREN = 0x10, // shortcut only inside the focused window
    // An alternative to the bit above and not an addition to it: a Qt action holds a single
    // shortcut context, and no row sets both. A row with neither bit asks for no special context,
    // and Qt's own default is the window the action belongs to. The bit is used by one unbroken
    // run of rows, from actionSetDevice to actionSetQLT. A key given to one of these must be
    // unique across all windows, since Qt runs neither action when two active shortcuts share a
    // key.
    FORM_ACTION_CTX_APPLICATION = 0x20,     // shortcut in every window of the application
    // By default Qt guesses an action's menu role from its text, and on macOS it moves entries
    // that look like preferences, about or quit commands into the application menu. "Preferences"
    // is one of the words it looks for. With this bit the entry stays in the menu it was added to,
    // whatever its text says. Without it, a change of an action's text can also change the place
    // where macOS shows it, so keep that in mind when rewording a row.
    FORM_ACTION_NO_MENU_ROLE = 0x40,        // never moved into a platform application menu
    // Set on the four folder actions and on the five export actions whose member ends in Dlg. Each
    // of those export actions has a partner without the bit and with a handler of its own:
    // actionExportDasmDlg runs OnActionExportDasmDialogTriggered, actionExportDasm runs
    // OnActionExportDasmTriggered. The two partners have the same text, here "&Disassembly...", so
    // tell them apart by member name and never by text. The bit does not touch the connection:
    // these rows are still ECHO. It is the highest bit in use, so a new flag would take 0x100.
    FORM_ACTION_NO_ROW = 0x80,              // opens a dialog of its own; no user-action row
};

// clang-format off
#define MAINWINDOW_FORM_ACTIONS(X) \
    /* member, slot, connection, text, icon, flags */ \
    X(actionFileOpen, OnActionFileOpenTriggered, ECHO, "&Open...", "folder-open-document-text.png", 0) \
    X(actionFileOpenProjectInEditor, OnActionFileOpenProjectInEditorTriggered, ECHO, "Edit Project File", "document--pencil.png", 0) \
    X(actionFileSaveProjAs, OnActionFileSaveProjAsTriggered, ECHO, "Save &Project as...", "disk-black.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionFileSave, OnActionFileSaveTriggered, ECHO, "&Save", "disk-black.png", 0) \
    X(actionFileSaveAs, OnActionFileSaveAsTriggered, ECHO, "&Save As", "disk-black.png", 0) \
    X(actionFileSaveCopyAs, OnActionFileSaveCopyAsTriggered, ECHO, "&Save Copy As", "disk-black.png", 0) \
    X(actionFileSaveAll, OnActionFileSaveAllTriggered, ECHO, "Save &all", "disks-black.png", 0) \
    X(actionFileExit, OnActionFileExitTriggered, ECHO, "E&xit", "door-open-out.png", 0) \
    X(actionFileNewProject, OnActionFileNewProjectTriggered, ECHO, "&Project", "documents-stack-new.png", 0) \
    X(actionFileNewProjectWizard, OnActionFileNewProjectWizardTriggered, ECHO, "New Project &Wizard...", "wand.png", 0) \
    X(actionFileOpenProjectFolder, OnActionFileOpenProjectFolderTriggered, ECHO, "Project Folder", "", FORM_ACTION_NO_ROW) \
    X(actionFileOpenProgramFolder, OnActionFileOpenProgramFolderTriggered, ECHO, "Application Folder", "", FORM_ACTION_NO_ROW) \
    X(actionFileOpenSrcFolder, OnActionFileOpenSrcFolderTriggered, ECHO, "Source Folder", "", FORM_ACTION_NO_ROW) \
    X(actionFileOpenTelvoFolder, OnActionFileOpenTelvoFolderTriggered, ECHO, "Telvo Folder", "", FORM_ACTION_NO_ROW) \
    X(actionExportCodeProfileDlg, OnActionExportCodeProfileDialogTriggered, ECHO, "&Code Profile...", "", FORM_ACTION_NO_ROW) \
    X(actionExportDasmDlg, OnActionExportDasmDialogTriggered, ECHO, "&Disassembly...", "", FORM_ACTION_NO_ROW) \
    X(actionExportTraceDlg, OnActionExportTraceDialogTriggered, ECHO, "&Instruction Trace...", "", FORM_ACTION_NO_ROW) \
    X(actionExportPowerGraphsDlg, OnActionExportPowerGraphsDialogTriggered, ECHO, "&Power Graphs...", "", FORM_ACTION_NO_ROW) \
    X(actionExportDataGraphsDlg, OnActionExportDataGraphsDialogTriggered, ECHO, "&Data Graphs...", "", FORM_ACTION_NO_ROW) \
    X(actionWindowShowBreakpoints, OnActionViewWindowTriggered, PLAIN, "&Break && Tracepoints", "window-breakpoints.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowCallStack, OnActionViewWindowTriggered, PLAIN, "Call Stac&k", "window-call-stack.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowDisassembly, OnActionViewWindowTriggered, PLAIN, "&Disassembly", "window-disassembly.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowGlobalData, OnActionViewWindowTriggered, PLAIN, "&Global Data", "window-global-data.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowLocalData, OnActionViewWindowTriggered, PLAIN, "&Local Data", "window-local-data.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowMemory, OnActionViewWindowTriggered, NONE, "&Memory", "window-memory.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowRegisters, OnActionViewWindowTriggered, NONE, "&Registers", "window-registers.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowTerminal, OnActionViewWindowTriggered, PLAIN, "&Terminal", "window-terminal.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowWatchedData, OnActionViewWindowTriggered, NONE, "&Watched Data", "window-watched-data.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowCodeProfile, OnActionViewWindowTriggered, PLAIN, "C&ode Profile", "window-code-profile.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowDataGraph, OnActionViewWindowTriggered, PLAIN, "Data Gra&ph", "window-symbol-trace.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowInstTrace, OnActionViewWindowTriggered, PLAIN, "&Instruction Trace", "window-instruction-trace.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowPowerGraph, OnActionViewWindowTriggered, PLAIN, "Power Gr&aph", "window-power-graph.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowTimeline, OnActionViewWindowTriggered, PLAIN, "Timeli&ne", "window-timeline.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowOS, OnActionViewWindowTriggered, PLAIN, "&OS", "window-os.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowCallGraph, OnActionViewWindowTriggered, PLAIN, "Call Grap&h", "window-call-graph.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowFindResults, OnActionViewWindowTriggered, PLAIN, "Find R&esults", "window-find-results.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowFunctions, OnActionViewWindowTriggered, PLAIN, "&Functions", "window-functions.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowMemoryUsage, OnActionViewWindowTriggered, PLAIN, "Memory U&sage", "window-memory-usage.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowSrcFiles, OnActionViewWindowTriggered, PLAIN, "So&urce Files", "window-source-files.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowConsole, OnActionViewWindowTriggered, PLAIN, "&Console", "window-console.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowVortaCtrlPanel, OnActionViewWindowTriggered, PLAIN, "&Vorta Control Panel", "window-webcontrol.png", FORM_ACTION_DISABLED) \
    X(actionWindowShowFullScreen, OnActionWindowShowFullScreenTriggered, ECHO, "Enter F&ull Screen", "", FORM_ACTION_DISABLED) \
    X(actionToolbarShowBreakpoints, OnActionToolbarShowBreakpointsTriggered, ECHO, "&Breakpoints", "", FORM_ACTION_CHECKABLE | FORM_ACTION_NO_MENU_ICON) \
    X(actionToolbarShowDebug, OnActionToolbarShowDebugTriggered, ECHO, "&Debug", "bug_blue.png", FORM_ACTION_CHECKABLE | FORM_ACTION_NO_MENU_ICON) \
    X(actionToolbarShowFile, OnActionToolbarShowFileTriggered, ECHO, "&File", "folder-open-document-text.png", FORM_ACTION_CHECKABLE | FORM_ACTION_NO_MENU_ICON) \
    X(actionToolbarShowViews, OnActionToolbarShowViewsTriggered, ECHO, "&View", "applications.png", FORM_ACTION_CHECKABLE | FORM_ACTION_NO_MENU_ICON) \
    X(actionFindText, OnActionFindTextTriggered, ECHO, "Fi&nd...", "", 0) \
    X(actionFindTextInFiles, OnActionFindTextInFilesTriggered, ECHO, "Find &In Files...", "", 0) \
    X(actionFindTextInTrace, OnActionFindTextInTraceTriggered, ECHO, "Fin&d In Trace...", "", 0) \
    X(actionFindFunc, OnActionFindFuncTriggered, ECHO, "Find &Function...", "", 0) \
    X(actionFindGlobalData, OnActionFindGlobalDataTriggered, ECHO, "Find &Global Data...", "", 0) \
    X(actionFindSrcFile, OnActionFindSrcFileTriggered, ECHO, "Find So&urce File...", "", 0) \
    X(actionDebugStop, OnActionDebugStopTriggered, ECHO, "S&top Debug Session", "control-power-red.png", FORM_ACTION_DISABLED) \
    X(actionDebugContinue, OnActionDebugContinueTriggered, ECHO, "&Continue", "control.png", FORM_ACTION_DISABLED) \
    X(actionDebugHalt, OnActionDebugHaltTriggered, ECHO, "&Halt", "control-pause.png", FORM_ACTION_DISABLED) \
    X(actionDebugStepOver, OnActionDebugStepOverTriggered, ECHO, "Step O&ver", "arrow-step-over.png", FORM_ACTION_DISABLED) \
    X(actionDebugStepInto, OnActionDebugStepIntoTriggered, ECHO, "Step I&nto", "arrow-step.png", FORM_ACTION_DISABLED) \
    X(actionDebugStepOut, OnActionDebugStepOutTriggered, ECHO, "Step &Out", "arrow-step-out.png", FORM_ACTION_DISABLED) \
    X(actionDebugLoadSnapshot, OnActionDebugLoadSnapshotTriggered, ECHO, "&Load Snapshot...", "folder-horizontal-open.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionDebugSaveSnapshot, OnActionDebugSaveSnapshotTriggered, ECHO, "&Save Snapshot...", "", 0) \
    X(actionDebugDownloadReset, OnActionDebugStartTriggered, ECHO, "Download && Reset &Program", "control-power-green.png", 0) \
    X(actionDebugAttach, OnActionDebugStartTriggered, ECHO, "Attach to &Running Program", "control-green.png", 0) \
    X(actionDebugAttachHalt, OnActionDebugStartTriggered, ECHO, "Attach && &Halt Program", "control-cursor-green.png", 0) \
    X(actionDebugResetBreakAtSymbol, OnActionDebugResetTriggered, ECHO, "Reset && &Break At Symbol", "arrow-stop-180.png", 0) \
    X(actionDebugResetHalt, OnActionDebugResetTriggered, ECHO, "Reset && &Halt", "reset.png", 0) \
    X(actionDebugResetRun, OnActionDebugResetTriggered, ECHO, "Reset && &Run", "reset-program.png", 0) \
    X(actionToolsVortaSettings, OnActionToolsVortaSettingsTriggered, ECHO, "&Vorta Settings...", "plug-connect.png", 0) \
    X(actionToolsTraceSettings, OnActionToolsTraceSettingsTriggered, ECHO, "&Trace Settings...", "signal.png", 0) \
    X(actionToolsSemihostSettings, OnActionToolsSemihostSettingsTriggered, ECHO, "&Semihosting Settings...", "application-terminal.png", FORM_ACTION_NO_MENU_ROLE) \
    X(actionToolsPreferences, OnActionToolsPreferencesTriggered, ECHO, "&Preferences...", "user-medium.png", FORM_ACTION_NO_MENU_ROLE) \
    X(actionToolsSysVars, OnActionToolsSysVarsTriggered, ECHO, "&System Variables...", "edit-mathematics.png", 0) \
    X(actionHelpManual, OnActionHelpUserGuideTriggered, ECHO, "&User Guide...", "address-book-open.png", 0) \
    X(actionHelpCommands, OnActionHelpCommandsTriggered, ECHO, "&Commands", "quill-help.png", 0) \
    X(actionHelpReleaseNotes, OnActionHelpReleaseNotesTriggered, ECHO, "&Release Notes...", "", 0) \
    X(actionHelpAbout, OnActionHelpAboutTriggered, ECHO, "&About Telvo...", "magnifier-medium-left.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionFileLoad, OnActionFileLoadTriggered, ECHO, "&Load...", "folder-open-document-text.png", 0) \
    X(actionFileClose, OnActionFileCloseTriggered, ECHO, "&Close Document", "cross-small.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionFileCloseAll, OnActionFileCloseAllTriggered, ECHO, "Close &All Documents", "cross-small.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionFileCloseAllButThis, OnActionFileCloseAllButThisTriggered, ECHO, "Close &All But This", "cross-small.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionFileCloseAllUnedited, OnActionFileCloseAllUneditedTriggered, ECHO, "Close &All Unedited Documents", "cross-small.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionFileSelectInExplorer, OnActionFileSelectInExplorerTriggered, ECHO, "Select In File &Explorer", "folder-search.png", 0) \
    X(actionFileLocateOnDisk, OnActionFileLocateOnDiskTriggered, ECHO, "&Locate File", "folder-search.png", 0) \
    X(actionFileReload, OnActionFileReloadTriggered, ECHO, "&Reload from disk", "document-reload.png", 0) \
    X(actionFileOpenRecentProgram, OnActionFileOpenRecentProgramTriggered, ECHO, "Open Re&cent Program", "folder-open-document-text.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionExportTrace, OnActionExportTraceTriggered, ECHO, "&Instruction Trace...", "drive-download.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionExportCodeProfile, OnActionExportCodeProfileTriggered, ECHO, "&Code Profile...", "drive-download.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionExportCodeProfileCSV, OnActionExportCodeProfileCSVTriggered, ECHO, "&Code Profile...", "drive-download.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionExportDasm, OnActionExportDasmTriggered, ECHO, "&Disassembly...", "drive-download.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionExportPowerGraphs, OnActionExportPowerGraphsTriggered, ECHO, "&Power Graphs...", "drive-download.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionExportDataGraphs, OnActionExportDataGraphsTriggered, ECHO, "&Data Graphs...", "drive-download.png", FORM_ACTION_NO_MENU_ICON) \
    X(actionEditCopy, OnActionEditCopyTriggered, ECHO, "&Copy", "Copy.png", FORM_ACTION_CTX_WIDGET_CHILDREN) \
    X(actionEditSelectAll, OnActionEditSelectAllTriggered, ECHO, "Select &All", "", FORM_ACTION_CTX_WIDGET_CHILDREN) \
    X(actionEditSysVar, OnActionEditSysVarTriggered, ECHO, "&System Variables...", "edit-mathematics.png", 0) \
    X(actionEditColor, OnActionEditColorTriggered, ECHO, "Edit &Color", "paint-tube.png", 0) \
    X(actionEditFont, OnActionEditFontTriggered, ECHO, "Edit &Font", "edit-font.png", 0) \
    X(actionEditPreference, OnActionEditPreferenceTriggered, ECHO, "Edit &Preference", "user-medium.png", 0) \
    X(actionEditDisplayFormat, OnActionEditDisplayFormatTriggered, ECHO, "&Sets a symbol's display format", "document-search-result.png", 0) \
    X(actionEditRefreshRate, OnActionEditRefreshRateTriggered, ECHO, "Set &Refresh Rate", "clock-select.png", FORM_ACTION_CTX_WIDGET_CHILDREN) \
    X(actionEditMemZone, OnActionEditMemZoneTriggered, ECHO, "Set Memory &Zone", "memory.png", FORM_ACTION_CTX_WIDGET_CHILDREN) \
    X(actionWindowShow, OnActionWindowShowTriggered, ECHO, "&Show", "", 0) \
    X(actionWindowClose, OnActionWindowCloseTriggered, ECHO, "Close &Window", "", 0) \
    X(actionWindowCloseAll, OnActionWindowCloseAllTriggered, ECHO, "Close &All Windows", "", 0) \
    X(actionWindowDock, OnActionWindowDockTriggered, ECHO, "&Dock", "", 0) \
    X(actionWindowUndock, OnActionWindowUndockTriggered, ECHO, "&Undock", "", 0) \
    X(actionWindowSetDisplayFormat, OnActionWindowSetDisplayFormatTriggered, ECHO, "Set&NumberBase", "", 0) \
    X(actionWindowExport, OnActionWindowExportTriggered, ECHO, "&Export as CSV", "", 0) \
    X(actionWindowAdd, OnActionWindowAddTriggered, ECHO, "&Add", "", 0) \
    X(actionWindowInsert, OnActionWindowInsertTriggered, ECHO, "&Insert", "", 0) \
    X(actionWindowRemove, OnActionWindowRemoveTriggered, ECHO, "&Remove", "", 0) \
    X(actionWindowClear, OnActionWindowClearTriggered, ECHO, "&Clear", "broom.png", 0) \
    X(actionWindowExpandAll, OnActionWindowExpandAllTriggered, ECHO, "&Expand All", "broom.png", 0) \
    X(actionWindowCollapseAll, OnActionWindowCollapseAllTriggered, ECHO, "&Collapse All", "broom.png", 0) \
    X(actionWindowNewMemoryWindow, OnActionNewMemoryWindowTriggered, ECHO, "New Memory Window", "", FORM_ACTION_DISABLED) \
    X(actionWindowNewRegistersWindow, OnActionNewRegisterWindowTriggered, ECHO, "New Registers Window", "", FORM_ACTION_DISABLED) \
    X(actionWindowNewWatchWindow, OnActionNewWatchWindowTriggered, ECHO, "New Watched Data Window", "", FORM_ACTION_DISABLED) \
    X(actionWindowWaitForUpdate, OnActionWindowWaitForUpdateTriggered, ECHO, "&Wait for window update", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionToolbarShow, OnActionToolbarShowTriggered, ECHO, "&Show Toolbar", "", FORM_ACTION_CHECKABLE | FORM_ACTION_NO_MENU_ICON) \
    X(actionToolbarClose, OnActionToolbarCloseTriggered, ECHO, "&Close Toolbar", "", FORM_ACTION_CHECKABLE | FORM_ACTION_NO_MENU_ICON) \
    X(actionShowSource, OnActionShowSourceTriggered, ECHO, "Show So&urce", "document-attribute-c.png", FORM_ACTION_DISABLED | FORM_ACTION_HIDDEN) \
    X(actionShowDefinition, OnActionShowDefinitionTriggered, ECHO, "Show De&finition", "goto-definition.png", FORM_ACTION_DISABLED) \
    X(actionShowDeclaration, OnActionShowDeclarationTriggered, ECHO, "Show Declarati&on", "goto-declaration.png", FORM_ACTION_DISABLED) \
    X(actionShowDisassembly, OnActionShowDisassemblyTriggered, ECHO, "Show &Disassembly", "document-block.png", FORM_ACTION_DISABLED) \
    X(actionShowData, OnActionShowDataTriggered, ECHO, "Show Da&ta", "document-binary.png", FORM_ACTION_DISABLED) \
    X(actionShowMemoryMap, OnActionShowMemoryMapTriggered, ECHO, "Show in &Memory Map", "document-regions.png", FORM_ACTION_DISABLED) \
    X(actionShowPointerValueSrc, OnActionShowPtrValueSrcTriggered, ECHO, "Show Value in Source", "show-pointer-src.png", 0) \
    X(actionShowPointerValueData, OnActionShowPtrValueDataTriggered, ECHO, "Show Value in Data", "show-pointer-data.png", 0) \
    X(actionShowPointerValueDasm, OnActionShowPtrValueDasmTriggered, ECHO, "Show Value in Disassembly", "show-pointer-dasm.png", 0) \
    X(actionShowCallGraph, OnActionShowCallGraphTriggered, ECHO, "Show Call Grap&h", "document-node.png", FORM_ACTION_DISABLED) \
    X(actionShowLine, OnActionShowLineTriggered, ECHO, "Show &Line", "edit-rule.png", FORM_ACTION_DISABLED) \
    X(actionShowInstTrace, OnActionShowInstTraceTriggered, ECHO, "&Show Instruction Trace", "", FORM_ACTION_DISABLED) \
    X(actionShowMemory, OnActionShowMemoryTriggered, ECHO, "Show &Memory", "", FORM_ACTION_DISABLED) \
    X(actionShowNextResult, OnActionShowNextResultTriggered, ECHO, "Show &Next Result", "", FORM_ACTION_DISABLED) \
    X(actionShowPrevResult, OnActionShowPrevResultTriggered, ECHO, "&Previous Result", "", FORM_ACTION_DISABLED) \
    X(actionShowPC, OnActionShowPCTriggered, ECHO, "Show &PC", "arrow-pc.png", FORM_ACTION_DISABLED) \
    X(actionShowPCLine, OnActionShowPCLineTriggered, ECHO, "&PC Line", "arrow-pc.png", FORM_ACTION_DISABLED) \
    X(actionDebugDownload, OnActionDebugDownloadTriggered, ECHO, "&Download", "compile.png", 0) \
    X(actionDebugSetNextPC, OnActionDebugSetNextPCTriggered, ECHO, "Set Next &PC", "set-next-statement.png", FORM_ACTION_CTX_WIDGET_CHILDREN | FORM_ACTION_DISABLED) \
    X(actionDebugSetNextStmnt, OnActionDebugSetNextStmntTriggered, ECHO, "Set Next &Statement", "set-next-statement.png", FORM_ACTION_CTX_WIDGET_CHILDREN | FORM_ACTION_DISABLED) \
    X(actionDebugRunTo, OnActionDebugRunToTriggered, ECHO, "&RunTo", "arrow-stop-0.png", FORM_ACTION_CTX_WIDGET_CHILDREN | FORM_ACTION_DISABLED) \
    X(actionDebugExec, OnActionExecCmdTriggered, ECHO, "E&xecute Vorta Command", "set-next-statement.png", FORM_ACTION_CTX_WIDGET_CHILDREN | FORM_ACTION_DISABLED) \
    X(actionDebugConnect, OnActionDebugConnectTriggered, ECHO, "&Connect", "control-power-green.png", FORM_ACTION_DISABLED) \
    X(actionDebugDisconnect, OnActionDebugDisconnectTriggered, ECHO, "&Disconnect", "control-power-red.png", FORM_ACTION_DISABLED) \
    X(actionDebugSetResetMode, OnActionDebugSetResetModeTriggered, ECHO, "Reset &Mode", "", 0) \
    X(actionDebugSetConnectMode, OnActionDebugSetConnectModeTriggered, ECHO, "&Connect Mode", "", 0) \
    X(actionDebugReadIntoInstCache, OnActionDebugReadIntoInstCacheTriggered, ECHO, "&Initialize Instruction Cache", "", 0) \
    X(actionDebugIsHalted, OnActionDebugIsHaltedTriggered, ECHO, "&IsHalted", "", 0) \
    X(actionBreakSetOnSrcEx, OnActionBreakSetOnSrcExTriggered, ECHO, "Set Breakpoint Of &Type", "breakpoint-add.png", 0) \
    X(actionBreakClearOnSrc, OnActionBreakClearOnSrcTriggered, ECHO, "&Clear Source Breakpoint", "breakpoint-clear-16.png", 0) \
    X(actionBreakEnableOnSrc, OnActionBreakEnableOnSrcTriggered, ECHO, "&Enable Source Breakpoint", "breakpoint-17.png", 0) \
    X(actionBreakDisableOnSrc, OnActionBreakDisableOnSrcTriggered, ECHO, "&Disable Source Breakpoint", "breakpoint-clear-16.png", 0) \
    X(actionBreakClearOnData, OnActionBreakClearOnDataTriggered, ECHO, "Clear &Data Breakpoint", "breakpoint-clear-16.png", 0) \
    X(actionBreakEnableOnData, OnActionBreakEnableOnDataTriggered, ECHO, "Enable &Data Breakpoint", "breakpoint-17.png", 0) \
    X(actionBreakDisableOnData, OnActionBreakDisableOnDataTriggered, ECHO, "Disable &Data Breakpoint", "breakpoint-clear-16.png", 0) \
    X(actionBreakSetOnSymbol, OnActionBreakSetOnSymbolTriggered, ECHO, "Set Breakpoint On &Symbol", "breakpoint-17.png", 0) \
    X(actionBreakClearOnSymbol, OnActionBreakClearOnSymbolTriggered, ECHO, "Clear Breakpoint On &Symbol", "breakpoint-clear-16.png", 0) \
    X(actionBreakEnableOnSymbol, OnActionBreakEnableOnSymbolTriggered, ECHO, "Enable Breakpoint On &Symbol", "breakpoint-17.png", 0) \
    X(actionBreakDisableOnSymbol, OnActionBreakDisableOnSymbolTriggered, ECHO, "Disable Breakpoint On &Symbol", "breakpoint-clear-16.png", 0) \
    X(actionBreakSet, OnActionBreakSetTriggered, ECHO, "Set &Breakpoint", "breakpoint-17.png", 0) \
    X(actionBreakSetEx, OnActionBreakSetExTriggered, ECHO, "Set Breakpoint Of &Type", "breakpoint-17.png", 0) \
    X(actionBreakClear, OnActionBreakClearTriggered, ECHO, "&Clear Breakpoint", "breakpoint-clear-16.png", 0) \
    X(actionBreakEnable, OnActionBreakEnableTriggered, ECHO, "&Enable Breakpoint", "breakpoint-17.png", 0) \
    X(actionBreakDisable, OnActionBreakDisableTriggered, ECHO, "&Disable Breakpoint", "breakpoint-clear-16.png", 0) \
    X(actionBreakEdit, OnActionBreakEditTriggered, ECHO, "Edit &Breakpoint", "breakpoint-edit.png", 0) \
    X(actionBreakEditOnData, OnActionBreakEditOnDataTriggered, ECHO, "Edit Da&ta Breakpoint", "wp-edit.png", 0) \
    X(actionBreakEditOnSymbol, OnActionBreakEditOnSymbolTriggered, ECHO, "Edit Da&ta Breakpoint", "wp-edit.png", 0) \
    X(actionBreakSetVectorCatch, OnActionBreakSetVectorCatchTriggered, ECHO, "Set &Vector Catch", "wp-edit.png", 0) \
    X(actionBreakSetType, OnActionBreakSetTypeTriggered, ECHO, "Set Breakpoint &Implementation Type", "breakpoint-edit.png", 0) \
    X(actionBreakSetCommand, OnActionBreakSetCommandTriggered, ECHO, "Set &Breakpoint Callback", "breakpoint-edit.png", 0) \
    X(actionBreakSetCommandOnAddr, OnActionBreakSetCommandOnAddrTriggered, ECHO, "Set &Breakpoint Callback", "breakpoint-edit.png", 0) \
    X(actionTraceClearPoint, OnActionTraceClearPointTriggered, ECHO, "&Clear Trace Point", "breakpoint-clear-16.png", 0) \
    X(actionTraceEnablePoint, OnActionTraceEnablePointTriggered, ECHO, "&Enable Trace Point", "tracepoint-16.png", 0) \
    X(actionTraceDisablePoint, OnActionTraceDisablePointTriggered, ECHO, "&Disable Trace Point", "tracepoint-disabled-16.png", 0) \
    X(actionWatchDialog, OnActionWatchDialogTriggered, ECHO, "&Watch...", "eye--plus.png", 0) \
    X(actionWatchQuick, OnActionWatchQuickTriggered, ECHO, "&Quick Watch...", "eye-lightning.png", 0) \
    X(actionWatchAdd, OnActionWatchAddTriggered, ECHO, "&Watch", "eye--plus.png", 0) \
    X(actionWatchInsert, OnActionWatchInsertTriggered, ECHO, "&Watch", "eye--plus.png", 0) \
    X(actionWatchRemove, OnActionWatchRemoveTriggered, ECHO, "&Remove Watched Symbol", "eye--minus.png", 0) \
    X(actionTargetSetAccessWidth, OnActionSetAccessWidthTriggered, ECHO, "Set Access &Width", "", 0) \
    X(actionTargetPowerOn, OnActionTargetPowerTriggered, ECHO, "Target &Power On", "", 0) \
    X(actionTargetEraseChip, OnActionTargetEraseChipTriggered, ECHO, "&Erase Chip", "", 0) \
    X(actionTargetSetReg, OnActionTargetSetRegTriggered, ECHO, "&Set Register", "", 0) \
    X(actionTargetGetReg, OnActionTargetGetRegTriggered, ECHO, "&Get Register", "", 0) \
    X(actionTargetWriteU64, OnActionTargetWriteU64Triggered, ECHO, "Write 64 Bits", "", 0) \
    X(actionTargetWriteU32, OnActionTargetWriteU32Triggered, ECHO, "Write 32 Bits", "", 0) \
    X(actionTargetWriteU16, OnActionTargetWriteU16Triggered, ECHO, "Write 16 Bits", "", 0) \
    X(actionTargetWriteU8, OnActionTargetWriteU8Triggered, ECHO, "Write 8 Bits", "", 0) \
    X(actionTargetReadU64, OnActionTargetReadU64Triggered, ECHO, "Read 64 Bits", "", 0) \
    X(actionTargetReadU32, OnActionTargetReadU32Triggered, ECHO, "Read 32 Bits", "", 0) \
    X(actionTargetReadU16, OnActionTargetReadU16Triggered, ECHO, "Read 16 Bits", "", 0) \
    X(actionTargetReadU8, OnActionTargetReadU8Triggered, ECHO, "Read 8 Bits", "", 0) \
    X(actionTargetFillMemory, OnActionTargetFillMemoryTriggered, ECHO, "&Fill Memory", "", 0) \
    X(actionTargetReadMemory, OnActionTargetReadMemoryTriggered, ECHO, "&Read Memory", "", 0) \
    X(actionTargetSaveMemory, OnActionTargetSaveMemoryTriggered, ECHO, "&Save Memory", "", 0) \
    X(actionTargetLoadMemory, OnActionTargetLoadMemoryTriggered, ECHO, "&Load Memory", "", 0) \
    X(actionTargetSetEndianess, OnActionTargetSetEndianessTriggered, ECHO, "&Set Endianess", "compile.png", 0) \
    X(actionTargetLoadMemoryMap, OnActionTargetLoadMemoryMapTriggered, ECHO, "&Load Memory Map", "compile.png", 0) \
    X(actionTargetAddMemorySegment, OnActionTargetAddMemorySegmentTriggered, ECHO, "&Add Memory Segment", "compile.png", 0) \
    X(actionRegisterGetAddr, OnActionRegisterGetAddrTriggered, ECHO, "Get register address", "", 0) \
    X(actionSetDevice, OnActionSetDeviceTriggered, ECHO, "Set &Device", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetVortaScript, OnActionSetVortaScriptTriggered, ECHO, "Set Vorta &Script", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetVortaLogFile, OnActionSetVortaLogFileTriggered, ECHO, "Set Vorta &Log File", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetHostInterface, OnActionSetHostIFTriggered, ECHO, "Set &Host Interface", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetTargetInterface, OnActionSetTargetIFTriggered, ECHO, "Set &Target Interface", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetJTAGConfig, OnActionSetJTAGConfigTriggered, ECHO, "Set Scan &Chain Parameters", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetTIFSpeed, OnActionSetTIFSpeedTriggered, ECHO, "Set Target &Interface Speed", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionProjAddSvdFile, OnActionProjectAddSvdFileTriggered, ECHO, "Set &Peripherals", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionProjConfigSWO, OnActionProjectConfigSWOTriggered, ECHO, "Configure S&WO", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionProjSetSWO, OnActionProjectSetSWOTriggered, ECHO, "Set S&WO Settings", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetSemihosting, OnActionSetSemihostingTriggered, ECHO, "&Semihosting", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionConfigSemihosting, OnActionConfigSemihostingTriggered, ECHO, "&Configure Semihosting", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionSetQLT, OnActionSetQLTTriggered, ECHO, "&QLT", "", FORM_ACTION_CTX_APPLICATION) \
    X(actionProjSetOSPlugin, OnActionProjectSetOSPluginTriggered, ECHO, "Set &OS Plugin", "", 0) \
    X(actionProjSetCorePlugin, OnActionProjectSetCorePluginTriggered, ECHO, "Set &Core Plugin", "", 0) \
    X(actionProjSetDasmPlugin, OnActionProjectSetDasmPluginTriggered, ECHO, "Set &Disassembly Plugin", "", 0) \
    X(actionProjSetBPType, OnActionProjectSetBPTypeTriggered, ECHO, "Set Breakpoint &Type", "", 0) \
    X(actionProjRelocateSymbols, OnActionProjectRelocateSymbolsTriggered, ECHO, "Relocate &Symbols", "", 0) \
    X(actionProjSetConsoleLogFile, OnActionProjectSetConsoleLogFileTriggered, ECHO, "Set Console &Log File", "", 0) \
    X(actionProjSetTerminalLogFile, OnActionProjectSetTerminalLogFileTriggered, ECHO, "Set &Terminal Log File", "", 0) \
    X(actionProjDisableSessionSave, OnActionProjectDisableSessionSaveTriggered, ECHO, "Disable Session &Information", "", 0) \
    X(actionProjSetMemZoneRunning, OnActionProjectSetMemZoneRunningTriggered, ECHO, "Set &Memory Zone", "", 0) \
    X(actionProjSetTraceSource, OnActionProjectSetTraceSourceTriggered, ECHO, "Set Trace &Source", "", 0) \
    X(actionProjSetTracePortWidth, OnActionProjectSetTracePortWidthTriggered, ECHO, "Set Trace Port &Width", "", 0) \
    X(actionProjSetTraceTiming, OnActionProjectSetTraceTimingTriggered, ECHO, "Set Trace &Timing", "", 0) \
    X(actionProjSetTraceFile, OnActionProjectSetTraceFileTriggered, ECHO, "Set Trace &File", "", 0) \
    X(actionProjAddRootPath, OnActionProjectAddRootPathTriggered, ECHO, "Add &Root Path", "", 0) \
    X(actionProjAddSearchPath, OnActionProjectAddSearchPathTriggered, ECHO, "Add &Search Path", "", 0) \
    X(actionProjAddFileAlias, OnActionProjectAddFileAliasTriggered, ECHO, "Add File &Alias", "", 0) \
    X(actionProjAddPathSubstitute, OnActionProjectAddPathSubstituteTriggered, ECHO, "Add Path &Substitute", "", 0) \
    X(actionProjAddQLTSearchRange, OnActionAddQLTSearchRangeTriggered, ECHO, "&Add QLT Search Range", "", 0) \
    X(actionElfGetBaseAddr, OnActionElfGetBaseAddrTriggered, ECHO, "&Base Address", "", 0) \
    X(actionElfGetEntryPointPC, OnActionElfGetEntryPointPCTriggered, ECHO, "&Entry Point PC", "", 0) \
    X(actionElfGetEntryFuncPC, OnActionElfGetEntryFuncPCTriggered, ECHO, "Entry &Func PC", "", 0) \
    X(actionElfGetExprValue, OnActionElfGetExprValueTriggered, ECHO, "Get &Variable Value", "", 0) \
    X(actionElfGetEndianess, OnActionElfGetEndianessTriggered, ECHO, "Get Data &Endianess", "", 0) \
    X(actionElfSetConfig, OnActionElfSetConfigTriggered, ECHO, "Configure &ELF Parser", "", 0) \
    X(actionOSAddContextSwitchSymbol, OnActionOSAddContextSwitchSymbolTriggered, ECHO, "&Add context switch address", "address-book-open.png", 0) \
    X(actionTimelineReset, OnActionTimelineResetTriggered, ECHO, "&Reset Data", "", 0) \
    X(actionUtilSleep, OnActionUtilSleepTriggered, ECHO, "&Sleep", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionUtilLog, OnActionUtilLogTriggered, PLAIN, "&Log", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionUtilLogHex, OnActionUtilLogHexTriggered, PLAIN, "&Log Hex", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionUtilError, OnActionUtilErrorTriggered, PLAIN, "&Error Message", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionScriptExec, OnActionScriptExecTriggered, ECHO, "E&xec Script Function", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionScriptDefineConst, OnActionScriptDefineConstTriggered, ECHO, "Define Script &Constant", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionExecConnect, OnActionExecConnectTriggered, ECHO, "&Connect To Target", "", 0) \
    X(actionExecReset, OnActionExecResetTriggered, ECHO, "&Reset Target", "", 0) \
    X(actionExecDownload, OnActionExecDownloadTriggered, ECHO, "&Download Program File", "", 0) \
    X(actionSnapshotReadReg, OnActionSnapshotReadRegTriggered, ECHO, "Read snapshot register", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionSnapshotReadU32, OnActionSnapshotReadU32Triggered, ECHO, "Read snapshot U32", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionSnapshotLoadReg, OnActionSnapshotLoadRegTriggered, ECHO, "Load Register", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionSnapshotLoadU32, OnActionSnapshotLoadU32Triggered, ECHO, "Load Snapshot U32", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionSnapshotSaveReg, OnActionSnapshotSaveRegTriggered, ECHO, "Save Register", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionSnapshotSaveU32, OnActionSnapshotSaveU32Triggered, ECHO, "Save U32", "", FORM_ACTION_NO_MENU_ICON) \
    X(actionBreakSetOnSrc, OnActionBreakSetOnSrcTriggered, ECHO, "&Set Source Breakpoint", "breakpoint-add.png", 0) \
    X(actionBreakClearAll, OnActionBreakClearAllTriggered, ECHO, "Clear &All Breakpoints", "breakpoint_clearbroom.png", 0) \
    X(actionBreakSetOnData, OnActionBreakSetOnDataTriggered, ECHO, "&Set Data Breakpoint", "watchpoint-add.png", 0) \
    X(actionBreakClearAllOnData, OnActionBreakClearAllOnDataTriggered, ECHO, "Clear &All Data Breakpoints", "watchpoint_clearbroom.png", 0) \
    X(actionTraceSetPoint, OnActionTraceSetPointTriggered, ECHO, "&Set Trace Point", "tracepoint-16-plus.png", 0) \
    X(actionTraceClearAllPoints, OnActionTraceClearAllPointsTriggered, ECHO, "Clear &All Trace Points", "tracepoint_clearbroom.png", 0) \
    X(actionTraceReset, OnActionTraceResetTriggered, ECHO, "&Reset", "drive-download.png", 0)

// Every handler of the list above, once: H(handler, state). State PENDING gives the handler a
// stand-in body (MainWindowHandlers.cpp) that reports the command as not available; a handler
// with a body of its own is marked BUILT.
#define MAINWINDOW_ACTION_HANDLERS(H) \
    H(OnActionFileOpenTriggered, BUILT) \
    H(OnActionFileOpenProjectInEditorTriggered, BUILT) \
    H(OnActionFileSaveProjAsTriggered, BUILT) \
    H(OnActionFileSaveTriggered, BUILT) \
    H(OnActionFileSaveAsTriggered, BUILT) \
    H(OnActionFileSaveCopyAsTriggered, BUILT) \
    H(OnActionFileSaveAllTriggered, BUILT) \
    H(OnActionFileExitTriggered, BUILT) \
    H(OnActionFileNewProjectTriggered, BUILT) \
    H(OnActionFileNewProjectWizardTriggered, BUILT) \
    H(OnActionFileOpenProjectFolderTriggered, BUILT) \
    H(OnActionFileOpenProgramFolderTriggered, BUILT) \
    H(OnActionFileOpenSrcFolderTriggered, BUILT) \
    H(OnActionFileOpenTelvoFolderTriggered, BUILT) \
    H(OnActionExportCodeProfileDialogTriggered, BUILT) \
    H(OnActionExportDasmDialogTriggered, BUILT) \
    H(OnActionExportTraceDialogTriggered, BUILT) \
    H(OnActionExportPowerGraphsDialogTriggered, BUILT) \
    H(OnActionExportDataGraphsDialogTriggered, BUILT) \
    H(OnActionViewWindowTriggered, BUILT) \
    H(OnActionWindowShowFullScreenTriggered, BUILT) \
    H(OnActionToolbarShowBreakpointsTriggered, BUILT) \
    H(OnActionToolbarShowDebugTriggered, BUILT) \
    H(OnActionToolbarShowFileTriggered, BUILT) \
    H(OnActionToolbarShowViewsTriggered, BUILT) \
    H(OnActionFindTextTriggered, BUILT) \
    H(OnActionFindTextInFilesTriggered, BUILT) \
    H(OnActionFindTextInTraceTriggered, BUILT) \
    H(OnActionFindFuncTriggered, BUILT) \
    H(OnActionFindGlobalDataTriggered, BUILT) \
    H(OnActionFindSrcFileTriggered, BUILT) \
    H(OnActionDebugStopTriggered, BUILT) \
    H(OnActionDebugContinueTriggered, BUILT) \
    H(OnActionDebugHaltTriggered, BUILT) \
    H(OnActionDebugStepOverTriggered, BUILT) \
    H(OnActionDebugStepIntoTriggered, BUILT) \
    H(OnActionDebugStepOutTriggered, BUILT) \
    H(OnActionDebugLoadSnapshotTriggered, BUILT) \
    H(OnActionDebugSaveSnapshotTriggered, BUILT) \
    H(OnActionDebugStartTriggered, BUILT) \
    H(OnActionDebugResetTriggered, BUILT) \
    H(OnActionToolsVortaSettingsTriggered, BUILT) \
    H(OnActionToolsTraceSettingsTriggered, BUILT) \
    H(OnActionToolsSemihostSettingsTriggered, BUILT) \
    H(OnActionToolsPreferencesTriggered, BUILT) \
    H(OnActionToolsSysVarsTriggered, BUILT) \
    H(OnActionHelpUserGuideTriggered, BUILT) \
    H(OnActionHelpCommandsTriggered, BUILT) \
    H(OnActionHelpReleaseNotesTriggered, BUILT) \
    H(OnActionHelpAboutTriggered, BUILT) \
    H(OnActionFileLoadTriggered, BUILT) \
    H(OnActionFileCloseTriggered, BUILT) \
    H(OnActionFileCloseAllTriggered, BUILT) \
    H(OnActionFileCloseAllButThisTriggered, BUILT) \
    H(OnActionFileCloseAllUneditedTriggered, BUILT) \
    H(OnActionFileSelectInExplorerTriggered, BUILT) \
    H(OnActionFileLocateOnDiskTriggered, BUILT) \
    H(OnActionFileReloadTriggered, BUILT) \
    H(OnActionFileOpenRecentProgramTriggered, BUILT) \
    H(OnActionExportTraceTriggered, BUILT) \
    H(OnActionExportCodeProfileTriggered, BUILT) \
    H(OnActionExportCodeProfileCSVTriggered, BUILT) \
    H(OnActionExportDasmTriggered, BUILT) \
    H(OnActionExportPowerGraphsTriggered, BUILT) \
    H(OnActionExportDataGraphsTriggered, BUILT) \
    H(OnActionEditCopyTriggered, BUILT) \
    H(OnActionEditSelectAllTriggered, BUILT) \
    H(OnActionEditSysVarTriggered, BUILT) \
    H(OnActionEditColorTriggered, BUILT) \
    H(OnActionEditFontTriggered, BUILT) \
    H(OnActionEditPreferenceTriggered, BUILT) \
    H(OnActionEditDisplayFormatTriggered, BUILT) \
    H(OnActionEditRefreshRateTriggered, BUILT) \
    H(OnActionEditMemZoneTriggered, BUILT) \
    H(OnActionWindowShowTriggered, BUILT) \
    H(OnActionWindowCloseTriggered, BUILT) \
    H(OnActionWindowCloseAllTriggered, BUILT) \
    H(OnActionWindowDockTriggered, BUILT) \
    H(OnActionWindowUndockTriggered, BUILT) \
    H(OnActionWindowSetDisplayFormatTriggered, BUILT) \
    H(OnActionWindowExportTriggered, BUILT) \
    H(OnActionWindowAddTriggered, BUILT) \
    H(OnActionWindowInsertTriggered, BUILT) \
    H(OnActionWindowRemoveTriggered, BUILT) \
    H(OnActionWindowClearTriggered, BUILT) \
    H(OnActionWindowExpandAllTriggered, BUILT) \
    H(OnActionWindowCollapseAllTriggered, BUILT) \
    H(OnActionNewMemoryWindowTriggered, BUILT) \
    H(OnActionNewRegisterWindowTriggered, BUILT) \
    H(OnActionNewWatchWindowTriggered, BUILT) \
    H(OnActionWindowWaitForUpdateTriggered, BUILT) \
    H(OnActionToolbarShowTriggered, BUILT) \
    H(OnActionToolbarCloseTriggered, BUILT) \
    H(OnActionShowSourceTriggered, BUILT) \
    H(OnActionShowDefinitionTriggered, BUILT) \
    H(OnActionShowDeclarationTriggered, BUILT) \
    H(OnActionShowDisassemblyTriggered, BUILT) \
    H(OnActionShowDataTriggered, BUILT) \
    H(OnActionShowMemoryMapTriggered, BUILT) \
    H(OnActionShowPtrValueSrcTriggered, BUILT) \
    H(OnActionShowPtrValueDataTriggered, BUILT) \
    H(OnActionShowPtrValueDasmTriggered, BUILT) \
    H(OnActionShowCallGraphTriggered, BUILT) \
    H(OnActionShowLineTriggered, BUILT) \
    H(OnActionShowInstTraceTriggered, BUILT) \
    H(OnActionShowMemoryTriggered, BUILT) \
    H(OnActionShowNextResultTriggered, BUILT) \
    H(OnActionShowPrevResultTriggered, BUILT) \
    H(OnActionShowPCTriggered, BUILT) \
    H(OnActionShowPCLineTriggered, PENDING) \
    H(OnActionDebugDownloadTriggered, BUILT) \
    H(OnActionDebugSetNextPCTriggered, BUILT) \
    H(OnActionDebugSetNextStmntTriggered, BUILT) \
    H(OnActionDebugRunToTriggered, BUILT) \
    H(OnActionExecCmdTriggered, BUILT) \
    H(OnActionDebugConnectTriggered, BUILT) \
    H(OnActionDebugDisconnectTriggered, BUILT) \
    H(OnActionDebugSetResetModeTriggered, BUILT) \
    H(OnActionDebugSetConnectModeTriggered, BUILT) \
    H(OnActionDebugReadIntoInstCacheTriggered, BUILT) \
    H(OnActionDebugIsHaltedTriggered, BUILT) \
    H(OnActionBreakSetOnSrcExTriggered, BUILT) \
    H(OnActionBreakClearOnSrcTriggered, BUILT) \
    H(OnActionBreakEnableOnSrcTriggered, BUILT) \
    H(OnActionBreakDisableOnSrcTriggered, BUILT) \
    H(OnActionBreakClearOnDataTriggered, BUILT) \
    H(OnActionBreakEnableOnDataTriggered, BUILT) \
    H(OnActionBreakDisableOnDataTriggered, BUILT) \
    H(OnActionBreakSetOnSymbolTriggered, BUILT) \
    H(OnActionBreakClearOnSymbolTriggered, BUILT) \
    H(OnActionBreakEnableOnSymbolTriggered, BUILT) \
    H(OnActionBreakDisableOnSymbolTriggered, BUILT) \
    H(OnActionBreakSetTriggered, BUILT) \
    H(OnActionBreakSetExTriggered, BUILT) \
    H(OnActionBreakClearTriggered, BUILT) \
    H(OnActionBreakEnableTriggered, BUILT) \
    H(OnActionBreakDisableTriggered, BUILT) \
    H(OnActionBreakEditTriggered, BUILT) \
    H(OnActionBreakEditOnDataTriggered, BUILT) \
    H(OnActionBreakEditOnSymbolTriggered, BUILT) \
    H(OnActionBreakSetVectorCatchTriggered, BUILT) \
    H(OnActionBreakSetTypeTriggered, BUILT) \
    H(OnActionBreakSetCommandTriggered, BUILT) \
    H(OnActionBreakSetCommandOnAddrTriggered, BUILT) \
    H(OnActionTraceClearPointTriggered, BUILT) \
    H(OnActionTraceEnablePointTriggered, BUILT) \
    H(OnActionTraceDisablePointTriggered, BUILT) \
    H(OnActionWatchDialogTriggered, BUILT) \
    H(OnActionWatchQuickTriggered, BUILT) \
    H(OnActionWatchAddTriggered, BUILT) \
    H(OnActionWatchInsertTriggered, BUILT) \
    H(OnActionWatchRemoveTriggered, BUILT) \
    H(OnActionSetAccessWidthTriggered, BUILT) \
    H(OnActionTargetPowerTriggered, BUILT) \
    H(OnActionTargetEraseChipTriggered, BUILT) \
    H(OnActionTargetSetRegTriggered, BUILT) \
    H(OnActionTargetGetRegTriggered, BUILT) \
    H(OnActionTargetWriteU64Triggered, BUILT) \
    H(OnActionTargetWriteU32Triggered, BUILT) \
    H(OnActionTargetWriteU16Triggered, BUILT) \
    H(OnActionTargetWriteU8Triggered, BUILT) \
    H(OnActionTargetReadU64Triggered, BUILT) \
    H(OnActionTargetReadU32Triggered, BUILT) \
    H(OnActionTargetReadU16Triggered, BUILT) \
    H(OnActionTargetReadU8Triggered, BUILT) \
    H(OnActionTargetFillMemoryTriggered, BUILT) \
    H(OnActionTargetReadMemoryTriggered, BUILT) \
    H(OnActionTargetSaveMemoryTriggered, BUILT) \
    H(OnActionTargetLoadMemoryTriggered, BUILT) \
    H(OnActionTargetSetEndianessTriggered, BUILT) \
    H(OnActionTargetLoadMemoryMapTriggered, BUILT) \
    H(OnActionTargetAddMemorySegmentTriggered, BUILT) \
    H(OnActionRegisterGetAddrTriggered, BUILT) \
    H(OnActionSetDeviceTriggered, BUILT) \
    H(OnActionSetVortaScriptTriggered, BUILT) \
    H(OnActionSetVortaLogFileTriggered, BUILT) \
    H(OnActionSetHostIFTriggered, BUILT) \
    H(OnActionSetTargetIFTriggered, BUILT) \
    H(OnActionSetJTAGConfigTriggered, BUILT) \
    H(OnActionSetTIFSpeedTriggered, BUILT) \
    H(OnActionProjectAddSvdFileTriggered, BUILT) \
    H(OnActionProjectConfigSWOTriggered, BUILT) \
    H(OnActionProjectSetSWOTriggered, BUILT) \
    H(OnActionSetSemihostingTriggered, BUILT) \
    H(OnActionConfigSemihostingTriggered, BUILT) \
    H(OnActionSetQLTTriggered, BUILT) \
    H(OnActionProjectSetOSPluginTriggered, BUILT) \
    H(OnActionProjectSetCorePluginTriggered, BUILT) \
    H(OnActionProjectSetDasmPluginTriggered, BUILT) \
    H(OnActionProjectSetBPTypeTriggered, BUILT) \
    H(OnActionProjectRelocateSymbolsTriggered, BUILT) \
    H(OnActionProjectSetConsoleLogFileTriggered, BUILT) \
    H(OnActionProjectSetTerminalLogFileTriggered, BUILT) \
    H(OnActionProjectDisableSessionSaveTriggered, BUILT) \
    H(OnActionProjectSetMemZoneRunningTriggered, BUILT) \
    H(OnActionProjectSetTraceSourceTriggered, BUILT) \
    H(OnActionProjectSetTracePortWidthTriggered, BUILT) \
    H(OnActionProjectSetTraceTimingTriggered, BUILT) \
    H(OnActionProjectSetTraceFileTriggered, BUILT) \
    H(OnActionProjectAddRootPathTriggered, BUILT) \
    H(OnActionProjectAddSearchPathTriggered, BUILT) \
    H(OnActionProjectAddFileAliasTriggered, BUILT) \
    H(OnActionProjectAddPathSubstituteTriggered, BUILT) \
    H(OnActionAddQLTSearchRangeTriggered, BUILT) \
    H(OnActionElfGetBaseAddrTriggered, BUILT) \
    H(OnActionElfGetEntryPointPCTriggered, BUILT) \
    H(OnActionElfGetEntryFuncPCTriggered, BUILT) \
    H(OnActionElfGetExprValueTriggered, BUILT) \
    H(OnActionElfGetEndianessTriggered, BUILT) \
    H(OnActionElfSetConfigTriggered, BUILT) \
    H(OnActionOSAddContextSwitchSymbolTriggered, BUILT) \
    H(OnActionTimelineResetTriggered, BUILT) \
    H(OnActionUtilSleepTriggered, BUILT) \
    H(OnActionUtilLogTriggered, BUILT) \
    H(OnActionUtilLogHexTriggered, BUILT) \
    H(OnActionUtilErrorTriggered, BUILT) \
    H(OnActionScriptExecTriggered, BUILT) \
    H(OnActionScriptDefineConstTriggered, BUILT) \
    H(OnActionExecConnectTriggered, BUILT) \
    H(OnActionExecResetTriggered, BUILT) \
    H(OnActionExecDownloadTriggered, BUILT) \
    H(OnActionSnapshotReadRegTriggered, BUILT) \
    H(OnActionSnapshotReadU32Triggered, BUILT) \
    H(OnActionSnapshotLoadRegTriggered, BUILT) \
    H(OnActionSnapshotLoadU32Triggered, BUILT) \
    H(OnActionSnapshotSaveRegTriggered, BUILT) \
    H(OnActionSnapshotSaveU32Triggered, BUILT) \
    H(OnActionBreakSetOnSrcTriggered, BUILT) \
    H(OnActionBreakClearAllTriggered, BUILT) \
    H(OnActionBreakSetOnDataTriggered, BUILT) \
    H(OnActionBreakClearAllOnDataTriggered, BUILT) \
    H(OnActionTraceSetPointTriggered, BUILT) \
    H(OnActionTraceClearAllPointsTriggered, BUILT) \
    H(OnActionTraceResetTriggered, BUILT)
// clang-format on
