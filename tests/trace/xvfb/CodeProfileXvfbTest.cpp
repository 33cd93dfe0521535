// The code-profile tree under a real X server: cm3_cpfix.elf with the counts of its execution
// log, grouped by files and expanded down to the instructions, with the coverage delegate.
// The rows and bars are drawn (the picture is not blank) and the picture is saved.

#include "trace/profile/CodeProfileDataModel.h"
#include "trace/profile/CodeProfileItemDelegate.h"

#include "../ExecLogOracle.h"
#include "common/ScreenShot.h"
#include "gui/TreeView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>

#include <functional>

namespace {

class CodeProfileXvfb : public CodeProfileOnCpfix
{
};

TEST_F(CodeProfileXvfb, ExpandedTreeWithBars)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CTreeView view;
    CCodeProfileDataModel *model = new CCodeProfileDataModel(&view);
    view.setModel(model);
    CCodeProfileItemDelegate *delegate = new CCodeProfileItemDelegate(&view);
    view.setItemDelegate(delegate);
    model->SetFlag(CP_TREE_GROUP_BY_FILES, true);
    model->Rebuild(true, true);
    model->ExpandAllItems(QModelIndex());
    view.resize(1100, 760);
    view.setColumnWidth(CP_COLUMN_FUNCTION, 380);
    for (int column = CP_COLUMN_SRC_COVERAGE; column < CP_COLUMN_COUNT; column++)
        view.setColumnWidth(column, 140);
    view.show();
    // Open cpfix_main.c down to leaf's instructions, and the other file's rows.
    std::function<void(const QModelIndex &, int)> open = [&](const QModelIndex &parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); row++) {
            const QModelIndex index = model->index(row, 0, parent);
            const QString name = index.data().toString();
            if (depth == 0 && name != "cpfix_main.c")
                continue;
            if (depth == 1 && name != "leaf" && name != "main")
                continue;
            view.expand(index);
            open(index, depth + 1);
        }
    };
    open(QModelIndex(), 0);
    const SCREEN_SHOT shot = TakeScreenShot(&view, QStringLiteral("code_profile_tree"));
    // Something besides the background: text and bars.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.Picture.height(); y += 3) {
        for (int x = 0; x < shot.Picture.width(); x += 3)
            colours.insert(shot.Picture.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 10);
    EXPECT_GT(model->rowCount(), 2);
}

} // namespace
