// Showing and closing the main window's tool bars: Toolbar.Show and Toolbar.Close by a tool
// bar's title, and the View menu's four Toolbars entries, which run those two commands so that
// the console echoes them and a script can do the same.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/MessageIds.h"
#include "foundation/TextUtil.h"
#include "gui/Pixmaps.h"
#include "gui/ToolBar.h"
#include "mainwindow/commands/CommandErrors.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

constexpr int ACTION_ID_TOOLBAR_SHOW = 123;  // "Toolbar.Show"
constexpr int ACTION_ID_TOOLBAR_CLOSE = 124; // "Toolbar.Close"

constexpr int TOOL_BAR_HEIGHT = 26; // every tool bar, so that rows line up whatever they hold

// The Breakpoints tool bar: the breakpoint window's set-dialog and clear-all commands of each
// kind, in this order. The window's actions carry no image of their own; a tool button
// without one would show its text and push the bar into its overflow chevron.
struct BREAKPOINT_TOOL
{
    int ActionId;
    const char *IconName;
    // The form's command that sets the same kind of point, kept on the bar while the breakpoint
    // window's set dialog is not available (its action disabled): a button that does nothing
    // would replace one that works.
    QAction *MainWindowForm::*SetCommand;
};
const BREAKPOINT_TOOL BREAKPOINT_TOOLS[] = {
    {364, "breakpoint-add.png", &MainWindowForm::actionBreakSetOnSrc},     // actionBPSetDialog
    {365, "breakpoint_clearbroom.png", nullptr},                           // actionBPClearAllBP
    {371, "watchpoint-add.png", &MainWindowForm::actionBreakSetOnData},    // actionBPSetDialogWP
    {372, "watchpoint_clearbroom.png", nullptr},                           // actionBPClearAllWP
    {381, "tracepoint-16-plus.png", &MainWindowForm::actionTraceSetPoint}, // actionBPSetDialogTP
    {382, "tracepoint_clearbroom.png", nullptr},                           // actionBPClearAllTP
};

QString WithoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

void CMainWindow::InitToolbars()
{
    const QList<QToolBar *> toolBars = findChildren<QToolBar *>();
    for (QToolBar *toolBar : toolBars) {
        toolBar->setFixedHeight(TOOL_BAR_HEIGHT);
        // A button whose action has a menu opens it on press: it has no command of its own.
        const QList<QToolButton *> buttons = toolBar->findChildren<QToolButton *>();
        for (QToolButton *button : buttons) {
            if (button->defaultAction() && button->defaultAction()->menu())
                button->setPopupMode(QToolButton::InstantPopup);
        }
    }
    FillBreakpointsToolbar();
}

void CMainWindow::FillBreakpointsToolbar()
{
    QList<QAction *> actions;
    for (const BREAKPOINT_TOOL &tool : BREAKPOINT_TOOLS) {
        QAction *action = ACTION_GetQAction(tool.ActionId);
        if (!action)
            continue;
        if (tool.SetCommand && !action->isEnabled())
            action = m_Form.*tool.SetCommand;
        if (action->icon().isNull())
            action->setIcon(GUI_GetIcon(QLatin1String(tool.IconName)));
        actions.append(action);
    }
    // Without the breakpoint window the form's own breakpoint commands stay on the bar.
    if (actions.isEmpty())
        return;
    QToolBar *toolBar = m_Form.toolBarBreakpoints;
    toolBar->clear();
    toolBar->addActions(actions);
}

CToolBar *CMainWindow::FindToolbar(const QString &name) const
{
    // Titles compare exactly: "file" names no tool bar.
    const QString wanted = Util::Unquote(name);
    for (CToolBar *toolBar : GetToolBars()) {
        if (toolBar && toolBar->windowTitle() == wanted)
            return toolBar;
    }
    return nullptr;
}

void CMainWindow::UpdateToolbarChecks()
{
    const struct
    {
        QAction *Entry;
        CToolBar *ToolBar;
    } pairs[] = {
        {m_Form.actionToolbarShowFile, m_Form.toolBarFile},
        {m_Form.actionToolbarShowViews, m_Form.toolBarView},
        {m_Form.actionToolbarShowDebug, m_Form.toolBarDebug},
        {m_Form.actionToolbarShowBreakpoints, m_Form.toolBarBreakpoints},
    };
    for (const auto &pair : pairs)
        pair.Entry->setChecked(!pair.ToolBar->isHidden());
}

void CMainWindow::RunToolbarCommand(int id, bool show)
{
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString name = ACTION_GetArgs(id).value(0);
    CToolBar *toolBar = FindToolbar(name);
    if (!toolBar) {
        CommandError_Set(id, MSG_UNKNOWN_TOOLBAR, Util::QuotePathIfNeeded(name));
        return;
    }
    toolBar->setVisible(show);
    UpdateToolbarChecks();
}

void CMainWindow::OnActionToolbarShowTriggered()
{
    RunToolbarCommand(ACTION_ID_TOOLBAR_SHOW, true);
}

void CMainWindow::OnActionToolbarCloseTriggered()
{
    RunToolbarCommand(ACTION_ID_TOOLBAR_CLOSE, false);
}

void CMainWindow::RunToolbarMenuEntry(QAction *entry)
{
    // The entry's check mark already changed; the command decides, and the marks follow the
    // tool bars afterwards whether it succeeded or not.
    ACTION_Exec(entry->isChecked() ? ACTION_ID_TOOLBAR_SHOW : ACTION_ID_TOOLBAR_CLOSE,
                WithoutMnemonic(entry->text()));
    UpdateToolbarChecks();
}

void CMainWindow::OnActionToolbarShowFileTriggered()
{
    RunToolbarMenuEntry(m_Form.actionToolbarShowFile);
}

void CMainWindow::OnActionToolbarShowDebugTriggered()
{
    RunToolbarMenuEntry(m_Form.actionToolbarShowDebug);
}

void CMainWindow::OnActionToolbarShowViewsTriggered()
{
    RunToolbarMenuEntry(m_Form.actionToolbarShowViews);
}

void CMainWindow::OnActionToolbarShowBreakpointsTriggered()
{
    RunToolbarMenuEntry(m_Form.actionToolbarShowBreakpoints);
}
