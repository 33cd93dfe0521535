// The Tools commands: the probe, trace, semihosting, preferences and system-variables dialogs.

#include "mainwindow/commands/ToolsCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "device/semihost/SemiHost.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/TraceSettingsDialog.h"
#include "dialogs/VortaSettingsDialog.h"
#include "foundation/SysVars.h"
#include "gui/MessageBox.h"
#include "io/SemihostSettingsDialog.h"
#include "mainwindow/MainWindow.h"
#include "views/data/SysVarsDialog.h"

#include <memory>

namespace {

enum : int
{
    ID_TOOLS_VORTA_SETTINGS = 34,
    ID_TOOLS_TRACE_SETTINGS = 35,
    ID_TOOLS_SEMIHOST_SETTINGS = 36,
    ID_TOOLS_PREFERENCES = 37,
    ID_TOOLS_SYSVARS = 38,
};

} // namespace

void CMainWindow::OnActionToolsVortaSettingsTriggered()
{
    if (!ACTION_CheckArgCount(ID_TOOLS_VORTA_SETTINGS, ACTION_ALL_ARGS))
        return;
    auto dialog = std::make_unique<CVortaSettingsDialog>(
        this, [this](int coreId) { return InitCorePlugin(coreId, true); });
    // A dialog the user closed without accepting changed nothing: the call is not echoed.
    if (dialog->exec() != CDialog::RESULT_ACCEPTED)
        ACTION_MarkCanceled(ID_TOOLS_VORTA_SETTINGS);
}

void CMainWindow::OnActionToolsTraceSettingsTriggered()
{
    if (!ACTION_CheckArgCount(ID_TOOLS_TRACE_SETTINGS, ACTION_ALL_ARGS))
        return;
    auto dialog = std::make_unique<CTraceSettingsDialog>(this);
    dialog->exec();
}

void CMainWindow::OnActionToolsSemihostSettingsTriggered()
{
    if (!ACTION_CheckArgCount(ID_TOOLS_SEMIHOST_SETTINGS, ACTION_ALL_ARGS))
        return;
    CSemiHost::GetInstance()->ShowSettingsDialog();
}

void CMainWindow::OnActionToolsPreferencesTriggered()
{
    if (!ACTION_CheckArgCount(ID_TOOLS_PREFERENCES, ACTION_ALL_ARGS))
        return;
    SysVar_SetValue(SysVar_GetRow(PREF_RESET_DIALOG_DNSA), 0, false);
    {
        auto dialog = std::make_unique<CPreferencesDialog>(this);
        dialog->SelectPage(TOOLS_PREFERENCES_START_PAGE);
        dialog->exec();
    }
    // The user asked to see every "do not show again" question again.
    if (SysVar_GetValue(SysVar_GetRow(PREF_RESET_DIALOG_DNSA)) != 0)
        CMessageBox::ClearTimeouts();
    // Only a reset the user chose, once, as the dialog closes: the remembered semihosting answers
    // of the project go back to "Ask".
    if (SysVar_GetValue(SysVar_GetRow(PREF_RESET_DIALOG_DNSA)) == 1)
        CSemihostSettingsDialog::GetInstance(this)->ResetPermissions();
}

void CMainWindow::OnActionToolsSysVarsTriggered()
{
    if (!ACTION_CheckArgCount(ID_TOOLS_SYSVARS, ACTION_ALL_ARGS))
        return;
    auto dialog = std::make_unique<CSysVarsDialog>(this);
    dialog->exec();
}
