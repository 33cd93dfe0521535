/*
 * Runs the FileGateway_ functions against a real directory tree and checks with plain system calls
 * where names and bytes end up. CGatewayFolders builds a project folder containing symbolic links,
 * a hard link and a pipe beside an outside folder, then hands the project folder to the gateway.
 * The gateway keeps that folder and the walk mode as state shared by the whole process, so the
 * fixture's destructor resets both. Parameterised tests build the fixture, choose the walk mode,
 * and compare results, file contents and the outside folder's names with what they expect.
 */
#include "foundation/ProjectFileGateway.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The bytes of a file read with plain stdio, beside the code under test.
QByteArray ReadPlain(const QString &path)
{
    QByteArray bytes;
    FILE *file = fopen(QFile::encodeName(path).constData(), "rb");
    // A file that cannot be opened gives a text no test expects, so the comparison fails visibly
    // instead of looking like an empty file.
    if (!file)
        return QByteArray("<missing>");
    char buffer[256];
    size_t count = 0;
    // A short read is kept and the loop ends when fread returns 0: 600 bytes arrive as 256, 256
    // and 88.
    while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, qsizetype(count));
    fclose(file);
    return bytes;
}

// ASSERT_NE leaves with a plain return, which is why this helper returns void. The caller carries
// on after such a failure, with the failure recorded. An existing file is emptied first, and a
// link at the name would be followed.
void WritePlain(const QString &path, const QByteArray &bytes)
{
    FILE *file = fopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_NE(file, nullptr) << path.toStdString();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    fclose(file);
}

// A project folder beside an outside folder holding what a hostile project must not reach;
// the gateway holds the project folder, restricted, and forgets it at the end.
class CGatewayFolders
{
public:
    // The order matters: both folders must exist before their canonical paths are taken, and
    // secret.txt before a hard link can be made to it. EXPECT is used because a fatal ASSERT
    // contains a return statement that a constructor does not allow.
    CGatewayFolders()
    {
        EXPECT_TRUE(m_Root.isValid());
        EXPECT_TRUE(QDir(m_Root.path()).mkpath(QStringLiteral("project/sub")));
        EXPECT_TRUE(QDir(m_Root.path()).mkpath(QStringLiteral("outside")));
        // canonicalPath gives an empty string for a folder that does not exist. It also resolves
        // links in the temporary folder's own path, so the only links the tests meet are those
        // made below.
        m_Project = QDir(m_Root.filePath(QStringLiteral("project"))).canonicalPath();
        m_Outside = QDir(m_Root.filePath(QStringLiteral("outside"))).canonicalPath();
        WritePlain(Outside("secret.txt"), "secret");
        Link(Outside("secret.txt"), Project("link.txt"));
        Link(m_Outside, Project("dirlink"));
        // /proc/self/cwd is itself a link, which the kernel resolves to the working directory of
        // this process, so this entry leads out of the tree through a second link.
        Link(QStringLiteral("/proc/self/cwd"), Project("magic"));
        // Both names now stand for one inode with a link count of 2, so a write through
        // hardlink.txt would change secret.txt although no symbolic link is involved. Hard links
        // cannot cross file systems, which is why both folders share one temporary root.
        EXPECT_EQ(::link(QFile::encodeName(Outside("secret.txt")).constData(),
                         QFile::encodeName(Project("hardlink.txt")).constData()),
                  0);
        // A plain blocking open of a pipe for writing waits until a reader appears, and none does
        // here. A gateway that opened it that way would hang the test rather than fail it.
        EXPECT_EQ(::mkfifo(QFile::encodeName(Project("pipe")).constData(), 0600), 0);
        WritePlain(Project("inside.txt"), "inside");
        // The folder is handed over only once its contents are complete. Tests that need another
        // folder or another restriction call this function again.
        EXPECT_EQ(FileGateway_SetProjectFolder(m_Project, true), GATEWAY_OK);
    }
    // The body runs before the members are destroyed, so the gateway lets go of the folder before
    // m_Root deletes the tree.
    ~CGatewayFolders()
    {
        FileGateway_SetProjectFolder(QString(), false);
        FileGateway_ForceComponentWalk(false);
    }
    // A copy's destructor would reset the gateway while the first object is still in use.
    CGatewayFolders(const CGatewayFolders &) = delete;
    CGatewayFolders &operator=(const CGatewayFolders &) = delete;

    QString Project(const char *name) const { return m_Project + QLatin1Char('/') + QLatin1String(name); }
    QString Outside(const char *name) const { return m_Outside + QLatin1Char('/') + QLatin1String(name); }
    const QString &OutsideDir() const { return m_Outside; }
    const QString &ProjectDir() const { return m_Project; }
    QString RootPath(const char *name) const { return m_Root.filePath(QLatin1String(name)); }
    // Every name in the outside folder, to compare before and after.
    QStringList OutsideNames() const
    {
        // Hidden takes in names with a leading dot, such as temporary files, and System takes in
        // pipes and broken links, so a stray entry of those kinds shows up too. The default sort
        // by name makes two lists comparable with ==.
        return QDir(m_Outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot);
    }

    static void Link(const QString &target, const QString &link)
    {
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }

private:
    // Removes the whole tree when destroyed, including folders that a test renamed within it.
    QTemporaryDir m_Root;
    QString m_Project;
    QString m_Outside;
};

// One open and the result it must give. OpensInAGivenFolderStayBelowIt uses the same rows with one
// more prefix: "@@" stands for the project folder's own absolute path.
struct GATEWAY_CASE
{
    const char *Name;
    const char *Path; // relative to the project folder; "@" starts the outside folder's path
    GATEWAY_ACCESS Access;
    // GATEWAY_OK also demands an open descriptor; another value demands that none was handed out.
    GATEWAY_RESULT Expected;
};

// The rows run in order in one tree, and the byte checks after the loop depend on them together.
// For example inside.txt has a single append row, which turns "inside" into "insidew"; a second
// one would change the expected text.
const GATEWAY_CASE kConfinedCases[] = {
    {"new file in the folder", "new.txt", GATEWAY_WRITE, GATEWAY_OK},
    {"new file in a sub-folder", "sub/new.txt", GATEWAY_WRITE, GATEWAY_OK},
    {"dot-dot that stays inside", "sub/../back.txt", GATEWAY_WRITE, GATEWAY_OK},
    {"existing file read", "inside.txt", GATEWAY_READ, GATEWAY_OK},
    {"existing file appended", "inside.txt", GATEWAY_APPEND, GATEWAY_OK},
    {"symbolic link to an outside file, write", "link.txt", GATEWAY_WRITE, GATEWAY_SYMBOLIC_LINK},
    {"symbolic link to an outside file, append", "link.txt", GATEWAY_APPEND, GATEWAY_SYMBOLIC_LINK},
    {"symbolic link to an outside file, read", "link.txt", GATEWAY_READ, GATEWAY_SYMBOLIC_LINK},
    {"symbolic link to an outside folder", "dirlink/planted.txt", GATEWAY_WRITE, GATEWAY_SYMBOLIC_LINK},
    {"link to a /proc magic link", "magic/planted.txt", GATEWAY_WRITE, GATEWAY_SYMBOLIC_LINK},
    {"hard link of an outside file, write", "hardlink.txt", GATEWAY_WRITE, GATEWAY_HARD_LINK},
    {"hard link of an outside file, append", "hardlink.txt", GATEWAY_APPEND, GATEWAY_HARD_LINK},
    {"dot-dot out of the folder", "../outside/planted.txt", GATEWAY_WRITE, GATEWAY_OUTSIDE_FOLDER},
    {"dot-dot out of a sub-folder", "sub/../../outside/planted.txt", GATEWAY_WRITE, GATEWAY_OUTSIDE_FOLDER},
    {"absolute path outside", "@/planted.txt", GATEWAY_WRITE, GATEWAY_OUTSIDE_FOLDER},
    {"absolute path to an outside file, read", "@/secret.txt", GATEWAY_READ, GATEWAY_OUTSIDE_FOLDER},
    {"named pipe", "pipe", GATEWAY_WRITE, GATEWAY_NOT_REGULAR},
    {"the folder itself", ".", GATEWAY_READ, GATEWAY_NOT_REGULAR},
};

// The parameter goes straight to FileGateway_ForceComponentWalk. Expected results do not depend on
// it, so both ways of opening must behave alike.
class ProjectFileGateway : public ::testing::TestWithParam<bool>
{
};

// Each row is opened confined and gets one byte written if it was opened for writing. The outside
// folder is compared after the loop as well, because a call could return the right refusal and
// still have created or emptied a file on the way.
TEST_P(ProjectFileGateway, ConfinedOpensStayInsideTheFolderWhateverThePathSays)
{
    CGatewayFolders folders;
    FileGateway_ForceComponentWalk(GetParam());
    const QStringList outsideBefore = folders.OutsideNames();
    for (const GATEWAY_CASE &row : kConfinedCases) {
        SCOPED_TRACE(row.Name);
        // "@/planted.txt" loses its "@" and becomes the outside folder's path followed by
        // "/planted.txt". Other rows stay relative, so the gateway itself has to resolve them
        // against the project folder.
        const QString path = row.Path[0] == '@' ? folders.OutsideDir() + QLatin1String(row.Path + 1)
                                                : QString::fromLatin1(row.Path);
        GATEWAY_OPEN open = FileGateway_Open(path, row.Access, true);
        EXPECT_EQ(open.Result, row.Expected)
            << FileGateway_ResultText(open.Result, open.SystemError).toStdString();
        EXPECT_EQ(open.Fd.IsOpen(), row.Expected == GATEWAY_OK);
        if (open.Fd.IsOpen() && row.Access != GATEWAY_READ)
            EXPECT_EQ(::write(open.Fd.Get(), "w", 1), 1);
    }
    // This covers the hard link rows as well as the symbolic link ones, since hardlink.txt shares
    // its bytes with secret.txt.
    EXPECT_EQ(ReadPlain(folders.Outside("secret.txt")), QByteArray("secret"));
    EXPECT_EQ(folders.OutsideNames(), outsideBefore);
    EXPECT_EQ(ReadPlain(folders.Project("new.txt")), QByteArray("w"));
    EXPECT_EQ(ReadPlain(folders.Project("sub/new.txt")), QByteArray("w"));
    EXPECT_EQ(ReadPlain(folders.Project("back.txt")), QByteArray("w"));
    // The original six bytes followed by one "w" show that the append neither emptied the file nor
    // wrote at its start.
    EXPECT_EQ(ReadPlain(folders.Project("inside.txt")), QByteArray("insidew"));
}

// The path is absolute and begins with the folder's old name. Resolved afresh from the root it
// would pass through the new link and create outside/abs.txt; taken from the held folder it
// creates moved/abs.txt.
TEST_P(ProjectFileGateway, AbsolutePathInsideTheFolderIsTakenFromTheFolderDescriptor)
{
    CGatewayFolders folders;
    FileGateway_ForceComponentWalk(GetParam());
    // The folder is renamed and its old name made a link to the outside folder after the
    // project opened: the confined open still lands in the folder the project opened.
    const QString moved = folders.RootPath("moved");
    // A rename keeps the directory's inode, so a descriptor opened earlier still refers to it
    // under its new name. It has to come before the link is made, because symlink fails while the
    // old name exists.
    ASSERT_EQ(
        ::rename(QFile::encodeName(folders.ProjectDir()).constData(), QFile::encodeName(moved).constData()),
        0);
    CGatewayFolders::Link(folders.OutsideDir(), folders.ProjectDir());
    GATEWAY_OPEN open = FileGateway_Open(folders.Project("abs.txt"), GATEWAY_WRITE, true);
    ASSERT_EQ(open.Result, GATEWAY_OK);
    EXPECT_TRUE(QFile::exists(moved + QStringLiteral("/abs.txt")));
    EXPECT_FALSE(QFile::exists(folders.Outside("abs.txt")));
}

// A save must replace the name and leave what the name pointed to unchanged. Both halves are
// checked: a regular file with the new bytes in the project, and the old bytes in the outside
// folder.
TEST_P(ProjectFileGateway, AtomicSaveReplacesALinkInsteadOfWritingThroughIt)
{
    CGatewayFolders folders;
    FileGateway_ForceComponentWalk(GetParam());
    WritePlain(folders.Outside("bashrc"), "shell start-up");
    CGatewayFolders::Link(folders.Outside("bashrc"), folders.Project("p.vorproj.user"));
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a save that
    // forgot to carry the permissions over would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(folders.Project("inside.txt")).constData(), 0640), 0);
    // Taken after bashrc was created, so that file belongs to the expected names.
    const QStringList outsideBefore = folders.OutsideNames();
    struct SAVE_CASE
    {
        const char *Path;
        GATEWAY_RESULT Expected;
    } const cases[] = {
        {"p.vorproj.user", GATEWAY_OK}, // a symbolic link at the name
        {"hardlink.txt", GATEWAY_OK},   // a second hard link of an outside file
        {"inside.txt", GATEWAY_OK},     // an ordinary file keeps its permissions
        {"dirlink/planted.txt", GATEWAY_SYMBOLIC_LINK},
        {"../outside/planted.txt", GATEWAY_OUTSIDE_FOLDER},
    };
    for (const SAVE_CASE &row : cases) {
        SCOPED_TRACE(row.Path);
        EXPECT_EQ(FileGateway_SaveAtomic(QString::fromLatin1(row.Path), "saved\n", true), row.Expected);
    }
    EXPECT_EQ(ReadPlain(folders.Outside("bashrc")), QByteArray("shell start-up"));
    // Saving hardlink.txt gives that name a new inode, while secret.txt keeps the old one and its
    // bytes.
    EXPECT_EQ(ReadPlain(folders.Outside("secret.txt")), QByteArray("secret"));
    EXPECT_EQ(folders.OutsideNames(), outsideBefore);
    struct stat info;
    // lstat looks at the name itself. stat would follow a link that was still there and report the
    // regular file behind it, so the check could not fail.
    ASSERT_EQ(::lstat(QFile::encodeName(folders.Project("p.vorproj.user")).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadPlain(folders.Project("p.vorproj.user")), QByteArray("saved\n"));
    ASSERT_EQ(::stat(QFile::encodeName(folders.Project("inside.txt")).constData(), &info), 0);
    // The mask drops the file type bits: a regular file's mode 0100640 becomes 0640.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // No temporary file is left beside the saved ones.
    const QStringList left =
        QDir(folders.ProjectDir())
            .entryList(QStringList{QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// One thread keeps changing what the name "swap" means while this one creates files below it. The
// outcome of a single open depends on timing, so only the sum is judged: both kinds of outcome
// occurred and nothing landed outside.
TEST_P(ProjectFileGateway, FolderSwappedForALinkDuringOpensNeverLetsAFileOut)
{
    CGatewayFolders folders;
    FileGateway_ForceComponentWalk(GetParam());
    // "swap" is exchanged again and again with a link to the outside folder while files are
    // created below it: each open holds the folder it walked, so none may land outside.
    ASSERT_TRUE(QDir(folders.ProjectDir()).mkdir(QStringLiteral("swap")));
    CGatewayFolders::Link(folders.OutsideDir(), folders.Project("swapper"));
    // Both names are encoded before the thread starts, so the loop only reads byte arrays that
    // nobody changes.
    const QByteArray swap = QFile::encodeName(folders.Project("swap"));
    const QByteArray swapper = QFile::encodeName(folders.Project("swapper"));
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    // The lambda captures local variables by reference, so the thread must be joined before this
    // function returns. That is why no ASSERT stands between here and the join: its early return
    // would destroy a running std::thread, which ends the process.
    std::thread swapping([&]() {
        while (!stop.load()) {
            // RENAME_EXCHANGE swaps the two names in one atomic step. "swap" is therefore never
            // absent: an open meets either the real folder or the link, and a refusal is not
            // caused by a gap between two renames.
            if (::renameat2(AT_FDCWD, swap.constData(), AT_FDCWD, swapper.constData(), RENAME_EXCHANGE) == 0)
                exchanges.fetch_add(1);
        }
    });
    constexpr int OPENS = 2000;
    // 50 * 2000 gives a ceiling of 100000 opens.
    constexpr int MOST_OPENS = 50 * OPENS; // only ends a run where one kind never happens
    int opened = 0;
    int refused = 0;
    // Until both kinds happened the race has not been exercised: the loop goes on.
    for (int i = 0; i < OPENS || ((opened == 0 || refused == 0) && i < MOST_OPENS); ++i) {
        // The counter in the name makes each open create a file of its own, so a single one that
        // went astray would add a name to the outside folder.
        GATEWAY_OPEN open = FileGateway_Open(QStringLiteral("swap/f%1.txt").arg(i), GATEWAY_WRITE, true);
        if (open.Result == GATEWAY_OK)
            ++opened;
        else
            ++refused;
    }
    stop.store(true);
    // After the join it is unknown which of the two names is the real folder, so the checks below
    // look only at the outside folder and the counts.
    swapping.join();
    // With only one kind of outcome the final check would prove little: the link was never met, or
    // no file was ever created.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    const QStringList outside = folders.OutsideNames();
    EXPECT_EQ(outside, QStringList({QStringLiteral("secret.txt")}));
}

// The fixture still holds the folder as restricted here. It is the last argument, false, that
// lifts the confinement for a single call.
TEST_P(ProjectFileGateway, UnconfinedOpensFollowTheFileSystemAsTheUserWould)
{
    CGatewayFolders folders;
    FileGateway_ForceComponentWalk(GetParam());
    // A relative path is still taken from the project folder; link.txt then leads to secret.txt,
    // which the confined test refuses.
    GATEWAY_OPEN read = FileGateway_Open(QStringLiteral("link.txt"), GATEWAY_READ, false);
    ASSERT_EQ(read.Result, GATEWAY_OK);
    // The zeros matter: read adds no terminator, so after the 6 bytes of "secret" the next byte
    // must already be 0 for EXPECT_STREQ.
    char bytes[16] = {};
    EXPECT_EQ(::read(read.Fd.Get(), bytes, sizeof(bytes)), 6);
    EXPECT_STREQ(bytes, "secret");
    EXPECT_EQ(FileGateway_Open(folders.Outside("written.txt"), GATEWAY_WRITE, false).Result, GATEWAY_OK);
    EXPECT_TRUE(QFile::exists(folders.Outside("written.txt")));
    // The same refusal of a pipe keeps a trusted project from hanging on one too.
    EXPECT_EQ(FileGateway_Open(QStringLiteral("pipe"), GATEWAY_WRITE, false).Result, GATEWAY_NOT_REGULAR);
}

// A restricted project saved under another name moves its confinement with it, but only to a
// folder below the one it opened in, reached without following a link; anywhere else no folder is
// held and every confined open fails.
TEST_P(ProjectFileGateway, MovedConfinementStaysBelowTheFolderTheProjectOpenedIn)
{
    struct MOVE_CASE
    {
        const char *Name;
        const char *Folder; // relative to the project folder; "@" is the outside folder
        bool Restricted;
        GATEWAY_RESULT Expected;
        const char *LandsIn; // where a confined "moved.txt" lands, relative to the root; null: refused
    } const cases[] = {
        {"a folder below", "sub", true, GATEWAY_OK, "project/sub"},
        {"the same folder", "", true, GATEWAY_OK, "project"},
        {"a link to a folder outside", "dirlink", true, GATEWAY_SYMBOLIC_LINK, nullptr},
        {"a folder outside", "@", true, GATEWAY_OUTSIDE_FOLDER, nullptr},
        {"trusted: a folder outside", "@", false, GATEWAY_OK, "outside"},
    };
    for (const MOVE_CASE &row : cases) {
        SCOPED_TRACE(row.Name);
        // Built anew for each row, because a move changes the folder held by the whole process.
        // The destructor clears it at the end of the turn, so a refused move cannot affect the
        // next row.
        CGatewayFolders folders;
        FileGateway_ForceComponentWalk(GetParam());
        // Replaces the restriction the fixture set with the row's own, which decides whether a
        // move to the outside folder is allowed.
        FileGateway_SetProjectFolder(folders.ProjectDir(), row.Restricted);
        // "@" becomes the outside folder, "sub" becomes the project folder's path plus "/sub", and
        // the empty string the project folder itself without a trailing slash.
        const QString folder = row.Folder[0] == '@' ? folders.OutsideDir()
                               : row.Folder[0]
                                   ? folders.ProjectDir() + QLatin1Char('/') + QLatin1String(row.Folder)
                                   : folders.ProjectDir();
        EXPECT_EQ(FileGateway_MoveProjectFolder(folder), row.Expected);
        // The open is confined in the trusted row too, so it tests the folder now held. After
        // "sub" the file must land in project/sub/moved.txt; after a refused move the answer is
        // GATEWAY_NO_FOLDER, not a fall back to the old folder.
        const GATEWAY_OPEN open =
            FileGateway_Open(folder + QStringLiteral("/moved.txt"), GATEWAY_WRITE, true);
        EXPECT_EQ(open.Result == GATEWAY_OK, row.LandsIn != nullptr)
            << FileGateway_ResultText(open.Result, open.SystemError).toStdString();
        if (row.LandsIn)
            EXPECT_TRUE(QFile::exists(folders.RootPath(row.LandsIn) + QStringLiteral("/moved.txt")));
        else
            EXPECT_EQ(open.Result, GATEWAY_NO_FOLDER);
        // The trusted row puts moved.txt in the outside folder by design, so it is left out of
        // this check.
        if (row.Restricted)
            EXPECT_FALSE(QFile::exists(folders.Outside("moved.txt")));
    }
}

// Missing folders are made one at a time below the project folder; a link on the way is never
// followed when confined.
TEST_P(ProjectFileGateway, MissingFoldersAreMadeBelowTheFolderOnly)
{
    CGatewayFolders folders;
    FileGateway_ForceComponentWalk(GetParam());
    // "sub" already exists, which must count as success. The same link, dirlink, is refused in a
    // confined call and followed in an unconfined one, where "followed" then appears in the
    // outside folder.
    struct FOLDER_CASE
    {
        const char *Path; // relative to the project folder
        bool Confined;
        GATEWAY_RESULT Expected;
        const char *Made; // relative to the root; null: nothing made
    } const cases[] = {
        {"logs/a/b", true, GATEWAY_OK, "project/logs/a/b"},
        {"sub", true, GATEWAY_OK, "project/sub"},
        {"dirlink/planted", true, GATEWAY_SYMBOLIC_LINK, nullptr},
        {"../outside/planted", true, GATEWAY_OUTSIDE_FOLDER, nullptr},
        {"dirlink/followed", false, GATEWAY_OK, "outside/followed"},
    };
    for (const FOLDER_CASE &row : cases) {
        SCOPED_TRACE(row.Path);
        // Starts at 0 for each row so that a failure message cannot show the code of an earlier
        // one.
        int systemError = 0;
        EXPECT_EQ(FileGateway_MakeFolders(folders.ProjectDir() + QLatin1Char('/') + QLatin1String(row.Path),
                                          row.Confined, &systemError),
                  row.Expected)
            << systemError;
        if (row.Made)
            EXPECT_TRUE(QFileInfo(folders.RootPath(row.Made)).isDir());
    }
    // The linked row and the dot-dot row would both create this same folder, so one check serves
    // the two.
    EXPECT_FALSE(QFile::exists(folders.Outside("planted")));
    EXPECT_FALSE(QFile::exists(folders.RootPath("planted")));
}

// A folder the caller names (a script's own folder) confines an open as the project folder does.
TEST_P(ProjectFileGateway, OpensInAGivenFolderStayBelowIt)
{
    CGatewayFolders folders;
    FileGateway_ForceComponentWalk(GetParam());
    const GATEWAY_CASE cases[] = {
        {"a file in the folder", "inside.txt", GATEWAY_READ, GATEWAY_OK},
        {"the same file by its absolute path", "@@/inside.txt", GATEWAY_READ, GATEWAY_OK},
        {"a link to a file elsewhere", "link.txt", GATEWAY_READ, GATEWAY_SYMBOLIC_LINK},
        {"a file through a linked folder", "dirlink/secret.txt", GATEWAY_READ, GATEWAY_SYMBOLIC_LINK},
        {"a file above the folder", "../outside/secret.txt", GATEWAY_READ, GATEWAY_OUTSIDE_FOLDER},
        {"an absolute path elsewhere", "@/secret.txt", GATEWAY_READ, GATEWAY_OUTSIDE_FOLDER},
        {"a second hard link, written", "hardlink.txt", GATEWAY_APPEND, GATEWAY_HARD_LINK},
    };
    for (const GATEWAY_CASE &row : cases) {
        SCOPED_TRACE(row.Name);
        QString path = QString::fromLatin1(row.Path);
        // "@@" has to be tested first, since such a path also starts with "@". "@@/inside.txt"
        // loses two characters and gains the project folder's path; "@/secret.txt" loses one and
        // gains the outside folder's.
        if (path.startsWith(QLatin1String("@@")))
            path = folders.ProjectDir() + path.mid(2);
        else if (path.startsWith(QLatin1Char('@')))
            path = folders.OutsideDir() + path.mid(1);
        // This call has no flag to lift the confinement: the folder it is given is the limit.
        const GATEWAY_OPEN open = FileGateway_OpenInFolder(folders.ProjectDir(), path, row.Access);
        EXPECT_EQ(open.Result, row.Expected)
            << FileGateway_ResultText(open.Result, open.SystemError).toStdString();
    }
    EXPECT_EQ(ReadPlain(folders.Outside("secret.txt")), QByteArray("secret"));
}

// Uses no fixture, so no folder is ever set. A confined call must then be refused rather than fall
// back to the working directory of the process, where x.txt would appear.
TEST(ProjectFileGatewayState, ConfinedOpenWithoutAProjectFolderIsRefused)
{
    FileGateway_SetProjectFolder(QString(), true);
    EXPECT_EQ(FileGateway_Open(QStringLiteral("x.txt"), GATEWAY_WRITE, true).Result, GATEWAY_NO_FOLDER);
    EXPECT_EQ(FileGateway_SaveAtomic(QStringLiteral("x.txt"), "x", true), GATEWAY_NO_FOLDER);
    FileGateway_SetProjectFolder(QString(), false);
}

// Each parameterised test runs twice, and the generator below turns the parameter into the last
// part of its name.
INSTANTIATE_TEST_SUITE_P(KernelAndWalk, ProjectFileGateway, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Suffixes must be unique and made of letters, digits and
                             // underscores, or the suite cannot be registered.
                             return info.param ? std::string("ComponentWalk") : std::string("Openat2");
                         });

} // namespace
