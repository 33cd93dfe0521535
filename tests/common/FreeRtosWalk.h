#pragma once

// A FreeRTOS firmware's tasks as gdb-multiarch walks the kernel's lists (freertos_walk.py) on a
// QEMU of its own, stopped at the hit-th call of a function: the oracle of the FreeRTOS awareness
// library. The board runs under -icount, so that the kernel's state at the stop is the same on
// every QEMU started the same way.

#include "common/GdbBacktrace.h"
#include "common/GdbOracle.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace freertos {

// QEMU's arguments for a board ("mps2-an385", "mps2-an386", "sifive_e").
inline QStringList Machine(const QString &board)
{
    QStringList args = {"-M", board, "-icount", "shift=4,align=off,sleep=off"};
    if (board == QLatin1String("sifive_e"))
        args << "-bios"
             << "none"; // the program is the whole flash image
    return args;
}

// The QEMU program of a board.
inline QString QemuBinary(const QString &board)
{
    return board == QLatin1String("sifive_e") ? QStringLiteral("qemu-system-riscv32")
                                              : QStringLiteral("qemu-system-arm");
}

struct GDB_WALK
{
    // "tcb|name|priority|state|stack base|top of stack|least free stack|run time" per task, in
    // the order the kernel's lists hold them (ready lists from the highest priority down).
    QStringList Rows;
    // Per task that is not running (its TCB's address): register name to value as its port's
    // saved frame holds them, in the order gdb printed them.
    QMap<U32, QList<QPair<QString, U64>>> Registers;
    U32 Running = 0;
    // With backtraces asked for: per waiting task, gdb's backtrace from its saved registers.
    QMap<U32, std::vector<GDB_FRAME>> Backtraces;
    QString Text; // gdb's output
};

// Runs `elf` on `board` to the `hit`-th call of `function` (its first instruction) and walks the
// tasks as the kernel's `port` ("CM3", "CM4F") saves them. False when
// gdb or QEMU failed or the walk did not finish.
inline bool GdbWalk(const QString &board, const QString &elf, const QString &port, const QString &function,
                    int hit, GDB_WALK *walk, bool backtraces = false)
{
    CHaltedQemu qemu(QemuBinary(board), Machine(board), elf);
    if (!qemu.WaitListening()) {
        walk->Text = QemuBinary(board) + QStringLiteral(" did not start");
        return false;
    }
    const QStringList commands = {
        QStringLiteral("source " TELVO_SOURCE_DIR "/tests/common/freertos_walk.py"),
        QStringLiteral("break *%1").arg(function),
        QStringLiteral("ignore 1 %1").arg(hit - 1),
        QStringLiteral("continue"),
        QStringLiteral("freertos-walk %1%2").arg(port, backtraces ? QStringLiteral(" bt") : QString()),
        QStringLiteral("kill")};
    GDB_VIEW view;
    const bool ran = RunGdb(elf, qemu.Port(), QString(), commands, &view);
    walk->Text = view.Text;
    if (!ran)
        return false;
    bool ended = false;
    for (const QString &raw : view.Text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("TASK|"))) {
            walk->Rows << line.mid(5);
        } else if (line.startsWith(QLatin1String("REGS|"))) {
            const QStringList fields = line.split(QLatin1Char('|'));
            QList<QPair<QString, U64>> registers;
            for (const QString &pair : fields.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
                registers.append({pair.section(QLatin1Char('='), 0, 0),
                                  pair.section(QLatin1Char('='), 1).toULongLong(nullptr, 16)});
            walk->Registers.insert(fields.value(1).toUInt(nullptr, 16), registers);
        } else if (line.startsWith(QLatin1String("RUN|"))) {
            walk->Running = line.mid(4).toUInt(nullptr, 16);
        } else if (line == QLatin1String("END")) {
            ended = true;
        }
    }
    const std::string text = view.Text.toStdString();
    for (size_t at = text.find("BT-BEGIN|"); at != std::string::npos; at = text.find("BT-BEGIN|", at + 1)) {
        const size_t lineEnd = text.find('\n', at);
        const size_t end = text.find("BT-END", at);
        if (lineEnd == std::string::npos || end == std::string::npos)
            return false;
        const U32 tcb =
            QString::fromStdString(text.substr(at + 9, lineEnd - at - 9)).trimmed().toUInt(nullptr, 16);
        walk->Backtraces.insert(tcb, GdbParseBacktrace(text.substr(lineEnd, end - lineEnd)));
    }
    return ended && !walk->Rows.isEmpty() && walk->Running != 0;
}

} // namespace freertos
