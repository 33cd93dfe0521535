#pragma once

// cm3_tinyrr.elf's task list as gdb-multiarch walks it on a QEMU mps2-an385 of its own, stopped
// at the kMarkerHit-th call of task_b_marker (the scheduler is deterministic under -icount): the
// oracle of the RTOS window's task table.

#include "common/GdbBacktrace.h"
#include "common/GdbOracle.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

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

// gdb's names of the ARM core registers 0 to 15.
inline const char *const kGdbRegisterNames[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                                "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
constexpr int kArmCoreRegisters = 16;

// What gdb sees of Ticker (the first task of the list) at the stop: its name, the registers
// after setting those the scheduler saved on its stack, the backtrace from them and the values
// `print ticks` gives in frame 1 (os_delay, whose call of os_yield switched the task away) and
// `print round` in frame 2 (task_a; on the stack, in a register saved by a callee, or at -O2 in
// one the exception saved, by the build).
struct GDB_TASK_VIEW
{
    std::string Name;
    std::map<std::string, U64> Regs;
    std::vector<GDB_FRAME> Frames;
    std::vector<U64> FrameAddresses; // as `bt` prints them, 0 where it prints none
    std::string Ticks;
    std::string Round;
    std::string FrameInfos; // `info frame` of every frame, innermost first
    QString Text;
};

// The value of gdb's `print` in `printed` ("$1 = 2": the text after the history number).
inline std::string GdbPrintedValue(const std::string &printed)
{
    const size_t equal = printed.find(" = ");
    if (equal == std::string::npos)
        return {};
    return printed.substr(equal + 3, printed.find('\n', equal) - equal - 3);
}

inline bool GdbTickerView(const QString &elf, GDB_TASK_VIEW *view)
{
    // PendSV stores r4-r11 at the task's saved sp, above them the hardware frame r0-r3, r12, lr,
    // pc, xpsr; the task ran with the sp 64 bytes above.
    QStringList commands = {"break task_b_marker", QStringLiteral("ignore 1 %1").arg(kMarkerHit - 1),
                            "continue", "printf \"NAME|%s\\n\", os_tcb_list->name",
                            "set $saved = (unsigned *)os_tcb_list->sp"};
    for (int i = 0; i < 4; ++i)
        commands << QStringLiteral("set $r%1 = $saved[%2]").arg(i).arg(8 + i);
    for (int i = 4; i < 12; ++i)
        commands << QStringLiteral("set $r%1 = $saved[%2]").arg(i).arg(i - 4);
    commands << "set $r12 = $saved[12]"
             << "set $lr = $saved[13]"
             << "set $pc = $saved[14]"
             << "set $sp = (unsigned)$saved + 64"
             << "printf \"REGS-BEGIN\\n\""
             << "info registers"
             << "printf \"REGS-END\\n\""
             << "bt"
             << "printf \"BT-END\\n\""
             << "frame 1"
             << "print ticks"
             << "printf \"TICKS-END\\n\""
             << "frame 2"
             << "print round"
             << "printf \"ROUND-END\\n\""
             << "frame apply all -q info frame"
             << "printf \"FRAMES-END\\n\""
             << "kill";
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), Machine(), elf);
    if (!qemu.WaitListening()) {
        view->Text = QStringLiteral("qemu-system-arm did not start");
        return false;
    }
    GDB_VIEW gdb;
    const bool ran = RunGdb(elf, qemu.Port(), QString(), commands, &gdb);
    view->Text = gdb.Text;
    if (!ran)
        return false;
    const std::string text = gdb.Text.toStdString();
    view->Name = GdbTextBetween(text, "NAME|", "\n");
    view->Regs = GdbParseRegisters(GdbTextBetween(text, "REGS-BEGIN", "REGS-END"));
    view->Frames = GdbParseBacktrace(GdbTextBetween(text, "REGS-END", "BT-END"));
    view->FrameAddresses = GdbParseFrameAddresses(GdbTextBetween(text, "REGS-END", "BT-END"));
    view->Ticks = GdbPrintedValue(GdbTextBetween(text, "BT-END", "TICKS-END"));
    view->Round = GdbPrintedValue(GdbTextBetween(text, "TICKS-END", "ROUND-END"));
    view->FrameInfos = GdbTextBetween(text, "ROUND-END", "FRAMES-END");
    return view->Regs.size() >= size_t(kArmCoreRegisters) && view->Frames.size() >= 2;
}

} // namespace tinyrr
