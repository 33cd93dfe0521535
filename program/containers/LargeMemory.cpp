#include "program/containers/LargeMemory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

// Half a large block and more: below it the heap serves the request and may reuse
// the memory for anything; above it a mapping of its own goes back whole on free.
constexpr U64 MAPPING_THRESHOLD = LARGE_MEMORY_BLOCK_BYTES / 2;

// The huge page the mappings are aligned to and advised on (the x86-64 and AArch64
// size with 4 KB base pages; elsewhere the advice is only a hint the system may drop).
constexpr U64 HUGE_PAGE_BYTES = 2ull << 20;
// How much of its last huge page a dense request fills for that page to be advised.
constexpr U64 DENSE_LAST_PAGE_FILL = HUGE_PAGE_BYTES / 4 * 3;
// Every mapping is aligned to huge pages (address space only, until advised), and
// its length is whole huge pages, so that its end shares no huge page with another.
U64 HugeMappingSize(U64 size)
{
    return (size + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
}

// `dense`: the caller touches the whole request as soon as it uses it (see
// LargeMemory_AllocDense).
void *MapAlignedToHugePages(U64 size, bool dense)
{
    const U64 mapped = HugeMappingSize(size);
    // Map one huge page more than needed and trim both ends to an aligned start: the
    // system backs only aligned huge pages by huge pages.
    void *raw =
        mmap(nullptr, mapped + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto rawStart = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (rawStart + HUGE_PAGE_BYTES - 1) & ~std::uintptr_t(HUGE_PAGE_BYTES - 1);
    if (start > rawStart)
        munmap(raw, start - rawStart);
    const std::uintptr_t tail = rawStart + mapped + HUGE_PAGE_BYTES - (start + mapped);
    if (tail > 0)
        munmap(reinterpret_cast<void *>(start + mapped), tail);
    void *memory = reinterpret_cast<void *>(start);
    // Advice only: without transparent huge pages the memory is ordinary pages. Only
    // the huge pages the request fills whole are advised: a huge page behind its last
    // bytes would be resident whole once touched, mostly unused. A dense request
    // touches its last bytes anyway: when they fill most of the last huge page, one
    // huge page there costs less than hundreds of faults and leaves little unused.
    U64 advised = size & ~(HUGE_PAGE_BYTES - 1);
    if (dense && size - advised >= DENSE_LAST_PAGE_FILL)
        advised = mapped;
#ifdef MADV_HUGEPAGE
    if (advised)
        madvise(memory, advised, MADV_HUGEPAGE);
#endif
    return memory;
}

} // namespace

U64 LargeMemory_MappingThreshold()
{
    return MAPPING_THRESHOLD;
}

void *LargeMemory_Alloc(U64 size)
{
    if (size == 0)
        return nullptr;
    if (size < MAPPING_THRESHOLD)
        return std::calloc(1, size);
    if (size > UINT64_MAX / 4)
        return nullptr;
    // Fresh anonymous pages read as zeros; they are paid for when first touched.
    return MapAlignedToHugePages(size, false);
}

void *LargeMemory_AllocDense(U64 size)
{
    if (size < MAPPING_THRESHOLD || size > UINT64_MAX / 4)
        return LargeMemory_Alloc(size);
    return MapAlignedToHugePages(size, true);
}

void LargeMemory_Free(void *memory, U64 size)
{
    if (!memory || size == 0)
        return;
    if (size < MAPPING_THRESHOLD) {
        std::free(memory);
        return;
    }
    munmap(memory, HugeMappingSize(size));
}
