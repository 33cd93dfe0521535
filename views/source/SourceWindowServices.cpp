/*
 * Holds the registered callbacks in two static slots; each setter replaces its slot whole, and the
 * getters hand back whatever is there, null included.
 */
#include "views/source/SourceWindowServices.h"

namespace {

SOURCE_WINDOW_SERVICES s_Services;             // GUI thread only
SRC_DOC_RANGES_SINK s_DocRangesSink = nullptr; // GUI thread only

} // namespace

void SourceWindow_SetServices(const SOURCE_WINDOW_SERVICES &services)
{
    s_Services = services;
}

// A kept reference sees later registrations; members not set are null, so test each before
// calling.
const SOURCE_WINDOW_SERVICES &SourceWindow_GetServices()
{
    return s_Services;
}

void SourceWindow_SetDocRangesSink(SRC_DOC_RANGES_SINK sink)
{
    s_DocRangesSink = sink;
}

SRC_DOC_RANGES_SINK SourceWindow_GetDocRangesSink()
{
    return s_DocRangesSink;
}
