// The instruction trace's way in, against mawk: a 10,000,000-instruction execution log of
// cm3_trace.elf (recorded by the fixture's script from QEMU with one instruction per translation
// block) goes through the probe library's log parser into the trace store and the trace window's
// line layout, in halts of 1,000,000 instructions read newest first in reads of 200,000 as the trace
// window reads them (the layout looks functions up in the program's symbol table, listed by
// arm-none-eabi-nm before the clock starts); in the same run
// mawk extracts the PC field of the same log. Prints both times and their ratio against the target of
// at most twice mawk's time; a run over the target is marked, and the exit code stays 0 so that the
// other benchmarks still run. TELVO_BENCH_TRACE_INSTS changes the instruction count, TELVO_BENCH_RUNS
// the number of runs (default 3, the best of each is compared). The log lives in a temporary folder
// for the run only.
#include "common/ChildMeasure.h"
#include "platform/probe/src/core/exec_log.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceLayout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr U64 kDefaultInsts = 10000000;
constexpr U64 kHaltEvery = 1000000;
constexpr U64 kReadLimit = 200000;
constexpr double kTargetRatio = 2.0;

U64 envNumber(const char *name, U64 fallback)
{
    const char *text = getenv(name);
    const long long value = text ? atoll(text) : 0;
    return value > 0 ? U64(value) : fallback;
}

// The program's functions, sorted by address; a function's handle is its index plus one.
struct FUNC_SPAN
{
    U64 Start;
    U64 Size;
    std::string Name;
};
std::vector<FUNC_SPAN> g_Funcs;

ELF_SYM_HANDLE FuncAt(U64 address)
{
    auto after = std::upper_bound(g_Funcs.begin(), g_Funcs.end(), address,
                                  [](U64 a, const FUNC_SPAN &f) { return a < f.Start; });
    if (after == g_Funcs.begin())
        return 0;
    const FUNC_SPAN &f = *(after - 1);
    return address < f.Start + f.Size ? ELF_SYM_HANDLE(after - g_Funcs.begin()) : 0;
}

CAddrRange FuncRange(ELF_SYM_HANDLE func)
{
    return func != 0 && func <= g_Funcs.size() ? CAddrRange(g_Funcs[func - 1].Start, g_Funcs[func - 1].Size)
                                               : CAddrRange();
}

QString FuncName(ELF_SYM_HANDLE func)
{
    return func != 0 && func <= g_Funcs.size() ? QString::fromStdString(g_Funcs[func - 1].Name) : QString();
}

U64 NoPC()
{
    return CInstTraceLayout::UNKNOWN_ADDR;
}

// The function symbols (with sizes) nm lists for `elf`; false when nm fails or lists none.
bool loadFuncs(const std::string &elf, const std::string &listing)
{
    if (!ChildMeasure_Run({"arm-none-eabi-nm", "-S", "--defined-only", elf}, {CHILD_OUTPUT_TO_FILE, listing})
             .Succeeded())
        return false;
    FILE *file = fopen(listing.c_str(), "r");
    if (!file)
        return false;
    char line[512];
    while (fgets(line, sizeof(line), file)) {
        std::istringstream fields(line);
        std::string start, size, type, name;
        if (!(fields >> start >> size >> type >> name) || (type != "T" && type != "t"))
            continue;
        // Thumb functions are listed at their addresses, without the mode bit.
        g_Funcs.push_back({std::stoull(start, nullptr, 16) & ~U64(1), std::stoull(size, nullptr, 16), name});
    }
    fclose(file);
    std::sort(g_Funcs.begin(), g_Funcs.end(),
              [](const FUNC_SPAN &a, const FUNC_SPAN &b) { return a.Start < b.Start; });
    return !g_Funcs.empty();
}

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Parser into store and layout: the PCs come out oldest first; each halt's instructions go into the
// store and the layout newest first in reads of at most kReadLimit, the first read of a halt opening
// its block.
double parseIntoStore(const std::string &log, U64 *stored, U64 *laidOut, I32 *lines)
{
    const Clock::time_point start = Clock::now();
    InstTrace_Init(kDefaultInsts, 25000000);
    CInstTraceLayout layout;
    layout.SetSources({FuncAt, FuncRange, FuncName, NoPC, nullptr, nullptr});
    layout.SetMetrics(13, 16);
    const int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    vorta::ExecLogParser parser;
    std::vector<uint32_t> pcs;
    std::vector<char> buffer(1 << 20);
    std::vector<U64> read(kReadLimit);
    auto storeHalts = [&](bool all) {
        size_t begin = 0;
        while (pcs.size() - begin >= kHaltEvery || (all && pcs.size() > begin)) {
            const size_t end = begin + std::min<size_t>(kHaltEvery, pcs.size() - begin);
            for (size_t newest = end; newest > begin;) {
                const size_t n = std::min<size_t>(kReadLimit, newest - begin);
                for (size_t k = 0; k < n; k++)
                    read[k] = pcs[newest - 1 - k];
                InstTrace_AddInsts(I64(n), read.data(), 0, nullptr, newest == end, n < kReadLimit,
                                   TRACE_HALT_BREAKPOINT, nullptr);
                layout.AppendInsts(n, read.data(), newest == end, false, BLOCK_KIND_BREAKPOINT, false);
                // What the store dropped at its maximum leaves the layout too, as in the window.
                const U64 kept = InstTrace_GetNumInsts();
                if (U64(layout.GetNumInsts()) > kept)
                    layout.DropOldestInsts(U64(layout.GetNumInsts()) - kept);
                newest -= n;
            }
            begin = end;
        }
        pcs.erase(pcs.begin(), pcs.begin() + std::ptrdiff_t(begin));
    };
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        parser.feed(buffer.data(), size_t(n), &pcs);
        storeHalts(false);
    }
    close(fd);
    parser.finish(&pcs);
    storeHalts(true);
    *stored = InstTrace_GetNumInsts();
    *laidOut = U64(layout.GetNumInsts());
    *lines = layout.GetNumLines();
    const double elapsed = seconds(start);
    InstTrace_Exit();
    return elapsed;
}

} // namespace

int main()
{
    const U64 insts = envNumber("TELVO_BENCH_TRACE_INSTS", kDefaultInsts);
    const int runs = int(envNumber("TELVO_BENCH_RUNS", 3));
    char folder[] = "/tmp/telvo-trace-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("trace_store_bench: no temporary folder\n");
        return 1;
    }
    const std::string log = std::string(folder) + "/exec.log";
    const std::string listing = std::string(folder) + "/nm.txt";
    const bool funcsListed = loadFuncs(TELVO_TARGETS_DIR "/cm3_trace.elf", listing);
    unlink(listing.c_str());
    if (!funcsListed) {
        std::printf("trace_store_bench: arm-none-eabi-nm listed no functions of cm3_trace.elf\n");
        rmdir(folder);
        return 1;
    }
    std::printf("recording %llu instructions of cm3_trace.elf ...\n", static_cast<unsigned long long>(insts));
    std::fflush(stdout);
    if (!ChildMeasure_Run({"python3", TELVO_SOURCE_DIR "/targets/trace/exec_log_pcs.py", "record",
                           TELVO_TARGETS_DIR "/cm3_trace.elf", std::to_string(insts), log, "--quiet"})
             .Succeeded()) {
        std::printf("trace_store_bench: recording the execution log failed\n");
        unlink(log.c_str());
        rmdir(folder);
        return 1;
    }

    double bestOurs = 1e300, bestMawk = 1e300;
    for (int r = 0; r < runs; r++) {
        U64 stored = 0, laidOut = 0;
        I32 lines = 0;
        const double ours = parseIntoStore(log, &stored, &laidOut, &lines);
        const CHILD_RUN mawkRun = ChildMeasure_Run({"mawk", "-F/", "/^Trace/ { print $2 }", log},
                                                   {CHILD_OUTPUT_TO_FILE, "/dev/null"});
        const int mawk = mawkRun.ExitCode;
        const double mawkTime = mawkRun.WallMs / 1e3;
        if (ours < 0 || mawk != 0) {
            std::printf("trace_store_bench: run %d failed (parser %s, mawk exit %d)\n", r + 1,
                        ours < 0 ? "could not read the log" : "ok", mawk);
            continue;
        }
        std::printf(
            "run %d: parser into store and layout %.3f s (%llu instructions stored, %llu laid out in %d "
            "lines), mawk %.3f s\n",
            r + 1, ours, static_cast<unsigned long long>(stored), static_cast<unsigned long long>(laidOut),
            int(lines), mawkTime);
        bestOurs = std::min(bestOurs, ours);
        bestMawk = std::min(bestMawk, mawkTime);
    }
    unlink(log.c_str());
    rmdir(folder);
    if (bestOurs > 1e299 || bestMawk > 1e299)
        return 1;
    const double ratio = bestOurs / bestMawk;
    std::printf("trace store and layout intake: %.3f s, mawk: %.3f s, ratio %.2f (target at most %.1f)%s\n",
                bestOurs, bestMawk, ratio, kTargetRatio, ratio > kTargetRatio ? "  ** OVER TARGET **" : "");
    return 0;
}
