// Attribute shapes of abbreviations, read from the library through the first
// entry of each abbreviation.

#include "program/reader/dwarf/DwarfAbbrevShapes.h"

#include <libdwarf/dwarf.h>

#include <cstddef>

namespace {

const Dwarf_Half g_attributeCodes[ELF_SHAPE_ATTR_COUNT] = {
    DW_AT_name,      DW_AT_declaration, DW_AT_artificial,    DW_AT_sibling,  DW_AT_extension,
    DW_AT_byte_size, DW_AT_bit_size,    DW_AT_specification, DW_AT_location, DW_AT_main_subprogram,
};

// The form of one attribute as the abbreviation states it; 0 when absent or
// unreadable. A damaged entry clears *clean: its answer holds for itself only.
Dwarf_Half FormInAbbreviation(Dwarf_Debug dbg, Dwarf_Die die, Dwarf_Half attributeCode, bool *clean)
{
    Dwarf_Attribute attr = nullptr;
    Dwarf_Error error = nullptr;
    const int result = dwarf_attr(die, attributeCode, &attr, &error);
    if (result != DW_DLV_OK) {
        if (result == DW_DLV_ERROR)
            *clean = false;
        if (error)
            dwarf_dealloc_error(dbg, error);
        return 0;
    }
    Dwarf_Half form = 0;
    if (dwarf_whatform_direct(attr, &form, &error) != DW_DLV_OK) {
        *clean = false;
        if (error)
            dwarf_dealloc_error(dbg, error);
        form = 0;
    }
    dwarf_dealloc_attribute(attr);
    return form;
}

// The shape from the abbreviation's own attribute list: one pass and one object,
// where asking for each attribute would scan the list once per attribute.
bool ReadAbbreviation(Dwarf_Debug dbg, Dwarf_Die die, ELF_ABBREV_SHAPE &shape)
{
    Dwarf_Off offset = 0;
    Dwarf_Unsigned entryCount = 0, length = 0, attributeCount = 0;
    Dwarf_Abbrev abbrev = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_die_abbrev_global_offset(die, &offset, &entryCount, &error) != DW_DLV_OK ||
        dwarf_get_abbrev(dbg, offset, &abbrev, &length, &attributeCount, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc_error(dbg, error);
        return false;
    }
    shape = ELF_ABBREV_SHAPE{};
    bool read = true;
    for (Dwarf_Unsigned i = 0; i < attributeCount && read; ++i) {
        Dwarf_Unsigned attribute = 0, form = 0;
        Dwarf_Signed implicitConstant = 0;
        Dwarf_Off at = 0;
        if (dwarf_get_abbrev_entry_b(abbrev, i, true, &attribute, &form, &implicitConstant, &at, &error) !=
            DW_DLV_OK) {
            if (error)
                dwarf_dealloc_error(dbg, error);
            read = false;
            break;
        }
        // The library answers for the first occurrence of an attribute; so does the shape.
        if (const int shaped = ElfShape_AttributeOfCode(attribute); shaped >= 0 && !shape.Forms[shaped])
            shape.Forms[shaped] = Dwarf_Half(form);
    }
    dwarf_dealloc(dbg, abbrev, DW_DLA_ABBREV);
    return read;
}

// True when every answer came without an error, so that it holds for the abbreviation.
bool ReadShape(Dwarf_Debug dbg, Dwarf_Die die, ELF_ABBREV_SHAPE &shape)
{
    if (ReadAbbreviation(dbg, die, shape))
        return true;
    bool clean = true;
    for (int i = 0; i < ELF_SHAPE_ATTR_COUNT; ++i)
        shape.Forms[i] = FormInAbbreviation(dbg, die, g_attributeCodes[i], &clean);
    return clean;
}

} // namespace

Dwarf_Half ElfShape_AttributeCode(ELF_SHAPE_ATTR attribute)
{
    return g_attributeCodes[attribute];
}

int ElfShape_AttributeOfCode(U64 code)
{
    for (int i = 0; i < ELF_SHAPE_ATTR_COUNT; ++i)
        if (code == g_attributeCodes[i])
            return i;
    return -1;
}

void CAbbrevShapes::Reset(Dwarf_Debug dbg)
{
    m_dbg = dbg;
    m_known.assign(m_known.size(), 0);
}

const ELF_ABBREV_SHAPE &CAbbrevShapes::Of(Dwarf_Die die)
{
    const int code = dwarf_die_abbrev_code(die);
    if (code < 0 || code > MAX_CACHED_CODE) {
        ReadShape(m_dbg, die, m_uncached);
        return m_uncached;
    }
    if (size_t(code) >= m_known.size()) {
        const size_t size = size_t(code) + 64;
        m_known.resize(size, 0);
        m_shapes.resize(size);
    }
    ELF_ABBREV_SHAPE &shape = m_shapes[size_t(code)];
    if (!m_known[size_t(code)] && ReadShape(m_dbg, die, shape))
        m_known[size_t(code)] = 1;
    return shape;
}
