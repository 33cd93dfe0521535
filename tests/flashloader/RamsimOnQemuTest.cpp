// The flash-loader runner of the probe library against QEMU's mps2-an500 (a Cortex-M7): the test
// image norflet-ramsim.elf, whose simulated flash keeps its array in the board's RAM at 0x60000000,
// is loaded at 0x20010000 (not where it was linked) and called through its entry points and its
// command loop. The flash array is read back with the QEMU monitor's "xp" (QMP).
#include "common/ChildProcess.h"
#include "common/QemuChildren.h"
#include "common/QmpClient.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"

#include "backends/qemu.h"
#include "core/flash_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

using namespace vorta;

namespace {

// Runs the simulated flash loader in QEMU and compares the flash array with the data sent to it.
// The RamsimOnQemu tests drive FlashLoaderRunner directly, by single calls and then by command
// records; the RamsimDownload tests go through the RADAZIRU functions, with a device XML that ties
// the flash window to the loader. Writes are addressed to WINDOW and read back at the same offset
// from ARRAY. The download tests share the process-wide session and reset it before they start.
// The last two tests only check how image files are read.
constexpr uint32_t WINDOW = 0x90000000, ARRAY = 0x60000000, LOAD_BASE = 0x20010000, STACK_TOP = 0x20030000;
constexpr int CALL_LIMIT_MS = 20000;

// Bitwise CRC-32 that starts from all ones and inverts the result at the end, so empty input gives
// 0. The loader returns its value before that inversion, which is why the tests compare this
// result with the complement of the loader's.
uint32_t hostCrc32(const std::vector<uint8_t> &d)
{
    uint32_t c = 0xFFFFFFFF;
    for (uint8_t b : d) {
        c ^= b;
        for (int k = 0; k < 8; k++) {
            // Bits leave at the low end, so the reflected form of the polynomial is used, and it
            // is XORed in only when the bit shifted out was 1.
            c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~c;
}

// gtest builds a new fixture for each test, so every test starts with its own QEMU and a freshly
// loaded image.
class RamsimOnQemu : public ::testing::Test
{
protected:
    QemuBackend Qemu;
    FlashLoaderImage Image;
    std::unique_ptr<FlashLoaderRunner> Runner;

    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("qemu-system-arm");
        ASSERT_FALSE(std::string(TELVO_NORFLET_RAMSIM_ELF).empty())
            << telvo_test::missingToolMessage("arm-none-eabi-gcc");
        std::string Error;
        // Reading the image before QEMU is opened means that a bad file fails the test without
        // starting an emulator.
        ASSERT_EQ(0, flashLoader_readImage(TELVO_NORFLET_RAMSIM_ELF, &Image, &Error)) << Error;
        BackendOpenParams Params;
        Params.qemuBinary = "qemu-system-arm";
        Params.qemuMachine = "mps2-an500";
        Params.arch = TargetArch::ArmM;
        ASSERT_EQ(0, Qemu.open(Params, &Error)) << Error;
        ASSERT_EQ(0, Qemu.connect(&Error)) << Error;
        ASSERT_EQ(1, Qemu.pollHalted());
        // The stack top lies 0x20000 bytes, 128 KiB, above the load address. Image, buffers and
        // stack have to share that room.
        Runner = std::make_unique<FlashLoaderRunner>(Qemu, Image, LOAD_BASE, STACK_TOP);
        ASSERT_EQ(0, Runner->load(&Error)) << Error;
    }
    // gtest calls this even if SetUp() failed part-way, so Runner may still be null, and reset()
    // then does nothing. Runner goes first because it was built on Qemu.
    void TearDown() override
    {
        Runner.reset();
        Qemu.close();
    }

    // Keeps two outcomes apart: whether the call ran to its end, checked here, and what the loader
    // function returned, left to the caller. Result starts as 0xDEADBEEF so that a call which
    // stores nothing can't look like a return value of 0.
    uint32_t call(const char *Function, std::initializer_list<uint32_t> Args)
    {
        std::string Error;
        uint32_t Result = 0xDEADBEEF;
        EXPECT_EQ(0, Runner->call(Function, Args, CALL_LIMIT_MS, &Result, &Error)) << Error;
        return Result;
    }

    // Uses the backend's read for a running target, so it doesn't go through the loader's window.
    // Bytes that a failed read doesn't fill in stay zero.
    std::vector<uint8_t> monitorRead(uint32_t Addr, uint32_t Size)
    {
        std::vector<uint8_t> Data(Size);
        EXPECT_EQ(int(Size), Qemu.readMemoryRunning(Addr, Size, Data.data()));
        return Data;
    }

    // A failed ASSERT in this helper or in write32() returns only from the helper; the test that
    // called it carries on.
    void write(uint32_t Addr, const std::vector<uint8_t> &Data)
    {
        ASSERT_EQ(int(Data.size()), Qemu.writeMemory(Addr, uint32_t(Data.size()), Data.data(), 0));
    }
    void write32(uint32_t Addr, uint32_t Value)
    {
        // Laid out low byte first whatever the host's byte order: 0x12345678 goes out as 78 56 34
        // 12.
        uint8_t b[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
        ASSERT_EQ(4, Qemu.writeMemory(Addr, 4, b, 4));
    }
    uint32_t read32(uint32_t Addr)
    {
        uint8_t b[4] = {};
        EXPECT_EQ(4, Qemu.readMemory(Addr, 4, b, 4));
        // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an
        // int.
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    }
};

TEST_F(RamsimOnQemu, EntryPointsProgramTheFlashArray)
{
    // With equal addresses the relocation would change nothing, and the calls below would prove
    // nothing about it.
    EXPECT_NE(Image.linkBase, LOAD_BASE) << "the runner relocates";
    EXPECT_EQ(0u, call("Init", {0, 0, 0}));
    // Four sectors of 64 KiB from the start of the window are 0x40000 bytes, the range the next
    // call checks. BlankCheck answers 0 for a blank range and 1 for one that isn't.
    EXPECT_EQ(0u, call("MORVEX_OPEN_Erase", {WINDOW, 0, 4}));
    EXPECT_EQ(0u, call("BlankCheck", {WINDOW, 0x40000, 0xFF}));
    // 0x504D bytes go out in pieces of 0x2000, 0x2000 and 0x104D, so the last page is a partial
    // one with an odd length. The fixed seed gives the same bytes on every run.
    std::vector<uint8_t> File(0x5000 + 77);
    std::mt19937 Random(98);
    for (uint8_t &b : File) {
        b = uint8_t(Random());
    }
    uint32_t Buffer = Runner->freeRam();
    // An odd offset, so no piece starts on a page or word boundary. The data ends at 0x15170,
    // still inside the sector at 0x10000; that sector must then fail the blank check while the two
    // after it pass.
    const uint32_t Start = 0x10000 + 0x123;
    for (uint32_t Done = 0; Done < File.size();) {
        uint32_t n = std::min<uint32_t>(0x2000, uint32_t(File.size()) - Done); // the descriptor's PageSize
        write(Buffer, std::vector<uint8_t>(File.begin() + Done, File.begin() + Done + n));
        ASSERT_EQ(0u, call("MORVEX_OPEN_Program", {WINDOW + Start + Done, n, Buffer}));
        Done += n;
    }
    // Programmed through the window but read from the RAM behind it, so the comparison doesn't
    // rely on the loader's own reading.
    EXPECT_EQ(File, monitorRead(ARRAY + Start, uint32_t(File.size())));
    EXPECT_EQ(1u, call("BlankCheck", {WINDOW + 0x10000, 0x10000, 0xFF}));
    EXPECT_EQ(0u, call("BlankCheck", {WINDOW + 0x20000, 0x20000, 0xFF}));
    EXPECT_EQ(hostCrc32(File),
              ~call("MORVEX_OPEN_CalcCRC", {0xFFFFFFFF, WINDOW + Start, uint32_t(File.size()), 0xEDB88320}));
    EXPECT_EQ(0u, call("UnInit", {0}));
}

TEST_F(RamsimOnQemu, CommandLoopAgreesWithTheHost)
{
    // All three share the free RAM: the record first, the result 64 bytes on, the data buffer at
    // 0x100. Data written to the buffer therefore can't overlap the command fields.
    const uint32_t Record = Runner->freeRam(), Result = Record + 64, Buffer = Record + 0x100;
    // Cleared before the loop starts so that it doesn't take leftover RAM for a command. The 80
    // bytes cover the record and the first 16 bytes of the result.
    std::vector<uint8_t> Zero(80, 0);
    write(Record, Zero);
    std::string Error;
    // Unlike call(), this leaves the function running; from here on the test talks to it only
    // through memory.
    ASSERT_EQ(0, Runner->start("MORVEX_OPEN_Start", {Record}, &Error)) << Error;
    // The caller halts the target to write a record (every field before Cmd), lets it run, and polls.
    auto command = [&](uint32_t Cmd, uint32_t Addr, uint32_t NumBytes, uint32_t Para0, uint32_t Para1) {
        EXPECT_EQ(0, Qemu.halt(2000, nullptr));
        // Marks the result as not yet written. Without it, the answer to the previous command
        // could be taken for this one's.
        write32(Result, 0x5A5A5A5A);
        write32(Record + 0, Buffer);
        write32(Record + 8, Addr);
        write32(Record + 12, 0);
        write32(Record + 16, NumBytes);
        write32(Record + 20, Para0);
        write32(Record + 24, Para1);
        write32(Record + 32, Result);
        // The same record serves for every command, and this field holds the record's own address.
        write32(Record + 36, Record);
        write32(Record + 44, Cmd);
        EXPECT_EQ(0, Qemu.go());
        auto Deadline = telvo_test::ScaledDeadline(std::chrono::seconds(20));
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(0, Qemu.halt(2000, nullptr));
            uint32_t v = read32(Result);
            // Read during the same halt as the status, so both belong to the same moment.
            uint32_t Crc = read32(Result + 8);
            // Either the marker is still there or the value is 0x7FFFFFFF, which is treated as not
            // finished; anything else is the answer. Converted to int, 0xFFFFFFFF becomes -1.
            if (v != 0x5A5A5A5A && v != 0x7FFFFFFF) {
                // The loop must be left running, as the next command starts by halting it.
                EXPECT_EQ(0, Qemu.go());
                return std::make_pair(int(v), Crc);
            }
            EXPECT_EQ(0, Qemu.go());
            if (std::chrono::steady_clock::now() > Deadline) {
                ADD_FAILURE() << "command " << Cmd << " did not complete";
                // -100 differs from the answers the test expects, 0, 1 and -1, so a timeout fails
                // the caller's check too.
                return std::make_pair(-100, 0u);
            }
        }
    };
    EXPECT_EQ(0, command(8, WINDOW, 0, 0, 0).first);
    EXPECT_EQ(0, command(7, WINDOW + 0x40000, 2, 0, 0).first);
    std::vector<uint8_t> Data(0x1800 + 5);
    // 13 is odd, so the low byte passes through all 256 values before it repeats, and data shifted
    // by fewer than 256 bytes would not compare equal.
    for (size_t i = 0; i < Data.size(); i++) {
        Data[i] = uint8_t(i * 13 + 1);
    }
    // The loop is running between commands, so the target is halted while its buffer is filled.
    EXPECT_EQ(0, Qemu.halt(2000, nullptr));
    write(Buffer, Data);
    EXPECT_EQ(0, Qemu.go());
    EXPECT_EQ(0, command(6, WINDOW + 0x40000, uint32_t(Data.size()), 0, 0).first);
    // The sector at 0x50000 has had nothing programmed into it and answers 0. The one at 0x40000
    // now holds Data and answers 1, as BlankCheck does when called directly.
    EXPECT_EQ(0, command(2, WINDOW + 0x50000, 0x10000, 0xFF, 0).first);
    EXPECT_EQ(1, command(2, WINDOW + 0x40000, 0x10000, 0xFF, 0).first);
    auto Crc = command(3, WINDOW + 0x40000, uint32_t(Data.size()), 0xFFFFFFFF, 0xEDB88320);
    EXPECT_EQ(0, Crc.first);
    EXPECT_EQ(hostCrc32(Data), ~Crc.second);
    // The refusal is an answer like any other: the loop stays alive and still takes the next
    // command.
    EXPECT_EQ(-1, command(5, WINDOW, 16, 0, 0).first);
    EXPECT_EQ(0, command(9, 0, 0, 0, 0).first);
    EXPECT_EQ(0, Qemu.halt(2000, nullptr));
    EXPECT_EQ(Data, monitorRead(ARRAY + 0x40000, uint32_t(Data.size())));
}

} // namespace

#include "core/log.h"
#include "core/session.h"
#include "devicedb/device_db.h"
#include "vorta_api.h"

namespace {

// A test device: the MPS2-AN500 with a flash bank at the loader's window, programmed by the test image.
std::string norfletDeviceXml()
{
    // The 64 blocks of 64 KiB match the loader's sectors and make a 4 MiB bank. Both the loader's
    // base, 0x20100000, and the flash array at 0x60000000 lie in RAM ranges declared here.
    return std::string(
               "<DeviceDatabase><Device Name=\"MPS2-AN500 Norflet\" Manufacturer=\"Arm\" "
               "CoreId=\"0x0E0100FF\" "
               "Endian=\"little\" ClockHz=\"25000000\">"
               "<Ram start=\"0x20000000\" size=\"0x400000\"/><Ram start=\"0x60000000\" size=\"0x1000000\"/>"
               "<FlashBank name=\"QSPI\" base=\"0x90000000\" loader=\"") +
           TELVO_NORFLET_RAMSIM_ELF +
           "\" loaderBase=\"0x20100000\"><Blocks count=\"64\" size=\"0x10000\"/></FlashBank>"
           "<Qemu binary=\"qemu-system-arm\" machine=\"mps2-an500\" "
           "cpu=\"cortex-m7\"/></Device></DeviceDatabase>";
}

// The test device's session on its own QEMU, opened and connected (halted), and closed again.
class LoaderDeviceSession
{
public:
    // gtest's fatal assertions can't be used in a constructor, so the first failure is kept in
    // m_Error and the remaining steps are skipped. A test has to check Error() before it uses the
    // session. The database is set before the device is selected by name.
    explicit LoaderDeviceSession(const std::string &DeviceXml)
    {
        vorta::session_resetForTest();
        vorta::log_reset();
        std::vector<std::string> Warnings;
        std::string Error;
        if (vorta::devicedb_loadText(&m_Db, DeviceXml, "test", &Warnings, &Error) != 1) {
            m_Error = "device database: " + Error;
            return;
        }
        vorta::session_setDeviceDbForTest(&m_Db);
        const char *OpenError = RADAZIRU_SelectUSB(0) == 0 ? RADAZIRU_Open() : "no QEMU backend";
        if (OpenError) {
            m_Error = OpenError;
            return;
        }
        char Answer[256] = {};
        if (RADAZIRU_ExecCommand("device=MPS2-AN500 Norflet", Answer, sizeof Answer) != 0) {
            m_Error = Answer;
        } else if (RADAZIRU_Connect() != 0) {
            m_Error = "connect failed";
        }
    }
    // The session was given the address of m_Db, so that pointer is taken back here, before the
    // members are destroyed.
    ~LoaderDeviceSession()
    {
        RADAZIRU_Close();
        vorta::session_setDeviceDbForTest(nullptr);
        vorta::session_resetForTest();
    }
    const std::string &Error() const { return m_Error; }

private:
    vorta::DeviceDb m_Db;
    std::string m_Error;
};

// A device like norfletDeviceXml() whose database blocks are 256 KiB: four of the loader's sectors.
std::string norfletDeviceWithLargeBlocksXml()
{
    std::string Xml = norfletDeviceXml();
    // Must be spelled exactly as in norfletDeviceXml(): if it isn't found, replace() throws
    // std::out_of_range. The bank stays 4 MiB, as 16 times 256 KiB equals 64 times 64 KiB.
    const std::string Blocks = "<Blocks count=\"64\" size=\"0x10000\"/>";
    Xml.replace(Xml.find(Blocks), Blocks.size(), "<Blocks count=\"16\" size=\"0x40000\"/>");
    return Xml;
}

// The same seed gives the same bytes on every run; different seeds keep the RAM and flash parts of
// one download distinct.
std::vector<uint8_t> randomBytes(size_t Size, uint32_t Seed)
{
    std::vector<uint8_t> Bytes(Size);
    std::mt19937 Random(Seed);
    for (uint8_t &b : Bytes) {
        b = uint8_t(Random());
    }
    return Bytes;
}

// Physical memory as QEMU's monitor saves it (pmemsave), independent of the probe library.
std::vector<uint8_t> savedPhysical(CQmpClient &Qmp, uint64_t Address, uint32_t Size)
{
    // mkdtemp() fills in the X's in place, so this has to be a writable array. Any failure gives
    // an empty vector, which can't equal the non-empty data the tests expect.
    char Dir[] = "/tmp/telvo-qmp-XXXXXX";
    if (!mkdtemp(Dir)) {
        return {};
    }
    const std::string Path = std::string(Dir) + "/memory.bin";
    std::vector<uint8_t> Bytes;
    // QEMU writes the file itself, so it must see the same file system as the test.
    if (Qmp.SavePhysical(Address, Size, QString::fromStdString(Path))) {
        std::ifstream In(Path, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    // The file goes first, because rmdir() removes only an empty directory.
    std::remove(Path.c_str());
    rmdir(Dir);
    return Bytes;
}

// A failed read is reported without ending the test, and gives 0 if no value was stored.
uint32_t monitorWord(CQmpClient &Qmp, uint64_t Address)
{
    uint64_t Value = 0;
    EXPECT_TRUE(Qmp.ReadPhysical(Address, 4, &Value)) << "QMP xp at " << Address;
    return uint32_t(Value);
}

TEST(RamsimDownload, EraseFollowsTheLoadersSectorsNotTheDatabaseBlocks)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_FALSE(std::string(TELVO_NORFLET_RAMSIM_ELF).empty())
        << telvo_test::missingToolMessage("arm-none-eabi-gcc");
    // The data goes to offset 0x10000, which is the loader's second sector but still the first 256
    // KiB database block. Erasing by database blocks would also turn the sector at 0 to 0xFF;
    // erasing by the loader's sectors leaves its zeros in place.
    LoaderDeviceSession Session(norfletDeviceWithLargeBlocksXml());
    ASSERT_EQ("", Session.Error());
    // The simulated flash array starts as QEMU's zeroed RAM: a write into a sector left unerased
    // reads back as zeros.
    const std::vector<uint8_t> File = randomBytes(0x1000, 0x10000);
    ASSERT_EQ(0, RADAZIRU_BeginDownload(0));
    ASSERT_EQ(int(File.size()), RADAZIRU_WriteMemEx(WINDOW + 0x10000, uint32_t(File.size()), File.data(), 0));
    EXPECT_EQ(int(File.size()), RADAZIRU_EndDownload());
    // Asked for only after the session is open, as the socket is one named on the running QEMU's
    // command line.
    const std::string Socket = SpareMonitorSocket();
    ASSERT_FALSE(Socket.empty()) << "no spare QMP socket on QEMU's command line";
    CQmpClient Qmp(QString::fromStdString(Socket));
    ASSERT_TRUE(Qmp.IsReady());
    EXPECT_EQ(File, savedPhysical(Qmp, ARRAY + 0x10000, uint32_t(File.size())));
    EXPECT_EQ(std::vector<uint8_t>(0x1000, 0xFF), savedPhysical(Qmp, ARRAY + 0x11000, 0x1000))
        << "the rest of the 64 KiB sector at 0x10000 is erased";
    EXPECT_EQ(std::vector<uint8_t>(0x1000, 0x00), savedPhysical(Qmp, ARRAY, 0x1000))
        << "the sector at 0, inside the same database block, is left alone";
}

// A download that writes RAM where the loader runs, and flash, while a SysTick handler counts: the
// RAM ends as written, and the handler never runs while the loader does.
TEST(RamsimDownload, LoaderLeavesTheDownloadsRamAndTheTargetsInterruptsAlone)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_FALSE(std::string(TELVO_NORFLET_RAMSIM_ELF).empty())
        << telvo_test::missingToolMessage("arm-none-eabi-gcc");
    std::string Readelf;
    ASSERT_TRUE(telvo_test::toolInstalled("arm-none-eabi-readelf", &Readelf));
    const std::string Elf = std::string(TELVO_TARGETS_DIR) + "/cm3_systick_counter.elf";
    // The bytes come from the .bin and the counter's address from the .elf, so the two must be
    // from the same build.
    std::ifstream BinFile(std::string(TELVO_TARGETS_DIR) + "/cm3_systick_counter.bin", std::ios::binary);
    const std::vector<uint8_t> Firmware((std::istreambuf_iterator<char>(BinFile)),
                                        std::istreambuf_iterator<char>());
    ASSERT_FALSE(Firmware.empty()) << "build the telvo_targets target";
    telvo_test::ChildResult Symbols = telvo_test::runChild({Readelf, "-sW", Elf}, 60000);
    ASSERT_EQ(0, Symbols.exitCode) << Symbols.err;
    // Zero stands for "g_ticks not found", which the assertion after the loop turns into a
    // failure.
    uint32_t Ticks = 0;
    for (const telvo_test::ReadelfSymbol &Symbol : telvo_test::ParseReadelfSymbols(Symbols.out)) {
        if (Symbol.Name == "g_ticks") {
            Ticks = uint32_t(Symbol.Value);
        }
    }
    ASSERT_NE(0u, Ticks);

    LoaderDeviceSession Session(norfletDeviceXml());
    ASSERT_EQ("", Session.Error());
    const std::string Socket = SpareMonitorSocket();
    ASSERT_FALSE(Socket.empty()) << "no spare QMP socket on QEMU's command line";
    CQmpClient Qmp(QString::fromStdString(Socket));
    ASSERT_TRUE(Qmp.IsReady());
    ASSERT_EQ(int(Firmware.size()), RADAZIRU_WriteMemEx(0, uint32_t(Firmware.size()), Firmware.data(), 0));
    ASSERT_EQ(0, RADAZIRU_Reset()); // SP and PC from the vector table just written
    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    // Polls the counter through the monitor while the target runs. It returns the last value read,
    // so if the 60 seconds run out the caller's comparison fails.
    auto waitForTicksAbove = [&](uint32_t Count) {
        auto HangBound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        uint32_t Now = 0;
        while ((Now = monitorWord(Qmp, Ticks)) <= Count && std::chrono::steady_clock::now() < HangBound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Now;
    };
    ASSERT_GT(waitForTicksAbove(10), 10u) << "the SysTick handler runs";
    // With the target halted the counter stands still, which makes the value read below a fixed
    // reference.
    ASSERT_EQ(0, RADAZIRU_Halt());
    ASSERT_EQ(1, RADAZIRU_IsHalted());

    // The loader's image, stack and page buffer go at 0x20100000: the RAM part of the download
    // covers them.
    const uint32_t RamStart = 0x20100000;
    // 16 KiB from the loader's base, more than the 0x2FA0 bytes of the image. The loader has to
    // occupy this range to program the flash part, so the comparison fails unless the download's
    // own bytes are there at the end.
    const std::vector<uint8_t> Ram = randomBytes(0x4000, 0x5A);
    const std::vector<uint8_t> Flash = randomBytes(0x4000, 0xA5);
    const uint32_t TicksBefore = monitorWord(Qmp, Ticks);
    ASSERT_EQ(0, RADAZIRU_BeginDownload(0));
    ASSERT_EQ(int(Ram.size()), RADAZIRU_WriteMemEx(RamStart, uint32_t(Ram.size()), Ram.data(), 0));
    ASSERT_EQ(int(Flash.size()),
              RADAZIRU_WriteMemEx(WINDOW + 0x30000, uint32_t(Flash.size()), Flash.data(), 0));
    EXPECT_EQ(int(Ram.size() + Flash.size()), RADAZIRU_EndDownload());
    // The firmware has SysTick counting, so a handler run during the loader's calls would show as
    // a higher count.
    EXPECT_EQ(TicksBefore, monitorWord(Qmp, Ticks)) << "the SysTick handler ran while the loader did";
    EXPECT_EQ(Ram, savedPhysical(Qmp, RamStart, uint32_t(Ram.size()))) << "the download's RAM";
    EXPECT_EQ(Flash, savedPhysical(Qmp, ARRAY + 0x30000, uint32_t(Flash.size()))) << "the flash array";

    // The interrupt mask is back as it was: the handler runs again once the target does.
    RADAZIRU_GoEx(0xFFFFFFFF, 1);
    // Asks for more than ten further ticks, so the handler must really be running again and not
    // just have run once.
    EXPECT_GT(waitForTicksAbove(TicksBefore + 10), TicksBefore + 10);
    RADAZIRU_Halt();
}

TEST(RamsimDownload, DownloadIntoALoaderBankGoesThroughTheLoader)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_FALSE(std::string(TELVO_NORFLET_RAMSIM_ELF).empty())
        << telvo_test::missingToolMessage("arm-none-eabi-gcc");
    vorta::session_resetForTest();
    vorta::log_reset();
    vorta::DeviceDb Db;
    std::vector<std::string> Warnings;
    std::string Error;
    ASSERT_EQ(1, vorta::devicedb_loadText(&Db, norfletDeviceXml(), "test", &Warnings, &Error)) << Error;
    vorta::session_setDeviceDbForTest(&Db);
    ASSERT_EQ(0, RADAZIRU_SelectUSB(0));
    const char *OpenError = RADAZIRU_Open();
    // A null pointer means success, so the text is printed only when there is one.
    ASSERT_EQ(nullptr, OpenError) << OpenError;
    char Answer[256];
    ASSERT_EQ(0, RADAZIRU_ExecCommand("device=MPS2-AN500 Norflet", Answer, sizeof Answer)) << Answer;
    ASSERT_EQ(0, RADAZIRU_Connect());
    std::vector<uint8_t> File(0x6000 + 13);
    std::mt19937 Random(0x98);
    for (uint8_t &b : File) {
        b = uint8_t(Random());
    }
    // Starts 0x40 bytes into a sector. The 0x600D bytes end at 0x2604D, inside the same sector, so
    // a single erased sector holds all of it.
    const uint32_t Start = 0x20000 + 0x40;
    ASSERT_EQ(0, RADAZIRU_BeginDownload(0));
    ASSERT_EQ(int(File.size()), RADAZIRU_WriteMemEx(WINDOW + Start, uint32_t(File.size()), File.data(), 0));
    EXPECT_EQ(int(File.size()), RADAZIRU_EndDownload());
    {
        vorta::Session &S = vorta::session_get();
        std::vector<uint8_t> Back(File.size());
        ASSERT_TRUE(S.backend);
        EXPECT_EQ(int(Back.size()),
                  S.backend->readMemoryRunning(ARRAY + Start, uint32_t(Back.size()), Back.data()));
        EXPECT_EQ(File, Back) << "QMP xp of the flash array equals the file";
        // These 0x40 bytes lie just before the data. They belong to the erased sector but not to
        // the download, so they must read 0xFF.
        std::vector<uint8_t> Before(0x40);
        EXPECT_EQ(0x40, S.backend->readMemoryRunning(ARRAY + 0x20000, 0x40, Before.data()));
        EXPECT_EQ(std::vector<uint8_t>(0x40, 0xFF), Before) << "the rest of the erased sector";
    }
    RADAZIRU_Close();
    // Db is a local of this test, so the session must let go of it before the function returns.
    vorta::session_setDeviceDbForTest(nullptr);
    vorta::session_resetForTest();
}

} // namespace

namespace {

// The runner's reading of the images, against readelf's listing of the same files.
TEST(FlashLoaderImage, RelocationsAndSymbolsAsReadelfListsThem)
{
    std::string Readelf;
    ASSERT_TRUE(telvo_test::toolInstalled("arm-none-eabi-readelf", &Readelf));
    for (const char *Path : {TELVO_NORFLET_ELF, TELVO_NORFLET_RAMSIM_ELF}) {
        ASSERT_FALSE(std::string(Path).empty()) << telvo_test::missingToolMessage("arm-none-eabi-gcc");
        FlashLoaderImage Image;
        std::string Error;
        ASSERT_EQ(0, flashLoader_readImage(Path, &Image, &Error)) << Error;
        telvo_test::ChildResult r = telvo_test::runChild({Readelf, "-r", "-W", Path}, 60000);
        ASSERT_EQ(0, r.exitCode) << r.err;
        // Absolute relocations of PrgCode: the listing's first section.
        std::string PrgCode =
            r.out.substr(0, r.out.find("Relocation section", r.out.find(".relPrgCode") + 1));
        // The text searched ends at the next "Relocation section" heading, or at the end of the
        // output if there is none, so entries of later sections aren't counted.
        size_t Count = 0;
        for (size_t At = 0; (At = PrgCode.find("R_ARM_ABS32", At)) != std::string::npos; At++) {
            Count++;
        }
        EXPECT_EQ(Count, Image.absoluteRelocations.size()) << Path;
        EXPECT_EQ(0x24000000u, Image.linkBase);
        EXPECT_EQ(0x1F00u, Image.devDscrOffset);
        // The bytes run from the start of PrgCode to the end of the descriptor, including the
        // space between them: 0x1F00 + 0x10A0 = 0x2FA0, or 12192 bytes.
        EXPECT_EQ(0x1F00u + 4256u, Image.bytes.size());
        EXPECT_EQ(0x24000000u, Image.symbols["MORVEX_RBX_LIB_Context"]);
        // The symbol keeps its Thumb bit, as it does in readelf's listing.
        EXPECT_EQ(1u, Image.symbols["Init"] & 1);
    }
}

TEST(FlashLoaderImage, FilesThatAreNoLoaderAreRefused)
{
    FlashLoaderImage Image;
    std::string Error;
    // The message has to name the path, so that a user can tell which file couldn't be read.
    EXPECT_EQ(-1, flashLoader_readImage("/nonexistent/loader.elf", &Image, &Error));
    EXPECT_NE(std::string::npos, Error.find("/nonexistent/loader.elf"));
    // An ELF file without the loader's sections: the test executable itself is not ARM.
    EXPECT_EQ(-1, flashLoader_readImage("/proc/self/exe", &Image, &Error));
    // A plain text file that exists, so the refusal comes from its contents and not from a failure
    // to open it.
    EXPECT_EQ(-1, flashLoader_readImage(std::string(TELVO_BINARY_DIR) + "/CMakeCache.txt", &Image, &Error));
    EXPECT_NE(std::string::npos, Error.find("ELF")) << Error;
}

} // namespace
