#pragma once

#include "foundation/Types.h"

#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTransform>

class QPainter;

// Images by bare PNG file name from the program's resources (":/Resources/Icons/", then
// ":/Resources/Logos/"), loaded once and cached. The PC and call-site arrows are tinted with
// the colour table's colours, one variant for active and one for inactive windows.
// GUI thread only.

// The image of a name (a name with "/" or "\" is a path of its own); a null pixmap when
// there is none (cached too).
QPixmap GUI_GetPixmap(const QString &name, bool active = true);
// An icon from the active variant.
QIcon GUI_GetIcon(const QString &name);
// The pixmap with the colour's hue, slightly more saturated and brighter; keeps shading and alpha.
QPixmap GUI_TintPixmap(const QPixmap &source, const QColor &color);
// The file-type icon of an extension (without the dot).
QIcon GUI_GetFileIcon(const QString &extension);
// Drops the cached arrow variants tinted with a colour entry (the colour table calls it
// when the entry changes); the icon cache keeps its images.
void GUI_DropTintedArrows(int colorId);

// Small generated images, transparent outside their shapes; frames in grey 0xFF777777.
QPixmap GUI_CreateColorSwatchPixmap(const QColor &color);
QPixmap GUI_CreateArrowPixmap(const QColor &color);
// Split along the rising diagonal, upper left in `first`.
QPixmap GUI_CreateSplitColorPixmap(const QColor &first, const QColor &second, int width, int height);
// Puts a 10-pixel margin of the colour to the left of the image.
void GUI_AddImageMargin(QImage &image, const QColor &color);
QCursor GUI_GetRectSelectionCursor();

// A tree's plus/minus box.
void GUI_DrawExpandBox(const QRect &box, QPainter *painter, bool expanded);
// A grey range with a selection-coloured frame when focused; nothing for an empty rectangle.
void GUI_DrawRangeSelection(QPainter *painter, const QRectF &rect, bool focused);
// An unsigned count right-aligned in the rectangle, groups of three digits half a digit apart.
void GUI_DrawGroupedNumber(U64 value, QPainter *painter, const QRect &rect, int digitWidth, bool bold);
// The inverse of a scale-and-translate transform; the identity for a degenerate scale.
QTransform GUI_InvertScaleTransform(const QTransform &t);
