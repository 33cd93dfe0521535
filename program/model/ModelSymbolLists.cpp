// The symbol-list build steps: the kept ELF symbol-table entries with their
// address index, and the debug-information lists of the program model.

#include "program/model/ModelSymbolLists.h"

#include "program/model/ProgramModel.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QtGlobal>

#include <algorithm>

namespace {

// Whether a data symbol's section is part of the program image. The null section
// and indexes beyond the table have no flags.
bool IsInLoadedSection(const ELF_FILE *file, I64 section, U32 sectionCount)
{
    if (section <= 0 || section >= I64(sectionCount))
        return false;
    return (ELFAPI_GetSectionFlags(file, U32(section)) & (SHF_ALLOC | SHF_EXECINSTR)) != 0;
}

void WarnNullEntries(const QList<ELF_SYM_HANDLE> &list)
{
    const qsizetype nulls = std::count(list.cbegin(), list.cend(), ELF_SYM_HANDLE(0));
    if (nulls > 0)
        qWarning("Warning: found %lld null pointers in symbol list", static_cast<long long>(nulls));
}

// Puts the first function of each address's symbols first: a function names the
// place better than the data or mapping symbols that share its address. Moved ahead
// of the others, which keep their order. `index` is sorted by address.
void PutFunctionsFirst(std::vector<ELF_ADDR_SYMBOL> &index)
{
    for (auto group = index.begin(); group != index.end();) {
        auto end = group;
        while (end != index.end() && end->Address == group->Address)
            ++end;
        if (!ELF_IsElfFuncType(ELFAPI_GetSymTag(group->Handle))) {
            auto function = std::find_if(group + 1, end, [](const ELF_ADDR_SYMBOL &symbol) {
                return ELF_IsElfFuncType(ELFAPI_GetSymTag(symbol.Handle));
            });
            if (function != end)
                std::rotate(group, function, function + 1);
        }
        group = end;
    }
}

} // namespace

bool ELF_IsElfFuncType(U32 type)
{
    return type == STT_FUNC || type == 13;
}

void ELF_InitElfSymbolList()
{
    ELF_MODEL &model = ElfModel();
    model.SymbolLists.LowestFuncAddr = ~0ull;
    model.SymbolLists.HighestFuncAddr = 0;
    model.SymbolLists.ElfFunctions.clear();
    model.SymbolLists.ElfAddrIndex.clear();
    model.SymbolLists.ElfSymbols.clear();
    model.SymbolLists.ElfSymAddrs.clear();

    const ELF_FILE *file = ELFAPI_GetProgramFile();
    const U32 count = ELFAPI_GetElfSymCount(file);
    const U32 sectionCount = ELFAPI_GetSectionCount(file);
    const bool relocate = ELFAPI_HasRelocRanges();
    model.SymbolLists.ElfSymbols.reserve(count);
    model.SymbolLists.ElfSymAddrs.reserve(count);
    model.SymbolLists.ElfAddrIndex.reserve(count);

    for (U32 i = 0; i < count; ++i) {
        const ELF_SYM_HANDLE handle = ELFAPI_GetElfSymHandle(file, i);
        if (!handle)
            continue;
        U64 address = ELFAPI_GetElfSymValue(handle);
        if (relocate && address != ~0ull)
            address = ELFAPI_RelocateAddr(address, 1, 0);
        if (address == ~0ull)
            continue;

        const U32 type = ELFAPI_GetSymTag(handle);
        if (ELF_IsElfFuncType(type)) {
            if (!ELF_IsInImage(address))
                continue;
            model.SymbolLists.ElfFunctions.append(handle);
            model.SymbolLists.LowestFuncAddr = std::min(model.SymbolLists.LowestFuncAddr, address);
            model.SymbolLists.HighestFuncAddr = std::max(model.SymbolLists.HighestFuncAddr, address);
        } else {
            const I64 section = ELFAPI_GetSymSectionIndex(handle);
            if (section != -1 && section != SHN_ABS && !IsInLoadedSection(file, section, sectionCount))
                continue;
        }
        model.SymbolLists.ElfAddrIndex.push_back({address, handle});
        model.SymbolLists.ElfSymbols.append(handle);
    }

    std::vector<ELF_ADDR_SYMBOL> &index = model.SymbolLists.ElfAddrIndex;
    ELF_SortAddrIndex(index);
    // Every address once, ascending: the sorted index has them all, in runs.
    for (const ELF_ADDR_SYMBOL &symbol : index)
        if (model.SymbolLists.ElfSymAddrs.empty() || model.SymbolLists.ElfSymAddrs.back() != symbol.Address)
            model.SymbolLists.ElfSymAddrs.push_back(symbol.Address);
}

void ELF_SortAddrIndex(std::vector<ELF_ADDR_SYMBOL> &index)
{
    // The handles of one file ascend with their places in the table, so a sort that puts
    // greater handles first among equal addresses gives the table order backwards,
    // whatever order the index came in, and needs no stable sort's buffer.
    std::sort(index.begin(), index.end(), [](const ELF_ADDR_SYMBOL &a, const ELF_ADDR_SYMBOL &b) {
        return a.Address != b.Address ? a.Address < b.Address : a.Handle > b.Handle;
    });
    PutFunctionsFirst(index);
}

I32 ELF_FillSymbolList(QList<ELF_SYM_HANDLE> &list, ELF_LIST_COUNT_FUNC count, ELF_LIST_ITEM_FUNC item)
{
    list.clear();
    if (!count || !item)
        return -1;
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    const U32 total = count(file);
    list.reserve(total);
    for (U32 j = 0; j < total; ++j)
        list.append(item(file, j));
    WarnNullEntries(list);
    return I32(std::min<U64>(total, 0x7FFFFFFF));
}

I32 ELF_FillLocalList(QList<ELF_SYM_HANDLE> &list, ELF_SYM_HANDLE handle)
{
    list.clear();
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    const I32 total = die ? ELFAPI_GetLocalCountOfDie(die) : 0;
    if (total <= 0)
        return 0;
    list.reserve(total);
    for (I32 j = 0; j < total; ++j)
        list.append(ELFAPI_ApplyDieFuncIdx(ELFAPI_GetLocal, handle, j));
    WarnNullEntries(list);
    return total;
}

void ELF_InitDwarfSymbolLists()
{
    ELF_MODEL &model = ElfModel();
    ELF_FillSymbolList(model.SymbolLists.InlinedSubroutines, ELFAPI_GetInlineFuncCount,
                       ELFAPI_GetInlineFuncHandle);
    ELF_FillSymbolList(model.SymbolLists.Subprograms, ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle);
    ELF_FillSymbolList(model.SymbolLists.GlobalVariables, ELFAPI_GetGlobalCount, ELFAPI_GetGlobalHandle);
    ELF_FillSymbolList(model.SymbolLists.Namespaces, ELFAPI_GetNamespaceCount, ELFAPI_GetNamespaceHandle);
    ELF_FillSymbolList(model.SymbolLists.CompilationUnits, ELFAPI_GetCUCount, ELFAPI_GetCUHandle);
    ELF_FillSymbolList(model.SymbolLists.Types, ELFAPI_GetTypeCount, ELFAPI_GetTypeHandle);
}
