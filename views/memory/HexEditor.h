#pragma once

// The hex editor: a window of target memory shown as lines of an address, items in hexadecimal
// and the same bytes as text, over an address space of up to 64 bits. The user moves a caret
// with keys, mouse and wheel, selects ranges and types over bytes in the text column. Every
// outside service (reads, writes, log, settings, expressions) goes through the host table the
// editor copies when it is built (HexEditorHost.h).
//
// Each editor keeps all its records as members: editors are created and destroyed at will and
// share nothing. GUI thread only.

#include "views/memory/HexEditorHost.h"
#include "views/memory/HexEditorLayout.h"
#include "views/memory/HexEditorState.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QTimer>

class CEditOverlay;
class QAction;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFile;
class QMimeData;
class QMenu;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QPlainTextEdit;
class QScrollBar;
class QToolBar;
class QWheelEvent;

// A fill or load whose console command is logged once the host reports its queued write done.
struct HEX_LOGGED_WRITE
{
    U64 Address = 0;
    U64 Count = 0;
    U64 Done = 0; // bytes reported written so far
    QString Command;
};

// The caret: a byte and which of its two hex digits (0 the high-order one).
struct HEX_CARET
{
    U64 Address = 0;
    int Nibble = 0;
};

// The selection runs from min(Anchor, End) to max(Anchor, End); Length 0 means none.
struct HEX_SELECTION
{
    U64 Anchor = 0;
    U64 End = 0;
    U64 Length = 0;
    U64 FirstLineStart = 0; // line start of the lower end
    U64 LastLineEnd = 0;    // last byte of the line of the upper end
    bool MouseSelecting = false;
    QPoint PressPos;
};

class CHexEditor : public QMainWindow
{
    Q_OBJECT

public:
    enum : int
    {
        MARGIN = 2,                // left margin of every line, in pixels
        EDIT_WRITE_DELAY_MS = 500, // typed bytes are written this long after the last key
        AUTO_SCROLL_MS = 20,       // scrolling while a drag selection leaves the view
        RESIZE_REREAD_MS = 500,    // re-read after a resize changed the page size
        DRAG_START_DISTANCE = 6,   // pixels (Manhattan) a press must move to start a selection
        MAX_CHANGE_AGE = 5,        // marks age up to this; ages 1 to 3 are drawn
        SCROLL_BAR_RANGE = 100,    // the scroll bar locates the view in percent
        HOST_FLAG_PERIODIC_REFRESH = 0x1,
        ADDRESS_BOX_ITEMS_MAX = 10, // the address box keeps this many texts, newest first
        MENU_REOPEN_GUARD_MS = 500, // a chevron click this soon after a menu closed is its closing click
        ZONE_NAMES_BUFFER = 256,    // bytes the host may fill with zone names
        CONTEXT_MENU_BY_MOUSE = 0,  // OnContextMenuRequested's reasons
        CONTEXT_MENU_BY_KEYBOARD = 1,
    };
    // Fill, load, save and paste move at most this many bytes at once: one buffer holds them.
    static constexpr U64 HEX_TRANSFER_MAX_BYTES = 0x10000000;
    // The editor's actions, in the order the form creates them.
    enum HEX_ACTION : int
    {
        ACTION_VIEW_1,
        ACTION_VIEW_2,
        ACTION_VIEW_4,
        ACTION_VIEW_8,
        ACTION_ACCESS_1,
        ACTION_ACCESS_2,
        ACTION_ACCESS_4,
        ACTION_ACCESS_8,
        ACTION_ACCESS_AUTO,
        ACTION_FILL,
        ACTION_LOAD,
        ACTION_SAVE,
        ACTION_GOTO,
        ACTION_AUTO_REFRESH,
        ACTION_SHOW_TOOLBAR,
        ACTION_COPY,
        ACTION_PASTE,
        ACTION_COPY_TEXT,
        ACTION_COPY_HEX,
        ACTION_COPY_BINARY,
        ACTION_COPY_INT_LIST,
        ACTION_GO_BACK,
        ACTION_SHOW_DATA,
        ACTION_SHOW_DASM,
        ACTION_SHOW_SRC,
        ACTION_COUNT
    };
    // The settings keys, in the order they are read and written.
    static const QStringList &SettingsKeys();
    // Change-mark colours by age 1, 2, 3.
    static const QRgb CHANGE_COLOURS[3];
    // The caret cell inside a selection while the view has focus.
    static const QRgb CARET_IN_SELECTION_COLOUR = 0xFF778899;
    // The refresh intervals offered, in milliseconds; 0 (off) last.
    static const QList<int> &RefreshIntervals();
    // The refresh box's entry texts, as listed (each with one leading blank).
    static QString RefreshIntervalText(int milliseconds);

    CHexEditor(QWidget *parent, const HEX_EDITOR_HOST_API &host, const QString &name);
    ~CHexEditor() override;

    // ---- Settings the host makes
    void SetAddressSize(int addrBytes);
    int GetAddressSize() const { return m_Layout.AddrBytes; }
    U64 GetMaxAddress() const { return m_Layout.MaxAddress; }
    void SetItemSize(int itemSize);
    int GetItemSize() const { return m_Layout.ItemSize; }
    void SetBigEndian(bool bigEndian);
    bool IsBigEndian() const { return m_Layout.BigEndian; }
    void SetAccessWidth(int width);
    int GetAccessWidth() const { return m_AccessWidth; }
    // At most HEX_ZONE_NAME_MAX characters are kept.
    void SetMemZone(const QString &zone);
    QString GetMemZone() const { return m_MemZone; }
    void SetHostFlags(int flags) { m_HostFlags = flags; }
    int GetHostFlags() const { return m_HostFlags; }
    void SetEditorFont(const QFont &font);
    void SetBodyEnabled(bool enabled);
    bool IsEnabledForInput() const;

    // ---- The view
    // Moves the view (closing the caret there) and reads the new page.
    void SetBaseAddress(U64 address);
    U64 GetBaseAddress() const { return m_View.BaseAddr; }
    const HEX_VIEW_BUFFER &GetViewBuffer() const { return m_View; }
    const HEX_LAYOUT &GetLayout() const { return m_Layout; }
    U32 BytesPerLine() const { return m_Layout.BytesPerLine; }
    int VisibleRows() const;
    U32 BytesPerPage() const { return BytesPerLine() * U32(VisibleRows()); }
    int LineHeight() const { return m_LineHeight; }
    int CharWidth() const { return m_CharWidth; }
    QPlainTextEdit *TextView() const { return m_TextView; }
    QScrollBar *ScrollBar() const { return m_ScrollBar; }
    QComboBox *AddressBox() const { return m_AddrBox; }
    QComboBox *RefreshBox() const { return m_RefreshBox; }
    // The text of the line shown in row r (what the painter draws), empty for no line.
    QString LineTextOfRow(int row) const;
    // Pixel rectangle of a cell of the text view's viewport.
    QRect CellRect(int row, int column) const;
    // Recomputes bytes per line from the width (and re-reads when the page size changed).
    void Relayout();
    void Repaint();

    // ---- Reading and writing
    void Refresh();
    // A refresh that reads the target itself, not a cached image.
    void RefreshLive();
    // Answers taken in so far (stale ones are not counted).
    U64 GetAnswerCount() const { return m_AnswerCount; }
    // An answer of the host: marks changed bytes, stores them, repaints what changed. Answers
    // that no longer meet the shown page are dropped.
    void OnMemoryRead(U64 address, U64 count, const U8 *data, const U8 *states);
    // A write the host had queued failed: report it and read the page again, so the view never
    // shows bytes the target did not take.
    void OnWriteFailed(U64 address, U64 count);
    // A write the host had queued is done: a fill or load waiting for it logs its command.
    void OnWriteDone(U64 address, U64 count);
    bool HasPendingEdits() const { return !m_PendingEdits.isEmpty(); }
    // Writes the pending typed bytes now (what the write timer does).
    void FlushPendingEdits();

    // ---- Change marks
    void ClearChangeMarks();
    void AgeChangeMarks();
    int ChangeAgeOf(U64 address) const { return m_ChangeMarks.value(address, 0); }

    // ---- Caret and selection
    HEX_CARET GetCaret() const { return m_Caret; }
    bool IsCaretInText() const { return m_CaretInText; }
    void SetCaretInText(bool inText) { m_CaretInText = inText; }
    void SetCaret(U64 address, int nibble);
    const HEX_SELECTION &GetSelection() const { return m_Selection; }
    void SetSelection(U64 address, U64 count);
    void ClearSelection();
    void ScrollLines(I64 lines);
    void GoToStart();
    void GoToEnd();

    // ---- Periodic refresh and title
    void SetRefreshInterval(int milliseconds);
    int GetRefreshInterval() const { return m_AutoUpdateTimer.interval(); }
    bool IsAutoUpdateRunning() const { return m_AutoUpdateTimer.isActive(); }
    // Armed while the target runs and the host can read meanwhile.
    void SetAutoRefreshActive(bool active);
    bool IsAutoRefreshActive() const { return m_AutoRefreshActive; }
    void StopAutoRefresh();
    void ShowRefreshControls(bool show);
    QString GetAddressBoxText() const;
    void SetAddressBoxText(const QString &text);
    void UpdateTitle();
    // Selects the refresh entry whose whole text is the text; "off" when none is.
    void SetRefreshRateText(const QString &text);

    // ---- Actions, menus and the address box
    QAction *Action(int id) const { return m_Actions[id]; }
    QToolBar *ToolBar() const { return m_ToolBar; }
    bool IsToolbarShown() const;
    void SetToolbarVisible(bool visible);
    // Enables and shows the actions that fit the caret's item and the go-back history.
    void UpdateActionStates();
    // The address of the text: a hexadecimal number, else what the host's evaluator makes of it.
    bool EvaluateAddress(const QString &text, U64 *value, int *size) const;
    // Moves the view so that the address is at its top left (the old base can be gone back to)
    // and selects size bytes there when size is not 0.
    void JumpTo(U64 value, int size);
    void PushGoBack(U64 address);
    const QList<U64> &GetGoBackHistory() const { return m_GoBackHistory; }
    void AddToAddressBox(const QString &text);
    void SetAddressBoxItems(const QStringList &items);
    QStringList GetAddressBoxItems() const;
    QString GetLastInputText() const { return m_LastInputText; }
    // The context menu, filled as it opens now (the caller owns it).
    QMenu *CreateContextMenu();
    // Runs the context menu: at the mouse position, or at the caret for a keyboard request.
    void OnContextMenuRequested(int reason, const QPoint &globalPos);
    // The position a keyboard request opens the menu at: the caret cell's bottom-right corner.
    QPoint CaretMenuPosition() const;
    // The item under the caret (its start rounded down to the item size); ok false when the
    // view does not hold it.
    U64 ItemUnderCaret(bool *ok, U64 *itemAddress = nullptr) const;
    // The item's value when all its bytes were read; ok false otherwise.
    U64 ReadShownItem(U64 item, bool *ok) const;

    // ---- Settings that survive the editor
    void LoadSettings();
    void SaveSettings();

    // ---- In-place item editing
    CEditOverlay *EditOverlay() const { return m_EditOverlay; }
    // Opens the overlay over the item of address, the digit typed at that nibble.
    void OpenEditOverlay(U64 address, int nibble, const QString &typed);
    void HideEditOverlay();
    // Writes count bytes at address in the editor's zone; the host's result, or a negative value
    // (logged) when nothing could be written.
    int WriteTargetMemory(U64 address, U64 count, const U8 *data);

    // ---- Clipboard and memory files
    // The selection (from its lower end), or the page when nothing is selected.
    void GetSelectionOrPage(U64 *address, U64 *count) const;
    QString FormatSelectionHex() const;
    QString FormatSelectionText() const;
    QByteArray ReadSelectionBytes() const;
    QString FormatCInitializer(const QByteArray &bytes) const;
    void PasteFromClipboard();
    void FillMemory(U64 start, U64 size, const QString &valueText);
    void LoadMemoryFromFile(U64 start, const QString &path);
    // askFirst: ask the host before an existing file is overwritten.
    void SaveMemoryToFile(U64 start, U64 size, const QString &path, bool askFirst);
    // The path as the file commands use it: expanded by the host and made absolute.
    QString ResolvePath(const QString &path) const;

public slots:
    void OnActionCopyTriggered();
    void OnActionCopyHexTriggered();
    void OnActionCopyTextTriggered();
    void OnActionCopyBinaryTriggered();
    void OnActionCopyIntListTriggered();
    void OnActionPasteTriggered();
    void OnActionFillTriggered();
    void OnActionLoadTriggered();
    void OnActionSaveTriggered();
    void OnActionGotoTriggered();
    void OnActionGoBackTriggered();
    void OnActionShowDataTriggered();
    void OnActionShowSrcTriggered();
    void OnActionShowDasmTriggered();
    void OnActionDisplayFormatTriggered();
    void OnActionAccessWidthTriggered();
    void OnActionAutoRefreshTriggered();
    void OnActionShowToolbarTriggered();
    void OnToolbarChevronClicked();
    void OnMemZoneMenuActionTriggered(QAction *action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void OnItemEditingFinished();
    void OnAutoUpdateTimerTimeout();
    void OnEditUpdateTimerTimeout();
    void OnAutoScrollSelectionTimerTimeout();
    void OnResizeTimerTimeout();
    void OnScrollbarActionTriggered(int action);
    void OnScrollbarReleased();
    void OnAddrBoxEditingFinished();
    void OnRefreshBoxIndexChanged(int index);

private:
    // Input (HexEditorCaret.cpp).
    void OnKeyPressed(QKeyEvent *event);
    void OnKeyReleased(QKeyEvent *event);
    void OnMouseButtonPressed(QMouseEvent *event);
    void OnMouseButtonReleased(QMouseEvent *event);
    void OnMouseMoved(QMouseEvent *event);
    void OnMouseWheelScrolled(QWheelEvent *event);
    void MoveCaretUp();
    void MoveCaretDown();
    void MoveCaretRight();
    void MoveCaretLeft();
    void MoveCaretHome();
    void MoveCaretEnd();
    void PageUp();
    void PageDown();
    void TypeKey(QKeyEvent *event);
    void SetCaretFromPoint(const QPoint &point);
    void SetSelectionEnd(U64 address);
    void NormaliseSelection();
    U64 AlignToItem(U64 address) const;
    U64 AddressAtPoint(const QPoint &point) const;
    void UpdateSelectionLines();

    // Painting (HexEditorPaint.cpp).
    void Paint(QPaintEvent *event);
    void PaintRow(QPainter &painter, int row);
    void DrawCells(QPainter &painter, int row, int column, const QString &text) const;
    void RepaintRows(const QSet<int> &rows);
    void RebuildDirtyRows();

    // Form and actions (HexEditorForm.cpp).
    void CreateActions();
    void CreateToolBar();
    QString AskGoToExpression();
    QString AskRefreshRate();
    // Moves the view to address (beyond the space: just past its top), caret there.
    void MoveViewTo(U64 address);
    void OnDragEnter(QDragEnterEvent *event);
    void OnDragDrop(QDropEvent *event);
    bool IsNumberText(const QString &text) const;

    // Clipboard and files (HexEditorClipboard.cpp).
    bool ReadRange(U64 address, U64 count, QByteArray *data) const;
    QStringList SelectionLines(bool hexColumn) const;
    void PutOnClipboard(QMimeData *mime, const QString &format);
    void CopySelectionHex();
    bool ParseHexCopyText(const QString &text, QByteArray *bytes) const;
    bool ConfirmTextPaste(qsizetype count);
    void PasteBytes(const QByteArray &bytes);
    bool CheckTransferRange(const QString &what, U64 address, U64 size);
    QString ZoneArgument() const;
    void LogCommand(const QString &command);
    void LogCommandAfterWrite(int writeResult, U64 address, U64 count, const QString &command);
    void ForgetLoggedWrites(U64 address, U64 count);
    static bool OpenForWrite(QFile &file);
    void WriteMemoryFile(U64 start, const QByteArray &data, const QString &resolved);

    void SyncLayoutBase() { m_Layout.BaseAddr = m_View.BaseAddr; }
    void MoveView(U64 base);
    void ReadTargetMemory(U64 address, U64 count, U8 *data, U8 *states);
    HEX_MEM_REQUEST MakeRequest(U64 address, U64 count) const;
    void Log(const QString &text, int kind) const;
    void MarkChanged(U64 address, U64 count);
    void ReportWriteFailure(U64 address, U64 count);
    // Writes and forgets the pending typed bytes; false when a write failed (reported).
    bool WritePendingEdits();

    HEX_EDITOR_HOST_API m_Host;
    int m_HostFlags = 0;
    HEX_LAYOUT m_Layout;
    HEX_VIEW_BUFFER m_View;
    QList<HEX_EDIT_BLOCK> m_PendingEdits;
    HEX_SELECTION m_Selection;
    HEX_CARET m_Caret;
    QHash<U64, U8> m_ChangeMarks; // address -> age 1..MAX_CHANGE_AGE
    QSet<int> m_DirtyRows;        // rows the next paint must draw
    QString m_MemZone;
    int m_LastKey = -1;
    int m_LineHeight = 1;
    int m_CharWidth = 1;
    bool m_IntegralAdvance = true; // digits advance whole pixels: whole runs can be drawn at once
    int m_AccessWidth = 0;
    bool m_ForceRead = false;
    bool m_CaretInText = false;
    bool m_AutoRefreshActive = false;
    bool m_AddrBoxReady = true;
    int m_WheelRemainder = 0; // angle delta not yet turned into lines
    U64 m_AnswerCount = 0;
    QTimer m_AutoUpdateTimer;
    QTimer m_EditUpdateTimer;
    QTimer m_AutoScrollTimer;
    QTimer m_ResizeTimer;

    QList<HEX_LOGGED_WRITE> m_WritesToLog;
    QList<U64> m_GoBackHistory; // view bases left by jumps, newest last
    QString m_LastInputText = QStringLiteral("0");
    QElapsedTimer m_MenuClosedClock; // started when the context menu last closed
    QAction *m_Actions[ACTION_COUNT] = {};
    QAction *m_RefreshLabelAction = nullptr;
    QAction *m_RefreshBoxAction = nullptr;
    CEditOverlay *m_EditOverlay = nullptr; // a child of the text view

    QToolBar *m_ToolBar = nullptr;
    QComboBox *m_AddrBox = nullptr;
    QLabel *m_RefreshLabel = nullptr;
    QComboBox *m_RefreshBox = nullptr;
    QPlainTextEdit *m_TextView = nullptr;
    QScrollBar *m_ScrollBar = nullptr;
};
