/*
 * Holds the changeable colours of the GUI in memory, resolves their defaults and moves them to and
 * from the settings store. A default flows from `colorTable` through a reset into `colorsInUse`
 * and `savedColors`; loading then lays the stored texts over both through GUI_SetColor, and saving
 * compares `savedColors` with the defaults. Setting, reading, loading and saving start with
 * EnsureTables, so none of them depends on an earlier reset by the caller. The base, window, mix,
 * shade and text getters bypass these tables and take their colours from the application palette
 * through `paletteCache`.
 */
#include "gui/Colors.h"

#include "foundation/NumberParse.h"
#include "foundation/Registry.h"
#include "gui/Pixmaps.h"

#include <QApplication>
#include <QPalette>

namespace {

// The defaults; a palette code is replaced by its colour at the entry's first reset.
COLOR_INFO colorTable[GUI_COLOR_COUNT] = {
    {0, 0xFFF8FFFF, "COLOR_ASM_BACKG", "Background", "Disassembly window background color"},
    {1, 0xFFE5F1FF, "COLOR_ASM_LABEL_BACKG", "Label Background",
     "Color used for highlighting disassembly labels"},
    {2, 0xFFFFFCD6, "COLOR_CALL_SITE_ACTIVE", "Callsite Line", "Callsite highlight"},
    {3, 0xFFFFFCD6, "COLOR_CALL_SITE_INACTIVE", "Callsite Line (Inactive)",
     "Callsite highlight, inactive window"},
    {4, COLOR_PALETTE_BASE, "COLOR_CHANGE_LEVEL_1_BG", "Change Level 1 Fill Color",
     "Change Level 1 background color"},
    {5, COLOR_PALETTE_BASE, "COLOR_CHANGE_LEVEL_2_BG", "Change Level 2 Fill Color",
     "Change Level 2 background color"},
    {6, COLOR_PALETTE_BASE, "COLOR_CHANGE_LEVEL_3_BG", "Change Level 3 Fill Color",
     "Change Level 3 background color"},
    {7, 0xFFFF0000, "COLOR_CHANGE_LEVEL_1_FG", "Change Level 1 Text Color",
     "Change Level 1 foreground color"},
    {8, 0xFFAA0000, "COLOR_CHANGE_LEVEL_2_FG", "Change Level 2 Text Color",
     "Change Level 2 foreground color"},
    {9, 0xFF770000, "COLOR_CHANGE_LEVEL_3_FG", "Change Level 3 Text Color",
     "Change Level 3 foreground color"},
    {10, 0xFFE3FFC1, "COLOR_EXEC_PROFILE_GOOD_INSTR", "Execution Profile - Good Instruction",
     "Execution Profile - good instruction"},
    {11, 0xFFFFD700, "COLOR_EXEC_PROFILE_BAD_INSTR", "Execution Profile - Bad Instruction",
     "Execution Profile - bad instruction"},
    {12, COLOR_PALETTE_TEXT, "COLOR_LOGGING_INFO", "Console Text (Info)",
     "Color used for logging informative messages"},
    {13, 0xFF7F0800, "COLOR_LOGGING_WARNING", "Console Text (Warning)",
     "Color used for logging warning messages"},
    {14, 0xFFB22222, "COLOR_LOGGING_ERROR", "Console Text (Error)", "Color used for logging error messages"},
    {15, 0xFF009900, "COLOR_LOGGING_SCRIPT", "Console Text (Script)", "Color used for script event logging"},
    {16, 0xFF00008B, "COLOR_LOGGING_VORTA", "Console Text (Vorta)", "Color used for Vorta logging"},
    {17, 0xFF77FF6D, "COLOR_PC_ACTIVE", "PC Line", "Program counter highlight"},
    {18, 0xFFE3FFC1, "COLOR_PC_INACTIVE", "PC Line (Inactive)", "Program counter highlight, inactive window"},
    {19, 0xFFFFFF00, "COLOR_PC_BACKTRACE", "PC Backtrace Highlight", "PC backtrace highlight"},
    {20, 0xFFF7FFE4, "COLOR_PROGRESS_BAR_PROGRESS", "Progress Bar Progress",
     "Color used for rendering the progress slice of a p-bar"},
    {21, COLOR_PALETTE_BASE, "COLOR_PROGRESS_BAR_REMAINING", "Progress Bar Remaining",
     "Color used for rendering the remaining slice of a p-bar"},
    {22, COLOR_PALETTE_HIGHLIGHT, "COLOR_SELECTION_HIGHLIGHT", "Selection Background",
     "Selection Background"},
    {23, COLOR_PALETTE_HIGHLIGHTED_TEXT, "COLOR_SELECTION_HIGHLIGHT_TEXT", "Selection Foreground",
     "Selection Foreground"},
    {24, 0xFFE0E0E0, "COLOR_SELECTION_SRC_VIEWER", "Cursor Line", "Cursor Line Background"},
    {25, 0xFF00008B, "COLOR_SYNTAX_REGISTER", "Syntax Register",
     "Syntax color of register names in the disassembly window"},
    {26, 0xFF000000, "COLOR_SYNTAX_LABEL", "Syntax Label",
     "Syntax color of labels in the disassembly window"},
    {27, 0xFF8B008B, "COLOR_SYNTAX_MNEMONIC", "Syntax Mnemonic",
     "Syntax color of mnemonics in the disassembly window"},
    {28, 0xFF8B0000, "COLOR_SYNTAX_IMMEDIATE", "Syntax Immediate",
     "Syntax color of immediate values in the disassembly window"},
    {29, 0xFF0000FA, "COLOR_SYNTAX_KEYWORD", "Syntax Keyword", "Syntax color of C keywords"},
    {30, 0xFF0000FA, "COLOR_SYNTAX_DIRECTIVE", "Syntax Directive", "Syntax color of C directives"},
    {31, 0xFFB22222, "COLOR_SYNTAX_STRING", "Syntax String", "Syntax color of source code strings"},
    {32, 0xFF008000, "COLOR_SYNTAX_COMMENT", "Syntax Comment", "Syntax color of C comments"},
    {33, 0xFF000000, "COLOR_SYNTAX_TEXT", "Syntax Text", "Source code text color"},
    {34, 0xFF64005C, "COLOR_SYMBOL_GLOBAL_VAR", "Symbol Icon Global Variable",
     "Color used for rendering icons of global variables"},
    {35, 0xFF64005C, "COLOR_SYMBOL_LOCAL_VAR", "Symbol Icon Local Variable",
     "Color used for rendering icons of local variables"},
    {36, 0xFF000000, "COLOR_SYMBOL_CONSTANT", "Symbol Icon Constant",
     "Color used for rendering icons of constants"},
    {37, 0xFF000000, "COLOR_SYMBOL_MEMBER", "Symbol Icon Member",
     "Color used for rendering icons of symbol members"},
    {38, 0xFF000000, "COLOR_SYMBOL_FUNCTION", "Symbol Icon Function",
     "Color used for rendering icons of functions"},
    {39, COLOR_PALETTE_BASE_ADJUSTED_40, "COLOR_TABLE_GRID_LINES", "Table Grid Lines",
     "Table grid line color"},
    {40, 0xFFCC0000, "COLOR_MATCH_HIGHLIGHT", "Text Match Highlight", "Text match highlighting color"},
};

// Opaque RGB values; meaningful once `tablesReady` is set (the first reset fills them).
QRgb colorsInUse[GUI_COLOR_COUNT];
QRgb savedColors[GUI_COLOR_COUNT];
// Set once an entry's default was resolved: a resolved colour may look like a palette code.
bool defaultResolved[GUI_COLOR_COUNT];
// Set only by the reset of the whole table. After a reset of a single entry it is still false, so
// the next accessor runs the full reset.
bool tablesReady = false;

// Palette-derived colours; an invalid slot is not computed yet.
enum PALETTE_CACHE_SLOT : int
{
    CACHE_BASE,
    CACHE_WINDOW,
    CACHE_MIX,
    CACHE_SHADE_0,
    CACHE_SHADE_1,
    CACHE_SHADE_OTHER,
    CACHE_TEXT_PLAIN,
    CACHE_TEXT_DIMMED,
    CACHE_SLOT_COUNT,
};
QColor paletteCache[CACHE_SLOT_COUNT];

// Shared by load and save, so that both address the same group of keys.
CRegistry ColorsRegistry()
{
    return CRegistry({QStringLiteral("AppData"), QStringLiteral("Preferences"), QStringLiteral("Colors")});
}

bool IsColorId(int id)
{
    return id >= 0 && id < GUI_COLOR_COUNT;
}

// Every entry reset once before the first use, so that a read before the main window
// loaded the appearance sees the defaults.
void EnsureTables()
{
    if (!tablesReady)
        GUI_ResetColors();
}

// Returns a copy: a change to it has no effect until it is handed to QApplication::setPalette.
QPalette AppPalette()
{
    return QApplication::palette();
}

// Turns a table default into an opaque colour. With a white Base, COLOR_PALETTE_BASE_ADJUSTED_40
// gives 255 - 40 = 215 per channel, so 0xFFD7D7D7; a value that is no palette code keeps its RGB
// part.
QRgb ResolveDefault(U32 argb)
{
    const QPalette palette = AppPalette();
    switch (argb) {
    case COLOR_PALETTE_BASE:
        return palette.color(QPalette::Base).rgb();
    case COLOR_PALETTE_TEXT:
        return palette.color(QPalette::Text).rgb();
    case COLOR_PALETTE_HIGHLIGHT:
        return palette.color(QPalette::Highlight).rgb();
    case COLOR_PALETTE_HIGHLIGHTED_TEXT:
        return palette.color(QPalette::HighlightedText).rgb();
    case COLOR_PALETTE_BASE_ADJUSTED_40:
        return GUI_AdjustColor(palette.color(QPalette::Base), 40).rgb();
    default:
        return argb | 0xFF000000u;
    }
}

// `compute` is a plain function pointer, so only lambdas without captures fit. What it returns
// must depend on the slot alone, because later calls get the first result whatever they pass.
QColor Cached(PALETTE_CACHE_SLOT slot, QColor (*compute)())
{
    if (!paletteCache[slot].isValid())
        paletteCache[slot] = compute();
    return paletteCache[slot];
}

// Changes the Active group only. The Inactive colours, which GUI_GetSelectionColor and
// GUI_GetSelectionTextColor return for an unfocused view, are not written here.
void InstallPaletteBrush(QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = AppPalette();
    palette.setBrush(QPalette::Active, role, QBrush(color));
    QApplication::setPalette(palette);
}

} // namespace

const COLOR_INFO *GUI_GetColorInfo(int id)
{
    return IsColorId(id) ? &colorTable[id] : nullptr;
}

// Writes the resolved default back into the row, so later resets restore the same colour even if
// the application palette has changed since. It must not call EnsureTables: that runs this
// function for each entry while `tablesReady` is still false and would recurse without end.
void GUI_ResetColor(int id)
{
    if (!IsColorId(id))
        return;
    COLOR_INFO &row = colorTable[id];
    // The flag is needed because the value alone is ambiguous: a palette text colour of #000001
    // resolves to 0xFF000001, which equals COLOR_PALETTE_BASE, and a second lookup would turn it
    // into the Base colour.
    const QRgb color = defaultResolved[id] ? row.Argb : ResolveDefault(row.Argb);
    row.Argb = color;
    defaultResolved[id] = true;
    colorsInUse[id] = color;
    savedColors[id] = color;
}

// Overwrites the saved colours as well, so a GUI_SaveColors that follows directly removes the
// stored keys of all entries.
void GUI_ResetColors()
{
    for (int id = 0; id < GUI_COLOR_COUNT; ++id)
        GUI_ResetColor(id);
    tablesReady = true;
}

void GUI_SetColor(int id, const QColor &color, bool alsoSaved)
{
    if (!IsColorId(id))
        return;
    // Must come before the palette is changed. The defaults of the two selection entries are read
    // from the palette's highlight roles, so resolving them afterwards would take the new colour
    // for the default.
    EnsureTables();
    if (id == COLOR_SELECTION_HIGHLIGHT)
        InstallPaletteBrush(QPalette::Highlight, color);
    else if (id == COLOR_SELECTION_HIGHLIGHT_TEXT)
        InstallPaletteBrush(QPalette::HighlightedText, color);
    GUI_DropTintedArrows(id);
    // QColor::rgb() returns an opaque value, so a half-transparent red is kept as 0xFFFF0000. The
    // comparisons with the opaque defaults rely on this.
    colorsInUse[id] = color.rgb();
    // Without `alsoSaved` the change lasts for this run: GUI_SaveColors still writes the earlier
    // saved colour.
    if (alsoSaved)
        savedColors[id] = color.rgb();
}

QColor GUI_GetColor(int id)
{
    if (!IsColorId(id))
        return QColor(Qt::black);
    EnsureTables();
    return QColor::fromRgb(colorsInUse[id]);
}

QColor GUI_GetSavedColor(int id)
{
    if (!IsColorId(id))
        return QColor(Qt::black);
    EnsureTables();
    return QColor::fromRgb(savedColors[id]);
}

QColor GUI_GetDefaultColor(int id)
{
    if (!IsColorId(id))
        return QColor(Qt::black);
    // Without this an entry that was never reset could return its palette code as a colour, for
    // example #000001 for COLOR_CHANGE_LEVEL_1_BG.
    EnsureTables();
    return QColor::fromRgb(colorTable[id].Argb);
}

// Looks at the colour in use, so a change made for this run only counts as modified although the
// saved colour still equals the default.
bool GUI_IsColorModified(int id)
{
    return IsColorId(id) && GUI_GetColor(id) != GUI_GetDefaultColor(id);
}

// "17", "0x11", "color_pc_active" and "pc line" all give 17. A number outside the table, such as
// "41", falls through to the name search, finds no row there and ends as -1.
int GUI_FindColorId(const QString &text)
{
    bool ok = false;
    const I64 number = Util::ParseInteger(text.trimmed(), 0, &ok);
    if (ok && number >= 0 && number < GUI_COLOR_COUNT)
        return static_cast<int>(number);
    for (const COLOR_INFO &row : colorTable) {
        if (text.compare(QLatin1String(row.Key), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String(row.Name), Qt::CaseInsensitive) == 0)
            return row.Id;
    }
    return -1;
}

// Also the format of the settings store, which GUI_LoadColors parses back: 0xFF00008B becomes
// "#00008b". Alpha is left out.
QString GUI_ColorText(const QColor &color)
{
    return color.name(QColor::HexRgb).toLower();
}

QColor GUI_GetPCColor(bool active)
{
    return GUI_GetColor(active ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
}

QColor GUI_GetCallSiteColor(bool active)
{
    return GUI_GetColor(active ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
}

QColor GUI_GetChangeLevelColor(int level, bool foreground)
{
    // Relies on the three fill ids and the three text ids each being consecutive and in level
    // order: level 2 text is 7 + 2 - 1 = 8, COLOR_CHANGE_LEVEL_2_FG.
    if (level >= 1 && level <= 3)
        return GUI_GetColor((foreground ? COLOR_CHANGE_LEVEL_1_FG : COLOR_CHANGE_LEVEL_1_BG) + level - 1);
    return foreground ? GUI_GetTextColor(true) : QColor(Qt::transparent);
}

QColor GUI_GetSelectionColor(bool focused)
{
    if (focused)
        return GUI_GetColor(COLOR_SELECTION_HIGHLIGHT);
    return AppPalette().color(QPalette::Inactive, QPalette::Highlight);
}

QColor GUI_GetSelectionTextColor(bool focused)
{
    if (focused)
        return GUI_GetColor(COLOR_SELECTION_HIGHLIGHT_TEXT);
    return AppPalette().color(QPalette::Inactive, QPalette::HighlightedText);
}

QColor GUI_GetBaseColor()
{
    return Cached(CACHE_BASE, [] { return AppPalette().color(QPalette::Base); });
}

QColor GUI_GetWindowColor()
{
    return Cached(CACHE_WINDOW, [] { return AppPalette().color(QPalette::Window); });
}

// Averages each channel and rounds down: 255 and 240 give 495 >> 1 = 247.
QColor GUI_GetBaseWindowMixColor()
{
    return Cached(CACHE_MIX, [] {
        const QColor base = GUI_GetBaseColor();
        const QColor window = GUI_GetWindowColor();
        return QColor((base.red() + window.red()) >> 1, (base.green() + window.green()) >> 1,
                      (base.blue() + window.blue()) >> 1);
    });
}

QColor GUI_GetBaseShade(int n)
{
    if (n == 0)
        return Cached(CACHE_SHADE_0, [] { return GUI_AdjustColor(GUI_GetBaseColor(), 20); });
    if (n == 1)
        return Cached(CACHE_SHADE_1, [] { return GUI_AdjustColor(GUI_GetBaseColor(), 30); });
    // One slot serves every other `n`, so the result must not depend on it. Hue and saturation are
    // fixed and only the brightness follows Base: white is adjusted to 250, which gives a value of
    // about 0.98.
    return Cached(CACHE_SHADE_OTHER, [] {
        const QColor adjusted = GUI_AdjustColor(GUI_GetBaseColor(), 5);
        return QColor::fromHsvF(0.14f, 0.05f, adjusted.valueF(), 1.0f);
    });
}

QColor GUI_GetTextColor(bool plain)
{
    if (plain)
        return Cached(CACHE_TEXT_PLAIN, [] { return AppPalette().color(QPalette::Text); });
    // Black text becomes 120 per channel and white text 135, so the dimmed text moves towards the
    // middle from either side.
    return Cached(CACHE_TEXT_DIMMED, [] { return GUI_AdjustColor(AppPalette().color(QPalette::Text), 120); });
}

// The direction is chosen once for the whole colour, so that all channels move the same way. (250,
// 0, 0) has lightness 125 and counts as dark; an amount of 20 gives (255, 20, 20), the red channel
// being clamped from 270.
QColor GUI_AdjustColor(const QColor &color, int amount)
{
    const bool dark = color.lightness() <= 128;
    auto step = [dark, amount](int channel) {
        const int value = dark ? channel + amount : channel - amount;
        return qBound(0, value, 255);
    };
    return QColor(step(color.red()), step(color.green()), step(color.blue()));
}

void GUI_LoadColors()
{
    // The defaults must be resolved before the loop: they supply the text for missing keys, and
    // setting the selection entries changes the palette they are resolved from.
    EnsureTables();
    CRegistry registry = ColorsRegistry();
    for (int id = 0; id < GUI_COLOR_COUNT; ++id) {
        const COLOR_INFO &row = colorTable[id];
        const QString defaultText = GUI_ColorText(QColor::fromRgb(row.Argb));
        const QString text = registry.GetValue(QLatin1String(row.Key), defaultText).toString();
        QColor color = QColor::fromString(text.trimmed());
        // A stored text that names no colour reads as black.
        if (!color.isValid())
            color = QColor(Qt::black);
        // Goes through GUI_SetColor instead of writing the tables, so that stored selection
        // colours reach the application palette too. Setting the saved colour as well keeps a
        // following GUI_SaveColors from dropping what was just read.
        GUI_SetColor(id, color, true);
    }
}

// An entry at its default is stored as a missing key, which GUI_LoadColors reads as the default.
// An unchanged palette-based entry therefore follows the palette of the next run instead of being
// frozen at today's colour.
void GUI_SaveColors()
{
    EnsureTables();
    CRegistry registry = ColorsRegistry();
    for (int id = 0; id < GUI_COLOR_COUNT; ++id) {
        const COLOR_INFO &row = colorTable[id];
        const QString key = QLatin1String(row.Key);
        // The saved colour decides, not the one in use: a change made for this run only
        // neither becomes permanent nor removes what the user saved.
        if (savedColors[id] == (row.Argb | 0xFF000000u))
            registry.RemoveKey(registry.GetFullKey(key));
        else
            registry.SetValue(key, GUI_ColorText(QColor::fromRgb(savedColors[id])));
    }
}
