/*
 * Paints a code-profile cell in layers: the base class calls back into the display hook, which
 * finds the cell's index from its position, draws the bar from the number the model stores under a
 * role, and then puts the text on top. Rows whose text colour equals a marker colour take a
 * separate path that swaps in the real text colour and dims the line-number label. Nothing is kept
 * between calls; all input comes from the index, the style option and the global colours and
 * preferences.
 */
#include "trace/profile/CodeProfileItemDelegate.h"

#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/ItemRoles.h"
#include "trace/profile/CodeProfile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {

// Fractions arrive as 16-bit integers in units of 1/10000, so 7500 means 0.75 and 10000 a full
// bar.
constexpr float BAR_SCALE = 10000.0f;
constexpr U32 BAR_FRACTION_MASK = 0xFFFF;
constexpr float FULL_BAR_SATURATION_FACTOR = 2.5f;
constexpr int SECOND_SEGMENT_LIGHTER = 170;
constexpr int LINE_LABEL_SEARCH = 10;
constexpr int LINE_LABEL_INDENT = 4;
constexpr int LINE_LABEL_DIM = 120;
// Compared exactly with the palette's text colour, so a row gets the source-line drawing only with
// precisely this near-black; it is a signal and is replaced before the text is painted.
const QColor LINE_ROW_MARKER(0, 0, 1);

} // namespace

CCodeProfileItemDelegate::CCodeProfileItemDelegate(QAbstractItemView *view) : CItemDelegate(view) {}

QColor CCodeProfileItemDelegate::BarColor(bool full)
{
    QColor color = GUI_GetColor(COLOR_PROGRESS_BAR_PROGRESS);
    color.setAlpha(255);
    if (full) {
        // Capped at 255, the top of the HSV range: a saturation of 80 becomes 200, while 120 would
        // give 300 and is held at 255.
        const int saturation = std::min(255, int(float(color.hsvSaturation()) * FULL_BAR_SATURATION_FACTOR));
        color.setHsv(color.hsvHue(), saturation, color.value(), 255);
    }
    return color;
}

void CCodeProfileItemDelegate::DrawBars(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QRect &rect, const QModelIndex &index)
{
    const QVariant bar = index.data(ROLE_PROFILE_BAR);
    if (!bar.isValid())
        return;
    const U64 bits = bar.toULongLong();
    // The first segment's fraction sits in bits 32 to 47, the second's in bits 0 to 15.
    const float a = float((bits >> 32) & BAR_FRACTION_MASK) / BAR_SCALE;
    const float b = float(bits & BAR_FRACTION_MASK) / BAR_SCALE;
    const QColor first = BarColor(std::fabs(a - 1.0f) < 1e-15f);
    const QColor second = GUI_GetColor(COLOR_EXEC_PROFILE_BAD_INSTR).lighter(SECOND_SEGMENT_LIGHTER);
    const QColor background = GUI_GetBaseColor();

    int x1 = option.rect.left() + 1;
    const int x2 = option.rect.right() + 1;
    const int top = option.rect.top(), bottom = option.rect.bottom();
    // Text that starts further right than the cell leaves room for an indicator, so the bar starts
    // after it.
    if (rect.left() > x1) {
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        x1 += style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    }
    if (x2 < x1)
        return;
    auto fill = [&](int from, int to, const QColor &color) { // inclusive pixel columns
        if (to >= from)
            painter->fillRect(QRect(QPoint(from, top), QPoint(to, bottom)), color);
    };
    fill(x1, x2, background);
    const float width = float(x2 - x1 + 1);
    // With x1 = 1, a width of 100, a = 0.5 and b = 0.25, e1 is 51 and e2 is 76: the segments fill
    // columns 1 to 50 and 51 to 75. A zero fraction gives an end before its start, which fill
    // skips.
    const int e1 = int(width * a + float(x1));
    const int e2 = int((a + b) * width + float(x1));
    fill(x1, e1 - 1, first);
    fill(e1, e2 - 1, second);
}

QModelIndex CCodeProfileItemDelegate::IndexAt(const QRect &rect) const
{
    // drawDisplay is not handed an index, so it is looked up by position; an invalid one yields no
    // bar data.
    const QAbstractItemView *view = qobject_cast<const QAbstractItemView *>(parent());
    return view ? view->indexAt(rect.topLeft()) : QModelIndex();
}

void CCodeProfileItemDelegate::drawDisplay(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QRect &rect, const QString &text) const
{
    const QModelIndex index = IndexAt(rect);
    DrawBars(painter, option, rect, index);
    const QColor textColor = option.palette.color(QPalette::Text);
    if (textColor == LINE_ROW_MARKER) {
        DrawSourceLineText(painter, option, rect, text, index);
        return;
    }
    CItemDelegate::drawDisplay(painter, option, rect, text);
}

void CCodeProfileItemDelegate::DrawSourceLineText(QPainter *painter, const QStyleOptionViewItem &option,
                                                  const QRect &rect, const QString &text,
                                                  const QModelIndex &index) const
{
    QStyleOptionViewItem plain = option;
    plain.palette.setColor(QPalette::Text, GUI_GetTextColor(1));
    CItemDelegate::drawDisplay(painter, plain, rect, text);
    const bool selected = index.data(Qt::BackgroundRole) == QVariant(GUI_GetSelectionColor(true));
    if (selected || !CodeProfile_IsVarOn(PREF_CP_SHOW_LINE_NUMBERS))
        return;
    // Only the first 10 characters are searched, so a colon further into the source text is not
    // taken for the label's end.
    const int colon = text.left(LINE_LABEL_SEARCH).indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    const QString label = text.left(colon + 1);
    const int width = QFontMetrics(option.font).horizontalAdvance(label);
    const QVariant background = index.data(Qt::BackgroundRole);
    painter->fillRect(QRect(rect.left() + LINE_LABEL_INDENT, rect.top(), width, rect.height()),
                      background.value<QColor>());
    painter->save();
    painter->setPen(GUI_AdjustColor(GUI_GetTextColor(1), LINE_LABEL_DIM));
    painter->drawText(rect.adjusted(LINE_LABEL_INDENT, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    painter->restore();
}
