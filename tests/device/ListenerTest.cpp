// The listener list and the default fan-out of processed jobs.

#include "common/DeviceTestSupport.h"

#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The job goes straight to the listener, without a device or the event ring, so only the fan-out
// itself is tested. A new listener for each call means that the result holds this job's calls and
// no others.
std::vector<std::string> FanOut(DEVICE_JOB &job)
{
    CRecordingListener listener;
    listener.OnDeviceJobProcessed(&job);
    return listener.Calls;
}

// Sets the system variable for the length of a scope and puts the old value back in the
// destructor, even when an assertion leaves the test early. Later tests therefore don't see the
// changed value.
class InitialProgramOpComplete
{
public:
    explicit InitialProgramOpComplete(U64 value) : m_Row(SysVar_GetRow(VAR_INITIAL_PROGRAM_OP_COMPLETE))
    {
        // The old value has to be read before the next line overwrites it.
        m_Saved = SysVar_GetValue(m_Row);
        SysVar_SetValue(m_Row, value, false);
    }
    ~InitialProgramOpComplete() { SysVar_SetValue(m_Row, m_Saved, false); }

private:
    SYS_VAR *m_Row;
    U64 m_Saved;
};

int s_PcIndex = 15;

} // namespace

// Each case lists the exact calls in order, so a missing, extra or misplaced follow-up fails.
// Result0 is 0x1234 in all cases and appears as 4660 where a handler passes it on. A failed step
// still reports Stepped, and a failed write still reports WriteAccess.
TEST(ListenerFanOut, HandlersAndFollowUps)
{
    InitialProgramOpComplete complete(1);
    // The fan-out asks this query which register is the PC. It answers 15, the index written in
    // regs, so a successful register write is followed by HaltDone with the written value, 0x8000
    // or 32768. A failed write has no such follow-up.
    DeviceListeners_SetPcRegIndexQuery([] { return s_PcIndex; });
    U32 regs[1] = {15};
    U64 values[1] = {0x8000};

    struct Case
    {
        const char *What;
        int Type;
        int Status;
        U64 Arg0;
        std::vector<std::string> Expected;
    };
    const std::vector<Case> cases = {
        {"step done", JT_STEP_INST, 0, 0, {"StepInstDone(4660)", "Stepped(4660)"}},
        {"step failed", JT_STEP_INST, 1, 0, {"StepInstFailed(4660)", "Stepped(4660)"}},
        {"tracepoints: no done handler", JT_SET_TPS, 0, 0, {"TPStateChanged()"}},
        {"breakpoint", JT_SET_BP, 0, 0x100, {"SetBreakpointDone(256)", "BPStateChanged()"}},
        {"failed write still counts as access",
         JT_WRITE_MEM,
         1,
         0x20,
         {"WriteAccess(0)", "WriteMemFailed(32,0)"}},
        {"no handlers", JT_RUN_TO, 0, 0, {}},
        {"PC written", JT_WRITE_REGS, 0, 1, {"WriteAccess(1)", "WriteRegsDone(1)", "HaltDone(32768,10)"}},
        {"PC write failed", JT_WRITE_REGS, 1, 1, {"WriteAccess(1)", "WriteRegsFailed(1)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        DEVICE_JOB job{};
        job.JobType = c.Type;
        job.Status = c.Status;
        job.Arg0 = c.Arg0;
        job.Result0 = 0x1234;
        if (c.Type == JT_WRITE_REGS) {
            // The arrays belong to the test. The sizes stay 0 and the record is never released, so
            // nothing tries to free them.
            job.DynParam0 = reinterpret_cast<U8 *>(regs); // borrowed: size 0
            job.DynParam1 = reinterpret_cast<U8 *>(values);
        }
        EXPECT_EQ(FanOut(job), c.Expected);
    }
    // The query is global, so it is removed before other tests run.
    DeviceListeners_SetPcRegIndexQuery(nullptr);
}

// The presence of DynParam0 alone picks the handler: null gives the numeric form with Arg1, and a
// pointer gives the text form. Arg1 is still 7 in the second call but no longer appears.
TEST(ListenerFanOut, ConfigParamIsTextOnlyWithAParameter)
{
    DEVICE_JOB job{};
    job.JobType = JT_SET_CONFIG_PARAM;
    job.Arg0 = DEV_CONFIG_DEVICE_NAME;
    job.Arg1 = 7;
    EXPECT_EQ(FanOut(job), std::vector<std::string>{"SetConfigParamValueDone(19,7)"});
    char name[] = "STM32F407VG";
    job.DynParam0 = reinterpret_cast<U8 *>(name);
    EXPECT_EQ(FanOut(job), std::vector<std::string>{"SetConfigParamDone(19,STM32F407VG)"});
}

// The first listener takes the head cell and its destruction empties that cell. The third one
// fills it again instead of going to the end, so it is visited before the second, although it was
// created later.
TEST(ListenerList, EmptiedHeadCellIsTakenByTheNextListener)
{
    // The expected order holds only if the list starts out empty, so a listener left over from
    // another test stops this one here.
    ASSERT_EQ(DeviceListeners_Count(), 0);
    auto first = std::make_unique<CRecordingListener>();
    CRecordingListener second;
    first.reset();
    CRecordingListener third;
    std::vector<CDeviceEventListener *> order;
    DeviceListeners_ForEach([&order](CDeviceEventListener *l) { order.push_back(l); });
    EXPECT_EQ(order, (std::vector<CDeviceEventListener *>{&third, &second}));
}

namespace {

// Destroys listeners from inside a handler, as a window closed by a handler would.
class SelfRemovingListener : public CRecordingListener
{
public:
    std::vector<std::unique_ptr<CRecordingListener>> *Owned = nullptr;
    // Points at the owner outside this object, so that resetting it destroys the listener and also
    // leaves the test's pointer null.
    std::unique_ptr<SelfRemovingListener> *Self = nullptr;
    void OnDeviceEndProgress() override
    {
        // The call is recorded first, since the object no longer exists after the last line of
        // this handler.
        CRecordingListener::OnDeviceEndProgress();
        Owned->clear(); // listeners after this one in the list
        // This has to stay the last statement: the object is gone afterwards, and touching a
        // member would access freed memory.
        Self->reset();  // and itself
    }
};

} // namespace

// The list holds before, the remover, three later ones and after. During the dispatch the remover
// destroys those three and itself, so the walk has to get past four vanished listeners and still
// reach the last one.
TEST(ListenerList, ListenersMayGoAwayWhileAnEventIsDispatched)
{
    DrainEvents();
    CRecordingListener before;
    auto remover = std::make_unique<SelfRemovingListener>();
    std::vector<std::unique_ptr<CRecordingListener>> later;
    for (int i = 0; i < 3; i++)
        later.push_back(std::make_unique<CRecordingListener>());
    CRecordingListener after;
    remover->Owned = &later;
    remover->Self = &remover;

    NotifyEndProgress();
    DrainEvents();
    EXPECT_EQ(remover, nullptr);
    EXPECT_EQ(before.CountOf("EndProgress"), 1);
    EXPECT_EQ(after.CountOf("EndProgress"), 1);
    // Only before and after are left, so each destroyed listener has signed itself off.
    EXPECT_EQ(DeviceListeners_Count(), 2);

    // A second event shows that the list is still sound after the removals and that each survivor
    // is called once per event.
    NotifyEndProgress();
    DrainEvents();
    EXPECT_EQ(before.CountOf("EndProgress"), 2);
    EXPECT_EQ(after.CountOf("EndProgress"), 2);
}
