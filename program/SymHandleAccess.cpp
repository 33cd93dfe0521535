// Handle accessors: check the handle, then answer from the debug-information
// entry or from the ELF symbol table.

#include "program/SymHandleAccess.h"

#include "program/DwarfAttributes.h"
#include "program/DwarfLocations.h"
#include "program/DwarfTypes.h"
#include "program/ElfDebugInfo.h"
#include "program/ElfFile.h"
#include "program/ElfSymbols.h"

#include <libdwarf/dwarf.h>

namespace {

// One buffer per thread: the next name lookup on the same thread overwrites the previous result,
// so a caller comparing two names must copy the first.
thread_local char t_symNameBuffer[ELF_SYM_NAME_BUFFER_SIZE];

// What a handle names once checked: the file and either the entry or the symbol.
struct CHECKED_HANDLE
{
    // After a successful check exactly one of Die and Symbol is set. The defaults matter:
    // accessors tell the two kinds apart by a non-null Die or a Symbol below 0.
    ELF_FILE *File = nullptr;
    Dwarf_Die Die = nullptr;
    I64 Symbol = -1;
};

// Every accessor that takes a handle passes through here, directly or by way of another accessor.
// Decoding comes first, then the file, then the entry or symbol, so nothing is looked up in a file
// that did not pass its guard. On false the result may be partly filled and must not be used.
bool Check(ELF_SYM_HANDLE handle, CHECKED_HANDLE *checked)
{
    ELF_SYM_HANDLE_FIELDS fields;
    if (ElfHandle_Decode(handle, &fields) < 0)
        return false;
    ELF_FILE *file = ELFAPI_GetHandleFile(handle);
    if (!ElfApi_Guarded(file))
        return false;
    checked->File = file;
    if (!fields.IsElfSymbol) {
        checked->Die = ELFAPI_GetDieByKey(file, fields.Key);
        return checked->Die != nullptr;
    }
    // Symbol keys are indexes from 0: with a SymCount of 10, key 9 passes and key 10 fails.
    if (fields.Key >= file->SymCount)
        return false;
    checked->Symbol = I64(fields.Key);
    return true;
}

bool IsFunctionType(U32 type)
{
    return type == STT_FUNC || type == 13; // 13: Thumb functions of some toolchains
}

} // namespace

ELF_SYM_HANDLE ELFAPI_GetDieHandle(const ELF_FILE *file, Dwarf_Die die)
{
    // A null entry gives handle 0, so callers can pass on the result of an entry lookup without
    // testing it first.
    if (!die || !ElfApi_InTable(file))
        return 0;
    return ELFAPI_MakeDieHandle(file, ELFAPI_GetDieKey(die));
}

Dwarf_Die ELFAPI_GetDieOfHandle(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    // Null means either a failed check or a valid symbol-table handle, whose Die stays null.
    return Check(handle, &checked) ? checked.Die : nullptr;
}

U16 ELFAPI_GetSymTag(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return ELF_SYM_TAG_INVALID;
    if (checked.Die)
        return ELFAPI_GetDieTag(checked.Die);
    return U16(ELFAPI_GetSymType(checked.File, U32(checked.Symbol)));
}

const char *ELFAPI_GetSymName(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return nullptr;
    const char *name = checked.Die ? ELFAPI_GetDieName(checked.Die)
                                   : ELFAPI_GetSymNameByIndex(checked.File, U32(checked.Symbol));
    if (!name)
        return nullptr;
    ELFAPI_CopyString(t_symNameBuffer, name, ELF_SYM_NAME_BUFFER_SIZE);
    return t_symNameBuffer;
}

U64 ELFAPI_GetSymSize(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return 0;
    if (checked.Die)
        return ELFAPI_GetDieSize(checked.Die);
    const Elf64_Sym *symbol = ELFAPI_GetSymEntry(checked.File, U32(checked.Symbol));
    if (!symbol)
        return 0;
    // value + size must not pass the top of the address space.
    const U64 limit = ~symbol->st_value;
    // For a value of 0xFFFFFFFFFFFFFFF0 the limit is 0xF, so a size of 0x20 comes back as 0xF and
    // the sum ends at the highest address instead of wrapping to 0x10.
    return symbol->st_size > limit ? limit : symbol->st_size;
}

I64 ELFAPI_GetSymSectionIndex(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return -1;
    if (checked.Die)
        return ELFAPI_IsInfoDie(checked.Die) ? checked.File->DebugInfoSection
                                             : checked.File->DebugTypesSection;
    return ELFAPI_GetSymShndx(checked.File, U32(checked.Symbol));
}

U64 ELFAPI_GetElfSymValue(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    // A debug-information handle passes the check but leaves Symbol at -1, so it gets the same
    // all-ones answer as an invalid handle.
    if (!Check(handle, &checked) || checked.Symbol < 0)
        return ~0ull;
    const U64 value = ELFAPI_GetSymValue(checked.File, U32(checked.Symbol));
    // Only function symbols have their value adjusted to an instruction address; other symbols
    // keep every bit of theirs.
    return IsFunctionType(ELFAPI_GetSymType(checked.File, U32(checked.Symbol))) ? ElfApi_AlignInst(value)
                                                                                : value;
}

U32 ELFAPI_GetElfSymBinding(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked) || checked.Symbol < 0)
        return ELF_SYM_BINDING_NONE;
    return ELFAPI_GetSymBind(checked.File, U32(checked.Symbol));
}

// Returns the number of ranges, each written as a start and an end. Null pairs or a capacity of 0
// only asks for the count; a capacity counts pairs, so the array needs twice as many elements.
I32 ELFAPI_GetSymAddrRanges(ELF_SYM_HANDLE handle, I32 capacity, U64 *pairs)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return 0;
    if (checked.Die) {
        U64 pair[2];
        // A single low/high pair is tried first; the range list is read only when the entry has
        // none.
        if (ELFAPI_GetDieLowHigh(checked.Die, 1, pair)) {
            if (pairs && capacity > 0) {
                pairs[0] = pair[0];
                pairs[1] = pair[1];
            }
            return 1;
        }
        return ELFAPI_GetDieRanges(checked.Die, capacity, pairs);
    }
    if (pairs && capacity > 0) {
        pairs[0] = ELFAPI_GetElfSymValue(handle);
        // A symbol at 0x1000 of size 0x20 gives 0x1000 and 0x1020, the end being one past the last
        // byte. A symbol of size 0 still counts as one range, with equal start and end.
        pairs[1] = pairs[0] + ELFAPI_GetSymSize(handle);
    }
    return 1;
}

ELF_SYM_LOC ELFAPI_GetSymLocation(ELF_SYM_HANDLE handle, U64 framePc)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return ElfLoc_Empty();
    if (checked.Die)
        return ELFAPI_GetDieLocationByTagIn(checked.File, checked.Die, framePc);
    const Elf64_Sym *symbol = ELFAPI_GetSymEntry(checked.File, U32(checked.Symbol));
    // A checked symbol whose record cannot be fetched gives the constant ~0, whereas a handle that
    // fails the check gives an empty location.
    if (!symbol)
        return ElfLoc_Const(~0ull);
    const U32 type = ELF64_ST_TYPE(symbol->st_info);
    // An object symbol's value is the address where the data lives, so it becomes a memory
    // location; an untyped symbol's value is itself the result, so it becomes a constant. Other
    // types, functions included, have no location here. The frame address only matters for
    // debug-information entries.
    if (type == STT_OBJECT)
        return ElfLoc_Memory(symbol->st_value);
    if (type == STT_NOTYPE)
        return ElfLoc_Const(symbol->st_value);
    return ElfLoc_Empty();
}

ELF_SYM_HANDLE ELFAPI_GetSymUnit(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return 0;
    if (checked.Die)
        return ELFAPI_GetDieHandle(checked.File, ELFAPI_GetUnitDie(checked.Die));
    const I64 fileSymbol = ELFAPI_FindFileSymOfSym(checked.File, U32(checked.Symbol));
    // For a symbol the unit is the file symbol found for it, returned as a symbol-table handle; 0
    // when there is none.
    return fileSymbol < 0 ? 0 : ELFAPI_MakeSymHandle(checked.File, U32(fileSymbol));
}

ELF_SYM_HANDLE ELFAPI_GetTypeOfDie(Dwarf_Die die)
{
    // The handle is built with the file of the entry that holds the attribute; a null referenced
    // entry becomes handle 0.
    return ELFAPI_GetDieHandle(ELFAPI_GetFileOfDie(die), ELFAPI_GetAttrDie(die, DW_AT_type));
}

ELF_SYM_HANDLE ELFAPI_ApplyDieFunc(ELF_DIE_FUNC function, ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    // Only debug-information handles reach the callback; a symbol-table handle has no entry to
    // give it and yields 0.
    if (!function || !Check(handle, &checked) || !checked.Die)
        return 0;
    // The callback's result is turned into a handle of the same file, and a null result into 0.
    return ELFAPI_GetDieHandle(checked.File, function(checked.Die));
}

ELF_SYM_HANDLE ELFAPI_ApplyDieFuncIdx(ELF_DIE_FUNC_IDX function, ELF_SYM_HANDLE handle, I32 index)
{
    CHECKED_HANDLE checked;
    if (!function || !Check(handle, &checked) || !checked.Die)
        return 0;
    return ELFAPI_GetDieHandle(checked.File, function(checked.Die, index));
}

I32 ELFAPI_GetSymArrayInfo(ELF_SYM_HANDLE handle, ELF_ARRAY_INFO *info)
{
    if (!info)
        return -1;
    *info = ELF_ARRAY_INFO();
    // The caller's record has been reset by now, so a handle without an entry returns -1 with
    // default values and not those of an earlier query.
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    return die ? ELFAPI_GetArrayInfo(die, info) : -1;
}
