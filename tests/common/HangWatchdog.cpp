/*
 * A thread started by the constructor sleeps on a condition variable until the destructor disarms
 * it or the limit runs out. On expiry it installs a signal handler, signals the other threads one
 * after another so that each prints its own backtrace, and aborts the process. The mutex guards
 * the flag that both sides share.
 */
#include "common/HangWatchdog.h"

#include "common/TestTimeScale.h"

#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace telvo_test {

namespace {

constexpr int kStackSignal = SIGUSR2;
constexpr int kMaxFrames = 64;

// Runs on the thread the signal reaches: only calls that may run in a signal handler.
void WriteOwnStack(int)
{
    char header[64];
    const int length = std::snprintf(header, sizeof header, "---- thread %ld\n", long(syscall(SYS_gettid)));
    if (length > 0)
        (void)!write(STDERR_FILENO, header, size_t(length));
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

std::vector<pid_t> ThreadIds()
{
    std::vector<pid_t> ids;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.push_back(pid_t(std::atoi(entry->d_name)));
        }
        closedir(tasks);
    }
    return ids;
}

} // namespace

// m_Thread is declared last, so the mutex, condition variable and flag exist before Watch can
// touch them.
HangWatchdog::HangWatchdog(std::chrono::seconds limit, std::string what)
    : m_What(std::move(what)), m_Thread([this, limit] { Watch(Scaled(limit)); })
{}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Disarmed = true;
    }
    m_Done.notify_all();
    // Once the limit has passed, disarming comes too late: this join then blocks until Watch
    // aborts the process.
    m_Thread.join();
}

void HangWatchdog::Watch(std::chrono::milliseconds limit)
{
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is tested before the first sleep too, so a disarm that precedes the wait
        // is not missed.
        if (m_Done.wait_for(lock, limit, [this] { return m_Disarmed; }))
            return;
    }
    std::fprintf(stderr, "%s did not finish within %lld ms; the stacks of every thread follow\n",
                 m_What.c_str(), static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // backtrace loads its unwinder on first use: not inside a signal handler.
    void *warmUp[1];
    backtrace(warmUp, 1);
    struct sigaction action = {};
    action.sa_handler = WriteOwnStack;
    sigemptyset(&action.sa_mask);
    sigaction(kStackSignal, &action, nullptr);
    const pid_t self = pid_t(syscall(SYS_gettid));
    for (pid_t id : ThreadIds()) {
        if (id == self)
            continue;
        // tgkill names one thread; a signal sent to the whole process could land on any of them.
        syscall(SYS_tgkill, getpid(), id, kStackSignal);
        // One thread at a time, so that the stacks do not interleave.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::abort();
}

} // namespace telvo_test
