/*
 * Turns a shared view state of times, scales and marker columns into pixels, and paints the layers
 * that plot panes have in common: time axis, vertical grid, markers, info boxes and range
 * highlights. A paint runs through an off-screen image, from CreatePaintImage and BeginPaint over
 * the layers to FinishPaint, which copies it to the widget. Grid and axis share one division walk,
 * so ticks and grid lines meet in the same columns. The time references and the list of drawn info
 * boxes are file-wide, shared by every painter. Most steps do nothing until SetViewState has
 * supplied a state.
 */
#include "timeline/plot/PlotPainter.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "program/containers/SmallContainers.h"
#include "trace/window/InstTraceWindow.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPolygon>
#include <QSplitterHandle>

#include <algorithm>
#include <cmath>

namespace {

// Pixel columns are held within this band: far beyond any screen, far within an int.
constexpr double PIXEL_INDEX_LIMIT = 1.0e7;
// At most this many divisions per widget pixel column are walked: denser ticks merge anyway, and
// an extreme zoom state must never make one paint walk billions of divisions.
constexpr I64 DIVISIONS_PER_COLUMN_LIMIT = 4;
// Below a pixel of this many picoseconds the info boxes show nanoseconds.
constexpr double FINE_PIXEL_WIDTH = 1000000.0;
// Markers within this many pixels of the mouse can be grabbed.
constexpr int MARKER_GRAB_DISTANCE = 4;
// Marker arrow size in pixels: the base is twice the half width, and the length runs from tip to
// base along the marker line.
constexpr int ARROW_HALF_WIDTH = 5;
constexpr int ARROW_LENGTH = 9;
constexpr int ARROW_BASE_OFFSET = 2;
constexpr int INFO_BOX_TOP = 6;
constexpr int INFO_BOX_GAP_RIGHT = 12;
constexpr int INFO_BOX_GAP_LEFT = 13;
constexpr int INFO_BOX_LEGEND_MARGIN = 5;
constexpr int INFO_BOX_PAD_X = 5;
constexpr int INFO_BOX_PAD_Y = 3;
// Includes the padding on both sides: of these 20 pixels, 5 go to each edge, so at least 10 remain
// between the widest label and the widest value.
constexpr int INFO_BOX_COLUMN_GAP = 20;
constexpr int INFO_BOX_RADIUS = 2;
constexpr int INFO_BOX_TEXT_DELTA = 1;

// The boxes drawn in the current marker pass (emptied at its start).
QList<QRect> g_DrawnInfoBoxes;
// Null means that the trace window's own list is used, see Plot_GetTimeReferences.
const CU64Array *g_TimeReferences = nullptr;

// Absolute value that also holds for INT64_MIN: the subtraction is done unsigned and gives 2^63,
// where negating the signed value would overflow.
U64 Magnitude(I64 value)
{
    return value < 0 ? U64(0) - U64(value) : U64(value);
}

// Floor of a / b for b > 0 without overflow of a - b style intermediates.
I64 FloorDiv(long double a, I64 b)
{
    // Rounds toward minus infinity, unlike integer division: -250 / 100 gives -3, not -2.
    // Divisions left of the cursor depend on this.
    const long double q = std::floor(a / (long double)b);
    // Quotients beyond the 64-bit range saturate, since converting an out-of-range floating value
    // to an integer is undefined.
    if (q > (long double)INT64_MAX)
        return INT64_MAX;
    if (q < (long double)INT64_MIN)
        return INT64_MIN;
    return I64(q);
}

} // namespace

// Formats a picosecond difference with an explicit sign, in whole nanoseconds if fine, else in
// whole microseconds. The remainder is cut off: -2500000 becomes 2 with a minus when not fine. The
// sign comes from the uncut value, so a tiny negative difference shows a minus before zero, and
// zero itself gets a plus.
QString Plot_SignedDurationText(I64 t, bool fine, bool grouped)
{
    const U64 magnitude = Magnitude(t) / (fine ? 1000u : 1000000u);
    const QString text = Util::FormatDuration(magnitude, true, fine, grouped);
    return (t < 0 ? QString(QChar(0x2212)) : QStringLiteral("+")) + text;
}

// Labels division k by its distance from the cursor, which is division 0. With data loaded that
// division returns an empty string, which DrawTimeAxis skips.
QString Plot_DivisionLabel(I64 k, I64 divisionTime, bool hasData)
{
    if (k == 0)
        return hasData ? QString() : QStringLiteral("0");
    // Picoseconds to whole nanoseconds: k = -3 with 500000 ps per division gives 1500, and the
    // sign is put in front below. The product is formed in double so that it cannot overflow an
    // I64, and the clamp keeps the result convertible to one.
    const double ns = std::trunc(double(Magnitude(k)) * double(divisionTime) / 1000.0);
    const QString text = Util::FormatTime(I64(std::clamp(ns, -9.2e18, 9.2e18)), -1);
    return (k < 0 ? QStringLiteral("-") : QStringLiteral("+")) + text;
}

// The size is taken from the application font, not from the painter's current one, so repeated
// calls do not add up. The change lasts until the painter's font is set again or its state
// restored.
void Plot_SetTextSize(QPainter *painter, int delta)
{
    QFont font = painter->font();
    font.setPointSizeF(GUI_GetDefaultFont(FONT_APP).pointSizeF() + delta);
    painter->setFont(font);
}

// Only the pointer is kept, so the array must outlive its use here. Passing null returns to the
// trace window's list.
void Plot_SetTimeReferences(const CU64Array *references)
{
    g_TimeReferences = references;
}

const CU64Array *Plot_GetTimeReferences()
{
    return g_TimeReferences ? g_TimeReferences : &CInstTraceWindow::GetTimeRefs();
}

// Truncates toward zero, so both -0.6 and 0.6 give column 0. NaN is caught first because it would
// pass through the clamp and its conversion to int is undefined.
int Plot_PixelIndex(double x)
{
    if (std::isnan(x))
        return 0;
    return int(std::trunc(std::clamp(x, -PIXEL_INDEX_LIMIT, PIXEL_INDEX_LIMIT)));
}

const QList<QRect> &Plot_DrawnInfoBoxes()
{
    return g_DrawnInfoBoxes;
}

CPlotPainter::CPlotPainter(QWidget *parent) : QFrame(parent)
{
    setFocusPolicy(Qt::WheelFocus);
    setAcceptDrops(true);
}

CPlotPainter::~CPlotPainter() = default;

// The cached digit width and line height set the label column and the height of the time axis, so
// a new font also moves the plot area. Both are at least 1.
void CPlotPainter::SetPlotFont(const QFont &font)
{
    setFont(font);
    const QFontMetrics metrics(font);
    m_DigitWidth = U32(std::max(1, metrics.horizontalAdvance(QLatin1Char('0'))));
    m_LineHeight = U32(std::max(1, metrics.height()));
    update();
}

// The state is referenced, not copied or owned: it must stay alive while this painter uses it. No
// repaint is requested here.
void CPlotPainter::SetViewState(PLOT_VIEW_STATE *state)
{
    m_ViewState = state;
}

// Falls back to 1.0 without a state or with a zero scale, so that callers can divide by the
// result.
double CPlotPainter::SafePixelWidth() const
{
    return m_ViewState && m_ViewState->PixelWidth != 0 ? m_ViewState->PixelWidth : 1.0;
}

double CPlotPainter::SafePixelHeight() const
{
    return m_ViewState && m_ViewState->PixelHeight != 0 ? m_ViewState->PixelHeight : 1.0;
}

QRect CPlotPainter::TimeAxisRect() const
{
    // A hidden axis yields an empty rectangle on the last pixel row. Its top still serves as the
    // lower end of markers, grid lines and highlights, which then reach the widget's bottom.
    if (!m_ViewState || m_ViewState->TimeAxisHidden)
        return QRect(0, height() - 1, width(), 0);
    // The text line plus 0.4 of its height above and below: a line height of 20 gives a strip of
    // 36 pixels. The strip is one pixel wider than the widget on each side, which puts its
    // vertical borders out of view.
    const double h = double(m_LineHeight) * 0.4 * 2 + double(m_LineHeight);
    return QRect(-1, int(std::trunc(double(height()) - h)), width() + 2, int(std::trunc(h)));
}

// The widget without the value label column on the left, a 3 pixel margin on top, and the time
// axis with 2 more pixels at the bottom.
QRect CPlotPainter::PlotArea() const
{
    QRect area = rect();
    area.setLeft(area.left() + PLOT_LABEL_COLUMN_DIGITS * int(m_DigitWidth));
    area.setTop(area.top() + 3);
    area.setBottom(area.bottom() - (TimeAxisRect().height() + 2));
    return area;
}

// Pixel rows grow downward while values grow upward, hence the subtraction from the plot height.
// ViewportBottom itself maps to the row just below the area's last one; with 0.5 per pixel, a
// value 10 higher lies 20 pixels above that. The result is not limited to the plot area.
QPointF CPlotPainter::ValueToPixel(I64 time, double value) const
{
    if (!m_ViewState)
        return QPointF();
    const QRect area = PlotArea();
    const double plotHeight = double(area.bottom() - area.top() + 1);
    // The difference is taken in floating point because two distant I64 times could overflow an
    // integer subtraction.
    const double x =
        double((long double)time - (long double)m_ViewState->ViewportLeft) / SafePixelWidth() + area.left();
    const double y = area.top() + plotHeight - (value - m_ViewState->ViewportBottom) / SafePixelHeight();
    return QPointF(x, y);
}

// Inverse of ValueToPixel. Either output may be null if it isn't wanted, and without a view state
// both are left untouched, so callers should initialize them.
void CPlotPainter::PixelToValue(double x, double y, I64 *time, double *value) const
{
    if (!m_ViewState)
        return;
    const QRect area = PlotArea();
    const double plotHeight = double(area.bottom() - area.top() + 1);
    if (time) {
        // Times outside the I64 range are limited to its ends before the conversion.
        const long double t =
            (long double)(x - area.left()) * m_ViewState->PixelWidth + m_ViewState->ViewportLeft;
        *time = I64(std::clamp(t, (long double)INT64_MIN, (long double)INT64_MAX));
    }
    if (value)
        *value = m_ViewState->ViewportBottom - (y - (area.top() + plotHeight)) * m_ViewState->PixelHeight;
}

// Tells whether the hover line should show in this pane. The hover time must lie in the viewport,
// and no marker drag or popup may be in progress.
bool CPlotPainter::IsHoverActive() const
{
    const PLOT_VIEW_STATE *s = m_ViewState;
    if (!s || s->DataWidth == 0 || s->HoverTime < s->ViewportLeft || s->HoverTime > s->ViewportRight ||
        s->MarkerDrag)
        return false;
    if (QApplication::activePopupWidget())
        return false;
    // The search starts at the grandparent, so the mouse may be over a sibling pane or the
    // splitter handle between panes. That lets the hover line run through the panes together
    // instead of only the one under the mouse.
    const QWidget *container = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    if (!container)
        container = parentWidget();
    if (!container)
        return underMouse();
    const QWidget *under = container->childAt(container->mapFromGlobal(QCursor::pos()));
    return under &&
           (dynamic_cast<const CPlotPainter *>(under) || qobject_cast<const QSplitterHandle *>(under));
}

void CPlotPainter::UpdateCursorShape()
{
    const PLOT_VIEW_STATE *s = m_ViewState;
    if (!s)
        return;
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    // With any button other than the left held, the present shape stays.
    if (buttons & ~Qt::MouseButtons(Qt::LeftButton))
        return;
    const int mouseX = mapFromGlobal(QCursor::pos()).x();
    // The comparison is strict: a marker at column 100 can be grabbed from 97 to 103.
    auto near = [&](int column) { return std::abs(mouseX - column) < MARKER_GRAB_DISTANCE; };
    // In offset mode the offset marker is the one that can be moved; otherwise it is the cursor,
    // and only while it isn't locked to a position. A running drag keeps the split shape even if
    // the mouse gets ahead of the marker.
    bool split;
    if (s->OffsetMode)
        split = near(s->OffsetX) || s->MarkerDrag;
    else
        split = s->CursorLock == PLOT_CURSOR_FREE && (near(s->CursorX) || s->MarkerDrag);
    if (split) {
        setCursor(Qt::SplitHCursor);
    } else if (buttons == Qt::NoButton) {
        // The left button held without Shift shows the closed hand. With Shift held, neither
        // branch applies and the shape is left as it was.
        setCursor(Qt::ArrowCursor);
    } else if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        setCursor(Qt::ClosedHandCursor);
    }
}

// Allocates device pixels but draws in widget coordinates: at a ratio of 1.5, a width of 101 needs
// 151.5 and so gets 152 pixels. The minimum of 1 avoids a null image, on which a painter cannot
// begin.
QImage CPlotPainter::CreatePaintImage() const
{
    const qreal ratio = devicePixelRatioF();
    QImage image(
        QSize(std::max(1, int(std::ceil(width() * ratio))), std::max(1, int(std::ceil(height() * ratio)))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
}

QColor CPlotPainter::BackgroundColor() const
{
    return hasFocus() ? QColor::fromRgba(PLOT_COLOR_FOCUS_BACKGROUND) : GUI_GetBaseColor();
}

// A painter on an image doesn't take over the widget's font, so it is set here; axis label metrics
// depend on it. The fill covers the whole widget because a new QImage has undefined contents.
void CPlotPainter::BeginPaint(QPainter &painter, QImage &image)
{
    painter.begin(&image);
    painter.fillRect(rect(), BackgroundColor());
    painter.setFont(font());
    painter.setPen(GUI_GetTextColor(true));
}

void CPlotPainter::FinishPaint(QPainter &painter, const QImage &image)
{
    // Painting on the image has to end before it is drawn to the widget. FinishPaint must itself
    // run inside a paint event, as it opens a painter on the widget.
    painter.end();
    QPainter widgetPainter(this);
    widgetPainter.drawImage(QPoint(0, 0), image);
}

// Later layers cover earlier ones: markers and their info boxes lie over the grid, and the range
// highlights come last.
void CPlotPainter::paintEvent(QPaintEvent *)
{
    QImage image = CreatePaintImage();
    UpdateCursorShape();
    QPainter painter;
    BeginPaint(painter, image);
    DrawTimeAxis(painter);
    DrawVerticalGrid(painter);
    DrawMarkers(painter);
    DrawOffsetRange(painter);
    DrawSelection(painter);
    FinishPaint(painter, image);
}

// Counts divisions from the cursor, so First is negative when the cursor is right of the
// viewport's left edge. With the left edge at 1000, the cursor at 1250, a division of 100 and a
// width of 1000, First is floor(-2.5) = -3 and Last is -3 + 10 = 7, at times 950 and 1950.
// Range.Valid is set only at the end, so callers must test it before using the rest.
CPlotPainter::DIVISION_RANGE CPlotPainter::VisibleDivisions() const
{
    DIVISION_RANGE range;
    const PLOT_VIEW_STATE *s = m_ViewState;
    if (!s || s->PixelWidth == 0 || s->DivisionTime <= 0)
        return range;
    range.PixelsPerDivision = double(s->DivisionTime) / s->PixelWidth;
    range.First = FloorDiv((long double)s->ViewportLeft - (long double)s->CursorTime, s->DivisionTime);
    const I64 count = I64(std::ceil((long double)s->ViewportWidth / (long double)s->DivisionTime));
    // Only the divisions that can land on the widget are walked.
    const I64 limit = DIVISIONS_PER_COLUMN_LIMIT * (I64(width()) + 2);
    range.Last = range.First + std::clamp<I64>(count, 0, limit);
    range.Valid = true;
    return range;
}

// Division 0 falls exactly on the cursor's column. At 50 pixels per division and CursorX 200,
// division -3 lands on column 50. The view state must be set, which a valid division range
// implies.
int CPlotPainter::DivisionColumn(I64 k, double pixelsPerDivision) const
{
    return Plot_PixelIndex(double(k) * pixelsPerDivision + double(m_ViewState->CursorX));
}

void CPlotPainter::DrawTimeAxis(QPainter &painter)
{
    if (!m_ViewState || m_ViewState->TimeAxisHidden)
        return;
    const QRect strip = TimeAxisRect();
    const QColor axisColor = GUI_AdjustColor(GUI_GetTextColor(true), PLOT_SHIFT_AXIS);
    painter.save();
    painter.setPen(axisColor);
    painter.setBrush(palette().window());
    // drawRect's outline extends one pixel beyond the given width and height, hence the reduction
    // by 1.
    painter.drawRect(strip.adjusted(0, 0, -1, -1));
    const DIVISION_RANGE range = VisibleDivisions();
    if (range.Valid) {
        const int y1 = strip.top(), y2 = strip.bottom();
        const double h = strip.height();
        const double p = range.PixelsPerDivision;
        const QFontMetrics metrics(painter.font());
        // Sets the text baseline a third of the strip height below its middle: rows 264 to 299
        // give 281 + 12 = 293.
        const int baseline = (y1 + y2) / 2 + (y2 - y1 + 1) / 3;
        for (I64 k = range.First; k <= range.Last; k++) {
            const int x = DivisionColumn(k, p);
            painter.drawLine(x, y1, x, int(std::trunc(y1 + 0.33 * h)));
            // The half-division tick is shorter than the main one, a quarter of the strip against
            // a third.
            const int minor = Plot_PixelIndex(0.5 * p + x);
            painter.drawLine(minor, y1, minor, int(std::trunc(y1 + 0.25 * h)));
            const QString label =
                Plot_DivisionLabel(k, m_ViewState->DivisionTime, m_ViewState->DataWidth > 0);
            if (label.isEmpty())
                continue;
            const int left = Plot_PixelIndex(x - 0.5 * metrics.horizontalAdvance(label) + 1);
            painter.drawText(left, baseline, label);
        }
    }
    painter.restore();
}

void CPlotPainter::DrawVerticalGrid(QPainter &painter)
{
    const DIVISION_RANGE range = VisibleDivisions();
    if (!range.Valid)
        return;
    painter.save();
    painter.setPen(GUI_AdjustColor(GUI_GetBaseColor(), PLOT_SHIFT_GRID));
    const int labelColumn = PLOT_LABEL_COLUMN_DIGITS * int(m_DigitWidth);
    const int bottom = TimeAxisRect().top();
    for (I64 k = range.First; k <= range.Last; k++) {
        const int x = DivisionColumn(k, range.PixelsPerDivision);
        // Grid lines stay out of the column that holds the value labels.
        if (x < labelColumn)
            continue;
        painter.drawLine(x, 0, x, bottom);
    }
    painter.restore();
}

int CPlotPainter::MarkerBottom() const
{
    return TimeAxisRect().top();
}

// Draws one marker line down to the time axis, or nothing if its column is off the widget. Needs a
// view state, which DrawMarkers checks before calling.
void CPlotPainter::DrawMarker(QPainter &painter, int x, const QColor &color)
{
    const int yb = MarkerBottom();
    if (!rect().contains(x, yb))
        return;
    painter.save();
    painter.setPen(color);
    painter.drawLine(x, 0, x, yb);
    painter.setBrush(color);
    // Arrowheads belong to the outer ends of the pane stack: the top one is left out if a pane
    // lies above, the bottom one if this pane has no time axis. A line through several panes thus
    // looks continuous.
    if (!m_ViewState->PaneAbove) {
        const QPolygon top({QPoint(x - ARROW_HALF_WIDTH, -ARROW_BASE_OFFSET),
                            QPoint(x + ARROW_HALF_WIDTH, -ARROW_BASE_OFFSET), QPoint(x, ARROW_LENGTH)});
        painter.drawPolygon(top);
    }
    if (!m_ViewState->TimeAxisHidden) {
        const QPolygon bottom({QPoint(x - ARROW_HALF_WIDTH, yb + ARROW_LENGTH),
                               QPoint(x + ARROW_HALF_WIDTH, yb + ARROW_LENGTH), QPoint(x, yb)});
        painter.drawPolygon(bottom);
    }
    painter.restore();
}

void CPlotPainter::DrawMarkers(QPainter &painter)
{
    // Cleared even when nothing is drawn afterwards. As the list is shared, it describes only the
    // latest marker pass of whichever painter ran last.
    g_DrawnInfoBoxes.clear();
    PLOT_VIEW_STATE *s = m_ViewState;
    if (!s)
        return;
    const CU64Array *refs = Plot_GetTimeReferences();
    // Where markers share a column, the later one wins: references first, then cursor, hover and
    // offset. References are left out in offset mode.
    if (s->DataWidth != 0 && !s->OffsetMode && refs) {
        for (U64 i = 0; i < refs->Count; i++) {
            const I64 t = I64(refs->Items[i]);
            if (t < s->ViewportLeft || t > s->ViewportRight)
                continue;
            const int x = Plot_PixelIndex(double(t - s->ViewportLeft) / SafePixelWidth() + PlotArea().left());
            DrawMarker(painter, x, QColor::fromRgba(PLOT_COLOR_OFFSET));
        }
    }
    if (s->DataWidth != 0 && s->CursorTime >= s->ViewportLeft && s->CursorTime <= s->ViewportRight)
        DrawMarker(painter, s->CursorX, QColor::fromRgba(PLOT_COLOR_CURSOR));
    if (IsHoverActive())
        DrawMarker(painter, s->HoverX, palette().dark().color());
    if (s->OffsetMode)
        DrawMarker(painter, s->OffsetX, QColor::fromRgba(PLOT_COLOR_OFFSET));
    // Only the topmost pane carries info boxes, so they aren't repeated in each pane.
    if (!s->PaneAbove)
        DrawInfoBoxes(painter);
}

// The order of the boxes is their priority, because DrawInfoBox drops a box that would overlap one
// already drawn: hover, cursor, offset, then references. The preference mask selects which appear,
// except that the offset box depends on offset mode alone.
void CPlotPainter::DrawInfoBoxes(QPainter &painter)
{
    PLOT_VIEW_STATE *s = m_ViewState;
    const U32 shown = U32(SysVar_GetValueOrDefault(SysVar_GetRow(PREF_TIMELINE_CURSOR_LABELS)));
    const bool fine = s->PixelWidth < FINE_PIXEL_WIDTH;
    const CU64Array *refs = Plot_GetTimeReferences();
    const U64 refCount = refs ? refs->Count : 0;
    auto refLabel = [](U64 i) { return QStringLiteral("REF-%1").arg(i); };
    auto refTime = [&](U64 i) { return I64(refs->Items[i]); };
    auto text = [&](I64 t, bool grouped) { return Plot_SignedDurationText(t, fine, grouped); };

    if (IsHoverActive() && (shown & PLOT_LABEL_HOVER)) {
        const I64 b = s->HoverTime;
        QStringList labels, values;
        if (s->OffsetMode) {
            labels << QStringLiteral("Offset");
            values << text(s->CursorTime - b, true);
        } else {
            labels << QStringLiteral("Time") << QStringLiteral("Cursor");
            // Differences are the other marker minus this box's own: with the cursor at 5 us and
            // the mouse at 8 us, the Cursor row reads minus 3 us.
            values << text(b, true) << text(s->CursorTime - b, true);
            for (U64 i = 0; i < refCount; i++) {
                labels << refLabel(i);
                values << text(refTime(i) - b, true);
            }
        }
        DrawInfoBox(painter, s->HoverX, palette().dark().color(), labels, values);
    }
    if (s->DataWidth != 0 && s->CursorTime >= s->ViewportLeft && s->CursorTime <= s->ViewportRight &&
        (shown & PLOT_LABEL_CURSOR) && !s->OffsetMode) {
        const I64 b = s->CursorTime;
        QStringList labels{QStringLiteral("Time")}, values{text(b, true)};
        for (U64 i = 0; i < refCount; i++) {
            labels << refLabel(i);
            values << text(refTime(i) - b, true);
        }
        DrawInfoBox(painter, s->CursorX, QColor::fromRgba(PLOT_COLOR_CURSOR), labels, values);
    }
    if (s->OffsetMode) {
        DrawInfoBox(painter, s->OffsetX, QColor::fromRgba(PLOT_COLOR_OFFSET), {QStringLiteral("Offset")},
                    {text(s->CursorTime - s->OffsetTime, true)});
    }
    if (s->DataWidth != 0 && !s->OffsetMode && (shown & PLOT_LABEL_REFERENCES)) {
        for (U64 i = 0; i < refCount; i++) {
            const I64 t = refTime(i);
            if (t < s->ViewportLeft || t > s->ViewportRight)
                continue;
            const int x = Plot_PixelIndex(double(t - s->ViewportLeft) / SafePixelWidth() + PlotArea().left());
            DrawInfoBox(painter, x, QColor::fromRgba(PLOT_COLOR_OFFSET), {refLabel(i)}, {text(t, false)});
        }
    }
}

// Draws a two-column box beside a marker, one row per value; missing labels leave their side
// blank. Without values nothing is drawn.
void CPlotPainter::DrawInfoBox(QPainter &painter, int anchorX, const QColor &border,
                               const QStringList &labels, const QStringList &values)
{
    if (values.isEmpty())
        return;
    painter.save();
    Plot_SetTextSize(&painter, INFO_BOX_TEXT_DELTA);
    const QFontMetrics metrics(painter.font());
    const int lineHeight = metrics.height();
    int labelWidth = 0, valueWidth = 0;
    for (const QString &label : labels)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
    for (const QString &value : values)
        valueWidth = std::max(valueWidth, metrics.horizontalAdvance(value));
    const int rows = int(values.size());
    QRect box(anchorX + INFO_BOX_GAP_RIGHT, INFO_BOX_TOP, labelWidth + valueWidth + INFO_BOX_COLUMN_GAP,
              rows * lineHeight + 2 * INFO_BOX_PAD_Y);
    // A box that would leave the widget flips to the marker's left: in a 400 pixel widget, a 100
    // pixel box at anchor 350 would span 362 to 461, so it moves to 238 to 337.
    if (box.right() > rect().right())
        box.moveRight(anchorX - INFO_BOX_GAP_LEFT);
    // The pane's legend overlay is the painter's first child.
    const QList<QWidget *> children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (!children.isEmpty() && children.first()->isVisible()) {
        const QRect legend = children.first()->geometry().adjusted(
            -INFO_BOX_LEGEND_MARGIN, -INFO_BOX_LEGEND_MARGIN, INFO_BOX_LEGEND_MARGIN, INFO_BOX_LEGEND_MARGIN);
        if (box.intersects(legend))
            box.moveTop(legend.bottom());
    }
    // This test must follow the flip and the legend shift, since it needs the final position. An
    // overlapping box is dropped rather than moved, and the painter's state has to be restored on
    // this early exit too.
    for (const QRect &drawn : std::as_const(g_DrawnInfoBoxes)) {
        if (box.intersects(drawn)) {
            painter.restore();
            return;
        }
    }
    painter.setPen(border);
    painter.setBrush(GUI_AdjustColor(GUI_GetBaseColor(), PLOT_SHIFT_INFO_BOX_FILL));
    painter.drawRoundedRect(box, INFO_BOX_RADIUS, INFO_BOX_RADIUS);
    painter.setPen(GUI_GetTextColor(true));
    for (int j = 0; j < rows; j++) {
        const QRect row(box.left() + INFO_BOX_PAD_X, box.top() + INFO_BOX_PAD_Y + j * lineHeight,
                        box.width() - 2 * INFO_BOX_PAD_X, lineHeight);
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, values[j]);
        if (j < labels.size())
            painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, labels[j]);
    }
    // Recorded only once drawn, so dropped boxes don't block later ones.
    g_DrawnInfoBoxes.append(box);
    painter.restore();
}

void CPlotPainter::DrawOffsetRange(QPainter &painter)
{
    const PLOT_VIEW_STATE *s = m_ViewState;
    if (!s || !s->OffsetMode)
        return;
    // The offset marker may lie on either side of the cursor, so the smaller column is the left
    // edge. Equal columns draw nothing.
    const int left = std::min(s->CursorX, s->OffsetX);
    const int span = std::abs(s->CursorX - s->OffsetX);
    if (span >= 1)
        GUI_DrawRangeSelection(&painter, QRectF(left, 0, span, TimeAxisRect().top()), false);
}

// Offset mode suppresses the selection, so this and DrawOffsetRange never both draw in one paint.
void CPlotPainter::DrawSelection(QPainter &painter)
{
    const PLOT_VIEW_STATE *s = m_ViewState;
    if (!s || s->OffsetMode || s->SelWidth < 1)
        return;
    GUI_DrawRangeSelection(&painter, QRectF(s->SelStartX, 0, s->SelWidth, TimeAxisRect().top()), false);
}
