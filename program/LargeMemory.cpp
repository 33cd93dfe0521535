#include "program/LargeMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <thread>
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

// Large pieces come from one reserved stretch of address space. Pieces given back
// stay filled for the next open (reopening a program asks for the same tables, and
// clearing memory the process holds costs a fraction of what fresh pages cost),
// up to a limit beyond which they go back to the system.
constexpr U64 POOL_RESERVATION = 1ull << 30;
constexpr U64 POOL_KEPT_MAX = 256ull << 20;

// How much memory to have filled ahead of an open, per byte of the program file:
// about what the generated large program takes (heap and large pieces), capped.
constexpr U64 HEAP_AHEAD_PER_FILE_BYTE = 5;
constexpr U64 POOL_AHEAD_PER_FILE_BYTE = 8;
constexpr U64 POOL_AHEAD_MAX = 256ull << 20;

U64 RoundUp(U64 size, U64 unit)
{
    return (size + unit - 1) & ~(unit - 1);
}

// `bytes` (whole huge pages) of fresh zero-filled memory placed on a huge-page
// boundary and offered for huge pages (only advice: without them the memory is
// ordinary); null when the system has none. One huge page more than needed is
// mapped, so that an aligned start lies inside; the ends outside go back at once.
void *MapAligned(U64 bytes, int extraFlags)
{
    const U64 mapped = bytes + HUGE_PAGE_SIZE;
    void *area =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extraFlags, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = RoundUp(base, HUGE_PAGE_SIZE);
    if (aligned > base)
        munmap(area, aligned - base);
    const std::uintptr_t end = base + mapped;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void *>(aligned + bytes), end - (aligned + bytes));
    void *memory = reinterpret_cast<void *>(aligned);
    madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

struct FREE_PIECE
{
    U64 Size;
    bool Dirty; // holds what its last user wrote; a clean piece reads as zeros
};

struct POOL
{
    std::mutex Mutex;
    U8 *Base = nullptr;
    bool ReserveTried = false;
    U64 Top = 0;                    // offsets below were handed out at least once
    U64 FilledTo = 0;               // offsets below were given to the filler
    std::map<U64, FREE_PIECE> Free; // by offset; neighbours are always merged
    U64 DirtyFreeBytes = 0;
};

// Never destroyed: pieces may be given back while the process ends.
POOL &Pool()
{
    static POOL *pool = new POOL;
    return *pool;
}

bool ReservePool(POOL &pool)
{
    if (pool.Base || pool.ReserveTried)
        return pool.Base != nullptr;
    pool.ReserveTried = true;
    // Address space only: pages are paid for when they are first touched.
    pool.Base = static_cast<U8 *>(MapAligned(POOL_RESERVATION, MAP_NORESERVE));
    return pool.Base != nullptr;
}

// Lists a free piece. Where memory for the list runs out, the piece's pages go back
// to the system and its address space stays unused: giving back never fails.
void AddFree(POOL &pool, U64 offset, U64 size, bool dirty)
{
    try {
        pool.Free.emplace(offset, FREE_PIECE{size, dirty});
    } catch (...) {
        madvise(pool.Base + offset, size, MADV_DONTNEED);
        return;
    }
    if (dirty)
        pool.DirtyFreeBytes += size;
}

std::map<U64, FREE_PIECE>::iterator RemoveFree(POOL &pool, std::map<U64, FREE_PIECE>::iterator piece)
{
    if (piece->second.Dirty)
        pool.DirtyFreeBytes -= piece->second.Size;
    return pool.Free.erase(piece);
}

// A piece of `size` bytes (whole huge pages) from the pool; null when it has no room.
U8 *TakeFromPool(POOL &pool, U64 size, bool *dirty)
{
    auto best = pool.Free.end();
    for (auto it = pool.Free.begin(); it != pool.Free.end(); ++it) {
        if (it->second.Size >= size && (best == pool.Free.end() || it->second.Size < best->second.Size))
            best = it;
    }
    if (best != pool.Free.end()) {
        const U64 offset = best->first;
        const FREE_PIECE piece = best->second;
        RemoveFree(pool, best);
        if (piece.Size > size)
            AddFree(pool, offset + size, piece.Size - size, piece.Dirty);
        *dirty = piece.Dirty;
        return pool.Base + offset;
    }
    if (size > POOL_RESERVATION - pool.Top)
        return nullptr;
    const U64 offset = pool.Top;
    pool.Top += size;
    *dirty = false;
    return pool.Base + offset;
}

void GiveToPool(POOL &pool, U64 offset, U64 size)
{
    bool dirty = true;
    if (size > POOL_KEPT_MAX - std::min(pool.DirtyFreeBytes, POOL_KEPT_MAX)) {
        // Beyond what is kept filled: the system takes the pages back, and the
        // piece reads as zeros when it is handed out again.
        madvise(pool.Base + offset, size, MADV_DONTNEED);
        dirty = false;
    }
    auto next = pool.Free.lower_bound(offset);
    if (next != pool.Free.end() && next->first == offset + size) {
        size += next->second.Size;
        dirty = dirty || next->second.Dirty;
        next = RemoveFree(pool, next);
    }
    if (next != pool.Free.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second.Size == offset) {
            offset = previous->first;
            size += previous->second.Size;
            dirty = dirty || previous->second.Dirty;
            RemoveFree(pool, previous);
        }
    }
    AddFree(pool, offset, size, dirty);
}

// Has the system fill the given ranges on a thread of its own, so that the open
// finds them in place. Filling writes nothing: memory in use meanwhile is safe.
// One huge page per call, taking turns between the ranges (the open draws on both
// from its start): the system holds the process's map while it fills, and the
// open must not wait long to map or unmap anything.
void FillAhead(std::uintptr_t heapStart, U64 heapBytes, std::uintptr_t poolStart, U64 poolBytes)
{
    if (heapBytes == 0 && poolBytes == 0)
        return;
    auto fillStep = [](std::uintptr_t start, U64 bytes, U64 done) {
        return done < bytes && madvise(reinterpret_cast<void *>(start + done),
                                       std::min(HUGE_PAGE_SIZE, bytes - done), MADV_POPULATE_WRITE) == 0;
    };
    try {
        std::thread([=] {
            bool heapGoes = true, poolGoes = true;
            for (U64 done = 0; heapGoes || poolGoes; done += HUGE_PAGE_SIZE) {
                heapGoes = heapGoes && fillStep(heapStart, heapBytes, done);
                poolGoes = poolGoes && fillStep(poolStart, poolBytes, done);
            }
        }).detach();
    } catch (...) {
        // No thread: the open fills its memory as it goes.
    }
}

// The heap's free part from its top to the break, aligned to huge pages, once the
// heap holds at least HEAP_PROBE bytes there; false when malloc is not the C
// library's heap (a sanitizer's) or this is not the thread the process started on.
bool HeapFreePart(std::uintptr_t *first, std::uintptr_t *last)
{
    // Only the first thread's memory comes from the heap that grows at the break;
    // other threads' heaps are the library's own.
    if (gettid() != getpid())
        return false;
    // A probe from the heap's free top grows the heap where less is free, and tells
    // where the free part starts.
    void *volatile probe = std::malloc(HEAP_PROBE);
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(probe);
    if (!probe || start >= end || end - start > HEAP_ADVICE_LIMIT)
        return false;
    *first = start & ~std::uintptr_t(HUGE_PAGE_SIZE - 1);
    *last = end & ~std::uintptr_t(HUGE_PAGE_SIZE - 1);
    return *last > *first;
}

std::uintptr_t g_heapFilledTo = 0; // only the first thread reads and writes it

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
    POOL &pool = Pool();
    U8 *piece = nullptr;
    bool dirty = false;
    {
        std::lock_guard<std::mutex> lock(pool.Mutex);
        if (ReservePool(pool))
            piece = TakeFromPool(pool, rounded, &dirty);
    }
    if (!piece)
        return MapAligned(rounded, 0); // the pool has no room
    if (dirty)
        std::memset(piece, 0, size);
    return piece;
}

void LargeMemory_Free(void *memory, U64 size)
{
    if (!memory || size == 0)
        return;
    if (size < LargeMemory_HugeThreshold()) {
        std::free(memory);
        return;
    }
    const U64 rounded = RoundUp(size, HUGE_PAGE_SIZE);
    POOL &pool = Pool();
    {
        std::lock_guard<std::mutex> lock(pool.Mutex);
        U8 *bytes = static_cast<U8 *>(memory);
        if (pool.Base && bytes >= pool.Base && bytes < pool.Base + POOL_RESERVATION) {
            GiveToPool(pool, U64(bytes - pool.Base), rounded);
            return;
        }
    }
    munmap(memory, rounded);
}

void LargeMemory_PrepareForOpen(U64 programFileBytes)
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

    std::uintptr_t heapStart = 0;
    U64 heapBytes = 0;
    std::uintptr_t first = 0, last = 0;
    if (HeapFreePart(&first, &last)) {
        // The free part may be filled with huge pages; what is in use stays as it is.
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
        const std::uintptr_t wanted =
            first +
            std::min<U64>(last - first, RoundUp(programFileBytes * HEAP_AHEAD_PER_FILE_BYTE, HUGE_PAGE_SIZE));
        heapStart = std::max(first, g_heapFilledTo);
        if (wanted > heapStart) {
            heapBytes = wanted - heapStart;
            g_heapFilledTo = wanted;
        }
    }

    std::uintptr_t poolStart = 0;
    U64 poolBytes = 0;
    {
        POOL &pool = Pool();
        std::lock_guard<std::mutex> lock(pool.Mutex);
        if (ReservePool(pool)) {
            const U64 ahead = std::min(POOL_AHEAD_MAX,
                                       RoundUp(programFileBytes * POOL_AHEAD_PER_FILE_BYTE, HUGE_PAGE_SIZE));
            const U64 from = std::max(pool.Top, pool.FilledTo);
            const U64 to = std::min(POOL_RESERVATION, pool.Top + ahead);
            if (to > from) {
                poolStart = reinterpret_cast<std::uintptr_t>(pool.Base + from);
                poolBytes = to - from;
                pool.FilledTo = to;
            }
        }
    }
    FillAhead(heapStart, heapBytes, poolStart, poolBytes);
}
