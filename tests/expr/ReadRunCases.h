#pragma once

// How the device data manager groups the unknown bytes of a requested range into read jobs:
// cases over 16 bytes from a base aligned to 4, shared by the scripted-probe and QEMU tests.

#include "foundation/Types.h"

#include <vector>

struct READ_RUN_CASE
{
    const char *Label;
    U64 PrimeOffset;
    std::vector<U8> Primed; // statuses known before the request (3: unknown)
    U64 Offset;             // the request
    U32 Length;
    int Jobs; // read jobs posted
    U64 CheckOffset;
    std::vector<U8> Pending; // statuses while the jobs wait
};

inline std::vector<READ_RUN_CASE> ReadRunCases()
{
    return {
        {"two runs around valid bytes", 0, {3, 3, 0, 0, 3, 3}, 0, 6, 2, 0, {2, 2, 0, 0, 2, 2}},
        {"2 bytes at an odd start read as 4", 8, {0, 3, 3, 0, 0}, 9, 2, 1, 8, {2, 2, 2, 2, 0}},
        {"4 bytes one above a multiple of 4 read as 6",
         0,
         {0, 3, 3, 3, 3, 0, 0, 0},
         1,
         4,
         1,
         0,
         {2, 2, 2, 2, 2, 2, 0, 0}},
        {"seven runs: five jobs and the whole range",
         0,
         {3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3},
         0,
         13,
         6,
         0,
         std::vector<U8>(13, 2)},
    };
}
