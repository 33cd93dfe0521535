// The line-table mapping step and the lookup of the source locations at an address.

#include "program/model/ModelLineMapping.h"

#include "program/model/DiscardedCode.h"
#include "program/model/LineMapBuilders.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

CSrcLoc SrcLocOf(const MODEL_LINE_MAP::ROW_LOC &loc)
{
    return CSrcLoc(loc.FileNo, loc.Line, loc.Column);
}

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
    const LargeVector<U64> &keys = model.LineMap.LineAddrs;
    auto it = std::lower_bound(keys.begin(), keys.end(), address);
    return it != keys.end() && *it == address ? I64(it - keys.begin()) : -1;
}

// The sequence of the line table that holds an address: of those that do, the first
// in table order. Null when none does.
const MODEL_LINE_MAP::LINE_SEQUENCE *SequenceAt(const ELF_MODEL &model, U64 address)
{
    const LargeVector<MODEL_LINE_MAP::LINE_SEQUENCE> &sequences = model.LineMap.Sequences;
    auto after = std::upper_bound(
        sequences.begin(), sequences.end(), address,
        [](U64 value, const MODEL_LINE_MAP::LINE_SEQUENCE &sequence) { return value < sequence.Start; });
    // Walk back over the sequences that start at or below the address while any of
    // them still reaches it.
    const MODEL_LINE_MAP::LINE_SEQUENCE *found = nullptr;
    for (size_t i = size_t(after - sequences.begin());
         i-- > 0 && model.LineMap.SequenceEndMax[i] > address;) {
        const MODEL_LINE_MAP::LINE_SEQUENCE &sequence = sequences[i];
        if (sequence.End > address && (!found || sequence.Order < found->Order))
            found = &sequence;
    }
    return found;
}

// The line-table row in effect at an address: its index in SequenceRowLocs (-1 when
// none) and the address it takes effect at.
struct ROW_IN_EFFECT
{
    I64 Index = -1;
    U64 Address = 0;
};

ROW_IN_EFFECT RowInEffectAt(const ELF_MODEL &model, U64 address)
{
    const MODEL_LINE_MAP::LINE_SEQUENCE *found = SequenceAt(model, address);
    if (!found)
        return {};
    // The sequence holds the address, so it lies at or above Start; past the greatest
    // offset, every row lies at or below it.
    const U32 offset = U32(std::min(address - found->Start, MODEL_LINE_MAP::SEQUENCE_ROW_OFFSET_MAX));
    const LargeVector<U32> &offsets = model.LineMap.SequenceRowOffsets;
    auto first = offsets.begin() + found->FirstRow;
    auto next = std::upper_bound(first, first + found->RowCount, offset);
    if (next == first)
        return {};
    return {I64(next - offsets.begin()) - 1, found->Start + *(next - 1)};
}

// The location of the line-table row in effect at an address (see
// ELF_GetLineRowLocAtAddr).
CSrcLoc LineRowLocAt(const ELF_MODEL &model, U64 address)
{
    const ROW_IN_EFFECT row = RowInEffectAt(model, address);
    return row.Index < 0 ? CSrcLoc() : ElfLineMap_SequenceRowAt(model.LineMap, size_t(row.Index)).Loc;
}

// The index in LineAddrs of the line address whose entries an address shares: the
// greatest line address at or below it inside the sequence that holds it; -1 when
// there is none.
I64 GoverningLineIndex(const ELF_MODEL &model, U64 address)
{
    const MODEL_LINE_MAP::LINE_SEQUENCE *sequence = SequenceAt(model, address);
    if (!sequence)
        return -1;
    const LargeVector<U64> &keys = model.LineMap.LineAddrs;
    auto after = std::upper_bound(keys.begin(), keys.end(), address);
    if (after == keys.begin() || *(after - 1) < sequence->Start)
        return -1;
    return I64(after - keys.begin()) - 1;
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
    if (!model.LineMap.CallSiteHeads.empty())
        for (U32 at = model.LineMap.CallSiteHeads[index]; at != NO_CALL_SITE;
             at = model.LineMap.CallSites[at].Previous)
            consider(model.LineMap.CallSites[at].Loc);
    for (U32 at = model.LineMap.AddrLocStarts[index + 1]; at-- > model.LineMap.AddrLocStarts[index];)
        consider(SrcLocOf(model.LineMap.AddrLocs[at]));
    return smallest;
}

// The lowest address whose rows are mapped: rows below the first function belong to
// code that the linker dropped and left at address 0. Start-up code in an executable
// section ahead of the first function symbol (assembly entry points carry no
// function type) keeps its rows.
U64 LowestMappedAddr(const ELF_MODEL &model, const ELF_FILE *file, bool relocate)
{
    U64 lowest = model.SymbolLists.LowestFuncAddr;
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

// What one pass over the rows finds before the maps are built from them.
struct ROW_SCAN
{
    // Only statement rows count when the table marks any row as a statement.
    bool StatementsOnly = false;
    U32 StatementRows = 0; // an upper bound of the maps' entries when StatementsOnly
    // An upper bound of the rows the sequences keep: the rows of code whose address
    // differs from the one of the row of code before them in the same unit with no
    // end-of-sequence row between. Any other row of code either is skipped with that
    // row (discarded with its sequence, or below the mapped code) or falls on the
    // address of the row the builder keeps last, and replaces it.
    U32 KeptRowsBound = 0;
    // The rows of sequences that the linker discarded (--gc-sections leaves them at
    // address 0; the rule is DiscardedCode.h's).
    std::vector<bool> Discarded;
    // The file number of each path text the rows name: rows of one file share one
    // text, so the builders look it up once per run of rows and never clean a path.
    std::unordered_map<const char *, I32> FileNos;
};

ROW_SCAN ScanRows(const ELF_FILE *file, U32 count, bool relocate)
{
    ROW_SCAN scan;
    CSrcLineRows rows(file);
    struct RAW_SEQUENCE
    {
        U64 Start;
        U64 End;
        U32 FirstRow;
        U32 EndRow; // one past its end-of-sequence row
    };
    std::vector<RAW_SEQUENCE> sequences;
    bool open = false;
    CUnitPathValues<U8> numbered(0); // the path's file number is known
    bool codeBefore = false;         // a row of code since the last end-of-sequence row
    U64 codeUnit = 0;                // that row's unit and address
    U64 codeAddress = 0;
    for (U32 i = 0; i < count; ++i) {
        const ELF_SRC_LINE_ROW *row = i < rows.Count() ? rows.At(i) : nullptr;
        if (!row)
            continue;
        if (row->Flags & ELF_LINE_STATEMENT) {
            scan.StatementsOnly = true;
            ++scan.StatementRows;
        }
        U8 &known = numbered.Of(rows, *row);
        if (!known) {
            known = 1;
            const char *path = ElfLines_PathOf(rows.UnitOfLast(), row->Path);
            if (scan.FileNos.find(path) == scan.FileNos.end())
                scan.FileNos.emplace(path, I32(ELF_GetFileNo(path)));
        }
        const bool endsSequence = (row->Flags & ELF_LINE_END_SEQUENCE) != 0;
        if (row->Address == ~0ull) {
            codeBefore = codeBefore && !endsSequence;
            continue;
        }
        const U64 address = relocate ? ELFAPI_RelocateAddr(row->Address, 1, 1) : row->Address;
        if (!endsSequence) {
            const U64 unit = rows.UnitOfLast().UnitOffset;
            if (!codeBefore || unit != codeUnit || address != codeAddress)
                ++scan.KeptRowsBound;
            codeUnit = unit;
            codeAddress = address;
        }
        codeBefore = !endsSequence;
        if (!open) {
            sequences.push_back({address, address, i, i + 1});
            open = true;
        }
        RAW_SEQUENCE &sequence = sequences.back();
        sequence.End = std::max(sequence.End, address);
        sequence.EndRow = i + 1;
        open = !endsSequence;
    }
    std::vector<bool> &discarded = scan.Discarded;
    discarded.assign(count, false);
    MODEL_DISCARDED_CODE &code = ElfModel().DiscardedCode;
    ElfDiscarded_ReadExecSections(code, file, relocate);
    std::vector<ELF_LINE_SEQUENCE_SPAN> spans;
    spans.reserve(sequences.size());
    for (const RAW_SEQUENCE &sequence : sequences)
        spans.push_back({sequence.Start, sequence.End});
    const std::vector<bool> dropped = ElfDiscarded_MarkSequences(code, file, relocate, spans);
    for (size_t k = 0; k < sequences.size(); ++k)
        if (dropped[k])
            std::fill(discarded.begin() + sequences[k].FirstRow, discarded.begin() + sequences[k].EndRow,
                      true);
    return scan;
}

// How often a builder says how far it has read (rows go back in arena blocks of
// tens of thousands of rows).
constexpr U32 PASSED_ROWS_STEP = 8192;

// The rows behind the two builders: each says how far it has read, and the blocks
// that hold only rows below both go back to the system while the builders go on.
class CRowsBehindBuilders
{
public:
    enum BUILDER
    {
        SEQUENCES,
        MAPS,
        BUILDER_COUNT
    };
    CRowsBehindBuilders(ELF_FILE *file, U32 count, bool release)
        : m_file(release ? file : nullptr), m_step(std::max<U32>(count / RELEASE_POINTS, 1)), m_next(m_step)
    {}
    // `builder` reads no row below `row` any more.
    void Passed(BUILDER builder, U32 row)
    {
        if (!m_file)
            return;
        m_passed[builder].store(row, std::memory_order_release);
        const U32 both = std::min(m_passed[SEQUENCES].load(std::memory_order_acquire),
                                  m_passed[MAPS].load(std::memory_order_acquire));
        std::lock_guard<std::mutex> lock(m_mutex);
        if (both >= m_next) {
            ELFAPI_ReleaseSrcLineRowsBelow(m_file, both);
            m_next = both + m_step;
        }
    }

private:
    // Each release of memory while the threads run costs every running thread its
    // cached address translations: the rows go back at a few points, not block by block.
    static constexpr U32 RELEASE_POINTS = 3;
    ELF_FILE *m_file; // null: the rows stay
    std::atomic<U32> m_passed[BUILDER_COUNT] = {};
    std::mutex m_mutex; // serialises the release calls
    const U32 m_step;   // rows between release points
    U32 m_next;         // under m_mutex: the next release point
};

// Hands the rows that the line tables take to a builder, in table order:
// `row(address, loc, statement)` for a row of code, `end(address)` for an
// end-of-sequence row. Both builders walk the rows this way, each on its own thread.
// Says to `behind` how far it has read.
template <typename ROW, typename END>
void ForEachMappedRow(const ELF_FILE *file, U32 count, const ROW_SCAN &scan, U64 lowestMapped, bool relocate,
                      CRowsBehindBuilders &behind, CRowsBehindBuilders::BUILDER builder, ROW &&row, END &&end)
{
    constexpr I32 NO_FILE_NO = -2;
    CUnitPathValues<I32> fileNos(NO_FILE_NO); // NO_FILE_NO until looked up
    I32 previousFile = 0;
    I32 previousLine = 0;
    CSrcLineRows rows(file);
    for (U32 i = 0; i < count; ++i) {
        if (i % PASSED_ROWS_STEP == 0)
            behind.Passed(builder, i);
        const ELF_SRC_LINE_ROW *entry = i < rows.Count() ? rows.At(i) : nullptr;
        if (!entry || scan.Discarded[i])
            continue;
        U64 address = entry->Address;
        if (address != ~0ull && relocate)
            address = ELFAPI_RelocateAddr(address, 1, 1);
        // An end-of-sequence row marks the first address after the sequence's code:
        // that address belongs to whatever comes next, not to the sequence's last
        // line. The next sequence starts with fresh registers.
        if (entry->Flags & ELF_LINE_END_SEQUENCE) {
            end(address);
            previousFile = 0;
            previousLine = 0;
            continue;
        }
        if (address == ~0ull || address < lowestMapped)
            continue;

        const ELF_UNIT_ROWS &unit = rows.UnitOfLast();
        I32 &known = fileNos.Of(rows, *entry);
        if (known == NO_FILE_NO) {
            // The scan met every row's path: nothing here writes the path cache, which
            // another thread's walk would race on.
            auto found = scan.FileNos.find(ElfLines_PathOf(unit, entry->Path));
            known = found != scan.FileNos.end() ? found->second : -1;
        }
        I32 fileNo = known;
        I32 line = entry->Line;
        if (line == 0 && fileNo == previousFile)
            line = previousLine;
        previousFile = fileNo;
        previousLine = line;

        row(address, CSrcLoc(fileNo, line, entry->Column),
            !scan.StatementsOnly || (entry->Flags & ELF_LINE_STATEMENT), unit.UnitOffset);
    }
    behind.Passed(builder, count);
}

} // namespace

CSrcLineMappingBuild::CSrcLineMappingBuild(LINE_ROWS_AFTER_BUILD rows) : m_rows(rows)
{
    ELF_MODEL &model = ElfModel();
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    const U32 count = ELFAPI_GetFileSrcLineCount(file);
    const bool relocate = ELFAPI_HasRelocRanges();
    const U64 lowestMapped = LowestMappedAddr(model, file, relocate);
    // On this thread: the scan fills the path cache, which the caller's own work may use.
    auto scan = std::make_shared<const ROW_SCAN>(ScanRows(file, count, relocate));

    // The sequences and the two maps are built from the same rows into tables of
    // their own: the maps on one thread, the sequences on another. Meanwhile the rows,
    // the scan and the relocation ranges are only read, and nothing but these
    // threads touches the line tables until Finish has joined them.
    m_thread = std::thread([this, &model, file, count, relocate, lowestMapped, scan] {
        try {
            // The rows go back behind both builders; nothing else reads them meanwhile.
            CRowsBehindBuilders behind(ELF_ProgramFile, count, m_rows == LINE_ROWS_AFTER_BUILD::RELEASE);
            // Reserved for what can come: the sequences keep one row per address, the
            // maps take statement rows alone, and a table reserved far beyond what it
            // holds keeps partly used huge pages resident.
            CSequenceBuilder sequences(model.LineMap, scan->KeptRowsBound);
            CLineMapBuilder maps(model.LineMap, scan->StatementsOnly ? scan->StatementRows : count);
            std::exception_ptr sequenceFailure;
            std::thread sequenceThread([&] {
                try {
                    ForEachMappedRow(
                        file, count, *scan, lowestMapped, relocate, behind, CRowsBehindBuilders::SEQUENCES,
                        [&sequences](U64 address, const CSrcLoc &loc, bool statement, U64 unit) {
                            sequences.AddRow(unit, address, loc, statement);
                        },
                        [&sequences](U64 address) { sequences.EndSequence(address); });
                    sequences.Finish();
                } catch (...) {
                    sequenceFailure = std::current_exception();
                }
            });
            try {
                ForEachMappedRow(
                    file, count, *scan, lowestMapped, relocate, behind, CRowsBehindBuilders::MAPS,
                    [&maps](U64 address, const CSrcLoc &loc, bool statement, U64) {
                        if (statement)
                            maps.Add(address, loc);
                    },
                    [](U64) {});
                maps.Finish();
            } catch (...) {
                m_failure = std::current_exception();
            }
            sequenceThread.join();
            if (!m_failure)
                m_failure = sequenceFailure;
        } catch (...) {
            m_failure = std::current_exception();
        }
    });
}

CSrcLineMappingBuild::~CSrcLineMappingBuild()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_rows == LINE_ROWS_AFTER_BUILD::RELEASE)
        ELFAPI_ReleaseSrcLineRows(ELF_ProgramFile);
}

void CSrcLineMappingBuild::Finish()
{
    if (m_thread.joinable())
        m_thread.join();
    // Some of the rows may be gone already: none stays listed.
    if (m_rows == LINE_ROWS_AFTER_BUILD::RELEASE)
        ELFAPI_ReleaseSrcLineRows(ELF_ProgramFile);
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr))
        std::rethrow_exception(failure);
}

void ELF_InitSrcLineMapping()
{
    CSrcLineMappingBuild build;
    build.Finish();
}

CSrcLoc ELF_GetLineRowLocAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    return LineRowLocAt(ElfModel(), address);
}

QList<CSrcLoc> ELF_CollectSrcLocsAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    if (ElfLineMap_AddrEntryCount() == 0)
        return {};
    const CSrcLoc first = LineRowLocAt(model, address);
    if (!first.IsValid())
        return {};
    const I64 index = GoverningLineIndex(model, address);
    QList<CSrcLoc> locs;
    if (index >= 0)
        locs = ElfLineMap_LocsAtAddr(model.LineMap.LineAddrs[size_t(index)]);
    if (locs.size() >= 2)
        std::stable_sort(locs.begin(), locs.end(), SrcLocLess);
    // The line of the code at the address comes first, ahead of the other lines of its
    // line address and of inlined call sites.
    const qsizetype at = locs.indexOf(first);
    if (at > 0)
        locs.move(at, 0);
    else if (at < 0)
        locs.prepend(first);
    return locs;
}

bool ELF_FindFirstSrcLocAtAddr(U64 address, CSrcLoc *first)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ElfLineMap_AddrEntryCount() == 0)
        return false;
    const CSrcLoc loc = LineRowLocAt(ElfModel(), address);
    if (!loc.IsValid())
        return false;
    *first = loc;
    return true;
}

bool ELF_FindFrameSrcLocAtAddr(U64 address, CSrcLoc *loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ElfLineMap_AddrEntryCount() == 0)
        return false;
    const CSrcLoc inEffect = LineRowLocAt(ElfModel(), address);
    if (!inEffect.IsValid())
        return false;
    const CSrcLoc statement = ElfLineMap_LastRowLocAtAddr(address);
    *loc = statement.IsValid() ? statement : inEffect;
    return true;
}

bool ELF_FindStatementStartAt(U64 address, CSrcLoc *loc)
{
    const ELF_MODEL &model = ElfModel();
    const ROW_IN_EFFECT row = RowInEffectAt(model, address);
    if (row.Index < 0 || row.Address != address)
        return false;
    const SEQUENCE_ROW rowLoc = ElfLineMap_SequenceRowAt(model.LineMap, size_t(row.Index));
    if (!rowLoc.StartsStatement)
        return false;
    *loc = rowLoc.Loc;
    return loc->IsValid();
}

QList<CSrcLoc> ELF_GetSrcLocsNearAddr(U64 address)
{
    return ELF_CollectSrcLocsAtAddr(address);
}

bool ELF_HasSrcLocsNearAddr(U64 address)
{
    CSrcLoc first;
    return ELF_FindFirstSrcLocAtAddr(address, &first);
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

I32 LineOf(const MODEL_LINE_MAP::LINE_ENTRY &entry)
{
    return entry.Line;
}

I32 LineOf(const ELF_LINE_MAP_ENTRY &entry)
{
    return entry.Loc.Line;
}

// A file's entries of the rows' or of the call sites' line map, ascending by line.
std::span<const MODEL_LINE_MAP::LINE_ENTRY> RowEntriesOfFile(const MODEL_LINE_MAP &lineMap, I32 fileNo)
{
    const MODEL_LINE_MAP::LINE_FILE *file = ElfLineMap_LineFileOf(lineMap, fileNo);
    if (!file)
        return {};
    const U32 end = ElfLineMap_LineFileEnd(lineMap, size_t(file - lineMap.LineFiles.data()));
    return {lineMap.LineEntries.data() + file->FirstEntry, lineMap.LineEntries.data() + end};
}

std::span<const ELF_LINE_MAP_ENTRY> CallSiteEntriesOfFile(const MODEL_LINE_MAP &lineMap, I32 fileNo)
{
    const LargeVector<ELF_LINE_MAP_ENTRY> &entries = lineMap.CallSiteLines;
    auto first =
        std::partition_point(entries.begin(), entries.end(),
                             [fileNo](const ELF_LINE_MAP_ENTRY &entry) { return entry.Loc.FileNo < fileNo; });
    auto end = std::partition_point(first, entries.end(), [fileNo](const ELF_LINE_MAP_ENTRY &entry) {
        return entry.Loc.FileNo == fileNo;
    });
    return {entries.data() + (first - entries.begin()), entries.data() + (end - entries.begin())};
}

// The first entry of a file's entries at or above / above a line.
template <typename ENTRY> const ENTRY *FirstAtOrAbove(std::span<const ENTRY> entries, I32 line)
{
    return entries.data() +
           (std::partition_point(entries.begin(), entries.end(),
                                 [line](const ENTRY &entry) { return LineOf(entry) < line; }) -
            entries.begin());
}

template <typename ENTRY> const ENTRY *FirstAbove(std::span<const ENTRY> entries, I32 line)
{
    return entries.data() +
           (std::partition_point(entries.begin(), entries.end(),
                                 [line](const ENTRY &entry) { return LineOf(entry) <= line; }) -
            entries.begin());
}

// Whether call sites were added that CallSiteLines does not hold yet (the inline
// step is running): line lookups then walk CallSites itself.
bool CallSiteLinesPending(const ELF_MODEL &model)
{
    return model.LineMap.CallSiteLines.size() != model.LineMap.CallSites.size();
}

// The lowest (or highest) line in [from, to] of a file's entries of one line map.
template <typename ENTRY>
void FindLineIn(std::span<const ENTRY> entries, I32 from, I32 to, bool highestFirst,
                const std::function<void(I32)> &consider)
{
    if (highestFirst) {
        const ENTRY *after = FirstAbove(entries, to);
        if (after != entries.data() && LineOf(*(after - 1)) >= from)
            consider(LineOf(*(after - 1)));
    } else {
        const ENTRY *at = FirstAtOrAbove(entries, from);
        if (at != entries.data() + entries.size() && LineOf(*at) <= to)
            consider(LineOf(*at));
    }
}

template <typename ENTRY>
void AppendLinesIn(std::span<const ENTRY> entries, I32 from, I32 to, std::vector<I32> &lines)
{
    for (const ENTRY *at = FirstAtOrAbove(entries, from);
         at != entries.data() + entries.size() && LineOf(*at) <= to; ++at)
        lines.push_back(LineOf(*at));
}

// The column of a row of a file and line at a line address.
I32 RowColumnAt(const MODEL_LINE_MAP &lineMap, U32 addrIndex, I32 fileNo, I32 line)
{
    for (U32 k = lineMap.AddrLocStarts[addrIndex]; k < lineMap.AddrLocStarts[addrIndex + 1]; ++k)
        if (lineMap.AddrLocs[k].FileNo == fileNo && lineMap.AddrLocs[k].Line == line)
            return lineMap.AddrLocs[k].Column;
    return 0; // never: the line map holds only rows of the address map
}

} // namespace

void ElfLineMap_Build(const std::vector<ELF_LINE_MAP_ENTRY> &rows)
{
    CLineMapBuilder maps(ElfModel().LineMap, rows.size());
    for (const ELF_LINE_MAP_ENTRY &row : rows)
        maps.Add(row.Address, row.Loc);
    maps.Finish();
}

void ElfLineMap_AddCallSite(size_t lineAddrIndex, const CSrcLoc &callSite)
{
    ELF_MODEL &model = ElfModel();
    if (lineAddrIndex >= model.LineMap.LineAddrs.size())
        return;
    if (model.LineMap.CallSiteHeads.empty())
        model.LineMap.CallSiteHeads.assign(model.LineMap.LineAddrs.size(), NO_CALL_SITE);
    U32 &head = model.LineMap.CallSiteHeads[lineAddrIndex];
    model.LineMap.CallSites.push_back({callSite, U32(lineAddrIndex), head});
    head = U32(model.LineMap.CallSites.size() - 1);
}

void ElfLineMap_MergeCallSites()
{
    ELF_MODEL &model = ElfModel();
    if (!CallSiteLinesPending(model))
        return;
    // Only the line map needs sorting: the address map's chains are complete as added.
    model.LineMap.CallSiteLines.clear();
    model.LineMap.CallSiteLines.reserve(model.LineMap.CallSites.size());
    for (const MODEL_LINE_MAP::CALL_SITE &site : model.LineMap.CallSites)
        model.LineMap.CallSiteLines.push_back(
            ELF_LINE_MAP_ENTRY{site.Loc, model.LineMap.LineAddrs[site.AddrIndex]});
    std::stable_sort(model.LineMap.CallSiteLines.begin(), model.LineMap.CallSiteLines.end(), LineEntryLess);
}

size_t ElfLineMap_AddrEntryCount()
{
    const ELF_MODEL &model = ElfModel();
    return model.LineMap.AddrLocs.size() + model.LineMap.CallSites.size();
}

size_t ElfLineMap_LineEntryCount()
{
    const ELF_MODEL &model = ElfModel();
    return model.LineMap.LineEntries.size() + model.LineMap.CallSites.size();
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
    if (!model.LineMap.CallSiteHeads.empty())
        for (U32 at = model.LineMap.CallSiteHeads[index]; at != NO_CALL_SITE;
             at = model.LineMap.CallSites[at].Previous)
            locs.append(model.LineMap.CallSites[at].Loc);
    for (U32 at = model.LineMap.AddrLocStarts[index + 1]; at-- > model.LineMap.AddrLocStarts[index];)
        locs.append(SrcLocOf(model.LineMap.AddrLocs[at]));
    return locs;
}

CSrcLoc ElfLineMap_LastRowLocAtAddr(U64 address)
{
    const ELF_MODEL &model = ElfModel();
    const I64 index = AddrIndexOf(model, address);
    if (index < 0 || model.LineMap.AddrLocStarts[index + 1] == model.LineMap.AddrLocStarts[index])
        return {};
    return SrcLocOf(model.LineMap.AddrLocs[model.LineMap.AddrLocStarts[index + 1] - 1]);
}

I32 ElfLineMap_SrcFileAtLineAddr(size_t index)
{
    const ELF_MODEL &model = ElfModel();
    if (index >= model.LineMap.LineAddrs.size() || model.LineMap.LineAddrs[index] == ~0ull)
        return -1;
    const U64 address = model.LineMap.LineAddrs[index];
    CSrcLoc first = LineRowLocAt(model, address);
    if (!first.IsValid())
        first = SmallestLocAtIndex(model, index);
    // A file missing from the tables counts as lowest 0 and highest 0.
    U64 lowest = 0;
    U64 highest = 0;
    ElfLineMap_FileAddrBounds(first.FileNo, &lowest, &highest);
    return address < lowest || address > highest ? -1 : first.FileNo;
}

I32 ElfLineMap_FirstRowFileAtLineAddr(size_t index)
{
    const ELF_MODEL &model = ElfModel();
    if (index >= model.LineMap.LineAddrs.size() || model.LineMap.LineAddrs[index] == ~0ull ||
        model.LineMap.AddrLocStarts[index] == model.LineMap.AddrLocStarts[index + 1])
        return -1;
    const U64 address = model.LineMap.LineAddrs[index];
    const I32 fileNo = model.LineMap.AddrLocs[model.LineMap.AddrLocStarts[index]].FileNo;
    U64 lowest = 0;
    U64 highest = 0;
    ElfLineMap_FileAddrBounds(fileNo, &lowest, &highest);
    return address < lowest || address > highest ? -1 : fileNo;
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

namespace {

// Calls visit(address, locOf) for each entry of a file and line, in the order of
// ElfLineMap_LineEntries; locOf() gives the entry's location (a row's column is looked
// up only when asked).
template <typename VISIT> void VisitLineEntries(const ELF_MODEL &model, I32 fileNo, I32 line, VISIT &&visit)
{
    const MODEL_LINE_MAP &lineMap = model.LineMap;
    if (CallSiteLinesPending(model)) {
        for (auto at = lineMap.CallSites.rbegin(); at != lineMap.CallSites.rend(); ++at)
            if (at->Loc.FileNo == fileNo && at->Loc.Line == line)
                visit(lineMap.LineAddrs[at->AddrIndex], [&at] { return at->Loc; });
    } else {
        const std::span<const ELF_LINE_MAP_ENTRY> sites = CallSiteEntriesOfFile(lineMap, fileNo);
        const ELF_LINE_MAP_ENTRY *first = FirstAtOrAbove(sites, line);
        for (const ELF_LINE_MAP_ENTRY *last = FirstAbove(sites, line); last != first;) {
            --last;
            visit(last->Address, [last] { return last->Loc; });
        }
    }
    const std::span<const MODEL_LINE_MAP::LINE_ENTRY> rows = RowEntriesOfFile(lineMap, fileNo);
    const MODEL_LINE_MAP::LINE_ENTRY *first = FirstAtOrAbove(rows, line);
    for (const MODEL_LINE_MAP::LINE_ENTRY *last = FirstAbove(rows, line); last != first;) {
        --last;
        visit(lineMap.LineAddrs[last->AddrIndex], [&lineMap, last, fileNo, line] {
            return CSrcLoc(fileNo, line, RowColumnAt(lineMap, last->AddrIndex, fileNo, line));
        });
    }
}

} // namespace

QList<ELF_LINE_MAP_ENTRY> ElfLineMap_LineEntries(I32 fileNo, I32 line)
{
    QList<ELF_LINE_MAP_ENTRY> entries;
    VisitLineEntries(ElfModel(), fileNo, line, [&entries](U64 address, auto locOf) {
        entries.append(ELF_LINE_MAP_ENTRY{locOf(), address});
    });
    return entries;
}

QList<U64> ElfLineMap_LineAddrs(I32 fileNo, I32 line)
{
    QList<U64> addresses;
    VisitLineEntries(ElfModel(), fileNo, line,
                     [&addresses](U64 address, auto) { addresses.append(address); });
    return addresses;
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
    FindLineIn(RowEntriesOfFile(model.LineMap, fileNo), I32(from), I32(to), highestFirst, consider);
    if (CallSiteLinesPending(model)) {
        for (const MODEL_LINE_MAP::CALL_SITE &site : model.LineMap.CallSites)
            if (site.Loc.FileNo == fileNo && site.Loc.Line >= from && site.Loc.Line <= to)
                consider(site.Loc.Line);
    } else {
        FindLineIn(CallSiteEntriesOfFile(model.LineMap, fileNo), I32(from), I32(to), highestFirst, consider);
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
    AppendLinesIn(RowEntriesOfFile(model.LineMap, fileNo), from, to, lines);
    if (CallSiteLinesPending(model)) {
        for (const MODEL_LINE_MAP::CALL_SITE &site : model.LineMap.CallSites)
            if (site.Loc.FileNo == fileNo && site.Loc.Line >= from && site.Loc.Line <= to)
                lines.push_back(site.Loc.Line);
    } else {
        AppendLinesIn(CallSiteEntriesOfFile(model.LineMap, fileNo), from, to, lines);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

bool ElfLineMap_FileAddrBounds(I32 fileNo, U64 *lowest, U64 *highest)
{
    const MODEL_LINE_MAP::LINE_FILE *file = ElfLineMap_LineFileOf(ElfModel().LineMap, fileNo);
    if (lowest)
        *lowest = file ? file->Lowest : 0;
    if (highest)
        *highest = file ? file->Highest : 0;
    return file != nullptr;
}
