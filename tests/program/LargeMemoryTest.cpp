// The prepared heap: its free part is offered for huge pages and it keeps working.

#include "program/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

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

TEST(LargeMemoryTest, PreparedHeapOffersItsFreePartForHugePages)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    LargeMemory_PrepareHeap();
    LargeMemory_PrepareHeap(); // repeating it is harmless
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
