/*
 * Loads, tints and caches the program's images, and paints small shapes and numbers for its views.
 * GUI_GetPixmap looks in its cache first, then loads the image and recolours it if the name is a
 * listed arrow. GUI_GetIcon keeps a second cache and falls back on GUI_GetPixmap where the theme
 * gives no icon, so one image can sit in both. GUI_DropTintedArrows erases from the pixmap cache
 * only. The caches are plain globals without a lock.
 */
#include "gui/Pixmaps.h"

#include "foundation/TextUtil.h"
#include "gui/Colors.h"
#include "gui/IconTable.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <vector>

namespace {

// The arrows tinted on load, with the colour entries of their two variants.
struct TINTED_ARROW
{
    const char *Name;
    int ActiveColor;
    int InactiveColor;
};
const TINTED_ARROW tintedArrows[] = {
    {"arrow-pc.png", COLOR_PC_ACTIVE, COLOR_PC_INACTIVE},
    {"arrow-pc-12.png", COLOR_PC_ACTIVE, COLOR_PC_INACTIVE},
    {"arrow-pc-yellow.png", COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE},
    {"arrow-pc-yellow-12.png", COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE},
};

// One cached image. The hash of the name finds the bucket; the name and the variant decide,
// so two names whose hashes meet never share an image.
struct PIXMAP_ENTRY
{
    QString Name;
    bool Active;
    QPixmap Pixmap;
};
QHash<U32, std::vector<PIXMAP_ENTRY>> pixmapCache;

struct ICON_ENTRY
{
    QString Name;
    QIcon Icon;
};
QHash<U32, std::vector<ICON_ENTRY>> iconCache;

const QRgb kFrameGrey = 0xFF777777;

// Swaps the halves of the hash and puts the variant in bit 0: hash 0x12345678 gives 0x56781234 for
// inactive and 0x56781235 for active. GUI_DropTintedArrows must build the key the same way, or it
// would miss the entry.
U32 PixmapKey(const QString &name, bool active)
{
    const U32 hash = Util::HashString(name);
    return ((hash << 16) | (hash >> 16)) ^ (active ? 1u : 0u);
}

const TINTED_ARROW *FindTintedArrow(const QString &name)
{
    for (const TINTED_ARROW &arrow : tintedArrows) {
        if (name == QLatin1String(arrow.Name))
            return &arrow;
    }
    return nullptr;
}

QPixmap LoadPixmap(const QString &name)
{
    if (name.isEmpty())
        return QPixmap();
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QPixmap(name);
    QPixmap pixmap(QStringLiteral(":/Resources/Icons/") + name);
    if (pixmap.isNull())
        pixmap = QPixmap(QStringLiteral(":/Resources/Logos/") + name);
    return pixmap;
}

} // namespace

QPixmap GUI_GetPixmap(const QString &name, bool active)
{
    // Operator [] creates the bucket on first use. Nothing between here and the push_back may
    // insert into pixmapCache, because a growing QHash can move its values and leave this
    // reference dangling.
    std::vector<PIXMAP_ENTRY> &bucket = pixmapCache[PixmapKey(name, active)];
    for (const PIXMAP_ENTRY &entry : bucket) {
        if (entry.Active == active && entry.Name == name)
            return entry.Pixmap;
    }
    QPixmap pixmap = LoadPixmap(name);
    if (const TINTED_ARROW *arrow = FindTintedArrow(name); arrow && !pixmap.isNull())
        pixmap = GUI_TintPixmap(pixmap, GUI_GetColor(active ? arrow->ActiveColor : arrow->InactiveColor));
    bucket.push_back({name, active, pixmap});
    return pixmap;
}

QIcon GUI_GetIcon(const QString &name)
{
    std::vector<ICON_ENTRY> &bucket = iconCache[Util::HashString(name)];
    for (const ICON_ENTRY &entry : bucket) {
        if (entry.Name == name)
            return entry.Icon;
    }
    // Breeze where the table maps the name, else the program's own file, else its drawing.
    QIcon icon = IconTable_GetThemeIcon(name);
    if (icon.isNull()) {
        QPixmap pixmap = GUI_GetPixmap(name, true);
        if (pixmap.isNull())
            pixmap = IconTable_DrawImage(name);
        icon = QIcon(pixmap);
    }
    // What the first lookup found stays for the whole run, an empty icon included, since no code
    // erases from iconCache.
    bucket.push_back({name, icon});
    return icon;
}

void GUI_DropTintedArrows(int colorId)
{
    // Arrows share colour entries, so the loop goes on after a hit: COLOR_PC_ACTIVE drops the
    // active variant of both arrow-pc.png and arrow-pc-12.png. Pixmaps already handed out keep the
    // old tint; the next GUI_GetPixmap call makes the new one.
    for (const TINTED_ARROW &arrow : tintedArrows) {
        const bool active = arrow.ActiveColor == colorId;
        if (!active && arrow.InactiveColor != colorId)
            continue;
        const QString name = QLatin1String(arrow.Name);
        auto it = pixmapCache.find(PixmapKey(name, active));
        if (it == pixmapCache.end())
            continue;
        std::erase_if(*it, [&](const PIXMAP_ENTRY &e) { return e.Active == active && e.Name == name; });
    }
}

QPixmap GUI_TintPixmap(const QPixmap &source, const QColor &color)
{
    // ARGB32 gives the four bytes a pixel that the cast of scanLine to QRgb needs, and colours not
    // premultiplied by alpha, so half-transparent edges are read at their true brightness.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    const int hue = color.hsvHue();
    const int saturation = qMin(int(color.hsvSaturation() * 1.05), 255);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(row[x]);
            // Brightness rises by 15 per cent and is cut to a whole number: 150 becomes 172, and
            // from 222 up the result is 255. Black stays black.
            const int value = qMin(int(pixel.value() * 1.15), 255);
            row[x] = QColor::fromHsv(hue, saturation, value, pixel.alpha()).rgba();
        }
    }
    return QPixmap::fromImage(image);
}

QIcon GUI_GetFileIcon(const QString &extension)
{
    struct FILE_ICON
    {
        const char *Extensions[6];
        const char *Image;
    };
    static const FILE_ICON fileIcons[] = {
        {{"h", "hpp"}, "document-attribute-h.png"},
        {{"c", "cpp"}, "document-attribute-c.png"},
        {{"s", "asm"}, "document-attribute-s.png"},
        {{"svd", "xml", "vorta", "js", "vorproj", "vorproj.user"}, "document-text.png"},
    };
    const QString lower = extension.toLower();
    for (const FILE_ICON &kind : fileIcons) {
        for (const char *ext : kind.Extensions) {
            // Shorter lists leave null pointers in the rest of the six slots, so ext is tested
            // before use. The last list fills all six; a seventh extension needs a larger array.
            if (ext && lower == QLatin1String(ext))
                return GUI_GetIcon(QLatin1String(kind.Image));
        }
    }
    return GUI_GetIcon(QStringLiteral("document-empty.png"));
}

QPixmap GUI_CreateColorSwatchPixmap(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor::fromRgba(kFrameGrey));
    painter.setBrush(color);
    painter.drawRoundedRect(QRect(2, 2, 10, 10), 1, 1, Qt::AbsoluteSize);
    return pixmap;
}

QPixmap GUI_CreateArrowPixmap(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor::fromRgba(kFrameGrey));
    painter.setBrush(color);
    const QPoint points[] = {{2, 2}, {14, 8}, {2, 14}};
    painter.drawPolygon(points, 3);
    return pixmap;
}

QPixmap GUI_CreateSplitColorPixmap(const QColor &first, const QColor &second, int width, int height)
{
    QPixmap pixmap(qMax(width, 1), qMax(height, 1));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(first);
    const QPoint upper[] = {{0, 0}, {width, 0}, {0, height}};
    painter.drawPolygon(upper, 3);
    painter.setBrush(second);
    const QPoint lower[] = {{width, 0}, {width, height}, {0, height}};
    painter.drawPolygon(lower, 3);
    return pixmap;
}

void GUI_AddImageMargin(QImage &image, const QColor &color)
{
    const int margin = 10;
    // An image 100 pixels wide becomes 110 wide, with its old column 0 at x = 10. The format is
    // kept, so it must be one QPainter can paint on.
    QImage wider(image.width() + margin, image.height(), image.format());
    wider.fill(color);
    {
        QPainter painter(&wider);
        painter.drawImage(margin, 0, image);
    }
    image = wider;
}

QCursor GUI_GetRectSelectionCursor()
{
    return QCursor(GUI_GetPixmap(QStringLiteral("cursor-rect-sel.png"), true), 4, 11);
}

void GUI_DrawExpandBox(const QRect &box, QPainter *painter, bool expanded)
{
    if (!painter)
        return;
    painter->save();
    painter->setPen(QColor(0x99, 0x99, 0x99));
    painter->setBrush(QColor(0xFF, 0xFF, 0xFF));
    painter->drawRect(box);
    painter->setPen(QColor(0x22, 0x22, 0x22));
    painter->setBrush(Qt::NoBrush);
    const int y = (box.top() + box.bottom()) / 2 + (box.top() > 0 ? 1 : 0);
    // drawRect strokes one pixel past right() and bottom(), so these ends leave an equal gap on
    // both sides: with left 0 and right 8 the frame is at 0 and 9 and the line runs from 2 to 7.
    painter->drawLine(box.left() + 2, y, box.right() - 1, y);
    if (!expanded) {
        const int x = (box.left() + box.right()) / 2 + 1;
        painter->drawLine(x, box.top() + 2, x, box.bottom() - 1);
    }
    painter->restore();
}

void GUI_DrawRangeSelection(QPainter *painter, const QRectF &rect, bool focused)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    QColor fill(Qt::gray);
    fill.setAlpha(80);
    painter->save();
    painter->setBrush(fill);
    painter->setPen(focused ? QPen(GUI_GetSelectionColor(true)) : QPen(Qt::transparent));
    painter->drawRect(rect);
    painter->restore();
}

void GUI_DrawGroupedNumber(U64 value, QPainter *painter, const QRect &rect, int digitWidth, bool bold)
{
    if (!painter)
        return;
    const QFont oldFont = painter->font();
    if (oldFont.bold() != bold) {
        QFont font = oldFont;
        font.setBold(bold);
        painter->setFont(font);
    }
    int groups = 1;
    // The largest U64 has seven groups. Testing groups first ends the loop before limit, which
    // overflows after 1000 to the sixth power, is compared again.
    for (U64 limit = 1000; groups < 7 && value >= limit; limit *= 1000)
        ++groups;
    QRect box = rect;
    // Drawing runs from the last group leftwards, with box.left() as the cursor. With digitWidth 8
    // and rect.right() 99, 1234567 starts at 100 and puts 567 at 76, 234 at 48 and 1 at 36.
    // Nothing is measured here, so digitWidth must suit the font in the chosen weight.
    box.moveLeft(rect.right() + 1);
    for (int i = 0; i < groups; ++i) {
        U64 group = value;
        if (i > 0)
            group = U64(std::fmod(std::floor(double(value) / std::pow(1000.0, i)), 1000.0));
        else
            group = value % 1000;
        QString text = QString::number(group);
        // Only the leading group goes unpadded: 1005 is drawn as 1 and 005.
        if (i < groups - 1)
            text = text.rightJustified(3, QLatin1Char('0'));
        box.moveLeft(box.left() - int(text.size()) * digitWidth);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        box.moveLeft(box.left() - digitWidth / 2);
    }
    if (oldFont.bold() != bold)
        painter->setFont(oldFont);
}

QTransform GUI_InvertScaleTransform(const QTransform &t)
{
    const double tiny = 1e-19;
    if (std::fabs(t.m22()) < tiny || std::fabs(t.m11()) < tiny)
        return QTransform();
    // Solves x' = m11 * x + dx for x: scale 2 and offset 10 give scale 0.5 and offset -5, so 30
    // goes back to 10. Shear and rotation terms are not read.
    return QTransform(1.0 / t.m11(), 0, 0, 1.0 / t.m22(), -t.dx() / t.m11(), -t.dy() / t.m22());
}
