#include "views/source/DisasmWaypoints.h"

namespace {

// The history and the position in it (0..count); GUI thread only.
std::vector<DASM_WAYPOINT> s_Waypoints;
size_t s_Pos = 0;

} // namespace

bool DasmWaypoints_Push(const DASM_WAYPOINT &place)
{
    if (s_Pos < s_Waypoints.size()) {
        // A new place after going back: what lay ahead is no longer reachable.
        s_Pos++;
        s_Waypoints.erase(s_Waypoints.begin() + std::ptrdiff_t(s_Pos), s_Waypoints.end());
        return false;
    }
    if (!s_Waypoints.empty() && s_Waypoints.back() == place)
        return false;
    s_Waypoints.push_back(place);
    s_Pos = s_Waypoints.size();
    return true;
}

bool DasmWaypoints_Back(const DASM_WAYPOINT &current, DASM_WAYPOINT *shown)
{
    if (s_Waypoints.empty())
        return false;
    if (s_Pos >= s_Waypoints.size()) {
        // Coming from outside the history: remember where the user was (unless the last entry is
        // that place already) and step back from that entry.
        DasmWaypoints_Push(current);
        s_Pos = s_Waypoints.size() - 1;
    }
    if (s_Pos == 0)
        return false;
    s_Pos--;
    *shown = s_Waypoints[s_Pos];
    return true;
}

bool DasmWaypoints_Forward(DASM_WAYPOINT *shown)
{
    if (s_Waypoints.empty())
        return false;
    s_Pos++;
    if (s_Pos >= s_Waypoints.size()) {
        s_Pos = s_Waypoints.size();
        return false;
    }
    *shown = s_Waypoints[s_Pos];
    return true;
}

bool DasmWaypoints_CanGoBack()
{
    return !s_Waypoints.empty() && s_Pos > 0;
}

bool DasmWaypoints_CanGoForward()
{
    return s_Pos + 1 < s_Waypoints.size();
}

int DasmWaypoints_GetCount()
{
    return int(s_Waypoints.size());
}

int DasmWaypoints_GetPos()
{
    return int(s_Pos);
}

const std::vector<DASM_WAYPOINT> &DasmWaypoints_GetAll()
{
    return s_Waypoints;
}

void DasmWaypoints_Clear()
{
    s_Waypoints.clear();
    s_Pos = 0;
}
