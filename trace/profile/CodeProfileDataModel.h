#pragma once

// The item model behind the code-profile tree view: six columns (Function, Source
// Coverage, Inst. Coverage, Run Count, Fetch Count, Load) over a CCodeProfileTree, with
// check boxes for the two filters, sort keys for the window's sort proxy (which picks the
// code-profile order by the object name "CodeProfileDataModel") and the bar data of the
// coverage delegate. GUI thread only.

#include "gui/TableModel.h"
#include "trace/profile/CodeProfileFilters.h"

#include <QElapsedTimer>

enum CP_MODEL_COLUMN : int
{
    CP_COLUMN_FUNCTION = 0,
    CP_COLUMN_SRC_COVERAGE = 1,
    CP_COLUMN_INST_COVERAGE = 2,
    CP_COLUMN_RUN_COUNT = 3,
    CP_COLUMN_FETCH_COUNT = 4,
    CP_COLUMN_LOAD = 5,
    CP_COLUMN_COUNT = 6,
};

enum CP_MODEL_FLAGS : U32
{
    // Sort keys and total values from the filtered block.
    CP_MODEL_SORT_FILTERED = 0x100,
};

enum : int
{
    // NotifyDataChanged emits at most once in this many milliseconds.
    CP_NOTIFY_INTERVAL_MS = 200,
    // Bar fractions are sent in ten-thousandths.
    CP_BAR_SCALE = 10000,
};

class CCodeProfileDataModel : public CTableModel, private ICodeProfileTreeObserver
{
    Q_OBJECT

public:
    explicit CCodeProfileDataModel(QAbstractItemView *view);
    ~CCodeProfileDataModel() override;

    CCodeProfileTree &Tree() { return m_Tree; }
    const CCodeProfileTree &Tree() const { return m_Tree; }
    CCodeProfileFilters &Filters() { return m_Filters; }
    CCodeProfileItem *ItemOf(const QModelIndex &index) const;
    QModelIndex IndexOf(const CCodeProfileItem *item, int column = 0) const;

    // Builds the tree anew inside a model reset and applies every filter rule again.
    void Rebuild(bool lazy, bool sort);
    void Clear() override;
    // Builds a row's children, announcing the rows it removes and inserts.
    bool ExpandItem(const QModelIndex &index);
    void ExpandAllItems(const QModelIndex &index);
    // Filter commands: the rows change inside announcements, then every figure.
    bool AddFilterRules(const QStringList &patterns, bool include, CP_FILTER_KIND kind);
    void RemoveAllFilters();
    void SetFlag(U32 bit, bool on);
    U32 GetFlags() const { return m_Tree.Flags; }
    // Makes the cached line and instruction texts again (the display preferences changed).
    void ResetTexts();
    // The code ranges of a source document that a source view shows with coverage marks (an
    // empty list forgets the document); the instruction-statistics ranges follow.
    void SetDocRanges(U32 docKey, const QAddrRanges &ranges);
    // Announces changed figures of every row, at most once per CP_NOTIFY_INTERVAL_MS.
    void NotifyDataChanged();

    // ---- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int, int, const QModelIndex & = QModelIndex()) override { return false; }

signals:
    void FlagChanged(U32 bit);

private:
    QVariant CellText(CCodeProfileItem *item, int column) const;
    QVariant SortValue(CCodeProfileItem *item, int column) const;
    QVariant BarData(CCodeProfileItem *item, int column) const;
    QVariant RowIcon(const QModelIndex &index, const CCodeProfileItem *item) const;
    // The figure the window's total-value bar adds up for a cell.
    QVariant TotalValue(const CCodeProfileItem *item, int column) const;
    // Runs the exclude or include command of a check box.
    void ToggleItemFilter(const QModelIndex &index);
    void RefreshAll();

    void BeginRemoveChildren(CCodeProfileItem *parent, int count) override;
    void EndRemoveChildren() override;
    void BeginInsertChildren(CCodeProfileItem *parent, int count) override;
    void EndInsertChildren() override;

    CCodeProfileTree m_Tree;
    CCodeProfileFilters m_Filters;
    // This model's own clock of its last change notification.
    QElapsedTimer m_LastNotify;
};
