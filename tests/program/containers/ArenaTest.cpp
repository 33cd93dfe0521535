// The arena: blocks and large allocations, release, and alignment of pieces.

#include "program/containers/Arena.h"
#include "program/containers/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(ArenaTest, LargeRequestsAreAllocatedByThemselves)
{
    ARENA arena;
    Arena_Init(&arena);
    EXPECT_NE(Arena_Alloc(&arena, 600000), nullptr);
    EXPECT_NE(Arena_Alloc(&arena, 600000), nullptr);
    EXPECT_EQ(Arena_GetLargeCount(&arena), 2u);
    EXPECT_EQ(Arena_GetBlockCount(&arena), 0);
    Arena_Release(&arena);
}

TEST(ArenaTest, SmallRequestsShareBlocksUntilFull)
{
    ARENA arena;
    Arena_Init(&arena);
    U8 *a = static_cast<U8 *>(Arena_Alloc(&arena, 400000));
    U8 *b = static_cast<U8 *>(Arena_Alloc(&arena, 400000));
    EXPECT_EQ(b, a + 400000);
    EXPECT_EQ(Arena_GetBlockCount(&arena), 1);
    EXPECT_NE(Arena_Alloc(&arena, 300000), nullptr); // does not fit the first block
    EXPECT_EQ(Arena_GetBlockCount(&arena), 2);
    EXPECT_NE(Arena_Alloc(&arena, 700000 - 16), nullptr); // fits the rest of block 1 exactly
    EXPECT_EQ(Arena_GetBlockCount(&arena), 2);
    Arena_Release(&arena);
    EXPECT_EQ(Arena_GetBlockCount(&arena), 0);
    EXPECT_EQ(Arena_GetLargeCount(&arena), 0u);
    EXPECT_NE(Arena_Alloc(&arena, 10), nullptr); // opens block 0 again
    EXPECT_EQ(Arena_GetBlockCount(&arena), 1);
    Arena_Release(&arena);
}

TEST(ArenaTest, PiecesAreZeroFilledAndAligned)
{
    ARENA arena;
    Arena_Init(&arena);
    for (U32 size : {1u, 3u, 7u, 13u, 24u, 1u}) {
        U8 *piece = static_cast<U8 *>(Arena_Alloc(&arena, size));
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % alignof(std::max_align_t), 0u);
        for (U32 i = 0; i < size; ++i) {
            EXPECT_EQ(piece[i], 0);
        }
        piece[0] = 0xFF;
    }
    U64 *values = Arena_AllocArray<U64>(&arena, 5);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(values) % alignof(U64), 0u);
    EXPECT_EQ(Arena_AllocArray<U64>(&arena, 0), nullptr);
    EXPECT_EQ(Arena_AllocArray<U64>(&arena, 1ull << 62), nullptr);
    Arena_Release(&arena);
}

// Large pieces come from page mappings, not from calloc: they must still be
// zero-filled in full (callers rely on it as on calloc) and writable to the last byte.
TEST(ArenaTest, LargePiecesAreZeroFilledWritableAndAligned)
{
    const U64 threshold = LargeMemory_MappingThreshold();
    for (int round = 0; round < 2; ++round) { // the second round gets memory that was used and released
        ARENA arena;
        Arena_Init(&arena);
        for (U64 size : {U64(ARENA_LARGE_SIZE), threshold - 1, threshold, U64((5ull << 20) + 3)}) {
            SCOPED_TRACE(size);
            U8 *piece = static_cast<U8 *>(Arena_Alloc(&arena, U32(size)));
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % alignof(std::max_align_t), 0u);
            bool zero = piece[size - 1] == 0;
            for (U64 i = 0; i < size; i += 1000)
                zero = zero && piece[i] == 0;
            EXPECT_TRUE(zero);
            for (U64 i = 0; i < size; i += 1000)
                piece[i] = 0xA5;
            piece[size - 1] = 0xA5;
        }
        Arena_Release(&arena);
        EXPECT_EQ(Arena_GetLargeCount(&arena), 0u);
    }
    EXPECT_EQ(LargeMemory_Alloc(0), nullptr);
    LargeMemory_Free(nullptr, threshold); // nothing to give back
}

// Blocks are handed out two to a piece of large memory: an odd number of full
// blocks, each filled with its own byte, must keep what was written (the halves
// never overlap), and blocks of a released arena come back zero-filled.
TEST(ArenaTest, FullBlocksKeepTheirOwnBytesAndComeBackZeroed)
{
    constexpr int BLOCKS = 5;
    for (int round = 0; round < 2; ++round) {
        ARENA arena;
        Arena_Init(&arena);
        U8 *blocks[BLOCKS];
        for (int b = 0; b < BLOCKS; ++b) {
            // Three pieces below the large size fill a block to its last byte.
            blocks[b] = static_cast<U8 *>(Arena_Alloc(&arena, 400000));
            ASSERT_NE(blocks[b], nullptr);
            ASSERT_EQ(Arena_Alloc(&arena, 400000), blocks[b] + 400000);
            ASSERT_EQ(Arena_Alloc(&arena, ARENA_BLOCK_SIZE - 800000), blocks[b] + 800000) << "block " << b;
        }
        ASSERT_EQ(Arena_GetBlockCount(&arena), BLOCKS);
        for (int b = 0; b < BLOCKS; ++b) {
            bool zero = true;
            for (U32 i = 0; i < ARENA_BLOCK_SIZE; i += 512)
                zero = zero && blocks[b][i] == 0;
            EXPECT_TRUE(zero && blocks[b][ARENA_BLOCK_SIZE - 1] == 0) << "block " << b;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[b]) % alignof(std::max_align_t), 0u);
            std::memset(blocks[b], 0x10 + b, ARENA_BLOCK_SIZE);
        }
        for (int b = 0; b < BLOCKS; ++b) {
            EXPECT_EQ(blocks[b][0], 0x10 + b);
            EXPECT_EQ(blocks[b][ARENA_BLOCK_SIZE - 1], 0x10 + b);
        }
        Arena_Release(&arena);
    }
}

TEST(ArenaTest, ProcessArenaServesTheDwarfAllocator)
{
    void *piece = _dwarf_calloc_mem(100);
    ASSERT_NE(piece, nullptr);
    EXPECT_GE(Arena_GetBlockCount(ELFAPI_GetProcessArena()), 1);
    ELFAPI_ReleaseArena();
    EXPECT_EQ(Arena_GetBlockCount(ELFAPI_GetProcessArena()), 0);
}

// A growing piece keeps its bytes and reads zero past them, grows in place only while
// it is the last piece of its block, and moves otherwise: into the same block behind
// a newer piece, into a fresh block when its block is full, into memory of its own
// when it becomes large.
TEST(ArenaTest, GrowingPiecesKeepTheirBytes)
{
    struct CASE
    {
        const char *Name;
        U32 Size;
        U32 NewSize;
        U32 AllocatedBetween; // bytes of another piece made after it; 0: none
        bool InPlace;
    };
    const CASE cases[] = {
        {"the last piece", 32, 64, 0, true},
        {"a piece behind a newer one", 32, 64, 8, false},
        {"past the end of its block", 32, ARENA_BLOCK_SIZE - 16, 0, false},
        {"large afterwards", 32, ARENA_LARGE_SIZE, 0, false},
    };
    for (const CASE &item : cases) {
        SCOPED_TRACE(item.Name);
        ARENA arena;
        Arena_Init(&arena);
        // Something in the block first, so that the piece does not start it.
        ASSERT_NE(Arena_Alloc(&arena, 100), nullptr);
        U8 *piece = static_cast<U8 *>(Arena_Alloc(&arena, item.Size));
        ASSERT_NE(piece, nullptr);
        for (U32 i = 0; i < item.Size; ++i)
            piece[i] = U8(i + 1);
        if (item.AllocatedBetween)
            std::memset(Arena_Alloc(&arena, item.AllocatedBetween), 0xEE, item.AllocatedBetween);
        U8 *grown = static_cast<U8 *>(Arena_Grow(&arena, piece, item.Size, item.NewSize));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(grown == piece, item.InPlace);
        for (U32 i = 0; i < item.Size; ++i)
            ASSERT_EQ(grown[i], U8(i + 1)) << i;
        for (U32 i = item.Size; i < item.NewSize; ++i)
            ASSERT_EQ(grown[i], 0) << i;
        // The next piece comes after the grown one.
        U8 *next = static_cast<U8 *>(Arena_Alloc(&arena, 16));
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(next >= grown + item.NewSize || next + 16 <= grown);
        Arena_Release(&arena);
    }
}

// Blocks go back early in whole pairs (a pair shares one piece of large memory), never
// the pair of the current block; the pieces left stay usable, and the release of the
// arena afterwards frees only what is left.
TEST(ArenaTest, BlocksBeforeAPointGoBackInPairs)
{
    ARENA arena;
    Arena_Init(&arena);
    // Six blocks of two pieces each: pairs 0 (blocks 0, 1), 1 (2, 3) and 2 (4, 5, the
    // current one). The first piece of each block is kept.
    constexpr U32 PIECE = ARENA_LARGE_SIZE - 64; // two fit a block, not three
    std::vector<U8 *> pieces;
    for (int block = 0; block < 6; ++block) {
        U8 *piece = static_cast<U8 *>(Arena_Alloc(&arena, PIECE));
        ASSERT_NE(piece, nullptr);
        ASSERT_NE(Arena_Alloc(&arena, PIECE), nullptr);
        piece[0] = U8(block + 1);
        pieces.push_back(piece);
    }
    ASSERT_EQ(Arena_GetBlockCount(&arena), 6);
    struct CASE
    {
        I32 Before;
        I32 ReleasedPairs; // worked out from the pairs above
    };
    const CASE cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {100, 2}, // pair 2 holds the current block
    };
    for (const CASE &item : cases) {
        Arena_ReleaseBlocksBefore(&arena, item.Before);
        EXPECT_EQ(arena.ReleasedPairs, item.ReleasedPairs) << item.Before;
        for (I32 block = 2 * arena.ReleasedPairs; block < 6; ++block)
            ASSERT_EQ(pieces[size_t(block)][0], U8(block + 1))
                << "block " << block << " after " << item.Before;
    }
    Arena_Release(&arena);
    EXPECT_EQ(Arena_GetBlockCount(&arena), 0);
    EXPECT_EQ(arena.ReleasedPairs, 0);
}

} // namespace
