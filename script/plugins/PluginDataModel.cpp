/*
 * Keeps the cells of one plug-in table in memory and serves them to a Qt view through a proxy that
 * sorts by text or by leading number. Structural edits run between Qt's begin and end calls and
 * cell edits emit dataChanged, so the proxy and the view follow without being told separately.
 * Titles, cells and number flags share the column index and have to change together. Painting also
 * reads back from the view: data() takes the view's current row, mapped through the proxy, to draw
 * the highlight. The row height is one static value for the tables of all windows.
 */
#include "script/plugins/PluginDataModel.h"

#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/Window.h"

#include <QAbstractItemView>
#include <QFontMetrics>

#include <charconv>
#include <cmath>

namespace {

int g_RowHeight = 0; // GUI thread only
constexpr int kHeaderExtraHeight = 7;

// The number a numeric cell sorts by: the text before the first blank, read in the C locale.
bool NumericKey(const QString &text, double *value)
{
    // "10 ms" gives "10". A text that begins with a blank gives an empty key, so the " " of a
    // freshly added row counts as no number.
    const QByteArray key = text.section(QLatin1Char(' '), 0, 0).toLatin1();
    if (key.isEmpty())
        return false;
    const char *end = key.constData() + key.size();
    const auto result = std::from_chars(key.constData(), end, *value);
    // The whole key must be consumed: "12ms" and "0x10" stop early and are refused, as are values
    // out of double's range. NaN is refused because it compares unequal to everything and less
    // than nothing, which would break the sort order.
    return result.ec == std::errc() && result.ptr == end && !std::isnan(*value);
}

} // namespace

CPluginDataModel::CPluginDataModel(QAbstractItemView *view) : QAbstractTableModel(view), m_View(view)
{
    setObjectName(QStringLiteral("PLUGIN_DATA_MODEL"));
}

int CPluginDataModel::GetRowHeight()
{
    return g_RowHeight;
}

// Only stores the value; no view is told. CPluginWindow::SetFont therefore calls Repaint after it.
void CPluginDataModel::SetRowHeight(int pixels)
{
    g_RowHeight = pixels;
}

// Built on first use, because a QPixmap needs a running QGuiApplication and none exists yet while
// file-scope statics are initialised.
const QPixmap &CPluginDataModel::EmptyPixmap()
{
    static const QPixmap empty;
    return empty;
}

bool CPluginDataModel::IsValid(int row, int column) const
{
    return row >= 0 && row < m_Rows.size() && column >= 0 && column < m_Titles.size();
}

// With duplicate titles the leftmost column wins.
int CPluginDataModel::GetColumnIndex(const QString &title) const
{
    for (int i = 0; i < m_Titles.size(); ++i)
        if (m_Titles[i].compare(title, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString CPluginDataModel::GetCellText(int row, int column) const
{
    return IsValid(row, column) ? m_Rows[row][column].Text : QString();
}

QPixmap CPluginDataModel::GetCellIcon(int row, int column) const
{
    return IsValid(row, column) ? m_Rows[row][column].Icon : EmptyPixmap();
}

QFont CPluginDataModel::GetColumnFont(int column) const
{
    return GUI_GetFont(IsSortByNumber(column) ? FONT_ITEM_VALUE : FONT_ITEM_NAME);
}

QFont CPluginDataModel::GetHeaderFont() const
{
    return GUI_GetFont(FONT_TABLE_HEADER);
}

bool CPluginDataModel::IsSortByNumber(int column) const
{
    return m_SortByNumber.value(column, false);
}

// Fills the row with one cell per existing title, so m_Rows[row][column] stays valid for any
// column that passes IsValid.
int CPluginDataModel::AddRow()
{
    const int row = int(m_Rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_Rows.append(QList<CELL>(m_Titles.size(), CELL{QStringLiteral(" "), QPixmap()}));
    endInsertRows();
    return 0;
}

// Existing rows get an empty cell each before endInsertColumns, since the proxy and view may read
// the new column as soon as that call signals them.
int CPluginDataModel::AddColumn(const QString &title)
{
    const int column = int(m_Titles.size());
    beginInsertColumns(QModelIndex(), column, column);
    m_Titles.append(title);
    for (QList<CELL> &cells : m_Rows)
        cells.append(CELL());
    endInsertColumns();
    return 0;
}

// The saved table may differ in both rows and columns, so this is a full reset. OnRowsReplaced
// runs before endResetModel, so that a subclass's caches are up to date when the views read again.
void CPluginDataModel::RestoreContent(const CONTENT &content)
{
    beginResetModel();
    m_Titles = content.Titles;
    m_SortByNumber = content.SortByNumber;
    m_Rows = content.Rows;
    OnRowsReplaced();
    endResetModel();
}

// Titles and number flags stay, so a plug-in can refill the rows without declaring its columns
// again.
void CPluginDataModel::ClearRows()
{
    beginResetModel();
    m_Rows.clear();
    OnRowsReplaced();
    endResetModel();
}

int CPluginDataModel::RemoveColumn(int column)
{
    if (column < 0 || column >= m_Titles.size())
        return -1;
    beginRemoveColumns(QModelIndex(), column, column);
    m_Titles.removeAt(column);
    for (QList<CELL> &cells : m_Rows)
        cells.removeAt(column);
    // Flags follow their columns: those of later columns move down by one.
    QMap<int, bool> shifted;
    // With flags on columns 1 and 3, removing column 1 drops the first flag and files the other
    // under 2. A new map is built because changing keys in place could overwrite entries not yet
    // visited.
    for (auto it = m_SortByNumber.cbegin(); it != m_SortByNumber.cend(); ++it) {
        if (it.key() < column)
            shifted.insert(it.key(), it.value());
        else if (it.key() > column)
            shifted.insert(it.key() - 1, it.value());
    }
    m_SortByNumber = shifted;
    endRemoveColumns();
    return 0;
}

int CPluginDataModel::ClearColumns()
{
    if (m_Titles.isEmpty())
        return 0;
    // Rows go too, so this is a reset rather than a column removal: views and proxies drop
    // every mapping.
    beginResetModel();
    m_Titles.clear();
    m_Rows.clear();
    m_SortByNumber.clear();
    OnRowsReplaced();
    endResetModel();
    return 0;
}

int CPluginDataModel::RemoveRow(int row)
{
    if (row < 0 || row >= m_Rows.size())
        return -1;
    beginRemoveRows(QModelIndex(), row, row);
    m_Rows.removeAt(row);
    endRemoveRows();
    return 0;
}

// Emits nothing: rows already sorted keep their order until the next sort, which
// CPluginWindow::Refresh triggers at its end.
void CPluginDataModel::SetSortByNumber(int column, bool on)
{
    m_SortByNumber.insert(column, on);
}

int CPluginDataModel::SetCellText(int row, int column, const QString &text)
{
    if (!IsValid(row, column))
        return -1;
    m_Rows[row][column].Text = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
    return 0;
}

int CPluginDataModel::SetCellIcon(int row, int column, const QString &iconName)
{
    if (!IsValid(row, column))
        return -1;
    m_Rows[row][column].Icon = GUI_GetPixmap(iconName, true);
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
    return 0;
}

void CPluginDataModel::RefreshAll()
{
    // An empty table has no first or last cell to name in the signal.
    if (m_Rows.isEmpty() || m_Titles.isEmpty())
        return;
    emit dataChanged(index(0, 0), index(int(m_Rows.size()) - 1, int(m_Titles.size()) - 1));
}

int CPluginDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_Rows.size());
}

int CPluginDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_Titles.size());
}

QVariant CPluginDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        switch (role) {
        case Qt::DisplayRole:
            return m_Titles.value(section);
        case Qt::FontRole:
            return GetHeaderFont();
        case Qt::SizeHintRole:
            // Width 0 leaves the column width to the header; only the height matters here.
            return QSize(0, QFontMetrics(GUI_GetFont(FONT_ITEM_NAME)).height() + kHeaderExtraHeight);
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

int CPluginDataModel::CurrentSourceRow() const
{
    if (!m_View)
        return -1;
    QModelIndex current = m_View->currentIndex();
    // The view normally shows the proxy, whose rows are in sorted order. If source row 5 is sorted
    // to the top, the view reports 0 and the mapping returns 5, the number data() works with.
    if (const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(m_View->model()))
        current = proxy->mapToSource(current);
    return current.isValid() ? current.row() : -1;
}

QVariant CPluginDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !IsValid(index.row(), index.column()))
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return m_Rows[row][column].Text;
    case Qt::DecorationRole: {
        const QPixmap icon = GetCellIcon(row, column);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::FontRole:
        return GetColumnFont(column);
    case Qt::BackgroundRole:
        // The row is known to be 0 or more here, so a match rules out the -1 that CurrentSourceRow
        // returns without a view; m_View can be used without a test.
        if (row == CurrentSourceRow())
            return GUI_GetSelectionColor(m_View->hasFocus());
        return QVariant();
    case Qt::ForegroundRole: {
        if (row == CurrentSourceRow())
            return GUI_GetSelectionTextColor(m_View->hasFocus());
        // The nearest CWindow above the view decides between active and inactive text colour. A
        // table outside such a window is drawn as active.
        bool active = true;
        for (QObject *ancestor = m_View ? m_View->parent() : nullptr; ancestor;
             ancestor = ancestor->parent()) {
            if (const auto *window = qobject_cast<const CWindow *>(ancestor)) {
                active = window->IsActive();
                break;
            }
        }
        return GUI_GetTextColor(active);
    }
    case Qt::SizeHintRole:
        // Until a window's fonts set the height, rows take the style's height, not none.
        return g_RowHeight > 0 ? QVariant(QSize(0, g_RowHeight)) : QVariant();
    default:
        return QVariant();
    }
}

bool CPluginDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::EditRole)
        return false; // plug-ins own the contents
    return QAbstractTableModel::setData(index, value, role);
}

// ---- Sorting proxy

CPluginProxyDataModel::CPluginProxyDataModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortCaseSensitivity(Qt::CaseSensitive);
    setSortLocaleAware(false);
}

// "9 ms" comes before "10 ms" here, while a text compare would put "10 ms" first. For "1e3" and
// "1000" the values tie and the text decides: "1000" comes first because '0' has a lower code than
// 'e'.
bool CPluginProxyDataModel::NumericLess(const QString &left, const QString &right)
{
    double leftValue = 0;
    double rightValue = 0;
    const bool leftNumber = NumericKey(left, &leftValue);
    const bool rightNumber = NumericKey(right, &rightValue);
    if (leftNumber != rightNumber)
        return leftNumber; // numbers first
    if (leftNumber && leftValue != rightValue)
        return leftValue < rightValue;
    // Texts among themselves, and equal numbers ("1e3" and "1000") by their whole text.
    return QString::compare(left, right, Qt::CaseSensitive) < 0;
}

bool CPluginProxyDataModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QString leftText = left.data(Qt::DisplayRole).toString();
    const QString rightText = right.data(Qt::DisplayRole).toString();
    // With another kind of source model the cast gives null and the cells compare as text.
    const auto *model = qobject_cast<const CPluginDataModel *>(sourceModel());
    if (model && model->IsSortByNumber(left.column()))
        return NumericLess(leftText, rightText);
    return QString::compare(leftText, rightText, Qt::CaseSensitive) < 0;
}
