/*
 * Clicks the colour and font boxes through their child widgets, found by object name, and checks
 * what reaches the appearance tables, the item fonts in the combo box and the list of run actions.
 * The fixture gives every test temporary settings, a reset appearance and an executor that records
 * instead of running. A modal dialog is answered by a callback that must be set before the click,
 * since the click returns after the dialog has closed. Colours, fonts and the executor outlive a
 * test, so teardown puts them back.
 */
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "foundation/AppEnv.h"
#include "gui/Appearance.h"
#include "gui/ColorFontBoxes.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QToolButton>

namespace {

struct RUN_ACTION
{
    int Id;
    QStringList Arguments;
};
// Global because the executor is a plain function and cannot reach the fixture. SetUp empties it,
// so the counts in a test start at 0.
QList<RUN_ACTION> actionsRun;

// Changes no colour or font itself, so the new values the tests see were set by the box and not by
// the action.
I64 RecordAction(int actionId, const QStringList &arguments)
{
    actionsRun.append({actionId, arguments});
    return 0;
}

class ColorFontBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        GUI_ResetAppearance();
        actionsRun.clear();
        App::SetActionExecutor(RecordAction);
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so the temporary settings still
        // stand while the appearance is put back.
        App::SetActionExecutor(nullptr);
        GUI_ResetAppearance();
        GUI_SetFont(FONT_APP, GUI_GetBaseFont(), false);
    }

    static bool IsBold(const QComboBox *combo, const QString &text)
    {
        // A text that is not listed counts as not bold, so itemData is not asked about index -1.
        const int index = combo->findText(text);
        return index >= 0 && combo->itemData(index, Qt::FontRole).value<QFont>().bold();
    }

    CTempSettings m_Settings;
    CModalAnswers m_Answers;
};

TEST_F(ColorFontBoxTest, AChangedColourIsMarkedBoldAndResetRestoresTheDefault)
{
    CColorBox box;
    box.SetColorIDs({COLOR_PC_ACTIVE, COLOR_PC_INACTIVE, COLOR_MATCH_HIGHLIGHT});
    auto *combo = box.findChild<QComboBox *>(QStringLiteral("comboBoxColor"));
    ASSERT_NE(combo, nullptr);
    // Sorted by display name.
    EXPECT_EQ(combo->itemText(0), QStringLiteral("PC Line"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("PC Line (Inactive)"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Text Match Highlight"));
    combo->setCurrentIndex(0);
    auto *reset = box.findChild<QToolButton *>(QStringLiteral("buttonResetColor"));
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(combo->toolTip(), QStringLiteral("Program counter highlight"));

    // Runs while the click below is still waiting for the dialog. The colour must be set before
    // accept(), which closes the dialog with the current colour as its answer.
    m_Answers.OnDialog = [](QDialog *dialog) {
        auto *colors = qobject_cast<QColorDialog *>(dialog);
        ASSERT_NE(colors, nullptr);
        colors->setCurrentColor(QColor(0x12, 0x34, 0x56));
        colors->accept();
    };
    box.findChild<QToolButton *>(QStringLiteral("buttonSelectColor"))->click();
    EXPECT_EQ(GUI_GetColor(COLOR_PC_ACTIVE), QColor(0x12, 0x34, 0x56));
    // The pick changes the saved colour too, so it is more than a change for this run.
    EXPECT_EQ(GUI_GetSavedColor(COLOR_PC_ACTIVE), QColor(0x12, 0x34, 0x56));
    EXPECT_TRUE(IsBold(combo, QStringLiteral("PC Line")));
    EXPECT_FALSE(IsBold(combo, QStringLiteral("Text Match Highlight")));
    EXPECT_TRUE(reset->isEnabled());
    ASSERT_EQ(actionsRun.size(), 1);
    EXPECT_EQ(actionsRun[0].Id, App::ACTION_EDIT_COLOR);
    EXPECT_EQ(actionsRun[0].Arguments,
              QStringList({QStringLiteral("COLOR_PC_ACTIVE"), QStringLiteral("#123456")}));

    // Resetting is also reported as an action, with the default colour as its text: QColor(0x77,
    // 0xFF, 0x6D) becomes #77ff6d.
    reset->click();
    EXPECT_EQ(GUI_GetColor(COLOR_PC_ACTIVE), QColor(0x77, 0xFF, 0x6D));
    EXPECT_FALSE(IsBold(combo, QStringLiteral("PC Line")));
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(actionsRun.back().Arguments,
              QStringList({QStringLiteral("COLOR_PC_ACTIVE"), QStringLiteral("#77ff6d")}));

    // A cancelled dialog changes nothing and runs nothing.
    m_Answers.OnDialog = [](QDialog *dialog) { dialog->reject(); };
    box.findChild<QToolButton *>(QStringLiteral("buttonSelectColor"))->click();
    // Still one entry from the pick and one from the reset.
    EXPECT_EQ(actionsRun.size(), 2);
}

TEST_F(ColorFontBoxTest, AnEmptyColourBoxIsDisabledAndDoesNothing)
{
    CColorBox box;
    box.SetColorIDs({});
    auto *combo = box.findChild<QComboBox *>(QStringLiteral("comboBoxColor"));
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(box.GetCurrentID(), -1);
    // click() does nothing on a disabled button, so this passes if the buttons are disabled or if
    // their handlers stop at id -1.
    box.findChild<QToolButton *>(QStringLiteral("buttonSelectColor"))->click();
    box.findChild<QToolButton *>(QStringLiteral("buttonResetColor"))->click();
    EXPECT_EQ(m_Answers.DialogsShown, 0);
    EXPECT_TRUE(actionsRun.isEmpty());
}

TEST_F(ColorFontBoxTest, FontBoxShowsTheDescriptionAndMarksChanges)
{
    CFontBox box;
    box.SetFontIDs({FONT_SRC_CODE, FONT_CONSOLE});
    auto *combo = box.findChild<QComboBox *>(QStringLiteral("comboBoxFont"));
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral(" Text")); // the order given
    EXPECT_EQ(box.GetCurrentID(), FONT_SRC_CODE);
    auto *field = box.findChild<QLineEdit *>(QStringLiteral("editBoxFont"));
    EXPECT_EQ(field->text(), QLatin1Char(' ') + GUI_GetFontDescription(FONT_SRC_CODE));

    const QFont chosen(QStringLiteral("DejaVu Sans"), 15, QFont::Bold);
    int initialHeight = 0;
    m_Answers.OnDialog = [&](QDialog *dialog) {
        auto *fonts = qobject_cast<QFontDialog *>(dialog);
        ASSERT_NE(fonts, nullptr);
        initialHeight = dialog->height();
        fonts->setCurrentFont(chosen);
        fonts->accept();
    };
    box.findChild<QToolButton *>(QStringLiteral("buttonSelectFont"))->click();
    const QFontDialog plain;
    // The plain dialog is not shown and supplies the untouched height. The cast drops the
    // fraction: 401 * 1.5 = 601.5 gives 601.
    EXPECT_EQ(initialHeight, int(plain.height() * 1.5)); // half again as tall as the platform's
    EXPECT_FALSE(GUI_FontsDiffer(GUI_GetFont(FONT_SRC_CODE), chosen));
    EXPECT_TRUE(GUI_IsFontSaved(FONT_SRC_CODE));
    // The mark on a changed font is a weight above QFont::Bold, while the untouched second entry
    // stays at Normal.
    EXPECT_GT(combo->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(combo->itemData(1, Qt::FontRole).value<QFont>().weight(), QFont::Normal);
    ASSERT_EQ(actionsRun.size(), 1);
    EXPECT_EQ(actionsRun[0].Id, App::ACTION_EDIT_FONT);
    EXPECT_EQ(actionsRun[0].Arguments.value(0), QStringLiteral("FONT_SRC_CODE"));
    // QFontInfo gives the family really matched on this machine, which differs from the requested
    // one if that font is not installed.
    EXPECT_EQ(actionsRun[0].Arguments.value(1),
              QLatin1Char('"') + QFontInfo(chosen).family() + QStringLiteral(", 15pt, Bold\""));

    box.findChild<QToolButton *>(QStringLiteral("buttonResetFont"))->click();
    EXPECT_FALSE(GUI_IsFontSaved(FONT_SRC_CODE));
    EXPECT_FALSE(GUI_IsFontModified(FONT_SRC_CODE));
    EXPECT_EQ(combo->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::Normal);
}

} // namespace
