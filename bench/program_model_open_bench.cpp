// What a user waits for when a debugger opens a program: the first open in a fresh
// process. Every measured run is a process of its own, started and measured from
// outside with wait4's resource usage (ChildMeasure.h), the same way for both sides:
//   - this bench re-executed as `program_model_open_bench --once FILE` (ELF_Open of
//     FILE, then exit), once more with `--walk-workers 0` (the entry walk on a
//     pool of threads, to compare with the serial walk), and
//   - gdb-multiarch -nx -batch -ex 'info line main' FILE (gdb's first answer) and
//     -ex 'maint expand-symtabs' FILE (gdb's whole symbol tables).
// Figures per run: wall time (started to reaped), processor time of all threads
// (user + system) and peak resident memory. The runs of the three commands take
// turns, so that all meet the same load on a shared machine; the medians are
// compared and a verdict is printed per file.
//
// Files: the generated large program, the firmware-shaped ones of 5 to 100 MB, and every
// ELF file in the folder TELVO_EXTRA_ELF_DIR names; TELVO_BENCH_ELF=FILE measures
// that file alone. TELVO_BENCH_RUNS sets the runs per command (default 5).
//
// `program_model_open_bench --once FILE` opens FILE once, prints the model's own
// figures (and the build steps' times) and exits; it never starts gdb, so anyone
// can time it from outside (/usr/bin/time -v) beside gdb; `--walk-workers N` sets
// the entry walk's threads (1, the default: serial; 0: as many as the machine runs).
// `program_model_open_bench --line-queries FILE` opens FILE, then times the line
// queries over the opened model: by address (every line address and the address
// between it and the next) and by file and line (every location those give), and
// prints the mean time of one query of each kind.
#include "common/ChildMeasure.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"

#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A child that takes longer than this is ended (SIGALRM survives exec).
constexpr unsigned RUN_TIME_LIMIT_SECONDS = 300;
constexpr int DEFAULT_RUNS = 5;
// `--once FILE` alone: the entry walk's threads as ELF_Open chooses them.
constexpr int USE_DEFAULT_WALK_WORKERS = -1;

enum RUN_STATUS
{
    RUN_OK = 0,
    RUN_FAILED = 1
};

struct RUN_FIGURES
{
    double WallMs = 0;
    double CpuMs = 0; // user + system of all the process's threads
    long PeakRssKb = 0;
};

double MsOf(const timeval &time)
{
    return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0;
}

// ---- The measured child: one open of one file --------------------------------

QStringList &StepLines()
{
    static QStringList lines;
    return lines;
}

void CaptureStepLine(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg && (text.startsWith(QStringLiteral("Initialized ")) ||
                               text.startsWith(QStringLiteral("ELF-API wrapper"))))
        StepLines().append(text);
}

int RunOnce(const char *path, int walkWorkers)
{
    qInstallMessageHandler(CaptureStepLine);
    if (walkWorkers != USE_DEFAULT_WALK_WORKERS)
        ELF_SetUnitWalkWorkers(walkWorkers);
    const Clock::time_point start = Clock::now();
    const int result = ELF_Open(QFile::decodeName(path));
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (result != 0) {
        std::fprintf(stderr, "ELF_Open failed for %s\n", path);
        return RUN_FAILED;
    }
    std::printf("open of %s\n", path);
    std::printf("  model ready after        %10.1f ms\n", wallMs);
    std::printf("  processor, all threads   %10.1f ms (process so far)\n",
                MsOf(usage.ru_utime) + MsOf(usage.ru_stime));
    std::printf("  peak resident memory     %10.1f MB (process so far)\n", double(usage.ru_maxrss) / 1024.0);
    std::printf("  build steps (cumulative):\n");
    for (const QString &line : StepLines())
        std::printf("    %s\n", line.toUtf8().constData());
    std::fflush(stdout);
    // The process ends here: what a user waits for is the open, not the close.
    std::_Exit(RUN_OK);
}

// The mean nanoseconds of `query` over `items`, repeated until the whole takes a while.
// `checksum` sums the answers of one pass: the same on every build that answers alike.
template <typename ITEM, typename QUERY>
double MeanNsPerQuery(const std::vector<ITEM> &items, QUERY &&query, size_t *checksum)
{
    constexpr double LEAST_MEASURED_MS = 200;
    size_t calls = 0;
    const Clock::time_point start = Clock::now();
    double elapsedMs = 0;
    while (elapsedMs < LEAST_MEASURED_MS && !items.empty()) {
        size_t sum = 0;
        for (const ITEM &item : items)
            sum += query(item);
        if (calls == 0)
            *checksum += sum;
        calls += items.size();
        elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return calls ? elapsedMs * 1e6 / double(calls) : 0;
}

int RunLineQueries(const char *path)
{
    qInstallMessageHandler(CaptureStepLine);
    if (ELF_Open(QFile::decodeName(path)) != 0) {
        std::fprintf(stderr, "ELF_Open failed for %s\n", path);
        return RUN_FAILED;
    }
    std::vector<U64> addresses;
    std::vector<CSrcLoc> lines;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        const LargeVector<U64> &lineAddrs = ElfModel().LineMap.LineAddrs;
        for (size_t i = 0; i < lineAddrs.size(); ++i) {
            addresses.push_back(lineAddrs[i]);
            if (i + 1 < lineAddrs.size())
                addresses.push_back(lineAddrs[i] + (lineAddrs[i + 1] - lineAddrs[i]) / 2);
            for (const CSrcLoc &loc : ELF_GetSrcLocsAtAddr(lineAddrs[i]))
                lines.push_back(CSrcLoc(loc.FileNo, loc.Line));
        }
    }
    std::sort(lines.begin(), lines.end(), [](const CSrcLoc &a, const CSrcLoc &b) {
        return a.FileNo != b.FileNo ? a.FileNo < b.FileNo : a.Line < b.Line;
    });
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // Scattered, as a user's queries come: the same shuffle every run.
    std::mt19937 shuffle(1);
    std::shuffle(addresses.begin(), addresses.end(), shuffle);
    std::shuffle(lines.begin(), lines.end(), shuffle);
    size_t checksum = 0;
    std::printf("line queries on %s: %zu addresses, %zu lines\n", path, addresses.size(), lines.size());
    const double rowLoc = MeanNsPerQuery(
        addresses, [](U64 address) { return size_t(ELF_GetLineRowLocAtAddr(address).Line); }, &checksum);
    const double locsAtAddr = MeanNsPerQuery(
        addresses, [](U64 address) { return size_t(ELF_GetSrcLocsAtAddr(address).size()); }, &checksum);
    const double lineStart = MeanNsPerQuery(
        addresses, [](U64 address) { return size_t(ELF_IsLineStartAddr(address)); }, &checksum);
    const double lineAddrs = MeanNsPerQuery(
        lines, [](const CSrcLoc &loc) { return size_t(ELF_GetSrcLocAddrs(loc).size()); }, &checksum);
    const double hasCode = MeanNsPerQuery(
        lines, [](const CSrcLoc &loc) { return size_t(ELF_SrcLocHasCode(loc)); }, &checksum);
    const double nextLine = MeanNsPerQuery(
        lines, [](const CSrcLoc &loc) { return size_t(ELF_GetNextCodeLine(loc).Line); }, &checksum);
    std::printf("  (answers checksum %zu)\n", checksum);
    std::printf("  ELF_GetLineRowLocAtAddr  %8.0f ns\n", rowLoc);
    std::printf("  ELF_GetSrcLocsAtAddr     %8.0f ns\n", locsAtAddr);
    std::printf("  ELF_IsLineStartAddr      %8.0f ns\n", lineStart);
    std::printf("  ELF_GetSrcLocAddrs       %8.0f ns\n", lineAddrs);
    std::printf("  ELF_SrcLocHasCode        %8.0f ns\n", hasCode);
    std::printf("  ELF_GetNextCodeLine      %8.0f ns\n", nextLine);
    std::fflush(stdout);
    std::_Exit(RUN_OK);
}

// ---- The measuring parent ---------------------------------------------------

// Runs argv[0] with its arguments as a child (output to /dev/null unless `show`),
// reaps it and fills *figures. False when it could not run or did not exit with 0.
bool MeasureRun(const std::vector<std::string> &args, bool show, RUN_FIGURES *figures)
{
    const CHILD_RUN run = ChildMeasure_Run(args, {show ? CHILD_OUTPUT_INHERITED : CHILD_OUTPUT_DISCARDED},
                                           RUN_TIME_LIMIT_SECONDS);
    figures->WallMs = run.WallMs;
    figures->CpuMs = run.CpuSeconds * 1e3;
    figures->PeakRssKb = run.PeakKiB;
    return run.Succeeded();
}

struct COMMAND
{
    const char *Name;
    std::vector<std::string> Args;
    std::vector<RUN_FIGURES> Runs;
    bool Failed = false;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

RUN_FIGURES MedianOf(const std::vector<RUN_FIGURES> &runs)
{
    std::vector<double> wall, cpu, rss;
    for (const RUN_FIGURES &run : runs) {
        wall.push_back(run.WallMs);
        cpu.push_back(run.CpuMs);
        rss.push_back(double(run.PeakRssKb));
    }
    return RUN_FIGURES{Median(wall), Median(cpu), long(Median(rss))};
}

bool IsElfFile(const std::string &path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char magic[4] = {};
    const bool elf = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic,
                                                                       "\x7f"
                                                                       "ELF",
                                                                       4) == 0;
    std::fclose(file);
    return elf;
}

std::vector<std::string> FilesToMeasure()
{
    const char *single = std::getenv("TELVO_BENCH_ELF");
    if (single && *single)
        return {single};
    // The generated programs, ':'-separated.
    std::vector<std::string> files;
    const std::string generated = TELVO_BENCH_GENERATED_ELFS;
    for (size_t start = 0; start <= generated.size();) {
        const size_t end = std::min(generated.find(':', start), generated.size());
        if (end > start)
            files.push_back(generated.substr(start, end - start));
        start = end + 1;
    }
    const char *extraDir = std::getenv("TELVO_EXTRA_ELF_DIR");
    if (extraDir && *extraDir) {
        std::vector<std::string> extra;
        if (DIR *dir = opendir(extraDir)) {
            while (dirent *entry = readdir(dir)) {
                const std::string path = std::string(extraDir) + "/" + entry->d_name;
                if (entry->d_name[0] != '.' && IsElfFile(path))
                    extra.push_back(path);
            }
            closedir(dir);
        } else {
            std::printf("TELVO_EXTRA_ELF_DIR: cannot read the folder %s\n", extraDir);
        }
        std::sort(extra.begin(), extra.end());
        files.insert(files.end(), extra.begin(), extra.end());
    }
    return files;
}

const char *Verdict(bool holds)
{
    return holds ? "holds" : "MISSED";
}

// Measures one file; returns whether every target held.
bool MeasureFile(const std::string &self, const std::string &path, int runs)
{
    std::printf("\n=== %s\n", path.c_str());
    if (!IsElfFile(path)) {
        std::printf("not an ELF file (or missing): skipped, counted as missed\n");
        return false;
    }
    std::vector<COMMAND> commands = {
        {"model (--once)", {self, "--once", path}, {}},
        {"model, walk pool", {self, "--once", path, "--walk-workers", "0"}, {}},
        {"gdb info line main", {"gdb-multiarch", "-nx", "-batch", "-ex", "info line main", path}, {}},
        {"gdb maint expand-symtabs",
         {"gdb-multiarch", "-nx", "-batch", "-ex", "maint expand-symtabs", path},
         {}},
    };
    // One run of each that is not counted brings the programs and the file into the
    // file cache for all alike; the model's is shown (its build steps).
    for (size_t i = 0; i < commands.size(); ++i) {
        RUN_FIGURES ignored;
        if (!MeasureRun(commands[i].Args, i == 0, &ignored))
            commands[i].Failed = true;
    }
    for (int run = 0; run < runs; ++run) {
        for (COMMAND &command : commands) {
            if (command.Failed)
                continue;
            RUN_FIGURES figures;
            if (MeasureRun(command.Args, false, &figures))
                command.Runs.push_back(figures);
            else
                command.Failed = true;
        }
    }
    std::printf("\n%-26s %12s %12s %12s   (median of %d fresh processes each)\n", "", "wall ms", "cpu ms",
                "peak RSS MB", runs);
    std::vector<RUN_FIGURES> medians;
    for (const COMMAND &command : commands) {
        if (command.Failed) {
            std::printf("%-26s failed to run\n", command.Name);
            medians.push_back({});
            continue;
        }
        medians.push_back(MedianOf(command.Runs));
        const RUN_FIGURES &m = medians.back();
        std::printf("%-26s %12.1f %12.1f %12.1f\n", command.Name, m.WallMs, m.CpuMs,
                    double(m.PeakRssKb) / 1024.0);
    }
    if (commands[0].Failed || commands[2].Failed || commands[3].Failed) {
        std::printf("verdict: not measured (a command failed)\n");
        return false;
    }
    const RUN_FIGURES &model = medians[0], &infoLine = medians[2], &expand = medians[3];
    const bool wallHalfExpand = model.WallMs <= 0.5 * expand.WallMs;
    const bool wallInfoLine = model.WallMs <= infoLine.WallMs;
    // gdb's smaller figures of its two runs: the model must beat gdb's first answer.
    const double gdbCpuMs = std::min(infoLine.CpuMs, expand.CpuMs);
    const long gdbRssKb = std::min(infoLine.PeakRssKb, expand.PeakRssKb);
    const bool cpu = model.CpuMs <= gdbCpuMs;
    const bool rss = model.PeakRssKb <= gdbRssKb;
    std::printf("verdict: wall <= 0.5 x expand-symtabs (%.2f x): %s; wall <= info line main (%.2f x): %s;\n"
                "         cpu <= gdb's (%.2f x): %s; peak RSS <= gdb's (%.2f x): %s\n",
                model.WallMs / expand.WallMs, Verdict(wallHalfExpand), model.WallMs / infoLine.WallMs,
                Verdict(wallInfoLine), model.CpuMs / gdbCpuMs, Verdict(cpu),
                double(model.PeakRssKb) / double(gdbRssKb), Verdict(rss));
    return wallHalfExpand && wallInfoLine && cpu && rss;
}

std::string SelfPath(const char *argv0)
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return argv0;
    return std::string(buffer, size_t(length));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0)
        return RunOnce(argv[2], USE_DEFAULT_WALK_WORKERS);
    if (argc == 5 && std::strcmp(argv[1], "--once") == 0 && std::strcmp(argv[3], "--walk-workers") == 0)
        return RunOnce(argv[2], std::atoi(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "--line-queries") == 0)
        return RunLineQueries(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--once FILE [--walk-workers N] | --line-queries FILE]\n", argv[0]);
        return 2;
    }
    int runs = DEFAULT_RUNS;
    if (const char *text = std::getenv("TELVO_BENCH_RUNS"); text && std::atoi(text) > 0)
        runs = std::atoi(text);
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    ChildMeasure_PrintFloor();
    const std::string self = SelfPath(argv[0]);
    bool allHeld = true;
    for (const std::string &path : FilesToMeasure())
        allHeld = MeasureFile(self, path, runs) && allHeld;
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("all targets: %s\n", allHeld ? "held" : "MISSED");
    return 0;
}
