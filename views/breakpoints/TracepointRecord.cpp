/*
 * Builds, compares and converts tracepoint records. Text comes in through TP_FromLocation or
 * TP_Parse, which both start from TP_MakeDefault and resolve the location with ApplyLocation;
 * TP_ToString goes the other way by way of TP_GetUserItem. A source file and line are kept beside
 * the address, and the location texts are made from both.
 */
#include "views/breakpoints/TracepointRecord.h"

#include "program/model/queries/AddrLineQueries.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/UserItemList.h"

#include <cstring>

namespace {

// Indexed by TP_USER_KEYS, so the order must follow that enum. The strings are also the keys of
// saved lines and are matched exactly.
const char *const kTracepointKeys[TP_KEY_COUNT] = {"Tracepoint", "Type", "State"};

void ApplyLocation(TP &record, const QString &location)
{
    U64 address = 0;
    // Cleared first, so that a record given a plain address or an unreadable location keeps no
    // source line from an earlier one.
    record.WindowFile = 0;
    record.WindowLine = 0;
    if (BreakpointFiles_ReadAddress(location, &address)) {
        record.Address = address;
        return;
    }
    const CSrcLoc loc = BreakpointFiles_ParseLocation(location);
    record.Address = loc.IsValid() ? ELF_GetSrcLocAddr(loc) : ~0ull;
    if (loc.IsValid()) {
        record.WindowFile = loc.FileNo;
        record.WindowLine = loc.Line;
    }
}

} // namespace

TP TP_MakeDefault()
{
    TP record;
    std::memset(&record, 0, sizeof(record));
    record.Address = ~0ull;
    return record;
}

TP TP_FromLocation(U8 operation, const QString &location)
{
    TP record = TP_MakeDefault();
    record.Operation = operation;
    ApplyLocation(record, location);
    TP_SetState(record, BP_STATE_OFF);
    return record;
}

int TP_GetState(const TP &record)
{
    return record.WindowState;
}

void TP_SetState(TP &record, int state)
{
    record.WindowState = U8(state);
    // Enabled is derived from the state here; writing WindowState directly would let the two drift
    // apart.
    record.Enabled = state == BP_STATE_ON ? 1 : 0;
}

bool TP_HasValidSrcLoc(const TP &record)
{
    return TP_GetSrcLoc(record).IsValid();
}

CSrcLoc TP_GetSrcLoc(const TP &record)
{
    return CSrcLoc(record.WindowFile, record.WindowLine, 0);
}

bool TP_Equals(const TP &a, const TP &b)
{
    return a.Operation == b.Operation && a.Address == b.Address && a.WindowState == b.WindowState &&
           a.WindowFile == b.WindowFile && a.WindowLine == b.WindowLine && a.Enabled == b.Enabled &&
           a.InUse == b.InUse && a.Handle == b.Handle;
}

QString TP_GetUserItem(const TP &record, int key)
{
    switch (key) {
    case TP_KEY_LOCATION:
        return UserItems_QuoteIfNeeded(TP_GetFileLocation(record));
    case TP_KEY_TYPE:
        return UserItems_EnumLabel(record.Operation, USER_ENUM_TP_OPERATION);
    case TP_KEY_STATE:
        return UserItems_EnumLabel(record.WindowState, USER_ENUM_BP_STATE);
    default:
        return {};
    }
}

QString TP_ToString(const TP &record)
{
    // Items equal to these defaults are left out: a record with Operation 0 and WindowState 0 is
    // saved with at most its location, and TP_Parse gets the two zeros back from TP_MakeDefault.
    static const TP defaults = TP_MakeDefault();
    static const int order[TP_KEY_COUNT] = {0, 1, 2};
    return UserItems_Write(
        kTracepointKeys, order, TP_KEY_COUNT, [&record](int key) { return TP_GetUserItem(record, key); },
        [](int key) { return TP_GetUserItem(defaults, key); });
}

TP TP_Parse(const QString &userLine)
{
    TP record = TP_MakeDefault();
    for (const USER_ITEM &item : UserItems_Split(userLine)) {
        // A piece without "=" gets key -1 and is skipped, as an unknown key is. A key met twice
        // takes its last value, and a missing one keeps the default.
        const int key = item.HasEquals ? UserItems_FindKey(item.Key, kTracepointKeys, TP_KEY_COUNT) : -1;
        const QString value = UserItems_Unquote(item.Value);
        switch (key) {
        case TP_KEY_LOCATION:
            ApplyLocation(record, value);
            break;
        case TP_KEY_TYPE:
            record.Operation = U8(UserItems_ReadEnumOr(value, USER_ENUM_TP_OPERATION, TP_OP_START_TRACE,
                                                       "tracepoint operation"));
            break;
        case TP_KEY_STATE:
            TP_SetState(record, int(UserItems_ReadEnumOr(value, USER_ENUM_BP_STATE, BP_STATE_OFF,
                                                         "breakpoint state")));
            break;
        default:
            break;
        }
    }
    return record;
}

QString TP_GetFileLocation(const TP &record)
{
    return Breakpoint_FileLocation(TP_GetSrcLoc(record), record.Address);
}

QString TP_GetDisplayLocation(const TP &record)
{
    return Breakpoint_DisplayLocation(TP_GetSrcLoc(record), record.Address);
}
