/*
 * Buffers messages so that callbacks run later, when no queue lock is held. log_post cleans a
 * line, writes it to the log file at once if one is open, and queues it; log_flush pops lines
 * singly and calls the handler set for their level. The queue, handlers and file descriptor share
 * one LogState under its mutex, while a second mutex keeps delivery to one thread. That state
 * mutex is released before a callback, so a handler may post lines or replace handlers.
 */
#include "core/log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vorta {
namespace {

constexpr size_t kMaxQueuedLines = 4096;
constexpr size_t kMaxLineLength = 1000;

struct LogState
{
    std::mutex mutex;
    VORTA_LOG_FUNC *handlers[3] = {nullptr, nullptr, nullptr};
    std::deque<std::pair<LogLevel, std::string>> queue;
    int fileFd = -1;
};

LogState &state()
{
    // Never deleted, so logging still works while static objects are destroyed at exit.
    static LogState *instance = new LogState;
    return *instance;
}

// One thread at a time hands lines to the callbacks, so they keep their order.
std::mutex &flushMutex()
{
    static std::mutex *instance = new std::mutex;
    return *instance;
}

std::string cleanLine(const std::string &line)
{
    std::string clean = line.substr(0, kMaxLineLength);
    for (char &c : clean) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = ' ';
        }
    }
    return clean;
}

void writeToFile(int fd, LogLevel level, const std::string &line)
{
    static const char *const kPrefixes[] = {"", "WARNING: ", "ERROR: "};
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local
    {
    };
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    // The line goes out in a single write to a descriptor opened for appending, and a failed write
    // is ignored so that logging never fails its caller.
    std::string text = std::string(stamp) + kPrefixes[int(level)] + line + "\n";
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

} // namespace

void log_setHandler(LogLevel level, VORTA_LOG_FUNC *handler)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handlers[int(level)] = handler;
}

void log_post(LogLevel level, const std::string &line)
{
    LogState &s = state();
    std::string clean = cleanLine(line);
    std::lock_guard<std::mutex> lock(s.mutex);
    // The file comes before the queue limit, so a line later dropped from a full queue is still on
    // disk.
    if (s.fileFd >= 0) {
        writeToFile(s.fileFd, level, clean);
    }
    if (s.queue.size() >= kMaxQueuedLines) {
        s.queue.pop_front(); // nobody is draining: keep the newest lines
    }
    s.queue.emplace_back(level, std::move(clean));
}

void log_flush()
{
    // A handler that calls back into the library lands here again: the outer loop delivers its lines.
    // Another thread already delivering takes ours too, so nobody waits here.
    thread_local bool delivering = false;
    // This test must precede try_to_lock: trying a std::mutex that the same thread already holds
    // is undefined behaviour.
    if (delivering) {
        return;
    }
    std::unique_lock<std::mutex> order(flushMutex(), std::try_to_lock);
    if (!order.owns_lock()) {
        return;
    }
    delivering = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{delivering};
    LogState &s = state();
    for (;;) {
        std::pair<LogLevel, std::string> item;
        VORTA_LOG_FUNC *handler = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.queue.empty()) {
                return;
            }
            item = std::move(s.queue.front());
            s.queue.pop_front();
            // The handler is looked up at delivery, not when the line was posted; a line whose
            // level has no handler by then is discarded.
            handler = s.handlers[int(item.first)];
        }
        if (handler) {
            handler(item.second.c_str());
        }
    }
}

int log_openFile(const char *path, std::string *error)
{
    // The old file is closed first, so a refused path leaves no log file open.
    log_closeFile();
    if (!path || !*path) {
        return 0;
    }
    std::string text = path;
    // Only a whole ".." component is refused: "/tmp/../x" and "/tmp/.." fail, "/tmp/a..b" passes.
    if (text[0] != '/' || text.find("/../") != std::string::npos ||
        (text.size() >= 3 && text.compare(text.size() - 3, 3, "/..") == 0)) {
        *error = "log file path must be absolute and without \"..\"";
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        *error = std::string("cannot open log file: ") + strerror(errno);
        return -1;
    }
    struct stat info
    {
    };
    // Checks the opened descriptor, not the path, so the file examined is the one written to.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        *error = "log file must be a regular file owned by the user";
        return -1;
    }
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fileFd = fd;
    return 0;
}

void log_closeFile()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fileFd >= 0) {
        close(s.fileFd);
        s.fileFd = -1;
    }
}

void log_reset()
{
    log_closeFile();
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queue.clear();
    for (auto &handler : s.handlers) {
        handler = nullptr;
    }
}

} // namespace vorta
