/*
 * Turns the memory map's region lists into bar positions, scroll ranges and hit tests. Refresh
 * takes the map's extents and derives the columns, their widths and the gap list;
 * UpdateViewGeometry then turns canvas size, zoom and scroll values into scales, world size and
 * view. BuildVisibleGroups, the rectangle methods and FindRegionAt read those results, so they
 * come after both calls. The vertical scale also sets the height of the gap bands, so a layout
 * position holds for one zoom value only, while display addresses stay valid across zooming.
 */
#include "views/memory/MemoryUsageLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The largest int, held as a double so that results can be clamped to it before they are cast;
// casting a double beyond the int range is undefined.
constexpr double INT_LIMIT = 2147483647.0;
// The zoom scale at slider value 0 (100 pixels per byte) and the exponent at its maximum.
constexpr double ZOOM_MIN_SCALE = 0.01;
constexpr double ZOOM_EXPONENT = 15.0;
// Label sizes are measured against the widest cluster text.
const char *const WIDEST_COUNT_TEXT = "999 Regions";

bool GetRegion(int list, int index, MEMMAP_REGION *region)
{
    // The index test lets callers pass -1 for "nothing found" or for the last index of an empty
    // list and simply get false.
    return index >= 0 && MemMap_GetRegion(list, index, region) == 0;
}

U64 EndOf(const MEMMAP_REGION &region)
{
    // One past the region's last address; GetRegionVisibleRange subtracts one for an inclusive
    // end.
    return region.Start + region.Size;
}

} // namespace

CMemoryUsageLayout::CMemoryUsageLayout()
{
    m_Gaps.reserve(4);
}

void CMemoryUsageLayout::SetFontMetrics(int charWidth, int fontHeight)
{
    m_CharWidth = charWidth;
    m_FontHeight = fontHeight;
    // Before the first Refresh, or after Invalidate, there is nothing to update here: the next
    // Refresh computes both widths from the new metrics. Labels come first because the column
    // widths add them in.
    if (m_ExtentsValid) {
        ComputeLabelWidths();
        ComputeColumnWidths();
    }
}

void CMemoryUsageLayout::SetCanvasSize(int width, int height)
{
    const bool widthChanged = width != m_CanvasWidth;
    m_CanvasWidth = width;
    m_CanvasHeight = height;
    // QRect takes the second point as inclusive. A 400 x 300 widget gives the corners (0, 14) and
    // (399, 285), an area 400 wide and 272 high, which is 300 less two margins.
    m_Canvas =
        QRect(QPoint(0, MEMUSAGE_CANVAS_MARGIN), QPoint(width - 1, height - 1 - MEMUSAGE_CANVAS_MARGIN));
    if (widthChanged)
        ComputeColumnWidths();
}

void CMemoryUsageLayout::SetScrollValues(int horizontal, int vertical)
{
    m_HorizontalValue = std::max(horizontal, 0);
    m_VerticalValue = std::max(vertical, 0);
}

void CMemoryUsageLayout::SetZoomValue(int value)
{
    m_ZoomValue = std::clamp(value, 0, int(MEMUSAGE_ZOOM_MAX));
}

void CMemoryUsageLayout::Invalidate()
{
    // Columns, widths and gaps keep their old contents until the next Refresh; meanwhile
    // UpdateViewGeometry reports a world height of 0.
    m_ExtentsValid = false;
}

bool CMemoryUsageLayout::Refresh(bool force)
{
    MEMMAP_EXTENTS extents = {};
    MemMap_GetExtents(&extents);
    // Only the region count and the display length are compared. A change that leaves both alike,
    // such as a renamed region, needs force or Invalidate to be picked up.
    if (!force && m_ExtentsValid && extents.RegionCount == m_Extents.RegionCount &&
        extents.DisplayLength == m_Extents.DisplayLength)
        return false;
    m_Extents = extents;
    m_ExtentsValid = true;
    m_ColumnKinds.clear();
    // Every kind with regions gets a column, and only those: a program without symbols or
    // user regions without a program still shows what there is.
    for (int kind = 0; kind < MEMUSAGE_KIND_COUNT; ++kind) {
        if (MemMap_GetRegionCount(kind) > 0)
            m_ColumnKinds.push_back(kind);
    }
    // The groups hold copies of regions from the previous map, so they go now and stay empty until
    // BuildVisibleGroups runs again.
    for (std::vector<MEMUSAGE_GROUP> &groups : m_Groups)
        groups.clear();
    // The order matters: label widths need the new column kinds, and column widths need both the
    // label widths and the nesting depths in m_Extents.
    ComputeLabelWidths();
    ComputeColumnWidths();
    BuildGapList();
    return true;
}

int CMemoryUsageLayout::GetMaxLevel(int kind) const
{
    return kind >= 0 && kind < MEMUSAGE_KIND_COUNT ? m_Extents.DeepestLevel[kind] : 0;
}

void CMemoryUsageLayout::ComputeLabelWidths()
{
    // Without measuring functions the labels stay at 0 and the columns get just their padding.
    m_DesiredLabels.assign(m_ColumnKinds.size(), 0);
    if (!m_Measure.Label || !m_Measure.TextWidth)
        return;
    const int countWidth = m_Measure.TextWidth(QLatin1String(WIDEST_COUNT_TEXT));
    const int addressWidth = m_Measure.TextWidth(QString(m_Measure.AddressDigits, QLatin1Char('F'))) + 1;
    for (size_t column = 0; column < m_ColumnKinds.size(); ++column) {
        const int kind = m_ColumnKinds[column];
        const int count = MemMap_GetRegionCount(kind);
        // A thousand samples give the width of a long list well enough.
        const int step = std::max(1, count / MEMUSAGE_LABEL_SAMPLES);
        int widest = 0;
        // With 2500 regions the step is 2 and 1250 of them are measured; up to 1999 regions the
        // step is 1 and none is skipped.
        for (int index = 0; index < count; index += step) {
            MEMMAP_REGION region = {};
            if (!GetRegion(kind, index, &region))
                continue;
            int width = m_Measure.TextWidth(m_Measure.Label(region));
            // The first column must also have room for a full address. This minimum comes before
            // the cap, so the cap limits it too.
            if (column == 0)
                width = std::max(width, addressWidth);
            if (kind != MEMMAP_KIND_SYMBOL)
                width = std::min(width, MEMUSAGE_LABEL_WIDTH_CAP);
            // The cluster text's minimum comes after the cap and so always holds. A nested bar
            // gets just a fraction of its column, hence the factor: a label of 80 pixels at level
            // 2 asks for 240, as a third of the column must hold it.
            width = std::max(width, countWidth) * (region.Level + 1);
            widest = std::max(widest, width);
        }
        m_DesiredLabels[column] = widest;
    }
}

void CMemoryUsageLayout::ComputeColumnWidths()
{
    const size_t count = m_ColumnKinds.size();
    m_ColumnWidths.assign(count, 0);
    if (m_DesiredLabels.size() != count)
        m_DesiredLabels.assign(count, 0);
    for (size_t column = 0; column < count; ++column) {
        // Every nesting level adds two character widths for the narrower bars.
        const float width = float(2 * GetMaxLevel(m_ColumnKinds[column]) + 2) * float(m_CharWidth) +
                            float(m_DesiredLabels[column]);
        // With a character width of 8, a deepest level of 1 and a label of 100, the column is (2 +
        // 2) * 8 + 100 = 132 pixels wide.
        m_ColumnWidths[column] = int(width);
    }
    if (count == 0)
        return;
    // The last column fills the canvas; a wider one keeps its width and scrolls.
    const int last = int(count) - 1;
    // GetColumnX(last) sums the widths of the earlier columns, which the loop above has just set.
    // On a canvas 400 wide, with the last column at 104, a character width of 8 and no scrolling,
    // 400 - 104 - 4 = 292 pixels are available.
    const double screenX = m_Canvas.left() + (GetColumnX(last) - m_HorizontalValue * m_ScaleX) / m_ScaleX;
    const double avail = double(m_Canvas.width()) - screenX - m_CharWidth / 2;
    // The loop starts from the label widths on each call, so a column stretched for a wide canvas
    // shrinks again when the canvas does.
    if (m_ColumnWidths[last] < avail)
        m_ColumnWidths[last] = int(avail);
}

void CMemoryUsageLayout::BuildGapList()
{
    m_Gaps.clear();
    std::vector<MEMMAP_REGION> all;
    for (int kind = 0; kind < MEMUSAGE_KIND_COUNT; ++kind) {
        const int count = MemMap_GetRegionCount(kind);
        for (int index = 0; index < count; ++index) {
            MEMMAP_REGION region = {};
            // All kinds share one vertical axis, so their top-level regions are gathered in one
            // list.
            if (GetRegion(kind, index, &region) && region.Level == 0)
                all.push_back(region);
        }
    }
    // At equal starts the larger region goes first, so that its end is already in `covered` when
    // the smaller ones are looked at.
    std::stable_sort(all.begin(), all.end(), [](const MEMMAP_REGION &a, const MEMMAP_REGION &b) {
        return a.Start != b.Start ? a.Start < b.Start : a.Size > b.Size;
    });
    U64 covered = 0;
    for (const MEMMAP_REGION &region : all) {
        // A region's own GapBefore is not enough, since a region of another kind may fill that
        // space. If a user region covers 0x1000 to 0x2000, a section at 0x1800 with GapBefore set
        // adds no band.
        if (region.GapBefore && region.Start > covered &&
            (m_Gaps.empty() || m_Gaps.back() != region.DisplayAddr)) {
            if (m_Gaps.size() == m_Gaps.capacity())
                m_Gaps.reserve(m_Gaps.capacity() * 2);
            m_Gaps.push_back(region.DisplayAddr);
        }
        covered = std::max(covered, EndOf(region));
    }
}

double CMemoryUsageLayout::GetGapBand() const
{
    // At scale 4 a band is 25 * 4 = 100 units high; at scale 0.01 it would be 0.25, so the minimum
    // of 2 applies.
    return std::max(MEMUSAGE_GAP_PIXELS * m_ScaleY, MEMUSAGE_GAP_MIN_UNITS);
}

double CMemoryUsageLayout::DisplayToLayout(U64 displayAddr) const
{
    // upper_bound also counts a gap at displayAddr itself, which puts the region after a gap above
    // its band. With gaps at 100 and 300 and a band of 10, address 99 stays at 99, 100 goes to 110
    // and 300 to 320.
    const size_t below = std::upper_bound(m_Gaps.begin(), m_Gaps.end(), displayAddr) - m_Gaps.begin();
    return double(displayAddr) + double(below) * GetGapBand();
}

double CMemoryUsageLayout::GapHeightBelow(double layoutPos) const
{
    // Walks the bands upward and sums their height below the position. With gaps at 100 and 300
    // and a band of 10, the bands lie at 100 to 110 and 310 to 320. Position 105 gives 5, and 400
    // gives 20.
    const double band = GetGapBand();
    double bandsEnd = 0.0; // where the previous band ended
    double previous = 0.0; // display address of the previous gap
    double sum = 0.0;
    for (U64 gap : m_Gaps) {
        const double bandStart = bandsEnd + (double(gap) - previous);
        if (layoutPos < bandStart)
            return sum;
        // Inside a band just the part below the position counts, so LayoutToDisplay maps the whole
        // band to the one display address of its gap.
        if (layoutPos <= bandStart + band)
            return sum + (layoutPos - bandStart);
        sum += band;
        bandsEnd = bandStart + band;
        previous = double(gap);
    }
    return sum;
}

U64 CMemoryUsageLayout::LayoutToDisplay(double layoutPos) const
{
    const double display = layoutPos - GapHeightBelow(layoutPos);
    // Written as a negation so that NaN ends up here too.
    if (!(display > 0.0))
        return 0;
    // The literal rounds to 2^64 as a double, and casting that or more to U64 would be undefined.
    if (display >= 18446744073709551615.0)
        return std::numeric_limits<U64>::max();
    return U64(display);
}

double CMemoryUsageLayout::GetFittingScale() const
{
    // The band height depends on the scale being sought, so each of the two band rules is solved
    // in turn and accepted if its result agrees with the rule. A length of 4000 with 2 gaps on 450
    // pixels gives 4000 / (450 - 50) = 10; a band is then 250 units, so the first rule holds.
    const double height = m_Canvas.height();
    if (height <= 0.0)
        return 1.0;
    const double length = m_ExtentsValid ? double(m_Extents.DisplayLength) : 0.0;
    const double gaps = double(m_Gaps.size());
    // The bands are 25 pixels each while that is at least 2 units, else 2 units each.
    const double bandPixels = gaps * MEMUSAGE_GAP_PIXELS;
    if (height > bandPixels) {
        const double scale = length / (height - bandPixels);
        if (MEMUSAGE_GAP_PIXELS * scale >= MEMUSAGE_GAP_MIN_UNITS)
            return scale;
    }
    // With a length of 10 the first rule gives 0.025, too small for it. This one gives (10 + 2 *
    // 2) / 450, about 0.031, where 25 pixels are less than 2 units, as assumed.
    const double scale = (length + gaps * MEMUSAGE_GAP_MIN_UNITS) / height;
    if (MEMUSAGE_GAP_PIXELS * scale < MEMUSAGE_GAP_MIN_UNITS)
        return scale;
    // More bands than the canvas has room for: the regions get one pixel.
    return length;
}

double CMemoryUsageLayout::ZoomScaleOf(int value)
{
    // Layout units per pixel: 0.01 at value 0, about 18 in the middle and about 32690 at the
    // maximum.
    return ZOOM_MIN_SCALE * std::exp(ZOOM_EXPONENT * double(value) / INT_LIMIT);
}

int CMemoryUsageLayout::ZoomValueOf(double scale)
{
    // An empty map has a fitting scale of 0, whose logarithm does not exist; it gets the lowest
    // slider value.
    if (!(scale > 0.0))
        return 0;
    // The inverse of ZoomScaleOf. Scale 1 gives ln(100) / 15, about 0.307 of the range; scales
    // below 0.01 give a negative value and are clamped to 0.
    const double value = std::log(scale / ZOOM_MIN_SCALE) * INT_LIMIT / ZOOM_EXPONENT;
    return int(std::clamp(value, 0.0, INT_LIMIT));
}

int CMemoryUsageLayout::GetColumnKind(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_ColumnKinds[column] : -1;
}

int CMemoryUsageLayout::GetKindColumn(int kind) const
{
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (m_ColumnKinds[column] == kind)
            return column;
    }
    return -1;
}

int CMemoryUsageLayout::GetColumnWidth(int column) const
{
    return column >= 0 && column < int(m_ColumnWidths.size()) ? m_ColumnWidths[column] : 0;
}

int CMemoryUsageLayout::GetDesiredLabelWidth(int column) const
{
    return column >= 0 && column < int(m_DesiredLabels.size()) ? m_DesiredLabels[column] : 0;
}

int CMemoryUsageLayout::GetColumnX(int column) const
{
    // Half a character of margin, then one character between columns: with a character width of 8
    // and widths of 100 and 80, the columns start at 4, 112 and 200.
    int x = m_CharWidth / 2;
    for (int j = 0; j < column && j < int(m_ColumnWidths.size()); ++j)
        x += m_ColumnWidths[j] + m_CharWidth;
    return x;
}

int CMemoryUsageLayout::GetColumnAt(double worldX) const
{
    for (int column = 0; column < GetColumnCount(); ++column) {
        const int left = GetColumnX(column);
        // Both edges belong to the column; the space between two columns belongs to neither.
        if (left <= worldX && worldX <= left + GetColumnWidth(column))
            return column;
    }
    return -1;
}

int CMemoryUsageLayout::KindOfColumnAt(double worldX) const
{
    const int column = GetColumnAt(worldX);
    return column < 0 ? MEMUSAGE_KIND_ALL : GetColumnKind(column);
}

void CMemoryUsageLayout::UpdateViewGeometry()
{
    if (m_Canvas.width() != m_CanvasWidth)
        SetCanvasSize(m_CanvasWidth, m_CanvasHeight);
    m_ScaleX = 1.0;
    // Set before the world height and the view, since DisplayToLayout reads it through the gap
    // band.
    m_ScaleY = ZoomScaleOf(m_ZoomValue);
    const int columns = GetColumnCount();
    m_WorldWidth =
        columns == 0 ? 0.0 : GetColumnX(columns - 1) + GetColumnWidth(columns - 1) + m_CharWidth / 2;
    m_WorldHeight =
        m_ExtentsValid && m_Extents.RegionCount > 0 ? DisplayToLayout(m_Extents.DisplayLength) : 0.0;
    const double width = double(m_Canvas.width()) * m_ScaleX;
    const double height = double(m_Canvas.height()) * m_ScaleY;
    // The view's height is known before its position: the vertical unit depends on it.
    m_View = QRectF(m_HorizontalValue * m_ScaleX, 0.0, width, height);
    // The view's y is its lower edge in world coordinates, so scroll value 0 shows the lowest
    // addresses.
    m_View.moveTop(m_VerticalValue * GetVerticalUnit());
}

double CMemoryUsageLayout::GetVerticalUnit() const
{
    // Past 2^31 layout units the bar's value counts several units, so that it reaches the top.
    const double span = m_WorldHeight - m_View.height() + 1.0;
    // A span of 5,000,000,000 units gives ceil(2.33) = 3 units per step.
    return span > INT_LIMIT ? std::ceil(span / INT_LIMIT) : 1.0;
}

MEMUSAGE_SCROLL_RANGE CMemoryUsageLayout::GetHorizontalRange() const
{
    MEMUSAGE_SCROLL_RANGE range;
    if (!(m_ScaleX > 0.0))
        return range;
    // The part of the world that does not fit: a world of 500 in a view of 400 scrolls by up to
    // 100.
    range.Maximum = int(std::clamp((m_WorldWidth - m_View.width()) / m_ScaleX, 0.0, INT_LIMIT));
    range.PageStep = int(std::max(m_View.width() / m_ScaleX, 1.0));
    range.SingleStep = std::max(range.PageStep / 50, 1);
    range.Shown = range.Maximum > 0;
    return range;
}

MEMUSAGE_SCROLL_RANGE CMemoryUsageLayout::GetVerticalRange() const
{
    MEMUSAGE_SCROLL_RANGE range;
    if (!(m_ScaleY > 0.0))
        return range;
    const double unit = GetVerticalUnit();
    const double span = m_WorldHeight - m_View.height() + 1.0;
    // Rounded up: the bar's maximum always reaches the top of the map.
    range.Maximum = int(std::clamp(std::ceil(span / unit), 0.0, INT_LIMIT));
    range.PageStep = std::max(int(std::lround(m_View.height() / unit)), 1);
    range.SingleStep = std::max(range.PageStep / 50, 1);
    // The bar appears only when it can move the picture by at least a pixel. A map that just fits
    // has a span of 1 unit, which at scale 10 is a tenth of a pixel.
    range.Shown = range.Maximum * unit >= m_ScaleY;
    return range;
}

int CMemoryUsageLayout::VerticalValueOfPixels(double pixels) const
{
    const double value = pixels * m_ScaleY / GetVerticalUnit();
    return int(std::clamp(value, 0.0, INT_LIMIT));
}

QPoint CMemoryUsageLayout::ScrollValuesCentring(const QPointF &world) const
{
    const double scaleX = m_ScaleX > 0.0 ? m_ScaleX : 1.0;
    const double scaleY = m_ScaleY > 0.0 ? m_ScaleY : 1.0;
    // The scroll value places the view's left edge, so half the view is taken off: x 500 in a view
    // of 400 gives 300. Points near the origin stop at 0.
    const double x = std::clamp((world.x() - m_View.width() / 2) / scaleX, 0.0, INT_LIMIT);
    const double pixels = std::max((world.y() - m_View.height() / 2) / scaleY, 0.0);
    return QPoint(int(x), VerticalValueOfPixels(pixels));
}

QPointF CMemoryUsageLayout::WorldToScreen(const QPointF &world) const
{
    // m_ScaleY is 0 until UpdateViewGeometry has run; 1.0 stands in to avoid dividing by zero.
    const double scaleX = m_ScaleX != 0.0 ? m_ScaleX : 1.0;
    const double scaleY = m_ScaleY != 0.0 ? m_ScaleY : 1.0;
    // The y axis is flipped: the view's upper edge lands on the canvas top. With a view from 1000
    // to 3720 at scale 10 and the top at 14, world y 3720 maps to 14 and 1000 to 286.
    return QPointF(m_Canvas.left() + (world.x() - m_View.x()) / scaleX,
                   m_Canvas.top() + (m_View.y() + m_View.height() - world.y()) / scaleY);
}

QPointF CMemoryUsageLayout::ScreenToWorld(const QPointF &screen) const
{
    const double scaleX = m_ScaleX != 0.0 ? m_ScaleX : 1.0;
    const double scaleY = m_ScaleY != 0.0 ? m_ScaleY : 1.0;
    return QPointF((screen.x() - m_Canvas.left()) * scaleX + m_View.x(),
                   m_View.y() + m_View.height() - (screen.y() - m_Canvas.top()) * scaleY);
}

QRectF CMemoryUsageLayout::WorldToScreen(const QRectF &world) const
{
    // The world rectangle's y is its lower edge; on screen the upper edge comes first.
    const QPointF topLeft = WorldToScreen(QPointF(world.x(), world.y() + world.height()));
    const QPointF bottomRight = WorldToScreen(QPointF(world.x() + world.width(), world.y()));
    return QRectF(topLeft, bottomRight);
}

QRectF CMemoryUsageLayout::GetRegionRect(const MEMMAP_REGION &region) const
{
    const int column = GetKindColumn(region.Kind);
    if (column < 0)
        return QRectF();
    double width = GetColumnWidth(column);
    // The more levels lie below a nested region, the wider its bar, so parents show beside their
    // children. In a column of 120 with a deepest level of 2, DepthBelow 1 gives 80 and DepthBelow
    // 0 gives 40.
    if (region.Level > 0)
        width = width * (region.DepthBelow + 1) / (GetMaxLevel(region.Kind) + 1);
    return QRectF(GetColumnX(column), DisplayToLayout(region.DisplayAddr), width, double(region.Size));
}

QRectF CMemoryUsageLayout::GetClippedScreenRect(const QRectF &world) const
{
    if (world.isNull())
        return QRectF();
    const double margin = MEMUSAGE_CANVAS_MARGIN * m_ScaleY;
    // Keeps pixel coordinates moderate: unclipped, a region of 2^32 bytes at scale 0.01 would be
    // more than 4 * 10^11 pixels high.
    const double low = std::max(world.y(), m_View.y() - margin);
    const double high = std::min(world.y() + world.height(), m_View.y() + m_View.height() + margin);
    if (high < low)
        return QRectF();
    return WorldToScreen(QRectF(world.x(), low, world.width(), high - low));
}

QRectF CMemoryUsageLayout::GetGroupRect(const MEMUSAGE_GROUP &group) const
{
    if (!group.Valid)
        return QRectF();
    const int column = GetKindColumn(group.First.Kind);
    if (column < 0)
        return QRectF();
    return QRectF(GetColumnX(column), DisplayToLayout(group.First.DisplayAddr),
                  GetColumnWidth(GetKindColumn(group.Last.Kind)), double(group.DisplaySpan()));
}

int CMemoryUsageLayout::GetSizeClass(const MEMMAP_REGION &region) const
{
    // With a font height of 15, a region is labelled from 15 pixels and small from 5; a nonzero
    // DupIndex doubles both limits.
    const double threshold = region.DupIndex != 0 ? m_FontHeight * 2.0 : double(m_FontHeight);
    const double scaleY = m_ScaleY != 0.0 ? m_ScaleY : 1.0;
    const double height = double(region.Size) / scaleY;
    if (height >= threshold)
        return MEMUSAGE_CLASS_LABELLED;
    if (height >= std::max(threshold / 3.0, 1.0))
        return MEMUSAGE_CLASS_SMALL;
    return MEMUSAGE_CLASS_TINY;
}

bool CMemoryUsageLayout::GetTopLevelAtOrBefore(int kind, int index, MEMMAP_REGION *region) const
{
    // Nested regions follow their parents, so walking back from one reaches the top-level region
    // that holds it. When this returns false, *region may have been overwritten.
    for (int i = index; i >= 0; --i) {
        if (!GetRegion(kind, i, region))
            return false;
        if (region->Level == 0)
            return true;
    }
    return false;
}

bool CMemoryUsageLayout::GetNextTopLevelRegion(const MEMMAP_REGION &region, MEMMAP_REGION *next) const
{
    const int count = MemMap_GetRegionCount(region.Kind);
    for (int i = region.Position + 1; i < count; ++i) {
        // An unreadable entry is passed over here, whereas GetTopLevelAtOrBefore gives up on one.
        if (GetRegion(region.Kind, i, next) && next->Level == 0)
            return true;
    }
    return false;
}

bool CMemoryUsageLayout::GetPrevTopLevelRegion(const MEMMAP_REGION &region, MEMMAP_REGION *previous) const
{
    return region.Position > 0 && GetTopLevelAtOrBefore(region.Kind, region.Position - 1, previous);
}

bool CMemoryUsageLayout::GetFirstTopLevelRegion(int kind, MEMMAP_REGION *first) const
{
    // Takes index 0 without checking its level, relying on parents coming before their children in
    // the list.
    return GetRegion(kind, 0, first);
}

bool CMemoryUsageLayout::GetLastTopLevelRegion(int kind, MEMMAP_REGION *last) const
{
    return GetTopLevelAtOrBefore(kind, MemMap_GetRegionCount(kind) - 1, last);
}

const std::vector<MEMUSAGE_GROUP> &CMemoryUsageLayout::GetVisibleGroups(int kind) const
{
    // Gives the returned reference something lasting to refer to when the kind is out of range.
    static const std::vector<MEMUSAGE_GROUP> none;
    return kind >= 0 && kind < MEMUSAGE_KIND_COUNT ? m_Groups[kind] : none;
}

void CMemoryUsageLayout::BuildAllVisibleGroups()
{
    for (int kind = 0; kind < MEMUSAGE_KIND_COUNT; ++kind)
        BuildVisibleGroups(kind);
}

void CMemoryUsageLayout::BuildVisibleGroups(int kind)
{
    if (kind < 0 || kind >= MEMUSAGE_KIND_COUNT)
        return;
    std::vector<MEMUSAGE_GROUP> &groups = m_Groups[kind];
    groups.clear();
    const int column = GetKindColumn(kind);
    const int count = MemMap_GetRegionCount(kind);
    if (column < 0 || count == 0)
        return;
    // From the canvas widget's lower edge upward.
    const QPointF screenStart(m_Canvas.left(), m_Canvas.bottom() + MEMUSAGE_CANVAS_MARGIN);
    // Bottom plus margin is the widget's last pixel row. The search goes back to the top-level
    // region at or before it, because that region may begin below the widget and still reach into
    // it.
    const U64 startDisplay = LayoutToDisplay(ScreenToWorld(screenStart).y());
    MEMMAP_REGION region = {};
    if (!GetTopLevelAtOrBefore(kind, MemMap_FindRegionIndex(kind, MEMMAP_ORDER_DISPLAY, startDisplay),
                               &region)) {
        // The invalid group tells a column with nothing to show from a kind without a column,
        // whose list stays empty.
        groups.push_back(MEMUSAGE_GROUP());
        return;
    }
    const double clusterUnits = MEMUSAGE_CLUSTER_PIXELS * m_ScaleY;
    MEMUSAGE_GROUP open;
    for (;;) {
        const int sizeClass = GetSizeClass(region);
        if (!open.Valid) {
            open = {region, region, sizeClass, true};
        } else if (open.SizeClass == MEMUSAGE_CLASS_TINY && sizeClass == MEMUSAGE_CLASS_TINY &&
                   !region.GapBefore && double(region.Start - open.Last.Start) < clusterUnits) {
            // The distance runs from the last member's start, not the first's, so a chain can grow
            // past 10 pixels. At scale 4 the limit is 40 units: tiny regions starting at 0, 30 and
            // 60 form one cluster.
            open.Last = region;
        } else {
            // A larger region, a gap or too great a distance closes the open group and starts the
            // next one.
            groups.push_back(open);
            open = {region, region, sizeClass, true};
        }
        open.Last = region;
        if (region.Position >= count - 1)
            break;
        // Stop once a region starts 14 pixels above the widget's top edge.
        if (WorldToScreen(QPointF(0.0, DisplayToLayout(region.DisplayAddr))).y() <= -MEMUSAGE_CANVAS_MARGIN)
            break;
        MEMMAP_REGION next = {};
        if (!GetNextTopLevelRegion(region, &next))
            break;
        region = next;
    }
    // The loop ends with its last group still open.
    if (open.Valid)
        groups.push_back(open);
}

MEMUSAGE_HIT CMemoryUsageLayout::FindRegionAt(const QPointF &world, bool upper, MEMMAP_REGION *found) const
{
    int kind = KindOfColumnAt(world.x());
    if (kind == MEMUSAGE_KIND_ALL) {
        // Outside every column: the first list with regions, symbols before sections before
        // user regions, and the index within that list.
        for (int list : {MEMMAP_LIST_SYMBOLS, MEMMAP_LIST_SECTIONS, MEMMAP_LIST_USER}) {
            if (MemMap_GetRegionCount(list) > 0) {
                kind = list;
                break;
            }
        }
    }
    U64 display = LayoutToDisplay(world.y());
    // On the boundary between two regions the address belongs to the higher one; `upper` steps
    // back to get the lower. For regions 0 to 99 and 100 to 199, a point at 100 then looks up 99.
    if (upper && display > 0)
        --display;
    int index = MemMap_FindRegionIndex(kind, MEMMAP_ORDER_DISPLAY, display);
    MEMMAP_REGION region = {};
    if (!GetRegion(kind, index, &region))
        return MEMUSAGE_HIT_NONE;
    // Nested regions follow their parents: from the last region at or below the point up the
    // whole chain of parents, the first that contains the point is the deepest one.
    for (;;) {
        // Width counts as well as address: a point to the right of a narrow nested bar misses it
        // and falls through to its parent. The rectangle's edges count as inside.
        if (GetRegionRect(region).contains(world)) {
            *found = region;
            return MEMUSAGE_HIT_INSIDE;
        }
        // Reached for a point in a gap band or beside the columns, for example.
        if (region.Level == 0) {
            *found = region;
            return MEMUSAGE_HIT_NEAREST;
        }
        // On to the parent: the nearest region before it at a shallower level of its kind.
        const U8 level = region.Level;
        // Level and kind are copied because the search below overwrites `region`. The level falls
        // with each parent, so the outer loop ends.
        const U8 regionKind = region.Kind;
        bool parentFound = false;
        while (index > 0 && !parentFound) {
            --index;
            if (!GetRegion(kind, index, &region))
                return MEMUSAGE_HIT_NONE;
            parentFound = region.Kind == regionKind && region.Level < level;
        }
        if (!parentFound)
            return MEMUSAGE_HIT_NONE;
    }
}

const MEMUSAGE_GROUP *CMemoryUsageLayout::FindGroupAt(int kind, U64 displayAddr, U64 span) const
{
    if (kind < 0 || kind >= MEMUSAGE_KIND_COUNT)
        return nullptr;
    // Searches the groups of the last BuildVisibleGroups call. The returned pointer leads into
    // that vector and dies with the next rebuild or recomputing Refresh.
    for (const MEMUSAGE_GROUP &group : m_Groups[kind]) {
        if (group.Valid && group.First.DisplayAddr < displayAddr + span &&
            displayAddr < group.Last.DisplayAddr + group.Last.Size)
            return &group;
    }
    return nullptr;
}

void CMemoryUsageLayout::GetCutFlags(const MEMMAP_REGION &region, bool *topCut, bool *bottomCut) const
{
    // The top is compared with the widget's edge at 0, the bottom with the lower end of the
    // drawing area, 286 in a widget 300 high, allowing half a pixel for rounding.
    const QRectF screen = WorldToScreen(GetRegionRect(region));
    *topCut = screen.top() < 0.0;
    *bottomCut = screen.y() + screen.height() - m_Canvas.bottom() - 1 > 0.5;
}

void CMemoryUsageLayout::GetRegionVisibleRange(const MEMMAP_REGION &region, U64 *lowest, U64 *highest) const
{
    bool topCut = false;
    bool bottomCut = false;
    GetCutFlags(region, &topCut, &bottomCut);
    const double y = DisplayToLayout(region.DisplayAddr);
    // Distances from the region's start to the view's edges, held at 0 or more because they are
    // cast to U64 below. One layout unit within a region is one address, so a view starting 500
    // units into it shows addresses from Start + 500.
    const double below = std::max(m_View.y() - y, 0.0);
    const double above = std::max(m_View.y() + m_View.height() - y, 0.0);
    *lowest = region.Start;
    *highest = EndOf(region) - 1;
    if (bottomCut)
        *lowest = region.Start + U64(below);
    // With both ends cut the region fills the view, so the view's height is added to the lowest
    // address.
    if (topCut)
        *highest = bottomCut ? *lowest + U64(m_View.height()) : region.Start + U64(above);
}

void CMemoryUsageLayout::GetViewAddrRange(U64 *lowest, U64 *highest) const
{
    *lowest = 0;
    *highest = 0;
    if (GetColumnCount() == 0)
        return;
    // The middle of the first column, which starts half a character in.
    const double x = GetColumnWidth(0) / 2 + m_CharWidth / 2;
    const double margin = MEMUSAGE_CANVAS_MARGIN * m_ScaleY;
    MEMMAP_REGION region = {};
    U64 ignored = 0;
    // Probes one margin above the view, and below it for the lowest address, as bars are drawn
    // into the margins. A nearest region counts too; a miss leaves 0.
    if (FindRegionAt(QPointF(x, m_View.y() + m_View.height() + margin), true, &region) != MEMUSAGE_HIT_NONE)
        GetRegionVisibleRange(region, &ignored, highest);
    if (FindRegionAt(QPointF(x, m_View.y() - margin), false, &region) != MEMUSAGE_HIT_NONE)
        GetRegionVisibleRange(region, lowest, &ignored);
}
