// The register proxy: group filter of the register window and the show-listed view of dialogs.

#include "views/data/RegisterProxyModel.h"

#include "gui/TableModel.h"
#include "gui/TreeView.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterTree.h"
#include "views/data/RegistersDataModel.h"

#include <climits>

namespace {

const REGISTER_NODE *NodeBehind(const QModelIndex &sourceIndex)
{
    // Only a register model's indexes carry a node.
    if (!sourceIndex.isValid() || !qobject_cast<const CRegistersDataModel *>(sourceIndex.model()))
        return nullptr;
    return static_cast<const REGISTER_NODE *>(sourceIndex.internalPointer());
}

QModelIndex FirstColumn(const QModelIndex &index)
{
    return index.isValid() ? index.sibling(index.row(), 0) : index;
}

} // namespace

int RegisterRow_GetKind(const QModelIndex &sourceIndex)
{
    const QModelIndex row = FirstColumn(sourceIndex);
    const QVariant served = row.data(REGISTER_ROLE_NODE_KIND);
    if (served.isValid())
        return served.toInt();
    const REGISTER_NODE *node = NodeBehind(row);
    return node ? int(node->Kind) : 0;
}

QString RegisterRow_GetPath(const QModelIndex &sourceIndex)
{
    const QModelIndex row = FirstColumn(sourceIndex);
    const QVariant served = row.data(REGISTER_ROLE_NODE_PATH);
    if (served.isValid())
        return served.toString();
    const REGISTER_NODE *node = NodeBehind(row);
    return node ? Register_GetNodePath(node) : QString();
}

QString RegisterRow_GetName(const QModelIndex &sourceIndex)
{
    return FirstColumn(sourceIndex).data(Qt::DisplayRole).toString();
}

// ---- CRegisterProxyModel

CRegisterProxyModel::CRegisterProxyModel(CTreeView *view, QAbstractItemModel *sourceModel)
    : CSortFilter(view, qobject_cast<CTableModel *>(sourceModel))
{
    setSourceModel(sourceModel);
}

CRegisterProxyModel::~CRegisterProxyModel() = default;

void CRegisterProxyModel::SetFilteredItems(const QStringList &paths, bool showListedOnly)
{
    QStringList items;
    for (const QString &path : paths) {
        if (!items.contains(path))
            items.append(path);
    }
    if (showListedOnly) {
        // The view reaches a row only through its ancestors: list them too, shortest first.
        const QStringList given = items;
        for (const QString &path : given) {
            const QStringList parts = path.split(QLatin1Char('.'));
            for (int k = 1; k < parts.size(); ++k) {
                const QString prefix = parts.mid(0, k).join(QLatin1Char('.'));
                if (!items.contains(prefix))
                    items.append(prefix);
            }
        }
    }
    m_ShowListedOnly = showListedOnly;
    m_FilteredItems = items;
    InvalidateFilter();
}

bool CRegisterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    const QModelIndex row = source->index(sourceRow, 0, sourceParent);
    if (m_ShowListedOnly) {
        // A listed register brings all its bit fields.
        return RegisterRow_GetKind(row) == RN_FIELD || m_FilteredItems.contains(RegisterRow_GetPath(row));
    }
    // A hidden group hides its subtree: the view never asks for children of a rejected row.
    if (!m_FilteredItems.isEmpty() && m_FilteredItems.contains(RegisterRow_GetPath(row)))
        return false;
    return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}

QVariant CRegisterProxyModel::data(const QModelIndex &index, int role) const
{
    if (m_ShowListedOnly && index.isValid()) {
        if (role == REGISTER_ROLE_GREYED)
            return false;
        if (index.column() == VALUE_COLUMN && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            const int kind = RegisterRow_GetKind(mapToSource(index));
            if (kind != RN_REGISTER && kind != RN_FIELD)
                return QVariant();
        }
    }
    return CSortFilter::data(index, role);
}

bool CRegisterProxyModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (m_ShowListedOnly && role == Qt::EditRole)
        return false;
    return QSortFilterProxyModel::setData(index, value, role);
}

Qt::ItemFlags CRegisterProxyModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags itemFlags = CSortFilter::flags(index);
    if (m_ShowListedOnly)
        itemFlags &= ~Qt::ItemIsEditable;
    return itemFlags;
}

int CRegisterProxyModel::ListPosition(const QModelIndex &sourceIndex) const
{
    if (RegisterRow_GetKind(sourceIndex) != RN_REGISTER)
        return NOT_LISTED;
    return int(m_FilteredItems.indexOf(RegisterRow_GetPath(sourceIndex)));
}

bool CRegisterProxyModel::IsOrderedBefore(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_ShowListedOnly) {
        // Registers in the order of the list, before rows that are not listed registers;
        // those keep the usual order among themselves. Each row gets one rank of its own, so
        // the comparison is irreflexive, asymmetric and transitive.
        const int leftPos = ListPosition(left);
        const int rightPos = ListPosition(right);
        const int leftRank = leftPos == NOT_LISTED ? INT_MAX : leftPos;
        const int rightRank = rightPos == NOT_LISTED ? INT_MAX : rightPos;
        if (leftRank != rightRank)
            return leftRank < rightRank;
        if (leftRank != INT_MAX)
            return false; // the same listed register
    }
    if (GetSourceModel())
        return CSortFilter::lessThan(left, right);
    return left.data().toString().compare(right.data().toString(), Qt::CaseInsensitive) < 0;
}

bool CRegisterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return IsOrderedBefore(left, right);
}
