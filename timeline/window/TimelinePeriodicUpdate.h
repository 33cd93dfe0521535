#pragma once

// The timeline's periodic update: every 5 ms while the window is shown it pulls what is new from
// the data and power sample FIFOs and the instruction trace store, hands it to the graph curves
// and the call-level analysis, repaints at most every 20 ms, and keeps the cursor and the time
// scroll bar at the end of the data. Nothing pushes into the timeline. The Data curves also feed
// the data-sampling window's statistics: while the update does not tick, that window takes the
// new samples into them itself, through the same intake (GraphIntake.h), and the next tick only
// draws what it took. With the window shown and nothing left to draw (the target halted, every
// sample and instruction drawn) the update sleeps; new samples or trace data, the window coming
// into view, a change of the view and the run state wake it.
//
// It also keeps the target's run time since the last reset (for the "Program Start" time origin)
// and clears the recorded data on the clear events of PREF_TIMELINE_CLEAR_EVENT; both come from a
// device-event listener that lives from TimelineUpdate_Register until the program ends, so they
// work whether or not the window was ever shown.
//
// Every throttle and the run-time accumulator read one monotonic millisecond clock (a
// QElapsedTimer unless a test installs its own). Module state, GUI thread only, no locks.

#include "foundation/Types.h"

#include <QString>

class CTimelineWindow;

// The limits and throttles of the update.
enum TIMELINE_UPDATE_LIMITS : I64
{
    TIMELINE_REPAINT_MS = 20,
    TIMELINE_DATA_TRANSFER_MS = 20,
    TIMELINE_DATA_TRANSFER_MAX = 25000,
    TIMELINE_POWER_TRANSFER_MS = 10,
    TIMELINE_POWER_TRANSFER_MAX = 10000,
    TIMELINE_CODE_BATCH_MS = 5,
    TIMELINE_CODE_BATCH_MAX = 200000,
    TIMELINE_STEP_SETTLE_MS = 200, // the Code pane waits this long after a single step
    TIMELINE_STATUS_MS = 200,
    TIMELINE_WAKE_LINGER_MS = 200, // after a wake the update ticks at least this long
};
// End-following keeps the end of the data at this fraction of the visible width, and scrolls
// again when the end comes within TIMELINE_FOLLOW_MARGIN of the right edge.
constexpr double TIMELINE_FOLLOW_FRACTION = 0.97;
constexpr double TIMELINE_FOLLOW_MARGIN = 0.03;
// After a stop the cursor sits half a CPU cycle before the end: this many picoseconds per Hz.
constexpr double TIMELINE_HALF_CYCLE_PS_HZ = 5e11;

// The clear events of PREF_TIMELINE_CLEAR_EVENT.
enum TIMELINE_CLEAR_EVENT : int
{
    TIMELINE_CLEAR_ON_RESET = 0,
    TIMELINE_CLEAR_ON_RESUME = 1,
    TIMELINE_CLEAR_NEVER = 2,
};

// A monotonic millisecond clock; null installs the default (QElapsedTimer).
typedef I64 (*TIMELINE_CLOCK_FN)();
void TimelineUpdate_SetClock(TIMELINE_CLOCK_FN clock);
I64 TimelineUpdate_NowMs();

// What the update asks of the target: whether it runs, and the PC the first Code batch starts
// with (all ones when unknown). Null entries read the device.
struct TIMELINE_TARGET_STATE
{
    bool (*IsRunning)() = nullptr;
    U64 (*CurrentPC)() = nullptr;
};
void TimelineUpdate_SetTargetState(const TIMELINE_TARGET_STATE &state);

// Installs the update into the window's hooks (keeping hooks registered by others), gives the Code
// pane the call-level analysis as its source and creates the device-event listener. Called once at
// start-up; later calls change nothing.
void TimelineUpdate_Register();

// One tick (the window's 5 ms timer calls it through its hook). A tick that finds nothing left to
// draw while the target stands still puts the timer to sleep.
void TimelineUpdate_Tick(CTimelineWindow *window);
// The panes' update state forgotten: the next tick rebuilds the Code pane and takes every sample
// held as new. Tests call it between cases; ResetData reaches it through the window's hook.
void TimelineUpdate_ResetState();

// The device events as the listener gets them (tests call them directly).
void TimelineUpdate_OnConnect();
void TimelineUpdate_OnAboutToResume(int resumeMode);
void TimelineUpdate_OnHalt();
void TimelineUpdate_OnReset();
void TimelineUpdate_OnStepped();
// A trace read that brought instructions after a halt or step: the Code pane starts over.
void TimelineUpdate_OnTraceRead(int instructionsRead, bool haltedSinceLastRead);
// The call-level analysis was started over (another program, a new instruction cache) or a debug
// snapshot was loaded: the Code pane feeds it the whole trace again from the PC on.
void TimelineUpdate_RequestCodeRebuild();

// "Timeline: 1,234 instructions (1.2 us)": the instructions the Code pane shows and the time they
// span (the time left out when it is 0).
QString TimelineUpdate_GetCodeStatusText();

// Instructions of the trace handed to the call-level analysis so far (the current PC excluded).
I64 TimelineUpdate_GetCodePositionsFed();
