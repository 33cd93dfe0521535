// The QEMU backend against a real QEMU 7.2: each test starts its own instance (halted, sockets in a
// private run folder) and stops it by process id. Symbol addresses come from nm, instruction
// addresses from objdump. Tests skip when QEMU, the cross binutils or the target programs are absent.
#include "common/ChildProcess.h"
#include "common/GdbRemote.h"
#include "common/RequiredTools.h"
#include "loopback_port.h"
#include "platform/probe/src/backends/qemu.h"
#include "platform/probe/src/util/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vorta;

namespace {

std::string targetsDir()
{
#ifdef TELVO_TARGETS_DIR
    return TELVO_TARGETS_DIR;
#else
    return {};
#endif
}

bool fileExists(const std::string &path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0;
}

// Runs a fixed tool with a fixed argument list and returns its stdout (test oracle only).
std::string runTool(const std::string &tool, const std::vector<std::string> &args)
{
    std::string program = findExecutable(tool);
    if (program.empty())
        return {};
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        ::close(out[0]);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

std::map<std::string, uint64_t> symbols(const std::string &nm, const std::string &elf)
{
    std::map<std::string, uint64_t> table;
    std::string text = runTool(nm, {elf});
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        char name[256] = {0}, type = 0;
        unsigned long long address = 0;
        if (std::sscanf(text.substr(pos, end - pos).c_str(), "%llx %c %255s", &address, &type, name) == 3)
            table[name] = address;
        pos = end + 1;
    }
    return table;
}

// Instruction addresses objdump lists between two addresses.
std::vector<uint64_t> instructionAddresses(const std::string &objdump, const std::string &elf, uint64_t from,
                                           uint64_t to)
{
    char start[48], stop[48];
    std::snprintf(start, sizeof start, "--start-address=0x%llx", static_cast<unsigned long long>(from));
    std::snprintf(stop, sizeof stop, "--stop-address=0x%llx", static_cast<unsigned long long>(to));
    std::string text = runTool(objdump, {"-d", start, stop, elf});
    std::vector<uint64_t> addresses;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        unsigned long long address = 0;
        char colon = 0;
        if (std::sscanf(line.c_str(), " %llx%c", &address, &colon) == 2 && colon == ':' &&
            line.find('\t') != std::string::npos && line.find(".word") == std::string::npos)
            addresses.push_back(address);
    }
    return addresses;
}

struct LoadSegment
{
    uint64_t address; // physical (load) address
    std::vector<uint8_t> bytes;
};

// PT_LOAD segments of a little-endian ELF32 file, at their load addresses.
std::vector<LoadSegment> loadSegments(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<LoadSegment> segments;
    auto u16 = [&f](size_t o) { return uint32_t(f[o] | f[o + 1] << 8); };
    auto u32 = [&f](size_t o) {
        return uint32_t(f[o] | f[o + 1] << 8 | f[o + 2] << 16 | uint32_t(f[o + 3]) << 24);
    };
    if (f.size() < 52 || f[4] != 1 || f[5] != 1)
        return segments;
    uint32_t phoff = u32(28), phentsize = u16(42), phnum = u16(44);
    for (uint32_t i = 0; i < phnum; ++i) {
        size_t h = phoff + size_t(i) * phentsize;
        if (h + 32 > f.size() || u32(h) != 1 /* PT_LOAD */)
            continue;
        uint32_t offset = u32(h + 4), paddr = u32(h + 12), filesz = u32(h + 16);
        if (filesz == 0 || offset + filesz > f.size())
            continue;
        segments.push_back({paddr, std::vector<uint8_t>(f.begin() + offset, f.begin() + offset + filesz)});
    }
    return segments;
}

struct Board
{
    const char *binary;
    const char *machine;
    const char *elf;
    const char *nm;
    const char *objdump;
    TargetArch arch;
};

const Board kCm3 = {"qemu-system-arm",       "mps2-an385",    "cm3_demo.elf", "arm-none-eabi-nm",
                    "arm-none-eabi-objdump", TargetArch::ArmM};
const Board kRv32 = {
    "qemu-system-riscv32",         "sifive_e",         "rv32_demo.elf", "riscv64-unknown-elf-nm",
    "riscv64-unknown-elf-objdump", TargetArch::RiscV32};

class QemuBackendTest : public ::testing::Test
{
protected:
    std::unique_ptr<QemuBackend> qemu;
    std::map<std::string, uint64_t> sym;
    std::string elf;
    std::vector<std::string> logLines;
    std::mutex logMutex;
    bool instructionTrace = false; // start QEMU for the execution-log trace

    // Starts QEMU for the board, with the program loaded by QEMU itself unless loadKernel is false.
    // Returns false, with a failure, when something the test needs is missing: the build makes the
    // program and scripts/setup installs the tools.
    bool start(const Board &board, bool loadKernel)
    {
        elf = targetsDir() + "/" + board.elf;
        if (targetsDir().empty() || !fileExists(elf)) {
            ADD_FAILURE() << "target program " << elf << " not built";
            return false;
        }
        for (const char *tool : {board.binary, board.nm}) {
            if (findExecutable(tool).empty()) {
                ADD_FAILURE() << telvo_test::missingToolMessage(tool);
                return false;
            }
        }
        sym = symbols(board.nm, elf);
        qemu = std::make_unique<QemuBackend>();
        if (loadKernel)
            qemu->setKernel(elf);
        BackendOpenParams params;
        params.qemuBinary = board.binary;
        params.qemuMachine = board.machine;
        params.arch = board.arch;
        params.qemuInstructionTrace = instructionTrace;
        params.log = [this](LogLevel, const std::string &line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.push_back(line);
        };
        std::string error;
        int rc = qemu->open(params, &error);
        EXPECT_EQ(rc, 0) << error;
        if (rc == 0) {
            rc = qemu->connect(&error);
            EXPECT_EQ(rc, 0) << error;
        }
        return rc == 0;
    }

    void TearDown() override
    {
        if (qemu)
            qemu->close();
    }

    // Polls like the device thread does; 1 when halted within timeoutMs.
    int waitHalted(int timeoutMs)
    {
        int64_t deadline = monotonicMs() + timeoutMs;
        for (;;) {
            int rc = qemu->pollHalted();
            if (rc != 0 || monotonicMs() > deadline)
                return rc;
            usleep(5000);
        }
    }

    uint64_t reg(const char *name)
    {
        uint64_t value = ~0ull;
        EXPECT_EQ(qemu->readRegister(qemu->registerIndexByName(name), &value), 0) << name;
        return value;
    }

    uint32_t word(uint64_t address)
    {
        uint8_t b[4] = {};
        EXPECT_EQ(qemu->readMemory(address, 4, b, 4), 4);
        return uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    }

    // Runs to the breakpoint at function (Thumb bit cleared) and returns the PC.
    uint64_t runToBreakpoint(uint64_t address, uint32_t kind)
    {
        EXPECT_EQ(qemu->insertBreakpoint(BreakKind::Software, address, kind), 0);
        EXPECT_EQ(qemu->go(), 0);
        EXPECT_EQ(waitHalted(5000), 1);
        return reg("pc");
    }
};

#define START_QEMU(board, kernel)                                                                            \
    do {                                                                                                     \
        if (!start(board, kernel))                                                                           \
            return;                                                                                          \
    } while (0)

} // namespace

TEST(QemuLaunch, NamesAndArgumentsAreChecked)
{
    for (const char *good : {"mps2-an385", "sifive_e", "cortex-m3", "virt", "rv32.x"})
        EXPECT_TRUE(qemuNameIsSafe(good)) << good;
    for (const char *bad : {"", "-M", "mps2,x=1", "a b", "A", "virt;rm", "x/y", "a\n", ".x"})
        EXPECT_FALSE(qemuNameIsSafe(bad)) << bad;
    EXPECT_TRUE(qemuBinaryIsAllowed("qemu-system-arm"));
    EXPECT_TRUE(qemuBinaryIsAllowed("/opt/q/bin/qemu-system-riscv32"));
    EXPECT_FALSE(qemuBinaryIsAllowed("bin/qemu-system-arm"));
    EXPECT_FALSE(qemuBinaryIsAllowed("/bin/sh"));
    EXPECT_FALSE(qemuBinaryIsAllowed("qemu-system-x86_64"));

    BackendOpenParams p;
    p.qemuBinary = "qemu-system-arm";
    p.qemuMachine = "mps2-an385";
    std::vector<std::string> args = qemuArguments(p, "");
    auto has = [&args](const std::string &a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    EXPECT_TRUE(has("-S"));
    // The sockets are ours, passed as descriptors 3 to 5.
    EXPECT_TRUE(has("socket,id=gdb,fd=3,server=on,wait=off"));
    EXPECT_TRUE(has("socket,id=qmp,fd=4,server=on,wait=off"));
    EXPECT_TRUE(has("socket,id=sampler,fd=5,server=on,wait=off"));
    for (const std::string &a : args)
        EXPECT_EQ(a.find("tcp"), std::string::npos) << "no listening TCP port: " << a;

    QemuBackend backend;
    std::string error;
    if (!findExecutable("qemu-system-arm").empty()) {
        // A machine QEMU does not know: it exits at once and the reason reaches the caller quickly.
        p.qemuMachine = "no-such-board";
        EXPECT_LT(backend.open(p, &error), 0);
        EXPECT_NE(error.find("unsupported machine type"), std::string::npos) << error;
    }
    p.qemuMachine = "mps2-an385,memory-backend=x";
    EXPECT_EQ(backend.open(p, &error), kErrBadArgument);
    p.qemuMachine = "mps2-an385";
    p.qemuBinary = "/bin/sh";
    EXPECT_EQ(backend.open(p, &error), kErrBadArgument);
}

TEST(QemuLaunch, ChildProcessOutputExitAndCleanup)
{
    ChildProcess missing;
    std::string error;
    EXPECT_LT(missing.start({"/nonexistent/qemu-system-arm"}, nullptr, &error), 0);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_LT(missing.start({"relative/path"}, nullptr, &error), 0);

    std::string echo = findExecutable("echo");
    if (echo.empty())
        GTEST_FAIL() << "no echo";
    ChildProcess child;
    ASSERT_EQ(child.start({echo, "hello", "world"}, nullptr, &error), 0) << error;
    std::string exitText;
    for (int i = 0; i < 200 && !child.hasExited(&exitText); ++i)
        usleep(5000);
    EXPECT_EQ(exitText, "exited with status 0");
    child.stop(100); // joins the reader: all output is in
    EXPECT_EQ(child.takeOutput(), "hello world\n");

    // A child started from a thread that ends goes with it: no emulator outlives its session.
    std::string sleep = findExecutable("sleep");
    if (sleep.empty())
        return;
    ChildProcess orphan;
    std::thread starter([&] { ASSERT_EQ(orphan.start({sleep, "30"}, nullptr, &error), 0); });
    starter.join();
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i, usleep(5000))
        gone = orphan.hasExited(&exitText);
    EXPECT_TRUE(gone);
    EXPECT_EQ(exitText, "killed by signal 9");
}

// The listening sockets reach QEMU as descriptors 3, 4 and 5, in the order given, wherever they sat
// in the parent; the parent's copies stay its own.
TEST(QemuLaunch, ChildProcessGetsPassedDescriptorsInOrder)
{
    std::string sh = findExecutable("sh");
    ASSERT_FALSE(sh.empty());
    int first[2], second[2];
    ASSERT_EQ(pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(second, O_CLOEXEC), 0);
    ChildProcess child;
    std::string error;
    ASSERT_EQ(
        child.start({sh, "-c", "echo to-3 >&3 && echo to-4 >&4"}, nullptr, &error, {second[1], first[1]}), 0)
        << error;
    ::close(first[1]);
    ::close(second[1]);
    auto readAll = [](int fd) {
        std::string text;
        char buffer[64];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        ::close(fd);
        return text;
    };
    EXPECT_EQ(readAll(second[0]), "to-3\n");
    EXPECT_EQ(readAll(first[0]), "to-4\n");
    std::string exitText;
    EXPECT_TRUE(child.waitForExit(60000));
    EXPECT_TRUE(child.hasExited(&exitText));
    EXPECT_EQ(exitText, "exited with status 0");
}

TEST_F(QemuBackendTest, RegisterTableComesFromTheTargetDescription)
{
    START_QEMU(kCm3, true);
    EXPECT_EQ(qemu->arch(), TargetArch::ArmM);
    EXPECT_EQ(qemu->registerIndexCount(), 96);
    EXPECT_EQ(qemu->registerIndexByName("xpsr"), 16);
    EXPECT_EQ(reg("pc"), sym["Reset_Handler"] & ~1ull);
    uint64_t xpsr = reg("xpsr");
    EXPECT_NE(xpsr & (1u << 24), 0u) << "Thumb bit";
    uint64_t msp = 0;
    EXPECT_EQ(qemu->readRegister(17, &msp), kErrNotSupported) << "QEMU 7.2 offers no MSP";
    EXPECT_EQ(qemu->writeRegister(0, 0x12345678), 0);
    EXPECT_EQ(reg("r0"), 0x12345678u);
    EXPECT_EQ(qemu->firmwareText().rfind("QEMU ", 0), 0u);
    EXPECT_GE(qemu->backendVersion(), 70000u);
}

TEST_F(QemuBackendTest, DownloadReadBackAndResetToTheVectorTable)
{
    START_QEMU(kCm3, false);
    std::vector<LoadSegment> segments = loadSegments(elf);
    ASSERT_FALSE(segments.empty());
    for (const LoadSegment &s : segments)
        ASSERT_EQ(qemu->writeMemory(s.address, uint32_t(s.bytes.size()), s.bytes.data(), 0),
                  int(s.bytes.size()));
    for (const LoadSegment &s : segments) {
        std::vector<uint8_t> back(s.bytes.size());
        ASSERT_EQ(qemu->readMemory(s.address, uint32_t(back.size()), back.data(), 0), int(back.size()));
        EXPECT_EQ(back, s.bytes);
    }
    // The objcopy image is the oracle for what lies at 0x0.
    std::ifstream bin(targetsDir() + "/cm3_demo.bin", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    if (!image.empty()) {
        std::vector<uint8_t> back(image.size());
        ASSERT_EQ(qemu->readMemory(0, uint32_t(back.size()), back.data(), 0), int(back.size()));
        EXPECT_EQ(back, image);
    }
    ASSERT_EQ(qemu->reset(ResetKind::Halt), 0);
    EXPECT_EQ(qemu->pollHalted(), 1);
    EXPECT_EQ(reg("pc"), word(4) & ~1u) << "reset handler from vector entry 1";
    EXPECT_EQ(reg("sp"), word(0)) << "stack pointer from vector entry 0";
    EXPECT_EQ(reg("pc"), sym["Reset_Handler"] & ~1ull);
    // The downloaded program runs: the counter moves.
    // On a loaded machine QEMU may not reach the loop within one slice: run in slices, up to 5 s in all.
    uint64_t counter = sym["g_counter"];
    uint32_t counted = 0;
    for (int slice = 0; slice < 50 && counted == 0; ++slice) {
        ASSERT_EQ(qemu->go(), 0);
        usleep(100000);
        ASSERT_EQ(qemu->halt(1000, nullptr), 0);
        counted = word(counter);
    }
    EXPECT_GT(counted, 0u);
}

// QEMU stops answering for fifteen of the client's time limits (its process stopped by SIGSTOP):
// reads during the stall fail, every read returns the program's own bytes at its address (the ELF
// file's load segment, as QEMU loaded it), and the breakpoint set before the stall still stops the
// program afterwards (QEMU drops every breakpoint on "?", so finding our place must not use it).
TEST_F(QemuBackendTest, AStalledServerNeverAnswersAReadWithAnotherReadsBytes)
{
    START_QEMU(kCm3, true);
    const std::vector<LoadSegment> segments = loadSegments(elf);
    auto code =
        std::find_if(segments.begin(), segments.end(), [](const LoadSegment &s) { return s.address == 0; });
    ASSERT_NE(code, segments.end());
    ASSERT_GE(code->bytes.size(), 0x400u);
    const uint64_t bump = sym["bump"] & ~1ull;
    ASSERT_EQ(qemu->insertBreakpoint(BreakKind::Software, bump, 2), 0);
    RspClient &client = qemu->client();
    constexpr int kLimitMs = 200;
    client.setCommandTimeout(kLimitMs);
    ASSERT_EQ(kill(qemu->pid(), SIGSTOP), 0);
    const int64_t resumeAt = monotonicMs() + 15 * kLimitMs;
    bool resumed = false;
    int inStepAfter = 0, timedOut = 0;
    const int64_t hangBound = monotonicMs() + 60000;
    for (uint32_t i = 0; inStepAfter < 20 && monotonicMs() < hangBound; ++i) {
        if (!resumed && monotonicMs() >= resumeAt) {
            ASSERT_EQ(kill(qemu->pid(), SIGCONT), 0);
            resumed = true;
        }
        const uint32_t offset = (i * 36) % uint32_t(code->bytes.size() - 4) & ~3u;
        uint8_t data[4] = {};
        int rc = client.readMemory(offset, 4, data);
        if (rc == kErrTimeout) {
            ++timedOut;
            inStepAfter = 0;
            continue;
        }
        ASSERT_EQ(rc, 4) << "read " << i;
        ASSERT_EQ(0, std::memcmp(data, code->bytes.data() + offset, 4))
            << "read " << i << " at 0x" << std::hex << offset << " got another address's bytes";
        if (resumed)
            ++inStepAfter;
    }
    if (!resumed)
        kill(qemu->pid(), SIGCONT);
    EXPECT_GT(timedOut, 0) << "reads during the stall time out";
    EXPECT_EQ(inStepAfter, 20) << "the client never got back in step";
    client.setCommandTimeout(2000);
    ASSERT_EQ(qemu->go(), 0);
    EXPECT_EQ(waitHalted(10000), 1) << "the breakpoint set before the stall is gone";
    EXPECT_EQ(reg("pc"), bump);
}

TEST_F(QemuBackendTest, BreakpointIsHitAndContinuingMovesOn)
{
    START_QEMU(kCm3, true);
    uint64_t bump = sym["bump"] & ~1ull, counter = sym["g_counter"];
    ASSERT_EQ(runToBreakpoint(bump, 2), bump);
    uint32_t first = word(counter);
    StopInfo stop = qemu->lastStop();
    EXPECT_EQ(stop.signal, 5);
    EXPECT_FALSE(stop.watchHit);
    // Continuing from the breakpoint address must execute one pass and stop there again.
    ASSERT_EQ(qemu->go(), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(reg("pc"), bump);
    EXPECT_EQ(word(counter), first + 1);
    ASSERT_EQ(qemu->removeBreakpoint(BreakKind::Software, bump, 2), 0);
    ASSERT_EQ(qemu->go(), 0);
    EXPECT_EQ(waitHalted(100), 0) << "runs freely once the breakpoint is gone";
    StopInfo interrupted;
    ASSERT_EQ(qemu->halt(1000, &interrupted), 0);
    EXPECT_EQ(interrupted.signal, 2);
    EXPECT_EQ(qemu->pollHalted(), 1);
}

TEST_F(QemuBackendTest, StepsFollowObjdumpAddresses)
{
    START_QEMU(kCm3, true);
    uint64_t bump = sym["bump"] & ~1ull;
    ASSERT_TOOL_INSTALLED(kCm3.objdump);
    std::vector<uint64_t> expected = instructionAddresses(kCm3.objdump, elf, bump, sym["accumulate"] & ~1ull);
    ASSERT_GE(expected.size(), 4u) << "objdump gave no listing";
    ASSERT_EQ(runToBreakpoint(bump, 2), bump);
    // bump is straight-line code up to its "bx lr": every step lands on the next listed instruction.
    for (size_t i = 1; i < expected.size(); ++i) {
        ASSERT_EQ(qemu->step(2000), 0);
        EXPECT_EQ(reg("pc"), expected[i]) << "step " << i;
    }
    ASSERT_EQ(qemu->step(2000), 0);
    uint64_t pc = reg("pc");
    EXPECT_TRUE(pc < bump || pc >= expected.back() + 2) << "returned from bump";
}

TEST_F(QemuBackendTest, WriteWatchpointHaltsOnTheStoreAndResumingMovesOn)
{
    START_QEMU(kCm3, true);
    uint64_t counter = sym["g_counter"];
    uint64_t bump = sym["bump"] & ~1ull;
    ASSERT_EQ(qemu->insertWatchpoint(WatchKind::Write, counter, 4), 0);
    ASSERT_EQ(qemu->go(), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    StopInfo stop = qemu->lastStop();
    ASSERT_TRUE(stop.watchHit);
    EXPECT_EQ(stop.watchAddress, counter);
    uint64_t pc = reg("pc");
    uint32_t before = word(counter);
    // The startup code clears .bss first; later hits are the store in bump.
    for (int hit = 0; hit < 8 && !(pc >= bump && pc < bump + 0x16); ++hit) {
        ASSERT_EQ(qemu->go(), 0);
        ASSERT_EQ(waitHalted(5000), 1);
        ASSERT_TRUE(qemu->lastStop().watchHit);
        pc = reg("pc");
    }
    ASSERT_TRUE(pc >= bump && pc < bump + 0x16) << std::hex << pc;
    before = word(counter);
    ASSERT_EQ(qemu->go(), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_TRUE(qemu->lastStop().watchHit);
    EXPECT_EQ(word(counter), before + 1) << "one store went through between the two hits";
}

TEST_F(QemuBackendTest, CounterReadThroughQmpWhileRunningIncreases)
{
    START_QEMU(kCm3, true);
    EXPECT_EQ(qemu->caps().backgroundRead, BackgroundAccess::True);
    uint64_t counter = sym["g_counter"];
    ASSERT_EQ(qemu->go(), 0);
    auto readCounter = [&](uint32_t *value) {
        uint8_t b[4] = {};
        int rc = qemu->readMemoryRunning(counter, 4, b);
        *value = uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
        return rc;
    };
    // The two channels are not ordered: wait until the guest is seen running at all.
    uint32_t last = 0;
    for (int i = 0; i < 200 && last == 0; ++i) {
        ASSERT_EQ(readCounter(&last), 4);
        usleep(10000);
    }
    ASSERT_GT(last, 0u);
    // A busy machine may not schedule the guest between two reads: it must never go back, and move
    // on over the whole run.
    uint32_t first = last;
    for (int i = 0; i < 5; ++i) {
        usleep(20000);
        uint32_t value = 0;
        ASSERT_EQ(readCounter(&value), 4);
        EXPECT_GE(value, last) << "read " << i;
        last = value;
        EXPECT_EQ(qemu->pollHalted(), 0) << "the target keeps running";
    }
    for (int i = 0; i < 100 && last == first; ++i) {
        usleep(10000);
        ASSERT_EQ(readCounter(&last), 4);
    }
    EXPECT_GT(last, first);
    uint8_t b[4];
    EXPECT_EQ(qemu->readMemory(counter, 4, b, 0), kErrRunning) << "the gdbstub path needs a halted target";
    EXPECT_LT(qemu->readMemoryRunning(0xF0000000, 4, b), 0) << "unmapped";
    // The UART banner came out on QEMU's stdout.
    std::string console;
    char text[256];
    for (int i = 0; i < 50 && console.find("hello") == std::string::npos; ++i) {
        size_t n = qemu->readConsole(text, sizeof text);
        console.append(text, n);
        if (!n)
            usleep(10000);
    }
    EXPECT_NE(console.find("telvo-fw: hello from mps2-an385"), std::string::npos) << console;
}

TEST_F(QemuBackendTest, ResetReturnsToTheResetHandlerAndScsWritesAreRefused)
{
    START_QEMU(kCm3, true);
    ASSERT_EQ(qemu->go(), 0);
    usleep(50000);
    ASSERT_EQ(qemu->reset(ResetKind::Halt), 0);
    EXPECT_EQ(qemu->pollHalted(), 1);
    EXPECT_EQ(reg("pc"), sym["Reset_Handler"] & ~1ull);
    EXPECT_EQ(reg("sp"), word(0));
    uint8_t vtor[4] = {0, 1, 0, 0};
    EXPECT_EQ(qemu->writeMemory(0xE000ED08, 4, vtor, 4), kErrNotSupported)
        << "QEMU drops it; never report success";
}

TEST_F(QemuBackendTest, KilledQemuIsALostConnectionAndCloseCleansUp)
{
    START_QEMU(kCm3, true);
    std::string runDir = qemu->runDir();
    ASSERT_TRUE(fileExists(runDir + "/gdb.sock"));
    struct stat st
    {
    };
    ASSERT_EQ(stat(runDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(qemu->go(), 0);
    ASSERT_EQ(kill(qemu->pid(), SIGKILL), 0);
    int rc = 0;
    for (int i = 0; i < 200 && rc == 0; ++i) {
        rc = qemu->pollHalted();
        usleep(10000);
    }
    EXPECT_EQ(rc, kErrLost);
    EXPECT_EQ(qemu->pollHalted(), kErrLost) << "sticky";
    uint8_t b[4];
    EXPECT_EQ(qemu->readMemoryRunning(0x20000000, 4, b), kErrLost);
    qemu->close();
    EXPECT_FALSE(fileExists(runDir));
}

TEST_F(QemuBackendTest, RiscVDownloadIntoXipFlashBreakpointAndWatchpoint)
{
    START_QEMU(kRv32, false);
    EXPECT_EQ(qemu->arch(), TargetArch::RiscV32);
    EXPECT_EQ(qemu->registerIndexByName("pc"), 32);
    uint64_t resetPc = reg("pc"); // where the mask ROM starts the hart
    // Code goes into the XIP flash, a ROM region for QEMU: the backend must still get it there.
    for (const LoadSegment &s : loadSegments(elf)) {
        ASSERT_EQ(qemu->writeMemory(s.address, uint32_t(s.bytes.size()), s.bytes.data(), 0),
                  int(s.bytes.size()));
        std::vector<uint8_t> back(s.bytes.size());
        ASSERT_EQ(qemu->readMemory(s.address, uint32_t(back.size()), back.data(), 0), int(back.size()));
        EXPECT_EQ(back, s.bytes) << std::hex << s.address;
    }
    ASSERT_EQ(qemu->reset(ResetKind::Halt), 0);
    EXPECT_EQ(reg("pc"), resetPc) << "back in the mask ROM";
    EXPECT_LT(resetPc, 0x3000u);
    uint64_t bump = sym["bump"], counter = sym["g_counter"];
    ASSERT_EQ(runToBreakpoint(bump, 2), bump);
    uint32_t first = word(counter);
    ASSERT_EQ(qemu->go(), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(reg("pc"), bump);
    EXPECT_EQ(word(counter), first + 1);
    ASSERT_EQ(qemu->removeBreakpoint(BreakKind::Software, bump, 2), 0);
    ASSERT_EQ(qemu->insertWatchpoint(WatchKind::Write, counter, 4), 0);
    ASSERT_EQ(qemu->go(), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_TRUE(qemu->lastStop().watchHit);
    uint32_t before = word(counter);
    ASSERT_EQ(qemu->go(), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(word(counter), before + 1);
    uint64_t mstatus = 0;
    EXPECT_EQ(qemu->readRegister(qemu->registerIndexByName("mstatus"), &mstatus), 0);
}

namespace {

// A loopback port nobody listens on right now (QEMU binds it a moment later).
// QEMU started by hand with a TCP gdbstub, the way a user runs a GDB server for the "IP" probe.
struct HandStartedQemu
{
    ChildProcess process;
    uint16_t port = 0;

    bool start(const std::string &elf, std::vector<std::string> extra = {})
    {
        std::string program = findExecutable("qemu-system-arm");
        if (program.empty())
            return false;
        int freePort = vorta_test::freeLoopbackPort();
        if (freePort <= 0)
            return false;
        port = uint16_t(freePort);
        std::vector<std::string> argv = {program,      "-M",
                                         "mps2-an385", "-S",
                                         "-display",   "none",
                                         "-monitor",   "none",
                                         "-serial",    "null",
                                         "-kernel",    elf,
                                         "-gdb",       "tcp:127.0.0.1:" + std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string error;
        return process.start(argv, nullptr, &error) == 0;
    }
    ~HandStartedQemu() { process.stop(1000); }
};

int connectRsp(RspBackend &backend, uint16_t port, std::string *error)
{
    BackendOpenParams params;
    params.host = "127.0.0.1";
    params.port = port;
    params.arch = TargetArch::ArmM;
    int rc = kErrTimeout;
    // QEMU needs a moment before its port accepts connections.
    for (int attempt = 0; attempt < 100 && rc < 0; ++attempt) {
        rc = backend.open(params, error);
        if (rc < 0)
            usleep(20000);
    }
    return rc < 0 ? rc : backend.connect(error);
}

} // namespace

TEST_F(QemuBackendTest, GdbServerByHostAndPortDetachesInsteadOfKilling)
{
    elf = targetsDir() + "/cm3_demo.elf";
    ASSERT_TRUE(!targetsDir().empty() && fileExists(elf)) << "target program " << elf << " not built";
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    sym = symbols("arm-none-eabi-nm", elf);
    HandStartedQemu server;
    ASSERT_TRUE(server.start(elf));
    uint64_t bump = sym["bump"] & ~1ull, counter = sym["g_counter"];
    {
        RspBackend backend;
        std::string error;
        ASSERT_EQ(connectRsp(backend, server.port, &error), 0) << error;
        EXPECT_EQ(backend.kind(), BackendKind::Generic);
        EXPECT_TRUE(backend.serverIsQemu());
        EXPECT_EQ(backend.caps().backgroundRead, BackgroundAccess::StopMode);
        uint8_t b[4];
        EXPECT_EQ(backend.readMemoryRunning(counter, 4, b), kErrNotSupported);
        ASSERT_EQ(backend.insertBreakpoint(BreakKind::Hardware, bump, 2), 0);
        ASSERT_EQ(backend.go(), 0);
        int rc = 0;
        for (int i = 0; i < 500 && rc == 0; ++i, usleep(5000))
            rc = backend.pollHalted();
        ASSERT_EQ(rc, 1);
        uint64_t pc = 0;
        ASSERT_EQ(backend.readRegister(15, &pc), 0);
        EXPECT_EQ(pc, bump);
        ASSERT_EQ(backend.reset(ResetKind::Halt), 0);
        ASSERT_EQ(backend.readRegister(15, &pc), 0);
        EXPECT_EQ(pc, sym["Reset_Handler"] & ~1ull);
        ASSERT_EQ(backend.removeBreakpoint(BreakKind::Hardware, bump, 2), 0);
        backend.close(); // "D;1": the target runs on, the server stays up
    }
    std::string exitText;
    EXPECT_FALSE(server.process.hasExited(&exitText)) << exitText;
    // The stub takes a new client after a detach, and the target ran meanwhile.
    usleep(200000);
    RspBackend again;
    std::string error;
    ASSERT_EQ(connectRsp(again, server.port, &error), 0) << error;
    StopInfo stop;
    ASSERT_EQ(again.halt(1000, &stop), 0);
    uint8_t b[4] = {};
    ASSERT_EQ(again.readMemory(counter, 4, b, 0), 4);
    EXPECT_GT(uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24), 0u);
    again.close();
}

TEST_F(QemuBackendTest, RegistersAndMemoryAtABreakpointMatchGdb)
{
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    START_QEMU(kCm3, true);
    uint64_t bump = sym["bump"] & ~1ull;
    ASSERT_EQ(runToBreakpoint(bump, 2), bump);

    // The oracle: gdb on a second QEMU, stopped at the same first hit.
    HandStartedQemu second;
    ASSERT_TRUE(second.start(elf));
    usleep(200000);
    char breakAt[32];
    std::snprintf(breakAt, sizeof breakAt, "break *0x%llx", static_cast<unsigned long long>(bump));
    std::vector<std::string> gdbArgs = {"-q", "-batch", "-nx", "-ex", "set confirm off"};
    for (const std::string &attach : telvo_test::GdbAttachCommands(second.port))
        gdbArgs.insert(gdbArgs.end(), {"-ex", attach});
    gdbArgs.insert(gdbArgs.end(), {"-ex", breakAt, "-ex", "continue", "-ex", "info registers", "-ex",
                                   "x/16xw 0x20000000", "-ex", "detach", elf});
    std::string text = runTool("gdb-multiarch", gdbArgs);
    std::map<std::string, uint64_t> gdbRegs;
    std::vector<uint32_t> gdbWords;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        char name[32] = {0};
        unsigned long long value = 0;
        if (std::sscanf(line.c_str(), "%31s 0x%llx", name, &value) == 2 && name[0] != '0')
            gdbRegs[name] = value;
        if (line.rfind("0x2000", 0) == 0) {
            size_t colon = line.find(':');
            for (size_t p = line.find("0x", colon); p != std::string::npos; p = line.find("0x", p + 2))
                gdbWords.push_back(uint32_t(std::strtoul(line.c_str() + p, nullptr, 16)));
        }
    }
    ASSERT_TRUE(gdbRegs.count("pc")) << text;
    ASSERT_EQ(gdbRegs["pc"], bump) << text;
    for (const char *name : {"r0", "r1", "r2", "r3", "r4", "r7", "r12", "sp", "lr", "pc", "xpsr"}) {
        ASSERT_TRUE(gdbRegs.count(name)) << name;
        EXPECT_EQ(reg(name), gdbRegs[name]) << name;
    }
    ASSERT_EQ(gdbWords.size(), 16u) << text;
    for (size_t i = 0; i < gdbWords.size(); ++i)
        EXPECT_EQ(word(0x20000000 + 4 * i), gdbWords[i]) << "word " << i;
}

// Direct reads of guest RAM from QEMU's own memory, on each board: they serve the RAM that holds the
// program's variables and nothing that is not RAM; what they read is what the program image and the
// firmware's source say lies there; they follow the counter while the target runs; and a reader kept
// past close() fails instead of reading anything.
class QemuDirectReads : public QemuBackendTest, public ::testing::WithParamInterface<const Board *>
{
};

INSTANTIATE_TEST_SUITE_P(EachBoard, QemuDirectReads, ::testing::Values(&kCm3, &kRv32),
                         [](const ::testing::TestParamInfo<const Board *> &info) {
                             return std::string(info.param->machine == std::string("sifive_e") ? "SifiveE"
                                                                                               : "Mps2An385");
                         });

TEST_P(QemuDirectReads, ServeTheRamAndFollowTheRunningProgram)
{
    const Board &board = *GetParam();
    START_QEMU(board, true);
    std::string why;
    std::shared_ptr<const DirectReader> ram = qemu->openDirectReader(&why);
    ASSERT_TRUE(ram) << why;
    const uint64_t counter = sym["g_counter"], magic = sym["g_magic"], main = sym["main"] & ~1ull;
    ASSERT_TRUE(counter && magic && main);
    EXPECT_TRUE(ram->covers(counter, 4));
    const bool arm = board.arch == TargetArch::ArmM;
    EXPECT_FALSE(ram->covers(arm ? 0x40004000 : 0x10013000, 4)) << "the UART's registers";
    EXPECT_FALSE(ram->covers(0xF0000000, 4)) << "nothing there";
    if (arm) {
        // The objcopy image is the oracle for what QEMU loaded at 0x0, which is RAM on this board.
        std::ifstream bin(targetsDir() + "/cm3_demo.bin", std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(image.empty());
        std::vector<uint8_t> back(image.size());
        ASSERT_EQ(ram->read(0, uint32_t(back.size()), back.data()), kBackendOk);
        EXPECT_EQ(back, image);
    } else {
        EXPECT_FALSE(ram->covers(0x20400000, 4)) << "the flash is ROM on this board: the monitor reads it";
    }

    // At main the start-up code has copied the initialised data: g_magic holds its initial value.
    ASSERT_EQ(runToBreakpoint(main, 2), main);
    uint32_t value = 0;
    ASSERT_EQ(ram->read(magic, 4, reinterpret_cast<uint8_t *>(&value)), kBackendOk);
    EXPECT_EQ(value, 0xC0FFEE01u);

    ASSERT_EQ(qemu->removeBreakpoint(BreakKind::Software, main, 2), 0);
    ASSERT_EQ(qemu->go(), 0);
    uint32_t first = 0, last = 0;
    ASSERT_EQ(ram->read(counter, 4, reinterpret_cast<uint8_t *>(&first)), kBackendOk);
    last = first;
    for (int i = 0; i < 300 && last == first; ++i) {
        usleep(10000);
        uint32_t now = 0;
        ASSERT_EQ(ram->read(counter, 4, reinterpret_cast<uint8_t *>(&now)), kBackendOk);
        EXPECT_GE(now, last) << "read " << i;
        last = now;
    }
    EXPECT_GT(last, first) << "the counter moves while the program runs";
    EXPECT_EQ(qemu->pollHalted(), 0) << "the target keeps running";

    qemu->close();
    EXPECT_NE(ram->read(counter, 4, reinterpret_cast<uint8_t *>(&value)), kBackendOk)
        << "QEMU is gone: nothing is read";
}

namespace {

const Board kCm3Trace = {"qemu-system-arm",       "mps2-an385",    "cm3_trace.elf", "arm-none-eabi-nm",
                         "arm-none-eabi-objdump", TargetArch::ArmM};

// The oracle: the first `count` PCs a second QEMU executes from reset with one instruction per
// translation block and the same instruction-counted time, converted by the fixture's own script.
std::vector<uint32_t> referenceTrace(const std::string &elf, uint64_t count)
{
    char folder[] = "/tmp/telvo-trace-oracle-XXXXXX";
    std::vector<uint32_t> pcs;
    if (!mkdtemp(folder))
        return pcs;
    const std::string log = std::string(folder) + "/exec.log";
    const telvo_test::ChildResult run =
        telvo_test::runChild({"python3", TELVO_SOURCE_DIR "/targets/trace/exec_log_pcs.py", "record", elf,
                              std::to_string(count), log},
                             120000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    unsigned long pc = 0;
    while (lines >> std::hex >> pc)
        pcs.push_back(uint32_t(pc));
    ::unlink(log.c_str());
    ::rmdir(folder);
    return pcs;
}

} // namespace

// Break at padded, step once, break at padded again: each collection holds exactly the instructions
// the reference QEMU ran in that stretch, oldest first.
TEST_F(QemuBackendTest, ExecutionLogTraceMatchesASecondQemusLog)
{
    ASSERT_TOOL_INSTALLED("python3");
    instructionTrace = true;
    START_QEMU(kCm3Trace, true);
    const uint64_t padded = sym["padded"] & ~1ull;
    ASSERT_NE(padded, 0u);
    const std::vector<uint32_t> reference = referenceTrace(elf, 40000);
    ASSERT_EQ(reference.size(), 40000u);
    std::vector<size_t> paddedAt;
    for (size_t i = 0; i < reference.size(); ++i)
        if (reference[i] == padded)
            paddedAt.push_back(i);
    ASSERT_GE(paddedAt.size(), 2u) << "the reference run reaches padded twice";

    std::string error;
    ASSERT_EQ(qemu->traceStart(&error), 0) << error;
    std::vector<uint32_t> pcs;
    ASSERT_EQ(runToBreakpoint(padded, 2), padded);
    ASSERT_GE(qemu->traceCollect(&pcs), 0);
    EXPECT_EQ(pcs, std::vector<uint32_t>(reference.begin(), reference.begin() + std::ptrdiff_t(paddedAt[0])));

    // A collection with nothing run in between brings nothing.
    pcs.clear();
    EXPECT_EQ(qemu->traceCollect(&pcs), 0);
    EXPECT_TRUE(pcs.empty());

    ASSERT_EQ(qemu->removeBreakpoint(BreakKind::Software, padded, 2), 0);
    ASSERT_EQ(qemu->step(5000), 0);
    ASSERT_EQ(qemu->traceCollect(&pcs), 1);
    EXPECT_EQ(pcs, std::vector<uint32_t>{uint32_t(padded)});

    // While QEMU stands still its instruction clock moves on to the next timer deadline, so after a
    // halt SysTick comes at another place than in a free run: the program's own path is compared,
    // without the handler's instructions.
    pcs.clear();
    ASSERT_EQ(runToBreakpoint(padded, 2), padded);
    ASSERT_GE(qemu->traceCollect(&pcs), 0);
    const uint64_t handler = sym["SysTick_Handler"] & ~1ull;
    uint64_t handlerEnd = ~0ull;
    for (const auto &[name, address] : sym)
        if (address > handler && address < handlerEnd)
            handlerEnd = address;
    auto withoutHandler = [handler, handlerEnd](std::vector<uint32_t> list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](uint32_t pc) { return pc >= handler && pc < handlerEnd; }),
                   list.end());
        return list;
    };
    EXPECT_EQ(withoutHandler(pcs),
              withoutHandler(std::vector<uint32_t>(reference.begin() + std::ptrdiff_t(paddedAt[0] + 1),
                                                   reference.begin() + std::ptrdiff_t(paddedAt[1]))));

    EXPECT_EQ(qemu->traceStop(), 0);
    EXPECT_LT(qemu->traceCollect(&pcs), 0) << "stopped: nothing more is collected";
}

// Without the opt-in the emulator keeps its own clock and offers no trace.
TEST_F(QemuBackendTest, ExecutionLogTraceNeedsTheOptIn)
{
    START_QEMU(kCm3Trace, true);
    std::string error;
    EXPECT_EQ(qemu->traceStart(&error), kErrNotSupported);
    EXPECT_NE(error.find("QemuInstructionTrace"), std::string::npos) << error;
    BackendOpenParams params;
    const std::vector<std::string> plain = qemuArguments(params, "");
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "-icount"), plain.end());
    params.qemuInstructionTrace = true;
    const std::vector<std::string> traced = qemuArguments(params, "");
    auto icount = std::find(traced.begin(), traced.end(), "-icount");
    ASSERT_NE(icount, traced.end());
    EXPECT_EQ(*(icount + 1), "shift=0,align=off,sleep=off");
}
