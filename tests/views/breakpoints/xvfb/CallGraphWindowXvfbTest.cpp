// The call-graph window under a real X server over the call-graph fixture: the reset handler's
// tree opened down to the leaf below thrice, the RAM function's warning cells. The rows are drawn
// (the tree is not blank) and the picture is saved.

#include "views/breakpoints/CallGraphWindow.h"

#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"
#include "common/SysVarOverride.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>

namespace {

TEST(CallGraphWindowXvfbTest, TreeWithFiguresIsDrawn)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CSysVarOverride groupRoots(PREF_CG_GROUP_BY_ROOT_FUNCS, 1);
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QStringLiteral(TELVO_TARGETS_DIR "/callgraph-cm3-O0.elf"),
                           CProgramWithCore::ARM_CORTEX_M3),
              0);
    CCallGraphWindow window(nullptr);
    window.resize(900, 460);
    window.show();
    window.Init();
    ASSERT_FALSE(window.IsEmpty());
    // thrice's start shows the path from the reset handler; its leaf below it.
    const QModelIndex reset = window.GetProxy()->index(2, 0);
    ASSERT_EQ(reset.data().toString(), QStringLiteral("Reset_Handler"));
    window.GetView()->expand(reset);
    const QModelIndex main = window.GetProxy()->index(1, 0, reset);
    window.GetView()->expand(main);
    for (int row = 0; row < window.GetProxy()->rowCount(main); ++row) {
        const QModelIndex child = window.GetProxy()->index(row, 0, main);
        if (child.data().toString() == QStringLiteral("thrice") ||
            child.data().toString() == QStringLiteral("self_rec"))
            window.GetView()->expand(child);
    }
    for (int column = 0; column < CCallGraphDataModel::COLUMN_COUNT; ++column)
        window.GetView()->resizeColumnToContents(column);

    const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("call-graph-window"));
    QWidget *viewport = window.GetView()->viewport();
    const QRect list(viewport->mapTo(&window, QPoint(0, 0)), viewport->size());
    const QColor base = window.GetView()->palette().color(QPalette::Base);
    EXPECT_GT(ShareNotOfColour(shot.Picture, list, base), 0.01) << shot.SavedPath.toStdString();
}

} // namespace
