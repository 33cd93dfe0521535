#pragma once

#include "foundation/Types.h"

// The user-facing side of a crash: the crash message, and the small helper process that shows
// it in a window. The helper is started from the crash handler after the dump is written; no
// window is ever opened inside the signal handler. The helper is a program started as
// "<program> --show-crash-message <message>"; telvo itself serves when its entry handles that
// argument before anything else (CrashReporter_GetHelperMessage).

#define CRASHREPORTER_HELPER_ARGUMENT "--show-crash-message"

enum
{
    CRASHREPORTER_MESSAGE_BYTES = 8192, // room for the text with the longest dump folder
    CRASHREPORTER_MAX_PROGRAM_LENGTH = 4000,
};

// Registers the helper program (an absolute path); null or empty switches the helper off.
// 0, or -1 when the path is too long. Call before a crash can happen, not from a handler.
I32 CrashReporter_SetHelperProgram(const char *program);

// Registers the running executable itself as helper. 0, or -1 when its path is unknown.
I32 CrashReporter_UseOwnExecutableAsHelper();

// The message when the arguments are a helper call ("<program> --show-crash-message <text>"),
// else null.
const char *CrashReporter_GetHelperMessage(int argc, char **argv);

// Writes the crash message for a dump into `out`: "An unexpected exception occurred and Telvo
// needs to close.\nA crash report was stored to:\n<dumpDir>/<dumpId>.dmp". The length.
// Async-signal-safe.
U32 CrashReporter_FormatMessage(char *out, U32 capacity, const char *dumpDir, const char *dumpId);

// Whether the environment names a display a window could open on (an offscreen or minimal Qt
// platform counts as none). Async-signal-safe.
bool CrashReporter_HasDisplay();

// Starts the registered helper with `message`, detached, its standard streams on /dev/null.
// 0 when started; -1 when no helper is registered or it could not be started. Async-signal-safe.
I32 CrashReporter_StartHelper(const char *message);
