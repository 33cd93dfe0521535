// Session, version, log and command functions.
#include "api/api_common.h"
#include "core/path_search.h"
#include "devicedb/device_db.h"
#include "telvoprobe_ext.h"

#include <string>

using namespace vorta;

namespace {

// Opens, connects and closes the session, and answers version, identity, log and command calls.
// Open creates a backend for the selected probe: a GDB server is contacted at once, while QEMU
// starts only in Connect, because its machine comes from the selected device. s.backendOpen tells
// these two stages apart, as s.state goes from Closed through Open to Connected. Connect then
// hands over the memory map, picks the core, polls the run state and applies breakpoints and
// vector catch. Open reports failure as text, kept in a string that is never freed, so the pointer
// outlives the call.
std::string &lastOpenError()
{
    static std::string *text = new std::string;
    return *text;
}

void flushDatabaseWarnings()
{
    for (const std::string &warning : devicedb_takeLoadWarnings()) {
        log_post(LogLevel::Warning, "Device database: " + warning);
    }
}

BackendLogFn backendLogger()
{
    return [](LogLevel level, const std::string &line) { log_post(level, line); };
}

// Only an entry that lists its peripherals describes the whole address space; otherwise empty.
std::vector<MemoryRegion> deviceMemoryMap(const DeviceEntry &device)
{
    std::vector<MemoryRegion> map;
    if (device.peripherals.empty()) {
        return map;
    }
    for (const MemoryArea &area : device.ram) {
        map.push_back({area.start, area.size, false, 0});
    }
    for (const FlashBank &bank : device.flash) {
        map.push_back({bank.base, bank.totalSize, true, 0});
    }
    for (const MemoryArea &area : device.peripherals) {
        map.push_back({area.start, area.size, false, 0});
    }
    return map;
}

BackendOpenParams openParams(const Session &s)
{
    BackendOpenParams params;
    params.host = s.selection.host;
    params.port = s.selection.port;
    params.log = backendLogger();
    params.bigEndian = s.configuredBigEndian != 0;
    // Without a device the QEMU fields, the architecture and the memory map keep their defaults,
    // and the byte order is the configured one.
    if (const DeviceEntry *device = session_device()) {
        params.qemuBinary = device->qemu.binary;
        params.qemuMachine = device->qemu.machine;
        params.qemuCpu = device->qemu.cpu;
        params.qemuNoFirmware = device->qemu.noFirmware;
        params.qemuInstructionTrace = s.qemuInstructionTrace;
        // Replaces the configured byte order set above: once a device is selected, its entry
        // decides.
        params.bigEndian = device->bigEndian;
        params.arch = session_arch(s);
        params.memoryMap = deviceMemoryMap(*device);
    }
    return params;
}

// Not exported by name; callers get it through VORTA_GetpFunc, as they do endiannessInEffect. A
// result of 0 also stands for a session that is not connected.
int bmaCapability()
{
    VORTA_LOCK_OR_RETURN(0);
    if (s.state != SessionState::Connected || !s.backend) {
        return 0;
    }
    return int(s.backend->caps().backgroundRead);
}

int endiannessInEffect()
{
    VORTA_LOCK_OR_RETURN(-1);
    if (s.state != SessionState::Connected || !s.backend) {
        return -1;
    }
    // The backend is asked rather than the configuration, so this is the order in use: 3 for big
    // endian, 0 for little.
    return s.backend->bigEndian() ? 3 : 0;
}

// The pointer is good only until the next failed Open, since assigning new text may move or
// overwrite the buffer.
const char *remember(const std::string &text)
{
    lastOpenError() = text;
    return lastOpenError().c_str();
}

} // namespace

extern "C" {

const char *RADAZIRU_Open(void)
{
    SessionLock lock;
    Session &s = session_get();
    // Set before the early returns, so calling Open again from another thread moves ownership to
    // that thread even when the session is already open.
    s.ownerThread = std::this_thread::get_id();
    flushDatabaseWarnings();
    // nullptr means success, so a session in any state but Closed is left as it is and no error is
    // given.
    if (s.state != SessionState::Closed) {
        return nullptr;
    }
    if (s.selection.kind == ProbeKind::None) {
        return remember("No probe selected");
    }
    BackendKind kind = s.selection.kind == ProbeKind::Qemu ? BackendKind::Qemu : BackendKind::Generic;
    std::unique_ptr<Backend> backend = session_createBackend(kind);
    if (!backend) {
        return remember("This build of the probe library has no target backends");
    }
    if (kind == BackendKind::Qemu) {
        // QEMU starts at Connect, once the device (and so the machine) is known.
        s.backend = std::move(backend);
        s.backendOpen = false;
    } else {
        std::string error;
        // The backend is still held locally here, so a failed open leaves s.backend untouched and
        // the session closed, and a later Open can start afresh.
        int result = backend->open(openParams(s), &error);
        if (result < 0) {
            backend->close();
            return remember(error.empty() ? "Cannot connect to the GDB server" : error);
        }
        s.backend = std::move(backend);
        s.backendOpen = true;
    }
    s.state = SessionState::Open;
    // Nothing has been asked of the target yet; Connect settles the run state by polling.
    s.run = RunState::Unknown;
    s.lostReported = false;
    log_post(LogLevel::Info, kind == BackendKind::Qemu ? "Probe opened: QEMU"
                                                       : "Probe opened: GDB server at " + s.selection.host +
                                                             ":" + std::to_string(s.selection.port));
    return nullptr;
}

void RADAZIRU_Close(void)
{
    SessionLock lock;
    Session &s = session_get();
    if (s.state != SessionState::Closed) {
        log_post(LogLevel::Info, "Probe closed");
    }
    session_closeBackend(s);
}

char RADAZIRU_IsOpen(void)
{
    // If the lock is not obtained, the state is read without it, so the answer may be a moment
    // old; IsConnected does the same.
    VORTA_LOCK_OR_RETURN(session_get().state != SessionState::Closed);
    return s.state != SessionState::Closed ? 1 : 0;
}

char RADAZIRU_IsConnected(void)
{
    VORTA_LOCK_OR_RETURN(session_get().state == SessionState::Connected);
    return s.state == SessionState::Connected ? 1 : 0;
}

int RADAZIRU_Connect(void)
{
    SessionLock lock;
    Session &s = session_get();
    s.ownerThread = std::this_thread::get_id();
    // Connecting twice is harmless: the second call succeeds without touching the target.
    if (s.state == SessionState::Connected) {
        return 0;
    }
    if (s.state != SessionState::Open || !s.backend) {
        log_post(LogLevel::Error, s.state == SessionState::Lost
                                      ? "Connect: the connection was lost; close first"
                                      : "Connect: the probe is not open");
        return -1;
    }
    std::string error;
    // Only QEMU arrives here unopened. If the connect step further down fails, backendOpen stays
    // true, so the next attempt goes straight to connect without starting QEMU again.
    if (!s.backendOpen) {
        const DeviceEntry *device = session_device();
        if (!device || device->qemu.machine.empty()) {
            log_post(LogLevel::Error, "Connect: no device emulated by QEMU is selected (device=<name>)");
            return -1;
        }
        if (s.backend->open(openParams(s), &error) < 0) {
            log_post(LogLevel::Error,
                     "Connect: " + (error.empty() ? std::string("QEMU did not start") : error));
            // The backend object is kept and the state stays Open, so Connect can be tried again,
            // for example after another device is selected.
            s.backend->close();
            return -1;
        }
        s.backendOpen = true;
    }
    // A GDB server is opened before the device is chosen: its memory map comes now.
    const DeviceEntry *device = session_device();
    // The call is made even without a device, or with one that lists no peripherals; the map is
    // then empty.
    s.backend->setDeviceMemoryMap(device ? deviceMemoryMap(*device) : std::vector<MemoryRegion>());
    if (s.backend->connect(&error) < 0) {
        log_post(LogLevel::Error,
                 "Connect: " + (error.empty() ? std::string("no answer from the target") : error));
        return -1;
    }
    s.state = SessionState::Connected;
    s.run = RunState::Unknown;
    // Core 0 needs no request. Failing to select another core costs only a warning, and the
    // connection carries on.
    if (s.coreIndex != 0 && s.backend->selectCore(s.coreIndex) < 0) {
        log_post(LogLevel::Warning, "Connect: core " + std::to_string(s.coreIndex) + " cannot be selected");
    }
    // This follows the core selection, so the run state is read after the chosen core has been
    // requested.
    if (session_pollHalted(s) < 0) {
        return -1;
    }
    breakpoints_insertPending(s);
    vectorcatch_apply(s);
    log_post(LogLevel::Info, "Connected: " + s.backend->firmwareText());
    return 0;
}

int RADAZIRU_GetDLLVersion(void)
{
    return VORTA_LIBRARY_VERSION;
}

void RADAZIRU_GetFirmwareString(char *text, int size)
{
    VORTA_LOCK_OR_RETURN();
    std::string firmware;
    // Both tests are needed: between Open and Connect a QEMU backend object exists but has not
    // been started, so the text must come from the selection instead.
    if (s.backend && s.backendOpen) {
        firmware = s.backend->firmwareText() + " via telvo-probe";
    } else if (s.selection.kind == ProbeKind::Qemu) {
        firmware = "Telvo QEMU bridge";
    } else if (s.selection.kind == ProbeKind::Server) {
        firmware = "GDB server at " + s.selection.host + ":" + std::to_string(s.selection.port);
    }
    // With no probe selected the text stays empty and gets no build date, so an empty answer still
    // means that there is nothing to name.
    if (!firmware.empty()) {
        firmware += " compiled " __DATE__;
    }
    copyText(text, size, firmware);
}

uint32_t RADAZIRU_GetHardwareVersion(void)
{
    VORTA_LOCK_OR_RETURN(0);
    // Reads 0 for a QEMU probe that is open but not yet started by Connect.
    return s.backend && s.backendOpen ? s.backend->backendVersion() : 0;
}

int RADAZIRU_GetSN(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    switch (s.selection.kind) {
    case ProbeKind::Qemu:
        return int(kQemuSerialNumber);
    case ProbeKind::Server:
        // One fixed number, the bridge's serial plus one, stands for any selected server, so it
        // does not tell servers apart.
        return int(kQemuSerialNumber + 1);
    case ProbeKind::None:
        break;
    }
    return -1;
}

void RADAZIRU_EnableLog(VORTA_LOG_FUNC *handler)
{
    // The three handler setters go straight to the log and do not take the session lock.
    log_setHandler(LogLevel::Info, handler);
}
void RADAZIRU_SetErrorOutHandler(VORTA_LOG_FUNC *handler)
{
    log_setHandler(LogLevel::Error, handler);
}
void RADAZIRU_SetWarnOutHandler(VORTA_LOG_FUNC *handler)
{
    log_setHandler(LogLevel::Warning, handler);
}

void RADAZIRU_SetLogFile(const char *path)
{
    // Only the lock is wanted here; the session reference that comes with it is not used.
    VORTA_LOCK_OR_RETURN();
    (void)s;
    std::string error;
    if (log_openFile(path, &error) < 0) {
        log_post(LogLevel::Warning, "SetLogFile: " + error);
    }
}

int RADAZIRU_ExecCommand(const char *command, char *answer, int answerSize)
{
    // Cleared before anything can fail, so text left in the caller's buffer is not mistaken for an
    // error. A call that cannot get the lock returns -1 with this empty answer.
    copyText(answer, answerSize, "");
    if (!command) {
        copyText(answer, answerSize, "no command given");
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    std::string error;
    if (commands_execute(s, command, &error) < 0) {
        // The buffer receives text only on failure; a successful command leaves it empty.
        copyText(answer, answerSize, error.empty() ? std::string("command failed") : error);
        return -1;
    }
    return 0;
}

void *VORTA_GetpFunc(uint32_t index)
{
    // The result carries no type, so the caller must cast it back to the exact signature belonging
    // to the index, and must check for nullptr first, which is the answer to an index not listed
    // here.
    switch (index) {
    case VORTA_GETPFUNC_BMA_CAPABILITY:
        return reinterpret_cast<void *>(&bmaCapability);
    case VORTA_GETPFUNC_ENDIANNESS:
        return reinterpret_cast<void *>(&endiannessInEffect);
    // The extension functions are numbered from their own base, so their indexes are the base plus
    // an offset.
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_READ_REGS:
        return reinterpret_cast<void *>(&TELVOPROBE_ReadRegs);
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_WRITE_REGS:
        return reinterpret_cast<void *>(&TELVOPROBE_WriteRegs);
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_REG_INDEX_BY_NAME:
        return reinterpret_cast<void *>(&TELVOPROBE_RegIndexByName);
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_READ_MEM:
        return reinterpret_cast<void *>(&TELVOPROBE_ReadMem);
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_WRITE_MEM:
        return reinterpret_cast<void *>(&TELVOPROBE_WriteMem);
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_SET_VECTOR_CATCH:
        return reinterpret_cast<void *>(&TELVOPROBE_SetVectorCatch);
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_GET_BACKEND_CAPS:
        return reinterpret_cast<void *>(&TELVOPROBE_GetBackendCaps);
    case VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_READ_CONSOLE:
        return reinterpret_cast<void *>(&TELVOPROBE_ReadConsole);
    default:
        // 33 (web server) is not offered: there is no web server.
        return nullptr;
    }
}

} // extern "C"
