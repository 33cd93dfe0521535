// The disassembly window's export road and its line in the user file. GUI thread only.
#include "views/source/DisassemblyWindow.h"

#include "foundation/Log.h"

#include <QApplication>

bool CDisassemblyWindow::ExportWithSettings(const DASM_EXPORT_SETTINGS &settings)
{
    if (!(settings.Options & DASM_EXPORT_AS_CSV)) {
        // Said plainly rather than reported as written: no file would come of it.
        LOG_Error(QStringLiteral("Disassembly: export as assembly code is not available; export as CSV."));
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString fileName;
    const bool written = DasmExport_WriteCsv(DasmExport_ResolveEntity(settings), &fileName);
    QApplication::restoreOverrideCursor();
    if (written)
        emit FileExported(fileName);
    return written;
}

QList<int> CDisassemblyWindow::GetUserSettings() const
{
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
