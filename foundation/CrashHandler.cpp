#include "foundation/CrashHandler.h"

#include "foundation/AppEnv.h"
#include "foundation/MinidumpIo.h"
#include "foundation/MinidumpWriter.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Large enough for the dump writer's own frames on top of a deep overflowed stack.
constexpr size_t kAltStackBytes = 256 * 1024;

// How long the crashing thread waits for the other threads to report their registers.
constexpr long kSnapshotWaitMs = 500;

// Everything the handler touches, mapped at install time so the handler never allocates.
struct CrashArea
{
    MINIDUMP_WORKSPACE workspace;
    MINIDUMP_SYSTEM system;
    MINIDUMP_THREAD threads[MINIDUMP_MAX_THREADS];
    // Other threads asked for their registers: their ids, their answers, and whether they
    // answered. A late answer lands in its own slot, never in threads[] while that is read.
    MINIDUMP_THREAD answers[MINIDUMP_MAX_THREADS];
    std::atomic<U32> snapshotTid[MINIDUMP_MAX_THREADS];
    std::atomic<int> snapshotDone[MINIDUMP_MAX_THREADS];
    U8 dirents[8192];
    char dumpDir[CRASH_MAX_DIR_LENGTH + 1];
    char dumpPath[CRASH_MAX_DIR_LENGTH + CRASH_DUMP_ID_LENGTH + 8];
    char dumpId[CRASH_DUMP_ID_LENGTH + 1];
};

struct CrashState
{
    CrashArea *area = nullptr;
    CRASH_DUMP_WRITTEN onDumpWritten = nullptr;
    struct sigaction previous[kFatalSignalCount];
    int snapshotSignal = 0;
    struct sigaction previousSnapshot;
    void *altStack = nullptr;
    stack_t previousAltStack;
    bool altStackSet = false;
};

CrashState g_state;
std::atomic<bool> g_installed{false};
// The thread writing a dump (0: none); a second crashing thread waits for it.
std::atomic<U32> g_crashingTid{0};
std::atomic<U32> g_snapshotSlots{0};
std::atomic<bool> g_releaseThreads{false};

static_assert(std::atomic<U32>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

U32 currentTid()
{
    return static_cast<U32>(syscall(SYS_gettid));
}

void sleepMs(long ms)
{
    struct timespec delay
    {
        ms / 1000, (ms % 1000) * 1000000L
    };
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

void writeStderr(const char *text)
{
    MdIo_WriteAll(2, text, strlen(text));
}

// A random (version 4) UUID from /dev/urandom; the clock stands in when that cannot be read.
void makeDumpId(char *out)
{
    U8 bytes[16];
    if (MdIo_ReadFile("/dev/urandom", bytes, sizeof bytes) != static_cast<I64>(sizeof bytes)) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        U64 mix = static_cast<U64>(now.tv_sec) * 1000000007ull ^ static_cast<U64>(now.tv_nsec) ^
                  (static_cast<U64>(getpid()) << 40);
        for (int i = 0; i < 16; ++i) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            bytes[i] = static_cast<U8>(mix >> 56);
        }
    }
    bytes[6] = static_cast<U8>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<U8>((bytes[8] & 0x3f) | 0x80);
    const char *hex = "0123456789abcdef";
    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[pos++] = '-';
        out[pos++] = hex[bytes[i] >> 4];
        out[pos++] = hex[bytes[i] & 0xf];
    }
    out[pos] = 0;
}

// The other threads' handler: report the registers, then stand still until the dump is written,
// so the stack copied is the stack the registers describe.
void onSnapshotSignal(int, siginfo_t *info, void *ucontext)
{
    if (g_crashingTid.load() == 0 || info->si_pid != getpid())
        return;
    int savedErrno = errno;
    U32 tid = currentTid();
    U32 slotCount = g_snapshotSlots.load();
    CrashArea *area = g_state.area;
    for (U32 i = 0; i < slotCount; ++i) {
        if (area->snapshotTid[i].load() != tid)
            continue;
        area->answers[i].tid = tid;
        Minidump_ContextFromUcontext(static_cast<const ucontext_t *>(ucontext), &area->answers[i].context);
        area->snapshotDone[i].store(1);
        for (int waited = 0; waited < 30000 && !g_releaseThreads.load(); ++waited)
            sleepMs(1);
        break;
    }
    errno = savedErrno;
}

// Asks every other thread of the process for its registers; they land in threads[1..].
// The count of threads that answered in time.
U32 captureOtherThreads(U32 selfTid)
{
    CrashArea *area = g_state.area;
    int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    U32 slotCount = 0;
    for (;;) {
        long length = syscall(SYS_getdents64, dir, area->dirents, sizeof area->dirents);
        if (length <= 0)
            break;
        for (long pos = 0; pos < length;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            U16 recordLength;
            memcpy(&recordLength, area->dirents + pos + 16, sizeof recordLength);
            const char *name = reinterpret_cast<const char *>(area->dirents + pos + 19);
            pos += recordLength;
            U32 tid = 0;
            bool numeric = *name != 0;
            for (const char *p = name; *p; ++p) {
                if (*p < '0' || *p > '9') {
                    numeric = false;
                    break;
                }
                tid = tid * 10 + static_cast<U32>(*p - '0');
            }
            if (!numeric || tid == selfTid || slotCount + 1 >= MINIDUMP_MAX_THREADS)
                continue;
            area->snapshotTid[slotCount].store(tid);
            area->snapshotDone[slotCount].store(0);
            ++slotCount;
        }
    }
    close(dir);
    g_snapshotSlots.store(slotCount);

    const pid_t pid = getpid();
    for (U32 i = 0; i < slotCount; ++i) {
        if (syscall(SYS_tgkill, pid, area->snapshotTid[i].load(), g_state.snapshotSignal) != 0)
            area->snapshotDone[i].store(-1); // the thread has ended meanwhile
    }
    for (long waited = 0; waited < kSnapshotWaitMs; ++waited) {
        bool pending = false;
        for (U32 i = 0; i < slotCount && !pending; ++i)
            pending = area->snapshotDone[i].load() == 0;
        if (!pending)
            break;
        sleepMs(1);
    }
    // Threads that block the signal or did not answer are left out; the rest move to the front.
    U32 answered = 0;
    for (U32 i = 0; i < slotCount; ++i) {
        if (area->snapshotDone[i].load() != 1)
            continue;
        area->threads[answered + 1] = area->answers[i];
        ++answered;
    }
    return answered;
}

// The dump file, created new; -1 when the folder is not writable.
int createDumpFile(CrashArea *area)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        makeDumpId(area->dumpId);
        U32 length = MdIo_Append(area->dumpPath, sizeof area->dumpPath, 0, area->dumpDir);
        length = MdIo_Append(area->dumpPath, sizeof area->dumpPath, length, "/");
        length = MdIo_Append(area->dumpPath, sizeof area->dumpPath, length, area->dumpId);
        MdIo_Append(area->dumpPath, sizeof area->dumpPath, length, ".dmp");
        int fd = open(area->dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void restoreHandlers(bool useDefault)
{
    for (int i = 0; i < kFatalSignalCount; ++i) {
        if (useDefault) {
            struct sigaction action;
            memset(&action, 0, sizeof action);
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(kFatalSignals[i], &action, nullptr);
        } else {
            sigaction(kFatalSignals[i], &g_state.previous[i], nullptr);
        }
    }
}

// Hands the signal on once our handler is out of the way. A fault from an instruction repeats
// by itself when the handler returns; a sent signal (kill, raise, abort) must be sent again.
void passSignalOn(int signalNumber, const siginfo_t *info, bool handled)
{
    restoreHandlers(handled);
    if (info->si_code <= 0 || signalNumber == SIGABRT)
        syscall(SYS_tgkill, getpid(), currentTid(), signalNumber);
}

void onFatalSignal(int signalNumber, siginfo_t *info, void *ucontext)
{
    int savedErrno = errno;
    const U32 tid = currentTid();
    U32 expected = 0;
    if (!g_crashingTid.compare_exchange_strong(expected, tid)) {
        // Another thread is writing a dump and will end the process; wait for that, but not
        // for ever.
        for (int waited = 0; waited < 30000 && g_crashingTid.load() != 0; ++waited)
            sleepMs(1);
        passSignalOn(signalNumber, info, false);
        errno = savedErrno;
        return;
    }

    CrashArea *area = g_state.area;
    area->threads[0].tid = tid;
    Minidump_ContextFromUcontext(static_cast<const ucontext_t *>(ucontext), &area->threads[0].context);
    U32 others = captureOtherThreads(tid);

    MINIDUMP_CRASH crash;
    memset(&crash, 0, sizeof crash);
    crash.pid = static_cast<U32>(getpid());
    crash.crashTid = tid;
    crash.signalNumber = static_cast<U32>(signalNumber);
    crash.signalCode = info->si_code;
    // Only a signal from the kernel carries a fault address; for a sent one the field is the sender.
    crash.faultAddress = info->si_code > 0 ? reinterpret_cast<U64>(info->si_addr) : 0;
    crash.threads = area->threads;
    crash.threadCount = 1 + others;

    bool written = false;
    int fd = createDumpFile(area);
    if (fd >= 0) {
        written = Minidump_Write(fd, &crash, &area->system, &area->workspace) == 0;
        close(fd);
    }
    g_releaseThreads.store(true);

    bool handled = false;
    if (written && g_state.onDumpWritten)
        handled = g_state.onDumpWritten(area->dumpDir, area->dumpId);
    else if (!written)
        writeStderr("An unexpected exception occurred and Telvo needs to close.\n"
                    "The crash report could not be written.\n");
    passSignalOn(signalNumber, info, handled);
    errno = savedErrno;
}

void freeArea()
{
    if (g_state.area) {
        munmap(g_state.area, sizeof(CrashArea));
        g_state.area = nullptr;
    }
}

} // namespace

I32 CrashHandler_Install(const char *dumpDir, CRASH_DUMP_WRITTEN onDumpWritten)
{
    if (!dumpDir || !*dumpDir || strlen(dumpDir) > CRASH_MAX_DIR_LENGTH)
        return -1;
    if (g_installed.load())
        return -2;

    // Populated now, so the handler does not depend on the kernel finding pages for it.
    void *memory = mmap(nullptr, sizeof(CrashArea), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        return -3;
    g_state.area = new (memory) CrashArea;
    CrashArea *area = g_state.area;
    MdIo_Append(area->dumpDir, sizeof area->dumpDir, 0, dumpDir);
    Minidump_CaptureSystem(&area->system);
    g_state.onDumpWritten = onDumpWritten;
    g_crashingTid.store(0);
    g_releaseThreads.store(false);
    g_snapshotSlots.store(0);

    g_state.altStack = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (g_state.altStack == MAP_FAILED) {
        g_state.altStack = nullptr;
        freeArea();
        return -3;
    }
    stack_t altStack;
    altStack.ss_sp = g_state.altStack;
    altStack.ss_size = kAltStackBytes;
    altStack.ss_flags = 0;
    g_state.altStackSet = sigaltstack(&altStack, &g_state.previousAltStack) == 0;

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault while the dump is written ends the process instead of re-entering.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFatalSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int i = 0; i < kFatalSignalCount; ++i)
        sigaction(kFatalSignals[i], &action, &g_state.previous[i]);

    g_state.snapshotSignal = SIGRTMIN + 6;
    struct sigaction snapshot;
    memset(&snapshot, 0, sizeof snapshot);
    snapshot.sa_sigaction = onSnapshotSignal;
    snapshot.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&snapshot.sa_mask);
    sigaction(g_state.snapshotSignal, &snapshot, &g_state.previousSnapshot);

    g_installed.store(true);
    return 0;
}

void CrashHandler_Uninstall()
{
    if (!g_installed.load())
        return;
    restoreHandlers(false);
    sigaction(g_state.snapshotSignal, &g_state.previousSnapshot, nullptr);
    if (g_state.altStackSet) {
        // Put back what was there, or switch the alternate stack off.
        stack_t previous = g_state.previousAltStack;
        if (previous.ss_flags & SS_DISABLE) {
            previous.ss_flags = SS_DISABLE;
            previous.ss_size = 0;
        }
        sigaltstack(&previous, nullptr);
        g_state.altStackSet = false;
    }
    if (g_state.altStack) {
        munmap(g_state.altStack, kAltStackBytes);
        g_state.altStack = nullptr;
    }
    freeArea();
    g_state.onDumpWritten = nullptr;
    g_installed.store(false);
}

bool CrashHandler_IsInstalled()
{
    return g_installed.load();
}

namespace App {

void InstallCrashHandler()
{
    // A folder that cannot be created still gets the handler; the dump then fails alone.
    const QString dumpDir = GetUserDataDir();
    QDir().mkpath(dumpDir);
    CrashHandler_Install(dumpDir.toUtf8().constData(), OnMinidumpWritten);
}

void UninstallCrashHandler()
{
    CrashHandler_Uninstall();
}

} // namespace App
