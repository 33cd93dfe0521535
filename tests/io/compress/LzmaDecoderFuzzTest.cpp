// Mutated streams into the decoder, a fixed seeded number of them: every one ends with a result
// (never a crash, a hang or an unbounded output). Meant to run in the address-sanitizer build too.
#include "LzmaTestSupport.h"

using namespace LzmaTest;

namespace {

constexpr int MUTATIONS_PER_SEED_STREAM = 1500;
constexpr size_t OUTPUT_LIMIT = 4u << 20;

TEST(LzmaDecoderFuzz, MutatedStreamsEndCleanly)
{
    // Seed streams: ours (props 0) and hand-set headers with other properties and unknown size.
    const Bytes text = traceRecords(30000);
    const Bytes raw = encodeRawInPieces(text, text.size(), 1u << 20);
    const std::vector<Bytes> seeds = {
        withHeader(raw, 0, 1024, text.size()),
        withHeader(raw, 0, 1024, LZ_SIZE_UNKNOWN),
        withHeader(encodeRawInPieces(Bytes(5000, 'a'), 5000, 1u << 16), 0, 4096, 5000),
    };
    std::mt19937 rng(96);
    int done = 0, failed = 0;
    for (const Bytes &seed : seeds) {
        for (int i = 0; i < MUTATIONS_PER_SEED_STREAM; ++i) {
            Bytes stream = seed;
            const int edits = 1 + (int)(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = rng() % stream.size();
                switch (rng() % 4) {
                case 0:
                    stream[at] ^= (uint8_t)(1u << (rng() % 8));
                    break;
                case 1:
                    stream[at] = (uint8_t)rng();
                    break;
                case 2:
                    stream.resize(std::max<size_t>(at, 1));
                    break;
                default:
                    stream.insert(stream.begin() + (ptrdiff_t)at, (uint8_t)rng());
                    break;
                }
            }
            Bytes out;
            const size_t pieces[] = {1, 127, 10000};
            const int rc = decodeInPieces(stream, pieces[rng() % 3], pieces[rng() % 3], &out, OUTPUT_LIMIT);
            ASSERT_TRUE(rc == LZ_DONE || rc == LZ_ERR_BITSTREAM || rc == LZ_ERR_PARAMETER ||
                        rc == LZ_ERR_USAGE)
                << rc;
            (rc == LZ_DONE ? done : failed)++;
        }
    }
    // Most mutations break the stream; both outcomes occur.
    EXPECT_GT(failed, 0);
    EXPECT_GT(done, 0);
}

} // namespace
