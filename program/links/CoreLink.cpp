/*
 * Forwards questions about instructions, data items and registers to a table of function pointers
 * that a higher layer registers, and answers with fixed defaults while the table or the needed
 * entry is null. It also keeps one process-wide store of segment records and their bytes.
 * SetMemRegions and BorrowMemRegions empty that store before filling it, StoreRegionBytes edits or
 * extends it, and GetMemRegions and GetMemRegionPtr hand out pointers into it or into borrowed
 * memory. The store takes no lock of its own, so callers have to serialise their access.
 */
#include "program/links/CoreLink.h"

#include "foundation/CString.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Stored with release and loaded with acquire, so a thread that sees a new pointer also sees the
// table contents written before RegisterLink. The forwarding functions load it once per call, so a
// table swapped in meanwhile cannot slip between the null check and the call.
std::atomic<const CORE_LINK *> g_Link{nullptr};

struct REGION_STORE
{
    // Records[i] and Bytes[i] belong to the same region, so code that appends to or clears one
    // vector must do the same to the other.
    std::vector<VFile::DATA_SEGMENT_RECORD> Records;
    // The bytes of each record that holds a copy; empty where the record has no bytes
    // or borrows them (its Data points elsewhere, see BorrowMemRegions).
    std::vector<std::vector<U8>> Bytes;
    Core::MEM_REGION_STATS Stats{};
    U64 Clock = 0; // counts replacements of the copies
    char ProgramPath[Core::PROGRAM_PATH_BUFFER_SIZE] = {};
};

REGION_STORE &Store()
{
    // Built on first use, so a call made during static initialisation of another file still finds
    // a constructed store.
    static REGION_STORE store;
    return store;
}

const CORE_LINK *Link()
{
    return g_Link.load(std::memory_order_acquire);
}

// Length of the address range in which StoreRegionBytes accepts bytes for a region. With MemSize
// 0x100 and DataLength 0x40 it is 0x100; a region with more bytes than MemSize keeps them all in
// range.
U64 RegionRangeSize(const VFile::DATA_SEGMENT_RECORD &record)
{
    return std::max(record.MemSize, record.DataLength);
}

void AddToStats(Core::MEM_REGION_STATS &stats, const VFile::DATA_SEGMENT_RECORD &record)
{
    // Cleared statistics hold 0 in the lowest fields, and a minimum taken against 0 would stay 0,
    // so the first record starts them at all ones.
    if (stats.Count == 0) {
        stats.LowestAddress = ~0ull;
        stats.LowestVirtualAddress = ~0ull;
    }
    stats.LowestAddress = std::min(stats.LowestAddress, record.Address);
    stats.LowestVirtualAddress = std::min(stats.LowestVirtualAddress, record.VirtualAddress);
    // A sum that wraps past the top of the address space is held at all ones; otherwise the
    // wrapped end would look like a low address.
    const U64 end = record.Address + record.Size < record.Address ? ~0ull : record.Address + record.Size;
    stats.HighestAddress = std::max(stats.HighestAddress, end);
    const U64 virtualEnd = record.VirtualAddress + record.MemSize < record.VirtualAddress
                               ? ~0ull
                               : record.VirtualAddress + record.MemSize;
    stats.HighestVirtualAddress = std::max(stats.HighestVirtualAddress, virtualEnd);
    stats.Count += 1;
    stats.TotalSize += record.MemSize;
}

} // namespace

namespace Core {

void RegisterLink(const CORE_LINK *link)
{
    g_Link.store(link, std::memory_order_release);
}

int BindElfFile(ELF_FILE *file)
{
    const CORE_LINK *link = Link();
    if (link && link->BindElfFile)
        return link->BindElfFile(file);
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

U32 GetAddrSize()
{
    const CORE_LINK *link = Link();
    U32 size = link && link->AddrSize ? link->AddrSize() : 0;
    // A service that returns 0 is treated like a missing one, so callers never see a size of 0.
    // GetInstAlign, GetMaxInstLen, GetWordSizeAt and GetInstStep follow the same pattern.
    return size ? size : 4;
}

U32 GetInstAlign()
{
    const CORE_LINK *link = Link();
    U32 alignment = link && link->InstAlign ? link->InstAlign() : 0;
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

// An address marked as data is rejected even when a known instruction starts there. With nothing
// registered both queries are false, and so is the result.
bool IsCodeInstAt(U64 address)
{
    return !IsDataAddr(address) && IsKnownInstStart(address);
}

int DwarfRegToCoreReg(U32 dwarfReg)
{
    const CORE_LINK *link = Link();
    return link && link->DwarfRegToCoreReg ? link->DwarfRegToCoreReg(dwarfReg) : -1;
}

int FreeMemRegions()
{
    REGION_STORE &store = Store();
    store.Records.clear();
    store.Bytes.clear();
    store.Stats = MEM_REGION_STATS{};
    store.ProgramPath[0] = '\0';
    // Setting and borrowing regions both pass through here, so this single increment covers each
    // replacement.
    store.Clock++;
    return 0;
}

namespace {
// How a region set from records holds its bytes.
enum class REGION_BYTES
{
    Copied,
    Borrowed,
};

int PutMemRegions(U32 count, const VFile::DATA_SEGMENT_RECORD *records, REGION_BYTES bytesHeld)
{
    // The old regions go first, so a call refused for a zero count or a null table still leaves
    // the store empty.
    FreeMemRegions();
    if (count == 0 || !records)
        return -1;
    REGION_STORE &store = Store();
    store.Records.reserve(count);
    store.Bytes.reserve(count);
    for (U32 i = 0; i < count; ++i) {
        VFile::DATA_SEGMENT_RECORD record = records[i];
        if (record.DataLength == 0)
            record.DataLength = record.Size;
        std::vector<U8> bytes;
        if (record.Data && record.DataLength && bytesHeld == REGION_BYTES::Copied)
            bytes.assign(record.Data, record.Data + record.DataLength);
        store.Bytes.push_back(std::move(bytes));
        // A copied record must stop pointing at the caller's memory, so Data is set to the held
        // buffer, or to null when nothing was copied. A borrowed record keeps its pointer unless
        // its byte count is 0.
        if (bytesHeld == REGION_BYTES::Copied || !record.DataLength)
            record.Data = store.Bytes.back().empty() ? nullptr : store.Bytes.back().data();
        store.Records.push_back(record);

        AddToStats(store.Stats, record);
    }
    return 0;
}

// Gives region N a copy of the bytes it borrows (nothing for one that holds its own).
void OwnRegion(REGION_STORE &store, size_t index)
{
    VFile::DATA_SEGMENT_RECORD &record = store.Records[index];
    std::vector<U8> &held = store.Bytes[index];
    // A non-empty held buffer means the region already owns its bytes, so repeated calls copy
    // nothing twice.
    if (!held.empty() || !record.Data || !record.DataLength)
        return;
    held.assign(record.Data, record.Data + record.DataLength);
    record.Data = held.data();
}
} // namespace

int SetMemRegions(U32 count, const VFile::DATA_SEGMENT_RECORD *records)
{
    return PutMemRegions(count, records, REGION_BYTES::Copied);
}

int BorrowMemRegions(U32 count, const VFile::DATA_SEGMENT_RECORD *records)
{
    return PutMemRegions(count, records, REGION_BYTES::Borrowed);
}

void OwnMemRegions()
{
    REGION_STORE &store = Store();
    for (size_t i = 0; i < store.Records.size(); ++i)
        OwnRegion(store, i);
}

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

U64 GetMemRegionClock()
{
    return Store().Clock;
}

int StoreRegionBytes(U64 address, U64 length, const U8 *bytes)
{
    if (length == 0 || !bytes || address + length < address)
        return -1;
    REGION_STORE &store = Store();
    for (size_t i = 0; i < store.Records.size(); ++i) {
        VFile::DATA_SEGMENT_RECORD &record = store.Records[i];
        const U64 size = RegionRangeSize(record);
        // Subtracting only after the start comparison keeps the offset from wrapping, and no end
        // address has to be computed that could overflow.
        if (address < record.VirtualAddress || address - record.VirtualAddress >= size)
            continue;
        const U64 offset = address - record.VirtualAddress;
        if (length > size - offset)
            return -1;
        // Borrowed bytes are copied before they change: the memory they lie in is not the store's.
        OwnRegion(store, i);
        std::vector<U8> &held = store.Bytes[i];
        // For a region at 0x1000 with range 0x100 and 0x40 held bytes, storing 4 bytes at 0x1050
        // needs 0x54, so the buffer grows to the full 0x100 and the gap reads as zeros.
        if (held.size() < offset + length)
            held.resize(size, 0);
        std::memcpy(held.data() + offset, bytes, length);
        // Growing can move the buffer, so the pointer and the length are refreshed together. The
        // statistics stay valid because the region's range has not changed.
        record.Data = held.data();
        record.DataLength = held.size();
        return 0;
    }
    // No copy holds the address: the bytes become one of their own, of the program's kind.
    VFile::DATA_SEGMENT_RECORD record{};
    record.Address = address;
    record.VirtualAddress = address;
    record.Size = length;
    record.MemSize = length;
    record.DataLength = length;
    if (!store.Records.empty()) {
        record.Machine = store.Records.front().Machine;
        record.ElfClass = store.Records.front().ElfClass;
    }
    // Growing the outer vector moves the inner ones, which keep their heap buffers, so the Data
    // pointers of the other records stay valid.
    store.Bytes.emplace_back(bytes, bytes + length);
    record.Data = store.Bytes.back().data();
    store.Records.push_back(record);
    AddToStats(store.Stats, record);
    return 0;
}

const U8 *GetMemRegionPtr(U64 address, U64 length)
{
    const REGION_STORE &store = Store();
    for (const VFile::DATA_SEGMENT_RECORD &record : store.Records) {
        if (!record.Data || address < record.VirtualAddress)
            continue;
        const U64 offset = address - record.VirtualAddress;
        // The first test keeps the subtraction from wrapping. A record holding too few bytes is
        // passed over, so a later overlapping one can still answer.
        if (offset < record.DataLength && length <= record.DataLength - offset)
            return record.Data + offset;
    }
    return nullptr;
}

U64 GetLowestSegmentAddr()
{
    return Store().Stats.Count ? Store().Stats.LowestVirtualAddress : 0;
}

char *GetProgramPathBuffer()
{
    return Store().ProgramPath;
}

void SetProgramPath(const char *path)
{
    Str_CopyBounded(Store().ProgramPath, path ? path : "", PROGRAM_PATH_BUFFER_SIZE);
}

int AnalyzeInst(U64 address, INST_INFO *info)
{
    const CORE_LINK *link = Link();
    // These refusals leave `info` untouched. Past them it is reset first, so fields the service
    // does not fill hold defaults and not values from an earlier call.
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
