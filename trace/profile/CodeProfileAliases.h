#pragma once

// The names under which the code-profile model, its export and the disassembly
// script class know the statistics, forwarded to the statistics' own names (see
// trace/profile/CodeProfile.h for the meanings they share).

#include "trace/profile/CodeProfile.h"

inline U64 CodeProfile_GetFetchCountInRange(U64 start, U64 end)
{
    return CodeProfile_GetFetchCount(start, end);
}
inline U64 CodeProfile_GetFetchCountInRanges(const QAddrRanges &ranges)
{
    return CodeProfile_GetFetchCountOfRanges(ranges);
}
inline U64 CodeProfile_GetCoveredInstCountInRange(U64 start, U64 end)
{
    return CodeProfile_GetCoveredInstCount(start, end);
}
// "Partly covered" instructions are the conditional ones that went one way only.
inline U64 CodeProfile_GetPartlyCoveredInstCountInRange(U64 start, U64 end)
{
    return CodeProfile_GetOneWayCondCount(start, end);
}
inline U64 CodeProfile_GetCoveredLineCountInRange(U64 start, U64 end)
{
    return CodeProfile_GetCoveredLineCount(start, end);
}
inline U64 CodeProfile_GetPartlyCoveredLineCountInRange(U64 start, U64 end)
{
    return CodeProfile_GetPartiallyCoveredLineCount(start, end);
}
inline bool CodeProfile_IsInstCovered(U64 address)
{
    return CodeProfile_IsCovered(address);
}
// Lines of the given (data) ranges that show fetches.
inline U64 CodeProfile_GetFetchedDataLineCount(const QAddrRanges &ranges)
{
    return CodeProfile_GetExecutedLineCount(ranges);
}
