// Type queries: sizes, array shapes, the underlying type, bit fields, member
// offsets, access rights, virtuality, the static test and constant-value blocks.
// The type text itself is composed in DwarfTypeText.cpp.

#include "program/reader/dwarf/DwarfTypes.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Longest DW_AT_type chain followed while looking for a size or a type entry,
// and deepest nesting of array shapes (an array's element size asks for the size
// of another type, maybe an array): a cyclic chain in a damaged file ends here.
const I32 kChainSteps = 64;
// Each level may ask twice (the underlying type's size check, then the element
// size), so the work grows as 2^nesting: arrays of typedef'd arrays deeper than
// this do not occur in real programs.
const I32 kArrayNesting = 8;

// Array shapes being computed on this thread, one inside the other.
thread_local I32 t_arrayNesting = 0;

// Set by the script command while the program model may be reading it.
std::atomic<U32> g_configFlags{0};

// The process-wide copy of the last constant-value block.
U8 *g_constBlock = nullptr;
U64 g_constBlockCapacity = 0;

Dwarf_Debug DebugOf(Dwarf_Die die)
{
    return ELFAPI_GetDwarf(ELFAPI_GetFileOfDie(die));
}

bool IsRefForm(Dwarf_Half form)
{
    switch (form) {
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup4:
    case DW_FORM_ref_sup8:
    case DW_FORM_GNU_ref_alt:
        return true;
    default:
        return false;
    }
}

// A bound of a subrange in the entry's own attribute list. Only constant forms
// give a number: a reference (a variable that holds the bound) or an expression
// is known only at run time, so such a bound is unknown (*known = false).
U64 SubrangeBound(Dwarf_Die die, Dwarf_Half attribute, bool *present, bool *known)
{
    *present = false;
    *known = false;
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, attribute, &found);
    if (!attr)
        return 0;
    *present = true;
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    const bool formRead = dwarf_whatform(attr, &form, &error) == DW_DLV_OK;
    if (error)
        dwarf_dealloc_error(DebugOf(die), error); // no report: the bound is unknown
    U64 value = 0;
    if (formRead && !IsRefForm(form) && form != DW_FORM_exprloc && form != DW_FORM_block1 &&
        form != DW_FORM_block2 && form != DW_FORM_block4 && form != DW_FORM_block) {
        I32 valueFound = 0;
        value = ELFAPI_GetAttrObjectValue(die, attr, &valueFound);
        *known = valueFound != 0;
        if (!*known)
            value = 0;
    }
    dwarf_dealloc_attribute(attr);
    return value;
}

U64 SubrangeCount(Dwarf_Die die, bool *known)
{
    bool present = false;
    const U64 count = SubrangeBound(die, DW_AT_count, &present, known);
    if (present)
        return *known ? count : 0;
    bool upperPresent = false, upperKnown = false, lowerPresent = false, lowerKnown = false;
    const U64 upper = SubrangeBound(die, DW_AT_upper_bound, &upperPresent, &upperKnown);
    const U64 lower = SubrangeBound(die, DW_AT_lower_bound, &lowerPresent, &lowerKnown);
    // No upper bound (a flexible array member) or one known only at run time: the
    // count is unknown, not 1.
    if (!upperKnown || (lowerPresent && !lowerKnown)) {
        *known = false;
        return 0;
    }
    *known = true;
    return upper - lower + 1;
}

bool IsBigEndian(Dwarf_Die die)
{
    return ELFAPI_GetByteOrder(ELFAPI_GetFileOfDie(die)) == 1;
}

U16 AddressSize(Dwarf_Die die)
{
    Dwarf_Half size = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_die_address_size(die, &size, &error) == DW_DLV_OK && size)
        return size;
    Dwarf_Debug dbg = DebugOf(die);
    if (error)
        dwarf_dealloc_error(dbg, error);
    error = nullptr;
    if (dbg && dwarf_get_address_size(dbg, &size, &error) == DW_DLV_OK)
        return size;
    if (error)
        dwarf_dealloc_error(dbg, error);
    return 0;
}

bool IsEvaluatedMemoryLocation(const ELF_SYM_LOC &location)
{
    return ELFAPI_IsLocEvaluated(location) && ELFAPI_IsLocMemory(location);
}

// The registered definition that the name index gives for a name and tag.
Dwarf_Die LookupDefinitionByName(ELF_FILE *file, const char *name, U16 tag)
{
    const U64 key = ElfNameIndex_Find(file, name, tag, false);
    return key ? ELFAPI_GetDieOfKey(file, key) : nullptr;
}

I32 ArrayInfo(Dwarf_Die die, ELF_ARRAY_INFO *info);

U64 TypeSize(Dwarf_Die die)
{
    if (!die)
        return 0;
    switch (ELFAPI_GetDieTag(die)) {
    case DW_TAG_pointer_type:
        return AddressSize(die);
    case DW_TAG_array_type: {
        ELF_ARRAY_INFO info;
        ArrayInfo(die, &info);
        return info.TotalSize;
    }
    default:
        return ELFAPI_GetByteSize(die);
    }
}

bool IsCodeTag(U16 tag)
{
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_lexical_block ||
           tag == DW_TAG_compile_unit;
}

U64 RangeSize(Dwarf_Die die);

U64 DieSize(Dwarf_Die die)
{
    if (!die)
        return 0;
    // The size of code is the length of its addresses: the DW_AT_type of a
    // function is its return type, whose size is not the function's.
    if (IsCodeTag(ELFAPI_GetDieTag(die)))
        return RangeSize(die);
    Dwarf_Die entry = die;
    for (I32 step = 0; entry && step < kChainSteps; ++step) {
        entry = ElfTypes_FollowSignature(entry);
        const U64 size = TypeSize(entry);
        if (size)
            return size;
        // An array of no elements (T[0], a flexible array member) has size 0;
        // its element type's size would be a wrong answer.
        if (ELFAPI_GetDieTag(entry) == DW_TAG_array_type)
            return 0;
        entry = ELFAPI_GetAttrDie(entry, DW_AT_type);
    }
    return RangeSize(die);
}

U64 RangeSize(Dwarf_Die die)
{
    U64 range[2] = {0, 0};
    bool hasRange = ELFAPI_GetDieLowHigh(die, 1, range) == 1;
    if (!hasRange)
        hasRange = ELFAPI_GetDieRanges(die, 1, range) > 0;
    if (!hasRange)
        return 0;
    U64 size = range[1] - range[0];
    if (size > ELFAPI_SIZE_LIMIT && ELFAPI_GetDieTag(die) != DW_TAG_compile_unit)
        ELFAPI_ReportSizeCheckFailure(range[0], &size);
    return size;
}

I32 ArrayInfo(Dwarf_Die die, ELF_ARRAY_INFO *info)
{
    std::memset(info, 0, sizeof(*info));
    if (!die || ELFAPI_GetDieTag(die) != DW_TAG_array_type)
        return -1;
    const bool isInfo = ELFAPI_IsInfoDie(die);
    Dwarf_Die child = ELFAPI_GetFirstChild(die);
    bool first = true;
    while (child && info->DimensionCount < ELF_ARRAY_MAX_DIMENSIONS) {
        if (ELFAPI_GetDieTag(child) == DW_TAG_subrange_type) {
            bool known = false;
            const U32 count = U32(SubrangeCount(child, &known));
            info->Dimensions[info->DimensionCount++] = count;
            // The element count is the product of the dimensions: one dimension of
            // 0 (int m[0][5]) leaves no elements at all.
            info->ElementCount = first ? count : info->ElementCount * count;
            first = false;
        }
        child = ELFAPI_GetNextSibling(child, isInfo);
    }
    ELFAPI_FreeDie(child);
    if (t_arrayNesting < kArrayNesting) {
        ++t_arrayNesting;
        info->ElementSize = DieSize(ELFAPI_GetUnderlyingType(die, 0));
        --t_arrayNesting;
    }
    info->TotalSize = info->ElementSize * info->ElementCount;
    return 0;
}

bool IsFlagSet(Dwarf_Die die, Dwarf_Half attribute)
{
    I32 found = 0;
    const U64 value = ELFAPI_GetAttrValue(die, attribute, &found);
    return found && value != 0;
}

// The storage unit of a bit field: the member's DW_AT_byte_size, else the size of
// the structure that holds it. Not DW_AT_bit_size / 8: that is the field's own
// width, and a 12-bit field in a 1-byte "unit" would land outside the structure.
U64 StorageSize(Dwarf_Die die)
{
    I32 found = 0;
    const U64 bytes = ELFAPI_GetAttrValue(die, DW_AT_byte_size, &found);
    if (found && bytes)
        return bytes;
    return TypeSize(ELFAPI_GetParentDie(die));
}

// Step 3 of the bit-offset rules: from an offset v counted from the most
// significant end to one counted from the least significant bit of the storage.
U64 FromMostSignificant(Dwarf_Die die, U64 v)
{
    const U64 storage = StorageSize(die);
    const U64 bits = ELFAPI_GetBitSize(die);
    if (bits == 0)
        return v;
    if (storage * 8 < v + bits)
        return 32 - bits - v;
    return storage * 8 - bits - v;
}

U64 BitOffsetDefault(Dwarf_Die die)
{
    I32 found = 0;
    const U64 dataBitOffset = ELFAPI_GetAttrValue(die, DW_AT_data_bit_offset, &found);
    if (found) {
        if (!IsBigEndian(die))
            return dataBitOffset;
        return FromMostSignificant(die, dataBitOffset);
    }
    const U64 v = ELFAPI_GetAttrValue(die, DW_AT_bit_offset, &found);
    return FromMostSignificant(die, found ? v : 0);
}

U64 BitOffsetAlternative(Dwarf_Die die)
{
    const bool bigEndian = IsBigEndian(die);
    I32 found = 0;
    U64 s = 0;
    U64 v = ELFAPI_GetAttrValue(die, DW_AT_data_bit_offset, &found);
    if (!found) {
        v = ELFAPI_GetAttrValue(die, DW_AT_bit_offset, &found);
        s = found && !bigEndian ? 1 : 0;
    }
    if (!found)
        v = 0;

    U64 c = 1;
    if (Dwarf_Die parent = ELFAPI_GetParentDie(die)) {
        if (Dwarf_Die first = ELFAPI_GetFirstChild(parent)) {
            I32 firstFound = 0;
            s = ELFAPI_GetAttrValue(first, DW_AT_data_bit_offset, &firstFound);
            if (!firstFound)
                s = ELFAPI_GetAttrValue(first, DW_AT_bit_offset, &firstFound);
            c = ELFAPI_GetBitSize(first);
            found = firstFound;
            ELFAPI_FreeDie(first);
        }
    }
    if (!found)
        return 0;

    const U64 storage = StorageSize(die);
    if ((bigEndian && s != 0) || (!bigEndian && s == 0))
        return v + storage * 8 - c - s;
    const U64 bits = ELFAPI_GetBitSize(die);
    if (bits == 0)
        return v;
    if (storage * 8 < v + bits)
        return 32 - bits - v;
    return storage * 8 - bits - v;
}

} // namespace

void ELFAPI_SetConfigFlags(U32 flags)
{
    g_configFlags = flags;
}

U32 ELFAPI_GetConfigFlags()
{
    return g_configFlags;
}

U64 ELFAPI_GetByteSize(Dwarf_Die die)
{
    if (!die)
        return 0;
    I32 found = 0;
    const U64 bytes = ELFAPI_GetAttrValue(die, DW_AT_byte_size, &found);
    if (found)
        return bytes;
    const U64 bits = ELFAPI_GetAttrValue(die, DW_AT_bit_size, &found);
    return found ? bits / 8 : 0;
}

U64 ELFAPI_GetTypeSize(Dwarf_Die die)
{
    return TypeSize(die);
}

U64 ELFAPI_GetDieSize(Dwarf_Die die)
{
    return DieSize(die);
}

I32 ELFAPI_GetArrayInfo(Dwarf_Die die, ELF_ARRAY_INFO *info)
{
    if (!info)
        return -1;
    return ArrayInfo(die, info);
}

U64 ELFAPI_GetSubrangeCount(Dwarf_Die die)
{
    if (!die)
        return 0;
    bool known = false;
    return SubrangeCount(die, &known);
}

U64 ElfTypes_GetSubrangeCount(Dwarf_Die die, bool *known)
{
    bool ignored = false;
    bool *result = known ? known : &ignored;
    *result = false;
    return die ? SubrangeCount(die, result) : 0;
}

Dwarf_Die ELFAPI_GetUnderlyingType(Dwarf_Die die, I32 flag)
{
    if (!die)
        return nullptr;
    Dwarf_Die type = die;
    if (!(flag && ELFAPI_IsTypeTag(ELFAPI_GetDieTag(die)))) {
        type = ELFAPI_GetAttrDie(die, DW_AT_type);
        for (I32 step = 0; type && !ELFAPI_IsTypeTag(ELFAPI_GetDieTag(type)); ++step) {
            if (step >= kChainSteps)
                return nullptr;
            type = ELFAPI_GetAttrDie(type, DW_AT_type);
        }
        if (!type)
            return nullptr;
    }
    type = ElfTypes_FollowSignature(type);
    if (ELFAPI_IsDeclaration(type)) {
        if (Dwarf_Die definition = ELFAPI_GetDefinition(type))
            type = definition;
    }
    if (ELFAPI_GetTypeSize(type) != 0)
        return type;
    // A type without a size here (declared only in this unit): the definition
    // that another unit registered under the same name.
    if (const char *name = ELFAPI_GetDieName(type)) {
        ELF_FILE *file = ELFAPI_GetFileOfDie(type);
        if (Dwarf_Die definition = LookupDefinitionByName(file, name, ELFAPI_GetDieTag(type)))
            return definition;
    }
    return type;
}

Dwarf_Die ElfTypes_FollowSignature(Dwarf_Die die)
{
    Dwarf_Attribute signature = die ? ELFAPI_GetAttr(die, DW_AT_signature) : nullptr;
    if (!signature)
        return die;
    dwarf_dealloc_attribute(signature);
    Dwarf_Die type = ELFAPI_GetAttrDie(die, DW_AT_signature);
    return type ? type : die;
}

U64 ELFAPI_GetBitSize(Dwarf_Die die)
{
    if (!die)
        return 0;
    I32 found = 0;
    const U64 bits = ELFAPI_GetAttrValue(die, DW_AT_bit_size, &found);
    return found ? bits : 0;
}

U64 ELFAPI_GetBitOffset(Dwarf_Die die)
{
    if (!die)
        return 0;
    if (g_configFlags & ELF_CONFIG_ALT_BIT_OFFSET)
        return BitOffsetAlternative(die);
    return BitOffsetDefault(die);
}

U64 ELFAPI_GetMemberOffset(Dwarf_Die die)
{
    if (!die)
        return 0;
    const U16 tag = ELFAPI_GetDieTag(die);
    if (tag != DW_TAG_member && tag != DW_TAG_enumerator && tag != DW_TAG_subprogram)
        return 0;
    const ELF_SYM_LOC location =
        ELFAPI_GetDieLocationIn(ELFAPI_GetFileOfDie(die), die, 0, DW_AT_data_member_location);
    if (location.Count != 1 || location.Pieces[0].Kind != ELF_LOC_PARENT_LOC_OFFSET)
        return 0;
    return location.Pieces[0].Offset < 0 ? 0 : U64(location.Pieces[0].Offset);
}

I32 ELFAPI_GetAccessibility(Dwarf_Die die)
{
    if (!die)
        return 0;
    I32 found = 0;
    const U64 access = ELFAPI_GetAttrValue(die, DW_AT_accessibility, &found);
    if (found)
        return I32(access);
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    const U64 offset = ELFAPI_GetDieOffset(die);
    const bool isInfo = ELFAPI_IsInfoDie(die);
    static const U16 kPublicScopes[] = {DW_TAG_structure_type, DW_TAG_union_type};
    static const U16 kPrivateScopes[] = {DW_TAG_class_type};
    if (ELFAPI_FindAncestorWithTag(file, offset, isInfo, 0, 2, kPublicScopes))
        return DW_ACCESS_public;
    if (ELFAPI_FindAncestorWithTag(file, offset, isInfo, 0, 1, kPrivateScopes))
        return DW_ACCESS_private;
    return 0;
}

I32 ELFAPI_GetVirtuality(Dwarf_Die die)
{
    if (!die)
        return 0;
    I32 found = 0;
    const U64 virtuality = ELFAPI_GetAttrValue(die, DW_AT_virtuality, &found);
    if (found && (virtuality == DW_VIRTUALITY_virtual || virtuality == DW_VIRTUALITY_pure_virtual))
        return I32(virtuality);
    return 0;
}

namespace {

// DW_AT_location is one expression (exprloc, or a block before DWARF 4), not a location list.
bool HasSingleLocationExpression(Dwarf_Die die)
{
    Dwarf_Attribute attr = ELFAPI_FindAttr(die, DW_AT_location);
    if (!attr)
        return false;
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    const bool known = dwarf_whatform(attr, &form, &error) == DW_DLV_OK;
    if (error)
        dwarf_dealloc(ELFAPI_GetDwarf(ELFAPI_GetFileOfDie(die)), error, DW_DLA_ERROR);
    dwarf_dealloc_attribute(attr);
    if (!known)
        return false;
    switch (form) {
    case DW_FORM_exprloc:
    case DW_FORM_block:
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
        return true;
    default:
        return false;
    }
}

} // namespace

bool ELFAPI_IsStaticSym(Dwarf_Die die)
{
    if (!die)
        return false;
    if (ELFAPI_IsInFunction(die)) {
        // A function's static has one fixed address all its life: a single location expression.
        // A location list is a place that moves with the PC (registers, the stack, pieces); which
        // of its entries happens to cover address 0, real code on many firmwares, says nothing.
        if (!HasSingleLocationExpression(die))
            return false;
        const ELF_SYM_LOC location =
            ELFAPI_GetDieLocationIn(ELFAPI_GetFileOfDie(die), die, 0, DW_AT_location);
        return location.Count > 0 && IsEvaluatedMemoryLocation(location);
    }
    const U16 tag = ELFAPI_GetDieTag(die);
    if (tag == DW_TAG_member || tag == DW_TAG_enumerator)
        return IsFlagSet(die, DW_AT_external);
    return false;
}

U32 ELFAPI_GetConstValueBlock(Dwarf_Die die, const U8 **bytes)
{
    if (bytes)
        *bytes = nullptr;
    if (!die)
        return 0;
    Dwarf_Attribute attr = ELFAPI_FindAttr(die, DW_AT_const_value);
    if (!attr)
        return 0;
    Dwarf_Debug dbg = DebugOf(die);
    U32 length = 0;
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_whatform(attr, &form, &error) == DW_DLV_OK &&
        (form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 ||
         form == DW_FORM_block)) {
        Dwarf_Block *block = nullptr;
        if (dwarf_formblock(attr, &block, &error) == DW_DLV_OK && block) {
            if (block->bl_len > ELF_CONST_BLOCK_LIMIT) {
                ELFAPI_ReportWarning(ELFAPI_ERR_CONST_VALUE_TOO_LARGE);
            } else if (block->bl_len > 0) {
                if (block->bl_len > g_constBlockCapacity) {
                    U8 *grown = static_cast<U8 *>(std::realloc(g_constBlock, block->bl_len));
                    if (grown) {
                        g_constBlock = grown;
                        g_constBlockCapacity = block->bl_len;
                    }
                }
                if (block->bl_len <= g_constBlockCapacity) {
                    std::memcpy(g_constBlock, block->bl_data, block->bl_len);
                    length = U32(block->bl_len);
                    if (bytes)
                        *bytes = g_constBlock;
                }
            }
            dwarf_dealloc(dbg, block, DW_DLA_BLOCK);
        }
    }
    if (error)
        dwarf_dealloc_error(dbg, error);
    dwarf_dealloc_attribute(attr);
    return length;
}
