#pragma once

// What a call handed to the device thread came to, and how long a caller waits for it. Kept
// apart from the call queue so that the parts which post calls through their host interface
// name the results without the device's own headers.

enum DEVICE_CALL_RESULT : int
{
    DEVICE_CALL_DONE = 0,
    // The call did not end in time. A call still queued is withdrawn and never runs; one
    // that had started runs to its end and its results go unread.
    DEVICE_CALL_TIMED_OUT = 1,
    DEVICE_CALL_NO_DEVICE = 2, // no device instance exists
    // The caller holds the program-model or the plug-in's API lock: waiting for the device
    // thread, which takes them after the global lock, could wait for the caller itself.
    DEVICE_CALL_REFUSED = 3,
};

enum : int
{
    // How long a GUI-thread caller waits for a posted call: the device thread serves the
    // queue within one probe round trip, so this is only reached when the probe hangs.
    DEVICE_CALL_WAIT_MS = 300,
};
