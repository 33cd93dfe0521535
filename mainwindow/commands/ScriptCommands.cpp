// Script.Exec, Script.DefineConst and OS.AddContextSwitchSymbol.
//
// Script.Exec logs its call and its outcome; the log's error line is where the user reads a
// failure. A failed call also answers -1, so that a calling script does not take it for
// success. A parameter that is neither a number nor a script constant, or a parameter count
// other than the function declares, refuses the call rather than running it on made-up
// values. The function runs as a script call: restricted mode judges every command it gives
// exactly as it judges the project's own handlers.

#include "mainwindow/commands/ScriptCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/ContextSwitchSymbols.h"
#include "commands/script/ScriptHost.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/ScriptConstants.h"
#include "foundation/TextUtil.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"

#include <QRegularExpression>
#include <QVariantList>

namespace {

// The command text of the running call, its ";" turned into ":" so that the log line does not
// read as two commands.
QString CallText(int id)
{
    QString text = ACTION_FormatCall(id);
    text.replace(QLatin1Char(';'), QLatin1Char(':'));
    return text;
}

QString SyntaxHint()
{
    return Util::Quote(QLatin1String(SCRIPT_EXEC_SYNTAX));
}

// Logs a failed call; its result becomes -1.
void FailScriptExec(int id, const QString &line)
{
    LOG_Error(line);
    ACTION_SetResult(id, -1);
}

} // namespace

QString ScriptCommands_CheckConstantName(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(name).hasMatch() || name.size() > SCRIPT_CONST_USER_NAME_MAX)
        return CommandError_Text(MSG_INVALID_PARAMETER, Util::Quote(name));
    const int index = Const_FindIndex(name);
    if (index >= 0 && index < SCRIPT_CONST_TABLE_SIZE)
        return CommandError_Text(MSG_INVALID_PARAMETER, Util::Quote(name));
    return QString();
}

void CMainWindow::OnActionScriptExecTriggered()
{
    const int id = ACTION_ID_SCRIPT_EXEC;
    const QStringList arguments = ACTION_GetArgs(id);
    LOG_Info(ACTION_FormatCall(id));
    if (arguments.isEmpty() || arguments.first().trimmed().isEmpty()) {
        FailScriptExec(id, QStringLiteral("Script.Exec: no function name given"));
        return;
    }
    const QString name = arguments.first().trimmed();
    QVariantList parameters;
    for (int i = 1; i < arguments.size(); ++i) {
        I64 value = 0;
        if (Const_GetValue(arguments.at(i).trimmed(), &value) != 0) {
            FailScriptExec(id, CallText(id) + QLatin1Char(' ') +
                                   CommandError_Text(MSG_NOT_A_NUMBER, Util::Quote(arguments.at(i))));
            return;
        }
        parameters.append(QVariant::fromValue<qlonglong>(value));
    }
    if (IsClosing()) {
        LOG_Warning(QStringLiteral("Not executing script function: ") + name +
                    QStringLiteral(". Project is about to close"));
        FailScriptExec(id, CallText(id) + QLatin1Char(' ') + ProjScript_GetLastError() +
                               QStringLiteral(". Check for valid command syntax: ") + SyntaxHint());
        return;
    }
    // The interpreter would read a missing parameter as 0 and drop a surplus one: a call whose
    // count differs from the function's declaration is refused instead of run on made-up values.
    const int declared = ProjScript_GetFuncParamCount(name);
    if (declared >= 0 && declared != parameters.size()) {
        FailScriptExec(
            id,
            CallText(id) + QLatin1Char(' ') +
                CommandError_Text(
                    MSG_WRONG_PARAM_COUNT,
                    QStringLiteral("%1 takes %2, %3 given").arg(name).arg(declared).arg(parameters.size())) +
                QStringLiteral(". Check for valid command syntax: ") + SyntaxHint());
        return;
    }
    LOG_Debug(QStringLiteral("Executing script function: ") + name);
    I64 result = 0;
    const int status = ProjScript_CallFunc(name, int(Util::HashString(name)), parameters, &result);
    if (status >= 0) {
        ACTION_SetResult(id, result);
        LOG_Info(QStringLiteral("Script function ") + Util::Quote(name) + QStringLiteral(" executed"));
        return;
    }
    if (status == PROJSCRIPT_NO_FUNCTION) {
        FailScriptExec(id, CallText(id) +
                               QStringLiteral(" first parameter not a function name or function unknown. "
                                              "Compare with valid command syntax: ") +
                               SyntaxHint());
        return;
    }
    FailScriptExec(id, CallText(id) + QLatin1Char(' ') + ProjScript_GetLastError() +
                           QStringLiteral(". Check for valid command syntax: ") + SyntaxHint());
}

void CMainWindow::OnActionScriptDefineConstTriggered()
{
    const int id = ACTION_ID_SCRIPT_DEFINE_CONST;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    const QString name = arguments.value(0).trimmed();
    const QString expression = arguments.value(1).trimmed();
    const QString nameError = ScriptCommands_CheckConstantName(name);
    if (!nameError.isEmpty()) {
        ACTION_SetError(id, nameError);
        return;
    }
    bool read = false;
    const I64 value = expression.isEmpty() ? 0 : Expr_Evaluate(expression).GetValueI64(&read);
    if (!read) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, expression);
        return;
    }
    // A name defined before keeps its first value for every lookup and for the compiled
    // script: defining it again with that value is harmless (a project that is opened again
    // does so), with another value it would be a silent no-op, so it is refused.
    const int earlier = Const_FindIndex(name);
    if (earlier >= 0) {
        if (Const_GetAt(earlier)->Value != value)
            CommandError_Set(id, MSG_INVALID_PARAMETER, Util::Quote(name));
        return;
    }
    const QByteArray text = name.toLatin1();
    if (Const_Define(text.constData(), value) < 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, Util::Quote(name));
        return;
    }
    ProjScript_AddConstant(text.constData(), value);
}

void CMainWindow::OnActionOSAddContextSwitchSymbolTriggered()
{
    const int id = ACTION_ID_OS_ADD_CONTEXT_SWITCH_SYMBOL;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    ContextSwitch_AddSymbol(ACTION_GetArgs(id).value(0));
}
