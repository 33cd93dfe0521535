// Handle accessors: check the handle, then answer from the debug-information
// entry or from the ELF symbol table.

#include "program/reader/handles/SymHandleAccess.h"

#include "program/containers/LittleEndianBytes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfLeb128.h"
#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfSymbols.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

thread_local char t_symNameBuffer[ELF_SYM_NAME_BUFFER_SIZE];

// What a handle names once checked: the file and either the entry or the symbol.
struct CHECKED_HANDLE
{
    ELF_FILE *File = nullptr;
    Dwarf_Die Die = nullptr;
    I64 Symbol = -1;
};

// The handle's fields and its file, when the handle decodes and its file is open.
bool CheckFile(ELF_SYM_HANDLE handle, ELF_SYM_HANDLE_FIELDS *fields, ELF_FILE **file)
{
    if (ElfHandle_Decode(handle, fields) < 0)
        return false;
    *file = ELFAPI_GetHandleFile(handle);
    return ElfApi_Guarded(*file);
}

bool Check(ELF_SYM_HANDLE handle, CHECKED_HANDLE *checked)
{
    ELF_SYM_HANDLE_FIELDS fields;
    ELF_FILE *file = nullptr;
    if (!CheckFile(handle, &fields, &file))
        return false;
    checked->File = file;
    if (!fields.IsElfSymbol) {
        checked->Die = ELFAPI_GetDieByKey(file, fields.Key);
        return checked->Die != nullptr;
    }
    if (fields.Key >= file->SymCount)
        return false;
    checked->Symbol = I64(fields.Key);
    return true;
}

enum OWN_LOW_HIGH
{
    OWN_LOW_HIGH_RANGE,  // the pair is written
    OWN_LOW_HIGH_NO_LOW, // the entry has no DW_AT_low_pc of its own
    OWN_LOW_HIGH_OTHER,  // anything else: the general reader decides
};

// The entry's own DW_AT_low_pc and DW_AT_high_pc, read without the attribute
// objects the general reader allocates (most entries with code have both). Where
// both are there in address or length forms, the general reader, which tries the
// entry's own attributes first, gives the same pair (as code addresses, see
// ELFAPI_CodeAddrOfFile); everything else is left to it.
OWN_LOW_HIGH ReadOwnLowHigh(const ELF_FILE *file, Dwarf_Die die, U64 *pair)
{
    Dwarf_Debug dbg = file->Debug ? file->Debug->Dbg : nullptr;
    Dwarf_Addr low = 0;
    Dwarf_Error error = nullptr;
    const int lowResult = dwarf_lowpc(die, &low, &error);
    if (lowResult != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        return lowResult == DW_DLV_NO_ENTRY ? OWN_LOW_HIGH_NO_LOW : OWN_LOW_HIGH_OTHER;
    }
    low = ELFAPI_CodeAddrOfFile(file, low);
    Dwarf_Addr value = 0;
    Dwarf_Half form = 0;
    Dwarf_Form_Class formClass = DW_FORM_CLASS_UNKNOWN;
    if (dwarf_highpc_b(die, &value, &form, &formClass, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        return OWN_LOW_HIGH_OTHER;
    }
    U64 high = value;
    switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata:
        // DWARF 4 and later: high_pc is the length.
        high = low + value;
        if (high < low)
            return OWN_LOW_HIGH_OTHER;
        break;
    default:
        if (!ELFAPI_IsAddressForm(form))
            return OWN_LOW_HIGH_OTHER;
        high = ELFAPI_CodeAddrOfFile(file, high);
    }
    if (low >= high)
        return OWN_LOW_HIGH_OTHER;
    pair[0] = low;
    pair[1] = high;
    return OWN_LOW_HIGH_RANGE;
}

// The address ranges of an entry (as ELFAPI_GetSymAddrRanges).
I32 GetDieAddrRanges(const ELF_FILE *file, Dwarf_Die die, I32 capacity, U64 *pairs)
{
    U64 pair[2];
    const OWN_LOW_HIGH own = ReadOwnLowHigh(file, die, pair);
    if (own == OWN_LOW_HIGH_NO_LOW) {
        if (ELFAPI_HasOwnAttr(die, DW_AT_ranges) && !ELFAPI_HasOwnAttr(die, DW_AT_high_pc))
            // Code in pieces (an inlined instance, a function with a cold part): its own
            // list is its code, whatever the entries it links to say.
            return ELFAPI_GetDieRanges(die, capacity, pairs);
        // No low_pc through the linked entries either (an abstract entry of inlined
        // code): no pair, whatever high_pc says, so the search for it is left out.
        if (!ELFAPI_HasAttr(die, DW_AT_low_pc))
            return ELFAPI_GetDieRanges(die, capacity, pairs);
    }
    if (own == OWN_LOW_HIGH_RANGE || ELFAPI_GetDieLowHigh(die, 1, pair)) {
        if (pairs && capacity > 0) {
            pairs[0] = pair[0];
            pairs[1] = pair[1];
        }
        return 1;
    }
    return ELFAPI_GetDieRanges(die, capacity, pairs);
}

// An entry of a unit the walk's scanner read, whose attributes are read from the image.
struct KEPT_ENTRY
{
    ELF_FILE *File = nullptr;
    const ELF_KEPT_UNIT *Unit = nullptr;
    U64 Offset = 0;

    const ELF_SCAN_BYTES &Section() const { return File->Debug->ScanSections.Info; }
    const U8 *UnitEnd() const { return Section().Data + Unit->End; }
    bool Find(U16 attribute, U16 *form, const U8 **value, I64 *implicitConst) const
    {
        return ElfKeptUnit_FindValue(Section(), *Unit, Offset, attribute, form, value, implicitConst);
    }
    // Several attributes in one pass over the entry's attributes.
    void FindAll(ELF_KEPT_VALUE *values, U32 count) const
    {
        ElfKeptUnit_FindValues(Section(), *Unit, Offset, values, count);
    }
};

// Names the attributes asked of a kept entry, one per value, in order.
template <size_t COUNT> void Ask(ELF_KEPT_VALUE (&values)[COUNT], const U16 (&attributes)[COUNT])
{
    for (size_t i = 0; i < COUNT; ++i)
        values[i].Attribute = attributes[i];
}

// The kept entry of a handle whose entry the walk's scanner read; false for every
// other handle (its queries go through the library).
bool KeptEntryOf(ELF_SYM_HANDLE handle, KEPT_ENTRY *entry)
{
    ELF_SYM_HANDLE_FIELDS fields;
    if (!CheckFile(handle, &fields, &entry->File) || fields.IsElfSymbol || !fields.DebugInfo ||
        !entry->File->Debug)
        return false;
    const ELF_DEBUG_STATE *debug = entry->File->Debug;
    // Only an entry the walk met: a key that names no entry start is the library's to refuse.
    if (debug->KeptUnits.empty() || !ELFAPI_PeekDieInfo(entry->File, fields.Key))
        return false;
    entry->Offset = fields.Key & ELF_KEY_OFFSET_MASK;
    entry->Unit = ElfKeptUnit_Find(debug->KeptUnits, entry->Offset);
    return entry->Unit != nullptr;
}

// The entry's code read from the image, without a library object, where the
// library's reading (GetDieAddrRanges) would find it in the entry itself: its own
// low and high pc (as ReadOwnLowHigh gives them), its own range list (no low or high
// pc of its own, a DW_AT_ranges), or no pieces for an entry without code and links.
// The pieces the file keeps, as code addresses, the first `capacity` into `pairs`;
// -1 where the library's reading decides. The open asks this of every function and
// inlined instance.
I32 KeptCodeRanges(ELF_SYM_HANDLE handle, I32 capacity, U64 *pairs)
{
    KEPT_ENTRY entry;
    if (!KeptEntryOf(handle, &entry))
        return -1;
    enum
    {
        LOW,
        HIGH,
        RANGES,
        SPECIFICATION,
        ABSTRACT_ORIGIN,
        DECLARATION,
        ASKED
    };
    ELF_KEPT_VALUE values[ASKED];
    Ask(values, {DW_AT_low_pc, DW_AT_high_pc, DW_AT_ranges, DW_AT_specification, DW_AT_abstract_origin,
                 DW_AT_declaration});
    // Most entries with code have both pcs, and the pass ends where it found them;
    // the others are read whole once more.
    entry.FindAll(values, RANGES);
    const ELF_KEPT_VALUE &low = values[LOW], &high = values[HIGH];
    if (low.Found || high.Found) {
        if (!low.Found || !high.Found || low.Form != DW_FORM_addr)
            return -1;
        const U8 addressSize = entry.Unit->Layout.AddressSize;
        const U64 lowAddr = ELFAPI_CodeAddrOfFile(entry.File, LoadLittleEndian(low.Value, addressSize));
        U64 highAddr = 0;
        if (high.Form == DW_FORM_addr) {
            highAddr = ELFAPI_CodeAddrOfFile(entry.File, LoadLittleEndian(high.Value, addressSize));
        } else {
            // DWARF 4 and later: high_pc is the length (in a fixed-size constant form).
            U64 length = 0;
            const bool fixedConstant = high.Form == DW_FORM_data1 || high.Form == DW_FORM_data2 ||
                                       high.Form == DW_FORM_data4 || high.Form == DW_FORM_data8;
            if (!fixedConstant || !ElfScan_ReadConstant(high.Form, high.Value, entry.UnitEnd(), 0, &length))
                return -1;
            highAddr = lowAddr + length;
            if (highAddr < lowAddr)
                return -1;
        }
        if (lowAddr >= highAddr)
            return -1;
        if (pairs && capacity > 0) {
            pairs[0] = lowAddr;
            pairs[1] = highAddr;
        }
        return 1;
    }
    entry.FindAll(values + RANGES, ASKED - RANGES);
    if (!values[RANGES].Found) {
        // No code of its own, and no link through which a low pc could come (an
        // abstract function that was only inlined): no pieces, as the library's
        // reading finds after following every link.
        const bool linked =
            values[SPECIFICATION].Found || values[ABSTRACT_ORIGIN].Found || values[DECLARATION].Found;
        return linked ? -1 : 0;
    }
    const U16 form = values[RANGES].Form;
    const U8 *value = values[RANGES].Value;
    if (form != DW_FORM_sec_offset)
        return -1;
    const U64 offset = LoadLittleEndian(value, entry.Unit->Layout.OffsetSize);
    // Kept from call to call on each thread: the open asks for the ranges of tens of
    // thousands of entries, and a list of its own would be an allocation for each.
    thread_local std::vector<std::pair<U64, U64>> pieces;
    pieces.clear();
    if (!ElfKeptUnit_RangeListPieces(entry.File->Debug->ScanSections.RngLists, *entry.Unit, offset, &pieces))
        return -1;
    I32 count = 0;
    for (const auto &[start, end] : pieces)
        ELFAPI_AddCodePiece(entry.File, start, end, capacity, pairs, &count);
    return count;
}

} // namespace

bool ELFAPI_GetKeptCallSite(ELF_SYM_HANDLE handle, ELF_KEPT_CALL_SITE *site)
{
    KEPT_ENTRY entry;
    if (!KeptEntryOf(handle, &entry))
        return false;
    ELF_KEPT_VALUE values[3];
    Ask(values, {DW_AT_call_line, DW_AT_call_column, DW_AT_call_file});
    entry.FindAll(values, 3);
    U64 *read[] = {&site->Line, &site->Column, &site->FileIndex};
    for (int i = 0; i < 3; ++i) {
        if (!values[i].Found || !ElfScan_ReadConstant(values[i].Form, values[i].Value, entry.UnitEnd(),
                                                      values[i].ImplicitConst, read[i]))
            return false;
    }
    site->UnitKey = ElfDie_MakeKey(entry.Unit->Start, true);
    site->RootKey = ElfDie_MakeKey(entry.Unit->Root, true);
    site->File = entry.File;
    return true;
}

bool ELFAPI_GetKeptOwnName(ELF_SYM_HANDLE handle, bool linkageFirst, const char **name)
{
    KEPT_ENTRY entry;
    if (!KeptEntryOf(handle, &entry))
        return false;
    enum
    {
        LINKAGE,
        MIPS_LINKAGE,
        SPECIFICATION,
        NAME,
        ASKED
    };
    ELF_KEPT_VALUE values[ASKED];
    Ask(values, {DW_AT_linkage_name, DW_AT_MIPS_linkage_name, DW_AT_specification, DW_AT_name});
    entry.FindAll(values, ASKED);
    const ELF_KEPT_VALUE *chosen = nullptr;
    if (linkageFirst && values[LINKAGE].Found)
        chosen = &values[LINKAGE];
    else if (linkageFirst && values[MIPS_LINKAGE].Found)
        chosen = &values[MIPS_LINKAGE];
    else if (linkageFirst && values[SPECIFICATION].Found)
        return false; // the linkage name may come through the link
    else if (values[NAME].Found)
        chosen = &values[NAME];
    else
        return false; // the name comes through a link, or not at all
    const ELF_KEPT_UNIT &unit = *entry.Unit;
    const char *text = nullptr;
    if (!ElfScan_ReadString(entry.File->Debug->ScanSections, unit.Layout, unit.StrOffsetsBaseKnown,
                            unit.StrOffsetsBase, chosen->Form, chosen->Value, entry.UnitEnd(), &text))
        return false;
    // The name readers copy into buffers of their own and cut longer names short.
    if (chosen == &values[NAME] &&
        std::strlen(text) >= std::min<size_t>(ELF_SYM_NAME_BUFFER_SIZE, ELF_NAME_BUFFER_SIZE) - 1)
        return false;
    *name = text;
    return true;
}

ELF_SYM_HANDLE ELFAPI_GetAbstractOriginOf(ELF_SYM_HANDLE handle)
{
    KEPT_ENTRY entry;
    if (KeptEntryOf(handle, &entry)) {
        U16 form = 0;
        const U8 *value = nullptr;
        I64 unused = 0;
        U64 target = 0;
        if (!entry.Find(DW_AT_abstract_origin, &form, &value, &unused))
            return 0; // no origin of its own
        // An origin the walk met is an entry start: its handle is the answer the
        // library's reading gives, without reading either entry.
        if (ElfKeptUnit_Reference(entry.Section(), *entry.Unit, form, value, &target) &&
            ELFAPI_PeekDieInfo(entry.File, ElfDie_MakeKey(target, true)))
            return ELFAPI_MakeDieHandle(entry.File, ElfDie_MakeKey(target, true));
    }
    return ELFAPI_ApplyDieFunc(ELFAPI_GetAbstractOrigin, handle);
}

bool ELFAPI_HasOwnAttr(Dwarf_Die die, Dwarf_Half attribute)
{
    if (!die)
        return false;
    Dwarf_Bool present = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_hasattr(die, attribute, &present, &error) != DW_DLV_OK) {
        const ELF_FILE *file = ELFAPI_GetFileOfDie(die);
        if (error && file && file->Debug)
            dwarf_dealloc(file->Debug->Dbg, error, DW_DLA_ERROR);
        return false;
    }
    return present != 0;
}

ELF_SYM_HANDLE ELFAPI_GetDieHandle(const ELF_FILE *file, Dwarf_Die die)
{
    if (!die || !ElfApi_InTable(file))
        return 0;
    return ELFAPI_MakeDieHandle(file, ELFAPI_GetDieKey(die));
}

Dwarf_Die ELFAPI_GetDieOfHandle(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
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

U16 ELFAPI_GetRecordedDieTag(ELF_SYM_HANDLE handle)
{
    ELF_SYM_HANDLE_FIELDS fields;
    ELF_FILE *file = nullptr;
    if (!CheckFile(handle, &fields, &file) || fields.IsElfSymbol)
        return 0;
    // Registering an entry writes the tag the library gives for it into its record;
    // one look at the record finds both.
    const ELF_DIE_INFO *info = ELFAPI_PeekRegisteredDieInfo(file, fields.Key);
    return info ? info->Tag : 0;
}

ELF_SYM_HANDLE ELFAPI_GetOutermostWalkedSubprogram(ELF_SYM_HANDLE handle)
{
    ELF_SYM_HANDLE_FIELDS fields;
    ELF_FILE *file = nullptr;
    if (!CheckFile(handle, &fields, &file) || fields.IsElfSymbol)
        return 0;
    const bool isInfo = ElfDie_KeyIsInfo(fields.Key);
    U64 offset = fields.Key & ELF_HANDLE_OFFSET_MASK;
    U64 outermost = 0;
    // A parent precedes its children in the section: every step goes down in offset,
    // so the walk ends even where a damaged file links entries in a circle.
    for (I32 depth = 0; depth < ELF_DIE_ANCESTOR_DEPTH_MAX; ++depth) {
        const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(file, ElfDie_MakeKey(offset, isInfo));
        if (!info || info->Parent == 0 || info->Parent >= offset)
            break;
        offset = info->Parent;
        const ELF_DIE_INFO *parent = ELFAPI_PeekDieInfo(file, ElfDie_MakeKey(offset, isInfo));
        if (parent && parent->Tag == DW_TAG_subprogram)
            outermost = offset;
    }
    return outermost ? ELFAPI_MakeDieHandle(file, ElfDie_MakeKey(outermost, isInfo)) : 0;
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
    if (!Check(handle, &checked) || checked.Symbol < 0)
        return ~0ull;
    const U64 value = ELFAPI_GetSymValue(checked.File, U32(checked.Symbol));
    return ElfApi_IsFunctionType(ELFAPI_GetSymType(checked.File, U32(checked.Symbol)))
               ? ElfApi_AlignInst(value)
               : value;
}

U32 ELFAPI_GetElfSymBinding(ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked) || checked.Symbol < 0)
        return ELF_SYM_BINDING_NONE;
    return ELFAPI_GetSymBind(checked.File, U32(checked.Symbol));
}

I32 ELFAPI_GetSymAddrRanges(ELF_SYM_HANDLE handle, I32 capacity, U64 *pairs)
{
    if (const I32 pieces = KeptCodeRanges(handle, capacity < 0 ? 0 : capacity, pairs); pieces >= 0)
        return pieces;
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return 0;
    if (checked.Die)
        return GetDieAddrRanges(checked.File, checked.Die, capacity, pairs);
    if (pairs && capacity > 0) {
        pairs[0] = ELFAPI_GetElfSymValue(handle);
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
    if (!symbol)
        return ElfLoc_Const(~0ull);
    const U32 type = ELF64_ST_TYPE(symbol->st_info);
    if (type == STT_OBJECT)
        return ElfLoc_Memory(symbol->st_value);
    if (type == STT_NOTYPE)
        return ElfLoc_Const(symbol->st_value);
    return ElfLoc_Empty();
}

ELF_SYM_HANDLE ELFAPI_GetSymUnit(ELF_SYM_HANDLE handle)
{
    // An entry of a unit the walk's scanner read: its unit's root, without a library object.
    KEPT_ENTRY entry;
    if (KeptEntryOf(handle, &entry))
        return ELFAPI_MakeDieHandle(entry.File, ElfDie_MakeKey(entry.Unit->Root, true));
    CHECKED_HANDLE checked;
    if (!Check(handle, &checked))
        return 0;
    if (checked.Die)
        return ELFAPI_GetDieHandle(checked.File, ELFAPI_GetUnitDie(checked.Die));
    const I64 fileSymbol = ELFAPI_FindFileSymOfSym(checked.File, U32(checked.Symbol));
    return fileSymbol < 0 ? 0 : ELFAPI_MakeSymHandle(checked.File, U32(fileSymbol));
}

ELF_SYM_HANDLE ELFAPI_GetTypeOfDie(Dwarf_Die die)
{
    return ELFAPI_GetDieHandle(ELFAPI_GetFileOfDie(die), ELFAPI_GetAttrDie(die, DW_AT_type));
}

ELF_SYM_HANDLE ELFAPI_ApplyDieFunc(ELF_DIE_FUNC function, ELF_SYM_HANDLE handle)
{
    CHECKED_HANDLE checked;
    if (!function || !Check(handle, &checked) || !checked.Die)
        return 0;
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
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    return die ? ELFAPI_GetArrayInfo(die, info) : -1;
}
