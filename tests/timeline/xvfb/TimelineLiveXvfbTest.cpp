// The timeline window under a real X server over a live run, wired as the program wires it: the
// demo program on QEMU mps2-an385 through the probe library with its instruction trace on,
// g_counter and g_sensor.gain sampled at 1 kHz while it runs for two seconds, then a halt and the
// trace read after it. The Data pane draws both curves with their legend, the Power pane stands
// empty (QEMU measures no power), the Code pane draws the calls of the trace. The picture is saved
// for a person to look at; the panes are checked to carry the curves, the legend rows and the
// bars, and the calls to nest no deeper than the program does; a Shift drag across the Data pane
// selects the range it covered, and the picture shows it. Fails when QEMU, readelf or the
// program is missing.

#include "../DataSamplingQemuSupport.h"

#include "common/ScreenShot.h"
#include "common/WindowWaits.h"

#include "device/common/DataStatus.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/InstCache.h"
#include "device/streams/TraceSources.h"
#include "gui/DockableWidget.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingTimelineLink.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/window/TimelineInputWiring.h"
#include "timeline/window/TimelinePeriodicUpdate.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

constexpr int kRunMs = 2000;
constexpr int kReadLimitMs = 60000;
constexpr int kTwentyUsPerDivision = 13; // entry of the time-scale box

int CountColour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff);
    return n;
}

QStringList LegendNames(const QGridLayout *grid)
{
    QStringList names;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QLayoutItem *item = grid->itemAtPosition(row, 1);
        if (const auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr)
            names << label->text();
    }
    return names;
}

// The share of the pixels in `area` that differ between two pictures of one widget.
double ShareChanged(const QImage &before, const QImage &after, const QRect &area)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y);
    return area.isEmpty() ? 0.0 : double(changed) / double(area.width() * area.height());
}

// Press at `from` with Shift held, move to `to` with the button down, release there. The panes'
// input handlers read the pointer and take moves as hover events of the window, so each step puts
// the pointer there and hands the window its hover event at once, before the X server's own
// motion event (which knows of no held button) can arrive.
void DragWithShift(QWidget &window, QWidget *pane, const QPoint &from, const QPoint &to)
{
    QWindow *handle = window.windowHandle();
    QObject *handlerParent = window.findChild<CPlotInputHandler *>()->parent();
    QCursor::setPos(pane->mapToGlobal(from));
    QTest::mousePress(handle, Qt::LeftButton, Qt::ShiftModifier, pane->mapTo(&window, from));
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        QCursor::setPos(pane->mapToGlobal(at));
        const QPointF local(pane->mapTo(&window, at));
        QHoverEvent hover(QEvent::HoverMove, local, QPointF(pane->mapToGlobal(at)), local, Qt::ShiftModifier);
        QApplication::sendEvent(handlerParent, &hover);
    }
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::ShiftModifier, pane->mapTo(&window, to));
    QApplication::processEvents();
}

} // namespace

TEST(TimelineLiveXvfb, DataPowerAndCodePanesAfterALiveTracedRun)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TimelineUpdate_Register();
    Timeline_SetInputHandlerFactory(Timeline_MakePaneInputHandler);
    DataSampling_RegisterTimelineServices();
    CPowerSamplingWindow::RegisterTimelineServices();

    CDataSamplingOnQemu qemu(true);
    ASSERT_EQ(qemu.Error, "");
    // The instructions' kinds, as the main window analyses them when a program opens (the link
    // to the core plug-in bound first): the call levels tell calls from returns by them.
    CoreModelLink_Register();
    ELF_Close();
    ASSERT_EQ(ELF_Open(qemu.Elf), 0);
    ASSERT_GT(InstCache_AnalyzeCodeSections(), 0);
    CSysVarOverride source(VAR_TRACE_SOURCE, TRACE_SOURCE_BUFFER);
    InstTrace_Init(1000000, 25000000);
    CInstTraceWindow::ConnectStore();
    CInstTraceWindow trace; // reads the probe's trace after each halt
    ASSERT_EQ(qemu.Device->StartSimpleInstTraceAsync(), 0);

    CDataSamplingWindow *data = CDataSamplingWindow::GetInstance();
    for (const char *expression : {"g_counter", "g_sensor.gain"})
        data->AddItem(QLatin1String(expression));
    ASSERT_EQ(data->GetExpressionTexts(),
              (QStringList{QStringLiteral("g_counter"), QStringLiteral("g_sensor.gain")}));
    // Added while halted: sampling waits for the target to run.
    QTest::qWait(300);
    EXPECT_FALSE(qemu.Device->IsHSSActive()) << "sampling started on a halted target";

    {
        CTimelineWindow window;
        window.resize(1200, 760);
        window.Form().buttonShowData->setChecked(true);
        window.Form().buttonShowPower->setChecked(true);
        window.Form().buttonShowCode->setChecked(true);
        window.Form().comboBoxTimeScale->setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));

        ASSERT_EQ(qemu.Run(), "");
        ASSERT_TRUE(WaitWithEvents([&] { return qemu.Device->IsHSSActive(); }, 60000))
            << qemu.Listener.Text();
        QTest::qWait(kRunMs);
        // A loaded machine samples fewer periods in the same time: the run goes on until enough
        // samples came in, so the checks below judge what was sampled, not how fast.
        ASSERT_TRUE(WaitWithEvents([] { return DataSampling_GetSampleCount() >= U64(kRunMs / 2); }, 120000))
            << "sampling stopped while the target ran";
        ASSERT_EQ(qemu.Halt(), "");
        trace.Update(qemu.Device->GetCurrentPC(), DATA_VALID);
        ASSERT_TRUE(WaitWithEvents([&] { return !trace.IsUpdating(); }, kReadLimitMs))
            << "the trace read never ended";
        ASSERT_GT(InstTrace_GetNumInsts(), 1000u) << "the run traced nothing";
        // The periodic update feeds the whole newest block to the Code pane.
        ASSERT_TRUE(WaitWithEvents(
            [] {
                return TimelineUpdate_GetCodePositionsFed() ==
                       I64(InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0)));
            },
            kReadLimitMs));
        // The halt stopped the sampling.
        ASSERT_TRUE(WaitWithEvents([&] { return !qemu.Device->IsHSSActive(); }, 60000));
        QTest::qWait(300);

        // Two Data curves named by their expressions, fed with every sample held; the gain's is flat
        // at its initialiser.
        ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2);
        EXPECT_EQ(LegendNames(window.Form().layoutDataGraphNames),
                  (QStringList{QStringLiteral("g_counter"), QStringLiteral("g_sensor.gain")}));
        const U64 samples = DataSampling_GetSampleCount();
        EXPECT_GE(samples, U64(kRunMs / 2));
        EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 1, GRAPH_STAT_MAX), 1.5);
        EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 1, GRAPH_STAT_MIN), 1.5);
        EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MAX),
                  DataSampling_GetValue(0, samples - 1));
        // main, chain_outer, chain_middle, chain_inner and chain_leaf are the deepest calls, an
        // interrupt one more: calls and returns are told apart, so the levels never pile up.
        EXPECT_GE(CallLevels_GetLevelCount(), 5u);
        EXPECT_LE(CallLevels_GetLevelCount(), 8u);

        // Fit Width ends the data left of the Data legend: the newest samples are not under it,
        // also when the last samples came before the plot area and the legend took their final
        // widths (Fit Width fits again on each change of them). The limit only ends a hang.
        const auto endColumn = [&window] {
            const PLOT_VIEW_STATE *fitted = Timeline_GetViewState(PLOT_PANE_DATA);
            const QRect plot = window.Form().graphPainterData->PlotArea();
            return double(fitted->DataEnd - fitted->ViewportLeft) / fitted->PixelWidth + plot.left();
        };
        const auto legendLeft = [&window] { return window.Form().widgetDataLegend->geometry().left(); };
        WaitWithEvents([&] { return endColumn() < legendLeft(); }, kReadLimitMs);
        const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("timeline-live-three-panes"));
        EXPECT_LT(endColumn(), legendLeft()) << shot.SavedPath.toStdString();
        const QImage dataImage = window.Form().graphPainterData->grab().toImage();
        for (int curve = 0; curve < 2; ++curve)
            EXPECT_GT(CountColour(dataImage, GraphCurves_Color(PLOT_PANE_DATA, curve)), 100)
                << "curve " << curve << " not drawn: " << shot.SavedPath.toStdString();
        EXPECT_TRUE(window.Form().graphPainterPower->isVisible());
        EXPECT_TRUE(window.Form().timelinePainter->isVisible());

        // The trace spans far less time than the samples (QEMU's trace counts no cycles): at 20 us a
        // division around the cursor, which the stop left at the end, the Code pane's bars stand
        // under the newest samples.
        window.Form().comboBoxTimeScale->setCurrentIndex(kTwentyUsPerDivision);
        QTest::qWait(100);
        window.Form().actionGraphWindowGoToCursor->trigger();
        window.Repaint();
        const SCREEN_SHOT end = TakeScreenShot(&window, QStringLiteral("timeline-live-three-panes-end"));
        const QImage codeImage = window.Form().timelinePainter->grab().toImage();
        EXPECT_GT(ShareNotOfColour(codeImage, codeImage.rect(), codeImage.pixelColor(2, 2)), 0.05)
            << "no bars in the Code pane: " << end.SavedPath.toStdString();

        // A Shift drag across the Data pane, as a user makes it: press, move with the button held,
        // release. The range runs from the press column to the release column at the pane's scale.
        CGraphPainter *dataPane = window.Form().graphPainterData;
        const QRect area = dataPane->PlotArea();
        const QPoint from(area.left() + area.width() / 3, area.center().y());
        const QPoint to(from.x() + area.width() / 4, from.y());
        window.Repaint();
        const QImage unselected = dataPane->grab().toImage();
        DragWithShift(window, dataPane, from, to);
        const PLOT_VIEW_STATE *view = Timeline_GetViewState(PLOT_PANE_DATA);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->SelStartX, from.x());
        EXPECT_EQ(view->SelEndX, to.x());
        EXPECT_EQ(view->SelWidth, U32(to.x() - from.x()));
        const auto timeAt = [&](int x) {
            return I64((long double)(x - area.left()) * view->PixelWidth + view->ViewportLeft);
        };
        EXPECT_EQ(view->SelStart, timeAt(from.x()));
        EXPECT_EQ(view->SelEnd, timeAt(to.x()));
        EXPECT_EQ(view->SelLength, view->SelEnd - view->SelStart);
        window.Repaint();
        const SCREEN_SHOT selected = TakeScreenShot(&window, QStringLiteral("timeline-live-selection"));
        // The selection band shades the plot between the two columns and leaves the rest as it was.
        const QImage selectedImage = dataPane->grab().toImage();
        const QRect band(from.x() + 2, area.top() + 2, to.x() - from.x() - 4, area.height() - 4);
        const QRect left(area.left() + 2, band.top(), from.x() - area.left() - 4, band.height());
        EXPECT_GT(ShareChanged(unselected, selectedImage, band), 0.9)
            << "no selection drawn: " << selected.SavedPath.toStdString();
        EXPECT_LT(ShareChanged(unselected, selectedImage, left), 0.05)
            << "the selection spilled left of the press: " << selected.SavedPath.toStdString();
    }
    CallLevels_Reset();
    InstTrace_Exit();
    InstCache_Clear();
    CoreModelLink_Unregister();
    delete data;
}
