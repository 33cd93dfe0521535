/*
 * Checks that 32-bit and 64-bit loads build the number from single bytes in either order; true
 * means that the first byte is the most significant.
 */
#include "foundation/ByteOrder.h"

#include <gtest/gtest.h>

TEST(ByteOrder, LoadsInEitherOrder)
{
    const U8 bytes[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(Util::LoadU32(bytes, false), 0x78563412u);
    EXPECT_EQ(Util::LoadU32(bytes, true), 0x12345678u);

    const U8 eight[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(Util::LoadU64(eight, true), 0x0102030405060708ull);
    EXPECT_EQ(Util::LoadU64(eight, false), 0x0807060504030201ull);

    // High bytes are not sign-extended, and unaligned sources are fine.
    const U8 high[] = {0x00, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
    // A sign-extended 0xFF, ORed in, would fill the whole result with ones.
    EXPECT_EQ(Util::LoadU32(high + 1, false), 0xFCFDFEFFu);
    EXPECT_EQ(Util::LoadU64(high + 1, true), 0xFFFEFDFCFBFAF9F8ull);
}
