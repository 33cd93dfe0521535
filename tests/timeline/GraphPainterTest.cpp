// The graph painter through the harness, offscreen: a lone sample as a 100,000 ps line, a constant
// curve as one line, dense samples as min-max bars per column, the value grid, and label spreading.

#include "PainterHarness.h"

#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>

using namespace TimelineTest;

namespace {

constexpr int WIDTH = 800, HEIGHT = 300;

class GraphPainterTest : public ::testing::Test
{
protected:
    void SetUp() override { harness = ShowHarness(WIDTH, HEIGHT, true, false); }
    QImage Grab() { return GrabPixels(harness->Data); }
    bool IsCurve(const QImage &image, int x, int y, int curve)
    {
        return (image.pixel(x, y) & 0xffffff) == (harness->Data->GraphColor(curve).rgb() & 0xffffff);
    }
    // A view where time 0 (relative and on the axis) sits at column 200, 1 ns per pixel, values 0
    // at the plot's bottom and 0.1 per pixel.
    void StandardView()
    {
        PLOT_VIEW_STATE &view = harness->DataView;
        CPainterHarness::SetTimeView(view, *harness->Data, 0, 200, 1000.0, 100000);
        CPainterHarness::SetValueView(view, *harness->Data, 0.0, 0.1);
        view.HoverTime = view.ViewportLeft - 1;
    }

    std::unique_ptr<CPainterHarness> harness;
};

TEST_F(GraphPainterTest, OneSampleDrawsAHundredThousandPicosecondLine)
{
    CHarnessSamples samples(PLOT_PANE_DATA);
    samples.Add(0, {5.0});
    ASSERT_EQ(harness->Data->AddGraph("x", 0, GRAPH_VALUE_DOUBLE, 8, true, ""), 0);
    StandardView();
    const QImage image = Grab();
    const int row = int(std::floor(harness->Data->ValueToPixel(0, 5.0).y()));
    // 100,000 ps at 1,000 ps per pixel: columns 200 to 300.
    for (int x = 201; x < 300; x++)
        EXPECT_TRUE(IsCurve(image, x, row, 0)) << x;
    for (int x = 303; x < 320; x++)
        EXPECT_FALSE(IsCurve(image, x, row, 0)) << x;
    EXPECT_FALSE(IsCurve(image, 190, row, 0));
}

TEST_F(GraphPainterTest, ConstantCurveIsOneLineAndDenseSamplesDrawMinMaxBars)
{
    CHarnessSamples samples(PLOT_PANE_DATA);
    // Channel 0 constant; channel 1 alternates 2 and 8 every 100 ps (10 samples per pixel).
    for (int i = 0; i < 5000; i++)
        samples.Add(I64(i) * 100, {12.0, i % 2 ? 8.0 : 2.0});
    harness->Data->AddGraph("flat", 0, GRAPH_VALUE_DOUBLE, 8, true, "");
    harness->Data->AddGraph("dense", 0, GRAPH_VALUE_DOUBLE, 8, true, "");
    StandardView();
    harness->DataView.DataEnd = 499900;
    harness->DataView.DataWidth = 499900;
    const QImage image = Grab();
    const int flatRow = int(std::floor(harness->Data->ValueToPixel(0, 12.0).y()));
    for (int x = 202; x < 690; x += 7)
        EXPECT_TRUE(IsCurve(image, x, flatRow, 0)) << x;
    // Every column of the dense curve spans 2 to 8: a vertical bar through value 5.
    const int midRow = int(std::floor(harness->Data->ValueToPixel(0, 5.0).y()));
    int bars = 0;
    for (int x = 205; x < 690; x++)
        bars += IsCurve(image, x, midRow, 1);
    EXPECT_GT(bars, 400);
}

TEST_F(GraphPainterTest, ValueGridAndLabels)
{
    CHarnessSamples samples(PLOT_PANE_DATA);
    samples.Add(0, {-2.0});
    samples.Add(1000000, {10.0});
    harness->Data->AddGraph("x", 0, GRAPH_VALUE_DOUBLE, 8, true, "V");
    StandardView();
    PLOT_VIEW_STATE &view = harness->DataView;
    CPainterHarness::SetValueView(view, *harness->Data, -5.0, 0.1);
    view.YDivisionValue = 2.5;
    view.YDivisionPixels = 25;
    view.DataWidth = 1000000;
    const QImage image = Grab();
    const QList<double> &values = CGraphPainter::GridValues();
    const QList<I64> &rows = CGraphPainter::GridRows();
    ASSERT_GE(values.size(), 5);
    for (int i = 0; i < values.size(); i++) {
        // Each grid line lies where its value maps.
        EXPECT_NEAR(double(rows[i]), harness->Data->ValueToPixel(0, values[i]).y(), 1.0) << values[i];
    }
    EXPECT_EQ(harness->Data->YLabelText(2500.0), QString("2.50k V"));
    EXPECT_EQ(harness->Data->YLabelText(5000.0), QString("5k V"));
    view.YDivisionValue = 0.25;
    EXPECT_EQ(harness->Data->YLabelText(1e-17), QString("0 V"));
    EXPECT_EQ(harness->Data->YLabelText(0.123456), QString("0.1235 V"));
    // The zero line lies inside the value range.
    const int zeroRow =
        int(std::trunc(view.ViewportBottom / view.PixelHeight + harness->Data->PlotArea().bottom() + 1));
    EXPECT_EQ(image.pixel(650, zeroRow) & 0xffffff, 0x8080b0u);
}

TEST_F(GraphPainterTest, SpreadLabelsKeepsBoxesApartInsideTheColumn)
{
    QList<GRAPH_LABEL_BOX> boxes;
    for (int i = 0; i < 5; i++)
        boxes.append({QRect(10, 100 + i * 3, 60, 20), i});
    const QList<GRAPH_LABEL_BOX> spread = Graph_SpreadLabels(boxes, 0, 300, 10);
    ASSERT_EQ(spread.size(), 5);
    QList<QRect> sorted;
    for (const GRAPH_LABEL_BOX &box : spread) {
        EXPECT_GE(box.Rect.top(), 0);
        EXPECT_LE(box.Rect.bottom(), 300);
        sorted.append(box.Rect);
    }
    std::sort(sorted.begin(), sorted.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    for (int i = 1; i < sorted.size(); i++)
        EXPECT_GE(sorted[i].top() - sorted[i - 1].bottom(), 10) << i;
}

} // namespace
