// Walks over address ranges that tell which source lines carry code, the split of a
// range at its data and the address classifier they share.

#include "program/model/CodeLineAnalysis.h"

#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

const U64 NO_ADDRESS = ~0ull;

// Lines are compared by file and line only: a column change inside a line is no new
// line, and would otherwise cut one run of a line into several blocks.
bool SameLine(const CSrcLoc &a, const CSrcLoc &b)
{
    return a.FileNo == b.FileNo && a.Line == b.Line;
}

U64 AlignDown(U64 address, U64 alignment)
{
    return alignment > 1 ? address - address % alignment : address;
}

void WarnSizeLimit(const char *what, U64 start, const char *analysis)
{
    LOG_Warning(QStringLiteral("Size of %1 @ %2 exceeds limit for %3")
                    .arg(QLatin1String(what), Util::FormatHex(start), QLatin1String(analysis)));
}

// The location a walk assigns to an address: none in data; else the first location
// when valid; else the previous one (code without line information continues the
// line before it).
CSrcLoc WalkLocAt(U64 address, const CSrcLoc &previous)
{
    if (Core::IsDataAddr(address))
        return CSrcLoc();
    const CSrcLoc first = ELF_GetFirstSrcLocAtAddr(address);
    return first.IsValid() ? first : previous;
}

// Calls `visit(q, location, false)` at each slot of the range (from its start aligned
// down, in steps of the instruction alignment) where the walk's location changes, then
// `visit(end, none, true)` once at the range end. The end visit also comes when the end
// is no multiple of the alignment, so that the last line's span is always closed.
template <typename VISIT> void WalkLineChanges(const CAddrRange &range, VISIT visit)
{
    const U64 alignment = std::max<U32>(Core::GetInstAlign(), 1);
    const U64 end = range.End();
    CSrcLoc previous;
    for (U64 q = AlignDown(range.start, alignment); q < end;) {
        const CSrcLoc current = WalkLocAt(q, previous);
        if (!SameLine(current, previous)) {
            visit(q, current, false);
            previous = current;
        }
        if (end - q <= alignment)
            break;
        q += alignment;
    }
    visit(end, CSrcLoc(), true);
}

bool WalkAllowed(const CAddrRange &range, const char *analysis)
{
    if (range.start == NO_ADDRESS || range.size == 0 || !Core::PluginReady())
        return false;
    if (range.size > ELF_CODE_LINE_ANALYSIS_LIMIT) {
        WarnSizeLimit("function", range.start, analysis);
        return false;
    }
    return true;
}

} // namespace

size_t qHash(const ELF_CODE_RANGES_KEY &key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    for (const CAddrRange &range : key.Ranges) {
        seed = combine(seed, range.start);
        seed = combine(seed, range.size);
    }
    return seed;
}

size_t qHash(const ELF_LINE_BLOCKS_KEY &key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.FileNo);
    seed = combine(seed, key.Line);
    seed = combine(seed, key.Range.start);
    return combine(seed, key.Range.size);
}

I32 ELF_FindElfSymAddrIndex(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const std::vector<U64> &addresses = ElfModel().SymbolLists.ElfSymAddrs;
    auto it = std::lower_bound(addresses.begin(), addresses.end(), address);
    if (it == addresses.end())
        return -1;
    if (*it == address)
        return I32(it - addresses.begin());
    return I32(it - addresses.begin()) - 1;
}

int ELF_ClassifyCodeAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const int itemIndex = Core::GetDataItemIndex(address);
    CORE_DATA_ITEM_VIEW item;
    if (itemIndex >= 0 && Core::GetDataItem(itemIndex, &item) == 0 && item.OwnerKind == 1)
        return 1;
    const ELF_SYM_HANDLE symbol = ELF_GetElfSymAtAddr(address);
    if (symbol && ELF_GetSymTag(symbol) == 1) // STT_OBJECT
        return 1;
    const CSrcLoc first = ELF_GetFirstSrcLocAtAddr(address);
    if (first.IsValid() && ELF_GetSrcLocAddr(first) == address)
        return 0;
    return -1;
}

QAddrRanges ELF_SplitRangeAtData(const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const std::vector<U64> &addresses = ElfModel().SymbolLists.ElfSymAddrs;
    if (addresses.empty())
        return {range};
    if (range.size > ELF_CODE_LINE_ANALYSIS_LIMIT) {
        WarnSizeLimit("symbol", range.start, "source line count analysis");
        return {range};
    }
    const I32 first = ELF_FindElfSymAddrIndex(range.start);
    if (first < 0)
        return {range};

    const U64 alignment = std::max<U32>(Core::GetInstAlign(), 1);
    const U64 end = range.End();
    // Pieces of size 0 are left out: they hold no code and would split a gap in two.
    QAddrRanges pieces;
    auto append = [&pieces](U64 start, U64 stop) {
        if (start < stop)
            pieces.append(CAddrRange(start, stop - start));
    };
    bool inData = ELF_ClassifyCodeAddr(addresses[size_t(first)]) == 1;
    U64 start = range.start;
    for (size_t i = size_t(first) + 1; i < addresses.size(); ++i) {
        U64 boundary = addresses[i];
        if (boundary != NO_ADDRESS)
            boundary = AlignDown(boundary, alignment);
        if (boundary >= end) {
            if (!inData)
                append(start, end);
            return pieces;
        }
        const bool isData = ELF_ClassifyCodeAddr(boundary) == 1;
        if (inData && !isData)
            start = std::max(boundary, range.start);
        else if (!inData && isData)
            append(start, boundary);
        inData = isData;
    }
    if (!inData)
        append(start, end);
    return pieces;
}

ELF_SRC_LINE_RECORDS ELF_GetRangeSrcLines(const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!WalkAllowed(range, "source line count analysis"))
        return {};
    // One record per line, in the order the walk meets the lines; the index finds a
    // line's record again when it comes back.
    ELF_SRC_LINE_RECORDS records;
    QHash<ELF_LINE_KEY, qsizetype> recordOf;
    CSrcLoc previous;
    WalkLineChanges(range, [&](U64 q, const CSrcLoc &current, bool atEnd) {
        auto open = recordOf.constFind(ELF_LINE_KEY{previous.FileNo, previous.Line});
        if (open != recordOf.constEnd())
            records[*open].Span = q - records[*open].Start;
        const ELF_LINE_KEY key{current.FileNo, current.Line};
        if (current.IsValid() && !atEnd && !recordOf.contains(key)) {
            recordOf.insert(key, records.size());
            records.append(ELF_SRC_LINE_RECORD{current, q, 0});
        }
        previous = current;
    });
    return records;
}

ELF_SRC_LINE_RECORDS ELF_GetRangesSrcLines(const QAddrRanges &ranges)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_SRC_LINE_RECORDS records;
    for (const CAddrRange &range : ranges)
        records += ELF_GetRangeSrcLines(range);
    std::stable_sort(
        records.begin(), records.end(),
        [](const ELF_SRC_LINE_RECORD &a, const ELF_SRC_LINE_RECORD &b) { return a.Start < b.Start; });
    return records;
}

QAddrRanges ELF_GetSrcLineBlocksInRange(const CSrcLoc &loc, const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!WalkAllowed(range, "instruction count analysis"))
        return {};
    // Without a valid line every line's runs are returned, each with its size.
    const bool anyLine = !loc.IsValid();
    QAddrRanges blocks;
    bool blockOpen = false;
    WalkLineChanges(range, [&](U64 q, const CSrcLoc &current, bool atEnd) {
        if (blockOpen)
            blocks.last().size = q - blocks.last().start;
        blockOpen = false;
        if (!atEnd && current.IsValid() && (anyLine || SameLine(current, loc))) {
            blocks.append(CAddrRange(q, 0));
            blockOpen = true;
        }
    });
    return blocks;
}

ELF_SRC_LINE_RECORDS ELF_GetRangeLineRuns(const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!WalkAllowed(range, "instruction count analysis"))
        return {};
    ELF_SRC_LINE_RECORDS runs;
    bool runOpen = false;
    WalkLineChanges(range, [&](U64 q, const CSrcLoc &current, bool atEnd) {
        if (runOpen)
            runs.last().Span = q - runs.last().Start;
        runOpen = !atEnd && current.IsValid();
        if (runOpen)
            runs.append(ELF_SRC_LINE_RECORD{current, q, 0});
    });
    return runs;
}

void ELF_DropPluginCaches()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    model.SourceFileCaches.SrcFileCodeLineCounts.clear();
    model.SourceFileCaches.CodeLineCounts.clear();
    model.SourceFileCaches.CodeLines.clear();
    model.SourceFileCaches.LineBlocks.clear();
}
