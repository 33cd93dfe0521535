// Starts one command for a benchmark and reports its figures (ChildMeasure.h): linked statically
// and holding almost nothing, so the command forked from it is charged only its own memory.
// Usage: ChildMeasureLauncher <time limit s> <command> [arguments...]; the record goes to
// descriptor CHILD_MEASURE_RECORD_FD, which the command does not inherit. The standard streams
// are passed on as they came.

#include "ChildMeasure.h"

#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace {

enum LAUNCHER_EXIT : int
{
    LAUNCHER_OK = 0,
    LAUNCHER_USAGE = 2,
    LAUNCHER_NO_RECORD = 3,
    COMMAND_NOT_EXECUTED = 127, // the shells' code for a command that could not be run
};

int64_t Microseconds(const timeval &time)
{
    return int64_t(time.tv_sec) * 1000000 + time.tv_usec;
}

int64_t MonotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return LAUNCHER_USAGE;
    char *end = nullptr;
    const unsigned long limit = std::strtoul(argv[1], &end, 10);
    if (!end || *end != '\0')
        return LAUNCHER_USAGE;
    if (fcntl(CHILD_MEASURE_RECORD_FD, F_SETFD, FD_CLOEXEC) != 0)
        return LAUNCHER_NO_RECORD;

    CHILD_MEASURE_RECORD record;
    const int64_t start = MonotonicUs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (limit > 0)
            alarm(unsigned(limit));
        execvp(argv[2], argv + 2);
        _exit(COMMAND_NOT_EXECUTED);
    }
    if (pid > 0) {
        int status = 0;
        rusage usage{};
        pid_t reaped = -1;
        do {
            reaped = wait4(pid, &status, 0, &usage);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == pid) {
            record.Reaped = 1;
            record.WaitStatus = status;
            record.WallUs = MonotonicUs() - start;
            record.UserUs = Microseconds(usage.ru_utime);
            record.SystemUs = Microseconds(usage.ru_stime);
            record.PeakKiB = usage.ru_maxrss;
        }
    }
    const ssize_t written = write(CHILD_MEASURE_RECORD_FD, &record, sizeof record);
    return written == ssize_t(sizeof record) ? LAUNCHER_OK : LAUNCHER_NO_RECORD;
}
