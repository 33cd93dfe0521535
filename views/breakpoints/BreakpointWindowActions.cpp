// The breakpoint window's current items, the states and texts of its actions, the commands the
// actions run, and the selection, click, menu and drop handling around them. Every change goes
// through a command of the command language, so that a click here, a console line and a script
// call end in the same handler. GUI thread only.

#include "views/breakpoints/BreakpointWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/common/TargetState.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextUtil.h"
#include "gui/ActionState.h"
#include "gui/DialogHelpers.h"
#include "gui/InputDialog.h"
#include "gui/MessageBoxes.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/TreeView.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/BreakpointCommands.h"
#include "views/breakpoints/BreakpointDialog.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/TracepointDialog.h"
#include "views/breakpoints/WatchpointDialog.h"

#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>

namespace {

// One row gives the two texts of a user action, looked up by its id, so the order of the rows does
// not matter. The vector-catch actions, 383 to 386, have no row and keep the text they were made
// with.
struct ACTION_TEXT_ROW
{
    int Id;
    const char *Short; // while the selection was made in the window itself
    const char *Long;  // when it was made in another window
};

const ACTION_TEXT_ROW kActionTexts[] = {
    {359, "&Set", "Set &Breakpoint"},
    {360, "&Clear", "&Clear Breakpoint"},
    {361, "&Enable", "&Enable Breakpoint"},
    {362, "&Disable", "&Disable Breakpoint"},
    {363, "&Edit...", "&Edit Breakpoint..."},
    {364, "Set &Breakpoint...", "Set &Breakpoint..."},
    {365, "&Clear All", "&Clear All Breakpoints"},
    {366, "&Set", "&Set Data Breakpoint"},
    {367, "&Clear", "&Clear Data Breakpoint"},
    {368, "&Enable", "&Enable Data Breakpoint"},
    {369, "&Disable", "&Disable Data Breakpoint"},
    {370, "&Edit...", "&Edit Data Breakpoint..."},
    {371, "Set &Data Breakpoint...", "Set &Data Breakpoint..."},
    {372, "&Clear All", "&Clear All Data Breakpoints"},
    {373, "&Set", "Set Tracepoint (Start)"},
    {377, "&Set", "Set Tracepoint (Stop)"},
    {374, "&Clear", "&Clear Tracepoint"},
    {378, "&Clear", "&Clear Tracepoint"},
    {375, "&Enable", "&Enable Tracepoint"},
    {379, "&Enable", "&Enable Tracepoint"},
    {376, "&Disable", "&Disable Tracepoint"},
    {380, "&Disable", "&Disable Tracepoint"},
    {381, "Set &Tracepoint...", "Set &Tracepoint..."},
    {382, "&Clear All", "&Clear All Tracepoint"},
};

// The states of a tracepoint record's state byte.
enum TRACEPOINT_STATES : int
{
    // The values are those of the code breakpoints' states, so a tracepoint's state byte can be
    // compared in the same way as m_CurBP.State.
    TP_STATE_NOT_SET = BP_STATE_OFF,
    TP_STATE_DISABLED = BP_STATE_DISABLED,
};

const QString kSymbolMimeType = QStringLiteral(".symbol");

// The window's own dialogs; tests put recording stand-ins in their place.
CBreakpointWindow::DIALOGS DefaultDialogs()
{
    // The edit dialogs get the record twice, as the values to show and as the place for the
    // result, so a caller that must be able to cancel hands in a copy.
    CBreakpointWindow::DIALOGS dialogs;
    dialogs.EditBreakpoint = [](QWidget *parent, CBreakpoint &record) {
        return CBreakpointDialog::Exec(parent, record, &record);
    };
    dialogs.DataBreakpoint = [](QWidget *parent, CWatchpoint &record, bool editing, bool *manualLocation) {
        return CWatchpointDialog::Exec(
            parent, record, editing ? CWatchpointDialog::WP_DIALOG_EDIT : CWatchpointDialog::WP_DIALOG_SET,
            &record, manualLocation);
    };
    dialogs.Tracepoint = [](QWidget *parent, TP &record, QString *locationText) {
        // The dialog gives back the typed text, which is turned into a command location after the
        // user has accepted. On cancel *locationText stays as the caller filled it, and a null
        // pointer is allowed.
        QString typed;
        if (!CTracepointDialog::Exec(parent, record, &record, &typed))
            return false;
        if (locationText)
            *locationText = CTracepointDialog::CommandLocation(record, typed);
        return true;
    };
    return dialogs;
}

CBreakpointWindow::DIALOGS g_Dialogs = DefaultDialogs();
// Empty until SetSymbolExpressionQuery is called; OnSymbolSelected tests for that before it calls
// the query.
std::function<QString(U64)> g_SymbolExpressionQuery;
CSrcLoc g_LastSelectedSrcLoc; // process-wide: the last source location selected anywhere

// A data breakpoint that is no data breakpoint: what the window holds when none is current.
CWatchpoint NoneWP()
{
    return CWatchpoint();
}

// A fresh data breakpoint at an address, not set yet.
CWatchpoint NewWPAt(U64 address)
{
    // The defaults are the ones SetCurrentItemsForSymbol uses: write access, any width, match
    // value 0 with a value mask of all ones. A selection by address and one by symbol thus offer
    // the same kind of data breakpoint. BP_STATE_OFF is what makes UpdateWPActions offer Set for
    // it.
    CWatchpoint record;
    record.Address = address; // every bit: a target of 64-bit addresses keeps its own
    record.AddrMask = 0;
    record.MatchValue = 0;
    record.ValueMask = ~0ull;
    record.ErrorCode = 0;
    record.InUse = 1;
    record.State = BP_STATE_OFF;
    record.AccessType = AT_WRITE_ONLY;
    record.AccessSize = AW_ANY;
    return record;
}

// "Set" means here that the record names a place, not that the target holds it: a record in
// BP_STATE_OFF, as NewWPAt makes it, is meant to pass, and the state is then looked at separately.
bool IsWPSet(const CWatchpoint &record)
{
    return record.IsDataBreakpoint();
}

} // namespace

// Replaces the three dialogs together; a member left empty takes its action away. No window is
// told, so the dialog actions change their state at the next UpdateActions.
void CBreakpointWindow::SetDialogs(const DIALOGS &dialogs)
{
    g_Dialogs = dialogs;
}

CBreakpointWindow::DIALOGS CBreakpointWindow::GetDialogs()
{
    return g_Dialogs;
}

void CBreakpointWindow::SetSymbolExpressionQuery(std::function<QString(U64)> query)
{
    g_SymbolExpressionQuery = std::move(query);
}

CSrcLoc CBreakpointWindow::GetLastSelectedSrcLoc()
{
    return g_LastSelectedSrcLoc;
}

// The source form comes first, and the address is used when the location is invalid or has no
// text. An address of all ones stands for "none" and gives an empty string, which RunCommand drops
// when it is the last argument.
QString CBreakpointWindow::LongLocationText(const CSrcLoc &loc, U64 address)
{
    if (loc.IsValid()) {
        const QString text = BreakpointFiles_LocationText(loc);
        if (!text.isEmpty())
            return text;
    }
    if (address == ~0ull)
        return QString();
    return Breakpoint_AddressText(address, true, false);
}

void CBreakpointWindow::RunCommand(const QString &command, QStringList arguments)
{
    // Just the empty arguments at the end go, since the commands read theirs by position: {"a",
    // "", "b", ""} becomes {"a", "", "b"}. A command that needs its empty last arguments has to be
    // run through BreakpointCommand_Run directly, as Break.Edit is.
    while (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    BreakpointCommand_Run(command, arguments);
}

// ---- Current items

void CBreakpointWindow::SetCurrentItemsForSrcLoc(const CSrcLoc &loc)
{
    // A source line names no data, so no data breakpoint is current after this, and the
    // data-breakpoint actions that need one are hidden.
    m_CurWP = NoneWP();
    const U64 address = ELF_GetSrcLocAddr(loc);
    // The wanted record carries the address as well as file and line, because FindListedTP
    // compares addresses when there is one and file and line when there is none. If the list has
    // no match, the wanted record itself becomes current, so that the Set commands have a location
    // to name.
    TP wanted = TP_MakeDefault();
    wanted.Address = address;
    wanted.WindowFile = loc.FileNo;
    wanted.WindowLine = loc.Line;
    m_CurTP = FindListedTP(wanted);
    if (!IsCurTPSet())
        m_CurTP = wanted;
    const CBreakpoint stored = m_Model->GetBPBySrcLoc(loc);
    if (stored.IsValid()) {
        m_CurBP = stored;
    } else {
        // Nothing is stored at this line: the current item is a mere place in state off, which
        // UpdateBPActions answers by offering Set and hiding Clear, Enable, Disable and Edit.
        m_CurBP = CBreakpoint(loc);
        m_CurBP.State = BP_STATE_OFF;
        m_CurBP.PermittedImpl = BP_TYPE_ANY;
    }
    UpdateActions();
}

void CBreakpointWindow::SetCurrentItemsForAddr(U64 address)
{
    // Several data breakpoints can stand at one address; the first in the book's order becomes
    // current. Without a usable one a fresh record in state off takes its place, so an address
    // selection leaves something to set.
    const QList<WP> wps = m_Book->GetWPsAtAddr(address);
    m_CurWP = wps.isEmpty() ? NoneWP() : CWatchpoint::FromDeviceEntry(wps.first());
    if (!IsWPSet(m_CurWP))
        m_CurWP = NewWPAt(address);
    TP wanted = TP_MakeDefault();
    wanted.Address = address;
    m_CurTP = FindListedTP(wanted);
    if (!IsCurTPSet())
        m_CurTP = wanted;
    const CBreakpoint stored = m_Model->GetBPByAddr(address);
    m_CurBP = stored.IsValid() ? stored : CBreakpoint(address, BP_STATE_OFF, BP_TYPE_ANY);
    UpdateActions();
}

void CBreakpointWindow::SetCurrentItemsForSymbol(const QString &expression)
{
    // The search compares symbol names and not addresses, so a data breakpoint without a symbol
    // name is not found here, even if it covers the same variable. An empty expression leaves all
    // three current items without a place.
    m_CurBP = CBreakpoint();
    m_CurTP = TP_MakeDefault();
    m_CurWP = NoneWP();
    for (const WP &wp : m_Book->GetWPs()) {
        const CWatchpoint stored = CWatchpoint::FromDeviceEntry(wp);
        if (!expression.isEmpty() && stored.GetSymbolName() == expression) {
            m_CurWP = stored;
            break;
        }
    }
    if (!IsWPSet(m_CurWP) && !expression.isEmpty())
        m_CurWP = CWatchpoint::FromSymbol(expression, BP_STATE_OFF, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
    UpdateActions();
}

TP CBreakpointWindow::FindListedTP(const TP &wanted) const
{
    for (const TP &listed : m_Model->GetTPs()) {
        if (wanted.Address != ~0ull
                ? listed.Address == wanted.Address
                : listed.Address == ~0ull && TP_HasValidSrcLoc(listed) &&
                      listed.WindowFile == wanted.WindowFile && listed.WindowLine == wanted.WindowLine)
            return listed;
    }
    return TP_MakeDefault();
}

bool CBreakpointWindow::IsCurTPSet() const
{
    // A tracepoint counts as set with either kind of place; one on a source line may have no
    // address and still be a valid target for the commands.
    return m_CurTP.Address != ~0ull || TP_HasValidSrcLoc(m_CurTP);
}

void CBreakpointWindow::UpdateCurrentItems()
{
    // Looked up by the kind of place the record has, source line before address, so that a source
    // breakpoint is found again even if its address has changed with a rebuild.
    if (m_CurBP.IsValid()) {
        const CBreakpoint stored = m_CurBP.HasValidSrcLoc() ? m_Model->GetBPBySrcLoc(m_CurBP.SrcLoc)
                                                            : m_Model->GetBPByAddr(m_CurBP.Address);
        if (stored.IsValid())
            m_CurBP = stored;
        else
            m_CurBP.State = BP_STATE_OFF; // the place stays, so that setting it is offered again
    }
    if (IsWPSet(m_CurWP)) {
        // The stored data breakpoint of the same kind at the address, else the same record off.
        CWatchpoint match = m_CurWP;
        // Starts from "gone": unless the loop finds the record in the book, the current data
        // breakpoint turns to state off and Set is offered for it again. Address, address mask,
        // access type, access size and match value must agree; a record that differs in its value
        // mask or symbol name still counts as the same one, and its stored values are taken over.
        match.State = BP_STATE_OFF;
        for (const WP &wp : m_Book->GetWPsAtAddr(m_CurWP.Address)) {
            const CWatchpoint stored = CWatchpoint::FromDeviceEntry(wp);
            if (stored.AddrMask == m_CurWP.AddrMask && stored.AccessType == m_CurWP.AccessType &&
                stored.AccessSize == m_CurWP.AccessSize && stored.MatchValue == m_CurWP.MatchValue) {
                match = stored;
                break;
            }
        }
        m_CurWP = match;
    }
    if (IsCurTPSet()) {
        // FindListedTP answers "none" with a record that has neither address nor source place,
        // hence the double test. In that case the old record stays current with its state changed,
        // which keeps its location for a new Set.
        const TP listed = FindListedTP(m_CurTP);
        if (listed.Address != ~0ull || TP_HasValidSrcLoc(listed))
            m_CurTP = listed;
        else
            TP_SetState(m_CurTP, TP_STATE_NOT_SET); // the place stays
    }
}

// ---- Action states and texts

void CBreakpointWindow::ShowAction(QAction *action, bool on)
{
    // The linked user action follows in its enabled state but not in its visibility, so wherever
    // that one is shown it turns grey and does not vanish. A negative id means that no user action
    // is linked. The action can be its own linked one, which needs no second call.
    action->setVisible(on);
    GUI_SetActionEnabled(action, on);
    const int id = ACTION_GetIdOfQAction(action);
    if (id >= 0)
        if (QAction *linked = ACTION_GetQAction(id); linked && linked != action)
            GUI_SetActionEnabled(linked, on);
}

void CBreakpointWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    // The actions are null until the window has made them, and ShowAction uses its pointer
    // unchecked. The first of them stands for the rest, so an update that comes earlier ends after
    // the base class's part.
    if (!m_ActionSetBP)
        return;
    UpdateBPActions();
    UpdateWPActions();
    UpdateTPActions();
    UpdateVCActions();
}

void CBreakpointWindow::UpdateBPActions()
{
    // What is offered follows from the state: off gives Set; on gives Clear, Disable and Edit;
    // disabled gives Clear, Enable and Edit; mixed gives Clear, Enable, Disable and Edit. A
    // derived breakpoint belongs to its source breakpoint, so it can be enabled, disabled and
    // edited but neither set nor cleared by itself.
    const bool set = m_CurBP.IsValid();
    const int s = m_CurBP.State;
    const bool derived = m_CurBP.IsDerived;
    ShowAction(m_ActionSetBP, set && !derived && s == BP_STATE_OFF);
    ShowAction(m_ActionClearBP, set && !derived && s != BP_STATE_OFF);
    ShowAction(m_ActionEnableBP, set && (s == BP_STATE_DISABLED || s == BP_STATE_MIXED));
    ShowAction(m_ActionDisableBP, set && (s == BP_STATE_ON || s == BP_STATE_MIXED));
    // Ctrl+F9 of a mixed breakpoint enables it; Disable stays in the menus without the key.
    m_ActionDisableBP->setShortcut(s == BP_STATE_MIXED ? QKeySequence()
                                                       : QKeySequence(Qt::CTRL | Qt::Key_F9));
    ShowAction(m_ActionEditDialogBP, set && s != BP_STATE_OFF && bool(g_Dialogs.EditBreakpoint));
    ShowAction(m_ActionSetDialogBP, true);
    m_ActionClearAllBP->setVisible(true);
    ShowAction(m_ActionClearAllBP, !m_Book->GetBPs(true).isEmpty());
}

void CBreakpointWindow::UpdateWPActions()
{
    const bool set = IsWPSet(m_CurWP);
    const int s = m_CurWP.State;
    ShowAction(m_ActionSetWP, set && s == BP_STATE_OFF);
    ShowAction(m_ActionClearWP, set && s != BP_STATE_OFF);
    ShowAction(m_ActionEnableWP, set && s == BP_STATE_DISABLED);
    ShowAction(m_ActionDisableWP, set && s == BP_STATE_ON);
    // The dialogs' actions only while their dialogs are there.
    ShowAction(m_ActionEditDialogWP, set && s != BP_STATE_OFF && bool(g_Dialogs.DataBreakpoint));
    ShowAction(m_ActionSetDialogWP, bool(g_Dialogs.DataBreakpoint));
    ShowAction(m_ActionClearAllWP, !m_Model->GetWPs().isEmpty());
    // Must come after ShowAction, which has just hidden the action if the list is empty: Clear All
    // then stays in the menu, greyed, and does not disappear.
    m_ActionClearAllWP->setVisible(true);
}

void CBreakpointWindow::UpdateTPActions()
{
    // Start and stop tracepoints have twin actions. For a place without a tracepoint both Set
    // actions are offered, as the choice between them is what fixes the kind; after that the
    // record's operation decides which twin of Clear and Enable is shown.
    const bool set = IsCurTPSet();
    const int s = TP_GetState(m_CurTP);
    const bool stop = m_CurTP.Operation == TP_OP_STOP_TRACE;
    ShowAction(m_ActionSetStartTP, set && s == TP_STATE_NOT_SET);
    ShowAction(m_ActionSetStopTP, set && s == TP_STATE_NOT_SET);
    ShowAction(m_ActionClearStartTP, set && s != TP_STATE_NOT_SET && !stop);
    ShowAction(m_ActionClearStopTP, set && s != TP_STATE_NOT_SET && stop);
    ShowAction(m_ActionEnableStartTP, set && s == TP_STATE_DISABLED && !stop);
    ShowAction(m_ActionEnableStopTP, set && s == TP_STATE_DISABLED && stop);
    ShowAction(m_ActionDisableStartTP, set && s != TP_STATE_DISABLED && !stop);
    ShowAction(m_ActionDisableStopTP, set && s != TP_STATE_DISABLED && stop);
    ShowAction(m_ActionSetDialogTP, bool(g_Dialogs.Tracepoint));
    ShowAction(m_ActionClearAllTP, !m_Model->GetTPs().isEmpty());
    // As with the data breakpoints, this follows ShowAction so that Clear All stays visible but
    // disabled while there are no tracepoints.
    m_ActionClearAllTP->setVisible(true);
}

void CBreakpointWindow::UpdateVCActions()
{
    const int row = CurrentVectorCatchRow();
    const U32 mask = CBreakpointBook::GetVectorCatchMask();
    const bool valid = row >= 0;
    // The test of `valid` has to come first: row is -1 when nothing is current, and shifting by a
    // negative count is undefined. The remainder keeps the shift below MASK_BITS for whichever row
    // is current.
    const bool caught = valid && (mask & (1u << (row % CVectorCatchDataModel::MASK_BITS)));
    ShowAction(m_ActionSetVC, valid && !caught);
    ShowAction(m_ActionClearVC, caught);
    ShowAction(m_ActionClearAllVC, true);
    ShowAction(m_ActionToggleViewVC, true);
    const QList<int> sizes = m_Splitter->sizes();
    // A lower pane of up to 2 pixels counts as hidden, the same limit
    // OnActionToggleViewTriggeredVC uses, so the check mark and what the next toggle does agree.
    // value(1) gives 0 if the splitter has no second pane.
    m_ActionToggleViewVC->setChecked(sizes.value(1) > 2);
}

void CBreakpointWindow::UpdateActionTexts()
{
    // Works on the registered user actions, found by id; an id that has no action yet is skipped.
    // m_SelectionFromSelf must be up to date before the call.
    for (const ACTION_TEXT_ROW &row : kActionTexts) {
        QAction *action = ACTION_GetQAction(row.Id);
        if (!action)
            continue;
        action->setText(QString::fromLatin1(m_SelectionFromSelf ? row.Short : row.Long));
    }
}

QString CBreakpointWindow::GetClearAllPostfix() const
{
    // The order matters, because an address selection fills all three current items: the code
    // breakpoint is then the one that names the group. Focus in the vector-catch pane goes before
    // any of them.
    if (m_VcView->hasFocus())
        return QStringLiteral("Vector Catches");
    if (m_CurBP.IsValid())
        return QStringLiteral("Breakpoints");
    if (IsWPSet(m_CurWP))
        return QStringLiteral("Data Breakpoints");
    if (IsCurTPSet())
        return QStringLiteral("Tracepoints");
    return QString();
}

// ---- Code-breakpoint commands

void CBreakpointWindow::OnActionSetTriggeredBP()
{
    // The enabled state, kept by UpdateBPActions, is the precondition here: it rules out a derived
    // breakpoint, one that is already set, and a current item without a place.
    if (!m_ActionSetBP->isEnabled())
        return;
    const QString text = CurBPLocationText();
    if (!m_CurBP.HasValidSrcLoc()) {
        RunCommand(QStringLiteral("Break.Set"), {text});
        return;
    }
    const CSrcLoc &asked = g_LastSelectedSrcLoc;
    if (asked.IsValid() && (asked.FileNo != m_CurBP.SrcLoc.FileNo || asked.Line != m_CurBP.SrcLoc.Line))
        LOG_Info(QStringLiteral("Cannot set breakpoint on source location ") + Util::Quote(asked.ToString()) +
                 QStringLiteral(". Setting breakpoint on next code line ") +
                 Util::Quote(m_CurBP.SrcLoc.ToString()) + QStringLiteral(" instead."));
    RunCommand(QStringLiteral("Break.SetOnSrc"), {text});
}

void CBreakpointWindow::OnActionClearTriggeredBP()
{
    if (!m_ActionClearBP->isEnabled())
        return;
    RunCommand(m_CurBP.HasValidSrcLoc() ? QStringLiteral("Break.ClearOnSrc") : QStringLiteral("Break.Clear"),
               {CurBPLocationText()});
    UpdateActions();
}

void CBreakpointWindow::OnActionEnableTriggeredBP()
{
    RunCommand(m_CurBP.HasValidSrcLoc() ? QStringLiteral("Break.EnableOnSrc")
                                        : QStringLiteral("Break.Enable"),
               {CurBPLocationText()});
    UpdateActions();
}

void CBreakpointWindow::OnActionDisableTriggeredBP()
{
    RunCommand(m_CurBP.HasValidSrcLoc() ? QStringLiteral("Break.DisableOnSrc")
                                        : QStringLiteral("Break.Disable"),
               {CurBPLocationText()});
    UpdateActions();
}

void CBreakpointWindow::OnActionClearAllTriggeredBP()
{
    RunCommand(QStringLiteral("Break.ClearAll"), {});
    UpdateActions();
}

void CBreakpointWindow::OnActionEditDialogTriggeredBP()
{
    if (!g_Dialogs.EditBreakpoint || !m_CurBP.IsValid())
        return;
    // The dialog works on a copy, so that cancelling leaves the current item untouched.
    CBreakpoint record = m_CurBP;
    if (!g_Dialogs.EditBreakpoint(this, record))
        return;
    // State and implementation type go straight to the book, and just when the breakpoint there
    // does not have them already. This is done before Break.Edit, which carries neither of the two
    // and names the breakpoint by its location alone.
    const int type = int(record.PermittedImpl);
    if (record.HasValidSrcLoc()) {
        if (!m_Book->IsBPAtSrcLoc(record.SrcLoc, record.State, type))
            m_Book->SetBPAtSrcLoc(record.SrcLoc, record.State, type);
    } else if (!m_Book->IsBPAtAddr(record.Address, record.State, type)) {
        m_Book->SetBPAtAddr(record.Address, record.State, type);
    }
    const QString location = LongLocationText(record.SrcLoc, record.Address);
    // Run without RunCommand, as that would drop empty strings from the end: a task name, console
    // text or message box the user has emptied must still arrive as an empty argument in its
    // place.
    BreakpointCommand_Run(QStringLiteral("Break.Edit"),
                          {location, record.Condition,
                           record.TriggerOnChange ? QStringLiteral("true") : QStringLiteral("false"),
                           QString::number(record.SkipCount), record.TaskName, record.ConsoleMsg,
                           record.PopupMsg});
    if (!record.ScriptCallback.isEmpty())
        RunCommand(QStringLiteral("Break.SetCommand"), {location, record.ScriptCallback});
    // Comes last, after the commands have made their own changes, so that the edited record is
    // merged with what the book holds by then.
    m_Book->StoreBP(m_Book->MergeIntoStoredBP(record));
}

namespace {

// Where the Set/Clear dialog's text puts a breakpoint: a function's name is set as a source
// location (Break.SetOnSrc), which stands where gdb's break on the function stops.
U64 DialogAddress(const QString &text)
{
    // `number` is not used further; ReadHexNumber just tells whether the text is a number. A
    // number skips the function lookup and is evaluated at once. Other text is tried as a function
    // first and then as any location, and all ones comes back when neither gives an address.
    U64 number = 0;
    if (!CSrcLoc::ReadHexNumber(text, &number)) {
        const U64 functionBreak = BreakpointLoc_GetFunctionBreakAddr(text);
        if (functionBreak != ~0ull)
            return functionBreak;
    }
    return BreakpointLoc_EvalAddr(text);
}

} // namespace

void CBreakpointWindow::OnActionSetDialogTriggeredBP()
{
    CInputDialog dialog(this);
    // OK names what it will do: Clear for a breakpoint that is there (on or disabled, as either
    // is cleared), Set otherwise; a text that names no address keeps it disabled.
    const auto onText = [this, &dialog](const QString &text) {
        QPushButton *ok = dialog.buttonBox->button(QDialogButtonBox::Ok);
        if (!ok)
            return;
        const U64 address = DialogAddress(text);
        // DialogAddress is evaluated again at each change of the text, so the button's label
        // follows the input: it reads "Clear" as soon as the text names a place with a breakpoint
        // in any state but off.
        ok->setEnabled(address != ~0ull);
        ok->setText(address != ~0ull && m_Book->GetBPByAddr(address).State != BP_STATE_OFF
                        ? QStringLiteral("Clear")
                        : QStringLiteral("Set"));
    };
    connect(&dialog, &CInputDialog::TextValueChanged, this, onText);
    dialog.SetTitle(QStringLiteral("Set/Clear Breakpoint"));
    dialog.SetGroupTitle(QStringLiteral("Location:"));
    dialog.SetInfoText(QStringLiteral("Address:      \t\te.g.  0x80000000\n"
                                      "Source Line:  \t\te.g.  main.cpp:20\n"
                                      "Symbol Name:  \te.g.  main\n"));
    dialog.setWindowIcon(GUI_GetIcon(QStringLiteral("breakpoint-16-plus-saturate.png")));
    dialog.lineEdit->setText(m_LastDialogInput);
    // Called by hand because QLineEdit reports no change when it is given the text it already
    // holds: with an empty last input the OK button would otherwise keep its initial label and
    // state.
    onText(m_LastDialogInput);
    GUI_CenterOnParent(&dialog);
    const QString text = dialog.GetText().trimmed();
    // An empty text or one without an address ends the action here, before m_LastDialogInput is
    // overwritten, so the next dialog still starts with the last usable input.
    const U64 address = text.isEmpty() ? ~0ull : DialogAddress(text);
    if (address == ~0ull)
        return;
    m_LastDialogInput = text;
    // Emitted directly and not through AnnounceInst, which stays silent when this window does not
    // have the focus.
    emit InstSelected(address);
    // The book is asked again, so the choice does not rest on the button's label. A hexadecimal
    // number uses Break.Clear or Break.Set; a text such as "main.cpp:20" uses Break.ClearOnSrc or
    // Break.SetOnSrc. A disabled breakpoint counts as set and is cleared.
    const bool isSet = m_Book->GetBPByAddr(address).State != BP_STATE_OFF;
    U64 number = 0;
    const bool isAddress = CSrcLoc::ReadHexNumber(text, &number);
    if (isSet)
        RunCommand(isAddress ? QStringLiteral("Break.Clear") : QStringLiteral("Break.ClearOnSrc"), {text});
    else
        RunCommand(isAddress ? QStringLiteral("Break.Set") : QStringLiteral("Break.SetOnSrc"), {text});
}

// ---- Data-breakpoint commands

void CBreakpointWindow::RunWPCommand(const char *symbolCommand, const char *dataCommand)
{
    // A data breakpoint with a symbol name gets the symbol form of the command, one without gets
    // the address form. The arguments come from the record itself and are passed on untrimmed, so
    // empty ones keep their place.
    if (!IsWPSet(m_CurWP))
        return;
    const bool bySymbol = !m_CurWP.GetSymbolName().isEmpty();
    BreakpointCommand_Run(QLatin1String(bySymbol ? symbolCommand : dataCommand), m_CurWP.GetCommandArgs());
}

void CBreakpointWindow::OnActionSetTriggeredWP()
{
    // With a dialog, Set means "ask first": the current record only supplies the dialog's starting
    // values, and cancelling sets nothing.
    if (g_Dialogs.DataBreakpoint) {
        OnActionSetDialogTriggeredWP();
        return;
    }
    // Without the dialog: the current data breakpoint as it stands.
    if (IsWPSet(m_CurWP))
        RunWPCommand("Break.SetOnSymbol", "Break.SetOnData");
}

void CBreakpointWindow::OnActionClearTriggeredWP()
{
    RunWPCommand("Break.ClearOnSymbol", "Break.ClearOnData");
}

void CBreakpointWindow::OnActionEnableTriggeredWP()
{
    RunWPCommand("Break.EnableOnSymbol", "Break.EnableOnData");
}

void CBreakpointWindow::OnActionDisableTriggeredWP()
{
    RunWPCommand("Break.DisableOnSymbol", "Break.DisableOnData");
}

void CBreakpointWindow::OnActionClearAllTriggeredWP()
{
    RunCommand(QStringLiteral("Break.ClearAllOnData"), {});
    UpdateActions();
}

void CBreakpointWindow::OnActionSetDialogTriggeredWP()
{
    if (!g_Dialogs.DataBreakpoint)
        return;
    // No check for a current data breakpoint, unlike in the edit action: a new one can be set from
    // an empty record, with the user filling in the place.
    CWatchpoint record = m_CurWP;
    bool manual = false;
    if (!g_Dialogs.DataBreakpoint(this, record, false, &manual))
        return;
    // The command's name and its arguments must be built with the same `manual` flag, since it
    // chooses between the address form and the symbol form in both.
    BreakpointCommand_Run(CWatchpointDialog::CommandName(CWatchpointDialog::WP_DIALOG_SET, manual),
                          CWatchpointDialog::CommandArgs(record, manual));
}

void CBreakpointWindow::OnActionEditDialogTriggeredWP()
{
    if (!g_Dialogs.DataBreakpoint || !IsWPSet(m_CurWP))
        return;
    // Edited as a copy: the current item is not changed here, and the edit reaches the stored
    // breakpoint through the command.
    CWatchpoint record = m_CurWP;
    bool manual = false;
    if (!g_Dialogs.DataBreakpoint(this, record, true, &manual))
        return;
    BreakpointCommand_Run(CWatchpointDialog::CommandName(CWatchpointDialog::WP_DIALOG_EDIT, manual),
                          CWatchpointDialog::CommandArgs(record, manual));
}

// ---- Tracepoint commands

QString CBreakpointWindow::CurTPLocationText() const
{
    return LongLocationText(TP_GetSrcLoc(m_CurTP), m_CurTP.Address);
}

void CBreakpointWindow::OnActionSetStartTriggeredTP()
{
    if (IsCurTPSet())
        RunCommand(QStringLiteral("Trace.SetPoint"),
                   {QStringLiteral("TP_OP_START_TRACE"), CurTPLocationText()});
}

void CBreakpointWindow::OnActionSetStopTriggeredTP()
{
    if (IsCurTPSet())
        RunCommand(QStringLiteral("Trace.SetPoint"),
                   {QStringLiteral("TP_OP_STOP_TRACE"), CurTPLocationText()});
}

// Serves start and stop tracepoints alike, as do enable and disable below: the command names the
// place and not the kind.
void CBreakpointWindow::OnActionClearTriggeredTP()
{
    if (IsCurTPSet())
        RunCommand(QStringLiteral("Trace.ClearPoint"), {CurTPLocationText()});
}

void CBreakpointWindow::OnActionEnableTriggeredTP()
{
    if (IsCurTPSet())
        RunCommand(QStringLiteral("Trace.EnablePoint"), {CurTPLocationText()});
}

void CBreakpointWindow::OnActionDisableTriggeredTP()
{
    if (IsCurTPSet())
        RunCommand(QStringLiteral("Trace.DisablePoint"), {CurTPLocationText()});
}

void CBreakpointWindow::OnActionClearAllTriggeredTP()
{
    RunCommand(QStringLiteral("Trace.ClearAllPoints"), {});
}

void CBreakpointWindow::OnActionSetDialogTriggeredTP()
{
    if (!g_Dialogs.Tracepoint)
        return;
    TP record = m_CurTP;
    // Filled with the current place beforehand, because a dialog may leave the text alone; what
    // stands here after accepting is what the command gets.
    QString location = CurTPLocationText();
    if (!g_Dialogs.Tracepoint(this, record, &location))
        return;
    // The input is shared with the Set/Clear Breakpoint dialog, which will open with this
    // tracepoint's location.
    m_LastDialogInput = location;
    emit InstSelected(record.Address);
    // Set sets the chosen kind; an existing tracepoint there is reported by the command, never
    // removed behind the user's back.
    RunCommand(QStringLiteral("Trace.SetPoint"),
               {record.Operation == TP_OP_STOP_TRACE ? QStringLiteral("TP_OP_STOP_TRACE")
                                                     : QStringLiteral("TP_OP_START_TRACE"),
                location});
}

// ---- Vector catches

int CBreakpointWindow::CurrentVectorCatchRow() const
{
    // The row is checked against the model's count as well, so a caller can turn the result into a
    // mask bit after testing for -1 alone.
    const QModelIndex current = m_VcView->currentIndex();
    return current.isValid() && current.row() < m_VcModel->GetRowCount() ? current.row() : -1;
}

void CBreakpointWindow::ShowVectorCatchPane(bool show)
{
    // The position packs both panes into one number: 500050 is 50 + 10000 x 50, equal shares, and
    // 100 is 100 + 10000 x 0, which leaves nothing for the vector-catch pane. A current row is
    // chosen just when there is none, so showing the pane again keeps the user's row.
    SetSplitterPos(show ? SPLITTER_DEFAULT : SPLITTER_NO_VECTOR_CATCH);
    if (show && !m_VcView->currentIndex().isValid() && m_VcModel->GetRowCount() > 0)
        m_VcView->setCurrentIndex(m_VcModel->index(0, 0));
}

void CBreakpointWindow::SetVectorCatchBit(bool on)
{
    const int row = CurrentVectorCatchRow();
    if (row < 0)
        return;
    // The command takes the whole mask, so the other bits are read first and sent along. With mask
    // 5 and the second row current, bit is 2: switching it on sends "7", and switching it off
    // again sends "5".
    const U32 bit = 1u << (row % CVectorCatchDataModel::MASK_BITS);
    const U32 mask = CBreakpointBook::GetVectorCatchMask();
    RunCommand(QStringLiteral("Break.SetVectorCatch"), {QString::number(on ? mask | bit : mask & ~bit)});
    UpdateActions();
}

void CBreakpointWindow::OnActionSetTriggeredVC()
{
    SetVectorCatchBit(true);
}

void CBreakpointWindow::OnActionClearTriggeredVC()
{
    SetVectorCatchBit(false);
}

void CBreakpointWindow::OnActionClearAllTriggeredVC()
{
    // Asks first, since one command with mask 0 drops all catches at once; any answer but yes
    // leaves the mask as it is.
    if (MsgBox_ConfirmClear(QStringLiteral("Clear All"), GetClearAllPostfix()) != MSGBOX_YES)
        return;
    RunCommand(QStringLiteral("Break.SetVectorCatch"), {QStringLiteral("0")});
    UpdateActions();
}

void CBreakpointWindow::OnActionToggleViewTriggeredVC()
{
    ShowVectorCatchPane(m_Splitter->sizes().value(1) < 3);
}

// ---- Selection

void CBreakpointWindow::FinishSelection(bool fromSelf)
{
    // The flag has to be stored before the texts are updated, as UpdateActionTexts picks the short
    // or the long column by it.
    m_SelectionFromSelf = fromSelf;
    UpdateActionTexts();
    UpdateActions();
}

void CBreakpointWindow::OnInstSelected(U64 addr)
{
    SetCurrentItemsForAddr(addr);
    // sender() is the object whose signal called this slot, and null for a direct call. A direct
    // call thus counts as a selection from elsewhere and gives the long texts.
    FinishSelection(sender() == this);
}

void CBreakpointWindow::OnSrcLocSelected(const CSrcLoc &location, int)
{
    // Stored as it was asked for, before the line is moved to one with code;
    // OnActionSetTriggeredBP needs the difference for its message. If no better line is found, the
    // location is used as it stands.
    g_LastSelectedSrcLoc = location;
    // A line without code takes the next line with code (BestFit keeps the line of a document
    // with unsaved edits, whose lines no longer match the line table).
    CSrcLoc loc = location;
    if (!ELF_SrcLocHasCode(loc)) {
        const CSrcLoc best = BreakpointLoc_BestFit(loc);
        if (best.IsValid())
            loc = best;
    }
    SetCurrentItemsForSrcLoc(loc);
    FinishSelection(sender() == this);
}

void CBreakpointWindow::OnSymbolSelected(U64 symId)
{
    // The query has the first say. If it knows nothing, the number is tried as an address and the
    // first symbol found there is taken. With no name from either, the expression stays empty and
    // SetCurrentItemsForSymbol leaves nothing current.
    QString expression = g_SymbolExpressionQuery ? g_SymbolExpressionQuery(symId) : QString();
    if (expression.isEmpty()) {
        const QList<ELF_SYM_HANDLE> symbols = ELF_GetSymbolsAtAddr(symId, true, true, true);
        if (!symbols.isEmpty())
            expression = ELF_GetSymQualifiedName(symbols.first(), false);
    }
    SetCurrentItemsForSymbol(expression);
    FinishSelection(sender() == this);
}

void CBreakpointWindow::AnnounceInst(U64 address)
{
    if (HasFocus())
        emit InstSelected(address);
}

void CBreakpointWindow::AnnounceSrcLoc(const CSrcLoc &loc)
{
    if (HasFocus())
        emit SrcLocSelected(loc, 0);
}

void CBreakpointWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    CModelViewWindow::OnItemClicked(modelIndex);
    // A current-row change the window made itself (a refresh restoring its row) is no click.
    if (!HasFocus())
        return;
    const CBreakpointItem *item = m_Model->GetItem(modelIndex);
    if (!item)
        return;
    switch (item->Kind) {
    case BP_ITEM_DATA:
        OnItemClickedWP(modelIndex);
        break;
    case BP_ITEM_TRACE_START:
    case BP_ITEM_TRACE_STOP:
        OnItemClickedTP(modelIndex);
        break;
    default:
        OnItemClickedBP(modelIndex);
        break;
    }
}

void CBreakpointWindow::OnItemClickedBP(const QModelIndex &index)
{
    const CBreakpoint record = m_Model->GetBPByIndex(index);
    if (record.IsValid()) {
        // The place the record is defined by is announced last: address then line for a source
        // breakpoint, line then address for an address breakpoint. Windows that follow both
        // signals end up at that place. A source line without code has no address to announce.
        if (record.HasValidSrcLoc()) {
            if (ELF_SrcLocHasCode(record.SrcLoc))
                AnnounceInst(ELF_GetSrcLocAddr(record.SrcLoc));
            AnnounceSrcLoc(record.SrcLoc);
        } else {
            if (ELF_HasSrcLineAtAddr(record.Address))
                AnnounceSrcLoc(ELF_GetFirstSrcLocAtAddr(record.Address));
            AnnounceInst(record.Address);
        }
        // The current items are assigned after the announcements. If one of those comes back to
        // this window's own selection slots, which set all three items from the bare place, the
        // clicked record still wins in the end.
        m_CurWP = NoneWP();
        m_CurTP = TP_MakeDefault();
        m_CurBP = record;
    }
    FinishSelection(true);
}

void CBreakpointWindow::OnItemClickedWP(const QModelIndex &index)
{
    const CWatchpoint record = CWatchpoint::FromDeviceEntry(m_Model->GetWPByIndex(index));
    if (IsWPSet(record)) {
        AnnounceInst(record.Address);
        // A data breakpoint's symbol name is read as a location, which gives the other windows a
        // source line to go to; one set by address announces the address alone.
        if (!record.GetSymbolName().isEmpty())
            AnnounceSrcLoc(BreakpointFiles_ParseLocation(record.GetSymbolName()));
        m_CurBP = CBreakpoint();
        m_CurTP = TP_MakeDefault();
        m_CurWP = record;
    }
    FinishSelection(true);
}

void CBreakpointWindow::OnItemClickedTP(const QModelIndex &index)
{
    const TP record = m_Model->GetTPByIndex(index);
    if (record.Address != ~0ull || TP_HasValidSrcLoc(record)) {
        if (TP_HasValidSrcLoc(record))
            AnnounceSrcLoc(TP_GetSrcLoc(record));
        AnnounceInst(record.Address);
        // Set after the announcements for the same reason as in OnItemClickedBP: the clicked
        // record must be what remains current.
        m_CurWP = NoneWP();
        m_CurBP = CBreakpoint();
        m_CurTP = record;
    }
    FinishSelection(true);
}

void CBreakpointWindow::OnItemActivated(const QModelIndex &modelIndex)
{
    const CBreakpointItem *item = m_Model->GetItem(modelIndex);
    if (!item)
        return;
    // The check-box cell toggles the record; activating it shows nothing.
    if (modelIndex.data(Qt::CheckStateRole).isValid())
        return;
    switch (item->Kind) {
    case BP_ITEM_DATA:
        RunCommand(QStringLiteral("Show.Source"), {});
        break;
    case BP_ITEM_TRACE_START:
    case BP_ITEM_TRACE_STOP: {
        const TP record = m_Model->GetTPByIndex(modelIndex);
        RunCommand(TP_HasValidSrcLoc(record) ? QStringLiteral("Show.Source")
                                             : QStringLiteral("Show.Disassembly"),
                   {});
        break;
    }
    default: {
        // A record with a source place opens the source, one with just an address the disassembly,
        // and one with neither opens nothing.
        const CBreakpoint record = m_Model->GetBPByIndex(modelIndex);
        if (record.HasValidSrcLoc())
            RunCommand(QStringLiteral("Show.Source"), {});
        else if (record.Address != ~0ull)
            RunCommand(QStringLiteral("Show.Disassembly"), {});
        break;
    }
    }
}

// ---- Menus, drops and the title

void CBreakpointWindow::OnContextMenuRequested(const QPoint &pos)
{
    if (!m_View->hasFocus())
        return;
    CPopupMenu menu(this);
    // Opening the menu in the tree counts as a selection made here, so the entries get their short
    // texts. Both updates have to run before the menu is shown, because it relies on the
    // visibility they set.
    m_SelectionFromSelf = true;
    UpdateActionTexts();
    UpdateActions();
    if (m_View->currentIndex().isValid()) {
        // The actions of all three kinds are added without looking at the row: Qt leaves invisible
        // actions out of a menu, and UpdateActions has hidden those that do not fit the current
        // items.
        menu.addActions({m_ActionSetBP, m_ActionClearBP, m_ActionEnableBP, m_ActionDisableBP,
                         m_ActionEditDialogBP, m_ActionClearWP, m_ActionEnableWP, m_ActionDisableWP,
                         m_ActionEditDialogWP, m_ActionSetStartTP, m_ActionClearStartTP,
                         m_ActionEnableStartTP, m_ActionDisableStartTP, m_ActionSetStopTP,
                         m_ActionClearStopTP, m_ActionEnableStopTP, m_ActionDisableStopTP});
        AddMenuSeparator(&menu, QString());
        for (const char *name : {"Show.Source", "Show.Disassembly"})
            if (QAction *show = ACTION_GetQAction(ACTION_FindIdByName(QLatin1String(name))))
                menu.addAction(show);
    }
    AddMenuSeparator(&menu, QString());
    menu.addActions({m_ActionSetDialogBP, m_ActionSetDialogWP, m_ActionSetDialogTP});
    // The framework's entries: clear all, the filter bar, export.
    if (QAction *clear = findChild<QAction *>(QStringLiteral("actionWinClear"))) {
        clear->setText(QStringLiteral("Clear &All"));
        menu.addAction(clear);
    }
    AddMenuSeparator(&menu, QString());
    AddBarEntries(&menu, BAR_ENTRY_FILTER_BAR);
    menu.addAction(m_ActionToggleViewVC);
    CPopupMenu::SetCopyPasteIcons(&menu);
    AddMenuSeparator(&menu, QString());
    if (QAction *exportAction = findChild<QAction *>(QStringLiteral("actionWinExport")))
        menu.addAction(exportAction);
    if (menu.actions().isEmpty())
        return;
    CPopupMenu::ExecMenu(&menu, m_View->viewport()->mapToGlobal(pos));
}

void CBreakpointWindow::OnContextMenuVectorCatchRequested(const QPoint &pos)
{
    CPopupMenu menu(this);
    // Brings Set and Clear in line with the current row's bit, so that one of the two shows.
    // Without a current row neither is added, and the menu holds the entries for the whole pane.
    UpdateActions();
    if (m_VcView->currentIndex().isValid())
        menu.addActions({m_ActionSetVC, m_ActionClearVC});
    menu.addActions({m_ActionClearAllVC, m_ActionToggleViewVC});
    CPopupMenu::SetCopyPasteIcons(&menu);
    CPopupMenu::ExecMenu(&menu, m_VcView->viewport()->mapToGlobal(pos));
}

void CBreakpointWindow::OnDragEnter(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || m_View->dragDropMode() == QAbstractItemView::NoDragDrop)
        return;
    if (data->hasFormat(QStringLiteral("text/plain")) || data->hasFormat(kSymbolMimeType)) {
        event->acceptProposedAction();
        event->accept();
    }
}

void CBreakpointWindow::OnDragDrop(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    const QAbstractItemView::DragDropMode mode = m_View->dragDropMode();
    if (!data || (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop))
        return;
    // The symbol format goes before plain text when a drag carries both; its bytes are read as
    // UTF-8.
    QString text =
        data->hasFormat(kSymbolMimeType) ? QString::fromUtf8(data->data(kSymbolMimeType)) : data->text();
    text = text.trimmed();
    if (text.isEmpty())
        return;
    // A variable (a symbol with an address outside the code) gets a read/write data breakpoint of
    // any width; a function, a file and line or an address gets a code breakpoint.
    const CWatchpoint asData = CWatchpoint::FromSymbol(text, BP_STATE_ON, AT_READ_WRITE, AW_ANY, 0, ~0ull);
    // asData is a probe and is not stored; the command gets the text and resolves it again. The
    // second test is needed because a function's name has an address as well: if there is source
    // code at that address, the text gets a code breakpoint.
    if (asData.IsDataBreakpoint() && !ELF_HasSrcLineAtAddr(asData.Address))
        RunCommand(QStringLiteral("Break.SetOnSymbol"),
                   {text, QString::number(AT_READ_WRITE), QString::number(AW_ANY)});
    else
        RunCommand(QStringLiteral("Break.SetOnSrc"), {text});
    event->acceptProposedAction();
}

void CBreakpointWindow::OnFloatingStateChanged(bool isFloating)
{
    QWidget *dock = parentWidget();
    if (!dock)
        return;
    const QString title = GetName();
    // A docked window's title can appear on a tab, where Qt takes a single "&" as a shortcut mark;
    // doubled, it is drawn as one. "Break & Tracepoints" thus becomes "Break && Tracepoints" while
    // docked and stays plain while floating. replace() changes its string in place, hence the
    // copy.
    dock->setWindowTitle(isFloating ? title : QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
}
