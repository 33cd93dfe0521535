#pragma once

#include "foundation/Types.h"

#include <QHash>

// Round steps for plot axes, decimal magnitudes, and counting in a hash.

namespace Util {

// Number of decimal digits minus one: 0 for 0..9, 1 for 10..99, ..., 19 from 10^19.
int GetDecimalExponent(U64 value);

// 10^n for n = 1..19; 1 for any other n.
U64 GetPowerOfTen(int n);

// A step of 1, 2 or 5 times a power of ten near `rawStep`, rounded up or down;
// steps below 1 are chosen on their reciprocal (rounded the other way). 0 for 0 and
// for anything that is not a positive number.
double GetNiceAxisStep(double rawStep, bool roundUp);

// Adds one to every value of the hash.
template <typename Key, typename Count> void IncrementHashCounts(QHash<Key, Count> &counts)
{
    for (auto it = counts.begin(); it != counts.end(); ++it)
        ++it.value();
}

} // namespace Util
