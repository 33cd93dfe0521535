/*
 * Paints the call bars of the Code pane: one row per call level, one bar per function interval, on
 * top of the task segments. Each paint takes the extent of the CCodePaneSource, collects the
 * intervals that matter at the present zoom, and then draws segments, grid, bars, labels and the
 * base painter's axis and markers into one image. Intervals are held in trace positions, and
 * TimeOfPos and PosAtColumn convert between these and times or pixel columns. The hover and cursor
 * bars and the pointers to the latest painter are module state. While the target runs, no bars or
 * segments are drawn.
 */
#include "timeline/plot/TimelinePainter.h"

#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace {

// The data span and the newest segment share one colour, so a segment too narrow for its own fill
// shows in that colour.
enum CODE_PANE_COLORS : QRgb
{
    CODE_COLOR_DATA_SPAN = 0xfff8ffff,
    CODE_COLOR_SEGMENT_OLDER = 0xfff2f8ff,
    CODE_COLOR_SEGMENT_NEWEST = 0xfff8ffff,
    CODE_COLOR_HANDLER = 0xffffd779,
    CODE_COLOR_BORDER = 0xff282828,
    CODE_COLOR_TASK_SWITCH = 0xfffff400,
};

// Picks the fill, border and text colours of a bar; the hover and cursor bars are drawn after the
// normal ones.
enum BAR_HIGHLIGHT : int
{
    BAR_NORMAL = 0,
    BAR_HOVER = 1,
    BAR_CURSOR = 2,
};

// Percentages for QColor::lighter and darker: 110 is 10 % brighter, 130 divides the brightness by
// 1.3.
constexpr int HOVER_BORDER_LIGHTER = 110;
constexpr int TICK_DARKER = 130;
constexpr int TASK_LINE_DARKER = 105;
constexpr int MAX_TICKS_PER_END = 1000;
// In pixels, whereas the edge tolerance below is in picoseconds and the merge distance in pixel
// columns.
constexpr double MIN_TICK_SPACING = 10.0;
constexpr double TICK_EDGE_TOLERANCE = 0.5;
constexpr int MARK_MERGE_DISTANCE = 3;
constexpr U16 DWARF_TAG_SUBPROGRAM = 0x2e;
// For this long after the analysed count changed, times are clamped to the newest block.
constexpr qint64 CLAMP_AFTER_CHANGE_MS = 1000;

// These mirror the painter made last. The two metric pointers point into that painter, so they are
// null until SetPlotFont runs and must be cleared when it is destroyed.
CTimelinePainter *g_Painter = nullptr;
PLOT_VIEW_STATE *g_ViewState = nullptr;
const U32 *g_LineHeight = nullptr;
const U32 *g_DigitWidth = nullptr;
CODE_PANE_INTERVAL g_Hover, g_Cursor;
// Width of the last "Task Switch" label drawn (kept from paint to paint).
int g_LastLabelWidth = 0;

// Without a device or a connection nothing can be running, so a recorded trace stays visible then.
bool TargetIsStill()
{
    const CDevice *device = CDevice::GetExisting();
    return !device || !device->IsConnected() || device->IsHalted();
}

} // namespace

// Copies the intervals, so the caller's need not outlive the call; null clears a highlight. No
// repaint is requested here.
void TimelinePainter_SetHighlights(const CODE_PANE_INTERVAL *hover, const CODE_PANE_INTERVAL *cursor)
{
    g_Hover = hover ? *hover : CODE_PANE_INTERVAL();
    g_Cursor = cursor ? *cursor : CODE_PANE_INTERVAL();
}

CTimelinePainter *TimelinePainter_Get()
{
    return g_Painter;
}

PLOT_VIEW_STATE *TimelinePainter_ViewState()
{
    return g_ViewState;
}

const U32 *TimelinePainter_LineHeight()
{
    return g_LineHeight;
}

const U32 *TimelinePainter_DigitWidth()
{
    return g_DigitWidth;
}

CTimelinePainter::CTimelinePainter(QWidget *parent) : CPlotPainter(parent)
{
    setObjectName(QStringLiteral("timelinePainter"));
    g_Painter = this;
}

CTimelinePainter::~CTimelinePainter()
{
    // A newer painter may have taken over the module pointers; destroying the older one must then
    // leave them alone.
    if (g_Painter == this) {
        g_Painter = nullptr;
        g_ViewState = nullptr;
        g_LineHeight = nullptr;
        g_DigitWidth = nullptr;
    }
}

void CTimelinePainter::SetPlotFont(const QFont &font)
{
    CPlotPainter::SetPlotFont(font);
    g_LineHeight = LineHeightPtr();
    g_DigitWidth = DigitWidthPtr();
}

void CTimelinePainter::SetViewState(PLOT_VIEW_STATE *state)
{
    CPlotPainter::SetViewState(state);
    g_ViewState = state;
}

// Asks the source first, then the cache, then the ELF symbols at the function's address. An empty
// answer from the source means it has no name to give and the search goes on.
QString CTimelinePainter::FunctionName(I32 function, bool display)
{
    if (function < 0)
        return QStringLiteral("<unknown>");
    const CCodePaneSource *source = CodePane_GetSource();
    if (source) {
        const QString known = source->FunctionName(function, display);
        if (!known.isEmpty())
            return known;
    }
    // Display names and plain names differ for the same function, so each kind has its own cache.
    QHash<I32, QString> &cache = m_NameCache[display ? 1 : 0];
    const auto found = cache.constFind(function);
    if (found != cache.constEnd())
        return *found;
    QString name;
    if (source) {
        const U16 tags[] = {DWARF_TAG_SUBPROGRAM};
        const QList<ELF_SYM_HANDLE> functions = ELF_FilterSymsByTag(
            ELF_GetSymbolsAtAddr(source->FunctionAddress(function), true, true, true), 1, tags);
        if (!functions.isEmpty())
            name = display ? ELF_GetSymDisplayName(functions.first()) : ELF_GetSymName(functions.first());
    }
    // An empty name is cached too, so a failed symbol search is not repeated on each paint;
    // paintEvent empties the caches when the ELF stamp changes.
    cache.insert(function, name);
    return name;
}

U64 CTimelinePainter::FunctionAddress(I32 function)
{
    const CCodePaneSource *source = CodePane_GetSource();
    // All bits set stands for "no address", since 0 can be a real one.
    if (function < 0 || !source)
        return ~U64(0);
    return source->FunctionAddress(function);
}

double CTimelinePainter::TimeOfPos(double pos) const
{
    const double time = double(CodePane_TimeOfPos(pos));
    // A negative stamp means that no change of the count has been noted yet. The clamp depends on
    // wall-clock time, so the same position can give a different time once the second is over.
    const bool recent = m_CountChangedMs >= 0 &&
                        QDateTime::currentMSecsSinceEpoch() - m_CountChangedMs < CLAMP_AFTER_CHANGE_MS;
    return recent ? InstTrace_ClampTime(time) : time;
}

// The result is fractional and may lie outside the analysed positions; callers round and clamp it
// as they need.
double CTimelinePainter::PosAtColumn(double x) const
{
    I64 time = 0;
    PixelToValue(x, 0, &time, nullptr);
    return CodePane_PosOfTime(time);
}

QRectF CTimelinePainter::IntervalRect(const CODE_PANE_INTERVAL &interval) const
{
    // Rows count from the lowest level in the trace: with lowest level 2, a call at level 5 fills
    // the band from 3 to 4. The extent must therefore be up to date before this is called.
    const double level = double(interval.Level - m_Extent.Lowest);
    const double t0 = TimeOfPos(double(interval.Start.Value)), t1 = TimeOfPos(double(interval.End.Value));
    const QPointF a = ValueToPixel(I64(t0), level), b = ValueToPixel(I64(t1), level + 1);
    // The two corners come from the lower and upper value, and pixel rows may run the other way,
    // so the rectangle is put in order.
    return QRectF(a, b).normalized();
}

// Number of rows from the lowest to the highest level with a call between the two times. Levels
// without a call in between count as well: calls at levels 2 and 4 only give 3. It reads the
// source directly and does not depend on the extent of the last paint.
I32 CTimelinePainter::GetLevelCountInRange(I64 t0, I64 t1) const
{
    const CCodePaneSource *source = CodePane_GetSource();
    if (!source || source->HighestLevel() < source->LowestLevel())
        return 0;
    const double n = double(source->PositionCount());
    const double p0 = std::floor(CodePane_PosOfTime(t0)), p1 = std::ceil(CodePane_PosOfTime(t1));
    // A range that covers the whole trace needs no search level by level.
    if (p0 <= 0 && p1 >= n - 1)
        return source->HighestLevel() - source->LowestLevel() + 1;
    I32 lowest = -1, highest = -1;
    for (I32 level = source->LowestLevel(); level <= source->HighestLevel(); level++) {
        const I64 j = source->FindInterval(level, CALL_POS(I64(std::clamp(p1, 0.0, n - 1))));
        // The interval found is the last one starting no later than the range's end, so it
        // overlaps the range unless it ended by p0. An end is exclusive: a call ending at position
        // 100 does not count for a range starting at 100.
        if (j < 0 || double(source->Interval(level, j).End.Value) <= p0)
            continue;
        if (lowest < 0)
            lowest = level;
        highest = level;
    }
    return lowest < 0 ? 0 : highest - lowest + 1;
}

void CTimelinePainter::ChooseFont()
{
    const PLOT_VIEW_STATE *s = ViewState();
    m_NameFont = QFont();
    m_NameDigitWidth = int(DigitWidth());
    if (s->PixelHeight == 0)
        return;
    const int rowPixels = int(std::trunc(1.0 / std::fabs(s->PixelHeight)));
    if (int(LineHeight()) < rowPixels)
        return;
    // Rows too low for the text line take a small font; rows under 3 pixels keep a 1-pixel font.
    const int size = std::max(1, rowPixels - 2);
    // The small font is rebuilt only when its size changes, as this runs on each paint.
    if (size != m_SmallPixelSize) {
        m_SmallFont = QFont();
        m_SmallFont.setPixelSize(size);
        m_SmallPixelSize = size;
    }
    m_NameFont = m_SmallFont;
    m_NameDigitWidth = std::max(1, QFontMetrics(m_SmallFont).horizontalAdvance(QLatin1Char('0')));
}

// Fills m_Visible with the intervals worth drawing, so the work depends on the widget's width
// rather than on the length of the trace. Needs the extent of this paint.
void CTimelinePainter::CollectIntervals()
{
    m_Visible.clear();
    const CCodePaneSource *source = CodePane_GetSource();
    const PLOT_VIEW_STATE *s = ViewState();
    if (!source || m_Extent.Count == 0)
        return;
    const double n = double(m_Extent.Count);
    I64 leftTime = 0;
    PixelToValue(0, 0, &leftTime, nullptr);
    // The view may reach beyond the data on either side; both ends are held to the recorded span
    // before they become positions.
    leftTime = std::max(leftTime, s->SourceOffset + s->DataStart);
    const I64 rightTime = std::min(s->ViewportRight, s->DataEnd);
    const I64 posLeft = I64(std::clamp(std::floor(CodePane_PosOfTime(leftTime)), 0.0, n - 1));
    const I64 posRight = I64(std::clamp(std::floor(CodePane_PosOfTime(rightTime)) + 1, 0.0, n - 1));
    const int rightColumn = width() - 1;
    for (I32 level = m_Extent.Lowest; level <= m_Extent.Highest && level <= CODE_PANE_MAX_LEVEL; level++) {
        const I64 count = source->IntervalCount(level);
        if (count <= 0)
            return;
        const I64 atRight = source->FindInterval(level, CALL_POS(posRight));
        if (atRight < 0)
            return;
        I64 first = std::max<I64>(0, source->FindInterval(level, CALL_POS(posLeft)));
        // The interval found at the left edge may already have ended there, in which case the
        // first visible one is the next.
        if (posLeft >= source->Interval(level, first).End.Value)
            first++;
        if (first >= count || first > atRight)
            return;
        // Column by column from the right. A column takes the last interval that starts before its
        // right edge; the walk then goes on left of the column where that interval starts, so each
        // column holds at most one bar per level and a wide bar costs one step.
        I64 lastFound = -1;
        for (int x = rightColumn; x >= 0;) {
            // The last whole position strictly before the column's right edge: an edge at 41.3
            // gives 41, an edge at exactly 41 gives 40.
            const double edge = std::ceil(PosAtColumn(double(x) + 1.0)) - 1.0;
            if (edge < 0)
                break; // no analysed position left of this column
            const I64 pos = I64(std::clamp(std::min(edge, double(posRight)), 0.0, n - 1));
            const I64 found = source->FindInterval(level, CALL_POS(pos));
            if (found < first)
                break;
            const CODE_PANE_INTERVAL interval = source->Interval(level, found);
            if (found != lastFound) {
                lastFound = found;
                // The highlighted intervals are left out because paintEvent adds them itself, with
                // their own colours.
                if (!(interval == g_Hover) && !(interval == g_Cursor))
                    m_Visible.append(interval);
            }
            const int startColumn = Plot_PixelIndex(std::floor(IntervalRect(interval).left()));
            // A bar found at column 640 that starts in column 200 continues the walk at 199. The x
            // - 1 guarantees progress even when the bar's start maps to the right of the present
            // column.
            x = std::min(x - 1, startColumn - 1);
        }
    }
}

// Shades the stretches between task switches and records the switch columns in m_Marks, which
// paintEvent and DrawTaskLabels use afterwards. Traces with fewer than two groups get neither.
void CTimelinePainter::DrawTaskSegments(QPainter &painter)
{
    m_Marks.clear();
    const CCodePaneSource *source = CodePane_GetSource();
    const PLOT_VIEW_STATE *s = ViewState();
    if (!source || !m_Extent.HasSegments || m_Extent.Count == 0)
        return;
    const I64 dataStart = s->SourceOffset + s->DataStart;
    const int startColumn = Plot_PixelIndex(ValueToPixel(dataStart, 0).x());
    const int endColumn = Plot_PixelIndex(ValueToPixel(s->DataEnd, 0).x());
    painter.fillRect(QRect(QPoint(startColumn, 0), QPoint(endColumn, height() - 1)),
                     QColor::fromRgba(CODE_COLOR_DATA_SPAN));
    const double n = double(m_Extent.Count);
    const I64 groups = source->GroupCount();
    const double posAtColumn0 = PosAtColumn(0);
    I64 previous = -1;
    const int last = std::min(endColumn, PlotArea().right());
    // Walks the columns and acts only where the group changes, so several switches within one
    // column yield a single mark.
    for (int x = std::max(0, startColumn); x <= last; x++) {
        const double pos = std::clamp(std::floor(PosAtColumn(x)), 0.0, n - 1);
        const I64 group = source->FindGroup(CALL_POS(I64(pos)));
        if (group == previous || group < 0)
            continue;
        const bool firstColumn = previous < 0;
        previous = group;
        const double start = double(source->GroupStart(group).Value);
        const double end = group + 1 < groups ? double(source->GroupStart(group + 1).Value) : n;
        const double t0 = TimeOfPos(start), t1 = TimeOfPos(end);
        if (t1 - t0 >= s->PixelWidth) {
            const QPointF a = ValueToPixel(I64(std::max(t0, double(dataStart))), s->ViewportTop);
            const QPointF b = ValueToPixel(I64(std::min(t1, double(s->DataEnd))), s->ViewportBottom);
            // Colours alternate counting back from the newest group, which thus keeps its colour
            // as groups are added: of 5 groups, 4, 2 and 0 take the newest colour, 3 and 1 the
            // older one.
            const bool newestParity = (groups - 1 - group) % 2 == 0;
            painter.fillRect(
                QRectF(a, b).normalized(),
                QColor::fromRgba(newestParity ? CODE_COLOR_SEGMENT_NEWEST : CODE_COLOR_SEGMENT_OLDER));
        }
        // The group at the first column has no predecessor in view, so its start is not shown as a
        // switch.
        if (firstColumn)
            continue;
        // Marks closer than the merge distance collapse into the leftmost: after one at 100,
        // column 103 is dropped and 104 is kept.
        if (start >= posAtColumn0 && (m_Marks.isEmpty() || x - m_Marks.last() > MARK_MERGE_DISTANCE))
            m_Marks.append(x);
    }
}

// The order of the tests is the priority. A hover bar without keyboard focus, or a cursor bar
// while the sync preference is off, falls through to the handler or base colour.
QColor CTimelinePainter::FillColor(const CODE_PANE_INTERVAL &interval, int highlight) const
{
    const CCodePaneSource *source = CodePane_GetSource();
    if (highlight == BAR_HOVER && hasFocus())
        return GUI_GetSelectionColor(true);
    if (highlight == BAR_CURSOR && SysVar_GetValueOrDefault(SysVar_GetRow(PREF_TRACE_SYNC_WITH_CODE)))
        return GUI_GetColor(COLOR_PC_BACKTRACE);
    if (source && interval.FunctionIndex >= 0 && source->IsHandler(interval.FunctionIndex))
        return QColor::fromRgba(CODE_COLOR_HANDLER);
    return GUI_GetBaseShade(2);
}

void CTimelinePainter::DrawBarFill(QPainter &painter, const CODE_PANE_INTERVAL &interval, int highlight)
{
    const CCodePaneSource *source = CodePane_GetSource();
    const QRectF r = IntervalRect(interval);
    painter.setPen(Qt::NoPen);
    painter.setBrush(FillColor(interval, highlight));
    if (source && interval.FunctionIndex >= 0 && source->IsHandler(interval.FunctionIndex))
        painter.drawRoundedRect(r, r.height() / 3, r.height() / 3);
    else
        painter.drawRect(r);
}

// Marks single trace positions inside a bar where they are far enough apart to tell.
void CTimelinePainter::DrawTicks(QPainter &painter, const CODE_PANE_INTERVAL &interval, int highlight)
{
    const PLOT_VIEW_STATE *s = ViewState();
    if (!(s->PixelWidth > 0))
        return;
    const QRectF v = IntervalRect(interval).intersected(QRectF(rect()));
    if (v.isEmpty())
        return;
    painter.setPen(FillColor(interval, highlight).darker(TICK_DARKER));
    const double n = double(m_Extent.Count);
    // The times at the bar's visible edges, from the plot's left column being ViewportLeft.
    const double tLeft = double(ViewState()->ViewportLeft) + (v.left() - PlotArea().left()) * s->PixelWidth;
    const double tRight = double(ViewState()->ViewportLeft) + (v.right() - PlotArea().left()) * s->PixelWidth;
    auto tick = [&](double time) {
        // A tick on the bar's own edge would only thicken the border.
        if (std::fabs(time - tLeft) < TICK_EDGE_TOLERANCE || std::fabs(time - tRight) < TICK_EDGE_TOLERANCE)
            return;
        const double x = ValueToPixel(I64(time), 0).x();
        painter.drawLine(QPointF(x, v.top() + 1), QPointF(x, v.top() + 1 + 0.3 * v.height()));
    };
    // One walk goes right from the left edge, the other left from the right edge. Each stops at
    // the first dense stretch, so both ends get ticks even when the middle is too crowded.
    for (int direction : {1, -1}) {
        const double edge = direction > 0 ? v.left() : v.right();
        double p = std::clamp(std::round(PosAtColumn(edge)), 0.0, n - 1);
        for (int i = 0; i < MAX_TICKS_PER_END; i++) {
            const double q = p + direction;
            if (q < 0 || q > n - 1)
                break;
            const double tp = TimeOfPos(p), tq = TimeOfPos(q);
            // At 10 ps per pixel, positions 50 ps apart are 5 pixels apart and end the walk; 200
            // ps gives 20 pixels and a tick.
            if (std::fabs(tq - tp) / s->PixelWidth < MIN_TICK_SPACING)
                break;
            if (tq < tLeft || tq > tRight || tq < double(s->ViewportLeft) || tq > double(s->ViewportRight))
                break;
            tick(tq);
            p = q;
        }
    }
}

// Draws the outline of each bar, then the icon and name if the bar is wide enough.
void CTimelinePainter::DrawBarText(QPainter &painter, const CODE_PANE_INTERVAL &interval, int highlight)
{
    const CCodePaneSource *source = CodePane_GetSource();
    const bool handler = source && interval.FunctionIndex >= 0 && source->IsHandler(interval.FunctionIndex);
    QRectF r = IntervalRect(interval);
    QColor border = QColor::fromRgba(CODE_COLOR_BORDER);
    if (highlight == BAR_HOVER)
        border = border.lighter(HOVER_BORDER_LIGHTER);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    if (handler)
        painter.drawRoundedRect(r, r.height() / 3, r.height() / 3);
    else
        painter.drawRect(r);
    if (r.width() < MIN_NAMED_BAR)
        return;
    // Cut to the widget only after the outline is drawn, so the name is centred in the part on
    // screen while the outline keeps its true shape.
    r = r.intersected(QRectF(rect()));
    const QString name = FunctionName(interval.FunctionIndex, true);
    QFont font = m_NameFont;
    font.setItalic(handler);
    painter.setFont(font);
    if (source && interval.FunctionIndex >= 0) {
        const QIcon icon = source->BreakpointIcon(source->FunctionAddress(interval.FunctionIndex));
        if (!icon.isNull()) {
            const int iconWidth =
                icon.availableSizes().isEmpty() ? 16 : icon.availableSizes().first().width();
            const double side = std::min(r.height() - 2, double(iconWidth));
            // The icon sits 2 pixels left of the centred name: for a bar at 100, 200 wide, with an
            // 80-pixel name and a 16-pixel icon, x is 100 + 60 - 16 - 2 = 142. It is left out when
            // it would touch the bar's left end.
            const double x = r.left() + (r.width() - GUI_GetTextWidth(FONT_APP, name)) / 2 - side - 2;
            if (side > 0 && x > r.left() + 4)
                icon.paint(&painter, QRectF(x, r.center().y() - side / 2, side, side).toRect());
        }
    }
    QColor text = GUI_GetTextColor(true);
    // The handler fill is a fixed light colour, so its text is black rather than the theme's text
    // colour.
    if (handler || highlight == BAR_CURSOR)
        text = Qt::black;
    // Comes last so that it overrides black: the fill is the selection colour in this case.
    if (highlight == BAR_HOVER && hasFocus())
        text = GUI_GetSelectionTextColor(true);
    painter.setPen(text);
    Qt::Alignment align = Qt::AlignHCenter;
    // A name too long for its bar is cut at one end: 20 characters of 7 pixels need 140, so a
    // 120-pixel bar gives up centring. Left alignment keeps the beginning of the name, right
    // alignment its end.
    if (r.width() < double(name.size()) * m_NameDigitWidth)
        align = SysVar_GetValueOrDefault(SysVar_GetRow(PREF_SHOW_FUNC_TYPE_SIGNATURES)) ? Qt::AlignLeft
                                                                                        : Qt::AlignRight;
    painter.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

// Labels the switches that have room. With a label width of 80 and marks at 100, 150 and 400, only
// the one at 400 is labelled, since the first two are 50 apart.
void CTimelinePainter::DrawTaskLabels(QPainter &painter)
{
    m_Labels.clear();
    const QString text = QStringLiteral("Task Switch");
    painter.save();
    Plot_SetTextSize(&painter, 1);
    const QFontMetrics metrics(painter.font());
    for (int i = 0; i < m_Marks.size(); i++) {
        // The width comes from the label drawn before, possibly in an earlier paint; it is 0 until
        // the first label, and these tests then pass.
        if (i > 0 && g_LastLabelWidth >= m_Marks[i] - m_Marks[i - 1])
            continue;
        if (i + 1 < m_Marks.size() && g_LastLabelWidth >= m_Marks[i + 1] - m_Marks[i])
            continue;
        const int w = metrics.horizontalAdvance(text) + 10, h = metrics.height() + 6;
        QRect box(0, 0, w, h);
        box.moveCenter(QPoint(m_Marks[i], 5));
        // Centring on row 5 and then moving down by half the height puts the box's top near row 5.
        box.translate(0, h / 2);
        painter.setPen(QColor::fromRgba(CODE_COLOR_TASK_SWITCH));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 2, 2);
        painter.setPen(GUI_GetTextColor(true));
        painter.drawText(box.adjusted(5, 3, -5, -3), Qt::AlignRight | Qt::AlignVCenter, text);
        g_LastLabelWidth = box.width();
        m_Labels.append(box);
    }
    painter.restore();
}

void CTimelinePainter::paintEvent(QPaintEvent *)
{
    QImage image = CreatePaintImage();
    const CCodePaneSource *source = CodePane_GetSource();
    // The extent is taken once, before any drawing, because the row positions, the clamping and
    // the collecting of bars depend on it.
    m_Extent = EXTENT();
    if (source) {
        m_Extent.Count = source->PositionCount();
        m_Extent.Lowest = source->LowestLevel();
        m_Extent.Highest = source->HighestLevel();
        m_Extent.HasSegments = source->GroupCount() >= 2;
    }
    // A changed count starts the period in which TimeOfPos clamps, so this must come before the
    // first conversion.
    if (m_Extent.Count != m_LastCount) {
        m_LastCount = m_Extent.Count;
        m_CountChangedMs = QDateTime::currentMSecsSinceEpoch();
    }
    if (ELF_OpenStamp() != m_NameStamp) {
        m_NameStamp = ELF_OpenStamp();
        m_NameCache[0].clear();
        m_NameCache[1].clear();
    }
    UpdateCursorShape();
    QPainter painter;
    BeginPaint(painter, image);
    // The steps below read the view state without checking it; without one only the background is
    // shown.
    if (!ViewState()) {
        FinishPaint(painter, image);
        return;
    }
    if (TargetIsStill()) {
        // The order matters: the font must be chosen before the names are drawn, and the marks
        // collected before their lines and labels. The segments are filled before the grid so as
        // not to cover it.
        ChooseFont();
        CollectIntervals();
        DrawTaskSegments(painter);
        DrawVerticalGrid(painter);
        for (int mark : std::as_const(m_Marks)) {
            painter.setPen(QColor::fromRgba(CODE_COLOR_TASK_SWITCH));
            painter.drawLine(mark, 0, mark, TimeAxisRect().top());
            painter.setPen(QColor::fromRgba(CODE_COLOR_TASK_SWITCH).darker(TASK_LINE_DARKER));
            painter.drawLine(mark - 1, 0, mark - 1, TimeAxisRect().top());
        }
        QList<std::pair<CODE_PANE_INTERVAL, int>> bars;
        for (const CODE_PANE_INTERVAL &interval : std::as_const(m_Visible))
            bars.append({interval, BAR_NORMAL});
        // An interval ending at position 0 stands for "no highlight".
        if (g_Hover.End.Value != 0)
            bars.append({g_Hover, BAR_HOVER});
        if (g_Cursor.End.Value != 0)
            bars.append({g_Cursor, BAR_CURSOR});
        // A call that began before the view starts at the plot's left edge, never in the label column.
        const int plotLeft = PlotArea().left();
        painter.save();
        painter.setClipRect(QRect(plotLeft, 0, width() - plotLeft, height()));
        // Three passes over the bars, so that no bar's fill covers the ticks, outline or name of a
        // neighbour. The cursor bar is last in the list and ends up on top in each pass.
        for (const auto &[interval, highlight] : std::as_const(bars))
            DrawBarFill(painter, interval, highlight);
        for (const auto &[interval, highlight] : std::as_const(bars))
            DrawTicks(painter, interval, highlight);
        // Outlines and names also stop above the time-axis strip.
        painter.setClipRect(QRect(plotLeft, 0, width() - plotLeft, TimeAxisRect().top()));
        for (const auto &[interval, highlight] : std::as_const(bars))
            DrawBarText(painter, interval, highlight);
        painter.restore();
        // Runs after the clip is lifted, so a label near the plot's left edge is not cut.
        DrawTaskLabels(painter);
    } else {
        // Emptied so that the lists do not keep bars and marks that are no longer on screen.
        m_Visible.clear();
        m_Marks.clear();
        DrawVerticalGrid(painter);
    }
    // The bar passes and the grid may leave another font or pen behind; the axis and markers start
    // from the widget's own.
    painter.setFont(font());
    painter.setPen(GUI_GetTextColor(true));
    DrawTimeAxis(painter);
    DrawMarkers(painter);
    DrawOffsetRange(painter);
    DrawSelection(painter);
    FinishPaint(painter, image);
}
