// The pane layout of the plot input handler: the view state that follows from the time-scale
// entry, the plot width and the data, and the zoom anchored at the mouse.

#include "InputHarness.h"

#include "foundation/AxisSteps.h"
#include "gui/Fonts.h"

#include <QFontMetrics>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace plot_layout_test {

namespace {

using namespace TimelineTest;

constexpr int PANE_WIDTH = 700;
constexpr int PANE_HEIGHT = 160;
constexpr int FIT_MARGIN = 10;

// One time division: 18 widths of "0" in the default font, measured here with Qt's metrics.
double DivisionWidth()
{
    return 18.0 * QFontMetrics(GUI_GetFont(0)).horizontalAdvance(QLatin1Char('0'));
}

class PlotLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { harness = ShowInputHarness(PANE_WIDTH, PANE_HEIGHT); }
    void TearDown() override { harness.reset(); }

    // Gives the Data pane a plot area `plotWidth` pixels wide.
    void SetPlotWidth(int plotWidth)
    {
        const int left = harness->Data->PlotArea().left();
        harness->Data->setFixedWidth(plotWidth + left);
        QApplication::processEvents();
        ASSERT_EQ(harness->Data->PlotArea().width(), plotWidth);
    }

    std::unique_ptr<CInputHarness> harness;
};

struct LAYOUT_CASE
{
    const char *Name;
    int ScaleIndex;
    int PlotWidth;
    I64 Start, End;
    double Bottom, Top;
    int SliderValue; // continuous zoom only
};

// The fixed scales of the table at a few places: 1 ns at 0, 10 us at 12, 10 s at 30, 100 s at 31.
constexpr I64 SCALE_OF_INDEX[] = {1000,   2000,   5000,    10000,   20000,   50000,   100000,
                                  200000, 500000, 1000000, 2000000, 5000000, 10000000};

TEST_F(PlotLayoutTest, RelayoutTable)
{
    const LAYOUT_CASE cases[] = {
        {"fixed 1 ns", 0, 500, 0, 1000000, 0, 100, 0},
        {"fixed 10 us", 12, 500, -5000000000, 1000000000, -3.5, 2.25, 0},
        {"fixed 10 s", 30, 400, 0, 100000000000000, 0, 1e6, 0},
        {"fixed 100 s", 31, 400, 0, 100000000000000, 0, 1, 0},
        {"fixed 500 s", 33, 400, 0, 100000000000000, 0, 1, 0},
        {"fit width", 34, 510, 1000, 5001000, 0, 10, 0},
        {"fit width, single instant", 34, 510, 7000, 7000, 0, 10, 0},
        {"fit width, 10-pixel plot", 34, 10, 0, 12345, 0, 10, 0},
        {"continuous, slider middle", 35, 600, 0, 1000000000, 0, 10, 0},
        {"continuous, slider low end", 35, 600, 0, 1000000000, 0, 10, -2147483647},
    };
    const double dw = DivisionWidth();
    for (const LAYOUT_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        SetPlotWidth(c.PlotWidth);
        harness->Extents[PLOT_PANE_DATA] = {c.Start, c.End, c.Bottom, c.Top, 0};
        {
            const QSignalBlocker blockCombo(harness->TimeScale);
            const QSignalBlocker blockSlider(harness->Slider);
            harness->TimeScale->setCurrentIndex(c.ScaleIndex);
            harness->Slider->setValue(c.SliderValue);
        }
        // A cursor column known before the layout: left alone when the pixel width is 0.
        PLOT_VIEW_STATE &v = harness->Views[PLOT_PANE_DATA];
        v.CursorX = 4321;
        v.CursorTime = c.Start;
        harness->Relayout();
        ASSERT_TRUE(Plot_SetCurrent(PLOT_PANE_DATA));

        const I64 dataWidth = c.End - c.Start;
        double pw = 0;
        I64 divisionTime = 0;
        if (c.ScaleIndex <= 33) {
            const I64 scale = c.ScaleIndex < 13    ? SCALE_OF_INDEX[c.ScaleIndex]
                              : c.ScaleIndex == 30 ? 10000000000000
                              : c.ScaleIndex == 31 ? 100000000000000
                                                   : 500000000000000;
            pw = double(scale) / dw;
            divisionTime = scale;
        } else if (c.ScaleIndex == 34) {
            const int divisor = c.PlotWidth - FIT_MARGIN;
            pw = divisor == 0 ? 1.0 : double(dataWidth / divisor);
            divisionTime = I64(Util::GetNiceAxisStep(2 * dw * pw, false));
        } else {
            const double fraction = (double(c.SliderValue) + 2147483647.0) / (2.0 * 2147483647.0);
            pw = std::pow(10.0, 3 + 12.556 * fraction) / dw;
            divisionTime = I64(Util::GetNiceAxisStep(2 * dw * pw, false));
        }
        EXPECT_DOUBLE_EQ(v.PixelWidth, pw);
        EXPECT_EQ(v.DataWidth, dataWidth);
        const I64 viewportWidth = I64(c.PlotWidth * pw);
        EXPECT_EQ(v.ViewportWidth, viewportWidth);
        EXPECT_EQ(v.ScrollMin, dataWidth != 0 ? c.Start - viewportWidth : c.End);
        EXPECT_EQ(v.ScrollMax, c.End);
        EXPECT_EQ(v.ScrollAreaWidth, v.ScrollMax - v.ScrollMin);
        if (v.ScrollAreaWidth >= 1)
            EXPECT_DOUBLE_EQ(v.ScrollUnitsPerTime,
                             double(std::numeric_limits<I64>::max()) / double(v.ScrollAreaWidth));
        EXPECT_EQ(v.DivisionTime, divisionTime);
        EXPECT_EQ(v.ViewportRight, v.ViewportLeft + v.ViewportWidth);
        EXPECT_GE(v.ViewportLeft, v.ScrollMin);
        EXPECT_LE(v.ViewportLeft, v.ScrollMax);

        const int plotHeight = harness->Data->PlotArea().height();
        const double pixelHeight = Util::GetNiceAxisStep((c.Top - c.Bottom) / plotHeight * 75, true) / 75;
        EXPECT_DOUBLE_EQ(v.PixelHeight, pixelHeight);
        EXPECT_DOUBLE_EQ(v.YDivisionValue, Util::GetNiceAxisStep(pixelHeight * 75, false));
        EXPECT_DOUBLE_EQ(v.YDivisionPixels, 75.0);
        EXPECT_DOUBLE_EQ(v.ViewportHeight, plotHeight * pixelHeight);
        if (pw == 0) {
            EXPECT_EQ(v.CursorX, 4321);
        } else {
            EXPECT_EQ(v.CursorX,
                      int(double(v.CursorTime - v.ViewportLeft) / pw) + harness->Data->PlotArea().left());
        }
    }
}

TEST_F(PlotLayoutTest, VerticalBarHidesAndResetsWhenTheDataFit)
{
    harness->Extents[PLOT_PANE_DATA] = {0, 1000000, 0, 100, 0};
    harness->TimeScale->setCurrentIndex(12);
    PLOT_VIEW_STATE &v = harness->Views[PLOT_PANE_DATA];
    v.ManualYScale = 1;
    v.PixelHeight = 0.1; // ten times finer than the data need: the bar scrolls
    harness->Relayout();
    CLongRangeScrollBar *bar = harness->YBars[PLOT_PANE_DATA];
    EXPECT_GT(v.YScrollHeight, 0);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(Plot_SetCurrent(PLOT_PANE_DATA));
    Plot_ScrollTo(double(v.ViewportLeft), 50);
    harness->Relayout();
    EXPECT_GT(bar->Value64(), 0u);
    EXPECT_NEAR(v.ViewportBottom, 50, 1e-6);

    v.ManualYScale = 0; // automatic again: all values fit
    harness->Relayout();
    EXPECT_EQ(v.YScrollHeight, 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->Value64(), 0u);
}

// A Ctrl+wheel notch over the focused Data pane zooms one entry in and keeps the time under the
// mouse on its column.
TEST_F(PlotLayoutTest, CtrlWheelZoomKeepsTheTimeUnderTheMouse)
{
    qApp->installEventFilter(CInput::GetInstance());
    for (int pane = 0; pane < PLOT_PANE_COUNT; pane++)
        harness->Extents[pane] = {0, 1000000000, 0, 10, 0};
    harness->TimeScale->setCurrentIndex(14); // 50 us per division
    harness->Relayout();
    harness->activateWindow();
    harness->Data->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), harness->Data);

    // Somewhere inside the data, then the mouse on a column right of the middle.
    ASSERT_TRUE(Plot_SetCurrent(PLOT_PANE_DATA));
    Plot_ScrollTo(400000000.0, 0);
    harness->Relayout();
    const QRect area = harness->Data->PlotArea();
    const QPoint at(area.left() + 3 * area.width() / 4, area.center().y());
    QCursor::setPos(harness->Global(PLOT_PANE_DATA, at));
    QApplication::processEvents();
    harness->Relayout();
    const PLOT_VIEW_STATE &v = harness->Views[PLOT_PANE_DATA];
    const I64 underMouse = v.HoverTime;
    ASSERT_NEAR(harness->ColumnOf(PLOT_PANE_DATA, underMouse), at.x(), 1.0);

    for (int notch : {120, 120, -120}) {
        const int before = harness->TimeScale->currentIndex();
        QWheelEvent wheel(QPointF(at), QPointF(harness->Global(PLOT_PANE_DATA, at)), QPoint(),
                          QPoint(0, notch), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        // Qt passes only spontaneous wheel events on to the parent: send it to the window.
        QApplication::sendEvent(harness.get(), &wheel);
        QApplication::processEvents();
        EXPECT_EQ(harness->TimeScale->currentIndex(), before + (notch > 0 ? -1 : 1));
        EXPECT_NEAR(harness->ColumnOf(PLOT_PANE_DATA, underMouse), at.x(), 1.0) << "notch " << notch;
    }
    qApp->removeEventFilter(CInput::GetInstance());
}

} // namespace

} // namespace plot_layout_test
