// Attribute access: own and linked lookups, integer values of every form that
// GCC and clang emit (DWARF 2 to 5), names, address ranges, declaration files
// and unit languages.

#include "program/reader/dwarf/DwarfAttributes.h"

#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/dwarf/ElfDebugSteps.h"
#include "program/reader/elf/ElfFile.h"

#include "foundation/StrPrintf.h"

#include <libdwarf/dwarf.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Names and paths are handed out as pointers into these buffers, so a result holds only until the
// next name or path query on the same thread; copy it to keep it. The path and join buffers are
// separate because a relative path is read from the first while the joined path is written into
// the second.
thread_local char t_nameBuffer[ELF_NAME_BUFFER_SIZE];
thread_local char t_pathBuffer[ELF_PATH_BUFFER_SIZE];
thread_local char t_joinBuffer[ELF_PATH_BUFFER_SIZE];

Dwarf_Debug DbgOf(Dwarf_Die die)
{
    // A bound walker answers with its own library handle, without a search for the entry's file.
    // Without one the file decides, and an entry that belongs to no file gives null.
    if (const ELF_WALKER_BINDING *walker = ElfEntries_Walker())
        return walker->Dbg;
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    return file ? file->Debug->Dbg : nullptr;
}

void DropAttributeError(Dwarf_Die die, Dwarf_Error error)
{
    // A lookup that finds nothing sets no error, so callers may pass whatever they have after any
    // result other than DW_DLV_OK.
    if (error)
        dwarf_dealloc(DbgOf(die), error, DW_DLA_ERROR);
}

Dwarf_Half FormOf(Dwarf_Die die, Dwarf_Attribute attr)
{
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    // On failure the form stays 0, which matches none of the form tests here, so
    // ELFAPI_GetAttrObjectValue reports such an attribute as not found.
    if (dwarf_whatform(attr, &form, &error) != DW_DLV_OK)
        DropAttributeError(die, error);
    return form;
}

// DW_FORM_sec_offset is left out because it is a position in a section, not a number; callers that
// accept it test for it separately. The difference matters for DW_AT_high_pc, where a constant
// form means a length.
bool IsConstantForm(Dwarf_Half form)
{
    switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata:
    case DW_FORM_sdata:
    case DW_FORM_implicit_const:
    case DW_FORM_data16:
        return true;
    default:
        return false;
    }
}

// The forms that dwarf_global_formref turns into a section offset. DW_FORM_ref_sig8 is not among
// them: it carries a type signature, which ELFAPI_GetAttrDie looks up instead.
bool IsReferenceForm(Dwarf_Half form)
{
    switch (form) {
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_GNU_ref_alt:
        return true;
    default:
        return false;
    }
}

// Writes *found on success only and leaves it as it was on failure. The returned 0 is also a
// possible address, so the value alone does not tell a failure.
U64 ReadAddress(Dwarf_Die die, Dwarf_Attribute attr, I32 *found)
{
    Dwarf_Addr address = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_formaddr(attr, &address, &error) == DW_DLV_OK) {
        *found = 1;
        return address;
    }
    DropAttributeError(die, error);
    return 0;
}

// Tries the unsigned reader first and the signed one after it, except for the forms sent directly
// to one reader. A signed value keeps its bit pattern: -1 comes back as 0xFFFFFFFFFFFFFFFF, and
// ELFAPI_GetAttrInt casts it to -1 again. Like ReadAddress, it writes *found on success only.
U64 ReadUnsigned(Dwarf_Die die, Dwarf_Attribute attr, Dwarf_Half form, I32 *found)
{
    Dwarf_Error error = nullptr;
    if (form == DW_FORM_sec_offset) {
        // The library reads section offsets through its reference reader only.
        Dwarf_Off offset = 0;
        if (dwarf_global_formref(attr, &offset, &error) == DW_DLV_OK) {
            *found = 1;
            return offset;
        }
        DropAttributeError(die, error);
        return 0;
    }
    // The unsigned reader refuses signed forms only after formatting an error
    // text; implicit constants (shared by every entry of an abbreviation) are
    // common enough for that to show, so both go straight to the signed reader.
    if (form != DW_FORM_sdata && form != DW_FORM_implicit_const) {
        Dwarf_Unsigned value = 0;
        if (dwarf_formudata(attr, &value, &error) == DW_DLV_OK) {
            *found = 1;
            return value;
        }
        DropAttributeError(die, error);
        // The error has just been released; clearing it keeps the signed attempt below from
        // releasing it a second time.
        error = nullptr;
    }
    Dwarf_Signed value = 0;
    if (dwarf_formsdata(attr, &value, &error) == DW_DLV_OK) {
        *found = 1;
        return U64(value);
    }
    DropAttributeError(die, error);
    return 0;
}

// Own attribute of another entry; null when that entry is missing or the same.
Dwarf_Attribute OwnAttrOf(Dwarf_Die other, Dwarf_Die self, Dwarf_Half attribute, I32 *found)
{
    // Two different handles can stand for the same entry, so the keys are compared as well as the
    // pointers.
    if (!other || other == self || ELFAPI_GetDieKey(other) == ELFAPI_GetDieKey(self))
        return nullptr;
    return ELFAPI_GetAttr(other, attribute, found);
}

} // namespace

// ---- Lookup ---------------------------------------------------------------------

Dwarf_Attribute ELFAPI_GetAttr(Dwarf_Die die, Dwarf_Half attribute, I32 *found)
{
    // Looks at the entry's own attribute list only. An absent attribute and a library error both
    // give null. The caller owns a returned attribute and releases it with
    // dwarf_dealloc_attribute.
    if (found)
        *found = 0;
    if (!die)
        return nullptr;
    Dwarf_Attribute attr = nullptr;
    Dwarf_Error error = nullptr;
    int result = dwarf_attr(die, attribute, &attr, &error);
    if (result != DW_DLV_OK) {
        DropAttributeError(die, error);
        return nullptr;
    }
    if (found)
        *found = 1;
    return attr;
}

// Searches the entry itself, then the specification target, the abstract origin and the recorded
// definition. Only the origin is searched with its own links in turn; the others are asked for
// their own attributes. An instance without a DW_AT_name thus reaches its origin at depth 1, and
// from there the member declaration that the origin's specification names.
Dwarf_Attribute ELFAPI_FindAttr(Dwarf_Die die, Dwarf_Half attribute, I32 *found, I32 depth)
{
    if (found)
        *found = 0;
    if (!die || depth > ELF_ATTR_FIND_DEPTH_MAX)
        return nullptr;
    if (Dwarf_Attribute attr = ELFAPI_GetAttr(die, attribute, found))
        return attr;
    // Links themselves are never inherited.
    if (attribute == DW_AT_abstract_origin || attribute == DW_AT_declaration ||
        attribute == DW_AT_specification || attribute == DW_AT_extension)
        return nullptr;
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    if (!file)
        return nullptr;
    const bool isInfo = ELFAPI_IsInfoDie(die);
    // Namespaces take a path of their own and return from it: a namespace can only borrow from the
    // first listed extension entry that refers back to it, never from a specification or origin.
    if (ELFAPI_GetDieTag(die) == DW_TAG_namespace) {
        const I64 index = ELFAPI_FindNsExtension(file, ELFAPI_GetDieOffset(die), isInfo);
        if (index < 0)
            return nullptr;
        Dwarf_Die extension =
            ELFAPI_GetDieOfKey(file, file->Debug->Lists[ELF_LIST_NAMESPACE_EXTENSIONS].GetU64(index));
        return OwnAttrOf(extension, die, attribute, found);
    }
    if (Dwarf_Attribute attr = OwnAttrOf(ELFAPI_GetSpecTarget(die), die, attribute, found))
        return attr;
    Dwarf_Die origin = ELFAPI_GetAbstractOrigin(die);
    // The pointer test stops only an entry that is its own origin under the same handle; a longer
    // circle of origins is ended by the growing depth.
    if (origin && origin != die)
        if (Dwarf_Attribute attr = ELFAPI_FindAttr(origin, attribute, found, depth + 1))
            return attr;
    return OwnAttrOf(ELFAPI_GetDefinition(die), die, attribute, found);
}

bool ELFAPI_HasAttr(Dwarf_Die die, Dwarf_Half attribute)
{
    // Follows the same links as ELFAPI_FindAttr, so an inherited attribute counts as present. The
    // attribute object is needed only for the test and is released at once.
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_FindAttr(die, attribute, &found);
    if (attr)
        dwarf_dealloc_attribute(attr);
    return found != 0;
}

// ---- Values ---------------------------------------------------------------------

U64 ELFAPI_GetAttrObjectValue(Dwarf_Die die, Dwarf_Attribute attr, I32 *found)
{
    // Stands in for a null `found`, so that the readers below can write their answer without
    // testing the pointer.
    I32 ignored = 0;
    if (!found)
        found = &ignored;
    *found = 0;
    if (!attr)
        return 0;
    // The form picks the reader, because each library reader accepts only certain forms. Address
    // forms go first, data16 is taken out before the other constants since it exceeds 64 bits, and
    // flags become 0 or 1.
    const Dwarf_Half form = FormOf(die, attr);
    Dwarf_Error error = nullptr;
    if (ELFAPI_IsAddressForm(form))
        return ReadAddress(die, attr, found);
    if (form == DW_FORM_data16) {
        // Only the low 8 bytes fit the integer result.
        Dwarf_Form_Data16 data;
        if (dwarf_formdata16(attr, &data, &error) != DW_DLV_OK) {
            DropAttributeError(die, error);
            return 0;
        }
        U64 value = 0;
        std::memcpy(&value, data.fd_data, sizeof(value));
        *found = 1;
        return value;
    }
    // For DW_FORM_rnglistx and DW_FORM_loclistx the result is the index stored in the attribute,
    // not the offset of the list it selects.
    if (IsConstantForm(form) || form == DW_FORM_sec_offset || form == DW_FORM_rnglistx ||
        form == DW_FORM_loclistx)
        return ReadUnsigned(die, attr, form, found);
    if (form == DW_FORM_flag || form == DW_FORM_flag_present) {
        Dwarf_Bool flag = 0;
        if (dwarf_formflag(attr, &flag, &error) != DW_DLV_OK) {
            DropAttributeError(die, error);
            return 0;
        }
        *found = 1;
        return flag ? 1 : 0;
    }
    // The result counts from the start of the section, even for forms that store an offset within
    // the unit, so it can be passed to ELFAPI_GetDie or compared with ELFAPI_GetDieOffset.
    if (IsReferenceForm(form)) {
        Dwarf_Off offset = 0;
        if (dwarf_global_formref(attr, &offset, &error) != DW_DLV_OK) {
            DropAttributeError(die, error);
            return 0;
        }
        *found = 1;
        return offset;
    }
    // Strings, blocks, expressions and type signatures have no integer value; *found stays 0 for
    // them.
    return 0;
}

U64 ELFAPI_GetAttrValue(Dwarf_Die die, Dwarf_Half attribute, I32 *found)
{
    // Links are followed here, unlike in ELFAPI_GetAttrInt. A missing attribute needs no test of
    // its own, since ELFAPI_GetAttrObjectValue answers null with 0 and clears *found.
    I32 present = 0;
    Dwarf_Attribute attr = ELFAPI_FindAttr(die, attribute, &present);
    U64 value = ELFAPI_GetAttrObjectValue(die, attr, found);
    if (attr)
        dwarf_dealloc_attribute(attr);
    return value;
}

Dwarf_Die ELFAPI_GetAttrDie(Dwarf_Die die, Dwarf_Half attribute)
{
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    if (!file)
        return nullptr;
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_FindAttr(die, attribute, &found);
    if (!attr)
        return nullptr;
    Dwarf_Die target = nullptr;
    // A type signature names an entry by its eight bytes rather than by position, so it is looked
    // up among the file's signatures. The key 0 means no such type is known.
    if (FormOf(die, attr) == DW_FORM_ref_sig8) {
        Dwarf_Sig8 signature;
        Dwarf_Error error = nullptr;
        if (dwarf_formsig8(attr, &signature, &error) == DW_DLV_OK) {
            U64 value = 0;
            std::memcpy(&value, signature.signature, sizeof(value));
            const U64 key = ElfDebug_FindTypeSignature(file, value);
            target = key ? ELFAPI_GetDieOfKey(file, key) : nullptr;
        } else
            DropAttributeError(die, error);
    } else {
        // The offset is looked up in the section `die` belongs to, because .debug_info and
        // .debug_types count their offsets separately. `found` is set anew by the read, so an
        // unreadable reference does not turn into offset 0.
        const U64 offset = ELFAPI_GetAttrObjectValue(die, attr, &found);
        target = found ? ELFAPI_GetDie(file, offset, ELFAPI_IsInfoDie(die)) : nullptr;
    }
    dwarf_dealloc_attribute(attr);
    // An entry that refers to itself yields null, so a caller following references does not step
    // onto the same entry again.
    if (target && ELFAPI_GetDieKey(target) == ELFAPI_GetDieKey(die))
        return nullptr;
    return target;
}

I64 ELFAPI_GetAttrInt(Dwarf_Die die, Dwarf_Half attribute, I32 *found)
{
    if (found)
        *found = 0;
    // Own attribute only, without links. The value is read as a constant and returned signed, so
    // DW_FORM_sdata keeps its sign; 0 with *found 0 means absent or unreadable.
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, attribute);
    if (!attr)
        return 0;
    I32 read = 0;
    U64 value = ReadUnsigned(die, attr, FormOf(die, attr), &read);
    dwarf_dealloc_attribute(attr);
    if (found)
        *found = read;
    return read ? I64(value) : 0;
}

const char *ELFAPI_GetAttrString(Dwarf_Die die, Dwarf_Half attribute)
{
    // The text belongs to the library and must not be freed by the caller. It does not depend on
    // the attribute object, which is therefore released before the text is returned.
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, attribute);
    if (!attr)
        return nullptr;
    char *text = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_formstring(attr, &text, &error) != DW_DLV_OK) {
        DropAttributeError(die, error);
        text = nullptr;
    }
    dwarf_dealloc_attribute(attr);
    return text;
}

bool ELFAPI_GetOwnFlag(Dwarf_Die die, Dwarf_Half attribute)
{
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, attribute);
    if (!attr)
        return false;
    // The value counts, not just the presence: DW_FORM_flag storing 0 gives false, while
    // DW_FORM_flag_present reads as 1.
    I32 found = 0;
    U64 value = ELFAPI_GetAttrObjectValue(die, attr, &found);
    dwarf_dealloc_attribute(attr);
    return found && value;
}

bool ELFAPI_IsDeclaration(Dwarf_Die die)
{
    if (!die)
        return false;
    Dwarf_Bool has = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_hasattr(die, DW_AT_declaration, &has, &error) != DW_DLV_OK)
        DropAttributeError(die, error);
    if (has)
        return true;
    // An entry without the attribute still counts as a declaration when a definition has been
    // recorded for it. The extra record is only peeked at, and having none means false.
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    const ELF_DIE_EXTRA *extra = file ? ELFAPI_PeekDieExtra(file, ELFAPI_GetDieKey(die)) : nullptr;
    return extra && extra->Definition != 0;
}

// ---- Names ----------------------------------------------------------------------

namespace {
// Chains of abstract origins do not raise the depth of the name search; their
// own count ends a circle.
const char *NameOf(Dwarf_Die die, I32 depth, I32 originSteps)
{
    // Origin steps leave `depth` alone but are counted over the whole path, so up to 16 are
    // followed and the 17th gives null. A specification step adds 1 to `depth` and a definition
    // step adds 2, which bounds circles through those links.
    if (!die || depth > ELF_NAME_DEPTH_MAX || originSteps > 16)
        return nullptr;
    if (const char *own = ELFAPI_GetAttrString(die, DW_AT_name)) {
        ELFAPI_CopyString(t_nameBuffer, own, ELF_NAME_BUFFER_SIZE);
        return t_nameBuffer;
    }
    const U64 self = ELFAPI_GetDieKey(die);
    Dwarf_Die origin = ELFAPI_GetAbstractOrigin(die);
    if (origin && ELFAPI_GetDieKey(origin) != self)
        if (const char *name = NameOf(origin, depth, originSteps + 1))
            return name;
    Dwarf_Die spec = ELFAPI_GetAttrDie(die, DW_AT_specification);
    if (spec && ELFAPI_GetDieKey(spec) != self)
        if (const char *name = NameOf(spec, depth + 1, originSteps))
            return name;
    Dwarf_Die definition = ELFAPI_GetDefinition(die);
    if (definition && ELFAPI_GetDieKey(definition) != self)
        return NameOf(definition, depth + 2, originSteps);
    return nullptr;
}
} // namespace

const char *ELFAPI_GetDieName(Dwarf_Die die, I32 depth)
{
    // A negative depth is raised to 0, so no caller can search deeper than the limit allows.
    return NameOf(die, depth < 0 ? 0 : depth, 0);
}

// ---- Address ranges ---------------------------------------------------------------

U64 ELFAPI_CodeAddrOfFile(const ELF_FILE *file, U64 address)
{
    // On ARM, bit 0 of a code address marks Thumb code and is not part of the address: 0x8001
    // becomes 0x8000. Other machines, and a file without a header, keep the address as it is.
    const bool arm = file && file->Header && file->Header->e_machine == EM_ARM;
    return arm ? address & ~1ull : address;
}

U64 ELFAPI_CodeAddrOfDie(Dwarf_Die die, U64 address)
{
    return ELFAPI_CodeAddrOfFile(ELFAPI_GetFileOfDie(die), address);
}

I32 ELFAPI_GetDieLowHigh(Dwarf_Die die, I32 write, U64 *pair)
{
    I32 found = 0;
    // The start values form an empty range, so a missing low or high bound ends in the low >= high
    // test below and the answer 0.
    U64 low = ~0ull, high = 0;
    if (Dwarf_Attribute attr = ELFAPI_FindAttr(die, DW_AT_low_pc, &found)) {
        const Dwarf_Half form = FormOf(die, attr);
        if (ELFAPI_IsAddressForm(form))
            low = ReadAddress(die, attr, &found);
        else if (IsConstantForm(form) || form == DW_FORM_sec_offset)
            low = ReadUnsigned(die, attr, form, &found);
        low = found ? ELFAPI_CodeAddrOfDie(die, low) : ~0ull;
        dwarf_dealloc_attribute(attr);
    }
    if (Dwarf_Attribute attr = ELFAPI_FindAttr(die, DW_AT_high_pc, &found)) {
        const Dwarf_Half form = FormOf(die, attr);
        if (ELFAPI_IsAddressForm(form))
            high = ELFAPI_CodeAddrOfDie(die, ReadAddress(die, attr, &found));
        else if (IsConstantForm(form)) {
            // DWARF 4 and later: high_pc is the length.
            U64 length = ReadUnsigned(die, attr, form, &found);
            // A low bound of 0x1000 with a length of 0x20 gives the end 0x1020. A sum that wraps
            // is discarded; this also covers a missing low bound, where ~0 plus 0x20 wraps to
            // 0x1F.
            high = found ? low + length : 0;
            if (high < low)
                high = 0;
        }
        dwarf_dealloc_attribute(attr);
    }
    if (low >= high)
        return 0;
    // With `write` 0 or no `pair` the call only tests whether the entry has a non-empty range.
    if (write && pair) {
        pair[0] = low;
        pair[1] = high;
    }
    return 1;
}

namespace {

// Collects the pieces from either range reader. Capacity and Count are in pairs, so Pairs needs
// room for twice Capacity values, and Count may pass Capacity.
struct RANGE_SINK
{
    I32 Capacity;
    U64 *Pairs;
    I32 Count;
    const ELF_FILE *File; // whose code the ranges describe
    void Add(U64 start, U64 end) { ELFAPI_AddCodePiece(File, start, end, Capacity, Pairs, &Count); }
};

// DWARF 5: .debug_rnglists through the library's list reader; the cooked values
// already have the base applied.
void ReadRngLists(Dwarf_Die die, Dwarf_Attribute attr, Dwarf_Half form, RANGE_SINK &sink)
{
    I32 found = 0;
    U64 value = ReadUnsigned(die, attr, form, &found);
    if (!found)
        return;
    Dwarf_Rnglists_Head head = nullptr;
    Dwarf_Unsigned count = 0, globalOffset = 0;
    Dwarf_Error error = nullptr;
    // `value` is an index or a section offset depending on the form, which is why the form is
    // passed along. The head owns the entries read below and is released after the loop, also when
    // the loop breaks off early; the pieces added until then stay.
    if (dwarf_rnglists_get_rle_head(attr, form, value, &head, &count, &globalOffset, &error) != DW_DLV_OK) {
        DropAttributeError(die, error);
        return;
    }
    for (Dwarf_Unsigned i = 0; i < count; ++i) {
        unsigned length = 0, code = 0;
        Dwarf_Unsigned raw1 = 0, raw2 = 0, cooked1 = 0, cooked2 = 0;
        Dwarf_Bool unavailable = 0;
        if (dwarf_get_rnglists_entry_fields_a(head, i, &length, &code, &raw1, &raw2, &unavailable, &cooked1,
                                              &cooked2, &error) != DW_DLV_OK) {
            DropAttributeError(die, error);
            break;
        }
        // The library marks an entry whose addresses it could not look up; its cooked values mean
        // nothing, so it adds no piece.
        if (unavailable)
            continue;
        switch (code) {
        case DW_RLE_offset_pair:
        case DW_RLE_startx_endx:
        case DW_RLE_startx_length:
        case DW_RLE_start_end:
        case DW_RLE_start_length:
            sink.Add(cooked1, cooked2);
            break;
        // Base address entries and the end of the list describe no code. The bases are already
        // part of the cooked values of the other entries.
        default:
            break;
        }
    }
    dwarf_dealloc_rnglists_head(head);
}

// DWARF 2 to 4: .debug_ranges, pairs relative to the unit base.
void ReadRanges(Dwarf_Die die, U64 offset, RANGE_SINK &sink)
{
    Dwarf_Debug dbg = DbgOf(die);
    if (!dbg)
        return;
    Dwarf_Ranges *ranges = nullptr;
    Dwarf_Signed count = 0;
    Dwarf_Unsigned bytes = 0;
    Dwarf_Off realOffset = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_ranges_b(dbg, offset, die, &realOffset, &ranges, &count, &bytes, &error) != DW_DLV_OK) {
        DropAttributeError(die, error);
        return;
    }
    // Without a unit base the offsets are taken as absolute addresses. With base 0x400000 the pair
    // 0x10, 0x30 becomes 0x400010 to 0x400030.
    U64 base = ELFAPI_GetUnitBase(die);
    if (base == ~0ull)
        base = 0;
    for (Dwarf_Signed i = 0; i < count; ++i) {
        const Dwarf_Ranges &range = ranges[i];
        // A base selection entry replaces the base for the entries after it, so the order of the
        // list must be kept.
        if (range.dwr_type == DW_RANGES_ADDRESS_SELECTION)
            base = range.dwr_addr2;
        else if (range.dwr_type == DW_RANGES_ENTRY)
            sink.Add(base + range.dwr_addr1, base + range.dwr_addr2);
    }
    dwarf_ranges_dealloc(dbg, ranges, count);
}

} // namespace

void ELFAPI_AddCodePiece(const ELF_FILE *file, U64 start, U64 end, I32 capacity, U64 *pairs, I32 *count)
{
    start = ELFAPI_CodeAddrOfFile(file, start);
    end = ELFAPI_CodeAddrOfFile(file, end);
    if (!ELFAPI_IsKeptRange(start, end))
        return;
    // Pieces beyond the capacity are counted but not stored: three kept pieces with capacity 2
    // store two pairs and report 3. A null `pairs` therefore just counts.
    if (pairs && *count < capacity) {
        pairs[2 * *count] = start;
        pairs[2 * *count + 1] = end;
    }
    ++*count;
}

bool ELFAPI_IsKeptRange(U64 start, U64 end)
{
    if (end <= start)
        return false;
    // Both the all-ones start and the value one below it are refused, in 64 and 32 bits, since
    // ELFAPI_AddCodePiece may have cleared bit 0 before asking: 0xFFFFFFFF arrives as 0xFFFFFFFE
    // for ARM. A start of 0 is kept.
    return start != ~0ull && start != ~1ull && start != 0xFFFFFFFFull && start != 0xFFFFFFFEull;
}

I32 ELFAPI_GetDieRanges(Dwarf_Die die, I32 capacity, U64 *pairs)
{
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, DW_AT_ranges);
    if (!attr)
        return 0;
    RANGE_SINK sink = {capacity < 0 ? 0 : capacity, pairs, 0, ELFAPI_GetFileOfDie(die)};
    const Dwarf_Half form = FormOf(die, attr);
    // DW_FORM_sec_offset points into .debug_ranges in DWARF 4 and into .debug_rnglists from DWARF
    // 5 on, so the version of the unit has to settle it.
    if (form == DW_FORM_rnglistx || (form == DW_FORM_sec_offset && ELFAPI_GetDieVersion(die) >= 5))
        ReadRngLists(die, attr, form, sink);
    else {
        I32 found = 0;
        U64 offset = IsReferenceForm(form) ? 0 : ReadUnsigned(die, attr, form, &found);
        if (found)
            ReadRanges(die, offset, sink);
    }
    dwarf_dealloc_attribute(attr);
    return sink.Count;
}

U64 ELFAPI_GetUnitBase(Dwarf_Die die)
{
    // ~0 stands for "no base", because 0 is a valid base address.
    if (!die || ELFAPI_GetDieTag(die) == DW_TAG_member)
        return ~0ull;
    Dwarf_Die unit = ELFAPI_GetUnitDie(die);
    Dwarf_Attribute attr = ELFAPI_GetAttr(unit, DW_AT_low_pc);
    if (!attr)
        return ~0ull;
    I32 found = 0;
    U64 base = ELFAPI_GetAttrObjectValue(unit, attr, &found);
    dwarf_dealloc_attribute(attr);
    return found ? base : ~0ull;
}

// ---- Declaration files -------------------------------------------------------------

namespace {

// The file names of each unit asked for, copied out of the library (queries hop
// between units, so one unit's list alone would be read again and again). The
// line-table version decides how DW_AT_decl_file counts: from 0 in DWARF 5 (entry
// 0 is the primary file), from 1 before.
struct SOURCE_FILE_CACHE
{
    U64 LineVersion = 0;
    bool HasLines = false;
    std::vector<std::string> Names;
};
struct SOURCE_FILE_CACHES
{
    const void *Debug = nullptr; // the debug state the names belong to
    std::unordered_map<U64, SOURCE_FILE_CACHE> Units;
};
// Each thread has its own cache, so lookups need no lock, but a name list must not be used after
// its thread has moved to another debug state.
thread_local SOURCE_FILE_CACHES t_sourceFiles;

// The version of a unit's line table, read from its header: running the whole line
// program through the library only to learn the version would cost as much as
// reading the rows. Falls back to the library when the header is not at hand.
U64 LineTableVersion(ELF_FILE *file, Dwarf_Die unit)
{
    I32 found = 0;
    const U64 offset = ELFAPI_GetAttrValue(unit, DW_AT_stmt_list, &found);
    const I32 section = found ? ELFAPI_FindSectionByName(file, ".debug_line") : -1;
    const U64 size = section >= 0 ? ELFAPI_GetSectionFileSize(file, U32(section)) : 0;
    const U8 *data = section >= 0 ? ELFAPI_GetSectionData(file, U32(section)) : nullptr;
    // A compressed section holds no readable header at the offset, so it is left to the library.
    const bool compressed = section >= 0 && (ELFAPI_GetSectionFlags(file, U32(section)) & SHF_COMPRESSED);
    const bool bigEndian = ELFAPI_GetByteOrder(file) == 1;
    auto read = [&](U64 at, U32 bytes) {
        U64 value = 0;
        // Puts the bytes together by the file's byte order, not the host's: the bytes 00 05 of a
        // big-endian file give 5, and so do 05 00 of a little-endian one.
        for (U32 i = 0; i < bytes; ++i)
            value |= U64(data[at + (bigEndian ? bytes - 1 - i : i)]) << (8 * i);
        return value;
    };
    if (data && !compressed && offset < size && size - offset >= 4) {
        // unit_length (4 bytes, or 0xffffffff and 8 more in the 64-bit format), then the version.
        const U64 at = read(offset, 4) == 0xFFFFFFFFull ? offset + 12 : offset + 4;
        // Guards against an offset that wraps or a version field cut off by the section end. For a
        // table at 0x100 the version is at 0x104, or at 0x10C in the 64-bit format.
        if (at <= size - 2 && at >= offset) {
            const U64 version = read(at, 2);
            if (version >= 2 && version <= 5)
                return version;
        }
    }
    Dwarf_Unsigned version = 0;
    Dwarf_Small tableCount = 0;
    Dwarf_Line_Context context = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_srclines_b(unit, &version, &tableCount, &context, &error) == DW_DLV_OK) {
        dwarf_srclines_dealloc_b(context);
        return version;
    }
    DropAttributeError(unit, error);
    return ELFAPI_GetDieVersion(unit);
}

const SOURCE_FILE_CACHE &SourceFilesOf(ELF_FILE *file, Dwarf_Die unit)
{
    SOURCE_FILE_CACHES &caches = t_sourceFiles;
    if (caches.Debug != file->Debug) {
        caches.Units.clear();
        caches.Debug = file->Debug;
    }
    // The record is inserted before anything is read, so a unit without a line table, or with an
    // unreadable one, is remembered too and not tried again. References to records stay valid
    // while further units are added.
    const auto [entry, added] = caches.Units.try_emplace(ELFAPI_GetDieKey(unit));
    SOURCE_FILE_CACHE &cache = entry->second;
    if (!added)
        return cache;
    Dwarf_Debug dbg = file->Debug->Dbg;
    Dwarf_Bool has = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_hasattr(unit, DW_AT_stmt_list, &has, &error) != DW_DLV_OK || !has) {
        DropAttributeError(unit, error);
        return cache;
    }
    cache.LineVersion = LineTableVersion(file, unit);
    char **names = nullptr;
    Dwarf_Signed count = 0;
    if (dwarf_srcfiles(unit, &names, &count, &error) != DW_DLV_OK) {
        DropAttributeError(unit, error);
        return cache;
    }
    cache.HasLines = true;
    for (Dwarf_Signed i = 0; i < count; ++i) {
        // A missing name is kept as an empty string; leaving it out would shift the file numbers
        // of all names after it.
        cache.Names.emplace_back(names[i] ? names[i] : "");
        dwarf_dealloc(dbg, names[i], DW_DLA_STRING);
    }
    dwarf_dealloc(dbg, names, DW_DLA_LIST);
    return cache;
}

bool IsAbsolutePath(const char *path)
{
    if (path[0] == '/' || path[0] == '\\')
        return true;
    if (path[0] == '.')
        return false;
    // A drive letter: blanks, then one letter or '_', then ':'.
    const char *p = path;
    while (*p == ' ' || *p == '\t')
        ++p;
    const bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_';
    // p[1] is read only after a letter was found, so it is at worst the terminating zero.
    return letter && p[1] == ':';
}

} // namespace

void ElfDebug_ResetAttributeCaches()
{
    // SourceFilesOf recognises a debug state by its address alone and could not tell a new one
    // placed at the same address from the old; emptying the cache prevents that. Only the calling
    // thread's cache is emptied.
    t_sourceFiles = SOURCE_FILE_CACHES();
}

const char *ELFAPI_GetDeclFilePath(Dwarf_Die die, Dwarf_Half fileAttribute)
{
    // Cleared first so that every early return gives an empty string; callers never get null.
    t_pathBuffer[0] = 0;
    Dwarf_Die unit = ELFAPI_GetUnitDie(die);
    if (!unit)
        return t_pathBuffer;
    I32 found = 0;
    const U64 number = ELFAPI_GetAttrValue(die, fileAttribute, &found);
    if (!found)
        return t_pathBuffer;
    return ELFAPI_GetUnitFilePath(unit, number);
}

const std::vector<std::string> *ElfDebug_UnitSourceFileNames(ELF_FILE *file, Dwarf_Die unit)
{
    if (!unit || !ElfApi_InTable(file) || !file->Debug)
        return nullptr;
    const SOURCE_FILE_CACHE &files = SourceFilesOf(file, unit);
    // Null says that no file list could be read, as opposed to a list that is empty. The pointer
    // leads into the calling thread's cache.
    return files.HasLines ? &files.Names : nullptr;
}

const char *ELFAPI_GetUnitFilePath(Dwarf_Die unit, U64 number)
{
    t_pathBuffer[0] = 0;
    ELF_FILE *file = unit ? ELFAPI_GetFileOfDie(unit) : nullptr;
    if (!file)
        return t_pathBuffer;
    const SOURCE_FILE_CACHE &files = SourceFilesOf(file, unit);
    const char *path = nullptr;
    // File number 1 is Names[1] in version 5 and Names[0] before. Number 0 would wrap in the older
    // count, which the test for number > 0 below keeps out.
    const U64 index = files.LineVersion >= 5 ? number : number - 1;
    if (files.HasLines && (files.LineVersion >= 5 || number > 0) && index < files.Names.size())
        path = files.Names[index].c_str();
    // A number outside the list, or a unit without a list, falls back to the unit's own source
    // name.
    if (!path)
        path = ELFAPI_GetAttrString(unit, DW_AT_name);
    if (!path)
        return t_pathBuffer;
    ELFAPI_CopyString(t_pathBuffer, path, ELF_PATH_BUFFER_SIZE - 1);
    if (IsAbsolutePath(t_pathBuffer))
        return t_pathBuffer;
    // Relative paths are resolved against the compilation directory: "/build" and "src/a.c" give
    // "/build/src/a.c".
    const char *directory = ELFAPI_GetAttrString(unit, DW_AT_comp_dir);
    Str_snprintf(t_joinBuffer, sizeof(t_joinBuffer), "%s/%s", directory ? directory : "", t_pathBuffer);
    return t_joinBuffer;
}

// ---- Languages ------------------------------------------------------------------------

I32 ELFAPI_LanguageOfDwarfCode(U64 code)
{
    switch (code) {
    case DW_LANG_C89:
    case DW_LANG_C:
    case DW_LANG_C99:
    case DW_LANG_C11:
    case 0x2c: // DW_LANG_C17
        return 1;
    case DW_LANG_C_plus_plus:
    case DW_LANG_C_plus_plus_03:
    case DW_LANG_C_plus_plus_11:
    case DW_LANG_C_plus_plus_14:
    case 0x2a: // DW_LANG_C_plus_plus_17
    case 0x2b: // DW_LANG_C_plus_plus_20
        return 2;
    // Other languages and unknown codes share 0.
    default:
        return 0;
    }
}

I32 ELFAPI_GetUnitLanguage(Dwarf_Die unitRoot)
{
    if (!unitRoot)
        return 0;
    I32 found = 0;
    I64 code = ELFAPI_GetAttrInt(unitRoot, DW_AT_language, &found);
    // A language code that is present settles the answer, even when it maps to 0; the file name is
    // consulted only without one.
    if (found)
        return ELFAPI_LanguageOfDwarfCode(U64(code));
    const char *name = ELFAPI_GetAttrString(unitRoot, DW_AT_name);
    if (!name)
        return 0;
    // ".cpp" must be tested first, since a name such as "x.cpp" also contains ".c".
    if (std::strstr(name, ".cpp"))
        return 2;
    return std::strstr(name, ".c") ? 1 : 0;
}

// ---- Keys ----------------------------------------------------------------------------

I64 ELFAPI_FindNsExtension(ELF_FILE *file, U64 namespaceOffset, bool isInfo)
{
    if (!ElfApi_InTable(file) || !file->Debug || !file->Debug->ListsCreated)
        return -1;
    const CChunkedArray &list = file->Debug->Lists[ELF_LIST_NAMESPACE_EXTENSIONS];
    for (I64 i = 0; i < list.Count; ++i) {
        const U64 key = list.GetU64(i);
        // The same offset can occur in .debug_info and .debug_types, so the section has to match
        // before offsets are compared.
        if (ElfDie_KeyIsInfo(key) != isInfo)
            continue;
        Dwarf_Die extension = ELFAPI_GetDieOfKey(file, key);
        Dwarf_Attribute attr = ELFAPI_GetAttr(extension, DW_AT_extension);
        if (!attr)
            continue;
        I32 found = 0;
        U64 value = ELFAPI_GetAttrObjectValue(extension, attr, &found);
        dwarf_dealloc_attribute(attr);
        // The result is the position in the extension list, not an offset; the first match wins.
        if (found && value == namespaceOffset)
            return i;
    }
    return -1;
}

U16 ELFAPI_GetKeyTag(const ELF_FILE *file, U64 offset, bool isInfo)
{
    if (!ElfApi_InTable(file))
        return 0xFFFF;
    // A file outside the table gives 0xFFFF, an entry with no record gives 0, so callers can tell
    // the two apart.
    const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(file, ElfDie_MakeKey(offset, isInfo));
    return info ? info->Tag : 0;
}

U64 ELFAPI_GetKeyParent(const ELF_FILE *file, U64 offset, bool isInfo)
{
    const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(file, ElfDie_MakeKey(offset, isInfo));
    return info ? info->Parent : 0;
}

// The indexed forms belong here because dwarf_formaddr resolves the index to the address. For
// DW_AT_high_pc these forms mean an end address, not a length.
bool ELFAPI_IsAddressForm(Dwarf_Half form)
{
    switch (form) {
    case DW_FORM_addr:
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
    case DW_FORM_GNU_addr_index:
        return true;
    default:
        return false;
    }
}
