// Find All in the instruction trace over 10,000,000 instructions: the recorded trace of
// cm3_trace.elf (100,000 instructions from reset, QEMU's execution log) repeated in the trace
// window's layout, searched for a string that is in no row, in every field, as the trace window's
// Find All does. It reports the wall-clock and processor time (all threads) of the walk and the
// growth of the peak resident memory while it runs. Then, in the trace window over the same
// trace: Select All and Copy (the copy's row limit of text onto the clipboard), the processor time
// of one second's idle event loop with the window shown, and closing the window with its layout.
// One line: "insts=<n> rows=<n> find_absent_ms=<n> find_absent_cpu_ms=<n> find_peak_kb=<n>
// copy_rows=<n> copy_ms=<n> copy_cpu_ms=<n> idle_cpu_ms_per_s=<n> close_ms=<n>
// target: under 1 s <ok|over>" (the target is the find's).

#include "search/intrace/TraceFindDialog.h"
#include "search/intrace/TraceSearch.h"
#include "search/pattern/WildcardPattern.h"
#include "trace/window/InstTraceWindow.h"

#include "common/ProgramWithCore.h"
#include "common/RecordedTrace.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr U64 RECORDED_INSTS = 100000;
constexpr U64 TRACED_INSTS = 10000000;

std::vector<U64> g_Newest; // newest first; [0] is the PC

U64 NewestPc()
{
    return g_Newest.front();
}

U64 StoreCount()
{
    return g_Newest.size() - 1;
}

U64 StoreAddr(U64 index)
{
    return g_Newest[index + 1];
}

qint64 ProcessCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long PeakKb()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const RECORDED_TRACE &recorded = RecordedTrace(RECORDED_INSTS);
    if (!recorded.Failure.empty() || recorded.Pcs.empty()) {
        std::fprintf(stderr, "trace_find_bench: no recorded trace: %s\n", recorded.Failure.c_str());
        return 1;
    }
    CProgramWithCore program;
    if (program.Open(QString::fromLatin1(TRACE_ELF), CProgramWithCore::ARM_CORTEX_M3) !=
        CProgramWithCore::OPENED) {
        std::fprintf(stderr, "trace_find_bench: cannot open %s with its core plug-in\n", TRACE_ELF);
        return 1;
    }
    // The recording over and over, newest first, as a long run would have filled the store.
    g_Newest.reserve(TRACED_INSTS);
    while (g_Newest.size() < TRACED_INSTS) {
        for (auto pc = recorded.Pcs.rbegin(); pc != recorded.Pcs.rend() && g_Newest.size() < TRACED_INSTS;
             ++pc)
            g_Newest.push_back(*pc);
    }
    CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
    layout.SetSources({nullptr, nullptr, nullptr, NewestPc, StoreCount, StoreAddr});
    layout.SetMetrics(10, 7);
    if (!layout.AppendInsts(g_Newest.size(), g_Newest.data(), true, false, BLOCK_KIND_HALT, false)) {
        std::fprintf(stderr, "trace_find_bench: the layout did not take the trace\n");
        return 1;
    }
    const TRACE_SEARCH_QUERY query{
        WildcardPattern_Build(QStringLiteral("no_such_text_in_this_trace"), WILDCARD_PATTERN_LITERAL),
        TRACE_LOOK_IN_ALL};

    const long peakBeforeKb = PeakKb();
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuStart = ProcessCpuMs();
    CTraceSearchWalk walk(CTraceFindDialog::TraceWindowTarget().Rows(), query);
    const I64 matches = walk.FindAll([](const TRIPLE &, int) {}, nullptr, nullptr);
    const qint64 findMs = clock.elapsed();
    const qint64 findCpuMs = ProcessCpuMs() - cpuStart;
    const long findPeakKb = PeakKb() - peakBeforeKb;
    if (matches != 0) {
        std::fprintf(stderr, "trace_find_bench: %lld matches of an absent string\n", (long long)matches);
        return 1;
    }

    const U64 layoutRows = layout.GetMaxNumRows();
    // The window a user copies from, over the layout just searched.
    auto *window = new CInstTraceWindow();
    window->resize(700, 500);
    window->show();
    QApplication::processEvents();
    window->SelectAll();
    clock.restart();
    const qint64 copyCpuStart = ProcessCpuMs();
    window->OnActionCopyTriggered();
    const qint64 copyMs = clock.elapsed();
    const qint64 copyCpuMs = ProcessCpuMs() - copyCpuStart;
    const qsizetype copyRows = QApplication::clipboard()->text().count(QLatin1Char('\n')) + 1;

    // A halted debugger at rest with the trace started: what the shown window's timers cost in one
    // second (no device here, so the reads after the halt end at once, as they do when all is read).
    window->OnDeviceStartInstTraceDone();
    // The copy's repaint of the selection is not rest: it runs before the second is measured.
    QApplication::processEvents();
    const qint64 idleCpuStart = ProcessCpuMs();
    QElapsedTimer idle;
    idle.start();
    QEventLoop rest;
    QTimer::singleShot(1000, &rest, &QEventLoop::quit);
    rest.exec();
    const qint64 idleCpuMs = (ProcessCpuMs() - idleCpuStart) * 1000 / std::max<qint64>(idle.elapsed(), 1);

    clock.restart();
    delete window;
    layout.ClearLayout();
    const qint64 closeMs = clock.elapsed();

    std::printf("insts=%llu rows=%llu find_absent_ms=%lld find_absent_cpu_ms=%lld find_peak_kb=%ld "
                "copy_rows=%lld copy_ms=%lld copy_cpu_ms=%lld idle_cpu_ms_per_s=%lld close_ms=%lld "
                "target: under 1 s %s\n",
                (unsigned long long)g_Newest.size(), (unsigned long long)layoutRows, (long long)findMs,
                (long long)findCpuMs, findPeakKb, (long long)copyRows, (long long)copyMs,
                (long long)copyCpuMs, (long long)idleCpuMs, (long long)closeMs,
                findMs < 1000 ? "ok" : "over");
    layout.SetSources({});
    return 0;
}
