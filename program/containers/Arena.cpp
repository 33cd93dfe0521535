#include "program/containers/Arena.h"

#include "program/containers/LargeMemory.h"

#include <cstdlib>
#include <cstring>

namespace {
// A pair of blocks fills one large block of memory (a huge page, backed as one).
static_assert(2ull * ARENA_BLOCK_SIZE <= LARGE_MEMORY_BLOCK_BYTES, "a pair of blocks fits one large block");
static_assert(ARENA_BLOCK_SIZE % alignof(std::max_align_t) == 0, "the second block of a pair stays aligned");

ARENA g_processArena = {nullptr, 0, 0, -1, ARENA_BLOCK_SIZE, nullptr, nullptr, 0, 0, 0};
ARENA_FAILURE_HANDLER g_failureHandler = nullptr;

void ReportFailure()
{
    if (g_failureHandler)
        g_failureHandler("_dwarf_calloc_mem");
}

bool OpenBlock(ARENA *arena)
{
    if (arena->BlockIndex + 1 >= ARENA_MAX_BLOCKS)
        return false;
    if (arena->BlockIndex + 1 >= arena->BlockCapacity) {
        I32 capacity = arena->BlockCapacity < 16 ? 16 : arena->BlockCapacity * 2;
        void *table = std::realloc(arena->Blocks, size_t(capacity) * sizeof(U8 *));
        if (!table)
            return false;
        arena->Blocks = static_cast<U8 **>(table);
        arena->BlockCapacity = capacity;
    }
    // Blocks come in pairs from one piece of large memory: fresh, zero-filled by
    // the system, and given back whole when the arena is released. An odd block
    // is the second half of the piece its even neighbour opened.
    const I32 index = arena->BlockIndex + 1;
    U8 *block = index % 2 == 1 ? arena->Blocks[index - 1] + ARENA_BLOCK_SIZE
                               : static_cast<U8 *>(LargeMemory_Alloc(LARGE_MEMORY_BLOCK_BYTES));
    if (!block)
        return false;
    arena->BlockIndex++;
    arena->Blocks[arena->BlockIndex] = block;
    arena->BlockCount = arena->BlockIndex + 1;
    arena->Used = 0;
    return true;
}

void *AllocLarge(ARENA *arena, U32 size)
{
    if (arena->LargeCount >= arena->LargeCapacity) {
        U32 capacity = arena->LargeCapacity * 2;
        if (capacity < 10)
            capacity = 10;
        void *list = std::realloc(arena->Large, size_t(capacity) * sizeof(void *));
        if (!list)
            return nullptr;
        arena->Large = static_cast<void **>(list);
        void *sizes = std::realloc(arena->LargeSizes, size_t(capacity) * sizeof(U32));
        if (!sizes)
            return nullptr;
        arena->LargeSizes = static_cast<U32 *>(sizes);
        arena->LargeCapacity = capacity;
    }
    // Large pieces have memory of their own, given back when the arena is released.
    void *memory = LargeMemory_Alloc(size);
    if (!memory)
        return nullptr;
    arena->Large[arena->LargeCount] = memory;
    arena->LargeSizes[arena->LargeCount++] = size;
    return memory;
}
} // namespace

void Arena_Init(ARENA *arena)
{
    std::memset(arena, 0, sizeof(*arena));
    arena->BlockIndex = -1;
    arena->Used = ARENA_BLOCK_SIZE;
}

void *Arena_Alloc(ARENA *arena, U32 size, U32 alignment)
{
    if (!arena)
        return nullptr;
    if (alignment == 0 || alignment > alignof(std::max_align_t) || (alignment & (alignment - 1)) != 0)
        alignment = alignof(std::max_align_t);
    if (size >= ARENA_LARGE_SIZE)
        return AllocLarge(arena, size); // large memory is aligned for any type
    if (size == 0)
        size = 1; // distinct, non-null pieces also for empty requests
    // Blocks are aligned for any type; aligning the offset aligns the piece.
    U32 offset = (arena->Used + alignment - 1) & ~(alignment - 1);
    if (arena->BlockIndex < 0 || offset > ARENA_BLOCK_SIZE || ARENA_BLOCK_SIZE - offset < size) {
        if (!OpenBlock(arena))
            return nullptr;
        offset = 0;
    }
    arena->Used = offset + size;
    return arena->Blocks[arena->BlockIndex] + offset;
}

void *Arena_Grow(ARENA *arena, void *piece, U32 size, U32 newSize, U32 alignment)
{
    if (!arena || !piece || newSize <= size)
        return piece;
    // The last piece of the current block ends where the block's used bytes end; a
    // large piece never does (it has memory of its own).
    if (arena->BlockIndex >= 0 && size < ARENA_LARGE_SIZE && newSize < ARENA_LARGE_SIZE) {
        U8 *block = arena->Blocks[arena->BlockIndex];
        U8 *start = static_cast<U8 *>(piece);
        if (start >= block && start + size == block + arena->Used &&
            ARENA_BLOCK_SIZE - arena->Used >= newSize - size) {
            arena->Used += newSize - size;
            return piece; // the bytes past the block's used ones were never handed out: zero
        }
    }
    void *grown = Arena_Alloc(arena, newSize, alignment);
    if (grown)
        std::memcpy(grown, piece, size);
    return grown;
}

void Arena_ReleaseBlocksBefore(ARENA *arena, I32 block)
{
    if (!arena)
        return;
    // Whole pairs only, in order, never the pair of the current block (it may still
    // open its second half); a released pair's table entries are null.
    const I32 currentPair = arena->BlockIndex / 2;
    for (I32 &pair = arena->ReleasedPairs; 2 * pair + 1 < block && pair < currentPair; ++pair) {
        LargeMemory_Free(arena->Blocks[2 * pair], LARGE_MEMORY_BLOCK_BYTES);
        arena->Blocks[2 * pair] = nullptr;
        arena->Blocks[2 * pair + 1] = nullptr;
    }
}

void Arena_Release(ARENA *arena)
{
    if (!arena)
        return;
    for (U32 i = 0; i < arena->LargeCount; ++i)
        LargeMemory_Free(arena->Large[i], arena->LargeSizes[i]);
    std::free(arena->Large);
    std::free(arena->LargeSizes);
    for (I32 i = 0; i <= arena->BlockIndex; i += 2)
        LargeMemory_Free(arena->Blocks[i], LARGE_MEMORY_BLOCK_BYTES);
    std::free(arena->Blocks);
    Arena_Init(arena);
}

I32 Arena_GetBlockCount(const ARENA *arena)
{
    return arena ? arena->BlockIndex + 1 : 0;
}

U32 Arena_GetLargeCount(const ARENA *arena)
{
    return arena ? arena->LargeCount : 0;
}

void Arena_SetFailureHandler(ARENA_FAILURE_HANDLER handler)
{
    g_failureHandler = handler;
}

extern "C" void *_dwarf_calloc_mem(U32 size)
{
    void *memory = Arena_Alloc(&g_processArena, size);
    if (!memory)
        ReportFailure();
    return memory;
}

ARENA *ELFAPI_GetProcessArena()
{
    return &g_processArena;
}

void ELFAPI_ReleaseArena()
{
    Arena_Release(&g_processArena);
}
