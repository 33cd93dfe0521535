// The RTOS window docked in a main window and filled by the tinyrr plug-in from QEMU, shown by a
// real X server and saved as a picture; the running task's row carries the running arrow.
#include "../TinyrrOnQemu.h"

#include "common/DockedRtosWindow.h"
#include "common/ScreenShot.h"
#include "gui/Colors.h"
#include "gui/TreeView.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>

namespace {

TEST(RtosWindowPicture, DockedTaskListShowsTheRunningArrow)
{
    CTinyrrOnQemu target;
    ASSERT_TRUE(target.Error.empty()) << target.Error;
    CDockedRtosWindow<> docked(760, 320);
    QMainWindow &mainWindow = docked.MainWindow;
    QDockWidget *dock = docked.Dock;
    CRTOSWindow *window = docked.Window;
    window->Refresh(true);
    dock->setWindowTitle(window->GetName());

    ASSERT_EQ(window->GetRowCount(), 4);
    const int running = window->GetRunningRow();
    ASSERT_EQ(window->GetTask(running).Name, "Worker");
    CTreeView *view = window->GetTaskView();
    ASSERT_NE(view, nullptr);
    const QModelIndex cell = view->currentIndex();
    ASSERT_TRUE(cell.isValid());
    EXPECT_EQ(cell.sibling(cell.row(), 1).data().toString(), "Worker");
    const QImage arrow = CTaskDataModel::GetTaskIcon(TASK_STATE_RUNNING, true).toImage();
    EXPECT_EQ(qvariant_cast<QPixmap>(cell.data(Qt::DecorationRole)).toImage(), arrow);

    const SCREEN_SHOT shot = TakeScreenShot(&mainWindow, QStringLiteral("rtos-window-task-list"));
    // The arrow's fill colour is on the screen inside the running row's first cell.
    const QRect cellRect(view->viewport()->mapTo(&mainWindow, view->visualRect(cell).topLeft()),
                         view->visualRect(cell).size());
    const QPoint frameOffset = mainWindow.geometry().topLeft() - mainWindow.frameGeometry().topLeft();
    const QRect area = cellRect.translated(frameOffset);
    QColor fill = GUI_GetColor(COLOR_PC_ACTIVE);
    fill.setAlpha(255);
    int filled = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.Picture.rect().contains(x, y) && shot.Picture.pixelColor(x, y).rgb() == fill.rgb())
                ++filled;
    EXPECT_GT(filled, 10) << "saved " << shot.SavedPath.toStdString();
}

} // namespace
