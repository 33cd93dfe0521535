/*
 * Wraps a tree view in a grid that adds a filter row and a totals row under its header, both
 * one-row tables whose columns mirror the header's visible sections in visual order. SetTreeView
 * moves the view's header and vertical scroll bar into the grid and wires their signals. Text
 * typed in a filter cell goes through the delegate to the CSortFilter proxy, and the totals follow
 * the proxy's model signals. Layout, scroll sync, the Set Filter dialog, totals and edit commits
 * are requested by counters and flags and carried out, in that order, by OnTimerTimeout on one
 * single-shot timer.
 */
#include "gui/FilterHeaderView.h"

#include "foundation/NumberFormat.h"
#include "gui/DialogHelpers.h"
#include "gui/FilterHeaderDialog.h"
#include "gui/Fonts.h"
#include "gui/ItemRoles.h"
#include "gui/Pixmaps.h"
#include "gui/TableHeader.h"
#include "gui/TreeView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString LessEqual = QStringLiteral("<=");
const QString GreaterEqual = QStringLiteral(">=");
// Cells show the one-character signs while the proxy gets the two-character forms; ToCellText and
// ToProxyText convert between them.
const QString LessEqualSign = QString(QChar(0x2264));
const QString GreaterEqualSign = QString(QChar(0x2265));
// A sum closer than this to its integer part is shown as that integer.
constexpr double INTEGER_TOLERANCE = double(1e-15f);
constexpr int GENERAL_DIGITS = 6;
const QColor GridLineColour(60, 60, 60);

// Makes a table of one row and no columns yet; SetBarColumnCount adds those. Its own scroll bars
// and auto-scrolling are off because LayoutPass makes the bar as wide as all its columns and the
// surrounding scroll area moves it.
QTableWidget *MakeBar(QWidget *parent, const char *name, QAbstractItemDelegate *delegate)
{
    auto *bar = new QTableWidget(1, 0, parent);
    bar->setObjectName(QLatin1String(name));
    bar->setFrameShape(QFrame::NoFrame);
    bar->setLineWidth(0);
    bar->setShowGrid(false);
    bar->setWordWrap(false);
    bar->setCornerButtonEnabled(false);
    bar->horizontalHeader()->hide();
    bar->verticalHeader()->hide();
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setAutoScroll(false);
    bar->setAutoScrollMargin(100);
    bar->setSelectionMode(QAbstractItemView::NoSelection);
    // Includes the current-changed trigger, so setCurrentCell alone opens an editor when it moves
    // to another cell.
    bar->setEditTriggers(QAbstractItemView::AllEditTriggers);
    bar->horizontalHeader()->setStretchLastSection(true);
    bar->setItemDelegate(delegate);
    return bar;
}

// A frame without a border holding a layout without margins or spacing.
template <typename LAYOUT>
LAYOUT *MakeFrame(QWidget *parent, const char *frameName, const char *layoutName, QFrame **frame)
{
    *frame = new QFrame(parent);
    (*frame)->setObjectName(QLatin1String(frameName));
    (*frame)->setFrameShape(QFrame::NoFrame);
    auto *layout = new LAYOUT(*frame);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The height the tree view itself would give its header.
int HeaderHeight(const QHeaderView *header)
{
    return qMin(qMax(header->minimumHeight(), header->sizeHint().height()), header->maximumHeight());
}

} // namespace

// ---- Delegate

QWidget *CFilterHeaderItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                 const QModelIndex &index) const
{
    // The column is stored and EditorOpened is emitted before the editor exists, so the listener
    // can still save the filter text from before the edit. The signal is not const while this
    // override has to be, hence the cast.
    m_EditedColumn = index.column();
    emit const_cast<CFilterHeaderItemDelegate *>(this)->EditorOpened(index.column());
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    // textEdited fires for the user's typing only, so filling the editor with the cell's text does
    // not apply a filter.
    connect(editor, &QLineEdit::textEdited, this, &CFilterHeaderItemDelegate::EditorTextChanged);
    connect(editor, &QLineEdit::editingFinished, this, &CFilterHeaderItemDelegate::EditorEditingFinished);
    // Paired with the decrement in destroyEditor; the two must stay balanced, or the count would
    // report an editor that is gone.
    ++m_OpenEditors;
    return editor;
}

void CFilterHeaderItemDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    m_OpenEditors = qMax(0, m_OpenEditors - 1);
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CFilterHeaderItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(GridLineColour);
    // The tables have their own grid turned off. Drawing just the right and bottom edge of each
    // cell keeps neighbours from doubling a line.
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

// ---- Construction

CFilterHeaderView::CFilterHeaderView(QWidget *parent) : QWidget(parent)
{
    // Has to run before the rest, which works on the widgets it creates.
    BuildForm();
    ApplyFonts();
    setAcceptDrops(true);
    m_FrameFilterBar->hide();
    // Key and focus events are watched on the bar itself, wheel events on its viewport, so both
    // need the filter.
    m_FilterBar->installEventFilter(this);
    m_FilterBar->viewport()->installEventFilter(this);
    m_TotalValueBar->installEventFilter(this);
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(REFRESH_DELAY_MS);
    connect(&m_Timer, &QTimer::timeout, this, &CFilterHeaderView::OnTimerTimeout);
}

CFilterHeaderView::~CFilterHeaderView()
{
    // The tree view, its header and its scroll bars are deleted with the widget base, after
    // this part is gone: cut their ways into it first.
    m_Timer.stop();
    if (m_TreeView) {
        for (QObject *sender :
             {static_cast<QObject *>(m_TreeView), static_cast<QObject *>(m_TreeView->header()),
              static_cast<QObject *>(m_TreeView->horizontalScrollBar()),
              static_cast<QObject *>(m_TreeView->verticalScrollBar()),
              static_cast<QObject *>(m_TreeView->model())})
            if (sender)
                disconnect(sender, nullptr, this, nullptr);
        m_TreeView->removeEventFilter(this);
    }
    // The delegate is a child of this object and is deleted later, with the QObject base. An
    // editor still open then could send its signals into slots whose members are already
    // destroyed.
    disconnect(m_FilterDelegate, nullptr, this, nullptr);
    m_FilterBar->removeEventFilter(this);
    m_FilterBar->viewport()->removeEventFilter(this);
    m_TotalValueBar->removeEventFilter(this);
}

void CFilterHeaderView::BuildForm()
{
    setObjectName(QStringLiteral("FilterHeaderView"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    m_Grid = new QGridLayout(this);
    m_Grid->setObjectName(QStringLiteral("gridLayout"));
    m_Grid->setSpacing(0);
    m_Grid->setContentsMargins(0, 0, 0, 0);

    m_HeaderLayout =
        MakeFrame<QHBoxLayout>(this, "frameTableHeader", "layoutTableHeader", &m_FrameTableHeader);
    m_FrameTableHeader->setMinimumHeight(MIN_FRAME_EXTENT);
    auto *barsLayout = MakeFrame<QVBoxLayout>(this, "frameFilterBar", "layoutFilterBar", &m_FrameFilterBar);
    m_ScrollArea = new QScrollArea(m_FrameFilterBar);
    m_ScrollArea->setObjectName(QStringLiteral("scrollAreaFilterBar"));
    m_ScrollArea->setFrameShape(QFrame::NoFrame);
    m_ScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ScrollArea->setFocusPolicy(Qt::NoFocus);
    m_ScrollArea->setAutoFillBackground(true);
    m_ScrollArea->setWidgetResizable(true);
    m_ScrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *stack = new QVBoxLayout(contents);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Each bar has its own delegate, so the open-editor count and the edited column of one bar
    // never mix with the other's.
    m_FilterDelegate = new CFilterHeaderItemDelegate(this);
    m_TotalDelegate = new CFilterHeaderItemDelegate(this);
    m_FilterBar = MakeBar(contents, "filterBarWidget", m_FilterDelegate);
    m_TotalValueBar = MakeBar(contents, "totalValueBarWidget", m_TotalDelegate);
    stack->addWidget(m_FilterBar);
    stack->addWidget(m_TotalValueBar);
    stack->addStretch();
    m_ScrollArea->setWidget(contents);
    barsLayout->addWidget(m_ScrollArea);

    m_ViewLayout = MakeFrame<QVBoxLayout>(this, "frameTableView", "layoutTableView", &m_FrameTableView);
    m_ScrollBarLayout = MakeFrame<QVBoxLayout>(this, "frameVerticalScrollBar", "layoutVerticalScrollBar",
                                               &m_FrameVerticalScrollBar);
    m_FrameVerticalScrollBar->setMinimumWidth(MIN_FRAME_EXTENT);

    m_Grid->addWidget(m_FrameTableHeader, 0, 0);
    m_Grid->addWidget(m_FrameFilterBar, 1, 0);
    m_Grid->addWidget(m_FrameTableView, 2, 0);
    // Spans all three rows in the second column, so the scroll bar runs beside the header and the
    // bars as well as the view.
    m_Grid->addWidget(m_FrameVerticalScrollBar, 0, 1, 3, 1);

    auto *clearAll = new QAction(tr("Clear &All Filters"), m_FilterBar);
    auto *setFilter = new QAction(tr("&Set Filter..."), m_FilterBar);
    connect(clearAll, &QAction::triggered, this, &CFilterHeaderView::OnActionClearAllFiltersTriggered);
    connect(setFilter, &QAction::triggered, this, &CFilterHeaderView::OnActionSetFilterTriggered);
    auto *separator = new QAction(m_FilterBar);
    separator->setSeparator(true);
    m_FilterBar->addActions({clearAll, setFilter, separator});
    m_FilterBar->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(m_FilterDelegate, &CFilterHeaderItemDelegate::EditorTextChanged, this,
            &CFilterHeaderView::OnFilterBarTextChanged);
    connect(m_FilterDelegate, &CFilterHeaderItemDelegate::EditorEditingFinished, this,
            &CFilterHeaderView::OnFilterBarEditingFinished);
    // Typing changes the proxy's filter while the editor is open, so the text to restore on Escape
    // has to be saved at this moment.
    connect(m_FilterDelegate, &CFilterHeaderItemDelegate::EditorOpened, this,
            [this](int barColumn) { m_TextBeforeEdit = GetColumnFilterText(barColumn); });
    connect(m_FilterDelegate, &QAbstractItemDelegate::closeEditor, this,
            &CFilterHeaderView::OnFilterCellEditorClosed);
    connect(m_FilterBar, &QTableWidget::cellPressed, this, &CFilterHeaderView::OnFilterCellClicked);
    connect(m_TotalValueBar, &QTableWidget::cellPressed, this,
            &CFilterHeaderView::OnTotalValueBarCellClicked);
    setTabOrder(m_FilterBar, m_FrameTableView);
}

void CFilterHeaderView::ApplyFonts()
{
    const QFont nameFont = GUI_GetFont(FONT_ITEM_NAME);
    const QFont valueFont = GUI_GetFont(FONT_ITEM_VALUE);
    const int filterHeight = GUI_GetLineHeight(FONT_ITEM_NAME) + FILTER_ROW_EXTRA;
    const int totalHeight = GUI_GetLineHeight(FONT_ITEM_VALUE) + TOTAL_ROW_EXTRA;
    // The row and the bar get the same fixed height, as the bar is nothing but its one row. Row
    // heights are set before BarsHeight is used below, since it adds them up.
    m_FilterBar->setFont(nameFont);
    m_FilterBar->setRowHeight(0, filterHeight);
    m_FilterBar->setFixedHeight(filterHeight);
    m_TotalValueBar->setFont(valueFont);
    m_TotalValueBar->setRowHeight(0, totalHeight);
    m_TotalValueBar->setFixedHeight(totalHeight);
    m_FrameFilterBar->setFixedHeight(BarsHeight());
    m_ScrollArea->setFixedHeight(BarsHeight());
    // An empty range keeps the two stacked bars from being scrolled vertically.
    m_ScrollArea->verticalScrollBar()->setRange(0, 0);
    // Null when called from the constructor, where no view has been set yet.
    if (m_TreeView) {
        CTableHeader::UpdateFont(m_TreeView->header());
        m_FrameTableHeader->setFixedHeight(HeaderHeight(m_TreeView->header()));
    }
}

void CFilterHeaderView::SetTreeView(CTreeView *view)
{
    if (!view)
        return;
    m_TreeView = view;
    // The view keeps its scroll logic; its bar and header only move into this grid.
    const int barWidth = view->verticalScrollBar()->sizeHint().width();
    // Qt deletes a view's former scroll bar when it is replaced, so the width was measured before
    // this point. The new bar is first given to the view, which then drives its range and value,
    // and only afterwards moved into the grid.
    auto *scrollBar = new CFilterHeaderViewVerticalScrollBar;
    view->setVerticalScrollBar(scrollBar);
    // The view must not reserve room for a bar that is displayed outside it.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollBar->setFixedWidth(barWidth);
    m_FrameVerticalScrollBar->setFixedWidth(barWidth);
    m_ViewLayout->addWidget(view);
    QHeaderView *header = view->header();
    // Adding the header to this layout changes its parent, and Qt hides a widget when its parent
    // changes; the explicit show() here and for the scroll bar below brings them back.
    m_HeaderLayout->addWidget(header);
    header->show();
    view->SetHeaderDetached(true);
    m_ScrollBarLayout->addWidget(scrollBar);
    scrollBar->show();
    m_FrameTableHeader->setFixedHeight(HeaderHeight(header));

    connect(header, &QHeaderView::sectionResized, this, &CFilterHeaderView::OnSectionLayoutChanged);
    connect(header, &QHeaderView::sectionMoved, this, &CFilterHeaderView::OnSectionLayoutChanged);
    connect(header, &QHeaderView::sectionCountChanged, this, &CFilterHeaderView::OnSectionCountChanged);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &CFilterHeaderView::OnTableDataChanged);
    if (auto *table = qobject_cast<CTableHeader *>(header))
        connect(table, &CTableHeader::SectionVisibilityChanged, this,
                &CFilterHeaderView::OnSectionVisibilityChanged);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CFilterHeaderView::OnHScrollBarValueChanged);
    connect(scrollBar, &QScrollBar::rangeChanged, this, &CFilterHeaderView::OnVScrollBarRangeChanged);
    connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &CFilterHeaderView::OnHScrollBarRangeChanged);
    // Covers models assigned from now on; a model the view already has is handled by the direct
    // call below.
    connect(view, &CTreeView::ModelAssigned, this, &CFilterHeaderView::OnDataModelAssigned);
    view->installEventFilter(this);
    if (view->model())
        OnDataModelAssigned(view->model());
    SetBarColumnCount();
    RequestLayout(LAYOUT_PASSES);
}

// ---- Columns

CSortFilter *CFilterHeaderView::Proxy() const
{
    // Null without a view, without a model, or when the model is no CSortFilter. Callers treat all
    // three as having no filters.
    return m_TreeView ? qobject_cast<CSortFilter *>(m_TreeView->model()) : nullptr;
}

// Counts visible sections in visual order. With logical sections shown in the order 2, 0, 1 and
// section 0 hidden, bar column 0 is section 2 and bar column 1 is section 1. Returns -1 past the
// last visible one.
int CFilterHeaderView::LogicalFromBarColumn(int barColumn) const
{
    if (!m_TreeView || barColumn < 0)
        return -1;
    QHeaderView *header = m_TreeView->header();
    int seen = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        if (seen++ == barColumn)
            return logical;
    }
    return -1;
}

// The inverse of LogicalFromBarColumn: it counts the visible sections to the left. In the order 2,
// 0, 1 with section 0 hidden, section 1 gives bar column 1, and the hidden section 0 gives -1.
int CFilterHeaderView::BarColumnFromLogical(int logical) const
{
    if (!m_TreeView || logical < 0)
        return -1;
    QHeaderView *header = m_TreeView->header();
    if (header->isSectionHidden(logical))
        return -1;
    int position = 0;
    for (int visual = 0; visual < header->visualIndex(logical); ++visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            ++position;
    }
    return position;
}

int CFilterHeaderView::BarsHeight() const
{
    // Works from the wanted flags. On a timeout OnDataModelReset and UpdateTotalValueBar first
    // bring the shown state in line with them, so LayoutPass sees both agree.
    return (m_FilterBarWanted ? m_FilterBar->rowHeight(0) : 0) +
           (m_TotalValueBarWanted ? m_TotalValueBar->rowHeight(0) : 0);
}

void CFilterHeaderView::SetBarColumnCount()
{
    if (!m_TreeView)
        return;
    QHeaderView *header = m_TreeView->header();
    // Hidden sections get no bar column, which is why bar columns and logical sections need the
    // two mapping methods.
    const int visible = header->count() - header->hiddenSectionCount();
    m_FilterBar->setColumnCount(visible);
    m_TotalValueBar->setColumnCount(visible);
}

void CFilterHeaderView::StartTimerIfIdle()
{
    // A running timer is not restarted, so a steady stream of resize or scroll signals cannot keep
    // pushing the work back.
    if (!m_Timer.isActive())
        m_Timer.start();
}

void CFilterHeaderView::RequestLayout(int passes)
{
    // The larger count wins instead of the sum, so a burst of requests costs no more passes than
    // the biggest one: 2 pending and 1 requested stay 2.
    m_LayoutPasses = qMax(m_LayoutPasses, passes);
    StartTimerIfIdle();
}

void CFilterHeaderView::RequestScroll(int passes)
{
    m_ScrollPasses = qMax(m_ScrollPasses, passes);
    StartTimerIfIdle();
}

void CFilterHeaderView::LayoutPass()
{
    if (!m_TreeView)
        return;
    QHeaderView *header = m_TreeView->header();
    int width = 0;
    for (int i = 0; i < m_FilterBar->columnCount(); ++i) {
        const int size = header->sectionSize(LogicalFromBarColumn(i));
        m_FilterBar->setColumnWidth(i, size);
        m_TotalValueBar->setColumnWidth(i, size);
        width += size;
    }
    // The bars are exactly as wide as the visible sections together: 80, 120 and 50 give 250. The
    // scroll area then shows the same window of them as the view shows of its columns.
    m_FilterBar->setFixedWidth(width);
    m_TotalValueBar->setFixedWidth(width);
    m_FilterBar->setVisible(m_FilterBarOn);
    m_TotalValueBar->setVisible(m_TotalValueBarOn);
    const int height = BarsHeight();
    // With both bars off the frame would still take a strip of the grid, so it is hidden as a
    // whole.
    m_FrameFilterBar->setVisible(height > 0);
    m_FrameFilterBar->setFixedHeight(height);
    m_ScrollArea->setFixedHeight(height);
    m_FrameTableHeader->setFixedHeight(HeaderHeight(header));
}

void CFilterHeaderView::ScrollBarPass()
{
    if (!m_TreeView)
        return;
    QScrollBar *vertical = m_TreeView->verticalScrollBar();
    QScrollBar *horizontal = m_TreeView->horizontalScrollBar();
    // An empty range means that all rows fit, and the column of the scroll bar is given up.
    m_FrameVerticalScrollBar->setVisible(vertical->minimum() < vertical->maximum());
    // The moved vertical bar ends where the view's horizontal bar begins.
    const bool both = horizontal->isVisible() && vertical->minimum() < vertical->maximum();
    m_ScrollBarLayout->setContentsMargins(0, 0, 0, both ? horizontal->height() : 0);
    // Repeated here because a layout pass can change the widths and with them the range, which may
    // have clipped an earlier value.
    m_ScrollArea->horizontalScrollBar()->setValue(horizontal->value());
}

void CFilterHeaderView::OnSectionLayoutChanged()
{
    // A layout pass is followed by RefreshFilterTexts, which would rewrite the cell being edited,
    // so none is requested while an editor is open.
    if (!m_FilterDelegate->IsEditorOpen())
        RequestLayout(LAYOUT_PASSES);
}

void CFilterHeaderView::OnSectionCountChanged()
{
    // The column count is kept in step even during an edit; only the layout is held back.
    SetBarColumnCount();
    if (!m_FilterDelegate->IsEditorOpen())
        RequestLayout(LAYOUT_PASSES);
}

void CFilterHeaderView::OnSectionVisibilityChanged(int, bool)
{
    OnSectionCountChanged();
}

void CFilterHeaderView::OnHScrollBarValueChanged(int value)
{
    // Applied directly and not through the timer, so the bars move together with the columns.
    m_ScrollArea->horizontalScrollBar()->setValue(value);
}

void CFilterHeaderView::OnHScrollBarRangeChanged()
{
    RequestScroll(SCROLL_PASSES);
}

void CFilterHeaderView::OnVScrollBarRangeChanged()
{
    RequestScroll(SCROLL_PASSES);
}

void CFilterHeaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    RequestLayout(LAYOUT_PASSES);
}

// ---- Visibility

void CFilterHeaderView::OnDataModelReset()
{
    // Called at every timeout, and does something only when the wanted state of the filter bar
    // differs from the shown one.
    if (m_FilterBarWanted != m_FilterBarOn) {
        // Filters are cleared on either change, so hiding the bar cannot leave rows filtered out
        // by terms that are no longer visible.
        ClearAllFilters();
        m_FilterBarOn = m_FilterBarWanted;
        m_FilterBar->setVisible(m_FilterBarOn);
        RequestLayout(1);
    }
}

void CFilterHeaderView::UpdateTotalValueBar()
{
    // The counterpart for the totals. The pass requested here runs in the same timeout, since
    // OnTimerTimeout checks the pass counters after this call, and it also fills the totals.
    if (m_TotalValueBarWanted != m_TotalValueBarOn) {
        RequestScroll(SCROLL_PASSES);
        m_TotalValueBarOn = m_TotalValueBarWanted;
        m_TotalValueBar->setVisible(m_TotalValueBarOn);
        RequestLayout(1);
    }
}

// ---- Filter texts and terms

QString CFilterHeaderView::ToCellText(const QString &proxyText)
{
    // Replaces the signs wherever they occur: "<=5" is shown with the single sign before the 5,
    // and ToProxyText turns it back.
    QString text = proxyText;
    text.replace(LessEqual, LessEqualSign);
    text.replace(GreaterEqual, GreaterEqualSign);
    return text;
}

QString CFilterHeaderView::ToProxyText(const QString &cellText)
{
    QString text = cellText;
    text.replace(LessEqualSign, LessEqual);
    text.replace(GreaterEqualSign, GreaterEqual);
    return text;
}

QString CFilterHeaderView::GetColumnFilterText(int barColumn) const
{
    if (!m_TreeView)
        return QString();
    CSortFilter *proxy = Proxy();
    // Without a proxy the column reads as "*", the text used throughout for no filter.
    return proxy ? proxy->GetFilterText(LogicalFromBarColumn(barColumn)) : QStringLiteral("*");
}

QString CFilterHeaderView::GetTotalText(int barColumn) const
{
    const QTableWidgetItem *item = m_TotalValueBar->item(0, barColumn);
    return item ? item->text() : QString();
}

void CFilterHeaderView::RefreshFilterTexts()
{
    // The slots for editor signals return at once while this is set, so rewriting the cells is not
    // taken for typing.
    m_RefreshingTexts = true;
    for (int i = 0; i < m_FilterBar->columnCount(); ++i) {
        QTableWidgetItem *item = m_FilterBar->item(0, i);
        // Columns added since the last refresh have no item yet. EditFilterCell depends on these
        // items and does nothing for a column without one.
        if (!item) {
            item = new QTableWidgetItem;
            m_FilterBar->setItem(0, i, item);
        }
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        item->setText(ToCellText(GetColumnFilterText(i)));
    }
    m_RefreshingTexts = false;
}

void CFilterHeaderView::ApplyColumnFilter(int barColumn, const QString &text)
{
    if (!m_TreeView)
        return;
    if (CSortFilter *proxy = Proxy()) {
        const int logical = LogicalFromBarColumn(barColumn);
        if (logical >= 0) {
            // Emitted before the proxy changes, so a listener still finds the old filter in place.
            emit FilterEdited(logical);
            proxy->SetFilterText(logical, ToProxyText(text));
        }
    }
    // When the current row is outside the viewport, the row at the top takes over. An invalid
    // index has an empty rectangle, which intersects nothing, so having no current row is covered
    // as well.
    const QRect current = m_TreeView->visualRect(m_TreeView->currentIndex());
    if (!current.intersects(m_TreeView->viewport()->rect()))
        m_TreeView->setCurrentIndex(m_TreeView->indexAt(QPoint(0, 0)));
    RequestScroll(SCROLL_PASSES);
}

void CFilterHeaderView::ApplyColumnTerm(int barColumn, const FILTER_TERM &term)
{
    if (CSortFilter *proxy = Proxy()) {
        const int logical = LogicalFromBarColumn(barColumn);
        if (logical >= 0) {
            emit FilterEdited(logical);
            // The term goes into the proxy's map as it is, and its exact bounds are kept instead
            // of being read again from text. An invalid term means no filter and removes the
            // column's entry.
            if (term.Valid)
                proxy->FilterTerms().insert(logical, term);
            else
                proxy->FilterTerms().remove(logical);
            // The map was changed behind the proxy's methods, so it has to be told to filter
            // again.
            proxy->InvalidateFilter();
        }
    }
    RequestScroll(SCROLL_PASSES);
}

void CFilterHeaderView::ClearAllFilters()
{
    // The cells and totals are refreshed even without a proxy; the cells then show "*" or, without
    // a view, nothing.
    if (CSortFilter *proxy = Proxy()) {
        proxy->FilterTerms().clear();
        proxy->InvalidateFilter();
    }
    RefreshFilterTexts();
    RecalculateTotals();
    RequestScroll(SCROLL_PASSES);
}

void CFilterHeaderView::OnActionClearAllFiltersTriggered()
{
    ClearAllFilters();
    if (m_TreeView) {
        // The former current row may be far from the visible part once all rows are back, so the
        // selection starts again at the top visible row.
        m_TreeView->setCurrentIndex(m_TreeView->indexAt(QPoint(0, 0)));
        m_TreeView->setFocus();
    }
}

// ---- Editing

void CFilterHeaderView::EditFilterCell(int barColumn)
{
    QTableWidgetItem *item = m_FilterBar->item(0, barColumn);
    if (!item)
        return;
    m_FilterBar->setFocus();
    m_FilterBar->setCurrentCell(0, barColumn); // opens the editor when the cell changes
    // If the cell was already the current one, setCurrentCell changes nothing and opens no editor,
    // so it is opened by hand. The check avoids asking for a second editor.
    if (!m_FilterDelegate->IsEditorOpen())
        m_FilterBar->editItem(item);
}

void CFilterHeaderView::OnFilterCellClicked(int row, int column)
{
    // Reached on a mouse press; a press on the cell that is already current opens its editor
    // again.
    if (row == m_FilterBar->currentRow() && column == m_FilterBar->currentColumn())
        EditFilterCell(column);
}

// Opens an editor on a total in the same way. The signals of the totals delegate are not connected
// to the filter slots, so typing there does not touch a filter.
void CFilterHeaderView::OnTotalValueBarCellClicked(int row, int column)
{
    QTableWidgetItem *item = m_TotalValueBar->item(row, column);
    if (!item || row != m_TotalValueBar->currentRow() || column != m_TotalValueBar->currentColumn())
        return;
    m_TotalValueBar->setFocus();
    m_TotalValueBar->setCurrentCell(0, column);
    if (!m_TotalDelegate->IsEditorOpen())
        m_TotalValueBar->editItem(item);
}

void CFilterHeaderView::OnFilterBarTextChanged(const QString &text)
{
    if (m_RefreshingTexts)
        return;
    // The totals follow once the proxy has applied the term (its layout and row signals).
    ApplyColumnFilter(m_FilterDelegate->GetEditedColumn(), text);
}

void CFilterHeaderView::OnFilterBarEditingFinished()
{
    if (m_RefreshingTexts)
        return;
    auto *editor = qobject_cast<QLineEdit *>(sender());
    if (editor && editor->text().isEmpty())
        ApplyColumnFilter(m_FilterDelegate->GetEditedColumn(), QStringLiteral("*"));
}

void CFilterHeaderView::OnFilterCellEditorClosed(QWidget *, QAbstractItemDelegate::EndEditHint hint)
{
    // Return gives SubmitModelCache and Escape gives RevertModelCache. Return has already
    // committed the editor's text to the item, so the item can be read here.
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        const QTableWidgetItem *item = m_FilterBar->item(0, m_FilterDelegate->GetEditedColumn());
        // An empty cell or "*" means no filter: the column is reset right away and nothing is
        // submitted, so the tree receives no Return key for it.
        m_SubmitPending = item && !item->text().isEmpty() && item->text() != QLatin1String("*");
        if (!m_SubmitPending) {
            ApplyColumnFilter(m_FilterDelegate->GetEditedColumn(), QStringLiteral("*"));
            RefreshFilterTexts();
        }
    } else if (hint == QAbstractItemDelegate::RevertModelCache) {
        m_RevertPending = true;
    } else {
        // Other ways of closing, such as Tab or losing the focus, keep the filter as typed; only
        // the cell texts are brought back in line with the proxy.
        RefreshFilterTexts();
        return;
    }
    // The commit moves the focus and sends key events, so it waits for the timer instead of
    // running while the editor is being closed.
    m_Timer.start();
}

void CFilterHeaderView::CommitFilterEdit(bool submit)
{
    if (!m_TreeView)
        return;
    m_TreeView->setFocus();
    const int column = m_FilterDelegate->GetEditedColumn();
    // Each keystroke was already applied while typing, so cancelling has to put the saved text
    // back into the proxy.
    if (!submit)
        ApplyColumnFilter(column, m_TextBeforeEdit); // Escape: back to the term before the edit
    else if (const QTableWidgetItem *item = m_FilterBar->item(0, column))
        ApplyColumnFilter(column, item->text());
    RefreshFilterTexts();
    RequestScroll(SCROLL_PASSES);
    if (submit) {
        // A submitted filter also acts as Return on the tree's current row. sendEvent delivers
        // synchronously, which is why the event can live on the stack.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(m_TreeView, &enter);
    }
}

bool CFilterHeaderView::OnTreeViewKeyPressed(QKeyEvent *event)
{
    // The focus test matters for OnFilterBarKeyPressed, which forwards Up and Down to the tree
    // while the filter bar has the focus: without it, Up on the first row would open the filter
    // cell again.
    if (!m_TreeView || !m_FilterBarOn || m_FilterBar->hasFocus())
        return false;
    const QModelIndex current = m_TreeView->currentIndex();
    // Up moves into the filter bar only from the first top-level row, where the tree has nowhere
    // further up to go. Child rows are left to the tree.
    if (event->key() == Qt::Key_Up && current.isValid() && !current.parent().isValid() &&
        current.row() == 0) {
        // A current column that is hidden maps to -1 and falls back to the first bar column.
        EditFilterCell(qMax(0, BarColumnFromLogical(current.column())));
        return true;
    }
    if (event->key() == Qt::Key_Tab) {
        EditFilterCell(0);
        return true;
    }
    return false;
}

bool CFilterHeaderView::OnFilterBarKeyPressed(QKeyEvent *event)
{
    if (!m_TreeView || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
        return false;
    // The tree gets its own copy of the key, so one press both leaves the filter bar and moves the
    // current row. The false passed to CommitFilterEdit restores the saved text and sends no
    // Return.
    QKeyEvent copy(event->type(), event->key(), event->modifiers());
    QApplication::sendEvent(m_TreeView, &copy);
    CommitFilterEdit(false);
    return true;
}

bool CFilterHeaderView::eventFilter(QObject *watched, QEvent *event)
{
    const bool onBars = watched == m_FilterBar || watched == m_TotalValueBar;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (onBars) {
            // Remembers the column under the mouse for the Set Filter dialog. The bars share their
            // column widths, so the filter bar's columns serve for the totals bar too. Outside the
            // columns the result is -1, and the dialog is then not opened.
            const QPoint pos = m_FilterBar->viewport()->mapFromGlobal(QCursor::pos());
            m_RememberedColumn = m_FilterBar->columnAt(pos.x());
        }
        break;
    case QEvent::Wheel:
        // Turning the wheel over the filter bar scrolls the tree's rows.
        if (watched == m_FilterBar->viewport() && m_TreeView)
            QApplication::sendEvent(m_TreeView->viewport(), event);
        break;
    case QEvent::KeyPress:
        // A true result swallows the key, so the tree does not also act on an Up or Tab that moved
        // into the filter bar.
        if (m_TreeView && watched == m_TreeView)
            return OnTreeViewKeyPressed(static_cast<QKeyEvent *>(event));
        if (watched == m_FilterBar)
            return OnFilterBarKeyPressed(static_cast<QKeyEvent *>(event));
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Set Filter dialog

void CFilterHeaderView::OnActionSetFilterTriggered()
{
    // Only a flag is set here; the modal dialog runs from the timer, after the menu action's
    // signal has returned.
    m_SetFilterRequested = true;
    StartTimerIfIdle();
}

void CFilterHeaderView::RunSetFilterDialog()
{
    const int column = m_RememberedColumn;
    if (column < 0)
        return; // no column was ever pointed at: nothing to edit
    CFilterHeaderDialog dialog(this);
    GUI_InitDialogStyle(&dialog);
    dialog.setWindowTitle(tr("Set Filter"));
    dialog.setWindowIcon(GUI_GetIcon(QStringLiteral("funnel-small.png")));
    CSortFilter *proxy = Proxy();
    // Without a proxy the dialog starts from a default term.
    dialog.SetTerm(proxy ? proxy->GetFilterTerm(LogicalFromBarColumn(column)) : FILTER_TERM());
    dialog.exec();
    if (dialog.GetResult() == CDialog::RESULT_ACCEPTED) {
        if (m_TreeView)
            ApplyColumnTerm(column, dialog.GetTerm());
        // The cell texts are read back from the proxy, so the bar shows the term as it was stored
        // there.
        RefreshFilterTexts();
        RecalculateTotals();
        RequestScroll(SCROLL_PASSES);
    }
    m_FilterBar->setCurrentCell(0, column);
    m_FilterBar->setFocus();
}

// ---- Totals

void CFilterHeaderView::OnDataModelAssigned(QAbstractItemModel *model)
{
    if (!model)
        return;
    // The unique connection keeps a model that is assigned a second time from triggering the slot
    // twice for each change.
    connect(model, &QAbstractItemModel::dataChanged, this, &CFilterHeaderView::OnTableDataChanged,
            Qt::UniqueConnection);
    // The proxy applies a filter term later than the keystroke, by re-laying out its rows;
    // the totals follow those signals.
    connect(model, &QAbstractItemModel::layoutChanged, this, &CFilterHeaderView::OnTableDataChanged,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsInserted, this, &CFilterHeaderView::OnTableDataChanged,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CFilterHeaderView::OnTableDataChanged,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::modelReset, this, &CFilterHeaderView::OnTableDataChanged,
            Qt::UniqueConnection);
    SetBarColumnCount();
    RequestLayout(LAYOUT_PASSES);
}

void CFilterHeaderView::OnTableDataChanged()
{
    // With the bar off nothing is scheduled; switching it on later requests a layout pass, which
    // computes the totals anyway.
    if (!m_TotalValueBarOn)
        return;
    m_TotalsPending = true;
    // Unlike StartTimerIfIdle this restarts a running timer, so a burst of row signals is summed
    // up once it has been quiet for REFRESH_DELAY_MS.
    m_Timer.start();
}

void CFilterHeaderView::RecalculateTotals()
{
    if (!m_TreeView || !m_TreeView->model())
        return;
    QAbstractItemModel *model = m_TreeView->model();
    // Counts top-level rows only; child rows are not part of the totals.
    const int rows = model->rowCount();
    for (int n = 0; n < m_TotalValueBar->columnCount(); ++n) {
        const int column = LogicalFromBarColumn(n);
        if (column < 0)
            continue;
        // The first row's cell speaks for the whole column: whether it shows an icon, whether it
        // is averaged, whether it has a drop-down. In an empty model the index is invalid and
        // yields no data, so these read as false or 0.
        const QModelIndex first = model->index(0, column);
        const bool showIcon = first.data(ROLE_HAS_TOTAL).toBool();
        double sum = 0.0;
        int count = 0;
        bool more = false;
        QIcon icon;
        QString toolTip;
        bool iconFound = false;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex cell = model->index(row, column);
            // The mark and the icon are read before fixed rows are skipped, so such a row can
            // still add the plus sign or supply the icon although its value is not summed.
            if (cell.data(ROLE_TOTAL_MARK).toBool())
                more = true;
            if (showIcon && !iconFound && cell.data(Qt::DecorationRole).isValid()) {
                icon = cell.data(Qt::DecorationRole).value<QIcon>();
                toolTip = cell.data(Qt::ToolTipRole).toString();
                iconFound = true;
            }
            if (model->index(row, 0).data(ROLE_FIXED_ROW).toBool())
                continue;
            // Cells without a value are not counted, so an average is taken over the cells that
            // have one.
            const QVariant value = cell.data(ROLE_TOTAL_VALUE);
            if (value.isValid()) {
                sum += value.toDouble();
                ++count;
            }
        }
        // Values 4 and 6 give 10 / 2 = 5. With no values the count is raised to 1, so an averaged
        // column shows 0 where a summed one stays blank.
        if (first.data(ROLE_TOTAL_IS_AVERAGE).toBool()) {
            if (count == 0)
                count = 1;
            else
                sum /= count;
        }
        QTableWidgetItem *item = m_TotalValueBar->item(0, n);
        if (!item) {
            item = new QTableWidgetItem;
            item->setBackground(QColor::fromRgba(TOTAL_BACKGROUND));
            m_TotalValueBar->setItem(0, n, item);
        }
        const int alignment = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        // A header without an alignment yields 0, which leaves just the vertical centring.
        item->setTextAlignment(Qt::Alignment(alignment) | Qt::AlignVCenter);
        QString text;
        if (count > 0) {
            // A sum of 3 prints as a grouped integer and 2.5 as "2.5". A sum just below 3
            // truncates to 2 and fails the test, but six significant digits still round it to "3".
            const double whole = std::trunc(sum);
            if (std::fabs(sum - whole) < INTEGER_TOLERANCE)
                text = Util::FormatInt64(I64(whole), true);
            else
                text = QString::number(sum, 'g', GENERAL_DIGITS);
        }
        // The first bar column carries the label: with a value of 12 it reads "Total: 12", without
        // one just "Total". A marked row then adds the plus sign, as in "Total: 12+".
        if (n == 0)
            text = text.isEmpty() ? tr("Total") : tr("Total") + QStringLiteral(": ") + text;
        if (more)
            text += QLatin1Char('+');
        item->setText(text);
        // Written even when empty, so an icon or tool tip from an earlier calculation does not
        // linger on the reused item.
        item->setIcon(showIcon ? icon : QIcon());
        item->setToolTip(showIcon ? toolTip : QString());
        item->setData(ROLE_HAS_DROP_DOWN, first.data(ROLE_HAS_DROP_DOWN).toInt());
    }
    m_TotalValueBar->viewport()->update();
}

// ---- The refresh timer

void CFilterHeaderView::OnTimerTimeout()
{
    // Stays false unless a pass or the dialog ran; it then causes one more timeout to pick up what
    // that work set off.
    bool keepRunning = false;
    // These two come first because they may request a layout pass, which the checks below then
    // carry out in the same timeout.
    OnDataModelReset();
    UpdateTotalValueBar();
    // One pass is done per timeout, so later passes catch geometry that changed in between. With 2
    // layout passes pending, two timeouts each do a layout and a scroll pass, and a third finds
    // nothing left to do.
    if (m_LayoutPasses > 0) {
        --m_LayoutPasses;
        LayoutPass();
        RefreshFilterTexts();
        RecalculateTotals();
        // New widths make the old scroll position stale, so a layout pass is followed by at least
        // one scroll pass.
        m_ScrollPasses = qMax(m_ScrollPasses, 1);
        keepRunning = true;
    }
    if (m_ScrollPasses > 0) {
        --m_ScrollPasses;
        ScrollBarPass();
        keepRunning = true;
    }
    if (m_SetFilterRequested) {
        // Cleared before the dialog runs: its nested event loop lets this timer fire again, and a
        // flag still set would open a second dialog.
        m_SetFilterRequested = false;
        RunSetFilterDialog();
        keepRunning = true;
    }
    if (m_TotalsPending) {
        // Cleared first, so a model change signalled during the calculation asks for another one.
        m_TotalsPending = false;
        RecalculateTotals();
    }
    if (m_SubmitPending || m_RevertPending) {
        // Both flags are taken and cleared before the commit, so it cannot run twice for one edit.
        // If both are set, the submit wins.
        const bool submit = m_SubmitPending;
        m_SubmitPending = false;
        m_RevertPending = false;
        CommitFilterEdit(submit);
    }
    if (keepRunning)
        m_Timer.start();
    else
        m_Timer.stop();
}
