// Building the whole code-profile tree of the generated large program: every file, function,
// line and instruction row with both statistics blocks, over synthetic counters on every
// instruction (each fetched, conditional ones taken one way in three), timed next to
// arm-none-eabi-objdump -d -l on the same ELF in the same run.
// One line: "insts=<n> rows=<n> tree_ms=<n> objdump_ms=<n> target: no slower than objdump <ok|over>".

#include "trace/CodeProfile.h"
#include "trace/CodeProfileTree.h"

#include "common/ProgramWithCore.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <functional>

namespace {

// Counts every instruction of every function once, as the probe's statistics would.
U64 FeedSyntheticCounters()
{
    U64 instructions = 0;
    for (U64 function : ELF_GetFunctions()) {
        const CAddrRange range = ELF_GetSymAddrRange(function);
        if (range.start == U64(-1) || range.size == 0 || range.size > CP_TREE_MAX_RANGE_BYTES)
            continue;
        for (U64 address = range.start; address < range.End(); address += Core::GetInstAlign()) {
            if (!Core::IsKnownInstStart(address))
                continue;
            const U64 fetches = 1 + (address >> 1) % 7;
            const U64 notExec = CodeProfile_IsConditional(address) && address % 3 == 0 ? fetches : 0;
            CodeProfile_SetInstStats(address, 1, 0, 0, &fetches, &notExec);
            instructions++;
        }
    }
    return instructions;
}

U64 CountRows(const CCodeProfileItem &item)
{
    U64 rows = 1;
    for (const auto &child : item.Children)
        rows += CountRows(*child);
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString elf = QStringLiteral(TELVO_BENCH_LARGE_ELF);
    CProgramWithCore program;
    if (program.Open(elf, CProgramWithCore::ARM_CORTEX_M3) != CProgramWithCore::OPENED) {
        std::fprintf(stderr, "code_profile_tree_bench: cannot open %s with its core plug-in\n",
                     qPrintable(elf));
        return 1;
    }
    CodeProfile_Init(nullptr);
    const U64 instructions = FeedSyntheticCounters();

    QElapsedTimer clock;
    clock.start();
    CCodeProfileTree tree;
    tree.Flags = CP_TREE_GROUP_BY_FILES;
    tree.Rebuild(false, true);
    const qint64 treeMs = clock.elapsed();
    const U64 rows = CountRows(tree.Root);

    QProcess objdump;
    objdump.setStandardOutputFile(QProcess::nullDevice());
    clock.restart();
    objdump.start(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), QStringLiteral("-l"), elf});
    if (!objdump.waitForFinished(600000) || objdump.exitCode() != 0) {
        std::fprintf(stderr, "code_profile_tree_bench: arm-none-eabi-objdump failed\n");
        return 1;
    }
    const qint64 objdumpMs = clock.elapsed();
    std::printf("insts=%llu rows=%llu tree_ms=%lld objdump_ms=%lld target: no slower than objdump %s\n",
                (unsigned long long)instructions, (unsigned long long)rows, (long long)treeMs,
                (long long)objdumpMs, treeMs <= objdumpMs ? "ok" : "over");
    CodeProfile_Exit();
    return 0;
}
