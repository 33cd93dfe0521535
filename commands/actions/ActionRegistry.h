#pragma once

#include "commands/actions/UserActions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAction;
class QWidget;

// The action registry: links the rows of the user-action table to the QActions of the same
// object name, keeps the state of one call of an action in its QAction (arguments in the
// data, the error text in What's This, the command-enabled flag beside them) and its result
// in a store, and runs actions by triggering their QAction.
//
// GUI thread only: the QActions, the call states, the result stores and the script-call
// count are used without locks.
//
// Call state in the linked QAction's data: a null QVariant is idle, a QStringList the
// arguments of the current or next call, the int 0 a canceled call.

// ---- Linking

// Links every QAction below `widget` to the row of the same object name (ignoring case).
// A row already linked keeps its QAction; names that match no row are remembered, except
// those of QActions that carry the property ACTION_NO_ROW_PROPERTY set true by their owner
// (they open a dialog of their own and have no row by design).
void ACTION_LinkWidgetActions(QWidget *widget);
#define ACTION_NO_ROW_PROPERTY "noUserActionRow"
// Binds one QAction to row `id`: shortcut, status tip and tool tip from the row, the
// command-enabled flag from the QAction's enabled state.
void ACTION_LinkQAction(int id, QAction *action);
// Unlinks the rows of every QAction below `widget`.
void ACTION_UnlinkWidgetActions(QWidget *widget);
// Object names of QActions that no row matched, each once, in the order met.
QStringList ACTION_GetUnlinkedNames();
// Logs the Qt warning "Unknown GUI action could not be linked: "<name>"" per unlinked name,
// sorted.
void ACTION_WarnUnlinkedActions();
QAction *ACTION_GetQAction(int id);
// The id a QAction is linked under; -1 when it is not linked.
int ACTION_GetIdOfQAction(const QAction *action);
// The row's shortcut text when the row is linked; empty otherwise.
QString ACTION_GetShortcutText(int id);

// ---- Whether an action may run as a command

// True when the row is linked and its command-enabled flag is set. The flag alone decides,
// whatever the QAction's own enabled state.
bool ACTION_IsEnabled(int id);
// Sets the linked QAction's enabled state and its command-enabled flag together (the
// setter every action-state update uses; see gui/ActionState.h). Nothing for an unlinked row.
void ACTION_SetEnabled(int id, bool enabled);

// ---- Call state

void ACTION_SetArgList(int id, const QStringList &arguments);
// Presets the arguments of a later call: the valid values in order, each cleaned
// (ACTION_CleanArg) unless the row keeps quotes; an empty list replaces earlier arguments.
void ACTION_SetArgs(int id, const QVariant &v1 = QVariant(), const QVariant &v2 = QVariant(),
                    const QVariant &v3 = QVariant(), const QVariant &v4 = QVariant(),
                    const QVariant &v5 = QVariant(), const QVariant &v6 = QVariant(),
                    const QVariant &v7 = QVariant(), const QVariant &v8 = QVariant());
void ACTION_SetArgValues(int id, const QVariantList &values);
// The stored arguments; one enclosing pair of double quotes is removed from each unless the
// row keeps quotes. Empty when idle, canceled or unlinked.
QStringList ACTION_GetArgs(int id);
// The single argument of a one-parameter command; records "Wrong parameter count." when
// the call holds another number of arguments.
QString ACTION_GetArgStr(int id);
// ACTION_CheckArgCount's minCount: every parameter of the prototype is required.
constexpr int ACTION_ALL_ARGS = -1;
// Whether the argument count fits the prototype: at least `minCount` (all parameters when
// ACTION_ALL_ARGS) and at most the parameter count. Records "Wrong parameter count." when not.
bool ACTION_CheckArgCount(int id, int minCount);
// Records the call's error text and its result (-1, or 0 for an empty message). With two or
// more arguments and a detail: the message without its final "." then ": " and the detail.
void ACTION_SetError(int id, const QString &message, const QString &detail = QString());
QString ACTION_GetError(int id);
// Back to idle: no arguments, no error text. The result stays.
void ACTION_ResetCall(int id);
// Marks the call canceled (its handler refused and said why); null for an unlinked row.
QAction *ACTION_MarkCanceled(int id);
bool ACTION_IsCanceled(int id);
// Without U+2008 block separators and without one leading and one trailing double quote.
QString ACTION_CleanArg(const QString &text);

// ---- Results

void ACTION_SetResult(int id, I64 value);
I64 ACTION_GetResult(int id);
void ACTION_SetResultBytes(int id, const QByteArray &bytes);
QByteArray ACTION_GetResultBytes(int id);
QByteArray ACTION_GetReadMemoryBytes();

// ---- Execution

// Triggers the action: 0 when triggered; -1 for an id outside the table, an unlinked or a
// disabled action (the "Command disabled" line is printed then).
I64 ACTION_Trigger(int id);
// Runs the action with the valid values as arguments (none given: the stored arguments)
// and returns its result, or -1 when it could not run. A run of an action that is already
// running (a handler or a script that waits and lets it run again) leaves the outer call's
// arguments, error text, result and bytes as they were.
I64 ACTION_Exec(int id, const QVariant &v1 = QVariant(), const QVariant &v2 = QVariant(),
                const QVariant &v3 = QVariant(), const QVariant &v4 = QVariant(),
                const QVariant &v5 = QVariant(), const QVariant &v6 = QVariant(),
                const QVariant &v7 = QVariant(), const QVariant &v8 = QVariant());
I64 ACTION_ExecValues(int id, const QVariantList &values);
// Stores the arguments and triggers: 0 or -1 as ACTION_Trigger (not the action's result).
I64 ACTION_ExecWithArgList(int id, const QStringList &arguments);
// ACTION_Exec for a project-script call: the script-call flag is set while it runs.
I64 ACTION_ExecFromScript(int id, const QVariant &v1 = QVariant(), const QVariant &v2 = QVariant(),
                          const QVariant &v3 = QVariant(), const QVariant &v4 = QVariant(),
                          const QVariant &v5 = QVariant(), const QVariant &v6 = QVariant(),
                          const QVariant &v7 = QVariant(), const QVariant &v8 = QVariant());
I64 ACTION_ExecValuesFromScript(int id, const QVariantList &values);
// For each enabled id in order, ACTION_Exec with no values; disabled ids give no entry.
QList<I64> ACTION_ExecIdList(const QList<int> &ids);
// The row and its stored arguments as command text (ACTION_FormatCallText).
QString ACTION_FormatCall(int id);

// Whether a project-script call is running. Nested script calls are counted, so the outer
// call keeps the flag when an inner one returns.
bool ACTION_IsScriptCall();
// Whether the handler of the action is running now (inside its trigger).
bool ACTION_IsRunning(int id);

// ---- Seams

// Prints "<name>: Command disabled"; the console registers it. Without one the line goes to
// the log as a warning.
typedef void (*ACTION_DISABLED_PRINTER)(const QString &commandName);
void ACTION_SetDisabledPrinter(ACTION_DISABLED_PRINTER printer);

// Registers the registry's services with the foundation (App::SetActionExecutor and the
// argument and trigger hooks) so that lower layers can run actions.
void ACTION_RegisterAppServices();

// Unlinks every row and empties the stores, the unlinked names and the script-call count
// (tests, and the end of the run).
void ACTION_ResetRegistry();
