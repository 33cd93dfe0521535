/*
 * Turns a data-breakpoint record into its text and binary forms and back: the user-file line, the
 * command arguments, the texts shown in the window and the device entry. Parse and FromCommandArgs
 * both start from a default record and read the location through ParseLocation; GetUserItem and
 * GetCommandArgs produce the fields for the opposite direction. A symbol name, when present,
 * stands for the location in the texts and arguments, ahead of the numeric address. Several value
 * masks can mean "not compared", so the code asks IsValueCompared rather than testing the mask
 * itself.
 */
#include "views/breakpoints/WatchpointRecord.h"

#include "expr/Expression.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/UserItemList.h"

#include <cstring>

namespace {

// Indexed by WP_USER_KEYS, so the order here must follow that enum. ToString writes with these
// names and Parse looks them up, so changing one makes existing lines lose that item.
const char *const kWatchpointKeys[WP_KEY_COUNT] = {"DataBreakpoint", "AddrMask",  "AccessType", "AccessSize",
                                                   "MatchValue",     "ValueMask", "State"};

// Bits of a value the probe compares for an access width.
U64 WidthBits(U32 accessSize)
{
    // Widths other than byte and half word, AW_ANY included, count as 32 bits.
    switch (accessSize) {
    case AW_BYTE:
        return 0xFFull;
    case AW_HALF_WORD:
        return 0xFFFFull;
    default:
        return 0xFFFFFFFFull;
    }
}

// A hexadecimal number with an optional "0x", as masks and values are read.
bool ReadHex(const QString &text, U64 *value)
{
    bool ok = false;
    const I64 number = Util::ParseInteger(text.trimmed(), 16, &ok);
    // On failure *value stays untouched, so Parse keeps the mask or value the record already had.
    if (ok)
        *value = U64(number);
    return ok;
}

// The lowest `digits` nibbles of a value.
U64 LowNibbles(U64 value, int digits)
{
    // Shifting a 64-bit value by 64 is undefined, so 16 or more digits return the value whole.
    // With 4 digits the mask is (1 << 16) - 1 = 0xFFFF.
    return digits >= 16 ? value : value & ((1ull << (4 * digits)) - 1);
}

int HexDigits(U64 value)
{
    return int(Util::FormatHex(value, 0, false).size());
}

} // namespace

bool CWatchpoint::operator==(const CWatchpoint &other) const
{
    // The name is compared only up to its terminator. ErrorCode and State count too, so two
    // records for the same location differ once their status does.
    return Address == other.Address && AddrMask == other.AddrMask && MatchValue == other.MatchValue &&
           ValueMask == other.ValueMask && ErrorCode == other.ErrorCode && InUse == other.InUse &&
           State == other.State && AccessType == other.AccessType && AccessSize == other.AccessSize &&
           std::strncmp(SymbolName, other.SymbolName, sizeof(SymbolName)) == 0;
}

bool CWatchpoint::IsValueCompared() const
{
    // Mask bits above the access width have no influence. For AW_BYTE, a mask of 0xFF covers the
    // whole width and the value is not compared; 0xFFFFFF0F leaves the upper nibble of the byte to
    // compare.
    const U64 width = WidthBits(AccessSize);
    return (ValueMask & width) != width;
}

CWatchpoint CWatchpoint::FromSymbol(const QString &expression, int state, U32 accessType, U32 accessSize,
                                    U64 matchValue, U64 valueMask)
{
    const CSymbol symbol = Expr_Evaluate(expression);
    const U64 address = symbol.GetAddress();
    // Functions and expressions without an address yield the default record. Its InUse of 0 is
    // what FromCommandArgs tests to reject the location.
    if (ELF_IsFunction(symbol.GetHandle()) || address == ~0ull)
        return {};
    CWatchpoint record;
    record.Address = address;
    record.AccessType = accessType;
    record.AccessSize = accessSize;
    record.MatchValue = matchValue;
    record.ValueMask = valueMask;
    record.State = state;
    record.InUse = 1;
    record.SetSymbolName(expression);
    return record;
}

int CWatchpoint::ParseLocation(const QString &text, CWatchpoint &record)
{
    const QString trimmed = text.trimmed();
    U64 address = 0;
    // The readings are tried in a fixed order: address, expression, source line. The record is
    // written only when one succeeds, and only the expression form sets SymbolName.
    if (BreakpointFiles_ReadAddress(trimmed, &address)) {
        record.Address = address;
        record.InUse = 1;
        return WP_LOCATION_ADDRESS;
    }
    // Empty text is not evaluated; it takes the "no address" value ~0 directly.
    address = trimmed.isEmpty() ? ~0ull : Expr_Evaluate(trimmed).GetAddress();
    if (address != ~0ull) {
        record.Address = address;
        record.InUse = 1;
        record.SetSymbolName(trimmed);
        return WP_LOCATION_SYMBOL;
    }
    const CSrcLoc loc = BreakpointFiles_ParseLocation(trimmed);
    address = loc.IsValid() ? ELF_GetSrcLocAddr(loc) : ~0ull;
    if (address == ~0ull)
        return WP_LOCATION_NONE;
    record.Address = address;
    record.InUse = 1;
    return WP_LOCATION_SOURCE_LINE;
}

QString CWatchpoint::GetUserItem(int key) const
{
    switch (key) {
    case WP_KEY_LOCATION:
        return UserItems_QuoteIfNeeded(GetFileLocation());
    case WP_KEY_ADDR_MASK:
        return Breakpoint_AddressText(AddrMask, false, false);
    case WP_KEY_ACCESS_TYPE:
        return UserItems_QuoteIfNeeded(UserItems_EnumLabel(AccessType, USER_ENUM_ACCESS_TYPE));
    case WP_KEY_ACCESS_SIZE:
        return UserItems_QuoteIfNeeded(UserItems_EnumLabel(AccessSize, USER_ENUM_ACCESS_WIDTH));
    case WP_KEY_MATCH_VALUE:
        return Util::FormatHex(MatchValue);
    case WP_KEY_VALUE_MASK:
        return Util::FormatHex(ValueMask);
    case WP_KEY_STATE:
        return UserItems_EnumLabel(State, USER_ENUM_BP_STATE);
    default:
        return {};
    }
}

QString CWatchpoint::ToString() const
{
    static const CWatchpoint defaults;
    // The writer gets each item twice, from this record and from a default one. The static default
    // needs no capture in the second lambda.
    static const int order[WP_KEY_COUNT] = {0, 1, 2, 3, 4, 5, 6};
    return UserItems_Write(
        kWatchpointKeys, order, WP_KEY_COUNT, [this](int key) { return GetUserItem(key); },
        [](int key) { return defaults.GetUserItem(key); });
}

CWatchpoint CWatchpoint::Parse(const QString &userLine)
{
    CWatchpoint record;
    for (const USER_ITEM &item : UserItems_Split(userLine)) {
        // Items without an equals sign get key -1 and fall through to the default case, so they
        // change nothing. If a key occurs twice, the later item is applied on top of the earlier.
        const int key = item.HasEquals ? UserItems_FindKey(item.Key, kWatchpointKeys, WP_KEY_COUNT) : -1;
        const QString value = UserItems_Unquote(item.Value);
        switch (key) {
        case WP_KEY_LOCATION:
            // An address of ~0 makes IsDataBreakpoint false whatever state the line gives, while
            // the remaining items are still read.
            if (ParseLocation(value, record) == WP_LOCATION_NONE)
                record.Address = ~0ull;
            break;
        case WP_KEY_ADDR_MASK:
            ReadHex(value, &record.AddrMask);
            break;
        case WP_KEY_MATCH_VALUE:
            ReadHex(value, &record.MatchValue);
            break;
        case WP_KEY_VALUE_MASK:
            ReadHex(value, &record.ValueMask);
            break;
        case WP_KEY_ACCESS_TYPE:
            record.AccessType =
                U32(UserItems_ReadEnumOr(value, USER_ENUM_ACCESS_TYPE, AT_READ_WRITE, "access type"));
            break;
        case WP_KEY_ACCESS_SIZE:
            record.AccessSize =
                U32(UserItems_ReadEnumOr(value, USER_ENUM_ACCESS_WIDTH, AW_ANY, "access size"));
            break;
        case WP_KEY_STATE:
            // A line without this key keeps BP_STATE_UNKNOWN and so does not describe a data
            // breakpoint.
            record.State =
                I32(UserItems_ReadEnumOr(value, USER_ENUM_BP_STATE, BP_STATE_OFF, "breakpoint state"));
            break;
        default:
            break;
        }
    }
    return record;
}

QString CWatchpoint::GetSymbolName() const
{
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    return QString::fromUtf8(SymbolName, qsizetype(strnlen(SymbolName, sizeof(SymbolName))));
}

void CWatchpoint::SetSymbolName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > WP_SYMBOL_NAME_MAX) {
        // bytes[end] is the first byte to be dropped. If a three-byte character starts at
        // WP_SYMBOL_NAME_MAX - 1, end steps back once to its lead byte and the whole character
        // goes.
        qsizetype end = WP_SYMBOL_NAME_MAX;
        // Never cut inside a character: back up over continuation bytes.
        while (end > 0 && (U8(bytes[end]) & 0xC0) == 0x80)
            --end;
        bytes.truncate(end);
    }
    // Clearing the whole array supplies the terminator and leaves no remains of a longer name in
    // the bytes copied to the device. An empty name simply clears the field.
    std::memset(SymbolName, 0, sizeof(SymbolName));
    std::memcpy(SymbolName, bytes.constData(), size_t(bytes.size()));
}

QString CWatchpoint::GetFileLocation() const
{
    // Writing the name instead of the address lets Parse evaluate it again, so the record follows
    // a symbol that has moved.
    if (SymbolName[0] != 0)
        return GetSymbolName();
    return Breakpoint_AddressText(Address, true, false);
}

QString CWatchpoint::GetDisplayLocation() const
{
    if (SymbolName[0] != 0)
        return GetSymbolName();
    // AddrMask marks ignored bits, so its complement marks those that count. GetExtrasText repeats
    // this call to decide whether the mask has to be spelled out there.
    const QString pattern = Util::FormatHexMasked(Address, ~AddrMask, false, true);
    if (!pattern.isEmpty())
        return pattern;
    return Breakpoint_AddressText(Address, false, true);
}

QString CWatchpoint::GetExtrasText() const
{
    QString text = UserItems_EnumLabel(AccessType, USER_ENUM_ACCESS_TYPE) + QStringLiteral(", ") +
                   UserItems_EnumLabel(AccessSize, USER_ENUM_ACCESS_WIDTH);
    if (AddrMask != 0 && Util::FormatHexMasked(Address, ~AddrMask, false, true).isEmpty()) {
        // The complement has its upper bits set, so it is cut to the digits of the address. For
        // address 0x20000006 and mask 0x3, eight digits give care = 0xFFFFFFFC and a masked
        // address of 0x20000004.
        const U64 care = LowNibbles(~AddrMask, HexDigits(Address));
        text += QStringLiteral(", Addr & ") + Util::FormatHex(care, HexDigits(Address)) +
                QStringLiteral(" = ") + Util::FormatHex(Address & care);
    }
    if (IsValueCompared()) {
        const QString pattern = Util::FormatHexMasked(MatchValue, ~ValueMask, true, false);
        if (!pattern.isEmpty()) {
            text += QStringLiteral(", Value = ") + pattern;
        } else {
            const U64 care = LowNibbles(~ValueMask, HexDigits(MatchValue));
            text += QStringLiteral(", Value & ") + Util::FormatHex(care, HexDigits(MatchValue)) +
                    QStringLiteral(" = ") + Util::FormatHex(MatchValue & care);
        }
    }
    return text;
}

QStringList CWatchpoint::GetCommandArgs() const
{
    QStringList arguments;
    // The mask follows an address only. FromCommandArgs expects the same layout, so both must
    // change together.
    if (SymbolName[0] == 0)
        arguments << Util::FormatHex(Address) << Util::FormatHex(AddrMask);
    else
        arguments << GetSymbolName();
    arguments << UserItems_EnumName(AccessType, USER_ENUM_ACCESS_TYPE)
              << UserItems_EnumName(AccessSize, USER_ENUM_ACCESS_WIDTH) << Util::FormatHex(MatchValue)
              << Util::FormatHex(ValueMask);
    return arguments;
}

int CWatchpoint::FromCommandArgs(const QStringList &arguments, CWatchpoint &record)
{
    // Everything is built in a local record, so the caller's record is untouched when an argument
    // fails.
    CWatchpoint made;
    const int form = arguments.isEmpty() ? WP_LOCATION_NONE : ParseLocation(arguments[0], made);
    if (form == WP_LOCATION_NONE)
        return -1;
    qsizetype index = 1;
    // Only the address form has a mask in second place. The access type is therefore argument 3
    // after an address but argument 2 after a symbol or source line, and a bad one returns -3 or
    // -2.
    if (form == WP_LOCATION_ADDRESS && arguments.size() > 1) {
        if (!ReadHex(arguments[1], &made.AddrMask))
            return -2;
        index = 2;
    }
    I64 accessType = AT_WRITE_ONLY;
    I64 accessSize = AW_ANY;
    U64 matchValue = 0;
    U64 valueMask = ~0ull;
    if (index < arguments.size() && !UserItems_ReadEnum(arguments[index], USER_ENUM_ACCESS_TYPE, &accessType))
        return -int(index + 1);
    // The index advances even when the argument is absent; the later size checks then fail as well
    // and the defaults stand.
    ++index;
    if (index < arguments.size() &&
        !UserItems_ReadEnum(arguments[index], USER_ENUM_ACCESS_WIDTH, &accessSize))
        return -int(index + 1);
    ++index;
    if (index < arguments.size() && !ReadHex(arguments[index], &matchValue))
        return -int(index + 1);
    ++index;
    if (index < arguments.size() && !ReadHex(arguments[index], &valueMask))
        return -int(index + 1);

    if (form == WP_LOCATION_SYMBOL) {
        made = FromSymbol(arguments[0].trimmed(), BP_STATE_UNKNOWN, U32(accessType), U32(accessSize),
                          matchValue, valueMask);
        // A function has an address but holds no data: it designates no data breakpoint.
        if (made.InUse == 0)
            return -1;
    } else {
        // Addresses and masks keep all 64 bits: the device refuses what its probe cannot reach.
        made.AccessType = U32(accessType);
        made.AccessSize = U32(accessSize);
        made.MatchValue = matchValue;
        made.ValueMask = valueMask;
        made.State = BP_STATE_UNKNOWN;
        made.ErrorCode = 0;
        made.InUse = 1;
        made.SetSymbolName(QString());
    }
    // Masks that cover the access width are brought to one form, so a byte access with mask 0xFF
    // is stored with ~0.
    if (!made.IsValueCompared())
        made.ValueMask = ~0ull;
    record = made;
    return form;
}

bool CWatchpoint::MatchesCommandArgs(const QStringList &arguments) const
{
    CWatchpoint other;
    const int form = FromCommandArgs(arguments, other);
    if (form < 0)
        return false;
    // A symbol is matched by name, so a record set by bare address does not match it even at the
    // same place. The other forms compare the address and disregard any name.
    if (form == WP_LOCATION_SYMBOL ? GetSymbolName() != other.GetSymbolName() : Address != other.Address)
        return false;
    // Positions of the optional fields: the address form has the mask before them.
    const qsizetype first = form == WP_LOCATION_ADDRESS ? 2 : 1;
    const qsizetype count = arguments.size();
    if (form == WP_LOCATION_ADDRESS && count >= 2 && AddrMask != other.AddrMask)
        return false;
    // Only fields that were actually given are compared. Address, mask and access type make a
    // count of 3, which is first + 1, so size, value and value mask are left open.
    if (count >= first + 1 && AccessType != other.AccessType)
        return false;
    if (count >= first + 2 && AccessSize != other.AccessSize)
        return false;
    if (count >= first + 3 && MatchValue != other.MatchValue)
        return false;
    // FromCommandArgs has already normalised the other mask, so this record's mask gets the same
    // treatment. Otherwise a stored 0xFF for a byte access would differ from ~0.
    if (count >= first + 4 && (IsValueCompared() ? ValueMask : ~0ull) != other.ValueMask)
        return false;
    return true;
}

WP CWatchpoint::ToDeviceEntry() const
{
    // The mask is changed in a copy, so the record keeps the one the user entered.
    CWatchpoint copy = *this;
    if (!copy.IsValueCompared())
        copy.ValueMask = ~0ull;
    WP entry;
    std::memcpy(&entry, &copy, sizeof(entry));
    return entry;
}

CWatchpoint CWatchpoint::FromDeviceEntry(const WP &entry)
{
    CWatchpoint record;
    // Member initialisers make the type non-trivial, hence the cast, but it remains trivially
    // copyable, which memcpy requires. The bytes are taken as they are, including the device's
    // ErrorCode and State.
    std::memcpy(static_cast<void *>(&record), &entry, sizeof(record));
    return record;
}

void Watchpoint_RegisterMetaTypes()
{
    qRegisterMetaType<CWatchpoint>("CWatchpoint");
    // The list is registered under its typedef name so that signals declared with QWatchpoints can
    // be resolved by that name.
    qRegisterMetaType<QWatchpoints>("QWatchpoints");
}
