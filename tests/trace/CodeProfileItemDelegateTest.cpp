// The coverage bars of the code-profile delegate, grabbed offscreen from a view: fractions
// 0.6 and 0.3 in a 101-pixel bar, and the saturated colour of a full bar.

#include "trace/profile/CodeProfileItemDelegate.h"

#include "common/WindowWaits.h"
#include "gui/Colors.h"
#include "gui/ItemRoles.h"
#include "gui/TreeView.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTest>

namespace {

constexpr int BAR_PIXELS = 101;

// One cell of bar data in a view with the delegate; the grabbed row of pixels through it.
std::vector<QColor> GrabBar(U64 barData)
{
    CTreeView view;
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), qulonglong(barData), ROLE_PROFILE_BAR);
    view.setModel(&model);
    CCodeProfileItemDelegate delegate(&view);
    view.setItemDelegate(&delegate);
    view.setRootIsDecorated(false);
    view.setIndentation(0);
    view.header()->setMinimumSectionSize(1);
    view.header()->setStretchLastSection(false);
    view.setColumnWidth(0, BAR_PIXELS);
    view.resize(BAR_PIXELS + 60, 80);
    view.show();
    EXPECT_TRUE(WaitForWindowExposed(&view));
    const QRect cell = view.visualRect(model.index(0, 0));
    EXPECT_EQ(cell.width(), BAR_PIXELS);
    const QImage picture = view.viewport()->grab().toImage();
    std::vector<QColor> row;
    for (int x = cell.left(); x <= cell.right() + 1; x++)
        row.push_back(picture.pixelColor(x, cell.center().y()));
    return row;
}

int RunOf(const std::vector<QColor> &row, size_t from, const QColor &color)
{
    size_t x = from;
    while (x < row.size() && row[x].rgb() == color.rgb())
        x++;
    return int(x - from);
}

TEST(CodeProfileItemDelegate, BarsShowBothFractions)
{
    const std::vector<QColor> row = GrabBar((6000ULL << 32) | 3000);
    const QColor bar = CCodeProfileItemDelegate::BarColor(false);
    const QColor lighter = GUI_GetColor(COLOR_EXEC_PROFILE_BAD_INSTR).lighter(170);
    // The bar starts one pixel into the cell: 60 pixels of bar colour, 30 lighter, then the
    // background to the bar's end.
    ASSERT_GT(row.size(), 95u);
    EXPECT_EQ(RunOf(row, 1, bar), 60);
    EXPECT_EQ(RunOf(row, 61, lighter), 30);
    // (the bar's last column lies past the cell, where the view clips it)
    EXPECT_GE(RunOf(row, 91, GUI_GetBaseColor()), 8);
}

TEST(CodeProfileItemDelegate, FullBarUsesTheSaturatedColour)
{
    QColor expected = GUI_GetColor(COLOR_PROGRESS_BAR_PROGRESS);
    expected.setHsv(expected.hsvHue(), std::min(255, int(expected.hsvSaturation() * 2.5f)), expected.value(),
                    255);
    const std::vector<QColor> full = GrabBar(10000ULL << 32);
    EXPECT_GE(RunOf(full, 1, expected), BAR_PIXELS - 2);
    const std::vector<QColor> almost = GrabBar(9999ULL << 32);
    EXPECT_EQ(almost[1].rgb(), CCodeProfileItemDelegate::BarColor(false).rgb());
    EXPECT_NE(almost[1].rgb(), expected.rgb());
}

TEST(CodeProfileItemDelegate, CellsWithoutBarDataGetNoBar)
{
    const std::vector<QColor> row = GrabBar(0);
    EXPECT_GE(RunOf(row, 1, GUI_GetBaseColor()), BAR_PIXELS - 2);
}

} // namespace
