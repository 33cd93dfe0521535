// The timeline window itself under a real X server, wired as the program wires it: the panes'
// input handlers from the start-up factory and the periodic update on its own 5 ms timer. The
// Power pane shows a synthetic square wave from the power store, the Code pane the calls of a
// synthetic trace; after the update placed the cursor at the end a range is selected. The picture
// is saved for a person to look at; the panes are checked to carry the bars, the curve and the
// cursor.

#include "common/ScreenShot.h"

#include "gui/DockableWidget.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/PlotPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingWindow.h"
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

// Calls of three functions: main around runs of worker, worker around runs of leaf.
CALL_LEVELS_CODE ThreeFunctions()
{
    CALL_LEVELS_CODE code;
    const struct
    {
        U64 Start;
        const char *Name;
    } functions[] = {{0x1000, "main"}, {0x2000, "worker"}, {0x3000, "leaf"}};
    for (U32 i = 0; i < 3; ++i) {
        CALL_FUNCTION function;
        function.SymbolIndex = i;
        function.Start = functions[i].Start;
        function.End = functions[i].Start + 0x100;
        function.Name = QLatin1String(functions[i].Name);
        code.Functions.push_back(function);
    }
    return code;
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

    // Code: main calls worker, which calls leaf in a loop; at 1 MHz, one instruction per cycle.
    InstTrace_Init(1000000, 1000000);
    std::vector<U64> trace; // oldest first, then turned newest first
    for (size_t i = 0; trace.size() < TRACE_LENGTH; ++i) {
        const size_t phase = i % 300;
        trace.push_back(phase < 40    ? 0x1000 + 2 * (phase % 8)
                        : phase < 120 ? 0x2000 + 2 * (phase % 8)
                                      : 0x3000);
    }
    std::reverse(trace.begin(), trace.end());
    ASSERT_EQ(InstTrace_AddInsts(I64(trace.size()), trace.data(), 0, nullptr, true, false, 0, nullptr),
              I64(trace.size()));

    CTimelineWindow window;
    // The window starts the analysis over from the (absent) program; the test gives it its code.
    ASSERT_GE(CallLevels_Init(ThreeFunctions(), nullptr), 0);
    window.resize(1000, 600);
    window.Form().buttonShowData->setChecked(false);
    window.Form().buttonShowPower->setChecked(true);
    window.Form().buttonShowCode->setChecked(true);
    window.Form().comboBoxTimeScale->setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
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
    EXPECT_GT(CallLevels_GetLevelCount(), 0u);

    GraphCurves_Clear(PLOT_PANE_POWER);
    CallLevels_Reset();
    InstTrace_Exit();
    Timeline_SetInputHandlerFactory(nullptr);
}
