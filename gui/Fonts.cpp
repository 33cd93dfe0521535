#include "gui/Fonts.h"

#include <QApplication>

#include <optional>

namespace {

struct FontEntry
{
    std::optional<QFont> UserFont;
    bool Saved = false;
};

FontEntry fontTable[GUI_FONT_COUNT];

bool IsFontId(int fontId)
{
    return fontId >= 0 && fontId < GUI_FONT_COUNT;
}

} // namespace

const QFont &GUI_GetBaseFont()
{
    static const QFont baseFont = [] {
        QFont font = QApplication::font();
        font.setPointSize(8);
        font.setStyleName(QStringLiteral("Normal"));
        return font;
    }();
    return baseFont;
}

QFont GUI_GetDefaultFont(int fontId)
{
    return GUI_GetBaseFont();
}

QFont GUI_GetFont(int fontId)
{
    if (IsFontId(fontId) && fontTable[fontId].UserFont)
        return *fontTable[fontId].UserFont;
    return GUI_GetDefaultFont(fontId);
}

bool GUI_IsFontSaved(int fontId)
{
    return IsFontId(fontId) && fontTable[fontId].Saved;
}

void GUI_SetFont(int fontId, const QFont &font, bool save)
{
    if (!IsFontId(fontId))
        return;
    FontEntry &entry = fontTable[fontId];
    if (font == GUI_GetDefaultFont(fontId)) {
        entry.UserFont.reset();
        entry.Saved = false;
    } else {
        entry.UserFont = font;
        entry.Saved = save;
    }
    if (fontId == FONT_APP)
        QApplication::setFont(GUI_GetFont(fontId));
}
