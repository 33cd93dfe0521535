// The editor over the fake host: requests, answers, change marks, stale answers, typed writes,
// failed writes and many editors.

#include "HexEditorFixture.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"

#include <QElapsedTimer>

namespace {

using HexEditorHostTest = HexEditorFixture;

// The page is asked for once per move with the editor's bytes per line, access width and zone,
// and never past the top of the address space.
TEST_F(HexEditorHostTest, RequestsThePageUpToTheTop)
{
    MakeEditor(false);
    m_Editor->SetMemZone(QStringLiteral("Z").repeated(127) + QStringLiteral("cut"));
    m_Host.ClearRecords();
    m_Editor->SetBaseAddress(0x2000);
    ASSERT_FALSE(m_Host.Reads().isEmpty());
    const FAKE_HEX_REQUEST read = m_Host.Reads().last();
    EXPECT_EQ(read.Address, 0x2000u);
    EXPECT_EQ(read.NumBytes, U64(m_Editor->BytesPerPage()));
    EXPECT_EQ(read.ChunkSize, U64(m_Editor->BytesPerLine()));
    // The zone keeps its 127 characters in the request, so it names the zone the editor shows.
    EXPECT_EQ(read.Zone, QStringLiteral("Z").repeated(127));

    m_Host.ClearRecords();
    m_Editor->SetAccessWidth(4);
    ASSERT_EQ(m_Host.Reads().size(), 1);
    EXPECT_EQ(m_Host.Reads().last().ForceRead, 1);
    EXPECT_EQ(m_Host.Reads().last().AccessWidth, 4);

    m_Host.ClearRecords();
    m_Editor->SetBaseAddress(0xFFFFFFF0);
    ASSERT_EQ(m_Host.Reads().size(), 1);
    EXPECT_EQ(m_Host.Reads().last().NumBytes, 0x10u);
    EXPECT_EQ(m_Host.Reads().last().ForceRead, 0);
}

// Two answers for one page: the bytes of the second, and change marks only on bytes valid in
// both that differ.
TEST_F(HexEditorHostTest, SecondAnswerMarksOnlyChangedValidBytes)
{
    MakeEditor(true);
    m_Host.SetFailed(0x1003);
    m_Editor->SetBaseAddress(0x1000);
    m_Host.DeliverAll();
    // Between the answers: 0x1001 changes, 0x1002 becomes unreadable, 0x1003 readable and
    // different, 0x1004 stays.
    m_Host.SetByte(0x1001, 0xAA);
    m_Host.SetFailed(0x1002);
    m_Host.SetReadable(0x1003);
    m_Host.SetByte(0x1003, 0xBB);
    m_Editor->Refresh();
    m_Host.DeliverAll();
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x1001), 1);
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x1002), 0);
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x1003), 0);
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x1004), 0);
    const HEX_VIEW_BUFFER &view = m_Editor->GetViewBuffer();
    EXPECT_EQ(U8(view.Data[1]), 0xAA);
    EXPECT_EQ(U8(view.States[2]), HEX_BYTE_READ_FAILED);
    // The line shows the new byte and dashes for the unreadable one.
    const QString line = m_Editor->LineTextOfRow(0);
    EXPECT_EQ(line.mid(HexLayout_HexColumnOf(Layout(), 0x1001, 0), 2), QStringLiteral("AA"));
    EXPECT_EQ(line.mid(HexLayout_HexColumnOf(Layout(), 0x1002, 0), 2), QStringLiteral("--"));

    // Aging: three steps fade a mark out of the drawn ages.
    for (int step = 2; step <= 4; ++step) {
        m_Editor->AgeChangeMarks();
        EXPECT_EQ(m_Editor->ChangeAgeOf(0x1001), step);
    }
    m_Editor->ClearChangeMarks();
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x1001), 0);
}

// An answer for the page before a jump no longer meets the view and is dropped.
TEST_F(HexEditorHostTest, StaleAnswerAfterJumpIsDropped)
{
    MakeEditor(true);
    m_Host.DropAnswers();
    m_Editor->SetBaseAddress(0x1000);
    m_Editor->SetBaseAddress(0x8000);
    ASSERT_EQ(m_Host.PendingAnswers(), 2);
    m_Host.DeliverOldest(); // the answer for 0x1000
    const HEX_VIEW_BUFFER &view = m_Editor->GetViewBuffer();
    EXPECT_EQ(view.BaseAddr, 0x8000u);
    for (qsizetype i = 0; i < view.States.size(); ++i)
        ASSERT_EQ(U8(view.States[i]), HEX_BYTE_ABSENT) << i;
    m_Host.DeliverOldest();
    EXPECT_EQ(U8(view.States[0]), HEX_BYTE_VALID);
    EXPECT_EQ(U8(view.Data[0x11]), 0x11);
}

// Three characters typed within 500 ms in the text column give one write of 3 bytes; the view
// shows them at once, marked as changed.
TEST_F(HexEditorHostTest, TypedCharactersGiveOneWrite)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaretInText(true);
    m_Editor->SetCaret(0x3004, 0);
    m_Host.ClearRecords();
    Key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    Key(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    Key(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_TRUE(m_Host.Writes().isEmpty());
    EXPECT_EQ(m_Editor->GetCaret().Address, 0x3007u);
    const QString line = m_Editor->LineTextOfRow(0);
    EXPECT_EQ(line.mid(HexLayout_TextColumnOf(Layout(), 0x3004), 3), QStringLiteral("abc"));
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x3005), 1);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Host.Writes().isEmpty(); }, telvo_test::ScaledMs(10000)));
    EXPECT_GE(clock.elapsed(), 400);
    QTest::qWait(50);
    ASSERT_EQ(m_Host.Writes().size(), 1);
    EXPECT_EQ(m_Host.Writes()[0].Address, 0x3004u);
    EXPECT_EQ(m_Host.Writes()[0].Data, QByteArray("abc"));
    EXPECT_EQ(m_Host.Byte(0x3006), U8('c'));
}

// Typing over the same byte twice writes the later value.
TEST_F(HexEditorHostTest, RetypedByteWritesTheLaterValue)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaretInText(true);
    m_Editor->SetCaret(0x3010, 0);
    Key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    m_Editor->SetCaret(0x3010, 0);
    Key(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    m_Editor->FlushPendingEdits();
    ASSERT_EQ(m_Host.Writes().size(), 1);
    EXPECT_EQ(m_Host.Writes()[0].Data, QByteArray("y"));
}

// Bytes typed just before the editor goes are still written.
TEST_F(HexEditorHostTest, TypedBytesAreWrittenWhenTheEditorCloses)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaretInText(true);
    m_Editor->SetCaret(0x3020, 0);
    Key(Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
    ASSERT_TRUE(m_Host.Writes().isEmpty());
    m_Editor.reset();
    ASSERT_EQ(m_Host.Writes().size(), 1);
    EXPECT_EQ(m_Host.Writes()[0].Address, 0x3020u);
    EXPECT_EQ(m_Host.Writes()[0].Data, QByteArray("k"));
}

// A failed write is reported and the page read again: the view shows the target's bytes, not
// the typed ones. A failure the host reports later does the same.
TEST_F(HexEditorHostTest, FailedWriteIsReportedAndReread)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaretInText(true);
    m_Editor->SetCaret(0x3001, 0);
    m_Host.SetWriteResult(-1);
    Key(Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    EXPECT_EQ(U8(m_Editor->GetViewBuffer().Data[1]), U8('q'));
    m_Host.ClearRecords();
    m_Editor->FlushPendingEdits();
    ASSERT_EQ(m_Host.Writes().size(), 1);
    ASSERT_EQ(m_Host.LogLines().size(), 1);
    EXPECT_TRUE(
        m_Host.LogLines()[0].startsWith(QStringLiteral("2: failed to write target memory at 0x3001")));
    EXPECT_FALSE(m_Host.Reads().isEmpty());
    EXPECT_EQ(U8(m_Editor->GetViewBuffer().Data[1]), 0x01);

    m_Host.SetWriteResult(0);
    m_Editor->SetCaret(0x3002, 0);
    Key(Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
    m_Editor->FlushPendingEdits();
    // The host queued the write, which then failed on the target.
    m_Host.SetByte(0x3002, 0x02);
    m_Host.ClearRecords();
    m_Editor->OnWriteFailed(0x3002, 1);
    EXPECT_EQ(m_Host.LogLines().size(), 1);
    EXPECT_FALSE(m_Host.Reads().isEmpty());
    EXPECT_EQ(U8(m_Editor->GetViewBuffer().Data[2]), 0x02);
    EXPECT_EQ(m_Editor->ChangeAgeOf(0x3002), 0);
}

// 150 editors created and destroyed, one refreshed in the middle: each keeps its own records
// (the sanitizer preset checks that nothing is shared or freed twice).
TEST_F(HexEditorHostTest, ManyEditorsKeepTheirOwnRecords)
{
    std::vector<std::unique_ptr<CHexEditor>> editors;
    for (int i = 0; i < 150; ++i) {
        editors.push_back(
            std::make_unique<CHexEditor>(nullptr, m_Host.Api(false), QStringLiteral("Memory %1").arg(i + 1)));
        if (i == 100) {
            CHexEditor *editor = editors.back().get();
            editor->resize(600, 200);
            editor->show();
            ASSERT_TRUE(WaitForWindowExposed(editor));
            editor->SetBaseAddress(0x100);
            editor->Refresh();
            EXPECT_EQ(U8(editor->GetViewBuffer().Data[5]), 0x05);
        }
        if (i % 3 == 0)
            editors.erase(editors.begin());
    }
    // The first editor's records are untouched by the 101st.
    EXPECT_EQ(editors.front()->GetViewBuffer().Size, 0u);
    editors.clear();
}

// Over a 64-bit space the view passes 0xFFFFFFFF by lines and pages and ends on its last line.
TEST_F(HexEditorHostTest, SixtyFourBitSpaceScrollsToItsLastLine)
{
    MakeEditor(false, 8);
    const U64 bpl = m_Editor->BytesPerLine();
    m_Editor->SetBaseAddress(0xFFFFFFFF - bpl + 1);
    m_Editor->ScrollLines(-2);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0xFFFFFFFFull + 1 + bpl);
    EXPECT_EQ(U8(m_Editor->GetViewBuffer().Data[0]), U8((0x100000000ull + bpl) & 0xFF));
    const U64 page = m_Editor->BytesPerPage();
    m_Editor->GoToEnd();
    ASSERT_EQ(page, m_Editor->BytesPerPage()) << m_Editor->VisibleRows();
    EXPECT_EQ(m_Editor->GetBaseAddress(), ~U64(0) - (page - bpl) + 1);
    EXPECT_EQ(m_Editor->GetCaret().Address, ~U64(0));
    // The last whole row shows the space's last line, whose bytes were asked for.
    const int lastRow = m_Editor->VisibleRows() - 2;
    EXPECT_EQ(m_Editor->LineTextOfRow(lastRow).left(16),
              QStringLiteral("%1").arg(~U64(0) - bpl + 1, 16, 16).toUpper());
    EXPECT_EQ(m_Host.Reads().last().NumBytes, page - bpl);
    EXPECT_TRUE(m_Editor->LineTextOfRow(lastRow + 1).isEmpty());
    // Line scrolling goes on until the last line is the first row, and no further.
    for (int i = 0; i < 100; ++i)
        m_Editor->ScrollLines(-1);
    EXPECT_EQ(m_Editor->GetBaseAddress(), ~U64(0) - bpl + 1);
    EXPECT_EQ(m_Editor->LineTextOfRow(0).left(16),
              QStringLiteral("%1").arg(~U64(0) - bpl + 1, 16, 16).toUpper());
    EXPECT_TRUE(m_Editor->LineTextOfRow(1).isEmpty());
}

} // namespace
