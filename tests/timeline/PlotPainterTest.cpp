// The base painter through the harness, drawn offscreen with grab(): time-axis ticks and labels at
// the columns the view state gives, info boxes that flip at the right edge and vanish rather than
// overlap, the axis only under the lowest pane, the texts of durations and division labels, and
// views at the extremes of the 64-bit time axis.

#include "PainterHarness.h"

#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <climits>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace plot_painter_test {

using namespace TimelineTest;

namespace {

constexpr int WIDTH = 800, HEIGHT = 300;

class PlotPainterTest : public ::testing::Test
{
protected:
    void SetUp() override { harness = ShowHarness(WIDTH, HEIGHT, true, false); }

    QImage Grab(QWidget *widget) { return GrabPixels(widget); }

    // Columns of the row whose pixels differ from `background`, within [from, to].
    static QList<int> InkColumns(const QImage &image, int row, int from, int to, QRgb background)
    {
        QList<int> columns;
        for (int x = std::max(0, from); x <= std::min(image.width() - 1, to); x++) {
            if ((image.pixel(x, row) & 0xffffff) != (background & 0xffffff))
                columns.append(x);
        }
        return columns;
    }

    std::unique_ptr<CPainterHarness> harness;
};

TEST_F(PlotPainterTest, TextsOfDurationsAndDivisions)
{
    struct DURATION_CASE
    {
        I64 Time;
        bool Fine, Grouped;
        const char16_t *Text;
    };
    // Offsets carry U+2212; the formatter writes seconds with millisecond, microsecond (and in fine
    // mode nanosecond) groups, minutes and hours once reached.
    const DURATION_CASE durations[] = {
        {-1500000000, true, true, u"\u22120.001 500 000 s"},
        {20000000, false, false, u"+0.000020 s"},
        {3723004005006000, true, true, u"+1:02:03.004 005 006 s"},
        {-61000000000000, false, true, u"\u221201:01.000 000 s"},
        {0, true, false, u"+0.000000000 s"},
    };
    for (const DURATION_CASE &c : durations)
        EXPECT_EQ(Plot_SignedDurationText(c.Time, c.Fine, c.Grouped), QString::fromUtf16(c.Text)) << c.Time;

    struct DIVISION_CASE
    {
        I64 K, DivisionTime;
        bool HasData;
        const char *Text;
    };
    // Axis labels use the hyphen-minus; the cursor's division is empty while there is data.
    const DIVISION_CASE divisions[] = {
        {2, 10000000, true, "+20 us"}, {-3, 500000000, true, "-1.5 ms"}, {0, 10000000, true, ""},
        {0, 10000000, false, "0"},     {1, 1000, true, "+1 ns"},         {-4, 250000000000, false, "-1 s"},
        {7, 3000000, true, "+21 us"},  {1, 1500, true, "+1 ns"},
    };
    for (const DIVISION_CASE &c : divisions)
        EXPECT_EQ(Plot_DivisionLabel(c.K, c.DivisionTime, c.HasData), QString::fromLatin1(c.Text)) << c.K;
}

TEST_F(PlotPainterTest, TicksAndLabelsSitAtTheComputedColumns)
{
    CGraphPainter *pane = harness->Data;
    PLOT_VIEW_STATE &view = harness->DataView;
    // 0.1 us per pixel, 10 us per division: 100 pixels per division, anchored on the cursor.
    CPainterHarness::SetTimeView(view, *pane, 0, 400, 100000.0, 10000000);
    view.DataStart = view.ViewportLeft;
    view.DataEnd = view.ViewportRight;
    view.DataWidth = view.DataEnd - view.DataStart;
    view.HoverTime = view.ViewportLeft - 1;
    const QImage image = Grab(pane);
    const QRect strip = pane->TimeAxisRect();
    ASSERT_GT(strip.height(), 4);
    const QRgb window = pane->palette().window().color().rgb();
    const QRgb axis = GUI_AdjustColor(GUI_GetTextColor(true), PLOT_SHIFT_AXIS).rgb();
    const int tickRow = strip.top() + 1;
    for (int k = -3; k <= 3; k++) {
        const int x = 400 + 100 * k;
        // The cursor's marker covers division 0's major tick.
        if (k != 0)
            EXPECT_EQ(image.pixel(x, tickRow) & 0xffffff, axis & 0xffffff) << "major tick " << k;
        EXPECT_EQ(image.pixel(x + 50, tickRow) & 0xffffff, axis & 0xffffff) << "minor tick " << k;
        EXPECT_EQ(image.pixel(x + 20, tickRow) & 0xffffff, window & 0xffffff) << "between ticks " << k;
    }
    // A label's ink is centred on its division's column; the cursor's label is empty.
    auto labelInk = [&](int x) {
        QList<int> ink;
        for (int row = strip.top() + strip.height() / 2; row < strip.bottom(); row++)
            ink += InkColumns(image, row, x - 45, x + 45, window);
        return ink;
    };
    for (int k : {-3, -1, 2, 3}) {
        const QList<int> ink = labelInk(400 + 100 * k);
        ASSERT_FALSE(ink.isEmpty()) << k;
        const double centre =
            (*std::min_element(ink.begin(), ink.end()) + *std::max_element(ink.begin(), ink.end())) / 2.0;
        EXPECT_NEAR(centre, 400 + 100 * k, 3.0)
            << Plot_DivisionLabel(k, view.DivisionTime, true).toStdString();
    }
    EXPECT_TRUE(labelInk(400).isEmpty());
    // Without data the cursor's division reads "0".
    view.DataWidth = 0;
    const QImage noData = Grab(pane);
    QList<int> ink;
    for (int row = strip.top() + strip.height() / 2; row < strip.bottom(); row++)
        ink += InkColumns(noData, row, 380, 420, window);
    EXPECT_FALSE(ink.isEmpty());
}

TEST_F(PlotPainterTest, InfoBoxesFlipAtTheRightEdgeAndNeverOverlap)
{
    CGraphPainter *pane = harness->Data;
    PLOT_VIEW_STATE &view = harness->DataView;
    auto place = [&](int cursorX) {
        CPainterHarness::SetTimeView(view, *pane, 5000000, cursorX, 100000.0, 10000000);
        view.DataStart = view.ViewportLeft;
        view.DataEnd = view.ViewportRight;
        view.DataWidth = view.DataEnd - view.DataStart;
        view.HoverTime = view.ViewportLeft - 1;
        Grab(pane);
        return Plot_DrawnInfoBoxes();
    };
    QList<QRect> boxes = place(100);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].left(), 100 + 12);
    EXPECT_EQ(boxes[0].top(), 6);
    boxes = place(WIDTH - 30);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].right(), WIDTH - 30 - 13);
    EXPECT_LE(boxes[0].right(), pane->rect().right());

    // A reference two pixels right of the cursor: its box would cover the cursor's, so it is left
    // out; a reference far away keeps its box.
    harness->AddReference(5000000 + 200000);
    boxes = place(100);
    EXPECT_EQ(boxes.size(), 1);
    harness->AddReference(5000000 + 50000000);
    boxes = place(100);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_FALSE(boxes[0].intersects(boxes[1]));
}

TEST_F(PlotPainterTest, OnlyTheLowestPaneDrawsTheAxisAndOnlyTheHighestTheBoxes)
{
    harness->ShowPanes(true, true);
    QApplication::processEvents();
    for (PLOT_VIEW_STATE *view : {&harness->DataView, &harness->CodeView}) {
        CPainterHarness::SetTimeView(*view, *harness->Data, 0, 300, 100000.0, 10000000);
        view->DataStart = view->ViewportLeft;
        view->DataEnd = view->ViewportRight;
        view->DataWidth = view->DataEnd - view->DataStart;
        view->HoverTime = view->ViewportLeft - 1;
    }
    EXPECT_EQ(harness->Data->TimeAxisRect().height(), 0);
    EXPECT_GT(harness->Code->TimeAxisRect().height(), 0);
    const QRgb window = harness->Data->palette().window().color().rgb() & 0xffffff;
    const QImage data = Grab(harness->Data);
    EXPECT_EQ(Plot_DrawnInfoBoxes().size(), 1);
    const QImage code = Grab(harness->Code);
    EXPECT_TRUE(Plot_DrawnInfoBoxes().isEmpty());
    const QRect strip = harness->Code->TimeAxisRect();
    EXPECT_EQ(code.pixel(150, strip.top() + strip.height() - 3) & 0xffffff, window);
    for (int row = data.height() - 8; row < data.height(); row++)
        EXPECT_NE(data.pixel(150, row) & 0xffffff, window) << row;
    // The cursor marker of the upper pane has no bottom arrow head; the lower one's has no top head.
    const QRgb cursor = PLOT_COLOR_CURSOR & 0xffffff;
    EXPECT_EQ(data.pixel(300 + 2, 1) & 0xffffff, cursor);
    EXPECT_NE(data.pixel(300 + 2, data.height() - 3) & 0xffffff, cursor);
    EXPECT_NE(code.pixel(300 + 2, 1) & 0xffffff, cursor);
    EXPECT_EQ(code.pixel(300 + 2, strip.top() + 7) & 0xffffff, cursor);
}

TEST_F(PlotPainterTest, ExtremeViewsStayWithinPixelRangeAndFinish)
{
    CGraphPainter *pane = harness->Data;
    PLOT_VIEW_STATE &view = harness->DataView;
    // A picosecond per division over the whole 64-bit axis: the paint walks only what can land on
    // the widget, and far-off times map to clamped columns.
    view.CursorTime = 0;
    view.CursorX = 400;
    view.PixelWidth = 1e-3;
    view.DivisionTime = 1;
    view.ViewportLeft = INT64_MIN / 2;
    view.ViewportWidth = INT64_MAX;
    view.ViewportRight = view.ViewportLeft + view.ViewportWidth;
    view.DataWidth = 1;
    const QImage image = Grab(pane);
    EXPECT_FALSE(image.isNull());
    const QPointF far = pane->ValueToPixel(INT64_MAX, 0);
    EXPECT_EQ(Plot_PixelIndex(far.x()), 10000000);
    EXPECT_EQ(Plot_PixelIndex(-far.x()), -10000000);
    I64 time = 0;
    pane->PixelToValue(1e30, 0, &time, nullptr);
    EXPECT_EQ(time, INT64_MAX);
}

} // namespace

} // namespace plot_painter_test
