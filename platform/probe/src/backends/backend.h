// The interface between the exported API (src/api, src/core) and a backend that drives one target:
// a QEMU the library starts itself, or a GDB server that is already running.
//
// Threading: the API layer calls a backend only while it holds the session lock, one call at a time,
// so a backend needs no locking of its own (its own worker threads, such as a stderr reader, excepted).
//
// Addresses are 64-bit everywhere. Memory buffers are in target byte order; register values and unit
// values are numbers in host order. Every int result: 0 (or a count) for success, a negative
// BackendError for failure. Nothing throws.
//
// Build contract: src/rsp/sources.cmake appends its files to VORTA_RSP_SOURCES and sets
// VORTA_HAVE_BACKENDS to TRUE once those files define the factory functions at the end of this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorta {

enum BackendError : int
{
    kBackendOk = 0,
    kErrTransport = -1, // socket or pipe failed, or a protocol error
    kErrTimeout = -2,   // no answer in time
    kErrNotSupported =
        -3,           // the server or backend cannot do this (for example Z1 refused with an empty reply)
    kErrLost = -4,    // the connection is gone or QEMU exited: sticky until close()
    kErrTarget = -5,  // the server answered "E nn"
    kErrRunning = -6, // the call needs a halted target
    kErrBadArgument = -7,
    kErrNotConnected = -8,
    kErrTooLong = -9, // the server sent more than the limit for one reply; the rest was dropped
};

enum class BackendKind : uint8_t
{
    Qemu = 1,
    OpenOcd = 2,
    PyOcd = 3,
    Generic = 4
};

enum class TargetArch : uint8_t
{
    Unknown = 0,
    ArmM = 1,
    RiscV32 = 2,
    RiscV64 = 3
};

// Memory access while the target runs (extension 10 of the API).
enum class BackgroundAccess : uint8_t
{
    None = 0,
    True = 1,
    StopMode = 2
};

enum class ResetKind : uint8_t
{
    Halt = 0, // reset and stay halted at the reset vector
    Run = 1,  // reset and let the target run
};

enum class BreakKind : uint8_t
{
    Software = 0,
    Hardware = 1
}; // RSP Z0 / Z1

enum class WatchKind : uint8_t
{
    Write = 2,
    Read = 3,
    Access = 4
}; // RSP Z2 / Z3 / Z4

enum class LogLevel : uint8_t
{
    Info = 0,
    Warning = 1,
    Error = 2
};

// Log lines from the backend (QEMU stderr prefixed "qemu: ", protocol anomalies, lost link). May be
// called from a backend's own thread; the receiver queues and never calls back into the backend.
using BackendLogFn = std::function<void(LogLevel level, const std::string &line)>;

struct MemoryRegion
{
    uint64_t start = 0;
    uint64_t length = 0;
    bool flash = false;
    uint32_t flashBlockSize = 0;
};

struct BackendOpenParams
{
    // QEMU: the binary name ("qemu-system-arm", "qemu-system-riscv32", ...) from the device database,
    // looked up on PATH, or an absolute path from the user's config; machine and cpu from the database
    // (cpu may be empty). The backend checks both against ^[a-z0-9][a-z0-9._-]{0,63}$ itself.
    std::string qemuBinary;
    std::string qemuMachine;
    std::string qemuCpu;
    bool qemuNoFirmware = false; // add "-bios none" (riscv virt would look for OpenSBI otherwise)
    // The user opted into instruction trace from QEMU's execution log: QEMU then counts time in
    // executed instructions (-icount), so the trace is deterministic and its timestamps exact.
    bool qemuInstructionTrace = false;
    // GDB server: host name or address and TCP port.
    std::string host;
    uint16_t port = 0;
    // From the device database; a target description that names the architecture wins.
    TargetArch arch = TargetArch::Unknown;
    bool bigEndian = false;
    // The device's whole memory map from the device database (RAM, flash, peripherals); empty when the
    // database does not describe it. Accesses outside it (and outside the server's own memory map)
    // are refused rather than answered with whatever the server makes up.
    std::vector<MemoryRegion> memoryMap;
    BackendLogFn log;
};

struct BackendCaps
{
    BackgroundAccess backgroundRead = BackgroundAccess::None;
    BackgroundAccess backgroundWrite = BackgroundAccess::None;
    bool softwareBreakpoints = true;
    bool hardwareBreakpoints = true;
    bool watchpoints = true;
    bool watchValueMatch = false;
    bool reset = true;
    bool flashProgramming = false; // vFlashErase / vFlashWrite / vFlashDone
    bool swo = false;
    bool physicalZone = false; // a "Physical" memory zone is served
};

// Why the target stopped, from the last stop reply.
struct StopInfo
{
    int signal = 0;        // 5 = SIGTRAP (breakpoint, step, watchpoint), 2 = SIGINT (our interrupt)
    bool watchHit = false; // the reply carried watch:, rwatch: or awatch:
    uint64_t watchAddress = 0;
    bool exited = false; // W or X reply: the target process is gone
};

// Reads of memory while the target runs, over a connection of the backend's own, for one thread that
// keeps several requests in flight without the session lock (the high-speed sampler): the round trip
// of one read then no longer limits how many reads a second get through. Answers come back in the
// order the requests were sent, each with the tag its request was given.
class ReadPipeline
{
public:
    virtual ~ReadPipeline() = default;
    // The most bytes one request may read.
    virtual uint32_t maxRequestBytes() const = 0;
    // The most requests that may wait for their answers at once.
    virtual size_t maxInFlight() const = 0;
    size_t inFlight() const { return inFlight_; }

    // Sends a read of size bytes (1 to maxRequestBytes()) without waiting for its answer.
    // kBackendOk, kErrBadArgument when the request does not fit, or kErrLost / kErrTransport.
    virtual int send(uint64_t tag, uint64_t address, uint32_t size) = 0;
    // The answer to the oldest request, waiting until deadline: kBackendOk with *tag and the bytes
    // in data (room for maxRequestBytes()); kErrTarget with *tag when that memory could not be read;
    // kErrTimeout when no answer came in time. kErrLost or kErrTransport: the link is gone or broken
    // and no further answer comes.
    virtual int receive(std::chrono::steady_clock::time_point deadline, uint64_t *tag, uint8_t *data) = 0;

protected:
    size_t inFlight_ = 0; // requests sent and not answered yet
};

// Reads of target RAM that ask no server: the bytes come straight from where the target keeps them
// (for QEMU, the RAM of the emulator process the library started), the way a real probe reads
// memory through its own access port. A read takes microseconds and happens when it is called, so a
// sample read this way is stamped with the time its bytes were taken. Read-only. Thread-safe and
// lock-free: the sampler's thread uses it without the session lock. It stays safe to use after the
// backend closed (reads then fail), though the backend's copy is released at close.
class DirectReader
{
public:
    virtual ~DirectReader() = default;
    // Whether every byte of [address, address + size) is served here.
    virtual bool covers(uint64_t address, uint32_t size) const = 0;
    // kBackendOk with the size bytes in data; kErrBadArgument outside covers(); kErrLost when the
    // target's memory is gone (the emulator exited).
    virtual int read(uint64_t address, uint32_t size, uint8_t *data) const = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;

    virtual BackendKind kind() const = 0;

    // Starts QEMU or opens the TCP connection and brings up the transport. Fills *error with a
    // one-line text on failure.
    virtual int open(const BackendOpenParams &params, std::string *error) = 0;
    // Detaches from servers we did not start; stops the QEMU we started by its process id; removes
    // the run folder. Safe to call twice and after a lost connection.
    virtual void close() = 0;

    // RSP handshake: qSupported, target description and register map, memory map when offered, "?".
    // After it the halted or running state is known.
    virtual int connect(std::string *error) = 0;

    // Non-blocking: consumes a pending stop reply if one is there.
    // 1 halted, 0 running, kErrLost (or another negative) once the link is gone.
    virtual int pollHalted() = 0;
    // Stop reason of the last stop.
    virtual StopInfo lastStop() const = 0;

    // Interrupts a running target and waits up to timeoutMs for the stop reply; already halted → 0.
    // *stop (when given) receives the stop reason, so a caller that interrupted for its own purpose
    // can tell its own stop (signal 2) from a breakpoint or watchpoint that raced it.
    virtual int halt(int timeoutMs, StopInfo *stop) = 0;
    // Resumes. If a breakpoint or watchpoint inserted through this backend sits at the PC, the
    // backend steps over it first (QEMU re-hits it at once otherwise).
    virtual int go() = 0;
    // One instruction, with the same step-over rule; waits up to timeoutMs for the stop reply.
    virtual int step(int timeoutMs) = 0;
    // Leaves the target halted for ResetKind::Halt.
    virtual int reset(ResetKind kind) = 0;

    // While halted. Returns bytes transferred or a negative error. accessWidth 0 = any, else 1, 2, 4
    // or 8: the backend honours it where the server can (OpenOCD) and otherwise reads in one go.
    // Any size: the backend splits it into packets.
    virtual int readMemory(uint64_t address, uint32_t size, uint8_t *data, uint32_t accessWidth) = 0;
    virtual int writeMemory(uint64_t address, uint32_t size, const uint8_t *data, uint32_t accessWidth) = 0;
    // While running, without stopping the target (caps().backgroundRead == True); kErrNotSupported
    // otherwise. The API layer emulates StopMode itself with halt() / readMemory() / go().
    virtual int readMemoryRunning(uint64_t address, uint32_t size, uint8_t *data) { return kErrNotSupported; }
    virtual int writeMemoryRunning(uint64_t address, uint32_t size, const uint8_t *data)
    {
        return kErrNotSupported;
    }
    // A pipeline of background reads (see ReadPipeline), or null when the backend has none; the caller
    // then reads through readMemoryRunning() under the session lock. error receives why it failed.
    virtual std::unique_ptr<ReadPipeline> openReadPipeline(std::string *error) { return nullptr; }
    // Direct reads of target RAM (see DirectReader), or null when the backend has none; error
    // receives why it failed. Blocks it does not cover still go through the pipeline or
    // readMemoryRunning().
    virtual std::shared_ptr<const DirectReader> openDirectReader(std::string *error) { return nullptr; }
    // Whether every byte of [address, address + size) lies in the memory map this backend knows, for
    // callers that read past readMemoryRunning()'s own check.
    virtual bool isMapped(uint64_t address, uint32_t size) const { return true; }

    // Registers by probe register index: ARM M 0-15 r0-r15, 16 xpsr, 17-22 msp psp primask basepri
    // faultmask control, 23 fpscr, 24-55 s0-s31, 56-63 security extension; RISC-V 0-31 x0-x31,
    // 32 pc, 33-64 f0-f31, 65 fcsr, 66 priv, 67-127 CSRs. Mapped by name from the target description.
    // A register the target does not offer → kErrNotSupported.
    virtual int registerIndexCount() const = 0;
    virtual int readRegister(int probeIndex, uint64_t *value) = 0;
    virtual int writeRegister(int probeIndex, uint64_t value) = 0;
    // Name ("pc", "mstatus", "xpsr") → probe index, or -1.
    virtual int registerIndexByName(const char *name) const = 0;

    // RSP Z/z. kindOrLength: the breakpoint kind for Z0/Z1 (2 Thumb-16 or RVC, 3 Thumb-32, 4 ARM or
    // RV32), the byte length for watchpoints. An empty reply → kErrNotSupported.
    virtual int insertBreakpoint(BreakKind kind, uint64_t address, uint32_t kindOrLength) = 0;
    virtual int removeBreakpoint(BreakKind kind, uint64_t address, uint32_t kindOrLength) = 0;
    virtual int insertWatchpoint(WatchKind kind, uint64_t address, uint32_t length) = 0;
    virtual int removeWatchpoint(WatchKind kind, uint64_t address, uint32_t length) = 0;

    virtual BackendCaps caps() const = 0;
    virtual TargetArch arch() const = 0;
    virtual bool bigEndian() const = 0;
    // The device's memory map (BackendOpenParams::memoryMap) for a backend opened before the device
    // was known; takes effect at connect().
    virtual void setDeviceMemoryMap(std::vector<MemoryRegion> map) {}
    // From qXfer:memory-map:read when offered; empty otherwise.
    virtual std::vector<MemoryRegion> memoryRegions() const { return {}; }

    // Flash programming through vFlash* (caps().flashProgramming).
    virtual int flashErase(uint64_t address, uint32_t length) { return kErrNotSupported; }
    virtual int flashWrite(uint64_t address, uint32_t size, const uint8_t *data) { return kErrNotSupported; }
    virtual int flashDone() { return kErrNotSupported; }

    // Selects the core (RSP thread index + 1) on multi-core targets.
    virtual int selectCore(uint32_t index) { return index == 0 ? kBackendOk : kErrNotSupported; }

    // Instruction trace from an emulator's own log of executed instructions. Start and stop the
    // log; collect (only while halted) appends the PCs executed since the last collection to *pcs,
    // oldest first, and empties the log. Not supported by backends without such a log.
    virtual int traceStart(std::string *error) { return kErrNotSupported; }
    virtual int traceStop() { return kErrNotSupported; }
    virtual int traceCollect(std::vector<uint32_t> *pcs) { return kErrNotSupported; }

    // Text the target wrote to its console (QEMU serial), consumed by this call; 0 when none.
    virtual size_t readConsole(char *buffer, size_t size) { return 0; }

    // For the probe list and GetFirmwareString / GetHardwareVersion.
    virtual std::string firmwareText() const = 0; // for example "QEMU 7.2.22 gdbstub"
    virtual uint32_t backendVersion() const = 0;  // major*10000 + minor*100 + patch, 0 unknown
};

// Defined by the backend sources (see the build contract above).
std::unique_ptr<Backend> createQemuBackend();
std::unique_ptr<Backend> createRspBackend(); // any GDB server by host:port

} // namespace vorta
