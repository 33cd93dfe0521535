// The graph painter through the harness, offscreen: a lone sample as a 100,000 ps line, a constant
// curve as one line, dense samples as min-max bars per column, the value grid, and label spreading.

#include "PainterHarness.h"

#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

#include <cmath>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace graph_painter_test {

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

TEST_F(GraphPainterTest, PointsAtTheSamplesWhenDrawingPoints)
{
    CHarnessSamples samples(PLOT_PANE_DATA);
    // One sample every 50 pixels, values stepping 5, 10, 15.
    for (int i = 0; i < 9; i++)
        samples.Add(I64(i) * 50000, {5.0 * (1 + i % 3)});
    harness->Data->AddGraph("x", 0, GRAPH_VALUE_DOUBLE, 8, true, "");
    StandardView();
    harness->DataView.DataEnd = 400000;
    harness->DataView.DataWidth = 400000;
    harness->DataView.DrawPoints = 1;
    const QImage image = Grab();
    for (int i = 0; i < 9; i++) {
        const QPointF at = harness->Data->ValueToPixel(I64(i) * 50000, 5.0 * (1 + i % 3));
        EXPECT_TRUE(IsCurve(image, int(at.x()) + 1, int(at.y()), 0)) << i; // beside the cursor line at 0
        if (i == 0)
            continue;
        // No line between the points.
        const QPointF between = harness->Data->ValueToPixel(I64(i) * 50000 - 25000, 5.0 * (1 + i % 3));
        EXPECT_FALSE(IsCurve(image, int(between.x()), int(between.y()), 0)) << i;
    }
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

TEST_F(GraphPainterTest, HoverLabelsAlternateSidesAndFlipAtTheEdge)
{
    CHarnessSamples samples(PLOT_PANE_DATA);
    for (int i = 0; i < 600; i++)
        samples.Add(I64(i) * 1000, {5.0, 20.0});
    harness->Data->AddGraph("a", 0, GRAPH_VALUE_DOUBLE, 8, true, "mV");
    harness->Data->AddGraph("b", 0, GRAPH_VALUE_DOUBLE, 8, true, "mV");
    StandardView();
    PLOT_VIEW_STATE &view = harness->DataView;
    view.DataEnd = 599000;
    view.DataWidth = 599000;
    // The mouse over the pane: the hover line, its info box and one label per curve.
    auto hoverAt = [&](int x) {
        QCursor::setPos(harness->Data->mapToGlobal(QPoint(x, 100)));
        view.HoverX = x;
        harness->Data->PixelToValue(x, 100, &view.HoverTime, nullptr);
        Grab();
    };
    hoverAt(400);
    ASSERT_TRUE(harness->Data->IsHoverActive());
    const TIMELINE_GRAPH &a = GraphCurves_Get(PLOT_PANE_DATA, 0), &b = GraphCurves_Get(PLOT_PANE_DATA, 1);
    ASSERT_EQ(a.LabelLines.size(), 1);
    EXPECT_EQ(a.LabelLines[0], QString("5 mV"));
    EXPECT_EQ(b.LabelLines[0], QString("20 mV"));
    EXPECT_EQ(a.LabelRect.left(), 400 + 12);
    EXPECT_EQ(b.LabelRect.right(), 400 - 13);
    EXPECT_EQ(Plot_DrawnInfoBoxes().size(), 2); // the hover's and the cursor's
    // Near the right edge the first label flips to the left; the second, due on the right, cannot
    // go there either and flips too.
    hoverAt(harness->Data->PlotArea().right() - 5);
    EXPECT_LT(a.LabelRect.right(), view.HoverX);
    EXPECT_LT(b.LabelRect.right(), view.HoverX);
    EXPECT_FALSE(a.LabelRect.intersects(b.LabelRect));
    // Off the data: no labels.
    view.HoverTime = view.DataEnd + 10000000;
    Grab();
    EXPECT_TRUE(a.LabelLines.isEmpty());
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

} // namespace graph_painter_test
