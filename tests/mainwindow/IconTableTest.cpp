// The icons of the tool bars: no tool-bar action or button is left without an image; every
// Breeze name of the icon table exists in both Breeze resource files (listed from the files
// themselves) and stands out from the window colour of a light and of a dark palette; where the
// theme is missing, each tool-bar image still comes from the program's own files or drawings;
// every image name the program's sources ask for gives an image, with or without the theme;
// the program's own drawn marks (tool bars and a code window's margin) stand out from the
// window, view and editor colours of both palettes.

#include "DebugWindowsFixture.h"

#include "gui/IconTable.h"
#include "gui/Pixmaps.h"
#include "gui/SideBar.h"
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

// Every image name the program's sources ask for, in the form's action table, the windows'
// action rows and their direct calls (a name missing here is a name without an image).
const char *const USED_ICON_NAMES[] = {
    "Copy.png",
    "address-book-open.png",
    "application-terminal.png",
    "applications.png",
    "arrow-cursor.png",
    "arrow-curve.png",
    "arrow-down-blue.png",
    "arrow-pc-12.png",
    "arrow-pc-yellow-12.png",
    "arrow-pc-yellow.png",
    "arrow-pc.png",
    "arrow-step-out.png",
    "arrow-step-over.png",
    "arrow-step.png",
    "arrow-stop-0.png",
    "arrow-stop-180.png",
    "arrow-up-blue.png",
    "brackets.png",
    "breakpoint-11.png",
    "breakpoint-17.png",
    "breakpoint-add.png",
    "breakpoint-arrow-green.png",
    "breakpoint-arrow-yellow.png",
    "breakpoint-clear-11.png",
    "breakpoint-clear-16.png",
    "breakpoint-disabled-17.png",
    "breakpoint-edit.png",
    "breakpoint-small-clear.png",
    "breakpoint-small.png",
    "breakpoint_clearbroom.png",
    "broom.png",
    "bug_blue.png",
    "clipboard-paste-document-text.png",
    "clock-select.png",
    "compile.png",
    "control-000-small-bright.png",
    "control-000-small.png",
    "notification-counter.png",
    "notification-counter-02.png",
    "notification-counter-04.png",
    "notification-counter-08.png",
    "notification-counter-blue.png",
    "notification-counter-02-blue.png",
    "notification-counter-04-blue.png",
    "notification-counter-08-blue.png",
    "notification-counter-0-blue.png",
    "document-attribute-c.png",
    "broom.png",
    "control-cursor-green.png",
    "control-green.png",
    "control-pause.png",
    "control-power-green.png",
    "control-power-red.png",
    "control.png",
    "cpu2.png",
    "cross-script.png",
    "cross-small.png",
    "cursor-rect-sel.png",
    "disk-black.png",
    "disks-black.png",
    "document--exclamation.png",
    "document--pencil.png",
    "document-attribute-c.png",
    "document-attribute-h.png",
    "document-attribute-s.png",
    "document-binary.png",
    "document-block.png",
    "document-copy.png",
    "document-empty.png",
    "document-node.png",
    "document-pencil-32.png",
    "document-regions.png",
    "document-reload.png",
    "document-search-result.png",
    "document-text.png",
    "documents-stack-new.png",
    "door-open-out.png",
    "drive-download.png",
    "drive-upload.png",
    "edit-font.png",
    "edit-mathematics-white.png",
    "edit-mathematics.png",
    "edit-rule.png",
    "edit-vertical-alignment-bright.png",
    "edit-vertical-alignment.png",
    "exclamation-button.png",
    "exclamation-red.png",
    "exclamation-small.png",
    "exclamation.png",
    "eye--minus.png",
    "eye--plus.png",
    "eye-lightning.png",
    "eye.png",
    "flag-small.png",
    "folder-horizontal-open.png",
    "folder-open-document-text.png",
    "folder-open-table.png",
    "folder-search.png",
    "folder-small-horizontal.png",
    "function-single-bright.png",
    "function-single.png",
    "function.png",
    "funnel-small.png",
    "go-back.png",
    "go-to.png",
    "goto-declaration.png",
    "goto-definition.png",
    "grey-dot-17.png",
    "inbox-upload.png",
    "info-48.png",
    "magnifier-32.png",
    "magnifier-medium-left.png",
    "memory.png",
    "memory2.png",
    "menu-indicator-small-white.png",
    "menu-indicator-small.png",
    "morvex-logo-small.png",
    "paint-can-medium.png",
    "paint-tube.png",
    "play-12.png",
    "plug-connect.png",
    "plus-small-white.png",
    "question-48.png",
    "quill-help.png",
    "reset-program.png",
    "reset.png",
    "script--pencil.png",
    "script--plus.png",
    "script--reload.png",
    "set-next-statement.png",
    "show-pointer-dasm.png",
    "show-pointer-data.png",
    "show-pointer-src.png",
    "signal.png",
    "stop-12.png",
    "table-delete-row.png",
    "table-insert-row.png",
    "tracepoint-12-start.png",
    "tracepoint-12-stop.png",
    "tracepoint-12.png",
    "tracepoint-16-plus.png",
    "tracepoint-16.png",
    "tracepoint-17.png",
    "tracepoint-disabled-12.png",
    "tracepoint-disabled-16.png",
    "tracepoint_clearbroom.png",
    "user-medium.png",
    "wand.png",
    "warning-48.png",
    "watchpoint-add.png",
    "watchpoint-small.png",
    "watchpoint_clearbroom.png",
    "window-breakpoints.png",
    "window-call-graph.png",
    "window-call-stack.png",
    "window-code-profile.png",
    "window-console.png",
    "window-disassembly.png",
    "window-find-results.png",
    "window-functions.png",
    "window-global-data.png",
    "window-instruction-trace.png",
    "window-local-data.png",
    "window-memory-usage.png",
    "window-memory.png",
    "window-os.png",
    "window-power-graph.png",
    "window-registers.png",
    "window-source-files.png",
    "window-symbol-trace.png",
    "window-terminal.png",
    "window-timeline.png",
    "window-watched-data.png",
    "window-webcontrol.png",
    "wp-edit.png",
};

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

TEST_F(IconTableTest, EveryImageNameTheProgramUsesGivesAnImage)
{
    ASSERT_TRUE(IconTable_IsThemeAvailable()) << "breeze-icon-theme-rcc is not installed (scripts/setup)";
    for (const char *name : USED_ICON_NAMES) {
        const QString file = QLatin1String(name);
        EXPECT_TRUE(HasInk(GUI_GetIcon(file))) << name;
        // Also where the theme is missing: the program's own file or drawing.
        const bool own = !GUI_GetPixmap(file).isNull() || HasInk(QIcon(IconTable_DrawImage(file)));
        EXPECT_TRUE(own) << name;
    }
}

TEST_F(IconTableTest, TheDrawnMarksStandOutOnALightAndADarkPalette)
{
    // The window, view and editor colours of a light and of a dark palette (Breeze's own).
    const QColor backgrounds[] = {QColor(0xEF, 0xF0, 0xF1), QColor(0xFC, 0xFC, 0xFC),
                                  QColor(0x2A, 0x2E, 0x32), QColor(0x23, 0x26, 0x29),
                                  QColor(0x1B, 0x1E, 0x20)};
    int count = 0;
    const ICON_TABLE_ENTRY *entries = IconTable_GetEntries(&count);
    for (int i = 0; i < count; ++i) {
        if (entries[i].Drawn == ICON_DRAWN_NONE)
            continue;
        const QImage image = IconTable_DrawImage(QLatin1String(entries[i].FileName)).toImage();
        ASSERT_FALSE(image.isNull()) << entries[i].FileName;
        for (const QColor &background : backgrounds)
            EXPECT_GT(Contrast(image, background), 60)
                << entries[i].FileName << " on " << background.name().toStdString();
    }
    // So do the marks of a code window's margin, at the size it draws them.
    for (int kind = SIDEBAR_BP_ON; kind < SIDEBAR_ICON_KIND_COUNT; ++kind) {
        const QImage image = SideBar_GetKindIcon(kind).pixmap(17, 17).toImage();
        ASSERT_FALSE(image.isNull()) << kind;
        for (const QColor &background : backgrounds)
            EXPECT_GT(Contrast(image, background), 60)
                << "margin mark " << kind << " on " << background.name().toStdString();
    }
}

TEST_F(IconTableTest, TheMarksWithoutABreezeIconAreDrawnDistinctly)
{
    // Set, disabled, data and trace marks and the pointer arrow must not look alike.
    const char *const marks[] = {"breakpoint-17.png", "grey-dot-17.png", "watchpoint-small.png",
                                 "tracepoint-12.png", "show-pointer-src.png"};
    QSet<QByteArray> seen;
    for (const char *name : marks) {
        const QImage image = IconTable_DrawImage(QLatin1String(name)).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << name;
        seen.insert(bytes);
    }
}

} // namespace
