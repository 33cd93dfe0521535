// The project diagnostics' warnings dialog, offscreen: what each button runs, the fix-ups it
// offers and what applying them does to the project file and the settings.
#include "commands/dialogs/WarningsDialog.h"
#include "ProjectTestSupport.h"
#include "commands/project/Project.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Drives the project warnings dialog against a temporary project file and temporary settings, with
// the commands it may run replaced by recorders. One test opens the dialog through CProject and
// answers it from a modal hook; the others build it directly, feed it message texts and apply the
// suggested fix-ups. The outcome is then read back from the dialog's lists, the recorded
// arguments, the project's bytes and the settings files. The fixture has to load the project
// before a test starts, since the dialog's findings and the patched script both depend on it.
constexpr int ID_TARNIX = 123;
constexpr int ID_FREERTOS = 124;
constexpr int ID_REGISTER_FILE_MISSING = 87;
constexpr int ID_DEVICE_NOT_SET = 88;

// The dialog is given plain text and works out the message id from it, so tests build their
// warnings from the real message table. The QString holds its own copy, so the local buffer may go
// out of scope.
QString MessageText(int id, const char *argument = nullptr)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(argument ? Msg_GetText(id, buffer, int(sizeof(buffer)), argument)
                                      : Msg_GetText(id, buffer, int(sizeof(buffer))));
}

class WarningsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its temporary folders.
        ASSERT_TRUE(m_Settings.IsReady());
        ASSERT_TRUE(m_Dir.isValid());
        SysVar_Init();
        m_Project = CProject::GetInstance();
        // The project is a singleton shared by the tests in this process; closing it drops
        // whatever an earlier test left open.
        m_Project->Close();
        m_Path = m_Dir.filePath(QStringLiteral("board.vorproj"));
        ASSERT_TRUE(WriteBytes(m_Path, kMinimalProject));
        ASSERT_EQ(ProjScript_Load(m_Path), PROJSCRIPT_OK);
        // Ids are looked up by command name, so the fixture doesn't depend on row numbers.
        // Recording also replaces the handlers, so a button press opens no file and creates no
        // project.
        for (const char *name :
             {"File.Open", "File.OpenProjectInEditor", "File.NewProject", "Project.SetOSPlugin"})
            m_Actions.Record(ACTION_FindIdByName(QLatin1String(name)));
    }
    // Runs before the members are destroyed, so the project closes while its folder and the
    // recorders still exist.
    void TearDown() override { m_Project->Close(); }

    // Shows the project's diagnostics and lets `act` answer the dialog.
    int ShowAnd(const std::function<void(CWarningsDialog *)> &act)
    {
        // The hook has to be in place before the dialog opens, because the call below returns only
        // when the dialog has been answered.
        m_Answers.OnDialog = [act](QDialog *dialog) {
            auto *warnings = qobject_cast<CWarningsDialog *>(dialog);
            // A fatal assertion inside the lambda leaves just the lambda, not the test.
            ASSERT_TRUE(warnings);
            // A local of the hook, so the testers are destroyed when it returns, while the dialog
            // is still alive.
            const TESTERS testers = Testers(warnings);
            act(warnings);
        };
        return CProject::ShowDiagnosticsDialog(nullptr);
    }
    // Testers of both lists; they must go before the dialog does.
    using TESTERS = std::vector<std::unique_ptr<QAbstractItemModelTester>>;
    static TESTERS Testers(CWarningsDialog *dialog)
    {
        TESTERS testers;
        // Fatal mode aborts at the moment a list model breaks the item model rules, which points
        // at the faulty change instead of a later symptom.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            dialog->GetWarningsList()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            dialog->GetFixupsList()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return testers;
    }
    static void Click(CWarningsDialog *dialog, QDialogButtonBox::StandardButton button)
    {
        QPushButton *push = dialog->GetButtonBox()->button(button);
        // Standard buttons that the dialog doesn't have come back as null.
        ASSERT_TRUE(push);
        push->click();
    }
    QStringList Args(const char *name) const
    {
        // Holds the arguments of the latest run, since each run overwrites the last; a command
        // that never ran gives an empty list.
        return m_Actions.Args(ACTION_FindIdByName(QLatin1String(name)));
    }
    int Runs(const char *name) const { return m_Actions.Runs(ACTION_FindIdByName(QLatin1String(name))); }

    // Members are destroyed in reverse order, so the settings folder, declared first, outlives the
    // recorders and the modal answers.
    CTempSettings m_Settings;
    CScriptActions m_Actions;
    CModalAnswers m_Answers;
    QTemporaryDir m_Dir;
    QString m_Path;
    CProject *m_Project = nullptr;
};

TEST_F(WarningsDialogTest, EachButtonRunsItsCommand)
{
    // The result can't be guessed from the button: Retry and Open run a command and reject, Cancel
    // runs File.NewProject and accepts, and Ignore accepts without a command.
    const struct CASE
    {
        const char *Name;
        QDialogButtonBox::StandardButton Button; // NoButton: Escape
        int Result;
        const char *Command; // null: none
        QStringList Args;
    } cases[] = {
        {"Reload Project", QDialogButtonBox::Retry, CDialog::RESULT_REJECTED, "File.Open", {m_Path}},
        {"Edit Project File",
         QDialogButtonBox::Open,
         CDialog::RESULT_REJECTED,
         "File.OpenProjectInEditor",
         {}},
        {"Cancel", QDialogButtonBox::Cancel, CDialog::RESULT_ACCEPTED, "File.NewProject", {}},
        {"Continue", QDialogButtonBox::Ignore, CDialog::RESULT_ACCEPTED, nullptr, {}},
        {"Escape", QDialogButtonBox::NoButton, CDialog::RESULT_ESCAPE, nullptr, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // The counters keep growing over the loop, so each case compares the difference and not
        // the total.
        const int before[] = {Runs("File.Open"), Runs("File.OpenProjectInEditor"), Runs("File.NewProject")};
        const int result = ShowAnd([&c](CWarningsDialog *dialog) {
            // No device is selected: the one finding is listed.
            ASSERT_EQ(dialog->GetWarningsList()->count(), 1);
            EXPECT_EQ(dialog->GetWarningsList()->item(0)->data(CWarningsDialog::MESSAGE_ID_ROLE).toInt(),
                      ID_DEVICE_NOT_SET);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Project Load Diagnostics"));
            EXPECT_EQ(dialog->GetButtonBox()->button(QDialogButtonBox::Ignore)->text(),
                      QStringLiteral(" Continue "));
            if (c.Button == QDialogButtonBox::NoButton) {
                // Escape has no button to click. sendEvent delivers the key at once, so the dialog
                // has handled it when the hook returns.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(dialog, &escape);
            } else {
                Click(dialog, c.Button);
            }
        });
        EXPECT_EQ(result, c.Result);
        const int after[] = {Runs("File.Open"), Runs("File.OpenProjectInEditor"), Runs("File.NewProject")};
        const char *commands[] = {"File.Open", "File.OpenProjectInEditor", "File.NewProject"};
        // Checks the three commands in each case, so a button that also ran a second command would
        // fail. With no command expected, the three differences must be 0.
        for (int i = 0; i < 3; ++i) {
            const bool expected = c.Command && QLatin1String(c.Command) == QLatin1String(commands[i]);
            EXPECT_EQ(after[i] - before[i], expected ? 1 : 0) << commands[i];
        }
        // File.Open must get the path of the current project; the other two commands run without
        // arguments.
        if (c.Command)
            EXPECT_EQ(Args(c.Command), c.Args);
    }
}

TEST_F(WarningsDialogTest, ApplyingTheRtosFixupWritesTheCommandIntoTheProject)
{
    // Taken before the dialog exists, as the reference for the comparison of bytes at the end.
    const QByteArray original = ReadBytes(m_Path);
    CWarningsDialog dialog(nullptr);
    // Declared after the dialog, so destroyed before it.
    const TESTERS testers = Testers(&dialog);
    dialog.AddWarning(MessageText(ID_TARNIX));
    QListWidget *fixups = dialog.GetFixupsList();
    // One suggestion for the warning plus the closing "do not show" item, which is always last in
    // these tests.
    ASSERT_EQ(fixups->count(), 2);
    EXPECT_EQ(fixups->item(0)->text(),
              QStringLiteral("Add command 'Project.SetOSPlugin(TarnixPlugin)' to the project file."));
    // A fix-up the dialog can carry out starts checked, while switching the dialog off is left for
    // the user to choose.
    EXPECT_EQ(fixups->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(fixups->item(1)->text(), QStringLiteral("Do not show these diagnostics again."));
    EXPECT_EQ(fixups->item(1)->checkState(), Qt::Unchecked);
    // Called by hand because the dialog is never shown here; the Apply button's state is then
    // checked.
    dialog.UpdateButtons();
    EXPECT_TRUE(dialog.GetApplyButton()->isEnabled());
    // Press and release are sent as a pair, so the button isn't left held down.
    QTest::mousePress(dialog.GetApplyButton(), Qt::LeftButton);
    QTest::mouseRelease(dialog.GetApplyButton(), Qt::LeftButton);

    const QByteArray patched = ReadBytes(m_Path);
    // The file gets a quoted argument and a space before the bracket, unlike the label in the
    // list, so the two texts can't share a constant.
    const QByteArray line = "Project.SetOSPlugin (\"TarnixPlugin\");";
    const qsizetype at = patched.indexOf(line);
    // Fatal, because -1 would make the line arithmetic below meaningless.
    ASSERT_GE(at, 0) << patched.constData();
    // Inside OnProjectLoad, on a line of its own; everything else as it was.
    const qsizetype lineStart = patched.lastIndexOf('\n', at) + 1;
    // One past the newline, so cutting from lineStart to lineEnd removes the whole line and leaves
    // no blank one.
    const qsizetype lineEnd = patched.indexOf('\n', at) + 1;
    EXPECT_GT(at, patched.indexOf("OnProjectLoad"));
    EXPECT_LT(at, patched.lastIndexOf('}'));
    // Cutting out the new line must give back the original byte for byte, which also catches
    // changed line endings or indentation elsewhere.
    EXPECT_EQ(patched.left(lineStart) + patched.mid(lineEnd), original);
    // The command ran with the plug-in.
    EXPECT_EQ(Args("Project.SetOSPlugin"), QStringList{QStringLiteral("TarnixPlugin")});
    // Applied once: greyed, and nothing is left to apply.
    EXPECT_FALSE(fixups->item(0)->flags() & Qt::ItemIsEnabled);
    // The unchecked item was not applied, so it stays available.
    EXPECT_TRUE(fixups->item(1)->flags() & Qt::ItemIsEnabled);
}

// A project whose OS script did not load still gets the FreeRTOS suggestion; applying it adds the
// library's line and leaves the user's own Project.SetOSPlugin line where it was. Applied again,
// it adds nothing.
TEST_F(WarningsDialogTest, TheFreeRtosFixupKeepsTheProjectsOwnOSPluginLine)
{
    const QByteArray userLine = "  Project.SetOSPlugin (\"$(ProjectDir)/freertos.js\");\n";
    QByteArray project = kMinimalProject;
    // Goes in just before the first closing brace that ends a line, so the user's call becomes the
    // last statement of that function.
    project.insert(project.indexOf("}\n"), userLine);
    ASSERT_TRUE(WriteBytes(m_Path, project));
    // SetUp loaded the minimal project, so the changed file must be loaded again before the dialog
    // works on it.
    ASSERT_EQ(ProjScript_Load(m_Path), PROJSCRIPT_OK);

    const QByteArray added = "Project.SetOSPlugin (\"FreeRTOSPlugin\");"; // no program: no port
    // The second round uses a new dialog on the file the first one patched, so the guard against
    // adding twice can't come from a greyed item.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CWarningsDialog dialog(nullptr);
        const TESTERS testers = Testers(&dialog);
        dialog.AddWarning(MessageText(ID_FREERTOS));
        QListWidget *fixups = dialog.GetFixupsList();
        ASSERT_EQ(fixups->count(), 2);
        EXPECT_EQ(fixups->item(0)->checkState(), Qt::Checked);
        dialog.UpdateButtons();
        QTest::mousePress(dialog.GetApplyButton(), Qt::LeftButton);
        QTest::mouseRelease(dialog.GetApplyButton(), Qt::LeftButton);

        const QByteArray patched = ReadBytes(m_Path);
        EXPECT_TRUE(patched.contains(userLine)) << patched.constData();
        // The user's line starts with the same call, so the search text includes the plug-in name
        // to tell them apart.
        const qsizetype at = patched.indexOf(added);
        ASSERT_GE(at, 0) << patched.constData();
        // Searching again from one byte further finds any second copy.
        EXPECT_EQ(patched.indexOf(added, at + 1), -1) << patched.constData();
        const qsizetype lineStart = patched.lastIndexOf('\n', at) + 1;
        const qsizetype lineEnd = patched.indexOf('\n', at) + 1;
        // Compared with the text before the first round in both rounds: taking out one line must
        // be enough to get back to it.
        EXPECT_EQ(patched.left(lineStart) + patched.mid(lineEnd), project);
        EXPECT_EQ(Args("Project.SetOSPlugin"), QStringList{QStringLiteral("FreeRTOSPlugin")});
    }
}

TEST_F(WarningsDialogTest, SuggestionsWithoutRoutineKeepApplyEnabled)
{
    CWarningsDialog dialog(nullptr);
    const TESTERS testers = Testers(&dialog);
    dialog.AddWarning(MessageText(ID_REGISTER_FILE_MISSING));
    // The same warning twice checks that neither the warnings nor their suggestions are merged.
    dialog.AddWarning(MessageText(ID_REGISTER_FILE_MISSING));
    dialog.AddWarning(QStringLiteral("zzz no such message"));
    QListWidget *warnings = dialog.GetWarningsList();
    ASSERT_EQ(warnings->count(), 3);
    EXPECT_EQ(warnings->item(0)->data(CWarningsDialog::MESSAGE_ID_ROLE).toInt(), ID_REGISTER_FILE_MISSING);
    // Text that matches no known message is still listed, but without an id and without a
    // suggestion. That is why three warnings give 2 + 1 = 3 fix-up items.
    EXPECT_EQ(warnings->item(2)->data(CWarningsDialog::MESSAGE_ID_ROLE).toInt(),
              CWarningsDialog::NO_MESSAGE_ID);
    QListWidget *fixups = dialog.GetFixupsList();
    // Two equal suggestions, neither checkable, and the last item.
    ASSERT_EQ(fixups->count(), 3);
    EXPECT_EQ(fixups->item(0)->text(), fixups->item(1)->text());
    EXPECT_EQ(fixups->item(0)->text(),
              QStringLiteral("Add command Project.AddSvdFile to project script function OnProjectLoad."));
    // This suggestion is advice for the user to follow by hand, so it has no check box.
    EXPECT_FALSE(fixups->item(0)->flags() & Qt::ItemIsUserCheckable);
    fixups->item(2)->setCheckState(Qt::Checked);
    // Calls the handler directly, so this test depends on neither mouse events nor the button's
    // state.
    dialog.OnButtonApplyFixupsPressed();
    EXPECT_FALSE(fixups->item(2)->flags() & Qt::ItemIsEnabled);
    // The two suggestions that can't be applied are still listed, and Apply stays enabled although
    // the last item is done.
    EXPECT_TRUE(dialog.GetApplyButton()->isEnabled());
    // The last item switched the dialog off, in the settings file too.
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_PROJECT_WARNINGS_DIALOG)), 0u);
    // Lists the top folder just for the failure message; the search itself goes through
    // subfolders.
    const QStringList files =
        QDir(m_Settings.Path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    bool found = false;
    // Searches the whole settings folder, so the test doesn't depend on the name or place of the
    // file.
    QDirIterator it(m_Settings.Path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QSettings settings(file, QSettings::IniFormat);
        const QVariant value = settings.value(
            QStringLiteral("AppData/Preferences/Preferences/PREF_SHOW_PROJECT_WARNINGS_DIALOG"));
        // A file without this key yields an invalid value and is passed over. The flag makes sure
        // at least one file held it, as otherwise the check inside would never run.
        if (value.isValid()) {
            found = true;
            EXPECT_EQ(value.toInt(), 0) << file.toStdString();
        }
    }
    EXPECT_TRUE(found) << files.join(u' ').toStdString();
}

} // namespace
