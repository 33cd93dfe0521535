/*
 * Decodes an LZMA-alone stream step by step, with input and output split between calls at any
 * point. Input is first copied into a stage inside the state, and a symbol is started only when
 * the stage holds the longest possible one or the caller says no more is coming, so no symbol is
 * split between calls. Phase goes from header to symbols, changes to copying and back for matches,
 * and ends in done or failed, which last until LzDec_Init. Each decoded byte goes both to the
 * caller and to a circular window, from which matches copy.
 */
#include "io/compress/LzmaDecoder.h"

#include "io/compress/LzmaStatus.h"

#include <algorithm>
#include <cstring>

using namespace LzmaModel;

namespace {

constexpr uint32_t RANGE_INIT_BYTES = 5;

// The range decoder over the staged bytes, in locals for the duration of one call.
struct RANGE_DECODER
{
    uint32_t Range;
    uint32_t Code;
    const uint8_t *In;
    uint32_t Pos;
    uint32_t End;
    // Once set it stays set for the symbol, so the decoding helpers need no error paths and one
    // check after the symbol is enough.
    bool PastInput;

    uint8_t nextByte()
    {
        if (Pos < End)
            return In[Pos++];
        PastInput = true; // counts as 0; the caller fails the stream
        return 0;
    }
    // Runs before each bit, not after it, so Range may be left below RANGE_TOP between symbols;
    // the end-of-size handling in LzDec_Decode deals with that.
    void normalize()
    {
        if (Range < RANGE_TOP) {
            Range <<= 8;
            Code = (Code << 8) | nextByte();
        }
    }
    // Splits Range in proportion to *prob, the estimated chance of a 0, and moves the estimate
    // towards the outcome. With LZMA's usual 11 probability bits and shift of 5, 1024 becomes 1056
    // after a 0 and 992 after a 1.
    uint32_t bit(uint16_t *prob)
    {
        normalize();
        const uint32_t bound = (Range >> PROB_BITS) * *prob;
        if (Code < bound) {
            Range = bound;
            *prob = (uint16_t)(*prob + ((PROB_ONE - *prob) >> MOVE_BITS));
            return 0;
        }
        Range -= bound;
        Code -= bound;
        *prob = (uint16_t)(*prob - (*prob >> MOVE_BITS));
        return 1;
    }
    // m is both the node index and the bits so far behind a leading 1, which is subtracted at the
    // end. For 3 bits 1, 0, 1 it goes 1, 3, 6, 13, and 13 - 8 gives 5.
    uint32_t tree(uint16_t *probs, int bits)
    {
        uint32_t m = 1;
        for (int i = 0; i < bits; ++i)
            m = (m << 1) | bit(probs + m);
        return m - (1u << bits);
    }
    // The first bit decoded is the lowest of the result: 1, 1, 0 gives 3, where tree would give 6.
    // The nodes are still walked in order of arrival.
    uint32_t reverseTree(uint16_t *probs, int bits)
    {
        uint32_t m = 1, symbol = 0;
        for (int i = 0; i < bits; ++i) {
            const uint32_t b = bit(probs + m);
            m = (m << 1) | b;
            symbol |= b << i;
        }
        return symbol;
    }
    // Bits without a model: Range is halved each time, so 0 and 1 are equally likely and no
    // probability adapts.
    uint32_t direct(int bits)
    {
        uint32_t result = 0;
        for (int i = 0; i < bits; ++i) {
            normalize();
            Range >>= 1;
            uint32_t b = 0;
            if (Code >= Range) {
                Code -= Range;
                b = 1;
            }
            result = (result << 1) | b;
        }
        return result;
    }
    // Two choice bits select one of three adjoining ranges. With LZMA's usual constants these are
    // lengths 2 to 9, 10 to 17 and 18 to 273; the last range shares one tree among all position
    // states.
    uint32_t length(LEN_PROBS *probs, uint32_t posState)
    {
        if (!bit(&probs->Choice))
            return MATCH_LEN_MIN + tree(probs->Low[posState], LEN_LOW_BITS);
        if (!bit(&probs->Choice2))
            return MATCH_LEN_MIN + LEN_LOW_SYMBOLS + tree(probs->Mid[posState], LEN_MID_BITS);
        return MATCH_LEN_MIN + LEN_LOW_SYMBOLS + LEN_MID_SYMBOLS + tree(probs->High, LEN_HIGH_BITS);
    }
};

// The code is stored because later calls return it again without decoding anything.
int fail(LZ_DEC_STATE *s, int code)
{
    s->Phase = LZ_DEC_FAILED;
    s->Error = code;
    return code;
}

// Moves the unread staged bytes to the front and tops the stage up from the caller's input.
void topUp(LZ_DEC_STATE *s, LZ_STREAM *stream)
{
    // Shifts the staged bytes, so it must not run while a RANGE_DECODER holds offsets into them.
    if (s->StagePos > 0) {
        std::memmove(s->Stage, s->Stage + s->StagePos, s->StageLen - s->StagePos);
        s->StageLen -= s->StagePos;
        s->StagePos = 0;
    }
    const uint32_t n = std::min(LZ_DEC_STAGE_BYTES - s->StageLen, stream->AvailIn);
    if (n > 0) {
        std::memcpy(s->Stage + s->StageLen, stream->NextIn, n);
        s->StageLen += n;
        stream->NextIn += n;
        stream->AvailIn -= n;
    }
}

// Lowest byte first. The top byte is cast before the shift because as a promoted int it could run
// into the sign bit.
uint32_t readU32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

int decodeHeader(LZ_DEC_STATE *s, bool finish)
{
    constexpr uint32_t needed = LZ_HEADER_BYTES + RANGE_INIT_BYTES;
    // Nothing is consumed until the header and the range coder's first bytes are all staged, so a
    // short input can simply be retried. LZ_OK with Phase unchanged means "more input needed".
    if (s->StageLen - s->StagePos < needed)
        return finish ? fail(s, LZ_ERR_BITSTREAM) : LZ_OK;
    const uint8_t *h = s->Stage + s->StagePos;
    uint32_t props = h[0];
    if (props >= PROPS_LIMIT)
        return fail(s, LZ_ERR_PARAMETER);
    // The byte packs (Pb * 5 + Lp) * 9 + Lc. 93 gives Lc 3, then 93 / 9 = 10 gives Lp 0 and Pb 2.
    // The limit check above keeps Pb, and so the table indexes, in range.
    s->Lc = props % 9;
    props /= 9;
    s->Lp = props % 5;
    s->Pb = props / 5;
    s->DictSize = readU32(h + 1);
    s->UncompressedSize = readU32(h + 5) | ((uint64_t)readU32(h + 9) << 32);
    // Checked before the window is allocated, so the header cannot demand unlimited memory.
    if (s->DictSize > LZ_DEC_DICT_MAX)
        return fail(s, LZ_ERR_PARAMETER);
    if (s->DictSize == 0)
        return fail(s, LZ_ERR_BITSTREAM);
    const uint8_t *rc = h + LZ_HEADER_BYTES;
    // Highest byte first, unlike the header fields.
    s->Code = (uint32_t)rc[1] << 24 | rc[2] << 16 | rc[3] << 8 | rc[4];
    s->Range = 0xFFFFFFFFu;
    // The range coder starts with a zero byte, and Code must stay below Range for decoding to make
    // sense.
    if (rc[0] != 0 || s->Code == s->Range)
        return fail(s, LZ_ERR_BITSTREAM);
    s->StagePos += needed;
    s->PbMask = (1u << s->Pb) - 1;
    s->LpMask = (1u << s->Lp) - 1;
    s->Remaining = s->UncompressedSize;
    s->WindowSize = std::max(s->DictSize, LZ_DEC_DICT_MIN);
    s->Window.assign(s->WindowSize, 0);
    s->Literal.assign((size_t)LITERAL_CODER_SIZE << (s->Lc + s->Lp), PROB_INIT);
    // Treats PROBS as one flat array, so the struct may hold nothing but uint16_t probabilities.
    InitProbs(reinterpret_cast<uint16_t *>(&s->Probs), sizeof(s->Probs) / sizeof(uint16_t));
    s->Phase = LZ_DEC_SYMBOLS;
    return LZ_OK;
}

} // namespace

// Must run before the first decode and again to reuse a state. Probabilities and window are set up
// by decodeHeader, as their sizes depend on the header.
void LzDec_Init(LZ_DEC_STATE *s)
{
    s->Phase = LZ_DEC_HEADER;
    s->Error = LZ_OK;
    s->State = 0;
    std::fill(std::begin(s->Rep), std::end(s->Rep), 0u);
    s->CopyLeft = 0;
    s->Lc = s->Lp = s->Pb = s->PbMask = s->LpMask = 0;
    s->UncompressedSize = s->Remaining = s->Produced = 0;
    s->DictSize = s->WindowSize = s->WindowPos = 0;
    s->Range = s->Code = 0;
    s->ReadPastInput = false;
    s->StagePos = s->StageLen = 0;
    s->Literal.clear();
    s->Window.clear();
}

// Counts bytes already taken from the caller's stream but not decoded; after LZ_DONE these lie
// behind the end of the stream.
uint32_t LzDec_UnusedInput(const LZ_DEC_STATE *s)
{
    return s->StageLen - s->StagePos;
}

int LzDec_Decode(LZ_DEC_STATE *s, LZ_STREAM *stream, bool finish)
{
    if (s->Phase == LZ_DEC_FAILED)
        return s->Error;
    if (s->Phase == LZ_DEC_DONE)
        return LZ_DONE;
    // Misuse leaves Phase alone, so the stream can go on with a correct call.
    if (stream->AvailOut == 0 || !stream->NextOut || (stream->AvailIn > 0 && !stream->NextIn) ||
        (stream->AvailIn == 0 && !finish))
        return LZ_ERR_USAGE;

    if (s->Phase == LZ_DEC_HEADER) {
        topUp(s, stream);
        const int rc = decodeHeader(s, finish);
        if (s->Phase != LZ_DEC_SYMBOLS)
            return rc;
    }
    const bool sizeKnown = s->UncompressedSize != LZ_SIZE_UNKNOWN;
    uint8_t *out = stream->NextOut;
    uint8_t *const outEnd = out + stream->AvailOut;
    uint8_t *const window = s->Window.data();
    const uint32_t windowSize = s->WindowSize;
    // From here on the working state lives in locals that are saved after the loop. Leave the loop
    // with break, not return, or the window position and distances are lost.
    uint32_t pos = s->WindowPos;
    uint32_t state = s->State;
    uint32_t rep0 = s->Rep[0], rep1 = s->Rep[1], rep2 = s->Rep[2], rep3 = s->Rep[3];
    int result = LZ_OK;

    auto put = [&](uint8_t b) {
        window[pos] = b;
        if (++pos == windowSize)
            pos = 0;
        *out++ = b;
    };
    // Distances count back from pos and wrap once, so they must be below windowSize. With pos 2,
    // size 4096 and distance 5 the index is 2 + 4096 - 5 - 1 = 4092.
    auto byteAt = [&](uint32_t distance) { // distance 0 is the last byte produced
        return window[pos > distance ? pos - distance - 1 : pos + windowSize - distance - 1];
    };
    // s->Produced is brought up to date only on exit, so this call's bytes are added.
    auto produced = [&] { return s->Produced + (uint64_t)(out - stream->NextOut); };
    // The known size is reached and what follows is no end marker: the stream stops there, and the
    // symbol's bytes stay unread (the caller decides whether bytes after the stream are allowed).
    auto stopAtSize = [&] {
        s->Phase = LZ_DEC_DONE;
        return int(LZ_DONE);
    };

    for (;;) {
        if (s->Phase == LZ_DEC_COPYING) {
            // A match longer than the room left is cut here; CopyLeft and the saved Rep[0] let the
            // next call carry on.
            const uint32_t n = (uint32_t)std::min<uint64_t>(s->CopyLeft, (uint64_t)(outEnd - out));
            // Goes byte by byte because source and target may overlap: distance 0 with length 5
            // repeats the last byte five times.
            for (uint32_t i = 0; i < n; ++i)
                put(byteAt(rep0));
            s->CopyLeft -= n;
            if (s->CopyLeft > 0)
                break;
            s->Phase = LZ_DEC_SYMBOLS;
        }
        const bool sizeReached = sizeKnown && produced() == s->UncompressedSize;
        if (sizeReached) {
            // The encoder normalised once more after the last bit; take that byte too, so that a
            // complete stream leaves no input behind.
            if (s->Range < RANGE_TOP) {
                topUp(s, stream);
                if (s->StagePos < s->StageLen) {
                    s->Range <<= 8;
                    s->Code = (s->Code << 8) | s->Stage[s->StagePos++];
                } else if (!finish) {
                    break; // the byte is still to come
                }
            }
            // A range coder flushed right after the last symbol ends at 0. Otherwise the stream
            // goes on: an encoder that writes the end marker anyway (xz and Python do) left it
            // there, and it is taken as the stream's end.
            if (s->Code == 0) {
                s->Phase = LZ_DEC_DONE;
                result = LZ_DONE;
                break;
            }
        }
        // At the known size the loop goes on even with full output, since looking for an end
        // marker writes nothing.
        if (out == outEnd && !sizeReached)
            break;
        // With finish set, the last symbols are tried on whatever is staged, and PastInput catches
        // a stream cut short.
        if (s->StageLen - s->StagePos < LZ_DEC_SYMBOL_INPUT_MAX) {
            topUp(s, stream);
            if (!finish && s->StageLen < LZ_DEC_SYMBOL_INPUT_MAX)
                break;
        }

        // Works on copies of the coder state. Breaking out before symbolDone leaves the symbol's
        // bytes unread, which stopAtSize relies on.
        RANGE_DECODER rc{s->Range, s->Code, s->Stage, s->StagePos, s->StageLen, false};
        PROBS &p = s->Probs;
        const uint64_t done = produced();
        const uint32_t posState = (uint32_t)done & s->PbMask;
        uint32_t len = 0;
        bool endMarker = false;
        if (!rc.bit(&p.IsMatch[state][posState])) {
            if (sizeReached) {
                result = stopAtSize();
                break;
            }
            const uint32_t prevByte = done > 0 ? byteAt(0) : 0;
            uint16_t *probs = s->Literal.data() + LiteralCoderOffset(done, prevByte, s->Lc, s->LpMask);
            uint32_t symbol = 1;
            if (state < LITERAL_STATES) {
                do
                    symbol = (symbol << 1) | rc.bit(probs + symbol);
                while (symbol < 0x100);
            } else {
                // Right after a match, the byte at rep0 steers the choice of probabilities. offs
                // stays 0x100 while decoded bits agree with that byte and drops to 0 at the first
                // difference; from then on the plain literal tree is used.
                uint32_t matchByte = byteAt(rep0);
                uint32_t offs = 0x100;
                do {
                    matchByte <<= 1;
                    const uint32_t matchBit = matchByte & offs;
                    const uint32_t b = rc.bit(probs + offs + matchBit + symbol);
                    symbol = (symbol << 1) | b;
                    offs &= b ? matchBit : ~matchBit;
                } while (symbol < 0x100);
            }
            put((uint8_t)symbol);
            state = StateAfterLiteral(state);
        } else if (rc.bit(&p.IsRep[state])) {
            if (sizeReached) {
                result = stopAtSize();
                break;
            }
            // Before the first byte there is nothing to repeat. Later the stored distances are
            // usable, as each was either checked below or is the initial 0.
            if (done == 0) {
                result = fail(s, LZ_ERR_BITSTREAM);
                break;
            }
            if (!rc.bit(&p.IsRepG0[state])) {
                if (!rc.bit(&p.IsRep0Long[state][posState])) {
                    state = StateAfterShortRep(state);
                    // A one-byte repeat is written at once. There is room for it, because full
                    // output and a reached size were both ruled out above.
                    put(byteAt(rep0));
                    len = 0;
                    goto symbolDone;
                }
            } else {
                // Moves the chosen distance to the front and keeps the order of the others: from
                // (a, b, c, d), picking c gives (c, a, b, d).
                uint32_t dist;
                if (!rc.bit(&p.IsRepG1[state])) {
                    dist = rep1;
                } else {
                    if (!rc.bit(&p.IsRepG2[state])) {
                        dist = rep2;
                    } else {
                        dist = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = dist;
            }
            len = rc.length(&p.RepLen, posState);
            state = StateAfterRep(state);
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            len = rc.length(&p.MatchLen, posState);
            state = StateAfterMatch(state);
            const uint32_t slot = rc.tree(p.DistSlot[LenState(len)], DIST_SLOT_BITS);
            if (slot < START_POS_MODEL) {
                rep0 = slot;
            } else {
                // The slot gives the top two bits and the number of bits below them. Slot 10 has 4
                // lower bits and base 2 << 4 = 32, so it covers 32 to 47.
                const int footerBits = (int)(slot >> 1) - 1;
                rep0 = (2 | (slot & 1)) << footerBits;
                if (slot < END_POS_MODEL) {
                    // Subtracting the slot packs trees of different sizes into one array, and the
                    // 1 goes because tree nodes are numbered from 1.
                    rep0 += rc.reverseTree(p.DistSpecial + rep0 - slot - 1, footerBits);
                } else {
                    // Far distances take their upper bits unmodelled; only the lowest ALIGN_BITS,
                    // where alignment patterns show, use adaptive probabilities.
                    rep0 += rc.direct(footerBits - ALIGN_BITS) << ALIGN_BITS;
                    rep0 += rc.reverseTree(p.Align, ALIGN_BITS);
                }
            }
            endMarker = rep0 == END_MARKER_DISTANCE;
            if (sizeReached && !endMarker) {
                result = stopAtSize();
                break;
            }
        }
        if (endMarker) {
            // Streams of unknown size end with the marker; a known size must be reached first.
            rc.normalize();
            s->StagePos = rc.Pos;
            if ((sizeKnown && !sizeReached) || rc.PastInput) {
                result = fail(s, LZ_ERR_BITSTREAM);
            } else {
                s->Phase = LZ_DEC_DONE;
                result = LZ_DONE;
            }
            break;
        }
        // A distance must stay within the bytes produced and the dictionary.
        if (len > 0 &&
            (rep0 >= done || rep0 >= windowSize || (sizeKnown && len > s->UncompressedSize - done))) {
            // A match may not cross the known size either: with 100 bytes expected and 98 done,
            // length 3 fails.
            result = fail(s, LZ_ERR_BITSTREAM);
            break;
        }
        // Only records the match; the copying happens at the top of the loop, where full output is
        // handled.
        s->CopyLeft = len;
        if (len > 0)
            s->Phase = LZ_DEC_COPYING;
    symbolDone:
        s->Range = rc.Range;
        s->Code = rc.Code;
        s->StagePos = rc.Pos;
        // Happens only with finish set, since otherwise the stage held enough for any symbol.
        if (rc.PastInput) {
            result = fail(s, LZ_ERR_BITSTREAM);
            break;
        }
    }

    s->WindowPos = pos;
    s->State = state;
    s->Rep[0] = rep0;
    s->Rep[1] = rep1;
    s->Rep[2] = rep2;
    s->Rep[3] = rep3;
    const uint32_t n = (uint32_t)(out - stream->NextOut);
    s->Produced += n;
    s->Remaining = sizeKnown ? s->UncompressedSize - s->Produced : LZ_SIZE_UNKNOWN;
    stream->NextOut = out;
    stream->AvailOut -= n;
    return result;
}
