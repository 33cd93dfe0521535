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

namespace {

bool SrcLocLess(const CSrcLoc &a, const CSrcLoc &b)
{
    if (a.Line != b.Line)
        return a.Line < b.Line;
    if (a.Column != b.Column)
        return a.Column < b.Column;
    return a.FileNo < b.FileNo;
}

bool AddrMapHolds(const ELF_MODEL &model, U64 address, I32 fileNo, I32 line)
{
    for (auto it = model.AddrMap.constFind(address); it != model.AddrMap.constEnd() && it.key() == address;
         ++it)
        if (it->FileNo == fileNo && it->Line == line)
            return true;
    return false;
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
    model.LineAddrs.clear();
    model.LineAddrs.reserve(count);

    // Only statement rows count when the table marks any row as a statement.
    bool statementsOnly = false;
    for (U32 i = 0; i < count && !statementsOnly; ++i) {
        const ELF_SRC_LINE_ROW *row = ELFAPI_GetSrcLineRow(file, i);
        statementsOnly = row && (row->Flags & ELF_LINE_STATEMENT);
    }

    CSequenceBuilder sequences(model);
    model.SequenceRows.reserve(count);
    // Sized once for every row rather than rehashed as they come.
    model.AddrMap.reserve(count);
    model.LineMap.reserve(count);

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

        sequences.AddRow(row->UnitOffset, address, CSrcLoc(fileNo, line, row->Column));

        if (AddrMapHolds(model, address, fileNo, line))
            continue;
        if (statementsOnly && !(row->Flags & ELF_LINE_STATEMENT))
            continue;

        model.LineAddrs.push_back(address);
        CSrcLoc loc(fileNo, line, row->Column);
        model.AddrMap.insert(address, loc);
        model.LineMap.insert(ELF_LINE_KEY{fileNo, line}, ELF_LINE_MAP_ENTRY{loc, address});

        U32 key = U32(fileNo);
        auto lowest = model.FileLowestAddr.find(key);
        if (lowest == model.FileLowestAddr.end())
            model.FileLowestAddr.insert(key, address);
        else if (address < *lowest)
            *lowest = address;
        auto highest = model.FileHighestAddr.find(key);
        if (highest == model.FileHighestAddr.end())
            model.FileHighestAddr.insert(key, address);
        else if (address > *highest)
            *highest = address;
    }
    // Appended as met; sorted and made unique once here rather than searched per row.
    std::sort(model.LineAddrs.begin(), model.LineAddrs.end());
    model.LineAddrs.erase(std::unique(model.LineAddrs.begin(), model.LineAddrs.end()), model.LineAddrs.end());
    sequences.Finish();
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
    const ELF_MODEL &model = ElfModel();
    if (model.AddrMap.isEmpty() || address == ~0ull)
        return {};
    QList<CSrcLoc> locs = model.AddrMap.values(address);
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

QList<CSrcLoc> ELF_GetSrcLocsNearAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    if (model.AddrMap.contains(address))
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
    return ElfModel().LineMap.contains(ELF_LINE_KEY{loc.FileNo, loc.Line});
}
