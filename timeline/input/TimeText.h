#pragma once

// Readers of the times and ranges the user types for the timeline: Go To Time, offsets and the
// Y-axis range. Out-of-range input is refused, never wrapped.

#include "foundation/Types.h"

#include <QString>

constexpr double PLOT_PS_PER_SECOND = 1e12;
constexpr double PLOT_PS_PER_NANOSECOND = 1e3;

enum PLOT_TIME_TEXT_STATUS : int
{
    PLOT_TIME_TEXT_OK = 0,
    PLOT_TIME_TEXT_EMPTY = -1,        // nothing entered
    PLOT_TIME_TEXT_INVALID = -2,      // not a number or time
    PLOT_TIME_TEXT_OUT_OF_RANGE = -3, // beyond what a 64-bit picosecond time holds
};

// A time in picoseconds: a plain number is seconds ("2", "1.5e-3"), else a number with a time unit
// ("200.5ms", "105us", "-3 ns"). The fraction of a picosecond is dropped.
int PlotInput_ParseTimeText(const QString &text, I64 *picoseconds);
// The texts of the status values, for the dialogs' error messages.
QString PlotInput_TimeTextError(int status);
// Both bounds finite and not both 0 (the range dialog's "no answer").
bool PlotInput_IsUsableYRange(double lo, double hi);
