#include "program/LargeMemory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr U64 HUGE_PAGE_SIZE = 2ull << 20;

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
