#include "program/LargeMemory.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr U64 HUGE_PAGE_SIZE = LARGE_MEMORY_HUGE_PAGE;
// The heap grows by this much at a time: about what opening a program of a few
// megabytes of DWARF takes from it.
constexpr U64 HEAP_GROWTH = 64ull << 20;
// Larger requests get their own mapping (the library's limit for that setting).
constexpr U64 HEAP_LARGEST_REQUEST = 32ull << 20;
constexpr U64 HEAP_PROBE = 16ull << 20;
constexpr U64 HEAP_ADVICE_LIMIT = 1ull << 30;

U64 RoundUp(U64 size, U64 unit)
{
    return (size + unit - 1) & ~(unit - 1);
}

} // namespace

U64 LargeMemory_HugeThreshold()
{
    // Half a huge page and more: one huge page is cheaper to fill than 256 small ones.
    return HUGE_PAGE_SIZE / 2;
}

void *LargeMemory_Alloc(U64 size)
{
    if (size == 0)
        return nullptr;
    if (size < LargeMemory_HugeThreshold())
        return std::calloc(1, size);
    if (size > UINT64_MAX - 2 * HUGE_PAGE_SIZE)
        return nullptr;
    const U64 rounded = RoundUp(size, HUGE_PAGE_SIZE);
    // One huge page more than needed, so that an aligned start lies inside; the
    // ends outside the aligned part go back at once. Anonymous memory is zero-filled.
    const U64 mapped = rounded + HUGE_PAGE_SIZE;
    void *area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = RoundUp(base, HUGE_PAGE_SIZE);
    if (aligned > base)
        munmap(area, aligned - base);
    const std::uintptr_t end = base + mapped;
    if (end > aligned + rounded)
        munmap(reinterpret_cast<void *>(aligned + rounded), end - (aligned + rounded));
    void *memory = reinterpret_cast<void *>(aligned);
    // Only advice: without huge pages the memory is ordinary.
    madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

void LargeMemory_Free(void *memory, U64 size)
{
    if (!memory || size == 0)
        return;
    if (size < LargeMemory_HugeThreshold()) {
        std::free(memory);
        return;
    }
    munmap(memory, RoundUp(size, HUGE_PAGE_SIZE));
}

// The heap is prepared on the thread the process started on: only its memory comes
// from the heap that grows at the break; other threads' heaps are the library's own.
void LargeMemory_PrepareHeap()
{
    static std::once_flag tuned;
    std::call_once(tuned, [] {
        // Fixed thresholds instead of the adaptive ones: the heap grows in big steps,
        // keeps what a closed program gave back for the next one, and serves requests
        // up to the size of the largest model tables itself.
        mallopt(M_TOP_PAD, int(HEAP_GROWTH));
        mallopt(M_TRIM_THRESHOLD, int(2 * HEAP_GROWTH));
        mallopt(M_MMAP_THRESHOLD, int(HEAP_LARGEST_REQUEST));
    });
    if (gettid() != getpid())
        return;
    // A probe from the heap's free top grows the heap where less is free, and tells
    // where the free part starts; everything from there to the break may then be
    // filled with huge pages. Advice only: the memory and what it holds stay as they are.
    void *volatile probe = std::malloc(HEAP_PROBE);
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(probe);
    // A probe that is not below the break came from another allocator (a sanitizer's).
    if (!probe || start >= end || end - start > HEAP_ADVICE_LIMIT)
        return;
    const std::uintptr_t first = start & ~std::uintptr_t(HUGE_PAGE_SIZE - 1);
    const std::uintptr_t last = end & ~std::uintptr_t(HUGE_PAGE_SIZE - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}
