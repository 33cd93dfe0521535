// The walk of one unit: every entry is visited once, depth first in section
// order, with the path of its enclosing entries; callbacks decide which entries
// enter the entity lists and the per-entry lists, and which are kept registered.

#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/DwarfAbbrevShapes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfEntryScan.h"
#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

enum
{
    // Below this depth every subtree is walked; deeper ones are skipped where the
    // producer gives DW_AT_sibling.
    WALK_SCOPE_DEPTH = ELF_DIE_WALK_STACK,
    // Bytes of a unit per entry, as compilers lay entries out, to size a walk's log.
    WALK_LOG_BYTES_PER_ENTRY = 12,
    // A scanned unit is logged whole before it is applied, at about five times its
    // size; a larger unit (one unit for a whole program) is walked through the
    // library, which applies each entry as it reads it.
    WALK_SCAN_MAX_UNIT_BYTES = 4 << 20,
};
// A root entry wherever the unit's header ends.
constexpr U64 WALK_ANY_ROOT = ~0ull;

struct WALK_LEVEL
{
    Dwarf_Die Die;
    U64 Offset;
    U64 FuncScope;      // innermost enclosing subprogram, inlined subroutine or subroutine type (this one
                        // included)
    U64 SpecTarget;     // offset that the entry's DW_AT_specification names; 0 when none
    ELF_DIE_INFO *Info; // the entry's record (records never move); null when it could not be made
    ELF_DIE_INFO *FuncScopeInfo; // FuncScope's record; null when unknown or FuncScope is 0
    U32 EntryIndex;              // of the entry in the walk's log (recording walks)
    U16 Tag;
    bool Keep;
    bool HasSibling; // the entry carries DW_AT_sibling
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
    // Null for a walk that applies every entry at once (on the opening thread);
    // else the log that a worker fills and the opening thread applies later.
    ELF_WALK_LOG *Log;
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

// The answer by an expression's bytes (a single-expression location).
STATIC_LOCATION StaticLocationOfBytes(const U8 *bytes, U64 length, U64 addressSize)
{
    if (length >= 1 && bytes[0] == DW_OP_addr)
        return length == 1u + addressSize ? STATIC_LOCATION::Yes : STATIC_LOCATION::Translate;
    if (length >= 2 && (bytes[0] == DW_OP_addrx || bytes[0] == DW_OP_GNU_addr_index)) {
        U64 i = 1;
        while (i < length && (bytes[i] & 0x80))
            ++i;
        return i + 1 == length ? STATIC_LOCATION::Yes : STATIC_LOCATION::Translate;
    }
    if (length >= 1 && IsFrameDependentOp(bytes[0]))
        return STATIC_LOCATION::No;
    return STATIC_LOCATION::Translate;
}

bool IsBlockForm(U16 form)
{
    return form == DW_FORM_exprloc || form == DW_FORM_block1 || form == DW_FORM_block2 ||
           form == DW_FORM_block4 || form == DW_FORM_block;
}

STATIC_LOCATION StaticLocationByShape(Dwarf_Debug dbg, Dwarf_Die die, Dwarf_Attribute attr)
{
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    Dwarf_Block *block = nullptr;
    STATIC_LOCATION answer = STATIC_LOCATION::Translate;
    if (dwarf_whatform(attr, &form, &error) != DW_DLV_OK) {
        // Left to the translation, which reports what it cannot read.
    } else if (!IsBlockForm(form)) {
        answer = STATIC_LOCATION::No;
    } else if (dwarf_formblock(attr, &block, &error) == DW_DLV_OK) {
        const U8 *bytes = static_cast<const U8 *>(block->bl_data);
        Dwarf_Half dieAddressSize = 0;
        U64 addressSize = ~0ull; // unknown: no length matches
        if (block->bl_len >= 1 && bytes[0] == DW_OP_addr &&
            dwarf_get_die_address_size(die, &dieAddressSize, &error) == DW_DLV_OK)
            addressSize = dieAddressSize;
        answer = StaticLocationOfBytes(bytes, block->bl_len, addressSize);
        dwarf_dealloc(dbg, block, DW_DLA_BLOCK);
    }
    if (error)
        dwarf_dealloc(dbg, error, DW_DLA_ERROR);
    return answer;
}

bool HasStaticLocation(ELF_FILE *file, Dwarf_Die die)
{
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_FindAttr(die, DW_AT_location, &found);
    if (!attr)
        return false;
    const STATIC_LOCATION byShape = StaticLocationByShape(file->Debug->Dbg, die, attr);
    dwarf_dealloc_attribute(attr);
    if (byShape != STATIC_LOCATION::Translate)
        return byShape == STATIC_LOCATION::Yes;
    const ELFAPI_LOG_CALLBACK callback = ELFAPI_GetLogCallback();
    ELFAPI_SetLogCallback(nullptr);
    ELF_SYM_LOC location = ELFAPI_GetDieLocationIn(file, die, 0, DW_AT_location);
    ELFAPI_SetLogCallback(callback);
    return location.Count && ELFAPI_IsLocEvaluated(location) && ELFAPI_IsLocMemory(location);
}

// `owner` is the record of the entry at `offset` when the caller has it at hand.
ELF_DIE_LIST *ListOf(ELF_FILE *file, U64 offset, bool isInfo, ELF_DIE_INFO *owner,
                     ELF_DIE_LIST *ELF_DIE_EXTRA::*member)
{
    ELF_DIE_EXTRA *extra = owner ? ElfEntries_ExtraOfRecord(file, owner)
                                 : ELFAPI_GetDieExtra(file, ElfDie_MakeKey(offset, isInfo));
    if (!extra)
        return nullptr;
    if (!(extra->*member)) {
        ELF_DIE_LIST *list = ElfDieList_Create(&file->Arena);
        if (!list)
            return nullptr;
        extra->*member = list;
    }
    return extra->*member;
}

// Whether a variable inside a function has a static address, as far as the
// entry itself tells: its own DW_AT_location by form and first operation. What
// needs the translation or the entry's links is decided when the entry is applied.
enum class GLOBAL_CHOICE
{
    Yes,
    No,
    AtApply,
};

GLOBAL_CHOICE ChoiceOf(STATIC_LOCATION byShape)
{
    return byShape == STATIC_LOCATION::Yes  ? GLOBAL_CHOICE::Yes
           : byShape == STATIC_LOCATION::No ? GLOBAL_CHOICE::No
                                            : GLOBAL_CHOICE::AtApply;
}

// What ReadEntry asks of the entry being visited, read through the library. Flags
// and the size are read at most once: the callbacks and the name index ask for
// the same ones. Attributes that the abbreviation lacks are not looked for at all.
class CEntryFacts
{
public:
    CEntryFacts(Dwarf_Debug dbg, Dwarf_Die die, const ELF_ABBREV_SHAPE &shape)
        : m_dbg(dbg), m_die(die), m_shape(shape)
    {}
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
    const char *Name() { return ELFAPI_GetAttrString(m_die, DW_AT_name); }
    GLOBAL_CHOICE OwnLocation()
    {
        if (!m_shape.Has(ELF_SHAPE_LOCATION))
            return GLOBAL_CHOICE::AtApply;
        Dwarf_Attribute attr = ELFAPI_GetAttr(m_die, DW_AT_location);
        if (!attr)
            return GLOBAL_CHOICE::AtApply;
        const STATIC_LOCATION byShape = StaticLocationByShape(m_dbg, m_die, attr);
        dwarf_dealloc_attribute(attr);
        return ChoiceOf(byShape);
    }
    U64 SpecTarget()
    {
        return m_shape.Has(ELF_SHAPE_SPECIFICATION) ? ElfEntries_SpecificationTarget(m_die) : 0;
    }

private:
    Dwarf_Debug m_dbg;
    Dwarf_Die m_die;
    ELF_ABBREV_SHAPE m_shape; // a copy: the shape table grows while children are visited
    I8 m_declaration = -1;
    I8 m_artificial = -1;
    bool m_sizeRead = false;
    U64 m_size = 0;
};

// The same answers from an entry the scanner read. Where the scanner cannot
// decode a value as the library would, the entry is declined (and with it the
// unit, which the library then walks).
class CScannedFacts
{
public:
    CScannedFacts(const CUnitEntryScanner &scanner, const ELF_SCANNED_ENTRY &entry)
        : m_scanner(scanner), m_entry(entry), m_shape(entry.Abbrev->Shape)
    {}
    bool Declined() const { return m_declined; }
    const ELF_ABBREV_SHAPE &Shape() const { return m_shape; }
    bool Declaration() { return FlagOf(ELF_SHAPE_DECLARATION, ELF_SCAN_DECLARATION, &m_declaration); }
    bool Artificial() { return FlagOf(ELF_SHAPE_ARTIFICIAL, ELF_SCAN_ARTIFICIAL, &m_artificial); }
    U64 Size()
    {
        if (m_sizeRead)
            return m_size;
        m_sizeRead = true;
        U64 value = 0;
        if (m_shape.Has(ELF_SHAPE_BYTE_SIZE))
            return m_size = Constant(ELF_SCAN_BYTE_SIZE, &value) ? value : 0;
        if (m_shape.Has(ELF_SHAPE_BIT_SIZE))
            return m_size = Constant(ELF_SCAN_BIT_SIZE, &value) ? value / 8 : 0;
        return m_size = 0;
    }
    const char *Name()
    {
        const char *text = nullptr;
        if (m_shape.Has(ELF_SHAPE_NAME) && !m_scanner.String(m_entry, ELF_SCAN_NAME, &text))
            m_declined = true;
        return text;
    }
    GLOBAL_CHOICE OwnLocation()
    {
        if (!m_shape.Has(ELF_SHAPE_LOCATION))
            return GLOBAL_CHOICE::AtApply;
        U16 form = 0;
        const U8 *bytes = nullptr;
        U64 length = 0;
        if (!m_scanner.Block(m_entry, ELF_SCAN_LOCATION, &form, &bytes, &length)) {
            m_declined = true;
            return GLOBAL_CHOICE::AtApply;
        }
        if (!bytes)
            return GLOBAL_CHOICE::No;
        return ChoiceOf(StaticLocationOfBytes(bytes, length, m_scanner.AddressSize()));
    }
    U64 SpecTarget()
    {
        if (!m_shape.Has(ELF_SHAPE_SPECIFICATION))
            return 0;
        U64 offset = 0;
        bool known = false;
        if (!m_scanner.Reference(m_entry, ELF_SCAN_SPECIFICATION, &offset, &known))
            m_declined = true;
        return known ? offset : 0;
    }

private:
    bool FlagOf(ELF_SHAPE_ATTR shapeAttribute, ELF_SCAN_ATTR attribute, I8 *cached)
    {
        if (*cached < 0) {
            bool value = false;
            if (m_shape.Has(shapeAttribute) && !m_scanner.Flag(m_entry, attribute, &value))
                m_declined = true;
            *cached = value;
        }
        return *cached != 0;
    }
    // The library's integer reader takes the unsigned and signed constant forms; a
    // value it cannot read counts as absent, which the scan does not imitate.
    bool Constant(ELF_SCAN_ATTR attribute, U64 *value)
    {
        if (!m_scanner.Constant(m_entry, attribute, value)) {
            m_declined = true;
            return false;
        }
        return true;
    }

    const CUnitEntryScanner &m_scanner;
    const ELF_SCANNED_ENTRY &m_entry;
    const ELF_ABBREV_SHAPE &m_shape;
    bool m_declined = false;
    I8 m_declaration = -1;
    I8 m_artificial = -1;
    bool m_sizeRead = false;
    U64 m_size = 0;
};

// Where an entry lies in its unit's tree, as ReadEntry needs it.
struct ENTRY_PLACE
{
    bool TypeUnit;
    I32 Depth;
    U64 Offset;
    U16 Tag;
    U64 Parent;    // 0 for the root
    U16 ParentTag; // 0 for the root
    U64 FuncScope; // the parent's FuncScope; 0 for the root
};

// What the walk reads of one entry: everything the callbacks and the name index
// decide by the entry alone. What depends on the entries walked before it
// (whether it was visited, the definition of a member, a static address that
// needs the links) is left to ApplyVisit.
template <class FACTS> ELF_WALKED_ENTRY ReadEntry(const ENTRY_PLACE &place, FACTS &facts)
{
    ELF_WALKED_ENTRY entry = {};
    entry.Offset = place.Offset;
    entry.Tag = place.Tag;
    const U16 tag = place.Tag;
    const U64 parent = place.Parent;
    const U64 funcScope = place.FuncScope;
    const U16 parentTag = place.ParentTag;
    entry.Parent = parent;
    entry.FuncScope = funcScope;
    U16 flags = 0;
    if (facts.Shape().Has(ELF_SHAPE_DECLARATION))
        flags |= ELF_WALKED_DECLARATION_ATTR;
    if (place.Depth > 0) {
        flags |= ELF_WALKED_NOT_ROOT;
        const bool declaration = facts.Declaration();
        const bool artificial = facts.Artificial();
        if (!place.TypeUnit) {
            if (tag == DW_TAG_variable && !declaration && !artificial) {
                const GLOBAL_CHOICE global = funcScope == 0 ? GLOBAL_CHOICE::Yes : facts.OwnLocation();
                if (global == GLOBAL_CHOICE::Yes)
                    flags |= ELF_WALKED_GLOBAL;
                else if (global == GLOBAL_CHOICE::AtApply)
                    flags |= ELF_WALKED_GLOBAL_AT_APPLY;
            }
            if (tag == DW_TAG_subprogram && !declaration && !artificial)
                flags |= ELF_WALKED_FUNCTION;
            if (tag == DW_TAG_inlined_subroutine && !declaration && !artificial)
                flags |= ELF_WALKED_INLINE;
            if (tag == DW_TAG_namespace) {
                flags |= ELF_WALKED_NAMESPACE;
                if (facts.Shape().Has(ELF_SHAPE_EXTENSION))
                    flags |= ELF_WALKED_NAMESPACE_EXTENSION;
            }
            if ((tag == DW_TAG_variable || tag == DW_TAG_formal_parameter) && funcScope && !declaration)
                flags |= ELF_WALKED_LOCAL;
        }
        if ((IsRecordTag(tag) && !declaration && !artificial && facts.Size() != 0) || tag == DW_TAG_typedef ||
            tag == DW_TAG_enumerator)
            flags |= ELF_WALKED_TYPE;
        if ((tag == DW_TAG_member || tag == DW_TAG_enumerator || tag == DW_TAG_subprogram) &&
            IsRecordTag(parentTag) && !artificial)
            flags |= ELF_WALKED_MEMBER;
        if (tag == DW_TAG_inheritance && parent && !artificial)
            flags |= ELF_WALKED_BASE_CLASS;
    }
    const bool function = (flags & ELF_WALKED_FUNCTION) != 0;
    const bool indexed = ElfNameIndex_Qualifies(tag);
    const char *name = facts.Shape().Has(ELF_SHAPE_NAME) && (indexed || function) ? facts.Name() : nullptr;
    if (name && indexed && !(IsRecordTag(tag) && facts.Size() == 0)) {
        flags |= ELF_WALKED_NAMED;
        entry.NameKey = ElfNameIndex_Key(name, tag, facts.Declaration());
    }
    if (function) {
        if (facts.Shape().Has(ELF_SHAPE_MAIN_SUBPROGRAM))
            flags |= ELF_WALKED_MAIN_SUBPROGRAM;
        if (!name)
            flags |= ELF_WALKED_NAMED_BY_LINK;
        else if (std::strcmp(name, "main") == 0)
            flags |= ELF_WALKED_NAMED_MAIN;
    }
    entry.SpecTarget = facts.SpecTarget();
    entry.Flags = flags;
    return entry;
}

// Where a walked entry is applied to the file's lists, records and name index:
// on the opening thread, in the order of a serial walk.
struct APPLY
{
    ELF_FILE *File;
    ELF_DEBUG_STATE *Debug;
    bool IsInfo;
    Dwarf_Die Die;    // the walk's own object of the entry; null when applying a log
    Dwarf_Die Loaded; // read through the file's handle when a decision needs the object
    // The records of the entry's parent and of its FuncScope, when the walk's path
    // holds them (null when applying a log: the lists then search the table).
    ELF_DIE_INFO *ParentInfo;
    ELF_DIE_INFO *FuncScopeInfo;
};

// The entry's object for the decisions that need one.
Dwarf_Die ObjectOf(APPLY &apply, const ELF_WALKED_ENTRY &entry)
{
    if (apply.Die)
        return apply.Die;
    if (!apply.Loaded) {
        Dwarf_Error error = nullptr;
        if (dwarf_offdie_b(apply.Debug->Dbg, entry.Offset, apply.IsInfo, &apply.Loaded, &error) !=
            DW_DLV_OK) {
            apply.Loaded = nullptr;
            if (error)
                dwarf_dealloc_error(apply.Debug->Dbg, error);
        }
    }
    return apply.Loaded;
}

void ReleaseLoaded(APPLY &apply, U64 key)
{
    if (apply.Loaded && !ElfEntries_HoldsDie(apply.File, key, apply.Loaded))
        dwarf_dealloc_die(apply.Loaded);
    apply.Loaded = nullptr;
}

void AppendToList(APPLY &apply, U64 offset, ELF_DIE_INFO *owner, ELF_DIE_LIST *ELF_DIE_EXTRA::*member,
                  U64 key)
{
    ELF_DIE_LIST *list = ListOf(apply.File, offset, apply.IsInfo, owner, member);
    if (!list || !ElfDieList_Add(&apply.File->Arena, list, key))
        ELFAPI_ReportWithArgs(ELFAPI_ERR_OUT_OF_MEMORY, ELFAPI_FLAGS_ERROR, 0, nullptr);
}

// The key of a member's definition (the member itself when it has none).
U64 MemberKey(APPLY &apply, const ELF_WALKED_ENTRY &entry, U64 key)
{
    if (!apply.Die && !(entry.Flags & ELF_WALKED_DECLARATION_ATTR)) {
        // Not a declaration unless a definition has named it already.
        const ELF_DIE_EXTRA *extra = ELFAPI_PeekDieExtra(apply.File, key);
        if (!extra || !extra->Definition)
            return key;
    }
    Dwarf_Die die = ObjectOf(apply, entry);
    Dwarf_Die definition = die ? ELFAPI_GetDefinition(die) : nullptr;
    return definition ? ELFAPI_GetDieKey(definition) : key;
}

// The callbacks of a walked entry: true when the entry is to be kept.
bool OfferEntry(APPLY &apply, const ELF_WALKED_ENTRY &entry, U64 key)
{
    ELF_DEBUG_STATE *debug = apply.Debug;
    const U16 flags = entry.Flags;
    bool keep = false;
    if ((flags & ELF_WALKED_GLOBAL) ||
        ((flags & ELF_WALKED_GLOBAL_AT_APPLY) && HasStaticLocation(apply.File, ObjectOf(apply, entry)))) {
        debug->Lists[ELF_LIST_GLOBALS].AppendU64(key);
        keep = true;
    }
    if (flags & ELF_WALKED_FUNCTION) {
        debug->Lists[ELF_LIST_FUNCTIONS].AppendU64(key);
        keep = true;
        if ((flags & ELF_WALKED_MAIN_SUBPROGRAM) && !debug->FirstMainSubprogram)
            debug->FirstMainSubprogram = key;
        if ((flags & ELF_WALKED_NAMED_MAIN) && !debug->FirstNamedMain)
            debug->FirstNamedMain = key;
        if ((flags & ELF_WALKED_NAMED_BY_LINK) && !debug->FirstNamedMain)
            debug->FunctionsNamedByLink.push_back(key);
    }
    if (flags & ELF_WALKED_INLINE) {
        debug->Lists[ELF_LIST_INLINE_FUNCTIONS].AppendU64(key);
        keep = true;
    }
    if (flags & ELF_WALKED_NAMESPACE) {
        debug->Lists[ELF_LIST_NAMESPACES].AppendU64(key);
        if (flags & ELF_WALKED_NAMESPACE_EXTENSION)
            debug->Lists[ELF_LIST_NAMESPACE_EXTENSIONS].AppendU64(key);
        keep = true;
    }
    if (flags & ELF_WALKED_LOCAL) {
        AppendToList(apply, entry.FuncScope, apply.FuncScopeInfo, &ELF_DIE_EXTRA::Locals, key);
        ++debug->LocalCount;
        keep = true;
    }
    if (flags & ELF_WALKED_TYPE) {
        debug->Lists[ELF_LIST_TYPES].AppendU64(key);
        keep = true;
    }
    if (flags & ELF_WALKED_MEMBER) {
        const U64 memberKey = MemberKey(apply, entry, key);
        AppendToList(apply, entry.Parent, apply.ParentInfo, &ELF_DIE_EXTRA::Members, memberKey);
        ++debug->MemberCount;
        if (memberKey == key)
            keep = true;
    }
    if (flags & ELF_WALKED_BASE_CLASS) {
        AppendToList(apply, entry.Parent, apply.ParentInfo, &ELF_DIE_EXTRA::BaseClasses, key);
        keep = true;
    }
    return keep;
}

// Applies the visit of an entry: its record, the callbacks (once per entry) and
// the name index. True when the entry is to be kept; *info is its record.
bool ApplyVisit(APPLY &apply, const ELF_WALKED_ENTRY &entry, ELF_DIE_INFO **infoOut)
{
    const U64 key = ElfDie_MakeKey(entry.Offset, apply.IsInfo);
    ELF_DIE_INFO *info = ELFAPI_GetDieInfo(apply.File, key);
    if (infoOut)
        *infoOut = info;
    if (!info)
        return false;
    const bool notRoot = (entry.Flags & ELF_WALKED_NOT_ROOT) != 0;
    if (notRoot)
        info->Parent = U32(entry.Parent);
    // Every walked entry knows its tag, so searches up the tree need not load it.
    if (!info->Tag)
        info->Tag = entry.Tag;
    bool keep = false;
    if (!info->Visited) {
        keep = notRoot && OfferEntry(apply, entry, key);
        info->Visited = 1;
    }
    if (entry.Flags & ELF_WALKED_NAMED)
        ElfNameIndex_Insert(apply.File, entry.NameKey, key);
    ReleaseLoaded(apply, key);
    return keep;
}

// Registers a kept entry (without a library object: queries make one for the few
// entries they read). `info` is its record when the caller has it at hand.
void ApplyFinish(APPLY &apply, const ELF_WALKED_ENTRY &entry, ELF_DIE_INFO *info)
{
    const U64 key = ElfDie_MakeKey(entry.Offset, apply.IsInfo);
    if (info)
        ElfEntries_RegisterRecord(apply.File, key, info, entry.Tag, entry.SpecTarget);
    else
        ElfEntries_RegisterRead(apply.File, key, entry.Tag, entry.SpecTarget);
    // The serial walk keeps an inlined instance's object in its side record; a logged
    // walk's object cannot stay, but the side record is made all the same, so that
    // both walks leave the same records (the object is read when first asked for).
    if (entry.Tag == DW_TAG_inlined_subroutine) {
        if (info)
            ElfEntries_ExtraOfRecord(apply.File, info);
        else
            ELFAPI_GetDieExtra(apply.File, key);
    }
}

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

// Reads an entry at `depth` (its parent is at depth - 1) and fills its level; a
// serial walk applies it at once, a recording walk logs it.
void Visit(WALK &walk, Dwarf_Die die, I32 depth)
{
    WALK_LEVEL &level = walk.Path[depth];
    level.Die = die;
    level.Info = nullptr;
    level.FuncScopeInfo = nullptr;
    level.Offset = ELFAPI_GetDieOffset(die);
    level.Tag = ELFAPI_GetDieTag(die);
    level.Keep = false;
    const U64 enclosingFunc = depth > 0 ? walk.Path[depth - 1].FuncScope : 0;
    level.FuncScope = IsFunctionScopeTag(level.Tag) ? level.Offset : enclosingFunc;
    CEntryFacts facts(walk.Dbg, die, walk.Shapes.Of(die));
    level.HasSibling = facts.Shape().Has(ELF_SHAPE_SIBLING);
    if (!SiblingLinkIsSound(walk, die, level.Offset, level.HasSibling))
        walk.Failed = true;
    ENTRY_PLACE place = {walk.TypeUnit, depth, level.Offset, level.Tag, 0, 0, 0};
    if (depth > 0) {
        place.Parent = walk.Path[depth - 1].Offset;
        place.ParentTag = walk.Path[depth - 1].Tag;
        place.FuncScope = walk.Path[depth - 1].FuncScope;
    }
    const ELF_WALKED_ENTRY entry = ReadEntry(place, facts);
    level.SpecTarget = entry.SpecTarget;
    if (walk.Log) {
        level.EntryIndex = U32(walk.Log->Entries.size());
        walk.Log->Entries.push_back(entry);
        walk.Log->Steps.push_back(level.EntryIndex);
        return;
    }
    APPLY apply = {walk.File, walk.Debug, walk.IsInfo, die, nullptr, nullptr, nullptr};
    if (depth > 0) {
        apply.ParentInfo = walk.Path[depth - 1].Info;
        apply.FuncScopeInfo = walk.Path[depth - 1].FuncScopeInfo;
    }
    level.Keep = ApplyVisit(apply, entry, &level.Info);
    level.FuncScopeInfo = IsFunctionScopeTag(level.Tag) ? level.Info : apply.FuncScopeInfo;
}

// Registers a kept entry, frees the others (the unit root stays with the caller).
void Finish(WALK &walk, I32 depth)
{
    WALK_LEVEL &level = walk.Path[depth];
    if (depth == 0 || !level.Die)
        return;
    Dwarf_Die die = level.Die;
    level.Die = nullptr;
    if (walk.Log) {
        // The worker's objects belong to its own handle; the file never holds them.
        walk.Log->Steps.push_back(level.EntryIndex | ELF_WALK_STEP_FINISH);
        dwarf_dealloc_die(die);
        return;
    }
    const U64 key = ElfDie_MakeKey(level.Offset, walk.IsInfo);
    // Holding a library object for every kept entry would take more memory than
    // the rest of the model; queries make one for the few entries they read.
    if (level.Keep) {
        ElfEntries_RegisterRecord(walk.File, key, level.Info, level.Tag, level.SpecTarget);
        // The model reads every inlined instance right after the open: its object stays
        // with the entry instead of being read again then.
        if (level.Tag == DW_TAG_inlined_subroutine && ElfEntries_HoldWalkedDie(walk.File, level.Info, die))
            return;
    }
    // Only an entry with a side record can hold an object: one look at the record
    // spares the table search for nearly every entry.
    const bool mayBeHeld = level.Info && level.Info->Extra;
    if (!mayBeHeld || !ElfEntries_HoldsDie(walk.File, key, die))
        dwarf_dealloc_die(die);
}

void ReportLibraryError(WALK &walk, Dwarf_Error error)
{
    walk.Failed = true;
    if (!error)
        return;
    if (walk.Log)
        dwarf_dealloc_error(walk.Dbg, error); // the opening thread walks the unit again and reports
    else
        ELFAPI_ReportDwarfError(walk.Dbg, error);
}

bool ShouldDescend(WALK &walk, I32 depth)
{
    if (depth < WALK_SCOPE_DEPTH)
        return true;
    // Deep nests: skip the subtree when the producer says where it ends.
    return !walk.Path[depth].HasSibling;
}

bool IsTypeUnitRoot(Dwarf_Die unitRoot, bool isInfo)
{
    return !isInfo || ELFAPI_GetDieTag(unitRoot) == DW_TAG_type_unit;
}

// Walks the entries of one unit through `dbg`: applied at once when `log` is
// null, else logged. True when the walk went through.
bool WalkEntries(ELF_FILE *file, Dwarf_Debug dbg, Dwarf_Die unitRoot, ELF_WALK_LOG *log)
{
    auto *walk = new (std::nothrow) WALK();
    if (!walk)
        return false;
    walk->File = file;
    walk->Debug = file->Debug;
    walk->Dbg = dbg;
    walk->Log = log;
    walk->IsInfo = ELFAPI_IsInfoDie(unitRoot);
    walk->TypeUnit = IsTypeUnitRoot(unitRoot, walk->IsInfo);
    walk->Path.resize(2 * WALK_SCOPE_DEPTH);
    Dwarf_Off unitStart = 0, unitLength = 0;
    Dwarf_Error rangeError = nullptr;
    if (dwarf_die_CU_offset_range(unitRoot, &unitStart, &unitLength, &rangeError) != DW_DLV_OK) {
        if (rangeError)
            dwarf_dealloc_error(walk->Dbg, rangeError);
        delete walk;
        return false;
    }
    walk->UnitEnd = unitStart + unitLength;
    walk->Shapes.Reset(walk->Dbg);
    if (log) {
        // About one entry per this many bytes of a unit: the log rarely grows while walked.
        const size_t entries = size_t(unitLength / WALK_LOG_BYTES_PER_ENTRY);
        log->Entries.reserve(entries);
        log->Steps.reserve(2 * entries);
    }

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
    const bool failed = walk->Failed;
    delete walk;
    return !failed;
}

// A level of the scanning walk's path.
struct SCAN_LEVEL
{
    U64 Offset;
    U64 FuncScope;
    U64 SiblingTarget; // where DW_AT_sibling points; 0 when the entry has none
    U32 EntryIndex;    // in the log
    U16 Tag;
    bool HasChildren;
};

// Logs the entries of one unit as the library's walk would, read by the scanner:
// the same entries in the same order, with the same steps. False when the
// scanner declines the unit; the log is then to be dropped.
class CScanningWalk
{
public:
    CScanningWalk(const ELF_SCAN_SECTIONS &sections, bool isInfo, ELF_WALK_LOG *log)
        : m_sections(sections), m_isInfo(isInfo), m_log(log), m_scanner(log->Scanner)
    {}

    // Logs the unit whose header is at `unitOffset`, when its root entry is at
    // `rootOffset` (WALK_ANY_ROOT: wherever its header ends) and the unit is no
    // larger than WALK_SCAN_MAX_UNIT_BYTES.
    bool Run(U64 unitOffset, U64 rootOffset)
    {
        if (!m_scanner.Begin(m_sections, m_isInfo, unitOffset) ||
            m_scanner.UnitEnd() - unitOffset > WALK_SCAN_MAX_UNIT_BYTES)
            return false;
        m_log->Entries.clear();
        m_log->Steps.clear();
        const size_t entries = size_t((m_scanner.UnitEnd() - unitOffset) / WALK_LOG_BYTES_PER_ENTRY);
        m_log->Entries.reserve(entries);
        m_log->Steps.reserve(2 * entries);
        if (m_scanner.Read(&m_entry) != ELF_SCAN_READ::Entry ||
            (rootOffset != WALK_ANY_ROOT && m_entry.Offset != rootOffset))
            return false;
        m_rootOffset = m_entry.Offset;
        // Type units: those of ".debug_types", and the units of ".debug_info" whose
        // root says so (DWARF 5).
        m_typeUnit = !m_isInfo || m_entry.Abbrev->Tag == DW_TAG_type_unit;
        if (!Visit(0))
            return false;
        I32 depth = 0;
        for (;;) {
            const SCAN_LEVEL &level = m_path[size_t(depth)];
            if (level.HasChildren) {
                // The library skips so deep a subtree through its sibling link unread.
                if (depth >= WALK_SCOPE_DEPTH && level.SiblingTarget)
                    return false;
                const ELF_SCAN_READ read = m_scanner.Read(&m_entry);
                if (read == ELF_SCAN_READ::Entry) {
                    if (!Visit(++depth))
                        return false;
                    continue;
                }
                if (read != ELF_SCAN_READ::NullEntry)
                    return false;
            }
            // Past the entry and its children: its next sibling, or up a level.
            bool moved = false;
            while (depth > 0 && !moved) {
                const SCAN_LEVEL &current = m_path[size_t(depth)];
                // The library follows the link; where it disagrees with the entries,
                // the library's walk is the one to see it.
                if (current.SiblingTarget && current.SiblingTarget != m_scanner.Cursor())
                    return false;
                m_log->Steps.push_back(current.EntryIndex | ELF_WALK_STEP_FINISH);
                const ELF_SCAN_READ read = m_scanner.Read(&m_entry);
                if (read == ELF_SCAN_READ::Entry) {
                    if (!Visit(depth))
                        return false;
                    moved = true;
                } else if (read == ELF_SCAN_READ::NullEntry) {
                    --depth;
                } else {
                    return false; // a list of siblings without its end
                }
            }
            if (!moved)
                return true;
        }
    }

    // The unit just walked, kept for reading its entries again.
    bool Keep(ELF_KEPT_UNIT *unit, ELF_KEPT_ABBREVS *table) const { return m_scanner.Keep(unit, table); }
    // Where the root entry of the unit just walked starts.
    U64 RootOffset() const { return m_rootOffset; }

private:
    // Logs the entry just read at `depth`.
    bool Visit(I32 depth)
    {
        SCAN_LEVEL level = {};
        level.Offset = m_entry.Offset;
        level.Tag = m_entry.Abbrev->Tag;
        level.HasChildren = m_entry.Abbrev->HasChildren;
        const SCAN_LEVEL *parent = depth > 0 ? &m_path[size_t(depth - 1)] : nullptr;
        level.FuncScope = IsFunctionScopeTag(level.Tag) ? level.Offset : parent ? parent->FuncScope : 0;
        if (m_entry.Abbrev->Shape.Has(ELF_SHAPE_SIBLING)) {
            bool known = false;
            if (!m_scanner.Reference(m_entry, ELF_SCAN_SIBLING, &level.SiblingTarget, &known) || !known ||
                level.SiblingTarget <= level.Offset || level.SiblingTarget > m_scanner.UnitEnd())
                return false;
        }
        ENTRY_PLACE place = {m_typeUnit, depth, level.Offset, level.Tag, 0, 0, 0};
        if (parent) {
            place.Parent = parent->Offset;
            place.ParentTag = parent->Tag;
            place.FuncScope = parent->FuncScope;
        }
        CScannedFacts facts(m_scanner, m_entry);
        const ELF_WALKED_ENTRY walked = ReadEntry(place, facts);
        if (facts.Declined())
            return false;
        level.EntryIndex = U32(m_log->Entries.size());
        m_log->Entries.push_back(walked);
        m_log->Steps.push_back(level.EntryIndex);
        if (m_path.size() <= size_t(depth))
            m_path.resize(size_t(depth) + 1);
        m_path[size_t(depth)] = level;
        return true;
    }

    const ELF_SCAN_SECTIONS &m_sections;
    const bool m_isInfo;
    bool m_typeUnit = false; // known once the root entry is read
    U64 m_rootOffset = 0;
    ELF_WALK_LOG *m_log;
    CUnitEntryScanner &m_scanner; // the log's
    ELF_SCANNED_ENTRY m_entry;
    std::vector<SCAN_LEVEL> m_path; // the entry at each depth of the current position
};

std::atomic<bool> g_entryScan{true};

// Logs through the scanner the unit whose header is at `unitOffset` (its root entry
// at `rootOffset`, or WALK_ANY_ROOT) and keeps a unit of ".debug_info" for reading
// its entries again; false when the scanner declines. *root: where its root starts.
bool ScanUnitAt(const ELF_FILE *file, bool isInfo, U64 unitOffset, U64 rootOffset, ELF_WALK_LOG *log,
                U64 *root)
{
    log->Scanned = false;
    log->Kept = ELF_KEPT_UNIT(); // a reused log holds nothing of the unit before
    const ELF_SCAN_SECTIONS &sections = file->Debug->ScanSections;
    if (!g_entryScan.load(std::memory_order_relaxed) || !sections.Usable)
        return false;
    try {
        CScanningWalk walk(sections, isInfo, log);
        log->Scanned = walk.Run(unitOffset, rootOffset);
        if (log->Scanned && isInfo && !walk.Keep(&log->Kept, &log->KeptTable))
            log->Kept = ELF_KEPT_UNIT(); // queries of the unit then go through the library
        *root = walk.RootOffset();
        return log->Scanned;
    } catch (...) {
        log->Scanned = false;
        return false; // out of memory for the log: the library's walk needs none
    }
}

// Logs the unit of `unitRoot` through the scanner; false when it declines.
bool ScanUnit(ELF_FILE *file, Dwarf_Debug dbg, Dwarf_Die unitRoot, ELF_WALK_LOG *log)
{
    Dwarf_Off unitStart = 0, unitLength = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_die_CU_offset_range(unitRoot, &unitStart, &unitLength, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc_error(dbg, error);
        return false;
    }
    if (unitLength > WALK_SCAN_MAX_UNIT_BYTES)
        return false;
    U64 root = 0;
    return ScanUnitAt(file, ELFAPI_IsInfoDie(unitRoot), unitStart, ELFAPI_GetDieOffset(unitRoot), log, &root);
}

void NoteUnitLanguage(ELF_FILE *file, Dwarf_Die unitRoot)
{
    const bool isInfo = ELFAPI_IsInfoDie(unitRoot);
    if (isInfo && !IsTypeUnitRoot(unitRoot, isInfo) && ELFAPI_GetUnitLanguage(unitRoot) == 2)
        file->Debug->SourceLanguage = 2;
}

bool CanWalk(const ELF_FILE *file, Dwarf_Die unitRoot)
{
    return ElfApi_InTable(file) && file->Debug && file->Debug->ListsCreated && unitRoot;
}

} // namespace

I32 ELFAPI_WalkUnit(ELF_FILE *file, Dwarf_Die unitRoot, ELF_WALK_LOG *scratch)
{
    if (!CanWalk(file, unitRoot))
        return -1;
    {
        ELF_WALK_LOG own;
        ELF_WALK_LOG &log = scratch ? *scratch : own;
        if (ScanUnit(file, file->Debug->Dbg, unitRoot, &log))
            return ElfWalk_ApplyLog(file, unitRoot, log);
    }
    const bool walked = WalkEntries(file, file->Debug->Dbg, unitRoot, nullptr);
    NoteUnitLanguage(file, unitRoot);
    return walked ? 0 : -1;
}

I32 ElfWalk_ScanUnitAt(const ELF_FILE *file, U64 unitOffset, ELF_WALK_LOG *log, U64 *rootKey)
{
    if (!file || !file->Debug || !log)
        return -1;
    U64 root = 0;
    if (!ScanUnitAt(file, true, unitOffset, WALK_ANY_ROOT, log, &root))
        return -1;
    *rootKey = ElfDie_MakeKey(root, true);
    return 0;
}

void ElfWalk_SetEntryScan(bool enabled)
{
    g_entryScan.store(enabled);
}

I32 ElfWalk_ApplyLog(ELF_FILE *file, Dwarf_Die unitRoot, ELF_WALK_LOG &log)
{
    if (!CanWalk(file, unitRoot))
        return -1;
    std::vector<U8> keep;
    try {
        keep.assign(log.Entries.size(), 0);
    } catch (...) {
        return -1;
    }
    APPLY apply = {file, file->Debug, ELFAPI_IsInfoDie(unitRoot), nullptr, nullptr, nullptr, nullptr};
    // The records of the entries from the root to the one applied, as a serial walk
    // keeps them: lists and registrations then need no search of the entry table.
    // Should the steps not nest as a walk's do, the records are searched for instead.
    struct OPEN_ENTRY
    {
        U32 Index;
        ELF_DIE_INFO *Info;
        ELF_DIE_INFO *FuncScopeInfo;
    };
    std::vector<OPEN_ENTRY> path;
    bool pathKnown = true;
    // Entries are read in the order they were logged: the records and name slots of
    // the next few are asked for ahead, while this one is applied.
    constexpr U32 PREFETCH_AHEAD = 8;
    auto prefetch = [&](const ELF_WALKED_ENTRY &ahead) {
        ELFAPI_PrefetchDieInfo(file, ElfDie_MakeKey(ahead.Offset, apply.IsInfo));
        if (ahead.Flags & ELF_WALKED_NAMED)
            ElfNameIndex_Prefetch(file, ahead.NameKey);
    };
    for (U32 i = 0; i < std::min<size_t>(PREFETCH_AHEAD, log.Entries.size()); ++i)
        prefetch(log.Entries[i]);
    for (const U32 step : log.Steps) {
        const U32 index = step & ~ELF_WALK_STEP_FINISH;
        if (index >= log.Entries.size())
            return -1;
        const ELF_WALKED_ENTRY &entry = log.Entries[index];
        if (!(step & ELF_WALK_STEP_FINISH) && index + PREFETCH_AHEAD < log.Entries.size())
            prefetch(log.Entries[index + PREFETCH_AHEAD]);
        if (step & ELF_WALK_STEP_FINISH) {
            ELF_DIE_INFO *info = nullptr;
            if (pathKnown && !path.empty() && path.back().Index == index) {
                info = path.back().Info;
                path.pop_back();
            } else {
                pathKnown = false;
            }
            if (keep[index])
                ApplyFinish(apply, entry, info);
            continue;
        }
        if (pathKnown &&
            (path.empty() ? entry.Parent != 0 : log.Entries[path.back().Index].Offset != entry.Parent))
            pathKnown = false;
        apply.ParentInfo = pathKnown && !path.empty() ? path.back().Info : nullptr;
        apply.FuncScopeInfo = pathKnown && !path.empty() ? path.back().FuncScopeInfo : nullptr;
        ELF_DIE_INFO *info = nullptr;
        keep[index] = ApplyVisit(apply, entry, &info) ? 1 : 0;
        if (pathKnown) {
            try {
                path.push_back({index, info, IsFunctionScopeTag(entry.Tag) ? info : apply.FuncScopeInfo});
            } catch (...) {
                pathKnown = false;
            }
        }
    }
    if (log.Scanned) {
        ++file->Debug->ScannedUnits;
        // Units come in section order, as the search of the kept units needs them.
        std::vector<ELF_KEPT_UNIT> &kept = file->Debug->KeptUnits;
        if (log.Kept.End && log.Kept.Table == &log.KeptTable &&
            (kept.empty() || kept.back().End <= log.Kept.Start)) {
            // The unit keeps the file's copy of its table, shared with the units before
            // it whose tables read alike; the log's own goes on to the next unit.
            ELF_KEPT_UNIT unit = log.Kept;
            unit.Table = file->Debug->KeptTables.Share(std::move(log.KeptTable));
            log.Kept.Table = nullptr;
            try {
                if (unit.Table)
                    kept.push_back(unit);
            } catch (...) {
                // Without it, queries of the unit go through the library.
            }
        }
    }
    NoteUnitLanguage(file, unitRoot);
    return 0;
}
