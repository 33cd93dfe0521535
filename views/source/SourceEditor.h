#pragma once

// The source window's text view: one document at a time as a list of rows, one per source
// line, under any line with code of its own optionally its instruction rows (inline
// disassembly). The editor paints everything itself on a plain child canvas and moves its
// cursor and selection from keys and mouse. The source window hands it texts and paths (the
// editor never reads files) and supplies the two scroll bars.
//
// Columns are display columns: a tab occupies exactly TabWidth columns (no tab stops), and an
// instruction row's columns include its indentation. GUI thread only.

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "gui/SyntaxHighlighter.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

class QFontMetricsF;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QPlainTextEdit;
class QScrollBar;
class QTimer;
class QWheelEvent;

// One colour run of a row.
struct TEXT_TOKEN
{
    I32 Start = 0; // offset in the row's text
    I32 Length = 0;
    QRgb Colour = 0;
};

// Answers of the cached row queries.
enum EDITOR_ROW_CACHE : I32
{
    ROW_CACHE_UNKNOWN = -1,
    ROW_CACHE_NO = 0,
    ROW_CACHE_YES = 1,
};

// One row: a source line or one instruction of an expanded line.
struct EDITOR_ROW
{
    bool IsSource = false;
    bool Expanded = false;         // source rows: the instruction rows are shown
    bool Ascii = false;            // every character below 128: columns map to pixels by CharWidth
    I32 HasOwnCode = ROW_CACHE_NO; // EDITOR_ROW_CACHE; instruction rows ROW_CACHE_NO
    I32 CommentState = 0;          // tokenizer state at the start of the line
    I32 TextStart = -1;            // source rows: offset in Text; instruction rows 0; -1: no row
    I32 Length = 0;                // characters of the row's text (a carriage return included)
    I32 Indent = -1;               // cached indentation in columns; -1 not computed
    I32 TabCount = -1;             // cached number of tabs; -1 not counted
    I32 SourceOffset = 0;          // instruction rows: distance to their source row
    I32 InstRowCount = 0;          // source rows: instruction rows under the row
    I32 Line = 0;                  // 1-based source line
    I32 BlockIndex = 0;            // instruction rows: address gaps before the row in its line
    U64 Addr = ~U64(0);            // instruction address, or the line's lowest address (cached)
    U64 LastAddr = ~U64(0);        // source rows: address of the line's last instruction (cached)
    QList<U64> InstAddrs;          // source rows: addresses found at the last expansion
    QString RowString;             // the string the row's characters lie in (shared, not copied)
    QList<TEXT_TOKEN> Tokens;      // cached colouring; empty: to be built

    QStringView RowText() const
    {
        return TextStart < 0 ? QStringView() : QStringView(RowString).mid(TextStart, Length);
    }
};

// The selection: stream (consecutive text) or block (a rectangle of columns).
struct CTextSelection
{
    bool Block = false;
    QPoint Anchor = QPoint(-1, -1); // (column, row) where it began
    QPoint End = QPoint(-1, -1);    // (column, row) where it ends, normally the cursor

    bool IsEmpty() const
    {
        return Anchor.x() < 0 || Anchor.y() < 0 || End.x() < 0 || End.y() < 0 || Anchor == End;
    }
    void Clear()
    {
        Block = false;
        Anchor = End = QPoint(-1, -1);
    }
    // Columns (x) and rows (y). Block: bottom is one past the last row. Stream: the earlier
    // point is top-left, the later one bottom-right (inclusive); a negative point counts as (0, 0).
    QRect GetRect() const;
};

// Save bookkeeping of one edited file.
struct DOC_SAVE_STATE
{
    bool Edited = false;
    I32 SavedUndoSteps = 0;
};

// One applied edit, as DocumentEdited carries it.
enum EDIT_EVENT_TYPE : I32
{
    EDIT_SAME_LINE_COUNT = 0,
    EDIT_LINES_INSERTED = 1,
    EDIT_LINES_REMOVED = 2,
};
struct EDIT_EVENT
{
    I32 Type = EDIT_SAME_LINE_COUNT;
    I32 Row = 0;   // cursor row after the edit minus Count
    I32 Count = 0; // new line count minus old line count
    // The first 1-based line that moved whole (its text unchanged, Count lines away); every line
    // after it moved too. Line marks such as breakpoints follow from it: the cursor row alone
    // cannot tell Enter at the end of a line (the line stays) from Enter at its start (it moves).
    // 0 when the line count did not change.
    I32 FirstMovedLine = 0;
};
Q_DECLARE_METATYPE(EDIT_EVENT)

// Line-number display choices (PREF_LINE_NUMBER_FREQ).
enum LINE_NUMBER_FREQ : int
{
    LINE_NUMBERS_OFF = 0,
    LINE_NUMBERS_CURRENT = 1,
    LINE_NUMBERS_ALL = 2,
    LINE_NUMBERS_EVERY_5 = 3,
    LINE_NUMBERS_EVERY_10 = 4,
};

// Kinds of GetTextAtPoint and GetTextAtCursor.
enum EDITOR_TEXT_KIND : int
{
    EDITOR_TEXT_WORD = 0,
    EDITOR_TEXT_EXPRESSION = 1,
    EDITOR_TEXT_INCLUDE_NAME = 2,
};

class CSourceEditor : public QFrame
{
    Q_OBJECT

public:
    enum : int
    {
        BLINK_MS = 500,
        LEFT_MARGIN = 2,
        DEFAULT_SCROLL_MARGIN = 10, // columns kept clear when -1 is passed
        MAX_INST_INDENT = 5,        // columns an instruction row is indented at most
        ONE_COLOUR_TEXT_WIDTH = 9999,
        TOKEN_TEXT_WIDTH = 10000,
        INST_DIM_AMOUNT = 110, // plain words of instruction rows are dimmed by this
    };
    static constexpr QRgb OPAQUE_WHITE = 0xFFFFFFFFu;

    explicit CSourceEditor(QWidget *parent = nullptr);
    ~CSourceEditor() override;

    // ---- State the source window reads and sets directly
    U64 PcAddr = ~U64(0);
    CSrcLoc PcLoc;
    QPoint Cursor = QPoint(-1, -1);
    QPoint PendingScroll = QPoint(-1, -1);
    I32 LineHeight = 0;
    I32 CharWidth = 0;
    I32 StrokeWidth = 1;
    I32 LineNumberDigitWidth = 0;
    bool SyntaxColouring = true;
    bool ShowLineNumbers = true;
    bool CursorVisible = false;
    I32 PreferredColumn = 0;
    CTextSelection Selection;

    QWidget *GetCanvas() const { return m_Canvas; }
    void SetScrollBars(QScrollBar *vertical, QScrollBar *horizontal);
    QScrollBar *GetVScrollBar() const { return m_VScrollBar; }
    QScrollBar *GetHScrollBar() const { return m_HScrollBar; }
    QTimer *GetBlinkTimer() const { return m_BlinkTimer; }

    // ---- Document and rows
    void SetDocument(const QString &text, const QString &path);
    void ClearDocument();
    const QString &GetText() const { return m_Text; }
    const QString &GetPath() const { return m_Path; }
    I32 GetFileNo() const { return m_FileNo; }
    I32 GetLineCount() const { return m_LineCount; }
    I32 GetRowCount() const { return I32(m_Rows.size()); }
    I32 GetTabWidth() const { return m_TabWidth; }
    EDITOR_ROW &GetRow(I32 index);
    I32 GetRowWidth(I32 row);
    I32 GetRowIndent(I32 row);
    I32 GetMaxRowWidth();
    QString GetRowDisplayText(I32 row);
    QPoint FindRowOfSrcLoc(const CSrcLoc &loc);
    QPoint FindRowOfAddr(U64 address);
    U64 GetRowAddr(I32 row);
    U64 GetRowLastAddr(I32 row);
    bool HasOwnCode(I32 row);
    bool HasUnanalysedCode(I32 row);
    I32 GetOwningSourceRow(I32 row);
    void SetAddrHighlight(U64 address, const QColor &colour);
    void SetLineHighlight(const CSrcLoc &loc, const QColor &colour);
    void ClearHighlights(const QColor &colour);
    bool IsCursorOnPcRow();
    bool IsCursorOnCallSiteRow();
    I32 GetCursorOrPcRow();
    void SetTabWidth(I32 width);
    void ClearTokenCaches();

    // ---- Inline disassembly
    void RequestLineExpansion(const QList<CSrcLoc> &locs);
    void RequestLineExpansion(const CSrcLoc &loc);
    QList<U64> GetRequestedAddrs() const;
    QList<CSrcLoc> GetRequestedLines() const;
    void ClearExpansionRequest();
    void ApplyLineExpansion();
    void ExpandLine(const CSrcLoc &loc);
    void CollapseLine(const CSrcLoc &loc, bool updateHistory);
    void CollapseRow(I32 row);
    void ToggleRowExpansion(I32 row);
    void ReExpandLines();
    void CollapseAllLines(bool updateHistory);
    bool IsLineExpanded(const CSrcLoc &loc) const;
    // Whether some line of the file shows its instruction rows.
    bool HasExpandedLines(I32 fileNo) const;
    // Whether an instruction row of some document's expanded line shows `address` (the rows come
    // back with the expansion when a document is shown again).
    bool ShowsInstRowAt(U64 address) const;
    bool AreAllLinesExpanded();
    bool AreAllLinesCollapsed();
    QList<U64> GetLineInstAddrs(const CSrcLoc &loc) const;
    QStringList GetInstLines(const CSrcLoc &loc) const;
    // Forgets the expansion history of a file (the source window closed its document).
    void ForgetExpandedLines(I32 fileNo) { m_ExpandedLines.remove(fileNo); }

    // ---- Edit engines (SourceEditorBuffers.cpp): each edited document has a hidden plain-text
    // editor (never wrapping, so that its blocks are the document's lines) holding its current
    // text and undo history from its first edit key until its document closes.
    // Whether the document's text differs from what was loaded or last saved: an edit was
    // noted after the save, or the engine's undo depth is not the one saved.
    bool HasUnsavedChanges(I32 fileNo) const;
    // The changed text of a document; a null text when it has no edit buffer.
    QString GetEditText(I32 fileNo) const;
    // The engine text of a path's document; empty when it has no engine.
    QString GetEngineText(const QString &path) const;
    // Replaces a document's whole text as one edit (rebuilding the rows when it is shown) and
    // reports the document as changed.
    void ReplaceText(I32 fileNo, const QString &text);
    // The document was written: its current undo depth is the saved state.
    void MarkSaved(I32 fileNo);
    // Drops a document's edit buffer, save state and expansion history (its document closed).
    void DropDocument(I32 fileNo);
    // Creates the shown document's engine from its text when it has none.
    void EnsureEditEngine();
    // The shown document's engine, or a shared empty one (no text, no undo steps).
    QPlainTextEdit *GetEditEngine();
    // Deletes a document's engine and save state (its unsaved text is lost).
    void CloseEditEngine(I32 fileNo);
    // Deletes every engine and save state, without signals.
    void CloseAllEditEngines();

    // ---- Editing (SourceEditorEditing.cpp)
    // May the shown document be edited while a target is connected: asked once per file.
    bool AskEditPermission();
    // An engine position (character index, 0-based line) as an editor position (display
    // column, row); unchanged when the line has no row.
    QPoint TextPosToCursor(const QPoint &textPos);
    // The line highlights of the shown document: line -> colour.
    const QMap<I32, QRgb> &GetLineHighlights() const { return m_LineHighlights; }

    // ---- Layout and painting
    void UpdateScrollBars();
    void Paint();
    I32 GetTextLeft() const;
    I32 GetLineNumberWidth() const;
    I32 GetIndicatorSide() const;
    QRect GetViewRect() const;
    I32 GetVisibleRowCount() const;
    QRect GetRowRect(I32 row);
    QRect GetIndicatorRect(I32 row) const;
    I32 GetRowAt(I32 y) const;
    I32 GetTextX(const QPoint &point, bool round) const;
    I32 GetColumnAt(I32 row, I32 x);
    I32 GetColumnX(I32 row, I32 column);
    QRgb GetRowBackground(I32 row);
    QRgb GetRowCursorColour(I32 row);
    void BuildRowTokens(I32 row);

    // ---- Cursor, selection and input
    bool HasFocus() const;
    void SetCursorPos(const QPoint &pos, bool clamp);
    void SetCursorToSrcLoc(const CSrcLoc &loc);
    void PlaceCursorAtPc();
    void MoveCursorToPoint(const QPoint &point);
    void EnsureColumnVisible(I32 column, I32 margin);
    void EnsureRowVisible(I32 row, I32 margin);
    void ScrollRowIntoView(I32 row, bool centre);
    void EnsureCursorVisible(I32 columnMargin, I32 rowMargin);
    void EnsureCursorVisibleAfterMove();
    void RestoreScroll(const QPoint &values);
    void ClearSelection();
    void StartSelectionAtPoint(const QPoint &point, bool block);
    void ExtendSelectionToPoint(const QPoint &point);
    void SelectRange(const QPoint &pos, I32 length);
    QString GetSelectedText();
    QRect GetSelectionRect();
    QString GetTextAtPoint(const QPoint &point, int kind, bool round);
    QString GetTextAtCursor(int kind);
    void GetWordAtPoint(const QPoint &point, I32 *start, I32 *length);
    void SendKey(int key, Qt::KeyboardModifiers modifiers);
    bool IsCursorAtLineEnd();

signals:
    void CursorPositionChanged(QPoint TextPos);
    void TextSelectionChanged();
    void LineExpansionStateToggled(int DocLine);
    void LineExpansionRequested();
    void DocumentStateChanged(U32 FileNo, bool HasUnsavedChanges);
    void DocumentEdited(EDIT_EVENT Event);

public slots:
    bool OnPaint(QWidget *pWidget);
    void OnFontChanged(QFont Font);
    void OnDocumentEdited(EDIT_EVENT Event);
    void OnActionSelectAllTriggered();
    void OnActionCopyTriggered();
    void OnActionCollapseAllTriggered();
    void OnActionExpandAllTriggered();
    void OnCursorBlinkTimerTimeout();
    void OnHScrollBarValueChanged(int Value);
    void OnVScrollBarValueChanged(int Value);
    void OnMouseButtonClicked(const QMouseEvent *pEvent);
    void OnMouseButtonDoubleClicked(const QMouseEvent *pEvent);
    void OnMouseButtonReleased(const QMouseEvent *pEvent);
    void OnMouseMoved(const QMouseEvent *pEvent);
    void OnMouseWheelScrolled(const QWheelEvent *pEvent);
    void OnPageKeyPressedViewMode(const QKeyEvent *pEvent);
    void OnArrowKeyPressedViewMode(const QKeyEvent *pEvent);
    void OnHomeEndKeyPressedViewMode(const QKeyEvent *pEvent);
    bool OnKeyPressedEditMode(const QKeyEvent *pEvent);
    bool OnKeyPressedViewMode(const QKeyEvent *pEvent);
    bool OnKeyPressed(QKeyEvent *pEvent);
    void OnKeyReleased(const QKeyEvent *pEvent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildRows(const QString &text, const QString &path);
    void DeleteRows();
    I32 CountTabs(I32 row);
    I32 MaxInstLen() const;
    I32 GetInstTextColumn() const;
    QString MakeInstText(U64 address) const;
    I32 ClampColumn(I32 row, I32 column);
    void PlaceCursor(const QPoint &pos); // the common tail of the word, page and home moves
    void ScrollByRows(I32 delta);
    void SetVScroll(I32 value);
    void SetHScroll(I32 value);
    I32 ScrollF() const;
    I32 ScrollH() const;
    I32 LH() const { return LineHeight > 0 ? LineHeight : 1; }
    I32 GetDigitCount() const;
    bool ShowIndicators() const;
    void MoveLeft(bool block);
    void MoveRight(bool block);
    void MoveWord(bool forward);
    QPoint SelectionPointAt(const QPoint &point, bool block);
    bool IsOnIndicatorColumn(const QPoint &point) const;
    void BeginShiftMove(const QKeyEvent *event);
    void EndShiftMove(const QKeyEvent *event);
    void DrawRowText(QPainter *painter, I32 row, const QRgb *plainColour, const QRect *clip);
    void DrawConnector(QPainter *painter, I32 row);
    void PaintSelection(QPainter *painter);
    void PaintMargin(QPainter *painter);
    void PaintCursor(QPainter *painter);
    QFont SourceFont() const;
    // Editing (SourceEditorEditing.cpp).
    QPlainTextEdit *MakeEditEngine(const QString &text) const;
    void PlaceEngineCursor(QPlainTextEdit *engine);
    void TakeEngineCursor(QPlainTextEdit *engine);
    void EditBlockSelection(QPlainTextEdit *engine, const QKeyEvent *event);
    I32 EngineIndexOfColumn(I32 row, I32 column);

    QWidget *m_Canvas = nullptr;            // owned through the widget tree
    QScrollBar *m_VScrollBar = nullptr;     // the source window's
    QScrollBar *m_HScrollBar = nullptr;     // the source window's
    QTimer *m_BlinkTimer = nullptr;         // owned
    QFontMetricsF *m_FontMetrics = nullptr; // owned; replaced on every font change
    QFont m_Font;
    I32 m_FileNo = 0;
    I32 m_LineCount = 0;
    I32 m_MaxRowWidth = -1;
    QString m_Text;
    QString m_Extension;
    QString m_Path;
    QList<EDITOR_ROW *> m_Rows; // owned
    EDITOR_ROW m_EmptyRow;      // answered for indexes outside m_Rows; reset before every answer
    QHash<U64, QString> m_InstTexts;
    QMap<U64, QRgb> m_AddrHighlights;
    QMap<I32, QRgb> m_LineHighlights;
    QSet<CSrcLoc> m_RequestedLines;
    QSet<U64> m_RequestedAddrs;
    QHash<I32, QHash<I32, bool>> m_ExpandedLines; // file number -> expanded lines
    QHash<I32, bool> m_EditAllowed;               // files the user allowed to edit while connected
    QHash<I32, QPlainTextEdit *> m_EditEngines;   // owned; file number -> engine
    QHash<I32, DOC_SAVE_STATE> m_SaveStates;      // from the first save or edit notice to the engine's close
    QPlainTextEdit *m_EmptyEngine = nullptr;      // owned; answers for a document without engine
    I32 m_TabWidth = 4;
    bool m_ArrowShown = false; // the canvas shows the arrow over the indicator column
};

size_t qHash(const CSrcLoc &loc, size_t seed = 0);
