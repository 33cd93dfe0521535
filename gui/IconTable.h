#pragma once

#include <QIcon>
#include <QString>

// The icons of the form and the windows. Every image name the program uses (a file name of
// its own set, such as "arrow-step-over.png") maps here, in one table, to an icon of the
// Breeze theme, which the system provides as a Qt resource file; where Breeze has nothing that
// fits, or its resource file is missing, the program's own images serve (a file of its
// resources or one drawn here). Breeze or Breeze Dark follows the palette, so that the icons
// stay legible on light and dark windows. GUI thread only.

// One row of the table.
struct ICON_TABLE_ENTRY
{
    const char *FileName;  // the name the program asks for
    const char *ThemeName; // the Breeze icon; null: the program's own image
    int Drawn;             // ICON_DRAWN_KINDS: the image drawn when no file serves
};

enum ICON_DRAWN_KINDS : int
{
    ICON_DRAWN_NONE = 0,         // the program's own file only
    ICON_DRAWN_BREAKPOINT,       // red dot
    ICON_DRAWN_BREAKPOINT_ADD,   // red dot with a plus
    ICON_DRAWN_BREAKPOINT_CLEAR, // red dot struck through
    ICON_DRAWN_WATCHPOINT_ADD,   // blue diamond with a plus
    ICON_DRAWN_WATCHPOINT_CLEAR, // blue diamond struck through
    ICON_DRAWN_TRACEPOINT_ADD,   // green dot with a plus
    ICON_DRAWN_TRACEPOINT_CLEAR, // green dot struck through
    ICON_DRAWN_LETTER,           // a rounded square with the name's first letter
    ICON_DRAWN_BREAKPOINT_OFF,   // grey dot: a disabled or unset mark
    ICON_DRAWN_WATCHPOINT,       // blue diamond
    ICON_DRAWN_TRACEPOINT,       // green dot
    ICON_DRAWN_POINTER,          // yellow arrow pointing right: where a window's pointer stands
    ICON_DRAWN_ARROW,            // dark grey chevron pointing right, for light rows
    ICON_DRAWN_ARROW_BRIGHT,     // light grey chevron pointing right, for dark rows
    ICON_DRAWN_ITEM_SIZE,        // grey badge with the item size the name ends in (1 without a number)
    ICON_DRAWN_ACCESS_WIDTH,     // blue badge with the access width the name gives (A for automatic)
};

// Outcomes of IconTable_RegisterTheme.
enum ICON_THEME_STATES : int
{
    ICON_THEME_REGISTERED = 0,
    ICON_THEME_MISSING = -1, // logged once; the program's own images serve
};

// Where the system keeps the two resource files.
#define ICON_THEME_LIGHT_RCC "/usr/share/icons/breeze/breeze-icons.rcc"
#define ICON_THEME_DARK_RCC "/usr/share/icons/breeze-dark/breeze-icons-dark.rcc"

// Registers both resource files (once; a later call answers the first outcome) and selects
// the variant for the application's palette. `lightPath` and `darkPath` replace the system's
// files (tests). Needs the application object.
int IconTable_RegisterTheme(const QString &lightPath = QStringLiteral(ICON_THEME_LIGHT_RCC),
                            const QString &darkPath = QStringLiteral(ICON_THEME_DARK_RCC));
// Whether the Breeze icons serve.
bool IconTable_IsThemeAvailable();
// Chooses Breeze Dark for a dark palette (its text colour light), else Breeze.
void IconTable_FollowPalette();
// The table, and the row of a name (null when the name has none).
const ICON_TABLE_ENTRY *IconTable_GetEntries(int *count);
const ICON_TABLE_ENTRY *IconTable_Find(const QString &fileName);
// The Breeze icon of a name; null when the name has none or the theme is missing.
QIcon IconTable_GetThemeIcon(const QString &fileName);
// The image drawn for a name's row; null for a name without a drawn image.
QPixmap IconTable_DrawImage(const QString &fileName);
