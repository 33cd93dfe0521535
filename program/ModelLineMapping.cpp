// The line-table mapping step and the lookup of the source locations at an address.

#include "program/ModelLineMapping.h"

#include "program/AddrLineQueries.h"
#include "program/DwarfSourceLines.h"
#include "program/ElfApi.h"
#include "program/FuncAtQueries.h"
#include "program/ModelSourceFiles.h"
#include "program/ProgramModel.h"
#include "program/SymRelocation.h"

#include <QMutexLocker>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

namespace {

// A line-table entry with its place in the table, which orders entries of one key.
// The location is held without a status (line-table locations have none): 24 bytes
// an entry instead of 32.
struct NUMBERED_ENTRY
{
    U64 Address;
    ELF_MODEL::ROW_LOC Loc;
    U32 Order;
};

ELF_MODEL::ROW_LOC RowLocOf(const CSrcLoc &loc)
{
    return {loc.FileNo, loc.Line, loc.Column};
}

CSrcLoc SrcLocOf(const ELF_MODEL::ROW_LOC &loc)
{
    return CSrcLoc(loc.FileNo, loc.Line, loc.Column);
}

// Fills the address map and the line map from entries in any address order
// (reordered on the way); see ElfLineMap_Build.
void BuildLineMaps(ELF_MODEL &model, LargeVector<NUMBERED_ENTRY> &entries);
void BuildLineEntriesInAddressOrder(ELF_MODEL &model);
void FindFileAddrBounds(ELF_MODEL &model);

bool SrcLocLess(const CSrcLoc &a, const CSrcLoc &b)
{
    if (a.Line != b.Line)
        return a.Line < b.Line;
    if (a.Column != b.Column)
        return a.Column < b.Column;
    return a.FileNo < b.FileNo;
}

const U32 NO_CALL_SITE = ~0u;

// The index of an address in LineAddrs, or -1.
I64 AddrIndexOf(const ELF_MODEL &model, U64 address)
{
    const LargeVector<U64> &keys = model.LineAddrs;
    auto it = std::lower_bound(keys.begin(), keys.end(), address);
    return it != keys.end() && *it == address ? I64(it - keys.begin()) : -1;
}

// The location of the line-table row in effect at an address (see
// ELF_GetLineRowLocAtAddr).
CSrcLoc LineRowLocAt(const ELF_MODEL &model, U64 address)
{
    const LargeVector<ELF_MODEL::LINE_SEQUENCE> &sequences = model.Sequences;
    auto after = std::upper_bound(
        sequences.begin(), sequences.end(), address,
        [](U64 value, const ELF_MODEL::LINE_SEQUENCE &sequence) { return value < sequence.Start; });
    // Walk back over the sequences that start at or below the address while any of
    // them still reaches it; of those that hold it, the first in table order counts.
    const ELF_MODEL::LINE_SEQUENCE *found = nullptr;
    for (size_t i = size_t(after - sequences.begin()); i-- > 0 && model.SequenceEndMax[i] > address;) {
        const ELF_MODEL::LINE_SEQUENCE &sequence = sequences[i];
        if (sequence.End > address && (!found || sequence.Order < found->Order))
            found = &sequence;
    }
    if (!found)
        return CSrcLoc();
    auto first = model.SequenceRowAddrs.begin() + found->FirstRow;
    auto next = std::upper_bound(first, first + found->RowCount, address);
    if (next == first)
        return CSrcLoc();
    return SrcLocOf(model.SequenceRowLocs[size_t(next - model.SequenceRowAddrs.begin()) - 1]);
}

// The smallest location (line, column, file) at LineAddrs[index], the first of equal
// ones in the order ElfLineMap_LocsAtAddr gives them: what sorting that list stably
// brings to the front, without building it.
CSrcLoc SmallestLocAtIndex(const ELF_MODEL &model, size_t index)
{
    CSrcLoc smallest;
    bool any = false;
    auto consider = [&](const CSrcLoc &loc) {
        if (!any || SrcLocLess(loc, smallest))
            smallest = loc;
        any = true;
    };
    if (!model.CallSiteHeads.empty())
        for (U32 at = model.CallSiteHeads[index]; at != NO_CALL_SITE; at = model.CallSites[at].Previous)
            consider(model.CallSites[at].Loc);
    for (U32 at = model.AddrLocStarts[index + 1]; at-- > model.AddrLocStarts[index];)
        consider(SrcLocOf(model.AddrLocs[at]));
    return smallest;
}

// The lowest address whose rows are mapped: rows below the first function belong to
// code that the linker dropped and left at address 0. Start-up code in an executable
// section ahead of the first function symbol (assembly entry points carry no
// function type) keeps its rows.
U64 LowestMappedAddr(const ELF_MODEL &model, const ELF_FILE *file, bool relocate)
{
    U64 lowest = model.LowestFuncAddr;
    for (U32 i = 0, n = ELFAPI_GetSectionCount(file); i < n; ++i) {
        U32 flags = ELFAPI_GetSectionFlags(file, i);
        if (!(flags & SHF_ALLOC) || !(flags & SHF_EXECINSTR) || ELFAPI_GetSectionSize(file, i) == 0)
            continue;
        U64 start = ELFAPI_GetSectionAddr(file, i);
        if (relocate)
            start = ELFAPI_RelocateAddr(start, 1, 0);
        lowest = std::min(lowest, start);
    }
    return lowest;
}

// Collects the sequences of the line table as its rows come: each sequence keeps the
// last row at each of its addresses and ends at its end-of-sequence row (or, in a
// damaged table, where its unit ends or its addresses fall back).
class CSequenceBuilder
{
public:
    CSequenceBuilder(ELF_MODEL &model, size_t rowCount)
        : m_model(model), m_addrs(model.SequenceRowAddrs), m_locs(model.SequenceRowLocs)
    {
        m_addrs.clear();
        m_locs.clear();
        m_model.Sequences.clear();
        m_model.SequenceEndMax.clear();
        // An upper bound: the pages past what is written are never touched.
        m_addrs.reserve(rowCount);
        m_locs.reserve(rowCount);
    }

    void AddRow(U64 unit, U64 address, const CSrcLoc &loc)
    {
        if (m_open && (unit != m_unit || address < m_addrs.back()))
            Close(m_addrs.back() + 1);
        const ELF_MODEL::ROW_LOC rowLoc = RowLocOf(loc);
        if (!m_open) {
            m_open = true;
            m_unit = unit;
            m_current = {address, address, U32(m_addrs.size()), 0, m_order++};
        } else if (m_addrs.back() == address) {
            m_locs.back() = rowLoc;
            return;
        }
        m_addrs.push_back(address);
        m_locs.push_back(rowLoc);
    }

    void EndSequence(U64 address)
    {
        if (!m_open)
            return;
        // A row at the end address itself covers no code.
        while (m_addrs.size() > m_current.FirstRow && m_addrs.back() >= address) {
            m_addrs.pop_back();
            m_locs.pop_back();
        }
        if (m_addrs.size() == m_current.FirstRow) {
            m_open = false; // no code at all
            return;
        }
        U64 last = m_addrs.back();
        Close(address > last ? address : last + 1);
    }

    void Finish()
    {
        if (m_open)
            Close(m_addrs.back() + 1);
        LargeVector<ELF_MODEL::LINE_SEQUENCE> &sequences = m_model.Sequences;
        std::sort(sequences.begin(), sequences.end(),
                  [](const ELF_MODEL::LINE_SEQUENCE &a, const ELF_MODEL::LINE_SEQUENCE &b) {
                      return a.Start != b.Start ? a.Start < b.Start : a.Order < b.Order;
                  });
        U64 endMax = 0;
        m_model.SequenceEndMax.reserve(sequences.size());
        for (const ELF_MODEL::LINE_SEQUENCE &sequence : sequences) {
            endMax = std::max(endMax, sequence.End);
            m_model.SequenceEndMax.push_back(endMax);
        }
    }

private:
    void Close(U64 end)
    {
        m_current.End = end < m_current.Start ? ~0ull : end; // a last row at all ones wraps
        m_current.RowCount = U32(m_addrs.size()) - m_current.FirstRow;
        m_model.Sequences.push_back(m_current);
        m_open = false;
    }

    ELF_MODEL &m_model;
    LargeVector<U64> &m_addrs;
    LargeVector<ELF_MODEL::ROW_LOC> &m_locs;
    ELF_MODEL::LINE_SEQUENCE m_current = {};
    bool m_open = false;
    U64 m_unit = 0;
    U32 m_order = 0;
};

// Fills the address map and the line map from line-table entries given in table
// order. While the entries come in ascending address order (sequences that follow
// each other up the address space: the usual table) the address map is filled as
// they come, and no entry is held a second time. The first entry that goes back
// turns the builder to collecting every entry and sorting them at the end.
class CLineMapBuilder
{
public:
    // `expected`: at least the number of entries to come.
    CLineMapBuilder(ELF_MODEL &model, size_t expected) : m_model(model), m_expected(expected)
    {
        m_model.CallSites.clear();
        m_model.CallSiteHeads.clear();
        m_model.CallSiteLines.clear();
        m_model.LineEntries.clear();
        m_model.LineAddrs.clear();
        m_model.AddrLocStarts.clear();
        m_model.AddrLocs.clear();
        // Upper bounds: the pages past what is written are never touched.
        m_model.LineAddrs.reserve(expected);
        m_model.AddrLocStarts.reserve(expected + 1);
        m_model.AddrLocs.reserve(expected);
    }

    void Add(U64 address, const CSrcLoc &loc)
    {
        LargeVector<U64> &addresses = m_model.LineAddrs;
        if (!m_collecting && !addresses.empty() && address < addresses.back())
            CollectAll();
        if (m_collecting) {
            m_entries.push_back({address, RowLocOf(loc), U32(m_entries.size())});
            return;
        }
        if (addresses.empty() || addresses.back() != address) {
            addresses.push_back(address);
            m_model.AddrLocStarts.push_back(U32(m_model.AddrLocs.size()));
        } else {
            // Per address, the first entry of each file and line stays.
            for (size_t k = m_model.AddrLocStarts.back(); k < m_model.AddrLocs.size(); ++k)
                if (m_model.AddrLocs[k].FileNo == loc.FileNo && m_model.AddrLocs[k].Line == loc.Line)
                    return;
        }
        m_model.AddrLocs.push_back(RowLocOf(loc));
    }

    void Finish()
    {
        if (m_collecting) {
            BuildLineMaps(m_model, m_entries);
            m_entries = {};
        } else {
            m_model.AddrLocStarts.push_back(U32(m_model.AddrLocs.size()));
            BuildLineEntriesInAddressOrder(m_model);
        }
        FindFileAddrBounds(m_model);
    }

private:
    // Moves what the address map holds so far into the collected entries: it came in
    // table order, and the entries it dropped would be dropped again.
    void CollectAll()
    {
        m_entries.reserve(std::max(m_expected, m_model.AddrLocs.size() + 1));
        const LargeVector<U32> &starts = m_model.AddrLocStarts;
        for (size_t i = 0; i < m_model.LineAddrs.size(); ++i) {
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : m_model.AddrLocs.size();
            for (size_t k = starts[i]; k < end; ++k)
                m_entries.push_back({m_model.LineAddrs[i], m_model.AddrLocs[k], U32(m_entries.size())});
        }
        m_model.LineAddrs.clear();
        m_model.AddrLocStarts.clear();
        m_model.AddrLocs.clear();
        m_collecting = true;
    }

    ELF_MODEL &m_model;
    size_t m_expected;
    bool m_collecting = false;
    LargeVector<NUMBERED_ENTRY> m_entries;
};

// The line map from the address map when the entries came in ascending address
// order: table order within one file and line is then address order (an address
// holds a file and line once). The entries are dealt out by file first (files are
// few, and their entries come in long runs), then each file's are sorted by line
// and address: much less work than one sort of them all.
void BuildLineEntriesInAddressOrder(ELF_MODEL &model)
{
    struct FILE_BUCKET
    {
        I32 FileNo;
        U32 Next; // the count, then the place of the file's next entry
    };
    LargeVector<FILE_BUCKET> buckets;
    std::unordered_map<I32, U32> bucketOfFile;
    I32 lastFileNo = 0;
    U32 lastBucket = ~0u;
    auto bucketOf = [&](I32 fileNo) -> FILE_BUCKET & {
        if (lastBucket == ~0u || fileNo != lastFileNo) {
            auto [it, added] = bucketOfFile.emplace(fileNo, U32(buckets.size()));
            if (added)
                buckets.push_back({fileNo, 0});
            lastFileNo = fileNo;
            lastBucket = it->second;
        }
        return buckets[lastBucket];
    };
    for (const ELF_MODEL::ROW_LOC &loc : model.AddrLocs)
        ++bucketOf(loc.FileNo).Next;

    // Files in ascending number; each bucket's count becomes its first place.
    LargeVector<U32> byFileNo(buckets.size());
    for (U32 i = 0; i < byFileNo.size(); ++i)
        byFileNo[i] = i;
    std::sort(byFileNo.begin(), byFileNo.end(),
              [&buckets](U32 a, U32 b) { return buckets[a].FileNo < buckets[b].FileNo; });
    LargeVector<U32> fileStarts;
    fileStarts.reserve(buckets.size() + 1);
    U32 place = 0;
    for (U32 index : byFileNo) {
        fileStarts.push_back(place);
        place += std::exchange(buckets[index].Next, place);
    }
    fileStarts.push_back(place);

    LargeVector<ELF_MODEL::LINE_ENTRY> &entries = model.LineEntries;
    entries.resize(model.AddrLocs.size());
    for (size_t i = 0; i < model.LineAddrs.size(); ++i) {
        for (U32 k = model.AddrLocStarts[i]; k < model.AddrLocStarts[i + 1]; ++k) {
            const ELF_MODEL::ROW_LOC &loc = model.AddrLocs[k];
            entries[bucketOf(loc.FileNo).Next++] = {loc.FileNo, loc.Line, loc.Column, U32(i)};
        }
    }
    for (size_t f = 0; f + 1 < fileStarts.size(); ++f)
        std::sort(entries.begin() + fileStarts[f], entries.begin() + fileStarts[f + 1],
                  [](const ELF_MODEL::LINE_ENTRY &a, const ELF_MODEL::LINE_ENTRY &b) {
                      return a.Line != b.Line ? a.Line < b.Line : a.AddrIndex < b.AddrIndex;
                  });
}

} // namespace

void ELF_InitSrcLineMapping()
{
    ELF_MODEL &model = ElfModel();
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    U32 count = ELFAPI_GetFileSrcLineCount(file);

    // Only statement rows count when the table marks any row as a statement.
    bool statementsOnly = false;
    for (U32 i = 0; i < count && !statementsOnly; ++i) {
        const ELF_SRC_LINE_ROW *row = ELFAPI_GetSrcLineRow(file, i);
        statementsOnly = row && (row->Flags & ELF_LINE_STATEMENT);
    }

    CSequenceBuilder sequences(model, count);
    CLineMapBuilder maps(model, count);

    bool relocate = ELFAPI_HasRelocRanges();
    U64 lowestMapped = LowestMappedAddr(model, file, relocate);
    const char *lastPath = nullptr;
    I32 lastFileNo = 0;
    I32 previousFile = 0;
    I32 previousLine = 0;
    for (U32 i = 0; i < count; ++i) {
        const ELF_SRC_LINE_ROW *row = ELFAPI_GetSrcLineRow(file, i);
        if (!row)
            continue;
        U64 address = row->Address;
        if (address != ~0ull && relocate)
            address = ELFAPI_RelocateAddr(address, 1, 1);
        // An end-of-sequence row marks the first address after the sequence's code:
        // that address belongs to whatever comes next, not to the sequence's last
        // line. The next sequence starts with fresh registers.
        if (row->Flags & ELF_LINE_END_SEQUENCE) {
            sequences.EndSequence(address);
            previousFile = 0;
            previousLine = 0;
            continue;
        }
        if (address == ~0ull || address < lowestMapped)
            continue;

        // Rows of one file share one path text: skip the lookup while it repeats.
        if (row->FilePath != lastPath) {
            lastPath = row->FilePath;
            lastFileNo = I32(ELF_GetFileNo(lastPath));
        }
        I32 fileNo = lastFileNo;
        I32 line = row->Line;
        if (line == 0 && fileNo == previousFile)
            line = previousLine;
        previousFile = fileNo;
        previousLine = line;

        CSrcLoc loc(fileNo, line, row->Column);
        sequences.AddRow(row->UnitOffset, address, loc);
        if (!statementsOnly || (row->Flags & ELF_LINE_STATEMENT))
            maps.Add(address, loc);
    }
    sequences.Finish();
    maps.Finish();
}

CSrcLoc ELF_GetLineRowLocAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    return LineRowLocAt(ElfModel(), address);
}

QList<CSrcLoc> ELF_CollectSrcLocsAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ElfLineMap_AddrEntryCount() == 0 || address == ~0ull)
        return {};
    QList<CSrcLoc> locs = ElfLineMap_LocsAtAddr(address);
    if (locs.isEmpty())
        locs = ELF_GetSrcLocsNearAddr(address);
    if (locs.size() >= 2)
        std::stable_sort(locs.begin(), locs.end(), SrcLocLess);
    // The line the code at the address belongs to comes first (addr2line's answer),
    // ahead of the lines of empty rows at the address and of inlined call sites.
    CSrcLoc inEffect = ELF_GetLineRowLocAtAddr(address);
    if (inEffect.IsValid()) {
        qsizetype at = locs.indexOf(inEffect);
        if (at > 0)
            locs.move(at, 0);
        else if (at < 0)
            locs.prepend(inEffect);
    }
    return locs;
}

bool ELF_FindFirstSrcLocAtAddr(U64 address, CSrcLoc *first)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    if (ElfLineMap_AddrEntryCount() == 0 || address == ~0ull)
        return false;
    // The collected list puts the row in effect first whenever there is one; else it
    // is sorted, and its first is the first of the smallest in the order collected.
    const CSrcLoc inEffect = LineRowLocAt(model, address);
    if (inEffect.IsValid()) {
        *first = inEffect;
        return true;
    }
    const I64 index = AddrIndexOf(model, address);
    if (index >= 0) {
        *first = SmallestLocAtIndex(model, size_t(index));
        return true;
    }
    const QList<CSrcLoc> near = ELF_GetSrcLocsNearAddr(address);
    if (near.isEmpty())
        return false;
    *first = *std::min_element(near.cbegin(), near.cend(), SrcLocLess);
    return true;
}

QList<CSrcLoc> ELF_GetSrcLocsNearAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ElfLineMap_HasAddr(address))
        return ELF_GetSrcLocsAtAddr(address);
    if (!ELF_HasSrcLocsNearAddr(address))
        return {};
    return ELF_GetSrcLocsAtAddr(ELF_GetPrevLineAddr(address));
}

bool ELF_HasSrcLocsNearAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (address == ~0ull)
        return false;
    if (ElfLineMap_HasAddr(address))
        return true;
    // The distance first: the functions at the two addresses take a tree search each.
    const U64 previous = ELF_GetPrevLineAddr(address);
    if (previous == ~0ull || address - previous > ELF_NEAR_LINE_DISTANCE)
        return false;
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, false);
    return function && ELF_GetFuncAtAddr(previous, false) == function;
}

bool ELF_SrcLocHasCode(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    return ElfLineMap_HasLine(loc.FileNo, loc.Line);
}

// ---- The maps ------------------------------------------------------------------------
//
// The rows: per line address a slice of AddrLocs, and LineEntries by (file, line),
// both in table order within a key. The inlined call sites come after every row:
// per line address a chain through CallSites (newest first), and CallSiteLines by
// (file, line) once the inline step has added them all. A key's values newest
// first are therefore its call sites newest first, then its rows last to first.

namespace {

// Orders the line map by file and line.
bool LineEntryLess(const ELF_LINE_MAP_ENTRY &a, const ELF_LINE_MAP_ENTRY &b)
{
    return a.Loc.FileNo != b.Loc.FileNo ? a.Loc.FileNo < b.Loc.FileNo : a.Loc.Line < b.Loc.Line;
}

// (file, line) of an entry of the rows' or of the call sites' line map.
using LINE_KEY = std::pair<I32, I32>;

LINE_KEY KeyOf(const ELF_LINE_MAP_ENTRY &entry)
{
    return {entry.Loc.FileNo, entry.Loc.Line};
}

LINE_KEY KeyOf(const ELF_MODEL::LINE_ENTRY &entry)
{
    return {entry.FileNo, entry.Line};
}

// The first entry of a line map at or above / above a key.
template <typename ENTRY>
typename LargeVector<ENTRY>::const_iterator FirstAtOrAbove(const LargeVector<ENTRY> &entries, LINE_KEY key)
{
    return std::partition_point(entries.begin(), entries.end(),
                                [&key](const ENTRY &entry) { return KeyOf(entry) < key; });
}

template <typename ENTRY>
typename LargeVector<ENTRY>::const_iterator FirstAbove(const LargeVector<ENTRY> &entries, LINE_KEY key)
{
    return std::partition_point(entries.begin(), entries.end(),
                                [&key](const ENTRY &entry) { return KeyOf(entry) <= key; });
}

// Whether call sites were added that CallSiteLines does not hold yet (the inline
// step is running): line lookups then walk CallSites itself.
bool CallSiteLinesPending(const ELF_MODEL &model)
{
    return model.CallSiteLines.size() != model.CallSites.size();
}

// Each file's lowest and highest entry address, from the line map's runs of one file.
void FindFileAddrBounds(ELF_MODEL &model)
{
    model.FileAddrBounds.clear();
    for (const ELF_MODEL::LINE_ENTRY &entry : model.LineEntries) {
        const U64 address = model.LineAddrs[entry.AddrIndex];
        if (model.FileAddrBounds.empty() || model.FileAddrBounds.back().FileNo != entry.FileNo) {
            model.FileAddrBounds.push_back({entry.FileNo, address, address});
            continue;
        }
        ELF_MODEL::FILE_ADDR_BOUNDS &bounds = model.FileAddrBounds.back();
        bounds.Lowest = std::min(bounds.Lowest, address);
        bounds.Highest = std::max(bounds.Highest, address);
    }
}

// The lowest (or highest) line of a file in [from, to] in one sorted line map.
template <typename ENTRY>
void FindLineIn(const LargeVector<ENTRY> &entries, I32 fileNo, I32 from, I32 to, bool highestFirst,
                const std::function<void(I32)> &consider)
{
    if (highestFirst) {
        auto after = FirstAbove(entries, {fileNo, to});
        if (after != entries.begin() && KeyOf(*(after - 1)).first == fileNo &&
            KeyOf(*(after - 1)).second >= from)
            consider(KeyOf(*(after - 1)).second);
    } else {
        auto at = FirstAtOrAbove(entries, {fileNo, from});
        if (at != entries.end() && KeyOf(*at).first == fileNo && KeyOf(*at).second <= to)
            consider(KeyOf(*at).second);
    }
}

template <typename ENTRY>
void AppendLinesIn(const LargeVector<ENTRY> &entries, I32 fileNo, I32 from, I32 to, std::vector<I32> &lines)
{
    for (auto at = FirstAtOrAbove(entries, {fileNo, from});
         at != entries.end() && KeyOf(*at).first == fileNo && KeyOf(*at).second <= to; ++at)
        lines.push_back(KeyOf(*at).second);
}

} // namespace

void ElfLineMap_Build(const std::vector<ELF_LINE_MAP_ENTRY> &rows)
{
    CLineMapBuilder maps(ElfModel(), rows.size());
    for (const ELF_LINE_MAP_ENTRY &row : rows)
        maps.Add(row.Address, row.Loc);
    maps.Finish();
}

namespace {

void BuildLineMaps(ELF_MODEL &model, LargeVector<NUMBERED_ENTRY> &entries)
{
    // Table order within an address, sorted in place (a stable sort would take a
    // buffer as large as the entries).
    std::sort(entries.begin(), entries.end(), [](const NUMBERED_ENTRY &a, const NUMBERED_ENTRY &b) {
        return a.Address != b.Address ? a.Address < b.Address : a.Order < b.Order;
    });

    // Per address, the first entry of each file and line stays.
    model.LineAddrs.clear();
    model.LineAddrs.reserve(entries.size());
    model.AddrLocStarts.clear();
    model.AddrLocStarts.reserve(entries.size() + 1);
    model.AddrLocs.clear();
    model.AddrLocs.reserve(entries.size());
    size_t kept = 0;
    for (size_t i = 0; i < entries.size();) {
        const U64 address = entries[i].Address;
        const size_t first = kept;
        model.LineAddrs.push_back(address);
        model.AddrLocStarts.push_back(U32(model.AddrLocs.size()));
        for (; i < entries.size() && entries[i].Address == address; ++i) {
            const ELF_MODEL::ROW_LOC &loc = entries[i].Loc;
            bool repeated = false;
            for (size_t k = first; k < kept && !repeated; ++k)
                repeated = entries[k].Loc.FileNo == loc.FileNo && entries[k].Loc.Line == loc.Line;
            if (repeated)
                continue;
            entries[kept++] = entries[i];
            model.AddrLocs.push_back(loc);
        }
    }
    model.AddrLocStarts.push_back(U32(model.AddrLocs.size()));
    entries.resize(kept);

    std::sort(entries.begin(), entries.end(), [](const NUMBERED_ENTRY &a, const NUMBERED_ENTRY &b) {
        if (a.Loc.FileNo != b.Loc.FileNo)
            return a.Loc.FileNo < b.Loc.FileNo;
        return a.Loc.Line != b.Loc.Line ? a.Loc.Line < b.Loc.Line : a.Order < b.Order;
    });
    model.LineEntries.clear();
    model.LineEntries.reserve(entries.size());
    const LargeVector<U64> &addresses = model.LineAddrs;
    for (const NUMBERED_ENTRY &entry : entries) {
        const U32 addrIndex =
            U32(std::lower_bound(addresses.begin(), addresses.end(), entry.Address) - addresses.begin());
        model.LineEntries.push_back({entry.Loc.FileNo, entry.Loc.Line, entry.Loc.Column, addrIndex});
    }
}

} // namespace

void ElfLineMap_AddCallSite(size_t lineAddrIndex, const CSrcLoc &callSite)
{
    ELF_MODEL &model = ElfModel();
    if (lineAddrIndex >= model.LineAddrs.size())
        return;
    if (model.CallSiteHeads.empty())
        model.CallSiteHeads.assign(model.LineAddrs.size(), NO_CALL_SITE);
    U32 &head = model.CallSiteHeads[lineAddrIndex];
    model.CallSites.push_back({callSite, U32(lineAddrIndex), head});
    head = U32(model.CallSites.size() - 1);
}

void ElfLineMap_MergeCallSites()
{
    ELF_MODEL &model = ElfModel();
    if (!CallSiteLinesPending(model))
        return;
    // Only the line map needs sorting: the address map's chains are complete as added.
    model.CallSiteLines.clear();
    model.CallSiteLines.reserve(model.CallSites.size());
    for (const ELF_MODEL::CALL_SITE &site : model.CallSites)
        model.CallSiteLines.push_back(ELF_LINE_MAP_ENTRY{site.Loc, model.LineAddrs[site.AddrIndex]});
    std::stable_sort(model.CallSiteLines.begin(), model.CallSiteLines.end(), LineEntryLess);
}

size_t ElfLineMap_AddrEntryCount()
{
    const ELF_MODEL &model = ElfModel();
    return model.AddrLocs.size() + model.CallSites.size();
}

size_t ElfLineMap_LineEntryCount()
{
    const ELF_MODEL &model = ElfModel();
    return model.LineEntries.size() + model.CallSites.size();
}

bool ElfLineMap_HasAddr(U64 address)
{
    // Call sites are added only at addresses the rows map already.
    return AddrIndexOf(ElfModel(), address) >= 0;
}

QList<CSrcLoc> ElfLineMap_LocsAtAddr(U64 address)
{
    const ELF_MODEL &model = ElfModel();
    const I64 index = AddrIndexOf(model, address);
    if (index < 0)
        return {};
    QList<CSrcLoc> locs;
    if (!model.CallSiteHeads.empty())
        for (U32 at = model.CallSiteHeads[index]; at != NO_CALL_SITE; at = model.CallSites[at].Previous)
            locs.append(model.CallSites[at].Loc);
    for (U32 at = model.AddrLocStarts[index + 1]; at-- > model.AddrLocStarts[index];)
        locs.append(SrcLocOf(model.AddrLocs[at]));
    return locs;
}

I32 ElfLineMap_SrcFileAtLineAddr(size_t index)
{
    const ELF_MODEL &model = ElfModel();
    if (index >= model.LineAddrs.size() || model.LineAddrs[index] == ~0ull)
        return -1;
    const U64 address = model.LineAddrs[index];
    CSrcLoc first = LineRowLocAt(model, address);
    if (!first.IsValid())
        first = SmallestLocAtIndex(model, index);
    // A file missing from the tables counts as lowest 0 and highest 0.
    U64 lowest = 0;
    U64 highest = 0;
    ElfLineMap_FileAddrBounds(first.FileNo, &lowest, &highest);
    return address < lowest || address > highest ? -1 : first.FileNo;
}

bool ElfLineMap_AddrHasLine(U64 address, I32 fileNo, I32 line)
{
    for (const CSrcLoc &loc : ElfLineMap_LocsAtAddr(address))
        if (loc.FileNo == fileNo && loc.Line == line)
            return true;
    return false;
}

bool ElfLineMap_HasLine(I32 fileNo, I32 line)
{
    I32 found = 0;
    return ElfLineMap_FindLine(fileNo, line, line, false, &found);
}

QList<ELF_LINE_MAP_ENTRY> ElfLineMap_LineEntries(I32 fileNo, I32 line)
{
    const ELF_MODEL &model = ElfModel();
    QList<ELF_LINE_MAP_ENTRY> entries;
    if (CallSiteLinesPending(model)) {
        for (auto at = model.CallSites.rbegin(); at != model.CallSites.rend(); ++at)
            if (at->Loc.FileNo == fileNo && at->Loc.Line == line)
                entries.append(ELF_LINE_MAP_ENTRY{at->Loc, model.LineAddrs[at->AddrIndex]});
    } else {
        const auto first = FirstAtOrAbove(model.CallSiteLines, {fileNo, line});
        for (auto last = FirstAbove(model.CallSiteLines, {fileNo, line}); last != first;)
            entries.append(*--last);
    }
    const auto first = FirstAtOrAbove(model.LineEntries, {fileNo, line});
    for (auto last = FirstAbove(model.LineEntries, {fileNo, line}); last != first;) {
        --last;
        entries.append(ELF_LINE_MAP_ENTRY{CSrcLoc(last->FileNo, last->Line, last->Column),
                                          model.LineAddrs[last->AddrIndex]});
    }
    return entries;
}

bool ElfLineMap_FindLine(I32 fileNo, I64 from, I64 to, bool highestFirst, I32 *line)
{
    from = std::max<I64>(from, INT32_MIN);
    to = std::min<I64>(to, INT32_MAX);
    if (from > to)
        return false;
    const ELF_MODEL &model = ElfModel();
    bool found = false;
    I32 best = 0;
    auto consider = [&](I32 candidate) {
        if (!found || (highestFirst ? candidate > best : candidate < best))
            best = candidate;
        found = true;
    };
    FindLineIn(model.LineEntries, fileNo, I32(from), I32(to), highestFirst, consider);
    if (CallSiteLinesPending(model)) {
        for (const ELF_MODEL::CALL_SITE &site : model.CallSites)
            if (site.Loc.FileNo == fileNo && site.Loc.Line >= from && site.Loc.Line <= to)
                consider(site.Loc.Line);
    } else {
        FindLineIn(model.CallSiteLines, fileNo, I32(from), I32(to), highestFirst, consider);
    }
    if (found && line)
        *line = best;
    return found;
}

std::vector<I32> ElfLineMap_LinesOfFile(I32 fileNo, I32 from, I32 to)
{
    const ELF_MODEL &model = ElfModel();
    std::vector<I32> lines;
    if (from > to)
        return lines;
    AppendLinesIn(model.LineEntries, fileNo, from, to, lines);
    if (CallSiteLinesPending(model)) {
        for (const ELF_MODEL::CALL_SITE &site : model.CallSites)
            if (site.Loc.FileNo == fileNo && site.Loc.Line >= from && site.Loc.Line <= to)
                lines.push_back(site.Loc.Line);
    } else {
        AppendLinesIn(model.CallSiteLines, fileNo, from, to, lines);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

bool ElfLineMap_FileAddrBounds(I32 fileNo, U64 *lowest, U64 *highest)
{
    const std::vector<ELF_MODEL::FILE_ADDR_BOUNDS> &bounds = ElfModel().FileAddrBounds;
    auto it =
        std::lower_bound(bounds.begin(), bounds.end(), fileNo,
                         [](const ELF_MODEL::FILE_ADDR_BOUNDS &b, I32 value) { return b.FileNo < value; });
    const bool found = it != bounds.end() && it->FileNo == fileNo;
    if (lowest)
        *lowest = found ? it->Lowest : 0;
    if (highest)
        *highest = found ? it->Highest : 0;
    return found;
}
