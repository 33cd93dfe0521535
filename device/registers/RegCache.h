#pragma once

// The register cache: a value and a status (DATA_STATUS) per probe register index, enabled
// while a core plug-in is set up and sized by its ProbeRegIndexCount, and a ring of the
// 1,000 system registers read last, looked up by name (a djb2 hash first, then the name
// itself, so two names with the same hash never share an entry).
//
// GUI thread only: there is no lock.

#include "device/common/DataStatus.h"
#include "foundation/Types.h"

enum : U32
{
    REG_CACHE_SYS_REG_RING_SIZE = 1000,
};

// Allocates `count` entries (value 0, status 3) and enables the cache: 0, or -1 when the
// memory is missing (the cache stays off).
int RegCache_Init(U32 count);
// Disables the cache and frees everything.
void RegCache_Free();
bool RegCache_IsEnabled();
U32 RegCache_GetCount();
// When enabled: every register and the ring invalid, the ring empty.
void RegCache_Invalidate();

// Per index below the count its value and status, else 0 with status 1; `values` and
// `statuses` point into arrays of the cache that stay valid until the next read. Returns the
// merged status; 1 when disabled, for count 0 or a null list, or when the arrays cannot grow
// (the outputs are then null).
int RegCache_ReadRegs(U32 count, const U32 *indexes, const U64 **values, const U8 **statuses);
// Stores a value with status 0: 0, or -1 when disabled or the index is outside.
int RegCache_StoreReg(U32 index, U64 value);
// Sets one register's status: 0, or -1 when disabled or the index is outside.
int RegCache_SetStatus(U32 index, U8 status);
// Stores a system register's value with status 0 at the ring's write position (the oldest
// entry goes once 1,000 are held): 0, or -1 when disabled or for a null or empty name.
int RegCache_StoreSysReg(const char *name, U64 value);
// The status of the newest entry of the name (its value copied out); 3 when none; 1 when
// disabled.
int RegCache_ReadSysReg(const char *name, U64 *value);
int RegCache_MergeStatus(int a, int b);
// The djb2 hash of a name (characters as signed bytes, 32-bit arithmetic); 0 for null.
U32 RegCache_HashName(const char *name);
