#pragma once

// The engine's millisecond clock replaced for the life of the scope: every reading moves it on
// by a fixed step, so that a wait of minutes ends after a few hundred readings in real time.

#include "device/common/MonotonicClock.h"

#include <atomic>

class CSteppingClock
{
public:
    explicit CSteppingClock(U64 stepMs)
    {
        s_Now.store(1000);
        s_Step.store(stepMs);
        Clock_SetSource([]() -> U64 { return s_Now.fetch_add(s_Step.load()); });
    }
    ~CSteppingClock() { Clock_SetSource(nullptr); }
    CSteppingClock(const CSteppingClock &) = delete;
    CSteppingClock &operator=(const CSteppingClock &) = delete;

    // The time the next reading gives.
    U64 Now() const { return s_Now.load(); }

private:
    static inline std::atomic<U64> s_Now{0};
    static inline std::atomic<U64> s_Step{0};
};

// The engine's millisecond clock held still for the life of the scope; the test moves it.
class CManualClock
{
public:
    explicit CManualClock(U64 startMs = 1000)
    {
        s_Now.store(startMs);
        Clock_SetSource([]() -> U64 { return s_Now.load(); });
    }
    ~CManualClock() { Clock_SetSource(nullptr); }
    CManualClock(const CManualClock &) = delete;
    CManualClock &operator=(const CManualClock &) = delete;

    U64 Now() const { return s_Now.load(); }
    void Advance(U64 ms) { s_Now.fetch_add(ms); }

private:
    static inline std::atomic<U64> s_Now{0};
};
