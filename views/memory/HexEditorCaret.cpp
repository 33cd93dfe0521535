// The hex editor's input: event routing, caret moves over both columns, selection with Shift
// and the mouse, line and page scrolling, the wheel, the scroll bar and typing in the text
// column.

#include "views/memory/HexEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// One wheel notch as angleDelta() reports it.
constexpr int WHEEL_NOTCH = 120;

// A scroll-bar position turned into an address, never past maxAddress (single precision cannot
// hold a 64-bit space exactly: the scroll bar only locates).
U64 FloatToAddress(float value, U64 maxAddress)
{
    // Both ends are tested before the cast, because turning a float outside the U64 range into U64
    // is undefined. For a 64-bit space float(maxAddress) rounds up to 2^64, so a position at the
    // very end must return through the second test.
    if (value <= 0.0f)
        return 0;
    if (value >= float(maxAddress))
        return maxAddress;
    return U64(value);
}

} // namespace

// Two stages: the first switch takes events that several widgets share, the second those of the
// viewport or the text view alone. Returning true consumes the event, false lets the widget handle
// it too, and whatever is left goes to QMainWindow. Mouse and paint events arrive at the viewport,
// keys and focus at the text view itself, so both objects need their own branch.
bool CHexEditor::eventFilter(QObject *watched, QEvent *event)
{
    const bool isView = watched == m_TextView || watched == m_TextView->viewport();
    switch (event->type()) {
    case QEvent::ContextMenu:
        if (isView) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            OnContextMenuRequested(menuEvent->reason() == QContextMenuEvent::Mouse ? CONTEXT_MENU_BY_MOUSE
                                                                                   : CONTEXT_MENU_BY_KEYBOARD,
                                   menuEvent->globalPos());
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (isView || watched == m_AddrBox->lineEdit())
            OnDragEnter(static_cast<QDragEnterEvent *>(event));
        else
            event->ignore();
        // Consumed for other watched widgets as well, where the ignore() above refuses the drag.
        return true;
    case QEvent::Drop:
        if (watched == m_AddrBox->lineEdit()) {
            // The line edit then takes the dropped text itself.
            m_AddrBox->lineEdit()->clear();
            OnDragDrop(static_cast<QDropEvent *>(event));
            return false;
        }
        if (isView) {
            OnDragDrop(static_cast<QDropEvent *>(event));
            return true;
        }
        break;
    case QEvent::KeyPress:
        // Keys that a toolbar child leaves unaccepted propagate to the toolbar. This is how Escape
        // pressed there reaches OnKeyPressed(), which hands the focus back to the text view.
        if (watched == m_ToolBar) {
            OnKeyPressed(static_cast<QKeyEvent *>(event));
            return false;
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == m_RefreshBox)
            Repaint();
        break;
    default:
        break;
    }
    if (watched == m_TextView->viewport()) {
        switch (event->type()) {
        case QEvent::Paint:
            Paint(static_cast<QPaintEvent *>(event));
            // Consumed so that the text view's own painting does not run after Paint().
            return true;
        case QEvent::MouseButtonPress:
        // Qt sends a double click in place of the second press, so without this case a quick
        // second click would not place the caret.
        case QEvent::MouseButtonDblClick:
            OnMouseButtonPressed(static_cast<QMouseEvent *>(event));
            m_TextView->setFocus(Qt::MouseFocusReason);
            return true;
        case QEvent::MouseButtonRelease:
            OnMouseButtonReleased(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseMove:
            OnMouseMoved(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent *>(event));
            return true;
        case QEvent::Resize:
            HideEditOverlay();
            Relayout();
            return false;
        default:
            break;
        }
    } else if (watched == m_TextView) {
        switch (event->type()) {
        case QEvent::KeyPress:
            OnKeyPressed(static_cast<QKeyEvent *>(event));
            return true; // the read-only text view has nothing to do with keys
        case QEvent::KeyRelease:
            OnKeyReleased(static_cast<QKeyEvent *>(event));
            return true;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            Repaint(); // highlight colours follow the focus
            return false;
        case QEvent::Show:
            Relayout();
            Refresh();
            return false;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Caret and selection

void CHexEditor::SetCaret(U64 address, int nibble)
{
    // Taken before m_Caret is overwritten, otherwise the row with the old caret could not be found
    // and would keep showing it.
    const int oldRow = HexLayout_RowOf(m_Layout, m_Caret.Address);
    m_Caret = HEX_CARET{address, nibble};
    const int newRow = HexLayout_RowOf(m_Layout, address);
    const int rows = VisibleRows();
    QSet<int> rowsToPaint;
    for (int row : {oldRow, newRow}) {
        if (row >= 0 && row < rows)
            rowsToPaint.insert(row);
    }
    m_DirtyRows.unite(rowsToPaint);
    RepaintRows(rowsToPaint);
    UpdateActionStates();
}

// Rounds down to the first byte of the item, counted from the start of the line and not from
// address 0. With 4-byte items and a line starting at 0x1002, address 0x1007 has offset 5, is 1
// byte into its item and gives 0x1006. An item size of 0 returns the address as it is, which
// avoids a modulo by zero.
U64 CHexEditor::AlignToItem(U64 address) const
{
    if (m_Layout.ItemSize <= 0)
        return address;
    return address - ((address - HexLayout_LineStartOf(m_Layout, address)) % U64(m_Layout.ItemSize));
}

// Derives the whole lines that the selection touches. Anchor may lie above End, hence the min and
// max. With 16-byte lines at multiples of 16, a selection of 0x1008 to 0x1023 gives 0x1000 and
// 0x102F. Must run after each change to Anchor or End.
void CHexEditor::UpdateSelectionLines()
{
    const U64 lo = std::min(m_Selection.Anchor, m_Selection.End);
    const U64 hi = std::max(m_Selection.Anchor, m_Selection.End);
    const U32 bpl = BytesPerLine();
    m_Selection.FirstLineStart = HexLayout_LineStartOf(m_Layout, lo);
    m_Selection.LastLineEnd = HexLayout_LineStartOf(m_Layout, hi) + (bpl ? bpl - 1 : 0);
}

// Both ends are inclusive: address 0x100 with count 4 gives End 0x103. A count of 0 cannot be
// expressed that way and leaves the current selection alone; ClearSelection() is the way to drop
// it.
void CHexEditor::SetSelection(U64 address, U64 count)
{
    if (count == 0)
        return;
    m_Selection.Anchor = address;
    m_Selection.End = address + count - 1;
    m_Selection.Length = count;
    m_Selection.MouseSelecting = false;
    UpdateSelectionLines();
    Repaint();
}

void CHexEditor::ClearSelection()
{
    // Replaces the whole structure, so a mouse selection in progress ends too, and its scroll
    // timer has to stop with it.
    m_Selection = HEX_SELECTION();
    m_AutoScrollTimer.stop();
    Repaint();
}

// Rounds the selection outwards to whole items while keeping its direction: the lower end goes to
// the first byte of its item, the upper end to the last. With 4-byte items, Anchor 0x106 and End
// 0x101 become 0x107 and 0x100, Length 8. If End later crosses to 0x109, Anchor is rounded back to
// 0x104, so the item where the selection began stays in it.
void CHexEditor::NormaliseSelection()
{
    const U64 itemLast = U64(std::max(m_Layout.ItemSize, 1) - 1);
    if (m_Selection.End < m_Selection.Anchor) {
        m_Selection.Anchor = std::min(m_Layout.MaxAddress, AlignToItem(m_Selection.Anchor) + itemLast);
        m_Selection.End = AlignToItem(m_Selection.End);
    } else {
        m_Selection.End = std::min(m_Layout.MaxAddress, AlignToItem(m_Selection.End) + itemLast);
        m_Selection.Anchor = AlignToItem(m_Selection.Anchor);
    }
    const U64 lo = std::min(m_Selection.Anchor, m_Selection.End);
    const U64 hi = std::max(m_Selection.Anchor, m_Selection.End);
    m_Selection.Length = hi - lo + 1;
    UpdateSelectionLines();
}

// Moves the free end only; the anchor keeps its item. Used while the mouse drags and while the
// view scrolls under it.
void CHexEditor::SetSelectionEnd(U64 address)
{
    m_Selection.End = address;
    NormaliseSelection();
    Repaint();
}

U64 CHexEditor::AddressAtPoint(const QPoint &point) const
{
    // Integer division truncates towards zero, so with 16-pixel lines y = -5 would count as row 0;
    // the extra 1 makes it row -1. Auto-scroll relies on this when the pointer is above the
    // viewport.
    const int row = m_LineHeight > 0 ? point.y() / m_LineHeight - (point.y() < 0 ? 1 : 0) : -1;
    const int x = point.x() - MARGIN;
    // A point in the margin is tested for explicitly, since a small negative x divided by the
    // character width would come out as column 0.
    const int column = (x < 0 || m_CharWidth == 0) ? -1 : x / m_CharWidth;
    return HexLayout_AddressAt(m_Layout, row, column);
}

void CHexEditor::SetCaretFromPoint(const QPoint &point)
{
    const int x = point.x() - MARGIN;
    const int column = (x < 0 || m_CharWidth == 0) ? -1 : x / m_CharWidth;
    SetCaret(AddressAtPoint(point), HexLayout_NibbleAt(m_Layout, column));
}

// ---- Keys

void CHexEditor::OnKeyPressed(QKeyEvent *event)
{
    // Recorded even while input is disabled, as the test comes afterwards.
    m_LastKey = event->key();
    if (!IsEnabledForInput())
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape works in two steps: from the toolbar it only returns the focus to the text view,
        // and from there it clears the selection.
        if (QApplication::focusWidget() && m_ToolBar->isAncestorOf(QApplication::focusWidget()))
            m_TextView->setFocus();
        else
            ClearSelection();
        break;
    case Qt::Key_Home:
        if (ctrl)
            GoToStart();
        else
            MoveCaretHome();
        break;
    case Qt::Key_End:
        if (ctrl)
            GoToEnd();
        else
            MoveCaretEnd();
        break;
    case Qt::Key_PageUp:
        PageUp();
        break;
    case Qt::Key_PageDown:
        PageDown();
        break;
    case Qt::Key_Shift:
        // Pressing Shift selects the byte under the caret, which fixes the anchor before any move
        // key arrives.
        SetSelection(m_Caret.Address, 1);
        break;
    case Qt::Key_Left:
        if (modifiers & Qt::AltModifier)
            OnActionGoBackTriggered();
        else
            MoveCaretLeft();
        break;
    case Qt::Key_Right:
        MoveCaretRight();
        break;
    case Qt::Key_Up:
        MoveCaretUp();
        break;
    case Qt::Key_Down:
        MoveCaretDown();
        break;
    default:
        if (!ctrl)
            TypeKey(event);
        break;
    }
    // Shift with a move extends the selection from where Shift went down.
    if ((modifiers & Qt::ShiftModifier) && event->key() != Qt::Key_Shift) {
        if (m_Selection.Length != 0) {
            m_Selection.End = m_Caret.Address;
        } else {
            m_Selection.Anchor = m_Caret.Address;
            m_Selection.End = m_Caret.Address;
        }
        NormaliseSelection();
        Repaint();
    }
}

void CHexEditor::OnKeyReleased(QKeyEvent *event)
{
    if (!IsEnabledForInput())
        return;
    // Holding a key produces auto-repeat releases as well; only the real release at the end
    // triggers the refresh.
    if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) && !event->isAutoRepeat())
        Refresh();
}

void CHexEditor::MoveCaretUp()
{
    const U32 bpl = BytesPerLine();
    if (bpl == 0 || m_Caret.Address < bpl)
        return;
    // On the first visible line the view scrolls instead, and ScrollLines() takes the caret along
    // by one line.
    if (m_Caret.Address < m_View.BaseAddr + bpl)
        ScrollLines(1);
    else
        SetCaret(m_Caret.Address - bpl, m_Caret.Nibble);
}

void CHexEditor::MoveCaretDown()
{
    const U32 bpl = BytesPerLine();
    if (bpl == 0 || m_Caret.Address > m_Layout.MaxAddress - bpl)
        return;
    const int row = HexLayout_RowOf(m_Layout, m_Caret.Address);
    // Scrolling starts one row before the last that VisibleRows() counts. With 20 rows, Down moves
    // the caret from row 17 to 18, but from row 18 it scrolls and the caret stays on that row.
    if (row >= VisibleRows() - 2)
        ScrollLines(-1);
    else
        SetCaret(m_Caret.Address + bpl, m_Caret.Nibble);
}

// In the text column a step is one byte. In the hex column it is one digit: from nibble 0 to
// nibble 1 of the same byte, then to nibble 0 of the byte shown next to the right, whose address
// depends on the byte order.
void CHexEditor::MoveCaretRight()
{
    const U64 bpl = BytesPerLine();
    if (bpl == 0)
        return;
    const U64 maxAddress = m_Layout.MaxAddress;
    const U64 itemSize = U64(m_Layout.ItemSize);
    if (m_CaretInText) {
        const U64 last = HexView_HeldEnd(m_View, maxAddress);
        if (m_Caret.Address + bpl < last) {
            SetCaret(m_Caret.Address + 1, m_Caret.Nibble);
        } else if (last < maxAddress && m_Caret.Address < maxAddress) {
            // Set one line too high on purpose, because ScrollLines(-1) adds a line to the caret
            // again. With 16-byte lines, 0x10FF becomes 0x10F0 and after the scroll 0x1100.
            SetCaret(m_Caret.Address - bpl + 1, m_Caret.Nibble);
            ScrollLines(-1);
        }
        return;
    }
    if (m_Caret.Nibble == 0) {
        SetCaret(m_Caret.Address, 1);
        return;
    }
    U64 next;
    if (m_Layout.BigEndian) {
        next = m_Caret.Address < maxAddress ? m_Caret.Address + 1 : maxAddress;
    } else if ((m_Caret.Address - m_View.BaseAddr) % itemSize != 0) {
        next = m_Caret.Address > 0 ? m_Caret.Address - 1 : 0;
    } else {
        // From the rightmost byte of an item to the leftmost of the next: with 4-byte items the
        // step is 7, from 0x1000 to 0x1007. The limit is tested by subtracting from maxAddress, so
        // the sum cannot overflow.
        const U64 step = 2 * itemSize - 1;
        next = m_Caret.Address > maxAddress - step ? maxAddress : m_Caret.Address + step;
    }
    const U64 page = BytesPerPage();
    const U64 lastRowStart = page >= bpl ? m_View.BaseAddr + page - bpl : 0;
    if (next <= lastRowStart) {
        SetCaret(next, 0);
    } else {
        // The same pairing as in the text column: one line back here, one line forward in
        // ScrollLines().
        SetCaret(next - bpl, 0);
        ScrollLines(-1);
    }
}

// Mirror of MoveCaretRight(): nibble 1 goes to nibble 0, then to nibble 1 of the byte shown to the
// left. Crossing the top of the view sets the caret one line too low and lets ScrollLines(1) take
// that line off again; with 16-byte lines and base 0x1000, text caret 0x1000 becomes 0x100F and
// then 0xFFF.
void CHexEditor::MoveCaretLeft()
{
    const U64 bpl = BytesPerLine();
    if (bpl == 0)
        return;
    const U64 maxAddress = m_Layout.MaxAddress;
    const U64 itemSize = U64(m_Layout.ItemSize);
    const U64 base = m_View.BaseAddr;
    if (m_CaretInText) {
        if (base < m_Caret.Address) {
            SetCaret(m_Caret.Address - 1, m_Caret.Nibble);
        } else if (base != 0) {
            SetCaret(m_Caret.Address + bpl - 1, m_Caret.Nibble);
            ScrollLines(1);
        }
        return;
    }
    if (m_Caret.Nibble == 1) {
        SetCaret(m_Caret.Address, 0);
        return;
    }
    U64 previous;
    if (m_Layout.BigEndian) {
        previous = m_Caret.Address > 0 ? m_Caret.Address - 1 : 0;
    } else if ((m_Caret.Address - base) % itemSize == itemSize - 1) {
        const U64 step = 2 * itemSize - 1;
        previous = m_Caret.Address >= step ? m_Caret.Address - step : 0;
        // Without this return, address 3 of a 4-byte item would yield 0, and the caret would jump
        // to the right end of the same item.
        if (m_Caret.Address < step && base == 0)
            return; // the first item of the space has nothing before it
    } else {
        previous = m_Caret.Address < maxAddress ? m_Caret.Address + 1 : maxAddress;
    }
    if (previous >= base) {
        SetCaret(previous, 1);
    } else if (base != 0) {
        SetCaret(previous + bpl, 1);
        ScrollLines(1);
    }
}

// Lines are taken to start at multiples of the line length. The caret goes to the last byte of the
// first item, which a little-endian item shows leftmost: with 16-byte lines and 4-byte items,
// 0x1009 gives 0x1003.
void CHexEditor::MoveCaretHome()
{
    const U64 bpl = BytesPerLine();
    if (bpl == 0)
        return;
    SetCaret(m_Caret.Address - (m_Caret.Address % bpl) + U64(m_Layout.ItemSize - 1), 0);
}

// Counterpart of MoveCaretHome(): goes to the first byte of the last item, the rightmost in
// little-endian order. With 16-byte lines and 4-byte items, 0x1009 gives 0x100C, nibble 1.
void CHexEditor::MoveCaretEnd()
{
    const U64 bpl = BytesPerLine();
    if (bpl == 0)
        return;
    const U64 e = m_Caret.Address - (m_Caret.Address % bpl) + bpl - 1;
    const U64 itemLast = U64(m_Layout.ItemSize - 1);
    if (e < itemLast)
        SetCaret(0, 1);
    else
        SetCaret(e - itemLast, 1);
}

// Moves view and caret by the number of whole rows that fit the viewport. Near the start the base
// stops at 0 and the caret goes to the first line in its old column: with 16-byte lines and a step
// of 0x140, caret 0x95 gives 5. The caret is written directly here, so the view must be repainted
// even when the base stays put.
void CHexEditor::PageUp()
{
    const U64 bpl = BytesPerLine();
    if (bpl == 0 || m_LineHeight <= 0)
        return;
    const U64 g = U64(m_TextView->viewport()->height() / m_LineHeight) * bpl;
    const U64 newBase = m_View.BaseAddr > g ? m_View.BaseAddr - g : 0;
    m_Caret.Address = m_Caret.Address >= g ? m_Caret.Address - g : m_Caret.Address % bpl;
    if (newBase < m_View.BaseAddr)
        MoveView(newBase);
    else
        Repaint();
}

void CHexEditor::PageDown()
{
    const U64 bpl = BytesPerLine();
    if (bpl == 0 || m_LineHeight <= 0)
        return;
    const U64 maxAddress = m_Layout.MaxAddress;
    const U64 h = U64(m_TextView->viewport()->height() / m_LineHeight) * bpl;
    const U64 page = BytesPerPage();
    // The last base shows the top of the space on the last whole row.
    const U64 lastBase = maxAddress + 1 - (page - bpl);
    U64 newBase = m_View.BaseAddr > maxAddress - h ? maxAddress : m_View.BaseAddr + h;
    if (lastBase != 0 && newBase > lastBase)
        newBase = lastBase;
    // Within a page of the end the caret takes its old column in the last line: with maxAddress
    // 0xFFFF, 16-byte lines and a step of 0x140, 0xFF85 gives 0xFFF5.
    if (m_Caret.Address > maxAddress - h)
        m_Caret.Address = (m_Caret.Address % bpl) + maxAddress - bpl + 1;
    else
        m_Caret.Address += h;
    if (m_View.BaseAddr < newBase)
        MoveView(newBase);
    else
        Repaint();
}

void CHexEditor::GoToStart()
{
    MoveView(0);
    SetCaret(U64(m_Layout.ItemSize - 1), 0);
    Repaint();
}

void CHexEditor::GoToEnd()
{
    const U64 page = BytesPerPage();
    if (page == 0)
        return;
    const U64 bpl = BytesPerLine();
    const U64 maxAddress = m_Layout.MaxAddress;
    U64 lastBase = maxAddress + 1 - (page - bpl);
    if (maxAddress != ~U64(0) && lastBase > maxAddress)
        lastBase = maxAddress + 1;
    MoveView(lastBase);
    // First byte of the last item, as in MoveCaretEnd(): 0xFFFC for 4-byte items and maxAddress
    // 0xFFFF.
    SetCaret(maxAddress - U64(m_Layout.ItemSize) + 1, 1);
    Repaint();
}

// Positive n scrolls towards lower addresses, negative n towards higher ones. The caret moves by
// the same distance, clamped to the space, so it keeps its row; the caret moves above count on
// this when they set it one line off first.
void CHexEditor::ScrollLines(I64 n)
{
    if (BytesPerPage() == 0)
        return;
    if (m_View.Size != BytesPerPage())
        HexView_Resize(m_View, BytesPerPage());
    const U64 bpl = BytesPerLine();
    const U64 lines = n < 0 ? U64(-n) : U64(n);
    const U64 b = bpl * lines;
    const U64 maxAddress = m_Layout.MaxAddress;
    if (n < 0) {
        // Too close to the end nothing moves, the caret included. Testing b first keeps maxAddress
        // - b from wrapping.
        if (b > maxAddress || m_View.BaseAddr >= maxAddress - b)
            return;
        HexView_Shift(m_View, I64(b), maxAddress);
        m_Caret.Address = m_Caret.Address > maxAddress - b ? maxAddress : m_Caret.Address + b;
    } else {
        HexView_Shift(m_View, -I64(b), maxAddress);
        m_Caret.Address = m_Caret.Address < b ? 0 : m_Caret.Address - b;
    }
    HideEditOverlay();
    // The layout has to follow the shifted view before anything maps rows to addresses again.
    SyncLayoutBase();
    RebuildDirtyRows();
    m_TextView->viewport()->update();
    Refresh();
    UpdateTitle();
}

// ---- Typing

void CHexEditor::TypeKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        // Backspace only steps back: a key users take as harmless must not write target memory.
        MoveCaretLeft();
        return;
    }
    const QString text = event->text();
    if (!m_CaretInText) {
        // isxdigit() is undefined for negative values, hence the unsigned char. A character
        // outside Latin-1 converts to 0 and is rejected.
        if (text.size() == 1 && std::isxdigit(static_cast<unsigned char>(text.at(0).toLatin1())))
            OpenEditOverlay(m_Caret.Address, m_Caret.Nibble, text.toUpper());
        return;
    }
    if (text.isEmpty() || !text.at(0).isPrint())
        return;
    const QByteArray bytes = text.left(1).toLatin1();
    const U8 byte = bytes.isEmpty() ? U8('?') : U8(bytes.at(0));
    const U64 address = m_Caret.Address;
    m_PendingEdits.append(HEX_EDIT_BLOCK{address, QByteArray(1, char(byte))});
    const U8 valid = HEX_BYTE_VALID;
    // Feeds the typed byte in as if it had just been read, so it shows before the write has taken
    // place.
    OnMemoryRead(address, 1, &byte, &valid);
    MarkChanged(address, 1);
    MoveCaretRight();
    // Each key restarts the timer, so a run of typing gathers in m_PendingEdits until a pause.
    m_EditUpdateTimer.start(EDIT_WRITE_DELAY_MS);
}

// ---- Mouse

void CHexEditor::OnMouseButtonPressed(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !IsEnabledForInput())
        return;
    const QPoint point = event->position().toPoint();
    SetCaretFromPoint(point);
    // Kept as the possible start of a drag; a plain click leaves the current selection as it is.
    m_Selection.PressPos = point;
    const int x = point.x() - MARGIN;
    const int column = (x < 0 || m_CharWidth == 0) ? -1 : x / m_CharWidth;
    // Decides which column later keys act on, and a drag across the columns does not change it.
    // With 8 address bytes and a hex width of 47, columns from 16 + 47 + 4 = 67 on count as text.
    m_CaretInText = column >= 2 * m_Layout.AddrBytes + HexLayout_HexWidth(m_Layout) + 4;
    Repaint();
}

void CHexEditor::OnMouseButtonReleased(QMouseEvent *)
{
    m_Selection.MouseSelecting = false;
    m_AutoScrollTimer.stop();
}

void CHexEditor::OnMouseMoved(QMouseEvent *event)
{
    if (!IsEnabledForInput() || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    SetCaretFromPoint(point);
    if (m_Selection.MouseSelecting) {
        SetSelectionEnd(AddressAtPoint(point));
        return;
    }
    // Small movements during a click do not start a selection. Once the distance is reached, the
    // anchor is taken from the press position and not from the current one; the following moves
    // then extend the end.
    if ((point - m_Selection.PressPos).manhattanLength() >= DRAG_START_DISTANCE) {
        m_Selection.MouseSelecting = true;
        m_Selection.Anchor = AddressAtPoint(m_Selection.PressPos);
        m_Selection.End = m_Selection.Anchor;
        NormaliseSelection();
        Repaint();
        m_AutoScrollTimer.start();
    }
}

void CHexEditor::OnAutoScrollSelectionTimerTimeout()
{
    if (!IsEnabledForInput() || !m_Selection.MouseSelecting) {
        m_AutoScrollTimer.stop();
        return;
    }
    // The pointer is polled because no move events arrive while it rests outside the viewport.
    // Each tick there extends the selection and scrolls one line; inside the viewport a tick does
    // nothing.
    const QPoint point = m_TextView->viewport()->mapFromGlobal(QCursor::pos());
    if (point.y() >= m_TextView->viewport()->height()) {
        SetSelectionEnd(AddressAtPoint(point));
        ScrollLines(-1);
    } else if (point.y() < 0) {
        SetSelectionEnd(AddressAtPoint(point));
        ScrollLines(1);
    }
}

void CHexEditor::OnMouseWheelScrolled(QWheelEvent *event)
{
    if (!IsEnabledForInput())
        return;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // Lines per notch as a standard scroll bar moves them; high-resolution wheels send parts of
    // a notch, which add up.
    m_WheelRemainder += delta * QApplication::wheelScrollLines();
    // Division truncates towards zero, so the remainder keeps its direction. At 3 lines per notch
    // a delta of 30 adds 90 and scrolls nothing; the next one makes 180, scrolls one line and
    // leaves 60.
    const int lines = m_WheelRemainder / WHEEL_NOTCH;
    m_WheelRemainder -= lines * WHEEL_NOTCH;
    if (lines != 0)
        ScrollLines(lines); // away from the user: lower addresses
    event->accept();
}

// ---- Scroll bar

void CHexEditor::OnScrollbarActionTriggered(int action)
{
    if (!IsEnabledForInput())
        return;
    const int rows = VisibleRows();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        ScrollLines(-1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        ScrollLines(1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        // One row less than the view counts, so the pages overlap; the negative result scrolls
        // towards higher addresses.
        ScrollLines(1 - rows);
        break;
    case QAbstractSlider::SliderPageStepSub:
        ScrollLines(rows - 1);
        break;
    case QAbstractSlider::SliderToMinimum:
        GoToStart();
        break;
    case QAbstractSlider::SliderToMaximum:
        GoToEnd();
        break;
    case QAbstractSlider::SliderMove: {
        // While the slider is dragged nothing is read: the rows show placeholders.
        const U64 page = BytesPerPage();
        // The min keeps the subtraction from wrapping when a page is larger than the whole space.
        // The slider's share of its range is then scaled to this span.
        const float span = float(m_Layout.MaxAddress - std::min<U64>(page, m_Layout.MaxAddress));
        HexView_Reset(m_View);
        m_View.BaseAddr =
            FloatToAddress(std::ceil(float(m_ScrollBar->sliderPosition()) / float(SCROLL_BAR_RANGE) * span),
                           m_Layout.MaxAddress);
        SyncLayoutBase();
        Repaint();
        break;
    }
    default:
        break;
    }
}

// Ends a drag: the slider position becomes the new base, and the caret, which stayed where it was
// during the drag, goes to that address.
void CHexEditor::OnScrollbarReleased()
{
    if (!IsEnabledForInput())
        return;
    const U64 page = BytesPerPage();
    const U64 bpl = BytesPerLine();
    // One line longer than the span used while dragging, so the far end can show the top of the
    // space on the last whole row. With maxAddress 0xFFFF, a page of 0x150 and 16-byte lines it is
    // 0xFEBF.
    const float span =
        float(m_Layout.MaxAddress - std::min<U64>(page - std::min(page, bpl), m_Layout.MaxAddress));
    const float position = std::ceil(float(m_ScrollBar->sliderPosition()) / float(SCROLL_BAR_RANGE) * span);
    const U64 base = FloatToAddress(position, m_Layout.MaxAddress);
    SetCaret(base, 0);
    MoveView(base);
}
