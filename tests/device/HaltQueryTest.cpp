// The halted query for threads that must not wait for a device pass, on a fake engine: it asks the
// target only when the global lock is free, and takes the engine's own state while another thread
// holds the lock.

#include "device/halt/HaltQuery.h"

#include "common/DeviceLockHolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class CFakeHaltQuerySource final : public IHaltQuerySource
{
public:
    bool Connected = true;
    bool HaltedForJobs = false;
    bool TargetHalted = false;
    int TargetAsked = 0;

    bool IsConnected() const override { return Connected; }
    bool IsTargetHalted() override
    {
        TargetAsked++;
        return TargetHalted;
    }
    CTrackedRecursiveMutex &GetGlobalLock() override { return m_Lock; }
    bool IsHaltedForJobs() const override { return HaltedForJobs; }

private:
    CTrackedRecursiveMutex m_Lock;
};

} // namespace

TEST(HaltQuery, AsksTheTargetOnlyWhenTheLockIsFree)
{
    struct Case
    {
        const char *Name;
        bool Connected;
        bool LockHeldElsewhere;
        bool HaltedForJobs;
        bool TargetHalted;
        bool Expected;
        int TargetAsked;
    };
    const Case cases[] = {
        {"not connected", false, false, true, true, false, 0},
        {"not connected, lock held", false, true, true, true, false, 0},
        {"lock free: the target answers (halted)", true, false, false, true, true, 1},
        {"lock free: the target answers (running)", true, false, true, false, false, 1},
        {"lock held: the engine's state (halted)", true, true, true, false, true, 0},
        {"lock held: the engine's state (running)", true, true, false, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        CFakeHaltQuerySource source;
        source.Connected = c.Connected;
        source.HaltedForJobs = c.HaltedForJobs;
        source.TargetHalted = c.TargetHalted;
        std::optional<CDeviceLockHolder> holder;
        if (c.LockHeldElsewhere)
            holder.emplace(source.GetGlobalLock());
        EXPECT_EQ(Device_IsTargetHaltedNoWait(source), c.Expected);
        if (holder)
            EXPECT_TRUE(holder->ReleasedByOwner()) << "the query waited for the lock";
        EXPECT_EQ(source.TargetAsked, c.TargetAsked);
    }
}

// The calling thread's own hold of the lock (a recursive lock) does not count as another's: the
// target is asked.
TEST(HaltQuery, TheCallersOwnHoldLetsItAskTheTarget)
{
    CFakeHaltQuerySource source;
    source.TargetHalted = true;
    std::lock_guard hold(source.GetGlobalLock());
    EXPECT_TRUE(Device_IsTargetHaltedNoWait(source));
    EXPECT_EQ(source.TargetAsked, 1);
}
