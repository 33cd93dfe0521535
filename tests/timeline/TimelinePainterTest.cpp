// The Code pane through the harness, offscreen: at most one bar per pixel column and level however
// many calls a column holds, task-switch marks at the columns of the segment starts with labels
// left out where marks are closer than a label, no name in bars under 8 pixels, "<unknown>" for
// unknown code, and the level count of a time range.

#include "PainterHarness.h"
#include "RecordedCallLevels.h"

#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <map>
#include <set>

using namespace TimelineTest;

namespace {

constexpr int WIDTH = 800, HEIGHT = 260;

class TimelinePainterTest : public ::testing::Test
{
protected:
    void SetUp() override { harness = ShowHarness(WIDTH, HEIGHT, false, true); }
    QImage Grab() { return GrabPixels(harness->Code); }
    // The whole analysed trace across the plot, `rowPixels` per level.
    void WholeTraceView(U64 n, double rowPixels)
    {
        PLOT_VIEW_STATE &view = harness->CodeView;
        const QRect area = harness->Code->PlotArea();
        const I64 start = CHarnessCode::TimeOfPosition(n, 0);
        const double pixelWidth = double(-start) / double(area.width());
        CPainterHarness::SetTimeView(view, *harness->Code, start, area.left(), pixelWidth,
                                     I64(pixelWidth * 100));
        CPainterHarness::SetValueView(view, *harness->Code, 0.0, 1.0 / rowPixels);
        view.DataStart = start;
        view.DataEnd = 0;
        view.DataWidth = -start;
        view.CursorTime = view.ViewportLeft - 1; // no cursor marker or box
        view.HoverTime = view.ViewportLeft - 1;
    }
    // The column of a position's start, as the view maps times (independent of the painter).
    double ColumnOf(U64 n, I64 pos) const
    {
        const PLOT_VIEW_STATE &view = harness->CodeView;
        return double(CHarnessCode::TimeOfPosition(n, pos) - view.ViewportLeft) / view.PixelWidth +
               harness->Code->PlotArea().left();
    }

    // Task-switch marks at the columns of the switch positions (oldest first), marks closer than a
    // few columns merged; labels only on marks whose neighbours lie farther than `labelWidth`.
    void ExpectMarksAt(U64 n, const std::vector<I64> &switches, int labelWidth)
    {
        constexpr int MARK_MERGE_COLUMNS = 3;
        std::vector<int> expected;
        for (I64 s : switches) {
            const int x = int(std::ceil(ColumnOf(n, s)));
            if (expected.empty() || x - expected.back() > MARK_MERGE_COLUMNS)
                expected.push_back(x);
        }
        const QList<int> &marks = harness->Code->TaskSwitchMarks();
        ASSERT_EQ(marks.size(), int(expected.size()));
        for (size_t i = 0; i < expected.size(); i++)
            EXPECT_NEAR(marks[int(i)], expected[i], 1.0) << i;
        const QList<QRect> &labels = harness->Code->TaskSwitchLabels();
        QList<int> labelled;
        for (int i = 0; i < marks.size(); i++) {
            const bool roomLeft = i == 0 || marks[i] - marks[i - 1] > labelWidth;
            const bool roomRight = i + 1 == marks.size() || marks[i + 1] - marks[i] > labelWidth;
            if (roomLeft && roomRight)
                labelled.append(marks[i]);
        }
        ASSERT_EQ(labels.size(), labelled.size());
        for (int i = 0; i < labels.size(); i++)
            EXPECT_NEAR(labels[i].center().x(), labelled[i], 1.0) << i;
    }
    std::unique_ptr<CPainterHarness> harness;
};

TEST_F(TimelinePainterTest, AtMostOneBarPerColumnAndLevel)
{
    constexpr U64 N = 200000;
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "even");
    code.AddFunction(0x200, false, "odd");
    // Level 0: one call per instruction (250 per pixel column); level 1: one call per 50.
    for (I64 p = 0; p < I64(N); p++)
        code.AddInterval(I32(p % 2), 0, p, p + 1);
    for (I64 p = 0; p + 50 <= I64(N); p += 50)
        code.AddInterval(I32((p / 50) % 2), 1, p, p + 50);
    WholeTraceView(N, 20);
    Grab();
    const QList<CODE_PANE_INTERVAL> &visible = harness->Code->VisibleIntervals();
    ASSERT_FALSE(visible.isEmpty());
    std::set<int> columns[2];
    int perLevel[2] = {0, 0};
    for (const CODE_PANE_INTERVAL &interval : visible) {
        ASSERT_TRUE(interval.Level == 0 || interval.Level == 1);
        perLevel[interval.Level]++;
        // Every interval is narrower than a pixel here: the column that holds it.
        const int column = int(std::floor(ColumnOf(N, interval.Start.Value)));
        EXPECT_TRUE(columns[interval.Level].insert(column).second)
            << "two bars in column " << column << " at level " << interval.Level;
    }
    const int plotWidth = harness->Code->PlotArea().width();
    for (int level = 0; level < 2; level++) {
        EXPECT_LE(perLevel[level], plotWidth + 2) << level;
        EXPECT_GE(perLevel[level], plotWidth - 2) << level;
    }
}

TEST_F(TimelinePainterTest, TaskSwitchMarksAndLabels)
{
    constexpr U64 N = 10000;
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "task");
    code.AddInterval(0, 0, 0, I64(N));
    // Switches at 2000, 5000 (with one 10 instructions later, merged into it), 5300 and 8000.
    const std::vector<I64> starts{0, 2000, 5000, 5010, 5300, 8000};
    code.SetGroupStarts(starts);
    WholeTraceView(N, 20);
    Grab();
    Grab(); // the label rule reads the width of the label drawn before
    const QList<int> &marks = harness->Code->TaskSwitchMarks();
    const std::vector<I64> expected{2000, 5000, 5300, 8000};
    ASSERT_EQ(marks.size(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_NEAR(marks[int(i)], std::ceil(ColumnOf(N, expected[i])), 1.0) << expected[i];
    // 5000 and 5300 lie closer than a label's width: neither gets one.
    const QList<QRect> &labels = harness->Code->TaskSwitchLabels();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_NEAR(labels[0].center().x(), marks[0], 1.0);
    EXPECT_NEAR(labels[1].center().x(), marks[3], 1.0);
    EXPECT_GT(labels[0].width(), marks[2] - marks[1]);

    // One segment: no marks.
    code.SetGroupStarts({0});
    Grab();
    EXPECT_TRUE(harness->Code->TaskSwitchMarks().isEmpty());
}

TEST_F(TimelinePainterTest, NarrowBarsHaveNoNameAndUnknownCodeIsNamed)
{
    constexpr U64 N = 1000;
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "narrow_function_name");
    code.AddFunction(0x200, false, "wide_function");
    WholeTraceView(N, 30);
    const double pixelsPerInst = 1000.0 / harness->CodeView.PixelWidth;
    // 6 pixels wide, then a wide bar.
    const I64 narrowLength = I64(std::floor(6.0 / pixelsPerInst));
    code.AddInterval(0, 0, 100, 100 + narrowLength);
    code.AddInterval(1, 0, 400, 900);
    const QImage image = Grab();
    ASSERT_EQ(harness->Code->VisibleIntervals().size(), 2);
    const QRectF narrow = harness->Code->IntervalRect({0, 0, CALL_POS(100), CALL_POS(100 + narrowLength)});
    const QRectF wide = harness->Code->IntervalRect({1, 0, CALL_POS(400), CALL_POS(900)});
    ASSERT_LT(narrow.width(), CTimelinePainter::MIN_NAMED_BAR);
    auto inkInside = [&](const QRectF &bar) {
        const QRgb fill = image.pixel(int(bar.left()) + 2, int(bar.top()) + 2) & 0xffffff;
        std::set<QRgb> other;
        for (int y = int(bar.top()) + 2; y < int(bar.bottom()) - 1; y++) {
            for (int x = int(bar.left()) + 2; x < int(bar.right()) - 1; x++) {
                if ((image.pixel(x, y) & 0xffffff) != fill)
                    other.insert(image.pixel(x, y));
            }
        }
        return other.size();
    };
    EXPECT_EQ(inkInside(narrow), 0u);
    EXPECT_GT(inkInside(wide), 0u);
    EXPECT_EQ(harness->Code->FunctionName(-1, true), QString("<unknown>"));
    EXPECT_EQ(harness->Code->FunctionName(1, true), QString("wide_function"));
}

TEST_F(TimelinePainterTest, TheCursorIntervalIsDrawnLastInItsOwnColour)
{
    constexpr U64 N = 1000;
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "main");
    code.AddFunction(0x200, true, "SysTick_Handler");
    code.AddInterval(0, 0, 0, I64(N));
    code.AddInterval(1, 1, 300, 500);
    WholeTraceView(N, 30);
    QImage image = Grab();
    ASSERT_EQ(harness->Code->VisibleIntervals().size(), 2);
    const CODE_PANE_INTERVAL handler{1, 1, CALL_POS(300), CALL_POS(500)};
    const QPoint inside = harness->Code->IntervalRect(handler).center().toPoint() + QPoint(0, 8);
    EXPECT_EQ(image.pixel(inside) & 0xffffff, 0xffd779u);
    TimelinePainter_SetHighlights(nullptr, &handler);
    image = Grab();
    EXPECT_EQ(harness->Code->VisibleIntervals().size(), 1);
    EXPECT_EQ(image.pixel(inside) & 0xffffff, GUI_GetColor(COLOR_PC_BACKTRACE).rgb() & 0xffffff);
    TimelinePainter_SetHighlights(nullptr, nullptr);
}

TEST_F(TimelinePainterTest, LevelCountOfATimeRange)
{
    constexpr U64 N = 1000;
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "f");
    code.AddInterval(0, 3, 0, 1000);
    code.AddInterval(0, 4, 100, 200);
    code.AddInterval(0, 5, 120, 150);
    code.AddInterval(0, 4, 600, 700);
    auto time = [&](I64 p) { return CHarnessCode::TimeOfPosition(N, p); };
    EXPECT_EQ(harness->Code->GetLevelCountInRange(time(0), time(999)), 3);
    EXPECT_EQ(harness->Code->GetLevelCountInRange(time(300), time(400)), 1);
    EXPECT_EQ(harness->Code->GetLevelCountInRange(time(610), time(620)), 2);
    EXPECT_EQ(harness->Code->GetLevelCountInRange(time(130), time(140)), 3);
}

// The recorded cm3_trace.elf run through the call-level analysis and its Code pane source: bars
// and task-switch marks of a real trace, the switches taken from the executed PCs of QEMU's log
// at switch_to's entry as readelf lists it.
constexpr U64 RECORDED_LENGTH = 250000;
constexpr size_t RECORDED_BATCH = 200000;

TEST_F(TimelinePainterTest, RecordedTraceBarsAndTaskSwitchMarks)
{
    CHarnessCode store; // the trace store: one instruction per position, 1 ns apart
    CRecordedCallLevels recorded;
    recorded.Load(RECORDED_LENGTH, RECORDED_BATCH);
    if (HasFatalFailure())
        return;
    const std::vector<I64> &switches = recorded.Switches;
    ASSERT_GT(switches.size(), 2u);

    const U64 n = recorded.Count;
    store.SetPositions(n);
    const CCallLevelsCodeSource &source = recorded.Source;
    ASSERT_EQ(source.PositionCount(), n);
    ASSERT_EQ(source.GroupCount(), I64(switches.size()) + 1);
    for (size_t k = 0; k < switches.size(); k++) {
        EXPECT_EQ(source.GroupStart(I64(k) + 1), CALL_POS(switches[k]));
        EXPECT_EQ(source.FindGroup(CALL_POS(switches[k])), I64(k) + 1);
    }
    EXPECT_EQ(source.FindGroup(CALL_POS(0)), 0);

    // Zoomed on the widest gap between switches, where a label has room.
    const QRect area = harness->Code->PlotArea();
    size_t widest = 1;
    for (size_t k = 1; k < switches.size(); k++) {
        if (switches[k] - switches[k - 1] > switches[widest] - switches[widest - 1])
            widest = k;
    }
    const I64 first = switches[widest - 1] - 800, last = switches[widest] + 400;
    WholeTraceView(n, 12);
    PLOT_VIEW_STATE &view = harness->CodeView;
    const double pixelWidth = double((last - first) * CHarnessCode::PS_PER_INST) / double(area.width());
    CPainterHarness::SetTimeView(view, *harness->Code, CHarnessCode::TimeOfPosition(n, first), area.left(),
                                 pixelWidth, I64(pixelWidth * 100));
    view.CursorTime = view.HoverTime = view.ViewportLeft - 1;
    Grab();
    Grab(); // the label rule reads the width of the label drawn before
    ASSERT_FALSE(harness->Code->TaskSwitchLabels().isEmpty());
    const int labelWidth = harness->Code->TaskSwitchLabels()[0].width();
    std::vector<I64> visible;
    for (I64 s : switches) {
        if (s > first && s < last)
            visible.push_back(s);
    }
    ExpectMarksAt(n, visible, labelWidth);

    // The whole trace: bars at most one per pixel column and level, marks merged or unlabelled
    // where they crowd.
    WholeTraceView(n, 12);
    Grab();
    std::map<I32, std::set<int>> columns;
    for (const CODE_PANE_INTERVAL &interval : harness->Code->VisibleIntervals()) {
        const int column = std::max(area.left() - 1, int(std::floor(ColumnOf(n, interval.Start.Value))));
        EXPECT_TRUE(columns[interval.Level].insert(column).second)
            << "two bars in column " << column << " at level " << interval.Level;
    }
    ASSERT_FALSE(columns.empty());
    for (const auto &[level, used] : columns)
        EXPECT_LE(int(used.size()), area.width() + 2) << level;
    ExpectMarksAt(n, switches, labelWidth);
}

} // namespace
