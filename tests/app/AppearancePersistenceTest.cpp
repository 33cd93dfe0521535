#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

const char *const kPcColorKey = "AppData/Preferences/Colors/COLOR_PC_ACTIVE";
const char *const kMatchColorKey = "AppData/Preferences/Colors/COLOR_MATCH_HIGHLIGHT";
const char *const kConsoleFontKey = "AppData/Preferences/Fonts/FONT_CONSOLE";
const char *const kSourceFontKey = "AppData/Preferences/Fonts/FONT_SRC_CODE";

class AppearancePersistenceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Home.IsValid()); }

    // Runs telvo with appearance changes made right after it loaded the saved ones.
    void RunWithChanges(const QString &changes)
    {
        const CProgramHome::RESULT run = m_Home.Run(QStringLiteral(TELVO_EXECUTABLE), {},
                                                    {{QStringLiteral("TELVO_TEST_APPEARANCE"), changes}});
        ASSERT_TRUE(run.Finished);
        ASSERT_EQ(run.ExitCode, 0);
    }
    QVariant Stored(const char *key) const
    {
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        return settings.value(QLatin1String(key));
    }

    CProgramHome m_Home;
};

TEST_F(AppearancePersistenceTest, SavedChoicesSurviveRunsAndChangesOfOneRunAreNotWritten)
{
    const QString savedFont = QStringLiteral("DejaVu Sans Mono,  11pt,  Bold");
    // A saved colour and font are written at quit.
    RunWithChanges(QStringLiteral("+COLOR_PC_ACTIVE=#123456;+FONT_CONSOLE=") + savedFont);
    EXPECT_EQ(Stored(kPcColorKey).toString(), QStringLiteral("#123456"));
    EXPECT_EQ(Stored(kConsoleFontKey).toString(), savedFont);

    // Changes for one run only: one back to the default, others new; nothing of them is
    // written and the saved values stay.
    RunWithChanges(
        QStringLiteral("COLOR_PC_ACTIVE=#77ff6d;COLOR_MATCH_HIGHLIGHT=#abcdef;"
                       "FONT_CONSOLE=DejaVu Sans,  9pt,  Normal;FONT_SRC_CODE=DejaVu Sans,  15pt,  Normal"));
    EXPECT_EQ(Stored(kPcColorKey).toString(), QStringLiteral("#123456"));
    EXPECT_FALSE(Stored(kMatchColorKey).isValid());
    EXPECT_EQ(Stored(kConsoleFontKey).toString(), savedFont);
    EXPECT_FALSE(Stored(kSourceFontKey).isValid());

    // Had a run not read them back, it would have removed them as defaults at its quit.
    RunWithChanges(QString());
    EXPECT_EQ(Stored(kPcColorKey).toString(), QStringLiteral("#123456"));
    EXPECT_EQ(Stored(kConsoleFontKey).toString(), savedFont);
}

} // namespace
