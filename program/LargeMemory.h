#pragma once

// Zero-filled memory for the big tables of an open program (the file image, the
// entry table). Fresh memory is paid for page by page when it is first touched,
// and on a virtual machine each 4 KB page fault costs about as much as reading
// a kilobyte of DWARF; requests of a few megabytes are therefore placed on
// 2 MB boundaries and offered to the kernel for huge pages, which fill the same
// memory with a few hundred times fewer faults. Pieces given back are kept for
// the next open, up to a limit. Where the system has no huge pages the memory
// is ordinary and behaves the same.

#include "foundation/Types.h"

#include <cstddef>
#include <new>
#include <vector>

// The huge page size that large memory is placed and sized for.
constexpr U64 LARGE_MEMORY_HUGE_PAGE = 2ull << 20;

// At least `size` zero-filled bytes aligned for any type, or null when memory
// runs out (or `size` is 0). Give it back with LargeMemory_Free and the same size.
void *LargeMemory_Alloc(U64 size);
void LargeMemory_Free(void *memory, U64 size);
// Requests of this size or more are aligned for huge pages.
U64 LargeMemory_HugeThreshold();

// Readies memory for opening a program file of the given size. The memory that
// libraries take with malloc (the DWARF library's entry objects, hash tables)
// grows the heap a 4 KB page at a time, and fresh pages were a third of a first
// open's time. This sets the heap to grow in large steps and to keep freed memory
// for the next open, offers its free part to the kernel for huge pages, and has
// a thread of its own fill about as much heap and large memory as the open will
// take. Process-wide and cheap to repeat; without huge pages, or where the system
// cannot fill ahead, memory is ordinary and filled as it is first touched.
void LargeMemory_PrepareForOpen(U64 programFileBytes);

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
