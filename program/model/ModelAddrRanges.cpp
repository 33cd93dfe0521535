// The address-range build steps of the program model and the cached search for
// the functions at an address.

#include "program/model/ModelAddrRanges.h"

#include "foundation/DataFileReaders.h"
#include "foundation/FileKinds.h"
#include "foundation/FileWorker.h"
#include "foundation/VFile.h"
#include "program/links/CoreLink.h"
#include "program/model/FunctionIntervalTree.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfDataFile.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QSet>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The inclusive last address of [start, start + size); all ones when the range
// reaches the top of the address space. Callers pass a non-zero size.
U64 LastAddress(U64 start, U64 size)
{
    const U64 end = start + size;
    return end < start || end == 0 ? ~0ull : end - 1;
}

// Adds every address range of the handle that lies in the program image to the
// interval input. Not only the piece with the entry: optimised code scatters an
// inlined instance (or a function's cold part) over several pieces, and each of
// their bytes belongs to it.
void AddRangeIntervals(ELF_MODEL &model, ELF_SYM_HANDLE handle)
{
    // A symbol of one piece has that piece as its model range, cached already; one
    // of several has its pieces kept by the first-piece rule.
    const U64 *keptPairs = nullptr;
    I32 keptCount = 0;
    const bool multi = model.FunctionTables.MultiRangeSymbols.Find(handle, &keptPairs, &keptCount);
    if (!multi) {
        if (const CAddrRange *cached = model.SymbolCaches.SymAddrRanges.Find(handle)) {
            const CAddrRange range = *cached;
            if (range.size != 0 && range.start != ~0ull && ELF_IsInImage(range.start))
                ELF_AddInterval(ELF_INTERVAL{range.start, LastAddress(range.start, range.size), handle});
            return;
        }
    }
    U64 read[2 * ELF_RANGE_PIECES_MAX];
    const U64 *pairs = read;
    I32 count = 0;
    if (multi) {
        pairs = keptPairs;
        count = keptCount;
    } else {
        count = ELFAPI_HasRelocRanges() ? ELFAPI_GetSymAddrRangesRelocated(handle, ELF_RANGE_PIECES_MAX, read)
                                        : ELFAPI_GetSymAddrRanges(handle, ELF_RANGE_PIECES_MAX, read);
        count = std::min<I32>(count, ELF_RANGE_PIECES_MAX);
    }
    bool added = false;
    for (I32 i = 0; i < count; ++i) {
        const U64 start = pairs[2 * i], end = pairs[2 * i + 1];
        if (end <= start || start == ~0ull || !ELF_IsInImage(start))
            continue;
        ELF_AddInterval(ELF_INTERVAL{start, end - 1, handle});
        added = true;
    }
    if (added)
        return;
    // The model's own range (an ELF symbol, or a size the wrapper completed). Not
    // cached yet (an abstract entry of inlined code): from the pairs just read, as
    // ELF_GetSymAddrRange would read them again, and kept as it would keep it.
    CAddrRange range;
    if (!multi && !model.SymbolCaches.SymAddrRanges.Contains(handle)) {
        range = ELF_FirstRangePieceOfPairs(handle, read, count);
        model.SymbolCaches.SymAddrRanges.Insert(handle, range);
    } else {
        range = ELF_GetSymAddrRange(handle);
    }
    if (range.size == 0 || range.start == ~0ull || !ELF_IsInImage(range.start))
        return;
    ELF_AddInterval(ELF_INTERVAL{range.start, LastAddress(range.start, range.size), handle});
}

// A function or inlined instance for the file-function map, with the file of its
// start once known.
struct FILE_FUNCTION_CANDIDATE
{
    ELF_SYM_HANDLE Handle;
    CAddrRange Range;
    I32 FileNo; // -1: not mapped
};

// The file of F's start when its code has a source line, else -1. `after` is the first
// line address above the start (the upper bound of the start in the sorted line
// addresses). `ownLine`: F is a function, not an inlined instance; where its start is a
// line address, its file is that of the first row there, its opening line (optimised
// code inlines at a function's start, and the rows of the inlined code that follow at
// the same address would give a function of queue.c to the header it inlines from).
I32 FileOfFunction(const ELF_MODEL &model, const CAddrRange &range, size_t after, bool ownLine)
{
    // The line address search answers most of it: whether a line address lies inside
    // the code or at its start.
    const LargeVector<U64> &lines = model.LineMap.LineAddrs;
    const bool startIsLine = after != 0 && lines[after - 1] == range.start;
    const bool lineInside = after != lines.size() && lines[after] < range.End();
    // Else the start may still take the line of the line address below it, which has
    // to find the functions around the start: asked last.
    if (!lineInside && !startIsLine && !ELF_HasSrcLineAtAddr(range.start))
        return -1;
    if (ownLine && startIsLine)
        return ElfLineMap_FirstRowFileAtLineAddr(after - 1);
    // The file at the start (ELF_GetSrcFileAtAddr): that of the line address at or below
    // it, which `after` has found already.
    return after == 0 ? -1 : ElfLineMap_SrcFileAtLineAddr(after - 1);
}

// The place of a file in FileNos; FileNos.size() when it has no run.
size_t RunIndexOf(const FILE_FUNCTIONS &table, U32 fileNo)
{
    const auto found = std::lower_bound(table.FileNos.begin(), table.FileNos.end(), fileNo);
    return found == table.FileNos.end() || *found != fileNo ? table.FileNos.size()
                                                            : size_t(found - table.FileNos.begin());
}
} // namespace

std::span<const ELF_SYM_HANDLE> FILE_FUNCTIONS::Of(U32 fileNo) const
{
    const size_t index = RunIndexOf(*this, fileNo);
    if (index == FileNos.size())
        return {};
    return std::span<const ELF_SYM_HANDLE>(Handles.data() + Firsts[index], Firsts[index + 1] - Firsts[index]);
}

std::span<const ELF_SYM_HANDLE> FILE_FUNCTIONS::FunctionsOf(U32 fileNo) const
{
    const size_t index = RunIndexOf(*this, fileNo);
    if (index == FileNos.size())
        return {};
    return std::span<const ELF_SYM_HANDLE>(Handles.data() + FunctionFirsts[index],
                                           Firsts[index + 1] - FunctionFirsts[index]);
}

void FILE_FUNCTIONS::Clear()
{
    FileNos = {};
    Firsts = {};
    FunctionFirsts = {};
    Handles = {};
}

void ELF_InitDataSegments(const QString &path)
{
    Core::FreeMemRegions();
    VFile::CFileWorker::GetInstance();
    if (!VFile::GetElfImageReader())
        ElfDataFile_Register();
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    QMemBlocks blocks;
    // The program file is open already: take its segments from that image instead of
    // reading the whole file a second time. Only where the data-file reader would
    // read the path as ELF too, so that the regions stay the same.
    const ELFAPI_STATE &state = ElfApi_State();
    const bool inImage = file && !state.Opening && !state.Closing && path == ELF_ProgramFilePath &&
                         VFile::FileExists(path) && !VFile::IsBinaryFile(path) && VFile::IsElfFile(path);
    if (inImage)
        ElfDataFile_ReadOpenSegments(file, &blocks);
    else
        blocks = VFile::LoadDataFile(path, ~0ull);
    if (blocks.isEmpty())
        return;

    const int machine = int(ELFAPI_GetMachine());
    const int elfClass = file ? int(ELFAPI_GetClass(file)) : 0;
    std::vector<VFile::DATA_SEGMENT_RECORD> records(size_t(blocks.size()));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const CMemBlock &block = blocks[i];
        VFile::DATA_SEGMENT_RECORD &record = records[size_t(i)];
        record = VFile::DATA_SEGMENT_RECORD{};
        record.Address = block.Address;
        record.VirtualAddress = block.VirtualAddress;
        record.Size = block.Size;
        record.MemSize = block.MemSize;
        record.DataLength = 0;
        record.Machine = machine;
        record.ElfClass = elfClass;
        record.Data = block.Data.isEmpty() ? nullptr : reinterpret_cast<const U8 *>(block.Data.constData());
    }
    // The segments of the open image are read where they lie, until ELF_Close: copying
    // the program's code and data on every open would cost as much as reading it.
    if (inImage)
        Core::BorrowMemRegions(U32(records.size()), records.data());
    else
        Core::SetMemRegions(U32(records.size()), records.data());
    // The local 8-bit form of the path, so that the buffer opens the same file.
    Core::SetProgramPath(QFile::encodeName(path).constData());
}

void ELF_InitFunctionTree()
{
    ELF_MODEL &model = ElfModel();
    ELF_ClearIntervalInput();
    model.AddrRanges.FuncsAtAddr.clear();

    // Only functions and inlined instances go in: the search for the functions at an
    // address then takes every interval it finds without asking each handle's kind.
    // One interval per function and instance, and one more for each further piece of
    // a symbol whose code lies in several: the input never grows by copying.
    const CInlineExpansionTable &expansions = model.FunctionTables.InlineExpansions;
    const size_t intervalCount = size_t(model.FunctionTables.Functions.size()) + expansions.Size() +
                                 model.FunctionTables.MultiRangeSymbols.PairCount();
    ELF_GetIntervalInput().reserve(intervalCount);
    // The function list holds subprograms and function symbols only, and the expansions
    // inlined instances only (their build steps pick them by kind), so no handle's kind
    // is asked again here.
    std::vector<bool> groupsMet(expansions.GroupCount());
    auto addGroup = [&](size_t group) {
        groupsMet[group] = true;
        for (const ELF_INLINE_INSTANCE &placed : expansions.InstancesOfGroup(group))
            if (placed.Instance)
                AddRangeIntervals(model, placed.Instance);
    };
    for (ELF_SYM_HANDLE function : std::as_const(model.FunctionTables.Functions)) {
        if (!function)
            continue;
        AddRangeIntervals(model, function);
        U32 group = 0;
        if (expansions.FindGroup(function, &group))
            addGroup(group);
    }
    // Instances whose origin did not make it into the function list still hold code
    // of their own: leaving them out would attribute their addresses to the caller
    // alone.
    for (size_t group = 0; group < groupsMet.size(); ++group)
        if (!groupsMet[group])
            addGroup(group);

    ELF_BuildModelIntervalTree();
    model.AddrRanges.FunctionTreeBuilt = true;
}

namespace {

// Builds a lazily built index once per open program, and says what that first build cost, as
// the open's steps do.
void EnsureBuilt(bool built, void (*build)(), const char *what)
{
    if (built || !ELF_ProgramFile)
        return;
    QElapsedTimer timer;
    timer.start();
    build();
    qDebug().noquote() << QStringLiteral("Initialized %1 on first use: %2 ms")
                              .arg(QLatin1String(what))
                              .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 3);
}

} // namespace

void ElfModel_EnsureFunctionTree()
{
    EnsureBuilt(ElfModel().AddrRanges.FunctionTreeBuilt, ELF_InitFunctionTree, "function interval tree");
}

void ElfModel_EnsureFileFunctions()
{
    EnsureBuilt(ElfModel().AddrRanges.FileFunctionsBuilt, ELF_InitFileFunctionMap, "file function mapping");
}

void ElfModel_EnsureFileAddrRanges()
{
    ELF_MODEL &model = ElfModel();
    // Rebuilt when emptied, as before they were built lazily.
    if (!model.AddrRanges.FileRangeLists.isEmpty() && !model.AddrRanges.FileRanges.isEmpty())
        return;
    ElfModel_EnsureFileFunctions();
    ELF_InitFileAddrRanges();
}

QList<ELF_SYM_HANDLE> ELF_GetFuncsAtAddrCached(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    auto cached = model.AddrRanges.FuncsAtAddr.constFind(address);
    if (cached != model.AddrRanges.FuncsAtAddr.constEnd())
        return *cached;
    ElfModel_EnsureFunctionTree();

    std::vector<ELF_INTERVAL> found;
    ELF_QueryIntervalTree(model.AddrRanges.FunctionTree, address, address, found);
    // Outermost first, so that the last inlined instance is the deepest whatever
    // subtree each interval came from.
    std::sort(found.begin(), found.end(), ELF_IntervalLess);
    QList<ELF_SYM_HANDLE> handles;
    for (const ELF_INTERVAL &interval : found)
        if (!handles.contains(interval.Value))
            handles.append(interval.Value);
    if (handles.isEmpty())
        handles.append(0);

    if (model.AddrRanges.FuncsAtAddr.size() >= ELF_FUNCS_AT_ADDR_CACHE_MAX)
        model.AddrRanges.FuncsAtAddr.clear();
    model.AddrRanges.FuncsAtAddr.insert(address, handles);
    return handles;
}

qsizetype ELF_GetFuncsAtAddrCacheSize()
{
    QMutexLocker locker(&ELF_ModelMutex);
    return ElfModel().AddrRanges.FuncsAtAddr.size();
}

void ELF_InitFileFunctionMap()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    model.AddrRanges.FileFunctions.Clear();
    // Every function, then every instance, each under the file of its start when its
    // code has a source line, in that order.
    std::vector<FILE_FUNCTION_CANDIDATE> candidates;
    candidates.reserve(size_t(model.FunctionTables.Functions.size()) +
                       model.FunctionTables.InlineExpansions.Size());
    const QList<ELF_SYM_HANDLE> &functions = model.FunctionTables.Functions;
    for (qsizetype i = 0; i < functions.size(); ++i) {
        SymbolCache_PrefetchAhead(model.SymbolCaches.SymAddrRanges, functions, i);
        if (functions[i])
            candidates.push_back({functions[i], ELF_GetSymAddrRange(functions[i]), -1});
    }
    const size_t functionCount = candidates.size();
    // An instance's range is the one its step cached, kept beside it.
    for (const ELF_INLINE_INSTANCE &placed : model.FunctionTables.InlineExpansions)
        if (placed.Instance)
            candidates.push_back({placed.Instance, placed.Range, -1});
    // Asked in the order of their starts: the line addresses above each start are then
    // found by one pass up the sorted addresses, and the line lookups stay near each
    // other, where a search per function in list order jumped across the tables.
    std::vector<U32> byStart(candidates.size());
    for (U32 i = 0; i < byStart.size(); ++i)
        byStart[i] = i;
    std::sort(byStart.begin(), byStart.end(),
              [&candidates](U32 a, U32 b) { return candidates[a].Range.start < candidates[b].Range.start; });
    const LargeVector<U64> &lines = model.LineMap.LineAddrs;
    size_t after = 0;
    for (const U32 index : byStart) {
        FILE_FUNCTION_CANDIDATE &candidate = candidates[index];
        while (after < lines.size() && lines[after] <= candidate.Range.start)
            ++after;
        candidate.FileNo = FileOfFunction(model, candidate.Range, after, index < functionCount);
    }
    // Per file a run, filled from the last candidate back so that the one added last
    // comes first: counted per file, the files sorted, then dealt out. A file's slot
    // holds its count, then the next free place of its run in Handles.
    FILE_FUNCTIONS &table = model.AddrRanges.FileFunctions;
    std::unordered_map<U32, U32> slotOf;
    // Candidates of one file come in runs: each run looks its file up once (the values
    // of an unordered map stay where they are).
    U32 *slot = nullptr;
    I32 slotFile = -1;
    auto slotOfFile = [&](I32 fileNo) -> U32 & {
        if (!slot || fileNo != slotFile) {
            slot = &slotOf[U32(fileNo)];
            slotFile = fileNo;
        }
        return *slot;
    };
    size_t mapped = 0;
    for (const FILE_FUNCTION_CANDIDATE &candidate : candidates)
        if (candidate.FileNo != -1) {
            ++slotOfFile(candidate.FileNo);
            ++mapped;
        }
    table.FileNos.reserve(slotOf.size());
    for (const auto &[fileNo, count] : slotOf)
        table.FileNos.push_back(fileNo);
    std::sort(table.FileNos.begin(), table.FileNos.end());
    table.Firsts.reserve(table.FileNos.size() + 1);
    U32 first = 0;
    for (const U32 fileNo : table.FileNos) {
        table.Firsts.push_back(first);
        first += std::exchange(slotOf[fileNo], first);
    }
    table.Firsts.push_back(first);
    table.Handles.resize(mapped);
    auto dealBack = [&](size_t from, size_t end) {
        for (size_t i = end; i-- > from;)
            if (candidates[i].FileNo != -1)
                table.Handles[slotOfFile(candidates[i].FileNo)++] = candidates[i].Handle;
    };
    // The instances (added last) first; where each file's functions begin is kept.
    dealBack(functionCount, candidates.size());
    table.FunctionFirsts.reserve(table.FileNos.size());
    for (const U32 fileNo : table.FileNos)
        table.FunctionFirsts.push_back(slotOf[fileNo]);
    dealBack(0, functionCount);
    model.AddrRanges.FileFunctionsBuilt = true;
}

void ELF_InitFileAddrRanges()
{
    ELF_MODEL &model = ElfModel();
    model.AddrRanges.FileRanges.clear();
    model.AddrRanges.FileRangeLists.clear();
    for (auto file = model.SourceFiles.Files.constBegin(); file != model.SourceFiles.Files.constEnd();
         ++file) {
        const U32 fileNo = file.key();
        QAddrRanges ranges;
        // The functions alone: an inlined instance's code lies inside its caller's.
        const std::span<const ELF_SYM_HANDLE> handles = model.AddrRanges.FileFunctions.FunctionsOf(fileNo);
        for (qsizetype i = 0; i < qsizetype(handles.size()); ++i) {
            const ELF_SYM_HANDLE handle = handles[size_t(i)];
            SymbolCache_PrefetchAhead(model.SymbolCaches.SymAddrRanges, handles, i);
            const CAddrRange range = ELF_GetSymAddrRange(handle);
            if (range.size != 0)
                ranges.append(range);
        }
        if (ranges.size() >= 2)
            Util::MergeAddrRanges(ranges, 0);
        if (ranges.isEmpty()) {
            model.AddrRanges.FileRanges.insert(fileNo, CAddrRange(0, 0));
            model.AddrRanges.FileRangeLists.insert(fileNo, QAddrRanges());
            continue;
        }
        const U64 start = ranges.first().start;
        model.AddrRanges.FileRanges.insert(fileNo, CAddrRange(start, ranges.last().End() - start));
        model.AddrRanges.FileRangeLists.insert(fileNo, ranges);
    }
}

U64 ELF_GetFileCodeSize(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ElfModel_EnsureFileAddrRanges();
    const ELF_MODEL &model = ElfModel();
    auto list = model.AddrRanges.FileRangeLists.constFind(fileNo);
    if (list == model.AddrRanges.FileRangeLists.constEnd())
        return 0;
    U64 total = 0;
    for (const CAddrRange &range : *list)
        total += range.size;
    return total;
}

void ELF_InitCallFrameInfo()
{
    ELF_MODEL &model = ElfModel();
    model.AddrRanges.FdeStarts.clear();
    model.AddrRanges.FdeEnds.clear();
    const U32 count = ELFAPI_GetFdeCount(ELFAPI_GetProgramFile());
    // (start, end) of every description, ascending: one per start, with the
    // largest end given for it.
    std::vector<std::pair<U64, U64>> ranges;
    ranges.reserve(count);
    // Descriptions of discarded code (DiscardedCode.h) stay out of the list and out of the
    // unwinder's lookups: at 0 they would cover the vector table and the first live code.
    std::vector<std::pair<U64, U64>> discarded;
    for (U32 i = 0; i < count; ++i) {
        const U64 low = ELFAPI_GetFdeStart(i);
        const U64 high = ELFAPI_GetFdeEnd(i);
        if (high < low)
            continue;
        if (ElfDiscarded_IsDiscardedAtZero(model.DiscardedCode, low, high - low))
            discarded.emplace_back(low, high);
        else
            ranges.emplace_back(low, high);
    }
    ElfFrames_SetDiscardedFdes(ELFAPI_GetProgramFile(), std::move(discarded));
    std::sort(ranges.begin(), ranges.end());
    model.AddrRanges.FdeStarts.reserve(ranges.size());
    model.AddrRanges.FdeEnds.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        // Of equal starts the last, after sorting, has the largest end.
        if (i + 1 < ranges.size() && ranges[i + 1].first == ranges[i].first)
            continue;
        model.AddrRanges.FdeStarts.push_back(ranges[i].first);
        model.AddrRanges.FdeEnds.push_back(ranges[i].second);
    }
}

void ElfModel_FreeAddrRanges()
{
    ELF_MODEL &model = ElfModel();
    ELF_ClearIntervalInput();
    if (model.AddrRanges.FunctionTree) {
        ELF_DestroyIntervalNode(model.AddrRanges.FunctionTree);
        delete model.AddrRanges.FunctionTree;
        model.AddrRanges.FunctionTree = nullptr;
    }
    model.AddrRanges.FunctionTreeBuilt = false;
    model.AddrRanges.FileFunctions.Clear();
    model.AddrRanges.FileFunctionsBuilt = false;
    model.AddrRanges.FileRanges.clear();
    model.AddrRanges.FileRangeLists.clear();
    model.AddrRanges.FdeStarts.clear();
    model.AddrRanges.FdeEnds.clear();
}

void ElfModel_FreeFunctionCaches()
{
    ElfModel().AddrRanges.FuncsAtAddr.clear();
}
