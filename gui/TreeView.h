#pragma once

#include <QColor>
#include <QListView>
#include <QModelIndex>
#include <QTreeView>

class CComboBox;

// The view of every table and tree window: vetoable expand and collapse that record the
// expanded state in the model, its own keys and mouse handling for check boxes, editing,
// expansion and drop-down cells, its own branch drawing, the application's tool tip for
// cells, cell colours, and row helpers. GUI thread only.
class CTreeView : public QTreeView
{
    Q_OBJECT

public:
    enum : int
    {
        INDENTATION = 14,
        BRANCH_PIXMAP_SIZE = 11,
        BRANCH_PIXMAP_RIGHT = 7, // centre of a branch pixmap left of the branch's right edge
        DROP_DOWN_EXTRA_WIDTH = 10,
        DROP_DOWN_TEXT_MARGIN = 9,
    };

    explicit CTreeView(QWidget *parent = nullptr, bool sorting = true);

    int GetDropMarkerRow() const { return m_DropMarkerRow; }
    void SetDropMarkerRow(int row) { m_DropMarkerRow = row; }
    bool IsEditing() const { return m_Editing; }
    QModelIndex GetEditIndex() const { return m_EditIndex; }
    QModelIndex GetDropDownIndex() const { return m_DropDownIndex; }
    CComboBox *GetDropDownBox() const { return m_DropDownBox; }
    void OpenDropDown(const QModelIndex &index);
    // The header lives in another widget's layout (the filter bars' grid): the view then
    // reserves no room above its rows and leaves the header's geometry to that layout.
    void SetHeaderDetached(bool detached);
    bool IsHeaderDetached() const { return m_HeaderDetached; }
    void ToggleCurrentCheckState();
    void EditCurrentRow();

    // ---- Row helpers (any item view)
    static QModelIndexList GetRowIndexes(const QAbstractItemView *view, int column);
    static QModelIndexList GetVisibleRowIndexes(const QAbstractItemView *view, int column);
    static int GetFirstVisibleColumn(const QAbstractItemView *view);
    static QModelIndex GetTopLevelIndex(const QAbstractItemView *view, int row);
    static QModelIndex GetTopLevelAncestor(const QModelIndex &index);
    static QModelIndex GetCurrentIndex(const QAbstractItemView *view, int column);
    static bool IsCurrentIndex(const QAbstractItemView *view, const QModelIndex &index);
    static bool IsSortActive(const QTreeView *view);
    static void SetSortIndicator(QTreeView *view, int column, int ascending);
    static void ExpandTopLevelRows(CTreeView *view);
    // The view of the register selection dialog while it is open (null otherwise).
    static void SetCheckableView(QTreeView *view);
    static void SetTopLevelChecked(bool checked);
    static QColor GetItemBackground(const QAbstractItemView *view, const QModelIndex &index);
    static QColor GetItemForeground(const QAbstractItemView *view, const QModelIndex &index);
    static QColor GetItemChangeColor(const QModelIndex &index, const QColor &color, bool foreground);

signals:
    void AboutToExpand(const QModelIndex &index, bool &proceed);
    void AboutToCollapse(const QModelIndex &index, bool &proceed);
    void ModelAssigned(QAbstractItemModel *model);
    void DropDownItemSelected(const QModelIndex &index, int itemIndex, const QString &itemText);

public slots:
    void setModel(QAbstractItemModel *model) override;
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);
    void OnDropDownIndexChanged(int index);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void editorDestroyed(QObject *editor) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void updateGeometries() override;

private:
    // Asks the receivers of AboutToExpand or AboutToCollapse, records the state in the model
    // and expands or collapses the row.
    void ChangeExpansion(const QModelIndex &index, bool expanded);
    int BranchAreaRight(const QModelIndex &index) const;
    // The first cell of the current row whose flags hold `flag` (only shown columns when
    // visibleOnly); invalid when there is none.
    QModelIndex FirstCellOfCurrentRow(Qt::ItemFlag flag, bool visibleOnly) const;
    void ToggleExpansion(const QModelIndex &index);
    bool OnMousePress(QMouseEvent *event);
    bool OnMouseRelease(QMouseEvent *event);
    bool OnMouseDoubleClick(QMouseEvent *event);
    bool ShowItemToolTip(QHelpEvent *event);

    int m_DropMarkerRow = -1;
    bool m_HeaderDetached = false;
    bool m_InGeometryUpdate = false; // the margin reset below re-enters updateGeometries
    bool m_Editing = false;
    QModelIndex m_EditIndex;
    QModelIndex m_DropDownIndex;
    CComboBox *m_DropDownBox = nullptr; // child of the view, created on first use
};

// A list view whose preferred height follows its rows (at most ten).
class CListView : public QListView
{
    Q_OBJECT

public:
    explicit CListView(QWidget *parent = nullptr);
    void setModel(QAbstractItemModel *model) override;
    QSize sizeHint() const override { return m_SizeHint; }
    void SetMaxRows(int rows) { m_MaxRows = rows; }

public slots:
    void OnLayoutChanged();
    void UpdateSizeHint();

private:
    int m_MaxRows = 10;
    QSize m_SizeHint;
};
