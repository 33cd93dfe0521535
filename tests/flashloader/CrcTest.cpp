// The loader's CRC against Python's zlib.crc32, a bitwise CRC-32C written here, and the standard
// check values over "123456789". The CRC reads its bytes from target RAM of the model.
#include "TargetModel.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"
#include "flashloader/MORVEX_RBX_Lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace NorfletTest;

namespace {

// Reflected CRC bit by bit, without inversions: the reference the tables must agree with.
U32 bitwiseCrc(U32 Crc, const U8 *p, size_t n, U32 Poly)
{
    for (size_t i = 0; i < n; i++) {
        Crc ^= p[i];
        for (int b = 0; b < 8; b++) {
            Crc = (Crc >> 1) ^ ((Crc & 1) ? Poly : 0);
        }
    }
    return Crc;
}

class LoaderCrc : public ::testing::Test
{
protected:
    CSimulatedFlash Flash{FLASH_PART{jedecId({0xEF, 0x40, 0x16}), 3, 1u << 22}};
    CTargetModel Target{Flash};

    U32 crcOf(const std::vector<U8> &Data, U32 Start, U32 Poly, U32 Addr = RAM_BASE + 0x1001)
    {
        std::memcpy(Target.ram(Addr), Data.data(), Data.size());
        return MORVEX_OPEN_CalcCRC(Start, Addr, (U32)Data.size(), Poly);
    }
};

TEST_F(LoaderCrc, CheckValues)
{
    std::vector<U8> Check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(0xCBF43926u, ~crcOf(Check, 0xFFFFFFFF, MORVEX_CRC32_POLY));
    EXPECT_EQ(0xE3069283u, ~crcOf(Check, 0xFFFFFFFF, MORVEX_CRC32C_POLY));
    EXPECT_TRUE(Target.violations().empty());
}

TEST_F(LoaderCrc, SeededLengthsAgreeWithZlibAndBitwiseCrc32c)
{
    std::string Python;
    ASSERT_TRUE(telvo_test::toolInstalled("python3", &Python));
    // Python draws the data from its own seeded generator and gives each buffer with its zlib.crc32.
    auto Result = telvo_test::runChild({Python, "-c",
                                        "import random, zlib\n"
                                        "r = random.Random(98)\n"
                                        "for n in range(1, 101):\n"
                                        "    d = bytes(r.randrange(256) for _ in range(n))\n"
                                        "    print(d.hex(), zlib.crc32(d))\n"},
                                       60000);
    ASSERT_EQ(0, Result.exitCode) << Result.err;
    std::istringstream Lines(Result.out);
    std::string HexData;
    U32 Expected = 0;
    int NumCases = 0;
    while (Lines >> HexData >> Expected) {
        std::vector<U8> Data;
        for (size_t i = 0; i + 1 < HexData.size(); i += 2) {
            Data.push_back((U8)std::stoul(HexData.substr(i, 2), nullptr, 16));
        }
        // Start each buffer at another alignment, so every length ends in another odd tail.
        U32 Addr = RAM_BASE + 0x2000 + (U32)(NumCases % 7);
        EXPECT_EQ(Expected, ~crcOf(Data, 0xFFFFFFFF, MORVEX_CRC32_POLY, Addr)) << "length " << Data.size();
        EXPECT_EQ(~bitwiseCrc(0xFFFFFFFF, Data.data(), Data.size(), MORVEX_CRC32C_POLY),
                  ~crcOf(Data, 0xFFFFFFFF, MORVEX_CRC32C_POLY, Addr))
            << "length " << Data.size();
        // A start value other than all ones is carried through unchanged.
        EXPECT_EQ(bitwiseCrc(0x12345678, Data.data(), Data.size(), MORVEX_CRC32_POLY),
                  crcOf(Data, 0x12345678, MORVEX_CRC32_POLY, Addr));
        NumCases++;
    }
    EXPECT_EQ(100, NumCases);
}

TEST_F(LoaderCrc, OtherPolynomialsAreComputedBitwise)
{
    std::vector<U8> Data(1000);
    for (size_t i = 0; i < Data.size(); i++) {
        Data[i] = (U8)(i * 37 + 11);
    }
    // The reflected CRC-32K (Koopman) and CRC-32Q polynomials.
    for (U32 Poly : {0xEB31D82Eu, 0xD5828281u, 0x00000001u}) {
        for (size_t Len : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000)}) {
            std::vector<U8> Part(Data.begin(), Data.begin() + Len);
            EXPECT_EQ(bitwiseCrc(0xFFFFFFFF, Part.data(), Len, Poly), crcOf(Part, 0xFFFFFFFF, Poly))
                << std::hex << Poly << " length " << std::dec << Len;
        }
    }
}

TEST_F(LoaderCrc, LongRunsFeedTheWatchdogs)
{
    std::vector<U8> Data(64 * 1024, 0x5A);
    Target.clearWrites();
    crcOf(Data, 0xFFFFFFFF, MORVEX_CRC32_POLY, RAM_BASE);
    // Fed every 256 bytes at least.
    EXPECT_GE(Target.writesTo(IWDG_KR).size(), Data.size() / 256);
}

TEST_F(LoaderCrc, EmptyRangeReturnsTheStartValue)
{
    EXPECT_EQ(0xA5A5A5A5u, MORVEX_OPEN_CalcCRC(0xA5A5A5A5, RAM_BASE, 0, MORVEX_CRC32_POLY));
}

} // namespace
