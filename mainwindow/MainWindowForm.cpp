/*
 * Builds the widgets of the main window in code: actions, menus, tool bars, status bar, central
 * grid and docks. Two tables drive the repetitive part, one row per action and one per dock, and
 * each row points at the form member that receives the created object. SetupUi runs the steps in
 * order: objects are created first, then menus and tool bars are filled with them, and the texts
 * are set last. The objects are children of the window or of one another, so they go away with the
 * window and the form's members are plain pointers to them.
 */
#include "mainwindow/MainWindowForm.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/DockWindow.h"
#include "gui/Pixmaps.h"
#include "gui/ToolBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// The window's look: status-bar items without border, document tabs, tool bars drawn with
// a light top and a dark bottom line.
const char *const MAIN_WINDOW_STYLE_SHEET = "QStatusBar::item { border: 0px; }\n"
                                            "QTabBar { qproperty-drawBase: 0; }\n"
                                            "QTabBar::tab:bottom { padding: 0px 12px 3px 12px; }\n"
                                            "QTabBar::tab:top { padding: 2px 12px 3px 12px; }\n"
                                            "QToolBar { background: palette(window); "
                                            "border-top: 1px solid palette(light); "
                                            "border-bottom: 1px solid palette(dark); }\n"
                                            "QTabWidget::tab-bar { left: 0px; }";

// Looks the text up in the "MainWindow" translation context. Without a matching translation Qt
// returns the source text, so the English strings in the tables also serve as the fallback.
QString Translate(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// One row per action. CreateActions applies all of it but the text, which RetranslateUi sets.
struct ACTION_SPEC
{
    // A pointer to member, not to an object: it is combined with a form through
    // this->*spec.Member, so one constant table serves any instance.
    QAction *MainWindowForm::*Member;
    const char *ObjectName;
    const char *Text;
    // An empty string means no icon. It must not be null, because CreateActions reads its first
    // character.
    const char *Icon;
    // A combination of FORM_ACTION_ bits. With 0 the action is enabled, visible, not checkable and
    // shows its icon in menus.
    unsigned Flags;
};

// The rows come from the MAINWINDOW_FORM_ACTIONS list, so an action added there appears here by
// itself. The handler and connection arguments are dropped, as this table only describes the
// objects. The object name is the member's name turned into a string: the member actionFileOpen
// gets the name "actionFileOpen", so renaming a member also renames the action.
const ACTION_SPEC ACTION_SPECS[] = {
#define MAINWINDOW_FORM_ACTION_SPEC(member, handler, connection, text, icon, flags)                          \
    {&MainWindowForm::member, #member, text, icon, static_cast<unsigned>(flags)},
    MAINWINDOW_FORM_ACTIONS(MAINWINDOW_FORM_ACTION_SPEC)
#undef MAINWINDOW_FORM_ACTION_SPEC
};

// One row per dock: the dock, the plain widget inside it, their object names, the title and the
// area it starts in.
struct DOCK_SPEC
{
    // Receives the dock that CreateDocks makes for the row.
    CDockWindow *MainWindowForm::*Dock;
    // Receives the empty widget set into the dock, the parent for whatever the dock shows.
    QWidget *MainWindowForm::*Contents;
    const char *DockName;
    const char *ContentsName;
    const char *Title;
    Qt::DockWidgetArea Area;
};

// The row order is the order in which docks are added to their areas and the order GetDocks
// returns. The size is fixed by DOCK_COUNT: a row too many does not compile, while a row too few
// leaves a zeroed entry whose null member pointers CreateDocks would write through, so change both
// together. The numbers in the contents names follow no order: Code Profile uses
// dockWidgetContents_121 and Data Sampling dockWidgetContents_12.
const DOCK_SPEC DOCK_SPECS[MainWindowForm::DOCK_COUNT] = {
    {&MainWindowForm::dockWidgetDisassembly, &MainWindowForm::dockWidgetContents5, "dockWidgetDisassembly",
     "dockWidgetContents5", "Disassembly", Qt::RightDockWidgetArea},
    {&MainWindowForm::dockWidgetConsole, &MainWindowForm::dockWidgetContents7, "dockWidgetConsole",
     "dockWidgetContents7", "Console", Qt::BottomDockWidgetArea},
    {&MainWindowForm::dockWidgetGlobals, &MainWindowForm::dockWidgetContents6_2, "dockWidgetGlobals",
     "dockWidgetContents6_2", "Global Data", Qt::RightDockWidgetArea},
    {&MainWindowForm::dockWidgetWatches, &MainWindowForm::dockWidgetContents, "dockWidgetWatches",
     "dockWidgetContents", "Watches", Qt::RightDockWidgetArea},
    {&MainWindowForm::dockWidgetInstrTrace, &MainWindowForm::dockWidgetContents_2, "dockWidgetInstrTrace",
     "dockWidgetContents_2", "Execution Trace", Qt::LeftDockWidgetArea},
    {&MainWindowForm::dockWidgetBreakpoints, &MainWindowForm::dockWidgetContents_3, "dockWidgetBreakpoints",
     "dockWidgetContents_3", "Breakpoints", Qt::LeftDockWidgetArea},
    {&MainWindowForm::dockWidgetLocals, &MainWindowForm::dockWidgetContents_4, "dockWidgetLocals",
     "dockWidgetContents_4", "Local Data", Qt::RightDockWidgetArea},
    {&MainWindowForm::dockWidgetFunctions, &MainWindowForm::dockWidgetContents_5, "dockWidgetFunctions",
     "dockWidgetContents_5", "Functions", Qt::LeftDockWidgetArea},
    {&MainWindowForm::dockWidgetCallStack, &MainWindowForm::dockWidgetContents_6, "dockWidgetCallStack",
     "dockWidgetContents_6", "Call Stack", Qt::RightDockWidgetArea},
    {&MainWindowForm::dockWidgetFindResults, &MainWindowForm::dockWidgetContents_7, "dockWidgetFindResults",
     "dockWidgetContents_7", "Find Results", Qt::RightDockWidgetArea},
    {&MainWindowForm::dockWidgetSrcFiles, &MainWindowForm::dockWidgetContents_8, "dockWidgetSrcFiles",
     "dockWidgetContents_8", "Source Files", Qt::LeftDockWidgetArea},
    {&MainWindowForm::dockWidgetTerminal, &MainWindowForm::dockWidgetContents_9, "dockWidgetTerminal",
     "dockWidgetContents_9", "Terminal", Qt::BottomDockWidgetArea},
    {&MainWindowForm::dockWidgetCallGraph, &MainWindowForm::dockWidgetContents_10, "dockWidgetCallGraph",
     "dockWidgetContents_10", "Call Graph", Qt::LeftDockWidgetArea},
    {&MainWindowForm::dockWidgetCodeProfile, &MainWindowForm::dockWidgetContents_121, "dockWidgetCodeProfile",
     "dockWidgetContents_121", "Code Profile", Qt::LeftDockWidgetArea},
    {&MainWindowForm::dockWidgetDataGraph, &MainWindowForm::dockWidgetContents_12, "dockWidgetDataGraph",
     "dockWidgetContents_12", "Data Sampling", Qt::BottomDockWidgetArea},
    {&MainWindowForm::dockWidgetTimeline, &MainWindowForm::dockWidgetContents_13, "dockWidgetTimeline",
     "dockWidgetContents_13", "Timeline", Qt::BottomDockWidgetArea},
    {&MainWindowForm::dockWidgetPowerGraph, &MainWindowForm::dockWidgetContents_142, "dockWidgetPowerGraph",
     "dockWidgetContents_142", "Power Graph", Qt::BottomDockWidgetArea},
    {&MainWindowForm::dockWidgetMemoryUsage, &MainWindowForm::dockWidgetContents_15, "dockWidgetMemoryUsage",
     "dockWidgetContents_15", "Memory Usage", Qt::LeftDockWidgetArea},
    {&MainWindowForm::dockWidgetOS, &MainWindowForm::dockWidgetContents_11, "dockWidgetOS",
     "dockWidgetContents_11", "OS", Qt::RightDockWidgetArea},
};

// Makes a menu without a title; RetranslateUi gives it one. It shows up nowhere until FillMenus
// adds its menuAction to a menu or to the menu bar.
QMenu *MakeMenu(QWidget *parent, const char *objectName)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(objectName));
    return menu;
}

// Makes an empty tool bar and docks it at the top. The object name matters beyond lookups:
// QMainWindow::saveState and restoreState recognize tool bars by it, so a changed name loses the
// stored position.
CToolBar *MakeToolBar(QMainWindow *window, const char *objectName, bool enable)
{
    auto *toolBar = new CToolBar(window);
    toolBar->setObjectName(QLatin1String(objectName));
    // The user can move the bar within the top area or float it, but cannot dock it at another
    // edge.
    toolBar->setAllowedAreas(Qt::TopToolBarArea);
    toolBar->setIconSize(QSize(MainWindowForm::TOOL_BAR_ICON_SIZE, MainWindowForm::TOOL_BAR_ICON_SIZE));
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (enable)
        toolBar->setEnabled(true);
    // Bars are placed one after the other, so the order of the calls in CreateToolBars is their
    // initial order on screen.
    window->addToolBar(Qt::TopToolBarArea, toolBar);
    return toolBar;
}

} // namespace

// Call it once per form, before any member is used. A second call would create another set of
// objects and overwrite the pointers to the first.
void MainWindowForm::SetupUi(QMainWindow *window)
{
    // A name given by the caller is kept. It has to be settled early, since the window's registry
    // values are stored under its object name.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowModality(Qt::NonModal);
    window->resize(FORM_WIDTH, FORM_HEIGHT);
    // Suppresses the popup that QMainWindow otherwise offers on a right click for showing and
    // hiding docks and tool bars.
    window->setContextMenuPolicy(Qt::NoContextMenu);
    window->setWindowIcon(GUI_GetIcon(QStringLiteral("magnifier-32.png")));
    window->setStyleSheet(QLatin1String(MAIN_WINDOW_STYLE_SHEET));
    window->setAnimated(true);
    window->setDocumentMode(true);
    window->setTabShape(QTabWidget::Triangular);
    window->setDockNestingEnabled(true);
    // setDockOptions replaces the whole set of options, so the animation and nesting switched on
    // above must be named again here or they would be turned off.
    window->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                           QMainWindow::AllowTabbedDocks);

    // The actions must exist before FillMenus and FillToolBars, which insert them through the
    // members set here.
    CreateActions(window);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    gridLayout = new QGridLayout(centralwidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    window->setCentralWidget(centralwidget);

    CreateMenus(window);

    statusbar = new QStatusBar(window);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    window->setStatusBar(statusbar);

    // Tool bars and docks are created empty or with a blank contents widget; only their places in
    // the window are decided here.
    CreateToolBars(window);
    CreateDocks(window);
    // This has to come before FillToolBars, which reads the finished View menu to build the View
    // tool bar.
    FillMenus();
    FillToolBars();
    // Comes last because it goes through every action, menu, tool bar and dock, all of which must
    // exist by then.
    RetranslateUi(window);
}

// Turns each table row into an action owned by the window and stores it in the row's member. The
// texts are still empty afterwards.
void MainWindowForm::CreateActions(QMainWindow *window)
{
    for (const ACTION_SPEC &spec : ACTION_SPECS) {
        auto *action = new QAction(window);
        action->setObjectName(QLatin1String(spec.ObjectName));
        if (spec.Icon[0])
            action->setIcon(GUI_GetIcon(QLatin1String(spec.Icon)));
        // The two kinds of flags are tested in opposite ways: this bit switches something on,
        // while the DISABLED, HIDDEN and NO_MENU_ICON bits below switch off what an action has by
        // default.
        action->setCheckable((spec.Flags & FORM_ACTION_CHECKABLE) != 0);
        action->setEnabled((spec.Flags & FORM_ACTION_DISABLED) == 0);
        action->setVisible((spec.Flags & FORM_ACTION_HIDDEN) == 0);
        // Setting this explicitly, for true as well as false, overrides the application-wide Qt
        // attribute that hides icons in menus.
        action->setIconVisibleInMenu((spec.Flags & FORM_ACTION_NO_MENU_ICON) == 0);
        // If both context bits are set, the widget one wins. With neither, the action keeps Qt's
        // default, a shortcut that works within the active window.
        if (spec.Flags & FORM_ACTION_CTX_WIDGET_CHILDREN)
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        else if (spec.Flags & FORM_ACTION_CTX_APPLICATION)
            action->setShortcutContext(Qt::ApplicationShortcut);
        // On macOS Qt moves actions into the application menu when their text looks like settings,
        // about or quit. NoRole keeps the action where FillMenus puts it.
        if (spec.Flags & FORM_ACTION_NO_MENU_ROLE)
            action->setMenuRole(QAction::NoRole);
        // Actions without the flag do not get the property at all; reading it there yields an
        // invalid QVariant, which converts to false.
        if (spec.Flags & FORM_ACTION_NO_ROW)
            action->setProperty(ACTION_NO_ROW_PROPERTY, true);
        this->*spec.Member = action;
    }
}

// Creates the menus and their nesting as parent and child objects. The parent only decides
// ownership here; what is visible where, and in which order, is decided by FillMenus.
void MainWindowForm::CreateMenus(QMainWindow *window)
{
    menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(QRect(0, 0, FORM_WIDTH, MENU_BAR_HEIGHT));
    menuFile = MakeMenu(menubar, "menuFile");
    menuFileNew = MakeMenu(menuFile, "menuFileNew");
    menuOpenFolder = MakeMenu(menuFile, "menuOpenFolder");
    menuFileRecentProjects = MakeMenu(menuFile, "menuFileRecentProjects");
    menuFileRecentPrograms = MakeMenu(menuFile, "menuFileRecentPrograms");
    menuExport = MakeMenu(menuFile, "menuExport");
    menuView = MakeMenu(menubar, "menuView");
    menuViewToolbars = MakeMenu(menuView, "menuViewToolbars");
    menuFind = MakeMenu(menubar, "menuFind");
    menu_Debug = MakeMenu(menubar, "menu_Debug");
    menuConnect = MakeMenu(menu_Debug, "menuConnect");
    menuConnect->setIcon(GUI_GetIcon(QStringLiteral("control-power-green.png")));
    menuReset = MakeMenu(menu_Debug, "menuReset");
    // Disabling a menu also disables its menuAction, so the Reset entry in the Debug menu is
    // greyed out until the menu is enabled again.
    menuReset->setEnabled(false);
    menuReset->setIcon(GUI_GetIcon(QStringLiteral("arrow-stop-180.png")));
    menuTools = MakeMenu(menubar, "menuTools");
    menuWindow = MakeMenu(menubar, "menuWindow");
    menu_Help = MakeMenu(menubar, "menu_Help");
    window->setMenuBar(menubar);
}

void MainWindowForm::CreateToolBars(QMainWindow *window)
{
    toolBarFile = MakeToolBar(window, "toolBarFile", false);
    toolBarView = MakeToolBar(window, "toolBarView", true);
    toolBarDebug = MakeToolBar(window, "toolBarDebug", true);
    toolBarBreakpoints = MakeToolBar(window, "toolBarBreakpoints", true);
}

// Creates a dock with an empty contents widget for each table row and adds it to the row's area.
// As with tool bars, saveState and restoreState find docks by object name, so the names in the
// table must stay stable.
void MainWindowForm::CreateDocks(QMainWindow *window)
{
    for (const DOCK_SPEC &spec : DOCK_SPECS) {
        auto *dock = new CDockWindow(window, Qt::SubWindow);
        dock->setObjectName(QLatin1String(spec.DockName));
        dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
        // Created without a parent: setWidget below makes the dock its owner.
        auto *contents = new QWidget();
        contents->setObjectName(QLatin1String(spec.ContentsName));
        dock->setWidget(contents);
        window->addDockWidget(spec.Area, dock);
        this->*spec.Dock = dock;
        this->*spec.Contents = contents;
    }
}

// Puts actions and submenus in their places. A submenu is inserted through its menuAction. The
// order of the calls is the order on screen, and for the View menu it also decides what the View
// tool bar shows.
void MainWindowForm::FillMenus()
{
    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuView->menuAction());
    menubar->addAction(menuFind->menuAction());
    menubar->addAction(menu_Debug->menuAction());
    menubar->addAction(menuTools->menuAction());
    menubar->addAction(menuWindow->menuAction());
    menubar->addAction(menu_Help->menuAction());

    menuFile->addAction(menuFileNew->menuAction());
    menuFile->addAction(actionFileOpen);
    menuFile->addAction(menuOpenFolder->menuAction());
    menuFile->addAction(actionFileOpenProjectInEditor);
    menuFile->addSeparator();
    menuFile->addAction(actionFileSaveProjAs);
    menuFile->addAction(actionFileSave);
    menuFile->addAction(actionFileSaveAs);
    menuFile->addAction(actionFileSaveCopyAs);
    menuFile->addAction(actionFileSaveAll);
    menuFile->addSeparator();
    // The two submenus of recent entries are only given their place; no entries are added to them
    // here.
    menuFile->addAction(menuFileRecentProjects->menuAction());
    menuFile->addAction(menuFileRecentPrograms->menuAction());
    menuFile->addSeparator();
    menuFile->addAction(menuExport->menuAction());
    menuFile->addSeparator();
    menuFile->addAction(actionFileExit);

    menuFileNew->addAction(actionFileNewProject);
    menuFileNew->addSeparator();
    menuFileNew->addAction(actionFileNewProjectWizard);

    menuOpenFolder->addActions({actionFileOpenProjectFolder, actionFileOpenProgramFolder,
                                actionFileOpenSrcFolder, actionFileOpenTelvoFolder});
    menuExport->addActions({actionExportCodeProfileDlg, actionExportDasmDlg, actionExportTraceDlg,
                            actionExportPowerGraphsDlg, actionExportDataGraphsDlg});

    // Adds a separator as the very first entry. FillToolBars skips it because its tool bar is
    // still empty at that point.
    menuView->addSeparator();
    menuView->addActions({actionWindowShowBreakpoints, actionWindowShowCallStack, actionWindowShowDisassembly,
                          actionWindowShowGlobalData, actionWindowShowLocalData, actionWindowShowMemory,
                          actionWindowShowRegisters, actionWindowShowTerminal, actionWindowShowWatchedData});
    menuView->addSeparator();
    menuView->addActions({actionWindowShowCodeProfile, actionWindowShowDataGraph, actionWindowShowInstTrace,
                          actionWindowShowPowerGraph, actionWindowShowTimeline, actionWindowShowOS});
    menuView->addSeparator();
    menuView->addActions({actionWindowShowCallGraph, actionWindowShowFindResults, actionWindowShowFunctions,
                          actionWindowShowMemoryUsage, actionWindowShowSrcFiles});
    menuView->addSeparator();
    menuView->addActions({actionWindowShowConsole, actionWindowShowVortaCtrlPanel});
    // A disabled entry's tool tip says why it is disabled.
    menuView->setToolTipsVisible(true);
    menuView->addSeparator();
    // This submenu is also the mark at which FillToolBars stops copying. An entry added above it
    // appears on the View tool bar too; one added below it, such as the full screen action, stays
    // in the menu only.
    menuView->addAction(menuViewToolbars->menuAction());
    menuView->addAction(actionWindowShowFullScreen);
    menuViewToolbars->addActions({actionToolbarShowBreakpoints, actionToolbarShowDebug, actionToolbarShowFile,
                                  actionToolbarShowViews});

    menuFind->addActions({actionFindText, actionFindTextInFiles, actionFindTextInTrace});
    menuFind->addSeparator();
    menuFind->addActions({actionFindFunc, actionFindGlobalData, actionFindSrcFile});

    menu_Debug->addAction(menuConnect->menuAction());
    menu_Debug->addActions({actionDebugStop, actionDebugContinue, actionDebugHalt});
    menu_Debug->addAction(menuReset->menuAction());
    menu_Debug->addSeparator();
    menu_Debug->addActions({actionDebugStepOver, actionDebugStepInto, actionDebugStepOut});
    menu_Debug->addSeparator();
    menu_Debug->addActions({actionDebugLoadSnapshot, actionDebugSaveSnapshot});
    menuConnect->addActions({actionDebugDownloadReset, actionDebugAttach, actionDebugAttachHalt});
    menuReset->addActions({actionDebugResetBreakAtSymbol, actionDebugResetHalt, actionDebugResetRun});

    menuTools->addActions({actionToolsVortaSettings, actionToolsTraceSettings, actionToolsSemihostSettings,
                           actionToolsPreferences, actionToolsSysVars});

    menu_Help->addActions({actionHelpManual, actionHelpCommands, actionHelpReleaseNotes});
    menu_Help->addSeparator();
    menu_Help->addAction(actionHelpAbout);
}

// Shares the QAction objects with the menus, so enabling, checking or renaming one changes the
// button and the menu entry together.
void MainWindowForm::FillToolBars()
{
    toolBarFile->addActions({actionFileNewProject, actionFileOpen, actionFileSaveAll});
    // The View tool bar mirrors the window entries of the View menu, separators included.
    const QList<QAction *> viewEntries = menuView->actions();
    for (QAction *entry : viewEntries) {
        // Ends the copy at the Toolbars submenu, which would otherwise become a button itself. Up
        // to here the menu holds groups of 9, 6, 5 and 2 window entries, each group followed by a
        // separator.
        if (entry == menuViewToolbars->menuAction())
            break;
        // The tool bar gets separators of its own, and none before its first button.
        if (!entry->isSeparator())
            toolBarView->addAction(entry);
        else if (!toolBarView->actions().isEmpty())
            toolBarView->addSeparator();
    }
    // The separator above the Toolbars submenu was copied with nothing after it, so it is taken
    // off again. Of the four copied separators, three remain, between the four groups.
    if (!toolBarView->actions().isEmpty() && toolBarView->actions().constLast()->isSeparator())
        toolBarView->removeAction(toolBarView->actions().constLast());
    toolBarDebug->addActions({actionDebugStop, actionDebugContinue, actionDebugHalt, actionDebugStepOver,
                              actionDebugStepInto, actionDebugStepOut});
    // These actions are in none of the menus filled above, so this bar is the only place where the
    // form shows them.
    toolBarBreakpoints->addActions({actionBreakSetOnSrc, actionBreakClearAll, actionBreakSetOnData,
                                    actionBreakClearAllOnData, actionTraceSetPoint, actionTraceClearAllPoints,
                                    actionTraceReset});
}

// Sets texts only and creates nothing, so it can run again after a change of language, once
// SetupUi has built the objects. An ampersand marks the letter that opens a menu with Alt. The
// letters on the menu bar are all different: Find uses n because File already has F.
void MainWindowForm::RetranslateUi(QMainWindow *window)
{
    window->setWindowTitle(Translate("Telvo - The Vorta Debugger"));
    for (const ACTION_SPEC &spec : ACTION_SPECS)
        (this->*spec.Member)->setText(Translate(spec.Text));
    menuFile->setTitle(Translate("&File"));
    menuFileNew->setTitle(Translate("&New"));
    menuOpenFolder->setTitle(Translate("Open Folder..."));
    menuFileRecentProjects->setTitle(Translate("&Recent Projects"));
    menuFileRecentPrograms->setTitle(Translate("Re&cent Programs"));
    menuExport->setTitle(Translate("&Export"));
    menuView->setTitle(Translate("&View"));
    menuViewToolbars->setTitle(Translate("Toolbars"));
    menuFind->setTitle(Translate("Fi&nd"));
    menu_Debug->setTitle(Translate("&Debug"));
    menuConnect->setTitle(Translate("&Start Debug Session"));
    menuReset->setTitle(Translate("&Reset"));
    menuTools->setTitle(Translate("&Tools"));
    menuWindow->setTitle(Translate("&Window"));
    menu_Help->setTitle(Translate("&Help"));
    toolBarFile->setWindowTitle(Translate("File"));
    toolBarView->setWindowTitle(Translate("View"));
    toolBarDebug->setWindowTitle(Translate("Debug"));
    toolBarBreakpoints->setWindowTitle(Translate("Breakpoints"));
    toolBarBreakpoints->setToolTip(Translate("Clears All Breakpoints"));
    for (const DOCK_SPEC &spec : DOCK_SPECS)
        (this->*spec.Dock)->setWindowTitle(Translate(spec.Title));
}

// Gives the docks in table order, with Disassembly first. The pointers stay owned by the window,
// and they are valid only after SetupUi.
QList<CDockWindow *> MainWindowForm::GetDocks() const
{
    QList<CDockWindow *> docks;
    for (const DOCK_SPEC &spec : DOCK_SPECS)
        docks.append(this->*spec.Dock);
    return docks;
}

// Gives the actions in the order of the MAINWINDOW_FORM_ACTIONS list, including hidden and
// disabled ones and those in no menu. As with GetDocks, SetupUi must have run.
QList<QAction *> MainWindowForm::GetActions() const
{
    QList<QAction *> actions;
    for (const ACTION_SPEC &spec : ACTION_SPECS)
        actions.append(this->*spec.Member);
    return actions;
}
