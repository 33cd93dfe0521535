// Building the whole code-profile tree of the generated large program: every file, function,
// line and instruction row with both statistics blocks, over synthetic counters on every
// instruction (each fetched, conditional ones taken one way in three), timed next to
// arm-none-eabi-objdump -d -l on the same ELF in the same run.
// Beside the wall-clock times it reports the processor time of all threads (user + system) and
// the peak resident memory: of this process while it builds the tree (the growth over what the
// opened program already held) and of objdump as a child.
// One line: "insts=<n> rows=<n> tree_ms=<n> tree_cpu_ms=<n> tree_peak_kb=<n> objdump_ms=<n>
// objdump_cpu_ms=<n> objdump_peak_kb=<n> target: no slower than objdump <ok|over>" (over when the
// tree takes more processor time than objdump).

#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileTree.h"

#include "common/ProgramWithCore.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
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

// Processor time of every thread of this process, in milliseconds.
qint64 ProcessCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Peak resident memory in KiB of this process (RUSAGE_SELF) or of its waited-for children.
long PeakKb(int who)
{
    rusage usage = {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// Processor time (user + system) of the waited-for children, in milliseconds.
qint64 ChildrenCpuMs()
{
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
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
    // objdump runs first: a child's peak resident memory starts from what this process held when
    // it forked, so it is measured while this process is still small.
    QProcess objdump;
    objdump.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    objdump.start(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), QStringLiteral("-l"), elf});
    if (!objdump.waitForFinished(600000) || objdump.exitCode() != 0) {
        std::fprintf(stderr, "code_profile_tree_bench: arm-none-eabi-objdump failed\n");
        return 1;
    }
    const qint64 objdumpMs = clock.elapsed();
    const qint64 objdumpCpuMs = ChildrenCpuMs();
    const long objdumpPeakKb = PeakKb(RUSAGE_CHILDREN);
    CProgramWithCore program;
    if (program.Open(elf, CProgramWithCore::ARM_CORTEX_M3) != CProgramWithCore::OPENED) {
        std::fprintf(stderr, "code_profile_tree_bench: cannot open %s with its core plug-in\n",
                     qPrintable(elf));
        return 1;
    }
    CodeProfile_Init(nullptr);
    const U64 instructions = FeedSyntheticCounters();

    const long peakBeforeKb = PeakKb(RUSAGE_SELF);
    clock.restart();
    const qint64 cpuStart = ProcessCpuMs();
    CCodeProfileTree tree;
    tree.Flags = CP_TREE_GROUP_BY_FILES;
    tree.Rebuild(false, true);
    const qint64 treeMs = clock.elapsed();
    const qint64 treeCpuMs = ProcessCpuMs() - cpuStart;
    const long treePeakKb = PeakKb(RUSAGE_SELF) - peakBeforeKb;
    const U64 rows = CountRows(tree.Root);

    std::printf("insts=%llu rows=%llu tree_ms=%lld tree_cpu_ms=%lld tree_peak_kb=%ld objdump_ms=%lld "
                "objdump_cpu_ms=%lld objdump_peak_kb=%ld target: no slower than objdump %s\n",
                (unsigned long long)instructions, (unsigned long long)rows, (long long)treeMs,
                (long long)treeCpuMs, treePeakKb, (long long)objdumpMs, (long long)objdumpCpuMs,
                objdumpPeakKb, treeCpuMs <= objdumpCpuMs ? "ok" : "over");
    CodeProfile_Exit();
    return 0;
}
