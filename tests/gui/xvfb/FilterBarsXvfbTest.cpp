// A model-view window with its filter and total-value bars under a real X server: header,
// bars and rows line up column by column and the moved scroll bar sits at the right. The
// picture is saved.
#include "../TestModelViewWindow.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "gui/Colors.h"
#include "gui/FilterHeaderView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

namespace {

using ROW = CTestTableModel::ROW;

TEST(FilterBarsXvfbTest, AWindowWithFilterAndTotalBars)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TEST_HOST host(640, 360);
    host.Main.setWindowTitle(QStringLiteral("Telvo"));
    host.Main.move(100, 80);
    auto *window = host.Host(new CTestModelViewWindow(host.Dock, true));
    host.Dock->setWindowTitle(QStringLiteral("Globals"));
    for (int i = 0; i < 40; ++i) {
        ROW *row =
            window->Model->Add(nullptr, {QStringLiteral("value_%1").arg(i), QString::number(i * 7), "0.5",
                                         QStringLiteral("0x%1").arg(0x20000000 + 4 * i, 0, 16)});
        window->Model->SetRole(row, CTestTableModel::COL_VALUE, ROLE_TOTAL_VALUE, i * 7);
    }
    window->ShowFilterBar(true);
    window->ShowTotalValueBar(true);
    window->GetProxy()->SetFilterText(CTestTableModel::COL_VALUE, QStringLiteral(">=70"));
    window->GetProxy()->InvalidateFilter();
    ASSERT_TRUE(host.Show());
    QHeaderView *header = window->View->header();
    header->resizeSection(0, 160);
    header->resizeSection(1, 110);
    header->resizeSection(2, 90);
    CFilterHeaderView *bars = window->GetFilterHeaderView();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !bars->GetRefreshTimer()->isActive(); }, telvo_test::ScaledMs(10000)));
    EXPECT_EQ(bars->GetTotalText(1),
              QStringLiteral("5,145").replace(QLatin1Char(','), bars->GetTotalText(1).mid(1, 1)));
    EXPECT_EQ(bars->GetFilterBar()->item(0, 1)->text(), QString(QChar(0x2265)) + QStringLiteral("70"));

    const SCREEN_SHOT shot = TakeScreenShot(&host.Main, QStringLiteral("filter-bars"));
    auto toShot = [&](QWidget *widget, const QPoint &p) {
        return widget->mapToGlobal(p) - shot.Frame.topLeft();
    };
    // Header above the bars above the rows, their columns starting at one x.
    const QPoint headerLeft = toShot(header, QPoint(0, 0));
    const QPoint filterLeft = toShot(bars->GetFilterBar(), QPoint(0, 0));
    const QPoint totalLeft = toShot(bars->GetTotalValueBar(), QPoint(0, 0));
    const QPoint rowsLeft = toShot(window->View->viewport(), QPoint(0, 0));
    EXPECT_EQ(headerLeft.x(), filterLeft.x());
    EXPECT_EQ(filterLeft.x(), totalLeft.x());
    EXPECT_NEAR(filterLeft.x(), rowsLeft.x(), window->View->frameWidth());
    EXPECT_LT(headerLeft.y(), filterLeft.y());
    EXPECT_LT(filterLeft.y(), totalLeft.y());
    EXPECT_LT(totalLeft.y(), rowsLeft.y());
    // Every bar shows something (texts), and the scroll bar sits right of the rows.
    const QRect filterArea(filterLeft, bars->GetFilterBar()->size());
    const QRect totalArea(totalLeft, bars->GetTotalValueBar()->size());
    EXPECT_GT(ShareNotOfColour(shot.Picture, filterArea, GUI_GetBaseColor()), 0.01);
    EXPECT_GT(
        ShareNotOfColour(shot.Picture, totalArea, QColor::fromRgba(CFilterHeaderView::TOTAL_BACKGROUND)),
        0.01);
    QScrollBar *scrollBar = window->View->verticalScrollBar();
    EXPECT_TRUE(scrollBar->isVisible());
    EXPECT_GE(toShot(scrollBar, QPoint(0, 0)).x(), rowsLeft.x() + window->View->viewport()->width() - 1);
}

} // namespace
