/*
 * Passes questions about instructions, data and registers to an analysis core through a registered
 * table of function pointers, and keeps a copy of the program's memory regions. Each forwarding
 * call loads the table pointer afresh and falls back to a fixed answer when the table or the entry
 * it needs is absent. The regions, their statistics and the program path live in one static store
 * that does not depend on the link. Only the link pointer is atomic, so callers have to order
 * their own access to the store.
 */
#include "program/CoreLink.h"

#include "foundation/CString.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// The table is not copied: it must stay alive and unchanged while registered and until calls
// already using it have returned.
std::atomic<const CORE_LINK *> g_Link{nullptr};

// Records[i].Data points into Bytes[i], so the two vectors are filled and cleared together.
struct REGION_STORE
{
    std::vector<VFile::DATA_SEGMENT_RECORD> Records;
    std::vector<std::vector<U8>> Bytes;
    Core::MEM_REGION_STATS Stats{};
    char ProgramPath[Core::PROGRAM_PATH_BUFFER_SIZE] = {};
};

REGION_STORE &Store()
{
    // Built on first use, so code that runs during static initialisation can reach it too.
    static REGION_STORE store;
    return store;
}

const CORE_LINK *Link()
{
    return g_Link.load(std::memory_order_acquire);
}

} // namespace

namespace Core {

void RegisterLink(const CORE_LINK *link)
{
    // Release here pairs with acquire in Link(): a thread that sees the pointer also sees the
    // table contents written before it. Null takes the link away.
    g_Link.store(link, std::memory_order_release);
}

int BindElfFile(ELF_FILE *file)
{
    const CORE_LINK *link = Link();
    if (link && link->BindElfFile)
        return link->BindElfFile(file);
    // Without a core to bind to, a non-null file counts as bound.
    return file ? 0 : -1;
}

bool PluginLoaded()
{
    const CORE_LINK *link = Link();
    return link && link->PluginLoaded && link->PluginLoaded();
}

bool PluginReady()
{
    const CORE_LINK *link = Link();
    return link && link->PluginReady && link->PluginReady();
}

// A core that answers 0 gets the same fallback as no core at all, so callers never see a size of
// 0.
U32 GetAddrSize()
{
    const CORE_LINK *link = Link();
    U32 size = link && link->AddrSize ? link->AddrSize() : 0;
    return size ? size : 4;
}

U32 GetInstAlign()
{
    const CORE_LINK *link = Link();
    U32 alignment = link && link->InstAlign ? link->InstAlign() : 0;
    // Never 0, because the address scans take remainders by this value.
    return alignment ? alignment : 2;
}

U32 GetMaxInstLen()
{
    const CORE_LINK *link = Link();
    U32 length = link && link->MaxInstLen ? link->MaxInstLen() : 0;
    return length ? length : 1;
}

bool IsKnownInstStart(U64 address)
{
    const CORE_LINK *link = Link();
    return link && link->IsKnownInstStart && link->IsKnownInstStart(address);
}

bool IsDataAddr(U64 address)
{
    const CORE_LINK *link = Link();
    return link && link->IsDataAddr && link->IsDataAddr(address);
}

// Data wins: an address the core reports as data is not code even if it is also a known
// instruction start.
bool IsCodeInstAt(U64 address)
{
    return !IsDataAddr(address) && IsKnownInstStart(address);
}

int DwarfRegToCoreReg(U32 dwarfReg)
{
    const CORE_LINK *link = Link();
    return link && link->DwarfRegToCoreReg ? link->DwarfRegToCoreReg(dwarfReg) : -1;
}

// Pointers handed out by GetMemRegions end here. The program path is cleared as well.
int FreeMemRegions()
{
    REGION_STORE &store = Store();
    store.Records.clear();
    store.Bytes.clear();
    store.Stats = MEM_REGION_STATS{};
    store.ProgramPath[0] = '\0';
    return 0;
}

// Starts with FreeMemRegions, so SetProgramPath has to come after this call, and `records` must
// not be the array GetMemRegions returned. A count of 0 or null records gives -1 and leaves the
// store empty.
int SetMemRegions(U32 count, const VFile::DATA_SEGMENT_RECORD *records)
{
    FreeMemRegions();
    if (count == 0 || !records)
        return -1;
    REGION_STORE &store = Store();
    MEM_REGION_STATS &stats = store.Stats;
    // The lowest addresses start at all ones so that the first record replaces them.
    stats.LowestAddress = ~0ull;
    stats.LowestVirtualAddress = ~0ull;
    store.Records.reserve(count);
    store.Bytes.reserve(count);
    for (U32 i = 0; i < count; ++i) {
        VFile::DATA_SEGMENT_RECORD record = records[i];
        // A data length of 0 stands for Size, so a record with Data set must have that many
        // readable bytes.
        if (record.DataLength == 0)
            record.DataLength = record.Size;
        std::vector<U8> bytes;
        if (record.Data && record.DataLength)
            bytes.assign(record.Data, record.Data + record.DataLength);
        store.Bytes.push_back(std::move(bytes));
        // Repoints the record at the copy, so the caller may release its own bytes. Moving a
        // vector keeps its buffer, so the pointer holds after the move. A region without bytes has
        // null Data but can have a nonzero DataLength.
        record.Data = store.Bytes.back().empty() ? nullptr : store.Bytes.back().data();
        store.Records.push_back(record);

        if (record.Address < stats.LowestAddress)
            stats.LowestAddress = record.Address;
        if (record.VirtualAddress < stats.LowestVirtualAddress)
            stats.LowestVirtualAddress = record.VirtualAddress;
        // Ends are exclusive and held at all ones if the sum wraps. This one uses Size and the
        // virtual one MemSize: at 0x1000 with 0x200 and 0x300 they are 0x1200 and 0x1300.
        U64 end = record.Address + record.Size < record.Address ? ~0ull : record.Address + record.Size;
        if (end > stats.HighestAddress)
            stats.HighestAddress = end;
        U64 virtualEnd = record.VirtualAddress + record.MemSize < record.VirtualAddress
                             ? ~0ull
                             : record.VirtualAddress + record.MemSize;
        if (virtualEnd > stats.HighestVirtualAddress)
            stats.HighestVirtualAddress = virtualEnd;
        stats.Count += 1;
        stats.TotalSize += record.MemSize;
    }
    return 0;
}

// The array belongs to the store and lasts until the next SetMemRegions or FreeMemRegions.
const VFile::DATA_SEGMENT_RECORD *GetMemRegions(U32 *count)
{
    REGION_STORE &store = Store();
    if (count)
        *count = U32(store.Records.size());
    return store.Records.empty() ? nullptr : store.Records.data();
}

MEM_REGION_STATS GetMemRegionStats()
{
    return Store().Stats;
}

U64 GetLowestSegmentAddr()
{
    return Store().Stats.Count ? Store().Stats.LowestVirtualAddress : 0;
}

// The writable store buffer itself: a writer must stay within PROGRAM_PATH_BUFFER_SIZE, terminator
// included.
char *GetProgramPathBuffer()
{
    return Store().ProgramPath;
}

void SetProgramPath(const char *path)
{
    Str_CopyBounded(Store().ProgramPath, path ? path : "", PROGRAM_PATH_BUFFER_SIZE);
}

// *info is reset before the call, so values from an earlier instruction do not linger. Callers
// treat a negative result as failure.
int AnalyzeInst(U64 address, INST_INFO *info)
{
    const CORE_LINK *link = Link();
    if (!info || !link || !link->AnalyzeInst)
        return -1;
    *info = INST_INFO{};
    return link->AnalyzeInst(address, info);
}

U32 GetWordSizeAt(U64 address)
{
    const CORE_LINK *link = Link();
    U32 size = link && link->WordSizeAt ? link->WordSizeAt(address) : 0;
    return size ? size : 4;
}

int GetDataItemIndex(U64 address)
{
    const CORE_LINK *link = Link();
    return link && link->DataItemIndex && address != ~0ull ? link->DataItemIndex(address) : -1;
}

// Negative indexes are refused, so a -1 from GetDataItemIndex can be passed straight in.
int GetDataItem(int index, CORE_DATA_ITEM_VIEW *item)
{
    const CORE_LINK *link = Link();
    if (!item || index < 0 || !link || !link->DataItem)
        return -1;
    *item = CORE_DATA_ITEM_VIEW{};
    return link->DataItem(index, item);
}

U32 GetInstStep()
{
    const CORE_LINK *link = Link();
    U32 step = link && link->InstStep ? link->InstStep() : 0;
    return step ? step : 2;
}

} // namespace Core

U32 InstCache_CountInsts(U64 start, U64 end)
{
    const CORE_LINK *link = Link();
    return link && link->CountInsts ? link->CountInsts(start, end) : 0;
}

U32 InstCache_CountInstsInRanges(const QAddrRanges &ranges)
{
    const CORE_LINK *link = Link();
    return link && link->CountInstsInRanges ? link->CountInstsInRanges(ranges) : 0;
}
