// The exported API against a real QEMU, driven the way the debugger drives it: select, open, device,
// connect, download, reset, breakpoint, run, halt, data event, close. Fails when QEMU or the target
// program is missing.
#include "common/ChildProcess.h"
#include "common/QemuChildren.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"
#include "core/log.h"
#include "core/session.h"
#include "loopback_port.h"
#include "telvoprobe_ext.h"
#include "vorta_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Just enough of ELF32 little-endian for a test: loadable segments and the symbol table.
struct ElfImage
{
    struct Segment
    {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };
    std::vector<Segment> segments;
    std::map<std::string, uint32_t> symbols;
    uint32_t entry = 0;
};

template <typename T> T readAt(const std::vector<uint8_t> &file, size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= file.size()) {
        memcpy(&value, &file[offset], sizeof(T));
    }
    return value;
}

bool loadElf(const std::string &path, ElfImage *image)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 52 || memcmp(file.data(),
                                   "\x7f"
                                   "ELF\x01\x01",
                                   6) != 0) {
        return false;
    }
    image->entry = readAt<uint32_t>(file, 24);
    uint32_t phoff = readAt<uint32_t>(file, 28);
    uint32_t shoff = readAt<uint32_t>(file, 32);
    uint16_t phnum = readAt<uint16_t>(file, 44);
    uint16_t shnum = readAt<uint16_t>(file, 48);
    for (uint16_t i = 0; i < phnum; ++i) {
        size_t ph = phoff + size_t(i) * 32;
        uint32_t type = readAt<uint32_t>(file, ph);
        uint32_t offset = readAt<uint32_t>(file, ph + 4);
        uint32_t paddr = readAt<uint32_t>(file, ph + 12);
        uint32_t filesz = readAt<uint32_t>(file, ph + 16);
        if (type != 1 || filesz == 0 || offset + filesz > file.size()) {
            continue;
        }
        image->segments.push_back(
            {paddr, std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + filesz)});
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        size_t sh = shoff + size_t(i) * 40;
        if (readAt<uint32_t>(file, sh + 4) != 2) { // SHT_SYMTAB
            continue;
        }
        uint32_t offset = readAt<uint32_t>(file, sh + 16);
        uint32_t size = readAt<uint32_t>(file, sh + 20);
        uint32_t link = readAt<uint32_t>(file, sh + 24);
        uint32_t strOffset = readAt<uint32_t>(file, shoff + size_t(link) * 40 + 16);
        for (uint32_t sym = offset; sym + 16 <= offset + size && sym + 16 <= file.size(); sym += 16) {
            uint32_t name = readAt<uint32_t>(file, sym);
            uint32_t value = readAt<uint32_t>(file, sym + 4);
            if (strOffset + name < file.size()) {
                image->symbols[reinterpret_cast<const char *>(&file[strOffset + name])] = value;
            }
        }
    }
    return !image->segments.empty();
}

// Polls IsHalted every 20 ms, as the debugger does, up to a time-out.
int waitHalted(int timeoutMs)
{
    auto deadline = telvo_test::ScaledDeadline(std::chrono::milliseconds(timeoutMs));
    for (;;) {
        int halted = RADAZIRU_IsHalted();
        if (halted != 0 || std::chrono::steady_clock::now() > deadline) {
            return halted;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

uint32_t readU32(uint32_t address)
{
    uint32_t value = 0;
    uint8_t status = 1;
    EXPECT_EQ(RADAZIRU_ReadMemU32(address, 1, &value, &status), 1) << std::hex << address;
    EXPECT_EQ(status, 0);
    return value;
}

uint32_t readPc(uint32_t index = 15)
{
    uint64_t value = 0;
    uint8_t err = 1;
    EXPECT_EQ(TELVOPROBE_ReadRegs(1, &index, &value, &err), 0);
    EXPECT_EQ(err, 0);
    return uint32_t(value);
}

// Instruction addresses of [start, stop) as objdump disassembles them: the oracle for stepping.
std::vector<uint32_t> objdumpAddresses(const std::string &tool, const std::string &elf, uint32_t start,
                                       uint32_t stop)
{
    char command[1024];
    snprintf(command, sizeof command, "%s -d --start-address=0x%x --stop-address=0x%x '%s' 2>/dev/null",
             tool.c_str(), start, stop, elf.c_str());
    std::vector<uint32_t> addresses;
    FILE *pipe = popen(command, "r");
    if (!pipe) {
        return addresses;
    }
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        unsigned address = 0;
        char colon = 0;
        if (sscanf(line, " %x%c", &address, &colon) == 2 && colon == ':' && line[0] == ' ') {
            addresses.push_back(address);
        }
    }
    pclose(pipe);
    return addresses;
}

} // namespace

namespace {

// Device registers and unmapped addresses of MPS2-AN385: UART0's baud divider keeps what it is
// given; 0x10000000 is a hole QEMU fills with a dummy device, 0x2FFFFFF0 one it leaves empty.
constexpr uint32_t kUart0BaudDiv = 0x40004010;
const uint32_t kUnmappedAddresses[] = {0x10000000, 0x2FFFFFF0};

// Nothing outside the device's memory map is read or written, whatever QEMU would answer there.
void expectUnmappedRefused()
{
    for (uint32_t address : kUnmappedAddresses) {
        uint32_t value = 0;
        uint8_t status = 0;
        EXPECT_EQ(RADAZIRU_ReadMemU32(address, 1, &value, &status), 0) << std::hex << address;
        EXPECT_EQ(status, 1) << "not read";
        uint8_t bytes[4];
        EXPECT_LT(RADAZIRU_ReadMemEx(address, 4, bytes, 0), 0);
        EXPECT_NE(RADAZIRU_WriteU32(address, 0x12345678), 0) << std::hex << address;
    }
}

// What a second QEMU (one instruction per block, -icount shift=0) runs from reset up to the first
// run of `stop`, oldest first.
void recordUpTo(const std::string &elf, uint32_t stop, std::vector<uint32_t> *reference)
{
    char folder[] = "/tmp/telvo-api-trace-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/exec.log";
    const telvo_test::ChildResult run = telvo_test::runChild(
        {"python3", TELVO_SOURCE_DIR "/targets/trace/exec_log_pcs.py", "record", elf, "20000", log}, 120000);
    unlink(log.c_str());
    rmdir(folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    unsigned long pc = 0;
    while (lines >> std::hex >> pc) {
        if (pc == stop) {
            return;
        }
        reference->push_back(uint32_t(pc));
    }
    FAIL() << "the reference does not reach " << std::hex << stop;
}

// Sets a breakpoint at `address`, runs there and leaves the breakpoint's handle in *handle.
void runToBreakpoint(uint32_t address, int *handle)
{
    *handle = VORTA_SetBPEx_64(address, VORTA_BP_TYPE_ANY);
    ASSERT_GT(*handle, 0);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(10000), 1);
    ASSERT_EQ(readPc(), address);
}

// Every unread instruction of the trace, newest first, in reads of `chunk`.
std::vector<uint32_t> readWholeTrace(uint32_t chunk)
{
    std::vector<uint32_t> newestFirst;
    std::vector<uint32_t> pcs(chunk);
    for (int reads = 0; reads < 1000; ++reads) {
        const int n = VORTA_STRACE_Read(pcs.data(), chunk);
        if (n <= 0) {
            break;
        }
        newestFirst.insert(newestFirst.end(), pcs.begin(), pcs.begin() + n);
    }
    return newestFirst;
}

class QemuApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vorta::session_resetForTest();
        vorta::log_reset();
        if (!useProgram("cm3_demo.elf")) {
            GTEST_FAIL() << "target program " << elfPath << " not built";
        }
        ASSERT_TOOL_INSTALLED("qemu-system-arm");
        ASSERT_EQ(RADAZIRU_SelectUSB(0), 0);
    }
    bool useProgram(const char *name)
    {
        elfPath = std::string(TELVO_TARGETS_DIR) + "/" + name;
        image = ElfImage();
        return !std::string(TELVO_TARGETS_DIR).empty() && loadElf(elfPath, &image);
    }
    // Open → device → Connect → download → Reset, as a debug session starts.
    // With probeCommand, that probe setting is made before the connection.
    void startSession(const char *device, const char *probeCommand = nullptr)
    {
        connectTo(device, probeCommand);
        download();
        ASSERT_EQ(RADAZIRU_Reset(), 0);
    }
    void connectTo(const char *device, const char *probeCommand)
    {
        const char *error = RADAZIRU_Open();
        ASSERT_EQ(error, nullptr) << error;
        char answer[256];
        std::string command = std::string("device=") + device;
        ASSERT_EQ(RADAZIRU_ExecCommand(command.c_str(), answer, sizeof answer), 0) << answer;
        if (probeCommand) {
            ASSERT_EQ(RADAZIRU_ExecCommand(probeCommand, answer, sizeof answer), 0) << answer;
        }
        ASSERT_EQ(RADAZIRU_Connect(), 0);
    }
    void download()
    {
        ASSERT_EQ(RADAZIRU_BeginDownload(0), 0);
        for (const ElfImage::Segment &segment : image.segments) {
            ASSERT_EQ(
                RADAZIRU_WriteMemEx(segment.address, uint32_t(segment.bytes.size()), segment.bytes.data(), 0),
                int(segment.bytes.size()));
        }
        ASSERT_GE(RADAZIRU_EndDownload(), 0);
    }

    std::string elfPath;
    void TearDown() override
    {
        RADAZIRU_Close();
        vorta::session_resetForTest();
    }

    ElfImage image;
};

TEST_F(QemuApiTest, DownloadBreakRunWatchOnCortexM3)
{
    const char *error = RADAZIRU_Open();
    if (error && std::string(error).find("no target backends") != std::string::npos) {
        GTEST_FAIL() << error;
    }
    ASSERT_EQ(error, nullptr) << error;
    char answer[256];
    ASSERT_EQ(RADAZIRU_ExecCommand("device=MPS2-AN385", answer, sizeof answer), 0) << answer;
    ASSERT_EQ(RADAZIRU_TIF_Select(VORTA_TIF_SWD), 0);
    ASSERT_EQ(RADAZIRU_Connect(), 0);
    ASSERT_EQ(RADAZIRU_IsConnected(), 1);
    ASSERT_EQ(RADAZIRU_IsHalted(), 1); // QEMU starts stopped

    // Download and read back.
    ASSERT_EQ(RADAZIRU_BeginDownload(0), 0);
    for (const ElfImage::Segment &segment : image.segments) {
        ASSERT_EQ(
            RADAZIRU_WriteMemEx(segment.address, uint32_t(segment.bytes.size()), segment.bytes.data(), 0),
            int(segment.bytes.size()));
    }
    ASSERT_GE(RADAZIRU_EndDownload(), 0);
    for (const ElfImage::Segment &segment : image.segments) {
        std::vector<uint8_t> back(segment.bytes.size());
        ASSERT_EQ(RADAZIRU_ReadMemEx(segment.address, uint32_t(back.size()), back.data(), 0),
                  int(back.size()));
        EXPECT_EQ(back, segment.bytes) << std::hex << segment.address;
    }
    expectUnmappedRefused();
    ASSERT_EQ(RADAZIRU_WriteU32(kUart0BaudDiv, 0x2345), 0);
    EXPECT_EQ(readU32(kUart0BaudDiv), 0x2345u);

    // Reset halts at the reset handler with the vector table's stack pointer.
    ASSERT_EQ(RADAZIRU_Reset(), 0);
    ASSERT_EQ(RADAZIRU_IsHalted(), 1);
    uint32_t initialSp = readU32(0);
    uint32_t resetVector = readU32(4);
    EXPECT_EQ(resetVector & ~1u, image.symbols["Reset_Handler"] & ~1u); // Thumb bit
    EXPECT_EQ(readPc(), resetVector & ~1u);
    const uint32_t spIndex = 13;
    uint64_t sp = 0;
    uint8_t err = 1;
    ASSERT_EQ(TELVOPROBE_ReadRegs(1, &spIndex, &sp, &err), 0);
    EXPECT_EQ(uint32_t(sp), initialSp);

    // A breakpoint on bump is hit, and continuing from it moves on to the next hit.
    uint32_t bump = image.symbols["bump"] & ~1u;
    uint32_t counter = image.symbols["g_counter"];
    ASSERT_NE(bump, 0u);
    int handle = VORTA_SetBPEx_64(bump, VORTA_BP_TYPE_ANY);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(RADAZIRU_FindBP(bump), handle);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(readPc(), bump);
    uint32_t first = readU32(counter);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(readPc(), bump);
    EXPECT_EQ(readU32(counter), first + 1);
    VORTA_BP_INFO info{};
    info.SizeOfStruct = sizeof info;
    info.Handle = uint32_t(handle);
    ASSERT_GE(RADAZIRU_GetBPInfoEx(-1, &info), 0);
    EXPECT_GE(info.HitCount, 2u);
    ASSERT_EQ(RADAZIRU_ClrBPEx(handle), 0);

    // A write data event on the counter halts at the store.
    VORTA_DATA_EVENT event{};
    event.SizeOfStruct = sizeof event;
    event.Type = 1;
    event.Addr = counter;
    event.DataMask = 0xFFFFFFFF;
    event.Access = 4 + 1;
    event.AccessMask = 0x10;
    uint32_t eventHandle = 0;
    ASSERT_EQ(RADAZIRU_SetDataEvent(&event, &eventHandle), 0);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    uint32_t pc = readPc();
    EXPECT_GE(pc, bump);
    EXPECT_LT(pc, bump + 0x20);
    ASSERT_EQ(RADAZIRU_ClrDataEvent(eventHandle), 0);

    // Running, then halted on request.
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(RADAZIRU_Halt(), 0);
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);

    RADAZIRU_Close();
    EXPECT_EQ(RADAZIRU_IsOpen(), 0);
    EXPECT_LT(RADAZIRU_IsHalted(), 0);
}

TEST_F(QemuApiTest, StepsFollowObjdumpAndACounterIsReadWhileRunning)
{
    startSession("MPS2-AN385");
    uint32_t bump = image.symbols["bump"] & ~1u;
    uint32_t counter = image.symbols["g_counter"];
    int handle = VORTA_SetBPEx_64(bump, VORTA_BP_TYPE_ANY);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    ASSERT_EQ(readPc(), bump);
    ASSERT_EQ(RADAZIRU_ClrBPEx(handle), 0);

    // bump is straight-line code up to its return: each step lands on objdump's next instruction.
    std::vector<uint32_t> expected = objdumpAddresses("arm-none-eabi-objdump", elfPath, bump, bump + 8);
    if (expected.size() >= 3) {
        for (size_t i = 1; i < expected.size(); ++i) {
            ASSERT_EQ(RADAZIRU_Step(), 0);
            EXPECT_EQ(readPc(), expected[i]) << "step " << i;
        }
    }

    // While the target runs, the counter is read and keeps increasing, and the target keeps running.
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    uint32_t previous = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t value = previous;
        auto deadline = telvo_test::ScaledDeadline(std::chrono::seconds(3));
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            uint8_t status = 1;
            ASSERT_EQ(RADAZIRU_ReadMemU32(counter, 1, &value, &status), 1);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(RADAZIRU_IsHalted(), 0);
        } while (i > 0 && value <= previous && std::chrono::steady_clock::now() < deadline);
        if (i > 0) {
            EXPECT_GT(value, previous);
        }
        previous = value;
    }
}

// The execution-log trace through the exported calls: from reset to a breakpoint at padded, the reads
// give newest first, at most 200,000 at a time, exactly what a second QEMU logs up to padded; the
// newest carries a timestamp that counts every instruction since the start.
TEST_F(QemuApiTest, InstructionTraceReadsTheExecutionLogNewestFirst)
{
    ASSERT_TOOL_INSTALLED("python3");
    ASSERT_TRUE(useProgram("cm3_trace.elf")) << elfPath;
    EXPECT_EQ(VORTA_STRACE_Start(), -1) << "no session, no trace";
    startSession("MPS2-AN385", "QemuInstructionTrace = 1");
    const uint32_t padded = image.symbols["padded"] & ~1u;
    ASSERT_NE(padded, 0u);

    std::vector<uint32_t> reference;
    ASSERT_NO_FATAL_FAILURE(recordUpTo(elfPath, padded, &reference));

    ASSERT_EQ(VORTA_STRACE_Start(), 0);
    int handle = 0;
    ASSERT_NO_FATAL_FAILURE(runToBreakpoint(padded, &handle));

    // Small reads, so the reads continue into the past.
    std::vector<uint32_t> newestFirst;
    std::vector<uint32_t> pcs(4096);
    std::vector<VORTA_STRACE_TIMESTAMP_INFO> stamps(4096);
    bool first = true;
    for (int reads = 0; reads < 100; ++reads) {
        int count = -1;
        const int n = VORTA_STRACE_ReadEx(pcs.data(), uint32_t(pcs.size()), stamps.data(), &count, 0);
        ASSERT_GE(n, 0);
        if (n == 0) {
            break;
        }
        ASSERT_GE(count, 1);
        EXPECT_EQ(stamps[0].InstIndex, 0u);
        if (first) {
            EXPECT_EQ(stamps[0].CycleCount, int64_t(reference.size()));
        }
        first = false;
        newestFirst.insert(newestFirst.end(), pcs.begin(), pcs.begin() + n);
    }
    EXPECT_EQ(std::vector<uint32_t>(newestFirst.rbegin(), newestFirst.rend()), reference);
    EXPECT_EQ(VORTA_STRACE_Read(pcs.data(), uint32_t(pcs.size())), 0) << "everything was read";

    // One instruction step is one instruction of trace.
    ASSERT_EQ(RADAZIRU_ClrBPEx(handle), 0);
    ASSERT_EQ(RADAZIRU_Step(), 0);
    ASSERT_EQ(VORTA_STRACE_Read(pcs.data(), uint32_t(pcs.size())), 1);
    EXPECT_EQ(pcs[0], padded);
    EXPECT_EQ(VORTA_STRACE_Stop(), 0);
    EXPECT_EQ(VORTA_STRACE_Read(pcs.data(), uint32_t(pcs.size())), 0) << "stopped";
}

// The debugger's own order: the trace starts right after the connection, then come a reset, the
// download, a second reset and the restart of the trace that empties it, a run to a breakpoint.
// The log QEMU keeps across all that holds what ran since the restart.
TEST_F(QemuApiTest, InstructionTraceStartedBeforeResetAndDownloadHoldsTheRunAfterThem)
{
    ASSERT_TOOL_INSTALLED("python3");
    ASSERT_TRUE(useProgram("cm3_trace.elf")) << elfPath;
    const uint32_t padded = image.symbols["padded"] & ~1u;
    ASSERT_NE(padded, 0u);
    std::vector<uint32_t> reference;
    ASSERT_NO_FATAL_FAILURE(recordUpTo(elfPath, padded, &reference));

    ASSERT_NO_FATAL_FAILURE(connectTo("MPS2-AN385", "QemuInstructionTrace = 1"));
    ASSERT_EQ(VORTA_STRACE_Start(), 0);
    ASSERT_EQ(RADAZIRU_Reset(), 0);
    ASSERT_NO_FATAL_FAILURE(download());
    ASSERT_EQ(RADAZIRU_Reset(), 0);
    ASSERT_EQ(VORTA_STRACE_Stop(), 0);
    ASSERT_EQ(VORTA_STRACE_Start(), 0);
    int handle = 0;
    ASSERT_NO_FATAL_FAILURE(runToBreakpoint(padded, &handle));

    const std::vector<uint32_t> newestFirst = readWholeTrace(4096);
    EXPECT_EQ(std::vector<uint32_t>(newestFirst.rbegin(), newestFirst.rend()), reference);
}

// Sampling the running counter at 1 kHz, the counter listed twice: both copies come from one read, so
// they are equal in every record; a second start works as the first; no period gives two records.
TEST_F(QemuApiTest, SamplingTheCounterGivesEqualCopiesInRisingRecordsAndStartsAgain)
{
    startSession("MPS2-AN385");
    const uint32_t counter = image.symbols["g_counter"];
    ASSERT_NE(counter, 0u);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    constexpr size_t kRecord = 4 + 4 + 4;
    int allRecords = 0;
    double allPeriods = 0;
    std::ostringstream gaps;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        VORTA_HSS_MEM_BLOCK_DESC blocks[2] = {{counter, 4, 0, 0}, {counter, 4, 0, 0}};
        // The periods the sampler surely ran (from the start's return to the stop's call), and those
        // it may have run (from the start's call to the stop's return).
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(VORTA_HSS_Start(blocks, 2, 1000, 0), 0);
        const auto startReturned = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto stopCalled = std::chrono::steady_clock::now();
        ASSERT_EQ(VORTA_HSS_Stop(), 0);
        const double periods = std::chrono::duration<double, std::milli>(stopCalled - startReturned).count();
        const double mostPeriods =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::vector<uint8_t> data(200000);
        const int n = VORTA_HSS_Read(data.data(), uint32_t(data.size()));
        ASSERT_EQ(n % int(kRecord), 0);
        uint32_t firstStamp = 0, lastStamp = 0, largestGap = 0;
        for (size_t at = 0; at < size_t(n); at += kRecord) {
            uint32_t stamp = 0;
            memcpy(&stamp, &data[at], 4);
            largestGap = at == 0 ? 0 : std::max(largestGap, stamp - lastStamp);
            firstStamp = at == 0 ? stamp : firstStamp;
            lastStamp = stamp;
        }
        EXPECT_GT(n / int(kRecord), 0) << "records in " << periods << " ms";
        allRecords += n / int(kRecord);
        allPeriods += periods;
        gaps << " run " << round << ": " << n / int(kRecord) << " records in " << periods
             << " ms, stamps from " << firstStamp << " to " << lastStamp << " us, largest gap " << largestGap
             << " us;";
        EXPECT_LE(n / int(kRecord), mostPeriods + 1) << "at most one record per period";
        uint32_t previousStamp = 0, previousValue = 0;
        for (size_t at = 0; at < size_t(n); at += kRecord) {
            uint32_t stamp = 0, first = 0, second = 0;
            memcpy(&stamp, &data[at], 4);
            memcpy(&first, &data[at + 4], 4);
            memcpy(&second, &data[at + 8], 4);
            EXPECT_EQ(first, second) << "record " << at / kRecord;
            if (at > 0) {
                EXPECT_GT(stamp, previousStamp) << "record " << at / kRecord;
                EXPECT_GE(first, previousValue) << "record " << at / kRecord;
            }
            previousStamp = stamp;
            previousValue = first;
        }
    }
    // The share of the periods that give a record depends on the machine's load:
    // probe_sampling_rate_bench measures it against its target of 90%.
    EXPECT_GT(allRecords, 0) << gaps.str() << " in " << allPeriods << " ms";
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
}

TEST_F(QemuApiTest, KilledQemuMakesIsHaltedNegativeAndCloseCleansUp)
{
    startSession("MPS2-AN385");
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    std::vector<pid_t> children = QemuChildren();
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(kill(children[0], SIGKILL), 0);
    int halted = 0;
    auto deadline = telvo_test::ScaledDeadline(std::chrono::seconds(5));
    while ((halted = RADAZIRU_IsHalted()) >= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(halted, 0);
    EXPECT_LT(RADAZIRU_IsHalted(), 0); // and it stays so
    RADAZIRU_Close();
    EXPECT_EQ(RADAZIRU_IsOpen(), 0);
    EXPECT_TRUE(QemuChildren().empty());
}

TEST_F(QemuApiTest, BreakpointAndStepsOnRiscV)
{
    RADAZIRU_Close();
    if (!useProgram("rv32_demo.elf")) {
        GTEST_FAIL() << "target program " << elfPath << " not built";
    }
    startSession("FE310");
    uint32_t bump = image.symbols["bump"];
    uint32_t counter = image.symbols["g_counter"];
    ASSERT_NE(bump, 0u);
    int handle = VORTA_SetBPEx_64(bump, VORTA_BP_TYPE_ANY);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(readPc(32), bump);
    uint32_t first = readU32(counter);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(readPc(32), bump);
    EXPECT_EQ(readU32(counter), first + 1);
    ASSERT_EQ(RADAZIRU_ClrBPEx(handle), 0);
    std::vector<uint32_t> expected = objdumpAddresses("riscv64-unknown-elf-objdump", elfPath, bump, bump + 8);
    for (size_t i = 1; i < expected.size(); ++i) {
        ASSERT_EQ(RADAZIRU_Step(), 0);
        EXPECT_EQ(readPc(32), expected[i]) << "step " << i;
    }
}

// A free loopback TCP port (a short race with other programs is acceptable in a test).
// A QEMU started by the test with its gdbstub on a loopback port: the "IP" probe's server.
class MonitoredQemu
{
public:
    explicit MonitoredQemu(int port)
    {
        std::string gdb = "tcp:127.0.0.1:" + std::to_string(port);
        char folder[] = "/tmp/telvo-hmp-XXXXXX";
        if (mkdtemp(folder)) {
            monitorPath_ = std::string(folder) + "/hmp.sock";
        }
        std::string monitor = "unix:" + monitorPath_ + ",server=on,wait=off";
        const char *argv[] = {
            "qemu-system-arm", "-M",   "mps2-an385", "-cpu",          "cortex-m3", "-S",   "-nodefaults",
            "-display",        "none", "-monitor",   monitor.c_str(), "-serial",   "null", "-gdb",
            gdb.c_str(),       nullptr};
        if (posix_spawnp(&pid_, "qemu-system-arm", nullptr, nullptr, const_cast<char *const *>(argv),
                         environ) != 0) {
            pid_ = -1;
        }
    }
    ~MonitoredQemu()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!monitorPath_.empty()) {
            unlink(monitorPath_.c_str());
            rmdir(monitorPath_.substr(0, monitorPath_.rfind('/')).c_str());
        }
    }
    bool running() const { return pid_ > 0; }

    // The oracle for writes: QEMU's own monitor reads the word ("xp"). ~0 when it cannot.
    uint32_t monitorWord(uint32_t address)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::snprintf(where.sun_path, sizeof where.sun_path, "%s", monitorPath_.c_str());
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
            if (fd >= 0) {
                close(fd);
            }
            return ~0u;
        }
        char command[64];
        std::snprintf(command, sizeof command, "xp /1wx 0x%x\n", address);
        char key[32];
        std::snprintf(key, sizeof key, "%08x: 0x", address);
        std::string text;
        bool sent = false;
        auto deadline = telvo_test::ScaledDeadline(std::chrono::seconds(3));
        while (text.find(key) == std::string::npos || text.find('\n', text.find(key)) == std::string::npos) {
            if (!sent && text.find("(qemu)") != std::string::npos) {
                sent = write(fd, command, strlen(command)) == ssize_t(strlen(command));
            }
            pollfd p{fd, POLLIN, 0};
            char buffer[512];
            ssize_t n = 0;
            if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 100) < 0 ||
                ((p.revents & POLLIN) && (n = read(fd, buffer, sizeof buffer)) <= 0)) {
                break;
            }
            text.append(buffer, size_t(n));
        }
        close(fd);
        size_t at = text.find(key);
        return at == std::string::npos ? ~0u
                                       : uint32_t(std::strtoul(text.c_str() + at + strlen(key), nullptr, 16));
    }

private:
    pid_t pid_ = -1;
    std::string monitorPath_;
};

TEST_F(QemuApiTest, GdbServerByHostAndPort)
{
    RADAZIRU_Close();
    vorta::session_resetForTest();
    int port = vorta_test::freeLoopbackPort();
    ASSERT_GT(port, 0);
    MonitoredQemu qemu(port);
    ASSERT_TRUE(qemu.running());
    std::string host = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(RADAZIRU_SelectIP(host.c_str()), 0);
    const char *error = "not tried";
    auto deadline = telvo_test::ScaledDeadline(std::chrono::seconds(5));
    while ((error = RADAZIRU_Open()) != nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // QEMU still starting
    }
    ASSERT_EQ(error, nullptr) << error;
    char answer[256];
    ASSERT_EQ(RADAZIRU_ExecCommand("device=MPS2-AN385", answer, sizeof answer), 0) << answer;
    ASSERT_EQ(RADAZIRU_Connect(), 0);
    ASSERT_EQ(RADAZIRU_IsHalted(), 1);
    // A device register written over the IP link lands: QEMU's monitor and a read back see it.
    ASSERT_EQ(RADAZIRU_WriteU32(kUart0BaudDiv, 0x1234), 0);
    EXPECT_EQ(qemu.monitorWord(kUart0BaudDiv), 0x1234u);
    EXPECT_EQ(readU32(kUart0BaudDiv), 0x1234u);
    expectUnmappedRefused();
    for (const ElfImage::Segment &segment : image.segments) {
        ASSERT_EQ(
            RADAZIRU_WriteMemEx(segment.address, uint32_t(segment.bytes.size()), segment.bytes.data(), 0),
            int(segment.bytes.size()));
    }
    // Start the program as the core's reset would: SP and PC from the vector table, Thumb state.
    const uint32_t indexes[3] = {13, 15, 16};
    const uint64_t values[3] = {readU32(0), readU32(4) & ~1u, 0x01000000};
    ASSERT_EQ(TELVOPROBE_WriteRegs(3, indexes, values), 0);

    uint32_t bump = image.symbols["bump"] & ~1u;
    uint32_t counter = image.symbols["g_counter"];
    int handle = VORTA_SetBPEx_64(bump, VORTA_BP_TYPE_ANY);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(readPc(), bump);
    ASSERT_EQ(RADAZIRU_ClrBPEx(handle), 0);

    // A plain server reads memory only while stopped: the library stops briefly and the target runs on.
    auto bma = reinterpret_cast<int (*)()>(VORTA_GetpFunc(VORTA_GETPFUNC_BMA_CAPABILITY));
    EXPECT_EQ(bma(), 2);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    uint32_t first = 0;
    uint32_t later = 0;
    uint8_t status = 1;
    ASSERT_EQ(RADAZIRU_ReadMemU32(counter, 1, &first, &status), 1);
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
    deadline = telvo_test::ScaledDeadline(std::chrono::seconds(3));
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(RADAZIRU_ReadMemU32(counter, 1, &later, &status), 1);
    } while (later <= first && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(later, first);
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
    ASSERT_EQ(RADAZIRU_Halt(), 0);
    RADAZIRU_Close();
    EXPECT_EQ(RADAZIRU_IsOpen(), 0);
}

TEST_F(QemuApiTest, VectorCatchHaltsAtTheHardFaultHandler)
{
    startSession("MPS2-AN385");
    uint32_t hardFault = image.symbols["HardFault_Handler"] & ~1u;
    uint32_t fault = image.symbols["g_fault"];
    ASSERT_NE(hardFault, 0u);
    const uint32_t caught = 3;
    ASSERT_EQ(TELVOPROBE_SetVectorCatch(1, &caught), 0);
    // Into the main loop first (start-up clears the variables), then ask for the fault.
    int handle = VORTA_SetBPEx_64(image.symbols["bump"] & ~1u, VORTA_BP_TYPE_ANY);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    ASSERT_EQ(RADAZIRU_ClrBPEx(handle), 0);
    ASSERT_EQ(RADAZIRU_WriteU32(fault, 1), 0); // the next loop pass executes an undefined instruction
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    ASSERT_EQ(waitHalted(5000), 1);
    EXPECT_EQ(readPc(), hardFault);
    EXPECT_EQ(readU32(image.symbols["g_hardfault_count"]), 0u); // stopped on entry
    EXPECT_EQ(RADAZIRU_GetBPInfoEx(-1, nullptr), 0);
}

} // namespace
