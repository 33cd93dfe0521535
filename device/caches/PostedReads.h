#pragma once

// Synchronous target reads for a thread that must not wait for the device's global lock (the
// GUI thread asking for a value the caches do not hold). Each read is posted to the device
// thread (DeviceCalls_Run) and waited for at most DEVICE_CALL_WAIT_MS; on the device thread it
// runs at once. The device thread runs it between its jobs and between the single steps of a
// step loop, so the wait is one probe round trip, not a pass.
//
// A read that did not end in time gives POSTED_READ_TIMED_OUT: nothing is known about the
// value then (it is neither read nor failed), and the caller keeps its caches as they are.

#include "foundation/Types.h"

class CDevice;

enum POSTED_READ_RESULT : int
{
    POSTED_READ_FAILED = -1,    // the device refused or the probe failed
    POSTED_READ_TIMED_OUT = -2, // the device thread did not answer within the time limit
};

// As CDevice::ReadMemIgnoreStatus: the bytes read, or POSTED_READ_*. `status` (optional, one per
// byte): 0 read, 1 not read; all 1 after a time-out.
int PostedReads_Mem(CDevice &device, U64 address, U32 length, U32 chunkSize, I8 accessWidth, U32 flags,
                    const char *zone, U8 *data, U8 *status = nullptr);
// As CDevice::ReadRegs: 0, or POSTED_READ_*. `statuses` (optional): 0 read, 1 not read.
int PostedReads_Regs(CDevice &device, U32 count, const U32 *probeRegIndexes, U64 *values,
                     U8 *statuses = nullptr);
// As CDevice::ReadSysReg: 0, or POSTED_READ_*.
int PostedReads_SysReg(CDevice &device, const char *name, U64 *value);
