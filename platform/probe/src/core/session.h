// The one process-wide probe session: selection, backend, device, run state, breakpoint and data-event
// tables, and the lock every exported call takes.
//
// States: closed → open (probe selected and opened) → connected (handshake done; halted or running
// known) → lost (link gone: IsHalted < 0 until Close). Transient stops the library makes for itself
// (memory access or breakpoint insertion while running) are invisible to the caller unless a real
// breakpoint or watchpoint hit raced them, in which case the target stays halted.
#pragma once

#include "backends/backend.h"
#include "core/hss_sampler.h"
#include "devicedb/device_db.h"
#include "vorta_api.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorta {

enum class SessionState
{
    Closed,
    Open,
    Connected,
    Lost
};
enum class RunState
{
    Unknown,
    Halted,
    Running
};

enum class ProbeKind
{
    None,
    Qemu,
    Server
};

constexpr uint32_t kQemuSerialNumber = 900000001u;
constexpr uint16_t kDefaultServerPort = 3333;

struct ProbeSelection
{
    ProbeKind kind = ProbeKind::None;
    std::string host; // Server
    uint16_t port = 0;
};

struct BreakpointEntry
{
    uint32_t handle = 0;
    uint64_t address = 0;
    uint32_t typeFlags = 0;
    BreakKind kind = BreakKind::Software;
    uint32_t rspKind = 0;
    bool inserted = false;
    uint32_t implFlags = 0;
    uint32_t hitCount = 0;
};

struct DataEventEntry
{
    uint32_t handle = 0;
    VORTA_DATA_EVENT request{};
    uint32_t reportedMask = 0; // the address mask widened to the access size
    WatchKind kind = WatchKind::Write;
    uint64_t watchAddress = 0; // the address with the ignored bits cleared
    uint32_t length = 1;
    bool inserted = false;
};

struct QltSettings
{
    bool haveAddress = false;
    uint64_t controlBlock = 0;
    std::vector<std::pair<uint64_t, uint32_t>> searchRanges;
};

// One ring of a started QLT control block: where its descriptor and bytes are.
struct QltBuffer
{
    uint64_t descriptor = 0;
    uint64_t buffer = 0;
    uint32_t size = 0;
};

struct QltRuntime
{
    bool started = false;
    bool wide = false; // 64-bit pointers in the descriptors
    uint64_t controlBlock = 0;
    std::vector<QltBuffer> up;
    std::vector<QltBuffer> down;
};

// PCs the backend's trace delivered and no read has taken yet, oldest first: the instructions run
// up to the last halt. Reads take them from the newest end.
struct InstTraceBuffer
{
    // Kept at most: older ones are dropped first (the debugger's store holds 10,000,000 by default).
    static constexpr size_t kMaxUnread = 10000000;
    bool started = false;
    std::vector<uint32_t> unread;
    // The cycle count of unread[0]: instructions executed since the trace started, that one
    // included (one cycle per instruction).
    uint64_t firstCycle = 0;
    uint64_t collected = 0; // instructions collected since the start
    // The collection `unread` belongs to (0: none yet) and how many of its instructions no read has
    // delivered: the unread ones and those dropped above kMaxUnread.
    uint64_t collection = 0;
    uint64_t undelivered = 0;
    // What the latest read took from (VORTA_STRACE_READ_INFO).
    uint64_t lastReadCollection = 0;
    uint64_t lastReadPendingBefore = 0;
};

struct Session
{
    // Every exported call holds this while it works. The thread that opened the session waits for it;
    // any other thread tries for a short while and fails rather than freezing its caller.
    std::recursive_mutex mutex;
    // Written under the lock; read without it to choose how long to wait for the lock, hence atomic.
    std::atomic<std::thread::id> ownerThread{};

    // Written under the lock; read without it by status queries of a thread that did not get the
    // lock (IsHalted, IsConnected), hence atomic.
    std::atomic<SessionState> state{SessionState::Closed};
    std::atomic<RunState> run{RunState::Unknown};
    bool lostReported = false;

    ProbeSelection selection;
    std::unique_ptr<Backend> backend;
    bool backendOpen = false; // backend->open() done (QEMU is started at Connect, once the device is known)

    int deviceIndex = -1; // into devicedb_global(), or the override for tests
    uint32_t speedKHz = 4000;
    int tif = VORTA_TIF_SWD;
    int irPre = 0;
    int drPre = 0;
    uint32_t coreIndex = 0;
    int configuredBigEndian = 0;
    int resetType = 0;
    int resetDelayMs = 0;
    bool softBreakpointsEnabled = true;
    bool hideDeviceSelection = false;

    std::vector<BreakpointEntry> breakpoints;
    // The library's own, never in the caller's list: vector catch on handler addresses.
    std::vector<BreakpointEntry> hiddenBreakpoints;
    uint32_t nextBreakpointHandle = 1;
    std::vector<DataEventEntry> dataEvents;
    uint32_t nextDataEventHandle = 1;

    bool inDownload = false;
    uint64_t downloadBytes = 0;
    // Writes into flash held back until EndDownload, on backends that program flash themselves.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pendingFlashWrites;

    QltSettings qlt;
    QltRuntime qltRun; // what the last QLT start found; cleared by stop and close
    // The running high-speed sampler, if any; replaced or stopped only under this lock.
    std::unique_ptr<HssSampler> hss;
    uint32_t strPortWidth = 4;
    // Opted in by the probe command "QemuInstructionTrace = 1" before Connect (QEMU starts then).
    bool qemuInstructionTrace = false;
    // The instruction trace of the QEMU probe, guarded by the session lock.
    InstTraceBuffer instTrace;
    std::vector<uint32_t> vectorCatch;
};

Session &session_get();

// Holds the session lock for one exported call and hands queued log lines to the callbacks when the
// outermost holder on this thread lets go. `foreign` callers (not the session's owner thread) give up
// after a short wait; check acquired().
class SessionLock
{
public:
    enum class Mode
    {
        Wait,
        TryBriefly,
        TryNow
    };
    explicit SessionLock(Mode mode = Mode::Wait);
    ~SessionLock();
    SessionLock(const SessionLock &) = delete;
    SessionLock &operator=(const SessionLock &) = delete;
    bool acquired() const { return acquired_; }

private:
    bool acquired_ = false;
};

// Wait on the owner thread, a short try elsewhere.
SessionLock::Mode session_lockModeForThisThread();

// Backend creation: the real backends unless a test installed its own factory.
using BackendFactory = std::function<std::unique_ptr<Backend>(BackendKind)>;
void session_setBackendFactory(BackendFactory factory);
std::unique_ptr<Backend> session_createBackend(BackendKind kind);

// The device database in use: the global one unless a test installed its own.
const DeviceDb &session_deviceDb();
void session_setDeviceDbForTest(const DeviceDb *db);
const DeviceEntry *session_device(); // the selected device, or null

// Closes everything and forgets selection, device and tables (tests; also Close for the backend part).
void session_closeBackend(Session &s);
void session_resetForTest();

// Connected (or lost) and a backend is present.
bool session_isConnected(const Session &s);
// A backend result of kErrLost (or a link failure) marks the session lost; the error is logged once.
void session_noteResult(Session &s, int result);
void session_markLost(Session &s, const std::string &why);

// Records a halt: run state, and a hit on every breakpoint at the PC.
void session_noteHalted(Session &s);

// Polls the backend and updates the run state; returns 1, 0 or negative like IsHalted.
int session_pollHalted(Session &s);

// A stop the library makes for its own purpose while the target runs. begin() halts a running
// target; end() resumes it only if the stop was ours (not a breakpoint or watchpoint that raced it).
class TransientStop
{
public:
    explicit TransientStop(Session &s) : s_(s) {}
    ~TransientStop() { end(); }
    // 0 when the target is halted now (it may have been already), negative on failure.
    int begin();
    void end();

private:
    Session &s_;
    bool resume_ = false;
};

// Little helpers shared by the API files.
bool session_targetBigEndian(const Session &s);
TargetArch session_arch(const Session &s);
// Bytes of a value in target order <-> host numbers.
uint64_t session_valueFromTarget(const Session &s, const uint8_t *bytes, unsigned width);
void session_valueToTarget(const Session &s, uint64_t value, uint8_t *bytes, unsigned width);

// Copies text into a caller's buffer, always NUL-terminated within size (nothing for size <= 0).
void copyText(char *out, int size, const std::string &text);

} // namespace vorta
