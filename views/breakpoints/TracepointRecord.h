#pragma once

// The GUI's use of the device's tracepoint entry TP: the breakpoint window keeps a list of them,
// saves and restores them as user-file lines and hands them to the device's jobs unchanged.
// Every record made here has all other bytes zero. GUI thread only.
//
// TP's fields as the GUI uses them: Operation (TP_OPERATIONS), Address, WindowState (the record's
// BP_STATES), WindowFile and WindowLine (the source line it was given by, 0 when by address),
// Enabled (set by the GUI: the device sets the tracepoint only while it is on), InUse and Handle
// (the device's).

#include "device/breakpoints/BreakpointLists.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QString>

#include <type_traits>

static_assert(std::is_standard_layout_v<TP> && std::is_trivially_copyable_v<TP>);

enum TP_USER_KEYS : int
{
    TP_KEY_LOCATION = 0,
    TP_KEY_TYPE = 1,
    TP_KEY_STATE = 2,
    TP_KEY_COUNT = 3,
};

// A record with every byte zero but the address (all ones).
TP TP_MakeDefault();
// A tracepoint of an operation at a location: "0x" and a hexadecimal address, else a source
// location ("file:line", a function name) at the first code address of its line (all ones when
// the line has no code). State off.
TP TP_FromLocation(U8 operation, const QString &location);

int TP_GetState(const TP &record);
// Sets the state; only an "on" tracepoint is set in the probe.
void TP_SetState(TP &record, int state);
bool TP_HasValidSrcLoc(const TP &record);
CSrcLoc TP_GetSrcLoc(const TP &record);
// The fields the GUI fills are equal.
bool TP_Equals(const TP &a, const TP &b);

QString TP_ToString(const TP &record);
TP TP_Parse(const QString &userLine);
QString TP_GetUserItem(const TP &record, int key);

QString TP_GetFileLocation(const TP &record);
QString TP_GetDisplayLocation(const TP &record);
// The same under the names the breakpoint window uses.
inline QString TP_ToUserLine(const TP &record)
{
    return TP_ToString(record);
}
inline TP TP_FromUserLine(const QString &userLine)
{
    return TP_Parse(userLine);
}
inline QString TP_GetLocationText(const TP &record)
{
    return TP_GetDisplayLocation(record);
}

// A tracepoint has no description.
inline QString TP_GetExtrasText(const TP &)
{
    return {};
}
