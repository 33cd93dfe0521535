// The decision the main window takes once, when it is first shown: which project to open, or
// the welcome screen.

#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowTestCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/dialogs/WelcomeScreen.h"
#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"

#include <QDir>
#include <QFileInfo>

namespace {

const int ACTION_ID_FILE_NEW_PROJECT = 0;        // "File.NewProject"
const int ACTION_ID_FILE_NEW_PROJECT_WIZARD = 1; // "File.NewProjectWizard"
const int PROJECT_ARGUMENT_COUNT = 2;            // "-project" and its file

// "File not found" as the message registry words it, then the path.
QString FileNotFoundText(const QString &path)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetText(MSG_FILE_NOT_FOUND, buffer, int(sizeof(buffer)))) +
           QLatin1Char(' ') + path;
}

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
    // A program named alone opens in a new project, as a device does: the user asked for it.
    if (!options.Device.isEmpty() || !options.ProgramFile.isEmpty())
        return STARTUP_CREATE_PROJECT;
    // A user who asked to start straight into the most recent project is not stopped by a
    // modal wizard when there is none: the start is an empty project, as the welcome screen's
    // first choice makes it.
    if (recentProjects.isEmpty())
        return startWithMostRecent ? STARTUP_NEW_PROJECT : STARTUP_NEW_PROJECT_WIZARD;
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
    CWelcomeScreen screen(this);
    screen.SetRecentProjects(GetRecentProjects());
    MainWindow_ArmTestWelcomeAnswer();
    screen.Run();
    recentPath = screen.GetChosenPath();
    // Closed without a choice (Escape, the title bar): no choice, so nothing is opened.
    return screen.GetChoice();
}

void CMainWindow::RunStartupDecision(const QStringList &arguments)
{
    const CMDLINE_OPTIONS &options = App::GetCmdLineOptions();
    const QStringList recentProjects = GetRecentProjects();
    const bool startWithMostRecent = SysVar_GetValue(SysVar_GetRow(PREF_START_WITH_MOST_RECENT_PROJ)) != 0;
    // A project the user named that is not there is said so before anything else opens, so a
    // mistyped path is not taken for an empty start.
    if (!options.ProjectFile.isEmpty() && !QFileInfo(options.ProjectFile).isFile())
        LOG_Error(FileNotFoundText(options.ProjectFile));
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
        CreateProjectFromCmdLine();
        break;
    case STARTUP_NEW_PROJECT:
        RunStartupCommand(ACTION_ID_FILE_NEW_PROJECT);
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

bool CMainWindow::CreateProjectFromCmdLine()
{
    CMDLINE_OPTIONS options = App::GetCmdLineOptions();
    if (options.Device.isEmpty() && options.ProgramFile.isEmpty())
        return false;
    // A new project has no folder of its own yet: a relative program path means the folder
    // the user started telvo in, and the project keeps it anchored there.
    if (!options.ProgramFile.isEmpty())
        options.ProgramFile = QDir::cleanPath(QDir::current().absoluteFilePath(options.ProgramFile));
    // The core support plug-in of the named device is set up before the project's commands
    // run, so that the program opens with its core's registers known.
    if (!options.Device.isEmpty()) {
        CDevice *device = CDevice::GetExisting();
        U32 coreId = 0;
        const QByteArray deviceName = options.Device.toLatin1();
        if (!device || device->GetDeviceInfo(deviceName.constData(), &coreId) < 0 || coreId == 0)
            LOG_Warning(QStringLiteral("Device not known to the probe library: ") + options.Device);
        else if (InitCorePlugin(int(coreId), false) == CORE_SETUP_FAILED)
            LOG_Error(QStringLiteral("Target core support plugin could not be loaded for device ") +
                      options.Device);
    }
    // Host and target interface are not required: the emulated boards need none, and a probe
    // project takes the interfaces' defaults until the user sets them. What is missing is
    // simply left out.
    CProject *project = CProject::GetInstance();
    QStringList cmdLines;
    if (!project->CreateCmdsFromCmdLine(options, cmdLines, false))
        return false;
    project->SetCreatedFromCmdLine();
    const QString projectPath =
        options.ProjectFile.isEmpty() ? QString() : QFileInfo(options.ProjectFile).absoluteFilePath();
    return CreateProject(projectPath, nullptr, cmdLines, false) == CREATE_PROJECT_DONE;
}
