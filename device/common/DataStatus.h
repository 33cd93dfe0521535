#pragma once

// The status every cached byte, register and system register carries.

#include "foundation/Types.h"

enum DATA_STATUS : U8
{
    DATA_VALID = 0,   // the cached value is the target's value
    DATA_FAILED = 1,  // the last read failed or was refused; no value
    DATA_PENDING = 2, // a device read was asked for and has not answered
    DATA_INVALID = 3, // nothing known: never read, or invalidated
};

// The status of a range or list: equal statuses stay; otherwise invalid wins over pending,
// pending over failed; only all valid is valid.
inline int DataStatus_Merge(int a, int b)
{
    if (a == b)
        return a;
    if (a == DATA_INVALID || b == DATA_INVALID)
        return DATA_INVALID;
    if (a == DATA_PENDING || b == DATA_PENDING)
        return DATA_PENDING;
    if (a == DATA_FAILED || b == DATA_FAILED)
        return DATA_FAILED;
    return DATA_VALID;
}
