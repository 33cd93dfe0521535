#pragma once

// The seams through which the timeline window meets the pieces plugged into it: the panes' input
// handlers, the data- and power-sampling windows, the periodic update and the graphs and legends.
// Each piece registers its entries at start-up (app/main.cpp or the piece's own registration);
// an empty entry makes the window do without it (tests run without most of them). GUI thread only.

#include "foundation/Types.h"
#include "timeline/plot/PlotViewState.h"

#include <QString>

class CLongRangeScrollBar;
class CPlotPainter;
class CTimelineWindow;
class QAbstractSlider;
class QAction;
class QComboBox;
class QAbstractButton;
class QLabel;
class QObject;
class QScrollBar;
class QSplitter;
class QWidget;

// The widgets and actions a pane's input handler listens to. Every pane gets its own record; the
// Code pane's has the navigation actions and labels too (null in the graph panes).
struct TIMELINE_PANE_CONTROLS
{
    QComboBox *TimeScale = nullptr;
    QComboBox *TimeStamps = nullptr;
    QComboBox *PinCursor = nullptr;
    QAbstractButton *DrawPoints = nullptr;
    QAbstractSlider *ZoomSlider = nullptr;
    CLongRangeScrollBar *ScrollX = nullptr;
    CLongRangeScrollBar *ScrollY = nullptr;
    // The Code pane's second vertical bar: never shown, it only keeps a 64-bit position.
    CLongRangeScrollBar *ScrollYHidden = nullptr;
    QSplitter *Splitter = nullptr;
    QAction *FitWidth = nullptr;
    QAction *FitHeightHook = nullptr; // the pane's own checkable action without text
    QAction *GoToCursor = nullptr;
    QAction *GoToTime = nullptr;    // its data holds the picoseconds the user asked for
    QAction *AutoFitHook = nullptr; // the pane's own checkable action without text
    QAction *SetOffsetToCode = nullptr;
    QAction *SetYAxisRange = nullptr;
    QAction *GotoFuncStart = nullptr;
    QAction *GotoFuncEnd = nullptr;
    QAction *GotoNextFunc = nullptr;
    QAction *GotoPrevFunc = nullptr;
    QAction *GotoNextExec = nullptr;
    QAction *GotoPrevExec = nullptr;
    QLabel *FunctionInfo = nullptr;
    QLabel *FunctionInfoText = nullptr;
};

// A pane's extent on the shared axis: on entry the range asked for (TIMELINE_NO_LOWER_LIMIT and
// TIMELINE_NO_UPPER_LIMIT for none), on return clamped to the data; the value range over it and
// the pane's offset from the earliest start (paneOffset may be null).
typedef void (*TIMELINE_RANGE_FN)(I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset);
constexpr I64 TIMELINE_NO_LOWER_LIMIT = I64(0x8000000000000001ULL);
constexpr I64 TIMELINE_NO_UPPER_LIMIT = I64(0x7FFFFFFFFFFFFFFFULL);

// What a pane's input handler is made with. The handler is a QObject child of Parent; the window
// deletes the three handlers (Data, Power, Code) in that order before its own widgets go. The
// Code pane's handler may declare the signals InstSelected(U64) and SrcLocSelected(CSrcLoc,int);
// the window passes them on as its own.
struct TIMELINE_PANE_SETUP
{
    int Pane = PLOT_PANE_DATA; // also the handler's number
    PLOT_VIEW_STATE *View = nullptr;
    TIMELINE_PANE_CONTROLS *Controls = nullptr;
    TIMELINE_RANGE_FN Range = nullptr;
    CPlotPainter *Painter = nullptr;
    QObject *Parent = nullptr;
};
typedef QObject *(*TIMELINE_INPUT_HANDLER_FACTORY)(const TIMELINE_PANE_SETUP &setup);

// The sampling windows as the timeline sees them (pane: PLOT_PANE_DATA or PLOT_PANE_POWER).
struct TIMELINE_SAMPLING_SERVICES
{
    // Makes sure the pane's sampling window exists (the window asks at construction).
    void (*EnsureWindow)(int pane) = nullptr;
    // The start of the pane's samples on the timeline's axis, for the window's own time column.
    void (*SetTimeOffset)(int pane, I64 picoseconds) = nullptr;
    bool (*IsUniformSampleSpacing)(int pane) = nullptr;
    // Stores the flag and repaints the sampling window.
    void (*SetUniformSampleSpacing)(int pane, bool on) = nullptr;
    // Drops the pane's samples (Timeline.Reset and the clear events).
    void (*ClearSamples)(int pane) = nullptr;
    // The object whose ContentChanged() announces a change of the data-sampling set-up; may be null.
    QObject *(*SetupNotifier)() = nullptr;
};

// The later parts of the window: the periodic tick (every 5 ms while the window is shown), the
// graphs and legends after a set-up change, and the reset of the window's own view of the data
// (DataReset gets a null window when the data was reset before any window was made).
struct TIMELINE_UPDATE_HOOKS
{
    void (*PeriodicUpdate)(CTimelineWindow *window) = nullptr;
    void (*DataSetupChanged)(CTimelineWindow *window) = nullptr;
    void (*DataReset)(CTimelineWindow *window) = nullptr;
};

void Timeline_SetInputHandlerFactory(TIMELINE_INPUT_HANDLER_FACTORY factory);
TIMELINE_INPUT_HANDLER_FACTORY Timeline_GetInputHandlerFactory();
// Replaces all of them (the panes' own registrations below go too).
void Timeline_SetSamplingServices(const TIMELINE_SAMPLING_SERVICES &services);
const TIMELINE_SAMPLING_SERVICES &Timeline_GetSamplingServices();
// One sampling window's share of the services: the entries that serve its own pane (Data or
// Power), so that each window registers only what it owns. The services the timeline reads then
// route every call to the registration of the pane it names; SetupNotifier comes from whichever
// pane registered one. A pane registered again replaces its earlier entries.
void Timeline_SetPaneSamplingServices(int pane, const TIMELINE_SAMPLING_SERVICES &services);
void Timeline_SetUpdateHooks(const TIMELINE_UPDATE_HOOKS &hooks);
const TIMELINE_UPDATE_HOOKS &Timeline_GetUpdateHooks();
