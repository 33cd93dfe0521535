// Incremental decoder of LZMA-alone streams (header included). All state lives in LZ_DEC_STATE; the
// window and the literal coders are sized from the header, so a state costs what its stream needs.
#pragma once

#include "io/compress/LzmaModel.h"
#include "io/compress/LzmaStream.h"

#include <cstdint>
#include <vector>

enum LZ_DEC_PHASE : uint32_t
{
    LZ_DEC_HEADER,  // waiting for the 13-byte header and the first five range-coder bytes
    LZ_DEC_SYMBOLS, // decoding symbols
    LZ_DEC_COPYING, // copying a match that did not fit the output
    LZ_DEC_DONE,    // the uncompressed size, or the end marker of a stream of unknown size, is reached
    LZ_DEC_FAILED,  // final; every call returns the error again
};

// Dictionary sizes: a header below the minimum gets a window of the minimum (as the reference decoder
// does); 0 is corrupt; above the maximum is refused as a parameter out of range.
constexpr uint32_t LZ_DEC_DICT_MIN = 4096;
constexpr uint32_t LZ_DEC_DICT_MAX = 1u << 20;
// Bytes one symbol may need at most; below this many staged bytes a call waits for more input.
constexpr uint32_t LZ_DEC_SYMBOL_INPUT_MAX = 20;
constexpr uint32_t LZ_DEC_STAGE_BYTES = 128;

struct LZ_DEC_STATE
{
    LZ_DEC_PHASE Phase;
    int Error; // the code of LZ_DEC_FAILED
    uint32_t State;
    uint32_t Rep[4];
    uint32_t CopyLeft; // bytes of the current match not yet produced
    uint32_t Lc, Lp, Pb, PbMask, LpMask;
    uint64_t UncompressedSize; // LZ_SIZE_UNKNOWN: ends at the end marker
    uint64_t Remaining;        // bytes still to produce when the size is known
    uint64_t Produced;         // bytes decoded so far
    uint32_t DictSize;         // as the header says
    uint32_t WindowSize;       // at least LZ_DEC_DICT_MIN
    uint32_t WindowPos;
    uint32_t Range, Code;
    bool ReadPastInput; // a range-coder byte was wanted after the last input byte
    uint32_t StagePos, StageLen;
    uint8_t Stage[LZ_DEC_STAGE_BYTES];
    LzmaModel::PROBS Probs;
    std::vector<uint16_t> Literal;
    std::vector<uint8_t> Window;
};

// Puts the decoder into its header phase.
void LzDec_Init(LZ_DEC_STATE *state);

// Decodes from stream->NextIn into stream->NextOut. finish: no input follows what is given.
// Returns LZ_DONE once the stream has ended, LZ_OK when it needs more input or output room, or
// LZ_ERR_USAGE, LZ_ERR_BITSTREAM, LZ_ERR_PARAMETER; a failed decoder keeps returning its error.
int LzDec_Decode(LZ_DEC_STATE *state, LZ_STREAM *stream, bool finish);

// Compressed bytes taken from the caller but not decoded (staged after the stream end).
uint32_t LzDec_UnusedInput(const LZ_DEC_STATE *state);
