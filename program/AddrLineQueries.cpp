// Address and source-line queries.

#include "program/AddrLineQueries.h"

#include "program/CodeLineAnalysis.h"
#include "program/CoreLink.h"
#include "program/ModelLineMapping.h"
#include "program/ProgramModel.h"

#include <QMutexLocker>

#include <algorithm>

QList<CSrcLoc> ELF_GetSrcLocsAtAddr(U64 address)
{
    return ELF_CollectSrcLocsAtAddr(address);
}

// An address can carry several locations, and the order in which they were collected decides which
// one is first. ELF_IsLineStartAddr and ELF_FindNextLineStartAddr take this one as the line of the
// address.
CSrcLoc ELF_GetFirstSrcLocAtAddr(U64 address)
{
    QList<CSrcLoc> locs = ELF_CollectSrcLocsAtAddr(address);
    return locs.isEmpty() ? CSrcLoc() : locs.first();
}

CSrcLoc ELF_GetLastSrcLocAtAddr(U64 address)
{
    QList<CSrcLoc> locs = ELF_CollectSrcLocsAtAddr(address);
    return locs.isEmpty() ? CSrcLoc() : locs.last();
}

bool ELF_HasSrcLineAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ElfModel().AddrMap.contains(address))
        return true;
    return !ELF_GetSrcLocsNearAddr(address).isEmpty();
}

// Holds the model lock while calling queries that lock it again, as do many functions below, so
// ELF_ModelMutex has to allow a second lock by the thread that holds it.
bool ELF_RangeHasSrcLine(const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (ELF_HasSrcLineAtAddr(range.start))
        return true;
    U64 next = ELF_GetNextLineAddr(range.start);
    // The end is exclusive: for a range from 0x100 to 0x110, a next line address of 0x110 does not
    // count. The test for all ones keeps "none" from being taken as an address.
    return next != ~0ull && next < range.End();
}

// Only file and line form the key, so the column of loc plays no part.
QList<U64> ELF_GetSrcLocAddrs(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    QList<U64> addresses;
    ELF_LINE_KEY key{loc.FileNo, loc.Line};
    for (auto it = model.LineMap.constFind(key); it != model.LineMap.constEnd() && it.key() == key; ++it)
        addresses.append(it->Address);
    // Entries of one line at one address (columns, inlined call sites) give it once.
    std::sort(addresses.begin(), addresses.end());
    // unique() drops only neighbouring duplicates, so it depends on the sort above. Callers also
    // rely on the order: ELF_GetSrcLocAddr takes the first entry as the lowest.
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

U64 ELF_GetSrcLocAddr(const CSrcLoc &loc)
{
    QList<U64> addresses = ELF_GetSrcLocAddrs(loc);
    return addresses.isEmpty() ? ~0ull : addresses.first();
}

// Needs LineAddrs sorted ascending. lower_bound finds the first entry not below the address, so
// the one before it is strictly lower: with 0x100, 0x108 and 0x110, address 0x108 gives 0x100 and
// 0x100 gives all ones.
U64 ELF_GetPrevLineAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const std::vector<U64> &lines = ElfModel().LineAddrs;
    auto it = std::lower_bound(lines.begin(), lines.end(), address);
    return it == lines.begin() ? ~0ull : *(it - 1);
}

// upper_bound skips an entry equal to the address, so with 0x100, 0x108 and 0x110, address 0x108
// gives 0x110 and 0x110 gives all ones.
U64 ELF_GetNextLineAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const std::vector<U64> &lines = ElfModel().LineAddrs;
    auto it = std::upper_bound(lines.begin(), lines.end(), address);
    return it == lines.end() ? ~0ull : *it;
}

I32 ELF_GetSrcFileAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    if (!model.AddrMap.contains(address)) {
        // An address inside a line's code is looked up by the nearest line address below it: with
        // line addresses 0x100 and 0x108, 0x104 is treated as 0x100.
        address = ELF_GetPrevLineAddr(address);
        if (address == ~0ull)
            return -1;
    }
    QList<CSrcLoc> locs = ELF_CollectSrcLocsAtAddr(address);
    if (locs.isEmpty())
        return -1;
    U32 fileNo = U32(locs.first().FileNo);
    // A file missing from the tables counts as lowest 0 and highest 0.
    if (address < model.FileLowestAddr.value(fileNo, 0) || address > model.FileHighestAddr.value(fileNo, 0))
        return -1;
    return locs.first().FileNo;
}

bool ELF_IsLineStartAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    if (!model.AddrMap.contains(address))
        return false;
    const CSrcLoc first = ELF_GetFirstSrcLocAtAddr(address);
    // A line with a single address cannot continue from an earlier one, so the look at the
    // previous line address is skipped.
    if (ELF_GetSrcLocAddrs(first).size() == 1)
        return true;
    const U64 previous = ELF_GetPrevLineAddr(address);
    for (auto it = model.AddrMap.constFind(previous); it != model.AddrMap.constEnd() && it.key() == previous;
         ++it)
        if (it->FileNo == first.FileNo && it->Line == first.Line)
            return false;
    return true;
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

namespace {

// The first line of `fileNo` with code among `from`, `from + step`, ... `to` (inclusive).
CSrcLoc FindCodeLine(I32 fileNo, I64 from, I64 to, I64 step)
{
    const ELF_MODEL &model = ElfModel();
    if (model.LineMap.isEmpty())
        return CSrcLoc();
    for (I64 line = from; step > 0 ? line <= to : line >= to; line += step) {
        if (line < INT32_MIN || line > INT32_MAX)
            break;
        if (model.LineMap.contains(ELF_LINE_KEY{fileNo, I32(line)}))
            return CSrcLoc(fileNo, I32(line), 0);
    }
    return CSrcLoc();
}

} // namespace

CSrcLoc ELF_GetNextCodeLine(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (loc.Line >= -1000 && loc.Line <= -2)
        return CSrcLoc();
    return FindCodeLine(loc.FileNo, I64(loc.Line) + 1, I64(loc.Line) + 1000, 1);
}

CSrcLoc ELF_GetPrevCodeLine(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    // Probing line by line down to 0 is cheap near the start of a file; from a far
    // line (a large or damaged line number) one pass over the line map is bounded.
    if (loc.Line <= 0 || loc.Line <= model.LineMap.size())
        return FindCodeLine(loc.FileNo, I64(loc.Line) - 1, 0, -1);
    I32 best = -1;
    for (auto it = model.LineMap.keyBegin(); it != model.LineMap.keyEnd(); ++it)
        if (it->FileNo == loc.FileNo && it->Line < loc.Line && it->Line >= 0 && it->Line > best)
            best = it->Line;
    return best < 0 ? CSrcLoc() : CSrcLoc(loc.FileNo, best, 0);
}

// Walks forward from the aligned address and collects instruction starts until the next line
// start, a failed analysis or the scan limit. With 2-byte alignment, instructions of 4 and 2 bytes
// at 0x100 and a line start at 0x106, the result is 0x100 and 0x104.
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
        // Tested only once an instruction has been collected; otherwise the line start the walk
        // sets out from would end it at once.
        if (!addresses.isEmpty() && lastLength != 0 && ELF_IsLineStartAddr(c))
            break;
        U64 step;
        // Data between instructions is stepped over by its word size and not added to the result.
        if (Core::IsDataAddr(c)) {
            step = Core::GetWordSizeAt(c);
        } else {
            INST_INFO info;
            // Nothing is known past an address the core cannot analyse.
            if (Core::AnalyzeInst(c, &info) < 0)
                break;
            addresses.append(c);
            lastLength = info.Length;
            // An instruction length of 0 still advances by the alignment, so the loop cannot stand
            // still.
            step = std::max<U64>(alignment, info.Length);
        }
        // Near the top of the address space the sum can wrap, which would restart the walk at low
        // addresses.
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

// Joins the instructions of the separate blocks a line was compiled into. The start addresses
// ascend, and `block` keeps the latest walk so that a start it already covered is not walked
// again.
QList<U64> ELF_GetSrcLineInstAddrs(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const QList<U64> starts = ELF_GetSrcLocAddrs(loc);
    const U64 maxInstLen = Core::GetMaxInstLen();
    QList<U64> result;
    QList<U64> block;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // A line address right behind the previous one continues its block.
        if (i > 0 && starts[i] - starts[i - 1] <= maxInstLen)
            continue;
        if (block.contains(starts[i]))
            continue;
        block = ELF_GetInstAddrsFromAddr(starts[i]);
        if (!block.isEmpty() && ELF_ClassifyCodeAddr(block.last()) == 1)
            block.removeLast();
        result += block;
    }
    return result;
}

// Returns 0 and the first address whose file or line differs from the first location at `address`,
// or -1 with *out untouched. The search ends at its own limit or at HighestFuncAddr, whichever is
// lower. out may be null.
int ELF_FindNextLineStartAddr(U64 address, U64 *out)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    const CSrcLoc here = ELF_GetFirstSrcLocAtAddr(address);
    const U64 alignment = std::max<U32>(Core::GetInstAlign(), 1);
    const U64 limit =
        address + ELF_NEXT_LINE_SEARCH_LIMIT < address ? ~0ull : address + ELF_NEXT_LINE_SEARCH_LIMIT;
    // All ones, which other queries return for "none", is not rounded down, so it is not below the
    // limit and the search fails at once.
    U64 e = address == ~0ull ? address : address - address % alignment;
    for (; e < limit && e < model.HighestFuncAddr; e += alignment) {
        for (auto it = model.AddrMap.constFind(e); it != model.AddrMap.constEnd() && it.key() == e; ++it) {
            if (it->IsValid() && (it->FileNo != here.FileNo || it->Line != here.Line)) {
                if (out)
                    *out = e;
                return 0;
            }
        }
        if (e + alignment < e)
            break;
    }
    return -1;
}
