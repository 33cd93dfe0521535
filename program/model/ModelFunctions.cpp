// The function build steps (inline expansions, the function list), the
// first-piece rule for address ranges, and small services over the open program.

#include "program/model/ModelFunctions.h"

#include "foundation/Log.h"
#include "foundation/VFile.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/model/queries/SymNameBuilders.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>
#include <QSet>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// Survives ELF_Close on purpose: the message is given at most once per build and
// once more on a later query.
std::atomic<bool> g_multiPieceWarned{false};

const char MULTI_PIECE_MESSAGE[] =
    " contains functions with multi-piece address ranges. These are currently not "
    "supported and reduced to first piece.";

// Where a function of the list comes from: its start address, or for a function
// that was inlined, its abstract entry's unit and full name.
struct INLINED_FUNCTION_KEY
{
    ELF_SYM_HANDLE Unit;
    QByteArray Name;
    bool operator==(const INLINED_FUNCTION_KEY &other) const = default;
};
size_t qHash(const INLINED_FUNCTION_KEY &key, size_t seed = 0)
{
    return qHashMulti(seed, key.Unit, key.Name);
}

enum : U64
{
    // Discarded code starts at 0; its inlined instances lie within this reach of it.
    DISCARDED_CODE_REACH = 0x100000,
};

struct START_ENTRY
{
    U64 Size;
    ELF_SYM_HANDLE Handle;
};

// The name that tells functions of one unit apart: the linkage name where the
// producer gives one (C++ methods and overloads share their plain name), else the
// plain name.
QByteArray FullFunctionName(ELF_SYM_HANDLE handle)
{
    // Most entries state it themselves: read from the image, without a library object.
    const char *own = nullptr;
    if (ELFAPI_GetKeptOwnName(handle, true, &own))
        return QByteArray(own);
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    for (I32 depth = 0; die && depth < ELF_ATTR_FIND_DEPTH_MAX; ++depth) {
        const char *linkage = ELFAPI_GetAttrString(die, DW_AT_linkage_name);
        if (!linkage)
            linkage = ELFAPI_GetAttrString(die, DW_AT_MIPS_linkage_name);
        if (linkage)
            return QByteArray(linkage);
        die = ELFAPI_GetSpecTarget(die);
    }
    const char *name = ELFAPI_GetSymName(handle);
    return QByteArray(name ? name : "");
}

// Names of the function symbols that start at address 0. A link with
// --gc-sections leaves the debug entries of the functions it discarded at address 0,
// where a Cortex-M vector table or real code can sit; only the symbol table tells
// which function at 0 is real: its name is there.
QSet<QByteArray> FunctionNamesAtZero()
{
    QSet<QByteArray> names;
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    const U32 count = file ? ELFAPI_GetElfSymCount(file) : 0;
    for (U32 i = 0; i < count; ++i) {
        const U32 type = ELFAPI_GetSymType(file, i);
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || ELFAPI_GetSymValue(file, i) > 1 ||
            ELFAPI_GetSymShndx(file, i) == SHN_UNDEF)
            continue;
        if (const char *name = ELFAPI_GetSymNameByIndex(file, i))
            names.insert(QByteArray(name));
    }
    return names;
}

// A debug entry of a function whose code the linker discarded (the rule is
// DiscardedCode.h's): at 0, and outside the executable code there, over a live
// sequence's code or without a function symbol of its name at 0. Anything nested in it
// is discarded too.
bool IsDiscardedAtZero(ELF_SYM_HANDLE function, const CAddrRange &range, const QSet<QByteArray> &namesAtZero)
{
    if (range.start != 0 || ELF_IsElfSymHandle(function))
        return false;
    if (ElfDiscarded_IsDiscardedAtZero(ElfModel().DiscardedCode, range.start, range.size))
        return true;
    if (namesAtZero.contains(FullFunctionName(function)))
        return false;
    const char *name = ELFAPI_GetSymName(function);
    return !name || !namesAtZero.contains(QByteArray(name));
}

// A function start the list takes: in the image, with code, and not discarded.
bool IsListedRange(ELF_SYM_HANDLE function, const CAddrRange &range, const QSet<QByteArray> &namesAtZero)
{
    return ELF_IsRangeInImage(range.start, range.size) && !IsDiscardedAtZero(function, range, namesAtZero);
}

// Whether any inlined instance of a function has code in the image.
bool HasPlacedInstance(const ELF_MODEL &model, ELF_SYM_HANDLE function)
{
    for (const ELF_INLINE_INSTANCE &placed : model.FunctionTables.InlineExpansions.InstancesOf(function))
        if (placed.Range.start != 0 && ELF_IsRangeInImage(placed.Range.start, placed.Range.size))
            return true;
    return false;
}

// Adds the call site of an inlined instance at every line address of its range
// that lies on the instruction `alignment`, to the address map and the line map.
// `near`: the place the instance before started at, updated for the next.
void AddCallSiteEntries(ELF_MODEL &model, const CAddrRange &range, const CSrcLoc &callSite, U64 alignment,
                        size_t *near)
{
    const U64 first = range.start - range.start % alignment;
    const U64 end = range.End();
    // The line addresses are exactly the address map's keys, sorted: walking them
    // costs one step per line instead of one per instruction slot.
    const LargeVector<U64> &lines = model.LineMap.LineAddrs;
    // Neighbouring instances lie close together (in each unit the list runs mostly
    // down the addresses): the search starts where the instance before started.
    *near = Util::LowerBoundNear(lines.data(), lines.size(), *near, first);
    for (size_t at = *near; at < lines.size() && lines[at] < end; ++at) {
        if (lines[at] % alignment == 0)
            ElfLineMap_AddCallSite(at, callSite);
    }
}

} // namespace

CAddrRange ELF_GetFirstRangePiece(ELF_SYM_HANDLE handle)
{
    U64 pairs[2 * ELF_RANGE_PIECES_MAX];
    I32 count = ELFAPI_HasRelocRanges()
                    ? ELFAPI_GetSymAddrRangesRelocated(handle, ELF_RANGE_PIECES_MAX, pairs)
                    : ELFAPI_GetSymAddrRanges(handle, ELF_RANGE_PIECES_MAX, pairs);
    return ELF_FirstRangePieceOfPairs(handle, pairs, count);
}

CAddrRange ELF_FirstRangePieceOfPairs(ELF_SYM_HANDLE handle, const U64 *pairs, I32 count)
{
    count = std::clamp<I32>(count, 0, ELF_RANGE_PIECES_MAX);

    // One valid pair: the range itself (most symbols; no list to build).
    if (count == 1 && pairs[1] > pairs[0])
        return CAddrRange(pairs[0], pairs[1] - pairs[0]);
    {
        // The pairs are kept: the interval tree wants every piece, and reading them
        // again costs as much as the first time.
        QMutexLocker locker(&ELF_ModelMutex);
        ElfModel().FunctionTables.MultiRangeSymbols.Insert(handle, pairs, count);
    }
    // One list per thread, kept from call to call: the open asks this of thousands of
    // inlined instances in pieces.
    thread_local std::vector<CAddrRange> pieces;
    pieces.clear();
    for (I32 i = 0; i < count; ++i)
        if (pairs[2 * i + 1] > pairs[2 * i])
            pieces.emplace_back(pairs[2 * i], pairs[2 * i + 1] - pairs[2 * i]);
    size_t pieceCount = pieces.size();
    if (pieceCount == 0)
        return CAddrRange();
    if (pieceCount == 1)
        return pieces[0];

    // The producer lists the piece with the entry first; merging sorts by address,
    // and a split-off cold part often lies below the entry.
    const U64 entry = pieces[0].start;
    pieceCount = Util::MergeAddrRanges(pieces.data(), pieceCount, Core::GetMaxInstLen());
    if (pieceCount >= 2 && !g_multiPieceWarned.exchange(true))
        LOG_Debug(VFile::GetFileName(ELF_ProgramFilePath) + QLatin1String(MULTI_PIECE_MESSAGE));
    for (size_t i = 0; i < pieceCount; ++i)
        if (pieces[i].Contains(entry))
            return pieces[i];
    return pieces[0];
}

void ELF_ResetMultiPieceWarning()
{
    g_multiPieceWarned = false;
}

bool ELF_MultiPieceWarningGiven()
{
    return g_multiPieceWarned;
}

std::vector<ELF_INLINE_INSTANCE> ELF_ReadInlineInstances()
{
    ELF_MODEL &model = ElfModel();
    model.FunctionTables.InlineExpansions.Clear();
    // Every instance, subprogram and function symbol gets its range cached by this
    // step or the next, every instance its call site: sized once instead of rehashed
    // as they come.
    const qsizetype rangeCount = model.SymbolLists.InlinedSubroutines.size() +
                                 model.SymbolLists.Subprograms.size() + model.SymbolLists.ElfFunctions.size();
    model.SymbolCaches.SymAddrRanges.Reserve(model.SymbolCaches.SymAddrRanges.Size() + U64(rangeCount));
    model.SymbolCaches.InlineCallSrcLocs.Reserve(model.SymbolCaches.InlineCallSrcLocs.Size() +
                                                 U64(model.SymbolLists.InlinedSubroutines.size()));
    std::vector<ELF_INLINE_INSTANCE> placed;
    placed.reserve(size_t(model.SymbolLists.InlinedSubroutines.size()));
    const QSet<QByteArray> namesAtZero = FunctionNamesAtZero();
    const QList<ELF_SYM_HANDLE> &instances = model.SymbolLists.InlinedSubroutines;
    for (qsizetype i = 0; i < instances.size(); ++i) {
        const ELF_SYM_HANDLE instance = instances[i];
        SymbolCache_PrefetchAhead(model.SymbolCaches.SymAddrRanges, instances, i);
        if (!instance)
            continue;
        const ELF_SYM_HANDLE origin = ELFAPI_GetAbstractOriginOf(instance);
        const CAddrRange range = ELF_GetSymAddrRange(instance);
        if (!ELF_IsRangeInImage(range.start, range.size))
            continue;
        // Instances inside discarded code lie at small addresses over real code.
        if (range.start < DISCARDED_CODE_REACH) {
            // The function whose code holds the instance is its outermost subprogram
            // in the tree the walk recorded: found from the entry records, where the
            // general enclosing-function query would read library objects and follow
            // origins for every instance of a program linked at 0.
            const ELF_SYM_HANDLE outer = ELFAPI_GetOutermostWalkedSubprogram(instance);
            if (outer && IsDiscardedAtZero(outer, ELF_GetSymAddrRange(outer), namesAtZero))
                continue;
        }
        placed.push_back({origin, instance, range});
    }
    return placed;
}

void ELF_AddInlineExpansions(std::vector<ELF_INLINE_INSTANCE> &&instances)
{
    ELF_MODEL &model = ElfModel();
    // The list read becomes the index: nothing is copied.
    model.FunctionTables.InlineExpansions.Assign(std::move(instances));
    const std::vector<ELF_INLINE_INSTANCE> &placed = model.FunctionTables.InlineExpansions.All();
    // Call sites of one unit name few files, each met many times.
    ELF_CALL_FILE_NUMBERS callFiles;
    const U64 alignment = std::max<U64>(1, Core::GetInstAlign());
    size_t near = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        if (i + SYMBOL_CACHE_LOOKAHEAD < placed.size())
            model.SymbolCaches.InlineCallSrcLocs.Prefetch(placed[i + SYMBOL_CACHE_LOOKAHEAD].Instance);
        const CSrcLoc callSite = ELF_GetInlineCallSrcLoc(placed[i].Instance, &callFiles);
        if (callSite.IsValid())
            AddCallSiteEntries(model, placed[i].Range, callSite, alignment, &near);
    }
    model.SymbolLists.InlinedSubroutines.clear();
    ElfLineMap_MergeCallSites();
}

void ELF_InitInlineExpansions()
{
    ELF_AddInlineExpansions(ELF_ReadInlineInstances());
}

void ELF_InitFunctionList()
{
    ELF_MODEL &model = ElfModel();
    model.FunctionTables.Functions.clear();

    // Functions with code of their own are told apart by their full start address,
    // functions that were inlined by unit and full name: no two functions share a
    // key by accident (starts 4 GiB apart, names of equal hash, same-named static
    // functions of different units).
    QHash<U64, START_ENTRY> byStart;
    QHash<INLINED_FUNCTION_KEY, ELF_SYM_HANDLE> byName;
    QList<INLINED_FUNCTION_KEY> nameOrder;
    // Sized once for every candidate instead of rehashed as they come.
    byStart.reserve(model.SymbolLists.Subprograms.size() + model.SymbolLists.ElfFunctions.size());
    const QSet<QByteArray> namesAtZero = FunctionNamesAtZero();

    const QList<ELF_SYM_HANDLE> &subprograms = model.SymbolLists.Subprograms;
    for (qsizetype i = 0; i < subprograms.size(); ++i) {
        const ELF_SYM_HANDLE function = subprograms[i];
        SymbolCache_PrefetchAhead(model.SymbolCaches.SymAddrRanges, subprograms, i);
        if (!function)
            continue;
        if (!model.FunctionTables.InlineExpansions.Contains(function)) {
            const CAddrRange range = ELF_GetSymAddrRange(function);
            if (!IsListedRange(function, range, namesAtZero))
                continue;
            auto known = byStart.constFind(range.start);
            if (known != byStart.constEnd() && known->Size >= range.size)
                continue;
            byStart.insert(range.start, START_ENTRY{range.size, function});
        } else if (HasPlacedInstance(model, function)) {
            INLINED_FUNCTION_KEY key{ELFAPI_GetSymUnit(function), FullFunctionName(function)};
            auto known = byName.find(key);
            if (known == byName.end()) {
                byName.insert(key, function);
                nameOrder.append(key);
            } else {
                *known = function;
            }
        }
    }

    // ELF symbols fill in functions without debug information, and replace a debug
    // entry whose recorded size is smaller.
    // Of several names at one start with one size (libgcc's assembly routines), the one
    // that the function index stands for wins: the global name with a size of its own.
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    const QList<ELF_SYM_HANDLE> &elfFunctions = model.SymbolLists.ElfFunctions;
    for (qsizetype i = 0; i < elfFunctions.size(); ++i) {
        const ELF_SYM_HANDLE symbol = elfFunctions[i];
        SymbolCache_PrefetchAhead(model.SymbolCaches.SymAddrRanges, elfFunctions, i);
        const CAddrRange range = ELF_GetSymAddrRange(symbol);
        auto known = byStart.constFind(range.start);
        if (known != byStart.constEnd() &&
            (known->Size > range.size ||
             (known->Size == range.size && (!ELF_IsElfSymHandle(known->Handle) ||
                                            ELFAPI_FindElfSymAtAddr(file, ELFAPI_GetElfSymValue(symbol),
                                                                    true) != ElfHandle_SymIndex(symbol)))))
            continue;
        if (IsListedRange(symbol, range, namesAtZero))
            byStart.insert(range.start, START_ENTRY{range.size, symbol});
    }

    // Ascending start addresses, then the inlined functions as first met: the same
    // program gives the same list every time.
    std::vector<std::pair<U64, ELF_SYM_HANDLE>> starts;
    starts.reserve(byStart.size());
    for (auto it = byStart.constBegin(); it != byStart.constEnd(); ++it)
        starts.emplace_back(it.key(), it->Handle);
    std::sort(starts.begin(), starts.end());
    model.FunctionTables.Functions.reserve(qsizetype(starts.size()) + nameOrder.size());
    for (const auto &start : starts)
        model.FunctionTables.Functions.append(start.second);
    for (const INLINED_FUNCTION_KEY &key : std::as_const(nameOrder))
        model.FunctionTables.Functions.append(byName.value(key));

    model.SymbolLists.Subprograms.clear();
    model.SymbolLists.ElfFunctions.clear();
}

void ELF_OrderFoundSymbols(QList<ELF_SYM_HANDLE> &symbols)
{
    if (symbols.size() < 2)
        return;
    QList<ELF_SYM_HANDLE> inlined;
    QList<ELF_SYM_HANDLE> entries;
    QList<ELF_SYM_HANDLE> elfSymbols;
    for (ELF_SYM_HANDLE handle : std::as_const(symbols)) {
        if (ELF_IsElfSymHandle(handle))
            elfSymbols.append(handle);
        else if (ELF_GetSymTag(handle) == DW_TAG_inlined_subroutine)
            inlined.prepend(handle);
        else
            entries.append(handle);
    }
    symbols = inlined + entries + elfSymbols;
}

ELF_SYM_HANDLE ELF_GetPointeeFuncType(ELF_SYM_HANDLE handle)
{
    QMutexLocker locker(&ELF_ModelMutex);
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    if (!die)
        return 0;
    Dwarf_Die pointer = ELFAPI_GetUnderlyingType(die, 1);
    const U16 pointerTag = pointer ? ELFAPI_GetDieTag(pointer) : 0;
    if (pointerTag != DW_TAG_pointer_type && pointerTag != DW_TAG_ptr_to_member_type)
        return 0;
    Dwarf_Die target = ELFAPI_GetUnderlyingType(die, 0);
    const U16 targetTag = target ? ELFAPI_GetDieTag(target) : 0;
    if (targetTag != DW_TAG_subroutine_type && targetTag != DW_TAG_subprogram &&
        targetTag != DW_TAG_inlined_subroutine)
        return 0;
    return ELFAPI_GetDieHandle(ELFAPI_GetFileOfDie(target), target);
}

QString ELF_GetProgramFilePath()
{
    QMutexLocker locker(&ELF_ModelMutex);
    return ELF_ProgramFilePath;
}

I32 ELF_GetByteOrder()
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    return file ? ELFAPI_GetByteOrder(file) : 2;
}
