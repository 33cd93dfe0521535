#pragma once

// The input handler of a timeline pane and the pane's view layout.
//
// Interface for the timeline window (the host):
//   auto *handler = new CPlotInputHandler(window);   // Data 0, Power 1; CTimelineInputHandler: Code 2
//   handler->SetView(&view);          // the pane's PLOT_VIEW_STATE (owned by the window)
//   handler->SetControls(&controls);  // the pane's PLOT_CONTROLS (owned by the window)
//   handler->SetRangeFunc(range);     // the pane's data extent and alignment offset
//   handler->SetPainter(painter);     // last: the handler starts filtering events
// and, to act on a pane from outside: Plot_SetCurrent(number), then Plot_UpdateLayout(),
// Plot_SetCursorFollow(t), Plot_EnsureVisible(t); Plot_GoToTime(t) moves every pane's cursor.
//
// Each handler turns mouse, key, wheel and menu input arriving at the window, and changes of the
// pane controls, into changes of its pane's view state, and lays the view out again after each:
// viewport, scroll area, scales, grid steps, cursor and marker columns. The painters only read the
// view state. The window must receive hover events (Qt::WA_Hover) so that mouse moves reach the
// handlers; painters leave mouse, key and wheel events unaccepted so that they reach the window.
//
// Module state (GUI thread only): one table entry per handler number (0 Data, 1 Power, 2 Code)
// with its painter, view, controls, range function and press record; the current number; and one
// busy flag shared by all handlers. The busy flag is no lock: it keeps the handlers from reacting
// to the signals their own changes of the shared controls emit, and from handling window events in
// the middle of such a change.

#include "foundation/Types.h"
#include "timeline/plot/PlotViewState.h"

#include <QObject>
#include <QPoint>

#include <functional>

class CLongRangeScrollBar;
class CPlotPainter;
class QAbstractButton;
class QAction;
class QComboBox;
class QEvent;
class QLabel;
class QSlider;
class QSplitter;

// The controls a pane reacts to; the time-axis controls are shared by all panes. Null entries are
// skipped.
struct PLOT_CONTROLS
{
    QComboBox *TimeScaleCombo = nullptr;  // time per division; PLOT_SCALE_FIT_WIDTH, PLOT_SCALE_CONTINUOUS
    QComboBox *TimeStampsCombo = nullptr; // PLOT_TIME_STAMP_MODE
    QComboBox *PinCursorCombo = nullptr;  // see Plot_PinPercentOfIndex
    QAbstractButton *DrawPointsCheck = nullptr;
    QSlider *TimeScaleSlider = nullptr; // continuous zoom, shown only at PLOT_SCALE_CONTINUOUS
    CLongRangeScrollBar *HScrollBar = nullptr;
    CLongRangeScrollBar *VScrollBar = nullptr;
    // Code pane: a hidden bar whose position is the cursor's distance from DataStart; its change
    // signal tells the Code pane's handler that the cursor moved. Null in the other panes.
    CLongRangeScrollBar *CursorScrollBar = nullptr;
    QSplitter *Splitter = nullptr;
    QAction *FitWidthAction = nullptr; // zoom to the selection
    QAction *FitHeightHook = nullptr;
    QAction *GoToCursorAction = nullptr;
    QAction *GoToTimeAction = nullptr; // carries the time to go to (I64 picoseconds) as its data
    QAction *AutoFitHook = nullptr;
    QAction *SetOffsetAction = nullptr;
    QAction *SetYRangeAction = nullptr;
    // Code pane only.
    QAction *GotoFuncStartAction = nullptr;
    QAction *GotoFuncEndAction = nullptr;
    QAction *GotoNextFuncAction = nullptr;
    QAction *GotoPrevFuncAction = nullptr;
    QAction *GotoNextExecAction = nullptr;
    QAction *GotoPrevExecAction = nullptr;
    QLabel *FunctionInfoLabel = nullptr;
    QLabel *FunctionInfoTitle = nullptr;
};

// The pane's data extent: on entry *start and *end hold the requested range (PLOT_RANGE_ALL as the
// start asks for everything); the function narrows them to where the pane has data, stores the
// smallest and largest value inside (largest = smallest + 1 when equal) and the pane's alignment
// offset (offset may be null).
using PLOT_RANGE_FUNC = std::function<void(I64 *start, I64 *end, double *min, double *max, I64 *offset)>;
constexpr I64 PLOT_RANGE_ALL = I64(0x8000000000000001ull);

// Indexes of the time-scale combo box: 0..33 fixed scales, then the two zoom modes.
enum PLOT_TIME_SCALE_INDEX : int
{
    PLOT_SCALE_LAST_FIXED = 33,
    PLOT_SCALE_FIT_WIDTH = 34,
    PLOT_SCALE_CONTINUOUS = 35,
};

// Pixels of one time division in units of the default font's "0".
constexpr int PLOT_DIVISION_DIGITS = 18;
// Pixels of one vertical division.
constexpr int PLOT_Y_DIVISION_PIXELS = 75;
// The continuous zoom: 10^(PLOT_ZOOM_MIN_EXP + PLOT_ZOOM_SPAN_EXP * fraction) picoseconds per
// division over the slider's range.
constexpr double PLOT_ZOOM_MIN_EXP = 3.0;
constexpr double PLOT_ZOOM_SPAN_EXP = 12.556;
constexpr int PLOT_ZOOM_SLIDER_MAX = 2147483647;

// Time per division of a fixed scale index; 0 for any other index.
I64 Plot_TimePerDivisionOfIndex(int index);
// CursorLock of a pin-cursor combo index: 1 -> 0 %, 2 -> 10 %, ... 10 -> 90 %; else not pinned.
I32 Plot_PinPercentOfIndex(int index);
// Pixels of one time division (18 widths of "0" in the default font).
int Plot_DivisionWidth();
// Pixels at the right end of the plots that a legend stands over (the widest of any pane); 0 when
// every legend stands over a left half or is hidden.
int Plot_RightLegendReserve();

class CPlotInputHandler : public QObject
{
    Q_OBJECT

public:
    // Takes the lowest free handler number and filters the parent's (the window's) events.
    explicit CPlotInputHandler(QObject *parent);
    ~CPlotInputHandler() override;

    int Number() const { return m_Number; }

    // Vertical scale while the scale is automatic: a round value per 75-pixel division.
    virtual double GetAutoPixelHeight();
    virtual void SetPainter(CPlotPainter *painter);
    virtual void SetControls(PLOT_CONTROLS *controls);
    virtual void SetView(PLOT_VIEW_STATE *view);
    void SetRangeFunc(PLOT_RANGE_FUNC range);

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void OnUserInputViaControl();
    void OnUserInputViaMenuAction();

private:
    int m_Number = -1;
};

// ---- Module operations on the current handler's pane (see the top of this file)

// Makes a handler number current; false (nothing changes) for a number without a handler.
bool Plot_SetCurrent(int number);
int Plot_GetCurrent();
CPlotInputHandler *Plot_GetHandler(int number);
bool Plot_IsBusy();
void Plot_SetBusy(bool busy);

// Lays the current pane out from its data, controls and view state.
void Plot_UpdateLayout();
// The scroll-bar steps: one grid division per step, one viewport per page.
void Plot_UpdateSteps();
// Scrolls so that the viewport's left edge and bottom are at the given time and value.
void Plot_ScrollTo(double left, double bottom);
// Cursor to t, within the data.
void Plot_SetCursor(I64 t);
// Plot_SetCursor when the cursor is free; with a pinned cursor the view scrolls to put it at t.
void Plot_SetCursorFollow(I64 t);
// Scrolls the least so that t lies at least one division inside the viewport.
void Plot_EnsureVisible(I64 t);
// Continuous zoom at pw time per pixel.
void Plot_SetContinuousZoom(double pw);
// Every pane's cursor to t (following a pinned cursor), each pane laid out, t kept in view, and
// the panes repainted.
void Plot_GoToTime(I64 t);
// Repaints the current pane's painter.
void Plot_Repaint();

// The Up and Down keys in a graph pane step the sampling window's sample table by a row; the
// window that owns the table registers the step (null: the keys do nothing in that pane).
void Plot_SetSampleTableStep(int number, std::function<void(int rows)> step);
