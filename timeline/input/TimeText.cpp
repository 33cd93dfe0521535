/*
 * Converts typed text to picoseconds with a status code, words that status for display, and tests
 * a Y range. A plain number is tried first as seconds; text that fails goes to the unit parser,
 * whose nanoseconds are scaled up: "105us" is 105000 ns, so 1.05e8 ps.
 */
#include "timeline/input/TimeText.h"

#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"

#include <cmath>

namespace {

// 2^63: the first picosecond count a signed 64-bit time cannot hold.
constexpr double I64_LIMIT = 9223372036854775808.0;

} // namespace

int PlotInput_ParseTimeText(const QString &text, I64 *picoseconds)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return PLOT_TIME_TEXT_EMPTY;
    bool ok = false;
    double ps = trimmed.toDouble(&ok) * PLOT_PS_PER_SECOND;
    if (!ok) {
        const double ns = Util::ParseNumberWithUnit(trimmed, Util::UNIT_TIME, &ok);
        if (!ok)
            return PLOT_TIME_TEXT_INVALID;
        ps = ns * PLOT_PS_PER_NANOSECOND;
    }
    if (std::isnan(ps))
        return PLOT_TIME_TEXT_INVALID;
    // Tested as a double because converting one outside I64's range is undefined; -2^63 itself
    // fits, 2^63 does not.
    if (!(ps < I64_LIMIT && ps >= -I64_LIMIT))
        return PLOT_TIME_TEXT_OUT_OF_RANGE;
    // A failed parse leaves the caller's value untouched; with null the text is just checked.
    if (picoseconds)
        *picoseconds = I64(ps);
    return PLOT_TIME_TEXT_OK;
}

QString PlotInput_TimeTextError(int status)
{
    switch (status) {
    case PLOT_TIME_TEXT_OK:
        return QString();
    case PLOT_TIME_TEXT_EMPTY:
        return QStringLiteral("No time entered");
    case PLOT_TIME_TEXT_OUT_OF_RANGE:
        return QStringLiteral("Time out of range");
    default:
        return QStringLiteral("Invalid time");
    }
}

bool PlotInput_IsUsableYRange(double lo, double hi)
{
    return std::isfinite(lo) && std::isfinite(hi) && !(lo == 0 && hi == 0);
}
