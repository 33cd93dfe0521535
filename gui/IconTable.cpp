/*
 * Turns the program's image file names into icons, either taken from the Breeze theme or painted
 * here as 16-pixel pictures. IconTable_RegisterTheme mounts the theme's resource files and keeps
 * the outcome in themeState, which decides whether theme lookups answer at all, so it has to run
 * before IconTable_GetThemeIcon can return anything but a null icon. Theme lookup and painting
 * both start from IconTable_Find and the same constant table, but IconTable_DrawImage does not
 * depend on the theme. Nothing here watches the palette, so IconTable_FollowPalette has to be
 * called again after the palette changes.
 */
#include "gui/IconTable.h"

#include "foundation/Log.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegularExpression>
#include <QResource>

namespace {

// Where the resource files appear; the folder names are the themes' names.
const char *const THEME_ROOT = "/icons";
// Also the fallback theme: without this set the theme counts as missing, while the dark set is
// optional.
const char *const THEME_LIGHT = "breeze";
// This name is spelled out a second time in the index.theme path in IconTable_FollowPalette; the
// two have to change together.
const char *const THEME_DARK = "breeze-dark";
const int DARK_TEXT_LIGHTNESS = 100; // a text colour this light means a dark palette
// The shapes below use fixed coordinates for a 16 by 16 canvas. Another value here would change
// the canvas and the text area but leave the shapes as they are.
const int DRAWN_SIZE = 16;

// Names are unique. A row with a Breeze icon draws a letter badge when the theme is missing,
// so that no tool button is left without an image.
const ICON_TABLE_ENTRY ENTRIES[] = {
    {"documents-stack-new.png", "document-new", ICON_DRAWN_LETTER},
    {"folder-open-document-text.png", "document-open", ICON_DRAWN_LETTER},
    {"disks-black.png", "document-save-all", ICON_DRAWN_LETTER},
    {"disk-black.png", "document-save", ICON_DRAWN_LETTER},
    {"document--pencil.png", "document-edit", ICON_DRAWN_LETTER},
    {"wand.png", "tools-wizard", ICON_DRAWN_LETTER},
    {"door-open-out.png", "application-exit", ICON_DRAWN_LETTER},
    {"window-breakpoints.png", nullptr, ICON_DRAWN_BREAKPOINT},
    {"window-call-stack.png", "view-list-tree", ICON_DRAWN_LETTER},
    {"window-disassembly.png", "code-context", ICON_DRAWN_LETTER},
    {"window-global-data.png", "code-variable", ICON_DRAWN_LETTER},
    {"window-local-data.png", "code-typedef", ICON_DRAWN_LETTER},
    {"window-memory.png", "dialog-memory", ICON_DRAWN_LETTER},
    {"window-registers.png", "cpu", ICON_DRAWN_LETTER},
    {"window-terminal.png", "utilities-terminal", ICON_DRAWN_LETTER},
    {"window-watched-data.png", "visibility", ICON_DRAWN_LETTER},
    {"window-code-profile.png", "chronometer", ICON_DRAWN_LETTER},
    {"window-symbol-trace.png", "office-chart-line", ICON_DRAWN_LETTER},
    {"window-instruction-trace.png", "view-list-text", ICON_DRAWN_LETTER},
    {"window-power-graph.png", "utilities-energy-monitor", ICON_DRAWN_LETTER},
    {"window-timeline.png", "view-calendar-timeline", ICON_DRAWN_LETTER},
    {"window-os.png", "preferences-system", ICON_DRAWN_LETTER},
    {"window-call-graph.png", "distribute-graph-directed", ICON_DRAWN_LETTER},
    {"window-find-results.png", "edit-find", ICON_DRAWN_LETTER},
    {"window-functions.png", "code-function", ICON_DRAWN_LETTER},
    {"window-memory-usage.png", "office-chart-pie", ICON_DRAWN_LETTER},
    {"window-source-files.png", "document-multiple", ICON_DRAWN_LETTER},
    {"window-console.png", "dialog-scripts", ICON_DRAWN_LETTER},
    {"window-webcontrol.png", "internet-web-browser", ICON_DRAWN_LETTER},
    {"control-power-green.png", "debug-run", ICON_DRAWN_LETTER},
    {"control-power-red.png", "system-shutdown", ICON_DRAWN_LETTER},
    {"control.png", "media-playback-start", ICON_DRAWN_LETTER},
    {"control-pause.png", "media-playback-pause", ICON_DRAWN_LETTER},
    {"control-green.png", "media-playback-start", ICON_DRAWN_LETTER},
    {"control-cursor-green.png", "debug-execute-to-cursor", ICON_DRAWN_LETTER},
    {"arrow-step-over.png", "debug-step-over", ICON_DRAWN_LETTER},
    {"arrow-step.png", "debug-step-into", ICON_DRAWN_LETTER},
    {"arrow-step-out.png", "debug-step-out", ICON_DRAWN_LETTER},
    {"arrow-stop-180.png", "system-reboot", ICON_DRAWN_LETTER},
    {"reset.png", "view-refresh", ICON_DRAWN_LETTER},
    {"reset-program.png", "system-reboot", ICON_DRAWN_LETTER},
    {"folder-horizontal-open.png", "folder-open", ICON_DRAWN_LETTER},
    {"plug-connect.png", "network-connect", ICON_DRAWN_LETTER},
    {"signal.png", "office-chart-area", ICON_DRAWN_LETTER},
    {"application-terminal.png", "utilities-terminal", ICON_DRAWN_LETTER},
    {"user-medium.png", "configure", ICON_DRAWN_LETTER},
    {"edit-mathematics.png", "accessories-calculator", ICON_DRAWN_LETTER},
    {"edit-mathematics-white.png", "accessories-calculator", ICON_DRAWN_LETTER},
    {"address-book-open.png", "help-contents", ICON_DRAWN_LETTER},
    {"quill-help.png", "help-hint", ICON_DRAWN_LETTER},
    {"magnifier-medium-left.png", "help-about", ICON_DRAWN_LETTER},
    {"bug_blue.png", "debug-run", ICON_DRAWN_LETTER},
    {"applications.png", "view-app-grid-symbolic", ICON_DRAWN_LETTER},
    {"drive-download.png", "document-import", ICON_DRAWN_LETTER},
    {"eye--plus.png", "list-add", ICON_DRAWN_LETTER},
    {"eye--minus.png", "list-remove", ICON_DRAWN_LETTER},
    {"eye-lightning.png", "visibility", ICON_DRAWN_LETTER},
    {"compile.png", "run-build", ICON_DRAWN_LETTER},
    {"go-back.png", "go-previous", ICON_DRAWN_LETTER},
    {"go-to.png", "go-jump", ICON_DRAWN_LETTER},
    {"goto-declaration.png", "go-jump-declaration", ICON_DRAWN_LETTER},
    {"goto-definition.png", "go-jump-definition", ICON_DRAWN_LETTER},
    {"document-reload.png", "view-refresh", ICON_DRAWN_LETTER},
    {"folder-search.png", "edit-find", ICON_DRAWN_LETTER},
    {"edit-font.png", "preferences-desktop-font", ICON_DRAWN_LETTER},
    {"table-insert-row.png", "insert-table-row", ICON_DRAWN_LETTER},
    {"table-delete-row.png", "edit-table-delete-row", ICON_DRAWN_LETTER},
    {"cross-small.png", "edit-delete", ICON_DRAWN_LETTER},
    {"cross-script.png", "edit-delete", ICON_DRAWN_LETTER},
    {"Copy.png", "edit-copy", ICON_DRAWN_LETTER},
    {"arrow-cursor.png", "debug-execute-to-cursor", ICON_DRAWN_LETTER},
    {"arrow-curve.png", "go-jump", ICON_DRAWN_LETTER},
    {"set-next-statement.png", "go-jump", ICON_DRAWN_LETTER},
    {"arrow-up-blue.png", "arrow-up", ICON_DRAWN_LETTER},
    {"arrow-down-blue.png", "arrow-down", ICON_DRAWN_LETTER},
    {"arrow-stop-0.png", "system-reboot", ICON_DRAWN_LETTER},
    {"notification-counter.png", nullptr, ICON_DRAWN_ITEM_SIZE},
    {"notification-counter-02.png", nullptr, ICON_DRAWN_ITEM_SIZE},
    {"notification-counter-04.png", nullptr, ICON_DRAWN_ITEM_SIZE},
    {"notification-counter-08.png", nullptr, ICON_DRAWN_ITEM_SIZE},
    {"notification-counter-blue.png", nullptr, ICON_DRAWN_ACCESS_WIDTH},
    {"notification-counter-02-blue.png", nullptr, ICON_DRAWN_ACCESS_WIDTH},
    {"notification-counter-04-blue.png", nullptr, ICON_DRAWN_ACCESS_WIDTH},
    {"notification-counter-08-blue.png", nullptr, ICON_DRAWN_ACCESS_WIDTH},
    {"notification-counter-0-blue.png", nullptr, ICON_DRAWN_ACCESS_WIDTH},
    {"document-attribute-c.png", "text-x-csrc", ICON_DRAWN_LETTER},
    {"broom.png", "edit-clear-all", ICON_DRAWN_LETTER},
    {"control-000-small.png", "go-next", ICON_DRAWN_ARROW},
    {"control-000-small-bright.png", "go-next", ICON_DRAWN_ARROW_BRIGHT},
    {"brackets.png", "code-block", ICON_DRAWN_LETTER},
    {"document-block.png", "code-block", ICON_DRAWN_LETTER},
    {"clock-select.png", "chronometer", ICON_DRAWN_LETTER},
    {"cpu2.png", "cpu", ICON_DRAWN_LETTER},
    {"memory.png", "dialog-memory", ICON_DRAWN_LETTER},
    {"memory2.png", "dialog-memory", ICON_DRAWN_LETTER},
    {"document-binary.png", "application-octet-stream", ICON_DRAWN_LETTER},
    {"document-node.png", "view-list-tree", ICON_DRAWN_LETTER},
    {"document-regions.png", "document-properties", ICON_DRAWN_LETTER},
    {"document-search-result.png", "edit-find", ICON_DRAWN_LETTER},
    {"drive-upload.png", "document-export", ICON_DRAWN_LETTER},
    {"inbox-upload.png", "document-import", ICON_DRAWN_LETTER},
    {"edit-rule.png", "measure", ICON_DRAWN_LETTER},
    {"document-search-text.png", "edit-find", ICON_DRAWN_LETTER},
    {"document-search-func.png", "quickopen-function", ICON_DRAWN_LETTER},
    {"document-search-symbol.png", "code-variable", ICON_DRAWN_LETTER},
    {"document-search-file.png", "quickopen-file", ICON_DRAWN_LETTER},
    {"match-case.png", "format-text-capitalize", ICON_DRAWN_LETTER},
    {"match-word.png", "text-field", ICON_DRAWN_LETTER},
    {"match-regexp.png", "code-context", ICON_DRAWN_LETTER},
    {"match-inline-disassembly.png", "format-text-code", ICON_DRAWN_LETTER},
    {"rows.png", "view-list-details", ICON_DRAWN_LETTER},
    {"arrow-left.png", "arrow-left", ICON_DRAWN_LETTER},
    {"arrow-right.png", "arrow-right", ICON_DRAWN_LETTER},
    {"toggle.png", "arrow-down", ICON_DRAWN_LETTER},
    {"toggle-expand.png", "arrow-right", ICON_DRAWN_LETTER},
    {"edit-vertical-alignment-bright.png", "format-align-vertical-center", ICON_DRAWN_LETTER},
    {"exclamation-small.png", "dialog-warning", ICON_DRAWN_LETTER},
    {"eye.png", "visibility", ICON_DRAWN_LETTER},
    {"flag-small.png", "flag", ICON_DRAWN_LETTER},
    {"folder-open-table.png", "folder-open", ICON_DRAWN_LETTER},
    {"folder-small-horizontal.png", "folder", ICON_DRAWN_LETTER},
    {"function.png", "code-function", ICON_DRAWN_LETTER},
    {"function-single.png", "code-function", ICON_DRAWN_LETTER},
    {"function-single-bright.png", "code-function", ICON_DRAWN_LETTER},
    {"funnel-small.png", "view-filter", ICON_DRAWN_LETTER},
    {"magnifier-32.png", "help-about", ICON_DRAWN_LETTER},
    {"paint-tube.png", "color-fill", ICON_DRAWN_LETTER},
    {"play-12.png", "media-playback-start", ICON_DRAWN_LETTER},
    {"stop-12.png", "media-playback-stop", ICON_DRAWN_LETTER},
    {"script--pencil.png", "document-edit", ICON_DRAWN_LETTER},
    {"script--plus.png", "list-add", ICON_DRAWN_LETTER},
    {"script--reload.png", "view-refresh", ICON_DRAWN_LETTER},
    // Breakpoints: Breeze has no marks of this kind.
    {"breakpoint-add.png", nullptr, ICON_DRAWN_BREAKPOINT_ADD},
    {"breakpoint_clearbroom.png", nullptr, ICON_DRAWN_BREAKPOINT_CLEAR},
    {"watchpoint-add.png", nullptr, ICON_DRAWN_WATCHPOINT_ADD},
    {"watchpoint_clearbroom.png", nullptr, ICON_DRAWN_WATCHPOINT_CLEAR},
    {"tracepoint-16-plus.png", nullptr, ICON_DRAWN_TRACEPOINT_ADD},
    {"tracepoint_clearbroom.png", nullptr, ICON_DRAWN_TRACEPOINT_CLEAR},
    {"breakpoint-11.png", nullptr, ICON_DRAWN_BREAKPOINT},
    {"breakpoint-17.png", nullptr, ICON_DRAWN_BREAKPOINT},
    {"breakpoint-edit.png", nullptr, ICON_DRAWN_BREAKPOINT},
    {"breakpoint-clear-11.png", nullptr, ICON_DRAWN_BREAKPOINT_CLEAR},
    {"breakpoint-clear-16.png", nullptr, ICON_DRAWN_BREAKPOINT_CLEAR},
    {"breakpoint-small-clear.png", nullptr, ICON_DRAWN_BREAKPOINT_CLEAR},
    {"breakpoint-disabled-17.png", nullptr, ICON_DRAWN_BREAKPOINT_OFF},
    {"grey-dot-17.png", nullptr, ICON_DRAWN_BREAKPOINT_OFF},
    {"tracepoint-disabled-12.png", nullptr, ICON_DRAWN_BREAKPOINT_OFF},
    {"tracepoint-disabled-16.png", nullptr, ICON_DRAWN_BREAKPOINT_OFF},
    {"watchpoint-small.png", nullptr, ICON_DRAWN_WATCHPOINT},
    {"wp-edit.png", nullptr, ICON_DRAWN_WATCHPOINT},
    {"tracepoint-12.png", nullptr, ICON_DRAWN_TRACEPOINT},
    {"tracepoint-12-start.png", nullptr, ICON_DRAWN_TRACEPOINT},
    {"tracepoint-12-stop.png", nullptr, ICON_DRAWN_TRACEPOINT},
    {"tracepoint-16.png", nullptr, ICON_DRAWN_TRACEPOINT},
    {"tracepoint-17.png", nullptr, ICON_DRAWN_TRACEPOINT},
    // A window's "show where the pointer is" command: Breeze has no pointer mark.
    {"show-pointer-src.png", nullptr, ICON_DRAWN_POINTER},
    {"show-pointer-dasm.png", nullptr, ICON_DRAWN_POINTER},
    {"show-pointer-data.png", nullptr, ICON_DRAWN_POINTER},
};

// 1 cannot clash with an outcome, since those are 0 and -1. The value changes once, in
// IconTable_RegisterTheme, and then stays for the life of the process.
int themeState = 1; // 1: not registered yet; else an ICON_THEME_STATES value

// Picks the fill by family, so that the plain, add and clear variants of a mark share one colour.
// IconTable_DrawImage derives the outline from the same colour.
QColor MarkColor(int kind)
{
    switch (kind) {
    case ICON_DRAWN_WATCHPOINT:
    case ICON_DRAWN_WATCHPOINT_ADD:
    case ICON_DRAWN_WATCHPOINT_CLEAR:
        return QColor(0x2A, 0x7F, 0xD4);
    case ICON_DRAWN_TRACEPOINT:
    case ICON_DRAWN_TRACEPOINT_ADD:
    case ICON_DRAWN_TRACEPOINT_CLEAR:
        // Light enough to stand out from a dark window, dark enough for a light one.
        return QColor(0x3B, 0xB0, 0x54);
    // A switched-off mark gives up its family's colour: the table uses this kind for disabled
    // breakpoints and disabled tracepoints alike.
    case ICON_DRAWN_BREAKPOINT_OFF:
        return QColor(0x9A, 0x9A, 0x9A);
    // Serves the three red breakpoint kinds, and would also catch a kind added to the enum without
    // a case here.
    default:
        return QColor(0xD7, 0x26, 0x26);
    }
}

} // namespace

// Mounts each file that exists under its own folder of the resource tree, then points Qt's icon
// lookup at their common parent. Only the light file decides the outcome; a missing dark file
// costs a warning.
int IconTable_RegisterTheme(const QString &lightPath, const QString &darkPath)
{
    // Any state but 1 means an earlier call has finished. Returning here keeps the files from
    // being mounted twice and the warnings from being logged again, but it also means that new
    // paths have no effect.
    if (themeState != 1)
        return themeState;
    const QString root = QLatin1String(THEME_ROOT);
    // The existence test comes first, so registerResource is not tried on a path that is not
    // there. With the root added, the file's index.theme appears as ":/icons/breeze/index.theme".
    const bool light =
        QFileInfo::exists(lightPath) &&
        QResource::registerResource(lightPath, root + QLatin1Char('/') + QLatin1String(THEME_LIGHT));
    const bool dark =
        QFileInfo::exists(darkPath) &&
        QResource::registerResource(darkPath, root + QLatin1Char('/') + QLatin1String(THEME_DARK));
    // The light set is needed even when the dark one was mounted, because it is the fallback. Qt's
    // theme settings are left untouched on this path.
    if (!light) {
        LOG_Warning(
            QStringLiteral("The Breeze icons (%1) are missing; the program's own images are shown instead.")
                .arg(lightPath));
        themeState = ICON_THEME_MISSING;
        return themeState;
    }
    if (!dark)
        LOG_Warning(
            QStringLiteral("The Breeze Dark icons (%1) are missing; dark palettes show the Breeze icons.")
                .arg(darkPath));
    // Appended to the existing search paths, so Qt's own entries keep their place. The leading ":"
    // makes it a resource path, ":/icons", whose subfolders carry the theme names.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QLatin1Char(':') + root);
    // A name that the selected theme lacks is looked up in the light set, which matters while the
    // dark theme is selected.
    QIcon::setFallbackThemeName(QLatin1String(THEME_LIGHT));
    // Has to be set before the next call, because IconTable_FollowPalette returns at once unless
    // the theme is available.
    themeState = ICON_THEME_REGISTERED;
    IconTable_FollowPalette();
    return themeState;
}

bool IconTable_IsThemeAvailable()
{
    // Also false before registration, when the state is still 1.
    return themeState == ICON_THEME_REGISTERED;
}

// Safe to repeat: it works out the theme name afresh from the current palette each time and keeps
// nothing of its own.
void IconTable_FollowPalette()
{
    if (!IconTable_IsThemeAvailable())
        return;
    // Judges the palette by its text, not its background. Lightness runs from 0 to 255: black text
    // gives 0 and selects the light theme, white text gives 255 and selects the dark one, and
    // exactly 100 already counts as dark.
    const bool darkPalette = QApplication::palette().color(QPalette::Text).lightness() >= DARK_TEXT_LIGHTNESS;
    // The result of mounting the dark file is not stored, so the resource tree is asked instead.
    // Without this test a dark palette would select a theme that has no files.
    const bool darkThemeThere = QFileInfo::exists(QLatin1String(":/icons/breeze-dark/index.theme"));
    QIcon::setThemeName(QLatin1String(darkPalette && darkThemeThere ? THEME_DARK : THEME_LIGHT));
}

// Hands out the constant table itself, so the pointer stays valid for the whole run and the caller
// must not free it.
const ICON_TABLE_ENTRY *IconTable_GetEntries(int *count)
{
    // The count is optional, but it is the only way to learn the length, as the table has no end
    // marker.
    if (count)
        *count = int(std::size(ENTRIES));
    return ENTRIES;
}

// Searches the rows from the top and returns a pointer into the constant table, not a copy.
const ICON_TABLE_ENTRY *IconTable_Find(const QString &fileName)
{
    for (const ICON_TABLE_ENTRY &entry : ENTRIES) {
        // The whole name has to match, including case and extension: "Copy.png" is found,
        // "copy.png" and "Copy" are not.
        if (fileName == QLatin1String(entry.FileName))
            return &entry;
    }
    return nullptr;
}

// A null icon is the normal answer for a caller to handle, not an error: it means that another
// image has to serve.
QIcon IconTable_GetThemeIcon(const QString &fileName)
{
    const ICON_TABLE_ENTRY *entry = IconTable_Find(fileName);
    // Three separate reasons give a null icon: the name has no row, the row has no Breeze icon
    // (the breakpoint marks, for instance), or the theme is not registered. The row is tested
    // first because the second test reads it.
    if (!entry || !entry->ThemeName || !IconTable_IsThemeAvailable())
        return QIcon();
    return QIcon::fromTheme(QLatin1String(entry->ThemeName));
}

namespace {

// A rounded badge with a short bold text: the drawn stand-in for names the theme has no picture for.
struct BADGE_COLORS
{
    QColor Border;
    QColor Fill;
    QColor Ink;
    // Height of the text in pixels, to fit the fixed badge size.
    int PixelSize;
};

// Leaves its pen, brush and font set on the painter; the callers return straight afterwards, so
// nothing is restored.
void DrawBadge(QPainter &painter, const BADGE_COLORS &colors, const QString &text)
{
    painter.setPen(colors.Border);
    painter.setBrush(colors.Fill);
    // The half-pixel corners put the one-pixel outline on pixel centres, which keeps it sharp with
    // antialiasing: the edges run along 1.5 and 14.5, inside the 16-pixel canvas.
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    QFont font = painter.font();
    // Sized in pixels rather than points, so that the screen's resolution does not make the text
    // outgrow the badge.
    font.setPixelSize(colors.PixelSize);
    font.setBold(true);
    painter.setFont(font);
    // drawText uses the pen, which still holds the border colour at this point.
    painter.setPen(colors.Ink);
    painter.drawText(QRect(0, 0, DRAWN_SIZE, DRAWN_SIZE), Qt::AlignCenter, text);
}

} // namespace

// Finds the row, clears a canvas and hands over to one branch per group of kinds. Badges, chevrons
// and the pointer arrow return from their own branch; what falls through is a dot or diamond, with
// or without a sign in the corner.
QPixmap IconTable_DrawImage(const QString &fileName)
{
    const ICON_TABLE_ENTRY *entry = IconTable_Find(fileName);
    // Both a name without a row and a row without a drawn image give a null pixmap, before any
    // painting starts.
    if (!entry || entry->Drawn == ICON_DRAWN_NONE)
        return QPixmap();
    QPixmap pixmap(DRAWN_SIZE, DRAWN_SIZE);
    // A new pixmap has undefined content, so it is cleared first; the area around the shape has to
    // stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int kind = entry->Drawn;
    if (kind == ICON_DRAWN_LETTER) {
        // A neutral badge that reads on light and dark bars alike.
        const QString name = QString::fromLatin1(entry->FileName).section(QLatin1Char('-'), -1);
        // The letter comes from the part after the last hyphen, as many names share their first
        // word: "window-memory.png" gives "memory.png" and so "M", "document--pencil.png" gives
        // "P". A name without a hyphen is used whole, so "wand.png" gives "W". A digit can come
        // out too: "arrow-stop-180.png" gives "1".
        DrawBadge(painter, {QColor(0x77, 0x77, 0x77), QColor(0xDD, 0xE3, 0xEA), QColor(0x23, 0x26, 0x29), 10},
                  name.left(1).toUpper());
        return pixmap;
    }
    if (kind == ICON_DRAWN_ITEM_SIZE || kind == ICON_DRAWN_ACCESS_WIDTH) {
        // The theme has no numbered badges: the size is the picture. "-0" is the automatic width.
        const QString file = QString::fromLatin1(entry->FileName);
        // Only digits directly after "counter-" count, so "notification-counter-blue.png" does not
        // match and keeps the default text.
        const QRegularExpressionMatch number =
            QRegularExpression(QStringLiteral("counter-(\\d+)")).match(file);
        // Going through an integer drops the leading zero: "notification-counter-02.png" captures
        // "02" and shows "2". "notification-counter-0-blue.png" captures "0" and shows "A", and a
        // name without a number shows "1".
        QString text = QStringLiteral("1");
        if (number.hasMatch())
            text = number.captured(1).toInt() == 0 ? QStringLiteral("A")
                                                   : QString::number(number.captured(1).toInt());
        // White on blue here against dark on grey below, so that an access width and an item size
        // with the same number can be told apart.
        const BADGE_COLORS access{QColor(0x1D, 0x4E, 0x89), QColor(0x3D, 0xAE, 0xE9), QColor(Qt::white), 11};
        const BADGE_COLORS size{QColor(0x55, 0x5A, 0x5F), QColor(0xDD, 0xE3, 0xEA), QColor(0x23, 0x26, 0x29),
                                11};
        DrawBadge(painter, kind == ICON_DRAWN_ACCESS_WIDTH ? access : size, text);
        return pixmap;
    }
    if (kind == ICON_DRAWN_ARROW || kind == ICON_DRAWN_ARROW_BRIGHT) {
        // An entry row's prompt: a plain chevron, not a letter, in the row's own contrast, with a
        // halo of the other tone so that it still reads when the row's colour is not the expected one.
        const QColor dark(0x45, 0x4A, 0x4F);
        const QColor light(0xE0, 0xE3, 0xE6);
        const bool forLightRows = kind == ICON_DRAWN_ARROW;
        // Upper end, tip and lower end of the chevron, symmetrical about y = 8, the middle of the
        // canvas.
        const QPointF points[] = {{5.5, 3.5}, {10.5, 8}, {5.5, 12.5}};
        // The halo goes first with a 4-pixel pen. The 2-pixel stroke over the same points then
        // leaves about one pixel of it on each side; in the reverse order the halo would cover the
        // chevron.
        painter.setPen(QPen(forLightRows ? light : dark, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(points, 3);
        painter.setPen(QPen(forLightRows ? dark : light, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(points, 3);
        return pixmap;
    }
    if (kind == ICON_DRAWN_POINTER) {
        // Dark outline on yellow: the arrow reads on light and dark bars alike.
        painter.setPen(QPen(QColor(0x5A, 0x4A, 0x00), 1));
        painter.setBrush(QColor(0xF5, 0xC8, 0x11));
        // Clockwise from the shaft's upper left corner. The shaft is 5 high (5.5 to 10.5), the
        // head 11 high (2.5 to 13.5), and the tip sits at x = 14.5 on the middle line.
        const QPointF points[] = {{1.5, 5.5},  {8.5, 5.5},  {8.5, 2.5}, {14.5, 8},
                                  {8.5, 13.5}, {8.5, 10.5}, {1.5, 10.5}};
        painter.drawPolygon(points, 7);
        return pixmap;
    }
    // What is left here are the breakpoint, watchpoint and tracepoint marks. Colour gives the
    // family, and shape sets watchpoints apart a second time.
    const QColor color = MarkColor(kind);
    // The factor 140 divides the brightness by 1.4, giving each mark an outline in a darker tone
    // of its own fill.
    painter.setPen(QPen(color.darker(140), 1));
    painter.setBrush(color);
    const bool diamond = kind == ICON_DRAWN_WATCHPOINT || kind == ICON_DRAWN_WATCHPOINT_ADD ||
                         kind == ICON_DRAWN_WATCHPOINT_CLEAR;
    // Both shapes span 1.5 to 11.5 in each direction, centred on 6.5, which leaves the lower right
    // corner for the sign.
    if (diamond) {
        const QPointF points[] = {{6.5, 1.5}, {11.5, 6.5}, {6.5, 11.5}, {1.5, 6.5}};
        painter.drawPolygon(points, 4);
    } else {
        painter.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    }
    // The plain kinds end here. A new kind that is neither listed here nor handled above would go
    // on to receive a sign, and unless it is an add kind that sign would be the cross.
    if (kind == ICON_DRAWN_BREAKPOINT || kind == ICON_DRAWN_BREAKPOINT_OFF || kind == ICON_DRAWN_WATCHPOINT ||
        kind == ICON_DRAWN_TRACEPOINT)
        return pixmap;
    const bool add = kind == ICON_DRAWN_BREAKPOINT_ADD || kind == ICON_DRAWN_WATCHPOINT_ADD ||
                     kind == ICON_DRAWN_TRACEPOINT_ADD;
    // The sign sits in the lower right corner, dark on a white disc so both palettes show it.
    painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
    painter.setBrush(Qt::white);
    // Covers 8.5 to 15.5, so its centre is (12, 12), and it overlaps the edge of the mark. It has
    // to be painted after the mark for that reason.
    painter.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    // Green goes with the plus and red with the cross, whatever the colour of the mark itself.
    painter.setPen(QPen(add ? QColor(0x1E, 0x7A, 0x1E) : QColor(0xB0, 0x10, 0x10), 1.6));
    if (add) {
        // Two strokes of length 4 that cross in the disc's centre, each reaching 2 to either side
        // of 12.
        painter.drawLine(QPointF(12, 10), QPointF(12, 14));
        painter.drawLine(QPointF(10, 12), QPointF(14, 12));
    } else {
        // The diagonals reach 1.7 to either side of 12, which keeps their ends inside the disc's
        // radius of 3.5.
        painter.drawLine(QPointF(10.3, 10.3), QPointF(13.7, 13.7));
        painter.drawLine(QPointF(13.7, 10.3), QPointF(10.3, 13.7));
    }
    return pixmap;
}
