// The Data Sampling window as a person sees it during and after a live run of the demo program on
// QEMU mps2-an385, wired to the timeline's Data curves as start-up wires it (no timeline window is
// made): the Samples page following the newest samples while the program runs, then the Setup page
// after the halt with g_counter and g_sensor.gain and their statistics. The Setup page's numbers
// are checked against the store's own samples and the newest g_counter against what QEMU's monitor
// (QMP `xp`) reads there. The pictures are saved into the test-artifacts folder; the Samples picture
// is checked for drawn rows. Fails when QEMU or the program is missing. A third picture shows the
// Setup page with its filter and total-value bars.

#include "../DataSamplingQemuSupport.h"
#include "../SetupPageSupport.h"

#include "common/LinkedActions.h"
#include "common/ScreenShot.h"
#include "gui/FilterHeaderView.h"
#include "gui/TestModelViewWindow.h"

#include "program/model/ProgramModel.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingTimelineLink.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/sampling/SampleTableWidget.h"
#include "timeline/window/TimelineServices.h"

#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// The Data pane reads the data sample store, as start-up registers it; undone at the end.
class CDataPaneOnTheStore
{
public:
    CDataPaneOnTheStore() { DataSampling_RegisterTimelineServices(); }
    ~CDataPaneOnTheStore()
    {
        Timeline_SetSamplingServices({});
        Plot_SetSampleAccess(PLOT_PANE_DATA, SAMPLE_ACCESS{});
        GraphCurves_Clear(PLOT_PANE_DATA);
    }
    CDataPaneOnTheStore(const CDataPaneOnTheStore &) = delete;
    CDataPaneOnTheStore &operator=(const CDataPaneOnTheStore &) = delete;
};

TEST(DataSamplingWindowXvfb, SamplesPageDuringTheLiveRunThenSetupPageAfterTheHalt)
{
    CDataSamplingOnQemu qemu;
    ASSERT_EQ(qemu.Error, "");
    const U64 counter = qemu.Address("g_counter");
    ASSERT_NE(counter, 0u);
    CDataPaneOnTheStore dataPane;
    CLinkedActions actions({ACTION_ID_WINDOW_ADD});
    TEST_HOST host(1120, 420); // wide enough for all nine Setup columns
    CDataSamplingWindow *window = host.Host(new CDataSamplingWindow(host.Dock));
    actions.SetHandler(ACTION_ID_WINDOW_ADD,
                       [&] { window->AddItem(ACTION_GetArgs(ACTION_ID_WINDOW_ADD).value(1)); });
    host.Main.show();
    window->AddItem(QStringLiteral("g_counter"));
    window->AddItem(QStringLiteral("g_sensor.gain"));
    // Added while halted: sampling starts with the run.
    ASSERT_EQ(qemu.Run(), "");
    ASSERT_TRUE(WaitWithEvents([&] { return qemu.Device->IsHSSActive(); }, 60000)) << qemu.Listener.Text();
    ASSERT_TRUE(WaitWithEvents([&] { return DataSampling_GetSampleCount() > 300; }, 60000));
    EXPECT_TRUE(window->IsUpdating());

    window->ShowTab(CDataSamplingWindow::TAB_SAMPLES);
    CTableWidget *table = window->GetSampleTable();
    table->SetFont(window->font());
    table->SelectRow(I64(table->GetModel()->rowCount()) - 1, false);
    table->ScrollToRow(I64(table->GetModel()->rowCount()) - 1);
    QTest::qWait(300);
    const SCREEN_SHOT samples = TakeScreenShot(&host.Main, QStringLiteral("data_sampling_samples"));
    // The table's viewport has rows drawn: more than the background colour in its area.
    QWidget *viewport = table->GetHeaderTable()->viewport();
    const QRect area(viewport->mapTo(&host.Main, QPoint(0, 0)), viewport->size());
    EXPECT_GT(ShareNotOfColour(samples.Picture,
                               area.translated(host.Main.geometry().topLeft() - samples.Frame.topLeft()),
                               viewport->palette().color(QPalette::Base)),
              0.01);
    EXPECT_GT(table->GetVisibleRowCount(), 5);

    // The halt stops the sampling once the halted value is read.
    ASSERT_EQ(qemu.Halt(), "");
    ASSERT_TRUE(WaitWithEvents([&] { return !qemu.Device->IsHSSActive(); }, 60000));
    QTest::qWait(100); // a read answered after the stop is handled before the checks

    window->ShowTab(CDataSamplingWindow::TAB_SETUP);
    window->Repaint();
    QTest::qWait(100);
    const SCREEN_SHOT setup = TakeScreenShot(&host.Main, QStringLiteral("data_sampling_setup"));
    EXPECT_FALSE(setup.Picture.isNull());
    EXPECT_EQ(window->GetRowText(0), QStringLiteral("g_counter"));
    EXPECT_EQ(window->GetRowText(1), QStringLiteral("g_sensor.gain"));
    const CDataSamplingSetupModel *model = window->GetSetupModel();
    const U64 count = DataSampling_GetSampleCount();
    const double newest = DataSampling_GetValue(0, count - 1);
    EXPECT_EQ(SetupCellNumber(model, 1, CDataSamplingSetupModel::COL_VALUE), 1.5);
    EXPECT_EQ(SetupCellNumber(model, 0, CDataSamplingSetupModel::COL_MAX), newest);
    EXPECT_LT(SetupCellNumber(model, 0, CDataSamplingSetupModel::COL_MIN),
              SetupCellNumber(model, 0, CDataSamplingSetupModel::COL_MAX));
    ExpectSetupShowsStore(model, "after the live run");
    U64 monitorValue = 0;
    ASSERT_EQ(qemu.ReadByMonitor(counter, 4, &monitorValue), "");
    EXPECT_EQ(newest, double(monitorValue));
    delete window;
}

// The Setup page with both bars switched on from the window's menu entries: the filter row and
// the total row sit between the header and the expressions, the total of the Expression column
// counts the two expressions.
TEST(DataSamplingWindowXvfb, SetupPageWithFilterAndTotalValueBars)
{
    ASSERT_EQ(ELF_Open(QStringLiteral(TELVO_TARGETS_DIR "/expr-program-cm3.elf")), 0);
    CLinkedActions actions({ACTION_ID_WINDOW_ADD});
    TEST_HOST host(760, 300);
    CDataSamplingWindow *window = host.Host(new CDataSamplingWindow(host.Dock));
    host.Main.show();
    window->AddItem(QStringLiteral("g_u32"));
    window->AddItem(QStringLiteral("g_float"));
    window->ShowTab(CDataSamplingWindow::TAB_SETUP);
    window->actionToggleFilterBar->trigger();
    window->actionToggleTotalValueBar->trigger();
    CFilterHeaderView *bars = window->GetFilterHeader();
    ASSERT_TRUE(
        WaitWithEvents([&] { return bars->IsFilterBarShown() && bars->IsTotalValueBarShown(); }, 3000));
    ASSERT_TRUE(WaitWithEvents(
        [&] {
            return bars->GetTotalText(CDataSamplingSetupModel::COL_EXPRESSION) == QStringLiteral("Total: 2");
        },
        60000));
    const SCREEN_SHOT shot = TakeScreenShot(&host.Main, QStringLiteral("data_sampling_setup_bars"));
    ASSERT_FALSE(shot.Picture.isNull());
    // Both bars are on the screen, between the header and the rows.
    for (QWidget *bar :
         {static_cast<QWidget *>(bars->GetFilterBar()), static_cast<QWidget *>(bars->GetTotalValueBar())}) {
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GT(bar->height(), 5);
    }
    EXPECT_LT(bars->GetFilterBar()->mapTo(&host.Main, QPoint(0, 0)).y(),
              window->GetSetupView()->viewport()->mapTo(&host.Main, QPoint(0, 0)).y());
    delete window;
    ELF_Close();
}

} // namespace
