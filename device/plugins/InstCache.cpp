/*
 * Keeps analysed instructions by address, the instruction counts derived from them and the texts
 * the disassembly shows, and brings a program's code into that analysis. An update compares the
 * segment copies' clock and the bound file with those it last saw, starts afresh when either
 * changed, fills in code the file does not hold in full, then analyses the executable sections.
 * While connected, that filling may leave target reads pending; the answer to the last one resumes
 * the work. The analysed map, its byte total and the counts share one lock, while the texts and
 * the batch state have none and belong to the GUI thread.
 */
#include "device/plugins/InstCache.h"

#include "device/common/DataStatus.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "foundation/CString.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"

#include <QByteArray>
#include <QHash>
#include <QMutexLocker>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// The caches are read by the device thread and the GUI thread; the lock is a leaf: nothing
// is called while it is held.
std::mutex s_CacheLock;
std::unordered_map<U64, INST_INFO> s_Analysed;
// Sum of the amounts passed to InstCache_AddAnalysedBytes since the last clear; a range analysed
// twice is added twice.
U64 s_AnalysedBytes = 0;
// Counts keyed by the whole list of {start, end} pairs, so that no two ranges share an entry.
QHash<QByteArray, U32> s_Counts;

// The display texts per address; GUI thread only.
QHash<U64, QString> s_DisassemblyTexts;

// A target read asked for and not answered yet.
struct PENDING_READ
{
    // Address and Length together identify a request: an answer has to repeat both exactly for
    // FindPending to match it.
    U64 Address;
    U64 Length;
    bool Analyze; // analyse the range once its bytes arrive
};

// The batch that brings code into the analysis; GUI thread only.
struct BATCH_STATE
{
    QAddrRanges Analysed;              // ranges passed to the analysis
    QAddrRanges Read;                  // ranges whose bytes arrived from the target
    std::vector<PENDING_READ> Pending; // ascending by address
    bool HasClock = false;
    U64 Clock = 0; // the segment copies' clock the batch saw
    ELF_FILE *File = nullptr;
    int UpdateDepth = 0; // an update runs: answers given meanwhile do not start another
};
BATCH_STATE s_Batch;

enum : U64
{
    ANALYSIS_START_REACH = 10000, // bytes a view analyses at most before the address it shows
};

// While this is null, InstCache_RequestRead refuses every request.
INST_CACHE_READ_SERVICE s_ReadService = nullptr;
void (*s_UpdatedHook)() = nullptr;

// The key is a deep copy of the raw pairs, 16 bytes each, so it outlives the vector. The order of
// the ranges is part of it: the same ranges listed in another order make another entry.
QByteArray CountKey(const std::vector<std::pair<U64, U64>> &pairs)
{
    return QByteArray(reinterpret_cast<const char *>(pairs.data()),
                      qsizetype(pairs.size() * sizeof(pairs[0])));
}

// An end that wraps is held at the highest address: start 0xFFFFFFFFFFFFF000 with size 0x2000 sums
// to 0x1000, below the start, and so gives all ones.
U64 SaturatedEnd(U64 start, U64 size)
{
    return start + size < start ? ~0ull : start + size;
}

bool LookupCount(const QByteArray &key, U32 *count)
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    auto it = s_Counts.constFind(key);
    if (it == s_Counts.constEnd())
        return false;
    *count = it.value();
    return true;
}

void StoreCount(const QByteArray &key, U32 count)
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    s_Counts.insert(key, count);
}

QString HexAddr(U64 address)
{
    return Util::FormatHex(address, int(2 * Core::GetAddrSize()));
}

// The code stretches of a section: the gaps between its data items and its code items.
QAddrRanges CodeStretches(const INST_SECTION &section)
{
    // Walks the items in ascending order with `position` at the end of what is already covered. In
    // a section [0x100, 0x200) whose one item [0x140, 0x150) has a non-zero OwnerKind, the gap
    // before it gives [0x100, 0x140) and the tail gives [0x150, 0x200).
    QAddrRanges stretches;
    U64 position = section.Start;
    auto addCode = [&](U64 start, U64 end) {
        if (start < end)
            stretches.append(CAddrRange(start, end - start));
    };
    for (const CORE_DATA_ITEM_VIEW &item : InstAnalysis_GetDataItemsIn(section.Start, section.End)) {
        if (item.Start > position)
            addCode(position, item.Start);
        const U64 itemEnd = std::min(item.End, section.End);
        // An item of OwnerKind 0 counts as code. It is added from `position` on, so that a part an
        // earlier item covered is not added again.
        if (item.OwnerKind == 0)
            addCode(std::max(item.Start, position), itemEnd);
        // Never moves back: after an item ending at 0x180, one nested inside it that ends at 0x130
        // leaves the position at 0x180, and the rest of the outer item does not turn into a gap.
        position = std::max(position, itemEnd);
    }
    addCode(position, section.End);
    Util::MergeAddrRanges(stretches, 0);
    return stretches;
}

// One entry has to cover the whole range; two adjoining entries that cover it only together do not
// count. This is why InstCache_OnReadDone merges the read ranges after each addition.
bool IsInRanges(const QAddrRanges &ranges, const CAddrRange &range)
{
    for (const CAddrRange &done : ranges) {
        if (range.start >= done.start && range.End() <= done.End())
            return true;
    }
    return false;
}

bool IsAnalysed(const CAddrRange &range)
{
    return IsInRanges(s_Batch.Analysed, range);
}

// Relies on Pending being sorted by address. Several requests may share an address with different
// lengths, so the search walks all entries of that address.
std::vector<PENDING_READ>::iterator FindPending(U64 address, U64 length)
{
    auto it = std::lower_bound(s_Batch.Pending.begin(), s_Batch.Pending.end(), address,
                               [](const PENDING_READ &read, U64 value) { return read.Address < value; });
    for (; it != s_Batch.Pending.end() && it->Address == address; ++it) {
        if (it->Length == length)
            return it;
    }
    return s_Batch.Pending.end();
}

// The text as the disassembly shows it: the mnemonic padded to the core's mnemonic column
// (one space at least), the next TAB one space.
QString ColumnText(const char *text)
{
    QString formatted = QString::fromLatin1(text);
    const int tab = formatted.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return formatted;
    // With a MaxMnemonicLen of 7 the column is 8: a TAB after a 3-letter mnemonic becomes 5
    // spaces. After a 10-letter one the difference is negative and the single space remains.
    const int column = int(Core::GetStaticInfo().MaxMnemonicLen) + 1;
    formatted.replace(tab, 1, QString::fromLatin1(Str_GetSpaces(std::max(column - tab, 1))));
    const int next = formatted.indexOf(QLatin1Char('\t'), tab);
    if (next >= 0)
        formatted[next] = QLatin1Char(' ');
    return formatted;
}

// An executable section whose bytes the program file holds, in a segment that the file holds
// whole: its code is in the segment copies from the start.
bool IsHeldInFull(const ELF_FILE *file, U32 section, U64 start, U64 end)
{
    if (!ELFAPI_GetImageData(start, end))
        return false;
    const I32 segment = ELFAPI_FindSegmentOfSection(file, section);
    // With no segment to compare, the section bytes found in the file decide alone.
    if (segment < 0)
        return true;
    // A segment larger in memory than in the file, say 0x1000 against 0x800 bytes, has a part the
    // file cannot supply, so its sections count as not held in full. A memory size of 0 counts as
    // held.
    const U64 memSize = ELFAPI_GetSegmentMemSize(file, U32(segment));
    return memSize == 0 || memSize == ELFAPI_GetSegmentFileSize(file, U32(segment));
}

// The code sections the program file does not hold in full, merged.
QAddrRanges CodeNotHeldInFull()
{
    QMutexLocker locker(&ELF_ModelMutex);
    QAddrRanges ranges;
    ELF_FILE *file = InstAnalysis_GetBoundFile();
    if (!file)
        return ranges;
    for (U32 i = 0, count = ELFAPI_GetSectionCount(file); i < count; ++i) {
        const U32 flags = ELFAPI_GetSectionFlags(file, i);
        const U64 size = ELFAPI_GetSectionSize(file, i);
        if (!(flags & SHF_ALLOC) || !(flags & SHF_EXECINSTR) || size == 0)
            continue;
        const U64 start = ELFAPI_GetSectionAddr(file, i);
        if (!IsHeldInFull(file, i, start, SaturatedEnd(start, size)))
            ranges.append(CAddrRange(start, start + size < start ? 0 : size));
    }
    Util::MergeAddrRanges(ranges, 0);
    return ranges;
}

// Brings the code the program file does not hold in full into the segment copies: target reads
// while connected (the number still pending), the memory image's bytes otherwise.
int FillCodeRegions()
{
    // Neither the target nor the memory image is used in this state. The 0 lets the update go on
    // with what the segment copies already hold.
    if (InstAnalysis_IsCopiesOnly())
        return 0;
    const QAddrRanges ranges = CodeNotHeldInFull();
    int pending = 0;
    if (SysVar_GetValue(SysVar_GetRow(VAR_CONNECTED)) != 0) {
        for (const CAddrRange &range : ranges) {
            // Bytes that arrived since the last reset are not asked for again; without this test,
            // the update that follows the last answer would request the same ranges once more.
            if (IsInRanges(s_Batch.Read, range))
                continue;
            // Asked for without analysis: the update analyses whole sections after the last
            // answer, which leaves out their data items, instead of each block as it arrives.
            const int result = InstCache_RequestRead(range.start, range.size, false);
            // Adds 1 for a read still waiting, whether new or asked for before. A refused read, or
            // one answered within the call, adds nothing, so it does not hold up the update.
            pending += result == INST_CACHE_READ_PENDING || result == INST_CACHE_READ_ALREADY;
        }
        return pending;
    }
    // The memory image belongs to the device's memory part: the host services lend it.
    const auto readImage = CoreHost_GetProviders().ReadMemImage;
    for (const CAddrRange &range : ranges) {
        // The provider takes a 32-bit size, so a larger range is skipped rather than cut by the
        // cast.
        if (range.size == 0 || range.size > 0xFFFFFFFFull)
            continue;
        QByteArray bytes(qsizetype(range.size), Qt::Uninitialized);
        U8 *data = reinterpret_cast<U8 *>(bytes.data());
        if (!readImage || readImage("", range.start, U32(range.size), data) != 0)
            continue;
        // Taken only for the store, after the image was read: holders of the model lock count on
        // the segment copies staying put.
        QMutexLocker locker(&ELF_ModelMutex);
        Core::StoreRegionBytes(range.start, range.size, data);
    }
    return 0;
}

} // namespace

// ---- Analysed-instruction cache ---------------------------------------------------------

int InstCache_LookupInst(U64 address, INST_INFO *info)
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    auto it = s_Analysed.find(address);
    if (it == s_Analysed.end())
        return -1;
    if (info)
        *info = it->second;
    return int(it->second.Length);
}

// Replaces an earlier entry but leaves the byte total and the stored counts alone.
// InstCache_AddAnalysedBytes updates both, so it has to follow the last store of a batch, or old
// counts stay in use.
void InstCache_StoreInst(U64 address, const INST_INFO &info)
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    s_Analysed[address] = info;
}

// The counts go with the instructions they were taken from. The display texts stay;
// InstCache_Clear drops those.
void InstCache_ClearAnalysed()
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    s_Analysed.clear();
    s_AnalysedBytes = 0;
    s_Counts.clear();
}

void InstCache_AddAnalysedBytes(U64 count)
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    s_AnalysedBytes += count;
    // Counts taken before this batch are stale.
    s_Counts.clear();
}

U64 InstCache_GetAnalysedBytes()
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    return s_AnalysedBytes;
}

U64 InstCache_GetAnalysedInstCount()
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    return s_Analysed.size();
}

// ---- Instruction counts -------------------------------------------------------------------

U32 InstCache_CountRangeInsts(U64 start, U64 end)
{
    if (end < start)
        return 0;
    // The check above keeps this subtraction from wrapping. A refused range is not stored as a
    // count, so the warning comes again with each call.
    if (end - start >= INST_CACHE_RANGE_LIMIT) {
        LOG_Warning(QStringLiteral("Size of function @ ") + Util::FormatHex(start) +
                    QStringLiteral(" exceeds limit for instruction count analysis"));
        return 0;
    }
    const QByteArray key = CountKey({{start, end}});
    U32 count = 0;
    if (LookupCount(key, &count))
        return count;
    const U32 alignment = Core::GetInstAlign();
    // Probes each aligned address instead of stepping by instruction lengths, so gaps and
    // unanalysed bytes do not throw it off. With an alignment of 2, [0x1001, 0x1008) probes
    // 0x1000, 0x1002, 0x1004 and 0x1006. The mask needs the alignment to be a power of two.
    for (U64 address = start & ~U64(alignment - 1); address < end; address += alignment) {
        if (!InstAnalysis_IsDataAddr(address) && InstAnalysis_IsKnownInstStart(address))
            ++count;
    }
    StoreCount(key, count);
    return count;
}

U32 InstCache_CountRangeListInsts(const QAddrRanges &ranges)
{
    std::vector<std::pair<U64, U64>> pairs;
    pairs.reserve(size_t(ranges.size()));
    for (const CAddrRange &range : ranges)
        pairs.emplace_back(range.start, SaturatedEnd(range.start, range.size));
    // A list of one range has the same key as InstCache_CountRangeInsts uses for that range, so
    // both share one entry.
    const QByteArray key = CountKey(pairs);
    U32 count = 0;
    if (LookupCount(key, &count))
        return count;
    // Each range is counted by itself, so an instruction lying in two overlapping ranges counts
    // twice.
    for (const auto &[start, end] : pairs)
        count += InstCache_CountRangeInsts(start, end);
    StoreCount(key, count);
    return count;
}

// Drops what is derived, the counts and the texts, and keeps the analysed instructions. GUI thread
// only, because of the texts.
void InstCache_Clear()
{
    {
        std::lock_guard<std::mutex> lock(s_CacheLock);
        s_Counts.clear();
    }
    s_DisassemblyTexts.clear();
}

// ---- Instruction texts ---------------------------------------------------------------------

bool InstCache_HasText(U64 address)
{
    return s_DisassemblyTexts.contains(address);
}

QString InstCache_GetInstText(U64 address)
{
    if (address == ~0ull)
        return QString();
    return s_DisassemblyTexts.value(address);
}

// Stores the line's text when there is one and returns how far to step. When no line can be shown,
// the length comes from the analysis alone and a text stored earlier stays. The result is at least
// MinInstLen: if both give nothing and MinInstLen is 2, it is 2, which keeps AnalyzeLines moving.
U32 InstCache_AnalyzeInst(U64 address)
{
    char text[CORE_DASM_TEXT_SIZE] = {};
    int length = Core::DisassembleAt(address, text, sizeof(text));
    if (length <= 0) {
        INST_INFO info{};
        length = Core::AnalyzeInst(address, &info) == 0 ? int(info.Length) : 0;
    } else if (text[0] && address != ~0ull) {
        s_DisassemblyTexts.insert(address, ColumnText(text));
    }
    return std::max<U32>(U32(std::max(length, 0)), Core::GetStaticInfo().MinInstLen);
}

namespace {

// Whether a range may be analysed line by line; a too large one is refused with a warning.
bool IsAnalysableRange(U64 start, U64 end)
{
    if (start >= end)
        return false;
    if (end - start >= INST_CACHE_RANGE_LIMIT) {
        LOG_Warning(QStringLiteral("Size of function @ ") + Util::FormatHex(start) +
                    QStringLiteral(" exceeds limit for disassembly analysis"));
        return false;
    }
    return true;
}

// Starts at the aligned address at or below `start` and steps by the length of each line.
// `addresses` receives the first `capacity` line starts; the walk goes on to `end` when it is
// full, and the number stored is not reported.
void AnalyzeLines(U64 start, U64 end, U32 capacity, U64 *addresses)
{
    U32 stored = 0;
    const U64 alignment = Core::GetInstAlign();
    for (U64 address = start & ~(alignment - 1); address < end;) {
        if (addresses && stored < capacity)
            addresses[stored++] = address;
        const U64 step = InstCache_AnalyzeInst(address);
        // A step past the top of the address space would wrap to a low address and go on from
        // there.
        if (address + step < address)
            break;
        address += step;
    }
}

} // namespace

int InstCache_AnalyzeRange(U64 start, U64 end, U32 capacity, U64 *addresses)
{
    if (!IsAnalysableRange(start, end))
        return -1;
    AnalyzeLines(start, end, capacity, addresses);
    return 0;
}

// A refused range is skipped and the others still go ahead; the result is the number of ranges
// analysed, so 0 means none was.
int InstCache_AnalyzeRanges(const QAddrRanges &ranges)
{
    int analysed = 0;
    for (const CAddrRange &range : ranges) {
        const U64 end = SaturatedEnd(range.start, range.size);
        if (!IsAnalysableRange(range.start, end))
            continue;
        AnalyzeLines(range.start, end, 0, nullptr);
        analysed++;
    }
    return analysed;
}

int InstCache_AnalyzeFunctionAt(U64 address)
{
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, true);
    if (!function)
        return -1;
    const CAddrRange range = ELF_GetSymAddrRange(function);
    // Leaves out functions without a usable address or size and those placed below the lowest
    // segment.
    if (range.start == ~0ull || range.size == 0 || range.start < Core::GetLowestSegmentAddr())
        return -1;
    return InstCache_AnalyzeRange(range.start, SaturatedEnd(range.start, range.size), 0, nullptr);
}

// Picks a start at or before the address, so that lines are decoded from a known boundary. The
// base is the start of the region holding the address; a function or data item start replaces it,
// the nearer one when both exist. With a region at 0x8000, an item at 0x8040 and a function at
// 0x80F0, address 0x8100 gives 0x80F0.
U64 InstCache_FindAnalysisStart(U64 address)
{
    U32 count = 0;
    const VFile::DATA_SEGMENT_RECORD *regions = nullptr;
    U64 regionStart = ~0ull;
    U64 functionStart = ~0ull;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        regions = Core::GetMemRegions(&count);
        for (U32 i = 0; regions && i < count; ++i) {
            // The larger size covers regions whose memory and data lengths differ. Comparing the
            // distance from the region start, not a computed end, avoids overflow near the top of
            // the address space.
            const U64 size = std::max(regions[i].MemSize, regions[i].DataLength);
            if (address >= regions[i].VirtualAddress && address - regions[i].VirtualAddress < size)
                regionStart = regions[i].VirtualAddress;
        }
        if (regionStart == ~0ull)
            return address;
        if (ELF_FILE *file = InstAnalysis_GetBoundFile()) {
            const I64 index = ELFAPI_FindSymAtRelocated(file, address, false, STT_FUNC);
            if (index >= 0)
                functionStart = ELFAPI_GetRelocSymValue(ELFAPI_MakeSymHandle(file, U32(index))) &
                                ~U64(Core::GetInstAlign() - 1);
        }
    }
    // A function start above the address cannot serve as a start before it and counts as none.
    if (functionStart > address)
        functionStart = ~0ull;
    U64 candidate = regionStart;
    U64 itemStart = 0;
    if (InstAnalysis_GetDataItemInfo(address, nullptr, &itemStart, nullptr) == 0) {
        itemStart &= ~U64(Core::GetInstAlign() - 1);
        if (itemStart > address)
            itemStart = address;
        candidate = functionStart == ~0ull ? itemStart : std::max(itemStart, functionStart);
    } else if (functionStart != ~0ull) {
        candidate = functionStart;
    }
    // Each candidate is at or below the address by now, so the difference cannot wrap. With only a
    // region start at 0x8000, address 0x8100 gives 0x8000, while 0x20000 lies 98304 bytes on,
    // beyond the reach, and is returned itself.
    return address - candidate <= ANALYSIS_START_REACH ? candidate : address;
}

// ---- Bringing code into the analysis ------------------------------------------------------

int InstCache_AnalyzeCodeSections()
{
    // The segment copies stay put while the model lock is held.
    QMutexLocker locker(&ELF_ModelMutex);
    QAddrRanges analysed;
    for (const INST_SECTION &section : InstAnalysis_GetSections()) {
        const CAddrRange range(section.Start, section.End - section.Start);
        // A section whose bytes are not all in one segment copy is passed over without being
        // marked, so a later update tries it again.
        if (!section.Executable || range.size == 0 || IsAnalysed(range) ||
            !InstAnalysis_RegionHoldsBytes(range.start, range.size))
            continue;
        // Marked as a whole, data items included, so a section that holds only data is not walked
        // again by the next update.
        s_Batch.Analysed.append(range);
        for (const CAddrRange &stretch : CodeStretches(section)) {
            InstAnalysis_AnalyzeAdd(stretch.start, stretch.End());
            analysed.append(stretch);
        }
    }
    Util::MergeAddrRanges(analysed, 0);
    if (!analysed.isEmpty()) {
        LOG_Info(QStringLiteral("Debug.ReadIntoInstCache: updated instruction information within ") +
                 QString::number(analysed.size()) + QStringLiteral(" code ranges (") +
                 HexAddr(analysed.first().start) + QLatin1Char('-') + HexAddr(analysed.last().End()) +
                 QLatin1Char(')'));
    }
    return int(analysed.size());
}

int InstCache_Update()
{
    {
        QMutexLocker locker(&ELF_ModelMutex);
        const U64 clock = Core::GetMemRegionClock();
        ELF_FILE *file = InstAnalysis_GetBoundFile();
        // A changed clock or file makes the earlier analysis doubtful, so everything starts again.
        // This has to come before UpdateDepth is raised, because the reset replaces the whole
        // batch state, the depth included.
        if (!s_Batch.HasClock || clock != s_Batch.Clock || file != s_Batch.File) {
            InstCache_Reset();
            s_Batch.HasClock = true;
            s_Batch.Clock = clock;
            s_Batch.File = file;
        }
        if (!file)
            return 0;
    }
    // The read service may answer inside the request. InstCache_OnReadDone then sees a non-zero
    // depth and only stores the bytes, and this update goes on to the analysis itself once nothing
    // is pending.
    s_Batch.UpdateDepth++;
    int analysed = 0;
    // While reads are pending, the answer to the last of them continues the update.
    if (FillCodeRegions() == 0 && s_Batch.Pending.empty())
        analysed = InstCache_AnalyzeCodeSections();
    s_Batch.UpdateDepth--;
    if (analysed > 0 && s_UpdatedHook)
        s_UpdatedHook();
    return analysed;
}

// Also forgets the pending reads: an answer that arrives later matches no request, and
// InstCache_OnReadDone drops its bytes.
void InstCache_Reset()
{
    s_Batch = BATCH_STATE{};
    InstCache_ClearAnalysed();
}

// ---- Target reads -----------------------------------------------------------------------------

void InstCache_SetReadService(INST_CACHE_READ_SERVICE service)
{
    s_ReadService = service;
    // Requests made through the old service are answered to nobody now.
    s_Batch.Pending.clear();
}

void InstCache_SetUpdatedHook(void (*hook)())
{
    s_UpdatedHook = hook;
}

int InstCache_RequestRead(U64 address, U64 length, bool analyze)
{
    if (!s_ReadService || length == 0 || length > 0xFFFFFFFFull || address + length < address)
        return INST_CACHE_READ_REFUSED;
    // The earlier request stands as it was made, with its own `analyze` flag.
    if (FindPending(address, length) != s_Batch.Pending.end())
        return INST_CACHE_READ_ALREADY;
    auto position =
        std::upper_bound(s_Batch.Pending.begin(), s_Batch.Pending.end(), address,
                         [](U64 value, const PENDING_READ &read) { return value < read.Address; });
    // Entered before the service is called, since the service may answer at once and
    // InstCache_OnReadDone has to find the request. Whether it is still listed afterwards tells a
    // pending read from an answered one. The insertion point keeps the list ascending, as
    // FindPending needs.
    s_Batch.Pending.insert(position, PENDING_READ{address, length, analyze});
    s_ReadService(address, U32(length));
    return FindPending(address, length) != s_Batch.Pending.end() ? INST_CACHE_READ_PENDING
                                                                 : INST_CACHE_READ_ANSWERED;
}

// Ends the request with the same address and length; null `data` reports a failed read.
void InstCache_OnReadDone(U64 address, U64 length, const U8 *data)
{
    auto read = FindPending(address, length);
    if (!data) {
        LOG_Error(QStringLiteral("Debug.ReadIntoInstCache: failed to read target memory block ") +
                  HexAddr(address) + QLatin1Char('-') + HexAddr(SaturatedEnd(address, length)));
        // The request ends, so that the next update asks again; what did arrive is analysed.
        if (read == s_Batch.Pending.end())
            return;
        // Copied before the erase, which invalidates the iterator.
        const bool automatic = !read->Analyze;
        s_Batch.Pending.erase(read);
        // After the last automatic read the sections are analysed directly, not through
        // InstCache_Update: the failed range is not among the read ones, so an update would ask
        // for it again at once.
        if (automatic && s_Batch.Pending.empty() && s_Batch.UpdateDepth == 0 &&
            InstCache_AnalyzeCodeSections() > 0 && s_UpdatedHook)
            s_UpdatedHook();
        return;
    }
    if (read == s_Batch.Pending.end())
        return;
    const bool analyze = read->Analyze;
    s_Batch.Pending.erase(read);
    const CAddrRange range(address, length);
    // Recorded before the update below, which would otherwise request this range again.
    s_Batch.Read.append(range);
    Util::MergeAddrRanges(s_Batch.Read, 0);
    {
        QMutexLocker locker(&ELF_ModelMutex);
        Core::StoreRegionBytes(address, length, data);
    }
    if (analyze) {
        // The bytes are in the segment copies by now, ready for the analysis. Marking the range
        // keeps InstCache_AnalyzeCodeSections from repeating a section that lies wholly inside it.
        // The updated hook is not called on this path.
        InstAnalysis_AnalyzeAdd(address, range.End());
        s_Batch.Analysed.append(range);
    } else if (s_Batch.Pending.empty() && s_Batch.UpdateDepth == 0) {
        InstCache_Update();
    }
}

void InstCache_ReadRange(U64 start, U64 end)
{
    // A reversed or empty range gives size 0 and is ignored.
    const U64 size = end > start ? end - start : 0;
    if (size == 0 || IsInRanges(s_Batch.Read, CAddrRange(start, size)))
        return;
    InstCache_RequestRead(start, size, true);
}

int InstCache_GetPendingReadCount()
{
    return int(s_Batch.Pending.size());
}
