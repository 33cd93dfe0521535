/*
 * Paints one graph pane: value grid, sample curves as steps or points, value labels and hover
 * labels. The painter keeps little itself; the curves live in the GraphCurves tables and the
 * samples behind SampleAccess, both addressed by m_Pane. A paint first prepares hover texts, then
 * their positions, then the grid, and only then draws, because each step reads what an earlier one
 * stored in the curve records or in the grid lists shared by all graph painters. Sample times are
 * relative to SourceOrigin, while view times are axis times, so the drawing code converts between
 * the two all along.
 */
#include "timeline/plot/GraphPainter.h"

#include "expr/ExprServices.h"
#include "foundation/NumberFormat.h"
#include "gui/Colors.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/SampleAccess.h"

#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb ZERO_LINE_COLOR = 0xff8080b0;
constexpr int LABEL_BORDER_DARKER = 120;
constexpr int LABEL_RADIUS = 3;
constexpr int LABEL_GAP = 10;
constexpr int MAX_GRID_LINES = 100;
// Bounds the loop of DrawCurveLines, so that one curve costs a limited time per paint however many
// steps the view spans.
constexpr int MAX_LINE_STEPS = 100000;
// A pane with one sample shows it as a line this long (picoseconds).
constexpr double SINGLE_SAMPLE_LINE = 100000.0;
// Pen widths of the point mode by pixels per sample.
constexpr double SPARSE_POINTS = 200.0, MEDIUM_POINTS = 5.0;

// The graph painters alive: a new one takes the count as its pane.
int g_GraphPainterCount = 0;
// The horizontal grid of the current graph paint, rebuilt before it is read.
QList<double> g_GridValues;
// Runs parallel to g_GridValues: entry i is the pixel row of value i. Both lists must be cleared
// and filled together, since DrawYLabels uses one index for both.
QList<I64> g_GridRows;

// Undoes the scaling of GraphCurves_ScaledValue. A scale of 0 means unscaled there, so it passes
// the value through here too, which also avoids a division by zero.
double Unscaled(const TIMELINE_GRAPH &g, double value)
{
    return g.Scale == 1.0 || g.Scale == 0.0 ? value : value / g.Scale;
}

} // namespace

// A negative pane asks for the next number: the first such painter gets 0, the second 1. A painter
// given its pane leaves the counter alone, and m_CountsInstance makes the destructor do the same.
CGraphPainter::CGraphPainter(QWidget *parent, int pane) : CPlotPainter(parent)
{
    if (pane < 0) {
        m_Pane = g_GraphPainterCount++;
        m_CountsInstance = true;
    } else {
        m_Pane = pane;
    }
}

CGraphPainter::~CGraphPainter()
{
    if (m_CountsInstance)
        g_GraphPainterCount--;
}

const QList<double> &CGraphPainter::GridValues()
{
    return g_GridValues;
}

const QList<I64> &CGraphPainter::GridRows()
{
    return g_GridRows;
}

int CGraphPainter::AddGraph(const QString &name, I32 formatWord, I32 valueType, I32 valueSize, bool isSigned,
                            const QString &unit)
{
    const int index = GraphCurves_Add(m_Pane, name, formatWord, valueType, valueSize, isSigned, unit);
    // At -1 the pane was full or not a valid one and nothing changed. Otherwise the common unit
    // has to be worked out again: one curve in "V" gives "V", and a second one in "A" makes it
    // empty, so the value labels lose their unit.
    if (index >= 0) {
        m_UnitText = GraphCurves_CommonUnit(m_Pane);
        update();
    }
    return index;
}

QColor CGraphPainter::GraphColor(int curve) const
{
    return GraphCurves_Color(m_Pane, curve);
}

// The stored colours become transparent, which GraphColor reads as automatic, so the hues then
// follow the present number of curves.
void CGraphPainter::ResetColors()
{
    GraphCurves_ResetColors(m_Pane);
    update();
}

void CGraphPainter::ResetStatistics()
{
    GraphCurves_ResetStatistics(m_Pane);
}

void CGraphPainter::UpdateStatistics(int curve, U64 first, U64 count)
{
    GraphCurves_UpdateStatistics(m_Pane, curve, first, count);
}

double CGraphPainter::GetGraphStatistic(int curve, int statistic) const
{
    return GraphCurves_GetStatistic(m_Pane, curve, statistic);
}

// Without a view state the range stays (0, 0).
void CGraphPainter::GetValueRange(I64 from, I64 to, double *min, double *max) const
{
    *min = *max = 0;
    if (ViewState())
        GraphCurves_GetValueRange(m_Pane, *ViewState(), from, to, min, max);
}

// The axis time at which relative sample time 0 lies. Needs a view state; paintEvent returns early
// without one, so the drawing methods may call this freely.
I64 CGraphPainter::SourceOrigin() const
{
    return ViewState()->SourceOffset + ViewState()->DataStart;
}

// ValueToPixel takes whole times, so the fraction is added afterwards as a part of a pixel: at
// 250.5 with a PixelWidth of 2, the point lies 0.25 pixels right of the one for 250. The clamp
// keeps the cast within the 64-bit range, and a PixelWidth of 0 is replaced by 1 to avoid dividing
// by it.
QPointF CGraphPainter::ToPixel(double time, double value) const
{
    const double whole = std::floor(time);
    const QPointF at = ValueToPixel(I64(std::clamp(whole, -9.2e18, 9.2e18)), value);
    const double pixelWidth = ViewState()->PixelWidth != 0 ? ViewState()->PixelWidth : 1.0;
    return QPointF(at.x() + (time - whole) / pixelWidth, at.y());
}

QString CGraphPainter::YLabelText(double value) const
{
    const PLOT_VIEW_STATE *s = ViewState();
    QString text;
    // With divisions of 1 or more the label drops the fraction and goes through the unit
    // formatter; finer divisions need decimals and get four significant digits. Values within the
    // epsilon of zero print as 0, so that rounding left over from adding up divisions doesn't
    // show.
    if (s && s->YDivisionValue >= 1) {
        text = Util::FormatWithUnit(U64(I64(std::trunc(std::clamp(value, -9.2e18, 9.2e18)))), 2, true, false,
                                    Util::UNIT_COUNT);
    } else {
        text = QString::number(std::fabs(value) < GRAPH_VALUE_EPSILON ? 0.0 : value, 'g', 4);
    }
    if (!m_UnitText.isEmpty())
        text += QLatin1Char(' ') + m_UnitText;
    return text;
}

void CGraphPainter::PrepareGrid()
{
    const PLOT_VIEW_STATE *s = ViewState();
    if (s->YDivisionValue == 0 || !(s->YDivisionPixels > 0)) {
        g_GridValues.clear();
        g_GridRows.clear();
        return;
    }
    const QRect area = PlotArea();
    double y = area.bottom() + 1;
    double value = 0;
    if (s->PixelHeight > 0) {
        // Finds the first line from the viewport's bottom in pixels, b, and the whole divisions in
        // it, d. With ViewportBottom 25, PixelHeight 0.5 and divisions of 40 pixels or 20 units, b
        // is 50 and d is 1: the line for 20 lies 10 pixels below the start row. With -25, d is -1
        // and the line for -20 lies 10 pixels above it. Truncation towards zero therefore skips no
        // visible line in either case.
        const double b = s->ViewportBottom / s->PixelHeight;
        const double d = std::trunc(b / s->YDivisionPixels);
        y += b - d * s->YDivisionPixels;
        value = d * s->YDivisionValue;
    }
    // More than MAX_GRID_LINES lines (the 100th still lies below the plot's top): keep the
    // previous grid.
    if (y - MAX_GRID_LINES * s->YDivisionPixels > area.top())
        return;
    g_GridValues.clear();
    g_GridRows.clear();
    // Runs one text line past the top, so that a value just above the plot still gets a label,
    // which DrawYLabels then moves into view.
    while (y >= area.top() - double(LineHeight())) {
        g_GridValues.append(value);
        g_GridRows.append(I64(std::trunc(y)));
        y -= s->YDivisionPixels;
        value += s->YDivisionValue;
    }
}

void CGraphPainter::DrawGrid(QPainter &painter)
{
    const PLOT_VIEW_STATE *s = ViewState();
    const QRect area = PlotArea();
    const int left = PLOT_LABEL_COLUMN_DIGITS * int(DigitWidth());
    painter.setPen(GUI_AdjustColor(GUI_GetBaseColor(), PLOT_SHIFT_GRID));
    for (I64 row : std::as_const(g_GridRows)) {
        // A line within one pixel of the plot's bottom row is left out, as it would run along the
        // plot's edge.
        if (std::llabs(row - area.bottom()) > 1)
            painter.drawLine(left, int(row), width(), int(row));
    }
    // The zero line appears only when at least one pixel's worth of value is visible on both sides
    // of zero. Its row follows from the same start row as the grid: with ViewportBottom -25 and
    // PixelHeight 0.5 it lies 50 pixels above it.
    if (s->PixelHeight > 0 && s->ViewportBottom <= -s->PixelHeight && s->ViewportTop >= s->PixelHeight &&
        s->DataWidth > 0) {
        const int row = Plot_PixelIndex(s->ViewportBottom / s->PixelHeight + area.bottom() + 1);
        painter.setPen(QColor::fromRgba(ZERO_LINE_COLOR));
        painter.drawLine(left, row, width(), row);
    }
    painter.setPen(GUI_GetTextColor(true));
}

// Walks the curve as a staircase. e is the current sample, l the axis time reached, and w and v
// the time and value at which the current horizontal run began. Each step looks one pixel ahead:
// if that finds the same sample, it jumps straight to the next one, else it merges all samples of
// the pixel into one vertical bar. The cost thus follows the smaller of samples and pixel columns.
// The caller sets the pen.
void CGraphPainter::DrawCurveLines(QPainter &painter, int curve)
{
    const PLOT_VIEW_STATE *s = ViewState();
    const U64 count = SampleAccess_Count(m_Pane);
    const double S = double(SourceOrigin());
    const double pw = s->PixelWidth;
    double l = std::max(S, double(s->ViewportLeft));
    if (l > double(s->ViewportRight) || count == 0)
        return;
    auto indexAt = [&](double relative) {
        return SampleAccess_IndexAtTime(m_Pane, I64(std::floor(relative)));
    };
    auto line = [&](double t0, double v0, double t1, double v1) {
        painter.drawLine(ToPixel(t0, v0), ToPixel(t1, v1));
    };
    // Less than one time unit after the origin the first sample is taken without a lookup, so the
    // curve starts there.
    U64 e = l - S < 1 ? 0 : indexAt(l - S);
    if (e == SAMPLE_INDEX_NONE)
        return;
    double v = GraphCurves_ScaledValue(m_Pane, curve, e);
    double w = l;
    if (count == 1) {
        // A lone sample has no neighbour to step to: it shows as a short line at its value.
        line(w, v, w + SINGLE_SAMPLE_LINE, v);
        return;
    }
    const TIMELINE_GRAPH &g = GraphCurves_Get(m_Pane, curve);
    for (int steps = 0; e < count && steps < MAX_LINE_STEPS; steps++) {
        const double next = l + pw - S;
        U64 k = next < 0 ? 0 : indexAt(next);
        double I;
        // No new sample within the next pixel. Take sample 0 at time 0 with value 2, sample 1 at
        // 1000 with value 5, and a PixelWidth of 100: if the lookup at 100 still gives sample 0, l
        // jumps to 1000, and a horizontal line at 2 and a vertical one from 2 to 5 are drawn
        // there.
        if (k == e) {
            if (k == SAMPLE_INDEX_NONE)
                break;
            k = e + 1;
            if (k >= count)
                break;
            l = S + double(SampleAccess_TimeOf(m_Pane, k));
            I = GraphCurves_ScaledValue(m_Pane, curve, k);
            if (std::fabs(I - v) >= GRAPH_VALUE_EPSILON) {
                line(w, v, l, v);
                line(l, v, l, I);
                v = I;
                w = l;
            }
        } else {
            // Past the newest sample, the last one stands for the rest of the view.
            if (k == SAMPLE_INDEX_NONE || k >= count)
                k = count - 1;
            double lo = 0, hi = 0;
            GraphCurves_RangeMinMax(m_Pane, curve, I64(std::floor(l - S)), I64(std::floor(next)), &lo, &hi);
            lo = g.Scale == 1.0 || g.Scale == 0.0 ? lo : lo * g.Scale;
            hi = g.Scale == 1.0 || g.Scale == 0.0 ? hi : hi * g.Scale;
            if (lo > hi)
                std::swap(lo, hi);
            // The bar is widened to the run's old value and to the value at k, which the half-open
            // range leaves out. Otherwise it could fail to touch the horizontal lines on either
            // side.
            if (v < lo)
                lo = v;
            else if (v > hi)
                hi = v;
            I = GraphCurves_ScaledValue(m_Pane, curve, k);
            if (I < lo)
                lo = I;
            else if (I > hi)
                hi = I;
            l += pw;
            if (std::fabs(lo - hi) >= GRAPH_VALUE_EPSILON) {
                line(w, v, l, v);
                line(l, lo, l, hi);
                v = I;
                w = l;
            }
        }
        // The value did not change, so the run is extended to l while w stays at its start. After
        // a change w equals l and nothing is drawn here.
        if (std::fabs(I - v) < GRAPH_VALUE_EPSILON && l > w)
            line(w, I, l, I);
        if (l > double(s->ViewportRight))
            break;
        e = k;
    }
}

void CGraphPainter::DrawCurvePoints(QPainter &painter, int curve)
{
    const PLOT_VIEW_STATE *s = ViewState();
    if (s->PixelWidth == 0)
        return;
    const U64 count = SampleAccess_Count(m_Pane);
    if (count == 0)
        return;
    // Average spacing decides the dot size: samples 1000 apart at a PixelWidth of 100 are 10
    // pixels apart and get a width of 3.
    const double pixelsPerSample =
        s->PixelWidth != 0 ? GraphCurves_MeanSampleInterval(m_Pane, *s) / s->PixelWidth : 0;
    QPen pen(GraphColor(curve));
    pen.setWidth(pixelsPerSample < MEDIUM_POINTS ? 2 : (pixelsPerSample < SPARSE_POINTS ? 3 : 5));
    painter.setPen(pen);
    const QRect area = PlotArea();
    // One pixel larger at top and bottom, so that points lying exactly on the plot's edge still
    // count as inside.
    const QRectF inside(area.left(), area.top() - 1, area.width(), area.height() + 2);
    const TIMELINE_GRAPH &g = GraphCurves_Get(m_Pane, curve);
    auto point = [&](double time, double value) {
        const QPointF at = ToPixel(time, value);
        if (inside.contains(at))
            painter.drawPoint(at);
    };
    const double S = double(SourceOrigin());
    // Lookups use whole times, so a step below 1 would only ask for the same time again.
    const double step = std::max(1.0, s->PixelWidth);
    const double end = std::min(double(s->ViewportRight), double(s->DataEnd));
    // The first sample visited is drawn too, also one at relative time 0.
    I64 previousTime = 0;
    bool havePrevious = false;
    // One lookup per pixel column at most, whatever the zoom.
    const I64 columns = I64(width()) + 2;
    I64 visited = 0;
    for (double t = std::max(S, double(s->ViewportLeft)); t <= end && visited <= columns;
         t += step, visited++) {
        const U64 index = SampleAccess_IndexAtTime(m_Pane, I64(std::floor(t - S)));
        if (index == SAMPLE_INDEX_NONE || index >= count)
            continue;
        const I64 sampleTime = SampleAccess_TimeOf(m_Pane, index);
        // When zoomed in, neighbouring columns find the same sample; it is recognised by its time
        // and drawn once.
        if (havePrevious && sampleTime == previousTime)
            continue;
        // Samples less than two pixels apart may hide others between them, so the extremes since
        // the previous one are drawn as two points at this sample's time. With a PixelWidth of
        // 100, a gap of 150 takes this path and one of 200 draws the sample's own value.
        if (havePrevious && double(sampleTime - previousTime) < 2 * s->PixelWidth) {
            double lo = 0, hi = 0;
            GraphCurves_RangeMinMax(m_Pane, curve, previousTime, sampleTime, &lo, &hi);
            const double scale = g.Scale == 1.0 || g.Scale == 0.0 ? 1.0 : g.Scale;
            point(S + double(sampleTime), lo * scale);
            point(S + double(sampleTime), hi * scale);
        } else {
            point(S + double(sampleTime), GraphCurves_ScaledValue(m_Pane, curve, index));
        }
        previousTime = sampleTime;
        havePrevious = true;
    }
}

// Has to follow PrepareGrid, whose lists it reads, and the curves, because the filled label column
// covers whatever they drew beneath it. The column is as wide as the longest text of this paint.
void CGraphPainter::DrawYLabels(QPainter &painter)
{
    QStringList texts;
    m_LabelColumnWidth = 0;
    for (double value : std::as_const(g_GridValues)) {
        texts.append(YLabelText(value));
        m_LabelColumnWidth = std::max(m_LabelColumnWidth, int(DigitWidth()) * int(texts.last().size()) + 3);
    }
    const QRect strip = TimeAxisRect();
    const int lineHeight = int(LineHeight());
    painter.fillRect(QRect(0, 0, m_LabelColumnWidth, strip.top()), BackgroundColor());
    painter.setPen(GUI_GetTextColor(true));
    for (int i = 0; i < texts.size(); i++) {
        int centre = int(g_GridRows[i]);
        if (centre >= strip.top() + lineHeight)
            continue;
        // Labels near the ends are shifted to fit wholly between the top and the time axis, so
        // they may sit slightly off their grid line.
        centre = std::clamp(centre, lineHeight / 2, strip.top() - lineHeight / 2);
        const QRect box(QPoint(3, centre - lineHeight / 2),
                        QPoint(m_LabelColumnWidth + 2, centre - lineHeight / 2 + lineHeight - 1));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texts[i]);
    }
}

void CGraphPainter::PrepareHoverTexts()
{
    const PLOT_VIEW_STATE *s = ViewState();
    const int curves = GraphCurves_Count(m_Pane);
    // Hovering counts only between the origin and the end of the data.
    const bool active = IsHoverActive() && s->HoverTime >= SourceOrigin() && s->HoverTime <= s->DataEnd;
    const bool hasSamples = SampleAccess_Count(m_Pane) > 0;
    for (int i = 0; i < curves; i++) {
        TIMELINE_GRAPH *g = GraphCurves_Edit(m_Pane, i);
        if (!g->Valid)
            continue;
        // Cleared before the checks below, so that an empty list means "no label" to
        // PrepareHoverPositions and DrawHoverLabels, also when hovering has ended.
        g->LabelLines.clear();
        if (!active || !g->ShowLabel || !g->Visible || !hasSamples)
            continue;
        const I64 d = s->HoverTime - SourceOrigin();
        // Searches from half a pixel before the hover time to one pixel after it: at 1000 with a
        // PixelWidth of 200, from 900 to 1200. The extreme comes back scaled and is unscaled
        // again, because the label shows the channel's own value rather than its stretched height
        // in the plot.
        const double m =
            Unscaled(*g, GraphCurves_ScaledExtreme(m_Pane, i, std::max<I64>(0, I64(d - 0.5 * s->PixelWidth)),
                                                   I64(d + s->PixelWidth)));
        g->LabelTime = double(s->HoverTime);
        g->LabelValue = m;
        QString text = Expr_FormatValue(m, g->ValueType, U32(g->ValueSize), g->ValueSigned, g->FormatWord,
                                        SampleAccess_ChannelFormat(m_Pane, g->Channel), true);
        if (!g->Unit.isEmpty())
            text += QLatin1Char(' ') + g->Unit;
        g->LabelLines.append(text);
    }
}

// Needs the texts of PrepareHoverTexts, which give the box sizes. Labels alternate between the
// right and left of the hover point to halve the crowding, then each side is spread vertically by
// itself.
void CGraphPainter::PrepareHoverPositions()
{
    const PLOT_VIEW_STATE *s = ViewState();
    const QRect area = PlotArea();
    QList<GRAPH_LABEL_BOX> right, left;
    bool onRight = true;
    const I64 d = s->HoverTime - SourceOrigin();
    for (int i = 0; i < GraphCurves_Count(m_Pane); i++) {
        const TIMELINE_GRAPH &g = GraphCurves_Get(m_Pane, i);
        if (g.LabelLines.isEmpty())
            continue;
        const double extreme =
            GraphCurves_ScaledExtreme(m_Pane, i, I64(d - 0.5 * s->PixelWidth), I64(d + s->PixelWidth));
        const QPointF anchor = ToPixel(double(s->HoverTime), extreme);
        const int ax = Plot_PixelIndex(anchor.x()), ay = Plot_PixelIndex(anchor.y());
        int longest = 0;
        for (const QString &line : g.LabelLines)
            longest = std::max(longest, int(line.size()));
        const int blockWidth = longest * int(DigitWidth());
        const int blockHeight = int(g.LabelLines.size()) * int(LineHeight());
        // QRect's corner points are inclusive, so both boxes are the text width plus 10 wide. For
        // ax 100 and a text of 40 pixels the right box covers 112 to 161 and the left one 38 to
        // 87.
        const QRect rightBox(QPoint(ax + 12, ay + 6), QPoint(ax + blockWidth + 21, ay + blockHeight + 9));
        const QRect leftBox(QPoint(ax - blockWidth - 22, ay + 6), QPoint(ax - 13, ay + blockHeight + 9));
        // A box that would leave the plot on its turn goes to the other side, and the next label
        // then starts opposite the side really used.
        bool side = onRight;
        if (side && rightBox.right() > area.right())
            side = false;
        else if (!side && leftBox.left() < area.left())
            side = true;
        (side ? right : left).append({side ? rightBox : leftBox, i});
        onRight = !side;
    }
    for (const QList<GRAPH_LABEL_BOX> *column : {&right, &left}) {
        // Spreading reorders the boxes, so the curve index carried in each one tells whose record
        // receives the rectangle.
        for (const GRAPH_LABEL_BOX &box :
             Graph_SpreadLabels(*column, area.top(), area.bottom() - 4, LABEL_GAP)) {
            if (TIMELINE_GRAPH *g = GraphCurves_Edit(m_Pane, box.Curve))
                g->LabelRect = box.Rect;
        }
    }
}

// Uses the rectangles stored by PrepareHoverPositions in this same paint; a curve without label
// lines is passed over, so an old rectangle of its record never shows.
void CGraphPainter::DrawHoverLabels(QPainter &painter)
{
    const bool hasSamples = SampleAccess_Count(m_Pane) > 0;
    for (int i = 0; i < GraphCurves_Count(m_Pane); i++) {
        const TIMELINE_GRAPH &g = GraphCurves_Get(m_Pane, i);
        if (!g.ShowLabel || !g.Visible || !hasSamples || g.LabelLines.isEmpty())
            continue;
        painter.setPen(GraphColor(i).darker(LABEL_BORDER_DARKER));
        painter.setBrush(GUI_GetBaseColor());
        painter.drawRoundedRect(g.LabelRect, LABEL_RADIUS, LABEL_RADIUS);
        painter.setPen(GUI_GetTextColor(true));
        painter.drawText(g.LabelRect, Qt::AlignCenter, g.LabelLines.join(QLatin1Char('\n')));
    }
    painter.setBrush(Qt::NoBrush);
}

void CGraphPainter::paintEvent(QPaintEvent *)
{
    QImage image = CreatePaintImage();
    if (!ViewState()) {
        QPainter painter;
        BeginPaint(painter, image);
        FinishPaint(painter, image);
        return;
    }
    // Positions need the texts, and DrawGrid and DrawYLabels need the prepared grid, so this order
    // must stay.
    PrepareHoverTexts();
    PrepareHoverPositions();
    PrepareGrid();
    UpdateCursorShape();
    QPainter painter;
    BeginPaint(painter, image);
    DrawGrid(painter);
    DrawTimeAxis(painter);
    DrawVerticalGrid(painter);
    const bool hasSamples = SampleAccess_Count(m_Pane) > 0;
    painter.save();
    // Keeps the curves off the time axis, which is already drawn. The save and restore around the
    // loop end the clip before the markers and labels follow.
    painter.setClipRect(QRect(0, 0, width(), TimeAxisRect().top()));
    for (int i = 0; i < GraphCurves_Count(m_Pane) && hasSamples; i++) {
        const TIMELINE_GRAPH &g = GraphCurves_Get(m_Pane, i);
        if (!g.Valid || !g.Visible)
            continue;
        if (ViewState()->DrawPoints) {
            DrawCurvePoints(painter, i);
        } else {
            painter.setPen(QPen(GraphColor(i), 1));
            DrawCurveLines(painter, i);
        }
    }
    painter.restore();
    DrawOffsetRange(painter);
    DrawMarkers(painter);
    // Later layers cover earlier ones: the value column hides curve parts at the left, and hover
    // labels lie above both.
    DrawYLabels(painter);
    DrawHoverLabels(painter);
    DrawSelection(painter);
    FinishPaint(painter, image);
}

// Spreads boxes from the outside in. The topmost and the lowest are brought inside the limits and
// pushed apart until the others fit between them, then the same is done to the others within the
// space left. Each level removes two boxes, so the recursion ends at one or none. The result runs
// from the topmost box through the inner ones to the lowest, not in the input's order.
QList<GRAPH_LABEL_BOX> Graph_SpreadLabels(const QList<GRAPH_LABEL_BOX> &boxes, int top, int bottom, int gap)
{
    if (boxes.isEmpty())
        return {};
    if (boxes.size() == 1) {
        GRAPH_LABEL_BOX box = boxes.first();
        if (box.Rect.top() < top)
            box.Rect.moveTop(top);
        else if (box.Rect.bottom() > bottom)
            box.Rect.moveBottom(bottom);
        return {box};
    }
    int t = 0, b = 1;
    for (int i = 0; i < boxes.size(); i++) {
        if (boxes[i].Rect.top() < boxes[t].Rect.top())
            t = i;
        else if (boxes[i].Rect.bottom() > boxes[b].Rect.bottom())
            b = i;
    }
    // One box can be both topmost and lowest when it spans the others; the two roles need
    // different boxes, so another takes the lower one.
    if (t == b)
        b = t == 0 ? 1 : 0;
    GRAPH_LABEL_BOX T = boxes[t], B = boxes[b];
    QList<GRAPH_LABEL_BOX> rest;
    for (int i = 0; i < boxes.size(); i++) {
        if (i != t && i != b)
            rest.append(boxes[i]);
    }
    if (T.Rect.top() < top)
        T.Rect.moveTop(top);
    if (B.Rect.bottom() > bottom)
        B.Rect.moveBottom(bottom);
    // Room for the inner boxes with a gap around each; with just two boxes this is the gap alone.
    int needed = gap;
    for (const GRAPH_LABEL_BOX &box : std::as_const(rest))
        needed += box.Rect.height() + gap;
    const int free = B.Rect.top() - T.Rect.bottom();
    // Each box should move by half the shortage, c; if one side lacks the room, it moves as far as
    // it can and the other takes the rest. With limits 0 and 200, a gap of 10 and boxes at 5 to 24
    // and 20 to 39, free is -4 and c is 7. Only 5 pixels remain above, so the upper box moves up 5
    // and the lower one down 9, to 29 to 48, which leaves the needed distance of 10.
    if (free < needed) {
        const int c = (needed - free) / 2;
        const int roomAbove = T.Rect.top() - top, roomBelow = bottom - B.Rect.bottom();
        const int u = std::min(roomAbove, roomBelow);
        if (u >= c) {
            T.Rect.translate(0, -c);
            B.Rect.translate(0, c);
        } else if (roomAbove < roomBelow) {
            T.Rect.translate(0, -roomAbove);
            B.Rect.translate(0, 2 * c - u);
        } else {
            T.Rect.translate(0, -(2 * c - u));
            B.Rect.translate(0, u);
        }
    }
    QList<GRAPH_LABEL_BOX> result{T};
    result += Graph_SpreadLabels(rest, T.Rect.bottom() + gap, B.Rect.top() - gap, gap);
    result.append(B);
    return result;
}
