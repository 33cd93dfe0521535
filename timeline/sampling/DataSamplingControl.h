#pragma once

// What the data-sampling window asks of the device, as a table of functions so that tests can
// put a fake device in its place, and the pure parts of starting: the sampling period of a
// rate and the start request's range list. GUI thread only.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"

#include <vector>

enum : U32
{
    // Ranges one start request holds; more are refused, never cut (the device takes fewer than 512).
    DATA_SAMPLING_MAX_START_RANGES = 256,
    DATA_SAMPLING_READ_BYTES = 200000, // bytes one read asks for
    DATA_SAMPLING_READ_INTERVAL_MS = 20,
    // Empty reads while halted after which reading pauses until the next resume.
    DATA_SAMPLING_EMPTY_READS_TO_PAUSE = 3,
};

struct DATA_SAMPLING_DEVICE
{
    bool (*IsConnected)() = nullptr;
    bool (*IsHalted)() = nullptr;
    // The device reports data sampling as running (a start was accepted and not stopped).
    bool (*IsSamplingRunning)() = nullptr;
    bool (*HasBackgroundMemoryAccess)() = nullptr;
    // A stop job is still queued.
    bool (*IsStopQueued)() = nullptr;
    // Posts: 0 when queued, negative when not. `ranges` holds `count` {start, end} pairs.
    int (*PostStart)(U32 count, U32 periodUs, const U64 *ranges) = nullptr;
    int (*PostStop)() = nullptr;
    int (*PostRead)() = nullptr;
};

// The device the window uses; null restores the real one.
void DataSampling_SetDevice(const DATA_SAMPLING_DEVICE *device);
const DATA_SAMPLING_DEVICE &DataSampling_GetDevice();

// The sampling period in whole microseconds of a rate in Hz (at least 1); 0 for rate 0 (Off).
U32 DataSampling_PeriodOfRate(U64 hz);

// The {start, end} pairs of a start request: end = start + size, all ones when that overflows.
// False (and nothing filled) for no ranges or more than DATA_SAMPLING_MAX_START_RANGES.
bool DataSampling_BuildStartRanges(const QAddrRanges &ranges, std::vector<U64> *pairs);
