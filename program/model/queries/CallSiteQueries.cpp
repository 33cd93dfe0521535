// Call sites and their parameters, looked up in the calling function's entries on demand: the
// program model keeps no index of them, and a frame asks for one call at a time.

#include "program/model/queries/CallSiteQueries.h"

#include "program/model/ProgramModel.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

namespace {

// The DWARF 5 tags and attributes and their GNU forms of DWARF 4.
enum : U16
{
    TAG_CALL_SITE = 0x48,
    TAG_CALL_SITE_PARAMETER = 0x49,
    TAG_GNU_CALL_SITE = 0x4109,
    TAG_GNU_CALL_SITE_PARAMETER = 0x410a,
    AT_CALL_RETURN_PC = 0x7d,
    AT_CALL_VALUE = 0x7e,
    AT_GNU_CALL_SITE_VALUE = 0x2111,
};

enum : int
{
    SEARCH_DEPTH_MAX = 32,        // nested blocks and inlined instances searched
    SEARCH_ENTRIES_MAX = 1 << 16, // entries visited in one function
};

// State shared by one lookup: the query fills in the inputs, and the recursive walk updates the
// budget, the found mark and the result in place.
struct CALL_SITE_SEARCH
{
    ELF_FILE *File = nullptr;
    Dwarf_Debug Dbg = nullptr;
    // Tells libdwarf which section the entries come from; the sibling step needs the same setting
    // as the entry it starts from.
    Dwarf_Bool IsInfo = true;
    U64 ReturnAddress = 0;
    U32 Register = 0;
    // One budget for the whole lookup, not per level: blocks, call sites, parameters and unrelated
    // entries all draw on the same 65536 visits.
    int Budget = SEARCH_ENTRIES_MAX;
    bool Found = false; // the call was found (with or without the parameter)
    ELF_SYM_LOC Value = ElfLoc_Empty();
};

// Visits the children of `parent`, each released after its visit.
template <typename VISIT> void ForEachChild(CALL_SITE_SEARCH &search, Dwarf_Die parent, VISIT visit)
{
    Dwarf_Error error = nullptr;
    Dwarf_Die child = nullptr;
    if (dwarf_child(parent, &child, &error) != DW_DLV_OK)
        return;
    // The found mark is tested at every level, so one match ends the loops of all enclosing scopes
    // as the recursion unwinds.
    while (child && search.Budget-- > 0 && !search.Found) {
        visit(child);
        Dwarf_Die next = nullptr;
        const int result = dwarf_siblingof_b(search.Dbg, child, search.IsInfo, &next, &error);
        // Released only after its sibling has been fetched, because the sibling call starts from
        // this entry.
        dwarf_dealloc_die(child);
        child = result == DW_DLV_OK ? next : nullptr;
    }
    // Still held when the budget ran out before this entry was visited.
    if (child)
        dwarf_dealloc_die(child);
}

void ReadParameter(CALL_SITE_SEARCH &search, Dwarf_Die site)
{
    ForEachChild(search, site, [&search](Dwarf_Die parameter) {
        const U16 tag = ELFAPI_GetDieTag(parameter);
        if (tag != TAG_CALL_SITE_PARAMETER && tag != TAG_GNU_CALL_SITE_PARAMETER)
            return;
        const ELF_SYM_LOC where =
            ELFAPI_GetDieLocationIn(search.File, parameter, ELF_LOC_NO_FRAME_PC, DW_AT_location);
        // Only a parameter located wholly in the wanted register matches; one passed in memory or
        // split over several pieces is skipped.
        if (where.Count != 1 || where.Pieces[0].Kind != ELF_LOC_REGISTER ||
            where.Pieces[0].Register != search.Register)
            return;
        ELF_SYM_LOC value =
            ELFAPI_GetDieLocationIn(search.File, parameter, ELF_LOC_NO_FRAME_PC, AT_CALL_VALUE);
        // The GNU attribute is read only when the standard one gives no location pieces.
        if (value.Count == 0)
            value =
                ELFAPI_GetDieLocationIn(search.File, parameter, ELF_LOC_NO_FRAME_PC, AT_GNU_CALL_SITE_VALUE);
        search.Value = value;
    });
}

void Search(CALL_SITE_SEARCH &search, Dwarf_Die scope, int depth)
{
    // The function itself is depth 0, so scopes at depth 32 are still searched and those at 33 are
    // not.
    if (depth > SEARCH_DEPTH_MAX)
        return;
    ForEachChild(search, scope, [&search, depth](Dwarf_Die child) {
        const U16 tag = ELFAPI_GetDieTag(child);
        if (tag == TAG_CALL_SITE || tag == TAG_GNU_CALL_SITE) {
            I32 found = 0;
            U64 returnPc = ELFAPI_GetAttrValue(child, AT_CALL_RETURN_PC, &found);
            // The GNU form keeps the return address in DW_AT_low_pc.
            if (!found)
                returnPc = ELFAPI_GetAttrValue(child, DW_AT_low_pc, &found);
            if (found && ELFAPI_CodeAddrOfDie(child, returnPc) == search.ReturnAddress) {
                ReadParameter(search, child);
                // Set after the parameters are read: set earlier, it would stop ForEachChild
                // before the first parameter.
                search.Found = true;
            }
        } else if (tag == DW_TAG_lexical_block || tag == DW_TAG_inlined_subroutine) {
            Search(search, child, depth + 1);
        }
    });
}

} // namespace

ELF_SYM_LOC ELF_GetCallSiteParamValue(ELF_SYM_HANDLE caller, U64 returnAddress, U32 dwarfReg)
{
    QMutexLocker locker(&ELF_ModelMutex);
    CALL_SITE_SEARCH search;
    search.File = ELFAPI_GetProgramFile();
    Dwarf_Die function = caller ? ELFAPI_GetDieOfHandle(caller) : nullptr;
    if (!search.File || !function)
        return ElfLoc_Empty();
    search.Dbg = ELFAPI_GetDwarf(search.File);
    search.IsInfo = dwarf_get_die_infotypes_flag(function);
    search.ReturnAddress = returnAddress;
    search.Register = dwarfReg;
    if (search.Dbg)
        Search(search, function, 0);
    // Still the empty location when no call or parameter matched, or when the file has no DWARF
    // data.
    return search.Value;
}
