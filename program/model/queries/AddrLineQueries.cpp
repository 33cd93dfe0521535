// Address and source-line queries.

#include "program/model/queries/AddrLineQueries.h"

#include "program/links/CoreLink.h"
#include "program/model/CodeLineAnalysis.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <QMutexLocker>

#include <algorithm>

QList<CSrcLoc> ELF_GetSrcLocsAtAddr(U64 address)
{
    return ELF_CollectSrcLocsAtAddr(address);
}

CSrcLoc ELF_GetFirstSrcLocAtAddr(U64 address)
{
    CSrcLoc first;
    return ELF_FindFirstSrcLocAtAddr(address, &first) ? first : CSrcLoc();
}

CSrcLoc ELF_GetLastSrcLocAtAddr(U64 address)
{
    QList<CSrcLoc> locs = ELF_CollectSrcLocsAtAddr(address);
    return locs.isEmpty() ? CSrcLoc() : locs.last();
}

CSrcLoc ELF_GetFrameSrcLocAtAddr(U64 address)
{
    CSrcLoc loc;
    return ELF_FindFrameSrcLocAtAddr(address, &loc) ? loc : CSrcLoc();
}

bool ELF_HasSrcLineAtAddr(U64 address)
{
    return ELF_HasSrcLocsNearAddr(address);
}

bool ELF_RangeHasSrcLine(const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ELF_HasSrcLineAtAddr(range.start))
        return true;
    U64 next = ELF_GetNextLineAddr(range.start);
    return next != ~0ull && next < range.End();
}

QList<U64> ELF_GetSrcLocAddrs(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    QList<U64> addresses = ElfLineMap_LineAddrs(loc.FileNo, loc.Line);
    // Entries of one line at one address (columns, inlined call sites) give it once.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

U64 ELF_GetSrcLocAddr(const CSrcLoc &loc)
{
    QList<U64> addresses = ELF_GetSrcLocAddrs(loc);
    return addresses.isEmpty() ? ~0ull : addresses.first();
}

U64 ELF_GetPrevLineAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const LargeVector<U64> &lines = ElfModel().LineMap.LineAddrs;
    auto it = std::lower_bound(lines.begin(), lines.end(), address);
    return it == lines.begin() ? ~0ull : *(it - 1);
}

U64 ELF_GetNextLineAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const LargeVector<U64> &lines = ElfModel().LineMap.LineAddrs;
    auto it = std::upper_bound(lines.begin(), lines.end(), address);
    return it == lines.end() ? ~0ull : *it;
}

I32 ELF_GetSrcFileAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // The address itself when it is a line address, else the line address below it.
    const LargeVector<U64> &lines = ElfModel().LineMap.LineAddrs;
    auto after = std::upper_bound(lines.begin(), lines.end(), address);
    if (after == lines.begin())
        return -1;
    return ElfLineMap_SrcFileAtLineAddr(size_t(after - lines.begin()) - 1);
}

bool ELF_IsLineStartAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ElfLineMap_HasAddr(address))
        return false;
    const CSrcLoc first = ELF_GetFirstSrcLocAtAddr(address);
    if (ELF_GetSrcLocAddrs(first).size() == 1)
        return true;
    return !ElfLineMap_AddrHasLine(ELF_GetPrevLineAddr(address), first.FileNo, first.Line);
}

bool ELF_IsSrcLineDistinct(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!loc.IsValid() || !ELF_SrcLocHasCode(loc))
        return false;
    const CSrcLoc next = ELF_GetNextCodeLine(loc);
    if (!next.IsValid())
        return true;
    const QList<U64> own = ELF_GetSrcLocAddrs(loc);
    const QList<U64> following = ELF_GetSrcLocAddrs(next);
    for (U64 address : own)
        if (following.contains(address))
            return false;
    return true;
}

CSrcLoc ELF_GetNextCodeLine(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (loc.Line >= -1000 && loc.Line <= -2)
        return CSrcLoc();
    I32 line = 0;
    if (!ElfLineMap_FindLine(loc.FileNo, I64(loc.Line) + 1, I64(loc.Line) + 1000, false, &line))
        return CSrcLoc();
    return CSrcLoc(loc.FileNo, line, 0);
}

CSrcLoc ELF_GetPrevCodeLine(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // Line 0 counts; negative lines do not.
    I32 line = 0;
    if (!ElfLineMap_FindLine(loc.FileNo, 0, I64(loc.Line) - 1, true, &line))
        return CSrcLoc();
    return CSrcLoc(loc.FileNo, line, 0);
}

QList<U64> ELF_GetInstAddrsFromAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (address == ~0ull || !Core::PluginReady())
        return {};
    const U64 alignment = std::max<U32>(Core::GetInstAlign(), 1);
    const U64 limit = address + ELF_INST_SCAN_LIMIT < address ? ~0ull : address + ELF_INST_SCAN_LIMIT;
    QList<U64> addresses;
    U32 lastLength = 0;
    for (U64 c = address - address % alignment; c < limit;) {
        if (!addresses.isEmpty() && lastLength != 0 && ELF_IsLineStartAddr(c))
            break;
        U64 step;
        if (Core::IsDataAddr(c)) {
            // Data is stepped over by the instruction alignment: it need not start or end
            // on a word (a halfword pads a literal pool, a table of halfword offsets ends
            // mid-word), and a word's step could jump over the first instruction behind it.
            step = alignment;
        } else {
            INST_INFO info;
            // Nothing is known past an address the core cannot analyse.
            if (Core::AnalyzeInst(c, &info) < 0)
                break;
            addresses.append(c);
            lastLength = info.Length;
            step = std::max<U64>(alignment, info.Length);
        }
        if (c + step < c)
            break;
        c += step;
    }
    return addresses;
}

QList<U64> ELF_GetSrcLocFirstBlockInsts(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const U64 address = ELF_GetSrcLocAddr(loc);
    return address == ~0ull ? QList<U64>() : ELF_GetInstAddrsFromAddr(address);
}

QList<U64> ELF_GetSrcLineInstAddrs(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const QList<U64> starts = ELF_GetSrcLocAddrs(loc);
    QList<U64> result;
    QList<U64> block;
    U64 blockEnd = 0; // one past the last instruction of `block`
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // A line address inside the block before it continues that block; one behind it
        // starts a block of its own, however close (another line's code may lie between).
        if (!block.isEmpty() && starts[i] >= block.first() && starts[i] < blockEnd)
            continue;
        block = ELF_GetInstAddrsFromAddr(starts[i]);
        if (!block.isEmpty() && ELF_ClassifyCodeAddr(block.last()) == 1)
            block.removeLast();
        result += block;
        blockEnd = 0;
        if (!block.isEmpty()) {
            INST_INFO info;
            const U64 length = Core::AnalyzeInst(block.last(), &info) < 0 ? 1 : std::max<U64>(1, info.Length);
            blockEnd = block.last() + length;
        }
    }
    return result;
}

int ELF_FindNextLineStartAddr(U64 address, U64 *out)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    const CSrcLoc here = ELF_GetFirstSrcLocAtAddr(address);
    const U64 alignment = std::max<U32>(Core::GetInstAlign(), 1);
    const U64 limit =
        address + ELF_NEXT_LINE_SEARCH_LIMIT < address ? ~0ull : address + ELF_NEXT_LINE_SEARCH_LIMIT;
    U64 e = address == ~0ull ? address : address - address % alignment;
    const U64 end = std::min(limit, model.SymbolLists.HighestFuncAddr);
    if (e >= end)
        return -1;
    // A statement starts only at a line address (a statement row): walk those on the
    // alignment instead of every slot. It is another statement where its location,
    // the first location every address query answers there, names another line, so a
    // step over never stops on the statement it started from.
    const LargeVector<U64> &lines = model.LineMap.LineAddrs;
    for (auto it = std::lower_bound(lines.begin(), lines.end(), e); it != lines.end() && *it < end; ++it) {
        CSrcLoc loc;
        if (*it % alignment != 0 || !ELF_FindStatementStartAt(*it, &loc))
            continue;
        if (loc.FileNo != here.FileNo || loc.Line != here.Line) {
            if (out)
                *out = *it;
            return 0;
        }
    }
    return -1;
}

namespace {

// How far the row of an address is searched for its end.
constexpr U64 kRowSearchLimit = 256;

bool SameRowLoc(const CSrcLoc &a, const CSrcLoc &b)
{
    return a.FileNo == b.FileNo && a.Line == b.Line && a.Column == b.Column;
}

// Where the code of the line-table row at an address ends, as gdb reads a row's range: the first
// address after it that another row governs, in steps of the alignment.
U64 RowEndAt(U64 pc, U32 alignment)
{
    const CSrcLoc row = ELF_GetLineRowLocAtAddr(pc);
    const U64 nextLine = ELF_GetNextLineAddr(pc);
    U64 end = pc + alignment;
    while (end - pc < kRowSearchLimit && end != nextLine && SameRowLoc(ELF_GetLineRowLocAtAddr(end), row))
        end += alignment;
    return end;
}

} // namespace

CSrcLoc ELF_GetLastRowSrcLocAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    return ElfLineMap_LastRowLocAtAddr(address);
}

U64 ELF_GetFuncBodyStart(ELF_SYM_HANDLE function, U32 alignment)
{
    alignment = std::max<U32>(alignment, 1);
    const CAddrRange range = ELF_GetSymAddrRange(function);
    if (!range.size)
        return ~0ull;
    if (ELF_GetSrcLocsAtAddr(range.start).size() >= 2)
        return range.start;
    const U64 next = ELF_GetNextLineAddr(range.start);
    if (next == ~0ull || next >= range.End())
        return range.start;
    bool statement = false;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        CSrcLoc loc;
        statement = ELF_FindStatementStartAt(next, &loc);
    }
    if (statement)
        return next;
    const U64 rowEnd = RowEndAt(next, alignment);
    return rowEnd < range.End() ? rowEnd : next;
}

U64 ELF_GetFuncBreakAddr(ELF_SYM_HANDLE function)
{
    const CAddrRange range = ELF_GetSymAddrRange(function);
    if (!range.size)
        return ~0ull;
    bool exact = false;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        exact = ELFAPI_UnitHasExactLocations(function);
    }
    return exact ? range.start : ELF_GetFuncBodyStart(function, Core::GetInstAlign());
}
