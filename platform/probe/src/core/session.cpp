/*
 * Holds the one session object and moves it between closed, connected and lost. Callers take a
 * SessionLock, then poll, halt briefly or close through the backend the session owns. A result
 * that means a dead link ends in session_markLost, which leaves the backend in place until
 * session_closeBackend drops it. Byte order and architecture come from the backend while it is
 * connected, otherwise from the selected device. The backend factory has a mutex of its own, so
 * creating a backend does not depend on the session lock.
 */
#include "core/session.h"

#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vorta {
namespace {

// Number of acquired SessionLocks on this thread. The recursive mutex does not reveal its own
// depth, and the destructor needs it to recognise the outermost release.
thread_local int tLockDepth = 0;

constexpr auto kForeignLockWait = std::chrono::milliseconds(200);
constexpr auto kForeignLockPoll = std::chrono::milliseconds(1);
constexpr int kTransientHaltTimeoutMs = 1000;

struct Globals
{
    Session session;
    std::mutex factoryMutex;
    BackendFactory factory;
    const DeviceDb *testDb = nullptr;
};

Globals &globals()
{
    static Globals *instance = new Globals; // never destroyed: worker threads may outlive main()
    return *instance;
}

// The program counter of a halted target; false when it cannot be read.
bool readPc(Session &s, uint64_t *pc)
{
    if (!s.backend) {
        return false;
    }
    // Register 15 is the ARM program counter; in GDB's RISC-V numbering the pc is 32, right after
    // x0 to x31.
    int pcIndex = session_arch(s) == TargetArch::ArmM ? 15 : 32;
    return s.backend->readRegister(pcIndex, pc) == kBackendOk;
}

// Whether the halted target stands at an inserted code breakpoint (the user's or a hidden one).
bool atInsertedBreakpoint(Session &s)
{
    uint64_t pc = 0;
    // The emptiness test comes first, so no register read goes to the target when there is nothing
    // to compare.
    if ((s.breakpoints.empty() && s.hiddenBreakpoints.empty()) || !readPc(s, &pc)) {
        return false;
    }
    auto at = [pc](const BreakpointEntry &bp) { return bp.inserted && bp.address == pc; };
    return std::any_of(s.breakpoints.begin(), s.breakpoints.end(), at) ||
           std::any_of(s.hiddenBreakpoints.begin(), s.hiddenBreakpoints.end(), at);
}

} // namespace

void session_noteHalted(Session &s)
{
    // Repeated polls of a halted target end here, so one stop adds at most one hit to a
    // breakpoint. A further hit needs the run state to leave Halted first.
    if (s.run == RunState::Halted) {
        return;
    }
    s.run = RunState::Halted;
    uint64_t pc = 0;
    // If the PC cannot be read the halt still stands, but no hit is counted. Hidden breakpoints
    // never count hits.
    if (s.breakpoints.empty() || !readPc(s, &pc)) {
        return;
    }
    for (BreakpointEntry &bp : s.breakpoints) {
        if (bp.inserted && bp.address == pc) {
            ++bp.hitCount;
        }
    }
}

Session &session_get()
{
    return globals().session;
}

SessionLock::SessionLock(Mode mode)
{
    Session &s = session_get();
    switch (mode) {
    case Mode::Wait:
        s.mutex.lock();
        acquired_ = true;
        break;
    case Mode::TryBriefly: {
        // Polled rather than try_lock_for: GCC 12's thread sanitizer does not see the timed lock
        // (pthread_mutex_clocklock) taken and reports every access under it as a race.
        auto deadline = std::chrono::steady_clock::now() + kForeignLockWait;
        // The lock is tried before the clock is checked, so at least one attempt is made even if
        // the thread was delayed.
        while (!(acquired_ = s.mutex.try_lock()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kForeignLockPoll);
        }
        break;
    }
    case Mode::TryNow:
        acquired_ = s.mutex.try_lock();
        break;
    }
    if (acquired_) {
        ++tLockDepth;
    }
}

SessionLock::~SessionLock()
{
    if (acquired_) {
        --tLockDepth;
        session_get().mutex.unlock();
    }
    // Flushing after the unlock means this thread no longer holds the session lock while log lines
    // are delivered. In a nested call the depth falls from 2 to 1 and the lines stay queued for
    // the outer lock. A failed try with no outer lock flushes too.
    if (tLockDepth == 0) {
        log_flush();
    }
}

SessionLock::Mode session_lockModeForThisThread()
{
    Session &s = session_get();
    std::thread::id owner = s.ownerThread.load();
    // A default-constructed id means that no thread owns the session yet, so any caller may wait.
    if (owner == std::thread::id() || owner == std::this_thread::get_id()) {
        return SessionLock::Mode::Wait;
    }
    return SessionLock::Mode::TryBriefly;
}

void session_setBackendFactory(BackendFactory factory)
{
    Globals &g = globals();
    std::lock_guard<std::mutex> lock(g.factoryMutex);
    g.factory = std::move(factory);
}

std::unique_ptr<Backend> session_createBackend(BackendKind kind)
{
    Globals &g = globals();
    {
        std::lock_guard<std::mutex> lock(g.factoryMutex);
        if (g.factory) {
            // The factory runs with factoryMutex held. That mutex is not recursive, so a factory
            // must not call this function or session_setBackendFactory.
            return g.factory(kind);
        }
    }
#ifdef VORTA_HAVE_BACKENDS
    if (kind == BackendKind::Qemu) {
        return createQemuBackend();
    }
    return createRspBackend();
#else
    return nullptr;
#endif
}

const DeviceDb &session_deviceDb()
{
    const DeviceDb *testDb = globals().testDb;
    return testDb ? *testDb : devicedb_global();
}

void session_setDeviceDbForTest(const DeviceDb *db)
{
    // Only the pointer is kept: the caller owns the database and must keep it alive until another
    // one, or null, is set.
    globals().testDb = db;
}

const DeviceEntry *session_device()
{
    const Session &s = session_get();
    const DeviceDb &db = session_deviceDb();
    // An index of -1 means no device is selected. An index past the end also gives null, which can
    // happen when a smaller database is swapped in.
    if (s.deviceIndex < 0 || size_t(s.deviceIndex) >= db.devices.size()) {
        return nullptr;
    }
    return db.devices[size_t(s.deviceIndex)].get();
}

// Drops what belongs to one connection. Selection, device index, speed and QLT settings survive,
// so the session can be opened again with the same setup.
void session_closeBackend(Session &s)
{
    // The sampler reads through the backend: it goes first.
    s.hss.reset();
    s.qltRun = QltRuntime();
    s.instTrace = InstTraceBuffer();
    if (s.backend) {
        s.backend->close();
        s.backend.reset();
    }
    s.backendOpen = false;
    s.state = SessionState::Closed;
    s.run = RunState::Unknown;
    s.lostReported = false;
    s.breakpoints.clear();
    s.hiddenBreakpoints.clear();
    s.dataEvents.clear();
    s.inDownload = false;
    s.downloadBytes = 0;
    s.pendingFlashWrites.clear();
}

void session_resetForTest()
{
    SessionLock lock;
    Session &s = session_get();
    session_closeBackend(s);
    s.ownerThread = std::thread::id();
    s.selection = ProbeSelection();
    s.deviceIndex = -1;
    s.speedKHz = 4000;
    s.tif = VORTA_TIF_SWD;
    s.coreIndex = 0;
    s.configuredBigEndian = 0;
    s.resetType = 0;
    s.resetDelayMs = 0;
    s.softBreakpointsEnabled = true;
    s.hideDeviceSelection = false;
    s.qemuInstructionTrace = false;
    s.nextBreakpointHandle = 1;
    s.nextDataEventHandle = 1;
    s.qlt = QltSettings();
    s.strPortWidth = 4;
    s.vectorCatch.clear();
}

bool session_isConnected(const Session &s)
{
    // Lost still counts as connected here; code that needs a live link must test for Lost as well,
    // as TransientStop::begin does.
    return s.backend && (s.state == SessionState::Connected || s.state == SessionState::Lost);
}

void session_markLost(Session &s, const std::string &why)
{
    s.state = SessionState::Lost;
    s.run = RunState::Unknown;
    if (!s.lostReported) {
        s.lostReported = true;
        log_post(LogLevel::Error, "Connection to the target lost: " + why);
    }
}

void session_noteResult(Session &s, int result)
{
    // A late kErrLost after closing must not turn Closed into Lost.
    if (result == kErrLost && s.state != SessionState::Closed) {
        session_markLost(s, "the link closed");
    }
}

int session_pollHalted(Session &s)
{
    if (s.state == SessionState::Lost) {
        return -1;
    }
    if (s.state != SessionState::Connected || !s.backend) {
        return -1;
    }
    int result = s.backend->pollHalted();
    // Stricter than session_noteResult: any negative poll result loses the session, not just
    // kErrLost.
    if (result < 0) {
        session_markLost(s, result == kErrLost ? "the link closed" : "the halt state cannot be read");
        return -1;
    }
    if (result > 0) {
        session_noteHalted(s);
        return 1;
    }
    s.run = RunState::Running;
    return 0;
}

int TransientStop::begin()
{
    if (!session_isConnected(s_) || s_.state == SessionState::Lost) {
        return kErrNotConnected;
    }
    // resume_ stays false here, so end() leaves a target halted that was halted before.
    if (s_.run == RunState::Halted) {
        return kBackendOk;
    }
    StopInfo stop;
    int result = s_.backend->halt(kTransientHaltTimeoutMs, &stop);
    if (result < 0) {
        session_noteResult(s_, result);
        return result;
    }
    // Our interrupt may stop the target on a breakpoint's address, before the instruction there
    // ran, or the server may report our interrupt for a breakpoint hit that raced it. Resuming
    // from there would step over the breakpoint (a resume lifts the breakpoints at the PC), so
    // the program would run past it unseen: such a stop is the breakpoint's.
    if (stop.signal == 2 && !stop.watchHit && !atInsertedBreakpoint(s_)) {
        resume_ = true; // our own interrupt: resume afterwards
        // Set directly instead of through session_noteHalted, because a stop of our own must not
        // count as a breakpoint hit.
        s_.run = RunState::Halted;
    } else {
        session_noteHalted(s_); // a real event raced ours: the target stays halted
    }
    return kBackendOk;
}

void TransientStop::end()
{
    if (!resume_) {
        return;
    }
    // Cleared before go(), so an explicit end() followed by the destructor resumes the target just
    // once.
    resume_ = false;
    int result = s_.backend ? s_.backend->go() : kErrNotConnected;
    session_noteResult(s_, result);
    // After a failed resume the state is not set to Running: it stays as it was, or is Unknown if
    // the link was found lost.
    if (result >= 0) {
        s_.run = RunState::Running;
    }
}

bool session_targetBigEndian(const Session &s)
{
    if (s.backend && session_isConnected(s)) {
        return s.backend->bigEndian();
    }
    const DeviceEntry *device = session_device();
    if (device) {
        return device->bigEndian;
    }
    return s.configuredBigEndian != 0;
}

TargetArch session_arch(const Session &s)
{
    if (s.backend && session_isConnected(s)) {
        return s.backend->arch();
    }
    const DeviceEntry *device = session_device();
    if (device) {
        // The top byte selects the family: 0x1300FFFF and 0x13FFFFFF both give 0x13, the first
        // being RiscV64 by exact match and the second RiscV32. 0x0E0000FF gives 0x0E and so ArmM.
        return (device->coreId >> 24) == 0x13
                   ? ((device->coreId == 0x1300FFFFu) ? TargetArch::RiscV64 : TargetArch::RiscV32)
                   : TargetArch::ArmM;
    }
    return TargetArch::Unknown;
}

uint64_t session_valueFromTarget(const Session &s, const uint8_t *bytes, unsigned width)
{
    bool big = session_targetBigEndian(s);
    uint64_t value = 0;
    // Takes the most significant byte first. For a little-endian target, bytes 34 12 with width 2
    // are read at index 1, then 0, giving 0x12 and then 0x1234.
    for (unsigned i = 0; i < width; ++i) {
        unsigned index = big ? i : width - 1 - i;
        value = (value << 8) | bytes[index];
    }
    return value;
}

void session_valueToTarget(const Session &s, uint64_t value, uint8_t *bytes, unsigned width)
{
    bool big = session_targetBigEndian(s);
    // Takes the least significant byte first. For a big-endian target, 0x1234 with width 2 stores
    // 0x34 at index 1, then 0x12 at index 0. Bits above the width are dropped.
    for (unsigned i = 0; i < width; ++i) {
        unsigned index = big ? width - 1 - i : i;
        bytes[index] = uint8_t(value & 0xFF);
        value >>= 8;
    }
}

void copyText(char *out, int size, const std::string &text)
{
    if (!out || size <= 0) {
        return;
    }
    // One byte is reserved for the terminator: "ABCDEF" with size 4 becomes "ABC", and size 1
    // gives an empty string.
    size_t length = std::min(text.size(), size_t(size - 1));
    memcpy(out, text.data(), length);
    out[length] = '\0';
}

} // namespace vorta
