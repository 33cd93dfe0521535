/*
 * Converts a code breakpoint between its user-file line, its coloured description and its device
 * entry, and decides what a hit comes to. A line is split into items that SetUserItem stores one
 * by one; writing runs the other way through GetUserItem, and both directions share the kKeys
 * table. On a hit, Breakpoint_Judge works from the stored HitCount, which must be current by then,
 * and EvalCondition keeps the value it read for the next hit. Breakpoint_ToDeviceEntry flags the
 * entry through NeedsJudgement, which looks at the same settings the judgement tests.
 */
#include "views/breakpoints/BreakpointRecord.h"

#include "device/Device.h"
#include "expr/Expression.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "gui/Colors.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/UserItemList.h"

#include <QGuiApplication>
#include <QPalette>
#include <QtDebug>

namespace {

// Indexed by BP_USER_KEYS, so a key inserted here must take the same place in the enum. The
// strings are the file format: changing one makes Parse pass over that item in lines already
// saved.
const char *const kKeys[BP_KEY_COUNT] = {"Breakpoint", "Permitted Impl.", "Actual Impl.", "State",
                                         "Condition",  "TriggerOnChange", "TaskName",     "SkipCount",
                                         "ReloadSkip", "ConsoleMsg",      "PopupMsg",     "ScriptCallback",
                                         "Source"};
// Values are indexes into kKeys, in the order given to UserItems_Write; a new key is not saved
// until it is listed here.
const int kWriterOrder[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// A decimal number as the flags and the skip count are read; 0 for any other text.
U64 ReadDecimal(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    return ok ? value : 0;
}

QColor PlainTextColor()
{
    // Read from the palette on each call, so a changed palette takes effect with the next
    // description.
    return QGuiApplication::palette().color(QPalette::Text);
}

bool IsDeviceConnected()
{
    CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected();
}

} // namespace

CBreakpoint::CBreakpoint(U64 address, BP_STATES state, BP_TYPES permitted)
    : Address(address), PermittedImpl(U32(permitted)), State(state)
{}

CBreakpoint::CBreakpoint(const CSrcLoc &loc) : SrcLoc(loc) {}

// Passes no `problem`, so a bad state or type silently falls back here; callers that must report
// it use Parse.
CBreakpoint::CBreakpoint(const QString &userLine) : CBreakpoint(Parse(userLine)) {}

QString CBreakpoint::ToString() const
{
    // Static, so the capture-free lambda below can use it. Record and defaults go through the same
    // formatter, which makes their item texts directly comparable.
    static const CBreakpoint defaults;
    return UserItems_Write(
        kKeys, kWriterOrder, int(std::size(kWriterOrder)), [this](int key) { return GetUserItem(key); },
        [](int key) { return defaults.GetUserItem(key); });
}

CBreakpoint CBreakpoint::Parse(const QString &userLine, QString *problem)
{
    CBreakpoint record;
    auto note = [problem](const QString &text) {
        // Only the first reason is kept. The string is not cleared at the start, so a caller must
        // pass it in empty or nothing will be noted.
        if (problem && problem->isEmpty())
            *problem = text;
    };
    for (const USER_ITEM &item : UserItems_Split(userLine)) {
        if (!item.HasEquals) {
            LOG_Info(QStringLiteral("Syntax error in user preference file (.vorproj.user): ") + item.Piece);
            note(QStringLiteral("item without \"=\": ") + item.Piece);
            continue;
        }
        // A negative index means an unknown key: the item is skipped without a note, and the rest
        // of the line is still read.
        const int key = UserItems_FindKey(item.Key, kKeys, BP_KEY_COUNT);
        I64 value = 0;
        // These reads only check the value for the note; `value` is then dropped. SetUserItem
        // reads the text again and puts in its own fallback, so a bad state or type does not
        // reject the line.
        if (key == BP_KEY_STATE && !UserItems_ReadEnum(item.Value, USER_ENUM_BP_STATE, &value))
            note(QStringLiteral("not a valid breakpoint state: ") + item.Value);
        if ((key == BP_KEY_PERMITTED_IMPL || key == BP_KEY_ACTUAL_IMPL) &&
            !UserItems_ReadEnum(item.Value, USER_ENUM_BP_TYPE, &value))
            note(QStringLiteral("not a valid breakpoint type: ") + item.Value);
        if (key >= 0)
            record.SetUserItem(key, item.Value);
    }
    return record;
}

QString CBreakpoint::GetUserItem(int key) const
{
    switch (key) {
    case BP_KEY_LOCATION:
        return UserItems_QuoteIfNeeded(GetFileLocation());
    case BP_KEY_PERMITTED_IMPL:
        return UserItems_EnumName(PermittedImpl, USER_ENUM_BP_TYPE);
    case BP_KEY_ACTUAL_IMPL:
        return UserItems_EnumName(ActualImpl, USER_ENUM_BP_TYPE);
    case BP_KEY_STATE:
        return UserItems_EnumName(State, USER_ENUM_BP_STATE);
    case BP_KEY_CONDITION:
        return Condition.isEmpty() ? QString() : UserItems_Quote(Condition);
    case BP_KEY_TRIGGER_ON_CHANGE:
        return TriggerOnChange ? QStringLiteral("1") : QStringLiteral("0");
    case BP_KEY_TASK_NAME:
        return UserItems_QuoteIfNeeded(TaskName);
    case BP_KEY_SKIP_COUNT:
        return QString::number(SkipCount);
    case BP_KEY_RELOAD_SKIP:
        return ReloadSkip ? QStringLiteral("1") : QStringLiteral("0");
    case BP_KEY_CONSOLE_MSG:
        return UserItems_QuoteIfNeeded(ConsoleMsg);
    case BP_KEY_POPUP_MSG:
        return UserItems_QuoteIfNeeded(PopupMsg);
    case BP_KEY_SCRIPT_CALLBACK:
        return UserItems_QuoteIfNeeded(ScriptCallback);
    case BP_KEY_SOURCE:
        // simplified() turns line breaks and runs of white space into single blanks, so the text
        // stays on one line.
        return UserItems_QuoteIfNeeded(SourceText.simplified());
    default:
        return {};
    }
}

void CBreakpoint::SetUserItem(int key, const QString &value)
{
    switch (key) {
    case BP_KEY_LOCATION: {
        const QString text = UserItems_Unquote(value);
        U64 address = 0;
        // The address reading is tried first, and whichever form matches resets the other, so the
        // record holds either an address or a source location after this item.
        if (BreakpointFiles_ReadAddress(text, &address)) {
            Address = address;
            SrcLoc = CSrcLoc();
        } else {
            // Not snapped to the best-fit line as BreakpointLoc_Parse would do: a line without
            // code keeps its number.
            SrcLoc = BreakpointLoc_ParseCodeLocation(text);
            Address = ~0ull;
        }
        break;
    }
    case BP_KEY_PERMITTED_IMPL:
    // Both keys land in PermittedImpl, so if a line carries both, the later item wins. ActualImpl
    // is left alone.
    case BP_KEY_ACTUAL_IMPL:
        PermittedImpl = U32(UserItems_ReadEnumOr(value, USER_ENUM_BP_TYPE, BP_TYPE_ANY, "breakpoint type"));
        break;
    case BP_KEY_STATE:
        State = I32(UserItems_ReadEnumOr(value, USER_ENUM_BP_STATE, BP_STATE_OFF, "breakpoint state"));
        break;
    case BP_KEY_CONDITION:
        Condition = UserItems_Unquote(value);
        break;
    case BP_KEY_TRIGGER_ON_CHANGE:
        TriggerOnChange = ReadDecimal(value) != 0;
        break;
    case BP_KEY_TASK_NAME:
        TaskName = UserItems_Unquote(value);
        break;
    case BP_KEY_SKIP_COUNT: {
        const U64 count = ReadDecimal(value);
        // A count beyond 32 bits becomes 0, no skipping, instead of being cut: 4294967297 would
        // otherwise turn into 1.
        SkipCount = count > 0xFFFFFFFFull ? 0 : U32(count);
        break;
    }
    case BP_KEY_RELOAD_SKIP:
        ReloadSkip = ReadDecimal(value) != 0;
        break;
    case BP_KEY_CONSOLE_MSG:
        ConsoleMsg = UserItems_Unquote(value);
        break;
    case BP_KEY_POPUP_MSG:
        PopupMsg = UserItems_Unquote(value);
        break;
    case BP_KEY_SCRIPT_CALLBACK:
        ScriptCallback = UserItems_Unquote(value);
        break;
    default:
        break;
    }
}

// A field counts as unset when it equals its default, so an explicit default cannot be told apart:
// a record that is off takes the other's state. Source location, hit count, last condition value
// and source text are not merged.
void CBreakpoint::MergeFrom(const CBreakpoint &other)
{
    static const CBreakpoint defaults;
    auto merge = [](auto &mine, const auto &theirs, const auto &original) {
        if (mine == original)
            mine = theirs;
    };
    merge(Address, other.Address, defaults.Address);
    merge(State, other.State, defaults.State);
    merge(PermittedImpl, other.PermittedImpl, defaults.PermittedImpl);
    merge(Condition, other.Condition, defaults.Condition);
    merge(TriggerOnChange, other.TriggerOnChange, defaults.TriggerOnChange);
    merge(ReloadSkip, other.ReloadSkip, defaults.ReloadSkip);
    merge(SkipCount, other.SkipCount, defaults.SkipCount);
    merge(TaskName, other.TaskName, defaults.TaskName);
    merge(ConsoleMsg, other.ConsoleMsg, defaults.ConsoleMsg);
    merge(PopupMsg, other.PopupMsg, defaults.PopupMsg);
    merge(ScriptCallback, other.ScriptCallback, defaults.ScriptCallback);
}

CBreakpoint CBreakpoint::ForAddress(U64 address)
{
    Address = address;
    SrcLoc = CSrcLoc(0, 0, 0);
    return *this;
}

QString CBreakpoint::GetFileLocation() const
{
    return Breakpoint_FileLocation(SrcLoc, Address);
}

QString CBreakpoint::GetDisplayLocation() const
{
    return Breakpoint_DisplayLocation(SrcLoc, Address);
}

BP_CONDITION CBreakpoint::GetConditions() const
{
    // Filled by position: the order must follow BP_CONDITION's members, and swapping the two
    // adjacent bools would still compile.
    return {Condition, TaskName, TriggerOnChange, ReloadSkip, SkipCount};
}

QStringList CBreakpoint::GetExtraActions() const
{
    return {ConsoleMsg, PopupMsg, ScriptCallback};
}

bool CBreakpoint::IsHitJudged() const
{
    if (SkipCount == 0)
        return true;
    // Without reload the count is used up once: with SkipCount 3, hits 1 to 3 are passed over and
    // every hit from 4 on is judged.
    if (!ReloadSkip && HitCount > SkipCount)
        return true;
    // With reload the skipping starts over after each judged hit: SkipCount 3 judges hits 4, 8,
    // 12. The widening to U64 matters, since 0xFFFFFFFF + 1 in 32 bits would be 0 and the modulo
    // would divide by it.
    return HitCount % (U64(SkipCount) + 1) == 0;
}

bool CBreakpoint::MatchesTask() const
{
    // With no filter, or no task list to ask, the hit passes. Once a list exists, an unknown
    // current task counts as no match.
    if (TaskName.isEmpty())
        return true;
    IBreakpointTaskList *tasks = BreakpointTasks_GetList();
    if (!tasks)
        return true;
    U64 current = 0;
    if (!tasks->GetCurrentTaskId(&current))
        return false;
    // A filter that is a number is a task id, read with its base by prefix like every id.
    I64 id = 0;
    // A filter that parses as a number is compared as an id only; it is not looked up as a task
    // name afterwards.
    if (Util::ParseI64BaseFromPrefix(TaskName, &id))
        return U64(id) == current;
    // A name no task bears never matches.
    U64 named = 0;
    return tasks->FindTaskId(TaskName, &named) && named == current;
}

bool CBreakpoint::EvalCondition()
{
    if (Condition.isEmpty())
        return true;
    // A condition that cannot be judged never lets the target run on silently: it is reported
    // and the halt stands.
    auto fail = [this](const QString &why) {
        LOG_Warning(QStringLiteral("error: %1 in breakpoint condition \"%2\"; the target stays halted")
                        .arg(why, Condition));
        return true;
    };
    CExpression expression;
    if (expression.Parse(Condition) != 0)
        return fail(expression.GetErrorText());
    qDebug().noquote() << QStringLiteral("Evaluating BP condition: ") + Condition;
    // The empty location names no source scope, so the scope of the halt address has to be set
    // before this call.
    if (expression.Evaluate(CSrcLoc()) < 0)
        return fail(expression.GetErrorText());
    const CSymbol &result = expression.GetValue();
    if (!result.IsValid())
        return true;
    bool read = false;
    const U64 value = result.GetValueU64(&read);
    if (!read)
        return fail(QStringLiteral("the value cannot be read"));
    qDebug().noquote() << QStringLiteral("result: ") + QString::number(value);
    // A plain condition halts on any non-zero value.
    if (!TriggerOnChange) {
        LastCondValue = value;
        return value != 0;
    }
    // The first value only sets the baseline and the target runs on. Values 5, 5, 7 on successive
    // judged hits give run on, run on, halt.
    if (LastCondValue == BP_NO_COND_VALUE) {
        LastCondValue = value;
        return false;
    }
    // The comparison is with the last evaluated hit. Hits dropped by the skip count or the task
    // filter never get here, so a change during them shows up at the next judged hit.
    const bool changed = value != LastCondValue;
    LastCondValue = value;
    return changed;
}

bool CBreakpoint::NeedsJudgement() const
{
    // Must cover every test Breakpoint_Judge makes, or the device entry would not ask for it.
    // TriggerOnChange and ReloadSkip are absent because they only modify a condition or a skip
    // count.
    return !Condition.isEmpty() || SkipCount > 0 || !TaskName.isEmpty();
}

// Condition, task and skip count read as one phrase, and later parts follow after commas: "When
// x>3 in task Main and 2 skipped (reload), call f, show message". `ranges` may be null when only
// the text is wanted.
QString CBreakpoint::GetExtrasText(QList<TEXT_COLOR_RANGE> *ranges) const
{
    const QColor plain = PlainTextColor();
    const QColor label = Breakpoint_LabelColor();
    const QColor value = Breakpoint_ValueColor();
    QString text;
    auto add = [&](const QString &piece, const QColor &color) {
        // The run is recorded before the piece is appended, because the current length is its
        // start. Offsets count from the start of this text, even if `ranges` already holds runs.
        if (ranges && color != plain && !piece.isEmpty())
            ranges->append({int(text.size()), int(piece.size()), color});
        text += piece;
    };
    auto separate = [&] {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
    };

    if (!Condition.isEmpty()) {
        add(QStringLiteral("When"), label);
        add(u' ' + Condition, value);
        if (TriggerOnChange)
            add(QStringLiteral(" changes"), value);
    }
    if (!TaskName.isEmpty()) {
        add(text.isEmpty() ? QStringLiteral("Task ") : QStringLiteral(" in task "), label);
        add(TaskName, value);
    }
    if (SkipCount > 0) {
        if (!text.isEmpty()) {
            add(QStringLiteral(" and "), label);
            add(QStringLiteral("%1 skipped").arg(SkipCount), value);
        } else {
            add(QStringLiteral("Skip %1").arg(SkipCount), value);
        }
        if (ReloadSkip)
            add(QStringLiteral(" (reload)"), value);
    }
    if (!ScriptCallback.isEmpty()) {
        separate();
        add(QStringLiteral("call "), label);
        add(ScriptCallback, value);
    }
    if (!ConsoleMsg.isEmpty() || !PopupMsg.isEmpty()) {
        separate();
        add(QStringLiteral("show "), label);
        add(QStringLiteral("message"), value);
    }
    const bool connected = IsDeviceConnected();
    const U32 impl = connected ? ActualImpl : PermittedImpl;
    // The type is shown only when it differs from the usual one: the actual type against hard
    // while connected, the permitted type against any otherwise. A fresh record shows none either
    // way.
    if (connected ? impl != BP_TYPE_HARD : impl != BP_TYPE_ANY) {
        separate();
        add(QStringLiteral("Type="), label);
        add(UserItems_EnumLabel(impl, USER_ENUM_BP_TYPE), value);
    }
    if (!SourceText.isEmpty()) {
        separate();
        add(SourceText, label);
    }
    return text;
}

BP Breakpoint_ToDeviceEntry(const CBreakpoint &record)
{
    BP entry{};
    // Copied as it stands: a record known only by its source location gives an entry with all ones
    // here.
    entry.Address = record.Address;
    entry.HitCount = record.HitCount;
    entry.HasCondition = record.NeedsJudgement() ? 1 : 0;
    entry.InUse = 1;
    entry.State = record.State;
    entry.Type = int(record.PermittedImpl);
    entry.ImplType = int(record.ActualImpl);
    return entry;
}

QColor Breakpoint_LabelColor()
{
    return GUI_AdjustColor(PlainTextColor(), 110);
}

QColor Breakpoint_ValueColor()
{
    // The factor is a percentage: 115 divides the colour's brightness by 1.15.
    return GUI_GetColor(COLOR_SYNTAX_KEYWORD).darker(115);
}

BP_VERDICT Breakpoint_Judge(CBreakpoint &record)
{
    if (!record.IsValid() || record.State != BP_STATE_ON)
        return BP_VERDICT_HALT;
    // Returning before EvalCondition leaves LastCondValue untouched, so the order of the tests
    // affects what TriggerOnChange compares with later.
    if (!record.IsHitJudged() || !record.MatchesTask())
        return BP_VERDICT_RUN_ON;
    return record.EvalCondition() ? BP_VERDICT_HALT : BP_VERDICT_RUN_ON;
}
