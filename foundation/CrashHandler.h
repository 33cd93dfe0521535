#pragma once

#include "foundation/Types.h"

// The crash handler: catches the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT; an
// uncaught exception ends in std::terminate and so in SIGABRT) on an alternate stack and writes
// a minidump "<uuid>.dmp" into the dump folder. Everything the handler needs is allocated at
// install time; in the handler only async-signal-safe calls run. After the dump the signal goes
// on to the handler that was there before (by default the process ends by it).
// The other threads report their registers for the dump through the real-time signal
// SIGRTMIN + 6, which the handler claims for itself while installed. Only the installing thread
// gets the alternate stack, so a stack overflow is caught on that thread alone.

// Called in the signal handler after a dump was written, with the dump folder and the dump id
// (the file is "<dumpDir>/<dumpId>.dmp"). Async-signal-safe work only. Returning true marks the
// crash as handled: the previous handlers are skipped and the default action ends the process.
typedef bool (*CRASH_DUMP_WRITTEN)(const char *dumpDir, const char *dumpId);

enum
{
    CRASH_MAX_DIR_LENGTH = 4000,
    CRASH_DUMP_ID_LENGTH = 36, // a UUID, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"
};

// Installs the handler for the calling process with `dumpDir` (UTF-8, must exist) as dump
// folder; the calling thread gets the alternate signal stack. 0 on success; -1 for a missing or
// too long folder name, -2 when already installed, -3 when memory or a signal could not be set.
I32 CrashHandler_Install(const char *dumpDir, CRASH_DUMP_WRITTEN onDumpWritten);

// Restores the signal handlers and the signal stack found at install time and frees the
// handler's memory. Nothing happens when no handler is installed.
void CrashHandler_Uninstall();

bool CrashHandler_IsInstalled();

namespace App {

// Creates the per-user data folder and installs the crash handler with it as dump folder and
// OnMinidumpWritten as callback. A folder that cannot be created does not stop the install.
void InstallCrashHandler();

// The last step of shutdown: removes the crash handler again.
void UninstallCrashHandler();

// Tells the user where the crash report is: the crash message goes to standard error and,
// when a display exists and a message helper is registered (CrashReporter.h), to a helper
// process that shows it. Async-signal-safe. Returns false: the crash stays unhandled.
bool OnMinidumpWritten(const char *dumpDir, const char *dumpId);

} // namespace App
