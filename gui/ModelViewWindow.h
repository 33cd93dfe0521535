#pragma once

#include "gui/Window.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QTimer>

#include <map>
#include <memory>

class CFilterHeaderView;
class CSortFilter;
class CTableModel;
class CTreeView;
class QBuffer;
class QDrag;
class QHeaderView;
class QKeyEvent;
class QMenu;
class QMouseEvent;

// Parts of the view state a restore may skip.
enum VIEW_STATE_ELEM_FLAGS : int
{
    VIEW_STATE_ELEM_ALL = 0x01, // tested by nobody: restore everything
    VIEW_STATE_ELEM_COLUMN_WIDTHS = 0x02,
    VIEW_STATE_ELEM_EXPANSION = 0x04,
    VIEW_STATE_ELEM_SCROLL_POS = 0x08,
    VIEW_STATE_ELEM_SORT = 0x10,
    VIEW_STATE_ELEM_SELECTION = 0x20,
};

// What a window recorded of its view before a rebuild of its model.
struct VIEW_STATE_BACKUP
{
    QHash<U32, bool> ExpandedItems; // item keys found expanded; accumulates across backups
    int HorizontalScroll = -1;      // -1: not recorded
    int VerticalScroll = -1;
    QList<int> ColumnWidths; // by logical column
    QList<int> CurrentPath;  // rows from the top-level row down to the current item
    int CurrentColumn = -1;
    int SortColumn = -1; // -1: keep the view's
    int SortAscending = -1;
};

// The base of every table and tree debug window: one tree view over a sort-filter proxy over
// a table model, optional filter and total-value bars, lazy reads of the rows in the viewport
// (10 ms coalescing, a 1 s watchdog for reads that never complete, nothing while a step waits
// in the device's queue), change marks, view-state backup and restore across rebuilds, keys,
// mouse, drag and menus, column sizing, per-item display formats and the CSV export.
// GUI thread only; the device is only asked whether a step is queued.
// What became of an item a window command named (AddItem, InsertItem, RemoveItem).
enum ITEM_EDIT_RESULTS
{
    ITEM_EDIT_DONE,
    ITEM_EDIT_UNSUPPORTED,      // the window takes no items by name
    ITEM_EDIT_ROW_OUT_OF_RANGE, // an insert below the last item plus one, or above the first
    ITEM_EDIT_NOT_FOUND,        // no item has that text
};

class CModelViewWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        UPDATE_DELAY_MS = 10,
        WATCHDOG_DELAY_MS = 1000,
        INDENTATION = 14,
        ROW_HEIGHT_EXTRA = 3,
        MAX_STATE_DEPTH = 101, // both view-state walks stop at this depth
        MAX_CURRENT_PATH = 100,
        MIN_RESIZE_WIDTH = 100,
        NARROW_COLUMN = 27,
        TEXT_EXTRA = 14,
        DRAG_TEXT_MARGIN = 6,
        DRAG_EXTRA_WIDTH = 12,
        MENU_X = 5,
        STEP_JOB_QUERY = 10, // job type "any step" of the device's limit query
        MAX_LEVEL_MARK = 4,  // a change level from here on is not shown
        ACTION_WINDOW_EXPAND_ALL = 115,
        ACTION_WINDOW_COLLAPSE_ALL = 116,
        ACTION_EDIT_DISPLAY_FORMAT = 25,
    };
    // The optional bars a menu may offer to show or hide; combined as flags.
    enum BAR_ENTRIES : int
    {
        BAR_ENTRY_TOOL_BAR = 0x01,
        BAR_ENTRY_FILTER_BAR = 0x02,
        BAR_ENTRY_TOTAL_VALUE_BAR = 0x04,
        BAR_ENTRIES_FILTER_AND_TOTAL = BAR_ENTRY_FILTER_BAR | BAR_ENTRY_TOTAL_VALUE_BAR,
    };
    // The scroll hint for the next current item (QAbstractItemView::ScrollHint, or none).
    enum SCROLL_HINTS : int
    {
        SCROLL_HINT_NONE = -1,
        SCROLL_HINT_ENSURE_VISIBLE = 0,
        SCROLL_HINT_AT_TOP = 1,
    };

    CModelViewWindow(QWidget *parent, const QString &name, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CModelViewWindow() override;

    // ---- Parts
    CTreeView *GetView() const { return m_View; }
    QHeaderView *GetHeader() const { return m_Header; }
    CTableModel *GetModel() const { return m_Model; }
    CSortFilter *GetProxy() const { return m_Proxy; }
    CFilterHeaderView *GetFilterHeaderView() const { return m_FilterHeader; }
    QTimer *GetUpdateTimer() const { return m_UpdateTimer; }
    QTimer *GetWatchdogTimer() const { return m_WatchdogTimer; }
    const VIEW_STATE_BACKUP *GetStateBackup() const
    {
        const auto it = m_Backups.find(0);
        return it == m_Backups.end() ? nullptr : it->second.get();
    }
    int GetRowHeight() const { return m_RowHeight; }
    // The contents of the last export into memory (an empty path).
    QByteArray GetMemoryExport() const { return m_MemoryExport; }

    QAction *actionExpandAll = nullptr;
    QAction *actionCollapseAll = nullptr;
    QAction *actionDisplayAsBinary = nullptr;
    QAction *actionDisplayAsDec = nullptr;
    QAction *actionDisplayAsDefault = nullptr;
    QAction *actionDisplayAsHex = nullptr;
    QAction *actionDisplayAsChar = nullptr;
    QAction *actionRefreshItem = nullptr;
    QAction *actionRefreshAll = nullptr;
    QAction *actionToggleFilterBar = nullptr;
    QAction *actionToggleTotalValueBar = nullptr;

    // ---- Indexes and counts (model indexes unless said otherwise)
    QModelIndex MapToSource(const QModelIndex &viewIndex) const;
    QModelIndex MapFromSource(const QModelIndex &modelIndex) const;
    QModelIndex GetCurrentIndex(int column) const; // a view index
    QModelIndex IndexAt(const QPoint &viewportPos) const;
    bool IsItemEdited(const QModelIndex &viewIndex) const;
    int GetColumnCount() const;
    int GetVisibleColumnCount() const;
    int GetRowCount(bool includeExtraRow) const;
    int GetVisibleRowCount() const;
    QByteArray GetHeaderState() const;
    bool RestoreHeaderState(const QByteArray &state);
    bool AreAllItemsExpanded() const;
    bool AreAllItemsCollapsed() const;
    void AddExpandCollapseActions(QWidget *menuOrToolBar);
    // Adds the show/hide entries of the chosen bars (BAR_ENTRIES flags) in the order tool bar,
    // filter bar, total-value bar. A bar the preferences switch off in every window gets no entry.
    void AddBarEntries(QWidget *menuOrToolBar, int bars);

    // ---- CWindow
    bool IsEmpty() const override;
    bool Export(const QString &filePath, QString &errorMsg) override;
    QPoint GetContextMenuPos(QContextMenuEvent *event) const override;
    void UpdateActions() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- Device events
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceStepped(U64 newPC) override;
    void OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) override;
    void OnDeviceWriteAccess(bool isRegAccess) override;

    // ---- Own virtual operations
    virtual void AddActions();
    virtual void ClearCurrentItem();
    virtual void ScrollTo(const QModelIndex &viewIndex, int hint);
    virtual void AddDisplayFormatMenus(const QPoint &pos, QMenu *menu);
    virtual QDrag *CreateItemDrag(const QModelIndex &viewIndex);
    virtual void ExpandItem(const QModelIndex &viewIndex);
    virtual void ExpandTopLevelItems();
    virtual void InvalidateItems();
    virtual void ResizeColumnToContents(int logicalColumn);
    virtual void ResetChangeMarks();
    virtual void UpdateViewport();
    virtual void RestoreStateKeepExpansion();
    virtual void ShowFilterBar(bool show);
    virtual void ShowTotalValueBar(bool show);
    virtual void SetView(CTreeView *view, bool withFilterHeader);
    virtual void SetModel(CTableModel *model, CSortFilter *proxy);
    virtual void SetFilterHeaderView(CFilterHeaderView *filterHeader);
    virtual void EditFilter(int column);
    virtual void ShowColumn(int logicalColumn, bool show, bool resize);
    virtual void SelectVisibleRow(int n);
    virtual void SetCurrentItem(const QModelIndex &viewIndex);
    virtual void UpdateVisibleItems();
    virtual void FitColumns();
    virtual bool IsFlat() const { return false; }
    virtual QVariant GetItemDisplayFormat(const QModelIndex &modelIndex) const;
    virtual QModelIndex FindItem(const QString &text, Qt::CaseSensitivity cs) const;
    // The items the window commands Window.Add, Insert and Remove name by their text; a window
    // whose items users name (the watched-data window) overrides them, the others take none.
    virtual ITEM_EDIT_RESULTS AddItem(const QString &) { return ITEM_EDIT_UNSUPPORTED; }
    virtual ITEM_EDIT_RESULTS InsertItem(const QString &text, int /*row*/) { return AddItem(text); }
    virtual ITEM_EDIT_RESULTS RemoveItem(const QString &) { return ITEM_EDIT_UNSUPPORTED; }
    virtual void ExpandCurrentItem();
    virtual void CollapseCurrentItem();
    virtual void OnViewKeyPressed(QKeyEvent *event);
    virtual void OnViewMouseMoved(QMouseEvent *event);
    virtual void OnViewMousePressed(QMouseEvent *event);
    virtual void OnViewMouseDoubleClicked(QMouseEvent *event);
    virtual void OnItemClicked(const QModelIndex &modelIndex);
    virtual void OnItemDoubleClicked(const QModelIndex &modelIndex);
    virtual void OnItemActivated(const QModelIndex &) {}
    virtual void ForgetExpandedItems();

public slots:
    void ApplyEditFocus() override;
    void BackupState() override;
    void Clear() override;
    void ClearStateBackup() override;
    void CollapseAll() override;
    void ExpandAll() override;
    void Repaint() override;
    void RestoreState(int doNotRestoreFlags = VIEW_STATE_ELEM_ALL) override;
    void SetPreference(int sysVarId, I64 value) override;
    void ShowContextMenu(const QPoint &pos) override;
    void SetEnabled(bool enabled) override;
    void SetActive(bool active) override;
    void ScrollToTop() override;
    void ScrollToBottom() override;
    void ScrollBy(int dx, int dy) override;
    void UnselectAll() override;
    void Update(U64 newPC, U8 statusPC) override;
    void OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses) override;
    void OnPluginReconfigured(const QString &filePath, int type) override;
    void OnProgramFileOpened(const QString &filePath) override;
    void OnFocusChanged(bool hasFocus) override;
    void OnDisplayFormatChanged(int format) override;
    void OnFlagChanged(U32 flag, bool value) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContentChanged() override;

    virtual void OnActionExpandAllTriggered();
    virtual void OnActionCollapseAllTriggered();
    virtual void OnActionRefreshItemTriggered() {}
    virtual void OnActionRefreshAllTriggered() {}
    virtual void OnActionToggleFilterBarTriggered();
    virtual void OnActionToggleValueBarTriggered();
    virtual void OnItemDisplayFormatActTriggered();
    virtual void OnWatchdogTimerTimeout();
    virtual void OnUpdateTimerTimeout();
    virtual void OnItemAboutToExpand(const QModelIndex &, bool &) {}
    virtual void OnItemAboutToCollapse(const QModelIndex &, bool &) {}
    virtual void OnItemExpanded(const QModelIndex &viewIndex);
    virtual void OnItemCollapsed(const QModelIndex &viewIndex);
    virtual void OnScrollBarValueChanged();
    virtual void OnSortIndicatorChanged(int, Qt::SortOrder) {}
    virtual void OnColumnResized(int column);
    virtual void OnDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    virtual void OnSelectionChanged(const QModelIndex &current, const QModelIndex &previous);
    virtual void OnTableHeaderColDivDblClick(int logicalColumn);
    virtual void OnHeaderMenuActionTriggered();
    virtual void OnHeaderContextMenuRequested(const QPoint &pos);
    virtual void OnDropDownItemSelected(const QModelIndex &viewIndex, int itemIndex, const QString &itemText);

    // A yes/no preference (such as the ones that switch the filter bars off) is on.
    static bool GetPreference(int id);

private:
    void BuildForm();
    U32 ItemKey(const QModelIndex &viewIndex) const;
    void BackupExpansion(VIEW_STATE_BACKUP *backup, const QModelIndex &viewIndex, int depth);
    void RestoreExpansion(const VIEW_STATE_BACKUP *backup, const QModelIndex &viewIndex, int depth);
    QModelIndex LocateCurrentItem(const VIEW_STATE_BACKUP *backup) const;
    void MarkChildrenOutOfDate(const QModelIndex &modelIndex);
    void ReapplySortIndicator();
    int HeaderTextWidth(int column) const;
    int DecorationWidth(const QModelIndex &viewIndex) const;
    int LastVisibleColumn() const;
    QList<int> VisibleColumnsInOrder() const;

    CFilterHeaderView *m_FilterHeader = nullptr; // child of the window when present
    QHeaderView *m_Header = nullptr;             // owned by the view
    CTreeView *m_View = nullptr;                 // owned by the subclass's widget tree
    CTableModel *m_Model = nullptr;
    CSortFilter *m_Proxy = nullptr;
    QTimer *m_UpdateTimer = nullptr;                             // single shot, child of the window
    QTimer *m_WatchdogTimer = nullptr;                           // single shot, child of the window
    std::map<int, std::unique_ptr<VIEW_STATE_BACKUP>> m_Backups; // only key 0 is used
    int m_ScrollHint = SCROLL_HINT_NONE;
    QPoint m_PressPos;
    int m_RowHeight = 0;
    int m_Indentation = INDENTATION;
    QString m_KnownProgramPath;
    QByteArray m_MemoryExport;
};
