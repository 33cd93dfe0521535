/*
 * Programs flash by running a loader in the target's RAM. The entry point sorts the pending writes
 * by bank, saves the core registers before the first loader runs, and hands each bank that has
 * work to programBank. That function reads the loader image, saves the RAM it will occupy, loads
 * it and lets runLoader call Init, the erases, the page programming and an optional CRC check,
 * with UnInit following even after a failure. Page size, time-outs and sector layout come from the
 * descriptor inside the image. RAM is written back after each bank, while the registers stay saved
 * until the banks are done or one fails.
 */
#include "api/flash_loader_download.h"

#include "core/flash_loader.h"
#include "core/log.h"
#include "devicedb/device_db.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

namespace vorta {

namespace {

constexpr int kNumSavedRegisters = 17; // r0-r15 and xPSR
constexpr uint32_t kStackBytes = 0x800;
// Offsets in the loader's device descriptor.
constexpr uint32_t kDescriptorBaseAddr = 132, kDescriptorTotalSize = 136, kDescriptorPageSize = 140;
// The sector table starts at the last of these offsets and has 8 bytes per entry, a size word and
// then an offset word.
constexpr uint32_t kDescriptorTimeoutProg = 152, kDescriptorTimeoutErase = 156, kDescriptorSectorInfo = 160;
// Bounds the scan of a sector table that has no end marker.
constexpr uint32_t kMaxSectorInfoEntries = 512;
constexpr uint32_t kSectorInfoEnd = 0xFFFFFFFF;
constexpr uint32_t kMaxPageSize = 0x10000;
// Floor for the time-out of a loader call; otherwise four times the descriptor's value applies.
constexpr int kMinCallTimeoutMs = 2000;
constexpr uint32_t kFncProgram = 2; // the FLM "fnc" argument of Init and UnInit: programming
// The CRC-32 polynomial in bit-reversed form, which goes with the right shift in crc32Update.
constexpr uint32_t kCrc32Poly = 0xEDB88320;

// Adds up the block groups, multiplying in 64 bits. Four blocks of 0x4000 and one of 0x10000 give
// 0x20000.
uint64_t bankSize(const FlashBank &bank)
{
    uint64_t total = 0;
    for (const VORTA_FLASH_BLOCK_INFO &group : bank.blocks) {
        total += uint64_t(group.NumBlocks) * group.BlockSize;
    }
    return total;
}

// Finds the first bank with a loader, in database order, that the range overlaps. A partial
// overlap is enough, so callers that need the whole range inside the bank must check that
// themselves.
const FlashBank *loaderBankAt(uint64_t address, uint32_t size)
{
    const DeviceEntry *device = session_device();
    if (!device) {
        return nullptr;
    }
    for (const FlashBank &bank : device->flash) {
        // Both ranges are half open. With a bank of 0x1000 bytes at 0x08000000, 0x20 bytes at
        // 0x08000FF0 touch it, while a write at 0x08001000 does not.
        if (!bank.loader.empty() && address < bank.base + bankSize(bank) && bank.base < address + size) {
            return &bank;
        }
    }
    return nullptr;
}

// The loader's file: relative names are anchored at the folder of the database file that names it;
// the resolved path must be a regular file, and that resolved path is what is read.
bool resolveLoader(const DeviceEntry &device, const FlashBank &bank, std::string *path)
{
    std::string name = bank.loader;
    // Reading name[0] relies on the bank having a loader name; flashLoaderDownload_program skips
    // banks without one.
    if (name[0] != '/') {
        size_t slash = device.origin.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        name = device.origin.substr(0, slash + 1) + name;
    }
    char resolved[PATH_MAX];
    struct stat st = {};
    // realpath fails for a missing file and resolves links and ".." parts, so the type check and
    // the later read both use the final name.
    if (!realpath(name.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    *path = resolved;
    return true;
}

// Works bit by bit on the running register and leaves the starting value and the final inversion
// to the caller. One step turns a register of 1 into 0xEDB88320: the shift gives 0 and the dropped
// bit brings in the polynomial.
uint32_t crc32Update(uint32_t crc, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) ? kCrc32Poly : 0);
        }
    }
    return crc;
}

// Assembles a little-endian word from single bytes, so neither alignment nor host byte order
// matters: 00 10 00 00 reads as 0x1000. A word beyond the image reads as 0, which the callers
// treat as not given: the default page size, the minimum time-out or an unusable sector layout.
uint32_t descriptorWord(const FlashLoaderImage &image, uint32_t offset)
{
    size_t at = image.devDscrOffset + offset;
    if (at + 4 > image.bytes.size()) {
        return 0;
    }
    return uint32_t(image.bytes[at]) | uint32_t(image.bytes[at + 1]) << 8 |
           uint32_t(image.bytes[at + 2]) << 16 | uint32_t(image.bytes[at + 3]) << 24;
}

// Logs the reason and hands the code back, so a caller can report and return in one statement.
int failWith(int code, const std::string &text)
{
    log_post(LogLevel::Error, "Download: " + text);
    return code;
}

// The loader's sectors as its descriptor lists them: {size, offset from BaseAddr} entries up to the
// end marker, each entry's sectors reaching to the next entry (the last to TotalSize).
struct SectorLayout
{
    uint32_t baseAddr = 0;
    uint32_t totalSize = 0;
    // For example, {0x4000, 0} and {0x10000, 0x10000} with a totalSize of 0x20000 describe four
    // sectors of 16 KiB followed by one of 64 KiB.
    std::vector<std::pair<uint32_t, uint32_t>> entries; // {sector size, first sector's offset}
};

// On false the layout may be partly filled and must not be used; runLoader then falls back to the
// database's blocks.
bool readSectorLayout(const FlashLoaderImage &image, SectorLayout *layout)
{
    layout->baseAddr = descriptorWord(image, kDescriptorBaseAddr);
    layout->totalSize = descriptorWord(image, kDescriptorTotalSize);
    layout->entries.clear();
    // Without an end marker the scan stops at the entry limit, or returns false once it runs past
    // the image, where sizes read as 0.
    for (uint32_t i = 0; i < kMaxSectorInfoEntries; ++i) {
        uint32_t size = descriptorWord(image, kDescriptorSectorInfo + 8 * i);
        uint32_t offset = descriptorWord(image, kDescriptorSectorInfo + 8 * i + 4);
        if (size == kSectorInfoEnd && offset == kSectorInfoEnd) {
            break;
        }
        // Sizes of zero, or entries out of order, leave the layout unusable.
        if (size == 0 || (!layout->entries.empty() && offset <= layout->entries.back().second)) {
            return false;
        }
        layout->entries.emplace_back(size, offset);
    }
    // The first entry must start at offset 0. Otherwise an offset below it would make the
    // subtraction in sectorsTouched wrap around.
    return !layout->entries.empty() && layout->entries.front().second == 0 && layout->totalSize != 0;
}

// Start addresses of the loader's sectors that [address, address + size) touches, or false when a byte
// lies outside the loader's flash.
bool sectorsTouched(const SectorLayout &layout, uint64_t address, uint64_t size, std::set<uint64_t> *sectors)
{
    if (size == 0) {
        return true;
    }
    // The sums are made in 64 bits, so flash that ends at the 4 GiB boundary does not wrap to 0.
    if (address < layout.baseAddr || address + size > uint64_t(layout.baseAddr) + layout.totalSize) {
        return false;
    }
    uint64_t offset = address - layout.baseAddr, end = offset + size;
    while (offset < end) {
        size_t e = 0;
        // Stops at the last entry that starts at or below the offset, which is the one whose
        // sector size applies there.
        while (e + 1 < layout.entries.size() && layout.entries[e + 1].second <= offset) {
            ++e;
        }
        uint64_t sectorSize = layout.entries[e].first, first = layout.entries[e].second;
        // Rounds down to the sector start, counted from the entry's own offset. With 0x4000
        // sectors at base 0x08000000, 0x4000 bytes at 0x08005000 give 0x08004000, then 0x08008000;
        // the next offset, 0xC000, is past the end at 0x9000.
        uint64_t sector = first + (offset - first) / sectorSize * sectorSize;
        sectors->insert(layout.baseAddr + sector);
        // Sector sizes of 0 were refused when the layout was read, so each round moves forward.
        offset = sector + sectorSize;
    }
    return true;
}

// The database's blocks, for loaders whose descriptor lists no sectors.
void blocksTouched(const FlashBank &bank,
                   const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> &writes,
                   std::set<uint64_t> *blocks)
{
    // The address runs on from one group to the next, since the groups lie back to back from the
    // bank's base.
    uint64_t address = bank.base;
    for (const VORTA_FLASH_BLOCK_INFO &group : bank.blocks) {
        for (uint32_t i = 0; i < group.NumBlocks; ++i, address += group.BlockSize) {
            for (const auto &write : writes) {
                if (write.first < address + group.BlockSize && address < write.first + write.second.size()) {
                    blocks->insert(address);
                }
            }
        }
    }
}

// What a loader call's failure is: a time-out, or the operation's own error.
int callFailure(int callRc, int operationCode, const std::string &error, const std::string &what)
{
    if (callRc == kErrTimeout) {
        return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT, "flash loader " + what + " timed out: " + error);
    }
    // The error text can be empty when the call itself ran but the loader returned a non-zero
    // result, so a general text takes its place.
    return failWith(operationCode, error.empty() ? "flash loader " + what + " failed" : error);
}

// Erases, programs and checks the writes with a loaded loader.
int runLoader(Session &s, const DeviceEntry &device, const FlashBank &bank, const FlashLoaderImage &image,
              FlashLoaderRunner &runner, uint32_t buffer, uint32_t pageSize,
              const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> &writes)
{
    // A descriptor value of 100 gives 400 and is raised to 2000, while 1000 gives 4000.
    int progTimeout =
        std::max<int>(kMinCallTimeoutMs, int(descriptorWord(image, kDescriptorTimeoutProg)) * 4);
    int eraseTimeout =
        std::max<int>(kMinCallTimeoutMs, int(descriptorWord(image, kDescriptorTimeoutErase)) * 4);
    std::string error;
    uint32_t result = 0;
    // A single Init for programming also covers the erase calls that follow.
    int rc =
        runner.call("Init", {uint32_t(bank.base), device.clockHz, kFncProgram}, progTimeout, &result, &error);
    if (rc < 0) {
        return callFailure(rc, VORTA_ERR_DOWNLOAD_TRANSPORT, error, "Init");
    }
    // rc tells whether the call could be run, and result is what the loader's function returned.
    // Both have to be good.
    if (result != 0) {
        return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT,
                        "flash loader Init failed with " + std::to_string(result));
    }
    // Erase every sector a write touches, once, as the loader divides its flash.
    std::set<uint64_t> sectors;
    SectorLayout layout;
    // With a usable layout, all writes are checked before the first erase, so one that lies
    // outside fails while the flash is still unchanged.
    if (readSectorLayout(image, &layout)) {
        for (const auto &write : writes) {
            if (!sectorsTouched(layout, write.first, write.second.size(), &sectors)) {
                return failWith(VORTA_ERR_DOWNLOAD_ERASE,
                                "a write lies outside the flash of the loader of bank " + bank.name);
            }
        }
    } else {
        log_post(LogLevel::Warning,
                 "Download: the flash loader lists no sectors; erasing the blocks of bank " + bank.name);
        blocksTouched(bank, writes, &sectors);
    }
    // Erasing is complete before programming starts, so a sector shared by two writes is not wiped
    // after the first of them is in place. Old content of these sectors that no write covers is
    // not kept.
    for (uint64_t sector : sectors) {
        rc = runner.call("EraseSector", {uint32_t(sector)}, eraseTimeout, &result, &error);
        if (rc < 0 || result != 0) {
            return callFailure(rc, VORTA_ERR_DOWNLOAD_ERASE, error, "erase");
        }
    }
    // The loader's own MORVEX_OPEN_Program is preferred when the image has it.
    const char *program = runner.address("MORVEX_OPEN_Program") ? "MORVEX_OPEN_Program" : "ProgramPage";
    for (const auto &write : writes) {
        // With a page size of 0x400, a write of 0x900 bytes goes out as 0x400, 0x400 and 0x100.
        // The last piece is passed with its real length and is not padded.
        for (size_t done = 0; done < write.second.size(); done += pageSize) {
            uint32_t n = uint32_t(std::min<size_t>(pageSize, write.second.size() - done));
            // The loader takes its data from this RAM buffer, so it has to be refilled before each
            // call. A short write counts as a failure.
            if (s.backend->writeMemory(buffer, n, write.second.data() + done, 0) != int(n)) {
                return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT,
                                "the loader's page buffer could not be written");
            }
            rc =
                runner.call(program, {uint32_t(write.first + done), n, buffer}, progTimeout, &result, &error);
            if (rc < 0 || result != 0) {
                return callFailure(rc, VORTA_ERR_DOWNLOAD_PROGRAM, error, "program");
            }
        }
        // Read back through the loader's CRC where it has one.
        if (runner.address("MORVEX_OPEN_CalcCRC")) {
            // The final inversion is applied on both sides, here and to result below, so the
            // loader has to return the running value without it.
            uint32_t expected = ~crc32Update(0xFFFFFFFF, write.second.data(), write.second.size());
            rc = runner.call("MORVEX_OPEN_CalcCRC",
                             {0xFFFFFFFF, uint32_t(write.first), uint32_t(write.second.size()), kCrc32Poly},
                             progTimeout, &result, &error);
            if (rc < 0) {
                return callFailure(rc, VORTA_ERR_DOWNLOAD_VERIFY, error, "CRC check");
            }
            if (~result != expected) {
                return failWith(VORTA_ERR_DOWNLOAD_VERIFY, "flash does not read back what was written");
            }
        }
    }
    return 0;
}

// Runs one bank's writes through its loader. The RAM the loader takes (image, call stub, stack, page
// buffer) is read first and written back afterwards: the same download may just have written it.
int programBank(Session &s, const DeviceEntry &device, const FlashBank &bank,
                const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> &writes)
{
    std::string path;
    if (!resolveLoader(device, bank, &path)) {
        return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT, "flash loader \"" + bank.loader + "\" not found");
    }
    FlashLoaderImage image;
    std::string error;
    if (flashLoader_readImage(path, &image, &error) < 0) {
        return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT, error);
    }
    // The database may fix the load address; otherwise the first RAM area is used. A base of 0
    // means that none was found and is refused below.
    uint64_t base = bank.loaderBase ? bank.loaderBase : (device.ram.empty() ? 0 : device.ram.front().start);
    uint32_t pageSize = descriptorWord(image, kDescriptorPageSize);
    // A page size that is missing or above the limit is replaced by 4 KiB.
    if (pageSize == 0 || pageSize > kMaxPageSize) {
        pageSize = 0x1000;
    }
    // This runner is never loaded. It only tells where RAM is free, which must be known before the
    // real stack top can be given to the second runner.
    FlashLoaderRunner probeLayout(*s.backend, image, uint32_t(base), 0);
    // Leaves room for the stack and rounds up to 8 bytes: free RAM from 0x20000404 gives
    // 0x20000C04, then 0x20000C08. The stack grows down from there and the page buffer starts at
    // the same address and goes up.
    uint32_t stackTop = (probeLayout.freeRam() + kStackBytes + 7) & ~7u;
    uint32_t buffer = stackTop;
    uint64_t end = uint64_t(buffer) + pageSize;
    bool fitsRam = false;
    // Everything from base to the end of the page buffer must lie in one RAM area; neighbouring
    // areas are not joined.
    for (const MemoryArea &ram : device.ram) {
        fitsRam = fitsRam || (base >= ram.start && end <= ram.start + ram.size);
    }
    if (base == 0 || !fitsRam) {
        return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT, "no RAM for the flash loader of bank " + bank.name);
    }
    std::vector<uint8_t> savedRam(size_t(end - base));
    // Nothing on the target has been changed yet, so a failure here can return without undoing
    // anything.
    if (s.backend->readMemory(base, uint32_t(savedRam.size()), savedRam.data(), 0) != int(savedRam.size())) {
        return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT,
                        "the RAM the flash loader of bank " + bank.name + " needs could not be saved");
    }
    // Keeps the first failure. The clean-up steps below still run after one, but set the code only
    // while it is 0.
    int code = 0;
    {
        FlashLoaderRunner runner(*s.backend, image, uint32_t(base), stackTop);
        // When loading fails, Init has not run, so UnInit is left out and only the RAM is written
        // back.
        if (runner.load(&error) < 0) {
            code = failWith(VORTA_ERR_DOWNLOAD_TRANSPORT, error);
        } else {
            code = runLoader(s, device, bank, image, runner, buffer, pageSize, writes);
            // UnInit after a failure too: it puts the flash interface back as Init found it.
            uint32_t result = 0;
            int progTimeout =
                std::max<int>(kMinCallTimeoutMs, int(descriptorWord(image, kDescriptorTimeoutProg)) * 4);
            int rc = runner.call("UnInit", {kFncProgram}, progTimeout, &result, &error);
            if (rc < 0 && code == 0) {
                code = callFailure(rc, VORTA_ERR_DOWNLOAD_TRANSPORT, error, "UnInit");
            }
            if (runner.restoreInterruptMask(&error) < 0 && code == 0) {
                code = failWith(VORTA_ERR_DOWNLOAD_TRANSPORT, error);
            }
        }
        // The runner's breakpoint goes before the RAM under it is written back.
    }
    // The write stands first in the condition, so the RAM is restored even when code already holds
    // a failure.
    if (s.backend->writeMemory(base, uint32_t(savedRam.size()), savedRam.data(), 0) != int(savedRam.size()) &&
        code == 0) {
        code = failWith(VORTA_ERR_DOWNLOAD_TRANSPORT,
                        "the RAM the flash loader of bank " + bank.name + " used could not be restored");
    }
    return code;
}

} // namespace

// Uses the same lookup that later sorts the writes by bank, so a write held back on this answer is
// matched to the same bank as long as the device stays the same.
bool flashLoaderDownload_isLoaderFlash(uint64_t address, uint32_t size)
{
    return loaderBankAt(address, size) != nullptr;
}

int flashLoaderDownload_program(Session &s, std::vector<std::pair<uint64_t, std::vector<uint8_t>>> *writes,
                                uint64_t *programmed)
{
    *programmed = 0;
    const DeviceEntry *device = session_device();
    // Without a device or backend the writes stay in the list for the caller to deal with, and 0
    // is returned.
    if (!device || !s.backend) {
        return 0;
    }
    // Save what the loader's calls overwrite.
    uint64_t saved[kNumSavedRegisters] = {};
    // Registers are read once, when the first bank with work turns up, and not at all when no
    // write belongs to a loader.
    bool haveRegisters = false;
    for (const FlashBank &bank : device->flash) {
        if (bank.loader.empty()) {
            continue;
        }
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> mine, rest;
        for (auto &write : *writes) {
            if (loaderBankAt(write.first, uint32_t(write.second.size())) != &bank) {
                rest.push_back(std::move(write));
                continue;
            }
            // The lookup matches on mere overlap, so a write that sticks out at either end is
            // refused here. With a bank ending at 0x0800FFFF, 0x20 bytes at 0x0800FFF0 fail.
            if (write.first < bank.base || write.first + write.second.size() > bank.base + bankSize(bank)) {
                return failWith(VORTA_ERR_DOWNLOAD_PROGRAM,
                                "a write crosses the end of flash bank " + bank.name);
            }
            mine.push_back(std::move(write));
        }
        // The caller's list keeps what is left for later banks or for the server.
        writes->swap(rest);
        if (mine.empty()) {
            continue;
        }
        if (!haveRegisters) {
            for (int r = 0; r < kNumSavedRegisters; ++r) {
                if (s.backend->readRegister(r, &saved[r]) < 0) {
                    return failWith(VORTA_ERR_DOWNLOAD_TRANSPORT, "registers could not be saved");
                }
            }
            haveRegisters = true;
        }
        int code = programBank(s, *device, bank, mine);
        if (code < 0) {
            for (int r = 0; r < kNumSavedRegisters; ++r) {
                s.backend->writeRegister(r, saved[r]);
            }
            return code;
        }
        for (const auto &write : mine) {
            *programmed += write.second.size();
        }
    }
    // Without the haveRegisters test, the zeros in saved would overwrite registers that no loader
    // has touched.
    for (int r = 0; haveRegisters && r < kNumSavedRegisters; ++r) {
        s.backend->writeRegister(r, saved[r]);
    }
    return 0;
}

} // namespace vorta
