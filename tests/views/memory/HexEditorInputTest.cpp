// Keys, mouse and wheel on an offscreen editor: caret order over little-endian items, the ends
// of the address space, Shift and mouse selections, Backspace, and where the caret is drawn.

#include "HexEditorFixture.h"

#include <QImage>
#include <QPalette>
#include <QWheelEvent>

namespace {

using HexEditorInputTest = HexEditorFixture;

struct CARET_STEP
{
    U64 Offset; // from the view's base
    int Nibble;
};

struct CARET_ORDER_CASE
{
    bool BigEndian;
    int Key;
    CARET_STEP Start;
    std::vector<CARET_STEP> After; // caret after each press
};

// Right and Left follow the digits as shown: little-endian items show their highest byte first.
TEST_F(HexEditorInputTest, CaretFollowsTheShownDigitOrder)
{
    MakeEditor(false, 4, 4);
    const CARET_ORDER_CASE cases[] = {
        {false, Qt::Key_Right, {1, 1}, {{0, 0}, {0, 1}, {7, 0}, {7, 1}, {6, 0}}},
        {true, Qt::Key_Right, {1, 1}, {{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}}},
        {false, Qt::Key_Left, {7, 0}, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}}},
        {true, Qt::Key_Left, {4, 0}, {{3, 1}, {3, 0}, {2, 1}}},
    };
    for (const CARET_ORDER_CASE &c : cases) {
        m_Editor->SetBigEndian(c.BigEndian);
        m_Editor->SetBaseAddress(0x1000);
        m_Editor->SetCaret(0x1000 + c.Start.Offset, c.Start.Nibble);
        int press = 0;
        for (const CARET_STEP &expected : c.After) {
            Key(c.Key);
            ++press;
            EXPECT_EQ(m_Editor->GetCaret().Address, 0x1000 + expected.Offset)
                << (c.BigEndian ? "BE" : "LE") << " key " << c.Key << " press " << press;
            EXPECT_EQ(m_Editor->GetCaret().Nibble, expected.Nibble)
                << (c.BigEndian ? "BE" : "LE") << " key " << c.Key << " press " << press;
        }
    }
}

// Ctrl+Home shows address 0 with the caret on the item's first shown byte; Ctrl+End puts it on
// the last item's second digit.
TEST_F(HexEditorInputTest, CtrlHomeAndCtrlEnd)
{
    for (int itemSize : {1, 4}) {
        MakeEditor(false, 4, itemSize);
        m_Editor->SetBaseAddress(0x5000);
        Key(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(m_Editor->GetBaseAddress(), 0u);
        EXPECT_EQ(m_Editor->GetCaret().Address, U64(itemSize - 1));
        EXPECT_EQ(m_Editor->GetCaret().Nibble, 0);
        Key(Qt::Key_End, Qt::ControlModifier);
        const U64 bpl = m_Editor->BytesPerLine();
        EXPECT_EQ(m_Editor->GetBaseAddress(), 0x100000000ull - (m_Editor->BytesPerPage() - bpl));
        EXPECT_EQ(m_Editor->GetCaret().Address, 0xFFFFFFFFull - U64(itemSize) + 1);
        EXPECT_EQ(m_Editor->GetCaret().Nibble, 1);
    }
}

// Page Down near the top of a 32-bit space stops at the last base; the caret lands on the last
// line in its column. Page Up goes back by as many rows.
TEST_F(HexEditorInputTest, PageDownNearTheTop)
{
    MakeEditor(false);
    const U64 bpl = m_Editor->BytesPerLine();
    const U64 page = m_Editor->BytesPerPage();
    const U64 lastBase = 0x100000000ull - (page - bpl);
    m_Editor->SetBaseAddress(lastBase - bpl);
    m_Editor->SetCaret(lastBase + bpl + 5, 0);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(m_Editor->GetBaseAddress(), lastBase);
    EXPECT_EQ(m_Editor->GetCaret().Address, 0x100000000ull - bpl + 5);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(m_Editor->GetBaseAddress(), lastBase);

    const U64 rows = U64(m_Editor->TextView()->viewport()->height() / m_Editor->LineHeight());
    Key(Qt::Key_PageUp);
    EXPECT_EQ(m_Editor->GetBaseAddress(), lastBase - rows * bpl);
    EXPECT_EQ(m_Editor->GetCaret().Address, 0x100000000ull - bpl + 5 - rows * bpl);
}

// Up on row 0 and Down on the second-to-last row scroll by one line and keep the caret's row.
TEST_F(HexEditorInputTest, UpAndDownScrollAtTheEdges)
{
    MakeEditor(false);
    const U64 bpl = m_Editor->BytesPerLine();
    m_Editor->SetBaseAddress(0x4000);
    m_Editor->SetCaret(0x4003, 0);
    Key(Qt::Key_Up);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x4000 - bpl);
    EXPECT_EQ(m_Editor->GetCaret().Address, 0x4003 - bpl);
    const int secondLast = m_Editor->VisibleRows() - 2;
    m_Editor->SetCaret(m_Editor->GetBaseAddress() + U64(secondLast) * bpl + 3, 0);
    Key(Qt::Key_Down);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x4000u);
    EXPECT_EQ(HexLayout_RowOf(Layout(), m_Editor->GetCaret().Address), secondLast);
    // Up below the first line of the space does nothing.
    m_Editor->SetBaseAddress(0);
    m_Editor->SetCaret(2, 0);
    Key(Qt::Key_Up);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0u);
    EXPECT_EQ(m_Editor->GetCaret().Address, 2u);
}

// Pressing Shift selects the caret's item; three Shift+Right in the text column select 4 bytes.
TEST_F(HexEditorInputTest, ShiftRightSelectsBytes)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x2000);
    m_Editor->SetCaretInText(true);
    m_Editor->SetCaret(0x2010, 0);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(m_Editor->TextView(), &shift);
    EXPECT_EQ(m_Editor->GetSelection().Length, 1u);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
        QApplication::sendEvent(m_Editor->TextView(), &right);
    }
    const HEX_SELECTION &selection = m_Editor->GetSelection();
    EXPECT_EQ(selection.Length, 4u);
    EXPECT_EQ(std::min(selection.Anchor, selection.End), 0x2010u);
    EXPECT_EQ(std::max(selection.Anchor, selection.End), 0x2013u);
    Key(Qt::Key_Escape);
    EXPECT_EQ(m_Editor->GetSelection().Length, 0u);
}

// A drag of 5 pixels selects nothing; 6 pixels select the item under the press point, and then
// the selection follows the mouse.
TEST_F(HexEditorInputTest, DragOfSixPixelsStartsASelection)
{
    MakeEditor(false, 4, 2);
    m_Editor->SetBaseAddress(0x6000);
    const QPoint press =
        CellCentre(1, HexLayout_HexColumnOf(Layout(), 0x6000 + m_Editor->BytesPerLine() + 4, 0));
    const U64 pressed = 0x6000 + m_Editor->BytesPerLine() + 4;
    Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
    EXPECT_EQ(m_Editor->GetCaret().Address, pressed);
    Mouse(QEvent::MouseMove, press + QPoint(3, 2), Qt::LeftButton);
    EXPECT_EQ(m_Editor->GetSelection().Length, 0u);
    Mouse(QEvent::MouseMove, press + QPoint(0, 6), Qt::LeftButton);
    ASSERT_EQ(m_Editor->GetSelection().Length, 2u);
    EXPECT_EQ(std::min(m_Editor->GetSelection().Anchor, m_Editor->GetSelection().End), pressed);
    // On to the item at offset 8 of the next row: whole items from the pressed one to it.
    const U64 target = pressed + m_Editor->BytesPerLine() + 4;
    const QPoint further = CellCentre(2, HexLayout_HexColumnOf(Layout(), target, 0));
    Mouse(QEvent::MouseMove, further, Qt::LeftButton);
    EXPECT_EQ(m_Editor->GetSelection().Length, target + 2 - pressed);
    Mouse(QEvent::MouseButtonRelease, further, Qt::NoButton);
    EXPECT_FALSE(m_Editor->GetSelection().MouseSelecting);
}

// A click in the text column puts the caret there; Backspace then steps back and writes nothing.
TEST_F(HexEditorInputTest, BackspaceMovesWithoutWriting)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x7000);
    Mouse(QEvent::MouseButtonPress, CellCentre(0, HexLayout_TextColumnOf(Layout(), 0x7005)), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, CellCentre(0, HexLayout_TextColumnOf(Layout(), 0x7005)), Qt::NoButton);
    ASSERT_TRUE(m_Editor->IsCaretInText());
    ASSERT_EQ(m_Editor->GetCaret().Address, 0x7005u);
    m_Host.ClearRecords();
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    EXPECT_EQ(m_Editor->GetCaret().Address, 0x7004u);
    EXPECT_FALSE(m_Editor->HasPendingEdits());
    m_Editor->FlushPendingEdits();
    EXPECT_TRUE(m_Host.Writes().isEmpty());
    EXPECT_EQ(U8(m_Editor->GetViewBuffer().Data[5]), 0x05);
}

// One notch away from the user shows lower addresses by the platform's lines per notch.
TEST_F(HexEditorInputTest, WheelScrollsByLines)
{
    MakeEditor(false);
    const U64 bpl = m_Editor->BytesPerLine();
    m_Editor->SetBaseAddress(0x8000);
    const QPoint at = CellCentre(1, 2);
    QWheelEvent away(QPointF(at), Viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &away);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x8000 - U64(QApplication::wheelScrollLines()) * bpl);
    QWheelEvent half(QPointF(at), Viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -60),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &half);
    QApplication::sendEvent(Viewport(), &half);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x8000u);
}

// The caret cell is filled with the highlight colour and the byte's digit is drawn over it in
// the highlighted-text colour; a change mark uses its colour.
TEST_F(HexEditorInputTest, CaretCellCoversItsGlyph)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x9000);
    m_Editor->SetCaret(0x9004, 0);
    m_Editor->TextView()->setFocus();
    QApplication::processEvents();
    const QImage image = Viewport()->grab().toImage();
    const QRect cell = m_Editor->CellRect(0, HexLayout_HexColumnOf(Layout(), 0x9004, 0));
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    int background = 0;
    int other = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (image.pixelColor(x, y) == highlight)
                ++background;
            else
                ++other;
        }
    }
    EXPECT_GT(background, cell.width() * cell.height() / 3) << "the caret cell is highlighted";
    EXPECT_GT(other, 0) << "the digit 0 is drawn over the caret";
    // The next cell is not highlighted.
    const QRect next = m_Editor->CellRect(0, HexLayout_HexColumnOf(Layout(), 0x9005, 0));
    EXPECT_NE(image.pixelColor(next.left(), next.top()), highlight);
}

} // namespace
