#include "gui/FileSelectionDialog.h"
#include "foundation/Registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

const char *const kStoreKey = "AppData/FileSelectionDialog/LastInputFilePath";

// The file-open dialog replaced by a script of answers; records where it was asked to start.
class CScriptedFileSelectionDialog : public CFileSelectionDialog
{
public:
    QStringList Answers;
    QStringList StartDirs;
    QStringList Filters;

    void ClickSelect() { findChild<QToolButton *>(QStringLiteral("buttonSelectFile"))->click(); }
    void ClickOk() { findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click(); }
    void ClickCancel() { findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click(); }

protected:
    QString RunOpenFileDialog(const QString &caption, const QString &dir, const QString &filter) override
    {
        EXPECT_EQ(caption, QStringLiteral("Open File"));
        StartDirs.append(dir);
        Filters.append(filter);
        return Answers.isEmpty() ? QString() : Answers.takeFirst();
    }
};

// The settings store in a temporary folder for each test.
class FileSelectionDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_SavedConfigPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_Dir.path());
        CRegistry::Discard();
        ASSERT_EQ(CRegistry::Load(), 0);
    }
    void TearDown() override
    {
        CRegistry::Discard();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_SavedConfigPath);
    }

    static QString Stored() { return CRegistry().GetValue(QLatin1String(kStoreKey)).toString(); }

    QTemporaryDir m_Dir;
    QString m_SavedConfigPath;
};

TEST_F(FileSelectionDialogTest, OffersLibraryFilesFirst)
{
    EXPECT_EQ(CFileSelectionDialog::GetLibraryFilter(),
              QStringLiteral(" Library Files (*.so);;All Files (*)"));
}

TEST_F(FileSelectionDialogTest, ConfirmedPathIsRememberedAcrossRuns)
{
    {
        CScriptedFileSelectionDialog dialog;
        EXPECT_TRUE(dialog.GetFilePath().isEmpty());
        dialog.Answers = {QStringLiteral("/opt/cores/libQuorelARM.so")};
        dialog.ClickSelect();
        EXPECT_EQ(dialog.StartDirs, QStringList({QString()}));
        EXPECT_EQ(dialog.Filters.value(0), CFileSelectionDialog::GetLibraryFilter());
        EXPECT_EQ(dialog.GetFilePath(), QStringLiteral("/opt/cores/libQuorelARM.so"));
        dialog.ClickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Stored(), QStringLiteral("/opt/cores/libQuorelARM.so"));

    // Written to the platform store at exit and read back by the next run.
    ASSERT_EQ(CRegistry::Save(), 0);
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);

    CScriptedFileSelectionDialog next;
    EXPECT_EQ(next.GetFilePath(), QStringLiteral("/opt/cores/libQuorelARM.so"));
    next.ClickSelect(); // cancelled: the field keeps its text
    EXPECT_EQ(next.StartDirs, QStringList({QStringLiteral("/opt/cores")}));
    EXPECT_EQ(next.GetFilePath(), QStringLiteral("/opt/cores/libQuorelARM.so"));
}

TEST_F(FileSelectionDialogTest, StartsInTheFolderOfTheConfirmedPathOnly)
{
    CRegistry({QStringLiteral("AppData"), QStringLiteral("FileSelectionDialog")})
        .SetValue(QStringLiteral("LastInputFilePath"), QStringLiteral("/a/libOne.so"));
    CScriptedFileSelectionDialog dialog;
    dialog.Answers = {QStringLiteral("/b/libTwo.so"), QString()};
    dialog.ClickSelect();
    dialog.ClickSelect();
    EXPECT_EQ(dialog.StartDirs, QStringList({QStringLiteral("/a"), QStringLiteral("/a")}));
    EXPECT_EQ(dialog.GetFilePath(), QStringLiteral("/b/libTwo.so"));
}

TEST_F(FileSelectionDialogTest, CancelKeepsTheStoredPath)
{
    CRegistry({QStringLiteral("AppData"), QStringLiteral("FileSelectionDialog")})
        .SetValue(QStringLiteral("LastInputFilePath"), QStringLiteral("/a/libOne.so"));
    {
        CScriptedFileSelectionDialog dialog;
        dialog.Answers = {QStringLiteral("/b/libTwo.so")};
        dialog.ClickSelect();
        dialog.ClickCancel();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Stored(), QStringLiteral("/a/libOne.so"));
    CScriptedFileSelectionDialog next;
    EXPECT_EQ(next.GetFilePath(), QStringLiteral("/a/libOne.so"));
}

TEST_F(FileSelectionDialogTest, PathFieldCannotBeTypedInto)
{
    CScriptedFileSelectionDialog dialog;
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("editBoxFile"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isReadOnly());
}

TEST_F(FileSelectionDialogTest, AskForFileReturnsTheConfirmedPath)
{
    CRegistry({QStringLiteral("AppData"), QStringLiteral("FileSelectionDialog")})
        .SetValue(QStringLiteral("LastInputFilePath"), QStringLiteral("/a/libOne.so"));
    QString title;
    QString message;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<CFileSelectionDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        message = dialog->findChild<QLabel *>(QStringLiteral("label"))->text();
        dialog->OnAcceptButtonClicked();
    });
    // Never hang: a dialog still open after the limit is rejected.
    QTimer::singleShot(5000, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            static_cast<QDialog *>(modal)->reject();
    });
    QString path;
    EXPECT_TRUE(CFileSelectionDialog::AskForFile(nullptr, QStringLiteral("Project Warning"),
                                                 QStringLiteral("Where is it?"),
                                                 QStringLiteral("exclamation.png"), &path));
    EXPECT_EQ(path, QStringLiteral("/a/libOne.so"));
    EXPECT_EQ(title, QStringLiteral("Project Warning"));
    EXPECT_EQ(message, QStringLiteral("Where is it?"));
}

} // namespace
