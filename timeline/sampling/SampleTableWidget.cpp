/*
 * Draws and drives a sample table over an item model that holds all the cell data. Paint, mouse
 * and wheel events of the inner table's viewport, and key presses of the widget itself, are caught
 * in eventFilter and handled here instead of by QTableWidget. The scroll bar value and the
 * selection offset together give the selected row, so moving the bar alone changes which row is
 * selected. Most model changes only ask for a repaint, and the paint itself refreshes the scroll
 * range. Rows appear once both a model and a font have been set.
 */
#include "timeline/sampling/SampleTableWidget.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "gui/Colors.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/InputDialog.h"
#include "gui/ItemRoles.h"
#include "gui/PopupMenu.h"
#include "gui/TableHeader.h"
#include "timeline/sampling/SampleTimeLookup.h"
#include "views/source/export/ExportDialogParts.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextOption>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

constexpr double US_PER_SECOND = 1e6;
// Parsed time texts arrive in nanoseconds while GoToTime reckons in microseconds, so 200ms comes
// in as 2e8 and becomes 2e5.
constexpr double NS_PER_US = 1e3;
constexpr double PS_PER_US = 1e6;
// The largest Go To Time: what the picosecond axis can hold.
constexpr double MAX_GOTO_US = double(std::numeric_limits<I64>::max()) / PS_PER_US;

const char *const kOutOfBounds = "Go To Time: input value out of bounds: ";

// The commands that write the two sampling tables; the table's Export runs them so that a file
// is written only where the command decides (restricted mode among it) and the call is echoed.
constexpr int ACTION_ID_EXPORT_POWER_GRAPHS = 238;
constexpr int ACTION_ID_EXPORT_DATA_GRAPHS = 239;

} // namespace

QString SampleTable_CsvCell(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, else the outer ones would be
    // doubled too: a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

CTableWidget::CTableWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tableWidget"));
    resize(400, 300);
    setFocusPolicy(Qt::WheelFocus);
    setWindowTitle(QStringLiteral("Table Widget"));

    m_ActionGotoTime = new QAction(QStringLiteral("&Go To Time..."), this);
    m_ActionGotoTime->setObjectName(QStringLiteral("actionGotoTime"));
    m_ActionGotoTime->setToolTip(QStringLiteral("Go To Time"));
    m_ActionGotoTime->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    // Ctrl+G is Go To Time only inside the table: elsewhere in the window the same keys add a
    // graph. With the focus inside the table the main window runs the table's own action before
    // any command of the same keys, so one key press runs exactly one of them.
    m_ActionGotoTime->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ActionGotoTime->setIcon(QIcon(QStringLiteral(":/Resources/Icons/clock-frame.png")));
    m_ActionExport = new QAction(QStringLiteral("&Export..."), this);
    m_ActionExport->setObjectName(QStringLiteral("actionExport"));
    m_ActionExport->setToolTip(QStringLiteral("Export"));
    m_ActionExport->setIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
    // Both serve this table only: no user-action row is theirs.
    for (QAction *own : {m_ActionGotoTime, m_ActionExport})
        own->setProperty(ACTION_NO_ROW_PROPERTY, true);
    addAction(m_ActionGotoTime);
    addAction(m_ActionExport);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_Table = new QTableWidget(this);
    m_Table->setObjectName(QStringLiteral("table"));
    m_Table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_Table);
    // The bar sits in a frame of its own beside the table, because a table without rows has
    // nothing for its built-in vertical bar to scroll. Hiding the frame gives its width back to
    // the table.
    m_ScrollFrame = new QFrame(this);
    m_ScrollFrame->setObjectName(QStringLiteral("frameScrollbar"));
    m_ScrollFrame->setFrameShape(QFrame::NoFrame);
    m_ScrollFrame->setFrameShadow(QFrame::Raised);
    m_ScrollFrame->setFocusPolicy(Qt::WheelFocus);
    auto *barLayout = new QVBoxLayout(m_ScrollFrame);
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_VerticalBar = new QScrollBar(Qt::Vertical, m_ScrollFrame);
    m_VerticalBar->setObjectName(QStringLiteral("verticalScrollBar"));
    m_VerticalBar->setRange(0, 0);
    barLayout->addWidget(m_VerticalBar);
    layout->addWidget(m_ScrollFrame);

    auto *header = new CTableHeader(m_Table);
    m_Table->setHorizontalHeader(header);
    header->setSectionsMovable(true);
    header->setStretchLastSection(true);
    m_Table->setSortingEnabled(true);
    m_Table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_Table->setFrameShape(QFrame::NoFrame);
    m_Table->setLineWidth(1);
    m_Table->setFrameShadow(QFrame::Sunken);
    m_Table->setAutoScroll(false);
    m_Table->setAutoFillBackground(false);
    m_Table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_Table->verticalHeader()->hide();
    // Borrowed from the table, which sizes it from the column widths; its value shifts the painted
    // cells sideways.
    m_HorizontalBar = m_Table->horizontalScrollBar();

    connect(m_ActionGotoTime, &QAction::triggered, this, &CTableWidget::OnActionGotoTimeTriggered);
    connect(m_ActionExport, &QAction::triggered, this, &CTableWidget::OnActionExportTriggered);
    connect(m_VerticalBar, &QScrollBar::valueChanged, this, &CTableWidget::OnScrollbarValueChanged);
    // Sideways scrolling shares the slot, so it repaints and also announces the current row again.
    connect(m_HorizontalBar, &QScrollBar::valueChanged, this, &CTableWidget::OnScrollbarValueChanged);
    // Two filters are needed: the viewport receives the paint, press and wheel events, while key
    // presses and context menu requests are taken from this widget.
    m_Table->viewport()->installEventFilter(this);
    installEventFilter(this);
}

CTableWidget::~CTableWidget() = default;

void CTableWidget::SetModel(QAbstractItemModel *model)
{
    // Drops every connection from the old model, the destroyed handler included; left in place,
    // the old model's end would clear the pointer to the new one.
    if (m_Model)
        disconnect(m_Model, nullptr, this, nullptr);
    m_Model = model;
    UpdateColumns();
    if (m_Model) {
        connect(m_Model, &QAbstractItemModel::dataChanged, this, &CTableWidget::OnDataChanged);
        connect(m_Model, &QAbstractItemModel::modelReset, this, &CTableWidget::OnDataChanged);
        connect(m_Model, &QAbstractItemModel::rowsInserted, this, &CTableWidget::OnDataChanged);
        // The model belongs to someone else and may die first; from then on the null checks treat
        // the table as empty.
        connect(m_Model, &QAbstractItemModel::destroyed, this, [this]() { m_Model = nullptr; });
    }
}

// Sets the row height on which all row geometry rests, for example a line spacing of 14 gives rows
// of 17 pixels. It also puts the columns back to the default width, so widths dragged by the user
// are lost.
void CTableWidget::SetFont(const QFont &font)
{
    m_RowHeight = QFontMetrics(font).lineSpacing() + ROW_EXTRA_HEIGHT;
    m_Table->viewport()->setFont(font);
    ResetColumnWidths();
    Repaint();
}

void CTableWidget::UpdateHeaderFont()
{
    CTableHeader::UpdateFont(m_Table->horizontalHeader());
    ResetColumnWidths();
    Repaint();
}

void CTableWidget::ResetColumnWidths()
{
    if (!m_Model)
        return;
    for (int column = 0; column < m_Model->columnCount(); ++column)
        m_Table->setColumnWidth(column, DEFAULT_COLUMN_WIDTH);
}

// Rebuilds the header from the model. The table gets columns and labels but its row count stays 0,
// since the rows are painted by OnPaint.
void CTableWidget::UpdateColumns()
{
    m_Table->setColumnCount(0);
    m_Table->setRowCount(0);
    m_Table->clear();
    if (!m_Model)
        return;
    const int columns = m_Model->columnCount();
    m_Table->setColumnCount(columns);
    QStringList labels;
    for (int column = 0; column < columns; ++column)
        labels << m_Model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    m_Table->setHorizontalHeaderLabels(labels);
    m_Table->horizontalHeader()->setStretchLastSection(true);
    ResetColumnWidths();
}

I64 CTableWidget::RowCount() const
{
    return m_Model ? I64(m_Model->rowCount()) : 0;
}

// Counts the rows that fit whole, capped at the rows that exist. A viewport 300 pixels high with
// rows of 17 fits 17 rows and leaves 11 pixels over; a model of 5 rows then gives 5. It gives 0
// until a font has set the row height.
int CTableWidget::GetVisibleRowCount() const
{
    if (m_RowHeight <= 0 || !m_Model)
        return 0;
    const int fit = m_Table->viewport()->height() / m_RowHeight;
    return int(std::min<I64>(std::max(fit, 0), RowCount()));
}

bool CTableWidget::IsScrollBarShown() const
{
    // Asks for the explicit hide that UpdateScrollRange sets, so the answer holds even while the
    // window itself is not shown.
    return !m_ScrollFrame->isHidden();
}

I64 CTableWidget::GetFirstVisibleRow() const
{
    return m_VerticalBar->value();
}

I64 CTableWidget::GetSelectedRow() const
{
    return m_SelectedRow == NO_SELECTION ? NO_SELECTION : m_SelectedRow + m_VerticalBar->value();
}

void CTableWidget::Repaint()
{
    // Only schedules a paint, so many calls in a row merge into one pass through OnPaint.
    m_Table->viewport()->update();
}

// Fits the bar to the current row count. It runs at each paint and before ScrollToRow, because new
// rows do not touch the bar when they arrive.
void CTableWidget::UpdateScrollRange()
{
    const I64 rows = RowCount();
    const int visible = GetVisibleRowCount();
    // Value and maximum are read before the range changes, since setRange may clamp the value.
    // With 20 rows visible, a bar at 980 of 980 follows to 985 when 1000 rows become 1005, while
    // one at 500 stays. A bar at 0 of 0 also counts as being at its end, so a first fill opens on
    // the last rows.
    const int value = m_VerticalBar->value();
    const int maximum = m_VerticalBar->maximum();
    const bool updates = m_VerticalBar->updatesEnabled();
    // Switching updates off also acts as a mute: OnScrollbarValueChanged announces no row while
    // they are off. The former state is put back at the end, not simply switched on.
    m_VerticalBar->setUpdatesEnabled(false);
    const int newMaximum = int(std::max<I64>(rows - visible, 0));
    if (maximum != newMaximum) {
        m_VerticalBar->setRange(0, newMaximum);
        // A view scrolled to its last row keeps showing the newest rows as they arrive.
        m_VerticalBar->setValue(value == maximum ? newMaximum : value);
    }
    // Leaves room below for the horizontal bar, so that the vertical one ends level with the rows.
    const int bottom = m_HorizontalBar->isVisible() ? m_HorizontalBar->sizeHint().height() + 1 : 1;
    m_ScrollFrame->layout()->setContentsMargins(0, 1, 0, bottom);
    // The visible count is capped at the row count, so the two are equal exactly when everything
    // fits and no bar is needed.
    m_ScrollFrame->setVisible(rows != visible);
    m_VerticalBar->setUpdatesEnabled(updates);
}

// Column -1 asks for the whole row. Edges are inclusive, so rows of 17 pixels put viewport row 2
// at y 34 to 50, and its bottom edge carries the grid line.
QRect CTableWidget::GetCellRect(int viewportRow, int column) const
{
    const int width = m_Table->viewport()->width();
    const QHeaderView *header = m_Table->horizontalHeader();
    const int shift = m_HorizontalBar->isVisible() ? m_HorizontalBar->value() : 0;
    // The right edge starts at the viewport's, which is what a whole row and the last column keep;
    // other columns end one pixel before the next begins.
    int left = -1, right = width - 1;
    if (column >= 0) {
        left = header->sectionPosition(column) - shift;
        if (column + 1 < header->count())
            right = header->sectionPosition(column + 1) - shift - 1;
    }
    return QRect(QPoint(left, viewportRow * m_RowHeight), QPoint(right, (viewportRow + 1) * m_RowHeight - 1));
}

// Replaces the viewport's own painting, as the filter swallows the event. The cost depends on the
// rows in view and not on the size of the model.
void CTableWidget::OnPaint()
{
    QWidget *viewport = m_Table->viewport();
    QPainter painter(viewport);
    painter.fillRect(viewport->rect(), palette().color(QPalette::Base));
    painter.setFont(GUI_GetFont(FONT_ITEM_VALUE));
    // Must come before the first row is read, since it may move the bar to follow new rows.
    UpdateScrollRange();
    painter.setBrush(Qt::transparent);
    const I64 first = m_VerticalBar->value();
    const int visible = GetVisibleRowCount();
    const bool focused = hasFocus() || m_Table->hasFocus() || viewport->hasFocus();
    const QColor grid = GUI_GetColor(COLOR_TABLE_GRID_LINES);
    static const QTextOption textOption = [] {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        return option;
    }();
    const I64 rows = RowCount();
    const int columns = m_Model ? m_Model->columnCount() : 0;
    const int painted = visible > 0 ? visible + 1 : 0; // and the partly visible bottom row
    for (int r = 0; r < painted; ++r) {
        const I64 row = first + r;
        const QRect rowRect = GetCellRect(r, -1);
        // The selection is stored relative to the top row, so adding the first visible row gives
        // the absolute one.
        const bool selected = m_SelectedRow != NO_SELECTION && row == m_SelectedRow + first;
        if (selected)
            painter.fillRect(rowRect.adjusted(0, 0, 0, -1),
                             focused ? GUI_GetColor(COLOR_SELECTION_HIGHLIGHT)
                                     : palette().color(QPalette::Inactive, QPalette::Highlight));
        painter.setPen(grid);
        painter.drawLine(rowRect.bottomLeft(), rowRect.bottomRight());
        // The first row past the data still gets its bottom line, then painting stops before the
        // model is asked for a row it does not have.
        if (!m_Model || row >= rows)
            break;
        for (int column = 0; column < columns; ++column) {
            QRect cell = GetCellRect(r, column);
            painter.setPen(selected ? palette().color(QPalette::Window) : grid);
            painter.drawLine(cell.topRight(), cell.bottomRight());
            // The indent is applied after the separator is drawn, and moves only the left edge, so
            // the line stays on the column's border.
            cell.setLeft(cell.left() + CELL_TEXT_INDENT);
            const QString text = m_Model->data(m_Model->index(int(row), column), Qt::DisplayRole).toString();
            // Copied for each cell because the alignment differs by column, while the shared
            // option holds only the no-wrap setting.
            QTextOption option = textOption;
            option.setAlignment(
                Qt::Alignment(m_Model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toUInt()));
            painter.setPen(selected && focused ? GUI_GetColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                                               : palette().color(QPalette::Text));
            painter.drawText(QRectF(cell), text, option);
        }
    }
}

// Clamps the row into the data: with 1000 rows, -3 becomes 0 and 5000 becomes 999, and an empty
// model gives 0. It does not scroll, so a row out of view is selected without being shown.
void CTableWidget::SelectRow(I64 row, bool notify)
{
    const I64 rows = RowCount();
    if (row < 1)
        row = 0;
    if (row >= rows - 1)
        row = std::max<I64>(rows - 1, 0);
    // Stored against the bar's present value, so a caller that also scrolls must set the bar
    // first, or the mark would slide to another row.
    m_SelectedRow = row - m_VerticalBar->value();
    if (notify)
        emit RowSelected(U64(row));
    Repaint();
}

void CTableWidget::ScrollToRow(I64 row)
{
    // Rows may have come since the last paint; with an old maximum the bar would cut the new
    // position short.
    UpdateScrollRange();
    const I64 rows = RowCount();
    const int visible = GetVisibleRowCount();
    row = std::clamp<I64>(row, 0, std::max<I64>(rows - 1, 0));
    // With 1000 rows and 20 visible, row 500 puts row 490 on top, row 5 gives 0 and row 995 gives
    // 980.
    const I64 first = std::clamp<I64>(row - visible / 2, 0, std::max<I64>(rows - visible, 0));
    // Moves the mark against the scroll, and must read the bar before it is set. A mark at 5 under
    // a bar at 100 is row 105; scrolling to 490 makes it -385, which is still row 105.
    if (m_SelectedRow != NO_SELECTION)
        m_SelectedRow += m_VerticalBar->value() - first;
    const bool updates = m_VerticalBar->updatesEnabled();
    m_VerticalBar->setUpdatesEnabled(false);
    m_VerticalBar->setValue(int(first));
    m_VerticalBar->setUpdatesEnabled(updates);
    Repaint();
}

// Walks the mark to the middle of the view, then keeps it there and scrolls the data beneath it;
// once the data ends, the mark walks on to the edge. With 20 rows visible, a mark at 10 and the
// bar at 100, one step up sets the bar to 99 and leaves the mark, so row 110 gives way to 109.
void CTableWidget::MoveSelection(I64 delta)
{
    const int visible = GetVisibleRowCount();
    const I64 half = visible / 2;
    const I64 value = m_VerticalBar->value();
    // Without a selection the move counts from the top visible row.
    const I64 selected = m_SelectedRow == NO_SELECTION ? 0 : m_SelectedRow;
    if (delta == 0) {
        Repaint();
        return;
    }
    I64 newSelected = selected;
    const I64 target = selected + delta;
    if (delta < 0) {
        if (target >= half) {
            newSelected = target;
        } else if (value + delta >= 0) {
            // No SelectRow is needed here, as the changed bar value makes OnScrollbarValueChanged
            // announce the new row.
            m_VerticalBar->setValue(int(value + delta)); // the content moves under the mark
            Repaint();
            return;
        } else {
            m_VerticalBar->setValue(m_VerticalBar->minimum());
            newSelected = std::max<I64>(target, 0);
        }
    } else {
        if (target <= half) {
            newSelected = target;
        } else if (value + delta <= m_VerticalBar->maximum()) {
            m_VerticalBar->setValue(int(value + delta));
            Repaint();
            return;
        } else {
            m_VerticalBar->setValue(m_VerticalBar->maximum());
            // Stops the mark at the last visible row: End in 1000 rows with 20 visible sets the
            // bar to 980 and the mark to 19, which is row 999.
            newSelected = std::min<I64>(target, std::max(visible - 1, 0));
        }
    }
    // Reads the bar again, because the branches above may have moved it to an end.
    SelectRow(newSelected + m_VerticalBar->value(), true);
}

// Only moves the selection and does not consume the key, so the event filter lets it go on to its
// normal handling.
void CTableWidget::OnKeyPressed(QKeyEvent *event)
{
    if (!m_Model || RowCount() == 0)
        return;
    const I64 visible = GetVisibleRowCount();
    switch (event->key()) {
    case Qt::Key_Up:
        MoveSelection(-1);
        break;
    case Qt::Key_Down:
        MoveSelection(1);
        break;
    case Qt::Key_PageUp:
        MoveSelection(-visible);
        break;
    case Qt::Key_PageDown:
        MoveSelection(visible);
        break;
    case Qt::Key_Home:
        // A step of the whole row count always overshoots, which makes MoveSelection settle on the
        // first row; End does the same for the last.
        MoveSelection(-RowCount());
        break;
    case Qt::Key_End:
        MoveSelection(RowCount());
        break;
    default:
        break;
    }
}

void CTableWidget::OnMouseButtonPressed(QMouseEvent *event)
{
    // Without a font the row height is 0 and the division below would fail.
    if (m_RowHeight == 0)
        return;
    // With rows of 17 pixels and the bar at 100, a press at y 40 is viewport row 2, thus row 102.
    // A press below the data is clamped to the last row. No button is told apart, so a right press
    // selects too.
    SelectRow(I64(event->position().y()) / m_RowHeight + m_VerticalBar->value(), true);
}

void CTableWidget::OnViewportRowClicked(int viewportRow)
{
    SelectRow(I64(viewportRow) + m_VerticalBar->value(), true);
}

// When all rows fit, the bar's two ends coincide, so turning the wheel moves the selection rather
// than the view.
void CTableWidget::OnMouseWheelScrolled(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    if (angle.x() != 0 && angle.y() == 0) {
        QApplication::sendEvent(m_HorizontalBar, event);
        return;
    }
    const int delta = angle.y();
    if ((delta < 0 && m_VerticalBar->value() == m_VerticalBar->maximum()) ||
        (delta > 0 && m_VerticalBar->value() == m_VerticalBar->minimum())) {
        // At either end the selection walks on instead: one notch reaches the last visible row.
        MoveSelection(-I64(delta));
        return;
    }
    // Sent directly, not posted: the event still belongs to Qt's caller, and a posted one would be
    // deleted by the queue.
    QApplication::sendEvent(m_VerticalBar, event);
}

// Passes a row on without storing it; the mark stays where it was.
void CTableWidget::OnRowSelected(U64 row)
{
    Repaint();
    emit RowSelected(row);
}

void CTableWidget::OnScrollbarValueChanged()
{
    Repaint();
    // The mark keeps its place in the view while the data moves, so the absolute row has changed
    // and listeners must hear of it. Code that scrolls without changing the selection turns the
    // bar's updates off first.
    if (m_VerticalBar->updatesEnabled())
        emit RowSelected(U64(m_SelectedRow + m_VerticalBar->value()));
}

void CTableWidget::OnDataChanged()
{
    // The header is rebuilt only when the number of columns changes, as a rebuild resets the
    // column widths. New rows need just the repaint.
    if (m_Model && m_Model->columnCount() != m_Table->columnCount())
        UpdateColumns();
    Repaint();
}

// Returning true keeps an event from QTableWidget, which would otherwise paint and select by its
// own rules.
bool CTableWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_Table->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            OnMouseButtonPressed(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::Paint:
            OnPaint();
            return true;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent *>(event));
            return true;
        default:
            return false;
        }
    }
    // The menu opens only if the owner has set the custom context menu policy; under any other,
    // Qt's normal handling applies.
    if (watched == this) {
        if (event->type() == QEvent::KeyPress)
            OnKeyPressed(static_cast<QKeyEvent *>(event));
        else if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu) {
            OnContextMenuRequested(static_cast<QContextMenuEvent *>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CTableWidget::OnContextMenuRequested(QContextMenuEvent *event)
{
    CPopupMenu menu(this);
    // Takes all actions attached to the widget, so any that an owner adds appear beside Go To Time
    // and Export.
    menu.addActions(actions());
    if (menu.isEmpty())
        return;
    menu.exec(RowCount() > 0 ? event->globalPos() : QCursor::pos());
}

// Turns the text into microseconds, then into the model's picosecond axis, and selects the row
// found there. The text 2 means 2 s, or 2e12 ps; 200ms fails as a plain number and goes to the
// unit parser.
bool CTableWidget::GoToTime(const QString &text)
{
    auto refuse = [&]() {
        LOG_Error(QLatin1String(kOutOfBounds) + text);
        return false;
    };
    const QString trimmed = text.trimmed();
    bool plain = false;
    double microseconds = trimmed.toDouble(&plain) * US_PER_SECOND; // a plain number is seconds
    if (!plain) {
        bool ok = false;
        const double nanoseconds = Util::ParseNumberWithUnit(trimmed, Util::UNIT_TIME, &ok);
        if (!ok)
            return refuse();
        microseconds = nanoseconds / NS_PER_US;
    }
    // Negative times and times the picosecond axis cannot hold select nothing.
    if (!std::isfinite(microseconds) || microseconds < 0 || microseconds > MAX_GOTO_US || !m_Model)
        return refuse();
    // The time lookup is a side interface of the model, so a model without it can still be shown
    // but refuses Go To Time.
    const auto *lookup = dynamic_cast<const CSampleTimeLookup *>(m_Model);
    if (!lookup)
        return refuse();
    // The time entered counts from the first row: if that lies at 5e12 ps, an input of 2 looks up
    // 7e12.
    const I64 time = lookup->FirstRowTime() + I64(microseconds * PS_PER_US);
    // The lookup result is capped while still unsigned, so a very large row cannot turn negative
    // in the cast.
    const I64 row = I64(std::min<U64>(lookup->RowAtTime(time), U64(std::max<I64>(RowCount() - 1, 0))));
    // The bar moves before SelectRow stores the mark relative to it. The row goes to the top of
    // the view, or lower near the end: with a maximum of 980, row 990 gets mark 10.
    m_VerticalBar->setValue(int(std::min<I64>(row, m_VerticalBar->maximum())));
    m_HorizontalBar->setValue(0);
    SelectRow(row, true);
    return true;
}

void CTableWidget::OnActionGotoTimeTriggered()
{
    auto *dialog = new CInputDialog(this);
    dialog->SetTitle(QStringLiteral(" Go To Time"));
    dialog->SetGroupTitle(QStringLiteral("Time:"));
    dialog->SetInfoText(QStringLiteral("e.g:    100s,      200.2ms,     106us,..."));
    dialog->setWindowIcon(m_ActionGotoTime->icon());
    const QString text = dialog->GetText();
    delete dialog;
    // A null text ends the action silently, while an empty but non-null one still goes through
    // GoToTime.
    if (text.isNull())
        return;
    GoToTime(text);
}

void CTableWidget::OnActionExportTriggered()
{
    // The object name decides which command runs. The name given in the constructor matches
    // neither, so Export does nothing until the owner renames the widget.
    const bool power = objectName().contains(QLatin1String("Power Sampling"));
    const bool data = !power && objectName().contains(QLatin1String("Data Sampling"));
    if (!power && !data)
        return; // no command writes this table
    const QString title =
        power ? QStringLiteral("Export Power Sampling Data") : QStringLiteral("Export Data Sampling Data");
    // The dated default name in the folder every export proposes (the project's, else home).
    const QString proposed = ExportDialog_DefaultPath(power ? QStringLiteral("Telvo_PowerSampling_")
                                                            : QStringLiteral("Telvo_DataSampling_"),
                                                      QStringLiteral("csv"));
    const QString filter = VFile::GetCsvFileFilter() + QStringLiteral(";;") + VFile::GetAllFilesFilter();
    const QString path = GUI_GetSaveFileName(this, window(), title, proposed, filter, false);
    if (path.isEmpty())
        return;
    // The file is not written here; the path goes to the command as its argument.
    ACTION_Exec(power ? ACTION_ID_EXPORT_POWER_GRAPHS : ACTION_ID_EXPORT_DATA_GRAPHS, path);
}

// Writes a header line and one line per row, giving each cell its export text or, where that is
// empty, its display text. Returns false without a model or when the file cannot be opened or
// fully written.
bool CTableWidget::ExportCSV(const QString &path)
{
    if (!m_Model)
        return false;
    const int columns = m_Model->columnCount();
    const int rows = m_Model->rowCount();
    // One consistent copy of every cell first: sampling may go on while the file is written.
    QStringList lines;
    lines.reserve(rows + 1);
    QStringList cells;
    for (int column = 0; column < columns; ++column) {
        QString title = m_Model->headerData(column, Qt::Horizontal, ROLE_EXPORT_TEXT).toString();
        if (title.isEmpty())
            title = m_Model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        cells << SampleTable_CsvCell(title.trimmed());
    }
    lines << cells.join(QLatin1Char(','));
    for (int row = 0; row < rows; ++row) {
        cells.clear();
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = m_Model->index(row, column);
            QString text = m_Model->data(index, ROLE_EXPORT_TEXT).toString();
            if (text.isEmpty())
                text = m_Model->data(index, Qt::DisplayRole).toString();
            cells << SampleTable_CsvCell(text);
        }
        lines << cells.join(QLatin1Char(','));
    }

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_ProgressStart)
        m_ProgressStart(0, rows, m_ProgressText); // progress counts rows
    bool ok = false;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOG_Error(QStringLiteral("Invalid filename"));
    } else {
        ok = true;
        for (qsizetype i = 0; i < lines.size() && ok; ++i) {
            // UTF-8 keeps the minus sign and the digit-group space of the display texts.
            ok = file.write((lines[i] + QLatin1Char('\n')).toUtf8()) >= 0;
            if (m_ProgressValue && i > 0) {
                m_ProgressValue(int(std::min<qsizetype>(i, INT_MAX)));
                // Lets the window repaint during a long export but holds back user input, so no
                // click or key can start another action midway. Rows added meanwhile do not
                // matter, since the lines were copied beforehand.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
            }
        }
        // Writes are buffered, so a full disk may show only at the flush. The flush stands first
        // in the condition so that it runs even after a failed write.
        ok = file.flush() && ok;
        file.close();
        if (!ok)
            LOG_Error(QStringLiteral("Invalid filename"));
    }
    if (ok)
        emit FileExported(path);
    if (m_ProgressEnd)
        m_ProgressEnd();
    // Undoes the override set before the file was opened; the failure paths also come through
    // here, so the wait cursor cannot stay behind.
    QGuiApplication::restoreOverrideCursor();
    return ok;
}
