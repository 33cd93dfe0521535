#pragma once

#include "foundation/Types.h"

// The device's one millisecond time base: a monotonic counter that starts near 0 at
// first use. Every wait and poll interval of the engine is measured with it; tests
// replace the source to step time by hand.

typedef U64 (*CLOCK_SOURCE)();

U64 Clock_NowMs();
// Milliseconds between two readings, taken as an absolute value.
U64 Clock_ElapsedMs(U64 startMs, U64 nowMs);
// Installs a replacement source; null goes back to the system's monotonic clock.
void Clock_SetSource(CLOCK_SOURCE source);
