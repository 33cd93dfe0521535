#pragma once

// A unit's entries read straight from the image by their abbreviations, for the
// walk of the open: no library object per entry, and only the few attributes
// the walk decides by are decoded, each when asked for.
//
// The scan reads what compilers emit and declines everything else: a form it
// does not decode for an attribute the walk reads, a sibling link that
// disagrees with the entries, an abbreviation the library would refuse,
// compressed sections, a big-endian image. A declined unit is walked through
// the library, which reads it as before and reports whatever is wrong; the scan
// itself never reports.

#include "program/reader/dwarf/DwarfAbbrevShapes.h"

#include "foundation/Types.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct ELF_FILE;

// Bytes of one section as the library sees them; Data is null when the section
// is absent or unreadable here.
struct ELF_SCAN_BYTES
{
    const U8 *Data = nullptr;
    U64 Size = 0;
};

// The image's sections the scan reads, found once per file.
struct ELF_SCAN_SECTIONS
{
    bool Usable = false; // false: every unit goes to the library
    ELF_SCAN_BYTES Info, Types, Abbrev, Str, LineStr, StrOffsets, RngLists;
};

ELF_SCAN_SECTIONS ElfEntryScan_FindSections(const ELF_FILE *file);

// The attributes of an entry the walk may decode (the shape's attributes).
enum ELF_SCAN_ATTR
{
    ELF_SCAN_NAME,
    ELF_SCAN_DECLARATION,
    ELF_SCAN_ARTIFICIAL,
    ELF_SCAN_SIBLING,
    ELF_SCAN_BYTE_SIZE,
    ELF_SCAN_BIT_SIZE,
    ELF_SCAN_SPECIFICATION,
    ELF_SCAN_LOCATION,
    ELF_SCAN_ATTR_COUNT,
};

// One abbreviation of a unit's table.
struct ELF_SCAN_ABBREV
{
    U16 Tag = 0;
    bool HasChildren = false;
    U32 FirstSpec = 0; // into the table's specs
    U32 SpecCount = 0;
    ELF_ABBREV_SHAPE Shape{};
    // The index of each walk attribute among the abbreviation's specs; -1 when absent.
    I16 SpecOf[ELF_SCAN_ATTR_COUNT];
};

// An attribute's form and its implicit constant, as the abbreviation gives them.
struct ELF_SCAN_SPEC
{
    U16 Attribute;
    U16 Form;
    U8 FixedSize;  // bytes of the value in this unit; with Variable, read from the value
    bool Variable; // LEB128 numbers, texts and blocks
    I64 ImplicitConst;
};

// An entry as the scanner read it: the position of each walk attribute's value.
struct ELF_SCANNED_ENTRY
{
    U64 Offset = 0; // section offset of the entry
    const ELF_SCAN_ABBREV *Abbrev = nullptr;
    const U8 *Values[ELF_SCAN_ATTR_COUNT]; // valid where the abbreviation has the attribute
};

// What reading at the cursor gave.
enum class ELF_SCAN_READ
{
    Entry,     // an entry; the cursor is past its attributes
    NullEntry, // the end of a list of siblings; the cursor is past it
    UnitEnd,   // no byte left in the unit
    Declined,  // the unit is for the library
};

// How a unit sizes its values.
struct ELF_SCAN_LAYOUT
{
    U16 Version;
    U8 OffsetSize;  // 4, or 8 for 64-bit DWARF
    U8 AddressSize; // 4 or 8
};

// A unit the scanner read, kept so that queries can read its entries again
// without the library: its layout and its abbreviations in compact form (about
// eight bytes per attribute of an abbreviation).
struct ELF_KEPT_SPEC
{
    U16 Attribute;
    U16 Form;
    U32 ImplicitConst : 23; // with DW_FORM_implicit_const: its index in ImplicitConsts
    U32 Variable : 1;       // the value's size is read from it (LEB128 numbers, texts, blocks)
    U32 FixedSize : 8;      // else the value's bytes
};
static_assert(sizeof(ELF_KEPT_SPEC) == 8, "one per attribute of a kept abbreviation: keep it compact");
// Implicit constants a kept unit can number.
const U32 ELF_KEPT_IMPLICIT_CONSTS_MAX = 1u << 23;
struct ELF_KEPT_ABBREV
{
    U32 FirstSpec;
    U16 SpecCount;
    U16 Tag; // 0: no abbreviation has this code
};
static_assert(sizeof(ELF_KEPT_ABBREV) == 8, "compared and hashed as bytes: no padding");
// A unit's abbreviations as kept, their sizes in the unit's layout. Units whose
// tables read alike (a compiler often gives the units of one program the same table)
// share one: the file keeps each distinct table once (CKeptAbbrevTables).
struct ELF_KEPT_ABBREVS
{
    std::vector<ELF_KEPT_ABBREV> Abbrevs; // by code
    std::vector<ELF_KEPT_SPEC> Specs;
    std::vector<I64> ImplicitConsts;
    bool operator==(const ELF_KEPT_ABBREVS &other) const;
};
// A hash of a kept table's contents.
U64 ElfKeptAbbrevs_Hash(const ELF_KEPT_ABBREVS &table);

struct ELF_KEPT_UNIT
{
    U64 Start = 0; // header offset
    U64 End = 0;   // offset just past the unit
    U64 Root = 0;  // offset of the unit's root entry
    ELF_SCAN_LAYOUT Layout{};
    // The root's DW_AT_str_offsets_base, for DW_FORM_strx values.
    bool StrOffsetsBaseKnown = false;
    U64 StrOffsetsBase = 0;
    // The root's own DW_AT_low_pc (an address): the base of the unit's range lists.
    bool BaseKnown = false;
    U64 Base = 0;
    // Not owned: the table the unit was read with until the walk keeps the unit, then
    // the file's copy of it (CKeptAbbrevTables).
    const ELF_KEPT_ABBREVS *Table = nullptr;
};

// The distinct abbreviation tables of a file's kept units, each held once.
class CKeptAbbrevTables
{
public:
    // The file's table that reads as `table`, made from it (its contents moved) when
    // the file has none yet; null when memory runs out.
    const ELF_KEPT_ABBREVS *Share(ELF_KEPT_ABBREVS &&table);
    void Clear();
    size_t Count() const { return m_tables.size(); }

private:
    std::vector<std::unique_ptr<const ELF_KEPT_ABBREVS>> m_tables;
    std::unordered_multimap<U64, size_t> m_byHash; // hash -> index in m_tables
};

// A constant value of `form` at `value` (inside bytes that end at `end`) as the
// library's integer readers give it: signed forms sign-extended, an implicit
// constant from its abbreviation; false for forms that are no constants.
bool ElfScan_ReadConstant(U16 form, const U8 *value, const U8 *end, I64 implicitConst, U64 *result);

// The text of a string value of `form` at `value` (inside bytes that end at `end`,
// a DW_FORM_string found whole there) from the string sections, as the library's
// string reader gives it; false for forms that are no strings, an index without a
// known base, or a text that does not end inside its section.
bool ElfScan_ReadString(const ELF_SCAN_SECTIONS &sections, const ELF_SCAN_LAYOUT &layout,
                        bool strOffsetsBaseKnown, U64 strOffsetsBase, U16 form, const U8 *value,
                        const U8 *end, const char **text);

// The kept unit (of units in section order) that holds `offset`; null when none.
const ELF_KEPT_UNIT *ElfKeptUnit_Find(const std::vector<ELF_KEPT_UNIT> &units, U64 offset);
// The form and value of an attribute of the entry at `offset` in a kept unit of
// `section`; false when the entry does not carry it or its bytes cannot be read.
bool ElfKeptUnit_FindValue(const ELF_SCAN_BYTES &section, const ELF_KEPT_UNIT &unit, U64 offset,
                           U16 attribute, U16 *form, const U8 **value, I64 *implicitConst);
// One attribute asked of a kept unit's entry, and its form and value when found.
struct ELF_KEPT_VALUE
{
    U16 Attribute = 0;
    bool Found = false;
    U16 Form = 0;
    const U8 *Value = nullptr;
    I64 ImplicitConst = 0; // the value of a DW_FORM_implicit_const
};
// The forms and values of several attributes of the entry at `offset`, in one pass
// over its attributes (as ElfKeptUnit_FindValue finds each): a value is found when
// the entry carries the attribute and the bytes up to its value's end can be read.
void ElfKeptUnit_FindValues(const ELF_SCAN_BYTES &section, const ELF_KEPT_UNIT &unit, U64 offset,
                            ELF_KEPT_VALUE *values, U32 count);
// A reference value of a kept unit's entry as a section offset: unit-relative
// forms inside the unit, DW_FORM_ref_addr inside the section; false for others.
bool ElfKeptUnit_Reference(const ELF_SCAN_BYTES &section, const ELF_KEPT_UNIT &unit, U16 form,
                           const U8 *value, U64 *offset);

// The pieces of a DWARF 5 range list at `offset` of ".debug_rnglists" for an entry
// of a kept unit, as the library's list reader cooks them (offset pairs from the
// unit's base or the list's own base address), before the file's code-address
// rules. False for a list the scan leaves to the library: indexed addresses, an
// unknown base, an entry it does not know, or a list that runs past the section.
bool ElfKeptUnit_RangeListPieces(const ELF_SCAN_BYTES &rngLists, const ELF_KEPT_UNIT &unit, U64 offset,
                                 std::vector<std::pair<U64, U64>> *pieces);

// Reads the entries of one unit in section order. Decoders answer false when
// the form is one the scan leaves to the library.
class CUnitEntryScanner
{
public:
    // Reads the unit header at `unitOffset` of ".debug_info" (or ".debug_types")
    // and its abbreviation table; false when the unit is for the library.
    bool Begin(const ELF_SCAN_SECTIONS &sections, bool isInfo, U64 unitOffset);

    U64 UnitEnd() const { return m_unitEnd; }
    U64 Cursor() const { return U64(m_cursor - m_section); }
    U8 AddressSize() const { return m_addressSize; }
    ELF_SCAN_LAYOUT Layout() const { return {m_version, m_offsetSize, m_addressSize}; }
    // The unit read last by Begin, kept for reading its entries again with the
    // abbreviations in *table (which the unit points to); false when memory runs out.
    bool Keep(ELF_KEPT_UNIT *unit, ELF_KEPT_ABBREVS *table) const;

    ELF_SCAN_READ Read(ELF_SCANNED_ENTRY *entry);
    // After the root entry's read: its DW_AT_stmt_list as an offset in ".debug_line"
    // (DW_FORM_sec_offset, or DW_FORM_data4 or DW_FORM_data8 as older producers give
    // it); false when the root has none or another form.
    bool LineTableOffset(U64 *offset) const;

    // The entry's value of a flag (DW_AT_declaration, DW_AT_artificial): nonzero.
    bool Flag(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, bool *value) const;
    // A constant as the library's integer readers give it (signed forms sign-extended).
    bool Constant(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, U64 *value) const;
    // A string; its text lies in the image.
    bool String(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, const char **text) const;
    // A reference inside the section, as a section offset; *known is false for a
    // type signature, which the walk does not follow.
    bool Reference(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, U64 *offset, bool *known) const;
    // The form and bytes of an expression or block; *bytes is null for other forms.
    bool Block(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute, U16 *form, const U8 **bytes,
               U64 *length) const;

private:
    bool ReadHeader(bool isInfo, U64 unitOffset);
    bool ReadAbbreviations(U64 tableOffset);
    // Moves past one value of a form whose size is read from the value; false when
    // the form is no such form or the value runs past the unit.
    bool SkipVariableValue(U16 form, const U8 **cursor) const;
    // The size of every value of `form` in this unit; false for forms whose values
    // say their own size.
    bool FixedSizeOf(U16 form, U8 *size) const;
    U16 FormOf(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute) const;
    const ELF_SCAN_SPEC &SpecOf(const ELF_SCANNED_ENTRY &entry, ELF_SCAN_ATTR attribute) const;

    const ELF_SCAN_SECTIONS *m_sections = nullptr;
    const U8 *m_section = nullptr; // start of ".debug_info" or ".debug_types"
    U64 m_sectionSize = 0;
    const U8 *m_cursor = nullptr;
    const U8 *m_end = nullptr; // end of the unit
    U64 m_unitStart = 0;
    U64 m_unitEnd = 0;
    U64 m_rootOffset = 0; // the first entry, just past the header
    U16 m_version = 0;
    U8 m_offsetSize = 4;
    U8 m_addressSize = 4;
    // DW_AT_str_offsets_base of the root; strx forms decline until it is known.
    U64 m_strOffsetsBase = 0;
    bool m_strOffsetsBaseKnown = false;
    // The root's DW_AT_stmt_list: its form and where its value lies; null when absent.
    U16 m_lineTableForm = 0;
    const U8 *m_lineTableValue = nullptr;
    bool m_rootRead = false;
    // The unit's abbreviations by code (index 0 unused); codes are dense in practice.
    std::vector<ELF_SCAN_ABBREV> m_abbrevs;
    std::vector<ELF_SCAN_SPEC> m_specs;
};
