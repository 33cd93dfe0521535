/*
 * Shows a table model in a tree view, with a sort and filter proxy between the two. SetView or
 * SetFilterHeaderView has to come before SetModel, which builds the proxy only once a view is
 * attached. Device events mark items out of date, Update starts a short timer, and its timeout
 * asks the model for the rows on screen; the data that arrives passes through OnDataChanged, which
 * grades what changed. View indexes belong to the proxy and model indexes to the source, so the
 * methods convert between them all along. BackupState and RestoreState carry the user's layout
 * over a reload.
 */
#include "gui/ModelViewWindow.h"
#include "gui/StepQueue.h"

#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/Colors.h"
#include "gui/CsvCell.h"
#include "gui/DockWindow.h"
#include "gui/FilterHeaderView.h"
#include "gui/Fonts.h"
#include "gui/ItemRoles.h"
#include "gui/PopupMenu.h"
#include "gui/SortFilter.h"
#include "gui/TableHeader.h"
#include "gui/TableModel.h"
#include "gui/ToolTip.h"
#include "gui/TreeView.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>

namespace {

enum : int
{
    DRAG_ICON_SIZE = 16,
    MIN_EXTENT = 0,
    MAX_EXTENT = 0xFFFF,
};

QAction *MakeAction(QWidget *owner, const char *objectName, const char *text, const char *toolTip,
                    const char *shortcut, bool checkable, bool statusTip)
{
    auto *action = new QAction(owner);
    action->setObjectName(QLatin1String(objectName));
    action->setText(QCoreApplication::translate("ModelViewWindow", text));
    action->setToolTip(QCoreApplication::translate("ModelViewWindow", toolTip));
    if (statusTip)
        action->setStatusTip(action->toolTip());
    if (shortcut)
        action->setShortcut(QKeySequence(QLatin1String(shortcut)));
    // The key works only while the focus is in the owner or its children. Plain keys such as 1 to
    // 5 would otherwise be ambiguous as soon as two of these windows are open in one main window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setCheckable(checkable);
    return action;
}

} // namespace

CModelViewWindow::CModelViewWindow(QWidget *parent, const QString &name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags)
{
    m_UpdateTimer = new QTimer(this);
    m_WatchdogTimer = new QTimer(this);
    // The taller of the two item fonts sets the height. GetVisibleRowCount divides by this value
    // and SelectVisibleRow multiplies with it, so both rely on the view drawing its rows at this
    // height.
    m_RowHeight =
        qMax(GUI_GetLineHeight(FONT_ITEM_NAME), GUI_GetLineHeight(FONT_ITEM_VALUE)) + ROW_HEIGHT_EXTRA;
    // Has to run before AddActions and the connections below, which use the action pointers it
    // creates.
    BuildForm();
    setMinimumSize(MIN_EXTENT, MIN_EXTENT);
    setMaximumSize(MAX_EXTENT, MAX_EXTENT);
    setContextMenuPolicy(Qt::CustomContextMenu);
    AddActions();
    ConnectAction(this, actionExpandAll, &QAction::triggered, this,
                  &CModelViewWindow::OnActionExpandAllTriggered);
    ConnectAction(this, actionCollapseAll, &QAction::triggered, this,
                  &CModelViewWindow::OnActionCollapseAllTriggered);
    ConnectAction(this, actionToggleFilterBar, &QAction::triggered, this,
                  &CModelViewWindow::OnActionToggleFilterBarTriggered);
    ConnectAction(this, actionToggleTotalValueBar, &QAction::triggered, this,
                  &CModelViewWindow::OnActionToggleValueBarTriggered);
    for (QAction *format : {actionDisplayAsBinary, actionDisplayAsDec, actionDisplayAsDefault,
                            actionDisplayAsHex, actionDisplayAsChar})
        ConnectAction(this, format, &QAction::triggered, this,
                      &CModelViewWindow::OnItemDisplayFormatActTriggered);
    ConnectAction(this, actionRefreshItem, &QAction::triggered, this,
                  &CModelViewWindow::OnActionRefreshItemTriggered);
    ConnectAction(this, actionRefreshAll, &QAction::triggered, this,
                  &CModelViewWindow::OnActionRefreshAllTriggered);
    connect(m_UpdateTimer, &QTimer::timeout, this, &CModelViewWindow::OnUpdateTimerTimeout);
    connect(m_WatchdogTimer, &QTimer::timeout, this, &CModelViewWindow::OnWatchdogTimerTimeout);
    installEventFilter(this);
    if (!IsActive()) {
        Repaint();
        CWindow::SetActive(true);
        Repaint();
    }
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    m_UpdateTimer->setInterval(UPDATE_DELAY_MS);
    m_UpdateTimer->setSingleShot(true);
    m_WatchdogTimer->setInterval(WATCHDOG_DELAY_MS);
    m_WatchdogTimer->setSingleShot(true);
}

CModelViewWindow::~CModelViewWindow()
{
    // The view, its header and the proxy outlive this part of the window (Qt deletes them
    // with the widget base): they must not reach its slots or its event filter any more.
    if (m_View) {
        // The scroll bars and the selection model send their signals themselves, so disconnecting
        // the view alone would leave their connections in place. The selection model can be null
        // when no model was set.
        for (QObject *sender :
             {static_cast<QObject *>(m_View), static_cast<QObject *>(m_View->horizontalScrollBar()),
              static_cast<QObject *>(m_View->verticalScrollBar()),
              static_cast<QObject *>(m_View->selectionModel())})
            if (sender)
                disconnect(sender, nullptr, this, nullptr);
        m_View->removeEventFilter(this);
        m_View->viewport()->removeEventFilter(this);
    }
    if (m_Header) {
        disconnect(m_Header, nullptr, this, nullptr);
        m_Header->viewport()->removeEventFilter(this);
    }
    // Also drops the lambda that SetModel connected, because that connection names this window as
    // its context object.
    if (m_Proxy)
        disconnect(m_Proxy, nullptr, this, nullptr);
    if (m_FilterHeader)
        m_FilterHeader->removeEventFilter(this);
    ClearStateBackup();
}

void CModelViewWindow::BuildForm()
{
    setWindowTitle(QStringLiteral("ModelViewWindow"));
    resize(220, 245);
    setAutoFillBackground(true);
    actionExpandAll = MakeAction(this, "actionExpandAll", "E&xpand All", "Expand All", "Alt++", false, false);
    actionExpandAll->setIcon(QIcon(QStringLiteral(":/Resources/Icons/toggle-small-expand-all.png")));
    actionCollapseAll =
        MakeAction(this, "actionCollapseAll", "C&ollapse All", "Collapse All", "Alt+-", false, false);
    actionCollapseAll->setIcon(QIcon(QStringLiteral(":/Resources/Icons/toggle-small-all.png")));
    // The digit keys follow the order of the submenu built in AddDisplayFormatMenus: 1 default, 2
    // hexadecimal, 3 decimal, 4 binary, 5 character.
    actionDisplayAsBinary = MakeAction(this, "actionDisplayAsBinary", "&Binary",
                                       "Show Value in Binary Representation", "4", true, true);
    actionDisplayAsDec = MakeAction(this, "actionDisplayAsDec", "&Decimal",
                                    "Show Value in Decimal Representation", "3", true, true);
    actionDisplayAsDefault = MakeAction(this, "actionDisplayAsDefault", "&Default",
                                        "Show Value in Default Representation", "1", true, true);
    actionDisplayAsHex = MakeAction(this, "actionDisplayAsHex", "&Hexadecimal",
                                    "Show Value in Hexadecimal Representation", "2", true, true);
    actionDisplayAsChar = MakeAction(this, "actionDisplayAsChar", "&Character",
                                     "Show Value in Charachter Representation", "5", true, true);
    actionRefreshItem =
        MakeAction(this, "actionRefreshItem", "&Refresh Item", "Refresh Selected Item", nullptr, false, true);
    actionRefreshAll =
        MakeAction(this, "actionRefreshAll", "Refres&h All", "Refresh All Items", nullptr, false, true);
    actionToggleFilterBar =
        MakeAction(this, "actionToggleFilterBar", "&Filter Bar", "Show Filter Bar", nullptr, true, false);
    // Tool buttons take their label from the icon text, so a button reads "Show Filter Bar" where
    // the menu entry reads "Filter Bar".
    actionToggleFilterBar->setIconText(actionToggleFilterBar->toolTip());
    actionToggleTotalValueBar = MakeAction(this, "actionToggleTotalValueBar", "&Total Value Bar",
                                           "Show Total Value Bar", nullptr, true, false);
    actionToggleTotalValueBar->setIconText(actionToggleTotalValueBar->toolTip());
}

void CModelViewWindow::AddActions()
{
    for (const char *name : {"actionFormatAuto", "actionFormatBinary", "actionFormatChar", "actionFormatDec",
                             "actionFormatHex"}) {
        // A name that yields no action is skipped, so a window without these shared actions still
        // gets its own ones below.
        if (QAction *action = GetFormAction(QLatin1String(name)))
            addAction(action);
    }
    const std::pair<QAction *, int> formats[] = {{actionDisplayAsDefault, Util::DISPLAY_FORMAT_DEFAULT},
                                                 {actionDisplayAsHex, Util::DISPLAY_FORMAT_HEX},
                                                 {actionDisplayAsDec, Util::DISPLAY_FORMAT_DEC},
                                                 {actionDisplayAsBinary, Util::DISPLAY_FORMAT_BINARY},
                                                 {actionDisplayAsChar, Util::DISPLAY_FORMAT_CHAR}};
    for (const auto &[action, format] : formats) {
        // OnItemDisplayFormatActTriggered reads the format back from this data, so an action
        // without it could not be told apart there. Being a child of the window is not enough for
        // a shortcut to work; addAction is what ties the key to the window.
        action->setData(format);
        addAction(action);
    }
    for (QAction *action : {actionRefreshItem, actionRefreshAll, actionExpandAll, actionCollapseAll,
                            actionToggleFilterBar, actionToggleTotalValueBar})
        addAction(action);
}

// ---- Attaching

void CModelViewWindow::SetView(CTreeView *view, bool withFilterHeader)
{
    if (!view)
        return;
    m_View = view;
    m_Header = view->header();
    // Only here does the window create the filter header itself, hand it the view and make it the
    // central widget. SetFilterHeaderView passes false because its header already holds the view.
    if (withFilterHeader) {
        m_FilterHeader = new CFilterHeaderView(this);
        m_FilterHeader->SetTreeView(view);
        m_FilterHeader->installEventFilter(this);
        setCentralWidget(m_FilterHeader);
    }
    setFocusProxy(view->viewport());
    connect(m_Header, &QHeaderView::sectionResized, this, &CModelViewWindow::OnColumnResized);
    connect(m_Header, &QHeaderView::sortIndicatorChanged, this, &CModelViewWindow::OnSortIndicatorChanged);
    connect(m_Header, &QHeaderView::sectionHandleDoubleClicked, this,
            &CModelViewWindow::OnTableHeaderColDivDblClick);
    connect(view, &QTreeView::collapsed, this, &CModelViewWindow::OnItemCollapsed);
    connect(view, &QTreeView::expanded, this, &CModelViewWindow::OnItemExpanded);
    connect(view, &CTreeView::AboutToExpand, this, &CModelViewWindow::OnItemAboutToExpand);
    connect(view, &CTreeView::AboutToCollapse, this, &CModelViewWindow::OnItemAboutToCollapse);
    connect(view, &CTreeView::DropDownItemSelected, this, &CModelViewWindow::OnDropDownItemSelected);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CModelViewWindow::OnScrollBarValueChanged);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CModelViewWindow::OnScrollBarValueChanged);
    // Key events arrive at the view and mouse events at its viewport, so both need the filter.
    // Events of the header's viewport get no handling in eventFilter here and go straight on to
    // CWindow.
    m_Header->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

// Takes over a filter header that already contains a tree view. It is neither made the central
// widget nor given an event filter here, so placing it is up to the caller; FitColumns does
// nothing until the window has a visible central widget.
void CModelViewWindow::SetFilterHeaderView(CFilterHeaderView *filterHeader)
{
    if (!filterHeader)
        return;
    m_FilterHeader = filterHeader;
    SetView(filterHeader->GetTreeView(), false);
}

void CModelViewWindow::SetModel(CTableModel *model, CSortFilter *proxy)
{
    // Stored even without a view, so row counts and invalidation work on the bare model. The
    // proxy, the selection handling and the change marks need SetView first.
    m_Model = model;
    if (!m_View || !model)
        return;
    // QAbstractItemView::setModel makes a new selection model and leaves the old one to its
    // caller, hence the delete below. Setting the model the view already has keeps the selection
    // model, so the two pointers are compared before anything is deleted.
    QItemSelectionModel *oldSelection = m_View->selectionModel();
    if (!proxy)
        proxy = new CSortFilter(m_View, model);
    m_Proxy = proxy;
    proxy->setSourceModel(model);
    m_View->setModel(proxy);
    if (oldSelection && oldSelection != m_View->selectionModel())
        delete oldSelection;
    QItemSelectionModel *selection = m_View->selectionModel();
    // A selection model that was kept is still connected from the previous call; without this,
    // each change of the current item would be handled twice.
    disconnect(selection, nullptr, this, nullptr);
    connect(selection, &QItemSelectionModel::currentChanged, this, &CModelViewWindow::OnSelectionChanged);
    connect(proxy, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                OnDataChanged(topLeft, bottomRight);
            });
    m_View->setIndentation(IsFlat() ? 0 : m_Indentation);
}

// ---- Indexes and counts

QModelIndex CModelViewWindow::MapToSource(const QModelIndex &viewIndex) const
{
    // The result belongs to the source model, which is what the calls on m_Model need. Without a
    // model it is an invalid index, and reading a role from that gives an empty value.
    return m_Model ? m_Model->MapToSource(viewIndex) : QModelIndex();
}

QModelIndex CModelViewWindow::MapFromSource(const QModelIndex &modelIndex) const
{
    return m_Model ? m_Model->MapFromSource(modelIndex) : QModelIndex();
}

// Returns a view index. A negative column gives the current cell itself; any other column gives
// that cell of the current row. With the current item in column 2, GetCurrentIndex(0) answers the
// first cell of the same row.
QModelIndex CModelViewWindow::GetCurrentIndex(int column) const
{
    if (!m_View)
        return QModelIndex();
    const QModelIndex current = m_View->currentIndex();
    return column < 0 || !current.isValid() ? current : current.sibling(current.row(), column);
}

// Unlike GetCurrentIndex this answers a model index, ready for use on m_Model. Empty space below
// the rows gives an invalid one.
QModelIndex CModelViewWindow::IndexAt(const QPoint &viewportPos) const
{
    return m_View ? MapToSource(m_View->indexAt(viewportPos)) : QModelIndex();
}

bool CModelViewWindow::IsItemEdited(const QModelIndex &viewIndex) const
{
    if (!m_View || !m_View->IsEditing())
        return false;
    // An invalid index asks whether anything at all is being edited, as ShowContextMenu does.
    if (!viewIndex.isValid())
        return true;
    const QModelIndex edited = m_View->GetEditIndex();
    // The edited cell is moved to the asked column before the comparison, so the whole row counts
    // as edited: with an editor open in column 1 of a row, column 0 of that row answers true as
    // well.
    return edited.isValid() && edited.sibling(edited.row(), viewIndex.column()) == viewIndex;
}

int CModelViewWindow::GetColumnCount() const
{
    if (m_Header)
        return m_Header->count();
    return m_Model ? m_Model->columnCount() : 0;
}

// Counts the columns not hidden. ShowColumn relies on it to keep at least one, and
// LastVisibleColumn takes it minus one as a position.
int CModelViewWindow::GetVisibleColumnCount() const
{
    if (m_Header)
        return m_Header->count() - m_Header->hiddenSectionCount();
    return m_Model ? m_Model->columnCount() : 0;
}

// Counts top-level rows of the source model, so rows the filter hides are included. With
// WINDOW_FLAG_ENTRY_ROW set one row is not content: 5 rows give 4, or 5 with includeExtraRow, and
// 0 stays 0.
int CModelViewWindow::GetRowCount(bool includeExtraRow) const
{
    if (!m_Model)
        return 0;
    const int rows = m_Model->rowCount();
    return !includeExtraRow && TestFlag(WINDOW_FLAG_ENTRY_ROW) && rows > 0 ? rows - 1 : rows;
}

// The number of whole rows that fit, whether or not there are that many: a viewport 200 pixels
// high with rows of 18 gives 11. The guard on the row height also prevents a division by zero.
int CModelViewWindow::GetVisibleRowCount() const
{
    if (!m_View || m_RowHeight <= 0)
        return 0;
    return m_View->viewport()->height() / m_RowHeight;
}

QByteArray CModelViewWindow::GetHeaderState() const
{
    return m_Header ? m_Header->saveState() : QByteArray();
}

// False only when there is no header. An empty state is accepted and leaves the header as it is,
// so a first start without saved settings needs no special case.
bool CModelViewWindow::RestoreHeaderState(const QByteArray &state)
{
    if (!m_Header)
        return false;
    if (!state.isEmpty())
        m_Header->restoreState(state);
    return true;
}

// The entry row counts as content here, so a table that holds nothing else is not empty.
// OnVisibilityChanged asks GetRowCount(false) instead and does treat such a table as unfilled.
bool CModelViewWindow::IsEmpty() const
{
    return GetRowCount(true) == 0;
}

QVariant CModelViewWindow::GetItemDisplayFormat(const QModelIndex &modelIndex) const
{
    return modelIndex.isValid() ? modelIndex.data(ROLE_DISPLAY_FORMAT) : QVariant();
}

// A preference without a variable reads as off.
bool CModelViewWindow::GetPreference(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row && SysVar_GetValue(row) != 0;
}

// ---- The update cycle

void CModelViewWindow::Update(U64, U8)
{
    // Starting a running single-shot timer begins its wait anew, so a burst of calls ends in one
    // refresh after the last of them. Three calls in quick succession read the visible rows once,
    // not three times.
    m_UpdateTimer->start();
}

void CModelViewWindow::OnUpdateTimerTimeout()
{
    UpdateVisibleItems();
}

void CModelViewWindow::UpdateVisibleItems()
{
    if (!IsOpen() || !m_View || !m_Model)
        return;
    // Nothing is requested while a step is queued, and no new attempt is scheduled here: the items
    // stay out of date until a later call of Update or of this method.
    if (GUI_IsStepQueued())
        return;
    // Only rows on screen are asked for, which keeps the cost independent of the table's size. The
    // view yields proxy indexes, hence the mapping before the model is asked.
    for (const QModelIndex &row : CTreeView::GetVisibleRowIndexes(m_View, -1)) {
        const QModelIndex item = MapToSource(row);
        if (m_Model->IsUpdateNeeded(item))
            m_Model->UpdateItem(item);
    }
}

// Each scroll movement restarts the wait, so rows that merely pass by are not requested by this
// path; the refresh comes once scrolling pauses.
void CModelViewWindow::OnScrollBarValueChanged()
{
    m_WatchdogTimer->start();
}

void CModelViewWindow::OnWatchdogTimerTimeout()
{
    if (!m_Model)
        return;
    // Released before the refresh, so that IsUpdateNeeded judges the rows by the state after the
    // release.
    m_Model->ReleaseRequestedItems();
    UpdateVisibleItems();
}

// Requests nothing by itself. A handler that wants new values right away calls UpdateVisibleItems
// afterwards, as OnDeviceWriteAccess does.
void CModelViewWindow::InvalidateItems()
{
    if (m_Model)
        m_Model->InvalidateAllItems();
}

// Drops the last value together with the change level, so OnDataChanged takes the next value of
// each item as a new starting point and not as a change.
void CModelViewWindow::ResetChangeMarks()
{
    if (!m_Model)
        return;
    m_Model->ClearAttributes(CTableModel::ATTR_LAST_VALUE);
    m_Model->ClearAttributes(CTableModel::ATTR_CHANGE_LEVEL);
}

// Compares each fresh value with the last one seen. Say 5 arrives with no last value: the level
// becomes MAX_LEVEL_MARK and 5 is stored. When 7 follows, the level becomes 1 and 7 is stored.
// Another 7 changes nothing, so the level goes on ageing with the steps.
void CModelViewWindow::OnDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!m_Model || !m_View)
        return;
    QModelIndex index = topLeft;
    while (index.isValid()) {
        const QModelIndex item = MapToSource(index);
        const QVariant raw = item.data(ROLE_SORT_VALUE);
        // Items still waiting for data, or without a sortable value, are passed over; a stale
        // value must not count as a change.
        if (item.data(ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE && raw.isValid()) {
            const U64 value = raw.toULongLong();
            const QVariant last = item.data(ROLE_LAST_VALUE);
            if (last.isValid()) {
                const int level = item.data(ROLE_CHANGE_LEVEL).toInt();
                if (level != 0 && value != last.toULongLong()) {
                    m_Model->setData(item, 1, ROLE_CHANGE_LEVEL);
                    m_Model->setData(item, QVariant::fromValue<U64>(value), ROLE_LAST_VALUE);
                } else if (level == 0) {
                    // An unset level reads as 0, for instance after the levels alone were cleared.
                    // The item is then marked as having no recent change and its last value is
                    // left as it is.
                    m_Model->setData(item, int(MAX_LEVEL_MARK), ROLE_CHANGE_LEVEL);
                }
            } else {
                m_Model->setData(item, int(MAX_LEVEL_MARK), ROLE_CHANGE_LEVEL);
                m_Model->setData(item, QVariant::fromValue<U64>(value), ROLE_LAST_VALUE);
            }
        }
        // The walk follows the rows as shown, so open children inside the range are visited too.
        // For a range of rows 2 to 4 with row 3 open, the children have another parent and do not
        // end the loop; row 5 does.
        const QModelIndex next = m_View->indexBelow(index);
        if (!next.isValid() || (next.parent() == bottomRight.parent() && next.row() > bottomRight.row()))
            break;
        index = next;
    }
}

// ---- Device events

void CModelViewWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    // Marked before the base handler runs, so that a refresh started from there finds the items
    // out of date.
    InvalidateItems();
    CWindow::OnDeviceHaltDone(newPC, reason);
}

void CModelViewWindow::OnDeviceStepped(U64 newPC)
{
    if (m_Model) {
        // Each step ages the marks by one, so a change fades over several steps. A hidden window
        // drops its levels instead, but keeps the last values for comparison.
        if (IsVisible())
            m_Model->AgeChangeLevels(1);
        else
            m_Model->ClearAttributes(CTableModel::ATTR_CHANGE_LEVEL);
    }
    InvalidateItems();
    CWindow::OnDeviceStepped(newPC);
}

void CModelViewWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    InvalidateItems();
    // Values from before a reset are no basis for comparison; the first ones read afterwards start
    // afresh.
    ResetChangeMarks();
    CWindow::OnDeviceResetDone(newPC, mode);
}

void CModelViewWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    if (mode == GO_USER && m_Model) {
        // One resume in this mode ages the marks as much as three steps would. Other modes leave
        // them alone. The repaint is needed because no new data arrives at this point to redraw
        // the rows.
        m_Model->AgeChangeLevels(3);
        Repaint();
    }
    CWindow::OnDeviceResumeDone(mode);
}

void CModelViewWindow::OnDeviceDisconnectDone()
{
    InvalidateItems();
    // The constructor turns this flag off, so unless a window sets it, the rows stay on display
    // after a disconnect and are only marked out of date.
    if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    CWindow::UpdateActions();
}

void CModelViewWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP)
{
    ResetChangeMarks();
    CWindow::OnDeviceSetExecStateDone(pc, statusPC, sp, statusSP);
}

void CModelViewWindow::OnDeviceWriteAccess(bool)
{
    // A disabled window does not even mark its items here, so whoever enables it has to see to the
    // refresh.
    if (!IsEnabled())
        return;
    InvalidateItems();
    UpdateVisibleItems();
}

void CModelViewWindow::OnPluginReconfigured(const QString &, int)
{
    InvalidateItems();
    UpdateVisibleItems();
}

void CModelViewWindow::OnCallFrameEvaluated(int, U32, U64 *, U8 *)
{
    ResetChangeMarks();
}

// ---- CWindow operations

void CModelViewWindow::Repaint()
{
    if (!IsVisible())
        return;
    // Announces all top-level rows as changed, which makes the view read them again through the
    // proxy and also leads through OnDataChanged. Both counts must be above zero, since the last
    // index is built from them minus one.
    if (m_Model && GetRowCount(true) > 0 && GetColumnCount() > 0)
        m_Model->EmitDataChanged(m_Model->index(0, 0),
                                 m_Model->index(GetRowCount(true) - 1, m_Model->columnCount() - 1));
    update();
}

void CModelViewWindow::Clear()
{
    if (m_Model)
        m_Model->Clear();
    emit ContentChanged();
}

void CModelViewWindow::UnselectAll()
{
    ClearCurrentItem();
}

void CModelViewWindow::ClearCurrentItem()
{
    if (!m_View)
        return;
    m_View->setCurrentIndex(QModelIndex());
    UpdateViewport();
}

void CModelViewWindow::ScrollTo(const QModelIndex &viewIndex, int hint)
{
    if (m_View)
        m_View->scrollTo(viewIndex, QAbstractItemView::ScrollHint(hint));
}

void CModelViewWindow::UpdateViewport()
{
    if (m_View)
        m_View->viewport()->update();
}

void CModelViewWindow::ScrollToTop()
{
    if (m_View)
        m_View->verticalScrollBar()->setValue(m_View->verticalScrollBar()->minimum());
}

void CModelViewWindow::ScrollToBottom()
{
    if (m_View)
        m_View->verticalScrollBar()->setValue(m_View->verticalScrollBar()->maximum());
}

// Both distances are in scroll bar steps. The page keys pass row counts as dy, which fits a view
// that scrolls vertically by item.
void CModelViewWindow::ScrollBy(int dx, int dy)
{
    if (!m_View)
        return;
    m_View->verticalScrollBar()->setValue(m_View->verticalScrollBar()->value() + dy);
    m_View->horizontalScrollBar()->setValue(m_View->horizontalScrollBar()->value() + dx);
}

void CModelViewWindow::SetActive(bool active)
{
    // Asking for the repaint before the state changes is fine: Qt paints later from the event
    // loop, and by then the new state is set. SetEnabled uses the same order.
    if (active != IsActive())
        Repaint();
    CWindow::SetActive(active);
}

void CModelViewWindow::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    Repaint();
    CWindow::SetEnabled(enabled);
}

void CModelViewWindow::ApplyEditFocus()
{
    if (m_FilterHeader && TestFlag(WINDOW_FLAG_FILTER_BAR))
        m_FilterHeader->EditFilterCell(0);
}

// Checks that the bar is really shown. The flag tested in ApplyEditFocus only says that the window
// wants one, and the preference can still keep it hidden.
void CModelViewWindow::EditFilter(int column)
{
    if (m_FilterHeader && m_FilterHeader->IsFilterBarShown())
        m_FilterHeader->EditFilterCell(column);
}

// Only the flag is set here; OnFlagChanged does the actual showing and hiding. That way the menu,
// SetPreference and other callers all take one path.
void CModelViewWindow::ShowFilterBar(bool show)
{
    SetFlag(WINDOW_FLAG_FILTER_BAR, show);
}

void CModelViewWindow::ShowTotalValueBar(bool show)
{
    SetFlag(WINDOW_FLAG_TOTAL_VALUE_BAR, show);
}

void CModelViewWindow::OnActionToggleFilterBarTriggered()
{
    // Qt toggles a checkable action before it sends triggered, so isChecked already gives the
    // state the user wants.
    ShowFilterBar(actionToggleFilterBar->isChecked());
}

void CModelViewWindow::OnActionToggleValueBarTriggered()
{
    ShowTotalValueBar(actionToggleTotalValueBar->isChecked());
}

void CModelViewWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    case PREF_FILTER_BARS_DISABLED:
        // The flag is written back with its own value so that OnFlagChanged weighs it against the
        // preference again. This needs SetFlag to call OnFlagChanged for an unchanged value too.
        SetFlag(WINDOW_FLAG_FILTER_BAR, TestFlag(WINDOW_FLAG_FILTER_BAR));
        break;
    case PREF_TOTAL_VALUE_BARS_DISABLED:
        SetFlag(WINDOW_FLAG_TOTAL_VALUE_BAR, TestFlag(WINDOW_FLAG_TOTAL_VALUE_BAR));
        break;
    case PREF_RESIZE_COL_ON_EXPAND:
        // Copied into a window flag, where OnItemExpanded and OnItemCollapsed look it up for items
        // that bring no setting of their own.
        SetFlag(WINDOW_FLAG_FIT_ON_EXPAND, value != 0);
        break;
    case PREF_RESIZE_COL_ON_COLLAPSE:
        SetFlag(WINDOW_FLAG_FIT_ON_COLLAPSE, value != 0);
        break;
    default:
        break;
    }
}

void CModelViewWindow::OnFlagChanged(U32 flag, bool value)
{
    switch (flag) {
    case WINDOW_FLAG_FILTER_BAR:
        // The flag keeps what the window wants while the preference can overrule it for all
        // windows. Since the flag is not altered by that, the bar returns once the preference
        // allows bars again.
        if (m_FilterHeader) {
            // The bar follows the wanted state only; whether the window is shown right now
            // does not touch the user's filters.
            m_FilterHeader->SetFilterBarWanted(value && !GetPreference(PREF_FILTER_BARS_DISABLED));
            m_FilterHeader->OnDataModelReset();
        }
        break;
    case WINDOW_FLAG_TOTAL_VALUE_BAR:
        if (m_FilterHeader) {
            m_FilterHeader->SetTotalValueBarWanted(value && !GetPreference(PREF_TOTAL_VALUE_BARS_DISABLED));
            m_FilterHeader->UpdateTotalValueBar();
        }
        break;
    case WINDOW_FLAG_NUMBER_DUPLICATE_KEYS:
        if (m_Model)
            m_Model->SetNumberDuplicateKeys(value);
        break;
    case WINDOW_FLAG_TOOL_BAR:
        CWindow::OnFlagChanged(flag, value);
        break;
    default:
        break;
    }
}

void CModelViewWindow::UpdateActions()
{
    // Read from column 0 of the current row, the same cell OnItemDisplayFormatActTriggered starts
    // from. Without a current item the format reads as 0.
    const U32 format = GetItemDisplayFormat(MapToSource(GetCurrentIndex(0))).toUInt();
    actionDisplayAsDefault->setChecked(format == Util::DISPLAY_FORMAT_DEFAULT);
    actionDisplayAsHex->setChecked(format == Util::DISPLAY_FORMAT_HEX);
    actionDisplayAsDec->setChecked(format == Util::DISPLAY_FORMAT_DEC);
    actionDisplayAsBinary->setChecked(format == Util::DISPLAY_FORMAT_BINARY);
    actionDisplayAsChar->setChecked(format == Util::DISPLAY_FORMAT_CHAR);
    actionToggleFilterBar->setChecked(TestFlag(WINDOW_FLAG_FILTER_BAR));
    actionToggleTotalValueBar->setChecked(TestFlag(WINDOW_FLAG_TOTAL_VALUE_BAR));
    CWindow::UpdateActions();
}

void CModelViewWindow::OnDisplayFormatChanged(int format)
{
    CWindow::OnDisplayFormatChanged(format);
    if (m_Model) {
        // Formats chosen for single items are dropped first; otherwise those items would keep
        // their old format while the rest of the window changes.
        m_Model->ClearAttributes(CTableModel::ATTR_DISPLAY_FORMAT);
        m_Model->SetDisplayFormat(format);
    }
    Repaint();
}

void CModelViewWindow::OnFocusChanged(bool hasFocus)
{
    CWindow::OnFocusChanged(hasFocus);
    // Getting the focus reports the current item as clicked once more, so that whatever depends on
    // the current item follows the window now in use.
    if (hasFocus && m_View && m_View->currentIndex().isValid())
        OnItemClicked(MapToSource(m_View->currentIndex()));
    UpdateActions();
    if (CDockWindow *dock = GetDock())
        dock->SetHighlighted(hasFocus);
}

void CModelViewWindow::OnVisibilityChanged(bool visible)
{
    // OnProgramFileOpened fills a window only while it is visible. One that was hidden at that
    // moment is filled here when it is shown, provided a program is open and the table has no rows
    // besides an entry row.
    if (visible && !GetProgramFilePath().isEmpty() && GetRowCount(false) == 0)
        Init();
    FitColumns();
    CWindow::OnVisibilityChanged(visible);
}

void CModelViewWindow::OnContentChanged()
{
    if (m_View) {
        setFocusProxy(m_View->viewport());
        // Whether the content is flat can differ after a change, so the indentation is decided
        // again: flat tables get none, trees get the stored value.
        m_View->setIndentation(IsFlat() ? 0 : m_Indentation);
    }
    if (IsOpen()) {
        ClearCurrentItem();
        ReapplySortIndicator();
    }
    CWindow::OnContentChanged();
    FitColumns();
}

void CModelViewWindow::OnProgramFileOpened(const QString &filePath)
{
    if (IsVisible()) {
        // The same path as last time means a reload, so the state is saved before Init replaces
        // the rows. Another program has nothing in common with the old rows, which are cleared
        // first.
        if (filePath == m_KnownProgramPath) {
            BackupState();
            Init();
            RestoreState(VIEW_STATE_ELEM_ALL);
        } else {
            if (!m_KnownProgramPath.isEmpty())
                Clear();
            Init();
        }
    }
    // Remembered for hidden windows as well, so that the next opening can still tell a reload from
    // a new program.
    m_KnownProgramPath = filePath;
    CWindow::OnProgramFileOpened(filePath);
}

void CModelViewWindow::ReapplySortIndicator()
{
    if (m_View && m_Header && CTreeView::IsSortActive(m_View))
        m_Header->setSortIndicator(m_Header->sortIndicatorSection(), m_Header->sortIndicatorOrder());
}

// ---- View-state backup and restore

U32 CModelViewWindow::ItemKey(const QModelIndex &viewIndex) const
{
    // Indexes do not survive a reload, so rows are recognised by their id or, if that is 0, by a
    // hash of the text in column 0. Rows without an id that show the same text share one key,
    // wherever they are in the tree.
    const U32 id = viewIndex.data(ROLE_ROW_ID).toUInt();
    return id != 0 ? id : Util::HashString(viewIndex.sibling(viewIndex.row(), 0).data().toString());
}

// Records the open rows below an index; an invalid index stands for the root and has no entry of
// its own. A collapsed row loses its entry and its children are not visited, so what an earlier
// backup noted about them stays. If A and its child B were open and A is then closed, A is removed
// and B is kept for when A is opened again.
void CModelViewWindow::BackupExpansion(VIEW_STATE_BACKUP *backup, const QModelIndex &viewIndex, int depth)
{
    if (depth >= MAX_STATE_DEPTH)
        return;
    QAbstractItemModel *model = m_View->model();
    if (viewIndex.isValid()) {
        const U32 key = ItemKey(viewIndex);
        if (!viewIndex.data(ROLE_EXPANDED).toBool()) {
            backup->ExpandedItems.remove(key);
            return;
        }
        backup->ExpandedItems.insert(key, true);
    }
    for (int row = 0; row < model->rowCount(viewIndex); ++row)
        BackupExpansion(backup, model->index(row, 0, viewIndex), depth + 1);
}

void CModelViewWindow::BackupState()
{
    if (!m_View || !IsOpen())
        return;
    std::unique_ptr<VIEW_STATE_BACKUP> &backup = m_Backups[0];
    if (!backup)
        backup = std::make_unique<VIEW_STATE_BACKUP>();
    // Widths and scroll positions start out as "not stored", with -1 for the scroll bars, so
    // values of an earlier backup cannot come back by mistake. The map of expanded items is
    // deliberately updated and not cleared.
    backup->ColumnWidths.clear();
    backup->HorizontalScroll = -1;
    backup->VerticalScroll = -1;
    if (m_View->model())
        BackupExpansion(backup.get(), QModelIndex(), 0);
    backup->CurrentColumn = -1;
    backup->CurrentPath.clear();
    const QModelIndex current = m_View->currentIndex();
    if (current.isValid()) {
        backup->CurrentColumn = current.column();
        QModelIndex walk = current;
        // Builds the path from the top level down by putting each parent's row in front. For the
        // third child of top-level row 5 this gives [5, 2].
        for (int n = 0; walk.isValid() && n < MAX_CURRENT_PATH; ++n, walk = walk.parent())
            backup->CurrentPath.prepend(walk.row());
    }
    // An empty table stores no widths, and RestoreState then leaves all columns as they are.
    if (m_Header && !IsEmpty() && GetColumnCount() > 0) {
        for (int column = 0; column < GetColumnCount(); ++column)
            backup->ColumnWidths.append(m_Header->sectionSize(column));
    }
    if (m_View->isSortingEnabled() && m_Header) {
        backup->SortColumn = m_Header->sortIndicatorSection();
        backup->SortAscending = m_Header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 0;
    }
    if (m_View->horizontalScrollBar()->isVisible())
        backup->HorizontalScroll = m_View->horizontalScrollBar()->value();
    // A hidden horizontal bar leaves -1 behind and is skipped on restoring. With a filter header
    // the vertical position is stored whether its bar is visible or not.
    if (m_View->verticalScrollBar()->isVisible() || m_FilterHeader)
        backup->VerticalScroll = m_View->verticalScrollBar()->value();
    if (m_Model)
        m_Model->BackupAttributes();
}

void CModelViewWindow::RestoreExpansion(const VIEW_STATE_BACKUP *backup, const QModelIndex &viewIndex,
                                        int depth)
{
    // A hidden window restores nothing, and the depth limit is the one BackupExpansion used, so no
    // level is looked up that could not have been recorded.
    if (!m_View->model() || !IsVisible() || depth >= MAX_STATE_DEPTH)
        return;
    QAbstractItemModel *model = m_View->model();
    if (!viewIndex.isValid()) {
        for (int row = 0; row < model->rowCount(); ++row)
            RestoreExpansion(backup, model->index(row, 0), depth + 1);
        return;
    }
    // A row that was not open ends this branch, so entries kept for rows below it have no effect
    // until it is opened again.
    if (backup->ExpandedItems.isEmpty() || !backup->ExpandedItems.value(ItemKey(viewIndex), false))
        return;
    // The row is opened before its children are asked for, since a lazy model may create them only
    // then.
    ExpandItem(viewIndex);
    const SYS_VAR *limitRow = SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS);
    // At most this many children per row are looked at: with a limit of 100 and 250 children, the
    // rows from the 101st on stay closed. Without the preference the limit is 0 and only top-level
    // rows are reopened.
    const I64 limit = limitRow ? I64(SysVar_GetValue(limitRow)) : 0;
    for (int row = 0; row < limit; ++row) {
        const QModelIndex child = model->index(row, 0, viewIndex);
        if (!child.isValid())
            break;
        RestoreExpansion(backup, child, depth + 1);
    }
}

QModelIndex CModelViewWindow::LocateCurrentItem(const VIEW_STATE_BACKUP *backup) const
{
    const QList<int> &path = backup->CurrentPath;
    if (path.isEmpty() || !m_View->model())
        return QModelIndex();
    int column = backup->CurrentColumn;
    if (column < 0)
        column = qMax(0, m_View->currentIndex().column());
    const int rows = GetRowCount(false);
    // The table may have shrunk since the backup, so the top-level row is capped: a stored row 9
    // in a table of 5 rows becomes row 4.
    const int top = path[0] < rows - 1 ? path[0] : rows - 1;
    QModelIndex index = CTreeView::GetTopLevelIndex(m_View, top);
    if (index.isValid() && column > 0)
        index = index.sibling(index.row(), column);
    // Goes down one level at a time while the row reached is on screen. For the path [5, 2], row 5
    // must be in the viewport to get to its child 2; if it is scrolled out, row 5 itself is the
    // answer. A child that no longer exists gives an invalid index, and the current item is then
    // left alone.
    for (int i = 1; index.isValid() && i < path.size() &&
                    m_View->visualRect(index).intersects(m_View->viewport()->rect());
         ++i)
        index = m_View->model()->index(path[i], column, index.sibling(index.row(), 0));
    return index;
}

// The argument names the parts to leave out, so 0 restores all of them. The order matters: rows
// must be open before the scroll positions can be reached, and the scroll positions must be set
// before LocateCurrentItem tests which rows are on screen. The model's attributes come back in any
// case.
void CModelViewWindow::RestoreState(int doNotRestoreFlags)
{
    const VIEW_STATE_BACKUP *backup = GetStateBackup();
    if (!backup || !IsOpen())
        return;
    if (m_Model)
        m_Model->RestoreAttributes();
    if (!(doNotRestoreFlags & VIEW_STATE_ELEM_EXPANSION) && m_View) {
        // Keeps the view from painting after every single row that is opened.
        m_View->setUpdatesEnabled(false);
        RestoreExpansion(backup, QModelIndex(), 0);
        m_View->setUpdatesEnabled(true);
    }
    if (!(doNotRestoreFlags & VIEW_STATE_ELEM_COLUMN_WIDTHS) && m_Header && GetColumnCount() > 0) {
        for (int column = 0; column < GetColumnCount(); ++column) {
            // The model may have more columns now than when the widths were stored; the extra ones
            // keep their width.
            if (column < backup->ColumnWidths.size())
                m_Header->resizeSection(column, backup->ColumnWidths[column]);
        }
        // Part of the width branch, so leaving out the column widths leaves out the sort order as
        // well.
        if (!(doNotRestoreFlags & VIEW_STATE_ELEM_SORT) && CTreeView::IsSortActive(m_View)) {
            // A stored column that no longer exists, say 6 in a table of 4, is replaced by the one
            // the header sorts by now. A negative SortAscending likewise means that no order was
            // stored.
            const int section = backup->SortColumn >= 0 && backup->SortColumn < m_Header->count()
                                    ? backup->SortColumn
                                    : m_Header->sortIndicatorSection();
            const Qt::SortOrder order = backup->SortAscending < 0 ? m_Header->sortIndicatorOrder()
                                        : backup->SortAscending   ? Qt::AscendingOrder
                                                                  : Qt::DescendingOrder;
            m_Header->setSortIndicator(section, order);
        }
    }
    if (!(doNotRestoreFlags & VIEW_STATE_ELEM_SCROLL_POS) && m_View) {
        if (backup->HorizontalScroll != -1)
            m_View->horizontalScrollBar()->setValue(backup->HorizontalScroll);
        if (backup->VerticalScroll != -1)
            m_View->verticalScrollBar()->setValue(backup->VerticalScroll);
    }
    if (!(doNotRestoreFlags & VIEW_STATE_ELEM_SELECTION) && m_View) {
        const QModelIndex current = LocateCurrentItem(backup);
        if (current.isValid())
            SetCurrentItem(current);
    }
}

void CModelViewWindow::RestoreStateKeepExpansion()
{
    RestoreState(VIEW_STATE_ELEM_EXPANSION);
}

void CModelViewWindow::ClearStateBackup()
{
    m_Backups.clear();
}

// Needed in addition to closing the rows, because BackupExpansion keeps the entries below a
// collapsed row and a later restore would open them again.
void CModelViewWindow::ForgetExpandedItems()
{
    for (auto &[key, backup] : m_Backups)
        backup->ExpandedItems.clear();
}

// ---- Current item and selection

void CModelViewWindow::SetCurrentItem(const QModelIndex &viewIndex)
{
    // An invalid index does not clear the current item, so pressing the mouse in empty space keeps
    // the selection. Use ClearCurrentItem to remove it.
    if (m_View && viewIndex.isValid())
        m_View->setCurrentIndex(viewIndex);
    UpdateViewport();
}

void CModelViewWindow::SelectVisibleRow(int n)
{
    // Counts from the top edge of the viewport, not from the first row of the table: with rows 18
    // pixels high, n = 3 looks at y = 54, the first line of the fourth row shown. A position
    // without a row changes nothing.
    if (m_View)
        SetCurrentItem(m_View->indexAt(QPoint(0, n * m_RowHeight)));
}

void CModelViewWindow::OnSelectionChanged(const QModelIndex &current, const QModelIndex &)
{
    // Scrolls only if a key press left a hint. The target is the first shown column that starts to
    // the right of the viewport's left edge, so the table does not jump sideways to column 0: with
    // columns starting at -80, 0 and 40, the third is taken.
    if (m_ScrollHint != SCROLL_HINT_NONE && m_Header && current.isValid()) {
        for (int column = 0; column < m_Header->count(); ++column) {
            if (!m_Header->isSectionHidden(column) && m_Header->sectionViewportPosition(column) > 0) {
                ScrollTo(current.sibling(current.row(), column), m_ScrollHint);
                break;
            }
        }
    }
    // A hint serves one change only; otherwise a later selection by mouse or by the program would
    // scroll the table as well.
    m_ScrollHint = SCROLL_HINT_NONE;
    OnItemClicked(MapToSource(current));
}

void CModelViewWindow::OnItemClicked(const QModelIndex &)
{
    CWindow::UpdateActions();
}

void CModelViewWindow::OnItemDoubleClicked(const QModelIndex &modelIndex)
{
    OnItemActivated(modelIndex);
}

// ---- Events, keys and mouse

bool CModelViewWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool onView = m_View && (watched == m_View || watched == m_View->viewport());
    // Mouse events are taken from the viewport only, because the handlers use their positions as
    // viewport coordinates for indexAt and visualRect.
    const bool onViewport = m_View && watched == m_View->viewport();
    switch (event->type()) {
    case QEvent::KeyPress:
        if (onView)
            OnViewKeyPressed(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::MouseMove:
        if (onViewport)
            OnViewMouseMoved(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
        if (onViewport)
            OnViewMousePressed(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonDblClick:
        if (onViewport)
            OnViewMouseDoubleClicked(static_cast<QMouseEvent *>(event));
        break;
    default:
        break;
    }
    // The handlers above only look on and never consume an event. Whether the view gets it too is
    // decided by the base class, so a key handled here can also have its usual effect in the view.
    return CWindow::eventFilter(watched, event);
}

void CModelViewWindow::OnViewKeyPressed(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        ExpandCurrentItem();
        break;
    case Qt::Key_Minus:
        CollapseCurrentItem();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnItemActivated(MapToSource(GetCurrentIndex(-1)));
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // The filter runs before the view moves its current item, so OnSelectionChanged finds this
        // hint when the move happens.
        m_ScrollHint = SCROLL_HINT_ENSURE_VISIBLE;
        break;
    case Qt::Key_PageUp:
        // Page up goes one row further than page down: with 10 rows fitting, it moves by -11 and
        // page down by 10.
        ScrollBy(0, -(GetVisibleRowCount() + 1));
        break;
    case Qt::Key_PageDown:
        ScrollBy(0, GetVisibleRowCount());
        break;
    default:
        // Other keys, such as a letter that makes the view search for a row, bring the row they
        // select to the top.
        m_ScrollHint = SCROLL_HINT_AT_TOP;
        break;
    }
    UpdateViewport();
}

void CModelViewWindow::ExpandCurrentItem()
{
    if (!m_View)
        return;
    const QModelIndex current = GetCurrentIndex(0);
    // Does nothing for a row without a first child. Children belong to column 0, which is why the
    // current index is taken there, and the current item moves to that column.
    if (!current.isValid() || !m_View->model()->index(0, 0, current).isValid())
        return;
    m_View->expand(current);
    SetCurrentItem(current);
    OnItemClicked(MapToSource(current));
}

void CModelViewWindow::CollapseCurrentItem()
{
    if (!m_View)
        return;
    const QModelIndex current = GetCurrentIndex(0);
    if (!current.isValid())
        return;
    // An open row is closed itself. On a closed row or a leaf its parent is closed and becomes
    // current, so pressing the key again and again climbs the tree. A closed top-level row has no
    // parent and nothing happens.
    const bool open = m_View->model()->hasChildren(current) && current.data(ROLE_EXPANDED).toBool();
    const QModelIndex target = open ? current : current.parent();
    if (!target.isValid())
        return;
    m_View->collapse(target);
    SetCurrentItem(target);
    OnItemClicked(MapToSource(target));
}

void CModelViewWindow::OnViewMousePressed(QMouseEvent *event)
{
    CToolTip::GetInstance()->Hide();
    m_ScrollHint = SCROLL_HINT_NONE;
    // Remembered for a drag that may follow: OnViewMouseMoved finds the dragged item by it, and
    // CreateItemDrag places the picture with it.
    m_PressPos = event->position().toPoint();
    if (!m_View)
        return;
    const QModelIndex pressed = m_View->indexAt(m_PressPos);
    // Pressing the item that is already current sends no currentChanged, so the click is reported
    // directly. For any other item SetCurrentItem leads to the same report through
    // OnSelectionChanged.
    if (pressed == m_View->currentIndex())
        OnItemClicked(MapToSource(pressed));
    else
        SetCurrentItem(pressed);
}

void CModelViewWindow::OnViewMouseDoubleClicked(QMouseEvent *event)
{
    if (!m_View)
        return;
    const QPoint pos = event->position().toPoint();
    const QRect item = m_View->visualRect(m_View->indexAt(pos));
    const QRect root = m_View->visualRect(m_View->rootIndex());
    // A double click in the indentation, left of the item, is not an activation: with the item
    // starting at x = 40, a click at 25 is ignored here. In empty space the test passes with an
    // invalid index, which the handler has to accept.
    if (pos.x() >= item.left() - root.left())
        OnItemDoubleClicked(IndexAt(pos));
}

void CModelViewWindow::OnViewMouseMoved(QMouseEvent *event)
{
    if (!m_View || !(event->buttons() & Qt::LeftButton))
        return;
    const QModelIndex pressed = m_View->indexAt(m_PressPos);
    // The drag starts once the mouse has gone far enough from the press position, counted as
    // horizontal plus vertical distance. With a start distance of 10, a move of 6 and 4 pixels is
    // enough. The item pressed is dragged, not the one now under the mouse.
    if (!pressed.isValid() ||
        (event->position().toPoint() - m_PressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    if (QDrag *drag = CreateItemDrag(pressed))
        drag->exec(Qt::CopyAction);
}

QDrag *CModelViewWindow::CreateItemDrag(const QModelIndex &viewIndex)
{
    if (!m_View || !m_View->model())
        return nullptr;
    const QString text = viewIndex.data().toString();
    QPixmap icon = viewIndex.data(Qt::DecorationRole).value<QPixmap>();
    // The decoration may be a pixmap or an icon; only if it gives no pixmap is the icon drawn at
    // its small size.
    if (icon.isNull())
        icon = viewIndex.data(Qt::DecorationRole).value<QIcon>().pixmap(DRAG_ICON_SIZE);
    const QFont font = viewIndex.data(Qt::FontRole).value<QFont>();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const int iconWidth = icon.width() > 0 ? icon.width() + DRAG_TEXT_MARGIN : 0;
    const QRect item = m_View->visualRect(viewIndex);
    // An item without a visible rectangle has height 0, and a pixmap of that height could not be
    // painted on, hence the minimum of 1.
    QPixmap picture(textWidth + iconWidth + DRAG_EXTRA_WIDTH, qMax(1, item.height()));
    {
        // The painter has its own block so that it is finished before the drag gets the pixmap.
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), m_View->palette().base());
        painter.setPen(m_View->palette().color(QPalette::Disabled, QPalette::Text));
        painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
        if (icon.width() > 0)
            painter.drawPixmap(0, 0, icon);
        painter.setFont(font);
        painter.setPen(m_View->palette().color(QPalette::Text));
        const int left = iconWidth > 0 ? iconWidth + DRAG_TEXT_MARGIN : DRAG_TEXT_MARGIN;
        painter.drawText(QRect(left, 1, picture.width() - left, picture.height() - 1), text, QTextOption());
    }
    auto *drag = new QDrag(m_View);
    auto *mime = new QMimeData;
    mime->setText(text);
    drag->setMimeData(mime);
    // The press position relative to the item, so the picture hangs on the mouse at the point
    // where the item was grabbed.
    drag->setHotSpot(m_PressPos - item.topLeft());
    drag->setPixmap(picture);
    return drag;
}

// ---- Menus

void CModelViewWindow::ShowContextMenu(const QPoint &pos)
{
    // While an editor is open anywhere in the view, no menu is shown.
    if (IsItemEdited(QModelIndex()))
        return;
    QRect headerArea;
    if (m_FilterHeader && m_FilterHeader->isVisible() && m_Header)
        headerArea = QRect(m_Header->mapTo(this, QPoint(0, 0)), m_Header->size());
    else if (m_Header && m_View && m_View->isVisible())
        headerArea = QRect(m_Header->mapTo(this, QPoint(0, 0)), m_Header->size());
    // Without a visible view the whole window counts as item area, so an empty window still has a
    // context menu.
    QRect itemsArea = rect();
    if (m_View && m_View->viewport()->isVisible())
        itemsArea = QRect(m_View->viewport()->mapTo(this, QPoint(0, 0)), m_View->viewport()->size());
    // The position comes in window coordinates and is handed on relative to the area it hit: with
    // the header at (0, 24), a click at (50, 30) becomes (50, 6). The header is tested first.
    if (headerArea.contains(pos))
        OnHeaderContextMenuRequested(pos - headerArea.topLeft());
    else if (itemsArea.contains(pos))
        OnContextMenuRequested(pos - itemsArea.topLeft());
}

QPoint CModelViewWindow::GetContextMenuPos(QContextMenuEvent *event) const
{
    // A menu opened from the keyboard has no useful mouse position, so it is placed below the
    // current item at a fixed distance from the left edge. The result is in window coordinates
    // either way, as ShowContextMenu expects.
    if (event->reason() != QContextMenuEvent::Mouse && m_View && m_View->currentIndex().isValid()) {
        const QRect item = m_View->visualRect(m_View->currentIndex());
        QPoint pos = m_View->viewport()->mapTo(this, item.bottomLeft());
        pos.setX(MENU_X);
        return pos;
    }
    return mapFromGlobal(event->globalPos());
}

void CModelViewWindow::AddDisplayFormatMenus(const QPoint &, QMenu *menu)
{
    if (!menu)
        return;
    QMenu *formats = menu->addMenu(tr("Displa&y As"));
    for (QAction *action : {actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsDec,
                            actionDisplayAsBinary, actionDisplayAsChar})
        formats->addAction(action);
    AddDisplayFormatMenu(menu);
}

// Looks at top-level rows only and ignores those without children. An empty table therefore counts
// as both expanded and collapsed.
bool CModelViewWindow::AreAllItemsExpanded() const
{
    if (!m_View || !m_View->model())
        return true;
    QAbstractItemModel *model = m_View->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->rowCount(index) > 0 && !index.data(ROLE_EXPANDED).toBool())
            return false;
    }
    return true;
}

bool CModelViewWindow::AreAllItemsCollapsed() const
{
    if (!m_View || !m_View->model())
        return true;
    QAbstractItemModel *model = m_View->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->rowCount(index) > 0 && index.data(ROLE_EXPANDED).toBool())
            return false;
    }
    return true;
}

void CModelViewWindow::AddExpandCollapseActions(QWidget *menuOrToolBar)
{
    if (!menuOrToolBar)
        return;
    // A partly open tree gets both entries and a tree without any children gets neither, as do
    // flat tables.
    if (!AreAllItemsExpanded() && !IsFlat())
        menuOrToolBar->addAction(actionExpandAll);
    if (!AreAllItemsCollapsed() && !IsFlat())
        menuOrToolBar->addAction(actionCollapseAll);
}

void CModelViewWindow::AddBarEntries(QWidget *menuOrToolBar, int bars)
{
    if (!menuOrToolBar)
        return;
    if (bars & BAR_ENTRY_TOOL_BAR)
        if (QAction *toolBar = GetFormAction(QStringLiteral("actionWinShowToolbar")))
            menuOrToolBar->addAction(toolBar);
    // The toggle is left out while the preference disables these bars, since it could not show
    // one.
    if ((bars & BAR_ENTRY_FILTER_BAR) && actionToggleFilterBar && !GetPreference(PREF_FILTER_BARS_DISABLED))
        menuOrToolBar->addAction(actionToggleFilterBar);
    if ((bars & BAR_ENTRY_TOTAL_VALUE_BAR) && actionToggleTotalValueBar &&
        !GetPreference(PREF_TOTAL_VALUE_BARS_DISABLED))
        menuOrToolBar->addAction(actionToggleTotalValueBar);
}

void CModelViewWindow::OnHeaderContextMenuRequested(const QPoint &pos)
{
    if (!m_Header || !m_Model)
        return;
    CPopupMenu menu(this);
    auto *header = qobject_cast<CTableHeader *>(m_Header);
    for (int column = 0; column < GetColumnCount(); ++column) {
        // Columns disabled in the header are not offered at all, neither for showing nor for
        // hiding.
        if (header && header->IsColumnDisabled(column))
            continue;
        QAction *action = menu.addAction(m_Model->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!m_Header->isSectionHidden(column));
        // The action carries no column number; the slot finds the column again by its title.
        // Titles therefore have to differ, as the first match is taken.
        connect(action, &QAction::triggered, this, &CModelViewWindow::OnHeaderMenuActionTriggered);
    }
    if (!menu.isEmpty())
        CPopupMenu::ExecMenu(&menu, m_Header->mapToGlobal(pos));
}

void CModelViewWindow::OnHeaderMenuActionTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !m_Model)
        return;
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (m_Model->headerData(column, Qt::Horizontal).toString() == action->text()) {
            ShowColumn(column, action->isChecked(), true);
            return;
        }
    }
}

void CModelViewWindow::ShowColumn(int logicalColumn, bool show, bool resize)
{
    if (!m_View || !m_Header || GetColumnCount() == 0)
        return;
    // The last visible column cannot be hidden; without a header section there would be nothing
    // left to open the menu on that brings columns back.
    if (!show && GetVisibleColumnCount() <= 1)
        return;
    for (int column = 0; column < m_Header->count(); ++column)
        m_Header->setSectionResizeMode(column, QHeaderView::Interactive);
    if (auto *header = qobject_cast<CTableHeader *>(m_Header))
        header->SetSectionVisible(logicalColumn, !show);
    else
        m_Header->setSectionHidden(logicalColumn, !show);
    if (resize) {
        ResizeColumnToContents(logicalColumn);
        // Hiding or showing a column can change which one is last, so it is determined only now
        // and fitted as well.
        ResizeColumnToContents(LastVisibleColumn());
    }
}

// ---- Expansion

void CModelViewWindow::ExpandItem(const QModelIndex &viewIndex)
{
    if (m_View && viewIndex.isValid())
        m_View->expand(viewIndex);
}

// Any number of rows: expanding a top-level row costs the view nothing until it lays the row's
// children out, and a lazy model fetches them only then.
void CModelViewWindow::ExpandAll()
{
    ExpandTopLevelItems();
}

void CModelViewWindow::ExpandTopLevelItems()
{
    if (!m_View || !m_View->model())
        return;
    QAbstractItemModel *model = m_View->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // Rows marked as fixed are not opened. Deeper levels are left as they are.
        if (!index.data(ROLE_FIXED_ROW).toBool())
            m_View->expand(index);
    }
}

void CModelViewWindow::CollapseAll()
{
    if (m_View)
        m_View->collapseAll();
    // Expansion is recorded in three places: the view, the model's attributes and the state
    // backup. All three are reset, or a later restore would open rows again.
    if (m_Model)
        m_Model->ClearAttributes(CTableModel::ATTR_EXPANDED);
    ForgetExpandedItems();
}

void CModelViewWindow::OnActionExpandAllTriggered()
{
    // Runs as a program action addressed by the window's name and not as a direct call of
    // ExpandAll.
    App::ExecAction(ACTION_WINDOW_EXPAND_ALL, {GetName()});
}

void CModelViewWindow::OnActionCollapseAllTriggered()
{
    App::ExecAction(ACTION_WINDOW_COLLAPSE_ALL, {GetName()});
}

// Goes down only into children that are open. Closed ones are not on screen, and their children
// are marked by OnItemExpanded when they are opened. The caller makes sure that there is a model.
void CModelViewWindow::MarkChildrenOutOfDate(const QModelIndex &modelIndex)
{
    for (int row = 0; row < m_Model->rowCount(modelIndex); ++row) {
        const QModelIndex child = m_Model->index(row, 0, modelIndex);
        m_Model->SetItemRoleValue(child, ROLE_UP_TO_DATE, ITEM_OUT_OF_DATE, false, true);
        if (child.data(ROLE_EXPANDED).toInt() == 1)
            MarkChildrenOutOfDate(child);
    }
}

void CModelViewWindow::OnItemExpanded(const QModelIndex &viewIndex)
{
    const QVariant resize = viewIndex.data(ROLE_RESIZE_ON_EXPAND);
    // An item's own setting wins, even when it says no; the window flag decides only for items
    // without one.
    if (resize.isValid() ? resize.toBool() : TestFlag(WINDOW_FLAG_FIT_ON_EXPAND))
        ResizeColumnToContents(viewIndex.column());
    if (m_Model)
        MarkChildrenOutOfDate(MapToSource(viewIndex.sibling(viewIndex.row(), 0)));
    ReapplySortIndicator();
}

void CModelViewWindow::OnItemCollapsed(const QModelIndex &viewIndex)
{
    const QVariant resize = viewIndex.data(ROLE_RESIZE_ON_COLLAPSE);
    if (resize.isValid() ? resize.toBool() : TestFlag(WINDOW_FLAG_FIT_ON_COLLAPSE))
        ResizeColumnToContents(viewIndex.column());
}

void CModelViewWindow::OnDropDownItemSelected(const QModelIndex &viewIndex, int, const QString &itemText)
{
    if (m_Model)
        m_Model->setData(MapToSource(viewIndex), itemText, Qt::EditRole);
}

// ---- Column widths

void CModelViewWindow::OnColumnResized(int)
{
    // Stretching resizes the last section and can lead back into this slot; the flag is on by
    // then, which ends it.
    if (m_Header && !m_Header->stretchLastSection())
        m_Header->setStretchLastSection(true);
}

void CModelViewWindow::OnTableHeaderColDivDblClick(int logicalColumn)
{
    ResizeColumnToContents(logicalColumn);
}

int CModelViewWindow::HeaderTextWidth(int column) const
{
    if (!m_Header || !m_Model)
        return NARROW_COLUMN;
    const QString title = m_Model->headerData(column, Qt::Horizontal).toString();
    int width = QFontMetrics(m_Header->font()).horizontalAdvance(title) +
                2 * m_Header->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    // Leaves room for the sort arrow next to the title.
    if (m_View && m_View->isSortingEnabled())
        width += m_Header->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    return width;
}

int CModelViewWindow::DecorationWidth(const QModelIndex &viewIndex) const
{
    QStyle *style = m_View ? m_View->style() : nullptr;
    if (!style)
        return 0;
    int width = 0;
    const QVariant decoration = viewIndex.data(Qt::DecorationRole);
    if (decoration.isValid()) {
        const int spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
        const QIcon icon = decoration.value<QIcon>();
        const QPixmap pixmap = decoration.value<QPixmap>();
        // The icon is measured at the size it has in a row, plus the gap to the text: an icon 16
        // pixels wide with a spacing of 6 adds 22.
        if (!icon.isNull())
            width = icon.actualSize(QSize(DRAG_ICON_SIZE, DRAG_ICON_SIZE)).width() + spacing;
        else if (!pixmap.isNull())
            width = pixmap.width() + spacing;
    }
    if (viewIndex.data(Qt::CheckStateRole).isValid())
        width = style->pixelMetric(QStyle::PM_IndicatorWidth);
    return width;
}

void CModelViewWindow::ResizeColumnToContents(int logicalColumn)
{
    if (!m_Header || !m_View || !m_View->model() || logicalColumn < 0)
        return;
    const int x = m_Header->sectionViewportPosition(logicalColumn);
    int width = HeaderTextWidth(logicalColumn);
    const int digitWidth = GUI_GetTextWidth(FONT_ITEM_VALUE, QStringLiteral("0"));
    const int nameWidth = GUI_GetAverageCharWidth();
    // The header tells whether the column uses the value font. Its cells are then measured by the
    // width of a digit, the others by the average character width.
    const bool valueColumn =
        m_View->model()->headerData(logicalColumn, Qt::Horizontal, ROLE_VALUE_FONT).toInt() != 0;
    // Every shown row, also those scrolled out of view, estimated from its character count.
    QModelIndex index = m_View->model()->index(0, logicalColumn);
    while (index.isValid()) {
        const QString text = index.data().toString();
        const QRect item = m_View->visualRect(index);
        // In the tree column a nested row starts further right than the column itself. That
        // distance is part of the width the row needs: 10 characters of 7 pixels at an indentation
        // of 20 need 90, plus decoration and margins.
        const int indent = item.left() - x;
        const int candidate = int(text.length()) * (valueColumn ? digitWidth : nameWidth) +
                              (indent == 0 ? 0 : indent + TEXT_EXTRA) + DecorationWidth(index) + TEXT_EXTRA;
        width = qMax(width, candidate);
        index = m_View->indexBelow(index);
    }
    width = qMax(width, int(MIN_RESIZE_WIDTH));
    // The model keeps the width as the header's size hint too, next to the width set on the
    // header.
    m_View->model()->setHeaderData(logicalColumn, Qt::Horizontal, width, Qt::SizeHintRole);
    m_Header->resizeSection(logicalColumn, width);
}

int CModelViewWindow::LastVisibleColumn() const
{
    auto *header = qobject_cast<CTableHeader *>(m_Header);
    if (!header)
        return 0;
    // The position counts shown columns from 0, so with 3 of them the last is number 2. A header
    // of another type gives column 0.
    return header->GetVisibleLogicalIndex(GetVisibleColumnCount() - 1);
}

void CModelViewWindow::FitColumns()
{
    QWidget *central = centralWidget();
    if (!central || !central->isVisible() || !m_Header)
        return;
    for (int column = 0; column < m_Header->count(); ++column) {
        const int size = m_Header->sectionSize(column);
        // A hidden section has size 0 and is not meant here. A single shown column that is too
        // narrow is reason enough to fit all of them; otherwise only the last one is fitted.
        if (size > 0 && size < NARROW_COLUMN) {
            for (int all = 0; all < m_Header->count(); ++all)
                ResizeColumnToContents(all);
            break;
        }
    }
    ResizeColumnToContents(LastVisibleColumn());
}

// ---- Display formats

void CModelViewWindow::OnItemDisplayFormatActTriggered()
{
    // Reads the format from the action that sent the signal, so calling this directly has no
    // effect.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QModelIndex current = GetCurrentIndex(0);
    // The script constant names of the formats, as the command reads them.
    static const std::pair<int, const char *> names[] = {
        {Util::DISPLAY_FORMAT_DEFAULT, "DISPLAY_FORMAT_DEFAULT"},
        {Util::DISPLAY_FORMAT_BINARY, "DISPLAY_FORMAT_BINARY"},
        {Util::DISPLAY_FORMAT_CHAR, "DISPLAY_FORMAT_CHAR"},
        {Util::DISPLAY_FORMAT_DEC, "DISPLAY_FORMAT_DEC"},
        {Util::DISPLAY_FORMAT_HEX, "DISPLAY_FORMAT_HEX"}};
    QString formatName;
    for (const auto &[format, name] : names) {
        if (format == action->data().toInt())
            formatName = QLatin1String(name);
    }
    // The key text identifies the item for the command; the displayed text is only the substitute
    // when there is none.
    QString itemName = current.data(ROLE_KEY_TEXT).toString();
    if (itemName.isEmpty())
        itemName = current.data().toString();
    // The arguments have to be in place before the action is triggered.
    App::SetActionArgs(ACTION_EDIT_DISPLAY_FORMAT, {itemName, formatName});
    App::TriggerAction(ACTION_EDIT_DISPLAY_FORMAT);
    // The click has already toggled the check mark of its action, so all five are set again from
    // the item's format.
    UpdateActions();
}

QModelIndex CModelViewWindow::FindItem(const QString &text, Qt::CaseSensitivity cs) const
{
    if (!m_View || !m_View->model())
        return QModelIndex();
    // Walks the rows as shown from the top, so rows that are filtered out or lie below a collapsed
    // parent are not found. The first match wins and is returned as a model index.
    for (QModelIndex index = m_View->model()->index(0, 0); index.isValid();
         index = m_View->indexBelow(index)) {
        if (QString::compare(index.data().toString(), text, cs) == 0 ||
            QString::compare(index.data(ROLE_KEY_TEXT).toString(), text, cs) == 0)
            return MapToSource(index);
    }
    return QModelIndex();
}

// ---- Export

QList<int> CModelViewWindow::VisibleColumnsInOrder() const
{
    QList<int> columns;
    if (!m_Header) {
        for (int column = 0; m_Model && column < m_Model->columnCount(); ++column)
            columns.append(column);
        return columns;
    }
    for (int visual = 0; visual < m_Header->count(); ++visual) {
        // Goes by position on screen, so columns the user has moved are exported as seen: with the
        // order 2, 0, 1 and column 0 hidden, the result is 2, 1.
        const int logical = m_Header->logicalIndex(visual);
        if (!m_Header->isSectionHidden(logical))
            columns.append(logical);
    }
    return columns;
}

bool CModelViewWindow::Export(const QString &filePath, QString &)
{
    QAbstractItemModel *source = m_Proxy ? static_cast<QAbstractItemModel *>(m_Proxy) : m_Model;
    if (!source || !m_View)
        return false;
    const QList<int> columns = VisibleColumnsInOrder();
    // A table without rows or columns counts as a success, although no file is written and
    // FileExported is not sent.
    if (source->rowCount() == 0 || source->columnCount() == 0)
        return true;
    // From here on each return has to restore the cursor first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QBuffer memory;
    // Written beside the file and renamed over it only when complete: a failed write leaves the
    // file as it was and is reported, never taken for an export.
    QSaveFile file(filePath);
    // An empty path exports into memory, and the text ends up in m_MemoryExport.
    QIODevice *out = filePath.isEmpty() ? static_cast<QIODevice *>(&memory) : &file;
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        char text[256];
        LOG_Error(QString::fromUtf8(Msg_GetText(MSG_INVALID_FILENAME, text, sizeof(text))));
        QApplication::restoreOverrideCursor();
        return false;
    }
    auto title = [&](int column) {
        // A column can bring its own title for exports; the one shown in the header is used when
        // that is empty.
        QString text = source->headerData(column, Qt::Horizontal, ROLE_EXPORT_TEXT).toString().trimmed();
        return text.isEmpty() ? source->headerData(column, Qt::Horizontal).toString().trimmed() : text;
    };
    QString lines = QStringLiteral("Level");
    for (int column : columns)
        lines += QLatin1Char(',') + CsvCell_Text(title(column));
    lines += QLatin1Char('\n');
    if (m_FilterHeader && m_FilterHeader->IsFilterBarShown()) {
        // The filter and total lines are written like rows of level 0, so that their cells stay in
        // line with the columns of the title line.
        lines += QLatin1Char('0');
        for (int i = 0; i < columns.size(); ++i)
            lines += QLatin1Char(',') + CsvCell_Text(m_FilterHeader->GetColumnFilterText(i));
        lines += QLatin1Char('\n');
    }
    if (m_FilterHeader && m_FilterHeader->IsTotalValueBarShown()) {
        lines += QLatin1Char('0');
        for (int i = 0; i < columns.size(); ++i)
            lines += QLatin1Char(',') + CsvCell_Text(m_FilterHeader->GetTotalText(i));
        lines += QLatin1Char('\n');
    }
    bool written = out->write(lines.toUtf8()) >= 0;
    // Every shown row from the first one, also those scrolled out of view above.
    QModelIndex row = m_View->model()->index(0, 0);
    while (row.isValid()) {
        // Fixed rows are not exported.
        if (!row.data(ROLE_FIXED_ROW).toBool()) {
            QString line;
            const QVariant ownLevel = row.data(ROLE_EXPORT_LEVEL);
            if (ownLevel.isValid()) {
                line = CsvCell_Text(ownLevel.toString());
            } else {
                int level = 0;
                for (QModelIndex up = row.parent(); up.isValid(); up = up.parent())
                    ++level;
                // The level is the number of parents, indented by as many spaces as the width of
                // level + 1 leaves: a top-level row gives "0", and a row two levels down gives "2"
                // with two spaces in front.
                line = QString::number(level).rightJustified(level + 1, QLatin1Char(' '));
            }
            for (int column : columns) {
                const QModelIndex cell = row.sibling(row.row(), column);
                QString text = cell.data(ROLE_EXPORT_TEXT).toString();
                if (text.isEmpty())
                    text = cell.data().toString();
                line += QLatin1Char(',') + CsvCell_Text(text);
            }
            line += QLatin1Char('\n');
            // After the first failure nothing more is written, and the result stays false until it
            // is checked below.
            written = written && out->write(line.toUtf8()) >= 0;
        }
        // Moves on to the next row as shown, so children of collapsed rows are not exported.
        row = m_View->indexBelow(row);
    }
    if (filePath.isEmpty()) {
        memory.close();
        m_MemoryExport = memory.data();
    } else if (!written || !file.commit()) {
        LOG_Error(QStringLiteral("Export: %1: %2").arg(filePath, file.errorString()));
        QApplication::restoreOverrideCursor();
        return false;
    }
    // Sent only after the data is complete, so a receiver can read the file or the memory copy at
    // once.
    emit FileExported(filePath.isEmpty() ? QStringLiteral("VirtualFile") : filePath);
    QApplication::restoreOverrideCursor();
    return true;
}
