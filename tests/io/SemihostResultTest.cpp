// The semihosting result travels to the device thread with a presence flag of its own, so any
// 64-bit value reaches the target, the all-ones and former "none" patterns included; and a
// request the handler cannot serve still ends instead of leaving the target halted.

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/semihost/SemiHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

class SemihostResult : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;
    std::vector<std::pair<int, U64>> m_Taken;

    void SetUp() override
    {
        DrainEvents();
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
        m_Device->SetDeferredHandler(
            [this](CDevice &, int kind, U64 value) { m_Taken.emplace_back(kind, value); });
    }
    void TearDown() override
    {
        CSemiHost::DestroyInstance();
        m_Device.reset();
        DrainEvents();
    }
};

} // namespace

TEST_F(SemihostResult, EveryValueArrivesOnce)
{
    const U64 values[] = {0, 0xFFFFFFFFFFFFFFFFull, 0xABACABAFABAEABBBull, 0x8000000000000000ull};
    for (U64 value : values) {
        m_Taken.clear();
        m_Device->SetDeferred(DEFERRED_SEMIHOSTING_RESULT, value);
        EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
        EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
        EXPECT_EQ(m_Taken, (std::vector<std::pair<int, U64>>{{DEFERRED_SEMIHOSTING_RESULT, value}})) << value;
    }
}

// Operation 0x17 and an unknown operation complete with -1 at once.
TEST_F(SemihostResult, UnservedRequestsComplete)
{
    CSemiHost *semihost = CSemiHost::GetInstance();
    semihost->SetDevice(m_Device.get());
    for (int operation : {static_cast<int>(SYS_UNCOMPLETED), 0x55}) {
        m_Taken.clear();
        semihost->Dispatch(operation, 0);
        EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
        EXPECT_EQ(m_Taken, (std::vector<std::pair<int, U64>>{{DEFERRED_SEMIHOSTING_RESULT, ~0ull}}))
            << operation;
        EXPECT_EQ(semihost->GetCurrentOp(), -1);
    }
    m_Taken.clear();
    semihost->Dispatch(SYS_TIME, 0);
    EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
    ASSERT_EQ(m_Taken.size(), 1u);
    EXPECT_GT(m_Taken[0].second, 1700000000u);
    EXPECT_STREQ(CSemiHost::GetOpName(SYS_WRITEF), "SysWriteF");
    EXPECT_STREQ(CSemiHost::GetOpName(0x17), "?");
}
