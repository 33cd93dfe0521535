// The code views' side bar: its width by the shown columns and the largest count, the row states
// and address ranges it keeps (whole 64-bit addresses), the presses it reports (none before a row
// height exists) and what it paints into the rows.
#include "gui/SideBar.h"
#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <map>

namespace {

std::map<U64, U64> s_SideBarExecCounts;

U64 SideBarExecCount(U64 address)
{
    const auto found = s_SideBarExecCounts.find(address);
    return found == s_SideBarExecCounts.end() ? 0 : found->second;
}

class SideBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_SideBarExecCounts.clear();
        SideBar_SetProfileServices(SIDEBAR_PROFILE_SERVICES());
    }
    void TearDown() override { SideBar_SetProfileServices(SIDEBAR_PROFILE_SERVICES()); }
};

TEST_F(SideBarTest, WidthFollowsColumnsAndLargestCount)
{
    CSideBar bar(nullptr);
    bar.SetRowHeight(16);
    bar.UpdateWidth();
    EXPECT_EQ(bar.width(), 17) << "icon column: row height + 1";
    bar.SetShowIcons(false);
    EXPECT_EQ(bar.width(), 0) << "neither column";

    SIDEBAR_PROFILE_SERVICES services;
    services.GetExecCount = SideBarExecCount;
    SideBar_SetProfileServices(services);
    const int dw = QFontMetrics(bar.font()).horizontalAdvance(QLatin1Char('0'));
    struct CASE
    {
        U64 Count;
        int Digits;
    };
    const CASE cases[] = {
        {0, 1}, {999, 3}, {1000, 4}, {99999999999999999ull, 17}, {100000000000000000ull, 17}, {~U64(0), 17}};
    for (const CASE &c : cases) {
        s_SideBarExecCounts = {{0x1000, c.Count}};
        bar.SetRowAddressRanges({0}, {0x1000}, {0x1000});
        bar.SetShowCounters(true);
        EXPECT_EQ(bar.GetDigitCount(), c.Digits) << c.Count;
        EXPECT_EQ(bar.width(), c.Digits * dw + ((c.Digits - 1) / 3 + 2) * (dw / 2)) << c.Count;
    }
}

TEST_F(SideBarTest, RowStatesAndRangesAreReplacedWhole)
{
    CSideBar bar(nullptr);
    bar.SetRowStates({1, 3}, {SIDEBAR_BP_ON, SIDEBAR_NONE}, {SIDEBAR_PC_ARROW, SIDEBAR_TRACE_START});
    EXPECT_EQ(bar.GetIconState(1), SIDEBAR_BP_ON);
    EXPECT_EQ(bar.GetMarkerState(1), SIDEBAR_PC_ARROW);
    EXPECT_EQ(bar.GetMarkerState(3), SIDEBAR_TRACE_START);
    bar.SetRowStates({1, 2}, {SIDEBAR_BP_ON}, {SIDEBAR_NONE, SIDEBAR_NONE});
    EXPECT_EQ(bar.GetIconState(1), SIDEBAR_NONE) << "unequal lists leave both maps empty";
    EXPECT_EQ(bar.GetMarkerState(1), SIDEBAR_NONE);

    // Ranges above 4 GiB keep their whole addresses; all-ones and (0, 0) rows are skipped.
    bar.SetRowAddressRanges({0, 1, 2, 3}, {0x1'0000'0010ull, 0x1'0000'0000ull, ~U64(0), 0},
                            {0x1'0000'0014ull, 0x1'0000'0000ull, ~U64(0), 0});
    EXPECT_TRUE(bar.HasRowRange(0));
    EXPECT_TRUE(bar.HasRowRange(1));
    EXPECT_FALSE(bar.HasRowRange(2));
    EXPECT_FALSE(bar.HasRowRange(3));
    EXPECT_EQ(bar.GetCoveredSpan(), qMakePair(U64(0x1'0000'0000ull), U64(0x14)));
    bar.SetRowAddressRanges({0, 1}, {0x10}, {0x14, 0x18});
    EXPECT_TRUE(bar.HasRowRange(0)) << "unequal lists change nothing";
    // Rows of single addresses that share one address cover nothing.
    bar.SetRowAddressRanges({0, 1}, {0x20, 0x20}, {0x20, 0x20});
    EXPECT_EQ(bar.GetCoveredSpan(), qMakePair(U64(0x20), U64(0)));
    // A range running to the top of the address space ends at the highest address.
    bar.SetRowAddressRanges({0}, {~U64(0) - 4}, {~U64(0)});
    EXPECT_EQ(bar.GetCoveredSpan().second, 4u);

    bar.SetRowStates({0}, {SIDEBAR_BP_ON}, {SIDEBAR_PC_ARROW});
    bar.Clear();
    EXPECT_EQ(bar.GetIconState(0), SIDEBAR_NONE);
    EXPECT_EQ(bar.GetMarkerState(0), SIDEBAR_PC_ARROW) << "markers stay until the next row states";
    EXPECT_FALSE(bar.HasRowRange(0));
}

TEST_F(SideBarTest, PressesReportRowsOnlyWithARowHeight)
{
    CSideBar bar(nullptr);
    bar.resize(20, 200);
    QSignalSpy clicks(&bar, &CSideBar::MouseClicked);
    ASSERT_EQ(bar.GetRowHeight(), 0);
    EXPECT_EQ(bar.GetRowCount(), 0);
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 40));
    EXPECT_EQ(clicks.count(), 0) << "no row exists before the owner sets the row height";

    bar.SetRowHeight(16);
    QTest::mousePress(&bar, Qt::RightButton, Qt::NoModifier, QPoint(5, 40));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 2);
    EXPECT_EQ(clicks.at(0).at(1).toInt(), int(Qt::RightButton));
}

// The PC arrow is drawn over a breakpoint in its row's cell; rows without states show the bar.
TEST_F(SideBarTest, PaintsIconsInTheirRows)
{
    CSideBar bar(nullptr);
    bar.SetRowHeight(17);
    bar.SetIconSize(17 - CSideBar::ICON_MARGIN);
    bar.resize(18, 17 * 6);
    bar.SetRowStates({1, 3, 4}, {SIDEBAR_NONE, SIDEBAR_BP_ON, SIDEBAR_BP_ON},
                     {SIDEBAR_PC_ARROW, SIDEBAR_NONE, SIDEBAR_PC_ARROW});
    const QImage image = bar.grab().toImage();
    const QRgb bar_ = GUI_GetBaseWindowMixColor().rgb();
    const auto rowPixels = [&](int row) {
        int painted = 0;
        for (int y = row * 17; y < (row + 1) * 17; y++) {
            for (int x = 0; x < 18; x++)
                painted += image.pixel(x, y) != bar_;
        }
        return painted;
    };
    EXPECT_EQ(rowPixels(0), 0);
    EXPECT_GT(rowPixels(1), 20) << "PC arrow";
    EXPECT_EQ(rowPixels(2), 0);
    EXPECT_GT(rowPixels(3), 20) << "breakpoint";
    EXPECT_GT(rowPixels(4), 20) << "breakpoint under the PC arrow";
    EXPECT_EQ(rowPixels(5), 0);
}

} // namespace
