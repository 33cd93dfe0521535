#pragma once

#include "foundation/ProjectFileGateway.h"

#include <QString>
#include <QStringList>

#include <string>

// Restricted mode: a project from a folder the user has not trusted still selects its device,
// interfaces, speed, program file and settings, but its script cannot load native code from
// outside the install, hand commands or script files to the probe library, write outside the
// project's folder, start programs or hand files to the desktop, name a network peer other
// than this machine, or grant its target program host file access. The script API asks here
// before a command's handler runs; a refusal is one logged error naming the command.
//
// Even a trusted project names its probe script and probe log file only inside its folder.
// Paths are decided on their final form: relative to the project's folder (the working
// directory is never used), ".." and symbolic links resolved. GUI thread only.

// Which capability a command reaches (one row per command in the grouping table).
enum RESTRICTED_GROUP : int
{
    RESTRICTED_NONE = 0,
    RESTRICTED_NATIVE_CODE,   // plug-in libraries and plug-in scripts
    RESTRICTED_PROBE_COMMAND, // probe command text and probe script files
    RESTRICTED_PROBE_FILE,    // probe library's log file: inside the project's folder
    RESTRICTED_WRITE,         // host files written or truncated
    RESTRICTED_DESKTOP,       // programs started, files handed to the desktop
    RESTRICTED_PEER,          // the network peer of the probe connection
    RESTRICTED_SEMIHOSTING,   // host file access granted to the target program
    RESTRICTED_WRITE_UNNAMED, // files written that the command does not name (every open document)
    RESTRICTED_SETTINGS,      // user-wide settings: changed for the running session only
    RESTRICTED_EXIT,          // ending the program: a received project must never lock the user out
};

struct RESTRICTED_ACTION
{
    int ActionId;
    RESTRICTED_GROUP Group;
    int PathArg; // index of the argument that names the file; -1 for none
};

// The grouping table, in id order, and its length.
const RESTRICTED_ACTION *RestrictedMode_GetTable(int *count);
// The row of an action; null when restricted mode does not concern it.
const RESTRICTED_ACTION *RestrictedMode_FindAction(int actionId);

// The project whose script runs: its folder (canonical) and whether that folder is trusted
// (TrustedFolders_IsTrusted). Also hands the folder to the device as the one place for
// probe script and log files when trusted (none otherwise). An empty path: no project,
// restricted with no folder.
void RestrictedMode_SetProject(const QString &projectFilePath);
// The open project was saved under another path: its folder follows, its trust does not. Trust
// belongs to the folder the user answered for when the project opened; a project saved
// elsewhere is judged by its new folder when it is opened from there.
void RestrictedMode_MoveProject(const QString &projectFilePath);
QString RestrictedMode_GetProjectDir();
bool RestrictedMode_IsTrusted();

// Passes the plug-in path a project names to the core plug-in host, approved only for a
// trusted project (Project.SetCorePlugin's handler calls it).
void RestrictedMode_SetCorePluginPath(const QString &path);

// Whether the command running now comes from the script of a project the user has not trusted
// (nested commands of such a call count too).
bool RestrictedMode_IsRestrictedCall();

// Where a command writes the file an argument names.
struct RESTRICTED_WRITE_PATH
{
    QString Path;    // the final absolute path: the handler writes here and nowhere else
    QString Refusal; // why the write is refused (then Path is empty); empty when allowed
    // Whether the file gateway opens Path confined to the project's folder (a call from a
    // restricted script): the decision names the file, the gateway's open is what holds.
    bool Confined = false;
};

// The one decision for every file a command writes, made on the argument exactly as the handler
// received it: expanded as the handlers expand paths (folder macros, $(VAR) and %VAR%), a
// relative path anchored at the project's folder (at the start-up folder without a project;
// never the working directory), symbolic links of every existing component resolved. A call
// from a restricted script may write only inside the project's folder, and may not put a
// project file where it would be trusted. An empty argument gives an empty Path and no refusal
// (the handler asks the user). A refusal is logged, naming the command.
RESTRICTED_WRITE_PATH RestrictedMode_DecideWrite(int actionId, const QString &argument);
// The same decision for a file the probe library writes or runs (probe log and script): inside
// the project's folder however the project is trusted. Not logged: the command reports it.
RESTRICTED_WRITE_PATH RestrictedMode_DecideProbeFile(const QString &argument);

// Empty when the script may run the command with these argument texts, else why not.
QString RestrictedMode_Check(int actionId, const QStringList &arguments);
// RestrictedMode_Check, logging one error naming the command when it refuses.
bool RestrictedMode_Allows(int actionId, const QStringList &arguments);
// Edit.SysVar from a script of a text variable that names a file written (the trace file): false
// when refused (logged); else `*text` becomes the path decided as RestrictedMode_DecideWrite does.
bool RestrictedMode_DecideSysVarText(int sysVarId, QString *text);

// The file a command reads: for a restricted script only inside the project's folder, decided as
// RestrictedMode_DecideWrite does (a refusal is logged); for anyone else the path as the
// handler resolves it, unconfined.
RESTRICTED_WRITE_PATH RestrictedMode_DecideRead(int actionId, const QString &argument);

// Opens the decided file through the file gateway, confined as decided. A refusal by the gateway
// (a link on the way, a second hard link, a folder swapped since the decision) is logged naming
// the command; `*reason` says why the file was not opened.
CGatewayFd RestrictedMode_OpenDecided(int actionId, const RESTRICTED_WRITE_PATH &decision,
                                      GATEWAY_ACCESS access, QString *reason);
// Replaces the decided file atomically through the gateway (FileGateway_SaveAtomic); false with
// `*reason` set, a refusal logged naming the command.
bool RestrictedMode_SaveDecided(int actionId, const RESTRICTED_WRITE_PATH &decision, const QByteArray &bytes,
                                QString *reason);

// Replaces the file at `path` by `bytes` atomically through the file gateway, for code that writes
// a file of the project (the project file, a document) by name: confined to the project's folder
// when the command running now comes from a restricted script (no link followed, a link at `path`
// replaced), else the user's file (a link at `path` followed to the file it names). False with
// `*reason` set.
bool RestrictedMode_SaveFile(const QString &path, const QByteArray &bytes, QString *reason);

// A file a restricted script's command has written by code that takes a name (the exporters,
// the snapshot engine): that code writes into a private folder of this process, and what it
// wrote is then placed in the project's folder through the gateway, confined, so the writer
// never resolves a name the project controls (a link or a swapped folder cannot redirect it).
// An unconfined decision is written where it was decided, as before.
class CRestrictedStagedWrite
{
public:
    explicit CRestrictedStagedWrite(const RESTRICTED_WRITE_PATH &decision);
    ~CRestrictedStagedWrite();
    CRestrictedStagedWrite(const CRestrictedStagedWrite &) = delete;
    CRestrictedStagedWrite &operator=(const CRestrictedStagedWrite &) = delete;

    // Where the writer writes: the decided path, or its name in the private folder (empty when
    // that folder could not be made).
    QString WriterPath() const;
    // The decided path of a file the writer reports having written.
    QString DecidedPathOf(const QString &writerPath) const;
    // Places every file the writer made beside the decided path through the gateway (each
    // replaced atomically); false with `*reason` set, a refusal logged naming the command.
    bool Commit(int actionId, QString *reason);

private:
    RESTRICTED_WRITE_PATH m_Decision;
    QString m_StagingFolder; // empty when unconfined; removed with everything in it at the end
};
// Whether `path` lies in the private folder of a staged write still under way: a writer's "file
// exported" notice for it is not the file the user will see (the command names that one).
bool RestrictedMode_IsStagedPath(const QString &path);

// The network peer Project.SetHostIF hands the probe, decided on the value the probe will use:
// for a restricted script the host of "host[:port]" is resolved here and every address it
// resolves to must be this machine's (loopback); `*peer` then becomes the first of them as a
// number with the port, so no later lookup can give another answer. Anyone else's text passes
// unchanged. False when refused (logged naming the command).
bool RestrictedMode_DecidePeer(int actionId, const QString &hostText, QString *peer);

// The same rule for a host the probe settings shipped beside a project name ("host[:port]"):
// while a restricted project is held, the host must resolve to this machine only, and `*peer`
// becomes the first address with the port. Any thread (the device thread reads the settings).
bool RestrictedMode_DecideProjectPeer(const std::string &host, std::string *peer);

// ---- Helpers (also for the trusted-folder list)

// Whether canonical `path` is `root` or lies below it.
bool RestrictedMode_IsInside(const QString &path, const QString &root);
// The final absolute path a write to `path` reaches: relative to `baseDir`, links and ".."
// resolved through the longest existing part; empty when it cannot be decided (a dangling
// link, ".." below a missing folder).
QString RestrictedMode_ResolveWritePath(const QString &path, const QString &baseDir);
// "localhost", 127.0.0.0/8 or ::1, with an optional port.
bool RestrictedMode_IsLoopbackHost(const QString &host);
