#include "common/ChildProcess.h"

#include "common/TestTimeScale.h"
#include "common/ToolOutputCache.h"
#include "foundation/SanitizerBuild.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace telvo_test {

std::vector<std::string> pathDirectories()
{
    std::vector<std::string> result;
    const char *path = std::getenv("PATH");
    if (!path)
        return result;
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        result.push_back(dirs.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string findProgramIn(const std::vector<std::string> &dirs, const std::string &name)
{
    for (const std::string &dir : dirs) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

std::string findProgram(const std::string &name)
{
    return findProgramIn(pathDirectories(), name);
}

namespace {

// What the child needs between its start and the exec, prepared by the parent: the child shares
// the parent's memory and may only make raw system calls.
struct ChildLaunch
{
    const char *program = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    const char *workingDir = nullptr; // null: the parent's
    pid_t parent = 0;
    int outWrite = -1;
    int errWrite = -1;
    int execFailedWrite = -1;
};

// Runs in the child on its own stack while the parent waits (CLONE_VM | CLONE_VFORK), until the
// exec replaces it or it exits. Only raw system calls: a libc call here could be a sanitizer's
// interceptor, which would change the parent's bookkeeping from the child. Nothing here is
// instrumented, so the shared memory sees no stack poisoning from the child either.
__attribute__((no_sanitize("address", "thread", "undefined"))) int childMain(void *argument)
{
    const ChildLaunch *launch = static_cast<const ChildLaunch *>(argument);
    // The child dies with the test process, so an emulator never outlives a test that was killed
    // by its time-out.
    syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (syscall(SYS_getppid) != launch->parent)
        syscall(SYS_exit_group, 127);
    const long devNull = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
    if (devNull < 0 || syscall(SYS_dup2, devNull, 0) < 0 || syscall(SYS_dup2, launch->outWrite, 1) < 0 ||
        syscall(SYS_dup2, launch->errWrite, 2) < 0)
        syscall(SYS_exit_group, 127);
    if (!launch->workingDir || syscall(SYS_chdir, launch->workingDir) == 0)
        syscall(SYS_execve, launch->program, launch->argv, launch->envp);
    const char failed = 1;
    syscall(SYS_write, launch->execFailedWrite, &failed, 1);
    syscall(SYS_exit_group, 127);
    return 127;
}

#if !defined(TELVO_THREAD_SANITIZER)
// The child's stack, one for the process: the starting thread is suspended while its child uses
// it and holds childStackLock until then. It stays allocated for the life of the process so that
// no later allocation reuses memory the child touched. (The thread-sanitizer build forks instead.)
constexpr size_t kChildStackBytes = 64 * 1024;
alignas(64) char childStack[kChildStackBytes];
std::mutex childStackLock;
#endif

} // namespace

ChildStart startChild(const std::string &program, const std::vector<std::string> &argv,
                      const std::vector<std::string> *environment, ChildPipes *child,
                      const std::string &workingDir)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return ChildStart::Failed;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return ChildStart::Failed;
    }

    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    if (environment) {
        for (const std::string &entry : *environment)
            envp.push_back(const_cast<char *>(entry.c_str()));
        envp.push_back(nullptr);
    }

    // A pipe that closes on a successful exec tells the parent whether the program started.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        return ChildStart::Failed;
    }
    ChildLaunch launch;
    launch.program = program.c_str();
    launch.argv = args.data();
    launch.envp = environment ? envp.data() : environ;
    launch.workingDir = workingDir.empty() ? nullptr : workingDir.c_str();
    launch.parent = getpid();
    launch.outWrite = outPipe[1];
    launch.errWrite = errPipe[1];
    launch.execFailedWrite = execPipe[1];
    // The child shares the parent's memory until its exec, as posix_spawn does: a fork of a test
    // process under the address sanitizer copies the page tables of its whole shadow memory, which
    // costs more than most tool runs themselves.
#if defined(TELVO_THREAD_SANITIZER)
    // The thread sanitizer's clone wrapper would mark this process as a forked child: fork.
    pid_t pid = fork();
    if (pid == 0)
        childMain(&launch);
#else
    std::unique_lock<std::mutex> stackInUse(childStackLock);
    pid_t pid = clone(childMain, childStack + kChildStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
#endif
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
        return pid > 0 ? ChildStart::ExecFailed : ChildStart::Failed;
    }
    child->pid = pid;
    child->out = outPipe[0];
    child->err = errPipe[0];
    return ChildStart::Running;
}

ChildReadEnd readChildOutput(const ChildPipes &child, std::chrono::steady_clock::time_point deadline,
                             std::string *out, std::string *err,
                             const std::function<long(long msLeft)> &pollTimeout,
                             const std::function<bool()> &afterRead)
{
    bool open[2] = {true, true};
    const int fds[2] = {child.out, child.err};
    std::string *texts[2] = {out, err};
    while (open[0] || open[1]) {
        long left = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return ChildReadEnd::TimedOut;
        pollfd polls[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
        int ready = poll(polls, 2, static_cast<int>(pollTimeout ? pollTimeout(left) : left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ChildReadEnd::PollFailed;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n > 0)
                texts[i]->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                open[i] = false;
        }
        if (afterRead && afterRead())
            return ChildReadEnd::Stopped;
    }
    return ChildReadEnd::Closed;
}

void closeChildPipes(ChildPipes *child)
{
    close(child->out);
    close(child->err);
    child->out = child->err = -1;
}

ChildResult runChild(const std::vector<std::string> &argv, int timeoutMs,
                     const std::string &stopWhenOutputHas, const std::string &workingDir)
{
    ChildResult result;
    if (argv.empty())
        return result;
    std::string program = argv[0].find('/') == std::string::npos ? findProgram(argv[0]) : argv[0];
    if (program.empty())
        return result;
    const std::string cacheKey =
        stopWhenOutputHas.empty() ? toolCacheKey(program, argv, workingDir) : std::string();
    if (loadToolOutput(cacheKey, &result))
        return result;
    ChildPipes child;
    if (startChild(program, argv, nullptr, &child, workingDir) != ChildStart::Running)
        return result;
    result.started = true;

    const auto deadline = ScaledDeadline(std::chrono::milliseconds(timeoutMs));
    ChildReadEnd end = readChildOutput(child, deadline, &result.out, &result.err, nullptr, [&] {
        return !stopWhenOutputHas.empty() && result.out.find(stopWhenOutputHas) != std::string::npos;
    });
    result.timedOut = end == ChildReadEnd::TimedOut;
    result.stoppedEarly = end == ChildReadEnd::Stopped;
    const pid_t pid = child.pid;
    bool killed = false;
    if (result.timedOut || result.stoppedEarly) {
        kill(pid, SIGKILL);
        killed = true;
    }
    closeChildPipes(&child);

    // The pipes are closed; a child that lingers after closing them gets the rest of the time.
    int status = 0;
    for (;;) {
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
    storeToolOutput(cacheKey, result);
    return result;
}

} // namespace telvo_test
