// The snapshot section of an execution-counter store, little-endian:
//   U64 tag, U64 length of what follows (12 + sum over regions of 16 + 8 x counters),
//   U64 the store's total, U32 region count, then per region: U64 counter count c,
//   U64 start address, c x U64 counters (start + 2k at position k).
// Snapshots are files that people exchange, so a section is read as untrusted input.

#include "trace/counters/ExecCount.h"

#include "program/containers/ChunkedArray.h"
#include "program/containers/LittleEndianBytes.h"
#include "program/links/CoreLink.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr U64 SECTION_FIXED_BYTES = 12; // total and region count
constexpr U64 REGION_HEADER_BYTES = 16; // counter count and start address
// Bounds how far the counter buffer grows before the stream has to deliver: 0x10000 counters are
// 512 KB per read.
constexpr U64 READ_CHUNK_COUNTERS = 0x10000;

const char *const OUT_OF_MEMORY_TEXT = "out of memory";
const char *const DAMAGED_SECTION_TEXT = "execution counter section is damaged";
const char *const BEYOND_FILE_TEXT = "execution counter section is longer than the session file";
const char *const TOO_MANY_COUNTERS_TEXT =
    "execution counter section holds more counters than a session file may hold";

void SetError(const SNAPSHOT_STREAM *stream, const char *text)
{
    if (stream && stream->SetError)
        stream->SetError(stream->Context, text);
}

// A failed read clears *ok and nothing here sets it again, so a caller can make several reads with
// one flag and test it once at the end.
U64 ReadLittleEndian(const SNAPSHOT_STREAM *stream, int bytes, bool *ok)
{
    U8 buffer[8] = {};
    if (stream->Read(stream->Context, buffer, U64(bytes)) != 0) {
        *ok = false;
        return 0;
    }
    return LoadLittleEndian(buffer, bytes);
}

int WriteLittleEndian(const SNAPSHOT_STREAM *stream, U64 value, int bytes)
{
    U8 buffer[8];
    StoreLittleEndian(buffer, value, bytes);
    return stream->Write(stream->Context, buffer, U64(bytes));
}

// One region's counters in host byte order; Counters[k] belongs to address Start + 2k.
struct LOADED_REGION
{
    U64 Start;
    std::vector<U64> Counters;
};

} // namespace

int ExecCount_Save(const EXEC_COUNTER_STORE *store, const SNAPSHOT_STREAM *stream)
{
    U32 count = 0;
    const VFile::DATA_SEGMENT_RECORD *records = Core::GetMemRegions(&count);
    std::vector<EXEC_COUNT_REGION> regions;
    for (U32 i = 0; i < count; i++)
        regions.push_back(EXEC_COUNT_REGION{records[i].VirtualAddress, records[i].Size});
    // With no regions the data pointer may be null, which ExecCount_SaveRegions accepts for a
    // count of 0.
    return ExecCount_SaveRegions(store, stream, regions.data(), U32(regions.size()));
}

// The section length goes out before any counter, so it is computed in a first pass and the second
// pass must produce exactly that many bytes. A null store yields a section of zeros with total 0.
// After a failure the bytes already written stay in the stream.
int ExecCount_SaveRegions(const EXEC_COUNTER_STORE *store, const SNAPSHOT_STREAM *stream,
                          const EXEC_COUNT_REGION *regions, U32 regionCount)
{
    if (!stream || !stream->Write || !stream->WriteBlock || (regionCount && !regions))
        return EXEC_COUNT_FAILED;
    U64 length = SECTION_FIXED_BYTES;
    // Size / 2 is rounded down before the multiplication, as in the writing loop below. One region
    // of 0x100 bytes has 128 counters, so the length is 12 + 16 + 1024 = 1052.
    for (U32 i = 0; i < regionCount; i++)
        length += REGION_HEADER_BYTES + regions[i].Size / 2 * 8;

    if (WriteLittleEndian(stream, EXEC_COUNT_SECTION_TAG, 8) != 0 ||
        WriteLittleEndian(stream, length, 8) != 0 ||
        WriteLittleEndian(stream, ExecCount_GetTotal(store), 8) != 0 ||
        WriteLittleEndian(stream, regionCount, 4) != 0)
        return EXEC_COUNT_FAILED;

    for (U32 i = 0; i < regionCount; i++) {
        const U64 counters = regions[i].Size / 2;
        U64 *values = new (std::nothrow) U64[std::max<U64>(counters, 1)];
        if (!values) {
            SetError(stream, OUT_OF_MEMORY_TEXT);
            return EXEC_COUNT_FAILED;
        }
        ExecCount_ReadRun(store, regions[i].Start, counters, values);
        U8 start[8];
        StoreLittleEndian(start, regions[i].Start, 8);
        // Converts in place: each value is passed as an argument before its own 8 bytes are
        // overwritten. From here on the array holds file bytes, not usable numbers.
        for (U64 k = 0; k < counters; k++)
            StoreLittleEndian(reinterpret_cast<U8 *>(values + k), values[k], 8);
        const bool written = WriteLittleEndian(stream, counters, 8) == 0 &&
                             stream->WriteBlock(stream->Context, start, 8) == 0 &&
                             stream->WriteBlock(stream->Context, values, counters * 8) == 0;
        // Freed before the result is tested, so the failure return does not leak the array.
        delete[] values;
        if (!written)
            return EXEC_COUNT_FAILED;
        if (stream->ReportProgress)
            stream->ReportProgress(stream->Context, counters * 8);
    }
    return EXEC_COUNT_OK;
}

struct EXEC_COUNT_SECTION
{
    U64 Total = 0;
    std::vector<LOADED_REGION> Regions;
};

// Reads in file order and keeps in `remaining` how many bytes of the declared length are still
// unclaimed; each header and counter block is checked against it before being subtracted. *section
// stays null unless EXEC_COUNT_OK is returned. Once the tag has matched, a failure leaves the
// stream somewhere inside the section.
int ExecCount_ReadSection(const SNAPSHOT_STREAM *stream, U32 addrSize, EXEC_COUNT_SECTION **section)
{
    if (!section)
        return EXEC_COUNT_FAILED;
    *section = nullptr;
    if (!stream || !stream->Read || !stream->ReadTag)
        return EXEC_COUNT_FAILED;
    const int tag = stream->ReadTag(stream->Context, EXEC_COUNT_SECTION_TAG);
    if (tag == EXEC_COUNT_OTHER_SECTION)
        return EXEC_COUNT_OTHER_SECTION;
    auto fail = [&](const char *text) {
        SetError(stream, text);
        return EXEC_COUNT_FAILED;
    };
    auto damaged = [&]() { return fail(DAMAGED_SECTION_TEXT); };
    if (tag != 0)
        return damaged();

    bool ok = true;
    // The length does not include the tag or itself. A section of one region with 128 counters
    // starts at 1052, drops to 1040 after the fixed part, to 1024 after the region header and to 0
    // after the counters.
    U64 remaining = ReadLittleEndian(stream, 8, &ok);
    const U64 total = ReadLittleEndian(stream, 8, &ok);
    const U64 regionCount = ReadLittleEndian(stream, 4, &ok);
    if (!ok || remaining < SECTION_FIXED_BYTES)
        return damaged();
    remaining -= SECTION_FIXED_BYTES;
    if (!SnapshotStream_Holds(stream, remaining))
        return fail(BEYOND_FILE_TEXT);
    // Every region takes at least its header: a count the length cannot hold is refused
    // before anything is allocated for it.
    if (regionCount > remaining / REGION_HEADER_BYTES)
        return damaged();

    // The counters are read into the section first and reach a store only once the whole
    // section proved sound; the section grows with the bytes actually read, never with a size
    // it merely claims.
    // The first address past the store's address space, 0 for the whole 64-bit space.
    const U64 limit = addrSize <= EXEC_COUNT_PAGED_MAX_ADDR_SIZE ? (1ULL << 32) : 0;
    // Owned by the smart pointer until the end, so the early returns below free whatever was read
    // so far.
    std::unique_ptr<EXEC_COUNT_SECTION> loaded(new (std::nothrow) EXEC_COUNT_SECTION);
    if (!loaded)
        return fail(OUT_OF_MEMORY_TEXT);
    loaded->Total = total;
    U64 counted = 0;
    try {
        for (U64 r = 0; r < regionCount; r++) {
            const U64 counters = ReadLittleEndian(stream, 8, &ok);
            const U64 start = ReadLittleEndian(stream, 8, &ok);
            if (!ok || remaining < REGION_HEADER_BYTES)
                return damaged();
            remaining -= REGION_HEADER_BYTES;
            // Compared by division because counters * 8 could wrap: a count of 2^61 would give 0
            // bytes and pass a check on the product.
            if (counters > remaining / 8)
                return damaged();
            remaining -= counters * 8;
            // The cap is on the sum over all regions, so many small regions cannot get past it.
            // Testing after each addition also keeps the sum from wrapping.
            counted += counters;
            if (counted > EXEC_COUNT_MAX_LOAD_COUNTERS)
                return fail(TOO_MANY_COUNTERS_TEXT);
            // The region must lie inside the store's address space, without wrapping.
            const U64 span = counters * 2;
            // Both tests avoid computing start + span, which could wrap. With a 32-bit limit and
            // start 0xFFFFFFF0, 16 bytes are left: 8 counters fit, 9 do not. In the 64-bit case
            // the last byte, start + span - 1, must not pass the top address. Empty regions are
            // let through first, since span - 1 would wrap for them.
            if (counters != 0 && (limit ? (start >= limit || span > limit - start) : span - 1 > ~start))
                return damaged();
            LOADED_REGION region{start, {}};
            // A region of 0x18000 counters is read in two rounds, 0x10000 and then 0x8000.
            for (U64 done = 0; done < counters;) {
                const U64 chunk = std::min(counters - done, READ_CHUNK_COUNTERS);
                region.Counters.resize(size_t(done + chunk));
                // Taken anew in each round, because the resize may have moved the vector's
                // storage.
                U8 *bytes = reinterpret_cast<U8 *>(region.Counters.data() + done);
                if (stream->Read(stream->Context, bytes, chunk * 8) != 0)
                    return damaged();
                // Decodes in place; each counter is loaded from its own 8 bytes before they are
                // overwritten.
                for (U64 k = 0; k < chunk; k++)
                    region.Counters[size_t(done + k)] = LoadLittleEndian(bytes + k * 8, 8);
                done += chunk;
            }
            loaded->Regions.push_back(std::move(region));
        }
    } catch (const std::bad_alloc &) {
        return fail(OUT_OF_MEMORY_TEXT);
    }
    // Bytes left over mean that the regions do not add up to the declared length.
    if (remaining != 0)
        return damaged();
    *section = loaded.release();
    return EXEC_COUNT_OK;
}

// Writes the regions in order, so where two overlap the later one wins. A failure stops at that
// region: counters already written stay and the total is not changed.
int ExecCount_ApplySection(EXEC_COUNTER_STORE *store, const EXEC_COUNT_SECTION *section,
                           const SNAPSHOT_STREAM *stream)
{
    if (!store || !section)
        return EXEC_COUNT_FAILED;
    for (const LOADED_REGION &region : section->Regions) {
        if (ExecCount_WriteRun(store, region.Start, region.Counters.size(), region.Counters.data()) != 0) {
            SetError(stream, OUT_OF_MEMORY_TEXT);
            return EXEC_COUNT_FAILED;
        }
        if (stream && stream->ReportProgress)
            stream->ReportProgress(stream->Context, region.Counters.size() * 8);
    }
    // This can fail only for a store that is not registered while the registry is full.
    if (ExecCount_SetTotal(store, section->Total) != 0) {
        SetError(stream, DAMAGED_SECTION_TEXT);
        return EXEC_COUNT_FAILED;
    }
    return EXEC_COUNT_OK;
}

void ExecCount_FreeSection(EXEC_COUNT_SECTION *section)
{
    delete section;
}

int ExecCount_Load(EXEC_COUNTER_STORE *store, const SNAPSHOT_STREAM *stream)
{
    // Even without a store the tag is probed, so a stream standing at another section is still
    // reported as such.
    if (!store) {
        if (stream && stream->ReadTag &&
            stream->ReadTag(stream->Context, EXEC_COUNT_SECTION_TAG) == EXEC_COUNT_OTHER_SECTION)
            return EXEC_COUNT_OTHER_SECTION;
        SetError(stream, DAMAGED_SECTION_TEXT);
        return EXEC_COUNT_FAILED;
    }
    EXEC_COUNT_SECTION *section = nullptr;
    int result = ExecCount_ReadSection(stream, ExecCount_GetAddrSize(store), &section);
    if (result == EXEC_COUNT_OK)
        result = ExecCount_ApplySection(store, section, stream);
    // Runs on the failure paths too, where the pointer is null and the delete does nothing.
    ExecCount_FreeSection(section);
    return result;
}
