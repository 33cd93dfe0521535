// Forwards the trace and terminal settings to the subsystems that registered for them, and keeps
// them for the ones that have not.

#include "mainwindow/TraceTerminalLink.h"

namespace {

// GUI thread only: written by the reactions and by the registration, read by both.
struct TRACE_TERMINAL_LINK_STATE
{
    TRACE_TERMINAL_HANDLERS Handlers;
    bool CapturingQLT = false;
    bool CapturingSWO = false;
    U64 TraceInstLimit = 0; // 0: never given
    U64 TraceCoreClock = 0; // 0: never given; else at least 1
};

TRACE_TERMINAL_LINK_STATE &LinkState()
{
    static TRACE_TERMINAL_LINK_STATE state;
    return state;
}

// Keeps the value for a subsystem that registers later and hands it to one that has.
template <typename VALUE> void KeepAndForward(VALUE *kept, VALUE value, void (*handler)(VALUE))
{
    *kept = value;
    if (handler)
        handler(value);
}

} // namespace

void TraceTerminalLink_SetHandlers(const TRACE_TERMINAL_HANDLERS &handlers)
{
    LinkState().Handlers = handlers;
}

void TraceTerminalLink_SetTerminalHandlers(void (*setCaptureQLT)(bool on), void (*setCaptureSWO)(bool on),
                                           void (*restartSWO)())
{
    LinkState().Handlers.SetCaptureQLT = setCaptureQLT;
    LinkState().Handlers.SetCaptureSWO = setCaptureSWO;
    LinkState().Handlers.RestartSWO = restartSWO;
}

void TraceTerminalLink_SetTraceStoreHandlers(void (*setTraceInstLimit)(U64 count),
                                             void (*setTraceCoreClock)(U64 hz))
{
    LinkState().Handlers.SetTraceInstLimit = setTraceInstLimit;
    LinkState().Handlers.SetTraceCoreClock = setTraceCoreClock;
    if (setTraceInstLimit && LinkState().TraceInstLimit != 0)
        setTraceInstLimit(LinkState().TraceInstLimit);
    if (setTraceCoreClock && LinkState().TraceCoreClock != 0)
        setTraceCoreClock(LinkState().TraceCoreClock);
}

void TraceTerminalLink_SetCaptureQLT(bool on)
{
    KeepAndForward(&LinkState().CapturingQLT, on, LinkState().Handlers.SetCaptureQLT);
}

void TraceTerminalLink_SetCaptureSWO(bool on)
{
    KeepAndForward(&LinkState().CapturingSWO, on, LinkState().Handlers.SetCaptureSWO);
}

void TraceTerminalLink_RestartSWO()
{
    if (LinkState().Handlers.RestartSWO)
        LinkState().Handlers.RestartSWO();
}

void TraceTerminalLink_SetTraceInstLimit(U64 count)
{
    KeepAndForward(&LinkState().TraceInstLimit, count, LinkState().Handlers.SetTraceInstLimit);
}

void TraceTerminalLink_SetTraceCoreClock(U64 hz)
{
    KeepAndForward(&LinkState().TraceCoreClock, hz == 0 ? U64(1) : hz,
                   LinkState().Handlers.SetTraceCoreClock);
}

bool TraceTerminalLink_IsCapturingQLT()
{
    return LinkState().CapturingQLT;
}

bool TraceTerminalLink_IsCapturingSWO()
{
    return LinkState().CapturingSWO;
}

U64 TraceTerminalLink_GetTraceInstLimit()
{
    return LinkState().TraceInstLimit;
}

U64 TraceTerminalLink_GetTraceCoreClock()
{
    return LinkState().TraceCoreClock;
}
