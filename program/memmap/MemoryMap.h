#pragma once

#include "foundation/Messages.h"
#include "foundation/Types.h"

// The memory map: the target's address space as three lists of regions - the
// user-defined memory segments (a memory-map file or one by one), the allocated
// sections of the program file and its sized data and function symbols. For
// each region it works out the nesting level inside its own list and an address
// in a display space from which the gaps between top-level regions are removed,
// so that all regions can be drawn side by side.
//
// Process-wide state, GUI thread only, no lock.

struct ELF_FILE;

enum MEMMAP_KIND : U8
{
    MEMMAP_KIND_USER = 0,
    MEMMAP_KIND_SECTION = 1,
    MEMMAP_KIND_SYMBOL = 2,
};

// List ids: a region kind, or all three lists as one index space (symbols, then
// sections, then user regions).
enum : int
{
    MEMMAP_LIST_USER = 0,
    MEMMAP_LIST_SECTIONS = 1,
    MEMMAP_LIST_SYMBOLS = 2,
    MEMMAP_LIST_ALL = 4,
};

// Sort and search orders.
enum : int
{
    MEMMAP_ORDER_START = 0,
    MEMMAP_ORDER_END = 1,
    MEMMAP_ORDER_DISPLAY = 2,
};

enum : int
{
    MEMMAP_ACCESS_OTHER = 0,
    MEMMAP_ACCESS_READ_ONLY = 1,
    MEMMAP_ACCESS_READ_WRITE = 2,
    MEMMAP_ACCESS_WRITE_ONLY = 4,
};

enum : MSG_FLAGS
{
    MEMMAP_MESSAGE_FLAGS = 0x1A, // warning to standard output and the log file
};

struct MEMMAP_REGION
{
    U64 Start;
    U64 Size; // never 0
    U64 DisplayAddr;
    I32 Index;     // user: name-list index; section: section index; symbol: symbol-table index
    I32 DupIndex;  // Index of an identical region removed in favour of this one; 0 when none
    I32 Position;  // index in its own list after the last renumbering
    I32 Access;    // MEMMAP_ACCESS_*
    U8 Kind;       // MEMMAP_KIND
    U8 Level;      // nesting level in its own list; 0 = top level
    U8 DepthBelow; // levels by which the deepest region nested in this one lies deeper
    U8 GapBefore;  // 1: first region of its list after a gap removed from the display space
};

// Receives the module's messages with MEMMAP_MESSAGE_FLAGS; the log's
// LOG_OutputToSinks fits.
typedef I32 (*MEMMAP_MESSAGE_HOOK)(const char *text, MSG_FLAGS flags);

// MemMap_Free, then empty lists, then the log as message hook.
void MemMap_Reset();
// Frees every region and name; forgets the program file and the message hook.
void MemMap_Free();
// Replaces the message hook (tests capture messages through it).
void MemMap_SetMessageHook(MEMMAP_MESSAGE_HOOK hook);
// Empties list 0, 1 or 2 (list 0 with its names); other ids do nothing.
void MemMap_ClearRegions(int listId);

// Adds a copy of the region to the list of its kind (a user region gets a copy of
// the name, which may be null). Nothing is sorted or recomputed. 0, or -1 for a
// null region, size 0 or an unknown kind (the last with a message).
int MemMap_AddRegion(const MEMMAP_REGION *region, const char *name);

// Adds the segments of a memory-map file to list 0 and refreshes. Returns the
// number of user regions added after duplicate removal; -1 for a null path.
// A segment whose "start" or "size" is no number or needs more than 32 bits is
// reported and skipped.
int MemMap_LoadFile(const char *path);

// Adds the allocated sections and the sized data and function symbols of an open
// program file to lists 1 and 2 and refreshes. 0.
int MemMap_InitFromProgram(ELF_FILE *file);

int MemMap_GetRegionCount(int listId);
// Copies region `index` of a list; 0, or -1 for an unknown list or index.
int MemMap_GetRegion(int listId, int index, MEMMAP_REGION *region);
// The innermost region that sorts at or before the address in the order (start,
// end or display address), clamped to the list; -1 for an empty list or an
// unknown list or order. List 4 tries symbols, sections, then user regions.
int MemMap_FindRegionIndex(int listId, int order, U64 address);
// Indexes of the regions at `level` related to region `index`: itself, regions
// nested in it (deeper level) or regions before it (shallower level). Writes up
// to `capacity` indexes; returns the number found (may exceed the capacity).
int MemMap_FindRegionsAtLevel(int listId, int index, int level, int capacity, int *indexes);
// The region's name: a user region's own (possibly ""), a section's or a
// symbol's from the program file. 0, or -1 when there is none.
int MemMap_GetRegionName(const MEMMAP_REGION *region, const char **name);
// Name of a section of the remembered program file; null when it is not open.
const char *MemMap_GetSectionName(int sectionIndex);

// Refresh steps; callers that add regions run them in this order after sorting.
void MemMap_SortList(int listId, int order);
void MemMap_RemoveDuplicates(int listId);
void MemMap_ComputeNestingLevels();
void MemMap_ComputeDisplayAddrs();
void MemMap_RenumberRegions();
void MemMap_UpdateExtents();

// Extents after the last MemMap_UpdateExtents.
struct MEMMAP_EXTENTS
{
    int RegionCount;
    U64 LowestStart;   // all ones when there are no regions
    U64 HighestStart;  // 0 when there are no regions
    U64 DisplayLength; // highest DisplayAddr + Size
    U8 DeepestLevel[3];
};
void MemMap_GetExtents(MEMMAP_EXTENTS *extents);
