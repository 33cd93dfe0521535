/*
 * Decodes LEB128 numbers: one loop gathers the seven-bit groups, lowest first, and the signed form
 * then extends the sign.
 */
#include "program/reader/dwarf/DwarfLeb128.h"

namespace {
// The value bits of one LEB128 number and how many bits it spans.
bool ReadBits(const U8 **cursor, const U8 *end, U64 *bits, U32 *span, bool *signBit)
{
    U64 result = 0;
    U32 shift = 0;
    while (*cursor < end) {
        U8 byte = *(*cursor)++;
        // Further bytes are still consumed, but shifting by 64 or more would be undefined.
        if (shift < 64)
            result |= U64(byte & 0x7F) << shift;
        shift += 7;
        if (!(byte & 0x80)) {
            *bits = result;
            *span = shift;
            *signBit = (byte & 0x40) != 0;
            return true;
        }
    }
    // The bytes read stay consumed; the caller's value is untouched.
    return false;
}
} // namespace

bool ElfLeb_ReadUleb(const U8 **cursor, const U8 *end, U64 *value)
{
    U32 span = 0;
    bool signBit = false;
    return ReadBits(cursor, end, value, &span, &signBit);
}

bool ElfLeb_ReadSleb(const U8 **cursor, const U8 *end, I64 *value)
{
    U64 bits = 0;
    U32 span = 0;
    bool signBit = false;
    if (!ReadBits(cursor, end, &bits, &span, &signBit))
        return false;
    // A lone 0x7F has span 7 and its sign bit set: ones from bit 7 up make it -1.
    if (span < 64 && signBit)
        bits |= ~0ull << span;
    *value = I64(bits);
    return true;
}
