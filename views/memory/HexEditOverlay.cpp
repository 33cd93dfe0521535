/*
 * Lets the user type over one item of the hex view in a line edit laid on its cells.
 * OpenEditOverlay sizes and fills it, key, cursor and focus events end the edit through Close, and
 * OnItemEditingFinished then reads the flags, text and address left behind to move the caret,
 * queue the bytes for writing and perhaps open the next item. m_Closing mutes the overlay's
 * handlers while it is set up or closed.
 */
#include "views/memory/HexEditOverlay.h"

#include "views/memory/HexEditor.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <QPlainTextEdit>
#include <algorithm>
#include <cstdint>

CEditOverlay::CEditOverlay(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("pEditOverlay"));
    // "darkgray": a colour name with a blank draws no border at all.
    setStyleSheet(
        QStringLiteral("QLineEdit {border: 1px solid darkgray; border-radius: 0px; padding: 0px;}"));
    setMaxLength(255);
    setTextMargins(0, 0, 0, 0);
    connect(this, &QLineEdit::editingFinished, this, &CEditOverlay::OnEditingFinished);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CEditOverlay::OnCursorPosChanged);
    connect(this, &QLineEdit::textEdited, this, &CEditOverlay::OnTextChanged);
    installEventFilter(this);
    hide();
}

void CEditOverlay::ClearFlags()
{
    m_Committed = false;
    m_AutoAdvance = false;
}

void CEditOverlay::SetOverlayDigits(int n)
{
    ClearFlags();
    m_PendingText.clear();
    m_ItemAddress = 0;
    // Typing under a mask replaces digits instead of shifting them. The cursor handlers compare
    // with maxLength(), which is 8 for a four-byte item.
    setInputMask(QString(n, QLatin1Char('H')));
    setMaxLength(n);
}

void CEditOverlay::Open(U64 itemAddress, const QString &text, int cursor)
{
    m_Closing = true; // the set-up below is not the user's editing
    setText(text);
    setCursorPosition(cursor);
    ClearFlags();
    m_PendingText.clear();
    m_SavedText.clear();
    m_ItemAddress = itemAddress;
    m_OpenEdit = true;
    show();
    m_Closing = false; // also when it was still shown
    raise();
    setFocus(Qt::OtherFocusReason);
}

// Emits no Closed, and clears m_OpenEdit so that an edit closed earlier is not applied late.
void CEditOverlay::Drop()
{
    ClearFlags();
    m_PendingText.clear();
    m_ItemAddress = 0;
    m_OpenEdit = false;
    m_Closing = true;
    hide();
}

void CEditOverlay::Close()
{
    if (m_Closing)
        return;
    // Set before hide(), whose loss of focus could otherwise end the edit twice.
    m_Closing = true;
    hide();
    emit Closed();
}

void CEditOverlay::showEvent(QShowEvent *event)
{
    m_Closing = false;
    QLineEdit::showEvent(event);
}

bool CEditOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::KeyPress)
            return OnKeyPressed(static_cast<QKeyEvent *>(event));
        // A click elsewhere or another window: the edit counts only when it was complete.
        // A popup (a menu, a list) opening above it does not end the edit.
        if (event->type() == QEvent::FocusOut && isVisible() &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            OnEditingFinished();
    }
    return QLineEdit::eventFilter(watched, event);
}

// Escape and the vertical arrows give the edit up: with both flags clear nothing is written. The
// arrows return false and so go on to normal key handling. Enter sets m_Committed before Close
// because the receiver of Closed reads it.
bool CEditOverlay::OnKeyPressed(QKeyEvent *event)
{
    if (m_Closing)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
        ClearFlags();
        m_PendingText.clear();
        Close();
        return event->key() == Qt::Key_Escape;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        m_Committed = true;
        m_PendingText.clear();
        Close();
        return true;
    default:
        return false;
    }
}

void CEditOverlay::OnCursorPosChanged(int oldPos, int newPos)
{
    if (m_Closing)
        return;
    if (oldPos == maxLength() - 1 && newPos == maxLength()) {
        // The last digit was typed: keep the cursor on it, so that a further digit runs on.
        m_SavedText = text();
        m_AutoAdvance = true;
        // Re-enters this handler with a move to the left, which matches neither branch, so
        // m_AutoAdvance survives.
        setCursorPosition(maxLength() - 1);
    } else if (newPos > oldPos) {
        m_AutoAdvance = false;
    }
}

// With 12 complete in a one-byte item the cursor sits on the 2. A further 5 makes the text 15; the
// item gets 12 back, and the editor takes the last character of m_PendingText, 5, for the next
// item.
void CEditOverlay::OnTextChanged(const QString &edited)
{
    if (m_Closing)
        return;
    if (cursorPosition() == maxLength() && m_AutoAdvance) {
        // Typed past the item's end: this item keeps its complete text, the digit starts the next.
        m_PendingText = edited;
        if (!m_SavedText.isEmpty())
            setText(m_SavedText);
        m_Committed = false;
        Close();
    }
}

// Sets no flag, so an edit left by a click is written only while m_AutoAdvance stands from its
// last digit.
void CEditOverlay::OnEditingFinished()
{
    if (m_Closing)
        return;
    Close();
}

// ---- The editor's side

namespace {

// Pixels between the overlay's edge and its first digit: the border and the line edit's own
// horizontal margin.
constexpr int OVERLAY_TEXT_INSET = 3;
constexpr int OVERLAY_EXTRA_HEIGHT = 4;

} // namespace

void CHexEditor::OpenEditOverlay(U64 address, int nibble, const QString &typed)
{
    const int itemSize = m_Layout.ItemSize;
    if (itemSize <= 0 || m_CharWidth <= 0 || m_LineHeight <= 0)
        return;
    const U64 item = AlignToItem(address);
    const int row = HexLayout_RowOf(m_Layout, item);
    if (row < 0)
        return;
    // Digit position as displayed: in a little-endian four-byte item at 0x100 the byte at 0x103
    // comes first, so its right digit is 1 and the left digit of 0x100 is 6.
    const int pos = 2 * HexLayout_ByteInItem(m_Layout, address) + nibble;
    const int digits = 2 * itemSize;
    bool ok = false;
    U64 value = ReadShownItem(item, &ok);
    if (!ok) {
        // Without the item's other digits a typed digit would become a wrong value: read it first.
        U8 data[8] = {};
        // Bytes the read does not deliver stay absent. The arrays and the U64 value limit an item
        // to 8 bytes.
        U8 states[8] = {HEX_BYTE_ABSENT, HEX_BYTE_ABSENT, HEX_BYTE_ABSENT, HEX_BYTE_ABSENT,
                        HEX_BYTE_ABSENT, HEX_BYTE_ABSENT, HEX_BYTE_ABSENT, HEX_BYTE_ABSENT};
        ReadTargetMemory(item, U64(itemSize), data, states);
        OnMemoryRead(item, U64(itemSize), data, states);
        value = ReadShownItem(item, &ok);
    }
    QString text = typed;
    if (ok) {
        text = QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
        if (pos >= 0 && pos < text.size() && !typed.isEmpty())
            text[pos] = typed.at(0);
    }
    // The sum is the address of the byte shown leftmost: the item's own in big-endian order, its
    // highest in little-endian.
    const int column = HexLayout_HexColumnOf(m_Layout, item + U64(HexLayout_ByteInItem(m_Layout, item)), 0);
    const QRect cells = CellRect(row, column);
    m_EditOverlay->setFont(m_TextView->viewport()->font());
    m_EditOverlay->SetOverlayDigits(digits);
    m_EditOverlay->setFixedSize(digits * m_CharWidth + 2 * OVERLAY_TEXT_INSET,
                                m_LineHeight + OVERLAY_EXTRA_HEIGHT);
    // Taking off the inset and half the extra height puts the overlay's digits over the cells they
    // replace.
    m_EditOverlay->move(cells.left() - OVERLAY_TEXT_INSET + m_TextView->viewport()->x(),
                        cells.top() - OVERLAY_EXTRA_HEIGHT / 2 + m_TextView->viewport()->y());
    m_EditOverlay->Open(item, text, ok ? pos + 1 : int(typed.size()));
}

void CHexEditor::HideEditOverlay()
{
    if (m_EditOverlay)
        m_EditOverlay->Drop();
}

void CHexEditor::OnItemEditingFinished()
{
    if (!m_EditOverlay->HasOpenEdit())
        return; // dropped since it closed
    m_EditOverlay->ForgetOpenEdit();
    RebuildDirtyRows();
    m_TextView->viewport()->update();
    const int itemSize = m_Layout.ItemSize;
    if (itemSize <= 0 || m_CharWidth <= 0 || m_LineHeight <= 0)
        return;
    m_AddrBoxReady = false;
    const QString pending = m_EditOverlay->GetPendingText();
    const U64 item = m_EditOverlay->GetItemAddress();
    const int digits = 2 * itemSize;
    const int row = HexLayout_RowOf(m_Layout, item);
    const int column = HexLayout_HexColumnOf(m_Layout, item + U64(HexLayout_ByteInItem(m_Layout, item)), 0);
    // The cursor may stand behind the last digit, outside the item.
    const int cursor = std::clamp(m_EditOverlay->cursorPosition(), 0, digits - 1);
    const U64 candidate = HexLayout_AddressAt(m_Layout, row, column + cursor);
    const int candidateNibble = HexLayout_NibbleAt(m_Layout, column + cursor);
    const U64 maxAddress = m_Layout.MaxAddress;
    // Compared by subtraction to avoid overflow at the top: with MaxAddress 0xFFFFFFFF, the
    // four-byte item 0xFFFFFFFC leads to 0xFFFFFFFF, not past it.
    U64 next = item > maxAddress - U64(itemSize) ? maxAddress : item + U64(itemSize);
    // Little-endian items are shown from their highest byte: after item 0x100 the next is 0x104,
    // and the caret goes to 0x107.
    const U64 shownFirst = next + U64(HexLayout_ByteInItem(m_Layout, next));
    next = shownFirst < next || shownFirst > maxAddress ? maxAddress : shownFirst;
    const bool runOn = m_EditOverlay->IsAutoAdvance() && !pending.isEmpty();
    SetCaret(runOn ? next : candidate, runOn ? 0 : candidateNibble);
    m_TextView->setFocus();
    if (m_EditOverlay->IsCommitted() || m_EditOverlay->IsAutoAdvance()) {
        const QString text = m_EditOverlay->text();
        bool isNumber = false;
        // text() drops the mask's blanks, so a missing digit makes the text shorter and fails the
        // size check.
        const U64 value = text.toULongLong(&isNumber, 16);
        // An incomplete or unreadable text is no value: nothing is written.
        if (isNumber && text.size() == digits) {
            QByteArray data(itemSize, 0);
            for (int i = 0; i < itemSize; ++i) {
                // 0x12345678 is stored as 12 34 56 78 in big-endian order, else as 78 56 34 12.
                const int shift = 8 * (m_Layout.BigEndian ? itemSize - 1 - i : i);
                data[i] = char((value >> shift) & 0xFF);
            }
            m_PendingEdits.append(HEX_EDIT_BLOCK{item, data});
            // Each start restarts the delay, so items typed quickly are collected in
            // m_PendingEdits.
            m_EditUpdateTimer.start(EDIT_WRITE_DELAY_MS);
            const QByteArray valid(itemSize, char(HEX_BYTE_VALID));
            // Enters the bytes as if just read, so the view shows them before the delayed write.
            OnMemoryRead(item, U64(itemSize), reinterpret_cast<const U8 *>(data.constData()),
                         reinterpret_cast<const U8 *>(valid.constData()));
            MarkChanged(item, U64(itemSize));
        }
    }
    // Comes last because opening the next item resets the overlay's text and flags read above.
    if (runOn)
        OpenEditOverlay(next, 0, pending.right(1).toUpper());
    m_AddrBoxReady = true;
    Repaint();
}

// A missing callback, zero count or null data counts as failure: result stays -1 and is logged.
int CHexEditor::WriteTargetMemory(U64 address, U64 count, const U8 *data)
{
    I64 result = -1;
    if (m_Host.WriteMem && count != 0 && data)
        result = m_Host.WriteMem(m_Host.Context, MakeRequest(address, count), data);
    if (result < 0) {
        Log(QStringLiteral("failed to write target memory at 0x%1 (%2 bytes)").arg(address, 0, 16).arg(count),
            HEX_LOG_WARNING);
        // A plain cast could lose the sign: -4294967296 would become 0 and look like no error.
        return result < I64(INT32_MIN) ? -1 : int(result);
    }
    return int(std::min<I64>(result, INT32_MAX));
}
