#pragma once

// The vector-catch pane's model: one row per vector catch the core plug-in offers, each with a
// check box. It keeps no list of its own and asks the plug-in for every cell; a check-box click
// runs Break.SetVectorCatch with the new mask (row n is bit n mod 32). GUI thread only.

#include "gui/TableModel.h"

class CBreakpointBook;

class CVectorCatchDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_CHECK = 0,
        COL_NAME = 1,
        COL_DESCRIPTION = 2,
        COLUMN_COUNT = 3,
    };
    enum : int
    {
        MASK_BITS = 32,
    };

    explicit CVectorCatchDataModel(QAbstractItemView *view = nullptr);

    void SetView(QAbstractItemView *view) { m_View = view; }
    // Reads the count again and announces a change of the whole table.
    void Update();
    // Posts the mask to the target, then Update.
    void SetVectorCatch(U32 mask);
    int GetRowCount() const { return m_RowCount; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QAbstractItemView *m_View = nullptr;
    int m_RowCount = 0; // vector catches at the last Update
};
