#pragma once

#include "foundation/Types.h"

#include <QColor>
#include <QString>

// The colour table: every colour that is drawn with and that a user may change, by id.
// Three tables of one row per id sit side by side: the defaults, the colours in use (read
// by all painting code) and the saved colours (written to the settings store at quit).
// GUI thread only.
enum GUI_COLOR_ID : int
{
    COLOR_ASM_BACKG = 0,
    COLOR_ASM_LABEL_BACKG = 1,
    COLOR_CALL_SITE_ACTIVE = 2,
    COLOR_CALL_SITE_INACTIVE = 3,
    COLOR_CHANGE_LEVEL_1_BG = 4,
    COLOR_CHANGE_LEVEL_2_BG = 5,
    COLOR_CHANGE_LEVEL_3_BG = 6,
    COLOR_CHANGE_LEVEL_1_FG = 7,
    COLOR_CHANGE_LEVEL_2_FG = 8,
    COLOR_CHANGE_LEVEL_3_FG = 9,
    COLOR_EXEC_PROFILE_GOOD_INSTR = 10,
    COLOR_EXEC_PROFILE_BAD_INSTR = 11,
    COLOR_LOGGING_INFO = 12,
    COLOR_LOGGING_WARNING = 13,
    COLOR_LOGGING_ERROR = 14,
    COLOR_LOGGING_SCRIPT = 15,
    COLOR_LOGGING_VORTA = 16,
    COLOR_PC_ACTIVE = 17,
    COLOR_PC_INACTIVE = 18,
    COLOR_PC_BACKTRACE = 19,
    COLOR_PROGRESS_BAR_PROGRESS = 20,
    COLOR_PROGRESS_BAR_REMAINING = 21,
    COLOR_SELECTION_HIGHLIGHT = 22,
    COLOR_SELECTION_HIGHLIGHT_TEXT = 23,
    COLOR_SELECTION_SRC_VIEWER = 24,
    COLOR_SYNTAX_REGISTER = 25,
    COLOR_SYNTAX_LABEL = 26,
    COLOR_SYNTAX_MNEMONIC = 27,
    COLOR_SYNTAX_IMMEDIATE = 28,
    COLOR_SYNTAX_KEYWORD = 29,
    COLOR_SYNTAX_DIRECTIVE = 30,
    COLOR_SYNTAX_STRING = 31,
    COLOR_SYNTAX_COMMENT = 32,
    COLOR_SYNTAX_TEXT = 33,
    COLOR_SYMBOL_GLOBAL_VAR = 34,
    COLOR_SYMBOL_LOCAL_VAR = 35,
    COLOR_SYMBOL_CONSTANT = 36,
    COLOR_SYMBOL_MEMBER = 37,
    COLOR_SYMBOL_FUNCTION = 38,
    COLOR_TABLE_GRID_LINES = 39,
    COLOR_MATCH_HIGHLIGHT = 40,
    GUI_COLOR_COUNT = 41,
};

// Defaults that stand for a colour of the application palette, resolved at an entry's
// first reset.
enum : U32
{
    COLOR_PALETTE_BASE = 0xFF000001,
    COLOR_PALETTE_TEXT = 0xFF000002,
    COLOR_PALETTE_HIGHLIGHT = 0xFF000003,
    COLOR_PALETTE_HIGHLIGHTED_TEXT = 0xFF000004,
    COLOR_PALETTE_BASE_ADJUSTED_40 = 0xFF000005,
};

// One row of the colour table.
struct COLOR_INFO
{
    int Id;                  // equal to the row index
    U32 Argb;                // default 0xAARRGGBB or a COLOR_PALETTE_ code
    const char *Key;         // settings key and command argument, "COLOR_..."
    const char *Name;        // display name
    const char *Description; // one line
};

// The default row of an id (palette codes resolved once the entry was reset); null outside 0..40.
const COLOR_INFO *GUI_GetColorInfo(int id);

// Defaults copied into the colours in use and the saved colours; a palette code is
// resolved against the application palette at the first reset and kept from then on.
void GUI_ResetColor(int id);
// Sets the colour in use (opaque; alpha dropped) and, with alsoSaved, the saved colour.
// Ids outside 0..40 are ignored.
void GUI_SetColor(int id, const QColor &color, bool alsoSaved);

// The colour in use, the saved colour and the default of an entry; black outside 0..40.
QColor GUI_GetColor(int id);
QColor GUI_GetSavedColor(int id);
QColor GUI_GetDefaultColor(int id);
// Whether the colour in use differs from the default (false outside 0..40).
bool GUI_IsColorModified(int id);

// The id a text names: a number 0..40 (C notation), else the key or display name ignoring
// case (first row that matches); -1 when none.
int GUI_FindColorId(const QString &text);

// "#rrggbb" in lower case.
QString GUI_ColorText(const QColor &color);

QColor GUI_GetPCColor(bool active);
QColor GUI_GetCallSiteColor(bool active);
// Levels 1..3: the change-level text (foreground) or fill colour; other levels the plain
// text colour for the foreground, transparent for the fill.
QColor GUI_GetChangeLevelColor(int level, bool foreground);
// The selection colours: the table's entries for a focused view, else the palette's
// inactive ones (read afresh each call).
QColor GUI_GetSelectionColor(bool focused);
QColor GUI_GetSelectionTextColor(bool focused);

// Palette-derived colours, computed on first use and kept for the process.
QColor GUI_GetBaseColor();
QColor GUI_GetWindowColor();
QColor GUI_GetBaseWindowMixColor();
// 0: Base adjusted by 20; 1: by 30; other: a faint warm tint of Base.
QColor GUI_GetBaseShade(int n);
// plain: the palette's text colour; else the text colour adjusted by 120 (dimmed).
QColor GUI_GetTextColor(bool plain);

// Dark colours (HSL lightness up to 128) lighter by `amount` per channel, light ones
// darker, each channel clamped to 0..255; opaque.
QColor GUI_AdjustColor(const QColor &color, int amount);

// The colour halves of the appearance load, save and reset (see gui/Appearance.h).
void GUI_ResetColors();
void GUI_LoadColors();
void GUI_SaveColors();
