// Without the Breeze resource files the icons come from the program: the missing theme is
// logged once, and every name of the icon table still gives an image, from the program's own
// files or drawn. (This test binary never registers the real theme.)

#include "common/LogCapture.h"
#include "gui/IconTable.h"
#include "gui/Pixmaps.h"

#include <gtest/gtest.h>

namespace {

TEST(IconThemeMissingTest, IsLoggedOnceAndEveryNameStillHasAnImage)
{
    g_ConsoleLines.clear();
    LOG_SetConsoleSink(&CaptureConsole);
    EXPECT_EQ(IconTable_RegisterTheme(QStringLiteral("/nonexistent/breeze-icons.rcc"),
                                      QStringLiteral("/nonexistent/breeze-icons-dark.rcc")),
              ICON_THEME_MISSING);
    EXPECT_EQ(IconTable_RegisterTheme(QStringLiteral("/nonexistent/breeze-icons.rcc"),
                                      QStringLiteral("/nonexistent/breeze-icons-dark.rcc")),
              ICON_THEME_MISSING);
    LOG_SetConsoleSink(nullptr);
    int logged = 0;
    for (const CAPTURED_LINE &line : g_ConsoleLines)
        logged += QString::fromStdString(line.Text).contains(QLatin1String("Breeze icons")) ? 1 : 0;
    EXPECT_EQ(logged, 1);
    EXPECT_FALSE(IconTable_IsThemeAvailable());

    int count = 0;
    const ICON_TABLE_ENTRY *entries = IconTable_GetEntries(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const QString name = QLatin1String(entries[i].FileName);
        EXPECT_TRUE(IconTable_GetThemeIcon(name).isNull()) << name.toStdString();
        EXPECT_FALSE(GUI_GetIcon(name).pixmap(16, 16).isNull()) << name.toStdString();
    }
}

} // namespace
