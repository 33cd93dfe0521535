// Backend for any running GDB server reached by host:port (QEMU started by hand, OpenOCD, pyOCD),
// and the RSP half of the QEMU backend.
#pragma once

#include "platform/probe/src/backends/backend.h"
#include "platform/probe/src/rsp/client.h"
#include "platform/probe/src/rsp/regmap.h"

#include <mutex>

namespace vorta {

class RspBackend : public Backend
{
public:
    RspBackend() = default;
    ~RspBackend() override;

    BackendKind kind() const override { return BackendKind::Generic; }
    int open(const BackendOpenParams &params, std::string *error) override;
    void close() override;
    int connect(std::string *error) override;

    int pollHalted() override;
    StopInfo lastStop() const override;
    int halt(int timeoutMs, StopInfo *stop) override;
    int go() override;
    int step(int timeoutMs) override;
    int reset(ResetKind kind) override;

    int readMemory(uint64_t address, uint32_t size, uint8_t *data, uint32_t accessWidth) override;
    int writeMemory(uint64_t address, uint32_t size, const uint8_t *data, uint32_t accessWidth) override;

    int registerIndexCount() const override { return regmapIndexCount(arch_); }
    int readRegister(int probeIndex, uint64_t *value) override;
    int writeRegister(int probeIndex, uint64_t value) override;
    int registerIndexByName(const char *name) const override;

    int insertBreakpoint(BreakKind kind, uint64_t address, uint32_t kindOrLength) override;
    int removeBreakpoint(BreakKind kind, uint64_t address, uint32_t kindOrLength) override;
    int insertWatchpoint(WatchKind kind, uint64_t address, uint32_t length) override;
    int removeWatchpoint(WatchKind kind, uint64_t address, uint32_t length) override;

    BackendCaps caps() const override;
    TargetArch arch() const override { return arch_; }
    bool bigEndian() const override { return bigEndian_; }
    std::vector<MemoryRegion> memoryRegions() const override { return client_.memoryRegions(); }
    int selectCore(uint32_t index) override;
    size_t readConsole(char *buffer, size_t size) override;

    std::string firmwareText() const override;
    uint32_t backendVersion() const override { return 0; }

    // For tests and the API layer's diagnostics.
    RspClient &client() { return client_; }
    bool serverIsQemu() const { return serverIsQemu_; }

protected:
    // Fails fast when there is no usable link: kErrNotConnected, kErrLost, or kErrRunning when
    // needHalted and the target runs.
    int ready(bool needHalted);
    void log(LogLevel level, const std::string &line)
    {
        if (params_.log)
            params_.log(level, line);
    }
    // Called by connect() after the handshake; the QEMU backend adds its own set-up.
    virtual int afterHandshake(std::string *error) { return kBackendOk; }

    BackendOpenParams params_;
    RspClient client_;
    RegisterMap regmap_;
    TargetArch arch_ = TargetArch::Unknown;
    bool bigEndian_ = false;
    bool opened_ = false;
    bool connected_ = false;
    bool serverIsQemu_ = false;
    std::mutex consoleMutex_;
    std::string console_; // "O" packet text, and QEMU's serial output in the QEMU backend
};

} // namespace vorta
