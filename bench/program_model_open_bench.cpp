// Time to open a large program: ELF_Open with each of its build steps, next to
// gdb-multiarch's "info line main" on the same file (the model should be ready no
// slower than gdb answers). The file is the generated large program, or the one
// that TELVO_BENCH_ELF names.
#include "program/ProgramModel.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string ProgramPath()
{
    const char *path = std::getenv("TELVO_BENCH_ELF");
    return path && *path ? path : TELVO_BENCH_LARGE_ELF;
}

// The debug lines of ELF_Open: each build step ends with its cumulative time.
QStringList &CapturedLines()
{
    static QStringList lines;
    return lines;
}

void CaptureDebugLine(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg)
        CapturedLines().append(text);
}

// Step name -> summed milliseconds of the step alone, over every open.
std::vector<std::pair<std::string, double>> g_stepTotals;
int g_opens = 0;
double g_openTotalMs = 0; // whole ELF_Open calls: the wrapper's open and DWARF pass, then the steps
double g_openBestMs = -1;
double g_openCpuTotalMs = 0; // processor time of those calls (the wall time suffers on a busy machine)
double g_firstOpenMs = -1;   // the first open of the process: what a user who starts and opens waits
long g_firstOpenFaults = 0;  // page faults of that open (fresh memory from the system)
long g_openFaultsTotal = 0;
// gdb runs between the opens, so that both meet the same load on a shared machine.
int g_gdbRuns = 0;
double g_gdbTotalMs = 0;
double g_gdbBestMs = -1;
double g_gdbCpuTotalMs = 0;

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void AddStepTimes(const QStringList &lines)
{
    static const QRegularExpression stepLine(
        QStringLiteral("^(Initialized [^(:]*|ELF-API wrapper initialized in)"
                       ".*?(\\d+)\\.(\\d{3}) ms$"));
    double previous = 0;
    size_t step = 0;
    for (const QString &line : lines) {
        QRegularExpressionMatch match = stepLine.match(line);
        if (!match.hasMatch())
            continue;
        const double cumulative = match.captured(2).toDouble() + match.captured(3).toDouble() / 1000.0;
        std::string name = match.captured(1).trimmed().toStdString();
        const double own = name.rfind("ELF-API", 0) == 0 ? cumulative : cumulative - previous;
        previous = cumulative;
        if (step == g_stepTotals.size())
            g_stepTotals.emplace_back(name, 0.0);
        g_stepTotals[step++].second += own;
    }
}

// Processor time (user and system) of the waited-for children so far.
double ChildrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval &time) {
        return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall time of `gdb-multiarch -batch -ex 'info line main' FILE`; -1 when it fails. Its
// processor time (with the shell's small share) goes to *cpuMs.
double GdbInfoLineMs(const std::string &path, double *cpuMs)
{
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command =
        "timeout 300 gdb-multiarch -nx -batch -ex 'info line main' " + quoted + " >/dev/null 2>&1";
    const double cpuStart = ChildrenCpuMs();
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    *cpuMs = ChildrenCpuMs() - cpuStart;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void BM_ProgramModelOpen(benchmark::State &state)
{
    const QString path = QString::fromStdString(ProgramPath());
    QtMessageHandler previous = qInstallMessageHandler(CaptureDebugLine);
    // One run that is not counted brings gdb's own files and the program into the
    // file cache, for both sides alike.
    double warmUpCpuMs = 0;
    GdbInfoLineMs(ProgramPath(), &warmUpCpuMs);
    for (auto _ : state) {
        CapturedLines().clear();
        const long faultsStart = MinorFaults();
        const double cpuStart = ThreadCpuMs();
        const Clock::time_point start = Clock::now();
        const int result = ELF_Open(path);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const long faults = MinorFaults() - faultsStart;
        g_openFaultsTotal += faults;
        g_openCpuTotalMs += ThreadCpuMs() - cpuStart;
        g_openTotalMs += ms;
        if (g_firstOpenMs < 0) {
            g_firstOpenMs = ms;
            g_firstOpenFaults = faults;
        }
        if (g_openBestMs < 0 || ms < g_openBestMs)
            g_openBestMs = ms;
        if (result != 0) {
            state.SkipWithError("ELF_Open failed");
            break;
        }
        state.PauseTiming();
        AddStepTimes(CapturedLines());
        ++g_opens;
        ELF_Close();
        double gdbCpuMs = 0;
        const double gdbMs = GdbInfoLineMs(ProgramPath(), &gdbCpuMs);
        if (gdbMs >= 0) {
            ++g_gdbRuns;
            g_gdbTotalMs += gdbMs;
            g_gdbCpuTotalMs += gdbCpuMs;
            if (g_gdbBestMs < 0 || gdbMs < g_gdbBestMs)
                g_gdbBestMs = gdbMs;
        }
        state.ResumeTiming();
    }
    qInstallMessageHandler(previous);
}
BENCHMARK(BM_ProgramModelOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("Program: %s\n", ProgramPath().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_opens == 0)
        return 1;

    std::printf("\nBuild steps of ELF_Open (mean of %d opens):\n", g_opens);
    double modelMs = 0;
    for (const auto &[name, total] : g_stepTotals) {
        std::printf("  %-70s %10.3f ms\n", name.c_str(), total / g_opens);
        if (name.rfind("ELF-API", 0) == 0)
            modelMs = total / g_opens;
    }
    const double openMs = g_openTotalMs / g_opens;
    const double openCpuMs = g_openCpuTotalMs / g_opens;
    std::printf("\nBuild steps alone:                         %10.3f ms\n", modelMs);
    std::printf("Model ready (whole ELF_Open):              %10.3f ms  (best %.3f ms, processor %.3f ms)\n",
                openMs, g_openBestMs, openCpuMs);
    std::printf(
        "First open of the process:                 %10.3f ms  (%ld page faults; mean of all opens %ld)\n",
        g_firstOpenMs, g_firstOpenFaults, g_openFaultsTotal / g_opens);
    if (g_gdbRuns == 0) {
        std::printf("gdb-multiarch -batch -ex 'info line main': failed to run\n");
        return 0;
    }
    const double gdbMs = g_gdbTotalMs / g_gdbRuns;
    const double gdbCpuMs = g_gdbCpuTotalMs / g_gdbRuns;
    auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; };
    std::printf("gdb-multiarch -batch -ex 'info line main': %10.3f ms  (best %.3f ms, processor %.3f ms; "
                "%d runs between the opens)\n",
                gdbMs, g_gdbBestMs, gdbCpuMs, g_gdbRuns);
    std::printf("Model/gdb: wall %.2f, best wall %.2f, processor %.2f, first open %.2f\n",
                ratio(openMs, gdbMs), ratio(g_openBestMs, g_gdbBestMs), ratio(openCpuMs, gdbCpuMs),
                ratio(g_firstOpenMs, gdbMs));
    return 0;
}
