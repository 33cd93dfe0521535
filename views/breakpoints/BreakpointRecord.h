#pragma once

// The GUI's record of one code breakpoint: its user-file line, its location texts, the coloured
// description of its conditions and extra actions, and the judgement of a hit (skip count, task
// filter, condition). The device keeps its own BP entries; a record never travels to the device
// thread. GUI thread only.

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QColor>
#include <QList>
#include <QString>

// A coloured run of a description text.
struct TEXT_COLOR_RANGE
{
    int Start = 0;
    int Length = 0;
    QColor Color;

    bool operator==(const TEXT_COLOR_RANGE &other) const = default;
};

// What decides whether a hit halts.
struct BP_CONDITION
{
    QString Condition;
    QString TaskName;
    bool TriggerOnChange = false;
    bool ReloadSkip = false;
    U32 SkipCount = 0;
};

// Key indexes of the user-file line.
enum BP_USER_KEYS : int
{
    BP_KEY_LOCATION = 0,
    BP_KEY_PERMITTED_IMPL = 1,
    BP_KEY_ACTUAL_IMPL = 2, // never written; read as the permitted implementation
    BP_KEY_STATE = 3,
    BP_KEY_CONDITION = 4,
    BP_KEY_TRIGGER_ON_CHANGE = 5,
    BP_KEY_TASK_NAME = 6,
    BP_KEY_SKIP_COUNT = 7,
    BP_KEY_RELOAD_SKIP = 8,
    BP_KEY_CONSOLE_MSG = 9,
    BP_KEY_POPUP_MSG = 10,
    BP_KEY_SCRIPT_CALLBACK = 11,
    BP_KEY_SOURCE = 12, // never written; accepted and ignored
    BP_KEY_COUNT = 13,
};

// A value no condition has had yet.
constexpr U64 BP_NO_COND_VALUE = ~0ull;

class CBreakpoint
{
public:
    U64 Address = ~0ull; // all ones: known only by its source location
    CSrcLoc SrcLoc;
    // The line of the program's line table whose code a source breakpoint is set on, when edits
    // of its document moved it off that line before the program was built again; 0: SrcLoc's.
    I32 CodeLine = 0;
    U32 PermittedImpl = BP_TYPE_ANY;
    U32 ActualImpl = BP_TYPE_HARD;
    I32 State = BP_STATE_OFF;
    U64 HitCount = 0;
    U64 LastCondValue = BP_NO_COND_VALUE;
    QString Condition;
    QString TaskName;
    bool TriggerOnChange = false;
    bool ReloadSkip = false;
    U32 SkipCount = 0;
    QString ConsoleMsg;
    QString PopupMsg;
    QString ScriptCallback;
    QString SourceText;
    bool IsDerived = false;

    CBreakpoint() = default;
    CBreakpoint(U64 address, BP_STATES state, BP_TYPES permitted);
    explicit CBreakpoint(const CSrcLoc &loc);
    explicit CBreakpoint(const QString &userLine);

    bool operator==(const CBreakpoint &other) const = default;

    bool HasValidSrcLoc() const { return SrcLoc.IsValid(); }
    // Where the derived addresses come from: SrcLoc, on CodeLine when edits moved it.
    CSrcLoc GetCodeLoc() const
    {
        CSrcLoc loc = SrcLoc;
        if (CodeLine > 0)
            loc.Line = CodeLine;
        return loc;
    }
    bool IsValid() const { return HasValidSrcLoc() || Address != ~0ull; }

    // ---- User file
    QString ToString() const;
    // Reads a user-file line. `problem` (when given) receives the first reason the line cannot
    // be taken as written: an item without "=", or a state or implementation that names none.
    static CBreakpoint Parse(const QString &userLine, QString *problem = nullptr);
    QString GetUserItem(int key) const;
    void SetUserItem(int key, const QString &value);

    // ---- Other operations
    // Takes the other record's value of every merged field still at its default.
    void MergeFrom(const CBreakpoint &other);
    // This record at one code address of its line (the source location cleared); returns a copy.
    CBreakpoint ForAddress(U64 address);
    QString GetFileLocation() const;
    QString GetDisplayLocation() const;
    QString GetSourceText() const { return SourceText; }
    BP_CONDITION GetConditions() const;
    // ConsoleMsg, PopupMsg, ScriptCallback.
    QStringList GetExtraActions() const;

    // ---- Judgement of a hit
    // The skip count lets this hit (HitCount as the device counted it) be judged at all.
    bool IsHitJudged() const;
    bool MatchesTask() const;
    // True when the halt is to stand; updates LastCondValue.
    bool EvalCondition();
    // Whether the device must ask before a halt here stands: a condition, a skip count or a
    // task filter.
    bool NeedsJudgement() const;

    // The description with its coloured runs appended to `ranges`.
    QString GetExtrasText(QList<TEXT_COLOR_RANGE> *ranges) const;

    // ---- The same under the names the breakpoint window and the commands use
    CBreakpoint MakeDerived(U64 address) { return ForAddress(address); }
    BP_CONDITION GetConditionData() const { return GetConditions(); }
    bool CheckTask() const { return MatchesTask(); }
    QString GetLocationText() const { return GetDisplayLocation(); }
    QString GetLongLocationText() const { return GetFileLocation(); }
    QString ToUserLine() const { return ToString(); }
    static CBreakpoint FromUserLine(const QString &userLine, QString *problem = nullptr)
    {
        return Parse(userLine, problem);
    }
};

// The device's entry of a record: address, state and types, and whether the device must ask.
BP Breakpoint_ToDeviceEntry(const CBreakpoint &record);

// The two colours of a description: fixed words and the user's values.
QColor Breakpoint_LabelColor();
QColor Breakpoint_ValueColor();

// What a hit comes to.
enum BP_VERDICT : int
{
    BP_VERDICT_RUN_ON = 0,
    BP_VERDICT_HALT = 1,
};

// The whole judgement of a hit at a record that is on: skip count, then task filter, then
// condition (each later test only when the earlier passed). A record that is invalid or not on
// halts.
BP_VERDICT Breakpoint_Judge(CBreakpoint &record);
