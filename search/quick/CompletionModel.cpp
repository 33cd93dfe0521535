// Filtering and ranking of quick find's list.

#include "search/quick/CompletionModel.h"

CCompletionModel::CCompletionModel(const QUICK_FIND_SEARCH *search, QObject *parent)
    : QSortFilterProxyModel(parent), m_Search(search)
{}

void CCompletionModel::Refresh()
{
    invalidate();
    // A proxy model stays in source order until sort() is called once; invalidate() alone would
    // filter but not rank.
    sort(0, Qt::AscendingOrder);
}

bool CCompletionModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // An empty pattern would match every row, so this case is decided by mode: the name modes list
    // everything.
    if (m_Search->Pattern.pattern().isEmpty())
        return m_Search->Mode != QUICK_FIND_LIST_TEXT;
    const QString text = sourceModel()->index(sourceRow, 0, sourceParent).data(Qt::DisplayRole).toString();
    return QuickFind_MatchFrom(m_Search->Pattern, text, 0).hasMatch();
}

bool CCompletionModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Both indexes belong to the source model, so their rows give document order.
    if (m_Search->Mode == QUICK_FIND_LIST_TEXT)
        return left.row() < right.row();
    return QuickFind_RanksBefore(left.data(Qt::DisplayRole).toString(),
                                 right.data(Qt::DisplayRole).toString(), m_Search->Pattern);
}
