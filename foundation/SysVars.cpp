/*
 * Keeps the rows of SysVar_Table filled, looks them up by number or name, and converts their
 * values between slots, numbers, texts and the settings store. SysVar_Init has to come before
 * current values are relied on: it points the device rows at their storage and copies in the
 * defaults, and SysVar_LoadPreferences then lays the stored values over them. Numbers pass through
 * ReadSlot and WriteSlot at the width the row's type reports, while texts go through the type's
 * Parse and Format. Beside the slots, the functions share the ids that count as set, the
 * preferences held back from saving and the installed device source.
 */
#include "foundation/SysVars.h"

#include "foundation/NumberParse.h"
#include "foundation/Registry.h"
#include "foundation/ScriptConstants.h"
#include "foundation/TextUtil.h"

#include <QVariant>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Old preference names still found in projects and scripts (compared exactly).
struct SysVarAlias
{
    const char *OldName;
    const char *CurrentName;
};

// SysVar_FindIndex looks up the current name by calling itself, so a current name must not also
// appear here as an old name. Two entries pointing at each other could make that recursion
// endless.
const SysVarAlias s_Aliases[] = {
    {"PREF_SHOW_EXPANSION_BAR", "PREF_SHOW_EXP_INDICATORS"},
    {"PREF_SHOW_SIDEBAR_SRC", "PREF_SHOW_BP_BAR_SRC"},
    {"PREF_SHOW_SIDEBAR_ASM", "PREF_SHOW_BP_BAR_ASM"},
    {"PREF_SHOW_CODE_PROFILE_SRC", "PREF_SHOW_EXEC_COUNTERS_SRC"},
    {"PREF_SHOW_CODE_PROFILE_ASM", "PREF_SHOW_EXEC_COUNTERS_ASM"},
    {"PREF_PREPEND_FUNC_CLASS_NAMES", "PREF_PREFIX_FUNC_CLASS_NAMES"},
    {"PREF_DATA_GRAPH_DATA_LIMIT", "PREF_DATA_SAMPLING_DATA_LIMIT"},
};

// Ids set since the last SysVar_Init: the main window and the terminal ask whether a
// setting was chosen explicitly or is still the default.
std::bitset<SYSVAR_COUNT> s_SetIds;

// The device engine's configuration block until the device layer installs its own.
U32 s_OwnDeviceParams[SYSVAR_DEVICE_PARAM_COUNT];
// Null means that rows bound to the device use s_OwnDeviceParams.
SYSVAR_DEVICE_PARAM_SOURCE s_DeviceParamSource = nullptr;

struct DeviceBinding
{
    int Row;
    int ParamId;
};

// The rows listed here must be the same as those in IsDeviceBoundRow. A row bound here but unknown
// there would have its device value overwritten by CopyDefaults.
const DeviceBinding s_DeviceBindings[] = {
    {VAR_TIF_SPEED, SYSVAR_DEVICE_PARAM_TIF_SPEED},
    {VAR_TIF_SCAN_CHAIN_POS, SYSVAR_DEVICE_PARAM_SCAN_CHAIN_POS},
    {VAR_TIF_SCAN_CHAIN_LEN, SYSVAR_DEVICE_PARAM_SCAN_CHAIN_LEN},
};

const char *const kPreferencesGroup = "Preferences";

bool IsDeviceBoundRow(int id)
{
    return id == VAR_TIF_SPEED || id == VAR_TIF_SCAN_CHAIN_POS || id == VAR_TIF_SCAN_CHAIN_LEN;
}

int SlotSize(const SYS_VAR *row)
{
    return SysVarType_GetSlotSize(row->Type);
}

// A 4-byte slot is zero-extended, so a stored -1 comes back as 0xFFFFFFFF and not as a 64-bit -1.
// String slots must be excluded by the caller, because only their first four bytes would be read.
// The copy through memcpy avoids type and alignment assumptions about the untyped slot.
U64 ReadSlot(const void *slot, int size)
{
    if (size == SYSVAR_SLOT_SIZE_64) {
        U64 value;
        std::memcpy(&value, slot, sizeof value);
        return value;
    }
    U32 value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

// For any size other than 8 only the low 32 bits are kept: 0x100000005 is stored as 5. As in
// ReadSlot, string rows must not get here.
void WriteSlot(void *slot, int size, U64 value)
{
    if (size == SYSVAR_SLOT_SIZE_64) {
        std::memcpy(slot, &value, sizeof value);
        return;
    }
    const U32 low = U32(value);
    std::memcpy(slot, &low, sizeof low);
}

void MarkSet(const SYS_VAR *row)
{
    if (row->Id < SYSVAR_COUNT)
        s_SetIds.set(size_t(row->Id));
}

// Types are told apart by the text they report, not by the address of their table. Different
// tables may share a name, as the interface-speed type does with "unsigned int".
bool HasTypeName(const SYS_VAR *row, const char *name)
{
    if (!row || !row->Type || !row->Type->TypeName)
        return false;
    const char *typeName = row->Type->TypeName();
    return typeName && std::strcmp(typeName, name) == 0;
}

// Copies the defaults of rows [first, last] into their current (unless bound to the
// device) and saved slots.
void CopyDefaults(int first, int last)
{
    for (int id = first; id <= last; ++id) {
        SYS_VAR &row = SysVar_Table[id];
        if (!row.Default)
            continue;
        const int size = SlotSize(&row);
        // Device rows keep what the device configuration holds, but their saved slot below still
        // receives the default.
        if (row.Value && !IsDeviceBoundRow(id))
            std::memcpy(row.Value, row.Default, size_t(size));
        if (row.Saved)
            std::memcpy(row.Saved, row.Default, size_t(size));
    }
}

// Only the pointers change. The number in the previous storage is not carried over, so after a
// rebind the row shows whatever the new storage contains.
void BindDeviceRows()
{
    for (const DeviceBinding &binding : s_DeviceBindings)
        SysVar_Table[binding.Row].Value = SysVar_GetDeviceParamPtr(binding.ParamId);
}

// The form a preference takes in the settings store.
QVariant StoredForm(const SYS_VAR *row)
{
    if (SysVar_IsString(row))
        return SysVar_GetValueText(row);
    if (SlotSize(row) == SYSVAR_SLOT_SIZE_64)
        return QVariant::fromValue<qulonglong>(SysVar_GetValue(row));
    // Stored as a signed number, so 0xFFFFFFFF is written as -1. ReadStoredU32 turns that back
    // into the same 32 bits.
    return int(I32(U32(SysVar_GetValue(row))));
}

// Per id, the stored form a preference had before a change meant for the running session only
// (invalid: none); SysVar_SavePreferences writes it instead of the current value. GUI thread.
std::array<QVariant, SYSVAR_COUNT> &SessionOnlyPreferences()
{
    // Built on first use, so a caller never meets the array before its constructor has run,
    // whatever the order of static initialization.
    static std::array<QVariant, SYSVAR_COUNT> kept;
    return kept;
}

CRegistry PreferencesRegistry()
{
    return CRegistry({QStringLiteral("AppData"), QString::fromLatin1(kPreferencesGroup),
                      QString::fromLatin1(kPreferencesGroup)});
}

// A 64-bit preference from the store. Current form: the unsigned decimal value.
// Older form: the low 32 bits as a signed number; those values were below 2^32, so a
// negative one is taken without sign (0xB2D05E00, not 0xFFFFFFFFB2D05E00).
bool ReadStoredU64(const QVariant &stored, U64 *value)
{
    const QString text = stored.toString().trimmed();
    bool ok = false;
    // The unsigned reading comes first so that values from 2^63 upwards are accepted, which the
    // signed reading would reject. A text with a minus sign fails here and goes on to the older
    // form.
    const qulonglong unsignedValue = text.toULongLong(&ok, 10);
    if (ok) {
        *value = unsignedValue;
        return true;
    }
    const qlonglong signedValue = text.toLongLong(&ok, 10);
    // Example: "-1294967296" lies within the signed 32-bit range and becomes 3000000000, which is
    // 0xB2D05E00. Negative numbers below INT32_MIN fit neither form and are refused, leaving
    // *value unchanged.
    if (ok && signedValue >= INT32_MIN && signedValue < 0) {
        *value = U32(I32(signedValue));
        return true;
    }
    return false;
}

// A 32-bit preference from the store: a signed 32-bit number (also accepted: the
// unsigned form of the same bits).
bool ReadStoredU32(const QVariant &stored, U64 *value)
{
    // Accepts -2147483648 to 4294967295, so "-1" and "4294967295" both end up as the bits
    // 0xFFFFFFFF. The text is read as 64 bits first because neither 32-bit type covers that whole
    // span.
    bool ok = false;
    const qlonglong number = stored.toString().trimmed().toLongLong(&ok, 10);
    if (!ok || number < INT32_MIN || number > qlonglong(UINT32_MAX))
        return false;
    // Sign-extended like the setter expects; only the low 32 bits are stored.
    *value = U64(I64(I32(U32(number))));
    return true;
}

} // namespace

SYS_VAR *SysVar_GetRow(int id)
{
    return id >= 0 && id < SYSVAR_COUNT ? &SysVar_Table[id] : nullptr;
}

// ---- Life cycle

namespace {

// Set by SysVar_Init and never cleared again. It decides which slot SysVar_GetValueOrDefault
// reads.
std::atomic<bool> s_Initialized{false};

} // namespace

// Binding comes first so that the device rows have a slot, and the flag is raised last, when the
// defaults are already in place. Calling it again discards current values, set marks and held-back
// preferences, so loading the preferences belongs after it.
void SysVar_Init()
{
    BindDeviceRows();
    CopyDefaults(0, SYSVAR_COUNT - 1);
    s_SetIds.reset();
    SessionOnlyPreferences().fill(QVariant());
    s_Initialized.store(true);
}

bool SysVar_IsInitialized()
{
    return s_Initialized.load();
}

void SysVar_ResetSystemVariables()
{
    // The defaults are copied directly instead of through SysVar_SetValue, which would mark each
    // row as set.
    CopyDefaults(0, SYSVAR_LAST_SYSTEM_VAR);
}

// Needs SysVar_Init to have run, because an entry missing from the store falls back on the current
// value, and because a later SysVar_Init would wipe what was loaded.
void SysVar_LoadPreferences()
{
    const CRegistry registry = PreferencesRegistry();
    for (int id = SYSVAR_FIRST_PREF; id <= SYSVAR_LAST_PREF; ++id) {
        SYS_VAR *row = &SysVar_Table[id];
        if (!row->Name)
            continue;
        const QString key = QString::fromLatin1(row->Name);
        const QVariant stored = registry.GetValue(key);
        if (SysVar_IsString(row)) {
            // A stored text goes through the type's own checks, like any text from outside.
            if (stored.isValid())
                SysVar_SetValueFromText(row, Util::ToAscii(stored.toString()), true);
            // Needed for a string without a stored entry, where SysVar_SetValueFromText is not
            // called and nothing else marks the row.
            MarkSet(row);
            continue;
        }
        // A missing or unreadable entry keeps the current value (the default after Init).
        U64 value = SysVar_GetValue(row);
        if (stored.isValid()) {
            U64 storedValue = 0;
            const bool ok = SlotSize(row) == SYSVAR_SLOT_SIZE_64 ? ReadStoredU64(stored, &storedValue)
                                                                 : ReadStoredU32(stored, &storedValue);
            if (ok)
                value = storedValue;
        }
        // The value is written even when it came from the row itself, which brings the saved copy
        // in line with it. SysVar_SetValue marks the row on success, and the explicit mark covers
        // a row it refuses, so that every named preference counts as set.
        if (SysVar_SetValue(row, value, true) < 0)
            MarkSet(row);
    }
}

void SysVar_SavePreferences()
{
    CRegistry registry = PreferencesRegistry();
    for (int id = SYSVAR_FIRST_PREF; id <= SYSVAR_LAST_PREF; ++id) {
        const SYS_VAR *row = &SysVar_Table[id];
        if (!row->Name || !row->Value)
            continue;
        // A held-back value takes priority over the current one, so a change made for this session
        // does not reach the store.
        const QVariant &kept = SessionOnlyPreferences()[size_t(id)];
        registry.SetValue(QString::fromLatin1(row->Name), kept.isValid() ? kept : StoredForm(row));
    }
}

// Has to be called before the preference is changed, since it captures the value the row holds at
// that moment. Ids outside the preference range and rows without a slot are ignored.
void SysVar_KeepStoredPreference(int id)
{
    if (id < SYSVAR_FIRST_PREF || id > SYSVAR_LAST_PREF || !SysVar_Table[id].Value)
        return;
    QVariant &kept = SessionOnlyPreferences()[size_t(id)];
    // The first capture wins. If a value goes from 4 to 8 and then to 2 with a call before each
    // change, 4 is still what gets saved.
    if (!kept.isValid())
        kept = StoredForm(&SysVar_Table[id]);
}

void SysVar_ForgetStoredPreference(int id)
{
    // An invalid QVariant means that nothing is held back, so the next save writes the current
    // value again.
    if (id >= 0 && id < SYSVAR_COUNT)
        SessionOnlyPreferences()[size_t(id)] = QVariant();
}

// ---- Lookup

QList<int> SysVar_GetProjectVarIds()
{
    QList<int> ids;
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        if (SysVar_Table[id].ProjectFlag)
            ids.append(id);
    }
    return ids;
}

// Tries a number, then the table's names, then the old names. "21", "0x15" and "025" all give 21,
// while a number outside the table is still compared as a name and ends as -1.
int SysVar_FindIndex(const QString &text, bool caseSensitive)
{
    I64 number = 0;
    if (Util::ParseI64BaseFromPrefix(text, &number) && number >= 0 && number < SYSVAR_COUNT)
        return int(number);
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        if (SysVar_Table[id].Name && text.compare(QLatin1String(SysVar_Table[id].Name), sensitivity) == 0)
            return id;
    }
    const QString currentName = SysVar_GetAliasTarget(text);
    // The second call finds the current name in the table or returns -1, because no current name
    // in s_Aliases is itself an old one.
    return currentName.isEmpty() ? -1 : SysVar_FindIndex(currentName, caseSensitive);
}

// Same order as SysVar_FindIndex, but it ends after the table's names, so an old name gives null
// here.
SYS_VAR *SysVar_Find(const QString &text)
{
    I64 number = 0;
    if (Util::ParseI64BaseFromPrefix(text, &number) && number >= 0 && number < SYSVAR_COUNT)
        return &SysVar_Table[number];
    for (SYS_VAR &row : SysVar_Table) {
        if (row.Name && text.compare(QLatin1String(row.Name), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

int SysVar_GetIndex(const SYS_VAR *row)
{
    // Compared as addresses so that any pointer can be asked about.
    const auto address = reinterpret_cast<uintptr_t>(row);
    const auto first = reinterpret_cast<uintptr_t>(&SysVar_Table[0]);
    // The remainder test refuses a pointer into the middle of a row, and null falls below the
    // first address. A copy of a row is not recognized either, even though its Id matches.
    if (address < first || (address - first) % sizeof(SYS_VAR) != 0)
        return -1;
    const uintptr_t index = (address - first) / sizeof(SYS_VAR);
    return index < SYSVAR_COUNT ? int(index) : -1;
}

QString SysVar_GetName(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row && row->Name ? QString::fromLatin1(row->Name) : QString();
}

QString SysVar_GetAliasTarget(const QString &text)
{
    for (const SysVarAlias &alias : s_Aliases) {
        if (text == QLatin1String(alias.OldName))
            return QString::fromLatin1(alias.CurrentName);
    }
    return QString();
}

// ---- Kind and state

bool SysVar_IsString(const SYS_VAR *row)
{
    return HasTypeName(row, "string");
}

bool SysVar_HasChoices(const SYS_VAR *row)
{
    return HasTypeName(row, "string selection");
}

bool SysVar_IsModified(const SYS_VAR *row)
{
    if (!row || !row->Value || !row->Default)
        return false;
    // Strings are compared up to their terminator, so bytes left behind it by an earlier, longer
    // text do not count as a change. Numbers are compared over the whole slot.
    if (SysVar_IsString(row))
        return std::strncmp(static_cast<const char *>(row->Value), static_cast<const char *>(row->Default),
                            SYSVAR_STRING_SLOT_SIZE) != 0;
    return std::memcmp(row->Value, row->Default, size_t(SlotSize(row))) != 0;
}

bool SysVar_IsSet(const SYS_VAR *row)
{
    return row && row->Id < SYSVAR_COUNT && s_SetIds.test(size_t(row->Id));
}

// ---- Values

U64 SysVar_GetValue(const SYS_VAR *row)
{
    if (!row || !row->Value || SysVar_IsString(row))
        return 0;
    return ReadSlot(row->Value, SlotSize(row));
}

U64 SysVar_GetDefaultValue(const SYS_VAR *row)
{
    if (!row || !row->Default || SysVar_IsString(row))
        return 0;
    return ReadSlot(row->Default, SlotSize(row));
}

U64 SysVar_GetValueOrDefault(const SYS_VAR *row)
{
    return SysVar_IsInitialized() ? SysVar_GetValue(row) : SysVar_GetDefaultValue(row);
}

// The number is stored without consulting ValueSpec, so the caller has to bring one that suits the
// row. The range and choice checks belong to the type's Parse, reached through
// SysVar_SetValueFromText.
int SysVar_SetValue(SYS_VAR *row, U64 value, bool alsoSaved)
{
    // Rows 21-23 have no slot before SysVar_Init; writing them then has nowhere to go.
    if (!row || !row->Value || SysVar_IsString(row))
        return -1;
    const int size = SlotSize(row);
    WriteSlot(row->Value, size, value);
    // Copied from the slot and not from the argument, so both copies hold the same bytes at the
    // slot's width.
    if (alsoSaved && row->Saved)
        std::memcpy(row->Saved, row->Value, size_t(size));
    MarkSet(row);
    return 0;
}

int SysVar_SetValueFromText(SYS_VAR *row, const char *text, bool alsoSaved)
{
    if (!row || !text || !row->Type || !row->Type->Parse)
        return -1;
    // Marked before parsing, so the attempt counts even if the text is refused and the value stays
    // as it was.
    MarkSet(row);
    return row->Type->Parse(row, alsoSaved ? 1 : 0, text);
}

// Only works out the number and stores nothing. The stages run from the most specific reading to
// the loosest, and the first match ends the search, so their order decides what an ambiguous text
// means.
I64 SysVar_ParseValue(const SYS_VAR *row, const char *text, bool *ok)
{
    if (!row || !text)
        return -1;
    bool parsed = false;
    I64 result = -1;
    const QString value = QString::fromLatin1(text);
    if (SysVar_IsString(row)) {
        // String variables take any text through SysVar_SetValueFromText; no number here.
    } else if (SysVar_HasChoices(row)) {
        // Both lists come from the same split of ValueSpec, so entry i of one belongs to entry i
        // of the other.
        const QStringList names = SysVar_GetChoiceNames(row);
        const QList<I64> values = SysVar_GetChoiceValues(row);
        const int count = int(std::min(names.size(), values.size()));
        I64 number = 0;
        for (int i = 0; i < count && !parsed; ++i) {
            if (value.compare(names[i], Qt::CaseInsensitive) == 0) {
                result = values[i];
                parsed = true;
            }
        }
        if (!parsed) {
            const SCRIPT_CONST *constant = Const_Find(text);
            // A script constant is accepted only if its value is one of the choices. Otherwise the
            // text is still tried as a number.
            if (constant && values.contains(constant->Value)) {
                result = constant->Value;
                parsed = true;
            }
        }
        if (!parsed && Util::ParseI64BaseFromPrefix(value, &number)) {
            // A choice value is preferred to an index. With "A=4,B=8,C=1" the text "1" gives 1,
            // the value of C, not the 8 at index 1. The text "2" is no value in the list, so it is
            // taken as index 2 and gives 1.
            if (values.contains(number)) {
                result = number;
                parsed = true;
            } else if (number >= 0 && number < count) {
                result = values[int(number)];
                parsed = true;
            }
        }
    } else {
        I64 number = 0;
        if (Util::ParseI64BaseFromPrefix(value, &number)) {
            result = number;
            parsed = true;
        } else {
            // Reached only when the text is not a plain integer. A negative result means it is no
            // speed either, and the function then reports 0, unlike the -1 of a selection.
            const I32 speed = Const_ParseSpeed(text);
            parsed = speed >= 0;
            result = parsed ? speed : 0;
        }
    }
    if (ok)
        *ok = parsed;
    return result;
}

void SysVar_ResetToDefault(int id)
{
    SYS_VAR *row = SysVar_GetRow(id);
    if (!row)
        return;
    // SysVar_SetValue refuses strings, so the whole slot is copied here, which also leaves the set
    // mark alone.
    if (SysVar_IsString(row)) {
        if (row->Value && row->Default)
            std::memcpy(row->Value, row->Default, SYSVAR_STRING_SLOT_SIZE);
        return;
    }
    // Unlike CopyDefaults, this also writes to the device rows once they are bound, so the default
    // lands in the device's parameter storage. A row without a default is set to 0.
    SysVar_SetValue(row, SysVar_GetDefaultValue(row), false);
}

// ---- Texts

QString SysVar_GetValueText(const SYS_VAR *row, U64 value)
{
    if (!row || !row->Type || !row->Type->Format)
        return QString();
    char text[SYSVAR_STRING_SLOT_SIZE] = {};
    // SYSVAR_NO_VALUE has all 64 bits set, so a signed -1 widened to U64 would be taken as "show
    // the current value". To show -1 for a 4-byte row, pass 0xFFFFFFFF.
    const bool givenValue = value != SYSVAR_NO_VALUE && !SysVar_IsString(row);
    int result = 0;
    if (givenValue) {
        // Format a copy of the row over a slot of its own, so that the variable is not touched.
        U64 slot = 0;
        // Eight bytes are enough for the temporary slot because string rows never enter this
        // branch.
        WriteSlot(&slot, SlotSize(row), value);
        SYS_VAR copy = *row;
        copy.Value = &slot;
        copy.Saved = nullptr;
        result = row->Type->Format(&copy, 0, text, int(sizeof text));
    } else {
        // Fetched for the fallback below, which needs the number when Format refuses the current
        // value.
        value = SysVar_GetValue(row);
        result = row->Type->Format(row, 0, text, int(sizeof text));
    }
    if (result < 0)
        return QString::fromLatin1(Const_GetSpeedText(I32(U32(value)), true));
    text[sizeof text - 1] = 0;
    return QString::fromLatin1(text);
}

QString SysVar_GetValueTextById(int id, U64 value)
{
    return SysVar_GetValueText(SysVar_GetRow(id), value);
}

QStringList SysVar_GetChoiceNames(const SYS_VAR *row)
{
    QStringList names;
    if (!row || !row->ValueSpec || !SysVar_HasChoices(row))
        return names;
    const QStringList items = QString::fromLatin1(row->ValueSpec).split(QLatin1Char(','));
    // Takes what stands before the first "=", so "On=1,Off" gives "On" and "Off". Empty items are
    // kept, which keeps the positions equal to those of SysVar_GetChoiceValues.
    for (const QString &item : items)
        names.append(item.section(QLatin1Char('='), 0, 0));
    return names;
}

// The row's type is not checked, which is what lets ranges be read too:
// "SysVarMin=0,SysVarMax=100" gives 0 and 100.
QList<I64> SysVar_GetChoiceValues(const SYS_VAR *row)
{
    QList<I64> values;
    if (!row || !row->ValueSpec)
        return values;
    const QStringList items = QString::fromLatin1(row->ValueSpec).split(QLatin1Char(','));
    for (const QString &item : items) {
        const int equals = int(item.indexOf(QLatin1Char('=')));
        I64 value = 0;
        if (equals < 0 || !Util::ParseI64BaseFromPrefix(item.mid(equals + 1), &value))
            value = 0;
        values.append(value);
    }
    return values;
}

QString SysVar_GetRangeText(const SYS_VAR *row)
{
    QList<I64> values = SysVar_GetChoiceValues(row);
    if (values.isEmpty())
        return QString();
    // Sorting matters for choice lists, whose values may come in any order: 4, 8, 1 is shown as "1
    // - 8".
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 - %2").arg(values.first()).arg(values.last());
}

// ---- Device seam

void SysVar_SetDeviceParamSource(SYSVAR_DEVICE_PARAM_SOURCE source)
{
    s_DeviceParamSource = source;
    // One row is enough to test, since the device rows are bound together. Before SysVar_Init it
    // is still null, and the installed source is then picked up when SysVar_Init binds them.
    if (SysVar_Table[VAR_TIF_SPEED].Value)
        BindDeviceRows();
}

// Never returns null: if the source has no storage for the id, the foundation's block is used
// instead.
U32 *SysVar_GetDeviceParamPtr(int paramId)
{
    if (s_DeviceParamSource) {
        if (U32 *param = s_DeviceParamSource(paramId))
            return param;
    }
    const bool known = paramId >= 1 && paramId <= SYSVAR_DEVICE_PARAM_COUNT;
    // Parameter ids start at 1, so id 6 uses element 5. An unknown id gets element 0, which it
    // shares with id 1.
    return &s_OwnDeviceParams[known ? paramId - 1 : 0];
}
