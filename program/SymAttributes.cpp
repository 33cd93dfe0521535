// Symbol attribute queries: kind, address range, function test and call site,
// each cached per handle in the program model.

#include "program/SymAttributes.h"

#include "program/DwarfAttributes.h"
#include "program/ModelFunctions.h"
#include "program/ModelSourceFiles.h"
#include "program/ProgramModel.h"
#include "program/SymHandleAccess.h"

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

namespace {

// The call site of an inlined instance as the entry records it; all zero without a
// call line.
CSrcLoc ReadCallSrcLoc(ELF_SYM_HANDLE handle)
{
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    // A symbol-table handle has no entry either, so it takes this path too and gets the all-zero
    // location.
    if (!die)
        return CSrcLoc();
    I32 found = 0;
    const I64 line = ELFAPI_GetAttrInt(die, DW_AT_call_line, &found);
    // The line is read as 64 bits and range-checked before the cast, so a value such as 0x80000000
    // is rejected instead of turning negative.
    if (!found || line <= 0 || line > 0x7FFFFFFF)
        return CSrcLoc();
    CSrcLoc loc;
    loc.Line = I32(line);
    const I64 column = ELFAPI_GetAttrInt(die, DW_AT_call_column, &found);
    // A missing or out-of-range column only zeroes the column; the line already read still makes a
    // usable call site.
    loc.Column = found && column > 0 && column <= 0x7FFFFFFF ? I32(column) : 0;
    const char *path = ELFAPI_GetDeclFilePath(die, DW_AT_call_file);
    loc.FileNo = path && *path ? I32(ELF_GetFileNo(path)) : 0;
    return loc;
}

} // namespace

U16 ELF_GetSymTag(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return ELF_SYM_TAG_INVALID;
    QMutexLocker locker(&ELF_ModelMutex);
    QHash<ELF_SYM_HANDLE, U16> &cache = ElfModel().SymTags;
    auto cached = cache.constFind(handle);
    if (cached != cache.constEnd())
        return *cached;
    const U16 tag = ELFAPI_GetSymTag(handle);
    // The invalid tag is stored like any other, so a handle that failed its check keeps answering
    // 0xFFFF until the cache is emptied.
    cache.insert(handle, tag);
    return tag;
}

CAddrRange ELF_GetSymAddrRange(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return CAddrRange();
    QMutexLocker locker(&ELF_ModelMutex);
    QHash<ELF_SYM_HANDLE, CAddrRange> &cache = ElfModel().SymAddrRanges;
    auto cached = cache.constFind(handle);
    if (cached != cache.constEnd())
        return *cached;
    const CAddrRange range = ELF_GetFirstRangePiece(handle);
    cache.insert(handle, range);
    return range;
}

bool ELF_IsElfSymHandle(ELF_SYM_HANDLE handle)
{
    return handle != 0 && (handle & ELF_HANDLE_TAG_MASK) == ELF_HANDLE_TAG &&
           (handle & ELF_HANDLE_ELF_SYMBOL) != 0;
}

bool ELF_IsFunction(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return false;
    const U16 tag = ELF_GetSymTag(handle);
    // The two handle kinds number their tags separately, so the kind must be tested first: 2 is a
    // function among ELF symbol types but a class type among DWARF tags, and 13 is a member there.
    if (ELF_IsElfSymHandle(handle))
        return tag == 2 || tag == 13;
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

CSrcLoc ELF_GetInlineCallSrcLoc(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return CSrcLoc();
    QMutexLocker locker(&ELF_ModelMutex);
    QHash<ELF_SYM_HANDLE, CSrcLoc> &cache = ElfModel().InlineCallSrcLocs;
    auto cached = cache.constFind(handle);
    if (cached != cache.constEnd())
        return *cached;
    const CSrcLoc loc = ReadCallSrcLoc(handle);
    // An all-zero location is cached as well, so an entry without a call line is read once and not
    // on every query.
    cache.insert(handle, loc);
    return loc;
}
