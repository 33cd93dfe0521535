// The disassembly window's export road and its line in the user file. GUI thread only.
#include "views/source/DisassemblyWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/DialogHelpers.h"
#include "views/source/export/DisassemblyExportDialog.h"

namespace {

constexpr int ACTION_ROW_EXPORT_DISASSEMBLY = 236; // Export.Disassembly (sFile, sEntity, Options)

} // namespace

bool CDisassemblyWindow::ExportWithSettings(const DASM_EXPORT_SETTINGS &settings)
{
    // The dialog is never shown here; it serves as the exporter, carrying out the settings it is
    // given.
    CDisassemblyExportDialog dialog(GUI_GetMainWindow());
    // Connected before the export starts, so that a file reported during it is passed on as this
    // window's own signal.
    connect(&dialog, &CDialog::FileExported, this, &CWindow::FileExported);
    dialog.SetExportSettings(settings);
    return (settings.Options & DASM_EXPORT_AS_CSV) ? dialog.ExportCSV() : dialog.ExportAsm();
}

void CDisassemblyWindow::OnActionExportTriggered()
{
    // Declared outside the inner block so the settings outlive the dialog, which is destroyed
    // before the command runs. Cancelling leaves without running anything.
    DASM_EXPORT_SETTINGS settings;
    {
        CDisassemblyExportDialog dialog(GUI_GetMainWindow());
        if (dialog.exec() != QDialog::Accepted)
            return;
        settings = dialog.GetExportSettings();
    }
    // The argument order must match the command's signature; the options travel as decimal text.
    ACTION_ExecWithArgList(ACTION_ROW_EXPORT_DISASSEMBLY,
                           {settings.FilePath, settings.EntityText, QString::number(settings.Options)});
}

QList<int> CDisassemblyWindow::GetUserSettings() const
{
    // This window adds no settings of its own; this and the four methods below pass straight to
    // the base class.
    return CWindow::GetUserSettings();
}

int CDisassemblyWindow::GetUserSetting(const QString &name) const
{
    return CWindow::GetUserSetting(name);
}

QString CDisassemblyWindow::GetUserSettingName(int setting) const
{
    return CWindow::GetUserSettingName(setting);
}

QString CDisassemblyWindow::GetUserSettingValueStr(int setting) const
{
    return CWindow::GetUserSettingValueStr(setting);
}

bool CDisassemblyWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    return CWindow::SetUserSetting(name, valueStr);
}
