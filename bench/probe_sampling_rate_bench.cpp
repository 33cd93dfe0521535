// High-speed sampling through libvorta's exported API against a QEMU it starts: the demo program
// runs, one 32-bit counter is sampled at 1 kHz for a few seconds, and the records are drained every
// 20 ms as the data sampling window does. Prints the records taken against the periods that passed
// (the target is 90%), the largest gap between two time stamps, and the round trip of one background
// read through the same monitor for comparison; a run below the target is marked, and the exit code
// stays 0 so that the other benchmarks still run. TELVO_BENCH_SAMPLING_SECONDS sets the length of a
// run (default 5), TELVO_BENCH_RUNS the number of runs (default 3). Load the machine from outside
// (for example `yes > /dev/null` a few times) to see the rate under load.
#include "vorta_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kProgram = TELVO_TARGETS_DIR "/cm3_demo";
constexpr uint32_t kPeriodUs = 1000;
constexpr double kTargetShare = 0.90;
constexpr uint32_t kRecord = 4 + 4;

int envNumber(const char *name, int fallback)
{
    const char *text = getenv(name);
    const int value = text ? atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// The address of a global as `readelf -sW` lists it; 0 when it is not there.
uint32_t symbolAddress(const std::string &elf, const std::string &name)
{
    const std::string command = "readelf -sW '" + elf + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return 0;
    }
    uint32_t address = 0;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string num, value, size, type, bind, vis, ndx, symbol;
        if (fields >> num >> value >> size >> type >> bind >> vis >> ndx >> symbol && symbol == name) {
            address = uint32_t(std::stoul(value, nullptr, 16));
        }
    }
    pclose(pipe);
    return address;
}

void printProbeError(const char *text)
{
    fprintf(stderr, "libvorta: %s\n", text);
}

bool startTarget(std::string *error)
{
    RADAZIRU_SetErrorOutHandler(&printProbeError);
    RADAZIRU_SetWarnOutHandler(&printProbeError);
    std::ifstream in(std::string(kProgram) + ".bin", std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) {
        *error = std::string(kProgram) + ".bin not built";
        return false;
    }
    char answer[256] = {};
    if (RADAZIRU_SelectUSB(0) != 0 || RADAZIRU_Open() != nullptr ||
        RADAZIRU_ExecCommand("device=MPS2-AN385", answer, sizeof answer) != 0 || RADAZIRU_Connect() != 0) {
        *error = std::string("no QEMU session: ") + answer;
        return false;
    }
    if (RADAZIRU_WriteMemEx(0, uint32_t(image.size()), image.data(), 0) != int(image.size()) ||
        RADAZIRU_Reset() != 0 || RADAZIRU_GoEx(0xFFFFFFFF, 1) != 0) {
        *error = "download, reset or run failed";
        return false;
    }
    return true;
}

struct RunFigures
{
    size_t records = 0;
    double seconds = 0;
    uint32_t largestGapUs = 0;
    // Gaps of more than 5 ms: the sampler (or the whole machine) not running for a while.
    size_t longGaps = 0;
};

bool sampleOnce(uint32_t counter, int seconds, RunFigures *figures)
{
    VORTA_HSS_MEM_BLOCK_DESC block = {counter, 4, 0, 0};
    const auto start = Clock::now();
    if (VORTA_HSS_Start(&block, 1, int(kPeriodUs), 0) != 0) {
        return false;
    }
    std::vector<uint8_t> records;
    std::vector<uint8_t> buffer(200000);
    const auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const int n = VORTA_HSS_Read(buffer.data(), uint32_t(buffer.size()));
        records.insert(records.end(), buffer.begin(), buffer.begin() + std::max(n, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    VORTA_HSS_Stop();
    figures->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int n = VORTA_HSS_Read(buffer.data(), uint32_t(buffer.size()));
    records.insert(records.end(), buffer.begin(), buffer.begin() + std::max(n, 0));
    figures->records = records.size() / kRecord;
    uint32_t previous = 0;
    for (size_t i = 0; i < figures->records; ++i) {
        uint32_t stamp = 0;
        memcpy(&stamp, &records[i * kRecord], 4);
        if (i > 0) {
            const uint32_t gap = stamp - previous;
            figures->largestGapUs = std::max(figures->largestGapUs, gap);
            figures->longGaps += gap > 5 * kPeriodUs;
        }
        previous = stamp;
    }
    return true;
}

// One background read of the running target, timed, many times: the monitor's round trip.
void printReadRoundTrip(uint32_t counter)
{
    std::vector<double> micros;
    for (int i = 0; i < 300; ++i) {
        uint32_t value = 0;
        const auto start = Clock::now();
        if (RADAZIRU_ReadMemEx(counter, 4, &value, 0) != 4) {
            printf("background read failed\n");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    printf("one background read: median %.0f us, 90th percentile %.0f us, largest %.0f us\n",
           micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back());
}

} // namespace

int main()
{
    const uint32_t counter = symbolAddress(std::string(kProgram) + ".elf", "g_counter");
    if (counter == 0) {
        fprintf(stderr, "g_counter not found in %s.elf (readelf missing or the program not built)\n",
                kProgram);
        return 1;
    }
    std::string error;
    if (!startTarget(&error)) {
        fprintf(stderr, "%s\n", error.c_str());
        RADAZIRU_Close();
        return 1;
    }
    const int seconds = envNumber("TELVO_BENCH_SAMPLING_SECONDS", 5);
    const int runs = envNumber("TELVO_BENCH_RUNS", 3);
    printReadRoundTrip(counter);
    int below = 0;
    for (int run = 0; run < runs; ++run) {
        RunFigures figures;
        if (!sampleOnce(counter, seconds, &figures)) {
            fprintf(stderr, "sampling could not be started\n");
            RADAZIRU_Close();
            return 1;
        }
        const double expected = figures.seconds * 1e6 / kPeriodUs;
        const double share = figures.records / expected;
        below += share < kTargetShare;
        printf("sampling at 1 kHz: %zu records in %.2f s = %.1f%% of %.0f periods (target %.0f%%), "
               "largest gap %u us, %zu gaps over 5 ms%s\n",
               figures.records, figures.seconds, 100 * share, expected, 100 * kTargetShare,
               figures.largestGapUs, figures.longGaps, share < kTargetShare ? "  BELOW TARGET" : "");
    }
    RADAZIRU_Close();
    printf("%d of %d runs reached the target\n", runs - below, runs);
    return 0;
}
