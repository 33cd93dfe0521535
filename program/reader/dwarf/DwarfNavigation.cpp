// Navigation between entries through the links of their information records
// and their reference attributes.

#include "program/reader/dwarf/DwarfNavigation.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/elf/ElfFile.h"

#include <libdwarf/dwarf.h>

namespace {

// Bounds the recursion of ELFAPI_GetChildCount, whose test is depth > 20: depths 0 to 20 do work,
// and a call at depth 21 returns 0. Declarations whose definition links form a ring therefore
// still end.
enum
{
    CHILD_COUNT_DEPTH_MAX = 20,
};

// What the functions below need to know about an entry, filled by ContextOf. Info can be null in a
// filled context, so test Info or Extra before following a link.
struct DIE_CONTEXT
{
    ELF_FILE *File;
    U64 Offset;
    bool IsInfo;
    const ELF_DIE_INFO *Info;
    const ELF_DIE_EXTRA *Extra; // null when the entry has no side record
};

// Fails only when the entry belongs to no file, and then the remaining fields stay unset. Success
// does not promise an information record.
bool ContextOf(Dwarf_Die die, DIE_CONTEXT *context)
{
    context->File = ELFAPI_GetFileOfDie(die);
    if (!context->File)
        return false;
    context->Offset = ELFAPI_GetDieOffset(die);
    context->IsInfo = ELFAPI_IsInfoDie(die);
    const U64 key = ElfDie_MakeKey(context->Offset, context->IsInfo);
    context->Info = ELFAPI_PeekDieInfo(context->File, key);
    // The record says whether a side record exists, so the second lookup is made only for entries
    // that have one.
    context->Extra =
        context->Info && context->Info->Extra ? ELFAPI_PeekDieExtra(context->File, key) : nullptr;
    return true;
}

// Entry at an offset of the same section, null for 0 or the entry itself.
Dwarf_Die OtherAt(const DIE_CONTEXT &context, U64 offset)
{
    // A link of 0 means none, and a self link is no other entry. A caller for which a self link
    // has a meaning must test for it before calling.
    if (!offset || offset == context.Offset)
        return nullptr;
    // Offsets count within one section, so the entry's own IsInfo flag has to go with the offset.
    return ELFAPI_GetDie(context.File, offset, context.IsInfo);
}

// A registered entry of the name index (by the entry's own name and tag).
Dwarf_Die ByName(Dwarf_Die die, const DIE_CONTEXT &context, bool declaration)
{
    const char *name = ELFAPI_GetAttrString(die, DW_AT_name);
    if (!name)
        return nullptr;
    // The index answers with the entry walked last. When that is the entry itself the result is
    // null, even if an earlier entry shares its name and tag.
    const U64 key = ElfNameIndex_Find(context.File, name, ELFAPI_GetDieTag(die), declaration);
    if (!key || key == ElfDie_MakeKey(context.Offset, context.IsInfo))
        return nullptr;
    return ELFAPI_GetDieOfKey(context.File, key);
}

// The member pointer picks which list of the side record is read, so members, locals and base
// classes share one set of checks.
Dwarf_Die ListElement(Dwarf_Die die, ELF_DIE_LIST *ELF_DIE_EXTRA::*list, I32 index)
{
    DIE_CONTEXT context;
    if (!ContextOf(die, &context) || !context.Extra || index < 0)
        return nullptr;
    const ELF_DIE_LIST *elements = context.Extra->*list;
    // A negative index was refused above, so the cast cannot turn one into a huge position.
    if (!elements || U64(index) >= elements->Count)
        return nullptr;
    return ELFAPI_GetDieOfKey(context.File, elements->Keys[index]);
}

I32 ListCount(Dwarf_Die die, ELF_DIE_LIST *ELF_DIE_EXTRA::*list)
{
    DIE_CONTEXT context;
    if (!ContextOf(die, &context) || !context.Extra)
        return 0;
    const ELF_DIE_LIST *elements = context.Extra->*list;
    return elements ? I32(elements->Count) : 0;
}

} // namespace

Dwarf_Die ELFAPI_GetParentDie(Dwarf_Die die)
{
    DIE_CONTEXT context;
    if (!ContextOf(die, &context) || !context.Info)
        return nullptr;
    return OtherAt(context, context.Info->Parent);
}

// Read from the attribute itself, not from the information record.
Dwarf_Die ELFAPI_GetAbstractOrigin(Dwarf_Die die)
{
    DIE_CONTEXT context;
    if (!ContextOf(die, &context))
        return nullptr;
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, DW_AT_abstract_origin, &found);
    if (!attr)
        return nullptr;
    const U64 offset = ELFAPI_GetAttrObjectValue(die, attr, &found);
    // Released before the value is judged, so that both outcomes free the attribute.
    dwarf_dealloc_attribute(attr);
    return found ? OtherAt(context, offset) : nullptr;
}

// Answers only for declarations. The link kept in the side record comes first, and the name index
// is asked only when that link leads nowhere.
Dwarf_Die ELFAPI_GetDefinition(Dwarf_Die die)
{
    DIE_CONTEXT context;
    if (!ContextOf(die, &context) || !ELFAPI_IsDeclaration(die))
        return nullptr;
    const U64 definition = context.Extra ? context.Extra->Definition : 0;
    // Tested before OtherAt, which would turn a self link into null and send the call on to the
    // name lookup.
    if (definition == context.Offset)
        return die;
    if (Dwarf_Die found = OtherAt(context, definition))
        return found;
    return ByName(die, context, false);
}

// The mirror of ELFAPI_GetDefinition: the recorded target first, then a declaration of the same
// name and tag. There is no check of what kind of entry is passed in.
Dwarf_Die ELFAPI_GetSpecTarget(Dwarf_Die die)
{
    DIE_CONTEXT context;
    if (!ContextOf(die, &context))
        return nullptr;
    const U64 target = context.Extra ? context.Extra->SpecTarget : 0;
    if (target && target == context.Offset)
        return die;
    if (Dwarf_Die found = OtherAt(context, target))
        return found;
    return ByName(die, context, true);
}

Dwarf_Die ELFAPI_GetObjectPointer(Dwarf_Die die)
{
    return ELFAPI_GetAttrDie(die, DW_AT_object_pointer);
}

Dwarf_Die ELFAPI_GetMember(Dwarf_Die die, I32 index)
{
    return ListElement(die, &ELF_DIE_EXTRA::Members, index);
}

Dwarf_Die ELFAPI_GetLocal(Dwarf_Die die, I32 index)
{
    return ListElement(die, &ELF_DIE_EXTRA::Locals, index);
}

Dwarf_Die ELFAPI_GetBaseClass(Dwarf_Die die, I32 index)
{
    return ListElement(die, &ELF_DIE_EXTRA::BaseClasses, index);
}

I32 ELFAPI_GetMemberCount(Dwarf_Die die)
{
    return ListCount(die, &ELF_DIE_EXTRA::Members);
}

I32 ELFAPI_GetLocalCountOfDie(Dwarf_Die die)
{
    return ListCount(die, &ELF_DIE_EXTRA::Locals);
}

I32 ELFAPI_GetBaseClassCount(Dwarf_Die die)
{
    return ListCount(die, &ELF_DIE_EXTRA::BaseClasses);
}

I32 ELFAPI_GetChildCount(Dwarf_Die die, I32 depth)
{
    if (!die || depth > CHILD_COUNT_DEPTH_MAX)
        return 0;
    I32 count = ELFAPI_GetMemberCount(die);
    if (count)
        return count;
    Dwarf_Die definition = ELFAPI_GetDefinition(die);
    // ELFAPI_GetDefinition can return the entry itself, which would recurse without progress. Once
    // another definition is found its count is final, even 0, and the specification is not tried.
    if (definition && definition != die)
        return ELFAPI_GetChildCount(definition, depth + 1);
    Dwarf_Die spec = ELFAPI_GetAttrDie(die, DW_AT_specification);
    // Only the direct members of the specification count; its own links are not followed.
    return spec && spec != die ? ELFAPI_GetMemberCount(spec) : 0;
}
