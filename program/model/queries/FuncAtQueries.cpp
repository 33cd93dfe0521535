// The function at an address or a source line, a function's source span, the
// address a text denotes, the program's main function and the functions without
// source.

#include "program/model/queries/FuncAtQueries.h"

#include <algorithm>

#include "program/model/ModelAddrRanges.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

namespace {

bool IsInlinedInstance(ELF_SYM_HANDLE handle)
{
    return handle && !ELF_IsElfSymHandle(handle) && ELF_GetSymTag(handle) == DW_TAG_inlined_subroutine;
}

// Of the inlined instances that hold an address, the one nested deepest. Instances
// at one address nest in one another, so the one with the longest chain of
// enclosing entries is the innermost; the order of the list (outermost first by
// start and length) only breaks ties. Range pieces of nested instances need not
// start in nesting order, so that order alone can name an outer instance.
ELF_SYM_HANDLE DeepestInlinedInstance(const QList<ELF_SYM_HANDLE> &found)
{
    ELF_SYM_HANDLE deepest = 0;
    qsizetype deepestLevel = -1;
    int count = 0;
    for (ELF_SYM_HANDLE handle : found)
        if (IsInlinedInstance(handle)) {
            deepest = handle;
            ++count;
        }
    if (count < 2)
        return deepest;
    for (ELF_SYM_HANDLE handle : found) {
        if (!IsInlinedInstance(handle))
            continue;
        const qsizetype level = ELF_GetAncestors(handle).size();
        if (level >= deepestLevel) {
            deepest = handle;
            deepestLevel = level;
        }
    }
    return deepest;
}

U64 SaturatedEnd(const CAddrRange &range)
{
    return range.End();
}

// The location of the first line of a function with code at or after its start.
CSrcLoc FirstLineOfCode(U64 start)
{
    if (ELF_HasSrcLineAtAddr(start))
        return ELF_GetFirstSrcLocAtAddr(start);
    const U64 next = ELF_GetNextLineAddr(start);
    return next == ~0ull ? CSrcLoc() : ELF_GetFirstSrcLocAtAddr(next);
}

} // namespace

ELF_SYM_HANDLE ELF_GetFuncAtAddr(U64 address, bool enclosing)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // Outermost first (ascending start, the longer first).
    const QList<ELF_SYM_HANDLE> found = ELF_GetFuncsAtAddrCached(address);
    if (!enclosing)
        if (const ELF_SYM_HANDLE inlined = DeepestInlinedInstance(found))
            return inlined;
    // A subprogram entry before a symbol-table function that also holds the
    // address (a cold part's own symbol inside the function's second piece).
    for (ELF_SYM_HANDLE handle : found)
        if (handle && !ELF_IsElfSymHandle(handle) && ELF_GetSymTag(handle) == DW_TAG_subprogram)
            return handle;
    for (ELF_SYM_HANDLE handle : found)
        if (handle && ELF_IsElfSymHandle(handle) && ELF_IsFunction(handle))
            return handle;
    return found.isEmpty() ? 0 : found.first();
}

ELF_SYM_HANDLE ELF_GetFuncOrigin(ELF_SYM_HANDLE function)
{
    if (!function || ELF_IsElfSymHandle(function))
        return function;
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE origin = ELFAPI_GetAbstractOriginOf(function);
    return origin ? origin : function;
}

ELF_SYM_HANDLE ELF_GetFuncAtSrcLoc(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const CSrcLoc withCode = ELF_SrcLocHasCode(loc) ? loc : ELF_GetPrevCodeLine(loc);
    const U64 address = ELF_GetSrcLocAddr(withCode);
    return address == ~0ull ? 0 : ELF_GetFuncAtAddr(address, false);
}

QList<ELF_SYM_HANDLE> ELF_GetFuncsAtSrcLoc(const CSrcLoc &loc)
{
    return ELF_FindDeclaredFuncs(loc);
}

void ELF_GetFuncSrcSpan(ELF_SYM_HANDLE function, CSrcLoc *first, CSrcLoc *last)
{
    CSrcLoc firstLoc, lastLoc;
    QMutexLocker locker(&ELF_ModelMutex);
    if (ELF_IsFunction(function)) {
        const CAddrRange range = ELF_GetSymAddrRange(function);
        const U64 end = SaturatedEnd(range);
        const CSrcLoc declared = ELF_GetSymDeclSrcLoc(function);
        firstLoc = declared.IsValid() ? declared : FirstLineOfCode(range.start);
        if (firstLoc.IsValid()) {
            // The last line address often holds only the epilogue of an earlier
            // line; the one before it is taken unless the last one's line is not lower.
            const U64 lastLineAddr = ELF_GetPrevLineAddr(end);
            U64 chosen = ~0ull;
            if (lastLineAddr != ~0ull) {
                const U64 beforeLast = ELF_GetPrevLineAddr(lastLineAddr);
                chosen = beforeLast;
                if (beforeLast == ~0ull ||
                    ELF_GetLastSrcLocAtAddr(lastLineAddr).Line >= ELF_GetLastSrcLocAtAddr(beforeLast).Line)
                    chosen = lastLineAddr;
            }
            if (chosen == ~0ull) {
                lastLoc = firstLoc;
            } else {
                lastLoc = ELF_GetLastSrcLocAtAddr(chosen);
                lastLoc.FileNo = firstLoc.FileNo;
            }
        } else {
            firstLoc = CSrcLoc();
        }
    }
    if (first)
        *first = firstLoc;
    if (last)
        *last = lastLoc;
}

CAddrRange ELF_GetAddrRangeOfText(const QString &text, int *status)
{
    QMutexLocker locker(&ELF_ModelMutex);
    int result = -1;
    CAddrRange range;
    // A symbol name wins over the same text read as a number ("add", "face").
    QList<ELF_SYM_HANDLE> symbols = ELF_FindSymbols(text, true, true, false, true, true);
    // GCC names a split-off part of a function (`f.part.0`) after the function in the debug
    // information: the symbol table's entry of exactly that name tells which one the name means.
    const QList<ELF_SYM_HANDLE> elfSymbols = ELF_FindElfSymsByName(text);
    if (!elfSymbols.isEmpty()) {
        const U64 elfAddress = ELF_GetSymAddr(elfSymbols.first(), false);
        std::stable_partition(symbols.begin(), symbols.end(), [elfAddress](ELF_SYM_HANDLE symbol) {
            const U64 address = ELF_GetSymAddr(symbol, false);
            // Thumb functions may carry bit 0 in one of the two.
            return (address & ~1ull) == (elfAddress & ~1ull);
        });
    }
    for (ELF_SYM_HANDLE symbol : symbols) {
        const U64 address = ELF_GetSymAddr(symbol, false);
        if (address == ~0ull)
            continue;
        const U64 size = ELF_GetSymSize(symbol);
        range = CAddrRange(address, address + size < address ? 0 : size);
        result = 2;
        break;
    }
    if (result < 0)
        for (ELF_SYM_HANDLE symbol : symbols) {
            const CSrcLoc declared = ELF_GetSymDeclSrcLoc(symbol);
            if (!declared.IsValid() || !ELF_SrcLocHasCode(declared))
                continue;
            range = CAddrRange(ELF_GetSrcLocAddr(declared), 0);
            result = 3;
            break;
        }
    U64 number = 0;
    if (result < 0 && symbols.isEmpty() && CSrcLoc::ReadHexNumber(text, &number)) {
        range = CAddrRange(number, 0);
        result = 0;
    }
    if (result < 0) {
        const CSrcLoc loc = CSrcLoc::Parse(text, false);
        if (loc.IsValid() && ELF_SrcLocHasCode(loc)) {
            range = CAddrRange(ELF_GetSrcLocAddr(loc), 0);
            result = 1;
        }
    }
    if (status)
        *status = result;
    return range;
}

U64 ELF_GetAddrOfText(const QString &text)
{
    int status = -1;
    const CAddrRange range = ELF_GetAddrRangeOfText(text, &status);
    return status < 0 ? ~0ull : range.start;
}

ELF_SYM_HANDLE ELF_GetDwarfMainFunc()
{
    QMutexLocker locker(&ELF_ModelMutex);
    return ELF_ProgramFile ? ELFAPI_GetMainFuncHandle() : 0;
}

ELF_SYM_HANDLE ELF_FindMainFunc()
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_ProgramFile)
        return 0;
    const ELF_SYM_HANDLE dwarfMain = ELF_GetDwarfMainFunc();
    if (dwarfMain && ELF_GetSymName(dwarfMain) == QLatin1String("main"))
        return dwarfMain;
    const QList<ELF_SYM_HANDLE> found =
        ELF_FindSymbols(QStringLiteral("main"), true, false, false, true, true);
    for (ELF_SYM_HANDLE candidate : found) {
        if (!ELF_IsFunction(candidate))
            continue;
        // Only a "main" directly in a unit (not in a namespace or a class) is the program's.
        const QList<ELF_SYM_HANDLE> scopes = ELF_GetEnclosingScopes(candidate);
        if (scopes.isEmpty() || (scopes.size() == 1 && !ELF_IsElfSymHandle(scopes.first()) &&
                                 ELF_GetSymTag(scopes.first()) == DW_TAG_compile_unit))
            return candidate;
    }
    return 0;
}

U64 ELF_GetEntryFuncPC()
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE main = ELF_GetDwarfMainFunc();
    if (!main)
        return ~0ull;
    const CAddrRange range = ELF_GetSymAddrRange(main);
    // A main without code (a declaration only) has no entry address.
    return range.size == 0 ? ~0ull : range.start;
}

QList<ELF_SYM_HANDLE> ELF_GetFuncsWithoutSrc()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    if (!model.Lookups.FuncsWithoutSrc.isEmpty())
        return model.Lookups.FuncsWithoutSrc;
    for (ELF_SYM_HANDLE function : std::as_const(model.FunctionTables.Functions)) {
        if (!function)
            continue;
        const CAddrRange range = ELF_GetSymAddrRange(function);
        const U64 start = range.start;
        bool hasSource;
        if (ELF_HasSrcLineAtAddr(start)) {
            hasSource = ELF_GetSrcFileAtAddr(start) != -1;
        } else {
            // The first line may start after the function's first bytes: its file
            // is asked at that line, where there is one.
            const U64 next = ELF_GetNextLineAddr(start);
            hasSource = next != ~0ull && next < SaturatedEnd(range) && ELF_GetSrcFileAtAddr(next) != -1;
        }
        if (!hasSource)
            model.Lookups.FuncsWithoutSrc.append(function);
    }
    return model.Lookups.FuncsWithoutSrc;
}
