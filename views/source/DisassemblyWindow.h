#pragma once

// The disassembly window: target code as a vertical list of lines (labels, source lines and
// one instruction line per instruction start or data item), built one range at a time around
// the address it is asked to show, grown at either end while the user scrolls, following the
// PC on a halt, with its side bar of breakpoint, tracepoint, PC and call-site marks.
//
// Other views compose and draw instruction lines through GetInstLineText and DrawInstLine.
// GUI thread only.

#include "gui/Window.h"
#include "views/source/DisasmExport.h"
#include "views/source/DisasmLines.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>

#include <vector>

class CSideBar;
struct DEVICE_JOB_TICKET;
class QAction;
class QKeyEvent;
class QWheelEvent;
class QMenu;
class QPainter;
class QScrollBar;
class QTimer;

class CDisassemblyWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        WORK_TIMER_MS = 10,
        MAX_CALL_SITE_MARKS = 10000,
        FAILED_RANGE_ROWS_FACTOR = 4, // a failed arrangement of VisibleRows x this bytes pins the top
        BLINK_MS = 500,
    };

    // Rows 302 to 317 of the user-action table, in the order of the window's form.
    enum FORM_ACTIONS : int
    {
        FORM_ACTION_GOTO_ADDR = 302,
        FORM_ACTION_GOTO_PC = 303,
        FORM_ACTION_GO_BACK = 304,
        FORM_ACTION_GO_FORWARD = 305,
        FORM_ACTION_SET_NEXT_PC = 306,
        FORM_ACTION_RUN_TO_CURSOR = 307,
        FORM_ACTION_SHOW_TARGET_ADDR = 308,
        FORM_ACTION_SHOW_SOURCE = 309,
        FORM_ACTION_SHOW_LABELS = 310,
        FORM_ACTION_SHOW_INST_ENCODINGS = 311,
        FORM_ACTION_SHOW_CODE_PROFILE = 312,
        FORM_ACTION_SHOW_PSEUDO_INSTS = 313,
        FORM_ACTION_RESET_CODE_PROFILE = 314,
        FORM_ACTION_SET_PLUGIN = 315,
        FORM_ACTION_EDIT_SCRIPT = 316,
        FORM_ACTION_RELOAD_PLUGIN = 317,
    };
    // The user-action rows the window runs or offers besides its own.
    enum OTHER_ACTIONS : int
    {
        ACTION_ROW_EDIT_COPY = 19,
        ACTION_ROW_FILE_OPEN = 2,
        ACTION_ROW_SET_NEXT_PC = 50,
        ACTION_ROW_RUN_TO = 52,
        ACTION_ROW_SET_DASM_PLUGIN = 149,
        ACTION_ROW_SHOW_DATA = 160,
        ACTION_ROW_SHOW_SOURCE = 162,
        ACTION_ROW_SHOW_DISASSEMBLY = 165,
        ACTION_ROW_SHOW_PC = 170,
        ACTION_ROW_WATCH_QUICK = 259,
        ACTION_ROW_BP_SET = 359,
        ACTION_ROW_BP_CLEAR = 360,
        ACTION_ROW_BP_ENABLE = 361,
        ACTION_ROW_BP_DISABLE = 362,
        ACTION_ROW_BP_EDIT_DIALOG = 363,
        ACTION_ROW_TP_SET_START = 373,
        ACTION_ROW_TP_CLEAR_START = 374,
        ACTION_ROW_TP_SET_STOP = 377,
        ACTION_ROW_TP_CLEAR_STOP = 378,
    };
    // Pixels between the canvas's edges and a menu opened from the keyboard.
    enum : int
    {
        KEYBOARD_MENU_OFFSET = 5,
    };
    enum : int
    {
        TOOL_TIP_DELAY_MS = 450,       // the pointer rests this long before a word's tool tip shows
        TOOL_TIP_SELECTION_MARGIN = 8, // pixels around the selection that still show its tool tip
    };

    // The singleton, created on first use with the parent the first caller gives.
    static CDisassemblyWindow *GetInstance(QWidget *parent = nullptr);
    // The window when one exists; never creates it.
    static CDisassemblyWindow *FindInstance();
    // Destroys the singleton (tests and shutdown).
    static void DestroyInstance();

    explicit CDisassemblyWindow(QWidget *parent);
    ~CDisassemblyWindow() override;

    // ---- Lines shared with other views
    // The instruction line of an address as text (see DasmText_GetInstLineText); the indent blank
    // only while this window shows labels or source. Empty for all ones or without a measured font.
    static QString GetInstLineText(QWidget *widget, U64 address, bool showEncodings, bool alignComments,
                                   bool indent);
    // Draws the line into rect (address, encoding, syntax-coloured text); returns the column where
    // the instruction text starts plus its length.
    int DrawInstLine(QPainter *painter, QRect rect, U64 address, bool plain, bool showEncodings,
                     bool alignComments, int alpha);

    // ---- Positioning
    void ShowAddr(U64 address, bool findStart, bool addWaypoint);
    void DisplayAddr(U64 address, bool reload, bool checkAlignment, bool addWaypoint);
    void Reload();
    void Arrange(U64 from, U64 to);

    // ---- Rows
    int GetRowOfAddr(U64 address) const;
    void ScrollToRow(int row);
    bool IsHeaderRow(int row) const;
    int GetFirstRowOfAddr(int row) const;
    int GetLastRowOfAddr(int row) const;
    int GetVisibleRowCount() const { return m_VisibleRows; }
    int GetRowCount() const { return int(m_Block.Lines.size()); }
    int GetTopRow() const { return m_TopRow; }
    void SetTopRow(int row);
    U64 GetRowAddr(int row) const;
    const DASM_BLOCK &GetBlock() const { return m_Block; }
    QString GetRowText(int row) const;
    QColor GetRowBackground(int row) const;
    QColor GetRowTextColor(int row) const;
    QColor GetBackgroundColor() const;
    int GetLineHeight() const { return m_LineHeight; }
    int GetCharWidth() const { return m_CharWidth; }
    CSideBar *GetSideBar() const { return m_SideBar; }
    QWidget *GetCanvas() const { return m_Canvas; }
    // Whether the work timer runs and will add lines (a view still filling).
    bool IsWorkPending() const;
    bool IsStopRefreshPending() const override { return IsWorkPending() || CWindow::IsStopRefreshPending(); }
    // Replacing arrangements since construction: a halt inside the block does not add one.
    int GetRebuildCount() const { return m_RebuildCount; }
    bool HeadersShown() const;
    QAction *GetShowSourceAction() const { return m_ActionShowSource; }
    QAction *GetShowLabelsAction() const { return m_ActionShowLabels; }
    // The form action of a row 302 to 317; null for another row.
    QAction *GetFormAction(int row) const { return m_FormActions.value(row); }

    // ---- Cursor and selection (columns count characters of GetRowText; -1, -1 is no cursor)
    void SetCursor(int column, int row, bool keepAnchor, bool useGoalColumn);
    void ClampCursor(int *column, int row) const;
    void EnsureCursorVisible();
    int GetCursorColumn() const { return m_CursorColumn; }
    int GetCursorRow() const { return m_CursorRow; }
    int GetAnchorColumn() const { return m_AnchorColumn; }
    int GetAnchorRow() const { return m_AnchorRow; }
    bool IsBlockSelection() const { return m_BlockSelection; }
    bool HasSelection() const { return m_AnchorRow != m_CursorRow || m_AnchorColumn != m_CursorColumn; }
    // The cursor row's address; all ones without a cursor row or on a row outside the lines.
    U64 GetCursorRowAddr() const;
    // The cursor row's address, or the device's PC without a cursor.
    U64 GetCursorAddr() const;
    CSrcLoc GetCursorSrcLoc() const;
    // The selected part of one row's text with its first column (block or stream selection).
    QString GetRowSelection(int row, int *firstColumn) const;

    // ---- Navigation
    // Resolves a Go To text (address, function, label, register, expression) and shows it with a
    // waypoint; false, with an error logged and the view kept, when it designates no address.
    bool GotoLocation(const QString &text);
    QString GetGotoText() const { return m_GotoText; }
    void SetGotoText(const QString &text) { m_GotoText = text; }
    bool PushWaypoint();
    // Handles one key of the canvas; false for keys the window leaves alone.
    bool OnKeyPressed(QKeyEvent *event);
    // A click on side-bar row `row` (0 = top) with a Qt::MouseButton.
    void OnSidebarClicked(int row, int button);
    // The canvas position of a point: column and row.
    void PositionOfPoint(const QPoint &point, int *column, int *row) const;

    // ---- Tool tips over instruction text
    // The tool tip of a word: a register's (by any of its names, without regard to case), else
    // the symbol the word evaluates to. False, and nothing shown, for an empty word, a word that
    // designates nothing, or a non-register word while pos.x() lies over the address, encoding
    // and mnemonic cells (this window passes INT_MAX; the source window its pointer's x).
    bool ShowWordToolTip(const QPoint &pos, const QString &word, bool withEncodings, int delayMs);
    // The tool tip for pixel `x` of an instruction line whose instruction text is `text`
    // (`xOffset` pixels of indent before the address): the selection's text while the pointer is
    // near the selection, the comment's word under it, else the symbol word under it; hidden
    // over the address, encoding and mnemonic, and where no word shows anything.
    void UpdateToolTip(int x, int xOffset, int charWidth, bool withEncodings, bool allowComment,
                       const QString &text);
    // The first character cell of the instruction text in an instruction line.
    static int GetToolTipTextColumn(bool withEncodings);
    // The canvas rectangle that the selection's visible parts cover; empty without a selection.
    QRect GetSelectionRect() const;

    // ---- Instruction steps: the one road of every instruction step, also of the main window's
    // step commands and of the source window's instruction rows. Each posts its job and gives
    // its ticket to `ticket` (may be null); false when nothing was posted.
    static bool StepIntoInst(DEVICE_JOB_TICKET *ticket = nullptr);
    // A call at the PC is run over to the instruction after it; anything else is one step.
    static bool StepOverInst(DEVICE_JOB_TICKET *ticket = nullptr);
    // Where a step over the instruction at `pc` stops: the address after it when it is a call,
    // all ones when it is none (or cannot be analysed), so that a plain step serves.
    static U64 GetStepOverTarget(U64 pc);

    // ---- Export
    // The road of Export.Disassembly: a hidden export dialog loaded with the settings (EntityText
    // names the entity) writes the CSV table or the assembly code, announced with FileExported.
    // False, with the reason logged, when no complete file was written.
    bool ExportWithSettings(const DASM_EXPORT_SETTINGS &settings);
    // The Export action: the export dialog; its OK runs Export.Disassembly with its values.
    void OnActionExportTriggered() override;

    // ---- Menus: built anew for every request; the caller owns the menu.
    QMenu *BuildCanvasMenu();
    QMenu *BuildSidebarMenu();

    // ---- CWindow
    // The window's line in the user file holds the base's items only: the display choices
    // (source lines, labels, encodings, pseudo instructions, counters) are preferences.
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;
    bool IsEmpty() const override;
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
    QString GetSelectedText() const override;
    QString GetWordUnderCursor() const override;
    bool IsEscapeKeyOpActive() const override { return HasSelection(); }
    QPoint GetContextMenuPos(QContextMenuEvent *event) const override;
    void UpdateActions() override;
    void OnGuiInitComplete() override;
    void ShowContextMenu(const QPoint &pos) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void SelectAll() override;
    void UnselectAll() override;
    void OnFocusChanged(bool hasFocus) override;
    void OnCursorChangedWithFocus();
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceStepped(U64 newPC) override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;
    void Clear() override;
    void Repaint() override;
    void Update(U64 newPC, U8 statusPC) override;
    void SetPreference(int sysVarId, I64 value) override;
    void SetFont(int fontId, QFont &font) override;
    void SetColor(int colorId, QColor &color) override;
    void SetActive(bool active) override;
    void OnProgramFileOpened(const QString &filePath) override;
    void OnInstCacheUpdated() override;
    void OnContentChanged() override;
    bool OnPaint(QWidget *widget) override;
    void OnSizeChanged(int w, int h) override;
    void OnDeviceWriteAccess(bool isRegAccess) override;

    void UpdateSidebar();
    void UpdateVertScrollbar();
    void UpdateHorizScrollbar();
    void UpdateCallSiteMarks();

signals:
    void ResetExecCounters();

public slots:
    void OnActionGotoAddrTriggered();
    void OnActionShowTargetAddrTriggered();
    void OnActionGoBackTriggered();
    void OnActionGoForwardTriggered();
    void OnActionShowPCTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionRunToCursorTriggered();
    void OnActionSetPluginTriggered();
    void OnActionEditScriptTriggered();
    void OnActionReloadPluginTriggered();
    void OnCursorBlinkTimeout();
    void OnDisassArangeDone(U64 startAddr, U64 endAddr);
    void OnDisassArangeFailed(U64 startAddr, U64 endAddr);
    void OnSidebarStateChanged();
    void InvalidateRow(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void OnWorkTimerTimeout();
    void OnVertScrollAction(int action);
    void OnHorizScrollAction(int action);

private:
    void BuildForm();
    void BuildFormActions();
    void ShowWaypoint(int index);
    bool OnArrowKeyPressed(QKeyEvent *event);
    bool OnPageKeyPressed(QKeyEvent *event);
    bool OnHomeEndKeyPressed(QKeyEvent *event);
    void OnEditorClicked(const QPoint &point, int button, Qt::KeyboardModifiers modifiers);
    void OnEditorMouseMoved(const QPoint &point, Qt::MouseButtons buttons);
    void OnEditorDoubleClicked(const QPoint &point);
    void UpdateToolTipAt(const QPoint &point);
    void OnMouseWheelScrolled(QWheelEvent *event);
    void SetFormActionEnabled(int row, bool enabled);
    void SetFormActionVisible(int row, bool visible);
    QString CursorRowAddrText() const;
    void RunShowSourceOfAddr(U64 address);
    void MeasureFont();
    void RecomputeVisibleRows();
    int FindContextRow(int row) const;
    U64 AlignDown(U64 address) const;
    U64 MaxInstLen() const;
    DASM_HEADER_OPTIONS HeaderOptions() const;
    DASM_BLOCK BuildBlock(U64 from, U64 to) const;
    bool IsTargetStopped() const;
    U64 DevicePC() const;
    void PaintSelectionAndCursor(QPainter *painter);
    void DrawSyntaxColoured(QPainter *painter, const QRect &rect, const QString &text, int alpha);
    void StartWorkTimer();
    bool NeedsMoreLines() const;

    // View state. GUI thread only, like everything here.
    DASM_BLOCK m_Block;             // the lines shown; rows are its lines, from 0
    std::vector<U64> m_InstStarts;  // the last arrangement's instruction starts
    int m_TopRow = 0;               // row drawn at the top; may run outside the lines while growing
    int m_VisibleRows = 1;          // rows the canvas holds
    int m_PendingArrange = 0;       // 0 replace, < 0 prepend, > 0 append
    U64 m_PositionedAddr = ~U64(0); // the address the view was last asked to show
    U64 m_LastHaltAddr = ~U64(0);
    int m_CursorRow = -1;
    int m_AnchorRow = -1;
    int m_CursorColumn = -1;
    int m_AnchorColumn = -1;
    int m_GoalColumn = 0;          // the column vertical moves keep
    bool m_BlockSelection = false; // a rectangle of columns instead of a stream of text
    bool m_CursorVisible = true;   // blink phase
    QString m_GotoText;            // the last Go To input, kept in the settings store
    int m_RebuildCount = 0;
    QString m_LastProgramPath;
    QSet<int> m_DirtyRows;           // visible row numbers (0 = top) to repaint
    std::vector<U8> m_CallSiteMarks; // one byte per visible row
    int m_CallSiteCount = 0;
    mutable QColor m_Background; // cached window background; invalid until computed
    int m_LineHeight = 0;
    int m_CharWidth = 0;
    int m_MaxLineWidth = 0;
    QPoint m_ToolTipPointer{-1, -1}; // canvas point of the mouse move being handled; x -1 none

    CSideBar *m_SideBar = nullptr;    // owned through the widget tree
    QWidget *m_Canvas = nullptr;      // owned through the widget tree
    QScrollBar *m_VertBar = nullptr;  // owned through the widget tree
    QScrollBar *m_HorizBar = nullptr; // owned through the widget tree
    QTimer *m_WorkTimer = nullptr;    // owned; grows the lines while rows run past either end
    QTimer *m_BlinkTimer = nullptr;   // owned; the text cursor's blink
    QAction *m_ActionShowSource = nullptr;
    QAction *m_ActionShowLabels = nullptr;
    QHash<int, QAction *> m_FormActions; // by user-action row; owned by the window
};
