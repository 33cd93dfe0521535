#pragma once

// The monotonic clock the reader's timing figures are taken with.

#include "foundation/Types.h"

#include <chrono>

inline I64 ElfApi_NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline I64 ElfApi_NowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
