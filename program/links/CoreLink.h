#pragma once

// The target core support layer as the program model sees it. The core layer (the
// loaded core plug-in and its instruction analysis) sits above the program model,
// so it registers its services here; until it does, the answers are those of "no
// core plug-in loaded". The copies of the program's data segments live here too:
// the program model fills them when a program opens and the core layer reads them.

#include "foundation/AddrRange.h"
#include "foundation/DataFileReaders.h"
#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

struct ELF_FILE;

// A program data item of the core layer's table, as the program model reads it.
struct CORE_DATA_ITEM_VIEW
{
    U64 Start = 0;
    U64 End = 0;        // first address past the item
    int OwnerKind = -1; // kind of the item's owner (1: data); -1 when it has none
    char Name[64] = {}; // through the plug-in's name callback; empty when none
};

// What the core layer registers. Every member may be null (the default answer is
// then used).
struct CORE_LINK
{
    // Binds the core layer to a program file (null unbinds): 0, or -1 on failure.
    int (*BindElfFile)(ELF_FILE *file);
    bool (*PluginLoaded)();
    bool (*PluginReady)();
    U32 (*AddrSize)();   // bytes of an address (default 4)
    U32 (*InstAlign)();  // default 2
    U32 (*MaxInstLen)(); // default 1
    // True when an analysed instruction of non-zero length starts at the address.
    bool (*IsKnownInstStart)(U64 address);
    bool (*IsDataAddr)(U64 address);
    // Core register index of a DWARF register number; negative when unknown.
    int (*DwarfRegToCoreReg)(U32 dwarfReg);
    // The instruction at an address from the analysed-instruction cache or the
    // plug-in's analyser: 0 and `info` filled, negative when it cannot be analysed.
    int (*AnalyzeInst)(U64 address, INST_INFO *info);
    U32 (*WordSizeAt)(U64 address); // the word size of the address's region (default 4)
    // The data item covering an address: its index, negative when none.
    int (*DataItemIndex)(U64 address);
    // The item of an index: 0 and `item` filled, negative when there is none.
    int (*DataItem)(int index, CORE_DATA_ITEM_VIEW *item);
    // Instructions (known instruction starts outside data) in [start, end) and over a
    // range list; both cached by the core layer.
    U32 (*CountInsts)(U64 start, U64 end);
    U32 (*CountInstsInRanges)(const QAddrRanges &ranges);
    U32 (*InstStep)(); // the address step of linear code sweeps (default 2)
};

namespace Core {

// Registers the core layer's services (null returns to the defaults). The caller
// keeps the record alive until it is replaced.
void RegisterLink(const CORE_LINK *link);

int BindElfFile(ELF_FILE *file);
bool PluginLoaded();
bool PluginReady();
U32 GetAddrSize();
U32 GetInstAlign();
U32 GetMaxInstLen();
bool IsKnownInstStart(U64 address);
bool IsDataAddr(U64 address);
bool IsCodeInstAt(U64 address);
int DwarfRegToCoreReg(U32 dwarfReg);
// 0 and the record filled; negative without a core layer or when nothing is there.
int AnalyzeInst(U64 address, INST_INFO *info);
U32 GetWordSizeAt(U64 address);
int GetDataItemIndex(U64 address);
int GetDataItem(int index, CORE_DATA_ITEM_VIEW *item);
U32 GetInstStep();

} // namespace Core

// The instruction counts of the core layer's instruction cache (0 without one).
U32 InstCache_CountInsts(U64 start, U64 end);
U32 InstCache_CountInstsInRanges(const QAddrRanges &ranges);

namespace Core {

// ---- The program's data segments -----------------------------------------------

// Region statistics, zero after FreeMemRegions.
struct MEM_REGION_STATS
{
    U64 LowestAddress;
    U64 HighestAddress; // highest Address + Size
    U64 LowestVirtualAddress;
    U64 HighestVirtualAddress; // highest VirtualAddress + MemSize
    U32 Count;
    U64 TotalSize; // sum of MemSize
};

// Frees the copies of the segments and their bytes, zeroes the statistics and
// empties the program path buffer. Returns 0.
int FreeMemRegions();
// FreeMemRegions, then copies `count` records and their bytes (a record with a byte
// count of 0 takes Size). -1 when the count is 0 or the table is null.
int SetMemRegions(U32 count, const VFile::DATA_SEGMENT_RECORD *records);
// As SetMemRegions, but the regions read their bytes where the records point instead
// of copies: for bytes that stay where they are until OwnMemRegions or the next
// Free/Set/BorrowMemRegions (the open program's image). Storing bytes into such a
// region copies its bytes first.
int BorrowMemRegions(U32 count, const VFile::DATA_SEGMENT_RECORD *records);
// Gives every region that borrows its bytes a copy of them: before the memory they lie
// in goes away.
void OwnMemRegions();
// The copies (valid until the next Free/Set/BorrowMemRegions or OwnMemRegions;
// callers hold the program-model lock or the device lock) and their count.
const VFile::DATA_SEGMENT_RECORD *GetMemRegions(U32 *count);
MEM_REGION_STATS GetMemRegionStats();
// Changes whenever the copies are replaced or freed (never when bytes are stored into
// them): who analysed the copies starts afresh when it differs from the value it saw.
U64 GetMemRegionClock();
// Stores bytes into the copy whose address range holds `address`: a copy holding too few
// bytes is grown to its range, zero-filled; without such a copy one of exactly these bytes
// is appended. 0, or -1 for no bytes or bytes that run past the copy's range.
int StoreRegionBytes(U64 address, U64 length, const U8 *bytes);
// The held bytes [address, address + length) when one copy holds them all (the byte just
// past the held bytes is outside); null otherwise. Valid as long as GetMemRegions' answer.
const U8 *GetMemRegionPtr(U64 address, U64 length);
// The lowest VirtualAddress of the regions: the floor of the program model's
// in-image test (0 when there are none).
U64 GetLowestSegmentAddr();

// The path of the open program file as the core layer and the plug-in host read it:
// 2048 bytes, zero-terminated, empty when no program is open.
enum
{
    PROGRAM_PATH_BUFFER_SIZE = 2048
};
char *GetProgramPathBuffer();
void SetProgramPath(const char *path);

} // namespace Core
