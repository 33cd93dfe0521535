// Loading a large CMSIS-SVD file (nrf52840.svd, 2 MB) into the register tree: parsing, the
// readers, regrouping and the search index. Target: under 2 s per load.

#include "views/data/RegistersDataModel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

const QString kSvdPath = QStringLiteral(TELVO_BENCH_SVD_DIR "/nrf52840.svd");
constexpr qint64 kTargetMs = 2000;
// The exit status when a load took longer than the target.
constexpr int kExitTargetMissed = 2;
// The slowest load of any run (-1 before the first).
qint64 g_SlowestLoadMs = -1;

void BM_LoadLargeSvd(benchmark::State &state)
{
    if (!QFileInfo::exists(kSvdPath)) {
        state.SkipWithError("nrf52840.svd is missing");
        return;
    }
    qsizetype registers = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        CRegistersDataModel model;
        model.SetRegisterWidth(32);
        model.LoadDescriptionFiles({kSvdPath});
        g_SlowestLoadMs = std::max(g_SlowestLoadMs, clock.elapsed());
        registers = model.GetTopNodes().isEmpty() ? 0 : model.GetTopNodes()[0]->RegisterCount;
        benchmark::DoNotOptimize(registers);
    }
    state.counters["registers"] = double(registers);
}
BENCHMARK(BM_LoadLargeSvd)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The model picks the font its rows are shown in, which needs the GUI application (offscreen).
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_SlowestLoadMs < 0) {
        std::printf("svd_load: not measured (target_ms=%lld)\n", static_cast<long long>(kTargetMs));
        return 1;
    }
    const bool held = g_SlowestLoadMs < kTargetMs;
    std::printf("svd_load slowest_ms=%lld target_ms=%lld %s\n", static_cast<long long>(g_SlowestLoadMs),
                static_cast<long long>(kTargetMs), held ? "ok" : "over");
    return held ? 0 : kExitTargetMissed;
}
