// The board code and the entry points over the register model of the STM32H743 and the simulated
// flash behind its QUADSPI. Expected register values are the chip's fields as the board wiring
// needs them (pins, alternate functions, clock bits), not values read back from the code.
#include "TargetModel.h"

#include "flashloader/FlashOS.h"
#include "flashloader/FlashPrgBoard.h"
#include "flashloader/MORVEX_RBX_Lib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace NorfletTest;

namespace {

// The first address that three address bytes cannot reach. Tests place data on both sides of it to
// catch addresses that lose their top byte.
constexpr U32 MB16 = 0x01000000;

// A 32 MB flash with dedicated 4-byte commands, its quad-enable bit and a block-protect bit set.
FLASH_PART macronixWithQuadAndProtection()
{
    FLASH_PART p;
    p.Id = jedecId({0xC2, 0x20, 0x19});
    p.Format = 4;
    p.DevSize = 1u << 25;
    p.Has4BCommands = true;
    // 0x40 is the quad-enable bit and 0x04 a block-protect bit.
    p.SR1 = 0x44;
    return p;
}

// Runs the loader against a simulated flash and the register model in front of it. Each test ends
// by turning every violation the model recorded into a failure, so a test can fail without a
// failed expectation of its own.
class BoardSupport : public ::testing::Test
{
protected:
    // Declared before Target, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    CSimulatedFlash Flash{macronixWithQuadAndProtection()};
    CTargetModel Target{Flash};

    void TearDown() override
    {
        for (const std::string &v : Target.violations()) {
            ADD_FAILURE() << v;
        }
    }

    // Registers an application might have set before the loader runs.
    void setApplicationState()
    {
        // These values differ from what Init sets up, so a register that UnInit forgets to put
        // back shows up in the comparison.
        Target.reg(QSPI_CR) = 0x8A00F021;
        Target.reg(QSPI_DCR) = 0x00100701;
        Target.reg(QSPI_CCR) = 0x20000000;
        Target.reg(RCC_D1CCIPR) = 0x00000023; // QSPISEL 2 (PLL2)
        Target.reg(RCC_AHB3ENR) = 0x00000001; // QUADSPI clock off
        // The clocks of ports B and F (bits 1 and 5) are off here, so Init has to switch them on
        // and UnInit off again.
        Target.reg(RCC_AHB4ENR) = 0x00000101; // port A and a clock outside the GPIO bits
        U32 Seed = 0x9E3779B9;
        for (U32 Port : {GPIOB_BASE, GPIOF_BASE}) {
            for (U32 Off : GPIO_OFFSETS) {
                // A fixed pseudo-random sequence gives the pin registers varied values that are
                // the same on every run.
                Seed = Seed * 1664525u + 1013904223u;
                // Offset 0x04 is the output type register, which has one bit for each of the 16
                // pins, so the upper half stays zero.
                Target.reg(Port + Off) = Off == 0x04 ? (Seed & 0xFFFF) : Seed;
            }
        }
    }

    // Snapshot of the registers a session must leave as it found them. Keyed by address, so a
    // failed comparison prints which register differs.
    std::map<U32, U32> restoredRegisters()
    {
        std::map<U32, U32> r;
        for (U32 a : {QSPI_CR, QSPI_DCR, QSPI_CCR, RCC_D1CCIPR, RCC_AHB3ENR, RCC_AHB4ENR}) {
            r[a] = Target.reg(a);
        }
        for (U32 Port : {GPIOB_BASE, GPIOF_BASE}) {
            for (U32 Off : GPIO_OFFSETS) {
                r[Port + Off] = Target.reg(Port + Off);
            }
        }
        return r;
    }
};

// Expected setup of one flash pin. Af is the alternate function number; Pull is the two-bit field,
// 0 for none and 1 for pull-up.
struct PIN_EXPECT
{
    U32 Port;
    U32 Pin;
    U32 Af;
    U32 Pull;
};

TEST_F(BoardSupport, InitSetsUpThePeripheralAndPinsAndUnInitPutsEverythingBack)
{
    setApplicationState();
    std::map<U32, U32> Before = restoredRegisters();
    ASSERT_EQ(0, Init(0, 0, 0));
    EXPECT_TRUE(Target.isMemoryMapped());
    // 0x20000000 is the bit the application had set, which Init keeps. The rest selects
    // memory-mapped mode with read command 0x13, four address bytes and one line for each phase.
    EXPECT_EQ(0x20000000u | 0x0D003513u, Target.reg(QSPI_CCR));
    EXPECT_EQ(0u, Target.reg(RCC_D1CCIPR) & 0x30) << "AHB clock as kernel clock";
    EXPECT_NE(0u, Target.reg(RCC_AHB3ENR) & 0x4000);
    EXPECT_EQ(0x22u, Target.reg(RCC_AHB4ENR) & 0x22);
    // Both writes are needed: the first puts the peripheral into reset, the second lets it out
    // again.
    EXPECT_EQ((std::vector<U32>{0x4000, 0x0000}), Target.writesTo(RCC_AHB3RSTR)) << "reset pulse";
    EXPECT_EQ(1u, Target.reg(QSPI_CR) & 1);
    // The masked-out bits are not compared, and the enable bit was checked above. What remains
    // shows a prescaler of 1 in the top byte, where the application had 0x8A.
    EXPECT_EQ(0x01000300u, Target.reg(QSPI_CR) & ~0x00FFF02Fu & ~1u);
    // Compares only flash size, chip-select high time and clock mode. The application's 16, 7 and
    // 1 must have become 26, 0 and 0.
    EXPECT_EQ(0x001A0000u, Target.reg(QSPI_DCR) & ~0xFFE0F8FEu);
    // The flash's pins: alternate function, very high speed, push-pull, pull-up on NCS only.
    for (const PIN_EXPECT &p : {PIN_EXPECT{GPIOF_BASE, 10, 9, 0}, PIN_EXPECT{GPIOB_BASE, 6, 10, 1},
                                PIN_EXPECT{GPIOF_BASE, 8, 10, 0}, PIN_EXPECT{GPIOF_BASE, 9, 10, 0},
                                PIN_EXPECT{GPIOF_BASE, 7, 9, 0}, PIN_EXPECT{GPIOF_BASE, 6, 9, 0}}) {
        // Pins 0 to 7 are in the low alternate function register, 8 to 15 in the high one, four
        // bits each. Pin 10 is at (10 & 7) * 4 = 8 in the high one.
        U32 Afr = Target.reg(p.Port + (p.Pin < 8 ? 0x20 : 0x24));
        EXPECT_EQ(p.Af, (Afr >> ((p.Pin & 7) * 4)) & 0xF) << "pin " << p.Pin;
        EXPECT_EQ(2u, (Target.reg(p.Port + 0x00) >> (2 * p.Pin)) & 3) << "pin " << p.Pin;
        EXPECT_EQ(3u, (Target.reg(p.Port + 0x08) >> (2 * p.Pin)) & 3) << "pin " << p.Pin;
        EXPECT_EQ(0u, (Target.reg(p.Port + 0x04) >> p.Pin) & 1) << "pin " << p.Pin;
        EXPECT_EQ(p.Pull, (Target.reg(p.Port + 0x0C) >> (2 * p.Pin)) & 3) << "pin " << p.Pin;
    }
    // A program in between clears the flash's protection and quad-enable bits ...
    std::vector<U8> Data(0x300, 0x3C);
    // The range starts 0x100 below 16 MB and ends 0x200 above it, so one call programs both sides.
    ASSERT_EQ(0, MORVEX_OPEN_Program(FLASH_WINDOW + MB16 - 0x100, (U32)Data.size(), Data.data()));
    EXPECT_EQ(0, Flash.sim().SR1 & 0x7C);
    ASSERT_EQ(0, UnInit(0));
    // ... which UnInit sets again, with every register, clock and pin as before.
    EXPECT_EQ(0x44, Flash.sim().SR1 & 0x7C);
    EXPECT_EQ(Before, restoredRegisters());
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Flash.array().begin() + MB16 - 0x100));
}

TEST_F(BoardSupport, UnInitWithoutInitChangesNothing)
{
    setApplicationState();
    std::map<U32, U32> Before = restoredRegisters();
    // UnInit reports success, yet must not write back a state that no Init has saved.
    ASSERT_EQ(0, UnInit(0));
    EXPECT_EQ(Before, restoredRegisters());
}

TEST_F(BoardSupport, SecondInitKeepsTheFirstSavedState)
{
    setApplicationState();
    std::map<U32, U32> Before = restoredRegisters();
    ASSERT_EQ(0, Init(0, 0, 0));
    // If the second Init saved again, it would store the loader's own settings, and UnInit would
    // restore those instead of the application's.
    ASSERT_EQ(0, Init(0, 0, 0));
    ASSERT_EQ(0, UnInit(0));
    EXPECT_EQ(Before, restoredRegisters());
}

struct WATCHDOG_CASE
{
    U32 Counter, Window;
    bool Reloads;
};

// The hardware resets the chip if this watchdog is reloaded while its counter is above the window
// value. Equal values already allow the reload, as the third and fourth cases show.
TEST_F(BoardSupport, WindowWatchdogIsReloadedOnlyInsideItsWindow)
{
    for (const WATCHDOG_CASE &c : {WATCHDOG_CASE{0x50, 0x40, false}, WATCHDOG_CASE{0x3F, 0x40, true},
                                   WATCHDOG_CASE{0x40, 0x40, true}, WATCHDOG_CASE{0x7F, 0x7F, true}}) {
        Target.reg(WWDG_CR) = 0x80 | c.Counter;
        // The extra bits 0x80 and 0x200 check that only the counter and window fields are
        // compared. Unmasked, the first case would be 0xD0 against 0x240 and wrongly look ready
        // for a reload.
        Target.reg(WWDG_CFR) = 0x200 | c.Window;
        Target.clearWrites();
        _FeedWatchdog();
        // The independent watchdog is fed in every case, whatever the window watchdog's state.
        EXPECT_EQ((std::vector<U32>{0xAAAA}), Target.writesTo(IWDG_KR));
        EXPECT_EQ(c.Reloads ? std::vector<U32>{0x7F} : std::vector<U32>{}, Target.writesTo(WWDG_CR))
            << "counter " << c.Counter << " window " << c.Window;
    }
}

TEST_F(BoardSupport, InitSwitchesTheIndependentWatchdogsWindowOff)
{
    Target.reg(IWDG_WINR) = 0x123;
    ASSERT_EQ(0, Init(0, 0, 0));
    // 0xFFF is the largest window value, so a reload is allowed at any count.
    EXPECT_EQ((std::vector<U32>{0xFFF}), Target.writesTo(IWDG_WINR));
    auto KeyWrites = Target.writesTo(IWDG_KR);
    ASSERT_FALSE(KeyWrites.empty());
    // The window register is write-protected until this key is written, so the key has to come
    // first.
    EXPECT_EQ(0x5555u, KeyWrites.front());
    UnInit(0);
    Target.clearWrites();
    // The register still holds 0xFFF from the first session, so this Init finds the window already
    // off.
    ASSERT_EQ(0, Init(0, 0, 0));
    EXPECT_TRUE(Target.writesTo(IWDG_WINR).empty()) << "a window that is off is left alone";
    UnInit(0);
}

TEST_F(BoardSupport, DataCacheIsCleanedSetBySetAndWayByWay)
{
    // Bit 16 is the data cache enable, which the cleaning routines depend on.
    Target.reg(SCB_CCR) = 0x00070200; // data and instruction caches on
    Target.clearWrites();
    _CleanAndInvalDCache();
    std::vector<U32> Writes = Target.writesTo(SCB_DCCISW);
    // The count together with the set comparison below proves that each line is cleaned exactly
    // once: 1024 writes with 1024 different values leave no room for duplicates.
    ASSERT_EQ(256u * 4u, Writes.size()) << "sets times ways";
    std::set<U32> Expected;
    for (U32 Set = 0; Set < 256; Set++) {
        for (U32 Way = 0; Way < 4; Way++) {
            // The set number starts at bit 5, above the offset in a 32-byte line, and the way
            // number takes the top two bits.
            Expected.insert((Set << 5) | (Way << 30));
        }
    }
    EXPECT_EQ(Expected, std::set<U32>(Writes.begin(), Writes.end()));
    EXPECT_EQ((255u << 5) | (3u << 30), Writes.front()) << "from the last set and way down";
    EXPECT_EQ(0u, Writes.back());
}

TEST_F(BoardSupport, DataCacheOffWritesNoRegister)
{
    // Bit 16 is clear, so both the whole-cache and the by-address routine must return without a
    // write.
    Target.reg(SCB_CCR) = 0x00000200;
    Target.clearWrites();
    _CleanAndInvalDCache();
    _CleanAndInvalDCacheLines(RAM_BASE, 48);
    EXPECT_TRUE(Target.writes().empty());
}

TEST_F(BoardSupport, RecordLinesAreCleanedByAddress)
{
    Target.reg(SCB_CCR) = 0x00010000;
    Target.clearWrites();
    // 48 bytes would fit in two lines, but from 0x1C they reach 0x4B and touch three. The start is
    // rounded down to its line, otherwise the first or last line would be missed.
    _CleanAndInvalDCacheLines(RAM_BASE + 0x1C, 48);
    EXPECT_EQ((std::vector<U32>{RAM_BASE, RAM_BASE + 0x20, RAM_BASE + 0x40}), Target.writesTo(SCB_DCCIMVAC));
}

TEST_F(BoardSupport, FiveAddressBytesSendTheCommandWithoutAddress)
{
    U32 Tmp = 0xFFFFFFFF;
    // An address length of 5 means that no address is sent, although one is passed. 0x06 is write
    // enable, so the flash's WEL bit shows that the command arrived.
    _cb_ExecCmd(0x06, 0x123456, 5, nullptr, 0, 0, &Tmp);
    EXPECT_EQ(0u, Tmp);
    auto Log = Flash.log();
    ASSERT_EQ(1u, Log.size());
    EXPECT_EQ(0x06, Log[0].Cmd);
    EXPECT_EQ(0, Log[0].NumAddrBytes);
    EXPECT_EQ(1, Flash.sim().WEL);
}

TEST_F(BoardSupport, CommandsReachTheFlashThroughTheDataRegister)
{
    U32 Tmp = 0;
    U8 Id[4] = {};
    _cb_ExecCmd(0x9F, 0, 0, Id, 4, 0, &Tmp);
    // The part has three ID bytes; the fourth byte read comes back as 0.
    EXPECT_EQ((std::vector<U8>{0xC2, 0x20, 0x19, 0x00}), std::vector<U8>(Id, Id + 4));
    U8 Data[3] = {0x01, 0x02, 0x03};
    // A program command takes effect only after write enable.
    _cb_ExecCmd(0x06, 0, 0, nullptr, 0, 0, &Tmp);
    // Clears the protection directly in the simulation, as no Init runs here to prepare the part.
    Flash.sim().SR1 = 0;
    _cb_ExecCmd(0x12, MB16 + 5, 4, Data, 3, 0x80, &Tmp);
    EXPECT_EQ(0x03, Flash.array()[MB16 + 7]);
    U8 Status = 0x01;
    // Status starts as busy so that the loop is entered. The limit of ten polls turns a flash that
    // stays busy into a failed check instead of an endless loop.
    for (int Poll = 0; Poll < 10 && (Status & 1); Poll++) {
        _cb_ExecCmd(0x05, 0, 0, &Status, 1, 0, &Tmp);
    }
    EXPECT_EQ(0, Status & 1);
    U8 Back[3] = {};
    _cb_ExecCmd(0x13, MB16 + 5, 4, Back, 3, 0, &Tmp);
    EXPECT_EQ(0x02, Back[1]);
}

TEST_F(BoardSupport, EntryPointsEraseProgramAndBlankCheck)
{
    // Four 64 KB sectors of zeros, so that an erase reaching past sector 1 on either side is
    // visible in the bytes next to it.
    std::fill(Flash.array().begin(), Flash.array().begin() + 0x40000, 0x00);
    ASSERT_EQ(0, Init(0, 0, 0));
    ASSERT_EQ(0, EraseSector(FLASH_WINDOW + 0x10000));
    EXPECT_EQ(0x00, Flash.array()[0xFFFF]);
    EXPECT_EQ(0xFF, Flash.array()[0x10000]);
    EXPECT_EQ(0xFF, Flash.array()[0x1FFFF]);
    EXPECT_EQ(0x00, Flash.array()[0x20000]);
    EXPECT_EQ(MORVEX_OPEN_BLANK, BlankCheck(FLASH_WINDOW + 0x10000, 0x10000, 0xFF));
    // One byte more than the sector takes in the first zero of the next one.
    EXPECT_EQ(MORVEX_OPEN_NOT_BLANK, BlankCheck(FLASH_WINDOW + 0x10000, 0x10001, 0xFF));
    // The last one to three bytes count too.
    U8 Zero = 0;
    // Puts a zero at offset 0x1002. A check of 0x1003 bytes ends on it, one of 0x1002 bytes stops
    // just before it, and one from 0x1003 starts just behind it.
    ASSERT_EQ(0, MORVEX_OPEN_Program(FLASH_WINDOW + 0x10000 + 0x1002, 1, &Zero));
    EXPECT_EQ(MORVEX_OPEN_NOT_BLANK, BlankCheck(FLASH_WINDOW + 0x10000, 0x1003, 0xFF));
    EXPECT_EQ(MORVEX_OPEN_BLANK, BlankCheck(FLASH_WINDOW + 0x10000, 0x1002, 0xFF));
    EXPECT_EQ(MORVEX_OPEN_BLANK, BlankCheck(FLASH_WINDOW + 0x10000 + 0x1003, 0x5, 0xFF)) << "unaligned start";
    // Several sectors at once, across 16 MB.
    std::fill(Flash.array().begin() + MB16 - 0x20000, Flash.array().begin() + MB16 + 0x20000, 0x00);
    // The count is in sectors: two from 64 KB below 16 MB, one on each side of the boundary. The
    // bytes just outside must keep their zeros.
    ASSERT_EQ(0, MORVEX_OPEN_Erase(FLASH_WINDOW + MB16 - 0x10000, 0, 2));
    EXPECT_EQ(0x00, Flash.array()[MB16 - 0x10001]);
    EXPECT_EQ(MORVEX_OPEN_BLANK, BlankCheck(FLASH_WINDOW + MB16 - 0x10000, 0x20000, 0xFF));
    EXPECT_EQ(0x00, Flash.array()[MB16 + 0x10000]);
    EXPECT_EQ(0xFF, Flash.array()[0x10000]) << "nothing wrapped to the start";
    ASSERT_EQ(0, UnInit(0));
}

TEST_F(BoardSupport, RangesOutsideTheFlashAreRefused)
{
    ASSERT_EQ(0, Init(0, 0, 0));
    std::vector<U8> Data(0x100, 0);
    // Drops the commands that Init sent, so the log holds only what the refused calls cause.
    Flash.clearLog();
    // Program answers 4 and Erase 7 for a refused range. Tried are a start below the window, a
    // start at its 64 MB end, an empty length and a sector count that runs past the end.
    EXPECT_EQ(4, MORVEX_OPEN_Program(FLASH_WINDOW - 0x100, 0x100, Data.data()));
    EXPECT_EQ(4, MORVEX_OPEN_Program(FLASH_WINDOW + 0x04000000, 0x100, Data.data()));
    EXPECT_EQ(4, MORVEX_OPEN_Program(FLASH_WINDOW, 0, Data.data()));
    EXPECT_EQ(7, MORVEX_OPEN_Erase(FLASH_WINDOW + 0x04000000, 0, 1));
    EXPECT_EQ(7, MORVEX_OPEN_Erase(FLASH_WINDOW, 0, 0x1000));
    auto Log = Flash.log();
    // The program and 64 KB erase commands, each in its form for three and for four address bytes.
    EXPECT_TRUE(std::none_of(Log.begin(), Log.end(), [](const SPI_NOR_SIM_LOG_ENTRY &e) {
        return e.Cmd == 0x02 || e.Cmd == 0x12 || e.Cmd == 0xD8 || e.Cmd == 0xDC;
    })) << "nothing was programmed or erased";
    // The flash is 32 MB: the window's upper half is refused by the device size.
    EXPECT_EQ(4, MORVEX_OPEN_Program(FLASH_WINDOW + 0x02000000, 0x100, Data.data()));
    // The range starts inside the device and its last four bytes lie beyond it, so checking the
    // start alone would not catch it.
    EXPECT_EQ(MORVEX_SPIFI_LIB_ERR_RANGE, BlankCheck(FLASH_WINDOW + 0x02000000 - 4, 8, 0xFF));
    EXPECT_EQ(MORVEX_SPIFI_LIB_ERR_RANGE, BlankCheck(FLASH_WINDOW, 0, 0xFF));
    UnInit(0);
}

TEST_F(BoardSupport, BlankCheckFeedsTheWatchdogsWhateverTheAlignment)
{
    ASSERT_EQ(0, Init(0, 0, 0));
    // A 1 MiB check is fed at least once per 4 KiB, from a word boundary or from an odd address.
    for (uint32_t Start : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(Start);
        Target.clearWrites();
        ASSERT_EQ(MORVEX_OPEN_BLANK, BlankCheck(FLASH_WINDOW + Start, 0x100000, 0xFF));
        // 0x100000 / 4096 = 256 feeds at least.
        EXPECT_GE(Target.writesTo(IWDG_KR).size(), 0x100000u / 4096u);
    }
    UnInit(0);
}

// Init succeeds with an unknown part. The failure appears in the later calls: BlankCheck returns
// the identification error itself, while Program and Erase answer with their usual 4 and 7.
TEST(BoardSupportIdentification, BlankCheckPassesIdentificationFailuresThrough)
{
    FLASH_PART Unknown;
    Unknown.Id = jedecId({0x12, 0x34, 0x56});
    CSimulatedFlash Flash(Unknown);
    CTargetModel Target(Flash);
    ASSERT_EQ(0, Init(0, 0, 0));
    EXPECT_EQ(-3, BlankCheck(FLASH_WINDOW, 0x100, 0xFF));
    EXPECT_EQ(4, MORVEX_OPEN_Program(FLASH_WINDOW, 1, Flash.array().data()));
    EXPECT_EQ(7, MORVEX_OPEN_Erase(FLASH_WINDOW, 0, 1));
    ASSERT_EQ(0, UnInit(0));
    // This test does not use the fixture, so it has to look at the model's violations itself.
    EXPECT_TRUE(Target.violations().empty());
}

} // namespace

namespace {

struct PROTECTION_CASE
{
    const char *Name;
    std::vector<U8> Id;
    U32 Format;
    U32 DevSize;
    U8 SR1, SR2;         // before Init
    // Only these bits are compared after UnInit, since other status bits may change during a
    // session.
    U8 SR1Mask, SR2Mask; // the format's protection and quad-enable bits
};

// Empty because the simulated part depends on the parameter; the test body builds the flash and
// the model itself.
class FlashBitsAcrossASession : public ::testing::TestWithParam<PROTECTION_CASE>
{
};

// Whatever a session clears to program, UnInit sets again: complement-protect (format 3), quad-enable
// in SR1 (format 4) or SR2 (format 6), and the block-protect bits.
TEST_P(FlashBitsAcrossASession, UnInitPutsThemBack)
{
    const PROTECTION_CASE &c = GetParam();
    FLASH_PART Part;
    Part.Id = c.Id;
    Part.Format = c.Format;
    Part.DevSize = c.DevSize;
    Part.SR1 = c.SR1;
    Part.SR2 = c.SR2;
    CSimulatedFlash Flash(Part);
    CTargetModel Target(Flash);
    ASSERT_EQ(0, Init(0, 0, 0));
    std::vector<U8> Data(0x100, 0x42);
    ASSERT_EQ(0, MORVEX_OPEN_Program(FLASH_WINDOW + 0x1000, 0x100, Data.data()));
    // Shows that Init or Program really lifted the protection; without this, bits that were never
    // cleared would also pass the comparison at the end.
    EXPECT_EQ(0x42, Flash.array()[0x1000]) << "programmed although protected before";
    EXPECT_EQ(0, Flash.sim().SR1 & c.SR1Mask & 0x7C) << "block protection cleared for the session";
    ASSERT_EQ(0, UnInit(0));
    EXPECT_EQ(c.SR1 & c.SR1Mask, Flash.sim().SR1 & c.SR1Mask);
    EXPECT_EQ(c.SR2 & c.SR2Mask, Flash.sim().SR2 & c.SR2Mask);
    EXPECT_TRUE(Target.violations().empty());
}

// Each case sets a block-protect bit in SR1 plus the special bit of its format. In the second case
// both share SR1: 0x48 is quad-enable 0x40 and block-protect 0x08.
INSTANTIATE_TEST_SUITE_P(Formats, FlashBitsAcrossASession,
                         ::testing::Values(PROTECTION_CASE{"ComplementProtect", jedecId({0xEF, 0x40, 0x16}),
                                                           3, 1u << 22, 0x04, 0x40, 0x1C, 0x40},
                                           PROTECTION_CASE{"QuadEnableInSR1", jedecId({0xC2, 0x20, 0x19}), 4,
                                                           1u << 25, 0x48, 0x00, 0x7C, 0x00},
                                           PROTECTION_CASE{"QuadEnableInSR2", jedecId({0xC8, 0x40, 0x18}), 6,
                                                           1u << 24, 0x0C, 0x02, 0x7C, 0x02}),
                         [](const ::testing::TestParamInfo<PROTECTION_CASE> &Info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so a new case needs a Name without spaces or dashes.
                             return std::string(Info.param.Name);
                         });

} // namespace
