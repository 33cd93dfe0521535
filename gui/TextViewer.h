#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QScrollBar;

// A position in the viewer's grid: a character column and a line number.
struct TEXT_POS
{
    int Column = 0;
    int Line = 0;
    friend bool operator==(const TEXT_POS &, const TEXT_POS &) = default;
};

// A read-only view of a long line-oriented text that its owner keeps: the viewer stores no
// text and asks the owner, through three callbacks, for the line count, a line's text and
// its coloured spans, painting only the lines in view. Every line has the same height and
// every character the width of "0", so positions are (column, line) pairs. Cursor with a
// selection, highlighted current line, blinking cursor bar, keyboard and mouse navigation,
// select-all and copy. Each viewer keeps all of its state itself, so any number of them may
// live at once. GUI thread only.
class TextViewer : public QWidget
{
    Q_OBJECT

public:
    // One line without its line end; asked also for lines outside 0..count-1, which must
    // give an empty text.
    using LineTextFunc = std::function<QString(int line)>;
    using LineCountFunc = std::function<int()>;
    // Fills three parallel lists with the coloured spans of a non-empty line: start column,
    // length and colour. The lists arrive empty.
    using LineFormatsFunc = std::function<void(int line, const QString &text, QList<int> &starts,
                                               QList<int> &lengths, QList<QColor> &colors)>;

    enum : int
    {
        BLINK_INTERVAL_MS = 500,
        DEFAULT_WIDTH = 600,
        DEFAULT_HEIGHT = 400,
        ANTIALIAS_MIN_POINTS = 6, // smaller fonts are drawn without antialiasing
        CURSOR_BAR_WIDTH = 2,
        KEEP_LINES_BELOW_CURSOR = 2, // lines kept in view below the cursor when it moves
        KEEP_COLUMNS_LEFT_OF_CURSOR = 2,
    };

    explicit TextViewer(QWidget *parent = nullptr);
    ~TextViewer() override;

    // A missing callback counts as an empty text, no lines, no spans.
    void SetLineCallbacks(LineTextFunc lineText, LineCountFunc lineCount, LineFormatsFunc lineFormats);

    void SetFont(const QFont &font);
    void SetLeftMargin(int pixels);
    int GetLeftMargin() const { return m_LeftMargin; }
    // An owner's own line height; 0 makes the line height follow the font again.
    void SetLineHeight(int pixels);
    int GetLineHeight() const { return m_LineHeight; }
    int GetCharWidth() const { return m_CharWidth; }

    void SelectAll();
    // The selected text exactly, a "\n" for every line end it spans; without a selection the
    // cursor's line.
    QString GetSelectedText() const;
    bool HasSelection() const { return !(m_Anchor == m_Cursor); }
    // Copies GetSelectedText to the clipboard.
    void CopyToClipboard() const;

    TEXT_POS ClampPosition(TEXT_POS pos) const;
    // keepColumn: the column is replaced by the preferred column; otherwise the preferred
    // column becomes the new column. Without extend the anchor follows the cursor.
    void SetCursorPosition(TEXT_POS pos, bool extend, bool keepColumn);
    TEXT_POS GetCursorPosition() const { return m_Cursor; }
    TEXT_POS GetAnchorPosition() const { return m_Anchor; }
    // Drops the selection by moving the anchor to the cursor.
    void Unselect();
    void EnsureCursorVisible();
    void UpdateScrollBars();
    // Cursor, anchor and the content size back to the start (the owner cleared its text).
    void ResetCursor();
    // The cursor bar in canvas coordinates.
    QRect GetCursorRect() const;
    int GetPageLines() const;
    bool IsBlinkOn() const { return m_BlinkOn; }

    QWidget *GetCanvas() const { return m_Canvas; }
    QScrollBar *GetScrollBarX() const { return m_ScrollBarX; }
    QScrollBar *GetScrollBarY() const { return m_ScrollBarY; }

    // Repaints the viewer and its canvas.
    void Repaint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QString LineText(int line) const;
    int LineCount() const;
    int LineLength(int line) const { return static_cast<int>(LineText(line).size()); }
    int FirstVisibleLine() const;
    void Paint();
    void PaintSelection(class QPainter &painter, int first, int pageLines);
    void OnKeyPress(class QKeyEvent *event);
    void OnMouse(class QMouseEvent *event);
    TEXT_POS PositionAt(const QPoint &point) const;
    void StartBlinking();
    void StopBlinking();

    LineTextFunc m_LineText;
    LineCountFunc m_LineCount;
    LineFormatsFunc m_LineFormats;

    QGridLayout *m_Layout = nullptr; // the widgets below are children of the viewer
    QWidget *m_Canvas = nullptr;
    QScrollBar *m_ScrollBarX = nullptr;
    QScrollBar *m_ScrollBarY = nullptr;

    int m_LeftMargin = 0;
    int m_LineHeight = 0;
    int m_FontHeight = 0;
    int m_CharWidth = 0;
    int m_BlinkTimer = 0;
    bool m_BlinkOn = false;
    int m_PreferredColumn = 0;
    int m_ContentWidth = 0;
    int m_ContentHeight = 0;
    TEXT_POS m_Anchor;
    TEXT_POS m_Cursor;
};
