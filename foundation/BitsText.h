#pragma once

#include "foundation/Types.h"

// Bit-pattern texts ("0 01111111 [1.]0000000 00000000 00000000") of integers and of
// single- and double-precision floating values, for the value formatters.

// Bounded output of the bit-pattern texts: a character is stored at
// Buffer[Length] only while Length + 1 < Capacity and Length < Limit, otherwise it
// is dropped.
struct BITS_WRITER
{
    char *Buffer;
    I32 Capacity;
    I32 Limit;
    I32 Length;
};

// Bits `highBit` down to `lowBit` of `value` as "1" and "0"; returns the number
// of characters stored (0 when highBit < lowBit).
int Str_BitsText32(BITS_WRITER *writer, U32 value, int lowBit, int highBit);
int Str_BitsText64(BITS_WRITER *writer, U64 value, int lowBit, int highBit);

// The fields of a single-precision value: sign, 8 exponent bits, "[1.]" for a
// normal or "[0.]" for a denormal value (nothing for infinity and NaN), and the
// 23 fraction bits in groups of 7, 8 and 8. Terminated when room is left; returns
// the number of characters stored.
int Str_FloatBitsText(BITS_WRITER *writer, U32 sign, U32 exponent, U32 fraction);

// The same for a double-precision value: 11 exponent bits and the 52 fraction
// bits in groups of 4 and six times 8.
int Str_DoubleBitsText(BITS_WRITER *writer, U32 sign, U32 exponent, U64 fraction);
