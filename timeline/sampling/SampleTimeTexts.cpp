/*
 * Turns picosecond sample times into text and picks a sampling period from the rates a variable
 * offers. Both formatters take sign and magnitude apart first, so that division and remainder work
 * on unsigned whole microseconds and drop the rest toward zero.
 */
#include "timeline/sampling/SampleTimeTexts.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "program/containers/SmallContainers.h"
#include "timeline/plot/PlotPainter.h"

#include <cmath>
#include <limits>

namespace {

// Negating in U64 keeps the most negative I64 defined: its magnitude, 2^63, does not fit in I64.
U64 Magnitude(I64 t)
{
    return t < 0 ? U64(0) - U64(t) : U64(t);
}

} // namespace

QString SampleTime_FormatDisplay(I64 picoseconds)
{
    I64 t = picoseconds;
    if (const CU64Array *references = Plot_GetTimeReferences(); references && references->Count != 0) {
        const I64 at = TimeRef_FindIndex(*references, U64(t), nullptr);
        if (at >= 0)
            t -= I64(references->Items[at]);
    }
    const QString text = Util::FormatDuration(Magnitude(t) / U64(SAMPLE_PS_PER_US), true, false, true);
    return t < 0 ? QChar(0x2212) + text : text;
}

QString SampleTime_FormatSeconds(I64 picoseconds)
{
    const U64 us = Magnitude(picoseconds) / U64(SAMPLE_PS_PER_US);
    return QString::asprintf("%s%llu.%06llu", picoseconds < 0 ? "-" : "", (unsigned long long)(us / 1000000),
                             (unsigned long long)(us % 1000000));
}

I64 SampleTime_NearestPeriodUs(int rateVarId, I64 intervalUs)
{
    const SYS_VAR *row = SysVar_GetRow(rateVarId);
    const QList<I64> rates = row ? SysVar_GetChoiceValues(row) : QList<I64>();
    const double infinite = std::numeric_limits<double>::infinity();
    double best = infinite;
    bool first = true;
    for (const I64 rate : rates) {
        // A rate in Hz becomes a period in microseconds: 1000 and 100 give 1000 and 10000, so an
        // interval of 4000 picks 1000.
        const double candidate = rate > 0 ? 1000000.0 / double(rate) : infinite;
        if (first || std::fabs(candidate - double(intervalUs)) < std::fabs(best - double(intervalUs)))
            best = candidate;
        first = false;
    }
    // Still infinite without a positive rate to choose, and infinity has no I64 value.
    if (!std::isfinite(best))
        return SAMPLE_DEFAULT_PERIOD_PS / SAMPLE_PS_PER_US;
    return I64(best);
}
