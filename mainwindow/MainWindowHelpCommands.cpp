// The Help commands of the main window: the about box, the user guide and the release notes
// (from the installation's documentation only), and the command list in the console.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/console/ConsoleWindow.h"
#include "gui/AboutDialog.h"
#include "gui/DockWindow.h"
#include "mainwindow/HelpFiles.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

enum HELP_ACTION_IDS : int
{
    ACTION_ID_HELP_USER_GUIDE = 72,
    ACTION_ID_HELP_RELEASE_NOTES = 73,
};

const char *const HELP_FILE_NOT_FOUND_TEXT = "file not found: ";

// Opens a documentation file with the desktop's handler for local files; the command's
// error names the file when the installation does not have it.
void OpenHelpFile(int id, const char *relativePath)
{
    const QString path = HelpFiles_Find(QLatin1String(relativePath));
    if (path.isEmpty()) {
        ACTION_SetError(id, QLatin1String(HELP_FILE_NOT_FOUND_TEXT) + QLatin1String(relativePath));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

void CMainWindow::OnActionHelpAboutTriggered()
{
    CAboutDialog::ShowAbout();
}

void CMainWindow::OnActionHelpUserGuideTriggered()
{
    OpenHelpFile(ACTION_ID_HELP_USER_GUIDE, HELP_USER_GUIDE_FILE);
}

void CMainWindow::OnActionHelpReleaseNotesTriggered()
{
    OpenHelpFile(ACTION_ID_HELP_RELEASE_NOTES, HELP_RELEASE_NOTES_FILE);
}

void CMainWindow::OnActionHelpCommandsTriggered()
{
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    if (!console)
        return;
    if (CDockWindow *dock = console->GetDock()) {
        dock->show();
        dock->raise();
    }
    console->setFocus(Qt::OtherFocusReason);
    console->PrintCommandHelp();
}
