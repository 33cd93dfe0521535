// In-place item editing over the fake host: what the overlay writes for each way of typing and
// closing it, in both byte orders, as the host records the writes.

#include "HexEditorFixture.h"

#include "common/TestTimeScale.h"
#include "views/memory/HexEditOverlay.h"

namespace {

// The first digit of an edit goes to the text view, which opens the overlay. Later digits and the
// closing key go to the overlay itself, and Flush turns the queued edits into host writes. The key
// helpers and Flush use m_Editor, so a test has to call MakeEditor before them.
class HexEditOverlayTest : public HexEditorFixture
{
protected:
    // Asked for on each use because some tests destroy the editor and build another in a loop; a
    // kept pointer would still mean the old editor's overlay.
    CEditOverlay *Overlay() const { return m_Editor->EditOverlay(); }
    // Typing on the text view with the caret in the hex column.
    void TypeOnView(char digit) { Key(Qt::Key_0, Qt::NoModifier, QString(QLatin1Char(digit))); }
    void TypeOnOverlay(char digit)
    {
        QTest::keyClick(Overlay(), digit);
        QApplication::processEvents();
    }
    void OverlayKey(Qt::Key key)
    {
        QTest::keyClick(Overlay(), key);
        QApplication::processEvents();
    }
    // Writes the queued edits now and returns what the host recorded.
    QList<FAKE_HEX_WRITE> Flush()
    {
        // Events still waiting may close the overlay and queue its edit, so they run before the
        // flush.
        QApplication::processEvents();
        // Sends the edits at once instead of waiting for EDIT_WRITE_DELAY_MS to pass.
        m_Editor->FlushPendingEdits();
        return m_Host.Writes();
    }
    static QByteArray Bytes(std::initializer_list<int> values)
    {
        // Taking int lets callers write 0xAA and the like without a narrowing error; the cast
        // below keeps the low eight bits.
        QByteArray bytes;
        for (int v : values)
            bytes.append(char(v));
        return bytes;
    }
};

TEST_F(HexEditOverlayTest, DigitThenEnterWritesTheItemInTheTargetsByteOrder)
{
    struct ORDER_CASE
    {
        bool BigEndian;
        U8 Byte0, Byte1; // memory at 0x3000 and 0x3001, shown as "1234"
        // The byte that holds the item's leading digit: 0x1234 is stored as 34 12 in little-endian
        // order, so its 1 is in 0x3001, and in big-endian order it is in 0x3000.
        U64 FirstDigitByte;
        char Typed;
        QByteArray Expected;
    };
    // A 5 typed over the 1 makes 1234 into 5234, which goes out as 34 52 little-endian and as 52
    // 34 big-endian.
    const ORDER_CASE cases[] = {
        {false, 0x34, 0x12, 0x3001, '5', Bytes({0x34, 0x52})},
        {true, 0x12, 0x34, 0x3000, '5', Bytes({0x52, 0x34})},
        // The digit already shown, then Enter: the item is written unchanged.
        {false, 0x34, 0x12, 0x3001, '1', Bytes({0x34, 0x12})},
        {true, 0x12, 0x34, 0x3000, '1', Bytes({0x12, 0x34})},
    };
    for (const ORDER_CASE &c : cases) {
        // The old editor goes before the records are cleared, so nothing it does while being
        // destroyed counts for the next case.
        m_Editor.reset();
        m_Host.ClearRecords();
        m_Host.SetByte(0x3000, c.Byte0);
        m_Host.SetByte(0x3001, c.Byte1);
        MakeEditor(false, 4, 2);
        m_Editor->SetBigEndian(c.BigEndian);
        m_Editor->SetBaseAddress(0x3000);
        m_Editor->SetCaret(c.FirstDigitByte, 0);
        TypeOnView(c.Typed);
        ASSERT_TRUE(Overlay()->isVisible());
        // Only the first digit is replaced; 234 stays from memory and completes the item.
        EXPECT_EQ(Overlay()->text(), QString(QLatin1Char(c.Typed)) + QStringLiteral("234"));
        OverlayKey(Qt::Key_Return);
        EXPECT_FALSE(Overlay()->isVisible());
        const QList<FAKE_HEX_WRITE> writes = Flush();
        ASSERT_EQ(writes.size(), 1) << c.BigEndian << c.Typed;
        // The write starts at the item's first byte, also where the caret was on 0x3001.
        EXPECT_EQ(writes[0].Address, 0x3000u);
        EXPECT_EQ(writes[0].Data.toHex(), c.Expected.toHex()) << c.BigEndian << c.Typed;
    }
}

TEST_F(HexEditOverlayTest, TypingRunsOnAcrossOneByteItems)
{
    // AA and BB make the digits not yet typed visible: 1 over AA reads 1A, and 3 over BB reads 3B.
    m_Host.SetByte(0x3000, 0xAA);
    m_Host.SetByte(0x3001, 0xBB);
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaret(0x3000, 0);
    TypeOnView('1');
    EXPECT_EQ(Overlay()->text(), QStringLiteral("1A"));
    TypeOnOverlay('2');
    // The last digit does not close the overlay. It waits in this state, and the next digit takes
    // the item and opens the following one.
    EXPECT_TRUE(Overlay()->IsAutoAdvance());
    TypeOnOverlay('3');
    // 12 was taken for the first item; the next one opened with 3 as its first digit.
    ASSERT_TRUE(Overlay()->isVisible());
    EXPECT_EQ(Overlay()->GetItemAddress(), 0x3001u);
    EXPECT_EQ(Overlay()->text(), QStringLiteral("3B"));
    // The taken item is in the view buffer before the test flushes anything to the host.
    EXPECT_EQ(U8(m_Editor->GetViewBuffer().Data[0]), 0x12);
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x3000), 1);
    TypeOnOverlay('4');
    EXPECT_EQ(Overlay()->text(), QStringLiteral("34"));
    // The cursor stays in front of the last digit instead of moving behind the text.
    EXPECT_EQ(Overlay()->cursorPosition(), 1);
    OverlayKey(Qt::Key_Enter);
    const QList<FAKE_HEX_WRITE> writes = Flush();
    // The edits of 0x3000 and 0x3001 touch, so they leave as one write of two bytes.
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].Address, 0x3000u);
    EXPECT_EQ(writes[0].Data.toHex(), QByteArray("1234"));
}

TEST_F(HexEditOverlayTest, EscapeUpAndDownWriteNothing)
{
    // Both digits are typed before each key, so even a complete item is dropped, unlike on focus
    // loss.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down}) {
        m_Editor.reset();
        m_Host.ClearRecords();
        MakeEditor(false);
        m_Editor->SetBaseAddress(0x3000);
        m_Editor->SetCaret(0x3004, 0);
        TypeOnView('5');
        TypeOnOverlay('6');
        ASSERT_TRUE(Overlay()->isVisible());
        OverlayKey(key);
        EXPECT_FALSE(Overlay()->isVisible()) << key;
        EXPECT_TRUE(Flush().isEmpty()) << key;
        const HEX_VIEW_BUFFER &view = m_Editor->GetViewBuffer();
        // The byte still has the 04 it held before 56 was typed over it.
        EXPECT_EQ(U8(view.Data[qsizetype(0x3004 - view.BaseAddr)]), 0x04) << key;
    }
}

TEST_F(HexEditOverlayTest, FocusLossWritesOnlyAfterTheLastDigit)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaret(0x3004, 0);
    TypeOnView('5');
    // Taking the focus away closes the overlay after one of two digits, and the half-typed item is
    // dropped.
    m_Editor->TextView()->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(Overlay()->isVisible());
    EXPECT_TRUE(Flush().isEmpty());

    // Back to the first digit of the same item, so the second round differs only in typing the
    // last digit too.
    m_Editor->SetCaret(0x3004, 0);
    TypeOnView('5');
    TypeOnOverlay('6');
    m_Editor->TextView()->setFocus();
    QApplication::processEvents();
    const QList<FAKE_HEX_WRITE> writes = Flush();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].Address, 0x3004u);
    EXPECT_EQ(writes[0].Data.toHex(), QByteArray("56"));
}

TEST_F(HexEditOverlayTest, AnUnreadItemIsReadBeforeTheDigitGoesIn)
{
    // Memory 00 51 would be read as 0x5100 little-endian; the view holds nothing yet.
    m_Host.SetByte(0x3000, 0x00);
    m_Host.SetByte(0x3001, 0x51);
    MakeEditor(true, 4, 2);
    m_Editor->SetBaseAddress(0x3000);
    // With its answers dropped the view never gets the bytes of its first read, so their state
    // stays absent.
    m_Host.DropAnswers();
    ASSERT_EQ(U8(m_Editor->GetViewBuffer().States[0]), HEX_BYTE_ABSENT);
    // From here on the recorded reads are those caused by the caret and the typed digit.
    m_Host.ClearRecords();
    m_Editor->SetCaret(0x3001, 0);
    TypeOnView('7');
    // One read fetches the whole two-byte item, from its start and not from the caret's byte.
    ASSERT_EQ(m_Host.Reads().size(), 1);
    EXPECT_EQ(m_Host.Reads()[0].Address, 0x3000u);
    EXPECT_EQ(m_Host.Reads()[0].NumBytes, 2u);
    // The 5 of 5100 gives way to the 7, and 7100 is later written little-endian as 00 71.
    EXPECT_EQ(Overlay()->text(), QStringLiteral("7100"));
    OverlayKey(Qt::Key_Return);
    const QList<FAKE_HEX_WRITE> writes = Flush();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].Data.toHex(), QByteArray("0071"));
}

TEST_F(HexEditOverlayTest, AnItemThatCannotBeReadWritesNothingIncomplete)
{
    // Both bytes of the item fail, so the three digits after the typed one have no value to come
    // from.
    for (U64 a : {0x3000u, 0x3001u})
        m_Host.SetFailed(a);
    MakeEditor(false, 4, 2);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaret(0x3001, 0);
    TypeOnView('7');
    // The overlay opens all the same; it is Enter that writes nothing while digits are missing.
    ASSERT_TRUE(Overlay()->isVisible());
    OverlayKey(Qt::Key_Return);
    EXPECT_TRUE(Flush().isEmpty());
}

TEST_F(HexEditOverlayTest, TwoEditsWithinTheDelayAreWrittenOnceTogether)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaret(0x3008, 0);
    // A over 08 gives A8, and B over 09 below gives B9; being neighbours, they fit one write.
    TypeOnView('A');
    OverlayKey(Qt::Key_Return);
    m_Editor->SetCaret(0x3009, 0);
    TypeOnView('B');
    OverlayKey(Qt::Key_Return);
    EXPECT_TRUE(m_Host.Writes().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Host.Writes().isEmpty(); }, telvo_test::ScaledMs(10000)));
    // Waits longer than another delay, so a second write would have turned up before the count is
    // checked.
    QTest::qWait(CHexEditor::EDIT_WRITE_DELAY_MS + 100);
    ASSERT_EQ(m_Host.Writes().size(), 1);
    EXPECT_EQ(m_Host.Writes()[0].Address, 0x3008u);
    EXPECT_EQ(m_Host.Writes()[0].Data.toHex(), QByteArray("a8b9"));
}

TEST_F(HexEditOverlayTest, AViewMoveDropsTheEdit)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaret(0x3004, 0);
    TypeOnView('5');
    TypeOnOverlay('6');
    // Moving the base closes the overlay and drops 56, although both digits were typed.
    m_Editor->SetBaseAddress(0x4000);
    QApplication::processEvents();
    EXPECT_FALSE(Overlay()->isVisible());
    EXPECT_TRUE(Flush().isEmpty());
    EXPECT_EQ(m_Editor->GetCaret().Address, 0x4000u);
}

TEST_F(HexEditOverlayTest, WriteTargetMemoryReportsWhatWasNotWritten)
{
    MakeEditor(false);
    const U8 byte = 0x42;
    // A length of zero fails with -1 before the host is asked to write, and leaves a log line.
    EXPECT_EQ(m_Editor->WriteTargetMemory(0x3000, 0, &byte), -1);
    EXPECT_TRUE(m_Host.Writes().isEmpty());
    ASSERT_EQ(m_Host.LogLines().size(), 1);
    EXPECT_TRUE(m_Host.LogLines()[0].startsWith(QStringLiteral("2: failed to write target memory")));
    // The host's own error code comes back unchanged, with one more log line.
    m_Host.SetWriteResult(-5);
    EXPECT_EQ(m_Editor->WriteTargetMemory(0x3000, 1, &byte), -5);
    EXPECT_EQ(m_Host.LogLines().size(), 2);
    m_Host.SetWriteResult(0);
    EXPECT_EQ(m_Editor->WriteTargetMemory(0x3000, 1, &byte), 0);
    EXPECT_EQ(m_Host.Byte(0x3000), 0x42);
}

} // namespace
