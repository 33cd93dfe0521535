// The probability model of the LZMA format, shared by the encoder and the decoder: the sizes of the
// coders, the state transitions and the adaptive bit probabilities.
#pragma once

#include <cstdint>

namespace LzmaModel {

constexpr int PROB_BITS = 11;
constexpr uint32_t PROB_ONE = 1u << PROB_BITS;
constexpr uint16_t PROB_INIT = PROB_ONE / 2;
constexpr int MOVE_BITS = 5;
constexpr uint32_t RANGE_TOP = 1u << 24;

constexpr int NUM_STATES = 12;
constexpr int LITERAL_STATES = 7; // states below this follow a literal
constexpr int POS_STATES_MAX = 16;
constexpr int LEN_LOW_BITS = 3;
constexpr int LEN_MID_BITS = 3;
constexpr int LEN_HIGH_BITS = 8;
constexpr uint32_t LEN_LOW_SYMBOLS = 1u << LEN_LOW_BITS;
constexpr uint32_t LEN_MID_SYMBOLS = 1u << LEN_MID_BITS;
constexpr uint32_t MATCH_LEN_MIN = 2;
constexpr uint32_t MATCH_LEN_MAX = 273;
constexpr int LEN_STATES = 4;
constexpr int DIST_SLOT_BITS = 6;
constexpr uint32_t START_POS_MODEL = 4;
constexpr uint32_t END_POS_MODEL = 14;
constexpr uint32_t FULL_DISTANCES = 1u << (END_POS_MODEL >> 1);
constexpr int ALIGN_BITS = 4;
constexpr uint32_t LITERAL_CODER_SIZE = 0x300;
constexpr uint32_t END_MARKER_DISTANCE = 0xFFFFFFFFu; // rep0 value of the end marker

// Largest parameters of the properties byte (lc + lp may reach 12 in the format).
constexpr uint32_t LC_MAX = 8;
constexpr uint32_t LP_MAX = 4;
constexpr uint32_t PB_MAX = 4;
constexpr uint32_t PROPS_LIMIT = (PB_MAX + 1) * (LP_MAX + 1) * 9; // 225: first invalid properties byte

struct LEN_PROBS
{
    uint16_t Choice;
    uint16_t Choice2;
    uint16_t Low[POS_STATES_MAX][LEN_LOW_SYMBOLS];
    uint16_t Mid[POS_STATES_MAX][LEN_MID_SYMBOLS];
    uint16_t High[1u << LEN_HIGH_BITS];
};

// Every probability of the format except the literal coders, whose count depends on lc + lp.
struct PROBS
{
    uint16_t IsMatch[NUM_STATES][POS_STATES_MAX];
    uint16_t IsRep[NUM_STATES];
    uint16_t IsRepG0[NUM_STATES];
    uint16_t IsRepG1[NUM_STATES];
    uint16_t IsRepG2[NUM_STATES];
    uint16_t IsRep0Long[NUM_STATES][POS_STATES_MAX];
    uint16_t DistSlot[LEN_STATES][1u << DIST_SLOT_BITS];
    uint16_t DistSpecial[FULL_DISTANCES - END_POS_MODEL];
    uint16_t Align[1u << ALIGN_BITS];
    LEN_PROBS MatchLen;
    LEN_PROBS RepLen;
};

inline void InitProbs(uint16_t *probs, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        probs[i] = PROB_INIT;
}

inline uint32_t StateAfterLiteral(uint32_t state)
{
    return state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
}
inline uint32_t StateAfterMatch(uint32_t state)
{
    return state < LITERAL_STATES ? 7 : 10;
}
inline uint32_t StateAfterRep(uint32_t state)
{
    return state < LITERAL_STATES ? 8 : 11;
}
inline uint32_t StateAfterShortRep(uint32_t state)
{
    return state < LITERAL_STATES ? 9 : 11;
}

inline uint32_t LenState(uint32_t len)
{
    uint32_t s = len - MATCH_LEN_MIN;
    return s < LEN_STATES - 1 ? s : LEN_STATES - 1;
}

// The first probability of the literal coder for a position and the byte before it.
inline uint32_t LiteralCoderOffset(uint64_t pos, uint32_t prevByte, uint32_t lc, uint32_t lpMask)
{
    return LITERAL_CODER_SIZE * ((((uint32_t)pos & lpMask) << lc) + (prevByte >> (8 - lc)));
}

} // namespace LzmaModel
