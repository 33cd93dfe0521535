#pragma once

// The curves of the timeline's Data and Power panes made from the sampling set-ups, and the legend
// beside each pane: one row per curve with a colour button, the curve's name and a visibility box,
// plus the legend menu's commands (Show Only, Show All, Hide All, Set Color, Reset Colors, Set
// Scale) and the Power pane's average length.
//
// A rebuild keeps each curve's colour and visibility by the curve's own name (the expression text or
// channel label it was made for), so removing or editing one expression leaves every other curve as
// it was. GUI thread only; the state lives in the window's form and the curve tables (GraphCurves.h).

#include <QColor>
#include <QPoint>

class CTimelineWindow;
class QAction;
class QMenu;

// The colour the data-sampling set-up keeps for an expression row (invalid: none). The window that
// owns the set-up registers it; without one every new curve takes its default colour.
typedef QColor (*TIMELINE_SETUP_COLOR_FN)(int row);
void Timeline_SetDataSetupColorSource(TIMELINE_SETUP_COLOR_FN source);

// The Data curves made again from the data-sampling set-up, without a window: one per expression,
// named by its text, in the set-up's colour for its row; an expression that had a curve keeps its
// colour and visibility. The caller restarts the curves' intake (GraphIntake.h).
void Timeline_MakeDataCurves();
// Whether the Data curves are the set-up's expressions: the same texts in the same order.
bool Timeline_DataCurvesMatchSetup();
// The set-up's colours were given anew (the user file): each Data curve of a row with a colour
// takes it, so that curves made before keep it across later rebuilds.
void Timeline_TakeDataSetupColors();

// Rebuild the pane's curves from the data-sampling set-up or the power channels, then its legend.
void Timeline_RebuildDataGraphs(CTimelineWindow *window);
void Timeline_RebuildPowerGraphs(CTimelineWindow *window);
void Timeline_RebuildDataLegend(CTimelineWindow *window);
void Timeline_RebuildPowerLegend(CTimelineWindow *window);
// The Power curves wait for a rebuild when the channels no longer match them.
bool Timeline_PowerGraphsOutdated();

// The legend row under a global position: may lie outside [0, rows) (the caller checks).
int Timeline_DataLegendRowAt(CTimelineWindow *window, const QPoint &globalPos);
int Timeline_PowerLegendRowAt(CTimelineWindow *window, const QPoint &globalPos);
// A legend row under a global position, -1 when there is none.
int Timeline_LegendRowAt(CTimelineWindow *window, int pane, const QPoint &globalPos);

// The "Set Scale" entry of a Data legend row: an action owned by parentMenu carrying a menu of the
// factors 10^0 .. 10^11, the row's current scale checked.
QAction *Timeline_NewScaleMenu(CTimelineWindow *window, int row, QMenu *parentMenu);

// A legend menu command for a legend row (row -1: none); false when the action is not a legend
// command of that pane.
bool Timeline_OnLegendMenuAction(CTimelineWindow *window, int pane, int row, QAction *action);

// Show Average: the combo index to a moving-average length (0 Off), the power model recomputed and
// the Power curves rebuilt.
int Timeline_AverageLengthOfIndex(int index);
void Timeline_OnAverageLengthChanged(CTimelineWindow *window);
