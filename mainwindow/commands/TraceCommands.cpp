// The trace-point commands. A location is "0x" and a hexadecimal address (64 bits kept), or a
// source location: file and line, function#line or a symbol name; a word of hexadecimal digits
// alone ("beef") is a symbol, never an address. A tracepoint on a line without code yet has no
// address; it is known by its file and line, so two such tracepoints on different lines are two.
// GUI thread only.

#include "mainwindow/commands/TraceCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/MessageIds.h"
#include "foundation/ScriptConstants.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"
#include "views/breakpoints/BreakpointWindow.h"

namespace {

TRACE_RESET_FN g_TraceResetter = nullptr; // GUI thread only

// The states of a tracepoint record (its window state byte).
enum TRACEPOINT_STATES : int
{
    TP_STATE_NOT_SET = BP_STATE_OFF,
    TP_STATE_ENABLED = BP_STATE_ON,
    TP_STATE_DISABLED = BP_STATE_DISABLED,
};

CBreakpointBook &Book()
{
    return CBreakpointWindow::GetInstance()->GetBook();
}

bool StartCall(int id)
{
    ACTION_SetError(id, QString());
    return ACTION_CheckArgCount(id, ACTION_ALL_ARGS);
}

bool IsResolvable(const TP &record)
{
    return record.Address != ~0ull || TP_HasValidSrcLoc(record);
}

// The listed tracepoint at the place of `wanted`: the same address when it has one, else the
// same file and line; a record with state 0 when none is listed there.
TP FindListed(const TP &wanted)
{
    for (const TP &listed : Book().GetTPs()) {
        if (wanted.Address != ~0ull
                ? listed.Address == wanted.Address
                : listed.Address == ~0ull && TP_HasValidSrcLoc(listed) &&
                      listed.WindowFile == wanted.WindowFile && listed.WindowLine == wanted.WindowLine)
            return listed;
    }
    TP none = wanted;
    TP_SetState(none, TP_STATE_NOT_SET);
    return none;
}

// Clear, enable and disable: the listed tracepoint of the location must be in one of the
// states `from` (a mask of 1 << state); it then gets `to` (TP_STATE_NOT_SET clears it).
void ChangeState(int id, unsigned fromMask, int to)
{
    if (!StartCall(id))
        return;
    const QString location = ACTION_GetArgs(id).value(0);
    const TP wanted = TP_FromLocation(TP_OP_START_TRACE, location);
    if (!IsResolvable(wanted)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, location);
        return;
    }
    TP record = FindListed(wanted);
    const int state = TP_GetState(record);
    if (!(fromMask & (1u << state))) {
        // Enabling an enabled tracepoint finds it set already; every other refusal finds none
        // in the state the command needs.
        CommandError_Set(id, state == TP_STATE_ENABLED && to == TP_STATE_ENABLED ? MSG_TP_ALREADY_SET
                                                                                 : MSG_TP_NOT_SET);
        return;
    }
    if (to == TP_STATE_NOT_SET) {
        Book().ClearTPs({record});
        return;
    }
    TP_SetState(record, to);
    Book().SetTP(record);
}

} // namespace

void CMainWindow::OnActionTraceSetPointTriggered()
{
    const int id = ACTION_ID_TRACE_SET_POINT;
    if (!StartCall(id))
        return;
    const QStringList args = ACTION_GetArgs(id);
    I64 operation = -1;
    // Only the two operations the device knows: anything else would set a tracepoint that
    // neither starts nor stops the trace.
    if (Const_GetValue(args.value(0).trimmed(), &operation) != 0 ||
        (operation != TP_OP_START_TRACE && operation != TP_OP_STOP_TRACE)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, args.value(0));
        return;
    }
    TP record = TP_FromLocation(U8(operation), args.value(1));
    if (!IsResolvable(record)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, args.value(1));
        return;
    }
    if (TP_GetState(FindListed(record)) != TP_STATE_NOT_SET) {
        CommandError_Set(id, MSG_TP_ALREADY_SET);
        return;
    }
    TP_SetState(record, TP_STATE_ENABLED);
    Book().SetTP(record);
}

void CMainWindow::OnActionTraceClearPointTriggered()
{
    ChangeState(ACTION_ID_TRACE_CLEAR_POINT, (1u << TP_STATE_ENABLED) | (1u << TP_STATE_DISABLED),
                TP_STATE_NOT_SET);
}

void CMainWindow::OnActionTraceEnablePointTriggered()
{
    ChangeState(ACTION_ID_TRACE_ENABLE_POINT, 1u << TP_STATE_DISABLED, TP_STATE_ENABLED);
}

void CMainWindow::OnActionTraceDisablePointTriggered()
{
    ChangeState(ACTION_ID_TRACE_DISABLE_POINT, 1u << TP_STATE_ENABLED, TP_STATE_DISABLED);
}

void CMainWindow::OnActionTraceClearAllPointsTriggered()
{
    if (StartCall(ACTION_ID_TRACE_CLEAR_ALL_POINTS))
        Book().ClearAllTPs();
}

void TraceCommands_SetTraceResetter(TRACE_RESET_FN resetter)
{
    g_TraceResetter = resetter;
}

void CMainWindow::OnActionTraceResetTriggered()
{
    if (!StartCall(ACTION_ID_TRACE_RESET))
        return;
    if (!g_TraceResetter) {
        ACTION_SetError(ACTION_ID_TRACE_RESET, QStringLiteral("Trace.Reset: there is no instruction trace"));
        return;
    }
    g_TraceResetter();
    // The code windows no longer show a past instruction of the emptied trace.
    emit BacktraceSelected(-1);
}
