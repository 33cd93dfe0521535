// The function at an address.

#include "program/FuncAtQueries.h"

#include "program/ModelAddrRanges.h"
#include "program/ProgramModel.h"
#include "program/SymAttributes.h"

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

ELF_SYM_HANDLE ELF_GetFuncAtAddr(U64 address, bool enclosing)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // Outermost first: the last inlined instance is the deepest.
    const QList<ELF_SYM_HANDLE> found = ELF_GetFuncsAtAddrCached(address);
    if (!enclosing)
        for (qsizetype i = found.size() - 1; i >= 0; --i)
            if (found[i] && !ELF_IsElfSymHandle(found[i]) &&
                ELF_GetSymTag(found[i]) == DW_TAG_inlined_subroutine)
                return found[i];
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
