// A step loop on the device thread against a scripted probe whose single steps take a while: the
// loop gives the global lock up between single steps, so another thread's synchronous call gets
// in while it runs, and a halt job posted meanwhile ends the loop after the step in flight.

#include "common/DeviceTestSupport.h"
#include "common/HangWatchdog.h"
#include "common/ThreadedFakeDevice.h"

#include "device/Device.h"
#include "device/stepping/StepContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace {

constexpr U32 kStillPcIndex = 15;
constexpr U32 kStillSpIndex = 13;
constexpr int kStepLoopWaitMs = 60000;

// A connected, halted target whose PC never leaves the function: a step out single-steps until
// its limit unless something ends it.
void StandStill(CThreadedFakeDevice &fake)
{
    fake.Probe.SetHalted(1);
    fake.Probe.SetRegister(kStillPcIndex, 0x1000);
    fake.Probe.SetRegister(kStillSpIndex, 0x20001000);
    fake.Device->SetCoreRegIndexes(kStillPcIndex, kStillSpIndex);
    fake.Device->SetConnected(true);
    fake.Device->SetHalted(true);
    fake.Device->SetStopped(true);
}

} // namespace

TEST(StepLoopConcurrency, OtherThreadsGetTheLockBetweenStepsAndAHaltEndsAStepOut)
{
    telvo_test::HangWatchdog watchdog(
        std::chrono::seconds(120),
        "StepLoopConcurrency.OtherThreadsGetTheLockBetweenStepsAndAHaltEndsAStepOut");
    DrainEvents();
    CThreadedFakeDevice fake;
    StandStill(fake);
    CDevice &device = *fake.Device;
    // An instruction step first leaves the return address unknown, so the step out single-steps.
    DEVICE_JOB_TICKET first;
    ASSERT_EQ(device.StepInstAsync(&first), 0);
    ASSERT_GE(device.WaitForJob(first, false, kStepLoopWaitMs), 0);
    const int before = fake.Probe.StepCalls();

    fake.Probe.SetDelayMs(2); // a thousand single steps would take two seconds at least
    DEVICE_JOB_TICKET ticket;
    ASSERT_EQ(device.StepOutAsync(&ticket), 0);
    ASSERT_TRUE(WaitUntil([&] { return fake.Probe.StepCalls() >= before + 5; }, kStepLoopWaitMs));
    int inLoop;
    {
        // A synchronous call of this thread takes the lock while the loop is under way.
        std::lock_guard pass(device.GetGlobalLock());
        inLoop = fake.Probe.StepCalls() - before;
    }
    EXPECT_LT(inLoop, int(STEP_MAX_SINGLE_STEPS));
    ASSERT_EQ(device.HaltAsync(), 0);
    ASSERT_GE(device.WaitForJob(ticket, false, kStepLoopWaitMs), 0);
    const int stepped = fake.Probe.StepCalls() - before;
    EXPECT_GE(stepped, inLoop);
    EXPECT_LT(stepped, int(STEP_MAX_SINGLE_STEPS)) << "the halt did not end the loop";
    fake.Probe.SetDelayMs(0);
    DrainEvents();
}
