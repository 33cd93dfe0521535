// The SPI NOR flash library against the simulated flash: identification by the flash table, the
// commands it sends, and programs and erases read back from the flash array. Expected geometries
// are the flash table's rows; the flash's behaviour is the simulator's.
#include "SimulatedFlash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace NorfletTest;

namespace {

// The first address that three address bytes cannot express: 0xFFFFFF is the last one they reach,
// so an access at or above this value needs some 4-byte method.
constexpr U32 MB16 = 0x01000000;

// One row of the identification table: the simulated part to build, the value Init must return and
// the geometry it must find. The geometry is compared only when Result is not negative, so failing
// rows fill it with zeros.
struct IDENT_CASE
{
    const char *Name;
    FLASH_PART Part;
    int Result;
    // Sizes are exponents of two: 8 is a 256-byte page, 16 a 64 KB sector, 24 a 16 MB device. In
    // the rows below, Type4BMode is 1 for parts with dedicated 4-byte commands, 2 for parts with a
    // mode switch and 0 for the rest.
    U32 PageShift, SectorShift, DevShift, Format, Type4BMode, Only4B;
};

// DevSize and SectorSize configure the simulator, while a row's shifts state what the library must
// find, so the two have to be kept in step by hand: 1u << 22 goes with a DevShift of 22. The page
// size stays at the default of 256 unless withPage changes it.
FLASH_PART part(std::vector<U8> Id, U32 Format, U32 DevSize, U32 SectorSize = 0x10000)
{
    FLASH_PART p;
    p.Id = std::move(Id);
    p.Format = Format;
    p.DevSize = DevSize;
    p.SectorSize = SectorSize;
    // The first block-protect bit of the format is set: the library must clear it to program.
    p.SR1 = Format == 10 ? 0x10 : 0x04;
    return p;
}

// Like the other modifiers, this takes its part by value and returns the changed copy, so calls
// can be nested around part() in a single table row.
FLASH_PART with4B(FLASH_PART p, bool Commands, bool ModeSwitch)
{
    p.Has4BCommands = Commands;
    p.HasModeSwitch = ModeSwitch;
    return p;
}

// The register counts as present even when BankReg is 0, which is how the tests build a part whose
// bank register exists with the EXTADD bit (0x80) clear.
FLASH_PART withBank(FLASH_PART p, U32 BankReg)
{
    p.HasBankReg = true;
    p.BankReg = BankReg;
    return p;
}

FLASH_PART only4B(FLASH_PART p)
{
    p.Only4ByteAddress = true;
    return p;
}

// For parts with CFI data the size must agree with the write exponent passed to jedecIdWithCfi:
// exponent 9 goes with 512.
FLASH_PART withPage(FLASH_PART p, U32 PageSize)
{
    p.PageSize = PageSize;
    return p;
}

// Starts the part with SR2 bits set, 0x40 or 0x02 in the table, so that the check for cleared bits
// after identification has something to prove.
FLASH_PART withSR2(FLASH_PART p, U8 SR2)
{
    p.SR2 = SR2;
    return p;
}

// Replaces the value part() chose, so it must wrap part(). A value that should stay protected has
// to repeat the protect bit: 0x44 keeps format 4's 0x04 and adds 0x40.
FLASH_PART withSR1(FLASH_PART p, U8 SR1)
{
    p.SR1 = SR1;
    return p;
}

// One row per status-register format, per 4-byte method and per CFI case of the flash table.
std::vector<IDENT_CASE> identCases()
{
    // The names become test name suffixes, so they must be unique and hold only letters, digits
    // and underscores. The two CFI rows for 131 differ in SectorArch: 1 gives 64 KB sectors (shift
    // 16), 0 gives 256 KB ones (shift 18). Among the failing rows, 29 continuation codes and three
    // id bytes fill exactly the 32 bytes of an identification read, which leaves the CFI length
    // outside it, and a size exponent of 0xF0 cannot describe a device in a 32-bit address space.
    return {
        {"Format0Row119", part(jedecId({0x20, 0xBA, 0x18}), 0, 1u << 24), 0, 8, 16, 24, 0, 0, 0},
        {"Format1Row123ModeSwitch", with4B(part(jedecId({0x20, 0xBA, 0x22}), 1, 1u << 28), false, true), 0, 8,
         16, 28, 1, 2, 0},
        {"Format2Row124", part(jedecId({0x01, 0x02, 0x15}), 2, 1u << 22), 0, 8, 16, 22, 2, 0, 0},
        {"Format3Row145IgnoresByte2", withSR2(part(jedecId({0xEF, 0x40, 0x16}), 3, 1u << 22), 0x40), 0, 8, 16,
         22, 3, 0, 0},
        {"Format4Row166Commands4B",
         with4B(withSR1(part(jedecId({0xC2, 0x20, 0x19}), 4, 1u << 25), 0x44), true, false), 0, 8, 16, 25, 4,
         1, 0},
        {"Format4Row148ModeSwitch", with4B(part(jedecId({0xEF, 0x40, 0x19}), 4, 1u << 25), false, true), 0, 8,
         16, 25, 4, 2, 0},
        {"Format5Row27FirstMatchWins", part(jedecId({0x1F, 0x46, 0x02}), 5, 1u << 16, 0x8000), 0, 8, 15, 16,
         5, 0, 0},
        {"Format6Row63", withSR2(part(jedecId({0xC8, 0x40, 0x18}), 6, 1u << 24), 0x02), 0, 8, 16, 24, 6, 0,
         0},
        {"Format7Row5", part(jedecId({0x20, 0x20, 0x18}), 7, 1u << 24, 0x40000), 0, 8, 18, 24, 7, 0, 0},
        {"Format8Row174", with4B(part(jedecId({0xC2, 0x81, 0x3A}), 8, 1u << 26), true, false), 0, 8, 16, 26,
         8, 1, 0},
        {"Format9Row35Only4B", only4B(part(jedecId({0x1F, 0xA8, 0x00}), 9, 1u << 24)), 0, 8, 16, 24, 9, 0, 1},
        {"Format10Row115", part(jedecId({0xBF, 0x26, 0x42}), 10, 1u << 22, 0x1000), 0, 8, 12, 22, 10, 0, 0},
        {"CfiRow131UniformSectors",
         withPage(with4B(withBank(part(jedecIdWithCfi({0x01, 0x02, 0x20}, 0x50, 1, 0x1A, 9), 2, 1u << 26), 0),
                         true, false),
                  512),
         0, 9, 16, 26, 2, 1, 0},
        {"CfiRow131LargeSectors",
         withPage(
             with4B(withBank(part(jedecIdWithCfi({0x01, 0x02, 0x20}, 0x50, 0, 0x1A, 9), 2, 1u << 26, 0x40000),
                             0),
                    true, false),
             512),
         0, 9, 18, 26, 2, 1, 0},
        {"CfiRow129BankRegisterExtAdd",
         withBank(part(jedecIdWithCfi({0x01, 0x20, 0x18}, 0x50, 1, 0x19, 8), 2, 1u << 25), 0x80), 0, 8, 16,
         25, 2, 0, 1},
        {"ContinuationCodes", with4B(part(jedecId({0xC2, 0x20, 0x19}, 2), 4, 1u << 25), true, false), 0, 8,
         16, 25, 4, 1, 0},
        {"CfiLength39", part(jedecIdWithCfi({0x01, 0x02, 0x20}, 39, 1, 0x1A, 9), 2, 1u << 26), -5, 0, 0, 0, 0,
         0, 0},
        {"AllContinuationCodes", part(std::vector<U8>(32, 0x7F), 7, 1u << 22), -2, 0, 0, 0, 0, 0, 0},
        {"OnlyThreeBytesAfterContinuation", part(jedecId({0xC2, 0x20, 0x19}, 29), 7, 1u << 22), -2, 0, 0, 0,
         0, 0, 0},
        {"UnknownId", part(jedecId({0x12, 0x34, 0x56}), 7, 1u << 22), -3, 0, 0, 0, 0, 0, 0},
        {"CfiSizeBeyondAddressSpace",
         withBank(part(jedecIdWithCfi({0x01, 0x02, 0x20}, 0x50, 1, 0xF0, 9), 2, 1u << 26), 0), -2, 0, 0, 0, 0,
         0, 0},
    };
}

// Carries no state of its own. It ties the table to the three parameterised tests below, and each
// of them builds its own flash and context for every row.
class SpiNorIdentification : public ::testing::TestWithParam<IDENT_CASE>
{
};

TEST_P(SpiNorIdentification, GivesTheRowsGeometry)
{
    const IDENT_CASE &c = GetParam();
    CSimulatedFlash Flash(c.Part);
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(c.Result, MORVEX_SPIFI_LIB_Init(&Context, 0));
    // A failed identification must leave the sector count at zero, and the rest of the row has no
    // meaning then.
    if (c.Result < 0) {
        EXPECT_EQ(0u, Context.Int.NumSectors);
        return;
    }
    EXPECT_EQ(c.PageShift, Context.Int.MinAlignProg);
    EXPECT_EQ(c.SectorShift, Context.Int.SectorSizeShift);
    // The sector count follows from the two shifts: a 16 MB device with 64 KB sectors gives 1 <<
    // (24 - 16) = 256.
    EXPECT_EQ(1u << (c.DevShift - c.SectorShift), Context.Int.NumSectors);
    EXPECT_EQ(c.Format, Context.Int.StatRegFormat);
    EXPECT_EQ(c.Type4BMode, Context.Int.Type4BMode);
    EXPECT_EQ(c.Only4B, Context.Int.Only4ByteAddress);
    // The identification leaves the complement-protect and quad-enable bits cleared.
    EXPECT_EQ(0, Flash.sim().SR2 & 0x42) << c.Name;
    // In this format the 0x40 bit is checked in SR1 as well. The row for 166 starts with SR1 at
    // 0x44, so there the bit has to be cleared actively.
    if (c.Format == 4) {
        EXPECT_EQ(0, Flash.sim().SR1 & 0x40);
    }
}

// Programs a range that starts below the flash's protected upper half (or below 16 MB where the
// device is larger), crosses it, starts and ends inside pages, and reads the whole array back.
TEST_P(SpiNorIdentification, ProgramsAcrossBoundariesAndChangesNothingElse)
{
    const IDENT_CASE &c = GetParam();
    if (c.Result < 0) {
        return;
    }
    CSimulatedFlash Flash(c.Part);
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    // The simulator's array is capped in the same way, so a 256 MB part is checked on 32 MB. The
    // boundary at 16 MB still lies inside it.
    U32 DevSize = std::min(1u << c.DevShift, MAX_SIM_ARRAY);
    // A 32 MB part gives 0x1000000, where 4-byte addressing begins; a 16 MB part is not larger
    // than MB16 and gives its middle, 0x800000.
    U32 Boundary = (1u << c.DevShift) > MB16 ? MB16 : DevSize / 2;
    // The range runs from 845 bytes below the boundary to 525 bytes above it, 1370 bytes in all.
    // Both ends fall inside a page for 256-byte and for 512-byte pages, so the library must split
    // off a partial page at each end.
    U32 Start = Boundary - 3 * 256 - 77;
    std::vector<U8> Data(3 * 256 + 77 + 2 * 256 + 13);
    // The seed comes from the row, so each run programs the same bytes and a failure can be
    // repeated.
    std::mt19937 Random(c.DevShift * 31 + c.Format);
    std::generate(Data.begin(), Data.end(), [&] { return (U8)Random(); });
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Program(&Context, Start, (U32)Data.size(), Data.data())) << c.Name;
    // Comparing the whole array, not just the range, also catches data that landed elsewhere, such
    // as at the start of the flash after an address lost its fourth byte.
    std::vector<U8> Expected(DevSize, 0xFF);
    std::copy(Data.begin(), Data.end(), Expected.begin() + Start);
    EXPECT_TRUE(Flash.array() == Expected) << c.Name;
    EXPECT_EQ(0u, Flash.sim().NumRejected) << c.Name;
    EXPECT_EQ(0, Flash.sim().Is4BMode) << "the flash is left in 3-byte mode";
}

// Erases two sectors that meet at the same boundary, on a flash whose bytes are all programmed.
TEST_P(SpiNorIdentification, ErasesAcrossBoundariesAndNothingElse)
{
    const IDENT_CASE &c = GetParam();
    if (c.Result < 0) {
        return;
    }
    CSimulatedFlash Flash(c.Part);
    // A new simulated flash is all 0xFF, on which an erase would leave no trace. With zeros
    // everywhere, each erased byte shows.
    std::fill(Flash.array().begin(), Flash.array().end(), 0x00);
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    U32 DevSize = std::min(1u << c.DevShift, MAX_SIM_ARRAY);
    U32 Sector = 1u << c.SectorShift;
    U32 Boundary = (1u << c.DevShift) > MB16 ? MB16 : DevSize / 2;
    // One sector on either side of the boundary: with 64 KB sectors on a 32 MB part these start at
    // 0xFF0000 and 0x1000000. On the 64 KB part with 32 KB sectors they are the whole device.
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Erase(&Context, Boundary - Sector, 2)) << c.Name;
    std::vector<U8> Expected(DevSize, 0x00);
    std::fill(Expected.begin() + (Boundary - Sector), Expected.begin() + (Boundary + Sector), 0xFF);
    EXPECT_TRUE(Flash.array() == Expected) << c.Name;
    EXPECT_EQ(0u, Flash.sim().NumRejected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(FlashTable, SpiNorIdentification, ::testing::ValuesIn(identCases()),
                         [](const ::testing::TestParamInfo<IDENT_CASE> &Info) {
                             return std::string(Info.param.Name);
                         });

// Returns copies of the logged entries with this command byte, in the order sent. The log also
// holds what Init sent, so tests that count entries of a later operation clear it first.
std::vector<SPI_NOR_SIM_LOG_ENTRY> entriesOf(const CSimulatedFlash &Flash, U8 Cmd)
{
    std::vector<SPI_NOR_SIM_LOG_ENTRY> Found;
    for (const SPI_NOR_SIM_LOG_ENTRY &e : Flash.log()) {
        if (e.Cmd == Cmd) {
            Found.push_back(e);
        }
    }
    return Found;
}

TEST(SpiNorCommands, DedicatedFourByteCommandsFromSixteenMegabytes)
{
    CSimulatedFlash Flash(with4B(part(jedecId({0xC2, 0x20, 0x19}), 4, 1u << 25), true, false));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    Flash.clearLog();
    std::vector<U8> Data(512, 0x5A);
    // The range is two whole pages that meet at 16 MB, so exactly one page program is due on each
    // side: 0x02 at 0xFFFF00 and 0x12 at 0x1000000.
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Program(&Context, MB16 - 256, 512, Data.data()));
    auto Low = entriesOf(Flash, 0x02);
    auto High = entriesOf(Flash, 0x12);
    ASSERT_EQ(1u, Low.size());
    ASSERT_EQ(1u, High.size());
    EXPECT_EQ(3, Low[0].NumAddrBytes);
    EXPECT_EQ(MB16 - 256, Low[0].Addr);
    EXPECT_EQ(4, High[0].NumAddrBytes);
    EXPECT_EQ(MB16, High[0].Addr);
    EXPECT_EQ(256u, High[0].NumData);
    // Erase: 0xD8 below, 0xDC with four address bytes from 16 MB.
    Flash.clearLog();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Erase(&Context, MB16 - 0x10000, 2));
    ASSERT_EQ(1u, entriesOf(Flash, 0xD8).size());
    ASSERT_EQ(1u, entriesOf(Flash, 0xDC).size());
    EXPECT_EQ(4, entriesOf(Flash, 0xDC)[0].NumAddrBytes);
}

TEST(SpiNorCommands, ModeSwitchBracketsOperationsAboveSixteenMegabytes)
{
    CSimulatedFlash Flash(with4B(part(jedecId({0xEF, 0x40, 0x19}), 4, 1u << 25), false, true));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    std::vector<U8> Init = Flash.commands();
    // Leaving 4-byte mode needs a write enable (0x06) directly before it, which is why the command
    // in front of 0xE9 is checked too.
    auto Exit = std::find(Init.begin(), Init.end(), 0xE9);
    ASSERT_NE(Init.end(), Exit) << "initialisation leaves 4-byte mode";
    EXPECT_EQ(0x06, *(Exit - 1));
    Flash.clearLog();
    std::vector<U8> Data(256, 0x11);
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Program(&Context, MB16 + 0x100, 256, Data.data()));
    std::vector<U8> Cmds = Flash.commands();
    // The first status read finds the protect bit part() set, so 0x06 0x01 clears it. Each run of
    // three 0x05 is a wait for the flash, in line with BusyPolls at 2: two busy answers, then
    // ready. The program itself sits between entering (0xB7) and leaving (0xE9) 4-byte mode, and
    // each switch has its own write enable.
    std::vector<U8> Expected{0x05, 0x06, 0x01, 0x05, 0x05, 0x05, 0x06, 0xB7,
                             0x06, 0x02, 0x05, 0x05, 0x05, 0x06, 0xE9};
    EXPECT_EQ(Expected, Cmds);
    EXPECT_EQ(4, entriesOf(Flash, 0x02)[0].NumAddrBytes);
    // Below 16 MB: no mode switch at all.
    Flash.clearLog();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Program(&Context, 0x100, 256, Data.data()));
    EXPECT_TRUE(entriesOf(Flash, 0xB7).empty());
    EXPECT_TRUE(entriesOf(Flash, 0xE9).empty());
}

TEST(SpiNorCommands, UnknownIdIsReadTwiceAroundTheModeReset)
{
    CSimulatedFlash Flash(part(jedecId({0x12, 0x34, 0x56}), 7, 1u << 22));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    EXPECT_EQ(-3, MORVEX_SPIFI_LIB_Init(&Context, 0));
    auto Log = Flash.log();
    // Exactly three commands also means that no status register is touched on a device the library
    // does not know.
    ASSERT_EQ(3u, Log.size());
    EXPECT_EQ(0x9F, Log[0].Cmd);
    EXPECT_EQ(0xFF, Log[1].Cmd);
    EXPECT_EQ(4, Log[1].NumAddrBytes);
    EXPECT_EQ(0xFFFFFFFFu, Log[1].Addr);
    EXPECT_EQ(0x9F, Log[2].Cmd);
    EXPECT_EQ(32u, Log[2].NumData);
}

TEST(SpiNorCommands, CfiDataIsReadAfterTheContinuationCodes)
{
    std::vector<U8> Id = jedecIdWithCfi({0x01, 0x02, 0x20}, 0x50, 1, 0x1A, 9);
    // The answer is now 3 continuation codes, 3 id bytes, the length and 44 CFI bytes, so CFI
    // offset 0 sits at index 7.
    Id.insert(Id.begin(), 3, 0x7F);
    CSimulatedFlash Flash(with4B(withBank(part(Id, 2, 1u << 26), 0), true, false));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    auto Reads = entriesOf(Flash, 0x9F);
    ASSERT_EQ(2u, Reads.size());
    // These 47 bytes end at index 46, which is CFI offset 39, and so include the exponents at 35
    // and 38. Without the 3 added for the continuation codes the read would end at offset 36 and
    // miss the write exponent.
    EXPECT_EQ(3u + 44u, Reads[1].NumData);
    EXPECT_EQ(9u, Context.Int.MinAlignProg);
    EXPECT_EQ(1u << 10, Context.Int.NumSectors);
}

TEST(SpiNorCommands, FormatZeroProgramErrorClearsFlagsAndDisablesWrites)
{
    CSimulatedFlash Flash(part(jedecId({0x20, 0xBA, 0x18}), 0, 1u << 24));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    // Removes the protect bit part() set, so the program has none to clear before its first page.
    Flash.sim().SR1 = 0;
    Flash.clearLog();
    // Set after Init, so the error meets the program and not the identification. The data covers
    // two pages, which lets the count of 0x02 show that the second was never sent.
    Flash.sim().InjectError = 1;
    std::vector<U8> Data(512, 0x00);
    EXPECT_EQ(-2, MORVEX_SPIFI_LIB_Program(&Context, 0, 512, Data.data()));
    std::vector<U8> Cmds = Flash.commands();
    ASSERT_GE(Cmds.size(), 2u);
    EXPECT_EQ(0x50, Cmds[Cmds.size() - 2]);
    EXPECT_EQ(0x04, Cmds.back());
    EXPECT_EQ(1u, entriesOf(Flash, 0x02).size()) << "programming stops at the failing page";
    EXPECT_EQ(0, Flash.sim().FlagStatus & 0x32);
}

TEST(SpiNorCommands, FormatTwoEraseErrorUsesItsClearCommand)
{
    CSimulatedFlash Flash(part(jedecId({0x01, 0x02, 0x15}), 2, 1u << 22));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    Flash.clearLog();
    Flash.sim().InjectError = 1;
    EXPECT_EQ(-2, MORVEX_SPIFI_LIB_Erase(&Context, 0, 3));
    std::vector<U8> Cmds = Flash.commands();
    // The format decides the clear command: 0x30 here, where format 0 sends 0x50. The write
    // disable (0x04) comes last in both.
    EXPECT_EQ(0x30, Cmds[Cmds.size() - 2]);
    EXPECT_EQ(0x04, Cmds.back());
    EXPECT_EQ(1u, entriesOf(Flash, 0xD8).size());
}

TEST(SpiNorCommands, FormatTenUnlocksGloballyBeforeEveryOperation)
{
    // SR1 starts at 0, without a protect bit, and the unlock (0x98) is still expected: in this
    // format it does not depend on what the status read returns.
    CSimulatedFlash Flash(withSR1(part(jedecId({0xBF, 0x26, 0x42}), 10, 1u << 22, 0x1000), 0));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    // The first pass programs and the second erases on the same context, which shows that the
    // unlock is repeated and not remembered.
    for (int Op = 0; Op < 2; Op++) {
        Flash.clearLog();
        std::vector<U8> Data(16, 0);
        ASSERT_EQ(0, Op ? MORVEX_SPIFI_LIB_Erase(&Context, 0x1000, 1)
                        : MORVEX_SPIFI_LIB_Program(&Context, 0, 16, Data.data()));
        std::vector<U8> Cmds = Flash.commands();
        std::vector<U8> Head(Cmds.begin(), Cmds.begin() + 3);
        EXPECT_EQ((std::vector<U8>{0x05, 0x06, 0x98}), Head);
        if (Op) {
            EXPECT_EQ(1u, entriesOf(Flash, 0x20).size());
        }
    }
}

TEST(SpiNorRanges, EmptyOrOutsideTheDeviceIsRefused)
{
    // 8 MB in 64 KB sectors makes 128 sectors, numbered 0 to 127. The refused calls below step
    // just past these limits.
    CSimulatedFlash Flash(part(jedecId({0x20, 0x20, 0x17}), 7, 1u << 23));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    Flash.clearLog();
    U8 Byte = 0;
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Program(&Context, 0, 0, &Byte));
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Program(&Context, (1u << 23) - 1, 2, &Byte));
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Program(&Context, 1u << 23, 1, &Byte));
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Erase(&Context, 0, 0));
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Erase(&Context, 0, 129));
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Erase(&Context, 0x10000 * 127, 2));
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Erase(&Context, 0x100, 1));
    // In 32 bits, 0x10000 + 0xFFFFFFFF * 0x10000 wraps to 0, so a check that only compared the end
    // of the range with the device size would accept it.
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Erase(&Context, 0x10000, 0xFFFFFFFFu));
    EXPECT_TRUE(Flash.log().empty()) << "nothing reached the flash";
    // The last byte on its own is valid, so the device size is an exclusive limit.
    EXPECT_EQ(0, MORVEX_SPIFI_LIB_Program(&Context, (1u << 23) - 1, 1, &Byte));
    EXPECT_EQ(0, Flash.array()[(1u << 23) - 1]);
}

TEST(SpiNorRanges, NoFourByteMethodRefusesAddressesAboveSixteenMegabytes)
{
    // Row 129 names no 4-byte method; with the bank register's EXTADD bit clear, a 3-byte address at
    // 16 MB would wrap to the flash's start.
    CSimulatedFlash Flash(
        withBank(part(jedecIdWithCfi({0x01, 0x20, 0x18}, 0x50, 1, 0x19, 8), 2, 1u << 25), 0x00));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    ASSERT_EQ(0u, Context.Int.Only4ByteAddress);
    std::vector<U8> Data(0x200, 0);
    // A request that crosses 16 MB is refused as a whole, while the one below that ends exactly
    // there is accepted, as its last address is 0xFFFFFF.
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Program(&Context, MB16 - 0x100, 0x200, Data.data()));
    EXPECT_EQ(-4, MORVEX_SPIFI_LIB_Erase(&Context, MB16 - 0x10000, 2));
    EXPECT_EQ(0, MORVEX_SPIFI_LIB_Program(&Context, MB16 - 0x100, 0x100, Data.data()));
    EXPECT_EQ(0xFF, Flash.array()[0]) << "nothing wrapped to the start";
}

TEST(SpiNorProtection, BitsAreReadAndRestored)
{
    CSimulatedFlash Flash(with4B(withSR1(part(jedecId({0xC2, 0x20, 0x19}), 4, 1u << 25), 0x44), true, false));
    MORVEX_SPIFI_LIB_CONTEXT Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, MORVEX_SPIFI_LIB_SESSION_KEEP_BITS));
    EXPECT_EQ(0x44, Flash.sim().SR1 & 0x7C) << "identification alone changes nothing";
    // Filled in the first session and used in the third. The contexts in between are replaced, so
    // the saved bits must live outside them.
    MORVEX_SPIFI_LIB_PROTECTION Prot{};
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_ReadProtection(&Context, &Prot));
    EXPECT_EQ(0x44, Prot.SR1Bits);
    Context = CSimulatedFlash::newContext();
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, 0));
    // Init without the keep flag clears the 0x40 bit in SR1 for this format, yet the context still
    // records that it was found set.
    EXPECT_EQ(1u, Context.Int.QEModeEnabled);
    U8 Byte = 0;
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Program(&Context, 0x01FFFFFF, 1, &Byte));
    EXPECT_EQ(0x00, Flash.sim().SR1 & 0x7C);
    Context = CSimulatedFlash::newContext();
    // The restore runs in a session that keeps the bits, so Init itself changes none of them. The
    // mask 0x7C covers both bits of 0x44.
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_Init(&Context, MORVEX_SPIFI_LIB_SESSION_KEEP_BITS));
    ASSERT_EQ(0, MORVEX_SPIFI_LIB_RestoreProtection(&Context, &Prot));
    EXPECT_EQ(0x44, Flash.sim().SR1 & 0x7C);
    EXPECT_EQ(0, Flash.array()[0x01FFFFFF]);
}

} // namespace
