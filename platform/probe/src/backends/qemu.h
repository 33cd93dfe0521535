// The QEMU probe: the library starts qemu-system-* itself with a fixed argument vector, talks RSP
// to its gdbstub and QMP to its monitor over Unix sockets in a private run folder (no TCP port),
// and stops only that process, by its id.
#pragma once

#include "platform/probe/src/backends/qemu_guest_ram.h"
#include "platform/probe/src/backends/qmp.h"
#include "platform/probe/src/backends/rsp_backend.h"
#include "platform/probe/src/util/child_process.h"

#include <memory>
#include <vector>

namespace vorta {

// Machine and CPU names go into QEMU's command line: ^[a-z0-9][a-z0-9._-]{0,63}$ only.
bool qemuNameIsSafe(const std::string &name);
// Only these programs are started: qemu-system-arm, -riscv32, -riscv64 (by name or absolute path).
bool qemuBinaryIsAllowed(const std::string &binary);
// The argument vector, without the program path at [0]; kernel may be empty. The gdbstub and the
// two monitors listen on sockets the caller made and passes as descriptors kQemuGdbFd, kQemuQmpFd
// and kQemuSamplerQmpFd, so they take connections from the moment QEMU starts and nobody waits for
// QEMU to create them.
constexpr int kQemuGdbFd = 3;
constexpr int kQemuQmpFd = 4;
constexpr int kQemuSamplerQmpFd = 5;
std::vector<std::string> qemuArguments(const BackendOpenParams &params, const std::string &kernel);
// The fixed monitor commands of the execution-log trace: start (logging into `logPath`) and stop.
std::vector<std::string> qemuTraceStartCommands(const std::string &logPath);
std::vector<std::string> qemuTraceStopCommands();
// Names of the run folder's execution logs: fixed, with a number.
std::string qemuTraceLogPath(const std::string &runDir, unsigned number);

class QemuBackend : public RspBackend
{
public:
    QemuBackend() = default;
    ~QemuBackend() override;

    BackendKind kind() const override { return BackendKind::Qemu; }
    int open(const BackendOpenParams &params, std::string *error) override;
    void close() override;

    int pollHalted() override;
    int reset(ResetKind kind) override;
    int readMemoryRunning(uint64_t address, uint32_t size, uint8_t *data) override;
    std::unique_ptr<ReadPipeline> openReadPipeline(std::string *error) override;
    std::shared_ptr<const DirectReader> openDirectReader(std::string *error) override;
    size_t readConsole(char *buffer, size_t size) override;
    int traceStart(std::string *error) override;
    int traceStop() override;
    int traceCollect(std::vector<uint32_t> *pcs) override;

    BackendCaps caps() const override;
    std::string firmwareText() const override;
    uint32_t backendVersion() const override { return version_; }

    // Loads a program image at start-up (-kernel); for tests and a later device-database field.
    void setKernel(const std::string &path) { kernel_ = path; }
    pid_t pid() const { return process_.pid(); }
    const std::string &runDir() const { return runDir_; }

protected:
    int afterHandshake(std::string *error) override;

private:
    int checkProcess();

    ChildProcess process_;
    QmpClient qmp_;
    std::string runDir_;
    std::string kernel_;
    // The guest's RAM read from this QEMU's memory, learned at connect; null when that failed.
    // Shared with a running sampler; released at close.
    std::shared_ptr<QemuGuestRam> guestRam_;
    std::string guestRamError_; // why guestRam_ is null
    uint32_t version_ = 0;
    bool instructionTrace_ = false; // QEMU was started with -icount for the trace
    bool traceLogging_ = false;
    unsigned traceLogNumber_ = 0; // exec-<n>.log in the run folder is the log QEMU writes now
    bool exitReported_ = false;
    std::string startupStderr_; // guarded by consoleMutex_
    int stderrLines_ = 0;
};

} // namespace vorta
