#pragma once

// The module state the plot input handlers share (see PlotInputHandler.h): one entry per handler
// number, the current number and the busy flag. For the handler's own source files only.

#include "timeline/input/PlotInputHandler.h"

#include <QPoint>
#include <Qt>

class CPlotPainter;

// What a press left behind for the drag that follows; Active false: no press.
struct PLOT_PRESS_RECORD
{
    bool Active = false;
    QPoint GlobalPos;
    Qt::MouseButton Button = Qt::NoButton;
    I64 OffsetX = 0;    // ViewportLeft - ScrollMin at the press
    double OffsetY = 0; // ViewportBottom - YScrollMin at the press
};

constexpr int PLOT_NOT_FITTED = -1;

struct PLOT_HANDLER_ENTRY
{
    CPlotInputHandler *Handler = nullptr;
    CPlotPainter *Painter = nullptr;
    PLOT_VIEW_STATE *View = nullptr;
    PLOT_CONTROLS *Controls = nullptr;
    PLOT_RANGE_FUNC Range;
    PLOT_PRESS_RECORD Press;
    std::function<void(int rows)> SampleTableStep;
    // Under Fit Width: the plot columns the data were last fitted into (the plot's width less the
    // margin and the legend over its right end), PLOT_NOT_FITTED in the other zoom modes; and the
    // data's extent then.
    int FitColumns = PLOT_NOT_FITTED;
    I64 FitStart = 0;
    I64 FitEnd = 0;
};

constexpr int PLOT_MAX_HANDLERS = PLOT_PANE_COUNT;

// The entry of a number (null outside the table) and of the current number.
PLOT_HANDLER_ENTRY *PlotInput_Entry(int number);
PLOT_HANDLER_ENTRY *PlotInput_Current();

// Columns and times of the current pane: the time at a painter column, the column of a time.
I64 PlotInput_TimeAtColumn(int x);
int PlotInput_PlotLeft();
int PlotInput_PlotWidth();
int PlotInput_PlotHeight();
// The painter under the focus, when it is one of the handlers' painters.
CPlotPainter *PlotInput_FocusPainter();
// Half a CPU clock cycle in picoseconds (the trace store's clock).
I64 PlotInput_HalfCycle();

// Layout, scroll-bar steps and a repaint of the current pane.
void PlotInput_RelayoutAndRepaint();

// Event handling (PlotInputEvents.cpp), on the current pane.
void PlotInput_HandleWindowEvent(QObject *watched, QEvent *event);
void PlotInput_HandleMenuAction(QObject *sender);
