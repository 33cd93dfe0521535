/*
 * Checks the colour table at three levels: the arithmetic that shifts a colour, the lookup of an
 * id from text, and the path of a colour between memory and the settings store. A colour has a
 * default, a saved value and a current value, and most persistence tests set these apart to see
 * which one a function uses. The fixture resets the table before and after a test because it is
 * global. Tests that touch the application palette restore it themselves.
 */
#include "gui/Colors.h"
#include "common/TempSettings.h"
#include "foundation/Registry.h"
#include "gui/Appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

namespace {

// Ends in a slash because the helpers below append the key directly.
const char *const kColorsGroup = "AppData/Preferences/Colors/";

QString StoredColor(const char *key)
{
    return CRegistry().GetValue(QLatin1String(kColorsGroup) + QLatin1String(key)).toString();
}

bool IsStored(const char *key)
{
    // Asked separately from the text, since an empty text would not tell a missing key from an
    // empty value.
    return CRegistry().Contains(QLatin1String(kColorsGroup) + QLatin1String(key));
}

TEST(ColorTableTest, AdjustColorLightensDarkAndDarkensLightColours)
{
    struct Case
    {
        QColor In;
        int Amount;
        QColor Out;
    };
    // The direction follows the lightness, (max + min) / 2: (250 + 10) / 2 = 130 darkens and (240
    // + 0) / 2 = 120 lightens. The amount is then applied to red, green and blue separately, so 10
    // - 40 = -30 becomes 0 and 240 + 40 = 280 becomes 255.
    const Case cases[] = {
        {QColor(250, 250, 250), 40, QColor(210, 210, 210)},
        {QColor(10, 200, 250), 40, QColor(0, 160, 210)}, // lightness 130: darker, clamped at 0
        {QColor(0, 0, 0), 40, QColor(40, 40, 40)},
        {QColor(240, 20, 0), 40, QColor(255, 60, 40)},         // lightness 120: lighter, clamped at 255
        {QColor(128, 128, 128, 10), 0, QColor(128, 128, 128)}, // always opaque
    };
    for (const Case &c : cases) {
        const QColor out = GUI_AdjustColor(c.In, c.Amount);
        // rgba() includes the alpha, so the input with alpha 10 must come out with 255 to match.
        EXPECT_EQ(out.rgba(), c.Out.rgba()) << c.In.name().toStdString() << " by " << c.Amount;
    }
}

TEST(ColorTableTest, FindColorIdByNumberKeyOrDisplayName)
{
    struct Case
    {
        const char *Text;
        int Id;
    };
    // Numbers follow the C prefixes: 0x16 is 16 + 6 = 22 and 026 is 2 * 8 + 6 = 22. Ids run from 0
    // to 40. The key is also found in lower case.
    const Case cases[] = {
        {"Selection Background", 22},
        {"color_selection_highlight", 22},
        {"0x16", 22},
        {"22", 22},
        {"026", 22}, // octal
        {"41", -1},  // a number outside the table is looked up as a name
        {"PC Line", 17},
        {"COLOR_PC_ACTIVE", 17},
        {"0", 0},
        {"40", 40},
        {"no such colour", -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GUI_FindColorId(QString::fromLatin1(c.Text)), c.Id) << c.Text;
}

class ColorPersistenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        GUI_ResetAppearance();
    }
    void TearDown() override { GUI_ResetAppearance(); }

    CTempSettings m_Settings;
};

TEST_F(ColorPersistenceTest, SetColorOutsideTheTableChangesNothing)
{
    // 40 is the last id, so it would show a write that was clamped to the end of the table.
    // Reading id 41 gives black.
    const QColor before = GUI_GetColor(40);
    GUI_SetColor(41, QColor(1, 2, 3), true);
    GUI_SetColor(-1, QColor(1, 2, 3), true);
    EXPECT_EQ(GUI_GetColor(40), before);
    EXPECT_EQ(GUI_GetColor(41), QColor(Qt::black));
}

TEST_F(ColorPersistenceTest, ColoursAreStoredOpaque)
{
    GUI_SetColor(COLOR_PC_ACTIVE, QColor(10, 20, 30, 40), true);
    EXPECT_EQ(GUI_GetColor(COLOR_PC_ACTIVE).rgba(), qRgba(10, 20, 30, 255));
    EXPECT_EQ(GUI_GetSavedColor(COLOR_PC_ACTIVE).rgba(), qRgba(10, 20, 30, 255));
}

TEST_F(ColorPersistenceTest, PaletteDefaultIsResolvedAtTheFirstResetAndKept)
{
    const QPalette original = QApplication::palette();
    const QColor base = original.color(QPalette::Base);
    // The default was taken from the palette by the reset in SetUp, before the palette changes
    // below.
    EXPECT_EQ(GUI_GetDefaultColor(COLOR_CHANGE_LEVEL_1_BG).rgb(), base.rgb());
    QPalette changed = original;
    changed.setColor(QPalette::Base, QColor(1, 2, 3));
    QApplication::setPalette(changed);
    // Gives the base colour remembered earlier and not QColor(1, 2, 3), so a later palette change
    // does not move the default.
    GUI_ResetColor(COLOR_CHANGE_LEVEL_1_BG);
    EXPECT_EQ(GUI_GetColor(COLOR_CHANGE_LEVEL_1_BG).rgb(), base.rgb());
    QApplication::setPalette(original);
}

TEST_F(ColorPersistenceTest, SelectionColourSetsTheActivePaletteOnly)
{
    const QPalette original = QApplication::palette();
    // Read before the change, because setting the selection colour writes to the application
    // palette.
    const QColor inactive = original.color(QPalette::Inactive, QPalette::Highlight);
    GUI_SetColor(COLOR_SELECTION_HIGHLIGHT, QColor(0x12, 0x34, 0x56), false);
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Highlight), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(GUI_GetSelectionColor(true), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(GUI_GetSelectionColor(false), inactive);
    // The palette belongs to the application and would otherwise carry the test colour into later
    // tests.
    QApplication::setPalette(original);
}

TEST_F(ColorPersistenceTest, ChangeLevelColours)
{
    // The flag picks the text colour when true and the background when false. Outside levels 1 to
    // 3 there are fallbacks: a fully transparent background for 0 and the palette's text colour
    // for 4.
    EXPECT_EQ(GUI_GetChangeLevelColor(1, true), QColor(0xFF, 0, 0));
    EXPECT_EQ(GUI_GetChangeLevelColor(3, true), QColor(0x77, 0, 0));
    EXPECT_EQ(GUI_GetChangeLevelColor(2, false).rgb(), QApplication::palette().color(QPalette::Base).rgb());
    EXPECT_EQ(GUI_GetChangeLevelColor(0, false).alpha(), 0);
    EXPECT_EQ(GUI_GetChangeLevelColor(4, true), QApplication::palette().color(QPalette::Text));
}

TEST_F(ColorPersistenceTest, SavingWritesSavedColoursAndNeverTheOnesOfThisRunOnly)
{
    // Saved for good: written as a colour text.
    GUI_SetColor(COLOR_PC_ACTIVE, QColor(0x12, 0x34, 0x56), true);
    // Changed for this run only: not written.
    GUI_SetColor(COLOR_MATCH_HIGHLIGHT, QColor(0xAB, 0xCD, 0xEF), false);
    // Saved, then changed for this run back to the default: the saved colour stays.
    GUI_SetColor(COLOR_SYNTAX_TEXT, QColor(0x01, 0x02, 0x03), true);
    // Comparing the current colour with the default would drop this entry. The save has to compare
    // the saved colour, #010203, to keep it.
    GUI_SetColor(COLOR_SYNTAX_TEXT, QColor(0, 0, 0), false);
    // Saved, then changed for this run: the saved colour is written.
    GUI_SetColor(COLOR_SYNTAX_LABEL, QColor(0x0A, 0x0B, 0x0C), true);
    GUI_SetColor(COLOR_SYNTAX_LABEL, QColor(0xFF, 0xFF, 0xFF), false);
    // A key left from earlier whose saved colour is back at the default is removed.
    CRegistry().SetValue(QLatin1String(kColorsGroup) + QStringLiteral("COLOR_LOGGING_VORTA"),
                         QStringLiteral("#ffffff"));
    // The last key was written straight to the registry, past the colour table, so its saved
    // colour is still the default from SetUp and the save removes the key.
    GUI_SaveAppearance();

    EXPECT_EQ(StoredColor("COLOR_PC_ACTIVE"), QStringLiteral("#123456"));
    EXPECT_FALSE(IsStored("COLOR_MATCH_HIGHLIGHT"));
    EXPECT_EQ(StoredColor("COLOR_SYNTAX_TEXT"), QStringLiteral("#010203"));
    EXPECT_EQ(StoredColor("COLOR_SYNTAX_LABEL"), QStringLiteral("#0a0b0c"));
    EXPECT_FALSE(IsStored("COLOR_LOGGING_VORTA"));
}

TEST_F(ColorPersistenceTest, LoadingAppliesStoredTextsAsSaved)
{
    CRegistry registry;
    registry.SetValue(QLatin1String(kColorsGroup) + QStringLiteral("COLOR_PC_ACTIVE"),
                      QStringLiteral("#123456"));
    registry.SetValue(QLatin1String(kColorsGroup) + QStringLiteral("COLOR_PC_INACTIVE"),
                      QStringLiteral("red"));
    registry.SetValue(QLatin1String(kColorsGroup) + QStringLiteral("COLOR_PC_BACKTRACE"),
                      QStringLiteral("nonsense"));
    // The texts must be in the store before this call. They cover a hex value, a colour name and a
    // text that is no colour.
    GUI_LoadAppearance();
    EXPECT_EQ(GUI_GetColor(COLOR_PC_ACTIVE), QColor(0x12, 0x34, 0x56));
    // A loaded colour counts as saved as well as current, so the next save would keep it.
    EXPECT_EQ(GUI_GetSavedColor(COLOR_PC_ACTIVE), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(GUI_GetColor(COLOR_PC_INACTIVE), QColor(0xFF, 0, 0));
    EXPECT_EQ(GUI_GetColor(COLOR_PC_BACKTRACE), QColor(Qt::black));     // names no colour
    EXPECT_EQ(GUI_GetColor(COLOR_ASM_BACKG), QColor(0xF8, 0xFF, 0xFF)); // not stored: default
}

} // namespace
