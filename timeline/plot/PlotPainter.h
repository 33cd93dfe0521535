#pragma once

// The base of the timeline's pane painters: plot geometry and the time <-> pixel mapping, the time
// axis anchored on the cursor, the vertical grid, the markers (cursor, hover line, offset anchor,
// time references) with their info boxes, the offset range and the selection. A painter owns no
// data: it draws from the pane's PLOT_VIEW_STATE. Every paint draws into a fresh off-screen image
// (widget size times the device pixel ratio) and copies it onto the widget in one go.
//
// GUI thread only. The list of info boxes drawn in the current marker pass is module state shared
// by all painters; the panes paint one after the other, so it is only read within one pass.

#include "foundation/Types.h"
#include "timeline/plot/PlotViewState.h"

#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QString>

struct CU64Array;

// Colours of the base painter (ARGB).
enum PLOT_COLORS : QRgb
{
    PLOT_COLOR_FOCUS_BACKGROUND = 0xfffafaff,
    PLOT_COLOR_CURSOR = 0xff008080,
    PLOT_COLOR_OFFSET = 0xff003070, // offset anchor and time references
};

enum PLOT_COLOR_SHIFTS : int
{
    PLOT_SHIFT_INFO_BOX_FILL = 5,
    PLOT_SHIFT_GRID = 30,
    PLOT_SHIFT_AXIS = 110,
};

// The y-axis label column is this many digit widths wide.
constexpr int PLOT_LABEL_COLUMN_DIGITS = 8;
// Font metrics until SetPlotFont.
constexpr U32 PLOT_DEFAULT_METRIC = 5;

// "+" or U+2212 and the magnitude of t (picoseconds) in seconds with millisecond and microsecond
// groups, and with a nanosecond group when fine; the groups blank-separated when grouped.
QString Plot_SignedDurationText(I64 t, bool fine, bool grouped);
// The label of time-axis division k: "+20 us", "-1.5 ms"; the cursor's division reads "" while there
// is data and "0" without.
QString Plot_DivisionLabel(I64 k, I64 divisionTime, bool hasData);
// The painter's font at the application font's point size plus delta.
void Plot_SetTextSize(QPainter *painter, int delta);
// The list of time references the markers and boxes show (ascending picoseconds); the trace
// window's list unless another was set (null restores it).
void Plot_SetTimeReferences(const CU64Array *references);
const CU64Array *Plot_GetTimeReferences();

// A pixel coordinate as an int, held within a band around any widget so that far-off times never
// overflow the conversion.
int Plot_PixelIndex(double x);

class CPlotPainter : public QFrame
{
public:
    explicit CPlotPainter(QWidget *parent = nullptr);
    ~CPlotPainter() override;

    // Sets the widget font and takes the digit width and line height from it.
    virtual void SetPlotFont(const QFont &font);
    virtual void SetViewState(PLOT_VIEW_STATE *state);
    // Split-horizontal near a draggable marker, closed hand while dragging the view, else arrow.
    virtual void UpdateCursorShape();

    PLOT_VIEW_STATE *ViewState() const { return m_ViewState; }
    const QString &UnitText() const { return m_UnitText; }
    U32 LineHeight() const { return m_LineHeight; }
    U32 DigitWidth() const { return m_DigitWidth; }
    const U32 *LineHeightPtr() const { return &m_LineHeight; }
    const U32 *DigitWidthPtr() const { return &m_DigitWidth; }

    // The time-axis strip (empty, on the last row, while the axis is hidden).
    QRect TimeAxisRect() const;
    // The widget without the y-label column, 3 rows at the top and the strip plus one row below.
    QRect PlotArea() const;
    QPointF ValueToPixel(I64 time, double value) const;
    void PixelToValue(double x, double y, I64 *time, double *value) const;
    // The hover line shows while the mouse is over any pane (or the splitter between panes), there
    // is data, no marker is dragged and no popup menu runs.
    bool IsHoverActive() const;

protected:
    void paintEvent(QPaintEvent *event) override;

    // Steps of every paint: the image of the widget's size (sharp on scaled screens), the cursor
    // shape, the background and the text pen; at the end one copy onto the widget.
    QImage CreatePaintImage() const;
    QColor BackgroundColor() const;
    void BeginPaint(QPainter &painter, QImage &image);
    void FinishPaint(QPainter &painter, const QImage &image);

    void DrawTimeAxis(QPainter &painter);
    void DrawVerticalGrid(QPainter &painter);
    void DrawMarkers(QPainter &painter);
    void DrawOffsetRange(QPainter &painter);
    void DrawSelection(QPainter &painter);

    QString m_UnitText;

private:
    struct DIVISION_RANGE
    {
        bool Valid = false;
        I64 First = 0, Last = 0;
        double PixelsPerDivision = 0;
    };
    DIVISION_RANGE VisibleDivisions() const;
    int DivisionColumn(I64 k, double pixelsPerDivision) const;
    int MarkerBottom() const;
    void DrawMarker(QPainter &painter, int x, const QColor &color);
    void DrawInfoBoxes(QPainter &painter);
    void DrawInfoBox(QPainter &painter, int anchorX, const QColor &border, const QStringList &labels,
                     const QStringList &values);
    double SafePixelWidth() const;
    double SafePixelHeight() const;

    PLOT_VIEW_STATE *m_ViewState = nullptr;
    U32 m_LineHeight = PLOT_DEFAULT_METRIC;
    U32 m_DigitWidth = PLOT_DEFAULT_METRIC;
};

// The rectangles of the info boxes drawn in the current marker pass (for tests and the Code pane).
const QList<QRect> &Plot_DrawnInfoBoxes();
