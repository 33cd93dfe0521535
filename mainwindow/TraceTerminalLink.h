#pragma once

// How the system-variable reactions reach the trace store and the terminal window: the QLT and
// SWO captures, the trace store's instruction limit and the trace core clock. The two
// subsystems register their handlers at start-up; until one does, the link keeps the last value
// it was given, so that the subsystem finds it when it registers. GUI thread only.

#include "foundation/Types.h"

struct TRACE_TERMINAL_HANDLERS
{
    void (*SetCaptureQLT)(bool on) = nullptr;
    void (*SetCaptureSWO)(bool on) = nullptr;
    void (*RestartSWO)() = nullptr;
    void (*SetTraceInstLimit)(U64 count) = nullptr;
    void (*SetTraceCoreClock)(U64 hz) = nullptr;
};

// Replaces the registered handlers (an empty record removes them).
void TraceTerminalLink_SetHandlers(const TRACE_TERMINAL_HANDLERS &handlers);
// Replaces only the terminal's three handlers, leaving the trace store's as they are.
void TraceTerminalLink_SetTerminalHandlers(void (*setCaptureQLT)(bool on), void (*setCaptureSWO)(bool on),
                                           void (*restartSWO)());
// Replaces only the trace store's two handlers, leaving the terminal's as they are; each is called
// once at once with the value kept so far.
void TraceTerminalLink_SetTraceStoreHandlers(void (*setTraceInstLimit)(U64 count),
                                             void (*setTraceCoreClock)(U64 hz));

void TraceTerminalLink_SetCaptureQLT(bool on);
void TraceTerminalLink_SetCaptureSWO(bool on);
void TraceTerminalLink_RestartSWO();
void TraceTerminalLink_SetTraceInstLimit(U64 count);
// A clock of 0 Hz is taken as 1 Hz: the trace store divides by it to turn cycles into time.
void TraceTerminalLink_SetTraceCoreClock(U64 hz);

// The last values given, with or without handlers.
bool TraceTerminalLink_IsCapturingQLT();
bool TraceTerminalLink_IsCapturingSWO();
U64 TraceTerminalLink_GetTraceInstLimit();
U64 TraceTerminalLink_GetTraceCoreClock();
