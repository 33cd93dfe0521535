// Find All of the find-in-files dialog (its worker reading the files, the matches listed in the find
// results window) over a generated tree of 2,000 C source files (80 MB), for a literal text and for
// a wildcard pattern, each in a fresh process, against `grep -rn` with the matching options (case
// ignored; -F for the literal, -E with `.*` for the wildcard) over the same tree in the same run.
// Each side is timed as the CPU time of all threads of its process (user + system, from wait4) and
// its wall time, with its peak resident memory. Both write their output into a pipe that this process drains:
// grep notices an output of /dev/null and then stops reading each file at its first match, which is not the
// work Find All does. Prints the medians and their ratio against the target of at most three times grep's
// time, for the whole process and for the search alone (the process minus one that starts the same
// application and searches nothing); a run over the target is marked, the exit code stays 0 so that the other
// benchmarks still run. TELVO_BENCH_RUNS sets the runs per side (default 5; the sides take turns). The tree
// lives in a temporary folder for the run only.
#include "common/ChildMeasure.h"
#include "foundation/SysVars.h"
#include "search/files/FindInFilesDialog.h"
#include "search/files/FindResultsWindow.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kFileCount = 2000;
constexpr qsizetype kFileBytes = 40 * 1000; // 2,000 x 40 kB = 80 MB
constexpr int kTabWidth = 4;
constexpr double kTargetRatio = 3.0;

// The median of the runs' CPU times, of their wall times and of their peak memories.
CHILD_RUN median(std::vector<CHILD_RUN> runs)
{
    CHILD_RUN middle;
    const size_t half = runs.size() / 2;
    std::nth_element(runs.begin(), runs.begin() + half, runs.end(),
                     [](const CHILD_RUN &a, const CHILD_RUN &b) { return a.WallMs < b.WallMs; });
    middle.WallMs = runs[half].WallMs;
    std::nth_element(runs.begin(), runs.begin() + half, runs.end(),
                     [](const CHILD_RUN &a, const CHILD_RUN &b) { return a.CpuSeconds < b.CpuSeconds; });
    middle.CpuSeconds = runs[half].CpuSeconds;
    std::nth_element(runs.begin(), runs.begin() + half, runs.end(),
                     [](const CHILD_RUN &a, const CHILD_RUN &b) { return a.PeakKiB < b.PeakKiB; });
    middle.PeakKiB = runs[half].PeakKiB;
    middle.ExitCode = 0;
    return middle;
}

// A C-like file of about kFileBytes with tabs, a few names that the patterns find, and others.
QByteArray generatedFile(int index)
{
    QByteArray text;
    text.reserve(kFileBytes + 200);
    for (int line = 0; text.size() < kFileBytes; ++line) {
        switch (line % 8) {
        case 0:
            text += "static int helper_" + QByteArray::number(index) + "_" + QByteArray::number(line) +
                    "(int v)\n";
            break;
        case 1:
            text += "{\n";
            break;
        case 2:
            text += "\tint counter = v * " + QByteArray::number(line) + "; /* scaled input value */\n";
            break;
        case 3:
            text += "\tif ((counter & 0x" + QByteArray::number(line % 251, 16) + ") != 0)\n";
            break;
        case 4:
            text += "\t\tg_state_value += counter; // " +
                    QByteArray(line % 97 == 0 ? "g_sensor_reading" : "g_other") + "\n";
            break;
        case 5:
            text += "\treturn counter + domain_init(" + QByteArray::number(line % 13) + ");\n";
            break;
        case 6:
            text += "}\n";
            break;
        default:
            text += "\n";
            break;
        }
    }
    return text;
}

// The child: Find All of the find-in-files dialog over every file below the folder, listed as the
// project's files, the matches going into the find results window, as in the application (the
// dialog's own document path: held documents from the source window, here none, the rest read by
// its worker). With startupOnly the child builds the same application and windows and searches
// nothing: the fixed cost, printed beside the search.
int runFindAll(int argc, char **argv, const QString &folder, const QString &text, bool wildcards,
               bool startupOnly)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.c")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    SysVar_SetValue(SysVar_GetRow(PREF_TAB_SPACING), kTabWidth, false);
    CFindResultsWindow::GetInstance();
    CFindInFilesDialog dialog(nullptr);
    dialog.SetProjectFiles(files);
    dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    dialog.m_UseRegexp = wildcards;
    dialog.SetSearchText(text);
    const I64 matches = startupOnly ? 1 : dialog.FindAll();
    printf("%lld\n", static_cast<long long>(matches));
    delete CFindResultsWindow::FindInstance();
    return matches > 0 ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && strcmp(argv[1], "--find-all") == 0)
        return runFindAll(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          strcmp(argv[4], "1") == 0, strcmp(argv[5], "startup") == 0);

    const char *runsText = getenv("TELVO_BENCH_RUNS");
    const int runs = runsText && atoi(runsText) > 0 ? atoi(runsText) : 5;
    QTemporaryDir tree;
    if (!tree.isValid()) {
        fprintf(stderr, "find_in_files_bench: no temporary folder\n");
        return 1;
    }
    for (int i = 0; i < kFileCount; ++i) {
        const QString folder = tree.filePath(QStringLiteral("d%1").arg(i / 100));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/unit_%1.c").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(generatedFile(i)) < 0) {
            fprintf(stderr, "find_in_files_bench: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    const std::string self = argv[0];
    const std::string dir = tree.path().toStdString();
    struct CASE
    {
        const char *Name;
        const char *Text; // ours
        bool Wildcards;
        std::vector<std::string> Grep;
    };
    const CASE cases[] = {
        {"literal", "g_sensor_reading", false, {"grep", "-rn", "-i", "-F", "g_sensor_reading", dir}},
        {"wildcard", "counter*init", true, {"grep", "-rn", "-i", "-E", "counter.*init", dir}},
    };
    ChildMeasure_PrintFloor();
    printf("Find All over %d files of %lld bytes each, median of %d runs (CPU s, wall s, peak KiB)\n",
           kFileCount, static_cast<long long>(kFileBytes), runs);
    for (const CASE &c : cases) {
        std::vector<CHILD_RUN> oursRuns, grepRuns, startupRuns;
        for (int r = 0; r < runs; ++r) {
            const char *wild = c.Wildcards ? "1" : "0";
            const CHILD_RUN a =
                ChildMeasure_Run({self, "--find-all", dir, c.Text, wild, "search"}, {CHILD_OUTPUT_DRAINED});
            const CHILD_RUN s0 =
                ChildMeasure_Run({self, "--find-all", dir, c.Text, wild, "startup"}, {CHILD_OUTPUT_DRAINED});
            startupRuns.push_back(s0);
            const CHILD_RUN b = ChildMeasure_Run(c.Grep, {CHILD_OUTPUT_DRAINED});
            if (a.ExitCode != 0 || b.ExitCode != 0) {
                fprintf(stderr, "find_in_files_bench: %s: a run failed (ours %d, grep %d)\n", c.Name,
                        a.ExitCode, b.ExitCode);
                return 1;
            }
            oursRuns.push_back(a);
            grepRuns.push_back(b);
        }
        const CHILD_RUN ours = median(oursRuns), grep = median(grepRuns), startup = median(startupRuns);
        const double ratio = grep.CpuSeconds > 0 ? ours.CpuSeconds / grep.CpuSeconds : 0;
        const double search = ours.CpuSeconds - startup.CpuSeconds;
        const double searchRatio = grep.CpuSeconds > 0 ? search / grep.CpuSeconds : 0;
        printf("%-8s  find all %.3f s, wall %.3f s, %ld KiB (start-up alone %.3f s, search %.3f s)   grep "
               "-rn %.3f s,"
               " wall %.3f s, %ld KiB   ratio %.2f, search alone %.2f (target <= %.1f)%s\n",
               c.Name, ours.CpuSeconds, ours.WallMs / 1000, ours.PeakKiB, startup.CpuSeconds, search,
               grep.CpuSeconds, grep.WallMs / 1000, grep.PeakKiB, ratio, searchRatio, kTargetRatio,
               ratio > kTargetRatio ? "  OVER TARGET" : "");
    }
    return 0;
}
