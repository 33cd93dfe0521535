// The codec on its own: refused and corrupt streams, streams fed in pieces, and the encoder's choice
// between literals and matches. Refusals of corrupt streams are confirmed with xz where it applies.
#include "LzmaTestSupport.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

using namespace LzmaTest;

namespace {

// Joins 200000 bytes of slowly changing records with 2000 copies of a 41-byte line, 282000 bytes
// in all, so that the codec meets both varied and highly repetitive input.
Bytes sampleData()
{
    Bytes data = traceRecords(200000);
    const Bytes text = toBytes("static int bump(int x) { return x + 1; }\n");
    for (int i = 0; i < 2000; ++i)
        data.insert(data.end(), text.begin(), text.end());
    return data;
}

// A container-shaped stream of data: header with props 0, dictionary 1024 and the given size.
Bytes packed(const Bytes &data, uint64_t size, uint32_t dict = 1024, uint8_t props = 0)
{
    // The input piece is larger than the data, so everything is handed over in the first call with
    // finish already set. The size, dict and props arguments reach only the header and never the
    // encoder, which lets a test declare values that do not fit the stream.
    return withHeader(encodeRawInPieces(data, data.size() + 1, 1u << 20), props, dict, size);
}

// A stream whose only symbol is a match of `distance` after `literals` literal bytes.
Bytes streamWithMatch(uint32_t literals, uint32_t distance)
{
    auto state = std::make_unique<LZ_ENC_STATE>();
    EXPECT_EQ(LzEnc_Setup(state.get(), &LZ_ENC_CONTAINER_PARAMS), LZ_OK);
    Bytes raw(1u << 16);
    const Bytes text(literals, 'q');
    // With zero literals there is no input, and LzEnc_Encode answers a call with neither input nor
    // finish with LZ_ERR_USAGE. The first call is therefore made only when there are literals.
    LZ_STREAM s{(uint32_t)text.size(), text.data(), (uint32_t)raw.size(), raw.data()};
    // Literals first (taken, not yet coded: fewer than a longest match), then the match, then the end.
    if (literals > 0)
        EXPECT_EQ(LzEnc_Encode(state.get(), &s, false), LZ_OK);
    // The distance is not checked against the bytes taken so far, which is what makes the corrupt
    // streams possible. The match is 4 bytes long, so the header below declares literals + 4.
    LzEnc_TestEmitMatch(state.get(), distance, 4);
    EXPECT_EQ(LzEnc_Encode(state.get(), &s, true), LZ_DONE);
    raw.resize(raw.size() - s.AvailOut);
    return withHeader(raw, 0, 4096, literals + 4);
}

TEST(LzmaCodec, RefusedAndCorruptStreams)
{
    const Bytes data = sampleData();
    const Bytes good = packed(data, data.size());
    Bytes cut(good.begin(), good.end() - 40);
    Bytes badProps = good;
    // The largest valid properties byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first one to
    // be refused.
    badProps[0] = 225;
    // The cut stream yields an amount of output that is not fixed here, so only its first 1000
    // bytes are required. The same 1000 bytes are the whole result when the header declares that
    // smaller size.
    const Bytes head(data.begin(), data.begin() + 1000);
    struct NEGATIVE_CASE
    {
        const char *Name;
        Bytes Stream;
        int Expected;
        Bytes Prefix; // what must come out before the result
    };
    const NEGATIVE_CASE table[] = {
        {"properties 225", badProps, LZ_ERR_PARAMETER, {}},
        {"dictionary 2 MiB", packed(data, data.size(), 2u << 20), LZ_ERR_PARAMETER, {}},
        {"dictionary 0", packed(data, data.size(), 0), LZ_ERR_BITSTREAM, {}},
        {"cut stream", cut, LZ_ERR_BITSTREAM, head},
        {"size beyond the data", packed(data, data.size() + 100), LZ_ERR_BITSTREAM, data},
        {"smaller size stops there", packed(data, head.size()), LZ_DONE, head},
        {"header only", Bytes(good.begin(), good.begin() + LZ_HEADER_BYTES), LZ_ERR_BITSTREAM, {}},
        {"match before the start", streamWithMatch(0, 1), LZ_ERR_BITSTREAM, {}},
        {"match beyond the bytes produced", streamWithMatch(3, 10), LZ_ERR_BITSTREAM, toBytes("qqq")},
    };
    for (const NEGATIVE_CASE &c : table) {
        SCOPED_TRACE(c.Name);
        Bytes decoded;
        EXPECT_EQ(decodeInPieces(c.Stream, 1000, 1u << 20, &decoded), c.Expected);
        // Must stop the test when it fails: std::equal below reads as many bytes from decoded as
        // the prefix has.
        ASSERT_GE(decoded.size(), c.Prefix.size());
        EXPECT_TRUE(std::equal(c.Prefix.begin(), c.Prefix.end(), decoded.begin()));
        // A failed stream may have produced more than its prefix, so the exact length is required
        // only of a finished one.
        if (c.Expected == LZ_DONE)
            EXPECT_EQ(decoded.size(), c.Prefix.size());
    }
    // The same stream with a match within the bytes produced decodes.
    Bytes decoded;
    // Three literals and a match of four give seven equal bytes. The match is longer than its
    // distance of 2, so it copies bytes it has itself just produced.
    EXPECT_EQ(decodeInPieces(streamWithMatch(3, 2), 1000, 100, &decoded), LZ_DONE);
    EXPECT_TRUE(decoded == toBytes("qqqqqqq"));
}

TEST(LzmaCodec, XzAlsoRefusesTheCorruptDistances)
{
    ASSERT_TOOL_INSTALLED("xz");
    TempFolder tmp;
    for (const Bytes &stream : {streamWithMatch(0, 1), streamWithMatch(3, 10)}) {
        writeFile(tmp.path("bad.lzma"), stream);
        const auto xz = telvo_test::runChild({"xz", "--format=lzma", "-dc", tmp.path("bad.lzma")}, 60000);
        EXPECT_NE(xz.exitCode, 0);
        // The message is checked as well, because xz would also exit with an error for other
        // reasons, such as a file it cannot open.
        EXPECT_NE(xz.err.find("corrupt"), std::string::npos) << xz.err;
    }
    // The counterpart from the same builder: since xz accepts it, the refusals above come from the
    // distances and not from the way these streams are put together.
    writeFile(tmp.path("good.lzma"), streamWithMatch(3, 2));
    const auto xz = telvo_test::runChild({"xz", "--format=lzma", "-dc", tmp.path("good.lzma")}, 60000);
    EXPECT_EQ(xz.exitCode, 0) << xz.err;
    EXPECT_EQ(xz.out, "qqqqqqq");
}

TEST(LzmaCodec, PiecesGiveTheSameBytesAsOneCall)
{
    const Bytes data = sampleData();
    // The reference for all pairs below: the whole input in one call, with 4 MiB of room for the
    // output.
    const Bytes whole = encodeRawInPieces(data, data.size(), 4u << 20);
    const Bytes stream = withHeader(whole, 0, 1024, data.size());
    Bytes decodedWhole;
    ASSERT_EQ(decodeInPieces(stream, stream.size(), data.size(), &decodedWhole), LZ_DONE);
    // Stops here on failure, since comparing pieces against a wrong reference would say nothing.
    ASSERT_TRUE(decodedWhole == data);
    const size_t pieces[] = {1, 127, 10000};
    for (size_t inPiece : pieces) {
        for (size_t outPiece : pieces) {
            SCOPED_TRACE("input " + std::to_string(inPiece) + ", output " + std::to_string(outPiece));
            // The compressed bytes themselves are compared, not just what they decode to, so the
            // encoder's choices must not depend on where a piece ends.
            EXPECT_TRUE(encodeRawInPieces(data, inPiece, outPiece) == whole);
            Bytes decoded;
            EXPECT_EQ(decodeInPieces(stream, inPiece, outPiece, &decoded), LZ_DONE);
            EXPECT_TRUE(decoded == data);
        }
    }
}

TEST(LzmaCodec, EncoderChoosesLiteralsAndMatches)
{
    struct CHOICE_CASE
    {
        const char *Name;
        Bytes Data;
        uint64_t Literals;
        uint32_t LargestDistance;
        uint32_t LargestLength;
    };
    // Equal bytes need one literal, then matches at distance 1 up to the longest length, 273. The
    // repeat at 511 has 511 + 64 = 575 bytes, of which 3 go into a match and 572 stay literals.
    // From 512 on a 3-byte match is not taken, although 512 and 750 lie within the container's
    // dictionary of 1024, so all 576 or 814 bytes are literals.
    const CHOICE_CASE table[] = {
        {"1000 equal bytes", Bytes(1000, 'z'), 1, 1, 273},
        {"3-byte repeat at 511", repeatAt(511), 511 + 64 - 3, 511, 3},
        {"3-byte repeat at 512", repeatAt(512), 512 + 64, 0, 0},
        {"3-byte repeat at 750", repeatAt(750), 750 + 64, 0, 0},
    };
    for (const CHOICE_CASE &c : table) {
        SCOPED_TRACE(c.Name);
        auto state = std::make_unique<LZ_ENC_STATE>();
        ASSERT_EQ(LzEnc_Setup(state.get(), &LZ_ENC_CONTAINER_PARAMS), LZ_OK);
        // The inputs have at most 1000 bytes, so 64 KiB lets a single call with finish run to
        // LZ_DONE.
        Bytes out(1u << 16);
        LZ_STREAM s{(uint32_t)c.Data.size(), c.Data.data(), (uint32_t)out.size(), out.data()};
        ASSERT_EQ(LzEnc_Encode(state.get(), &s, true), LZ_DONE);
        EXPECT_EQ(state->Literals, c.Literals);
        EXPECT_EQ(state->LargestDistance, c.LargestDistance);
        EXPECT_EQ(state->LargestLength, c.LargestLength);
    }
}

TEST(LzmaCodec, UsageAndParameterErrors)
{
    auto enc = std::make_unique<LZ_ENC_STATE>();
    LZ_ENC_PARAMS params = LZ_ENC_CONTAINER_PARAMS;
    params.DictSize = params.LongestMatch; // must lie above the longest match
    EXPECT_EQ(LzEnc_Setup(enc.get(), &params), LZ_ERR_PARAMETER);
    // Restores the valid dictionary size, so that Lc is the only wrong value in the next setup.
    params = LZ_ENC_CONTAINER_PARAMS;
    params.Lc = 9;
    EXPECT_EQ(LzEnc_Setup(enc.get(), &params), LZ_ERR_PARAMETER);
    ASSERT_EQ(LzEnc_Setup(enc.get(), &LZ_ENC_CONTAINER_PARAMS), LZ_OK);
    uint8_t room[16];
    // One byte of input but no room for output; noInput below is the reverse. Neither call could
    // make progress without finish, so both are refused as usage errors. The decoder checks
    // further down use the same two again.
    LZ_STREAM noRoom{1, room, 0, room};
    EXPECT_EQ(LzEnc_Encode(enc.get(), &noRoom, false), LZ_ERR_USAGE);
    LZ_STREAM noInput{0, nullptr, sizeof room, room};
    EXPECT_EQ(LzEnc_Encode(enc.get(), &noInput, false), LZ_ERR_USAGE);

    auto dec = std::make_unique<LZ_DEC_STATE>();
    LzDec_Init(dec.get());
    EXPECT_EQ(LzDec_Decode(dec.get(), &noRoom, false), LZ_ERR_USAGE);
    EXPECT_EQ(LzDec_Decode(dec.get(), &noInput, false), LZ_ERR_USAGE);
    // A failed decoder stays failed.
    Bytes bad(32, 0);
    // Above 224, the largest valid properties byte, so the header is refused whatever follows it.
    bad[0] = 230;
    LZ_STREAM s{(uint32_t)bad.size(), bad.data(), sizeof room, room};
    EXPECT_EQ(LzDec_Decode(dec.get(), &s, true), LZ_ERR_PARAMETER);
    EXPECT_EQ(LzDec_Decode(dec.get(), &s, true), LZ_ERR_PARAMETER);
}

} // namespace
