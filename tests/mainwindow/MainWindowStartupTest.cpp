/*
 * Checks how the main window decides what to do when the program starts, and that each decision
 * leads to the right commands. One test calls the static DecideStartup with plain values; the
 * others set the process-wide command-line options and preferences, then let a CMainWindow act on
 * them. The window records its commands in GetStartupSteps and its opened files in
 * GetOpenFileCalls, which the tests read back. The options must be set before the window is told
 * to decide or update, and a modal responder must be in place before a dialog can come up. The
 * last test shows the window instead and lets its first paint start the decision.
 */
#include "mainwindow/MainWindowFixture.h"

#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/TrustedFolders.h"
#include "common/MinimalProject.h"
#include "common/PaintCounter.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"

#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/ModalResponder.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Adds to the fixture a helper that writes a project file, and a teardown for the two process-wide
// settings these tests change: the modal responder and the command-line options.
class MainWindowStartupTest : public MainWindowFixture
{
protected:
    // Returns false when the file cannot be opened. QFile closes itself when it leaves scope, so
    // the content is on disk before the caller opens the project.
    static bool WriteProject(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(kMinimalProject);
        return true;
    }
    void TearDown() override
    {
        // The responders capture a list local to the test body, which is gone by now. The
        // responder is therefore taken out before the fixture's teardown, where a dialog could
        // still call it.
        GUI_SetModalResponder(GUI_MODAL_RESPONDER());
        // Default options again, or the next test would start with this one's project, device or
        // program.
        App::SetCmdLineOptions(CMDLINE_OPTIONS());
        MainWindowFixture::TearDown();
    }
};

// The decision alone, without running it: DecideStartup gets everything it needs as arguments. The
// table follows the order of the rules, and several rows also meet the condition of a later rule,
// so a changed order shows up as a wrong choice.
TEST_F(MainWindowStartupTest, TakesTheFirstRuleThatApplies)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("board.vorproj"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty file is enough: no rule is run here, so the project is never loaded. Only its
    // existence separates STARTUP_UPDATE_PROJECT from STARTUP_CREATE_PROJECT below.
    file.close();
    const QString missing = dir.filePath(QStringLiteral("missing.vorproj"));
    // This path is not created by the test; a name in the list is enough for the recent-project
    // rules.
    const QStringList recent{QStringLiteral("/p/last.vorproj")};

    struct CASE
    {
        QStringList Arguments;
        QString ProjectOption;
        QString DeviceOption;
        QStringList Recent;
        bool MostRecent;
        CMainWindow::STARTUP_CHOICES Choice;
    };
    // In the second row x.VORPROJ is a file the test never creates, with an upper-case extension
    // and a device option after it. It still has to count as a project argument, so the extension
    // is matched without regard to case and the options behind it do not change the choice.
    const CASE cases[] = {
        // A project file as first argument wins over every preference.
        {{existing}, {}, {}, recent, true, CMainWindow::STARTUP_OPEN_ARGUMENT},
        {{QStringLiteral("x.VORPROJ"), QStringLiteral("-device"), QStringLiteral("STM32")},
         {},
         QStringLiteral("STM32"),
         {},
         false,
         CMainWindow::STARTUP_OPEN_ARGUMENT},
        // The project option alone opens its file, existing or not.
        {{QStringLiteral("-project"), missing},
         missing,
         {},
         recent,
         true,
         CMainWindow::STARTUP_OPEN_PROJECT_OPTION},
        // With more options an existing project is updated, else the device creates one.
        {{QStringLiteral("-project"), existing, QStringLiteral("-device"), QStringLiteral("STM32")},
         existing,
         QStringLiteral("STM32"),
         recent,
         false,
         CMainWindow::STARTUP_UPDATE_PROJECT},
        {{QStringLiteral("-project"), missing, QStringLiteral("-device"), QStringLiteral("STM32")},
         missing,
         QStringLiteral("STM32"),
         recent,
         false,
         CMainWindow::STARTUP_CREATE_PROJECT},
        // Without a recent project the wizard runs, unless the user asked for no question.
        {{}, {}, {}, {}, false, CMainWindow::STARTUP_NEW_PROJECT_WIZARD},
        {{}, {}, {}, {}, true, CMainWindow::STARTUP_NEW_PROJECT},
        {{}, {}, {}, recent, true, CMainWindow::STARTUP_OPEN_MOST_RECENT},
        {{}, {}, {}, recent, false, CMainWindow::STARTUP_WELCOME_SCREEN},
    };
    for (const CASE &c : cases) {
        CMDLINE_OPTIONS options;
        options.ProjectFile = c.ProjectOption;
        options.Device = c.DeviceOption;
        EXPECT_EQ(CMainWindow::DecideStartup(c.Arguments, options, c.Recent, c.MostRecent), c.Choice)
            << c.Arguments.join(u' ').toStdString();
    }
}

// Runs every rule through RunStartupDecision and compares the recorded steps, in order, with the
// expected ones. It also checks which dialogs came up, so a rule that asks an unexpected question
// fails even if its steps are right.
TEST_F(MainWindowStartupTest, EachRuleRunsItsCommands)
{
    struct CASE
    {
        QStringList Arguments;
        QString ProjectOption;
        QString DeviceOption;
        QStringList Recent;
        bool MostRecent;
        const char *WelcomeButton; // clicked by the modal responder; null: none shown
        QStringList Steps;
    };
    // Two entries, so that the rows ending in /p/last.vorproj prove that the first one is taken as
    // the most recent.
    const QStringList recent{QStringLiteral("/p/last.vorproj"), QStringLiteral("/p/older.vorproj")};
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("board.vorproj"));
    // This project needs real content, unlike the empty one in the test above: the update rule
    // writes the device into it and opens it.
    ASSERT_TRUE(WriteProject(existing));
    // The project opens without the trust question, which the rules do not concern.
    ASSERT_TRUE(TrustedFolders_Add(dir.path()));
    const CASE cases[] = {
        {{QStringLiteral("/p/a.vorproj")}, {}, {}, recent, false, nullptr, {"File.Open /p/a.vorproj"}},
        {{QStringLiteral("-project"), QStringLiteral("/p/b.vorproj")},
         QStringLiteral("/p/b.vorproj"),
         {},
         {},
         false,
         nullptr,
         {"File.Open /p/b.vorproj"}},
        {{QStringLiteral("-project"), existing, QStringLiteral("-device"), QStringLiteral("STM32")},
         existing,
         QStringLiteral("STM32"),
         recent,
         true,
         nullptr,
         {"UpdateProjectFromCmdLine"}},
        {{QStringLiteral("-device"), QStringLiteral("STM32")},
         {},
         QStringLiteral("STM32"),
         recent,
         false,
         nullptr,
         {"CreateProjectFromCmdLine"}},
        {{}, {}, {}, {}, false, nullptr, {"File.NewProject", "File.NewProjectWizard"}},
        {{}, {}, {}, {}, true, nullptr, {"File.NewProject"}},
        {{}, {}, {}, recent, true, nullptr, {"File.Open /p/last.vorproj"}},
        {{}, {}, {}, recent, false, "buttonStartEmpty", {"WelcomeScreen", "File.NewProject"}},
        {{},
         {},
         {},
         recent,
         false,
         "buttonCreateNew",
         {"WelcomeScreen", "File.NewProject", "File.NewProjectWizard"}},
        {{}, {}, {}, recent, false, "buttonLoadExisting", {"WelcomeScreen", "ShowOpenProjectDialog"}},
        {{}, {}, {}, recent, false, "buttonLoadRecent", {"WelcomeScreen", "File.Open /p/last.vorproj"}},
        // Closed without a choice: nothing opens.
        {{}, {}, {}, recent, false, "", {"WelcomeScreen"}},
    };
    // The new-project wizard lists the connected probes through the device: one without its
    // thread stands in for the program's, which exists before the main window.
    DEVICE_OPTIONS deviceOptions;
    deviceOptions.StartThread = false;
    // Declared outside the loop so that it outlives each window the loop makes.
    CDevice device(deviceOptions);
    for (const CASE &c : cases) {
        // A fresh window (it loads the preferences), then the state the rule reads. The project
        // a rule made before is closed: its unsaved state would make the next rule ask.
        m_Window.reset();
        CProject::GetInstance()->Close();
        m_Window = std::make_unique<CMainWindow>();
        CMDLINE_OPTIONS options;
        options.ProjectFile = c.ProjectOption;
        options.Device = c.DeviceOption;
        App::SetCmdLineOptions(options);
        CRegistry({QStringLiteral("AppData"), QStringLiteral("MainWindow")})
            .SetValue(QStringLiteral("RecentProjects"), c.Recent);
        // Set after the window is made, because the preferences loaded by its constructor would
        // replace the value. Zero is the result expected for success.
        ASSERT_EQ(
            SysVar_SetValue(SysVar_GetRow(PREF_START_WITH_MOST_RECENT_PROJ), c.MostRecent ? 1 : 0, false), 0);
        QStringList shown;
        // Null and "" both give an empty button name here. They stay different in c.WelcomeButton:
        // null expects no welcome screen, "" expects one that is closed without a choice.
        const QString button = c.WelcomeButton ? QLatin1String(c.WelcomeButton) : QString();
        GUI_SetModalResponder(
            [&shown, button](const GUI_MODAL_REQUEST &request) {
                shown.append(request.Dialog ? request.Dialog->objectName() : QString());
                // The same responder answers every dialog of a case. With buttonCreateNew it is
                // called first for the welcome screen, where it clicks the button, and then for
                // the wizard; a dialog without a button of that name is rejected, which keeps the
                // test from waiting for a user.
                auto *push = button.isEmpty() ? nullptr : request.Dialog->findChild<QPushButton *>(button);
                if (push)
                    push->click();
                else
                    request.Dialog->reject();
                return QString();
            },
            2000);
        m_Window->RunStartupDecision(c.Arguments);
        // Joined to one string so that a failure prints the whole sequence in readable form.
        EXPECT_EQ(m_Window->GetStartupSteps().join(u'|').toStdString(), c.Steps.join(u'|').toStdString())
            << c.Arguments.join(u' ').toStdString();
        // For example, the row without a recent project expects only ProjectWizard, the
        // buttonCreateNew row expects WelcomeScreen and then ProjectWizard, and the row with ""
        // expects WelcomeScreen alone.
        QStringList expectedShown = c.WelcomeButton ? QStringList{"WelcomeScreen"} : QStringList();
        // The new-project wizard is a modal dialog of its own.
        if (c.Steps.contains(QStringLiteral("File.NewProjectWizard")))
            expectedShown.append(QStringLiteral("ProjectWizard"));
        EXPECT_EQ(shown, expectedShown) << c.Arguments.join(u' ').toStdString();
    }
    m_Window.reset(); // before the device it may listen to
}

// A device, a program or both on the command line make a new project that opens the program; a
// relative program path is the start folder's, and the new project keeps it absolute.
TEST_F(MainWindowStartupTest, ADeviceOrAProgramMakesANewProjectThatOpensTheProgram)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("app.elf"));
    // The program is copied into a folder of the test's own, so that this folder can become the
    // start folder and a bare app.elf is found there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"), program));
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end, before the temporary folder is removed.
    const QString startFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    struct CASE
    {
        QString Device;
        QString Program;
        QStringList ScriptHas;
    };
    // The second row starts with "./app.elf" and expects the same absolute path as the first, with
    // no "./" left in it. The File.Open text stops before the closing quote, so only the start of
    // that call is compared.
    const CASE cases[] = {
        {QStringLiteral("MPS2-AN385"),
         QStringLiteral("app.elf"),
         {QStringLiteral("Project.SetDevice (\"MPS2-AN385\")"), QStringLiteral("File.Open (\"") + program}},
        {QString(), QStringLiteral("./app.elf"), {QStringLiteral("File.Open (\"") + program}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Program.toStdString());
        m_Window.reset();
        m_Window = std::make_unique<CMainWindow>();
        CMDLINE_OPTIONS options;
        options.Device = c.Device;
        options.ProgramFile = c.Program;
        App::SetCmdLineOptions(options);
        QStringList arguments;
        // The arguments repeat what the options hold. Without a device there must be no -device
        // either, so the second case passes just "-programfile ./app.elf".
        if (!c.Device.isEmpty())
            arguments << QStringLiteral("-device") << c.Device;
        arguments << QStringLiteral("-programfile") << c.Program;
        // Connected to the new window before the decision runs; a later spy would miss the signal.
        QSignalSpy announced(m_Window.get(), &CMainWindow::ProgramFileOpened);
        m_Window->RunStartupDecision(arguments);
        EXPECT_EQ(m_Window->GetStartupSteps(), QStringList{QStringLiteral("CreateProjectFromCmdLine")});
        EXPECT_TRUE(CProject::GetInstance()->IsCreatedFromCmdLine());
        EXPECT_EQ(CProject::GetInstance()->GetProgramFilePath(), program);
        // Must stop the test when nothing was announced, since last() needs a list that is not
        // empty.
        ASSERT_FALSE(announced.isEmpty());
        EXPECT_EQ(announced.last().at(0).toString(), program);
        const QString script = ProjScript_GetText();
        for (const QString &line : c.ScriptHas)
            EXPECT_TRUE(script.contains(line)) << script.toStdString();
    }
    QDir::setCurrent(startFolder);
}

// Calls UpdateProjectFromCmdLine directly, leaving out the choice of the rule. The options have to
// end up as script calls in the project file, next to what it already contained, and the file is
// then opened once.
TEST_F(MainWindowStartupTest, AnExistingProjectTakesTheCommandLinesOptionsAndOpens)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteProject(project));
    ASSERT_TRUE(TrustedFolders_Add(dir.path()));
    CMDLINE_OPTIONS options;
    options.ProjectFile = project;
    options.Device = QStringLiteral("STM32F407IG");
    options.Speed = QStringLiteral("4000");
    App::SetCmdLineOptions(options);
    QStringList shown; // no question and no error
    // Rejects whatever dialog comes up and keeps its title, so that an unexpected question fails
    // the test with its name instead of blocking it.
    GUI_SetModalResponder(
        [&shown](const GUI_MODAL_REQUEST &request) {
            shown.append(request.Dialog ? request.Dialog->windowTitle() : QString());
            if (request.Dialog)
                request.Dialog->reject();
            return QString();
        },
        2000);
    EXPECT_TRUE(m_Window->UpdateProjectFromCmdLine());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("Project.SetDevice (\"STM32F407IG\");"))) << text.toStdString();
    // The speed is passed on as text: the option 4000 becomes a quoted argument, not a number.
    EXPECT_TRUE(text.contains(QLatin1String("Project.SetTIFSpeed (\"4000\");"))) << text.toStdString();
    // What the project said before stays.
    EXPECT_TRUE(text.contains(QLatin1String("Util.Log (\"loading\");"))) << text.toStdString();
    EXPECT_EQ(m_Window->GetOpenFileCalls(), QStringList{project});
}

// With nothing to change, the project must be opened but not saved again. Equal bytes alone would
// not show that, since a rewrite could produce the same content, so the modification time is
// compared too.
TEST_F(MainWindowStartupTest, AnExistingProjectWithoutProjectOptionsOpensUnwritten)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteProject(project));
    ASSERT_TRUE(TrustedFolders_Add(dir.path()));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // One hour back, so that any write during the test would give the file a clearly different
    // time.
    const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
    // Setting the time needs an open file. ReadWrite keeps the content, whereas WriteOnly alone
    // would truncate it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();
    CMDLINE_OPTIONS options; // the project alone: no option names a project setting
    options.ProjectFile = project;
    App::SetCmdLineOptions(options);
    EXPECT_TRUE(m_Window->UpdateProjectFromCmdLine());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), before.toStdString());
    // Compared in whole seconds, because file systems differ in how finely they store the time.
    EXPECT_EQ(QFileInfo(project).lastModified().toSecsSinceEpoch(), written.toSecsSinceEpoch());
    EXPECT_EQ(m_Window->GetOpenFileCalls(), QStringList{project});
}

// Covers the path the other tests skip: here nobody calls RunStartupDecision, the shown window
// starts it by itself.
TEST_F(MainWindowStartupTest, TheFirstPaintStartsTheDecisionOnce)
{
    // Listens before show(), since the first paint can follow at once.
    QSignalSpy initComplete(m_Window.get(), &CMainWindow::InitComplete);
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    ASSERT_TRUE(initComplete.wait(telvo_test::ScaledMs(60000)));
    // A later paint must not start the decision again: once it was painted and the delay the
    // first paint starts has passed, a second decision would have run.
    CPaintCounter paints(m_Window.get());
    m_Window->update();
    ASSERT_TRUE(WaitUntil([&] { return paints.Paints > 0; }, 60000));
    // Waits for twice the delay, so that a decision wrongly started by the second paint would have
    // emitted InitComplete before the count is read.
    ASSERT_TRUE(WaitPastTimersDueWithin(2 * CMainWindow::WINDOW_SHOWN_DELAY_MS));
    EXPECT_EQ(initComplete.count(), 1);
    EXPECT_FALSE(m_Window->GetStartupSteps().isEmpty());
}

} // namespace
