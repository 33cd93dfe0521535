#pragma once

// cm3_tinyrr.elf's task list as gdb-multiarch walks it on a QEMU mps2-an385 of its own, stopped
// at the kMarkerHit-th call of task_b_marker (the scheduler is deterministic under -icount): the
// oracle of the RTOS window's task table.

#include "common/GdbOracle.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace tinyrr {

constexpr int kMarkerHit = 41;
constexpr int kTaskCount = 4;

inline QStringList Machine()
{
    return {"-M", "mps2-an385", "-cpu", "cortex-m3", "-icount", "shift=4,align=off,sleep=off"};
}

// One "id|name|prio|state|delay|sp" row per task, the running task's name in `running`, gdb's
// output in `text`; false when gdb or QEMU failed or the list holds another count of tasks.
inline bool GdbTaskWalk(const QString &elf, QStringList *rows, QString *running, QString *text)
{
    QStringList commands = {"break task_b_marker", QStringLiteral("ignore 1 %1").arg(kMarkerHit - 1),
                            "continue"};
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
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), Machine(), elf);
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

// Target memory at the same stop as binary files: RAM (its first 64 KiB, where the task control
// blocks and stacks lie) and flash (its first 64 KiB, where the task names lie). False when gdb
// or QEMU failed or a file was not written; gdb's output in `text`.
inline bool GdbMemoryDumps(const QString &elf, const QString &ramPath, const QString &flashPath,
                           QString *text)
{
    const QStringList commands = {
        "break task_b_marker",
        QStringLiteral("ignore 1 %1").arg(kMarkerHit - 1),
        "continue",
        QStringLiteral("dump binary memory %1 0x20000000 0x20010000").arg(ramPath),
        QStringLiteral("dump binary memory %1 0x00000000 0x00010000").arg(flashPath),
        "kill"};
    GDB_VIEW view;
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), Machine(), elf);
    if (!qemu.WaitListening()) {
        *text = QStringLiteral("qemu-system-arm did not start");
        return false;
    }
    const bool ran = RunGdb(elf, qemu.Port(), QString(), commands, &view);
    *text = view.Text;
    return ran && QFileInfo(ramPath).size() == 0x10000 && QFileInfo(flashPath).size() == 0x10000;
}

} // namespace tinyrr
