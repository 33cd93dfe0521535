// The File and Help commands: saving the project under a path, the file browser, the user
// guide, and closing with a project whose save fails.

#include "mainwindow/MainWindowFixture.h"

#include "commands/project/Project.h"
#include "common/FileBrowserCalls.h"
#include "common/LogCapture.h"
#include "common/ModalAnswers.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/UrlCatcher.h"
#include "common/WindowWaits.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/Registry.h"
#include "foundation/Version.h"
#include "gui/MessageBox.h"
#include "gui/MessageBoxes.h"
#include "mainwindow/HelpFiles.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

enum : int
{
    ID_FILE_NEW_PROJECT = 0,
    ID_FILE_OPEN = 2,
    ID_FILE_SELECT_IN_EXPLORER = 10,
    ID_FILE_SAVE_PROJECT_AS = 16,
    ID_HELP_USER_GUIDE = 72,
    ID_HELP_RELEASE_NOTES = 73,
};

// An unreadable file and an empty one both give an empty string. The tests look for a known piece
// of text in the result, so either case fails the check there.
QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives each test a main window, a temporary directory of its own and a new project. The project,
// the file finder, the browser launcher and the help directory outlive a single test, so what a
// test changes in them is undone in TearDown.
class FileHelpCommandsTest : public MainWindowFixture
{
protected:
    // A fatal assertion here makes GoogleTest skip the test body but still run TearDown, so
    // TearDown has to cope with a half-finished setup.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        // A new, empty project: usable, so that it may be saved under a path.
        ASSERT_EQ(ACTION_Exec(ID_FILE_NEW_PROJECT), 0);
        ASSERT_TRUE(CProject::GetInstance()->IsValid());
    }
    // The resets come before the base class takes its part down. m_Dir is a member, so the
    // directory still exists while the project is pointed at a missing file inside it.
    void TearDown() override
    {
        App::SetFileBrowserLauncher(nullptr);
        HelpFiles_SetDocDir(QString());
        CFileFinder::GetInstance()->Reset();
        // Back to the state of a fresh start, no usable project: a project file that is missing
        // leaves it so (the other suites of this process expect it).
        CProject::GetInstance()->Open(m_Dir.filePath(QStringLiteral("none.vorproj")));
        MainWindowFixture::TearDown();
    }

    // Created with the fixture object and deleted from disk with its contents when that object is
    // destroyed, which is after TearDown. GoogleTest builds a new fixture object for each test, so
    // no files carry over.
    QTemporaryDir m_Dir;
};

TEST_F(FileHelpCommandsTest, TheOpenDialogStartsInTheFolderOfTheLastFileChosen)
{
    CRegistry registry({QStringLiteral("AppData"), QStringLiteral("MainWindow")});
    const QString kept = m_Dir.filePath(QStringLiteral("kept"));
    const QString chosen = m_Dir.filePath(QStringLiteral("chosen dir"));
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(QDir().mkpath(chosen));
    // Each row pairs a stored folder with the one the dialog should start in. The relative text
    // falls back to the home directory although a folder called "kept" exists in the temporary
    // directory: it is not looked up there.
    const struct
    {
        const char *Label;
        QString Stored; // empty: no folder kept
        QString Offered;
    } cases[] = {
        {"nothing kept", QString(), QDir::homePath()},
        {"a kept folder", kept, kept},
        {"a folder removed since", m_Dir.filePath(QStringLiteral("gone")), QDir::homePath()},
        {"a relative text", QStringLiteral("kept"), QDir::homePath()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // Written anew in each round, so no row depends on what the row before it left behind.
        registry.SetValue(QStringLiteral("DefaultDirOpen"), c.Stored);
        // No file answer is queued, which makes the dialog count as canceled. A new object per
        // round also means that FileDirs holds the folders of this round's dialog alone.
        CModalAnswers answers;
        ACTION_Exec(ID_FILE_OPEN);
        ASSERT_EQ(answers.FileDirs.size(), 1);
        EXPECT_EQ(answers.FileDirs.first(), c.Offered);
        // A canceled dialog keeps what was there.
        EXPECT_EQ(registry.GetValue(QStringLiteral("DefaultDirOpen")).toString(), c.Stored);
    }
    // A chosen file's folder is where the next dialog starts, even when the file cannot be opened.
    {
        // The block ends the life of this object before the next CModalAnswers is made, so the two
        // are not active together. The file missing.elf is not created, so the load has to fail
        // after the choice was made.
        CModalAnswers answers;
        answers.FileAnswers.append(chosen + QStringLiteral("/missing.elf"));
        ACTION_Exec(ID_FILE_OPEN);
    }
    // The last row of the table left the relative text "kept" stored, so finding the chosen folder
    // here shows that the command wrote it.
    EXPECT_EQ(registry.GetValue(QStringLiteral("DefaultDirOpen")).toString(), chosen);
    CModalAnswers answers;
    ACTION_Exec(ID_FILE_OPEN);
    ASSERT_EQ(answers.FileDirs.size(), 1);
    EXPECT_EQ(answers.FileDirs.first(), chosen);
}

TEST_F(FileHelpCommandsTest, SaveProjectAsAddsTheExtensionAndRefusesAnotherOne)
{
    const QString base = m_Dir.filePath(QStringLiteral("board"));
    // The path has no extension, so "board" must end up as "board.vorproj" both on disk and as the
    // project's own path.
    ACTION_Exec(ID_FILE_SAVE_PROJECT_AS, base);
    EXPECT_EQ(ACTION_GetError(ID_FILE_SAVE_PROJECT_AS), QString());
    // A result of 1 goes with a completed save; the refused one further down gives 2.
    EXPECT_EQ(ACTION_GetResult(ID_FILE_SAVE_PROJECT_AS), 1);
    const QString written = base + QStringLiteral(".vorproj");
    EXPECT_TRUE(ReadText(written).contains(QLatin1String("OnProjectLoad"))) << written.toStdString();
    EXPECT_EQ(CProject::GetInstance()->GetFilePath(), written);
    ASSERT_FALSE(m_Window->GetRecentProjectEntries().isEmpty());
    // The newest entry is expected at the front of the recent list.
    EXPECT_EQ(m_Window->GetRecentProjectEntries().first(), written);
    EXPECT_TRUE(m_Window->windowTitle().endsWith(QStringLiteral(" - ") + written))
        << m_Window->windowTitle().toStdString();

    // A different extension is refused rather than replaced or extended. The project already has a
    // path by now, so the checks can also show that a refusal leaves that path as it was.
    const QString text = m_Dir.filePath(QStringLiteral("board.txt"));
    ACTION_Exec(ID_FILE_SAVE_PROJECT_AS, text);
    // Only the beginning of the message is compared, which leaves its remaining wording free to
    // change.
    EXPECT_TRUE(
        ACTION_GetError(ID_FILE_SAVE_PROJECT_AS).startsWith(QLatin1String("Invalid project filename")))
        << ACTION_GetError(ID_FILE_SAVE_PROJECT_AS).toStdString();
    EXPECT_EQ(ACTION_GetResult(ID_FILE_SAVE_PROJECT_AS), 2);
    EXPECT_FALSE(QFileInfo::exists(text));
    EXPECT_EQ(CProject::GetInstance()->GetFilePath(), written);
}

TEST_F(FileHelpCommandsTest, LoadAsksForADownloadAndTakesTheAddressOfARawBinaryOnly)
{
    // The empty files fail to open; whatever that shows is dismissed. A raw binary with its
    // address asks nothing.
    CModalAnswers answers;
    // The id is found through the action's name, so this test does not depend on its number.
    const int fileLoad = ACTION_FindIdByName(QStringLiteral("File.Load"));
    // All 64 bits set, the value the load request holds when it has no address. The fourth row of
    // the table passes this same number as text and expects it to be refused.
    const U64 none = ~U64(0);
    struct CASE
    {
        const char *File;
        const char *Address;
        const char *Error; // empty: loaded
        U64 LoadAddress;
    };
    // The address matters for the raw binary and the hex file but not for the ELF file, whose row
    // expects none although 0x1000 was passed. "010" is read as octal, 1 * 8 + 0 = 8. The last row
    // has a usable address but no file, so the request must stay empty.
    const CASE cases[] = {
        {"image.bin", "0x20000000", "", 0x20000000},
        {"image.bin", "", "Invalid Address Parameter", none},
        {"image.bin", "zz", "Invalid Address Parameter", none},
        {"image.bin", "0xFFFFFFFFFFFFFFFF", "Invalid Address Parameter", none},
        {"app.elf", "0x1000", "", none}, // an ELF file says where it goes
        {"app.hex", "010", "", 8},       // C prefixes: octal
        {"missing.hex", "0", "File not found", none},
    };
    for (const CASE &c : cases) {
        // Without this, the address or download flag from an earlier row could satisfy the checks
        // of a later one.
        m_Window->ClearProgramLoadRequest();
        const QString path = m_Dir.filePath(QLatin1String(c.File));
        // Opening for writing is enough to create an empty file. The "missing" row skips this so
        // that its path really does not exist.
        if (!QLatin1String(c.File).startsWith(QLatin1String("missing"))) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The answers object lives through the whole loop and its counter keeps growing, so a row
        // has to compare against the count just before its own command.
        const int dialogsBefore = answers.DialogsShown;
        ACTION_Exec(fileLoad, path, QLatin1String(c.Address));
        const QString error = ACTION_GetError(fileLoad);
        // Here "loaded" means that the command accepted the file and the address. The files are
        // empty, so no program is really opened.
        const bool loaded = QLatin1String(c.Error).isEmpty();
        if (loaded && QLatin1String(c.File).endsWith(QLatin1String(".bin")))
            EXPECT_EQ(answers.DialogsShown, dialogsBefore) << "asked for the address it was given";
        // The two checks work as a pair: this one tests the text of an expected error, and the
        // next demands that an error is present exactly when one is expected.
        EXPECT_TRUE(loaded || error.startsWith(QLatin1String(c.Error)))
            << c.File << " " << c.Address << ": " << error.toStdString();
        EXPECT_EQ(error.isEmpty(), loaded) << c.File << " " << c.Address;
        EXPECT_EQ(m_Window->GetProgramLoadRequest().DownloadOnOpen, loaded) << c.File << " " << c.Address;
        EXPECT_EQ(m_Window->GetProgramLoadRequest().BinaryLoadAddress, c.LoadAddress)
            << c.File << " " << c.Address;
    }
}

// A program rebuilt by another application while Telvo was in the background: the reload
// question comes once per change, and a check while it is open asks nothing more.
TEST_F(FileHelpCommandsTest, AProgramChangedOnDiskAsksToReloadOncePerChange)
{
    const QString program = m_Dir.filePath(QStringLiteral("app.elf"));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a program");
    }
    // From here on the file's present state is the one later checks compare with, so the first
    // check must find no change.
    CProject::GetInstance()->SetProgramFile(program);
    EXPECT_EQ(m_Window->CheckProgramFileModified(), -1) << "nothing changed";
    {
        // ReadWrite keeps the contents, where WriteOnly would truncate them. Only the modification
        // time moves, so the check has to notice that alone. A minute ahead is used because a
        // second write right after the first could get the same timestamp on a coarse file system.
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    // Starts at 0, which is not the expected -1, so the later check also proves that the callback
    // ran.
    int nested = 0;
    CScriptedBoxes boxes({QDialogButtonBox::No});
    // Runs while the question is on screen and calls the same check again, as a second activation
    // of the window might.
    boxes.WhileOpen = [this, &nested] { nested = m_Window->CheckProgramFileModified(); };
    EXPECT_EQ(m_Window->CheckProgramFileModified(), int(MSGBOX_NO));
    EXPECT_EQ(nested, -1);
    // One recorded text for two calls shows that the nested check opened no box of its own.
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(QLatin1String("modified by another application")))
        << S(boxes.Texts[0]);
    // The answer was No and nothing was reloaded, yet the change counts as dealt with.
    EXPECT_EQ(m_Window->CheckProgramFileModified(), -1) << "asked once per change";
    // The project object outlives this test while the file is deleted with the temporary
    // directory, so the reference is dropped here.
    CProject::GetInstance()->SetProgramFile(QString());
}

TEST_F(FileHelpCommandsTest, SelectInExplorerPassesAPathWithBlanksAndQuotesAsOneArgument)
{
    // Records the launch as a list of program and arguments, which the checks below read.
    CFileBrowserCalls browser;
    const QString path = m_Dir.filePath(QStringLiteral("my \"quoted\" file.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ACTION_Exec(ID_FILE_SELECT_IN_EXPLORER, path);
    EXPECT_EQ(ACTION_GetError(ID_FILE_SELECT_IN_EXPLORER), QString());
    ASSERT_EQ(browser.Calls.size(), 1);
    const QStringList call = browser.Calls.first();
    EXPECT_EQ(call.first(), QStringLiteral("dbus-send"));
    // The whole path in one argument, blanks and quotes percent-encoded in its file URI.
    const QString expected = QStringLiteral("array:string:file://") + m_Dir.path() +
                             QStringLiteral("/my%20%22quoted%22%20file.txt");
    // Counts list elements equal to the full text, so a path split at its blanks would give 0. In
    // the URI a blank becomes %20 and a quote becomes %22.
    EXPECT_EQ(call.count(expected), 1) << call.join(u'|').toStdString();
    // The word "quoted" reads the same with or without encoding, so this would also count a
    // second, unencoded copy of the path in another argument.
    int mentioning = 0;
    for (const QString &argument : call)
        mentioning += argument.contains(QLatin1String("quoted")) ? 1 : 0;
    EXPECT_EQ(mentioning, 1);

    // A path that does not exist opens nothing.
    ACTION_Exec(ID_FILE_SELECT_IN_EXPLORER, m_Dir.filePath(QStringLiteral("missing file.txt")));
    EXPECT_TRUE(ACTION_GetError(ID_FILE_SELECT_IN_EXPLORER)
                    .startsWith(QLatin1String("Invalid file or directory path")))
        << ACTION_GetError(ID_FILE_SELECT_IN_EXPLORER).toStdString();
    // Still the one call from the first command.
    EXPECT_EQ(browser.Calls.size(), 1);
}

TEST_F(FileHelpCommandsTest, UserGuideAndReleaseNotesOpenTheBuildsFilesWhateverTheProjectsAliasSays)
{
    CUrlCatcher catcher;
    const QString docDir = QStringLiteral(TELVO_BUILD_DOC_DIR);
    // canonicalFilePath gives an empty string for a file that does not exist, so the next
    // assertion is also the existence check. It resolves symbolic links too, which makes the
    // comparison with the opened path exact.
    const QString guide = QFileInfo(docDir + QStringLiteral("/user-guide/index.html")).canonicalFilePath();
    ASSERT_FALSE(guide.isEmpty()) << "the build did not copy the user guide to " << docDir.toStdString();
    EXPECT_TRUE(ReadText(guide).contains(QLatin1String("<h1>Telvo User Guide</h1>")));
    // The project points the guide's names at a file of its own, by alias and search path.
    const QString decoyDir = m_Dir.filePath(QStringLiteral("user-guide"));
    ASSERT_TRUE(QDir().mkpath(decoyDir));
    const QString decoy = decoyDir + QStringLiteral("/index.html");
    {
        QFile file(decoy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<h1>not the guide</h1>");
    }
    CFileFinder *finder = CFileFinder::GetInstance();
    // The decoy can be reached in three ways: by an alias for the relative name, by an alias for
    // the full path, and through the search path, as m_Dir holds user-guide/index.html. A help
    // command that used any of them would open the wrong file.
    finder->AddFileAlias(QStringLiteral("user-guide/index.html"), decoy);
    finder->AddFileAlias(guide, decoy);
    finder->AddSearchPath(m_Dir.path());

    HelpFiles_SetDocDir(docDir);
    ACTION_Exec(ID_HELP_USER_GUIDE);
    EXPECT_EQ(ACTION_GetError(ID_HELP_USER_GUIDE), QString());
    ASSERT_EQ(catcher.Urls.size(), 1);
    EXPECT_EQ(catcher.Urls.first().toLocalFile(), guide);

    // The release notes ship beside the guide and say which version they describe.
    const QString notes = QFileInfo(docDir + QStringLiteral("/ReleaseTelvo.html")).canonicalFilePath();
    ASSERT_FALSE(notes.isEmpty()) << "the build did not copy the release notes to " << docDir.toStdString();
    // The macro is a string literal, joined with "Version " when the test is compiled, so the
    // notes must name the version being built.
    EXPECT_TRUE(ReadText(notes).contains(QLatin1String("Version " TELVO_VERSION_TEXT)));
    ACTION_Exec(ID_HELP_RELEASE_NOTES);
    EXPECT_EQ(ACTION_GetError(ID_HELP_RELEASE_NOTES), QString());
    ASSERT_EQ(catcher.Urls.size(), 2);
    EXPECT_EQ(catcher.Urls.last().toLocalFile(), notes);
    // Leaves just the guide's URL in the list. The final size of 1 then means that neither of the
    // two failing commands opened anything.
    catcher.Urls.removeLast();

    // An installation without the guide opens nothing, not even the project's file.
    QTemporaryDir emptyDocs;
    // The decoy's aliases are still in place, so a fallback to the project's files would show up
    // as another caught URL.
    HelpFiles_SetDocDir(emptyDocs.path());
    ACTION_Exec(ID_HELP_USER_GUIDE);
    EXPECT_EQ(ACTION_GetError(ID_HELP_USER_GUIDE), QStringLiteral("file not found: user-guide/index.html"));
    ACTION_Exec(ID_HELP_RELEASE_NOTES);
    EXPECT_EQ(ACTION_GetError(ID_HELP_RELEASE_NOTES), QStringLiteral("file not found: ReleaseTelvo.html"));
    EXPECT_EQ(catcher.Urls.size(), 1);
}

TEST_F(FileHelpCommandsTest, AFailedSaveBeforeClosingKeepsTheWindowAndTheChanges)
{
    // The window has to be visible first, or the isVisible checks after close would say nothing.
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    // Unsaved settings in a project without a file yet.
    CProject *project = CProject::GetInstance();
    // The project has changes but no path, so saving on close must go through the file dialog,
    // where each row supplies its answer.
    project->CreateFromCmds(nullptr, QStringList{QStringLiteral("Project.SetTargetIF (\"SWD\");")});
    ASSERT_TRUE(project->IsModified());
    // The chosen file's folder is a plain file: no one can write there, not even root.
    const QString notAFolder = m_Dir.filePath(QStringLiteral("plain"));
    {
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct CASE
    {
        const char *Name;
        QString Chosen;
        bool Closes;
    };
    // The order matters. The first two rows leave the window open and the project modified, which
    // is the state the next row starts from. The successful save comes last because it closes the
    // window.
    const CASE cases[] = {
        {"the save fails", notAFolder + QStringLiteral("/board.vorproj"), false},
        {"the save dialog is canceled", QString(), false},
        {"the save succeeds", m_Dir.filePath(QStringLiteral("board.vorproj")), true},
    };
    for (const CASE &c : cases) {
        CModalAnswers answers;
        QStringList asked;
        // Runs for each dialog that opens. A message box with a Yes button gets Yes, which agrees
        // to save; whatever else appears, such as a failure message, is accepted so that the test
        // does not block on it.
        answers.OnDialog = [&asked](QDialog *dialog) {
            asked.append(dialog->windowTitle());
            auto *box = qobject_cast<CMessageBox *>(dialog);
            QAbstractButton *yes = box ? box->GetButton(QDialogButtonBox::Yes) : nullptr;
            if (yes)
                yes->click();
            else
                dialog->accept();
        };
        // Without a queued answer the file dialog counts as canceled, which is what the empty path
        // in the second row stands for.
        if (!c.Chosen.isEmpty())
            answers.FileAnswers = {c.Chosen};
        // QWidget::close returns false when the window refuses the close event.
        EXPECT_EQ(m_Window->close(), c.Closes) << c.Name;
        EXPECT_EQ(m_Window->isVisible(), !c.Closes) << c.Name;
        EXPECT_EQ(project->IsModified(), !c.Closes) << c.Name;
        // Comparing the whole list also checks that the file dialog came up exactly once, with no
        // second try after a failed save.
        EXPECT_EQ(answers.FileCaptions, QStringList{QStringLiteral("Save Project As...")}) << c.Name;
        EXPECT_FALSE(asked.isEmpty()) << c.Name; // the question to save
        if (c.Closes) {
            EXPECT_TRUE(ReadText(c.Chosen).contains(QLatin1String("SWD"))) << c.Name;
            EXPECT_EQ(ACTION_GetError(ID_FILE_SAVE_PROJECT_AS), QString()) << c.Name;
        } else
            EXPECT_TRUE(project->GetFilePath().isEmpty()) << c.Name; // not renamed to the failed path
        // A canceled dialog and a failed write give the same result, 2.
        EXPECT_EQ(ACTION_GetResult(ID_FILE_SAVE_PROJECT_AS), c.Closes ? 1 : 2) << c.Name;
    }
}

} // namespace
