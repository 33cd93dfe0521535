// The timeline's periodic update, its run-time accumulator and its clear events.

#include "timeline/window/TimelinePeriodicUpdate.h"

#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "program/containers/FifoBuffer.h"
#include "timeline/input/PlotInputEvents.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/plot/CallLevelsCodeSource.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphIntake.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/widgets/LongRangeScrollBar.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelineAveragePower.h"
#include "timeline/window/TimelineGraphs.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"
#include "trace/store/TraceRunTally.h"
#include "trace/window/InstTraceWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A graph pane's update. Which samples the curves hold is the shared intake's (GraphIntake.h):
// the data-sampling window feeds the Data curves through it while this update does not run.
struct GRAPH_PANE_UPDATE
{
    I64 LastTransferMs = 0;
    bool CurvesBuilt = false; // the pane's curves were made from the set-up or the channels
};

struct PANE_REPAINT
{
    I64 LastRepaintMs = 0;
    bool Pending = false;
};

// The Code pane's feed. Fed counts the trace instructions handed to the call-level analysis;
// position p of the analysis is trace index p - 1 (position 0 the PC), so the next batch always
// starts at index Fed and the pane and the trace never drift apart.
struct CODE_PANE_UPDATE
{
    I64 Fed = 0;
    bool Started = false; // the PC went in as position 0
    bool RebuildRequested = false;
    I64 LastBatchMs = 0;
    I64 LastStepMs = 0;
    bool StepSeen = false;
};

// Run time since the last reset: summed from resume to halt on the monotonic clock. A halt
// without a resume before it (attach and halt, a second halt event) adds nothing.
struct RUN_TIME
{
    I64 AccumulatedMs = 0;
    I64 ResumeMs = 0;
    bool Running = false;
};

struct UPDATE_STATE
{
    GRAPH_PANE_UPDATE Graph[GRAPH_PANE_COUNT];
    PANE_REPAINT Repaint[PLOT_PANE_COUNT];
    CODE_PANE_UPDATE Code;
    bool DataSetupChanged = false; // the data-sampling set-up changed: the Data curves are rebuilt
    bool StatusPending = false;
    I64 LastStatusMs = 0;
    const QWidget *LastFocusedPainter = nullptr;
    bool CursorMovedByUpdate = false;
    I64 LastForwardedCursor = 0;
    I64 LastBacktraceIndex = -1;
    bool Asleep = false;  // the last tick stopped the timer: the next one follows a wake
    I64 AwakeSinceMs = 0; // the first tick after the last wake
};

// GUI thread only.
UPDATE_STATE g_State;
RUN_TIME g_RunTime;
TIMELINE_CLOCK_FN g_Clock = nullptr;
TIMELINE_TARGET_STATE g_Target;
void (*g_PreviousDataReset)(CTimelineWindow *) = nullptr;

I64 DefaultClock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// "More than n ms passed" as the throttles ask it.
bool Passed(I64 now, I64 since, I64 ms)
{
    return now - since > ms;
}

bool DeviceIsRunning()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected() && !device->IsHalted();
}

U64 DeviceCurrentPC()
{
    const CDevice *device = CDevice::GetExisting();
    return device ? device->GetCurrentPC() : ~U64(0);
}

bool TargetRunning()
{
    return g_Target.IsRunning ? g_Target.IsRunning() : DeviceIsRunning();
}

U64 TargetPC()
{
    return g_Target.CurrentPC ? g_Target.CurrentPC() : DeviceCurrentPC();
}

void SendRelayout(CTimelineWindow *window)
{
    QEvent relayout(PlotInput_RelayoutEventType());
    QCoreApplication::sendEvent(window, &relayout);
}

QWidget *PanePainter(CTimelineWindow *window, int pane)
{
    const TIMELINE_FORM &f = window->Form();
    return pane == PLOT_PANE_DATA    ? static_cast<QWidget *>(f.graphPainterData)
           : pane == PLOT_PANE_POWER ? static_cast<QWidget *>(f.graphPainterPower)
                                     : static_cast<QWidget *>(f.timelinePainter);
}

int ActivePane(CTimelineWindow *window)
{
    QWidget *active = window->GetActivePainter();
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        if (PanePainter(window, pane) == active)
            return pane;
    }
    return PLOT_PANE_CODE;
}

void RepaintWhenDue(CTimelineWindow *window, int pane, I64 now)
{
    PANE_REPAINT &r = g_State.Repaint[pane];
    if (r.Pending && Passed(now, r.LastRepaintMs, TIMELINE_REPAINT_MS)) {
        r.Pending = false;
        r.LastRepaintMs = now;
        window->Repaint();
    }
}

// Hands the samples not yet in the curves, at most `limit`, to every curve of the pane, and
// takes note of what others took in meanwhile (the data-sampling window while the update did not
// run). True when samples reached the curves since the last tick.
bool TransferSamples(CTimelineWindow *window, int pane, const CFifoBuffer &fifo, I64 limit, I64 intervalMs,
                     I64 now)
{
    GRAPH_PANE_UPDATE &u = g_State.Graph[pane];
    if (fifo.ElementSize == 0)
        return false;
    GraphIntake_Sync(pane, fifo);
    if (GraphIntake_Pending(pane, fifo) > 0 && Passed(now, u.LastTransferMs, intervalMs)) {
        GraphIntake_TakeIn(pane, fifo, U64(limit));
        u.LastTransferMs = now;
    }
    const GRAPH_INTAKE_NEWS news = GraphIntake_TakeNews(pane);
    if (news.Restarted) {
        // The FIFO was emptied behind our back: the pane starts over with its user offset.
        Timeline_GetViewState(pane)->SourceShift = 0;
        SendRelayout(window);
        g_State.Repaint[pane].Pending = true;
    }
    if (!news.Taken)
        return false;
    SendRelayout(window);
    g_State.Repaint[pane].Pending = true;
    return true;
}

// The pane's curves were made again: they take every sample still held from the start, so that
// their buckets and statistics cover each sample once.
void RestartIntake(int pane, const CFifoBuffer &fifo)
{
    g_State.Graph[pane].CurvesBuilt = true;
    GraphIntake_Restart(pane, fifo);
    g_State.Repaint[pane].Pending = true;
    g_State.StatusPending = true;
}

bool UpdateDataPane(CTimelineWindow *window, I64 now)
{
    // The first tick makes the curves (also without samples), and so does every set-up change.
    if (!g_State.Graph[PLOT_PANE_DATA].CurvesBuilt || g_State.DataSetupChanged) {
        g_State.DataSetupChanged = false;
        Timeline_RebuildDataGraphs(window);
        RestartIntake(PLOT_PANE_DATA, DataSampling_GetFifo());
    }
    const bool moved = TransferSamples(window, PLOT_PANE_DATA, DataSampling_GetFifo(),
                                       TIMELINE_DATA_TRANSFER_MAX, TIMELINE_DATA_TRANSFER_MS, now);
    RepaintWhenDue(window, PLOT_PANE_DATA, now);
    return moved;
}

bool UpdatePowerPane(CTimelineWindow *window, I64 now)
{
    // The first tick makes the curves, and so does a change of the channels (the average on or off).
    if (!g_State.Graph[PLOT_PANE_POWER].CurvesBuilt || Timeline_PowerGraphsOutdated()) {
        Timeline_RebuildPowerGraphs(window);
        RestartIntake(PLOT_PANE_POWER, PowerModel_GetFifo());
    }
    const bool moved = TransferSamples(window, PLOT_PANE_POWER, PowerModel_GetFifo(),
                                       TIMELINE_POWER_TRANSFER_MAX, TIMELINE_POWER_TRANSFER_MS, now);
    RepaintWhenDue(window, PLOT_PANE_POWER, now);
    Timeline_UpdateAveragePowerLabelsWhenDue(window, TargetRunning(), now);
    return moved;
}

// Hands the next run of trace addresses to the call-level analysis: the first batch after a
// rebuild starts with the PC (position 0), every batch continues at the first index not yet fed.
void FeedCallLevels(I64 available)
{
    CODE_PANE_UPDATE &c = g_State.Code;
    const I64 count = std::min<I64>(available - c.Fed, TIMELINE_CODE_BATCH_MAX);
    if (count <= 0)
        return;
    static std::vector<U64> batch;
    batch.resize(size_t(count) + 1);
    size_t length = 0;
    if (!c.Started)
        batch[length++] = TargetPC();
    const I64 copied = InstTrace_CopyAddrs(TRACE_INDEX(c.Fed), count, batch.data() + length);
    if (copied != count)
        return; // the store changed under us; the next tick sees the shrunk trace and rebuilds
    length += size_t(count);
    I64 analysed = CallLevels_AddPositions(I64(length), batch.data());
    if (analysed < 0 && !c.Started) {
        // The window may have been made before the program was opened: the analysis learns the
        // program's functions when the first batch needs them.
        if (CallLevels_InitFromProgram(Timeline_GetContextSwitchAddrs) >= 0)
            analysed = CallLevels_AddPositions(I64(length), batch.data());
    }
    if (analysed < 0)
        return;
    c.Started = true;
    c.Fed += count;
}

bool UpdateCodePane(CTimelineWindow *window, I64 now)
{
    CODE_PANE_UPDATE &c = g_State.Code;
    const I64 available = I64(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0)));
    const bool settled = !c.StepSeen || Passed(now, c.LastStepMs, TIMELINE_STEP_SETTLE_MS);
    bool moved = false;
    if ((c.RebuildRequested || available < c.Fed) && settled) {
        c.RebuildRequested = false;
        CallLevels_Clear();
        c.Fed = 0;
        c.Started = false;
        Timeline_GetViewState(PLOT_PANE_CODE)->SourceShift = 0;
        SendRelayout(window);
        g_State.Repaint[PLOT_PANE_CODE].Pending = true;
        window->ForgetCodeIntervals();
        emit window->BacktraceSelected(-1);
    }
    if (c.Fed < available && window->IsVisible() && settled &&
        Passed(now, c.LastBatchMs, TIMELINE_CODE_BATCH_MS)) {
        FeedCallLevels(available);
        SendRelayout(window);
        // The picked call and the one at the cursor belong to the levels before the batch: a call
        // cut open at the oldest position grows.
        window->ForgetCodeIntervals();
        c.LastBatchMs = now;
        g_State.Repaint[PLOT_PANE_CODE].Pending = true;
        moved = true;
    }
    RepaintWhenDue(window, PLOT_PANE_CODE, now);
    return moved;
}

// The status text follows new data and the focus, at most every 200 ms.
void AnnounceStatusWhenDue(CTimelineWindow *window, I64 now)
{
    const QWidget *focused = nullptr;
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        if (PanePainter(window, pane)->hasFocus())
            focused = PanePainter(window, pane);
    }
    if (focused && focused != g_State.LastFocusedPainter) {
        g_State.LastFocusedPainter = focused;
        g_State.StatusPending = true;
    }
    if (!g_State.StatusPending || !Passed(now, g_State.LastStatusMs, TIMELINE_STATUS_MS))
        return;
    g_State.StatusPending = false;
    g_State.LastStatusMs = now;
    emit window->StatusTextChanged();
}

// Every pane's cursor to t, following a pinned cursor, each pane laid out and repainted.
void SetCursorOnAllPanes(CTimelineWindow *window, I64 t)
{
    const int current = Plot_GetCurrent();
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        if (!Plot_SetCurrent(pane))
            continue;
        Plot_SetCursorFollow(t);
        Plot_UpdateLayout();
        PanePainter(window, pane)->update();
    }
    Plot_SetCurrent(current);
}

// Scrolls so that the end of the data sits at 97 % of the visible width, or as far left of a
// legend over the plots' right end: the newest samples are what the user follows.
void ScrollToEnd(CTimelineWindow *window, const PLOT_VIEW_STATE &active)
{
    const PLOT_VIEW_STATE &data = *Timeline_GetViewState(PLOT_PANE_DATA);
    double fraction = TIMELINE_FOLLOW_FRACTION;
    const auto *painter = static_cast<const CPlotPainter *>(PanePainter(window, ActivePane(window)));
    if (const int width = painter->PlotArea().width(); width > 0) {
        const double clear = double(width - Plot_RightLegendReserve()) / double(width);
        fraction = std::clamp(clear - (1.0 - TIMELINE_FOLLOW_FRACTION), 0.5, TIMELINE_FOLLOW_FRACTION);
    }
    const I64 left = I64(double(active.DataEnd) - double(active.ViewportWidth) * fraction);
    const double position = double(left - data.ScrollMin) * data.ScrollUnitsPerTime;
    window->Form().scrollBarX->SetValue64(position > 0 ? U64(position) : 0);
}

void FollowEnd(CTimelineWindow *window)
{
    const PLOT_VIEW_STATE &active = *Timeline_GetViewState(ActivePane(window));
    if (TargetRunning()) {
        if (SysVar_GetValue(SysVar_GetRow(PREF_TIMELINE_AUTO_SCROLL)) != 0)
            ScrollToEnd(window, active);
        return;
    }
    g_State.CursorMovedByUpdate = true;
    const double halfCycle = TIMELINE_HALF_CYCLE_PS_HZ / double(std::max<U64>(InstTrace_GetCpuClock(), 1));
    SetCursorOnAllPanes(window, I64(double(active.DataEnd) - halfCycle));
    const bool endLeftOfView = active.DataEnd < active.ViewportLeft;
    const bool endNearRightEdge = double(active.DataEnd - active.ViewportRight) >
                                  -TIMELINE_FOLLOW_MARGIN * double(active.ViewportWidth);
    // A run-to that ended asks for the end wherever the view stands.
    if (window->IsScrollToEndRequested() || endLeftOfView || endNearRightEdge) {
        ScrollToEnd(window, active);
        window->SetScrollToEndRequested(false);
    }
}

// The cursor moved: other windows follow while the target is stopped; a move the user made
// (not the update's own) selects the traced instruction under the Code pane's cursor.
void ForwardCursor(CTimelineWindow *window, int activePane)
{
    if (!TargetRunning()) {
        emit window->TimeSelected(Timeline_GetViewState(activePane)->CursorTime);
        if (window->HasFocus() && !g_State.CursorMovedByUpdate) {
            const TRACE_INDEX_F index =
                InstTrace_GetPosOfTime(Timeline_GetViewState(PLOT_PANE_CODE)->CursorTime);
            const I64 backtrace = I64(index.Value + 1);
            if (backtrace != g_State.LastBacktraceIndex) {
                g_State.LastBacktraceIndex = backtrace;
                emit window->BacktraceSelected(backtrace);
            }
        }
    }
    g_State.CursorMovedByUpdate = false;
}

// Whether the panes show all there is: the target stands still, every sample and traced
// instruction the panes can take has been drawn, and no repaint or status text waits. Instructions
// not fed while the window cannot be seen do not count (the Code pane is fed only when it can;
// coming into view wakes the update). A wake keeps the update awake for a while, so that the
// throttled refreshes (status text, the average under the pointer) catch up with what woke it.
bool NothingLeftToDraw(CTimelineWindow *window, I64 now)
{
    if (TargetRunning() || g_State.StatusPending || g_State.DataSetupChanged)
        return false;
    for (const PANE_REPAINT &repaint : g_State.Repaint) {
        if (repaint.Pending)
            return false;
    }
    if (GraphIntake_Pending(PLOT_PANE_DATA, DataSampling_GetFifo()) > 0 ||
        GraphIntake_Pending(PLOT_PANE_POWER, PowerModel_GetFifo()) > 0 || Timeline_PowerGraphsOutdated())
        return false;
    const CODE_PANE_UPDATE &c = g_State.Code;
    const I64 available = I64(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0)));
    if (c.RebuildRequested || available < c.Fed || (c.Fed < available && window->IsVisible()))
        return false;
    return Passed(now, g_State.AwakeSinceMs, TIMELINE_WAKE_LINGER_MS);
}

void OnDataSetupChanged(CTimelineWindow *)
{
    g_State.DataSetupChanged = true;
    CTimelineWindow::WakePeriodicUpdate();
}

void OnDataReset(CTimelineWindow *window)
{
    CTimelineWindow::WakePeriodicUpdate(); // the panes start over
    // ResetData emptied the call levels itself: the next batch starts with the PC again.
    g_State.Code.Fed = 0;
    g_State.Code.Started = false;
    g_State.LastBacktraceIndex = -1;
    if (g_PreviousDataReset)
        g_PreviousDataReset(window);
}

void PublishRunTime()
{
    Timeline_SetRunTimeMs(U64(std::max<I64>(g_RunTime.AccumulatedMs, 0)));
}

int ClearEvent()
{
    return int(SysVar_GetValue(SysVar_GetRow(PREF_TIMELINE_CLEAR_EVENT)));
}

// The device events the update follows. It lives from registration to the end of the program.
class CTimelineUpdateListener : public CDeviceEventListener
{
public:
    void OnDeviceConnectDone(CONNECT_MODES) override { TimelineUpdate_OnConnect(); }
    void OnDeviceAboutToResume(RESUME_MODES mode) override { TimelineUpdate_OnAboutToResume(int(mode)); }
    void OnDeviceHaltDone(U64, HALT_REASONS) override { TimelineUpdate_OnHalt(); }
    void OnDeviceResetDone(U64, RESET_MODES) override { TimelineUpdate_OnReset(); }
    void OnDeviceStepped(U64) override { TimelineUpdate_OnStepped(); }
    void OnDeviceReadInstTraceDone(U32, int read, int, int haltedSinceLastRead, U64 *, void *, int) override
    {
        TimelineUpdate_OnTraceRead(read, haltedSinceLastRead != 0);
    }
};

} // namespace

void TimelineUpdate_SetClock(TIMELINE_CLOCK_FN clock)
{
    g_Clock = clock;
}

I64 TimelineUpdate_NowMs()
{
    return g_Clock ? g_Clock() : DefaultClock();
}

void TimelineUpdate_SetTargetState(const TIMELINE_TARGET_STATE &state)
{
    g_Target = state;
}

void TimelineUpdate_Register()
{
    static std::unique_ptr<CTimelineUpdateListener> listener;
    if (listener)
        return;
    listener = std::make_unique<CTimelineUpdateListener>();
    // The Code pane draws what the update feeds into the call-level analysis. The feed runs from
    // the newest instruction into the past, so the newest analysed one is always trace index 0.
    static CCallLevelsCodeSource codeSource;
    CodePane_SetSource(&codeSource);
    TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
    hooks.PeriodicUpdate = TimelineUpdate_Tick;
    hooks.DataSetupChanged = OnDataSetupChanged;
    g_PreviousDataReset = hooks.DataReset;
    hooks.DataReset = OnDataReset;
    Timeline_SetUpdateHooks(hooks);
}

void TimelineUpdate_Tick(CTimelineWindow *window)
{
    if (!window)
        return;
    const I64 now = TimelineUpdate_NowMs();
    if (g_State.Asleep) {
        g_State.Asleep = false;
        g_State.AwakeSinceMs = now;
    }
    // All three panes in every tick.
    const bool data = UpdateDataPane(window, now);
    const bool power = UpdatePowerPane(window, now);
    const bool code = UpdateCodePane(window, now);
    if (data || power || code) {
        FollowEnd(window);
        g_State.StatusPending = true;
    }
    AnnounceStatusWhenDue(window, now);
    const int activePane = ActivePane(window);
    const PLOT_VIEW_STATE &active = *Timeline_GetViewState(activePane);
    if (active.CursorTime != g_State.LastForwardedCursor) {
        g_State.LastForwardedCursor = active.CursorTime;
        ForwardCursor(window, activePane);
    }
    QLabel *offsetPrompt = window->Form().labelSetOffset;
    if (offsetPrompt->isVisibleTo(window) != (active.OffsetMode != 0))
        offsetPrompt->setVisible(active.OffsetMode != 0);
    // A shown window with nothing left to draw sleeps instead of waking the program 200 times a
    // second; every cause of new work wakes it (CTimelineWindow::WakePeriodicUpdate, from here and from the
    // window's own causes).
    if (NothingLeftToDraw(window, now)) {
        g_State.Asleep = true;
        window->SleepPeriodicUpdate();
    }
}

void TimelineUpdate_ResetState()
{
    g_State = UPDATE_STATE{};
    GraphIntake_ResetState();
}

void TimelineUpdate_OnConnect()
{
    CTimelineWindow::WakePeriodicUpdate();
    CTimelineWindow::ResetAllData();
}

void TimelineUpdate_OnAboutToResume(int resumeMode)
{
    CTimelineWindow::WakePeriodicUpdate(); // the panes follow the running target
    g_RunTime.ResumeMs = TimelineUpdate_NowMs();
    g_RunTime.Running = true;
    if (ClearEvent() == TIMELINE_CLEAR_ON_RESUME && resumeMode == GO_USER)
        CTimelineWindow::ResetAllData();
}

void TimelineUpdate_OnHalt()
{
    CTimelineWindow::WakePeriodicUpdate(); // the cursor goes to the end of the data
    if (g_RunTime.Running) {
        g_RunTime.AccumulatedMs += std::max<I64>(TimelineUpdate_NowMs() - g_RunTime.ResumeMs, 0);
        g_RunTime.Running = false;
    }
    PublishRunTime();
}

void TimelineUpdate_OnReset()
{
    CTimelineWindow::WakePeriodicUpdate();
    // The target stands at its reset address; the next resume starts the count again.
    g_RunTime.AccumulatedMs = 0;
    g_RunTime.Running = false;
    PublishRunTime();
    if (ClearEvent() == TIMELINE_CLEAR_ON_RESET)
        CTimelineWindow::ResetAllData();
}

void TimelineUpdate_OnStepped()
{
    CTimelineWindow::WakePeriodicUpdate();
    g_State.Code.LastStepMs = TimelineUpdate_NowMs();
    g_State.Code.StepSeen = true;
}

void TimelineUpdate_OnTraceRead(int instructionsRead, bool haltedSinceLastRead)
{
    // The trace window stores what the read brought as the same result is handed round; the tick
    // comes after that.
    if (instructionsRead > 0)
        CTimelineWindow::WakePeriodicUpdate();
    if (instructionsRead > 0 && haltedSinceLastRead)
        g_State.Code.RebuildRequested = true;
}

void TimelineUpdate_RequestCodeRebuild()
{
    CTimelineWindow::WakePeriodicUpdate();
    g_State.Code.RebuildRequested = true;
}

I64 TimelineUpdate_GetCodePositionsFed()
{
    return g_State.Code.Fed;
}

void CTimelineWindow::OnDebugSnapshotLoaded()
{
    TimelineUpdate_RequestCodeRebuild();
}

QString TimelineUpdate_GetCodeStatusText()
{
    // Position 0 is the PC (trace index -1), position n - 1 the oldest analysed instruction.
    const I64 positions = CallLevels_GetPositionCount();
    double newest = 0, oldest = 0;
    InstTrace_GetInstTimestamp(TRACE_INDEX_F(-1.0), &newest, nullptr);
    InstTrace_GetInstTimestamp(TRACE_INDEX_F(double(std::max<I64>(positions, 1) - 2)), &oldest, nullptr);
    const double clockHz = double(std::max<U64>(InstTrace_GetCpuClock(), 1));
    const I64 nanoseconds = positions > 0 ? I64(std::fabs(newest - oldest) * 1e9 / clockHz) : 0;
    QString text = QStringLiteral("Timeline: ") + Util::FormatUInt64(U64(std::max<I64>(positions, 0)), true) +
                   QStringLiteral(" instructions ");
    const QString duration = nanoseconds > 0 ? Util::FormatTime(nanoseconds, 1) : QString();
    if (!duration.isEmpty())
        text += QLatin1Char('(') + duration + QLatin1Char(')');
    const QString cover = TraceRunTally_CoverText(InstTrace_GetNumInsts(), InstTrace_GetRunInsts());
    return cover.isEmpty() ? text : text.trimmed() + cover;
}

QString CTimelineWindow::GetStatusText() const
{
    if (Form().timelinePainter->hasFocus())
        return TimelineUpdate_GetCodeStatusText();
    if (Form().graphPainterPower->hasFocus()) {
        if (const CPowerSamplingWindow *power = CPowerSamplingWindow::FindInstance())
            return power->GetStatusText();
    }
    if (Form().graphPainterData->hasFocus()) {
        if (const CDataSamplingWindow *data = CDataSamplingWindow::FindInstance())
            return data->GetStatusText();
    }
    return QString();
}

bool CTimelineWindow::IsUpdating() const
{
    const CInstTraceWindow *trace = CInstTraceWindow::FindInstance();
    const CDataSamplingWindow *data = CDataSamplingWindow::FindInstance();
    const CPowerSamplingWindow *power = CPowerSamplingWindow::FindInstance();
    return (trace && trace->IsUpdating()) || (data && data->IsUpdating()) || (power && power->IsUpdating());
}
