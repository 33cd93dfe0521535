/*
 * Forwards counter operations to the function table picked when a store is created, and keeps the
 * registry that ties stores to their totals. Creation allocates the store, lets its implementation
 * claim a page table or sparse slot, and only then registers it; destruction unregisters first and
 * frees last. Totals live in the registry, not in the store, so clearing or merging counters
 * leaves them unchanged. Null stores are caught here, before the function table is reached.
 */
#include "trace/counters/ExecCount.h"

#include "trace/counters/ExecCountStore.h"

#include <new>

namespace {

struct REGISTRY_ENTRY
{
    EXEC_COUNTER_STORE *Store;
    U64 Total;
};

// The registered stores in creation order; entries [0, g_RegisteredCount) are used.
REGISTRY_ENTRY g_Registry[EXEC_COUNT_MAX_STORES];
U32 g_RegisteredCount = 0;

// Linear search over the used entries; -1 marks a store that is not registered.
int RegistryIndex(const EXEC_COUNTER_STORE *store)
{
    for (U32 i = 0; i < g_RegisteredCount; i++) {
        if (g_Registry[i].Store == store)
            return int(i);
    }
    return -1;
}

struct MERGE_CONTEXT
{
    EXEC_COUNTER_STORE *Destination;
    int Status;
};

void MergeRun(void *context, U64 firstAddress, U64 count, const U64 *values)
{
    MERGE_CONTEXT *merge = static_cast<MERGE_CONTEXT *>(context);
    for (U64 k = 0; k < count; k++) {
        // Zeros are skipped because runs include counters that were never written. A failed add is
        // remembered in Status while the merge goes on with the remaining counters.
        if (values[k] != 0 && ExecCount_Add(merge->Destination, firstAddress + 2 * k, values[k]) != 0)
            merge->Status = EXEC_COUNT_FAILED;
    }
}

} // namespace

EXEC_COUNTER_STORE *ExecCount_Create(U32 addrSize)
{
    if (g_RegisteredCount >= EXEC_COUNT_MAX_STORES)
        return nullptr;
    EXEC_COUNTER_STORE *store = new (std::nothrow) EXEC_COUNTER_STORE;
    if (!store)
        return nullptr;
    store->AddrSize = addrSize;
    // An address size of 4 selects page tables, 8 a sparse slot; the choice holds for the store's
    // lifetime.
    store->Ops = addrSize <= EXEC_COUNT_PAGED_MAX_ADDR_SIZE ? &g_ExecCountPagedOps : &g_ExecCountSparseOps;
    // On failure nothing was claimed, so the store is deleted directly: the implementation's
    // Destroy would work with a table or slot number that is still negative.
    if (store->Ops->Create(store) != 0) {
        delete store;
        return nullptr;
    }
    g_Registry[g_RegisteredCount++] = REGISTRY_ENTRY{store, 0};
    return store;
}

void ExecCount_Destroy(EXEC_COUNTER_STORE *store)
{
    if (!store)
        return;
    const int index = RegistryIndex(store);
    if (index >= 0) {
        // Closing the gap keeps creation order: with 4 entries, removing entry 1 moves entries 2
        // and 3 down and empties entry 3.
        for (U32 i = U32(index) + 1; i < g_RegisteredCount; i++)
            g_Registry[i - 1] = g_Registry[i];
        g_RegisteredCount--;
        g_Registry[g_RegisteredCount] = REGISTRY_ENTRY{nullptr, 0};
    }
    store->Ops->Destroy(store);
    delete store;
}

int ExecCount_SetTotal(EXEC_COUNTER_STORE *store, U64 total)
{
    if (!store)
        return EXEC_COUNT_FAILED;
    int index = RegistryIndex(store);
    if (index < 0) {
        if (g_RegisteredCount >= EXEC_COUNT_MAX_STORES)
            return EXEC_COUNT_FAILED;
        index = int(g_RegisteredCount++);
        g_Registry[index].Store = store;
    }
    g_Registry[index].Total = total;
    return EXEC_COUNT_OK;
}

U64 ExecCount_GetTotal(const EXEC_COUNTER_STORE *store)
{
    const int index = store ? RegistryIndex(store) : -1;
    return index < 0 ? 0 : g_Registry[index].Total;
}

U32 ExecCount_GetRegisteredCount()
{
    return g_RegisteredCount;
}

EXEC_COUNTER_STORE *ExecCount_GetRegistered(U32 index)
{
    return index < g_RegisteredCount ? g_Registry[index].Store : nullptr;
}

U32 ExecCount_GetAddrSize(const EXEC_COUNTER_STORE *store)
{
    return store ? store->AddrSize : 0;
}

void ExecCount_Clear(EXEC_COUNTER_STORE *store)
{
    if (store)
        store->Ops->Clear(store);
}

int ExecCount_Set(EXEC_COUNTER_STORE *store, U64 address, U64 value)
{
    return store ? store->Ops->Set(store, address, value) : EXEC_COUNT_FAILED;
}

int ExecCount_Inc(EXEC_COUNTER_STORE *store, U64 address)
{
    return ExecCount_Add(store, address, 1);
}

int ExecCount_Add(EXEC_COUNTER_STORE *store, U64 address, U64 value)
{
    if (!store)
        return EXEC_COUNT_FAILED;
    // The sum wraps at 2^64. An address beyond a page table reads as 0 here and then fails in Set.
    return store->Ops->Set(store, address, store->Ops->Get(store, address) + value);
}

U64 ExecCount_Get(const EXEC_COUNTER_STORE *store, U64 address)
{
    return store ? store->Ops->Get(store, address) : 0;
}

int ExecCount_Merge(EXEC_COUNTER_STORE *destination, const EXEC_COUNTER_STORE *source)
{
    if (!destination)
        return EXEC_COUNT_FAILED;
    if (!source)
        return EXEC_COUNT_OK;
    MERGE_CONTEXT merge{destination, EXEC_COUNT_OK};
    source->Ops->VisitRuns(source, &MergeRun, &merge);
    return merge.Status;
}

int ExecCount_WriteRun(EXEC_COUNTER_STORE *store, U64 first, U64 count, const U64 *values)
{
    if (!store || (count && !values))
        return EXEC_COUNT_FAILED;
    int status = EXEC_COUNT_OK;
    for (U64 k = 0; k < count; k++) {
        // A failure does not stop the run; later counters are still written.
        if (store->Ops->Set(store, first + 2 * k, values[k]) != 0)
            status = EXEC_COUNT_FAILED;
    }
    return status;
}

void ExecCount_ReadRun(const EXEC_COUNTER_STORE *store, U64 first, U64 count, U64 *values)
{
    if (!values)
        return;
    // A null store fills the output with zeros.
    for (U64 k = 0; k < count; k++)
        values[k] = ExecCount_Get(store, first + 2 * k);
}
