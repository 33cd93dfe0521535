#pragma once

// The register cache: a value and a status (DATA_STATUS) per probe register index, enabled
// while a core plug-in is set up and sized by its ProbeRegIndexCount, and a ring of the
// 1,000 system registers read last, looked up by name (a djb2 hash first, then the name
// itself, so two names with the same hash never share an entry).
//
// Ownership: each device's registers part (CTargetRegisters) creates one cache with itself and
// frees it with itself; tests that need a cache without a device create their own
// (RegCache_Create, or REG_CACHE_PTR). Every function takes the cache as an explicit handle; a
// null handle is a disabled cache.
// Reset: the core plug-in's set-up sizes and enables it (RegCache_Init), its release disables and
// frees it (RegCache_Free); the data manager makes every register invalid (RegCache_Invalidate)
// on a connect, a disconnect, a halt, a resume and a reset, the main window after a download and
// when it opens a program.
// Locks: none. A cache is confined to the GUI thread: the device thread never touches it.

#include "device/common/DataStatus.h"
#include "foundation/Types.h"

#include <memory>

enum : U32
{
    REG_CACHE_SYS_REG_RING_SIZE = 1000,
};

struct REG_CACHE;

// A new, disabled cache; null when the memory is missing.
REG_CACHE *RegCache_Create();
// Frees the cache (null does nothing).
void RegCache_Destroy(REG_CACHE *cache);

struct REG_CACHE_DELETER
{
    void operator()(REG_CACHE *cache) const { RegCache_Destroy(cache); }
};
// A cache owned by its holder.
using REG_CACHE_PTR = std::unique_ptr<REG_CACHE, REG_CACHE_DELETER>;

// Allocates `count` entries (value 0, status 3) and enables the cache: 0, or -1 when the
// memory is missing (the cache stays off).
int RegCache_Init(REG_CACHE *cache, U32 count);
// Disables the cache and frees everything.
void RegCache_Free(REG_CACHE *cache);
bool RegCache_IsEnabled(const REG_CACHE *cache);
U32 RegCache_GetCount(const REG_CACHE *cache);
// When enabled: every register and the ring invalid, the ring empty.
void RegCache_Invalidate(REG_CACHE *cache);

// Per index below the count its value and status, else 0 with status 1; `values` and
// `statuses` point into arrays of the cache that stay valid until the next read. Returns the
// merged status; 1 when disabled, for count 0 or a null list, or when the arrays cannot grow
// (the outputs are then null).
int RegCache_ReadRegs(REG_CACHE *cache, U32 count, const U32 *indexes, const U64 **values,
                      const U8 **statuses);
// Stores a value with status 0: 0, or -1 when disabled or the index is outside.
int RegCache_StoreReg(REG_CACHE *cache, U32 index, U64 value);
// Sets one register's status: 0, or -1 when disabled or the index is outside.
int RegCache_SetStatus(REG_CACHE *cache, U32 index, U8 status);
// Stores a system register's value with status 0 at the ring's write position (the oldest
// entry goes once 1,000 are held): 0, or -1 when disabled or for a null or empty name.
int RegCache_StoreSysReg(REG_CACHE *cache, const char *name, U64 value);
// The status of the newest entry of the name (its value copied out); 3 when none; 1 when
// disabled.
int RegCache_ReadSysReg(REG_CACHE *cache, const char *name, U64 *value);
int RegCache_MergeStatus(int a, int b);
// The djb2 hash of a name (characters as signed bytes, 32-bit arithmetic); 0 for null.
U32 RegCache_HashName(const char *name);
