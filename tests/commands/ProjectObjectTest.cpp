// The project object: the deferred open with its signals, closing, saving, companion paths
// and the once-per-project script error.
#include "ProjectTestSupport.h"
#include "commands/project/Project.h"
#include "commands/project/ProjectPatch.h"
#include "common/ModalAnswers.h"
#include "foundation/AppEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the shared project object through opening, closing, saving and error reporting, and
// checks its signals, its state, the log and the files on disk. The fixture closes the project
// before and after a test, because the object outlives the test and would carry its path and
// script into the next one. QueueOpen only schedules the load, which runs later from the event
// loop, so these tests wait up to kWaitMs for Opened before they check the result. Others use
// ProjScript_Load, which has the script ready on return.
constexpr int kWaitMs = 2000;

// Every signal of the project object, by name and path, in the order emitted.
class CSignalLog
{
public:
    explicit CSignalLog(CProject *project)
    {
        // The returned lambda keeps only the pointer to the name, which is enough because the
        // names are string literals. Saved with the path /t/a.vorproj becomes the entry "Saved
        // /t/a.vorproj".
        auto add = [this](const char *name) {
            return [this, name](const QString &path) {
                Entries.append(QLatin1String(name) + QLatin1Char(' ') + path);
            };
        };
        // Connections to a lambda without a receiver object are direct, so an entry is appended
        // inside the emit itself and the list keeps the true order.
        m_Connections = {
            QObject::connect(project, &CProject::ModifiedChanged,
                             [this](bool modified) {
                                 Entries.append(QStringLiteral("ModifiedChanged ") +
                                                QLatin1String(modified ? "true" : "false"));
                             }),
            QObject::connect(project, &CProject::Saved, add("Saved")),
            QObject::connect(project, &CProject::AboutToOpen, add("AboutToOpen")),
            QObject::connect(project, &CProject::AboutToClose, add("AboutToClose")),
            QObject::connect(project, &CProject::Opened, add("Opened")),
            QObject::connect(project, &CProject::Closed, add("Closed")),
        };
    }
    // A test's log is gone before the fixture's destructor calls Close, which emits again. Without
    // the disconnect those signals would reach lambdas that hold a dangling pointer.
    ~CSignalLog()
    {
        for (const QMetaObject::Connection &connection : m_Connections)
            QObject::disconnect(connection);
    }
    // The connected lambdas hold the address of this object, so a copy would record nothing, and
    // its destructor would cut the original's connections.
    CSignalLog(const CSignalLog &) = delete;
    CSignalLog &operator=(const CSignalLog &) = delete;

    QStringList Entries;

private:
    QList<QMetaObject::Connection> m_Connections;
};

class ProjectObjectTest : public ::testing::Test
{
protected:
    ProjectObjectTest() : m_Project(CProject::GetInstance()) { m_Project->Close(); }
    // The body runs before the members are destroyed, so the project is closed while its temporary
    // folder still exists.
    ~ProjectObjectTest() override { m_Project->Close(); }

    // A failed write is recorded but does not stop the test, since ASSERT_TRUE cannot be used in a
    // function that returns a value.
    QString WriteProject(const QString &name, const QByteArray &text = kMinimalProject)
    {
        const QString path = m_Dir.filePath(name);
        EXPECT_TRUE(WriteBytes(path, text));
        return path;
    }

    CScriptActions m_Actions;
    CModalAnswers m_Answers;
    CLogLines m_Log;
    QTemporaryDir m_Dir;
    CProject *m_Project;
};

TEST_F(ProjectObjectTest, OpenAndCloseEmitTheirSignalsInOrder)
{
    const QString path = WriteProject(QStringLiteral("a.vorproj"));
    CSignalLog log(m_Project);
    QSignalSpy opened(m_Project, &CProject::Opened);
    m_Project->QueueOpen(path);
    EXPECT_TRUE(log.Entries == QStringList({"AboutToOpen " + path})); // nothing loads at once
    ASSERT_TRUE(opened.wait(kWaitMs));
    EXPECT_TRUE(m_Project->IsValid());
    EXPECT_FALSE(m_Project->IsModified());
    EXPECT_EQ(m_Project->GetFilePath(), path);
    EXPECT_EQ(m_Project->GetDir(), m_Dir.path());
    EXPECT_EQ(App::GetProjectDir(), m_Dir.path()); // file dialogs and the finder see the folder
    // AboutToOpen comes twice, once from QueueOpen and once from the deferred open. AboutToClose
    // is absent because the fixture left no project to close.
    const QStringList expectedOpen = {"AboutToOpen " + path, "ModifiedChanged false", "ModifiedChanged false",
                                      "AboutToOpen " + path, "Opened " + path};
    EXPECT_EQ(log.Entries, expectedOpen);

    log.Entries.clear();
    m_Project->Close();
    // Closed still carries the path, although the object's own path is empty afterwards, so a
    // listener can tell which project went.
    const QStringList expectedClose = {"AboutToClose " + path, "ModifiedChanged false", "Closed " + path};
    EXPECT_EQ(log.Entries, expectedClose);
    EXPECT_TRUE(m_Project->GetFilePath().isEmpty());

    // Without a project path only the modified flag is announced.
    log.Entries.clear();
    m_Project->Close();
    EXPECT_EQ(log.Entries, QStringList({"ModifiedChanged false"}));
}

// Opened marks the end of an attempt, not its success. It arrives for a missing file too, so a
// listener has to ask IsValid.
TEST_F(ProjectObjectTest, AMissingFileLogsItAndLeavesTheProjectInvalid)
{
    const QString path = m_Dir.filePath(QStringLiteral("gone.vorproj"));
    CSignalLog log(m_Project);
    QSignalSpy opened(m_Project, &CProject::Opened);
    m_Project->QueueOpen(path);
    ASSERT_TRUE(opened.wait(kWaitMs));
    EXPECT_FALSE(m_Project->IsValid());
    EXPECT_EQ(m_Log.Matching(QStringLiteral("File not found")).size(), 1);
    const QStringList expected = {"AboutToOpen " + path, "ModifiedChanged false", "AboutToOpen " + path,
                                  "Opened " + path};
    EXPECT_EQ(log.Entries, expected);
}

TEST_F(ProjectObjectTest, OfTwoQuickRequestsTheNewerOpens)
{
    const QString first = WriteProject(QStringLiteral("first.vorproj"));
    const QString second = WriteProject(QStringLiteral("second.vorproj"));
    QSignalSpy opened(m_Project, &CProject::Opened);
    m_Project->QueueOpen(first);
    m_Project->QueueOpen(second);
    ASSERT_TRUE(opened.wait(kWaitMs));
    // By now a timer left over from the first request would have fired and made the count 2.
    QTest::qWait(5 * CProject::OPEN_DELAY_MS); // no second open follows
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), second);
    EXPECT_EQ(m_Project->GetFilePath(), second);
    EXPECT_EQ(m_Project->GetOpenRequestCount(), 0);
}

TEST_F(ProjectObjectTest, ARequestDuringAScriptCallOpensWhenTheCallEnds)
{
    const QString running = WriteProject(QStringLiteral("running.vorproj"));
    const QString next = WriteProject(QStringLiteral("next.vorproj"));
    // Loading before the spy exists keeps this project out of the count, so the spy sees the
    // queued request alone.
    ASSERT_EQ(ProjScript_Load(running), PROJSCRIPT_OK);
    QSignalSpy opened(m_Project, &CProject::Opened);
    // Starts as true so that the test fails if the handler never runs.
    bool openedDuringCall = true;
    // OnProjectLoad of the minimal project calls Util.Log, so this handler runs in the middle of
    // the script call below.
    m_Actions.SetHandler(kProjectTestUtilLog, [&] {
        m_Project->QueueOpen(next);
        // The timer fires while the call runs, but nothing may be loaded under it.
        QElapsedTimer timer;
        timer.start();
        // Processing events lets the open timer expire inside the call. Without it the timer could
        // not fire, and the check after the loop would prove nothing.
        while (timer.elapsed() < 10 * CProject::OPEN_DELAY_MS)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        openedDuringCall = !opened.isEmpty();
    });
    ASSERT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD), PROJSCRIPT_OK);
    EXPECT_FALSE(openedDuringCall);
    // QSignalSpy::wait counts only signals that arrive after it starts. If the open has already
    // happened, waiting would time out, so it is skipped.
    ASSERT_TRUE(opened.isEmpty() ? opened.wait(kWaitMs) : true);
    EXPECT_EQ(opened.at(0).at(0).toString(), next);
    EXPECT_EQ(m_Project->GetFilePath(), next);
}

TEST_F(ProjectObjectTest, ScriptErrorIsReportedOncePerProject)
{
    const QString broken = WriteProject(QStringLiteral("broken.vorproj"), "void OnProjectLoad (void) {\n");
    QSignalSpy opened(m_Project, &CProject::Opened);
    m_Project->QueueOpen(broken);
    ASSERT_TRUE(opened.wait(kWaitMs));
    EXPECT_FALSE(m_Project->IsValid());
    // Opening has already reported this error, so the repeat returns false and the log count stays
    // at 1.
    EXPECT_FALSE(m_Project->ReportScriptError()); // the same text again
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Script interpretation failure")).size(), 1);
    m_Project->Close();
    EXPECT_TRUE(m_Project->ReportScriptError()); // a new project may report it again
}

TEST_F(ProjectObjectTest, CompanionPathsChangeOnlyTheFileNamesSuffix)
{
    // The suffix is matched without regard to case and written in lower case, so /p/app.VORPROJ
    // gives /p/app.vorta. The dot in /h/v1.2 belongs to a folder, so /h/v1.2/proj has no suffix
    // and yields empty paths.
    const struct
    {
        const char *Project;
        const char *UserFile;
        const char *ProbeSettings;
    } cases[] = {
        {"/x/vorproj-demo/a.vorproj", "/x/vorproj-demo/a.vorproj.user", "/x/vorproj-demo/a.vorta"},
        {"/h/v1.2/proj", "", ""},
        {"/h/v1.2/proj.vorproj", "/h/v1.2/proj.vorproj.user", "/h/v1.2/proj.vorta"},
        {"/p/app.VORPROJ", "/p/app.vorproj.user", "/p/app.vorta"},
        {"/p/vorproj/b.vorproj", "/p/vorproj/b.vorproj.user", "/p/vorproj/b.vorta"},
        {"", "", ""},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.Project);
        EXPECT_EQ(CProject::GetUserFilePath(QString::fromUtf8(entry.Project)),
                  QString::fromUtf8(entry.UserFile));
        EXPECT_EQ(CProject::GetProbeSettingsFilePathOf(QString::fromUtf8(entry.Project)),
                  QString::fromUtf8(entry.ProbeSettings));
    }

    // A probe settings file in a sibling folder named after "vorta" is never taken.
    ASSERT_TRUE(QDir(m_Dir.path()).mkpath(QStringLiteral("vorproj-demo")));
    ASSERT_TRUE(QDir(m_Dir.path()).mkpath(QStringLiteral("vorta-demo")));
    const QString project = WriteProject(QStringLiteral("vorproj-demo/a.vorproj"));
    // Replacing "vorproj" throughout the path vorproj-demo/a.vorproj would lead to
    // vorta-demo/a.vorta, so a file is placed exactly there as bait.
    WriteProject(QStringLiteral("vorta-demo/a.vorta"), "<foreign/>");
    ASSERT_EQ(ProjScript_Load(project), PROJSCRIPT_OK);
    EXPECT_TRUE(CProject::GetProbeSettingsFilePath().isEmpty());
    // This file appears after the load and must be found without loading again, so the lookup has
    // to check the disk when it is called.
    const QString own = WriteProject(QStringLiteral("vorproj-demo/a.vorta"), "<own/>");
    EXPECT_EQ(CProject::GetProbeSettingsFilePath(), own);
}

TEST_F(ProjectObjectTest, SaveUnderANewNameWritesTheStoredFile)
{
    const QString old = WriteProject(QStringLiteral("old.vorproj"));
    ASSERT_EQ(ProjScript_Load(old), PROJSCRIPT_OK);
    const QByteArray edited = QByteArray(kMinimalProject) + "void OnError (void) {\n}\n";
    ASSERT_EQ(ProjScript_Compile(QString::fromUtf8(edited)), PROJSCRIPT_OK); // unsaved edits
    const QString copy = m_Dir.filePath(QStringLiteral("copy.vorproj"));
    // Created after the load and the compile, so that only the signals of Save are counted.
    QSignalSpy modified(m_Project, &CProject::ModifiedChanged);
    ASSERT_TRUE(m_Project->Save(copy));
    // OnError exists only in the compiled text, so a copy without it shows that Save took the
    // stored file.
    EXPECT_EQ(ReadBytes(copy), QByteArray(kMinimalProject));
    EXPECT_EQ(m_Project->GetFilePath(), copy);
    ASSERT_EQ(modified.size(), 1);
    EXPECT_FALSE(modified.at(0).at(0).toBool());
}

TEST_F(ProjectObjectTest, AFailedSaveReportsItAndLeavesTheOldFile)
{
    ASSERT_EQ(m_Project->CreateFromCmds(nullptr, {}), PROJSCRIPT_OK);
    // Nothing can be created in this folder, whoever runs the test.
    const QString locked = QStringLiteral("/proc/version");
    const QByteArray before = ReadBytes(locked);
    // With nothing read here, the comparison after the save would pass without proving anything.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(m_Project->Save(locked));
    EXPECT_EQ(ReadBytes(locked), before);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Error writing project settings")).size(), 1);
}

TEST_F(ProjectObjectTest, CreatedFromCommandLinesIsModifiedAndSavesAGeneratedFile)
{
    QSignalSpy modified(m_Project, &CProject::ModifiedChanged);
    ASSERT_EQ(m_Project->CreateFromCmds(nullptr, {"Util.Log (\"x\");"}), PROJSCRIPT_OK);
    ASSERT_EQ(modified.size(), 1);
    EXPECT_TRUE(modified.at(0).at(0).toBool());
    EXPECT_TRUE(m_Project->IsModified());
    const QString path = m_Dir.filePath(QStringLiteral("new.vorproj"));
    ASSERT_TRUE(m_Project->Save(path));
    const QByteArray written = ReadBytes(path);
    // The path is first given to Save, so the header line that names it must be produced there and
    // not in CreateFromCmds.
    EXPECT_TRUE(written.contains(("File          : " + path + "\n").toUtf8()));
    EXPECT_TRUE(written.contains("  Util.Log (\"x\");\n"));
    EXPECT_FALSE(m_Project->IsModified());
    EXPECT_TRUE(m_Project->HasCommandInOnProjectLoad(QStringLiteral("Util.Log")));
    EXPECT_FALSE(m_Project->HasCommandInOnProjectLoad(QStringLiteral("Target.SetReg")));
}

TEST_F(ProjectObjectTest, ErrorsReachTheScriptsOnErrorHandler)
{
    const QString path =
        WriteProject(QStringLiteral("errors.vorproj"),
                     QByteArray(kMinimalProject) +
                         "int OnError (const char *text) {\n  Util.Log (text);\n  return 7;\n}\n");
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    // Starts at 0, so the 7 can only come from the script's return value.
    I64 result = 0;
    EXPECT_EQ(m_Project->CallOnError({QStringLiteral("boom")}, &result), PROJSCRIPT_OK);
    EXPECT_EQ(result, 7);
    // OnProjectLoad contains a Util.Log as well, so a count of 1 shows that loading did not run
    // that function.
    EXPECT_EQ(m_Actions.Runs(kProjectTestUtilLog), 1);
    // Both calls stand in the script, but only the first is inside OnProjectLoad. The search must
    // stay within that body and compare the arguments too.
    EXPECT_TRUE(m_Project->HasCommandInOnProjectLoad(QStringLiteral("Util.Log (\"loading\")")));
    EXPECT_FALSE(m_Project->HasCommandInOnProjectLoad(QStringLiteral("Util.Log (text)")));
}

} // namespace
