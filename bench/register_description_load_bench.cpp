// Loading a large CMSIS-SVD file (nrf52840.svd, 2 MB) into the register tree: parsing, the
// readers, regrouping and the search index. Target: under 2 s per load.

#include "views/data/RegistersDataModel.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString kSvdPath = QStringLiteral(TELVO_BENCH_SVD_DIR "/nrf52840.svd");

void BM_LoadLargeSvd(benchmark::State &state)
{
    if (!QFileInfo::exists(kSvdPath)) {
        state.SkipWithError("nrf52840.svd is missing");
        return;
    }
    qsizetype registers = 0;
    for (auto _ : state) {
        CRegistersDataModel model;
        model.SetRegisterWidth(32);
        model.LoadDescriptionFiles({kSvdPath});
        registers = model.GetTopNodes().isEmpty() ? 0 : model.GetTopNodes()[0]->RegisterCount;
        benchmark::DoNotOptimize(registers);
    }
    state.counters["registers"] = double(registers);
}
BENCHMARK(BM_LoadLargeSvd)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
