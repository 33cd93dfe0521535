#include "mainwindow/ProjectTrustQuestion.h"

#include "commands/script/TrustedFolders.h"
#include "foundation/Log.h"
#include "foundation/Startup.h"
#include "gui/MessageBoxes.h"

#include <QFileInfo>
#include <QSet>

namespace {

// Folders the user declined to trust in this session: not asked about again until the program
// starts anew, so a project cannot nag until the user gives in.
QSet<QString> &DeclinedFolders()
{
    static QSet<QString> folders;
    return folders;
}

} // namespace

QString ProjectTrust_QuestionTitle()
{
    return QStringLiteral("Trust Project Folder?");
}

QString ProjectTrust_QuestionText(const QString &projectPath, const QString &folder)
{
    return QStringLiteral("The project \"%1\" is in a folder you have not trusted:\n%2\n\n"
                          "A project file is a script that runs when the project opens. Trust this "
                          "folder and the folders below it?\n\n"
                          "Yes: the project may load plug-ins from its folder, send probe commands "
                          "and scripts, write files and start programs.\n"
                          "No: the project opens in restricted mode; it still selects the device, "
                          "interfaces, program file and settings.")
        .arg(QFileInfo(projectPath).fileName(), folder);
}

PROJECT_TRUST_ANSWERS ProjectTrust_Ask(const QString &projectPath)
{
    const QFileInfo dirInfo(QFileInfo(projectPath).absolutePath());
    const QString folder = dirInfo.canonicalFilePath();
    if (folder.isEmpty())
        return PROJECT_TRUST_DECLINED; // the folder is gone: nothing to trust
    if (TrustedFolders_IsTrusted(folder))
        return PROJECT_TRUST_ALREADY;
    if (DeclinedFolders().contains(folder)) {
        LOG_Info(QStringLiteral("Project opens in restricted mode (declined before in this session): ") +
                 projectPath);
        return PROJECT_TRUST_DECLINED;
    }
    // Outside names go in as plain text; the answer is never remembered by the box itself:
    // only the trusted-folder list keeps a yes.
    const bool declinedAhead = qEnvironmentVariable(APP_TEST_DECLINE_TRUST_VARIABLE) == QLatin1String("1");
    const int answer =
        declinedAhead
            ? int(MSGBOX_NO)
            : GUI_ShowMessageBox(ProjectTrust_QuestionTitle(), ProjectTrust_QuestionText(projectPath, folder),
                                 MSGBOX_REMEMBER_NEVER, QStringLiteral("question-48.png"),
                                 QDialogButtonBox::Yes | QDialogButtonBox::No, nullptr, Qt::PlainText);
    if (answer != MSGBOX_YES) {
        DeclinedFolders().insert(folder);
        LOG_Info(QStringLiteral("Project opens in restricted mode: ") + projectPath);
        return PROJECT_TRUST_DECLINED;
    }
    if (!TrustedFolders_Add(folder)) {
        LOG_Error(QStringLiteral("Folder could not be trusted: ") + folder);
        return PROJECT_TRUST_DECLINED;
    }
    LOG_Info(QStringLiteral("Folder trusted: ") + folder);
    return PROJECT_TRUST_GRANTED;
}
