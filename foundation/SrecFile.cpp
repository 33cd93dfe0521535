// Motorola S-record lines: S0 header, S1-S3 data, S5 count, S7-S9 start address.

#include "foundation/DataFileReaders.h"

#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/StrParse.h"

namespace {

VFile::DATA_FILE_RECORD Invalid(bool &valid)
{
    valid = false;
    LOG_Error(Msg_GetText(24, nullptr, 0));
    return VFile::DATA_FILE_RECORD();
}

} // namespace

VFile::DATA_FILE_RECORD ParseMotFileRecord(const char *line, U32 length, bool &valid)
{
    if (!line || length < 10 || line[0] != 'S')
        return Invalid(valid);

    // Count, address, data and checksum: every character after "Sn" is a hex digit
    // of a whole byte, the count covers the rest of the line and the checksum is the
    // one's complement of the byte sum.
    const int count = Str_HexByte(line + 2);
    bool sound = count >= 0 && length == U32(count) * 2 + 4;
    U32 sum = 0;
    for (U32 at = 2; sound && at + 2 < length; at += 2) {
        const int byte = Str_HexByte(line + at);
        sound = byte >= 0;
        sum += U32(byte);
    }
    const int checksum = sound ? Str_HexByte(line + length - 2) : -1;
    if (!sound || checksum < 0 || U32(checksum) != ((sum & 0xFF) ^ 0xFF)) {
        LOG_Warning("ParseMotFileRecord: invalid record");
        return Invalid(valid);
    }

    const int type = line[1] >= '0' && line[1] <= '9' ? line[1] - '0' : 0;
    U32 addressDigits = 0;
    switch (type) {
    case 0:
    case 1:
    case 5:
    case 9:
        addressDigits = 4;
        break;
    case 2:
    case 8:
        addressDigits = 6;
        break;
    case 3:
    case 7:
        addressDigits = 8;
        break;
    default:
        LOG_Warning("ParseMotFileRecord: unsupported record type");
        return Invalid(valid);
    }
    // The count must cover the address and the checksum.
    if (4 + addressDigits + 2 > length) {
        LOG_Warning("ParseMotFileRecord: invalid record");
        return Invalid(valid);
    }

    U64 address = 0;
    for (U32 i = 0; i < addressDigits; i++)
        address = address * 16 + U64(Str_HexDigitValue(line[4 + i]));
    VFile::DATA_FILE_RECORD record;
    record.Type = type;
    record.Block.Address = address;
    record.Block.VirtualAddress = address;
    const U32 dataStart = 4 + addressDigits;
    const U32 dataBytes = (length - 2 - dataStart) / 2;
    record.Block.Data.resize(qsizetype(dataBytes));
    for (U32 i = 0; i < dataBytes; i++)
        record.Block.Data[qsizetype(i)] = char(Str_HexByte(line + dataStart + 2 * i));
    record.Block.Size = dataBytes;
    record.Block.MemSize = dataBytes;
    valid = true;
    return record;
}
