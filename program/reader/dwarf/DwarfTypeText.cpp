// Writing a type as C-like text: the chain of DW_AT_type references of an entry
// is walked from the entry outwards (the variable, then its pointer, then the
// pointee...) and each step puts its part in front of the text built so far, so
// "int a[3][4]" reads "int[3][4]" and "char *p" reads "char*". Typedefs are
// looked through; an unnamed structure takes the name of the typedef that leads
// to it. Only the last qualifier of the chain is kept.

#include "program/reader/dwarf/DwarfTypeText.h"
#include "program/reader/dwarf/DwarfTypes.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/elf/ElfFile.h"

#include <libdwarf/dwarf.h>

#include <cstdio>
#include <cstring>

namespace {

// Parameter lists compose their parameters' texts in turn; a function type whose
// parameter points back at it (a damaged file) stops at this nesting, and one
// text visits at most this many entries in all (many such parameters).
const I32 kParameterNesting = 8;
const I32 kEntryBudget = 4096;

// A work text of at most ELF_TYPE_TEXT_SIZE - 1 characters; every change that
// would pass that keeps the first characters.
struct TYPE_TEXT
{
    char Chars[ELF_TYPE_TEXT_SIZE];
    U32 Length;
};

void Text_Clear(TYPE_TEXT *text)
{
    text->Chars[0] = 0;
    text->Length = 0;
}

void Text_Set(TYPE_TEXT *text, const char *value)
{
    text->Length = U32(ELFAPI_CopyString(text->Chars, value ? value : "", ELF_TYPE_TEXT_SIZE));
}

void Text_Append(TYPE_TEXT *text, const char *value, size_t count)
{
    const size_t room = ELF_TYPE_TEXT_SIZE - 1 - text->Length;
    if (count > room)
        count = room;
    std::memcpy(text->Chars + text->Length, value, count);
    text->Length += U32(count);
    text->Chars[text->Length] = 0;
}

void Text_Append(TYPE_TEXT *text, const char *value)
{
    Text_Append(text, value, std::strlen(value));
}

void Text_Prepend(TYPE_TEXT *text, const char *value, size_t count)
{
    if (count > ELF_TYPE_TEXT_SIZE - 1)
        count = ELF_TYPE_TEXT_SIZE - 1;
    size_t kept = text->Length;
    if (count + kept > ELF_TYPE_TEXT_SIZE - 1)
        kept = ELF_TYPE_TEXT_SIZE - 1 - count;
    std::memmove(text->Chars + count, text->Chars, kept);
    std::memcpy(text->Chars, value, count);
    text->Length = U32(count + kept);
    text->Chars[text->Length] = 0;
}

void Text_Prepend(TYPE_TEXT *text, const char *value)
{
    Text_Prepend(text, value, std::strlen(value));
}

void Text_Prepend(TYPE_TEXT *text, const TYPE_TEXT &value)
{
    Text_Prepend(text, value.Chars, value.Length);
}

// The entry's name copied out of the shared name buffer; false when it has none.
bool CopyName(Dwarf_Die die, TYPE_TEXT *name)
{
    const char *found = ELFAPI_GetDieName(die);
    if (!found)
        return false;
    Text_Set(name, found);
    return true;
}

bool IsArtificial(Dwarf_Die die)
{
    I32 found = 0;
    const U64 value = ELFAPI_GetAttrValue(die, DW_AT_artificial, &found);
    return found && value != 0;
}

void Compose(Dwarf_Die die, TYPE_TEXT *result, I32 nesting, I32 *budget);

// "[3][4]": one element count per subrange child; a dimension without a
// constant count (a flexible array member) shows as "[]".
void ArrayPart(Dwarf_Die array, TYPE_TEXT *part)
{
    Text_Clear(part);
    const bool isInfo = ELFAPI_IsInfoDie(array);
    Dwarf_Die child = ELFAPI_GetFirstChild(array);
    bool first = true;
    while (child && part->Length < ELF_TYPE_TEXT_SIZE - 1) {
        if (ELFAPI_GetDieTag(child) == DW_TAG_subrange_type) {
            if (!first)
                Text_Append(part, "][");
            first = false;
            bool known = false;
            const U64 count = ElfTypes_GetSubrangeCount(child, &known);
            if (known) {
                char number[24];
                std::snprintf(number, sizeof(number), "%u", U32(count));
                Text_Append(part, number);
            }
        }
        child = ELFAPI_GetNextSibling(child, isInfo);
    }
    ELFAPI_FreeDie(child);
    Text_Prepend(part, "[");
    Text_Append(part, "]");
}

// "(char, int)": the texts of the formal parameters that are not artificial.
void ParameterPart(Dwarf_Die function, TYPE_TEXT *part, I32 nesting, I32 *budget)
{
    Text_Clear(part);
    Text_Append(part, "(");
    const bool isInfo = ELFAPI_IsInfoDie(function);
    Dwarf_Die child = ELFAPI_GetFirstChild(function);
    bool first = true;
    while (child && part->Length < ELF_TYPE_TEXT_SIZE - 1) {
        if (ELFAPI_GetDieTag(child) == DW_TAG_formal_parameter && !IsArtificial(child)) {
            if (!first)
                Text_Append(part, ", ");
            first = false;
            if (nesting<kParameterNesting && * budget> 0) {
                TYPE_TEXT parameter;
                Compose(child, &parameter, nesting + 1, budget);
                Text_Append(part, parameter.Chars, parameter.Length);
            }
        }
        child = ELFAPI_GetNextSibling(child, isInfo);
    }
    ELFAPI_FreeDie(child);
    Text_Append(part, ")");
}

void Compose(Dwarf_Die die, TYPE_TEXT *result, I32 nesting, I32 *budget)
{
    TYPE_TEXT qualifier, typedefName, part;
    Text_Clear(result);
    Text_Clear(&qualifier);
    Text_Clear(&typedefName);

    Dwarf_Die entry = die;
    for (I32 step = 0; entry && step<ELF_TYPE_CHAIN_STEPS && * budget> 0; ++step) {
        --*budget;
        entry = ElfTypes_FollowSignature(entry);
        const U16 tag = ELFAPI_GetDieTag(entry);
        bool endsWalk = false;
        switch (tag) {
        case DW_TAG_array_type:
            ArrayPart(entry, &part);
            Text_Prepend(result, part);
            break;
        case DW_TAG_class_type:
        case DW_TAG_enumeration_type:
        case DW_TAG_structure_type:
        case DW_TAG_union_type: {
            if (CopyName(entry, &part))
                Text_Prepend(result, part);
            else if (typedefName.Length)
                Text_Prepend(result, typedefName);
            const char *keyword = ELFAPI_GetTypeKeyword(entry);
            if (result->Length)
                Text_Prepend(result, " ");
            Text_Prepend(result, keyword);
            // An enumeration names its underlying integer type; the text ends here.
            endsWalk = tag == DW_TAG_enumeration_type;
            break;
        }
        case DW_TAG_pointer_type:
            Text_Prepend(result, "*");
            break;
        case DW_TAG_reference_type:
            Text_Prepend(result, "&");
            break;
        case DW_TAG_subroutine_type:
        case DW_TAG_inlined_subroutine:
        case DW_TAG_subprogram:
            ParameterPart(entry, &part, nesting, budget);
            Text_Prepend(result, part);
            if (!ELFAPI_HasAttr(entry, DW_AT_type))
                Text_Prepend(result, "void");
            break;
        case DW_TAG_typedef:
            if (!CopyName(entry, &typedefName))
                Text_Clear(&typedefName);
            break;
        case DW_TAG_base_type:
        case DW_TAG_unspecified_type:
            if (CopyName(entry, &part))
                Text_Prepend(result, part);
            break;
        case DW_TAG_const_type:
        case DW_TAG_volatile_type:
        case DW_TAG_restrict_type:
            Text_Set(&qualifier, ELFAPI_GetTypeKeyword(entry));
            Text_Append(&qualifier, " ");
            break;
        default: // the variable, member or parameter itself
            break;
        }
        if (endsWalk)
            break;
        entry = ELFAPI_GetAttrDie(entry, DW_AT_type);
    }

    if (result->Chars[0] == '*')
        Text_Append(&qualifier, "void");
    if (qualifier.Length)
        Text_Prepend(result, qualifier);

    if (ELFAPI_IsStaticSym(die))
        Text_Prepend(result, "static ");
    const I32 virtuality = ELFAPI_GetVirtuality(die);
    if (virtuality == DW_VIRTUALITY_virtual || virtuality == DW_VIRTUALITY_pure_virtual)
        Text_Prepend(result, "virtual ");
}

} // namespace

const char *ELFAPI_GetTypeKeyword(Dwarf_Die die)
{
    switch (ELFAPI_GetDieTag(die)) {
    case DW_TAG_class_type:
        return "class";
    case DW_TAG_enumeration_type:
        return "enum";
    case DW_TAG_pointer_type:
        return "*";
    case DW_TAG_reference_type:
        return "&";
    case DW_TAG_structure_type:
        return "struct";
    case DW_TAG_union_type:
        return "union";
    case DW_TAG_const_type:
        return "const";
    case DW_TAG_volatile_type:
        return "volatile";
    case DW_TAG_restrict_type:
        return "restrict";
    default:
        return nullptr;
    }
}

I32 ELFAPI_ComposeTypeText(Dwarf_Die die, char *output)
{
    if (!die || !output)
        return -1;
    TYPE_TEXT text;
    I32 budget = kEntryBudget;
    Compose(die, &text, 0, &budget);
    std::memcpy(output, text.Chars, text.Length + 1);
    return 0;
}

const char *ELFAPI_GetTypeText(Dwarf_Die die)
{
    if (!die)
        return nullptr;
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    ELF_DIE_EXTRA *extra = file ? ELFAPI_GetDieExtra(file, ELFAPI_GetDieKey(die)) : nullptr;
    if (!extra)
        return "";
    if (extra->TypeText)
        return extra->TypeText;
    TYPE_TEXT text;
    I32 budget = kEntryBudget;
    Compose(die, &text, 0, &budget);
    char *copy = static_cast<char *>(Arena_Alloc(&file->Arena, text.Length + 1, 1));
    if (!copy)
        return "";
    std::memcpy(copy, text.Chars, text.Length + 1);
    extra->TypeText = copy;
    return copy;
}
