// Steps of the debug-information pass that belong to the entry walk: unit
// entries, the walk itself, the main-function tests and freeing what the walk
// keeps.

#include "program/reader/dwarf/ElfDebugSteps.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfEntryTable.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include <libdwarf/dwarf.h>

#include <algorithm>

I32 ElfDebug_RegisterUnitEntry(ELF_FILE *file, Dwarf_Die die, U64 key)
{
    (void)key;
    return ELFAPI_RegisterDie(file, die);
}

I32 ElfDebug_WalkUnit(ELF_FILE *file, U64 key, bool typeUnit, ELF_WALK_LOG *scratch)
{
    (void)typeUnit; // the walk tells type units by their section and root tag
    Dwarf_Die root = ELFAPI_GetDieOfKey(file, key);
    return root ? ELFAPI_WalkUnit(file, root, scratch) : -1;
}

const char *ElfDebug_GetEntryName(ELF_FILE *file, U64 key)
{
    return ELFAPI_GetDieName(ELFAPI_GetDieOfKey(file, key));
}

U64 ElfDebug_FindTypeSignature(ELF_FILE *file, U64 signature)
{
    if (!ElfApi_InTable(file) || !file->Debug)
        return 0;
    ELF_DEBUG_STATE *debug = file->Debug;
    auto &table = debug->TypeSignatures;
    if (!debug->TypeSignaturesSorted) {
        std::stable_sort(
            table.begin(), table.end(),
            [](const std::pair<U64, U64> &a, const std::pair<U64, U64> &b) { return a.first < b.first; });
        debug->TypeSignaturesSorted = true;
    }
    auto found =
        std::lower_bound(table.begin(), table.end(), signature,
                         [](const std::pair<U64, U64> &entry, U64 value) { return entry.first < value; });
    return found != table.end() && found->first == signature ? found->second : 0;
}

namespace {
void ReleaseEntryExtra(ELF_DIE_EXTRA *extra)
{
    if (extra->Die) {
        dwarf_dealloc_die(extra->Die);
        extra->Die = nullptr;
    }
    // The lists and their keys live in the file's arena, released with it.
}
} // namespace

void ElfDebug_FreeEntries(ELF_FILE *file)
{
    ELF_DEBUG_STATE *debug = file->Debug;
    ElfEntryTable_Free(debug, ReleaseEntryExtra);
    ElfNameIndex_Free(file);
    debug->TypeSignatures.clear();
    debug->TypeSignaturesSorted = false;
    ElfDebug_ResetAttributeCaches();
}
