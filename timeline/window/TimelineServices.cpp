#include "timeline/window/TimelineServices.h"

namespace {

// Registered at start-up, read by the window; GUI thread only.
TIMELINE_INPUT_HANDLER_FACTORY g_InputHandlerFactory = nullptr;
TIMELINE_SAMPLING_SERVICES g_Sampling;
TIMELINE_UPDATE_HOOKS g_UpdateHooks;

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
