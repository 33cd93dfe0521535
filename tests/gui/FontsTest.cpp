/*
 * Tests the GUI's font table: text descriptions, numeric style codes, lookup by id, and which
 * fonts reach the settings. The FontTableTest cases feed tables of input to conversion functions
 * and queries. The FontPersistenceTest cases change fonts that the whole process shares, so their
 * fixture resets the appearance before and after each test. They set fonts with GUI_SetFont or
 * write registry values, then run a save or a load where needed, and compare either the stored
 * text under kFontsGroup or the font that GUI_GetFont returns.
 */
#include "gui/Fonts.h"
#include "common/TempSettings.h"
#include "foundation/Registry.h"
#include "gui/Appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

namespace {

// Ends in a slash because Stored() and IsStored() append the font's key to it directly.
const char *const kFontsGroup = "AppData/Preferences/Fonts/";

TEST(FontTableTest, DescriptionsParseOnTheFontSystemsWeights)
{
    struct Case
    {
        const char *Text;
        bool Ok;
        const char *Family;
        int PointSize;
        int Weight; // QFont weight
        bool Italic;
    };
    // The style names do not map one to one onto Qt's weights: Demibold is expected as QFont::Bold
    // and Medium as QFont::DemiBold, in line with the codes 301 and 252 in StyleCodesAndNames. The
    // size limits are tested at their edges: 59 is accepted, 60 and 0 are not. An unquoted family
    // may contain spaces but no comma, so "A, B, 10pt, Bold" fails.
    const Case cases[] = {
        {"\"Courier New\",  10pt,  Bold Italic", true, "Courier New", 10, QFont::Bold, true},
        {"Courier New, 10pt, Bold", true, "Courier New", 10, QFont::Bold, false},
        {"DejaVu Sans,  9,  Light", true, "DejaVu Sans", 9, QFont::Light, false},
        {"DejaVu Sans,  8pt,  Normal", true, "DejaVu Sans", 8, QFont::Normal, false},
        {"DejaVu Sans,  12pt,  Demibold Oblique", true, "DejaVu Sans", 12, QFont::Bold, true},
        {"DejaVu Sans,  12pt,  Medium", true, "DejaVu Sans", 12, QFont::DemiBold, false},
        {"DejaVu Sans,  59pt,  Normal", true, "DejaVu Sans", 59, QFont::Normal, false},
        {"DejaVu Sans,  60pt,  Normal", false, nullptr, 0, 0, false},
        {"DejaVu Sans,  0pt,  Normal", false, nullptr, 0, 0, false},
        {"DejaVu Sans,  abc,  Normal", false, nullptr, 0, 0, false},
        {"DejaVu Sans,  10pt", false, nullptr, 0, 0, false},
        {"A, B, 10pt, Bold", false, nullptr, 0, 0, false},
        {"", false, nullptr, 0, 0, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected result, so a parser that leaves the flag
        // unwritten fails the case.
        bool ok = !c.Ok;
        const QFont font = GUI_ParseFontDescription(QString::fromLatin1(c.Text), &ok);
        EXPECT_EQ(ok, c.Ok) << c.Text;
        if (!c.Ok || !ok)
            continue;
        EXPECT_EQ(font.family(), QString::fromLatin1(c.Family)) << c.Text;
        EXPECT_EQ(font.pointSize(), c.PointSize) << c.Text;
        EXPECT_EQ(font.weight(), c.Weight) << c.Text;
        EXPECT_EQ(font.italic(), c.Italic) << c.Text;
    }
}

TEST(FontTableTest, StyleCodesAndNames)
{
    struct Case
    {
        const char *Name;
        int Code;
        const char *CodeName;
    };
    // The last digit 1 marks italic, so "Light Italic" is 100 + 1 = 101. The way back is coarser
    // than the way in: 252 is named Bold and 100 is named Normal, so a name does not survive the
    // round trip in general.
    const Case cases[] = {
        {"Normal", 200, "Normal"},       {"Regular", 200, "Normal"},
        {"Bold", 300, "Bold"},           {"Black", 300, "Bold"},
        {"Medium", 252, "Bold"},         {"Light", 100, "Normal"},
        {"Italic", 201, "Italic"},       {"Demibold Oblique", 301, "Bold Italic"},
        {"Light Italic", 101, "Italic"}, {"bold italic", 301, "Bold Italic"},
    };
    for (const Case &c : cases) {
        const int code = GUI_StyleCodeFromName(QString::fromLatin1(c.Name));
        EXPECT_EQ(code, c.Code) << c.Name;
        EXPECT_EQ(GUI_StyleNameFromCode(code), QString::fromLatin1(c.CodeName)) << c.Name;
    }
    // The weights of the codes and of the font system meet at the named points.
    EXPECT_EQ(GUI_WeightToCode(QFont::Normal), FONT_WEIGHT_NORMAL);
    EXPECT_EQ(GUI_WeightToCode(QFont::Bold), FONT_WEIGHT_BOLD);
    EXPECT_EQ(GUI_WeightToCode(QFont::Light), FONT_WEIGHT_LIGHT);
    EXPECT_EQ(GUI_CodeToWeight(FONT_WEIGHT_DEMIBOLD), int(QFont::DemiBold));
}

TEST(FontTableTest, FormatAndFindById)
{
    EXPECT_EQ(GUI_FormatFontDescription(QStringLiteral("Consolas"), 9, QStringLiteral("Normal")),
              QStringLiteral("Consolas,  9pt,  Normal"));
    struct Case
    {
        const char *Text;
        int Id;
    };
    // An id can be given as a display name, as the constant's name in another case, or as a
    // number, hexadecimal included: "0xA" is 10. The number 11 lies just past the table and gives
    // -1, like an unknown name.
    const Case cases[] = {{"Text", 0}, {"Value", 1},        {"font_src_code", 9}, {"0xA", 10},
                          {"11", -1},  {"Line Numbers", 8}, {"nothing", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(GUI_FindFontId(QString::fromLatin1(c.Text)), c.Id) << c.Text;
}

TEST(FontTableTest, MetricsOutsideTheTableAreZero)
{
    // Ids on both sides of the table, 11 and -1, must give zero or a null pointer instead of being
    // used as an index.
    EXPECT_EQ(GUI_GetTextWidth(11, QStringLiteral("abc")), 0);
    EXPECT_EQ(GUI_GetLineHeight(11), 0);
    EXPECT_EQ(GUI_GetFontMetrics(11), nullptr);
    EXPECT_EQ(GUI_GetFontStyleCode(-1), 0);
    EXPECT_GT(GUI_GetLineHeight(FONT_APP), 0);
    EXPECT_GT(GUI_GetAverageCharWidth(), 0);
    EXPECT_GE(GUI_GetStrokeWidth(GUI_GetFont(FONT_APP)), 1);
}

class FontPersistenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no font is saved when the
        // settings are not ready.
        ASSERT_TRUE(m_Settings.IsReady());
        GUI_ResetAppearance();
    }
    void TearDown() override
    {
        GUI_ResetAppearance();
        // QApplication keeps its font after the test, so the base font is put back for the tests
        // that follow. The false keeps this out of the saved fonts.
        GUI_SetFont(FONT_APP, GUI_GetBaseFont(), false);
    }

    // Only asks for the family; Qt may substitute another one. Tests that compare stored text
    // therefore take the family from QFontInfo.
    static QFont Sans(int size, QFont::Weight weight = QFont::Normal)
    {
        QFont font(QStringLiteral("DejaVu Sans"), size, weight);
        return font;
    }
    static QString Stored(const char *key)
    {
        return CRegistry().GetValue(QLatin1String(kFontsGroup) + QLatin1String(key)).toString();
    }
    static bool IsStored(const char *key)
    {
        return CRegistry().Contains(QLatin1String(kFontsGroup) + QLatin1String(key));
    }

    // Built before SetUp and destroyed after TearDown, so it is alive during both resets.
    CTempSettings m_Settings;
};

TEST_F(FontPersistenceTest, DefaultsChainThroughTheMonoSpacedFont)
{
    const QFont mono(QStringLiteral("DejaVu Sans Mono"), 13);
    GUI_SetFont(FONT_APP_MONO, mono, false);
    EXPECT_FALSE(GUI_FontsDiffer(GUI_GetFont(FONT_ITEM_VALUE), mono));
    EXPECT_FALSE(GUI_FontsDiffer(GUI_GetFont(FONT_LINE_NUMBERS), mono)); // through FONT_SRC_CODE
    EXPECT_FALSE(GUI_IsFontModified(FONT_ITEM_VALUE));
    // With the override gone, the item value's default is derived from the application font
    // through GUI_MakeMonoFont.
    GUI_ResetFont(FONT_APP_MONO, false);
    EXPECT_TRUE(GUI_FontsDiffer(GUI_GetFont(FONT_ITEM_VALUE), mono));
    EXPECT_FALSE(GUI_FontsDiffer(GUI_GetFont(FONT_ITEM_VALUE), GUI_MakeMonoFont(GUI_GetFont(FONT_APP))));
    EXPECT_TRUE(GUI_IsMonoFamily(QFont(QStringLiteral("dejavu sans mono"))));
}

TEST_F(FontPersistenceTest, SettingTheAppFontToItsDefaultRemovesTheOverrideButInstallsIt)
{
    GUI_SetFont(FONT_APP, Sans(14), true);
    EXPECT_TRUE(GUI_IsFontModified(FONT_APP));
    QFont same = GUI_GetDefaultFont(FONT_APP);
    // Saving a font equal to the default must not store a copy of it: the override and its saved
    // state both go away.
    GUI_SetFont(FONT_APP, same, true);
    EXPECT_FALSE(GUI_IsFontModified(FONT_APP));
    EXPECT_FALSE(GUI_IsFontSaved(FONT_APP));
    // The 14-point font was installed before, so removing the override alone would leave it in
    // QApplication.
    EXPECT_EQ(QApplication::font().pointSize(), same.pointSize());
}

TEST_F(FontPersistenceTest, SavingWritesSavedFontsAndNeverTheOnesOfThisRunOnly)
{
    GUI_SetFont(FONT_CONSOLE, Sans(11, QFont::Bold), true);
    GUI_SetFont(FONT_SRC_CODE, Sans(15), false); // this run only
    GUI_SetFont(FONT_ITEM_NAME, Sans(12), true); // saved, then changed for this run
    GUI_SetFont(FONT_ITEM_NAME, Sans(16), false);
    GUI_SetFont(FONT_TABLE_HEADER, Sans(13), true); // saved, then back to the default for this run
    GUI_SetFont(FONT_TABLE_HEADER, GUI_GetDefaultFont(FONT_TABLE_HEADER), false);
    GUI_SaveAppearance();

    const QString family = QFontInfo(Sans(11)).family();
    EXPECT_EQ(Stored("FONT_CONSOLE"), family + QStringLiteral(",  11pt,  Bold"));
    EXPECT_FALSE(IsStored("FONT_SRC_CODE"));
    // The saved 12 points are written, although the font in use has 16.
    EXPECT_EQ(Stored("FONT_ITEM_NAME"), family + QStringLiteral(",  12pt,  Normal"));
    EXPECT_EQ(Stored("FONT_TABLE_HEADER"), family + QStringLiteral(",  13pt,  Normal"));
}

TEST_F(FontPersistenceTest, LoadingTakesWellFormedDescriptionsOnly)
{
    CRegistry registry;
    registry.SetValue(QLatin1String(kFontsGroup) + QStringLiteral("FONT_CONSOLE"),
                      QStringLiteral("DejaVu Sans,  11pt,  Bold"));
    // Two malformed values: this one has a size out of range, the next lacks size and style. Both
    // fonts must stay unsaved, and the second is checked to be at its default.
    registry.SetValue(QLatin1String(kFontsGroup) + QStringLiteral("FONT_SRC_CODE"),
                      QStringLiteral("DejaVu Sans,  0pt,  Bold"));
    registry.SetValue(QLatin1String(kFontsGroup) + QStringLiteral("FONT_ITEM_NAME"),
                      QStringLiteral("DejaVu Sans"));
    GUI_LoadAppearance();
    EXPECT_TRUE(GUI_IsFontSaved(FONT_CONSOLE));
    EXPECT_EQ(GUI_GetFont(FONT_CONSOLE).pointSize(), 11);
    EXPECT_EQ(GUI_GetFont(FONT_CONSOLE, true).weight(), QFont::Bold);
    EXPECT_FALSE(GUI_IsFontSaved(FONT_SRC_CODE));
    EXPECT_FALSE(GUI_IsFontSaved(FONT_ITEM_NAME));
    EXPECT_FALSE(GUI_FontsDiffer(GUI_GetFont(FONT_ITEM_NAME), GUI_GetDefaultFont(FONT_ITEM_NAME)));
}

TEST_F(FontPersistenceTest, DescriptionOfTheFontInUse)
{
    GUI_SetFont(FONT_CONSOLE, Sans(10, QFont::Bold), false);
    const QString family = QFontInfo(Sans(10)).family();
    EXPECT_EQ(GUI_GetFontDescription(FONT_CONSOLE), family + QStringLiteral(",  10pt,  Bold"));
    bool ok = false;
    // Reading the description back must give an equal font, so what formatting writes, parsing has
    // to accept.
    const QFont back = GUI_ParseFontDescription(GUI_GetFontDescription(FONT_CONSOLE), &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(GUI_FontsDiffer(back, GUI_GetFont(FONT_CONSOLE)));
}

} // namespace
