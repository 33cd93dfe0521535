#pragma once

// The Instruction Trace window: the traced instructions from the oldest at the top to the current
// PC at the bottom, grouped into halt blocks with a band each and into function runs that expand
// and collapse. A read-only text view over its rows: a blinking cursor, a selection (also
// rectangular, with Alt or Alt+Shift), copy, go-to commands and time references. It draws its rows
// itself on a canvas whose content grows upward from the PC.
//
// The layout and the time references are process-wide (one window); the static functions reach
// them without a window. GUI thread only.

#include "gui/Window.h"
#include "program/containers/SmallContainers.h"
#include "trace/window/InstTraceLayout.h"

#include <QElapsedTimer>
#include <QPoint>

#include <memory>
#include <optional>

class QFrame;
class QGridLayout;
class QMenu;
class QPainter;
class QScrollBar;

class CInstTraceTimestampLog;
class CSideBar;

class CInstTraceWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        UPDATE_INTERVAL_MS = 5,
        BLINK_INTERVAL_MS = 500,
        FORM_WIDTH = 468,
        FORM_HEIGHT = 543,
        // Rows a copy takes at most: beyond it a whole-trace selection would freeze the window
        // building gigabytes of text.
        MAX_COPY_ROWS = 200000,
    };

    static CInstTraceWindow *FindInstance();
    static CInstTraceWindow *GetInstance(QWidget *parent = nullptr);
    explicit CInstTraceWindow(QWidget *parent = nullptr);
    ~CInstTraceWindow() override;

    // ---- Process-wide state
    static CInstTraceLayout &GetLayout();
    static CU64Array &GetTimeRefs();

    // ---- Rows
    QString GetLineText(const TRIPLE &item) const;
    int GetTimestampColumnWidth() const { return m_TsWidth; }

    // ---- Trace reading
    // Points the layout and the row texts at the trace store, the device and the breakpoints.
    static void ConnectStore();
    // A trace read's result: into the store, then into the layout while the window is visible.
    // A failed read (negative count) stores nothing.
    void TakeRead(U32 requested, int read, I32 haltReason, bool halted, const U64 *pcs,
                  const TS_REC *timestamps, int timestampCount);
    // Rebuilds the layout from the store, yielding to the event loop between chunks; starts over
    // when the store changes meanwhile.
    void ProcessTraceBuffer();
    bool IsUpdating() const override { return m_Updating; }
    bool IsReadOutstanding() const;
    // A read job was posted to the device: its result belongs to the trace as it is now.
    void NoteReadPosted();
    // Opens the timestamp log file at the path, or stops logging with an empty path.
    void OpenTimestampLog(const QString &path);
    void Update(U64 newPC, U8 statusPC) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStartInstTraceFailed() override;
    void OnDeviceStopInstTraceDone() override;
    void OnDeviceReadInstTraceCoverage(const INST_TRACE_READ_COVERAGE &coverage) override;
    void OnDeviceReadInstTraceDone(U32 requested, int read, int lastHaltReason, int haltedSinceLastRead,
                                   U64 *pcs, void *timeStamps, int timeStampCount) override;

    // ---- Trace intake: a batch the store accepted (count instructions newest first).
    void AddTraceData(U32 count, const U64 *addresses, bool newBlock, bool continuation, I32 haltReason,
                      U64 dropped);
    // Appends to the layout (the PC row replaced on a new block) and updates the view.
    void AppendInsts(U32 count, const U64 *addresses, bool newBlock, bool continuation, I32 haltReason,
                     bool removeNewest);

    // ---- Cursor, selection and view
    TRIPLE GetCursor() const { return m_Cursor; }
    TRIPLE GetAnchor() const { return m_Anchor; }
    bool IsBlockSelection() const { return m_BlockSelection; }
    bool IsSelectionEmpty() const { return m_Cursor == m_Anchor; }
    QWidget *GetCanvas() const { return m_Canvas; }
    QScrollBar *GetVerticalScrollBar() const { return m_VScroll; }
    int GetPinnedHeaderLine() const { return m_PinnedLine; }
    TRIPLE HitTest(const QPoint &point, bool strict) const;
    // The canvas rectangle of an item's row.
    QRect GetItemRect(const TRIPLE &item) const;
    // The canvas rectangle of the text cursor's bar (empty without a cursor); its blink repaints
    // only this.
    QRect GetCursorRect() const;
    bool IsCursorShown() const { return m_CursorVisible; }
    // The 5 ms update timer runs only while reads after a halt are under way.
    bool IsUpdateTimerActive() const;
    void EnsureVisible(const TRIPLE &item, int marginRows, int width);
    void GotoInstIndex(TRACE_POS pos);
    void ExpandLine(I32 line, bool keepHeader);
    void CollapseLine(I32 line);
    void UpdateScrollGeometry();
    bool IsViewChanged();

    // ---- CWindow
    using CWindow::OnFocusChanged;
    QString GetSelectedText() const override;
    QString GetWordUnderCursor() const override;
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
    QString GetEmptyWindowButtonText(DEBUG_STATES state) const override;
    QString GetStatusText() const override;
    bool IsEmpty() const override;
    bool IsEscapeKeyOpActive() const override { return !IsSelectionEmpty(); }
    bool OnPaint(QWidget *widget) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void UpdateActions() override;

    // ---- Commands
    // Empties the store, the references and the window; withdraws reads still under way.
    static void ResetTrace();

public slots:
    void SelectItem(const TRIPLE &item, bool keepAnchor = false);
    void SelectItemText(const TRIPLE &item, int length);
    void Clear() override;
    void CancelOperation() override { UnselectAll(); }
    void CollapseAll() override;
    void ExpandAll() override;
    void Repaint() override;
    void SelectAll() override;
    void UnselectAll() override;
    void ScrollBy(int dx, int dy) override;
    void SetFont(int fontId, QFont &font) override;
    void ShowContextMenu(const QPoint &pos) override;
    // The context menu's entries; actions not available in this run are left out.
    void BuildContextMenu(QMenu &menu);

    void OnUpdateTimerTimeout();
    void OnCursorBlinkTimeout();
    void OnVisibilityChanged(bool visible) override;
    void OnFocusChanged(bool hasFocus) override;
    void OnDebugSnapshotLoaded() override;
    void OnGuiInitComplete() override;
    void OnInstCacheUpdated() override;
    void OnActionGotoFuncTopTriggered();
    void OnActionGotoFuncBottomTriggered();
    void OnActionGotoBlockTopTriggered();
    void OnActionGotoBlockBottomTriggered();
    void OnActionToggleTimeRefTriggered();
    void OnActionClearAllTimeRefs();
    void OnActionGotoTimeRefTriggered();
    void OnActionTimestampFormatTriggered(QAction *action);
    void OnActionShowInstEncodingsTriggered();
    void OnActionSetSyncWithCodeTriggered();
    void OnActionCopyTriggered();
    void OnActionFindNextTriggered();
    void OnActionFindPreviousTriggered();
    void OnActionFindNextUnderCursorTriggered();
    void OnScrollBarActionTriggered(int action);
    void OnScrollBarValueChanged();
    void OnContextMenuRequested(const QPoint &pos) override;

private:
    struct VIEW_STATE
    {
        I64 Lines = -1;
        I64 Insts = -1;
        I64 References = -1;
        I64 ContentHeight = -1;
        I64 ContentWidth = -1;
        int VValue = -1;
        int HValue = -1;
        TRIPLE Cursor;
        TRIPLE Anchor;
        QRect Canvas;
    };

    void BuildForm();
    void BuildActions();
    // Adds the application's row commands to the window, so that their shortcuts reach it.
    void AddApplicationActions();
    QRect TextArea() const;
    int CanvasHeight() const;
    int CharWidth() const { return m_CharWidth > 0 ? m_CharWidth : 1; }
    // Canvas y of the layout offset's pixel row.
    I64 CanvasY(I64 offset) const;
    QRect LineRect(I32 line) const;
    QRect HeaderRect(I32 line) const;
    int VisibleRows() const;
    TRIPLE TopRow() const;
    TRIPLE BottomRow() const;
    bool IsBefore(const TRIPLE &a, const TRIPLE &b) const;
    QRegion SelectionRegion() const;
    bool IsRowDrawnSelected(const TRIPLE &item, bool selectedPass) const;
    QColor RowBackground(const TRIPLE &item) const;
    QColor RowTextColor(const TRIPLE &item, bool selectedPass) const;
    void PaintBackgrounds(QPainter &painter, I32 first, I32 last);
    void PaintTexts(QPainter &painter, I32 first, I32 last, bool selectedPass);
    void PaintHeader(QPainter &painter, I32 line, bool background, bool text, bool selectedPass, bool pinned);
    void PaintBands(QPainter &painter, bool background, bool selectedPass);
    // The breakpoint or tracepoint icon of an instruction row at x; the pixels the text moves right.
    int PaintMarkIcon(QPainter &painter, U64 address, const QRect &row, int x) const;
    // An instruction row's address, encoding and text as the disassembly window draws them; false
    // when it cannot (no such window, unknown address), for a plain text instead.
    bool DrawInstruction(QPainter &painter, const QRect &rect, U64 address, bool selected) const;
    // Pixels an instruction row's text moves right for its icon: a row height, or 0 unmarked.
    int MarkIndent(U64 address) const;
    // The disassembly window's tool tip for the instruction under the pointer; none on headers.
    void UpdateInstToolTip(const TRIPLE &item, const QPoint &point);
    bool HandleKey(QKeyEvent *event);
    bool HandleMouse(QMouseEvent *event);
    void MoveCursor(const TRIPLE &item, bool keepAnchor);
    void RestartBlink();
    void SetBlockSelectionFrom(Qt::KeyboardModifiers modifiers);

    QWidget *m_Canvas = nullptr;
    QScrollBar *m_VScroll = nullptr;
    QScrollBar *m_HScroll = nullptr;
    QFrame *m_Spacer = nullptr;
    // Never shown: holds the gutter's icons, scaled to two thirds of a row, for the marked rows.
    CSideBar *m_IconSet = nullptr;
    QTimer *m_BlinkTimer = nullptr;
    QTimer *m_UpdateTimer = nullptr;
    // Reading: whether the probe's trace runs, the polling after a halt, and the one read that
    // may be under way. A reset raises the reset epoch; a read posted before it is dropped.
    bool m_TraceStarted = false;
    bool m_Updating = false;
    I64 m_EmptyReads = 0;
    QElapsedTimer m_ReadPosted;
    U64 m_ReadEpoch = 0;
    U64 m_ResetEpoch = 0;
    // What the probe said the read about to be delivered came from; taken by that read's result.
    std::optional<INST_TRACE_READ_COVERAGE> m_ReadCoverage;
    // The timestamp log named on the command line; null when none was named or it failed.
    std::unique_ptr<CInstTraceTimestampLog> m_TimestampLog;
    bool m_Rebuilding = false;
    bool m_RebuildAgain = false;
    QMenu *m_TimestampMenu = nullptr;
    QList<QAction *> m_Actions;
    QAction *m_ActionShowInstEnc = nullptr;
    QAction *m_ActionSyncWithCode = nullptr;
    QAction *m_ActionClearTimeRefs = nullptr;
    QAction *m_ActionGotoTimeRef = nullptr;
    QAction *m_ActionCopy = nullptr;

    TRIPLE m_Cursor;
    TRIPLE m_Anchor;
    bool m_BlockSelection = false;
    QPoint m_PagePoint;
    bool m_CursorVisible = true;
    int m_PinnedLine = -1;
    int m_TsWidth = 0;
    I64 m_ContentWidth = 0;
    int m_CharWidth = 0;
    VIEW_STATE m_ViewState;
};
