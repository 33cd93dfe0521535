#pragma once

// The watched-data window: C expressions the user keeps an eye on, evaluated in the selected
// call frame and shown as symbol trees (the data windows' model), with an entry row at the end
// for a new expression, reordering, a per-item display format, memory zone and refresh rate
// (values re-read while the target runs, where the probe reads memory in the background), and
// the expressions kept in the project's user file. Several can exist ("Watched Data 1", "2",
// ...); the quick-watch dialog embeds one without entry row. GUI thread only.

#include "views/data/SymbolsWindow.h"
#include "views/data/WatchDataModel.h"
#include "views/data/WatchUserLines.h"

#include <QMap>
#include <QTimer>

class CUserFile;
class QMenu;
class QToolBar;

class CWatchWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    enum : int
    {
        LIVE_TICK_MS = 50,  // the live-update tick
        KICK_TICK_MS = 100, // the first tick after a kick only decides whether to go live
        MAX_USER_LINES = 10000,
    };
    // Refresh rates an item can have, in Hz; 0 is off.
    static constexpr int REFRESH_RATES[] = {0, 1, 2, 5};

    CWatchWindow(QWidget *parent, U32 windowFlags = WINDOW_FLAG_ENTRY_ROW);
    ~CWatchWindow() override;

    CWatchDataModel *GetWatchModel() const { return m_WatchModel; }
    static int GetWatchWindowCount() { return s_WatchWindowCount; }

    // "Watched Data" alone names the newest watch window ("Watched Data <count>", whole name);
    // every other text is matched as by any window.
    bool IsMatched(const QString &input) const override;

    void AddExpression(const QString &text);
    // False when the row is above the number of expressions (nothing is added).
    bool InsertExpression(const QString &text, int row);
    // Removes the current row when its expression is exactly the text, else the first row that
    // is; false when no expression is the text.
    bool RemoveExpression(const QString &text);
    void ReplaceExpression(int row, const QString &text);
    void MoveExpression(int from, int to);
    // Normalises the rate to 0, 1, 2 or 5 Hz and sets it on the item (a model index).
    void SetItemRefreshRate(const QModelIndex &modelIndex, int hz);
    static int NormaliseRefreshRate(int hz);
    // The top-level model index of an expression text (exact), else invalid.
    QModelIndex FindExpression(const QString &text) const;

    // ---- Menus, tool bar, drag and drop
    // The context menu's entries for the view's current item, in order (sub-menus and
    // separators as actions of the menu).
    void BuildContextMenu(QMenu *menu);
    // A menu shown instead of the composed one (the quick-watch dialog's); the window owns it.
    void SetPresetContextMenu(QMenu *menu);
    QMenu *GetPresetContextMenu() const { return m_PresetContextMenu; }
    void OnContextMenuRequested(const QPoint &pos) override;
    // Add... asks for the expression in the watch dialog.
    void OnActionAddTriggered() override;
    QToolBar *GetWatchToolBar() const { return m_ToolBar; }
    QAction *GetMoveUpAction() const { return m_ActionMoveUp; }
    QAction *GetMoveDownAction() const { return m_ActionMoveDown; }
    void UpdateActions() override;
    // A drag of a row remembers it as the drag source of all watch windows while the drag lives.
    QDrag *CreateItemDrag(const QModelIndex &viewIndex) override;
    // Drops on the view's viewport and on the window: a row of this view moves, a text from
    // elsewhere is inserted before the top-level row under the drop, or added at the end on the
    // entry row and on empty space. Positions are the receiving widget's.
    void OnDragEnter(QDragEnterEvent *event) override;
    void OnDragMove(QDragMoveEvent *event) override;
    void OnDragLeave(QDragLeaveEvent *event) override;
    void OnDragDrop(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The window commands' item operations: expressions by their text.
    ITEM_EDIT_RESULTS AddItem(const QString &text) override;
    ITEM_EDIT_RESULTS InsertItem(const QString &text, int row) override;
    ITEM_EDIT_RESULTS RemoveItem(const QString &text) override;

    QStringList GetUserConfigLines() const;
    QString GetUserConfigStr(const CUserFile &file) const override;
    void ConfigureUser(const CUserFile &file) override;

    // Live refresh: the items due now (each item at most once per its period, by the
    // monotonic clock); public so that the refresh can be driven by a test clock.
    QModelIndexList GetDueItems();
    bool IsAnyVisibleItemLive() const;
    // Whether values may be re-read while running now: background memory access, a live item
    // in view, the target connected and running, no cell editor open.
    bool IsLiveUpdatePossible() const;
    void OnLiveUpdateTimerTimeout();
    QTimer *GetLiveUpdateTimer() { return &m_LiveTimer; }
    qsizetype GetLastRefreshCount() const { return m_LastRefreshMs.size(); }

    bool IsEmpty() const override;
    QString GetClearAllPostfix() const override { return QStringLiteral("expressions"); }
    QString GetEmptyWindowText(DEBUG_STATES) const override { return tr("No variables watched"); }
    void Clear() override;
    void BackupState() override;
    void RestoreState(int doNotRestoreFlags = VIEW_STATE_ELEM_ALL) override;
    void OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses) override;
    void OnCallStackUnwinded() override;
    void OnUpdateTimerTimeout() override;
    void OnFlagChanged(U32 flag, bool value) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnStartupComplete(U64 pc) override;
    bool IsUpdateAllowed() const override;

    // Re-evaluates every expression in the frame selected in the call stack (names looked up in
    // its function, locals placed by its own registers and CFA); rebuilds the rows when the
    // frame's function or any data location changed, else reads the values again.
    void Reevaluate(bool force);

public slots:
    void OnActionMoveUpTriggered();
    void OnActionMoveDownTriggered();
    // The context menu's Refresh Rate and Memory Zone entries: run Edit.RefreshRate and
    // Edit.MemZone on the current item.
    void OnRefreshRateMenuActionTriggered(QAction *action);
    void OnMemZoneMenuActionTriggered(QAction *action);

private:
    void BuildToolBar();
    void AnnounceAllChanged();
    void AddRefreshRateMenu(QMenu *menu, const QModelIndex &item);
    void AddMemZoneMenu(QMenu *menu, const QModelIndex &item);
    // The event's position in the view's viewport (events reach the viewport or the window).
    QPoint DropPosInViewport(const QDropEvent *event) const;
    // The top-level row of a model index; the entry row's number for an invalid one.
    int TopLevelRowOf(const QModelIndex &modelIndex) const;
    CSymbol MakeWatchSymbol(CExpression &expression, int row) const;
    void RemoveRow(int row);
    void KickLiveTimer();
    void UpdateLiveUpdate();
    void ApplyRows(const QList<CExpression> &expressions, const QList<CSymbol> &symbols);
    // Makes the next evaluation treat the selected frame as a new one.
    void ForgetEvaluatedFrame();
    // Whether a fresh evaluation of the due items' top-level expressions gives any of them
    // another data location than its shown symbol.
    bool HasDueRowMoved(const QModelIndexList &due);
    // Rebuilds the rows for the selected frame, then reads the due items in the new tree.
    void RebuildAndReadLive(const QModelIndexList &due);
    // Marks the items stale and posts their reads.
    void ReadLiveItems(const QModelIndexList &items);

    static inline int s_WatchWindowCount = 0;

    CWatchDataModel *m_WatchModel = nullptr;
    QAction *m_ActionMoveUp = nullptr;
    QAction *m_ActionMoveDown = nullptr;
    QToolBar *m_ToolBar = nullptr;          // child of the window
    QMenu *m_PresetContextMenu = nullptr;   // owned; null: the menu is composed per request
    QObject *m_DragEventReceiver = nullptr; // the widget of the drag event being handled
    // Item id -> monotonic time of its last live refresh; holds only items live in view.
    QMap<U32, U64> m_LastRefreshMs;
    QTimer m_LiveTimer;
    QList<CExpression> m_BackupExpressions;
    U64 m_LastPC = ~0ull; // all ones: not evaluated yet
    ELF_SYM_HANDLE m_LastFunc = 0;
    // The rest of the frame the expressions were last evaluated in: two frames of one function
    // at one PC (a recursion) differ by their stack.
    int m_LastFrameIndex = -1;
    U64 m_LastSP = ~0ull;
    // The data locations of the rows as evaluated in that frame. A symbol's place is worked out
    // in whichever frame is selected when it is read, so the shown rows cannot tell where they
    // were read; this list can.
    QList<ELF_SYM_LOC> m_LastLocations;
};
