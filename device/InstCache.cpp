/*
 * Holds one analysis record per instruction address and remembers instruction counts per address
 * range. InstCache_Update compares the current segment copies and program file with s_Batch,
 * resets when they differ, and hands the executable sections to InstAnalysis_AnalyzeAdd, which
 * fills the records. The count functions probe the analysed addresses and keep their sums in
 * s_Counts until the next batch reports its bytes. s_CacheLock covers the records, the byte total
 * and the counts, while the batch run works on s_Batch under the model lock.
 */
#include "device/InstCache.h"

#include "device/CorePluginHost.h"
#include "device/InstAnalysis.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "program/CoreLink.h"
#include "program/ProgramModel.h"

#include <QByteArray>
#include <QHash>
#include <QMutexLocker>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// The caches are read by the device thread and the GUI thread; the lock is a leaf: nothing
// is called while it is held.
std::mutex s_CacheLock;
std::unordered_map<U64, INST_INFO> s_Analysed;
// A separate running total: storing a record does not change it, only InstCache_AddAnalysedBytes
// and the clearing do.
U64 s_AnalysedBytes = 0;
// Counts keyed by the whole list of {start, end} pairs, so that no two ranges share an entry.
QHash<QByteArray, U32> s_Counts;

// What the last batch analysed, and the segment copies it saw.
struct BATCH_STATE
{
    // Whole sections, entered as they are taken up, not the stretches inside them.
    QAddrRanges Analysed;
    const VFile::DATA_SEGMENT_RECORD *Regions = nullptr;
    U32 RegionCount = 0;
    U64 RegionTotal = 0;
    ELF_FILE *File = nullptr;
};
BATCH_STATE s_Batch;

// The key is the raw bytes of the pairs, 16 per pair, so a list of two ranges gives 32 bytes.
// Order counts: the same ranges in another order get an entry of their own.
QByteArray CountKey(const std::vector<std::pair<U64, U64>> &pairs)
{
    return QByteArray(reinterpret_cast<const char *>(pairs.data()),
                      qsizetype(pairs.size() * sizeof(pairs[0])));
}

U64 SaturatedEnd(U64 start, U64 size)
{
    // An unsigned sum that wraps is smaller than `start`: 0xFFFFFFFFFFFFFFF0 + 0x20 gives 0x10, so
    // the end becomes ~0 instead of falling below the start and counting as 0.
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
    QAddrRanges stretches;
    // Everything below `position` is already classified. With a section [0x100, 0x200) and one
    // data item [0x140, 0x150), the sweep yields [0x100, 0x140) and [0x150, 0x200).
    U64 position = section.Start;
    auto addCode = [&](U64 start, U64 end) {
        if (start < end)
            stretches.append(CAddrRange(start, end - start));
    };
    for (const CORE_DATA_ITEM_VIEW &item : InstAnalysis_GetDataItemsIn(section.Start, section.End)) {
        if (item.Start > position)
            addCode(position, item.Start);
        const U64 itemEnd = std::min(item.End, section.End);
        // OwnerKind 0 marks an item as code. Starting no lower than `position` keeps bytes claimed
        // by an earlier item from being added again.
        if (item.OwnerKind == 0)
            addCode(std::max(item.Start, position), itemEnd);
        // The maximum keeps an item nested in a longer one from moving the sweep back.
        position = std::max(position, itemEnd);
    }
    addCode(position, section.End);
    Util::MergeAddrRanges(stretches, 0);
    return stretches;
}

bool IsAnalysed(const CAddrRange &range)
{
    // The range must lie inside one single entry; two entries that only cover it together do not
    // count.
    for (const CAddrRange &done : std::as_const(s_Batch.Analysed)) {
        if (range.start >= done.start && range.End() <= done.End())
            return true;
    }
    return false;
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
    // A stored record of length 0 gives 0, which differs from the -1 of a miss. On a miss `info`
    // stays untouched.
    return int(it->second.Length);
}

void InstCache_StoreInst(U64 address, const INST_INFO &info)
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    // Replaces an earlier record but leaves the cached counts alone, so a batch has to finish with
    // InstCache_AddAnalysedBytes to drop them.
    s_Analysed[address] = info;
}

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
    // The subtraction cannot wrap after the check above. A refusal is not cached here, so a
    // repeated direct call warns again.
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
    // The mask needs a power of two: with alignment 4, 0x1006 becomes 0x1004. Stepping by
    // alignment still counts a longer instruction once, because its middle is no known start.
    // s_CacheLock must be free here, as the known-start test consults the cache.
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
    const QByteArray key = CountKey(pairs);
    U32 count = 0;
    if (LookupCount(key, &count))
        return count;
    // Overlapping ranges are counted once for each range, and a refused range adds 0.
    for (const auto &[start, end] : pairs)
        count += InstCache_CountRangeInsts(start, end);
    StoreCount(key, count);
    return count;
}

void InstCache_Clear()
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    s_Counts.clear();
}

// ---- Bringing code into the analysis ------------------------------------------------------

int InstCache_AnalyzeCodeSections()
{
    // The segment copies stay put while the model lock is held.
    QMutexLocker locker(&ELF_ModelMutex);
    QAddrRanges analysed;
    for (const INST_SECTION &section : InstAnalysis_GetSections()) {
        const CAddrRange range(section.Start, section.End - section.Start);
        // A section skipped because no single copy holds it is not marked, so a later run tries it
        // again.
        if (!section.Executable || range.size == 0 || IsAnalysed(range) ||
            !InstAnalysis_RegionHoldsBytes(range.start, range.size))
            continue;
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
    QMutexLocker locker(&ELF_ModelMutex);
    U32 count = 0;
    const VFile::DATA_SEGMENT_RECORD *regions = Core::GetMemRegions(&count);
    const U64 total = Core::GetMemRegionStats().TotalSize;
    ELF_FILE *file = InstAnalysis_GetBoundFile();
    // Contents are not compared, only the table's address, count, total size and the file.
    if (regions != s_Batch.Regions || count != s_Batch.RegionCount || total != s_Batch.RegionTotal ||
        file != s_Batch.File) {
        // Must come before the assignments below, since it replaces the whole of s_Batch.
        InstCache_Reset();
        s_Batch.Regions = regions;
        s_Batch.RegionCount = count;
        s_Batch.RegionTotal = total;
        s_Batch.File = file;
    }
    // With no file bound, the reset above has already dropped the previous program's records.
    if (!file)
        return 0;
    // Takes the model lock a second time on this thread, so that mutex has to be recursive.
    return InstCache_AnalyzeCodeSections();
}

void InstCache_Reset()
{
    // Both go together: with only the records emptied, the sections would still count as analysed
    // and would not be filled again.
    s_Batch = BATCH_STATE{};
    InstCache_ClearAnalysed();
}
