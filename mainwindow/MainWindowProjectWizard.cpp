// File.NewProjectWizard: the new-project wizard, whose Finish creates the project from its lines.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/CoreScriptParams.h"
#include "dialogs/ProjectWizard.h"
#include "foundation/SysVars.h"
#include "gui/MessageBoxes.h"
#include "mainwindow/MainWindow.h"

#include <memory>

namespace {

enum : int
{
    WIZARD_COMMAND_ID = 1, // "File.NewProjectWizard"
};

} // namespace

void CMainWindow::OnActionFileNewProjectWizardTriggered()
{
    const int id = WIZARD_COMMAND_ID;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    // A new project replaces the session's: the session ends first, as for File.NewProject, and the
    // core support the wizard sets up at Finish never changes under a running target.
    if (SysVar_GetValue(SysVar_GetRow(VAR_CONNECTED)) != 0) {
        if (MsgBox_ConfirmStopDebugging() != MSGBOX_YES) {
            ACTION_MarkCanceled(id);
            return;
        }
        ACTION_Exec(ACTION_ID_DEBUG_STOP);
    }
    auto wizard =
        std::make_unique<CProjectWizard>(this, [this](int coreId) { return InitCorePlugin(coreId, true); });
    // The record lives only while the signal is delivered: the project is made inside the emission.
    connect(wizard.get(), &CProjectWizard::Finished, this, &CMainWindow::OnProjectWizardFinished,
            Qt::DirectConnection);
    if (wizard->exec() != CDialog::RESULT_ACCEPTED)
        ACTION_MarkCanceled(id);
}

void CMainWindow::OnProjectWizardFinished(void *params, const QStringList &projectCmds)
{
    CreateProject(QString(), static_cast<const CORE_SCRIPT_FUNC_PARAS *>(params), projectCmds, true);
}
