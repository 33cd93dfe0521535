// Address and source-line queries.

#include "program/AddrLineQueries.h"

#include "program/ModelLineMapping.h"
#include "program/ProgramModel.h"

#include <QMutexLocker>

#include <algorithm>

QList<CSrcLoc> ELF_GetSrcLocsAtAddr(U64 address)
{
    return ELF_CollectSrcLocsAtAddr(address);
}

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
    const ELF_MODEL &model = ElfModel();
    QList<U64> addresses;
    ELF_LINE_KEY key{loc.FileNo, loc.Line};
    for (auto it = model.LineMap.constFind(key); it != model.LineMap.constEnd() && it.key() == key; ++it)
        addresses.append(it->Address);
    std::sort(addresses.begin(), addresses.end());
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
    const std::vector<U64> &lines = ElfModel().LineAddrs;
    auto it = std::lower_bound(lines.begin(), lines.end(), address);
    return it == lines.begin() ? ~0ull : *(it - 1);
}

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
