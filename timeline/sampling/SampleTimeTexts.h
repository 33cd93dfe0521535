#pragma once

// Texts and periods shared by the sample stores: a sample time as the tables show it and as the
// CSV export writes it, and the sampling period a store assumes under uniform spacing. Stateless;
// GUI thread (the time texts read the time-reference list).

#include "foundation/Types.h"

#include <QString>

enum : I64
{
    SAMPLE_PS_PER_US = 1000000,
    SAMPLE_PS_PER_MS = 1000000000,
    SAMPLE_DEFAULT_PERIOD_PS = 1000000000000LL, // 1 s: no interval to measure yet
};

// A time on the timeline's axis (picoseconds) as the tables show it: relative to the greatest time
// reference not after it, U+2212 before a negative magnitude, whole microseconds as a duration.
QString SampleTime_FormatDisplay(I64 picoseconds);
// The same time in seconds with six decimals, exact to the microsecond ("-1.000250").
QString SampleTime_FormatSeconds(I64 picoseconds);
// The period in whole microseconds of the rate offered by the selection variable `rateVarId`
// nearest a measured interval; the choice 0 (Off) counts as infinitely long, the first wins a
// tie. 1 s when the variable offers no rate.
I64 SampleTime_NearestPeriodUs(int rateVarId, I64 intervalUs);
