/*
 * Keeps what other parts register for the timeline window and hands it back to whoever asks. The
 * sampling services can be set as one full set or pane by pane. In the second case the set that
 * callers read is filled with routing functions, which look up the named pane's own registration
 * at each call and fall back to doing nothing, false or null. Callers therefore read one shared
 * set, whichever way it was filled.
 */
#include "timeline/window/TimelineServices.h"

namespace {

// Registered at start-up, read by the window; GUI thread only.
TIMELINE_INPUT_HANDLER_FACTORY g_InputHandlerFactory = nullptr;
TIMELINE_SAMPLING_SERVICES g_Sampling;
TIMELINE_UPDATE_HOOKS g_UpdateHooks;
// What each graph pane's sampling window registered for itself (Data, Power).
TIMELINE_SAMPLING_SERVICES g_PaneServices[PLOT_PANE_POWER + 1];

const TIMELINE_SAMPLING_SERVICES *PaneServices(int pane)
{
    return pane >= PLOT_PANE_DATA && pane <= PLOT_PANE_POWER ? &g_PaneServices[pane] : nullptr;
}

void RouteEnsureWindow(int pane)
{
    if (const TIMELINE_SAMPLING_SERVICES *s = PaneServices(pane); s && s->EnsureWindow)
        s->EnsureWindow(pane);
}

void RouteSetTimeOffset(int pane, I64 picoseconds)
{
    if (const TIMELINE_SAMPLING_SERVICES *s = PaneServices(pane); s && s->SetTimeOffset)
        s->SetTimeOffset(pane, picoseconds);
}

bool RouteIsUniformSampleSpacing(int pane)
{
    const TIMELINE_SAMPLING_SERVICES *s = PaneServices(pane);
    return s && s->IsUniformSampleSpacing && s->IsUniformSampleSpacing(pane);
}

void RouteSetUniformSampleSpacing(int pane, bool on)
{
    if (const TIMELINE_SAMPLING_SERVICES *s = PaneServices(pane); s && s->SetUniformSampleSpacing)
        s->SetUniformSampleSpacing(pane, on);
}

void RouteClearSamples(int pane)
{
    if (const TIMELINE_SAMPLING_SERVICES *s = PaneServices(pane); s && s->ClearSamples)
        s->ClearSamples(pane);
}

QObject *RouteSetupNotifier()
{
    // The Data registration is asked before Power's, and a null answer moves on to the next.
    for (const TIMELINE_SAMPLING_SERVICES &s : g_PaneServices) {
        if (QObject *notifier = s.SetupNotifier ? s.SetupNotifier() : nullptr)
            return notifier;
    }
    return nullptr;
}

} // namespace

void Timeline_SetInputHandlerFactory(TIMELINE_INPUT_HANDLER_FACTORY factory)
{
    g_InputHandlerFactory = factory;
}

TIMELINE_INPUT_HANDLER_FACTORY Timeline_GetInputHandlerFactory()
{
    return g_InputHandlerFactory;
}

void Timeline_SetSamplingServices(const TIMELINE_SAMPLING_SERVICES &services)
{
    g_Sampling = services;
    // Without this, a later registration for one pane would turn the routing on and bring the
    // other pane's old entries back.
    for (TIMELINE_SAMPLING_SERVICES &pane : g_PaneServices)
        pane = TIMELINE_SAMPLING_SERVICES();
}

const TIMELINE_SAMPLING_SERVICES &Timeline_GetSamplingServices()
{
    return g_Sampling;
}

void Timeline_SetUpdateHooks(const TIMELINE_UPDATE_HOOKS &hooks)
{
    g_UpdateHooks = hooks;
}

const TIMELINE_UPDATE_HOOKS &Timeline_GetUpdateHooks()
{
    return g_UpdateHooks;
}

void Timeline_SetPaneSamplingServices(int pane, const TIMELINE_SAMPLING_SERVICES &services)
{
    if (pane < PLOT_PANE_DATA || pane > PLOT_PANE_POWER)
        return;
    g_PaneServices[pane] = services;
    // The routing entries are set even where the pane left its own entry empty, so a caller's null
    // check passes and the route does the check itself. They also take the place of entries set
    // earlier as a full set.
    g_Sampling.EnsureWindow = RouteEnsureWindow;
    g_Sampling.SetTimeOffset = RouteSetTimeOffset;
    g_Sampling.IsUniformSampleSpacing = RouteIsUniformSampleSpacing;
    g_Sampling.SetUniformSampleSpacing = RouteSetUniformSampleSpacing;
    g_Sampling.ClearSamples = RouteClearSamples;
    g_Sampling.SetupNotifier = RouteSetupNotifier;
}
