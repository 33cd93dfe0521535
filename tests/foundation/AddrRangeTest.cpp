/*
 * Checks address range lists, the joining of memory blocks, axis step arithmetic and a hinted
 * lower-bound search. Range lists are compared as text, so a mismatch prints readable addresses.
 * Hand-written cases cover the edges; the range operations are also compared with a bit map model
 * built from random lists, and the hinted search with std::lower_bound. The random seeds are
 * fixed, so a failure comes back on the next run.
 */
#include "foundation/AddrRange.h"
#include "foundation/AxisSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>

namespace {

// Range ends are exclusive and stop here, so a range that runs past the top is expected with size
// kTop - start.
constexpr U64 kTop = ~U64(0);

std::string Describe(const QAddrRanges &ranges)
{
    std::string text;
    char piece[64];
    for (const CAddrRange &range : ranges) {
        snprintf(piece, sizeof piece, "(0x%llx,0x%llx)", (unsigned long long)range.start,
                 (unsigned long long)range.size);
        text += piece;
    }
    return text.empty() ? "(none)" : text;
}

// MergeAddrRanges works in place; taking the list by value leaves the caller's list intact for the
// failure message.
QAddrRanges Merged(QAddrRanges ranges, U64 gap)
{
    Util::MergeAddrRanges(ranges, gap);
    return ranges;
}

TEST(AddrRangeTest, EndSaturates)
{
    EXPECT_EQ(CAddrRange(0x100, 0x10).End(), 0x110u);
    // A plain 64-bit sum would wrap to 0x10 here and put the end below the start.
    EXPECT_EQ(CAddrRange(kTop - 0xF, 0x20).End(), kTop);
    EXPECT_TRUE(CAddrRange(0x100, 0x10).Contains(0x10F));
    EXPECT_FALSE(CAddrRange(0x100, 0x10).Contains(0x110));
}

TEST(AddrRangeTest, MergeAddrRanges)
{
    const struct
    {
        QAddrRanges input;
        // The widest hole that still joins two neighbours. Between 0x110 and 0x120 lie 0x10 bytes,
        // so a gap of 0x10 joins them and 0x0F does not. With a gap of kTop a plain sum would
        // wrap: kTop - 0xC plus kTop gives kTop - 0xD, below the next start kTop - 0x8, yet the
        // two must join.
        U64 gap;
        QAddrRanges expected;
    } cases[] = {
        {{{0x100, 0x10}, {0x110, 0x10}}, 0, {{0x100, 0x20}}},
        {{{0x100, 0x10}, {0x120, 0x10}}, 0, {{0x100, 0x10}, {0x120, 0x10}}},
        {{{0x100, 0x10}, {0x120, 0x10}}, 0x10, {{0x100, 0x30}}},
        {{{0x120, 0x10}, {0x100, 0x10}}, 0x0F, {{0x100, 0x10}, {0x120, 0x10}}}, // sorted first
        {{}, 0, {}},
        {{{0x200, 0x8}}, 0, {{0x200, 0x8}}},
        {{{0x100, 0x100}, {0x110, 0x10}, {0x1F0, 0x20}}, 0, {{0x100, 0x110}}}, // contained and overlapping
        {{{0x100, 0}, {0x100, 0}}, 0, {{0x100, 0}}},
        // Ranges with one start merge alike in either order.
        {{{0x100, 0x8}, {0x100, 0x20}, {0x130, 0x4}}, 0, {{0x100, 0x20}, {0x130, 0x4}}},
        {{{0x130, 0x4}, {0x100, 0x20}, {0x100, 0x8}}, 0, {{0x100, 0x20}, {0x130, 0x4}}},
        // A range running past the top ends the group at all ones.
        {{{kTop - 0x100, 0x10}, {kTop - 0xF8, 0x200}}, 0, {{kTop - 0x100, 0x100}}},
        // A group reaching the top still absorbs what follows, even with a gap.
        {{{kTop - 0x100, 0x200}, {kTop - 0x10, 0x4}}, 8, {{kTop - 0x100, 0x100}}},
        {{{kTop - 0x10, 0x4}, {kTop - 0x8, 0x4}}, kTop, {{kTop - 0x10, 0xC}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Describe(Merged(c.input, c.gap)), Describe(c.expected)) << Describe(c.input);
}

TEST(AddrRangeTest, SubtractAddrRanges)
{
    // One B range may cut several A ranges: 0x108 to 0x208 takes the tail of the first and the
    // head of the second. In the last case A ends at kTop, so the piece behind the cut has size
    // kTop - (kTop - 0x6F) = 0x6F.
    const struct
    {
        QAddrRanges a;
        QAddrRanges b;
        QAddrRanges expected;
    } cases[] = {
        {{{0x100, 0x100}}, {{0x140, 0x10}}, {{0x100, 0x40}, {0x150, 0xB0}}},
        {{{0x100, 0x100}}, {{0x100, 0x100}}, {}},
        {{{0x100, 0x100}}, {{0x80, 0x200}}, {}},
        {{{0x100, 0x10}, {0x108, 0x10}, {0x118, 0x8}}, {}, {{0x100, 0x20}}}, // B empty: A merged
        {{}, {{0x100, 0x10}}, {}},
        {{{0x100, 0x100}}, {{0x140, 0}}, {{0x100, 0x100}}}, // an empty B range cuts nothing
        {{{0x100, 0x100}}, {{0x80, 0x90}, {0x1F0, 0x40}}, {{0x110, 0xE0}}},
        {{{0x100, 0x100}}, {{0x200, 0x10}, {0x0, 0x100}}, {{0x100, 0x100}}}, // touching B cuts nothing
        {{{0x100, 0x10}, {0x200, 0x10}}, {{0x108, 0x100}}, {{0x100, 0x8}, {0x208, 0x8}}},
        {{{kTop - 0xFF, 0x1000}}, {{kTop - 0x7F, 0x10}}, {{kTop - 0xFF, 0x80}, {kTop - 0x6F, 0x6F}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Describe(Util::SubtractAddrRanges(c.a, c.b)), Describe(c.expected))
            << Describe(c.a) << " minus " << Describe(c.b);
}

// Merge and subtract against a byte map of a small address space.
TEST(AddrRangeTest, MergeAndSubtractMatchByteMap)
{
    constexpr int kSpace = 256;
    std::mt19937 random(1234);
    auto randomRanges = [&](int count, std::bitset<kSpace> &covered) {
        QAddrRanges ranges;
        for (int i = 0; i < count; i++) {
            // Starts reach 239 and sizes 15, so the highest byte marked is 253 and stays inside
            // the map. Size 0 can occur and marks nothing.
            const U64 start = random() % 240;
            const U64 size = random() % 16;
            ranges.append(CAddrRange(start, size));
            for (U64 a = start; a < start + size; a++)
                covered.set(a);
        }
        return ranges;
    };
    // Gives the longest runs of set bytes in rising order, the one form in which a result can be
    // compared as text.
    auto rangesOf = [](const std::bitset<kSpace> &map) {
        QAddrRanges ranges;
        for (int a = 0; a < kSpace;) {
            if (!map.test(a)) {
                a++;
                continue;
            }
            const int start = a;
            while (a < kSpace && map.test(a))
                a++;
            ranges.append(CAddrRange(U64(start), U64(a - start)));
        }
        return ranges;
    };
    for (int round = 0; round < 2000; round++) {
        std::bitset<kSpace> inA, inB;
        const QAddrRanges a = randomRanges(int(random() % 8), inA);
        const QAddrRanges b = randomRanges(int(random() % 8), inB);
        // No filter is applied here, so an empty range in A must not survive the subtraction,
        // whereas a merge may keep it.
        ASSERT_EQ(Describe(Util::SubtractAddrRanges(a, b)), Describe(rangesOf(inA & ~inB)))
            << Describe(a) << " minus " << Describe(b);
        // Merging with gap 0 gives the covered runs, apart from empty ranges that
        // touch nothing.
        QAddrRanges merged = Merged(a, 0);
        merged.removeIf([](const CAddrRange &range) { return range.size == 0; });
        ASSERT_EQ(Describe(merged), Describe(rangesOf(inA))) << Describe(a);
    }
}

CMemBlock Block(U64 address, const QByteArray &data, U64 virtualAddress)
{
    CMemBlock block;
    block.Address = address;
    block.VirtualAddress = virtualAddress;
    block.Data = data;
    block.Size = block.MemSize = U64(data.size());
    return block;
}

TEST(AddrRangeTest, MergeDataSegments)
{
    // Given in falling order to show the sort. The block at 0x1000 ends at 0x1010, where the next
    // begins, so those two join; 0x2000 stays apart.
    QMemBlocks blocks = {Block(0x2000, QByteArray(16, 'c'), 0x2000),
                         Block(0x1010, QByteArray(16, 'b'), 0x1010),
                         Block(0x1000, QByteArray(16, 'a'), 0x1000)};
    Util::MergeDataSegments(blocks);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].Address, 0x1000u);
    EXPECT_EQ(blocks[0].Size, 32u);
    EXPECT_EQ(blocks[0].MemSize, 32u);
    EXPECT_EQ(blocks[0].VirtualAddress, 0x1000u);
    EXPECT_EQ(blocks[0].Data, QByteArray(16, 'a') + QByteArray(16, 'b'));
    EXPECT_EQ(blocks[1].Address, 0x2000u);
    EXPECT_EQ(blocks[1].Data, QByteArray(16, 'c'));

    // Overlaps: the block that sorts later wins, also at equal addresses.
    blocks = {Block(0x100, "AAAAAAAA", 0x100), Block(0x104, "BB", 0x104), Block(0x100, "C", 0x100)};
    Util::MergeDataSegments(blocks);
    ASSERT_EQ(blocks.size(), 1);
    // The eight A bytes go in first, then C over offset 0, then BB over offsets 4 and 5. C follows
    // A because equal addresses keep their list order.
    EXPECT_EQ(blocks[0].Data, QByteArray("CAAABBAA"));

    // Each merged block keeps its own load-to-run-time offset.
    blocks = {Block(0x8000, "xy", 0x20000000), Block(0x100, "ab", 0x100), Block(0x102, "cd", 0x102)};
    Util::MergeDataSegments(blocks);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].VirtualAddress, 0x100u);
    EXPECT_EQ(blocks[0].Data, QByteArray("abcd"));
    EXPECT_EQ(blocks[1].VirtualAddress, 0x20000000u);

    // Bytes past the top of the address space are cut, not wrapped.
    blocks = {Block(kTop - 1, "wxyz", kTop - 1)};
    Util::MergeDataSegments(blocks);
    ASSERT_EQ(blocks.size(), 1);
    // The end stops at kTop and is exclusive, so only the byte at kTop - 1 is left; x, which would
    // sit at kTop itself, goes too.
    EXPECT_EQ(blocks[0].Data, QByteArray("w"));

    blocks.clear();
    Util::MergeDataSegments(blocks);
    EXPECT_TRUE(blocks.isEmpty());
}

// The exponent is the number of decimal digits less one, and 0 counts as one digit. A
// floating-point logarithm would fail at 999999999999999999, which rounds to 10^18 as a double.
// Powers outside 0 to 19 give 1, because 10^20 does not fit in 64 bits.
TEST(AxisStepsTest, DecimalExponentAndPowers)
{
    EXPECT_EQ(Util::GetDecimalExponent(0), 0);
    EXPECT_EQ(Util::GetDecimalExponent(9), 0);
    EXPECT_EQ(Util::GetDecimalExponent(999), 2);
    EXPECT_EQ(Util::GetDecimalExponent(1000), 3);
    EXPECT_EQ(Util::GetDecimalExponent(999999999999999999ULL), 17);
    EXPECT_EQ(Util::GetDecimalExponent(1000000000000000000ULL), 18);
    EXPECT_EQ(Util::GetDecimalExponent(10000000000000000000ULL), 19);
    EXPECT_EQ(Util::GetDecimalExponent(kTop), 19);
    EXPECT_EQ(Util::GetPowerOfTen(0), 1u);
    EXPECT_EQ(Util::GetPowerOfTen(-3), 1u);
    EXPECT_EQ(Util::GetPowerOfTen(1), 10u);
    EXPECT_EQ(Util::GetPowerOfTen(19), 10000000000000000000ULL);
    EXPECT_EQ(Util::GetPowerOfTen(20), 1u);
}

// A step is 1, 2 or 5 times a power of ten, and the flag picks the neighbour above or below: 7
// goes up to 10 and down to 5. A value already of that form stays. Zero, negative and NaN inputs
// give 0, so a caller must check before dividing by the result.
TEST(AxisStepsTest, NiceAxisStep)
{
    const struct
    {
        double raw;
        bool roundUp;
        double expected;
    } cases[] = {
        {0, true, 0},      {3, true, 5},        {3, false, 2},      {0.3, true, 0.5},    {0.3, false, 0.2},
        {250, true, 500},  {250, false, 200},   {1000, true, 1000}, {1000, false, 1000}, {7, false, 5},
        {7, true, 10},     {1, true, 1},        {2, true, 2},       {5, true, 5},        {1.5, false, 1},
        {0.07, true, 0.1}, {0.07, false, 0.05}, {1e25, true, 1e25}, {-3, true, 0},
    };
    // Steps such as 0.2 have no exact binary form, so the comparison allows a few units in the
    // last place.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(Util::GetNiceAxisStep(c.raw, c.roundUp), c.expected) << c.raw << " up " << c.roundUp;
    EXPECT_EQ(Util::GetNiceAxisStep(std::nan(""), true), 0);
}

TEST(AxisStepsTest, IncrementHashCounts)
{
    QHash<QString, int> counts = {{"a", 1}, {"b", 5}};
    // QHash copies share their data until one is written, so the increments must detach counts
    // first.
    const QHash<QString, int> shared = counts;
    Util::IncrementHashCounts(counts);
    EXPECT_EQ(counts.value("a"), 2);
    EXPECT_EQ(counts.value("b"), 6);
    EXPECT_EQ(shared.value("a"), 1); // the copy is untouched
}

} // namespace

// The galloping search answers as std::lower_bound does, from every hint, for
// addresses below, between, on and above the sorted ones, duplicates included.
TEST(LowerBoundNearTest, AnswersAsLowerBoundFromEveryHint)
{
    std::mt19937_64 random(20261216);
    std::vector<std::vector<U64>> arrays = {{}, {5}, {5, 5, 5}, {0, 1, 2, 3, 4, 5, 6, 7}, {~0ull - 1, ~0ull}};
    for (int n : {2, 9, 33, 100}) {
        std::vector<U64> values(static_cast<size_t>(n));
        for (U64 &value : values)
            value = random() % 64 * 4; // few distinct values: runs of equal addresses
        std::sort(values.begin(), values.end());
        arrays.push_back(values);
    }
    for (const std::vector<U64> &sorted : arrays) {
        std::vector<U64> probes = {0, 1, ~0ull};
        for (U64 value : sorted) {
            probes.push_back(value);
            // For ~0ull this wraps to 0, which is still a valid probe.
            probes.push_back(value + 1);
            if (value > 0)
                probes.push_back(value - 1);
        }
        for (U64 address : probes) {
            const size_t expected =
                size_t(std::lower_bound(sorted.begin(), sorted.end(), address) - sorted.begin());
            // Hints run to two past the end, so a hint left over from a longer list must be
            // accepted too. For the empty list hints 0 to 2 must all answer 0.
            for (size_t hint = 0; hint <= sorted.size() + 2; ++hint)
                ASSERT_EQ(Util::LowerBoundNear(sorted.data(), sorted.size(), hint, address), expected)
                    << "address " << address << " hint " << hint << " of " << sorted.size();
        }
    }
}
