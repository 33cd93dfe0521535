#include "platform/probe/src/backends/rsp_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorta {

namespace {

constexpr size_t kMaxConsole = 1u << 20;
constexpr int kConnectTimeoutMs = 3000;

// Armv7-M / Armv8-M private peripheral bus (SCS, DWT, ITM, FPB, ...).
constexpr uint64_t kArmPpbFirst = 0xE0000000, kArmPpbLast = 0xE00FFFFF;

// Armv7-M / Armv8-M Application Interrupt and Reset Control Register.
constexpr uint64_t kArmAircr = 0xE000ED0C;
constexpr uint32_t kArmAircrSysResetReq = 0x05FA0004;
// Vector Table Offset Register.
constexpr uint64_t kArmVtor = 0xE000ED08;
// Where the vector table is at reset on Armv6-M / Armv7-M (VTOR's usual reset value).
constexpr uint64_t kArmResetTable = 0;
// Z1: a hardware breakpoint; kind 2 = a 16-bit Thumb instruction (every handler starts Thumb).
constexpr int kRspHardwareBreakpoint = 1;
constexpr uint32_t kThumbBreakpointKind = 2;
// From the reset request to the stop on the reset handler; a core starts it within microseconds.
constexpr int kResetToHandlerMs = 1000;

const char *xmlArchName(TargetArch arch)
{
    switch (arch) {
    case TargetArch::ArmM:
        return "arm";
    case TargetArch::RiscV32:
    case TargetArch::RiscV64:
        return "riscv";
    default:
        return "";
    }
}

// Narrows *last so the range from address to *last lies wholly inside or wholly outside [first, last].
bool clipTo(uint64_t address, uint64_t first, uint64_t last, uint64_t *limit)
{
    if (address >= first && address <= last) {
        *limit = std::min(*limit, last);
        return true;
    }
    if (first > address)
        *limit = std::min(*limit, first - 1);
    return false;
}

} // namespace

std::vector<QemuArea> parseQemuMemoryTree(const std::string &mtree)
{
    // The CPU's own view when QEMU lists one (Arm M adds its private peripherals there), else the
    // system memory view.
    for (const char *space : {"AS \"cpu-memory-0\"", "AS \"memory\""}) {
        std::vector<QemuArea> areas;
        size_t pos = 0;
        while ((pos = mtree.find("FlatView #", pos)) != std::string::npos) {
            size_t end = mtree.find("FlatView #", pos + 1);
            if (end == std::string::npos)
                end = mtree.size();
            std::string view = mtree.substr(pos, end - pos);
            pos = end;
            if (view.find(space) == std::string::npos)
                continue;
            size_t at = 0;
            while (at < view.size()) {
                size_t nl = view.find('\n', at);
                if (nl == std::string::npos)
                    nl = view.size();
                std::string line = view.substr(at, nl - at);
                at = nl + 1;
                unsigned long long first = 0, last = 0;
                char kind[16] = {0};
                int priority = 0;
                if (std::sscanf(line.c_str(), " %llx-%llx (prio %d, %15[^)])", &first, &last, &priority,
                                kind) != 4 ||
                    first > last)
                    continue;
                QemuAreaKind k = QemuAreaKind::Memory;
                if (std::strcmp(kind, "rom") == 0 || std::strcmp(kind, "romd") == 0)
                    k = QemuAreaKind::Rom;
                else if (std::strcmp(kind, "i/o") == 0)
                    k = QemuAreaKind::Io;
                areas.push_back({first, last, k});
            }
            return areas;
        }
    }
    return {};
}

RspBackend::~RspBackend()
{
    RspBackend::close();
}

int RspBackend::ready(bool needHalted)
{
    if (!connected_)
        return kErrNotConnected;
    if (client_.isLost())
        return kErrLost;
    if (needHalted && client_.isRunning())
        return kErrRunning;
    return kBackendOk;
}

void RspBackend::appendConsole(const std::string &text)
{
    std::lock_guard<std::mutex> lock(consoleMutex_);
    console_ += text;
    // A target that writes faster than anyone reads keeps only its newest text.
    if (console_.size() > kMaxConsole)
        console_.erase(0, console_.size() - kMaxConsole);
}

int RspBackend::open(const BackendOpenParams &params, std::string *error)
{
    close();
    params_ = params;
    if (params.host.empty() || params.port == 0) {
        if (error)
            *error = "no GDB server address given";
        return kErrBadArgument;
    }
    client_.setLogHandler(params.log);
    client_.setOutputHandler([this](const std::string &text) { appendConsole(text); });
    int rc = client_.transport().connectTcp(params.host, params.port, kConnectTimeoutMs, error);
    if (rc != kTransportOk)
        return rc == kTransportTimeout ? kErrTimeout : kErrTransport;
    opened_ = true;
    return kBackendOk;
}

void RspBackend::close()
{
    // A server we did not start keeps running and keeps the target running: detach, never kill.
    if (connected_ && !client_.isLost())
        client_.detach();
    client_.reset();
    connected_ = false;
    opened_ = false;
}

int RspBackend::connect(std::string *error)
{
    if (!opened_)
        return kErrNotConnected;
    if (connected_)
        return kBackendOk;
    bigEndian_ = params_.bigEndian;
    client_.setBigEndian(bigEndian_);
    int rc = client_.handshake(xmlArchName(params_.arch), error);
    if (rc < 0)
        return rc;
    arch_ = regmapArchOf(client_.targetDescription());
    if (arch_ == TargetArch::Unknown)
        arch_ = params_.arch;
    regmap_.build(arch_, client_.targetDescription());
    // QEMU's stub answers its own query packet; its reset and write rules differ from other servers.
    std::string reply;
    serverIsQemu_ =
        client_.request("qqemu.sstepbits", &reply) == kBackendOk && reply.rfind("ENABLE=", 0) == 0;
    // QEMU's stub reads on while it answers and never waits for our acknowledgement of a reply.
    client_.setPipelinedReads(serverIsQemu_);
    learnMemoryMap();
    connected_ = true;
    rc = afterHandshake(error);
    if (rc < 0) {
        connected_ = false;
        return rc;
    }
    return kBackendOk;
}

int RspBackend::pollHalted()
{
    int rc = ready(false);
    if (rc < 0)
        return rc;
    return client_.pollStop(0);
}

StopInfo RspBackend::lastStop() const
{
    const RspStopReply &r = client_.lastStop();
    StopInfo info;
    info.signal = r.signal;
    info.watchHit = r.watchKind != 0;
    info.watchAddress = r.watchAddress;
    info.exited = r.kind == 'W' || r.kind == 'X';
    return info;
}

int RspBackend::halt(int timeoutMs, StopInfo *stop)
{
    int rc = ready(false);
    if (rc < 0)
        return rc;
    rc = client_.interrupt(timeoutMs);
    if (rc >= 0 && stop)
        *stop = lastStop();
    return rc < 0 ? rc : kBackendOk;
}

int RspBackend::go()
{
    int rc = ready(true);
    return rc < 0 ? rc : client_.resume(false, 2000);
}

int RspBackend::step(int timeoutMs)
{
    int rc = ready(true);
    return rc < 0 ? rc : client_.resume(true, timeoutMs);
}

int RspBackend::reset(ResetKind kind)
{
    int rc = ready(false);
    if (rc < 0)
        return rc;
    if (client_.isRunning() && (rc = client_.interrupt(1000)) < 0)
        return rc;
    if (serverIsQemu_) {
        rc = client_.monitor(RspMonitorCommand::QemuSystemReset, nullptr);
    } else {
        // The server's own reset-and-halt (OpenOCD, pyOCD) resets the whole chip the way its
        // configuration says and keeps the core halted at the reset vector.
        std::string output;
        rc = client_.monitor(RspMonitorCommand::ResetHalt, &output);
        if (rc == kErrTarget)
            log(LogLevel::Error,
                "the GDB server refused \"reset halt\"" + (output.empty() ? "" : ": " + output));
        if (rc == kErrNotSupported && arch_ == TargetArch::ArmM)
            rc = resetByCore();
    }
    if (rc < 0)
        return rc;
    client_.forgetStopReason();
    rc = checkResetVector();
    if (rc < 0)
        return rc;
    if (kind == ResetKind::Run)
        return client_.resume(false, 1000);
    return kBackendOk;
}

uint32_t RspBackend::targetWord(const uint8_t *b) const
{
    return bigEndian_ ? uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]
                      : uint32_t(b[3]) << 24 | b[2] << 16 | b[1] << 8 | b[0];
}

// The core starts running from the reset handler as soon as the reset ends, long before any stop
// request could reach it; a breakpoint set beforehand catches it on the handler's first instruction,
// the way a probe's own reset-and-halt does. The vector table is the one at VTOR's reset value, 0 on
// the cores this serves (the firmware may have moved VTOR since).
int RspBackend::resetByCore()
{
    uint8_t entry[4];
    if (client_.readMemory(kArmResetTable + 4, 4, entry) != 4) {
        log(LogLevel::Error, "reset: cannot read the reset vector");
        return kErrTarget;
    }
    uint32_t handler = targetWord(entry) & ~1u;
    char where[64];
    std::snprintf(where, sizeof where, "the reset handler at 0x%08x", handler);
    int rc = client_.insertPoint(kRspHardwareBreakpoint, handler, kThumbBreakpointKind);
    if (rc < 0) {
        log(LogLevel::Error, std::string("reset: no hardware breakpoint could be set on ") + where);
        return rc;
    }
    uint8_t value[4];
    for (int i = 0; i < 4; ++i)
        value[i] = uint8_t(kArmAircrSysResetReq >> (8 * (bigEndian_ ? 3 - i : i)));
    rc = client_.writeMemory(kArmAircr, 4, value);
    // Continued as it is: the PC read before the reset says nothing about where the core now starts.
    if (rc >= 0)
        rc = client_.continueAsIs();
    if (rc >= 0) {
        rc = client_.pollStop(kResetToHandlerMs);
        if (rc == 0) {
            client_.interrupt(1000);
            log(LogLevel::Error, std::string("reset: the core did not stop at ") + where);
            rc = kErrTarget;
        }
    }
    if (!client_.isLost() && !client_.isRunning())
        client_.removePoint(kRspHardwareBreakpoint, handler, kThumbBreakpointKind);
    return rc < 0 ? rc : kBackendOk;
}

int RspBackend::checkResetVector()
{
    if (arch_ != TargetArch::ArmM)
        return kBackendOk; // RISC-V has no architected reset vector to compare with
    const RspRegister *pcReg = client_.targetDescription().find("pc");
    const RspRegister *spReg = client_.targetDescription().find("sp");
    if (!pcReg || !spReg)
        return kBackendOk;
    auto word = [this](const uint8_t *b) { return targetWord(b); };
    // The vector table the core fetched from: VTOR holds its reset value again after a reset.
    uint8_t vtorBytes[4];
    uint32_t vtor = client_.readMemory(kArmVtor, 4, vtorBytes) == 4 ? word(vtorBytes) & ~0x7Fu : 0;
    uint8_t vector[8];
    uint64_t pc = 0, sp = 0;
    if (client_.readMemory(vtor, 8, vector) != 8 || client_.readRegister(pcReg->regnum, &pc) < 0 ||
        client_.readRegister(spReg->regnum, &sp) < 0) {
        log(LogLevel::Error, "reset: cannot read the vector table or the registers to check the reset");
        return kErrTarget;
    }
    uint32_t expectedSp = word(vector), expectedPc = word(vector + 4) & ~1u;
    if (uint32_t(pc) != expectedPc || uint32_t(sp) != expectedSp) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "reset did not reach the reset vector: pc 0x%08x sp 0x%08x, vector table at 0x%08x "
                      "gives pc 0x%08x sp 0x%08x",
                      unsigned(pc), unsigned(sp), vtor, expectedPc, expectedSp);
        log(LogLevel::Error, text);
        return kErrTarget;
    }
    return kBackendOk;
}

void RspBackend::learnMemoryMap()
{
    deviceMap_ = params_.memoryMap;
    for (const MemoryRegion &region : client_.memoryRegions())
        deviceMap_.push_back(region);
    qemuAreas_.clear();
    physicalMode_ = false;
    if (!serverIsQemu_)
        return;
    // Default mode whatever an earlier client left behind: in physical-memory mode QEMU answers
    // zeros and "OK" for addresses where nothing is mapped.
    if (!setPhysicalMode(false))
        log(LogLevel::Warning, "QEMU did not accept leaving physical-memory mode");
    std::string tree;
    if (client_.monitor(RspMonitorCommand::QemuMemoryTree, &tree) == kBackendOk)
        qemuAreas_ = parseQemuMemoryTree(tree);
    if (qemuAreas_.empty())
        log(LogLevel::Warning, "QEMU gave no memory map; device register writes may be lost");
}

RspBackend::AddressKind RspBackend::addressKind(uint64_t address, uint64_t *last) const
{
    *last = UINT64_MAX;
    if (arch_ == TargetArch::ArmM && clipTo(address, kArmPpbFirst, kArmPpbLast, last))
        return AddressKind::CorePrivate;
    if (!deviceMap_.empty()) {
        bool inside = false;
        for (const MemoryRegion &r : deviceMap_)
            inside = clipTo(address, r.start, r.start + (r.length - 1), last) || inside;
        if (!inside)
            return AddressKind::Unmapped;
    }
    if (!serverIsQemu_ || qemuAreas_.empty())
        return AddressKind::Plain;
    AddressKind kind = AddressKind::Unmapped;
    for (const QemuArea &a : qemuAreas_)
        if (clipTo(address, a.first, a.last, last))
            kind = a.kind == QemuAreaKind::Rom  ? AddressKind::Rom
                   : a.kind == QemuAreaKind::Io ? AddressKind::Io
                                                : AddressKind::Plain;
    return kind;
}

uint32_t RspBackend::mappedBytes(uint64_t address, uint32_t size) const
{
    uint32_t done = 0;
    while (done < size) {
        uint64_t last = 0;
        if (addressKind(address + done, &last) == AddressKind::Unmapped)
            break;
        uint64_t span = last - (address + done); // one less than the bytes of this piece
        done = span >= uint64_t(size - done - 1) ? size : done + uint32_t(span) + 1;
    }
    return done;
}

bool RspBackend::setPhysicalMode(bool on)
{
    std::string reply;
    bool ok = client_.request(on ? "Qqemu.PhyMemMode:1" : "Qqemu.PhyMemMode:0", &reply) == kBackendOk &&
              reply == "OK";
    if (ok)
        physicalMode_ = on;
    return ok;
}

int RspBackend::readMemory(uint64_t address, uint32_t size, uint8_t *data, uint32_t accessWidth)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    if (!data && size)
        return kErrBadArgument;
    if (size == 0)
        return 0;
    // Reads reach every mapped kind in the default mode; only the map limits them.
    uint32_t n = mappedBytes(address, size);
    if (n == 0)
        return kErrTarget;
    return client_.readMemory(address, n, data);
}

int RspBackend::writeMemory(uint64_t address, uint32_t size, const uint8_t *data, uint32_t accessWidth)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    if (!data && size)
        return kErrBadArgument;
    uint32_t done = 0;
    while (done < size) {
        uint64_t at = address + done, last = 0;
        AddressKind kind = addressKind(at, &last);
        uint64_t span = last - at;
        uint32_t n = span >= uint64_t(size - done - 1) ? size - done : uint32_t(span) + 1;
        if (kind == AddressKind::Unmapped) {
            rc = kErrTarget;
        } else if (kind == AddressKind::CorePrivate && serverIsQemu_) {
            rc = kErrNotSupported; // the stub says OK and drops it: never report success
        } else if (kind == AddressKind::Io) {
            if (!setPhysicalMode(true)) {
                log(LogLevel::Warning, "QEMU refused physical-memory mode; a device register write fails");
                rc = kErrNotSupported;
            } else {
                rc = client_.writeMemory(at, n, data + done);
                if (!setPhysicalMode(false))
                    log(LogLevel::Warning, "QEMU did not return to the default memory mode");
            }
        } else {
            rc = client_.writeMemory(at, n, data + done);
        }
        if (rc < 0)
            return done > 0 ? int(done) : rc;
        done += uint32_t(rc);
        if (uint32_t(rc) < n)
            break;
    }
    return int(done);
}

int RspBackend::readRegister(int probeIndex, uint64_t *value)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    const RspRegister *r = regmap_.at(probeIndex);
    if (!r || !value)
        return r ? kErrBadArgument : kErrNotSupported;
    return client_.readRegister(r->regnum, value);
}

int RspBackend::writeRegister(int probeIndex, uint64_t value)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    const RspRegister *r = regmap_.at(probeIndex);
    if (!r)
        return kErrNotSupported;
    return client_.writeRegister(r->regnum, value);
}

int RspBackend::registerIndexByName(const char *name) const
{
    return regmapIndexOfName(arch_, name);
}

int RspBackend::insertBreakpoint(BreakKind kind, uint64_t address, uint32_t kindOrLength)
{
    int rc = ready(true);
    return rc < 0 ? rc : client_.insertPoint(kind == BreakKind::Hardware ? 1 : 0, address, kindOrLength);
}

int RspBackend::removeBreakpoint(BreakKind kind, uint64_t address, uint32_t kindOrLength)
{
    int rc = ready(true);
    return rc < 0 ? rc : client_.removePoint(kind == BreakKind::Hardware ? 1 : 0, address, kindOrLength);
}

int RspBackend::insertWatchpoint(WatchKind kind, uint64_t address, uint32_t length)
{
    int rc = ready(true);
    return rc < 0 ? rc : client_.insertPoint(int(kind), address, length);
}

int RspBackend::removeWatchpoint(WatchKind kind, uint64_t address, uint32_t length)
{
    int rc = ready(true);
    return rc < 0 ? rc : client_.removePoint(int(kind), address, length);
}

BackendCaps RspBackend::caps() const
{
    BackendCaps c;
    // A GDB server cannot read while the target runs; the API layer stops it briefly instead.
    c.backgroundRead = BackgroundAccess::StopMode;
    c.backgroundWrite = BackgroundAccess::StopMode;
    c.reset = serverIsQemu_ || arch_ == TargetArch::ArmM;
    c.flashProgramming = serverProgramsFlash();
    return c;
}

bool RspBackend::serverProgramsFlash() const
{
    if (serverIsQemu_)
        return false;
    for (const MemoryRegion &region : client_.memoryRegions())
        if (region.flash)
            return true;
    return false;
}

int RspBackend::flashErase(uint64_t address, uint32_t length)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    return serverProgramsFlash() ? client_.flashErase(address, length) : kErrNotSupported;
}

int RspBackend::flashWrite(uint64_t address, uint32_t size, const uint8_t *data)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    if (!data && size)
        return kErrBadArgument;
    return serverProgramsFlash() ? client_.flashWrite(address, size, data) : kErrNotSupported;
}

int RspBackend::flashDone()
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    return serverProgramsFlash() ? client_.flashDone() : kErrNotSupported;
}

int RspBackend::selectCore(uint32_t index)
{
    int rc = ready(true);
    return rc < 0 ? rc : client_.selectThread(index);
}

size_t RspBackend::readConsole(char *buffer, size_t size)
{
    std::lock_guard<std::mutex> lock(consoleMutex_);
    size_t n = std::min(size, console_.size());
    if (n) {
        std::memcpy(buffer, console_.data(), n);
        console_.erase(0, n);
    }
    return n;
}

std::string RspBackend::firmwareText() const
{
    return serverIsQemu_ ? "QEMU gdbstub" : "GDB server";
}

std::unique_ptr<Backend> createRspBackend()
{
    return std::make_unique<RspBackend>();
}

} // namespace vorta
