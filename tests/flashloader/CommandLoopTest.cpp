// The command loop on a thread of its own, driven from the test thread through the 32-bit records in
// the model's target RAM, as a debugger drives it through memory accesses while the target runs.
#include "TargetModel.h"

#include "flashloader/MORVEX_RBX_Lib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <thread>

using namespace NorfletTest;

namespace {

// Two threads share the model's RAM here: the loop thread sits in MORVEX_OPEN_Start, while the
// test thread fills command records and polls result records through run(). SetUp starts the loop
// on CMD_A, so the first command of each test must go there. After that the loop waits on
// whichever record the last one named as its next, so each run() call must use the record that the
// call before it passed as Next. TearDown ends the loop and reports the violations the model
// noted.
constexpr U32 CMD_A = RAM_BASE + 0x100;
constexpr U32 CMD_B = RAM_BASE + 0x140;
constexpr U32 RESULT_A = RAM_BASE + 0x200;
constexpr U32 RESULT_B = RAM_BASE + 0x220;
constexpr U32 BUFFER = RAM_BASE + 0x1000;
// Marks a result as not written yet. It has to differ from the busy value and from each code a
// command can return, or run() would wait for ever or stop early.
constexpr int SENTINEL = 0x5A5A5A5A;
constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

FLASH_PART winbond4MB()
{
    FLASH_PART p;
    p.Id = jedecId({0xEF, 0x40, 0x16});
    p.Format = 3;
    p.DevSize = 1u << 22;
    return p;
}

class CommandLoop : public ::testing::Test
{
protected:
    // Declared ahead of Target because members are constructed in declaration order and Target is
    // built from it.
    CSimulatedFlash Flash{winbond4MB()};
    CTargetModel Target{Flash};
    std::thread Loop;

    void SetUp() override
    {
        // Started here and not in an initializer, so that Flash and Target both exist before the
        // loop touches the model.
        Loop = std::thread([] { MORVEX_OPEN_Start(CMD_A); });
    }
    void TearDown() override
    {
        // Has to come before the join, which would otherwise wait for a loop that is still
        // serving. The violations are read after the join, when the loop can add no more.
        Target.KeepServing = false;
        Loop.join();
        for (const std::string &v : Target.violations()) {
            ADD_FAILURE() << v;
        }
    }

    U32 load(U32 Addr)
    {
        return __atomic_load_n(reinterpret_cast<U32 *>(Target.ram(Addr)), __ATOMIC_SEQ_CST);
    }
    void store(U32 Addr, U32 Value)
    {
        // Sequentially consistent, so a loop that sees a new Cmd also sees the fields stored
        // before it.
        __atomic_store_n(reinterpret_cast<U32 *>(Target.ram(Addr)), Value, __ATOMIC_SEQ_CST);
    }
    void field(U32 Record, size_t Offset, U32 Value) { store(Record + (U32)Offset, Value); }

    struct OUTCOME
    {
        int ErrorCode;
        U32 Crc;
    };

    // Writes one command into Record (every other field first, Cmd last) and waits for its result.
    OUTCOME run(U32 Record, U32 Result, U32 Next, U32 Cmd, U32 Addr, U32 NumBytes, U32 Para0 = 0,
                U32 Para1 = 0, U32 Buffer = 0)
    {
        // Overwrites the result of an earlier command, which the polling below would otherwise
        // take for the new one.
        store(Result + offsetof(MORVEX_OPEN_RESULT_INFO, ErrorCode), (U32)SENTINEL);
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, pBuffer), Buffer);
        // The two parts add up to Addr: 0x12345678 gives a BaseAddr of 0x12340000 and an Offset of
        // 0x5678, so both fields get exercised.
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, BaseAddr), Addr & 0xFFFF0000u);
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, Offset), Addr & 0xFFFFu);
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, NumBytes), NumBytes);
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, Para0), Para0);
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, Para1), Para1);
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, pResult), Result);
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, pNext), Next);
        // From this store on the loop may act on the record, so no field may be changed after it.
        field(Record, offsetof(MORVEX_OPEN_CMD_INFO, Cmd), Cmd);
        OUTCOME o{SENTINEL, 0};
        auto Deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        for (;;) {
            int v = (int)load(Result + offsetof(MORVEX_OPEN_RESULT_INFO, ErrorCode));
            if (v != SENTINEL && v != MORVEX_OPEN_BUSY) {
                o.ErrorCode = v;
                break;
            }
            if (std::chrono::steady_clock::now() > Deadline) {
                // ErrorCode keeps the sentinel on this path, so the caller's own comparison fails
                // as well.
                ADD_FAILURE() << "command " << Cmd << " did not complete";
                break;
            }
            std::this_thread::yield();
        }
        o.Crc = load(Result + offsetof(MORVEX_OPEN_RESULT_INFO, CRC));
        // The loop zeroes Cmd when it takes a record; without that, a record that comes round
        // again would run its old command a second time.
        EXPECT_EQ(0u, load(Record + offsetof(MORVEX_OPEN_CMD_INFO, Cmd))) << "the loop took the command";
        return o;
    }
};

// Reflected CRC with no inversion at the start or end, so it compares directly with the loader's
// raw value. From a start of 0, the byte 0x80 is shifted seven times down to 1, and the eighth
// step gives 0xEDB88320. With n of 0 the start value comes back.
U32 bitwiseCrc32(U32 Crc, const U8 *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        Crc ^= p[i];
        for (int b = 0; b < 8; b++) {
            Crc = (Crc >> 1) ^ ((Crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return Crc;
}

TEST_F(CommandLoop, CommandsGiveTheirResultsAndTheLoopFollowsNext)
{
    // Records A and B point at each other.
    EXPECT_EQ(0, run(CMD_A, RESULT_A, CMD_B, 8, FLASH_WINDOW, 0).ErrorCode) << "init";
    EXPECT_TRUE(Target.isMemoryMapped());
    // Zeroes four sectors of 0x10000 bytes, so that erased bytes (0xFF) stand out from untouched
    // ones.
    std::fill(Flash.array().begin(), Flash.array().begin() + 0x40000, 0x00);
    // Erase: no chip erase in this loader; one sector; three sectors.
    EXPECT_EQ(-1, run(CMD_B, RESULT_B, CMD_A, 7, FLASH_WINDOW, 0).ErrorCode);
    // For an erase, NumBytes carries a number of sectors: 1 clears 0x10000 to 0x1FFFF, and the
    // byte at 0x20000 must stay 0. The count of 0 above is refused with -1.
    EXPECT_EQ(0, run(CMD_A, RESULT_A, CMD_B, 7, FLASH_WINDOW + 0x10000, 1).ErrorCode);
    EXPECT_EQ(0xFF, Flash.array()[0x1FFFF]);
    EXPECT_EQ(0x00, Flash.array()[0x20000]);
    EXPECT_EQ(0, run(CMD_B, RESULT_B, CMD_A, 7, FLASH_WINDOW + 0x10000, 3).ErrorCode);
    EXPECT_EQ(0xFF, Flash.array()[0x3FFFF]);
    EXPECT_EQ(0x00, Flash.array()[0x0FFFF]);
    // Blank check, program, blank check again, CRC.
    EXPECT_EQ(0, run(CMD_A, RESULT_A, CMD_B, 2, FLASH_WINDOW + 0x10000, 0x30000, 0xFF).ErrorCode);
    std::vector<U8> Data(0x2000);
    for (size_t i = 0; i < Data.size(); i++) {
        // The i >> 8 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 256 is 1, so data landing a page off would show.
        Data[i] = (U8)(i * 7 + (i >> 8));
    }
    std::copy(Data.begin(), Data.end(), Target.ram(BUFFER));
    EXPECT_EQ(0,
              run(CMD_B, RESULT_B, CMD_A, 6, FLASH_WINDOW + 0x10000 + 0x123, (U32)Data.size(), 0, 0, BUFFER)
                  .ErrorCode);
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Flash.array().begin() + 0x10123));
    // Same range as the first blank check, which gave 0; 1 now reports that it is no longer blank.
    EXPECT_EQ(1, run(CMD_A, RESULT_A, CMD_B, 2, FLASH_WINDOW + 0x10000, 0x30000, 0xFF).ErrorCode);
    OUTCOME Crc =
        run(CMD_B, RESULT_B, CMD_A, 3, FLASH_WINDOW + 0x10123, (U32)Data.size(), 0xFFFFFFFF, 0xEDB88320);
    EXPECT_EQ(0, Crc.ErrorCode);
    EXPECT_EQ(bitwiseCrc32(0xFFFFFFFF, Data.data(), Data.size()), Crc.Crc);
    // Commands the loader does not offer.
    for (U32 Cmd : {1u, 4u, 5u, 10u, 11u, 12u, 13u, 0xFFFFFFFFu}) {
        OUTCOME o = run(CMD_A, RESULT_A, CMD_B, Cmd, FLASH_WINDOW, 16, 0, 0, BUFFER);
        EXPECT_EQ(-1, o.ErrorCode) << "command " << Cmd;
        // The loop moved on to B: a command there is served.
        EXPECT_EQ(-1, run(CMD_B, RESULT_B, CMD_A, 1, 0, 0).ErrorCode);
    }
    EXPECT_EQ(0, run(CMD_A, RESULT_A, CMD_B, 9, 0, 0).ErrorCode) << "uninit";
    EXPECT_FALSE(Target.isMemoryMapped()) << "the peripheral's registers are as before Init";
}

TEST_F(CommandLoop, BusyValueShowsUntilTheCommandIsDone)
{
    EXPECT_EQ(0, run(CMD_A, RESULT_A, CMD_A, 8, FLASH_WINDOW, 0).ErrorCode);
    // What the caller would read while the flash works on the command: the busy value, every time.
    std::vector<U32> SeenDuringCommand;
    // Installed after init and recorded only for 0xD8, which the erase is expected to send once
    // for each of its three sectors.
    Target.OnFlashCommand = [&](U32 Cmd) {
        if (Cmd == 0xD8) {
            SeenDuringCommand.push_back(load(RESULT_A));
        }
    };
    OUTCOME o = run(CMD_A, RESULT_A, CMD_A, 7, FLASH_WINDOW, 3);
    EXPECT_EQ(0, o.ErrorCode);
    // The lambda refers to the local vector, so it must be gone before the test body ends.
    Target.OnFlashCommand = nullptr;
    EXPECT_EQ(std::vector<U32>(3, (U32)MORVEX_OPEN_BUSY), SeenDuringCommand);
    EXPECT_EQ(0, run(CMD_A, RESULT_A, CMD_A, 9, 0, 0).ErrorCode);
}

TEST_F(CommandLoop, SelfPointingRecordIsServedAgainAndAgain)
{
    for (int i = 0; i < 50; i++) {
        // Command 3 (CRC) runs on every third pass and succeeds, while 4 is refused with -1; a
        // refusal must not keep the loop from serving the same record again.
        U32 Cmd = (i % 3 == 0) ? 3 : 4;
        OUTCOME o = run(CMD_A, RESULT_A, CMD_A, Cmd, RAM_BASE + 0x1000, 9, 0xFFFFFFFF, 0xEDB88320);
        EXPECT_EQ(Cmd == 3 ? 0 : -1, o.ErrorCode) << "pass " << i;
    }
}

} // namespace
