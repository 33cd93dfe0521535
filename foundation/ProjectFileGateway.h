#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// The one door through which every file a project can reach is opened: the project's user file,
// logs, exports, snapshots, memory images, scripts a project loads. It hands out open
// descriptors, never names, so what was checked is what is read or written.
//
// Confined opens (a project the user has not trusted) resolve relative to a descriptor of the
// project's folder that is taken once when the project opens: the kernel walks the path beneath
// that descriptor and refuses every symbolic link and "/proc" magic link on the way
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS; a walk of one
// O_NOFOLLOW component at a time where the kernel lacks openat2). A confined write also refuses
// a file with more than one hard link, which would write through to a file elsewhere, and a file
// is truncated only after those checks. Renaming or swapping folders while a file is opened
// cannot move the open outside: each step holds the folder it stands in.
//
// Unconfined opens (a trusted project, or the user's own choices) use the same functions and
// the ordinary rules of the file system. GUI thread for the folder; opens from any thread.

enum GATEWAY_ACCESS : int
{
    GATEWAY_READ = 0,   // an existing regular file, read only
    GATEWAY_WRITE,      // created when missing, emptied after the checks, write only
    GATEWAY_APPEND,     // created when missing, written at its end
    GATEWAY_READ_WRITE, // created when missing, kept as it is, read and write
};

enum GATEWAY_RESULT : int
{
    GATEWAY_OK = 0,
    GATEWAY_OUTSIDE_FOLDER = -1, // the path leaves the project's folder
    GATEWAY_SYMBOLIC_LINK = -2,  // a symbolic or magic link on the way (confined)
    GATEWAY_HARD_LINK = -3,      // a write to a file with more than one link (confined)
    GATEWAY_NOT_REGULAR = -4,    // a folder, device, pipe or socket where a file is wanted
    GATEWAY_NO_FOLDER = -5,      // confined without a project folder
    GATEWAY_SYSTEM_ERROR = -6,   // the system refused; the error number says why
    GATEWAY_EMPTY_PATH = -7,
};

// An open descriptor, closed when it goes out of scope unless released.
class CGatewayFd
{
public:
    CGatewayFd() = default;
    explicit CGatewayFd(int fd) : m_Fd(fd) {}
    CGatewayFd(CGatewayFd &&other) noexcept : m_Fd(other.Release()) {}
    CGatewayFd &operator=(CGatewayFd &&other) noexcept;
    CGatewayFd(const CGatewayFd &) = delete;
    CGatewayFd &operator=(const CGatewayFd &) = delete;
    ~CGatewayFd();

    int Get() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }
    int Release();

private:
    int m_Fd = -1;
};

struct GATEWAY_OPEN
{
    CGatewayFd Fd; // open when Result is GATEWAY_OK
    GATEWAY_RESULT Result = GATEWAY_OK;
    int SystemError = 0; // errno for GATEWAY_SYSTEM_ERROR
};

// The project's folder (an absolute path; empty: none) and whether opens from its project are
// confined to it. Takes a descriptor of the folder now; later renames of the folder's path do not
// move the confinement. Returns GATEWAY_OK, or GATEWAY_SYSTEM_ERROR when the folder cannot be
// opened (then confined opens fail with GATEWAY_NO_FOLDER).
GATEWAY_RESULT FileGateway_SetProjectFolder(const QString &folder, bool restricted);
// The project was saved into `folder` and the confinement follows it. For a restricted project the
// folder must lie below the folder the project opened in (FileGateway_SetProjectFolder) and is
// opened through that folder's descriptor with no link followed, so a folder swapped for a link
// meanwhile cannot carry the confinement outside; elsewhere no folder is held and confined opens
// fail. Unrestricted: as FileGateway_SetProjectFolder. The restriction stays as it was.
GATEWAY_RESULT FileGateway_MoveProjectFolder(const QString &folder);
// The folder given last (as given) and whether its project is restricted.
QString FileGateway_GetProjectFolder();
bool FileGateway_IsRestricted();

// Permissions of a file the gateway creates (narrowed by the umask).
constexpr int GATEWAY_NEW_FILE_MODE = 0666;
constexpr int GATEWAY_PRIVATE_FILE_MODE = 0600; // logs: readable by the user only

// Opens `path` for `access`. Confined: an absolute path must name a place below the project's
// folder by its text; a relative one is taken from the folder. Unconfined: a relative path is
// taken from the project's folder too (the working folder without a project).
GATEWAY_OPEN FileGateway_Open(const QString &path, GATEWAY_ACCESS access, bool confined,
                              int newFileMode = GATEWAY_NEW_FILE_MODE);
// Opens `path` for `access` confined beneath `folder` as FileGateway_Open confines to the project's
// folder (no link followed, no second hard link written): for files that must stay beside a file
// the program runs (a script's own folder), where `folder` is the caller's to name. A relative
// `path` is taken from `folder`; an absolute one must name a place below it by its text.
GATEWAY_OPEN FileGateway_OpenInFolder(const QString &folder, const QString &path, GATEWAY_ACCESS access,
                                      int newFileMode = GATEWAY_NEW_FILE_MODE);
// Opens `path` and hands the descriptor to `file` (which then owns it). GATEWAY_OK or the refusal.
GATEWAY_RESULT FileGateway_OpenFile(QFile *file, const QString &path, GATEWAY_ACCESS access, bool confined,
                                    int newFileMode = GATEWAY_NEW_FILE_MODE, int *systemError = nullptr);
// Replaces `path` by `bytes` atomically: a new file beside it (created through the gateway,
// exclusive, never following a link), synced, then renamed over the name relative to the
// descriptor of the folder that holds it. A link at `path` is replaced, never written through.
GATEWAY_RESULT FileGateway_SaveAtomic(const QString &path, const QByteArray &bytes, bool confined,
                                      int *systemError = nullptr);
// A file a user saves: FileGateway_SaveAtomic, except that an unconfined save of a link goes
// where the link leads (as editors save), while a confined one replaces the link. False with the
// refusal's text in `reason`.
bool FileGateway_SaveUserFile(const QString &path, const QByteArray &bytes, bool confined, QString *reason);
// Makes the folder `path` and every missing folder above it, one at a time, each made and then
// opened relative to the one above it: confined, beneath the project's folder with no link
// followed. GATEWAY_OK when the folder exists afterwards.
GATEWAY_RESULT FileGateway_MakeFolders(const QString &path, bool confined, int *systemError = nullptr);
// Renames the file at `path` to `newName` (a bare name) in the same folder, relative to the
// descriptor of that folder opened through the gateway; an existing `newName` is replaced.
GATEWAY_RESULT FileGateway_RenameBeside(const QString &path, const QString &newName, bool confined,
                                        int *systemError = nullptr);

// Confines the gateway to another folder for the life of this object (a project's own files when
// the gateway holds no folder of that project); the previous folder's descriptor comes back after.
class CGatewayFolderScope
{
public:
    CGatewayFolderScope(const QString &folder, bool restricted);
    ~CGatewayFolderScope();
    CGatewayFolderScope(const CGatewayFolderScope &) = delete;
    CGatewayFolderScope &operator=(const CGatewayFolderScope &) = delete;

private:
    QString m_Folder;
    int m_Fd = -1;
    bool m_Restricted = false;
    QString m_OriginFolder;
    int m_OriginFd = -1;
};

// The name of an open descriptor for code that takes a path: opening it reaches the very file
// the descriptor holds, without resolving the original path again.
QString FileGateway_DescriptorPath(int fd);

// A file a command opened through the gateway, made known by the name the command gave for as long
// as this object lives: code further down that takes that name (the data-file readers) reads
// the open descriptor instead of resolving the name again. One at a time; GUI thread.
class CGatewayOpenedFile
{
public:
    CGatewayOpenedFile(const QString &namedPath, int fd);
    ~CGatewayOpenedFile();
    CGatewayOpenedFile(const CGatewayOpenedFile &) = delete;
    CGatewayOpenedFile &operator=(const CGatewayOpenedFile &) = delete;
};
// The descriptor's name (FileGateway_DescriptorPath) of the file opened for `namedPath`; empty
// when none is.
QString FileGateway_OpenedFilePath(const QString &namedPath);

// A log-file slot (VFile::LOG_FILE_KIND) opened on `path` confined to the project's folder, for
// reading and appending, emptied first when `empty`; false with `*reason` (when given) set.
bool FileGateway_OpenLogFile(int kind, const QString &path, bool empty, QString *reason = nullptr);

// The refusal in words, for console messages ("a symbolic link on the way", ...).
QString FileGateway_ResultText(GATEWAY_RESULT result, int systemError = 0);

// Tests: walk component by component even where the kernel has openat2.
void FileGateway_ForceComponentWalk(bool force);
