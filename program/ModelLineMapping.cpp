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

namespace {

// A line-table entry with its place in the table, which orders entries of one key.
struct NUMBERED_ENTRY
{
    U64 Address;
    CSrcLoc Loc;
    U32 Order;
};

// Fills the maps from the entries (reordered on the way); see ElfLineMap_Build.
void BuildLineMaps(ELF_MODEL &model, std::vector<NUMBERED_ENTRY> &entries);

bool SrcLocLess(const CSrcLoc &a, const CSrcLoc &b)
{
    if (a.Line != b.Line)
        return a.Line < b.Line;
    if (a.Column != b.Column)
        return a.Column < b.Column;
    return a.FileNo < b.FileNo;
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
    explicit CSequenceBuilder(ELF_MODEL &model) : m_model(model)
    {
        m_model.SequenceRows.clear();
        m_model.Sequences.clear();
        m_model.SequenceEndMax.clear();
    }

    void AddRow(U64 unit, U64 address, const CSrcLoc &loc)
    {
        std::vector<ELF_MODEL::ROW_START> &rows = m_model.SequenceRows;
        if (m_open && (unit != m_unit || address < rows.back().Address))
            Close(rows.back().Address + 1);
        if (!m_open) {
            m_open = true;
            m_unit = unit;
            m_current = {address, address, U32(rows.size()), 0, m_order++};
        } else if (rows.back().Address == address) {
            rows.back().Loc = loc;
            return;
        }
        rows.push_back({address, loc});
    }

    void EndSequence(U64 address)
    {
        if (!m_open)
            return;
        // A row at the end address itself covers no code.
        std::vector<ELF_MODEL::ROW_START> &rows = m_model.SequenceRows;
        while (rows.size() > m_current.FirstRow && rows.back().Address >= address)
            rows.pop_back();
        if (rows.size() == m_current.FirstRow) {
            m_open = false; // no code at all
            return;
        }
        U64 last = rows.back().Address;
        Close(address > last ? address : last + 1);
    }

    void Finish()
    {
        if (m_open)
            Close(m_model.SequenceRows.back().Address + 1);
        std::vector<ELF_MODEL::LINE_SEQUENCE> &sequences = m_model.Sequences;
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
        m_current.RowCount = U32(m_model.SequenceRows.size()) - m_current.FirstRow;
        m_model.Sequences.push_back(m_current);
        m_open = false;
    }

    ELF_MODEL &m_model;
    ELF_MODEL::LINE_SEQUENCE m_current = {};
    bool m_open = false;
    U64 m_unit = 0;
    U32 m_order = 0;
};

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

    CSequenceBuilder sequences(model);
    model.SequenceRows.reserve(count);
    std::vector<NUMBERED_ENTRY> entries;
    entries.reserve(count);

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
            entries.push_back({address, loc, U32(entries.size())});
    }
    sequences.Finish();
    BuildLineMaps(model, entries);
}

CSrcLoc ELF_GetLineRowLocAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    const std::vector<ELF_MODEL::LINE_SEQUENCE> &sequences = model.Sequences;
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
    auto first = model.SequenceRows.begin() + found->FirstRow;
    auto row =
        std::upper_bound(first, first + found->RowCount, address,
                         [](U64 value, const ELF_MODEL::ROW_START &start) { return value < start.Address; });
    return row == first ? CSrcLoc() : (row - 1)->Loc;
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
    if (ElfLineMap_AddrEntryCount() == 0 || address == ~0ull)
        return false;
    QList<CSrcLoc> locs = ElfLineMap_LocsAtAddr(address);
    if (locs.isEmpty())
        locs = ELF_GetSrcLocsNearAddr(address);
    const CSrcLoc inEffect = ELF_GetLineRowLocAtAddr(address);
    if (inEffect.IsValid()) {
        *first = inEffect;
        return true;
    }
    if (locs.isEmpty())
        return false;
    // A stable sort puts the first of the smallest in front.
    *first = *std::min_element(locs.cbegin(), locs.cend(), SrcLocLess);
    return true;
}

QList<CSrcLoc> ELF_GetSrcLocsNearAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ElfLineMap_HasAddr(address))
        return ELF_GetSrcLocsAtAddr(address);
    if (address == ~0ull)
        return {};
    ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, false);
    if (!function)
        return {};
    U64 previous = ELF_GetPrevLineAddr(address);
    if (previous == ~0ull || address - previous > ELF_NEAR_LINE_DISTANCE ||
        ELF_GetFuncAtAddr(previous, false) != function)
        return {};
    return ELF_GetSrcLocsAtAddr(previous);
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

const U32 NO_CALL_SITE = ~0u;

// Orders the line map by file and line.
bool LineEntryLess(const ELF_LINE_MAP_ENTRY &a, const ELF_LINE_MAP_ENTRY &b)
{
    return a.Loc.FileNo != b.Loc.FileNo ? a.Loc.FileNo < b.Loc.FileNo : a.Loc.Line < b.Loc.Line;
}

ELF_LINE_MAP_ENTRY LineKey(I32 fileNo, I32 line)
{
    return ELF_LINE_MAP_ENTRY{CSrcLoc(fileNo, line), 0};
}

// The index of an address in LineAddrs, or -1.
I64 AddrIndexOf(const ELF_MODEL &model, U64 address)
{
    const std::vector<U64> &keys = model.LineAddrs;
    auto it = std::lower_bound(keys.begin(), keys.end(), address);
    return it != keys.end() && *it == address ? I64(it - keys.begin()) : -1;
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
    for (const ELF_LINE_MAP_ENTRY &entry : model.LineEntries) {
        if (model.FileAddrBounds.empty() || model.FileAddrBounds.back().FileNo != entry.Loc.FileNo) {
            model.FileAddrBounds.push_back({entry.Loc.FileNo, entry.Address, entry.Address});
            continue;
        }
        ELF_MODEL::FILE_ADDR_BOUNDS &bounds = model.FileAddrBounds.back();
        bounds.Lowest = std::min(bounds.Lowest, entry.Address);
        bounds.Highest = std::max(bounds.Highest, entry.Address);
    }
}

// The lowest (or highest) line of a file in [from, to] in one sorted line vector.
void FindLineIn(const std::vector<ELF_LINE_MAP_ENTRY> &entries, I32 fileNo, I32 from, I32 to,
                bool highestFirst, const std::function<void(I32)> &consider)
{
    if (highestFirst) {
        auto after = std::upper_bound(entries.begin(), entries.end(), LineKey(fileNo, to), LineEntryLess);
        if (after != entries.begin() && (after - 1)->Loc.FileNo == fileNo && (after - 1)->Loc.Line >= from)
            consider((after - 1)->Loc.Line);
    } else {
        auto at = std::lower_bound(entries.begin(), entries.end(), LineKey(fileNo, from), LineEntryLess);
        if (at != entries.end() && at->Loc.FileNo == fileNo && at->Loc.Line <= to)
            consider(at->Loc.Line);
    }
}

void AppendLinesIn(const std::vector<ELF_LINE_MAP_ENTRY> &entries, I32 fileNo, I32 from, I32 to,
                   std::vector<I32> &lines)
{
    auto at = std::lower_bound(entries.begin(), entries.end(), LineKey(fileNo, from), LineEntryLess);
    for (; at != entries.end() && at->Loc.FileNo == fileNo && at->Loc.Line <= to; ++at)
        lines.push_back(at->Loc.Line);
}

} // namespace

void ElfLineMap_Build(const std::vector<ELF_LINE_MAP_ENTRY> &rows)
{
    std::vector<NUMBERED_ENTRY> entries;
    entries.reserve(rows.size());
    for (const ELF_LINE_MAP_ENTRY &row : rows)
        entries.push_back({row.Address, row.Loc, U32(entries.size())});
    BuildLineMaps(ElfModel(), entries);
}

namespace {

void BuildLineMaps(ELF_MODEL &model, std::vector<NUMBERED_ENTRY> &entries)
{
    model.CallSites.clear();
    model.CallSiteHeads.clear();
    model.CallSiteLines.clear();

    // Rows mostly come in address order already; a stable sort keeps table order per address.
    auto byAddress = [](const NUMBERED_ENTRY &a, const NUMBERED_ENTRY &b) { return a.Address < b.Address; };
    if (!std::is_sorted(entries.begin(), entries.end(), byAddress))
        std::stable_sort(entries.begin(), entries.end(), byAddress);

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
            const CSrcLoc &loc = entries[i].Loc;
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
    for (const NUMBERED_ENTRY &entry : entries)
        model.LineEntries.push_back(ELF_LINE_MAP_ENTRY{entry.Loc, entry.Address});
    FindFileAddrBounds(model);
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
        locs.append(model.AddrLocs[at]);
    return locs;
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
        auto [first, last] = std::equal_range(model.CallSiteLines.begin(), model.CallSiteLines.end(),
                                              LineKey(fileNo, line), LineEntryLess);
        while (last != first)
            entries.append(*--last);
    }
    auto [first, last] = std::equal_range(model.LineEntries.begin(), model.LineEntries.end(),
                                          LineKey(fileNo, line), LineEntryLess);
    while (last != first)
        entries.append(*--last);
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
