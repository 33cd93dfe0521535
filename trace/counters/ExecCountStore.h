#pragma once

// The inside of an execution-counter store: the operations table of each
// implementation. Only the ExecCount files include this.

#include "foundation/Types.h"

#include <set>

struct EXEC_COUNTER_STORE;

// Called for each run of counters a store holds memory for (zeros included).
typedef void (*EXEC_COUNT_RUN_VISITOR)(void *context, U64 firstAddress, U64 count, const U64 *values);

struct EXEC_COUNT_OPS
{
    int (*Create)(EXEC_COUNTER_STORE *store);
    void (*Destroy)(EXEC_COUNTER_STORE *store);
    void (*Clear)(EXEC_COUNTER_STORE *store);
    // 0, or -1 when the address is outside the store or memory ran out.
    int (*Set)(EXEC_COUNTER_STORE *store, U64 address, U64 value);
    U64 (*Get)(const EXEC_COUNTER_STORE *store, U64 address);
    void (*VisitRuns)(const EXEC_COUNTER_STORE *store, EXEC_COUNT_RUN_VISITOR visitor, void *context);
};

struct EXEC_COUNTER_STORE
{
    const EXEC_COUNT_OPS *Ops = nullptr;
    U32 AddrSize = 0;
    int PageTable = -1;   // page-table stores: index of the static table held
    int SparseSlot = -1;  // wide stores: index of the sparse-array slot held
    std::set<U64> Leaves; // wide stores: first counter index of every leaf written
};

extern const EXEC_COUNT_OPS g_ExecCountPagedOps;
extern const EXEC_COUNT_OPS g_ExecCountSparseOps;
