// The tinyrr plug-in on QEMU mps2-an385 with cm3_tinyrr.elf stopped at the 41st call of
// task_b_marker: the RTOS window's task table against gdb-multiarch's walk of the task list on a
// second QEMU stopped at the same call (the scheduler is deterministic under -icount). Fails when
// QEMU, gdb, the program or the ARM core plug-in is missing.
#include "TinyrrOnQemu.h"

#include "common/ChildProcess.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

namespace {

constexpr int kTaskCount = 4;

// gdb's walk of the task list, one "TCB|id|name|prio|state|delay|sp" line per task, and the
// running task's name.
bool GdbTaskWalk(const QString &elf, QStringList *rows, QString *running, QString *text)
{
    QStringList commands = {"break task_b_marker",
                            QStringLiteral("ignore 1 %1").arg(CTinyrrOnQemu::kMarkerHit - 1), "continue"};
    static const char *const kStates[] = {"Ready", "Running", "Waiting"};
    QString tcb = QStringLiteral("os_tcb_list");
    for (int i = 0; i < kTaskCount; ++i, tcb += QStringLiteral("->next")) {
        // The state's text is chosen by gdb from the number, as the plug-in does.
        commands << QStringLiteral("printf \"TCB|0x%X|%s|%u|%u|%u|0x%08X\\n\", %1->id, %1->name, %1->prio, "
                                   "%1->state, %1->delay, (unsigned)%1->sp + 64")
                        .arg(tcb);
    }
    commands << QStringLiteral("printf \"END|%u\\n\", (unsigned)%1").arg(tcb);
    commands << "printf \"RUN|%s\\n\", os_current->name"
             << "kill";
    GDB_VIEW view;
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), CTinyrrOnQemu::Machine(), elf);
    if (!qemu.WaitListening()) {
        *text = QStringLiteral("qemu-system-arm did not start");
        return false;
    }
    const bool ran = RunGdb(elf, qemu.Port(), QString(), commands, &view);
    *text = view.Text;
    if (!ran)
        return false;
    for (const QString &line : view.Text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("TCB|"))) {
            QStringList fields = line.trimmed().split(QLatin1Char('|')).mid(1);
            const int state = fields.value(3).toInt();
            fields[3] = state >= 0 && state < 3 ? QLatin1String(kStates[state]) : QStringLiteral("Unknown");
            rows->append(fields.join(QLatin1Char('|')));
        } else if (line.startsWith(QLatin1String("RUN|"))) {
            *running = line.trimmed().mid(4);
        } else if (line.startsWith(QLatin1String("END|")) && line.trimmed() != QLatin1String("END|0")) {
            return false; // more tasks than the walk printed
        }
    }
    return rows->size() == kTaskCount && !running->isEmpty();
}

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
