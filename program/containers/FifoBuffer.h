#pragma once

#include "foundation/Types.h"
#include "program/containers/ChunkedArray.h"

// Fixed-size byte ring holding the newest samples of a stream of fixed-size
// elements: when full, each write overwrites the oldest bytes. Plain record with
// C-style operations; one thread, no locks.
//
// Owners set ElementSize and the key fields directly, then bring the size to a
// whole number of elements with SetSize.
struct CFifoBuffer
{
    U64 TotalWritten = 0; // bytes written since the last resize or load
    U64 Fill = 0;         // bytes held, at most Size
    U64 Size = 0;         // ring length, a whole number of elements
    U64 ElementCount = 0;
    U64 ReadPos = 0;  // offset of the oldest byte once the ring has wrapped; 0 before
    U64 WritePos = 0; // offset where the next byte goes
    U8 *Data = nullptr;
    U64 ElementSize = 0;
    U32 KeyOffset = 0; // offset of the element's key (its time stamp)
    U32 KeyLength = 0;
    // Counts the times the held elements were discarded (a new size, a load, Free, an owner's
    // clear): a reader that keeps its own cursor into TotalWritten knows by it that the cursor
    // counts in another ring's contents, even when the new total has grown past it. Owners that
    // empty the ring by hand bump it too.
    U64 Generation = 0;

    enum : U64
    {
        SECTION_TAG = 0xc4745abf29951334ULL,
        SECTION_HEADER_SIZE = 48,
        SECTION_FIELDS_SIZE = 32, // ring size, total written, element size, key place
        // Largest ring a snapshot may ask for: snapshots are files that users exchange.
        // Over six times the power ring of the default 10,000,000 samples and 32 times the
        // default data-sampling limit.
        MAX_LOAD_SIZE = U64(512) << 20,
        // The held bytes of a section are read in pieces of this size.
        LOAD_PIECE_SIZE = U64(1) << 20,
    };

    // Rounds up to whole elements; a new size gets a fresh zero-filled ring and
    // resets the positions. 0, or -1 when the ring cannot be allocated (size 0 then).
    int SetSize(U64 size);
    // Writes the newest min(count, Size) bytes of the source; the bytes written.
    U64 Write(const void *source, U64 count);
    // Element i, 0 the oldest; null when i >= the elements held.
    const U8 *ElementAt(U64 index) const;
    // Elements held.
    U64 ElementsHeld() const { return ElementSize ? Fill / ElementSize : 0; }
    int Save(const SNAPSHOT_STREAM *stream) const;
    // 0; -2 when the next section is not a FIFO section (nothing consumed); -1 after
    // setting the snapshot error text, leaving an empty buffer with element size 0.
    // The ring size is checked against MAX_LOAD_SIZE and the held bytes against what the
    // stream holds before anything is allocated.
    int Load(const SNAPSHOT_STREAM *stream);
    // Replaces this buffer's contents with `loaded`'s (which is left empty), so that readers
    // see a new generation.
    void TakeFrom(CFifoBuffer &loaded);
    void Free();
};
