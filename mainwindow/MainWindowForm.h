#pragma once

#include "mainwindow/MainWindowActions.h"

#include <QList>

class CDockWindow;
class CToolBar;
class QAction;
class QGridLayout;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QWidget;

// The main window's static layout: its actions, menus, tool bars, status bar placeholder,
// central widget and docks. A plain record of pointers; the objects are Qt children of the
// window it was applied to and die with it. The form sets texts and initial states and
// connects nothing.
struct MainWindowForm
{
    enum : int
    {
        FORM_WIDTH = 1193,
        FORM_HEIGHT = 960,
        MENU_BAR_HEIGHT = 22,
        TOOL_BAR_ICON_SIZE = 16,
        DOCK_COUNT = 19,
    };

#define MAINWINDOW_FORM_ACTION_MEMBER(member, handler, connection, text, icon, flags)                        \
    QAction *member = nullptr;
    MAINWINDOW_FORM_ACTIONS(MAINWINDOW_FORM_ACTION_MEMBER)
#undef MAINWINDOW_FORM_ACTION_MEMBER

    QWidget *centralwidget = nullptr;
    QGridLayout *gridLayout = nullptr;
    QMenuBar *menubar = nullptr;
    QMenu *menuFile = nullptr;
    QMenu *menuFileNew = nullptr;
    QMenu *menuOpenFolder = nullptr;
    QMenu *menuFileRecentProjects = nullptr;
    QMenu *menuFileRecentPrograms = nullptr;
    QMenu *menuExport = nullptr;
    QMenu *menuView = nullptr;
    QMenu *menuViewToolbars = nullptr;
    QMenu *menuFind = nullptr;
    QMenu *menu_Debug = nullptr;
    QMenu *menuConnect = nullptr;
    QMenu *menuReset = nullptr;
    QMenu *menuTools = nullptr;
    QMenu *menuWindow = nullptr;
    QMenu *menu_Help = nullptr;
    QStatusBar *statusbar = nullptr;
    CToolBar *toolBarFile = nullptr;
    CToolBar *toolBarView = nullptr;
    CToolBar *toolBarDebug = nullptr;
    CToolBar *toolBarBreakpoints = nullptr;

    CDockWindow *dockWidgetDisassembly = nullptr;
    QWidget *dockWidgetContents5 = nullptr;
    CDockWindow *dockWidgetConsole = nullptr;
    QWidget *dockWidgetContents7 = nullptr;
    CDockWindow *dockWidgetGlobals = nullptr;
    QWidget *dockWidgetContents6_2 = nullptr;
    CDockWindow *dockWidgetWatches = nullptr;
    QWidget *dockWidgetContents = nullptr;
    CDockWindow *dockWidgetInstrTrace = nullptr;
    QWidget *dockWidgetContents_2 = nullptr;
    CDockWindow *dockWidgetBreakpoints = nullptr;
    QWidget *dockWidgetContents_3 = nullptr;
    CDockWindow *dockWidgetLocals = nullptr;
    QWidget *dockWidgetContents_4 = nullptr;
    CDockWindow *dockWidgetFunctions = nullptr;
    QWidget *dockWidgetContents_5 = nullptr;
    CDockWindow *dockWidgetCallStack = nullptr;
    QWidget *dockWidgetContents_6 = nullptr;
    CDockWindow *dockWidgetFindResults = nullptr;
    QWidget *dockWidgetContents_7 = nullptr;
    CDockWindow *dockWidgetSrcFiles = nullptr;
    QWidget *dockWidgetContents_8 = nullptr;
    CDockWindow *dockWidgetTerminal = nullptr;
    QWidget *dockWidgetContents_9 = nullptr;
    CDockWindow *dockWidgetCallGraph = nullptr;
    QWidget *dockWidgetContents_10 = nullptr;
    CDockWindow *dockWidgetCodeProfile = nullptr;
    QWidget *dockWidgetContents_121 = nullptr;
    CDockWindow *dockWidgetDataGraph = nullptr;
    QWidget *dockWidgetContents_12 = nullptr;
    CDockWindow *dockWidgetTimeline = nullptr;
    QWidget *dockWidgetContents_13 = nullptr;
    CDockWindow *dockWidgetPowerGraph = nullptr;
    QWidget *dockWidgetContents_142 = nullptr;
    CDockWindow *dockWidgetMemoryUsage = nullptr;
    QWidget *dockWidgetContents_15 = nullptr;
    CDockWindow *dockWidgetOS = nullptr;
    QWidget *dockWidgetContents_11 = nullptr;

    // Builds every object into the window and sets the texts (RetranslateUi).
    void SetupUi(QMainWindow *window);
    // Sets the window title, the action, menu, tool-bar and dock titles and the Breakpoints
    // tool bar's tool tip.
    void RetranslateUi(QMainWindow *window);

    // The docks in creation order.
    QList<CDockWindow *> GetDocks() const;
    // The form's actions in creation order.
    QList<QAction *> GetActions() const;

private:
    void CreateActions(QMainWindow *window);
    void CreateMenus(QMainWindow *window);
    void CreateToolBars(QMainWindow *window);
    void CreateDocks(QMainWindow *window);
    void FillMenus();
    void FillToolBars();
};
