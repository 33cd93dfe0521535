// Intel HEX lines: data (00), end of file (01), extended segment (02) and linear
// (04) addresses, start segment (03) and start linear (05) addresses.

#include "foundation/DataFileReaders.h"

#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/StrParse.h"

namespace {

// Common exit for a rejected line: it clears `valid`, logs, and hands back an empty record that
// the parser can return directly.
VFile::DATA_FILE_RECORD Invalid(bool &valid)
{
    valid = false;
    LOG_Error(Msg_GetText(24, nullptr, 0));
    return VFile::DATA_FILE_RECORD();
}

// Does not check the digits itself; the parser has verified the whole line before it calls this.
QByteArray DecodeBytes(const char *text, U32 count)
{
    QByteArray bytes(qsizetype(count), '\0');
    for (U32 i = 0; i < count; i++)
        bytes[qsizetype(i)] = char(Str_HexByte(text + 2 * i));
    return bytes;
}

} // namespace

VFile::DATA_FILE_RECORD ParseHexFileRecord(const char *line, U32 length, U32 &extendedAddress, bool &valid)
{
    // Eleven is the shortest line: ":" plus two digits each for count, type and checksum and four
    // for the address.
    if (!line || length < 11 || line[0] != ':' || line[7] != '0')
        return Invalid(valid);

    // Every character after ":" is a hex digit of a whole byte, the count covers the
    // rest of the line and the checksum is the two's complement of the byte sum.
    const int count = Str_HexByte(line + 1);
    // A count of 16 needs exactly 43 characters, so line-end characters must be gone before the
    // call.
    bool sound = count >= 0 && length == U32(count) * 2 + 11;
    U32 sum = 0;
    // Stops short of the last pair, which is the checksum itself.
    for (U32 at = 1; sound && at + 2 < length; at += 2) {
        const int byte = Str_HexByte(line + at);
        sound = byte >= 0;
        sum += U32(byte);
    }
    const int checksum = sound ? Str_HexByte(line + length - 2) : -1;
    // For ":00000001FF" the sum is 1 and the checksum 0xFF; the outer mask turns 0x100 into 0 when
    // the sum's low byte is 0.
    if (!sound || checksum < 0 || U32(checksum) != ((0x100 - (sum & 0xFF)) & 0xFF)) {
        LOG_Warning("ParseHexFileRecord: invalid record");
        return Invalid(valid);
    }

    const int type = line[8] >= '0' && line[8] <= '9' ? line[8] - '0' : 0;
    const U32 addressField = (U32(Str_HexByte(line + 3)) << 8) | U32(Str_HexByte(line + 5));
    VFile::DATA_FILE_RECORD record;
    record.Type = type;
    switch (type) {
    case 0:
        record.Block.Address = U32(addressField + extendedAddress);
        record.Block.VirtualAddress = record.Block.Address;
        record.Block.Data = DecodeBytes(line + 9, U32(count));
        break;
    case 1:
        if (length != 11)
            return Invalid(valid);
        break;
    case 2:
    case 4: {
        if (length != 15 || addressField != 0)
            return Invalid(valid);
        const U32 value = (U32(Str_HexByte(line + 9)) << 8) | U32(Str_HexByte(line + 11));
        // Changed only after the checks have passed, and it must survive between calls: 0x0800 in
        // a type 4 record gives 0x08000000, so a later data record with field 0x0100 lands at
        // 0x08000100.
        extendedAddress = type == 2 ? value << 4 : value << 16;
        record.Block.Data = DecodeBytes(line + 9, 2);
        break;
    }
    case 3:
    case 5:
        if (length != 19 || addressField != 0)
            return Invalid(valid);
        record.Block.Data = DecodeBytes(line + 9, 4);
        break;
    default:
        LOG_Warning("ParseHexFileRecord: unsupported record type");
        return Invalid(valid);
    }
    record.Block.Size = U64(record.Block.Data.size());
    record.Block.MemSize = record.Block.Size;
    valid = true;
    return record;
}
