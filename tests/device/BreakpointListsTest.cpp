// The device's breakpoint, data-breakpoint and tracepoint lists against a scripted probe: list
// limits and messages, what reaches the probe, sets that fail halfway, watchpoints above 4 GiB,
// tracepoints cleared one by one, the download hooks, and snapshots read while entries move.

#include "common/StubProbe.h"

#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/probe/Probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A probe that keeps breakpoints, data events and trace events in tables and can refuse sets.
class CListProbe final : public CStubProbe
{
public:
    struct BREAKPOINT
    {
        int Handle;
        U32 Flags;
    };
    std::map<U64, BREAKPOINT> Breakpoints;
    int SetCalls = 0;
    int RefuseSets = 0; // the next sets refused
    bool RefuseClears = false;

    int SetBreakpoint(U64 address, U32 flags) override
    {
        SetCalls++;
        if (RefuseSets > 0) {
            RefuseSets--;
            return -1;
        }
        Breakpoints[address] = {m_NextHandle, flags};
        return m_NextHandle++;
    }
    int FindBreakpoint(U64 address) override
    {
        auto it = Breakpoints.find(address);
        return it == Breakpoints.end() ? 0 : it->second.Handle;
    }
    int ClearBreakpoint(U32 handle) override
    {
        if (RefuseClears)
            return -1;
        for (auto it = Breakpoints.begin(); it != Breakpoints.end();)
            it =
                handle == PROBE_HANDLE_ALL || U32(it->second.Handle) == handle ? Breakpoints.erase(it) : ++it;
        return 0;
    }
    int GetBreakpointInfo(void *record) override
    {
        U32 words[7];
        std::memcpy(words, record, sizeof(words));
        for (const auto &[address, bp] : Breakpoints)
            if (U32(bp.Handle) == words[1]) {
                words[4] = 0x02; // RAM
                std::memcpy(record, words, sizeof(words));
                return 0;
            }
        return -1;
    }

    // Data events as the library keeps them: the address mask widened to the access size.
    struct DATA_EVENT
    {
        U32 Handle, Address, AddressMask, Data, DataMask, Access, AccessMask;
    };
    std::vector<DATA_EVENT> DataEvents;
    int DataEventSets = 0;
    std::vector<U32> DataEventClears;
    int SetDataEvent(void *record, U32 *handle) override
    {
        DataEventSets++;
        U32 words[6];
        U8 access[2];
        std::memcpy(words, record, sizeof(words));
        std::memcpy(access, static_cast<U8 *>(record) + 24, 2);
        const U32 size = (access[1] & 0x06) ? 1 : (access[0] & 0x06 ? (access[0] & 0x06) : 1);
        DataEvents.push_back(
            {U32(m_NextHandle), words[2], words[3] | (size - 1), words[4], words[5], access[0], access[1]});
        *handle = U32(m_NextHandle++);
        return 0;
    }
    int GetDataEventInfo(int index, void *record) override
    {
        if (index == -1)
            return int(DataEvents.size());
        if (index < 0 || size_t(index) >= DataEvents.size())
            return -1;
        const DATA_EVENT &e = DataEvents[size_t(index)];
        const U32 words[10] = {40,           e.Handle, e.Address, e.AddressMask, e.Data, e.DataMask, e.Access,
                               e.AccessMask, 0,        0};
        std::memcpy(record, words, sizeof(words));
        return int(DataEvents.size());
    }
    int ClearDataEvent(U32 handle) override
    {
        DataEventClears.push_back(handle);
        for (auto it = DataEvents.begin(); it != DataEvents.end();)
            it = handle == PROBE_HANDLE_ALL || it->Handle == handle ? DataEvents.erase(it) : ++it;
        return 0;
    }

    std::vector<std::string> TraceCalls; // "set <addr>", "clear <handle>", "clear all"
    bool RefuseTraceSets = false;
    int TraceEventControl(U32 command, void *data) override
    {
        if (command == 0) {
            U64 address = 0;
            std::memcpy(&address, static_cast<U8 *>(data) + 8, 8);
            TraceCalls.push_back("set " + std::to_string(address));
            return RefuseTraceSets ? -1 : m_NextHandle++;
        }
        if (command == 1) {
            U32 handle = 0;
            std::memcpy(&handle, data, 4);
            TraceCalls.push_back("clear " + std::to_string(handle));
            return 0;
        }
        TraceCalls.push_back("clear all");
        return 0;
    }

private:
    int m_NextHandle = 1;
};

class BreakpointListsTest : public ::testing::Test
{
protected:
    CStubProbeDevice<CListProbe> m_Env;
    CListProbe &m_Probe = m_Env.Probe;
    std::unique_ptr<CDevice> &m_Device = m_Env.Device;

    CDeviceBreakpointLists &Lists() { return m_Device->GetBreakpointLists(); }
    int Logged(const std::string &text) { return m_Env.LogCount(text, true); }
};

WP Watchpoint(U64 address, int width)
{
    WP wp{};
    wp.Address = address;
    wp.DataMask = 0xFFFFFFFFu; // no value match
    wp.State = BP_STATE_ON;
    wp.AccessType = AT_WRITE_ONLY;
    wp.AccessWidth = width;
    std::strcpy(wp.WindowText, "g_counter");
    return wp;
}

TP Tracepoint(U64 address)
{
    TP tp{};
    tp.Address = address;
    tp.Enabled = 1;
    tp.Operation = TP_OP_START_TRACE;
    tp.WindowLine = 42;
    return tp;
}

} // namespace

// 256 entries fit; the 257th is refused with the list's message; removing one keeps the list
// packed with a free last slot, and the next insert fits again.
TEST_F(BreakpointListsTest, FullListRefusesAndRemovalKeepsItPacked)
{
    m_Device->SetConnected(false);
    for (U64 i = 0; i < BP_LIST_SIZE; i++)
        ASSERT_EQ(Lists().SetBreakpoint(0x1000 + 2 * i, BP_STATE_ON, BP_TYPE_ANY), 0) << i;
    EXPECT_EQ(Lists().BpListGetInsertPos(), -1);
    EXPECT_EQ(Lists().SetBreakpoint(0x9000, BP_STATE_ON, BP_TYPE_ANY), -1);
    EXPECT_EQ(Logged("breakpoint list full."), 1);

    ASSERT_EQ(Lists().BpListRemove(10), 0);
    const std::vector<BP> all = Lists().BpListGetAll();
    ASSERT_EQ(all.size(), size_t(BP_LIST_SIZE - 1));
    EXPECT_EQ(all[10].Address, 0x1000u + 2 * 11);
    EXPECT_FALSE(Lists().BpListOccupied(BP_LIST_SIZE - 1));
    EXPECT_EQ(Lists().BpListRemove(BP_LIST_SIZE - 1), -1);
    EXPECT_EQ(Lists().SetBreakpoint(0x9000, BP_STATE_ON, BP_TYPE_ANY), 0);
    EXPECT_EQ(Lists().BpListFind(0x9000), BP_LIST_SIZE - 1);
    EXPECT_EQ(m_Probe.SetCalls, 0) << "nothing reaches the probe while disconnected";
}

// What reaches the probe: the type flags, no second set for the same state and type, the hit
// count kept across a change of type, and the implementation type read back.
TEST_F(BreakpointListsTest, SetsReachTheProbeOnceWithTheTypeFlags)
{
    struct CASE
    {
        int Type;
        U32 Flags;
    };
    const CASE cases[] = {{BP_TYPE_ANY, 0xFFFFFFF0u}, {BP_TYPE_HARD, 0xFFFFFF00u}, {BP_TYPE_SOFT, 0xF0u}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Type);
        const U64 address = 0x2000 + 4 * U64(c.Type);
        ASSERT_EQ(Lists().SetBreakpoint(address, BP_STATE_ON, c.Type), 0);
        EXPECT_EQ(m_Probe.Breakpoints.at(address).Flags, c.Flags);
        const int calls = m_Probe.SetCalls;
        EXPECT_EQ(Lists().SetBreakpoint(address, BP_STATE_ON, c.Type), 0);
        EXPECT_EQ(m_Probe.SetCalls, calls);
    }
    Lists().CountHitAt(0x2000);
    ASSERT_EQ(Lists().SetBreakpoint(0x2000, BP_STATE_ON, BP_TYPE_HARD), 0);
    EXPECT_EQ(Lists().BpListGetEntry(0x2000).HitCount, 1u);
    EXPECT_EQ(m_Probe.Breakpoints.at(0x2000).Flags, 0xFFFFFF00u);
    Lists().UpdateBPImplTypes();
    EXPECT_EQ(Lists().BpListGetEntry(0x2000).ImplType, BP_TYPE_RAM);

    // Disabling takes it off the probe and keeps it in the list.
    ASSERT_EQ(Lists().SetBreakpoint(0x2000, BP_STATE_DISABLED, BP_TYPE_HARD), 0);
    EXPECT_EQ(m_Probe.Breakpoints.count(0x2000), 0u);
    EXPECT_EQ(Lists().GetStateAt(0x2000), BP_STATE_DISABLED);
    ASSERT_EQ(Lists().ClearBreakpoint(0x2000), 0);
    EXPECT_EQ(Lists().BpListFind(0x2000), -1);
}

// A set refused after the standing probe breakpoint was removed fails, and the entry stays as
// it was with its breakpoint back in the probe; when even that is refused the entry shows the
// truth (disabled). The probe refusing the removal changes nothing.
TEST_F(BreakpointListsTest, FailedSetKeepsTheEntryAsItWas)
{
    ASSERT_EQ(Lists().SetBreakpoint(0x3000, BP_STATE_ON, BP_TYPE_ANY), 0);
    Lists().CountHitAt(0x3000);
    m_Probe.RefuseSets = 1;
    EXPECT_EQ(Lists().SetBreakpoint(0x3000, BP_STATE_ON, BP_TYPE_HARD), -1);
    EXPECT_EQ(Logged("SetBreakpoint: VORTA API call failed"), 1);
    BP entry = Lists().BpListGetEntry(0x3000);
    EXPECT_EQ(entry.State, BP_STATE_ON);
    EXPECT_EQ(entry.Type, BP_TYPE_ANY);
    EXPECT_EQ(entry.HitCount, 1u);
    ASSERT_EQ(m_Probe.Breakpoints.count(0x3000), 1u);
    EXPECT_EQ(m_Probe.Breakpoints.at(0x3000).Flags, 0xFFFFFFF0u);

    m_Probe.RefuseSets = 2;
    EXPECT_EQ(Lists().SetBreakpoint(0x3000, BP_STATE_ON, BP_TYPE_HARD), -1);
    EXPECT_EQ(Lists().GetStateAt(0x3000), BP_STATE_DISABLED);
    EXPECT_EQ(m_Probe.Breakpoints.count(0x3000), 0u);

    ASSERT_EQ(Lists().SetBreakpoint(0x3004, BP_STATE_ON, BP_TYPE_ANY), 0);
    m_Probe.RefuseClears = true;
    EXPECT_EQ(Lists().SetBreakpoint(0x3004, BP_STATE_DISABLED, BP_TYPE_ANY), -1);
    EXPECT_EQ(Lists().ClearBreakpoint(0x3004), -1);
    EXPECT_EQ(Logged("ClearBreakpoint: VORTA API call failed"), 1);
    EXPECT_EQ(Lists().GetStateAt(0x3004), BP_STATE_ON);
}

// A run-to over a disabled user breakpoint borrows it; removing the hidden breakpoints gives
// it back disabled and off the probe. A borrow that the run-to address list has no room for is
// refused before anything changes, so no user breakpoint stays enabled for good.
TEST_F(BreakpointListsTest, RunToBorrowsADisabledBreakpointAndGivesItBack)
{
    ASSERT_EQ(Lists().SetBreakpoint(0x4000, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    ASSERT_EQ(Lists().SetRunToBreakpoint(0x4000, BP_TYPE_ANY), 0);
    EXPECT_EQ(Lists().GetStateAt(0x4000), BP_STATE_ON);
    EXPECT_TRUE(Lists().IsRunToAddress(0x4000));
    EXPECT_TRUE(Lists().IsHiddenBPSet(0x4000));
    EXPECT_EQ(m_Probe.Breakpoints.count(0x4000), 1u);
    ASSERT_EQ(Lists().SetRunToBreakpoint(0x4100, BP_TYPE_ANY), 0);
    EXPECT_EQ(Lists().GetStateAt(0x4100), BP_STATE_ON_HIDDEN);

    ASSERT_EQ(Lists().ClearAllHidden(), 0);
    EXPECT_EQ(Lists().GetStateAt(0x4000), BP_STATE_DISABLED);
    EXPECT_EQ(Lists().BpListFind(0x4100), -1);
    EXPECT_TRUE(m_Probe.Breakpoints.empty());
    EXPECT_FALSE(Lists().IsRunToAddress(0x4000));

    // The user disables it again between borrows until the run-to address list is full.
    for (int i = 0; i < RUN_TO_LIST_SIZE; i++) {
        ASSERT_EQ(Lists().SetBreakpoint(0x4000, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
        ASSERT_EQ(Lists().SetRunToBreakpoint(0x4000, BP_TYPE_ANY), 0) << i;
    }
    ASSERT_EQ(Lists().SetBreakpoint(0x4000, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    const int calls = m_Probe.SetCalls;
    EXPECT_EQ(Lists().SetRunToBreakpoint(0x4000, BP_TYPE_ANY), -1);
    EXPECT_EQ(Lists().GetStateAt(0x4000), BP_STATE_DISABLED);
    EXPECT_EQ(m_Probe.SetCalls, calls);
    EXPECT_EQ(m_Probe.Breakpoints.count(0x4000), 0u);
}

// A word watchpoint with mask 0 is found again in the probe, which reports the mask widened to
// 3; a watchpoint above 4 GiB is never cut to 32 bits; the window's text travels unchanged.
TEST_F(BreakpointListsTest, WatchpointsAreFoundAgainAndKeepTheirAddress)
{
    const WP word = Watchpoint(0x20000010, AW_WORD);
    EXPECT_EQ(Lists().SetWatchpoint(word), 0);
    EXPECT_EQ(Lists().SetWatchpoint(word), 0);
    EXPECT_EQ(m_Probe.DataEventSets, 1);
    ASSERT_EQ(m_Probe.DataEvents.size(), 1u);
    EXPECT_EQ(m_Probe.DataEvents[0].AddressMask, 3u);
    EXPECT_EQ(m_Probe.DataEvents[0].Access, 4u | 1u);
    EXPECT_EQ(m_Probe.DataEvents[0].AccessMask, 0x10u);
    std::vector<WP> all = Lists().WpListGetAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0].WindowText, "g_counter");

    const WP high = Watchpoint(0x120000010ull, AW_WORD);
    EXPECT_EQ(Lists().SetWatchpoint(high), WP_ERR_ADDRESS_RANGE);
    EXPECT_EQ(m_Probe.DataEventSets, 1);
    all = Lists().WpListGetAll();
    ASSERT_EQ(all.size(), 2u);
    const WP &kept = all[0].Address == high.Address ? all[0] : all[1];
    EXPECT_EQ(kept.Address, 0x120000010ull);
    EXPECT_EQ(kept.State, BP_STATE_DISABLED);
    // Clearing it leaves the 32-bit event at the cut address alone.
    EXPECT_EQ(Lists().ClearWatchpoint(high), 0);
    EXPECT_TRUE(m_Probe.DataEventClears.empty());
    EXPECT_EQ(Lists().ClearWatchpoint(word), 0);
    ASSERT_EQ(m_Probe.DataEventClears.size(), 1u);
    EXPECT_TRUE(m_Probe.DataEvents.empty());
    EXPECT_TRUE(Lists().WpListGetAll().empty());
}

// Clearing a tracepoint clears the one asked for; one that is not there clears nothing; the
// last one goes with every trace event at once; a refused set keeps the entry that stood there.
TEST_F(BreakpointListsTest, TracepointsAreClearedOneByOne)
{
    const int a = Lists().SetTracepoint(Tracepoint(0x5000));
    const int b = Lists().SetTracepoint(Tracepoint(0x5008));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(Lists().TpListFindByAddr(0x5000).WindowLine, 42);

    EXPECT_EQ(Lists().ClearTracepoint(Tracepoint(0x5010)), -1);
    EXPECT_EQ(Lists().TpListGetAll().size(), 2u);

    m_Probe.RefuseTraceSets = true;
    EXPECT_EQ(Lists().SetTracepoint(Tracepoint(0x5000)), -1);
    EXPECT_EQ(Logged("Vorta API call failed: set tracepoint at 5000"), 1);
    EXPECT_EQ(Lists().TpListFindByAddr(0x5000).Handle, a);

    m_Probe.TraceCalls.clear();
    EXPECT_EQ(Lists().ClearTracepoint(Tracepoint(0x5000)), 0);
    EXPECT_EQ(m_Probe.TraceCalls, std::vector<std::string>{"clear " + std::to_string(a)});
    EXPECT_EQ(Lists().TpListFindByAddr(0x5008).Handle, b);
    EXPECT_EQ(Lists().ClearTracepoint(Tracepoint(0x5008)), 0);
    EXPECT_EQ(m_Probe.TraceCalls.back(), "clear all");
    EXPECT_TRUE(Lists().TpListGetAll().empty());
}

// Tracepoints on lines without code have no address and are known by their line: two such stay
// two, and the probe never sees them. Disabling keeps an entry listed without its trace event;
// enabling sets the event again in the same entry. Connected and disconnected alike.
TEST_F(BreakpointListsTest, UnresolvedTracepointsAreKeyedByLineAndDisablingKeepsThem)
{
    auto unresolved = [](int line, U8 operation) {
        TP tp = Tracepoint(TP_NO_ADDRESS);
        tp.Operation = operation;
        tp.WindowFile = 3;
        tp.WindowLine = line;
        return tp;
    };
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "disconnected");
        ASSERT_EQ(Lists().ClearAllTracepoints(), 0);
        m_Device->SetConnected(connected);
        m_Probe.TraceCalls.clear();

        EXPECT_EQ(Lists().SetTracepoint(unresolved(29, TP_OP_START_TRACE)), 0);
        EXPECT_EQ(Lists().SetTracepoint(unresolved(30, TP_OP_STOP_TRACE)), 0);
        // The same line again replaces its entry.
        EXPECT_EQ(Lists().SetTracepoint(unresolved(30, TP_OP_START_TRACE)), 0);
        std::vector<TP> all = Lists().TpListGetAll();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].WindowLine, 29);
        EXPECT_EQ(all[1].WindowLine, 30);
        EXPECT_EQ(all[1].Operation, TP_OP_START_TRACE);
        EXPECT_TRUE(m_Probe.TraceCalls.empty());

        // Disable then enable an addressed tracepoint: one entry throughout.
        const TP addressed = Tracepoint(0x5000);
        const int first = Lists().SetTracepoint(addressed);
        EXPECT_GE(first, 0);
        TP off = addressed;
        off.Enabled = 0;
        EXPECT_EQ(Lists().SetTracepoint(off), 0);
        ASSERT_EQ(Lists().TpListGetAll().size(), 3u);
        EXPECT_EQ(Lists().TpListFindByAddr(0x5000).InUse, 1);
        EXPECT_EQ(Lists().TpListFindByAddr(0x5000).Enabled, 0);
        EXPECT_EQ(Lists().TpListFindByAddr(0x5000).Handle, 0);
        const int second = Lists().SetTracepoint(addressed);
        EXPECT_GE(second, 0);
        EXPECT_EQ(Lists().TpListGetAll().size(), 3u);
        EXPECT_EQ(Lists().TpListFindByAddr(0x5000).Enabled, 1);
        EXPECT_EQ(Lists().TpListFindByAddr(0x5000).Handle, second);
        if (connected) {
            const std::vector<std::string> calls{"set " + std::to_string(0x5000),
                                                 "clear " + std::to_string(first),
                                                 "set " + std::to_string(0x5000)};
            EXPECT_EQ(m_Probe.TraceCalls, calls);
        } else {
            EXPECT_TRUE(m_Probe.TraceCalls.empty());
        }

        // Disabling an unresolved one keeps it; clearing it by its line leaves the other line.
        TP line29 = unresolved(29, TP_OP_START_TRACE);
        line29.Enabled = 0;
        EXPECT_EQ(Lists().SetTracepoint(line29), 0);
        EXPECT_EQ(Lists().TpListGetAll().size(), 3u);
        EXPECT_EQ(Lists().TpListGetAll()[0].Enabled, 0);
        EXPECT_EQ(Lists().ClearTracepoint(unresolved(29, TP_OP_START_TRACE)), 0);
        EXPECT_EQ(Lists().ClearTracepoint(unresolved(31, TP_OP_START_TRACE)), -1);
        all = Lists().TpListGetAll();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].WindowLine, 30);
        EXPECT_EQ(all[1].Address, 0x5000u);
    }
}

// A download takes every breakpoint off the probe, the list keeps showing them, and afterwards
// each is in the probe again with its state.
TEST_F(BreakpointListsTest, DownloadHooksKeepTheListAndSetEveryEntryAgain)
{
    ASSERT_EQ(Lists().SetBreakpoint(0x6000, BP_STATE_ON, BP_TYPE_ANY), 0);
    ASSERT_EQ(Lists().SetBreakpoint(0x6004, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    ASSERT_EQ(Lists().SetBreakpoint(0x6008, BP_STATE_ON, BP_TYPE_HARD), 0);
    const std::vector<BP> before = Lists().BpListGetAll();
    Lists().ClearBreakpointsBeforeFlashDL();
    EXPECT_TRUE(m_Probe.Breakpoints.empty());
    EXPECT_EQ(Lists().BpListGetAll().size(), before.size());
    Lists().RestoreBreakpointsAfterFlashDL();
    const std::vector<BP> after = Lists().BpListGetAll();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(after[i].Address, before[i].Address);
        EXPECT_EQ(after[i].State, before[i].State);
        EXPECT_EQ(after[i].Type, before[i].Type);
    }
    EXPECT_EQ(m_Probe.Breakpoints.count(0x6000), 1u);
    EXPECT_EQ(m_Probe.Breakpoints.count(0x6004), 0u);
    EXPECT_EQ(m_Probe.Breakpoints.at(0x6008).Flags, 0xFFFFFF00u);
}

// The GUI's snapshots are whole lists while the device thread inserts and removes entries: no
// copy has a free entry among used ones or an address twice.
TEST_F(BreakpointListsTest, SnapshotsAreWholeWhileEntriesMove)
{
    m_Device->SetConnected(false);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::vector<BP> all = Lists().BpListGetAll();
            std::map<U64, int> seen;
            for (const BP &entry : all)
                if (!entry.InUse || seen[entry.Address]++)
                    torn++;
        }
    });
    for (int round = 0; round < 200; round++) {
        for (U64 i = 0; i < 16; i++)
            Lists().SetBreakpoint(0x7000 + 2 * i, BP_STATE_ON, BP_TYPE_ANY);
        for (U64 i = 0; i < 16; i += 2)
            Lists().ClearBreakpoint(0x7000 + 2 * i);
        Lists().ClearAllBreakpoints();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// The list jobs run on the lists: counts go to Result0, and a vector catch without a core
// plug-in fails with the message.
TEST_F(BreakpointListsTest, JobsRunOnTheLists)
{
    const U64 addresses[3] = {0x8000, 0x8004, 0x8008};
    ASSERT_EQ(m_Device->SetBreakpointsAsync(3, addresses, BP_STATE_ON, BP_TYPE_ANY), 0);
    DEVICE_JOB vectorCatch{};
    vectorCatch.JobType = JT_WRITE_VECTOR_CATCH;
    vectorCatch.Arg0 = 0x400;
    ASSERT_EQ(m_Device->PostJob(&vectorCatch, JOB_QUEUE_AUTO), 0);
    m_Device->ProcessJobQueue();
    EXPECT_EQ(Lists().BpListGetAll().size(), 3u);
    EXPECT_EQ(m_Probe.Breakpoints.size(), 3u);
    EXPECT_EQ(Lists().BpListGetEntry(0x8004).ImplType, BP_TYPE_RAM);
    EXPECT_EQ(Logged("SetVectorCatch: CORE API call failed"), 1);
}
