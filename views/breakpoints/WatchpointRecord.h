#pragma once

// The record of one data breakpoint. It is at once the GUI's record and the device's WP entry:
// the breakpoint window hands arrays of it to the device's data-breakpoint jobs unchanged, so it
// has WP's layout byte for byte and holds no pointers. GUI thread only.

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "foundation/Types.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <type_traits>

// Key indexes of the user-file line, in writer order.
enum WP_USER_KEYS : int
{
    WP_KEY_LOCATION = 0,
    WP_KEY_ADDR_MASK = 1,
    WP_KEY_ACCESS_TYPE = 2,
    WP_KEY_ACCESS_SIZE = 3,
    WP_KEY_MATCH_VALUE = 4,
    WP_KEY_VALUE_MASK = 5,
    WP_KEY_STATE = 6,
    WP_KEY_COUNT = 7,
};

// How a location text was read (ParseLocation, FromCommandArgs); negative results of
// FromCommandArgs are minus the position (from 1) of the argument that failed.
enum WP_LOCATION_FORMS : int
{
    WP_LOCATION_NONE = -1,
    WP_LOCATION_ADDRESS = 0,
    WP_LOCATION_SYMBOL = 1,
    WP_LOCATION_SOURCE_LINE = 2,
};

constexpr int WP_SYMBOL_NAME_MAX = WP_WINDOW_TEXT_SIZE - 1; // bytes of text, zero terminated

struct CWatchpoint
{
    U64 Address = 0;
    U64 AddrMask = 0;             // address bits ignored when an access is matched
    U64 MatchValue = 0;           // the value the accessed data must have
    U64 ValueMask = ~0ull;        // value bits ignored; every bit of the access width: not compared
    I32 ErrorCode = 0;            // set by the device
    U8 InUse = 0;                 // 1 in every record made from a location
    I32 State = BP_STATE_UNKNOWN; // BP_STATE_UNKNOWN: not a data breakpoint
    U32 AccessType = AT_WRITE_ONLY;
    U32 AccessSize = AW_ANY;
    char SymbolName[WP_WINDOW_TEXT_SIZE] = {}; // UTF-8, zero terminated; empty when set by address

    bool operator==(const CWatchpoint &other) const;

    // A data breakpoint at all: a state other than unknown and an address.
    bool IsDataBreakpoint() const { return State != BP_STATE_UNKNOWN && Address != ~0ull; }
    // Whether the value takes part in matching: the mask leaves a bit of the access width (32
    // bits for any width, as the probe compares them) to compare.
    bool IsValueCompared() const;

    static CWatchpoint FromSymbol(const QString &expression, int state, U32 accessType, U32 accessSize,
                                  U64 matchValue, U64 valueMask);
    static int ParseLocation(const QString &text, CWatchpoint &record);

    QString ToString() const;
    static CWatchpoint Parse(const QString &userLine);
    QString GetUserItem(int key) const;

    QString GetSymbolName() const;
    void SetSymbolName(const QString &name);
    QString GetFileLocation() const;
    QString GetDisplayLocation() const;
    QString GetExtrasText() const;

    QStringList GetCommandArgs() const;
    static int FromCommandArgs(const QStringList &arguments, CWatchpoint &record);
    bool MatchesCommandArgs(const QStringList &arguments) const;

    // The device's entry: the same bytes, the value mask at all ones when the value is not compared.
    WP ToDeviceEntry() const;
    static CWatchpoint FromDeviceEntry(const WP &entry);
};

typedef QList<CWatchpoint> QWatchpoints;

// The device copies the records bytewise as its own entries.
static_assert(std::is_standard_layout_v<CWatchpoint> && std::is_trivially_copyable_v<CWatchpoint>);
static_assert(std::is_standard_layout_v<WP> && std::is_trivially_copyable_v<WP>);
static_assert(sizeof(CWatchpoint) == sizeof(WP) && alignof(CWatchpoint) == alignof(WP));
static_assert(offsetof(CWatchpoint, Address) == offsetof(WP, Address));
static_assert(offsetof(CWatchpoint, AddrMask) == offsetof(WP, AddressMask));
static_assert(offsetof(CWatchpoint, MatchValue) == offsetof(WP, Data));
static_assert(offsetof(CWatchpoint, ValueMask) == offsetof(WP, DataMask));
static_assert(offsetof(CWatchpoint, ErrorCode) == offsetof(WP, LastError));
static_assert(offsetof(CWatchpoint, InUse) == offsetof(WP, InUse));
static_assert(offsetof(CWatchpoint, State) == offsetof(WP, State));
static_assert(offsetof(CWatchpoint, AccessType) == offsetof(WP, AccessType));
static_assert(offsetof(CWatchpoint, AccessSize) == offsetof(WP, AccessWidth));
static_assert(offsetof(CWatchpoint, SymbolName) == offsetof(WP, WindowText));
static_assert(sizeof(CWatchpoint::SymbolName) == sizeof(WP::WindowText));

Q_DECLARE_METATYPE(CWatchpoint)

// The same operations under the names the breakpoint window and the commands use.
inline QStringList WP_GetArgList(const CWatchpoint &record)
{
    return record.GetCommandArgs();
}
inline bool WP_MatchesArgs(const CWatchpoint &record, const QStringList &arguments)
{
    return record.MatchesCommandArgs(arguments);
}
inline QString WP_GetSymbolText(const CWatchpoint &record)
{
    return record.GetSymbolName();
}
inline QString WP_ToUserLine(const CWatchpoint &record)
{
    return record.ToString();
}
inline CWatchpoint WP_FromUserLine(const QString &userLine)
{
    return CWatchpoint::Parse(userLine);
}

// Registers "CWatchpoint" and "QWatchpoints" for queued signals.
void Watchpoint_RegisterMetaTypes();
