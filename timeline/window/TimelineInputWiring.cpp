/*
 * Turns a pane's setup record into a ready input handler. The window's control pointers are first
 * translated into the record the handlers read, kept per pane in a static array, and the new
 * handler is then given its view, that record, an optional range function and its painter. An
 * unusable setup yields null before anything is stored.
 */
#include "timeline/window/TimelineInputWiring.h"

#include "timeline/input/PlotInputHandler.h"
#include "timeline/input/TimelineInputHandler.h"

#include <QSlider>

namespace {

// The handlers keep pointers into these, one per pane. GUI thread only.
PLOT_CONTROLS g_PlotControls[PLOT_PANE_COUNT];

PLOT_CONTROLS ToPlotControls(const TIMELINE_PANE_CONTROLS &c)
{
    PLOT_CONTROLS p;
    p.TimeScaleCombo = c.TimeScale;
    p.TimeStampsCombo = c.TimeStamps;
    p.PinCursorCombo = c.PinCursor;
    p.DrawPointsCheck = c.DrawPoints;
    // The cast yields null when the zoom control is not a QSlider, so the record may hold no
    // slider.
    p.TimeScaleSlider = qobject_cast<QSlider *>(c.ZoomSlider);
    p.HScrollBar = c.ScrollX;
    p.VScrollBar = c.ScrollY;
    p.CursorScrollBar = c.ScrollYHidden;
    p.Splitter = c.Splitter;
    p.FitWidthAction = c.FitWidth;
    p.FitHeightHook = c.FitHeightHook;
    p.GoToCursorAction = c.GoToCursor;
    p.GoToTimeAction = c.GoToTime;
    p.AutoFitHook = c.AutoFitHook;
    p.SetOffsetAction = c.SetOffsetToCode;
    p.SetYRangeAction = c.SetYAxisRange;
    p.GotoFuncStartAction = c.GotoFuncStart;
    p.GotoFuncEndAction = c.GotoFuncEnd;
    p.GotoNextFuncAction = c.GotoNextFunc;
    p.GotoPrevFuncAction = c.GotoPrevFunc;
    p.GotoNextExecAction = c.GotoNextExec;
    p.GotoPrevExecAction = c.GotoPrevExec;
    p.FunctionInfoLabel = c.FunctionInfo;
    p.FunctionInfoTitle = c.FunctionInfoText;
    return p;
}

} // namespace

QObject *Timeline_MakePaneInputHandler(const TIMELINE_PANE_SETUP &setup)
{
    // The pane number is checked before it indexes the array; Range and Parent may be missing.
    if (setup.Pane < 0 || setup.Pane >= PLOT_PANE_COUNT || !setup.View || !setup.Controls || !setup.Painter)
        return nullptr;
    PLOT_CONTROLS &controls = g_PlotControls[setup.Pane];
    // Overwrites the pane's record in place, so an earlier handler of the same pane sees the new
    // controls too.
    controls = ToPlotControls(*setup.Controls);
    CPlotInputHandler *handler = setup.Pane == PLOT_PANE_CODE ? new CTimelineInputHandler(setup.Parent)
                                                              : new CPlotInputHandler(setup.Parent);
    handler->SetView(setup.View);
    handler->SetControls(&controls);
    // The function pointer is captured by value because the setup reference may not outlive this
    // call.
    if (const TIMELINE_RANGE_FN range = setup.Range) {
        // Both sides mark "no limit" with the same value, and an offset is never negative.
        handler->SetRangeFunc([range](I64 *start, I64 *end, double *min, double *max, I64 *offset) {
            // The range function writes an unsigned offset, so a local takes it; a caller passing
            // no offset has null handed on.
            U64 paneOffset = 0;
            range(start, end, min, max, offset ? &paneOffset : nullptr);
            if (offset)
                *offset = I64(paneOffset);
        });
    }
    handler->SetPainter(setup.Painter);
    return handler;
}
