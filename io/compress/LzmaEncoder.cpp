/*
 * Turns input bytes into an LZMA range-coder stream. LzEnc_Setup must succeed first; LzEnc_Encode
 * then copies input into Buffer, has encodeNextSymbol choose a literal or a match at Current, and
 * hands out the bytes that shiftLow leaves in Pending. Probabilities, State, Rep0 and Position
 * change with each coded symbol, and a decoder has to repeat those changes in the same order.
 * Matches are found through Heads, which holds absolute positions, so entries stay valid when
 * slideBuffer moves the bytes.
 */
#include "io/compress/LzmaEncoder.h"

#include "io/compress/LzmaStatus.h"

#include <algorithm>
#include <cstring>

using namespace LzmaModel;

namespace {

constexpr uint32_t HASH_BITS = 16;
constexpr uint32_t FAR_SHORT_MATCH_DISTANCE = 512; // 3-byte matches this far back cost more than literals
constexpr uint32_t SHORT_MATCH = 3;
constexpr uint32_t INPUT_CHUNK = 64 * 1024; // input taken into the buffer at once
// Checked before a symbol, not within one, so Pending can end slightly above this.
constexpr size_t PENDING_LIMIT = 16 * 1024; // symbols stop while this much output waits
constexpr int RANGE_FLUSH_SHIFTS = 5;

uint32_t hash3(const uint8_t *p)
{
    const uint32_t v = p[0] | (p[1] << 8) | ((uint32_t)p[2] << 16);
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// Moves the top byte of the 32-bit part of Low out. Cache and the CacheSize - 1 bytes of 0xFF
// after it are held back because a later carry could still change them. With Cache 0x12, CacheSize
// 3 and Low 0x134000000, the carry makes the output 13 00 00, and 0x34 becomes the new Cache.
void shiftLow(LZ_ENC_STATE *s)
{
    if ((uint32_t)s->Low < 0xFF000000u || (s->Low >> 32) != 0) {
        uint8_t carry = (uint8_t)(s->Low >> 32);
        uint8_t temp = s->Cache;
        do {
            s->Pending.push_back((uint8_t)(temp + carry));
            temp = 0xFF;
        } while (--s->CacheSize != 0);
        s->Cache = (uint8_t)(s->Low >> 24);
    }
    ++s->CacheSize;
    s->Low = (s->Low & 0x00FFFFFFu) << 8;
}

inline void encodeBit(LZ_ENC_STATE *s, uint16_t *prob, uint32_t bit)
{
    // *prob is the chance of a 0 bit in 2048ths. From 1024 a 0 raises it to 1056 and a 1 lowers it
    // to 992; the shift stops it between 31 and 2017, so neither part of Range becomes empty.
    const uint32_t bound = (s->Range >> PROB_BITS) * *prob;
    if (bit == 0) {
        s->Range = bound;
        *prob = (uint16_t)(*prob + ((PROB_ONE - *prob) >> MOVE_BITS));
    } else {
        s->Low += bound;
        s->Range -= bound;
        *prob = (uint16_t)(*prob - (*prob >> MOVE_BITS));
    }
    while (s->Range < RANGE_TOP) {
        s->Range <<= 8;
        shiftLow(s);
    }
}

// Codes the highest bit first; m is a leading 1 followed by the bits coded so far and picks the
// probability. Symbol 5 in 3 bits uses probs[1], probs[3] and probs[6]; probs[0] stays unused.
void encodeTree(LZ_ENC_STATE *s, uint16_t *probs, int bits, uint32_t symbol)
{
    uint32_t m = 1;
    for (int i = bits - 1; i >= 0; --i) {
        const uint32_t b = (symbol >> i) & 1;
        encodeBit(s, probs + m, b);
        m = (m << 1) | b;
    }
}

void encodeReverseTree(LZ_ENC_STATE *s, uint16_t *probs, int bits, uint32_t symbol)
{
    uint32_t m = 1;
    for (int i = 0; i < bits; ++i) {
        const uint32_t b = symbol & 1;
        symbol >>= 1;
        encodeBit(s, probs + m, b);
        m = (m << 1) | b;
    }
}

// Each bit halves Range without a probability, so these bits cost one full bit each and adapt
// nothing.
void encodeDirect(LZ_ENC_STATE *s, uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        s->Range >>= 1;
        if ((value >> i) & 1)
            s->Low += s->Range;
        while (s->Range < RANGE_TOP) {
            s->Range <<= 8;
            shiftLow(s);
        }
    }
}

// Lengths 2 to 9 go to Low, 10 to 17 to Mid and 18 to 273 to High. Length 20 becomes 18, then 10,
// then symbol 2 of High.
void encodeLength(LZ_ENC_STATE *s, LEN_PROBS *probs, uint32_t len, uint32_t posState)
{
    len -= MATCH_LEN_MIN;
    if (len < LEN_LOW_SYMBOLS) {
        encodeBit(s, &probs->Choice, 0);
        encodeTree(s, probs->Low[posState], LEN_LOW_BITS, len);
        return;
    }
    encodeBit(s, &probs->Choice, 1);
    len -= LEN_LOW_SYMBOLS;
    if (len < LEN_MID_SYMBOLS) {
        encodeBit(s, &probs->Choice2, 0);
        encodeTree(s, probs->Mid[posState], LEN_MID_BITS, len);
        return;
    }
    encodeBit(s, &probs->Choice2, 1);
    encodeTree(s, probs->High, LEN_HIGH_BITS, len - LEN_MID_SYMBOLS);
}

// The slot holds the position of the top bit and the bit below it. For dist 100 (binary 1100100)
// top is 6 and the next bit is 1, giving slot 13. Values below 4 return early, which also keeps 0
// away from __builtin_clz.
uint32_t distanceSlot(uint32_t dist)
{
    if (dist < START_POS_MODEL)
        return dist;
    const int top = 31 - __builtin_clz(dist);
    return (uint32_t)(top << 1) | ((dist >> (top - 1)) & 1);
}

void encodeLiteral(LZ_ENC_STATE *s, const uint8_t *at)
{
    const uint32_t posState = (uint32_t)s->Position & s->PbMask;
    encodeBit(s, &s->Probs.IsMatch[s->State][posState], 0);
    const uint32_t prevByte = s->Position > 0 ? at[-1] : 0;
    uint16_t *probs = s->Literal.data() + LiteralCoderOffset(s->Position, prevByte, s->Params.Lc, s->LpMask);
    uint32_t symbol = *at | 0x100;
    if (s->State < LITERAL_STATES) {
        encodeTree(s, probs, 8, *at);
    } else {
        // After a match, the byte at the last distance serves as context. While its bits agree
        // with the coded ones, offs stays 0x100 and selects the second or third group of 0x100
        // probabilities; the first difference clears offs, and the rest uses the plain tree.
        uint32_t matchByte = at[-(int64_t)s->Rep0 - 1];
        uint32_t offs = 0x100;
        do {
            matchByte <<= 1;
            encodeBit(s, probs + (offs + (matchByte & offs) + (symbol >> 8)), (symbol >> 7) & 1);
            symbol <<= 1;
            offs &= ~(matchByte ^ symbol);
        } while (symbol < 0x10000);
    }
    s->State = StateAfterLiteral(s->State);
    ++s->Position;
    ++s->Literals;
}

void encodeMatch(LZ_ENC_STATE *s, uint32_t distance, uint32_t len)
{
    const uint32_t posState = (uint32_t)s->Position & s->PbMask;
    encodeBit(s, &s->Probs.IsMatch[s->State][posState], 1);
    encodeBit(s, &s->Probs.IsRep[s->State], 0);
    encodeLength(s, &s->Probs.MatchLen, len, posState);
    const uint32_t dist = distance - 1;
    const uint32_t slot = distanceSlot(dist);
    encodeTree(s, s->Probs.DistSlot[LenState(len)], DIST_SLOT_BITS, slot);
    if (slot >= START_POS_MODEL) {
        const int footerBits = (int)(slot >> 1) - 1;
        // base is the smallest distance of the slot, and reduced is what the footer bits must add.
        // Slot 13 has 5 footer bits and base 96, so dist 100 leaves 4.
        const uint32_t base = (2 | (slot & 1)) << footerBits;
        const uint32_t reduced = dist - base;
        if (slot < END_POS_MODEL) {
            encodeReverseTree(s, s->Probs.DistSpecial + base - slot - 1, footerBits, reduced);
        } else {
            encodeDirect(s, reduced >> ALIGN_BITS, footerBits - ALIGN_BITS);
            encodeReverseTree(s, s->Probs.Align, ALIGN_BITS, reduced & ((1u << ALIGN_BITS) - 1));
        }
    }
    s->Rep0 = dist;
    s->State = StateAfterMatch(s->State);
    s->Position += len;
    ++s->Matches;
    s->LargestDistance = std::max(s->LargestDistance, distance);
    s->LargestLength = std::max(s->LargestLength, len);
}

// Stores position + 1 so that 0 can mean an empty entry. An index with fewer than three bytes
// before End is skipped, as hash3 would read beyond the input.
void insertPosition(LZ_ENC_STATE *s, uint32_t index)
{
    if (s->End - index >= SHORT_MATCH)
        s->Heads[hash3(s->Buffer.data() + index)] = s->BufferBase + index + 1;
}

// Codes the symbol at Current (greedy: the one hash candidate, else a literal) and moves past it.
void encodeNextSymbol(LZ_ENC_STATE *s)
{
    const uint8_t *buf = s->Buffer.data();
    const uint32_t cur = s->Current;
    const uint32_t lookahead = s->End - cur;
    uint32_t bestLen = 0, bestDist = 0;
    if (lookahead >= SHORT_MATCH) {
        // Looked up before this position is inserted; otherwise the candidate would be the
        // position itself, at distance 0.
        const uint64_t head = s->Heads[hash3(buf + cur)];
        const uint64_t pos = s->BufferBase + cur;
        if (head != 0 && pos - (head - 1) < s->MaxDistance) {
            const uint32_t distance = (uint32_t)(pos - (head - 1));
            const uint8_t *a = buf + cur, *b = a - distance;
            const uint32_t limit = std::min(lookahead, s->Params.LongestMatch);
            uint32_t len = 0;
            // Hash collisions are harmless because the bytes themselves are compared. The source
            // may run into the lookahead: at distance 1, a run of equal bytes matches itself.
            while (len < limit && a[len] == b[len])
                ++len;
            bestLen = len;
            bestDist = distance;
        }
    }
    uint32_t steps = 1;
    if (bestLen < s->Params.ShortestMatch ||
        (bestLen == SHORT_MATCH && bestDist >= FAR_SHORT_MATCH_DISTANCE)) {
        encodeLiteral(s, buf + cur);
    } else {
        encodeMatch(s, bestDist, bestLen);
        steps = bestLen;
    }
    // Positions inside a match are entered too, so later matches can start there.
    for (uint32_t i = 0; i < steps; ++i)
        insertPosition(s, cur + i);
    s->Current = cur + steps;
}

// Keeps the history a match can reach and makes room for more input.
void slideBuffer(LZ_ENC_STATE *s)
{
    const uint32_t keep = s->Current > s->Params.DictSize ? s->Current - s->Params.DictSize : 0;
    if (keep == 0)
        return;
    std::memmove(s->Buffer.data(), s->Buffer.data() + keep, s->End - keep);
    // BufferBase grows by what Current loses, so their sum, the absolute position compared with
    // Heads, is unchanged.
    s->BufferBase += keep;
    s->Current -= keep;
    s->End -= keep;
}

} // namespace

int LzEnc_Setup(LZ_ENC_STATE *s, const LZ_ENC_PARAMS *p)
{
    // DictSize above LongestMatch keeps MaxDistance at 1 or more. A refused parameter set returns
    // before the state is touched.
    if (p->Lc > LC_MAX || p->Lp > LP_MAX || p->Pb > PB_MAX || p->ShortestMatch < MATCH_LEN_MIN ||
        p->ShortestMatch > MATCH_LEN_MAX || p->LongestMatch < p->ShortestMatch ||
        p->LongestMatch > MATCH_LEN_MAX || p->DictSize <= p->LongestMatch || p->DictSize > (1u << 20))
        return LZ_ERR_PARAMETER;
    s->Params = *p;
    s->State = 0;
    s->Rep0 = 0;
    s->PbMask = (1u << p->Pb) - 1;
    s->LpMask = (1u << p->Lp) - 1;
    s->MaxDistance = p->DictSize - p->LongestMatch;
    s->Position = 0;
    s->SizeBias = 0;
    s->Range = 0xFFFFFFFFu;
    s->Low = 0;
    s->Cache = 0;
    // Counts the initial Cache byte of 0, which becomes the first byte of the stream.
    s->CacheSize = 1;
    s->Flushed = false;
    s->Pending.clear();
    s->Pending.reserve(PENDING_LIMIT + 1024);
    s->PendingPos = 0;
    s->Buffer.assign(p->DictSize + INPUT_CHUNK + MATCH_LEN_MAX, 0);
    s->BufferBase = 0;
    s->Current = s->End = 0;
    s->Heads.assign(1u << HASH_BITS, 0);
    s->Literals = s->Matches = 0;
    s->LargestDistance = s->LargestLength = 0;
    // Treats PROBS as one flat array, so its members must all remain uint16_t.
    InitProbs(reinterpret_cast<uint16_t *>(&s->Probs), sizeof(s->Probs) / sizeof(uint16_t));
    s->Literal.assign((size_t)LITERAL_CODER_SIZE << (p->Lc + p->Lp), PROB_INIT);
    return LZ_OK;
}

uint64_t LzEnc_BytesEncoded(const LZ_ENC_STATE *s)
{
    return s->Position + s->SizeBias;
}

uint8_t LzEnc_PropertiesByte(const LZ_ENC_STATE *s)
{
    // Lc 3, Lp 0 and Pb 2 give (2 * 5 + 0) * 9 + 3 = 93; the largest accepted values give 224.
    return (uint8_t)((s->Params.Pb * 5 + s->Params.Lp) * 9 + s->Params.Lc);
}

// Repeats handing out, taking input and coding until room or input runs out. LZ_OK may leave input
// untaken, so the caller continues from the advanced stream, and with finish repeats the call
// until LZ_DONE.
int LzEnc_Encode(LZ_ENC_STATE *s, LZ_STREAM *stream, bool finish)
{
    if (stream->AvailOut == 0 || !stream->NextOut || (stream->AvailIn > 0 && !stream->NextIn))
        return LZ_ERR_USAGE;
    if (stream->AvailIn == 0 && !finish && s->PendingPos == s->Pending.size())
        return LZ_ERR_USAGE;
    for (;;) {
        // Hand out what waits, as far as the room goes.
        const size_t waiting = s->Pending.size() - s->PendingPos;
        const uint32_t n = (uint32_t)std::min<size_t>(waiting, stream->AvailOut);
        std::memcpy(stream->NextOut, s->Pending.data() + s->PendingPos, n);
        stream->NextOut += n;
        stream->AvailOut -= n;
        s->PendingPos += n;
        if (s->PendingPos < s->Pending.size())
            return LZ_OK;
        s->Pending.clear();
        s->PendingPos = 0;
        if (s->Flushed)
            return LZ_DONE;

        // Take input while there is room behind the lookahead.
        if (stream->AvailIn > 0) {
            if ((size_t)s->End + MATCH_LEN_MAX >= s->Buffer.size() - 1)
                slideBuffer(s);
            const uint32_t room = (uint32_t)(s->Buffer.size() - s->End);
            const uint32_t take = std::min(room, stream->AvailIn);
            std::memcpy(s->Buffer.data() + s->End, stream->NextIn, take);
            s->End += take;
            stream->NextIn += take;
            stream->AvailIn -= take;
        }
        // Evaluated after the copy, since Buffer may not have had room for all the input.
        const bool inputEnds = finish && stream->AvailIn == 0;
        // Without the end of input, a full longest match must be in view before a symbol is chosen.
        const uint32_t needed = inputEnds ? 1 : s->Params.LongestMatch + 1;
        bool progressed = false;
        while (s->End - s->Current >= needed && s->Pending.size() < PENDING_LIMIT) {
            encodeNextSymbol(s);
            progressed = true;
        }
        if (inputEnds && s->Current == s->End && s->Pending.size() < PENDING_LIMIT) {
            // Five shifts push out Cache and the four bytes of Low. Empty input therefore yields
            // five zero bytes. No end marker is coded, so the length has to come from
            // LzEnc_BytesEncoded.
            for (int i = 0; i < RANGE_FLUSH_SHIFTS; ++i)
                shiftLow(s);
            s->Flushed = true;
            continue;
        }
        if (!progressed && s->Pending.empty() && stream->AvailIn == 0)
            return LZ_OK;
        if (!progressed && s->Pending.empty() && s->End == s->Buffer.size())
            slideBuffer(s);
    }
}

void LzEnc_TestEmitMatch(LZ_ENC_STATE *s, uint32_t distance, uint32_t len)
{
    while (s->Current < s->End)
        encodeNextSymbol(s);
    // Position advances by len while Current and Buffer stay put. Distance 0 wraps to 0xFFFFFFFF,
    // the value of END_MARKER_DISTANCE.
    encodeMatch(s, distance, len);
}
