// The timeline window itself under a real X server, wired as the program wires it: the panes'
// input handlers from the start-up factory and the periodic update on its own 5 ms timer. The
// Power pane shows a synthetic square wave from the power store, the Code pane the calls of a
// made-up program whose call and return instructions the analysis reads; after the update placed
// the cursor at the end a range is selected. The picture is saved for a person to look at; the
// panes are checked to carry the bars, the curve and the cursor, and the levels the program's
// nesting.

#include "../../trace/CallLevelsSupport.h"
#include "common/ScreenShot.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"

#include "foundation/SysVars.h"
#include "gui/DockableWidget.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/PlotPainter.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelineInputWiring.h"
#include "timeline/window/TimelinePeriodicUpdate.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

constexpr size_t TRACE_LENGTH = 6000;
constexpr U32 POWER_SAMPLES = 3000;

// main, worker, leaf and filter as the call-level tests make a program: each at its own 0x100
// bytes, with the call and return instructions the analysis reads.
enum : U32
{
    FUNCTION_MAIN,
    FUNCTION_WORKER,
    FUNCTION_LEAF,
    FUNCTION_FILTER,
    FUNCTION_COUNT,
};
const char *const FUNCTION_NAMES[FUNCTION_COUNT] = {"main", "worker", "leaf", "filter"};

U64 At(U32 function, U32 instruction)
{
    return call_test::SYNTH_PROGRAM::Start(function) + instruction * call_test::INST_BYTES;
}

// main loops: a few instructions, a call of worker (which calls leaf three times), then every
// second round a call of filter. Executed PCs, oldest first; the last is where the target stopped.
std::vector<U64> MainLoop(call_test::SYNTH_PROGRAM &program)
{
    call_test::CTraceBuilder run(program);
    for (U32 round = 0; run.Steps().size() < TRACE_LENGTH + 1; ++round) {
        run.Body(At(FUNCTION_MAIN, 0), 12);
        run.Call(At(FUNCTION_MAIN, 12), At(FUNCTION_WORKER, 0));
        for (U32 call = 0; call < 3; ++call) {
            run.Body(At(FUNCTION_WORKER, 1), 8);
            run.Call(At(FUNCTION_WORKER, 9), At(FUNCTION_LEAF, 0));
            run.Body(At(FUNCTION_LEAF, 1), 40);
            run.Return(At(FUNCTION_LEAF, 41), At(FUNCTION_WORKER, 10));
        }
        run.Body(At(FUNCTION_WORKER, 11), 10);
        run.Return(At(FUNCTION_WORKER, 21), At(FUNCTION_MAIN, 13));
        if (round % 2 == 0) {
            run.Call(At(FUNCTION_MAIN, 14), At(FUNCTION_FILTER, 0));
            run.Body(At(FUNCTION_FILTER, 1), 90);
            run.Return(At(FUNCTION_FILTER, 91), At(FUNCTION_MAIN, 15));
        }
    }
    std::vector<U64> pcs = run.Pcs();
    pcs.resize(TRACE_LENGTH + 1);
    return pcs;
}

CALL_LEVELS_CODE NamedCode(const call_test::SYNTH_PROGRAM &program)
{
    CALL_LEVELS_CODE code = program.Code();
    for (U32 function = 0; function < FUNCTION_COUNT; ++function)
        code.Functions[function].Name = QLatin1String(FUNCTION_NAMES[function]);
    return code;
}

U64 g_StopPC = 0;
int g_UpdateTicks = 0;

// The update's tick, counted: a sleeping update does not tick.
void CountedTick(CTimelineWindow *window)
{
    ++g_UpdateTicks;
    TimelineUpdate_Tick(window);
}

int CountColour(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

} // namespace

TEST(TimelineWindowXvfb, CodeAndPowerPanesWithCursorAndSelection)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TimelineUpdate_Register();
    Timeline_SetInputHandlerFactory(Timeline_MakePaneInputHandler);
    CPowerSamplingWindow::RegisterTimelineServices();

    // Power: a sample every 2 us, a square wave between 20 and 80 mA, as long as the trace.
    CPowerSamplingWindow::GetInstance();
    ASSERT_EQ(PowerModel_SetBufferSize(U64(POWER_SAMPLES) * 2 * sizeof(U64)), 0);
    std::vector<U64> power(POWER_SAMPLES);
    for (U32 i = 0; i < POWER_SAMPLES; ++i)
        power[i] = U64(i * 2u) | (U64((i / 250) % 2 ? 80 : 20) << 32);
    GraphCurves_Clear(PLOT_PANE_POWER);
    ASSERT_EQ(GraphCurves_Add(PLOT_PANE_POWER, QStringLiteral("Channel 0"), 0, GRAPH_VALUE_INTEGER, 4, false,
                              QStringLiteral("mA")),
              0);
    PowerModel_AppendSamples(power.data(), POWER_SAMPLES);

    // Code: main calls worker, which calls leaf in a loop, and now and then filter; at 1 MHz, one
    // instruction per cycle. The target stopped at the newest PC, the rest is traced.
    InstTrace_Init(1000000, 1000000);
    call_test::SYNTH_PROGRAM program;
    program.FunctionCount = FUNCTION_COUNT;
    std::vector<U64> trace = MainLoop(program);
    g_StopPC = trace.back();
    trace.pop_back();
    TIMELINE_TARGET_STATE target;
    target.IsRunning = [] { return false; };
    target.CurrentPC = [] { return g_StopPC; };
    TimelineUpdate_SetTargetState(target);
    std::reverse(trace.begin(), trace.end());
    ASSERT_EQ(InstTrace_AddInsts(I64(trace.size()), trace.data(), 0, nullptr, true, false, 0, nullptr),
              I64(trace.size()));

    CTimelineWindow window;
    // The window starts the analysis over from the (absent) program; the test gives it its code.
    ASSERT_GE(CallLevels_Init(NamedCode(program), nullptr), 0);
    window.resize(1000, 600);
    window.Form().buttonShowData->setChecked(false);
    window.Form().buttonShowPower->setChecked(true);
    window.Form().buttonShowCode->setChecked(true);
    window.Form().comboBoxTimeScale->setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
    window.show();
    ASSERT_TRUE(WaitForWindowExposed(&window));
    // The update's own timer moves the samples and the trace in.
    QElapsedTimer waited;
    waited.start();
    while (TimelineUpdate_GetCodePositionsFed() < I64(TRACE_LENGTH) && waited.elapsed() < 5000)
        QTest::qWait(20);
    ASSERT_EQ(TimelineUpdate_GetCodePositionsFed(), I64(TRACE_LENGTH)) << "the update fed no trace";
    QTest::qWait(100);

    const PLOT_VIEW_STATE &code = *Timeline_GetViewState(PLOT_PANE_CODE);
    ASSERT_GT(code.DataWidth, 0);
    // Stopped: the cursor sits half a CPU cycle before the end of the data.
    EXPECT_EQ(code.CursorTime, code.DataEnd - 500000);

    // The legends would cover the end of the data, where the cursor sits.
    for (QWidget *legend : {static_cast<QWidget *>(window.Form().widgetPowerLegend),
                            static_cast<QWidget *>(window.Form().widgetCodeLegend)})
        legend->hide();
    // A selection over the middle third of the data, in every pane, as a drag leaves it.
    const int plotLeft = window.Form().timelinePainter->PlotArea().left();
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        PLOT_VIEW_STATE *view = Timeline_GetViewState(pane);
        view->SelStart = code.DataStart + code.DataWidth / 3;
        view->SelLength = code.DataWidth / 3;
        view->SelEnd = view->SelStart + view->SelLength;
        view->SelStartX = plotLeft + int(double(view->SelStart - view->ViewportLeft) / view->PixelWidth);
        view->SelEndX = plotLeft + int(double(view->SelEnd - view->ViewportLeft) / view->PixelWidth);
        view->SelWidth = U32(view->SelEndX - view->SelStartX);
    }
    window.Repaint();

    const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("timeline-code-power"));
    const QImage codeImage = window.Form().timelinePainter->grab().toImage();
    const QImage powerImage = window.Form().graphPainterPower->grab().toImage();
    EXPECT_GT(CountColour(powerImage, GraphCurves_Color(PLOT_PANE_POWER, 0).rgb()), 200);
    EXPECT_GT(CountColour(codeImage, PLOT_COLOR_CURSOR), 50);
    // main, worker and leaf: three levels, not a level per function switch.
    EXPECT_EQ(CallLevels_GetLevelCount(), 3u);

    // Stopped with all drawn, the update sleeps. A click on "+" (through the X server) from Fit
    // Width wakes it and shows less time per division, not more.
    ASSERT_TRUE(QTest::qWaitFor([] { return !CTimelineWindow::IsPeriodicUpdateRunning(); }, 60000))
        << "the update kept ticking with nothing left to draw";
    TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
    const auto tick = hooks.PeriodicUpdate;
    hooks.PeriodicUpdate = CountedTick;
    Timeline_SetUpdateHooks(hooks);
    const int ticksAsleep = g_UpdateTicks;
    const double fitted = code.PixelWidth * std::max(Plot_DivisionWidth(), 1);
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    QToolButton *zoomIn = window.Form().buttonZoomIn;
    input.Click(zoomIn->mapToGlobal(zoomIn->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.Form().comboBoxTimeScale->currentIndex() != PLOT_SCALE_FIT_WIDTH; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_UpdateTicks > ticksAsleep; }, 60000))
        << "the zoom did not wake the update";
    hooks.PeriodicUpdate = tick;
    Timeline_SetUpdateHooks(hooks);
    const I64 division = Plot_TimePerDivisionOfIndex(window.Form().comboBoxTimeScale->currentIndex());
    EXPECT_GT(division, 0) << window.Form().comboBoxTimeScale->currentText().toStdString();
    EXPECT_LT(double(division), fitted) << window.Form().comboBoxTimeScale->currentText().toStdString();

    GraphCurves_Clear(PLOT_PANE_POWER);
    CallLevels_Reset();
    InstTrace_Exit();
    TimelineUpdate_SetTargetState({});
    Timeline_SetInputHandlerFactory(nullptr);
}

namespace {

// Which of the made-up program's functions an address lies in.
U32 FunctionOf(U64 pc)
{
    for (U32 function = FUNCTION_COUNT; function-- > 0;)
        if (pc >= call_test::SYNTH_PROGRAM::Start(function))
            return function;
    return FUNCTION_COUNT;
}

} // namespace

// The Code pane's bars lie where the trace's instructions ran, for both time-origin preferences:
// Program Start puts the halt at the newest power sample, CPU Halt at 0. At 1 MHz instruction j of
// n (oldest first) ran (n - j) microseconds before the pane's end; every checked column of the
// plot area carries a bar of the function the trace ran there.
TEST(TimelineWindowXvfb, CodeBarsLandOnTheTracesFunctionsForEveryTimeOrigin)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TimelineUpdate_Register();
    Timeline_SetInputHandlerFactory(Timeline_MakePaneInputHandler);
    CPowerSamplingWindow::RegisterTimelineServices();
    CPowerSamplingWindow::GetInstance();
    constexpr I64 PS_PER_INSTRUCTION = 1000000; // 1 MHz, one instruction per cycle
    constexpr int COLUMN_STEP = 7;

    for (const int origin : {int(TIMELINE_ORIGIN_PROGRAM_START), int(TIMELINE_ORIGIN_CPU_HALT)}) {
        SCOPED_TRACE(origin);
        CSysVarOverride preference(PREF_TIMELINE_TIME_ORIGIN, U64(origin));
        ASSERT_EQ(PowerModel_SetBufferSize(U64(POWER_SAMPLES) * 2 * sizeof(U64)), 0);
        std::vector<U64> power(POWER_SAMPLES);
        for (U32 i = 0; i < POWER_SAMPLES; ++i)
            power[i] = U64(i * 2u) | (U64(50) << 32);
        GraphCurves_Clear(PLOT_PANE_POWER);
        ASSERT_EQ(GraphCurves_Add(PLOT_PANE_POWER, QStringLiteral("Channel 0"), 0, GRAPH_VALUE_INTEGER, 4,
                                  false, QStringLiteral("mA")),
                  0);
        PowerModel_AppendSamples(power.data(), POWER_SAMPLES);

        InstTrace_Init(1000000, 1000000);
        call_test::SYNTH_PROGRAM program;
        program.FunctionCount = FUNCTION_COUNT;
        std::vector<U64> trace = MainLoop(program);
        g_StopPC = trace.back();
        trace.pop_back();
        const std::vector<U64> oldestFirst = trace;
        TIMELINE_TARGET_STATE target;
        target.IsRunning = [] { return false; };
        target.CurrentPC = [] { return g_StopPC; };
        TimelineUpdate_SetTargetState(target);
        std::reverse(trace.begin(), trace.end());
        ASSERT_EQ(InstTrace_AddInsts(I64(trace.size()), trace.data(), 0, nullptr, true, false, 0, nullptr),
                  I64(trace.size()));
        {
            CTimelineWindow window;
            ASSERT_GE(CallLevels_Init(NamedCode(program), nullptr), 0);
            window.resize(1000, 600);
            window.Form().buttonShowData->setChecked(false);
            window.Form().buttonShowPower->setChecked(true);
            window.Form().buttonShowCode->setChecked(true);
            window.Form().comboBoxTimeScale->setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
            window.show();
            ASSERT_TRUE(WaitForWindowExposed(&window));
            // A new trace after a halt: the update analyses it from the start.
            TimelineUpdate_RequestCodeRebuild();
            QElapsedTimer waited;
            waited.start();
            while (CallLevels_GetPositionCount() <= I64(TRACE_LENGTH) && waited.elapsed() < 5000)
                QTest::qWait(20);
            ASSERT_EQ(CallLevels_GetPositionCount(), I64(TRACE_LENGTH) + 1) << "the update fed no trace";
            QTest::qWait(100);
            for (QWidget *legend : {static_cast<QWidget *>(window.Form().widgetPowerLegend),
                                    static_cast<QWidget *>(window.Form().widgetCodeLegend)})
                legend->hide();
            window.Repaint();
            const SCREEN_SHOT shot =
                TakeScreenShot(&window, origin == TIMELINE_ORIGIN_PROGRAM_START
                                            ? QStringLiteral("timeline-code-origin-program-start")
                                            : QStringLiteral("timeline-code-origin-cpu-halt"));

            // Where the pane puts the halt: the newest power sample under Program Start, 0 otherwise.
            const I64 newestPower =
                SampleAccess_TimeOf(PLOT_PANE_POWER, SampleAccess_Count(PLOT_PANE_POWER) - 1);
            ASSERT_GT(newestPower, 0);
            const I64 offsets[2] = {0, 0};
            const TIMELINE_ALIGNMENT a = Timeline_AlignPanes(offsets);
            EXPECT_EQ(a.End[PLOT_PANE_CODE], origin == TIMELINE_ORIGIN_PROGRAM_START ? newestPower : 0);

            CTimelinePainter &painter = *window.Form().timelinePainter;
            const PLOT_VIEW_STATE &view = *Timeline_GetViewState(PLOT_PANE_CODE);
            ASSERT_GT(view.PixelWidth, 0);
            const QList<CODE_PANE_INTERVAL> &bars = painter.VisibleIntervals();
            ASSERT_FALSE(bars.isEmpty()) << shot.SavedPath.toStdString();
            const QRect plot = painter.PlotArea();
            const int cursorColumn =
                plot.left() + int(double(view.CursorTime - view.ViewportLeft) / view.PixelWidth);
            int checked = 0;
            for (int x = plot.left() + 2; x < plot.right() - 2; x += COLUMN_STEP) {
                const double time = double(view.ViewportLeft) + double(x - plot.left()) * view.PixelWidth;
                const double ago = (double(a.End[PLOT_PANE_CODE]) - time) / double(PS_PER_INSTRUCTION);
                const I64 j = I64(oldestFirst.size()) - I64(std::ceil(ago));
                // The bar under the cursor is drawn apart from the others (highlighted).
                if (j < 0 || j >= I64(oldestFirst.size()) || std::abs(x - cursorColumn) <= 2)
                    continue;
                // The instructions of this column and its neighbours: a call or return inside it
                // puts two functions in one column.
                const double perColumn = view.PixelWidth / double(PS_PER_INSTRUCTION);
                const I64 low = std::max<I64>(0, j - I64(std::ceil(perColumn)) - 1);
                const I64 high =
                    std::min<I64>(I64(oldestFirst.size()) - 1, j + I64(std::ceil(perColumn)) + 1);
                bool found = false;
                for (const CODE_PANE_INTERVAL &bar : bars) {
                    const QRectF r = painter.IntervalRect(bar);
                    if (r.left() > x + 1 || r.right() < x - 1 || !plot.intersects(r.toAlignedRect()))
                        continue;
                    for (I64 k = low; k <= high && !found; ++k)
                        found = bar.FunctionIndex == I32(FunctionOf(oldestFirst[size_t(k)]));
                }
                EXPECT_TRUE(found) << "no bar of " << FUNCTION_NAMES[FunctionOf(oldestFirst[size_t(j)])]
                                   << " at column " << x << " " << shot.SavedPath.toStdString();
                ++checked;
            }
            // The trace spans most of the plot under Fit Width.
            EXPECT_GT(checked, plot.width() / 2 / COLUMN_STEP);
        }
        GraphCurves_Clear(PLOT_PANE_POWER);
        CallLevels_Reset();
        InstTrace_Exit();
    }
    TimelineUpdate_SetTargetState({});
    Timeline_SetInputHandlerFactory(nullptr);
}
