#pragma once

#include "foundation/Types.h"

// What the sample table asks of a sample model besides the item roles: the row of a sample time.
// A function of its own, so that no column number is reserved for the question and a time is
// never squeezed into an int row argument.
class CSampleTimeLookup
{
public:
    virtual ~CSampleTimeLookup() = default;
    // The row of the sample at or last before a time on the model's own axis (picoseconds, the
    // model's time offset included); 0 without samples.
    virtual U64 RowAtTime(I64 picoseconds) const = 0;
    // The time of row 0 on that axis, picoseconds.
    virtual I64 FirstRowTime() const = 0;
};
