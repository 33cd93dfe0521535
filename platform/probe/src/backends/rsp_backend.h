// Backend for any running GDB server reached by host:port (QEMU started by hand, OpenOCD, pyOCD),
// and the RSP half of the QEMU backend.
#pragma once

#include "platform/probe/src/backends/backend.h"
#include "platform/probe/src/rsp/client.h"
#include "platform/probe/src/rsp/regmap.h"

#include <mutex>

namespace vorta {

// How QEMU's flattened memory tree classes an address range.
enum class QemuAreaKind : uint8_t
{
    Memory, // RAM: debug accesses reach it in the default mode
    Rom,    // ROM and ROM devices: debug writes reach them only in the default mode
    Io,     // device registers: QEMU drops debug writes to them except in physical-memory mode
};

struct QemuArea
{
    uint64_t first, last;
    QemuAreaKind kind;
};

// The ranges of the flat view the CPU sees ("cpu-memory-0") in the text of "info mtree -f"; an
// address in none of them is not mapped at all.
std::vector<QemuArea> parseQemuMemoryTree(const std::string &mtree);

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
    bool isMapped(uint64_t address, uint32_t size) const override
    {
        return mappedBytes(address, size) == size;
    }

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
    void setDeviceMemoryMap(std::vector<MemoryRegion> map) override { params_.memoryMap = std::move(map); }
    int flashErase(uint64_t address, uint32_t length) override;
    int flashWrite(uint64_t address, uint32_t size, const uint8_t *data) override;
    int flashDone() override;
    int selectCore(uint32_t index) override;
    size_t readConsole(char *buffer, size_t size) override;

    std::string firmwareText() const override;
    uint32_t backendVersion() const override { return 0; }

    // For tests and the API layer's diagnostics.
    RspClient &client() { return client_; }
    bool serverIsQemu() const { return serverIsQemu_; }
    const std::vector<QemuArea> &qemuAreas() const { return qemuAreas_; }

protected:
    // Fails fast when there is no usable link: kErrNotConnected, kErrLost, or kErrRunning when
    // needHalted and the target runs.
    int ready(bool needHalted);
    void log(LogLevel level, const std::string &line)
    {
        if (params_.log)
            params_.log(level, line);
    }
    // What lies at an address, as far as this backend knows.
    enum class AddressKind : uint8_t
    {
        Unmapped,    // outside the device's memory map, the server's, or QEMU's: refused
        Plain,       // memory the debug accesses reach as they are
        Rom,         // QEMU ROM
        Io,          // QEMU device registers: writes need physical-memory mode
        CorePrivate, // Arm private peripheral bus: QEMU's stub reads it but drops every write there
    };
    // The kind at address, and in *last the last address up to which the kind stays the same.
    AddressKind addressKind(uint64_t address, uint64_t *last) const;
    // Bytes from address on (at most size) that lie inside the memory map.
    uint32_t mappedBytes(uint64_t address, uint32_t size) const;
    bool setPhysicalMode(bool on);
    // After a reset (Arm M): PC and SP must be what the vector table gives, else the reset did not
    // happen and kErrTarget is returned with the reason logged.
    int checkResetVector();
    // For servers without a reset-and-halt command (Armv7-M / Armv8-M): SYSRESETREQ, and a hardware
    // breakpoint on the reset handler to stop the core where the reset starts it.
    int resetByCore();
    uint32_t targetWord(const uint8_t *bytes) const;
    // The server's memory map offers flash regions, so vFlash* programs them.
    bool serverProgramsFlash() const;
    // Learns the memory map after the handshake: the device's, the server's and, from QEMU, its own.
    void learnMemoryMap();

    // Console text, bounded to the newest megabyte.
    void appendConsole(const std::string &text);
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
    bool physicalMode_ = false;           // QEMU's physical-memory mode as we last set it
    std::vector<MemoryRegion> deviceMap_; // device database and server memory map; empty = unknown
    std::vector<QemuArea> qemuAreas_;     // QEMU only; empty = unknown
    std::mutex consoleMutex_;
    std::string console_; // "O" packet text, and QEMU's serial output in the QEMU backend
};

} // namespace vorta
