#include "mainwindow/CorePluginUserInterface.h"

#include "gui/FileSelectionDialog.h"
#include "gui/MessageBoxes.h"

#include <QDir>

namespace {

bool ConfirmLoad(const QString &path)
{
    // A library runs with the user's rights: loading one from elsewhere is the user's choice,
    // asked every time (nothing is remembered), and "no" unless answered yes.
    const QString text =
        QStringLiteral("The project asks to load the target core support plug-in\n%1\nwhich lies outside "
                       "Telvo's plug-in folder. Load it?")
            .arg(QDir::toNativeSeparators(path));
    return GUI_ShowMessageBox(QStringLiteral("Project Warning"), text, MSGBOX_REMEMBER_NEVER,
                              QStringLiteral("exclamation.png"), QDialogButtonBox::Yes | QDialogButtonBox::No,
                              nullptr, Qt::PlainText) == MSGBOX_YES;
}

const CORE_PLUGIN_USER_INTERFACE USER_INTERFACE = {CFileSelectionDialog::AskForFileOnMainWindow, ConfirmLoad};

} // namespace

const CORE_PLUGIN_USER_INTERFACE *MainWindow_GetCorePluginUserInterface()
{
    return &USER_INTERFACE;
}
