// The timeline's panes under a real X server: a Data pane with two curves above a Code pane with
// nested calls, a handler and task switches, on one time axis, with the cursor and a time
// reference shown. The picture is saved for a person to look at; the panes are checked to carry
// the curves' colours, the bars and the markers.

#include "../PainterHarness.h"
#include "../RecordedCallLevels.h"

#include "common/ScreenShot.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>

using namespace TimelineTest;

namespace {

// Both panes on one time axis: `left` at the plot's left edge, `pixelWidth` per column, the cursor
// at a time, the data from `start` to the halt; the Code pane `rowPixels` per level and the Data
// pane from -60 in steps of 20.
void ShowOneAxis(CPainterHarness &harness, I64 start, I64 left, double pixelWidth, I64 cursorTime,
                 I64 divisionTime, double rowPixels)
{
    const int plotLeft = harness.Code->PlotArea().left();
    const int cursorX = int(std::trunc(double(cursorTime - left) / pixelWidth + plotLeft));
    for (PLOT_VIEW_STATE *view : {&harness.DataView, &harness.CodeView}) {
        CPainterHarness::SetTimeView(*view, *harness.Code, cursorTime, cursorX, pixelWidth, divisionTime);
        view->DataStart = start;
        view->DataEnd = 0;
        view->DataWidth = -start;
        view->HoverTime = view->ViewportLeft - 1;
    }
    CPainterHarness::SetValueView(harness.CodeView, *harness.Code, 0.0, 1.0 / rowPixels);
    CPainterHarness::SetValueView(harness.DataView, *harness.Data, -60.0, 0.5);
    harness.DataView.YDivisionValue = 20;
    harness.DataView.YDivisionPixels = 40;
}

TEST(PaneHarnessXvfb, DataAndCodePanesOnOneAxis)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    constexpr U64 N = 4000;
    CPainterHarness harness;
    harness.resize(1000, 560);
    harness.ShowPanes(true, true);

    // The Code pane: main at level 0, a worker loop calling leaf, a SysTick handler one level
    // deeper, unknown code, and three task segments.
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "main");
    code.AddFunction(0x200, false, "worker_loop");
    code.AddFunction(0x300, false, "leaf");
    code.AddFunction(0x400, true, "SysTick_Handler");
    code.AddInterval(0, 0, 0, I64(N));
    for (I64 p = 200; p + 400 <= I64(N); p += 700) {
        code.AddInterval(1, 1, p, p + 400);
        code.AddInterval(2, 2, p + 50, p + 150);
        code.AddInterval(-1, 2, p + 220, p + 260);
    }
    code.AddInterval(3, 3, 2370, 2430);
    code.SetGroupStarts({0, 1500, 3100});

    // The Data pane: a sine and a square wave sampled every 4 ns over the same span.
    CHarnessSamples samples(PLOT_PANE_DATA);
    for (int i = 0; i < 1000; i++)
        samples.Add(I64(i) * 4000, {50.0 * std::sin(i / 40.0), (i / 125) % 2 ? 30.0 : -30.0});
    harness.Data->AddGraph("wave", 0, GRAPH_VALUE_DOUBLE, 8, true, "");
    harness.Data->AddGraph("square", 0, GRAPH_VALUE_DOUBLE, 8, true, "");

    harness.show();
    QApplication::processEvents();
    const I64 start = CHarnessCode::TimeOfPosition(N, 0);
    const double pixelWidth = double(-start) / double(harness.Code->PlotArea().width());
    ShowOneAxis(harness, start, start, pixelWidth, CHarnessCode::TimeOfPosition(N, 2400), 500000, 40);
    harness.AddReference(CHarnessCode::TimeOfPosition(N, 900));
    harness.update();

    const SCREEN_SHOT shot = TakeScreenShot(&harness, QStringLiteral("timeline_panes"));
    ASSERT_FALSE(shot.Picture.isNull());
    const QImage dataImage = GrabPixels(harness.Data);
    const QImage codeImage = GrabPixels(harness.Code);
    EXPECT_GT(CountPixels(dataImage, harness.Data->GraphColor(0).rgb()), 300);
    EXPECT_GT(CountPixels(dataImage, harness.Data->GraphColor(1).rgb()), 300);
    EXPECT_GT(CountPixels(codeImage, 0xffffd779), 100); // the handler's bar
    EXPECT_GT(CountPixels(codeImage, PLOT_COLOR_CURSOR), 50);
    EXPECT_GT(CountPixels(dataImage, PLOT_COLOR_OFFSET), 50); // the reference marker
    EXPECT_EQ(harness.Code->TaskSwitchMarks().size(), 2);
}

// The same panes with the Code pane fed by the call-level analysis of the recorded cm3_trace.elf
// run, zoomed on a few thousand instructions around a task switch.
TEST(PaneHarnessXvfb, RecordedTraceUnderTwoCurves)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    constexpr U64 LENGTH = 250000;
    constexpr I64 WINDOW = 6000; // a switch pair (16 instructions apart) within one mark
    CPainterHarness harness;
    harness.resize(1000, 560);
    harness.ShowPanes(true, true);
    CHarnessCode store;
    CRecordedCallLevels recorded;
    recorded.Load(LENGTH, 200000);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_GT(recorded.Switches.size(), 2u);
    const U64 n = recorded.Count;
    store.SetPositions(n);
    const I64 middle = recorded.Switches[1];

    CHarnessSamples samples(PLOT_PANE_DATA);
    for (I64 p = middle - WINDOW; p < middle + WINDOW; p += 4) {
        const double x = double(p - middle) / 160.0;
        // Sample times count from the start of the data, as the sample stores keep them.
        samples.Add(CHarnessCode::TimeOfPosition(n, p) - CHarnessCode::TimeOfPosition(n, 0),
                    {50.0 * std::sin(x), (p / 500) % 2 ? 30.0 : -30.0});
    }
    harness.Data->AddGraph("wave", 0, GRAPH_VALUE_DOUBLE, 8, true, "");
    harness.Data->AddGraph("square", 0, GRAPH_VALUE_DOUBLE, 8, true, "");

    harness.show();
    QApplication::processEvents();
    const double pixelWidth =
        double(WINDOW * CHarnessCode::PS_PER_INST) / double(harness.Code->PlotArea().width());
    ShowOneAxis(harness, CHarnessCode::TimeOfPosition(n, 0),
                CHarnessCode::TimeOfPosition(n, middle - WINDOW / 2), pixelWidth,
                CHarnessCode::TimeOfPosition(n, middle + WINDOW / 4), 1000000, 24);
    harness.AddReference(CHarnessCode::TimeOfPosition(n, middle - WINDOW / 4));
    harness.update();

    const SCREEN_SHOT shot = TakeScreenShot(&harness, QStringLiteral("timeline_recorded_trace"));
    ASSERT_FALSE(shot.Picture.isNull());
    EXPECT_FALSE(harness.Code->VisibleIntervals().isEmpty());
    EXPECT_GE(harness.Code->TaskSwitchMarks().size(), 1);
}

} // namespace
