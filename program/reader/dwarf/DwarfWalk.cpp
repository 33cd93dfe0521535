// The walk of one unit: every entry is visited once, depth first in section
// order, with the path of its enclosing entries; callbacks decide which entries
// enter the entity lists and the per-entry lists, and which are kept registered.

#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/DwarfAbbrevShapes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <new>
#include <vector>

namespace {

enum
{
    // Below this depth every subtree is walked; deeper ones are skipped where the
    // producer gives DW_AT_sibling.
    WALK_SCOPE_DEPTH = ELF_DIE_WALK_STACK,
};

struct WALK_LEVEL
{
    Dwarf_Die Die;
    ELF_DIE_INFO *Info; // the entry's record (records never move); null when it could not be made
    U64 Offset;
    U64 FuncScope; // innermost enclosing subprogram, inlined subroutine or subroutine type (this one
                   // included)
    U16 Tag;
    bool Keep;
    bool HasSibling; // the entry carries DW_AT_sibling
    bool HasSpecification;
};

struct WALK
{
    ELF_FILE *File;
    ELF_DEBUG_STATE *Debug;
    Dwarf_Debug Dbg;
    bool IsInfo;
    bool TypeUnit;
    bool Failed;
    U64 UnitEnd;                  // offset just past the unit
    std::vector<WALK_LEVEL> Path; // the entry at each depth of the current position
    CAbbrevShapes Shapes;         // of this unit's abbreviations
};

bool IsRecordTag(U16 tag)
{
    return tag == DW_TAG_class_type || tag == DW_TAG_enumeration_type || tag == DW_TAG_structure_type ||
           tag == DW_TAG_union_type;
}

bool IsFunctionScopeTag(U16 tag)
{
    return tag == DW_TAG_subroutine_type || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram;
}

U64 ByteSize(Dwarf_Die die, const ELF_ABBREV_SHAPE &shape)
{
    I32 found = 0;
    I64 size = shape.Has(ELF_SHAPE_BYTE_SIZE) ? ELFAPI_GetAttrInt(die, DW_AT_byte_size, &found) : 0;
    if (found)
        return U64(size);
    if (shape.Has(ELF_SHAPE_BIT_SIZE))
        size = ELFAPI_GetAttrInt(die, DW_AT_bit_size, &found);
    return found ? U64(size) / 8 : 0;
}

// What the form and first operation of a variable's location say about a static
// address, where they settle it. A variable with one address for the whole program
// is described by a single expression; a location list means the place changes
// with the PC, and an expression that starts from a register or the frame depends
// on the frame, so neither can be a static address. Anything else is translated.
enum class STATIC_LOCATION
{
    Yes,
    No,
    Translate,
};

bool IsFrameDependentOp(U8 op)
{
    return (op >= DW_OP_reg0 && op <= DW_OP_bregx) || op == DW_OP_call_frame_cfa || op == DW_OP_entry_value ||
           op == DW_OP_GNU_entry_value;
}

STATIC_LOCATION StaticLocationByShape(Dwarf_Die die, Dwarf_Attribute attr)
{
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    Dwarf_Block *block = nullptr;
    STATIC_LOCATION answer = STATIC_LOCATION::Translate;
    if (dwarf_whatform(attr, &form, &error) != DW_DLV_OK) {
        // Left to the translation, which reports what it cannot read.
    } else if (form != DW_FORM_exprloc && form != DW_FORM_block1 && form != DW_FORM_block2 &&
               form != DW_FORM_block4 && form != DW_FORM_block) {
        answer = STATIC_LOCATION::No;
    } else if (dwarf_formblock(attr, &block, &error) == DW_DLV_OK) {
        const U8 *bytes = static_cast<const U8 *>(block->bl_data);
        const U64 length = block->bl_len;
        if (length >= 1 && bytes[0] == DW_OP_addr) {
            Dwarf_Half addressSize = 0;
            if (dwarf_get_die_address_size(die, &addressSize, &error) == DW_DLV_OK &&
                length == 1u + addressSize)
                answer = STATIC_LOCATION::Yes;
        } else if (length >= 2 && (bytes[0] == DW_OP_addrx || bytes[0] == DW_OP_GNU_addr_index)) {
            U64 i = 1;
            while (i < length && (bytes[i] & 0x80))
                ++i;
            if (i + 1 == length)
                answer = STATIC_LOCATION::Yes;
        } else if (length >= 1 && IsFrameDependentOp(bytes[0])) {
            answer = STATIC_LOCATION::No;
        }
        ELF_FILE *file = ELFAPI_GetFileOfDie(die);
        if (file)
            dwarf_dealloc(file->Debug->Dbg, block, DW_DLA_BLOCK);
    }
    if (error) {
        ELF_FILE *file = ELFAPI_GetFileOfDie(die);
        dwarf_dealloc(file ? file->Debug->Dbg : nullptr, error, DW_DLA_ERROR);
    }
    return answer;
}

// DW_AT_location (the entry's own or one it takes over through its links) at "no
// frame" (PC 0) is an evaluated memory location. The translation's reports about
// expressions it cannot translate are of no use while the walk only asks this
// question, so they are held back.
bool HasStaticLocation(ELF_FILE *file, Dwarf_Die die)
{
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_FindAttr(die, DW_AT_location, &found);
    if (!attr)
        return false;
    const STATIC_LOCATION byShape = StaticLocationByShape(die, attr);
    dwarf_dealloc_attribute(attr);
    if (byShape != STATIC_LOCATION::Translate)
        return byShape == STATIC_LOCATION::Yes;
    const ELFAPI_LOG_CALLBACK callback = ELFAPI_GetLogCallback();
    ELFAPI_SetLogCallback(nullptr);
    ELF_SYM_LOC location = ELFAPI_GetDieLocationIn(file, die, 0, DW_AT_location);
    ELFAPI_SetLogCallback(callback);
    return location.Count && ELFAPI_IsLocEvaluated(location) && ELFAPI_IsLocMemory(location);
}

ELF_DIE_LIST *ListOf(ELF_FILE *file, U64 offset, bool isInfo, ELF_DIE_LIST *ELF_DIE_EXTRA::*member)
{
    ELF_DIE_EXTRA *extra = ELFAPI_GetDieExtra(file, ElfDie_MakeKey(offset, isInfo));
    if (!extra)
        return nullptr;
    if (!(extra->*member)) {
        void *memory = Arena_Alloc(&file->Arena, sizeof(ELF_DIE_LIST), alignof(ELF_DIE_LIST));
        if (!memory)
            return nullptr;
        auto *list = new (memory) ELF_DIE_LIST();
        if (list->Keys.Resize(4) < 0)
            return nullptr;
        extra->*member = list;
    }
    return extra->*member;
}

void AppendToList(WALK &walk, U64 offset, ELF_DIE_LIST *ELF_DIE_EXTRA::*member, U64 key)
{
    ELF_DIE_LIST *list = ListOf(walk.File, offset, walk.IsInfo, member);
    const U64 before = list ? list->Keys.Count : 0;
    if (list)
        list->Keys.Push(key);
    if (!list || list->Keys.Count == before)
        ELFAPI_ReportWithArgs(ELFAPI_ERR_OUT_OF_MEMORY, ELFAPI_FLAGS_ERROR, 0, nullptr);
}

// Flags and the size of the entry being visited, each read from the library at most
// once: the callbacks and the name index ask for the same ones. Attributes that
// the abbreviation lacks are not looked for at all.
class CEntryFacts
{
public:
    CEntryFacts(Dwarf_Die die, const ELF_ABBREV_SHAPE &shape) : m_die(die), m_shape(shape) {}
    const ELF_ABBREV_SHAPE &Shape() const { return m_shape; }
    bool Declaration()
    {
        if (m_declaration < 0)
            m_declaration = m_shape.Has(ELF_SHAPE_DECLARATION) && ELFAPI_GetOwnFlag(m_die, DW_AT_declaration);
        return m_declaration != 0;
    }
    bool Artificial()
    {
        if (m_artificial < 0)
            m_artificial = m_shape.Has(ELF_SHAPE_ARTIFICIAL) && ELFAPI_GetOwnFlag(m_die, DW_AT_artificial);
        return m_artificial != 0;
    }
    U64 Size()
    {
        if (!m_sizeRead) {
            m_size = ByteSize(m_die, m_shape);
            m_sizeRead = true;
        }
        return m_size;
    }

private:
    Dwarf_Die m_die;
    ELF_ABBREV_SHAPE m_shape; // a copy: the shape table grows while children are visited
    I8 m_declaration = -1;
    I8 m_artificial = -1;
    bool m_sizeRead = false;
    U64 m_size = 0;
};

// What the unit walk keeps of an entry, decided once: true when the entry is to be kept.
bool OfferEntry(WALK &walk, Dwarf_Die die, CEntryFacts &facts, U16 tag, U64 key, U64 parent, U16 parentTag,
                U64 funcScope)
{
    ELF_DEBUG_STATE *debug = walk.Debug;
    const bool declaration = facts.Declaration();
    const bool artificial = facts.Artificial();
    bool keep = false;

    if (!walk.TypeUnit) {
        if (tag == DW_TAG_variable && !declaration && !artificial &&
            (funcScope == 0 || HasStaticLocation(walk.File, die))) {
            debug->Lists[ELF_LIST_GLOBALS].AppendU64(key);
            keep = true;
        }
        if (tag == DW_TAG_subprogram && !declaration && !artificial) {
            debug->Lists[ELF_LIST_FUNCTIONS].AppendU64(key);
            keep = true;
        }
        if (tag == DW_TAG_inlined_subroutine && !declaration && !artificial) {
            debug->Lists[ELF_LIST_INLINE_FUNCTIONS].AppendU64(key);
            keep = true;
        }
        if (tag == DW_TAG_namespace) {
            debug->Lists[ELF_LIST_NAMESPACES].AppendU64(key);
            Dwarf_Attribute extension =
                facts.Shape().Has(ELF_SHAPE_EXTENSION) ? ELFAPI_GetAttr(die, DW_AT_extension) : nullptr;
            if (extension) {
                dwarf_dealloc_attribute(extension);
                debug->Lists[ELF_LIST_NAMESPACE_EXTENSIONS].AppendU64(key);
            }
            keep = true;
        }
        if ((tag == DW_TAG_variable || tag == DW_TAG_formal_parameter) && funcScope && !declaration) {
            AppendToList(walk, funcScope, &ELF_DIE_EXTRA::Locals, key);
            ++debug->LocalCount;
            keep = true;
        }
    }
    if ((IsRecordTag(tag) && !declaration && !artificial && facts.Size() != 0) || tag == DW_TAG_typedef ||
        tag == DW_TAG_enumerator) {
        debug->Lists[ELF_LIST_TYPES].AppendU64(key);
        keep = true;
    }
    if ((tag == DW_TAG_member || tag == DW_TAG_enumerator || tag == DW_TAG_subprogram) &&
        IsRecordTag(parentTag) && !artificial) {
        Dwarf_Die definition = ELFAPI_GetDefinition(die);
        const U64 memberKey = definition ? ELFAPI_GetDieKey(definition) : key;
        AppendToList(walk, parent, &ELF_DIE_EXTRA::Members, memberKey);
        ++debug->MemberCount;
        if (memberKey == key)
            keep = true;
    }
    if (tag == DW_TAG_inheritance && parent && !artificial) {
        AppendToList(walk, parent, &ELF_DIE_EXTRA::BaseClasses, key);
        keep = true;
    }
    return keep;
}

void IndexName(WALK &walk, Dwarf_Die die, CEntryFacts &facts, U16 tag, U64 key)
{
    if (!facts.Shape().Has(ELF_SHAPE_NAME) || !ElfNameIndex_Qualifies(tag))
        return;
    const char *name = ELFAPI_GetAttrString(die, DW_AT_name);
    if (!name)
        return;
    if (IsRecordTag(tag) && facts.Size() == 0)
        return;
    ElfNameIndex_Insert(walk.File, ElfNameIndex_Key(name, tag, facts.Declaration()), key);
}

// Offers an entry at `depth` (its parent is at depth - 1) and fills its level.
// When the library looks for the entry after one with children, it follows the
// DW_AT_sibling links of the entries it passes; a link that does not point forward
// inside the unit makes it loop for ever. Every entry with children is checked
// before the library is asked for anything past it.
bool SiblingLinkIsSound(const WALK &walk, Dwarf_Die die, U64 offset, bool hasSibling)
{
    if (!hasSibling)
        return true;
    Dwarf_Half hasChildren = 0;
    if (dwarf_die_abbrev_children_flag(die, &hasChildren) != DW_DLV_OK || !hasChildren)
        return true;
    Dwarf_Attribute sibling = ELFAPI_GetAttr(die, DW_AT_sibling);
    if (!sibling)
        return true;
    Dwarf_Off target = 0;
    Dwarf_Error error = nullptr;
    const int result = dwarf_global_formref(sibling, &target, &error);
    if (result == DW_DLV_ERROR)
        dwarf_dealloc_error(walk.Dbg, error);
    dwarf_dealloc_attribute(sibling);
    return result == DW_DLV_OK && target > offset && target <= walk.UnitEnd;
}

void Visit(WALK &walk, Dwarf_Die die, I32 depth)
{
    WALK_LEVEL &level = walk.Path[depth];
    level.Die = die;
    level.Info = nullptr;
    level.Offset = ELFAPI_GetDieOffset(die);
    level.Tag = ELFAPI_GetDieTag(die);
    level.Keep = false;
    const U64 parent = depth > 0 ? walk.Path[depth - 1].Offset : 0;
    const U64 enclosingFunc = depth > 0 ? walk.Path[depth - 1].FuncScope : 0;
    level.FuncScope = IsFunctionScopeTag(level.Tag) ? level.Offset : enclosingFunc;
    CEntryFacts facts(die, walk.Shapes.Of(die));
    level.HasSibling = facts.Shape().Has(ELF_SHAPE_SIBLING);
    level.HasSpecification = facts.Shape().Has(ELF_SHAPE_SPECIFICATION);
    if (!SiblingLinkIsSound(walk, die, level.Offset, level.HasSibling))
        walk.Failed = true;
    const U64 key = ElfDie_MakeKey(level.Offset, walk.IsInfo);
    ELF_DIE_INFO *info = ELFAPI_GetDieInfo(walk.File, key);
    level.Info = info;
    if (!info)
        return;
    if (depth > 0)
        info->Parent = U32(parent);
    // Every walked entry knows its tag, so searches up the tree need not load it.
    if (!info->Tag)
        info->Tag = level.Tag;
    if (!info->Visited) {
        // The parent's record got the parent's own tag when it was visited.
        const U16 parentTag = depth > 0 ? walk.Path[depth - 1].Tag : 0;
        level.Keep =
            depth > 0 && OfferEntry(walk, die, facts, level.Tag, key, parent, parentTag, enclosingFunc);
        info->Visited = 1;
    }
    IndexName(walk, die, facts, level.Tag, key);
}

// Registers a kept entry, frees the others (the unit root stays with the caller).
void Finish(WALK &walk, I32 depth)
{
    WALK_LEVEL &level = walk.Path[depth];
    if (depth == 0 || !level.Die)
        return;
    Dwarf_Die die = level.Die;
    level.Die = nullptr;
    const U64 key = ElfDie_MakeKey(level.Offset, walk.IsInfo);
    // Holding a library object for every kept entry would take more memory than
    // the rest of the model; queries make one for the few entries they read.
    if (level.Keep)
        ElfEntries_RegisterWalked(walk.File, die, key, level.Tag, level.HasSpecification, false);
    // Only an entry with a side record can hold an object: one look at the record
    // spares the table search for nearly every entry.
    const bool mayBeHeld = level.Info && level.Info->Extra;
    if (!mayBeHeld || !ElfEntries_HoldsDie(walk.File, key, die))
        dwarf_dealloc_die(die);
}

void ReportLibraryError(WALK &walk, Dwarf_Error error)
{
    walk.Failed = true;
    if (error)
        ELFAPI_ReportDwarfError(walk.Dbg, error);
}

bool ShouldDescend(WALK &walk, I32 depth)
{
    if (depth < WALK_SCOPE_DEPTH)
        return true;
    // Deep nests: skip the subtree when the producer says where it ends.
    return !walk.Path[depth].HasSibling;
}

} // namespace

I32 ELFAPI_WalkUnit(ELF_FILE *file, Dwarf_Die unitRoot)
{
    if (!ElfApi_InTable(file) || !file->Debug || !file->Debug->ListsCreated || !unitRoot)
        return -1;
    auto *walk = new (std::nothrow) WALK();
    if (!walk)
        return -1;
    walk->File = file;
    walk->Debug = file->Debug;
    walk->Dbg = file->Debug->Dbg;
    walk->IsInfo = ELFAPI_IsInfoDie(unitRoot);
    walk->TypeUnit = !walk->IsInfo || ELFAPI_GetDieTag(unitRoot) == DW_TAG_type_unit;
    walk->Path.resize(2 * WALK_SCOPE_DEPTH);
    Dwarf_Off unitStart = 0, unitLength = 0;
    Dwarf_Error rangeError = nullptr;
    if (dwarf_die_CU_offset_range(unitRoot, &unitStart, &unitLength, &rangeError) != DW_DLV_OK) {
        if (rangeError)
            dwarf_dealloc_error(walk->Dbg, rangeError);
        delete walk;
        return -1;
    }
    walk->UnitEnd = unitStart + unitLength;
    walk->Shapes.Reset(walk->Dbg);

    // Every entry takes at least one byte, so a walk that visits more entries than
    // the section has bytes is going round in circles.
    U64 budget = walk->IsInfo ? file->Debug->DebugInfoSize : file->Debug->DebugTypesSize;
    Visit(*walk, unitRoot, 0);
    I32 depth = 0;
    while (!walk->Failed) {
        if (budget-- == 0) {
            walk->Failed = true;
            break;
        }
        Dwarf_Error error = nullptr;
        if (ShouldDescend(*walk, depth)) {
            Dwarf_Die child = nullptr;
            int result = dwarf_child(walk->Path[depth].Die, &child, &error);
            if (result == DW_DLV_OK) {
                ++depth;
                if (size_t(depth) >= walk->Path.size())
                    walk->Path.resize(walk->Path.size() * 2);
                Visit(*walk, child, depth);
                continue;
            }
            if (result == DW_DLV_ERROR) {
                ReportLibraryError(*walk, error);
                break;
            }
        }
        bool moved = false;
        while (depth > 0 && !moved) {
            Dwarf_Die sibling = nullptr;
            error = nullptr;
            int result = dwarf_siblingof_b(walk->Dbg, walk->Path[depth].Die, walk->IsInfo, &sibling, &error);
            if (result == DW_DLV_ERROR)
                ReportLibraryError(*walk, error);
            if (result == DW_DLV_OK && ELFAPI_GetDieOffset(sibling) <= walk->Path[depth].Offset) {
                // A sibling link that points backwards would never end.
                dwarf_dealloc_die(sibling);
                sibling = nullptr;
                walk->Failed = true;
            }
            Finish(*walk, depth);
            if (result == DW_DLV_OK && sibling) {
                Visit(*walk, sibling, depth);
                moved = true;
            } else
                --depth;
        }
        if (!moved || walk->Failed)
            break;
    }
    for (; depth > 0; --depth)
        Finish(*walk, depth);

    if (walk->IsInfo && !walk->TypeUnit && ELFAPI_GetUnitLanguage(unitRoot) == 2)
        file->Debug->SourceLanguage = 2;
    const bool failed = walk->Failed;
    delete walk;
    return failed ? -1 : 0;
}
