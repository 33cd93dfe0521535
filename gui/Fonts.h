#pragma once

#include <QFont>
#include <QString>

class QFontMetrics;

// The font table: the fonts windows draw their text in, by id. An entry without a user font
// takes its default from another entry, so a change of the application or mono-spaced font
// carries over to every font built on it. Metrics are cached per entry and recomputed after
// any change. GUI thread only.
enum GUI_FONT_ID : int
{
    FONT_APP = 0,
    FONT_APP_MONO = 1,
    FONT_ASM_CODE = 2,
    FONT_CONSOLE = 3,
    FONT_EXEC_CNT_ASM = 4,
    FONT_EXEC_CNT_SRC = 5,
    FONT_ITEM_NAME = 6,
    FONT_ITEM_VALUE = 7,
    FONT_LINE_NUMBERS = 8,
    FONT_SRC_CODE = 9,
    FONT_TABLE_HEADER = 10,
    GUI_FONT_COUNT = 11,
};

// One row of the font table.
struct FONT_INFO
{
    int Id;                  // equal to the row index
    const char *Key;         // settings key and command argument, "FONT_..."
    const char *ShortName;   // "Text", "Value", ...
    const char *Description; // one line
};

// Font weights of the style codes (weight * 4 + italic); a weight of this scale is what the
// font descriptions and the style codes carry.
enum GUI_FONT_WEIGHT : int
{
    FONT_WEIGHT_LIGHT = 25,
    FONT_WEIGHT_NORMAL = 50,
    FONT_WEIGHT_DEMIBOLD = 63,
    FONT_WEIGHT_BOLD = 75,
    FONT_WEIGHT_BLACK = 87,
};

// Null outside 0..10.
const FONT_INFO *GUI_GetFontInfo(int fontId);

// The base font: the platform's application font as the font system matched it, at 8 points; made once.
const QFont &GUI_GetBaseFont();

// Sets the font of an entry: kept as the user font only when it differs from the entry's
// default (also as the saved font with `save`), else the entry is reset. Font 0 also
// becomes the application font. Ids outside the table are ignored.
void GUI_SetFont(int fontId, const QFont &font, bool save);
// Drops the user font of an entry (and the saved one with `save`).
void GUI_ResetFont(int fontId, bool save);

// The font in use: the user font when set, else the default. With fromSaved: the saved
// font when set, else the default.
QFont GUI_GetFont(int fontId, bool fromSaved = false);
// The entry's default (cached); the platform's default font outside 0..10.
QFont GUI_GetDefaultFont(int fontId);
// Whether the entry has a saved font.
bool GUI_IsFontSaved(int fontId);
// Whether the entry has a user font that differs from its default.
bool GUI_IsFontModified(int fontId);
// Fonts differ when, as the font system matches them, family, point size, weight or italic differ.
bool GUI_FontsDiffer(const QFont &a, const QFont &b);

// Cached metrics of the font in use (owned by the cache); null outside 0..10.
const QFontMetrics *GUI_GetFontMetrics(int fontId);
// Advance width of a text; 0 outside 0..10.
int GUI_GetTextWidth(int fontId, const QString &text);
// The larger of height and line spacing; 0 outside 0..10.
int GUI_GetLineHeight(int fontId);
// Letter-weighted average character width of FONT_ITEM_NAME.
int GUI_GetAverageCharWidth();
// Width in pixels of a vertical stroke ("I") of the font; at least 1.
int GUI_GetStrokeWidth(const QFont &font);

// Style codes: weight (FONT_WEIGHT_ scale) * 4 + italic.
int GUI_WeightToCode(int qtWeight);
int GUI_CodeToWeight(int weightCode);
int GUI_GetFontStyleCode(int fontId);
int GUI_FontStyleCode(const QFont &font);
int GUI_StyleCodeFromName(const QString &name);
QString GUI_StyleNameFromCode(int code);

// "Family,  10pt,  Bold": the description of the font in use (GetFontDescription), of any
// font (DescribeFont), formatted from parts, and parsed back. A malformed text (not three
// parts, size outside 1..59) sets *ok false.
QString GUI_GetFontDescription(int fontId);
QString GUI_DescribeFont(const QFont &font);
QString GUI_FormatFontDescription(const QString &family, int pointSize, const QString &styleName);
QFont GUI_ParseFontDescription(const QString &text, bool *ok);

// The id a text names: a number 0..10 (C notation), else the key or short name ignoring
// case (first match); -1 when none.
int GUI_FindFontId(const QString &text);

// The platform's mono-spaced font at the font's size, weight and slant; a font of a known
// mono-spaced family is returned as it is.
QFont GUI_MakeMonoFont(const QFont &font);
bool GUI_IsMonoFamily(const QFont &font);
// The font as the font system matched it: family, point size, weight and italic.
QFont GUI_ResolveFont(const QFont &font);

void GUI_ClearFontCaches();
void GUI_ReleaseFontCaches();

// The font halves of the appearance load, save and reset (see gui/Appearance.h).
void GUI_ResetFonts();
void GUI_LoadFonts();
void GUI_SaveFonts();
