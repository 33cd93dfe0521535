#include "platform/probe/src/backends/rsp_backend.h"

#include <algorithm>
#include <cstring>

namespace vorta {

namespace {

constexpr size_t kMaxConsole = 1u << 20;
constexpr int kConnectTimeoutMs = 3000;

// Armv7-M / Armv8-M Application Interrupt and Reset Control Register.
constexpr uint64_t kArmAircr = 0xE000ED0C;
constexpr uint32_t kArmAircrSysResetReq = 0x05FA0004;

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

} // namespace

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
    client_.setOutputHandler([this](const std::string &text) {
        std::lock_guard<std::mutex> lock(consoleMutex_);
        console_ += text;
        if (console_.size() > kMaxConsole)
            console_.erase(0, console_.size() - kMaxConsole);
    });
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
    } else if (arch_ == TargetArch::ArmM) {
        // No portable reset packet: ask the core itself (SYSRESETREQ), then stop it again.
        uint8_t value[4];
        for (int i = 0; i < 4; ++i)
            value[i] = uint8_t(kArmAircrSysResetReq >> (8 * (bigEndian_ ? 3 - i : i)));
        rc = client_.writeMemory(kArmAircr, 4, value);
        if (rc >= 0 && (rc = client_.resume(false, 1000)) >= 0)
            rc = client_.interrupt(1000);
    } else {
        return kErrNotSupported;
    }
    if (rc < 0)
        return rc;
    client_.forgetStopReason();
    if (kind == ResetKind::Run)
        return client_.resume(false, 1000);
    return kBackendOk;
}

int RspBackend::readMemory(uint64_t address, uint32_t size, uint8_t *data, uint32_t accessWidth)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    if (!data && size)
        return kErrBadArgument;
    return size == 0 ? 0 : client_.readMemory(address, size, data);
}

int RspBackend::writeMemory(uint64_t address, uint32_t size, const uint8_t *data, uint32_t accessWidth)
{
    int rc = ready(true);
    if (rc < 0)
        return rc;
    if (!data && size)
        return kErrBadArgument;
    return size == 0 ? 0 : client_.writeMemory(address, size, data);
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
    return c;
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
