#include "platform/probe/src/backends/qemu.h"

#include "platform/probe/src/core/exec_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorta {

namespace {

constexpr int kSocketTimeoutMs = 5000;
constexpr const char *kReadPipelineSocket = "sample.sock";

const char *const kAllowedBinaries[] = {"qemu-system-arm", "qemu-system-riscv32", "qemu-system-riscv64"};

std::string baseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool qemuNameIsSafe(const std::string &name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '-')))
            return false;
    }
    return true;
}

bool qemuBinaryIsAllowed(const std::string &binary)
{
    if (binary.find('/') != std::string::npos && binary[0] != '/')
        return false;
    std::string name = baseName(binary);
    for (const char *allowed : kAllowedBinaries)
        if (name == allowed)
            return true;
    return false;
}

std::vector<std::string> qemuArguments(const BackendOpenParams &params, const std::string &kernel)
{
    std::vector<std::string> args = {"-M", params.qemuMachine};
    if (!params.qemuCpu.empty()) {
        args.push_back("-cpu");
        args.push_back(params.qemuCpu);
    }
    // Halted at the first instruction; no window, no monitor on stdio, the UART on stdout; the
    // gdbstub and QMP on Unix sockets only this user can reach.
    const char *fixed[] = {"-S",        "-display", "none",      "-monitor", "none",
                           "-serial",   "stdio",    "-parallel", "none",     "-semihosting-config",
                           "enable=off"};
    args.insert(args.end(), std::begin(fixed), std::end(fixed));
    if (baseName(params.qemuBinary) != "qemu-system-arm") {
        args.push_back("-bios");
        args.push_back("none");
    }
    auto listening = [](int fd, const char *id) {
        return "socket,id=" + std::string(id) + ",fd=" + std::to_string(fd) + ",server=on,wait=off";
    };
    args.insert(args.end(), {"-chardev", listening(kQemuGdbFd, "gdb"), "-gdb", "chardev:gdb"});
    args.insert(args.end(), {"-chardev", listening(kQemuQmpFd, "qmp"), "-mon", "chardev=qmp,mode=control"});
    // A second monitor for the background reads of the sampler, which keeps several in flight.
    args.insert(args.end(), {"-chardev", listening(kQemuSamplerQmpFd, "sampler"), "-mon",
                             "chardev=sampler,mode=control"});
    if (params.qemuInstructionTrace) {
        // Virtual time advances one nanosecond per instruction and never with the host's clock:
        // the same program runs the same instructions with the same interrupts every time.
        args.push_back("-icount");
        args.push_back("shift=0,align=off,sleep=off");
    }
    if (!kernel.empty()) {
        args.push_back("-kernel");
        args.push_back(kernel);
    }
    return args;
}

std::vector<std::string> qemuTraceStartCommands(const std::string &logPath)
{
    return {"logfile " + logPath, "singlestep on", "log exec,nochain"};
}

std::vector<std::string> qemuTraceStopCommands()
{
    // Full speed again: one instruction per translation block only serves the log.
    return {"log none", "singlestep off"};
}

std::string qemuTraceLogPath(const std::string &runDir, unsigned number)
{
    return runDir + "/exec-" + std::to_string(number) + ".log";
}

namespace {

// After a refused or dropped connection QEMU is on its way out: how long its exit status and last
// words are waited for.
constexpr int kExitAfterRefusalMs = 2000;

// A socket listening at `path` (in the private run folder); -1 with the reason in *error.
int listenUnix(const std::string &path, std::string *error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        if (error)
            *error = "socket path too long: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        int err = errno;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = "cannot listen on " + path + ": " + std::strerror(err);
        return -1;
    }
    return fd;
}

// The monitor takes the rest of the line as the file name: only plain path characters go there.
bool monitorPathIsSafe(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return false;
    for (char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '.' || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

// Parses a finished log file into *pcs and removes it; the PCs added, or a negative error.
int parseTraceLog(const std::string &path, std::vector<uint32_t> *pcs)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return kErrTransport;
    const size_t before = pcs->size();
    ExecLogParser parser;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        parser.feed(buffer.data(), size_t(n), pcs);
    }
    parser.finish(pcs);
    ::close(fd);
    ::unlink(path.c_str());
    return int(std::min<size_t>(pcs->size() - before, size_t(INT32_MAX)));
}

} // namespace

int QemuBackend::traceStart(std::string *error)
{
    auto fail = [error](const std::string &text, int rc) {
        if (error)
            *error = text;
        return rc;
    };
    if (!instructionTrace_)
        return fail(
            "instruction trace is off for QEMU: run the probe command \"QemuInstructionTrace = 1\" "
            "before connecting (Exec.Command in the project's BeforeTargetConnect), then connect again",
            kErrNotSupported);
    int rc = ready(false);
    if (rc < 0)
        return rc;
    if (traceLogging_)
        return kBackendOk;
    const std::string log = qemuTraceLogPath(runDir_, ++traceLogNumber_);
    if (!monitorPathIsSafe(log))
        return fail("the run folder's path is not a plain path: " + runDir_, kErrBadArgument);
    for (const std::string &command : qemuTraceStartCommands(log)) {
        std::string answer;
        rc = qmp_.humanCommand(command, &answer);
        if (rc < 0)
            return fail("QEMU monitor: " + command + " failed", qmp_.isLost() ? kErrLost : rc);
        // These commands answer nothing when they work.
        if (answer.find_first_not_of("\r\n ") != std::string::npos)
            return fail("QEMU monitor: " + command + ": " + answer, kErrTarget);
    }
    traceLogging_ = true;
    return kBackendOk;
}

int QemuBackend::traceStop()
{
    if (!traceLogging_)
        return kBackendOk;
    traceLogging_ = false;
    int result = kBackendOk;
    for (const std::string &command : qemuTraceStopCommands()) {
        int rc = qmp_.humanCommand(command, nullptr);
        if (rc < 0 && result == kBackendOk)
            result = qmp_.isLost() ? kErrLost : rc;
    }
    // What was logged since the last collection is not wanted any more.
    ::unlink(qemuTraceLogPath(runDir_, traceLogNumber_).c_str());
    return result;
}

int QemuBackend::traceCollect(std::vector<uint32_t> *pcs)
{
    if (!traceLogging_)
        return kErrNotSupported;
    if (!pcs)
        return kErrBadArgument;
    // QEMU closes (and so flushes) the log it wrote when it opens the next one.
    const std::string finished = qemuTraceLogPath(runDir_, traceLogNumber_);
    const std::string next = qemuTraceLogPath(runDir_, traceLogNumber_ + 1);
    std::string answer;
    int rc = qmp_.humanCommand("logfile " + next, &answer);
    if (rc < 0)
        return qmp_.isLost() ? kErrLost : rc;
    if (answer.find_first_not_of("\r\n ") != std::string::npos)
        return kErrTarget;
    ++traceLogNumber_;
    return parseTraceLog(finished, pcs);
}

QemuBackend::~QemuBackend()
{
    QemuBackend::close();
}

int QemuBackend::open(const BackendOpenParams &params, std::string *error)
{
    close();
    params_ = params;
    auto refuse = [error](const std::string &text) {
        if (error)
            *error = text;
        return kErrBadArgument;
    };
    if (!qemuBinaryIsAllowed(params.qemuBinary))
        return refuse("not a QEMU system emulator: \"" + params.qemuBinary + "\"");
    if (!qemuNameIsSafe(params.qemuMachine))
        return refuse("bad QEMU machine name \"" + params.qemuMachine + "\"");
    if (!params.qemuCpu.empty() && !qemuNameIsSafe(params.qemuCpu))
        return refuse("bad QEMU cpu name \"" + params.qemuCpu + "\"");
    if (!kernel_.empty() && (kernel_[0] != '/' || kernel_.find(',') != std::string::npos))
        return refuse("bad program image path");
    std::string program = findExecutable(params.qemuBinary);
    if (program.empty()) {
        if (error)
            *error = params.qemuBinary + " not found";
        return kErrNotSupported;
    }
    if (makePrivateRunDir("telvo-probe-", &runDir_, error) != 0)
        return kErrTransport;

    // The sockets listen before QEMU starts: connecting never waits for QEMU to create them, and a
    // request sent early is answered as soon as QEMU is up. Once QEMU has them, they are its alone,
    // so a QEMU that exits refuses or drops the connections at once.
    const char *socketNames[] = {"gdb.sock", "qmp.sock", kReadPipelineSocket};
    std::vector<int> listeners;
    for (const char *name : socketNames) {
        int fd = listenUnix(runDir_ + "/" + name, error);
        if (fd < 0)
            break;
        listeners.push_back(fd);
    }
    static_assert(kQemuGdbFd == 3 && kQemuQmpFd == 4 && kQemuSamplerQmpFd == 5, "passed in this order");
    if (listeners.size() != std::size(socketNames)) {
        for (int fd : listeners)
            ::close(fd);
        removeRunDir(runDir_);
        runDir_.clear();
        return kErrTransport;
    }
    std::vector<std::string> argv = qemuArguments(params, kernel_);
    argv.insert(argv.begin(), program);
    BackendLogFn logFn = params.log;
    {
        std::lock_guard<std::mutex> lock(consoleMutex_);
        startupStderr_.clear();
        stderrLines_ = 0;
    }
    int rc = process_.start(
        argv,
        [this, logFn](const std::string &line) {
            {
                std::lock_guard<std::mutex> lock(consoleMutex_);
                // The first lines say why QEMU refused to start; later ones are only logged.
                if (stderrLines_++ < 3)
                    startupStderr_ += (startupStderr_.empty() ? "" : " / ") + line;
            }
            if (logFn)
                logFn(LogLevel::Info, "qemu: " + line);
        },
        error, listeners);
    for (int fd : listeners)
        ::close(fd);
    if (rc != 0) {
        removeRunDir(runDir_);
        runDir_.clear();
        return kErrTransport;
    }
    exitReported_ = false;
    client_.setLogHandler(params.log);
    client_.setOutputHandler([this](const std::string &text) { appendConsole(text); });
    // QEMU refuses m packets above 0x800 bytes whatever PacketSize says.
    client_.setMaxReadChunk(0x800);
    // Refused only when QEMU is gone already: short attempts, so that is noticed at once.
    int64_t deadline = monotonicMs() + kSocketTimeoutMs;
    do {
        rc = client_.transport().connectUnix(runDir_ + "/gdb.sock", 100, error);
    } while (rc == kTransportTimeout && !process_.hasExited() && monotonicMs() < deadline);
    std::string qmpError;
    if (rc == kTransportOk && qmp_.connect(runDir_ + "/qmp.sock", kSocketTimeoutMs, &qmpError) < 0) {
        if (error)
            *error = "QEMU monitor: " + qmpError;
        rc = kTransportFailed;
    }
    if (rc != kTransportOk) {
        std::string exitText;
        if (process_.waitForExit(kExitAfterRefusalMs) && process_.hasExited(&exitText) && error) {
            process_.stop(0); // joins the reader, so the last stderr line is in
            std::lock_guard<std::mutex> lock(consoleMutex_);
            *error =
                "QEMU " + exitText + " at start-up" + (startupStderr_.empty() ? "" : ": " + startupStderr_);
        }
        close();
        return rc == kTransportTimeout ? kErrTimeout : kErrTransport;
    }
    JsonValue version;
    if (qmp_.execute("query-version", "", &version) == kBackendOk)
        if (const JsonValue *q = version.get("qemu")) {
            auto part = [q](const char *key) {
                const JsonValue *v = q->get(key);
                return v ? uint32_t(v->number) : 0u;
            };
            version_ = part("major") * 10000 + part("minor") * 100 + part("micro");
        }
    instructionTrace_ = params.qemuInstructionTrace;
    traceLogging_ = false;
    traceLogNumber_ = 0;
    opened_ = true;
    return kBackendOk;
}

void QemuBackend::close()
{
    guestRam_.reset();
    guestRamError_.clear();
    if (opened_ || process_.pid() > 0) {
        // Ours: no detach needed; stop it by its own process id.
        qmp_.close();
        client_.reset();
        process_.stop(1000);
    }
    connected_ = false;
    opened_ = false;
    if (!runDir_.empty())
        removeRunDir(runDir_);
    runDir_.clear();
}

int QemuBackend::checkProcess()
{
    std::string exitText;
    if (opened_ && process_.hasExited(&exitText)) {
        if (!exitReported_) {
            exitReported_ = true;
            log(LogLevel::Error, "QEMU " + exitText);
        }
        return kErrLost;
    }
    return kBackendOk;
}

int QemuBackend::pollHalted()
{
    int rc = RspBackend::pollHalted();
    if (rc >= 0 && checkProcess() < 0)
        return kErrLost;
    return rc;
}

int QemuBackend::reset(ResetKind kind)
{
    int rc = ready(false);
    if (rc < 0)
        return rc;
    if (client_.isRunning() && (rc = client_.interrupt(1000)) < 0)
        return rc;
    // While stopped the VM stays stopped and reloads SP and PC from the vector table.
    rc = qmp_.systemReset();
    if (rc < 0)
        return qmp_.isLost() ? kErrLost : rc;
    client_.forgetStopReason();
    rc = checkResetVector();
    if (rc < 0)
        return rc;
    return kind == ResetKind::Run ? client_.resume(false, 1000) : kBackendOk;
}

int QemuBackend::readMemoryRunning(uint64_t address, uint32_t size, uint8_t *data)
{
    int rc = ready(false);
    if (rc < 0)
        return rc;
    if (!data && size)
        return kErrBadArgument;
    if (size == 0)
        return 0;
    // The monitor reads physical memory, where QEMU makes up zeros for what is not mapped.
    uint32_t n = mappedBytes(address, size);
    if (n == 0)
        return kErrTarget;
    rc = qmp_.readPhysical(address, n, data);
    if (rc < 0 && qmp_.isLost())
        return kErrLost;
    return rc;
}

std::unique_ptr<ReadPipeline> QemuBackend::openReadPipeline(std::string *error)
{
    if (ready(false) < 0 || runDir_.empty())
        return nullptr;
    auto pipeline = std::make_unique<QmpReadPipeline>();
    if (pipeline->open(runDir_ + "/" + kReadPipelineSocket, kSocketTimeoutMs, error) < 0)
        return nullptr;
    return pipeline;
}

int QemuBackend::afterHandshake(std::string *error)
{
    guestRam_.reset();
    guestRamError_.clear();
    // Checked here, under the caller's lock, so the process id is still our own unreaped child.
    if (checkProcess() < 0)
        return kErrLost;
    std::vector<std::pair<uint64_t, uint64_t>> ram;
    for (const QemuArea &area : qemuAreas_)
        if (area.kind == QemuAreaKind::Memory)
            ram.emplace_back(area.first, area.last);
    if (ram.empty()) {
        guestRamError_ = "QEMU listed no RAM";
    } else {
        guestRam_ = QemuGuestRam::open(
            process_.pid(), ram,
            [this](uint64_t guestAddress, uint64_t *hostAddress) {
                return qmp_.hostAddress(guestAddress, hostAddress);
            },
            &guestRamError_);
    }
    // Not fatal: the sampler then reads through the monitor.
    if (!guestRamError_.empty())
        log(guestRam_ ? LogLevel::Info : LogLevel::Warning, "sampling: " + guestRamError_);
    return kBackendOk;
}

std::shared_ptr<const DirectReader> QemuBackend::openDirectReader(std::string *error)
{
    if (ready(false) < 0 || checkProcess() < 0)
        return nullptr;
    if (!guestRam_ && error)
        *error = guestRamError_;
    return guestRam_;
}

size_t QemuBackend::readConsole(char *buffer, size_t size)
{
    std::string text = process_.takeOutput();
    if (!text.empty())
        appendConsole(text);
    return RspBackend::readConsole(buffer, size);
}

BackendCaps QemuBackend::caps() const
{
    BackendCaps c = RspBackend::caps();
    c.backgroundRead = BackgroundAccess::True; // QMP reads guest memory while the guest runs
    c.backgroundWrite = BackgroundAccess::StopMode;
    c.reset = true;
    return c;
}

std::string QemuBackend::firmwareText() const
{
    char text[64];
    std::snprintf(text, sizeof text, "QEMU %u.%u.%u gdbstub", version_ / 10000, version_ / 100 % 100,
                  version_ % 100);
    return text;
}

std::unique_ptr<Backend> createQemuBackend()
{
    return std::make_unique<QemuBackend>();
}

} // namespace vorta
