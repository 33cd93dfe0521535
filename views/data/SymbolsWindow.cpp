// The Local Data and Global Data windows and their base.

#include "views/data/SymbolsWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "foundation/AppEnv.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "gui/InputDialog.h"
#include "gui/MessageBoxes.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/TreeView.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/DataWindowServices.h"
#include "views/data/SymbolLists.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDrag>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QtDebug>

namespace {

// Reads a preference as a signed number and returns the fallback only when the variable has no
// row. A stored 0 or negative value comes back as it is, so callers that need a positive limit
// must correct it themselves.
I64 Preference(int id, I64 fallback)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row ? I64(SysVar_GetValue(row)) : fallback;
}

enum : int
{
    // Stands in both for a missing preference row and for a stored limit of 0 or less. The filter
    // and the expansion prompt apply the same correction; if they differed, the prompt would
    // compare an array with another limit than the one the view enforces.
    DEFAULT_MAX_SYMBOL_MEMBERS = 512,
};

} // namespace

// Top-level rows skip both member tests and meet only the base filter. A child row must pass the
// member-function test, then the limit, then the base filter. The preferences are read anew on
// each call, so a changed preference shows only after the filter is invalidated.
bool CSymbolsDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid() && Preference(PREF_HIDE_MEMBER_FUNCS, 0) != 0) {
        // Member functions of C++ objects are rows of their own unless hidden.
        const auto *symbols = qobject_cast<const CSymbolsDataModel *>(sourceModel());
        // The symbol is taken from column 0 of the source model. If the source is no
        // CSymbolsDataModel, the cast gives null and the row is not hidden by this test.
        const CSymbol *child =
            symbols ? symbols->GetSymbol(symbols->index(sourceRow, 0, sourceParent)) : nullptr;
        if (child && ELF_IsFunction(child->GetHandle()))
            return false;
    }
    if (sourceParent.isValid()) {
        // An unset limit (0) is the default one, never "no members at all".
        I64 limit = Preference(PREF_MAX_SYMBOL_MEMBERS, DEFAULT_MAX_SYMBOL_MEMBERS);
        if (limit <= 0)
            limit = DEFAULT_MAX_SYMBOL_MEMBERS;
        // Rows count from 0 in the source model, so a limit of 512 admits rows 0 to 511. Hidden
        // member functions still use up places: with a limit of 4 and functions at rows 1 and 2,
        // only rows 0 and 3 can appear.
        if (sourceRow >= limit)
            return false;
    }
    return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}

// ---- CSymbolsWindow ------------------------------------------------------------------------

CSymbolsWindow::CSymbolsWindow(QWidget *parent, const QString &name, ModelFactory makeModel)
    : CModelViewWindow(parent, name)
{
    setObjectName(QStringLiteral("SymbolsWindow"));
    resize(220, 175);
    m_TreeView = new CTreeView(this, false);
    m_TreeView->setDragEnabled(true);
    m_TreeView->setDragDropMode(QAbstractItemView::DragOnly);
    SetView(m_TreeView, false);
    setCentralWidget(m_TreeView);
    m_SymbolsModel = makeModel ? makeModel(m_TreeView) : new CSymbolsDataModel(m_TreeView);
    SetModel(m_SymbolsModel, new CSymbolsDataProxyModel(m_TreeView, m_SymbolsModel));
    m_SymbolsModel->SetRequester(this);
    // The model gets its question to the user as a callback, so it needs no message box of its
    // own. The callback runs in the GUI and blocks until the box is answered.
    m_SymbolsModel->SetLongPointerTextQuestion([](const CSymbol &pointer, U64 knownRoom, U64 typedSize) {
        QString text = tr("The text at <name> is known to hold <known> bytes; the typed text needs <typed>.\n"
                          "Write it whole (it may overwrite what follows the text)?");
        text.replace(QStringLiteral("<name>"), pointer.GetName())
            .replace(QStringLiteral("<known>"), QString::number(knownRoom))
            .replace(QStringLiteral("<typed>"), QString::number(typedSize));
        // Only Yes gives true; any other result of the box counts as a refusal.
        return GUI_ShowMessageBox(
                   tr("Write Text"), text, MSGBOX_REMEMBER_NEVER, QStringLiteral("warning-48.png"),
                   QDialogButtonBox::Yes | QDialogButtonBox::No, nullptr, Qt::PlainText) == MSGBOX_YES;
    });
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    // The Refresh column belongs to the watch window.
    ShowColumn(CSymbolsDataModel::COL_REFRESH, false, false);

    m_ActionRemove = new QAction(GUI_GetIcon(QStringLiteral("cross-script.png")), tr("&Remove"), this);
    m_ActionRemove->setObjectName(QStringLiteral("actionSymRemove"));
    m_ActionRemove->setToolTip(tr("Remove Selected Item"));
    m_ActionRemove->setStatusTip(tr("Remove Symbol from Watched Data"));
    m_ActionRemove->setShortcut(QKeySequence(QStringLiteral("Del")));
    m_ActionRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ActionMemberFuncs = new QAction(tr("&Member Functions"), this);
    m_ActionMemberFuncs->setObjectName(QStringLiteral("actionSymShowMemberFuncs"));
    m_ActionMemberFuncs->setToolTip(tr("Show C++ Class Member Functions"));
    m_ActionMemberFuncs->setStatusTip(tr("Show C++ Class Member Functions"));
    m_ActionMemberFuncs->setCheckable(true);
    m_ActionMemberFuncs->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_ActionMemberFuncs);
    ConnectAction(this, m_ActionRemove, &QAction::triggered, this, &CSymbolsWindow::OnActionRemoveTriggered);
    ConnectAction(this, m_ActionMemberFuncs, &QAction::triggered, this,
                  &CSymbolsWindow::OnActionShowMemberFuncs);
    m_SymbolsModel->UpdateWatchpointMarks();
    // Sets the columns for the language known at construction. Inside a constructor a virtual call
    // stops at this class, so an override in a derived window does not run here.
    SetSrcLanguage(ELF_SRC_LANG(ELF_SrcLang));
    m_SymbolsModel->Clear();
    emit ContentChanged();
}

// The result tells the caller whether the rows were replaced. On false nothing was touched or
// emitted, and the caller has to refresh the values itself, as CLocalsWindow::ShowFrame does.
bool CSymbolsWindow::SetSymbolList(const QList<CSymbol> &symbols, bool replace)
{
    if (!replace && m_SymbolsModel->HasSameLocations(symbols))
        return false;
    // The view state has to be saved while the old rows still exist, because SetSymbols replaces
    // them. RestoreState then replays it on the new rows with the prompt switched off.
    BackupState();
    m_SymbolsModel->SetSymbols(symbols);
    RestoreState(1);
    emit ContentChanged();
    return true;
}

// Only a device that is connected and not halted blocks updates. With no device object, or with
// one that is not connected, the answer is true. The method is virtual, and the base class's
// checks go through it, so an override also tightens those.
bool CSymbolsWindow::IsUpdateAllowed() const
{
    const CDevice *device = CDevice::GetExisting();
    return !(device && device->IsConnected() && !device->IsHalted());
}

void CSymbolsWindow::Clear()
{
    m_SymbolsModel->Clear();
    CModelViewWindow::Clear();
}

// The model learns of the new halt before the base class handles the event; OnDeviceStepped keeps
// the same order.
void CSymbolsWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    m_SymbolsModel->BeginHalt();
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
}

void CSymbolsWindow::OnDeviceStepped(U64 newPC)
{
    m_SymbolsModel->BeginHalt();
    CModelViewWindow::OnDeviceStepped(newPC);
}

// A refused update is dropped here, not queued. OnUpdateTimerTimeout differs: it starts the timer
// again and so retries.
void CSymbolsWindow::UpdateVisibleItems()
{
    if (IsUpdateAllowed())
        CModelViewWindow::UpdateVisibleItems();
}

QVariant CSymbolsWindow::GetItemDisplayFormat(const QModelIndex &modelIndex) const
{
    return m_SymbolsModel->GetItemDisplayFormat(modelIndex);
}

// Leaves proceed untouched unless the prompt yields no number, so an expansion that needs no
// question goes on as the caller decided.
void CSymbolsWindow::OnItemAboutToExpand(const QModelIndex &viewIndex, bool &proceed)
{
    // The index may belong to the source model or to the proxy. Only a proxy index may be mapped;
    // a source index is used directly.
    const QModelIndex source = viewIndex.model() == m_SymbolsModel ? viewIndex : MapToSource(viewIndex);
    const CSymbol *symbol = m_SymbolsModel->GetSymbol(source);
    if (!symbol || symbol->GetTypeTag() != CTypeDecl::TAG_ARRAY || !m_PromptEnabled ||
        Preference(PREF_ASK_MAX_SYM_MEMBERS, 1) == 0)
        return;
    I64 limit = Preference(PREF_MAX_SYMBOL_MEMBERS, DEFAULT_MAX_SYMBOL_MEMBERS);
    if (limit <= 0)
        limit = DEFAULT_MAX_SYMBOL_MEMBERS;
    const U32 count = symbol->GetMemberCount();
    // An array that just fits opens without a question: with a limit of 512, 512 elements pass and
    // 513 bring up the prompt.
    if (I64(count) <= limit)
        return;
    CInputDialog dialog(this);
    dialog.SetTitle(tr("Display <name>").replace(QStringLiteral("<name>"), symbol->GetName().left(50)));
    dialog.SetGroupTitle(tr("Number of elements:"));
    dialog.lineEdit->setText(QString::number(count));
    if (Preference(PREF_DIALOG_SHOW_DNSA, 1) != 0)
        dialog.SetCheckBoxText(tr("Do not show again"));
    const I64 entered = dialog.GetUInt();
    // The tick is stored before the entered number is looked at, so it takes effect even when the
    // dialog gives no number and the expansion is stopped.
    if (dialog.checkBox && dialog.checkBox->isChecked())
        SysVar_SetValue(SysVar_GetRow(PREF_ASK_MAX_SYM_MEMBERS), 0, false);
    if (entered == CInputDialog::NO_UINT) {
        proceed = false;
        return;
    }
    // Zero or the present limit changes nothing, and the expansion goes on. Another number is only
    // parked while the view is still expanding, and the timer is started to apply it. It becomes
    // the common preference, not a property of this array: entering 1000 raises the limit for the
    // children of all rows, and entering 10 lowers it.
    if (entered > 0 && entered != limit) {
        m_PendingMemberLimit = U32(entered);
        GetUpdateTimer()->start();
    }
}

// Applies a parked limit first, even while the target runs, since filtering by row number needs no
// permission to read. The refresh itself waits until updates are allowed: the timer is started
// again on each refusal, so the request is not lost.
void CSymbolsWindow::OnUpdateTimerTimeout()
{
    if (m_PendingMemberLimit != 0) {
        // The preference must be stored before the filter is invalidated, because filterAcceptsRow
        // reads the limit from there. Setting the parked value to 0 keeps it from being applied
        // twice.
        SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), m_PendingMemberLimit, false);
        m_PendingMemberLimit = 0;
        GetProxy()->InvalidateFilter();
    }
    if (IsUpdateAllowed())
        CModelViewWindow::OnUpdateTimerTimeout();
    else
        GetUpdateTimer()->start();
}

void CSymbolsWindow::RestoreState(int doNotRestoreFlags)
{
    // The former value is kept and put back, rather than true, so that a call made while the
    // prompt is already off leaves it off.
    const bool prompt = m_PromptEnabled;
    m_PromptEnabled = false;
    CModelViewWindow::RestoreState(doNotRestoreFlags);
    m_PromptEnabled = prompt;
}

// The base class builds the drag and may return null, which is passed on. Only a Name cell with a
// non-empty key text has its text replaced; otherwise the base class's text stays.
QDrag *CSymbolsWindow::CreateItemDrag(const QModelIndex &viewIndex)
{
    QDrag *drag = CModelViewWindow::CreateItemDrag(viewIndex);
    if (drag && viewIndex.column() == CSymbolsDataModel::COL_NAME) {
        const QString expression = viewIndex.data(ROLE_KEY_TEXT).toString();
        if (!expression.isEmpty())
            drag->mimeData()->setText(expression);
    }
    return drag;
}

void CSymbolsWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    ShowColumn(CSymbolsDataModel::COL_ACCESS, language == ELF_SRC_LANG_CPP, false);
    CModelViewWindow::SetSrcLanguage(language);
}

// Takes an index of the source model, not of the proxy. The actions are updated first, so they
// also follow a click that hits no row.
void CSymbolsWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    UpdateActions();
    if (!modelIndex.isValid())
        return;
    const CSymbol *symbol = m_SymbolsModel->GetSymbol(modelIndex);
    // A row without a valid symbol announces serial number 0 and returns, so the symbol last given
    // to the data-breakpoint actions stays in place.
    if (!symbol || !symbol->IsValid()) {
        emit SymbolSelected(0);
        return;
    }
    emit InstSelected(~0ull);
    emit SymbolSelected(symbol->GetSerialNo());
    DataWindows_SetDataBreakpointSymbol(symbol->GetExpression());
}

void CSymbolsWindow::OnItemActivated(const QModelIndex &modelIndex)
{
    // Enter on the Value cell edits it; elsewhere it goes to the symbol's source.
    if (!modelIndex.isValid() || modelIndex.column() == CSymbolsDataModel::COL_VALUE ||
        (m_SymbolsModel->flags(modelIndex) & Qt::ItemIsEditable))
        return;
    if (QAction *showSource = DataWindows_UserAction("actionShowSource"))
        showSource->trigger();
}

// Searches in two passes over the same candidates, so an exact match further down beats a suffix
// match further up: for "count", a row "count" is found even if "(g_rec).count" stands above it.
// The current row comes first and wins among equal matches. The result is a source-model index.
QModelIndex CSymbolsWindow::FindItem(const QString &text, Qt::CaseSensitivity cs) const
{
    QList<QModelIndex> candidates;
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    if (current.isValid())
        candidates << current;
    for (const QModelIndex &row : CTreeView::GetVisibleRowIndexes(m_TreeView, -1))
        candidates << MapToSource(row).siblingAtColumn(0);
    const auto expression = [this](const QModelIndex &row) {
        const CSymbol *symbol = m_SymbolsModel->GetSymbol(row);
        return symbol ? symbol->GetExpression() : QString();
    };
    for (const QModelIndex &row : std::as_const(candidates))
        if (expression(row).compare(text, cs) == 0)
            return row;
    // Every string ends with the empty string, so without the isEmpty test an empty search text
    // would match the first candidate.
    for (const QModelIndex &row : std::as_const(candidates))
        if (!text.isEmpty() && expression(row).endsWith(text, cs))
            return row;
    return QModelIndex();
}

void CSymbolsWindow::UpdateActions()
{
    const bool cpp = ELF_SrcLang == ELF_SRC_LANG_CPP;
    m_ActionMemberFuncs->setVisible(cpp);
    m_ActionMemberFuncs->setEnabled(cpp);
    // The preference says hide while the action says show, so the check mark is the inverse: a
    // stored 0, or no row at all, gives a checked action.
    m_ActionMemberFuncs->setChecked(Preference(PREF_HIDE_MEMBER_FUNCS, 0) == 0);
    m_ActionRemove->setVisible(m_SymbolsModel->rowCount() > 0);
    m_ActionRemove->setEnabled(m_SymbolsModel->rowCount() > 0);
    // The graph action is looked up by name and may be absent. It is shown only when the current
    // row has a symbol whose expression can be graphed, so it has to be updated again when the
    // current row changes.
    if (QAction *graph = DataWindows_UserAction("actionDataGraphAdd")) {
        const CSymbol *symbol = m_SymbolsModel->GetSymbol(MapToSource(GetCurrentIndex(0)));
        graph->setVisible(symbol && DataWindows_IsExpressionGraphable(symbol->GetExpression()));
    }
    CModelViewWindow::UpdateActions();
}

// Adding the shared actions to this widget lets their shortcuts work while the window has the
// focus. Names without an action are left out.
void CSymbolsWindow::OnGuiInitComplete()
{
    QList<QAction *> actions;
    for (const char *name :
         {"actionBPClearWP", "actionBPSetWP", "actionBPEditDialogWP", "actionDataGraphAdd"})
        if (QAction *action = DataWindows_UserAction(name))
            actions << action;
    addActions(actions);
    CModelViewWindow::OnGuiInitComplete();
}

void CSymbolsWindow::SetPreference(int sysVarId, I64 value)
{
    // These are the two preferences filterAcceptsRow reads, so the rows must be filtered again
    // when either changes. Every id, these two included, still goes on to the base class.
    if (sysVarId == PREF_HIDE_MEMBER_FUNCS || sysVarId == PREF_MAX_SYMBOL_MEMBERS) {
        GetProxy()->InvalidateFilter();
        UpdateActions();
    }
    CModelViewWindow::SetPreference(sysVarId, value);
}

void CSymbolsWindow::OnDeviceWPStateChanged()
{
    m_SymbolsModel->UpdateWatchpointMarks();
    CModelViewWindow::OnDeviceWPStateChanged();
    UpdateActions();
}

// Nothing is taken out of the model here. The window's name and the row's expression are handed to
// the remove action, and without an expression or a registered action the call does nothing.
void CSymbolsWindow::OnActionRemoveTriggered()
{
    const CSymbol *symbol = m_SymbolsModel->GetSymbol(MapToSource(GetCurrentIndex(0)));
    const QString expression = symbol ? symbol->GetExpression() : QString();
    if (expression.isEmpty())
        return;
    const int id = ACTION_GetIdOfQAction(DataWindows_UserAction("actionWindowRemove"));
    if (id >= 0)
        ACTION_Exec(id, GetName(), expression);
}

void CSymbolsWindow::OnActionShowMemberFuncs()
{
    // Qt has already toggled a checkable action when triggered arrives, so isChecked is the new
    // state: a newly checked action stores 0, meaning do not hide.
    const I64 hide = m_ActionMemberFuncs->isChecked() ? 0 : 1;
    // Through Edit.Preference so that every window hears of it; without the commands (a window
    // on its own) this window at least follows.
    if (!App::EditPreference(PREF_HIDE_MEMBER_FUNCS, hide, 0, 0)) {
        SysVar_SetValue(SysVar_GetRow(PREF_HIDE_MEMBER_FUNCS), U64(hide), false);
        // Storing the value does not filter the rows again by itself; this call does that and
        // updates the check mark.
        SetPreference(PREF_HIDE_MEMBER_FUNCS, hide);
    }
}

void CSymbolsWindow::BuildContextMenu(QMenu *menu, bool globals)
{
    const bool current = MapToSource(GetCurrentIndex(0)).isValid();
    // A name without an action adds nothing, so the menu shrinks to the actions that exist.
    const auto add = [menu](const char *name) {
        if (QAction *action = DataWindows_UserAction(name))
            menu->addAction(action);
    };
    // Separators only between entries.
    const auto separate = [menu] {
        // A group may turn out empty, for example when no row is current. Testing the last entry
        // keeps two separators from standing together, and testing for an empty menu keeps one
        // from coming first.
        if (!menu->isEmpty() && !menu->actions().constLast()->isSeparator())
            menu->addSeparator();
    };
    if (current) {
        QAction *clear = DataWindows_UserAction("actionBPClearWP");
        // Set and Clear share one place in the menu. Clear takes it only while its action exists
        // and is visible, so the choice depends on that visibility being up to date before the
        // menu is built.
        add(clear && clear->isVisible() ? "actionBPClearWP" : "actionBPSetWP");
        for (const char *name :
             {"actionBPEditDialogWP", "actionWatchAdd", "actionWatchQuick", "actionDataGraphAdd"})
            add(name);
        separate();
        for (const char *name : {"actionShowPointerValueSrc", "actionShowPointerValueDasm",
                                 "actionShowPointerValueData", "actionShowSource", "actionShowData"})
            add(name);
        if (globals)
            add("actionShowMemoryMap");
    }
    separate();
    if (current)
        AddDisplayFormatMenus(QPoint(), menu);
    else
        AddDisplayFormatMenu(menu);
    separate();
    if (!IsFlat()) {
        menu->addAction(actionExpandAll);
        menu->addAction(actionCollapseAll);
    }
    separate();
    menu->addAction(m_ActionMemberFuncs);
    // The base class holds no pointer to the auto-mode action, which CLocalsWindow creates as its
    // child, so it is found by object name. A window without it simply gets no entry.
    if (!globals)
        if (QAction *autoMode = findChild<QAction *>(QStringLiteral("actionSymAutoMode")))
            menu->addAction(autoMode);
    AddBarEntries(menu, BAR_ENTRIES_FILTER_AND_TOTAL);
    separate();
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu->addAction(exportAction);
    CPopupMenu::SetCopyPasteIcons(menu);
}

// The location arrives as an untyped pointer and must point to an ELF_SYM_LOC. An answer that
// comes in after the target has started again is dropped, so values of an earlier halt do not
// enter the rows.
void CSymbolsWindow::OnDeviceReadSymDataDone(const void *location, U32 numBytes, const char *zone, U8 *data)
{
    if (location && IsUpdateAllowed())
        m_SymbolsModel->OnSymDataAnswer(*static_cast<const ELF_SYM_LOC *>(location), numBytes, zone, data);
}

void CSymbolsWindow::OnDeviceReadSymDataFailed(const void *location, U32 numBytes, const char *zone)
{
    // A failure takes the path of an answer, with null data as its mark, and so passes the same
    // checks.
    OnDeviceReadSymDataDone(location, numBytes, zone, nullptr);
}

void CSymbolsWindow::OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status)
{
    if (IsUpdateAllowed())
        m_SymbolsModel->OnMemAnswer(addr, numBytes, zone, data, status);
}

void CSymbolsWindow::OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone)
{
    // Null data and null status mark the failed read; the model sees it only while updates are
    // allowed.
    OnDeviceReadMemDone(addr, numBytes, zone, nullptr, nullptr);
}

// ---- CLocalsWindow -------------------------------------------------------------------------

CLocalsWindow::CLocalsWindow(QWidget *parent) : CSymbolsWindow(parent, QStringLiteral("Local Data"))
{
    SetFlag(WINDOW_FLAG_LOCAL_SCOPE, true);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetFlag(WINDOW_FLAG_NUMBER_DUPLICATE_KEYS, true);
    m_ActionAutoMode = new QAction(tr("&Auto Mode"), this);
    m_ActionAutoMode->setObjectName(QStringLiteral("actionSymAutoMode"));
    m_ActionAutoMode->setToolTip(tr("Auto Mode"));
    m_ActionAutoMode->setCheckable(true);
    m_ActionAutoMode->setShortcut(QKeySequence(QStringLiteral("Shift+A")));
    m_ActionAutoMode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_ActionAutoMode);
    // Qt emits triggered for a user's action but not for setChecked, so the setChecked call in
    // SetAutoMode does not come back here.
    connect(m_ActionAutoMode, &QAction::triggered, this, [this](bool on) { SetAutoMode(on); });
}

int CLocalsWindow::GetFrameParams(int stackPos, QList<CSymbol> *params)
{
    return LocalData_GetFrameParams(stackPos, params);
}

QString CLocalsWindow::GetEmptyWindowText(DEBUG_STATES state) const
{
    return state == DEBUG_STATE_HALTED ? tr("No local data") : CSymbolsWindow::GetEmptyWindowText(state);
}

// Chooses between reading values again and building a new list. Another function replaces the list
// outright. The same function at another PC replaces it only if the symbols' locations differ;
// after a step from 0x100 to 0x104 with the same locals, the rows stay and only their values are
// refreshed.
void CLocalsWindow::ShowFrame(int stackPos)
{
    if (!IsEnabled() || stackPos < 0)
        return;
    CCallFrame frame;
    CCallStack::GetInstance()->GetFrame(stackPos, &frame);
    // An inlined frame and the function holding it share the PC: the function tells them apart.
    if (frame.PC == m_LastPC && frame.Func == m_LastFunc) {
        UpdateVisibleItems();
        return;
    }
    // Values of a frame other than the top are read in that frame.
    if (!SetSymbolList(LocalData_BuildFrameList(frame, m_AutoMode), frame.Func != m_LastFunc))
        UpdateVisibleItems();
    // The shown frame is remembered for the next call's comparison. Code that needs the list
    // looked at again must reset m_LastPC first, as Clear, SetAutoMode and OnCallFrameEvaluated
    // do.
    m_LastPC = frame.PC;
    m_LastFunc = frame.Func;
    UpdateTitle();
}

void CLocalsWindow::UpdateTitle()
{
    const CDevice *device = CDevice::GetExisting();
    // While the target runs no frame is current, so the title falls back to the window's plain
    // name.
    if (device && device->IsConnected() && !device->IsHalted()) {
        SetWindowTitle(GetName());
        return;
    }
    QString title = tr("Local Data");
    CCallStack *stack = CCallStack::GetInstance();
    CCallFrame frame;
    // The frame is named when it is not the plain top of the halted program's stack: another
    // frame, or a frame of an RTOS task.
    if ((stack->GetSelectedFrameIndex() > 0 || !DataWindows_GetActiveTaskName().isEmpty()) &&
        stack->GetSelectedFrame(&frame)) {
        QString text;
        // The function's name comes first. Without a function the PC is shown, but only if its
        // status is 0, with two hex digits per address byte: an address size of 4 gives 8 digits.
        // If neither is available, the title stays plain.
        if (frame.Func)
            text = ELF_GetSymDisplayName(frame.Func);
        else if (frame.PCStatus == 0)
            text = Util::FormatHex(frame.PC, int(2 * Core::GetAddrSize()));
        if (!text.isEmpty())
            title += QStringLiteral(" @ ") + text;
    }
    SetWindowTitle(title);
}

void CLocalsWindow::OnContextMenuRequested(const QPoint &pos)
{
    CPopupMenu menu(this);
    BuildContextMenu(&menu, false);
    if (!menu.isEmpty())
        CPopupMenu::ExecMenu(&menu, m_TreeView->viewport()->mapToGlobal(pos));
}

void CLocalsWindow::SetAutoMode(bool on)
{
    if (on == m_AutoMode)
        return;
    m_AutoMode = on;
    // The PC and function stay the same when the mode changes, so without this reset ShowFrame
    // would take its same-frame path and keep the list of the old mode.
    m_LastPC = ~0ull;
    m_LastFunc = 0;
    m_ActionAutoMode->setChecked(on);
    const int selected = CCallStack::GetInstance()->GetSelectedFrameIndex();
    // With no frame selected the new mode is only recorded, and the next ShowFrame uses it.
    if (selected >= 0)
        ShowFrame(selected);
}

void CLocalsWindow::Clear()
{
    // The remembered frame must go together with the rows. Otherwise showing the same frame again
    // would only update values, and the window would stay empty.
    m_LastPC = ~0ull;
    m_LastFunc = 0;
    CSymbolsWindow::Clear();
    emit ContentChanged();
}

void CLocalsWindow::OnCallStackUnwinded()
{
    // A limit entered at an expansion applies with the new list.
    if (m_PendingMemberLimit != 0) {
        // The limit is stored here without waiting for the timer. As it is then set to 0, a later
        // timeout does not apply it again.
        SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), m_PendingMemberLimit, false);
        m_PendingMemberLimit = 0;
        GetProxy()->InvalidateFilter();
    }
    const int selected = CCallStack::GetInstance()->GetSelectedFrameIndex();
    // A negative index means that no frame is selected; the top frame, 0, is shown instead.
    ShowFrame(selected < 0 ? 0 : selected);
}

void CLocalsWindow::OnCallFrameEvaluated(int stackPos, U32, U64 *, U8 *)
{
    m_SymbolsModel->ResetValues();
    // Only the PC is forgotten. The list is then built again, but with the function unchanged it
    // replaces the rows only if the locations differ.
    m_LastPC = ~0ull;
    ShowFrame(stackPos);
}

// ---- CGlobalsWindow ------------------------------------------------------------------------

CGlobalsWindow::CGlobalsWindow(QWidget *parent) : CSymbolsWindow(parent, QStringLiteral("Global Data"))
{
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetFlag(WINDOW_FLAG_NUMBER_DUPLICATE_KEYS, true);
}

void CGlobalsWindow::Init()
{
    QElapsedTimer timer;
    timer.start();
    Clear();
    // Passing true skips the comparison of locations, so the new list is installed even if it has
    // the same places as the old one.
    SetSymbolList(GlobalData_BuildList(), true);
    // Whole microseconds are split into milliseconds and a three-digit rest: 12345 prints as
    // 12.345 ms.
    const qint64 us = timer.nsecsElapsed() / 1000;
    qDebug().noquote() << "Globals window initialized in"
                       << QString::asprintf("%d.%03d ms", int(us / 1000), int(us % 1000));
}

void CGlobalsWindow::OnContextMenuRequested(const QPoint &pos)
{
    // Brings the visibility and check marks up to date for the current row before the menu is put
    // together from them.
    UpdateActions();
    CPopupMenu menu(this);
    BuildContextMenu(&menu, true);
    if (!menu.isEmpty())
        CPopupMenu::ExecMenu(&menu, m_TreeView->viewport()->mapToGlobal(pos));
}

// Adds a quiet time to the base rule: after a step at 1000 ms, updates are refused up to 1049 and
// allowed from 1050. The base class asks this method for answers too, so an answer arriving within
// the quiet time is dropped as well.
bool CGlobalsWindow::IsUpdateAllowed() const
{
    // A fast run of single steps reads the globals once, after the last step.
    return CSymbolsWindow::IsUpdateAllowed() &&
           QDateTime::currentMSecsSinceEpoch() - m_LastStepMs >= STEP_QUIET_MS;
}

void CGlobalsWindow::OnDeviceStepped(U64 newPC)
{
    // The time is noted before the base class handles the step, so that an update it asks for
    // already falls into the quiet time.
    m_LastStepMs = QDateTime::currentMSecsSinceEpoch();
    CSymbolsWindow::OnDeviceStepped(newPC);
    // Each step starts its own timer, and only one that finds the quiet time over reads. With
    // steps at 0 and 30 ms, the timer at 50 is refused, as only 20 ms have passed, and the one at
    // 80 updates the rows. With this as context, Qt drops the call if the window is destroyed
    // first.
    QTimer::singleShot(STEP_QUIET_MS, this, [this] { UpdateVisibleItems(); });
}
