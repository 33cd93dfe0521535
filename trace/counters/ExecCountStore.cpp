/*
 * Implements the two kinds of counter storage behind the operation tables at the end. Both map an
 * address to counter address / 2, so an odd address shares the counter of the even one below it,
 * and both take memory only when a nonzero value is first written to a page or leaf. Page-table
 * stores hold one of a fixed set of static tables, wide stores a slot of the sparse array plus the
 * set of leaves they wrote. Create must succeed before the other operations are used, since they
 * index with the number it stored.
 */
#include "trace/counters/ExecCountStore.h"

#include "program/containers/SmallContainers.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// ---- Page tables (addresses up to 32 bits) -------------------------------------------

constexpr U32 PAGE_COUNT = 4096;
constexpr U32 PAGE_ADDRESS_SHIFT = 20; // 1 MB of addresses per page
constexpr U64 PAGE_COUNTERS = 0x80000; // one counter per halfword
constexpr U32 PAGE_TABLE_COUNT = 8;
constexpr U64 PAGED_ADDRESS_LIMIT = 1ULL << 32; // first address a page table cannot hold

// The static page tables and which of them a store holds. A destroyed store hands
// its table back, so the tables are reused for as long as the program runs.
U64 *g_PageTables[PAGE_TABLE_COUNT][PAGE_COUNT];
// Set by PagedCreate and cleared by PagedDestroy; a table not in use has only null pages.
bool g_PageTableInUse[PAGE_TABLE_COUNT];

U64 **PagesOf(const EXEC_COUNTER_STORE *store)
{
    return g_PageTables[store->PageTable];
}

// Also serves as Clear: the table stays with the store, and nulled pages read as 0 and can be
// allocated again.
void FreePages(EXEC_COUNTER_STORE *store)
{
    U64 **pages = PagesOf(store);
    for (U32 i = 0; i < PAGE_COUNT; i++) {
        free(pages[i]);
        pages[i] = nullptr;
    }
}

int PagedCreate(EXEC_COUNTER_STORE *store)
{
    for (U32 i = 0; i < PAGE_TABLE_COUNT; i++) {
        if (!g_PageTableInUse[i]) {
            g_PageTableInUse[i] = true;
            store->PageTable = int(i);
            return 0;
        }
    }
    return -1;
}

void PagedDestroy(EXEC_COUNTER_STORE *store)
{
    FreePages(store);
    // Released only after its pages are freed, so the next holder starts with an empty table.
    g_PageTableInUse[store->PageTable] = false;
    store->PageTable = -1;
}

int PagedSet(EXEC_COUNTER_STORE *store, U64 address, U64 value)
{
    if (address >= PAGED_ADDRESS_LIMIT)
        return -1;
    // A reference, so that the allocation below lands in the table itself.
    U64 *&page = PagesOf(store)[address >> PAGE_ADDRESS_SHIFT];
    if (!page) {
        if (value == 0)
            return 0; // an absent page reads as 0 already
        page = static_cast<U64 *>(calloc(PAGE_COUNTERS, sizeof(U64)));
        if (!page)
            return -1;
    }
    // Address 0x08001234 selects page 0x80 and counter 0x91A within it.
    page[(address >> 1) & (PAGE_COUNTERS - 1)] = value;
    return 0;
}

U64 PagedGet(const EXEC_COUNTER_STORE *store, U64 address)
{
    if (address >= PAGED_ADDRESS_LIMIT)
        return 0;
    const U64 *page = PagesOf(store)[address >> PAGE_ADDRESS_SHIFT];
    return page ? page[(address >> 1) & (PAGE_COUNTERS - 1)] : 0;
}

void PagedVisitRuns(const EXEC_COUNTER_STORE *store, EXEC_COUNT_RUN_VISITOR visitor, void *context)
{
    U64 **pages = PagesOf(store);
    for (U32 i = 0; i < PAGE_COUNT; i++) {
        if (pages[i])
            visitor(context, U64(i) << PAGE_ADDRESS_SHIFT, PAGE_COUNTERS, pages[i]);
    }
}

// ---- Sparse-array slots (wider addresses) --------------------------------------------

constexpr U64 SPARSE_INDEX_RANGE = 1ULL << 63; // counter index = address >> 1
// Counters per leaf; at 2 bytes of code each, a leaf spans 4 MB of addresses.
constexpr U64 SPARSE_FAN_OUT = 0x200000;
constexpr U64 VISIT_CHUNK = 0x10000; // counters read at a time when visiting a leaf

CSparseArray *SlotOf(const EXEC_COUNTER_STORE *store)
{
    return CSparseArray::GetSlot(U32(store->SparseSlot));
}

int SparseCreate(EXEC_COUNTER_STORE *store)
{
    store->SparseSlot = CSparseArray::Acquire(SPARSE_INDEX_RANGE, SPARSE_FAN_OUT, sizeof(U64), false);
    return store->SparseSlot < 0 ? -1 : 0;
}

void SparseDestroy(EXEC_COUNTER_STORE *store)
{
    CSparseArray::Release(U32(store->SparseSlot));
    store->SparseSlot = -1;
    // The set must be emptied together with the slot, or a later visit would read leaves that no
    // longer hold anything.
    store->Leaves.clear();
}

void SparseClear(EXEC_COUNTER_STORE *store)
{
    CSparseArray::Clear(U32(store->SparseSlot));
    store->Leaves.clear();
}

int SparseSet(EXEC_COUNTER_STORE *store, U64 address, U64 value)
{
    const U64 index = address >> 1;
    // Rounds down to the leaf's first counter: address 0x100401000 has index 0x80200800 and leaf
    // 0x80200000.
    const U64 leaf = index - index % SPARSE_FAN_OUT;
    // A zero for an untouched leaf is dropped, since it reads as 0 anyway. In a leaf already
    // written it must go through, to overwrite an old value.
    if (value == 0 && !store->Leaves.count(leaf))
        return 0;
    CSparseArray *slot = SlotOf(store);
    if (CSparseArray::Transfer(slot, CSparseArray::MODE_WRITE, index, 1, &value) != 1)
        return -1;
    slot->WriteCount++;
    // Recorded only after a successful write; SparseVisitRuns finds counters through this set
    // alone.
    store->Leaves.insert(leaf);
    return 0;
}

U64 SparseGet(const EXEC_COUNTER_STORE *store, U64 address)
{
    // Preset so that a read which delivers nothing yields 0.
    U64 value = 0;
    CSparseArray::Transfer(SlotOf(store), CSparseArray::MODE_READ, address >> 1, 1, &value);
    return value;
}

void SparseVisitRuns(const EXEC_COUNTER_STORE *store, EXEC_COUNT_RUN_VISITOR visitor, void *context)
{
    std::vector<U64> buffer(VISIT_CHUNK);
    for (U64 leaf : store->Leaves) {
        // A leaf is handed over in 32 runs of 0x10000 counters, in ascending address order. The
        // buffer is reused, so the visitor must not keep the pointer.
        for (U64 done = 0; done < SPARSE_FAN_OUT; done += VISIT_CHUNK) {
            // Without this, positions that the read does not fill would show the previous run's
            // values.
            std::fill(buffer.begin(), buffer.end(), 0);
            CSparseArray::Transfer(SlotOf(store), CSparseArray::MODE_READ, leaf + done, VISIT_CHUNK,
                                   buffer.data());
            visitor(context, (leaf + done) << 1, VISIT_CHUNK, buffer.data());
        }
    }
}

} // namespace

const EXEC_COUNT_OPS g_ExecCountPagedOps = {&PagedCreate, &PagedDestroy, &FreePages,
                                            &PagedSet,    &PagedGet,     &PagedVisitRuns};

const EXEC_COUNT_OPS g_ExecCountSparseOps = {&SparseCreate, &SparseDestroy, &SparseClear,
                                             &SparseSet,    &SparseGet,     &SparseVisitRuns};
