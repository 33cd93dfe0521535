#pragma once

// Execution counters: one U64 counter for every halfword address of target code,
// indexed by address / 2 (the probe reports counts at instruction start addresses).
// The code profile keeps four such stores (live fetch counts, live not-executed
// counts, and the two loaded from a debug snapshot); every statistic adds the live
// counter and its snapshot companion.
//
// Two implementations, chosen by the target's address size when a store is made:
// - address size up to 4 bytes: a table of 4,096 pointers to 4 MB pages, each
//   page 0x80000 counters (1 MB of addresses), allocated zero-filled on the first
//   write; 8 such tables exist and a destroyed store gives its table back;
// - wider addresses: a slot of the sparse-array table (index range 2^63, fan-out
//   0x200000, 8-byte elements).
// Each store keeps the operations of its own implementation, so stores of both
// kinds can live side by side.
//
// A registry holds up to 8 stores with a U64 total each (the number of fetches
// counted, or the totals the probe reported), in creation order.
//
// C-style module, GUI thread only, no locks. A null store reads as all counters 0
// and ignores writes.

#include "foundation/Types.h"

struct SNAPSHOT_STREAM;
struct EXEC_COUNTER_STORE;

enum EXEC_COUNT_STATUS : int
{
    EXEC_COUNT_OK = 0,
    EXEC_COUNT_FAILED = -1,
    // The next section of the stream is not an execution-counter section; nothing
    // was consumed.
    EXEC_COUNT_OTHER_SECTION = -2,
};

enum : U64
{
    EXEC_COUNT_SECTION_TAG = 0xcbc123cda32102abULL,
    EXEC_COUNT_MAX_STORES = 8,
    // Address sizes up to this many bytes get the page-table implementation.
    EXEC_COUNT_PAGED_MAX_ADDR_SIZE = 4,
};

// A code region whose counters a snapshot section carries.
struct EXEC_COUNT_REGION
{
    U64 Start;
    U64 Size; // bytes; the section holds Size / 2 counters
};

// ---- Stores and the registry ---------------------------------------------------------

// A new, registered store for the address size in bytes; null when 8 stores are
// registered or the implementation has none left (all 8 page tables in use, or no
// free sparse-array slot).
EXEC_COUNTER_STORE *ExecCount_Create(U32 addrSize);
// Removes the store and its total from the registry (later entries move down one
// place) and frees it with everything it holds; its page table or sparse slot can
// be handed out again.
void ExecCount_Destroy(EXEC_COUNTER_STORE *store);
// Sets the store's total; an unregistered store is registered when fewer than 8
// are. 0, or -1 for a null store or a full registry.
int ExecCount_SetTotal(EXEC_COUNTER_STORE *store, U64 total);
// The store's total; 0 for a null or unregistered store.
U64 ExecCount_GetTotal(const EXEC_COUNTER_STORE *store);
U32 ExecCount_GetRegisteredCount();
// Registry entry `index` (creation order); null past the end.
EXEC_COUNTER_STORE *ExecCount_GetRegistered(U32 index);
// The address size the store was made for.
U32 ExecCount_GetAddrSize(const EXEC_COUNTER_STORE *store);

// ---- Counter operations ----------------------------------------------------------------

// All counters 0 and their memory released; the store stays usable.
void ExecCount_Clear(EXEC_COUNTER_STORE *store);
// 0, or -1 for a null store, an address the store cannot hold (above 32 bits in a
// page-table store) or no memory.
int ExecCount_Set(EXEC_COUNTER_STORE *store, U64 address, U64 value);
int ExecCount_Inc(EXEC_COUNTER_STORE *store, U64 address);
int ExecCount_Add(EXEC_COUNTER_STORE *store, U64 address, U64 value);
U64 ExecCount_Get(const EXEC_COUNTER_STORE *store, U64 address);
// Adds every counter of `source` to `destination` (stores of either kind). 0 or -1.
int ExecCount_Merge(EXEC_COUNTER_STORE *destination, const EXEC_COUNTER_STORE *source);
// Counters of first, first + 2, ... for `count` halfwords. 0 or -1.
int ExecCount_WriteRun(EXEC_COUNTER_STORE *store, U64 first, U64 count, const U64 *values);
// Reads `count` counters from first, first + 2, ...; 0 where nothing was written.
void ExecCount_ReadRun(const EXEC_COUNTER_STORE *store, U64 first, U64 count, U64 *values);

// ---- Snapshot section ------------------------------------------------------------------

// Writes the store's section over the code regions that the core layer holds as
// memory-region copies. EXEC_COUNT_OK or EXEC_COUNT_FAILED.
int ExecCount_Save(const EXEC_COUNTER_STORE *store, const SNAPSHOT_STREAM *stream);
// As ExecCount_Save over the given regions.
int ExecCount_SaveRegions(const EXEC_COUNTER_STORE *store, const SNAPSHOT_STREAM *stream,
                          const EXEC_COUNT_REGION *regions, U32 regionCount);
// Reads one section and writes its counters into the store (the counters the
// section covers are overwritten, the others stay), then sets the store's total.
// Every count and size is checked against the section's length, and nothing is
// written into the store unless the whole section was read and was sound.
// EXEC_COUNT_OK, EXEC_COUNT_OTHER_SECTION, or EXEC_COUNT_FAILED with the stream's
// error text set.
int ExecCount_Load(EXEC_COUNTER_STORE *store, const SNAPSHOT_STREAM *stream);

// Most counters one loaded section may hold (2 bytes of code each: 64 MiB of code, 256 MiB
// while the section is read).
constexpr U64 EXEC_COUNT_MAX_LOAD_COUNTERS = U64(1) << 25;

// A counter section read and checked but not yet in a store: a snapshot load reads every section
// before anything of the session is replaced.
struct EXEC_COUNT_SECTION;
// Reads one section for a store of addrSize-byte addresses: its length is held against what the
// stream holds, and its counters against EXEC_COUNT_MAX_LOAD_COUNTERS, before they are read.
// EXEC_COUNT_OK with *section set (free it with ExecCount_FreeSection), EXEC_COUNT_OTHER_SECTION
// (nothing consumed), or EXEC_COUNT_FAILED with the stream's error text set.
int ExecCount_ReadSection(const SNAPSHOT_STREAM *stream, U32 addrSize, EXEC_COUNT_SECTION **section);
// Writes a read section's counters and total into a store, as ExecCount_Load does; the stream
// (may be null) gets the progress and any error text.
int ExecCount_ApplySection(EXEC_COUNTER_STORE *store, const EXEC_COUNT_SECTION *section,
                           const SNAPSHOT_STREAM *stream);
void ExecCount_FreeSection(EXEC_COUNT_SECTION *section);
