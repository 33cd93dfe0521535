#pragma once

// Arena allocator: zero-filled pieces carved out of 1,000,000-byte blocks and
// released all at once. Requests of 500,000 bytes or more get their own
// allocation, kept on a list. Every piece is aligned for any type (or for the
// alignment asked for), so records with 64-bit fields never sit misaligned.
//
// Each open ELF file owns an arena of its own, so closing one file never frees
// the memory of another. The process-wide arena behind _dwarf_calloc_mem serves
// callers that share one lifetime with the program file.

#include "foundation/Types.h"

#include <cstddef>

enum
{
    ARENA_BLOCK_SIZE = 1000000,
    ARENA_LARGE_SIZE = 500000, // requests of this size or more are allocated by themselves
    ARENA_MAX_BLOCKS = 1000000,
};

struct ARENA
{
    U8 **Blocks;    // block table, grown on demand
    I32 BlockCount; // blocks in the table
    I32 BlockCapacity;
    I32 BlockIndex;  // current block, -1 when none
    U32 Used;        // bytes used of the current block; ARENA_BLOCK_SIZE when none
    void **Large;    // allocations of ARENA_LARGE_SIZE bytes or more
    U32 *LargeSizes; // their sizes, to give them back
    U32 LargeCount;
    U32 LargeCapacity;
    I32 ReleasedPairs; // block pairs before it went back early (Arena_ReleaseBlocksBefore)
};

// An empty arena (no blocks; the first request opens one).
void Arena_Init(ARENA *arena);
// Zero-filled memory of `size` bytes aligned to `alignment` (a power of two,
// at most 16; 0 means alignof(max_align_t)), or null when memory runs out.
void *Arena_Alloc(ARENA *arena, U32 size, U32 alignment = 0);
// A piece of `size` bytes made `newSize` bytes long (larger), its bytes kept and the
// new ones zero: in place when it is the last piece of the current block and the
// block has room, else as a copy in a fresh piece (the old piece stays, unused, until
// the arena is released). Null when memory runs out; the piece is unchanged then.
// Pieces that grow while nothing else is allocated (a list filled in one go) cost
// no copy.
void *Arena_Grow(ARENA *arena, void *piece, U32 size, U32 newSize, U32 alignment = 0);
// Typed helper: `count` zero-filled records of T, or null (also on overflow).
template <typename T> T *Arena_AllocArray(ARENA *arena, U64 count)
{
    if (count == 0 || count > 0xFFFFFFFFull / sizeof(T))
        return nullptr;
    return static_cast<T *>(Arena_Alloc(arena, U32(count * sizeof(T)), alignof(T)));
}
// Gives back the blocks before `block` (by number, from 0 in the order they were
// opened) whose memory holds nothing else: a block shares its piece of large memory
// with its pair, so a pair goes back once both of its blocks are before `block`; the
// current block's pair always stays. Pieces in those blocks must not be used any
// more; the other pieces, large ones included, stay. Arena_Release frees the rest.
void Arena_ReleaseBlocksBefore(ARENA *arena, I32 block);
// Frees every block and large allocation; the arena is empty again afterwards.
void Arena_Release(ARENA *arena);
// Blocks and large allocations held (for tests and statistics).
I32 Arena_GetBlockCount(const ARENA *arena);
U32 Arena_GetLargeCount(const ARENA *arena);

// The handler that _dwarf_calloc_mem reports an allocation failure to.
typedef void (*ARENA_FAILURE_HANDLER)(const char *function);
void Arena_SetFailureHandler(ARENA_FAILURE_HANDLER handler);

// The process-wide arena.
extern "C" void *_dwarf_calloc_mem(U32 size);
ARENA *ELFAPI_GetProcessArena();
void ELFAPI_ReleaseArena();
