// A child process started from a fixed argument vector (never a shell), with stdout and stderr read
// by a thread of its own, and stopped by its own process id only.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorta {

class ChildProcess
{
public:
    using LineFn = std::function<void(const std::string &line)>;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // argv[0] is an absolute path. stdin is /dev/null. The child is killed when the thread that
    // started it ends (PR_SET_PDEATHSIG), so start it from a thread that lives as long as the session. stdout
    // text is kept (up to 1 MiB, oldest dropped) for takeOutput(); stderr lines go to onStderrLine from the
    // reader thread.
    // passFds are the child's descriptors 3, 4, ... in that order (the caller's copies stay open).
    int start(const std::vector<std::string> &argv, LineFn onStderrLine, std::string *error,
              const std::vector<int> &passFds = {});
    // Waits up to timeoutMs for the child to exit by itself (reaped here); true when it has.
    bool waitForExit(int timeoutMs);
    // SIGTERM, up to graceMs for it to exit, then SIGKILL; always reaped. Safe to call twice.
    void stop(int graceMs);
    // True once the child exited (reaped here); exitText describes how.
    bool hasExited(std::string *exitText = nullptr);
    pid_t pid() const { return pid_; }

    // Console text the child wrote to stdout since the last call.
    std::string takeOutput();

private:
    void readerLoop(int outFd, int errFd);
    bool reap(int options);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int wakeFd_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    LineFn onStderrLine_;
};

// Looks name up on PATH (or accepts an absolute path to an executable file); empty when not found.
std::string findExecutable(const std::string &name);

// mkdtemp under $XDG_RUNTIME_DIR (when it is a private directory) or /tmp, mode 0700.
int makePrivateRunDir(const char *prefix, std::string *path, std::string *error);
// Removes the files this library put into the run folder, then the folder itself.
void removeRunDir(const std::string &path);

} // namespace vorta
