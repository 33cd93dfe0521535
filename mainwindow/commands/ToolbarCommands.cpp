// Showing and closing the main window's tool bars: Toolbar.Show and Toolbar.Close by a tool
// bar's title, and the View menu's four Toolbars entries, which run those two commands so that
// the console echoes them and a script can do the same.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/MessageIds.h"
#include "foundation/TextUtil.h"
#include "gui/ToolBar.h"
#include "mainwindow/commands/CommandErrors.h"

#include <QAction>

namespace {

constexpr int ACTION_ID_TOOLBAR_SHOW = 123;  // "Toolbar.Show"
constexpr int ACTION_ID_TOOLBAR_CLOSE = 124; // "Toolbar.Close"

QString WithoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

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
