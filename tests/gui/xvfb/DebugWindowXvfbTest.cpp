// A docked debug window under a real X server: grid lines, a drop-down cell, the member-limit
// note and a shown tool tip, with a second dock tabbed behind it. The picture is saved.
#include "../TestTableModel.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/DockWindow.h"
#include "gui/ItemDelegate.h"
#include "gui/SortFilter.h"
#include "gui/ToolTip.h"
#include "gui/TreeView.h"
#include "gui/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMainWindow>
#include <QTest>

namespace {

using ROW = CTestTableModel::ROW;

TEST(DebugWindowXvfbTest, ADockedWindowWithItsCellsNoteAndToolTip)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SYS_VAR *members = SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS);
    ASSERT_NE(members, nullptr);
    const U64 savedMembers = SysVar_GetValue(members);
    SysVar_SetValue(members, 2, false);
    SYS_VAR *tips = SysVar_GetRow(PREF_SHOW_TOOLTIPS);
    ASSERT_NE(tips, nullptr);
    const U64 savedTips = SysVar_GetValue(tips);
    SysVar_SetValue(tips, 1, false);

    QMainWindow main;
    main.setObjectName(QStringLiteral("MainWindow"));
    main.setWindowTitle(QStringLiteral("Telvo"));
    main.setGeometry(120, 90, 760, 420);
    auto addDock = [&](const QString &name) {
        auto *dock = new CDockWindow(&main);
        dock->setObjectName(name);
        dock->setWindowTitle(name);
        auto *window = new CWindow(dock, name);
        dock->setWidget(window);
        main.addDockWidget(Qt::BottomDockWidgetArea, dock);
        return std::pair{dock, window};
    };
    auto [behindDock, behind] = addDock(QStringLiteral("Registers 1"));
    auto [dock, window] = addDock(QStringLiteral("Locals"));
    main.setCentralWidget(new QWidget(&main));
    main.tabifyDockWidget(behindDock, dock);

    auto *view = new CTreeView(window, false);
    window->setCentralWidget(view);
    auto *model = new CTestTableModel(view);
    model->ChildCountLimited = true;
    auto *proxy = new CSortFilter(view, model);
    proxy->setSourceModel(model);
    view->setModel(proxy);
    window->SetActive(true);
    ROW *first = model->Add(nullptr, {"counter", "42", "1.5", "0x20000000"});
    ROW *mode = model->Add(nullptr, {"mode", "fast", "", "0x20000004"});
    model->SetRole(mode, CTestTableModel::COL_VALUE, ROLE_DROP_DOWN_ITEMS, QStringList{"fast", "slow"});
    ROW *record = model->Add(nullptr, {"record", "", "", "0x20000008"});
    for (const char *member : {"a", "b", "c"})
        model->Add(record, {QLatin1String(member), "1", "", ""});
    view->header()->resizeSection(0, 160);
    view->header()->resizeSection(1, 110);
    view->header()->resizeSection(2, 90);

    main.show();
    dock->raise();
    ASSERT_TRUE(WaitForWindowExposed(&main));
    view->expand(proxy->mapFromSource(model->IndexOf(record)));

    // The tool tip of the first row, at a cursor inside the view.
    const QModelIndex counter = proxy->mapFromSource(model->IndexOf(first, CTestTableModel::COL_VALUE));
    const QPoint cursor = view->viewport()->mapToGlobal(view->visualRect(counter).center());
    model->GetToolTipData(model->IndexOf(first));
    CToolTip *tip = CToolTip::GetInstance();
    tip->SetText(QStringLiteral("counter"));
    // The pointer stays over the window, so the tool tip's watchdog keeps it up.
    QCursor::setPos(cursor);
    QTest::qWait(50);
    tip->Show(cursor, 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tip->isVisible() && !tip->IsPending(); }, telvo_test::ScaledMs(10000)))
        << tip->isVisible() << tip->IsPending() << tip->IsShowRequested();

    const SCREEN_SHOT shot = TakeScreenShot(&main, QStringLiteral("debug-window"));
    auto toShot = [&](QWidget *widget, const QPoint &p) {
        return widget->mapToGlobal(p) - shot.Frame.topLeft();
    };

    // Grid lines: the bottom edge of a cell has the grid colour.
    const QRect cell = view->visualRect(counter);
    const QColor grid = GUI_GetColor(COLOR_TABLE_GRID_LINES);
    const QColor pixel =
        shot.Picture.pixelColor(toShot(view->viewport(), QPoint(cell.center().x(), cell.bottom())));
    EXPECT_LE(qAbs(pixel.red() - grid.red()) + qAbs(pixel.green() - grid.green()) +
                  qAbs(pixel.blue() - grid.blue()),
              12)
        << pixel.name().toStdString() << " vs " << grid.name().toStdString();

    // The drop-down indicator at the right end of the mode cell.
    const QRect modeCell =
        view->visualRect(proxy->mapFromSource(model->IndexOf(mode, CTestTableModel::COL_VALUE)));
    const QRect square(
        toShot(view->viewport(), QPoint(modeCell.right() - modeCell.height(), modeCell.top() + 2)),
        QSize(modeCell.height() - 2, modeCell.height() - 4));
    EXPECT_GT(ShareNotOfColour(shot.Picture, square, GUI_GetBaseColor()), 0.03) << "no indicator";

    // The member-limit note across the row of member number 2.
    const QModelIndex limit = proxy->mapFromSource(model->IndexOf(model->Row(record, 2)));
    const QRect noteRow = view->visualRect(limit);
    const QRect noteArea(toShot(view->viewport(), QPoint(noteRow.left() + 4, noteRow.top() + 2)),
                         QSize(view->viewport()->width() - noteRow.left() - 8, noteRow.height() - 4));
    EXPECT_GT(ShareNotOfColour(shot.Picture, noteArea, GUI_GetBaseColor()), 0.03) << "no note";
    EXPECT_TRUE(view->visualRect(limit).isValid());

    // The tool tip at the cursor + (12, 17), its title drawn in its header.
    EXPECT_EQ(tip->frameGeometry().topLeft(), cursor + QPoint(12, 17));
    const QRect header(tip->frameGeometry().topLeft() - shot.Frame.topLeft(),
                       QSize(tip->width(), tip->GetHeaderHeight()));
    EXPECT_GT(ShareNotOfColour(shot.Picture, header, tip->palette().color(QPalette::ToolTipBase)), 0.02);

    // The hidden tabbed dock lies at negative coordinates.
    EXPECT_TRUE(behindDock->x() < 0 || behindDock->y() < 0) << behindDock->x() << "," << behindDock->y();
    EXPECT_FALSE(behind->IsVisible());
    EXPECT_TRUE(window->IsVisible());

    CToolTip::DestroyInstance();
    SysVar_SetValue(members, savedMembers, false);
    SysVar_SetValue(tips, savedTips, false);
}

} // namespace
