// The watched-data window.

#include "views/data/WatchWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/Device.h"
#include "device/common/MonotonicClock.h"
#include "foundation/ScriptConstants.h"
#include "foundation/UserFile.h"
#include "gui/GuiUtils.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/TreeView.h"
#include "program/model/queries/ScopeQueries.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/DataWindowServices.h"

#include <QAction>
#include <QActionGroup>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QToolBar>
#include <QToolButton>

namespace {

// Shows a list of expressions with their values in a tree, keeps it in step with the selected call
// frame and refreshes chosen rows while the target runs. The model holds expressions and their
// evaluated symbols as two parallel lists, and edits copy both, change them together and hand them
// back through ApplyRows. A halt or frame change leads to Reevaluate, which compares frame and
// locations with the remembered ones and either rebuilds the rows or rereads their values. On
// resume a kick tick of the live timer decides whether live ticks follow, and those read the rows
// whose own rate makes them due. Menu choices and typed or dropped texts go through ACTION_Exec,
// while moves and in-place edits act on the rows directly.
CSymbolsDataModel *MakeWatchModel(CTreeView *view)
{
    return new CWatchDataModel(view);
}

const QLatin1String WATCH_WINDOW_BASE_NAME("Watched Data");
// What other windows' drags offer: a symbol record, or plain text.
const QLatin1String SYMBOL_DRAG_FORMAT(".symbol");

// Where a drag of a watch row started, shared by all watch windows; View is null while no such
// drag lives.
struct WATCH_DRAG_SOURCE
{
    // A QPointer, so it turns null by itself if the view is destroyed in the middle of a drag.
    QPointer<CTreeView> View;
    // Top-level row in the source model; -1 while no drag lives. OnDragDrop checks it against the
    // expression count before moving.
    int Row = -1;
};
WATCH_DRAG_SOURCE s_DragSource;

enum : int
{
    TOOL_BUTTON_WIDTH = 22,
    MAX_ZONE_ENTRIES = 16, // zone names beyond these are not offered
};

void AddSeparator(QMenu *menu)
{
    // Separators only between entries.
    if (!menu->isEmpty() && !menu->actions().constLast()->isSeparator())
        menu->addSeparator();
}

// An action that cannot be found is left out, so the menus can name actions without checking for
// them first.
void AddUserAction(QMenu *menu, const char *objectName)
{
    if (QAction *action = DataWindows_UserAction(objectName))
        menu->addAction(action);
}

// Whether the probe offers values while the target runs: true background access or its
// emulation through short halts.
bool HasBgMemAccessMode()
{
    // Asks for an existing device and tests it for null, so opening a menu works without a
    // connection.
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected() && device->GetHWCapability(HW_CAP_BMA) != 0;
}

} // namespace

CWatchWindow::CWatchWindow(QWidget *parent, U32 windowFlags)
    : CSymbolsWindow(parent, QStringLiteral("Watched Data"), MakeWatchModel)
{
    // The cast relies on MakeWatchModel being the factory passed to the base constructor. The
    // pointer is set before the flags below, because OnFlagChanged hands the entry-row flag on to
    // this model.
    m_WatchModel = static_cast<CWatchDataModel *>(GetSymbolsModel());
    if (objectName().isEmpty() || objectName() == QLatin1String("SymbolsWindow"))
        setObjectName(QStringLiteral("WatchWindow"));
    resize(230, 231);
    SetWindowTitle(QStringLiteral("Watched Data"));
    setWindowIcon(GUI_GetIcon(QStringLiteral("eye.png")));
    setContextMenuPolicy(Qt::CustomContextMenu);

    m_ActionMoveUp = new QAction(GUI_GetIcon(QStringLiteral("arrow-up-blue.png")), tr("Move &Up"), this);
    m_ActionMoveUp->setObjectName(QStringLiteral("actionWatchMoveUp"));
    m_ActionMoveUp->setIconText(tr("Move item up"));
    m_ActionMoveUp->setToolTip(tr("Move Up"));
    m_ActionMoveUp->setStatusTip(tr("move item up"));
    m_ActionMoveUp->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ActionMoveUp->setIconVisibleInMenu(false);
    m_ActionMoveDown =
        new QAction(GUI_GetIcon(QStringLiteral("arrow-down-blue.png")), tr("Move &Down"), this);
    m_ActionMoveDown->setObjectName(QStringLiteral("actionWatchMoveDown"));
    m_ActionMoveDown->setIconText(tr("Move item down"));
    m_ActionMoveDown->setToolTip(tr("Move Down"));
    m_ActionMoveDown->setStatusTip(tr("Move item down"));
    m_ActionMoveDown->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ActionMoveDown->setIconVisibleInMenu(false);
    // With the WidgetWithChildrenShortcut context a shortcut works only for a widget that owns the
    // action, so the actions are added to the window itself and not just to menus and tool bar.
    addAction(m_ActionMoveDown);
    addAction(m_ActionMoveUp);
    addAction(m_ActionRemove);

    SetFlag(WINDOW_FLAG_LOCAL_SCOPE, true);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, true);
    SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, true);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetFlag(WINDOW_FLAG_NUMBER_DUPLICATE_KEYS, true);
    SetFlag(WINDOW_FLAG_ENTRY_ROW, (windowFlags & WINDOW_FLAG_ENTRY_ROW) != 0);
    m_WatchModel->SetEntryRowShown((windowFlags & WINDOW_FLAG_ENTRY_ROW) != 0);

    // These columns start hidden; the user's saved layout can differ from this default.
    for (int column :
         {CSymbolsDataModel::COL_REFRESH, CSymbolsDataModel::COL_ACCESS, CSymbolsDataModel::COL_SCOPE,
          CSymbolsDataModel::COL_TYPE, CSymbolsDataModel::COL_SIZE})
        ShowColumn(column, false, false);

    m_LiveTimer.setInterval(LIVE_TICK_MS);
    m_LiveTimer.setSingleShot(false);
    connect(&m_LiveTimer, &QTimer::timeout, this, &CWatchWindow::OnLiveUpdateTimerTimeout);
    connect(m_ActionMoveUp, &QAction::triggered, this, &CWatchWindow::OnActionMoveUpTriggered);
    connect(m_ActionMoveDown, &QAction::triggered, this, &CWatchWindow::OnActionMoveDownTriggered);
    // An entry typed into the entry row takes the command road, so it is echoed and recorded.
    connect(m_WatchModel, &CWatchDataModel::EntryTextEntered, this,
            [this](const QString &text) { ACTION_Exec(ACTION_ID_WINDOW_ADD, GetName(), text); });
    // An edit of an existing row is applied directly, unlike a new entry, which goes through the
    // command above.
    connect(m_WatchModel, &CWatchDataModel::ExpressionEdited, this,
            [this](int row, const QString &text) { ReplaceExpression(row, text); });
    // Connected after the move handlers, and Qt runs direct connections in the order they were
    // made. The enabled states are therefore worked out from the row's new position, for example
    // Move Up goes grey once the row has reached the top.
    connect(m_ActionMoveUp, &QAction::triggered, this, &CWatchWindow::UpdateActions);
    connect(m_ActionMoveDown, &QAction::triggered, this, &CWatchWindow::UpdateActions);
    // Rows are dragged to move them; texts from other windows are dropped in.
    GetView()->setDragDropMode(QAbstractItemView::DragDrop);
    if (QAction *add = GetFormAction(QStringLiteral("actionWinAdd")))
        add->setIcon(GUI_GetIcon(QStringLiteral("eye--plus.png")));
    if (QAction *clear = GetFormAction(QStringLiteral("actionWinClear")))
        clear->setText(tr("&Remove All"));
    BuildToolBar();
    // Row order belongs to the user: moves and drops work on row numbers and the user file is
    // written in that order, so the view must not sort.
    GetView()->setSortingEnabled(false);
    GetView()->header()->setSortIndicatorShown(false);
    emit ContentChanged();
    // Paired with the destructor. IsMatched uses the count to resolve the window name without a
    // number, so both sides must stay balanced.
    ++s_WatchWindowCount;
}

CWatchWindow::~CWatchWindow()
{
    --s_WatchWindowCount;
}

void CWatchWindow::BuildToolBar()
{
    // A tool bar the base window already has is reused; a new one is made and registered only when
    // there is none or it is of another type.
    m_ToolBar = qobject_cast<QToolBar *>(GetToolBar());
    if (!m_ToolBar) {
        m_ToolBar = new QToolBar(this);
        m_ToolBar->setObjectName(QStringLiteral("WatchToolBar"));
        SetToolBar(m_ToolBar);
    }
    // The empty expanding label takes up the free width and so pushes the move buttons to the
    // right edge.
    auto *spring = new QLabel(m_ToolBar);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_ToolBar->addWidget(spring);
    m_ToolBar->addAction(m_ActionMoveUp);
    m_ToolBar->addAction(m_ActionMoveDown);
    for (QAction *action : {m_ActionMoveUp, m_ActionMoveDown}) {
        // Held down, a button keeps moving the row, twice as fast as the default repeat.
        if (auto *button = qobject_cast<QToolButton *>(m_ToolBar->widgetForAction(action))) {
            button->setAutoRepeat(true);
            button->setAutoRepeatInterval(button->autoRepeatInterval() / 2);
            // Focus by Tab only: a mouse click on the button leaves the keyboard focus where it
            // was.
            button->setFocusPolicy(Qt::TabFocus);
            button->setFixedWidth(TOOL_BUTTON_WIDTH);
        }
    }
    m_ToolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_ToolBar);
    UpdateToolBarHeight();
    m_ToolBar->hide();
}

// ---- Context menu

void CWatchWindow::SetPresetContextMenu(QMenu *menu)
{
    // Setting the same menu again must return here, since the delete below would otherwise destroy
    // the menu that is about to be stored.
    if (menu == m_PresetContextMenu)
        return;
    // The window owns the preset menu: the old one is deleted here and the new one becomes a
    // child. Null removes the preset, and the built menu is used again.
    delete m_PresetContextMenu;
    m_PresetContextMenu = menu;
    // The flags are passed along because setParent with a parent alone resets them, and the menu
    // would lose its popup window type.
    if (menu)
        menu->setParent(this, menu->windowFlags());
}

void CWatchWindow::OnContextMenuRequested(const QPoint &pos)
{
    const QPoint global = GetView()->viewport()->mapToGlobal(pos);
    // A preset menu replaces the built one completely, and the actions are not updated for it.
    if (m_PresetContextMenu) {
        CPopupMenu::ExecMenu(m_PresetContextMenu, global);
        return;
    }
    UpdateActions();
    CPopupMenu menu(this);
    BuildContextMenu(&menu);
    if (!menu.isEmpty())
        CPopupMenu::ExecMenu(&menu, global);
}

void CWatchWindow::OnActionAddTriggered()
{
    ACTION_Exec(ACTION_ID_WATCH_DIALOG);
}

void CWatchWindow::BuildContextMenu(QMenu *menu)
{
    const QModelIndex item = MapToSource(GetCurrentIndex(0));
    // Members of an expanded expression count as valid too; the entry row and empty space do not,
    // and get the reduced menu.
    const bool valid = item.isValid() && !m_WatchModel->IsEntryRow(item);
    if (valid) {
        // Only a top-level row stands for an expression; a member cannot be removed on its own.
        if (!item.parent().isValid())
            menu->addAction(m_ActionRemove);
        // The set and clear entries share one place: clear is offered while its action is visible,
        // otherwise set.
        QAction *clear = DataWindows_UserAction("actionBPClearWP");
        AddUserAction(menu, clear && clear->isVisible() ? "actionBPClearWP" : "actionBPSetWP");
        AddUserAction(menu, "actionBPEditDialogWP");
        AddUserAction(menu, "actionDataGraphAdd");
        AddSeparator(menu);
        for (const char *name : {"actionShowPointerValueSrc", "actionShowPointerValueDasm",
                                 "actionShowPointerValueData", "actionShowSource", "actionShowData"})
            AddUserAction(menu, name);
    }
    AddSeparator(menu);
    if (valid) {
        AddDisplayFormatMenus(QPoint(), menu);
    } else {
        AddSeparator(menu);
        AddDisplayFormatMenu(menu);
    }
    // Rate and zone are offered only where the connected probe has background access, as a rate
    // has no effect without it.
    if (valid && HasBgMemAccessMode()) {
        AddRefreshRateMenu(menu, item);
        AddMemZoneMenu(menu, item);
    }
    AddSeparator(menu);
    for (const char *name : {"actionWinAdd", "actionWinClear"})
        if (QAction *action = GetFormAction(QLatin1String(name)))
            menu->addAction(action);
    AddExpandCollapseActions(menu);
    AddSeparator(menu);
    menu->addAction(m_ActionMemberFuncs);
    AddBarEntries(menu, BAR_ENTRY_TOOL_BAR | BAR_ENTRIES_FILTER_AND_TOTAL);
    AddSeparator(menu);
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu->addAction(exportAction);
}

void CWatchWindow::AddRefreshRateMenu(QMenu *menu, const QModelIndex &item)
{
    QMenu *rates = menu->addMenu(tr("Re&fresh Rate"));
    auto *group = new QActionGroup(rates);
    // The qualified call reads the value stored in the table and skips the overrides of data() in
    // the derived models. A negative rate is shown as Off, and a rate that is not in REFRESH_RATES
    // leaves no entry checked.
    const int current =
        qMax(0, m_WatchModel->CTableModel::data(item.siblingAtColumn(0), ROLE_REFRESH_RATE).toInt());
    for (int rate : REFRESH_RATES) {
        QAction *action = rates->addAction(rate == 0 ? QStringLiteral("Off")
                                                     : QString::fromLatin1(Const_GetSpeedText(rate, true)));
        action->setCheckable(true);
        action->setChecked(rate == current);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, action] { OnRefreshRateMenuActionTriggered(action); });
    }
}

void CWatchWindow::AddMemZoneMenu(QMenu *menu, const QModelIndex &item)
{
    const CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    const DEVICE_TARGET_INFO info = device->GetTargetInfo();
    if (info.MemZoneCount <= 0)
        return;
    QMenu *zones = menu->addMenu(tr("Memory &Zone"));
    auto *group = new QActionGroup(zones);
    const QString current =
        m_WatchModel->CTableModel::data(item.siblingAtColumn(0), ROLE_MEMORY_ZONE).toString();
    const int count = qMin(info.MemZoneCount, int(DEVICE_MAX_MEM_ZONES));
    for (int i = 0; i < count; ++i) {
        // The length is bounded by the field size, so a zone name that fills its field without a
        // terminating zero is not read past its end.
        const QString name =
            i < MAX_ZONE_ENTRIES
                ? QString::fromLatin1(info.MemZones[i],
                                      int(strnlen(info.MemZones[i], DEVICE_MEM_ZONE_NAME_SIZE)))
                : QString();
        // The leading blank is part of the action's text, so the trigger handler must trim it
        // before using the text as a zone name.
        QAction *action = zones->addAction(QLatin1Char(' ') + name);
        action->setCheckable(true);
        // An item without a stored zone is in the default one, shown as the first entry; otherwise
        // the entry with the same name is checked.
        action->setChecked(current.isEmpty() ? i == 0 : name == current);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { OnMemZoneMenuActionTriggered(action); });
    }
}

void CWatchWindow::OnRefreshRateMenuActionTriggered(QAction *action)
{
    const QModelIndex item = MapToSource(GetCurrentIndex(0));
    // Looked up again at trigger time instead of being captured when the menu was built. Without a
    // symbol there is no expression to name in the command.
    const CSymbol *symbol = m_WatchModel->GetSymbol(item);
    if (!action || !symbol)
        return;
    // The menu text itself is the command's argument, and only Off needs translating, to 0.
    QString rate = action->text();
    if (rate == QLatin1String("Off"))
        rate = QStringLiteral("0");
    ACTION_Exec(ACTION_ID_EDIT_REFRESH_RATE, symbol->GetExpression(), rate);
    m_WatchModel->EmitRowChanged(item.siblingAtColumn(0), item.siblingAtColumn(0));
}

void CWatchWindow::OnMemZoneMenuActionTriggered(QAction *action)
{
    const QModelIndex item = MapToSource(GetCurrentIndex(0));
    if (!action || !item.isValid() || m_WatchModel->IsEntryRow(item))
        return;
    QString zone = action->text().trimmed();
    // The default zone is stored as an empty name, which AddMemZoneMenu and the user file both
    // take as no zone set.
    if (zone == QLatin1String("Default"))
        zone.clear();
    ACTION_Exec(ACTION_ID_EDIT_MEM_ZONE, item.siblingAtColumn(0).data().toString(), zone);
    const QModelIndex type = item.siblingAtColumn(CSymbolsDataModel::COL_TYPE);
    emit m_WatchModel->dataChanged(type, type);
}

void CWatchWindow::UpdateActions()
{
    CSymbolsWindow::UpdateActions();
    // Only an expression row can be removed or moved, and only where there is room to move it.
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    // Counts expressions, not model rows, so the entry row behind them can be neither moved nor
    // removed. With 3 expressions and row 2 current, 2 + 1 < 3 is false and Move Down is disabled,
    // while Move Up stays enabled.
    const int count = int(m_WatchModel->GetExpressions().size());
    const bool topLevel = current.isValid() && !current.parent().isValid() && current.row() < count;
    m_ActionRemove->setEnabled(topLevel);
    m_ActionMoveUp->setEnabled(topLevel && current.row() > 0);
    m_ActionMoveDown->setEnabled(topLevel && current.row() + 1 < count);
}

// ---- Drag and drop

void CWatchWindow::AnnounceAllChanged()
{
    const int rows = m_WatchModel->rowCount();
    // Without rows there is no last index to build the range from, so only the repaint remains.
    if (rows > 0)
        m_WatchModel->EmitDataChanged(m_WatchModel->index(0, 0),
                                      m_WatchModel->index(rows - 1, CSymbolsDataModel::COLUMN_COUNT - 1));
    GetView()->viewport()->update();
}

QDrag *CWatchWindow::CreateItemDrag(const QModelIndex &viewIndex)
{
    QDrag *drag = CSymbolsWindow::CreateItemDrag(viewIndex);
    if (!drag)
        return nullptr;
    s_DragSource.View = GetView();
    // A drag that starts on a member records the expression it belongs to, so dropping it moves
    // the whole expression.
    s_DragSource.Row = TopLevelRowOf(MapToSource(viewIndex));
    // The drag object lives until its drop is done; after it no drop is a move of this row.
    connect(drag, &QObject::destroyed, GetView(), [] {
        s_DragSource.View = nullptr;
        s_DragSource.Row = -1;
    });
    return drag;
}

// Climbs from a member to its top-level row. An invalid index, such as the empty area below the
// rows, gives the symbol count, which callers take as the position behind the last row.
int CWatchWindow::TopLevelRowOf(const QModelIndex &modelIndex) const
{
    if (!modelIndex.isValid())
        return m_WatchModel->GetSymbolCount();
    QModelIndex top = modelIndex;
    while (top.parent().isValid())
        top = top.parent();
    return top.row();
}

// Drop positions are relative to the widget that received the event, while IndexAt needs viewport
// coordinates. When the window itself was the receiver, the point is mapped up to the top-level
// window and down into the viewport; without a receiver it is taken as viewport coordinates
// already.
QPoint CWatchWindow::DropPosInViewport(const QDropEvent *event) const
{
    const QPoint pos = event->position().toPoint();
    auto *receiver = qobject_cast<QWidget *>(m_DragEventReceiver);
    QWidget *viewport = GetView()->viewport();
    if (!receiver || receiver == viewport)
        return pos;
    return viewport->mapFrom(receiver->window(), receiver->mapTo(receiver->window(), pos));
}

void CWatchWindow::OnDragEnter(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data && (data->hasFormat(SYMBOL_DRAG_FORMAT) || data->hasFormat(QStringLiteral("text/plain"))) &&
        GetView()->dragDropMode() != QAbstractItemView::NoDragDrop)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CWatchWindow::OnDragMove(QDragMoveEvent *event)
{
    const QModelIndex target = IndexAt(DropPosInViewport(event));
    CTreeView *view = GetView();
    const int row = TopLevelRowOf(target);
    // Move events come in quickly, so the marker is set and the view repainted only when the
    // target row changes.
    if (view->GetDropMarkerRow() != row) {
        view->SetDropMarkerRow(row);
        view->viewport()->update();
    }
    if (event->mimeData() &&
        (event->mimeData()->hasText() || event->mimeData()->hasFormat(SYMBOL_DRAG_FORMAT)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CWatchWindow::OnDragLeave(QDragLeaveEvent *event)
{
    Q_UNUSED(event);
    // Row -1 stands for no drop marker; OnDragDrop ends with the same reset.
    GetView()->SetDropMarkerRow(-1);
    GetView()->viewport()->update();
}

void CWatchWindow::OnDragDrop(QDropEvent *event)
{
    const QAbstractItemView::DragDropMode mode = GetView()->dragDropMode();
    const QMimeData *data = event->mimeData();
    if ((mode == QAbstractItemView::DropOnly || mode == QAbstractItemView::DragDrop) && data &&
        data->hasText()) {
        const QModelIndex target = IndexAt(DropPosInViewport(event));
        // A drop on a member acts on the expression it belongs to.
        const int targetRow = TopLevelRowOf(target);
        const int count = int(m_WatchModel->GetExpressions().size());
        // The same view as source means a move. A drop from another watch window takes the text
        // branches below and adds a copy here.
        if (s_DragSource.View == GetView()) {
            const int from = s_DragSource.Row;
            // Taking out the dragged row shifts the rows below it up by one, so a downward target
            // is reduced: from 1 onto 4 gives 3, while from 4 onto 1 stays 1. A drop below the
            // last of 5 rows is limited to 4. A drop on the row right after the source gives the
            // source row itself, and nothing moves.
            const int to = qMin(from < targetRow ? targetRow - 1 : targetRow, count - 1);
            if (from >= 0 && from < count && to >= 0 && from != to) {
                MoveExpression(from, to);
                SetCurrentItem(MapFromSource(m_WatchModel->index(to, 0)));
            }
        } else if (targetRow < count) {
            // Inserts in front of the row under the mouse; a drop on the entry row or on empty
            // space appends instead.
            ACTION_Exec(ACTION_ID_WINDOW_INSERT, GetName(), data->text(), QString::number(targetRow));
        } else {
            ACTION_Exec(ACTION_ID_WINDOW_ADD, GetName(), data->text());
        }
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
    // The marker and the drag source are reset on rejected drops as well, so no later drop is
    // taken for a move of this row.
    GetView()->SetDropMarkerRow(-1);
    AnnounceAllChanged();
    s_DragSource.View = nullptr;
    s_DragSource.Row = -1;
}

bool CWatchWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The view's own drop handling does not know watch rows: drops on the viewport are the
    // window's.
    if (GetView() && watched == GetView()->viewport()) {
        // Valid only during the dispatch: DropPosInViewport reads it to tell which widget the
        // event's position refers to, and it is cleared before returning.
        m_DragEventReceiver = watched;
        const bool handled = DispatchDragEvent(event);
        m_DragEventReceiver = nullptr;
        if (handled)
            return true;
    }
    if (watched != this)
        return CSymbolsWindow::eventFilter(watched, event);
    // Set around the base filter in the same way, so drag handlers reached from there map
    // positions from the window and not from the viewport.
    m_DragEventReceiver = this;
    const bool result = CSymbolsWindow::eventFilter(watched, event);
    m_DragEventReceiver = nullptr;
    return result;
}

bool CWatchWindow::IsMatched(const QString &input) const
{
    // The bare name stands for the window whose number equals the count of open watch windows:
    // with three open, "Watched Data" matches "Watched Data 3".
    if (input == WATCH_WINDOW_BASE_NAME)
        return GetName() == WATCH_WINDOW_BASE_NAME + QLatin1Char(' ') + QString::number(s_WatchWindowCount);
    return CSymbolsWindow::IsMatched(input);
}

// ---- Expressions

CSymbol CWatchWindow::MakeWatchSymbol(CExpression &expression, int row) const
{
    Q_UNUSED(row);
    // Evaluation changes the expression, hence the non-const reference; callers store the
    // evaluated object, not an earlier copy.
    expression.Evaluate(CSrcLoc());
    CSymbol symbol = expression.GetValue();
    if (symbol.IsValid())
        symbol.MarkExpressionRoot();
    // Named after the typed text even when evaluation failed, so an unresolved expression still
    // has a row the user can recognise.
    symbol.SetName(expression.GetText());
    return symbol;
}

void CWatchWindow::ApplyRows(const QList<CExpression> &expressions, const QList<CSymbol> &symbols)
{
    // The base versions are called by name on purpose. This class's BackupState would overwrite
    // m_BackupExpressions, and its RestoreState would put the backed-up expressions in place of
    // the rows just set.
    CModelViewWindow::BackupState();
    const bool prompt = m_PromptEnabled;
    // No prompt may come up while rows are being replaced; the previous setting is put back
    // afterwards, not simply switched on.
    m_PromptEnabled = false;
    m_WatchModel->SetRows(expressions, symbols);
    CModelViewWindow::RestoreState(1);
    m_PromptEnabled = prompt;
}

void CWatchWindow::AddExpression(const QString &text)
{
    InsertExpression(text, int(m_WatchModel->GetExpressions().size()));
}

bool CWatchWindow::InsertExpression(const QString &text, int row)
{
    if (text.trimmed().isEmpty())
        return false;
    // Both lists are changed at the same index, because entry i of one belongs to entry i of the
    // other. A row equal to the size is allowed and appends.
    QList<CExpression> expressions = m_WatchModel->GetExpressions();
    QList<CSymbol> symbols = m_WatchModel->GetShownSymbols();
    const bool inRange = row >= 0 && row <= expressions.size();
    if (inRange) {
        CExpression expression(text.trimmed());
        CSymbol symbol = MakeWatchSymbol(expression, row);
        expressions.insert(row, expression);
        symbols.insert(row, symbol);
        ApplyRows(expressions, symbols);
    }
    // Runs for a row out of range too; the return value alone tells the caller that nothing was
    // inserted.
    UpdateVisibleItems();
    KickLiveTimer();
    emit ContentChanged();
    return inRange;
}

bool CWatchWindow::RemoveExpression(const QString &text)
{
    const QList<CExpression> &expressions = m_WatchModel->GetExpressions();
    int row = -1;
    // The same text can be watched more than once, so the current row is preferred when it
    // matches. Otherwise the search below takes the first match.
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    if (current.isValid() && !current.parent().isValid() && current.row() < expressions.size() &&
        expressions.at(current.row()).GetText() == text)
        row = current.row();
    for (int i = 0; row < 0 && i < expressions.size(); ++i)
        if (expressions.at(i).GetText() == text)
            row = i;
    // Only an exact match is removed: a text that merely ends like another ("x" and "s.x")
    // names a different expression.
    if (row < 0)
        return false;
    RemoveRow(row);
    emit ContentChanged();
    return true;
}

void CWatchWindow::RemoveRow(int row)
{
    QList<CExpression> expressions = m_WatchModel->GetExpressions();
    QList<CSymbol> symbols = m_WatchModel->GetShownSymbols();
    if (row < 0 || row >= expressions.size())
        return;
    expressions.removeAt(row);
    symbols.removeAt(row);
    ApplyRows(expressions, symbols);
}

void CWatchWindow::ReplaceExpression(int row, const QString &text)
{
    // Unchanged text returns early, so closing the editor without a change does not evaluate the
    // row anew.
    if (row < 0 || row >= m_WatchModel->GetExpressions().size() ||
        m_WatchModel->GetExpressionText(row) == text)
        return;
    // The old row goes first. Blank text is refused by InsertExpression, so clearing the text of a
    // row removes it.
    RemoveRow(row);
    AddExpression(text);
}

// Moves the row within the model without evaluating it again, with the view state saved and
// prompts held back as in ApplyRows.
void CWatchWindow::MoveExpression(int from, int to)
{
    CModelViewWindow::BackupState();
    const bool prompt = m_PromptEnabled;
    m_PromptEnabled = false;
    m_WatchModel->MoveRow(from, to);
    CModelViewWindow::RestoreState(1);
    m_PromptEnabled = prompt;
}

void CWatchWindow::OnActionMoveUpTriggered()
{
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    // The upper bound excludes the entry row, which is top-level but holds no expression. The
    // action can also come from a shortcut, so its enabled state is not relied on.
    if (!current.isValid() || current.parent().isValid() || current.row() <= 0 ||
        current.row() >= m_WatchModel->GetExpressions().size())
        return;
    const int row = current.row();
    MoveExpression(row, row - 1);
    SetCurrentItem(GetView()->model()->index(row - 1, 0));
}

void CWatchWindow::OnActionMoveDownTriggered()
{
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    if (!current.isValid() || current.parent().isValid() ||
        current.row() + 1 >= m_WatchModel->GetExpressions().size())
        return;
    const int row = current.row();
    MoveExpression(row, row + 1);
    SetCurrentItem(GetView()->model()->index(row + 1, 0));
}

QModelIndex CWatchWindow::FindExpression(const QString &text) const
{
    const QList<CExpression> &expressions = m_WatchModel->GetExpressions();
    for (int i = 0; i < expressions.size(); ++i)
        if (expressions.at(i).GetText() == text)
            return m_WatchModel->index(i, 0);
    return QModelIndex();
}

ITEM_EDIT_RESULTS CWatchWindow::AddItem(const QString &text)
{
    return InsertItem(text, int(m_WatchModel->GetExpressions().size()));
}

ITEM_EDIT_RESULTS CWatchWindow::InsertItem(const QString &text, int row)
{
    // Blank text gives the same result as a bad row, since InsertExpression returns false for
    // both.
    return InsertExpression(text, row) ? ITEM_EDIT_DONE : ITEM_EDIT_ROW_OUT_OF_RANGE;
}

ITEM_EDIT_RESULTS CWatchWindow::RemoveItem(const QString &text)
{
    return RemoveExpression(text) ? ITEM_EDIT_DONE : ITEM_EDIT_NOT_FOUND;
}

// Rounds down to a supported rate: 0 and below turn refreshing off, 2 to 4 give 2, and 5 or more
// give 5. So 3 becomes 2 and 50 becomes 5.
int CWatchWindow::NormaliseRefreshRate(int hz)
{
    if (hz < 1)
        return 0;
    if (hz == 1)
        return 1;
    if (hz < 5)
        return 2;
    return 5;
}

void CWatchWindow::SetItemRefreshRate(const QModelIndex &modelIndex, int hz)
{
    if (!modelIndex.isValid() || m_WatchModel->IsEntryRow(modelIndex))
        return;
    const QModelIndex item = modelIndex.siblingAtColumn(0);
    // Rates stored in the item's subtree are cleared before the new one is set, so no older value
    // further down stays in its way.
    m_WatchModel->ClearItemAttributesTree(item, ROLE_REFRESH_RATE, true);
    m_WatchModel->SetItemRoleValue(item, ROLE_REFRESH_RATE, NormaliseRefreshRate(hz), false, true);
    m_WatchModel->EmitRowChanged(item, item);
    // The rate may be the first or the last live one in view, so the timer has to decide again
    // whether to run.
    KickLiveTimer();
}

// ---- User file

QStringList CWatchWindow::GetUserConfigLines() const
{
    QStringList lines;
    const QList<CExpression> &expressions = m_WatchModel->GetExpressions();
    for (int row = 0; row < expressions.size(); ++row) {
        const QModelIndex item = m_WatchModel->index(row, 0);
        WATCH_USER_LINE line;
        line.Expression = expressions.at(row).GetText();
        if (line.Expression.isEmpty())
            continue;
        // Read from the table's own storage, so the file gets the raw numbers and not a display
        // text.
        line.RefreshRate = m_WatchModel->CTableModel::data(item, ROLE_REFRESH_RATE).toInt();
        line.DisplayFormat = m_WatchModel->CTableModel::data(item, ROLE_DISPLAY_FORMAT).toInt();
        line.MemoryZone = m_WatchModel->CTableModel::data(item, ROLE_MEMORY_ZONE).toString();
        line.Window = GetName();
        lines << WatchUserLine_Format(line);
    }
    return lines;
}

QString CWatchWindow::GetUserConfigStr(const CUserFile &file) const
{
    // With saving of expressions switched off, the lines already in the file are written back, so
    // the stored list survives the session unchanged.
    QStringList lines = IsSessionSaveDisabled(SESSION_SAVE_EXPRESSIONS)
                            ? file.GetLines(QLatin1String(WATCH_USER_LINE_KEY))
                            : GetUserConfigLines();
    const QString own = CSymbolsWindow::GetUserConfigStr(file);
    if (!own.isEmpty())
        lines << own;
    return lines.join(QLatin1Char('\n'));
}

void CWatchWindow::ConfigureUser(const CUserFile &file)
{
    const QList<WATCH_USER_LINE> records = WatchUserLine_ParseAll(file.GetLines(), GetName(), MAX_USER_LINES);
    // Taken once before the loop and not extended by it. An expression that was not shown before
    // and has two lines in the file therefore gets two rows, while lines of one already shown all
    // go to its first row.
    QStringList existing;
    for (const CExpression &expression : m_WatchModel->GetExpressions())
        existing << expression.GetText();
    for (const WATCH_USER_LINE &record : records) {
        int row = int(existing.indexOf(record.Expression));
        if (row < 0) {
            AddExpression(record.Expression);
            // AddExpression appends, so the new row is the last one.
            row = int(m_WatchModel->GetExpressions().size()) - 1;
        }
        const QModelIndex item = m_WatchModel->index(row, 0);
        if (!item.isValid())
            continue;
        // A value the item has already (an earlier line of the same expression) is kept.
        if (record.RefreshRate > 0 && m_WatchModel->CTableModel::data(item, ROLE_REFRESH_RATE).toInt() == 0)
            SetItemRefreshRate(item, record.RefreshRate);
        if (record.DisplayFormat > 0 &&
            m_WatchModel->CTableModel::data(item, ROLE_DISPLAY_FORMAT).toInt() == 0)
            m_WatchModel->SetItemRoleValue(item, ROLE_DISPLAY_FORMAT, record.DisplayFormat, false, true);
        if (!record.MemoryZone.isEmpty() &&
            m_WatchModel->CTableModel::data(item, ROLE_MEMORY_ZONE).toString().isEmpty())
            m_WatchModel->SetItemRoleValue(item, ROLE_MEMORY_ZONE, record.MemoryZone, false, true);
    }
    CSymbolsWindow::ConfigureUser(file);
}

// ---- State

bool CWatchWindow::IsEmpty() const
{
    // The entry row counts as content, so a window that shows it is not empty even without
    // expressions.
    if (TestFlag(WINDOW_FLAG_ENTRY_ROW))
        return false;
    return m_WatchModel->GetExpressions().isEmpty();
}

void CWatchWindow::Clear()
{
    CSymbolsWindow::Clear();
    // Refresh times belong to row ids that are gone now, and the forgotten frame makes the next
    // Reevaluate compare against nothing remembered.
    m_LastRefreshMs.clear();
    ForgetEvaluatedFrame();
}

void CWatchWindow::BackupState()
{
    // Keeps the expressions in addition to the view state, because RestoreState rebuilds the rows
    // from them and not from the old symbols.
    m_BackupExpressions = m_WatchModel->GetExpressions();
    CModelViewWindow::BackupState();
}

void CWatchWindow::RestoreState(int doNotRestoreFlags)
{
    const QList<CExpression> backup = m_BackupExpressions;
    m_WatchModel->Clear();
    QList<CExpression> expressions;
    QList<CSymbol> symbols;
    // Iterates by value, since evaluation changes the expression and the changed copy is the one
    // to store. The symbols are made anew, so they fit the program and scope of the moment.
    for (CExpression expression : backup) {
        symbols << MakeWatchSymbol(expression, int(expressions.size()));
        expressions << expression;
    }
    // The rows must exist before the base restores its state, as that state refers to them.
    m_WatchModel->SetRows(expressions, symbols);
    const bool prompt = m_PromptEnabled;
    m_PromptEnabled = false;
    CModelViewWindow::RestoreState(doNotRestoreFlags);
    m_PromptEnabled = prompt;
    KickLiveTimer();
}

void CWatchWindow::OnFlagChanged(U32 flag, bool value)
{
    if (flag == WINDOW_FLAG_ENTRY_ROW && m_WatchModel)
        m_WatchModel->SetEntryRowShown(value);
    CSymbolsWindow::OnFlagChanged(flag, value);
}

bool CWatchWindow::IsUpdateAllowed() const
{
    // While running, values are read only on live ticks (never on the decision tick after a
    // change, which goes live only where the probe reads memory in the background).
    return CSymbolsWindow::IsUpdateAllowed() ||
           (m_LiveTimer.isActive() && m_LiveTimer.interval() == LIVE_TICK_MS);
}

void CWatchWindow::OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses)
{
    Q_UNUSED(stackPos);
    Q_UNUSED(count);
    Q_UNUSED(values);
    Q_UNUSED(statuses);
    // The arguments are not needed: Reevaluate asks the call stack for the selected frame itself.
    Reevaluate(false);
    m_WatchModel->ClearAttributes(CTableModel::ATTR_LAST_VALUE);
}

void CWatchWindow::OnUpdateTimerTimeout()
{
    CSymbolsWindow::OnUpdateTimerTimeout();
}

void CWatchWindow::OnCallStackUnwinded()
{
    // A new stack after a halt: its frames are new ones even where PC and stack pointer repeat,
    // and the values read before it was published were read in no valid frame. The rows are
    // rebuilt only where the function or a place changed; else their values are read again.
    m_LastFrameIndex = -1;
    Reevaluate(false);
}

// Sets values that a real frame is not expected to have. The index -1 alone makes the quick exit
// in Reevaluate fail as soon as a frame is selected.
void CWatchWindow::ForgetEvaluatedFrame()
{
    m_LastPC = ~0ull;
    m_LastFunc = 0;
    m_LastFrameIndex = -1;
    m_LastSP = ~0ull;
    m_LastLocations.clear();
}

void CWatchWindow::Reevaluate(bool force)
{
    // Without a call stack or a selected frame this stays a default frame with index -1, and the
    // expressions are still evaluated, but the scope is left as it is.
    CCallFrame frame;
    CCallStack *stack = CCallStack::GetInstance();
    const int index = stack ? stack->GetSelectedFrameIndex() : -1;
    if (stack && index >= 0)
        stack->GetFrame(index, &frame);
    // Same frame, PC, function and stack pointer: names resolve as before, so refreshing the
    // visible values is enough. The stack pointer tells apart two calls of the same function that
    // stopped at the same PC.
    if (!force && index == m_LastFrameIndex && frame.PC == m_LastPC && frame.Func == m_LastFunc &&
        frame.SP == m_LastSP) {
        UpdateVisibleItems();
        return;
    }
    // Names are looked up in the selected frame's function, whoever set the scope last (a
    // condition judged at the halt address, a tool tip at another line).
    if (index >= 0 && frame.IsValid()) {
        // The scope must be set before the expressions are evaluated below, since their names are
        // looked up in it. A frame without a known function falls back to its PC.
        if (frame.Func)
            ELF_SetScopeFunc(frame.Func);
        else
            ELF_SetScopeAddr(frame.PC);
    }
    QList<CExpression> expressions = m_WatchModel->GetExpressions();
    QList<CSymbol> symbols;
    QList<ELF_SYM_LOC> locations;
    for (int row = 0; row < expressions.size(); ++row) {
        symbols << MakeWatchSymbol(expressions[row], row);
        locations << symbols.constLast().GetLocation();
    }
    // Lists of different length count as changed, which also covers the first run after
    // ForgetEvaluatedFrame emptied the remembered one.
    bool sameLocations = locations.size() == m_LastLocations.size();
    for (qsizetype i = 0; sameLocations && i < locations.size(); ++i)
        sameLocations = ElfLoc_Equal(locations[i], m_LastLocations[i]);
    // A rebuild is the costly way and is taken when forced, in another function or when a location
    // differs. If p->x pointed elsewhere after a step, its location differs and the rows are
    // rebuilt; if just its value changed, they stay.
    if (force || frame.Func != m_LastFunc || !sameLocations) {
        ApplyRows(expressions, symbols);
        emit ContentChanged();
    } else {
        // The same places: the shown values are read again, in this frame.
        m_WatchModel->UpdateExpressions(expressions);
        m_WatchModel->ResetValues();
        UpdateVisibleItems();
    }
    // Remembered after both branches, so the next call compares with the frame these rows were
    // evaluated in.
    m_LastPC = frame.PC;
    m_LastFunc = frame.Func;
    m_LastFrameIndex = index;
    m_LastSP = frame.SP;
    m_LastLocations = locations;
}

void CWatchWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    KickLiveTimer();
    CSymbolsWindow::OnDeviceResumeDone(mode);
}

void CWatchWindow::OnStartupComplete(U64 pc)
{
    Q_UNUSED(pc);
    KickLiveTimer();
}

// ---- Live refresh

void CWatchWindow::KickLiveTimer()
{
    // The short interval doubles as a mark: OnLiveUpdateTimerTimeout recognises the decision tick
    // by it, so KICK_TICK_MS and LIVE_TICK_MS must differ. Calling this again restarts the wait,
    // and several changes in a row lead to one decision.
    m_LiveTimer.setInterval(KICK_TICK_MS);
    m_LiveTimer.start();
}

bool CWatchWindow::IsAnyVisibleItemLive() const
{
    // Only rows in view count, so a live item scrolled out of view does not keep the target being
    // read.
    for (const QModelIndex &viewIndex : CTreeView::GetVisibleRowIndexes(GetView(), 0)) {
        if (m_WatchModel->CTableModel::data(MapToSource(viewIndex), ROLE_REFRESH_RATE).toInt() > 0)
            return true;
    }
    return false;
}

bool CWatchWindow::IsLiveUpdatePossible() const
{
    // The visible rows are checked last, after the device tests have ruled out the cases where no
    // live read can happen.
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected() && device->IsStartupComplete() && !device->IsHalted() &&
           device->IsBgMemAccessAvailable() && IsAnyVisibleItemLive();
}

void CWatchWindow::UpdateLiveUpdate()
{
    const bool live = IsLiveUpdatePossible();
    if (live && !m_LiveTimer.isActive()) {
        m_LiveTimer.setInterval(LIVE_TICK_MS);
        m_LiveTimer.start();
    } else if (!live && m_LiveTimer.isActive()) {
        // The interval is put back to the live one even when stopping, so a stopped timer is not
        // left marked as a kick.
        m_LiveTimer.setInterval(LIVE_TICK_MS);
        m_LiveTimer.stop();
    }
}

QModelIndexList CWatchWindow::GetDueItems()
{
    QModelIndexList due;
    QMap<U32, U64> kept;
    const U64 now = Clock_NowMs();
    // Every visible row counts, the last one too.
    for (const QModelIndex &viewIndex : CTreeView::GetVisibleRowIndexes(GetView(), 0)) {
        const QModelIndex item = MapToSource(viewIndex);
        const int rate = m_WatchModel->CTableModel::data(item, ROLE_REFRESH_RATE).toInt();
        if (rate <= 0 || !m_WatchModel->GetSymbol(item))
            continue;
        const U32 id = m_WatchModel->GetRowId(item);
        // Milliseconds between two reads: a rate of 5 gives 200, 2 gives 500. The rate is above 0
        // here, which keeps the division valid.
        const U64 period = U64(1000 / rate);
        const U64 last = m_LastRefreshMs.value(id, 0);
        // An id without an entry yields 0 and is due at once, so an item scrolled into view is
        // read on the next live tick.
        if (last == 0 || now - last >= period) {
            kept.insert(id, now);
            due << item;
        } else {
            // An item not yet due keeps its old time; storing the current one would push its read
            // back on every tick.
            kept.insert(id, last);
        }
    }
    // Only items live in view are remembered: removed or scrolled-away items are forgotten.
    m_LastRefreshMs = kept;
    return due;
}

void CWatchWindow::OnLiveUpdateTimerTimeout()
{
    // Done before the checks, so that a halt, a lost connection or the last live row going out of
    // view stops the timer even though the function returns right after.
    UpdateLiveUpdate();
    const CDevice *device = CDevice::GetExisting();
    // While a cell is being edited nothing is read or rebuilt, because a rebuild would replace the
    // row under the editor. The timer goes on, and a later tick tries again.
    if (m_WatchModel->GetExpressions().isEmpty() || !IsVisible() || !device ||
        !device->IsBgMemAccessAvailable() || GetView()->IsEditing() || device->IsHalted())
        return;
    if (m_LiveTimer.interval() == KICK_TICK_MS) {
        // Stopped first because UpdateLiveUpdate sets the live interval only on an inactive timer.
        // Without the stop it would go on at the kick interval and each tick would be taken for a
        // decision.
        m_LiveTimer.stop();
        UpdateLiveUpdate();
        return;
    }
    const QModelIndexList due = GetDueItems();
    if (due.isEmpty())
        return;
    // The due items are read now, through the probe's background access, although the target runs.
    m_WatchModel->SetReadWhileRunning(true);
    if (HasDueRowMoved(due))
        RebuildAndReadLive(due);
    else
        ReadLiveItems(due);
    m_WatchModel->SetReadWhileRunning(false);
}

bool CWatchWindow::HasDueRowMoved(const QModelIndexList &due)
{
    // Several due members of one expression share its top-level row; the set makes sure it is
    // evaluated once.
    QSet<int> rows;
    for (QModelIndex item : due) {
        while (item.parent().isValid())
            item = item.parent();
        rows.insert(item.row());
    }
    // The running firmware may have moved what an expression reaches (a pointer changed): only
    // a fresh evaluation tells, and a moved row must not go on reading its old address.
    QList<CExpression> expressions = m_WatchModel->GetExpressions();
    for (const int row : rows) {
        if (row < 0 || row >= expressions.size())
            continue;
        if (!m_WatchModel->HasSameLocation(row, MakeWatchSymbol(expressions[row], row)))
            return true;
    }
    return false;
}

void CWatchWindow::RebuildAndReadLive(const QModelIndexList &due)
{
    // Ids are gathered before the rebuild, because the model indexes in the list do not outlive
    // the replaced rows.
    QSet<U32> dueIds;
    for (const QModelIndex &item : due)
        dueIds.insert(m_WatchModel->GetRowId(item));
    // The selected frame's PC has not changed while running, so the rebuild is forced; the ids
    // survive it, which finds the due items again in the new tree. Rows that are not due (Off
    // among them) are not read by the rebuild.
    m_WatchModel->SetReadWhileRunning(false);
    Reevaluate(true);
    // Reading is on again when this returns, as it was on entry; the caller switches it off.
    m_WatchModel->SetReadWhileRunning(true);
    QModelIndexList reread;
    for (const QModelIndex &viewIndex : CTreeView::GetVisibleRowIndexes(GetView(), 0)) {
        const QModelIndex item = MapToSource(viewIndex);
        if (dueIds.contains(m_WatchModel->GetRowId(item)))
            reread << item;
    }
    ReadLiveItems(reread);
}

void CWatchWindow::ReadLiveItems(const QModelIndexList &items)
{
    for (const QModelIndex &item : items) {
        // The up-to-date mark is taken away before UpdateItem, so the value counts as stale when
        // the update runs, and the row is announced only after its new value is in.
        m_WatchModel->SetItemRoleValue(item, ROLE_UP_TO_DATE, 0, false, true);
        m_WatchModel->UpdateItem(item);
        m_WatchModel->EmitRowChanged(item, item);
    }
}
