// The Break group of the command language. Each handler clears the call's error state, checks
// and converts its arguments and hands the work to the breakpoint window's bookkeeping. Source
// locations are read in their unambiguous forms first (a path or the file-number form), so two
// files of one name keep their own breakpoints; an address text names a symbol before it is read
// as hexadecimal ("add" is the function add). GUI thread only.

#include "mainwindow/commands/BreakCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "device/plugins/InstCache.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointWindow.h"

namespace {

// Carries out the script and console commands that set, clear, enable, disable and edit
// breakpoints. Each slot at the end names its action id; shared helpers fetch that action's
// arguments, turn text into addresses, source locations and types, look up the current record and
// pass the change to the breakpoint window's book. Nothing is returned: a failure is recorded as
// the action's error and the handler leaves before changing the book. Records come out of the book
// as copies, so an edit counts only once it is stored back. The error state has to be cleared
// before the arguments are read, because the readers record their own errors.
CBreakpointBook &Book()
{
    return CBreakpointWindow::GetInstance()->GetBook();
}

// Read from the system variable at each call, so a changed default applies to the next breakpoint
// set and leaves existing ones alone.
int DefaultType()
{
    return int(SysVar_GetValue(SysVar_GetRow(VAR_BREAKPOINT_TYPE)));
}

// Clears the call's error state and checks the argument count; false (reported) when wrong.
bool StartCall(int id)
{
    // An empty text clears the error a previous call of the same action left behind; it must come
    // before the count check, which reports into the same place.
    ACTION_SetError(id, QString());
    return ACTION_CheckArgCount(id, ACTION_ALL_ARGS);
}

// A type argument (a name such as BP_TYPE_HARD, or a number) of 0 to 6; false (reported) else.
bool ReadType(int id, const QString &text, int *type)
{
    // Starts at -1, and the range is tested as well as the lookup result, so a number that reads
    // well but names no type is refused too: 6 passes, 7 does not. `*type` is written only on
    // success, which lets callers preload a default.
    I64 value = -1;
    if (Const_GetValue(text, &value) != 0 || value < BP_TYPE_ANY || value > BP_TYPE_MIXED) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, text);
        return false;
    }
    *type = int(value);
    return true;
}

// The address an address argument names; all ones (reported) when none.
U64 ReadAddress(int id, const QString &text)
{
    // All ones is the "no address" mark, so callers must compare with ~0ull before using the
    // result; address 0 is an ordinary answer.
    const U64 address = BreakpointLoc_EvalAddr(text);
    if (address == ~0ull)
        CommandError_Set(id, MSG_INVALID_PARAMETER, text);
    return address;
}

// The source location of a location argument; a parser complaint is recorded, and the command
// goes on with what the parser gave.
CSrcLoc ReadSrcLoc(int id, const QString &text)
{
    QString error;
    const CSrcLoc loc = BreakpointLoc_Parse(text, &error);
    // The complaint does not end the call here, so callers have to judge the location themselves,
    // by IsValid or by the state of the record found for it.
    if (!error.isEmpty())
        ACTION_SetError(id, error);
    return loc;
}

// Lets the breakpoint bars know the instruction at a new breakpoint.
void CacheInstAt(U64 address)
{
    // Analysis runs only when no text is cached for the address. The whole function is tried
    // first; a nonzero result falls back to the single instruction.
    if (InstCache_GetInstText(address).isEmpty() && InstCache_AnalyzeFunctionAt(address) != 0)
        InstCache_AnalyzeInst(address);
}

// Shared by the plain and the Ex form; only the latter reads a second argument as the type, while
// the plain form takes the default.
void SetOnSrc(int id, const QStringList &args, bool withType)
{
    if (!StartCall(id))
        return;
    const CSrcLoc loc = ReadSrcLoc(id, args.value(0));
    int type = DefaultType();
    if (withType && !ReadType(id, args.value(1), &type))
        return;
    // No error is set at this point: what the parser complained about was already recorded by
    // ReadSrcLoc.
    if (!loc.IsValid())
        return;
    // The book is asked for the same state and type that would be set, so the refusal concerns an
    // equal breakpoint, not just one at this location.
    if (Book().IsBPAtSrcLoc(loc, BP_STATE_ON, type)) {
        CommandError_Set(id, MSG_BP_ALREADY_SET);
        return;
    }
    Book().SetBPAtSrcLoc(loc, BP_STATE_ON, type);
}

// Set and Enable of a data breakpoint set a new one from the arguments; Clear and Disable act on
// every stored data breakpoint that matches them.
void SetOnData(int id)
{
    // Stays unknown for an id outside the switch; neither branch at the end then matches, and the
    // book is left unchanged.
    int state = BP_STATE_UNKNOWN;
    switch (id) {
    case ACTION_ID_BREAK_SET_ON_DATA:
    case ACTION_ID_BREAK_SET_ON_SYMBOL:
    case ACTION_ID_BREAK_ENABLE_ON_DATA:
    case ACTION_ID_BREAK_ENABLE_ON_SYMBOL:
        state = BP_STATE_ON;
        break;
    case ACTION_ID_BREAK_CLEAR_ON_DATA:
    case ACTION_ID_BREAK_CLEAR_ON_SYMBOL:
        state = BP_STATE_OFF;
        break;
    case ACTION_ID_BREAK_DISABLE_ON_DATA:
    case ACTION_ID_BREAK_DISABLE_ON_SYMBOL:
        state = BP_STATE_DISABLED;
        break;
    default:
        break;
    }
    // StartCall is not used here: this function only insists on at least one argument and leaves
    // the rest of the checking to FromCommandArgs.
    ACTION_SetError(id, QString());
    const QStringList args = ACTION_GetArgs(id);
    if (args.isEmpty()) {
        CommandError_Set(id, MSG_WRONG_PARAM_COUNT);
        return;
    }
    CWatchpoint parsed;
    parsed.Address = ~0ull;
    parsed.State = BP_STATE_UNKNOWN;
    // A negative result tells which argument was bad, counted from 1: -3 gives args.value(2), the
    // third. An index past the end gives an empty detail, so the message then stands alone.
    const int result = CWatchpoint::FromCommandArgs(args, parsed);
    if (result < 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, args.value(-result - 1));
        return;
    }
    QList<WP> list;
    // Only this branch uses `parsed`. For Clear and Disable the parse above serves as an argument
    // check, and the book does its own matching from the same arguments.
    if (state == BP_STATE_ON) {
        parsed.State = BP_STATE_ON;
        parsed.InUse = 1;
        list.append(parsed.ToDeviceEntry());
    } else {
        // `wp` is a copy: the new state goes into the list handed over below, not into the entry
        // being looped over.
        for (WP wp : Book().FindWPsByArgs(args)) {
            wp.State = state;
            list.append(wp);
        }
    }
    // Reached only by Clear and Disable, since the branch for setting has just added one entry.
    if (list.isEmpty()) {
        CommandError_Set(id, MSG_NO_MATCHING_BREAKPOINT);
        return;
    }
    // Disabling goes through SetWPs as well, the entry's State telling it apart from a set; only
    // the off state takes the clearing path.
    if (state == BP_STATE_ON || state == BP_STATE_DISABLED)
        Book().SetWPs(list);
    else if (state == BP_STATE_OFF)
        Book().ClearWPs(list);
}

// Address counterpart of SetOnSrc, again with the type argument read only for the Ex form. An
// unreadable address or type ends the call before anything is cached or set.
void SetAtAddr(int id, bool withType)
{
    if (!StartCall(id))
        return;
    const QStringList args = ACTION_GetArgs(id);
    const U64 address = ReadAddress(id, args.value(0));
    if (address == ~0ull)
        return;
    int type = DefaultType();
    if (withType && !ReadType(id, args.value(1), &type))
        return;
    // Done before the duplicate check, so the instruction is looked up even when the breakpoint
    // turns out to be set already.
    CacheInstAt(address);
    if (Book().IsBPAtAddr(address, BP_STATE_ON, type)) {
        CommandError_Set(id, MSG_BP_ALREADY_SET);
        return;
    }
    Book().SetBPAtAddr(address, BP_STATE_ON, type);
}

// The record a location text names: a source location, or an address (a symbol first).
CBreakpoint RecordOfText(const QString &text)
{
    // The location reading has priority; the address is evaluated only if that finds no valid
    // record. When both fail, a default record is returned, so callers test IsValid before using
    // it.
    CBreakpoint record = Book().GetBPByLocationText(text);
    if (record.IsValid())
        return record;
    const U64 address = BreakpointLoc_EvalAddr(text);
    return address == ~0ull ? CBreakpoint() : Book().GetBPByAddr(address);
}

// Enable and Disable of an address breakpoint: the record must be in `from`.
void ChangeAddrState(int id, int from, int to, int refusal)
{
    if (!StartCall(id))
        return;
    const U64 address = ReadAddress(id, ACTION_GetArgs(id).value(0));
    if (address == ~0ull)
        return;
    const CBreakpoint record = Book().GetBPByAddr(address);
    // Disable passes from = on, to = disabled: a breakpoint that is already disabled fails this
    // test just like a missing one and gets the caller's refusal message.
    if (record.State != from) {
        CommandError_Set(id, refusal);
        return;
    }
    // The record's own type is passed back, so switching a breakpoint off and on again does not
    // turn it into one of the default type.
    Book().SetBPAtAddr(address, to, int(record.PermittedImpl));
}

// Enable and Disable of a source breakpoint: the record must be in `from`, or mixed (partly on,
// partly disabled), which either command makes whole.
void ChangeSrcState(int id, int from, int to, int refusal)
{
    if (!StartCall(id))
        return;
    const CSrcLoc loc = ReadSrcLoc(id, ACTION_GetArgs(id).value(0));
    const CBreakpoint record = Book().GetBPBySrcLoc(loc);
    if (record.State != from && record.State != BP_STATE_MIXED) {
        CommandError_Set(id, refusal);
        return;
    }
    // A mixed type offers no single type to pass on, so the default is used instead; any other
    // type is kept as it is.
    Book().SetBPAtSrcLoc(loc, to,
                         record.PermittedImpl == BP_TYPE_MIXED ? DefaultType() : int(record.PermittedImpl));
}

} // namespace

void CMainWindow::OnActionBreakSetOnSrcTriggered()
{
    SetOnSrc(ACTION_ID_BREAK_SET_ON_SRC, ACTION_GetArgs(ACTION_ID_BREAK_SET_ON_SRC), false);
}

void CMainWindow::OnActionBreakSetOnSrcExTriggered()
{
    SetOnSrc(ACTION_ID_BREAK_SET_ON_SRC_EX, ACTION_GetArgs(ACTION_ID_BREAK_SET_ON_SRC_EX), true);
}

void CMainWindow::OnActionBreakClearOnSrcTriggered()
{
    const int id = ACTION_ID_BREAK_CLEAR_ON_SRC;
    if (!StartCall(id))
        return;
    const CSrcLoc loc = ReadSrcLoc(id, ACTION_GetArgs(id).value(0));
    // A location that could not be read is reported the same way as one without a breakpoint.
    if (Book().GetBPBySrcLoc(loc).State == BP_STATE_OFF || !loc.IsValid()) {
        CommandError_Set(id, MSG_BP_NOT_SET);
        return;
    }
    Book().ClearBPAtSrcLoc(loc);
}

void CMainWindow::OnActionBreakEnableOnSrcTriggered()
{
    ChangeSrcState(ACTION_ID_BREAK_ENABLE_ON_SRC, BP_STATE_DISABLED, BP_STATE_ON, MSG_BP_NOT_DISABLED);
}

// The refusal says "not set" although the breakpoint may exist: a disabled one is refused here
// too, whereas a mixed one is accepted.
void CMainWindow::OnActionBreakDisableOnSrcTriggered()
{
    ChangeSrcState(ACTION_ID_BREAK_DISABLE_ON_SRC, BP_STATE_ON, BP_STATE_DISABLED, MSG_BP_NOT_SET);
}

// This and the next seven slots differ only in their id, from which SetOnData derives both the
// target state and the argument list to read.
void CMainWindow::OnActionBreakSetOnDataTriggered()
{
    SetOnData(ACTION_ID_BREAK_SET_ON_DATA);
}

void CMainWindow::OnActionBreakClearOnDataTriggered()
{
    SetOnData(ACTION_ID_BREAK_CLEAR_ON_DATA);
}

void CMainWindow::OnActionBreakEnableOnDataTriggered()
{
    SetOnData(ACTION_ID_BREAK_ENABLE_ON_DATA);
}

void CMainWindow::OnActionBreakDisableOnDataTriggered()
{
    SetOnData(ACTION_ID_BREAK_DISABLE_ON_DATA);
}

void CMainWindow::OnActionBreakSetOnSymbolTriggered()
{
    SetOnData(ACTION_ID_BREAK_SET_ON_SYMBOL);
}

void CMainWindow::OnActionBreakClearOnSymbolTriggered()
{
    SetOnData(ACTION_ID_BREAK_CLEAR_ON_SYMBOL);
}

void CMainWindow::OnActionBreakEnableOnSymbolTriggered()
{
    SetOnData(ACTION_ID_BREAK_ENABLE_ON_SYMBOL);
}

void CMainWindow::OnActionBreakDisableOnSymbolTriggered()
{
    SetOnData(ACTION_ID_BREAK_DISABLE_ON_SYMBOL);
}

void CMainWindow::OnActionBreakSetTriggered()
{
    SetAtAddr(ACTION_ID_BREAK_SET, false);
}

void CMainWindow::OnActionBreakSetExTriggered()
{
    SetAtAddr(ACTION_ID_BREAK_SET_EX, true);
}

void CMainWindow::OnActionBreakClearTriggered()
{
    const int id = ACTION_ID_BREAK_CLEAR;
    ACTION_SetError(id, QString());
    // Without an argument the text is empty and goes through the same address check as any other
    // text.
    const QString text = ACTION_GetArgs(id).value(0);
    const U64 address = ReadAddress(id, text);
    if (address == ~0ull)
        return;
    const CBreakpoint record = Book().GetBPByAddr(address);
    // Tested before the state, so a derived breakpoint gets its own message whether it is on or
    // disabled.
    if (record.IsDerived) {
        CommandError_Set(id, MSG_DERIVED_BP_NOT_CLEARABLE);
        return;
    }
    if (record.State == BP_STATE_OFF) {
        CommandError_Set(id, MSG_BP_NOT_SET);
        return;
    }
    Book().ClearBPAtAddr(address);
}

void CMainWindow::OnActionBreakEnableTriggered()
{
    ChangeAddrState(ACTION_ID_BREAK_ENABLE, BP_STATE_DISABLED, BP_STATE_ON, MSG_BP_NOT_DISABLED);
}

void CMainWindow::OnActionBreakDisableTriggered()
{
    ChangeAddrState(ACTION_ID_BREAK_DISABLE, BP_STATE_ON, BP_STATE_DISABLED, MSG_BP_NOT_SET);
}

void CMainWindow::OnActionBreakClearAllTriggered()
{
    if (StartCall(ACTION_ID_BREAK_CLEAR_ALL))
        Book().ClearAllBPs();
}

void CMainWindow::OnActionBreakClearAllOnDataTriggered()
{
    if (StartCall(ACTION_ID_BREAK_CLEAR_ALL_ON_DATA))
        Book().ClearAllWPs();
}

void CMainWindow::OnActionBreakEditTriggered()
{
    const int id = ACTION_ID_BREAK_EDIT;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 1))
        return;
    const QStringList args = ACTION_GetArgs(id);
    // A working copy; fields not assigned below, such as the type and the script callback, go back
    // to the book unchanged.
    CBreakpoint record = RecordOfText(args.value(0));
    if (!record.IsValid()) {
        CommandError_Set(id, MSG_BP_NOT_SET, args.value(0));
        return;
    }
    // The properties are replaced, not merged: arguments left out read as empty strings, so giving
    // only a location and a condition also empties the task name and both messages.
    record.Condition = args.value(1);
    bool isBool = false;
    const bool onChange = Util::ParseBool(args.value(2), &isBool);
    U32 number = 0;
    // Accepts a boolean word or a number, where any nonzero number means on; text that is neither
    // means off.
    record.TriggerOnChange = isBool ? onChange : (CSrcLoc::ReadNumber(args.value(2), &number) && number != 0);
    // `number` may still hold the value read from the previous argument, so a failed read must
    // yield an explicit 0 instead of the variable.
    record.SkipCount = CSrcLoc::ReadNumber(args.value(3), &number) ? number : 0;
    record.ReloadSkip = false;
    record.TaskName = args.value(4);
    record.ConsoleMsg = args.value(5);
    record.PopupMsg = args.value(6);
    // The prototype has no script-function argument: the breakpoint keeps its callback
    // (Break.SetCommand changes it).
    Book().StoreBP(record);
}

void CMainWindow::OnActionBreakEditOnDataTriggered()
{
    // Editing is a clear followed by a set. SetOnData fetches arguments by action id, so both
    // lists must be filled in first; errors are recorded under those two ids. The first two
    // arguments select the old breakpoint and the full list describes the new one.
    const QStringList args = ACTION_GetArgs(ACTION_ID_BREAK_EDIT_ON_DATA);
    ACTION_SetArgList(ACTION_ID_BREAK_CLEAR_ON_DATA, args.mid(0, 2));
    ACTION_SetArgList(ACTION_ID_BREAK_SET_ON_DATA, args);
    // The clear must come first, or it could match the new breakpoint as well. If it finds
    // nothing, the set still runs and simply creates one.
    SetOnData(ACTION_ID_BREAK_CLEAR_ON_DATA);
    SetOnData(ACTION_ID_BREAK_SET_ON_DATA);
}

void CMainWindow::OnActionBreakEditOnSymbolTriggered()
{
    const QStringList args = ACTION_GetArgs(ACTION_ID_BREAK_EDIT_ON_SYMBOL);
    // One argument, the symbol, is enough to find the old breakpoint here, where the address form
    // uses two.
    ACTION_SetArgList(ACTION_ID_BREAK_CLEAR_ON_SYMBOL, args.mid(0, 1));
    ACTION_SetArgList(ACTION_ID_BREAK_SET_ON_SYMBOL, args);
    SetOnData(ACTION_ID_BREAK_CLEAR_ON_SYMBOL);
    SetOnData(ACTION_ID_BREAK_SET_ON_SYMBOL);
}

void CMainWindow::OnActionBreakSetVectorCatchTriggered()
{
    const int id = ACTION_ID_BREAK_SET_VECTOR_CATCH;
    ACTION_SetError(id, QString());
    U32 mask = 0;
    // The mask comes as one number and goes to the vector catch model, not to the breakpoint book;
    // unreadable text leaves the current catches as they are.
    if (!CSrcLoc::ReadNumber(ACTION_GetArgs(id).value(0), &mask)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER);
        return;
    }
    CBreakpointWindow::GetInstance()->GetVectorCatchModel()->SetVectorCatch(mask);
}

void CMainWindow::OnActionBreakSetTypeTriggered()
{
    const int id = ACTION_ID_BREAK_SET_TYPE;
    if (!StartCall(id))
        return;
    const QStringList args = ACTION_GetArgs(id);
    // Looked up before the type is read, so a missing breakpoint is reported ahead of a bad type.
    const CBreakpoint record = RecordOfText(args.value(0));
    if (!record.IsValid()) {
        CommandError_Set(id, MSG_BP_NOT_SET, args.value(0));
        return;
    }
    int type = 0;
    if (!ReadType(id, args.value(1), &type))
        return;
    // Setting it again with its present state changes only the type, so a disabled breakpoint
    // stays disabled. The source location is preferred over the address when the record has one.
    if (record.HasValidSrcLoc())
        Book().SetBPAtSrcLoc(record.SrcLoc, record.State, type);
    else
        Book().SetBPAtAddr(record.Address, record.State, type);
}

void CMainWindow::OnActionBreakSetCommandTriggered()
{
    const int id = ACTION_ID_BREAK_SET_COMMAND;
    if (!StartCall(id))
        return;
    const QStringList args = ACTION_GetArgs(id);
    CBreakpoint record = RecordOfText(args.value(0));
    if (!record.IsValid()) {
        CommandError_Set(id, MSG_BP_NOT_SET, args.value(0));
        return;
    }
    // Only the callback changes; an absent second argument stores an empty one.
    record.ScriptCallback = args.value(1);
    Book().StoreBP(record);
}

void CMainWindow::OnActionBreakSetCommandOnAddrTriggered()
{
    const int id = ACTION_ID_BREAK_SET_CMD_ON_ADDR;
    if (!StartCall(id))
        return;
    const QStringList args = ACTION_GetArgs(id);
    U64 address = 0;
    // Unlike RecordOfText, this takes the text as a hexadecimal number only, with no symbol or
    // source location tried. Unreadable text becomes address 0, and the lookup below decides
    // whether a breakpoint exists there.
    if (!CSrcLoc::ReadHexNumber(args.value(0), &address))
        address = 0;
    CBreakpoint record = Book().GetBPByAddr(address);
    if (!record.IsValid()) {
        CommandError_Set(id, MSG_BP_NOT_SET, args.value(0));
        return;
    }
    record.ScriptCallback = args.value(1);
    Book().StoreBP(record);
}
