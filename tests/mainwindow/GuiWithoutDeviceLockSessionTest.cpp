// The session road's reset handling while the device thread holds its global lock (a long pass):
// the main window refreshes the engine's execution state through a posted call, so the handler
// returns within the call's time limit instead of waiting for the lock, and once the device
// thread is free the state holds the PC the core reports (main, as readelf lists it).

#include "mainwindow/MainWindowFixture.h"

#include "common/DeviceLockHolder.h"
#include "common/DeviceTestSupport.h"
#include "common/HangWatchdog.h"
#include "common/ReadelfSymbols.h"
#include "common/ScriptedCoreRegisters.h"
#include "common/ThreadedFakeDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

// Named, so that a unity batch of test files cannot mix these helpers with another file's.
namespace GuiLockSession {

constexpr std::chrono::seconds kHangLimit{60};
constexpr U32 kPcReg = 15;
constexpr U32 kSpReg = 13;
constexpr U64 kSpValue = 0x20003FF0;

U64 MainAddress()
{
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(
             RunTool(QStringLiteral("readelf"),
                     {QStringLiteral("-sW"), QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")}))) {
        if (symbol.Name == "main")
            return symbol.Value;
    }
    return ~0ull;
}

class GuiWithoutDeviceLockSessionConcurrency : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        m_Main = MainAddress();
        ASSERT_NE(m_Main, ~0ull);
        m_Registers = std::make_unique<CScriptedCoreRegisters>(
            *m_Fake.Device, std::map<U32, U64>{{kPcReg, m_Main}, {kSpReg, kSpValue}});
        CDevice &device = *m_Fake.Device;
        device.SetConnected(true);
        device.SetRunning(false);
        device.SetHalted(true);
        device.SetStopped(true);
        m_Fake.Probe.SetHalted(1);
    }

    CThreadedFakeDevice m_Fake;
    std::unique_ptr<CScriptedCoreRegisters> m_Registers;
    U64 m_Main = 0;
};

TEST_F(GuiWithoutDeviceLockSessionConcurrency, ResetDoneReadsTheStateWithoutWaitingForTheDeviceLock)
{
    telvo_test::HangWatchdog watchdog(kHangLimit, "GuiWithoutDeviceLockSessionConcurrency.ResetDone");
    CDevice &device = *m_Fake.Device;
    {
        CDeviceLockHolder holder(device);
        m_Window->OnDeviceResetDone(m_Main, RM_RESET_HALT);
        EXPECT_TRUE(holder.ReleasedByOwner()) << "the reset handling waited for the device's lock";
    }
    m_Window->OnDeviceResetDone(m_Main, RM_RESET_HALT);
    EXPECT_EQ(device.GetCurrentPC(), m_Main);
    DrainEvents();
}

} // namespace GuiLockSession
