// Loader calls that never return, on a scripted target: the download reports the time-out of the
// call that hung (not an erase or read-back error) and puts the interrupt mask back all the same.
// The target is a small fake core: it runs the call stub's single steps, returns from every called
// function with 0 at once, and never returns from the one function a case makes hang.
#include "api/flash_loader_download.h"
#include "core/flash_loader.h"
#include "core/log.h"
#include "core/session.h"
#include "devicedb/device_db.h"
#include "vorta_api.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace vorta;

namespace {

// Runs a real download against a fake core that is plugged into the session as its Backend. The
// download writes code and registers into the fake, steps through the stub and calls go(), which
// finishes a loader call at once unless it is the chosen one. That call leaves the core running
// until halt(), so the download has to hit its time limit. The test then compares the collected
// error lines and the interrupt mask the core is left with.
constexpr int kRegR0 = 0, kRegR12 = 12, kRegLr = 14, kRegPc = 15, kNumRegisters = 17;

// Loader code is stored but not executed, so a call changes nothing beyond r0, pc and the mask.
// Data handed to a programming function therefore never shows up at its flash address.
class HangingLoaderTarget : public Backend
{
public:
    explicit HangingLoaderTarget(uint32_t hangEntry) : hangEntry_(hangEntry) {}

    uint32_t primask = 0; // as the fake core holds it
    // Sticky: a single go() with the mask clear sets it for the rest of the case.
    bool ranWithInterruptsOn = false;

    BackendKind kind() const override { return BackendKind::Generic; }
    int open(const BackendOpenParams &, std::string *) override { return kBackendOk; }
    void close() override {}
    int connect(std::string *) override { return kBackendOk; }
    // Gives 1 for halted and 0 for running. A call that returned has already left running_ false,
    // so only the hanging one is ever seen as running.
    int pollHalted() override { return running_ ? 0 : 1; }
    StopInfo lastStop() const override { return StopInfo{}; }
    int halt(int, StopInfo *) override
    {
        running_ = false;
        return kBackendOk;
    }
    // Stands in for a whole function call: sets the mask if pc is on the stub's cpsid, notes
    // whether interrupts were on, then either hangs or returns to lr.
    int go() override
    {
        // The stub's first instruction masks interrupts before it calls the function in r12.
        if (thumbAt(regs_[kRegPc]) == 0xB672)
            primask = 1;
        ranWithInterruptsOn = ranWithInterruptsOn || primask == 0;
        // Bit 0 only marks Thumb code in a function address, so it is dropped on both sides:
        // 0x20100101 and 0x20100100 name the same entry.
        if ((regs_[kRegR12] & ~1u) == (hangEntry_ & ~1u)) {
            running_ = true;
            return kBackendOk;
        }
        regs_[kRegR0] = 0;
        regs_[kRegPc] = regs_[kRegLr] & ~1u;
        return kBackendOk;
    }
    int step(int) override
    {
        // The stub's single steps: mrs r0, primask / msr primask, r0 / cpsid i.
        uint32_t pc = regs_[kRegPc];
        // The first halfword alone selects the action. The register field of the mrs is not
        // decoded, so the fake handles just the r0 forms.
        uint16_t first = thumbAt(pc);
        if (first == 0xF3EF)
            regs_[kRegR0] = primask;
        else if (first == 0xF380)
            primask = regs_[kRegR0] & 1;
        else if (first == 0xB672)
            primask = 1;
        // A Thumb instruction whose first halfword is 0xE800 or above is 32 bits long: 0xF3EF
        // moves pc on by 4, 0xB672 by 2.
        regs_[kRegPc] = pc + (first >= 0xE800 ? 4 : 2);
        return kBackendOk;
    }
    int reset(ResetKind) override { return kErrNotSupported; }
    int readMemory(uint64_t address, uint32_t size, uint8_t *data, uint32_t) override
    {
        for (uint32_t i = 0; i < size; ++i) {
            auto it = memory_.find(address + i);
            // Addresses never written read as 0 and the call still succeeds, so no transport error
            // can come from here and blur the time-out.
            data[i] = it == memory_.end() ? 0 : it->second;
        }
        return int(size);
    }
    int writeMemory(uint64_t address, uint32_t size, const uint8_t *data, uint32_t) override
    {
        for (uint32_t i = 0; i < size; ++i)
            memory_[address + i] = data[i];
        return int(size);
    }
    int registerIndexCount() const override { return kNumRegisters; }
    int readRegister(int index, uint64_t *value) override
    {
        // Keeps the index inside regs_, whose valid range is 0 to 16.
        if (index < 0 || index >= kNumRegisters)
            return kErrNotSupported;
        *value = regs_[index];
        return kBackendOk;
    }
    int writeRegister(int index, uint64_t value) override
    {
        if (index < 0 || index >= kNumRegisters)
            return kErrNotSupported;
        regs_[index] = uint32_t(value);
        return kBackendOk;
    }
    int registerIndexByName(const char *) const override { return -1; }
    // Accepted but not stored, as go() does not need one to stop: a finished call is already
    // halted at its return address.
    int insertBreakpoint(BreakKind, uint64_t, uint32_t) override { return kBackendOk; }
    int removeBreakpoint(BreakKind, uint64_t, uint32_t) override { return kBackendOk; }
    int insertWatchpoint(WatchKind, uint64_t, uint32_t) override { return kErrNotSupported; }
    int removeWatchpoint(WatchKind, uint64_t, uint32_t) override { return kErrNotSupported; }
    BackendCaps caps() const override { return BackendCaps{}; }
    TargetArch arch() const override { return TargetArch::ArmM; }
    bool bigEndian() const override { return false; }
    std::string firmwareText() const override { return "scripted loader target"; }
    uint32_t backendVersion() const override { return 0; }

private:
    // Reads a halfword in little-endian order: the bytes 0x72, 0xB6 give 0xB672.
    uint16_t thumbAt(uint32_t address)
    {
        uint8_t b[2];
        readMemory(address, 2, b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }

    uint32_t hangEntry_;
    bool running_ = false;
    uint32_t regs_[kNumRegisters] = {};
    std::map<uint64_t, uint8_t> memory_;
};

std::mutex g_errorsMutex;
std::vector<std::string> g_errors;

void collectError(const char *line)
{
    std::lock_guard<std::mutex> lock(g_errorsMutex);
    // Copies the text, so the logger's buffer need not outlive the call.
    g_errors.emplace_back(line);
}

struct HangCase
{
    const char *function; // the loader function that never returns
    const char *message;  // what the error log must say
};

} // namespace

TEST(LoaderTimeout, ACallThatNeverReturnsIsReportedAsItsTimeOut)
{
    ASSERT_FALSE(std::string(TELVO_NORFLET_RAMSIM_ELF).empty()) << "the test loader was not built";
    FlashLoaderImage image;
    std::string error;
    ASSERT_EQ(0, flashLoader_readImage(TELVO_NORFLET_RAMSIM_ELF, &image, &error)) << error;
    // The bank holds 64 blocks of 0x10000 bytes, 4 MB in all. The loader base lies 1 MB into the 4
    // MB of RAM, so the whole image has room there.
    const std::string deviceXml =
        std::string("<DeviceDatabase><Device Name=\"Loader target\" Manufacturer=\"Arm\" "
                    "CoreId=\"0x0E0100FF\" Endian=\"little\" ClockHz=\"25000000\">"
                    "<Ram start=\"0x20000000\" size=\"0x400000\"/>"
                    "<FlashBank name=\"QSPI\" base=\"0x90000000\" loader=\"") +
        TELVO_NORFLET_RAMSIM_ELF +
        "\" loaderBase=\"0x20100000\"><Blocks count=\"64\" size=\"0x10000\"/>"
        "</FlashBank></Device></DeviceDatabase>";
    // Each waits out the loader's own time limit for the call (4 s for these two).
    const HangCase cases[] = {
        {"Init", "flash loader Init timed out"},
        {"MORVEX_OPEN_CalcCRC", "flash loader CRC check timed out"},
    };
    for (const HangCase &c : cases) {
        SCOPED_TRACE(c.function);
        uint32_t entry = image.symbols[c.function];
        ASSERT_NE(0u, entry);
        // Where the runner loads it: the image is linked elsewhere.
        entry = entry - image.linkBase + 0x20100000;
        session_resetForTest();
        log_reset();
        g_errors.clear();
        log_setHandler(LogLevel::Error, collectError);
        DeviceDb db;
        std::vector<std::string> warnings;
        ASSERT_EQ(1, devicedb_loadText(&db, deviceXml, "test", &warnings, &error)) << error;
        // The session is given a pointer to the local db, which is why it is set back to null
        // before the loop body ends.
        session_setDeviceDbForTest(&db);
        Session &s = session_get();
        s.deviceIndex = 0;
        auto target = std::make_unique<HangingLoaderTarget>(entry);
        // Taken before the move, since the session owns the target afterwards. It stays valid
        // until s.backend.reset(), so the checks on core come first.
        HangingLoaderTarget &core = *target;
        s.backend = std::move(target);
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
        writes.emplace_back(0x90010000, std::vector<uint8_t>(0x100, 0x5A));
        uint64_t programmed = 0;
        // Both cases return this same code; only the log text tells which call hung.
        EXPECT_EQ(VORTA_ERR_DOWNLOAD_TRANSPORT, flashLoaderDownload_program(s, &writes, &programmed));
        // Has to run before g_errors is read, so that lines still queued in the log reach
        // collectError.
        log_flush();
        std::string all;
        for (const std::string &line : g_errors)
            all += line + "\n";
        EXPECT_NE(std::string::npos, all.find(c.message)) << all;
        EXPECT_NE(std::string::npos, all.find(std::string(c.function) + " did not return within")) << all;
        EXPECT_EQ(std::string::npos, all.find("does not read back")) << all;
        EXPECT_FALSE(core.ranWithInterruptsOn);
        // The mask starts at 0 and the stub sets it to 1, so 0 here means the download wrote the
        // old value back after halting the hung call.
        EXPECT_EQ(0u, core.primask) << "the interrupt mask is put back after the failure";
        s.backend.reset();
        session_setDeviceDbForTest(nullptr);
        session_resetForTest();
        log_setHandler(LogLevel::Error, nullptr);
    }
}
