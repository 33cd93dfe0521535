// The semihosting settings dialog offscreen: load and store keep every key (a permission of 2 shown
// as Yes and kept), the advanced box follows the numeric keys, numbers are stored in the store's
// form and text that is no number is refused, and the silent disable and permission reset work on
// the store as it is now and write the project.

#include "io/SemihostSettingsDialog.h"
#include "io/SemihostSettings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include <memory>

namespace {

enum NUMBER_FIELDS : int
{
    FIELD_THUMB_SVC = 0,
    FIELD_ARM_SVC = 1,
    FIELD_BKPT = 2,
    FIELD_BP_ADDRESS = 3,
};

QStringList g_DialogProjectWrites; // texts the project writer was given

void RecordProjectWrite(const QString &settings)
{
    g_DialogProjectWrites.append(settings);
}

class SemihostSettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_DialogProjectWrites.clear();
        SH_SetProjectWriter(RecordProjectWrite);
    }
    void TearDown() override
    {
        m_Dialog.reset();
        SH_SetProjectWriter(nullptr);
        SH_ParseConfig(QString());
    }
    CSemihostSettingsDialog *Open(const QString &settings)
    {
        SH_ParseConfig(settings);
        m_Dialog = std::make_unique<CSemihostSettingsDialog>();
        return m_Dialog.get();
    }
    std::unique_ptr<CSemihostSettingsDialog> m_Dialog;
};

} // namespace

TEST_F(SemihostSettingsDialogTest, EveryKeyLoadedAndStoredUnchanged)
{
    const QString all = QStringLiteral(
        "AllowOpenRead=2,AllowOpenWrite=0,AllowRename=1,ModeSVC=1,ModeBKPT=2,ModeBP=1,InputViaTerminal=1,"
        "SVCNumberThumb=0xAB,SVCNumberARM=0x12,BKPTNumber=0xAB,BPAddress=0x20001000,TargetCmdLine=run,Vector="
        "3,"
        "ExitMode=1");
    CSemihostSettingsDialog *dialog = Open(all);
    // A permission of 2 permits: shown as Yes.
    EXPECT_EQ(dialog->GetPermissionBox(0)->currentText(), QStringLiteral("Yes"));
    EXPECT_EQ(dialog->GetPermissionBox(1)->currentText(), QStringLiteral("No"));
    EXPECT_EQ(dialog->GetPermissionBox(2)->currentText(), QStringLiteral("Yes"));
    EXPECT_EQ(dialog->GetPermissionBox(3)->currentText(), QStringLiteral("Ask"));
    EXPECT_EQ(dialog->GetModeBox(0)->currentText(), QStringLiteral("Yes"));
    EXPECT_EQ(dialog->GetModeBox(1)->currentText(), QStringLiteral("No and halt"));
    EXPECT_EQ(dialog->GetModeBox(2)->currentText(), QStringLiteral("No"));
    EXPECT_EQ(dialog->GetModeBox(3)->currentText(), QStringLiteral("User input via terminal window"));
    EXPECT_EQ(dialog->GetNumberField(FIELD_BP_ADDRESS)->text(), QStringLiteral("0x20001000"));
    ASSERT_TRUE(dialog->StoreSettings());
    EXPECT_EQ(SH_GetSettingsString(), all);
}

TEST_F(SemihostSettingsDialogTest, AdvancedBoxFollowsTheNumericKeys)
{
    CSemihostSettingsDialog *dialog = Open(QStringLiteral("BPAddress=0x100"));
    EXPECT_TRUE(dialog->GetAdvancedBox()->isChecked());
    EXPECT_FALSE(dialog->GetAdvancedBox()->isFlat());
    m_Dialog.reset();
    dialog = Open(QStringLiteral("ModeBP=1"));
    EXPECT_FALSE(dialog->GetAdvancedBox()->isChecked());
    EXPECT_TRUE(dialog->GetAdvancedBox()->isFlat());
}

TEST_F(SemihostSettingsDialogTest, NumbersStoredInStoreFormOrRefused)
{
    const struct
    {
        const char *Typed;
        bool Stored;
        const char *Settings;
    } cases[] = {
        {"171", true, "SVCNumberARM=0xAB"},  {"7", true, "SVCNumberARM=7"},
        {"0x1f", true, "SVCNumberARM=0x1F"}, {"010", true, "SVCNumberARM=8"},
        {"abc", false, "ModeBP=1"},          {"12z", false, "ModeBP=1"},
        {"-1", false, "ModeBP=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        CSemihostSettingsDialog *dialog = Open(QStringLiteral("ModeBP=1"));
        dialog->GetModeBox(2)->setCurrentIndex(0);
        dialog->GetNumberField(FIELD_ARM_SVC)->setText(QString::fromLatin1(c.Typed));
        EXPECT_EQ(dialog->StoreSettings(), c.Stored);
        EXPECT_EQ(SH_GetSettingsString(), QString::fromLatin1(c.Settings));
        EXPECT_EQ(dialog->GetErrorLabel()->isHidden(), c.Stored);
        m_Dialog.reset();
    }
}

TEST_F(SemihostSettingsDialogTest, ClearingFieldsAndChoosingFirstItemsEmptiesTheSettings)
{
    CSemihostSettingsDialog *dialog = Open(QStringLiteral("AllowRemove=1,ModeSVC=2,BKPTNumber=0xAB"));
    dialog->GetNumberField(FIELD_BKPT)->clear();
    ASSERT_TRUE(dialog->StoreSettings());
    EXPECT_EQ(SH_GetSettingsString(), QStringLiteral("AllowRemove=1,ModeSVC=2"));
    dialog->LoadSettings();
    dialog->GetPermissionBox(3)->setCurrentIndex(CSemihostSettingsDialog::PERMISSION_ASK);
    dialog->GetModeBox(0)->setCurrentIndex(0);
    ASSERT_TRUE(dialog->StoreSettings());
    EXPECT_EQ(SH_GetSettingsString(), QString());
}

// "Disable Semihosting" after the trap prompt, and the permission reset, start from the store as
// it is now: an answer remembered after the dialog was built stays.
TEST_F(SemihostSettingsDialogTest, DisableAndResetWorkOnTheCurrentStore)
{
    CSemihostSettingsDialog *dialog = Open(QStringLiteral("AllowOpenRead=1"));
    SH_SetValue("AllowRename", 0);
    dialog->DisableSemihosting();
    EXPECT_EQ(SH_GetSettingsString(),
              QStringLiteral("AllowOpenRead=1,AllowRename=0,ModeSVC=2,ModeBKPT=2,ModeBP=1"));
    EXPECT_EQ(g_DialogProjectWrites, QStringList({SH_GetSettingsString()}));

    SH_SetValue("AllowRemove", 1);
    dialog->ResetPermissions();
    EXPECT_EQ(SH_GetSettingsString(), QStringLiteral("ModeSVC=2,ModeBKPT=2,ModeBP=1"));
    EXPECT_EQ(g_DialogProjectWrites.size(), 2);
    EXPECT_EQ(g_DialogProjectWrites.last(), QStringLiteral("ModeSVC=2,ModeBKPT=2,ModeBP=1"));
}
