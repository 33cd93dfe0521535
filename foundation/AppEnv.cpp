/*
 * Answers questions about the running program: its title and version texts, its folders, its GUI
 * thread, environment references in paths and how to show a file on the desktop. The install
 * folder is worked out once from the executable's path, and the config, library, document and
 * plug-in folders are built on it. Whatever needs the project or the user commands goes through
 * function pointers held here, which higher layers register through the setters. Until a pointer
 * is registered, its callers get an empty text, false or -1. Preference and system variable edits
 * are turned into text arguments and sent through the same action executor as other actions.
 */
#include "foundation/AppEnv.h"

#include "foundation/FileKinds.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <atomic>

namespace {

// Atomic because a thread may ask for it while another one records it.
std::atomic<QThread *> guiThread{nullptr};
QString startupDir;
// Plain pointers without a lock, so registration belongs before other threads start using them.
App::APP_PROJECT_TEXT_QUERY projectDirQuery = nullptr;
App::APP_PROJECT_TEXT_QUERY programFileQuery = nullptr;
App::APP_ACTION_EXECUTOR actionExecutor = nullptr;
App::APP_ACTION_ARGS_SETTER actionArgsSetter = nullptr;
App::APP_ACTION_TRIGGER actionTrigger = nullptr;

QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists (the crash handler is installed first).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Builds the argument list as name, value text, then the flags, so EditPreference sends four texts
// and EditSysVar three.
bool RunEditCommand(int actionId, int id, I64 value, const QStringList &flags)
{
    if (id < 0 || id > App::SYSVAR_LAST_ID || !actionExecutor)
        return false;
    // The lookup takes the value's bits unsigned, so -1 goes in as all ones; the decimal fallback
    // below prints the signed value, "-1".
    QString valueText = SysVar_GetValueTextById(id, static_cast<U64>(value));
    if (valueText.isEmpty())
        valueText = QString::number(value);
    // A command that failed (or whose handler does not exist) is no success.
    return actionExecutor(actionId, QStringList{SysVar_GetName(id), valueText} + flags) >= 0;
}

} // namespace

namespace App {

QString GetMakerName()
{
    return QStringLiteral("Morvex");
}

QString GetTitle(bool withVersion, bool withSubtitle)
{
    QString title = QStringLiteral("Telvo");
    if (withSubtitle)
        title += QStringLiteral(" - The Vorta Debugger");
    if (withVersion)
        title += QLatin1Char(' ') + GetVersionString();
    return title;
}

QString GetVersionString()
{
    // The minor number is padded with a zero, so 3, 5 and revision 2 give "V3.05b".
    return QStringLiteral("V%1.%2%3")
        .arg(VERSION_MAJOR)
        .arg(VERSION_MINOR, 2, 10, QLatin1Char('0'))
        .arg(GetRevisionLetters(VERSION_REVISION));
}

QString GetRevisionLetters(int n)
{
    if (n < 1)
        return QString();
    if (n <= 26)
        return QString(QChar(u'a' + (n - 1)));
    // The remainder keeps the number at two digits: 125 gives "z99" and 126 gives "z00".
    return QStringLiteral("z%1").arg((n - 26) % 100, 2, 10, QLatin1Char('0'));
}

static QDateTime ExecutableTime()
{
    // Not every file system records a creation time; birthTime() is then invalid and the
    // modification time stands in.
    QFileInfo info(ExecutablePath());
    QDateTime time = info.birthTime();
    return time.isValid() ? time : info.lastModified();
}

QString GetFileDate()
{
    return ExecutableTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString GetFileTime()
{
    return ExecutableTime().toString(QStringLiteral("hh:mm:ss"));
}

void RecordGuiThread()
{
    guiThread = QThread::currentThread();
}

bool IsGuiThread()
{
    QThread *gui = guiThread;
    if (!gui) {
        QCoreApplication *app = QCoreApplication::instance();
        gui = app ? app->thread() : nullptr;
    }
    return gui && QThread::currentThread() == gui;
}

QString GetInstallDir()
{
    // 0: not computed, 1: being computed, 2: ready. A call meanwhile gets "".
    static std::atomic<int> state{0};
    static QString installDir;
    int expected = 0;
    // Only the first caller moves the state from 0 to 1 and computes. For the others the exchange
    // fails and writes the current state into expected, so 2 means the text is ready and 1 gives
    // an empty text instead of waiting.
    if (!state.compare_exchange_strong(expected, 1))
        return expected == 2 ? installDir : QString();
    installDir = QFileInfo(QFileInfo(ExecutablePath()).absolutePath()).canonicalFilePath();
    // Set only after the text is stored, since a caller that sees 2 reads installDir without a
    // lock.
    state = 2;
    return installDir;
}

QString GetAppBundleDir()
{
    return GetInstallDir();
}

QString GetConfigDir()
{
    return GetInstallDir() + QStringLiteral("/Config/");
}

QString GetLibraryDir()
{
    return GetInstallDir() + QStringLiteral("/Lib/");
}

QString GetPeripheralsDir()
{
    return GetConfigDir() + QStringLiteral("Peripherals/");
}

QString GetCpuDir()
{
    return GetConfigDir() + QStringLiteral("CPU/");
}

QString GetDocDir()
{
    return GetInstallDir() + QStringLiteral("/Doc/");
}

QString GetPluginDir()
{
    return GetInstallDir() + QStringLiteral("/Plugins/");
}

QString GetUserDataDir()
{
    // The generic location, not the application one, which would add the names twice.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // canonicalFilePath() is empty for a folder that does not exist yet; the path then stays as Qt
    // reported it.
    QString canonical = QFileInfo(base).canonicalFilePath();
    if (!canonical.isEmpty())
        base = canonical;
    return base + QLatin1Char('/') + GetMakerName() + QStringLiteral("/Telvo");
}

QString GetCurrentDir()
{
    return QDir::currentPath();
}

QString GetStartupDir()
{
    return startupDir;
}

void SaveStartupDir()
{
    // Has to run before anything changes the working folder, as the text is a copy taken at this
    // moment.
    startupDir = GetCurrentDir();
}

QStringList GetArguments()
{
    // The list is empty without an application object, and removeFirst() must not be called on an
    // empty list.
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

void SetProjectQueries(APP_PROJECT_TEXT_QUERY projectDir, APP_PROJECT_TEXT_QUERY programFilePath)
{
    projectDirQuery = projectDir;
    programFileQuery = programFilePath;
}

QString GetProjectDir()
{
    return projectDirQuery ? projectDirQuery() : QString();
}

QString GetProgramFilePath()
{
    return programFileQuery ? programFileQuery() : QString();
}

QString GetDefaultDirForFile(const QString &fileName)
{
    // An existing file's own folder wins over the folder for its kind.
    if (!fileName.isEmpty() && VFile::FileExists(fileName))
        return QFileInfo(fileName).canonicalPath();
    if (VFile::IsSvdFile(fileName))
        return GetPeripheralsDir();
    if (VFile::IsDocumentFile(fileName))
        return GetDocDir();
    if (VFile::IsLibraryFile(fileName))
        return GetPluginDir();
    QString projectDir = GetProjectDir();
    return projectDir.isEmpty() ? QDir::homePath() : projectDir;
}

QString GetDefaultDir()
{
    return GetDefaultDirForFile(QString());
}

void GetFileBrowserCommand(const QString &path, QString *program, QStringList *arguments)
{
    // The file managers' D-Bus interface, called through dbus-send. dbus-send splits an
    // array argument at ",", so commas are percent-encoded (still a valid file URI).
    QString uri = QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
    // Replaced after the encoding: a "%2C" put into the path earlier would have its percent sign
    // encoded again.
    uri.replace(QLatin1Char(','), QStringLiteral("%2C"));
    // ShowFolders opens the folder itself, ShowItems opens the parent with the item selected. A
    // path that does not exist counts as an item.
    const bool isFolder = QFileInfo(path).isDir();
    *program = QStringLiteral("dbus-send");
    *arguments = QStringList{
        QStringLiteral("--session"),
        QStringLiteral("--print-reply"),
        QStringLiteral("--dest=org.freedesktop.FileManager1"),
        QStringLiteral("--type=method_call"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        isFolder ? QStringLiteral("org.freedesktop.FileManager1.ShowFolders")
                 : QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
        QStringLiteral("array:string:") + uri,
        QStringLiteral("string:"),
    };
}

namespace {

APP_FILE_BROWSER_LAUNCHER fileBrowserLauncher = nullptr; // GUI thread

} // namespace

void SetFileBrowserLauncher(APP_FILE_BROWSER_LAUNCHER launcher)
{
    fileBrowserLauncher = launcher;
}

void ShowInFileBrowser(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QString program;
    QStringList arguments;
    GetFileBrowserCommand(path, &program, &arguments);
    // A registered launcher takes over completely, so the fallback to opening the folder does not
    // apply.
    if (fileBrowserLauncher) {
        fileBrowserLauncher(program, arguments);
        return;
    }
    // Holds its own copy of the folder, since it runs after this function has returned.
    auto openFolder = [folder] { QProcess::startDetached(QStringLiteral("xdg-open"), {folder}); };
    // Asked asynchronously: without a file manager on the bus, dbus-send fails and the
    // folder is opened instead.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, [process, openFolder](int exitCode) {
        if (exitCode != 0)
            openFolder();
        process->deleteLater();
    });
    // A process that fails to start never emits finished, so the fallback and the deletion are
    // repeated here. Other errors are left alone; after a crash, for example, finished still
    // follows and deletes the process.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, openFolder](QProcess::ProcessError e) {
                         if (e == QProcess::FailedToStart) {
                             openFolder();
                             process->deleteLater();
                         }
                     });
    // Started after both connections are made, because a failure can be reported from within
    // start().
    process->start(program, arguments);
}

QString GetEnvVar(const QString &reference)
{
    QString name = reference.trimmed();
    // "$(" is tested before the single "$", which would leave the bracket in the name. "$(HOME)"
    // becomes "HOME)" here and "HOME" after the closer is cut; a bare "HOME" passes through
    // unchanged.
    if (name.startsWith(QStringLiteral("$(")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('%')) || name.startsWith(QLatin1Char('$')))
        name.remove(0, 1);
    if (name.endsWith(QLatin1Char(')')) || name.endsWith(QLatin1Char('%')))
        name.chop(1);
    if (name.isEmpty())
        return QString();
    return QString::fromLocal8Bit(qgetenv(name.toLocal8Bit().constData()));
}

QString FindEnvReference(const QString &text, int *position)
{
    // A null position searches from the start of the text.
    const int from = position ? *position : 0;
    if (from < 0 || from > text.size())
        return QString();
    int start = text.indexOf(QStringLiteral("$("), from);
    int nameStart = start + 2;
    if (start < 0) {
        start = text.indexOf(QLatin1Char('%'), from);
        nameStart = start + 1;
    }
    if (start < 0)
        return QString();
    // Without a closer the reference runs to the end of the text.
    int end = text.size();
    // Starts behind the opener, so that an opening "%" is not taken for the closer; either closer
    // ends either form. In "a/%TMP%/b" the opener is at 2, the scan starts at 3 and finds "%" at
    // 6, so the reference is "%TMP%" and the position becomes 7.
    for (int i = nameStart; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') || text.at(i) == QLatin1Char(')')) {
            end = i + 1;
            break;
        }
    }
    QString reference = text.mid(start, end - start);
    if (!reference.isEmpty() && position)
        *position = end;
    return reference;
}

void SetActionExecutor(APP_ACTION_EXECUTOR executor)
{
    actionExecutor = executor;
}

bool ExecAction(int actionId, const QStringList &arguments)
{
    if (!actionExecutor)
        return false;
    // The executor's result is dropped: true means only that an executor was there to call, unlike
    // in RunEditCommand, where a negative result counts as failure.
    actionExecutor(actionId, arguments);
    return true;
}

void SetActionArgsSetter(APP_ACTION_ARGS_SETTER setter)
{
    actionArgsSetter = setter;
}

void SetActionTrigger(APP_ACTION_TRIGGER trigger)
{
    actionTrigger = trigger;
}

bool SetActionArgs(int actionId, const QVariantList &values)
{
    if (!actionArgsSetter)
        return false;
    // Only hands the values over; the action itself runs through a later TriggerAction.
    actionArgsSetter(actionId, values);
    return true;
}

I64 TriggerAction(int actionId)
{
    return actionTrigger ? actionTrigger(actionId) : -1;
}

bool EditPreference(int id, I64 value, int flag1, int flag2)
{
    return RunEditCommand(ACTION_EDIT_PREFERENCE, id, value,
                          QStringList{QString::number(flag1), QString::number(flag2)});
}

bool EditSysVar(int id, I64 value, int flag)
{
    return RunEditCommand(ACTION_EDIT_SYSVAR, id, value, QStringList{QString::number(flag)});
}

} // namespace App
