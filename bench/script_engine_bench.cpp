// The script engine against node --jitless on one fixed script set: a linked-list walk over an
// array standing for target memory, string building, an array sort and closures. Both sides are
// measured the same way: each script runs in fresh processes (this program started again with
// "--one", or node), each process times every call of run() as processor time of all its threads
// (so a collector's helper threads count), and the best call of all processes is the side's time.
// Start-up and compilation stay out. Fresh processes, alternating between the sides, keep one
// side's heap or a passing load from deciding the verdict. The target is at most five times node's
// time per script. Exits 1 when a script misses it.
// A last line runs a loop that makes and drops 10,000,000 objects once in a fresh process per side
// and compares the processes' peak resident memory (getrusage; node's resourceUsage) beside their
// processor time: the target is at most twice node's peak and five times its time.

#include "script/engine/ESEngine.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

struct BENCH_SCRIPT
{
    const char *Name;
    const char *Source; // defines run(), which returns a number
};

const BENCH_SCRIPT SCRIPTS[] = {
    {"list_walk",
     "var mem = []; var i; for (i = 0; i < 4096; i++) mem.push((i * 7 + 3) % 4096);"
     "function run() { var sum = 0; for (var r = 0; r < 40; r++) { var p = 0;"
     " for (var n = 0; n < 4096; n++) { sum = (sum + mem[p]) % 1000003; p = mem[p]; } } return sum; }"},
    {"string_building",
     "function run() { var total = 0; for (var r = 0; r < 200; r++) { var s = '';"
     " for (var i = 0; i < 200; i++) s = s + 'task' + i + ','; total = total + s.length; } return total; }"},
    {"array_sort", "function run() { var total = 0; for (var r = 0; r < 20; r++) { var a = [];"
                   " for (var i = 0; i < 1000; i++) a.push((i * 7919 + r) % 10007);"
                   " a.sort(function(x, y) { return x - y; }); total = total + a[500]; } return total; }"},
    {"closures", "function counter(k) { var n = 0; return function() { n = n + k; return n; }; }"
                 "function run() { var total = 0; for (var r = 0; r < 2000; r++) { var c = counter(r % 7);"
                 " for (var i = 0; i < 50; i++) total = (total + c()) % 1000003; } return total; }"},
};

// Defines nothing; its completion is the sum, the same on both sides.
const char *const SHORT_LIVED_OBJECTS =
    "var sum = 0; for (var i = 0; i < 10000000; i++) { var o = {v: i, next: null};"
    " sum = (sum + o.v) % 1000003; } sum";
constexpr double MEMORY_TARGET_RATIO = 2.0;

constexpr double TARGET_RATIO = 5.0;
constexpr int PROCESSES = 5; // fresh processes per side and script
constexpr int CALLS = 5;     // calls of run() in each process
constexpr int TIMEOUT_MS = 120000;

double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// In the child: the best call of run() in this process, or -1 when the script fails.
double TelvoBestInProcess(const BENCH_SCRIPT &s, int calls)
{
    ESContext ctx;
    ESContext::InitEnvironment(&ctx);
    if (ctx.Evaluate(QStringLiteral("bench.js"), QString::fromLatin1(s.Source)).type != ES_COMPLETION_NORMAL)
        return -1;
    double best = 1e300;
    for (int i = 0; i < calls; ++i) {
        const double start = ProcessCpuMs();
        ESCompletion c = ctx.Evaluate(QStringLiteral("bench.js"), QStringLiteral("run()"));
        const double ms = ProcessCpuMs() - start;
        if (c.type != ES_COMPLETION_NORMAL)
            return -1;
        best = std::min(best, ms);
    }
    return best;
}

// The process's peak resident memory in KiB.
long PeakResidentKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs a program and answers the numbers it prints on one line; empty when it fails.
std::vector<double> ChildNumbers(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForFinished(TIMEOUT_MS)) {
        child.kill();
        child.waitForFinished(TIMEOUT_MS);
        return {};
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    std::vector<double> numbers;
    for (const QByteArray &field : child.readAllStandardOutput().simplified().split(' ')) {
        bool ok = false;
        numbers.push_back(field.toDouble(&ok));
        if (!ok)
            return {};
    }
    return numbers;
}

// Runs a program and reads the one number it prints; -1 when it fails.
double ChildMs(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForFinished(TIMEOUT_MS)) {
        child.kill();
        child.waitForFinished(TIMEOUT_MS);
        return -1;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    bool ok = false;
    double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

double TelvoMs(int script)
{
    return ChildMs(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--one"), QString::number(script)});
}

// process.cpuUsage() is user and system time of the whole process in microseconds.
double NodeMs(const BENCH_SCRIPT &s)
{
    QString program = QString::fromLatin1(s.Source) +
                      QStringLiteral(";var best = 1e300; for (var k = 0; k < %1; k++) {"
                                     " var t = process.cpuUsage(); run(); var u = process.cpuUsage(t);"
                                     " var ms = (u.user + u.system) / 1e3; if (ms < best) best = ms; }"
                                     " process.stdout.write(String(best));")
                          .arg(CALLS);
    return ChildMs(QStringLiteral("node"), {QStringLiteral("--jitless"), QStringLiteral("-e"), program});
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int scriptCount = int(sizeof(SCRIPTS) / sizeof(SCRIPTS[0]));
    // "--one SCRIPT [CALLS]": the child's side; more calls make a steady run to profile.
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--one") == 0) {
        const int script = std::atoi(argv[2]);
        const int calls = argc == 4 ? std::atoi(argv[3]) : CALLS;
        if (script < 0 || script >= scriptCount || calls < 1)
            return 2;
        const double ms = TelvoBestInProcess(SCRIPTS[script], calls);
        if (ms < 0) {
            std::fprintf(stderr, "%s failed in the engine\n", SCRIPTS[script].Name);
            return 1;
        }
        std::printf("%.4f\n", ms);
        return 0;
    }

    // "--objects": the child's side of the short-lived objects line: "ms peak-KiB result".
    if (argc == 2 && std::strcmp(argv[1], "--objects") == 0) {
        ESContext ctx;
        ESContext::InitEnvironment(&ctx);
        const double start = ProcessCpuMs();
        ESCompletion c = ctx.Evaluate(QStringLiteral("bench.js"), QString::fromLatin1(SHORT_LIVED_OBJECTS));
        const double ms = ProcessCpuMs() - start;
        if (c.type != ES_COMPLETION_NORMAL || !c.value.IsNumber())
            return 1;
        std::printf("%.4f %ld %.0f\n", ms, PeakResidentKib(), c.value.u.number);
        return 0;
    }

    bool allMet = true;
    std::printf("best call of %d in each of %d fresh processes per side; processor time of all threads\n",
                CALLS, PROCESSES);
    std::printf("%-18s %10s %10s %7s %12s %12s\n", "script", "telvo ms", "node ms", "ratio", "telvo median",
                "node median");
    for (int script = 0; script < scriptCount; ++script) {
        const BENCH_SCRIPT &s = SCRIPTS[script];
        std::vector<double> telvo, node;
        bool failed = false;
        for (int p = 0; p < PROCESSES && !failed; ++p) {
            telvo.push_back(TelvoMs(script));
            node.push_back(NodeMs(s));
            failed = telvo.back() < 0 || node.back() <= 0;
        }
        if (failed) {
            std::printf("%-18s failed (node --jitless is required)\n", s.Name);
            allMet = false;
            continue;
        }
        const double telvoBest = *std::min_element(telvo.begin(), telvo.end());
        const double nodeBest = *std::min_element(node.begin(), node.end());
        const double ratio = telvoBest / nodeBest;
        const bool met = ratio <= TARGET_RATIO;
        allMet = allMet && met;
        std::printf("%-18s %10.2f %10.2f %7.2f %12.2f %12.2f %s\n", s.Name, telvoBest, nodeBest, ratio,
                    Median(telvo), Median(node), met ? "" : "over the target of 5");
        std::fflush(stdout);
    }

    // Peak memory of a whole process on each side: node's includes its own heap and code, as
    // Telvo's includes Qt and the engine.
    const std::vector<double> telvo =
        ChildNumbers(QCoreApplication::applicationFilePath(), {QStringLiteral("--objects")});
    const std::vector<double> node = ChildNumbers(
        QStringLiteral("node"),
        {QStringLiteral("--jitless"), QStringLiteral("-e"),
         QStringLiteral(
             "var t = process.cpuUsage(); var r = eval(%1); var u = process.cpuUsage(t);"
             " process.stdout.write((u.user + u.system) / 1e3 + ' ' + process.resourceUsage().maxRSS"
             " + ' ' + r);")
             .arg(QStringLiteral("'") + QString::fromLatin1(SHORT_LIVED_OBJECTS) + QStringLiteral("'"))});
    if (telvo.size() != 3 || node.size() != 3 || telvo[2] != node[2]) {
        std::printf("%-18s failed (node --jitless is required; the sums must agree)\n",
                    "short_lived_objects");
        return 1;
    }
    const double timeRatio = telvo[0] / node[0];
    const double memoryRatio = telvo[1] / node[1];
    const bool met = timeRatio <= TARGET_RATIO && memoryRatio <= MEMORY_TARGET_RATIO;
    std::printf("%-18s %10.2f %10.2f %7.2f  peak resident: telvo %.1f MiB, node %.1f MiB, ratio %.2f %s\n",
                "short_lived_objects", telvo[0], node[0], timeRatio, telvo[1] / 1024, node[1] / 1024,
                memoryRatio, met ? "" : "over the target (5 for time, 2 for memory)");
    return allMet && met ? 0 : 1;
}
