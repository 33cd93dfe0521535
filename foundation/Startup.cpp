#include "foundation/Startup.h"

#include "foundation/AppEnv.h"
#include "foundation/CommandLine.h"
#include "foundation/CrashHandler.h"
#include "foundation/CrashReporter.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/Registry.h"
#include "foundation/VFile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTimer>

#include <memory>

namespace {

APP_STARTUP_HOOKS startupHooks;

// Start-up progress, for the text console and the log file.
constexpr MSG_FLAGS startupTraceFlags = MSG_KIND_INFO | MSG_TO_STDOUT | MSG_TO_LOG_FILE | MSG_FROM_APP_LOG;

void Trace(const QString &text)
{
    LOG_Output(text, startupTraceFlags);
}

// Opens the log files the command line names; returns what happened, to be traced.
QStringList OpenLogFiles()
{
    QStringList report;
    if (const char *path = App::GetLogFilePath()) {
        // The log file named on the command line records this run only.
        bool opened = VFile::OpenLogFile(VFile::LOG_FILE_APPLICATION, path, VFile::LOG_FILE_EMPTY);
        report << QStringLiteral("Log file %1: %2")
                      .arg(opened ? QStringLiteral("opened") : QStringLiteral("not opened"),
                           QString::fromUtf8(path));
    }
    if (const char *path = App::GetTraceTimestampLogPath()) {
        bool opened = VFile::OpenLogFile(VFile::LOG_FILE_TRACE_TIMESTAMPS, path);
        report << QStringLiteral("Trace timestamp file %1: %2")
                      .arg(opened ? QStringLiteral("opened") : QStringLiteral("not opened"),
                           QString::fromUtf8(path));
    }
    return report;
}

void ArmTestQuitTimer()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(APP_TEST_QUIT_AFTER_MS_VARIABLE, &ok);
    if (ok && ms >= 0)
        QTimer::singleShot(ms, QCoreApplication::instance(), &QCoreApplication::quit);
}

} // namespace

namespace App {

void SetStartupHooks(const APP_STARTUP_HOOKS &hooks)
{
    startupHooks = hooks;
}

int RunProgram(int &argc, char **argv)
{
    const APP_STARTUP_HOOKS &hooks = startupHooks;
    // 1. The crash handler first, so that every later step is covered.
    InstallCrashHandler();
    CrashReporter_UseOwnExecutableAsHelper();

    // 2-3. The application object.
    std::unique_ptr<QCoreApplication> application(
        hooks.CreateApplication ? hooks.CreateApplication(argc, argv) : new QCoreApplication(argc, argv));
    // 4. Plug-ins only from Qt's own installation: never from the executable's folder or
    // from folders named in the environment. (Dropping Qt's folder too would leave the
    // desktop without input methods and image formats.)
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
    // 5.
    RecordGuiThread();
    // 6. Placeholder counts and prepared texts of the message catalogue.
    Msg_PrepareAll();
    // 7.
    SetCmdLineOptions(ParseCommandLine());
    LOG_SetStdoutEnabled(GetCmdLineOptions().Debug);
    // 8.
    SaveStartupDir();
    // 9-10. The first traces wait for the log file, so that it has them too.
    const QStringList logFileReport = OpenLogFiles();
    Trace(QStringLiteral("%1 starting").arg(GetTitle(true)));
    Trace(CrashHandler_IsInstalled() ? QStringLiteral("Crash handler installed")
                                     : QStringLiteral("Crash handler not installed"));
    for (const QString &line : logFileReport)
        Trace(line);
    // 11.
    if (hooks.SetBaseFont)
        hooks.SetBaseFont();
    // 12. Two-digit exponents: glibc's printf and the program's own engine (StrPrintf.h)
    // already print at least two exponent digits, never three for small exponents.
    // 13.
    if (hooks.CreateDeviceDataManager)
        hooks.CreateDeviceDataManager();
    Trace(QStringLiteral("Device data manager created"));
    // 14. The main window loads the settings and installs the Qt message handler.
    const bool haveMainWindow = hooks.CreateMainWindow && hooks.CreateMainWindow();
    if (haveMainWindow) {
        Trace(QStringLiteral("Main window created"));
        // 15-16. On Linux the text console is the program's own standard output.
        if (hooks.CreateAppConsole)
            hooks.CreateAppConsole(GetCmdLineOptions().Debug);
        if (GetCmdLineOptions().Debug)
            Trace(QStringLiteral("Text console opened"));
        // 17.
        LOG_InstallQtMessageHandler();
        // 18.
        if (hooks.ShowMainWindow)
            hooks.ShowMainWindow();
        Trace(QStringLiteral("Main window shown"));
    } else {
        LOG_Error(QStringLiteral("The main window could not be created"));
    }
    // 19.
    ArmTestQuitTimer();
    Trace(QStringLiteral("Event loop started"));
    const int exitCode = QCoreApplication::exec();
    Trace(QStringLiteral("Event loop ended with exit code %1").arg(exitCode));

    // Shutdown.
    if (hooks.DeleteMainWindow)
        hooks.DeleteMainWindow();
    Trace(QStringLiteral("Main window deleted"));
    Trace(CRegistry::Save() == 0 ? QStringLiteral("Settings written")
                                 : QStringLiteral("Settings not written"));
    UninstallCrashHandler();
    Trace(QStringLiteral("Crash handler removed"));
    application.reset();
    return exitCode;
}

} // namespace App
