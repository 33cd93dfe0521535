/*
 * Finds a control block in target memory and moves bytes through the ring buffers it describes.
 * qlt_start loads the block from a configured address or searches for it, and keeps the buffer
 * layout in s.qltRun; qlt_read and qlt_write need that state and share transfer, which fetches the
 * ring offsets anew on each call. The target and the host each advance one offset per ring, so the
 * host writes back only its own. All target access goes through memaccess_read and memaccess_write
 * in the default zone.
 */
#include "core/qlt_channels.h"

#include "core/log.h"
#include "core/memory_access.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorta {
namespace {

constexpr char kMagicPrefix[] = "TELVO_QLT_CB_0"; // followed by '1' or '2' and a NUL
// The 14 characters of the prefix, the variant digit at index 14 and the NUL at index 15.
constexpr size_t kMagicSize = 16;
// The magic is followed by two 32-bit counts, up-buffers at offset 16 and down-buffers at 20.
constexpr size_t kHeaderSize = 24;
constexpr size_t kNarrowDescriptor = 24;
constexpr size_t kWideDescriptor = 40;
constexpr uint32_t kMaxBuffersPerDirection = 16;
constexpr uint32_t kMaxRingSize = 16u << 20;
// Without SetQLTAddr or search ranges the search covers the start of each RAM area only: reading
// megabytes through the monitor of a running QEMU takes seconds.
constexpr uint64_t kDefaultSearchBytes = 256u << 10;
constexpr uint32_t kSearchChunk = 4096;

// Offsets inside one descriptor.
struct DescriptorLayout
{
    size_t size;
    unsigned pointerWidth;
    size_t bufferOffset, sizeOffset, wrOffset, rdOffset;
};
// In both layouts the read offset directly follows the write offset; readOffsets relies on this to
// fetch the two with one 8-byte read.
constexpr DescriptorLayout kNarrow{kNarrowDescriptor, 4, 4, 8, 12, 16};
constexpr DescriptorLayout kWide{kWideDescriptor, 8, 8, 16, 20, 24};

const DescriptorLayout &layoutOf(const QltRuntime &run)
{
    return run.wide ? kWide : kNarrow;
}

int writeU32(Session &s, uint64_t address, uint32_t value)
{
    uint8_t bytes[4];
    session_valueToTarget(s, value, bytes, 4);
    // A short count and a negative backend error both become kQltAccess.
    return memaccess_write(s, address, 4, bytes, 0, MemZone::Default) == 4 ? kQltOk : kQltAccess;
}

// Both offsets of a ring, read in one access so they belong to the same moment.
int readOffsets(Session &s, const QltRuntime &run, const QltBuffer &buffer, uint32_t *wr, uint32_t *rd)
{
    const DescriptorLayout &layout = layoutOf(run);
    uint8_t bytes[8];
    if (memaccess_read(s, buffer.descriptor + layout.wrOffset, 8, bytes, 0, MemZone::Default) != 8) {
        return kQltAccess;
    }
    *wr = uint32_t(session_valueFromTarget(s, bytes, 4));
    *rd = uint32_t(session_valueFromTarget(s, bytes + 4, 4));
    // Offsets must lie inside the ring, or the unsigned subtractions in ringAccess and the movable
    // lambdas would wrap to huge sizes.
    return *wr < buffer.size && *rd < buffer.size ? kQltOk : kQltCorrupt;
}

// Copies `size` bytes between the host and the ring from offset `start`, wrapping at the ring's end.
template <typename Access>
int ringAccess(const QltBuffer &buffer, uint32_t start, uint32_t size, Access access)
{
    // With a ring of 16, start 12 and size 10, the first piece is 4 bytes at offset 12 and the
    // second 6 bytes at the ring's start. The third argument of access is the count already done,
    // 0 and then 4 here, which places the piece in the host's buffer.
    const uint32_t first = std::min(size, buffer.size - start);
    if (first > 0 && access(buffer.buffer + start, first, 0u) != int(first)) {
        return kQltAccess;
    }
    if (size > first && access(buffer.buffer, size - first, first) != int(size - first)) {
        return kQltAccess;
    }
    return kQltOk;
}

bool plausibleHeader(const uint8_t *bytes, bool *wide)
{
    if (memcmp(bytes, kMagicPrefix, sizeof kMagicPrefix - 1) != 0 || bytes[kMagicSize - 1] != 0) {
        return false;
    }
    const uint8_t variant = bytes[sizeof kMagicPrefix - 1];
    if (variant != '1' && variant != '2') {
        return false;
    }
    *wide = variant == '2';
    return true;
}

// Reads the header and descriptors at `address` into run; kQltOk when they make sense.
int loadControlBlock(Session &s, uint64_t address, QltRuntime *run, std::string *error)
{
    uint8_t header[kHeaderSize];
    if (memaccess_read(s, address, kHeaderSize, header, 0, MemZone::Default) != int(kHeaderSize)) {
        *error = "the control block cannot be read";
        return kQltAccess;
    }
    QltRuntime found;
    if (!plausibleHeader(header, &found.wide)) {
        *error = "no control block";
        return kQltNoControlBlock;
    }
    const uint32_t up = uint32_t(session_valueFromTarget(s, header + 16, 4));
    const uint32_t down = uint32_t(session_valueFromTarget(s, header + 20, 4));
    // Bounding each count first keeps the sum from overflowing and the table small: at most 32
    // descriptors of 40 bytes, 1280 in all.
    if (up > kMaxBuffersPerDirection || down > kMaxBuffersPerDirection || up + down == 0) {
        *error = "implausible buffer counts";
        return kQltCorrupt;
    }
    const DescriptorLayout &layout = layoutOf(found);
    std::vector<uint8_t> table(layout.size * (up + down));
    if (memaccess_read(s, address + kHeaderSize, uint32_t(table.size()), table.data(), 0, MemZone::Default) !=
        int(table.size())) {
        *error = "the buffer descriptors cannot be read";
        return kQltAccess;
    }
    // The table holds all up-buffers first, then the down-buffers.
    for (uint32_t i = 0; i < up + down; ++i) {
        const uint8_t *d = &table[i * layout.size];
        QltBuffer buffer;
        buffer.descriptor = address + kHeaderSize + i * layout.size;
        buffer.buffer = session_valueFromTarget(s, d + layout.bufferOffset, layout.pointerWidth);
        buffer.size = uint32_t(session_valueFromTarget(s, d + layout.sizeOffset, 4));
        // One byte of a ring stays unused, so a size below 2 could carry nothing. The last test
        // refuses a buffer that runs past the end of the address space.
        if (buffer.size < 2 || buffer.size > kMaxRingSize || buffer.buffer + buffer.size < buffer.buffer) {
            *error = "buffer " + std::to_string(i) + " has an implausible size";
            return kQltCorrupt;
        }
        (i < up ? found.up : found.down).push_back(buffer);
    }
    // The caller's run is assigned only now, so a block that fails half-way leaves it untouched.
    found.controlBlock = address;
    *run = std::move(found);
    return kQltOk;
}

// Searches [start, start + size) for a control block that loads.
int searchRange(Session &s, uint64_t start, uint64_t size, QltRuntime *run)
{
    std::vector<uint8_t> chunk(kSearchChunk);
    // Chunks overlap by a header, so a block that straddles two chunks is still seen whole.
    for (uint64_t offset = 0; offset < size; offset += kSearchChunk - kHeaderSize) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kSearchChunk, size - offset));
        // A remainder shorter than a header cannot hold a block, and an unreadable chunk ends the
        // search of this range only; qlt_start goes on to the next.
        if (n < kHeaderSize ||
            memaccess_read(s, start + offset, n, chunk.data(), 0, MemZone::Default) != int(n)) {
            break;
        }
        for (size_t at = 0; at + kHeaderSize <= n;) {
            const long hit = qlt_findMagic(chunk.data() + at, n - at);
            if (hit < 0) {
                break;
            }
            std::string ignored;
            if (loadControlBlock(s, start + offset + at + size_t(hit), run, &ignored) == kQltOk) {
                return kQltOk;
            }
            // The magic can also occur in memory that is no valid control block, so after a failed
            // load the scan resumes one byte past the hit.
            at += size_t(hit) + 1;
        }
        // Without this stop, the overlap would cause another read of a tail that has already been
        // searched.
        if (offset + n >= size) {
            break;
        }
    }
    return kQltNoControlBlock;
}

// Which offset of a ring the host moves: rdOff of up-buffers, wrOff of down-buffers.
enum class HostOffset
{
    Read,
    Write
};

// Moves up to `size` bytes over the host's side of one ring: `movable(ring size, wr, rd)` is what
// may move now, `copy` moves a piece. The host's offset moves only after the bytes are copied, so
// the target never sees space (or data) that is not there yet. The count, or a QltResult.
template <typename Movable, typename Copy>
int transfer(Session &s, const std::vector<QltBuffer> &side, uint32_t index, const void *data, uint32_t size,
             HostOffset host, Movable movable, Copy copy)
{
    const QltRuntime &run = s.qltRun;
    // Tested before the index, so a session without a control block reports kQltNotStarted and not
    // a bad buffer.
    if (!run.started) {
        return kQltNotStarted;
    }
    if (!data || index >= side.size()) {
        return kQltBadBuffer;
    }
    const QltBuffer &buffer = side[index];
    uint32_t wr = 0, rd = 0;
    int result = readOffsets(s, run, buffer, &wr, &rd);
    if (result != kQltOk) {
        return result;
    }
    const uint32_t from = host == HostOffset::Read ? rd : wr;
    const uint32_t take = std::min(movable(buffer.size, wr, rd), size);
    if (take == 0) {
        return 0;
    }
    result = ringAccess(buffer, from, take, copy);
    if (result != kQltOk) {
        return result;
    }
    const DescriptorLayout &layout = layoutOf(run);
    const size_t offset = host == HostOffset::Read ? layout.rdOffset : layout.wrOffset;
    // The modulo takes the offset back to 0 at the ring's end: from 12, a move of 4 in a ring of
    // 16 gives 0.
    result = writeU32(s, buffer.descriptor + offset, (from + take) % buffer.size);
    return result == kQltOk ? int(take) : result;
}

} // namespace

long qlt_findMagic(const uint8_t *bytes, size_t size)
{
    bool wide = false;
    for (size_t at = 0; at + kMagicSize <= size; ++at) {
        // Comparing the first character cheaply skips most positions before the full header test.
        if (bytes[at] == 'T' && plausibleHeader(bytes + at, &wide)) {
            return long(at);
        }
    }
    return -1;
}

int qlt_start(Session &s, std::string *error)
{
    // Dropped before anything can fail, so an unsuccessful start leaves the session not started
    // instead of using old descriptors.
    s.qltRun = QltRuntime();
    QltRuntime run;
    if (s.qlt.haveAddress) {
        int result = loadControlBlock(s, s.qlt.controlBlock, &run, error);
        if (result != kQltOk) {
            char where[32];
            std::snprintf(where, sizeof where, " at 0x%" PRIx64, s.qlt.controlBlock);
            *error += where;
            return result;
        }
    } else {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (const auto &range : s.qlt.searchRanges) {
            ranges.emplace_back(range.first, range.second);
        }
        const DeviceEntry *device = session_device();
        // Device RAM is searched only when no ranges were configured. With neither, the loop below
        // does nothing and the result stays kQltNoControlBlock.
        if (ranges.empty() && device) {
            for (const MemoryArea &area : device->ram) {
                ranges.emplace_back(area.start, std::min<uint64_t>(area.size, kDefaultSearchBytes));
            }
        }
        int result = kQltNoControlBlock;
        for (const auto &range : ranges) {
            if ((result = searchRange(s, range.first, range.second, &run)) == kQltOk) {
                break;
            }
        }
        if (result != kQltOk) {
            *error = "no control block found";
            return result;
        }
    }
    // Set only after a successful load, as transfer takes this flag as proof that the buffer lists
    // are filled.
    run.started = true;
    s.qltRun = std::move(run);
    return kQltOk;
}

void qlt_stop(Session &s)
{
    s.qltRun = QltRuntime();
}

int qlt_read(Session &s, uint32_t index, char *data, uint32_t size)
{
    // The unread bytes may wrap: in a ring of 16 with wr 3 and rd 10, 16 - 10 + 3 gives 9. Equal
    // offsets mean an empty ring and return 0.
    return transfer(
        s, s.qltRun.up, index, data, size, HostOffset::Read,
        [](uint32_t ring, uint32_t wr, uint32_t rd) { return wr >= rd ? wr - rd : ring - rd + wr; },
        [&](uint64_t address, uint32_t n, uint32_t done) {
            return memaccess_read(s, address, n, reinterpret_cast<uint8_t *>(data) + done, 0,
                                  MemZone::Default);
        });
}

int qlt_write(Session &s, uint32_t index, const char *data, uint32_t size)
{
    // Computes the free space less one byte, because a full ring would otherwise have equal
    // offsets and look empty. In a ring of 16, equal offsets allow 15 bytes, and wr 10 with rd 3
    // allows 16 - 10 + 3 - 1 = 8. When the ring is full the result is 0, so the call returns at
    // once without waiting for room.
    return transfer(
        s, s.qltRun.down, index, data, size, HostOffset::Write,
        [](uint32_t ring, uint32_t wr, uint32_t rd) { return (rd > wr ? rd - wr : ring - wr + rd) - 1; },
        [&](uint64_t address, uint32_t n, uint32_t done) {
            return memaccess_write(s, address, n, reinterpret_cast<const uint8_t *>(data) + done, 0,
                                   MemZone::Default);
        });
}

} // namespace vorta
