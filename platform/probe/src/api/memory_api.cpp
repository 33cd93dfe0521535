// Memory reads and writes in every form, download and chip erase.
#include "api/api_common.h"
#include "api/flash_loader_download.h"
#include "core/memory_access.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

using namespace vorta;

namespace {

// Size of the pieces, and of the 0xFF buffer, with which VORTA_EraseChip fills memory.
constexpr uint32_t kEraseChunk = 4096;

struct FlashBlock
{
    uint64_t start;
    uint64_t size;
};

// The flash blocks the target has: from the server's memory map, else from the device database.
std::vector<FlashBlock> flashBlocks(const Session &s)
{
    std::vector<FlashBlock> blocks;
    if (s.backend) {
        for (const MemoryRegion &region : s.backend->memoryRegions()) {
            if (!region.flash || region.length == 0) {
                continue;
            }
            // A region that gives no block size counts as one block, so touching a single byte
            // erases the whole region.
            uint64_t step = region.flashBlockSize ? region.flashBlockSize : region.length;
            for (uint64_t offset = 0; offset < region.length; offset += step) {
                // The last block is cut at the region's end: 0x2800 bytes in blocks of 0x1000 give
                // 0x1000, 0x1000 and 0x800.
                blocks.push_back({region.start + offset, std::min(step, region.length - offset)});
            }
        }
    }
    // The database is used only when the server's map yields no flash at all; the two sources are
    // never mixed.
    if (blocks.empty()) {
        if (const DeviceEntry *device = session_device()) {
            for (const FlashBank &bank : device->flash) {
                uint64_t address = bank.base;
                for (const VORTA_FLASH_BLOCK_INFO &group : bank.blocks) {
                    for (uint32_t i = 0; i < group.NumBlocks; ++i) {
                        blocks.push_back({address, group.BlockSize});
                        address += group.BlockSize;
                    }
                }
            }
        }
    }
    return blocks;
}

// Compares half-open ranges, so a write that ends exactly where a block starts does not touch it.
bool overlapsFlash(const std::vector<FlashBlock> &blocks, uint64_t address, uint32_t size)
{
    for (const FlashBlock &block : blocks) {
        if (address < block.start + block.size && block.start < address + size) {
            return true;
        }
    }
    return false;
}

// Reads back what a download wrote into flash with plain writes: a server that cannot program flash
// may take the write and drop it. 0 when it matches, else a negative error (logged).
int verifyFlashWrite(Session &s, uint64_t address, uint32_t size, const uint8_t *data, uint32_t width)
{
    std::vector<uint8_t> back(size);
    // Reads with the same access width as the write, from the default zone, the only one for which
    // writeBytes asks for this check.
    int result = memaccess_read(s, address, size, back.data(), width, MemZone::Default);
    if (result == int(size) && std::memcmp(back.data(), data, size) == 0) {
        return 0;
    }
    char text[128];
    std::snprintf(text, sizeof text, "Download: flash at 0x%llX does not read back what was written",
                  static_cast<unsigned long long>(address));
    log_post(LogLevel::Error, text);
    // A read error is passed on as it is; a short read or a mismatch becomes kErrTarget.
    return result < 0 ? result : kErrTarget;
}

// Writes go out at once, except flash writes during a download on a backend that programs flash;
// download writes into flash through plain memory writes are read back and compared.
int writeBytes(Session &s, uint64_t address, uint32_t size, const uint8_t *data, uint32_t width, MemZone zone)
{
    // The overlap test comes last because flashBlocks builds its list anew on each call. Ordinary
    // writes outside a download skip that work.
    bool intoFlash = s.inDownload && s.backend && session_isConnected(s) && data &&
                     zone == MemZone::Default && overlapsFlash(flashBlocks(s), address, size);
    if (intoFlash &&
        (s.backend->caps().flashProgramming || flashLoaderDownload_isLoaderFlash(address, size))) {
        // The bytes are copied, because the caller's buffer need not outlive this call. The full
        // size is reported although nothing has reached the target yet, so erase and programming
        // errors show up only in RADAZIRU_EndDownload, which also adds these bytes to the total.
        s.pendingFlashWrites.emplace_back(address, std::vector<uint8_t>(data, data + size));
        return int(size);
    }
    int result = memaccess_write(s, address, size, data, width, zone);
    // Only the bytes the target accepted are compared, since a write may be shorter than asked.
    if (result > 0 && intoFlash) {
        int verified = verifyFlashWrite(s, address, uint32_t(result), data, width);
        if (verified < 0) {
            return verified;
        }
    }
    // Counts the bytes already sent to the target; held-back writes returned earlier and are not
    // included.
    if (result > 0 && s.inDownload) {
        s.downloadBytes += uint64_t(result);
    }
    return result;
}

// Common path of the byte-count reads. The lock macro also brings s into scope, so it must stand
// before the first use of the session.
int readEx(uint64_t address, uint32_t size, void *data, uint32_t width, const char *zone)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!data) {
        return -1;
    }
    return memaccess_read(s, address, size, static_cast<uint8_t *>(data), width, memzone_parse(zone));
}

// Goes through writeBytes and not straight to memaccess_write, so that writes into flash during a
// download can be held back or checked.
int writeEx(uint64_t address, uint32_t size, const void *data, uint32_t width, const char *zone)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!data) {
        return -1;
    }
    return writeBytes(s, address, size, static_cast<const uint8_t *>(data), width, memzone_parse(zone));
}

// Unit reads: values in host order, one status byte per item (0 read, 1 not read). The whole range
// goes in one access; when the target refuses part of it, item by item. Returns the items read, or a
// negative error when nothing can be read at all (not connected, running without background access).
template <typename T>
int readUnits(uint64_t address, uint32_t count, T *data, uint8_t *status, const char *zone)
{
    if (!data) {
        return -1;
    }
    const uint32_t width = sizeof(T);
    // The outputs are set to 0 and "not read" before the target is accessed, so they are defined
    // on the error returns that follow.
    for (uint32_t i = 0; i < count; ++i) {
        data[i] = 0;
        if (status) {
            status[i] = 1;
        }
    }
    if (count == 0) {
        return 0;
    }
    // Keeps the byte count within an int, because the result of the access is compared as one. For
    // 8-byte units the limit is 0x0FFFFFFF items.
    if (count > 0x7FFFFFFFu / width) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    MemZone memZone = memzone_parse(zone);
    std::vector<uint8_t> bytes(size_t(count) * width);
    int result = memaccess_read(s, address, uint32_t(bytes.size()), bytes.data(), width, memZone);
    if (result == int(bytes.size())) {
        for (uint32_t i = 0; i < count; ++i) {
            data[i] = T(session_valueFromTarget(s, &bytes[size_t(i) * width], width));
            if (status) {
                status[i] = 0;
            }
        }
        return int(count);
    }
    // A short read or a refusal by the target: find out item by item what can be read.
    if (result < 0 && result != kErrTarget) {
        return result;
    }
    int read = 0;
    // Starts again from the first item, whatever the single access had delivered. A refused item
    // does not end the loop: if the third of four fails, the status bytes are 0, 0, 1, 0 and the
    // return value is 3.
    for (uint32_t i = 0; i < count; ++i) {
        // Eight bytes hold the widest unit the exported functions use.
        uint8_t item[8];
        if (memaccess_read(s, address + uint64_t(i) * width, width, item, width, memZone) == int(width)) {
            data[i] = T(session_valueFromTarget(s, item, width));
            if (status) {
                status[i] = 0;
            }
            ++read;
        }
    }
    return read;
}

// Puts the value into the target's byte order and sends it through writeBytes, so single units
// follow the download rules too. Unlike writeEx it returns 0 for success, not a byte count.
template <typename T> int writeUnit(uint64_t address, T value, const char *zone)
{
    VORTA_LOCK_OR_RETURN(-1);
    uint8_t bytes[8];
    session_valueToTarget(s, uint64_t(value), bytes, sizeof(T));
    int result = writeBytes(s, address, sizeof(T), bytes, sizeof(T), memzone_parse(zone));
    // A short write has no error code of its own and becomes -1.
    return result == int(sizeof(T)) ? 0 : (result < 0 ? result : -1);
}

} // namespace

extern "C" {

// In this family n counts bytes and aw is the access width. The plain forms widen a 32-bit address
// with zeros, while the _64 forms take the full address; both end in readEx.
int RADAZIRU_ReadMemEx(uint32_t addr, uint32_t n, void *data, uint32_t aw)
{
    return readEx(addr, n, data, aw, nullptr);
}
int VORTA_ReadMemEx_64(uint64_t addr, uint32_t n, void *data, uint32_t aw)
{
    return readEx(addr, n, data, aw, nullptr);
}
int VORTA_ReadMemZonedEx(uint32_t addr, uint32_t n, void *data, uint32_t aw, const char *zone)
{
    return readEx(addr, n, data, aw, zone);
}
int VORTA_ReadMemZonedEx_64(uint64_t addr, uint32_t n, void *data, uint32_t aw, const char *zone)
{
    return readEx(addr, n, data, aw, zone);
}

// From here on n counts items, not bytes. The type of data selects the readUnits instance and with
// it the access width, so changing a parameter type changes how the target is accessed.
int RADAZIRU_ReadMemU8(uint32_t addr, uint32_t n, uint8_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
int VORTA_ReadMemU8_64(uint64_t addr, uint32_t n, uint8_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
int RADAZIRU_ReadMemU16(uint32_t addr, uint32_t n, uint16_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
int VORTA_ReadMemU16_64(uint64_t addr, uint32_t n, uint16_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
int RADAZIRU_ReadMemU32(uint32_t addr, uint32_t n, uint32_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
int VORTA_ReadMemU32_64(uint64_t addr, uint32_t n, uint32_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
int RADAZIRU_ReadMemU64(uint32_t addr, uint32_t n, uint64_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
int VORTA_ReadMemU64_64(uint64_t addr, uint32_t n, uint64_t *data, uint8_t *status)
{
    return readUnits(addr, n, data, status, nullptr);
}
// The zoned forms differ from those above only in passing the caller's zone name on for parsing.
int VORTA_ReadMemZonedU16(uint32_t addr, uint32_t n, uint16_t *data, uint8_t *status, const char *zone)
{
    return readUnits(addr, n, data, status, zone);
}
int VORTA_ReadMemZonedU16_64(uint64_t addr, uint32_t n, uint16_t *data, uint8_t *status, const char *zone)
{
    return readUnits(addr, n, data, status, zone);
}
int VORTA_ReadMemZonedU32(uint32_t addr, uint32_t n, uint32_t *data, uint8_t *status, const char *zone)
{
    return readUnits(addr, n, data, status, zone);
}
int VORTA_ReadMemZonedU32_64(uint64_t addr, uint32_t n, uint32_t *data, uint8_t *status, const char *zone)
{
    return readUnits(addr, n, data, status, zone);
}

// The return value is what writeBytes reports. During a download it can therefore cover bytes that
// are only held back for later.
int RADAZIRU_WriteMemEx(uint32_t addr, uint32_t n, const void *data, uint32_t aw)
{
    return writeEx(addr, n, data, aw, nullptr);
}
int VORTA_WriteMemEx_64(uint64_t addr, uint32_t n, const void *data, uint32_t aw)
{
    return writeEx(addr, n, data, aw, nullptr);
}
int VORTA_WriteMemZonedEx(uint32_t addr, uint32_t n, const void *data, uint32_t aw, const char *zone)
{
    return writeEx(addr, n, data, aw, zone);
}
int VORTA_WriteMemZonedEx_64(uint64_t addr, uint32_t n, const void *data, uint32_t aw, const char *zone)
{
    return writeEx(addr, n, data, aw, zone);
}
// The unit's width comes from the type of value, so the parameter type decides whether 1, 2, 4 or
// 8 bytes are written.
int RADAZIRU_WriteU8(uint32_t addr, uint8_t value)
{
    return writeUnit(addr, value, nullptr);
}
// Called by the debugger with the low 32 bits of a wider address; the full-width form is
// VORTA_WriteU8_64.
int VORTA_WriteU8(uint32_t addr, uint8_t value)
{
    return writeUnit(addr, value, nullptr);
}
int VORTA_WriteU8_64(uint64_t addr, uint8_t value)
{
    return writeUnit(addr, value, nullptr);
}
int RADAZIRU_WriteU16(uint32_t addr, uint16_t value)
{
    return writeUnit(addr, value, nullptr);
}
int VORTA_WriteU16_64(uint64_t addr, uint16_t value)
{
    return writeUnit(addr, value, nullptr);
}
int RADAZIRU_WriteU32(uint32_t addr, uint32_t value)
{
    return writeUnit(addr, value, nullptr);
}
int VORTA_WriteU32_64(uint64_t addr, uint32_t value)
{
    return writeUnit(addr, value, nullptr);
}
int RADAZIRU_WriteU64(uint32_t addr, uint64_t value)
{
    return writeUnit(addr, value, nullptr);
}
int VORTA_WriteU64_64(uint64_t addr, uint64_t value)
{
    return writeUnit(addr, value, nullptr);
}
int VORTA_WriteZonedU16(uint32_t addr, uint16_t value, const char *zone)
{
    return writeUnit(addr, value, zone);
}
int VORTA_WriteZonedU16_64(uint64_t addr, uint16_t value, const char *zone)
{
    return writeUnit(addr, value, zone);
}
int VORTA_WriteZonedU32(uint32_t addr, uint32_t value, const char *zone)
{
    return writeUnit(addr, value, zone);
}
int VORTA_WriteZonedU32_64(uint64_t addr, uint32_t value, const char *zone)
{
    return writeUnit(addr, value, zone);
}

int RADAZIRU_BeginDownload(uint32_t flags)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (s.state != SessionState::Connected) {
        return -1;
    }
    // From here on writeBytes counts what it sends and treats flash specially. Clearing the count
    // and the held-back writes drops what an unfinished earlier download left behind.
    s.inDownload = true;
    s.downloadBytes = 0;
    s.pendingFlashWrites.clear();
    return 0;
}

// Finishes a download and returns the bytes written, or an error code. The order matters: stop the
// target, run the loader banks, erase, program, then flashDone. Without a preceding begin it
// returns 0.
int RADAZIRU_EndDownload(void)
{
    VORTA_LOCK_OR_RETURN(VORTA_ERR_DOWNLOAD_TRANSPORT);
    if (!s.inDownload) {
        return 0;
    }
    // The download state is cleared and moved into locals before the first step that can fail, so
    // a failed download leaves nothing behind for the next one.
    s.inDownload = false;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
    writes.swap(s.pendingFlashWrites);
    uint64_t total = s.downloadBytes;
    s.downloadBytes = 0;
    // No write was held back, so the data has already gone out through writeBytes and only the
    // count is left to report.
    if (writes.empty()) {
        vectorcatch_apply(s); // a new program brings new handlers
        // The total is capped at the largest int, because a larger one would turn negative and
        // look like an error.
        return int(std::min<uint64_t>(total, 0x7FFFFFFF));
    }
    if (s.state != SessionState::Connected || !s.backend) {
        return VORTA_ERR_DOWNLOAD_TRANSPORT;
    }
    // The loader needs a halted target, so the stop must begin before it is called, and the object
    // has to live through the flash work below.
    TransientStop stop(s);
    if (stop.begin() < 0) {
        return VORTA_ERR_DOWNLOAD_TRANSPORT;
    }
    // Banks with a flash loader first; the rest goes through the server.
    uint64_t loaderBytes = 0;
    // Removes the writes it has programmed from the list, so the blocks erased below are chosen
    // only for those that remain.
    int loaderResult = flashLoaderDownload_program(s, &writes, &loaderBytes);
    if (loaderResult < 0) {
        return loaderResult;
    }
    total += loaderBytes;
    if (writes.empty()) {
        vectorcatch_apply(s);
        return int(std::min<uint64_t>(total, 0x7FFFFFFF));
    }
    // Erase every block a write touches, once, then program.
    std::set<std::pair<uint64_t, uint64_t>> toErase;
    // With blocks of 0x1000, writes of 0x200 bytes at 0x08000100 and 0x1000 bytes at 0x08000800
    // select the blocks at 0x08000000 and 0x08001000, each once. The set also drops duplicates
    // when two sources list the same block.
    for (const FlashBlock &block : flashBlocks(s)) {
        for (const auto &write : writes) {
            if (write.first < block.start + block.size && block.start < write.first + write.second.size()) {
                toErase.insert({block.start, block.size});
                break;
            }
        }
    }
    // All erases come before the first write, otherwise a block shared by two writes could lose
    // data just programmed.
    for (const auto &block : toErase) {
        int result = s.backend->flashErase(block.first, uint32_t(block.second));
        // The session is told the result before it is tested, so it learns of failures as well.
        session_noteResult(s, result);
        if (result < 0) {
            log_post(LogLevel::Error, "EndDownload: flash erase failed");
            return VORTA_ERR_DOWNLOAD_ERASE;
        }
    }
    for (const auto &write : writes) {
        int result = s.backend->flashWrite(write.first, uint32_t(write.second.size()), write.second.data());
        session_noteResult(s, result);
        if (result < 0) {
            log_post(LogLevel::Error, "EndDownload: flash programming failed");
            return VORTA_ERR_DOWNLOAD_PROGRAM;
        }
        total += write.second.size();
    }
    // Has to follow the last write. A failure reported only at this point still counts as a
    // programming error.
    int done = s.backend->flashDone();
    session_noteResult(s, done);
    if (done < 0) {
        return VORTA_ERR_DOWNLOAD_PROGRAM;
    }
    vectorcatch_apply(s);
    return int(std::min<uint64_t>(total, 0x7FFFFFFF));
}

// Erases the banks the device database lists, so it needs a selected device with flash. A failure
// stops at the current bank and returns -1; banks before it stay erased.
int VORTA_EraseChip(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (s.state != SessionState::Connected || !s.backend) {
        return -1;
    }
    const DeviceEntry *device = session_device();
    if (!device || device->flash.empty()) {
        return -1;
    }
    TransientStop stop(s);
    if (stop.begin() < 0) {
        return -1;
    }
    bool programs = s.backend->caps().flashProgramming;
    std::vector<uint8_t> erased(kEraseChunk, 0xFF);
    for (const FlashBank &bank : device->flash) {
        if (programs) {
            // Each bank is erased with one request for its whole size; flashDone follows once,
            // after the last bank.
            int result = s.backend->flashErase(bank.base, uint32_t(bank.totalSize));
            session_noteResult(s, result);
            if (result < 0) {
                return -1;
            }
            continue;
        }
        // Memory that debug writes reach (QEMU): fill it with the erased value.
        for (uint64_t offset = 0; offset < bank.totalSize; offset += kEraseChunk) {
            uint32_t size = uint32_t(std::min<uint64_t>(kEraseChunk, bank.totalSize - offset));
            // Uses memaccess_write directly, so the fill is neither held back nor counted as part
            // of a download. A bank of 9216 bytes takes pieces of 4096, 4096 and 1024.
            int result = memaccess_write(s, bank.base + offset, size, erased.data(), 0, MemZone::Default);
            if (result != int(size)) {
                return -1;
            }
        }
    }
    // Only the flash commands need completing; memory filled by plain writes is already done.
    if (programs) {
        int done = s.backend->flashDone();
        session_noteResult(s, done);
        if (done < 0) {
            return -1;
        }
    }
    return 0;
}

} // extern "C"
