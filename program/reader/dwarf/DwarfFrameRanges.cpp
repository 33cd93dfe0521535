// Reads the FDE ranges of ".debug_frame" entry by entry from the section's bytes, with the DWARF
// library's bounds: where the library would stop with an error, this reader declines.

#include "program/reader/dwarf/DwarfFrameRanges.h"

#include "foundation/ByteOrder.h"
#include "program/reader/dwarf/DwarfLeb128.h"

#include <algorithm>

namespace {
const U64 LENGTH_BYTES = 4;
const U32 DWARF64_LENGTH_ESCAPE = 0xFFFFFFFFu; // a 64-bit length follows
const U64 DWARF64_LENGTH_BYTES = 12;           // the escape and the 64-bit length
const U32 DWARF32_CIE_ID = 0xFFFFFFFFu;
const U64 DWARF64_CIE_ID = ~0ull;
const U8 CIE_VERSION_1 = 1;
const U8 CIE_VERSION_3 = 3;
const U8 CIE_VERSION_4 = 4; // the first with the address and segment selector sizes
// A LEB128 number of the CIE header longer than this is left to the library: nine bytes hold
// 63 bits, so no value the reader accepts can overflow where the library would object.
const U64 LEB_MAX_BYTES = 9;

struct CIE_SHAPE
{
    U64 Offset;
    U32 AddressSize;
};

struct ENTRY_FIELDS
{
    const U8 *Cursor; // after the CIE id / CIE pointer
    const U8 *End;    // the entry's end
};

bool ReadUleb(ENTRY_FIELDS *fields, U64 *value)
{
    const U8 *start = fields->Cursor;
    return ElfLeb_ReadUleb(&fields->Cursor, fields->End, value) &&
           U64(fields->Cursor - start) <= LEB_MAX_BYTES;
}

bool ReadSleb(ENTRY_FIELDS *fields, I64 *value)
{
    const U8 *start = fields->Cursor;
    return ElfLeb_ReadSleb(&fields->Cursor, fields->End, value) &&
           U64(fields->Cursor - start) <= LEB_MAX_BYTES;
}

// At least `count` bytes after the cursor, as the library checks before a field: it wants the
// field and more bytes before the end.
bool MoreThan(const ENTRY_FIELDS &fields, U64 count)
{
    return U64(fields.End - fields.Cursor) > count;
}

ELF_FRAME_RANGES_STATUS ReadCie(const ELF_FRAME_SECTION &section, ENTRY_FIELDS fields, CIE_SHAPE *cie,
                                U32 *returnRegister)
{
    if (!MoreThan(fields, 2))
        return ELF_FRAME_RANGES_DAMAGED;
    const U8 version = *fields.Cursor++;
    if (version != CIE_VERSION_1 && version != CIE_VERSION_3 && version != CIE_VERSION_4)
        return ELF_FRAME_RANGES_UNSUPPORTED;
    // Augmentations add fields whose layout the library decides by the string's text.
    if (*fields.Cursor++ != '\0')
        return ELF_FRAME_RANGES_UNSUPPORTED;
    cie->AddressSize = section.PointerSize;
    if (version == CIE_VERSION_4) {
        if (!MoreThan(fields, 2))
            return ELF_FRAME_RANGES_DAMAGED;
        const U8 addressSize = *fields.Cursor++;
        const U8 segmentSize = *fields.Cursor++;
        // The library reads no segment selector before an FDE's addresses.
        if ((addressSize != 4 && addressSize != 8) || segmentSize != 0)
            return ELF_FRAME_RANGES_UNSUPPORTED;
        cie->AddressSize = addressSize;
    }
    U64 codeAlignment = 0;
    I64 dataAlignment = 0;
    if (!MoreThan(fields, 2) || !ReadUleb(&fields, &codeAlignment) || !ReadSleb(&fields, &dataAlignment) ||
        !MoreThan(fields, 1))
        return ELF_FRAME_RANGES_DAMAGED;
    U64 reg = 0;
    if (version == CIE_VERSION_1)
        reg = *fields.Cursor++;
    else if (!ReadUleb(&fields, &reg))
        return ELF_FRAME_RANGES_DAMAGED;
    if (reg > section.MaxReturnRegister)
        return ELF_FRAME_RANGES_DAMAGED;
    *returnRegister = U32(reg);
    return ELF_FRAME_RANGES_READ;
}

ELF_FRAME_RANGES_STATUS ReadFde(const ELF_FRAME_SECTION &section, ENTRY_FIELDS fields, const CIE_SHAPE &cie,
                                ELF_FDE_RANGE *range)
{
    if (U64(fields.End - fields.Cursor) < 2ull * cie.AddressSize)
        return ELF_FRAME_RANGES_DAMAGED;
    const bool wide = cie.AddressSize == 8;
    range->Start = wide ? Util::LoadU64(fields.Cursor, section.BigEndian)
                        : Util::LoadU32(fields.Cursor, section.BigEndian);
    fields.Cursor += cie.AddressSize;
    range->Length = wide ? Util::LoadU64(fields.Cursor, section.BigEndian)
                         : Util::LoadU32(fields.Cursor, section.BigEndian);
    return ELF_FRAME_RANGES_READ;
}

// The CIE at `offset` among those read so far (in section order, so ascending), or null.
const CIE_SHAPE *FindCie(const std::vector<CIE_SHAPE> &cies, U64 offset)
{
    auto found = std::lower_bound(cies.begin(), cies.end(), offset,
                                  [](const CIE_SHAPE &cie, U64 wanted) { return cie.Offset < wanted; });
    return found != cies.end() && found->Offset == offset ? &*found : nullptr;
}
} // namespace

ELF_FRAME_RANGES_STATUS ElfFrameRanges_Read(const ELF_FRAME_SECTION &section, ELF_FRAME_RANGES *ranges)
{
    ranges->Fdes.clear();
    ranges->CieCount = 0;
    ranges->FirstReturnRegister = 0;
    if (!section.Data || (section.PointerSize != 4 && section.PointerSize != 8))
        return ELF_FRAME_RANGES_UNSUPPORTED;
    const U8 *data = section.Data;
    const U64 size = section.Size;
    std::vector<CIE_SHAPE> cies;
    const CIE_SHAPE *lastCie = nullptr; // FDEs mostly share the CIE of the FDE before
    U64 at = 0;
    auto decline = [&](ELF_FRAME_RANGES_STATUS status) {
        ranges->Fdes.clear();
        return status;
    };
    while (at < size) {
        if (size - at < LENGTH_BYTES)
            return decline(ELF_FRAME_RANGES_DAMAGED);
        U64 length = Util::LoadU32(data + at, section.BigEndian);
        U64 headerBytes = LENGTH_BYTES;
        U64 idBytes = LENGTH_BYTES;
        if (length == DWARF64_LENGTH_ESCAPE) {
            if (size - at < DWARF64_LENGTH_BYTES)
                return decline(ELF_FRAME_RANGES_DAMAGED);
            length = Util::LoadU64(data + at + LENGTH_BYTES, section.BigEndian);
            headerBytes = DWARF64_LENGTH_BYTES;
            idBytes = 8;
        } else if (length == 0 && section.BigEndian) {
            // A big-endian zero may start the length of the old 64-bit IRIX layout to the library.
            return decline(ELF_FRAME_RANGES_UNSUPPORTED);
        }
        if (length == 0)
            break; // the library takes a zero length for the end of the entries
        const U64 idAt = at + headerBytes;
        // The id and at least one more byte inside the section, the entry's bytes inside it too.
        if (idAt >= size || size - idAt <= idBytes || length > size - idAt || length < idBytes)
            return decline(ELF_FRAME_RANGES_DAMAGED);
        const U64 id = idBytes == 8 ? Util::LoadU64(data + idAt, section.BigEndian)
                                    : Util::LoadU32(data + idAt, section.BigEndian);
        const ENTRY_FIELDS fields = {data + idAt + idBytes, data + idAt + length};
        if (idBytes == 8 ? id == DWARF64_CIE_ID : id == DWARF32_CIE_ID) {
            CIE_SHAPE cie = {at, 0};
            U32 returnRegister = 0;
            const ELF_FRAME_RANGES_STATUS status = ReadCie(section, fields, &cie, &returnRegister);
            if (status != ELF_FRAME_RANGES_READ)
                return decline(status);
            if (cies.empty())
                ranges->FirstReturnRegister = returnRegister;
            cies.push_back(cie);
            lastCie = nullptr; // the vector may have moved
        } else {
            // A CIE that comes later, or none at that offset, is the library's to judge.
            const CIE_SHAPE *cie = lastCie && lastCie->Offset == id ? lastCie : FindCie(cies, id);
            if (!cie)
                return decline(ELF_FRAME_RANGES_UNSUPPORTED);
            lastCie = cie;
            ELF_FDE_RANGE range = {};
            const ELF_FRAME_RANGES_STATUS status = ReadFde(section, fields, *cie, &range);
            if (status != ELF_FRAME_RANGES_READ)
                return decline(status);
            ranges->Fdes.push_back(range);
        }
        at = idAt + length;
    }
    if (cies.empty())
        return decline(ELF_FRAME_RANGES_EMPTY);
    ranges->CieCount = U32(cies.size());
    std::stable_sort(ranges->Fdes.begin(), ranges->Fdes.end(),
                     [](const ELF_FDE_RANGE &a, const ELF_FDE_RANGE &b) { return a.Start < b.Start; });
    ranges->Fdes.shrink_to_fit();
    return ELF_FRAME_RANGES_READ;
}
