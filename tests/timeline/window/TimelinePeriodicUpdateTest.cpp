// The timeline's periodic update on a held clock: sample transfers and their throttles, a cleared
// FIFO, the cursor after a stop, the Code pane's feed, the run time and the clear events; and the
// input handlers the window gets from the start-up factory.

#include "timeline/window/TimelinePeriodicUpdate.h"

#include "device/common/DeviceTypes.h"
#include "program/containers/FifoBuffer.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/input/TimelineInputHandler.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingTimelineLink.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelineInputWiring.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"

#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <memory>
#include <vector>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace timeline_periodic_update_test {

namespace {

constexpr I64 START_MS = 1000;
constexpr U64 CPU_CLOCK_HZ = 1000000; // half a cycle: 500,000 ps
constexpr U64 SAMPLE_PERIOD_US = 1000;

// One data sample as the test's FIFO holds it: time in microseconds, then the value.
struct TEST_SAMPLE
{
    U64 Microseconds;
    U64 Value;
};

I64 g_NowMs = START_MS;
bool g_Running = false;
int g_ClearedPanes[PLOT_PANE_COUNT] = {};

I64 HeldClock()
{
    return g_NowMs;
}

const TEST_SAMPLE *SampleAt(U64 index)
{
    return reinterpret_cast<const TEST_SAMPLE *>(DataSampling_GetFifo().ElementAt(index));
}

U64 AccessCount(void *)
{
    return DataSampling_GetFifo().ElementsHeld();
}

I64 AccessTimeOf(void *, U64 index)
{
    const TEST_SAMPLE *first = SampleAt(0);
    const TEST_SAMPLE *sample = SampleAt(index);
    return first && sample ? I64(sample->Microseconds - first->Microseconds) * 1000000 : 0;
}

double AccessValueOf(void *, U32, U64 index)
{
    const TEST_SAMPLE *sample = SampleAt(index);
    return sample ? double(sample->Value) : 0.0;
}

U64 AccessIndexAtTime(void *, I64 time)
{
    const U64 held = DataSampling_GetFifo().ElementsHeld();
    if (held == 0)
        return SAMPLE_INDEX_NONE;
    const I64 index = time / I64(SAMPLE_PERIOD_US * 1000000);
    return U64(std::clamp<I64>(index, 0, I64(held) - 1));
}

// Samples handed to the Data pane's first curve so far: the sum of its buckets.
I64 TransferredSamples()
{
    I64 count = 0;
    for (const SAMPLE_BUCKET &bucket : GraphCurves_Get(PLOT_PANE_DATA, 0).Buckets)
        count += bucket.Count;
    return count;
}

// Level by level, every interval of the call-level analysis.
std::vector<CALL_INTERVAL> AllIntervals()
{
    std::vector<CALL_INTERVAL> intervals;
    for (U32 level = 0; level < CallLevels_GetLevelCount(); ++level) {
        for (I64 i = 0; i < CallLevels_GetCount(level); ++i) {
            CALL_INTERVAL interval;
            if (CallLevels_GetInterval(level, i, &interval))
                intervals.push_back(interval);
        }
    }
    return intervals;
}

// Two functions that alternate in runs: enough structure for the analysis to cut intervals.
CALL_LEVELS_CODE TwoFunctions()
{
    CALL_LEVELS_CODE code;
    CALL_FUNCTION a;
    a.Start = 0x1000;
    a.End = 0x1100;
    a.Name = QStringLiteral("alpha");
    CALL_FUNCTION b = a;
    b.SymbolIndex = 1;
    b.Start = 0x2000;
    b.End = 0x2100;
    b.Name = QStringLiteral("beta");
    code.Functions = {a, b};
    return code;
}

std::vector<U64> AlternatingTrace(size_t count)
{
    std::vector<U64> addresses(count);
    for (size_t i = 0; i < count; ++i)
        addresses[i] = ((i / 777) % 2 ? 0x2000 : 0x1000) + 2 * (i % 64);
    return addresses;
}

class TimelinePeriodicUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_NowMs = START_MS;
        g_Running = false;
        std::memset(g_ClearedPanes, 0, sizeof g_ClearedPanes);
        TimelineUpdate_SetClock(HeldClock);
        TIMELINE_TARGET_STATE target;
        target.IsRunning = [] { return g_Running; };
        target.CurrentPC = []() -> U64 { return 0x1000; };
        TimelineUpdate_SetTargetState(target);
        TimelineUpdate_Register();
        // The test ticks by hand: the window's own timer must not tick in between.
        TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
        hooks.PeriodicUpdate = nullptr;
        Timeline_SetUpdateHooks(hooks);
        // The fixture stands for both sampling windows.
        TIMELINE_SAMPLING_SERVICES sampling;
        sampling.ClearSamples = [](int pane) {
            ++g_ClearedPanes[pane];
            if (pane == PLOT_PANE_DATA)
                DataSampling_ClearSamples();
        };
        Timeline_SetSamplingServices({});
        Timeline_SetPaneSamplingServices(PLOT_PANE_DATA, sampling);
        Timeline_SetPaneSamplingServices(PLOT_PANE_POWER, sampling);
        // The Data curves are made from the set-up: one expression whose value the FIFO holds.
        m_Setup.Expressions = {CExpression(QStringLiteral("counter"))};
        DataSampling_SetSetup(&m_Setup);
        Timeline_SetInputHandlerFactory(Timeline_MakePaneInputHandler);
        TimelineUpdate_ResetState();
        InstTrace_Init(1000000, CPU_CLOCK_HZ);

        CFifoBuffer &fifo = DataSampling_GetFifo();
        fifo.Free();
        fifo.ElementSize = sizeof(TEST_SAMPLE);
        fifo.KeyOffset = 0;
        fifo.KeyLength = sizeof(U64);
        ASSERT_EQ(fifo.SetSize(100000 * sizeof(TEST_SAMPLE)), 0);
        fifo.ElementCount = fifo.Size / fifo.ElementSize;
        SAMPLE_ACCESS access;
        access.Count = AccessCount;
        access.Capacity = AccessCount;
        access.TimeOf = AccessTimeOf;
        access.ValueOf = AccessValueOf;
        access.IndexAtTime = AccessIndexAtTime;
        Plot_SetSampleAccess(PLOT_PANE_DATA, access);
        GraphCurves_Clear(PLOT_PANE_DATA);
        ASSERT_EQ(GraphCurves_Add(PLOT_PANE_DATA, QStringLiteral("counter"), 0, GRAPH_VALUE_INTEGER, 4, false,
                                  QString()),
                  0);

        m_Window = std::make_unique<CTimelineWindow>(nullptr);
        m_Window->resize(800, 500);
        m_Window->show();
    }

    void TearDown() override
    {
        m_Window.reset();
        DataSampling_SetSetup(nullptr);
        GraphCurves_Clear(PLOT_PANE_DATA);
        GraphCurves_Clear(PLOT_PANE_POWER);
        PowerModel_SetAverageLength(0);
        PowerModel_SetBufferSize(0);
        Plot_SetSampleAccess(PLOT_PANE_DATA, SAMPLE_ACCESS{});
        DataSampling_GetFifo().Free();
        Timeline_SetSamplingServices({});
        Timeline_SetInputHandlerFactory(nullptr);
        TimelineUpdate_SetTargetState({});
        TimelineUpdate_SetClock(nullptr);
        TimelineUpdate_ResetState();
        CallLevels_Reset();
        InstTrace_Exit();
    }

    void WriteSamples(U64 count)
    {
        std::vector<TEST_SAMPLE> samples(count);
        for (U64 i = 0; i < count; ++i) {
            samples[i] = {m_NextMicroseconds, m_NextMicroseconds / SAMPLE_PERIOD_US};
            m_NextMicroseconds += SAMPLE_PERIOD_US;
        }
        DataSampling_GetFifo().Write(samples.data(), count * sizeof(TEST_SAMPLE));
    }

    void ShowPanes(bool data, bool code)
    {
        m_Window->Form().buttonShowData->setChecked(data);
        m_Window->Form().buttonShowPower->setChecked(false);
        m_Window->Form().buttonShowCode->setChecked(code);
    }

    void TickAt(I64 ms)
    {
        g_NowMs = ms;
        TimelineUpdate_Tick(m_Window.get());
    }

    std::unique_ptr<CTimelineWindow> m_Window;
    DATA_SAMPLING_SETUP m_Setup;
    U64 m_NextMicroseconds = 0;
};

} // namespace

TEST_F(TimelinePeriodicUpdateTest, UnreadSamplesArriveInCappedTransfersAtLeast20MsApart)
{
    WriteSamples(30000);
    struct STEP
    {
        I64 AtMs;
        I64 Transferred;
    };
    // A transfer needs more than 20 ms since the last one; each takes at most 25,000 samples.
    const STEP steps[] = {{START_MS, 25000},
                          {START_MS + 5, 25000},
                          {START_MS + 20, 25000},
                          {START_MS + 21, 30000},
                          {START_MS + 60, 30000}};
    for (const STEP &step : steps) {
        TickAt(step.AtMs);
        EXPECT_EQ(TransferredSamples(), step.Transferred) << "at " << step.AtMs << " ms";
    }
    // The FIFO is only read: the sample table still sees every sample.
    EXPECT_EQ(DataSampling_GetFifo().ElementsHeld(), 30000u);
}

TEST_F(TimelinePeriodicUpdateTest, ClearedFifoResetsTheDataPaneAndItsUserOffset)
{
    WriteSamples(500);
    TickAt(START_MS);
    ASSERT_EQ(TransferredSamples(), 500);
    Timeline_GetViewState(PLOT_PANE_DATA)->SourceShift = 123456789;

    DataSampling_ClearSamples();
    WriteSamples(40);
    TickAt(START_MS + 30);
    EXPECT_EQ(Timeline_GetViewState(PLOT_PANE_DATA)->SourceShift, 0);
    EXPECT_EQ(TransferredSamples(), 40);
}

TEST_F(TimelinePeriodicUpdateTest, AfterAStopTheCursorSitsHalfACycleBeforeTheDataEnd)
{
    ShowPanes(true, false);
    WriteSamples(2000);
    TickAt(START_MS);
    const PLOT_VIEW_STATE &data = *Timeline_GetViewState(PLOT_PANE_DATA);
    ASSERT_GT(data.DataWidth, 0);
    const I64 halfCycle = I64(5e11 / double(CPU_CLOCK_HZ));
    EXPECT_EQ(data.CursorTime, data.DataEnd - halfCycle);
    // The end of the data is in view, near the right edge.
    EXPECT_LE(data.ViewportLeft, data.DataEnd);
    EXPECT_GE(data.ViewportRight, data.DataEnd);

    // While the target runs the cursor stays where it is.
    g_Running = true;
    const I64 cursor = data.CursorTime;
    WriteSamples(100);
    TickAt(START_MS + 30);
    EXPECT_EQ(data.CursorTime, cursor);
}

TEST_F(TimelinePeriodicUpdateTest, CodePaneIsFedByTheCountFedAndMatchesOneWholeFeed)
{
    ShowPanes(false, true);
    const std::vector<U64> trace = AlternatingTrace(250000);
    ASSERT_EQ(InstTrace_AddInsts(I64(trace.size()), trace.data(), 0, nullptr, true, false, 0, nullptr),
              I64(trace.size()));
    ASSERT_GE(CallLevels_Init(TwoFunctions(), nullptr), 0);

    // First batch: the PC, then 200,000 traced instructions; the second takes the rest.
    TickAt(START_MS);
    EXPECT_EQ(TimelineUpdate_GetCodePositionsFed(), TIMELINE_CODE_BATCH_MAX);
    EXPECT_EQ(CallLevels_GetPositionCount(), TIMELINE_CODE_BATCH_MAX + 1);
    TickAt(START_MS + 3); // within the 5 ms batch throttle
    EXPECT_EQ(TimelineUpdate_GetCodePositionsFed(), TIMELINE_CODE_BATCH_MAX);
    TickAt(START_MS + 10);
    EXPECT_EQ(TimelineUpdate_GetCodePositionsFed(), I64(trace.size()));
    // Position p is trace index p - 1: one more position than instructions, none fed twice.
    EXPECT_EQ(CallLevels_GetPositionCount(), I64(trace.size()) + 1);
    const std::vector<CALL_INTERVAL> batched = AllIntervals();
    // Without time stamps an instruction is a cycle: 250,000 cycles at 1 MHz from the oldest
    // analysed instruction to the PC.
    // Digits are grouped by a punctuation space; the time drops a fraction of 0.
    EXPECT_EQ(TimelineUpdate_GetCodeStatusText().toStdString(),
              QStringLiteral("Timeline: 250\u2008001 instructions (250 ms)").toStdString());
    m_Window->activateWindow();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    m_Window->Form().timelinePainter->setFocus();
    ASSERT_TRUE(m_Window->Form().timelinePainter->hasFocus());
    EXPECT_EQ(m_Window->GetStatusText(), TimelineUpdate_GetCodeStatusText());

    // The same addresses in one feed give the same intervals.
    CallLevels_Clear();
    std::vector<U64> whole = {0x1000};
    whole.insert(whole.end(), trace.begin(), trace.end());
    ASSERT_EQ(CallLevels_AddPositions(I64(whole.size()), whole.data()), I64(whole.size()));
    EXPECT_EQ(AllIntervals(), batched);
}

TEST_F(TimelinePeriodicUpdateTest, TraceReadAfterHaltRebuildsAndASingleStepDelaysTheFeed)
{
    ShowPanes(false, true);
    ASSERT_GE(CallLevels_Init(TwoFunctions(), nullptr), 0);
    const std::vector<U64> first = AlternatingTrace(1000);
    InstTrace_AddInsts(I64(first.size()), first.data(), 0, nullptr, true, false, 0, nullptr);
    TickAt(START_MS);
    ASSERT_EQ(CallLevels_GetPositionCount(), 1001);

    QSignalSpy backtrace(m_Window.get(), &CWindow::BacktraceSelected);
    TimelineUpdate_OnStepped();
    const std::vector<U64> second = AlternatingTrace(300);
    InstTrace_AddInsts(I64(second.size()), second.data(), 0, nullptr, true, false, 0, nullptr);
    TimelineUpdate_OnTraceRead(int(second.size()), true);
    TickAt(START_MS + 100); // within 200 ms of the step: nothing moves
    EXPECT_EQ(CallLevels_GetPositionCount(), 1001);
    EXPECT_EQ(backtrace.count(), 0);
    TickAt(START_MS + 201);
    // Rebuilt from the newest block alone, which the read opened.
    EXPECT_EQ(CallLevels_GetPositionCount(), I64(second.size()) + 1);
    ASSERT_GE(backtrace.count(), 1);
    EXPECT_EQ(backtrace.first().at(0).toLongLong(), -1);

    // A loaded snapshot replaces the trace as a new read does: the pane starts over.
    backtrace.clear();
    m_Window->OnDebugSnapshotLoaded();
    TickAt(START_MS + 300);
    ASSERT_GE(backtrace.count(), 1);
    EXPECT_EQ(backtrace.first().at(0).toLongLong(), -1);
    EXPECT_EQ(CallLevels_GetPositionCount(), I64(second.size()) + 1);
}

TEST_F(TimelinePeriodicUpdateTest, RunTimeCountsOnlyFromResumeToHalt)
{
    Timeline_SetRunTimeMs(0);
    TimelineUpdate_OnReset();
    struct STEP
    {
        const char *What;
        I64 AtMs;
        U64 RunTimeMs;
    };
    const STEP steps[] = {{"halt", 1100, 0},   {"resume", 1200, 0},   {"halt", 1450, 250},
                          {"halt", 1900, 250}, {"resume", 2000, 250}, {"halt", 2010, 260},
                          {"reset", 2100, 0},  {"halt", 2500, 0}};
    for (const STEP &step : steps) {
        g_NowMs = step.AtMs;
        const QByteArray what(step.What);
        if (what == "halt")
            TimelineUpdate_OnHalt();
        else if (what == "resume")
            TimelineUpdate_OnAboutToResume(GO_USER);
        else
            TimelineUpdate_OnReset();
        EXPECT_EQ(Timeline_GetRunTimeMs(), step.RunTimeMs) << step.What << " at " << step.AtMs;
    }
}

TEST_F(TimelinePeriodicUpdateTest, ClearEventsResetTheDataAsConfigured)
{
    enum EVENT
    {
        EVENT_RESET,
        EVENT_GO,
        EVENT_RUN_TO,
    };
    struct CASE
    {
        int ClearEvent;
        EVENT Event;
        bool Clears;
    };
    const CASE cases[] = {
        {TIMELINE_CLEAR_ON_RESET, EVENT_RESET, true},   {TIMELINE_CLEAR_ON_RESET, EVENT_GO, false},
        {TIMELINE_CLEAR_ON_RESUME, EVENT_GO, true},     {TIMELINE_CLEAR_ON_RESUME, EVENT_RUN_TO, false},
        {TIMELINE_CLEAR_ON_RESUME, EVENT_RESET, false}, {TIMELINE_CLEAR_NEVER, EVENT_RESET, false},
        {TIMELINE_CLEAR_NEVER, EVENT_GO, false},
    };
    for (const CASE &c : cases) {
        CSysVarOverride clearEvent(PREF_TIMELINE_CLEAR_EVENT, U64(c.ClearEvent));
        std::memset(g_ClearedPanes, 0, sizeof g_ClearedPanes);
        const U64 pcs[] = {0x1004, 0x1002, 0x1000};
        InstTrace_AddInsts(3, pcs, 0, nullptr, true, false, 0, nullptr);
        if (c.Event == EVENT_RESET)
            TimelineUpdate_OnReset();
        else
            TimelineUpdate_OnAboutToResume(c.Event == EVENT_GO ? GO_USER : GO_RUN_TO);
        const bool cleared = g_ClearedPanes[PLOT_PANE_DATA] == 1 && g_ClearedPanes[PLOT_PANE_POWER] == 1 &&
                             InstTrace_GetNumInsts() == 0;
        EXPECT_EQ(cleared, c.Clears) << "clear event " << c.ClearEvent << ", event " << c.Event;
        if (!c.Clears)
            EXPECT_EQ(g_ClearedPanes[PLOT_PANE_DATA], 0);
        InstTrace_Clear();
    }
}

TEST_F(TimelinePeriodicUpdateTest, WindowGetsItsThreeHandlersAndPassesTheCodePicksOn)
{
    ASSERT_TRUE(qobject_cast<CPlotInputHandler *>(m_Window->InputHandler(PLOT_PANE_DATA)));
    ASSERT_TRUE(qobject_cast<CPlotInputHandler *>(m_Window->InputHandler(PLOT_PANE_POWER)));
    auto *code = qobject_cast<CTimelineInputHandler *>(m_Window->InputHandler(PLOT_PANE_CODE));
    ASSERT_TRUE(code);
    EXPECT_FALSE(qobject_cast<CTimelineInputHandler *>(m_Window->InputHandler(PLOT_PANE_DATA)));
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        EXPECT_EQ(qobject_cast<CPlotInputHandler *>(m_Window->InputHandler(pane))->Number(), pane);

    QSignalSpy instructions(m_Window.get(), &CWindow::InstSelected);
    QSignalSpy locations(m_Window.get(), qOverload<const CSrcLoc &, int>(&CWindow::SrcLocSelected));
    emit code->InstSelected(0x1234);
    CSrcLoc location;
    emit code->SrcLocSelected(location, 0);
    ASSERT_EQ(instructions.count(), 1);
    EXPECT_EQ(instructions.first().at(0).toULongLong(), 0x1234u);
    EXPECT_EQ(locations.count(), 1);
}

TEST_F(TimelinePeriodicUpdateTest, PowerWindowServesThePowerPaneAndLeavesTheDataPaneToItsServer)
{
    // The fixture's services stand for the data-sampling window's; the power window adds its pane.
    CPowerSamplingWindow::RegisterTimelineServices();
    const TIMELINE_SAMPLING_SERVICES &services = Timeline_GetSamplingServices();
    ASSERT_TRUE(services.ClearSamples && services.SetTimeOffset && services.IsUniformSampleSpacing);
    ASSERT_EQ(PowerModel_SetBufferSize(64 * sizeof(U64)), 0);
    const U64 samples[] = {U64(10) | (U64(5) << 32), U64(20) | (U64(6) << 32), U64(30) | (U64(7) << 32)};
    PowerModel_AppendSamples(samples, 3);
    ASSERT_EQ(PowerModel_GetSampleCount(), 3u);

    services.ClearSamples(PLOT_PANE_POWER);
    EXPECT_EQ(PowerModel_GetSampleCount(), 0u);
    EXPECT_EQ(g_ClearedPanes[PLOT_PANE_POWER], 0);
    services.ClearSamples(PLOT_PANE_DATA);
    EXPECT_EQ(g_ClearedPanes[PLOT_PANE_DATA], 1);

    services.SetTimeOffset(PLOT_PANE_POWER, 123456);
    EXPECT_EQ(PowerModel_GetTimeOffset(), 123456);
    for (bool uniform : {true, false}) {
        services.SetUniformSampleSpacing(PLOT_PANE_POWER, uniform);
        EXPECT_EQ(PowerModel_GetUniformSpacing(), uniform);
        EXPECT_EQ(services.IsUniformSampleSpacing(PLOT_PANE_POWER), uniform);
    }
    // A pane nobody else serves answers "not uniform" and ignores the rest.
    EXPECT_FALSE(services.IsUniformSampleSpacing(PLOT_PANE_DATA));
    services.SetTimeOffset(PLOT_PANE_DATA, 1);
}

TEST_F(TimelinePeriodicUpdateTest, WhileRunningAutoScrollKeepsTheNewestSampleAt97Percent)
{
    ShowPanes(true, false);
    m_Window->Form().comboBoxTimeScale->setCurrentIndex(18); // "1 ms / Div": less than the data
    g_Running = true;
    const PLOT_VIEW_STATE &data = *Timeline_GetViewState(PLOT_PANE_DATA);
    {
        CSysVarOverride autoScroll(PREF_TIMELINE_AUTO_SCROLL, 1);
        WriteSamples(5000);
        TickAt(START_MS);
        ASSERT_GT(data.DataWidth, data.ViewportWidth);
        const double wanted = double(data.DataEnd) - 0.97 * double(data.ViewportWidth);
        EXPECT_NEAR(double(data.ViewportLeft), wanted, 2 * data.PixelWidth);
    }
    // Auto scroll off: the view stays over the same samples. The newest sample is time 0, so the
    // older ones, the view with them, move left by what arrived.
    CSysVarOverride autoScroll(PREF_TIMELINE_AUTO_SCROLL, 0);
    const I64 leftOfStart = data.ViewportLeft - data.DataStart;
    WriteSamples(500);
    TickAt(START_MS + 30);
    EXPECT_NEAR(double(data.ViewportLeft - data.DataStart), double(leftOfStart), 2 * data.PixelWidth);
    EXPECT_LT(data.ViewportRight, data.DataEnd - 400 * I64(SAMPLE_PERIOD_US) * 1000000);
}

// The first tick makes the Data and Power curves, samples or not; a set-up change makes the Data
// curves again at the next tick (not before), and a change of the power channels the Power
// curves. Remade curves take every sample still held exactly once, so their statistics cover all.
TEST_F(TimelinePeriodicUpdateTest, TicksMakeTheCurvesFromTheSetupAndRemadeCurvesTakeEverySampleOnce)
{
    GraphCurves_Clear(PLOT_PANE_DATA);
    GraphCurves_Clear(PLOT_PANE_POWER);
    TickAt(START_MS);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 1);
    EXPECT_EQ(GraphCurves_Get(PLOT_PANE_DATA, 0).Name, QStringLiteral("counter"));
    EXPECT_EQ(GraphCurves_Count(PLOT_PANE_POWER), 1);
    EXPECT_EQ(TransferredSamples(), 0);

    WriteSamples(300); // values 0 .. 299
    TickAt(START_MS + 30);
    ASSERT_EQ(TransferredSamples(), 300);
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MAX), 299.0);
    const QColor first = GraphCurves_Color(PLOT_PANE_DATA, 0);

    m_Setup.Expressions.append(CExpression(QStringLiteral("counter2")));
    m_Window->OnDataSamplingSetupChanged();
    EXPECT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 1) << "rebuilt before the tick";
    TickAt(START_MS + 35); // within the transfer throttle: the curves are made, the samples wait
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2);
    EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, 0), first);
    TickAt(START_MS + 60);
    for (int curve = 0; curve < 2; ++curve) {
        I64 covered = 0;
        for (const SAMPLE_BUCKET &bucket : GraphCurves_Get(PLOT_PANE_DATA, curve).Buckets)
            covered += bucket.Count;
        EXPECT_EQ(covered, 300) << "curve " << curve;
        EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, curve, GRAPH_STAT_MAX), 299.0)
            << "curve " << curve;
        EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, curve, GRAPH_STAT_MIN), 0.0) << "curve " << curve;
        EXPECT_DOUBLE_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, curve, GRAPH_STAT_MEAN), 149.5)
            << "curve " << curve;
    }

    // The moving average adds a power channel: its curve comes with the next tick.
    ASSERT_EQ(PowerModel_SetBufferSize(64 * sizeof(U64)), 0);
    PowerModel_SetAverageLength(10);
    TickAt(START_MS + 90);
    EXPECT_EQ(GraphCurves_Count(PLOT_PANE_POWER), 2);
}

// A run-to that ended asks for the end of the data: the first tick after the stop that brings
// data scrolls there and takes the request; a running tick leaves it for the stop.
TEST_F(TimelinePeriodicUpdateTest, ScrollToEndRequestIsTakenByTheFirstStoppedTickWithData)
{
    ShowPanes(true, false);
    m_Window->Form().comboBoxTimeScale->setCurrentIndex(18); // "1 ms / Div": less than the data
    WriteSamples(5000);
    g_Running = true;
    m_Window->SetScrollToEndRequested(true);
    {
        CSysVarOverride autoScroll(PREF_TIMELINE_AUTO_SCROLL, 0);
        TickAt(START_MS);
    }
    EXPECT_TRUE(m_Window->IsScrollToEndRequested());

    g_Running = false;
    WriteSamples(10);
    TickAt(START_MS + 30);
    EXPECT_FALSE(m_Window->IsScrollToEndRequested());
    const PLOT_VIEW_STATE &data = *Timeline_GetViewState(PLOT_PANE_DATA);
    ASSERT_GT(data.DataWidth, data.ViewportWidth);
    const double wanted = double(data.DataEnd) - 0.97 * double(data.ViewportWidth);
    EXPECT_NEAR(double(data.ViewportLeft), wanted, 2 * data.PixelWidth);
}

} // namespace timeline_periodic_update_test

namespace timeline_periodic_update_test {

namespace {

// A generous limit that only ends a hang: the waits below end on behaviour.
constexpr int kSettleLimitMs = 60000;
int g_Ticks = 0;

// The window's own timer ticks; the held clock moves on by one repaint interval per tick, so that
// every throttle lets the work through after a few ticks whatever the machine's speed.
void TickOnHeldClock(CTimelineWindow *window)
{
    ++g_Ticks;
    g_NowMs += TIMELINE_REPAINT_MS + 1;
    TimelineUpdate_Tick(window);
}

// Lets the timer tick until the update has gone to sleep; false when it still ticks at the limit.
bool WaitUntilAsleep()
{
    return QTest::qWaitFor([] { return !CTimelineWindow::IsPeriodicUpdateRunning(); }, kSettleLimitMs);
}

} // namespace

// Halted with everything drawn, the shown window's timer stops; each cause of new work starts it
// again and what it brought gets drawn: samples, trace data, coming into view, the view changed
// by the user's controls, the run state.
TEST_F(TimelinePeriodicUpdateTest, TimerSleepsWithNothingLeftToDrawAndWakesForEachCauseOfWork)
{
    TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
    hooks.PeriodicUpdate = TickOnHeldClock;
    Timeline_SetUpdateHooks(hooks);
    ShowPanes(true, true);
    ASSERT_GE(CallLevels_Init(TwoFunctions(), nullptr), 0);
    WriteSamples(300);
    const std::vector<U64> first = AlternatingTrace(2000);
    ASSERT_EQ(InstTrace_AddInsts(I64(first.size()), first.data(), 0, nullptr, true, false, 0, nullptr),
              I64(first.size()));
    ASSERT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning()) << "showing the window starts the update";
    ASSERT_TRUE(WaitUntilAsleep());
    EXPECT_EQ(TransferredSamples(), 300);
    EXPECT_EQ(TimelineUpdate_GetCodePositionsFed(), I64(first.size()));

    // New samples, handed on by the data-sampling window's read as it does after every read.
    WriteSamples(200);
    DataSampling_UpdateCurveStatistics();
    EXPECT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    ASSERT_TRUE(WaitUntilAsleep());
    EXPECT_EQ(TransferredSamples(), 500);

    // A trace read that brought instructions.
    const std::vector<U64> more = AlternatingTrace(700);
    ASSERT_EQ(InstTrace_AddInsts(I64(more.size()), more.data(), 0, nullptr, false, false, 0, nullptr),
              I64(more.size()));
    TimelineUpdate_OnTraceRead(int(more.size()), false);
    EXPECT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    ASSERT_TRUE(WaitUntilAsleep());
    EXPECT_EQ(TimelineUpdate_GetCodePositionsFed(), I64(first.size() + more.size()));

    // Trace data that came while the window could not be seen wait for it, and it sleeps meanwhile:
    // a window placed outside its parent's area has no visible region.
    QWidget parent;
    parent.resize(900, 600);
    m_Window->setParent(&parent);
    m_Window->setGeometry(2000, 0, 800, 500);
    m_Window->show();
    parent.show();
    ASSERT_TRUE(WaitForWindowExposed(&parent));
    ASSERT_TRUE(m_Window->isVisible());
    ASSERT_FALSE(m_Window->IsVisible());
    const I64 fedBefore = TimelineUpdate_GetCodePositionsFed();
    const std::vector<U64> unseen = AlternatingTrace(900);
    InstTrace_AddInsts(I64(unseen.size()), unseen.data(), 0, nullptr, false, false, 0, nullptr);
    TimelineUpdate_OnTraceRead(int(unseen.size()), false);
    ASSERT_TRUE(WaitUntilAsleep());
    EXPECT_EQ(TimelineUpdate_GetCodePositionsFed(), fedBefore);
    // A dock tab brought forward announces that it can be seen: the update wakes.
    emit m_Window->VisibilityChanged(true);
    EXPECT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    ASSERT_TRUE(WaitUntilAsleep());
    // Once it can be seen, the Code pane takes what came meanwhile.
    m_Window->setGeometry(0, 0, 800, 500);
    ASSERT_TRUE(m_Window->IsVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return TimelineUpdate_GetCodePositionsFed() == fedBefore + I64(unseen.size()); },
        kSettleLimitMs));
    ASSERT_TRUE(WaitUntilAsleep());

    // Hidden, nothing ticks; shown again, the update runs until all is drawn.
    m_Window->hide();
    EXPECT_FALSE(CTimelineWindow::IsPeriodicUpdateRunning());
    CTimelineWindow::WakePeriodicUpdate();
    EXPECT_FALSE(CTimelineWindow::IsPeriodicUpdateRunning()) << "a hidden window stays asleep";
    WriteSamples(50);
    m_Window->show();
    EXPECT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    ASSERT_TRUE(WaitUntilAsleep());
    EXPECT_EQ(TransferredSamples(), 550);

    // A zoom chosen by the user.
    m_Window->Form().comboBoxTimeScale->setCurrentIndex(18);
    EXPECT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    ASSERT_TRUE(WaitUntilAsleep());

    // While the target runs the update keeps ticking with nothing new; the halt lets it sleep.
    g_Running = true;
    TimelineUpdate_OnAboutToResume(GO_RUN_TO); // a run-to clears nothing
    ASSERT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    const int ticksBefore = g_Ticks;
    // Fifty ticks are a second on the held clock, well past the wake's linger.
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_Ticks > ticksBefore + 50; }, kSettleLimitMs));
    EXPECT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning()) << "slept while the target ran";
    g_Running = false;
    TimelineUpdate_OnHalt();
    ASSERT_TRUE(WaitUntilAsleep());
    m_Window->setParent(nullptr);
}

// Fit Width fits again when the plot area's width changes with no new samples: the newest sample
// stays left of the Data legend over the plot's right end, whether the window or the legend changed.
TEST_F(TimelinePeriodicUpdateTest, FitWidthFitsAgainWhenThePlotAreaOrTheLegendChangesWidth)
{
    ShowPanes(true, false);
    m_Window->Form().comboBoxTimeScale->setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
    WriteSamples(3000);
    TickAt(START_MS);
    CGraphPainter *painter = m_Window->Form().graphPainterData;
    QWidget *legend = m_Window->Form().widgetDataLegend;
    const PLOT_VIEW_STATE &data = *Timeline_GetViewState(PLOT_PANE_DATA);
    ASSERT_GT(data.DataWidth, 0);
    const auto newestColumn = [&] {
        return double(data.DataEnd - data.ViewportLeft) / data.PixelWidth + painter->PlotArea().left();
    };
    const auto oldestColumn = [&] {
        return double(data.DataStart - data.ViewportLeft) / data.PixelWidth + painter->PlotArea().left();
    };
    struct CHANGE
    {
        const char *What;
        int WindowWidth;
        int LegendWidth;
        U64 NewSamples; // laid out again without a tick, as an extent change elsewhere does
    };
    // The legend stays narrower than half the plot (beyond that Fit Width draws under it).
    const CHANGE changes[] = {{"the window wider", 1100, 240, 0},      {"the legend wider", 1100, 420, 0},
                              {"the legend narrower", 1100, 300, 0},   {"the window narrower", 800, 300, 0},
                              {"the window wider again", 950, 300, 0}, {"more samples", 950, 300, 2000}};
    for (const CHANGE &change : changes) {
        m_Window->resize(change.WindowWidth, 500);
        legend->resize(change.LegendWidth, legend->height());
        // The legend stays where the user put it: at the plot's right end.
        legend->move(painter->width() - legend->width() - 4, legend->y());
        if (change.NewSamples > 0) {
            WriteSamples(change.NewSamples);
            m_Window->RelayoutPanes();
        }
        QTest::qWait(0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return painter->width() > 0; }, kSettleLimitMs));
        EXPECT_LT(newestColumn(), legend->geometry().left()) << change.What;
        EXPECT_GE(oldestColumn(), painter->PlotArea().left()) << change.What;
    }
}

} // namespace timeline_periodic_update_test
