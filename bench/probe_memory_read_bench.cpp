// Memory read throughput through libvorta's exported API next to gdb-multiarch's "dump binary
// memory" of the same range, like with like: one QEMU of the board with its gdbstub on a loopback
// TCP port, which the library reaches as an IP probe and gdb with "target remote". The stub serves
// one client at a time, so they take turns: each benchmark attaches before its timed loop and
// detaches after it. The target is halted while either reads; each iteration reads the whole range
// once. Target: the library reads at least 2.5 times as fast as gdb at every size.
#include "gdb_reference.h"
#include "vorta_api.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kDevice = "MPS2-AN385";
constexpr const char *kMachine = "mps2-an385";
constexpr const char *kCpu = "cortex-m3";
// SSRAM1 (4 MiB at 0x0) holds the program at its start; the board's 16 MiB RAM at 0x21000000 takes
// the largest range.
struct Range
{
    uint32_t address;
    uint32_t size;
};
constexpr uint32_t kProgramAddress = 0x0;
constexpr Range kRanges[] = {
    {kProgramAddress, 64u << 10}, {kProgramAddress, 1u << 20}, {0x21000000u, 16u << 20}};
constexpr double kTargetRatio = 2.5;
// The exit status when the bench ran but the library was slower than the target (1: it could not run).
constexpr int kExitTargetMissed = 2;

// Bytes and seconds summed over every run of a range (repetitions included).
struct Measured
{
    double bytes = 0;
    double seconds = 0;
    double throughput() const { return seconds > 0 ? bytes / seconds : 0; }
};
struct Throughputs
{
    Measured library;
    Measured gdb;
};

GdbReference g_gdb;
std::string g_dumpFolder;
std::map<uint32_t, Throughputs> g_measured;

std::string dumpFile()
{
    return g_dumpFolder + "/gdb-dump.bin";
}

bool readFile(const std::string &path, std::vector<uint8_t> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void printProbeError(const char *text)
{
    fprintf(stderr, "libvorta: %s\n", text);
}

// Select the stub as an IP probe → Open → device → Connect, as a debug session on a GDB server starts.
// Connecting halts the target. RADAZIRU_Close detaches again.
bool startLibrarySession(std::string *error)
{
    RADAZIRU_SetErrorOutHandler(&printProbeError);
    std::string host = "127.0.0.1:" + std::to_string(g_gdb.port());
    if (RADAZIRU_SelectIP(host.c_str()) != 0) {
        *error = "cannot select " + host;
        return false;
    }
    if (const char *openError = RADAZIRU_Open()) {
        *error = std::string("Open: ") + openError;
        return false;
    }
    char answer[256] = "";
    std::string command = std::string("device=") + kDevice;
    if (RADAZIRU_ExecCommand(command.c_str(), answer, sizeof answer) != 0) {
        *error = std::string("device: ") + answer;
        return false;
    }
    if (RADAZIRU_Connect() != 0 || RADAZIRU_IsHalted() != 1) {
        *error = "connect failed";
        RADAZIRU_Close();
        return false;
    }
    return true;
}

// Both readers must return the same bytes, or the comparison means nothing.
bool sameContents(const Range &range, const std::vector<uint8_t> &image, std::string *error)
{
    const uint32_t size = range.size;
    std::vector<uint8_t> library(size);
    if (!startLibrarySession(error)) {
        return false;
    }
    int read = RADAZIRU_ReadMemEx(range.address, size, library.data(), 0);
    RADAZIRU_Close();
    if (read != int(size)) {
        *error = "library read failed";
        return false;
    }
    std::vector<uint8_t> gdb;
    if (g_gdb.attach(error) != 0) {
        return false;
    }
    int dumped = g_gdb.dumpMemory(range.address, uint64_t(range.address) + size, dumpFile(), error);
    g_gdb.detach(error);
    if (dumped != 0) {
        return false;
    }
    if (!readFile(dumpFile(), &gdb) || gdb != library) {
        *error = "gdb's dump differs from the library's read";
        return false;
    }
    if (range.address == kProgramAddress && size >= image.size() &&
        !std::equal(image.begin(), image.end(), library.begin())) {
        *error = "the program QEMU loaded is not where both readers read";
        return false;
    }
    return true;
}

void gdbDumpMemory(benchmark::State &state)
{
    const Range &range = kRanges[state.range(0)];
    uint32_t size = range.size;
    std::string error;
    if (g_gdb.attach(&error) != 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    Clock::duration spent{};
    for (auto _ : state) {
        auto begin = Clock::now();
        if (g_gdb.dumpMemory(range.address, uint64_t(range.address) + size, dumpFile(), &error) != 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        spent += Clock::now() - begin;
    }
    std::string detachError;
    g_gdb.detach(&detachError); // the stub is free for the library again
    if (state.error_occurred()) {
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    Measured &gdb = g_measured[size].gdb;
    gdb.bytes += double(state.iterations()) * size;
    gdb.seconds += std::chrono::duration<double>(spent).count();
}

void libraryReadMem(benchmark::State &state)
{
    const Range &range = kRanges[state.range(0)];
    uint32_t size = range.size;
    std::vector<uint8_t> buffer(size);
    std::string error;
    if (!startLibrarySession(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Clock::duration spent{};
    for (auto _ : state) {
        auto begin = Clock::now();
        int read = RADAZIRU_ReadMemEx(range.address, size, buffer.data(), 0);
        spent += Clock::now() - begin;
        if (read != int(size)) {
            state.SkipWithError("RADAZIRU_ReadMemEx read less than asked");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    RADAZIRU_Close(); // detaches: the stub is free for gdb again
    if (state.error_occurred()) {
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    double seconds = std::chrono::duration<double>(spent).count();
    Throughputs &measured = g_measured[size];
    measured.library.bytes += double(state.iterations()) * size;
    measured.library.seconds += seconds;
    double gdb = measured.gdb.throughput();
    if (gdb > 0 && seconds > 0) {
        double library = double(state.iterations()) * size / seconds;
        state.counters["gdb_bytes_per_second"] = benchmark::Counter(gdb);
        state.counters["library_to_gdb"] = benchmark::Counter(library / gdb);
    }
}

// The per-size figures and the lowest ratio, the one the target is about.
// Whether the target held at every size.
bool printSummary()
{
    double lowest = -1;
    printf("\nBoth over TCP to the same QEMU (%s, gdbstub on 127.0.0.1:%d): libvorta as an IP probe, "
           "gdb-multiarch with target remote\n",
           kMachine, g_gdb.port());
    for (const Range &range : kRanges) {
        const uint32_t size = range.size;
        const Measured &libraryRuns = g_measured[size].library;
        const Measured &gdbRuns = g_measured[size].gdb;
        double library = libraryRuns.throughput();
        double gdb = gdbRuns.throughput();
        if (library <= 0 || gdb <= 0) {
            printf("%5u KiB from 0x%08x: not measured\n", size >> 10, range.address);
            lowest = 0;
            continue;
        }
        double ratio = library / gdb;
        printf("%5u KiB from 0x%08x: library over TCP %8.2f MiB/s, gdb over TCP %8.2f MiB/s, ratio %.3f "
               "(target %.2f)\n",
               size >> 10, range.address, library / (1 << 20), gdb / (1 << 20), ratio, kTargetRatio);
        lowest = lowest < 0 ? ratio : std::min(lowest, ratio);
    }
    if (lowest <= 0) {
        printf("library/gdb throughput ratio: not measured at every size (target %.2f: NOT met)\n",
               kTargetRatio);
        return false;
    }
    printf("library/gdb throughput ratio: %.3f (lowest over the ranges; target %.2f: %s)\n", lowest,
           kTargetRatio, lowest >= kTargetRatio ? "met" : "NOT met");
    return lowest >= kTargetRatio;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::string targets = TELVO_TARGETS_DIR;
    std::string elfPath = targets + "/cm3_demo.elf";
    std::vector<uint8_t> image;
    if (targets.empty() || !readFile(targets + "/cm3_demo.bin", &image) || image.empty() ||
        access(elfPath.c_str(), R_OK) != 0) {
        fprintf(stderr, "target program cm3_demo.elf/.bin not built in \"%s\"\n", targets.c_str());
        return 1;
    }
    char folder[] = "/tmp/telvo-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        perror("mkdtemp");
        return 1;
    }
    g_dumpFolder = folder;

    int status = 1;
    std::string error;
    if (g_gdb.start(kMachine, kCpu, elfPath, &error) != 0) {
        fprintf(stderr, "gdb reference: %s\n", error.c_str());
    } else if (!std::all_of(std::begin(kRanges), std::end(kRanges),
                            [&](const Range &range) { return sameContents(range, image, &error); })) {
        fprintf(stderr, "contents check: %s\n", error.c_str());
    } else {
        printf("Comparing like with like: libvorta and gdb-multiarch both read over TCP from one QEMU "
               "(%s, 127.0.0.1:%d), taking turns on its gdbstub\n",
               kMachine, g_gdb.port());
        // Interleaved per range, gdb first, so each library run can report its ratio.
        // The argument is the range's index in kRanges.
        for (int64_t range = 0; range < int64_t(std::size(kRanges)); range++) {
            benchmark::RegisterBenchmark("gdb_dump_memory", gdbDumpMemory)->Arg(range)->UseRealTime();
            benchmark::RegisterBenchmark("library_read_mem", libraryReadMem)->Arg(range)->UseRealTime();
        }
        benchmark::RunSpecifiedBenchmarks();
        status = printSummary() ? 0 : kExitTargetMissed;
    }

    // The QEMU both read from goes by its process id.
    RADAZIRU_Close();
    g_gdb.stop();
    unlink(dumpFile().c_str());
    rmdir(folder);
    benchmark::Shutdown();
    return status;
}
