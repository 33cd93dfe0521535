/*
 * Decides what a project's script may do outside its own folder, depending on whether the user
 * trusts that folder. RestrictedMode_SetProject works out the canonical folder and the Trusted
 * flag and passes them on to the file gateway and the device; the other functions judge by that
 * state, so it has to run first. Commands are checked against a table of groups, while file
 * commands also get a decision holding the resolved path, which the open, save and staged-write
 * functions hand to the gateway together with its confinement. One atomic flag carries the peer
 * rule to the device thread.
 */
#include "commands/script/RestrictedMode.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/console/CommandText.h"
#include "commands/script/TrustedFolders.h"
#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <iterator>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Whether the project held is restricted, for the device thread's probe settings.
std::atomic<bool> g_ProjectPeerRestricted{false};

// The grouping table: every command a project script can use to reach beyond selecting and
// controlling its target. Kept in id order.
const RESTRICTED_ACTION kTable[] = {
    {13, RESTRICTED_WRITE, 0},           // File.Save
    {14, RESTRICTED_WRITE, 1},           // File.SaveAs
    {15, RESTRICTED_WRITE, 1},           // File.SaveCopyAs
    {16, RESTRICTED_WRITE, 0},           // File.SaveProjectAs
    {17, RESTRICTED_WRITE_UNNAMED, -1},  // File.SaveAll
    {18, RESTRICTED_EXIT, -1},           // File.Exit
    {21, RESTRICTED_SETTINGS, -1},       // Edit.Preference
    {22, RESTRICTED_SETTINGS, -1},       // Edit.SysVar (preferences: this session only)
    {23, RESTRICTED_SETTINGS, -1},       // Edit.Color
    {24, RESTRICTED_SETTINGS, -1},       // Edit.Font (its third argument keeps the font)
    {58, RESTRICTED_WRITE, 0},           // Debug.SaveSnapshot
    {72, RESTRICTED_DESKTOP, -1},        // Help.UserGuide
    {73, RESTRICTED_DESKTOP, -1},        // Help.ReleaseNotes
    {105, RESTRICTED_DESKTOP, -1},       // Window.Show (the probe's web page)
    {122, RESTRICTED_WRITE, 1},          // Window.Export
    {130, RESTRICTED_PROBE_COMMAND, 0},  // Project.SetVortaScript
    {131, RESTRICTED_PROBE_FILE, 0},     // Project.SetVortaLogFile
    {133, RESTRICTED_PEER, -1},          // Project.SetHostIF
    {140, RESTRICTED_SEMIHOSTING, -1},   // Project.ConfigSemihosting
    {147, RESTRICTED_NATIVE_CODE, 0},    // Project.SetOSPlugin
    {148, RESTRICTED_NATIVE_CODE, 0},    // Project.SetCorePlugin
    {149, RESTRICTED_NATIVE_CODE, 0},    // Project.SetDisassemblyPlugin
    {155, RESTRICTED_WRITE, 0},          // Project.SetTraceFile
    {156, RESTRICTED_WRITE, 0},          // Project.SetConsoleLogFile
    {157, RESTRICTED_WRITE, 0},          // Project.SetTerminalLogFile
    {222, RESTRICTED_WRITE, 0},          // Target.SaveMemory
    {234, RESTRICTED_PROBE_COMMAND, -1}, // Exec.Command
    {235, RESTRICTED_WRITE, 0},          // Export.CodeProfile
    {236, RESTRICTED_WRITE, 0},          // Export.Disassembly
    {237, RESTRICTED_WRITE, 0},          // Export.Trace
    {238, RESTRICTED_WRITE, 0},          // Export.PowerGraphs
    {239, RESTRICTED_WRITE, 0},          // Export.DataGraphs
    {240, RESTRICTED_WRITE, 0},          // Profile.ExportCSV
};

// Stands for callers without a command of their own; it differs from kSaveProjectAsId, so the
// extra rule for saving projects does not apply to them.
constexpr int kNoActionId = -1;
// These ids repeat those in the table above and have to change along with it.
constexpr int kSaveProjectAsId = 16;
constexpr int kEditSysVarId = 22;
constexpr int kEditFontId = 24;
constexpr int kEditFontKeepArg = 2; // a non-zero number keeps the font beyond the session

// The window whose showing opens the probe's web page in the desktop's browser.
constexpr const char *kProbeWebWindow = "Vorta Control Panel";
// Semihosting keys that grant the target program host file access.
constexpr const char *kSemihostingGrantPrefix = "allow";

// Trusted is set only together with a non-empty ProjectDir. RestrictedMode_MoveProject changes the
// folder and leaves the flag as it was when the project was opened.
struct RESTRICTED_STATE
{
    QString ProjectDir; // canonical; empty without a project or when the folder is missing
    bool Trusted = false;
};

RESTRICTED_STATE &RestrictedState()
{
    static RESTRICTED_STATE state;
    return state;
}

// A missing argument and a row without a path argument (index -1) both read as an empty text, so
// the checks need no bounds tests of their own.
QString ArgAt(const QStringList &arguments, int index)
{
    return index >= 0 && index < arguments.size() ? arguments.at(index) : QString();
}

// The folder relative paths of commands resolve against: the project's, else the one Telvo was
// started in. Never the process's working directory, which nothing here changes or trusts.
QString AnchorDir()
{
    const QString &dir = RestrictedState().ProjectDir;
    return dir.isEmpty() ? App::GetStartupDir() : dir;
}

constexpr const char *kWriteRefusal = "files are written only inside the project's folder";
constexpr const char *kReadRefusal = "files are read only from the project's folder";

// Gives one of three results: a refusal, a path, or neither when the argument is blank. Callers
// have to tell the blank case apart, as it is not reported as a refusal.
RESTRICTED_WRITE_PATH DecideWrite(int actionId, const QString &argument, bool restricted,
                                  const char *refusal = kWriteRefusal)
{
    RESTRICTED_WRITE_PATH decision;
    // Set before the first return, since the open and save functions later take the confinement
    // from the decision and do not ask again who is calling.
    decision.Confined = restricted;
    // Expanded before anything is judged, so that the rules see the path that will be used and not
    // its placeholders.
    const QString expanded = CFileFinder::ExpandPath(argument);
    if (expanded.trimmed().isEmpty())
        return decision;
    const QString anchor = AnchorDir();
    QString resolved = RestrictedMode_ResolveWritePath(expanded, anchor);
    if (restricted) {
        const QString &dir = RestrictedState().ProjectDir;
        // With no project folder every confined path is refused. For the folder /home/u/p the
        // argument "../q/x.txt" resolves to /home/u/q/x.txt and is refused, while "out/x.txt"
        // passes.
        if (resolved.isEmpty() || dir.isEmpty() || !RestrictedMode_IsInside(resolved, dir)) {
            decision.Refusal = QString::fromLatin1(refusal);
            return decision;
        }
        // A project file saved where the user trusts projects would run trusted next time
        // without a question.
        if (actionId == kSaveProjectAsId &&
            TrustedFolders_IsTrustedPath(QFileInfo(resolved).absolutePath())) {
            decision.Refusal = QStringLiteral("a project is not saved into a trusted folder");
            return decision;
        }
    } else if (resolved.isEmpty()) {
        // Nothing to confine: the user's own path, made absolute as typed.
        const QString absolute =
            QFileInfo(expanded).isAbsolute() ? expanded : anchor + QLatin1Char('/') + expanded;
        // cleanPath works on the text alone: it removes ".." without looking at links or at what
        // exists.
        resolved = QDir::cleanPath(absolute);
    }
    decision.Path = resolved;
    return decision;
}

// The device takes probe script and log files only from a trusted project's folder.
void TellDeviceProbeFileFolder()
{
    // An empty folder is sent for a project that is not trusted. Without an existing device
    // nothing is sent, and none is created for it.
    const RESTRICTED_STATE &state = RestrictedState();
    if (CDevice *device = CDevice::GetExisting())
        device->SetProbeFileFolder(state.Trusted ? state.ProjectDir.toUtf8().constData() : "");
}

QString RefusalLine(int actionId, const QString &reason)
{
    return QStringLiteral("%1: refused in restricted mode (%2)").arg(ACTION_GetName(actionId), reason);
}

// The install's own folder is searched first, then those the core plug-in host names.
QStringList PluginDirs()
{
    QStringList dirs = CorePlugin_GetPluginDirs();
    const QString pluginDir = App::GetPluginDir();
    if (!pluginDir.isEmpty())
        dirs.prepend(pluginDir);
    return dirs;
}

// A plug-in path names an existing file inside the install's plug-in folders; a bare or
// relative name is looked up there only.
bool IsInstalledPlugin(const QString &path)
{
    for (const QString &dir : PluginDirs()) {
        // Both sides are compared in canonical form; a folder that does not exist has none and is
        // skipped.
        const QString root = QFileInfo(dir).canonicalFilePath();
        if (root.isEmpty())
            continue;
        const QFileInfo info(QFileInfo(path).isAbsolute() ? path : root + QLatin1Char('/') + path);
        // Resolves links and ".." before the comparison, so a relative name such as "../x" or a
        // link that leads out of the folder is not accepted.
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty() && info.isFile() && RestrictedMode_IsInside(canonical, root))
            return true;
    }
    return false;
}

// A key beginning with "allow" counts as a grant unless its value is 0 or false, and so does such
// a key without a value. In "allowX=0,allowY" the first item grants nothing and the second makes
// the result true.
bool GrantsSemihostingFileAccess(const QString &config)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList items = config.split(separators, Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const int equals = item.indexOf(QLatin1Char('='));
        const QString key = (equals < 0 ? item : item.left(equals)).trimmed();
        const QString value = equals < 0 ? QString() : item.mid(equals + 1).trimmed();
        if (key.startsWith(QLatin1String(kSemihostingGrantPrefix), Qt::CaseInsensitive) &&
            value != QLatin1String("0") && value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

// The host part of "host", "host:port", "[v6]" or "[v6]:port".
QString HostPart(const QString &text)
{
    const QString host = text.trimmed();
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : host.mid(1, close - 1);
    }
    if (host.count(QLatin1Char(':')) == 1)
        return host.left(host.indexOf(QLatin1Char(':')));
    return host;
}

// Uses the path decision just for its verdict and replaces its reason with one that fits probe
// files. An empty path passes.
QString CheckProbeFile(const QString &path)
{
    if (path.isEmpty() || RestrictedMode_DecideProbeFile(path).Refusal.isEmpty())
        return QString();
    return QStringLiteral("probe script and log files must lie in the project's folder");
}

// The rules for a project without trust, one per group. An empty result means that the command may
// run.
QString CheckRestricted(const RESTRICTED_ACTION &row, const QStringList &arguments)
{
    const QString path = ArgAt(arguments, row.PathArg);
    switch (row.Group) {
    case RESTRICTED_NATIVE_CODE:
        // An empty path names no file to load and is let through.
        if (path.isEmpty() || IsInstalledPlugin(path))
            return QString();
        return QStringLiteral("plug-ins load only from the install's plug-in folders");
    case RESTRICTED_PROBE_COMMAND:
        return QStringLiteral("no probe commands or probe scripts");
    case RESTRICTED_WRITE:
        // The action id goes along because saving a project has a rule of its own in DecideWrite.
        return DecideWrite(row.ActionId, path, true).Refusal;
    case RESTRICTED_WRITE_UNNAMED:
        return QStringLiteral("files are written only inside the project's folder");
    case RESTRICTED_SETTINGS:
        // Only the font command is looked at further; the other settings commands pass here. A
        // third argument that is not a number converts to 0 and so counts as not keeping the font.
        if (row.ActionId == kEditFontId && ArgAt(arguments, kEditFontKeepArg).trimmed().toLongLong() != 0)
            return QStringLiteral("user-wide settings change for this session only");
        return QString();
    case RESTRICTED_EXIT:
        return QStringLiteral("a project cannot end the program");
    case RESTRICTED_DESKTOP:
        // Window.Show is refused for the probe's web page alone; the other rows of this group are
        // refused whatever their arguments.
        if (row.ActionId == 105 &&
            ArgAt(arguments, 0).trimmed().compare(QLatin1String(kProbeWebWindow), Qt::CaseInsensitive) != 0)
            return QString();
        return QStringLiteral("no programs started and nothing handed to the desktop");
    case RESTRICTED_PEER:
        // Passes when the interface is not IP, when no host is given or when the host is written
        // as a loopback address. This judges the text only; names are looked up in
        // RestrictedMode_DecidePeer.
        if (ArgAt(arguments, 0).trimmed().compare(QLatin1String("IP"), Qt::CaseInsensitive) != 0 ||
            ArgAt(arguments, 1).trimmed().isEmpty() || RestrictedMode_IsLoopbackHost(ArgAt(arguments, 1)))
            return QString();
        return QStringLiteral("the probe may be reached only on this machine");
    case RESTRICTED_SEMIHOSTING:
        if (!GrantsSemihostingFileAccess(ArgAt(arguments, 0)))
            return QString();
        return QStringLiteral("no host file access for the target program");
    default:
        return QString();
    }
}

} // namespace

const RESTRICTED_ACTION *RestrictedMode_GetTable(int *count)
{
    if (count)
        *count = int(std::size(kTable));
    return kTable;
}

// Null means that no restriction is known for the command, and RestrictedMode_Check then lets it
// run. A new command that reaches files, programs or the network therefore needs a row in the
// table.
const RESTRICTED_ACTION *RestrictedMode_FindAction(int actionId)
{
    const auto it =
        std::find_if(std::begin(kTable), std::end(kTable),
                     [actionId](const RESTRICTED_ACTION &row) { return row.ActionId == actionId; });
    return it == std::end(kTable) ? nullptr : it;
}

// Replaces the whole state for a newly opened project; an empty path or a missing folder leaves
// neither folder nor trust.
void RestrictedMode_SetProject(const QString &projectFilePath)
{
    RESTRICTED_STATE &state = RestrictedState();
    const QFileInfo dir(QFileInfo(projectFilePath).absolutePath());
    // Stored in canonical form because RestrictedMode_IsInside compares it as text with paths that
    // were resolved the same way.
    state.ProjectDir = projectFilePath.isEmpty() || !dir.isDir() ? QString() : dir.canonicalFilePath();
    state.Trusted = !state.ProjectDir.isEmpty() && TrustedFolders_IsTrusted(state.ProjectDir);
    // The folder's descriptor is taken now: a later rename of its path moves nothing.
    FileGateway_SetProjectFolder(state.ProjectDir, !state.Trusted);
    // Without a project the flag is false and the device's peer is not limited, whereas
    // RestrictedMode_IsRestrictedCall treats script calls without a project as restricted.
    g_ProjectPeerRestricted.store(!state.ProjectDir.isEmpty() && !state.Trusted);
    // Comes last because it reads the folder and the flag set above.
    TellDeviceProbeFileFolder();
}

// For a project that now lies elsewhere: the folder follows, but trust is not decided anew, so
// saving to another place neither gains nor loses it.
void RestrictedMode_MoveProject(const QString &projectFilePath)
{
    RESTRICTED_STATE &state = RestrictedState();
    const QFileInfo dir(QFileInfo(projectFilePath).absolutePath());
    if (projectFilePath.isEmpty() || !dir.isDir())
        return; // the folder the project opened in stays its place
    state.ProjectDir = dir.canonicalFilePath();
    FileGateway_MoveProjectFolder(state.ProjectDir);
    TellDeviceProbeFileFolder();
}

QString RestrictedMode_GetProjectDir()
{
    return RestrictedState().ProjectDir;
}

bool RestrictedMode_IsTrusted()
{
    return RestrictedState().Trusted;
}

// Passes on the trust held at this moment, so the project has to be set before its plug-in path.
void RestrictedMode_SetCorePluginPath(const QString &path)
{
    CorePlugin_SetProjectPath(path, RestrictedState().Trusted);
}

namespace {

QString CheckAsGiven(const RESTRICTED_ACTION *row, const QStringList &arguments)
{
    // Probe script and log files are bound to the project's folder with or without trust. With
    // trust, a probe command is reduced to this file check, and one without a path argument
    // passes; without trust it goes on to be refused.
    if (row->Group == RESTRICTED_PROBE_FILE ||
        (RestrictedState().Trusted && row->Group == RESTRICTED_PROBE_COMMAND))
        return row->PathArg < 0 ? QString() : CheckProbeFile(ArgAt(arguments, row->PathArg));
    if (RestrictedState().Trusted)
        return QString();
    return CheckRestricted(*row, arguments);
}

} // namespace

QString RestrictedMode_Check(int actionId, const QStringList &arguments)
{
    const RESTRICTED_ACTION *row = RestrictedMode_FindAction(actionId);
    if (!row)
        return QString();
    // The handler reads its arguments with their enclosing quotes taken off: a text must pass
    // as given and as the handler will read it.
    QStringList unquoted = arguments;
    for (QString &argument : unquoted)
        argument = ACTION_WithoutEnclosingQuotes(argument);
    const QString reason = CheckAsGiven(row, arguments);
    // The second pass runs only if the first found nothing and taking off quotes changed
    // something. An interface given as "IP" with its quotes does not equal IP and passes the first
    // time; without them it matches, and the host is then checked.
    return reason.isEmpty() && unquoted != arguments ? CheckAsGiven(row, unquoted) : reason;
}

// The logging form of the check: a refused command leaves one error line with its name and the
// reason.
bool RestrictedMode_Allows(int actionId, const QStringList &arguments)
{
    const QString reason = RestrictedMode_Check(actionId, arguments);
    if (reason.isEmpty())
        return true;
    LOG_Error(RefusalLine(actionId, reason));
    return false;
}

// Both conditions count: a command the user gives directly is not confined, even while a project
// without trust is open.
bool RestrictedMode_IsRestrictedCall()
{
    return ACTION_IsScriptCall() && !RestrictedState().Trusted;
}

// Returns the refusal to the caller as well as logging it, so callers need not report it a second
// time.
RESTRICTED_WRITE_PATH RestrictedMode_DecideWrite(int actionId, const QString &argument)
{
    RESTRICTED_WRITE_PATH decision = DecideWrite(actionId, argument, RestrictedMode_IsRestrictedCall());
    if (!decision.Refusal.isEmpty())
        LOG_Error(RefusalLine(actionId, decision.Refusal));
    return decision;
}

// A restricted read follows the same folder rule as a write, with its own wording. Otherwise the
// file finder resolves the name, and a blank argument leaves the path empty.
RESTRICTED_WRITE_PATH RestrictedMode_DecideRead(int actionId, const QString &argument)
{
    const bool restricted = RestrictedMode_IsRestrictedCall();
    RESTRICTED_WRITE_PATH decision;
    if (restricted) {
        decision = DecideWrite(actionId, argument, true, kReadRefusal);
        if (!decision.Refusal.isEmpty())
            LOG_Error(RefusalLine(actionId, decision.Refusal));
        return decision;
    }
    const QString expanded = CFileFinder::ExpandPath(argument);
    if (expanded.trimmed().isEmpty())
        return decision;
    decision.Path = CFileFinder::GetInstance()->ResolvePath(expanded, false);
    return decision;
}

namespace {

// The gateway's refusals that restricted mode makes: logged like every other refusal.
bool IsConfinementRefusal(GATEWAY_RESULT result)
{
    // The remaining failures, such as errors of the file system, are returned as text and not
    // logged here.
    return result == GATEWAY_OUTSIDE_FOLDER || result == GATEWAY_SYMBOLIC_LINK ||
           result == GATEWAY_HARD_LINK || result == GATEWAY_NO_FOLDER;
}

// Has a side effect besides making the text: confinement refusals are logged, so it should run
// once per failure.
QString GatewayReason(int actionId, GATEWAY_RESULT result, int systemError)
{
    const QString reason = FileGateway_ResultText(result, systemError);
    if (IsConfinementRefusal(result))
        LOG_Error(RefusalLine(actionId, reason));
    return reason;
}

} // namespace

CGatewayFd RestrictedMode_OpenDecided(int actionId, const RESTRICTED_WRITE_PATH &decision,
                                      GATEWAY_ACCESS access, QString *reason)
{
    // The confinement comes from the decision, so the file is opened under the rule its path was
    // decided by, even if the script call has ended since.
    GATEWAY_OPEN open = FileGateway_Open(decision.Path, access, decision.Confined);
    if (open.Result != GATEWAY_OK && reason)
        *reason = GatewayReason(actionId, open.Result, open.SystemError);
    // The descriptor is a member of a local object, which a return statement does not move by
    // itself.
    return std::move(open.Fd);
}

bool RestrictedMode_SaveDecided(int actionId, const RESTRICTED_WRITE_PATH &decision, const QByteArray &bytes,
                                QString *reason)
{
    int systemError = 0;
    const GATEWAY_RESULT result =
        FileGateway_SaveAtomic(decision.Path, bytes, decision.Confined, &systemError);
    if (result == GATEWAY_OK)
        return true;
    // Made before looking at `reason`, because making the text is also what logs a refusal.
    const QString text = GatewayReason(actionId, result, systemError);
    if (reason)
        *reason = text;
    return false;
}

// For paths that went through no decision: the confinement is taken from the call in progress at
// this moment.
bool RestrictedMode_SaveFile(const QString &path, const QByteArray &bytes, QString *reason)
{
    return FileGateway_SaveUserFile(path, bytes, RestrictedMode_IsRestrictedCall(), reason);
}

namespace {

// The private folders of the staged writes under way (GUI thread).
QStringList &StagingFolders()
{
    static QStringList folders;
    return folders;
}

} // namespace

bool RestrictedMode_IsStagedPath(const QString &path)
{
    // The slash after the folder keeps a folder whose name merely begins the same from matching.
    // The comparison is textual, so the path must be spelled as WriterPath gave it.
    for (const QString &folder : StagingFolders())
        if (path.startsWith(folder + QLatin1Char('/')))
            return true;
    return false;
}

// Makes a private folder for writers that need a path instead of a descriptor. Unconfined
// decisions and blank paths get none; a folder that could not be made shows later as an empty
// WriterPath and a failing Commit.
CRestrictedStagedWrite::CRestrictedStagedWrite(const RESTRICTED_WRITE_PATH &decision) : m_Decision(decision)
{
    if (!decision.Confined || decision.Path.isEmpty())
        return;
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/telvo-staged-XXXXXX"));
    if (!folder.isValid())
        return;
    // The temporary-folder object ends with this constructor and would delete the folder with it;
    // from here on the destructor of this class removes it.
    folder.setAutoRemove(false);
    m_StagingFolder = folder.path();
    StagingFolders().append(m_StagingFolder);
}

// Removes the folder with everything in it, so files that were not committed are dropped and the
// object has to outlive the writer.
CRestrictedStagedWrite::~CRestrictedStagedWrite()
{
    if (m_StagingFolder.isEmpty())
        return;
    StagingFolders().removeAll(m_StagingFolder);
    QDir(m_StagingFolder).removeRecursively();
}

// Keeps the file name and swaps the folder, so that the writer sees the extension it expects. An
// empty result for a confined decision means there is nowhere to write.
QString CRestrictedStagedWrite::WriterPath() const
{
    if (!m_Decision.Confined)
        return m_Decision.Path;
    if (m_StagingFolder.isEmpty())
        return QString();
    return m_StagingFolder + QLatin1Char('/') + QFileInfo(m_Decision.Path).fileName();
}

// The reverse of WriterPath, by file name. A second file the writer puts beside the first, say
// out_1.csv next to out.csv, is mapped into the decided folder under its own name.
QString CRestrictedStagedWrite::DecidedPathOf(const QString &writerPath) const
{
    if (!m_Decision.Confined || m_StagingFolder.isEmpty())
        return writerPath;
    return QFileInfo(m_Decision.Path).absolutePath() + QLatin1Char('/') + QFileInfo(writerPath).fileName();
}

// Call it after the writer has finished and closed its files. An unconfined writer has already
// written to the final place, so nothing is left to do.
bool CRestrictedStagedWrite::Commit(int actionId, QString *reason)
{
    if (!m_Decision.Confined)
        return true;
    if (m_StagingFolder.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("no private folder for the file could be made");
        return false;
    }
    // The staging folder is this process's own: only regular files the writer made are in it.
    const QFileInfoList made =
        QDir(m_StagingFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &file : made) {
        QFile staged(file.absoluteFilePath());
        if (!staged.open(QIODevice::ReadOnly)) {
            if (reason)
                *reason = staged.errorString();
            return false;
        }
        // A copy of the decision keeps its confinement while the path changes, so each additional
        // file has to pass the gateway's rules too.
        RESTRICTED_WRITE_PATH placed = m_Decision;
        placed.Path = DecidedPathOf(file.absoluteFilePath());
        // Stops at the first failure; files placed before it stay where they are.
        if (!RestrictedMode_SaveDecided(actionId, placed, staged.readAll(), reason))
            return false;
    }
    return true;
}

// Confined whatever the project's trust and whoever calls. It does not log, so reporting a refusal
// is up to the caller.
RESTRICTED_WRITE_PATH RestrictedMode_DecideProbeFile(const QString &argument)
{
    return DecideWrite(kNoActionId, argument, true);
}

// Concerns the trace file path alone; other variables and an empty text pass unchanged. On success
// the text is replaced by the resolved path, on refusal it stays as it was.
bool RestrictedMode_DecideSysVarText(int sysVarId, QString *text)
{
    if (sysVarId != VAR_TRACE_FILE_PATH || text->isEmpty())
        return true;
    // Goes by the project's trust and not by the caller, so the rule holds outside script calls
    // too.
    const RESTRICTED_WRITE_PATH decision = DecideWrite(kEditSysVarId, *text, !RestrictedState().Trusted);
    if (!decision.Refusal.isEmpty()) {
        LOG_Error(RefusalLine(kEditSysVarId, decision.Refusal));
        return false;
    }
    *text = decision.Path;
    return true;
}

namespace {

// The port of "host:port" or "[v6]:port" (empty without one).
QString PortPart(const QString &text)
{
    const QString host = text.trimmed();
    if (host.startsWith(QLatin1Char('['))) {
        const int close = int(host.indexOf(QLatin1Char(']')));
        return close >= 0 && host.mid(close + 1).startsWith(QLatin1Char(':')) ? host.mid(close + 2)
                                                                              : QString();
    }
    return host.count(QLatin1Char(':')) == 1 ? host.mid(host.indexOf(QLatin1Char(':')) + 1) : QString();
}

// Every address `host` resolves to, as numbers; false when it does not resolve or one of them
// is not this machine's.
bool ResolvesToLoopbackOnly(const QString &host, QString *first)
{
    addrinfo hints{};
    // Asks for IPv4 and IPv6 results alike, as a name may have one address on this machine and
    // another elsewhere.
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps the same address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (host.isEmpty() || ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return false;
    bool loopback = found != nullptr;
    // Goes through the whole list even after a foreign address, so there is a single way out and
    // the list is freed there.
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET) {
            const in_addr address = reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr;
            loopback = loopback && (ntohl(address.s_addr) >> 24) == IN_LOOPBACKNET;
            ::inet_ntop(AF_INET, &address, text, sizeof(text));
        } else if (entry->ai_family == AF_INET6) {
            const in6_addr &address = reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr)->sin6_addr;
            loopback = loopback && IN6_IS_ADDR_LOOPBACK(&address);
            ::inet_ntop(AF_INET6, &address, text, sizeof(text));
        } else {
            // An address of an unknown family cannot be judged and makes the whole host fail.
            loopback = false;
        }
        // Keeps the first address that could be written as text. IPv6 gets brackets so that a port
        // can be appended without ambiguity.
        if (first->isEmpty() && text[0])
            *first = entry->ai_family == AF_INET6 ? QStringLiteral("[%1]").arg(QLatin1String(text))
                                                  : QString::fromLatin1(text);
    }
    ::freeaddrinfo(found);
    return loopback && !first->isEmpty();
}

} // namespace

bool RestrictedMode_DecidePeer(int actionId, const QString &hostText, QString *peer)
{
    *peer = hostText;
    if (!RestrictedMode_IsRestrictedCall())
        return true;
    QString address;
    if (!ResolvesToLoopbackOnly(HostPart(hostText), &address)) {
        LOG_Error(RefusalLine(actionId, QStringLiteral("the probe may be reached only on this machine")));
        return false;
    }
    const QString port = PortPart(hostText);
    *peer = port.isEmpty() ? address : address + QLatin1Char(':') + port;
    return true;
}

bool RestrictedMode_DecideProjectPeer(const std::string &host, std::string *peer)
{
    *peer = host;
    // The atomic is read here because this runs on the device thread, while RestrictedState
    // belongs to the GUI thread.
    if (!g_ProjectPeerRestricted.load())
        return true;
    const QString text = QString::fromStdString(host);
    QString address;
    // Refuses without a log line; the caller learns of it through the result alone.
    if (!ResolvesToLoopbackOnly(HostPart(text), &address))
        return false;
    const QString port = PortPart(text);
    *peer = (port.isEmpty() ? address : address + QLatin1Char(':') + port).toStdString();
    return true;
}

// Compares text only, so both paths must be absolute and resolved beforehand. The root counts as
// inside itself, and an empty path or root contains nothing.
bool RestrictedMode_IsInside(const QString &path, const QString &root)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    if (path == root)
        return true;
    // The closing slash keeps /home/u/p2/x from passing as a part of /home/u/p. A root that
    // already ends in one, such as "/", gets no second.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

// Returns the real location a write would reach, or an empty text when that cannot be told.
// Confined callers take the empty result as a refusal.
QString RestrictedMode_ResolveWritePath(const QString &path, const QString &baseDir)
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QFileInfo(path).isAbsolute() ? path : baseDir + QLatin1Char('/') + path;
    QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The longest existing prefix is resolved by the file system (links, then ".."); what
    // follows is created by the write and must be plain names.
    for (int existing = int(parts.size()); existing >= 0; --existing) {
        // Shortened from the end: for /home/u/p/new/x.txt with only /home/u/p existing, the
        // prefixes of five and four parts fail and the one of three is taken, leaving "new" and
        // "x.txt". With no parts left the prefix is "/".
        const QString prefix = QLatin1Char('/') + parts.mid(0, existing).join(QLatin1Char('/'));
        const QFileInfo info(prefix);
        // exists() follows links, so a dangling link counts as missing here and is caught by the
        // test further down.
        if (!info.exists())
            continue;
        const QStringList rest = parts.mid(existing);
        for (const QString &name : rest) {
            // Behind a name that does not exist yet the file system cannot resolve "..", and
            // guessing from the text could give another place than the write reaches.
            if (name == QLatin1String("..") || name == QLatin1String("."))
                return QString();
        }
        // A dangling link where the file would be created points somewhere else.
        if (!rest.isEmpty() && QFileInfo(prefix + QLatin1Char('/') + rest.first()).isSymLink())
            return QString();
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty())
            return QString();
        return rest.isEmpty() ? canonical
                              : QDir::cleanPath(canonical + QLatin1Char('/') + rest.join(QLatin1Char('/')));
    }
    return QString();
}

// Judges the spelling without any lookup: "localhost", "::1" and full 127.x.x.x addresses pass,
// and any other name fails even if it leads to this machine.
bool RestrictedMode_IsLoopbackHost(const QString &host)
{
    const QString name = HostPart(host);
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || name == QLatin1String("::1"))
        return true;
    static const QRegularExpression ipv4(QStringLiteral("^127\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = ipv4.match(name);
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 3; ++i) {
        if (match.captured(i).toInt() > 255)
            return false;
    }
    return true;
}
