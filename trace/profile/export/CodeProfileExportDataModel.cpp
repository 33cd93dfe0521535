/*
 * Adds check boxes to the code-profile model so that files and functions can be chosen for an
 * export. Marks are kept by row key, and a row with valid children takes its state from them, so
 * parents follow without being updated. A click goes through setData, which toggles the row's
 * subtree and then announces the check state of the rows shown. The filter boxes of the base model
 * are switched off here.
 */
#include "trace/profile/export/CodeProfileExportDataModel.h"

#include <algorithm>

CCodeProfileExportDataModel::CCodeProfileExportDataModel(QAbstractItemView *view)
    : CCodeProfileDataModel(view)
{
    setObjectName(QStringLiteral("CodeProfileExportDataModel"));
    // Function and "[NoFunction]" rows then get no placeholder child.
    Tree().LazyFunctions = false;
}

// Works up from the children: all checked gives checked, none gives unchecked, a mixture gives
// partly checked. A file with one of three functions checked is partly checked, whatever mark is
// stored for the file itself.
CP_CHECK_STATE CCodeProfileExportDataModel::GetCheckState(const CCodeProfileItem &item) const
{
    bool any = false, all = true;
    for (const auto &child : item.Children) {
        if (!child->IsValid())
            continue;
        const CP_CHECK_STATE state = GetCheckState(*child);
        any = any || state != CP_UNCHECKED;
        all = all && state == CP_CHECKED;
        // A mixture is final, so the remaining children need not be visited.
        if (any && !all)
            return CP_PARTLY_CHECKED;
    }
    if (any)
        return all ? CP_CHECKED : CP_PARTLY_CHECKED;
    // No valid child, or none marked: the row's own mark (a row whose children were never
    // built carries it alone).
    const bool hasValidChild = std::any_of(item.Children.begin(), item.Children.end(),
                                           [](const auto &child) { return child->IsValid(); });
    if (hasValidChild)
        return CP_UNCHECKED;
    return m_CheckStates.value(item.GetKey(), CP_UNCHECKED);
}

// An invalid index stands for the whole tree and announces the change once, at the end. A call
// with a valid index, as in the recursion, emits nothing. The walk goes by rowCount and so ends at
// the rows the model shows.
void CCodeProfileExportDataModel::SetCheckState(const QModelIndex &index, CP_CHECK_STATE state)
{
    if (index.isValid()) {
        if (const CCodeProfileItem *item = ItemOf(index)) {
            // Only checked rows are stored; a missing key means unchecked.
            if (state == CP_CHECKED)
                m_CheckStates.insert(item->GetKey(), state);
            else
                m_CheckStates.remove(item->GetKey());
        }
    }
    for (int row = 0; row < rowCount(index); ++row) {
        const QModelIndex child = this->index(row, 0, index);
        if (child.isValid())
            SetCheckState(child, state);
    }
    if (!index.isValid())
        AnnounceAllChecks();
}

// Walks the items instead of model indexes, so it also reaches the rows below a function, which
// rowCount hides but GetCheckState consults. It emits nothing; the caller announces.
void CCodeProfileExportDataModel::CheckSubtree(const CCodeProfileItem &item, CP_CHECK_STATE state)
{
    if (item.IsValid()) {
        if (state == CP_CHECKED)
            m_CheckStates.insert(item.GetKey(), state);
        else
            m_CheckStates.remove(item.GetKey());
    }
    for (const auto &child : item.Children) {
        if (child->IsValid())
            CheckSubtree(*child, state);
    }
}

void CCodeProfileExportDataModel::ClearCheckStates()
{
    m_CheckStates.clear();
    AnnounceAllChecks();
}

// Counts top-level rows, not functions: a file with one of its three functions checked adds 1.
int CCodeProfileExportDataModel::GetCheckedCount() const
{
    int count = 0;
    for (const auto &row : Tree().Root.Children) {
        if (row->IsValid() && GetCheckState(*row) != CP_UNCHECKED)
            ++count;
    }
    return count;
}

int CCodeProfileExportDataModel::rowCount(const QModelIndex &parent) const
{
    // Files and their functions; deeper rows are chosen with their function.
    if (parent.isValid() && parent.parent().isValid())
        return 0;
    return CCodeProfileDataModel::rowCount(parent);
}

QVariant CCodeProfileExportDataModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::CheckStateRole) {
        const CCodeProfileItem *item = ItemOf(index);
        // No value means no box, so invalid rows and the other columns show none.
        if (index.column() != CP_COLUMN_FUNCTION || !item || !item->IsValid())
            return QVariant();
        return int(GetCheckState(*item));
    }
    return CCodeProfileDataModel::data(index, role);
}

bool CCodeProfileExportDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return CCodeProfileDataModel::setData(index, value, role);
    // Passing this test also means that the item below is not null, since flags() sets the bit for
    // valid items only.
    if (!(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const CCodeProfileItem *item = ItemOf(index);
    // A click toggles: a checked row is cleared with everything below it, any other is checked.
    const CP_CHECK_STATE state = GetCheckState(*item) == CP_CHECKED ? CP_UNCHECKED : CP_CHECKED;
    // The incoming value is not used; the state comes from the tree. A partly checked file becomes
    // fully checked on the first click and cleared on the second.
    CheckSubtree(*item, state);
    AnnounceAllChecks();
    return true;
}

Qt::ItemFlags CCodeProfileExportDataModel::flags(const QModelIndex &index) const
{
    // The filter boxes of the window's columns do not exist here: the export changes no filter.
    Qt::ItemFlags result = CCodeProfileDataModel::flags(index) & ~Qt::ItemIsUserCheckable;
    const CCodeProfileItem *item = ItemOf(index);
    if (index.column() == CP_COLUMN_FUNCTION && item && item->IsValid())
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void CCodeProfileExportDataModel::AnnounceAllChecks()
{
    // Every shown row's box may change with one click (parents follow their children).
    const int rows = rowCount();
    // Without rows there is no last index to name in the signal.
    if (rows == 0)
        return;
    // One signal covers rows of a single parent, so the top level gets one and each row with
    // children shown gets its own.
    emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
    for (int row = 0; row < rows; ++row) {
        const QModelIndex parent = index(row, 0);
        const int children = rowCount(parent);
        if (children > 0)
            emit dataChanged(index(0, 0, parent), index(children - 1, 0, parent), {Qt::CheckStateRole});
    }
}
