// Large memory: pieces given back are handed out again zero-filled, whole or in
// parts, and the prepared heap offers its free part for huge pages.

#include "program/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The flags of the mapping that holds `address`, from /proc/self/smaps ("" when none).
std::string MappingFlags(std::uintptr_t address)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        if (std::sscanf(line.c_str(), "%lx%c%lx", &start, &dash, &end) == 3 && dash == '-') {
            inside = address >= start && address < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line + " ";
        }
    }
    return "";
}

bool AllBytesAre(const U8 *bytes, U64 size, U8 value)
{
    for (U64 i = 0; i < size; i += 4096) {
        if (bytes[i] != value)
            return false;
    }
    return bytes[size - 1] == value;
}

// Pieces of several sizes are written, given back (neighbours merge), and asked for
// again in other sizes: every piece handed out reads as zeros, is aligned to a huge
// page and does not overlap another piece in use.
TEST(LargeMemoryTest, PiecesGivenBackComeAgainZeroFilledInAnySize)
{
    constexpr U64 MB = 1ull << 20;
    const U64 firstSizes[] = {2 * MB, 5 * MB + 3, 2 * MB - 100, 7 * MB};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<U8 *, U64>> pieces;
        for (U64 size : firstSizes) {
            const U64 asked =
                round == 0 ? size : size + U64(round) * 3 * MB; // other sizes after the first round
            auto *piece = static_cast<U8 *>(LargeMemory_Alloc(asked));
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % LARGE_MEMORY_HUGE_PAGE, 0u);
            EXPECT_TRUE(AllBytesAre(piece, asked, 0)) << "a piece of " << asked << " bytes";
            std::memset(piece, 0xC0 + int(pieces.size()), asked);
            pieces.emplace_back(piece, asked);
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(AllBytesAre(pieces[i].first, pieces[i].second, U8(0xC0 + i))) << "piece " << i;
        }
        // Given back out of order, so that freed neighbours meet from both sides.
        for (size_t i : {1u, 3u, 0u, 2u})
            LargeMemory_Free(pieces[i].first, pieces[i].second);
    }
    // A piece smaller than any given back takes part of one; the rest is still there.
    auto *small = static_cast<U8 *>(LargeMemory_Alloc(LARGE_MEMORY_HUGE_PAGE));
    auto *large = static_cast<U8 *>(LargeMemory_Alloc(9 * MB));
    ASSERT_TRUE(small && large);
    EXPECT_TRUE(AllBytesAre(small, LARGE_MEMORY_HUGE_PAGE, 0));
    EXPECT_TRUE(AllBytesAre(large, 9 * MB, 0));
    EXPECT_TRUE(small + LARGE_MEMORY_HUGE_PAGE <= large || large + 9 * MB <= small);
    LargeMemory_Free(small, LARGE_MEMORY_HUGE_PAGE);
    LargeMemory_Free(large, 9 * MB);
}

TEST(LargeMemoryTest, PreparedHeapOffersItsFreePartForHugePages)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    LargeMemory_PrepareForOpen(8u << 20);
    LargeMemory_PrepareForOpen(8u << 20); // repeating it is harmless
    constexpr size_t SIZE = 8u << 20;
    char *block = static_cast<char *>(std::malloc(SIZE));
    ASSERT_NE(block, nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    if (address >= reinterpret_cast<std::uintptr_t>(sbrk(0))) {
        std::free(block);
        GTEST_SKIP() << "malloc is not the C library's heap here (a sanitizer's)";
    }
    EXPECT_NE(MappingFlags(address + SIZE / 2).find(" hg "), std::string::npos)
        << MappingFlags(address + SIZE / 2);
    // The advice changes nothing of what the heap holds.
    std::memset(block, 0x5A, SIZE);
    EXPECT_EQ(block[SIZE - 1], 0x5A);
    std::free(block);
}

} // namespace
