// The decision the main window takes once, when it is first shown: which project to open, or
// the welcome screen.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/ModalResponder.h"

#include <QDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const int ACTION_ID_FILE_NEW_PROJECT = 0;        // "File.NewProject"
const int ACTION_ID_FILE_NEW_PROJECT_WIZARD = 1; // "File.NewProjectWizard"
const int PROJECT_ARGUMENT_COUNT = 2;            // "-project" and its file

bool IsProjectFileName(const QString &path)
{
    return QFileInfo(path).fileName().endsWith(QLatin1String(".vorproj"), Qt::CaseInsensitive);
}

} // namespace

CMainWindow::STARTUP_CHOICES CMainWindow::DecideStartup(const QStringList &arguments,
                                                        const CMDLINE_OPTIONS &options,
                                                        const QStringList &recentProjects,
                                                        bool startWithMostRecent)
{
    if (!arguments.isEmpty() && IsProjectFileName(arguments.first()))
        return STARTUP_OPEN_ARGUMENT;
    if (arguments.size() == PROJECT_ARGUMENT_COUNT && !options.ProjectFile.isEmpty())
        return STARTUP_OPEN_PROJECT_OPTION;
    if (!options.ProjectFile.isEmpty() && QFileInfo(options.ProjectFile).isFile())
        return STARTUP_UPDATE_PROJECT;
    if (!options.Device.isEmpty())
        return STARTUP_CREATE_PROJECT;
    if (recentProjects.isEmpty())
        return STARTUP_NEW_PROJECT_WIZARD;
    if (startWithMostRecent)
        return STARTUP_OPEN_MOST_RECENT;
    return STARTUP_WELCOME_SCREEN;
}

QStringList CMainWindow::GetRecentProjects() const
{
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    return registry.GetValue(QStringLiteral("RecentProjects")).toStringList();
}

void CMainWindow::RunStartupCommand(int id, const QString &argument)
{
    m_StartupSteps.append(argument.isEmpty() ? ACTION_GetName(id)
                                             : ACTION_GetName(id) + QLatin1Char(' ') + argument);
    if (argument.isEmpty())
        ACTION_Exec(id);
    else
        ACTION_Exec(id, argument);
}

int CMainWindow::ShowWelcomeScreen(QString &recentPath)
{
    // The least a welcome screen offers: the four ways to start, the recent projects listed.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("WelcomeScreen"));
    dialog.setWindowTitle(QStringLiteral("Welcome"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *recent = new QListWidget(&dialog);
    recent->setObjectName(QStringLiteral("listRecentProjects"));
    recent->addItems(GetRecentProjects());
    if (recent->count() > 0)
        recent->setCurrentRow(0);
    struct BUTTON
    {
        const char *Name;
        const char *Text;
        int Choice;
    };
    const BUTTON buttons[] = {
        {"buttonEmptyProject", "Start with an empty project", WELCOME_EMPTY_PROJECT},
        {"buttonNewProject", "Create a new project", WELCOME_NEW_PROJECT},
        {"buttonOpenProject", "Open an existing project", WELCOME_OPEN_PROJECT},
        {"buttonRecentProject", "Open the selected recent project", WELCOME_RECENT_PROJECT},
    };
    for (const BUTTON &b : buttons) {
        auto *button = new QPushButton(QLatin1String(b.Text), &dialog);
        button->setObjectName(QLatin1String(b.Name));
        const int choice = b.Choice;
        connect(button, &QPushButton::clicked, &dialog, [&dialog, choice] { dialog.done(choice + 1); });
        layout->addWidget(button);
    }
    layout->addWidget(recent);
    const int result = GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); });
    if (recent->currentItem())
        recentPath = recent->currentItem()->text();
    // Closed without a choice: nothing is opened.
    return result - 1;
}

void CMainWindow::RunStartupDecision(const QStringList &arguments)
{
    const CMDLINE_OPTIONS &options = App::GetCmdLineOptions();
    const QStringList recentProjects = GetRecentProjects();
    const bool startWithMostRecent = SysVar_GetValue(SysVar_GetRow(PREF_START_WITH_MOST_RECENT_PROJ)) != 0;
    switch (DecideStartup(arguments, options, recentProjects, startWithMostRecent)) {
    case STARTUP_OPEN_ARGUMENT:
        RunStartupCommand(ACTION_ID_FILE_OPEN, arguments.first());
        break;
    case STARTUP_OPEN_PROJECT_OPTION:
        RunStartupCommand(ACTION_ID_FILE_OPEN, options.ProjectFile);
        break;
    case STARTUP_UPDATE_PROJECT:
        m_StartupSteps.append(QStringLiteral("UpdateProjectFromCmdLine"));
        UpdateProjectFromCmdLine();
        break;
    case STARTUP_CREATE_PROJECT:
        m_StartupSteps.append(QStringLiteral("CreateProjectFromCmdLine"));
        break;
    case STARTUP_NEW_PROJECT_WIZARD:
        RunStartupCommand(ACTION_ID_FILE_NEW_PROJECT);
        RunStartupCommand(ACTION_ID_FILE_NEW_PROJECT_WIZARD);
        break;
    case STARTUP_OPEN_MOST_RECENT:
        RunStartupCommand(ACTION_ID_FILE_OPEN, recentProjects.first());
        break;
    case STARTUP_WELCOME_SCREEN: {
        m_StartupSteps.append(QStringLiteral("WelcomeScreen"));
        QString recentPath;
        switch (ShowWelcomeScreen(recentPath)) {
        case WELCOME_EMPTY_PROJECT:
            RunStartupCommand(ACTION_ID_FILE_NEW_PROJECT);
            break;
        case WELCOME_NEW_PROJECT:
            RunStartupCommand(ACTION_ID_FILE_NEW_PROJECT);
            RunStartupCommand(ACTION_ID_FILE_NEW_PROJECT_WIZARD);
            break;
        case WELCOME_OPEN_PROJECT:
            m_StartupSteps.append(QStringLiteral("ShowOpenProjectDialog"));
            break;
        case WELCOME_RECENT_PROJECT:
            RunStartupCommand(ACTION_ID_FILE_OPEN, recentPath);
            break;
        default:
            break;
        }
        break;
    }
    }
}

bool CMainWindow::UpdateProjectFromCmdLine()
{
    const CMDLINE_OPTIONS options = App::GetCmdLineOptions();
    const QString projectPath = options.ProjectFile;
    CProject *project = CProject::GetInstance();
    // Options that are not given are left out; the project keeps what it says about them.
    QStringList cmdLines;
    if (!project->CreateCmdsFromCmdLine(options, cmdLines, false))
        return false;
    // The lines are patched into the compiled script and written from it: the file is compiled
    // first (the host reports a file that does not compile or is missing, and refuses while a
    // script function runs). The project the user named opens even when it could not be
    // patched (the reason is logged); its own settings then apply. Options that name no project
    // setting (-debug, -logfile) leave the file as it is: a project that comes with the program
    // (the demo) is never rewritten by them.
    if (!cmdLines.isEmpty()) {
        ProjScript_Load(projectPath);
        if (!project->WriteCmdsToFile(cmdLines, projectPath))
            LOG_Warning(QStringLiteral("The project was not updated from the command line: ") + projectPath);
        ProjScript_SetFilePath(QString());
    }
    OpenFile(projectPath);
    return true;
}
