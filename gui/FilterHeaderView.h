#pragma once

#include "gui/SortFilter.h"

#include <QAbstractItemDelegate>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

class CTreeView;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QKeyEvent;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

// The cell delegate of one bar's row: a line edit whose text changes the owner sees at once.
class CFilterHeaderItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CFilterHeaderItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool IsEditorOpen() const { return m_OpenEditors > 0; }
    // The bar column of the latest editor (the current cell may move while it closes).
    int GetEditedColumn() const { return m_EditedColumn; }

signals:
    void EditorOpened(int barColumn);
    void EditorTextChanged(const QString &text);
    void EditorEditingFinished();

private:
    mutable int m_OpenEditors = 0;
    mutable int m_EditedColumn = -1;
};

// The vertical scroll bar that the filter widget takes out of the tree view: it asks for no
// width, so the tree view keeps none for it.
class CFilterHeaderViewVerticalScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit CFilterHeaderViewVerticalScrollBar(QWidget *parent = nullptr) : QScrollBar(Qt::Vertical, parent)
    {}
    QSize sizeHint() const override { return QSize(0, QScrollBar::sizeHint().height()); }
};

// Wraps a tree view over a CSortFilter with a filter bar (one editable filter cell per shown
// column, applied 500 ms after the last keystroke) and a total-value bar (sum or average of
// the rows the filters let through). The tree view's header and vertical scroll bar are moved
// into this widget's grid around the bars, so that header, bars and rows line up. Deferred
// work runs in passes of a 10 ms single-shot timer. GUI thread only.
class CFilterHeaderView : public QWidget
{
    Q_OBJECT

public:
    enum : int
    {
        REFRESH_DELAY_MS = 10,
        LAYOUT_PASSES = 5,
        SCROLL_PASSES = 2,
        FILTER_ROW_EXTRA = 6,
        TOTAL_ROW_EXTRA = 3,
        MIN_FRAME_EXTENT = 20,
        SCROLL_BAR_FRAME_BOTTOM = 22,
        FORM_WIDTH = 670,
        FORM_HEIGHT = 485,
    };
    static constexpr unsigned TOTAL_BACKGROUND = 0xFFF5F5F5; // ARGB

    explicit CFilterHeaderView(QWidget *parent = nullptr);
    ~CFilterHeaderView() override;

    void SetTreeView(CTreeView *view);
    CTreeView *GetTreeView() const { return m_TreeView; }
    void ApplyFonts();
    void SetFilterBarWanted(bool wanted) { m_FilterBarWanted = wanted; }
    void SetTotalValueBarWanted(bool wanted) { m_TotalValueBarWanted = wanted; }
    bool IsFilterBarShown() const { return m_FilterBarOn; }
    bool IsTotalValueBarShown() const { return m_TotalValueBarOn; }
    QString GetColumnFilterText(int barColumn) const;
    QString GetTotalText(int barColumn) const;
    void EditFilterCell(int barColumn);
    void UpdateTotalValueBar();
    void RecalculateTotals();
    int GetRememberedColumn() const { return m_RememberedColumn; }
    void SetRememberedColumn(int barColumn) { m_RememberedColumn = barColumn; }

    // The parts, for the owning window and for tests.
    QTableWidget *GetFilterBar() const { return m_FilterBar; }
    QTableWidget *GetTotalValueBar() const { return m_TotalValueBar; }
    QFrame *GetHeaderFrame() const { return m_FrameTableHeader; }
    QFrame *GetBarsFrame() const { return m_FrameFilterBar; }
    QFrame *GetViewFrame() const { return m_FrameTableView; }
    QFrame *GetScrollBarFrame() const { return m_FrameVerticalScrollBar; }
    QTimer *GetRefreshTimer() const { return &m_Timer; }

    // The operators as the cells show them (one character) and as the proxy reads them.
    static QString ToCellText(const QString &proxyText);
    static QString ToProxyText(const QString &cellText);

signals:
    void FilterEdited(int logicalColumn);

public slots:
    void OnSectionLayoutChanged();
    void OnSectionCountChanged();
    void OnSectionVisibilityChanged(int column, bool visible);
    void OnHScrollBarValueChanged(int value);
    void OnHScrollBarRangeChanged();
    void OnVScrollBarRangeChanged();
    void OnFilterCellEditorClosed(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void OnFilterCellClicked(int row, int column);
    void OnTotalValueBarCellClicked(int row, int column);
    bool OnTreeViewKeyPressed(QKeyEvent *event);
    bool OnFilterBarKeyPressed(QKeyEvent *event);
    void OnFilterBarTextChanged(const QString &text);
    void OnFilterBarEditingFinished();
    void OnDataModelReset();
    void OnTimerTimeout();
    void OnActionClearAllFiltersTriggered();
    void OnActionSetFilterTriggered();
    void OnDataModelAssigned(QAbstractItemModel *model);
    void OnTableDataChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildForm();
    CSortFilter *Proxy() const;
    int LogicalFromBarColumn(int barColumn) const;
    int BarColumnFromLogical(int logical) const;
    int BarsHeight() const;
    void SetBarColumnCount();
    void LayoutPass();
    void ScrollBarPass();
    void RefreshFilterTexts();
    void ApplyColumnFilter(int barColumn, const QString &text);
    void ApplyColumnTerm(int barColumn, const FILTER_TERM &term);
    void ClearAllFilters();
    void CommitFilterEdit(bool submit);
    void RunSetFilterDialog();
    void StartTimerIfIdle();
    void RequestLayout(int passes);
    void RequestScroll(int passes);

    mutable QTimer m_Timer; // single shot; drives every deferred pass
    CTreeView *m_TreeView = nullptr;
    CFilterHeaderItemDelegate *m_FilterDelegate = nullptr; // child of this widget
    CFilterHeaderItemDelegate *m_TotalDelegate = nullptr;
    QGridLayout *m_Grid = nullptr;
    QFrame *m_FrameTableHeader = nullptr;
    QFrame *m_FrameFilterBar = nullptr;
    QFrame *m_FrameTableView = nullptr;
    QFrame *m_FrameVerticalScrollBar = nullptr;
    QHBoxLayout *m_HeaderLayout = nullptr;
    QVBoxLayout *m_ViewLayout = nullptr;
    QVBoxLayout *m_ScrollBarLayout = nullptr;
    QScrollArea *m_ScrollArea = nullptr;
    QTableWidget *m_FilterBar = nullptr;
    QTableWidget *m_TotalValueBar = nullptr;
    int m_RememberedColumn = -1;
    bool m_FilterBarWanted = false;
    bool m_TotalValueBarWanted = false;
    // What the bars show; they follow the wanted states only, never whether this widget is
    // visible at the moment, so hiding the window (another dock tab) keeps the filters.
    bool m_FilterBarOn = false;
    bool m_TotalValueBarOn = false;
    bool m_RefreshingTexts = false;
    bool m_SetFilterRequested = false;
    bool m_SubmitPending = false;
    bool m_RevertPending = false;
    QString m_TextBeforeEdit; // the edited column's term when its editor opened
    bool m_TotalsPending = false;
    int m_LayoutPasses = 0;
    int m_ScrollPasses = 0;
};
