/*
 * Turns viewport events and keys into expansion, check state changes, edits, drop-down choices and
 * tool tips. viewportEvent hands mouse and help events to handlers that either consume them or let
 * QTreeView carry on. Clicks, keys and calls to expand or collapse meet in ChangeExpansion, which
 * asks by signal before it touches model or view. Check box and edit actions work on the current
 * row, so a click on a check box makes its row current first. Static helpers walk rows and choose
 * cell colours from the current row, item roles and the device connection. CListView caches a size
 * hint computed from its rows.
 */
#include "gui/TreeView.h"

#include "device/Device.h"
#include "gui/Colors.h"
#include "gui/ComboBox.h"
#include "gui/Fonts.h"
#include "gui/ItemDelegate.h"
#include "gui/ItemRoles.h"
#include "gui/Pixmaps.h"
#include "gui/TableHeader.h"
#include "gui/TableModel.h"
#include "gui/ToolTip.h"

#include <QAbstractProxyModel>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

namespace {

// The QPointer turns null by itself when the view is destroyed, so SetTopLevelChecked gets by with
// a null test.
QPointer<QTreeView> s_CheckableView; // the register selection dialog's view while it is open

bool IsDeviceConnected()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected();
}

// Unwraps one proxy level, so a proxy placed directly over the table model is seen through. The
// result is null when the model found there is of another class, and drawBranches tests for that.
CTableModel *SourceTableModel(const QAbstractItemModel *model)
{
    if (auto *proxy = qobject_cast<const QAbstractProxyModel *>(model))
        return qobject_cast<CTableModel *>(proxy->sourceModel());
    return qobject_cast<CTableModel *>(const_cast<QAbstractItemModel *>(model));
}

// Goes by the type of the role's value, so an empty string list still counts as a drop-down cell:
// the press is consumed, and OpenDropDown returns before it shows the box.
bool HasDropDownList(const QModelIndex &index)
{
    return index.data(ROLE_DROP_DOWN_ITEMS).typeId() == QMetaType::QStringList;
}

} // namespace

CTreeView::CTreeView(QWidget *parent, bool sorting) : QTreeView(parent)
{
    auto *header = new CTableHeader(this);
    setHeader(header);
    header->setSectionsMovable(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // QTreeView then measures one row and uses its height for the others, so the rows of this view
    // must share one height.
    setUniformRowHeights(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setAutoScroll(false);
    setAcceptDrops(true);
    setAutoFillBackground(false);
    setIndentation(INDENTATION);
    setExpandsOnDoubleClick(false);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new CItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Turns off the base class's own expansion by the user. Expanding from code still works, which
    // leaves keyPressEvent and the mouse handlers in charge and keeps their changes on the path
    // through ChangeExpansion.
    setItemsExpandable(false);
    setSortingEnabled(sorting);
    header->setSortIndicatorShown(sorting);
}

void CTreeView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    // Emitted after the base class has taken the model, so receivers already find it installed in
    // the view.
    emit ModelAssigned(model);
}

// Hides the QTreeView slot of the same name, which is not virtual: a call through a QTreeView
// pointer would skip the question to the receivers and the record in the model. The same holds for
// collapse.
void CTreeView::expand(const QModelIndex &index)
{
    ChangeExpansion(index, true);
}

void CTreeView::collapse(const QModelIndex &index)
{
    ChangeExpansion(index, false);
}

// Receivers answer by writing to `proceed` during the emit; with several receivers the last value
// written counts. A veto leaves model and view untouched. The state is stored in column 0
// whichever cell was passed, before the view changes.
void CTreeView::ChangeExpansion(const QModelIndex &index, bool expanded)
{
    bool proceed = true;
    if (expanded)
        emit AboutToExpand(index, proceed);
    else
        emit AboutToCollapse(index, proceed);
    if (!proceed)
        return;
    if (model())
        model()->setData(index.sibling(index.row(), 0), expanded ? 1 : 0, ROLE_EXPANDED);
    if (expanded)
        QTreeView::expand(index);
    else
        QTreeView::collapse(index);
}

bool CTreeView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool opened = QTreeView::edit(index, trigger, event);
    // Set only when the base class reports success, so a refused trigger leaves the editing state
    // as it was.
    if (opened) {
        m_Editing = true;
        m_EditIndex = index;
    }
    return opened;
}

void CTreeView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Cleared before the base class runs, because a hint such as EditNextItem makes it open the
    // next editor from inside this call. That goes through edit(), which sets both members again;
    // clearing them afterwards would wipe the new state.
    m_EditIndex = QModelIndex();
    m_Editing = false;
    QTreeView::closeEditor(editor, hint);
}

void CTreeView::editorDestroyed(QObject *editor)
{
    // Covers an editor that is destroyed without closeEditor having run, which would otherwise
    // leave IsEditing true.
    m_EditIndex = QModelIndex();
    m_Editing = false;
    QTreeView::editorDestroyed(editor);
}

QModelIndex CTreeView::FirstCellOfCurrentRow(Qt::ItemFlag flag, bool visibleOnly) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !model())
        return {};
    const int columns = model()->columnCount(current.parent());
    // Columns are tried in model order, so moving header sections does not change which cell is
    // found.
    for (int column = 0; column < columns; ++column) {
        const QModelIndex cell = current.sibling(current.row(), column);
        if ((!visibleOnly || !isColumnHidden(column)) && (cell.flags() & flag))
            return cell;
    }
    return {};
}

void CTreeView::ToggleCurrentCheckState()
{
    const QModelIndex cell = FirstCellOfCurrentRow(Qt::ItemIsUserCheckable, true);
    // A row without a shown checkable cell is edited instead, so Space and Select do something
    // useful on both kinds of row.
    if (!cell.isValid()) {
        EditCurrentRow();
        return;
    }
    const int state = cell.data(Qt::CheckStateRole).toInt();
    // A partially checked cell counts as checked here and becomes unchecked.
    model()->setData(cell, state == Qt::Unchecked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void CTreeView::EditCurrentRow()
{
    const QModelIndex cell = FirstCellOfCurrentRow(Qt::ItemIsEditable, false);
    if (cell.isValid())
        edit(cell, QAbstractItemView::AllEditTriggers, nullptr);
}

void CTreeView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        ToggleCurrentCheckState();
        return;
    case Qt::Key_Left: {
        QScrollBar *bar = horizontalScrollBar();
        // Left first scrolls back: at value 30 with a step of 20 the first press goes to 10 and
        // the second to the minimum. Only then do further presses collapse the current row, or its
        // parent when the row has nothing to collapse.
        if (bar && bar->isVisible() && bar->value() > bar->minimum()) {
            bar->setValue(bar->value() - bar->singleStep());
            return;
        }
        if (!current.isValid())
            return;
        const QModelIndex row = current.sibling(current.row(), 0);
        if (isExpanded(row) && model()->rowCount(row) > 0) {
            collapse(row);
            scrollTo(row);
        } else if (row.parent().isValid()) {
            // The parent becomes current as it collapses, so the current cell does not stay on a
            // row that is no longer shown.
            const QModelIndex parent = row.parent();
            collapse(parent);
            setCurrentIndex(parent);
            scrollTo(parent);
        }
        return;
    }
    case Qt::Key_Right:
        if (current.isValid())
            expand(current.sibling(current.row(), 0));
        // The base class still gets the key after the expansion, for its own cursor movement.
        QTreeView::keyPressEvent(event);
        return;
    default:
        QTreeView::keyPressEvent(event);
    }
}

int CTreeView::BranchAreaRight(const QModelIndex &index) const
{
    return visualRect(index).left() - visualRect(rootIndex()).left();
}

void CTreeView::ToggleExpansion(const QModelIndex &index)
{
    // Expansion belongs to column 0, so the cell that was hit is mapped there before its state is
    // read.
    const QModelIndex row = index.sibling(index.row(), 0);
    if (isExpanded(row))
        collapse(row);
    else
        expand(row);
}

// Returns true when the press was used up; viewportEvent then keeps it from the base class, so it
// neither selects a row nor starts an edit.
bool CTreeView::OnMousePress(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return false;
    const QRect cell = visualRect(index);
    // The drop-down button is a square as wide as the cell is high, at its right edge: with the
    // right edge at 199 and a height of 20, x from 180 on hits it.
    if (HasDropDownList(index) && pos.x() > cell.right() - cell.height()) {
        // Stored before the popup opens, because OnDropDownIndexChanged reports this index with
        // the chosen item.
        m_DropDownIndex = index;
        OpenDropDown(index);
        return true;
    }
    // visualRect leaves out the indentation of the tree column, so an x left of the cell lies in
    // the branch area.
    if (index.column() == header()->logicalIndex(0) && pos.x() < cell.left() &&
        model()->hasChildren(index.sibling(index.row(), 0))) {
        ToggleExpansion(index);
        return true;
    }
    return false;
}

bool CTreeView::OnMouseRelease(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    const int left = visualRect(index).left();
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    // Both ends are excluded: with the cell starting at 20 and an indicator 16 wide, x from 21 to
    // 35 toggles.
    if (pos.x() > left && pos.x() < left + indicator) {
        // Must come first, as ToggleCurrentCheckState looks for its cell in the current row.
        setCurrentIndex(index);
        ToggleCurrentCheckState();
        return true;
    }
    return false;
}

bool CTreeView::OnMouseDoubleClick(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Qt delivers the second press of a fast pair as a double click, not as another press. Without
    // this, two quick clicks in the branch area would toggle the row once instead of twice.
    if (index.isValid() && pos.x() < visualRect(index).left()) {
        ToggleExpansion(index);
        return true;
    }
    return false;
}

// Takes over when the mouse is over the cell itself, not its branch area, and the item has a
// tool-tip value. A valid but empty text leaves the tip's content alone and still requests the
// show. Otherwise the tip is hidden and false lets the base class handle the event.
bool CTreeView::ShowItemToolTip(QHelpEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    CToolTip *tip = CToolTip::GetInstance();
    if (index.isValid() && event->pos().x() >= visualRect(index).left()) {
        const QVariant value = index.data(Qt::ToolTipRole);
        if (value.isValid()) {
            const QString text = value.toString();
            if (!text.isEmpty()) {
                // Reset comes before SetText because it empties the title too, along with rows and
                // description left from an earlier use.
                tip->Reset();
                tip->SetText(text);
            }
            tip->Show(event->globalPos(), 0);
            return true;
        }
    }
    tip->Hide();
    return false;
}

bool CTreeView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        if (ShowItemToolTip(static_cast<QHelpEvent *>(event)))
            return true;
        break;
    // Leaving the viewport also drops the marker row, since no later move inside it would do so;
    // the event still goes on to the base class.
    case QEvent::Leave:
        CToolTip::GetInstance()->Hide();
        m_DropMarkerRow = -1;
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            OnMousePress(static_cast<QMouseEvent *>(event)))
            return true;
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            OnMouseRelease(static_cast<QMouseEvent *>(event)))
            return true;
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            OnMouseDoubleClick(static_cast<QMouseEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

void CTreeView::OpenDropDown(const QModelIndex &index)
{
    // One box serves all cells of the view. `activated` fires for a choice by the user, also when
    // the same item is picked again, and not for the changes made in code below.
    if (!m_DropDownBox) {
        m_DropDownBox = new CComboBox(this);
        m_DropDownBox->setObjectName(QStringLiteral("dropDownBox"));
        connect(m_DropDownBox, &QComboBox::activated, this, &CTreeView::OnDropDownIndexChanged);
    }
    const QRect cell = visualRect(index);
    m_DropDownBox->blockSignals(true);
    m_DropDownBox->clear();
    m_DropDownBox->blockSignals(false);
    m_DropDownBox->setFixedHeight(cell.height());
    const QStringList items = index.data(ROLE_DROP_DOWN_ITEMS).toStringList();
    m_DropDownBox->addItems(items);
    if (items.isEmpty())
        return;
    int widest = 0;
    for (const QString &item : items)
        widest = qMax(widest, GUI_GetTextWidth(FONT_ITEM_NAME, item));
    m_DropDownBox->setFixedWidth(widest + DROP_DOWN_EXTRA_WIDTH);
    // Aligns the box with the right edge of the cell: for a cell from 100 to 199 and a widest text
    // of 60, the box is 70 wide and starts at 130, so it ends at 199. With a text of 120 it starts
    // at 100 and reaches past the cell.
    const int left = qMax(cell.left(), cell.right() - widest - DROP_DOWN_TEXT_MARGIN);
    // The box is a child of the view, not of the viewport, so the cell's position has to be
    // mapped; otherwise it would be off by the room the header takes.
    m_DropDownBox->move(viewport()->mapTo(this, QPoint(left, cell.top())));
    m_DropDownBox->show();
    m_DropDownBox->showPopup();
}

void CTreeView::OnDropDownIndexChanged(int index)
{
    if (m_DropDownBox)
        emit DropDownItemSelected(m_DropDownIndex, index, m_DropDownBox->itemText(index));
}

void CTreeView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    if (indentation() == 0)
        return;
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid())
        painter->fillRect(rect, background.value<QColor>());
    auto *delegate = qobject_cast<CItemDelegate *>(itemDelegate());
    // A delegate of another class cannot be asked, so the grid line is drawn for it as well.
    if (!delegate || delegate->HasHorizontalGridLines()) {
        painter->setPen(GUI_GetColor(COLOR_TABLE_GRID_LINES));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    }
    const CTableModel *source = SourceTableModel(model());
    // In a model that limits its children, the child at this row number gets background and grid
    // line but neither pixmap nor expand box.
    if (index.parent().isValid() && source && source->IsChildCountLimited() &&
        index.row() == CItemDelegate::GetMaxSymbolMembers())
        return;
    // A branch pixmap takes the place of the expand box, even on a row with children. It is scaled
    // into an 11 pixel square: with the right edge at 27 the centre is at 20 and the square spans
    // 15 to 25.
    const QVariant pixmap = index.data(ROLE_BRANCH_PIXMAP);
    if (pixmap.isValid()) {
        const QPoint centre(rect.right() - BRANCH_PIXMAP_RIGHT, rect.center().y());
        QRect target(0, 0, BRANCH_PIXMAP_SIZE, BRANCH_PIXMAP_SIZE);
        target.moveCenter(centre);
        painter->drawPixmap(target, pixmap.value<QPixmap>());
        return;
    }
    if (!model()->hasChildren(index.sibling(index.row(), 0)))
        return;
    const int h = rect.height();
    // The box takes what two margins of 30 percent leave, made even. A height of 18 gives margins
    // of 5 and a side of 8, starting 5 below the top; a height of 17 gives 7, which grows to 8 and
    // starts 4 below.
    const int m = int(0.3 * h);
    int side = h - 2 * m;
    const bool even = side % 2 == 0;
    if (!even)
        ++side;
    const int top = rect.top() + m - (even ? 0 : 1);
    // The lower bound keeps the box from starting left of a narrow branch area.
    const int left = qMax(rect.right() - h + m + 1, rect.left() + 1);
    painter->save();
    painter->setPen(Qt::black);
    painter->setBrush(Qt::transparent);
    GUI_DrawExpandBox(QRect(left, top, side, side), painter, isExpanded(index.sibling(index.row(), 0)));
    painter->restore();
}

// ---- Row helpers

QModelIndexList CTreeView::GetRowIndexes(const QAbstractItemView *view, int column)
{
    QModelIndexList rows;
    auto *tree = qobject_cast<const QTreeView *>(view);
    if (!view || !view->model())
        return rows;
    QModelIndex index = view->model()->index(0, qMax(0, column));
    // In a tree, indexBelow also enters the children of expanded rows and skips those of collapsed
    // ones; other views are walked along their top-level rows until the sibling is invalid.
    while (index.isValid()) {
        rows.append(index.sibling(index.row(), column));
        index = tree ? tree->indexBelow(index) : index.sibling(index.row() + 1, index.column());
    }
    return rows;
}

int CTreeView::GetFirstVisibleColumn(const QAbstractItemView *view)
{
    auto *tree = qobject_cast<const QTreeView *>(view);
    if (!tree || !tree->model())
        return -1;
    const QHeaderView *header = tree->header();
    const int width = tree->viewport()->width();
    // The first section by visual order that reaches into the viewport, also one that starts
    // exactly at its left edge (a view whose only column starts there has rows too).
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        const int pos = header->sectionViewportPosition(logical);
        // The position is negative for a section scrolled to the left: at -80 with a size of 100
        // it still shows 20 pixels and is taken, at -100 it is not.
        if (pos + header->sectionSize(logical) > 0 && pos < width)
            return logical;
    }
    return -1;
}

void CTreeView::SetHeaderDetached(bool detached)
{
    m_HeaderDetached = detached;
    updateGeometries();
}

void CTreeView::updateGeometries()
{
    if (!m_HeaderDetached) {
        QTreeView::updateGeometries();
        return;
    }
    if (m_InGeometryUpdate)
        return;
    // The base places the header above the rows and keeps a margin for it; a detached
    // header keeps the geometry its own layout gave it and the rows start at the top.
    m_InGeometryUpdate = true;
    // Saved because the base class is about to overwrite it.
    const QRect headerGeometry = header()->geometry();
    QTreeView::updateGeometries();
    setViewportMargins(0, 0, 0, 0);
    header()->setGeometry(headerGeometry);
    m_InGeometryUpdate = false;
}

QModelIndexList CTreeView::GetVisibleRowIndexes(const QAbstractItemView *view, int column)
{
    QModelIndexList rows;
    auto *tree = qobject_cast<const QTreeView *>(view);
    const int scan = GetFirstVisibleColumn(view);
    if (!tree || scan < 0)
        return rows;
    // A first column that is partly scrolled out starts left of the viewport, so the probe point
    // is moved to the edge.
    const int x = qMax(0, tree->header()->sectionViewportPosition(scan));
    const QRect area = tree->viewport()->rect();
    QModelIndex index = tree->indexAt(QPoint(x, 0));
    if (index.isValid())
        index = index.sibling(index.row(), scan);
    // The test uses the scan column because a hidden or scrolled-out column has no rectangle
    // inside the viewport and would end the walk at once. The wanted column is put in only when
    // the cell is stored; a negative one keeps the scan column. Partly visible rows count.
    while (index.isValid() && tree->visualRect(index).intersects(area)) {
        rows.append(column < 0 ? index : index.sibling(index.row(), column));
        index = tree->indexBelow(index);
    }
    return rows;
}

QModelIndex CTreeView::GetTopLevelIndex(const QAbstractItemView *view, int row)
{
    return view && view->model() ? view->model()->index(row, 0) : QModelIndex();
}

QModelIndex CTreeView::GetTopLevelAncestor(const QModelIndex &index)
{
    QModelIndex top = index;
    while (top.parent().isValid())
        top = top.parent();
    return top;
}

QModelIndex CTreeView::GetCurrentIndex(const QAbstractItemView *view, int column)
{
    const QModelIndex current = view ? view->currentIndex() : QModelIndex();
    return column < 0 || !current.isValid() ? current : current.sibling(current.row(), column);
}

bool CTreeView::IsCurrentIndex(const QAbstractItemView *view, const QModelIndex &index)
{
    // Compares by row: with the current cell at row 3, column 0, the cell at row 3, column 2 of
    // the same parent is current too.
    return index.isValid() && GetCurrentIndex(view, index.column()) == index;
}

bool CTreeView::IsSortActive(const QTreeView *view)
{
    return view && view->model() && view->model()->rowCount() > 0 && view->isSortingEnabled();
}

void CTreeView::SetSortIndicator(QTreeView *view, int column, int ascending)
{
    if (!IsSortActive(view))
        return;
    QHeaderView *header = view->header();
    // A column out of range keeps the present section, and a direction other than 0 or 1 keeps the
    // present order, so either can be changed alone. Since sorting is enabled here, a changed
    // indicator also makes the view sort.
    const int section = column >= 0 && column < header->count() ? column : header->sortIndicatorSection();
    const Qt::SortOrder order = ascending == 1   ? Qt::AscendingOrder
                                : ascending == 0 ? Qt::DescendingOrder
                                                 : header->sortIndicatorOrder();
    header->setSortIndicator(section, order);
}

void CTreeView::ExpandTopLevelRows(CTreeView *view)
{
    if (!view || !view->model())
        return;
    // The row count is read anew on each pass, because receivers of AboutToExpand run inside the
    // loop. They can also refuse single rows.
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (!index.data(ROLE_FIXED_ROW).toBool())
            view->expand(index);
    }
}

void CTreeView::SetCheckableView(QTreeView *view)
{
    s_CheckableView = view;
}

void CTreeView::SetTopLevelChecked(bool checked)
{
    QTreeView *view = s_CheckableView.data();
    if (!view || !view->model())
        return;
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        // The check boxes of this view are in column 1; fixed rows keep their state.
        const QModelIndex index = model->index(row, 1);
        if (!index.data(ROLE_FIXED_ROW).toBool())
            model->setData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

QColor CTreeView::GetItemChangeColor(const QModelIndex &index, const QColor &color, bool foreground)
{
    const QColor change = GUI_GetChangeLevelColor(index.data(ROLE_CHANGE_LEVEL).toInt(), foreground);
    // A fully transparent colour stands for a level without a colour of its own, so the caller's
    // colour is kept.
    return change.alpha() == 0 ? color : change;
}

QColor CTreeView::GetItemBackground(const QAbstractItemView *view, const QModelIndex &index)
{
    if (!index.isValid())
        return GUI_GetBaseColor();
    // The current row wins over change colours. A null view has no current row, so the dereference
    // below is not reached with one.
    if (IsCurrentIndex(view, index))
        return GUI_GetSelectionColor(view->hasFocus());
    const bool active = index.data(ROLE_INACTIVE).toInt() == 0;
    if (IsDeviceConnected() && active && index.data(ROLE_SHOW_CHANGES).toBool())
        return GetItemChangeColor(index, GUI_GetBaseColor(), false);
    return GUI_GetBaseColor();
}

QColor CTreeView::GetItemForeground(const QAbstractItemView *view, const QModelIndex &index)
{
    if (!index.isValid())
        return GUI_GetTextColor(true);
    const bool active = index.data(ROLE_INACTIVE).toInt() == 0;
    const bool focused = view && view->hasFocus();
    // An inactive row in a view without focus gets the inactive text colour even when it is
    // current. With focus, the current row gets the selection text colour whether active or not.
    // Change colours need an active row, a connected device and ROLE_SHOW_CHANGES.
    if (focused || active) {
        if (IsCurrentIndex(view, index))
            return GUI_GetSelectionTextColor(true);
        if (!active || !IsDeviceConnected())
            return GUI_GetTextColor(active);
        if (index.data(ROLE_SHOW_CHANGES).toBool())
            return GetItemChangeColor(index, GUI_GetTextColor(true), true);
        return GUI_GetTextColor(true);
    }
    return GUI_GetTextColor(false);
}

// ---- CListView

CListView::CListView(QWidget *parent) : QListView(parent)
{
    UpdateSizeHint();
}

void CListView::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    // The hint follows layoutChanged alone; after other changes to the rows, or after SetMaxRows,
    // UpdateSizeHint has to be called.
    if (model)
        connect(model, &QAbstractItemModel::layoutChanged, this, &CListView::OnLayoutChanged);
    UpdateSizeHint();
}

void CListView::OnLayoutChanged()
{
    UpdateSizeHint();
    // Makes the parent layout ask for the new hint.
    updateGeometry();
}

void CListView::UpdateSizeHint()
{
    // With 25 rows, a limit of 10, rows 18 high and a scroll bar of 16, the height is 16 + 180 =
    // 196. Without a model the limit is used as the row count and the font's line spacing as the
    // row height; an empty model leaves just the scroll bar's share.
    const int rows = model() ? qMin(model()->rowCount(), m_MaxRows) : m_MaxRows;
    int rowHeight = model() && model()->rowCount() > 0 ? sizeHintForRow(0) : 0;
    if (rowHeight <= 0)
        rowHeight = fontMetrics().lineSpacing();
    const int extra = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                          ? 0
                          : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_SizeHint = QSize(0, extra + rows * rowHeight);
}
