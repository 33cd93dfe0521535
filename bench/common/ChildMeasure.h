#pragma once

// One measured run of a command in a process of its own, for the benchmarks that compare a fresh
// process of ours with a peer tool: its exit code, wall time, processor time of all its threads
// (user + system) and peak resident memory, from the kernel's accounting of the reaped child.
//
// Why a launcher sits between: Linux reports as a child's peak resident memory the larger of its
// image's peak and the peak of the address space it had before exec. A child started with
// posix_spawn (or vfork) runs in the parent's address space until exec, so it is charged the
// parent's whole peak; after fork it is charged the parent's memory at the fork (the copied page
// tables). A bench that built a 64 MiB corpus, or a tree of files, would see every small peer
// reported at that size (/bin/true at 400 MiB behind a parent that touched 400 MiB). So the command
// is started by the small static program ChildMeasureLauncher (built beside the benchmarks), which
// forks it from its own few pages, reaps it and writes the figures back through a pipe; the figure
// is then the command's own.
//
// The launcher's path comes from TELVO_BENCH_CHILD_LAUNCHER (bench/CMakeLists.txt defines it for
// the benchmarks that include this header).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// The launcher writes its record into this descriptor; usage: launcher <time limit s> <argv...>,
// a time limit of 0 sets none (else SIGALRM ends the command, the alarm survives exec).
constexpr int CHILD_MEASURE_RECORD_FD = 3;

// What the launcher reports of the command it ran.
struct CHILD_MEASURE_RECORD
{
    int32_t Reaped = 0;     // 1 when the command was started and reaped
    int32_t WaitStatus = 0; // as wait4 gave it
    int64_t UserUs = 0;
    int64_t SystemUs = 0;
    int64_t WallUs = 0; // fork to reaped
    int64_t PeakKiB = 0;
};

#ifdef TELVO_BENCH_CHILD_LAUNCHER

// Where the command's standard output goes. Standard error stays this process's unless discarded.
enum CHILD_OUTPUT_KIND
{
    CHILD_OUTPUT_INHERITED, // this process's stdout
    CHILD_OUTPUT_DISCARDED, // stdout and stderr into /dev/null
    CHILD_OUTPUT_TO_FILE,   // stdout into Path, created or truncated
    CHILD_OUTPUT_DRAINED,   // stdout into a pipe that this process reads to the end and drops (a
                            // tool that sees /dev/null may skip the work it would do for a reader)
};

struct CHILD_OUTPUT
{
    CHILD_OUTPUT_KIND Kind = CHILD_OUTPUT_INHERITED;
    std::string Path; // CHILD_OUTPUT_TO_FILE only
};

constexpr int CHILD_EXIT_NOT_RUN = -1; // not started, not reaped, or ended by a signal

struct CHILD_RUN
{
    int ExitCode = CHILD_EXIT_NOT_RUN; // 127 when the command could not be executed
    double WallMs = 0;
    double CpuSeconds = 0; // user + system of all its threads
    long PeakKiB = 0;      // its own peak resident memory

    bool Succeeded() const { return ExitCode == 0; }
};

namespace ChildMeasureDetail {

inline void CloseIfOpen(int fd)
{
    if (fd >= 0)
        close(fd);
}

// Reads `size` bytes unless the writer ends first; true when all came.
inline bool ReadAll(int fd, void *data, size_t size)
{
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace ChildMeasureDetail

// Runs args (args[0] looked up in PATH) in a process of its own with its output as `output` says;
// `timeLimitSeconds` > 0 ends it by SIGALRM after that long. Its figures are valid when ExitCode
// is not CHILD_EXIT_NOT_RUN.
inline CHILD_RUN ChildMeasure_Run(const std::vector<std::string> &args, const CHILD_OUTPUT &output = {},
                                  unsigned timeLimitSeconds = 0)
{
    using namespace ChildMeasureDetail;
    CHILD_RUN run;
    const std::string limit = std::to_string(timeLimitSeconds);
    std::vector<char *> argv = {const_cast<char *>(TELVO_BENCH_CHILD_LAUNCHER),
                                const_cast<char *>(limit.c_str())};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    int record[2] = {-1, -1};
    int drained[2] = {-1, -1};
    if (pipe2(record, O_CLOEXEC) != 0)
        return run;
    if (output.Kind == CHILD_OUTPUT_DRAINED && pipe2(drained, O_CLOEXEC) != 0) {
        CloseIfOpen(record[0]);
        CloseIfOpen(record[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the new descriptors open across exec; every other one of ours is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, record[1], CHILD_MEASURE_RECORD_FD);
    switch (output.Kind) {
    case CHILD_OUTPUT_INHERITED:
        break;
    case CHILD_OUTPUT_DISCARDED:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        break;
    case CHILD_OUTPUT_TO_FILE:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.Path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
    case CHILD_OUTPUT_DRAINED:
        posix_spawn_file_actions_adddup2(&actions, drained[1], STDOUT_FILENO);
        break;
    }
    // Output this process buffered must not appear after the child's.
    std::fflush(stdout);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(record[1]);
    CloseIfOpen(drained[1]);
    if (spawned == 0 && drained[0] >= 0) {
        char buffer[1 << 16];
        ssize_t got = 0;
        while ((got = read(drained[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        }
    }
    CloseIfOpen(drained[0]);
    CHILD_MEASURE_RECORD figures;
    const bool reported = spawned == 0 && ReadAll(record[0], &figures, sizeof figures);
    close(record[0]);
    if (spawned != 0)
        return run;
    int launcherStatus = 0;
    while (waitpid(pid, &launcherStatus, 0) < 0 && errno == EINTR) {
    }
    if (!reported || !figures.Reaped)
        return run;
    run.ExitCode = WIFEXITED(figures.WaitStatus) ? WEXITSTATUS(figures.WaitStatus) : CHILD_EXIT_NOT_RUN;
    run.WallMs = double(figures.WallUs) / 1e3;
    run.CpuSeconds = double(figures.UserUs + figures.SystemUs) / 1e6;
    run.PeakKiB = long(figures.PeakKiB);
    return run;
}

// The smallest peak a measured child can show: /bin/true's, printed so that a reader sees that
// the figures are the children's own and not this process's.
inline void ChildMeasure_PrintFloor()
{
    const CHILD_RUN floor = ChildMeasure_Run({"true"});
    if (floor.Succeeded())
        std::printf("measured children: /bin/true peaks at %ld KiB (this process's memory is not counted)\n",
                    floor.PeakKiB);
    else
        std::printf("measured children: the launcher %s did not run /bin/true\n", TELVO_BENCH_CHILD_LAUNCHER);
}

#endif // TELVO_BENCH_CHILD_LAUNCHER
