#pragma once

// The byte order of the containers' snapshot streams: little-endian whatever the
// host, so a snapshot reads back the same on every machine.

#include "foundation/Types.h"

inline void StoreLittleEndian(U8 *out, U64 value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out[i] = U8(value >> (8 * i));
}

inline U64 LoadLittleEndian(const U8 *in, int bytes)
{
    U64 value = 0;
    for (int i = 0; i < bytes; i++)
        value |= U64(in[i]) << (8 * i);
    return value;
}
