// What the semihosting settings dialog writes into the project file: the project's settings loaded
// into the dialog, edited as a user edits them and saved ("Save to Project", or "Disable Semihosting"
// after the trap prompt), give the file in golden/semihost byte for byte: the one
// Project.ConfigSemihosting line of OnProjectLoad is replaced (the new one heads the dialog-generated
// settings, as every saved setting does) or goes; comments, user lines and other functions stay.

#include "common/LinkedActions.h"
#include "common/LogLines.h"
#include "common/ModalAnswers.h"

#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "io/SemihostSettings.h"
#include "io/SemihostSettingsDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

constexpr int kConfigSemihostingAction = 140; // Project.ConfigSemihosting

enum : int
{
    PROJECT_PERMISSION_READ = 0,
    PROJECT_PERMISSION_WRITE = 1,
    PROJECT_PERMISSION_REMOVE = 3,
    PROJECT_MODE_BP = 2,
    PROJECT_FIELD_ARM_SVC = 1,
    PROJECT_FIELD_BKPT = 2,
};

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

QString Golden(const char *name)
{
    return QStringLiteral(TELVO_TEST_DATA_DIR "/golden/semihost/") + QLatin1String(name);
}

class SemihostProjectFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CProject::GetInstance()->Close();
        ASSERT_TRUE(m_Dir.isValid());
        m_Path = m_Dir.filePath(QStringLiteral("board.vorproj"));
        ASSERT_TRUE(QFile::copy(Golden("project.vorproj"), m_Path));
        QFile::setPermissions(m_Path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(ProjScript_Load(m_Path), PROJSCRIPT_OK);
        // The settings the project's line gives, as running it would store them.
        SH_ParseConfig(QStringLiteral("AllowOpenRead=1,ModeBP=1,BKPTNumber=0xAB"));
        SH_SetProjectWriter(Project_WriteSemihostSettings);
        m_Dialog = std::make_unique<CSemihostSettingsDialog>();
        m_Actions.SetHandler(kConfigSemihostingAction,
                             [this] { m_Applied.append(ACTION_GetArgs(kConfigSemihostingAction).value(0)); });
    }
    void TearDown() override
    {
        m_Dialog.reset();
        SH_SetProjectWriter(nullptr);
        SH_ParseConfig(QString());
        CProject::GetInstance()->Close();
    }

    // The project file is written through the rows of the action table; Project.ConfigSemihosting
    // records the texts the dialog applies.
    CLinkedActions m_Actions;
    QStringList m_Applied;
    CModalAnswers m_Answers;
    CLogLines m_Log;
    QTemporaryDir m_Dir;
    QString m_Path;
    std::unique_ptr<CSemihostSettingsDialog> m_Dialog;
};

} // namespace

TEST_F(SemihostProjectFile, SavedSettingsReplaceOnlyTheirLine)
{
    const struct
    {
        const char *Name;
        std::function<void(CSemihostSettingsDialog *)> Edit;
        const char *Expected;
        const char *Applied; // the settings text handed to Project.ConfigSemihosting; null for none
    } cases[] = {
        {"edited and saved",
         [](CSemihostSettingsDialog *dialog) {
             dialog->GetPermissionBox(PROJECT_PERMISSION_WRITE)
                 ->setCurrentIndex(CSemihostSettingsDialog::PERMISSION_YES);
             dialog->GetPermissionBox(PROJECT_PERMISSION_REMOVE)
                 ->setCurrentIndex(CSemihostSettingsDialog::PERMISSION_NO);
             dialog->GetNumberField(PROJECT_FIELD_ARM_SVC)->setText(QStringLiteral("171"));
             dialog->GetNumberField(PROJECT_FIELD_BKPT)->clear();
             dialog->GetSaveButton()->click();
         },
         "saved.expected", "AllowOpenRead=1,ModeBP=1,AllowOpenWrite=1,AllowRemove=0,SVCNumberARM=0xAB"},
        {"everything back to its first item",
         [](CSemihostSettingsDialog *dialog) {
             dialog->GetPermissionBox(PROJECT_PERMISSION_READ)
                 ->setCurrentIndex(CSemihostSettingsDialog::PERMISSION_ASK);
             dialog->GetModeBox(PROJECT_MODE_BP)->setCurrentIndex(0);
             dialog->GetNumberField(PROJECT_FIELD_BKPT)->clear();
             dialog->GetSaveButton()->click();
         },
         "emptied.expected", ""},
        {"disabled after the trap prompt",
         [](CSemihostSettingsDialog *dialog) { dialog->DisableSemihosting(); }, "disabled.expected",
         "AllowOpenRead=1,ModeBP=1,BKPTNumber=0xAB,ModeSVC=2,ModeBKPT=2"},
        {"a number field that is no number",
         [](CSemihostSettingsDialog *dialog) {
             dialog->GetNumberField(PROJECT_FIELD_ARM_SVC)->setText(QStringLiteral("abc"));
             dialog->GetSaveButton()->click();
         },
         "project.vorproj", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QFile::remove(m_Path));
        ASSERT_TRUE(QFile::copy(Golden("project.vorproj"), m_Path));
        QFile::setPermissions(m_Path, QFile::ReadOwner | QFile::WriteOwner);
        SH_ParseConfig(QStringLiteral("AllowOpenRead=1,ModeBP=1,BKPTNumber=0xAB"));
        m_Dialog->LoadSettings();
        m_Applied.clear();
        c.Edit(m_Dialog.get());
        EXPECT_EQ(ReadFile(m_Path).toStdString(), ReadFile(Golden(c.Expected)).toStdString());
        EXPECT_EQ(m_Applied, c.Applied ? QStringList{QString::fromLatin1(c.Applied)} : QStringList());
    }
}
