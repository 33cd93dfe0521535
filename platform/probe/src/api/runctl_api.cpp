// Halt, run, step and reset.
#include "api/api_common.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace vorta;

namespace {

// Drives the target through the session's backend and keeps the recorded run state in step with
// it. Halt, go, step and reset take the session lock, need a connected session with a backend,
// hand each backend result to session_noteResult, and record a new run state only after success.
// The halted query differs: when it cannot get the lock it answers from the last recorded state.
constexpr int kHaltTimeoutMs = 1000;
constexpr int kStepTimeoutMs = 2000;
constexpr int kMaxResetDelayMs = 10000;

bool usable(const Session &s)
{
    return s.state == SessionState::Connected && s.backend;
}

} // namespace

extern "C" {

int RADAZIRU_Halt(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!usable(s)) {
        return -1;
    }
    if (s.run == RunState::Halted) {
        return 0;
    }
    StopInfo stop;
    int result = s.backend->halt(kHaltTimeoutMs, &stop);
    session_noteResult(s, result);
    if (result < 0) {
        return -1;
    }
    session_noteHalted(s);
    return 0;
}

int RADAZIRU_IsHalted(void)
{
    // Another thread busy in the library: answer from what is known rather than wait behind it.
    SessionLock::Mode mode = session_lockModeForThisThread();
    SessionLock lock(mode == SessionLock::Mode::Wait ? mode : SessionLock::Mode::TryNow);
    Session &s = session_get();
    if (!lock.acquired()) {
        switch (s.run) {
        case RunState::Halted:
            return 1;
        case RunState::Running:
            return 0;
        case RunState::Unknown:
            break;
        }
        // An unknown run state on a connected session reads as 0, not halted, so a caller that
        // polls for a halt simply asks again; -1 is left for a session that is not connected.
        return s.state == SessionState::Connected ? 0 : -1;
    }
    return session_pollHalted(s);
}

int RADAZIRU_GoEx(uint32_t maxEmulInsts, uint32_t flags)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!usable(s)) {
        return -1;
    }
    if (s.run == RunState::Running) {
        return 0;
    }
    int result = s.backend->go();
    session_noteResult(s, result);
    if (result < 0) {
        return -1;
    }
    s.run = RunState::Running;
    return 0;
}

int RADAZIRU_Step(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!usable(s)) {
        return -1;
    }
    // A recorded Halted is enough by itself; otherwise the target is polled, since it may have
    // stopped since s.run was last written.
    if (s.run != RunState::Halted && session_pollHalted(s) != 1) {
        return -1; // only a halted target steps
    }
    int result = s.backend->step(kStepTimeoutMs);
    session_noteResult(s, result);
    if (result < 0) {
        return -1;
    }
    s.run = RunState::Halted;
    return 0;
}

int RADAZIRU_Reset(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!usable(s)) {
        return -1;
    }
    // Running and Unknown both halt first, and a failed halt ends the call before any reset is
    // sent.
    if (s.run != RunState::Halted) {
        StopInfo stop;
        int halted = s.backend->halt(kHaltTimeoutMs, &stop);
        session_noteResult(s, halted);
        if (halted < 0) {
            return -1;
        }
    }
    int result = s.backend->reset(ResetKind::Halt);
    session_noteResult(s, result);
    if (result < 0) {
        log_post(LogLevel::Error, "Reset failed");
        return -1;
    }
    s.run = RunState::Halted;
    vectorcatch_apply(s); // the program may have moved its vector table
    if (s.resetDelayMs > 0) {
        // The sleep runs with the session lock held, hence the cap: a stored delay of 60000 waits
        // 10000 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(s.resetDelayMs, kMaxResetDelayMs)));
    }
    return 0;
}

void RADAZIRU_SetResetType(int type)
{
    VORTA_LOCK_OR_RETURN();
    s.resetType = type;
}

void RADAZIRU_SetResetDelay(int ms)
{
    VORTA_LOCK_OR_RETURN();
    // Negative values become 0, which Reset takes as no wait; the upper limit is applied there,
    // not here.
    s.resetDelayMs = ms < 0 ? 0 : ms;
}

} // extern "C"
