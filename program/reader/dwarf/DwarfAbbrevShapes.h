#pragma once

// Which of a few attributes an entry carries, and in which form, as its
// abbreviation says. Every entry of a unit with the same abbreviation code has
// the same attribute list, so the library is asked once per abbreviation of a
// unit instead of once per entry; the walk then skips lookups of attributes that
// are absent (most entries lack DW_AT_declaration, DW_AT_artificial ...).

#include "foundation/Types.h"

#include <libdwarf/libdwarf.h>

#include <vector>

enum ELF_SHAPE_ATTR
{
    ELF_SHAPE_NAME,
    ELF_SHAPE_DECLARATION,
    ELF_SHAPE_ARTIFICIAL,
    ELF_SHAPE_SIBLING,
    ELF_SHAPE_EXTENSION,
    ELF_SHAPE_BYTE_SIZE,
    ELF_SHAPE_BIT_SIZE,
    ELF_SHAPE_SPECIFICATION,
    ELF_SHAPE_LOCATION,
    ELF_SHAPE_MAIN_SUBPROGRAM,
    ELF_SHAPE_ATTR_COUNT,
};

// The DWARF attribute code of a shape attribute.
Dwarf_Half ElfShape_AttributeCode(ELF_SHAPE_ATTR attribute);
// The shape attribute of a DWARF attribute code; -1 for the attributes a shape leaves out.
int ElfShape_AttributeOfCode(U64 code);

struct ELF_ABBREV_SHAPE
{
    // The form as the abbreviation gives it (DW_FORM_indirect stays indirect); 0 when absent.
    Dwarf_Half Forms[ELF_SHAPE_ATTR_COUNT];

    bool Has(ELF_SHAPE_ATTR attribute) const { return Forms[attribute] != 0; }
};

// The shapes of one unit's abbreviations, filled as entries come by. Reset it
// before the entries of another unit: codes are numbered per abbreviation table.
class CAbbrevShapes
{
public:
    // Forgets every shape; errors of the library are freed through `dbg`.
    void Reset(Dwarf_Debug dbg);
    // The shape of the entry's abbreviation.
    const ELF_ABBREV_SHAPE &Of(Dwarf_Die die);

private:
    // Codes are small in practice; an entry with a larger code is looked at by itself.
    static constexpr int MAX_CACHED_CODE = 4096;
    Dwarf_Debug m_dbg = nullptr;
    std::vector<ELF_ABBREV_SHAPE> m_shapes;
    std::vector<U8> m_known;
    ELF_ABBREV_SHAPE m_uncached{};
};
