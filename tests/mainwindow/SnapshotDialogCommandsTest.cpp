// The snapshot commands typed without a file name into the console of the main window: the
// snapshot dialog opens, what the user chooses there reaches the engine, and the command is echoed
// with the chosen path; a cancelled dialog leaves neither an echo nor an error. Oracle: xz's
// decompression of the saved file.

#include "../io/SnapshotDialogSupport.h"
#include "ConsoleTyping.h"
#include "mainwindow/MainWindowFixture.h"

#include "commands/actions/UserActions.h"
#include "commands/console/ConsoleWindow.h"
#include "common/FakeHaltedDevice.h"
#include "common/ModalAnswers.h"
#include "io/snapshot/dialog/SnapshotDialog.h"
#include "trace/counters/ExecCount.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace SnapshotDialogTest;

namespace {

class SnapshotDialogCommandsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        CConsoleWindow::GetInstance(m_Window.get());
        ASSERT_NE(CConsoleWindow::GetConsole(), nullptr);
        // The console was made after the main window: it echoes the main window's commands.
        CConsoleWindow::GetConsole()->AddCommandListener(m_Window.get());
        SnapshotDialog_RegisterHooks();
    }
    void TearDown() override
    {
        CSnapshotDialog::DestroyInstance();
        SnapshotHost_SetDialogHooks(SNAPSHOT_DIALOG_HOOKS());
        MainWindowFixture::TearDown();
    }
    static std::string Joined(const QStringList &lines) { return lines.join(QLatin1Char('|')).toStdString(); }

    QTemporaryDir m_Dir;
};

// The code profile's four counter stores (live and snapshot fetch and not-executed counts), which
// a load expects, for the life of the object.
class CCounterStores
{
public:
    CCounterStores()
    {
        for (EXEC_COUNTER_STORE *&store : m_Stores)
            store = ExecCount_Create(ADDRESS_BYTES);
    }
    ~CCounterStores()
    {
        for (EXEC_COUNTER_STORE *store : m_Stores)
            ExecCount_Destroy(store);
    }
    CCounterStores(const CCounterStores &) = delete;
    CCounterStores &operator=(const CCounterStores &) = delete;

private:
    static constexpr int STORE_COUNT = 4;
    static constexpr U32 ADDRESS_BYTES = 4; // a 32-bit target
    EXEC_COUNTER_STORE *m_Stores[STORE_COUNT] = {};
};

TEST_F(SnapshotDialogCommandsTest, CancelledDialogsLeaveNoEchoAndNoError)
{
    // Saving asks for a connected target.
    CFakeHaltedDevice device;
    m_Window->UpdateActions();
    for (const QString &command :
         {QStringLiteral("Debug.SaveSnapshot"), QStringLiteral("Debug.LoadSnapshot")}) {
        SCOPED_TRACE(command.toStdString());
        CModalAnswers answers;
        const QStringList printed = TypeIntoConsole(command);
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_TRUE(printed.isEmpty()) << Joined(printed);
        EXPECT_TRUE(ACTION_GetError(ACTION_FindIdByName(command)).isEmpty());
    }
}

TEST_F(SnapshotDialogCommandsTest, SaveAndLoadThroughTheDialog)
{
    const QString path = m_Dir.filePath(QStringLiteral("session.vorsnap"));
    {
        // Saving asks for a connected target; the snapshot is loaded without one.
        CFakeHaltedDevice device;
        m_Window->UpdateActions();
        CModalAnswers answers;
        answers.OnDialog = [&path](QDialog *shown) {
            auto *dialog = qobject_cast<CSnapshotDialog *>(shown);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Debug Snapshot"));
            dialog->GetFileEdit()->setText(path);
            dialog->SetSaveFlags(DISABLE_SAVE_ALL_SECTIONS);
            dialog->GetOkButton()->click();
        };
        const QStringList printed = TypeIntoConsole(QStringLiteral("Debug.SaveSnapshot"));
        ASSERT_EQ(printed.size(), 1) << Joined(printed);
        EXPECT_TRUE(printed.at(0).startsWith(QStringLiteral("Debug.SaveSnapshot"))) << Joined(printed);
        EXPECT_TRUE(printed.at(0).contains(path)) << Joined(printed);
        EXPECT_TRUE(printed.at(0).contains(QStringLiteral("127"))) << Joined(printed);
    }
    m_Window->UpdateActions();
    ASSERT_TRUE(QFile::exists(path));
    const SNAPSHOT_INFO_ORACLE oracle = ReadInfoWithXz(path);
    ASSERT_EQ(oracle.Names.size(), 10) << Joined(oracle.Names);
    EXPECT_EQ(oracle.Names.at(0), QStringLiteral("Producer:"));

    const CCounterStores stores;
    CModalAnswers answers;
    QString preview;
    QStringList others;
    answers.OnDialog = [&path, &preview, &others](QDialog *shown) {
        auto *dialog = qobject_cast<CSnapshotDialog *>(shown);
        if (!dialog) {
            others.append(shown->windowTitle());
            shown->reject();
            return;
        }
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Load Debug Snapshot"));
        dialog->GetFileEdit()->setText(path);
        preview = dialog->GetValueLabel()->text();
        dialog->GetOkButton()->click();
        // OK refused: the test goes on at once.
        if (dialog->isVisible())
            dialog->reject();
    };
    const QStringList printed = TypeIntoConsole(QStringLiteral("Debug.LoadSnapshot"));
    EXPECT_EQ(preview, oracle.Values.join(QLatin1Char('\n')));
    EXPECT_TRUE(others.isEmpty()) << Joined(others);
    ASSERT_EQ(printed.size(), 1) << Joined(printed);
    EXPECT_TRUE(printed.at(0).startsWith(QStringLiteral("Debug.LoadSnapshot"))) << Joined(printed);
    EXPECT_TRUE(printed.at(0).contains(path)) << Joined(printed);
    EXPECT_TRUE(ACTION_GetError(ACTION_FindIdByName(QStringLiteral("Debug.LoadSnapshot"))).isEmpty());
}

} // namespace
