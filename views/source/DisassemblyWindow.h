#pragma once

// The disassembly window: target code as a vertical list of lines (labels, source lines and
// one instruction line per instruction start or data item), built one range at a time around
// the address it is asked to show, grown at either end while the user scrolls, following the
// PC on a halt, with its side bar of breakpoint, tracepoint, PC and call-site marks.
//
// Other views compose and draw instruction lines through GetInstLineText and DrawInstLine.
// GUI thread only.

#include "gui/Window.h"
#include "views/source/DisasmLines.h"

#include <QColor>
#include <QList>
#include <QSet>

#include <vector>

class CSideBar;
class QAction;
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

    // The singleton, created on first use with the parent the first caller gives.
    static CDisassemblyWindow *GetInstance(QWidget *parent = nullptr);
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
    bool IsWorkPending() const;
    // Replacing arrangements since construction: a halt inside the block does not add one.
    int GetRebuildCount() const { return m_RebuildCount; }
    bool HeadersShown() const;
    QAction *GetShowSourceAction() const { return m_ActionShowSource; }
    QAction *GetShowLabelsAction() const { return m_ActionShowLabels; }

    // ---- CWindow
    bool IsEmpty() const override;
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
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

public slots:
    void OnDisassArangeDone(U64 startAddr, U64 endAddr);
    void OnDisassArangeFailed(U64 startAddr, U64 endAddr);
    void OnSidebarStateChanged();
    void InvalidateRow(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void OnWorkTimerTimeout();
    void OnVertScrollAction(int action);
    void OnHorizScrollAction(int action);

private:
    void BuildForm();
    void MeasureFont();
    void RecomputeVisibleRows();
    int FindContextRow(int row) const;
    U64 AlignDown(U64 address) const;
    U64 MaxInstLen() const;
    DASM_HEADER_OPTIONS HeaderOptions() const;
    DASM_BLOCK BuildBlock(U64 from, U64 to) const;
    bool IsTargetStopped() const;
    U64 DevicePC() const;
    void DrawSyntaxColoured(QPainter *painter, const QRect &rect, const QString &text, int alpha);
    void StartWorkTimer();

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
    int m_RebuildCount = 0;
    QString m_LastProgramPath;
    QSet<int> m_DirtyRows;           // visible row numbers (0 = top) to repaint
    std::vector<U8> m_CallSiteMarks; // one byte per visible row
    int m_CallSiteCount = 0;
    mutable QColor m_Background; // cached window background; invalid until computed
    int m_LineHeight = 0;
    int m_CharWidth = 0;
    int m_MaxLineWidth = 0;

    CSideBar *m_SideBar = nullptr;    // owned through the widget tree
    QWidget *m_Canvas = nullptr;      // owned through the widget tree
    QScrollBar *m_VertBar = nullptr;  // owned through the widget tree
    QScrollBar *m_HorizBar = nullptr; // owned through the widget tree
    QTimer *m_WorkTimer = nullptr;    // owned; grows the lines while rows run past either end
    QAction *m_ActionShowSource = nullptr;
    QAction *m_ActionShowLabels = nullptr;
};
