#pragma once

#include <QFont>

// The font table: one font per use (font 0 is the application font).
enum GUI_FONT_ID : int
{
    FONT_APP = 0,
    GUI_FONT_COUNT = 11,
};

// The base font: the application font at 8 points, style "Normal"; made once.
const QFont &GUI_GetBaseFont();

// Sets the font of an entry. A user font is kept only when it differs from the entry's
// default (also as the saved font when `save` is set). Font 0 also becomes the
// application font. Ids outside the table are ignored.
void GUI_SetFont(int fontId, const QFont &font, bool save);

// The entry's font: the user's font when one is set, else the default.
QFont GUI_GetFont(int fontId);
QFont GUI_GetDefaultFont(int fontId);
// Whether the user's font of an entry is to be saved.
bool GUI_IsFontSaved(int fontId);
