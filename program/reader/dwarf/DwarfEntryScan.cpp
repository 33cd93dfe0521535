/*
 * Decodes debug-information entries straight from the file's section bytes, and gives up with
 * false or Declined on input it does not handle, so that the caller can turn to the library.
 * ElfEntryScan_FindSections gathers the bytes, CUnitEntryScanner::Begin reads a unit's header and
 * abbreviations, and each Read then notes where an entry's values start and moves to the next
 * entry. Accessors such as Constant and String decode those values on request. Keep copies what
 * later lookups by offset need into a kept unit, whose abbreviation table CKeptAbbrevTables can
 * share between units. Results point into the section bytes, which must outlive them.
 */
#include "program/reader/dwarf/DwarfEntryScan.h"

#include "program/containers/LittleEndianBytes.h"
#include "program/reader/dwarf/DwarfLeb128.h"
#include "program/reader/elf/ElfApi.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <functional>

namespace {

enum
{
    // Abbreviation codes above this are left to the library: a table indexed by
    // code would be mostly empty.
    SCAN_MAX_ABBREV_CODE = 1 << 16,
    // Attribute codes above DW_AT_hi_user are refused by the library.
    SCAN_MAX_ATTRIBUTE = 0x3fff,
    // A first length word of 0xffffffff announces the 64-bit format, with the real length in the
    // next 8 bytes. ReadHeader must test for it before the reserved range, because it lies inside
    // that range.
    SCAN_INITIAL_LENGTH_64 = 0xffffffff,
    SCAN_RESERVED_LENGTHS = 0xfffffff0,
};

// The walk attribute of an attribute code; -1 for the others.
int ScanAttributeOf(U64 attribute)
{
    // Attributes that matter on the root entry alone, DW_AT_str_offsets_base and DW_AT_stmt_list,
    // are not listed here: Read picks them up by their code while it steps over the root.
    switch (attribute) {
    case DW_AT_name:
        return ELF_SCAN_NAME;
    case DW_AT_declaration:
        return ELF_SCAN_DECLARATION;
    case DW_AT_artificial:
        return ELF_SCAN_ARTIFICIAL;
    case DW_AT_sibling:
        return ELF_SCAN_SIBLING;
    case DW_AT_byte_size:
        return ELF_SCAN_BYTE_SIZE;
    case DW_AT_bit_size:
        return ELF_SCAN_BIT_SIZE;
    case DW_AT_specification:
        return ELF_SCAN_SPECIFICATION;
    case DW_AT_location:
        return ELF_SCAN_LOCATION;
    default:
        return -1;
    }
}

// The library's own unit-type values for DWARF 5 headers.
enum
{
    SCAN_UT_COMPILE = 0x01,
    SCAN_UT_TYPE = 0x02,
    SCAN_UT_PARTIAL = 0x03,
};

// An unsigned LEB128 inside [*cursor, end): one byte on the fast path.
inline bool ReadUleb(const U8 **cursor, const U8 *end, U64 *value)
{
    // A byte with its top bit clear is the whole number, so 0x7f gives 127 here, while 0x80 0x01
    // (128) goes to the general reader.
    if (*cursor < end && !(**cursor & 0x80)) {
        *value = *(*cursor)++;
        return true;
    }
    return ElfLeb_ReadUleb(cursor, end, value);
}

// Finds the end by the top bit alone, so it serves signed and unsigned numbers alike. The cursor
// moves only on success; a number still unfinished at the end leaves it where it was.
inline bool SkipLeb(const U8 **cursor, const U8 *end)
{
    const U8 *p = *cursor;
    while (p < end)
        if (!(*p++ & 0x80)) {
            *cursor = p;
            return true;
        }
    return false;
}

// Whether a NUL ends the text at `text` before `end`.
bool IsTerminated(const U8 *text, const U8 *end)
{
    return text < end && std::memchr(text, 0, size_t(end - text)) != nullptr;
}

// The result has null Data and size 0 when the section is missing, compressed or empty. The
// compressed flag is only ever set, never cleared, so one flag can collect the answer over several
// calls.
ELF_SCAN_BYTES SectionBytes(const ELF_FILE *file, const char *name, bool *compressed)
{
    ELF_SCAN_BYTES bytes;
    const I32 index = ELFAPI_FindSectionByName(file, name);
    if (index < 0)
        return bytes;
    if (ELFAPI_GetSectionFlags(file, U32(index)) & SHF_COMPRESSED) {
        *compressed = true;
        return bytes;
    }
    // The size the library is told: never past the image.
    if (ELFAPI_GetSectionAddr(file, U32(index)) == ~0ull)
        return bytes;
    // The smaller of the two sizes counts: a section that claims 0x500 bytes with 0x300 in the
    // file is read for 0x300 bytes.
    const U64 size = ELFAPI_GetSectionSize(file, U32(index));
    const U64 fileSize = ELFAPI_GetSectionFileSize(file, U32(index));
    bytes.Data = ELFAPI_GetSectionData(file, U32(index));
    bytes.Size = bytes.Data ? (size < fileSize ? size : fileSize) : 0;
    if (!bytes.Size)
        bytes.Data = nullptr;
    return bytes;
}

// Whether a name occurs more than once among the sections (section groups of an
// object file): the library chooses among them, the scan does not.
bool HasTwin(const ELF_FILE *file, const char *name)
{
    // Stops at the second match, so the answer does not depend on how many more there are.
    // Sections without a name are passed over.
    int seen = 0;
    for (U32 i = 0; i < ELFAPI_GetSectionCount(file); ++i) {
        const char *other = ELFAPI_GetSectionName(file, i);
        if (other && std::strcmp(other, name) == 0 && ++seen > 1)
            return true;
    }
    return false;
}

// ReadAbbreviations turns down the whole unit when a form is not listed here. A form added here
// also needs a case in FixedSizeOf or SkipVariableValue; without one, Read would decline every
// entry that uses it.
bool IsKnownForm(U16 form)
{
    switch (form) {
    case DW_FORM_addr:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_string:
    case DW_FORM_block:
    case DW_FORM_block1:
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_sdata:
    case DW_FORM_strp:
    case DW_FORM_udata:
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_sec_offset:
    case DW_FORM_exprloc:
    case DW_FORM_flag_present:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_data16:
    case DW_FORM_line_strp:
    case DW_FORM_ref_sig8:
    case DW_FORM_implicit_const:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
        return true;
    default:
        // DW_FORM_indirect, the supplementary-file and GNU forms: the library's.
        return false;
    }
}

// False means that the size depends on the value itself, which ReadAbbreviations records as
// Variable. The layout matters for addresses and section offsets, so the same form can have
// different sizes in two units.
bool FixedSizeOf(const ELF_SCAN_LAYOUT &layout, U16 form, U8 *size)
{
    switch (form) {
    case DW_FORM_flag_present:
    // Neither form has bytes in the entry: the presence of the attribute is the value of a
    // flag_present, and an implicit_const keeps its number in the abbreviation.
    case DW_FORM_implicit_const:
        *size = 0;
        return true;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
        *size = 1;
        return true;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
        *size = 2;
        return true;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
        *size = 3;
        return true;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
        *size = 4;
        return true;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
        *size = 8;
        return true;
    case DW_FORM_data16:
        *size = 16;
        return true;
    case DW_FORM_addr:
        *size = layout.AddressSize;
        return true;
    case DW_FORM_ref_addr:
        *size = layout.Version == 2 ? layout.AddressSize : layout.OffsetSize;
        return true;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
        *size = layout.OffsetSize;
        return true;
    default:
        return false;
    }
}

// Steps over a value of a form whose size is read from the value (FixedSizeOf
// answers false for it); false for other forms and values that do not end by `end`.
// The fixed sizes are known from the abbreviations: their values are stepped over
// where they are read.
bool SkipVariableValue(U16 form, const U8 **cursor, const U8 *end)
{
    // Works on a copy, so that the caller's cursor stays put on every failure. Block forms leave
    // the switch with p behind the length field and the length still to be checked.
    const U8 *p = *cursor;
    U64 length = 0;
    switch (form) {
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
        return SkipLeb(cursor, end);
    case DW_FORM_string: {
        const void *nul = p < end ? std::memchr(p, 0, size_t(end - p)) : nullptr;
        if (!nul)
            return false;
        *cursor = static_cast<const U8 *>(nul) + 1;
        return true;
    }
    case DW_FORM_block1:
        if (p >= end)
            return false;
        length = *p++;
        break;
    case DW_FORM_block2:
        if (end - p < 2)
            return false;
        length = LoadLittleEndian(p, 2);
        p += 2;
        break;
    case DW_FORM_block4:
        if (end - p < 4)
            return false;
        length = LoadLittleEndian(p, 4);
        p += 4;
        break;
    case DW_FORM_block:
    case DW_FORM_exprloc:
        if (!ReadUleb(&p, end, &length))
            return false;
        break;
    default:
        return false;
    }
    // Compares the length with the bytes that remain instead of forming p + length first, which a
    // huge length could carry past the end of the address range.
    if (U64(end - p) < length)
        return false;
    *cursor = p + length;
    return true;
}

// A reference value of `form` (inside bytes that end at `end`) as a section offset:
// unit-relative forms inside the unit [unitStart, unitEnd), as the library refuses a
// target outside it; DW_FORM_ref_addr inside the section; false for other forms.
bool ReferenceOffset(const ELF_SCAN_LAYOUT &layout, U16 form, const U8 *value, const U8 *end, U64 unitStart,
                     U64 unitEnd, U64 sectionSize, U64 *offset)
{
    // The fixed-size forms are loaded without a bounds check, so the value must come from an entry
    // whose values were already stepped over inside the unit. DW_FORM_ref_udata is checked against
    // the end again because its length is found by reading.
    U64 relative = 0;
    switch (form) {
    case DW_FORM_ref1:
        relative = value[0];
        break;
    case DW_FORM_ref2:
        relative = LoadLittleEndian(value, 2);
        break;
    case DW_FORM_ref4:
        relative = LoadLittleEndian(value, 4);
        break;
    case DW_FORM_ref8:
        relative = LoadLittleEndian(value, 8);
        break;
    case DW_FORM_ref_udata:
        if (!ElfLeb_ReadUleb(&value, end, &relative))
            return false;
        break;
    case DW_FORM_ref_addr: {
        const U64 target =
            LoadLittleEndian(value, layout.Version == 2 ? layout.AddressSize : layout.OffsetSize);
        if (target >= sectionSize)
            return false;
        *offset = target;
        return true;
    }
    default:
        return false;
    }
    // In a unit at [0x100, 0x180), a relative value of 0x20 gives the section offset 0x120, while
    // 0x80 is refused because it would name the first byte after the unit. Comparing before the
    // addition also keeps the sum from wrapping.
    if (relative >= unitEnd - unitStart)
        return false;
    *offset = unitStart + relative;
    return true;
}

} // namespace

ELF_SCAN_SECTIONS ElfEntryScan_FindSections(const ELF_FILE *file)
{
    ELF_SCAN_SECTIONS sections;
    // Every multi-byte value here is loaded as little-endian, so a file with any other byte order
    // leaves before a section is looked up.
    if (!file || ELFAPI_GetByteOrder(file) != 0)
        return sections;
    bool compressed = false;
    sections.Info = SectionBytes(file, ".debug_info", &compressed);
    sections.Types = SectionBytes(file, ".debug_types", &compressed);
    sections.Abbrev = SectionBytes(file, ".debug_abbrev", &compressed);
    sections.Str = SectionBytes(file, ".debug_str", &compressed);
    sections.LineStr = SectionBytes(file, ".debug_line_str", &compressed);
    sections.StrOffsets = SectionBytes(file, ".debug_str_offsets", &compressed);
    sections.RngLists = SectionBytes(file, ".debug_rnglists", &compressed);
    bool twins = false;
    for (const char *name : {".debug_info", ".debug_types", ".debug_abbrev", ".debug_str", ".debug_line_str",
                             ".debug_str_offsets", ".debug_rnglists"})
        twins = twins || HasTwin(file, name);
    sections.Usable = !compressed && !twins && sections.Abbrev.Data;
    return sections;
}

// Must succeed before the first Read, and again for each further unit. It keeps a pointer to the
// sections, which therefore have to outlive the scanner's work on the unit. A false answer means
// that the unit cannot be scanned here.
bool CUnitEntryScanner::Begin(const ELF_SCAN_SECTIONS &sections, bool isInfo, U64 unitOffset)
{
    m_sections = &sections;
    // What an earlier unit's root entry supplied must not leak into this one: a stale
    // string-offsets base would make String look up the wrong texts.
    m_rootRead = false;
    m_strOffsetsBaseKnown = false;
    m_strOffsetsBase = 0;
    m_lineTableForm = 0;
    m_lineTableValue = nullptr;
    const ELF_SCAN_BYTES &bytes = isInfo ? sections.Info : sections.Types;
    if (!sections.Usable || !bytes.Data || unitOffset >= bytes.Size)
        return false;
    m_section = bytes.Data;
    m_sectionSize = bytes.Size;
    return ReadHeader(isInfo, unitOffset);
}

// Sets the unit's bounds, layout and cursor, then loads its abbreviations. The layout has to be
// stored before ReadAbbreviations runs, since that works out the fixed value sizes from it.
bool CUnitEntryScanner::ReadHeader(bool isInfo, U64 unitOffset)
{
    const U8 *p = m_section + unitOffset;
    const U8 *sectionEnd = m_section + m_sectionSize;
    // Reads are bounded by the section here, because the end of the unit is not known until the
    // length has been read. The later test of p against m_end catches a header that is longer than
    // its unit.
    auto take = [&](int size, U64 *value) {
        if (sectionEnd - p < size)
            return false;
        *value = LoadLittleEndian(p, size);
        p += size;
        return true;
    };
    U64 length = 0;
    if (!take(4, &length))
        return false;
    m_offsetSize = 4;
    if (length == SCAN_INITIAL_LENGTH_64) {
        m_offsetSize = 8;
        if (!take(8, &length))
            return false;
    } else if (length >= SCAN_RESERVED_LENGTHS) {
        return false;
    }
    // The length counts from just after the length field. A 32-bit unit at 0x40 with length 0x50
    // therefore ends at 0x40 + 4 + 0x50 = 0x94.
    if (length > U64(sectionEnd - p))
        return false;
    m_end = p + length;
    U64 version = 0, abbrevOffset = 0, addressSize = 0;
    if (!take(2, &version) || version < 2 || version > 5)
        return false;
    m_version = U16(version);
    // Version 5 puts the unit type and address size before the abbreviation offset; older versions
    // have the offset first and no unit type. Version 5 type units belong in .debug_info, so a
    // version 5 header in .debug_types is refused.
    if (version == 5) {
        U64 unitType = 0;
        if (!isInfo || !take(1, &unitType) || !take(1, &addressSize) || !take(m_offsetSize, &abbrevOffset))
            return false;
        U64 ignored = 0;
        if (unitType == SCAN_UT_TYPE) {
            // The type signature and the type entry's offset are stepped over only so that the
            // cursor lands on the root entry.
            if (!take(8, &ignored) || !take(m_offsetSize, &ignored))
                return false;
        } else if (unitType != SCAN_UT_COMPILE && unitType != SCAN_UT_PARTIAL) {
            return false; // skeleton and split units: the library's
        }
    } else {
        if (!take(m_offsetSize, &abbrevOffset) || !take(1, &addressSize))
            return false;
        if (!isInfo) {
            U64 ignored = 0;
            if (!take(8, &ignored) || !take(m_offsetSize, &ignored))
                return false;
        }
    }
    if (addressSize != 4 && addressSize != 8)
        return false;
    if (p > m_end)
        return false;
    m_addressSize = U8(addressSize);
    m_unitStart = unitOffset;
    m_unitEnd = U64(m_end - m_section);
    // The root entry starts right after the header. For a 32-bit version 4 unit in .debug_info the
    // header takes 4 + 2 + 4 + 1 = 11 bytes, so a unit at 0x40 has its root at 0x4b.
    m_rootOffset = U64(p - m_section);
    m_cursor = p;
    return ReadAbbreviations(abbrevOffset);
}

// Fills m_abbrevs, indexed by abbreviation code, and m_specs, where the attributes of each
// abbreviation lie in one run. Both are rebuilt for each unit, so the Abbrev pointer of a scanned
// entry is valid only until the next Begin that gets this far.
bool CUnitEntryScanner::ReadAbbreviations(U64 tableOffset)
{
    m_abbrevs.clear();
    m_specs.clear();
    const ELF_SCAN_BYTES &table = m_sections->Abbrev;
    if (tableOffset >= table.Size)
        return false;
    const U8 *p = table.Data + tableOffset;
    const U8 *end = table.Data + table.Size;
    // Slot 0 stays unused, as code 0 ends the table here and marks a null entry in Read. Gaps
    // between codes keep tag 0, which Read takes to mean that the code is undefined.
    m_abbrevs.resize(1);
    for (;;) {
        U64 code = 0;
        if (!ReadUleb(&p, end, &code))
            return false;
        if (code == 0)
            return true;
        if (code > SCAN_MAX_ABBREV_CODE)
            return false;
        // The table grows before the reference to the slot is taken. Growing it later in this
        // round would leave that reference dangling.
        if (code >= m_abbrevs.size())
            m_abbrevs.resize(code + 1);
        ELF_SCAN_ABBREV &abbrev = m_abbrevs[code];
        U64 tag = 0;
        // A code given twice: the library picks one, the scan does not guess which.
        if (abbrev.Tag != 0 || !ReadUleb(&p, end, &tag) || tag == 0 || tag > 0xffff || p >= end)
            return false;
        abbrev.Tag = U16(tag);
        abbrev.HasChildren = *p++ != 0;
        abbrev.FirstSpec = U32(m_specs.size());
        // -1 marks an attribute that this abbreviation lacks. Other values count from FirstSpec,
        // not from the start of m_specs.
        for (I16 &spec : abbrev.SpecOf)
            spec = -1;
        for (;;) {
            U64 attribute = 0, form = 0;
            if (!ReadUleb(&p, end, &attribute) || !ReadUleb(&p, end, &form))
                return false;
            // A pair of zeros ends the attribute list. A zero attribute with a form other than
            // zero is malformed and is refused below.
            if (attribute == 0 && form == 0)
                break;
            if (attribute == 0 || attribute > SCAN_MAX_ATTRIBUTE || !IsKnownForm(U16(form)))
                return false;
            // The constant follows its form in the abbreviation table itself. It must be read here
            // even if nobody asks for it, or the next attribute pair would be read from the wrong
            // place.
            I64 implicitConst = 0;
            if (form == DW_FORM_implicit_const && !ElfLeb_ReadSleb(&p, end, &implicitConst))
                return false;
            // The library refuses an abbreviation that names an attribute twice.
            for (U32 i = abbrev.FirstSpec; i < m_specs.size(); ++i)
                if (m_specs[i].Attribute == attribute)
                    return false;
            // Keeps the index within an I16, where negative numbers mean absent, and lets Keep
            // store the attribute count in a U16 without loss.
            if (m_specs.size() - abbrev.FirstSpec >= 0x7fff)
                return false;
            const I16 index = I16(m_specs.size() - abbrev.FirstSpec);
            if (const int scanned = ScanAttributeOf(attribute); scanned >= 0)
                abbrev.SpecOf[scanned] = index;
            if (const int shaped = ElfShape_AttributeOfCode(attribute); shaped >= 0)
                abbrev.Shape.Forms[shaped] = U16(form);
            ELF_SCAN_SPEC spec = {U16(attribute), U16(form), 0, false, implicitConst};
            // The size is settled once per unit, so that Read can step over most forms by an
            // addition. It follows the unit's layout: DW_FORM_addr gives 4 in one unit and 8 in
            // another, even when both use the same abbreviation bytes.
            spec.Variable = !FixedSizeOf(spec.Form, &spec.FixedSize);
            m_specs.push_back(spec);
        }
        abbrev.SpecCount = U32(m_specs.size()) - abbrev.FirstSpec;
    }
}

bool CUnitEntryScanner::FixedSizeOf(U16 form, U8 *size) const
{
    // The qualifier picks the free function; an unqualified call would find this method instead.
    return ::FixedSizeOf(Layout(), form, size);
}

bool CUnitEntryScanner::SkipVariableValue(U16 form, const U8 **cursor) const
{
    return ::SkipVariableValue(form, cursor, m_end);
}

// Reads the entry at the cursor and moves past it. When it answers Declined the cursor stays at
// the entry's start. Only the Values of attributes that the entry has are written, so the others
// may hold what an earlier entry left; the accessors tell by the form, which is 0 for an absent
// attribute.
ELF_SCAN_READ CUnitEntryScanner::Read(ELF_SCANNED_ENTRY *entry)
{
    if (m_cursor >= m_end)
        return ELF_SCAN_READ::UnitEnd;
    const U8 *p = m_cursor;
    const U64 offset = U64(p - m_section);
    U64 code = 0;
    if (!ReadUleb(&p, m_end, &code))
        return ELF_SCAN_READ::Declined;
    // A null entry is the single byte 0 that ends a list of siblings. It leaves m_rootRead alone,
    // since that must change only with a real entry.
    if (code == 0) {
        m_cursor = p;
        return ELF_SCAN_READ::NullEntry;
    }
    if (code >= m_abbrevs.size() || m_abbrevs[code].Tag == 0)
        return ELF_SCAN_READ::Declined;
    const ELF_SCAN_ABBREV &abbrev = m_abbrevs[code];
    entry->Offset = offset;
    entry->Abbrev = &abbrev;
    const ELF_SCAN_SPEC *specs = m_specs.data() + abbrev.FirstSpec;
    // The walk's attributes are few: note where each value starts while skipping.
    I16 wanted[ELF_SCAN_ATTR_COUNT];
    std::memcpy(wanted, abbrev.SpecOf, sizeof(wanted));
    // With up to 64 attributes, every start is noted and the wanted ones are picked after the
    // loop. Longer entries compare inside the loop instead, which is slower but needs no larger
    // array.
    const U8 *starts[64];
    const bool noteAll = abbrev.SpecCount <= 64;
    for (U32 i = 0; i < abbrev.SpecCount; ++i) {
        if (noteAll)
            starts[i] = p;
        // The base is taken while passing over the root. The root's own name may come earlier and
        // still need it; that works because texts are decoded only when String is called, after
        // the whole entry has been read.
        if (!m_rootRead && specs[i].Attribute == DW_AT_str_offsets_base) {
            if (specs[i].Form != DW_FORM_sec_offset || U64(m_end - p) < m_offsetSize)
                return ELF_SCAN_READ::Declined;
            m_strOffsetsBase = LoadLittleEndian(p, m_offsetSize);
            m_strOffsetsBaseKnown = true;
        }
        if (!m_rootRead && specs[i].Attribute == DW_AT_stmt_list) {
            // Decoded on request: only the line reader asks, once per unit.
            m_lineTableForm = specs[i].Form;
            m_lineTableValue = p;
        }
        if (!noteAll)
            for (int a = 0; a < ELF_SCAN_ATTR_COUNT; ++a)
                if (wanted[a] == I16(i))
                    entry->Values[a] = p;
        // Take an entry at 0x100 with a one-byte code and the forms strp, data1 and ref4 in a
        // 32-bit unit. Its values start at 0x101, 0x105 and 0x106, and the next entry at 0x10a.
        if (!specs[i].Variable) {
            if (U64(m_end - p) < specs[i].FixedSize)
                return ELF_SCAN_READ::Declined;
            p += specs[i].FixedSize;
        } else if (!SkipVariableValue(specs[i].Form, &p)) {
            return ELF_SCAN_READ::Declined;
        }
    }
    if (noteAll)
        for (int a = 0; a < ELF_SCAN_ATTR_COUNT; ++a)
            if (wanted[a] >= 0)
                entry->Values[a] = starts[wanted[a]];
    // Set only after the whole entry was stepped over, so LineTableOffset can rely on the noted
    // value lying inside the unit. From now on the two root attributes are ignored in other
    // entries.
    m_rootRead = true;
    m_cursor = p;
    return ELF_SCAN_READ::Entry;
}

// Answers only after the root has been read, and only if it has a DW_AT_stmt_list. Besides
// DW_FORM_sec_offset it takes the plain data forms, which versions before 4 use for section
// offsets.
bool CUnitEntryScanner::LineTableOffset(U64 *offset) const
{
    if (!m_rootRead || !m_lineTableValue)
        return false;
    // The value's bytes lie inside the unit: the root's read stepped over them.
    switch (m_lineTableForm) {
    case DW_FORM_sec_offset:
        *offset = LoadLittleEndian(m_lineTableValue, m_offsetSize);
        return true;
    case DW_FORM_data4:
        *offset = LoadLittleEndian(m_lineTableValue, 4);
        return true;
    case DW_FORM_data8:
        *offset = LoadLittleEndian(m_lineTableValue, 8);
        return true;
    default:
        return false;
    }
}

// The attribute must be present: an index of -1 would select a wrong record. FormOf makes that
// test, and Constant calls this only after FormOf has reported DW_FORM_implicit_const.
const ELF_SCAN_SPEC &CUnitEntryScanner::SpecOf(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute) const
{
    return m_specs[entry.Abbrev->FirstSpec + U32(entry.Abbrev->SpecOf[attribute])];
}

U16 CUnitEntryScanner::FormOf(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute) const
{
    return entry.Abbrev->SpecOf[attribute] < 0 ? 0 : SpecOf(entry, attribute).Form;
}

// The two flag forms are handled here, and any other constant counts as true when it is not 0. An
// absent attribute has form 0, which Constant refuses, so the answer is false and the value is
// left unchanged.
bool CUnitEntryScanner::Flag(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, bool *value) const
{
    const U16 form = FormOf(entry, attribute);
    if (form == DW_FORM_flag) {
        *value = *entry.Values[attribute] != 0;
        return true;
    }
    if (form == DW_FORM_flag_present) {
        *value = true;
        return true;
    }
    U64 constant = 0;
    if (!Constant(entry, attribute, &constant))
        return false;
    *value = constant != 0;
    return true;
}

bool CUnitEntryScanner::Constant(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, U64 *value) const
{
    const U16 form = FormOf(entry, attribute);
    const I64 implicitConst = form == DW_FORM_implicit_const ? SpecOf(entry, attribute).ImplicitConst : 0;
    return ElfScan_ReadConstant(form, entry.Values[attribute], m_end, implicitConst, value);
}

// The text is not copied: it points into the unit's bytes or into a string section. For the
// indexed forms the root must have been read first, as it supplies the string-offsets base.
bool CUnitEntryScanner::String(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute,
                               const char **text) const
{
    return ElfScan_ReadString(*m_sections, Layout(), m_strOffsetsBaseKnown, m_strOffsetsBase,
                              FormOf(entry, attribute), entry.Values[attribute], m_end, text);
}

bool CUnitEntryScanner::Reference(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, U64 *offset,
                                  bool *known) const
{
    // A DW_FORM_ref_sig8 names a type by its signature, which cannot be turned into an offset
    // here. That still counts as success, with known false and offset 0, so the caller can tell it
    // from an absent or invalid reference, which answers false.
    const U16 form = FormOf(entry, attribute);
    *known = form != DW_FORM_ref_sig8;
    if (!*known) {
        *offset = 0;
        return true;
    }
    return ReferenceOffset(Layout(), form, entry.Values[attribute], m_end, m_unitStart, m_unitEnd,
                           m_sectionSize, offset);
}

bool CUnitEntryScanner::Block(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, U16 *form,
                              const U8 **bytes, U64 *length) const
{
    // The length needs no check against the unit's end, because Read already stepped over the
    // whole block. A value that is not a block answers true with null bytes, while an empty block
    // has length 0 and bytes that are not null.
    const U8 *p = entry.Values[attribute];
    *form = FormOf(entry, attribute);
    *bytes = nullptr;
    *length = 0;
    switch (*form) {
    case DW_FORM_block1:
        *length = p[0];
        p += 1;
        break;
    case DW_FORM_block2:
        *length = LoadLittleEndian(p, 2);
        p += 2;
        break;
    case DW_FORM_block4:
        *length = LoadLittleEndian(p, 4);
        p += 4;
        break;
    case DW_FORM_block:
    case DW_FORM_exprloc:
        if (!ElfLeb_ReadUleb(&p, m_end, length))
            return false;
        break;
    default:
        return true; // not a block: the caller decides by the form
    }
    *bytes = p;
    return true;
}

// Copies what lookups by offset need after the scanner has moved on. Call it once the root has
// been read, or the string-offsets base is missing from the copy. On false, both outputs may be
// partly filled and should not be used.
bool CUnitEntryScanner::Keep(ELF_KEPT_UNIT *unit, ELF_KEPT_ABBREVS *table) const
{
    try {
        unit->Start = m_unitStart;
        unit->End = m_unitEnd;
        unit->Root = m_rootOffset;
        unit->Layout = Layout();
        unit->StrOffsetsBaseKnown = m_strOffsetsBaseKnown;
        unit->StrOffsetsBase = m_strOffsetsBase;
        table->Abbrevs.resize(m_abbrevs.size());
        table->Specs.resize(m_specs.size());
        table->ImplicitConsts.clear();
        for (size_t code = 0; code < m_abbrevs.size(); ++code) {
            const ELF_SCAN_ABBREV &abbrev = m_abbrevs[code];
            table->Abbrevs[code] = {abbrev.FirstSpec, U16(abbrev.SpecCount), abbrev.Tag};
        }
        for (size_t i = 0; i < m_specs.size(); ++i) {
            const ELF_SCAN_SPEC &spec = m_specs[i];
            table->Specs[i] = {spec.Attribute, spec.Form, 0, spec.Variable, spec.FixedSize};
            // A kept record has no room for a 64-bit constant, so it holds an index into
            // ImplicitConsts: the third such constant of a table gets index 2. The limit on their
            // number keeps the index within its field.
            if (spec.Form == DW_FORM_implicit_const) {
                if (table->ImplicitConsts.size() >= ELF_KEPT_IMPLICIT_CONSTS_MAX)
                    return false;
                table->Specs[i].ImplicitConst = U32(table->ImplicitConsts.size());
                table->ImplicitConsts.push_back(spec.ImplicitConst);
            }
        }
        // The lookup of the base address below reads through this pointer, so it has to be set
        // first. The unit does not own the table, which must stay alive and in place for as long
        // as the unit refers to it.
        unit->Table = table;
        // The root's base address, for the unit's range lists.
        U16 form = 0;
        const U8 *value = nullptr;
        I64 unused = 0;
        // Only a DW_AT_low_pc stored as a plain address gives a base. With an indexed address the
        // base stays unknown, and ElfKeptUnit_RangeListPieces then refuses offset pairs until the
        // list itself sets a base.
        unit->BaseKnown = m_sections &&
                          ElfKeptUnit_FindValue(m_sections->Info, *unit, m_rootOffset, DW_AT_low_pc, &form,
                                                &value, &unused) &&
                          form == DW_FORM_addr;
        unit->Base = unit->BaseKnown ? LoadLittleEndian(value, m_addressSize) : 0;
        return true;
    } catch (...) {
        return false;
    }
}

bool ELF_KEPT_ABBREVS::operator==(const ELF_KEPT_ABBREVS &other) const
{
    // The records have no padding: alike bytes are alike records.
    auto sameBytes = [](const auto &a, const auto &b) {
        // The sizes are compared first so that memcmp never reads past the shorter table, and
        // empty tables skip it because their data pointer may be null.
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    return sameBytes(Abbrevs, other.Abbrevs) && sameBytes(Specs, other.Specs) &&
           sameBytes(ImplicitConsts, other.ImplicitConsts);
}

U64 ElfKeptAbbrevs_Hash(const ELF_KEPT_ABBREVS &table)
{
    // Over the three tables' sizes and their 64-bit words (every record is one word):
    // a word at a time, each mixed in by a multiplication and a shift. Every unit's
    // table is hashed, so a byte at a time cost milliseconds on large programs.
    static_assert(sizeof(ELF_KEPT_ABBREV) == sizeof(U64) && sizeof(ELF_KEPT_SPEC) == sizeof(U64) &&
                      sizeof(I64) == sizeof(U64),
                  "hashed as whole words");
    U64 hash = 0xcbf29ce484222325ull;
    auto addWord = [&hash](U64 word) {
        // Multiplication carries a change only towards higher bits; the shift then brings high
        // bits back down, so that the next word mixes with all of them.
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    };
    auto addWords = [&addWord](const void *records, size_t count) {
        const U8 *bytes = static_cast<const U8 *>(records);
        for (size_t i = 0; i < count; ++i) {
            U64 word;
            // Copying the bytes reads any record type as a number without breaking the aliasing
            // rules.
            std::memcpy(&word, bytes + i * sizeof(U64), sizeof word);
            addWord(word);
        }
    };
    // The sizes go in first, so that the same words divided differently among the three tables do
    // not feed the hash the same sequence.
    for (size_t size : {table.Abbrevs.size(), table.Specs.size(), table.ImplicitConsts.size()})
        addWord(U64(size));
    addWords(table.Abbrevs.data(), table.Abbrevs.size());
    addWords(table.Specs.data(), table.Specs.size());
    addWords(table.ImplicitConsts.data(), table.ImplicitConsts.size());
    return hash;
}

// Returns the one stored table equal to the given one, adding it when it is new. The argument is
// moved from only in that case. Null means that memory ran out.
const ELF_KEPT_ABBREVS *CKeptAbbrevTables::Share(ELF_KEPT_ABBREVS &&table)
{
    try {
        const U64 hash = ElfKeptAbbrevs_Hash(table);
        // Different tables can have the same hash, so each candidate is compared in full before it
        // is shared.
        const auto [first, end] = m_byHash.equal_range(hash);
        for (auto known = first; known != end; ++known)
            if (*m_tables[known->second] == table)
                return m_tables[known->second].get();
        // Tables are held through pointers, so the addresses handed out stay valid when the vector
        // grows. The hash map stores positions in that vector, which hold because tables are only
        // appended until Clear.
        m_tables.push_back(std::make_unique<const ELF_KEPT_ABBREVS>(std::move(table)));
        m_byHash.emplace(hash, m_tables.size() - 1);
        return m_tables.back().get();
    } catch (...) {
        return nullptr;
    }
}

// Frees every table that Share has returned. Kept units that refer to one must not be used for
// lookups afterwards.
void CKeptAbbrevTables::Clear()
{
    m_byHash.clear();
    m_tables.clear();
}

// Appends the list's address ranges as start and end pairs. The list must reach its end marker for
// a true answer; on false, pieces may already hold some ranges, which the caller has to discard.
bool ElfKeptUnit_RangeListPieces(const ELF_SCAN_BYTES &rngLists, const ELF_KEPT_UNIT &unit, U64 offset,
                                 std::vector<std::pair<U64, U64>> *pieces)
{
    // DWARF 5 range-list entry kinds.
    enum : U8
    {
        RLE_END_OF_LIST = 0x00,
        RLE_OFFSET_PAIR = 0x04,
        RLE_BASE_ADDRESS = 0x05,
        RLE_START_END = 0x06,
        RLE_START_LENGTH = 0x07,
    };
    if (!rngLists.Data || offset >= rngLists.Size || unit.Layout.Version < 5)
        return false;
    const U8 *p = rngLists.Data + offset;
    const U8 *end = rngLists.Data + rngLists.Size;
    const U8 addressSize = unit.Layout.AddressSize;
    // The list starts from the unit's base address, and a base entry replaces it for the entries
    // that follow. The change is made to local copies, so the next list starts from the unit's
    // base again.
    bool baseKnown = unit.BaseKnown;
    U64 base = unit.Base;
    auto address = [&](U64 *value) {
        if (U64(end - p) < addressSize)
            return false;
        *value = LoadLittleEndian(p, addressSize);
        p += addressSize;
        return true;
    };
    while (p < end) {
        const U8 kind = *p++;
        U64 first = 0, second = 0;
        switch (kind) {
        case RLE_END_OF_LIST:
            return true;
        case RLE_OFFSET_PAIR:
            if (!baseKnown || !ReadUleb(&p, end, &first) || !ReadUleb(&p, end, &second))
                return false;
            // With base 0x1000, the pair 0x10, 0x30 gives the range 0x1010 to 0x1030.
            pieces->emplace_back(base + first, base + second);
            break;
        case RLE_BASE_ADDRESS:
            if (!address(&base))
                return false;
            baseKnown = true;
            break;
        case RLE_START_END:
            if (!address(&first) || !address(&second))
                return false;
            pieces->emplace_back(first, second);
            break;
        case RLE_START_LENGTH:
            if (!address(&first) || !ReadUleb(&p, end, &second))
                return false;
            // The second number is a length here, not an address: start 0x2000 with length 0x40
            // ends at 0x2040.
            pieces->emplace_back(first, first + second);
            break;
        default:
            return false; // indexed addresses (.debug_addr) and anything else: the library's
        }
    }
    return false; // no end of the list inside the section
}

// Finds a text directly in the value, by an offset into a string section, or by an index into
// .debug_str_offsets that leads to such an offset. Fixed-size values are loaded unchecked, so the
// caller must have stepped over them inside the unit.
bool ElfScan_ReadString(const ELF_SCAN_SECTIONS &sections, const ELF_SCAN_LAYOUT &layout,
                        bool strOffsetsBaseKnown, U64 strOffsetsBase, U16 form, const U8 *value,
                        const U8 *end, const char **text)
{
    const U8 *p = value;
    const U8 offsetSize = layout.OffsetSize;
    U64 offset = 0;
    const ELF_SCAN_BYTES *pool = &sections.Str;
    switch (form) {
    case DW_FORM_string:
        *text = reinterpret_cast<const char *>(p); // its end was found when skipped
        return true;
    case DW_FORM_strp:
        offset = LoadLittleEndian(p, offsetSize);
        break;
    case DW_FORM_line_strp:
        offset = LoadLittleEndian(p, offsetSize);
        pool = &sections.LineStr;
        break;
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4: {
        U64 index = 0;
        if (form == DW_FORM_strx) {
            if (!ElfLeb_ReadUleb(&p, end, &index))
                return false;
        } else {
            index = LoadLittleEndian(p, form == DW_FORM_strx1   ? 1
                                        : form == DW_FORM_strx2 ? 2
                                        : form == DW_FORM_strx3 ? 3
                                                                : 4);
        }
        const ELF_SCAN_BYTES &offsets = sections.StrOffsets;
        // Limiting the index before the multiplication keeps index * offsetSize from overflowing.
        // The exact bounds, which also depend on the base, are tested on the next lines.
        if (!strOffsetsBaseKnown || !offsets.Data || index > offsets.Size / offsetSize)
            return false;
        // With base 8, 4-byte offsets and index 3, the slot is at 8 + 3 * 4 = 20. A sum smaller
        // than the base has wrapped around and is refused.
        const U64 at = strOffsetsBase + index * offsetSize;
        if (at < strOffsetsBase || at > offsets.Size || offsets.Size - at < offsetSize)
            return false;
        offset = LoadLittleEndian(offsets.Data + at, offsetSize);
        break;
    }
    default:
        return false;
    }
    // The terminator must lie inside the section, because callers get a plain C string and would
    // otherwise read on past its end.
    if (!pool->Data || offset >= pool->Size || !IsTerminated(pool->Data + offset, pool->Data + pool->Size))
        return false;
    *text = reinterpret_cast<const char *>(pool->Data + offset);
    return true;
}

// The units must be sorted by Start and must not overlap, as the binary search relies on it. Null
// means that the offset lies before the first unit, after the last or in a gap between two.
const ELF_KEPT_UNIT *ElfKeptUnit_Find(const std::vector<ELF_KEPT_UNIT> &units, U64 offset)
{
    // Queries come in runs over the entries of one unit: the unit found last on this
    // thread is tried first, when it is one of these units still.
    thread_local const ELF_KEPT_UNIT *t_last = nullptr;
    const std::less<const ELF_KEPT_UNIT *> before;
    // The remembered pointer may belong to another vector or to one that is gone, so its position
    // is tested before it is dereferenced. std::less orders unrelated pointers reliably, which the
    // built-in comparison does not promise. Start and End are tested again because the vector's
    // contents may have changed.
    if (t_last && !units.empty() && !before(t_last, units.data()) &&
        before(t_last, units.data() + units.size()) && offset >= t_last->Start && offset < t_last->End)
        return t_last;
    // Finds the first unit that starts after the offset; the wanted one is just before it. With
    // starts 0, 0x100 and 0x200, offset 0x150 finds 0x200 and steps back to 0x100.
    auto unit = std::upper_bound(units.begin(), units.end(), offset,
                                 [](U64 wanted, const ELF_KEPT_UNIT &known) { return wanted < known.Start; });
    if (unit == units.begin())
        return nullptr;
    --unit;
    if (offset >= unit->End)
        return nullptr;
    t_last = &*unit;
    return t_last;
}

// Looks up several attributes of one entry in a single pass. The caller fills in each Attribute
// beforehand and reads the other fields only where Found is set. If a value runs past the unit,
// the search ends there and keeps what it found before.
void ElfKeptUnit_FindValues(const ELF_SCAN_BYTES &section, const ELF_KEPT_UNIT &unit, U64 offset,
                            ELF_KEPT_VALUE *values, U32 count)
{
    for (U32 i = 0; i < count; ++i)
        values[i].Found = false;
    // The section must be the one the unit came from. The size test protects against a shorter
    // one, but bytes of another section would simply be decoded wrongly.
    if (!section.Data || unit.End > section.Size || offset < unit.Start || offset >= unit.End)
        return;
    const U8 *p = section.Data + offset;
    const U8 *end = section.Data + unit.End;
    U64 code = 0;
    const ELF_KEPT_ABBREVS *table = unit.Table;
    if (!table || !ReadUleb(&p, end, &code) || code == 0 || code >= table->Abbrevs.size() ||
        table->Abbrevs[code].Tag == 0)
        return;
    const ELF_KEPT_ABBREV &abbrev = table->Abbrevs[code];
    U32 missing = count;
    // Values carry no index, so those in front must be stepped over to reach a later one. Stopping
    // once nothing is missing saves the rest of the entry.
    for (U32 i = 0; i < abbrev.SpecCount && missing > 0; ++i) {
        const ELF_KEPT_SPEC &spec = table->Specs[abbrev.FirstSpec + i];
        const U8 *value = p;
        // The value itself must lie inside the unit.
        if (!spec.Variable) {
            if (U64(end - p) < spec.FixedSize)
                return;
            p += spec.FixedSize;
        } else if (!SkipVariableValue(spec.Form, &p, end)) {
            return;
        }
        // The loop goes on after a match, so an attribute requested twice is filled in both places
        // and counted twice in missing.
        for (U32 wanted = 0; wanted < count; ++wanted) {
            ELF_KEPT_VALUE &found = values[wanted];
            if (found.Attribute != spec.Attribute || found.Found)
                continue;
            found.Found = true;
            found.Form = spec.Form;
            found.Value = value;
            found.ImplicitConst =
                spec.Form == DW_FORM_implicit_const ? table->ImplicitConsts[spec.ImplicitConst] : 0;
            --missing;
        }
    }
}

bool ElfKeptUnit_FindValue(const ELF_SCAN_BYTES &section, const ELF_KEPT_UNIT &unit, U64 offset,
                           U16 attribute, U16 *form, const U8 **value, I64 *implicitConst)
{
    // The outputs are written only on success; an absent attribute and an undecodable entry both
    // answer false.
    ELF_KEPT_VALUE found;
    found.Attribute = attribute;
    ElfKeptUnit_FindValues(section, unit, offset, &found, 1);
    if (!found.Found)
        return false;
    *form = found.Form;
    *value = found.Value;
    *implicitConst = found.ImplicitConst;
    return true;
}

bool ElfKeptUnit_Reference(const ELF_SCAN_BYTES &section, const ELF_KEPT_UNIT &unit, U16 form,
                           const U8 *value, U64 *offset)
{
    // The value should come from a lookup in this same unit and section, since only that has shown
    // its bytes to lie inside the unit. A signature reference answers false here, unlike in
    // CUnitEntryScanner::Reference.
    return ReferenceOffset(unit.Layout, form, value, section.Data + unit.End, unit.Start, unit.End,
                           section.Size, offset);
}

bool ElfScan_ReadConstant(U16 form, const U8 *value, const U8 *end, I64 implicitConst, U64 *result)
{
    // The data forms are widened with zeros, so a data1 of 0xff gives 255. A DW_FORM_sdata byte of
    // 0x7f means -1 and comes out as 0xffffffffffffffff, which the caller must read as signed. A
    // DW_FORM_data16 does not fit the result and is refused.
    switch (form) {
    case DW_FORM_data1:
        *result = value[0];
        return true;
    case DW_FORM_data2:
        *result = LoadLittleEndian(value, 2);
        return true;
    case DW_FORM_data4:
        *result = LoadLittleEndian(value, 4);
        return true;
    case DW_FORM_data8:
        *result = LoadLittleEndian(value, 8);
        return true;
    case DW_FORM_udata:
        return ElfLeb_ReadUleb(&value, end, result);
    case DW_FORM_sdata: {
        I64 signedValue = 0;
        if (!ElfLeb_ReadSleb(&value, end, &signedValue))
            return false;
        *result = U64(signedValue);
        return true;
    }
    case DW_FORM_implicit_const:
        *result = U64(implicitConst);
        return true;
    default:
        return false;
    }
}
