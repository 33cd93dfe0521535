/*
 * Extends the symbol tree model with watched expressions and an optional entry row at the end.
 * m_Expressions and m_ShownSymbols run in parallel, and the base class gets the symbols through
 * SetSymbols to build the rows. The entry row has no symbol behind it, so the overrides deal with
 * it before they hand an index to the base. Edited expression texts are not stored here: setData
 * emits a signal, and new rows come in through SetRows.
 */
#include "views/data/WatchDataModel.h"

#include "foundation/NumberFormat.h"
#include "foundation/TextUtil.h"
#include "gui/Pixmaps.h"

#include <QApplication>
#include <QColor>
#include <QStyle>

CWatchDataModel::CWatchDataModel(QAbstractItemView *view) : CSymbolsDataModel(view) {}

void CWatchDataModel::SetEntryRowShown(bool shown)
{
    if (shown == m_EntryRowShown)
        return;
    // The entry row's number equals the symbol count: with three symbols in rows 0 to 2 it is row
    // 3. The flag changes between the begin and end calls because rowCount reads it, and views
    // expect the old count before and the new one after.
    const int row = GetSymbolCount();
    if (shown) {
        beginInsertRows(QModelIndex(), row, row);
        m_EntryRowShown = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), row, row);
        m_EntryRowShown = false;
        endRemoveRows();
    }
}

bool CWatchDataModel::IsEntryRow(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && m_EntryRowShown && !index.parent().isValid() &&
           index.row() == GetSymbolCount();
}

void CWatchDataModel::SetRows(const QList<CExpression> &expressions, const QList<CSymbol> &symbols)
{
    Q_ASSERT(expressions.size() == symbols.size());
    // Cached ids belong to the old rows, whose memory the new ones may reuse.
    ClearAttributes(ATTR_ROW_ID_CACHE);
    // Both lists are in place before SetSymbols runs, so ids and error texts asked for from then
    // on belong to the new rows.
    m_Expressions = expressions;
    m_ShownSymbols = symbols;
    SetSymbols(symbols);
}

void CWatchDataModel::UpdateExpressions(const QList<CExpression> &expressions)
{
    if (expressions.size() != m_Expressions.size())
        return;
    bool changed = false;
    // GetEvaluationError still reads the old list here, so this comparison has to come before the
    // assignment below. The views are told only if some error text differs.
    for (qsizetype row = 0; row < expressions.size(); ++row)
        changed = changed || GetEvaluationError(int(row)) != expressions.at(row).GetEvaluationError();
    m_Expressions = expressions;
    if (changed && !m_Expressions.isEmpty())
        emit dataChanged(index(0, COL_VALUE), index(int(m_Expressions.size()) - 1, COL_VALUE));
}

QString CWatchDataModel::GetEvaluationError(int row) const
{
    return row >= 0 && row < m_Expressions.size() ? m_Expressions.at(row).GetEvaluationError() : QString();
}

void CWatchDataModel::MoveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_Expressions.size() || to >= m_Expressions.size())
        return;
    ClearAttributes(ATTR_ROW_ID_CACHE);
    // "to" is the final position: moving 0 to 2 turns A, B, C into B, C, A. Both lists must make
    // the same move to stay parallel.
    m_Expressions.move(from, to);
    m_ShownSymbols.move(from, to);
    SetSymbols(m_ShownSymbols);
}

QString CWatchDataModel::GetExpressionText(int row) const
{
    return row >= 0 && row < m_Expressions.size() ? m_Expressions.at(row).GetText() : QString();
}

QString CWatchDataModel::RefreshRateText(int hz)
{
    if (hz <= 0)
        return QStringLiteral("Off");
    return Util::FormatInt32(hz) + QStringLiteral(" Hz");
}

QModelIndex CWatchDataModel::index(int row, int column, const QModelIndex &parent) const
{
    // The base gets no say in a row past its last symbol, so the entry row's index is made here,
    // with a null internal pointer.
    if (!parent.isValid() && m_EntryRowShown && row == GetSymbolCount() && column >= 0 &&
        column < COLUMN_COUNT)
        return createIndex(row, column, nullptr);
    return CSymbolsDataModel::index(row, column, parent);
}

int CWatchDataModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return GetSymbolCount() + (m_EntryRowShown ? 1 : 0);
    // A valid parent without a symbol, such as the entry row, has no children; hasChildren applies
    // the same test so that the two agree.
    if (!GetSymbol(parent))
        return 0;
    return CSymbolsDataModel::rowCount(parent);
}

bool CWatchDataModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.isValid() && !GetSymbol(parent))
        return false;
    return CSymbolsDataModel::hasChildren(parent);
}

QVariant CWatchDataModel::data(const QModelIndex &index, int role) const
{
    if (IsEntryRow(index)) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString();
        case Qt::DecorationRole: {
            if (index.column() != COL_NAME)
                return QVariant();
            const QColor background = GetBackground(index).value<QColor>();
            // Without a valid background colour the row counts as bright. A lightness of exactly
            // 128 does not, and gets the bright arrow.
            const bool bright =
                !background.isValid() || background.lightness() > ENTRY_ARROW_BRIGHT_LIGHTNESS;
            const QIcon arrow = GUI_GetIcon(bright ? QStringLiteral("control-000-small.png")
                                                   : QStringLiteral("control-000-small-bright.png"));
            // Without the picture the style's own arrow marks the row, so it never looks empty.
            return arrow.isNull() ? QApplication::style()->standardIcon(QStyle::SP_ArrowRight) : arrow;
        }
        case ROLE_FIXED_ROW:
            return true;
        case ROLE_ROW_ID:
            // The same id that ComputeRowId gives for this row.
            return 0;
        default:
            // Skips CSymbolsDataModel, since there is no symbol to describe.
            return CTableModel::data(index, role);
        }
    }
    if (role == ROLE_FIXED_ROW && index.isValid())
        return false;
    if (role == Qt::DecorationRole && index.column() != COL_NAME)
        return QVariant();
    // A failed evaluation says why where its value would stand, never a blank cell.
    if ((role == Qt::DisplayRole || role == ROLE_EXPORT_TEXT) && index.isValid() &&
        index.column() == COL_VALUE && !index.parent().isValid()) {
        if (const QString error = GetEvaluationError(index.row()); !error.isEmpty())
            return error;
    }
    if (role == Qt::DisplayRole && index.isValid()) {
        // Rate and zone are read from the row's first column, whichever cell is being drawn.
        if (index.column() == COL_REFRESH)
            return RefreshRateText(CTableModel::data(index.siblingAtColumn(0), ROLE_REFRESH_RATE).toInt());
        if (index.column() == COL_TYPE) {
            const QString zone = CTableModel::data(index.siblingAtColumn(0), ROLE_MEMORY_ZONE).toString();
            const QString type = CSymbolsDataModel::data(index, role).toString();
            // A row of type "int" with the zone "Flash" shows "int via Flash"; without a zone the
            // type stands alone.
            return zone.isEmpty() ? type : type + QStringLiteral(" via ") + zone;
        }
    }
    return CSymbolsDataModel::data(index, role);
}

// Takes edits of the entry row and of top-level names as requests: the text goes out by signal and
// the model itself stays as it is. Empty or unchanged text is dropped without a signal but still
// reported as handled. Other edits go to the base.
bool CWatchDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return CTableModel::setData(index, value, role);
    const QString text = value.toString().trimmed();
    if (IsEntryRow(index)) {
        if (!text.isEmpty())
            emit EntryTextEntered(text);
        return true;
    }
    if (index.column() == COL_NAME && !index.parent().isValid()) {
        if (!text.isEmpty() && text != GetExpressionText(index.row()))
            emit ExpressionEdited(index.row(), text);
        return true;
    }
    return CSymbolsDataModel::setData(index, value, role);
}

QVariant CWatchDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == COL_NAME && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Expression");
    return CSymbolsDataModel::headerData(section, orientation, role);
}

Qt::ItemFlags CWatchDataModel::flags(const QModelIndex &index) const
{
    if (IsEntryRow(index)) {
        Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
        if (index.column() == COL_NAME && m_NameEditable)
            result |= Qt::ItemIsEditable;
        return result;
    }
    // The drop flag is added for an invalid index too, which is what a view asks about when
    // something is dropped on its empty area.
    Qt::ItemFlags result = CSymbolsDataModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.column() == COL_NAME) {
        // Only top-level names can be edited, and only while m_NameEditable is set. For a child's
        // name the flag is taken away even if the base granted it.
        if (!index.parent().isValid() && m_NameEditable && index.isValid())
            result |= Qt::ItemIsEditable;
        else
            result &= ~Qt::ItemIsEditable;
    }
    return result;
}

void CWatchDataModel::UpdateItem(const QModelIndex &index)
{
    // The entry row has no symbol, so there is nothing for the base to update.
    if (GetSymbol(index))
        CSymbolsDataModel::UpdateItem(index);
}

// Returns 0 for no id, the serial number with its top bit cleared for a top-level row, and a hash
// with that bit set for a child. Serial 5 gives 5, while a child's id is never below 0x80000000.
U32 CWatchDataModel::ComputeRowId(const QModelIndex &index) const
{
    if (!index.isValid() || IsEntryRow(index))
        return 0;
    if (!index.parent().isValid()) {
        if (index.row() >= m_Expressions.size())
            return 0;
        return U32(m_Expressions.at(index.row()).GetSerialNo()) & ~CHILD_ID_BIT;
    }
    // The path's texts below the expression, seeded by the expression's own serial number, so
    // that the same member of two rows of one text has two ids.
    U32 h = ROW_ID_SEED;
    QModelIndex level = index;
    // Climbs from the item to its expression, mixing in one number per level. For member x of the
    // expression with serial 7, h first becomes seed * factor + hash("x"), then that * factor + 7.
    // The multiplication makes the order of the levels count.
    for (int depth = 0; level.isValid() && depth < ROW_ID_MAX_DEPTH; ++depth) {
        const QModelIndex up = level.parent();
        const U32 k = up.isValid() ? Util::HashString(data(level, Qt::DisplayRole).toString())
                                   : U32(m_Expressions.value(level.row()).GetSerialNo());
        h = h * ROW_ID_FACTOR + k;
        level = up;
    }
    return h | CHILD_ID_BIT;
}

void CWatchDataModel::Clear()
{
    // m_EntryRowShown is left alone, so a shown entry row remains, now as row 0.
    m_Expressions.clear();
    m_ShownSymbols.clear();
    CSymbolsDataModel::Clear();
}
