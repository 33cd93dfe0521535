// The timeline window under a real X server with two Data curves made from a two-expression
// data-sampling set-up and samples the test stores: the picture is saved for a person to look at,
// the pane carries both curves' colours and the legend lists both expressions with their colours.

#include "../PainterHarness.h"

#include "timeline/sampling/DataSampleStore.h"
#include "timeline/window/TimelineGraphs.h"
#include "timeline/window/TimelineWindow.h"

#include "common/ScreenShot.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>

#include <cmath>

using namespace TimelineTest;

TEST(TimelineGraphsXvfb, TwoDataCurvesWithTheirLegend)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DATA_SAMPLING_SETUP setup;
    setup.Expressions = {CExpression(QStringLiteral("g_counter")),
                         CExpression(QStringLiteral("g_sensor.gain"))};
    DataSampling_SetSetup(&setup);

    // 1000 samples 1 ms apart: a saw tooth counter and a slowly swinging gain.
    constexpr int SAMPLES = 1000;
    constexpr I64 PERIOD_PS = 1000000000;
    CHarnessSamples samples(PLOT_PANE_DATA);
    for (int i = 0; i < SAMPLES; i++)
        samples.Add(I64(i) * PERIOD_PS, {double(i % 250) / 5.0, 25.0 + 20.0 * std::sin(i / 80.0)});

    {
        CTimelineWindow window(nullptr);
        window.resize(1000, 500);
        const TIMELINE_FORM &f = window.Form();
        f.buttonShowPower->setChecked(false);
        f.buttonShowCode->setChecked(false);
        Timeline_RebuildDataGraphs(&window);
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        QApplication::processEvents();

        // The whole second on the plot, values 0 .. 60.
        PLOT_VIEW_STATE &view = *Timeline_GetViewState(PLOT_PANE_DATA);
        CGraphPainter &painter = *f.graphPainterData;
        const double pixelWidth = double(SAMPLES * PERIOD_PS) / double(painter.PlotArea().width());
        const I64 cursor = 600 * PERIOD_PS;
        CPainterHarness::SetTimeView(view, painter, cursor,
                                     painter.PlotArea().left() + int(double(cursor) / pixelWidth), pixelWidth,
                                     100 * PERIOD_PS);
        view.DataStart = 0;
        view.DataEnd = SAMPLES * PERIOD_PS;
        view.DataWidth = view.DataEnd;
        view.HoverTime = view.ViewportLeft - 1;
        CPainterHarness::SetValueView(view, painter, -5.0, 65.0 / painter.PlotArea().height());
        view.YDivisionValue = 10;
        view.YDivisionPixels = int(10 / view.PixelHeight);
        painter.SetViewState(&view);
        window.Repaint();

        const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("timeline_two_data_graphs"));
        ASSERT_FALSE(shot.Picture.isNull());
        const QImage image = GrabPixels(&painter);
        for (int curve = 0; curve < 2; ++curve)
            EXPECT_GT(CountPixels(image, painter.GraphColor(curve).rgb()), 300) << curve;
        for (int row = 0; row < 2; ++row) {
            const auto *label =
                qobject_cast<QLabel *>(f.layoutDataGraphNames->itemAtPosition(row, 1)->widget());
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->isVisible());
            EXPECT_EQ(label->text(), setup.Expressions[row].GetText());
        }
    }
    DataSampling_SetSetup(nullptr);
    GraphCurves_Clear(PLOT_PANE_DATA);
}
