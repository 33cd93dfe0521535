// A small greedy LZMA encoder: literals (plain and matched) and new matches, one hash candidate per
// position. It writes the raw range-coder stream; the container adds the LZMA-alone header. Output
// that does not fit the caller's room waits in the state (bounded), so no byte is ever dropped.
#pragma once

#include "io/compress/LzmaModel.h"
#include "io/compress/LzmaStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct LZ_ENC_PARAMS
{
    uint32_t Lc, Lp, Pb;
    uint32_t ShortestMatch; // 2..273; a 3-byte match 512 or more bytes back is coded as literals
    uint32_t LongestMatch;  // ShortestMatch..273
    uint32_t DictSize;      // above LongestMatch, at most 1 MiB; matches reach DictSize - LongestMatch back
};

// The parameters of the container's files: props 0, dictionary 1024.
constexpr LZ_ENC_PARAMS LZ_ENC_CONTAINER_PARAMS = {0, 0, 0, 3, 273, 1024};

struct LZ_ENC_STATE
{
    LZ_ENC_PARAMS Params;
    uint32_t State;
    uint32_t Rep0;
    uint32_t PbMask, LpMask;
    uint32_t MaxDistance; // matches reach less far back than this
    uint64_t Position;    // bytes encoded so far
    uint64_t SizeBias;    // added to Position when reported (a test seam for large counts)
    // Range encoder.
    uint32_t Range;
    uint64_t Low;
    uint8_t Cache;
    uint64_t CacheSize;
    bool Flushed;
    // Encoded bytes not yet handed to the caller, from PendingPos on.
    std::vector<uint8_t> Pending;
    size_t PendingPos;
    // Input: Buffer[Current - BufferBase...] is history, Buffer[Current...End) is the lookahead.
    std::vector<uint8_t> Buffer;
    uint64_t BufferBase;         // position of Buffer[0]
    uint32_t Current;            // index in Buffer of the next byte to encode
    uint32_t End;                // index in Buffer after the last byte taken
    std::vector<uint64_t> Heads; // position + 1 of the newest entry per hash, 0 for none
    // What was emitted, for checks of the match choice.
    uint64_t Literals, Matches;
    uint32_t LargestDistance, LargestLength;
    LzmaModel::PROBS Probs;
    std::vector<uint16_t> Literal;
};

// Returns LZ_OK, or LZ_ERR_PARAMETER when a parameter is out of range.
int LzEnc_Setup(LZ_ENC_STATE *state, const LZ_ENC_PARAMS *params);

// Encodes stream input into stream output; finish: no input follows, write the stream end.
// Returns LZ_DONE when the end is written and handed out, LZ_OK when it wants more input or room,
// LZ_ERR_USAGE without output room, or without input while not finishing.
int LzEnc_Encode(LZ_ENC_STATE *state, LZ_STREAM *stream, bool finish);

// Uncompressed bytes encoded, as the header's size field records them.
uint64_t LzEnc_BytesEncoded(const LZ_ENC_STATE *state);

// The properties byte of the header.
uint8_t LzEnc_PropertiesByte(const LZ_ENC_STATE *state);

// Test seam: codes the input taken so far, then a match of the given distance and length without
// looking at any bytes, for streams that refer to bytes that do not exist.
void LzEnc_TestEmitMatch(LZ_ENC_STATE *state, uint32_t distance, uint32_t len);
