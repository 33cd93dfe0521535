#pragma once

// The painter of the Code pane: the call nesting of the traced program over time as rows of bars
// (one per call interval, relative level 0 at the bottom), function names and breakpoint icons in
// the bars, instruction ticks in bars zoomed in far enough, and alternating task-segment shades
// with "Task Switch" marks. The base draws the time axis, markers, info boxes and selection.
//
// There is one Code pane: the module keeps pointers to its painter, view state and font metrics
// for the pane's input handler. GUI thread only.

#include "timeline/plot/CodePaneSource.h"
#include "timeline/plot/PlotPainter.h"

#include <QHash>
#include <QList>
#include <QRectF>

#include <utility>

class CTimelinePainter : public CPlotPainter
{
public:
    explicit CTimelinePainter(QWidget *parent = nullptr);
    ~CTimelinePainter() override;

    void SetPlotFont(const QFont &font) override;
    void SetViewState(PLOT_VIEW_STATE *state) override;

    // "<unknown>" for -1, else the function's (display) name.
    QString FunctionName(I32 function, bool display);
    U64 FunctionAddress(I32 function);
    // The bar of an interval (absolute level) in widget pixels.
    QRectF IntervalRect(const CODE_PANE_INTERVAL &interval) const;
    // Levels that hold an interval overlapping [t0, t1] (all in use when it covers the trace).
    I32 GetLevelCountInRange(I64 t0, I64 t1) const;

    // What the last paint found: intervals (absolute levels) and task-switch mark columns, and the
    // task-switch labels it drew.
    const QList<CODE_PANE_INTERVAL> &VisibleIntervals() const { return m_Visible; }
    const QList<int> &TaskSwitchMarks() const { return m_Marks; }
    const QList<QRect> &TaskSwitchLabels() const { return m_Labels; }
    // Bars narrower than this get neither name nor icon.
    static constexpr double MIN_NAMED_BAR = 8.0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct EXTENT
    {
        U64 Count = 0;
        I32 Lowest = 0, Highest = -1;
        bool HasSegments = false;
    };
    double TimeOfPos(double pos) const;
    double PosAtColumn(double x) const;
    void ChooseFont();
    void CollectIntervals();
    void DrawTaskSegments(QPainter &painter);
    void DrawBarFill(QPainter &painter, const CODE_PANE_INTERVAL &interval, int highlight);
    void DrawTicks(QPainter &painter, const CODE_PANE_INTERVAL &interval, int highlight);
    void DrawBarText(QPainter &painter, const CODE_PANE_INTERVAL &interval, int highlight);
    void DrawTaskLabels(QPainter &painter);
    QColor FillColor(const CODE_PANE_INTERVAL &interval, int highlight) const;

    EXTENT m_Extent;
    QList<CODE_PANE_INTERVAL> m_Visible;
    QList<int> m_Marks;
    QList<QRect> m_Labels;
    QHash<I32, QString> m_NameCache[2];
    U64 m_NameStamp = 0;
    QFont m_NameFont;
    QFont m_SmallFont;
    int m_SmallPixelSize = 0;
    int m_NameDigitWidth = 5;
    U64 m_LastCount = 0;
    qint64 m_CountChangedMs = -1;
};

// The hover and cursor intervals the input handler highlights (absolute positions and levels;
// null or End 0: none). Drawn last, over the other bars.
void TimelinePainter_SetHighlights(const CODE_PANE_INTERVAL *hover, const CODE_PANE_INTERVAL *cursor);
// The Code pane's painter, view state and metrics (null until set).
CTimelinePainter *TimelinePainter_Get();
PLOT_VIEW_STATE *TimelinePainter_ViewState();
const U32 *TimelinePainter_LineHeight();
const U32 *TimelinePainter_DigitWidth();
