// Opening files through the main window: every kind of file through OpenFile, projects with
// their OnProjectLoad, the queue of opens that arrive during an open, and the trust question
// on every route a project takes.

#include "DebugWindowsFixture.h"

#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "commands/script/ProjectFileGenerator.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/TrustedFolders.h"
#include "common/FakeHaltedDevice.h"
#include "common/ModalAnswers.h"
#include "common/TargetFiles.h"
#include "common/TestTimeScale.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/DockWindow.h"
#include "gui/MessageBox.h"
#include "mainwindow/PlaceholderWindow.h"
#include "mainwindow/ProgramFileKind.h"
#include "mainwindow/ProjectScriptText.h"
#include "mainwindow/ProjectTrustQuestion.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ProgramModel.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// readelf's header dump of a file (the oracle for class and byte order).
QString ReadElfHeader(const QString &path)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-h"), path});
    if (!readelf.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(readelf.readAllStandardOutput());
}

// Console lines of the log while a test runs.
QStringList g_LogLines;
void CaptureLogLine(const QString &text, MSG_FLAGS)
{
    g_LogLines.append(text);
}

// The titles without the blanks a message box puts before its title.
QStringList Trimmed(const QStringList &titles)
{
    QStringList out;
    for (const QString &title : titles)
        out.append(title.trimmed());
    return out;
}

void ClickBoxButton(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = qobject_cast<CMessageBox *>(dialog);
    ASSERT_NE(box, nullptr) << dialog->windowTitle().toStdString();
    QAbstractButton *button = box->GetButton(which);
    ASSERT_NE(button, nullptr);
    button->click();
}

class OpenFilesTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindowsFixture::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ShowAndWaitForInit();
        QTest::qWait(50); // the start-up decision runs first
        QObject::connect(m_Window.get(), &CMainWindow::ProgramFileOpened, m_Window.get(),
                         [this](const QString &path) {
                             m_Announced.append(path);
                             m_ScriptLevels.append(ProjScript_GetCallLevel());
                             m_LoadedAtAnnounce.append(ELF_ProgramLoaded.load());
                         });
        g_LogLines.clear();
        LOG_SetConsoleSink(CaptureLogLine);
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        CProject::GetInstance()->Close();
        ELF_Close();
        Core::FreeMemRegions();
        DebugWindowsFixture::TearDown();
    }

    QString DirPath(const QString &name) const { return m_Dir.filePath(name); }
    QString Copy(const QString &from, const QString &name) const
    {
        const QString to = DirPath(name);
        QFile::remove(to);
        return QFile::copy(from, to) ? to : QString();
    }
    // A project made by the project-file generator in `folder`.
    static QString WriteProject(const QString &folder, const QString &name, const QStringList &cmdLines)
    {
        const QString path = folder + QLatin1Char('/') + name;
        return WriteAll(path, ProjScript_GenerateFile(nullptr, cmdLines, QString()).toUtf8()) ? path
                                                                                              : QString();
    }
    static QString OpenLine(const QString &program)
    {
        return QStringLiteral("File.Open (\"%1\");").arg(program);
    }
    bool WaitForOpens() const
    {
        return QTest::qWaitFor([this] { return !m_Window->IsOpeningFile(); }, telvo_test::ScaledMs(60000));
    }
    QStringList SourceDocuments() const
    {
        auto *source = qobject_cast<CPlaceholderWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
        return source ? source->GetOpenedDocuments() : QStringList();
    }
    void Drop(const QString &path) { DropOn(m_Window.get(), path); }
    static void DropOn(CMainWindow *window, const QString &path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
    }

    QTemporaryDir m_Dir;
    QStringList m_Announced;
    QList<int> m_ScriptLevels;
    QList<bool> m_LoadedAtAnnounce;
};

// ---- Kinds

TEST_F(OpenFilesTest, ElfFilesAreRecognisedByMagicWhateverTheirClassAndByteOrder)
{
    const QString noExtension = Copy(TargetFile("cm3_demo.elf"), QStringLiteral("firmware"));
    const QString text = DirPath(QStringLiteral("notes"));
    ASSERT_TRUE(WriteAll(text, "just text\n"));
    const QString project = DirPath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteAll(project, "void OnProjectLoad (void) {\n}\n"));
    struct ROW
    {
        QString Path;
        PROGRAM_FILE_KINDS Kind;
        const char *Class;     // what readelf says of an ELF row, else null
        const char *ByteOrder; //
    };
    const ROW rows[] = {
        {TargetFile("cm3_demo.elf"), PROGRAM_FILE_KIND_ELF, "ELF32", "little endian"},
        {TargetFile("c-corpus-armbe-O0-dwarf5.elf"), PROGRAM_FILE_KIND_ELF, "ELF32", "big endian"},
        {TargetFile("c-corpus-rv64gc-O0-dwarf5.elf"), PROGRAM_FILE_KIND_ELF, "ELF64", "little endian"},
        {TargetFile("malformed/elf64-big-endian"), PROGRAM_FILE_KIND_ELF, "ELF64", "big endian"},
        {noExtension, PROGRAM_FILE_KIND_ELF, "ELF32", "little endian"},
        // A damaged file named as an ELF file still takes the ELF route, which reports it.
        {TargetFile("malformed/text-file.elf"), PROGRAM_FILE_KIND_ELF, nullptr, nullptr},
        {TargetFile("cm3_demo.hex"), PROGRAM_FILE_KIND_DATA, nullptr, nullptr},
        {TargetFile("cm3_demo.srec"), PROGRAM_FILE_KIND_DATA, nullptr, nullptr},
        {TargetFile("cm3_demo.bin"), PROGRAM_FILE_KIND_BINARY, nullptr, nullptr},
        {project, PROGRAM_FILE_KIND_PROJECT, nullptr, nullptr},
        {DirPath(QStringLiteral("session.VorSnap")), PROGRAM_FILE_KIND_SNAPSHOT, nullptr, nullptr},
        {text, PROGRAM_FILE_KIND_DOCUMENT, nullptr, nullptr},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Path.toStdString());
        EXPECT_EQ(ProgramFile_GetKind(row.Path), row.Kind);
        if (!row.Class)
            continue;
        const QString header = ReadElfHeader(row.Path);
        ASSERT_FALSE(header.isEmpty()) << "readelf gave nothing";
        EXPECT_TRUE(header.contains(QLatin1String(row.Class))) << header.toStdString();
        EXPECT_TRUE(header.contains(QLatin1String(row.ByteOrder))) << header.toStdString();
        EXPECT_TRUE(ProgramFile_HasElfMagic(row.Path));
    }
    // Shorter than the identification, or a wrong class: no ELF by content.
    EXPECT_FALSE(ProgramFile_HasElfMagic(TargetFile("malformed/empty.elf")));
    const QString badClass = DirPath(QStringLiteral("bad-class"));
    ASSERT_TRUE(WriteAll(badClass, QByteArray("\x7f"
                                              "ELF\x03\x01\x01\0\0\0\0\0\0\0\0\0",
                                              16)));
    EXPECT_FALSE(ProgramFile_HasElfMagic(badClass));
}

// ---- Program files through OpenFile

TEST_F(OpenFilesTest, EachProgramKindIsAnnouncedOnceAndAFailedOpenNotAtAll)
{
    CModalAnswers answers;
    const QString noExtension = Copy(TargetFile("cm3_demo.elf"), QStringLiteral("firmware"));
    // A name the file system holds in UTF-8, with a blank, opens as itself.
    const QString nonAscii = Copy(TargetFile("cm3_demo.hex"), QStringLiteral("prögram ü.hex"));
    const QString nonAsciiElf = Copy(TargetFile("cm3_demo.elf"), QStringLiteral("prögram ü.elf"));
    struct ROW
    {
        QString Path;
        bool Opens;
    };
    const ROW rows[] = {
        {TargetFile("cm3_demo.elf"), true},
        {nonAscii, true},
        {nonAsciiElf, true},
        {TargetFile("c-corpus-armbe-O0-dwarf5.elf"), true},
        {TargetFile("c-corpus-rv64gc-O0-dwarf5.elf"), true},
        {noExtension, true},
        {TargetFile("cm3_demo.hex"), true},
        {TargetFile("cm3_demo.srec"), true},
        {TargetFile("malformed/text-file.elf"), false},
        {TargetFile("malformed/truncated.elf"), false},
        {TargetFile("malformed/bad-checksum.hex"), false},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Path.toStdString());
        m_Announced.clear();
        const int result = m_Window->OpenFile(row.Path);
        if (row.Opens) {
            EXPECT_EQ(result, CMainWindow::OPEN_FILE_DONE);
            EXPECT_EQ(m_Announced, QStringList{row.Path});
            EXPECT_EQ(m_Window->GetLastProgramFile(), row.Path);
            EXPECT_EQ(CProject::GetInstance()->GetProgramFilePath(), row.Path);
        } else {
            EXPECT_EQ(result, CMainWindow::OPEN_FILE_FAILED);
            EXPECT_TRUE(m_Announced.isEmpty()) << m_Announced.join(u'|').toStdString();
        }
    }
    EXPECT_EQ(answers.DialogsShown, 0) << answers.Titles.join(u'|').toStdString();
}

TEST_F(OpenFilesTest, TheElfByteOrderIsTheOneReadelfReports)
{
    for (const char *name :
         {"cm3_demo.elf", "c-corpus-armbe-O0-dwarf5.elf", "c-corpus-rv64gc-O0-dwarf5.elf"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m_Window->OpenFile(TargetFile(name)), CMainWindow::OPEN_FILE_DONE);
        ASSERT_TRUE(ELF_ProgramLoaded.load());
        const bool big = ReadElfHeader(TargetFile(name)).contains(QLatin1String("big endian"));
        EXPECT_EQ(ELF_GetByteOrder(), big ? 1 : 0);
    }
}

TEST_F(OpenFilesTest, HexAndSRecordSegmentsHoldTheBytesObjcopyWrote)
{
    // cm3_demo.bin is objcopy's image of the same program from its lowest load address,
    // gaps filled with zeros.
    const QByteArray image = ReadAll(TargetFile("cm3_demo.bin"));
    ASSERT_FALSE(image.isEmpty());
    for (const char *name : {"cm3_demo.hex", "cm3_demo.srec"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m_Window->OpenFile(TargetFile(name)), CMainWindow::OPEN_FILE_DONE);
        EXPECT_FALSE(ELF_ProgramLoaded.load());
        U32 count = 0;
        const VFile::DATA_SEGMENT_RECORD *records = Core::GetMemRegions(&count);
        ASSERT_GT(count, 0U);
        const Core::MEM_REGION_STATS stats = Core::GetMemRegionStats();
        EXPECT_EQ(stats.HighestAddress - stats.LowestAddress, U64(image.size()));
        for (U32 i = 0; i < count; ++i) {
            const QByteArray bytes(reinterpret_cast<const char *>(records[i].Data),
                                   qsizetype(records[i].Size));
            EXPECT_EQ(bytes, image.mid(qsizetype(records[i].Address - stats.LowestAddress),
                                       qsizetype(records[i].Size)))
                << "segment at 0x" << std::hex << records[i].Address;
        }
    }
}

TEST_F(OpenFilesTest, ABinaryAsksForItsLoadAddressOnce)
{
    CModalAnswers answers;
    int asked = 0;
    answers.OnDialog = [&asked](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("editStartAddress"));
        ASSERT_NE(edit, nullptr);
        ++asked;
        edit->setText(QStringLiteral("8000000"));
        dialog->accept();
    };
    const QString binary = TargetFile("cm3_demo.bin");
    ASSERT_EQ(m_Window->GetBinaryLoadAddress(), ~U64(0));
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        m_Announced.clear();
        ASSERT_EQ(m_Window->OpenFile(binary), CMainWindow::OPEN_FILE_DONE);
        EXPECT_EQ(m_Announced, QStringList{binary});
        const Core::MEM_REGION_STATS stats = Core::GetMemRegionStats();
        EXPECT_EQ(stats.LowestAddress, 0x8000000U);
        EXPECT_EQ(stats.HighestAddress - stats.LowestAddress, U64(QFileInfo(binary).size()));
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answers.Titles, QStringList{"Load Binary File"});

    // Canceled while no address is known: nothing opens and nothing is announced.
    m_Window->SetBinaryLoadAddress(~U64(0));
    answers.OnDialog = nullptr; // rejects
    m_Announced.clear();
    EXPECT_EQ(m_Window->OpenFile(binary), CMainWindow::OPEN_FILE_CANCELED);
    EXPECT_TRUE(m_Announced.isEmpty());
}

// ---- Documents

TEST_F(OpenFilesTest, TextFilesGoToTheSourceWindowAndANameWithoutExtensionIsAskedAbout)
{
    CModalAnswers answers;
    const QString text = DirPath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(WriteAll(text, "a note\n"));
    EXPECT_EQ(m_Window->OpenFile(text), CMainWindow::OPEN_FILE_DONE);
    EXPECT_EQ(SourceDocuments(), QStringList{text});
    EXPECT_EQ(answers.DialogsShown, 0);

    const QString readme = DirPath(QStringLiteral("README"));
    ASSERT_TRUE(WriteAll(readme, "read me\n"));
    m_Window->SetBinaryLoadAddress(0x20000000);
    struct ROW
    {
        QDialogButtonBox::StandardButton Answer;
        int Result;
        bool Document;  // went to the source window
        bool Announced; // opened as a program file
    };
    const ROW rows[] = {
        {QDialogButtonBox::Yes, CMainWindow::OPEN_FILE_DONE, true, false}, // " Source File "
        {QDialogButtonBox::No, CMainWindow::OPEN_FILE_DONE, false, true},  // " Binary File "
        {QDialogButtonBox::Cancel, CMainWindow::OPEN_FILE_CANCELED, false, false},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(int(row.Answer));
        answers.Titles.clear();
        m_Announced.clear();
        const qsizetype documentsBefore = SourceDocuments().size();
        answers.OnDialog = [&row](QDialog *dialog) { ClickBoxButton(dialog, row.Answer); };
        EXPECT_EQ(m_Window->OpenFile(readme), row.Result);
        EXPECT_EQ(Trimmed(answers.Titles), QStringList{"File type unknown"});
        EXPECT_EQ(SourceDocuments().size() - documentsBefore, row.Document ? 1 : 0);
        EXPECT_EQ(m_Announced, row.Announced ? QStringList{readme} : QStringList());
    }
}

// ---- Projects

class OpenProjectTest : public OpenFilesTest
{
protected:
    void SetUp() override
    {
        OpenFilesTest::SetUp();
        ASSERT_TRUE(TrustedFolders_Add(m_Dir.path()));
    }
};

TEST_F(OpenProjectTest, TheScriptsProgramIsAnnouncedOnceAfterOnProjectLoad)
{
    CModalAnswers answers;
    const QString elf = TargetFile("cm3_demo.elf");
    const QString project = WriteProject(m_Dir.path(), QStringLiteral("demo.vorproj"), {OpenLine(elf)});
    ASSERT_FALSE(project.isEmpty());
    EXPECT_EQ(m_Window->OpenFile(project), CMainWindow::OPEN_FILE_DONE);
    EXPECT_TRUE(m_Window->IsOpeningFile());
    ASSERT_TRUE(WaitForOpens());
    EXPECT_EQ(m_Announced, QStringList{elf});
    // Announced once the script had returned, with the program already open.
    EXPECT_EQ(m_ScriptLevels, QList<int>{0});
    EXPECT_EQ(m_LoadedAtAnnounce, QList<bool>{true});
    EXPECT_TRUE(m_Window->windowTitle().endsWith(QStringLiteral(" - ") + project))
        << m_Window->windowTitle().toStdString();
    EXPECT_EQ(answers.DialogsShown, 0) << answers.Titles.join(u'|').toStdString();
    EXPECT_TRUE(RestrictedMode_IsTrusted());
    // Both files top their recent lists.
    ASSERT_FALSE(m_Window->GetRecentProjectEntries().isEmpty());
    EXPECT_EQ(QFileInfo(m_Window->GetRecentProjectEntries().first()).canonicalFilePath(),
              QFileInfo(project).canonicalFilePath());
    ASSERT_FALSE(m_Window->GetRecentProgramEntries().isEmpty());
    EXPECT_EQ(QFileInfo(m_Window->GetRecentProgramEntries().first()).canonicalFilePath(),
              QFileInfo(elf).canonicalFilePath());
}

TEST_F(OpenProjectTest, AMissingOrDamagedProgramIsNotAnnounced)
{
    for (const QString &program :
         {DirPath(QStringLiteral("missing.elf")), TargetFile("malformed/truncated.elf")}) {
        SCOPED_TRACE(program.toStdString());
        m_Announced.clear();
        const QString project =
            WriteProject(m_Dir.path(), QStringLiteral("bad.vorproj"), {OpenLine(program)});
        ASSERT_EQ(m_Window->OpenFile(project), CMainWindow::OPEN_FILE_DONE);
        ASSERT_TRUE(WaitForOpens());
        EXPECT_TRUE(m_Announced.isEmpty()) << m_Announced.join(u'|').toStdString();
        EXPECT_FALSE(ELF_ProgramLoaded.load());
    }
}

TEST_F(OpenProjectTest, ASyntaxErrorIsFileOpensErrorShowsTheConsoleAndRunsNothing)
{
    const QString elf = TargetFile("cm3_demo.elf");
    QByteArray text = ProjScript_GenerateFile(nullptr, {OpenLine(elf)}, QString()).toUtf8();
    text.replace("File.Open (", "File.Open {");
    ASSERT_NE(ProjScript_Compile(QString::fromUtf8(text)), PROJSCRIPT_OK) << text.toStdString();
    const QString project = DirPath(QStringLiteral("broken.vorproj"));
    ASSERT_TRUE(WriteAll(project, text));
    CDockWindow *console = m_Window->GetDebugWindow(DEBUG_WINDOW_CONSOLE)->GetDock();
    ASSERT_NE(console, nullptr);
    console->hide();
    ACTION_Exec(ACTION_ID_FILE_OPEN, project);
    ASSERT_TRUE(WaitForOpens());
    EXPECT_TRUE(
        ACTION_GetError(ACTION_ID_FILE_OPEN).startsWith(QStringLiteral("Script interpretation failure: ")))
        << ACTION_GetError(ACTION_ID_FILE_OPEN).toStdString();
    EXPECT_TRUE(console->isVisible());
    EXPECT_TRUE(m_Announced.isEmpty()) << m_Announced.join(u'|').toStdString() << "\n"
                                       << g_LogLines.join(u'\n').toStdString();
    EXPECT_FALSE(ELF_ProgramLoaded.load());
}

TEST_F(OpenProjectTest, AFileDroppedDuringAnOpenOpensAfterIt)
{
    CModalAnswers answers;
    const QString elf = TargetFile("cm3_demo.elf");
    const QString hex = TargetFile("cm3_demo.hex");
    const QString project = WriteProject(m_Dir.path(), QStringLiteral("demo.vorproj"), {OpenLine(elf)});
    ASSERT_EQ(m_Window->OpenFile(project), CMainWindow::OPEN_FILE_DONE);
    ASSERT_TRUE(m_Window->IsOpeningFile());
    Drop(hex);
    EXPECT_TRUE(m_Announced.isEmpty());
    ASSERT_TRUE(WaitForOpens());
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_Announced.size() == 2; }, telvo_test::ScaledMs(60000)));
    EXPECT_EQ(m_Announced, (QStringList{elf, hex}));
    EXPECT_EQ(CProject::GetInstance()->GetProgramFilePath(), hex);
}

TEST_F(OpenProjectTest, AProjectIsCreatedFromCommandLinesButNotDuringASession)
{
    const QString elf = TargetFile("cm3_demo.elf");
    EXPECT_EQ(m_Window->CreateProject(QString(), nullptr, {OpenLine(elf)}, false),
              CMainWindow::CREATE_PROJECT_DONE);
    EXPECT_EQ(m_Announced, QStringList{elf});
    EXPECT_EQ(m_ScriptLevels, QList<int>{0});
    EXPECT_TRUE(ELF_ProgramLoaded.load());

    // During a session the project stays as it was, and the caller learns it.
    m_Announced.clear();
    CFakeHaltedDevice session;
    const QString hex = TargetFile("cm3_demo.hex");
    EXPECT_EQ(m_Window->CreateProject(QString(), nullptr, {OpenLine(hex)}, false),
              CMainWindow::CREATE_PROJECT_REFUSED);
    EXPECT_TRUE(m_Announced.isEmpty());
    EXPECT_EQ(CProject::GetInstance()->GetProgramFilePath(), elf);
    EXPECT_EQ(g_LogLines
                  .filter(QStringLiteral("Attempt to create a project while the debug session is running was "
                                         "canceled"))
                  .size(),
              1)
        << g_LogLines.join(u'\n').toStdString();
}

TEST(ProjectScriptTextTest, OnlyCodeCallsACommand)
{
    const QString script = QStringLiteral("void OnProjectLoad (void) {\n"
                                          "  // Project.SetTraceFile (\"a.txt\");\n"
                                          "  /* Project.SetTraceFile (\"b.txt\"); */\n"
                                          "  Util.Log (\"Project.SetTraceFile (\\\"c\\\")\");\n"
                                          "  Project.SetTraceTiming (1);\n"
                                          "}\n"
                                          "void Other (void) {\n"
                                          "  Project.SetTraceFile (\"d.txt\");\n"
                                          "}\n");
    const QString body = ProjectScript_OnProjectLoadCode(script);
    EXPECT_FALSE(ProjectScript_CallsCommand(body, QStringLiteral("Project.SetTraceFile")))
        << body.toStdString();
    EXPECT_TRUE(ProjectScript_CallsCommand(body, QStringLiteral("Project.SetTraceTiming")));
    EXPECT_EQ(ProjectScript_BlankCommentsAndStrings(script).size(), script.size());
}

// ---- The trust question

class ProjectTrustTest : public OpenFilesTest
{
protected:
    // A project in a fresh folder nobody trusted, with a copy of the ARM core plug-in beside it.
    QString MakeUntrustedProject()
    {
        m_ProjectDir = std::make_unique<QTemporaryDir>();
        if (!m_ProjectDir->isValid())
            return QString();
        m_Plugin = m_ProjectDir->filePath(QStringLiteral("libQuorelARM.so"));
        if (!QFile::copy(QStringLiteral(TELVO_BINARY_DIR "/plugins/core/libQuorelARM.so"), m_Plugin))
            return QString();
        return WriteProject(m_ProjectDir->path(), QStringLiteral("board.vorproj"), {});
    }
    void TearDown() override
    {
        CorePlugin_Deinit();
        CorePlugin_SetProjectPath(QString());
        CorePlugin_SetInteractive(false);
        OpenFilesTest::TearDown();
    }
    std::unique_ptr<QTemporaryDir> m_ProjectDir;
    QString m_Plugin;
};

TEST_F(ProjectTrustTest, EveryRouteAsksOnceAndADeclinedProjectRunsRestricted)
{
    const int fileOpen = ACTION_ID_FILE_OPEN;
    const std::function<void(CMainWindow *, const QString &)> routes[] = {
        [](CMainWindow *window, const QString &project) {
            window->RunStartupDecision({project}); // the command line names it
        },
        [](CMainWindow *, const QString &project) { ACTION_Exec(fileOpen, project); },
        [](CMainWindow *window, const QString &project) { window->OpenFile(project); },
        [](CMainWindow *window, const QString &project) { DropOn(window, project); },
        [](CMainWindow *window, const QString &project) {
            // The most recent project, opened at start-up.
            CRegistry registry({QStringLiteral("AppData"), window->objectName()});
            registry.SetValue(QStringLiteral("RecentProjects"), QStringList{project});
            SYS_VAR *preference = SysVar_GetRow(PREF_START_WITH_MOST_RECENT_PROJ);
            const U64 before = SysVar_GetValue(preference);
            SysVar_SetValue(preference, 1, false);
            window->RunStartupDecision({});
            SysVar_SetValue(preference, before, false);
        },
    };
    int route = 0;
    for (const auto &open : routes) {
        SCOPED_TRACE(route++);
        const QString project = MakeUntrustedProject();
        ASSERT_FALSE(project.isEmpty());
        CModalAnswers answers;
        answers.OnDialog = [](QDialog *dialog) { ClickBoxButton(dialog, QDialogButtonBox::No); };
        open(m_Window.get(), project);
        ASSERT_TRUE(WaitForOpens());
        EXPECT_EQ(Trimmed(answers.Titles), QStringList{ProjectTrust_QuestionTitle()});
        EXPECT_EQ(CProject::GetInstance()->GetFilePath(), project);
        EXPECT_FALSE(RestrictedMode_IsTrusted());
        EXPECT_FALSE(TrustedFolders_IsTrusted(m_ProjectDir->path()));
    }
}

TEST_F(ProjectTrustTest, OnlyATrustedProjectLoadsAPluginFromItsFolder)
{
    for (const bool trust : {false, true}) {
        SCOPED_TRACE(trust);
        const QString project = MakeUntrustedProject();
        ASSERT_FALSE(project.isEmpty());
        CModalAnswers answers;
        answers.OnDialog = [trust](QDialog *dialog) {
            ClickBoxButton(dialog, trust ? QDialogButtonBox::Yes : QDialogButtonBox::No);
        };
        ASSERT_EQ(m_Window->OpenFile(project), CMainWindow::OPEN_FILE_DONE);
        ASSERT_TRUE(WaitForOpens());
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_EQ(RestrictedMode_IsTrusted(), trust);
        EXPECT_EQ(TrustedFolders_IsTrusted(m_ProjectDir->path()), trust);

        // What the project's Project.SetCorePlugin hands to the plug-in host.
        g_LogLines.clear();
        CorePlugin_Deinit();
        RestrictedMode_SetCorePluginPath(m_Plugin);
        CorePlugin_SetInteractive(false);
        CorePlugin_Setup(0x030000FF); // ARM Cortex-M3
        EXPECT_EQ(CorePlugin_IsActive(), trust);
        const QString canonical = QFileInfo(m_Plugin).canonicalFilePath();
        const QString loaded = QStringLiteral("Target core support plugin loaded from ") + canonical;
        EXPECT_EQ(g_LogLines.filter(loaded).size(), trust ? 1 : 0) << g_LogLines.join(u'\n').toStdString();
        CorePlugin_Deinit();
        CorePlugin_SetProjectPath(QString());
    }
}

} // namespace
