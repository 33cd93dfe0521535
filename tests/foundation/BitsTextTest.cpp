/*
 * Checks how the fields of floating-point numbers and plain bit ranges are written as binary text
 * into a bounded buffer. Two helpers split a value into sign, exponent and fraction and pass these
 * to the writer; the tests then compare the text, the returned count and the writer's position.
 */
#include "foundation/BitsText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string FloatBits(float value)
{
    const U32 bits = std::bit_cast<U32>(value);
    char buffer[2048];
    BITS_WRITER writer{buffer, 2046, 2045, 0};
    const int count = Str_FloatBitsText(&writer, bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF);
    EXPECT_EQ(count, writer.Length);
    return std::string(buffer);
}

std::string DoubleBits(double value)
{
    const U64 bits = std::bit_cast<U64>(value);
    char buffer[2048];
    BITS_WRITER writer{buffer, 2046, 2045, 0};
    // Bits 52 to 63 hold the sign above the 11 exponent bits, so the mask 0x7FF drops the sign.
    const int count =
        Str_DoubleBitsText(&writer, U32(bits >> 63), U32(bits >> 52) & 0x7FF, bits & ((U64(1) << 52) - 1));
    EXPECT_EQ(count, writer.Length);
    return std::string(buffer);
}

} // namespace

TEST(BitsText, FloatFields)
{
    EXPECT_EQ(FloatBits(1.0f), "0 01111111 [1.]0000000 00000000 00000000");
    // -2.5 is -1.25 * 2^1: the exponent field is 127 + 1 = 128, and the .25 sets the second
    // fraction bit.
    EXPECT_EQ(FloatBits(-2.5f), "1 10000000 [1.]0100000 00000000 00000000");
    // With an exponent of all ones there is no implied leading digit, so no bracket is written.
    EXPECT_EQ(FloatBits(std::numeric_limits<float>::infinity()), "0 11111111 0000000 00000000 00000000");
    EXPECT_EQ(FloatBits(std::numeric_limits<float>::denorm_min()),
              "0 00000000 [0.]0000000 00000000 00000001");
}

TEST(BitsText, DoubleFields)
{
    EXPECT_EQ(DoubleBits(1.0),
              "0 01111111111 [1.]0000 00000000 00000000 00000000 00000000 00000000 00000000");
    EXPECT_EQ(DoubleBits(-0.0),
              "1 00000000000 [0.]0000 00000000 00000000 00000000 00000000 00000000 00000000");
    EXPECT_EQ(DoubleBits(std::numeric_limits<double>::quiet_NaN()),
              "0 11111111111 1000 00000000 00000000 00000000 00000000 00000000 00000000");
}

TEST(BitsText, RangesOfBits)
{
    char buffer[80];
    BITS_WRITER writer{buffer, sizeof buffer, sizeof buffer - 1, 0};
    EXPECT_EQ(Str_BitsText32(&writer, 0xA5, 0, 7), 8);
    EXPECT_EQ(Str_BitsText64(&writer, 0x8000000000000001ull, 60, 63), 4);
    // A first bit above the last is an empty range: it adds nothing to 10100101 and 1000.
    EXPECT_EQ(Str_BitsText32(&writer, 0xFF, 5, 4), 0);
    buffer[writer.Length] = 0;
    EXPECT_STREQ(buffer, "101001011000");
}

// The writer stores only while Length + 1 < Capacity and Length < Limit: nothing
// past either, and the text is terminated when a slot is left.
TEST(BitsText, WriterBoundsEveryCharacter)
{
    for (int capacity = 1; capacity <= 48; capacity++) {
        for (int limit : {capacity - 1, capacity - 2, 10}) {
            char buffer[64];
            memset(buffer, '#', sizeof buffer);
            BITS_WRITER writer{buffer, capacity, limit, 0};
            const int count = Str_FloatBitsText(&writer, 0, 127, 0);
            // The full text has 40 characters. With capacity 1 and limit -1 the minimum is
            // negative, hence the floor of 0.
            const int expected = std::max(0, std::min({40, capacity - 1, limit}));
            EXPECT_EQ(count, expected) << capacity << "/" << limit;
            EXPECT_EQ(buffer[count], 0) << capacity << "/" << limit;
            EXPECT_EQ(buffer[capacity], '#') << capacity << "/" << limit;
        }
    }
}
