/*
 * Runs a program with its output on pipes, and holds helpers that find executables and manage
 * private run folders. start forks, learns whether exec worked and hands the read ends to
 * readerLoop, which stores stdout under mutex_ and passes stderr lines to the callback. Exit
 * checks go through reap, so that the status is collected once. stop ends the child, wakes and
 * joins the reader and resets the state, which has to happen before another start. The process id
 * and exit state have no lock, so calls that use them must not overlap.
 */
#include "platform/probe/src/util/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorta {

namespace {

constexpr size_t kMaxKeptOutput = 1u << 20;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// The reader uses members of this object, and destroying a joinable std::thread ends the program,
// so it has to be joined first.
ChildProcess::~ChildProcess()
{
    stop(1000);
}

int ChildProcess::start(const std::vector<std::string> &argv, LineFn onStderrLine, std::string *error,
                        const std::vector<int> &passFds)
{
    constexpr int kFirstPassedFd = 3;
    constexpr int kAboveFixedFds = 64; // where passed descriptors wait before they take their places
    // At most 64 - 3 = 61 descriptors, so the final places 3 to 63 never reach the waiting area
    // from 64 up.
    if (passFds.size() > size_t(kAboveFixedFds - kFirstPassedFd)) {
        if (error)
            *error = "too many descriptors to pass";
        return -1;
    }
    // A child that ended by itself still counts as started here until stop resets pid_.
    if (pid_ > 0 || argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        if (error)
            *error = "bad program path";
        return -1;
    }
    onStderrLine_ = std::move(onStderrLine);
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps stray copies out of executed programs. A leaked write end would stop the
    // reader from seeing end of file.
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -1;
    }
    if (pipe2(wakeFd_, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            ::close(fd);
        return -1;
    }
    // Built before fork, because allocating memory is not allowed in the child. The pointers refer
    // to the strings in argv.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The child reports a failed exec through this pipe; it closes unread when exec succeeds.
    int execStatus[2];
    // Not fatal: without this pipe a failed exec shows up only as exit status 127.
    if (pipe2(execStatus, O_CLOEXEC) != 0)
        execStatus[0] = execStatus[1] = -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec: the parent has other threads.
        // Dies with the thread that started it, so a crashed debugger leaves no emulator behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come. A changed parent
        // id reveals that.
        if (getppid() != parent)
            _exit(127);
        // Its own process group: a Ctrl-C in the terminal goes to the debugger, which stops it properly.
        setpgid(0, 0);
        // The signal mask survives exec, so signals blocked in the starting thread would stay
        // blocked in the program, SIGTERM included.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0)
            _exit(127);
        // First out of the way (a descriptor may sit where another is to go), then into place; dup2
        // clears close-on-exec on the copy it makes.
        int moved[kAboveFixedFds];
        // Example: for passFds {4, 3}, a direct dup2(4, 3) would overwrite 3 before it was copied
        // to 4. Both get copies at 64 or above first.
        for (size_t i = 0; i < passFds.size(); ++i)
            if ((moved[i] = fcntl(passFds[i], F_DUPFD_CLOEXEC, kAboveFixedFds)) < 0)
                _exit(127);
        for (size_t i = 0; i < passFds.size(); ++i)
            if (dup2(moved[i], kFirstPassedFd + int(i)) < 0)
                _exit(127);
        execv(args[0], args.data());
        int err = errno;
        if (execStatus[1] >= 0)
            (void)!::write(execStatus[1], &err, sizeof err);
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(127);
    }
    int spawnError = pid < 0 ? errno : 0;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The read below sees end of file only when no write end is left, so the parent's copy has to
    // go first.
    if (execStatus[1] >= 0)
        ::close(execStatus[1]);
    if (pid > 0 && execStatus[0] >= 0) {
        int err = 0;
        ssize_t n;
        do {
            n = ::read(execStatus[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        // A complete int is the child's errno from exec. That child is about to exit and is reaped
        // here, since pid_ never gets to hold it. End of file means that exec succeeded.
        if (n == ssize_t(sizeof err)) {
            spawnError = err;
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    if (execStatus[0] >= 0)
        ::close(execStatus[0]);
    if (spawnError != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        closeFd(wakeFd_[0]);
        closeFd(wakeFd_[1]);
        if (error)
            *error = "cannot start " + argv[0] + ": " + std::strerror(spawnError);
        return -1;
    }
    pid_ = pid;
    exited_ = false;
    // From here the reader thread owns both read ends and closes them when it finishes.
    reader_ = std::thread(&ChildProcess::readerLoop, this, outPipe[0], errPipe[0]);
    return 0;
}

void ChildProcess::readerLoop(int outFd, int errFd)
{
    std::string errLine;
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    int open = 2;
    // After a stop request the pipes are still drained (bounded), so output the child wrote
    // just before it ended is not lost.
    bool stopping = false;
    int drainRounds = 0;
    while (open > 0) {
        // Blocks without limit until a pipe or the wake pipe has something. While stopping, a
        // time-out of 0 returns 0 once the pipes are empty, which ends the loop.
        int n = ::poll(fds, 3, stopping ? 0 : -1);
        if (n < 0 && errno == EINTR)
            continue;
        // 256 rounds of 4096 bytes bound the drain to about 1 MiB per pipe, in case another
        // process inherited a pipe and keeps writing.
        if (n <= 0 || (stopping && ++drainRounds > 256))
            break;
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
            stopping = true;
            // The wake byte is never read, so this slot would stay ready and keep the drain going.
            // poll ignores negative descriptors.
            fds[2].fd = -1;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable: remaining data is read first, then the 0 that marks end
            // of file.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (i == 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, size_t(got));
                if (output_.size() > kMaxKeptOutput)
                    output_.erase(0, output_.size() - kMaxKeptOutput);
            } else {
                errLine.append(buffer, size_t(got));
                size_t nl;
                // One read may bring several lines or part of one; an unfinished tail waits in
                // errLine for the next read.
                while ((nl = errLine.find('\n')) != std::string::npos) {
                    std::string line = errLine.substr(0, nl);
                    errLine.erase(0, nl + 1);
                    // Runs on the reader thread without mutex_ held, so the callback may call
                    // takeOutput. It must not call stop, which would join the thread it runs on.
                    if (onStderrLine_)
                        onStderrLine_(line);
                }
                // Keeps text without a newline from growing without bound; such a long line
                // reaches the callback in pieces.
                if (errLine.size() > 4096) {
                    if (onStderrLine_)
                        onStderrLine_(errLine);
                    errLine.clear();
                }
            }
        }
    }
    if (!errLine.empty() && onStderrLine_)
        onStderrLine_(errLine);
    ::close(outFd);
    ::close(errFd);
}

// Collects the exit status, with WNOHANG to look or 0 to wait. Once exited_ is set, waitpid is not
// called again, as the system may reuse the id. Returns false when nothing was started.
bool ChildProcess::reap(int options)
{
    if (pid_ <= 0 || exited_)
        return exited_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, options);
    } while (r < 0 && errno == EINTR);
    // ECHILD means the status is no longer available. The child then counts as ended with status
    // 0.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        exited_ = true;
        status_ = r == pid_ ? status : 0;
    }
    return exited_;
}

bool ChildProcess::hasExited(std::string *exitText)
{
    bool gone = reap(WNOHANG);
    if (gone && exitText) {
        if (WIFEXITED(status_))
            *exitText = "exited with status " + std::to_string(WEXITSTATUS(status_));
        else if (WIFSIGNALED(status_))
            *exitText = "killed by signal " + std::to_string(WTERMSIG(status_));
        else
            *exitText = "ended";
    }
    return gone;
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    // Checks before each sleep, so 0 means a single look. Time is counted in 10 ms steps: 25 gives
    // up after three sleeps, at 30.
    for (int waited = 0; !reap(WNOHANG); waited += 10) {
        if (waited >= timeoutMs)
            return false;
        usleep(10000);
    }
    return true;
}

void ChildProcess::stop(int graceMs)
{
    // No signal goes to a child already reaped, whose id may belong to another process by now.
    if (pid_ > 0 && !reap(WNOHANG)) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(graceMs)) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }
    // Needed even with the child gone: a process it started may hold the pipes open, and end of
    // file would not come.
    if (reader_.joinable()) {
        char wake = 1;
        if (wakeFd_[1] >= 0)
            (void)!::write(wakeFd_[1], &wake, 1);
        reader_.join();
    }
    // Closed only after the join, because the reader polls this descriptor.
    closeFd(wakeFd_[0]);
    closeFd(wakeFd_[1]);
    // hasExited returns false from here on, so the exit text has to be fetched before stop. Output
    // already collected stays available to takeOutput.
    pid_ = -1;
    exited_ = false;
}

std::string ChildProcess::takeOutput()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    text.swap(output_);
    return text;
}

std::string findExecutable(const std::string &name)
{
    if (name.empty())
        return {};
    if (name[0] == '/')
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    if (name.find('/') != std::string::npos)
        return {}; // relative paths would depend on the current folder
    const char *path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t pos = 0;
    // For "/a:/b" (size 5) pos goes 0, 3, 6, and 6 ends the loop.
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        pos = end + 1;
        // An empty PATH entry stands for the current folder, so it is skipped along with relative
        // ones.
        if (dir.empty() || dir[0] != '/')
            continue;
        std::string candidate = dir + "/" + name;
        struct stat st
        {
        };
        // The regular-file test matters because access with X_OK also succeeds on folders that can
        // be searched.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int makePrivateRunDir(const char *prefix, std::string *path, std::string *error)
{
    std::string base = "/tmp";
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st
    {
    };
    // Accepted only when it belongs to this user and gives group and others no permission bits.
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid() && (st.st_mode & 077) == 0)
        base = runtime;
    std::string pattern = base + "/" + prefix + "XXXXXX";
    // QEMU parses ',' in socket options; and sun_path holds 108 bytes with "/qmp.sock" appended.
    if (pattern.find(',') != std::string::npos || pattern.size() > 80)
        pattern = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        if (error)
            *error = "cannot create a run folder: " + std::string(std::strerror(errno));
        return -1;
    }
    *path = buffer.data();
    chmod(path->c_str(), 0700);
    return 0;
}

void removeRunDir(const std::string &path)
{
    if (path.empty())
        return;
    DIR *dir = opendir(path.c_str());
    if (dir) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // Flag 0 removes files but not folders. A subfolder therefore stays, and the rmdir
            // below then fails and leaves the run folder in place.
            unlinkat(dirfd(dir), name.c_str(), 0);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

} // namespace vorta
