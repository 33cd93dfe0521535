/*
 * Assembles integers by shifting each byte into place: 12 34 56 78 loads as 0x12345678 big-endian
 * and as 0x78563412 otherwise.
 */
#include "foundation/ByteOrder.h"

namespace Util {

U32 LoadU32(const U8 *bytes, bool bigEndian)
{
    U32 value = 0;
    for (int i = 0; i < 4; i++)
        value |= U32(bytes[bigEndian ? 3 - i : i]) << (8 * i);
    return value;
}

U64 LoadU64(const U8 *bytes, bool bigEndian)
{
    U64 value = 0;
    for (int i = 0; i < 8; i++)
        value |= U64(bytes[bigEndian ? 7 - i : i]) << (8 * i);
    return value;
}

} // namespace Util
