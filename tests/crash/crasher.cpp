// Crashes on request, with the crash handler installed, so tests can read the dump it leaves.
//   crasher <dumpDir> segv|abort|terminate|fpe|overflow|wait|threads [--helper]
// wait: prints "ready" and waits for a signal from outside. threads: parks two more threads,
// then writes through a null pointer. --helper: registers this program as crash-message helper.
// Started as a helper ("crasher --show-crash-message <text>") it writes to $CRASHER_HELPER_OUT
// the message and whether the dump named in it was complete by then.
#include "foundation/CrashHandler.h"
#include "foundation/CrashReporter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_parked{0};

__attribute__((noinline)) void CrashWithNullWrite()
{
    volatile int *volatile target = nullptr;
    *target = 42;
}

__attribute__((noinline)) void AbortNow()
{
    std::abort();
}

__attribute__((noinline)) void ThrowUncaught()
{
    throw std::runtime_error("crasher: nobody catches this");
}

__attribute__((noinline)) int DivideByZero(int divisor)
{
    volatile int denominator = divisor;
    return 100 / denominator;
}

volatile bool g_keepRecursing = true;

__attribute__((noinline)) int RecurseForever(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!g_keepRecursing)
        return 0;
    return RecurseForever(depth + 1) + frame[0];
}

__attribute__((noinline)) void WaitForSignal()
{
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

__attribute__((noinline)) void ParkedThreadBody()
{
    g_parked.fetch_add(1);
    for (;;)
        sleep(1);
}

int RunHelper(const char *message)
{
    const char *outPath = std::getenv("CRASHER_HELPER_OUT");
    if (!outPath)
        return 2;
    // The dump path is the message's last line.
    const char *lastLine = std::strrchr(message, '\n');
    struct stat info;
    bool dumpThere = lastLine && stat(lastLine + 1, &info) == 0 && info.st_size > 0;
    std::string tempPath = std::string(outPath) + ".part";
    FILE *out = std::fopen(tempPath.c_str(), "w");
    if (!out)
        return 2;
    std::fprintf(out, "dump-complete=%d\n%s", dumpThere ? 1 : 0, message);
    std::fclose(out);
    std::rename(tempPath.c_str(), outPath);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *message = CrashReporter_GetHelperMessage(argc, argv))
        return RunHelper(message);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: crasher <dumpDir> segv|abort|terminate|fpe|overflow|wait|threads [--helper]\n");
        return 2;
    }
    if (argc > 3 && std::strcmp(argv[3], "--helper") == 0 && CrashReporter_UseOwnExecutableAsHelper() != 0)
        return 3;
    if (CrashHandler_Install(argv[1], App::OnMinidumpWritten) != 0)
        return 4;

    const std::string mode = argv[2];
    if (mode == "segv") {
        CrashWithNullWrite();
    } else if (mode == "abort") {
        AbortNow();
    } else if (mode == "terminate") {
        ThrowUncaught();
    } else if (mode == "fpe") {
        std::printf("%d\n", DivideByZero(0));
    } else if (mode == "overflow") {
        std::printf("%d\n", RecurseForever(0));
    } else if (mode == "wait") {
        WaitForSignal();
    } else if (mode == "threads") {
        std::thread first(ParkedThreadBody);
        std::thread second(ParkedThreadBody);
        while (g_parked.load() < 2)
            usleep(1000);
        CrashWithNullWrite();
        first.join();
        second.join();
    } else {
        std::fprintf(stderr, "crasher: unknown mode %s\n", mode.c_str());
        return 2;
    }
    return 0;
}
