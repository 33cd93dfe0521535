// The script engine against node --jitless on one fixed script set: a linked-list walk over an
// array standing for target memory, string building, an array sort and closures. Each script
// times itself inside its engine (node's start-up stays out); the target is at most five times
// node's time per script. Exits 1 when a script misses it.

#include "script/engine/ESEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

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

constexpr double TARGET_RATIO = 5.0;
constexpr int REPEATS = 5;

double TelvoMs(const BENCH_SCRIPT &s)
{
    ESContext ctx;
    ESContext::InitEnvironment(&ctx);
    ctx.Evaluate(QStringLiteral("bench.js"), QString::fromLatin1(s.Source));
    double best = 1e300;
    for (int i = 0; i < REPEATS; ++i) {
        QElapsedTimer t;
        t.start();
        ESCompletion c = ctx.Evaluate(QStringLiteral("bench.js"), QStringLiteral("run()"));
        double ms = t.nsecsElapsed() / 1e6;
        if (c.type != ES_COMPLETION_NORMAL) {
            std::fprintf(stderr, "%s failed in the engine\n", s.Name);
            return -1;
        }
        best = std::min(best, ms);
    }
    return best;
}

double NodeMs(const BENCH_SCRIPT &s)
{
    QString program =
        QString::fromLatin1(s.Source) +
        QStringLiteral(
            ";var best = 1e300; for (var k = 0; k < %1; k++) { var t = process.hrtime.bigint(); run();"
            " var ms = Number(process.hrtime.bigint() - t) / 1e6; if (ms < best) best = ms; }"
            " process.stdout.write(String(best));")
            .arg(REPEATS);
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral("--jitless"), QStringLiteral("-e"), program});
    if (!node.waitForFinished(120000) || node.exitCode() != 0)
        return -1;
    return node.readAllStandardOutput().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool allMet = true;
    std::printf("%-18s %10s %10s %7s\n", "script", "telvo ms", "node ms", "ratio");
    for (const BENCH_SCRIPT &s : SCRIPTS) {
        double telvo = TelvoMs(s);
        double node = NodeMs(s);
        if (telvo < 0 || node <= 0) {
            std::printf("%-18s failed (node --jitless is required)\n", s.Name);
            allMet = false;
            continue;
        }
        double ratio = telvo / node;
        bool met = ratio <= TARGET_RATIO;
        allMet = allMet && met;
        std::printf("%-18s %10.2f %10.2f %7.2f %s\n", s.Name, telvo, node, ratio,
                    met ? "" : "over the target of 5");
    }
    return allMet ? 0 : 1;
}
