// Cursor, selection and view-mode input of the source editor: cursor keys, word moves, page
// keys, Home and End, clicks, drags, double clicks and the wheel; keeping the cursor in view;
// what copying yields and the text queries at a point or at the cursor.
#include "views/source/SourceEditor.h"

#include "device/Device.h"
#include "foundation/CursorExpression.h"
#include "foundation/FileKinds.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/ToolTip.h"
#include "views/source/SourceEditorPrefs.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

// Word boundaries, line feeds and carriage returns. Unicode properties make letters such as
// "ö" and "ß" word characters, so "größe" is one word.
const QRegularExpression &WordBoundary()
{
    // The explicit line breaks give a word move a stop on empty lines, where two line feeds in a
    // row have no word boundary between them.
    static const QRegularExpression pattern(QStringLiteral("(\\b)|(\\n)|(\\r)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Restrictions of PREF_RESTRICT_SRC_EDIT.
enum SRC_EDIT_RESTRICTION : int
{
    SRC_EDIT_ALLOWED = 0,
    SRC_EDIT_NOT_WHILE_DEBUGGING = 1,
    SRC_EDIT_NEVER = 2,
};

// The documents whose edits while connected are asked about: they may be part of the program.
const char *const SOURCE_EDIT_ASK_FILTER = "*.h *.c *.hpp *.cpp *.hh *.cc *.H *.C *.hxx *.cxx *.s";

// A key that would change the text.
bool IsEditKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    // With Ctrl these cut, paste, undo and redo. Without it they fall through to the test for
    // printable text, like other letters.
    case Qt::Key_X:
    case Qt::Key_V:
    case Qt::Key_Z:
    case Qt::Key_Y:
        if (ctrl)
            return true;
        break;
    default:
        break;
    }
    // Other Ctrl and Alt combinations count as view keys even if the event carries text, which is
    // how Ctrl+A reaches OnKeyPressedViewMode.
    if (ctrl || (modifiers & Qt::AltModifier))
        return false;
    const QString text = event->text();
    // Keys such as the arrows carry no text, and Escape carries a control character, so neither
    // counts as typing.
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

// ---- Scrolling

void CSourceEditor::SetVScroll(I32 value)
{
    if (!m_VScrollBar)
        return;
    // Out-of-range values are allowed, so callers may pass a row minus a margin without checking
    // the document's ends.
    m_VScrollBar->setValue(std::clamp(value, 0, m_VScrollBar->maximum()));
    CToolTip::GetInstance()->Hide();
}

void CSourceEditor::SetHScroll(I32 value)
{
    if (!m_HScrollBar)
        return;
    m_HScrollBar->setValue(std::clamp(value, 0, m_HScrollBar->maximum()));
    CToolTip::GetInstance()->Hide();
}

void CSourceEditor::ScrollByRows(I32 delta)
{
    SetVScroll(ScrollF() + delta);
}

// Tests with a margin of one character but scrolls with the requested one, so that a cursor near
// the edge does not scroll the view at every step. A negative margin selects
// DEFAULT_SCROLL_MARGIN.
void CSourceEditor::EnsureColumnVisible(I32 column, I32 margin)
{
    if (!m_HScrollBar)
        return;
    const I32 x = GetTextLeft() + column * CharWidth;
    const I32 h = ScrollH();
    // Both limits include the scroll offset h and so compare directly with x. The left limit lies
    // behind the line numbers and the indicator strip, which cover the canvas there.
    auto area = [&](I32 m, I32 *left, I32 *right) {
        *left = h + GetLineNumberWidth() + LH() + m * CharWidth;
        *right = h + m_Canvas->width() - 1 - m * CharWidth;
    };
    I32 left = 0;
    I32 right = 0;
    area(1, &left, &right);
    if (x >= left && x <= right)
        return;
    area(margin < 0 ? DEFAULT_SCROLL_MARGIN : margin, &left, &right);
    if (x < left)
        SetHScroll(h - (left - x));
    else if (x > right)
        SetHScroll(h + (x - right));
}

// The last two visible rows count as out of view. With 30 visible rows, ScrollF() at 100 and
// margin 7, row 128 scrolls to 107, and row 95 scrolls to 88, each leaving room beyond the cursor.
void CSourceEditor::EnsureRowVisible(I32 row, I32 margin)
{
    const I32 v = row - ScrollF();
    if (v < 0)
        SetVScroll(row - margin);
    else if (v >= GetVisibleRowCount() - 2)
        SetVScroll(row - GetVisibleRowCount() + margin + 2);
}

void CSourceEditor::ScrollRowIntoView(I32 row, bool centre)
{
    // Centring puts the row a quarter of the way down: with 40 visible rows, row 100 gives a top
    // row of 90. Otherwise one row of context stays above it.
    SetVScroll(centre ? row - GetVisibleRowCount() / 4 : row - 1);
    SetHScroll(0);
}

void CSourceEditor::EnsureCursorVisible(I32 columnMargin, I32 rowMargin)
{
    CursorVisible = true;
    // Restarting the timer gives the cursor a full period in its visible state after a move. A
    // stopped timer is left stopped.
    if (m_BlinkTimer->isActive())
        m_BlinkTimer->start();
    EnsureRowVisible(Cursor.y(), rowMargin);
    EnsureColumnVisible(Cursor.x(), columnMargin);
}

void CSourceEditor::EnsureCursorVisibleAfterMove()
{
    const I32 v = Cursor.y() - ScrollF();
    // A cursor in view, or one row above it, scrolls only as far as needed, so stepping up past
    // the top moves the view by one row. A longer jump leaves a quarter of a page around the
    // cursor.
    if (v >= -1 && v < GetVisibleRowCount()) {
        CursorVisible = true;
        if (m_BlinkTimer->isActive())
            m_BlinkTimer->start();
        EnsureRowVisible(Cursor.y(), 0);
        EnsureColumnVisible(Cursor.x(), 0);
    } else {
        EnsureCursorVisible(-1, GetVisibleRowCount() / 4);
    }
}

void CSourceEditor::RestoreScroll(const QPoint &values)
{
    // A negative y means that there is no position to restore. The horizontal value is not used.
    if (!m_VScrollBar || values.y() < 0)
        return;
    m_VScrollBar->setValue(values.y());
    CToolTip::GetInstance()->Hide();
}

// ---- Cursor placement

I32 CSourceEditor::ClampColumn(I32 row, I32 column)
{
    // The width itself is a valid column, the place behind the last character. The inner max keeps
    // the bounds in order should the width be negative, as std::clamp requires.
    return std::clamp(column, 0, std::max(0, GetRowWidth(row)));
}

// Puts the cursor inside the row's text. The row is taken as given, and only the column is
// scrolled into view; vertical scrolling is up to the caller.
void CSourceEditor::PlaceCursor(const QPoint &pos)
{
    const I32 column = ClampColumn(pos.y(), pos.x());
    // PreferredColumn is the column that vertical moves aim for. It is kept when the column does
    // not change, so such a call does not forget a wider column.
    if (column != Cursor.x())
        PreferredColumn = column;
    Cursor = QPoint(column, pos.y());
    EnsureColumnVisible(column, -1);
    m_Canvas->update();
    emit CursorPositionChanged(Cursor);
}

// With clamp false the cursor may stand behind the end of the row, which block selections need to
// span short lines.
void CSourceEditor::SetCursorPos(const QPoint &pos, bool clamp)
{
    // Stored before the limit below is applied. Going from column 40 onto a row 10 wide puts the
    // cursor at 10 but keeps 40, and the next vertical move onto a long row returns to 40.
    if (pos.x() != Cursor.x())
        PreferredColumn = pos.x();
    I32 column = clamp ? std::min(pos.x(), GetRowWidth(pos.y())) : pos.x();
    column = std::max(0, column);
    Cursor = QPoint(column, pos.y());
    EnsureColumnVisible(column, -1);
    m_Canvas->update();
    emit CursorPositionChanged(Cursor);
}

void CSourceEditor::SetCursorToSrcLoc(const CSrcLoc &loc)
{
    PlaceCursor(FindRowOfSrcLoc(loc));
}

void CSourceEditor::PlaceCursorAtPc()
{
    const CDevice *device = CDevice::GetExisting();
    U64 pc = ~U64(0);
    // The device is not asked for its PC while it is connected and running; the address then stays
    // at all ones.
    if (device && !(device->IsConnected() && !device->IsHalted()))
        pc = device->GetCurrentPC();
    const QPoint instRow = FindRowOfAddr(pc);
    // Row 0 cannot be an instruction row, since each one sits below its source row, so only
    // positive rows count as found. Otherwise the source location in PcLoc is used.
    if (instRow.y() > 0)
        PlaceCursor(QPoint(0, instRow.y()));
    else
        SetCursorToSrcLoc(PcLoc);
}

bool CSourceEditor::IsCursorAtLineEnd()
{
    const EDITOR_ROW &r = GetRow(GetOwningSourceRow(Cursor.y()));
    // An instruction row has no characters in m_Text, so its display width decides.
    if (r.TextStart < 0 || !GetRow(Cursor.y()).IsSource)
        return Cursor.x() >= GetRowWidth(Cursor.y());
    // Columns count a tab as several, the text as one character: with a tab width of 4, column 6
    // of a line made of a tab and "ab" is index 3, its end.
    const I32 index = Util::ColumnToIndex(r.RowText().toString(), Cursor.x(), m_TabWidth);
    const I32 offset = r.TextStart + index;
    if (offset >= m_Text.size())
        return true; // the end of the text ends the line as well
    const QChar c = m_Text.at(offset);
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

void CSourceEditor::MoveLeft(bool block)
{
    // A block move stays in its row, and row 0 has no row above; in both cases SetCursorPos stops
    // at column 0. Otherwise column 0 leads to the end of the previous row.
    if (block || Cursor.x() > 0 || Cursor.y() == 0) {
        SetCursorPos(QPoint(Cursor.x() - 1, Cursor.y()), !block);
        return;
    }
    PlaceCursor(QPoint(GetRowWidth(Cursor.y() - 1), Cursor.y() - 1));
}

void CSourceEditor::MoveRight(bool block)
{
    // A block move never wraps, so it can run on past the end of a short row. In the last row a
    // normal move stops at the row's width.
    if (!block && Cursor.x() >= GetRowWidth(Cursor.y()) && Cursor.y() < GetRowCount() - 1) {
        PlaceCursor(QPoint(0, Cursor.y() + 1));
        return;
    }
    SetCursorPos(QPoint(Cursor.x() + 1, Cursor.y()), !block);
}

// Moves to the nearest word boundary within the line. From a line's end or start it only steps
// over to the neighbouring row, and at the document's ends it stays.
void CSourceEditor::MoveWord(bool forward)
{
    const I32 lastRow = GetRowCount() - 1;
    if (forward && IsCursorAtLineEnd()) {
        if (Cursor.y() < lastRow)
            PlaceCursor(QPoint(0, Cursor.y() + 1));
        return;
    }
    if (!forward && Cursor.x() == 0) {
        if (Cursor.y() > 0)
            PlaceCursor(QPoint(GetRowWidth(Cursor.y() - 1), Cursor.y() - 1));
        return;
    }
    // The search runs over m_Text, which instruction rows are not part of. From such a row it
    // starts at column 0 of the owning source line, and the cursor ends up on that source row.
    const I32 sourceRow = GetOwningSourceRow(Cursor.y());
    const EDITOR_ROW &r = GetRow(sourceRow);
    const QString line = r.RowText().toString();
    const I32 column = GetRow(Cursor.y()).IsSource ? Cursor.x() : 0;
    const I32 index = Util::ColumnToIndex(line, column, m_TabWidth);
    I32 match = -1;
    if (forward) {
        // Starting one character further on skips a boundary at the cursor itself, which would
        // otherwise be found again and stop the move.
        const QRegularExpressionMatch found = WordBoundary().match(m_Text, r.TextStart + index + 1);
        match = found.hasMatch() ? I32(found.capturedStart()) : -1;
        if (match < 0) {
            PlaceCursor(QPoint(GetRowWidth(lastRow), lastRow));
            return;
        }
    } else {
        const I32 from = r.TextStart + index - 1;
        // Qt reads a start of -1 as the last character, so a negative start must not reach
        // lastIndexOf. It arises on an instruction row below the first line, where TextStart and
        // index are both 0.
        match = from < 0 ? -1 : I32(m_Text.lastIndexOf(WordBoundary(), from));
        if (match < 0) {
            PlaceCursor(QPoint(0, 0));
            return;
        }
    }
    // The boundary's position within the cursor's line; a boundary on another line leaves the
    // cursor at that end of this line.
    const I32 offset = std::clamp(match - r.TextStart, 0, r.Length);
    // Turns the character offset back into a column by adding the extra width of each tab before
    // it: offset 3 behind one tab of width 4 becomes column 6.
    const I32 tabs = I32(line.left(offset).count(QLatin1Char('\t')));
    PlaceCursor(QPoint(offset + (m_TabWidth - 1) * tabs, sourceRow));
}

// ---- Keys

void CSourceEditor::SendKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The event carries no text, so a plain letter sent this way does not type, while Delete or
    // Ctrl+V passes as an edit key.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), false, 1);
    OnKeyPressed(&event);
}

// Returns true when the key is used up. View keys skip the edit restrictions, so a read-only
// document can still be navigated, selected and searched by cursor.
bool CSourceEditor::OnKeyPressed(QKeyEvent *pEvent)
{
    if (m_BlinkTimer->isActive())
        m_BlinkTimer->start();
    if (!IsEditKey(pEvent))
        return OnKeyPressedViewMode(pEvent);
    const int restriction = SourceEditor_Pref(PREF_RESTRICT_SRC_EDIT);
    const CDevice *device = CDevice::GetExisting();
    const bool connected = device && device->IsConnected();
    if (restriction == SRC_EDIT_NEVER || (restriction == SRC_EDIT_NOT_WHILE_DEBUGGING && connected))
        return false;
    // Only a document read from a file can be edited: the "File not found" notice has no path.
    if (m_Path.isEmpty())
        return false;
    // The question is put only for files matching the filter; others are edited without it. A
    // refusal still returns true, so the key counts as handled and the text stays unchanged.
    if (VFile::MatchesFilter(m_Path, QLatin1String(SOURCE_EDIT_ASK_FILTER)) && !AskEditPermission())
        return true;
    return OnKeyPressedEditMode(pEvent);
}

bool CSourceEditor::OnKeyPressedViewMode(const QKeyEvent *pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        OnPageKeyPressedViewMode(pEvent);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        OnArrowKeyPressedViewMode(pEvent);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        OnHomeEndKeyPressedViewMode(pEvent);
        return true;
    case Qt::Key_A:
        if (pEvent->modifiers() & Qt::ControlModifier)
            OnActionSelectAllTriggered();
        return true;
    default:
        return false;
    }
}

// Must run before the cursor moves: a new Shift selection takes its anchor from the old position.
// EndShiftMove then sets the other end.
void CSourceEditor::BeginShiftMove(const QKeyEvent *event)
{
    if (Cursor.y() < 0)
        PlaceCursorAtPc();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (shift) {
        // An existing selection keeps its anchor, so repeated Shift moves extend it.
        if (Selection.IsEmpty()) {
            Selection.Anchor = Selection.End = Cursor;
            Selection.Block = alt || Selection.Block;
            m_Canvas->update();
            emit TextSelectionChanged();
        }
    } else {
        Selection.Clear();
        m_Canvas->update();
    }
}

// Must run after the move, as it takes the new cursor as the end of the selection. Block mode,
// once on, is kept even if Alt is no longer held.
void CSourceEditor::EndShiftMove(const QKeyEvent *event)
{
    if (!(event->modifiers() & Qt::ShiftModifier))
        return;
    if (Selection.Anchor.x() < 0 || Selection.Anchor.y() < 0)
        Selection.Anchor = QPoint(0, 0);
    Selection.End = Cursor;
    Selection.Block = (event->modifiers() & Qt::AltModifier) || Selection.Block;
    m_Canvas->update();
    emit TextSelectionChanged();
}

void CSourceEditor::OnArrowKeyPressedViewMode(const QKeyEvent *pEvent)
{
    BeginShiftMove(pEvent);
    const Qt::KeyboardModifiers modifiers = pEvent->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Shift alone is enough to continue a block selection that has already begun.
    const bool block = (modifiers & Qt::ShiftModifier) && ((modifiers & Qt::AltModifier) || Selection.Block);
    bool scrolled = false;
    switch (pEvent->key()) {
    case Qt::Key_Left:
        ctrl ? MoveWord(false) : MoveLeft(block);
        break;
    case Qt::Key_Right:
        ctrl ? MoveWord(true) : MoveRight(block);
        break;
    case Qt::Key_Up:
        // With Ctrl only the view scrolls and the cursor keeps its row.
        if (ctrl) {
            ScrollByRows(-1);
            scrolled = true;
        } else if (Cursor.y() > 0) {
            SetCursorPos(QPoint(PreferredColumn, Cursor.y() - 1), !block);
        }
        break;
    case Qt::Key_Down:
        if (ctrl) {
            ScrollByRows(1);
            scrolled = true;
        } else if (Cursor.y() < GetRowCount() - 1) {
            SetCursorPos(QPoint(PreferredColumn, Cursor.y() + 1), !block);
        }
        break;
    default:
        break;
    }
    EndShiftMove(pEvent);
    // After a pure scroll the cursor may be out of view on purpose; bringing it back would undo
    // the scroll.
    if (!scrolled)
        EnsureCursorVisibleAfterMove();
}

void CSourceEditor::OnPageKeyPressedViewMode(const QKeyEvent *pEvent)
{
    BeginShiftMove(pEvent);
    const bool ctrl = pEvent->modifiers() & Qt::ControlModifier;
    const bool up = pEvent->key() == Qt::Key_PageUp;
    const I32 lastRow = std::max(0, GetRowCount() - 1);
    const I32 step = m_VScrollBar ? m_VScrollBar->pageStep() : 0;
    I32 row = Cursor.y();
    I32 column = Cursor.x();
    if (ctrl) {
        // With Ctrl the view stands still and the cursor goes to its top or bottom: with ScrollF()
        // at 100 and 30 visible rows, to row 100 or 128, limited to the document.
        row = up ? std::max(0, ScrollF()) : std::min(lastRow, ScrollF() + GetVisibleRowCount() - 2);
    } else {
        // View and cursor move by the same step, so the cursor keeps its height in the window
        // except where the document's ends stop one of them.
        if (step != 0)
            ScrollByRows(up ? -step : step);
        row = up ? std::max(0, row - step) : std::min(lastRow, row + step);
        column = PreferredColumn;
    }
    column = ClampColumn(row, column);
    if (column != Cursor.x())
        PreferredColumn = column;
    Cursor = QPoint(column, row);
    EnsureColumnVisible(column, -1);
    m_Canvas->update();
    emit CursorPositionChanged(Cursor);
    EndShiftMove(pEvent);
}

void CSourceEditor::OnHomeEndKeyPressedViewMode(const QKeyEvent *pEvent)
{
    BeginShiftMove(pEvent);
    const bool ctrl = pEvent->modifiers() & Qt::ControlModifier;
    const I32 lastRow = std::max(0, GetRowCount() - 1);
    if (pEvent->key() == Qt::Key_Home)
        PlaceCursor(ctrl ? QPoint(0, 0) : QPoint(0, Cursor.y()));
    else
        PlaceCursor(ctrl ? QPoint(GetRowWidth(lastRow), lastRow)
                         : QPoint(GetRowWidth(Cursor.y()), Cursor.y()));
    EndShiftMove(pEvent);
    // PlaceCursor brings only the column into view, so a jump to the document's start or end still
    // needs the vertical scroll.
    EnsureCursorVisibleAfterMove();
}

// ---- Mouse

bool CSourceEditor::IsOnIndicatorColumn(const QPoint &point) const
{
    const I32 numW = GetLineNumberWidth();
    // Both edges are excluded: with line numbers 40 wide and LH() 16, the strip covers x from 41
    // to 55.
    return ShowIndicators() && point.x() > numW && point.x() < numW + LH();
}

void CSourceEditor::MoveCursorToPoint(const QPoint &point)
{
    const I32 row = GetRowAt(point.y());
    const I32 column = GetColumnAt(row, GetTextX(point, GetRow(row).Ascii));
    // The clicked column is remembered before ClampColumn limits it to the row, as in
    // SetCursorPos.
    if (column != Cursor.x())
        PreferredColumn = column;
    Cursor = QPoint(ClampColumn(row, column), row);
    EnsureColumnVisible(Cursor.x(), -1);
    m_Canvas->update();
    emit CursorPositionChanged(Cursor);
}

// A normal selection uses the cursor, so MoveCursorToPoint must have run for this point first. A
// block takes the column under the mouse without ClampColumn's limit.
QPoint CSourceEditor::SelectionPointAt(const QPoint &point, bool block)
{
    if (!block)
        return Cursor;
    const I32 row = GetRowAt(point.y());
    return QPoint(GetColumnAt(row, GetTextX(point, GetRow(row).Ascii)), row);
}

void CSourceEditor::StartSelectionAtPoint(const QPoint &point, bool block)
{
    // Both ends start at the same point; dragging or a Shift click then moves only End.
    Selection.Anchor = Selection.End = SelectionPointAt(point, block);
    Selection.Block = block;
    m_Canvas->update();
    emit TextSelectionChanged();
}

void CSourceEditor::ExtendSelectionToPoint(const QPoint &point)
{
    auto orOrigin = [](const QPoint &p) { return p.x() < 0 || p.y() < 0 ? QPoint(0, 0) : p; };
    if (Selection.IsEmpty() && orOrigin(Selection.Anchor) != orOrigin(Selection.End))
        return;
    const QPoint end = SelectionPointAt(point, Selection.Block);
    // A point without a valid column or row leaves the selection as it was.
    if (end.x() < 0 || end.y() < 0)
        return;
    Selection.Anchor = orOrigin(Selection.Anchor);
    Selection.End = end;
    m_Canvas->update();
    emit TextSelectionChanged();
}

void CSourceEditor::ClearSelection()
{
    Selection.Clear();
    m_Canvas->update();
}

void CSourceEditor::OnMouseButtonClicked(const QMouseEvent *pEvent)
{
    const QPoint point = pEvent->position().toPoint();
    const I32 row = GetRowAt(point.y());
    // Checked before anything moves, so toggling an expansion changes neither the cursor nor the
    // selection.
    if (IsOnIndicatorColumn(point) && HasOwnCode(row)) {
        ToggleRowExpansion(row);
        return;
    }
    MoveCursorToPoint(point);
    if (pEvent->button() == Qt::LeftButton) {
        if (pEvent->modifiers() & Qt::ShiftModifier)
            ExtendSelectionToPoint(point);
        else if (point.x() < GetTextLeft() - LEFT_MARGIN)
            ClearSelection();
        else
            StartSelectionAtPoint(point, pEvent->modifiers() & Qt::AltModifier);
    }
    // A right click only moves the cursor: the context-menu event that follows it opens the menu
    // at the cursor's row (opening one here as well gave two menus per click).
}

void CSourceEditor::OnMouseButtonDoubleClicked(const QMouseEvent *pEvent)
{
    const QPoint point = pEvent->position().toPoint();
    // The second press of a quick pair counts as a click of its own, so each press on the strip
    // toggles the line.
    if (IsOnIndicatorColumn(point)) {
        OnMouseButtonClicked(pEvent);
        return;
    }
    if (pEvent->button() != Qt::LeftButton)
        return;
    I32 start = -1;
    I32 length = 0;
    GetWordAtPoint(point, &start, &length);
    // The start stays at -1 when there is no word under the mouse, and the selection is then kept.
    if (start >= 0)
        SelectRange(QPoint(start, GetRowAt(point.y())), length);
    m_Canvas->update();
}

void CSourceEditor::OnMouseMoved(const QMouseEvent *pEvent)
{
    const QPoint point = pEvent->position().toPoint();
    const bool onIndicator = IsOnIndicatorColumn(point);
    // The pointer shape is set only when the mouse enters or leaves the strip, not on every move.
    if (onIndicator != m_ArrowShown) {
        m_ArrowShown = onIndicator;
        m_Canvas->setCursor(onIndicator ? Qt::ArrowCursor : Qt::IBeamCursor);
    }
    if (pEvent->buttons() & Qt::LeftButton) {
        MoveCursorToPoint(point);
        // Over the strip a drag still moves the cursor but leaves the selection alone.
        if (!onIndicator)
            ExtendSelectionToPoint(point);
        m_Canvas->update();
    }
}

void CSourceEditor::OnMouseWheelScrolled(const QWheelEvent *pEvent)
{
    if (m_BlinkTimer->isActive())
        m_BlinkTimer->start();
    const QPoint delta = pEvent->angleDelta();
    // The larger movement picks the bar, and a tie goes to the vertical one.
    QScrollBar *bar = std::abs(delta.x()) > std::abs(delta.y()) ? m_HScrollBar : m_VScrollBar;
    if (bar) {
        // The bar gets a copy, so that its handling does not alter the accepted state of the
        // editor's own event. The pointer frees the copy afterwards.
        const std::unique_ptr<QEvent> copy(pEvent->clone());
        QApplication::sendEvent(bar, copy.get());
    }
    CToolTip::GetInstance()->Hide();
}

// ---- Selection

void CSourceEditor::SelectRange(const QPoint &pos, I32 length)
{
    if (pos.y() < 0 || pos.y() > GetRowCount())
        return;
    const I32 width = GetRowWidth(pos.y());
    I32 start = pos.x();
    // The range is cut to the row: with width 10, start 8 and length 5 select two columns, and a
    // start beyond 10 gives an empty selection at the end.
    if (start > width) {
        start = width;
        length = 0;
    } else {
        length = std::min(length, width - start);
    }
    // For an instruction row the caller's column counts from the instruction text, as
    // GetWordAtPoint delivers it, while selection columns include the indent.
    if (!GetRow(pos.y()).IsSource)
        start += GetRowIndent(pos.y());
    Selection.Anchor = QPoint(start, pos.y());
    Selection.End = QPoint(start + length, pos.y());
    m_Canvas->update();
    emit TextSelectionChanged();
    if (start + length != Cursor.x())
        PreferredColumn = start + length;
    Cursor = QPoint(std::clamp(start + length, 0, width), pos.y());
    EnsureColumnVisible(Cursor.x(), -1);
    m_Canvas->update();
}

void CSourceEditor::OnActionSelectAllTriggered()
{
    Selection.Anchor = QPoint(0, 0);
    // Column 0 of the row behind the last one, so that the last row is selected to its end. The
    // cursor does not move.
    Selection.End = QPoint(0, GetRowCount());
    Selection.Block = false;
    m_Canvas->update();
    emit TextSelectionChanged();
}

QString CSourceEditor::GetSelectedText()
{
    if (Selection.IsEmpty())
        return QString();
    const QRect rect = Selection.GetRect();
    QStringList pieces;
    // A block excludes its bottom row and cuts the same columns from each row: 4 to 8 gives four
    // characters. Rows that end before the left column add empty lines, which keeps the line
    // count.
    if (Selection.Block) {
        for (I32 row = rect.top(); row < rect.bottom(); row++)
            pieces.append(GetRowDisplayText(row).mid(rect.left(), rect.right() - rect.left()));
    } else {
        for (I32 row = rect.top(); row <= rect.bottom(); row++) {
            QString text = GetRowDisplayText(row);
            // The right end is cut first because both columns count from the row's start.
            // Selecting 2 to 5 of "abcdef" in one row gives "abcde" and then "cde"; the other
            // order would give "cdef".
            if (row == rect.bottom())
                text = text.left(rect.right());
            if (row == rect.top())
                text = text.mid(rect.left());
            pieces.append(text);
        }
    }
    return pieces.join(QLatin1Char('\n'));
}

void CSourceEditor::OnActionCopyTriggered()
{
    const QString text = GetSelectedText();
    // Copying without a selection leaves the clipboard's content in place.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Gives canvas coordinates, with both scroll offsets taken off: with ScrollF() at 10 and a
// LineHeight of 16, a selection from row 12 starts at y = 32.
QRect CSourceEditor::GetSelectionRect()
{
    const QRect rect = Selection.GetRect();
    const I32 x1 = GetColumnX(rect.top(), rect.left()) + GetTextLeft() - ScrollH();
    const I32 y1 = (rect.top() - ScrollF()) * LineHeight;
    const I32 x2 = GetColumnX(rect.bottom(), rect.right()) + GetTextLeft() - ScrollH();
    const I32 y2 = (rect.bottom() - ScrollF()) * LineHeight + LH();
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// ---- Text at a point

void CSourceEditor::GetWordAtPoint(const QPoint &point, I32 *start, I32 *length)
{
    *start = -1;
    *length = 0;
    const I32 row = GetRowAt(point.y());
    const EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0)
        return;
    I32 column = 0;
    if (r.IsSource) {
        column = GetColumnAt(row, GetTextX(point, false));
    } else {
        // Instruction text starts behind an indent that is not part of RowText(). With CharWidth 8
        // and indent 4, a text x of 56 is column 3.
        column = CharWidth > 0 ? (GetTextX(point, false) - GetRowIndent(row) * CharWidth) / CharWidth : -1;
    }
    if (column < 0)
        return;
    int wordStart = -1;
    int wordLength = 0;
    // Tabs are expanded first so that a string index equals a display column. The start and length
    // handed back are therefore columns, as SelectRange expects.
    Util::GetWordAt(Util::ExpandTabs(r.RowText().toString(), m_TabWidth), column, &wordStart, &wordLength);
    *start = wordStart;
    *length = wordLength;
}

QString CSourceEditor::GetTextAtPoint(const QPoint &point, int kind, bool round)
{
    const I32 row = GetRowAt(point.y());
    const EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0)
        return QString();
    I32 column = 0;
    if (r.IsSource) {
        // Rounding is applied only if the caller asks for it and the row is marked Ascii.
        column = GetColumnAt(row, GetTextX(point, round && r.Ascii));
    } else if (CharWidth > 0) {
        column = (GetTextX(point, true) - GetRowIndent(row) * CharWidth) / CharWidth;
    }
    if (column < 0)
        return QString();
    const QString text = Util::ExpandTabs(r.RowText().toString(), m_TabWidth);
    int start = -1;
    int length = 0;
    switch (kind) {
    case EDITOR_TEXT_WORD:
        return Util::GetWordAt(text, column, &start, &length);
    case EDITOR_TEXT_INCLUDE_NAME:
        return Util::GetIncludeNameAt(text, column, &start, &length);
    // Any kind other than the two above yields the expression at the column.
    default:
        return Util::GetExpressionAt(text, column, &start, &length);
    }
}

// Turns the cursor into a canvas point and reuses GetTextAtPoint, so cursor and mouse queries
// follow the same rules. Row 14 with ScrollF() at 10 and LH() 16 gives y = 64, the top of its row.
QString CSourceEditor::GetTextAtCursor(int kind)
{
    const I32 x = GetColumnX(Cursor.y(), Cursor.x());
    const I32 y = (Cursor.y() - ScrollF()) * LH();
    return GetTextAtPoint(QPoint(x + GetTextLeft() - LEFT_MARGIN - ScrollH(), y), kind, true);
}
