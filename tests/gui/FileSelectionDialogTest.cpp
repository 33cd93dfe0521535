/*
 * Runs the file selection dialog against a temporary settings store, with canned answers for the
 * system's file dialog. A chosen path goes into the field first and reaches the store when the
 * dialog is confirmed; the store then supplies the field and the starting folder of the next
 * dialog. The tests follow a path along this way, through cancelling, a save and reload, and the
 * static call that shows the dialog and returns its path. Answers must be queued before the click
 * that uses them.
 */
#include "gui/FileSelectionDialog.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "foundation/Registry.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The full path of the entry that Preset() below writes through a group and a key, so both reach
// the same value.
const char *const kStoreKey = "AppData/FileSelectionDialog/LastInputFilePath";

void ClickSelect(CFileSelectionDialog &dialog)
{
    dialog.findChild<QToolButton *>(QStringLiteral("buttonSelectFile"))->click();
}
void ClickOk(CFileSelectionDialog &dialog)
{
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}
void ClickCancel(CFileSelectionDialog &dialog)
{
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
}

// The settings store in a temporary folder and the file dialogs answered by the test.
class FileSelectionDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Settings.IsReady()); }

    static QString Stored() { return CRegistry().GetValue(QLatin1String(kStoreKey)).toString(); }
    static void Preset(const QString &path)
    {
        // Must run before a dialog is constructed, because the tests expect the stored path in the
        // field from the start.
        CRegistry({QStringLiteral("AppData"), QStringLiteral("FileSelectionDialog")})
            .SetValue(QStringLiteral("LastInputFilePath"), path);
    }

    CTempSettings m_Settings;
    CModalAnswers m_Answers;
};

TEST_F(FileSelectionDialogTest, OffersLibraryFilesFirst)
{
    EXPECT_EQ(CFileSelectionDialog::GetLibraryFilter(),
              QStringLiteral(" Library Files (*.so);;All Files (*)"));
}

TEST_F(FileSelectionDialogTest, ConfirmedPathIsRememberedAcrossRuns)
{
    {
        // The block destroys this dialog before the store is read, so the path has to survive
        // without it.
        CFileSelectionDialog dialog;
        EXPECT_TRUE(dialog.GetFilePath().isEmpty());
        m_Answers.FileAnswers = {QStringLiteral("/opt/cores/libQuorelARM.so")};
        ClickSelect(dialog);
        EXPECT_EQ(m_Answers.FileCaptions, QStringList({QStringLiteral("Open File")}));
        // With nothing stored yet there is no folder to start in, and the file dialog gets an
        // empty one.
        EXPECT_EQ(m_Answers.FileDirs, QStringList({QString()}));
        EXPECT_EQ(m_Answers.FileFilters.value(0), CFileSelectionDialog::GetLibraryFilter());
        EXPECT_EQ(dialog.GetFilePath(), QStringLiteral("/opt/cores/libQuorelARM.so"));
        ClickOk(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Stored(), QStringLiteral("/opt/cores/libQuorelARM.so"));

    // Written to the platform store at exit and read back by the next run.
    ASSERT_EQ(CRegistry::Save(), 0);
    // Drops the values held in memory, so that Load() has to bring the path back from what Save()
    // wrote.
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);

    CFileSelectionDialog next;
    EXPECT_EQ(next.GetFilePath(), QStringLiteral("/opt/cores/libQuorelARM.so"));
    ClickSelect(next); // cancelled: the field keeps its text
    // The starting folder is the stored path without its file name. value(1) is the second file
    // dialog of this test.
    EXPECT_EQ(m_Answers.FileDirs.value(1), QStringLiteral("/opt/cores"));
    EXPECT_EQ(next.GetFilePath(), QStringLiteral("/opt/cores/libQuorelARM.so"));
}

TEST_F(FileSelectionDialogTest, StartsInTheFolderOfTheConfirmedPathOnly)
{
    Preset(QStringLiteral("/a/libOne.so"));
    CFileSelectionDialog dialog;
    // The empty second answer stands for a cancelled file dialog.
    m_Answers.FileAnswers = {QStringLiteral("/b/libTwo.so"), QString()};
    ClickSelect(dialog);
    ClickSelect(dialog);
    // The second click starts in /a as well, although the field already shows /b/libTwo.so,
    // because that path has not been confirmed.
    EXPECT_EQ(m_Answers.FileDirs, QStringList({QStringLiteral("/a"), QStringLiteral("/a")}));
    EXPECT_EQ(dialog.GetFilePath(), QStringLiteral("/b/libTwo.so"));
}

TEST_F(FileSelectionDialogTest, CancelKeepsTheStoredPath)
{
    Preset(QStringLiteral("/a/libOne.so"));
    {
        CFileSelectionDialog dialog;
        m_Answers.FileAnswers = {QStringLiteral("/b/libTwo.so")};
        ClickSelect(dialog);
        ClickCancel(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Picking a file changed the field alone, so cancelling leaves the earlier path in the store
    // and in the next dialog.
    EXPECT_EQ(Stored(), QStringLiteral("/a/libOne.so"));
    CFileSelectionDialog next;
    EXPECT_EQ(next.GetFilePath(), QStringLiteral("/a/libOne.so"));
}

TEST_F(FileSelectionDialogTest, PathFieldCannotBeTypedInto)
{
    CFileSelectionDialog dialog;
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("editBoxFile"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isReadOnly());
}

TEST_F(FileSelectionDialogTest, AskForFileReturnsTheConfirmedPath)
{
    Preset(QStringLiteral("/a/libOne.so"));
    QString message;
    // Runs inside AskForFile, which waits for the dialog to close. The label is read here because
    // the dialog cannot be reached from the test after the call.
    m_Answers.OnDialog = [&](QDialog *shown) {
        auto *dialog = qobject_cast<CFileSelectionDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        message = dialog->findChild<QLabel *>(QStringLiteral("label"))->text();
        dialog->OnAcceptButtonClicked();
    };
    QString path;
    // No file is picked, so confirming returns the path that the dialog took from the store.
    EXPECT_TRUE(CFileSelectionDialog::AskForFile(nullptr, QStringLiteral("Project Warning"),
                                                 QStringLiteral("Where is it?"),
                                                 QStringLiteral("exclamation.png"), &path));
    EXPECT_EQ(path, QStringLiteral("/a/libOne.so"));
    EXPECT_EQ(m_Answers.Titles, QStringList({QStringLiteral("Project Warning")}));
    EXPECT_EQ(message, QStringLiteral("Where is it?"));
}

TEST_F(FileSelectionDialogTest, AskForFileCancelledGivesNothing)
{
    Preset(QStringLiteral("/a/libOne.so"));
    // A marker text: finding it again afterwards shows that the output is not written on cancel,
    // not even with an empty path.
    QString path = QStringLiteral("unchanged");
    EXPECT_FALSE(CFileSelectionDialog::AskForFile(nullptr, QStringLiteral("t"), QStringLiteral("m"),
                                                  QString(), &path));
    EXPECT_EQ(path, QStringLiteral("unchanged"));
    // Shows that the dialog did open, so the false result comes from its being cancelled.
    EXPECT_EQ(m_Answers.DialogsShown, 1);
}

} // namespace
