/*
 * Connects the QActions of widgets to the rows of the action table by object name and runs them by
 * row id. A call travels on the QAction itself: the arguments go into its data, ACTION_Trigger
 * fires it, and the handler reads them back with ACTION_GetArgs and reports through
 * ACTION_SetError, ACTION_SetResult or ACTION_SetResultBytes. Link state is held twice, as pAction
 * in the row and as ActionIds in the registry, and both must change together. An action has to be
 * linked before its arguments or error text can be stored, while results are kept by id alone.
 */
#include "commands/actions/ActionRegistry.h"

#include "commands/console/CommandText.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/TextUtil.h"
#include "gui/ActionState.h"

#include <QAction>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>

namespace {

const QChar BLOCK_SEPARATOR(0x2008); // digit-block separator of formatted numbers

// The registry's state. GUI thread only; nothing here is locked.
struct REGISTRY
{
    QHash<const QAction *, int> ActionIds;    // linked QActions and their row ids
    QStringList UnlinkedNames;                // object names no row matched, each once
    QHash<int, I64> Results;                  // last result per id; a missing id reads 0
    QHash<int, QByteArray> ResultBytes;       // byte results (Target.ReadMemory)
    int ScriptCallDepth = 0;                  // project-script calls running, nested ones counted
    std::array<int, ACTION_COUNT> RunDepth{}; // triggers of each action running now
    // Null sends the notice of a disabled command to the log instead. ACTION_ResetRegistry leaves
    // this pointer as it is.
    ACTION_DISABLED_PRINTER DisabledPrinter = nullptr;
};

REGISTRY &Registry()
{
    static REGISTRY registry;
    return registry;
}

// The first row whose object name equals `name` ignoring case; -1 when none.
int FindRowByObjectName(const QString &name)
{
    // Built once, on the first lookup, so object names changed in the table after that are not
    // seen. Rows without an object name are left out.
    static const QHash<QString, int> rowsByName = [] {
        QHash<QString, int> rows;
        for (int id = 0; id < ACTION_COUNT; ++id) {
            const QString objectName = QString::fromLatin1(ACTION_GetInfo(id).ObjectName).toLower();
            if (!objectName.isEmpty() && !rows.contains(objectName))
                rows.insert(objectName, id);
        }
        return rows;
    }();
    if (name.isEmpty())
        return -1;
    return rowsByName.value(name.toLower(), -1);
}

QString WrongParamCountText()
{
    return QString::fromLatin1(Msg_GetText(MSG_WRONG_PARAM_COUNT, nullptr, 0));
}

// Invalid values are dropped wherever they stand, so later ones move up: "a", invalid, "b" gives
// two texts, "a" and "b". A valid but empty string still counts as an argument.
QStringList TextsOfValidValues(const QVariantList &values, bool clean)
{
    QStringList texts;
    for (const QVariant &value : values) {
        if (!value.isValid())
            continue;
        texts.append(clean ? ACTION_CleanArg(value.toString()) : value.toString());
    }
    return texts;
}

QVariantList ValueList(const QVariant &v1, const QVariant &v2, const QVariant &v3, const QVariant &v4,
                       const QVariant &v5, const QVariant &v6, const QVariant &v7, const QVariant &v8)
{
    return QVariantList{v1, v2, v3, v4, v5, v6, v7, v8};
}

// Called from the destroyed signal, when the QAction part of the object is already gone: the
// pointer may be compared and used as a key but not dereferenced. The row is cleared only if it
// still points to this action, since another may have taken it over.
void Unlink(int id, QAction *action)
{
    USER_ACTION *row = ACTION_GetMutableRow(id);
    if (row && row->pAction == action)
        row->pAction = nullptr;
    Registry().ActionIds.remove(action);
}

// Runs the QAction's handlers. The command-enabled flag has already allowed the call, so a
// QAction that Qt itself holds disabled still runs: Qt would ignore its trigger().
void RunTriggered(QAction *action)
{
    if (action->isEnabled()) {
        action->trigger();
        return;
    }
    // setChecked emits toggled, and a handler of that signal may delete the action. The check
    // state is flipped by hand because trigger() would have done so before emitting triggered.
    QPointer<QAction> guard(action);
    if (action->isCheckable())
        action->setChecked(!action->isChecked());
    if (guard)
        emit action->triggered(action->isChecked());
}

// A run of an action whose handler is already running would overwrite the outer call's
// arguments, error text, result and bytes, which the outer handler still reads; the guard
// keeps them and puts them back after the inner run.
class CNestedCallGuard
{
public:
    explicit CNestedCallGuard(int id) : m_Id(id)
    {
        // The guard is created before ACTION_Trigger raises the run depth, so a depth above 0 here
        // belongs to an outer run. An outermost call saves nothing, and its error and result stay
        // readable afterwards.
        if (!ACTION_IsRunning(id))
            return;
        m_Nested = true;
        QAction *action = ACTION_GetQAction(id);
        if (action) {
            m_Data = action->data();
            m_Error = action->whatsThis();
        }
        // Whether an entry existed is kept apart from its value, so that restoring removes an
        // entry that was absent rather than storing a 0 or empty bytes.
        m_HadResult = Registry().Results.contains(id);
        m_Result = Registry().Results.value(id);
        m_HadBytes = Registry().ResultBytes.contains(id);
        m_Bytes = Registry().ResultBytes.value(id);
    }
    ~CNestedCallGuard()
    {
        if (!m_Nested)
            return;
        // The QAction is looked up again rather than kept from the constructor, because the inner
        // run may have destroyed or replaced it.
        if (QAction *action = ACTION_GetQAction(m_Id)) {
            action->setData(m_Data);
            action->setWhatsThis(m_Error);
        }
        if (m_HadResult)
            Registry().Results.insert(m_Id, m_Result);
        else
            Registry().Results.remove(m_Id);
        if (m_HadBytes)
            Registry().ResultBytes.insert(m_Id, m_Bytes);
        else
            Registry().ResultBytes.remove(m_Id);
    }
    CNestedCallGuard(const CNestedCallGuard &) = delete;
    CNestedCallGuard &operator=(const CNestedCallGuard &) = delete;

private:
    int m_Id;
    bool m_Nested = false;
    QVariant m_Data;
    QString m_Error;
    bool m_HadResult = false;
    I64 m_Result = 0;
    bool m_HadBytes = false;
    QByteArray m_Bytes;
};

// Counts a project-script call for as long as it runs.
class CScriptCallScope
{
public:
    CScriptCallScope() { ++Registry().ScriptCallDepth; }
    ~CScriptCallScope() { --Registry().ScriptCallDepth; }
    // A copy would count down a second time without having counted up.
    CScriptCallScope(const CScriptCallScope &) = delete;
    CScriptCallScope &operator=(const CScriptCallScope &) = delete;
};

// Marks an action as running while its handlers execute; a depth of 2 means the action was
// triggered again from within its own run. The id indexes the array directly, so it must be
// checked first, as ACTION_Trigger does.
class CRunScope
{
public:
    explicit CRunScope(int id) : m_Id(id) { ++Registry().RunDepth[id]; }
    ~CRunScope() { --Registry().RunDepth[m_Id]; }
    CRunScope(const CRunScope &) = delete;
    CRunScope &operator=(const CRunScope &) = delete;

private:
    int m_Id;
};

} // namespace

// ---- Linking

void ACTION_LinkWidgetActions(QWidget *widget)
{
    if (!widget)
        return;
    REGISTRY &registry = Registry();
    // The search follows QObject parents through all levels. An action that was merely added to
    // the widget but has its parent elsewhere is not found.
    const QList<QAction *> actions = widget->findChildren<QAction *>();
    for (QAction *action : actions) {
        const QString name = action->objectName();
        const int id = FindRowByObjectName(name);
        if (id < 0) {
            // The property marks an action that has no row on purpose, which keeps it out of the
            // list of unlinked names.
            if (action->property(ACTION_NO_ROW_PROPERTY).toBool())
                continue;
            if (!name.isEmpty() && !registry.UnlinkedNames.contains(name))
                registry.UnlinkedNames.append(name);
            continue;
        }
        if (ACTION_GetInfo(id).pAction)
            continue; // the first owner linked keeps the row
        ACTION_LinkQAction(id, action);
        GUI_SetActionCommandFlag(action, action->isEnabled());
    }
}

// Unlike ACTION_LinkWidgetActions, this replaces a QAction already linked to the row. The row's
// texts overwrite the action's own shortcut, status tip and tool tip.
void ACTION_LinkQAction(int id, QAction *action)
{
    USER_ACTION *row = ACTION_GetMutableRow(id);
    if (!row || !action)
        return;
    const QKeySequence shortcut = QKeySequence::fromString(QString::fromLatin1(row->Shortcut));
    action->setShortcut(shortcut);
    action->setStatusTip(QString::fromLatin1(row->Description));
    QString toolTip = QString::fromLatin1(row->ToolTip);
    // A tool tip "Step" with the shortcut F11 becomes "Step (F11)".
    if (!shortcut.isEmpty())
        toolTip += QLatin1String(" (") + shortcut.toString(QKeySequence::PortableText) + QLatin1Char(')');
    action->setToolTip(toolTip);

    REGISTRY &registry = Registry();
    // Drop the replaced action's reverse entry, or ACTION_GetIdOfQAction would still return this
    // id for it.
    if (row->pAction && row->pAction != action)
        registry.ActionIds.remove(row->pAction);
    row->pAction = action;
    // An action already in the map has its destroyed connection, so linking it again adds none.
    // The test must come before the insert below.
    if (!registry.ActionIds.contains(action)) {
        // A QAction destroyed while linked leaves no dangling link behind.
        QObject::connect(action, &QObject::destroyed, [id, action] { Unlink(id, action); });
    }
    registry.ActionIds.insert(action, id);

    const bool enabled = action->isEnabled();
    GUI_SetActionCommandFlag(action, enabled);
    action->setEnabled(enabled);
}

void ACTION_UnlinkWidgetActions(QWidget *widget)
{
    if (!widget)
        return;
    const QList<QAction *> actions = widget->findChildren<QAction *>();
    for (QAction *action : actions) {
        const int id = FindRowByObjectName(action->objectName());
        if (id < 0)
            continue;
        ACTION_GetMutableRow(id)->pAction = nullptr;
        Registry().ActionIds.remove(action);
    }
}

QStringList ACTION_GetUnlinkedNames()
{
    return Registry().UnlinkedNames;
}

void ACTION_WarnUnlinkedActions()
{
    // Sorts a copy, so the registry keeps the order in which the names were met.
    QStringList names = Registry().UnlinkedNames;
    std::sort(names.begin(), names.end());
    for (const QString &name : names)
        qWarning("Unknown GUI action could not be linked: \"%s\"", qUtf8Printable(name));
}

// Null for an id out of range as well as for a row with no linked action. The accessors below rely
// on this one check.
QAction *ACTION_GetQAction(int id)
{
    return ACTION_IsValidId(id) ? ACTION_GetInfo(id).pAction : nullptr;
}

int ACTION_GetIdOfQAction(const QAction *action)
{
    return Registry().ActionIds.value(action, -1);
}

QString ACTION_GetShortcutText(int id)
{
    return ACTION_GetQAction(id) ? QString::fromLatin1(ACTION_GetInfo(id).Shortcut) : QString();
}

// ---- Command-enabled flag

bool ACTION_IsEnabled(int id)
{
    return GUI_IsActionCommandEnabled(ACTION_GetQAction(id));
}

void ACTION_SetEnabled(int id, bool enabled)
{
    GUI_SetActionEnabled(ACTION_GetQAction(id), enabled);
}

// ---- Call state

void ACTION_SetArgList(int id, const QStringList &arguments)
{
    // The type of the data tells the state of the call: a QStringList holds arguments, an invalid
    // QVariant means none were set, and the int 0 marks a cancelled call.
    if (QAction *action = ACTION_GetQAction(id))
        action->setData(arguments);
}

void ACTION_SetArgs(int id, const QVariant &v1, const QVariant &v2, const QVariant &v3, const QVariant &v4,
                    const QVariant &v5, const QVariant &v6, const QVariant &v7, const QVariant &v8)
{
    ACTION_SetArgValues(id, ValueList(v1, v2, v3, v4, v5, v6, v7, v8));
}

void ACTION_SetArgValues(int id, const QVariantList &values)
{
    // Rows with KeepQuotes store the text untouched, so digit-block separators stay in it too.
    const bool clean = !ACTION_GetInfo(id).KeepQuotes;
    ACTION_SetArgList(id, TextsOfValidValues(values, clean));
}

QStringList ACTION_GetArgs(int id)
{
    QAction *action = ACTION_GetQAction(id);
    // A cancelled call and one without arguments both read as an empty list.
    if (!action || action->data().typeId() != QMetaType::QStringList)
        return QStringList();
    QStringList arguments = action->data().toStringList();
    if (!ACTION_GetInfo(id).KeepQuotes) {
        for (QString &argument : arguments)
            argument = ACTION_WithoutEnclosingQuotes(argument);
    }
    return arguments;
}

QString ACTION_GetArgStr(int id)
{
    QAction *action = ACTION_GetQAction(id);
    if (!action) {
        LOG_Debug(QStringLiteral("failed to get GUI element of action with ID %1").arg(id));
        return QString();
    }
    // No stored list gives an empty string without an error, while a stored list of any size but
    // one, an empty list included, sets the parameter count error.
    if (action->data().typeId() != QMetaType::QStringList)
        return QString();
    const QStringList arguments = ACTION_GetArgs(id);
    if (arguments.size() != 1) {
        ACTION_SetError(id, WrongParamCountText());
        return QString();
    }
    return arguments.first();
}

bool ACTION_CheckArgCount(int id, int minCount)
{
    // Without a QAction there is no call to check, and the count passes.
    if (!ACTION_GetQAction(id))
        return true;
    const int count = int(ACTION_GetArgs(id).size());
    const int paramCount = ACTION_GetParamCount(id);
    // With three parameters, a minCount of 1 accepts one to three arguments, while ACTION_ALL_ARGS
    // accepts exactly three.
    const int lowerBound = minCount == ACTION_ALL_ARGS ? paramCount : minCount;
    if (count < lowerBound || count > paramCount) {
        ACTION_SetError(id, WrongParamCountText());
        return false;
    }
    return true;
}

void ACTION_SetError(int id, const QString &message, const QString &detail)
{
    QAction *action = ACTION_GetQAction(id);
    if (!action)
        return;
    QString text = message;
    // The detail is added only when the call has at least two arguments, so the error must be set
    // while they are still stored. "Failed." with the detail "x" becomes "Failed: x".
    if (ACTION_GetArgs(id).size() >= 2 && !detail.isEmpty()) {
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        text += QLatin1String(": ") + detail;
    }
    action->setWhatsThis(text);
    // An empty message resets the result to 0, so a handler that clears its error must do so
    // before it sets its result.
    ACTION_SetResult(id, message.isEmpty() ? 0 : -1);
}

QString ACTION_GetError(int id)
{
    QAction *action = ACTION_GetQAction(id);
    return action ? action->whatsThis() : QString();
}

// Clears the arguments or cancel mark and the error text; the last result and result bytes stay.
void ACTION_ResetCall(int id)
{
    if (QAction *action = ACTION_GetQAction(id)) {
        action->setData(QVariant());
        action->setWhatsThis(QString());
    }
}

QAction *ACTION_MarkCanceled(int id)
{
    QAction *action = ACTION_GetQAction(id);
    // The mark replaces the arguments, so a handler must read them before cancelling.
    if (action)
        action->setData(QVariant(int(0)));
    return action;
}

bool ACTION_IsCanceled(int id)
{
    QAction *action = ACTION_GetQAction(id);
    // The type is tested because an invalid QVariant also converts to 0 and would look cancelled.
    return action && action->data().typeId() == QMetaType::Int && action->data().toInt() == 0;
}

QString ACTION_CleanArg(const QString &text)
{
    QString cleaned = text;
    // Removes the separator everywhere in the text, not just between digits.
    cleaned.remove(BLOCK_SEPARATOR);
    return Util::Unquote(cleaned);
}

// ---- Results

void ACTION_SetResult(int id, I64 value)
{
    // Nothing clears a result before a run, so a handler whose caller uses the result has to set
    // it each time.
    Registry().Results.insert(id, value);
}

I64 ACTION_GetResult(int id)
{
    return Registry().Results.value(id, 0);
}

void ACTION_SetResultBytes(int id, const QByteArray &bytes)
{
    Registry().ResultBytes.insert(id, bytes);
}

QByteArray ACTION_GetResultBytes(int id)
{
    return Registry().ResultBytes.value(id);
}

QByteArray ACTION_GetReadMemoryBytes()
{
    return ACTION_GetResultBytes(ACTION_ID_TARGET_READ_MEMORY);
}

// ---- Execution

I64 ACTION_Trigger(int id)
{
    if (!ACTION_IsValidId(id))
        return -1;
    if (!ACTION_IsEnabled(id)) {
        const QString name = ACTION_GetName(id);
        if (Registry().DisabledPrinter)
            Registry().DisabledPrinter(name);
        else
            LOG_Warning(name + QLatin1String(": Command disabled"));
        return -1;
    }
    CRunScope running(id);
    // RunTriggered dereferences the QAction, so the enabled test above has to refuse an id that
    // has none.
    RunTriggered(ACTION_GetQAction(id));
    // 0 says that the action was triggered, not that its handler succeeded; that is told by
    // ACTION_GetResult and ACTION_GetError.
    return 0;
}

I64 ACTION_Exec(int id, const QVariant &v1, const QVariant &v2, const QVariant &v3, const QVariant &v4,
                const QVariant &v5, const QVariant &v6, const QVariant &v7, const QVariant &v8)
{
    return ACTION_ExecValues(id, ValueList(v1, v2, v3, v4, v5, v6, v7, v8));
}

I64 ACTION_ExecValues(int id, const QVariantList &values)
{
    if (!ACTION_IsValidId(id))
        return -1;
    // Must stand before the arguments are written, or the guard would save the inner call's
    // arguments as the outer ones.
    CNestedCallGuard outerCall(id);
    const QStringList arguments = TextsOfValidValues(values, false);
    // Without values the stored data is left alone, so arguments set earlier with ACTION_SetArgs
    // reach the handler.
    if (!arguments.isEmpty())
        ACTION_SetArgList(id, arguments);
    if (ACTION_Trigger(id) == -1)
        return -1;
    // Read before the guard's destructor runs. After a nested call returns, ACTION_GetResult gives
    // the outer call's value again.
    return ACTION_GetResult(id);
}

I64 ACTION_ExecWithArgList(int id, const QStringList &arguments)
{
    if (!ACTION_IsValidId(id))
        return -1;
    CNestedCallGuard outerCall(id);
    // Overwrites the data even with an empty list, unlike ACTION_ExecValues, and returns the
    // trigger status rather than the handler's result.
    ACTION_SetArgList(id, arguments);
    return ACTION_Trigger(id);
}

I64 ACTION_ExecFromScript(int id, const QVariant &v1, const QVariant &v2, const QVariant &v3,
                          const QVariant &v4, const QVariant &v5, const QVariant &v6, const QVariant &v7,
                          const QVariant &v8)
{
    return ACTION_ExecValuesFromScript(id, ValueList(v1, v2, v3, v4, v5, v6, v7, v8));
}

I64 ACTION_ExecValuesFromScript(int id, const QVariantList &values)
{
    // Stays in force for the whole run, so actions started by the handler also see
    // ACTION_IsScriptCall as true.
    CScriptCallScope scriptCall;
    return ACTION_ExecValues(id, values);
}

QList<I64> ACTION_ExecIdList(const QList<int> &ids)
{
    QList<I64> results;
    for (int id : ids) {
        // Tested just before each run, so one action can enable or disable a later one. Skipped
        // ids leave no entry: three ids with the second disabled give two results, which then no
        // longer match the ids by index.
        if (ACTION_IsEnabled(id))
            results.append(ACTION_Exec(id));
    }
    return results;
}

QString ACTION_FormatCall(int id)
{
    return ACTION_FormatCallText(ACTION_GetInfo(id));
}

bool ACTION_IsScriptCall()
{
    return Registry().ScriptCallDepth > 0;
}

bool ACTION_IsRunning(int id)
{
    return ACTION_IsValidId(id) && Registry().RunDepth[id] > 0;
}

// ---- Seams

void ACTION_SetDisabledPrinter(ACTION_DISABLED_PRINTER printer)
{
    Registry().DisabledPrinter = printer;
}

void ACTION_RegisterAppServices()
{
    // The executor returns the handler's result, whereas the trigger below returns just 0 or -1.
    App::SetActionExecutor([](int id, const QStringList &arguments) -> I64 {
        QVariantList values;
        for (const QString &argument : arguments)
            values.append(argument);
        return ACTION_ExecValues(id, values);
    });
    App::SetActionArgsSetter([](int id, const QVariantList &values) { ACTION_SetArgValues(id, values); });
    App::SetActionTrigger([](int id) -> I64 { return ACTION_Trigger(id); });
}

// Call this with no action or script call running: their scopes would still count down from the
// zeroed depths. The QActions themselves keep their texts, shortcuts and stored data.
void ACTION_ResetRegistry()
{
    REGISTRY &registry = Registry();
    for (int id = 0; id < ACTION_COUNT; ++id)
        ACTION_GetMutableRow(id)->pAction = nullptr;
    registry.ActionIds.clear();
    registry.UnlinkedNames.clear();
    registry.Results.clear();
    registry.ResultBytes.clear();
    registry.ScriptCallDepth = 0;
    registry.RunDepth.fill(0);
}
