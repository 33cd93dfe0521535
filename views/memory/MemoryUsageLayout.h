#pragma once

// The geometry behind the memory-usage picture: the memory map's regions as vertical bars, one
// column per region kind that has regions (user regions, sections, symbols, left to right),
// addresses growing upward, nested regions as narrower bars over their parents, every gap between
// top-level regions squeezed into a band of fixed height and runs of tiny regions merged into
// clusters. Pure computation over the memory map (program/memmap) and a few widget sizes handed
// in by the window; no widget, no painting. GUI thread only, like the memory map it reads.
//
// Coordinates: world x in pixels from the layout's left; world y the layout position, a display
// address plus one gap band for every gap at or below it. Screen coordinates are the canvas
// widget's; higher addresses are drawn higher up.

#include "program/memmap/MemoryMap.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

// The number of region kinds (MEMMAP_KIND_*) and the id that addresses all lists as one.
enum : int
{
    MEMUSAGE_KIND_COUNT = 3,
    MEMUSAGE_KIND_ALL = MEMMAP_LIST_ALL,
};

// The zoom slider's range; the zoom scale grows exponentially with its value.
enum : int
{
    MEMUSAGE_ZOOM_MAX = 2147483647,
    MEMUSAGE_ZOOM_STEP = MEMUSAGE_ZOOM_MAX / 20,
};

// Size classes of a region by its height on screen.
enum MEMUSAGE_SIZE_CLASS : int
{
    MEMUSAGE_CLASS_LABELLED = 0, // its label fits
    MEMUSAGE_CLASS_SMALL = 1,    // a third of a line or more: drawn supersampled
    MEMUSAGE_CLASS_TINY = 2,     // less: tiny neighbours merge into clusters
};

// Outcomes of a hit test.
enum MEMUSAGE_HIT : int
{
    MEMUSAGE_HIT_NONE = -1,
    MEMUSAGE_HIT_INSIDE = 0,  // the region contains the point
    MEMUSAGE_HIT_NEAREST = 1, // no region contains it; the nearest top-level region below it
};

// The margin kept above and below the drawing area, in pixels.
constexpr int MEMUSAGE_CANVAS_MARGIN = 14;
// Tiny regions closer than this many pixels form one cluster.
constexpr double MEMUSAGE_CLUSTER_PIXELS = 10.0;
// A gap band is this many pixels high, but never less than MEMUSAGE_GAP_MIN_UNITS layout units.
constexpr double MEMUSAGE_GAP_PIXELS = 25.0;
constexpr double MEMUSAGE_GAP_MIN_UNITS = 2.0;
// Label widths are measured for about this many regions per kind.
constexpr int MEMUSAGE_LABEL_SAMPLES = 1000;
// A label counts at most this wide, except in the symbol column.
constexpr int MEMUSAGE_LABEL_WIDTH_CAP = 300;

// One drawn figure of a column: a single region, or a cluster of tiny top-level regions
// (First and Last differ). Regions are copies; Position is the index in its kind's list.
struct MEMUSAGE_GROUP
{
    MEMMAP_REGION First = {};
    MEMMAP_REGION Last = {};
    int SizeClass = MEMUSAGE_CLASS_LABELLED;
    bool Valid = false; // false for the empty group of a column that shows no region

    bool IsCluster() const { return Valid && (First.Kind != Last.Kind || First.Position != Last.Position); }
    // Display addresses covered, from First's start to Last's end.
    U64 DisplaySpan() const { return Last.DisplayAddr + Last.Size - First.DisplayAddr; }
};

// Horizontal and vertical scroll-bar settings the layout asks for.
struct MEMUSAGE_SCROLL_RANGE
{
    int Maximum = 0;
    int PageStep = 1;
    int SingleStep = 1;
    bool Shown = false;
};

// What the layout needs to measure labels: the label of a region and the width of a text in the
// window font. The window gives the real ones; tests give their own.
struct MEMUSAGE_MEASURE
{
    std::function<QString(const MEMMAP_REGION &)> Label;
    std::function<int(const QString &)> TextWidth;
    int AddressDigits = 8; // digits of an address text (two per byte of a target address)
};

class CMemoryUsageLayout
{
public:
    CMemoryUsageLayout();

    // ---- Inputs from the window
    void SetMeasure(const MEMUSAGE_MEASURE &measure) { m_Measure = measure; }
    // Character width (of "0") and font height of the window font, in pixels.
    void SetFontMetrics(int charWidth, int fontHeight);
    int GetCharWidth() const { return m_CharWidth; }
    int GetFontHeight() const { return m_FontHeight; }
    // The canvas widget's size; a changed width recomputes the column widths.
    void SetCanvasSize(int width, int height);
    // Scroll values as the scroll bars hold them.
    void SetScrollValues(int horizontal, int vertical);
    int GetHorizontalValue() const { return m_HorizontalValue; }
    int GetVerticalValue() const { return m_VerticalValue; }
    void SetZoomValue(int value);
    int GetZoomValue() const { return m_ZoomValue; }

    // ---- Rebuilding
    // Recomputes columns, label and column widths and gaps when the memory map's region count or
    // display length changed since the last call (or `force`). True when it recomputed.
    bool Refresh(bool force = false);
    // Forgets the stored extents, so that the next Refresh recomputes.
    void Invalidate();
    void ComputeLabelWidths();
    void ComputeColumnWidths();
    void BuildGapList();
    // Canvas rectangle, scales, world size and view from the inputs.
    void UpdateViewGeometry();
    MEMUSAGE_SCROLL_RANGE GetHorizontalRange() const;
    // The vertical bar's value counts GetVerticalUnit() layout units, so that maps of more than
    // 2^31 units scroll to their top.
    MEMUSAGE_SCROLL_RANGE GetVerticalRange() const;
    double GetVerticalUnit() const;
    void BuildVisibleGroups(int kind);
    void BuildAllVisibleGroups();

    // ---- Columns
    int GetColumnCount() const { return int(m_ColumnKinds.size()); }
    int GetColumnKind(int column) const;
    int GetKindColumn(int kind) const; // -1 when the kind has no column
    int GetColumnX(int column) const;
    int GetColumnAt(double worldX) const;
    int GetColumnWidth(int column) const;
    int GetDesiredLabelWidth(int column) const;

    // ---- Axis
    double GetGapBand() const;
    const std::vector<U64> &GetGaps() const { return m_Gaps; }
    double DisplayToLayout(U64 displayAddr) const;
    U64 LayoutToDisplay(double layoutPos) const;
    double GapHeightBelow(double layoutPos) const;

    // ---- Zoom and view
    double GetZoomScale() const { return m_ScaleY; }
    // The zoom scale at which the whole map, its gap bands included, fills the canvas height.
    double GetFittingScale() const;
    static double ZoomScaleOf(int value);
    static int ZoomValueOf(double scale);
    double GetWorldWidth() const { return m_WorldWidth; }
    double GetWorldHeight() const { return m_WorldHeight; }
    QRectF GetView() const { return m_View; }
    QRect GetCanvasRect() const { return m_Canvas; }
    QPointF WorldToScreen(const QPointF &world) const;
    QPointF ScreenToWorld(const QPointF &screen) const;
    QRectF WorldToScreen(const QRectF &world) const;
    // Scroll values that bring a world point to the middle of the view (x kept when keepX).
    QPoint ScrollValuesCentring(const QPointF &world) const;
    // The vertical value for a position in pixels (layout units / zoom scale).
    int VerticalValueOfPixels(double pixels) const;

    // ---- Regions
    QRectF GetRegionRect(const MEMMAP_REGION &region) const;
    // Limited vertically to the view and the 14-pixel margins, then mapped to the screen.
    QRectF GetClippedScreenRect(const QRectF &world) const;
    QRectF GetGroupRect(const MEMUSAGE_GROUP &group) const;
    int GetSizeClass(const MEMMAP_REGION &region) const;
    MEMUSAGE_HIT FindRegionAt(const QPointF &world, bool upper, MEMMAP_REGION *found) const;
    // The visible group of the kind overlapping [displayAddr, displayAddr + span); null when none.
    const MEMUSAGE_GROUP *FindGroupAt(int kind, U64 displayAddr, U64 span) const;
    const std::vector<MEMUSAGE_GROUP> &GetVisibleGroups(int kind) const;
    bool GetNextTopLevelRegion(const MEMMAP_REGION &region, MEMMAP_REGION *next) const;
    bool GetPrevTopLevelRegion(const MEMMAP_REGION &region, MEMMAP_REGION *previous) const;
    bool GetFirstTopLevelRegion(int kind, MEMMAP_REGION *first) const;
    bool GetLastTopLevelRegion(int kind, MEMMAP_REGION *last) const;
    // The top-level region at or before an index of a list.
    bool GetTopLevelAtOrBefore(int kind, int index, MEMMAP_REGION *region) const;
    // Whether the region's figure is cut at the top or the bottom of the canvas widget.
    void GetCutFlags(const MEMMAP_REGION &region, bool *topCut, bool *bottomCut) const;
    // Lowest and highest address of the region that the view shows.
    void GetRegionVisibleRange(const MEMMAP_REGION &region, U64 *lowest, U64 *highest) const;
    // Lowest and highest address the first column shows.
    void GetViewAddrRange(U64 *lowest, U64 *highest) const;
    // The deepest nesting level of a kind.
    int GetMaxLevel(int kind) const;

private:
    int KindOfColumnAt(double worldX) const;

    MEMUSAGE_MEASURE m_Measure;
    int m_CharWidth = 0;
    int m_FontHeight = 0;
    int m_CanvasWidth = 0;
    int m_CanvasHeight = 0;
    int m_HorizontalValue = 0;
    int m_VerticalValue = 0;
    int m_ZoomValue = 0;

    std::vector<int> m_ColumnKinds;   // kind of each column, ascending
    std::vector<int> m_DesiredLabels; // per column
    std::vector<int> m_ColumnWidths;  // per column
    std::vector<U64> m_Gaps;          // display addresses of the gaps, ascending
    MEMMAP_EXTENTS m_Extents = {};    // as of the last recomputation
    bool m_ExtentsValid = false;

    QRect m_Canvas{0, 0, 0, 0}; // left 0, top 14, right width - 1, bottom height - 15
    double m_ScaleX = 1.0;
    double m_ScaleY = 0.0;
    double m_WorldWidth = 0.0;
    double m_WorldHeight = 0.0;
    QRectF m_View;
    std::vector<MEMUSAGE_GROUP> m_Groups[MEMUSAGE_KIND_COUNT];
};
