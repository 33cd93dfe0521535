#pragma once

// The sort-filter proxy between a register model and its tree view. It holds a list of node
// paths (dotted, exact case) and works in one of two modes:
// - hide mode (the register window): the listed rows and everything below them are hidden,
//   the column filters of the filter bar apply to the rest;
// - show-listed mode (dialogs that show a chosen set of registers): only the listed rows,
//   their ancestors and the bit fields of listed registers are shown, group rows show no
//   value, nothing is greyed and nothing can be edited.
// GUI thread only.

#include "gui/ItemRoles.h"
#include "gui/SortFilter.h"

#include <QAbstractItemModel>
#include <QStringList>

class CTreeView;

// Item roles of the register model that the proxy, the filter dialog and the window read.
enum REGISTER_ITEM_ROLES : int
{
    REGISTER_ROLE_VALUE = ROLE_SORT_VALUE,   // U64: the row's current value
    REGISTER_ROLE_NODE_KIND = 44,            // REGISTER_NODE_KIND of the row, 0 without a node
    REGISTER_ROLE_NODE_PATH = ROLE_KEY_TEXT, // the dotted path of the row's node
    REGISTER_ROLE_NODE_ADDRESS = 53,         // U64 memory address; invalid when it has none
    REGISTER_ROLE_GREYED = ROLE_INACTIVE,    // the cell's text is drawn greyed
};

// The kind and dotted path of a row of a register model (any column). A model that does not
// answer the roles above is read through the node behind the index.
int RegisterRow_GetKind(const QModelIndex &sourceIndex);
QString RegisterRow_GetPath(const QModelIndex &sourceIndex);
// The display text of a row's column-0 cell.
QString RegisterRow_GetName(const QModelIndex &sourceIndex);

class CRegisterProxyModel : public CSortFilter
{
    Q_OBJECT

public:
    enum : int
    {
        VALUE_COLUMN = 2,
        NOT_LISTED = -1,
    };

    // The source model is attached here; it need not be a table model of the framework
    // (column filters then do nothing).
    CRegisterProxyModel(CTreeView *view, QAbstractItemModel *sourceModel);
    ~CRegisterProxyModel() override;

    // Replaces the list and the mode together; duplicates are dropped (first kept). In
    // show-listed mode the ancestors of every path are added, so that the view can reach it.
    void SetFilteredItems(const QStringList &paths, bool showListedOnly);
    QStringList GetFilteredItems() const { return m_FilteredItems; }
    bool IsShowListedOnly() const { return m_ShowListedOnly; }

    // The order of the proxy's sort (what lessThan answers); a strict weak ordering in both
    // modes, so any sort algorithm may use it.
    bool IsOrderedBefore(const QModelIndex &left, const QModelIndex &right) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // Show-listed mode: a register's place in the list; NOT_LISTED for other rows.
    int ListPosition(const QModelIndex &sourceIndex) const;

    QStringList m_FilteredItems; // node paths, each at most once
    bool m_ShowListedOnly = false;
};
