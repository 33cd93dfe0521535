/*
 * Runs a QEMU machine and a gdb-multiarch process side by side, so that a benchmark can have gdb
 * read the target's memory through QEMU's stub. start() launches QEMU first, because its port is
 * needed later, and then gdb with pipes as its standard input and output. attach(), dumpMemory()
 * and detach() each send one machine-interface line through command(), which blocks until the
 * answer to that line arrives or its time-out ends. start() must have succeeded before them, and
 * stop() takes everything down again, also from the destructor.
 */
#include "gdb_reference.h"

#include "common/GdbOracle.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCommandTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kExitTimeoutMs = 2000;

// Clamped at 0 because poll() takes a negative time-out as "wait forever"; with 0 it returns at
// once.
int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for a child up to a time-out, then kills it; never blocks for longer than the time-out.
void reapChild(pid_t pid, int timeoutMs)
{
    // waitpid has no time-out of its own, so the child is polled every 10 ms against a deadline.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            return;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // The wait after SIGKILL is bounded as well: with timeoutMs at 2000 the whole call can take
    // about 4 s.
    deadline = Clock::now() + std::chrono::milliseconds(kExitTimeoutMs);
    while (waitpid(pid, nullptr, WNOHANG) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

pid_t spawn(const std::vector<std::string> &args, int stdinFd, int stdoutFd)
{
    std::vector<char *> argv;
    for (const std::string &arg : args) {
        // The pointers refer to the strings in args, which must stay alive until posix_spawnp
        // returns.
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 stay open across exec, while the originals, opened with O_CLOEXEC,
    // close there. Standard error is inherited.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

GdbReference::GdbReference() = default;

GdbReference::~GdbReference()
{
    stop();
}

int GdbReference::start(const std::string &machine, const std::string &cpu, const std::string &programPath,
                        std::string *error)
{
    // Ends an earlier session first, so start() may be called again on the same object.
    stop();
    // A gdb that dies while we write to it must not take the benchmark down with it.
    signal(SIGPIPE, SIG_IGN);
    qemu_ = std::make_unique<CHaltedQemu>(QStringLiteral("qemu-system-arm"),
                                          QStringList{QStringLiteral("-M"), QString::fromStdString(machine),
                                                      QStringLiteral("-cpu"), QString::fromStdString(cpu)},
                                          QString::fromStdString(programPath));
    // The stub may not listen for a while after QEMU starts, on a loaded machine longer.
    if (!qemu_->WaitListening(kConnectTimeoutMs)) {
        qemu_.reset();
        *error = "qemu-system-arm did not listen on a loopback port";
        return -1;
    }
    port_ = qemu_->Port();
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        *error = std::string("/dev/null: ") + strerror(errno);
        stop();
        return -1;
    }

    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        close(devNull);
        *error = std::string("pipe: ") + strerror(errno);
        return -1;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        close(devNull);
        *error = std::string("pipe: ") + strerror(errno);
        return -1;
    }
    gdbPid_ = spawn({"gdb-multiarch", "--interpreter=mi2", "-nx", "-q"}, input[0], output[1]);
    close(input[0]);
    // This process must give up its copy of the write end, or read() would never report end of
    // file after gdb exits.
    close(output[1]);
    close(devNull);
    // Stored before the check of the pid, so that stop() closes both pipe ends when the spawn
    // failed.
    toGdb_ = input[1];
    fromGdb_ = output[0];
    if (gdbPid_ < 0) {
        *error = "cannot start gdb-multiarch";
        stop();
        return -1;
    }
    // Keeps gdb from asking questions nobody would answer; being the first command, it also shows
    // that gdb started and responds.
    if (command("-gdb-set confirm off", kCommandTimeoutMs, error) != 0) {
        stop();
        return -1;
    }
    return 0;
}

int GdbReference::attach(std::string *error)
{
    if (command("-target-select remote 127.0.0.1:" + std::to_string(port_), kCommandTimeoutMs, error) != 0) {
        *error = "gdb could not connect to QEMU: " + *error;
        return -1;
    }
    return 0;
}

int GdbReference::detach(std::string *error)
{
    return command("-target-detach", kCommandTimeoutMs, error);
}

int GdbReference::dumpMemory(uint64_t start, uint64_t end, const std::string &file, std::string *error)
{
    char range[64];
    // Two 64-bit values take at most 2 * (3 + 16) = 38 characters plus the terminator, which fits
    // in 64.
    snprintf(range, sizeof range, " 0x%llx 0x%llx", static_cast<unsigned long long>(start),
             static_cast<unsigned long long>(end));
    return command("-interpreter-exec console \"dump binary memory " + file + range + "\"", kCommandTimeoutMs,
                   error);
}

int GdbReference::command(const std::string &command, int timeoutMs, std::string *error)
{
    if (toGdb_ < 0 || fromGdb_ < 0) {
        *error = "gdb is not running";
        return -1;
    }
    // Each command gets a fresh number, so a late answer to one that timed out is not taken for
    // the answer to the next.
    std::string token = std::to_string(nextToken_++);
    std::string line = token + command + "\n";
    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = write(toGdb_, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = "gdb closed its input";
            return -1;
        }
        sent += size_t(n);
    }
    // The result record is "<token>^done", "^connected", "^exit" or "^error,msg=...".
    std::string resultPrefix = token + "^";
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t lineEnd;
        // received_ keeps an incomplete line between reads: "7^do" stays there until "ne" and the
        // newline arrive.
        while ((lineEnd = received_.find('\n')) != std::string::npos) {
            std::string record = received_.substr(0, lineEnd);
            received_.erase(0, lineEnd + 1);
            // The caret belongs to the prefix, so token 7 does not match "71^done".
            if (record.compare(0, resultPrefix.size(), resultPrefix) != 0) {
                continue; // prompts, console output and async records
            }
            std::string result = record.substr(resultPrefix.size());
            if (result.rfind("error", 0) == 0) {
                *error = "gdb: " + result;
                return -1;
            }
            return 0;
        }
        pollfd readable{fromGdb_, POLLIN, 0};
        // Every round waits only for what is left of the one deadline, so unrelated output does
        // not restart the time-out.
        int ready = poll(&readable, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            *error = "gdb did not answer \"" + command + "\" in time";
            return -1;
        }
        char buffer[4096];
        ssize_t n = read(fromGdb_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = "gdb exited";
            return -1;
        }
        received_.append(buffer, size_t(n));
    }
}

void GdbReference::stop()
{
    if (gdbPid_ > 0) {
        std::string ignored;
        // Must come before the pipes are closed, since command() needs both. Its result does not
        // matter: reapChild() kills a gdb that does not leave by itself.
        command("-gdb-exit", kExitTimeoutMs, &ignored);
        reapChild(gdbPid_, kExitTimeoutMs);
        gdbPid_ = -1;
    }
    if (toGdb_ >= 0) {
        close(toGdb_);
        toGdb_ = -1;
    }
    if (fromGdb_ >= 0) {
        close(fromGdb_);
        fromGdb_ = -1;
    }
    qemu_.reset();
    port_ = -1;
    // A partial line left by the old gdb would otherwise be glued to the first record of the next
    // one and hide its token.
    received_.clear();
}
