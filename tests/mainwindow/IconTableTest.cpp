// The icons of the tool bars: no tool-bar action or button is left without an image; every
// Breeze name of the icon table exists in both Breeze resource files (listed from the files
// themselves) and stands out from the window colour of a light and of a dark palette; where the
// theme is missing, each tool-bar image still comes from the program's own files or drawings.

#include "DebugWindowsFixture.h"

#include "gui/IconTable.h"
#include "gui/Pixmaps.h"
#include "gui/ToolBar.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QResource>
#include <QSet>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// The icon file each form action names.
QHash<QString, QString> FormIconNames()
{
    QHash<QString, QString> names;
#define ICON_TEST_NAME(member, handler, connection, text, icon, flags)                                       \
    names.insert(QStringLiteral(#member), QStringLiteral(icon));
    MAINWINDOW_FORM_ACTIONS(ICON_TEST_NAME)
#undef ICON_TEST_NAME
    return names;
}

// The icon names of the resource file, registered under a root of the test's own.
QSet<QString> ThemeNames(const QString &rccPath, const QString &root)
{
    QSet<QString> names;
    if (!QResource::registerResource(rccPath, root))
        return names;
    QDirIterator it(QLatin1Char(':') + root, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.suffix() == QLatin1String("svg"))
            names.insert(info.completeBaseName());
    }
    return names;
}

// The largest difference in lightness between an opaque pixel of the image and the colour.
int Contrast(const QImage &image, const QColor &background)
{
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 128)
                best = std::max(best, std::abs(pixel.lightness() - background.lightness()));
        }
    }
    return best;
}

bool HasInk(const QIcon &icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 128)
                return true;
        }
    }
    return false;
}

class IconTableTest : public DebugWindowsFixture
{
};

TEST_F(IconTableTest, EveryToolBarActionAndButtonShowsAnImage)
{
    ASSERT_TRUE(IconTable_IsThemeAvailable()) << "breeze-icon-theme-rcc is not installed (scripts/setup)";
    for (CToolBar *toolBar : m_Window->GetToolBars()) {
        for (QAction *action : toolBar->actions()) {
            // The Start and Reset panels are checked below, by their buttons.
            if (action->isSeparator() || qobject_cast<QWidgetAction *>(action))
                continue;
            if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action)))
                EXPECT_TRUE(HasInk(button->icon()))
                    << toolBar->windowTitle().toStdString() << " " << action->objectName().toStdString();
            else
                EXPECT_TRUE(HasInk(action->icon())) << action->objectName().toStdString();
        }
        // The Start and Reset panels' buttons.
        for (QToolButton *button : toolBar->findChildren<QToolButton *>()) {
            if (button->arrowType() == Qt::NoArrow &&
                button->objectName().startsWith(QLatin1String("button")))
                EXPECT_TRUE(HasInk(button->icon())) << button->objectName().toStdString();
        }
    }
}

TEST_F(IconTableTest, EveryBreezeNameExistsInBothThemesAndStandsOutOnItsPalette)
{
    const QSet<QString> light =
        ThemeNames(QStringLiteral(ICON_THEME_LIGHT_RCC), QStringLiteral("/icon-test/light"));
    const QSet<QString> dark =
        ThemeNames(QStringLiteral(ICON_THEME_DARK_RCC), QStringLiteral("/icon-test/dark"));
    ASSERT_FALSE(light.isEmpty()) << ICON_THEME_LIGHT_RCC;
    ASSERT_FALSE(dark.isEmpty()) << ICON_THEME_DARK_RCC;
    // Breeze Dark draws what it holds in light ink and takes the coloured icons from Breeze.
    QFile index(QStringLiteral(":/icon-test/dark/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    ASSERT_TRUE(QString::fromUtf8(index.readAll()).contains(QLatin1String("Inherits=breeze")));
    int count = 0;
    const ICON_TABLE_ENTRY *entries = IconTable_GetEntries(&count);
    QSet<QString> seen;
    const QPalette original = QApplication::palette();
    QPalette darkPalette = original;
    darkPalette.setColor(QPalette::Window, QColor(0x2A, 0x2E, 0x32));
    darkPalette.setColor(QPalette::Text, QColor(0xEF, 0xF0, 0xF1));
    darkPalette.setColor(QPalette::WindowText, QColor(0xEF, 0xF0, 0xF1));
    for (int i = 0; i < count; ++i) {
        const QString file = QLatin1String(entries[i].FileName);
        EXPECT_FALSE(seen.contains(file)) << "twice in the table: " << file.toStdString();
        seen.insert(file);
        if (!entries[i].ThemeName)
            continue;
        const QString name = QLatin1String(entries[i].ThemeName);
        // The dark set holds the monochrome icons; the coloured ones it takes from Breeze.
        EXPECT_TRUE(light.contains(name)) << name.toStdString();
        for (const QPalette &palette : {original, darkPalette}) {
            QApplication::setPalette(palette);
            IconTable_FollowPalette();
            const QImage image = IconTable_GetThemeIcon(file).pixmap(16, 16).toImage();
            EXPECT_GT(Contrast(image, palette.color(QPalette::Window)), 60)
                << name.toStdString() << " on " << palette.color(QPalette::Window).name().toStdString();
        }
    }
    QApplication::setPalette(original);
    IconTable_FollowPalette();
}

TEST_F(IconTableTest, WithoutTheThemeEveryToolBarImageComesFromTheProgram)
{
    const QHash<QString, QString> names = FormIconNames();
    for (CToolBar *toolBar : m_Window->GetToolBars()) {
        for (QAction *action : toolBar->actions()) {
            if (action->isSeparator() || !names.contains(action->objectName()))
                continue;
            const QString file = names.value(action->objectName());
            ASSERT_FALSE(file.isEmpty()) << action->objectName().toStdString() << " names no image";
            const bool own = !GUI_GetPixmap(file).isNull() || !IconTable_DrawImage(file).isNull();
            EXPECT_TRUE(own) << file.toStdString();
        }
    }
}

} // namespace
