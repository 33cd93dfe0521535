// The Data Sampling window as a person sees it during a live run of the demo program on QEMU
// mps2-an385: the Setup page with g_counter and g_sensor.gain, then the Samples page following the
// newest samples. Both pictures are saved into the test-artifacts folder; the checks read the
// window's own texts and look for drawn rows in the pictures. Fails when QEMU or the program is
// missing. A third picture shows the Setup page with its filter and total-value bars.

#include "../DataSamplingQemuSupport.h"

#include "common/LinkedActions.h"
#include "common/ScreenShot.h"
#include "gui/FilterHeaderView.h"
#include "gui/TestModelViewWindow.h"

#include "program/model/ProgramModel.h"

#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/sampling/SampleTableWidget.h"

#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

TEST(DataSamplingWindowXvfb, SetupThenSamplesPageDuringTheLiveRun)
{
    CDataSamplingOnQemu qemu;
    ASSERT_EQ(qemu.Error, "");
    CLinkedActions actions({ACTION_ID_WINDOW_ADD});
    TEST_HOST host(760, 420);
    CDataSamplingWindow *window = host.Host(new CDataSamplingWindow(host.Dock));
    actions.SetHandler(ACTION_ID_WINDOW_ADD,
                       [&] { window->AddItem(ACTION_GetArgs(ACTION_ID_WINDOW_ADD).value(1)); });
    host.Main.show();
    window->AddItem(QStringLiteral("g_counter"));
    window->AddItem(QStringLiteral("g_sensor.gain"));
    ASSERT_TRUE(WaitWithEvents([&] { return qemu.Device->IsHSSActive(); }, 10000)) << qemu.Listener.Text();
    ASSERT_EQ(qemu.Run(), "");
    ASSERT_TRUE(WaitWithEvents([&] { return DataSampling_GetSampleCount() > 300; }, 10000));

    window->ShowTab(CDataSamplingWindow::TAB_SETUP);
    window->Repaint();
    const SCREEN_SHOT setup = TakeScreenShot(&host.Main, QStringLiteral("data_sampling_setup"));
    EXPECT_FALSE(setup.Picture.isNull());
    EXPECT_EQ(window->GetRowText(0), QStringLiteral("g_counter"));
    EXPECT_EQ(window->GetRowText(1), QStringLiteral("g_sensor.gain"));
    EXPECT_TRUE(window->IsUpdating());

    window->ShowTab(CDataSamplingWindow::TAB_SAMPLES);
    CTableWidget *table = window->GetSampleTable();
    table->SetFont(window->font());
    table->SelectRow(I64(table->GetModel()->rowCount()) - 1, false);
    table->ScrollToRow(I64(table->GetModel()->rowCount()) - 1);
    QTest::qWait(300);
    const SCREEN_SHOT samples = TakeScreenShot(&host.Main, QStringLiteral("data_sampling_samples"));
    ASSERT_EQ(qemu.Halt(), "");
    // The table's viewport has rows drawn: more than the background colour in its area.
    QWidget *viewport = table->GetHeaderTable()->viewport();
    const QRect area(viewport->mapTo(&host.Main, QPoint(0, 0)), viewport->size());
    EXPECT_GT(ShareNotOfColour(samples.Picture,
                               area.translated(host.Main.geometry().topLeft() - samples.Frame.topLeft()),
                               viewport->palette().color(QPalette::Base)),
              0.01);
    EXPECT_GT(table->GetVisibleRowCount(), 5);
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
        3000));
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
