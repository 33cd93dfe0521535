// The stream record through which the LZMA encoder and decoder take input and give output: each call
// consumes input by advancing NextIn and lowering AvailIn, and produces output the same way.
#pragma once

#include <cstdint>

struct LZ_STREAM
{
    uint32_t AvailIn;
    const uint8_t *NextIn;
    uint32_t AvailOut;
    uint8_t *NextOut;
};

// The LZMA-alone header in front of the range-coder stream: properties byte, dictionary size (U32)
// and uncompressed size (U64, all ones when unknown), little-endian.
constexpr uint32_t LZ_HEADER_BYTES = 13;
constexpr uint64_t LZ_SIZE_UNKNOWN = ~0ull;
