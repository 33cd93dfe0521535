#include "program/containers/LargeMemory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Half a large block and more: below it the heap serves the request and may reuse
// the memory for anything; above it a mapping of its own goes back whole on free.
constexpr U64 MAPPING_THRESHOLD = LARGE_MEMORY_BLOCK_BYTES / 2;

U64 PageRounded(U64 size)
{
    static const U64 page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? U64(size) : U64(4096);
    }();
    return (size + page - 1) & ~(page - 1);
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
    if (size > UINT64_MAX / 2)
        return nullptr;
    // Fresh anonymous pages read as zeros; they are paid for when first touched.
    void *memory =
        mmap(nullptr, PageRounded(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void LargeMemory_Free(void *memory, U64 size)
{
    if (!memory || size == 0)
        return;
    if (size < MAPPING_THRESHOLD) {
        std::free(memory);
        return;
    }
    munmap(memory, PageRounded(size));
}
