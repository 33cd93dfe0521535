#pragma once

// The export dialog's tree: the code profile grouped by files, two levels shown (files and
// their functions), a check box on each row's name. A check mark is stored per row key; a row
// with children shows what its children hold (all checked, some, none), so unchecking one
// function under a checked file leaves the file partly checked and that function out of the
// export. GUI thread only.

#include "trace/profile/CodeProfileDataModel.h"

#include <QHash>

class CCodeProfileExportDataModel : public CCodeProfileDataModel
{
    Q_OBJECT

public:
    explicit CCodeProfileExportDataModel(QAbstractItemView *view);

    // The row's state: derived from its valid children when it has any, else its own mark.
    CP_CHECK_STATE GetCheckState(const CCodeProfileItem &item) const;
    // Marks the row of the index (the invalid index: none) and every shown row below it.
    void SetCheckState(const QModelIndex &index, CP_CHECK_STATE state);
    // Marks the row and every valid row below it, also those the view does not show.
    void CheckSubtree(const CCodeProfileItem &item, CP_CHECK_STATE state);
    void ClearCheckStates();
    // Top-level rows that are checked or partly checked.
    int GetCheckedCount() const;

    // ---- QAbstractItemModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void AnnounceAllChecks();

    QHash<CP_ITEM_KEY, CP_CHECK_STATE> m_CheckStates; // only CP_CHECKED is stored
};
