// The builders of the line tables: rows in table order to sequences, and entries in
// table order to the address map and the line map.

#include "program/model/LineMapBuilders.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

MODEL_LINE_MAP::ROW_LOC RowLocOf(const CSrcLoc &loc)
{
    return {loc.FileNo, loc.Line, loc.Column};
}

// Sorts one file's line entries, which come in ascending address order, by line and
// then address. A counting sort by line keeps the address order among equal lines, so
// it gives that order in one pass over the entries and one over the lines; a file
// whose lines spread far wider than its entries (or whose line numbers are damaged)
// takes a comparison sort instead. The buffers serve every file of one build.
class CLineEntrySorter
{
public:
    void Sort(MODEL_LINE_MAP::LINE_ENTRY *first, MODEL_LINE_MAP::LINE_ENTRY *end)
    {
        const size_t count = size_t(end - first);
        if (count < 2)
            return;
        I64 lowest = first->Line, highest = first->Line;
        for (const MODEL_LINE_MAP::LINE_ENTRY *entry = first; entry != end; ++entry) {
            lowest = std::min<I64>(lowest, entry->Line);
            highest = std::max<I64>(highest, entry->Line);
        }
        const U64 lineSpan = U64(highest - lowest) + 1;
        if (lineSpan > COUNTING_SPAN_PER_ENTRY * count + COUNTING_SPAN_EXTRA) {
            std::sort(first, end,
                      [](const MODEL_LINE_MAP::LINE_ENTRY &a, const MODEL_LINE_MAP::LINE_ENTRY &b) {
                          return a.Line != b.Line ? a.Line < b.Line : a.AddrIndex < b.AddrIndex;
                      });
            return;
        }
        // Per line, the count of its entries, then the place of its first.
        m_places.assign(lineSpan, 0);
        for (const MODEL_LINE_MAP::LINE_ENTRY *entry = first; entry != end; ++entry)
            ++m_places[size_t(entry->Line - lowest)];
        U32 place = 0;
        for (U32 &slot : m_places)
            place += std::exchange(slot, place);
        m_sorted.resize(count);
        for (const MODEL_LINE_MAP::LINE_ENTRY *entry = first; entry != end; ++entry)
            m_sorted[m_places[size_t(entry->Line - lowest)]++] = *entry;
        std::copy(m_sorted.begin(), m_sorted.end(), first);
    }

private:
    // A counting sort pays for every line in the span: worth it while the span stays
    // within a few lines per entry.
    static constexpr U64 COUNTING_SPAN_PER_ENTRY = 4;
    static constexpr U64 COUNTING_SPAN_EXTRA = 256;
    std::vector<U32> m_places;
    std::vector<MODEL_LINE_MAP::LINE_ENTRY> m_sorted;
};

// The line map from the address map when the entries came in ascending address
// order: table order within one file and line is then address order (an address
// holds a file and line once). The entries are dealt out by file first (files are
// few, and their entries come in long runs), then each file's are sorted by line
// and address: much less work than one sort of them all.
void BuildLineEntriesInAddressOrder(MODEL_LINE_MAP &lineMap)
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
            // try_emplace makes a node only for a file not met before; emplace would make
            // (and drop) one at every change of file.
            auto [it, added] = bucketOfFile.try_emplace(fileNo, U32(buckets.size()));
            if (added)
                buckets.push_back({fileNo, 0});
            lastFileNo = fileNo;
            lastBucket = it->second;
        }
        return buckets[lastBucket];
    };
    for (const MODEL_LINE_MAP::ROW_LOC &loc : lineMap.AddrLocs)
        ++bucketOf(loc.FileNo).Next;

    // Files in ascending number; each bucket's count becomes its first place.
    LargeVector<U32> byFileNo(buckets.size());
    for (U32 i = 0; i < byFileNo.size(); ++i)
        byFileNo[i] = i;
    std::sort(byFileNo.begin(), byFileNo.end(),
              [&buckets](U32 a, U32 b) { return buckets[a].FileNo < buckets[b].FileNo; });
    lineMap.LineFiles.clear();
    lineMap.LineFiles.reserve(buckets.size());
    U32 place = 0;
    for (U32 index : byFileNo) {
        lineMap.LineFiles.push_back({buckets[index].FileNo, place, 0, 0});
        place += std::exchange(buckets[index].Next, place);
    }

    LargeVector<MODEL_LINE_MAP::LINE_ENTRY> &entries = lineMap.LineEntries;
    entries.resize(lineMap.AddrLocs.size());
    for (U32 i = 0; i < lineMap.LineAddrs.size(); ++i) {
        for (U32 k = lineMap.AddrLocStarts[i]; k < lineMap.AddrLocStarts[i + 1]; ++k) {
            const MODEL_LINE_MAP::ROW_LOC &loc = lineMap.AddrLocs[k];
            entries[bucketOf(loc.FileNo).Next++] = {loc.Line, i};
        }
    }
    CLineEntrySorter sorter;
    for (size_t f = 0; f < lineMap.LineFiles.size(); ++f)
        sorter.Sort(entries.data() + lineMap.LineFiles[f].FirstEntry,
                    entries.data() + ElfLineMap_LineFileEnd(lineMap, f));
}

// Fills the address map and the line map from entries in any address order
// (reordered on the way).
void BuildLineMaps(MODEL_LINE_MAP &lineMap, LargeVector<NUMBERED_ENTRY> &entries)
{
    // Table order within an address, sorted in place (a stable sort would take a
    // buffer as large as the entries).
    std::sort(entries.begin(), entries.end(), [](const NUMBERED_ENTRY &a, const NUMBERED_ENTRY &b) {
        return a.Address != b.Address ? a.Address < b.Address : a.Order < b.Order;
    });

    // Per address, the first entry of each file and line stays.
    lineMap.LineAddrs.clear();
    lineMap.LineAddrs.reserve(entries.size());
    lineMap.AddrLocStarts.clear();
    lineMap.AddrLocStarts.reserve(entries.size() + 1);
    lineMap.AddrLocs.clear();
    lineMap.AddrLocs.reserve(entries.size());
    size_t kept = 0;
    for (size_t i = 0; i < entries.size();) {
        const U64 address = entries[i].Address;
        const size_t first = kept;
        lineMap.LineAddrs.push_back(address);
        lineMap.AddrLocStarts.push_back(U32(lineMap.AddrLocs.size()));
        for (; i < entries.size() && entries[i].Address == address; ++i) {
            const MODEL_LINE_MAP::ROW_LOC &loc = entries[i].Loc;
            bool repeated = false;
            for (size_t k = first; k < kept && !repeated; ++k)
                repeated = entries[k].Loc.FileNo == loc.FileNo && entries[k].Loc.Line == loc.Line;
            if (repeated)
                continue;
            entries[kept++] = entries[i];
            lineMap.AddrLocs.push_back(loc);
        }
    }
    lineMap.AddrLocStarts.push_back(U32(lineMap.AddrLocs.size()));
    entries.resize(kept);

    std::sort(entries.begin(), entries.end(), [](const NUMBERED_ENTRY &a, const NUMBERED_ENTRY &b) {
        if (a.Loc.FileNo != b.Loc.FileNo)
            return a.Loc.FileNo < b.Loc.FileNo;
        return a.Loc.Line != b.Loc.Line ? a.Loc.Line < b.Loc.Line : a.Order < b.Order;
    });
    lineMap.LineEntries.clear();
    lineMap.LineEntries.reserve(entries.size());
    lineMap.LineFiles.clear();
    const LargeVector<U64> &addresses = lineMap.LineAddrs;
    for (const NUMBERED_ENTRY &entry : entries) {
        if (lineMap.LineFiles.empty() || lineMap.LineFiles.back().FileNo != entry.Loc.FileNo)
            lineMap.LineFiles.push_back({entry.Loc.FileNo, U32(lineMap.LineEntries.size()), 0, 0});
        const U32 addrIndex =
            U32(std::lower_bound(addresses.begin(), addresses.end(), entry.Address) - addresses.begin());
        lineMap.LineEntries.push_back({entry.Loc.Line, addrIndex});
    }
}

// Each file's lowest and highest row address, from the address map.
void FindFileAddrBounds(MODEL_LINE_MAP &lineMap)
{
    std::vector<MODEL_LINE_MAP::LINE_FILE> &files = lineMap.LineFiles;
    std::vector<bool> seen(files.size(), false);
    MODEL_LINE_MAP::LINE_FILE *file = nullptr;
    for (size_t i = 0; i < lineMap.LineAddrs.size(); ++i) {
        const U64 address = lineMap.LineAddrs[i];
        for (U32 k = lineMap.AddrLocStarts[i]; k < lineMap.AddrLocStarts[i + 1]; ++k) {
            const I32 fileNo = lineMap.AddrLocs[k].FileNo;
            // Files come in long runs: the file is looked up once per run.
            if (!file || file->FileNo != fileNo) {
                // Every file of the address map has its entry.
                file = &files[size_t(ElfLineMap_LineFileOf(lineMap, fileNo) - files.data())];
                // Ascending addresses: the first one seen is the lowest, the last the highest.
                if (!seen[size_t(file - files.data())]) {
                    seen[size_t(file - files.data())] = true;
                    file->Lowest = address;
                }
            }
            file->Highest = address;
        }
    }
}

} // namespace

CSequenceBuilder::CSequenceBuilder(MODEL_LINE_MAP &lineMap, size_t rowCount)
    : m_lineMap(lineMap), m_offsets(lineMap.SequenceRowOffsets), m_locs(lineMap.SequenceRowLocs)
{
    m_offsets.clear();
    m_locs.clear();
    m_lineMap.SequenceFiles.clear();
    m_lineMap.SequenceRowEscapes.clear();
    m_lineMap.Sequences.clear();
    m_lineMap.SequenceEndMax.clear();
    // An upper bound: the pages past what is written are never touched, but a huge
    // page that is written at all stays resident, so the bound is kept tight.
    m_offsets.reserve(rowCount);
    m_locs.reserve(rowCount);
}

U64 CSequenceBuilder::LastAddr() const
{
    return m_pieces.back().Start + m_offsets.back();
}

void CSequenceBuilder::AddRow(U64 unit, U64 address, const CSrcLoc &loc, bool statement)
{
    if (!m_pieces.empty() && (unit != m_unit || address < LastAddr()))
        Close(LastAddr() + 1);
    const bool open = !m_pieces.empty();
    const bool repeats = open && loc.FileNo == m_previous.FileNo && loc.Line == m_previous.Line;
    const bool starts = statement && !repeats;
    m_previous = RowLocOf(loc);
    if (!open) {
        m_unit = unit;
        m_pieces.push_back({address, address, U32(m_offsets.size()), 0, m_order++});
    } else if (LastAddr() == address) {
        // A row that starts a statement stays ahead of the rows that follow it at its
        // address: the code there begins that statement (a breakpoint on it stops there).
        if (starts || !(m_locs.back().Packed & MODEL_LINE_MAP::STARTS_STATEMENT_BIT))
            StoreRow(m_locs.size() - 1, loc, starts);
        return;
    } else if (address - m_pieces.back().Start > MODEL_LINE_MAP::SEQUENCE_ROW_OFFSET_MAX) {
        m_pieces.push_back({address, address, U32(m_offsets.size()), 0, m_pieces.back().Order});
    }
    m_offsets.push_back(U32(address - m_pieces.back().Start));
    StoreRow(m_locs.size(), loc, starts);
}

U32 CSequenceBuilder::FileIndexOf(I32 fileNo)
{
    // Rows of one file come in long runs: the file is looked up once per run.
    if (m_lastFileIndex != NO_FILE_INDEX && m_lastFileNo == fileNo)
        return m_lastFileIndex;
    std::vector<I32> &files = m_lineMap.SequenceFiles;
    auto [found, added] = m_fileIndexes.try_emplace(fileNo, MODEL_LINE_MAP::FILE_INDEX_ESCAPE);
    if (added && files.size() < MODEL_LINE_MAP::FILE_INDEX_ESCAPE) {
        found->second = U32(files.size());
        files.push_back(fileNo);
    }
    m_lastFileNo = fileNo;
    m_lastFileIndex = found->second;
    return m_lastFileIndex;
}

void CSequenceBuilder::StoreRow(size_t row, const CSrcLoc &loc, bool starts)
{
    const U32 fileIndex = FileIndexOf(loc.FileNo);
    const bool escaped =
        fileIndex == MODEL_LINE_MAP::FILE_INDEX_ESCAPE || U32(loc.Column) >= MODEL_LINE_MAP::COLUMN_LIMIT;
    const U32 packed = (escaped ? MODEL_LINE_MAP::FILE_INDEX_ESCAPE
                                : fileIndex | (U32(loc.Column) << MODEL_LINE_MAP::FILE_INDEX_BITS)) |
                       (starts ? MODEL_LINE_MAP::STARTS_STATEMENT_BIT : 0);
    // Only the last row is ever stored again or dropped, so its escape, if any, is
    // the last one.
    std::vector<MODEL_LINE_MAP::SEQUENCE_ROW_ESCAPE> &escapes = m_lineMap.SequenceRowEscapes;
    const bool hadEscape = !escapes.empty() && escapes.back().Row == row;
    if (escaped) {
        const MODEL_LINE_MAP::SEQUENCE_ROW_ESCAPE escape = {U32(row), loc.FileNo, loc.Column};
        if (hadEscape)
            escapes.back() = escape;
        else
            escapes.push_back(escape);
    } else if (hadEscape) {
        escapes.pop_back();
    }
    if (row == m_locs.size())
        m_locs.push_back({loc.Line, packed});
    else
        m_locs[row] = {loc.Line, packed};
}

void CSequenceBuilder::DropLastRow()
{
    std::vector<MODEL_LINE_MAP::SEQUENCE_ROW_ESCAPE> &escapes = m_lineMap.SequenceRowEscapes;
    if (!escapes.empty() && escapes.back().Row == m_locs.size() - 1)
        escapes.pop_back();
    m_offsets.pop_back();
    m_locs.pop_back();
}

void CSequenceBuilder::EndSequence(U64 address)
{
    if (m_pieces.empty())
        return;
    // A row at the end address itself covers no code.
    while (m_offsets.size() > m_pieces.front().FirstRow && LastAddr() >= address) {
        DropLastRow();
        if (m_pieces.size() > 1 && m_offsets.size() == m_pieces.back().FirstRow)
            m_pieces.pop_back();
    }
    if (m_offsets.size() == m_pieces.front().FirstRow) {
        m_pieces.clear(); // no code at all
        return;
    }
    U64 last = LastAddr();
    Close(address > last ? address : last + 1);
}

void CSequenceBuilder::Finish()
{
    if (!m_pieces.empty())
        Close(LastAddr() + 1);
    LargeVector<MODEL_LINE_MAP::LINE_SEQUENCE> &sequences = m_lineMap.Sequences;
    std::sort(sequences.begin(), sequences.end(),
              [](const MODEL_LINE_MAP::LINE_SEQUENCE &a, const MODEL_LINE_MAP::LINE_SEQUENCE &b) {
                  return a.Start != b.Start ? a.Start < b.Start : a.Order < b.Order;
              });
    U64 endMax = 0;
    m_lineMap.SequenceEndMax.reserve(sequences.size());
    for (const MODEL_LINE_MAP::LINE_SEQUENCE &sequence : sequences) {
        endMax = std::max(endMax, sequence.End);
        m_lineMap.SequenceEndMax.push_back(endMax);
    }
}

void CSequenceBuilder::Close(U64 end)
{
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        MODEL_LINE_MAP::LINE_SEQUENCE piece = m_pieces[i];
        if (i + 1 < m_pieces.size()) {
            piece.End = m_pieces[i + 1].Start;
            piece.RowCount = m_pieces[i + 1].FirstRow - piece.FirstRow;
        } else {
            piece.End = end < piece.Start ? ~0ull : end; // a last row at all ones wraps
            piece.RowCount = U32(m_offsets.size()) - piece.FirstRow;
        }
        m_lineMap.Sequences.push_back(piece);
    }
    m_pieces.clear();
}

CLineMapBuilder::CLineMapBuilder(MODEL_LINE_MAP &lineMap, size_t expected)
    : m_lineMap(lineMap), m_expected(expected)
{
    m_lineMap.CallSites.clear();
    m_lineMap.CallSiteHeads.clear();
    m_lineMap.CallSiteLines.clear();
    m_lineMap.LineEntries.clear();
    m_lineMap.LineFiles.clear();
    m_lineMap.LineAddrs.clear();
    m_lineMap.AddrLocStarts.clear();
    m_lineMap.AddrLocs.clear();
    // Upper bounds: the pages past what is written are never touched.
    m_lineMap.LineAddrs.reserve(expected);
    m_lineMap.AddrLocStarts.reserve(expected + 1);
    m_lineMap.AddrLocs.reserve(expected);
}

void CLineMapBuilder::Add(U64 address, const CSrcLoc &loc)
{
    LargeVector<U64> &addresses = m_lineMap.LineAddrs;
    if (!m_collecting && !addresses.empty() && address < addresses.back())
        CollectAll();
    if (m_collecting) {
        m_entries.push_back({address, RowLocOf(loc), U32(m_entries.size())});
        return;
    }
    if (addresses.empty() || addresses.back() != address) {
        addresses.push_back(address);
        m_lineMap.AddrLocStarts.push_back(U32(m_lineMap.AddrLocs.size()));
    } else {
        // Per address, the first entry of each file and line stays.
        for (size_t k = m_lineMap.AddrLocStarts.back(); k < m_lineMap.AddrLocs.size(); ++k)
            if (m_lineMap.AddrLocs[k].FileNo == loc.FileNo && m_lineMap.AddrLocs[k].Line == loc.Line)
                return;
    }
    m_lineMap.AddrLocs.push_back(RowLocOf(loc));
}

void CLineMapBuilder::Finish()
{
    if (m_collecting) {
        BuildLineMaps(m_lineMap, m_entries);
        m_entries = {};
    } else {
        m_lineMap.AddrLocStarts.push_back(U32(m_lineMap.AddrLocs.size()));
        BuildLineEntriesInAddressOrder(m_lineMap);
    }
    FindFileAddrBounds(m_lineMap);
}

// Moves what the address map holds so far into the collected entries: it came in
// table order, and the entries it dropped would be dropped again.
void CLineMapBuilder::CollectAll()
{
    m_entries.reserve(std::max(m_expected, m_lineMap.AddrLocs.size() + 1));
    const LargeVector<U32> &starts = m_lineMap.AddrLocStarts;
    for (size_t i = 0; i < m_lineMap.LineAddrs.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : m_lineMap.AddrLocs.size();
        for (size_t k = starts[i]; k < end; ++k)
            m_entries.push_back({m_lineMap.LineAddrs[i], m_lineMap.AddrLocs[k], U32(m_entries.size())});
    }
    m_lineMap.LineAddrs.clear();
    m_lineMap.AddrLocStarts.clear();
    m_lineMap.AddrLocs.clear();
    m_collecting = true;
}
