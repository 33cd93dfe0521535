// How the timeline window follows the rest of the program, offscreen: the update timer while
// shown or hidden, preference and system-variable changes, the pane titles on focus, Escape,
// drops of expressions, time and backtrace selections, completed run-to operations, and the
// connect, run, halt and reset events of the device as the event worker hands them out.

#include "timeline/window/TimelineWindow.h"

#include "device/DeviceEventListener.h"
#include "device/DeviceEventWorker.h"
#include "device/common/DeviceJob.h"
#include "foundation/SysVars.h"
#include "gui/GuiUtils.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelinePeriodicUpdate.h"
#include "trace/store/InstTrace.h"

#include "common/CommandRecorder.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "timeline/PainterHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int WINDOW_ACTIVE_TIMEOUT_MS = 5000;

// Each test gets its own window, built hidden in SetUp and destroyed in TearDown. State kept
// outside the window, such as the sampling services, the clock or the trace, survives it, so a
// test that changes it has to undo the change itself or in TearDown.
class TimelineWindowEventsTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Window.reset(new CTimelineWindow(nullptr)); }
    void TearDown() override
    {
        // The window goes first, while the services the test installed are still in place. The
        // empty set after it drops the lambdas that write to g_Cleared, so they do not stay
        // installed for the next test.
        m_Window.reset();
        Timeline_SetSamplingServices({});
    }
    const TIMELINE_FORM &Form() const { return m_Window->Form(); }
    bool UpdateTimerActive() const
    {
        // The timer is recognised by its interval alone, so another active child timer with the
        // same period would count as well.
        for (const QTimer *timer : m_Window->findChildren<QTimer *>()) {
            if (timer->interval() == CTimelineWindow::PERIODIC_UPDATE_MS && timer->isActive())
                return true;
        }
        return false;
    }
    // Returns void because ASSERT_TRUE leaves the function it stands in. A failed activation
    // therefore ends this helper, not the test that called it.
    void ShowActive()
    {
        m_Window->show();
        m_Window->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get(), WINDOW_ACTIVE_TIMEOUT_MS));
    }

    std::unique_ptr<CTimelineWindow> m_Window;
};

// Pane numbers as text, in the order in which ClearSamples was called. It is a global because the
// service lambdas capture nothing; tests empty it before each step.
QStringList g_Cleared;
// The time in milliseconds returned by the clock that the run, halt and reset test installs.
I64 g_EventNowMs = 0;

enum DEVICE_EVENT
{
    EVENT_CONNECT,
    EVENT_GO,
    EVENT_RUN_TO,
    EVENT_HALT,
    EVENT_RESET,
};

// One device event as the event worker hands it to every listener: a resume is announced before
// it happens, the others arrive as processed jobs.
void DeliverToListeners(DEVICE_EVENT event)
{
    if (event == EVENT_GO || event == EVENT_RUN_TO) {
        // The two resumes differ only in this reason, which decides later whether "Clear On
        // Resume" applies.
        const TARGET_TO_GUI_EVENT resume{TTG_ABOUT_TO_RESUME, U64(event == EVENT_GO ? GO_USER : GO_RUN_TO),
                                         0};
        CDeviceEventWorker::DispatchEvent(resume, nullptr);
        return;
    }
    // Value-initialised, so the fields not set below are zero.
    DEVICE_JOB job{};
    // Only connect, halt and reset get this far, so the last branch stands for EVENT_RESET.
    job.JobType = event == EVENT_CONNECT ? JT_CONNECT : event == EVENT_HALT ? JT_HALT : JT_RESET;
    job.Status = JOB_STATUS_DONE;
    job.Result0 = 0x1000;
    job.Result1 = event == EVENT_HALT ? HALT_REASON_USER_BP : HALT_REASON_RESET;
    job.Arg0 = event == EVENT_CONNECT ? U64{CM_DOWNLOAD_RESET} : U64{RM_RESET_HALT};
    // The job lives on this stack frame, so the pointer handed to the listeners is valid only
    // during the call.
    DeviceListeners_ForEach([&job](CDeviceEventListener *listener) { listener->OnDeviceJobProcessed(&job); });
}

} // namespace

TEST_F(TimelineWindowEventsTest, UpdateTimerRunsOnlyWhileShown)
{
    struct STEP
    {
        bool Show;
        bool TimerActive;
    };
    EXPECT_FALSE(UpdateTimerActive());
    // The second round shows that hiding stops the timer without preventing a later restart.
    for (const STEP &step : {STEP{true, true}, STEP{false, false}, STEP{true, true}, STEP{false, false}}) {
        m_Window->setVisible(step.Show);
        EXPECT_EQ(UpdateTimerActive(), step.TimerActive) << step.Show;
    }
}

TEST_F(TimelineWindowEventsTest, PreferencesAndSystemVariablesReachTheControls)
{
    // Clear event: the combo follows a text it has, and stays for a value it has no text for.
    {
        CSysVarOverride never(PREF_TIMELINE_CLEAR_EVENT, 2);
        m_Window->SetPreference(PREF_TIMELINE_CLEAR_EVENT, 2);
        EXPECT_EQ(Form().comboBoxClearEvent->currentText(), "Clear Never");
    }
    {
        // Relies on the block before it: "Clear Never" is the text left there, and 7 must not move
        // the combo away from it.
        CSysVarOverride unknown(PREF_TIMELINE_CLEAR_EVENT, 7);
        m_Window->SetPreference(PREF_TIMELINE_CLEAR_EVENT, 7);
        EXPECT_EQ(Form().comboBoxClearEvent->currentText(), "Clear Never");
    }
    struct FREQ_CASE
    {
        U64 Value;
        const char *Text;
    };
    // 5 Hz is no entry of the combo: the selection stays.
    for (const FREQ_CASE &c : {FREQ_CASE{2000, "2 kHz"}, FREQ_CASE{5, "2 kHz"}, FREQ_CASE{1000, "1 kHz"}}) {
        // The variable holds the new value before the window is told, and the notification carries
        // the same value. The final 1000 shows that the combo still follows after the refused 5.
        CSysVarOverride speed(VAR_HSS_SPEED, c.Value);
        m_Window->OnSysVarChanged(VAR_HSS_SPEED, I64(c.Value));
        EXPECT_EQ(Form().comboBoxDataSamplingFreq->currentText(), c.Text) << c.Value;
    }
    // The trace clock divides: 0 is taken as 1 Hz.
    for (const std::pair<I64, U64> &c : {std::pair<I64, U64>{0, 1}, {48000000, 48000000}}) {
        m_Window->OnSysVarChanged(VAR_TRACE_CORE_CLOCK, c.first);
        EXPECT_EQ(InstTrace_GetCpuClock(), c.second);
    }
}

TEST_F(TimelineWindowEventsTest, FocusStylesTitlesAndEscapeLeavesControlsThenOffsetMode)
{
    // QApplication::focusWidget reports a widget only while a window of the program is active, so
    // showing the window alone would not do.
    ShowActive();
    const TIMELINE_FORM &f = Form();
    struct FOCUS_CASE
    {
        QWidget *Painter;
        QLabel *Title;
    };
    GUI_SetBacktracePosition(5);
    // The spy has to exist before the first focus change, as it records only signals emitted after
    // its construction.
    QSignalSpy backtrace(m_Window.get(), &CWindow::BacktraceSelected);
    for (const FOCUS_CASE &c :
         {FOCUS_CASE{f.graphPainterPower, f.labelPowerTitle}, FOCUS_CASE{f.timelinePainter, f.labelCodeTitle},
          FOCUS_CASE{f.graphPainterData, f.labelDataTitle}}) {
        // Read before setFocus, which changes it; OnFocusChanged is then called directly with the
        // old and the new widget.
        QWidget *old = QApplication::focusWidget();
        c.Painter->setFocus();
        m_Window->OnFocusChanged(old, c.Painter);
        // All three titles are checked for each focus, so the title highlighted in the pass before
        // must have lost its bold font and its highlight.
        for (QLabel *title : {f.labelDataTitle, f.labelPowerTitle, f.labelCodeTitle}) {
            EXPECT_EQ(title->font().bold(), title == c.Title) << title->objectName().toStdString();
            EXPECT_EQ(title->backgroundRole(), title == c.Title ? QPalette::Highlight : QPalette::Window);
        }
        // The other windows are told the position this one shows.
        ASSERT_FALSE(backtrace.isEmpty());
        // Only the latest signal counts, as setting the focus may already have caused an earlier
        // one.
        EXPECT_EQ(backtrace.takeLast().at(0).toLongLong(), 5);
    }
    GUI_ClearBacktraceSelection();

    // Offset mode on, then the zoom slider takes the focus.
    m_Window->ShowOffsetPrompt();
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        Timeline_GetViewState(pane)->OffsetMode = 1;
    // The slider starts hidden, and a hidden widget cannot hold the focus.
    f.sliderTimeScale->show();
    f.sliderTimeScale->setFocusPolicy(Qt::StrongFocus);
    f.sliderTimeScale->setFocus();
    // The first Escape step is about leaving a control, so it means nothing unless the slider
    // really has the focus.
    ASSERT_EQ(QApplication::focusWidget(), f.sliderTimeScale);

    struct ESCAPE_STEP
    {
        bool ActiveBefore;
        QWidget *FocusAfter;
        bool OffsetModeAfter;
    };
    const ESCAPE_STEP steps[] = {
        {true, f.graphPainterData, true},  // leaves the slider, offset mode kept
        {true, f.graphPainterData, false}, // ends the offset mode
        {false, f.graphPainterData, false},
    };
    // The steps build on each other: the first starts with slider focus and offset mode, the
    // second with offset mode only, the third with neither. FocusAfter is the data pane
    // throughout, the last painter focused in the loop above.
    for (const ESCAPE_STEP &step : steps) {
        EXPECT_EQ(m_Window->IsEscapeKeyOpActive(), step.ActiveBefore);
        m_Window->CancelOperation();
        EXPECT_EQ(QApplication::focusWidget(), step.FocusAfter);
        for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
            EXPECT_EQ(Timeline_GetViewState(pane)->OffsetMode != 0, step.OffsetModeAfter) << pane;
        EXPECT_EQ(f.labelSetOffset->isVisible(), step.OffsetModeAfter);
    }
}

TEST_F(TimelineWindowEventsTest, DropsAddExpressionsThroughWindowAdd)
{
    CCommandRecorder recorder({"Window.Add"});
    struct DROP_CASE
    {
        const char *Text;
        QStringList Calls;
    };
    // Empty and blank texts must not reach Window.Add. For "counter" the recorded call names the
    // target window first and the expression second.
    const DROP_CASE cases[] = {
        {"", {}},
        {"   ", {}},
        {"counter", {"Window.Add(Data Sampling, counter)"}},
    };
    for (const DROP_CASE &c : cases) {
        recorder.Calls.clear();
        // Both events keep only a pointer to the mime data, so it has to outlive them.
        QMimeData mime;
        mime.setText(QString::fromLatin1(c.Text));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        m_Window->OnDragEnter(&enter);
        // Acceptance is checked only for a text that leads to a call; the table says nothing about
        // the blank ones.
        if (!c.Calls.isEmpty())
            EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        m_Window->OnDragDrop(&drop);
        EXPECT_EQ(recorder.Calls, c.Calls) << c.Text;
    }
}

TEST_F(TimelineWindowEventsTest, SelectionsElsewhereMoveTheCursor)
{
    // 100 traced instructions 1 ns apart, the newest ending at the halt (time 0).
    TimelineTest::CHarnessCode code;
    code.SetPositions(100);
    PLOT_VIEW_STATE *codeView = Timeline_GetViewState(PLOT_PANE_CODE);

    // Times are picoseconds relative to the halt, so this is 42 ns before it. The cursor has to
    // move in all panes, not just in the code pane.
    m_Window->OnTimeSelected(-42000);
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        EXPECT_EQ(Timeline_GetViewState(pane)->CursorTime, -42000) << pane;

    // Trace position p (1 the newest) spans [-p ns, -(p - 1) ns]: the cursor goes to its middle and
    // reads back as p.
    struct BACKTRACE_CASE
    {
        I64 Position;
        I64 CursorAfter;
    };
    // Position 7 spans -7000 to -6000 ps, so its middle is -6500; position 100, the oldest, gives
    // -99500. Position -1 selects nothing and leaves the cursor where the row before put it.
    const BACKTRACE_CASE cases[] = {
        {1, -500}, {1, -500}, {7, -6500}, {100, -99500}, {-1, -99500},
    };
    for (const BACKTRACE_CASE &c : cases) {
        m_Window->OnBacktraceSelectionChanged(c.Position);
        EXPECT_EQ(codeView->CursorTime, c.CursorAfter) << c.Position;
        // The row with -1 has no position to read back.
        if (c.Position > 0)
            EXPECT_EQ(Timeline_TracePositionAtTime(codeView->CursorTime), c.Position);
    }
    // The position the cursor already shows leaves it where it is, even off the middle.
    codeView->CursorTime = -6100;
    // -6100 lies within position 7's span of -7000 to -6000, so the cursor is not pulled to the
    // middle at -6500.
    m_Window->OnBacktraceSelectionChanged(7);
    EXPECT_EQ(codeView->CursorTime, -6100);
}

TEST_F(TimelineWindowEventsTest, RunToClearsSamplesUnlessClearNeverAndAsksToScrollToTheEnd)
{
    TIMELINE_SAMPLING_SERVICES sampling;
    sampling.ClearSamples = [](int pane) { g_Cleared << QString::number(pane); };
    Timeline_SetSamplingServices(sampling);
    struct CASE
    {
        U64 ClearEvent;
        QStringList Cleared;
    };
    // The values 0 and 1 both clear panes 0 and 1 in that order; 2, "Clear Never", keeps the
    // samples.
    for (const CASE &c : {CASE{0, {"0", "1"}}, CASE{1, {"0", "1"}}, CASE{2, {}}}) {
        CSysVarOverride clear(PREF_TIMELINE_CLEAR_EVENT, c.ClearEvent);
        g_Cleared.clear();
        // Lowered for each case, so that finding it set afterwards is due to OnRunToSymbolDone.
        m_Window->SetScrollToEndRequested(false);
        m_Window->OnRunToSymbolDone(0x100);
        EXPECT_EQ(g_Cleared, c.Cleared) << c.ClearEvent;
        EXPECT_TRUE(m_Window->IsScrollToEndRequested());
    }
}

TEST_F(TimelineWindowEventsTest, RunHaltAndResetKeepTheRunTimeAndClearTheDataAsConfigured)
{
    TimelineUpdate_Register();
    // The hooks are copied, changed in one member and set again, so the other registered hooks
    // stay in place.
    TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
    hooks.PeriodicUpdate = nullptr; // nothing ticks in between
    Timeline_SetUpdateHooks(hooks);
    TimelineUpdate_SetClock([] { return g_EventNowMs; });
    TimelineUpdate_ResetState();
    TIMELINE_SAMPLING_SERVICES sampling;
    sampling.ClearSamples = [](int pane) { g_Cleared << QString::number(pane); };
    Timeline_SetSamplingServices(sampling);
    InstTrace_Init(1000, 1000000);

    struct ROW
    {
        DEVICE_EVENT Event;
        int ClearEvent;
        I64 AtMs;
        U64 RunTimeMs; // after the event
        bool Clears;   // both sample panes and the trace
        bool Window;
    };
    // The run time adds up over resume and halt pairs: 1100 to 1350 gives 250, 1500 to 1600 makes
    // it 350, and 1700 to 1720 makes it 370. Clearing on resume keeps this sum, while a reset or a
    // connect sets it to 0. The connect at 1900 follows a resume at 1850 and still leaves 0, not
    // 50.
    const ROW rows[] = {
        {EVENT_RESET, TIMELINE_CLEAR_ON_RESET, 1000, 0, true, true},
        {EVENT_GO, TIMELINE_CLEAR_ON_RESET, 1100, 0, false, true},
        {EVENT_HALT, TIMELINE_CLEAR_ON_RESET, 1350, 250, false, true},
        {EVENT_HALT, TIMELINE_CLEAR_ON_RESET, 1400, 250, false, true}, // no resume before it
        {EVENT_GO, TIMELINE_CLEAR_ON_RESUME, 1500, 250, true, true},
        {EVENT_HALT, TIMELINE_CLEAR_ON_RESUME, 1600, 350, false, true},
        {EVENT_RUN_TO, TIMELINE_CLEAR_ON_RESUME, 1700, 350, false, true}, // a run-to keeps the data
        {EVENT_HALT, TIMELINE_CLEAR_ON_RESUME, 1720, 370, false, true},
        {EVENT_RESET, TIMELINE_CLEAR_NEVER, 1800, 0, false, true},
        {EVENT_GO, TIMELINE_CLEAR_NEVER, 1850, 0, false, true},
        {EVENT_CONNECT, TIMELINE_CLEAR_NEVER, 1900, 0, true, true},
        // Before a timeline window is made the data go all the same.
        {EVENT_GO, TIMELINE_CLEAR_ON_RESUME, 2000, 0, true, false},
        {EVENT_HALT, TIMELINE_CLEAR_ON_RESUME, 2100, 100, false, false},
        {EVENT_RESET, TIMELINE_CLEAR_ON_RESET, 2200, 0, true, false},
    };
    const U64 pcs[] = {0x1004, 0x1002, 0x1000};
    // The rows are one continuous session: each starts with the run time and the run state left by
    // the one before, so their order matters.
    for (const ROW &row : rows) {
        SCOPED_TRACE(testing::Message() << "event " << row.Event << " at " << row.AtMs << " ms");
        if (!row.Window)
            m_Window.reset();
        ASSERT_EQ(CTimelineWindow::FindInstance() != nullptr, row.Window);
        CSysVarOverride clearEvent(PREF_TIMELINE_CLEAR_EVENT, U64(row.ClearEvent));
        // The trace is refilled for each row, so a count of 3 afterwards means kept and 0 means
        // cleared, whatever the previous row did.
        InstTrace_Clear();
        ASSERT_EQ(InstTrace_AddInsts(3, pcs, 0, nullptr, true, false, 0, nullptr), 3);
        g_Cleared.clear();
        // The clock is moved before the event is delivered, as the run time is worked out from the
        // time at delivery.
        g_EventNowMs = row.AtMs;
        DeliverToListeners(row.Event);
        EXPECT_EQ(Timeline_GetRunTimeMs(), row.RunTimeMs);
        EXPECT_EQ(g_Cleared, row.Clears ? QStringList({"0", "1"}) : QStringList());
        EXPECT_EQ(InstTrace_GetNumInsts(), row.Clears ? 0u : 3u);
    }
    InstTrace_Exit();
    // The clock, the update state and the run time are not part of the window, so they are put
    // back here for the tests that follow.
    TimelineUpdate_SetClock(nullptr);
    TimelineUpdate_ResetState();
    Timeline_SetRunTimeMs(0);
}
