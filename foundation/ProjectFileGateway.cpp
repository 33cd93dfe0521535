/*
 * Opens, saves, renames and creates files through folder descriptors, so that a folder swapped for
 * a link between two steps does not redirect the work. The project folder and its descriptor live
 * in one shared state, which FileGateway_SetProjectFolder must fill before a confined open can
 * succeed. OpenRaw makes a confined path relative and hands it to OpenBeneath, which resolves it
 * with openat2 or, where the kernel lacks that call, with WalkBeneath. File opens then pass
 * FinishOpen, which checks the descriptor itself. Saving, renaming and folder making open a folder
 * first and act on names below it. The state has no lock, so changes to it must not overlap other
 * calls.
 */
#include "foundation/ProjectFileGateway.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace {

// Bounds the retries when a random temporary name is already taken.
constexpr int TEMP_NAME_ATTEMPTS = 16;
constexpr int NO_FD = -1;

// FolderFd and OriginFd are owned here and closed when replaced, each being a separate descriptor.
// OpenedFd is only borrowed from whoever made the CGatewayOpenedFile and is not closed here.
struct GATEWAY_STATE
{
    QString OpenedName; // CGatewayOpenedFile: the name a command gave, and its descriptor
    int OpenedFd = -1;
    QString Folder;       // as given; absolute paths of confined opens are matched against it
    int FolderFd = NO_FD; // O_PATH descriptor of the folder, taken when the project opened
    // Decides how FileGateway_MoveProjectFolder behaves. The opens do not look at it; they follow
    // their own `confined` argument.
    bool Restricted = false;
    bool ForceWalk = false;
    // The folder the project opened in (as given) and its descriptor: a restricted project saved
    // elsewhere moves its confinement only to folders below this one.
    QString OriginFolder;
    int OriginFd = NO_FD;
};

// Built on first use, so code running during static initialisation can call the gateway too.
GATEWAY_STATE &State()
{
    static GATEWAY_STATE state;
    return state;
}

// close can overwrite errno, which callers may still need for the failure they are about to
// report.
int CloseKeepingErrno(int fd)
{
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    errno = saved;
    return NO_FD;
}

// Every writing mode creates a missing file. A value outside the enum falls through to read only,
// the choice that changes nothing on disk.
int AccessFlags(GATEWAY_ACCESS access)
{
    switch (access) {
    case GATEWAY_READ:
        return O_RDONLY;
    case GATEWAY_WRITE:
        return O_WRONLY | O_CREAT; // emptied only after the checks
    case GATEWAY_APPEND:
        return O_WRONLY | O_CREAT | O_APPEND;
    case GATEWAY_READ_WRITE:
        return O_RDWR | O_CREAT;
    }
    return O_RDONLY;
}

bool Writes(GATEWAY_ACCESS access)
{
    return access != GATEWAY_READ;
}

// A result before the file checks. Fd is a bare number without an owner: whoever receives it must
// wrap it in a CGatewayFd or close it.
struct RAW_OPEN
{
    int Fd = NO_FD;
    GATEWAY_RESULT Result = GATEWAY_OK;
    int SystemError = 0;
};

RAW_OPEN Failed(GATEWAY_RESULT result, int systemError = 0)
{
    RAW_OPEN open;
    open.Result = result;
    open.SystemError = systemError;
    return open;
}

// Under the confinement flags the kernel answers ELOOP for a link and EXDEV for a path leaving the
// root; both get their own result, without a system error number.
RAW_OPEN FromErrno(int error)
{
    if (error == ELOOP)
        return Failed(GATEWAY_SYMBOLIC_LINK);
    if (error == EXDEV)
        return Failed(GATEWAY_OUTSIDE_FOLDER);
    return Failed(GATEWAY_SYSTEM_ERROR, error);
}

// One component at a time, each folder held by its descriptor while the next is opened, no link
// followed; ".." goes back to a folder already held and never above the first.
RAW_OPEN WalkBeneath(int rootFd, const QByteArray &relative, int flags, mode_t mode)
{
    // Empty names and "." are dropped, so "a//./b" walks just a and b.
    const QList<QByteArray> parts = relative.split('/');
    std::vector<QByteArray> names;
    for (const QByteArray &part : parts) {
        if (!part.isEmpty() && part != ".")
            names.push_back(part);
    }
    std::vector<int> held; // descriptors of the folders below the root, innermost last
    auto closeHeld = [&held]() {
        for (int fd : held)
            CloseKeepingErrno(fd);
        held.clear();
    };
    // The folder the next name is looked up in: the innermost one held, or the root while none is.
    auto current = [&]() { return held.empty() ? rootFd : held.back(); };
    // The last name is the file; a path of folders only (or "..") ends at a folder.
    size_t lastFolder = names.size();
    // For "a/b.txt" this gives 1, so only a is entered and b.txt is left for the final open. For
    // "a/.." it stays 2, equal to the number of names, which later marks the path as a folder.
    if (!names.empty() && names.back() != "..")
        lastFolder = names.size() - 1;
    for (size_t i = 0; i < lastFolder; ++i) {
        // Going up means dropping the innermost descriptor, not asking the file system for "..",
        // so a folder moved meanwhile cannot lead elsewhere. "a/../b" enters a, drops it and opens
        // b in the root; "../b" finds nothing held and is refused.
        if (names[i] == "..") {
            if (held.empty()) {
                closeHeld();
                return Failed(GATEWAY_OUTSIDE_FOLDER);
            }
            CloseKeepingErrno(held.back());
            held.pop_back();
            continue;
        }
        const int next =
            ::openat(current(), names[i].constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved first, because the fstatat below can overwrite it. That call only tells a link
            // from other failures, as O_DIRECTORY with O_NOFOLLOW reports a link as "not a
            // folder".
            const int error = errno;
            struct stat info;
            const bool link = ::fstatat(current(), names[i].constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(info.st_mode);
            closeHeld();
            return link ? Failed(GATEWAY_SYMBOLIC_LINK) : FromErrno(error);
        }
        held.push_back(next);
    }
    RAW_OPEN open;
    // Opening "." yields a fresh descriptor, so the caller never receives the root's own or one
    // that closeHeld is about to close.
    if (lastFolder == names.size()) {
        // The path names a folder: only an O_PATH folder open asks for one.
        open.Fd = ::openat(current(), ".", flags & ~(O_CREAT | O_NOFOLLOW), 0);
        if (open.Fd < 0)
            open = FromErrno(errno);
    } else {
        open.Fd = ::openat(current(), names.back().constData(), flags | O_NOFOLLOW, mode);
        if (open.Fd < 0) {
            // A folder wanted where a link stands says "not a folder": it is the link refused.
            const int error = errno;
            struct stat info;
            const bool link =
                ::fstatat(current(), names.back().constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode);
            open = link ? Failed(GATEWAY_SYMBOLIC_LINK) : FromErrno(error);
        }
    }
    // Only the folders opened on the way are closed; rootFd stays with the caller.
    closeHeld();
    return open;
}

RAW_OPEN OpenBeneath(int rootFd, const QByteArray &relative, int flags, mode_t mode)
{
    if (!State().ForceWalk) {
        open_how how;
        // The kernel reads the whole structure and rejects values it does not know, so no byte may
        // be left undefined.
        std::memset(&how, 0, sizeof(how));
        how.flags = static_cast<__u64>(flags | O_CLOEXEC);
        // openat2 refuses a non-zero mode when no file can be created, where openat would ignore
        // it.
        how.mode = (flags & O_CREAT) ? mode : 0;
        // ".." is allowed as long as the path stays below rootFd; absolute paths and links in any
        // position, the last included, are refused.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof(how));
        if (fd >= 0) {
            RAW_OPEN open;
            open.Fd = int(fd);
            return open;
        }
        // Only a kernel without the call leads to the walk. Any other error is the answer to this
        // path and must not be retried by another route.
        if (errno != ENOSYS)
            return FromErrno(errno);
    }
    return WalkBeneath(rootFd, relative, flags | O_CLOEXEC, mode);
}

// The confined path relative to the project's folder; false when it names a place elsewhere.
bool RelativeToFolder(const QString &path, QByteArray *relative)
{
    const QString &folder = State().Folder;
    // A relative path is passed on as it is, ".." included; whether it stays inside is decided in
    // OpenBeneath, not by comparing text.
    if (!path.startsWith(QLatin1Char('/'))) {
        *relative = QFile::encodeName(path);
        return true;
    }
    if (path == folder) {
        *relative = ".";
        return true;
    }
    // The closing slash keeps neighbours apart: with the folder "/work/proj", the path
    // "/work/proj2/x" does not match "/work/proj/".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // With an empty folder the prefix would be "/" and match every absolute path, hence the
    // separate test.
    if (folder.isEmpty() || !path.startsWith(prefix))
        return false;
    *relative = QFile::encodeName(path.mid(prefix.size()));
    return true;
}

RAW_OPEN OpenRaw(const QString &path, int flags, mode_t mode, bool confined)
{
    if (path.isEmpty())
        return Failed(GATEWAY_EMPTY_PATH);
    const GATEWAY_STATE &state = State();
    if (confined) {
        if (state.FolderFd < 0)
            return Failed(GATEWAY_NO_FOLDER);
        QByteArray relative;
        if (!RelativeToFolder(path, &relative))
            return Failed(GATEWAY_OUTSIDE_FOLDER);
        return OpenBeneath(state.FolderFd, relative, flags, mode);
    }
    // Unconfined relative paths start at the project folder, or at the current directory when none
    // is open. For absolute paths openat ignores the base. Links are followed here unless the
    // flags say otherwise.
    const int base = state.FolderFd >= 0 ? state.FolderFd : AT_FDCWD;
    RAW_OPEN open;
    open.Fd = ::openat(base, QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
    if (open.Fd < 0)
        open = Failed(GATEWAY_SYSTEM_ERROR, errno);
    return open;
}

// The folder part and the last name of a path ("" for a bare name).
void SplitPath(const QString &path, QString *folder, QString *name)
{
    // "a/b.txt" gives "a" and "b.txt", "/x" gives "/" and "x", and "a/" gives "a" with an empty
    // name, which the saving and renaming callers refuse.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash < 0) {
        folder->clear();
        *name = path;
        return;
    }
    *folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    *name = path.mid(slash + 1);
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than offered, so the rest is offered again. A signal before any
    // byte was written is no failure. On false, errno is that of the failed write.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

CGatewayFd &CGatewayFd::operator=(CGatewayFd &&other) noexcept
{
    // Without this test, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = other.Release();
    }
    return *this;
}

CGatewayFd::~CGatewayFd()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

// Ownership passes to the caller, and the destructor then has nothing to close.
int CGatewayFd::Release()
{
    const int fd = m_Fd;
    m_Fd = NO_FD;
    return fd;
}

// The old descriptors are closed before the new folder is tried, so a failure leaves the new name
// with no descriptor, and confined opens answer GATEWAY_NO_FOLDER. An empty folder just clears the
// state and counts as success.
GATEWAY_RESULT FileGateway_SetProjectFolder(const QString &folder, bool restricted)
{
    GATEWAY_STATE &state = State();
    if (state.FolderFd >= 0)
        ::close(state.FolderFd);
    if (state.OriginFd >= 0)
        ::close(state.OriginFd);
    state.FolderFd = NO_FD;
    state.OriginFd = NO_FD;
    state.Folder = folder;
    state.OriginFolder = folder;
    state.Restricted = restricted;
    if (folder.isEmpty())
        return GATEWAY_OK;
    state.FolderFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A duplicate, so that a later move can close FolderFd and still reach the folder the project
    // opened in.
    if (state.FolderFd >= 0)
        state.OriginFd = ::fcntl(state.FolderFd, F_DUPFD_CLOEXEC, 0);
    return state.FolderFd >= 0 ? GATEWAY_OK : GATEWAY_SYSTEM_ERROR;
}

GATEWAY_RESULT FileGateway_MoveProjectFolder(const QString &folder)
{
    GATEWAY_STATE &state = State();
    // Unrestricted, the new folder also becomes the origin; a restricted move leaves the origin
    // alone, so each later move is measured from the first folder.
    if (!state.Restricted)
        return FileGateway_SetProjectFolder(folder, false);
    // Below the folder the project opened in, reached from its descriptor; anywhere else (or a
    // folder that cannot be reached so) holds no folder: confined opens then fail.
    const QString origin = state.OriginFolder;
    const QString prefix = origin.endsWith(QLatin1Char('/')) ? origin : origin + QLatin1Char('/');
    RAW_OPEN moved = Failed(GATEWAY_OUTSIDE_FOLDER);
    // With the origin "/p", "/p/sub" is opened as "sub" below OriginFd, while "/p2" does not
    // match. A match in the text is not enough: OpenBeneath still refuses links and any ".." that
    // leads out.
    if (state.OriginFd >= 0 && !origin.isEmpty() && (folder == origin || folder.startsWith(prefix))) {
        const QByteArray relative =
            folder == origin ? QByteArray(".") : QFile::encodeName(folder.mid(prefix.size()));
        moved = OpenBeneath(state.OriginFd, relative, O_PATH | O_DIRECTORY, 0);
    }
    // Closed only now, after the new folder was tried. On failure moved.Fd is NO_FD, so the old
    // folder does not stay in use under the new name.
    if (state.FolderFd >= 0)
        ::close(state.FolderFd);
    state.FolderFd = moved.Fd;
    state.Folder = folder;
    return moved.Fd >= 0 ? GATEWAY_OK : moved.Result;
}

QString FileGateway_GetProjectFolder()
{
    return State().Folder;
}

bool FileGateway_IsRestricted()
{
    return State().Restricted;
}

namespace {

// A raw open made into the gateway's answer: only a regular file, no second hard link for a
// confined write, blocking again, emptied (GATEWAY_WRITE) only after those checks.
GATEWAY_OPEN FinishOpen(RAW_OPEN open, GATEWAY_ACCESS access, bool confined)
{
    GATEWAY_OPEN result;
    if (open.Fd < 0) {
        // A pipe or socket without a reader answers a non-blocking open so.
        const bool special = open.Result == GATEWAY_SYSTEM_ERROR && open.SystemError == ENXIO;
        result.Result = special ? GATEWAY_NOT_REGULAR : open.Result;
        result.SystemError = special ? 0 : open.SystemError;
        return result;
    }
    // From here on every early return closes the descriptor.
    CGatewayFd fd(open.Fd);
    struct stat info;
    // Asked of the descriptor, not the path, so the checks apply to the very file that is handed
    // out even if the name is replaced meanwhile.
    if (::fstat(fd.Get(), &info) != 0) {
        result.Result = GATEWAY_SYSTEM_ERROR;
        result.SystemError = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.Result = GATEWAY_NOT_REGULAR;
        return result;
    }
    // Another name of the same file may lie outside the folder, and writing would change it there
    // too. Reading is allowed, and so are unconfined writes.
    if (confined && Writes(access) && info.st_nlink > 1) {
        result.Result = GATEWAY_HARD_LINK;
        return result;
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    // The conditions run in order, so the file is emptied only once blocking mode is back; a
    // failure before that leaves its content alone.
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (access == GATEWAY_WRITE && ::ftruncate(fd.Get(), 0) != 0)) {
        result.Result = GATEWAY_SYSTEM_ERROR;
        result.SystemError = errno;
        return result;
    }
    result.Fd = std::move(fd);
    return result;
}

} // namespace

// newFileMode matters only when the open creates the file, and the process umask still reduces it.
// The answer holds an open descriptor only when its Result is GATEWAY_OK.
GATEWAY_OPEN FileGateway_Open(const QString &path, GATEWAY_ACCESS access, bool confined, int newFileMode)
{
    // Non-blocking for the open only: a pipe planted under the file's name must not hang the
    // program until someone opens its other end.
    return FinishOpen(OpenRaw(path, AccessFlags(access) | O_NONBLOCK, mode_t(newFileMode), confined), access,
                      confined);
}

// Uses the folder given here instead of the project's and leaves the shared state as it is. The
// checks for confined files always apply.
GATEWAY_OPEN FileGateway_OpenInFolder(const QString &folder, const QString &path, GATEWAY_ACCESS access,
                                      int newFileMode)
{
    if (path.isEmpty())
        return FinishOpen(Failed(GATEWAY_EMPTY_PATH), access, true);
    QByteArray relative;
    if (!path.startsWith(QLatin1Char('/'))) {
        relative = QFile::encodeName(path);
    } else {
        // A textual match as in RelativeToFolder, but the folder itself is not accepted, since a
        // file is wanted.
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (folder.isEmpty() || !path.startsWith(prefix))
            return FinishOpen(Failed(GATEWAY_OUTSIDE_FOLDER), access, true);
        relative = QFile::encodeName(path.mid(prefix.size()));
    }
    // Links in the folder's own path are followed; only what lies below it is confined. The
    // descriptor closes on return, which does not affect a file already opened through it.
    const CGatewayFd root(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen())
        return FinishOpen(Failed(GATEWAY_NO_FOLDER), access, true);
    return FinishOpen(
        OpenBeneath(root.Get(), relative, AccessFlags(access) | O_NONBLOCK, mode_t(newFileMode)), access,
        true);
}

GATEWAY_RESULT FileGateway_OpenFile(QFile *file, const QString &path, GATEWAY_ACCESS access, bool confined,
                                    int newFileMode, int *systemError)
{
    GATEWAY_OPEN open = FileGateway_Open(path, access, confined, newFileMode);
    if (systemError)
        *systemError = open.SystemError;
    if (open.Result != GATEWAY_OK)
        return open.Result;
    QIODevice::OpenMode mode = QIODevice::ReadOnly;
    if (access == GATEWAY_WRITE)
        mode = QIODevice::WriteOnly;
    else if (access == GATEWAY_APPEND)
        mode = QIODevice::WriteOnly | QIODevice::Append;
    else if (access == GATEWAY_READ_WRITE)
        mode = QIODevice::ReadWrite;
    // Exactly one owner may close the descriptor: with AutoCloseHandle a successful open hands it
    // to the QFile, and after a failed one it is closed here.
    const int fd = open.Fd.Release();
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (systemError)
            *systemError = EBADF;
        return GATEWAY_SYSTEM_ERROR;
    }
    return GATEWAY_OK;
}

// The bytes go to a new file beside the target, which then takes over its name in one step:
// readers see the old content or the new, never a part. The temporary file is in the same folder
// because a rename cannot cross file systems.
GATEWAY_RESULT FileGateway_SaveAtomic(const QString &path, const QByteArray &bytes, bool confined,
                                      int *systemError)
{
    if (systemError)
        *systemError = 0;
    QString folder;
    QString name;
    SplitPath(path, &folder, &name);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return GATEWAY_NOT_REGULAR;
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    // Only the folder needs confining. The last name contains no slash and is not "..", so it
    // cannot lead out of that folder.
    const RAW_OPEN folderOpen = OpenRaw(folder, O_PATH | O_DIRECTORY, 0, confined);
    if (folderOpen.Fd < 0) {
        if (systemError)
            *systemError = folderOpen.SystemError;
        return folderOpen.Result;
    }
    const CGatewayFd folderFd(folderOpen.Fd);
    const QByteArray finalName = QFile::encodeName(name);
    // The replaced file keeps its permissions; a link or anything else there is just replaced.
    mode_t mode = GATEWAY_NEW_FILE_MODE;
    struct stat old;
    const bool keepMode = ::fstatat(folderFd.Get(), finalName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(old.st_mode);
    CGatewayFd temp;
    QByteArray tempName;
    // O_EXCL makes sure the file is new, so nothing already there is written to. A taken name
    // leads to another random one.
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && !temp.IsOpen(); ++attempt) {
        tempName =
            "." + finalName + "." + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        temp = CGatewayFd(::openat(folderFd.Get(), tempName.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        // Other errors would come back with any name. errno is left untouched for the report
        // below.
        if (!temp.IsOpen() && errno != EEXIST)
            break;
    }
    if (!temp.IsOpen()) {
        if (systemError)
            *systemError = errno;
        return GATEWAY_SYSTEM_ERROR;
    }
    // The order matters. fchmod restores permission bits that the umask removed, and 07777 drops
    // the file type from the old mode. fsync comes before the rename, so the final name does not
    // point to data still unwritten. Release keeps the destructor from closing a second time. The
    // chain stops at the first failure, whose errno is then reported.
    const bool written =
        (!keepMode || ::fchmod(temp.Get(), old.st_mode & 07777) == 0) && WriteAll(temp.Get(), bytes) &&
        ::fsync(temp.Get()) == 0 && ::close(temp.Release()) == 0 &&
        ::renameat(folderFd.Get(), tempName.constData(), folderFd.Get(), finalName.constData()) == 0;
    if (!written) {
        // Kept before unlinkat, which can overwrite it.
        const int error = errno;
        ::unlinkat(folderFd.Get(), tempName.constData(), 0);
        if (systemError)
            *systemError = error;
        return GATEWAY_SYSTEM_ERROR;
    }
    return GATEWAY_OK;
}

// For "/p/a/b" with only "/p" present, the loop climbs to "/p" while collecting a and b, then
// makes a in "/p" and b in a, each through the descriptor of the folder above.
GATEWAY_RESULT FileGateway_MakeFolders(const QString &path, bool confined, int *systemError)
{
    if (systemError)
        *systemError = 0;
    if (path.isEmpty())
        return GATEWAY_EMPTY_PATH;
    // The first folder that exists, then each missing one below it.
    QStringList missing;
    QString existing = path;
    RAW_OPEN held;
    for (;;) {
        held = OpenRaw(existing, O_PATH | O_DIRECTORY, 0, confined);
        // Only a missing folder sends the search upwards. A link, a path leading outside or a
        // denied access ends it with that result.
        if (held.Fd >= 0 || held.Result != GATEWAY_SYSTEM_ERROR || held.SystemError != ENOENT)
            break;
        QString above;
        QString name;
        SplitPath(existing, &above, &name);
        if (name.isEmpty() || name == QLatin1String("..") || above.isEmpty() || above == existing) {
            held = Failed(GATEWAY_SYSTEM_ERROR, ENOENT);
            break;
        }
        // Put in front because the search runs from the innermost folder outwards, while making
        // them has to start at the outermost.
        missing.prepend(name);
        existing = above;
    }
    if (held.Fd < 0) {
        if (systemError)
            *systemError = held.SystemError;
        return held.Result;
    }
    CGatewayFd folder(held.Fd);
    for (const QString &name : std::as_const(missing)) {
        const QByteArray encoded = QFile::encodeName(name);
        // An existing entry is accepted here, since another process may have just made the folder;
        // if it is a file, the open below fails. The test for "." comes first and makes no system
        // call, so errno means nothing then and EINVAL is reported.
        if (name == QLatin1String(".") ||
            (::mkdirat(folder.Get(), encoded.constData(), 0777) != 0 && errno != EEXIST)) {
            if (systemError)
                *systemError = name == QLatin1String(".") ? EINVAL : errno;
            return GATEWAY_SYSTEM_ERROR;
        }
        // Made here, or made meanwhile by someone else: never a link followed.
        const int next =
            ::openat(folder.Get(), encoded.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat info;
            const bool link = ::fstatat(folder.Get(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(info.st_mode);
            if (systemError)
                *systemError = link ? 0 : error;
            return link ? GATEWAY_SYMBOLIC_LINK : GATEWAY_SYSTEM_ERROR;
        }
        // The assignment closes the parent, which is no longer needed once the child is held.
        folder = CGatewayFd(next);
    }
    return GATEWAY_OK;
}

GATEWAY_RESULT FileGateway_RenameBeside(const QString &path, const QString &newName, bool confined,
                                        int *systemError)
{
    if (systemError)
        *systemError = 0;
    QString folder;
    QString name;
    SplitPath(path, &folder, &name);
    // A slash in the new name could move the file into another folder, so it is refused before
    // anything is opened.
    if (name.isEmpty() || newName.isEmpty() || newName.contains(QLatin1Char('/')))
        return GATEWAY_NOT_REGULAR;
    const RAW_OPEN folderOpen =
        OpenRaw(folder.isEmpty() ? QStringLiteral(".") : folder, O_PATH | O_DIRECTORY, 0, confined);
    if (folderOpen.Fd < 0) {
        if (systemError)
            *systemError = folderOpen.SystemError;
        return folderOpen.Result;
    }
    const CGatewayFd folderFd(folderOpen.Fd);
    // Both names are looked up in the same held folder. A file already called newName is replaced
    // without a question, and a link is renamed itself, not its target.
    if (::renameat(folderFd.Get(), QFile::encodeName(name).constData(), folderFd.Get(),
                   QFile::encodeName(newName).constData()) != 0) {
        if (systemError)
            *systemError = errno;
        return GATEWAY_SYSTEM_ERROR;
    }
    return GATEWAY_OK;
}

// Swaps in another project folder for the life of the object. Scopes may nest but must end in
// reverse order, since each puts back what it found. Whether the folder opened is not reported; if
// not, confined opens fail.
CGatewayFolderScope::CGatewayFolderScope(const QString &folder, bool restricted)
{
    GATEWAY_STATE &state = State();
    m_Folder = state.Folder;
    m_Fd = state.FolderFd;
    m_Restricted = state.Restricted;
    m_OriginFolder = state.OriginFolder;
    m_OriginFd = state.OriginFd;
    // Without this, FileGateway_SetProjectFolder would close the very descriptors that are to be
    // restored.
    state.FolderFd = NO_FD; // kept here, not closed
    state.OriginFd = NO_FD;
    FileGateway_SetProjectFolder(folder, restricted);
}

CGatewayFolderScope::~CGatewayFolderScope()
{
    GATEWAY_STATE &state = State();
    // Closes the temporary folder's descriptors first; overwriting the fields directly would leak
    // them.
    FileGateway_SetProjectFolder(QString(), false);
    state.Folder = m_Folder;
    state.FolderFd = m_Fd;
    state.Restricted = m_Restricted;
    state.OriginFolder = m_OriginFolder;
    state.OriginFd = m_OriginFd;
}

// Opening this path reaches the file behind the descriptor even if its name has changed since. It
// works only in this process and only while fd stays open.
QString FileGateway_DescriptorPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

bool FileGateway_SaveUserFile(const QString &path, const QByteArray &bytes, bool confined, QString *reason)
{
    // Unconfined, links are resolved first, so the file behind a link is replaced and the link
    // survives. The canonical path is empty when the file does not exist yet; the path as given is
    // used then. A confined path is passed on unresolved.
    const QString canonical = confined ? QString() : QFileInfo(path).canonicalFilePath();
    int systemError = 0;
    const GATEWAY_RESULT result =
        FileGateway_SaveAtomic(canonical.isEmpty() ? path : canonical, bytes, confined, &systemError);
    if (result == GATEWAY_OK)
        return true;
    if (reason)
        *reason = FileGateway_ResultText(result, systemError);
    return false;
}

QString FileGateway_ResultText(GATEWAY_RESULT result, int systemError)
{
    switch (result) {
    case GATEWAY_OK:
        return QString();
    case GATEWAY_OUTSIDE_FOLDER:
        return QStringLiteral("the path leaves the project's folder");
    case GATEWAY_SYMBOLIC_LINK:
        return QStringLiteral("a symbolic link on the way is not followed");
    case GATEWAY_HARD_LINK:
        return QStringLiteral("the file has other hard links and is not written through");
    case GATEWAY_NOT_REGULAR:
        return QStringLiteral("not a regular file");
    case GATEWAY_NO_FOLDER:
        return QStringLiteral("the project's folder cannot be opened");
    case GATEWAY_EMPTY_PATH:
        return QStringLiteral("no file name");
    // Only here does systemError count; the other results have a fixed text and ignore it.
    case GATEWAY_SYSTEM_ERROR:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(systemError));
}

// There is a single slot: a second object overwrites the first, and the destructor empties the
// slot instead of restoring it. The descriptor stays with the caller, who must keep it open while
// this object lives.
CGatewayOpenedFile::CGatewayOpenedFile(const QString &namedPath, int fd)
{
    State().OpenedName = namedPath;
    State().OpenedFd = fd;
}

CGatewayOpenedFile::~CGatewayOpenedFile()
{
    State().OpenedName.clear();
    State().OpenedFd = NO_FD;
}

QString FileGateway_OpenedFilePath(const QString &namedPath)
{
    const GATEWAY_STATE &state = State();
    // Compared letter by letter with the registered name; another spelling of the same path gives
    // an empty string.
    if (state.OpenedFd < 0 || namedPath.isEmpty() || namedPath != state.OpenedName)
        return QString();
    return FileGateway_DescriptorPath(state.OpenedFd);
}

// Stays in force until set again and affects every confined open, including those made through
// FileGateway_OpenInFolder.
void FileGateway_ForceComponentWalk(bool force)
{
    State().ForceWalk = force;
}
