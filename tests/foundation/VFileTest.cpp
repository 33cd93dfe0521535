/*
 * Checks VFile, which serves files on disk and virtual files held in memory through the same
 * calls, along with path helpers and the log file slots. A virtual file is named by SetFileName
 * with an empty path, enters the map when Open succeeds, and can from then on be read by its name.
 * The virtual file map, the slots, the path expander and the folder creation switch are shared by
 * the whole process, so the fixture resets them around each test. Bytes on disk are prepared and
 * checked through plain QFile, so that an error in VFile cannot hide itself.
 */
#include "foundation/VFile.h"
#include "common/LogCapture.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The marker text keeps a file that cannot be opened apart from an empty one, which would
// otherwise compare equal to an expected "".
QByteArray ReadDisk(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The ASSERT macros need a void function and end just this helper: the calling test goes on after
// a failure here. The file is closed on return, so its bytes can be read at once.
void WriteDisk(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A temp folder, a log capture, and the process-wide state put back afterwards.
class VFileTest : public ::testing::Test
{
protected:
    // Captured messages are cleared because tests count them from zero. Resetting the virtual
    // files also restarts their numbering, on which the expected names File0.txt and File2.txt
    // rely.
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        g_CapturedLog.clear();
        LOG_SetConsoleSink(CaptureLog);
        VFile::ResetVirtualFiles();
        SysVar_Init();
    }
    // Runs before m_Dir is destroyed, so the log files are closed by the time their folder is
    // removed. The path expander and the creation switch go back to their defaults here because a
    // test may end early at an ASSERT.
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        VFile::SetAutoCreateDirPaths(true);
        VFile::SetPathExpander(nullptr);
        for (int kind = 0; kind < VFile::LOG_FILE_KIND_COUNT; ++kind)
            VFile::CloseLogFile(kind);
        VFile::ResetVirtualFiles();
    }
    // Builds the name only; nothing is created on disk.
    QString Path(const QString &name) const { return m_Dir.filePath(name); }

    // GoogleTest constructs a new fixture for each test, so each one begins with an empty folder
    // of its own.
    QTemporaryDir m_Dir;
};

} // namespace

TEST(VFilePath, SeparatorsNormalise)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"a\\b\\c", "a/b/c"},
        {"a//b", "a/b"},
        {"a///b", "a/b"},
        {"a\\/\\b", "a/b"},
        {"//server//share", "//server/share"},
        {"\\\\server\\share", "//server/share"},
        {"///x", "//x"},
        {"http://host//x", "http://host/x"},
        {"file:///x", "file://x"},
        {"C:\\\\dir", "C://dir"},
        {"dir/", "dir/"},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(S(VFile::NormalizeSeparators(path)), expected) << path;

    // Unlike NormalizeSeparators, CleanPath also resolves "." and ".." and drops the slash at the
    // end.
    EXPECT_EQ(S(VFile::CleanPath("a/./b/../c")), "a/c");
    EXPECT_EQ(S(VFile::CleanPath("a\\b\\..\\c\\")), "a/c");
}

TEST(VFilePath, DriveLettersAndRelativePaths)
{
    // A drive needs a letter at index 0 and a colon at index 1. The letter keeps its case.
    const std::pair<const char *, const char *> drives[] = {
        {"C:/x", "C"},
        {"C:x", "C"},
        {"c:\\x", "c"},
        {":x", ""},
        {"1:x", ""},
        {"", ""},
        {"C", ""},
        // Only a letter at the start is a drive; on Linux "ab:c" is a relative name.
        {"ab:c", ""},
        {"/x/C:y", ""},
    };
    for (const auto &[path, expected] : drives)
        EXPECT_EQ(S(VFile::GetDriveLetter(path)), expected) << path;

    // A drive letter alone makes a path absolute here, even without a slash behind the colon as in
    // "C:x".
    EXPECT_FALSE(VFile::IsRelativePath("C:x"));
    EXPECT_FALSE(VFile::IsRelativePath("C:\\dir\\x.c"));
    EXPECT_FALSE(VFile::IsRelativePath("/usr/x"));
    EXPECT_TRUE(VFile::IsRelativePath("dir/x.c"));
    EXPECT_TRUE(VFile::IsRelativePath("ab:c/x"));
}

TEST(VFilePath, NamePartsOfForwardAndBackwardPaths)
{
    struct Case
    {
        const char *path, *fileName, *baseName, *dirPath, *extension;
    };
    // The base name ends at the first dot and the extension starts after the last one, so "a.b.c"
    // gives "a" and "c" and the middle part is in neither. A bare name has the folder ".", and a
    // path ending in a slash has an empty file name.
    const Case cases[] = {
        {"", "", "", "", ""},
        {"name", "name", "name", ".", ""},
        {"dir/a.b.c", "a.b.c", "a", "dir", "c"},
        {"/x/y/", "", "", "/x/y", ""},
        {"C:\\src\\main.c", "main.c", "main", "C:/src", "c"},
        {"a\\b/c", "c", "c", "a/b", ""},
        {"a/b\\c.h", "c.h", "c", "a/b", "h"},
        // A dot in a folder name gives a strange extension; it matches no filter.
        {"a.b/c", "c", "c", "a.b", "b/c"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(S(VFile::GetFileName(c.path)), c.fileName) << c.path;
        EXPECT_EQ(S(VFile::GetBaseName(c.path)), c.baseName) << c.path;
        EXPECT_EQ(S(VFile::GetDirPath(c.path)), c.dirPath) << c.path;
        EXPECT_EQ(S(VFile::GetExtension(c.path)), c.extension) << c.path;
    }
    EXPECT_TRUE(VFile::IsBareFileName("Main.c"));
    EXPECT_FALSE(VFile::IsBareFileName("src/main.c"));
    EXPECT_FALSE(VFile::IsBareFileName("src\\main.c"));
}

TEST_F(VFileTest, StripDirPrefixKeepsThePathBehindTheFolder)
{
    QString root = m_Dir.path();
    // The folders exist but manual.pdf does not, so stripping must work for a file that is not
    // there.
    ASSERT_TRUE(QDir(root).mkpath("Doc/Sub"));
    const std::pair<QString, QString> cases[] = {
        {root + "/Doc/Sub/manual.pdf", "Doc/Sub/manual.pdf"},
        {root + "/Doc/", "Doc/"},
        {root, ""},
        {root + "/", ""},
        {"/elsewhere/Doc/x.pdf", "/elsewhere/Doc/x.pdf"},
        {"relative/x", "relative/x"},
        {"", ""},
    };
    for (const auto &[path, expected] : cases) {
        EXPECT_EQ(S(VFile::StripDirPrefix(path, root)), S(expected)) << S(path);
        // The folder may be given with or without a slash at its end; the remainder must not begin
        // with a slash in either case.
        EXPECT_EQ(S(VFile::StripDirPrefix(path, root + "/")), S(expected)) << S(path);
    }
    // Folders compare as folders, not as texts.
    EXPECT_EQ(S(VFile::StripDirPrefix(root + "/Doc/../Doc/x.pdf", root + "/Doc")), "x.pdf");
}

TEST_F(VFileTest, ExistenceSizeAndTimeOfFilesFoldersAndVirtualFiles)
{
    QString file = Path("five.bin");
    WriteDisk(file, "12345");
    // Opened and written so that the table can treat a virtual file by its name just like one on
    // disk.
    QFile virtualFile;
    VFile::SetFileName("", virtualFile);
    ASSERT_TRUE(VFile::Open(VFile::OPEN_WRITE, virtualFile));
    ASSERT_EQ(VFile::WriteData("abc", 3, virtualFile), 3);

    struct Case
    {
        QString path;
        bool fileExists, pathExists;
        U64 size;
    };
    // A folder exists as a path but not as a file, and its size reads as 0, the same as for a
    // missing file; a size of 0 is therefore no proof that a file exists.
    const Case cases[] = {
        {file, true, true, 5}, {m_Dir.path(), false, true, 0},          {Path("missing"), false, false, 0},
        {"", false, false, 0}, {virtualFile.fileName(), true, true, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VFile::FileExists(c.path), c.fileExists) << S(c.path);
        EXPECT_EQ(VFile::PathExists(c.path), c.pathExists) << S(c.path);
        EXPECT_EQ(VFile::GetFileSize(c.path), c.size) << S(c.path);
    }
    // Folders and missing files both yield an invalid time, so callers must check isValid before
    // comparing times.
    EXPECT_EQ(VFile::GetLastModified(file), QFileInfo(file).lastModified());
    EXPECT_TRUE(VFile::GetLastModified(file).isValid());
    EXPECT_FALSE(VFile::GetLastModified(m_Dir.path()).isValid());
    EXPECT_FALSE(VFile::GetLastModified(Path("missing")).isValid());
}

TEST_F(VFileTest, IsValidPathExpandsFirst)
{
    EXPECT_FALSE(VFile::IsValidPath(""));
    EXPECT_TRUE(VFile::IsValidPath("out/log.txt"));
    EXPECT_TRUE(VFile::IsValidPath("/tmp/x.txt"));
    // The expander runs before the check, and a null result makes the path invalid. Other paths
    // pass through unchanged, which the last line confirms. TearDown removes the expander.
    VFile::SetPathExpander(
        [](const QString &path) { return path.startsWith("$(Unknown)") ? QString() : path; });
    EXPECT_FALSE(VFile::IsValidPath("$(Unknown)/x.txt"));
    EXPECT_TRUE(VFile::IsValidPath("x.txt"));
}

TEST_F(VFileTest, ReadDataReadsAtMostTheFile)
{
    QString file = Path("five.bin");
    // The literal is split because an octal escape takes up to three digits: "\0345" would read as
    // \034 followed by "5". The explicit length keeps the zero byte inside the data.
    WriteDisk(file, QByteArray("1\0"
                               "345",
                               5));
    // A count of 0 or below means the whole file, and a count beyond the end is cut to what is
    // there. Count 2 includes the zero byte, so the data is not treated as a C string.
    const std::pair<int, QByteArray> cases[] = {
        {0, QByteArray("1\0"
                       "345",
                       5)},
        {12, QByteArray("1\0"
                        "345",
                        5)},
        {5, QByteArray("1\0"
                       "345",
                       5)},
        {2, QByteArray("1\0", 2)},
        {-1, QByteArray("1\0"
                        "345",
                        5)},
    };
    for (const auto &[count, expected] : cases)
        EXPECT_EQ(VFile::ReadData(file, count), expected) << count;
    EXPECT_TRUE(VFile::ReadData(Path("missing")).isEmpty());
    EXPECT_TRUE(VFile::ReadData(m_Dir.path()).isEmpty());
    EXPECT_TRUE(VFile::ReadText(Path("missing")).isEmpty());
}

TEST_F(VFileTest, PipesAreNeitherReadNorOpenedAsLogFiles)
{
    // Opening a pipe without a writer would block for ever.
    QString fifo = Path("pipe");
    // FileExists has to deny the pipe although something does exist under that name. The log slot
    // refuses a folder in the same way.
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    EXPECT_FALSE(VFile::FileExists(fifo));
    EXPECT_TRUE(VFile::ReadData(fifo).isEmpty());
    EXPECT_TRUE(VFile::ReadText(fifo).isEmpty());
    EXPECT_FALSE(VFile::OpenLogFile(VFile::LOG_FILE_CONSOLE, fifo.toUtf8().constData()));
    EXPECT_FALSE(VFile::OpenLogFile(VFile::LOG_FILE_CONSOLE, m_Dir.path().toUtf8().constData()));
}

TEST_F(VFileTest, WrittenTextReadsBackWithLineFeeds)
{
    struct Case
    {
        QString text;
        const char *codec;
        bool convert;
        QByteArray onDisk; // empty: not checked
    };
    // With convert set, line feeds are written as CRLF; without it the text goes out as it stands,
    // mixed line ends included. A null, empty or unknown codec name does not make the write fail.
    const Case cases[] = {
        {"a\nb\n", nullptr, true, "a\r\nb\r\n"},
        {"a\nb", nullptr, true, "a\r\nb"}, // no final line end
        {"a\r\nb\n", "", false, "a\r\nb\n"},
        {QString::fromUtf8("gr\xC3\xBC\xC3\x9F\n\xE4\xBD\xA0"), "UTF-8", true,
         "gr\xC3\xBC\xC3\x9F\r\n\xE4\xBD\xA0"},
        {QString::fromUtf8("\xE4\xBD\xA0 x\n"), "UTF-16", false, {}},
        {"plain", "no-such-codec", false, "plain"},
        {"", nullptr, true, ""},
    };
    int index = 0;
    for (const Case &c : cases) {
        QString path = Path(QString("text%1.txt").arg(index++));
        ASSERT_TRUE(VFile::WriteText(path, c.text, c.codec, c.convert)) << S(c.text);
        // isNull, not isEmpty, tells the unchecked row apart: {} is null, while "" in the last row
        // is empty but not null, so that file is still checked to be empty.
        if (!c.onDisk.isNull()) {
            EXPECT_EQ(ReadDisk(path), c.onDisk) << S(c.text);
        }
        // ReadText turns CRLF into LF, so the expected text gets the same treatment before the
        // comparison.
        QString expected = c.text;
        expected.replace("\r\n", "\n");
        EXPECT_EQ(S(VFile::ReadText(path)), S(expected));
    }
    // Writing replaces what was there.
    QString path = Path("replace.txt");
    // The old text is longer on purpose: if the write did not cut the file, its tail would remain
    // behind "new".
    WriteDisk(path, "a much longer old text");
    ASSERT_TRUE(VFile::WriteText(path, "new", nullptr, false));
    EXPECT_EQ(ReadDisk(path), "new");
}

TEST_F(VFileTest, MissingFoldersAreCreatedOnlyWhenAllowed)
{
    QString nested = Path("a/b/out.txt");
    VFile::SetAutoCreateDirPaths(false);
    EXPECT_FALSE(VFile::WriteText(nested, "x", nullptr, false));
    // The refused write must not leave the upper folder behind either. The single log message
    // names the missing folder, not the file.
    EXPECT_FALSE(QFileInfo::exists(Path("a")));
    ASSERT_EQ(g_CapturedLog.size(), 1u);
    EXPECT_EQ(g_CapturedLog[0], "The directory does not exist: " + S(Path("a/b")) + ".");

    VFile::SetAutoCreateDirPaths(true);
    EXPECT_TRUE(VFile::WriteText(nested, "x", nullptr, false));
    EXPECT_EQ(ReadDisk(nested), "x");
    // Still one message: creating the folders is not reported.
    EXPECT_EQ(g_CapturedLog.size(), 1u);
}

TEST_F(VFileTest, VirtualFilesNeverShareANameAndKeepTheirData)
{
    // Two files named before either is opened still get different names.
    QFile first, second;
    VFile::SetFileName("", first);
    VFile::SetFileName("", second);
    EXPECT_TRUE(VFile::IsVirtual(first));
    EXPECT_EQ(S(first.fileName()), "File0.txt");
    EXPECT_NE(first.fileName(), second.fileName());
    EXPECT_FALSE(VFile::FileExists(first.fileName())); // enters the map when opened

    // Opening puts a file into the map. Neither file is closed before it is read below; reading by
    // name does not need that.
    ASSERT_TRUE(VFile::Open(VFile::OPEN_WRITE, first));
    ASSERT_TRUE(VFile::Open(VFile::OPEN_WRITE, second));
    EXPECT_EQ(VFile::WriteData("one", 3, first), 3);
    EXPECT_EQ(VFile::WriteData("two", 3, second), 3);
    EXPECT_EQ(VFile::ReadData(first.fileName()), "one");
    EXPECT_EQ(VFile::ReadData(second.fileName()), "two");

    // Reopening to read or append keeps the data; writing anew empties it, as on disk.
    ASSERT_TRUE(VFile::Open(VFile::OPEN_READ, first));
    // With OPEN_APPEND the new data goes behind "one". The combination with OPEN_READ further down
    // keeps the data as well; OPEN_WRITE by itself is what empties the file.
    ASSERT_TRUE(VFile::Open(VFile::OPEN_WRITE | VFile::OPEN_APPEND, first));
    EXPECT_EQ(VFile::WriteData("+", 1, first), 1);
    EXPECT_EQ(VFile::ReadData(first.fileName()), "one+");
    ASSERT_TRUE(VFile::Open(VFile::OPEN_READ | VFile::OPEN_WRITE, first));
    EXPECT_EQ(VFile::ReadData(first.fileName()), "one+");
    ASSERT_TRUE(VFile::Open(VFile::OPEN_WRITE, first));
    EXPECT_EQ(VFile::ReadData(first.fileName()), "");
    EXPECT_EQ(VFile::ReadData(second.fileName()), "two");

    // A name is never given twice, also after a file was dropped from the map.
    QFile third;
    VFile::SetFileName("", third);
    EXPECT_NE(third.fileName(), first.fileName());
    EXPECT_NE(third.fileName(), second.fileName());
}

TEST_F(VFileTest, VirtualFilesThroughTheReadersAndWriters)
{
    QFile unopened;
    VFile::SetFileName("", unopened);
    // Writing before Open stores nothing and reports 0 bytes, so the return value has to be
    // checked.
    EXPECT_EQ(VFile::WriteData("x", 1, unopened), 0);

    QFile file;
    VFile::SetFileName("", file);
    ASSERT_TRUE(VFile::Open(VFile::OPEN_WRITE, file));
    // The 11 bytes include a zero in the middle. ReadData returns bytes unconverted, so its limit
    // of 4 ends right after the CRLF.
    ASSERT_EQ(VFile::WriteData("ab\r\ncd\0tail", 11, file), 11);
    EXPECT_EQ(VFile::ReadData(file.fileName(), 4), "ab\r\n");
    // Virtual text is taken as it is, up to a zero byte.
    EXPECT_EQ(S(VFile::ReadText(file.fileName())), "ab\r\ncd");
    EXPECT_FALSE(QFileInfo::exists(file.fileName()));

    // A writer given a virtual file's name writes that file, not one on disk.
    QString previousFolder = QDir::currentPath();
    // Virtual names are relative, so a file wrongly written to disk would land in the current
    // folder. Making that the temporary folder lets the test find it. The old folder is restored
    // before the ASSERT, which could otherwise leave the process in a folder about to be removed.
    QDir::setCurrent(m_Dir.path());
    bool written = VFile::WriteText(file.fileName(), "new\n", nullptr, true);
    QDir::setCurrent(previousFolder);
    ASSERT_TRUE(written);
    EXPECT_EQ(VFile::ReadData(file.fileName()), "new\r\n");
    EXPECT_FALSE(QFileInfo::exists(Path(file.fileName())));

    // WriteText with an empty path writes a new virtual file.
    ASSERT_TRUE(VFile::WriteText("", "fresh", nullptr, false));
    // unopened took number 0 and file took number 1, although the first was never opened, so the
    // new virtual file is File2.txt.
    EXPECT_EQ(VFile::ReadData("File2.txt"), "fresh");
}

TEST_F(VFileTest, LogFileSlotsRefuseBadArgumentsAndLeaveTheSlotsAlone)
{
    // Kept in a named variable because constData points into it and the pointer is needed in
    // several calls.
    QByteArray path = Path("app.log").toUtf8();
    ASSERT_TRUE(VFile::OpenLogFile(VFile::LOG_FILE_APPLICATION, path.constData()));
    QFile *open = VFile::GetLogFile(VFile::LOG_FILE_APPLICATION);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isOpen());

    for (int kind : {-1, 4, 100})
        EXPECT_FALSE(VFile::OpenLogFile(kind, path.constData())) << kind;
    // A null or empty path is refused before the slot is touched. For the application slot this
    // matters most: the same file object must still be there, and open, after the loop.
    for (int kind = 0; kind < VFile::LOG_FILE_KIND_COUNT; ++kind) {
        EXPECT_FALSE(VFile::OpenLogFile(kind, nullptr));
        EXPECT_FALSE(VFile::OpenLogFile(kind, ""));
    }
    EXPECT_EQ(VFile::GetLogFile(VFile::LOG_FILE_APPLICATION), open);
    EXPECT_TRUE(open->isOpen());
    EXPECT_EQ(VFile::GetLogFile(VFile::LOG_FILE_CONSOLE), nullptr);
    // A kind outside the range gives a null pointer, the same answer as a slot that was never
    // opened.
    EXPECT_EQ(VFile::GetLogFile(-1), nullptr);
    EXPECT_EQ(VFile::GetLogFile(4), nullptr);

    VFile::CloseLogFile(VFile::LOG_FILE_APPLICATION);
    EXPECT_EQ(VFile::GetLogFile(VFile::LOG_FILE_APPLICATION), nullptr);
    VFile::CloseLogFile(VFile::LOG_FILE_APPLICATION); // twice is harmless
}

TEST_F(VFileTest, LogFilesAppendAndNeverEmptyAnExistingFile)
{
    QString path = Path("console.log");
    WriteDisk(path, "earlier\n");
    ASSERT_TRUE(VFile::OpenLogFile(VFile::LOG_FILE_CONSOLE, path.toUtf8().constData()));
    QFile *log = VFile::GetLogFile(VFile::LOG_FILE_CONSOLE);
    ASSERT_NE(log, nullptr);
    log->write("line\n");
    // ReadDisk opens the file separately and would miss what is still in the buffer of log, so
    // each write is flushed before the check.
    log->flush();
    EXPECT_EQ(ReadDisk(path), "earlier\nline\n");

    // Reopening the slot closes the old file and keeps what it wrote.
    ASSERT_TRUE(VFile::OpenLogFile(VFile::LOG_FILE_CONSOLE, path.toUtf8().constData()));
    // The pointer is fetched anew because reopening replaced what the slot held.
    log = VFile::GetLogFile(VFile::LOG_FILE_CONSOLE);
    log->write("again\n");
    log->flush();
    EXPECT_EQ(ReadDisk(path), "earlier\nline\nagain\n");

    // An owner that cuts its file keeps writing behind the cut.
    ASSERT_TRUE(log->resize(8));
    log->write("cut\n");
    log->flush();
    EXPECT_EQ(ReadDisk(path), "earlier\ncut\n");
}

// The preference row itself switches folder creation.
TEST_F(VFileTest, MissingFolderFollowsThePreferenceRow)
{
    // Needs SysVar_Init from SetUp. The test does not call SetAutoCreateDirPaths, so the change
    // can reach VFile through the row alone; SetValue returns 0 on success.
    SYS_VAR *row = SysVar_GetRow(PREF_AUTO_CREATE_DIR_PATHS);
    ASSERT_EQ(SysVar_SetValue(row, 0, false), 0);
    QFile file;
    VFile::SetFileName(Path("x/out.txt"), file);
    EXPECT_FALSE(VFile::Open(VFile::OPEN_WRITE, file));
    EXPECT_FALSE(QFileInfo::exists(Path("x")));
    ASSERT_EQ(g_CapturedLog.size(), 1u);
    EXPECT_EQ(g_CapturedLog[0], "The directory does not exist: " + S(Path("x")) + ".");

    ASSERT_EQ(SysVar_SetValue(row, 1, false), 0);
    EXPECT_TRUE(VFile::Open(VFile::OPEN_WRITE, file));
    // Open works on the caller's own QFile, which therefore stays open until it is closed here.
    file.close();
    EXPECT_TRUE(QFileInfo(Path("x/out.txt")).isFile());
}

TEST_F(VFileTest, CommandLineLogFileStartsEmptyOthersKeepTheirLines)
{
    QString path = Path("run.log");
    WriteDisk(path, "last run\n");
    // LOG_FILE_EMPTY drops the old content once, when the file is opened. Without that argument a
    // slot appends, as the console slot does below with the same file.
    ASSERT_TRUE(
        VFile::OpenLogFile(VFile::LOG_FILE_APPLICATION, path.toUtf8().constData(), VFile::LOG_FILE_EMPTY));
    QFile *log = VFile::GetLogFile(VFile::LOG_FILE_APPLICATION);
    ASSERT_NE(log, nullptr);
    log->write("this run\n");
    log->flush();
    EXPECT_EQ(ReadDisk(path), "this run\n");
    // The same path is opened next through another slot, so this one lets go of it first.
    VFile::CloseLogFile(VFile::LOG_FILE_APPLICATION);

    ASSERT_TRUE(VFile::OpenLogFile(VFile::LOG_FILE_CONSOLE, path.toUtf8().constData()));
    log = VFile::GetLogFile(VFile::LOG_FILE_CONSOLE);
    log->write("more\n");
    log->flush();
    EXPECT_EQ(ReadDisk(path), "this run\nmore\n");
}

TEST_F(VFileTest, LogFileInAMissingFolderFollowsThePreference)
{
    QByteArray nested = Path("logs/deep/trace.log").toUtf8();
    VFile::SetAutoCreateDirPaths(false);
    // A failed open can leave a closed file in the slot, so a writer has to test isOpen as well as
    // the pointer.
    EXPECT_FALSE(VFile::OpenLogFile(VFile::LOG_FILE_TRACE_TIMESTAMPS, nested.constData()));
    // The slot keeps the file object even when it did not open.
    ASSERT_NE(VFile::GetLogFile(VFile::LOG_FILE_TRACE_TIMESTAMPS), nullptr);
    EXPECT_FALSE(VFile::GetLogFile(VFile::LOG_FILE_TRACE_TIMESTAMPS)->isOpen());
    EXPECT_FALSE(QFileInfo::exists(Path("logs")));
    EXPECT_EQ(g_CapturedLog.size(), 1u);

    VFile::SetAutoCreateDirPaths(true);
    // The same slot can be opened again after a failure, without closing it first; both missing
    // folder levels are created.
    EXPECT_TRUE(VFile::OpenLogFile(VFile::LOG_FILE_TRACE_TIMESTAMPS, nested.constData()));
    EXPECT_TRUE(QFileInfo(QString::fromUtf8(nested)).isFile());
}
