/*
 * Reads milliseconds from a replaceable source, or from the steady clock when none is installed.
 */
#include "device/common/MonotonicClock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<CLOCK_SOURCE> s_Source{nullptr};

U64 SystemNowMs()
{
    using namespace std::chrono;
    // Set once, by the first call that reaches it, so readings count from there.
    static const steady_clock::time_point s_Origin = steady_clock::now();
    return static_cast<U64>(duration_cast<milliseconds>(steady_clock::now() - s_Origin).count());
}

} // namespace

U64 Clock_NowMs()
{
    CLOCK_SOURCE source = s_Source.load(std::memory_order_acquire);
    return source ? source() : SystemNowMs();
}

U64 Clock_ElapsedMs(U64 startMs, U64 nowMs)
{
    // Readings 40 and 100 give 60 in either order, with no unsigned wrap.
    return nowMs >= startMs ? nowMs - startMs : startMs - nowMs;
}

void Clock_SetSource(CLOCK_SOURCE source)
{
    s_Source.store(source, std::memory_order_release);
}
