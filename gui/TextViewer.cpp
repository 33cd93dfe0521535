/*
 * Draws lines of text fetched through callbacks, with a cursor, a selection, copying and
 * scrolling, but no editing. An event filter on the inner canvas turns its paint, key, mouse,
 * wheel and focus events into calls of the methods here. SetCursorPosition moves a cursor and an
 * anchor, and the text between the two is the selection. The scroll bars count pixels, yet drawing
 * and hit testing round the vertical value down to a whole line, so both must keep using the same
 * rounding. Painting also measures the widest line met so far and then refreshes the scroll ranges
 * from it.
 */
#include "gui/TextViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The earlier of two positions: on one line the smaller column, else the smaller line.
bool IsBefore(const TEXT_POS &a, const TEXT_POS &b)
{
    return a.Line < b.Line || (a.Line == b.Line && a.Column < b.Column);
}

} // namespace

TextViewer::TextViewer(QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TextViewerClass"));
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setProperty("midLineWidth", 0);

    m_Layout = new QGridLayout(this);
    m_Layout->setObjectName(QStringLiteral("pGridLayout"));
    m_Layout->setSpacing(0);
    m_Layout->setContentsMargins(0, 0, 0, 0);
    m_Canvas = new QWidget(this);
    m_Canvas->setObjectName(QStringLiteral("pCanvas"));
    m_Canvas->setFocusPolicy(Qt::WheelFocus);
    m_Canvas->setCursor(Qt::IBeamCursor);
    // Qt does not clear the canvas before a paint event, so Paint has to fill the whole area
    // itself.
    m_Canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    m_Canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ScrollBarY = new QScrollBar(Qt::Vertical, this);
    m_ScrollBarY->setObjectName(QStringLiteral("pScrollBarY"));
    m_ScrollBarX = new QScrollBar(Qt::Horizontal, this);
    m_ScrollBarX->setObjectName(QStringLiteral("pScrollBarX"));
    m_ScrollBarX->hide();
    m_ScrollBarY->hide();
    m_Layout->addWidget(m_Canvas, 0, 0, 1, 2);
    m_Layout->addWidget(m_ScrollBarY, 0, 2);
    m_Layout->addWidget(m_ScrollBarX, 1, 0, 1, 2);
    // Focus given to the viewer lands on the canvas, where the event filter sees the keys and
    // focus changes.
    setFocusProxy(m_Canvas);

    // Sets the character and line sizes that painting, scrolling and hit testing divide by. The
    // canvas must exist by now.
    SetFont(font());
    // Installed after the scroll bars are created, because a canvas resize goes straight to
    // UpdateScrollBars, which uses them.
    m_Canvas->installEventFilter(this);
    connect(m_ScrollBarX, &QScrollBar::valueChanged, this, &TextViewer::Repaint);
    connect(m_ScrollBarY, &QScrollBar::valueChanged, this, &TextViewer::Repaint);
}

TextViewer::~TextViewer()
{
    StopBlinking();
}

// The callbacks are asked again on each paint and nothing is cached here, so they should be quick.
// Each may be empty: the viewer then has no lines, empty texts or no coloured spans. Cursor and
// scroll position stay as they are; ResetCursor puts them back to the start.
void TextViewer::SetLineCallbacks(LineTextFunc lineText, LineCountFunc lineCount, LineFormatsFunc lineFormats)
{
    m_LineText = std::move(lineText);
    m_LineCount = std::move(lineCount);
    m_LineFormats = std::move(lineFormats);
    Repaint();
}

void TextViewer::SetFont(const QFont &font)
{
    QFont copy(font);
    // A font sized in pixels reports a point size of -1 and so does not count as small.
    const bool small = copy.pointSizeF() > 0 && copy.pointSizeF() < double(ANTIALIAS_MIN_POINTS);
    copy.setStyleStrategy(small ? QFont::NoAntialias : QFont::PreferDefault);
    // Whole-pixel glyph placement keeps the character grid exact.
    copy.setHintingPreference(QFont::PreferFullHinting);
    QWidget::setFont(copy);
    m_Canvas->setFont(copy);
    // A line height equal to the font height follows the font; a different one is kept. With both
    // at 16, a new font of height 20 gives lines of 20, while a line height set to 24 stays 24.
    if (m_LineHeight == m_FontHeight)
        m_LineHeight = 0;
    QFontMetrics metrics(copy);
    m_FontHeight = metrics.height();
    // The width of '0' stands for the width of a character everywhere, so columns match the drawn
    // glyphs only with a fixed-pitch font.
    m_CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    if (m_LineHeight == 0)
        m_LineHeight = m_FontHeight;
    Repaint();
}

void TextViewer::SetLeftMargin(int pixels)
{
    m_LeftMargin = pixels;
    Repaint();
}

void TextViewer::SetLineHeight(int pixels)
{
    // Zero or less goes back to the font height, and later SetFont calls then carry the line
    // height along.
    m_LineHeight = pixels > 0 ? pixels : m_FontHeight;
    Repaint();
}

QString TextViewer::LineText(int line) const
{
    // The text callback is asked only for lines that exist, so callers may pass -1 or a line past
    // the end and get an empty text.
    if (!m_LineText || line < 0 || line >= LineCount())
        return QString();
    return m_LineText(line);
}

int TextViewer::LineCount() const
{
    return m_LineCount ? std::max(m_LineCount(), 0) : 0;
}

int TextViewer::FirstVisibleLine() const
{
    return m_LineHeight > 0 ? m_ScrollBarY->value() / m_LineHeight : 0;
}

int TextViewer::GetPageLines() const
{
    // The extra one covers a line cut off by the lower edge: a canvas of 100 pixels with lines of
    // 16 gives 6 + 1 = 7.
    return m_LineHeight > 0 ? m_Canvas->height() / m_LineHeight + 1 : 0;
}

// Limits the line first, since the allowed column depends on the length of that line. The column
// may equal the length, which is the place after the last character.
TEXT_POS TextViewer::ClampPosition(TEXT_POS pos) const
{
    const int count = LineCount();
    if (pos.Line < 0)
        pos.Line = 0;
    // With no lines at all this gives line -1, for which LineText answers an empty text.
    if (pos.Line > count - 1)
        pos.Line = count - 1;
    pos.Column = std::clamp(pos.Column, 0, LineLength(pos.Line));
    return pos;
}

// Moves the cursor; with `extend` the anchor stays and the selection grows or shrinks, otherwise
// the selection collapses. It does not scroll, so callers that need the cursor in view call
// EnsureCursorVisible afterwards.
void TextViewer::SetCursorPosition(TEXT_POS pos, bool extend, bool keepColumn)
{
    // The remembered column replaces the requested one and is not changed by the clamping. Moving
    // down from column 10 through a line of 3 characters to one of 12 gives columns 10, 3, 10.
    if (keepColumn)
        pos.Column = m_PreferredColumn;
    m_Cursor = ClampPosition(pos);
    if (!keepColumn)
        m_PreferredColumn = m_Cursor.Column;
    if (!extend)
        m_Anchor = m_Cursor;
    Repaint();
}

void TextViewer::Unselect()
{
    m_Anchor = m_Cursor;
    Repaint();
}

// Leaves the anchor at the start and the cursor at the end of the last line, so a following
// Shift+arrow changes the selection at its end. The view is not scrolled.
void TextViewer::SelectAll()
{
    m_Anchor = m_Cursor = ClampPosition({0, 0});
    m_PreferredColumn = m_Cursor.Column;
    const int last = LineCount() - 1;
    m_Cursor = ClampPosition({LineLength(last), last});
    m_PreferredColumn = m_Cursor.Column;
    Repaint();
}

QString TextViewer::GetSelectedText() const
{
    // Without a selection the whole current line is the answer, so copying takes the line under
    // the cursor.
    if (!HasSelection())
        return LineText(m_Cursor.Line);
    // The anchor may lie after the cursor when the selection was made backwards, so the two are
    // put in order first.
    const TEXT_POS begin = IsBefore(m_Anchor, m_Cursor) ? m_Anchor : m_Cursor;
    const TEXT_POS end = IsBefore(m_Anchor, m_Cursor) ? m_Cursor : m_Anchor;
    // Every line end inside the selection is copied, also around empty parts: a selection
    // that starts at the end of a line begins with its line end, and empty lines stay.
    QString result;
    for (int line = begin.Line; line <= end.Line; ++line) {
        const QString text = LineText(line);
        const int from = line == begin.Line ? begin.Column : 0;
        const int to = line == end.Line ? end.Column : static_cast<int>(text.size());
        if (line != begin.Line)
            result += QLatin1Char('\n');
        // The count is kept at zero or more because mid() takes a negative one as "up to the end".
        // With lines "abc" and "xyz", a selection from column 2 of the first to column 1 of the
        // second gives "c", a line end and "x".
        result += text.mid(from, std::max(to - from, 0));
    }
    return result;
}

void TextViewer::CopyToClipboard() const
{
    QApplication::clipboard()->setText(GetSelectedText());
}

void TextViewer::EnsureCursorVisible()
{
    if (m_LineHeight <= 0 || m_CharWidth <= 0)
        return;
    const int first = FirstVisibleLine();
    const int row = m_Cursor.Line - first;
    const int pageLines = GetPageLines();
    // A cursor above the view becomes the first line. One too near the bottom is moved up to row
    // pageLines - KEEP_LINES_BELOW_CURSOR; in between, nothing scrolls.
    if (row < 0)
        m_ScrollBarY->setValue(m_Cursor.Line * m_LineHeight);
    else if (row >= pageLines - KEEP_LINES_BELOW_CURSOR)
        m_ScrollBarY->setValue((m_Cursor.Line - pageLines + KEEP_LINES_BELOW_CURSOR) * m_LineHeight);
    const int hValue = m_ScrollBarX->value();
    // Left of the view, some columns of context are kept, and the scroll bar limits a negative
    // value to 0. On the right the cursor's cell becomes the last whole one: with cells of 8, a
    // width of 100 and column 20, the value is (20 - 12 + 1) * 8 = 72, so the cell spans 88 to 96.
    if (m_Cursor.Column - KEEP_COLUMNS_LEFT_OF_CURSOR < hValue / m_CharWidth)
        m_ScrollBarX->setValue((m_Cursor.Column - KEEP_COLUMNS_LEFT_OF_CURSOR) * m_CharWidth);
    else if ((m_Cursor.Column + 1) * m_CharWidth >= hValue + m_Canvas->width())
        m_ScrollBarX->setValue((m_Cursor.Column - m_Canvas->width() / m_CharWidth + 1) * m_CharWidth);
}

void TextViewer::UpdateScrollBars()
{
    m_ContentHeight = LineCount() * m_LineHeight;
    const int maxX = std::max(m_ContentWidth + m_CharWidth - m_Canvas->width(), 0);
    const int maxY = std::max(m_ContentHeight + m_LineHeight - m_Canvas->height(), 0);
    // Paint calls this each time it runs, so unchanged limits leave early.
    if (maxX == m_ScrollBarX->maximum() && maxY == m_ScrollBarY->maximum())
        return;
    m_ScrollBarX->setRange(0, maxX);
    m_ScrollBarX->setSingleStep(std::max(m_CharWidth, 1));
    m_ScrollBarX->setPageStep(std::max(m_Canvas->width(), 1));
    m_ScrollBarY->setRange(0, maxY);
    m_ScrollBarY->setSingleStep(std::max(m_LineHeight, 1));
    m_ScrollBarY->setPageStep(std::max(m_Canvas->height(), 1));
    m_ScrollBarX->setVisible(maxX > 0);
    m_ScrollBarY->setVisible(maxY > 0);
}

void TextViewer::ResetCursor()
{
    m_Cursor = m_Anchor = TEXT_POS();
    m_PreferredColumn = 0;
    // Painting only ever widens the content width, so it is zeroed here to let shorter text
    // measure itself anew. This must come before UpdateScrollBars, which reads it.
    m_ContentWidth = m_ContentHeight = 0;
    m_ScrollBarX->setValue(0);
    m_ScrollBarY->setValue(0);
    UpdateScrollBars();
    Repaint();
}

// In canvas coordinates, so the scroll value and margin that Paint applies by translation are
// added here by hand. With cells of 8, column 10, scroll value 16 and margin 4, x is 80 - 1 - 16 +
// 4 = 67.
QRect TextViewer::GetCursorRect() const
{
    const int row = m_Cursor.Line - FirstVisibleLine();
    const int x = m_Cursor.Column * m_CharWidth - 1 - m_ScrollBarX->value() + m_LeftMargin;
    return QRect(x, row * m_LineHeight, CURSOR_BAR_WIDTH, m_LineHeight);
}

// Only schedules a paint, and Qt merges repeated requests, so setters may call it freely.
void TextViewer::Repaint()
{
    update();
    m_Canvas->update();
}

// Runs only inside the canvas's paint event, where Qt allows a painter on a widget. Layers go from
// bottom to top: plain text, coloured spans, selection or current line, cursor bar.
void TextViewer::Paint()
{
    QPainter painter(m_Canvas);
    const QPalette &pal = palette();
    painter.fillRect(m_Canvas->rect(), pal.color(QPalette::Base));
    painter.setClipRect(m_Canvas->rect());
    painter.setPen(pal.color(QPalette::Text));
    // From here on x = 0 is the left edge of column 0, whatever the scroll value and margin.
    painter.translate(m_LeftMargin - m_ScrollBarX->value(), 0);

    const int count = LineCount();
    if (m_LineHeight > 0 && count > 0) {
        const int first = FirstVisibleLine();
        const int pageLines = GetPageLines();
        // If the text has become shorter than the scroll position, this still names an existing
        // line; it is then placed above the top edge and not seen.
        const int from = std::min(std::max(first, 0), count - 1);
        const int to = std::min(std::max(first + pageLines, 0), count - 1);
        const int width = std::max(m_ContentWidth, m_Canvas->width()) + m_ScrollBarX->value();
        for (int line = from; line <= to; ++line) {
            const QString text = LineText(line);
            const QRect rect(0, (line - first) * m_LineHeight, width, m_LineHeight);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
            if (!text.isEmpty() && m_LineFormats) {
                QList<int> starts, lengths;
                QList<QColor> colors;
                m_LineFormats(line, text, starts, lengths, colors);
                const qsizetype spans = std::min(starts.size(), lengths.size());
                for (qsizetype i = 0; i < spans; ++i) {
                    const QRect span(starts[i] * m_CharWidth, rect.top(), lengths[i] * m_CharWidth,
                                     m_LineHeight);
                    // The span was already drawn in the plain colour; wiping it first keeps the
                    // edges of those glyphs from showing through.
                    painter.fillRect(span, pal.color(QPalette::Base));
                    painter.save();
                    painter.setPen(i < colors.size() ? colors[i] : QColor());
                    painter.drawText(span, Qt::AlignLeft | Qt::AlignVCenter, text.mid(starts[i], lengths[i]));
                    painter.restore();
                }
            }
            // Only lines that have been painted count, so the horizontal range can grow while the
            // user scrolls down to longer lines.
            m_ContentWidth = std::max(m_ContentWidth, m_CharWidth * static_cast<int>(text.size() + 1));
        }
        PaintSelection(painter, first, pageLines);
        if (m_BlinkOn) {
            const QRect bar(m_Cursor.Column * m_CharWidth - 1, (m_Cursor.Line - first) * m_LineHeight,
                            CURSOR_BAR_WIDTH, m_LineHeight);
            // Without a selection the bar stands on the highlighted current line, hence the colour
            // that contrasts with the highlight.
            painter.fillRect(bar, pal.color(QPalette::HighlightedText));
        }
    }
    // The painter is finished before the scroll bars change, as showing or hiding one can alter
    // the canvas size.
    painter.end();
    UpdateScrollBars();
}

// Paints over text already drawn, in the translated coordinates set up by Paint; `first` must be
// the same first line that Paint used.
void TextViewer::PaintSelection(QPainter &painter, int first, int pageLines)
{
    const QPalette::ColorGroup group = m_Canvas->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor highlightedText = palette().color(group, QPalette::HighlightedText);
    painter.save();
    painter.setPen(highlightedText);
    auto paintPart = [&](int line, int fromColumn, int toColumn) {
        const QString text = LineText(line);
        const QRect cells(fromColumn * m_CharWidth, (line - first) * m_LineHeight,
                          (toColumn - fromColumn) * m_CharWidth, m_LineHeight);
        painter.fillRect(cells, highlight);
        painter.drawText(cells, Qt::AlignLeft | Qt::AlignVCenter,
                         text.mid(fromColumn, toColumn - fromColumn));
    };
    if (!HasSelection()) {
        // The current line across the full width.
        const QString text = LineText(m_Cursor.Line);
        const int y = (m_Cursor.Line - first) * m_LineHeight;
        // The x value cancels the translation so the band starts at the canvas edge: with scroll
        // value 40 and margin 5 the shift is -35 and x is 35.
        painter.fillRect(QRect(m_ScrollBarX->value() - m_LeftMargin, y, m_Canvas->width(), m_LineHeight),
                         highlight);
        painter.drawText(
            QRect(0, y, std::max(m_ContentWidth, m_Canvas->width()) + m_ScrollBarX->value(), m_LineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
        const TEXT_POS begin = IsBefore(m_Anchor, m_Cursor) ? m_Anchor : m_Cursor;
        const TEXT_POS end = IsBefore(m_Anchor, m_Cursor) ? m_Cursor : m_Anchor;
        const int last = std::min(end.Line, first + pageLines);
        for (int line = std::max(begin.Line, first); line <= last; ++line) {
            const int from = line == begin.Line ? begin.Column : 0;
            const int to = line == end.Line ? end.Column : LineLength(line);
            // Empty lines inside a selection get no highlight, although GetSelectedText copies
            // their line ends.
            if (to > from)
                paintPart(line, from, to);
        }
    }
    painter.restore();
}

TEXT_POS TextViewer::PositionAt(const QPoint &point) const
{
    if (m_LineHeight <= 0 || m_CharWidth <= 0)
        return ClampPosition({0, 0});
    TEXT_POS pos;
    // The two parts are divided separately to match the painted rows. With lines of 16, scroll
    // value 24 and y = 10 this gives 1 + 0 = 1, the line drawn at the top; dividing the sum 34
    // would give 2.
    pos.Line = m_ScrollBarY->value() / m_LineHeight + point.y() / m_LineHeight;
    // Half a character is added so that a click goes to the nearer gap between characters. With
    // cells of 8 and no scroll or margin, x = 11 gives column 1 and x = 12 gives column 2.
    const double column =
        (double(m_ScrollBarX->value()) + point.x() - m_LeftMargin + m_CharWidth / 2.0) / m_CharWidth;
    pos.Column = static_cast<int>(std::trunc(column));
    return ClampPosition(pos);
}

void TextViewer::OnMouse(QMouseEvent *event)
{
    const TEXT_POS pos = PositionAt(event->position().toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Shift with the left button extends from the old anchor. The right button moves the
        // cursor only when nothing is selected, so that a selection survives it.
        if (event->button() == Qt::LeftButton)
            SetCursorPosition(pos, event->modifiers().testFlag(Qt::ShiftModifier), false);
        else if (event->button() == Qt::RightButton && !HasSelection())
            SetCursorPosition(pos, false, false);
        break;
    case QEvent::MouseMove:
        if (event->buttons().testFlag(Qt::LeftButton))
            SetCursorPosition(pos, true, false);
        break;
    default:
        break;
    }
}

// `moved` tells whether the view must follow the cursor at the end. Positions are written column
// first, then line.
void TextViewer::OnKeyPress(QKeyEvent *event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const int pageLines = GetPageLines();
    const TEXT_POS cur = m_Cursor;
    bool moved = true;
    switch (event->key()) {
    case Qt::Key_A:
        // Selecting all puts the cursor on the last line; leaving `moved` false keeps the view
        // from jumping there.
        moved = false;
        if (ctrl)
            SelectAll();
        break;
    case Qt::Key_C:
        moved = false;
        if (ctrl)
            CopyToClipboard();
        break;
    case Qt::Key_Home:
        SetCursorPosition(ctrl ? TEXT_POS{0, 0} : TEXT_POS{0, cur.Line}, shift, false);
        break;
    case Qt::Key_End: {
        const int line = ctrl ? LineCount() - 1 : cur.Line;
        SetCursorPosition({LineLength(line), line}, shift, false);
        break;
    }
    case Qt::Key_Left:
        if (ctrl) {
            moved = false;
            m_ScrollBarX->triggerAction(QAbstractSlider::SliderSingleStepSub);
        } else if (cur.Column > 0) {
            SetCursorPosition({cur.Column - 1, cur.Line}, shift, false);
        } else if (cur.Line > 0) {
            SetCursorPosition({LineLength(cur.Line - 1), cur.Line - 1}, shift, false);
        } else {
            // At the very start the cursor stays, but without Shift this still drops the
            // selection.
            SetCursorPosition(cur, shift, false);
        }
        break;
    case Qt::Key_Right:
        if (ctrl) {
            moved = false;
            m_ScrollBarX->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        } else if (cur.Column < LineLength(cur.Line)) {
            SetCursorPosition({cur.Column + 1, cur.Line}, shift, false);
        } else if (cur.Line < LineCount() - 1) {
            SetCursorPosition({0, cur.Line + 1}, shift, false);
        } else {
            // At the end of the last line the cursor stays where it is.
            SetCursorPosition(cur, shift, false);
        }
        break;
    case Qt::Key_Up:
        if (ctrl) {
            moved = false;
            m_ScrollBarY->triggerAction(QAbstractSlider::SliderSingleStepSub);
        } else {
            // The column passed here is ignored in favour of the remembered one, and a line
            // outside the text is clamped.
            SetCursorPosition({cur.Column, cur.Line - 1}, shift, true);
        }
        break;
    case Qt::Key_Down:
        if (ctrl) {
            moved = false;
            m_ScrollBarY->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        } else {
            SetCursorPosition({cur.Column, cur.Line + 1}, shift, true);
        }
        break;
    case Qt::Key_PageUp:
        if (ctrl) {
            moved = false;
            // Goes to the top visible line without scrolling, and the column reached becomes the
            // remembered one.
            SetCursorPosition({cur.Column, FirstVisibleLine()}, shift, false);
        } else {
            SetCursorPosition({cur.Column, cur.Line - pageLines}, shift, true);
            // Scrolls by the same number of lines as the cursor moved, so it keeps its row where
            // the range allows; EnsureCursorVisible then corrects the rest.
            m_ScrollBarY->setValue(m_ScrollBarY->value() - pageLines * m_LineHeight);
        }
        break;
    case Qt::Key_PageDown:
        if (ctrl) {
            moved = false;
            SetCursorPosition({cur.Column, FirstVisibleLine() + pageLines - KEEP_LINES_BELOW_CURSOR}, shift,
                              false);
        } else {
            SetCursorPosition({cur.Column, cur.Line + pageLines}, shift, true);
            m_ScrollBarY->setValue(m_ScrollBarY->value() + pageLines * m_LineHeight);
        }
        break;
    default:
        moved = false;
        break;
    }
    if (moved)
        EnsureCursorVisible();
    // Shows the bar at once after a key, even in the dark half of a blink.
    m_BlinkOn = true;
    Repaint();
}

void TextViewer::StartBlinking()
{
    // A second call keeps the running timer, so at most one is active.
    if (!m_BlinkTimer)
        m_BlinkTimer = startTimer(BLINK_INTERVAL_MS);
    m_BlinkOn = true;
    Repaint();
}

// Does not request a paint; the caller does that if the bar has to vanish from the screen.
void TextViewer::StopBlinking()
{
    if (m_BlinkTimer)
        killTimer(m_BlinkTimer);
    m_BlinkTimer = 0;
    m_BlinkOn = false;
}

void TextViewer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_BlinkTimer) {
        QWidget::timerEvent(event);
        return;
    }
    m_BlinkOn = !m_BlinkOn;
    Repaint();
}

bool TextViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_Canvas)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        Paint();
        // Handled completely, so the canvas's own paint handling does not run.
        return true;
    case QEvent::Resize:
        UpdateScrollBars();
        break;
    case QEvent::KeyPress:
        OnKeyPress(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
        OnMouse(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // A wheel event goes to the horizontal bar only when it has no vertical part; a diagonal
        // one scrolls vertically.
        const bool horizontal = wheel->angleDelta().x() != 0 && wheel->angleDelta().y() == 0;
        QApplication::sendEvent(horizontal ? m_ScrollBarX : m_ScrollBarY, event);
        // Handled here: letting it travel on would scroll an enclosing view as well.
        return true;
    }
    case QEvent::FocusIn:
        StartBlinking();
        break;
    case QEvent::FocusOut:
        StopBlinking();
        // Removes the cursor bar and switches the highlight to the inactive colours.
        Repaint();
        break;
    default:
        break;
    }
    // Events that reach this point also go on to the canvas for Qt's normal handling.
    return false;
}
