/*
 * Resets, loads and saves the colour and font tables together, and applies a textual list of
 * changes to them.
 */
#include "gui/Appearance.h"

#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/GuiUtils.h"

#include <QColor>
#include <QStringList>

void GUI_ResetAppearance()
{
    GUI_ResetFonts();
    GUI_ResetColors();
    GUI_ClearBacktraceSelection();
}

void GUI_LoadAppearance()
{
    // Entries without a saved value must show their default, so the reset comes before loading.
    GUI_ResetAppearance();
    GUI_LoadColors();
    GUI_LoadFonts();
}

void GUI_SaveAppearance()
{
    GUI_SaveColors();
    GUI_SaveFonts();
}

void GUI_ApplyAppearanceChanges(const QString &changes)
{
    const QStringList items = changes.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString item : items) {
        item = item.trimmed();
        const bool save = item.startsWith(QLatin1Char('+'));
        if (save)
            item.remove(0, 1);
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Skips items without "=" and items with an empty key. Only the first "=" splits, so a
        // value may contain more.
        if (equals <= 0)
            continue;
        const QString key = item.left(equals).trimmed();
        const QString value = item.mid(equals + 1).trimmed();
        if (key.startsWith(QLatin1String("COLOR_"), Qt::CaseInsensitive)) {
            const QColor color = QColor::fromString(value);
            const int id = GUI_FindColorId(key);
            // Both the key and the value must be good; otherwise the entry keeps its present
            // colour.
            if (id >= 0 && color.isValid())
                GUI_SetColor(id, color, save);
        } else if (key.startsWith(QLatin1String("FONT_"), Qt::CaseInsensitive)) {
            bool ok = false;
            const QFont font = GUI_ParseFontDescription(value, &ok);
            const int id = GUI_FindFontId(key);
            if (id >= 0 && ok)
                GUI_SetFont(id, font, save);
        }
    }
}
