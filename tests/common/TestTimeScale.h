#pragma once

// The factor by which the tests stretch their time-outs: TELVO_TEST_TIME_SCALE, a number of at least 1
// (default 1). A time-out only ends a hang; on a machine that is slow for a known reason (a sanitizer
// build, a busy machine) the caller says so through this factor instead of the tests guessing the
// machine's speed. WaitUntil, WaitWithEvents, HangWatchdog, runChild and CProgramHome::Run apply it
// themselves; a test with a deadline of its own takes it from ScaledDeadline.

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace telvo_test {

constexpr const char *kTimeScaleVariable = "TELVO_TEST_TIME_SCALE";
// Beyond this a time-out would no longer end a hang within a working day.
constexpr double kLargestTimeScale = 100;

// Reads a factor from its text: true with `scale` set, or false with `error` saying what is wrong.
// No text (the variable not set, or set empty) is the default of 1.
inline bool ParseTimeScale(const char *text, double *scale, std::string *error)
{
    if (!text || !*text) {
        *scale = 1;
        return true;
    }
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 1 || value > kLargestTimeScale) {
        *error = std::string(kTimeScaleVariable) + "=\"" + text + "\": expected a number from 1 to " +
                 std::to_string(int(kLargestTimeScale)) + " (the factor for the tests' time-outs)";
        return false;
    }
    *scale = value;
    return true;
}

// The factor of this process, read once. A bad value ends the process with a message: every time-out
// would be wrong otherwise (the shared test main checks it before any test runs).
inline double TimeScale()
{
    static const double scale = [] {
        double value = 1;
        std::string error;
        if (!ParseTimeScale(std::getenv(kTimeScaleVariable), &value, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(EXIT_FAILURE);
        }
        return value;
    }();
    return scale;
}

// A time-out stretched by the factor.
template <typename Rep, typename Period>
inline std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> limit)
{
    const double ms = std::chrono::duration<double, std::milli>(limit).count() * TimeScale();
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(ms)));
}

inline int ScaledMs(int limitMs)
{
    const long long ms = Scaled(std::chrono::milliseconds(limitMs)).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The moment a wait of `limit` (stretched) that starts now gives up.
template <typename Rep, typename Period>
inline std::chrono::steady_clock::time_point ScaledDeadline(std::chrono::duration<Rep, Period> limit)
{
    return std::chrono::steady_clock::now() + Scaled(limit);
}

// Whole seconds of a stretched limit, rounded up, for messages.
template <typename Rep, typename Period>
inline long long ScaledSeconds(std::chrono::duration<Rep, Period> limit)
{
    return (Scaled(limit).count() + 999) / 1000;
}

} // namespace telvo_test
