/*
 * Starts a program with fork and execv, gathers its output and error text through pipes, and reaps
 * it, all against one deadline. A bare name goes through findProgram before the fork, a name with
 * a slash is used as it stands. runChild first confirms the exec, then polls both pipes until they
 * close, the time runs out or the awaited text shows up, and last waits for the process. A return
 * before the exec is confirmed leaves started false.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace telvo_test {

std::string findProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return std::string();
    std::string dirs(path);
    size_t start = 0;
    // With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14, and 14 ends the loop. Empty
    // entries are passed over, not taken as the current folder.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            struct stat info;
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

ChildResult runChild(const std::vector<std::string> &argv, int timeoutMs,
                     const std::string &stopWhenOutputHas)
{
    ChildResult result;
    if (argv.empty())
        return result;
    std::string program = argv[0].find('/') == std::string::npos ? findProgram(argv[0]) : argv[0];
    if (program.empty())
        return result;

    // Close-on-exec keeps these descriptors out of the new program; the dup2 copies on 0, 1 and 2
    // do not inherit the flag and stay open.
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }

    // Built before the fork, since allocating memory is not async-signal-safe. The pointers borrow
    // from argv, and execv needs the closing null.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    // A pipe that closes on a successful exec tells the parent whether the program started.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        return result;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on. The child dies with the test process, so an
        // emulator never outlives a test that was killed by its time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; the changed
        // parent pid reveals that.
        if (getppid() != parent)
            _exit(127);
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0)
            _exit(127);
        execv(program.c_str(), args.data());
        char failed = 1;
        ssize_t ignored = write(execPipe[1], &failed, 1);
        (void)ignored;
        _exit(127);
    }
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    close(execPipe[1]);
    char execFailed = 0;
    bool spawned = pid > 0 && read(execPipe[0], &execFailed, 1) == 0;
    close(execPipe[0]);
    if (!spawned) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true;
    bool errOpen = true;
    bool killed = false;
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // A remainder under 1 ms truncates to 0 and counts as expired, so poll never gets a
        // negative time, which would mean waiting for ever.
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        // poll ignores an entry whose descriptor is -1, so a closed stream no longer wakes the
        // loop.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
        // The whole output is searched, so a text split over two reads is still found.
        if (!stopWhenOutputHas.empty() && result.out.find(stopWhenOutputHas) != std::string::npos) {
            result.stoppedEarly = true;
            break;
        }
    }
    if (result.timedOut || result.stoppedEarly) {
        kill(pid, SIGKILL);
        killed = true;
    }
    close(outPipe[0]);
    close(errPipe[0]);

    // The pipes are closed; a child that lingers after closing them gets the rest of the time.
    int status = 0;
    for (;;) {
        // After SIGKILL a blocking wait is fine; before it, WNOHANG with 10 ms pauses lets the
        // deadline be checked.
        pid_t done = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return result;
        if (!killed && std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        if (!killed)
            usleep(10000);
    }
    if (!killed && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace telvo_test
