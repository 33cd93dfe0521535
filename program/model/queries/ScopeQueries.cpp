// The symbol lists and filters, the lookups by name and by address, and the current
// scope (the function the debugger is stopped in and its locals).

#include "program/model/queries/ScopeQueries.h"

#include "program/links/CoreLink.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ModelSymbolLists.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

#include <cstring>

namespace {

// ELF symbol types of the symbol table.
const U16 ELF_SYM_TYPE_OBJECT = 1;

// Lets one list of DWARF kinds select from debug entries and symbol-table entries alike, by
// mapping the coarse symbol-table types onto the kinds they may stand for.
bool MatchesTag(ELF_SYM_HANDLE handle, U16 tag)
{
    const U16 own = ELF_GetSymTag(handle);
    // The two number spaces overlap: the symbol-table type 1 for objects is also the value of
    // DW_TAG_array_type. The raw comparison is therefore limited to debug entries.
    if (!ELF_IsElfSymHandle(handle))
        return own == tag;
    if (ELF_IsElfFuncType(own))
        return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
    if (own == ELF_SYM_TYPE_OBJECT)
        return tag == DW_TAG_formal_parameter || tag == DW_TAG_member || tag == DW_TAG_constant ||
               tag == DW_TAG_variable;
    // Symbol-table entries of other types correspond to no DWARF kind here, so a filter with tags
    // drops them.
    return false;
}

} // namespace

QList<ELF_SYM_HANDLE> ELF_GetFunctions()
{
    QMutexLocker locker(&ELF_ModelMutex);
    // The list is returned by value, so the caller can walk it after the lock is released. QList
    // shares its data until one side changes it, which keeps the copy cheap.
    return ElfModel().FunctionTables.Functions;
}

QList<ELF_SYM_HANDLE> ELF_GetGlobalVariables()
{
    QMutexLocker locker(&ELF_ModelMutex);
    return ElfModel().SymbolLists.GlobalVariables;
}

QList<ELF_SYM_HANDLE> ELF_GetInlineExpansions(ELF_SYM_HANDLE function)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!function)
        return {};
    QList<ELF_SYM_HANDLE> instances;
    // The table stores placement records; callers get just the handle of each instance, in the
    // table's order.
    for (const ELF_INLINE_INSTANCE &placed : ElfModel().FunctionTables.InlineExpansions.InstancesOf(function))
        instances.append(placed.Instance);
    return instances;
}

QList<ELF_SYM_HANDLE> ELF_GetScopeSymbols(bool all)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const QList<ELF_SYM_HANDLE> &symbols = ElfModel().Lookups.ScopeSymbols;
    if (all)
        return symbols;
    // An all-ones address means that the symbol has none. Such locals stay reachable through
    // `all`, which returns the list unfiltered.
    QList<ELF_SYM_HANDLE> located;
    for (ELF_SYM_HANDLE symbol : symbols)
        if (symbol && ELF_GetSymAddr(symbol, false) != ~0ull)
            located.append(symbol);
    return located;
}

QList<ELF_SYM_HANDLE> ELF_GetAncestors(ELF_SYM_HANDLE handle)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // Symbol-table entries have no debug entry and so no parents. Callers get an empty list and
    // need no check of their own.
    if (!handle || ELF_IsElfSymHandle(handle))
        return {};
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    if (!die)
        return {};
    ELF_SYM_HANDLE chain[ELF_DIE_SCOPE_CHAIN_MAX] = {};
    const I32 count = ELFAPI_GetScopeChain(die, chain);
    QList<ELF_SYM_HANDLE> ancestors;
    // The second condition keeps the read inside the array whatever count comes back, and a count
    // of zero or less gives an empty list.
    for (I32 i = 0; i < count && i < I32(ELF_DIE_SCOPE_CHAIN_MAX); ++i)
        ancestors.append(chain[i]);
    return ancestors;
}

QList<ELF_SYM_HANDLE> ELF_GetEnclosingScopes(ELF_SYM_HANDLE handle)
{
    // The order of this table is the order of the result, since the filter groups by tag. For a
    // class nested in a structure nested in another class, both classes come before the structure
    // between them.
    static const U16 scopeTags[] = {DW_TAG_lexical_block,  DW_TAG_subprogram, DW_TAG_class_type,
                                    DW_TAG_structure_type, DW_TAG_namespace,  DW_TAG_compile_unit};
    QMutexLocker locker(&ELF_ModelMutex);
    return ELF_FilterSymsByTag(ELF_GetAncestors(handle), U32(std::size(scopeTags)), scopeTags);
}

QList<ELF_SYM_HANDLE> ELF_FilterSymsByTag(const QList<ELF_SYM_HANDLE> &list, U32 count, const U16 *tags)
{
    // A count of 0 means "no filter" and is tested before the pointer, so `tags` may be null then.
    // A null pointer with another count matches nothing.
    if (count == 0)
        return list;
    QList<ELF_SYM_HANDLE> filtered;
    if (!tags)
        return filtered;
    QMutexLocker locker(&ELF_ModelMutex);
    // The tags form the outer loop, which is what groups the result by kind. A symbol is appended
    // once for each tag it matches: a symbol-table object filtered by variable and member appears
    // in both groups.
    for (U32 k = 0; k < count; ++k)
        for (ELF_SYM_HANDLE symbol : list)
            if (symbol && MatchesTag(symbol, tags[k]))
                filtered.append(symbol);
    return filtered;
}

QList<ELF_SYM_HANDLE> ELF_FilterSymsByAncestorName(const QList<ELF_SYM_HANDLE> &list, ELF_SYM_HANDLE handle)
{
    if (!handle)
        return list;
    QMutexLocker locker(&ELF_ModelMutex);
    // Scopes are compared by name, not by handle, so a namespace reopened in several units counts
    // as one scope.
    const QString name = ELF_GetSymName(handle);
    QList<ELF_SYM_HANDLE> filtered;
    // Nameless entries (blocks) name no scope: a nameless handle matches nothing.
    if (name.isEmpty())
        return filtered;
    for (ELF_SYM_HANDLE symbol : list) {
        // Symbol-table entries have no ancestors and therefore drop out of the result.
        const QList<ELF_SYM_HANDLE> ancestors = ELF_GetAncestors(symbol);
        for (ELF_SYM_HANDLE ancestor : ancestors)
            if (ELF_GetSymName(ancestor) == name) {
                filtered.append(symbol);
                // One match is enough; going on would add a symbol twice when two of its scopes
                // share the name.
                break;
            }
    }
    return filtered;
}

QList<ELF_SYM_HANDLE> ELF_FindSymbols(const QString &name, bool global, bool scope, bool types, bool elf,
                                      bool order)
{
    if (name.isEmpty())
        return {};
    QMutexLocker locker(&ELF_ModelMutex);
    // The lock spans all the lookups, so their parts come from one and the same scope and model.
    QList<ELF_SYM_HANDLE> found;
    if (scope)
        found += ELF_FindScopeSymsByName(name);
    if (global)
        found += ELF_FindGlobalSymsByName(name);
    if (types)
        found += ELF_FindTypesByName(name);
    if (elf)
        found += ELF_FindElfSymsByName(name);
    // Without `order` the parts stay as joined, with the locals ahead of the globals.
    if (order)
        ELF_OrderFoundSymbols(found);
    return found;
}

QList<ELF_SYM_HANDLE> ELF_GetSymbolsAtAddr(U64 address, bool global, bool scope, bool elf)
{
    QMutexLocker locker(&ELF_ModelMutex);
    QList<ELF_SYM_HANDLE> found;
    // The scope lookup gives a single handle, and 0 must not get into the list.
    if (scope)
        if (const ELF_SYM_HANDLE symbol = ELF_GetScopeSymAtAddr(address))
            found.append(symbol);
    if (global)
        found += ELF_FindGlobalSymsAtAddr(address);
    if (elf)
        found += ELF_FindElfSymsAtAddr(address);
    ELF_OrderFoundSymbols(found);
    return found;
}

ELF_SYM_HANDLE ELF_GetElfSymAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const QList<ELF_SYM_HANDLE> found = ELF_FindElfSymsAtAddr(address);
    return found.isEmpty() ? 0 : found.first();
}

QString ELF_GetDataItemLabel(U64 address, bool startOnly)
{
    // Reads the core layer's table only, so it takes no model lock: the core layer
    // may guard its table with a lock of its own.
    const int index = Core::GetDataItemIndex(address);
    if (index < 0)
        return QString();
    CORE_DATA_ITEM_VIEW item;
    if (Core::GetDataItem(index, &item) < 0)
        return QString();
    // The name sits in a fixed-size array and may fill it without a terminating zero, so the
    // search for its end is bounded by the array.
    const size_t length = strnlen(item.Name, sizeof(item.Name));
    // With an item that starts at 0x100 and an address of 0x104 inside it, `startOnly` gives an
    // empty string, otherwise the item's name.
    if (length == 0 || (startOnly && address != item.Start))
        return QString();
    return QString::fromUtf8(item.Name, qsizetype(length));
}

namespace {

// The caller holds ELF_ModelMutex across the whole change: no lookup sees the new function
// with the old list.
void SetScopeFuncLocked(ELF_SYM_HANDLE function)
{
    // Without an open program the scope stays as it is.
    if (!ELF_ProgramFile)
        return;
    ELF_MODEL &model = ElfModel();
    // The addresses of locals depend on the frame: recomputed on next use.
    model.Lookups.ScopeAddrIndex.clear();
    // This test comes after the clearing above because a stop in the same function can have
    // another frame, as in a recursion: the list and the names still hold, the addresses do not.
    if (function == ELF_ScopeFunc)
        return;
    // The name index describes the old locals and must go together with the list; the next lookup
    // by name then rebuilds it from the new one.
    ELF_FillLocalList(model.Lookups.ScopeSymbols, function);
    model.Lookups.ScopeNameIndex.clear();
    ELF_ScopeFunc = function;
}

} // namespace

void ELF_SetScopeAddr(U64 pc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // The function is looked up under the same lock that covers the change, so the handle and the
    // scope it sets belong to one state of the model.
    SetScopeFuncLocked(ELF_GetFuncAtAddr(pc, false));
}

void ELF_SetScopeFunc(ELF_SYM_HANDLE function)
{
    QMutexLocker locker(&ELF_ModelMutex);
    SetScopeFuncLocked(function);
}
