// The stepping corpus (targets/stepping) as its test and its benchmark use it: the builds and
// their boards, the marked lines of the source, and gdb's chains of next, step and finish from
// each marked line with where each stopped. Header only, so that the benchmark (built without the
// test libraries) can include it.
#pragma once

#include "common/GdbOracle.h"

#include "foundation/Types.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

namespace SteppingCorpus {

constexpr int kCorpusStepLimitMs = 60000;

struct CORPUS_BUILD
{
    const char *Program;
    const char *QemuBinary;
    QStringList QemuMachine;
    const char *DeviceName;
    int TargetIF;
    U32 CoreId;
};

inline CORPUS_BUILD Arm(const char *program)
{
    return {program, "qemu-system-arm", {"-M", "mps2-an385", "-cpu", "cortex-m3"}, "MPS2-AN385",
            1,       0x030000FF};
}

inline CORPUS_BUILD Riscv(const char *program)
{
    return {program, "qemu-system-riscv32", {"-M", "sifive_e", "-bios", "none"}, "FE310", 0, 0x13FFFFFF};
}

inline void PrintTo(const CORPUS_BUILD &build, std::ostream *out)
{
    *out << build.Program;
}

// One command of a chain and where gdb stopped after it.
struct GDB_STOP
{
    // "bp" (run to the marked line), "next", "step", "finish", "finish_inline" (a finish out of an
    // inlined frame), "skip"
    std::string Command;
    U64 PC = 0;
    int Line = 0;
};

// The marked lines of the corpus source ("step:" comments) and whether each is in main.
struct MARKER
{
    int Line;
    bool InMain;
};

// The line of the marked line whose marker text holds `text`; 0 when none.
inline int MarkerLine(const char *text)
{
    QFile file(QStringLiteral(TELVO_SOURCE_DIR "/targets/stepping/stepping.c"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int number = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        number++;
        if (line.contains("/* step:") && line.contains(text))
            return number;
    }
    return 0;
}

inline std::vector<MARKER> Markers()
{
    QFile file(QStringLiteral(TELVO_SOURCE_DIR "/targets/stepping/stepping.c"));
    std::vector<MARKER> markers;
    if (!file.open(QIODevice::ReadOnly))
        return markers;
    bool inMain = false;
    int number = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        number++;
        inMain = inMain || line.startsWith("int main(");
        if (line.contains("/* step:"))
            markers.push_back({number, inMain});
    }
    return markers;
}

// gdb's side: a function that runs one command and prints where the innermost frame stands. A
// finish is skipped where it means nothing (main, the outermost frame); out of an inlined frame
// gdb steps until the caller's code runs. A line without code gets no breakpoint. telvo_advance
// runs to a line as a run to an address does (no user breakpoint: a stop where an inlined call
// begins stands at its call site).
inline const char *const kGdbHelpers =
    "python exec(\""
    "def telvo_stop(kind):\\n"
    "  f = gdb.selected_frame()\\n"
    "  print('GDB-STOP=%s %x %d' % (kind, f.pc(), f.find_sal().line))\\n"
    "def telvo_run(cmd):\\n"
    "  f = gdb.selected_frame()\\n"
    "  if cmd == 'finish' and (f.name() == 'main' or f.older() is None):\\n"
    "    print('GDB-STOP=skip 0 0')\\n"
    "    return\\n"
    "  kind = 'finish_inline' if cmd == 'finish' and f.type() == gdb.INLINE_FRAME else cmd\\n"
    "  gdb.execute(cmd, to_string=True)\\n"
    "  telvo_stop(kind)\\n"
    "def telvo_go(line):\\n"
    "  try:\\n"
    "    gdb.execute('tbreak stepping.c:%d' % line, to_string=True)\\n"
    "  except gdb.error:\\n"
    "    print('GDB-STOP=skip 0 0')\\n"
    "    return\\n"
    "  gdb.execute('continue', to_string=True)\\n"
    "  telvo_stop('bp')\\n"
    "def telvo_advance(line):\\n"
    "  gdb.execute('advance stepping.c:%d' % line, to_string=True)\\n"
    "  telvo_stop('bp')\\n"
    "\")";

// The chains: from each marked line in main next, step, finish, next; from each other marked
// line step, next, finish; then once more from each other marked line, a finish right after the
// breakpoint stop and a next; and once more a next, a step and a next, so that a step also starts
// where a next stopped at the first instruction of an inlined call.
inline QStringList GdbCommands(const std::vector<MARKER> &markers)
{
    QStringList commands = {QString::fromLatin1(kGdbHelpers)};
    auto go = [&](int line) { commands << QStringLiteral("python telvo_go(%1)").arg(line); };
    auto run = [&](const char *command) {
        commands << QStringLiteral("python telvo_run('%1')").arg(command);
    };
    for (const MARKER &marker : markers) {
        go(marker.Line);
        if (marker.InMain) {
            for (const char *command : {"next", "step", "finish", "next"})
                run(command);
        } else {
            for (const char *command : {"step", "next", "finish"})
                run(command);
        }
    }
    for (const MARKER &marker : markers) {
        if (marker.InMain)
            continue;
        go(marker.Line);
        for (const char *command : {"finish", "next"})
            run(command);
    }
    for (const MARKER &marker : markers) {
        if (marker.InMain)
            continue;
        go(marker.Line);
        for (const char *command : {"next", "step", "next"})
            run(command);
    }
    commands << "kill";
    return commands;
}

inline std::vector<GDB_STOP> ParseStops(const QString &text)
{
    static const QRegularExpression stop(QStringLiteral("^GDB-STOP=(\\w+) ([0-9a-f]+) (\\d+)$"));
    std::vector<GDB_STOP> stops;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = stop.match(line.trimmed());
        if (match.hasMatch())
            stops.push_back({match.captured(1).toStdString(), match.captured(2).toULongLong(nullptr, 16),
                             match.captured(3).toInt()});
    }
    return stops;
}

// The six builds: -O0, -O2 and -Os on each board.
inline std::vector<CORPUS_BUILD> AllBuilds()
{
    return {Arm("stepping-cm3-O0.elf"),    Arm("stepping-cm3-O2.elf"),    Arm("stepping-cm3-Os.elf"),
            Riscv("stepping-rv32-O0.elf"), Riscv("stepping-rv32-O2.elf"), Riscv("stepping-rv32-Os.elf")};
}

} // namespace SteppingCorpus
