/*
 * Implements a record store that spreads fixed-size records over separately allocated blocks, with
 * growth, editing, sorted lookup and snapshot sections. Append and Insert go through Reserve,
 * which turns a record count into whole blocks and leaves the allocation to AddBlocks. Bulk copies
 * work in pieces that end at block borders, because records are contiguous only inside one block.
 * Search takes its comparator as an argument and needs records already sorted by it; nothing here
 * sorts. Init has to run before records can be added, since block size and record length decide
 * every address.
 */
#include "program/containers/ChunkedArray.h"
#include "program/containers/LittleEndianBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// One per thread: the program model is also searched from the device thread.
thread_local const void *t_sharedLastLower = nullptr;

void ReportProgress(const SNAPSHOT_STREAM *stream, U64 bytes)
{
    if (stream->ReportProgress)
        stream->ReportProgress(stream->Context, bytes);
}

} // namespace

// The keys are copied out with memcpy because a record need not be aligned for an I64. The slot is
// written only when the key is greater, so an equal or lower result leaves the previous pointer
// there.
int CompareI64Key(const void *key, const void *record)
{
    I64 a, b;
    memcpy(&a, key, sizeof a);
    memcpy(&b, record, sizeof b);
    if (a == b)
        return 0;
    if (a < b)
        return -1;
    t_sharedLastLower = record;
    return 1;
}

int CompareI32Key(const void *key, const void *record)
{
    I32 a, b;
    memcpy(&a, key, sizeof a);
    memcpy(&b, record, sizeof b);
    if (a == b)
        return 0;
    if (a < b)
        return -1;
    t_sharedLastLower = record;
    return 1;
}

const void **ChunkedArray_SharedLastLowerSlot()
{
    return &t_sharedLastLower;
}

// Overwrites the block table pointer without releasing it, so an array that already holds blocks
// needs Free first. The slot stored here is that of the thread calling Init.
void CChunkedArray::Init(U32 blockSize, U32 recordLength, CHUNKED_COMPARATOR comparator)
{
    Blocks = nullptr;
    Capacity = 0;
    Count = 0;
    BlockCount = 0;
    BlockSize = blockSize;
    RecordLength = recordLength;
    Comparator = comparator;
    // An owner with a comparator of its own points the slot at that comparator's static.
    LastLowerSlot = ChunkedArray_SharedLastLowerSlot();
}

int CChunkedArray::AddBlocks(U32 blockCount)
{
    if (blockCount == 0)
        return 0;
    // A record longer than a block would straddle blocks.
    if (RecordLength == 0 || RecordsPerBlock() == 0)
        return -1;
    // The sum is taken in 64 bits so that a block count past the U32 range is refused instead of
    // wrapping.
    if (U64(BlockCount) + blockCount > 0xFFFFFFFFULL)
        return -1;
    const U32 newCount = BlockCount + blockCount;
    // Only the table of pointers may move; the blocks stay put, so record addresses survive
    // growth. The result goes to a separate variable because a failed realloc leaves the old table
    // valid.
    U8 **table = static_cast<U8 **>(realloc(Blocks, size_t(newCount) * sizeof(U8 *)));
    if (!table)
        return -1;
    Blocks = table;
    for (U32 i = BlockCount; i < newCount; i++) {
        Blocks[i] = static_cast<U8 *>(calloc(1, BlockSize));
        if (!Blocks[i]) {
            // Keep the blocks and capacity the array had before.
            for (U32 j = BlockCount; j < i; j++)
                free(Blocks[j]);
            // The table stays at its longer size, but entries from BlockCount on are never read,
            // and the next call overwrites them.
            return -1;
        }
    }
    BlockCount = newCount;
    // With 4096-byte blocks and 24-byte records a block takes 170 records, leaving 16 bytes
    // unused, so three blocks give a capacity of 510.
    Capacity = RecordsPerBlock() * BlockCount;
    return 0;
}

int CChunkedArray::Reserve(U64 recordCount)
{
    if (recordCount <= Capacity)
        return 0;
    const U64 perBlock = RecordsPerBlock();
    if (perBlock == 0)
        return -1;
    // Rounds up without adding to recordCount first, which could overflow. At 170 records per
    // block, 341 records need 2 + 1 = 3 blocks. The subtraction below cannot go negative, because
    // recordCount exceeds the capacity of the present blocks.
    const U64 needed = recordCount / perBlock + (recordCount % perBlock ? 1 : 0);
    if (needed - BlockCount > 0xFFFFFFFFULL)
        return -1;
    return AddBlocks(U32(needed - BlockCount));
}

// Block size, record length and comparator are kept, so the array can be filled again without
// Init.
void CChunkedArray::Free()
{
    for (U32 i = 0; i < BlockCount; i++)
        free(Blocks[i]);
    free(Blocks);
    Blocks = nullptr;
    Count = 0;
    Capacity = 0;
    BlockCount = 0;
}

int CChunkedArray::Append(const void *record)
{
    if (!record || Reserve(U64(Count) + 1) != 0)
        return -1;
    memcpy(RecordAt(U64(Count)), record, RecordLength);
    Count++;
    return 0;
}

int CChunkedArray::AppendU64(U64 value)
{
    if (RecordLength != sizeof(U64))
        return -1;
    return Append(&value);
}

int CChunkedArray::Insert(I64 index, I64 recordCount, const void *records)
{
    if (!records)
        return 0;
    if (index < 0 || index > Count || recordCount < 0)
        return -1;
    if (recordCount == 0)
        return 0;
    if (Reserve(U64(Count) + U64(recordCount)) != 0)
        return -1;

    const U64 perBlock = RecordsPerBlock();
    // Move [index, Count) up by recordCount, from the end backwards, in pieces that
    // stay inside one block on both sides.
    U64 remaining = U64(Count - index);
    // Going from the end keeps a source record from being overwritten before it has moved. With 4
    // records per block, inserting 2 at index 1 of 6 moves 4-5 to 6-7, then 2-3 to 4-5, then 1 to
    // 3.
    while (remaining > 0) {
        const U64 srcLast = U64(index) + remaining - 1;
        const U64 dstLast = srcLast + U64(recordCount);
        U64 piece = std::min({remaining, srcLast % perBlock + 1, dstLast % perBlock + 1});
        memmove(RecordAt(dstLast - piece + 1), RecordAt(srcLast - piece + 1), piece * RecordLength);
        remaining -= piece;
    }
    // Copy the new records in, in pieces that end at block borders.
    const U8 *source = static_cast<const U8 *>(records);
    U64 done = 0;
    while (done < U64(recordCount)) {
        const U64 at = U64(index) + done;
        U64 piece = std::min(U64(recordCount) - done, perBlock - at % perBlock);
        memcpy(RecordAt(at), source + done * RecordLength, piece * RecordLength);
        done += piece;
    }
    Count += recordCount;
    return 0;
}

int CChunkedArray::Remove(I64 index, I64 recordCount)
{
    // Comparing recordCount with Count - index avoids the overflow that index + recordCount could
    // cause.
    if (index < 0 || recordCount < 0 || index > Count || recordCount > Count - index)
        return -1;
    // Copies upwards from the front, so each record is read before its place is reused. Blocks
    // stay allocated and the capacity is unchanged.
    for (I64 i = index + recordCount; i < Count; i++)
        memcpy(RecordAt(U64(i - recordCount)), RecordAt(U64(i)), RecordLength);
    Count -= recordCount;
    return 0;
}

I64 CChunkedArray::CopyOut(I64 index, I64 recordCount, void *destination) const
{
    if (index < 0 || recordCount <= 0 || !destination)
        return 0;
    const U64 last = U64(index) + U64(recordCount) - 1;
    // The bound is the capacity, not Count, so a range may include allocated places past the
    // stored records.
    if (U64(index) >= Capacity || last >= Capacity)
        return 0;
    const U64 perBlock = RecordsPerBlock();
    U8 *out = static_cast<U8 *>(destination);
    U64 done = 0;
    while (done < U64(recordCount)) {
        const U64 at = U64(index) + done;
        U64 piece = std::min(U64(recordCount) - done, perBlock - at % perBlock);
        memcpy(out + done * RecordLength, RecordAt(at), piece * RecordLength);
        done += piece;
    }
    return recordCount;
}

I64 CChunkedArray::Search(const void *key, CHUNKED_COMPARATOR comparator) const
{
    if (!comparator || !LastLowerSlot || BlockCount == 0 || Count <= 0)
        return -1;
    const U64 perBlock = RecordsPerBlock();
    // Blocks reserved but not yet used are left out: 10 records at 4 per block use 3 blocks,
    // however many are allocated.
    const U64 usedBlocks = (U64(Count) + perBlock - 1) / perBlock;

    // The block whose first record is <= key while the next block's first is > key.
    U64 block = usedBlocks - 1;
    // When no block matches, the last one is searched. That is right for a key at or above its
    // first record; a key below all records finds nothing lower there and gives -1.
    for (U64 i = 0; i + 1 < usedBlocks; i++) {
        if (comparator(key, Blocks[i]) >= 0 && comparator(key, Blocks[i + 1]) < 0) {
            block = i;
            break;
        }
    }

    // The greatest record below the key is tracked here rather than read back from
    // the comparator's static, which another array's search may overwrite.
    const U8 *lastLower = nullptr;
    const U8 *found = nullptr;
    const U64 inBlock = std::min(perBlock, U64(Count) - block * perBlock);
    I64 low = 0;
    I64 high = I64(inBlock) - 1;
    while (low <= high) {
        const I64 mid = low + (high - low) / 2;
        const U8 *record = Blocks[block] + U64(mid) * RecordLength;
        const int result = comparator(key, record);
        if (result == 0) {
            found = record;
            break;
        }
        if (result < 0) {
            high = mid - 1;
        } else {
            lastLower = record;
            low = mid + 1;
        }
    }
    if (!found)
        found = lastLower;
    if (!found)
        return -1;

    I64 index = I64(U64(found - Blocks[block]) / RecordLength + block * perBlock);
    if (index >= Count)
        index = Count - 1;
    // Of equal neighbours the later one is taken, once.
    if (index < Count - 1 && comparator(RecordAt(U64(index + 1)), key) == 0)
        index++;
    return index;
}

int CChunkedArray::Save(const SNAPSHOT_STREAM *stream) const
{
    if (!stream || !stream->Write || !stream->WriteBlock)
        return -1;
    const U64 count = Count > 0 ? U64(Count) : 0;
    U8 header[16];
    StoreLittleEndian(header, SECTION_TAG, 8);
    // The length covers what follows it: 12 bytes for count and record length, then the records.
    // Three 8-byte records give 36.
    StoreLittleEndian(header + 8, U64(RecordLength) * count + 12, 8);
    if (stream->Write(stream->Context, header, sizeof header) != 0)
        return -1;
    U8 fields[12];
    StoreLittleEndian(fields, count, 8);
    StoreLittleEndian(fields + 8, RecordLength, 4);
    if (stream->WriteBlock(stream->Context, fields, sizeof fields) != 0)
        return -1;

    const U64 perBlock = RecordsPerBlock();
    U64 done = 0;
    while (done < count) {
        U64 piece = std::min(count - done, perBlock - done % perBlock);
        const U64 bytes = piece * RecordLength;
        if (stream->WriteBlock(stream->Context, RecordAt(done), bytes) != 0)
            return -1;
        ReportProgress(stream, bytes);
        done += piece;
    }
    return 0;
}

int CChunkedArray::Load(const SNAPSHOT_STREAM *stream, U64 maxCount)
{
    if (!stream || !stream->Read || !stream->ReadTag)
        return -1;
    const int tag = stream->ReadTag(stream->Context, SECTION_TAG);
    if (tag == -2)
        return -2;
    if (tag != 0)
        return -1;

    U8 header[20];
    if (stream->Read(stream->Context, header, sizeof header) != 0)
        return -1;
    const U64 length = LoadLittleEndian(header, 8);
    const U64 count = LoadLittleEndian(header + 8, 8);
    const U32 recordLength = U32(LoadLittleEndian(header + 16, 4));
    // A nonzero RecordsPerBlock also means the matching recordLength is not zero, which the
    // division below relies on.
    if (recordLength != RecordLength || count > MAX_LOAD_COUNT || RecordsPerBlock() == 0)
        return -1;
    if (count > maxCount)
        return LOAD_COUNT_BEYOND_LIMIT;
    // A section whose length disagrees with its count would leave the stream at the
    // wrong place for the next section; records the stream cannot hold are refused
    // before their blocks are allocated.
    if (count > (~U64(0) - 12) / recordLength || length != count * recordLength + 12 ||
        !SnapshotStream_Holds(stream, count * recordLength))
        return -1;

    // Read into a fresh array and replace the contents only when every record came in:
    // a truncated section must not leave a half-filled store behind.
    CChunkedArray loaded;
    loaded.Init(BlockSize, RecordLength, Comparator);
    const U64 perBlock = RecordsPerBlock();
    U64 done = 0;
    while (done < count) {
        U64 piece = std::min(count - done, perBlock - done % perBlock);
        // Each pass starts at a block border, so this adds one block at a time, just before its
        // records are read.
        if (loaded.Reserve(done + piece) != 0) {
            loaded.Free();
            return -1;
        }
        const U64 bytes = piece * RecordLength;
        if (stream->Read(stream->Context, loaded.RecordAt(done), bytes) != 0) {
            loaded.Free();
            return -1;
        }
        ReportProgress(stream, bytes);
        done += piece;
        loaded.Count = I64(done);
    }

    const void **slot = LastLowerSlot;
    // The old blocks go only now, after the last read succeeded. The new ones change owner by
    // pointer copy, so loaded must not be freed afterwards.
    Free();
    Blocks = loaded.Blocks;
    Capacity = loaded.Capacity;
    Count = loaded.Count;
    BlockCount = loaded.BlockCount;
    LastLowerSlot = slot;
    return 0;
}
