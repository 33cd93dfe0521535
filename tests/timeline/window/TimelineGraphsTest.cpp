// The timeline's Data and Power curves and legends, offscreen: colours and visibility kept by each
// curve's own expression across set-up changes, one legend row per expression and per power
// channel, the legend commands, and two Data curves drawn from samples the test stores.

#include "timeline/window/TimelineGraphs.h"

#include "gui/DockableWidget.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/window/TimelineWindow.h"

#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"
#include "timeline/PainterHarness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A window over a data-sampling set-up the test edits.
class TimelineGraphsTest : public ::testing::Test
{
protected:
    // DataSampling_SetSetup gets the address of m_Setup and no copy is made here, so later edits
    // of the member need no second call. The set-up is in place before the window is built over
    // it.
    void SetUp() override
    {
        DataSampling_SetSetup(&m_Setup);
        m_Window.reset(new CTimelineWindow(nullptr));
    }
    void TearDown() override
    {
        // The window goes first, while the set-up it was built over is still registered. The
        // pointer must be taken back before the fixture, and m_Setup with it, is destroyed.
        m_Window.reset();
        DataSampling_SetSetup(nullptr);
        // The curves are reached by pane, not through the window, so destroying the window is no
        // substitute for clearing them. Colours and visibility left here could reach the next test
        // in the process, as could the average length below.
        GraphCurves_Clear(PLOT_PANE_DATA);
        GraphCurves_Clear(PLOT_PANE_POWER);
        PowerModel_SetAverageLength(0);
    }
    void SetExpressions(const QStringList &texts)
    {
        // The expressions are built anew from their texts on each call, even those that stay. Only
        // the text can therefore tie a new entry to the curve it had before, which is what the
        // colour test relies on.
        m_Setup.Expressions.clear();
        for (const QString &text : texts)
            m_Setup.Expressions.append(CExpression(text));
        Timeline_RebuildDataGraphs(m_Window.get());
    }
    const TIMELINE_FORM &Form() const { return m_Window->Form(); }
    // Serves the Data and the Power legend: column 1 of the grid holds the name label, column 0
    // the colour button. Cells without a label are skipped, so the list has the texts in row order
    // without gaps.
    QStringList LegendTexts(QGridLayout *names) const
    {
        QStringList texts;
        // The bound is the number of Data rows plus 8, whichever legend is read. Looking past the
        // expected end lets a stale row left by a rebuild show up as an extra text. An empty cell
        // yields a null item, which the next lines tolerate.
        for (int row = 0; row < Form().layoutDataGraphSelection->count() + 8; ++row) {
            const QLayoutItem *item = names->itemAtPosition(row, 1);
            if (const auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr)
                texts << label->text();
        }
        return texts;
    }
    // The row must exist: QLayout::itemAt returns null past the last item, and the result is used
    // at once. Callers compare the curve count first or use rows they have just set up.
    QCheckBox *Box(QVBoxLayout *selection, int row) const
    {
        return qobject_cast<QCheckBox *>(selection->itemAt(row)->widget());
    }

    DATA_SAMPLING_SETUP m_Setup;
    std::unique_ptr<CTimelineWindow> m_Window;
};

// Gives the index of the first Data curve with this name, or -1 if there is none.
int CurveOf(const QString &name)
{
    for (int i = 0; i < GraphCurves_Count(PLOT_PANE_DATA); ++i) {
        if (GraphCurves_Get(PLOT_PANE_DATA, i).Name == name)
            return i;
    }
    return -1;
}

} // namespace

// Tells keeping by expression from keeping by position. In "remove the first", b moves from index
// 1 to 0: it must still have chosen[1] and stay hidden, where keeping by index would give it the
// colour of a and show it.
TEST_F(TimelineGraphsTest, ColoursAndVisibilityFollowEachExpression)
{
    struct CASE
    {
        const char *What;
        QStringList After;
    };
    const QStringList before = {"a", "b", "c"};
    const CASE cases[] = {
        {"append", {"a", "b", "c", "d"}}, {"remove the middle", {"a", "c"}},
        {"remove the first", {"b", "c"}}, {"edit the middle (moves to the end)", {"a", "c", "b2"}},
        {"reorder", {"c", "a", "b"}},
    };
    const QColor chosen[] = {QColor(10, 20, 30), QColor(200, 100, 0), QColor(0, 160, 90)};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        SetExpressions(before);
        ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 3);
        for (int i = 0; i < 3; ++i)
            GraphCurves_Edit(PLOT_PANE_DATA, i)->Color = chosen[i];
        // From the second case on, b may come back already hidden, and then unchecking changes
        // nothing and emits no signal. The assertion below therefore tests the resulting state,
        // not that a change took place.
        Box(Form().layoutDataGraphSelection, 1)->setChecked(false); // "b" hidden
        ASSERT_EQ(GraphCurves_Get(PLOT_PANE_DATA, 1).Visible, 0);

        SetExpressions(c.After);
        ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), c.After.size());
        for (int i = 0; i < c.After.size(); ++i) {
            const TIMELINE_GRAPH &curve = GraphCurves_Get(PLOT_PANE_DATA, i);
            EXPECT_EQ(curve.Name, c.After[i]);
            // -1 marks an expression that was not there before. The edited "b2" falls in this
            // group: a changed text counts as a new expression and inherits nothing from "b".
            const int old = before.indexOf(c.After[i]);
            if (old >= 0) {
                EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, i), chosen[old]) << c.After[i].toStdString();
                // Index 1 in the old list is "b", the one curve that was hidden, so the others
                // must be visible.
                EXPECT_EQ(curve.Visible != 0, old != 1) << c.After[i].toStdString();
            } else {
                // A new expression: no colour of another one, and shown.
                for (const QColor &color : chosen)
                    EXPECT_NE(GraphCurves_Color(PLOT_PANE_DATA, i), color);
                EXPECT_NE(curve.Visible, 0);
            }
            EXPECT_EQ(Box(Form().layoutDataGraphSelection, i)->isChecked(), curve.Visible != 0);
        }
    }
}

TEST_F(TimelineGraphsTest, LegendsListOneRowPerExpressionAndPowerChannel)
{
    SetExpressions({"g_counter", "g_sensor.gain"});
    EXPECT_EQ(LegendTexts(Form().layoutDataGraphNames), QStringList({"g_counter", "g_sensor.gain"}));
    EXPECT_EQ(Form().layoutDataGraphSelection->count(), 2);
    for (int row = 0; row < 2; ++row) {
        const auto *button =
            qobject_cast<QToolButton *>(Form().layoutDataGraphNames->itemAtPosition(row, 0)->widget());
        ASSERT_NE(button, nullptr);
        // The corner pixel is compared, so the colour must fill the icon up to its edge.
        // QColor::rgb() sets alpha to opaque on both sides, which leaves just the colour to
        // differ.
        const QImage swatch = button->icon().pixmap(button->iconSize()).toImage();
        EXPECT_EQ(swatch.pixelColor(0, 0).rgb(), GraphCurves_Color(PLOT_PANE_DATA, row).rgb()) << row;
    }

    struct POWER_CASE
    {
        int AverageIndex;
        QStringList Rows;
    };
    // Returning to index 0 at the end checks that the average's row and curve are removed again,
    // not merely added.
    const POWER_CASE powerCases[] = {
        {0, {"Ch 0 [mA]"}},
        {2, {"Ch 0 [mA]", "Ch 0 Avg [mA]"}},
        {0, {"Ch 0 [mA]"}},
    };
    for (const POWER_CASE &c : powerCases) {
        // The handler gets only the window, so the choice must be set before the call. It is
        // called directly because setting an index that is already current, as the first case may
        // do, emits no change signal.
        Form().comboBoxAvgFilterLen->setCurrentIndex(c.AverageIndex);
        Timeline_OnAverageLengthChanged(m_Window.get());
        EXPECT_EQ(PowerModel_GetAverageLength(), Timeline_AverageLengthOfIndex(c.AverageIndex));
        EXPECT_EQ(LegendTexts(Form().layoutPowerGraphNames), c.Rows);
        EXPECT_EQ(GraphCurves_Count(PLOT_PANE_POWER), c.Rows.size());
        EXPECT_FALSE(Timeline_PowerGraphsOutdated());
    }
    EXPECT_EQ(Timeline_AverageLengthOfIndex(1), 10);
    EXPECT_EQ(Timeline_AverageLengthOfIndex(3), 1000);
    EXPECT_EQ(Timeline_AverageLengthOfIndex(7), 0);
}

TEST_F(TimelineGraphsTest, LegendCommandsShowHideColourAndScale)
{
    SetExpressions({"a", "b", "c", "d"});
    CTimelineWindow *window = m_Window.get();
    const TIMELINE_FORM &f = Form();
    // Reads the visibility of the Data curves in index order, so one comparison covers the curve
    // aimed at and those that must not change.
    const auto visible = [] {
        QList<int> shown;
        for (int i = 0; i < GraphCurves_Count(PLOT_PANE_DATA); ++i)
            shown << GraphCurves_Get(PLOT_PANE_DATA, i).Visible;
        return shown;
    };
    EXPECT_TRUE(Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, 2, f.actionGraphWindowShowGraph));
    EXPECT_EQ(visible(), QList<int>({0, 0, 1, 0}));
    Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, -1, f.actionGraphWindowShowAll);
    EXPECT_EQ(visible(), QList<int>({1, 1, 1, 1}));
    Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, -1, f.actionGraphWindowHideAll);
    EXPECT_EQ(visible(), QList<int>({0, 0, 0, 0}));
    // Show Only below the last row: nothing but the boxes unchecked.
    Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, -1, f.actionGraphWindowShowAll);
    // Show All comes first because the earlier Hide All had left zeros everywhere: without it this
    // check would pass even if the command did nothing. Row 9 is beyond the four curves.
    Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, 9, f.actionGraphWindowShowGraph);
    EXPECT_EQ(visible(), QList<int>({0, 0, 0, 0}));

    // Reset Colors: every curve the automatic hue of its index, in the pane and the legend.
    GraphCurves_Edit(PLOT_PANE_DATA, 1)->Color = Qt::black;
    Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, -1, f.actionGraphWindowResetColors);
    for (int i = 0; i < 4; ++i) {
        // The remainder is taken first, then the hue is scaled in floating point and cut to an
        // int: indexes 0 to 3 give hues 0, 51, 102 and 153. The hues would repeat from index 5.
        const QColor automatic = QColor::fromHsv(int(i % 5 * 255.0 / 5), 240, 160, 255);
        EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, i), automatic) << i;
        const auto *button =
            qobject_cast<QToolButton *>(f.layoutDataGraphNames->itemAtPosition(i, 0)->widget());
        EXPECT_EQ(button->icon().pixmap(button->iconSize()).toImage().pixelColor(0, 0).rgb(),
                  automatic.rgb());
    }

    // Set Color: the dialog's colour when accepted, nothing when cancelled.
    {
        CModalAnswers answers;
        const QColor before = GraphCurves_Color(PLOT_PANE_DATA, 2);
        struct COLOR_CASE
        {
            bool Accept;
            QColor Expected;
        };
        for (const COLOR_CASE &c : {COLOR_CASE{false, before}, COLOR_CASE{true, QColor(Qt::magenta)}}) {
            // The colour is set in the dialog before it is cancelled too, so the first case proves
            // that a picked colour is dropped. The lambda holds c by reference and is replaced in
            // each pass. A failing ASSERT_NE leaves the lambda, not the test.
            answers.OnDialog = [&c](QDialog *dialog) {
                auto *colors = qobject_cast<QColorDialog *>(dialog);
                ASSERT_NE(colors, nullptr);
                colors->setCurrentColor(Qt::magenta);
                c.Accept ? dialog->accept() : dialog->reject();
            };
            Timeline_OnLegendMenuAction(window, PLOT_PANE_DATA, 2, f.actionGraphWindowSetColor);
            EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, 2), c.Expected) << c.Accept;
            const auto *button =
                qobject_cast<QToolButton *>(f.layoutDataGraphNames->itemAtPosition(2, 0)->widget());
            EXPECT_EQ(button->icon().pixmap(button->iconSize()).toImage().pixelColor(0, 0).rgb(),
                      c.Expected.rgb());
        }
        // Without this count the cancel case would also pass if no dialog had opened at all.
        EXPECT_EQ(answers.DialogsShown, 2);
    }

    // Set Scale: twelve factors, the current one checked; the label shows the factor.
    QMenu parent;
    // The menu is for row 1, the curve "b". Entry n stands for the factor 10 to the power n, so
    // the twelve entries run from 1 to 1e+11, and 1000 is the first one written with an exponent.
    QAction *scaleAction = Timeline_NewScaleMenu(window, 1, &parent);
    ASSERT_NE(scaleAction->menu(), nullptr);
    const QList<QAction *> entries = scaleAction->menu()->actions();
    ASSERT_EQ(entries.size(), 12);
    EXPECT_EQ(entries[0]->text(), "x 1");
    EXPECT_EQ(entries[3]->text(), "x 1e+03");
    EXPECT_EQ(entries[11]->text(), "x 1e+11");
    EXPECT_TRUE(entries[0]->isChecked());
    struct SCALE_CASE
    {
        int Entry;
        const char *Label;
    };
    // Ending with entry 0 checks that factor 1 removes the suffix from the label instead of
    // showing "b * 1". value(1) gives an empty string if the row is missing, so that case fails as
    // a mismatch.
    for (const SCALE_CASE &c : {SCALE_CASE{2, "b * 100"}, SCALE_CASE{3, "b * 1e+03"}, SCALE_CASE{0, "b"}}) {
        entries[c.Entry]->trigger();
        EXPECT_DOUBLE_EQ(GraphCurves_Get(PLOT_PANE_DATA, 1).Scale, std::pow(10.0, c.Entry));
        EXPECT_EQ(LegendTexts(f.layoutDataGraphNames).value(1), c.Label);
    }
}

TEST_F(TimelineGraphsTest, TwoDataCurvesAreDrawnFromTheStoredSamples)
{
    // 200 samples 1 us apart: a ramp and a square wave.
    TimelineTest::CHarnessSamples samples(PLOT_PANE_DATA);
    std::vector<double> ramp, square;
    // Times are in picoseconds, so 1000000 is one microsecond. The ramp runs from 0 to 99.5. The
    // integer division gives the square wave steps of 20 samples: 0..19 hold 10, 20..39 hold 80,
    // and so on.
    for (int i = 0; i < 200; ++i) {
        ramp.push_back(i * 0.5);
        square.push_back(i / 20 % 2 ? 80.0 : 10.0);
        samples.Add(I64(i) * 1000000, {ramp.back(), square.back()});
    }
    SetExpressions({"ramp", "square"});
    const std::vector<double> *expected[] = {&ramp, &square};
    for (int curve = 0; curve < 2; ++curve) {
        double min = 0, max = 0;
        ASSERT_TRUE(GraphCurves_RangeMinMaxOfIndexes(PLOT_PANE_DATA, curve, 0, 200, &min, &max));
        const auto [low, high] = std::minmax_element(expected[curve]->begin(), expected[curve]->end());
        EXPECT_DOUBLE_EQ(min, *low) << curve;
        EXPECT_DOUBLE_EQ(max, *high) << curve;
        // Sample 57 is 28.5 on the ramp and 10 on the square wave (57 / 20 is 2, even); sample 199
        // is 99.5 and 80. The scale is still 1, so the scaled values equal the stored ones.
        for (U64 i : {U64(0), U64(57), U64(199)})
            EXPECT_DOUBLE_EQ(GraphCurves_ScaledValue(PLOT_PANE_DATA, curve, i), (*expected[curve])[i]);
    }
    EXPECT_EQ(CurveOf("square"), 1);

    // Drawn: the whole 200 us on the plot, values -10 .. 110; each stored sample's value lies on
    // its curve's line.
    m_Window->resize(900, 600);
    Form().buttonShowPower->setChecked(false);
    Form().buttonShowCode->setChecked(false);
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    QApplication::processEvents();
    CGraphPainter &painter = *Form().graphPainterData;
    PLOT_VIEW_STATE &view = *Timeline_GetViewState(PLOT_PANE_DATA);
    const QRect area = painter.PlotArea();
    // Picoseconds per pixel such that 200 us fill the plot's width. With the time 100 us placed at
    // the middle pixel, the view runs from 0 to 200 us.
    const double pixelWidth = 200e6 / double(area.width());
    TimelineTest::CPainterHarness::SetTimeView(view, painter, 100000000, area.left() + area.width() / 2,
                                               pixelWidth, 20000000);
    view.DataStart = 0;
    view.DataEnd = 200000000;
    view.DataWidth = view.DataEnd;
    // One picosecond left of the view, so the hover time is outside the visible range. It is read
    // from ViewportLeft and so must follow SetTimeView.
    view.HoverTime = view.ViewportLeft - 1;
    TimelineTest::CPainterHarness::SetValueView(view, painter, -10.0, 120.0 / area.height());
    painter.SetViewState(&view);
    // The legend shows itself inside the painter a moment after the window: it would cover the
    // newest samples.
    Form().widgetDataLegend->hide();
    const QImage image = TimelineTest::GrabPixels(&painter);
    for (int curve = 0; curve < 2; ++curve) {
        const QRgb colour = painter.GraphColor(curve).rgb();
        EXPECT_GT(TimelineTest::CountPixels(image, colour), 200) << curve;
        // These samples keep clear of the square wave's steps, where a small shift would land on
        // the other level, and cover both levels: 10, 50 and 130 are low, 75 and 190 high.
        for (int i : {10, 50, 75, 130, 190}) {
            // Mid-way between a sample and the next: the held value.
            const QPointF at = painter.ValueToPixel(I64(i) * 1000000 + 500000, (*expected[curve])[size_t(i)]);
            EXPECT_TRUE(TimelineTest::HasColourNear(image, at, colour, 2)) << curve << " sample " << i;
        }
    }
}

TEST_F(TimelineGraphsTest, LegendRowUnderThePointerAndLegendCommandsByKey)
{
    SetExpressions({"a", "b", "c"});
    m_Window->resize(900, 600);
    m_Window->show();
    m_Window->activateWindow();
    // A widget has keyboard focus only in the active window, so the focus check further down
    // depends on this wait. The events processed next let pending layout work finish before label
    // positions are read.
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    QApplication::processEvents();
    const TIMELINE_FORM &f = Form();
    for (int row = 0; row < 3; ++row) {
        const QWidget *label = f.layoutDataGraphNames->itemAtPosition(row, 1)->widget();
        const QPoint centre = label->mapToGlobal(label->rect().center());
        EXPECT_EQ(Timeline_LegendRowAt(m_Window.get(), PLOT_PANE_DATA, centre), row);
    }
    const QPoint outside = m_Window->mapToGlobal(QPoint(-500, -500));
    EXPECT_EQ(Timeline_LegendRowAt(m_Window.get(), PLOT_PANE_DATA, outside), -1);

    // Hide All and Show All by key act on the focused pane's legend.
    m_Window->SetContextMenuPos(outside);
    f.graphPainterData->setFocus();
    ASSERT_TRUE(f.graphPainterData->hasFocus());
    // Hide All runs first because the curves start visible; Show All then has something to undo,
    // so both steps must make a real change.
    for (const auto &[action, shown] :
         {std::pair{f.actionGraphWindowHideAll, 0}, std::pair{f.actionGraphWindowShowAll, 1}}) {
        action->trigger();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(GraphCurves_Get(PLOT_PANE_DATA, i).Visible, shown) << i;
    }
}
