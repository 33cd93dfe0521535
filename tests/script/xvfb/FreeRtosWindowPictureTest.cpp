// The RTOS window docked in a main window and filled by the FreeRTOS library for the Cortex-M4F
// port from QEMU mps2-an386, stopped inside the tick interrupt: shown by a real X server and saved
// as a picture. The dock carries the library's name, every task of the firmware has its row, the
// running task's row carries the running arrow, and blocked, delayed and suspended tasks the
// waiting square.
#include "common/DockedRtosWindow.h"
#include "common/FreeRtosOnQemu.h"
#include "common/ScreenShot.h"
#include "gui/TreeView.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>

namespace {

TEST(FreeRtosWindowPicture, TheFirmwaresTasksWithTheRunningArrow)
{
    const FIRMWARE firmware{"CM4F_O2", "cm4f_freertos-O2.elf", "CM4F", "mps2-an386", "MPS2-AN386", 1,
                            0x0E0000FF};
    CFreeRtosOnQemu target(firmware, "demo_tick_checkpoint", 1);
    ASSERT_TRUE(target.Error.empty()) << target.Error;
    CDockedRtosWindow<> docked(900, 300);
    QMainWindow &mainWindow = docked.MainWindow;
    QDockWidget *dock = docked.Dock;
    CRTOSWindow *window = docked.Window;
    window->Refresh(true);
    dock->setWindowTitle(window->GetName());

    EXPECT_EQ(dock->windowTitle(), QStringLiteral("FreeRTOS"));
    QStringList names;
    for (int row = 0; row < window->GetRowCount(); ++row)
        names << window->GetTask(row).Name;
    names.sort();
    EXPECT_EQ(names, (QStringList{"Consumer", "Float", "IDLE", "Parked", "Producer", "Sleeper", "Tmr Svc"}));
    const int running = window->GetRunningRow();
    ASSERT_GE(running, 0);
    CTreeView *view = window->GetTaskView();
    ASSERT_NE(view, nullptr);
    const QModelIndex cell = view->currentIndex();
    ASSERT_TRUE(cell.isValid());
    EXPECT_EQ(cell.row(), running);
    const QImage arrow = CTaskDataModel::GetTaskIcon(TASK_STATE_RUNNING, true).toImage();
    EXPECT_EQ(qvariant_cast<QPixmap>(cell.data(Qt::DecorationRole)).toImage(), arrow);
    // The kernel's waiting states carry the waiting square in the state column, as "Waiting" does.
    const int stateColumn = window->GetColumnIndex(QStringLiteral("State"));
    ASSERT_GE(stateColumn, 0);
    const QImage waiting = CTaskDataModel::GetTaskIcon(TASK_STATE_WAITING, false).toImage();
    QStringList waitingStates;
    for (int row = 0; row < window->GetRowCount(); ++row) {
        const QString state = window->GetTask(row).State;
        if (state != QLatin1String("Blocked") && state != QLatin1String("Delayed") &&
            state != QLatin1String("Suspended"))
            continue;
        waitingStates << state;
        const QModelIndex stateCell = view->model()->index(row, stateColumn);
        EXPECT_EQ(qvariant_cast<QPixmap>(stateCell.data(Qt::DecorationRole)).toImage(), waiting)
            << state.toStdString();
    }
    waitingStates.removeDuplicates();
    waitingStates.sort();
    EXPECT_EQ(waitingStates, (QStringList{"Blocked", "Delayed", "Suspended"}));

    const SCREEN_SHOT shot = TakeScreenShot(&mainWindow, QStringLiteral("freertos-window-task-list"));
    EXPECT_FALSE(shot.Picture.isNull());
    std::printf("saved %s\n", shot.SavedPath.toUtf8().constData());
}

} // namespace
