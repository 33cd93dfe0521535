/*
 * Turns calls from a project script into program actions. The interpreter knows each command by
 * its own entry function, which adds the action id and forwards the raw 64-bit argument words to
 * ScriptApi_Call. There the command's table row says how each word becomes text, and the common
 * road runs the action with those texts once restricted mode allows it. System variables,
 * preferences, two preset commands and target memory access branch off to their own handling. A
 * string word is a pointer, so it is checked before it is read.
 */
#include "commands/script/ScriptApi.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/ScriptTargetData.h"
#include "commands/script/ScriptWaits.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "program/links/CoreLink.h"

#include <array>
#include <utility>

namespace {

// Action ids whose script calls differ from the common road.
enum : int
{
    ID_EDIT_PREFERENCE = 21,
    ID_EDIT_SYSVAR = 22,
    ID_EDIT_REFRESH_RATE = 26,
    ID_EDIT_MEM_ZONE = 27,
};

// Returned for a bad argument or a refusal, before the action has run.
constexpr I64 kFailed = -1;

// The tag under which Edit.SysVar checks a string value.
constexpr const char *kSysVarTag = "VAPI::EditSysVar";

const char *ResetModeName(U64 value)
{
    // The position in the array is the value, so the order must not change; a value past the end
    // gives an empty text.
    static const char *const names[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};
    return value < std::size(names) ? names[value] : "";
}

const char *ConnectModeName(U64 value)
{
    static const char *const names[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
    return value < std::size(names) ? names[value] : "";
}

const char *TracePointOpName(U64 value)
{
    static const char *const names[] = {"TP_OP_START_TRACE", "TP_OP_STOP_TRACE"};
    return value < std::size(names) ? names[value] : "";
}

const char *AccessTypeName(U64 value)
{
    static const char *const names[] = {"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE", "AT_NO_ACCESS"};
    return value < std::size(names) ? names[value] : "";
}

const char *AccessSizeName(U64 value)
{
    // A switch rather than an array because the values have gaps: 3, for example, has no name.
    switch (value) {
    case 0:
        return "AW_ANY";
    case 1:
        return "AW_BYTE";
    case 2:
        return "AW_HALF_WORD";
    case 4:
        return "AW_WORD";
    default:
        return "";
    }
}

// The word trimmed to the parameter's declared width (a width of 0 or 8 keeps all 64 bits).
U64 Trim(U64 word, char width)
{
    // The width is a digit character, not a number. A word of -1 with width '2' becomes 0xFFFF,
    // which drops the sign extension above the declared parameter.
    switch (width) {
    case '1':
        return word & 0xFFu;
    case '2':
        return word & 0xFFFFu;
    case '4':
        return word & 0xFFFFFFFFu;
    default:
        return word;
    }
}

int AddressDigits()
{
    // Two hex digits per address byte, so an address size of 4 gives 8 digits.
    return int(2 * Core::GetAddrSize());
}

const char *StringOf(I64 word)
{
    // Only reinterprets the word. Callers pass the pointer through ProjScript_CheckStringArg
    // before reading the text.
    return reinterpret_cast<const char *>(static_cast<uintptr_t>(word));
}

// One argument text by its conversion code; the word is already trimmed.
QString FormatArg(char code, U64 value)
{
    switch (code) {
    case 'd':
        // Narrowing to 32 bits first restores the sign that trimming removed: 0xFFFFFFFF prints as
        // -1.
        return QString::number(static_cast<I32>(static_cast<U32>(value)));
    case 'u':
        return QString::number(value);
    case 'a':
        return ScriptApi_FormatAddress(value);
    case 'x':
        return Util::FormatHex(value);
    case '8':
        return Util::FormatHex(value, 8);
    case 'm':
        return Util::FormatHex(value, AddressDigits());
    case 'k':
        return QLatin1String(value ? "1" : "0");
    case 't':
        return QString::number(value & 0xFFu);
    case 'R':
        return QLatin1String(ResetModeName(value));
    case 'C':
        return QLatin1String(ConnectModeName(value));
    case 'P':
        return QLatin1String(TracePointOpName(value));
    case 'T':
        return QLatin1String(AccessTypeName(value));
    case 'W':
        return QLatin1String(AccessSizeName(value));
    case 'B':
        return QLatin1String(Const_GetBPTypeName(U32(value & 0xFFu)));
    case 'c': {
        const COLOR_INFO *info = GUI_GetColorInfo(static_cast<int>(value));
        return info ? QLatin1String(info->Key) : QString();
    }
    case 'f': {
        const FONT_INFO *info = GUI_GetFontInfo(static_cast<int>(value));
        return info ? QLatin1String(info->Key) : QString();
    }
    default:
        // Signed over all 64 bits, so a word of -1 trimmed to width '4' prints as 4294967295,
        // unlike under code 'd'.
        return QString::number(static_cast<I64>(value));
    }
}

QVariantList ToValues(const QStringList &texts)
{
    QVariantList values;
    for (const QString &text : texts)
        values.append(text);
    return values;
}

// Runs the action for the script unless restricted mode refuses it first.
I64 RunChecked(int actionId, const QStringList &texts)
{
    if (!RestrictedMode_Allows(actionId, texts))
        return kFailed;
    return ACTION_ExecValuesFromScript(actionId, ToValues(texts));
}

// Edit.SysVar: the value word is a number or, for a text variable, a heap text.
I64 CallEditSysVar(const I64 *words, int count)
{
    // The range is tested on the 64-bit word, before the cast to int, since a large word could
    // otherwise wrap into a valid id.
    if (count < 2 || words[0] < 0 || words[0] > App::SYSVAR_LAST_ID)
        return kFailed;
    SYS_VAR *row = SysVar_GetRow(static_cast<int>(words[0]));
    if (!row)
        return kFailed;
    const int id = static_cast<int>(words[0]);
    QString text;
    if (SysVar_IsString(row)) {
        if (!ProjScript_CheckStringArg(StringOf(words[1]), kSysVarTag))
            return kFailed;
        text = QString::fromUtf8(StringOf(words[1]));
        // May replace the text by the decided path, so it has to come before the value is stored
        // below.
        if (!RestrictedMode_DecideSysVarText(id, &text))
            return kFailed;
    }
    // A project the user has not trusted changes preferences for this session only.
    if (RestrictedMode_IsTrusted())
        SysVar_ForgetStoredPreference(id);
    else
        SysVar_KeepStoredPreference(id);
    if (SysVar_IsString(row))
        SysVar_SetValueFromText(row, text.toUtf8().constData(), false);
    else
        SysVar_SetValue(row, static_cast<U64>(words[1]), false);
    // The value text is read back from the row after the assignment, so the action receives what
    // the variable now holds, not the script's raw word.
    const QStringList texts{SysVar_GetName(static_cast<int>(words[0])), SysVar_GetValueText(row)};
    return ACTION_ExecValuesFromScript(ID_EDIT_SYSVAR, ToValues(texts));
}

// The sized reads and writes and the block read: through the target-data functions, once
// restricted mode allows the call.
I64 CallTargetData(int actionId, const QStringList &texts, const I64 *words, int count)
{
    if (!RestrictedMode_Allows(actionId, texts))
        return kFailed;
    // The texts served the permission check only; the access itself uses the raw words. A missing
    // argument counts as 0.
    const U64 address = count > 0 ? static_cast<U64>(words[0]) : 0;
    const U64 second = count > 1 ? static_cast<U64>(words[1]) : 0;
    if (actionId == ACTION_ID_TARGET_READ_MEMORY)
        return ScriptTargetData_ReadMemory(address, U32(second), nullptr, false);
    // The shift relies on consecutive ids running from U64 down to U8: the U8 id gives 1 << 0 = 1
    // byte, the U64 id three places before it gives 1 << 3 = 8.
    if (actionId >= ACTION_ID_TARGET_READ_U64 && actionId <= ACTION_ID_TARGET_READ_U8)
        return ScriptTargetData_ReadU(address, 1u << (ACTION_ID_TARGET_READ_U8 - actionId), false);
    // Whatever is left is taken as a sized write, so the caller must pass only ids of the target
    // memory range.
    return ScriptTargetData_WriteU(address, 1u << (ACTION_ID_TARGET_WRITE_U8 - actionId), second);
}

// An entry receives only words and a count, so the row number is built into the function itself as
// a template argument.
template <int Row> I64 Entry(const I64 *words, int count)
{
    return ScriptApi_Call(ScriptApi_Rows[Row].ActionId, words, count);
}

template <std::size_t... Rows>
constexpr std::array<SCRIPT_API_ENTRY, sizeof...(Rows)> MakeEntries(std::index_sequence<Rows...>)
{
    return {&Entry<int(Rows)>...};
}

// One entry function per row, each a distinct address the interpreter can register.
constexpr std::array<SCRIPT_API_ENTRY, SCRIPT_API_ROW_COUNT> kEntries =
    MakeEntries(std::make_index_sequence<SCRIPT_API_ROW_COUNT>());

int RowIndexOf(int actionId)
{
    // Built once, on the first call. Should two rows share an action id, the later one wins.
    static const std::array<int, ACTION_COUNT> index = [] {
        std::array<int, ACTION_COUNT> result;
        // A std::array of int starts uninitialised, and -1 marks the ids that have no row.
        result.fill(-1);
        for (int row = 0; row < SCRIPT_API_ROW_COUNT; ++row)
            result[ScriptApi_Rows[row].ActionId] = row;
        return result;
    }();
    // The id is validated first because it indexes the array directly.
    return ACTION_IsValidId(actionId) ? index[actionId] : -1;
}

} // namespace

SCRIPT_API_ENTRY ScriptApi_GetEntry(int actionId)
{
    const int row = RowIndexOf(actionId);
    return row < 0 ? nullptr : kEntries[row];
}

const SCRIPT_API_ROW *ScriptApi_FindRow(int actionId)
{
    const int row = RowIndexOf(actionId);
    return row < 0 ? nullptr : &ScriptApi_Rows[row];
}

QString ScriptApi_FormatAddress(U64 address)
{
    return Util::FormatHex(address, AddressDigits());
}

// Works in two passes, strings first, and assigns the output last, so a failed check leaves
// `*texts` untouched.
bool ScriptApi_FormatArgs(const SCRIPT_API_ROW &row, const I64 *words, int count, QStringList *texts)
{
    const int params = int(qstrlen(row.Convert));
    // Surplus words are ignored and missing ones give a shorter list: with three conversion codes,
    // five words yield three texts and two words yield two.
    const int present = qMin(qMin(count, params), int(SCRIPT_API_MAX_ARGS));
    for (int i = 0; i < present; ++i) {
        if (row.Convert[i] == 's' && !ProjScript_CheckStringArg(StringOf(words[i]), row.Tag))
            return false;
    }
    QStringList result;
    for (int i = 0; i < present; ++i) {
        if (row.Convert[i] == 's')
            result.append(QString::fromUtf8(StringOf(words[i])));
        else
            result.append(FormatArg(row.Convert[i], Trim(static_cast<U64>(words[i]), row.Widths[i])));
    }
    *texts = result;
    return true;
}

I64 ScriptApi_Call(int actionId, const I64 *words, int count)
{
    const SCRIPT_API_ROW *row = ScriptApi_FindRow(actionId);
    // A null word pointer is accepted only together with a count of zero.
    if (!row || count < 0 || (count > 0 && !words))
        return kFailed;
    // Branches off before formatting, because whether the value word is a number or a pointer
    // depends on the variable, not on the row.
    if (actionId == ID_EDIT_SYSVAR)
        return CallEditSysVar(words, count);
    if (actionId == ID_EDIT_PREFERENCE) {
        if (count < 2 || words[0] < 0 || words[0] > App::SYSVAR_LAST_ID)
            return kFailed;
        // Kept beyond the session only for a trusted project.
        const bool trusted = RestrictedMode_IsTrusted();
        if (!trusted)
            SysVar_KeepStoredPreference(static_cast<int>(words[0]));
        return App::EditPreference(static_cast<int>(words[0]), words[1], trusted, true) ? 0 : kFailed;
    }
    QStringList texts;
    if (!ScriptApi_FormatArgs(*row, words, count, &texts))
        return kFailed;
    if (actionId == ID_EDIT_REFRESH_RATE || actionId == ID_EDIT_MEM_ZONE) {
        // Preset, so that the registry cleans them like typed arguments; then run without values.
        if (!RestrictedMode_Allows(actionId, texts))
            return kFailed;
        // Comes after the permission check, so a refused call leaves the preset arguments as they
        // were.
        ACTION_SetArgValues(actionId, ToValues(texts));
        return ACTION_ExecValuesFromScript(actionId, {});
    }
    // Depends on the target memory ids being contiguous, from the U64 write to the block read.
    if (actionId >= ACTION_ID_TARGET_WRITE_U64 && actionId <= ACTION_ID_TARGET_READ_MEMORY)
        return CallTargetData(actionId, texts, words, count);
    // The callable holds the texts by reference, so it is valid only until this function returns
    // and must not be stored for later.
    return ScriptWait_RunCommand(actionId, [actionId, &texts] { return RunChecked(actionId, texts); });
}
