#pragma once

// Quick find's filter and ranking over its list of strings: rows whose text the search pattern
// matches, exact-case matches first, then earlier matches; Text mode keeps document order and lists
// nothing for an empty pattern. Reads the search it serves; GUI thread only.

#include "search/quick/QuickFindSearch.h"

#include <QSortFilterProxyModel>

// The search a model serves: its mode and pattern (owned by the popup; the model only reads it).
struct QUICK_FIND_SEARCH
{
    int Mode = QUICK_FIND_LIST_FUNCTION;
    QRegularExpression Pattern{QString()};
};

class CCompletionModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    CCompletionModel(const QUICK_FIND_SEARCH *search, QObject *parent = nullptr);

    // Filters and sorts again after the search changed.
    void Refresh();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    const QUICK_FIND_SEARCH *m_Search;
};
