#include "program/reader/dwarf/DwarfUnitScreen.h"

#include "program/reader/elf/ElfFile.h"

#include "foundation/ByteOrder.h"

#include <libdwarf/dwarf.h>

namespace {

enum
{
    // The unit types of a DWARF 5 header (DW_UT_compile .. DW_UT_split_type).
    FIRST_UNIT_TYPE = DW_UT_compile,
    LAST_UNIT_TYPE = DW_UT_split_type,
    // The blank unit's header after its length: version, abbreviation offset, address size.
    BLANK_VERSION = 4,
};

struct UNIT_BYTES
{
    const U8 *Data;
    U64 Size;
    bool Big;
    U64 AbbrevSize; // of ".debug_abbrev"
};

U64 Load(const U8 *bytes, U32 size, bool big)
{
    if (size == 8)
        return Util::LoadU64(bytes, big);
    if (size == 4)
        return Util::LoadU32(bytes, big);
    if (size == 2)
        return big ? U64(bytes[0]) << 8 | bytes[1] : U64(bytes[1]) << 8 | bytes[0];
    return bytes[0];
}

void Store(U8 *bytes, U32 size, U64 value, bool big)
{
    for (U32 i = 0; i < size; ++i)
        bytes[big ? size - 1 - i : i] = U8(value >> (8 * i));
}

// True when the header of the unit whose contents (after the length) are
// [body, body + length) reads as the library expects.
bool HeaderIsSound(const UNIT_BYTES &section, const U8 *body, U64 length, U32 offsetSize)
{
    if (length < 2)
        return false;
    const U64 version = Load(body, 2, section.Big);
    U64 at = 2;
    U64 unitType = DW_UT_compile;
    U64 addressSize = 0;
    U64 abbrevOffset = 0;
    if (version >= 2 && version <= 4) {
        if (length < at + offsetSize + 1)
            return false;
        abbrevOffset = Load(body + at, offsetSize, section.Big);
        addressSize = body[at + offsetSize];
        at += offsetSize + 1;
    } else if (version == 5) {
        if (length < at + 2 + offsetSize)
            return false;
        unitType = body[at];
        addressSize = body[at + 1];
        abbrevOffset = Load(body + at + 2, offsetSize, section.Big);
        at += 2 + offsetSize;
        if (unitType < FIRST_UNIT_TYPE || unitType > LAST_UNIT_TYPE)
            return false;
        if (unitType == DW_UT_skeleton || unitType == DW_UT_split_compile)
            at += 8;
        if (unitType == DW_UT_type || unitType == DW_UT_split_type) {
            if (length < at + 8 + offsetSize)
                return false;
            const U64 typeOffset = Load(body + at + 8, offsetSize, section.Big);
            at += 8 + offsetSize;
            // The type entry lies after the header, inside the unit (offsets count from the length).
            const U64 lengthSize = offsetSize == 8 ? 12 : 4;
            if (typeOffset < lengthSize + at || typeOffset >= lengthSize + length)
                return false;
        }
    } else
        return false;
    return length >= at && (addressSize == 2 || addressSize == 4 || addressSize == 8) &&
           abbrevOffset < section.AbbrevSize;
}

// Rewrites the unit as a version-4 header over the first abbreviation table with a
// null root entry and zeros after it: the library reads it as a unit without entries.
bool Blank(const UNIT_BYTES &section, U8 *body, U64 length, U32 offsetSize, U8 addressSize)
{
    const U64 header = 2 + offsetSize + 1;
    if (length < header + 1)
        return false;
    Store(body, 2, BLANK_VERSION, section.Big);
    Store(body + 2, offsetSize, 0, section.Big);
    body[2 + offsetSize] = addressSize;
    for (U64 i = header; i < length; ++i)
        body[i] = 0;
    return true;
}

} // namespace

bool ElfDwarf_UnitLength(const U8 *data, U64 size, bool big, U64 at, U64 *length, U32 *lengthSize)
{
    if (!data || at > size || size - at < 4)
        return false;
    *length = Util::LoadU32(data + at, big);
    *lengthSize = 4;
    if (*length == 0xFFFFFFFFull) {
        if (size - at < 12)
            return false;
        *length = Util::LoadU64(data + at + 4, big);
        *lengthSize = 12;
    } else if (*length >= 0xFFFFFFF0ull) {
        return false;
    }
    return *length <= size - at - *lengthSize;
}

void ElfDwarf_ScreenUnitHeaders(ELF_FILE *file, std::vector<U64> *damaged)
{
    const I32 info = ELFAPI_FindSectionByName(file, ".debug_info");
    const I32 abbrev = ELFAPI_FindSectionByName(file, ".debug_abbrev");
    if (info < 0 || abbrev < 0)
        return;
    // The library reads the section from the image. The image maps the file
    // privately: a blanked unit changes this process's view, never the file.
    UNIT_BYTES section;
    section.Size = ELFAPI_GetSectionFileSize(file, U32(info));
    section.Data = ELFAPI_GetSectionData(file, U32(info));
    section.Big = ELFAPI_GetByteOrder(file) == 1;
    section.AbbrevSize = ELFAPI_GetSectionFileSize(file, U32(abbrev));
    if (!section.Data || section.AbbrevSize == 0)
        return;
    const U8 addressSize = ELFAPI_GetClass(file) == ELFCLASS64 ? 8 : 4;
    U64 at = 0;
    U64 length = 0;
    U32 lengthSize = 0;
    while (ElfDwarf_UnitLength(section.Data, section.Size, section.Big, at, &length, &lengthSize)) {
        const U32 offsetSize = lengthSize == 12 ? 8 : 4;
        const U8 *body = section.Data + at + lengthSize;
        if (!HeaderIsSound(section, body, length, offsetSize)) {
            // Only the blanked unit's pages become writable (and private copies).
            U8 *writable = length > 0
                               ? ElfApi_WritableImage(file, U64(body - ELFAPI_GetFileData(file)), length)
                               : nullptr;
            if (!writable || !Blank(section, writable, length, offsetSize, addressSize))
                return;
            try {
                damaged->push_back(at);
            } catch (...) {
                // The unit stays blank; only its report is lost.
            }
        }
        at += lengthSize + length;
    }
}
