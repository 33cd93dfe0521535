// Seeded fuzzing, run under the address sanitizer like every test: random identification and CFI
// bytes from the simulated flash into the identification, and random command records into the
// command loop on its own thread. A fixed seed and count keep each run the same.
#include "TargetModel.h"
#include "common/TestTimeScale.h"

#include "flashloader/FlashOS.h"
#include "flashloader/MORVEX_RBX_Lib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <random>
#include <set>
#include <thread>

using namespace NorfletTest;

namespace {

constexpr int NUM_IDENTIFICATIONS = 3000;
constexpr int NUM_RECORDS = 400;

TEST(NorfletFuzz, RandomIdentificationBytes)
{
    std::mt19937 Random(0x98);
    // Manufacturer bytes of the flash table, so that rows match often enough to reach the CFI path.
    const U8 Makers[] = {0x01, 0x1C, 0x1F, 0x20, 0x34, 0x37, 0x43, 0x5E,
                         0x62, 0x9D, 0xBF, 0xC2, 0xC8, 0xEF, 0x7F};
    const std::set<int> Allowed{0, -1, -2, -3, -5};
    for (int i = 0; i < NUM_IDENTIFICATIONS; i++) {
        FLASH_PART Part;
        Part.Id.resize(Random() % 65);
        for (U8 &b : Part.Id) {
            b = (U8)Random();
        }
        U32 NumCont = Random() % 4 == 0 ? Random() % 33 : 0;
        for (U32 k = 0; k < NumCont && k < Part.Id.size(); k++) {
            Part.Id[k] = 0x7F;
        }
        if (NumCont < Part.Id.size() && Random() % 2) {
            Part.Id[NumCont] = Makers[Random() % sizeof(Makers)];
        }
        Part.Format = Random() % 11;
        Part.DevSize = 1u << 20;
        Part.SectorSize = 0x1000;
        Part.HasBankReg = Random() % 2;
        Part.BankReg = Random() % 256;
        Part.SR1 = (U8)Random();
        Part.SR2 = (U8)Random();
        Part.BusyPolls = Random() % 3;
        CSimulatedFlash Flash(Part);
        MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
        int r = MORVEX_SPIFI_LIB_Init(&Context, (U8)(Random() % 2));
        ASSERT_TRUE(Allowed.count(r)) << "case " << i << " gave " << r;
        if (r < 0) {
            EXPECT_EQ(0u, Context.Int.NumSectors);
            continue;
        }
        ASSERT_GT(Context.Int.NumSectors, 0u);
        ASSERT_LE(Context.Int.MinAlignProg, Context.Int.SectorSizeShift);
        ASSERT_LE(Context.Int.SectorSizeShift, Context.Int.DevSizeShift);
        ASSERT_LE(Context.Int.DevSizeShift, 31u);
        // A short program and an erase at random places stay inside the arrays.
        U8 Data[300];
        U32 Size = MORVEX_SPIFI_LIB_GetDeviceSize(&Context);
        U32 Addr = Random() % Size;
        int p = MORVEX_SPIFI_LIB_Program(&Context, Addr, 1 + Random() % sizeof(Data), Data);
        EXPECT_TRUE(p == 0 || p == -2 || p == -4) << p;
        int e = MORVEX_SPIFI_LIB_Erase(&Context, Addr, 1 + Random() % 2);
        EXPECT_TRUE(e == 0 || e == -2 || e == -4) << e;
    }
}

TEST(NorfletFuzz, RandomCommandRecords)
{
    FLASH_PART Part;
    Part.Id = jedecId({0xEF, 0x40, 0x16});
    Part.Format = 3;
    Part.DevSize = 1u << 22;
    CSimulatedFlash Flash(Part);
    CTargetModel Target(Flash);
    constexpr U32 Record = RAM_BASE + 0x100, Result = RAM_BASE + 0x200, Buffer = RAM_BASE + 0x10000;
    constexpr U32 MAX_BUFFER = 0x4000;
    std::thread Loop([] { MORVEX_OPEN_Start(Record); });
    auto store = [&](U32 Addr, U32 Value) {
        __atomic_store_n(reinterpret_cast<U32 *>(Target.ram(Addr)), Value, __ATOMIC_SEQ_CST);
    };
    auto load = [&](U32 Addr) {
        return __atomic_load_n(reinterpret_cast<U32 *>(Target.ram(Addr)), __ATOMIC_SEQ_CST);
    };
    std::mt19937 Random(0x9898);
    const std::set<int> Allowed{0, 1, 4, 7, -1, -2, -3, -4, -5};
    for (int i = 0; i < NUM_RECORDS; i++) {
        // The first record opens the session; the caller closes it only at the end, since the CRC of the
        // flash window reads it memory-mapped.
        U32 Cmd = i == 0 ? (U32)MORVEX_OPEN_CMD_INIT : 1 + Random() % 14;
        if (Cmd == MORVEX_OPEN_CMD_UNINIT) {
            Cmd = MORVEX_OPEN_CMD_INIT;
        }
        // Addresses in the flash window, in RAM, or anywhere; sizes small, or far too large.
        U32 Kind = Random() % 4;
        U32 Addr =
            Kind == 0 ? (U32)Random() : FLASH_WINDOW + (Random() % (Kind == 1 ? 0x08000000u : 0x00400000u));
        U32 NumBytes = Random() % 8 == 0 ? (U32)Random() | 0x10000000u : Random() % MAX_BUFFER;
        if (Cmd == MORVEX_OPEN_CMD_CRC) {
            // The CRC reads whatever memory it is given, as on the target: give it memory that exists.
            Addr = Random() % 2 ? FLASH_WINDOW + Random() % (0x00400000u - MAX_BUFFER) : Buffer;
            NumBytes %= MAX_BUFFER;
        }
        store(Result, 0x5A5A5A5A);
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, pBuffer), Buffer);
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, BaseAddr), Addr);
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, Offset), 0);
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, NumBytes),
              Cmd == MORVEX_OPEN_CMD_ERASE ? Random() % 5 : NumBytes);
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, Para0), (U32)Random());
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, Para1), Random() % 2 ? 0xEDB88320u : (U32)Random());
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, pResult), Result);
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, pNext), Record);
        store(Record + offsetof(MORVEX_OPEN_CMD_INFO, Cmd), Cmd);
        auto Deadline = telvo_test::ScaledDeadline(std::chrono::seconds(30));
        int v;
        while ((v = (int)load(Result)) == 0x5A5A5A5A || v == MORVEX_OPEN_BUSY) {
            ASSERT_LT(std::chrono::steady_clock::now(), Deadline) << "record " << i << " command " << Cmd;
            std::this_thread::yield();
        }
        EXPECT_TRUE(Allowed.count(v)) << "record " << i << " command " << Cmd << " gave " << v;
    }
    Target.KeepServing = false;
    Loop.join();
    // The caller closes the session it opened, as a debugger does after its last command.
    EXPECT_EQ(0, UnInit(0));
    for (const std::string &v : Target.violations()) {
        ADD_FAILURE() << v;
    }
}

} // namespace
