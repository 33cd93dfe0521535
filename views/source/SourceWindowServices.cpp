#include "views/source/SourceWindowServices.h"

namespace {

SOURCE_WINDOW_SERVICES s_Services; // GUI thread only

} // namespace

void SourceWindow_SetServices(const SOURCE_WINDOW_SERVICES &services)
{
    s_Services = services;
}

const SOURCE_WINDOW_SERVICES &SourceWindow_GetServices()
{
    return s_Services;
}
