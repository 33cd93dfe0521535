#pragma once

#include "foundation/Types.h"

#include <cstring>

// Bulk store of fixed-size records kept in fixed-size blocks. Growing never moves
// the records already stored, so arrays of tens of millions of records cost one
// block allocation per block and a reallocation of the small block table.
//
// Plain record with C-style operations; results are 0 for success and -1 for
// failure unless said otherwise. Nothing throws or aborts. Not thread-safe: each
// array belongs to one thread.

// Compares a key with a record: 0 equal, negative when the key comes before the
// record in the array's order, positive when it comes after it.
typedef int (*CHUNKED_COMPARATOR)(const void *key, const void *record);

// The snapshot stream that sections are saved to and loaded from. The snapshot
// engine fills it in; tests use a memory stream. Every function returns 0 for
// success and a negative value for failure.
struct SNAPSHOT_STREAM
{
    void *Context;
    // Plain write (small pieces; the caller accounts the bytes).
    int (*Write)(void *context, const void *data, U64 length);
    // Block write of any size.
    int (*WriteBlock)(void *context, const void *data, U64 length);
    // Reads exactly `length` bytes.
    int (*Read)(void *context, void *buffer, U64 length);
    // 0 and the eight bytes consumed when the next eight bytes are `tag` (little
    // endian); -2 and nothing consumed when they differ; -1 on a read error.
    int (*ReadTag)(void *context, U64 tag);
    // Bytes processed, for the progress display; may be null.
    void (*ReportProgress)(void *context, U64 bytes);
    // Sets the snapshot's error text; may be null.
    void (*SetError)(void *context, const char *text);
    // Bytes left to read, SNAPSHOT_STREAM_SIZE_UNKNOWN when the stream does not record
    // its size; may be null (unknown). A section reader checks every count and size it
    // finds against it before it allocates anything for them.
    U64 (*Remaining)(void *context);
    // Told of a size SnapshotStream_Holds refused, so that the stream can say which bound it
    // passed; may be null.
    void (*Refused)(void *context, U64 bytes);
};

constexpr U64 SNAPSHOT_STREAM_SIZE_UNKNOWN = ~U64(0);

// Bytes left in a stream, SNAPSHOT_STREAM_SIZE_UNKNOWN when it cannot tell.
inline U64 SnapshotStream_Remaining(const SNAPSHOT_STREAM *stream)
{
    return stream && stream->Remaining ? stream->Remaining(stream->Context) : SNAPSHOT_STREAM_SIZE_UNKNOWN;
}

// False when a stream that knows its size holds fewer than `bytes` more bytes.
inline bool SnapshotStream_Holds(const SNAPSHOT_STREAM *stream, U64 bytes)
{
    const U64 left = SnapshotStream_Remaining(stream);
    const bool holds = left == SNAPSHOT_STREAM_SIZE_UNKNOWN || bytes <= left;
    if (!holds && stream->Refused)
        stream->Refused(stream->Context, bytes);
    return holds;
}

struct CChunkedArray
{
    U8 **Blocks = nullptr; // one pointer per allocated block
    U64 Capacity = 0;      // records the allocated blocks can hold
    I64 Count = 0;         // records stored
    U32 BlockCount = 0;
    U32 BlockSize = 0;    // bytes per block
    U32 RecordLength = 0; // bytes per record
    CHUNKED_COMPARATOR Comparator = nullptr;
    const void **LastLowerSlot = nullptr; // where the comparator leaves the last record below the key

    enum : U64
    {
        SECTION_TAG = 0xfa347236356debaaULL,
        SECTION_HEADER_SIZE = 28,
        MAX_LOAD_COUNT = 10000000000ULL,
    };
    // Load's result for a section that declares more records than the caller allows.
    static constexpr int LOAD_COUNT_BEYOND_LIMIT = -3;

    // Records per block; bytes left at the end of a block stay unused.
    U64 RecordsPerBlock() const { return RecordLength ? BlockSize / RecordLength : 0; }
    // Address of record `index`; the caller keeps the index below the capacity.
    U8 *RecordAt(U64 index) const
    {
        const U64 perBlock = RecordsPerBlock();
        return Blocks[index / perBlock] + (index % perBlock) * RecordLength;
    }

    void Init(U32 blockSize, U32 recordLength, CHUNKED_COMPARATOR comparator);
    int Reserve(U64 recordCount);
    int AddBlocks(U32 blockCount);
    void Free();
    int Append(const void *record);
    int AppendU64(U64 value);
    int Insert(I64 index, I64 recordCount, const void *records);
    int Remove(I64 index, I64 recordCount);
    // Record `index` read as a U64; 0 outside the records or when records are smaller.
    U64 GetU64(I64 index) const
    {
        if (index < 0 || index >= Count || RecordLength < sizeof(U64))
            return 0;
        U64 value;
        std::memcpy(&value, RecordAt(U64(index)), sizeof value);
        return value;
    }
    // Copies records [index, index + n) out; the records copied, or 0 when the range
    // reaches beyond the allocated blocks.
    I64 CopyOut(I64 index, I64 recordCount, void *destination) const;
    // Index of the record equal to the key, else of the nearest lower record; -1
    // when there is none. The records must be sorted in the comparator's order.
    I64 Search(const void *key, CHUNKED_COMPARATOR comparator) const;
    int Save(const SNAPSHOT_STREAM *stream) const;
    // 0; -2 when the next section is not a chunked array (nothing consumed); -1 on
    // failure, leaving the array as it was; LOAD_COUNT_BEYOND_LIMIT for a record count
    // above maxCount. A record count above the limits, or more
    // bytes than the stream holds, is refused before anything is allocated; the
    // blocks are allocated as their records arrive.
    int Load(const SNAPSHOT_STREAM *stream, U64 maxCount = MAX_LOAD_COUNT);
};

// Shared comparators for records that begin with a signed 64- or 32-bit key.
int CompareI64Key(const void *key, const void *record);
int CompareI32Key(const void *key, const void *record);

// The calling thread's slot that the shared comparators fill: each thread has its
// own, so searches on different threads never see each other's records.
const void **ChunkedArray_SharedLastLowerSlot();
