// The GUI thread's synchronous reads on a cache miss (memory, a value, a register, a system
// register, a symbol's data) and the vector-catch rows while the device thread holds its global
// lock, as it does through a step or a download: each answers within the posted call's time
// limit with the unknown answer, leaves the caches unknown (not failed), and reads the target's
// value once the device thread is free. The bytes come from objdump's dump of the demo program.

#include "common/DeviceLockHolder.h"
#include "common/DeviceTestSupport.h"
#include "common/HangWatchdog.h"
#include "common/ReadelfSymbols.h"
#include "common/ScriptedCoreRegisters.h"
#include "common/ThreadedFakeDevice.h"

#include "device/memory/MemImage.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/RegCache.h"
#include "expr/DeviceDataManager.h"
#include "program/reader/handles/SymLocation.h"
#include "views/breakpoints/BreakpointDevice.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Named, so that a unity batch of test files cannot mix these helpers with another file's.
namespace GuiLockReads {

// Handed to the watchdog of both tests, so a read that blocks on the device's lock ends at a limit
// instead of stalling the run.
constexpr std::chrono::seconds kHangLimit{60};
constexpr int kArmCore = 0x030000FF; // Cortex-M3
// Sixteen bytes cover both words the cases check, the one at main and the one at main + 4, and fit
// one full objdump row of four groups.
constexpr U32 kReadBytes = 16;
constexpr U32 kR0 = 0;
constexpr U64 kR0Value = 0x2000C0DE;
constexpr U64 kMspValue = 0x20003FF0;
const char *const kMsp = "MSP";

QString DemoElf()
{
    return QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
}

// main's address (readelf) and the program's bytes there (objdump -s, in memory order).
bool MainBytes(U64 *address, std::vector<U8> *bytes)
{
    *address = ~0ull;
    // The all-ones address stands for "not found"; if several functions were named main, the last
    // one listed would win.
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(
             RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), DemoElf()}))) {
        if (symbol.Name == "main")
            *address = symbol.Value;
    }
    if (*address == ~0ull)
        return false;
    // The stop address is exclusive, so main to main + 16 asks for exactly kReadBytes bytes.
    const std::string dump =
        RunTool(QStringLiteral("arm-none-eabi-objdump"),
                {QStringLiteral("-s"), QStringLiteral("-j"), QStringLiteral(".text"),
                 QStringLiteral("--start-address=0x%1").arg(*address, 0, 16),
                 QStringLiteral("--stop-address=0x%1").arg(*address + kReadBytes, 0, 16), DemoElf()});
    // " 8000154 80b582b0 00af0b4b  ...." : the address, then up to four groups of bytes.
    static const QRegularExpression row(QStringLiteral("^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ?){1,4})"));
    bytes->clear();
    // Header lines do not begin with a space and a hex address, so they are skipped. The two
    // spaces before the text column end the match, which keeps its characters out of the bytes.
    for (const QString &line : QString::fromStdString(dump).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            continue;
        const QString hex = match.captured(2).remove(QLatin1Char(' '));
        // Two digits make one byte, in the order printed: "80b582b0" gives 0x80, 0xB5, 0x82, 0xB0,
        // with no swapping into words.
        for (int i = 0; i + 1 < hex.size(); i += 2)
            bytes->push_back(U8(hex.mid(i, 2).toUInt(nullptr, 16)));
    }
    // A tool that failed or a short dump gives fewer bytes and is reported here as failure.
    return bytes->size() == kReadBytes;
}

// Joins a fake device, halted and connected, to the data manager singleton. The fake probe is
// loaded with the program's own bytes at main, so the expected values come from objdump and not
// from the code under test.
class GuiWithoutDeviceLockReadsConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DrainEvents();
        ASSERT_TRUE(MainBytes(&m_Main, &m_Bytes));
        CDevice &device = *m_Fake.Device;
        device.SetConnected(true);
        device.SetRunning(false);
        device.SetHalted(true);
        device.SetStopped(true);
        device.SetStartupComplete(true);
        m_Fake.Probe.SetHalted(1);
        m_Fake.Probe.SetMemory(m_Main, m_Bytes);
        m_Manager = CDeviceDataManager::GetInstance();
        DeviceListeners_SetDataManager(m_Manager);
        // The manager is a singleton that outlives each test, so requests still pending from an
        // earlier one are dropped before the caches are set up.
        m_Manager->DropAllRequests();
        MemImage_SelectLayout(Image(), 4);
        MemImage_Init(Image(), 0);
        // With the register cache emptied, the first ask for a register has to be a miss.
        RegCache_Free(Regs());
    }
    void TearDown() override
    {
        m_Manager->DropAllRequests();
        DrainEvents();
        MemImage_Clear(Image());
        RegCache_Free(Regs());
    }

    MEM_IMAGE *Image() { return m_Fake.Device->GetMemory().GetImage(); }
    REG_CACHE *Regs() { return m_Fake.Device->GetRegisters().GetRegCache(); }
    // Asks for the status of one byte without its data. The status starts as DATA_VALID, so a call
    // that left it untouched could not pass for DATA_INVALID.
    U8 CachedStatus(U64 address)
    {
        U8 status = DATA_VALID;
        MemImage_Read(Image(), nullptr, address, 1, nullptr, &status);
        return status;
    }

    CThreadedFakeDevice m_Fake;
    // Built on m_Fake's device, so it must stay declared after m_Fake: members are constructed in
    // declaration order and destroyed in reverse.
    CScriptedCoreRegisters m_Registers{*m_Fake.Device, {{kR0, kR0Value}}, {{kMsp, kMspValue}}};
    CDeviceDataManager *m_Manager = nullptr;
    U64 m_Main = 0;
    std::vector<U8> m_Bytes;
};

// Each case is asked twice, first while another thread holds the device's lock and then after its
// release. The second ask also shows that the first left no failure behind in a cache.
TEST_F(GuiWithoutDeviceLockReadsConcurrency, CacheMissesAnswerWithinTheTimeLimitAndReadOnceFree)
{
    telvo_test::HangWatchdog watchdog(kHangLimit, "GuiWithoutDeviceLockReadsConcurrency.CacheMisses");
    U32 expectedWord = 0;
    std::memcpy(&expectedWord, m_Bytes.data(), sizeof expectedWord); // little-endian target and host

    struct CASE
    {
        const char *Name;
        // Asks once; whether the answer is the one expected (held: unknown, free: the value).
        std::function<bool(bool held)> Ask;
    };
    const CASE cases[] = {
        {"memory bytes",
         [&](bool held) {
             // While the lock is held the cached byte must stay DATA_INVALID, since a refused read
             // says nothing about the target's memory.
             std::vector<U8> data(kReadBytes, 0);
             const int read = m_Manager->ReadMem(m_Main, nullptr, kReadBytes, 0, 0, 0, data.data());
             if (held)
                 return read < 0 && CachedStatus(m_Main) == DATA_INVALID;
             return read == int(kReadBytes) && data == m_Bytes && CachedStatus(m_Main) == DATA_VALID;
         }},
        {"memory value",
         [&](bool held) {
             // Reads the second word. With the sample row above, the bytes 00 af 0b 4b would be
             // expected as 0x4B0BAF00. READ_VALUE_FROM_TARGET also shows that the value did not
             // come from the cache.
             U32 value = 0;
             const int read = m_Manager->ReadMemValue(m_Main + 4, 4, 0, reinterpret_cast<U8 *>(&value));
             U32 expected = 0;
             std::memcpy(&expected, m_Bytes.data() + 4, sizeof expected);
             if (held)
                 return read == CDeviceDataManager::READ_VALUE_FAILED;
             return read == CDeviceDataManager::READ_VALUE_FROM_TARGET && value == expected;
         }},
        {"symbol data in memory",
         [&](bool held) {
             // Runs before both asks, so the free one cannot be answered from memory cached in
             // between.
             MemImage_InvalidateAll(Image());
             U32 value = 0;
             const int read =
                 m_Manager->ReadSymData(ElfLoc_Memory(m_Main), 4, reinterpret_cast<U8 *>(&value));
             if (held)
                 return read < 0 && CachedStatus(m_Main) == DATA_INVALID;
             return read == 0 && value == expectedWord;
         }},
        {"core register",
         [&](bool held) {
             U64 value = 0;
             // Starts as DATA_VALID so that the held ask passes only if the call itself writes
             // DATA_FAILED. That is the status handed to the caller; the later free ask must still
             // succeed.
             U8 status = DATA_VALID;
             const int read = m_Manager->ReadReg(kR0, &value, &status);
             if (held)
                 return read < 0 && status == DATA_FAILED;
             return read == 0 && status == DATA_VALID && value == kR0Value;
         }},
        {"system register",
         [&](bool held) {
             U64 value = 0;
             const int read = m_Manager->ReadSysReg(kMsp, &value);
             return held ? read < 0 : read == 0 && value == kMspValue;
         }},
    };
    for (const CASE &test : cases) {
        SCOPED_TRACE(test.Name);
        // Without this, bytes cached by the previous case would answer the next one and no miss
        // would occur. It covers memory only; each register is asked in a single case.
        MemImage_InvalidateAll(Image());
        {
            // The inner block bounds the holder's lifetime, so the lock is free again before the
            // second ask.
            CDeviceLockHolder holder(*m_Fake.Device);
            EXPECT_TRUE(test.Ask(true)) << "not the unknown answer while the device held its lock";
            EXPECT_TRUE(holder.ReleasedByOwner()) << "the read waited for the device's lock";
        }
        EXPECT_TRUE(test.Ask(false)) << "not the target's value once the device thread was free";
    }
}

TEST_F(GuiWithoutDeviceLockReadsConcurrency, VectorCatchRowsComeWhileTheDeviceHoldsItsLock)
{
    telvo_test::HangWatchdog watchdog(kHangLimit, "GuiWithoutDeviceLockReadsConcurrency.VectorCatch");
    CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    CoreModelLink_Register();
    ASSERT_GE(CorePlugin_Setup(kArmCore), 0);
    // Declared outside the block so that the answers are checked after the holder is gone.
    int count = 0;
    VECTOR_CATCH_INFO first{};
    int firstAnswer = -1;
    {
        CDeviceLockHolder holder(*m_Fake.Device);
        // With a null row only the count is wanted; the next call fills row 0 and must return the
        // same count.
        count = BreakpointDevice_Get().GetVectorCatchInfo(0, nullptr);
        firstAnswer = BreakpointDevice_Get().GetVectorCatchInfo(0, &first);
        EXPECT_TRUE(holder.ReleasedByOwner()) << "the rows waited for the device's lock";
    }
    EXPECT_GT(count, 0);
    EXPECT_EQ(firstAnswer, count);
    // Has to be fatal, because the next line passes the pointer to strlen.
    ASSERT_NE(first.Name, nullptr);
    EXPECT_GT(std::strlen(first.Name), 0u);
    // Row 0 is offered on every M-profile core.
    EXPECT_NE(first.EnabledMask & 1u, 0u);
    CorePlugin_Deinit();
    CoreModelLink_Unregister();
}

} // namespace GuiLockReads
