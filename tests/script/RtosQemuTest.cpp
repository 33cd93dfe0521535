// The tinyrr plug-in on QEMU mps2-an385 with cm3_tinyrr.elf stopped at the 41st call of
// task_b_marker: the RTOS window's task table against gdb-multiarch's walk of the task list on a
// second QEMU stopped at the same call (the scheduler is deterministic under -icount). Fails when
// QEMU, gdb, the program or the ARM core plug-in is missing.
#include "TinyrrOnQemu.h"

#include "common/ChildProcess.h"
#include "common/TinyrrTaskWalk.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

namespace {

using tinyrr::GdbTaskWalk;

TEST(RtosQemu, TinyrrPluginListsTheTasksAsGdbWalksThem)
{
    const QString elf = CTinyrrOnQemu::Elf();
    QStringList gdbRows;
    QString gdbRunning, gdbText;
    ASSERT_TRUE(GdbTaskWalk(elf, &gdbRows, &gdbRunning, &gdbText)) << gdbText.toStdString();
    ASSERT_EQ(gdbRunning, "Worker");

    CTinyrrOnQemu target;
    ASSERT_TRUE(target.Error.empty()) << target.Error;
    CRTOSWindow window(nullptr);
    window.Refresh(true);

    QStringList rows;
    for (int row = 0; row < window.GetRowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < window.GetColumnCount(); ++column)
            cells << window.GetCellText(row, column);
        rows << cells.join(QLatin1Char('|'));
    }
    QStringList titles;
    for (int column = 0; column < window.GetColumnCount(); ++column)
        titles << window.GetCurrentModel()->GetColumnTitle(column);
    EXPECT_EQ(titles, (QStringList{"ID", "Name", "Priority", "State", "Delay", "SP"}));
    EXPECT_EQ(rows, gdbRows);
    EXPECT_EQ(window.GetTask(window.GetRunningRow()).Name, gdbRunning);
    EXPECT_EQ(window.GetTask(window.GetRunningRow()).Id, 2u);

    // The context switch happens in PendSV, at the address nm gives it.
    QList<U32> switches;
    EXPECT_EQ(OSPluginHost_GetContextSwitchAddrs(&switches), 0);
    const telvo_test::ChildResult nm = telvo_test::runChild({"arm-none-eabi-nm", elf.toStdString()}, 30000);
    ASSERT_TRUE(nm.started && !nm.timedOut) << "arm-none-eabi-nm is required";
    U32 pendSv = 0;
    for (const QString &line : QString::fromStdString(nm.out).split(QLatin1Char('\n')))
        if (line.endsWith(QLatin1String(" PendSV_Handler")))
            pendSv = line.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16);
    ASSERT_NE(pendSv, 0u);
    EXPECT_EQ(switches, QList<U32>{pendSv});
}

} // namespace
