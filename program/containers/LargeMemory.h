#pragma once

// Zero-filled memory for the big tables of an open program (the entry table, the
// name index, the arena's blocks). Large requests get a mapping of their own, so
// that closing a program hands its pages straight back to the system instead of
// leaving them in the heap; small ones come from the heap. Nothing here changes
// how the process allocates elsewhere.

#include "foundation/Types.h"

#include <cstddef>
#include <new>
#include <vector>

// A size that large tables are cut into: one huge page (2 MB on x86-64 and AArch64).
constexpr U64 LARGE_MEMORY_BLOCK_BYTES = 2ull << 20;

// At least `size` zero-filled bytes aligned for any type, or null when memory
// runs out (or `size` is 0). Give it back with LargeMemory_Free and the same size.
// A request of half a block or more gets a mapping aligned to huge pages, with the advice
// to back the huge pages it fills whole by them: the entry table, the name index,
// the arenas' blocks and the model's line tables are filled once per open and live
// until the close, and one fault per 2 MB instead of one per 4 KB page makes filling
// them several times cheaper.
void *LargeMemory_Alloc(U64 size);
// The same for memory that is touched all over once it is used at all, such as an
// open-addressing table: the huge page of its last bytes is advised too when they
// fill three quarters of it or more. Given back with LargeMemory_Free.
void *LargeMemory_AllocDense(U64 size);
void LargeMemory_Free(void *memory, U64 size);
// Requests of this size or more get a mapping of their own.
U64 LargeMemory_MappingThreshold();

// The same memory for standard containers: the program model's sorted tables hold
// hundreds of thousands of rows and are rebuilt on every open.
template <typename T> struct CLargeAllocator
{
    using value_type = T;
    CLargeAllocator() = default;
    template <typename U> CLargeAllocator(const CLargeAllocator<U> &) {}
    T *allocate(std::size_t count)
    {
        if (count > ~U64(0) / sizeof(T))
            throw std::bad_alloc();
        void *memory = LargeMemory_Alloc(U64(count) * sizeof(T));
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T *>(memory);
    }
    void deallocate(T *memory, std::size_t count) { LargeMemory_Free(memory, U64(count) * sizeof(T)); }
    template <typename U> bool operator==(const CLargeAllocator<U> &) const { return true; }
};

template <typename T> using LargeVector = std::vector<T, CLargeAllocator<T>>;
